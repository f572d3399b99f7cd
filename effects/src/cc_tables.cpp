// Lookup tables of the colour correction: sampled curves, fixed lines, group
// tone tables and the arithmetic that combines them.
#include "zrk/cc_pipeline.h"

#include "zrk/color_space.h"
#include "zrk/data_curve.h"
#include "zrk/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace CCTable {
namespace {

// Deleter for Curve, so that a builder that returns early still frees its DataCurve.
struct FreeCurve {
    void operator()(DataCurve* c) const { DataCurveFree(c); }
};
using Curve = std::unique_ptr<DataCurve, FreeCurve>;

// Yields an empty Curve when creation fails; the builders below then return without touching the
// table.
Curve makeCurve(std::int32_t type, bool extrapolate)
{
    Curve c(DataCurveCreate());
    if (c) {
        DataCurveSetType(c.get(), type);
        DataCurveExtrapolate(c.get(), extrapolate ? 1 : 0);
    }
    return c;
}

// Bounds loops over a table: a negative count becomes 0 and one above kCCTableSize is cut to it,
// so a bad range cannot write past the array.
std::int32_t entries(const cc_table_range_t& range)
{
    return std::clamp(range.count, 0, kCCTableSize);
}

// Converting high first makes the subtraction run in double, where it cannot overflow. With black
// 32 and high 470 the scale is 438.
double scaleOf(const cc_table_range_t& range)
{
    return double(range.high) - range.black;
}

std::uint16_t clampEntry(double v, double lo, double hi)
{
    // NaN must be caught before std::clamp, whose comparisons are false for it and would let it
    // through.
    if (std::isnan(v))
        return zrkSaturate<std::uint16_t>(lo);
    return zrkSaturate<std::uint16_t>(std::clamp(v, lo, hi));
}

// Samples points given in table indices, mapped by (v - black) / s.
void sampleIndexed(const cc_table_range_t& range, std::int32_t type, bool extrapolate, const double* x, const double* y,
                   int n, std::uint16_t* table)
{
    Curve c = makeCurve(type, extrapolate);
    if (!c)
        return;
    const double s = scaleOf(range);
    for (int k = 0; k < n; ++k)
        DataCurveAddPointXY(c.get(), (x[k] - range.black) / s, (y[k] - range.black) / s);
    DataCurveCompute(c.get());
    // The same black and s that normalised the points are used to sample, so a point given at
    // index x comes back at entry x.
    SampleCurve(range, c.get(), table, range.black, s);
}

// The points are normalised by scale and shift, but the sampling uses the range's own black and
// scale. The two may differ, which is how points on another scale are stretched over the range.
void sampleCurvePoints(const cc_table_range_t& range, const curve_points_t& curve, double scale, double shift,
                       std::uint16_t* table)
{
    Curve c = makeCurve(kDataCurveHermite, false);
    if (!c)
        return;
    // A stored count above 16 would read past the record's points.
    const int n = std::clamp<int>(curve.count, 0, 16);
    for (int k = 0; k < n; ++k)
        DataCurveAddPointXY(c.get(), (curve.points[k].x - shift) / scale, (curve.points[k].y - shift) / scale);
    DataCurveCompute(c.get());
    SampleCurve(range, c.get(), table, range.black, scaleOf(range));
}

// any is raised here but never lowered, so one flag can collect several calls. It is raised for a
// parameter that is present but NaN too, although the absent value is then returned.
double paramIf(const cc_params_t* p, const GroupIds& ids, int k, double absent, bool& any)
{
    if (!ids.on || !CCParamIsSet(ids.presence[k], p))
        return absent;
    any = true;
    const double v = CCGetParam(ids.value[k], p);
    return std::isnan(v) ? absent : v;
}

} // namespace

