// Marked parameters: components of the selected objects named by their
// name paths from each object's root, kept as a multi-string (each text
// ended by a zero, one more zero after the last) by the process's
// marked-parameter manager.
#pragma once

#include <corbel/component_hierarchy.h>
#include <corbel/selection_consumer.h>
#include <platform/com.h>

// {E7398968-442F-11D2-8D73-00A0C982A649}: the marked-parameter manager
DEFINE_GUID(CLSID_KQMarkParamMgr, 0xE7398968, 0x442F, 0x11D2, 0x8D, 0x73, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {E7398969-442F-11D2-8D73-00A0C982A649}
DEFINE_GUID(IID_IKQMarkParamMgr, 0xE7398969, 0x442F, 0x11D2, 0x8D, 0x73, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// The selection whose parameters are marked: the selected objects themselves.
inline constexpr const GUID& KQSELCAT_MarkedParameters = KQSELECTION_KIND_HIERARCHY;

// While attribute bit 0x1 is set, the list does not change. The helpers below
// reach the operations of the same meaning: KQGetMarkedParameters,
// KQSetMarkedParameters, KQAddMarkedParameters and KQRemoveMarkedParameters
// those of their names, KQResetMarkedParameters ClearMarkedParameters, and
// KQSet/GetMarkParametersAttributes Set/GetMarkedParameterAttributes.
struct IKQMarkParamMgr : IUnknown {
    // A task-allocated copy, or null when there is none.
    STDMETHOD(GetMarkedParameters)(wchar_t** list) PURE;
    STDMETHOD(SetMarkedParameters)(const wchar_t* list) PURE;
    STDMETHOD(AddMarkedParameters)(const wchar_t* list) PURE;
    STDMETHOD(RemoveMarkedParameters)(const wchar_t* list) PURE;
    STDMETHOD(ClearMarkedParameters)() PURE;
    // S_FALSE when nothing changes.
    STDMETHOD(SetMarkedParameterAttributes)(ULONG bits, BOOL set) PURE;
    STDMETHOD(GetMarkedParameterAttributes)(ULONG* bits) PURE;

protected:
    ~IKQMarkParamMgr() = default;
};

// The paths of each component from the root of each selected object, in
// component order and within it in selection order; S_FALSE and no list when
// nothing is selected or no path could be made.
HRESULT KQCreateMarkParameter(KQComponentHierarchyList& components, wchar_t** list);
HRESULT KQCreateMarkParameter(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, wchar_t** list);

HRESULT KQGetMarkedParameters(wchar_t** list);
HRESULT KQSetMarkedParameters(wchar_t* list);
HRESULT KQAddMarkedParameters(wchar_t* list);
HRESULT KQRemoveMarkedParameters(wchar_t* list);
HRESULT KQResetMarkedParameters();
HRESULT KQSetMarkParametersAttributes(ULONG bits, BOOL set);
HRESULT KQGetMarkParametersAttributes(ULONG* bits);

// Resolves a mark parameter in `hierarchy`; a text that starts with names
// above the root must lead to the hierarchy from one of its nesting owners.
HRESULT KQGetComponentFromMarkParameter(IKQComponentHierarchy* hierarchy, const wchar_t* text,
                                        tagKQComponent* component, wchar_t** end);
HRESULT KQGetComponentListFromMarkParameter(IKQComponentHierarchy* hierarchy, BOOL enterNested, const wchar_t* text,
                                            KQComponentHierarchyList& list, wchar_t** end);
