#include "corbel/prop_component.h"

#include "corbel/persistence.h"
#include "corbel/property_container.h"
#include "corbel/stream_helper.h"

#include <cstring>
#include <new>
#include <numeric>

// ---------------------------------------------------------------- identifiers

int KQCompareComponents(const tagKQComponent& a, const tagKQComponent& b)
{
    if (a.length > sizeof(a.payload))
        return 1;
    return std::memcmp(&a, &b, 4u + a.length) == 0 ? 0 : 1;
}

BOOL KQIsEqualComponent(const tagKQComponent& a, const tagKQComponent& b)
{
    return KQCompareComponents(a, b) == 0 ? TRUE : FALSE;
}

bool CKQComparePropComp::operator()(const tagKQPropComp& a, const tagKQPropComp& b) const
{
    if (a.id != b.id)
        return CKQCompareGUID()(a.id, b.id);
    return a.index < b.index;
}

// ---------------------------------------------------------------- pools

CKQInstancePool::CKQInstancePool(size_t elementSize) : m_elementSize(elementSize)
{
}

CKQInstancePool::~CKQInstancePool()
{
    Release();
}

void* CKQInstancePool::Allocate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pFreeList) {
        const size_t stride = 4 * (m_elementSize / std::gcd(m_elementSize, size_t{4}));
        const size_t bytes = stride * m_nextCount;
        auto* block = static_cast<BYTE*>(::operator new(bytes + sizeof(Trailer), std::nothrow));
        if (!block)
            return nullptr;
        const ULONG count = m_nextCount;
        m_nextCount *= 2;
        for (ULONG i = 0; i < count; ++i) {
            void* next = i + 1 < count ? block + (i + 1) * stride : m_pFreeList;
            std::memcpy(block + i * stride, &next, sizeof(next));
        }
        m_pFreeList = block;
        const Trailer trailer{m_pBlock, m_blockSize};
        std::memcpy(block + bytes, &trailer, sizeof(trailer));
        m_pBlock = block;
        m_blockSize = bytes + sizeof(Trailer);
    }
    void* element = m_pFreeList;
    std::memcpy(&m_pFreeList, element, sizeof(m_pFreeList));
    return element;
}

void CKQInstancePool::Free(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(p, &m_pFreeList, sizeof(m_pFreeList));
    m_pFreeList = p;
}

BOOL CKQInstancePool::Release()
{
    std::lock_guard<std::mutex> guard(m_lock);
    BOOL freed = FALSE;
    while (m_pBlock) {
        Trailer trailer;
        std::memcpy(&trailer, m_pBlock + m_blockSize - sizeof(Trailer), sizeof(trailer));
        ::operator delete(m_pBlock);
        m_pBlock = trailer.previous;
        m_blockSize = trailer.previousSize;
        freed = TRUE;
    }
    m_pFreeList = nullptr;
    return freed;
}

ULONG CKQInstancePool::GetNextBlockCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nextCount;
}

#define KQ_POOLED_CLASS(theClass)                                                                                      \
    CKQInstancePool& theClass::Pool()                                                                                  \
    {                                                                                                                  \
        static CKQInstancePool pool(sizeof(theClass));                                                                 \
        return pool;                                                                                                   \
    }                                                                                                                  \
    void* theClass::operator new(size_t size)                                                                          \
    {                                                                                                                  \
        void* p = operator new(size, std::nothrow);                                                                    \
        if (!p)                                                                                                        \
            throw std::bad_alloc();                                                                                    \
        return p;                                                                                                      \
    }                                                                                                                  \
    void* theClass::operator new(size_t, const std::nothrow_t&) noexcept                                               \
    {                                                                                                                  \
        return Pool().Allocate();                                                                                      \
    }                                                                                                                  \
    void theClass::operator delete(void* p)                                                                            \
    {                                                                                                                  \
        Pool().Free(p);                                                                                                \
    }

KQ_POOLED_CLASS(CKQPropComponent)
KQ_POOLED_CLASS(CKQRootPropComponent)
KQ_POOLED_CLASS(CKQDynPropComponent)
KQ_POOLED_CLASS(CKQLeafPropComponent)
KQ_POOLED_CLASS(CKQDynLeafPropComponent)

#undef KQ_POOLED_CLASS

// ---------------------------------------------------------------- the node base

