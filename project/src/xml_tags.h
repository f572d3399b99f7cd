// The tag vocabulary of the library's XML files, spelled in one place so that each
// writer, its reader and its schema declaration agree.
#pragma once

#include <string>

namespace Quaymark::tags {

inline const std::wstring kVersion = L"Version";
inline const std::wstring kVersionText = L"1.0";
inline const std::wstring kName = L"Name";
inline const std::wstring kFile = L"File";
inline const std::wstring kClipID = L"ClipID";
inline const std::wstring kKeyword = L"Keyword";
inline const std::wstring kKeywordName = L"KeywordName";
inline const std::wstring kKeywordList = L"KeywordList";
inline const std::wstring kDataExtractor = L"DataExtractor";
inline const std::wstring kSeparatorList = L"SeparatorList";
inline const std::wstring kSeparator = L"Separator";

inline const std::wstring kOutputPreset = L"OutputPreset";
inline const std::wstring kOutputPresetVersion = L"2.0";
inline const std::wstring kOutputPresetOldVersion = L"1.0";
inline const std::wstring kColorModel = L"ColorModel";
inline const std::wstring kBitDepth = L"BitDepth";
inline const std::wstring kFormat = L"Format";
inline const std::wstring kCompression = L"Compression";
inline const std::wstring kConversion = L"Conversion";
inline const std::wstring kVideoFileType = L"VideoFileType";
inline const std::wstring kIsDefault = L"IsDefault";
inline const std::wstring kOutputPresetExported = L"OutputPresetExported";
inline const std::wstring kOutputPresetSerialized = L"OutputPresetSerialized";
inline const std::wstring kOutputPresetList = L"OutputPresetList";

inline const std::wstring kXsString = L"xs:string";
inline const std::wstring kXsDecimal = L"xs:decimal";
inline const std::wstring kXsInt = L"xs:int";
inline const std::wstring kXsBoolean = L"xs:boolean";

} // namespace Quaymark::tags
