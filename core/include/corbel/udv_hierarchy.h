// User-defined-value hierarchies: per parameter and per group of a
// component, whether the values are at their defaults (1), marked to use their
// defaults (2) or changed (4). Property pages read and set these states through
// IKQUIUDV to draw their indicators and reset parameters to their defaults,
// with undo; the hierarchy listens to its container to keep its states right.
//
//     class CMyEffect : public CKQPropertyContainer {
//         CKQSmallUDVHierarchy m_udv; // Init(this, &s_definition) after the container is built
//     };
#pragma once

#include <corbel/property_container.h>
#include <corbel/static_hierarchy.h>

#include <map>

struct IKqNotifySink;
struct IKqUndoManager;
struct IKQAnimHierarchyUndo;
struct IKQComponentUndo;
struct IKQAttributeUndo;
struct IKQUDVUndo;
struct IKQComponentHierarchy;

// {410D4972-D4A1-42C5-8A6F-476B6FA6CD86}
DEFINE_GUID(IID_IKQUIUDV, 0x410D4972, 0xD4A1, 0x42C5, 0x8A, 0x6F, 0x47, 0x6B, 0x6F, 0xA6, 0xCD, 0x86);
// The class cast that gives the hierarchy object behind an IKQUIUDV.
// {845681B6-B82A-4443-94AE-CC7EBEDA19AF}
DEFINE_GUID(CLSID_KQUDVHierarchy, 0x845681B6, 0xB82A, 0x4443, 0x94, 0xAE, 0xCC, 0x7E, 0xBE, 0xDA, 0x19, 0xAF);
// {CA40A0D4-893B-469E-9C1F-2CE39DE6D2EA}
DEFINE_GUID(CLSID_KQLargeUDVHierarchy, 0xCA40A0D4, 0x893B, 0x469E, 0x9C, 0x1F, 0x2C, 0xE3, 0x9D, 0xE6, 0xD2, 0xEA);
// {93407DEA-518B-4655-9114-DAF146390BED}
DEFINE_GUID(CLSID_KQSmallUDVHierarchy, 0x93407DEA, 0x518B, 0x4655, 0x91, 0x14, 0xDA, 0xF1, 0x46, 0x39, 0x0B, 0xED);

// States of a row. A leaf is at its default (1), marked to use its default
// (2) or changed or animated (4); a group is 4 when a child is 4, else 2 when
// a child is 2, else 1 when every child is 1. 8 is a request only: a group set
// to 8 drops every mark below it.
constexpr USHORT KQUDV_NONE = 0;
constexpr USHORT KQUDV_DEFAULT = 1;
constexpr USHORT KQUDV_USE_DEFAULT = 2;
constexpr USHORT KQUDV_CHANGED = 4;
constexpr USHORT KQUDV_DROP_MARKS = 8;

// A row is named by its property identifier (its first row); `index` is not
// used to find it.
struct IKQUIUDV : IUnknown {
    STDMETHOD(GetUDVState)(REFGUID id, ULONG index, USHORT* state) PURE;
    STDMETHOD(SetUDVState)(REFGUID id, ULONG index, USHORT state, BOOL undo) PURE;
    STDMETHOD(InvalidateCachedUDVState)(REFGUID id, ULONG index) PURE;
    STDMETHOD(ResetToDefault)(REFGUID id, ULONG index, BOOL undo) PURE;
    STDMETHOD(ResetToDefaultAtTime)(REFGUID id, ULONG index, double time, BOOL undo) PURE;
    // Sinks are told "UDV Change" when states change; no reference is held.
    // A null sink is E_INVALIDARG.
    STDMETHOD(Advise)(IKqNotifySink* sink) PURE;
    STDMETHOD(Unadvise)(IKqNotifySink* sink) PURE;

protected:
    ~IKQUIUDV() = default;
};

// One state byte per row: the cached state in the low four bits (0: not
// computed), the state kept for a later restore in the high four (0: none,
// read as 4).
class CKQUDVHierarchy : public CKQHierarchy {
public:
    CKQUDVHierarchy();
    ~CKQUDVHierarchy() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetClassID(CLSID* clsid) override = 0;
    STDMETHODIMP IsDirty() override;
    // E_UNEXPECTED for a chunk of another version, class or row count; the
    // states are then unchanged. Only the kept states are taken over.
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    HRESULT Init(CKQPropertyContainer* container, CKQPropertyHierarchy* definition) override;
    HRESULT Term() override;
    BOOL IsA(REFGUID clsid) override;
    void GetPrintableData(USHORT position, wchar_t* buffer, UINT cch) const override;
    // Takes the other hierarchy's definition and state bytes.
    virtual HRESULT Init(CKQPropertyContainer* container, const CKQUDVHierarchy& other);

