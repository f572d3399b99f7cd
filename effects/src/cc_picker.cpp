// The picker state, the record of defaults, the tool state and the pick
// actions of the colour correction.
#include "zrk/cc_picker.h"

#include "zrk/cc_vectors.h"

#include "zrk/color_space.h"
#include "zrk/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace {

// The order matters: channel c has its first colour at 2c and its second at 2c + 1. PushSample,
// CCLevelsPick and CCCurvePick compute indices from this instead of using the names.
enum Sample { FirstRed, SecondRed, FirstGreen, SecondGreen, FirstBlue, SecondBlue };

// The weights add up to 1, so the result stays on the scale of its inputs, including the 256
// offset of doubled values.
double luma(double r, double g, double b)
{
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

// Presence bits count from the top of the byte: bit(0) is 0x80, bit(1) is 0x40 and bit(6) is 0x02.
std::uint8_t bit(int k)
{
    return static_cast<std::uint8_t>(0x80u >> k);
}

// Uses slot 0 alone, the current colour; the older samples behind it play no part in a match.
std::uint32_t packFirst(const cc_picker_t* p)
{
    return CCPackDoubled(p->samples[FirstRed][0], p->samples[FirstGreen][0], p->samples[FirstBlue][0]);
}

std::uint32_t packSecond(const cc_picker_t* p)
{
    return CCPackDoubled(p->samples[SecondRed][0], p->samples[SecondGreen][0], p->samples[SecondBlue][0]);
}

} // namespace

void CCInitPicker(cc_picker_t* p)
{
    std::memset(p, 0, sizeof(*p));
    p->channels = 1;
    p->aux_tool = 1;
    p->levels_point = 9;
    p->hsl_pick = 11;
    p->cast_group = 18;
    p->aux_tool2 = 22;
    p->tool_mode = 1;
    // Both colours start at 288, which is 16 on the 8-bit scale, so a pick made before any
    // sampling compares two equal colours.
    for (auto& samples : p->samples)
        samples[0] = 288.0;
}

// The first call builds the state and later calls return the same object, so every tool sees the
// same samples and choices. The function keeps ownership; callers must not delete the pointer.
cc_picker_t* CCPickerState()
{
    static const std::unique_ptr<cc_picker_t> picker = [] {
        auto p = std::make_unique<cc_picker_t>();
        CCInitPicker(p.get());
        return p;
    }();
    return picker.get();
}

// Built once on first use, so its mod_date stays at the time of that call, whatever clock is set
// afterwards.
const cc_params_t* CCDefaultParams()
{
    static const std::unique_ptr<cc_params_t> defaults = [] {
        auto p = std::make_unique<cc_params_t>();
        CCInitParams(p.get());
        return p;
    }();
    return defaults.get();
}

// Returns the live array, not a copy: what a caller writes here is what CCLayerMode reads on its
// next call.
std::int16_t* CCToolState()
{
    static std::int16_t state[3] = {0, 0, 0};
    return state;
}

namespace {

// Gives the address of the field behind an id, so that the getter and the setter share one
// mapping. Null means that the id is not one of the integer settings.
std::int32_t* intField(cc_picker_t* p, int id)
{
    switch (id) {
    case 1: return &p->tool_mode;
    case 3: return &p->channels;
    case 4: return &p->aux_tool;
    case 5: return &p->levels_point;
    case 6: return &p->hsl_pick;
    case 7: return &p->cast_group;
    case 8: return &p->aux_tool2;
    default: return nullptr;
    }
}

double* sampleField(cc_picker_t* p, int id)
{
    // Ids run through the first colour and then the second, while the arrays alternate between the
    // two. Id 11 is FirstGreen, index 2, and id 13 is SecondRed, index 1.
    static constexpr int kArray[6] = {FirstRed, FirstGreen, FirstBlue, SecondRed, SecondGreen, SecondBlue};
    return id >= 10 && id <= 15 ? &p->samples[kArray[id - 10]][0] : nullptr;
}

} // namespace

