// Property containers: the base of every media-core object that publishes
// typed properties. A class declares a static property map whose rows name a
// parameter definition and the member that holds the value; the container
// resolves a property identifier (the definition's GUID) to its row, reads,
// writes and converts values, holds dynamic (run-time, multi-valued)
// properties, announces changes to advised sinks and enumerates its
// properties into property records.
//
// Declaring a container class:
//
//     class CGain : public CKQPropertyContainer {
//         KQ_DECLARE_PROPERTIES_MAP()
//     public:
//         double m_dGain = 1.0;
//     };
//     KQ_BEGIN_PROPERTIES_MAP(CGain, CKQPropertyContainer, &g_hModule)
//         KQ_PROPERTY_ENTRY(new CKQParamDefBoundedDouble(...), KQ_MEMBER_OFFSET(CGain, m_dGain), 0xFFFFFFFF)
//     KQ_END_PROPERTIES_MAP()
//
// The container must be the first base of the class, so that member offsets
// count from the container's own start.
#pragma once

#include <corbel/animation_curves.h>
#include <corbel/com_object.h>
#include <corbel/component_hierarchy.h>
#include <corbel/param_def.h>
#include <corbel/param_dict.h>
#include <corbel/persistence.h>
#include <corbel/prop_component.h>
#include <corbel/property.h>
#include <kestral/time_span.h>

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

