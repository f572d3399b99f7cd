#pragma once

// The colour-correction effect's settings: one fixed 4144-byte record that is
// copied and handed across the library boundary as raw bytes, so every offset
// below is part of its definition. Settings are read and written one at a time
// by parameter identifier; stored effects carry them as a compact blob of
// (identifier, value) entries.
//
// Flag bytes number their bits from the most significant: bit 0 is 0x80.
// Most bits mark a value as present; an absent value takes its default.

#include <cstddef>
#include <cstdint>

class ZRKMemStream;

struct curve_point_t {
    double x;
    double y;
};

// At most 16 points, kept in ascending order of x.
struct curve_points_t {
    std::int16_t count;
    std::uint8_t pad[6];
    curve_point_t points[16];
};

struct cc_hsl_group_t {
    std::uint8_t present; // bit k marks value k
    std::uint8_t pad[7];
    double hue;
    double saturation;
    std::int16_t brightness;
    std::int16_t contrast;
    std::uint8_t pad2[4];
    double gain;
    double gamma;
    double offset;
};

struct cc_cast_t {
    std::uint8_t reserved0;
    std::uint8_t pad[7];
    double reserved1;
    double cast_hue;
    double reserved2;
    double cast_amount;
};

struct cc_mix_term_t {
    double percent;
    std::int32_t source; // 1 red, 2 green, 3 blue, 7 constant
    std::uint8_t invert;
    std::uint8_t pad[3];
};

struct cc_levels_t {
    double in_low;
    double out_low;
    double in_mid;
    double out_mid;
    double in_high;
    double out_high;
};

struct cc_vector_t {
    std::uint8_t present;
    std::uint8_t pad[7];
    double in_hue; // stored mirrored: 360 - h, 0 stays 0
    double in_sat;
    double in_lum;
    double soft;
    double in_sat_min;
    double delta_lum;
    double out_hue;
    double out_sat;
    double out_lum;
    std::uint8_t reserved;
    std::uint8_t pad2[7];
    double invert;
};

struct cc_params_t {
    std::uint32_t magic; // "GMCC" in memory order
    std::int32_t version;
    std::int32_t size;
    std::uint8_t reserved0[4];
    std::int64_t mod_date; // seconds since 1970-01-01 UTC
    std::int32_t mode;
    std::int16_t reserved1;
    std::int16_t aux_short;
    std::uint8_t section_enables;
    std::uint8_t pad0[7];
    std::uint8_t hsl_enables;
    std::uint8_t pad1[7];
    std::uint8_t hsl_group_enables;
    std::uint8_t pad2[7];
    cc_hsl_group_t hsl[4];
    double luma_clip_low;
    double luma_clip_high;
    std::int8_t invert_chroma;
    std::int8_t invert_luma;
    std::uint8_t pad3[6];
    std::uint8_t cast_present;
    std::uint8_t pad4[7];
    cc_cast_t cast[4];
    std::uint8_t range_present;
    std::uint8_t pad5[7];
    curve_points_t range_highlights;
    curve_points_t range_midtones;
    curve_points_t range_shadows;
    std::int32_t range_preview;
    std::uint8_t reserved2[4];
    std::uint8_t mix_rows_present;
    std::uint8_t pad6[3];
    std::int32_t channel_preview;
    cc_mix_term_t mix[3][4];
    std::uint8_t levels_present;
    std::uint8_t pad7[7];
    cc_levels_t levels[6];
    std::uint8_t curves_present;
    std::uint8_t pad8[7];
    curve_points_t tone[4];
    std::uint8_t vector_enables[2];
    std::int16_t selected_vector;
    std::int8_t vector_option_b;
    std::int8_t vector_option_a;
    std::uint8_t reserved3[2];
    cc_vector_t vector[12];
    std::uint8_t effects_present;
    std::uint8_t pad9[7];
    double posterize_step;
    double solarize_level;
    std::uint8_t extra_a_present;
    std::uint8_t pad10[7];
    double extra_a[4];
    std::uint8_t gamma_present;
    std::uint8_t pad11[7];
    double gamma_rgb[4];
    std::uint8_t extra_b_present;
    std::uint8_t pad12[7];
    double extra_b[4];
};

