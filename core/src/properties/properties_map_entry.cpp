#include "corbel/property_container.h"

#include <cstring>
#include <new>

namespace {

enum class Storage { None, Inline16, Inline32, Inline8, Block8, Bstr, Interface, TaskString, Blob, Block16, Bad };

Storage StorageOf(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return Storage::None;
    case VT_I2:
    case VT_UI2:
    case VT_CF: return Storage::Inline16;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_HRESULT: return Storage::Inline32;
    case VT_I1:
    case VT_UI1: return Storage::Inline8;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
    case VT_FILETIME: return Storage::Block8;
    case VT_BSTR: return Storage::Bstr;
    case VT_UNKNOWN:
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT: return Storage::Interface;
    case VT_LPSTR:
    case VT_LPWSTR: return Storage::TaskString;
    case VT_BLOB:
    case VT_BLOB_OBJECT: return Storage::Blob;
    case VT_CLSID:
    case VT_KQGUID: return Storage::Block16;
    default: return Storage::Bad;
    }
}

struct BlobBlock {
    ULONG size;
    BYTE* data; // task memory
};

void* CopyTaskString(const KQVARIANT& v, bool* failed)
{
    *failed = false;
    if (v.vt == VT_LPWSTR) {
        if (!v.pwszVal)
            return nullptr;
        const std::size_t n = std::wcslen(v.pwszVal) + 1;
        void* copy = CoTaskMemAlloc(n * sizeof(wchar_t));
        if (copy)
            std::memcpy(copy, v.pwszVal, n * sizeof(wchar_t));
        *failed = !copy;
        return copy;
    }
    if (!v.pszVal)
        return nullptr;
    const std::size_t n = std::strlen(v.pszVal) + 1;
    void* copy = CoTaskMemAlloc(n);
    if (copy)
        std::memcpy(copy, v.pszVal, n);
    *failed = !copy;
    return copy;
}

} // namespace

// ---------------------------------------------------------------- CKQDynamicPropertyInfo

CKQDynamicPropertyInfo::CKQDynamicPropertyInfo() : m_ullInline(0)
{
}

CKQDynamicPropertyInfo::CKQDynamicPropertyInfo(IKQParamDef* definition, const KQVARIANT* value)
    : m_pDefinition(definition), m_ullInline(0)
{
    if (value)
        SetValue(value);
}

void CKQDynamicPropertyInfo::ClearUnionValue()
{
    switch (StorageOf(m_vt)) {
    case Storage::Block8:
    case Storage::Block16: ::operator delete(m_pBlock); break;
    case Storage::Bstr: SysFreeString(static_cast<BSTR>(m_pBlock)); break;
    case Storage::Interface:
        if (m_pBlock)
            static_cast<IUnknown*>(m_pBlock)->Release();
        break;
    case Storage::TaskString: CoTaskMemFree(m_pBlock); break;
    case Storage::Blob:
        if (m_pBlock) {
            CoTaskMemFree(static_cast<BlobBlock*>(m_pBlock)->data);
            delete static_cast<BlobBlock*>(m_pBlock);
        }
        break;
    default: break;
    }
    m_ullInline = 0;
    m_vt = VT_EMPTY;
}

void CKQDynamicPropertyInfo::Clear()
{
    ClearUnionValue();
    if (m_pDefinition) {
        m_pDefinition->Release();
        m_pDefinition = nullptr;
    }
}

