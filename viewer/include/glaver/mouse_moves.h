// Damped pointer moves: a small move of the pointer moves a dragged object
// less, so it can be placed more finely than the pointer is moved.
#pragma once

#include <glaver/geometry.h>

// The damped destination of a move from `from` to `to` (user units): half a
// move of up to 20 units, a smooth rise to the whole move at 50 units, and
// longer moves unchanged.
CVWPoint2d vwScaleMouseMove(const CVWPoint2d& from, const CVWPoint2d& to);
