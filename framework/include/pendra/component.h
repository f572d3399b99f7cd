// The base of every media component and operator of the framework: its COM
// identity (an interface map served by thin wrappers that forward to the
// component's virtual "On" operations), its automation face driven by one
// static table per class, the property lock, the parent, dirty state,
// property-change notification to IPropertyNotifySink sinks (on the
// cross-thread notifier's thread when there is one), the content it lives in,
// its time span and edit braces, its animatable variables, and its
// persistence and presets.
//
// The dispatch table: each class has one KQ_PROPERTIES_MAP whose rows give a
// DISPID, the automation name, the VARTYPE, how the value is reached (getter
// and setter functions, or a member at an offset, or a method) and the
// descriptor (persisted, tree, animated, not in the execution state; name
// resource). Invoke, GetIDsOfNames, persistence and the property tree all
// read these rows. A row without a name carries only a descriptor: it
// overrides the descriptor of an entry of a base class.
#pragma once

#include <pendra/component_ex.h>
#include <pendra/component_var.h>

#include <corbel/base_child.h>
#include <corbel/base_timespan.h>
#include <corbel/com_object.h>
#include <corbel/content.h>
#include <corbel/fcurve.h>
#include <corbel/kq_anim.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <corbel/persistence.h>
#include <corbel/property_container.h>
#include <corbel/xthread_notifier.h>

#include <platform/connection_points.h>
#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/persist_stream.h>
#include <platform/property_pages.h>
#include <platform/sync.h>
#include <platform/typeinfo.h>
#include <platform/variant.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class COleComponentEx;
class CKQSimpleExecutionState;
class CKQDataAliasArray;
class CKQEnumDataAliases;
class CKQSpan;
struct tagKQPropTreeNode;

// ---------------------------------------------------------------- interfaces

// {14EA2C10-EFB6-11CE-86BF-00AA005FC1F5}
DEFINE_GUID(IID_IKQLock, 0x14EA2C10, 0xEFB6, 0x11CE, 0x86, 0xBF, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);
inline constexpr const GUID& IID_IKqEffectTimeWindow = IID_IKQTimeWindow;
using IKqEffectTimeWindow = IKQTimeWindow;

// Component events: attach to a content (data: the content's IUnknown) and detach.
inline constexpr const GUID& KQEVENT_ContentAttach = KQEVENT_ACTIVATE;
inline constexpr const GUID& KQEVENT_ContentDetach = KQEVENT_DEACTIVATE;
// {BE335383-0B24-47D5-9A22-8AF1DD860B71}: the caching mode bits the event's 32-bit value holds are switched off
DEFINE_GUID(KQEVENT_CachingModeOff, 0xBE335383, 0x0B24, 0x47D5, 0x9A, 0x22, 0x8A, 0xF1, 0xDD, 0x86, 0x0B, 0x71);

struct IKQLock : IUnknown {
    STDMETHOD(Lock)() PURE;
    STDMETHOD(Unlock)() PURE;

protected:
    ~IKQLock() = default;
};

struct IKQParent : IUnknown {
    STDMETHOD(ReplaceChild)(IUnknown* oldChild, IUnknown* newChild) PURE;
    STDMETHOD(GetChildFamily)(IUnknown* child, GUID* family) PURE;

protected:
    ~IKQParent() = default;
};

// ---------------------------------------------------------------- dispatch table

// Descriptor flags of a row.
constexpr ULONG KQPROP_PERSIST = 0x1;
constexpr ULONG KQPROP_TREE = 0x2;
constexpr ULONG KQPROP_ANIMATED = 0x4;
constexpr ULONG KQPROP_NOEXECSTATE = 0x8;

// How a row reaches its value.
enum KQDISPKIND : BYTE {
    KQDISP_DESCRIPTOR = 0, // no dispatch entry, only a descriptor
    KQDISP_PROPERTY = 1,   // getter and setter functions
    KQDISP_MEMBER = 2,     // a member variable at an offset of the object
    KQDISP_METHOD = 3,     // a method with parameters
};

// A getter fills `value` (already empty); a property of an animated
// descriptor receives the time in `args` (one VT_R8). A failure that the
// caller should see as a dispatch exception is thrown as CKQDispatchException.
using KQDISPGET = HRESULT (*)(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value);
// `value` already has the row's type.
using KQDISPSET = HRESULT (*)(COleComponentEx& self, const VARIANT& value);
// Arguments in `args` are in the row's parameter order (not reversed).
using KQDISPMETHOD = HRESULT (*)(COleComponentEx& self, const VARIANT* args, UINT count, VARIANT& result);

struct KQ_DISPATCH_ENTRY {
    DISPID dispid;       // -1 ends the table
    const wchar_t* name; // null for a descriptor-only row
    VARTYPE vt;          // the property's type, or a method's result type
    KQDISPKIND kind;
    KQDISPGET pfnGet;  // null: a write-only property
    KQDISPSET pfnSet;  // null: read-only
    LONG memberOffset; // KQDISP_MEMBER: the member's offset in the object
    KQDISPMETHOD pfnMethod;
    const VARTYPE* params; // KQDISP_METHOD: the parameter types
    UINT paramCount;
    bool descriptor;   // the row carries a descriptor
    LONG nameResource; // string resource of the display name, -1 for none
    ULONG flags;       // KQPROP_*

