#include "script_type_info.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace dovrik {

namespace {

// Stamps of type descriptions, in insertion order from 1.
ULONG g_typeInfoStamp = 0;

} // namespace

// ---- CKQScriptTypeInfo ------------------------------------------------------

CKQScriptTypeInfo::CKQScriptTypeInfo(ITypeInfo* info) : m_info(info)
{
    m_info->AddRef();
}

CKQScriptTypeInfo::~CKQScriptTypeInfo()
{
    m_info->Release();
}

STDMETHODIMP CKQScriptTypeInfo::GetStamp(ULONG* stamp)
{
    if (!stamp)
        return E_POINTER;
    *stamp = m_stamp;
    return S_OK;
}

STDMETHODIMP CKQScriptTypeInfo::SetStamp(ULONG stamp)
{
    m_stamp = stamp;
    return S_OK;
}

STDMETHODIMP CKQScriptTypeInfo::GetTypeInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = m_info;
    m_info->AddRef();
    return S_OK;
}

// ---- CKQScriptTypeInfoCollection --------------------------------------------

CKQScriptTypeInfoCollection::~CKQScriptTypeInfoCollection()
{
    for (auto& [name, entry] : m_entries)
        entry->Release();
}

STDMETHODIMP CKQScriptTypeInfoCollection::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKqNotifySink) {
        *ppv = static_cast<IKqNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    return CKQCOMFace::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQScriptTypeInfoCollection::AddTypeInfo(const wchar_t* name, ITypeInfo* info)
{
    if (!name || !info)
        return E_POINTER;
    auto* entry = new (std::nothrow) CKQScriptTypeInfo(info);
    if (!entry)
        return E_OUTOFMEMORY;
    if (m_entries.size() >= kCapacity) {
        // Finding never refreshes a stamp, so the oldest inserted goes.
        auto oldest = m_entries.end();
        ULONG oldestStamp = 0;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            ULONG stamp = 0;
            it->second->GetStamp(&stamp);
            if (oldest == m_entries.end() || stamp < oldestStamp) {
                oldest = it;
                oldestStamp = stamp;
            }
        }
        oldest->second->Release();
        m_entries.erase(oldest);
    }
    entry->SetStamp(++g_typeInfoStamp);
    try {
        if (!m_entries.emplace(name, entry).second)
            entry->Release(); // a name already present keeps its entry
    } catch (const std::bad_alloc&) {
        entry->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKQScriptTypeInfoCollection::EnumTypeInfos(IKQEnumScriptTypeInfos** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = new (std::nothrow) CKQEnumScriptTypeInfos(this, 0);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQScriptTypeInfoCollection::FindTypeInfo(const wchar_t* name, ITypeInfo** info)
{
    if (!name || !info)
        return E_POINTER;
    *info = nullptr;
    auto found = m_entries.find(name);
    if (found == m_entries.end())
        return S_FALSE;
    return found->second->GetTypeInfo(info);
}

STDMETHODIMP CKQScriptTypeInfoCollection::Notify(const wchar_t*, ULONG, const VARIANT*)
{
    return S_OK;
}

// ---- CKQScriptTypeLib -------------------------------------------------------

CKQScriptTypeLib::CKQScriptTypeLib(ITypeLib* lib) : m_lib(lib)
{
    m_lib->AddRef();
}

CKQScriptTypeLib::~CKQScriptTypeLib()
{
    m_lib->Release();
}

template <class Field> HRESULT CKQScriptTypeLib::ReadAttribute(Field field)
{
    TLIBATTR* attr = nullptr;
    HRESULT hr = m_lib->GetLibAttr(&attr);
    if (FAILED(hr))
        return hr;
    field(*attr);
    m_lib->ReleaseTLibAttr(attr);
    return S_OK;
}

STDMETHODIMP CKQScriptTypeLib::GetLibId(GUID* libId)
{
    if (!libId)
        return E_POINTER;
    return ReadAttribute([libId](const TLIBATTR& attr) { *libId = attr.guid; });
}

STDMETHODIMP CKQScriptTypeLib::GetMajorVersion(ULONG* major)
{
    if (!major)
        return E_POINTER;
    return ReadAttribute([major](const TLIBATTR& attr) { *major = attr.wMajorVerNum; });
}

STDMETHODIMP CKQScriptTypeLib::GetMinorVersion(ULONG* minor)
{
    if (!minor)
        return E_POINTER;
    return ReadAttribute([minor](const TLIBATTR& attr) { *minor = attr.wMinorVerNum; });
}

STDMETHODIMP CKQScriptTypeLib::GetTypeLib(ITypeLib** lib)
{
    if (!lib)
        return E_POINTER;
    *lib = m_lib;
    m_lib->AddRef();
    return S_OK;
}

// ---- CKQScriptTypeLibCollection ---------------------------------------------

CKQScriptTypeLibCollection::~CKQScriptTypeLibCollection()
{
    for (IKQScriptTypeLib* lib : m_libs)
        lib->Release();
}

STDMETHODIMP CKQScriptTypeLibCollection::AddTypeLib(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(path, &lib);
    if (FAILED(hr))
        return hr;
    // Only libraries with an enumeration or an alias serve the enumeration helper.
    bool useful = false;
    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count && !useful; ++i) {
        TYPEKIND kind{};
        useful = SUCCEEDED(lib->GetTypeInfoType(i, &kind)) && (kind == TKIND_ENUM || kind == TKIND_ALIAS);
    }
    if (!useful) {
        lib->Release();
        return S_FALSE;
    }
    auto* wrapper = new (std::nothrow) CKQScriptTypeLib(lib);
    lib->Release();
    if (!wrapper)
        return E_OUTOFMEMORY;
    try {
        m_libs.push_back(wrapper);
    } catch (const std::bad_alloc&) {
        wrapper->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKQScriptTypeLibCollection::EnumTypeLibs(IKQEnumScriptTypeLibs** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = new (std::nothrow) CKQEnumScriptTypeLibs(this, 0);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQScriptTypeLibCollection::FindTypeInfo(const wchar_t* name, ITypeInfo** info)
{
    if (!name || !info)
        return E_POINTER;
    *info = nullptr;
    std::wstring asked(name);
    for (IKQScriptTypeLib* wrapper : m_libs) {
        ITypeLib* lib = nullptr;
        HRESULT hr = wrapper->GetTypeLib(&lib);
        if (FAILED(hr))
            return hr;
        BOOL defined = FALSE;
        hr = lib->IsName(asked.data(), 0, &defined);
        if (SUCCEEDED(hr) && defined) {
            MEMBERID id = MEMBERID_NIL;
            USHORT found = 1;
            hr = lib->FindName(asked.data(), 0, info, &id, &found);
            if (SUCCEEDED(hr) && found == 0)
                *info = nullptr;
            lib->Release();
            return hr;
        }
        lib->Release();
        if (FAILED(hr))
            return hr;
    }
    return S_FALSE;
}

} // namespace dovrik
