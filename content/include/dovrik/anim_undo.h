// Undoable animation edits: keys set and removed, animation removed or
// replaced, interactive auto-set-key edits, and curve changes that a caller
// made itself and reports with the curve as it was before.
#pragma once

#include <corbel/undo.h>

#include <corbel/anim_undo.h>
#include <corbel/component_id.h>

#include <platform/com.h>

class RaskBaseFCurve;
struct IKQComponentHierarchy;
struct IFCurve;

// ---- Animation sources ---------------------------------------------------------

// The undo handler of animation sources serves the faces declared with the
// animation objects: IKQAnimationUndo and IKQAnimHierarchyUndo.
// {9907EBD0-C340-11D0-B68D-00A024191AE0}: a property's source on property containers
DEFINE_GUID(KQUNDO_AnimationSourceEvent, 0x9907EBD0, 0xC340, 0x11D0, 0xB6, 0x8D, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {4479A946-5C68-11D2-8D74-00A0C982A649}: a component's source on component hierarchies
DEFINE_GUID(KQUNDO_AnimHierarchySourceEvent, 0x4479A946, 0x5C68, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6,
            0x49);