    bool IsDispatchEntry() const { return kind != KQDISP_DESCRIPTOR; }
    bool IsProperty() const { return kind == KQDISP_PROPERTY || kind == KQDISP_MEMBER; }
};

// A class's table and the link to its base class's. The tree cache is filled
// once, on the first tree request, with the (descriptor, entry) pairs of the
// rows shown in the tree.
struct KQ_PROPERTIES_MAP {
    const KQ_PROPERTIES_MAP* (*pfnGetBaseMap)(); // null at the root
    const KQ_DISPATCH_ENTRY* pEntries;           // ends with a row of DISPID -1
    mutable std::mutex treeCacheLock;
    mutable bool bTreeCacheBuilt = false;
    mutable std::vector<std::pair<const KQ_DISPATCH_ENTRY*, const KQ_DISPATCH_ENTRY*>> treeCache;

    const KQ_PROPERTIES_MAP* GetBaseMap() const { return pfnGetBaseMap ? pfnGetBaseMap() : nullptr; }
    // Rows up to the terminator.
    ULONG GetEntryCount() const;
};
using KQ_DISPATCH_MAP = KQ_PROPERTIES_MAP;

// A failure raised inside a getter or setter that Invoke reports as
// DISP_E_EXCEPTION with this code and description.
struct CKQDispatchException {
    WORD code;
    const wchar_t* description;
    HRESULT scode = DISP_E_EXCEPTION;
};

// The name of the version-handler method a table may hold: (VT_I4 version,
// VT_UNKNOWN stream) returning VT_I4 the version of the table it reads.
inline constexpr const wchar_t* KQ_VERSION_HANDLER_NAME = L"{C9FA1160-5985-11cf-86B8-00AA006297D6}";
inline constexpr const wchar_t* KQ_PERSISTENCE_FLAGS_NAME = L"{0AC38A10-5C17-11cf-86BA-00AA006297D6}";

// Chunks of the component's persisted state.
constexpr ULONG KQCHUNK_OCEX = 0x4F434558;   // "OCEX"
constexpr ULONG KQCHUNK_DMAP = 0x444D4150;   // "DMAP"
constexpr ULONG KQCHUNK_EOF = 0x454F4620;    // "EOF "
constexpr ULONG KQVERSION_0100 = 0x30313030; // "0100"
constexpr ULONG KQVERSION_0101 = 0x30313031;
constexpr ULONG KQVERSION_0102 = 0x30313032;
constexpr ULONG KQDMAP_TERMINATOR = 0xFFFFFFFFu;

// Persistence flags: the next state load keeps the start, keeps the
// duration, counts as a change.
constexpr ULONG KQPERSIST_KEEPSTART = 0x1;
constexpr ULONG KQPERSIST_KEEPDURATION = 0x2;
constexpr ULONG KQPERSIST_ASCHANGE = 0x4;

// DISPIDs of the base.
constexpr DISPID KQDISPID_STARTTIME = 1003;
constexpr DISPID KQDISPID_DURATION = 1004;
constexpr DISPID KQDISPID_PERSISTENCEFLAGS = 1012;
constexpr DISPID KQDISPID_UPDATEGLOBALOFFSET = 1015;
constexpr DISPID KQDISPID_IGNORED = 1017;
constexpr DISPID KQDISPID_PARENT = 1018;
constexpr DISPID KQDISPID_TRIMONRESIZE = 5000;
constexpr DISPID KQDISPID_PRESETNAME = 5303;

// Flags of every change notification the base sends.
constexpr ULONG KQCHANGE_FLAGS = 14;

// 30/1.001: the rate without a content.
constexpr double KQ_DEFAULT_TICKS_PER_SECOND = 30.0 / 1.001;

// Row builders. A getter for an animated property may take the time.
#define KQ_DISP_PROPERTY(dispid, name, vt, get, set)                                                                   \
    {                                                                                                                  \
        dispid, name, vt, KQDISP_PROPERTY, get, set, -1, nullptr, nullptr, 0, false, -1, 0                             \
    }
#define KQ_DISP_PROPERTY_DESC(dispid, name, vt, get, set, nameRes, flags)                                              \
    {                                                                                                                  \
        dispid, name, vt, KQDISP_PROPERTY, get, set, -1, nullptr, nullptr, 0, true, nameRes, flags                     \
    }
#define KQ_DISP_MEMBER(theClass, member, dispid, name, vt)                                                             \
    {                                                                                                                  \
        dispid, name, vt, KQDISP_MEMBER, nullptr, nullptr, KQ_COMPONENT_MEMBER_OFFSET(theClass, member), nullptr,      \
            nullptr, 0, false, -1, 0                                                                                   \
    }
#define KQ_DISP_MEMBER_DESC(theClass, member, dispid, name, vt, nameRes, flags)                                        \
    {                                                                                                                  \
        dispid, name, vt, KQDISP_MEMBER, nullptr, nullptr, KQ_COMPONENT_MEMBER_OFFSET(theClass, member), nullptr,      \
            nullptr, 0, true, nameRes, flags                                                                           \
    }
#define KQ_DISP_METHOD(dispid, name, vt, method, params, count)                                                        \
    {                                                                                                                  \
        dispid, name, vt, KQDISP_METHOD, nullptr, nullptr, -1, method, params, count, false, -1, 0                     \
    }
