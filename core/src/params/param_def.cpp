#include "corbel/param_def.h"

#include <corbel/property.h>
#include <platform/resource.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

namespace {

// Buffer sizes of the three names, in characters with the terminator.
constexpr ULONG kNameSizes[3] = {32, 32, 256};
constexpr USHORT kNameBits[3] = {KQPARAMDEF_PARAMNAME_ID, KQPARAMDEF_SHORTNAME_ID, KQPARAMDEF_LONGNAME_ID};
constexpr USHORT kResourceBits =
    KQPARAMDEF_SHORTNAME_ID | KQPARAMDEF_LONGNAME_ID | KQPARAMDEF_PARAMNAME_ID | KQPARAMDEF_MODULE_BYREF;

void CopyCut(wchar_t* buffer, ULONG size, const wchar_t* text)
{
    ULONG n = 0;
    if (text)
        while (n + 1 < size && text[n])
            ++n;
    if (n)
        std::wmemcpy(buffer, text, n);
    buffer[n] = L'\0';
}

HRESULT PutLPWSTR(KQVARIANT* out, const wchar_t* text)
{
    wchar_t* copy = nullptr;
    HRESULT hr = KQSafeWStringCopy(&copy, text);
    if (FAILED(hr))
        return hr;
    KQVariantClear(out);
    out->vt = VT_LPWSTR;
    out->pwszVal = copy;
    return S_OK;
}

// Puts the stream back where a failed read began.
void SeekBack(IStream* stream, ULARGE_INTEGER position)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position.QuadPart);
    stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

HRESULT Tell(IStream* stream, ULARGE_INTEGER* position)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return stream->Seek(zero, STREAM_SEEK_CUR, position);
}

} // namespace

