#include "script_manager.h"

#include "script_type_info.h"

#include <corbel/cpm_helper.h>
#include <corbel/registry_keys.h>
#include <scripthost/script_host.h>

#include <platform/file.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <algorithm>

#include <new>
#include <string>

namespace dovrik {

namespace {

// Stamps of cache hits and insertions.
ULONG g_scriptCacheStamp = 0;

constexpr std::size_t kFolderChars = 260;

// The file's modification time, 0 when it cannot be examined.
ULONGLONG ScriptFileTime(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME written{};
    const BOOL read = ::GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    return read ? (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime : 0;
}

// The runtime values that tell the rest of the system that scripts may run.
HRESULT MarkScriptingSession()
{
    const CKQCPMHelper cpm;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = cpm.GetAmbientValue(L"ScriptingSessionActive", value);
    VariantClear(&value);
    if (hr == S_FALSE) {
        value.vt = VT_BOOL;
        value.boolVal = VARIANT_FALSE;
        hr = cpm.SetRuntimeValue(L"ScriptingSessionActive", value);
    }
    if (SUCCEEDED(hr))
        hr = cpm.SetRuntimeValue(L"CommandMode", 1L);
    return FAILED(hr) ? hr : S_OK;
}

void OfferTypeLibs(IKQScriptTypeLibCollection* libs, const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"*.tlb").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // Libraries that cannot be loaded or hold no enumeration are skipped.
        libs->AddTypeLib((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

HRESULT KQScriptFolderFromRegistryText(const wchar_t* text, wchar_t* folder, std::size_t size)
{
    if (!text || !folder || size == 0)
        return E_POINTER;
    std::wstring result;
    // A folder here starts at the file system's root, which its bar form keeps as a leading "|".
    if (text[0] == L'|')
        result.push_back(platform::kPathSeparator);
    for (std::wstring_view rest(text); !rest.empty();) {
        const std::size_t bar = rest.find(L'|');
        const std::wstring_view piece = rest.substr(0, bar);
        if (!piece.empty()) {
            result.append(piece);
            result.push_back(platform::kPathSeparator);
        }
        if (bar == std::wstring_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    if (result.size() >= size)
        return E_FAIL;
    result.copy(folder, result.size());
    folder[result.size()] = L'\0';
    return S_OK;
}

HRESULT KQScriptGetInstallFolder(const wchar_t* valueName, wchar_t* folder, std::size_t size)
{
    if (!valueName || !folder)
        return E_POINTER;
    wchar_t program[kFolderChars + 1];
    const DWORD length = GetModuleFileNameW(nullptr, program, kFolderChars + 1);
    if (length == 0 || length > kFolderChars)
        return E_FAIL;
    const std::wstring key =
        std::wstring(kKQCoexistenceKey) + L"\\" + corbel::BarForm(std::wstring_view(program, length));
    HKEY record = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &record) != ERROR_SUCCESS)
        return E_FAIL;
    wchar_t text[kFolderChars + 1] = {};
    DWORD type = REG_NONE;
    DWORD bytes = kFolderChars * sizeof(wchar_t);
    const LSTATUS read = RegQueryValueExW(record, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(record);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return E_FAIL;
    text[std::min<std::size_t>(bytes / sizeof(wchar_t), kFolderChars)] = L'\0';
    return KQScriptFolderFromRegistryText(text, folder, std::min(size, kFolderChars + 1));
}

// ---- CKQScriptCacheEntry ----------------------------------------------------

CKQScriptCacheEntry::CKQScriptCacheEntry(IKQScriptHost* host, IDispatch* dispatch) : m_dispatch(dispatch), m_host(host)
{
    m_dispatch->AddRef();
    m_host->AddRef();
}

CKQScriptCacheEntry::~CKQScriptCacheEntry()
{
    m_host->Close();
    m_dispatch->Release();
    m_host->Release();
}

STDMETHODIMP CKQScriptCacheEntry::GetStamp(ULONG* stamp)
{
    if (!stamp)
        return E_POINTER;
    *stamp = m_stamp;
    return S_OK;
}

STDMETHODIMP CKQScriptCacheEntry::GetFileTime(ULONGLONG* time)
{
    if (!time)
        return E_POINTER;
    *time = (static_cast<ULONGLONG>(m_timeHigh) << 32) | m_timeLow;
    return S_OK;
}

STDMETHODIMP CKQScriptCacheEntry::GetHost(IKQScriptHost** host)
{
    if (!host)
        return E_POINTER;
    *host = m_host;
    m_host->AddRef();
    return S_OK;
}

STDMETHODIMP CKQScriptCacheEntry::GetDispatch(IDispatch** dispatch)
{
    if (!dispatch)
        return E_POINTER;
    *dispatch = m_dispatch;
    m_dispatch->AddRef();
    return S_OK;
}

STDMETHODIMP CKQScriptCacheEntry::SetFileTime(ULONG low, ULONG high)
{
    m_timeLow = low;
    m_timeHigh = high;
    return S_OK;
}

STDMETHODIMP CKQScriptCacheEntry::SetStamp(ULONG stamp)
{
    m_stamp = stamp;
    return S_OK;
}

// ---- CKQScriptManager -------------------------------------------------------

HRESULT ScriptManagerFactory::CreateObject(CKQScriptManager** out)
{
    *out = new (std::nothrow) CKQScriptManager();
    if (!*out)
        return S_OK;
    HRESULT hr = (*out)->Construct();
    if (FAILED(hr)) {
        delete *out;
        *out = nullptr;
    }
    return hr;
}

CKQScriptManager::~CKQScriptManager()
{
    Term();
}

STDMETHODIMP CKQScriptManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKqNotifySink)
        *ppv = static_cast<IKqNotifySink*>(this);
    else if (riid == IID_IKQScriptCache)
        *ppv = static_cast<IKQScriptCache*>(this);
    else if (riid == IID_IKQScriptEnumHelper)
        *ppv = static_cast<IKQScriptEnumHelper*>(this);
    else
        return CKQCOMObject::QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQScriptManager::Release()
{
    return ScriptManagerFactory::ReleaseSingle(this, m_lRefCount);
}

STDMETHODIMP CKQScriptManager::Init()
{
    m_capacity = 3;
    HRESULT hr = MarkScriptingSession();
    if (FAILED(hr))
        return hr;
    if (!m_typeInfos)
        m_typeInfos = new (std::nothrow) CKQScriptTypeInfoCollection();
    if (!m_typeLibs)
        m_typeLibs = new (std::nothrow) CKQScriptTypeLibCollection();
    if (!m_typeInfos || !m_typeLibs)
        return E_OUTOFMEMORY;
    wchar_t appFolder[kFolderChars + 1];
    wchar_t familyFolder[kFolderChars + 1];
    if (FAILED(KQScriptGetInstallFolder(L"AppDllPath", appFolder, kFolderChars + 1)) ||
        FAILED(KQScriptGetInstallFolder(L"BramelPath", familyFolder, kFolderChars + 1)))
        return E_FAIL;
    OfferTypeLibs(m_typeLibs, appFolder);
    OfferTypeLibs(m_typeLibs, familyFolder);
    return S_OK;
}

void CKQScriptManager::ReleaseEntries()
{
    // An entry's end closes its host, which may not call back into the cache.
    auto entries = std::move(m_cache);
    m_cache.clear();
    for (auto& [path, entry] : entries)
        entry->Release();
}

STDMETHODIMP CKQScriptManager::Term()
{
    ReleaseEntries();
    if (m_typeInfos)
        m_typeInfos->Release();
    if (m_typeLibs)
        m_typeLibs->Release();
    m_typeInfos = nullptr;
    m_typeLibs = nullptr;
    return S_OK;
}

STDMETHODIMP CKQScriptManager::Notify(const wchar_t*, ULONG, const VARIANT*)
{
    return S_OK;
}

STDMETHODIMP CKQScriptManager::AddEntry(const wchar_t* path, IKQScriptCacheEntry* entry)
{
    if (!path || !entry)
        return E_POINTER;
    entry->SetStamp(++g_scriptCacheStamp);
    const ULONGLONG time = ScriptFileTime(path);
    entry->SetFileTime(static_cast<ULONG>(time & 0xFFFFFFFFu), static_cast<ULONG>(time >> 32));
    // A path cached again replaces its entry rather than evicting another.
    RemoveEntry(path);
    if (m_cache.size() >= m_capacity && !m_cache.empty()) {
        auto oldest = m_cache.begin();
        ULONG oldestStamp = ~0u;
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            ULONG stamp = 0;
            it->second->GetStamp(&stamp);
            if (stamp < oldestStamp) {
                oldest = it;
                oldestStamp = stamp;
            }
        }
        IKQScriptCacheEntry* evicted = oldest->second;
        m_cache.erase(oldest);
        evicted->Release();
    }
    try {
        m_cache.emplace(path, entry);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    entry->AddRef();
    return S_OK;
}

STDMETHODIMP CKQScriptManager::FindEntry(const wchar_t* path, IKQScriptCacheEntry** entry)
{
    if (!path || !entry)
        return E_POINTER;
    *entry = nullptr;
    auto found = m_cache.find(path);
    if (found == m_cache.end())
        return S_OK;
    ULONGLONG stored = 0;
    found->second->GetFileTime(&stored);
    if (stored != ScriptFileTime(path)) {
        RemoveEntry(path);
        return S_OK;
    }
    *entry = found->second;
    (*entry)->AddRef();
    (*entry)->SetStamp(++g_scriptCacheStamp);
    return S_OK;
}

STDMETHODIMP CKQScriptManager::RemoveEntry(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    auto found = m_cache.find(path);
    if (found == m_cache.end())
        return S_OK;
    IKQScriptCacheEntry* entry = found->second;
    m_cache.erase(found);
    entry->Release();
    return S_OK;
}

HRESULT CKQScriptManager::ResolveType(const wchar_t* type, ITypeInfo** info, TYPEATTR** attr)
{
    *info = nullptr;
    *attr = nullptr;
    if (!m_typeInfos || !m_typeLibs)
        return E_UNEXPECTED;
    HRESULT hr = m_typeInfos->FindTypeInfo(type, info);
    if (FAILED(hr))
        return hr;
    if (!*info) {
        hr = m_typeLibs->FindTypeInfo(type, info);
        if (FAILED(hr))
            return hr;
        if (!*info)
            return E_UNEXPECTED;
        hr = m_typeInfos->AddTypeInfo(type, *info);
        if (FAILED(hr)) {
            (*info)->Release();
            *info = nullptr;
            return hr;
        }
    }
    hr = (*info)->GetTypeAttr(attr);
    if (SUCCEEDED(hr) && (*attr)->typekind == TKIND_ALIAS && (*attr)->tdescAlias.vt == VT_USERDEFINED) {
        ITypeInfo* aliased = nullptr;
        hr = (*info)->GetRefTypeInfo((*attr)->tdescAlias.hreftype, &aliased);
        (*info)->ReleaseTypeAttr(*attr);
        *attr = nullptr;
        if (SUCCEEDED(hr)) {
            (*info)->Release();
            *info = aliased;
            hr = (*info)->GetTypeAttr(attr);
        }
    }
    if (FAILED(hr)) {
        if (*attr)
            (*info)->ReleaseTypeAttr(*attr);
        (*info)->Release();
        *info = nullptr;
        *attr = nullptr;
    }
    return hr;
}

STDMETHODIMP CKQScriptManager::GetEnumName(const wchar_t* type, LONG value, BSTR* name)
{
    if (!type || !name)
        return E_POINTER;
    ITypeInfo* info = nullptr;
    TYPEATTR* attr = nullptr;
    HRESULT hr = ResolveType(type, &info, &attr);
    if (FAILED(hr))
        return hr;
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC* var = nullptr;
        if (FAILED(hr = info->GetVarDesc(i, &var)))
            break;
        VARIANT number;
        VariantInit(&number);
        const bool matches =
            var->lpvarValue && SUCCEEDED(VariantChangeType(&number, var->lpvarValue, 0, VT_I4)) && number.lVal == value;
        BSTR found = nullptr;
        UINT count = 0;
        if (matches)
            hr = info->GetNames(var->memid, &found, 1, &count);
        info->ReleaseVarDesc(var);
        if (FAILED(hr) || matches) {
            if (count == 1)
                *name = found;
            break;
        }
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQScriptManager::GetEnumValue(const wchar_t* type, const wchar_t* constant, LONG* value)
{
    if (!type || !constant || !value)
        return E_POINTER;
    ITypeInfo* info = nullptr;
    TYPEATTR* attr = nullptr;
    HRESULT hr = ResolveType(type, &info, &attr);
    if (FAILED(hr))
        return hr;
    const std::wstring wanted = platform::ToLower(constant);
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC* var = nullptr;
        if (FAILED(hr = info->GetVarDesc(i, &var)))
            break;
        BSTR name = nullptr;
        UINT count = 0;
        hr = info->GetNames(var->memid, &name, 1, &count);
        bool matched = false;
        if (SUCCEEDED(hr) && count == 1) {
            VARIANT number;
            VariantInit(&number);
            if (platform::ToLower(name) == wanted && var->lpvarValue &&
                SUCCEEDED(hr = VariantChangeType(&number, var->lpvarValue, 0, VT_I4))) {
                *value = number.lVal;
                matched = true;
            }
            SysFreeString(name);
        }
        info->ReleaseVarDesc(var);
        if (FAILED(hr) || matched)
            break;
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQScriptManager::GetTypeLibCollection(IKQScriptTypeLibCollection** collection)
{
    if (!collection)
        return E_POINTER;
    *collection = m_typeLibs;
    if (m_typeLibs)
        m_typeLibs->AddRef();
    return S_OK;
}

STDMETHODIMP CKQScriptManager::GetTypeInfoCollection(IKQScriptTypeInfoCollection** collection)
{
    if (!collection)
        return E_POINTER;
    *collection = m_typeInfos;
    if (m_typeInfos)
        m_typeInfos->AddRef();
    return S_OK;
}

} // namespace dovrik
