// The R3D decode settings that the project library reads and sets through the
// R3D parser (IKQRedParser, IKQMetaDataParser): the 272-byte setting values,
// the 296-byte decode-settings record and the 40-byte decode options.
//
// These are in-memory records copied whole between modules of one process;
// where they are stored (the parser's settings blob) they are written field
// by field, little-endian.
//
// The parser faces are named in parser_interfaces.h; the R3D parser's own
// names for their slots are:
//   IKQMetaDataParser: HasItem = HasMetadata, GetItemType = GetMetadataType,
//     GetFloat = GetMetadataFloat, GetInteger = GetMetadataInt,
//     GetString = GetMetadataString, GetMaximumSettings = GetDecodeSettingsMaximum,
//     GetMinimumSettings = GetDecodeSettingsMinimum,
//     GetDefaultSettings = GetDecodeSettingsDefaults, GetFrameCount = GetClipCount;
//     the three settings slots fill a tagKQRedSettingValues.
//   IKQRedParser: LoadSettingsFromMetadata = ApplyDecodeSettings,
//     GetClipNames = GetClipStrings.
//   IKQParserFileSettings: GetSettingsFileExtensions = GetSettingsExtensions.
//   IKQParserPrefetchOptimisation: IsSoftwareDecode = QueryPrefetchState.
//   IKQRemoteParserHelper: GetDecodedSize = GetRemoteFrameSize,
//     GetClipInfo = GetRemoteClipInfo, GetDescription = GetRemoteDescription,
//     SetDecodeMode = SetRemoteOption.
//   tagKQRedFrameRequest = tagKQRedInstruct.
#pragma once

#include <platform/wintypes.h>

#include <cstddef>

// The setting values of one clip: 68 little-endian 32-bit words.
struct tagKQRedSettingValues {
    LONG colorVersion;
    float kelvin;
    float tint;
    float exposure;
    float redGain;
    float greenGain;
    float blueGain;
    float saturation;
    float contrast;
    float brightness;
    float drx;
    LONG iso; // -1 takes the clip's "iso"
    LONG gammaCurve;
    LONG colorSpace;
    float lumaCurve[10]; // black x, y; toe x, y; mid x, y; knee x, y; white x, y
    LONG debayerDetail;
    LONG olpfCompensation;
    LONG denoise;
    float shadow;
    float flut;
    float redCurve[10];
    float greenCurve[10];
    float blueCurve[10];
    float liftGammaGain[3][3]; // red, green, blue; each lift, gamma, gain
};
static_assert(sizeof(tagKQRedSettingValues) == 272);
static_assert(offsetof(tagKQRedSettingValues, iso) == 44);
static_assert(offsetof(tagKQRedSettingValues, debayerDetail) == 96);
static_assert(offsetof(tagKQRedSettingValues, liftGammaGain) == 236);

// Record versions of the first signature word.
constexpr DWORD KQ_RED_SETTINGS_V1 = 0x4E8CABD2;
constexpr DWORD KQ_RED_SETTINGS_V2 = 0x4E8CABD3;
constexpr DWORD KQ_RED_SETTINGS_V3 = 0x4E8CABD4;
constexpr DWORD KQ_RED_SIGNATURE_1 = 0xFEDCBA98;
constexpr DWORD KQ_RED_SIGNATURE_2 = 0x765432FE;

struct tagKQRedDecodeSettings {
    DWORD signature[3];
    LONG timecodeSource; // 0 edge, 1 absolute, 2 the clip's "user_timecode_preference"
    float blackLevel;
    LONG resolution; // 0 full premium ... 4 eighth good
    tagKQRedSettingValues values;
};
static_assert(sizeof(tagKQRedDecodeSettings) == 296);
static_assert(offsetof(tagKQRedDecodeSettings, values) == 24);

struct tagKQRedDecodeOptions {
    LONG timecodeSource;
    float blackLevel;
    LONG resolution;
    LONG iso;
    LONG debayerDetail;
    LONG olpfCompensation;
    LONG denoise;
    LONG gammaCurve;
    LONG colorSpace;
    LONG colorVersion;
};
static_assert(sizeof(tagKQRedDecodeOptions) == 40);