HRESULT CKQDynamicPropertyInfo::GetValue(KQVARIANT* out) const
{
    if (!out)
        return E_POINTER;
    HRESULT hr = KQVariantClear(out);
    if (FAILED(hr))
        return hr;
    const Storage storage = StorageOf(m_vt);
    if (storage == Storage::Bad)
        return DISP_E_BADVARTYPE;
    out->vt = m_vt;
    bool failed = false;
    switch (storage) {
    case Storage::None: break;
    case Storage::Inline16: out->uiVal = static_cast<USHORT>(m_ullInline); break;
    case Storage::Inline32: out->ulVal = static_cast<ULONG>(m_ullInline); break;
    case Storage::Inline8: out->bVal = static_cast<BYTE>(m_ullInline); break;
    case Storage::Block8: std::memcpy(out->raw, m_pBlock, 8); break;
    case Storage::Block16: std::memcpy(out->raw, m_pBlock, 16); break;
    case Storage::Bstr:
        if (m_pBlock) {
            out->bstrVal = SysAllocStringLen(static_cast<BSTR>(m_pBlock), SysStringLen(static_cast<BSTR>(m_pBlock)));
            failed = !out->bstrVal;
        }
        break;
    case Storage::Interface:
        out->punkVal = static_cast<IUnknown*>(m_pBlock);
        if (out->punkVal)
            out->punkVal->AddRef();
        break;
    case Storage::TaskString: {
        KQVARIANT src;
        KQVariantInit(&src);
        src.vt = m_vt;
        src.pwszVal = static_cast<wchar_t*>(m_pBlock);
        out->pwszVal = static_cast<wchar_t*>(CopyTaskString(src, &failed));
        break;
    }
    case Storage::Blob: {
        const auto* blob = static_cast<const BlobBlock*>(m_pBlock);
        out->blob.cbSize = blob->size;
        out->blob.pBlobData = nullptr;
        if (blob->size) {
            out->blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(blob->size));
            failed = !out->blob.pBlobData;
            if (!failed)
                std::memcpy(out->blob.pBlobData, blob->data, blob->size);
        }
        break;
    }
    case Storage::Bad: break;
    }
    if (failed) {
        KQVariantInit(out);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKQDynamicPropertyInfo::SetValue(const KQVARIANT* value)
{
    if (!value)
        return E_POINTER;
    if (!m_pDefinition)
        return E_UNEXPECTED;
    VARTYPE vt = VT_EMPTY;
    HRESULT hr = m_pDefinition->GetVariantType(&vt);
    if (FAILED(hr))
        return hr;
    CKQVariant converted;
    const KQVARIANT* v = value;
    if (value->vt != vt) {
        const WORD caps = m_pDefinition->GetCapabilities();
        if (caps & KQCAPS_STRICTTYPE)
            return DISP_E_TYPEMISMATCH;
        if (!(caps & KQCAPS_NOCONVERSION)) {
            hr = KQVariantChangeType(converted, value, vt);
            if (FAILED(hr))
                return hr;
            v = converted;
        }
    }
    const Storage storage = StorageOf(v->vt);
    if (storage == Storage::Bad)
        return DISP_E_BADVARTYPE;

    // The new storage is made in full before the old one is let go, so a
    // value that cannot be stored leaves the record as it was.
    ULONGLONG inlineValue = 0;
    void* block = nullptr;
    bool failed = false;
    const bool reuse = v->vt == m_vt && m_pBlock && (storage == Storage::Block8 || storage == Storage::Block16);
    switch (storage) {
    case Storage::None: break;
    case Storage::Inline16: inlineValue = v->uiVal; break;
    case Storage::Inline32: inlineValue = v->ulVal; break;
    case Storage::Inline8: inlineValue = v->bVal; break;
    case Storage::Block8:
    case Storage::Block16: {
        const std::size_t n = storage == Storage::Block8 ? 8 : 16;
        block = reuse ? m_pBlock : ::operator new(n, std::nothrow);
        failed = !block;
        if (block)
            std::memcpy(block, v->raw, n);
        break;
    }
    case Storage::Bstr:
        if (v->bstrVal) {
            block = SysAllocStringLen(v->bstrVal, SysStringLen(v->bstrVal));
            failed = !block;
        }
        break;
    case Storage::Interface:
        block = v->punkVal;
        if (v->punkVal)
            v->punkVal->AddRef();
        break;
    case Storage::TaskString: block = CopyTaskString(*v, &failed); break;
    case Storage::Blob: {
        auto* blob = new (std::nothrow) BlobBlock{v->blob.cbSize, nullptr};
        failed = !blob;
        if (blob && v->blob.cbSize) {
            blob->data = static_cast<BYTE*>(CoTaskMemAlloc(v->blob.cbSize));
            if (blob->data && v->blob.pBlobData)
                std::memcpy(blob->data, v->blob.pBlobData, v->blob.cbSize);
            else if (blob->data)
                std::memset(blob->data, 0, v->blob.cbSize);
            failed = !blob->data;
            if (failed) {
                delete blob;
                blob = nullptr;
            }
        }
        block = blob;
        break;
    }
    case Storage::Bad: break;
    }
    if (failed)
        return E_OUTOFMEMORY;
    if (!reuse)
        ClearUnionValue();
    m_vt = v->vt;
    if (block)
        m_pBlock = block;
    else
        m_ullInline = inlineValue;
    return S_OK;
}

// ---------------------------------------------------------------- CKQPropertiesMapEntry

CKQPropertiesMapEntry::CKQPropertiesMapEntry() : m_pDefinition(nullptr)
{
}

CKQPropertiesMapEntry::CKQPropertiesMapEntry(IKQParamDef* definition, ULONG offset, ULONG size)
    : m_pDefinition(definition), m_ulOffset(offset), m_ulSize(size), m_usKind(1)
{
}

CKQPropertiesMapEntry::~CKQPropertiesMapEntry()
{
    if (m_usKind == 1 && m_pDefinition) {
        m_pDefinition->Release();
    } else if (m_usKind == 2 && m_pValues) {
        for (auto& value : *m_pValues)
            value.Clear();
        delete m_pValues;
    }
}

IKQParamDef* CKQPropertiesMapEntry::GetDefinition(ULONG index) const
{
    if (m_usKind == 1)
        return m_pDefinition;
    if (m_usKind == 2 && m_pValues && index < m_pValues->size())
        return (*m_pValues)[index].InternalGetDefinition();
    return nullptr;
}

VARTYPE CKQPropertiesMapEntry::GetVariantType() const
{
    VARTYPE vt = VT_EMPTY;
    if (IKQParamDef* def = GetDefinition(0))
        def->GetVariantType(&vt);
    return vt;
}

WORD CKQPropertiesMapEntry::GetCapabilities() const
{
    IKQParamDef* def = GetDefinition(0);
    return def ? def->GetCapabilities() : 0;
}

WORD CKQPropertiesMapEntry::GetClassification() const
{
    IKQParamDef* def = GetDefinition(0);
    return def ? def->GetClassification() : 0;
}

ULONG CKQPropertiesMapEntry::GetNbValue() const
{
    return m_usKind == 2 && m_pValues ? static_cast<ULONG>(m_pValues->size()) : 0;
}

HRESULT CKQPropertiesMapEntry::GetDynamicValue(ULONG index, KQVARIANT* out) const
{
    if (index >= GetNbValue())
        return E_INVALIDARG;
    return (*m_pValues)[index].GetValue(out);
}

HRESULT CKQPropertiesMapEntry::SetDynamicValue(ULONG index, const KQVARIANT* value)
{
    if (index >= GetNbValue())
        return E_INVALIDARG;
    return (*m_pValues)[index].SetValue(value);
}

BOOL CKQPropertiesMapEntry::IsAnimatable() const
{
    return (GetCapabilities() & KQCAPS_ANIMATABLE) ? TRUE : FALSE;
}

BOOL CKQPropertiesMapEntry::IsPersistable(ULONG flags) const
{
    const WORD caps = GetCapabilities();
    if (flags & 1)
        return (caps & (KQCAPS_PERSISTABLE | KQCAPS_NOPRESET)) == KQCAPS_PERSISTABLE;
    return (caps & KQCAPS_PERSISTABLE) ? TRUE : FALSE;
}

BOOL CKQPropertiesMapEntry::DoesAffectExecution() const
{
    return (GetCapabilities() & 0x0818) || (GetClassification() & 0x0008) ? FALSE : TRUE;
}

HRESULT CKQPropertiesMapEntry::AddDynamicValue(IKQParamDef* definition, KQVARIANT value, ULONG* index)
{
    if (m_usKind == 0) {
        m_pValues = new (std::nothrow) std::vector<CKQDynamicPropertyInfo>;
        if (!m_pValues)
            return E_OUTOFMEMORY;
        m_usKind = 2;
    }
    if (m_usKind != 2)
        return E_UNEXPECTED;
    CKQDynamicPropertyInfo info;
    info.m_pDefinition = definition;
    // A value that cannot be stored fails the addition instead of leaving an
    // empty value behind.
    HRESULT hr = info.SetValue(&value);
    if (FAILED(hr)) {
        info.m_pDefinition = nullptr;
        return hr;
    }
    if (definition)
        definition->AddRef();
    m_pValues->push_back(info);
    if (index)
        *index = static_cast<ULONG>(m_pValues->size() - 1);
    return S_OK;
}