    // The undo system gives back the kept states of a group change: byte i's
    // high four bits become row i's kept state.
    void SetPrevUDVState(USHORT ignored, const BYTE* bytes, UINT count);

    static constexpr ULONG k_dwUDVChunk = 0x20554456;
    static constexpr ULONG k_dwCurVersion = 0x30313030;

protected:
    void* ClassCast(REFGUID clsid) override;

private:
    class XUIUDV final : public IKQUIUDV {
    public:
        explicit XUIUDV(CKQUDVHierarchy* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pOwner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }
        STDMETHODIMP GetUDVState(REFGUID id, ULONG index, USHORT* state) override;
        STDMETHODIMP SetUDVState(REFGUID id, ULONG index, USHORT state, BOOL undo) override;
        STDMETHODIMP InvalidateCachedUDVState(REFGUID id, ULONG index) override;
        STDMETHODIMP ResetToDefault(REFGUID id, ULONG index, BOOL undo) override;
        STDMETHODIMP ResetToDefaultAtTime(REFGUID id, ULONG index, double time, BOOL undo) override;
        STDMETHODIMP Advise(IKqNotifySink* sink) override;
        STDMETHODIMP Unadvise(IKqNotifySink* sink) override;

    private:
        CKQUDVHierarchy* m_pOwner;
    };
    class XPropertySink final : public IKQPropertyNotifySink {
    public:
        explicit XPropertySink(CKQUDVHierarchy* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pOwner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }
        STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }
        STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                     WORD classification) override;
        STDMETHODIMP PropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
        {
            return E_NOTIMPL;
        }
        STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
        {
            return E_NOTIMPL;
        }
        STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }

    private:
        CKQUDVHierarchy* m_pOwner;
    };
    friend class XUIUDV;
    friend class XPropertySink;

    HRESULT GetUDVState(USHORT row, USHORT& state);
    HRESULT GetUDVStateWithoutCache(USHORT row, USHORT& state);
    USHORT GetCachedUDVState(USHORT row) const;
    void SetCachedUDVState(USHORT row, USHORT state);
    void InvalidateCachedUDVState(USHORT row);
    USHORT GetPrevCachedUDVState(USHORT row) const;
    void SetPrevCachedUDVState(USHORT row, USHORT state);
    HRESULT CopyPrevUDVState(BYTE** copy, UINT* count) const;
    void KeepUDVState(USHORT row);
    void RestoreUDVState(USHORT row);
    void SetUDVStateForLeaf(USHORT row, USHORT state, BOOL undo);
    void InvalidateUDVStateAndAncestors(USHORT row);
    void InvalidateUDVStateAndAnyAncestor(USHORT row);
    HRESULT ResetToDefault(REFGUID id, ULONG index, const double* time, BOOL undo);
    HRESULT SetComponentValue(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, const KQVARIANT* value,
                              const double* time, BOOL undo);
    HRESULT RegisterAnimationUndo(IKQComponentHierarchy* hierarchy, const tagKQComponent& component);
    // Each answer carries one added reference; E_NOINTERFACE for an identifier
    // that names no undo client.
    HRESULT GetUndoHandler(REFIID iid, void** client);
    HRESULT NotifyStateChange(IKqNotifySink* excluded);
    HRESULT PropertyChanged(REFGUID id, const KQPARAMS* params, WORD classification);
    void AdviseContainer(bool advise);
    BOOL UndoManagerBusy();

    XUIUDV m_UIUDV{this};
    XPropertySink m_PropertySink{this};
    std::map<IKqNotifySink*, ULONG> m_Sinks;
    BYTE* m_pStates = nullptr;
    IKqUndoManager* m_pUndoManager = nullptr;
    IKQAnimHierarchyUndo* m_pAnimUndo = nullptr;
    IKQComponentUndo* m_pComponentUndo = nullptr;
    IKQAttributeUndo* m_pAttributeUndo = nullptr;
    IKQUDVUndo* m_pUDVUndo = nullptr;
};

class CKQLargeUDVHierarchy : public CKQUDVHierarchy {
public:
    CKQLargeUDVHierarchy() = default;
    ~CKQLargeUDVHierarchy() override = default;
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    BOOL IsA(REFGUID clsid) override;
};

class CKQSmallUDVHierarchy : public CKQUDVHierarchy {
public:
    CKQSmallUDVHierarchy() = default;
    ~CKQSmallUDVHierarchy() override = default;
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    BOOL IsA(REFGUID clsid) override;
};
