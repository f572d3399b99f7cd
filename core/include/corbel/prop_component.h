// The nodes of a container's component tree (groups and leaves over its
// parameters), the pools they are allocated from, the key under which a
// component's attribute overrides are filed, and the override record itself.
//
// Components are plain objects inside their container: they carry no
// reference count and expose no interface. Callers outside the container
// name them by tagKQComponent identifiers.
#pragma once

#include <corbel/component_id.h>
#include <corbel/param_def.h>

#include <cstddef>
#include <map>
#include <mutex>

class CKQStreamHelper;
class CKQPropertiesMapEntry;
class CKQPropComponent;

// A pool of fixed-size elements for one component class: allocation and
// release are a pop and a push on a free list (the most recently freed element
// is reused first); blocks grow geometrically from 32 elements and are given
// back only by Release. Each block is followed by a trailer that chains it to
// the previous one.
class CKQInstancePool {
public:
    explicit CKQInstancePool(size_t elementSize);
    ~CKQInstancePool();
    CKQInstancePool(const CKQInstancePool&) = delete;
    CKQInstancePool& operator=(const CKQInstancePool&) = delete;

    // Null when no block can be had; the next request tries again.
    void* Allocate();
    void Free(void* p);
    // Frees every block; TRUE when there was at least one. Elements still in
    // use must not be touched afterwards.
    BOOL Release();
    // The number of elements the next block will hold.
    ULONG GetNextBlockCount() const;

private:
    struct Trailer {
        BYTE* previous;
        size_t previousSize;
    };
    mutable std::mutex m_lock; // the pools are shared by containers on every thread
    void* m_pFreeList = nullptr;
    BYTE* m_pBlock = nullptr;
    size_t m_blockSize = 0;
    size_t m_elementSize;
    ULONG m_nextCount = 32;
};

// The key of a component's attribute record: its type identifier and index
// (0xFFFFFFFF for a static component, 0xFFFFFFFE for a dynamic template).
struct tagKQPropComp {
    GUID id;
    ULONG index;
};

// Orders keys by identifier (as CKQCompareGUID does), then by index, unsigned.
struct CKQComparePropComp {
    bool operator()(const tagKQPropComp& a, const tagKQPropComp& b) const;
    CKQComparePropComp& operator=(const CKQComparePropComp&) { return *this; }
};

class CKQBasePropComponent {
public:
    CKQBasePropComponent(CKQPropComponent* parent, LONG instanceNumber, REFGUID type, IKQParamDef* definition);
    virtual ~CKQBasePropComponent();
    CKQBasePropComponent(const CKQBasePropComponent&) = delete;
    CKQBasePropComponent& operator=(const CKQBasePropComponent&) = delete;

    virtual LONG GetIndex();
    virtual CKQPropComponent* GetParent();
    virtual void SetParent(CKQPropComponent* parent);
    virtual CKQBasePropComponent* GetNextSibling(BOOL includeTemplates);
    virtual CKQBasePropComponent* GetPreviousSibling(BOOL includeTemplates);
    virtual void SetNextSibling(CKQBasePropComponent* next);
    virtual const GUID* GetGUID();
    virtual BOOL IsInstantiated();
    virtual void SetIndex(LONG index);
    virtual CKQPropertiesMapEntry* GetMapEntry() = 0;
    virtual void SetFirstChild(CKQBasePropComponent* child) = 0;
    virtual void AddChild(CKQBasePropComponent* child) = 0;
    virtual void InsertChildAfter(CKQBasePropComponent* child, CKQBasePropComponent* after) = 0;
    virtual void SwapChildren(CKQBasePropComponent* a, CKQBasePropComponent* b) = 0;
    virtual BOOL RemoveChild(CKQBasePropComponent* child) = 0;
    virtual CKQBasePropComponent* GetFirstChild(BOOL includeTemplates) = 0;
    virtual BOOL IsLeaf() = 0;
    virtual CKQBasePropComponent* Clone() = 0;

