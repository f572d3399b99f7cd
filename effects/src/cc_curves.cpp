/*
 * Supplies the numeric side of colour correction: editing and default curves, default colour
 * vectors, gamma calculation, and conversion between display units. The default curves are fed
 * point by point through the same insertion routine callers use, so its merging and capacity rules
 * apply to them too. Vector defaults come from fixed hues or from RGB triples reduced to hue,
 * saturation and lightness. The gamma functions form a forward and inverse pair, and most unit
 * conversions share one linear mapping that a flag reverses.
 */
#include "zrk/cc_params.h"

#include <algorithm>
#include <cmath>

// Returns the index of the point added or changed, or -1 when nothing could be stored. Existing
// points are tried in index order and the first one that is close enough takes the value.
short CCAddCurvePoint(curve_points_t* curve, double x, double y, char sorted)
{
    // A count outside 0-15 leaves no free place inside the 16 points.
    if (!curve || curve->count < 0 || curve->count >= 16)
        return -1;
    const int count = curve->count;
    for (int i = 0; i < count; ++i) {
        curve_point_t& point = curve->points[i];
        if (point.x == x) {
            point.y = y;
            return static_cast<short>(i);
        }
        // Closer than 3 in x, the new point merges into the old one, which keeps its x. Adding
        // (102, 110) near an inner point (100, 100) gives (100, 105); at an end point it gives
        // (100, 110).
        if (std::fabs(point.x - x) < 3.0) {
            // An end point still on the diagonal takes the new value whole.
            const bool end = i == 0 || i == count - 1;
            point.y = (end && point.x == point.y) ? y : (point.y + y) / 2.0;
            return static_cast<short>(i);
        }
    }
    int index = count;
    if (sorted && count > 0) {
        // Shifts larger points up one place from the back, so none is overwritten. The check above
        // keeps count at 15 or less, so the highest index written is 15.
        while (index > 0 && x < curve->points[index - 1].x) {
            curve->points[index] = curve->points[index - 1];
            --index;
        }
    }
    curve->points[index] = curve_point_t{x, y};
    curve->count = static_cast<std::int16_t>(count + 1);
    return static_cast<short>(index);
}

namespace {

// Points are appended unsorted, so a list must already be in ascending x, with neighbours at least
// 3 apart or they would merge.
void initCurve(curve_points_t* curve, std::initializer_list<curve_point_t> points)
{
    if (!curve)
        return;
    curve->count = 0;
    for (const curve_point_t& p : points)
        CCAddCurvePoint(curve, p.x, p.y, 0);
}

double mirroredHue(double hue)
{
    // Zero is kept apart so that it does not become 360; 120 becomes 240.
    return hue == 0.0 ? 0.0 : 360.0 - hue;
}

int scaleToByte(double value)
{
    // The cast drops the fraction before clamping, so 11.9 becomes 11.
    return std::clamp(static_cast<int>(value), 0, 255);
}

// RGB (0-255 each) to hue in degrees, lightness and saturation as whole steps
// of 0-255, the form the vector controls keep.
void naturalColour(int red, int green, int blue, double* hue, double* saturation, double* luminance)
{
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
    const double l = (maxc + minc) / 2.0;
    double h = 0.0, s = 0.0;
    // Greys keep hue and saturation at 0, which also avoids dividing by a zero spread.
    if (maxc != minc) {
        const double d = maxc - minc;
        s = l <= 0.5 ? d / (maxc + minc) : d / (2.0 - maxc - minc);
        if (r == maxc)
            h = (g - b) / d;
        else if (g == maxc)
            h = 2.0 + (b - r) / d;
        else
            h = 4.0 + (r - g) / d;
        // For 99, 68, 57 red is largest, so the hue is 11 / 42 * 60, about 15.71 degrees. The byte
        // step below cuts it to 11, which reads back as about 15.53.
        h *= 60.0;
        if (h < 0.0)
            h += 360.0;
    }
    *hue = scaleToByte(h * 255.0 / 360.0) / 255.0 * 360.0;
    *saturation = scaleToByte(s * 255.0) / 255.0 * 100.0;
    *luminance = scaleToByte(l * 255.0);
}

} // namespace

