#include "corbel/static_hierarchy.h"

#include "corbel/component_hierarchy.h"
#include "corbel/property_container.h"
#include "corbel/stream_helper.h"

#include <platform/resource.h>
#include <platform/text.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

// ---------------------------------------------------------------- the table

CKQHierarchyEntry::CKQHierarchyEntry(const GUID& id, BYTE flags, IUnknown* userData, UINT shortName, UINT longName)
    : m_pID(&m_id), m_pUserData(userData), m_uiShortName(shortName), m_uiLongName(longName), m_sPosition(-1),
      m_bFlags(flags), m_id(id)
{
}

CKQHierarchyEntry::~CKQHierarchyEntry()
{
    if (m_pUserData)
        m_pUserData->Release();
}

CKQPropertyHierarchy::CKQPropertyHierarchy(HINSTANCE* module, CKQHierarchyEntry* rows)
    : m_phModule(module), m_pRows(rows), m_sCount(-1), m_ulBound(0x7FFF)
{
}

CKQPropertyHierarchy::CKQPropertyHierarchy(HINSTANCE* module, CKQHierarchyEntry* rows, ULONG rowCount)
    : m_phModule(module), m_pRows(rows), m_sCount(-1), m_ulBound(rowCount < 0x7FFF ? rowCount : 0x7FFF)
{
}

// ---------------------------------------------------------------- the common base

CKQHierarchy::CKQHierarchy() = default;

CKQHierarchy::~CKQHierarchy() = default;

STDMETHODIMP CKQHierarchy::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!m_pContainer)
        return E_UNEXPECTED;
    if (riid == IID_IUnknown || riid == IID_IKQHierarchyPersist)
        *ppv = static_cast<IPersistStream*>(this);
    else if (riid == IID_IKQIdentify)
        *ppv = static_cast<IKQIdentify*>(&m_Identify);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The object that embeds the hierarchy owns its life.
STDMETHODIMP_(ULONG) CKQHierarchy::AddRef()
{
    return m_pContainer ? m_pContainer->AddRef() : 1;
}

STDMETHODIMP_(ULONG) CKQHierarchy::Release()
{
    return m_pContainer ? m_pContainer->Release() : 1;
}

STDMETHODIMP CKQHierarchy::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KQHierarchy;
    return S_OK;
}

HRESULT CKQHierarchy::CheckTable(const CKQPropertyHierarchy& definition)
{
    if (!definition.m_pRows || definition.m_ulBound == 0 || !(definition.m_pRows[0].m_bFlags & KQHE_ROOT))
        return E_INVALIDARG;
    // The root opens the outermost level and the last row closes it.
    int depth = 1;
    for (ULONG i = 1; i < definition.m_ulBound; ++i) {
        const BYTE flags = definition.m_pRows[i].m_bFlags;
        if (flags & KQHE_GROUP)
            ++depth;
        if (flags & KQHE_END_GROUP)
            --depth;
        if (flags & KQHE_LAST)
            return depth == 1 || depth == 0 ? S_OK : E_INVALIDARG;
        if (depth < 1)
            return E_INVALIDARG;
    }
    return E_INVALIDARG;
}

HRESULT CKQHierarchy::Init(CKQPropertyContainer* container, CKQPropertyHierarchy* definition)
{
    if (!container || !definition)
        return E_INVALIDARG;
    if (definition->m_sCount < 0 && FAILED(CheckTable(*definition)))
        return E_INVALIDARG;
    m_pContainer = container;
    m_pDefinition = definition;
    if (definition->m_pRows[0].m_sPosition == -1) {
        const USHORT count = GetCount();
        for (USHORT i = 0; i < count; ++i)
            definition->m_pRows[i].m_sPosition = static_cast<SHORT>(i);
    }
    return S_OK;
}

HRESULT CKQHierarchy::Term()
{
    m_pDefinition = nullptr;
    return S_OK;
}

BOOL CKQHierarchy::IsA(REFGUID clsid)
{
    return clsid == CLSID_KQHierarchy;
}