#define KQ_DISP_DESCRIPTOR(dispid, nameRes, flags)                                                                     \
    {                                                                                                                  \
        dispid, nullptr, VT_EMPTY, KQDISP_DESCRIPTOR, nullptr, nullptr, -1, nullptr, nullptr, 0, true, nameRes, flags  \
    }
#define KQ_DISP_END()                                                                                                  \
    {                                                                                                                  \
        -1, nullptr, VT_EMPTY, KQDISP_DESCRIPTOR, nullptr, nullptr, -1, nullptr, nullptr, 0, false, -1, 0              \
    }

// Offsets of members of classes that are not standard-layout are what the
// compiler lays out for a non-virtual inheritance chain.
#define KQ_COMPONENT_MEMBER_OFFSET(theClass, member)                                                                   \
    ([]() -> LONG {                                                                                                    \
        _Pragma("GCC diagnostic push");                                                                                \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"");                                                      \
        return static_cast<LONG>(offsetof(theClass, member));                                                          \
        _Pragma("GCC diagnostic pop");                                                                                 \
    }())

#define KQ_DECLARE_KQ_PROPERTIES_MAP()                                                                                 \
public:                                                                                                                \
    const KQ_PROPERTIES_MAP* GetKqPropertiesMap() const override;                                                      \
    [[maybe_unused]] static const KQ_PROPERTIES_MAP* GetThisKqPropertiesMap();                                         \
    static const KQ_PROPERTIES_MAP m_KqPropertiesMap;                                                                  \
    static const KQ_DISPATCH_ENTRY m_aKqPropertyEntries[];

// `baseMap` is a function returning the base class's map, or nullptr.
#define KQ_IMPLEMENT_PROPERTIES_MAP(theClass, baseMap)                                                                 \
    const KQ_PROPERTIES_MAP theClass::m_KqPropertiesMap{baseMap, theClass::m_aKqPropertyEntries};                      \
    const KQ_PROPERTIES_MAP* theClass::GetKqPropertiesMap() const                                                      \
    {                                                                                                                  \
        return &m_KqPropertiesMap;                                                                                     \
    }                                                                                                                  \
    const KQ_PROPERTIES_MAP* theClass::GetThisKqPropertiesMap()                                                        \
    {                                                                                                                  \
        return &m_KqPropertiesMap;                                                                                     \
    }

// The value helpers the getters and setters use.
HRESULT KQDispPut(VARIANT& out, double value);
HRESULT KQDispPut(VARIANT& out, float value);
HRESULT KQDispPut(VARIANT& out, LONG value);
HRESULT KQDispPut(VARIANT& out, SHORT value);
HRESULT KQDispPut(VARIANT& out, BYTE value);
HRESULT KQDispPutBool(VARIANT& out, BOOL value);
HRESULT KQDispPut(VARIANT& out, const wchar_t* value);
// Takes a reference.
HRESULT KQDispPut(VARIANT& out, IUnknown* value);

// ---------------------------------------------------------------- component

class COleComponentEx : public CKQCOMObject, public IDispatch, public IConnectionPointContainer {
    KQ_DECLARE_INTERFACE_MAP()

public:
    COleComponentEx();
    COleComponentEx(const COleComponentEx&) = delete;
    COleComponentEx& operator=(const COleComponentEx&) = delete;
    ~COleComponentEx() override;

    // The interface maps of deriving classes first, then the base's faces.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    void OnFinalRelease() override;

    // IDispatch over the tables of the class chain.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

    // IConnectionPointContainer: one point, IPropertyNotifySink.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // ---- the table
    virtual const KQ_PROPERTIES_MAP* GetKqPropertiesMap() const;
    static const KQ_PROPERTIES_MAP* GetThisKqPropertiesMap();
    const KQ_PROPERTIES_MAP* GetDispatchMap() const { return GetKqPropertiesMap(); }
    // The descriptor of a DISPID, searched from the class's own map up; null
    // for -1 or when none describes it. `map` receives the holding map.
    const KQ_DISPATCH_ENTRY* GetKqPropertyEntry(DISPID dispid, const KQ_PROPERTIES_MAP** map = nullptr) const;
    // The dispatch entry of a DISPID anywhere in the chain.
    const KQ_DISPATCH_ENTRY* GetDispatchEntry(DISPID dispid) const;
    // Reads a property row (through its getter or as a member), giving the
    // time 0.0 to the getter of an animated property.
    HRESULT GetEntryValue(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor, VARIANT& value);
    // Writes a property row as a property put; `value` must have the row's type.
    HRESULT SetEntryValue(const KQ_DISPATCH_ENTRY& entry, const VARIANT& value);
    // The maps from the root (the empty root map) to the class's own.
    std::vector<const KQ_PROPERTIES_MAP*> GetMapChain() const;

    // ---- edit braces and pages (the component-ex face)
    virtual const GUID* GetPropPageIDs(ULONG& count);
    virtual BOOL OnIsIntrinsicallyDynamic();
    virtual HRESULT OnGetPages(CAUUID* pages);
    virtual HRESULT OnGetNumEditBraces(ULONG* count);
    virtual HRESULT OnOpenEditBrace(ULONG mode);
    virtual HRESULT OnCloseEditBrace();
    virtual ULONG OnGetEditBraceModes();
    virtual HRESULT OnNotifyInvalidateProperty(ULONG flags);

