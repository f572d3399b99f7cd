#include <corbel/common_dispatch.h>

#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

wchar_t* copyDispidText(const wchar_t* text)
{
    if (!text)
        return nullptr;
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, text, bytes);
    return copy;
}

bool sameIgnoringCase(const wchar_t* a, const wchar_t* b)
{
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b) {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
            return false;
    }
    return *a == *b;
}

const KQDISPATCH_NAME* findName(const KQDISPATCH_NAME* rows, const wchar_t* name)
{
    for (const KQDISPATCH_NAME* row = rows; row && row->pszName; ++row) {
        if (sameIgnoringCase(row->pszName, name))
            return row;
    }
    return nullptr;
}

const KQDISPATCH_NAME* findId(const KQDISPATCH_NAME* rows, DISPID id)
{
    for (const KQDISPATCH_NAME* row = rows; row && row->pszName; ++row) {
        if (row->dispid == id)
            return row;
    }
    return nullptr;
}

bool namesUsable(LPOLESTR* names, UINT count)
{
    if (count == 0)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (!names[i])
            return false;
    }
    return true;
}

} // namespace

CKQCommonDispatch::~CKQCommonDispatch() = default;

STDMETHODIMP CKQCommonDispatch::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CKQCommonDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
}

const KQDISPATCH_NAME* CKQCommonDispatch::GetDispatchNames()
{
    return nullptr;
}

CKQCommonDispatch* CKQCommonDispatch::PartAt(const CKQCommonDispatchEntry& entry)
{
    BYTE* at = reinterpret_cast<BYTE*>(this) + entry.GetOffset();
    if (entry.GetType() == KQDISPATCH_EMBEDDED)
        return reinterpret_cast<CKQCommonDispatch*>(at);
    CKQCommonDispatch* pointer = nullptr;
    std::memcpy(&pointer, at, sizeof pointer);
    return pointer;
}

HRESULT CKQCommonDispatch::DispGetIDsOfNames(IDispatch*, REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    if (!namesUsable(names, count))
        return E_INVALIDARG;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const KQDISPATCH_NAME* row = findName(GetDispatchNames(), names[0]);
    ids[0] = row ? row->dispid : KQ_DISPID_UNKNOWN;
    for (UINT i = 1; i < count; ++i)
        ids[i] = KQ_DISPID_UNKNOWN;
    return row && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT CKQCommonDispatch::DispInvoke(IDispatch*, DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                      VARIANT* result, EXCEPINFO*, UINT*)
{
    if (!params)
        return E_POINTER;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const KQDISPATCH_NAME* row = findId(GetDispatchNames(), id);
    if (!row || !row->pfnMember)
        return DISP_E_MEMBERNOTFOUND;
    const HRESULT hr = (this->*row->pfnMember)(flags, params, result);
    return SUCCEEDED(hr) ? S_OK : hr;
}

template <typename Self, typename Part>
HRESULT CKQCommonDispatch::TryParts(HRESULT none, HRESULT missing, Self self, Part part)
{
    HRESULT hr = none;
    for (const CKQCommonDispatchEntry* entry = GetDispatchTable(); entry && entry->GetType() != KQDISPATCH_END;
         ++entry) {
        switch (entry->GetType()) {
        case KQDISPATCH_SELF:
            hr = self(reinterpret_cast<IDispatch*>(reinterpret_cast<BYTE*>(this) + entry->GetOffset()));
            break;
        case KQDISPATCH_EMBEDDED:
        case KQDISPATCH_POINTER: {
            // A part whose pointer is null is never reached.
            CKQCommonDispatch* other = PartAt(*entry);
            hr = other ? part(other) : missing;
            break;
        }
        default: return E_UNEXPECTED;
        }
        if (SUCCEEDED(hr))
            return S_OK;
    }
    return hr;
}

HRESULT CKQCommonDispatch::CommonGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    if (!namesUsable(names, count))
        return E_INVALIDARG;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return TryParts(
        DISP_E_UNKNOWNNAME, DISP_E_UNKNOWNNAME,
        [&](IDispatch* self) { return DispGetIDsOfNames(self, riid, names, count, lcid, ids); },
        [&](CKQCommonDispatch* part) { return part->CommonGetIDsOfNames(riid, names, count, lcid, ids); });
}

HRESULT CKQCommonDispatch::CommonInvoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                        VARIANT* result, EXCEPINFO* exception, UINT* argError)
{
    if (!params)
        return E_POINTER;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return TryParts(
        DISP_E_UNKNOWNINTERFACE, DISP_E_MEMBERNOTFOUND,
        [&](IDispatch* self) { return DispInvoke(self, id, riid, lcid, flags, params, result, exception, argError); },
        [&](CKQCommonDispatch* part) {
            return part->CommonInvoke(id, riid, lcid, flags, params, result, exception, argError);
        });
}

CKQDocumentDispidInfo::CKQDocumentDispidInfo(long id, const wchar_t* first, const wchar_t* second)
{
    Set(id, first, second);
}

CKQDocumentDispidInfo::CKQDocumentDispidInfo(const CKQDocumentDispidInfo& other)
{
    Set(other.m_id, other.m_first, other.m_second);
}

CKQDocumentDispidInfo& CKQDocumentDispidInfo::operator=(const CKQDocumentDispidInfo& other)
{
    if (this != &other)
        Set(other.m_id, other.m_first, other.m_second);
    return *this;
}

CKQDocumentDispidInfo::~CKQDocumentDispidInfo()
{
    Term();
}

HRESULT CKQDocumentDispidInfo::Set(long id, const wchar_t* first, const wchar_t* second)
{
    // Copied before the old texts go, so a record may be set from its own texts.
    wchar_t* newFirst = copyDispidText(first);
    wchar_t* newSecond = copyDispidText(second);
    Term();
    m_id = static_cast<LONG>(id);
    m_first = newFirst;
    m_second = newSecond;
    return S_OK;
}

HRESULT CKQDocumentDispidInfo::Get(long* id, const wchar_t** first, const wchar_t** second) const
{
    if (!id || !first || !second)
        return E_POINTER;
    *id = m_id;
    *first = m_first;
    *second = m_second;
    return S_OK;
}

bool CKQDocumentDispidInfo::operator==(const CKQDocumentDispidInfo& other) const
{
    return m_id == other.m_id && sameIgnoringCase(m_first, other.m_first) && sameIgnoringCase(m_second, other.m_second);
}

void CKQDocumentDispidInfo::Term()
{
    CoTaskMemFree(m_first);
    CoTaskMemFree(m_second);
    m_first = nullptr;
    m_second = nullptr;
}

HRESULT CKQCommandDispidInfo::Get(GUID* cmdMap, GUID* cmd) const
{
    if (!cmdMap || !cmd)
        return E_POINTER;
    *cmdMap = m_cmdMap;
    *cmd = m_cmd;
    return S_OK;
}
