#pragma once

// The colour-correction computation: one or two settings records compile into
// a pipeline of fixed-point matrices and lookup tables that corrects lines of
// 8-bit RGBx or 4:2:2 YCbCr pixels in place.
//
// Video levels are 8-bit studio range (black 16, white 235). A 10-bit table
// index of the 8-bit value v is 256 + 2v. Per-pixel work is integer only; a
// built pipeline may be applied on several threads at once.

#include "zrk/cc_params.h"

#include <cstdint>

// A 3 x 4 affine colour matrix: rows are output channels, columns the
// coefficients of input channels 0, 1, 2 and a constant. In fixed point 2^p
// stands for 1.0 (4096 at 12 bits, 2048 at 11 bits).
struct cc_matrix_t {
    std::int32_t m[3][4];
};
struct cc_fmatrix_t {
    double m[3][4];
};

namespace CCMatrix {
// Floating BT.601 studio-range conversions (YCbCr centred on 0).
extern const cc_fmatrix_t kRGBToYCbCr;
extern const cc_fmatrix_t kYCbCrToRGB;
extern const cc_fmatrix_t kPercentIdentity;
// Fixed point.
extern const cc_matrix_t kRGBToYCbCr12;
extern const cc_matrix_t kRGBToYCbCr11;
extern const cc_matrix_t kYCbCrToRGB12;
extern const cc_matrix_t kIdentity12;
extern const cc_matrix_t kIdentity11;
extern const cc_matrix_t kLumaOnly12;
extern const cc_matrix_t kChromaNegation12;

// b := a x b at precision p (b applies first, then a).
void Compose(const cc_matrix_t& a, cc_matrix_t& b, int precision);
// a := b x a (a applies first, then b).
void Multiply(cc_fmatrix_t& a, const cc_fmatrix_t& b);
// Every entry divided by 2^s, rounded half away from zero.
void Reduce(cc_matrix_t& m, int shift);
cc_matrix_t ToFixed(const cc_fmatrix_t& m);

// Stage builders: false when the stage contributes nothing.
bool MasterHueSat(const cc_params_t* layer, cc_matrix_t& out);
bool ChromaInversion(const cc_params_t* layer0, const cc_params_t* layer1, cc_matrix_t& out);
// Both layers differ in luma inversion (the chroma half of the luma inversion).
bool LumaInversion(const cc_params_t* layer0, const cc_params_t* layer1, cc_matrix_t& out);
bool ChannelMixer(const cc_params_t* layer, bool channelPreview, cc_matrix_t& out);
bool LevelsPercent(const cc_params_t* layer, cc_matrix_t& out);
// Also narrows the luma clip bounds.
bool LevelsCodeValue(const cc_params_t* layer, cc_matrix_t& out, std::int32_t& clipLow, std::int32_t& clipHigh);
// 11-bit output-side matrix that shows one channel as grey.
bool ChannelPreview(const cc_params_t* layer, cc_matrix_t& out);
} // namespace CCMatrix

// A flag parameter is set when its value, truncated, has a non-zero low byte.
bool CCParamIsSet(ccUIParam_t id, const cc_params_t* params);

struct cc_table_range_t {
    std::int32_t count = 256; // entries
    std::int32_t span = 256;  // entries that the nominal range covers
    std::int32_t black = 0;   // index of nominal black
    std::int32_t low = 0;     // lowest index used for black
    std::int32_t high = 255;  // span + black - 1: nominal white
};
inline constexpr cc_table_range_t kCCChannelRange{1024, 511, 256, 256, 766};

inline constexpr int kCCTableSize = 1024;

struct cc_pipeline_t {
    std::int32_t chroma[4][256]; // per-luma 2 x 2 chroma matrix, 8192 = 1.0
    cc_matrix_t first;           // input pixel to channel-table indices
    cc_table_range_t range;
    std::uint16_t tables[3][kCCTableSize];
    std::int32_t table_offset;
    cc_matrix_t second; // channel-table results (twice code values) to 8-bit
    std::int32_t clip_low;
    std::int32_t clip_high;
    std::uint8_t chroma_on;
    std::uint8_t first_on;
    std::uint8_t tables_on;
    std::uint8_t second_on;
    std::uint8_t clip_on;
};

// The 256 x 256 chroma replacement table: row Cr + 128, column Cb + 128, each
// entry the new (Cr, Cb) biased by 128.
inline constexpr int kCCChromaTableBytes = 256 * 256 * 2;

void CCResetPipeline(cc_pipeline_t* pipeline);

