/*
 * Turns numeric codes into their texts, and texts back into codes, using function-local static
 * maps built on first use. Lookups by code mostly go through NameOr, which falls back to a known
 * entry, while lookups by text scan the values through KeyOf. The fixed tables never change once
 * built; the video-format texts are filled from the output-preset manager, whose table size is
 * checked on each request. The string references returned point into these maps.
 */
#include <quaymark/name_tables.h>
#include <quaymark/output_preset.h>

#include "presets/wide_field.h"

#include <cstdio>
#include <map>
#include <utility>

namespace Quaymark {
namespace {

using NameTable = std::map<std::int32_t, std::wstring>;

const NameTable& FilmTypeKeywords()
{
    static const NameTable table = {
        {0, L"UNKNOWN"}, {1, L"16.20"},  {2, L"16.40"},     {3, L"35.2"},      {4, L"35.3"},
        {5, L"35.4"},    {6, L"35.8"},   {7, L"65.5"},      {8, L"65.8"},      {9, L"65.10"},
        {10, L"65.15"},  {11, L"VISTA"}, {12, L"35.3 FT3"}, {13, L"35.3 FT2"}, {14, L"35.3 FT1"},
    };
    return table;
}

// Starts from the keywords and shortens some for display: 12, 13 and 14 all read "35.3". Such a
// text no longer names one type, so FilmTypeFromString searches the keywords instead.
const NameTable& FilmTypeDisplayNames()
{
    static const NameTable table = [] {
        NameTable names = FilmTypeKeywords();
        names[0] = L"Unknown";
        names[12] = names[13] = names[14] = L"35.3";
        return names;
    }();
    return table;
}

// The keys have a gap: 3 has no entry, so SourceKindToString(3) gives UNKNOWN.
const NameTable& SourceKinds()
{
    static const NameTable table = {{0, L"UNKNOWN"}, {1, L"TAPE_SRC"}, {2, L"FILM_SRC"}, {4, L"FILE_SRC"}};
    return table;
}

const NameTable& StereoModes()
{
    static const NameTable table = {
        {0, L"NONE"}, {1, L"INTERLACED"}, {2, L"SIDEBYSIDE"}, {3, L"OVERUNDER"}, {4, L"ANAGLYPHIC"}};
    return table;
}

const NameTable& TranscodeResults()
{
    static const NameTable table = {{0, L"SUCCEEDED"}, {1, L"CANCELLED"}, {2, L"FAILED"}};
    return table;
}

// The fallback key must be in the table, because at() throws when it is not. The callers here pass
// 0, which each of their tables holds.
const std::wstring& NameOr(const NameTable& table, std::int32_t key, std::int32_t fallback)
{
    const auto it = table.find(key);
    return it != table.end() ? it->second : table.at(fallback);
}

// The first key, in ascending order, whose text equals the given one.
bool KeyOf(const NameTable& table, const std::wstring& text, std::int32_t& key)
{
    for (const auto& [k, name] : table) {
        if (name == text) {
            key = k;
            return true;
        }
    }
    // The key is left as it was, and KeyOr0 relies on that for its 0.
    return false;
}

// An unknown text and the text of entry 0 both give 0, so the caller cannot tell them apart.
std::int32_t KeyOr0(const NameTable& table, const std::wstring& text)
{
    std::int32_t key = 0;
    KeyOf(table, text, key);
    return key;
}

// The part of a video format's name between the first space and its scan letter.
std::wstring RateText(const tagOutputVideoFormat& format)
{
    const std::wstring name = ReadWideField(format.name);
    const std::size_t space = name.find(L' ');
    if (space == std::wstring::npos)
        return {};
    // With field type 2, a name such as "X 23.976p" has its space at 1 and its letter at 8, so 8 -
    // 1 - 1 = 6 characters are taken: "23.976". Without the letter, the rest of the name is taken.
    const std::size_t letter = name.find(format.fieldType == 2 ? L'p' : L'i', space + 1);
    return name.substr(space + 1, letter == std::wstring::npos ? std::wstring::npos : letter - space - 1);
}

// The tables of the video formats follow the output-preset manager's table. Its
// entries are written again when that table changed, never removed, so a reference
// handed out earlier stays valid.
struct VideoFormatTables {
    // No real table has this size, so the first call fills the maps.
    std::size_t formatCount = static_cast<std::size_t>(-1);
    NameTable fpsTexts;
    std::map<std::pair<std::int32_t, std::int32_t>, std::wstring> names;
};

const VideoFormatTables& VideoTables()
{
    static VideoFormatTables tables;
    boost::shared_ptr<QZOutputPresetMgr> manager = GetOutputPresetMgr();
    const VideoFormatTable& formats = manager->GetVideoFormats();
    if (tables.formatCount == formats.size())
        return tables;
    tables.formatCount = formats.size();
    // Code -1 stands for an unknown format. Both getters reach it through at(), so it has to exist
    // before they look.
    tables.fpsTexts[-1] = std::wstring();
    for (const auto& [depth, entry] : manager->GetBitDepths())
        tables.names[{-1, depth}] = L"Unknown";
    // GetVideoFormatName falls back to depth 8, whether or not the manager lists that depth.
    tables.names[{-1, 8}] = L"Unknown";
    for (const auto& [code, format] : formats) {
        const double rate =
            format.rateDenominator != 0 ? static_cast<double>(format.rateNumerator) / format.rateDenominator : -1.0;
        // Holds seven characters and the terminator, enough for "119.880". A rate of 24000/1001
        // gives "23.976", and a zero denominator gives "-1.000".
        wchar_t fps[8] = {};
        std::swprintf(fps, 8, L"%.3f", static_cast<double>(static_cast<float>(rate)));
        tables.fpsTexts[code] = fps;
        std::wstring raster;
        if (format.height == 486)
            raster = L"NTSC";
        else if (format.height == 576)
            raster = L"PAL";
        else if (format.height == 720)
            raster = L"HD 720";
        else if (format.height == 1080)
            raster = L"HD 1080";
        if (format.height == 720 || format.height == 1080)
            raster += format.fieldType == 2 ? L"p" : L"i";
        // Height 1080, field type 2 and rate text "24" give "HD 1080p/24", with " 10 bits" added
        // at depth 10. For a height outside the four above, nothing stands before the slash.
        for (const auto& [depth, entry] : manager->GetBitDepths())
            tables.names[{code, depth}] = raster + L"/" + RateText(format) + (depth == 10 ? L" 10 bits" : L"");
    }
    return tables;
}

} // namespace

const std::wstring& FilmTypeToString(std::int32_t filmType)
{
    return NameOr(FilmTypeKeywords(), filmType, 0);
}

std::int32_t FilmTypeFromString(const std::wstring& text)
{
    return KeyOr0(FilmTypeKeywords(), text);
}

const std::wstring& GetFilmTypeDisplayName(std::int32_t filmType)
{
    return NameOr(FilmTypeDisplayNames(), filmType, 0);
}

const std::wstring& SourceKindToString(std::int32_t kind)
{
    return NameOr(SourceKinds(), kind, 0);
}

std::int32_t SourceKindFromString(const std::wstring& text)
{
    return KeyOr0(SourceKinds(), text);
}

const std::wstring& StereoModeToString(std::int32_t mode)
{
    return NameOr(StereoModes(), mode, 0);
}

std::int32_t StereoModeFromString(const std::wstring& text)
{
    return KeyOr0(StereoModes(), text);
}

// An unknown result gets no substitute text: the call returns false and out keeps its value.
bool TranscodeResultToString(std::int32_t result, std::wstring& out)
{
    const auto it = TranscodeResults().find(result);
    if (it == TranscodeResults().end())
        return false;
    out = it->second;
    return true;
}

bool TranscodeResultFromString(const std::wstring& text, std::int32_t& out)
{
    return KeyOf(TranscodeResults(), text, out);
}

const std::wstring& GetVideoFormatFpsText(std::int32_t videoFormat)
{
    const NameTable& texts = VideoTables().fpsTexts;
    const auto it = texts.find(videoFormat);
    return it != texts.end() ? it->second : texts.at(-1);
}

const std::wstring& GetVideoFormatName(std::int32_t videoFormat, std::int32_t bitDepth)
{
    const auto& names = VideoTables().names;
    // Both parts must match, so a known format at an unlisted depth also reads "Unknown".
    const auto it = names.find({videoFormat, bitDepth});
    return it != names.end() ? it->second : names.at({-1, 8});
}

} // namespace Quaymark