USHORT CKQHierarchy::GetCount()
{
    if (!m_pDefinition)
        return 0;
    if (m_pDefinition->m_sCount >= 0)
        return static_cast<USHORT>(m_pDefinition->m_sCount);
    ULONG i = 0;
    while (i + 1 < m_pDefinition->m_ulBound && !(m_pDefinition->m_pRows[i].m_bFlags & KQHE_LAST))
        ++i;
    m_pDefinition->m_sCount = static_cast<SHORT>(i + 1);
    return static_cast<USHORT>(i + 1);
}

BYTE CKQHierarchy::GetEntryFlags(USHORT position)
{
    return m_pDefinition && position < GetCount() ? Row(position)->m_bFlags : 0;
}

HRESULT CKQHierarchy::GetRootIndex(SHORT* position)
{
    if (!position)
        return E_POINTER;
    *position = -1;
    if (!m_pDefinition)
        return E_UNEXPECTED;
    *position = Row(0)->m_sPosition;
    return S_OK;
}

HRESULT CKQHierarchy::GetFirstChild(USHORT position, SHORT* child)
{
    if (!child)
        return E_POINTER;
    *child = -1;
    if (!m_pDefinition || position >= GetCount())
        return E_UNEXPECTED;
    if (!(Row(position)->m_bFlags & (KQHE_ROOT | KQHE_GROUP)) || position + 1 >= GetCount() ||
        !(Row(position + 1)->m_bFlags & (KQHE_GROUP | KQHE_LEAF)))
        return S_FALSE;
    *child = Row(position + 1)->m_sPosition;
    return S_OK;
}

HRESULT CKQHierarchy::GetNextSibling(USHORT position, SHORT* next)
{
    if (!next)
        return E_POINTER;
    *next = -1;
    const USHORT count = GetCount();
    if (!m_pDefinition || position >= count)
        return E_UNEXPECTED;
    ULONG candidate = 0;
    if (Row(position)->m_bFlags & KQHE_LEAF) {
        candidate = position + 1u;
    } else if (Row(position)->m_bFlags & KQHE_GROUP) {
        int depth = 1;
        ULONG i = position + 1u;
        for (; i < count; ++i) {
            const BYTE flags = Row(static_cast<USHORT>(i))->m_bFlags;
            if (flags & KQHE_GROUP)
                ++depth;
            else if (flags & KQHE_END_GROUP) {
                if (depth == 1)
                    break;
                --depth;
            }
        }
        candidate = i + 1;
    } else {
        return S_FALSE;
    }
    if (candidate >= count || !(Row(static_cast<USHORT>(candidate))->m_bFlags & (KQHE_GROUP | KQHE_LEAF)))
        return S_FALSE;
    *next = Row(static_cast<USHORT>(candidate))->m_sPosition;
    return S_OK;
}

HRESULT CKQHierarchy::GetParent(USHORT position, SHORT* parent)
{
    if (!parent)
        return E_POINTER;
    *parent = -1;
    if (!m_pDefinition || position >= GetCount())
        return E_UNEXPECTED;
    if (position == 0)
        return E_INVALIDARG;
    int depth = 0;
    for (int i = position - 1; i > 0; --i) {
        const BYTE flags = Row(static_cast<USHORT>(i))->m_bFlags;
        if (flags & (KQHE_ROOT | KQHE_GROUP)) {
            if (depth == 0) {
                *parent = Row(static_cast<USHORT>(i))->m_sPosition;
                return S_OK;
            }
            --depth;
        } else if (flags & (KQHE_END_GROUP | KQHE_LAST)) {
            ++depth;
        }
    }
    *parent = Row(0)->m_sPosition;
    return S_OK;
}

HRESULT CKQHierarchy::GetEntryProperty(USHORT position, GUID* id, int* index)
{
    if (!id || !index)
        return E_POINTER;
    if (!m_pDefinition || position >= GetCount())
        return E_INVALIDARG;
    *id = *Row(position)->m_pID;
    *index = -1;
    return S_OK;
}

