// Damped pointer moves: a small move of the pointer moves a dragged object
// less, so it can be placed more finely than the pointer is moved.
#pragma once

#include <glaver/geometry.h>

// The damped destination of a move from `from` to `to` (user units): half a
// move of up to 20 units, a smooth rise to the whole move at 50 units, and
// longer moves unchanged.
CVWPoint2d vwScaleMouseMove(const CVWPoint2d& from, const CVWPoint2d& to);

#include <platform/com.h>

// Scrolls the viewer by one step when the pointer (user units) comes within
// the viewer's auto-pan threshold plus `margin` of the visible area's edge,
// or zooms out in a nonzero `mode`; with `repeat` the step comes again on a
// timer while the pointer stays there. 1 when nothing had to move. The
// running auto pan holds a reference on its viewer; only one runs at a time.
HRESULT vwAutoPanViewer(IUnknown* viewer, double x, double y, double margin, int mode, int repeat);
// Stops the running auto pan, if any, and lets its viewer go.
void vwCancelAutoPanViewer();
// Stops the running auto pan when it runs on `viewer` (the viewer closes).
void vwCancelAutoPanViewerOf(IUnknown* viewer);
// Whether an auto pan waits for its next step, and that step run at once
// (what the timer's expiry does).
bool vwAutoPanPending();
void vwAutoPanStep();
