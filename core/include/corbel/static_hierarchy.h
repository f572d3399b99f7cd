// Hierarchies over a fixed table of a component's parameters and groups,
// embedded as members of the component's object: the definition table, the
// navigation by row position and the by-pass state kept per row.
//
//     static CKQHierarchyEntry s_rows[] = {
//         {GUID_NULL, KQHE_ROOT},
//         {kColor, KQHE_GROUP, nullptr, IDS_COLOR, IDS_COLOR_LONG},
//         {kGain, KQHE_LEAF},
//         {GUID_NULL, KQHE_END_GROUP},
//         {GUID_NULL, KQHE_LAST},
//     };
//     static CKQPropertyHierarchy s_definition(&g_hModule, s_rows, std::size(s_rows));
#pragma once

#include <corbel/com_object.h>
#include <corbel/component_id.h>
#include <corbel/identify.h>
#include <corbel/persistence.h>
#include <platform/persist_stream.h>
#include <platform/sync.h>

#include <cstddef>

class CKQPropertyContainer;

// The persist face of hierarchy objects: the preset persistence face.
inline constexpr const GUID& IID_IKQHierarchyPersist = IID_IKQPresetPersistStream;
// {FFEA70DB-098A-4BCB-BFEF-C3216C915421}
DEFINE_GUID(CLSID_KQHierarchy, 0xFFEA70DB, 0x098A, 0x4BCB, 0xBF, 0xEF, 0xC3, 0x21, 0x6C, 0x91, 0x54, 0x21);
// {EB2DFC07-7961-49F2-9967-698CB4B20454}
DEFINE_GUID(CLSID_KQByPassHierarchy, 0xEB2DFC07, 0x7961, 0x49F2, 0x99, 0x67, 0x69, 0x8C, 0xB4, 0xB2, 0x04, 0x54);

// Row flags.
constexpr BYTE KQHE_ROOT = 0x01;
constexpr BYTE KQHE_LAST = 0x04;
constexpr BYTE KQHE_GROUP = 0x08;
constexpr BYTE KQHE_END_GROUP = 0x10;
constexpr BYTE KQHE_LEAF = 0x20;

class CKQHierarchyEntry {
public:
    // No reference is added to `userData`; the row releases the one it is given.
    CKQHierarchyEntry(const GUID& id, BYTE flags, IUnknown* userData = nullptr, UINT shortName = 0, UINT longName = 0);
    ~CKQHierarchyEntry();
    CKQHierarchyEntry(const CKQHierarchyEntry&) = delete;
    CKQHierarchyEntry& operator=(const CKQHierarchyEntry&) = delete;

    const GUID* m_pID;
    IUnknown* m_pUserData;
    UINT m_uiShortName;
    UINT m_uiLongName;
    SHORT m_sPosition;
    BYTE m_bFlags;

private:
    GUID m_id; // the row's own copy, which m_pID points at
};

class CKQPropertyHierarchy {
public:
    CKQPropertyHierarchy(HINSTANCE* module, CKQHierarchyEntry* rows);
    // A table whose length is known: Init refuses one without its last row
    // within `rowCount` rows.
    CKQPropertyHierarchy(HINSTANCE* module, CKQHierarchyEntry* rows, ULONG rowCount);
    CKQPropertyHierarchy& operator=(const CKQPropertyHierarchy& other) = default;
    CKQPropertyHierarchy(const CKQPropertyHierarchy& other) = default;

    HINSTANCE* m_phModule;
    CKQHierarchyEntry* m_pRows;
    SHORT m_sCount;
    // Rows the table is known to hold; positions are 16-bit, so no table
    // holds more than 0x7FFF.
    ULONG m_ulBound;
};

class CKQHierarchyUserData : public CKQCOMObject {
public:
    CKQHierarchyUserData() = default;
    CKQHierarchyUserData(const CKQHierarchyUserData&) : CKQCOMObject() {}
    CKQHierarchyUserData& operator=(const CKQHierarchyUserData&) { return *this; }
    ~CKQHierarchyUserData() override = default;
};

