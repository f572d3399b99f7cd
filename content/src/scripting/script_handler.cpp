#include "script_handler.h"

#include "script_manager.h"

#include <corbel/generic_objects.h>
#include <corbel/scripting_errors.h>
#include <scripthost/script_host.h>

#include <platform/inproc.h>

#include <cstring>
#include <memory>
#include <new>

namespace dovrik {

namespace {

template <class T> void ReleaseIf(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

// OLE arguments of one call, cleared and freed with it.
struct CallArguments {
    explicit CallArguments(ULONG count) : count(count) {}
    ~CallArguments()
    {
        if (values)
            for (ULONG i = 0; i < count; ++i)
                VariantClear(&values[i]);
        CoTaskMemFree(values);
        CoTaskMemFree(slots);
    }
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;

    ULONG count;
    VARIANT* values = nullptr;
    VARIANTARG* slots = nullptr;
};

} // namespace

CScriptHandler::~CScriptHandler() = default;

HRESULT CScriptHandler::SetOuterUnknown(IUnknown* outer)
{
    m_outer = outer;
    return S_OK;
}

STDMETHODIMP CScriptHandler::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IKQScriptHandler) {
        *ppv = static_cast<IKQScriptHandler*>(&m_face);
        m_face.AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CScriptHandler::AcquireHost(const wchar_t* progId, const wchar_t* path, const wchar_t* text,
                                    const wchar_t* function, IKQScriptHost** host, IDispatch** dispatch,
                                    bool* closeAfter)
{
    if (!progId || !host || !dispatch || !closeAfter)
        return E_POINTER;
    *host = nullptr;
    *dispatch = nullptr;
    *closeAfter = false;
    IKQScriptCache* cache = nullptr;
    HRESULT hr = S_OK;
    if (path) {
        if (text)
            return E_INVALIDARG;
        hr = KQQueryGenericObject(CLSID_KQScriptManager, IID_IKQScriptCache, reinterpret_cast<void**>(&cache));
        if (FAILED(hr))
            return hr;
        IKQScriptCacheEntry* entry = nullptr;
        hr = cache->FindEntry(path, &entry);
        if (SUCCEEDED(hr) && entry) {
            hr = entry->GetHost(host);
            if (SUCCEEDED(hr))
                hr = entry->GetDispatch(dispatch);
            entry->Release();
            cache->Release();
            if (FAILED(hr)) {
                ReleaseIf(*host);
                return hr;
            }
            (*host)->PrepareForCall();
            return S_OK;
        }
    } else if (!text) {
        return E_POINTER;
    }

    GUID engine{};
    hr = CoCreateInstance(CLSID_KQScriptHost, nullptr, CLSCTX_INPROC_SERVER, IID_IKQScriptHost,
                          reinterpret_cast<void**>(host));
    if (SUCCEEDED(hr))
        hr = CLSIDFromProgID(progId, &engine);
    if (SUCCEEDED(hr))
        hr = (*host)->SelectEngine(engine);
    if (FAILED(hr)) {
        ReleaseIf(*host);
        ReleaseIf(cache);
        return hr;
    }
    (*host)->SetScriptFile(path);
    hr = path ? (*host)->LoadScriptFile(path, 0) : (*host)->LoadScriptText(text, 0);
    if (SUCCEEDED(hr))
        hr = (*host)->GetScriptDispatch(nullptr, dispatch);
    if (FAILED(hr)) {
        (*host)->Close();
        ReleaseIf(*host);
        ReleaseIf(cache);
        return hr;
    }
    *closeAfter = true;
    if (path && function && *function) {
        // The file's host stays for the next call; the cache closes it when the entry goes.
        auto* entry = new (std::nothrow) CKQScriptCacheEntry(*host, *dispatch);
        if (entry) {
            if (SUCCEEDED(cache->AddEntry(path, entry)))
                *closeAfter = false;
            entry->Release();
        }
    }
    ReleaseIf(cache);
    return S_OK;
}

HRESULT CScriptHandler::ReadFunctions(IDispatch* dispatch)
{
    ITypeInfo* info = nullptr;
    TYPEATTR* attr = nullptr;
    for (UINT index = 0;; ++index) {
        if (FAILED(dispatch->GetTypeInfo(index, LOCALE_SYSTEM_DEFAULT, &info)) || !info)
            return S_OK; // the script describes no dispatch interface
        if (SUCCEEDED(info->GetTypeAttr(&attr))) {
            if (attr->typekind == TKIND_DISPATCH)
                break;
            info->ReleaseTypeAttr(attr);
            attr = nullptr;
        }
        ReleaseIf(info);
    }
    HRESULT hr = S_OK;
    for (UINT f = 0; f < attr->cFuncs && SUCCEEDED(hr); ++f) {
        FUNCDESC* desc = nullptr;
        if (FAILED(hr = info->GetFuncDesc(f, &desc)))
            break;
        BSTR names[kMaxNames] = {};
        UINT count = 0;
        hr = info->GetNames(desc->memid, names, kMaxNames, &count);
        if (SUCCEEDED(hr) && count > 0) {
            try {
                Function record;
                record.name.assign(names[0], SysStringLen(names[0]));
                record.result = desc->elemdescFunc.tdesc.vt;
                for (UINT n = 1; n < count; ++n)
                    record.params.emplace_back(names[n], SysStringLen(names[n]));
                m_functions.push_back(std::move(record));
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
        }
        for (UINT n = 0; n < count; ++n)
            SysFreeString(names[n]);
        info->ReleaseFuncDesc(desc);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    return hr;
}

HRESULT CScriptHandler::CopyNames(const std::vector<std::wstring>& from, ULONG first, ULONG count, wchar_t** names,
                                  ULONG* fetched)
{
    if (!names)
        return E_POINTER;
    ULONG copied = 0;
    for (std::size_t at = first; copied < count && at < from.size(); ++at, ++copied) {
        const std::wstring& name = from[at];
        names[copied] = static_cast<wchar_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
        if (!names[copied]) {
            while (copied > 0) {
                CoTaskMemFree(names[--copied]);
                names[copied] = nullptr;
            }
            if (fetched)
                *fetched = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(names[copied], name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    }
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

STDMETHODIMP CScriptHandler::XHandler::LoadScript(const wchar_t* progId, const wchar_t* text)
{
    if (!progId || !text)
        return E_POINTER;
    m_owner->m_functions.clear();
    IKQScriptHost* host = nullptr;
    IDispatch* dispatch = nullptr;
    bool closeAfter = false;
    HRESULT hr = AcquireHost(progId, nullptr, text, nullptr, &host, &dispatch, &closeAfter);
    if (FAILED(hr))
        return hr;
    hr = m_owner->ReadFunctions(dispatch);
    dispatch->Release();
    host->Close();
    host->Release();
    return hr;
}

STDMETHODIMP CScriptHandler::XHandler::GetFunctionCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<ULONG>(m_owner->m_functions.size());
    return S_OK;
}

STDMETHODIMP CScriptHandler::XHandler::GetFunctionNames(ULONG first, ULONG count, wchar_t** names, ULONG* fetched)
{
    std::vector<std::wstring> list;
    try {
        for (const auto& function : m_owner->m_functions)
            list.push_back(function.name);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CopyNames(list, first, count, names, fetched);
}

STDMETHODIMP CScriptHandler::XHandler::GetParamCount(ULONG function, ULONG* count)
{
    if (!count)
        return E_POINTER;
    if (function >= m_owner->m_functions.size())
        return E_INVALIDARG;
    *count = static_cast<ULONG>(m_owner->m_functions[function].params.size());
    return S_OK;
}

STDMETHODIMP CScriptHandler::XHandler::GetParamNames(ULONG function, ULONG first, ULONG count, wchar_t** names,
                                                     ULONG* fetched)
{
    if (function >= m_owner->m_functions.size())
        return E_INVALIDARG;
    return CopyNames(m_owner->m_functions[function].params, first, count, names, fetched);
}

STDMETHODIMP CScriptHandler::XHandler::GetReturnType(ULONG function, VARTYPE* type)
{
    if (!type)
        return E_POINTER;
    if (function >= m_owner->m_functions.size())
        return E_INVALIDARG;
    *type = m_owner->m_functions[function].result;
    return S_OK;
}

STDMETHODIMP CScriptHandler::XHandler::RunFunction(const wchar_t* progId, const wchar_t* path, const wchar_t* text,
                                                   const wchar_t* function, ULONG argCount, KQVARIANT* args,
                                                   KQVARIANT* result)
{
    if (result)
        KQVariantInit(result);
    if (!progId || (!path && !text))
        return E_POINTER;
    if (argCount > 0 && !args)
        return E_POINTER;
    IKQScriptHost* host = nullptr;
    IDispatch* dispatch = nullptr;
    bool closeAfter = false;
    HRESULT hr = AcquireHost(progId, path, text, function, &host, &dispatch, &closeAfter);
    if (FAILED(hr))
        return hr;
    if (function && *function) {
        CallArguments call(argCount);
        if (argCount > 0) {
            call.values = static_cast<VARIANT*>(CoTaskMemAlloc(argCount * sizeof(VARIANT)));
            call.slots = static_cast<VARIANTARG*>(CoTaskMemAlloc(argCount * sizeof(VARIANTARG)));
            if (!call.values || !call.slots) {
                CoTaskMemFree(call.values);
                call.values = nullptr;
                hr = E_OUTOFMEMORY;
            } else {
                for (ULONG i = 0; i < argCount; ++i) {
                    VariantInit(&call.values[i]);
                    VariantInit(&call.slots[i]);
                }
            }
        }
        // Automation takes the arguments last first.
        for (ULONG i = 0; i < argCount && SUCCEEDED(hr); ++i) {
            call.slots[i].vt = VT_BYREF | VT_VARIANT;
            call.slots[i].pvarVal = &call.values[i];
            hr = KQVariantCopyToOle(&call.values[i], &args[argCount - 1 - i]);
            if (SUCCEEDED(hr) && call.values[i].vt == VT_UNKNOWN)
                hr = VariantChangeType(&call.values[i], &call.values[i], 0, VT_DISPATCH);
        }
        DISPID member = DISPID_UNKNOWN;
        std::wstring name(function);
        LPOLESTR names[] = {name.data()};
        if (SUCCEEDED(hr))
            hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member);
        VARIANT outcome;
        VariantInit(&outcome);
        if (SUCCEEDED(hr)) {
            DISPPARAMS params{call.slots, nullptr, static_cast<UINT>(argCount), 0};
            EXCEPINFO exception{};
            UINT argError = 0;
            hr = dispatch->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &outcome, &exception,
                                  &argError);
            if (hr == DISP_E_EXCEPTION) {
                KQScriptingErrInfoSetFromExcepInfo(&exception);
                hr = FAILED(exception.scode) ? exception.scode : DISP_E_EXCEPTION;
            }
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
        }
        if (SUCCEEDED(hr) && result)
            hr = KQVariantCopyFromOle(result, &outcome);
        // The caller's arguments come back as the function left them.
        for (ULONG i = 0; i < argCount && SUCCEEDED(hr); ++i)
            hr = KQVariantCopyFromOle(&args[argCount - 1 - i], &call.values[i]);
        VariantClear(&outcome);
    }
    if (closeAfter)
        host->Close();
    dispatch->Release();
    host->Release();
    return hr;
}

} // namespace dovrik