CKQBasePropComponent::CKQBasePropComponent(CKQPropComponent* parent, LONG instance, REFGUID type,
                                           IKQParamDef* definition)
    : m_type(type), m_pDefinition(definition), m_pParent(parent), m_lInstance(instance)
{
    // Anonymous groups must never share a key.
    if (m_type == GUID_NULL)
        CoCreateGuid(&m_type);
    if (m_pDefinition)
        m_pDefinition->AddRef();
}

CKQBasePropComponent::~CKQBasePropComponent()
{
    if (m_pDefinition)
        m_pDefinition->Release();
}

LONG CKQBasePropComponent::GetIndex()
{
    return -1;
}

CKQPropComponent* CKQBasePropComponent::GetParent()
{
    return m_pParent;
}

void CKQBasePropComponent::SetParent(CKQPropComponent* parent)
{
    m_pParent = parent;
}

CKQBasePropComponent* CKQBasePropComponent::GetNextSibling(BOOL includeTemplates)
{
    CKQBasePropComponent* next = m_pNext;
    if (!includeTemplates)
        while (next && !next->IsInstantiated())
            next = next->m_pNext;
    return next;
}

CKQBasePropComponent* CKQBasePropComponent::GetPreviousSibling(BOOL includeTemplates)
{
    if (!m_pParent)
        return nullptr;
    CKQBasePropComponent* c = m_pParent->GetFirstChild(includeTemplates);
    if (c == this)
        return nullptr;
    for (; c; c = c->GetNextSibling(includeTemplates))
        if (c->GetNextSibling(includeTemplates) == this)
            return c;
    return nullptr;
}

void CKQBasePropComponent::SetNextSibling(CKQBasePropComponent* next)
{
    m_pNext = next;
}

const GUID* CKQBasePropComponent::GetGUID()
{
    return &m_type;
}

BOOL CKQBasePropComponent::IsInstantiated()
{
    return TRUE;
}

void CKQBasePropComponent::SetIndex(LONG)
{
}

HRESULT CKQBasePropComponent::GetComponent(tagKQComponent* out) const
{
    out->kind = 4;
    out->length = 4;
    out->reserved[0] = out->reserved[1] = 0;
    const auto n = static_cast<ULONG>(m_lInstance);
    for (int i = 0; i < 4; ++i)
        out->payload[i] = static_cast<BYTE>(n >> (8 * i));
    return S_OK;
}

int CKQBasePropComponent::CompareComponent(const tagKQComponent* id) const
{
    if (!id || id->kind != 4)
        return 1;
    const auto n = static_cast<ULONG>(m_lInstance);
    for (int i = 0; i < 4; ++i)
        if (id->payload[i] != static_cast<BYTE>(n >> (8 * i)))
            return 1;
    return 0;
}

// ---------------------------------------------------------------- groups

CKQPropComponent::CKQPropComponent(CKQPropComponent* parent, LONG instance, REFGUID type, IKQParamDef* definition)
    : CKQBasePropComponent(parent, instance, type, definition)
{
}

CKQPropComponent::~CKQPropComponent()
{
    DeleteChildren();
}

void CKQPropComponent::DeleteChildren()
{
    CKQBasePropComponent* c = m_pFirstChild;
    m_pFirstChild = nullptr;
    while (c) {
        CKQBasePropComponent* next = c->GetNextSibling(TRUE);
        delete c;
        c = next;
    }
}

void CKQPropComponent::AddChild(CKQBasePropComponent* child)
{
    if (!m_pFirstChild) {
        m_pFirstChild = child;
        return;
    }
    CKQBasePropComponent* last = m_pFirstChild;
    while (CKQBasePropComponent* next = last->GetNextSibling(TRUE))
        last = next;
    last->SetNextSibling(child);
}

void CKQPropComponent::InsertChildAfter(CKQBasePropComponent* child, CKQBasePropComponent* after)
{
    if (!after) {
        child->SetNextSibling(m_pFirstChild);
        m_pFirstChild = child;
        return;
    }
    if (!m_pFirstChild) {
        m_pFirstChild = child;
        return;
    }
    for (CKQBasePropComponent* c = m_pFirstChild; c; c = c->GetNextSibling(TRUE)) {
        if (c == after) {
            child->SetNextSibling(after->GetNextSibling(TRUE));
            after->SetNextSibling(child);
            return;
        }
    }
}

