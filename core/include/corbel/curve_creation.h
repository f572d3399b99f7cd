// Animation curves made to suit a component of a component hierarchy: its
// valid range, its value at time 0 and the kind of curve its definition asks for.
#pragma once

#include <corbel/component_hierarchy.h>

// {5D029888-54AC-11D2-8D74-00A0C982A649}: the kind of curve a property asks for
DEFINE_GUID(KQATTR_CurveKind, 0x5D029888, 0x54AC, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {C7AD02A6-74BC-11D2-8D7D-00A0C982A649}: the interpolation of a standard curve made for a property
DEFINE_GUID(KQATTR_Interpolation, 0xC7AD02A6, 0x74BC, 0x11D2, 0x8D, 0x7D, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);

// A new double-to-double curve for the component, asked for `iid`. The
// creation failure, or the result of the final query.
HRESULT KQCreateCurveFromHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, REFIID iid,
                                   void** out);
