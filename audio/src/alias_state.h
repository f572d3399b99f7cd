// The data aliases an audio operator keeps: those of its own state, of its
// input and of its output, the last derived from the other two. The EQ,
// fade and gain operators and the effect hosts share this bookkeeping; the
// caller holds the component's property lock around every call.
#pragma once

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/data_alias.h>
#include <kestral/span.h>

#include <functional>

class CBaseOper;

namespace sonvar {

class CAudioAliasState {
public:
    // Fills the state aliases; the result is what generating them gave.
    using Generator = std::function<HRESULT(CKQDataAliasArray&)>;
    // Maps the input aliases to output time before they are correlated.
    using InputMapping = std::function<void(CKQDataAliasArray&)>;

    void ClearState() { m_state.RemoveAllAliases(); }
    void ClearOutput() { m_output.RemoveAllAliases(); }

    // The output aliases within `local` (operator time) into `out`, rebuilt
    // first when the state or the output has none.
    HRESULT GetOutput(const CKQSpan& local, CKQDataAliasArray& out, const Generator& generate,
                      const InputMapping& mapInput = {});
    // S_FALSE for an empty span. The aliases are in operator time already;
    // when they differ from the stored ones over the span the output is
    // cleared and the stored input replaced there.
    HRESULT SetInput(const CKQSpan& local, const CKQDataAliasArray& aliases);

    const CKQDataAliasArray& State() const { return m_state; }
    const CKQDataAliasArray& Output() const { return m_output; }
    const CKQDataAliasArray& Input() const { return m_input; }

private:
    CKQDataAliasArray m_state;
    CKQDataAliasArray m_output;
    CKQDataAliasArray m_input;
};

// An operator's output aliases within `span` (graph time) as a new enumerator, and its input
// aliases set over `span`, both under the operator's property lock and moved by its start time.
HRESULT GetOperatorOutputAliases(CBaseOper& oper, CAudioAliasState& state, const CKQSpan& span,
                                 IKQEnumGraphDataAliases** out);
HRESULT SetOperatorInputAliases(CBaseOper& oper, CAudioAliasState& state, const CKQSpan& span,
                                IKQEnumGraphDataAliases* aliases);

} // namespace sonvar