void CCInitHighlightCurve(curve_points_t* curve)
{
    initCurve(curve, {{0, 0}, {120.5, 1}, {135, 7}, {175, 50}, {215, 95}, {225.26, 100}});
}

void CCInitMidtoneCurve(curve_points_t* curve)
{
    initCurve(curve, {{25.74, 0}, {36, 5}, {76, 50}, {125.5, 96}, {175, 50}, {215, 5}, {225.26, 0}});
}

void CCInitShadowCurve(curve_points_t* curve)
{
    initCurve(curve, {{25.74, 100}, {36, 95}, {76, 50}, {116, 7}, {130.5, 1}, {255, 0}});
}

void CCDefaultVector(short vector, cc_params_t* params)
{
    if (!params || vector < 0 || vector > 11)
        return;
    // Vectors 0 to 5 take these hues with the fixed saturation and luminance below; 6 to 11 take
    // the RGB rows, indexed from vector - 6.
    static const double primaryHue[6] = {120, 60, 0, 300, 240, 180};
    static const int natural[6][3] = {{99, 68, 57},  {175, 132, 117}, {85, 110, 141},
                                      {76, 100, 57}, {118, 112, 159}, {90, 185, 155}};
    double hue = 0, saturation = 50, luminance = 128;
    if (vector < 6)
        hue = primaryHue[vector];
    else
        naturalColour(natural[vector - 6][0], natural[vector - 6][1], natural[vector - 6][2], &hue, &saturation,
                      &luminance);
    cc_vector_t& v = params->vector[vector];
    v.present = 0;
    // Hue is stored mirrored, and the output fields further down receive the same colour as the
    // input ones.
    v.in_hue = mirroredHue(hue);
    v.in_sat = saturation;
    v.in_lum = luminance;
    v.soft = 30;
    v.in_sat_min = vector < 6 ? 10 : 40;
    v.delta_lum = 30;
    v.out_hue = mirroredHue(hue);
    v.out_sat = saturation;
    v.out_lum = luminance;
    v.reserved = 0;
}

// Finds the exponent that carries the middle input to the middle output once both ranges are
// scaled to 0-1. With ranges 0 to 100, input 50 and output 25, it is log 0.25 / log 0.5 = 2.
double CalcGamma(std::int32_t inLow, std::int32_t outLow, std::int32_t inMid, std::int32_t outMid, std::int32_t inHigh,
                 std::int32_t outHigh)
{
    // Strict order keeps both fractions between 0 and 1, so neither logarithm is zero or infinite.
    if (!(inLow < inMid && inMid < inHigh && outLow < outMid && outMid < outHigh))
        return 1.0;
    // Widening to double before subtracting avoids 32-bit overflow for distant values.
    const double out = (static_cast<double>(outMid) - outLow) / (static_cast<double>(outHigh) - outLow);
    const double in = (static_cast<double>(inMid) - inLow) / (static_cast<double>(inHigh) - inLow);
    return std::log(out) / std::log(in);
}

float CalcGrayOut(double power, float inLow, float outLow, float x, float inHigh, float outHigh)
{
    // These two exits hold results to the end values and also catch equal input bounds before the
    // division below.
    if (x <= inLow)
        return outLow;
    if (x >= inHigh)
        return outHigh;
    const float t = (x - inLow) / (inHigh - inLow);
    return outLow + std::pow(t, static_cast<float>(power)) * (outHigh - outLow);
}

float CalcGrayIn(double gamma, float inLow, float outLow, float x, float inHigh, float outHigh)
{
    // The inverse of CalcGrayOut: input and output ranges trade places and the exponent is
    // inverted. Gamma 2 over 0 to 100 takes 25 back to 50. A zero gamma counts as 1 to avoid the
    // division.
    return CalcGrayOut(gamma == 0.0 ? 1.0 : 1.0 / gamma, outLow, inLow, x, outHigh, inHigh);
}