void CKQPropComponent::SwapChildren(CKQBasePropComponent* a, CKQBasePropComponent* b)
{
    if (!a || !b || a == b)
        return;
    // The link that points at each of them: the first-child link or a
    // predecessor's next link.
    CKQBasePropComponent* beforeA = nullptr;
    CKQBasePropComponent* beforeB = nullptr;
    bool foundA = m_pFirstChild == a, foundB = m_pFirstChild == b;
    for (CKQBasePropComponent* c = m_pFirstChild; c; c = c->GetNextSibling(TRUE)) {
        CKQBasePropComponent* next = c->GetNextSibling(TRUE);
        if (next == a) {
            beforeA = c;
            foundA = true;
        }
        if (next == b) {
            beforeB = c;
            foundB = true;
        }
    }
    // Components that are not both children are left where they are.
    if (!foundA || !foundB)
        return;
    if (a->GetNextSibling(TRUE) == b || b->GetNextSibling(TRUE) == a) {
        CKQBasePropComponent* first = a->GetNextSibling(TRUE) == b ? a : b;
        CKQBasePropComponent* second = first == a ? b : a;
        CKQBasePropComponent* before = first == a ? beforeA : beforeB;
        first->SetNextSibling(second->GetNextSibling(TRUE));
        second->SetNextSibling(first);
        if (before)
            before->SetNextSibling(second);
        else
            m_pFirstChild = second;
        return;
    }
    CKQBasePropComponent* afterA = a->GetNextSibling(TRUE);
    CKQBasePropComponent* afterB = b->GetNextSibling(TRUE);
    if (beforeA)
        beforeA->SetNextSibling(b);
    else
        m_pFirstChild = b;
    if (beforeB)
        beforeB->SetNextSibling(a);
    else
        m_pFirstChild = a;
    a->SetNextSibling(afterB);
    b->SetNextSibling(afterA);
}

BOOL CKQPropComponent::RemoveChild(CKQBasePropComponent* child)
{
    if (!child || !m_pFirstChild)
        return FALSE;
    if (m_pFirstChild == child) {
        m_pFirstChild = child->GetNextSibling(TRUE);
        return TRUE;
    }
    for (CKQBasePropComponent* c = m_pFirstChild; c; c = c->GetNextSibling(TRUE)) {
        if (c->GetNextSibling(TRUE) == child) {
            c->SetNextSibling(child->GetNextSibling(TRUE));
            return TRUE;
        }
    }
    return FALSE;
}

CKQBasePropComponent* CKQPropComponent::GetFirstChild(BOOL includeTemplates)
{
    CKQBasePropComponent* c = m_pFirstChild;
    if (c && !includeTemplates && !c->IsInstantiated())
        c = c->GetNextSibling(FALSE);
    return c;
}

CKQBasePropComponent* CKQPropComponent::Clone()
{
    return new (std::nothrow) CKQPropComponent(nullptr, m_lInstance, m_type, m_pDefinition);
}

CKQRootPropComponent::CKQRootPropComponent(REFGUID hierarchyClsid, LONG instance, REFGUID type, IKQParamDef* definition)
    : CKQPropComponent(nullptr, instance, type, definition), m_hierarchyClsid(hierarchyClsid)
{
}

CKQBasePropComponent* CKQRootPropComponent::Clone()
{
    return new (std::nothrow) CKQRootPropComponent(m_hierarchyClsid, m_lInstance, m_type, m_pDefinition);
}

CKQDynPropComponent::CKQDynPropComponent(CKQPropComponent* parent, LONG instance, REFGUID type, LONG index,
                                         IKQParamDef* definition)
    : CKQPropComponent(parent, instance, type, definition), m_lIndex(index)
{
}

CKQBasePropComponent* CKQDynPropComponent::Clone()
{
    return new (std::nothrow) CKQDynPropComponent(nullptr, m_lInstance, m_type, m_lIndex, m_pDefinition);
}

// ---------------------------------------------------------------- leaves

CKQLeafPropComponent::CKQLeafPropComponent(CKQPropComponent* parent, LONG instance, REFGUID type,
                                           CKQPropertiesMapEntry* entry, IKQParamDef* definition)
    : CKQBasePropComponent(parent, instance, type, definition), m_pEntry(entry)
{
}

CKQBasePropComponent* CKQLeafPropComponent::Clone()
{
    return new (std::nothrow) CKQLeafPropComponent(nullptr, m_lInstance, m_type, m_pEntry, m_pDefinition);
}

CKQDynLeafPropComponent::CKQDynLeafPropComponent(CKQPropComponent* parent, LONG instance, REFGUID type, LONG index,
                                                 CKQPropertiesMapEntry* entry, IKQParamDef* definition)
    : CKQLeafPropComponent(parent, instance, type, entry, definition), m_lIndex(index)
{
}