    // ---- time span (the time-span face)
    virtual HRESULT OnGetStartTime(double* start);
    virtual HRESULT OnSetStartTime(double start);
    virtual HRESULT OnGetDuration(double* duration);
    virtual HRESULT OnSetDuration(double duration);
    virtual HRESULT OnInnerToOuter(double inner, double* outer);
    virtual HRESULT OnOuterToInner(double outer, double* inner);
    virtual HRESULT OnGetTrimMode(tagKQTRIMMODE* mode);
    virtual HRESULT OnSetTrimMode(tagKQTRIMMODE mode);
    virtual void SetTrimOnResize(short on);
    virtual short GetTrimOnResize();
    virtual HRESULT OnRoll(double delta);
    virtual HRESULT OnCutAtTime(double time, BOOL flag);

    // ---- animation
    virtual HRESULT OnSetKey(double time, const DISPID* dispids, const double* values, ULONG count, LONG mode);
    virtual HRESULT OnRemoveKey(double time, const DISPID* dispids, ULONG count, LONG mode);
    virtual HRESULT OnRemoveAnimation(const DISPID* dispids, ULONG count);
    virtual HRESULT OnEval(double time, const DISPID* dispids, double* values, ULONG count);
    virtual HRESULT OnNextKey(double time, const DISPID* dispids, ULONG count, double* next, LONG mode);
    virtual HRESULT OnPrevKey(double time, const DISPID* dispids, ULONG count, double* prev, LONG mode);
    virtual HRESULT OnFirstKey(const DISPID* dispids, ULONG count, double* first);
    virtual HRESULT OnLastKey(const DISPID* dispids, ULONG count, double* last);
    virtual HRESULT OnGetState(double time, const DISPID* dispids, ULONG count, ULONG* state, LONG mode);
    virtual HRESULT OnSetKeyRecursive();
    virtual HRESULT OnGetFCurve(const DISPID* dispids, IUnknown** curves, ULONG count, BOOL flag);
    virtual HRESULT OnGetGlobalTimeSpan(double* start, double* duration);
    virtual HRESULT OnSetCurveType(const DISPID* dispids, ULONG count, LONG type);
    virtual HRESULT OnIsAnimated(const DISPID* dispids, ULONG count);
    virtual HRESULT OnGetSource(DISPID dispid, REFIID iid, void** out, BOOL flag);
    virtual HRESULT OnSetSource(DISPID dispid, IKQMediaNode* node);
    virtual HRESULT ConvertToLocalTime(double time, double* local);
    virtual HRESULT ConvertToTimelineTime(double time, double* timeline);
    virtual HRESULT AdjustAnimatedVariable(ULONG flags);
    virtual HRESULT OnArePropertiesAnimated();

    virtual HRESULT GetBitmap(HBITMAP* bitmap);
    virtual HBITMAP GetBitmap(const wchar_t* name);
    virtual HBITMAP GetBitmap(ULONG index);
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

    // ---- persistence
    // False for the DISPIDs whose changes leave the component clean.
    virtual bool ChangesDirtyState(DISPID dispid);
    virtual HRESULT OnIsDirty();
    virtual HRESULT OnLoadState(IStream* stream);
    virtual HRESULT OnSaveState(IStream* stream, BOOL clearDirty);
    virtual HRESULT OnGetSizeMax(ULARGE_INTEGER* size);
    virtual HRESULT OnIsPresetDirty();
    virtual HRESULT OnLoadPreset(IStream* stream, ULONG flags);
    virtual HRESULT OnSavePreset(IStream* stream, BOOL clearDirty, ULONG flags);
    virtual HRESULT OnGetPresetSizeMax(ULARGE_INTEGER* size);
    virtual void SetDirtyState(int dirty);

    // ---- tree, names, parent and child
    virtual HRESULT OnGetUserName(wchar_t* buffer, ULONG size);
    virtual HRESULT OnGetTreeData(tagKQPropTreeNode** root, ULONG flags);
    // A group of properties shown under one node: its name resource and DISPIDs.
    struct tagGroupPropertyNodeHeader {
        LONG nameResource;
        USHORT count;
        const DISPID* dispids;
    };
    HRESULT GetEntryTreeNode(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor,
                             tagKQPropTreeNode** node, ULONG flags);
    // A childless node; it becomes *parent when that is null, else its last child.
    static HRESULT AddTreeNode(tagKQPropTreeNode** parent, const wchar_t* name, const wchar_t* displayName,
                               DISPID dispid, const VARIANT* value, SHORT animated, HBITMAP bitmap);
    HRESULT CreateLeafNodes(tagKQPropTreeNode* node, const tagGroupPropertyNodeHeader* header, ULONG flags);
    HRESULT CreateSubNodes(const tagGroupPropertyNodeHeader* headers, ULONG count, tagKQPropTreeNode* node,
                           ULONG flags);
    // The module whose string resources name the class's properties.
    virtual HINSTANCE GetResourceInstance();
    // 64 characters of task memory holding the component's display name.
    virtual HRESULT GetUserNameW(wchar_t** name);
    virtual HRESULT OnReplaceChild(IUnknown* oldChild, IUnknown* newChild);
    virtual HRESULT OnGetChildFamily(IUnknown* child, GUID* family);
    virtual HRESULT OnSetParent(IUnknown* parent);
    virtual HRESULT OnGetParent(REFIID iid, IUnknown** parent);

