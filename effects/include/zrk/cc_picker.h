#pragma once

// The colour pickers of the colour correction: the process-wide picker state
// (picked samples and tool choices), the record of defaults and the tool
// state, the numeric colour-match helpers and the pick actions that the
// setter runs for its action identifiers.
//
// All three process-wide blocks are created on first use and kept until the
// process ends. They are unguarded: picks and picker parameters belong to one
// thread (the user-interface thread).

#include "zrk/cc_pipeline.h"

#include <cstdint>

inline constexpr int kCCPickerSamples = 2000;

struct cc_picker_t {
    std::int32_t channels; // 0 master, 1 RGB, 2 red, 3 green, 4 blue, 5 RG, 6 RB, 7 GB
    std::int32_t aux_tool;
    std::int32_t levels_point; // 8 black, 9 grey, 10 white
    std::int32_t hsl_pick;     // 11 hue, saturation and luma ... 17 saturation and luma
    std::int32_t cast_group;   // 18-21: master, highlights, midtones, shadows
    std::int32_t aux_tool2;
    std::int32_t tool_mode;
    std::uint8_t pad[4];
    // First red, second red, first green, second green, first blue, second
    // blue; doubled scale; index 0 is the newest sample.
    double samples[6][kCCPickerSamples];
    std::int16_t first_count;
    std::int16_t second_count;
    std::uint8_t use_second;
    std::uint8_t keep_first;
    std::int16_t result[4]; // master, red, green, blue: point index of the last curve pick
    std::uint8_t pad2[2];
};
static_assert(sizeof(cc_picker_t) == 96048);

// The process-wide blocks (created on first use).
cc_picker_t* CCPickerState();
const cc_params_t* CCDefaultParams();
std::int16_t* CCToolState(); // three values t1, t2, t3
// Puts the picker back to its defaults.
void CCInitPicker(cc_picker_t* picker);

// Picker identifiers 1, 3-15 (8 is aux_tool2, reached only here).
double CCGetPickerParam(int id);
void CCSetPickerParam(int id, double value);
void PushSample(int which); // 10: the first colour, otherwise the second
void ResetSamples(int which);
const char* CCObjectName(int which);

// A colour packed as red | green << 8 | blue << 16 from doubled-scale values.
std::uint32_t CCPackDoubled(double red, double green, double blue);

// Colour match helpers.
void CCColorDifference(std::uint32_t first, std::uint32_t second, bool useChroma, double* hueShift, double* satRatio,
                       double* lumaShift);
void CCDifferenceMatrix(double hueShift, double satRatio, double lumaShift, int type, cc_fmatrix_t* out);
void CCNaturalMatch(std::uint32_t source, std::uint32_t target, int type, std::uint8_t out[3]);
void CCColorMatch(const cc_picker_t* picker, cc_pipeline_t* pipeline);
// The middle of the first run of entries closest to target, or 9999.
std::uint16_t CCClosestIndex(std::uint16_t first, std::uint16_t target, const std::uint16_t* table, std::uint16_t end);
void CCInvertToneCurves(std::uint32_t picked, const cc_params_t* params, std::uint8_t out[3]);

// Pick actions; each does nothing for a null record or picker.
void CCGroupPick(cc_params_t* params, int group, cc_picker_t* picker);
void CCCastPick(cc_cast_t* cast, const cc_picker_t* picker);
void CCMixerMatch(cc_params_t* params, cc_picker_t* picker);
void CCLevelsPick(cc_params_t* params, int record, cc_picker_t* picker);
void CCCurvePick(cc_params_t* params, cc_picker_t* picker);
// Runs the action of a setter identifier; false when id is not an action.
bool CCRunAction(ccUIParam_t id, cc_params_t* params, double value);
