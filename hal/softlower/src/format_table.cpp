#include "format_table.h"

#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_ids.h>

#include <algorithm>

namespace druvel {
namespace {

constexpr double kNtsc = 30000.0 / 1001.0;
constexpr double k60m = 60000.0 / 1001.0;
constexpr double k24m = 24000.0 / 1001.0;

struct Variant {
    const GUID* format;
    DWORD flags;
};

// Entries alike but for their rate and image format.
struct Row {
    DWORD configuration;
    LONG kind;
    DWORD width, height;
    LONG dominance;
    DWORD aspectX, aspectY;
    DWORD ancillary;
    std::vector<double> rates;
    std::vector<Variant> variants;
};

const std::vector<double> kHigh = {60, k60m, 50};
const std::vector<double> kLow = {30, kNtsc, 25, 24, k24m};
const std::vector<double> kInterlaced = {30, kNtsc, 25};
const std::vector<double> kFilm = {24, k24m};
const std::vector<double> kWide8 = {k24m, 24, 25, kNtsc, 30, 48, 50, k60m};

std::vector<Row> Rows()
{
    const GUID* y16 = &MFIF_CbYCrY_16;
    const GUID* y10 = &MFIF_CbYCrY_10_6;
    const GUID* h16 = &MFIF_CbYCrY709_16;
    const GUID* h10 = &MFIF_CbYCrY709_10_6;
    const GUID* r10 = &MFIF_RGB_10LE;
    const GUID* s14 = &MFIF_RGBA_S2_14;
    const GUID* fl = &MFIF_RGBA_FLOAT;
    const std::vector<Variant> rgb = {{r10, 0x1000}, {s14, 0x1400}, {fl, 0x1400}};
    const std::vector<Variant> rgbHd = {{r10, 0x1000}, {s14, 0x1400}, {fl, 0x1400}, {h16, 0x2040}, {h10, 0x2440}};
    const std::vector<Variant> film = {{h16, 0x65}, {h10, 0x465}};
    std::vector<Row> rows = {
        {1, 2, 720, 486, 0, 4, 3, 10, {kNtsc}, {{y16, 0x4C}, {y10, 0x444}}},
        {1, 2, 720, 486, 0, 16, 9, 10, {kNtsc}, {{y16, 0x44}, {y10, 0x444}}},
        {15, 2, 720, 486, 0, 4, 3, 10, {kNtsc}, {{y16, 0x84C}, {y10, 0xC44}}},
        {15, 2, 720, 486, 0, 16, 9, 10, {kNtsc}, {{y16, 0x844}, {y10, 0xC44}}},
        {2, 4, 720, 576, 1, 4, 3, 16, {25}, {{y16, 0x44}, {y10, 0x444}}},
        {2, 4, 720, 576, 1, 16, 9, 16, {25}, {{y16, 0x44}, {y10, 0x444}}},
        {3, 64, 1280, 720, 2, 16, 9, 0, kHigh, {{h16, 0x40}, {h10, 0x440}}},
        {3, 64, 1280, 720, 2, 16, 9, 0, kLow, {{h16, 0x1000}, {h10, 0x1400}}},
        {3, 64, 640, 360, 2, 16, 9, 0, kHigh, {{h16, 0x41}}},
        {3, 64, 320, 180, 2, 16, 9, 0, kHigh, {{h16, 0x41}}},
        {26, 64, 1280, 720, 2, 16, 9, 0, {60, k60m, 50, 30, kNtsc, 25, 24, k24m}, {{r10, 0x1000}}},
        {26, 64, 1280, 720, 2, 16, 9, 0, kHigh, {{s14, 0x1400}, {fl, 0x1400}, {h16, 0x2040}, {h10, 0x2440}}},
        {26, 64, 1280, 720, 2, 16, 9, 0, kLow, {{h16, 0x3000}, {h10, 0x3400}}},
        {4, 64, 1920, 1080, 2, 16, 9, 0, kHigh, {{h16, 0x1040}, {h10, 0x1440}}},
        {4, 64, 1920, 1080, 2, 16, 9, 0, kLow, {{h16, 0x40}, {h10, 0x440}}},
        {4, 64, 960, 540, 2, 16, 9, 0, kLow, {{h16, 0x41}}},
        {4, 64, 480, 270, 2, 16, 9, 0, kLow, {{h16, 0x41}}},
        {4, 64, 1920, 1080, 1, 16, 9, 0, kInterlaced, {{h16, 0x40}, {h10, 0x440}}},
        {4, 64, 960, 540, 1, 16, 9, 0, kInterlaced, {{h16, 0x41}}},
        {4, 64, 480, 270, 1, 16, 9, 0, kInterlaced, {{h16, 0x41}}},
        {27, 64, 1920, 1080, 1, 16, 9, 0, kInterlaced, rgbHd},
        {27, 64, 1920, 1080, 2, 16, 9, 0, kLow, rgbHd},
        {18, 8, 2048, 1536, 2, 4, 3, 0, kLow, rgb},
        {18, 64, 1920, 1080, 2, 4, 3, 0, kLow, film},
        {19, 64, 1920, 1080, 2, 4, 3, 0, kLow, film},
        {8, 8, 2048, 1556, 2, 512, 389, 0, kLow, rgb},
        {8, 64, 1920, 1080, 2, 512, 389, 0, kLow, film},
        {7, 64, 1920, 1080, 2, 512, 389, 0, kLow, film},
        {9, 8, 1828, 1332, 2, 457, 333, 0, kLow, rgb},
        {9, 64, 1920, 1080, 2, 457, 333, 0, kLow, film},
        {10, 64, 1920, 1080, 2, 457, 333, 0, kLow, film},
        {22, 8, 1828, 988, 2, 457, 247, 0, kLow, rgb},
        {22, 64, 1920, 1080, 2, 457, 247, 0, kLow, film},
        {23, 64, 1920, 1080, 2, 457, 247, 0, kLow, film},
        {24, 8, 2048, 1240, 2, 256, 155, 0, kLow, rgb},
        {24, 64, 1920, 1080, 2, 256, 155, 0, kLow, film},
        {25, 64, 1920, 1080, 2, 256, 155, 0, kLow, film},
        {20, 8, 2048, 1152, 2, 16, 9, 0, kLow, rgb},
        {20, 64, 1920, 1080, 2, 16, 9, 0, kLow, film},
        {21, 64, 1920, 1080, 2, 16, 9, 0, kLow, film},
        {13, 8, 2048, 1108, 2, 512, 277, 0, kLow, rgb},
        {13, 64, 1920, 1080, 2, 512, 277, 0, kLow, film},
        {14, 64, 1920, 1080, 2, 512, 277, 0, kLow, film},
        {11, 8, 1828, 1556, 2, 47, 20, 0, kLow, rgb},
        {11, 64, 1920, 1080, 2, 47, 20, 0, kLow, film},
        {12, 64, 1920, 1080, 2, 47, 20, 0, kLow, film},
        {16, 8, 1920, 1440, 2, 4, 3, 0, kLow, rgb},
        {16, 64, 1920, 1080, 2, 4, 3, 0, kLow, film},
        {17, 64, 1920, 1080, 2, 4, 3, 0, kLow, film},
        {29, 8, 2048, 1168, 2, 128, 73, 0, kLow, {{r10, 0x1010}, {s14, 0x1410}, {fl, 0x1410}}},
        {29, 64, 1920, 1080, 2, 128, 73, 0, kLow, {{h16, 0xF5}, {h10, 0x4F5}}},
        {30, 64, 1920, 1080, 2, 128, 73, 0, kLow, {{h16, 0xF5}, {h10, 0x4F5}}},
        {28, 8, 1920, 1080, 2, 16, 9, 0, kFilm, rgb},
        {28, 64, 1920, 1080, 2, 16, 9, 0, kFilm, {{h16, 0x2040}, {h10, 0x2440}}},
        {42, 8, 1920, 816, 2, 120, 51, 0, kLow, rgb},
        {31, 8, 2048, 1080, 2, 256, 135, 0, {24, k24m, 48}, {{r10, 0x1000}}},
        {32, 8, 4096, 2160, 2, 256, 135, 0, kFilm, {{r10, 0x1000}}},
        {33, 8, 2048, 1024, 2, 2, 1, 0, kWide8, rgb},
        {34, 8, 2048, 1152, 2, 16, 9, 0, kWide8, rgb},
        {43, 8, 2816, 2304, 2, 22, 9, 0, {k24m, 24, 25, kNtsc, 30, 48, 50}, rgb},
        {35, 8, 3072, 1536, 2, 2, 1, 0, kWide8, rgb},
        {36, 8, 3072, 1728, 2, 16, 9, 0, {k24m, 24, 25, kNtsc, 30, 48, 50}, rgb},
        {37, 8, 4096, 2048, 2, 2, 1, 0, {k24m, 24, 25, kNtsc}, rgb},
        {38, 8, 4096, 2304, 2, 16, 9, 0, {k24m, 24, 25, kNtsc}, rgb},
        {39, 8, 3840, 2160, 2, 16, 9, 0, {k24m, 24, 25, kNtsc}, rgb},
        {40, 8, 2880, 2160, 2, 4, 3, 0, {k24m, 24, 25}, rgb},
        {41, 8, 2880, 1620, 2, 16, 9, 0, {k24m, 24, 25, kNtsc, 30}, rgb},
    };
    return rows;
}

// Runs of one configuration and dominance; in a run, rates in the order they
// first appear, and for each rate the rows' entries in row order.
std::vector<FormatEntry> Build()
{
    const std::vector<Row> rows = Rows();
    std::vector<FormatEntry> table;
    size_t start = 0;
    while (start < rows.size()) {
        size_t end = start + 1;
        while (end < rows.size() && rows[end].configuration == rows[start].configuration &&
               rows[end].dominance == rows[start].dominance)
            ++end;
        std::vector<double> rates;
        for (size_t r = start; r < end; ++r)
            for (double rate : rows[r].rates)
                if (std::find(rates.begin(), rates.end(), rate) == rates.end())
                    rates.push_back(rate);
        for (double rate : rates)
            for (size_t r = start; r < end; ++r) {
                const Row& row = rows[r];
                if (std::find(row.rates.begin(), row.rates.end(), rate) == row.rates.end())
                    continue;
                for (const Variant& v : row.variants)
                    table.push_back(FormatEntry{1, row.configuration, row.kind, rate, row.width, row.height, v.format,
                                                row.dominance, row.aspectX, row.aspectY, v.flags, row.ancillary});
            }
        start = end;
    }
    return table;
}

} // namespace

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
    f.videoConfig = entry.kind;
    f.dFrameRate = entry.rate;
    f.dwWidth = entry.width;
    f.dwHeight = entry.height;
    f.idImageFormat = *entry.imageFormat;
    KQHWFindAssociateImageFormatWithAlpha(f.idImageFormat, &f.idImageFormatAlpha);
    f.fieldDominance = entry.dominance;
    f.dwAspectNumerator = entry.aspectX;
    f.dwAspectDenominator = entry.aspectY;
    f.dwAttributes = ((entry.flags | 0x20) & 0xFFFFF) | (entry.configuration << 20);
    f.dwAncillaryLines = entry.ancillaryLines;
    return f;
}

} // namespace druvel
