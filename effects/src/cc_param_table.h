/*
 * Builds, while compiling, two tables for the record cc_params_t. kFields is indexed by parameter
 * id and tells where and in what form a value lies; kBlobTable lists the ids a blob can carry,
 * with the type each value is written in. The two meet only through the id, so a value may travel
 * in one type and be stored in another, as with 114, written as a double and kept as a limited
 * 16-bit count. An id that buildFields does not set stays Unassigned.
 */
#pragma once

// Where each colour-correction parameter lives in the record and how it is
// stored. The getter, the setter, the blob decoder and the record comparison
// all go through these two tables, so they cannot disagree.

#include "zrk/cc_params.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrkcc {

enum class Kind : std::uint8_t {
    Unassigned,
    Picker, // the picking tools' own state, not the record
    Action, // the setter runs a pick; the getter gives 0
    F64,
    Level, // f64 kept ordered within its levels record
    I32,
    Mode, // i32 holding a 16-bit value, sign-extended
    I16,
    CurveCount,   // i16 limited to the 16 points a curve holds
    Byte,         // whole 8-bit field, read signed
    PositiveFlag, // byte storing 1 for a value above 0, else 0
    Bit,          // one bit of a flag byte
    VectorEnable, // bit; one reserved value restores the vector instead
};

struct Field {
    Kind kind = Kind::Unassigned;
    // For Picker and Action entries the 0 is a filler, not a position in the record.
    std::uint16_t offset = 0;
    std::uint8_t mask = 0; // Bit, VectorEnable
    // Level: position 0 low, 1 mid, 2 high; +4 for the two-point records 4 and 5.
    std::uint8_t aux = 0;
};

// Bits count from the top: bit 0 is 0x80 and bit 2 is 0x20.
constexpr std::uint8_t bitMask(int bit)
{
    return static_cast<std::uint8_t>(0x80u >> bit);
}