double CCGetPickerParam(int id)
{
    cc_picker_t* p = CCPickerState();
    if (std::int32_t* field = intField(p, id))
        return *field;
    if (double* sample = sampleField(p, id))
        return *sample;
    if (id == 9)
        return static_cast<std::int8_t>(p->use_second);
    return 0.0;
}

// Integer settings saturate at the 32-bit limits but are not checked for meaning, so the pick
// functions test their choices themselves. Ids without a field are ignored.
void CCSetPickerParam(int id, double value)
{
    cc_picker_t* p = CCPickerState();
    if (std::int32_t* field = intField(p, id))
        *field = zrkSaturate<std::int32_t>(value);
    else if (double* sample = sampleField(p, id))
        *sample = value;
    else if (id == 9)
        p->use_second = value != 0.0 ? 1 : 0; // NaN is not 0
}

// Makes room for a new sample by moving the older ones up a slot. Slot 0 keeps its old value, so
// the new colour is to be written there after this call. Here 10 means the first colour and any
// other value the second.
void PushSample(int which)
{
    cc_picker_t* p = CCPickerState();
    std::int16_t& count = which == 10 ? p->first_count : p->second_count;
    if (count < kCCPickerSamples)
        ++count;
    // The first sample after a reset moves nothing, because slot 0 then holds no sample worth
    // keeping. Once the count is full, each shift drops the oldest one.
    if (count > 1)
        for (int a = which == 10 ? 0 : 1; a < 6; a += 2)
            std::memmove(&p->samples[a][1], &p->samples[a][0], sizeof(double) * (kCCPickerSamples - 1));
}

// Only the count goes back to zero. The sample values stay, so packFirst and packSecond still
// return the last colour.
void ResetSamples(int which)
{
    cc_picker_t* p = CCPickerState();
    (which == 10 ? p->first_count : p->second_count) = 0;
}

const char* CCObjectName(int which)
{
    return which == 1 ? "_CC_PARAM_OBJ_SRC" : "_CC_PARAM_OBJ_PRG";
}

// Turns the difference between the two picked colours into hue, saturation and offset for one
// group. Only the parts chosen by hsl_pick are written and marked present.
void CCGroupPick(cc_params_t* params, int group, cc_picker_t* picker)
{
    if (!params || !picker || group < 0 || group > 3)
        return;
    cc_hsl_group_t& g = params->hsl[group];
    // Cleared before the choice is examined, so an hsl_pick outside 11-17 still leaves the group
    // with nothing marked present.
    g.present = 0;
    bool hue = false, sat = false, offset = false;
    switch (picker->hsl_pick) {
    case 11: hue = sat = offset = true; break;
    case 12: hue = true; break;
    case 13: sat = true; break;
    case 14: offset = true; break;
    case 15: hue = sat = true; break;
    case 16: hue = offset = true; break;
    case 17: sat = offset = true; break;
    default: return;
    }
    double h, ratio, dl;
    CCColorDifference(packFirst(picker), packSecond(picker), picker->channels != 0, &h, &ratio, &dl);
    // Brings a negative angle into the 0-360 range of the setting: -pi/2 becomes 3pi/2 and is
    // stored as 270 degrees.
    if (h < 0.0)
        h += 2.0 * std::numbers::pi;
    if (hue)
        g.present |= bit(0), g.hue = h * 180.0 / std::numbers::pi;
    if (sat)
        g.present |= bit(1), g.saturation = ratio * 100.0;
    if (offset)
        g.present |= bit(6), g.offset = dl;
}