// {2BABED40-B813-11CF-B646-00A024191AE0}
DEFINE_GUID(IID_IKQProperties, 0x2BABED40, 0xB813, 0x11CF, 0xB6, 0x46, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {090F5C10-DA57-11CF-91BF-00AA00624C2D}
DEFINE_GUID(IID_IKQEnumProperties, 0x090F5C10, 0xDA57, 0x11CF, 0x91, 0xBF, 0x00, 0xAA, 0x00, 0x62, 0x4C, 0x2D);

// Special property identifiers.
// {25951740-44CC-11D1-A074-080036F52502}
DEFINE_GUID(KQPROPID_State, 0x25951740, 0x44CC, 0x11D1, 0xA0, 0x74, 0x08, 0x00, 0x36, 0xF5, 0x25, 0x02);
// {5B192010-2C0D-11D0-82AB-00A0243F1013}
DEFINE_GUID(KQPROPID_AllProperties, 0x5B192010, 0x2C0D, 0x11D0, 0x82, 0xAB, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {96BBD590-4EBD-11D0-82B5-00A0243F1013}
DEFINE_GUID(KQPROPID_NoProperty, 0x96BBD590, 0x4EBD, 0x11D0, 0x82, 0xB5, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {757133B0-4BD8-11D1-B6A3-00A024191AE0}
DEFINE_GUID(KQPROPID_ObjectName, 0x757133B0, 0x4BD8, 0x11D1, 0xB6, 0xA3, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {15FC59C1-AE88-45DE-B7A2-FC27DDAD94FF}: bypass, passing the first input through (VT_BOOL)
DEFINE_GUID(KQPROPID_Bypass, 0x15FC59C1, 0xAE88, 0x45DE, 0xB7, 0xA2, 0xFC, 0x27, 0xDD, 0xAD, 0x94, 0xFF);

// {B1F1D3BF-A2F8-4769-AB41-F8BD49BFFA98}: sent before a source is bound
DEFINE_GUID(KQPROPID_SourceChanging, 0xB1F1D3BF, 0xA2F8, 0x4769, 0xAB, 0x41, 0xF8, 0xBD, 0x49, 0xBF, 0xFA, 0x98);
// {97ABAAC2-6179-475F-A136-F1CD88B04C7D}: sent after a source is bound
DEFINE_GUID(KQPROPID_SourceChanged, 0x97ABAAC2, 0x6179, 0x475F, 0xA1, 0x36, 0xF1, 0xCD, 0x88, 0xB0, 0x4C, 0x7D);
// {C9493C59-FA9A-4D40-86FC-99DD841186F2}: of a source, the property it animates (type 96)
DEFINE_GUID(KQPROPID_AnimatedProperty, 0xC9493C59, 0xFA9A, 0x4D40, 0x86, 0xFC, 0x99, 0xDD, 0x84, 0x11, 0x86, 0xF2);
// {6B7610D4-1BA7-4C83-97A3-211F56453822}: of a source, the index of the value it animates (VT_UI4)
DEFINE_GUID(KQPROPID_AnimatedIndex, 0x6B7610D4, 0x1BA7, 0x4C83, 0x97, 0xA3, 0x21, 0x1F, 0x56, 0x45, 0x38, 0x22);

// Parameter identifiers of KQPARAMS lists.
// {1ED4F2F0-C90F-11D1-95F2-0000F875C468}
DEFINE_GUID(KQPARAM_Index, 0x1ED4F2F0, 0xC90F, 0x11D1, 0x95, 0xF2, 0x00, 0x00, 0xF8, 0x75, 0xC4, 0x68);
// {1ED4F2F1-C90F-11D1-95F2-0000F875C468}
DEFINE_GUID(KQPARAM_Time, 0x1ED4F2F1, 0xC90F, 0x11D1, 0x95, 0xF2, 0x00, 0x00, 0xF8, 0x75, 0xC4, 0x68);
// {1ED4F2F2-C90F-11D1-95F2-0000F875C468}
DEFINE_GUID(KQPARAM_ValueCount, 0x1ED4F2F2, 0xC90F, 0x11D1, 0x95, 0xF2, 0x00, 0x00, 0xF8, 0x75, 0xC4, 0x68);
// {1ACDF712-0094-11D2-9E3D-00A0C982CCE4}
DEFINE_GUID(KQPARAM_ParamDef, 0x1ACDF712, 0x0094, 0x11D2, 0x9E, 0x3D, 0x00, 0xA0, 0xC9, 0x82, 0xCC, 0xE4);

// Attributes a container answers per property.
// {47221870-3AB8-4E46-94CA-91540FEC1BA1}: the property uses its default value (VT_BOOL)
DEFINE_GUID(KQATTR_UDV, 0x47221870, 0x3AB8, 0x4E46, 0x94, 0xCA, 0x91, 0x54, 0x0F, 0xEC, 0x1B, 0xA1);
// {7AE5AD72-7487-47A1-8729-11B80F671EA1}
DEFINE_GUID(KQATTR_UDVHierarchy, 0x7AE5AD72, 0x7487, 0x47A1, 0x87, 0x29, 0x11, 0xB8, 0x0F, 0x67, 0x1E, 0xA1);
// {D489AB08-6DDE-11D2-8D7D-00A0C982A649}
DEFINE_GUID(KQATTR_ObjectName, 0xD489AB08, 0x6DDE, 0x11D2, 0x8D, 0x7D, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {BF77E8D4-BC52-11D2-8D9A-00A0C982A649}
DEFINE_GUID(KQATTR_Capabilities, 0xBF77E8D4, 0xBC52, 0x11D2, 0x8D, 0x9A, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {F81570A0-C11E-11D2-8D9A-00A0C982A649}: the changed attribute of an attribute notification (VT_CLSID)
DEFINE_GUID(KQPARAM_AttributeID, 0xF81570A0, 0xC11E, 0x11D2, 0x8D, 0x9A, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);

// {59F9D6BE-9663-11D0-B05C-00A0C90640EC}
DEFINE_GUID(IID_IKQAnimation, 0x59F9D6BE, 0x9663, 0x11D0, 0xB0, 0x5C, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xEC);
// {58D46A10-FC6C-11CF-BA4F-00A024189A72}
DEFINE_GUID(IID_IKQEditBrace, 0x58D46A10, 0xFC6C, 0x11CF, 0xBA, 0x4F, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// Binding curves to the values of an object's animatable properties.
struct IKQAnimation : IUnknown {
    // A null source unbinds.
    STDMETHOD(SetSource)(REFGUID id, const KQPARAMS* params, IKQMediaNode* source) PURE;
    STDMETHOD(GetSource)(REFGUID id, const KQPARAMS* params, REFIID riid, void** out) PURE;
    // S_OK while the property's curve has keys.
    STDMETHOD(IsAnimated)(REFGUID id) PURE;

protected:
    ~IKQAnimation() = default;
};

// Brackets around a series of edits, per thread. A brace's mode is the OR of
// its own and those of the braces it is nested in; while the modes hold all
// of 0x80000003 the object holds its change notifications back and sends one
// for all properties when that bracket closes.
struct IKQEditBrace : IUnknown {
    // S_OK while any thread has a brace open.
    STDMETHOD(GetNumBraces)(ULONG* count) PURE;
    STDMETHOD_(ULONG, GetBraceModes)() PURE;
    STDMETHOD(OpenBrace)(ULONG modes) PURE;
    // S_OK when the last brace of all threads closed, else S_FALSE.
    STDMETHOD(CloseBrace)() PURE;

protected:
    ~IKQEditBrace() = default;
};

// The brace mode that holds notifications back.
constexpr ULONG KQBRACE_DEFER = 0x80000003u;

// Capability bits of a property.
constexpr WORD KQCAPS_ANIMATABLE = 0x0001;
constexpr WORD KQCAPS_PERSISTABLE = 0x0004;
constexpr WORD KQCAPS_NOEXECUTION = 0x0008;
constexpr WORD KQCAPS_NONOTIFY = 0x0010;
constexpr WORD KQCAPS_STRICTTYPE = 0x0020;
constexpr WORD KQCAPS_NOCONVERSION = 0x0040;
constexpr WORD KQCAPS_NOPRESET = 0x0080;

// Notification kinds of OnPropertyNotify.
constexpr WORD KQPROPNOTIFY_CHANGED = 1;
constexpr WORD KQPROPNOTIFY_ADDED = 2;
constexpr WORD KQPROPNOTIFY_REMOVED = 8;

struct IKQEnumProperties : IUnknown {
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Clone)(IKQEnumProperties** out) PURE;
    // Records are stepped by their own size fields.
    STDMETHOD(Next)(ULONG count, tagKqProperty* records, ULONG* fetched) PURE;

protected:
    ~IKQEnumProperties() = default;
};

// {F10BBB40-DCE6-11CF-8290-00A0243F1013}
DEFINE_GUID(IID_IKQPropertyNotifySink, 0xF10BBB40, 0xDCE6, 0x11CF, 0x82, 0x90, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);

struct IKQPropertyNotifySink : IUnknown {
    STDMETHOD(BeginChanges)(REFGUID id, IUnknown* source) PURE;
    STDMETHOD(PropertyChanged)
    (REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params, WORD classification) PURE;
    STDMETHOD(PropertyAdded)
    (REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params, WORD classification) PURE;
    STDMETHOD(PropertyRemoved)
    (REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params, WORD classification) PURE;
    STDMETHOD(EndChanges)(REFGUID id, IUnknown* source) PURE;

protected:
    ~IKQPropertyNotifySink() = default;
};

struct IKQProperties : IUnknown {
    STDMETHOD(GetShortName)(wchar_t* buffer, ULONG size) PURE;
    STDMETHOD(GetLongName)(wchar_t* buffer, ULONG size) PURE;
    STDMETHOD(GetThumbnail)(HBITMAP* out) PURE;
    STDMETHOD(EnumProperties)(IKQEnumProperties** out, ULONG flags) PURE;
    STDMETHOD(GetPropertyInfo)(REFGUID id, ULONG index, tagKqProperty* out) PURE;
    STDMETHOD(GetValue)(REFGUID id, KQVARIANT* out, const KQPARAMS* params) PURE;
    STDMETHOD(SetValue)(REFGUID id, const KQVARIANT* value, const KQPARAMS* params, IKQPropertyNotifySink* sink) PURE;
    STDMETHOD(Advise)(IKQPropertyNotifySink* sink) PURE;
    STDMETHOD(Unadvise)(IKQPropertyNotifySink* sink) PURE;
    STDMETHOD(About)(HWND owner) PURE;
    STDMETHOD(EnumPropertiesOfType)(IKQEnumProperties** out, ULONG flags, REFGUID id) PURE;
    STDMETHOD(ChangeState)(ULONG state) PURE;

protected:
    ~IKQProperties() = default;
};

// {F4F5794A-547E-11D2-8D74-00A0C982A649}
DEFINE_GUID(IID_IKQVariableNotifySink2, 0xF4F5794A, 0x547E, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);

// How an animated variable reports a change of the value it drives.
struct IKQVariableNotifySink2 : IUnknown {
    STDMETHOD(NotifyChange)(void* variable, REFGUID id, ULONG flags, tagKQTIMESPAN* span) PURE;

protected:
    ~IKQVariableNotifySink2() = default;
};

// One value of a dynamic property. The value is held in its own storage by
// type (inline scalars, owned blocks, strings, interfaces with a reference).
class CKQDynamicPropertyInfo {
public:
    CKQDynamicPropertyInfo();
    CKQDynamicPropertyInfo(IKQParamDef* definition, const KQVARIANT* value);

    // Clears `out` first; DISP_E_BADVARTYPE for a type without storage.
    HRESULT GetValue(KQVARIANT* out) const;
    // Converts to the definition's type unless its capabilities say not to.
    // A value that cannot be stored leaves the record as it was.
    HRESULT SetValue(const KQVARIANT* value);
    void ClearUnionValue();
    // ClearUnionValue and the release of the definition.
    void Clear();

    IKQParamDef* InternalGetDefinition() const { return m_pDefinition; }
    USHORT GetIdentifier() const { return m_usIdentifier; }
    void SetIdentifier(USHORT identifier) { m_usIdentifier = identifier; }
    // The animation key of this value: the identifier minus 0x2030000.
    ULONG GetKeyIdentifier() const { return static_cast<ULONG>(m_usIdentifier) - 0x2030000u; }

private:
    friend class CKQPropertiesMapEntry;
    IKQParamDef* m_pDefinition = nullptr; // one reference
    // The value or the owned block it lives in.
    union {
        ULONGLONG m_ullInline;
        void* m_pBlock;
    };
    VARTYPE m_vt = VT_EMPTY;
    USHORT m_usIdentifier = 0xFFFF;
};

// One row of a property map: a static property (kind 1) with its definition
// and the member that holds the value, or a dynamic property (kind 2) with
// its values; kind 0 closes a map.
class CKQPropertiesMapEntry {
public:
    CKQPropertiesMapEntry();
    CKQPropertiesMapEntry(IKQParamDef* definition, ULONG offset, ULONG size);
    ~CKQPropertiesMapEntry();
    // Copies the fields; used for the closing row of a map only.
    CKQPropertiesMapEntry(const CKQPropertiesMapEntry&) = delete;
    CKQPropertiesMapEntry& operator=(const CKQPropertiesMapEntry&) = delete;

    BOOL IsStatic() const { return m_usKind == 1; }
    BOOL IsDynamic() const { return m_usKind == 2; }
    USHORT GetKind() const { return m_usKind; }
    ULONG GetOffset() const { return m_usKind == 1 ? m_ulOffset : 0xFFFFFFFFu; }
    ULONG GetSizeOfVariable() const { return m_ulSize; }
    // The definition of value `index` (of the row for a static row), no reference.
    IKQParamDef* GetDefinition(ULONG index = 0) const;
    // The row's VARTYPE, capabilities and classification, from its value-0 definition.
    VARTYPE GetVariantType() const;
    WORD GetCapabilities() const;
    WORD GetClassification() const;
    ULONG GetNbValue() const;
    HRESULT GetDynamicValue(ULONG index, KQVARIANT* out) const;
    HRESULT SetDynamicValue(ULONG index, const KQVARIANT* value);
    BOOL IsAnimatable() const;
    BOOL IsPersistable(ULONG flags) const;
    BOOL DoesAffectExecution() const;
    HRESULT AddDynamicValue(IKQParamDef* definition, KQVARIANT value, ULONG* index);
    std::vector<CKQDynamicPropertyInfo>* GetDynamicValues() const { return m_pValues; }

private:
    union {
        IKQParamDef* m_pDefinition;                     // kind 1
        std::vector<CKQDynamicPropertyInfo>* m_pValues; // kind 2
    };
    ULONG m_ulOffset = 0;
    ULONG m_ulSize = 0xFFFFFFFFu;
    USHORT m_usKind = 0;
};

struct KQPROPERTIES_MAP {
    const KQPROPERTIES_MAP* pBaseMap;
    CKQPropertiesMapEntry* pEntries;
    ULONG* puiCount;
    const HINSTANCE* phModule;
};

// Offsets of static rows: a member of the object itself, or a value at
// `inner` bytes behind a pointer member (a null pointer fails with E_POINTER).
constexpr ULONG KQ_DIRECT_MEMBER(std::ptrdiff_t offset)
{
    return 0xFFFF0000u | (static_cast<ULONG>(offset) & 0xFFFFu);
}
constexpr ULONG KQ_INDIRECT_MEMBER(std::ptrdiff_t pointerOffset, std::ptrdiff_t inner)
{
    return (static_cast<ULONG>(inner) << 16) | (static_cast<ULONG>(pointerOffset) & 0xFFFFu);
}
#define KQ_MEMBER_OFFSET(theClass, member) KQ_DIRECT_MEMBER(offsetof(theClass, member))

class CKQEnumProperties;

// The container lock: recursive, and able to say which thread holds it and
// how often, so that a notification can let go of every hold of the calling
// thread while sinks run and take them all back afterwards.
class CKQPropertyLock {
public:
    void Lock();
    void Unlock();
    // Leaves every hold of the calling thread; answers how many there were.
    int ReleaseAll();
    void RestoreAll(int holds);
    bool IsHeldByCaller() const { return m_owner.load() == std::this_thread::get_id(); }
    int GetDepth() const { return m_depth; }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
};

class CMapInstanceAttribute;

// Rows of a class's static hierarchy map: the root row first, then the tree
// in document order up to a KQHP_END row.
constexpr USHORT KQHP_GROUP = 2;
constexpr USHORT KQHP_LEAF = 3;
constexpr USHORT KQHP_END_GROUP = 4;
constexpr USHORT KQHP_END = 5;
constexpr USHORT KQHP_DYN_LEAF = 6;
constexpr USHORT KQHP_DYN_GROUP = 7;
constexpr USHORT KQHP_END_DYN_GROUP = 8;

struct tagKQHierarchyProperty {
    USHORT kind;
    USHORT reserved;
    LONG unused;
    const GUID* type;       // the component's type identifier
    const GUID* definition; // the identifier of its parameter definition
};

struct tagKQHierarchyMap {
    const tagKQHierarchyMap* base;
    const tagKQHierarchyProperty* rows;
};

// The process-wide registry of component trees shared by the containers of
// a class, by hierarchy class identifier, with a use count.
class CMapHierarchicalView {
public:
    ~CMapHierarchicalView();
    // S_FALSE when a tree is registered already; the caller keeps its own.
    HRESULT Register(REFGUID clsid, CKQRootPropComponent* root);
    // S_OK and the registered tree with one more use, or S_FALSE.
    HRESULT Adopt(REFGUID clsid, CKQRootPropComponent** root);
    // The registered tree without taking a use, or null.
    CKQRootPropComponent* Lookup(REFGUID clsid);
    // Gives a container's tree back: a registered tree loses one use and is
    // destroyed with its last; any other tree is destroyed at once.
    void GiveBack(CKQRootPropComponent* root);
    // The uses of the registered tree, 0 when none.
    ULONG GetUseCount(REFGUID clsid);

private:
    struct Entry {
        CKQRootPropComponent* root;
        ULONG uses;
    };
    std::mutex m_lock;
    std::map<GUID, Entry, CKQCompareGUID> m_map;
};
extern CMapHierarchicalView k_HierarchyMap;

class CMapDefaultValue;
class CKQBaseVariable;

// The animation map: a variable per animated property value, by animation
// key, each held with one reference.
using CKQAnimationMap = std::map<ULONG, CKQBaseVariable*>;

class CKQBasePropertyContainer : public IKQProperties,
                                 public IKQPresetPersistStream,
                                 public IKQAnimation,
                                 public IKQVariableNotifySink2,
                                 public IKQComponentHierarchy,
                                 public IKQPropComponent,
                                 public IKQEditBrace {
public:
    // Chunks of the container stream.
    static constexpr ULONG k_dwTopChunk = 0x544F5020;             // "TOP "
    static constexpr ULONG k_dwTopVersion = 0x30313030;           // "0100"
    static constexpr ULONG k_dwStaticMapChunk = 0x534D4150;       // "SMAP"
    static constexpr ULONG k_dwOldStaticMapVersion = 0x30313030;  // "0100"
    static constexpr ULONG k_dwStaticMapVersion = 0x30323030;     // "0200"
    static constexpr ULONG k_dwDynamicMapChunk = 0x444D4150;      // "DMAP"
    static constexpr ULONG k_dwOldDynamicMapVersion = 0x30313030; // "0100"
    static constexpr ULONG k_dwDynamicMapVersion = 0x30323030;    // "0200"
    static constexpr ULONG k_dwAnimationMapChunk = 0x414D4150;    // "AMAP"
    static constexpr ULONG k_dwOldAnimationMapVersion = 0x30313030;
    static constexpr ULONG k_dwAnimationMapVersion = 0x30323030;
    static constexpr ULONG k_dwAttributeMapChunk = 0x544D4150; // "TMAP"
    static constexpr ULONG k_dwAttributeMapVersion = 0x30313030;
    static constexpr ULONG k_dwDefaultAttributeMapChunk = 0x54444D50; // "TDMP"
    static constexpr ULONG k_dwDefaultAttributeMapVersion = 0x30313030;

    CKQBasePropertyContainer();
    CKQBasePropertyContainer(const CKQBasePropertyContainer& source);
    CKQBasePropertyContainer& operator=(const CKQBasePropertyContainer&) = delete;

    // IKQProperties
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetLongName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetThumbnail(HBITMAP* out) override;
    STDMETHODIMP EnumProperties(IKQEnumProperties** out, ULONG flags) override;
    STDMETHODIMP GetPropertyInfo(REFGUID id, ULONG index, tagKqProperty* out) override;
    STDMETHODIMP GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS* params) override;
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS* params,
                          IKQPropertyNotifySink* sink) override;
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override;
    STDMETHODIMP Unadvise(IKQPropertyNotifySink* sink) override;
    STDMETHODIMP About(HWND owner) override;
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties** out, ULONG flags, REFGUID id) override;
    STDMETHODIMP ChangeState(ULONG state) override;

    // IKQPresetPersistStream. The class identifier is the concrete class's
    // to give; the base has none (E_NOTIMPL).
    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP IsPresetDirty() override;
    STDMETHODIMP LoadPreset(IStream* stream, ULONG flags) override;
    STDMETHODIMP SavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override;
    STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER* size) override;

    // IKQAnimation
    STDMETHODIMP SetSource(REFGUID id, const KQPARAMS* params, IKQMediaNode* source) override;
    STDMETHODIMP GetSource(REFGUID id, const KQPARAMS* params, REFIID riid, void** out) override;
    STDMETHODIMP IsAnimated(REFGUID id) override;

    // IKQEditBrace
    STDMETHODIMP GetNumBraces(ULONG* count) override;
    STDMETHODIMP_(ULONG) GetBraceModes() override;
    STDMETHODIMP OpenBrace(ULONG modes) override;
    STDMETHODIMP CloseBrace() override;

    // IKQVariableNotifySink2: S_FALSE unless `flags` has 0x08 or 0x20; the
    // change is announced without a value, for sinks to read.
    STDMETHODIMP NotifyChange(void* variable, REFGUID id, ULONG flags, tagKQTIMESPAN* span) override;

    // IKQComponentHierarchy
    STDMETHODIMP GetRootComponent(tagKQComponent* root) override;
    STDMETHODIMP GetFirstChildComponent(const tagKQComponent& parent, tagKQComponent* child) override;
    STDMETHODIMP GetNextSiblingComponent(const tagKQComponent& component, tagKQComponent* next) override;
    STDMETHODIMP GetParentComponent(const tagKQComponent& component, tagKQComponent* parent) override;
    STDMETHODIMP IsDescendantOfComponent(tagKQComponent* list, const tagKQComponent& ancestor, BOOL* results,
                                         UINT count) override;
    STDMETHODIMP HasNestedHierarchy(const tagKQComponent& component, BOOL* has) override;
    STDMETHODIMP GetNestedHierarchy(const tagKQComponent& component, REFIID iid, void** out) override;
    STDMETHODIMP GetNestingOwnerCount(ULONG* count) override;
    STDMETHODIMP GetNestingOwner(ULONG index, REFIID iid, void** out, tagKQComponent* ownerComponent) override;
    STDMETHODIMP GetComponentNamePath(const tagKQComponent& component, const tagKQComponent& base, BOOL includeBase,
                                      int, int, wchar_t** path) override;
    STDMETHODIMP ParseComponentNamePath(const wchar_t* path, const tagKQComponent& start, int, tagKQComponent* found,
                                        wchar_t** rest) override;
    STDMETHODIMP GetHierarchyCLSID(GUID* clsid) override;
    STDMETHODIMP IsComponentConnectedToSource(const tagKQComponent& component, REFIID iid, BOOL* connected) override;
    STDMETHODIMP GetComponentSource(const tagKQComponent& component, REFIID iid, void** source) override;
    STDMETHODIMP SetComponentSource(const tagKQComponent& component, IKQMediaNode* node) override;
    STDMETHODIMP RemoveComponentSource(const tagKQComponent& component, IKQMediaNode** removed) override;
    STDMETHODIMP GetComponentAttribute(const tagKQComponent& component, REFGUID attribute, KQVARIANT* value) override;
    STDMETHODIMP SetComponentAttribute(const tagKQComponent& component, REFGUID attribute, const KQVARIANT* value,
                                       IUnknown* sink) override;
    STDMETHODIMP ResetComponentAttribute(const tagKQComponent& component, REFGUID attribute, IUnknown* sink) override;
    STDMETHODIMP GetComponentTypeID(const tagKQComponent& component, GUID* type) override;
    STDMETHODIMP GetComponentCapabilities(const tagKQComponent& component, USHORT* capabilities) override;
    STDMETHODIMP SetComponentCapabilities(const tagKQComponent& component, USHORT capabilities,
                                          IUnknown* sink) override;
    STDMETHODIMP GetComponentValue(const tagKQComponent& component, double* time, KQVARIANT* value) override;
    STDMETHODIMP SetComponentValue(const tagKQComponent& component, double* time, const KQVARIANT* value,
                                   IUnknown* sink) override;
    STDMETHODIMP BeginComponentChanges() override;
    STDMETHODIMP EndComponentChanges() override;
    STDMETHODIMP Advise(const tagKQComponent& component, WORD, WORD, REFIID iid, IUnknown* sink) override;
    STDMETHODIMP Unadvise(const tagKQComponent& component, IUnknown* sink) override;

    // IKQPropComponent
    STDMETHODIMP GetComponent(REFGUID id, ULONG index, tagKQComponent* out) override;
    STDMETHODIMP GetPropertyID(const tagKQComponent& component, GUID* id, ULONG* index) override;

    virtual ~CKQBasePropertyContainer();
    virtual ULONG GetNbStaticProperties();
    virtual const KQPROPERTIES_MAP* GetPropertiesMap();
    virtual const KQPROPERTIES_MAP* GetAssociatedPropertiesMap();
    virtual const tagKQHierarchyMap* GetHierarchyMap();
    // The row of a property, or null; `module` is not used.
    virtual CKQPropertiesMapEntry* GetPropertyEntry(REFGUID id, HINSTANCE* module);
    virtual HRESULT GetEntryValue(const CKQPropertiesMapEntry& row, ULONG index, KQVARIANT* out);
    virtual HRESULT CopyProperty(tagKqProperty* record, const CKQPropertiesMapEntry& row, ULONG index, ULONG flags,
                                 HINSTANCE module);
    virtual HRESULT BeginChanges(REFGUID id, IKQPropertyNotifySink* sink);
    virtual HRESULT EndChanges(REFGUID id, IKQPropertyNotifySink* sink);
    virtual ULONG InitStaticPropertyMap(const KQPROPERTIES_MAP* map);
    virtual HRESULT AddDynamicProperty(const QKQDefinition* description, const KQVARIANT& value, IUnknown* sink,
                                       BOOL attach, IKQParamDef* definition, CKQPropertiesMapEntry** row, ULONG* index);
    virtual HRESULT AddDynamicProperty(REFGUID id, const KQVARIANT& value, const wchar_t* shortName,
                                       const wchar_t* longName, WORD capabilities, WORD classification, IUnknown* sink,
                                       BOOL attach, CKQPropertiesMapEntry** row, ULONG* index);
    virtual HRESULT RemoveDynamicProperty(REFGUID id, ULONG index, IUnknown* sink, BOOL detach);
    virtual HRESULT MoveDynamicProperty(REFGUID first, REFGUID second, IUnknown* sink, BOOL flag);
    virtual HRESULT RemoveAllDynamicProperties();
    virtual HRESULT GetPropertyCount(REFGUID id, ULONG* count);
    virtual HRESULT SetDirtyState(BOOL dirty);
    virtual HRESULT OnPropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* sink, const KQPARAMS* params,
                                      WORD capabilities, WORD classification);
    virtual HRESULT OnPropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* sink, const KQPARAMS* params,
                                    WORD capabilities, WORD classification);
    virtual HRESULT OnPropertyRemoved(REFGUID id, const KQVARIANT* value, IUnknown* sink, const KQPARAMS* params,
                                      WORD capabilities, WORD classification);
    virtual void PropLock();
    virtual void PropUnLock();
    // The animation chunk's body. A preset (flags bit 0) saves only the
    // animations of properties persistable in presets.
    virtual HRESULT LoadAnimation(CKQStreamHelper& stream, ULONG version, ULONG flags);
    virtual HRESULT SaveAnimation(CKQStreamHelper& stream, BOOL clearDirty, ULONG flags);
    // Persistence; flags bit 0 selects presets.
    virtual HRESULT OnIsDirty(ULONG flags);
    virtual HRESULT OnLoad(IStream* stream, ULONG flags);
    virtual HRESULT OnSave(IStream* stream, BOOL clearDirty, ULONG flags);
    virtual HRESULT OnGetSizeMax(ULARGE_INTEGER* size, ULONG flags);
    // S_OK for an entry, S_FALSE for the end of the map.
    virtual HRESULT LoadEntry(CKQStreamHelper& stream, ULONG flags, ULONG version, BOOL dynamic);
    virtual HRESULT SaveEntry(CKQStreamHelper& stream, CKQPropertiesMapEntry& row, ULONG flags, ULONG index,
                              BOOL dynamic);
    // Adds the entry's largest stored size to *size.
    virtual HRESULT GetSizeOfEntry(ULARGE_INTEGER* size, CKQPropertiesMapEntry& row, ULONG flags, ULONG index,
                                   BOOL dynamic);
    virtual HRESULT LoadAttribute(CKQStreamHelper& stream, ULONG version, ULONG flags);
    virtual HRESULT SaveAttribute(CKQStreamHelper& stream, BOOL clearDirty, ULONG flags);
    // Empties what a load replaces.
    virtual HRESULT PreLoad();
    // Sees every loaded static entry that the container does not have or
    // does not persist; the base ignores them.
    virtual HRESULT LoadedAbsentEntry(REFGUID id, const CKQVariant& value, const CKQParams& params);
    // E_POINTER for null arguments, E_FAIL for a static row or a key no value has.
    virtual HRESULT GetIndexFromAnimationMapKey(const CKQPropertiesMapEntry* row, ULONG key, ULONG* index);
    virtual void DestroyKQPropertiesMapEntry(CKQPropertiesMapEntry* row);
    // The allocation-free read of rendering code: the use-default value of
    // `key`, else `fallback`. `int` is also the form of `long` here.
    virtual int GetValueDirect(ULONG key, int fallback, double time);
    virtual float GetValueDirect(ULONG key, float fallback, double time);
    virtual double GetValueDirect(ULONG key, double fallback, double time);
    virtual IUnknown* GetDefaultValueDirect(ULONG key, IUnknown* fallback);
    // GetPropertyEntry behind a one-row cache of the calling thread.
    virtual CKQPropertiesMapEntry* GetPropertyEntryEx(REFGUID id);
    virtual BOOL IsPersistable(REFGUID id, ULONG index, ULONG flags);
    virtual HRESULT OnPropertyNotify(WORD kind, REFGUID id, const KQVARIANT* value, IUnknown* source,
                                     IUnknown* excluded, const KQPARAMS* params, WORD capabilities,
                                     WORD classification);

    // Attributes and capabilities, per property instance. The identifier forms
    // find the component and call the component forms.
    virtual HRESULT GetAttribute(CKQBasePropComponent* component, REFGUID attribute, KQVARIANT* out);
    virtual HRESULT GetAttribute(REFGUID id, ULONG index, REFGUID attribute, KQVARIANT* out);
    virtual HRESULT SetAttribute(CKQBasePropComponent* component, REFGUID attribute, const KQVARIANT* value,
                                 IUnknown* sink);
    virtual HRESULT SetAttribute(REFGUID id, ULONG index, REFGUID attribute, const KQVARIANT* value, IUnknown* sink);
    virtual HRESULT ResetAttribute(CKQBasePropComponent* component, REFGUID attribute, IUnknown* sink);
    virtual HRESULT ResetAttribute(REFGUID id, ULONG index, REFGUID attribute, IUnknown* sink);
    virtual HRESULT GetCapabilities(CKQBasePropComponent* component, WORD* out);
    virtual HRESULT GetCapabilities(REFGUID id, ULONG index, WORD* out);
    virtual HRESULT SetCapabilities(CKQBasePropComponent* component, WORD capabilities, IUnknown* sink);
    virtual HRESULT SetCapabilities(REFGUID id, ULONG index, WORD capabilities, IUnknown* sink);
    virtual HRESULT ResetCapabilities(CKQBasePropComponent* component, IUnknown* sink);
    virtual HRESULT ResetCapabilities(REFGUID id, ULONG index, IUnknown* sink);
    virtual HRESULT SendAttributeNotification(CKQBasePropComponent* component, REFGUID attribute, IUnknown* sink);
    virtual HRESULT SendAttributeNotification(REFGUID id, ULONG index, REFGUID attribute, IUnknown* sink);
    virtual HRESULT GetStaticAttribute(CKQBasePropComponent* component, REFGUID attribute, KQVARIANT* out);
    // The component tree: built from the class's hierarchy map, or flat from
    // its properties map, on first use and shared by the containers of the
    // class until one of them gains a dynamic component.
    virtual CKQRootPropComponent* GetRootHierarchy();
    virtual HRESULT CreateComponent(CKQPropComponent* parent, const tagKQHierarchyProperty* row,
                                    CKQBasePropComponent** out);
    virtual HRESULT CreateRootDefinition(REFGUID clsid);
    virtual HRESULT CreateHierarchyFromHierarchyMap(REFGUID clsid, CKQRootPropComponent** root);
    virtual HRESULT CreateHierarchyFromPropertiesMap(REFGUID clsid, CKQRootPropComponent** root);
    virtual HRESULT FindChildCompOfName(const tagKQComponent& parent, wchar_t* name, tagKQComponent* child);
    virtual HRESULT OnComponentChanged(const tagKQComponent& component, IUnknown* source, IUnknown* excluded,
                                       const KQPARAMS* params, WORD capabilities, WORD classification, WORD kind);
    virtual CKQBasePropComponent* FindComponent(CKQBasePropComponent* from, REFGUID id, ULONG index,
                                                BOOL includeTemplates);
    virtual CKQBasePropComponent* FindComponent(CKQBasePropComponent* from, const tagKQComponent& component);
    // The component of a property value, or null. A single-valued property's
    // component is found under any index.
    virtual CKQBasePropComponent* FindComponent(REFGUID id, ULONG index);
    virtual CKQBasePropComponent* FindComponent(const tagKQComponent& component);
    // Also finds the templates (index -2) of the registered tree.
    virtual CKQBasePropComponent* FindComponentFromStatic(REFGUID id, ULONG index);
    virtual HRESULT CreateDynamicComponent(REFGUID id, ULONG index, CKQPropertiesMapEntry* row);
    virtual HRESULT MoveDynamicComponent(REFGUID first, ULONG firstIndex, REFGUID second, ULONG secondIndex,
                                         CKQPropertiesMapEntry* firstRow, CKQPropertiesMapEntry* secondRow, BOOL notify,
                                         IUnknown* sink);
    virtual HRESULT RemoveDynamicComponent(REFGUID id, ULONG index, CKQPropertiesMapEntry* row, BOOL notify,
                                           IUnknown* sink);
    virtual HRESULT CreateHierarchyBounded(CKQBasePropComponent* from, CKQBasePropComponent** copy);
    HRESULT CopyAttribute(const CKQBasePropertyContainer& source);
    void DeleteAttributeMap(BOOL notify);
    // Null when it cannot be made.
    CMapInstanceAttribute* GetAttributeMap();

    // Hierarchy objects the class embeds as members: their number, and an
    // array of 32-bit values whose low halves are their byte offsets in the
    // object. The base has none.
    virtual ULONG GetNbStaticHierarchies();
    virtual const ULONG* GetStaticHierarchyTable();

    // The first dynamic row whose value-0 definition is `id`, or null.
    CKQPropertiesMapEntry* FindDynamicProperty(REFGUID id, std::list<CKQPropertiesMapEntry*>::iterator* where);
    const std::list<CKQPropertiesMapEntry*>& GetDynamicList() const { return m_DynamicList; }
    // The animation key of a row: the member offset of a static row, the key
    // identifier of the value that `params` names for a dynamic one.
    virtual ULONG GetAnimationMapKey(const CKQPropertiesMapEntry& row, const KQPARAMS* params, BOOL create);
    // Leaves every hold of the calling thread on the container lock and
    // answers their number; PropRestoreLocks takes them back.
    int PropReleaseLocks();
    void PropRestoreLocks(int holds);
    BOOL IsDirtyState() const { return m_bDirty; }
    const CKQAnimationMap* GetAnimationMap() const { return m_pAnimationMap; }
    USHORT GetDynamicValueCounter() const { return m_usNextDynamicId; }

    static KQPROPERTIES_MAP m_PropertiesMap;
    static CKQPropertiesMapEntry m_aPropertyEntries[];
    static ULONG m_uiStaticPropertyCount;
    static tagKQHierarchyMap m_HierarchiesMap;

protected:
    // The modes of the calling thread's open braces, which decide whether its
    // notifications are held back (IKQEditBrace::GetBraceModes answers
    // those of all threads).
    virtual HRESULT GetBraceModes(ULONG* modes);
    void DeleteAnimationMap(BOOL notify);
    // Takes the other container's animation over by copies of its variables.
    HRESULT CopyAnimation(const CKQBasePropertyContainer& other);
    // Before a reload: which expressions read which animated property value;
    // after it: the same expressions connected to the new curves.
    void RecordExpressionConnections();
    void RestoreExpressionConnections();
    void FreeOutgoingConnectionData();
    // Tells the component hierarchy of a change; the base has none.
    virtual HRESULT OnComponentChanged(REFGUID id, IUnknown* source, IUnknown* excluded, const KQPARAMS* params,
                                       WORD capabilities, WORD classification, WORD kind);
    // Where a static row's value lives, or null with E_POINTER.
    BYTE* LocateMember(const CKQPropertiesMapEntry& row, HRESULT* hr);
    HRESULT StoreMember(const CKQPropertiesMapEntry& row, const KQVARIANT& value);
    void ClearEntryCache();
    HRESULT SendBracket(bool begin, REFGUID id, IKQPropertyNotifySink* sink);
    // The override record of a component, made when missing; null when it cannot be.
    CKQComponentAttributes* MakeAttributeRecord(CKQBasePropComponent& component);
    // Drops the instance overrides of a removed value and files those of the
    // later values under their new indices.
    HRESULT RemoveDynamicComponentAttribute(REFGUID id, ULONG index, CKQPropertiesMapEntry* row, BOOL notify,
                                            IUnknown* sink);
    HRESULT CreateDynamicComponentFromHierarchy(REFGUID id, ULONG index, CKQPropertiesMapEntry* row,
                                                CKQBasePropComponent** out);
    HRESULT CreateDynamicComponentFromPropertiesMap(REFGUID id, ULONG index, CKQPropertiesMapEntry* row);
    HRESULT ValidateComponent(CKQBasePropComponent* component);
    // The parameter name of a component.
    HRESULT GetComponentParamName(CKQBasePropComponent* component, std::wstring& name);
    // Gives the container's tree back to the registry.
    void ReleaseRootHierarchy();
    HRESULT MakeUdvList(CKQBasePropComponent& component, CKQParams& list);
    // The container's own face for an interface, without a reference; null for others.
    IUnknown* FaceOf(REFIID riid);
    // The variable under a row's key, or null.
    CKQBaseVariable* FindVariable(const CKQPropertiesMapEntry& row, const KQPARAMS* params);
    HRESULT ReadAnimatedValue(CKQBaseVariable& variable, VARTYPE vt, double time, KQVARIANT* out);
    HRESULT WriteAnimatedValue(CKQBaseVariable& variable, const KQVARIANT& value, double time);
    // The value of the variable under `key` at `time`; false without one of that type.
    bool ReadVariableDirect(ULONG key, double time, int& out);
    bool ReadVariableDirect(ULONG key, double time, float& out);
    bool ReadVariableDirect(ULONG key, double time, double& out);
    HRESULT LoadStaticMaps(CKQStreamHelper& stream, ULONG flags);
    HRESULT LoadAttributeRecord(CKQStreamHelper& stream);
    HRESULT AddAttributeAndAnimationSizes(ULONGLONG& total, ULONG flags);

    using SinkTable = std::map<IKQPropertyNotifySink*, ULONG>;

    CKQPropertyLock m_Lock;
    SinkTable m_PropertySinks;
    std::mutex m_SinkTableLock; // guards the sink table's own structure
    std::list<CKQPropertiesMapEntry*> m_DynamicList;
    std::map<GUID, CKQPropertiesMapEntry*, CKQCompareGUID> m_EntryCache;
    CMapDefaultValue* m_pDefaultValues = nullptr;
    CMapInstanceAttribute* m_pAttributes = nullptr;
    CKQRootPropComponent* m_pRoot = nullptr;
    // The shared tree a private copy replaced; its use is kept until the copy goes.
    CKQRootPropComponent* m_pSharedRoot = nullptr;
    std::map<IKQComponentHierarchyNotifySink*, ULONG> m_ComponentSinks; // under m_SinkTableLock
    IKQParamDict* m_pParamDict = nullptr;
    // Every component the container makes takes the next instance number.
    LONG m_lNextInstance = 0;
    BOOL m_bDirty = FALSE;
    USHORT m_usNextDynamicId = 0;
    bool m_bPendingNotification = false;
    CKQAnimationMap* m_pAnimationMap = nullptr;
    // Open braces by thread, the last element the top; under m_Lock.
    std::unordered_map<std::thread::id, std::vector<ULONG>> m_BraceStacks;
    struct OutgoingConnection {
        GUID id;
        ULONG index;
        std::vector<IUnknown*> consumers; // one reference each
    };
    std::vector<OutgoingConnection>* m_pOutgoing = nullptr;

    friend class CKQEnumProperties;
};

