// The code tables of the output presets and the HAL video format of an output raster.
#include "presets/output_preset_manager.h"
#include "presets/wide_field.h"

#include <kestral/pixel_format.h>

namespace Quaymark {
namespace {

// YCC 601 appears in kPixelFormatRows, but BuildColorModels and BuildValidVideoFormats do not
// enter it. A pixel format can therefore be looked up for it, while those two tables gain no entry
// under this code.
constexpr int kColorModelYCC601 = 1024;
constexpr int kColorModelRGB = 4096;

// The rate is a fraction of whole frames per second, also for the interlaced rows: "1080 59.94i"
// holds 30000/1001, which is 29.97 frames of two fields each. The progressive rows carry field
// type 2 and the interlaced ones 1.
struct VideoFormatRow {
    int code;
    const wchar_t* name;
    int width;
    int height;
    int rateNumerator;
    int rateDenominator;
    int fieldType;
};

// The codes are keys that BuildValidVideoFormats addresses by range: 0 to 7 are the 720 rows, 8 to
// 12 the 1080 progressive rows up to 30 frames, 13 to 15 the faster ones and 16 to 18 the
// interlaced ones. Renumbering or inserting a row means changing those ranges too.
constexpr VideoFormatRow kVideoFormatRows[] = {
    {0, L"720 23.976p", 1280, 720, 24000, 1001, 2},
    {1, L"720 24p", 1280, 720, 24, 1, 2},
    {2, L"720 25p", 1280, 720, 25, 1, 2},
    {3, L"720 29.97p", 1280, 720, 30000, 1001, 2},
    {4, L"720 30p", 1280, 720, 30, 1, 2},
    {5, L"720 50p", 1280, 720, 50, 1, 2},
    {6, L"720 59.94p", 1280, 720, 60000, 1001, 2},
    {7, L"720 60p", 1280, 720, 60, 1, 2},
    {8, L"1080 23.976p", 1920, 1080, 24000, 1001, 2},
    {9, L"1080 24p", 1920, 1080, 24, 1, 2},
    {10, L"1080 25p", 1920, 1080, 25, 1, 2},
    {11, L"1080 29.97p", 1920, 1080, 30000, 1001, 2},
    {12, L"1080 30p", 1920, 1080, 30, 1, 2},
    {13, L"1080 50p", 1920, 1080, 50, 1, 2},
    {14, L"1080 59.94p", 1920, 1080, 60000, 1001, 2},
    {15, L"1080 60p", 1920, 1080, 60, 1, 2},
    {16, L"1080 50i", 1920, 1080, 25, 1, 1},
    {17, L"1080 59.94i", 1920, 1080, 30000, 1001, 1},
    {18, L"1080 60i", 1920, 1080, 30, 1, 1},
};

struct PixelFormatRow {
    int bitDepth;
    int colorModel;
    const GUID* pixelFormat;
};

// Each pair of bit depth and color model stands here once. GetPixelFormat relies on that, since it
// does not stop at the first match.
const PixelFormatRow kPixelFormatRows[] = {
    {8, kColorModelYCC601, &VEMTUID_CbYCrY_16},        {8, kColorModelYCC709, &VEMTUID_CbYCrY709_16},
    {8, kColorModelRGB, &VEMTUID_RGBA_RAW_32},         {10, kColorModelYCC601, &VEMTUID_CbYCrY_S2_14},
    {10, kColorModelYCC709, &VEMTUID_CbYCrY709_S2_14}, {10, kColorModelRGB, &VEMTUID_RGBA_S2_14},
};

// Stores by assignment, so a code entered twice keeps the later name. A name longer than the field
// is cut by WriteWideField and then has no terminating zero.
void PutEntry(PresetTable& table, int code, const std::wstring& name)
{
    tagPresetTableEntry entry{};
    entry.code = code;
    WriteWideField(entry.name, name);
    table[code] = entry;
}

// Looks up with find, so an unknown code yields null and adds nothing to the table. The pointer
// leads into the table itself and must not be used once its entry is gone.
template <class Table> const typename Table::mapped_type* EntryOf(const Table& table, int code)
{
    const auto it = table.find(code);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

bool COutputPresetManager::BuildVideoFormats()
{
    for (const VideoFormatRow& row : kVideoFormatRows) {
        tagOutputVideoFormat format{};
        format.code = row.code;
        WriteWideField(format.name, row.name);
        format.width = row.width;
        format.height = row.height;
        format.reserved = 0;
        // 16:9 fits every row because 1280x720 and 1920x1080 both have that shape with square
        // pixels. A row of another shape would need its own aspect columns.
        format.aspectX = 16;
        format.aspectY = 9;
        format.rateNumerator = row.rateNumerator;
        format.rateDenominator = row.rateDenominator;
        format.fieldType = row.fieldType;
        m_videoFormats[row.code] = format;
    }
    return true;
}

bool COutputPresetManager::BuildColorModels()
{
    PutEntry(m_colorModels, kColorModelYCC709, L"YCC 709");
    return true;
}

bool COutputPresetManager::BuildBitDepths()
{
    PutEntry(m_bitDepths, 8, L"8");
    PutEntry(m_bitDepths, 10, L"10");
    return true;
}

bool COutputPresetManager::BuildConversions()
{
    PutEntry(m_conversions, 1, L"Anamorphic");
    PutEntry(m_conversions, 2, L"Letterbox (top)");
    PutEntry(m_conversions, 3, L"Letterbox (center)");
    PutEntry(m_conversions, 4, L"Letterbox (bottom)");
    PutEntry(m_conversions, 5, L"Pillars");
    return true;
}

bool COutputPresetManager::BuildVideoFileTypes()
{
    PutEntry(m_videoFileTypes, kVideoFileTypeGen, L".gen");
    PutEntry(m_videoFileTypes, kVideoFileTypeMxf, L".mxf");
    return true;
}

// The codes are appended, so a second run on the same manager would list each of them twice,
// whereas the builders that assign by code simply overwrite their entries.
bool COutputPresetManager::BuildValidVideoFormats()
{
    // RGB has no 1080 progressive formats above 30 frames.
    std::vector<int>& rgb = m_validVideoFormats[kColorModelRGB];
    for (int code = 0; code <= 12; ++code)
        rgb.push_back(code);
    // Together with 0 to 12 above, this leaves out 13, 14 and 15, the 1080 rows at 50, 59.94 and
    // 60 frames, for a list of 16 codes.
    for (int code : {16, 17, 18})
        rgb.push_back(code);
    std::vector<int>& ycc = m_validVideoFormats[kColorModelYCC709];
    for (int code = 0; code <= 18; ++code)
        ycc.push_back(code);
    return true;
}

const tagPresetTableEntry* COutputPresetManager::GetColorModelEntry(int code)
{
    return EntryOf(m_colorModels, code);
}

const tagPresetTableEntry* COutputPresetManager::GetBitDepthEntry(int code)
{
    return EntryOf(m_bitDepths, code);
}

const tagOutputVideoFormat* COutputPresetManager::GetVideoFormatEntry(int code)
{
    return EntryOf(m_videoFormats, code);
}

const tagPresetTableEntry* COutputPresetManager::GetConversionEntry(int code)
{
    return EntryOf(m_conversions, code);
}

const tagPresetTableEntry* COutputPresetManager::GetVideoFileTypeEntry(int code)
{
    return EntryOf(m_videoFileTypes, code);
}

const std::vector<int>& COutputPresetManager::GetValidVideoFormats(int colorModel)
{
    // The function returns a reference, so the answer for an unknown color model must outlive the
    // call; one static empty list serves them all.
    static const std::vector<int> none;
    const auto it = m_validVideoFormats.find(colorModel);
    return it == m_validVideoFormats.end() ? none : it->second;
}

// The output is cleared first, so a pair without a row returns false and leaves GUID_NULL. For
// example, 10 bits with color model 4096 gives VEMTUID_RGBA_S2_14, while 12 bits matches no row.
bool COutputPresetManager::GetPixelFormat(int bitDepth, int colorModel, GUID& pixelFormat)
{
    pixelFormat = GUID_NULL;
    for (const PixelFormatRow& row : kPixelFormatRows)
        if (row.bitDepth == bitDepth && row.colorModel == colorModel)
            pixelFormat = *row.pixelFormat;
    return pixelFormat != GUID_NULL;
}

// Overwrites the whole of out, so nothing the caller put there survives. The configuration comes
// from height and color space together: 1080 lines in a 709 format give 64, but 1080 lines in a
// 601 format fall through to 0. RGB gives 1 at any height.
void FillHwVideoFormat(const tagOutputVideoFormat& videoFormat, const GUID& pixelFormat, tagKQHwVideoFormat& out)
{
    out = tagKQHwVideoFormat{};
    out.dwSize = sizeof(tagKQHwVideoFormat);
    out.dwVersion = 3;
    const bool ycc = vemtIsFormatYCC(pixelFormat) != 0;
    if (videoFormat.height == 486 && ycc && vemtIsFormat601(pixelFormat))
        out.videoConfig = 2;
    else if (videoFormat.height == 576 && ycc && vemtIsFormat601(pixelFormat))
        out.videoConfig = 4;
    else if ((videoFormat.height == 1080 || videoFormat.height == 720) && ycc && vemtIsFormat709(pixelFormat))
        out.videoConfig = 64;
    else if (vemtIsFormatRGB(pixelFormat))
        out.videoConfig = 1;
    else
        out.videoConfig = 0;
    // The numerator is cast before dividing, since integer division would turn 24000/1001 into 23
    // instead of about 23.976. A zero denominator gives a rate of 0.0.
    out.dFrameRate = videoFormat.rateDenominator != 0
                         ? static_cast<double>(videoFormat.rateNumerator) / videoFormat.rateDenominator
                         : 0.0;
    out.dwWidth = static_cast<DWORD>(videoFormat.width);
    out.dwHeight = static_cast<DWORD>(videoFormat.height);
    out.idImageFormat = pixelFormat;
    out.idImageFormatAlpha = GUID_NULL;
    out.fieldDominance = videoFormat.fieldType;
    out.dwAspectNumerator = static_cast<DWORD>(videoFormat.aspectX);
    out.dwAspectDenominator = static_cast<DWORD>(videoFormat.aspectY);
    out.dwAttributes = 0;
    out.dwAncillaryLines = static_cast<DWORD>(videoFormat.reserved);
}

} // namespace Quaymark
