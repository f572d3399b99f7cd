// The fixed keywords of enumerations that the library's XML files carry (film types,
// source kinds, stereo modes, transcode results) and the display names of film
// types, video formats and frame rates. A keyword lookup is exact and
// case-sensitive; a value without an entry maps to the entry of 0 or to "Unknown".
#pragma once

#include <cstdint>
#include <string>

namespace Quaymark {

const std::wstring& FilmTypeToString(std::int32_t filmType);
std::int32_t FilmTypeFromString(const std::wstring& text);
const std::wstring& GetFilmTypeDisplayName(std::int32_t filmType);

const std::wstring& SourceKindToString(std::int32_t kind);
std::int32_t SourceKindFromString(const std::wstring& text);

const std::wstring& StereoModeToString(std::int32_t mode);
std::int32_t StereoModeFromString(const std::wstring& text);

bool TranscodeResultToString(std::int32_t result, std::wstring& out);
bool TranscodeResultFromString(const std::wstring& text, std::int32_t& out);

// "24.000", "23.976"; empty for a code without a video format.
const std::wstring& GetVideoFormatFpsText(std::int32_t videoFormat);
// "HD 1080p/24", "HD 1080i/50 10 bits"; "Unknown" for a pair without an entry.
const std::wstring& GetVideoFormatName(std::int32_t videoFormat, std::int32_t bitDepth);

} // namespace Quaymark