constexpr std::array<Field, kCCLastParam + 1> buildFields()
{
    std::array<Field, kCCLastParam + 1> f{};
    auto set = [&](int id, Kind kind, std::size_t offset, std::uint8_t mask = 0, std::uint8_t aux = 0) {
        // The cast cuts an offset to 16 bits without any diagnostic, so fields must start below
        // byte 65536. Setting an id twice would replace its earlier entry.
        f[id] = Field{kind, static_cast<std::uint16_t>(offset), mask, aux};
    };
    auto bit = [&](int id, std::size_t offset, int b) { set(id, Kind::Bit, offset, bitMask(b)); };

    for (int id : {1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15})
        set(id, Kind::Picker, 0);
    for (int id : {55, 56, 59, 74, 77, 92, 95, 110, 113, 214, 261, 269, 277, 285, 293, 301, 302, 659, 660, 661, 662})
        set(id, Kind::Action, 0);

    set(2, Kind::I16, offsetof(cc_params_t, aux_short));
    set(16, Kind::Mode, offsetof(cc_params_t, mode));
    // The position in this list fixes the bit, since the ids are not consecutive: 454 is bit 4,
    // mask 0x08, and 667 is bit 5.
    const int sectionBits[] = {17, 18, 19, 20, 454, 667};
    for (int b = 0; b < 6; ++b)
        bit(sectionBits[b], offsetof(cc_params_t, section_enables), b);
    for (int b = 0; b < 3; ++b)
        bit(21 + b, offsetof(cc_params_t, hsl_enables), b);
    set(24, Kind::I32, offsetof(cc_params_t, range_preview));
    for (int b = 0; b < 5; ++b)
        bit(25 + b, offsetof(cc_params_t, hsl_group_enables), b);
    set(30, Kind::F64, offsetof(cc_params_t, luma_clip_low));
    set(31, Kind::F64, offsetof(cc_params_t, luma_clip_high));
    set(32, Kind::Byte, offsetof(cc_params_t, invert_chroma));
    set(33, Kind::Byte, offsetof(cc_params_t, invert_luma));
    for (int b = 0; b < 4; ++b)
        bit(34 + b, offsetof(cc_params_t, cast_present), b);
    for (int b = 0; b < 3; ++b)
        bit(38 + b, offsetof(cc_params_t, range_present), b);

    // HSL groups: presence bit k at base + 2k, value k at base + 2k + 1.
    const int groupBase[] = {41, 60, 78, 96};
    const int castHue[] = {57, 75, 93, 111};
    // The order has to match the presence bits, as k selects both. In group 1, k = 4 makes id 68
    // the bit 0x08 and id 69 the gain.
    const std::size_t valueOffset[] = {offsetof(cc_hsl_group_t, hue),        offsetof(cc_hsl_group_t, saturation),
                                       offsetof(cc_hsl_group_t, brightness), offsetof(cc_hsl_group_t, contrast),
                                       offsetof(cc_hsl_group_t, gain),       offsetof(cc_hsl_group_t, gamma),
                                       offsetof(cc_hsl_group_t, offset)};
    for (int g = 0; g < 4; ++g) {
        const std::size_t group = offsetof(cc_params_t, hsl) + sizeof(cc_hsl_group_t) * g;
        for (int k = 0; k < 7; ++k) {
            bit(groupBase[g] + 2 * k, group + offsetof(cc_hsl_group_t, present), k);
            set(groupBase[g] + 2 * k + 1, (k == 2 || k == 3) ? Kind::I16 : Kind::F64, group + valueOffset[k]);
        }
        set(444 + g, Kind::Byte, group + offsetof(cc_hsl_group_t, present));
        const std::size_t cast = offsetof(cc_params_t, cast) + sizeof(cc_cast_t) * g;
        set(castHue[g], Kind::F64, cast + offsetof(cc_cast_t, cast_hue));
        set(castHue[g] + 1, Kind::F64, cast + offsetof(cc_cast_t, cast_amount));
    }

    auto curve = [&](int countId, std::size_t offset) {
        set(countId, Kind::CurveCount, offset + offsetof(curve_points_t, count));
        // The ids run through 16 x values and then 16 y values, while memory holds x and y point
        // by point. The curve at 114 has its x at 115..130 and its y at 131..146.
        for (int k = 0; k < 16; ++k) {
            const std::size_t point = offset + offsetof(curve_points_t, points) + sizeof(curve_point_t) * k;
            set(countId + 1 + k, Kind::F64, point + offsetof(curve_point_t, x));
            set(countId + 17 + k, Kind::F64, point + offsetof(curve_point_t, y));
        }
    };
    curve(114, offsetof(cc_params_t, range_highlights));
    curve(147, offsetof(cc_params_t, range_midtones));
    curve(180, offsetof(cc_params_t, range_shadows));
    set(213, Kind::I32, offsetof(cc_params_t, channel_preview));

    for (int r = 0; r < 3; ++r) {
        bit(215 + 13 * r, offsetof(cc_params_t, mix_rows_present), r);
        for (int t = 0; t < 4; ++t) {
            // Terms lie row by row, four to a row: row 1, term 2 is mix element 6 and starts at id
            // 235.
            const std::size_t term = offsetof(cc_params_t, mix) + sizeof(cc_mix_term_t) * (4 * r + t);
            const int id = 216 + 13 * r + 3 * t;
            set(id, Kind::F64, term + offsetof(cc_mix_term_t, percent));
            set(id + 1, Kind::I32, term + offsetof(cc_mix_term_t, source));
            set(id + 2, Kind::PositiveFlag, term + offsetof(cc_mix_term_t, invert));
        }
    }

    // Levels record L: presence bit 254 + 8L, then in low/mid/high, out low/mid/high.
    for (int l = 0; l < 6; ++l) {
        // Memory keeps the input and output of one position side by side, while the ids give the
        // three inputs first. In record 0, id 255 is at byte 0, its output 258 at byte 8 and the
        // high output 260 at byte 40. The literal 8 and 16 tie this to the layout of cc_levels_t.
        const std::size_t record = offsetof(cc_params_t, levels) + sizeof(cc_levels_t) * l;
        bit(254 + 8 * l, offsetof(cc_params_t, levels_present), l);
        const std::uint8_t twoPoint = l >= 4 ? 4 : 0;
        for (int side = 0; side < 2; ++side)
            for (int pos = 0; pos < 3; ++pos)
                set(255 + 8 * l + 3 * side + pos, Kind::Level, record + 8 * side + 16 * pos, 0,
                    static_cast<std::uint8_t>(pos + twoPoint));
    }

    const int toneCount[] = {304, 338, 372, 406};
    for (int t = 0; t < 4; ++t) {
        // The presence id sits just before the count, so a tone curve takes 34 ids: 303 to 336 for
        // the first.
        bit(toneCount[t] - 1, offsetof(cc_params_t, curves_present), t);
        curve(toneCount[t], offsetof(cc_params_t, tone) + sizeof(curve_points_t) * t);
    }

    // These ids address whole bytes whose bits also have ids of their own. Writing 439 therefore
    // replaces the flags 17 to 20, 454 and 667 at once.
    const std::size_t wholeBytes[] = {offsetof(cc_params_t, section_enables), offsetof(cc_params_t, hsl_enables),
                                      offsetof(cc_params_t, hsl_group_enables), offsetof(cc_params_t, cast_present),
                                      offsetof(cc_params_t, range_present)};
    for (int i = 0; i < 5; ++i)
        set(439 + i, Kind::Byte, wholeBytes[i]);
    set(448, Kind::Byte, offsetof(cc_params_t, mix_rows_present));
    set(449, Kind::Byte, offsetof(cc_params_t, levels_present));
    set(450, Kind::Byte, offsetof(cc_params_t, curves_present));
    set(451, Kind::I16, offsetof(cc_params_t, selected_vector));
    set(452, Kind::PositiveFlag, offsetof(cc_params_t, vector_option_a));
    set(453, Kind::PositiveFlag, offsetof(cc_params_t, vector_option_b));

    // Six vectors share an enable byte and use its top six bits: vector 7 is mask 0x40 in the
    // second byte.
    for (int v = 0; v < 12; ++v) {
        set(455 + v, Kind::VectorEnable, offsetof(cc_params_t, vector_enables) + (v < 6 ? 0 : 1), bitMask(v % 6));
        const std::size_t vec = offsetof(cc_params_t, vector) + sizeof(cc_vector_t) * v;
        const std::size_t present = vec + offsetof(cc_vector_t, present);
        // Ids are grouped by property and then by vector, twelve to a run. Vector 3 has its in_hue
        // at 482 and bit 0 of its present byte at 470.
        const int bitBase[] = {467, 491, 515, 539, 563, 587, 611, 712};
        for (int b = 0; b < 8; ++b)
            bit(bitBase[b] + v, present, b);
        const std::pair<int, std::size_t> values[] = {
            {479, offsetof(cc_vector_t, in_hue)},    {503, offsetof(cc_vector_t, soft)},
            {527, offsetof(cc_vector_t, in_sat)},    {551, offsetof(cc_vector_t, in_sat_min)},
            {575, offsetof(cc_vector_t, delta_lum)}, {599, offsetof(cc_vector_t, out_hue)},
            {623, offsetof(cc_vector_t, out_sat)},   {635, offsetof(cc_vector_t, in_lum)},
            {647, offsetof(cc_vector_t, out_lum)},   {724, offsetof(cc_vector_t, invert)}};
        for (const auto& [base, offset] : values)
            set(base + v, Kind::F64, vec + offset);
    }

    bit(663, offsetof(cc_params_t, effects_present), 0);
    bit(664, offsetof(cc_params_t, effects_present), 1);
    set(665, Kind::F64, offsetof(cc_params_t, posterize_step));
    set(666, Kind::F64, offsetof(cc_params_t, solarize_level));
    const std::pair<std::size_t, std::size_t> quads[] = {
        {offsetof(cc_params_t, extra_a_present), offsetof(cc_params_t, extra_a)},
        {offsetof(cc_params_t, gamma_present), offsetof(cc_params_t, gamma_rgb)},
        {offsetof(cc_params_t, extra_b_present), offsetof(cc_params_t, extra_b)}};
    for (int q = 0; q < 3; ++q)
        for (int i = 0; i < 4; ++i) {
            // Even ids are presence bits and odd ids the values: 680 is mask 0x20 of gamma_present
            // and 681 is gamma_rgb[2].
            bit(668 + 8 * q + 2 * i, quads[q].first, i);
            set(669 + 8 * q + 2 * i, Kind::F64, quads[q].second + sizeof(double) * i);
        }
    return f;
}

