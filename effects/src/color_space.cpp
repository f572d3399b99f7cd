/*
 * Converts between RGB and hue-based colours whose parts run from 0 to 255. The forward paths
 * build an Rgb of unit-range doubles in hsv or hls, and the public functions then differ in how
 * they scale and clamp it: doubles up to 255, or 16-bit channels scaled by 256 or by 257.
 * RGB_To_HLS goes the other way.
 */
#include "zrk/color_space.h"

#include "zrk/fixed_point.h"

#include <algorithm>
#include <cmath>

namespace {

struct Rgb {
    double r, g, b;
};

// NaN is tested first because std::clamp would hand it back unchanged.
double clamp255(double v)
{
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 255.0);
}

Rgb hsv(double hue, double saturation, double value)
{
    double h = hue * 360.0 / 255.0;
    const double s = saturation / 255.0;
    const double v = value / 255.0;
    if (s == 0.0)
        return {v, v, v};
    // Hue 255 is a full turn, exactly 360; left alone it would make i = 6 and fall to the black
    // default.
    if (h == 360.0)
        h = 0.0;
    h /= 60.0;
    const auto i = zrkSaturate<std::int16_t>(h);
    const double f = h - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    case 5: return {v, p, q};
    default: return {0.0, 0.0, 0.0};
    }
}

// One channel by hue angle: up from m1 to m2 over 0 to 60, flat to 180, down to m1 at 240. A
// single wrap is enough because hue 0 to 255 gives angles from -120 to 480.
double hlsValue(double m1, double m2, double d)
{
    if (d > 360.0)
        d -= 360.0;
    if (d < 0.0)
        d += 360.0;
    if (d < 60.0)
        return m1 + (m2 - m1) * d / 60.0;
    if (d < 180.0)
        return m2;
    if (d < 240.0)
        return m1 + (m2 - m1) * (240.0 - d) / 60.0;
    return m1;
}

Rgb hls(double hue, double lightness, double saturation)
{
    const double l = lightness / 255.0;
    const double s = saturation / 255.0;
    const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double m1 = 2.0 * l - m2;
    if (s == 0.0)
        return {l, l, l};
    const double h = hue * 360.0 / 255.0;
    return {hlsValue(m1, m2, h + 120.0), hlsValue(m1, m2, h), hlsValue(m1, m2, h - 120.0)};
}

// 256 times the rounded 8-bit level.
std::uint16_t to16Levels(double x)
{
    // x = 1 gives 255.5, capped at 255, hence 65280; x = 0 gives 128 from the added half.
    return zrkSaturate<std::uint16_t>(256.0 * clamp255(255.0 * x + 0.5));
}

VrRGBColor levels16(const Rgb& c)
{
    return VrRGBColor(to16Levels(c.r), to16Levels(c.g), to16Levels(c.b));
}

} // namespace

void HSVdouble_To_RGB(double hue, double saturation, double value, double* red, double* green, double* blue)
{
    const Rgb c = hsv(hue, saturation, value);
    *red = clamp255(c.r * 255.0);
    *green = clamp255(c.g * 255.0);
    *blue = clamp255(c.b * 255.0);
}

VrRGBColor HSV_To_RGB(int hue, int saturation, int value)
{
    return levels16(hsv(hue, saturation, value));
}

VrRGBColor HLS_To_RGB(int hue, int lightness, int saturation)
{
    return levels16(hls(hue, lightness, saturation));
}

VrRGBColor HLSdouble_To_RGB(double hue, double lightness, double saturation)
{
    const Rgb c = hls(hue, lightness, saturation);
    // 257 * 255 = 65535, so a full channel reaches the top of the 16-bit range.
    const auto full = [](double x) { return zrkSaturate<std::uint16_t>(257.0 * clamp255(255.0 * x) + 0.5); };
    return VrRGBColor(full(c.r), full(c.g), full(c.b));
}

void RGB_To_HLS(VrRGBColor color, double* hue, double* lightness, double* saturation)
{
    const double r = color.red / 65535.0;
    const double g = color.green / 65535.0;
    const double b = color.blue / 65535.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double l = (mx + mn) / 2.0;
    double h = 0.0;
    double s = 0.0;
    // Equal channels are grey: hue and saturation stay 0 and the divisions by d are skipped.
    if (mx != mn) {
        const double d = mx - mn;
        s = l <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
        // The largest channel picks the sector: pure blue gives h = 4, then 240 degrees, stored as
        // 170.
        if (mx == r)
            h = (g - b) / d;
        else if (mx == g)
            h = (b - r) / d + 2.0;
        else
            h = (r - g) / d + 4.0;
        h *= 60.0;
        if (h < 0.0)
            h += 360.0;
    }
    *hue = clamp255(h * 255.0 / 360.0);
    *lightness = clamp255(255.0 * l);
    *saturation = clamp255(255.0 * s);
}
