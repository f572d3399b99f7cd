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
// Their events are the animation event types the undo manager's clients know.
// A property's source on property containers:
inline constexpr const GUID& KQUNDO_AnimationSourceEvent = KQUNDO_PropertyAnimationEvent;
// A component's source on component hierarchies:
inline constexpr const GUID& KQUNDO_AnimHierarchySourceEvent = KQUNDO_HierarchyAnimationEvent;