bool CKQCompareGUID::operator()(const GUID& a, const GUID& b) const
{
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

// ---------------------------------------------------------------- CKQBaseParamDef

CKQBaseParamDef::CKQBaseParamDef() : m_guid(GUID_NULL)
{
}

CKQBaseParamDef::CKQBaseParamDef(REFGUID id) : m_guid(id)
{
}

CKQBaseParamDef::~CKQBaseParamDef()
{
    if (!m_pAttributeMap)
        return;
    for (auto& entry : *m_pAttributeMap) {
        KQVariantClear(entry.second);
        delete entry.second;
    }
    delete m_pAttributeMap;
}

STDMETHODIMP CKQBaseParamDef::QueryInterface(REFIID, void**)
{
    return E_NOTIMPL;
}
STDMETHODIMP_(ULONG) CKQBaseParamDef::AddRef()
{
    return 1;
}
STDMETHODIMP_(ULONG) CKQBaseParamDef::Release()
{
    return 1;
}
STDMETHODIMP CKQBaseParamDef::GetParamName(wchar_t*, ULONG)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQBaseParamDef::GetShortName(wchar_t*, ULONG)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQBaseParamDef::GetLongName(wchar_t*, ULONG)
{
    return E_NOTIMPL;
}
STDMETHODIMP_(USHORT) CKQBaseParamDef::GetClassification()
{
    return 0x8000;
}
STDMETHODIMP_(USHORT) CKQBaseParamDef::GetCapabilities()
{
    return 0;
}
STDMETHODIMP CKQBaseParamDef::SetCapabilities(USHORT)
{
    return E_FAIL;
}

STDMETHODIMP CKQBaseParamDef::GetGUID(GUID* out)
{
    if (!out)
        return E_POINTER;
    *out = m_guid;
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQBaseParamDef::IsA(REFGUID id)
{
    return id == m_guid ? TRUE : FALSE;
}
STDMETHODIMP CKQBaseParamDef::GetVariantType(VARTYPE*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQBaseParamDef::IsValidValue(const KQVARIANT*, BOOL*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseParamDef::GetAttribute(REFGUID attribute, KQVARIANT* out)
{
    if (!m_pAttributeMap)
        return S_FALSE;
    auto it = m_pAttributeMap->find(attribute);
    if (it == m_pAttributeMap->end())
        return S_FALSE;
    if (!out)
        return E_POINTER;
    return KQVariantCopy(out, it->second);
}

STDMETHODIMP CKQBaseParamDef::SetAttribute(REFGUID attribute, const KQVARIANT* value)
{
    if (!value)
        return E_POINTER;
    if (!m_pAttributeMap) {
        m_pAttributeMap = new (std::nothrow) AttributeMap;
        if (!m_pAttributeMap)
            return E_OUTOFMEMORY;
    }
    if (m_pAttributeMap->count(attribute))
        return S_FALSE;
    auto* copy = new (std::nothrow) KQVARIANT;
    if (!copy)
        return E_OUTOFMEMORY;
    KQVariantInit(copy);
    HRESULT hr = KQVariantCopy(copy, value);
    if (FAILED(hr)) {
        delete copy;
        return hr;
    }
    (*m_pAttributeMap)[attribute] = copy;
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQBaseParamDef::IsShareable()
{
    return FALSE;
}
STDMETHODIMP_(BOOL) CKQBaseParamDef::IsStatic()
{
    return FALSE;
}
STDMETHODIMP CKQBaseParamDef::GetSuggestedRange(KQVARIANT*, KQVARIANT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQBaseParamDef::GetValidRange(KQVARIANT*, KQVARIANT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQBaseParamDef::GetDefaultValue(KQVARIANT*)
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------- CKQParamDef

CKQParamDef::CommonFields::~CommonFields()
{
    for (wchar_t* name : names)
        CoTaskMemFree(name);
}

CKQParamDef::CKQParamDef() : m_hModule(nullptr)
{
}

CKQParamDef::CKQParamDef(REFGUID id, const HINSTANCE* module, USHORT classification, USHORT capabilities, USHORT vt,
                         UINT paramNameId, UINT shortNameId, UINT longNameId)
    : CKQBaseParamDef(id), m_usFlags(0x002F), m_vt(vt), m_usClassification(classification),
      m_usCapabilities(capabilities), m_phModule(module)
{
    m_names[kParamName].id = paramNameId;
    m_names[kShortName].id = shortNameId;
    m_names[kLongName].id = longNameId;
}

CKQParamDef::CKQParamDef(const QKQDefinition* d) : m_hModule(nullptr)
{
    if (!d)
        return;
    m_guid = d->guid;
    m_vt = d->vt;
    m_usClassification = d->usClassification;
    m_usCapabilities = d->usCapabilities;
    m_hModule = d->hModule;
    if (d->bResourceNames) {
        m_usFlags = KQPARAMDEF_STATIC;
        if (d->hModule) {
            m_names[kParamName].id = d->uiParamNameId;
            m_names[kShortName].id = d->uiShortNameId;
            m_names[kLongName].id = d->uiLongNameId;
        }
        if (d->bShareable && d->hModule) {
            // Shared definitions outlive any one use: their texts are loaded now.
            m_usFlags |= KQPARAMDEF_PARAMNAME_ID | KQPARAMDEF_SHORTNAME_ID | KQPARAMDEF_LONGNAME_ID;
            ConvertIDToString(kParamName, 32, KQPARAMDEF_PARAMNAME_ID);
            ConvertIDToString(kShortName, 32, KQPARAMDEF_SHORTNAME_ID);
            ConvertIDToString(kLongName, 256, KQPARAMDEF_LONGNAME_ID);
        } else {
            m_usFlags = 0x000F;
        }
    } else {
        KQSafeWStringCopy(&m_names[kParamName].text, d->pszParamName);
        KQSafeWStringCopy(&m_names[kShortName].text, d->pszShortName);
        KQSafeWStringCopy(&m_names[kLongName].text, d->pszLongName);
    }
    if (d->bShareable)
        m_usFlags |= KQPARAMDEF_SHAREABLE;
}

CKQParamDef::~CKQParamDef()
{
    for (int i = 0; i < 3; ++i)
        if (!(m_usFlags & kNameBits[i]))
            CoTaskMemFree(m_names[i].text);
}

STDMETHODIMP CKQParamDef::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IPersistStream || riid == IID_IPersist)
        *ppv = static_cast<IPersistStream*>(this);
    else if (riid == IID_IKQParamDef || riid == IID_IUnknown)
        *ppv = static_cast<IKQParamDef*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQParamDef::AddRef()
{
    return static_cast<ULONG>(++m_lRefCount);
}

STDMETHODIMP_(ULONG) CKQParamDef::Release()
{
    LONG n = --m_lRefCount;
    if (n == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(n);
}

HINSTANCE CKQParamDef::GetModule() const
{
    if (m_usFlags & KQPARAMDEF_MODULE_BYREF)
        return m_phModule ? *m_phModule : nullptr;
    return m_hModule;
}

HRESULT CKQParamDef::GetName(int name, USHORT flagBit, wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    if (m_usFlags & flagBit)
        return LoadStringAsWString(GetModule(), m_names[name].id, buffer, size);
    CopyCut(buffer, size, m_names[name].text);
    return S_OK;
}

STDMETHODIMP CKQParamDef::GetParamName(wchar_t* buffer, ULONG size)
{
    return GetName(kParamName, KQPARAMDEF_PARAMNAME_ID, buffer, size);
}

STDMETHODIMP CKQParamDef::GetShortName(wchar_t* buffer, ULONG size)
{
    return GetName(kShortName, KQPARAMDEF_SHORTNAME_ID, buffer, size);
}

STDMETHODIMP CKQParamDef::GetLongName(wchar_t* buffer, ULONG size)
{
    return GetName(kLongName, KQPARAMDEF_LONGNAME_ID, buffer, size);
}

STDMETHODIMP_(USHORT) CKQParamDef::GetClassification()
{
    return m_usClassification;
}
STDMETHODIMP_(USHORT) CKQParamDef::GetCapabilities()
{
    return m_usCapabilities;
}

STDMETHODIMP CKQParamDef::SetCapabilities(USHORT capabilities)
{
    if (IsStatic() || IsShareable())
        return E_FAIL;
    if (capabilities == m_usCapabilities)
        return S_FALSE;
    m_usCapabilities = capabilities;
    return S_OK;
}

STDMETHODIMP CKQParamDef::GetVariantType(VARTYPE* out)
{
    if (!out)
        return E_POINTER;
    *out = m_vt;
    return S_OK;
}

STDMETHODIMP CKQParamDef::IsValidValue(const KQVARIANT*, BOOL* valid)
{
    if (!valid)
        return E_POINTER;
    *valid = TRUE;
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQParamDef::IsShareable()
{
    return (m_usFlags & KQPARAMDEF_SHAREABLE) ? TRUE : FALSE;
}
STDMETHODIMP_(BOOL) CKQParamDef::IsStatic()
{
    return (m_usFlags & KQPARAMDEF_STATIC) ? TRUE : FALSE;
}

STDMETHODIMP CKQParamDef::GetDefaultValue(KQVARIANT* out)
{
    if (!out)
        return E_POINTER;
    KQVariantInit(out);
    out->vt = m_vt;
    return S_FALSE;
}

STDMETHODIMP CKQParamDef::GetAttribute(REFGUID attribute, KQVARIANT* out)
{
    if (!out)
        return E_POINTER;
    if (attribute == KQATTR_VariantType) {
        VARTYPE vt = VT_EMPTY;
        HRESULT hr = GetVariantType(&vt);
        if (FAILED(hr))
            return hr;
        KQVariantClear(out);
        out->vt = VT_UI2;
        out->uiVal = vt;
        return S_OK;
    }
    if (attribute == KQATTR_ParamName || attribute == KQATTR_ShortName || attribute == KQATTR_LongName) {
        wchar_t buffer[256];
        HRESULT hr = attribute == KQATTR_ParamName   ? GetParamName(buffer, 32)
                     : attribute == KQATTR_ShortName ? GetShortName(buffer, 32)
                                                     : GetLongName(buffer, 256);
        if (FAILED(hr))
            return hr;
        hr = PutLPWSTR(out, buffer);
        return FAILED(hr) ? hr : S_OK;
    }
    KQVARIANT scratch;
    KQVariantInit(&scratch);
    HRESULT hr;
    if (attribute == KQATTR_SuggestedMin)
        hr = GetSuggestedRange(out, &scratch);
    else if (attribute == KQATTR_SuggestedMax)
        hr = GetSuggestedRange(&scratch, out);
    else if (attribute == KQATTR_ValidMin)
        hr = GetValidRange(out, &scratch);
    else if (attribute == KQATTR_ValidMax)
        hr = GetValidRange(&scratch, out);
    else if (attribute == KQATTR_DefaultValue)
        return GetDefaultValue(out);
    else
        return CKQBaseParamDef::GetAttribute(attribute, out);
    KQVariantClear(&scratch);
    return hr;
}

STDMETHODIMP CKQParamDef::SetAttribute(REFGUID attribute, const KQVARIANT* value)
{
    if (attribute == KQATTR_VariantType || attribute == KQATTR_ParamName || attribute == KQATTR_ShortName ||
        attribute == KQATTR_LongName)
        return E_NOTIMPL;
    return CKQBaseParamDef::SetAttribute(attribute, value);
}

HRESULT CKQParamDef::LoadStringAsWString(HINSTANCE module, UINT id, wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    buffer[0] = L'\0';
    if (id == 0 || id == 0xFFFFFFFFu)
        return S_OK;
    SetLastError(0);
    int capacity = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(size);
    if (LoadStringW(module, id, buffer, capacity) > 0)
        return S_OK;
    // An unloadable string is a failure even when the loader left no code.
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT CKQParamDef::ConvertIDToString(int name, UINT size, USHORT flagBit)
{
    auto* buffer = static_cast<wchar_t*>(CoTaskMemAlloc((static_cast<SIZE_T>(size) + 1) * sizeof(wchar_t)));
    if (!buffer) {
        m_names[name].text = nullptr;
        m_usFlags &= static_cast<USHORT>(~flagBit);
        return E_OUTOFMEMORY;
    }
    const wchar_t* text = buffer;
    if (FAILED(LoadStringAsWString(GetModule(), m_names[name].id, buffer, size)))
        text = L"Error loading string tables";
    wchar_t* copy = nullptr;
    HRESULT hr = KQSafeWStringCopy(&copy, text);
    CoTaskMemFree(buffer);
    m_names[name].text = copy;
    m_usFlags &= static_cast<USHORT>(~flagBit);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CKQParamDef::SafePutUnicodeString(CKQStreamHelper& helper, const wchar_t* text)
{
    if (!text)
        return helper.PutUInt32(0);
    return helper.PutUnicodeString(text);
}

HRESULT CKQParamDef::GetAllocUnicodeString(CKQStreamHelper& helper, wchar_t** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ULONG count = 0;
    HRESULT hr = helper.GetUInt32(&count);
    if (FAILED(hr))
        return hr;
    if (count == 0)
        return S_OK;
    const ULONG units = count & ~KQ_ANSI_STRING_MARK;
    const ULONGLONG bytes = (count & KQ_ANSI_STRING_MARK) ? units : 2ull * units;
    // A count larger than the chunk is refused before anything is allocated.
    if (bytes > helper.BytesLeft())
        return STG_E_INVALIDHEADER;
    auto* text = static_cast<wchar_t*>(CoTaskMemAlloc((static_cast<SIZE_T>(units) + 1) * sizeof(wchar_t)));
    if (!text)
        return E_OUTOFMEMORY;
    hr = helper.MovePos(STMHELPER_BACKWARD, 4);
    if (SUCCEEDED(hr))
        hr = helper.GetUnicodeString(text, units + 1);
    if (hr != S_OK) {
        CoTaskMemFree(text);
        return FAILED(hr) ? hr : STG_E_INVALIDHEADER;
    }
    *out = text;
    return S_OK;
}

HRESULT CKQParamDef::GetNameForSave(int name, USHORT flagBit, ULONG size, std::wstring& scratch, const wchar_t** text)
{
    if (!(m_usFlags & flagBit)) {
        *text = m_names[name].text;
        return S_OK;
    }
    // The stream has no place for a resource identifier: its text is written.
    scratch.assign(size, L'\0');
    HRESULT hr = LoadStringAsWString(GetModule(), m_names[name].id, scratch.data(), size);
    if (FAILED(hr))
        return hr;
    scratch.resize(std::wcslen(scratch.c_str()));
    *text = scratch.empty() ? nullptr : scratch.c_str();
    return S_OK;
}

HRESULT CKQParamDef::SaveAttributes(CKQStreamHelper& helper, ULONG)
{
    std::wstring scratch[3];
    const wchar_t* texts[3] = {};
    for (int i = 0; i < 3; ++i) {
        HRESULT hr = GetNameForSave(i, kNameBits[i], kNameSizes[i], scratch[i], &texts[i]);
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = KQSaveGUID(helper, m_guid);
    if (SUCCEEDED(hr))
        hr = helper.PutUInt16(static_cast<USHORT>(m_usFlags & ~kResourceBits));
    if (SUCCEEDED(hr))
        hr = helper.PutUInt16(m_vt);
    if (SUCCEEDED(hr))
        hr = helper.PutUInt16(m_usClassification);
    if (SUCCEEDED(hr))
        hr = helper.PutUInt16(m_usCapabilities);
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i)
        hr = SafePutUnicodeString(helper, texts[i]);
    return FAILED(hr) ? hr : helper.GetStatus();
}

HRESULT CKQParamDef::ReadCommonFields(CKQStreamHelper& helper, CommonFields& fields)
{
    HRESULT hr = KQLoadGUID(helper, fields.guid);
    if (SUCCEEDED(hr))
        hr = helper.GetUInt16(&fields.flags);
    if (SUCCEEDED(hr))
        hr = helper.GetUInt16(&fields.vt);
    if (SUCCEEDED(hr))
        hr = helper.GetUInt16(&fields.classification);
    if (SUCCEEDED(hr))
        hr = helper.GetUInt16(&fields.capabilities);
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i)
        hr = GetAllocUnicodeString(helper, &fields.names[i]);
    return hr;
}

void CKQParamDef::TakeCommonFields(CommonFields& fields)
{
    for (int i = 0; i < 3; ++i) {
        if (!(m_usFlags & kNameBits[i]))
            CoTaskMemFree(m_names[i].text);
        m_names[i].text = fields.names[i];
        m_names[i].id = 0;
        fields.names[i] = nullptr;
    }
    m_guid = fields.guid;
    // Loaded names are texts whatever the stored flags claim.
    m_usFlags = static_cast<USHORT>(fields.flags & ~kResourceBits);
    m_vt = fields.vt;
    m_usClassification = fields.classification;
    m_usCapabilities = fields.capabilities;
}

HRESULT CKQParamDef::LoadAttributes(CKQStreamHelper& helper, ULONG)
{
    CommonFields fields;
    HRESULT hr = ReadCommonFields(helper, fields);
    if (FAILED(hr))
        return hr;
    TakeCommonFields(fields);
    return S_OK;
}

STDMETHODIMP CKQParamDef::GetClassID(CLSID* out)
{
    if (!out)
        return E_POINTER;
    *out = CLSID_KQParamDef;
    return S_OK;
}

STDMETHODIMP CKQParamDef::IsDirty()
{
    return S_OK;
}

// The chunk's body, read as it arrives so that a size the stream cannot back
// takes no memory beyond what was really there.
static HRESULT ReadChunkBody(CKQStreamHelper& helper, std::vector<BYTE>& body)
{
    ULONGLONG left = helper.BytesLeft();
    while (left > 0) {
        BYTE block[4096];
        const ULONG n = left < sizeof block ? static_cast<ULONG>(left) : static_cast<ULONG>(sizeof block);
        ULONG read = 0;
        HRESULT hr = helper.Read(block, n, &read);
        if (FAILED(hr))
            return hr;
        if (read != n)
            return STG_E_INVALIDHEADER;
        body.insert(body.end(), block, block + n);
        left -= n;
    }
    return S_OK;
}

// The fields are read from a copy of the chunk's body, so that a chunk whose
// fields run past its end fails instead of reading what follows it.
HRESULT CKQParamDef::LoadChunk(IStream* stream)
{
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(k_dwTopChunk, &version);
    if (FAILED(hr))
        return hr;
    if (version != k_dwCurVersion)
        return STG_E_OLDFORMAT;
    std::vector<BYTE> body;
    hr = ReadChunkBody(helper, body);
    if (FAILED(hr))
        return hr;
    IStream* inner = nullptr;
    hr = platform::CreateMemoryStream(body.data(), body.size(), &inner);
    if (FAILED(hr))
        return hr;
    {
        CKQStreamHelper fields(inner);
        hr = LoadAttributes(fields, k_dwCurVersion);
    }
    inner->Release();
    if (SUCCEEDED(hr))
        hr = helper.ChunkReadClose();
    return hr;
}

STDMETHODIMP CKQParamDef::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULARGE_INTEGER start{};
    HRESULT hr = Tell(stream, &start);
    if (FAILED(hr))
        return hr;
    hr = LoadChunk(stream);
    if (FAILED(hr)) {
        SeekBack(stream, start);
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CKQParamDef::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(k_dwTopChunk, k_dwCurVersion);
    HRESULT saved = SUCCEEDED(hr) ? SaveAttributes(helper, k_dwCurVersion) : hr;
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    if (FAILED(saved))
        return saved;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKQParamDef::GetCommonSize(ULONGLONG* size)
{
    ULONGLONG total = 12 + 16 + 8;
    for (int i = 0; i < 3; ++i) {
        std::wstring scratch;
        const wchar_t* text = nullptr;
        HRESULT hr = GetNameForSave(i, kNameBits[i], kNameSizes[i], scratch, &text);
        if (FAILED(hr))
            return hr;
        total += text ? CKQStreamHelper::GetSizeOfUnicodeString(text) : 4;
    }
    *size = total;
    return S_OK;
}

STDMETHODIMP CKQParamDef::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    ULONGLONG total = 0;
    HRESULT hr = GetCommonSize(&total);
    if (FAILED(hr))
        return hr;
    size->QuadPart = total;
    return S_OK;
}