    // ---- lock and notification
    virtual CRITICAL_SECTION* GetLock();
    virtual void PropertyChanged(const GUID& property);
    virtual HRESULT OnPropertyChange(DISPID dispid, ULONG flags);
    virtual HRESULT OnXThreadNotify(DISPID dispid, void* userData);
    virtual HRESULT EnableXThreadNotification(BOOL enable);

    // ---- variables
    virtual BOOL FromDispidToVariable(DISPID dispid, IKqComponentVar*& variable);
    virtual HRESULT BindDispidToVariable(DISPID dispid, IKqComponentVar* variable);
    virtual HRESULT SetVariableStartTime();
    virtual void SetVariableDuration();
    virtual HRESULT OnTrimStart(double delta);
    virtual HRESULT OnTrimEnd(double delta);
    virtual HRESULT OnOnAnimChanged(IUnknown* curve, DISPID dispid);
    virtual HRESULT SetDefaults(ULONG flags);
    virtual HRESULT FlushAllTempValues();

    // ---- execution state and data aliases
    // One alias over all time named by the execution state, folded with the
    // aliases of the animated properties.
    virtual HRESULT OnGenerateStateAliases(CKQDataAliasArray& aliases);
    virtual HRESULT OnGenerateExecutionStateBlob(CKQSimpleExecutionState& state);
    // S_FALSE when no alias came out.
    virtual HRESULT OnGenerateAnimationAliases(CKQDataAliasArray& aliases);
    virtual HRESULT OnNewSampleRate();
    virtual HRESULT OnHandleEvent(REFGUID eventId, void* data);

    void PropLock();
    void PropUnLock();

    // The dispatch accessors of the base's table.
    LONG DispGetPersistenceFlags();
    void DispSetPersistenceFlags(LONG flags);
    BSTR DispGetPresetName();
    void DispSetPresetName(const wchar_t* name);
    double DispGetStartTime();
    void DispSetStartTime(double start);
    double DispGetDuration();
    void DispSetDuration(double duration);
    HRESULT DispUpdateGlobalOffset();

    // Folds `added` into `combined` over the span; a missing list is made.
    static HRESULT CombineAliases(const CKQSpan& span, CKQEnumDataAliases*& combined, const CKQDataAliasArray& added);
    // The preset load of IKQPresetPersistStream.
    HRESULT LoadPreset(IStream* stream, ULONG flags);
    // S_OK when the handler's answer is `version`, S_FALSE when another
    // version was reported; a map without a handler reports 0100.
    HRESULT CallVersionHandler(const KQ_PROPERTIES_MAP* map, ULONG version, IStream* stream, ULONG* mapVersion);

    IKqPropertyTree* GetPropertyTreeFace();
    IUnknown* GetControllingUnknown() { return static_cast<CKQCOMObject*>(this); }
    double GetTicksPerSecond() const { return m_dTicksPerSecond; }
    BOOL IsDirtyFlagSet() const { return m_bDirty; }
    ULONG GetPersistenceFlags() const { return m_ulPersistenceFlags; }
    BOOL IsLoading() const { return m_lLoading != 0; }

    static const KQ_PROPERTIES_MAP m_KqPropertiesMap;
    static const KQ_DISPATCH_ENTRY m_aKqPropertyEntries[];

protected:
    // The child that carries the component-ex and time-span bases and routes
    // their hooks to the component's virtuals.
    class COleComponentChild final : public CKQComponentEx, public CKQBaseTimespan {
    public:
        explicit COleComponentChild(COleComponentEx* owner) : m_pOwner(owner) {}

        BOOL OnIsIntrinsicallyDynamic() override { return m_pOwner->OnIsIntrinsicallyDynamic(); }
        HRESULT OnGetPages(CAUUID* pages) override { return m_pOwner->OnGetPages(pages); }
        const GUID* GetPropPageIDs(ULONG& count) override { return m_pOwner->GetPropPageIDs(count); }
        HRESULT OnGetNumEditBraces(ULONG* count) override { return m_pOwner->OnGetNumEditBraces(count); }
        HRESULT OnOpenEditBrace(ULONG mode) override { return m_pOwner->OnOpenEditBrace(mode); }
        HRESULT OnCloseEditBrace() override { return m_pOwner->OnCloseEditBrace(); }
        ULONG OnGetEditBraceModes() override { return m_pOwner->OnGetEditBraceModes(); }
        HRESULT OnNotifyInvalidateProperty(ULONG flags) override { return m_pOwner->OnNotifyInvalidateProperty(flags); }
        CRITICAL_SECTION* GetLock() override { return m_pOwner->GetLock(); }

