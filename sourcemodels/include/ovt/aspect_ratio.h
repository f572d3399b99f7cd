// The whole-number aspect ratio of a frame's world size.
#pragma once

// 4:3 and 16:9 within 0.005 of the ratio; otherwise the rounded sizes reduced
// by their greatest common divisor (2048 x 1556 gives 512:389).
void OvtGetAspectRatioFromWorldSize(double sizeX, double sizeY, int& numerator, int& denominator);