static_assert(sizeof(curve_points_t) == 264 && offsetof(curve_points_t, points) == 8);
static_assert(sizeof(cc_hsl_group_t) == 56 && offsetof(cc_hsl_group_t, brightness) == 24 &&
              offsetof(cc_hsl_group_t, contrast) == 26 && offsetof(cc_hsl_group_t, gain) == 32);
static_assert(sizeof(cc_cast_t) == 40 && offsetof(cc_cast_t, cast_hue) == 16 && offsetof(cc_cast_t, cast_amount) == 32);
static_assert(sizeof(cc_mix_term_t) == 16 && offsetof(cc_mix_term_t, source) == 8 &&
              offsetof(cc_mix_term_t, invert) == 12);
static_assert(sizeof(cc_levels_t) == 48);
static_assert(sizeof(cc_vector_t) == 96 && offsetof(cc_vector_t, in_lum) == 24 && offsetof(cc_vector_t, soft) == 32 &&
              offsetof(cc_vector_t, out_lum) == 72 && offsetof(cc_vector_t, reserved) == 80 &&
              offsetof(cc_vector_t, invert) == 88);
static_assert(offsetof(cc_params_t, mod_date) == 16 && offsetof(cc_params_t, mode) == 24 &&
                  offsetof(cc_params_t, aux_short) == 30 && offsetof(cc_params_t, section_enables) == 32 &&
                  offsetof(cc_params_t, hsl_enables) == 40 && offsetof(cc_params_t, hsl_group_enables) == 48 &&
                  offsetof(cc_params_t, hsl) == 56 && offsetof(cc_params_t, luma_clip_low) == 280 &&
                  offsetof(cc_params_t, luma_clip_high) == 288 && offsetof(cc_params_t, invert_chroma) == 296 &&
                  offsetof(cc_params_t, invert_luma) == 297 && offsetof(cc_params_t, cast_present) == 304 &&
                  offsetof(cc_params_t, cast) == 312 && offsetof(cc_params_t, range_present) == 472 &&
                  offsetof(cc_params_t, range_highlights) == 480 && offsetof(cc_params_t, range_midtones) == 744 &&
                  offsetof(cc_params_t, range_shadows) == 1008 && offsetof(cc_params_t, range_preview) == 1272 &&
                  offsetof(cc_params_t, mix_rows_present) == 1280 && offsetof(cc_params_t, channel_preview) == 1284 &&
                  offsetof(cc_params_t, mix) == 1288 && offsetof(cc_params_t, levels_present) == 1480 &&
                  offsetof(cc_params_t, levels) == 1488 && offsetof(cc_params_t, curves_present) == 1776 &&
                  offsetof(cc_params_t, tone) == 1784 && offsetof(cc_params_t, vector_enables) == 2840 &&
                  offsetof(cc_params_t, selected_vector) == 2842 && offsetof(cc_params_t, vector_option_b) == 2844 &&
                  offsetof(cc_params_t, vector_option_a) == 2845 && offsetof(cc_params_t, vector) == 2848 &&
                  offsetof(cc_params_t, effects_present) == 4000 && offsetof(cc_params_t, posterize_step) == 4008 &&
                  offsetof(cc_params_t, solarize_level) == 4016 && offsetof(cc_params_t, extra_a_present) == 4024 &&
                  offsetof(cc_params_t, extra_a) == 4032 && offsetof(cc_params_t, gamma_present) == 4064 &&
                  offsetof(cc_params_t, gamma_rgb) == 4072 && offsetof(cc_params_t, extra_b_present) == 4104 &&
                  offsetof(cc_params_t, extra_b) == 4112 && sizeof(cc_params_t) == 4144,
              "the colour-correction record is exchanged as raw bytes");

inline constexpr std::uint32_t kCCParamsMagic = 0x43434D47; // "GMCC" in memory order
inline constexpr std::int32_t kCCParamsVersion = 1;

// A parameter identifier, 1 to 735.
using ccUIParam_t = std::int32_t;
inline constexpr ccUIParam_t kCCFirstParam = 1;
inline constexpr ccUIParam_t kCCLastParam = 735;

// Setting a vector's enable identifier to this value restores the vector's
// defaults instead of switching it.
inline constexpr double kCCRestoreVectorValue = 6403376.0;

// Fills the record with its defaults; mod_date comes from the clock below.
void CCInitParams(cc_params_t* params);

// The clock of CCInitParams (seconds since 1970-01-01 UTC). Tests install
// their own to make the default record reproducible; null restores the real
// one. Returns the clock that was installed.
using CCClock = std::int64_t (*)();
CCClock CCSetClock(CCClock clock);