// The reference-counted container of a standalone object.
class CKQPropertyContainer : public CKQBasePropertyContainer {
public:
    CKQPropertyContainer();
    CKQPropertyContainer(const CKQPropertyContainer& source);
    ~CKQPropertyContainer() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

protected:
    // Owns the reference count; its last release destroys the container.
    class CObject : public CKQCOMObject {
    public:
        explicit CObject(CKQPropertyContainer* owner) : m_pOwner(owner) {}
        void OnFinalRelease() override;

    private:
        CKQPropertyContainer* m_pOwner;
    };
    CObject m_COMObject{this};
};

// The container of an object that embeds it: the outer object owns the
// reference count and answers what the container does not.
class CKQNestedPropertyContainer : public CKQBasePropertyContainer {
public:
    explicit CKQNestedPropertyContainer(CKQCOMObject* outer);
    // A copy of another container inside a new outer object.
    CKQNestedPropertyContainer(const CKQPropertyContainer& source, CKQCOMObject* outer);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

protected:
    CKQCOMObject* m_pOuter;
};

// Free dispatch over a caller's own sink table: type 2 changed, 1 added, 0 removed.
using KQPropertySinkTable = std::map<IKQPropertyNotifySink*, ULONG>;
HRESULT KQPropertyNotify(ULONG type, KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                         IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification);
HRESULT KQPropertyChangedNotify(KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                                IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification);
HRESULT KQPropertyAddedNotify(KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                              IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification);
HRESULT KQPropertyRemovedNotify(KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                                IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification);

