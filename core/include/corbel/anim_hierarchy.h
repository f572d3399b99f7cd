// Animation of the components of a component hierarchy: the curves made for
// a component when it gets its first key.
#pragma once

#include <corbel/component_hierarchy.h>
#include <platform/com.h>

// {5D029888-54AC-11D2-8D74-00A0C982A649}: the curve kind a component's curve gets (VT_I4)
DEFINE_GUID(KQATTR_CurveKind, 0x5D029888, 0x54AC, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {C7AD02A6-74BC-11D2-8D7D-00A0C982A649}: the interpolation of a standard curve (VT_I4)
DEFINE_GUID(KQATTR_Interpolation, 0xC7AD02A6, 0x74BC, 0x11D2, 0x8D, 0x7D, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);

// A new, unattached curve suited to the component: its bounds, its value at
// time 0 as the start value, its curve kind (Boolean parameters get kind 10)
// and interpolation. The caller attaches it.
HRESULT KQCreateCurveFromHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, const GUID& iid,
                                   void** out);
// The same for the component of a property (GUID and index).
HRESULT KQCreateCurveFromGUID(IKQPropComponent* components, const GUID& property, unsigned long index, const GUID& iid,
                              void** out);