// Derives a cast from two colours by giving both the same lightness, subtracting them channel by
// channel and reading the hue and saturation of the difference.
void CCCastPick(cc_cast_t* cast, const cc_picker_t* picker)
{
    if (!cast || !picker)
        return;
    const auto color = [picker](int r, int g, int b) {
        const auto c16 = [picker](int a) {
            const double v = std::clamp(CCScale::DoubledTo8Bit(picker->samples[a][0], true), 0.0, 255.0);
            // Multiplying by 257 spreads 8 bits over 16 exactly, 255 becoming 65535. std::clamp
            // lets NaN through, hence the separate test.
            return zrkSaturate<std::uint16_t>((std::isnan(v) ? 0.0 : v) * 257.0);
        };
        return VrRGBColor(c16(r), c16(g), c16(b));
    };
    double h1, l1, s1, h2, l2, s2;
    RGB_To_HLS(color(FirstRed, FirstGreen, FirstBlue), &h1, &l1, &s1);
    RGB_To_HLS(color(SecondRed, SecondGreen, SecondBlue), &h2, &l2, &s2);
    // With the mean lightness in both, the difference that remains comes from hue and saturation,
    // not from one sample being brighter.
    const double l = (l1 + l2) / 2.0;
    const VrRGBColor a = HLSdouble_To_RGB(h1, l, s1);
    const VrRGBColor b = HLSdouble_To_RGB(h2, l, s2);
    // Shifts a signed difference to the middle of the unsigned range. No difference gives 32768,
    // -40000 gives 0 and 40000 gives 65535, so equal colours encode as a neutral grey.
    const auto encode = [](int d) {
        return static_cast<std::uint16_t>(d < -32768 ? 0 : d < 32768 ? d + 32768 : 65535);
    };
    double h, lightness, s;
    RGB_To_HLS(VrRGBColor(encode(b.red - a.red), encode(b.green - a.green), encode(b.blue - a.blue)), &h, &lightness,
               &s);
    // Hue and saturation arrive on a 0-255 scale here: a hue of 127.5 becomes 180 degrees and a
    // saturation of 51 becomes 20 percent.
    cast->cast_hue = h * 360.0 / 255.0;
    cast->cast_amount = s * 100.0 / 255.0;
}

void CCMixerMatch(cc_params_t* params, cc_picker_t* picker)
{
    if (!params || !picker)
        return;
    std::fill(std::begin(picker->result), std::end(picker->result), -1);
    params->mix_rows_present = 0;
    // One bit per output row, from 0x80 for the first: choice 5 gives 0xC0, the first two rows. A
    // choice outside 0-7 leaves no row present, though the terms below are still written.
    static constexpr std::uint8_t kRows[8] = {0xE0, 0xE0, 0x80, 0x40, 0x20, 0xC0, 0xA0, 0x60};
    if (picker->channels >= 0 && picker->channels <= 7)
        params->mix_rows_present = kRows[picker->channels];
    double h, ratio, dl;
    CCColorDifference(packFirst(picker), packSecond(picker), picker->channels != 0, &h, &ratio, &dl);
    cc_fmatrix_t m;
    CCDifferenceMatrix(h, ratio, dl, picker->channels, &m);
    for (int r = 0; r < 3; ++r)
        for (int t = 0; t < 4; ++t) {
            cc_mix_term_t& term = params->mix[r][t];
            // The fourth column is stored divided by 219 and with source 7, the same source that
            // CCInitParams gives that term; the other three keep the matrix value and name sources
            // 1 to 3.
            term.percent = t == 3 ? m.m[r][t] / 219.0 : m.m[r][t];
            term.source = t < 3 ? t + 1 : 7;
            term.invert = 0;
        }
}

namespace {

// The middle value of a record: raised above low and kept below high.
void storeMid(double& mid, double low, double high, double value)
{
    // The high test sees the raised value, so high wins in a narrow record: with low 100 and high
    // 102, a value of 50 becomes 104 and then 98.
    if (value < low)
        value = low + 4;
    if (value > high)
        value = high - 4;
    mid = value;
}

} // namespace

