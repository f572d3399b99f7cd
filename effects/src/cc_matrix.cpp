// Colour matrices and the matrix stages of a colour correction.
#include "zrk/cc_pipeline.h"

#include "zrk/fixed_point.h"

#include <cmath>
#include <numbers>

namespace CCMatrix {

const cc_fmatrix_t kRGBToYCbCr{
    {{0.299, 0.587, 0.114, 0.0}, {-0.172588, -0.338827, 0.511416, 0.0}, {0.511416, -0.428247, -0.083169, 0.0}}};
const cc_fmatrix_t kYCbCrToRGB{
    {{1.0, 0.0, 1.3707054, 0.0}, {1.0, -0.3364547, -0.6981957, 0.0}, {1.0, 1.7324464, 0.0, 0.0}}};
const cc_fmatrix_t kPercentIdentity{{{100.0, 0.0, 0.0, 0.0}, {0.0, 100.0, 0.0, 0.0}, {0.0, 0.0, 100.0, 0.0}}};
const cc_matrix_t kRGBToYCbCr12{{{1225, 2404, 467, 0}, {-707, -1388, 2095, 0}, {2095, -1754, -341, 0}}};
// The luma row adds up to exactly 2048, which is why blue is 234 although 0.114 * 2048 rounds to
// 233. Each chroma row adds up to 0, so greys stay free of chroma.
const cc_matrix_t kRGBToYCbCr11{{{612, 1202, 234, 0}, {-353, -694, 1047, 0}, {1047, -877, -170, 0}}};
const cc_matrix_t kYCbCrToRGB12{{{4096, 0, 5614, 0}, {4096, -1378, -2860, 0}, {4096, 7096, 0, 0}}};
const cc_matrix_t kIdentity12{{{4096, 0, 0, 0}, {0, 4096, 0, 0}, {0, 0, 4096, 0}}};
const cc_matrix_t kIdentity11{{{2048, 0, 0, 0}, {0, 2048, 0, 0}, {0, 0, 2048, 0}}};
const cc_matrix_t kLumaOnly12{{{4096, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
const cc_matrix_t kChromaNegation12{{{4096, 0, 0, 0}, {0, -4096, 0, 0}, {0, 0, -4096, 0}}};

// Leaves in b a matrix that applies the old b first and then a. Multiply works the other way
// round: its result lands in a, and b acts last. Swapping the arguments changes the order of the
// stages.
void Compose(const cc_matrix_t& a, cc_matrix_t& b, int precision)
{
    const std::int64_t one = std::int64_t(1) << precision;
    cc_matrix_t out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            std::int64_t sum = one / 2;
            for (int k = 0; k < 3; ++k)
                sum += std::int64_t(a.m[r][k]) * b.m[k][c];
            out.m[r][c] = zrkSaturate<std::int32_t>(double(zrkShiftRight(sum, precision)));
        }
        // The offsets of b pass through a's coefficients before a's own offset counts. At
        // precision 12, a gain of 8192 (2.0) turns an offset of 40960 (10.0) into 81920 (20.0).
        double offset = double(a.m[r][3]) * double(one);
        for (int k = 0; k < 3; ++k)
            offset += double(a.m[r][k]) * double(b.m[k][3]);
        out.m[r][3] = zrkRound<std::int32_t>(offset / double(one));
    }
    b = out;
}

void Multiply(cc_fmatrix_t& a, const cc_fmatrix_t& b)
{
    cc_fmatrix_t out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Both matrices have an implied last row of 0, 0, 0, 1, so b's own offset enters
            // column 3 unscaled.
            double sum = c == 3 ? b.m[r][3] : 0.0;
            for (int k = 0; k < 3; ++k)
                sum += b.m[r][k] * a.m[k][c];
            out.m[r][c] = sum;
        }
    }
    a = out;
}

// Halves round away from zero for both signs, so mirrored coefficients stay mirrored: shift 2
// turns 6 into 2 and -6 into -2. The shift must be at least 1, because half is 1 << (shift - 1).
void Reduce(cc_matrix_t& m, int shift)
{
    const std::int64_t half = std::int64_t(1) << (shift - 1);
    for (auto& row : m.m)
        for (std::int32_t& x : row)
            x = static_cast<std::int32_t>(x >= 0 ? zrkShiftRight(x + half, shift)
                                                 : -zrkShiftRight(half - std::int64_t(x), shift));
}

