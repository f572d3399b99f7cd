// The R3D decode settings record: its defaults and bounds, the settings blob
// forms it is stored in, the decode modes of its resolutions and the frame
// request it turns into.
#pragma once

#include <corbel/parser_interfaces.h>
#include <harlen/red_settings.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace harlen::red {

constexpr std::size_t kRecordBytes = 296;
constexpr std::size_t kVersion0Bytes = 116;
constexpr std::size_t kVersion1Bytes = 128;
constexpr std::size_t kVersion2Bytes = 140;

constexpr float kDefaultBlackLevel = 850.0f;
constexpr LONG kDefaultTimecodeSource = 1;
constexpr LONG kDefaultIso = 320;

// Decode mode codes: four letters, the first in the top byte.
constexpr DWORD kModeFullPremium = 0x44465250;   // DFRP
constexpr DWORD kModeHalfPremium = 0x44485250;   // DHRP
constexpr DWORD kModeHalfGood = 0x44485247;      // DHRG
constexpr DWORD kModeQuarterGood = 0x44515247;   // DQRG
constexpr DWORD kModeEighthGood = 0x44455247;    // DERG
constexpr DWORD kModeSixteenthGood = 0x44535247; // DSRG

// The ISO choices in their order.
constexpr LONG kIsoChoices[21] = {50,  80,   100,  125,  160,  200,  250,  320,  400,  500, 640,
                                  800, 1000, 1280, 1600, 2000, 2500, 3200, 4000, 5000, 6400};
bool IsIsoChoice(LONG iso);

tagKQRedSettingValues DefaultSettingValues();
tagKQRedSettingValues MinimumSettingValues();
tagKQRedSettingValues MaximumSettingValues();

// The record as construction and every open leave it.
void SetDefaultsAtOpen(tagKQRedDecodeSettings& settings);
// The same without touching the signature words.
void ResetSettings(tagKQRedDecodeSettings& settings);

// Values that no decode may receive are brought back: a bounded number is
// clamped to its bounds, a number that is not a number and a choice outside
// its list take the fallback's value.
void ClampToBounds(tagKQRedSettingValues& values, const tagKQRedSettingValues& fallback);

// The byte image of a version-3 record, little-endian.
void WriteRecord(const tagKQRedDecodeSettings& settings, std::uint8_t* out);

// What the record form at the start of a settings blob was.
struct RecordForm {
    int version = 0;           // 0 to 3
    std::size_t length = 0;    // bytes of the record
    bool gammaFromLut = false; // a version-0 record whose gamma curve must come from the LUT
};

// Applies the record at the start of a blob to the settings. E_INVALIDARG when
// the blob is shorter than its form's record or leaves fewer than 2 bytes for
// the LUT part; the settings are then unchanged.
HRESULT ApplyRecord(const std::uint8_t* blob, std::size_t size, LONG clipMinimumColorVersion,
                    tagKQRedDecodeSettings& settings, RecordForm& form);

// The decode mode of a resolution (0 to 4; others are full premium).
DWORD ModeOfResolution(LONG resolution);
// The mode a decode runs in when the stream's mode is `current` and the
// settings ask for `requested`; `shift` receives its size divisor as a shift.
DWORD EffectiveMode(DWORD current, DWORD requested, int* shift);

// The request of one frame; `iso` is the resolved ISO (never -1).
tagKQRedInstruct FrameRequest(const tagKQRedDecodeSettings& settings, const std::wstring& path, LONG frame, DWORD mode,
                              DWORD layout, bool decodeAhead, LONG iso);

void ToOptions(const tagKQRedDecodeSettings& settings, tagKQRedDecodeOptions& options);

} // namespace harlen::red