HRESULT CKQHierarchy::GetComponentForIndex(USHORT position, tagKQComponent* component)
{
    if (!m_pDefinition || !m_pContainer || position >= GetCount())
        return E_INVALIDARG;
    IKQPropComponent* components = nullptr;
    HRESULT hr = m_pContainer->QueryInterface(IID_IKQPropComponent, reinterpret_cast<void**>(&components));
    if (FAILED(hr))
        return hr;
    hr = components->GetComponent(*Row(position)->m_pID, 0xFFFFFFFFu, component);
    components->Release();
    return hr;
}

HRESULT CKQHierarchy::GetName(USHORT position, BOOL longName, wchar_t* buffer, UINT cch)
{
    if (!buffer || cch == 0)
        return E_INVALIDARG;
    buffer[0] = L'\0';
    if (!m_pDefinition || !m_pContainer || position >= GetCount())
        return E_UNEXPECTED;
    const CKQHierarchyEntry* row = Row(position);
    if (row->m_bFlags & KQHE_GROUP) {
        LoadStringW(m_pDefinition->m_phModule ? *m_pDefinition->m_phModule : nullptr,
                    longName ? row->m_uiLongName : row->m_uiShortName, buffer, static_cast<int>(cch));
        return S_OK;
    }
    // Parameters are named by their short name whatever is asked.
    tagKQComponent component{};
    HRESULT hr = GetComponentForIndex(position, &component);
    if (FAILED(hr))
        return hr;
    IKQComponentHierarchy* hierarchy = nullptr;
    hr = m_pContainer->QueryInterface(IID_IKQComponentHierarchy, reinterpret_cast<void**>(&hierarchy));
    if (FAILED(hr))
        return hr;
    CKQVariant name;
    hr = hierarchy->GetComponentAttribute(component, KQATTR_ShortName, name);
    hierarchy->Release();
    if (FAILED(hr))
        return hr;
    const KQVARIANT& v = name.Get();
    const wchar_t* text = v.vt == VT_LPWSTR ? v.pwszVal : v.vt == VT_BSTR ? v.bstrVal : nullptr;
    if (text) {
        platform::CopyTextToField(text, buffer, cch, platform::FieldFit::Cut);
    }
    return S_OK;
}

void CKQHierarchy::Dump()
{
    // The tree is walked as the debugging output would be, but nothing is written.
    if (!m_pDefinition)
        return;
    wchar_t data[32];
    for (USHORT i = 0; i < GetCount(); ++i)
        GetPrintableData(i, data, 32);
}

USHORT CKQHierarchy::FindEntry(REFGUID id, REFGUID parentId)
{
    if (id == GUID_NULL || !m_pDefinition)
        return 0xFFFF;
    if (parentId == GUID_NULL)
        return *Row(0)->m_pID == id ? 0 : FindEntryInSubtree(id, 0);
    USHORT start = 0;
    if (*Row(0)->m_pID != parentId) {
        start = FindEntry(parentId, GUID_NULL);
        if (start == 0xFFFF)
            return 0xFFFF;
    }
    return FindEntryInSubtree(id, start);
}

USHORT CKQHierarchy::FindEntryInSubtree(REFGUID id, USHORT position)
{
    if (!m_pDefinition || position >= GetCount() || !(Row(position)->m_bFlags & (KQHE_ROOT | KQHE_GROUP)))
        return 0xFFFF;
    SHORT child = -1;
    for (HRESULT hr = GetFirstChild(position, &child); hr == S_OK && child >= 0;
         hr = GetNextSibling(static_cast<USHORT>(child), &child)) {
        if (*Row(static_cast<USHORT>(child))->m_pID == id)
            return static_cast<USHORT>(child);
        const USHORT below = FindEntryInSubtree(id, static_cast<USHORT>(child));
        if (below != 0xFFFF)
            return below;
    }
    return 0xFFFF;
}

USHORT CKQHierarchy::FindNextEntry(REFGUID id, USHORT position)
{
    if (!m_pDefinition)
        return 0xFFFF;
    for (ULONG i = position + 1u; i < GetCount(); ++i)
        if (*Row(static_cast<USHORT>(i))->m_pID == id)
            return static_cast<USHORT>(i);
    return 0xFFFF;
}

// ---------------------------------------------------------------- by-pass