inline constexpr std::array<Field, kCCLastParam + 1> kFields = buildFields();

// How a blob entry's value is written.
enum class EntryType : std::uint8_t { Boolean = 1, Double = 2, Short = 3, Byte = 4 };

struct BlobRow {
    std::uint16_t param;
    EntryType type;
};

inline constexpr int kBlobRows = 589;

constexpr std::array<BlobRow, kBlobRows> buildBlobRows()
{
    std::array<BlobRow, kBlobRows> rows{};
    int n = 0;
    // A constant expression may not write past the array, so a surplus row stops the build here; a
    // shortage stops it at the throw below.
    auto add = [&](int param, EntryType type) { rows[n++] = BlobRow{static_cast<std::uint16_t>(param), type}; };
    auto run = [&](int first, int last, EntryType type) {
        for (int id = first; id <= last; ++id)
            add(id, type);
    };
    constexpr auto B = EntryType::Boolean, D = EntryType::Double, S = EntryType::Short, Y = EntryType::Byte;

    add(30, D), add(31, D), add(32, B), add(33, B);
    const int groupBase[] = {41, 60, 78, 96};
    const int castHue[] = {57, 75, 93, 111};
    for (int g = 0; g < 4; ++g) {
        // The types follow the value order of buildFields; the two shorts match the I16 fields at
        // k = 2 and 3.
        const EntryType types[] = {D, D, S, S, D, D, D};
        for (int k = 0; k < 7; ++k)
            add(groupBase[g] + 2 * k + 1, types[k]);
        add(castHue[g], D), add(castHue[g] + 1, D);
    }
    // The highlight curve's count travels as a double, the other counts as shorts.
    add(114, D), run(115, 146, D);
    add(147, S), run(148, 179, D);
    add(180, S), run(181, 212, D);
    for (int r = 0; r < 3; ++r)
        for (int t = 0; t < 4; ++t) {
            const int id = 216 + 13 * r + 3 * t;
            add(id, D), add(id + 1, S), add(id + 2, B);
        }
    // Presence ids such as 254 get no row here; those bits travel together in byte 449.
    for (int l = 0; l < 6; ++l)
        run(255 + 8 * l, 260 + 8 * l, D);
    for (int count : {304, 338, 372, 406})
        add(count, S), run(count + 1, count + 32, D);
    run(439, 450, Y);
    add(451, S);
    // 454 is also one bit of the byte sent as 439, so a blob can carry that flag twice.
    add(453, B), add(454, B), run(455, 466, B), run(467, 478, B);
    // Six rounds, with bases 479 to 599, each add twelve doubles and then twelve presence flags.
    // The next base would be 623, where three runs of values follow with no flags between them.
    for (int base = 479; base <= 611; base += 24)
        run(base, base + 11, D), run(base + 12, base + 23, B);
    run(623, 658, D);
    // The ids stop rising here, with 452 after 658, so a lookup by id cannot rely on sorted rows.
    add(452, B);
    // Neither 709 nor 711 is set in buildFields, so kFields reports both as Unassigned although
    // they hold rows here.
    add(709, S);
    add(711, B), run(712, 723, B);
    run(724, 735, D);
    if (n != kBlobRows)
        throw "blob table size"; // a compile-time error when the rows above are miscounted
    return rows;
}

inline constexpr std::array<BlobRow, kBlobRows> kBlobTable = buildBlobRows();

} // namespace zrkcc
