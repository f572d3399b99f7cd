/*
 * Keeps an operator's output aliases as a cache, built on demand from generated state aliases and
 * stored input aliases. Setting input that differs empties the cache and the next read rebuilds
 * it. The two free functions connect this to the graph: they take the property lock, shift graph
 * time to operator time by the start time, and call the class inside that.
 */
#include "alias_state.h"

#include <pendra/base_oper.h>

#include <new>

namespace sonvar {

HRESULT CAudioAliasState::GetOutput(const CKQSpan& local, CKQDataAliasArray& out, const Generator& generate,
                                    const InputMapping& mapInput)
{
    if (m_state.GetNumAliases() == 0) {
        const HRESULT hr = generate(m_state);
        if (FAILED(hr))
            return hr;
        // Output built from an earlier state no longer fits, so emptying it forces the rebuild
        // below.
        m_output.RemoveAllAliases();
    }
    if (m_output.GetNumAliases() == 0) {
        // The mapping works on a copy, because SetInput compares new aliases with the unmapped
        // m_input.
        CKQDataAliasArray input = m_input;
        if (mapInput)
            mapInput(input);
        // Built over the huge span, not just local, so later calls for other spans need no
        // rebuild.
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

HRESULT GetOperatorOutputAliases(CBaseOper& oper, CAudioAliasState& state, const CKQSpan& span,
                                 IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* aliases = new (std::nothrow) CKQEnumDataAliases;
    if (!aliases)
        return E_POINTER;
    oper.PropLock();
    const double start = oper.GetStartTime();
    // With a start of 10, a graph span of 12 to 15 becomes 2 to 5 here; OffsetAliases below moves
    // the results back.
    const HRESULT hr = state.GetOutput(span << start, *aliases,
                                       [&oper](CKQDataAliasArray& own) { return oper.OnGenerateStateAliases(own); });
    oper.PropUnLock();
    if (FAILED(hr)) {
        aliases->Release();
        return hr;
    }
    aliases->OffsetAliases(start);
    *out = aliases;
    return S_OK;
}

HRESULT SetOperatorInputAliases(CBaseOper& oper, CAudioAliasState& state, const CKQSpan& span,
                                IKQEnumGraphDataAliases* aliases)
{
    if (!aliases)
        return E_POINTER;
    if (span.IsEmpty())
        return S_FALSE;
    CKQEnumDataAliases read(aliases);
    CKQDataAliasArray incoming(read);
    oper.PropLock();
    const double start = oper.GetStartTime();
    incoming.OffsetAliases(-start);
    const HRESULT hr = state.SetInput(span << start, incoming);
    oper.PropUnLock();
    return hr;
}

} // namespace sonvar