// Four bytes a pixel (R, G, B and a byte left untouched), in place.
// chromaTable may be null.
void CCProcessRGBLine(std::uint8_t* line, std::uint16_t pixels, const cc_pipeline_t* pipeline,
                      const std::uint8_t* chromaTable);
// Y0 Cb Y1 Cr per pair, chroma biased by 128, in place. With an odd count the
// last pixel (its Y and Cb, the line's last two bytes) is processed as a pair
// with itself, its Cr taken from the pair before it (128 when there is none).
void CCProcessYCbCrLine(std::uint8_t* line, std::uint16_t pixels, const cc_pipeline_t* pipeline);

struct DataCurve;

// Lookup-table builders. Tables hold count unsigned 16-bit entries, one per
// input level; 1024-entry tables double the builders' 8-bit constants.
namespace CCTable {
using Table = std::uint16_t[kCCTableSize];
using Accumulator = std::int32_t[kCCTableSize];

// Samples a computed data curve at index i0 with scale s.
void SampleCurve(const cc_table_range_t& range, const DataCurve* curve, std::uint16_t* table, std::int32_t i0,
                 double s);
void Identity(const cc_table_range_t& range, std::uint16_t* table);
void Constant(const cc_table_range_t& range, std::uint16_t* table, std::uint16_t value);
// A line through (0, 0) and (255, 510) over the range: values doubled.
void Doubling(const cc_table_range_t& range, std::uint16_t* table);
// A line from (32, 470) to (470, 32) over the range: 16 and 235 swap.
void Inversion(const cc_table_range_t& range, std::uint16_t* table);
// A tone curve, its points in table indices.
void ToneCurve(const cc_table_range_t& range, const curve_points_t& curve, std::uint16_t* table);
// A range curve: x in 8-bit levels, y in percent.
void RangeCurve(const cc_table_range_t& range, const curve_points_t& curve, std::uint16_t* table);
// The power curve through a levels record's three points (table indices).
void Levels(const cc_table_range_t& range, const cc_levels_t& levels, std::uint16_t* table);
void ThreePoints(const cc_table_range_t& range, const double x[3], const double y[3], std::uint16_t* table);
void TwoPoints(const cc_table_range_t& range, const double x[2], const double y[2], std::uint16_t* table);

// Which parameters a group's tone table reads: a switch and the presence and
// value identifiers of gain, gamma, offset, contrast and brightness.
struct GroupIds {
    bool on;
    ccUIParam_t presence[5];
    ccUIParam_t value[5];
};
// For the HSL group whose first identifier is base (41, 60, 78, 96).
GroupIds GroupIdsOf(ccUIParam_t base, bool on);
// True when any of the group's values was present.
bool GroupTone(const cc_table_range_t& range, const cc_params_t* params, const GroupIds& ids, std::uint16_t* table);
// acc[i] += (T[i] - black) * (w[i] - black) for the group's tone table T.
bool WeightedGroupTone(const cc_table_range_t& range, const cc_params_t* params, const GroupIds& ids,
                       const std::uint16_t* weights, std::int32_t* acc);
// Turns an accumulator and its weight sum into one table.
void Combine(const cc_table_range_t& range, const std::int32_t* acc, const std::uint16_t* weightSum,
             std::uint16_t* out);
// dst[i] := src[min(dst[i], count - 1)].
void Compose(const cc_table_range_t& range, std::uint16_t* dst, const std::uint16_t* src);
void SumWeights(const cc_table_range_t& range, const std::uint16_t* h, const std::uint16_t* m, const std::uint16_t* s,
                std::uint16_t* out);
// The 16-bit RGB shift of a cast (hue in degrees, amount in percent); false
// when the switch is off.
bool CastOffsets(bool on, double hue, double amount, std::int32_t offsets[3]);
void CastOntoAccumulators(const cc_table_range_t& range, const std::int32_t offsets[3], const std::uint16_t* weights,
                          std::int32_t* r, std::int32_t* g, std::int32_t* b);
void OffsetsOntoTables(const cc_table_range_t& range, const std::int32_t offsets[3], std::uint16_t* r, std::uint16_t* g,
                       std::uint16_t* b);
} // namespace CCTable

// What the set-up makes of a layer, from the tool state: 0 bypass, 1 the
// full correction, 2 the range preview, 3 the channel preview.
int CCLayerMode(const cc_params_t* layer, int index);

// Compiles two layers of settings (layer 0 applies first) into the pipeline,
// for RGB input (the RGB line routine) or 4:2:2 YCbCr input. A null layer is
// taken as the record of defaults.
void CCSetupPipeline(const cc_params_t* layer0, const cc_params_t* layer1, cc_pipeline_t* pipeline, bool rgbInput);