class CKQHierarchy : public IPersistStream {
public:
    CKQHierarchy();
    CKQHierarchy(const CKQHierarchy&) = delete;
    CKQHierarchy& operator=(const CKQHierarchy&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    virtual ~CKQHierarchy();
    // E_INVALIDARG without a container, or for a table without its last row
    // or with unbalanced groups.
    virtual HRESULT Init(CKQPropertyContainer* container, CKQPropertyHierarchy* definition);
    virtual HRESULT Term();
    virtual HRESULT GetRootIndex(SHORT* position);
    virtual HRESULT GetFirstChild(USHORT position, SHORT* child);
    virtual HRESULT GetNextSibling(USHORT position, SHORT* next);
    virtual HRESULT GetParent(USHORT position, SHORT* parent);
    // Always terminated within `cch` characters.
    virtual HRESULT GetName(USHORT position, BOOL longName, wchar_t* buffer, UINT cch);
    virtual BOOL IsA(REFGUID clsid);
    virtual USHORT GetCount();
    virtual BYTE GetEntryFlags(USHORT position);
    virtual HRESULT GetEntryProperty(USHORT position, GUID* id, int* index);
    virtual HRESULT GetComponentForIndex(USHORT position, tagKQComponent* component);
    virtual void Dump();
    virtual void GetPrintableData(USHORT position, wchar_t* buffer, UINT cch) const = 0;

    // 0xFFFF when not found. Callers pass GUID_NULL as the parent.
    USHORT FindEntry(REFGUID id, REFGUID parentId);
    USHORT FindEntryInSubtree(REFGUID id, USHORT position);
    USHORT FindNextEntry(REFGUID id, USHORT position);

protected:
    class CIdentify : public IKQIdentify {
    public:
        explicit CIdentify(CKQHierarchy* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pOwner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }
        void* ClassCast(REFGUID clsid) override { return m_pOwner->ClassCast(clsid); }

    private:
        CKQHierarchy* m_pOwner;
    };
    virtual void* ClassCast(REFGUID clsid) = 0;
    const CKQHierarchyEntry* Row(USHORT position) const { return &m_pDefinition->m_pRows[position]; }
    static HRESULT CheckTable(const CKQPropertyHierarchy& definition);

    CIdentify m_Identify{this};
    CKQPropertyHierarchy* m_pDefinition = nullptr;
    CKQPropertyContainer* m_pContainer = nullptr;
};

// One by-pass byte per row: 0x01 by-passed, 0x02 governed by a locked
// ancestor, 0x04 locked. A group's by-pass follows its children unless the
// group is locked or governed.
class CKQByPassHierarchy : public CKQHierarchy {
public:
    CKQByPassHierarchy();
    ~CKQByPassHierarchy() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    // E_UNEXPECTED for a chunk of another version, class or row count; the
    // bytes are then unchanged.
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    HRESULT Init(CKQPropertyContainer* container, CKQPropertyHierarchy* definition) override;
    HRESULT Term() override;
    BOOL IsA(REFGUID clsid) override;
    void GetPrintableData(USHORT position, wchar_t* buffer, UINT cch) const override;
    virtual HRESULT Init(CKQPropertyContainer* container, const CKQByPassHierarchy& other);
    // `index` is not used: a row is named by its property identifier.
    virtual HRESULT GetByPassState(REFGUID id, ULONG index, USHORT& state);
    virtual HRESULT SetByPassState(REFGUID id, ULONG index, USHORT state);

    static constexpr ULONG k_dwByPassChunk = 0x20427950;
    static constexpr ULONG k_dwCurVersion = 0x30313030;

protected:
    void* ClassCast(REFGUID clsid) override;

private:
    BYTE GetByPassState(USHORT row);
    HRESULT SetByPassState(USHORT row, BYTE state);
    HRESULT SetParentByPassState(USHORT row, BYTE state);
    HRESULT SetChildrenByPassState(USHORT row, BYTE state);
    void SetPrevByPassState(USHORT ignored, const BYTE* bytes, UINT count);

    CRITICAL_SECTION m_Lock;
    BYTE* m_pByPass = nullptr;
};