// Moves one point of a levels record so that the first colour becomes its input and the second its
// output. Record 0 works on luma, 1 to 3 on red, green and blue, and 5 on luma in whole 8-bit
// values; record 4 takes no pick.
void CCLevelsPick(cc_params_t* params, int record, cc_picker_t* picker)
{
    if (!params || !picker || record < 0 || record > 5 || record == 4)
        return;
    const double* s[6];
    for (int a = 0; a < 6; ++a)
        s[a] = &picker->samples[a][0];
    double in = 0.0, out = 0.0;
    switch (record) {
    case 0:
        in = luma(*s[FirstRed], *s[FirstGreen], *s[FirstBlue]);
        out = luma(*s[SecondRed], *s[SecondGreen], *s[SecondBlue]);
        break;
    case 1:
    case 2:
    case 3:
        in = *s[2 * (record - 1)];
        out = *s[2 * (record - 1) + 1];
        break;
    default: {
        const auto level = [](double v) { return std::trunc(CCScale::DoubledTo8Bit(v, true)); };
        in = luma(level(*s[FirstRed]), level(*s[FirstGreen]), level(*s[FirstBlue]));
        out = luma(level(*s[SecondRed]), level(*s[SecondGreen]), level(*s[SecondBlue]));
    }
    }
    in = std::trunc(in + 0.5);
    out = std::trunc(out + 0.5);
    // Each record has 8 ids. From base come three inputs and then three outputs, each as low, mid,
    // high; record 2 starts at 271, so its output mid is 275.
    const int base = 255 + 8 * record;
    cc_levels_t& rec = params->levels[record];
    switch (picker->levels_point) {
    case 8:
        CCSetParam(base, params, in);
        CCSetParam(base + 3, params, out);
        picker->result[0] = 0;
        break;
    case 9:
        // The parameter route orders only the two ends of record 5, so its middle values are
        // limited here directly.
        if (record == 5) {
            storeMid(rec.in_mid, rec.in_low, rec.in_high, in);
            storeMid(rec.out_mid, rec.out_low, rec.out_high, out);
        } else {
            CCSetParam(base + 1, params, in);
            CCSetParam(base + 4, params, out);
        }
        picker->result[0] = 1;
        break;
    case 10:
        CCSetParam(base + 2, params, in);
        CCSetParam(base + 5, params, out);
        picker->result[0] = 2;
        break;
    default: break;
    }
}

