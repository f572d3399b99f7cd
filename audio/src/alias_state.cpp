#include "alias_state.h"

namespace sonvar {

HRESULT CAudioAliasState::GetOutput(const CKQSpan& local, CKQDataAliasArray& out, const Generator& generate,
                                    const InputMapping& mapInput)
{
    if (m_state.GetNumAliases() == 0) {
        const HRESULT hr = generate(m_state);
        if (FAILED(hr))
            return hr;
        m_output.RemoveAllAliases();
    }
    if (m_output.GetNumAliases() == 0) {
        CKQDataAliasArray input = m_input;
        if (mapInput)
            mapInput(input);
        CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan::Huge, input, m_state, 3, m_output);
    }
    return m_output.GetAliases(local, out);
}

HRESULT CAudioAliasState::SetInput(const CKQSpan& local, const CKQDataAliasArray& aliases)
{
    if (local.IsEmpty())
        return S_FALSE;
    CKQSpan changed = CKQSpan::Empty;
    aliases.Diff(m_input, local, changed);
    if (changed.IsNotEmpty()) {
        m_output.RemoveAllAliases();
        m_input.ReplaceAliases(local, aliases);
    }
    return S_OK;
}

} // namespace sonvar