// Entry i reads the curve at (i - i0) / s and stores i0 + trunc(s * value + 0.5), so i0 and s must
// be those used to normalise the points. With i0 = 0, s = 255 and a curve value of 0.5, the entry
// is trunc(128.0) = 128.
void SampleCurve(const cc_table_range_t& range, const DataCurve* curve, std::uint16_t* table, std::int32_t i0, double s)
{
    const std::int32_t n = entries(range);
    if (range.span <= 0 || n == 0)
        return;
    // With a span of 1 just entry 0 is written; the other entries keep what they held.
    if (range.span == 1) {
        table[0] = 0;
        return;
    }
    const double last = n - 1;
    // These two types are sampled over span entries from i0 and limited to low..high; the
    // remaining types are sampled over the whole table and limited to its last index.
    if (curve->type == kDataCurveSpline || curve->type == kDataCurveHermite) {
        const std::int32_t first = std::clamp(i0, 0, n - 1);
        // The sum is made in 64 bits so that a large i0 plus span cannot overflow, and the lower
        // bound first keeps the window from running backwards. With i0 = 32, span = 448 and n =
        // 512 the window is 32..479.
        const std::int32_t end = std::clamp<std::int64_t>(std::int64_t(i0) + range.span, first, n);
        for (std::int32_t i = first; i < end; ++i)
            table[i] =
                clampEntry(i0 + std::trunc(s * DataCurveGetValue(curve, (i - i0) / s) + 0.5), range.low, range.high);
        // Entries outside the window repeat its edge values. An empty window gives 0 for both,
        // which zeroes the table.
        const std::uint16_t head = end > first ? table[first] : 0;
        const std::uint16_t tail = end > first ? table[end - 1] : 0;
        for (std::int32_t i = 0; i < first; ++i)
            table[i] = head;
        for (std::int32_t i = end; i < n; ++i)
            table[i] = tail;
        return;
    }
    for (std::int32_t i = 0; i < n; ++i)
        table[i] = clampEntry(i0 + std::trunc(s * DataCurveGetValue(curve, (i - i0) / s) + 0.5), 0.0, last);
}

void Identity(const cc_table_range_t& range, std::uint16_t* table)
{
    for (std::int32_t i = 0; i < entries(range); ++i)
        table[i] = static_cast<std::uint16_t>(i);
}

void Constant(const cc_table_range_t& range, std::uint16_t* table, std::uint16_t value)
{
    std::fill(table, table + entries(range), value);
}

// A line of slope 2 measured from black, since SampleCurve adds black to both axes: with black 32,
// entry 132 lies 100 above it and becomes 232.
void Doubling(const cc_table_range_t& range, std::uint16_t* table)
{
    const double x[2] = {0.0, 255.0};
    const double y[2] = {0.0, 510.0};
    Curve c = makeCurve(kDataCurveLinear, true);
    if (!c)
        return;
    const double s = scaleOf(range);
    for (int k = 0; k < 2; ++k)
        DataCurveAddPointXY(c.get(), x[k] / s, y[k] / s);
    SampleCurve(range, c.get(), table, range.black, s);
}

// A falling line on which input and output, measured from black, add up to 502. With black 0,
// entry 100 becomes 402; extrapolation serves the entries outside 32..470.
void Inversion(const cc_table_range_t& range, std::uint16_t* table)
{
    Curve c = makeCurve(kDataCurveLinear, true);
    if (!c)
        return;
    const double s = scaleOf(range);
    DataCurveAddPointXY(c.get(), 32.0 / s, 470.0 / s);
    DataCurveAddPointXY(c.get(), 470.0 / s, 32.0 / s);
    SampleCurve(range, c.get(), table, range.black, s);
}

// The points are in table indices, so a point at black normalises to 0 and one at high to 1.
void ToneCurve(const cc_table_range_t& range, const curve_points_t& curve, std::uint16_t* table)
{
    sampleCurvePoints(range, curve, scaleOf(range), range.black, table);
}

// The points are on 0..255 whatever the range: 0 lands on black and 255 on high, for input and
// output alike.
void RangeCurve(const cc_table_range_t& range, const curve_points_t& curve, std::uint16_t* table)
{
    sampleCurvePoints(range, curve, 255.0, 0.0, table);
}

