/*
 * Reads and writes a settings record by numeric id. CCGetParam and CCSetParam look the id up in
 * kFields, whose entry gives a kind and a byte offset, with a mask or position for some kinds; the
 * kind chooses the conversion, and load or store does the access. Picker ids go to the shared
 * picker state instead, and action ids run CCRunAction, which can change several settings in one
 * call. A record has to pass through CCInitParams first, because a levels write is compared with
 * the values already stored beside it.
 */
#include "zrk/cc_params.h"

#include "zrk/cc_picker.h"

#include "cc_param_table.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

using namespace zrkcc;

namespace {

std::int64_t systemClock()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Supplies mod_date. It is never null, since CCSetClock puts systemClock back for a null argument,
// so CCInitParams calls it without a test.
CCClock g_clock = systemClock;

// Copies bytes rather than casting the pointer, so alignment and aliasing rules do not matter at
// any offset. T must have the width of the stored field, which is why callers choose it from the
// field's kind.
template <typename T> T load(const cc_params_t* params, std::size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(params) + offset, sizeof(T));
    return value;
}

template <typename T> void store(cc_params_t* params, std::size_t offset, T value)
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(params) + offset, &value, sizeof(T));
}

// Truncates toward zero; values beyond the 32-bit range saturate and NaN gives
// 0, where a plain conversion would be undefined.
std::int32_t truncate32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Reads the whole byte, changes only the masked bits and writes it back, because neighbouring
// flags share the byte.
void storeBit(cc_params_t* params, const Field& field, bool on)
{
    auto byte = load<std::uint8_t>(params, field.offset);
    byte = on ? (byte | field.mask) : (byte & ~field.mask);
    store(params, field.offset, static_cast<std::uint8_t>(byte));
}

// Keeps a levels record ordered with a gap of at least 4 between neighbours.
// Records 4 and 5 order only their low and high ends.
void storeLevel(cc_params_t* params, const Field& field, double value)
{
    // The low two bits of aux give the position (0 low, 1 mid, 2 high) and bit 2 marks a two-point
    // record. Positions lie 16 bytes apart, so stepping back 16 * position from any of them finds
    // the low one.
    const int position = field.aux & 3;
    const bool twoPoint = (field.aux & 4) != 0;
    const std::size_t low = field.offset - 16 * position;
    const std::size_t mid = low + 16;
    const std::size_t high = low + 32;
    double stored = value;
    if (twoPoint) {
        if (position == 0 && value > load<double>(params, high))
            stored = load<double>(params, high) - 4;
        else if (position == 2 && value < load<double>(params, low))
            stored = load<double>(params, low) + 4;
    } else if (position == 0) {
        // The 4 comes in only when the value crosses its neighbour: with mid at 512, a low of 600
        // is stored as 508, while 510 is stored as given.
        if (value > load<double>(params, mid))
            stored = load<double>(params, mid) - 4;
    } else if (position == 1) {
        if (stored < load<double>(params, low))
            stored = load<double>(params, low) + 4;
        // Tests the value as already raised above low, so the high end wins when low and high are
        // too close for both.
        if (stored > load<double>(params, high))
            stored = load<double>(params, high) - 4;
    } else if (value < load<double>(params, mid)) {
        stored = load<double>(params, mid) + 4;
    }
    store(params, field.offset, stored);
}

} // namespace

// Returns the clock that was in use, so a caller can hand it back later to undo the change.
CCClock CCSetClock(CCClock clock)
{
    const CCClock previous = g_clock;
    g_clock = clock ? clock : systemClock;
    return previous;
}

void CCInitParams(cc_params_t* params)
{
    if (!params)
        return;
    // Clearing the whole record leaves the presence bits off; the lines below then set only the
    // defaults that are not zero.
    std::memset(params, 0, sizeof(*params));
    params->magic = kCCParamsMagic;
    params->version = kCCParamsVersion;
    params->size = static_cast<std::int32_t>(sizeof(cc_params_t));
    params->mod_date = g_clock();
    params->mode = 5;
    for (cc_hsl_group_t& group : params->hsl) {
        group.saturation = 100.0;
        group.gain = 100.0;
        group.gamma = 1.0;
    }
    params->luma_clip_low = 16.0;
    params->luma_clip_high = 235.0;
    CCInitHighlightCurve(&params->range_highlights);
    CCInitMidtoneCurve(&params->range_midtones);
    CCInitShadowCurve(&params->range_shadows);
    params->range_preview = 2;
    params->channel_preview = 7;
    for (int r = 0; r < 3; ++r) {
        // Each row takes its own source at 100 percent and nothing from the other terms, so the
        // default mix passes colours through.
        params->mix[r][0] = cc_mix_term_t{100.0, r + 1, 0, {}};
        params->mix[r][1] = cc_mix_term_t{0.0, r + 1, 0, {}};
        params->mix[r][2] = cc_mix_term_t{0.0, r + 1, 0, {}};
        params->mix[r][3] = cc_mix_term_t{0.0, 7, 0, {}};
    }
    // Input equals output at each point. On the doubled scale, where a value v is held as 2v +
    // 256, 288, 512 and 726 stand for 16, 128 and 235.
    for (int l = 0; l < 4; ++l)
        params->levels[l] = cc_levels_t{288.0, 288.0, 512.0, 512.0, 726.0, 726.0};
    params->levels[4] = cc_levels_t{-20.0, -20.0, 0.0, 0.0, 110.0, 110.0};
    params->levels[5] = cc_levels_t{16.0, 16.0, 0.0, 0.0, 235.0, 235.0};
    // Two points on the diagonal make a straight line: 256 is 0 and 766 is 255 on the doubled
    // scale.
    for (curve_points_t& curve : params->tone) {
        curve.count = 2;
        curve.points[0] = curve_point_t{256.0, 256.0};
        curve.points[1] = curve_point_t{766.0, 766.0};
    }
    for (short v = 0; v < 12; ++v)
        CCDefaultVector(v, params);
    for (int i = 0; i < 4; ++i) {
        params->extra_a[i] = 0.0;
        params->gamma_rgb[i] = 1.0;
        params->extra_b[i] = 100.0;
    }
}

