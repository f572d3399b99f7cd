// The table of known pixel formats: for each identifier its descriptor, its
// storage sizes and how a colour is written in it. Every pixel-format query of
// the library reads this one table.
#pragma once

#include <kestral/pixel_format_ids.h>

#include <span>

namespace kestral::pixel {

// Which sample writer of the colour class produces the format's samples.
enum class Writer : unsigned char { None, As8, As16, As32, As64, AsFloat, AsMonoFloat, AsS2_14, AsMonoS2_14, As10_6 };

// How vemtGetColorInFormat lays the writer's four samples c0..c3 out.
enum class Layout : unsigned char {
    None,     // nothing is written
    Pair422,  // two equal 4:2:2 pixels then alpha (five samples)
    Quad4444, // Cb, Y, Cr, A
    Bgra,     // B, G, R, A
    Direct,   // as the writer gives them
};

enum class SplitField : unsigned char { None, Even, Odd };

struct FormatRow {
    const char* name; // without the VEMTUID_ prefix
    GUID id;
    ULONG descriptor;
    ULONG pixelSize;
    ULONG pixelAlignment;
    ULONG channelAlignment;
    ULONG channels;
    Writer writer;
    Layout layout;
    SplitField splitField;
    const GUID* vemtuid; // the exported constants
    const GUID* mfif;
};

// clang-format off
// The descriptor's fields, least significant first.
constexpr ULONG Family(ULONG d) { return d & 0xF; }
constexpr bool HasAlpha(ULONG d) { return (d >> 7) & 1; }
constexpr ULONG Range(ULONG d) { return (d >> 8) & 0xF; }
constexpr ULONG Coding(ULONG d) { return (d >> 12) & 0xF; }
constexpr ULONG Fields(ULONG d) { return (d >> 16) & 0x7; }
constexpr bool HasSeparateAlpha(ULONG d) { return (d >> 19) & 1; }
constexpr ULONG LineOrder(ULONG d) { return (d >> 20) & 0xF; }
constexpr ULONG SampleType(ULONG d) { return (d >> 24) & 0xF; }

// The tests on a descriptor that the predicates are built from.
constexpr bool IsMono(ULONG d) { return Family(d) == 9; }
constexpr bool IsRGB(ULONG d) { return Family(d) == 1 || Family(d) == 2; }
constexpr bool IsBGROrder(ULONG d) { return Family(d) == 2; }
constexpr bool IsHLS(ULONG d) { return Family(d) == 10; }
constexpr bool IsYCC(ULONG d) { return Family(d) >= 3 && Family(d) <= 8; }
constexpr bool IsYCC422(ULONG d) { return Family(d) >= 3 && Family(d) <= 6; }
constexpr bool IsYCCA4444(ULONG d) { return Family(d) == 7 || Family(d) == 8; }
constexpr bool Is601(ULONG d) { return Family(d) == 3 || Family(d) == 5 || Family(d) == 7; }
constexpr bool Is709(ULONG d) { return Family(d) == 4 || Family(d) == 6 || Family(d) == 8; }
constexpr bool IsVideoLevels(ULONG d) { return Range(d) == 2; }
constexpr bool IsTopDown(ULONG d) { return LineOrder(d) == 2; }
constexpr bool Is8Bit(ULONG d) { return SampleType(d) == 1 || SampleType(d) == 2; }
constexpr bool IsFloat(ULONG d) { return SampleType(d) == 7 || SampleType(d) == 9; }
constexpr bool IsV210(ULONG d) { return SampleType(d) == 11; }
constexpr bool Is10BE(ULONG d) { return SampleType(d) == 12; }
constexpr bool Is10LE(ULONG d) { return SampleType(d) == 13; }
constexpr bool IsS2_14(ULONG d) { return SampleType(d) == 14; }
constexpr bool Is10_6(ULONG d) { return SampleType(d) == 15; }
constexpr bool IsAlternateOrder(ULONG d) { return Family(d) == 3 || Family(d) == 4 || Family(d) == 7 || Family(d) == 8; }
constexpr bool IsPacked10(ULONG d) { return Is10BE(d) || Is10LE(d); }
// clang-format on

// Descriptor lookup over the read-only table.
class vemtIFDHelper {
public:
    // The row of an identifier, or null for one the table does not list.
    static const FormatRow* Find(const GUID& format);
    // 0 for an identifier the table does not list.
    static ULONG Descriptor(const GUID& format);
    // Every row, in the order of the table.
    static std::span<const FormatRow> Rows();
};

} // namespace kestral::pixel