// The index a parameter list names, or 0xFFFFFFFF.
ULONG KQGetIndexPosition(const KQPARAMS* params);

// One-parameter lists of an index (VT_I4) and of a time in seconds (VT_R8).
class CKQIndexParam : public CKQParams {
public:
    explicit CKQIndexParam(ULONG index);
    CKQIndexParam(const CKQIndexParam& other) = default;
    CKQIndexParam& operator=(const CKQIndexParam& other) = default;
    ~CKQIndexParam() override = default;
};

class CKQTimeParam : public CKQParams {
public:
    explicit CKQTimeParam(double time);
    CKQTimeParam(const CKQTimeParam& other) = default;
    CKQTimeParam& operator=(const CKQTimeParam& other) = default;
    ~CKQTimeParam() override = default;
};

// clang-format off
#define KQ_DECLARE_PROPERTIES_MAP()                                                \
public:                                                                            \
    static KQPROPERTIES_MAP m_PropertiesMap;                                       \
    static CKQPropertiesMapEntry m_aPropertyEntries[];                             \
    static ULONG m_uiStaticPropertyCount;                                          \
    ULONG GetNbStaticProperties() override;                                        \
    const KQPROPERTIES_MAP* GetPropertiesMap() override;                           \
    const KQPROPERTIES_MAP* GetAssociatedPropertiesMap() override;