// Adds the picked pair of colours as a point on each selected curve. The samples in the picker
// serve as working storage and are put back at the end, while result gives the point index per
// curve, or -1 where nothing was added.
void CCCurvePick(cc_params_t* params, cc_picker_t* picker)
{
    if (!params || !picker)
        return;
    std::fill(std::begin(picker->result), std::end(picker->result), -1);
    const int channels = picker->channels;
    // Which curves a channel choice selects: master, red, green, blue.
    static constexpr bool kSelects[8][4] = {{true, false, false, false}, {false, true, true, true},
                                            {false, true, false, false}, {false, false, true, false},
                                            {false, false, false, true}, {false, true, true, false},
                                            {false, true, false, true},  {false, false, true, true}};
    if (channels < 0 || channels > 7)
        return;
    const bool* selects = kSelects[channels];
    double saved[6];
    for (int a = 0; a < 6; ++a)
        saved[a] = picker->samples[a][0];
    const auto toDoubled = [](std::uint8_t v) { return CCScale::DoubledTo8Bit(v, false); };
    // The second colour through the match with the first, when asked for.
    const auto matchSecond = [&]() {
        if (!picker->use_second)
            return;
        std::uint8_t matched[3];
        CCNaturalMatch(packFirst(picker), packSecond(picker), channels, matched);
        for (int c = 0; c < 3; ++c)
            picker->samples[2 * c + 1][0] = toDoubled(matched[c]);
    };
    matchSecond();
    const auto pointOf = [picker](int curve, double& x, double& y) {
        const auto& s = picker->samples;
        if (curve == 0) {
            x = luma(s[FirstRed][0], s[FirstGreen][0], s[FirstBlue][0]);
            y = luma(s[SecondRed][0], s[SecondGreen][0], s[SecondBlue][0]);
        } else {
            x = s[2 * (curve - 1)][0];
            y = s[2 * (curve - 1) + 1][0];
        }
    };
    // The pick is skipped when each selected curve already holds its exact point and no curve has
    // more than three points. The size test comes before the continue, so it covers unselected
    // curves too.
    bool small = true, held = true;
    for (int c = 0; c < 4; ++c) {
        const curve_points_t& curve = params->tone[c];
        small = small && curve.count <= 3;
        if (!selects[c])
            continue;
        double x, y;
        pointOf(c, x, y);
        bool found = false;
        for (int k = 0; k < std::clamp<int>(curve.count, 0, 16); ++k)
            found = found || (curve.points[k].x == x && curve.points[k].y == y);
        held = held && found;
    }
    if (!(small && held)) {
        // Undoes the trial match, because the second colour has to be matched again once the first
        // has changed.
        for (int c = 0; c < 3; ++c)
            picker->samples[2 * c + 1][0] = saved[2 * c + 1];
        if (!picker->keep_first) {
            std::uint8_t inverse[3];
            // Must run before the loop below edits the curves, since it works back through them as
            // they stand now.
            CCInvertToneCurves(packFirst(picker), params, inverse);
            for (int c = 0; c < 3; ++c)
                picker->samples[2 * c][0] = toDoubled(inverse[c]);
        }
        matchSecond();
        for (int c = 0; c < 4; ++c) {
            if (!selects[c])
                continue;
            curve_points_t& curve = params->tone[c];
            double x, y;
            pointOf(c, x, y);
            if (curve.count >= 3 && curve.count <= 16)
                for (int k = 0; k < curve.count; ++k)
                    if (std::fabs(curve.points[k].x - y) <= 3.0) {
                        std::memmove(&curve.points[k], &curve.points[k + 1],
                                     sizeof(curve_point_t) * (curve.count - 1 - k));
                        --curve.count;
                        break;
                    }
            picker->result[c] = CCAddCurvePoint(&curve, x, y, 1);
        }
    }
    // The picker must end as it began; otherwise a second pick would start from the matched or
    // inverted colours.
    for (int a = 0; a < 6; ++a)
        picker->samples[a][0] = saved[a];
    // Only curves that took a point are marked present. Bits set earlier stay set.
    for (int c = 0; c < 4; ++c)
        if (picker->result[c] >= 0)
            params->curves_present |= bit(c);
}

// True means that the id names an action, not that anything changed: the pick functions may still
// refuse their input. params must not be null, as the cast cases address into it.
bool CCRunAction(ccUIParam_t id, cc_params_t* params, double value)
{
    cc_picker_t* picker = CCPickerState();
    switch (id) {
    case 55:
    case 74:
    case 92:
    case 110: CCGroupPick(params, id == 55 ? 0 : id == 74 ? 1 : id == 92 ? 2 : 3, picker); return true;
    case 56:
        // The cast tool chooses its group by picker code, 18 to 21 for groups 0 to 3, and marks it
        // present. The cases for 59, 77, 95 and 113 fix the group by id and leave the presence bit
        // alone.
        if (picker->cast_group >= 18 && picker->cast_group <= 21) {
            const int g = picker->cast_group - 18;
            params->cast_present |= bit(g);
            CCCastPick(&params->cast[g], picker);
        }
        return true;
    case 59:
    case 77:
    case 95:
    case 113: CCCastPick(&params->cast[id == 59 ? 0 : id == 77 ? 1 : id == 95 ? 2 : 3], picker); return true;
    case 214: CCMixerMatch(params, picker); return true;
    case 261:
    case 269:
    case 277:
    case 285:
    case 293:
    // Action ids are 8 apart, like the records: 277 gives record 2. Id 293 gives record 4, which
    // CCLevelsPick turns down.
    case 301: CCLevelsPick(params, (id - 261) / 8, picker); return true;
    case 302: CCCurvePick(params, picker); return true;
    case 659:
    case 660:
    case 661:
    case 662: CCVectorAction(id, params, picker, zrkSaturate<std::int32_t>(value)); return true;
    default: return false;
    }
}