    // Always S_OK.
    HRESULT GetComponent(tagKQComponent* out) const;
    // 0 when the identifier is of kind 4 and names this instance, else 1.
    int CompareComponent(const tagKQComponent* id) const;

    // The definition, without a reference; may be null.
    IKQParamDef* GetDefinition() const { return m_pDefinition; }
    LONG GetInstanceNumber() const { return m_lInstance; }
    void SetInstanceNumber(LONG instance) { m_lInstance = instance; }
    tagKQPropComp GetKey() { return {*GetGUID(), static_cast<ULONG>(GetIndex())}; }

protected:
    GUID m_type;
    IKQParamDef* m_pDefinition; // one reference
    CKQPropComponent* m_pParent;
    CKQBasePropComponent* m_pNext = nullptr;
    LONG m_lInstance;
};

// A group: owns its chain of children.
class CKQPropComponent : public CKQBasePropComponent {
public:
    CKQPropComponent(CKQPropComponent* parent, LONG instance, REFGUID type, IKQParamDef* definition);
    ~CKQPropComponent() override;

    CKQPropertiesMapEntry* GetMapEntry() override { return nullptr; }
    void SetFirstChild(CKQBasePropComponent* child) override { m_pFirstChild = child; }
    void AddChild(CKQBasePropComponent* child) override;
    void InsertChildAfter(CKQBasePropComponent* child, CKQBasePropComponent* after) override;
    void SwapChildren(CKQBasePropComponent* a, CKQBasePropComponent* b) override;
    BOOL RemoveChild(CKQBasePropComponent* child) override;
    CKQBasePropComponent* GetFirstChild(BOOL includeTemplates) override;
    BOOL IsLeaf() override { return FALSE; }
    CKQBasePropComponent* Clone() override;
    virtual void DeleteChildren();
    virtual void SetChildren(CKQBasePropComponent* first) { m_pFirstChild = first; }

    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p);
    static CKQInstancePool& Pool();

protected:
    CKQBasePropComponent* m_pFirstChild = nullptr;
};

// The group at the top of a hierarchy; never has a parent.
class CKQRootPropComponent : public CKQPropComponent {
public:
    CKQRootPropComponent(REFGUID hierarchyClsid, LONG instance, REFGUID type, IKQParamDef* definition);

    CKQBasePropComponent* Clone() override;
    virtual const GUID* GetHierarchyCLSID() { return &m_hierarchyClsid; }
    // The next instance number of the container that built the tree.
    LONG GetExtraValue() const { return m_lExtra; }
    void SetExtraValue(LONG value) { m_lExtra = value; }

    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p);
    static CKQInstancePool& Pool();

private:
    GUID m_hierarchyClsid;
    LONG m_lExtra = 0;
};

// A dynamic group: a template (index -2) or an instance.
class CKQDynPropComponent : public CKQPropComponent {
public:
    CKQDynPropComponent(CKQPropComponent* parent, LONG instanceNumber, REFGUID type, LONG dynamicIndex,
                        IKQParamDef* definition);

    LONG GetIndex() override { return m_lIndex; }
    BOOL IsInstantiated() override { return m_lIndex != -2; }
    void SetIndex(LONG index) override { m_lIndex = index; }
    CKQBasePropComponent* Clone() override;

    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p);
    static CKQInstancePool& Pool();

private:
    LONG m_lIndex;
};

// A parameter.
class CKQLeafPropComponent : public CKQBasePropComponent {
public:
    CKQLeafPropComponent(CKQPropComponent* parent, LONG instance, REFGUID type, CKQPropertiesMapEntry* entry,
                         IKQParamDef* definition);

