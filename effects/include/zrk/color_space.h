#pragma once

// Conversions between RGB and the hue-based models HSV and HLS. Hue,
// saturation, value and lightness use a 0..255 scale (hue 255 is 360
// degrees).

#include "zrk/geometry.h"

// Writes red, green and blue on a 0..255 scale (clamped, not rounded).
void HSVdouble_To_RGB(double hue, double saturation, double value, double* red, double* green, double* blue);
// Channels are 256 times the rounded 8-bit level, so full intensity is 65280.
VrRGBColor HSV_To_RGB(int hue, int saturation, int value);
VrRGBColor HLS_To_RGB(int hue, int lightness, int saturation);
// Full 16-bit scale: full intensity is 65535.
VrRGBColor HLSdouble_To_RGB(double hue, double lightness, double saturation);
// Writes hue, lightness and saturation on a 0..255 scale (clamped, not rounded).
void RGB_To_HLS(VrRGBColor color, double* hue, double* lightness, double* saturation);