cc_matrix_t ToFixed(const cc_fmatrix_t& m)
{
    cc_matrix_t out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = zrkRound<std::int32_t>(m.m[r][c] * 4096.0);
    return out;
}

namespace {

double param(ccUIParam_t id, const cc_params_t* p)
{
    return CCGetParam(id, p);
}

bool groupsOn(const cc_params_t* p)
{
    return CCParamIsSet(17, p) && CCParamIsSet(21, p) && CCParamIsSet(25, p);
}

bool inversionDiffers(const cc_params_t* layer0, const cc_params_t* layer1, ccUIParam_t id, cc_matrix_t& out)
{
    // A null layer, or one whose groups are off, counts as 0. Equal values on the two layers
    // cancel, as negating chroma twice changes nothing; out is then left unwritten.
    const auto value = [id](const cc_params_t* p) {
        return p && groupsOn(p) ? zrkSaturate<std::int32_t>(param(id, p)) : 0;
    };
    if (value(layer0) == value(layer1))
        return false;
    out = kChromaNegation12;
    return true;
}

} // namespace

// Turns and scales cb and cr and leaves luma alone. A missing hue counts as 0 degrees and a
// missing gain as 100 percent, so with neither set the function still returns true, with an
// identity. Hue 90 at 50 percent gives c = 0 and s = 2048.
bool MasterHueSat(const cc_params_t* layer, cc_matrix_t& out)
{
    if (!groupsOn(layer))
        return false;
    const double theta = CCParamIsSet(41, layer) ? param(42, layer) : 0.0;
    const double gain = (CCParamIsSet(43, layer) ? param(44, layer) : 100.0) / 100.0;
    const double angle = theta * 2.0 * std::numbers::pi / 360.0;
    const std::int32_t c = zrkRound<std::int32_t>(std::cos(angle) * gain * 4096.0);
    const std::int32_t s = zrkRound<std::int32_t>(std::sin(angle) * gain * 4096.0);
    out = cc_matrix_t{{{4096, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}}};
    return true;
}

bool ChromaInversion(const cc_params_t* layer0, const cc_params_t* layer1, cc_matrix_t& out)
{
    return inversionDiffers(layer0, layer1, 32, out);
}

// Differs from ChromaInversion in the parameter compared, 33; the matrix it yields is the same
// chroma negation.
bool LumaInversion(const cc_params_t* layer0, const cc_params_t* layer1, cc_matrix_t& out)
{
    return inversionDiffers(layer0, layer1, 33, out);
}

bool ChannelMixer(const cc_params_t* layer, bool channelPreview, cc_matrix_t& out)
{
    if (!CCParamIsSet(18, layer))
        return false;
    if (channelPreview) {
        // Previews 0 to 2 switch the mixer off and so show an unmixed channel. ChannelPreview also
        // accepts 4 to 6, which leave the mixer running.
        const std::int32_t preview = zrkSaturate<std::int32_t>(param(213, layer));
        if (preview >= 0 && preview <= 2)
            return false;
    }
    static constexpr double kLuma[3] = {0.299, 0.587, 0.114};
    static constexpr double kRedDiff[3] = {0.511416, -0.428247, -0.083169};
    static constexpr double kBlueDiff[3] = {-0.172588, -0.338827, 0.511416};
    cc_fmatrix_t mix{};
    for (int row = 0; row < 3; ++row) {
        const int rowId = 215 + 13 * row;
        if (!CCParamIsSet(rowId, layer)) {
            mix.m[row][row] = 1.0;
            continue;
        }
        double* m = mix.m[row];
        for (int t = 0; t < 4; ++t) {
            const int id = rowId + 1 + 3 * t;
            const double e = param(id, layer) / 100.0;
            const std::int32_t source = zrkSaturate<std::int32_t>(param(id + 1, layer));
            const bool invert = CCParamIsSet(id + 2, layer);
            const double sign = invert ? -1.0 : 1.0;
            const auto add = [&](const double* v) {
                for (int k = 0; k < 3; ++k)
                    m[k] += sign * e * v[k];
            };
            switch (source) {
            case 1:
            case 2:
            case 3:
                m[source - 1] += sign * e;
                // An inverted channel contributes 251 - x, so the constant joins the negative
                // weight: x = 51 at 100 percent gives 200. Sources 5 and 6 are centred on 0 and
                // need just the change of sign.
                if (invert)
                    m[3] += 251.0 * e;
                break;
            case 4:
                add(kLuma);
                if (invert)
                    m[3] += 251.0 * e;
                break;
            case 5: add(kRedDiff); break;
            case 6: add(kBlueDiff); break;
            case 7: m[3] += sign * 219.0 * e; break;
            default: break;
            }
        }
    }
    // The mix is defined on RGB, so it is wrapped in both conversions; the finished stage takes
    // YCbCr and returns YCbCr.
    cc_fmatrix_t stage = kYCbCrToRGB;
    Multiply(stage, mix);
    Multiply(stage, kRGBToYCbCr);
    out = ToFixed(stage);
    return true;
}