// Black plays no part here: points and sampling both use 0..count - 1, so with 256 entries a level
// of 255 normalises to 1.
void Levels(const cc_table_range_t& range, const cc_levels_t& levels, std::uint16_t* table)
{
    Curve c = makeCurve(kDataCurvePower, false);
    if (!c)
        return;
    const double d = double(range.count) - 1;
    DataCurveAddPointXY(c.get(), levels.in_low / d, levels.out_low / d);
    DataCurveAddPointXY(c.get(), levels.in_mid / d, levels.out_mid / d);
    DataCurveAddPointXY(c.get(), levels.in_high / d, levels.out_high / d);
    DataCurveCompute(c.get());
    SampleCurve(range, c.get(), table, 0, d);
}

void ThreePoints(const cc_table_range_t& range, const double x[3], const double y[3], std::uint16_t* table)
{
    sampleIndexed(range, kDataCurvePower, true, x, y, 3, table);
}

void TwoPoints(const cc_table_range_t& range, const double x[2], const double y[2], std::uint16_t* table)
{
    sampleIndexed(range, kDataCurveLinear, true, x, y, 2, table);
}

// The slot order must match the indices GroupTone passes to paramIf: 0 gain, 1 gamma, 2 offset, 3
// contrast, 4 brightness. Each slot pairs two neighbouring ids, b + 8 and b + 9 for gain.
GroupIds GroupIdsOf(ccUIParam_t b, bool on)
{
    return GroupIds{on, {b + 8, b + 10, b + 12, b + 6, b + 4}, {b + 9, b + 11, b + 13, b + 7, b + 5}};
}