double CCGetParam(ccUIParam_t id, const cc_params_t* params)
{
    // The range test must precede the kFields lookup. A refused id reads as 0.0, which a caller
    // cannot tell from a stored zero.
    if (!params || id < kCCFirstParam || id > kCCLastParam)
        return 0.0;
    const Field& field = kFields[id];
    switch (field.kind) {
    case Kind::F64:
    case Kind::Level: return load<double>(params, field.offset);
    case Kind::I32:
    case Kind::Mode: return load<std::int32_t>(params, field.offset);
    case Kind::I16:
    case Kind::CurveCount: return load<std::int16_t>(params, field.offset);
    case Kind::Byte:
    // The byte is read as signed, so a Byte field set to 200 comes back as -56.
    case Kind::PositiveFlag: return load<std::int8_t>(params, field.offset);
    case Kind::Bit:
    case Kind::VectorEnable: return (load<std::uint8_t>(params, field.offset) & field.mask) ? 1.0 : 0.0;
    case Kind::Picker: return CCGetPickerParam(id); // the picking tools keep their own state
    case Kind::Action:
    case Kind::Unassigned: return 0.0;
    }
    return 0.0;
}

void CCSetParam(ccUIParam_t id, cc_params_t* params, double value)
{
    if (!params || id < kCCFirstParam || id > kCCLastParam)
        return;
    const Field& field = kFields[id];
    switch (field.kind) {
    case Kind::F64: store(params, field.offset, value); return;
    case Kind::Level: storeLevel(params, field, value); return;
    case Kind::I32: store(params, field.offset, truncate32(value)); return;
    case Kind::Mode:
        // Narrowing through 16 bits wraps rather than saturates: 70000 is stored as 4464, even
        // though the field itself is 32 bits wide.
        store(params, field.offset, static_cast<std::int32_t>(static_cast<std::int16_t>(truncate32(value))));
        return;
    case Kind::I16: store(params, field.offset, static_cast<std::int16_t>(truncate32(value))); return;
    case Kind::CurveCount: {
        // A curve holds 16 points; a count outside 0-16 would send readers past them.
        const std::int32_t count = truncate32(value);
        store(params, field.offset, static_cast<std::int16_t>(count < 0 ? 0 : count > 16 ? 16 : count));
        return;
    }
    case Kind::Byte: store(params, field.offset, static_cast<std::uint8_t>(truncate32(value))); return;
    // Tests the sign without truncating, unlike the Bit kind: 0.5 sets this flag but clears a Bit,
    // and -1 does the reverse.
    case Kind::PositiveFlag: store(params, field.offset, static_cast<std::uint8_t>(value > 0.0 ? 1 : 0)); return;
    case Kind::VectorEnable:
        // This one value is a command, not a state, so it must be caught before the bit is stored.
        // The id gives the vector index: 455 is vector 0 and 457 is vector 2.
        if (value == kCCRestoreVectorValue) {
            CCDefaultVector(static_cast<short>(id - 455), params);
            return;
        }
        storeBit(params, field, truncate32(value) != 0);
        return;
    case Kind::Bit: storeBit(params, field, truncate32(value) != 0); return;
    case Kind::Picker: CCSetPickerParam(id, value); return;
    case Kind::Action: CCRunAction(id, params, value); return;
    case Kind::Unassigned: return;
    }
}

char IsInertParam(ccUIParam_t id)
{
    return id <= 15 ? 1 : 0;
}

// The ids come in pairs, hue then amount, one pair for each of the four groups that castRemoval
// reads.
char IsCastRemovalParam(ccUIParam_t id)
{
    switch (id) {
    case 57:
    case 58:
    case 75:
    case 76:
    case 93:
    case 94:
    case 111:
    case 112: return 1;
    default: return 0;
    }
}

char IsGammaParam(ccUIParam_t id)
{
    switch (id) {
    case 52:
    case 71:
    case 89:
    case 107:
    case 677:
    case 679:
    case 681:
    case 683: return 1;
    default: return 0;
    }
}

char IsSecondaryVectorParam(ccUIParam_t id)
{
    return (id >= 467 && id <= 634) ? 1 : 0;
}
