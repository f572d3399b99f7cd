// The script handler: runs functions of script files and texts through the
// script host, keeping file hosts in the script manager's cache, and lists the
// functions a script text defines.
#pragma once

#include "aggregate_face.h"
#include "module_lock.h"

#include <dovrik/scripting.h>
#include <platform/simple_object.h>

#include <atomic>
#include <string>
#include <vector>

namespace dovrik {

class CScriptHandler final : public platform::RefCounted<IUnknown> {
public:
    // At most this many parameter names are kept for a function.
    static constexpr UINT kMaxNames = 40;

    CScriptHandler() : m_face(this) {}
    ~CScriptHandler() override;
    CScriptHandler(const CScriptHandler&) = delete;
    CScriptHandler& operator=(const CScriptHandler&) = delete;
    // The outer object of an aggregate, or null.
    HRESULT SetOuterUnknown(IUnknown* outer);

    // The object's own unknown, which an aggregating outer object keeps.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

private:
    struct Function {
        std::wstring name;
        VARTYPE result = VT_EMPTY;
        std::vector<std::wstring> params;
    };

    class XHandler final : public CAggregateFace<CScriptHandler, IKQScriptHandler> {
    public:
        using CAggregateFace::CAggregateFace;

        STDMETHODIMP LoadScript(const wchar_t* progId, const wchar_t* text) override;
        STDMETHODIMP GetFunctionCount(ULONG* count) override;
        STDMETHODIMP GetFunctionNames(ULONG first, ULONG count, wchar_t** names, ULONG* fetched) override;
        STDMETHODIMP GetParamCount(ULONG function, ULONG* count) override;
        STDMETHODIMP GetParamNames(ULONG function, ULONG first, ULONG count, wchar_t** names, ULONG* fetched) override;
        STDMETHODIMP RunFunction(const wchar_t* progId, const wchar_t* path, const wchar_t* text,
                                 const wchar_t* function, ULONG argCount, KQVARIANT* args, KQVARIANT* result) override;
        STDMETHODIMP GetReturnType(ULONG function, VARTYPE* type) override;
    };
    friend class CAggregateFace<CScriptHandler, IKQScriptHandler>;

    IUnknown* Controlling() { return m_outer ? m_outer : static_cast<IUnknown*>(this); }

    static HRESULT AcquireHost(const wchar_t* progId, const wchar_t* path, const wchar_t* text, const wchar_t* function,
                               IKQScriptHost** host, IDispatch** dispatch, bool* closeAfter);
    static HRESULT CopyNames(const std::vector<std::wstring>& from, ULONG first, ULONG count, wchar_t** names,
                             ULONG* fetched);
    HRESULT ReadFunctions(IDispatch* dispatch);

    ScriptingModuleLock m_moduleLock;
    IUnknown* m_outer = nullptr;
    XHandler m_face;
    std::vector<Function> m_functions;
};

} // namespace dovrik