        HRESULT OnGetStartTime(double* start) override { return m_pOwner->OnGetStartTime(start); }
        HRESULT OnSetStartTime(double start) override { return m_pOwner->OnSetStartTime(start); }
        HRESULT OnGetDuration(double* duration) override { return m_pOwner->OnGetDuration(duration); }
        HRESULT OnSetDuration(double duration) override { return m_pOwner->OnSetDuration(duration); }
        HRESULT OnInnerToOuter(double inner, double* outer) override { return m_pOwner->OnInnerToOuter(inner, outer); }
        HRESULT OnOuterToInner(double outer, double* inner) override { return m_pOwner->OnOuterToInner(outer, inner); }
        HRESULT OnTrimStart(double delta) override { return m_pOwner->OnTrimStart(delta); }
        HRESULT OnTrimEnd(double delta) override { return m_pOwner->OnTrimEnd(delta); }
        HRESULT OnRoll(double delta) override { return m_pOwner->OnRoll(delta); }
        HRESULT OnCutAtTime(double time, int flag) override { return m_pOwner->OnCutAtTime(time, flag); }
        HRESULT OnGetTrimMode(tagKQTRIMMODE* mode) override { return m_pOwner->OnGetTrimMode(mode); }
        HRESULT OnSetTrimMode(tagKQTRIMMODE mode) override { return m_pOwner->OnSetTrimMode(mode); }
        void SetTrimOnResize(short on) override { m_pOwner->SetTrimOnResize(on); }
        short GetTrimOnResize() override { return m_pOwner->GetTrimOnResize(); }
        void PropLock() override { m_pOwner->PropLock(); }
        void PropUnLock() override { m_pOwner->PropUnLock(); }
        HRESULT SetVariableStartTime() override { return m_pOwner->SetVariableStartTime(); }
        void SetVariableDuration() override { m_pOwner->SetVariableDuration(); }
        void PropertyChanged(const GUID& property) override { m_pOwner->PropertyChanged(property); }
        void SetDirtyState(int dirty) override { m_pOwner->SetDirtyState(dirty); }

        // The bases' own behaviour, for the component's defaults.
        CKQComponentEx& Ex() { return *this; }
        CKQBaseTimespan& Span() { return *this; }
        std::wstring& PresetName() { return m_strPresetName; }
        double& Start() { return m_dStart; }
        double& Duration() { return m_dDuration; }
        ULONG& PendingInvalidation() { return m_ulPendingInvalidation; }
        tagKQ_TRIMMODE& TrimMode() { return m_eTrimMode; }

    private:
        COleComponentEx* m_pOwner;
    };

    // One wrapper per interface: it forwards each method to a virtual of the
    // owning component, found from the wrapper's fixed place in the object.
#define KQ_COMPONENT_WRAPPER_IUNKNOWN(wrapperClass, member)                                                            \
    COleComponentEx* Owner() const                                                                                     \
    {                                                                                                                  \
        _Pragma("GCC diagnostic push")                                                                                 \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<COleComponentEx*>(        \
                reinterpret_cast<char*>(const_cast<wrapperClass*>(this)) - offsetof(COleComponentEx, member));         \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }                                                                                                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override                                                      \
    {                                                                                                                  \
        return Owner()->QueryInterface(riid, ppv);                                                                     \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return Owner()->AddRef();                                                                                      \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return Owner()->Release();                                                                                     \
    }

