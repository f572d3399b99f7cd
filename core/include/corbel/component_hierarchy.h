// The component-hierarchy faces of property containers: the tree of groups
// and leaves over a container's parameters, walked by identifier, and the
// sink through which a hierarchy announces component changes.
#pragma once

#include <corbel/component_id.h>
#include <corbel/param_def.h>
#include <corbel/variant.h>
#include <kestral/collections/typed_ptr_list.h>
#include <platform/com.h>

struct IKQMediaNode;

// {4AEAEAEA-1A43-11D2-8D66-00A0C982A649}
DEFINE_GUID(IID_IKQComponentHierarchy, 0x4AEAEAEA, 0x1A43, 0x11D2, 0x8D, 0x66, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {573FED73-D7DC-11D2-8DDD-00A0C982E387}
DEFINE_GUID(IID_IKQPropComponent, 0x573FED73, 0xD7DC, 0x11D2, 0x8D, 0xDD, 0x00, 0xA0, 0xC9, 0x82, 0xE3, 0x87);
// {DD50738A-32EB-11D2-8D70-00A0C982A649}
DEFINE_GUID(IID_IKQComponentHierarchyNotifySink, 0xDD50738A, 0x32EB, 0x11D2, 0x8D, 0x70, 0x00, 0xA0, 0xC9, 0x82, 0xA6,
            0x49);
// The attribute of a component that nests a hierarchy: how the nested
// hierarchy relates to its owner (VT_I4).
// {6B4080D8-C129-11D2-8D9A-00A0C982A649}
DEFINE_GUID(KQATTR_NestedRelationship, 0x6B4080D8, 0xC129, 0x11D2, 0x8D, 0x9A, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
struct IKQComponentHierarchyNotifySink : IUnknown {
    STDMETHOD(ComponentChanged)
    (const tagKQComponent& component, IUnknown* source, WORD classification, WORD kind, const KQPARAMS* params) PURE;

protected:
    ~IKQComponentHierarchyNotifySink() = default;
};

struct IKQComponentHierarchy : IUnknown {
    STDMETHOD(GetRootComponent)(tagKQComponent* root) PURE;
    STDMETHOD(GetFirstChildComponent)(const tagKQComponent& parent, tagKQComponent* child) PURE;
    STDMETHOD(GetNextSiblingComponent)(const tagKQComponent& component, tagKQComponent* next) PURE;
    STDMETHOD(GetParentComponent)(const tagKQComponent& component, tagKQComponent* parent) PURE;
    STDMETHOD(IsDescendantOfComponent)
    (tagKQComponent* list, const tagKQComponent& ancestor, BOOL* results, UINT count) PURE;
    STDMETHOD(HasNestedHierarchy)(const tagKQComponent& component, BOOL* has) PURE;
    STDMETHOD(GetNestedHierarchy)(const tagKQComponent& component, REFIID iid, void** out) PURE;
    STDMETHOD(GetNestingOwnerCount)(ULONG* count) PURE;
    STDMETHOD(GetNestingOwner)(ULONG index, REFIID iid, void** out, tagKQComponent* ownerComponent) PURE;
    STDMETHOD(GetComponentNamePath)
    (const tagKQComponent& component, const tagKQComponent& base, BOOL includeBase, int, int, wchar_t** path) PURE;
    STDMETHOD(ParseComponentNamePath)
    (const wchar_t* path, const tagKQComponent& start, int, tagKQComponent* found, wchar_t** rest) PURE;
    STDMETHOD(GetHierarchyCLSID)(GUID* clsid) PURE;
    STDMETHOD(IsComponentConnectedToSource)(const tagKQComponent& component, REFIID iid, BOOL* connected) PURE;
    STDMETHOD(GetComponentSource)(const tagKQComponent& component, REFIID iid, void** source) PURE;
    STDMETHOD(SetComponentSource)(const tagKQComponent& component, IKQMediaNode* node) PURE;
    STDMETHOD(RemoveComponentSource)(const tagKQComponent& component, IKQMediaNode** removed) PURE;
    STDMETHOD(GetComponentAttribute)(const tagKQComponent& component, REFGUID attribute, KQVARIANT* value) PURE;
    STDMETHOD(SetComponentAttribute)
    (const tagKQComponent& component, REFGUID attribute, const KQVARIANT* value, IUnknown* sink) PURE;
    STDMETHOD(ResetComponentAttribute)(const tagKQComponent& component, REFGUID attribute, IUnknown* sink) PURE;
    STDMETHOD(GetComponentTypeID)(const tagKQComponent& component, GUID* type) PURE;
    STDMETHOD(GetComponentCapabilities)(const tagKQComponent& component, USHORT* capabilities) PURE;
    STDMETHOD(SetComponentCapabilities)(const tagKQComponent& component, USHORT capabilities, IUnknown* sink) PURE;
    STDMETHOD(GetComponentValue)(const tagKQComponent& component, double* time, KQVARIANT* value) PURE;
    STDMETHOD(SetComponentValue)
    (const tagKQComponent& component, double* time, const KQVARIANT* value, IUnknown* sink) PURE;
    STDMETHOD(BeginComponentChanges)() PURE;
    STDMETHOD(EndComponentChanges)() PURE;
    STDMETHOD(Advise)(const tagKQComponent& component, WORD, WORD, REFIID iid, IUnknown* sink) PURE;
    STDMETHOD(Unadvise)(const tagKQComponent& component, IUnknown* sink) PURE;

protected:
    ~IKQComponentHierarchy() = default;
};

struct IKQPropComponent : IUnknown {
    STDMETHOD(GetComponent)(REFGUID id, ULONG index, tagKQComponent* out) PURE;
    STDMETHOD(GetPropertyID)(const tagKQComponent& component, GUID* id, ULONG* index) PURE;

protected:
    ~IKQPropComponent() = default;
};

// Name-path text helpers.
// The last position at or before `start` (-1: the end) where `token` occurs,
// or -1.
int KQReverseFind(const wchar_t* string, const wchar_t* token, int start);
// As KQReverseFind, for an occurrence that stands between separators.
int KQReverseFindToken(const wchar_t* string, const wchar_t* token, wchar_t separator, int start);
// Splits the first period-separated segment of `path` into `segment` (of
// `cchSegment` characters); `rest` points behind it. E_ABORT for a segment
// that does not fit, S_FALSE for an empty path.
HRESULT KQGetNamePath(const wchar_t* path, wchar_t** rest, wchar_t* segment, ULONG cchSegment);

// A component together with the hierarchy that holds it; the record holds
// one reference on the hierarchy.
struct tagComponentHierarchy {
    IKQComponentHierarchy* hierarchy;
    tagKQComponent component;
};
using KQComponentHierarchyList = CKQTypedPtrList<tagComponentHierarchy*>;

HRESULT KQAddHierarchyToComponentList(IKQComponentHierarchy* h, const tagKQComponent& c, KQComponentHierarchyList& list,
                                      BOOL atHead);
void KQFreeComponentList(KQComponentHierarchyList& list);
// Resolves a path from `start`, entering nested hierarchies; `list` (when
// given) receives each component resolved.
HRESULT KQFindComponentAndListFromNamePath(IKQComponentHierarchy* h, const wchar_t* path, const tagKQComponent& start,
                                           KQComponentHierarchyList* list, wchar_t** rest);
HRESULT KQFindComponentFromNamePath(IKQComponentHierarchy* h, const wchar_t* path, const tagKQComponent& start,
                                    IKQComponentHierarchy** foundHierarchy, tagKQComponent* found, wchar_t** rest);
HRESULT KQGetComponentListFromPath(IKQComponentHierarchy* h, const tagKQComponent& start, const wchar_t* path,
                                   BOOL enterNested, KQComponentHierarchyList& list, wchar_t** rest);
// Which nested hierarchies a walk enters: 0 none, -1 every one, otherwise
// those whose relationship attribute shares a bit with the value.
using tagKQPSetRelationShip = LONG;
// The leaves below `c` whose capabilities share a bit with `mask`; nested
// hierarchies are entered as `relation` allows.
HRESULT KQGetChildComponent(IKQComponentHierarchy* h, const tagKQComponent& c, USHORT mask,
                            tagKQPSetRelationShip relation, KQComponentHierarchyList& list);
HRESULT KQGetChildComponentList(IKQComponentHierarchy* h, const tagKQComponent& c, USHORT mask,
                                CKQList<tagKQComponent, tagKQComponent&>& list);
HRESULT KQGetAncestors(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                       BOOL throughAllOwners, KQComponentHierarchyList& list);
HRESULT KQCreatePathTo(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                       const tagKQComponent& referenceComponent, BOOL includeBase, int x, int y, BOOL throughAllOwners,
                       wchar_t** path);
HRESULT KQCreatePathRelativeTo(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                               int x, int y, BOOL throughAllOwners, wchar_t** path);
HRESULT KQCreatePathToRoot(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                           BOOL includeBase, int x, int y, BOOL throughAllOwners, wchar_t** path);