CKQBasePropComponent* CKQDynLeafPropComponent::Clone()
{
    return new (std::nothrow) CKQDynLeafPropComponent(nullptr, m_lInstance, m_type, m_lIndex, m_pEntry, m_pDefinition);
}

// ---------------------------------------------------------------- attribute records

namespace {

constexpr USHORT kHasCapabilities = 1;
constexpr USHORT kHasSecond = 2;
constexpr USHORT kHasAttributes = 0x4000;
constexpr USHORT kHasIndex = 0x8000;

KQVARIANT* NewVariantCopy(const KQVARIANT* value)
{
    auto* copy = new (std::nothrow) KQVARIANT;
    if (!copy)
        return nullptr;
    KQVariantInit(copy);
    if (FAILED(KQVariantCopy(copy, value))) {
        delete copy;
        return nullptr;
    }
    return copy;
}

} // namespace

CKQComponentAttributes::CKQComponentAttributes(const tagKQPropComp& key)
    : m_id(key.id), m_lIndex(static_cast<LONG>(key.index))
{
}

CKQComponentAttributes::CKQComponentAttributes(const CKQComponentAttributes& other)
    : m_id(other.m_id), m_lIndex(other.m_lIndex), m_usFlags(other.m_usFlags), m_usCapabilities(other.m_usCapabilities),
      m_sSecond(other.m_sSecond)
{
    if (!other.m_pMap)
        return;
    m_pMap = new (std::nothrow) AttributeMap;
    if (!m_pMap)
        return;
    for (const auto& [id, value] : *other.m_pMap)
        if (KQVARIANT* copy = NewVariantCopy(value))
            m_pMap->emplace(id, copy);
}

CKQComponentAttributes::~CKQComponentAttributes()
{
    ClearAttributes();
}

void CKQComponentAttributes::DestroyMap(AttributeMap* map)
{
    if (!map)
        return;
    for (auto& entry : *map) {
        KQVariantClear(entry.second);
        delete entry.second;
    }
    delete map;
}

HRESULT CKQComponentAttributes::GetCapabilities(USHORT* out) const
{
    if (!out)
        return E_POINTER;
    if (!(m_usFlags & kHasCapabilities))
        return E_FAIL;
    *out = m_usCapabilities;
    return S_OK;
}

HRESULT CKQComponentAttributes::SetCapabilities(USHORT capabilities)
{
    m_usFlags |= kHasCapabilities;
    m_usCapabilities = capabilities;
    return S_OK;
}

HRESULT CKQComponentAttributes::ResetCapabilities()
{
    if (!(m_usFlags & kHasCapabilities))
        return S_FALSE;
    m_usFlags &= ~kHasCapabilities;
    m_usCapabilities = 0;
    return S_OK;
}

BOOL CKQComponentAttributes::HasAny() const
{
    return (m_usFlags & (kHasCapabilities | kHasSecond)) || (m_pMap && !m_pMap->empty());
}

HRESULT CKQComponentAttributes::GetAttribute(REFGUID id, KQVARIANT* out) const
{
    if (!m_pMap)
        return E_FAIL;
    auto it = m_pMap->find(id);
    if (it == m_pMap->end())
        return E_FAIL;
    return KQVariantCopy(out, it->second);
}

HRESULT CKQComponentAttributes::SetAttribute(REFGUID id, const KQVARIANT* value)
{
    if (!value)
        return E_POINTER;
    if (!m_pMap && !(m_pMap = new (std::nothrow) AttributeMap))
        return E_OUTOFMEMORY;
    auto it = m_pMap->find(id);
    if (it == m_pMap->end()) {
        KQVARIANT* copy = NewVariantCopy(value);
        if (!copy)
            return E_OUTOFMEMORY;
        m_pMap->emplace(id, copy);
        return S_OK;
    }
    if (KQVariantCompare(it->second, value) == 0)
        return S_FALSE;
    return KQVariantCopy(it->second, value);
}

HRESULT CKQComponentAttributes::ResetAttribute(REFGUID id)
{
    if (!m_pMap)
        return S_FALSE;
    if (id == KQATTR_Capabilities)
        return ResetCapabilities();
    if (id == GUID_NULL) {
        const HRESULT caps = ResetCapabilities();
        const HRESULT values = ClearAttributes();
        return caps == S_OK || values == S_OK ? S_OK : S_FALSE;
    }
    auto it = m_pMap->find(id);
    if (it == m_pMap->end())
        return S_FALSE;
    KQVariantClear(it->second);
    delete it->second;
    m_pMap->erase(it);
    return S_OK;
}