double CCGetParam(ccUIParam_t id, const cc_params_t* params);
void CCSetParam(ccUIParam_t id, cc_params_t* params, double value);

char IsInertParam(ccUIParam_t id);
char IsCastRemovalParam(ccUIParam_t id);
char IsGammaParam(ccUIParam_t id);
char IsSecondaryVectorParam(ccUIParam_t id);

// Curves, default vectors, levels gamma.
short CCAddCurvePoint(curve_points_t* curve, double x, double y, char sorted);
void CCInitHighlightCurve(curve_points_t* curve);
void CCInitMidtoneCurve(curve_points_t* curve);
void CCInitShadowCurve(curve_points_t* curve);
void CCDefaultVector(short vector, cc_params_t* params);
double CalcGamma(std::int32_t inLow, std::int32_t outLow, std::int32_t inMid, std::int32_t outMid, std::int32_t inHigh,
                 std::int32_t outHigh);
float CalcGrayOut(double power, float inLow, float outLow, float x, float inHigh, float outHigh);
float CalcGrayIn(double gamma, float inLow, float outLow, float x, float inHigh, float outHigh);

// Conversions between the level scales the controls show. With `forward`
// set each converts from its first scale to its second, otherwise back.
// Doubled scale: 288 black, 726 white (256 + 2 v for the 8-bit value v).
namespace CCScale {
inline constexpr double kMillivoltBlack = 53.57142857142858;
inline constexpr double kMillivoltWhite = 714.2857142857143;

double DegreesToByte(double value, bool forward);
double PercentToByte(double value, bool forward);
double DoubledTo8Bit(double value, bool forward);
double DoubledToPercent(double value, bool forward);
double DoubledToMillivolts(double value, bool forward);
double EightBitToPercent(double value, bool forward);    // back: clamped to 0-255
double EightBitToMillivolts(double value, bool forward); // back: clamped to 0-255
double OffsetToPercent(double value, bool forward);      // back: clamped to -255-255
double OffsetToMillivolts(double value, bool forward);   // back: clamped to -255-255
double PercentToMillivolts(double value, bool forward);
double PercentZero(double value, bool forward);
double Identity(double value, bool forward);
void MillivoltRange(double* black, double* white);
double FixedMinus230(double value, bool forward);
// Forward: 0-360 to -180-180; back: -180-180 to 0-360.
double Hue(double value, bool forward);
} // namespace CCScale

// "10 Bit", "8 Bit", "%", "IRE", "mVolts", "Deg.", "B/C", then "Gamma" for 7
// and above; null for a null pointer or a negative index.
const char* CCUnitLabel(const std::int16_t* unit);

// COM-style results of the wrapper.
inline constexpr long kZRKResultOK = 0;
inline constexpr long kZRKResultInvalidArg = static_cast<long>(0x80070057); // E_INVALIDARG
inline constexpr long kZRKResultUnexpected = static_cast<long>(0x8000FFFF); // E_UNEXPECTED

// Holds one record and nothing else: a pointer to the object is a pointer to
// the record.
// Decodes a blob into a record of its own (which starts with the defaults)
// and compares records parameter by parameter.
class CCParamObject {
public:
    CCParamObject();
    virtual ~CCParamObject() = default;
    // False for null; skips inert parameters; a NaN compares unequal.
    virtual bool IsEqual(const cc_params_t* other) const;

    // Reads a blob to the end of the stream at most; a read past the end
    // throws ZRKPayloadError and leaves the record partly decoded.
    void Decode(ZRKMemStream& stream);
    const cc_params_t& params() const { return m_params; }

private:
    cc_params_t m_params;
};

class ZRKCCParams {
public:
    ZRKCCParams();
    ZRKCCParams(const ZRKCCParams& other) = default;
    ZRKCCParams& operator=(const ZRKCCParams& other) = default;
    ZRKCCParams& operator=(const cc_params_t& params);
    ~ZRKCCParams() = default;

    const cc_params_t* GetCCParams() const { return &m_params; }
    // Decodes a stored blob. On any failure the record stays as it was.
    long InitializeFromBuffer(const void* data, short length);
    double GetRawParam(ccUIParam_t id) const;

private:
    cc_params_t m_params;
};
static_assert(sizeof(ZRKCCParams) == sizeof(cc_params_t));