// Builds the line y = m * x + u above black from gain, contrast, brightness and offset, then bends
// it by gamma. The result tells whether a parameter was present; the table is filled either way,
// and with none present m = 1 and u = 0 give the identity.
bool GroupTone(const cc_table_range_t& range, const cc_params_t* params, const GroupIds& ids, std::uint16_t* table)
{
    const std::int32_t n = entries(range);
    const double S = double(range.span) - 1;
    const double B = range.black;
    const double last = n - 1;
    const double X = range.count == 1024 ? 2.0 : 1.0;
    bool any = false;
    const double gain = paramIf(params, ids, 0, 100.0, any) / 100.0;
    const double gamma = paramIf(params, ids, 1, 1.0, any);
    const double offset = paramIf(params, ids, 2, 0.0, any) * X;
    const double contrast = paramIf(params, ids, 3, 0.0, any);
    const double bright = paramIf(params, ids, 4, 0.0, any) * (range.count == 1024 ? 2.35 : 1.175);
    // A gamma of 0 counts as 1, which avoids the division; a gamma of 2 gives a power of 0.5.
    const double power = gamma == 0.0 ? 1.0 : 1.0 / gamma;
    const auto fillRounded = [&](double v) {
        Constant(range, table, clampEntry(std::nearbyint(std::clamp(v, 0.0, last)), 0.0, last));
    };
    const auto truncClamped = [&](double v) {
        v = std::trunc(v);
        return v > last ? last : v < 1.0 ? 0.0 : v;
    };

    // At 100 the tangent below would be taken at a right angle, so the line is replaced by a step.
    // With span 256, black 0 and no brightness the step lies at entry 128.
    if (contrast == 100.0) {
        const std::int32_t t = static_cast<std::int32_t>(truncClamped(range.span * 0.5 - bright + B));
        const auto lowValue = static_cast<std::uint16_t>(truncClamped(B + offset));
        const auto highValue = static_cast<std::uint16_t>(truncClamped(offset + S * gain + B));
        for (std::int32_t i = 0; i < n; ++i)
            table[i] = i < t ? lowValue : highValue;
        return any;
    }
    // Without gain the slope m is 0 and the divisions by m below would fail. This test precedes
    // the contrast one, so it decides when both apply.
    if (gain == 0.0) {
        fillRounded(16.0 * X + B + bright + offset);
        return any;
    }
    if (contrast == -100.0) {
        fillRounded(S * 0.5 + B + bright + offset);
        return any;
    }
    // Contrast turns the line's angle: 0 gives 45 degrees and a slope of 1, 50 gives 67.5 degrees
    // and about 2.41.
    const double T = std::tan((contrast + 100.0) / 200.0 * std::numbers::pi / 2.0);
    const double m = T * gain;
    // The S * 0.5 term holds the middle of the range still while contrast turns the line, and the
    // last term holds level 16 * X still while gain does. With S = 255, T = 2 and gain 1, u is
    // -127.5 and input 127.5 still gives 127.5.
    const double u = bright - S * 0.5 * (T - 1.0) + offset - (gain - 1.0) * 16.0 * X;
    if (power == 1.0) {
        const double x[2] = {float(B), float(B + S)};
        const double y[2] = {float(B + u), float(B + u + S * m)};
        TwoPoints(range, x, y, table);
        return any;
    }
    double x0, y0, x1, y1;
    // The line is cut to the square 0..S so that gamma bends just its visible part. With S = 255,
    // m = 2 and u = -127.5 it runs from (63.75, 0) to (191.25, 255).
    if (u < 0.0)
        x0 = std::min(-u / m, S), y0 = 0.0;
    else
        x0 = 0.0, y0 = std::min(u, S);
    const double yS = S * m + u;
    if (yS <= S)
        x1 = S, y1 = std::max(yS, 0.0);
    else
        x1 = std::max(S - (yS - S) / m, 0.0), y1 = S;
    // Both ends meet when the line misses the square or touches a corner. Moving them half a level
    // apart gives the curve distinct points.
    if (x0 == x1 && y0 == y1) {
        if (x0 == 0.0)
            x1 = 0.5;
        else if (x0 == S)
            x0 = S - 0.5;
        if (y0 == 0.0)
            y1 = 0.5;
        else if (y0 == S)
            y0 = S - 0.5;
    }
    x0 += B, x1 += B, y0 += B, y1 += B;
    if (x0 == x1) {
        // A vertical line: the lower output before the step, the upper from it on.
        const double split = std::trunc(x0);
        const std::uint16_t below = clampEntry(std::trunc(std::min(y0, y1)), 0.0, last);
        const std::uint16_t above = clampEntry(std::trunc(std::max(y0, y1)), 0.0, last);
        for (std::int32_t i = 0; i < n; ++i)
            table[i] = i < split ? below : above;
        return any;
    }
    if (y0 == y1) {
        fillRounded(y0);
        return any;
    }
    // Gamma acts through the middle point alone: CalcGrayOut gives the output at the mid input,
    // and the power curve is laid through all three.
    const float xm = (float(x0) + float(x1)) / 2.0f;
    const double x[3] = {x0, xm, x1};
    const double y[3] = {y0, CalcGrayOut(power, float(x0), float(y0), xm, float(x1), float(y1)), y1};
    ThreePoints(range, x, y, table);
    return any;
}

// Adds to acc, so the caller must clear it before the first group. Tone and weight both count from
// black: with black 32, tone 132 and weight 232 add 100 * 200 = 20000.
bool WeightedGroupTone(const cc_table_range_t& range, const cc_params_t* params, const GroupIds& ids,
                       const std::uint16_t* weights, std::int32_t* acc)
{
    Table tone;
    const bool any = GroupTone(range, params, ids, tone);
    for (std::int32_t i = 0; i < entries(range); ++i)
        acc[i] += (std::int32_t(tone[i]) - range.black) * (std::int32_t(weights[i]) - range.black);
    return any;
}