HRESULT CKQComponentAttributes::ClearAttributes()
{
    if (!m_pMap)
        return S_FALSE;
    DestroyMap(std::exchange(m_pMap, nullptr));
    return S_OK;
}

HRESULT CKQComponentAttributes::Save(CKQStreamHelper& stream) const
{
    stream.PutGUID(m_id);
    const bool values = m_pMap && !m_pMap->empty();
    USHORT flags = m_usFlags;
    if (values)
        flags |= kHasAttributes;
    if (m_lIndex != -1)
        flags |= kHasIndex;
    stream.PutUInt16(flags);
    if (flags & kHasIndex)
        stream.PutUInt32(static_cast<ULONG>(m_lIndex));
    if (flags & kHasCapabilities)
        stream.PutUInt16(m_usCapabilities);
    if (flags & kHasSecond)
        stream.PutUInt16(static_cast<USHORT>(m_sSecond));
    if (FAILED(stream.GetStatus()))
        return stream.GetStatus();
    if (values) {
        stream.PutUInt32(static_cast<ULONG>(m_pMap->size()));
        for (const auto& [id, value] : *m_pMap) {
            stream.PutGUID(id);
            KQSaveKQVariant(stream, *value, 0);
        }
    }
    return stream.GetStatus();
}

HRESULT CKQComponentAttributes::Load(CKQStreamHelper& stream)
{
    USHORT flags = 0;
    // A record cut off by the end of the stream is no record: a read that comes
    // short fails it, so a loop over records ends where the bytes end.
    HRESULT hr = stream.GetGUID(&m_id);
    if (SUCCEEDED(hr))
        hr = stream.GetUInt16(&flags);
    m_usFlags = flags & 0x3FFF;
    m_lIndex = -1;
    if (SUCCEEDED(hr) && (flags & kHasIndex)) {
        ULONG index = 0xFFFFFFFFu;
        hr = stream.GetUInt32(&index);
        m_lIndex = static_cast<LONG>(index);
    }
    if (SUCCEEDED(hr) && (flags & kHasCapabilities))
        hr = stream.GetUInt16(&m_usCapabilities);
    if (SUCCEEDED(hr) && (flags & kHasSecond))
        hr = stream.GetInt16(&m_sSecond);
    if (FAILED(stream.GetStatus()))
        return stream.GetStatus();
    if (FAILED(hr))
        return hr;
    if (!(flags & kHasAttributes))
        return stream.GetStatus();
    ULONG count = 0;
    if (FAILED(stream.GetUInt32(&count)))
        return FAILED(stream.GetStatus()) ? stream.GetStatus() : E_FAIL;
    auto* map = new (std::nothrow) AttributeMap;
    if (!map)
        return E_OUTOFMEMORY;
    DestroyMap(std::exchange(m_pMap, map));
    // Each attribute takes at least its identifier and its type, so a count
    // the stream cannot hold ends at the stream's end without allocating for it.
    for (ULONG i = 0; i < count; ++i) {
        GUID id{};
        if (FAILED(stream.GetGUID(&id)))
            return FAILED(stream.GetStatus()) ? stream.GetStatus() : E_FAIL;
        KQVARIANT value;
        KQVariantInit(&value);
        hr = KQLoadKQVariant(stream, value, 0);
        if (FAILED(hr))
            return FAILED(stream.GetStatus()) ? stream.GetStatus() : hr;
        auto* stored = new (std::nothrow) KQVARIANT(value);
        if (!stored) {
            KQVariantClear(&value);
            return E_OUTOFMEMORY;
        }
        auto [it, inserted] = m_pMap->emplace(id, stored);
        if (!inserted) {
            KQVariantClear(it->second);
            delete it->second;
            it->second = stored;
        }
    }
    return stream.GetStatus();
}

CKQComponentAttributes* CMapInstanceAttribute::Find(const tagKQPropComp& key) const
{
    auto it = find(key);
    return it == end() ? nullptr : it->second;
}

CKQComponentAttributes* CMapInstanceAttribute::FindOrCreate(const tagKQPropComp& key)
{
    if (CKQComponentAttributes* record = Find(key))
        return record;
    auto* record = new (std::nothrow) CKQComponentAttributes(key);
    if (!record)
        return nullptr;
    try {
        (*this)[key] = record;
    } catch (...) {
        delete record;
        return nullptr;
    }
    return record;
}