namespace CCScale {
namespace {

// Equal bounds give c instead of a division by zero, and the end points return exactly, free of
// rounding. Values outside a to b are extrapolated, not clamped.
double linear(double x, double a, double b, double c, double d)
{
    if (b == a || x == a)
        return c;
    if (x == b)
        return d;
    return c + (d - c) / (b - a) * (x - a);
}

double convert(double value, bool forward, double a, double b, double c, double d)
{
    // The reverse direction is the same mapping with the two ranges exchanged.
    return forward ? linear(value, a, b, c, d) : linear(value, c, d, a, b);
}

} // namespace

double DegreesToByte(double value, bool forward)
{
    return convert(value, forward, 0, 360, 0, 255);
}

double PercentToByte(double value, bool forward)
{
    return convert(value, forward, 0, 100, 0, 255);
}

double DoubledTo8Bit(double value, bool forward)
{
    // The midpoint 507 maps to 125.5.
    return convert(value, forward, 288, 726, 16, 235);
}

double DoubledToPercent(double value, bool forward)
{
    return convert(value, forward, 288, 726, 0, 100);
}

double DoubledToMillivolts(double value, bool forward)
{
    return convert(value, forward, 288, 726, kMillivoltBlack, kMillivoltWhite);
}

double EightBitToPercent(double value, bool forward)
{
    const double result = convert(value, forward, 16, 235, 0, 100);
    // Just the way back to 8 bits is clamped: 150 percent would give 344.5 and returns 255.
    return forward ? result : std::clamp(result, 0.0, 255.0);
}

double EightBitToMillivolts(double value, bool forward)
{
    const double result = convert(value, forward, 16, 235, kMillivoltBlack, kMillivoltWhite);
    return forward ? result : std::clamp(result, 0.0, 255.0);
}

double OffsetToPercent(double value, bool forward)
{
    // An offset is a difference, so the range starts at 0 and spans 219, the width of 16 to 235.
    // It may be negative, hence the symmetric clamp on the way back.
    const double result = convert(value, forward, 0, 219, 0, 100);
    return forward ? result : std::clamp(result, -255.0, 255.0);
}

double OffsetToMillivolts(double value, bool forward)
{
    const double result = convert(value, forward, 0, 219, kMillivoltBlack, kMillivoltWhite);
    return forward ? result : std::clamp(result, -255.0, 255.0);
}

double PercentToMillivolts(double value, bool forward)
{
    return convert(value, forward, 0, 100, kMillivoltBlack, kMillivoltWhite);
}

double PercentZero(double, bool)
{
    return 0.0;
}

double Identity(double value, bool)
{
    return value;
}

void MillivoltRange(double* black, double* white)
{
    if (black)
        *black = kMillivoltBlack;
    if (white)
        *white = kMillivoltWhite;
}

double FixedMinus230(double, bool)
{
    return -230.0;
}

double Hue(double value, bool forward)
{
    // Forward maps 0-360 to a signed angle, so 270 becomes -90, and the reverse adds the 360 back.
    if (forward)
        return value > 180.0 ? value - 360.0 : value;
    // Both -180 and 180 name the same hue. The tiny nudge keeps them on their own sides, so
    // converting forward again gives nearly -180 or 180 respectively.
    if (value == -180.0)
        return 180.0000001;
    if (value == 180.0)
        return 179.9999999;
    return value < 0.0 ? value + 360.0 : value;
}

} // namespace CCScale

const char* CCUnitLabel(const std::int16_t* unit)
{
    static const char* const labels[] = {"10 Bit", "8 Bit", "%", "IRE", "mVolts", "Deg.", "B/C", "Gamma"};
    if (!unit || *unit < 0)
        return nullptr;
    // Units above 7 share the last label. The strings are static, so the caller must not free
    // them.
    return labels[std::min<int>(*unit, 7)];
}
