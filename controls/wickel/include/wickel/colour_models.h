// Conversions between 8-bit colours and the hue/saturation/value and
// cyan/magenta/yellow/black models that the colour controls draw and edit
// with. A COLORREF holds red in bits 0-7; a pixel value (the 32-bit image
// pixel) holds blue in bits 0-7 and red in bits 16-23.
#pragma once

#include <kestral/colour.h>

#include <platform/gdi_text.h>

// Hue, saturation and value, each 0..1 (hue 1.0 is a full turn).
struct KQHSV {
    float hue;
    float saturation;
    float value;
};

// Nearest integer, halves to the even neighbour (as the colour controls
// round every 8-bit component).
int KQColourRound(double value);

KQHSV& RgbToHsv(KQHSV& out, COLORREF colour);
// Black (0) for a hue below 0 or of 7/6 and above.
COLORREF HsvToColorref(float hue, float saturation, float value);
DWORD HsvToPixel(float hue, float saturation, float value);
// Alpha is ignored; null pointers are skipped.
void ColorToCmyk(const qbILColor& colour, double* cyan, double* magenta, double* yellow, double* black);
// Alpha becomes 0; no lower limit, so components below 0 give more than 1.
qbILColor& CmykToColor(qbILColor& out, const double* cyan, const double* magenta, const double* yellow,
                       const double* black);
float RoundTo4Decimals(double value);
// Each component clamped to 0..1, times 255, truncated.
COLORREF ColorToColorref(const qbILColor& colour);
qbILColor& ColorrefToColor(qbILColor& out, COLORREF colour, double alpha);
// The packed form the colour controls exchange as VT_I4: each component
// clamped to 0..1, times 255, truncated (so 1.2 packs as 255 and -0.1 as 0).
BYTE KQColourByte(double component);