#define KQ_BEGIN_PROPERTIES_MAP(theClass, baseClass, moduleHandlePointer)          \
    ULONG theClass::m_uiStaticPropertyCount = 0xFFFFFFFFu;                         \
    KQPROPERTIES_MAP theClass::m_PropertiesMap = {&baseClass::m_PropertiesMap,     \
        &theClass::m_aPropertyEntries[0], &theClass::m_uiStaticPropertyCount,      \
        moduleHandlePointer};                                                      \
    ULONG theClass::GetNbStaticProperties()                                        \
    {                                                                              \
        if (m_uiStaticPropertyCount == 0xFFFFFFFFu)                                \
            InitStaticPropertyMap(&m_PropertiesMap);                               \
        return m_uiStaticPropertyCount;                                            \
    }                                                                              \
    const KQPROPERTIES_MAP* theClass::GetPropertiesMap()                           \
    {                                                                              \
        GetNbStaticProperties();                                                   \
        return &m_PropertiesMap;                                                   \
    }                                                                              \
    const KQPROPERTIES_MAP* theClass::GetAssociatedPropertiesMap() { return &m_PropertiesMap; } \
    _Pragma("GCC diagnostic push")                                                 \
    _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                       \
    CKQPropertiesMapEntry theClass::m_aPropertyEntries[] = {

#define KQ_PROPERTY_ENTRY(definition, offset, size) {definition, offset, size},

#define KQ_END_PROPERTIES_MAP()                                                    \
        {}};                                                                       \
    _Pragma("GCC diagnostic pop")
// clang-format on
