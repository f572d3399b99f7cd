// The deparser of the language "VBScript": a command is its name followed by
// its arguments separated by commas, a comment starts with an apostrophe.
#pragma once

#include <dovrik/script_deparser.h>
#include <platform/simple_object.h>

#include <atomic>

namespace dovrik {

class CQBVBScriptDeparser final
    : public platform::SimpleObject<IQBScriptDeparser, IID_IDispatch, IID_IQBScriptDeparser> {
public:
    CQBVBScriptDeparser();
    ~CQBVBScriptDeparser() override;
    CQBVBScriptDeparser(const CQBVBScriptDeparser&) = delete;
    CQBVBScriptDeparser& operator=(const CQBVBScriptDeparser&) = delete;

    // The automation face is served from a table of names and identifiers;
    // there is no type information.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

    STDMETHODIMP GetFlags(LONG* flags) override;
    STDMETHODIMP DeparseComment(BSTR text, BSTR* line) override;
    STDMETHODIMP DeparseCommand(BSTR name, LONG count, VARIANT* arguments, VARIANT* reserved, LONG* argumentFlags,
                                BSTR* line) override;

private:
};

} // namespace dovrik
