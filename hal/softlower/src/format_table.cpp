/*
 * Expands a compact table of rows into the flat list of video formats, and turns single entries of
 * that list into the records handed to callers. Each row stands for its rates multiplied by its
 * image formats, and Build interleaves neighbouring rows so that entries of one rate come
 * together. The list is built on the first call of FormatTable and does not change afterwards, so
 * a position in it stays valid. The order of the rows, and of the rates inside them, decides the
 * order callers see.
 */
#include "format_table.h"

#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_ids.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace druvel {
namespace {

// Build compares rates for exact equality, so rows must use these constants and not a rounded
// 29.97, which would count as a separate rate.
constexpr double kNtsc = 30000.0 / 1001.0;
constexpr double k60m = 60000.0 / 1001.0;
constexpr double k24m = 24000.0 / 1001.0;

// An image format together with the flags that go with it; the same format carries different flags
// in different rows, so the flags belong to the pair.
struct Variant {
    const GUID* format;
    DWORD flags;
};

// A short list held in place, so that the rows below are constants.
template <typename T, size_t N> struct Few {
    // Slots beyond count are zero values that begin and end keep out of sight.
    T items[N]{};
    size_t count = 0;
    // A list longer than N would write past the array, which a constant expression may not do, so
    // an oversized constexpr row fails to compile instead of being cut short.
    constexpr Few(std::initializer_list<T> list)
    {
        for (const T& item : list)
            items[count++] = item;
    }
    constexpr const T* begin() const { return items; }
    constexpr const T* end() const { return items + count; }
};
using Rates = Few<double, 8>;
using Variants = Few<Variant, 5>;

// Entries alike but for their rate and image format.
struct Row {
    // Together with the dominance this forms the key of a run in Build; it ends up in the upper
    // bits of the record's attributes.
    DWORD configuration;
    LONG kind;
    DWORD width, height;
    LONG dominance;
    DWORD aspectX, aspectY;
    DWORD ancillary;
    // Each rate is paired with each variant: three rates and five variants make 15 entries from
    // one row.
    Rates rates;
    Variants variants;
};

// The order inside these lists matters, since a rate takes its place in a run from where it first
// appears: kLow starts at 30, while kWide8 starts at k24m.
constexpr Rates kHigh = {60, k60m, 50};
constexpr Rates kLow = {30, kNtsc, 25, 24, k24m};
constexpr Rates kInterlaced = {30, kNtsc, 25};
constexpr Rates kFilm = {24, k24m};
// Eight rates fill the capacity of Rates; a ninth needs a larger N.
constexpr Rates kWide8 = {k24m, 24, 25, kNtsc, 30, 48, 50, k60m};

// Pointers, so that the rows can be constants; the entries built from them keep the same pointers,
// which need the GUIDs to live as long as the table.
constexpr const GUID* kYuv16 = &MFIF_CbYCrY_16;
constexpr const GUID* kYuv10 = &MFIF_CbYCrY_10_6;
constexpr const GUID* kHd16 = &MFIF_CbYCrY709_16;
constexpr const GUID* kHd10 = &MFIF_CbYCrY709_10_6;
constexpr const GUID* kRgb10 = &MFIF_RGB_10LE;
constexpr const GUID* kRgbaS14 = &MFIF_RGBA_S2_14;
constexpr const GUID* kRgbaFloat = &MFIF_RGBA_FLOAT;
constexpr Variants kRgbVariants = {{kRgb10, 0x1000}, {kRgbaS14, 0x1400}, {kRgbaFloat, 0x1400}};
// Five variants fill the capacity of Variants.
constexpr Variants kRgbHdVariants = {
    {kRgb10, 0x1000}, {kRgbaS14, 0x1400}, {kRgbaFloat, 0x1400}, {kHd16, 0x2040}, {kHd10, 0x2440}};
constexpr Variants kFilmVariants = {{kHd16, 0x65}, {kHd10, 0x465}};

// Rows of one configuration and dominance must be neighbours to be merged into one run.
// Configuration 4 makes two runs, first dominance 2 and then dominance 1, because its dominance
// changes partway. Moving or inserting a row shifts the index of later entries.
constexpr Row kRows[] = {
    {1, 2, 720, 486, 0, 4, 3, 10, {kNtsc}, {{kYuv16, 0x4C}, {kYuv10, 0x444}}},
    {1, 2, 720, 486, 0, 16, 9, 10, {kNtsc}, {{kYuv16, 0x44}, {kYuv10, 0x444}}},
    {15, 2, 720, 486, 0, 4, 3, 10, {kNtsc}, {{kYuv16, 0x84C}, {kYuv10, 0xC44}}},
    {15, 2, 720, 486, 0, 16, 9, 10, {kNtsc}, {{kYuv16, 0x844}, {kYuv10, 0xC44}}},
    {2, 4, 720, 576, 1, 4, 3, 16, {25}, {{kYuv16, 0x44}, {kYuv10, 0x444}}},
    {2, 4, 720, 576, 1, 16, 9, 16, {25}, {{kYuv16, 0x44}, {kYuv10, 0x444}}},
    {3, 64, 1280, 720, 2, 16, 9, 0, kHigh, {{kHd16, 0x40}, {kHd10, 0x440}}},
    {3, 64, 1280, 720, 2, 16, 9, 0, kLow, {{kHd16, 0x1000}, {kHd10, 0x1400}}},
    {3, 64, 640, 360, 2, 16, 9, 0, kHigh, {{kHd16, 0x41}}},
    {3, 64, 320, 180, 2, 16, 9, 0, kHigh, {{kHd16, 0x41}}},
    {26, 64, 1280, 720, 2, 16, 9, 0, {60, k60m, 50, 30, kNtsc, 25, 24, k24m}, {{kRgb10, 0x1000}}},
    {26,
     64,
     1280,
     720,
     2,
     16,
     9,
     0,
     kHigh,
     {{kRgbaS14, 0x1400}, {kRgbaFloat, 0x1400}, {kHd16, 0x2040}, {kHd10, 0x2440}}},
    {26, 64, 1280, 720, 2, 16, 9, 0, kLow, {{kHd16, 0x3000}, {kHd10, 0x3400}}},
    {4, 64, 1920, 1080, 2, 16, 9, 0, kHigh, {{kHd16, 0x1040}, {kHd10, 0x1440}}},
    {4, 64, 1920, 1080, 2, 16, 9, 0, kLow, {{kHd16, 0x40}, {kHd10, 0x440}}},
    {4, 64, 960, 540, 2, 16, 9, 0, kLow, {{kHd16, 0x41}}},
    {4, 64, 480, 270, 2, 16, 9, 0, kLow, {{kHd16, 0x41}}},
    {4, 64, 1920, 1080, 1, 16, 9, 0, kInterlaced, {{kHd16, 0x40}, {kHd10, 0x440}}},
    {4, 64, 960, 540, 1, 16, 9, 0, kInterlaced, {{kHd16, 0x41}}},
    {4, 64, 480, 270, 1, 16, 9, 0, kInterlaced, {{kHd16, 0x41}}},
    {27, 64, 1920, 1080, 1, 16, 9, 0, kInterlaced, kRgbHdVariants},
    {27, 64, 1920, 1080, 2, 16, 9, 0, kLow, kRgbHdVariants},
    {18, 8, 2048, 1536, 2, 4, 3, 0, kLow, kRgbVariants},
    {18, 64, 1920, 1080, 2, 4, 3, 0, kLow, kFilmVariants},
    {19, 64, 1920, 1080, 2, 4, 3, 0, kLow, kFilmVariants},
    {8, 8, 2048, 1556, 2, 512, 389, 0, kLow, kRgbVariants},
    {8, 64, 1920, 1080, 2, 512, 389, 0, kLow, kFilmVariants},
    {7, 64, 1920, 1080, 2, 512, 389, 0, kLow, kFilmVariants},
    {9, 8, 1828, 1332, 2, 457, 333, 0, kLow, kRgbVariants},
    {9, 64, 1920, 1080, 2, 457, 333, 0, kLow, kFilmVariants},
    {10, 64, 1920, 1080, 2, 457, 333, 0, kLow, kFilmVariants},
    {22, 8, 1828, 988, 2, 457, 247, 0, kLow, kRgbVariants},
    {22, 64, 1920, 1080, 2, 457, 247, 0, kLow, kFilmVariants},
    {23, 64, 1920, 1080, 2, 457, 247, 0, kLow, kFilmVariants},
    {24, 8, 2048, 1240, 2, 256, 155, 0, kLow, kRgbVariants},
    {24, 64, 1920, 1080, 2, 256, 155, 0, kLow, kFilmVariants},
    {25, 64, 1920, 1080, 2, 256, 155, 0, kLow, kFilmVariants},
    {20, 8, 2048, 1152, 2, 16, 9, 0, kLow, kRgbVariants},
    {20, 64, 1920, 1080, 2, 16, 9, 0, kLow, kFilmVariants},
    {21, 64, 1920, 1080, 2, 16, 9, 0, kLow, kFilmVariants},
    {13, 8, 2048, 1108, 2, 512, 277, 0, kLow, kRgbVariants},
    {13, 64, 1920, 1080, 2, 512, 277, 0, kLow, kFilmVariants},
    {14, 64, 1920, 1080, 2, 512, 277, 0, kLow, kFilmVariants},
    {11, 8, 1828, 1556, 2, 47, 20, 0, kLow, kRgbVariants},
    {11, 64, 1920, 1080, 2, 47, 20, 0, kLow, kFilmVariants},
    {12, 64, 1920, 1080, 2, 47, 20, 0, kLow, kFilmVariants},
    {16, 8, 1920, 1440, 2, 4, 3, 0, kLow, kRgbVariants},
    {16, 64, 1920, 1080, 2, 4, 3, 0, kLow, kFilmVariants},
    {17, 64, 1920, 1080, 2, 4, 3, 0, kLow, kFilmVariants},
    {29, 8, 2048, 1168, 2, 128, 73, 0, kLow, {{kRgb10, 0x1010}, {kRgbaS14, 0x1410}, {kRgbaFloat, 0x1410}}},
    {29, 64, 1920, 1080, 2, 128, 73, 0, kLow, {{kHd16, 0xF5}, {kHd10, 0x4F5}}},
    {30, 64, 1920, 1080, 2, 128, 73, 0, kLow, {{kHd16, 0xF5}, {kHd10, 0x4F5}}},
    {28, 8, 1920, 1080, 2, 16, 9, 0, kFilm, kRgbVariants},
    {28, 64, 1920, 1080, 2, 16, 9, 0, kFilm, {{kHd16, 0x2040}, {kHd10, 0x2440}}},
    {42, 8, 1920, 816, 2, 120, 51, 0, kLow, kRgbVariants},
    {31, 8, 2048, 1080, 2, 256, 135, 0, {24, k24m, 48}, {{kRgb10, 0x1000}}},
    {32, 8, 4096, 2160, 2, 256, 135, 0, kFilm, {{kRgb10, 0x1000}}},
    {33, 8, 2048, 1024, 2, 2, 1, 0, kWide8, kRgbVariants},
    {34, 8, 2048, 1152, 2, 16, 9, 0, kWide8, kRgbVariants},
    {43, 8, 2816, 2304, 2, 22, 9, 0, {k24m, 24, 25, kNtsc, 30, 48, 50}, kRgbVariants},
    {35, 8, 3072, 1536, 2, 2, 1, 0, kWide8, kRgbVariants},
    {36, 8, 3072, 1728, 2, 16, 9, 0, {k24m, 24, 25, kNtsc, 30, 48, 50}, kRgbVariants},
    {37, 8, 4096, 2048, 2, 2, 1, 0, {k24m, 24, 25, kNtsc}, kRgbVariants},
    {38, 8, 4096, 2304, 2, 16, 9, 0, {k24m, 24, 25, kNtsc}, kRgbVariants},
    {39, 8, 3840, 2160, 2, 16, 9, 0, {k24m, 24, 25, kNtsc}, kRgbVariants},
    {40, 8, 2880, 2160, 2, 4, 3, 0, {k24m, 24, 25}, kRgbVariants},
    {41, 8, 2880, 1620, 2, 16, 9, 0, {k24m, 24, 25, kNtsc, 30}, kRgbVariants},
};

// Runs of one configuration and dominance; in a run, rates in the order they
// first appear, and for each rate the rows' entries in row order.
std::vector<FormatEntry> Build()
{
    const auto& rows = kRows;
    std::vector<FormatEntry> table;
    size_t start = 0;
    while (start < std::size(rows)) {
        size_t end = start + 1;
        while (end < std::size(rows) && rows[end].configuration == rows[start].configuration &&
               rows[end].dominance == rows[start].dominance)
            ++end;
        // Configuration 26 shows the effect: its three rows share the eight rates of the first. At
        // 60 the first row gives one entry and the second four, at 30 the first gives one and the
        // third two, so the run holds 3 * 5 + 5 * 3 = 30 entries.
        std::vector<double> rates;
        for (size_t r = start; r < end; ++r)
            for (double rate : rows[r].rates)
                if (std::find(rates.begin(), rates.end(), rate) == rates.end())
                    rates.push_back(rate);
        for (double rate : rates)
            for (size_t r = start; r < end; ++r) {
                const Row& row = rows[r];
                // A row that lacks this rate adds nothing for it, but may still add entries for
                // other rates of the run.
                if (std::find(row.rates.begin(), row.rates.end(), rate) == row.rates.end())
                    continue;
                for (const Variant& v : row.variants)
                    table.push_back(FormatEntry{1, row.configuration, row.kind, rate, row.width, row.height, v.format,
                                                row.dominance, row.aspectX, row.aspectY, v.flags, row.ancillary});
            }
        // The end is at least one past the start, so the loop always moves forward.
        start = end;
    }
    return table;
}

} // namespace

