// The tag vocabulary of the library's XML files, spelled in one place so that each
// writer, its reader and its schema declaration agree.
#pragma once

#include <string>

namespace Quaymark::tags {

// Inline variables give the program one object for each tag, however many files include this
// header. They are built at startup, ahead of ordinary namespace-scope objects defined after the
// include, so such objects may be initialised from them.
inline const std::wstring kVersion = L"Version";
// The version is kept as text, but AddXSDVersionElement declares its element xs:decimal. A new
// value must therefore stay a plain decimal: "1.1" fits the schema, "1.1b" does not.
inline const std::wstring kVersionText = L"1.0";
inline const std::wstring kName = L"Name";
inline const std::wstring kFile = L"File";
// Declared as xs:string by WriteXsdStringElement, so the schema does not require an ID to be a
// number.
inline const std::wstring kClipID = L"ClipID";
inline const std::wstring kKeyword = L"Keyword";
inline const std::wstring kKeywordName = L"KeywordName";
inline const std::wstring kKeywordList = L"KeywordList";
inline const std::wstring kDataExtractor = L"DataExtractor";
inline const std::wstring kSeparatorList = L"SeparatorList";
inline const std::wstring kSeparator = L"Separator";

// DeclareOutputPresetPairXSD spells this name out as a literal of its own, so a change here must
// be made there too.
inline const std::wstring kOutputPreset = L"OutputPreset";
// Output presets have two version texts of their own. The old one equals kVersionText today, yet
// it names a preset version and must not follow when that constant changes.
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

// Project and batch-transcode files and their scan information.
inline const std::wstring kProjectRoot = L"!Project Root!";
// The underscores are part of the name in the file. XML names are case-sensitive and compared
// whole, so "LUTProjectFilename" would be a different element.
inline const std::wstring kLUTProjectFilename = L"LUT_Project_Filename";
inline const std::wstring kScanInformation = L"ScanInformation";
inline const std::wstring kScannedFoldersList = L"ScannedFoldersList";
inline const std::wstring kFolder = L"Folder";
inline const std::wstring kGroupList = L"GroupList";
inline const std::wstring kGroupAssociation = L"GroupAssociation";
inline const std::wstring kKey = L"Key";
inline const std::wstring kGroupID = L"GroupID";
inline const std::wstring kAssociation = L"Association";
inline const std::wstring kStereoGroupList = L"StereoGroupList";
inline const std::wstring kConfiguration = L"Configuration";
inline const std::wstring kLocal = L"Local";
inline const std::wstring kRemote = L"Remote";
inline const std::wstring kGroup = L"Group";
inline const std::wstring kStereoGroup = L"StereoGroup";
inline const std::wstring kDataExtractorList = L"DataExtractorList";
// This and kProductTag are separate names although one begins with the other. LoadDocumentRoot
// compares the whole root name, so a file with the root <Tovaline> is refused where
// <Tovaline_BatchTranscode> is asked for.
inline const std::wstring kBatchTranscodeRoot = L"Tovaline_BatchTranscode";
inline const std::wstring kProductTag = L"Tovaline";
// Not a tag but a file name, kept here beside the names it goes with.
inline const std::wstring kProductSchema = L"Tovaline.xsd";
inline const std::wstring kProjectVersionText = L"1.0";

// The clip fields of groups, shared with transcode items and stereo groups.
inline const std::wstring kType = L"Type";
inline const std::wstring kFrames = L"Frames";
inline const std::wstring kWidth = L"Width";
inline const std::wstring kHeight = L"Height";
inline const std::wstring kSrcBitsPerChannel = L"SrcBitsPerChannel";
inline const std::wstring kHasMetadata = L"HasMetadata";
inline const std::wstring kAudioChannelCount = L"AudioChannelCount";
inline const std::wstring kBaseName = L"BaseName";
inline const std::wstring kFrameRateNum = L"FrameRateNum";
inline const std::wstring kFrameRateDen = L"FrameRateDen";
inline const std::wstring kDropFrame = L"DropFrame";
inline const std::wstring kKNStart = L"KN_Start";
inline const std::wstring kFilmType = L"FilmType";
inline const std::wstring kTapeName = L"TapeName";
inline const std::wstring kTCStart = L"TC_Start";
inline const std::wstring kEdgeTC = L"EdgeTC";
inline const std::wstring kBurnIn = L"BurnIn";
inline const std::wstring kExtension = L"Extension";
// Easily confused with kLUTFilename and kLUTProjectFilename; the three are different elements, and
// a reader that asks for one does not find the others.
inline const std::wstring kLUTName = L"LUT_Name";
// Files keep four decimals of a pixel ratio, and CheckPixelRatio accepts 0.0001 to 10000. A ratio
// of 0.00004 would be written as 0.0000, which that check refuses.
inline const std::wstring kPixelRatio = L"PixelRatio";
inline const std::wstring kEye = L"Eye";
inline const std::wstring kScene = L"Scene";
inline const std::wstring kComment = L"Comment";
inline const std::wstring kOutputConversionMode = L"OutputConversionMode";
inline const std::wstring kOutputVideoFormat = L"OutputVideoFormat";
inline const std::wstring kFileList = L"FileList";
inline const std::wstring kDuplicatedFileList = L"DuplicatedFileList";
inline const std::wstring kEmpty = L"Empty";
inline const std::wstring kChroma = L"Chroma";
inline const std::wstring kDebayer = L"Debayer";
inline const std::wstring kOLPF = L"OLPF";
inline const std::wstring kISO = L"ISO";
inline const std::wstring kResolution = L"Resolution";
inline const std::wstring kParserSettingsFile = L"ParserSettingsFile";
inline const std::wstring kParserSettingsFileExtension = L"ParserSettingsFileExtension";
// Group, transcode, stereo group, burn-in and project versions all read "1.0" at present. Each has
// its own constant so that one can be raised without altering the others.
inline const std::wstring kGroupVersionText = L"1.0";

// Transcode items.
inline const std::wstring kTranscode = L"Transcode";
// A list and its entry differ only by the suffix, and tags are matched whole: ElementOrFirstChild
// asked for "Transcode" does not take a "TranscodeList" for it.
inline const std::wstring kTranscodeList = L"TranscodeList";
inline const std::wstring kTapeID = L"TapeID";
inline const std::wstring kFilmID = L"FilmID";
inline const std::wstring kClipName = L"ClipName";
inline const std::wstring kProjectName = L"ProjectName";
inline const std::wstring kUseFilmInfo = L"UseFilmInfo";
inline const std::wstring kUseTapeInfo = L"UseTapeInfo";
inline const std::wstring kUseMXFAudio = L"UseMXFAudio";
inline const std::wstring kUseWAVAudio = L"UseWAVAudio";
inline const std::wstring kOutputCompression = L"OutputCompression";
inline const std::wstring kOutputResult = L"OutputResult";
inline const std::wstring kLUTFilename = L"LUT_Filename";
inline const std::wstring kStereoMode = L"StereoMode";
inline const std::wstring kTranscodeVersionText = L"1.0";
inline const std::wstring kStereoGroupVersionText = L"1.0";

// Burn-in presets.
inline const std::wstring kBurnInList = L"BurnInList";
inline const std::wstring kBurnInPreset = L"BurnInPreset";
inline const std::wstring kBurnInGroupList = L"BurnInGroupList";
inline const std::wstring kBurnInGroup = L"BurnInGroup";
inline const std::wstring kPercentX = L"PercentX";
inline const std::wstring kPercentY = L"PercentY";
inline const std::wstring kHorizJustify = L"HorizJustify";
inline const std::wstring kVertJustify = L"VertJustify";
inline const std::wstring kFontName = L"FontName";
inline const std::wstring kFontSize = L"FontSize";
inline const std::wstring kBurnInLuminance = L"BurnInLuminance";
inline const std::wstring kBurnInVersionText = L"1.0";

// These are schema type names, passed as the type of a declaration. The "xs:" prefix is part of
// the text, so the schema document must bind that prefix to the XML Schema namespace or the types
// are not found.
inline const std::wstring kXsString = L"xs:string";
// Takes no exponent: 0.0001 is valid, 1e-4 is not. As decimals "1" and "1.0" are equal, though
// they differ when compared as strings.
inline const std::wstring kXsDecimal = L"xs:decimal";
// Limited to 32 bits, -2147483648 to 2147483647; a larger number in the file fails validation.
inline const std::wstring kXsInt = L"xs:int";
// Accepts true, false, 1 and 0 in exactly that spelling, so "True" is invalid.
inline const std::wstring kXsBoolean = L"xs:boolean";

} // namespace Quaymark::tags
