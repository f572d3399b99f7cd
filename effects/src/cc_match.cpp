// Colour differences and colour matches behind the pickers.
#include "zrk/cc_picker.h"

#include "zrk/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Ycc {
    double y, cb, cr;
};

// Red is the low byte of a packed colour, so 0x0000FF is pure red. Chroma stays centred on 0, with
// no 128 added.
Ycc yccOf(std::uint32_t c)
{
    const double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return {0.299 * r + 0.587 * g + 0.114 * b, 0.511416 * b - 0.172588 * r - 0.338827 * g,
            0.511416 * r - 0.428247 * g - 0.083169 * b};
}

double channel(std::uint32_t c, int k)
{
    return (c >> (8 * k)) & 0xFF;
}

} // namespace

std::uint32_t CCPackDoubled(double red, double green, double blue)
{
    const auto level = [](double v) {
        return static_cast<std::uint32_t>(
            std::clamp<std::int32_t>(zrkSaturate<std::int32_t>(CCScale::DoubledTo8Bit(v, true)), 0, 255));
    };
    return level(red) | level(green) << 8 | level(blue) << 16;
}

void CCColorDifference(std::uint32_t first, std::uint32_t second, bool useChroma, double* hueShift, double* satRatio,
                       double* lumaShift)
{
    const Ycc a = yccOf(first), b = yccOf(second);
    *lumaShift = b.y - a.y;
    const auto polar = [useChroma](const Ycc& c, double& angle, double& magnitude) {
        // With chroma off, both colours get angle 0 and magnitude 1, so the hue shift comes out as
        // 0 and the ratio as 1.
        if (!useChroma || (c.cb == 0.0 && c.cr == 0.0)) {
            angle = 0.0, magnitude = 1.0;
            return;
        }
        // The angle runs from the cr axis towards cb, which matches the rotation in
        // CCDifferenceMatrix. The floor of 1 keeps the division below away from zero. Magnitudes
        // of 10 and 80 give a ratio of 8, which the cap then reduces to 4.
        angle = std::atan2(c.cb, c.cr);
        magnitude = std::max(1.0, std::hypot(c.cb, c.cr));
    };
    double a1, m1, a2, m2;
    polar(a, a1, m1);
    polar(b, a2, m2);
    *hueShift = a2 - a1;
    *satRatio = std::min(4.0, m2 / m1);
}

// Goes from RGB to YCbCr, applies the shift and returns to RGB. Multiply lets its second argument
// act last, so the calls stand in the order in which the steps take effect. h is in radians.
void CCDifferenceMatrix(double h, double s, double luma, int type, cc_fmatrix_t* out)
{
    cc_fmatrix_t m = CCMatrix::kRGBToYCbCr;
    const cc_fmatrix_t shift{{{1.0, 0.0, 0.0, luma},
                              {0.0, s * std::cos(h), s * std::sin(h), 0.0},
                              {0.0, -s * std::sin(h), s * std::cos(h), 0.0}}};
    CCMatrix::Multiply(m, shift);
    CCMatrix::Multiply(m, CCMatrix::kYCbCrToRGB);
    const auto keep = [&m](int row) {
        for (int c = 0; c < 4; ++c)
            m.m[row][c] = c == row ? 1.0 : 0.0;
    };
    // Types 2, 3 and 4 change red, green or blue alone; 5, 6 and 7 spare blue, green or red; other
    // values change all three. The spared rows must be reset before the percent scaling, so that
    // they end up as 100 and not 1.
    if (type == 3 || type == 4 || type == 7)
        keep(0);
    if (type == 2 || type == 4 || type == 6)
        keep(1);
    if (type == 2 || type == 3 || type == 5)
        keep(2);
    CCMatrix::Multiply(m, CCMatrix::kPercentIdentity);
    *out = m;
}

void CCNaturalMatch(std::uint32_t source, std::uint32_t target, int type, std::uint8_t out[3])
{
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = channel(source, k);
        b[k] = channel(target, k);
        out[k] = static_cast<std::uint8_t>(b[k]);
    }
    if (type < 0 || type > 7)
        return;
    // out already holds the target, which is the answer for a type outside 0..7 or a channel of 0.
    // Returning here also keeps the ratios below from dividing by zero.
    for (int k = 0; k < 3; ++k)
        if (a[k] == 0.0 || b[k] == 0.0)
            return;
    double v[3] = {b[0], b[1], b[2]};
    // Works out to b[c] * refA / refB, the target's balance at the source's level. For type 1,
    // source 50, 50, 50 and target 100, 200, 60 have means 50 and 120, which gives about 42, 83
    // and 25.
    const auto ratioTo = [&](int c, double refA, double refB) { v[c] = a[c] * (b[c] / refB) / (a[c] / refA); };
    switch (type) {
    case 2: ratioTo(0, (a[1] + a[2]) / 2, (b[1] + b[2]) / 2); break;
    case 3: ratioTo(1, (a[0] + a[2]) / 2, (b[0] + b[2]) / 2); break;
    case 4: ratioTo(2, (a[0] + a[1]) / 2, (b[0] + b[1]) / 2); break;
    case 5: ratioTo(0, a[2], b[2]), ratioTo(1, a[2], b[2]); break;
    case 6: ratioTo(0, a[1], b[1]), ratioTo(2, a[1], b[1]); break;
    case 7: ratioTo(1, a[0], b[0]), ratioTo(2, a[0], b[0]); break;
    default: {
        const double ma = (a[0] + a[1] + a[2]) / 3, mb = (b[0] + b[1] + b[2]) / 3;
        for (int c = 0; c < 3; ++c)
            ratioTo(c, ma, mb);
    }
    }
    for (int k = 0; k < 3; ++k) {
        const std::int32_t r = zrkSaturate<std::int32_t>(v[k] + 0.5);
        out[k] = static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    }
}