    class XKQPresetPersistStream final : public IKQPresetPersistStream {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XKQPresetPersistStream, m_xKQPresetPersistStream)
        STDMETHODIMP GetClassID(CLSID* clsid) override { return Owner()->GetClassID(clsid); }
        STDMETHODIMP IsDirty() override { return Owner()->OnIsDirty(); }
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override
        {
            return Owner()->OnSaveState(stream, clearDirty);
        }
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return Owner()->OnGetSizeMax(size); }
        STDMETHODIMP IsPresetDirty() override { return Owner()->OnIsPresetDirty(); }
        STDMETHODIMP LoadPreset(IStream* stream, ULONG flags) override { return Owner()->LoadPreset(stream, flags); }
        STDMETHODIMP SavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override
        {
            return Owner()->OnSavePreset(stream, clearDirty, flags);
        }
        STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER* size) override { return Owner()->OnGetPresetSizeMax(size); }
    };
    class XPropertyTree final : public IKqPropertyTree {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XPropertyTree, m_xPropertyTree)
        STDMETHODIMP GetUserName(wchar_t* buffer, ULONG size) override { return Owner()->OnGetUserName(buffer, size); }
        STDMETHODIMP GetTreeData(tagKQPropTreeNode** root, ULONG flags) override
        {
            return Owner()->OnGetTreeData(root, flags);
        }
    };
    class XSpecifyPropertyPages final : public ISpecifyPropertyPages {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XSpecifyPropertyPages, m_xSpecifyPropertyPages)
        STDMETHODIMP GetPages(CAUUID* pages) override { return Owner()->OnGetPages(pages); }
    };
    class XLock final : public IKQLock {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XLock, m_xLock)
        STDMETHODIMP Lock() override { return Owner()->PropLock(), S_OK; }
        STDMETHODIMP Unlock() override { return Owner()->PropUnLock(), S_OK; }
    };
    class XTimeSpan final : public IKQTimeSpan {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XTimeSpan, m_xTimeSpan)
        STDMETHODIMP GetStart(double* start) override { return Owner()->OnGetStartTime(start); }
        STDMETHODIMP SetStart(double start) override { return Owner()->OnSetStartTime(start); }
        STDMETHODIMP GetDuration(double* duration) override { return Owner()->OnGetDuration(duration); }
        STDMETHODIMP SetDuration(double duration) override { return Owner()->OnSetDuration(duration); }
    };
    class XKQTimeTranslate final : public IKQTimeTranslate {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XKQTimeTranslate, m_xKQTimeTranslate)
        STDMETHODIMP InnerToOuter(double inner, double* outer) override
        {
            return Owner()->OnInnerToOuter(inner, outer);
        }
        STDMETHODIMP OuterToInner(double outer, double* inner) override
        {
            return Owner()->OnOuterToInner(outer, inner);
        }
    };
    class XAnim final : public IKqAnim {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XAnim, m_xAnim)
        STDMETHODIMP SetKey(double t, const DISPID* d, const double* v, ULONG n, LONG mode) override
        {
            return Owner()->OnSetKey(t, d, v, n, mode);
        }
        STDMETHODIMP RemoveKey(double t, const DISPID* d, ULONG n, LONG mode) override
        {
            return Owner()->OnRemoveKey(t, d, n, mode);
        }
        STDMETHODIMP RemoveAnimation(const DISPID* d, ULONG n) override { return Owner()->OnRemoveAnimation(d, n); }
        STDMETHODIMP Eval(double t, const DISPID* d, double* v, ULONG n) override
        {
            return Owner()->OnEval(t, d, v, n);
        }
        STDMETHODIMP NextKey(double t, const DISPID* d, ULONG n, double* next, LONG mode) override
        {
            return Owner()->OnNextKey(t, d, n, next, mode);
        }
        STDMETHODIMP PrevKey(double t, const DISPID* d, ULONG n, double* prev, LONG mode) override
        {
            return Owner()->OnPrevKey(t, d, n, prev, mode);
        }
        STDMETHODIMP FirstKey(const DISPID* d, ULONG n, double* first) override
        {
            return Owner()->OnFirstKey(d, n, first);
        }
        STDMETHODIMP LastKey(const DISPID* d, ULONG n, double* last) override { return Owner()->OnLastKey(d, n, last); }
        STDMETHODIMP GetState(double t, const DISPID* d, ULONG n, ULONG* state, LONG mode) override
        {
            return Owner()->OnGetState(t, d, n, state, mode);
        }
        STDMETHODIMP SetKeyRecursive() override { return Owner()->OnSetKeyRecursive(); }
        STDMETHODIMP GetFCurve(const DISPID* d, IUnknown** curves, ULONG n, BOOL flag) override
        {
            return Owner()->OnGetFCurve(d, curves, n, flag);
        }
        STDMETHODIMP GetGlobalTimeSpan(double* start, double* duration) override
        {
            return Owner()->OnGetGlobalTimeSpan(start, duration);
        }
        STDMETHODIMP SetCurveType(const DISPID* d, ULONG n, LONG type) override
        {
            return Owner()->OnSetCurveType(d, n, type);
        }
        STDMETHODIMP IsAnimated(const DISPID* d, ULONG n) override { return Owner()->OnIsAnimated(d, n); }
        STDMETHODIMP GetSource(DISPID d, REFIID iid, void** out, BOOL flag) override
        {
            return Owner()->OnGetSource(d, iid, out, flag);
        }
        STDMETHODIMP SetSource(DISPID d, IKQMediaNode* node) override { return Owner()->OnSetSource(d, node); }
    };
    class XAnimNotifySink final : public IKqAnimNotifySink {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XAnimNotifySink, m_xAnimNotifySink)
        STDMETHODIMP OnAnimChanged(IUnknown* curve, DISPID dispid) override
        {
            return Owner()->OnOnAnimChanged(curve, dispid);
        }
    };
    class XXThreadNotifySink final : public IKQXThreadNotifySink {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XXThreadNotifySink, m_xXThreadNotifySink)
        STDMETHODIMP Notify(ULONG code, void* userData) override
        {
            return Owner()->OnXThreadNotify(static_cast<DISPID>(code), userData);
        }
        STDMETHODIMP ReleaseUserData(void*) override { return S_OK; }
    };
    class XChild final : public IKQChild {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XChild, m_xChild)
        STDMETHODIMP SetParent(IUnknown* parent) override { return Owner()->OnSetParent(parent); }
        STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override { return Owner()->OnGetParent(riid, parent); }
    };
    class XParent final : public IKQParent {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XParent, m_xParent)
        STDMETHODIMP ReplaceChild(IUnknown* o, IUnknown* n) override { return Owner()->OnReplaceChild(o, n); }
        STDMETHODIMP GetChildFamily(IUnknown* c, GUID* f) override { return Owner()->OnGetChildFamily(c, f); }
    };
    class XKqEffectTimeWindow final : public IKqEffectTimeWindow {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XKqEffectTimeWindow, m_xKqEffectTimeWindow)
        STDMETHODIMP TrimStart(double delta) override { return Owner()->OnTrimStart(delta); }
        STDMETHODIMP TrimEnd(double delta) override { return Owner()->OnTrimEnd(delta); }
        STDMETHODIMP GetTrimMode(tagKQTRIMMODE* mode) override { return Owner()->OnGetTrimMode(mode); }
        STDMETHODIMP SetTrimMode(tagKQTRIMMODE mode) override { return Owner()->OnSetTrimMode(mode); }
        STDMETHODIMP Roll(double delta) override { return Owner()->OnRoll(delta); }
        STDMETHODIMP CutAtTime(double time, BOOL flag) override { return Owner()->OnCutAtTime(time, flag); }
    };
    class XKQEditBrace final : public IKQEditBrace {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XKQEditBrace, m_xKQEditBrace)
        STDMETHODIMP GetNumBraces(ULONG* count) override { return Owner()->OnGetNumEditBraces(count); }
        STDMETHODIMP_(ULONG) GetBraceModes() override { return Owner()->OnGetEditBraceModes(); }
        STDMETHODIMP OpenBrace(ULONG mode) override { return Owner()->OnOpenEditBrace(mode); }
        STDMETHODIMP CloseBrace() override { return Owner()->OnCloseEditBrace(); }
    };
    class XKQGenericEvent final : public IKQGenericEvent {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XKQGenericEvent, m_xKQGenericEvent)
        STDMETHODIMP HandleEvent(REFGUID eventId, void* data) override { return Owner()->OnHandleEvent(eventId, data); }
    };
    class XKQContentAccessor final : public IKQContentAccessor {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XKQContentAccessor, m_xKQContentAccessor)
        STDMETHODIMP GetContent(REFIID iid, void** out) override;
    };
    // The property-notify connection point: its connections in advise order.
    class XPropNotifSink final : public IConnectionPoint {
    public:
        KQ_COMPONENT_WRAPPER_IUNKNOWN(XPropNotifSink, m_xPropNotifSink)
        STDMETHODIMP GetConnectionInterface(IID* iid) override;
        STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
        STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
        STDMETHODIMP Unadvise(DWORD cookie) override;
        STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

        ~XPropNotifSink();
        // The connected sinks with a reference each, last connected first.
        std::vector<IPropertyNotifySink*> TakeSinks();

    private:
        std::mutex m_lock;
        std::vector<std::pair<DWORD, IPropertyNotifySink*>> m_connections;
        DWORD m_nextCookie = 1;
    };