namespace {

struct CriticalSectionGuard {
    explicit CriticalSectionGuard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~CriticalSectionGuard() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

} // namespace

CKQByPassHierarchy::CKQByPassHierarchy()
{
    InitializeCriticalSection(&m_Lock);
}

CKQByPassHierarchy::~CKQByPassHierarchy()
{
    delete[] m_pByPass;
    DeleteCriticalSection(&m_Lock);
}

STDMETHODIMP CKQByPassHierarchy::QueryInterface(REFIID riid, void** ppv)
{
    return CKQHierarchy::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQByPassHierarchy::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KQByPassHierarchy;
    return S_OK;
}

BOOL CKQByPassHierarchy::IsA(REFGUID clsid)
{
    return clsid == CLSID_KQByPassHierarchy || CKQHierarchy::IsA(clsid);
}

void* CKQByPassHierarchy::ClassCast(REFGUID clsid)
{
    return clsid == CLSID_KQByPassHierarchy || clsid == CLSID_KQHierarchy ? this : nullptr;
}

HRESULT CKQByPassHierarchy::Init(CKQPropertyContainer* container, CKQPropertyHierarchy* definition)
{
    HRESULT hr = CKQHierarchy::Init(container, definition);
    if (FAILED(hr))
        return hr;
    if (!m_pByPass) {
        m_pByPass = new (std::nothrow) BYTE[GetCount()]();
        if (!m_pByPass)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKQByPassHierarchy::Init(CKQPropertyContainer* container, const CKQByPassHierarchy& other)
{
    HRESULT hr = Init(container, other.m_pDefinition);
    if (FAILED(hr))
        return hr;
    if (other.m_pByPass)
        SetPrevByPassState(0, other.m_pByPass, GetCount());
    return S_OK;
}

HRESULT CKQByPassHierarchy::Term()
{
    const HRESULT hr = CKQHierarchy::Term();
    delete[] m_pByPass;
    m_pByPass = nullptr;
    return hr;
}

HRESULT CKQByPassHierarchy::GetByPassState(REFGUID id, ULONG, USHORT& state)
{
    CriticalSectionGuard guard(&m_Lock);
    state = 0;
    const USHORT row = FindEntry(id, GUID_NULL);
    if (row == 0xFFFF || !m_pByPass)
        return E_INVALIDARG;
    state = GetByPassState(row);
    return S_OK;
}

HRESULT CKQByPassHierarchy::SetByPassState(REFGUID id, ULONG, USHORT state)
{
    CriticalSectionGuard guard(&m_Lock);
    if (!m_pContainer || !m_pByPass)
        return E_UNEXPECTED;
    const USHORT row = FindEntry(id, GUID_NULL);
    if (row == 0xFFFF)
        return E_INVALIDARG;
    return SetByPassState(row, static_cast<BYTE>(state & 0xFF));
}

BYTE CKQByPassHierarchy::GetByPassState(USHORT row)
{
    return m_pByPass[row];
}

HRESULT CKQByPassHierarchy::SetByPassState(USHORT row, BYTE s)
{
    const BYTE old = m_pByPass[row];
    BYTE& byte = m_pByPass[row];
    if (!(old & 0x06)) {
        if (old == s)
            return S_OK;
        byte = s & 0x01;
        if (s & 0x04) {
            byte |= 0x04;
            HRESULT hr = SetChildrenByPassState(row, s);
            if (FAILED(hr))
                return hr;
        }
    } else {
        if (s & 0x04) {
            byte = static_cast<BYTE>((old & ~0x01) | (s & 0x01) | 0x04);
            return S_OK;
        }
        byte = old & ~0x04;
        if (old & 0x02)
            return S_OK;
        byte = s & 0x01;
        HRESULT hr = SetChildrenByPassState(row, s);
        if (FAILED(hr))
            return hr;
    }
    if ((old == 0) != (byte == 0))
        return SetParentByPassState(row, byte);
    return S_OK;
}

HRESULT CKQByPassHierarchy::SetChildrenByPassState(USHORT row, BYTE s)
{
    if (Row(row)->m_bFlags & KQHE_LEAF)
        return S_FALSE;
    SHORT child = -1;
    for (HRESULT hr = GetFirstChild(row, &child); hr == S_OK && child >= 0;
         hr = GetNextSibling(static_cast<USHORT>(child), &child)) {
        BYTE& byte = m_pByPass[child];
        if (s & 0x06)
            byte |= 0x02;
        else
            byte &= ~0x02;
        HRESULT result = SetChildrenByPassState(static_cast<USHORT>(child), s);
        if (FAILED(result))
            return result;
    }
    return S_OK;
}

HRESULT CKQByPassHierarchy::SetParentByPassState(USHORT row, BYTE s)
{
    for (;;) {
        if (Row(row)->m_bFlags & KQHE_ROOT)
            return S_FALSE;
        SHORT parent = -1;
        if (GetParent(row, &parent) != S_OK || parent < 0)
            return E_FAIL;
        const BYTE on = s != 0 ? 1 : 0;
        BYTE& p = m_pByPass[parent];
        if ((p & 0x06) || p == on)
            return S_OK;
        if (p && !on) {
            p = 0;
            s = 0;
        } else {
            BYTE all = 1;
            SHORT child = -1;
            for (HRESULT hr = GetFirstChild(static_cast<USHORT>(parent), &child); hr == S_OK && child >= 0;
                 hr = GetNextSibling(static_cast<USHORT>(child), &child)) {
                if (!(m_pByPass[child] & 0x01)) {
                    all = 0;
                    break;
                }
            }
            p = all;
            s = all;
        }
        row = static_cast<USHORT>(parent);
    }
}

void CKQByPassHierarchy::SetPrevByPassState(USHORT, const BYTE* bytes, UINT count)
{
    if (bytes && m_pByPass)
        std::memcpy(m_pByPass, bytes, count);
}

STDMETHODIMP CKQByPassHierarchy::IsDirty()
{
    if (!m_pByPass)
        return S_FALSE;
    for (USHORT i = 0; i < GetCount(); ++i)
        if ((Row(i)->m_bFlags & (KQHE_ROOT | KQHE_GROUP)) && m_pByPass[i])
            return S_OK;
    return S_FALSE;
}

STDMETHODIMP CKQByPassHierarchy::Save(IStream* stream, BOOL)
{
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(k_dwByPassChunk, k_dwCurVersion);
    if (FAILED(hr))
        return hr;
    CLSID clsid{};
    GetClassID(&clsid);
    hr = helper.PutGUID(clsid);
    if (FAILED(hr))
        return hr;
    const ULONG count = m_pByPass ? GetCount() : 0;
    helper.PutUInt32(count);
    if (count)
        helper.PutUByteArray(m_pByPass, count);
    return helper.ChunkWriteClose();
}

STDMETHODIMP CKQByPassHierarchy::Load(IStream* stream)
{
    if (!m_pByPass || !m_pDefinition || GetCount() == 0)
        return E_UNEXPECTED;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(k_dwByPassChunk, &version);
    if (FAILED(hr))
        return hr;
    GUID clsid{};
    ULONG count = 0;
    hr = helper.GetGUID(&clsid);
    if (SUCCEEDED(hr))
        hr = helper.GetUInt32(&count);
    if (SUCCEEDED(hr) && (version != k_dwCurVersion || clsid != CLSID_KQByPassHierarchy || count != GetCount()))
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        // The count matches the table, so it bounds the allocation.
        std::vector<BYTE> bytes(count);
        hr = helper.GetUByteArray(bytes.data(), count);
        if (SUCCEEDED(hr))
            SetPrevByPassState(0, bytes.data(), count);
    }
    helper.ChunkReadClose();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQByPassHierarchy::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    const ULONG count = m_pByPass ? GetCount() : 0;
    size->QuadPart = 12 + 16 + 4 + count;
    return S_OK;
}

void CKQByPassHierarchy::GetPrintableData(USHORT position, wchar_t* buffer, UINT cch) const
{
    if (!buffer || cch <= 9)
        return;
    buffer[0] = L'\0';
    if (m_pByPass && m_pDefinition && m_pDefinition->m_sCount >= 0 && position < m_pDefinition->m_sCount)
        std::swprintf(buffer, cch, L"%d", m_pByPass[position]);
}