// The static is initialised once, even with several threads calling, and the reference stays good
// until the program ends.
const std::vector<FormatEntry>& FormatTable()
{
    static const std::vector<FormatEntry> table = Build();
    return table;
}

tagKQHwVideoFormat MakeFormatRecord(const FormatEntry& entry)
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwVersion = 3;
    // This field takes the row's kind, not its configuration, which goes into the attributes
    // below.
    f.videoConfig = entry.kind;
    f.dFrameRate = entry.rate;
    f.dwWidth = entry.width;
    f.dwHeight = entry.height;
    f.idImageFormat = *entry.imageFormat;
    // Looks up the alpha partner by the format just stored, so that assignment has to come first.
    KQHWFindAssociateImageFormatWithAlpha(f.idImageFormat, &f.idImageFormatAlpha);
    f.fieldDominance = entry.dominance;
    f.dwAspectNumerator = entry.aspectX;
    f.dwAspectDenominator = entry.aspectY;
    // Packs two values: the flags, with 0x20 set on every record, in the low 20 bits and the
    // configuration from bit 20 up. Configuration 4 with flags 0x40 gives 0x60 | 0x400000 =
    // 0x400060. The mask keeps stray high flag bits out of the configuration, which has 12 bits of
    // room.
    f.dwAttributes = ((entry.flags | 0x20) & 0xFFFFF) | (entry.configuration << 20);
    f.dwAncillaryLines = entry.ancillaryLines;
    return f;
}

} // namespace druvel