namespace {

// Slope and the output at input 0 of a levels record's line.
void levelsLine(const cc_params_t* layer, int presence, double& slope, double& offset)
{
    // The ids follow the presence id as input low, mid, high and output low, mid, high. The mids,
    // at + 2 and + 5, play no part in this straight line.
    const double inLow = zrkSaturate<std::int32_t>(param(presence + 1, layer));
    const double inHigh = zrkSaturate<std::int32_t>(param(presence + 3, layer));
    const double outLow = zrkSaturate<std::int32_t>(param(presence + 4, layer));
    const double outHigh = zrkSaturate<std::int32_t>(param(presence + 6, layer));
    // An empty input span gives a flat line at outHigh. Otherwise, mapping 10..90 to 0..100 gives
    // slope 1.25 and offset -12.5.
    slope = inHigh == inLow ? 0.0 : (outHigh - outLow) / (inHigh - inLow);
    offset = outHigh - slope * inHigh;
}

} // namespace

bool LevelsPercent(const cc_params_t* layer, cc_matrix_t& out)
{
    if (!CCParamIsSet(19, layer) || !CCParamIsSet(286, layer))
        return false;
    double slope, offset;
    levelsLine(layer, 286, slope, offset);
    // Chroma gets the same slope as luma, so saturation follows contrast; the offset goes to luma
    // alone.
    const std::int32_t d = zrkRound<std::int32_t>(slope * 4096.0);
    out = cc_matrix_t{{{d, 0, 0, zrkRound<std::int32_t>(offset * 219.0 / 100.0 * 4096.0)}, {0, d, 0, 0}, {0, 0, d, 0}}};
    return true;
}

bool LevelsCodeValue(const cc_params_t* layer, cc_matrix_t& out, std::int32_t& clipLow, std::int32_t& clipHigh)
{
    if (!CCParamIsSet(19, layer) || !CCParamIsSet(294, layer))
        return false;
    double slope, offset;
    levelsLine(layer, 294, slope, offset);
    out = cc_matrix_t{{{zrkRound<std::int32_t>(slope * 4096.0), 0, 0, zrkRound<std::int32_t>(offset * 4096.0)},
                       {0, 4096, 0, 0},
                       {0, 0, 4096, 0}}};
    const std::int32_t low = zrkSaturate<std::int32_t>(param(298, layer));
    const std::int32_t high = zrkSaturate<std::int32_t>(param(300, layer));
    // The limits can only tighten, so the caller must pass in starting values, and calls for
    // several layers end with the narrowest pair.
    clipLow = clipLow > low ? clipLow : low;
    clipHigh = clipHigh < high ? clipHigh : high;
    return true;
}

bool ChannelPreview(const cc_params_t* layer, cc_matrix_t& out)
{
    int channel;
    switch (zrkSaturate<std::int32_t>(param(213, layer))) {
    case 0:
    case 4: channel = 0; break;
    case 1:
    case 5: channel = 1; break;
    case 2:
    case 6: channel = 2; break;
    default: return false;
    }
    out = cc_matrix_t{};
    // The same column in all three rows copies one channel to every output. 2048 is 1.0 at 11
    // bits, where the other builders here use 4096.
    for (auto& row : out.m)
        row[channel] = 2048;
    return true;
}

} // namespace CCMatrix

bool CCParamIsSet(ccUIParam_t id, const cc_params_t* params)
{
    // The low 8 bits decide: 256 counts as unset, while -1, which a signed byte can give, counts
    // as set.
    return (zrkSaturate<std::int32_t>(CCGetParam(id, params)) & 0xFF) != 0;
}