// Up to a total weight of 200 the missing part is filled with the unchanged input; above it the
// sum is averaged. With black 0, i = 100, weight 50 and acc 7500 the result is (15000 + 7500) /
// 200 = 112.5 before the added 0.5.
void Combine(const cc_table_range_t& range, const std::int32_t* acc, const std::uint16_t* weightSum, std::uint16_t* out)
{
    for (std::int32_t i = 0; i < entries(range); ++i) {
        const double w = weightSum[i];
        const double v = w <= 200.0 ? range.black + 0.5 + ((200.0 - w) * (i - range.black) + acc[i]) / 200.0
                                    : range.black + 0.5 + acc[i] / w;
        out[i] = zrkSaturate<std::uint16_t>(v);
    }
}

// Applies src after dst, in place. The two must be different arrays, or later entries would look
// up values already replaced.
void Compose(const cc_table_range_t& range, std::uint16_t* dst, const std::uint16_t* src)
{
    const std::int32_t n = entries(range);
    if (n == 0)
        return;
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = src[std::min<std::int32_t>(dst[i], n - 1)];
}

// Takes the black offset out of each of the three weights, so out holds the plain total Combine
// expects: with black 32, weights 32, 232 and 32 give 200.
void SumWeights(const cc_table_range_t& range, const std::uint16_t* h, const std::uint16_t* m, const std::uint16_t* s,
                std::uint16_t* out)
{
    for (std::int32_t i = 0; i < entries(range); ++i)
        out[i] = static_cast<std::uint16_t>(h[i] + m[i] + s[i] - 3 * range.black);
}

// Hue in degrees and amount in percent go to 0..255, and the offsets are the cast's distance from
// a grey of the same lightness. When off, offsets is left unwritten.
bool CastOffsets(bool on, double hue, double amount, std::int32_t offsets[3])
{
    if (!on)
        return false;
    const VrRGBColor cast =
        HLSdouble_To_RGB(std::round(hue * 255.0 / 360.0), 127.5, std::round(amount * 255.0 / 100.0));
    const VrRGBColor grey = HLSdouble_To_RGB(0.0, 127.5, 0.0);
    offsets[0] = std::int32_t(cast.red) - grey.red;
    offsets[1] = std::int32_t(cast.green) - grey.green;
    offsets[2] = std::int32_t(cast.blue) - grey.blue;
    return true;
}

namespace {
// Dividing by 257 takes a 16-bit difference to 8-bit levels, doubled for a span of 511: 2570 gives
// 10, or 20, before rounding.
std::int32_t perLevel(const cc_table_range_t& range, std::int32_t offset)
{
    const double v = offset / 257.0 * (range.span == 511 ? 2.0 : 1.0);
    return zrkSaturate<std::int32_t>(v + 0.5);
}
} // namespace

// Adds in the same weight-times-level units as WeightedGroupTone, so it must run before Combine
// divides. A weight of 200 and an offset of 10 add 2000, which is 10 levels again after the
// division by 200.
void CastOntoAccumulators(const cc_table_range_t& range, const std::int32_t offsets[3], const std::uint16_t* weights,
                          std::int32_t* r, std::int32_t* g, std::int32_t* b)
{
    const std::int32_t dr = perLevel(range, offsets[0]);
    const std::int32_t dg = perLevel(range, offsets[1]);
    const std::int32_t db = perLevel(range, offsets[2]);
    for (std::int32_t i = 0; i < entries(range); ++i) {
        const std::int32_t w = std::int32_t(weights[i]) - range.black;
        r[i] += w * dr;
        g[i] += w * dg;
        b[i] += w * db;
    }
}

// Shifts finished tables without weights. Entries that hit 0 or the last index lose their
// distance, so an opposite shift afterwards does not restore them.
void OffsetsOntoTables(const cc_table_range_t& range, const std::int32_t offsets[3], std::uint16_t* r, std::uint16_t* g,
                       std::uint16_t* b)
{
    std::uint16_t* tables[3] = {r, g, b};
    const double last = entries(range) - 1;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t d = perLevel(range, offsets[c]);
        for (std::int32_t i = 0; i < entries(range); ++i)
            tables[c][i] = clampEntry(double(tables[c][i]) + d, 0.0, last);
    }
}

} // namespace CCTable