    CKQPropertiesMapEntry* GetMapEntry() override { return m_pEntry; }
    void SetFirstChild(CKQBasePropComponent*) override {}
    void AddChild(CKQBasePropComponent*) override {}
    void InsertChildAfter(CKQBasePropComponent*, CKQBasePropComponent*) override {}
    void SwapChildren(CKQBasePropComponent*, CKQBasePropComponent*) override {}
    BOOL RemoveChild(CKQBasePropComponent*) override { return FALSE; }
    CKQBasePropComponent* GetFirstChild(BOOL) override { return nullptr; }
    BOOL IsLeaf() override { return TRUE; }
    CKQBasePropComponent* Clone() override;

    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p);
    static CKQInstancePool& Pool();

protected:
    CKQPropertiesMapEntry* m_pEntry; // not owned; null for a template
};

// A dynamic parameter: a template (index -2, no map entry) or an instance.
class CKQDynLeafPropComponent : public CKQLeafPropComponent {
public:
    CKQDynLeafPropComponent(CKQPropComponent* parent, LONG instanceNumber, REFGUID type, LONG dynamicIndex,
                            CKQPropertiesMapEntry* entry, IKQParamDef* definition);

    LONG GetIndex() override { return m_lIndex; }
    BOOL IsInstantiated() override { return m_lIndex != -2; }
    void SetIndex(LONG index) override { m_lIndex = index; }
    CKQBasePropComponent* Clone() override;
    virtual void SetMapEntry(CKQPropertiesMapEntry* entry) { m_pEntry = entry; }

    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p);
    static CKQInstancePool& Pool();

private:
    LONG m_lIndex;
};

// A component's overrides: a capabilities override and attribute values.
// Records are keyed by type identifier and index, so they survive the
// rebuilding of the tree and can be persisted.
class CKQComponentAttributes {
public:
    explicit CKQComponentAttributes(const tagKQPropComp& key);
    CKQComponentAttributes(const CKQComponentAttributes& other);
    CKQComponentAttributes& operator=(const CKQComponentAttributes&) = delete;
    ~CKQComponentAttributes();

    // E_FAIL when there is no override.
    HRESULT GetCapabilities(USHORT* out) const;
    HRESULT SetCapabilities(USHORT capabilities);
    // S_FALSE when there was no override.
    HRESULT ResetCapabilities();
    BOOL HasAny() const;
    // E_FAIL when there is no value under `id`.
    HRESULT GetAttribute(REFGUID id, KQVARIANT* out) const;
    // S_FALSE when the stored value is equal.
    HRESULT SetAttribute(REFGUID id, const KQVARIANT* value);
    // GUID_NULL resets everything; the capabilities attribute the override.
    HRESULT ResetAttribute(REFGUID id);
    HRESULT ClearAttributes();
    HRESULT Save(CKQStreamHelper& stream) const;
    HRESULT Load(CKQStreamHelper& stream);

    const GUID& GetID() const { return m_id; }
    LONG GetIndex() const { return m_lIndex; }
    void SetIndex(LONG index) { m_lIndex = index; }
    USHORT GetFlags() const { return m_usFlags; }
    SHORT GetSecondValue() const { return m_sSecond; }
    void SetSecondValue(SHORT value)
    {
        m_sSecond = value;
        m_usFlags |= 2;
    }

private:
    using AttributeMap = std::map<GUID, KQVARIANT*, CKQCompareGUID>;
    static void DestroyMap(AttributeMap* map);

    AttributeMap* m_pMap = nullptr;
    GUID m_id;
    LONG m_lIndex;
    USHORT m_usFlags = 0;
    USHORT m_usCapabilities = 0;
    SHORT m_sSecond = 0;
};

// The container's records, one per component key that has overrides.
class CMapInstanceAttribute : public std::map<tagKQPropComp, CKQComponentAttributes*, CKQComparePropComp> {
public:
    CMapInstanceAttribute() = default;
    CMapInstanceAttribute(const CMapInstanceAttribute&) = delete;
    CMapInstanceAttribute& operator=(const CMapInstanceAttribute&) = delete;

    CKQComponentAttributes* Find(const tagKQPropComp& key) const;
    // Null when the record cannot be made.
    CKQComponentAttributes* FindOrCreate(const tagKQPropComp& key);
};