#undef KQ_COMPONENT_WRAPPER_IUNKNOWN

    // Persistence steps, exposed to deriving classes.
    HRESULT SaveEntry(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor, KQStreamHelper& helper,
                      IStream* stream, BOOL clearDirty);
    HRESULT LoadEntry(KQStreamHelper& helper, IStream* stream, ULONG topVersion);
    HRESULT EntrySize(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor, ULARGE_INTEGER* size);
    // The identity of the execution state.
    void CorrelateExecutionState(GUID& identity);
    void CorrelateEntryWithAnimationAliases(CKQDataAliasArray& aliases, const KQ_DISPATCH_ENTRY& entry);
    void CorrelateFCurveWithAnimationAliases(IUnknown* curve, CKQDataAliasArray& aliases);
    void CorrelateFCurveWithAnimationAliases(double value, CKQDataAliasArray& aliases);
    HRESULT SaveTimeAliasVerification()
    {
        return S_OK;
    }
    // Whether the variable names one content over the span ([0, duration]
    // without one): TRUE for no variable or an unanimated one.
    BOOL IsCurveConstant(IKqComponentVar* variable, const CKQSpan* span = nullptr);
    // The key tolerance of an animation mode: bit 1 gives -1.0.
    static double GetTolerance(LONG mode)
    {
        return (mode & 0x2) ? -1.0 : 0.0;
    }

    COleComponentChild m_child;
    std::wstring& m_strPresetName;
    double& m_dStart;
    double& m_dDuration;
    ULONG& m_ulPendingInvalidation;
    tagKQ_TRIMMODE& m_eTrimMode;

    XSpecifyPropertyPages m_xSpecifyPropertyPages;
    XKQPresetPersistStream m_xKQPresetPersistStream;
    XPropertyTree m_xPropertyTree;
    XTimeSpan m_xTimeSpan;
    XKQTimeTranslate m_xKQTimeTranslate;
    XLock m_xLock;
    XParent m_xParent;
    XChild m_xChild;
    XAnim m_xAnim;
    XAnimNotifySink m_xAnimNotifySink;
    XXThreadNotifySink m_xXThreadNotifySink;
    XKqEffectTimeWindow m_xKqEffectTimeWindow;
    XKQEditBrace m_xKQEditBrace;
    XKQGenericEvent m_xKQGenericEvent;
    XKQContentAccessor m_xKQContentAccessor;
    XPropNotifSink m_xPropNotifSink;

    // DISPID to the variable that holds the animated property.
    std::map<DISPID, IKqComponentVar*> m_mapVariables;
    CRITICAL_SECTION m_PropLock;
    double m_dTicksPerSecond = 1.0;
    IUnknown* m_pParent = nullptr;
    IKQXThreadNotifier* m_pXThreadNotifier = nullptr;
    ULONG m_ulPersistenceFlags = 0;
    LONG m_lLoading = 0;
    BOOL m_bDirty = FALSE;
    IKQContent* m_pContent = nullptr;

private:
    HRESULT InvokeEntry(const KQ_DISPATCH_ENTRY& entry, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError);
    void ForEachVariable(void (*action)(IKqComponentVar&, void*), void* context);
};

// The root of every table chain: the empty map under the component's own.
const KQ_PROPERTIES_MAP* KQGetRootPropertiesMap();