void CCColorMatch(const cc_picker_t* picker, cc_pipeline_t* p)
{
    // With the first matrix off, CCProcessRGBLine indexes the tables with raw bytes, so the tables
    // built below must map level to level whatever scale p->range uses.
    p->chroma_on = p->first_on = p->second_on = p->clip_on = 0;
    p->table_offset = -p->range.black;
    if (!picker || picker->first_count <= 0 || picker->second_count <= 0) {
        p->tables_on = 0;
        return;
    }
    p->tables_on = 1;
    // The picker holds the doubled scale: the samples become 8-bit levels
    // before their low 8 bits are used.
    const auto level = [](double v) {
        return static_cast<std::uint32_t>(zrkRound<std::int32_t>(CCScale::DoubledTo8Bit(v, true))) & 0xFF;
    };
    std::uint32_t source = 0, target = 0;
    for (int k = 0; k < 3; ++k) {
        source |= level(picker->samples[2 * k][0]) << (8 * k);
        target |= level(picker->samples[2 * k + 1][0]) << (8 * k);
    }
    if (picker->use_second) {
        std::uint8_t matched[3];
        CCNaturalMatch(source, target, 1, matched);
        target = matched[0] | matched[1] << 8 | matched[2] << 16;
    }
    const cc_table_range_t& range = p->range;
    const std::int32_t count = std::clamp(range.count, 1, kCCTableSize);
    const std::int32_t step = (range.high - range.low) / 255;
    for (int c = 0; c < 3; ++c) {
        curve_points_t curve{};
        CCAddCurvePoint(&curve, range.low, range.low, 1);
        CCAddCurvePoint(&curve, range.high, range.high, 1);
        // With black 0 and a step of 2, source 100 and target 120 put the point at 200, 240.
        CCAddCurvePoint(&curve, range.black + step * double(channel(source, c)),
                        range.black + step * double(channel(target, c)), 1);
        std::uint16_t* table = p->tables[c];
        if (range.black == 0 && step == 1) {
            CCTable::ToneCurve(range, curve, table);
            continue;
        }
        // A wider range needs three maps in a row: level to range position, then the curve, then
        // position back to level.
        for (std::int32_t i = 0; i < count; ++i)
            table[i] = static_cast<std::uint16_t>(std::min(range.black + i * step, count - 1));
        CCTable::Table scratch;
        CCTable::ToneCurve(range, curve, scratch);
        CCTable::Compose(range, table, scratch);
        CCTable::Table q;
        for (std::int32_t i = 0; i < count; ++i) {
            // Half a step is added for rounding: with black 0 and step 2, position 201 gives level
            // 101. Positions below black end at 0, and a step of 0 skips the division.
            const std::int32_t v = step > 0 ? ((i - range.black) + step / 2) / step : 0;
            q[i] = static_cast<std::uint16_t>(v > 0 ? v : 0);
        }
        CCTable::Compose(range, table, q);
    }
}

// Answers with the middle of a flat stretch: for entries 5, 7, 7, 7, 9, target 7 and first 0 it
// returns 2. The value 9999 means that first was not below end, so nothing was searched.
std::uint16_t CCClosestIndex(std::uint16_t first, std::uint16_t target, const std::uint16_t* table, std::uint16_t end)
{
    std::int32_t best = -1, runFirst = 0, runLast = 0;
    bool broken = false;
    for (std::uint16_t i = first; i < end; ++i) {
        const std::int32_t d = std::abs(std::int32_t(table[i]) - target);
        if (best < 0 || d < best) {
            best = d, runFirst = runLast = i, broken = false;
        } else if (d == best) {
            // Once a worse entry has closed the run, a later tie must not extend it, or the
            // midpoint could fall on an entry that fits worse.
            if (!broken)
                runLast = i;
        } else {
            if (best == 0)
                break;
            broken = true;
        }
    }
    return best < 0 ? 9999 : static_cast<std::uint16_t>((runFirst + runLast) / 2);
}

// Builds the forward tables, each channel's own curve before the shared tone[0], and then searches
// them backwards. Bits 0x40, 0x20 and 0x10 enable the red, green and blue curves, 0x80 the shared
// one.
void CCInvertToneCurves(std::uint32_t picked, const cc_params_t* params, std::uint8_t out[3])
{
    const cc_table_range_t range = kCCChannelRange;
    CCTable::Table tables[3], curve;
    for (auto& t : tables)
        CCTable::Identity(range, t);
    for (int c = 0; c < 3; ++c)
        if (params->curves_present & (0x80 >> (c + 1))) {
            CCTable::ToneCurve(range, params->tone[c + 1], curve);
            CCTable::Compose(range, tables[c], curve);
        }
    if (params->curves_present & 0x80) {
        CCTable::ToneCurve(range, params->tone[0], curve);
        for (auto& t : tables)
            CCTable::Compose(range, t, curve);
    }
    for (int c = 0; c < 3; ++c) {
        const double v = channel(picked, c);
        out[c] = static_cast<std::uint8_t>(v);
        // The tables count in half levels, hence 2 * v here and the division by 2 below: through
        // an identity table 100 looks for black + 200 and returns as 100. If nothing is found, the
        // picked level stands.
        const std::uint16_t index =
            CCClosestIndex(static_cast<std::uint16_t>(range.black), static_cast<std::uint16_t>(range.black + 2 * v),
                           tables[c], static_cast<std::uint16_t>(range.black + range.span));
        if (index != 9999)
            out[c] = static_cast<std::uint8_t>((index - range.black) / 2);
    }
}
