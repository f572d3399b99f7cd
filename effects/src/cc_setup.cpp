// The colour-correction set-up: one or two layers of settings compiled, in a
// fixed stage order, into the matrices and tables of a pipeline.
#include "zrk/cc_picker.h"
#include "zrk/cc_pipeline.h"

#include "zrk/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace {

// Ids inside a group sit at fixed distances from its base: hue switch, hue, saturation switch,
// saturation at +0 to +3. Weights have no master entry, so group g uses weights(g - 1).
constexpr ccUIParam_t kGroupBase[4] = {41, 60, 78, 96}; // master, highlights, midtones, shadows

bool on(ccUIParam_t id, const cc_params_t* p)
{
    return CCParamIsSet(id, p);
}

// The tone-range weights of one layer over one range, made on first use.
struct RangeCache {
    // Copies the range but keeps only a pointer to the params, so the range must be final by now
    // and the layer must outlive the cache.
    RangeCache(const cc_table_range_t& r, const cc_params_t* p) : range(r), params(p) {}

    const std::uint16_t* weights(int g) // 0 highlights, 1 midtones, 2 shadows
    {
        if (!haveWeights) {
            for (int k = 0; k < 3; ++k) {
                curve_points_t curve;
                // A layer's own curve counts only when both the general switch and the switch of
                // that range are on; otherwise the default shape is used.
                if (on(23, params) && on(38 + k, params))
                    curve = k == 0 ? params->range_highlights : k == 1 ? params->range_midtones : params->range_shadows;
                else if (k == 0)
                    CCInitHighlightCurve(&curve);
                else if (k == 1)
                    CCInitMidtoneCurve(&curve);
                else
                    CCInitShadowCurve(&curve);
                CCTable::RangeCurve(range, curve, w[k]);
            }
            haveWeights = true;
        }
        return w[g];
    }
    // Goes through weights(), so it can be called first and still find the three tables filled.
    const std::uint16_t* sum()
    {
        if (!haveSum) {
            CCTable::SumWeights(range, weights(0), weights(1), weights(2), total);
            haveSum = true;
        }
        return total;
    }

    cc_table_range_t range;
    const cc_params_t* params;
    bool haveWeights = false;
    bool haveSum = false;
    CCTable::Table w[3];
    CCTable::Table total;
};

// Carries the pipeline under construction through the stages. Matrix stages accumulate in p->first
// and table stages in p->tables, each call adding to what is already there, so the order of calls
// is the order of processing.
struct Setup {
    cc_pipeline_t* p;
    const cc_params_t* layer[2];
    bool rgb;
    RangeCache cache[2];

    void matrix(const cc_matrix_t& m)
    {
        // The 12 goes with the constants that end in 12; the second matrix is built with 11 and
        // its own constants.
        CCMatrix::Compose(m, p->first, 12);
        p->first_on = 1;
    }
    void intoAll(const std::uint16_t* t)
    {
        for (auto& table : p->tables)
            CCTable::Compose(p->range, table, t);
        p->tables_on = 1;
    }
    void into(int c, const std::uint16_t* t)
    {
        CCTable::Compose(p->range, p->tables[c], t);
        p->tables_on = 1;
    }

    void chromaTables();
    void overflowGuard();
    void groupTables(int l);
    void castRemoval(int l);
    void levelsTables(int l);
    void toneCurves(int l);
    void solarizePosterize();
    void lumaClip();
    void rangePreview(int l);
};

// Builds the hue and saturation change of the three tone ranges as 256 entries, one set for both
// layers together. Without an active range in either layer it returns early and chroma_on is left
// as it was.
void Setup::chromaTables()
{
    bool any = false;
    bool groupOn[2][4] = {};
    for (int l = 0; l < 2; ++l) {
        const bool d = on(17, layer[l]) && on(21, layer[l]);
        for (int g = 1; g < 4; ++g) {
            groupOn[l][g] = d && on(25 + g, layer[l]);
            any = any || groupOn[l][g];
        }
    }
    if (!any)
        return;
    p->chroma_on = 1;
    double a[2][256], b[2][256];
    for (int l = 0; l < 2; ++l) {
        // Uses caches of its own, because these tables have 256 entries and a default range, while
        // cache[l] follows the pipeline's range.
        RangeCache weights(cc_table_range_t{}, layer[l]);
        double hue[4] = {}, sat[4] = {};
        for (int g = 1; g < 4; ++g) {
            const ccUIParam_t base = kGroupBase[g];
            hue[g] = groupOn[l][g] && on(base, layer[l]) ? CCGetParam(base + 1, layer[l]) : 0.0;
            // Takes the short way round, so that blending passes through small angles: 270 at half
            // weight gives -45 degrees rather than 135.
            if (hue[g] > 180.0)
                hue[g] -= 360.0;
            sat[g] = groupOn[l][g] && on(base + 2, layer[l]) ? CCGetParam(base + 3, layer[l]) : 100.0;
        }
        for (int k = 0; k < 256; ++k) {
            const double wH = weights.weights(0)[k], wM = weights.weights(1)[k], wS = weights.weights(2)[k];
            const double u = wH + wM + wS;
            const double weighted = wH * sat[1] + wM * sat[2] + wS * sat[3];
            // When the weights sum to less than 100, the rest counts as unchanged saturation: a
            // weight of 40 at 150 percent gives (6000 + 6000) / 10000 = 1.2. From 100 up the sum
            // itself divides, and the two forms agree at exactly 100. A sum of zero gives 1.0
            // without a division by zero.
            const double c = u < 100.0 ? (weighted + 100.0 * (100.0 - u)) / 10000.0 : weighted / (100.0 * u);
            const double theta =
                (wH * hue[1] + wM * hue[2] + wS * hue[3]) * std::numbers::pi / (180.0 * std::max(u, 100.0));
            a[l][k] = c * std::cos(theta);
            b[l][k] = c * std::sin(theta);
        }
    }
    for (int k = 0; k < 256; ++k) {
        // Multiplies the layers as complex numbers, so their angles add and their scales multiply:
        // 1.2 followed by 0.5 gives 0.6.
        const double re = a[1][k] * a[0][k] - b[1][k] * b[0][k];
        const double im = a[1][k] * b[0][k] + a[0][k] * b[1][k];
        // The four entries form a rotation with scale: re on the diagonal and im with opposite
        // signs off it, in units of 1/8192.
        p->chroma[0][k] = p->chroma[3][k] = zrkSaturate<std::int32_t>(8192.0 * re + 0.5);
        p->chroma[1][k] = zrkSaturate<std::int32_t>(8192.0 * im + 0.5);
        p->chroma[2][k] = zrkSaturate<std::int32_t>(8192.0 * -im + 0.5);
    }
}

// Needs the finished first matrix, so it runs after the last matrix stage and before the other
// tables of its mode.
void Setup::overflowGuard()
{
    std::int64_t hi = 0, lo = 0;
    for (const auto& row : p->first.m) {
        hi = std::max<std::int64_t>(hi, row[3]);
        lo = std::min<std::int64_t>(lo, row[3]);
    }
    // Works out ahead of time the offset that CCSetupPipeline will leave in row[3], halved and
    // with black added. With black at 0, an offset of 1048574 gives 524287 and passes, while
    // 1048575 gives 524288 and does not.
    const std::int64_t base = 1024 * std::int64_t(p->range.black);
    if (zrkShiftRight(hi + 1, 1) + base > 524287 || zrkShiftRight(lo + 1, 1) + base < -524288) {
        CCTable::Table t;
        CCTable::Doubling(p->range, t);
        intoAll(t);
    }
}

// Blends the tone of the three ranges into one table, runs the master group after it and applies
// the result to all channels. If only the master is on, its table is used alone.
void Setup::groupTables(int l)
{
    const cc_params_t* params = layer[l];
    if (!on(17, params) || !on(21, params))
        return;
    const cc_table_range_t& range = p->range;
    CCTable::Table table;
    bool produced = false;
    bool rangeOn = false;
    // Has to start at zero, because each range adds its weighted share to it.
    CCTable::Accumulator acc = {};
    for (int g = 1; g < 4; ++g)
        rangeOn = rangeOn || on(25 + g, params);
    // Every range takes part, a switched-off one with its identity line, so
    // that the weights of all three ranges sum to the whole.
    if (rangeOn)
        for (int g = 1; g < 4; ++g)
            CCTable::WeightedGroupTone(range, params, CCTable::GroupIdsOf(kGroupBase[g], on(25 + g, params)),
                                       cache[l].weights(g - 1), acc);
    if (rangeOn) {
        CCTable::Combine(range, acc, cache[l].sum(), table);
        produced = true;
    }
    if (on(25, params)) {
        CCTable::Table master;
        CCTable::GroupTone(range, params, CCTable::GroupIdsOf(kGroupBase[0], true), master);
        if (produced)
            CCTable::Compose(range, table, master);
        else
            std::copy(std::begin(master), std::end(master), std::begin(table));
        produced = true;
    }
    if (produced)
        intoAll(table);
}

// Shifts the channels apart to take out a colour cast. The master shift applies evenly to the
// whole table; the shifts of the three ranges are weighted, summed and then added entry by entry.
void Setup::castRemoval(int l)
{
    const cc_params_t* params = layer[l];
    if (!on(17, params) || !on(22, params))
        return;
    const cc_table_range_t& range = p->range;
    const std::int32_t last = std::clamp(range.count, 1, kCCTableSize) - 1;
    static constexpr ccUIParam_t kCastHue[4] = {57, 75, 93, 111};
    std::int32_t offsets[3];
    if (CCTable::CastOffsets(on(34, params), CCGetParam(57, params), CCGetParam(58, params), offsets)) {
        CCTable::OffsetsOntoTables(range, offsets, p->tables[0], p->tables[1], p->tables[2]);
        // These helpers write to the tables directly instead of through into or intoAll, so the
        // flag has to be set here and again at the end.
        p->tables_on = 1;
    }
    CCTable::Accumulator acc[3] = {};
    bool any = false;
    for (int g = 1; g < 4; ++g) {
        if (!CCTable::CastOffsets(on(34 + g, params), CCGetParam(kCastHue[g], params),
                                  CCGetParam(kCastHue[g] + 1, params), offsets))
            continue;
        any = true;
        CCTable::CastOntoAccumulators(range, offsets, cache[l].weights(g - 1), acc[0], acc[1], acc[2]);
    }
    if (!any)
        return;
    const std::uint16_t* sum = cache[l].sum();
    for (std::int32_t i = 0; i <= last; ++i) {
        const std::int32_t s = sum[i];
        // The divisor never falls below 200, so entries with little weight get a small shift and a
        // zero sum cannot divide. A sum of 150 with 300 accumulated gives (100 + 300) / 200 = 2; a
        // sum of 300 with 900 gives (150 + 900) / 300 = 3.
        const std::int32_t divisor = s <= 200 ? 200 : s;
        const std::int32_t rounding = s <= 200 ? 100 : s / 2;
        for (int c = 0; c < 3; ++c) {
            const std::int32_t v = p->tables[c][i] + (rounding + acc[c][i]) / divisor;
            // Clamping to the last index keeps each entry usable as a position in whatever table
            // is composed next.
            p->tables[c][i] = static_cast<std::uint16_t>(std::clamp(v, 0, last));
        }
    }
    p->tables_on = 1;
}

void Setup::levelsTables(int l)
{
    const cc_params_t* params = layer[l];
    if (!on(19, params))
        return;
    CCTable::Table t;
    // Single channels come before the record for all channels, so the latter acts on already
    // corrected values. The switches are ids 262, 270 and 278, and record r feeds table r - 1.
    for (int r = 1; r <= 3; ++r)
        if (on(254 + 8 * r, params)) {
            CCTable::Levels(p->range, params->levels[r], t);
            into(r - 1, t);
        }
    if (on(254, params)) {
        CCTable::Levels(p->range, params->levels[0], t);
        intoAll(t);
    }
}

void Setup::toneCurves(int l)
{
    const cc_params_t* params = layer[l];
    if (!on(20, params))
        return;
    CCTable::Table t;
    static constexpr ccUIParam_t kPresent[4] = {303, 337, 371, 405};
    // Same order as in levelsTables: red, green and blue first, then the master curve over all
    // three.
    for (int r = 1; r <= 3; ++r)
        if (on(kPresent[r], params)) {
            CCTable::ToneCurve(p->range, params->tone[r], t);
            into(r - 1, t);
        }
    if (on(kPresent[0], params)) {
        CCTable::ToneCurve(p->range, params->tone[0], t);
        intoAll(t);
    }
}

void Setup::solarizePosterize()
{
    // Only the first layer is consulted for these two effects; the same settings in the second
    // have no influence.
    const cc_params_t* params = layer[0];
    CCTable::Table t;
    // Entry j stands for the 8-bit value (j - 256) / 2 and holds 2 f + 256.
    const auto store = [](double v) {
        return std::isnan(v) ? std::uint16_t(0) : static_cast<std::uint16_t>(std::clamp(v, 0.0, 1023.0));
    };
    if (on(664, params)) {
        const double x = CCGetParam(666, params);
        const double d = 255.0 - x;
        for (int j = 0; j < kCCTableSize; ++j) {
            const double l = (j - 256) / 2.0;
            double f;
            // Values rise up to d and fall beyond it. For x = 55, d is 200: 200 stays 200 and 220
            // becomes 181. For x = 155, d is 100: the rising part is lifted by 54, so 100 and 101
            // both give 154 and the halves meet without a jump.
            if (d > 128.0)
                f = l <= d ? l : 511.0 - 2.0 * x - l;
            else
                f = l <= d ? l + 2.0 * (x - 128.0) : 255.0 - l;
            t[j] = store(std::trunc(2.0 * f + 256.0 + 0.5));
        }
        intoAll(t);
    }
    if (on(663, params)) {
        const double x = CCGetParam(665, params);
        // A higher setting means fewer steps. For x = 22, n is 4, width 51 and step 63, so 100
        // falls in band 1 and becomes 63. At 0 or below, and from 26 up, width and step are 1 and
        // values pass through.
        const std::int32_t n = x > 0.0 ? zrkSaturate<std::int16_t>(26.0 - x) : 0;
        const std::int32_t width = n <= 0 ? 1 : 255 / (n + 1);
        const std::int32_t step = n <= 0 ? 1 : 255 / n;
        for (int j = 0; j < kCCTableSize; ++j) {
            const std::int32_t l = (j - 256) / 2;
            t[j] = store(2.0 * (step * (l / width)) + 256.0);
        }
        intoAll(t);
    }
}

void Setup::lumaClip()
{
    bool any = false;
    for (const cc_params_t* params : layer) {
        if (!(on(17, params) && on(21, params) && on(25, params) && on(29, params)))
            continue;
        any = true;
        // Limits can only tighten: lows of 16 and 20 give 20, and a limit already set by a levels
        // stage stays if it is the narrower one.
        p->clip_low = std::max(p->clip_low, zrkSaturate<std::int32_t>(CCGetParam(30, params)));
        p->clip_high = std::min(p->clip_high, zrkSaturate<std::int32_t>(CCGetParam(31, params)));
    }
    if (any)
        p->clip_on = 1;
}

// Paints each level by its strongest range: high for highlights, halfway for midtones, low for
// shadows. Ties go to the brighter range, so weights of 40, 40 and 20 count as highlights.
void Setup::rangePreview(int l)
{
    const cc_table_range_t& range = p->range;
    CCTable::Table t;
    const std::uint16_t* h = cache[l].weights(0);
    const std::uint16_t* m = cache[l].weights(1);
    const std::uint16_t* s = cache[l].weights(2);
    for (std::int32_t i = 0; i < std::clamp(range.count, 0, kCCTableSize); ++i) {
        if (h[i] >= m[i] && h[i] >= s[i])
            t[i] = static_cast<std::uint16_t>(range.high);
        else if (m[i] > h[i] && m[i] >= s[i])
            t[i] = static_cast<std::uint16_t>((range.low + range.high) / 2);
        else
            t[i] = static_cast<std::uint16_t>(range.low);
    }
    intoAll(t);
}

} // namespace

// Chooses what the pipeline shows for a layer: 0 the plain picture, 1 the full correction, 2 the
// tone-range preview, 3 the channel mixer alone. Anything but 1 needs this layer's tool to be
// active, codes 1 and 2 for the first layer and 6 and 7 for the second.
int CCLayerMode(const cc_params_t* layer, int index)
{
    CCPickerState();
    const std::int16_t* tool = CCToolState();
    if (tool[0] == (index == 0 ? 1 : 6) && tool[1] == 3) {
        const std::int32_t preview = zrkSaturate<std::int32_t>(CCGetParam(24, layer));
        return preview == 0 ? 0 : preview == 1 ? 2 : 1;
    }
    if (tool[0] == (index == 0 ? 2 : 7)) {
        switch (zrkSaturate<std::int32_t>(CCGetParam(213, layer))) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
        case 6: return 3;
        case 3: return 0;
        default: return 1;
        }
    }
    return 1;
}

void CCSetupPipeline(const cc_params_t* layer0, const cc_params_t* layer1, cc_pipeline_t* pipeline, bool rgbInput)
{
    if (!pipeline)
        return;
    // Must come before the caches are made, as they copy the range, and before any stage, as
    // stages build on what the pipeline holds.
    CCResetPipeline(pipeline);
    const cc_params_t* l0 = layer0 ? layer0 : CCDefaultParams();
    const cc_params_t* l1 = layer1 ? layer1 : CCDefaultParams();
    Setup s{pipeline, {l0, l1}, rgbInput, {RangeCache(pipeline->range, l0), RangeCache(pipeline->range, l1)}};
    cc_pipeline_t* p = pipeline;

    // The matrix stages below work on YCbCr, so RGB input is converted first.
    if (rgbInput)
        s.matrix(CCMatrix::kRGBToYCbCr12);
    int m = CCLayerMode(l0, 0);
    int controlling = 0;
    // The first layer decides unless it asks for the normal correction; then the second may choose
    // a preview. control is the layer whose settings that preview uses.
    if (m == 1) {
        controlling = 1;
        m = CCLayerMode(l1, 1);
    }
    const cc_params_t* control = s.layer[controlling];
    cc_matrix_t stage;
    switch (m) {
    case 0: s.matrix(CCMatrix::kYCbCrToRGB12); break;
    case 1: {
        s.chromaTables();
        // Both layers pass through one kind of stage before the next kind begins, first layer
        // first. stage is used only when the builder returns true.
        for (const cc_params_t* l : s.layer)
            if (CCMatrix::MasterHueSat(l, stage))
                s.matrix(stage);
        if (CCMatrix::ChromaInversion(l0, l1, stage))
            s.matrix(stage);
        for (const cc_params_t* l : s.layer)
            if (CCMatrix::ChannelMixer(l, false, stage))
                s.matrix(stage);
        for (const cc_params_t* l : s.layer) {
            if (CCMatrix::LevelsPercent(l, stage))
                s.matrix(stage);
            if (CCMatrix::LevelsCodeValue(l, stage, p->clip_low, p->clip_high)) {
                s.matrix(stage);
                p->clip_on = 1;
            }
        }
        const bool lumaInverted = CCMatrix::LumaInversion(l0, l1, stage);
        if (lumaInverted)
            s.matrix(stage);
        // Ends the YCbCr part; the tables that follow act on red, green and blue.
        s.matrix(CCMatrix::kYCbCrToRGB12);
        s.overflowGuard();
        // The matrix above does one part of the luma inversion and this table the other. It goes
        // in ahead of the group tables, so they see inverted values.
        if (lumaInverted) {
            CCTable::Table t;
            CCTable::Inversion(p->range, t);
            s.intoAll(t);
        }
        for (int l = 0; l < 2; ++l)
            s.groupTables(l);
        for (int l = 0; l < 2; ++l)
            s.castRemoval(l);
        for (int l = 0; l < 2; ++l)
            s.levelsTables(l);
        for (int l = 0; l < 2; ++l)
            s.toneCurves(l);
        s.solarizePosterize();
        s.lumaClip();
        break;
    }
    case 2:
        s.matrix(CCMatrix::kLumaOnly12);
        // Touches only the tables, so standing between two matrix calls does not alter the matrix
        // order.
        s.rangePreview(controlling);
        s.matrix(CCMatrix::kYCbCrToRGB12);
        break;
    case 3:
        if (CCMatrix::ChannelMixer(control, true, stage))
            s.matrix(stage);
        s.matrix(CCMatrix::kYCbCrToRGB12);
        s.overflowGuard();
        break;
    default: break;
    }

    // Black is added after the reduction so that it is not scaled down too. The sum is formed in
    // double and saturated, because it could leave the 32-bit range, and table_offset takes the
    // same black away again.
    CCMatrix::Reduce(p->first, 1);
    for (auto& row : p->first.m)
        row[3] = zrkSaturate<std::int32_t>(double(row[3]) + 1024.0 * p->range.black);
    p->table_offset = -p->range.black;

    cc_matrix_t second = CCMatrix::kIdentity11;
    // The preview goes in before the conversion below, so it picks its channels while the values
    // are still RGB.
    if (m == 3 && CCMatrix::ChannelPreview(control, stage)) {
        CCMatrix::Compose(stage, second, 11);
        p->second_on = 1;
    }
    // Brings YCbCr input back to YCbCr at the end; RGB input leaves as RGB.
    if (!rgbInput) {
        CCMatrix::Compose(CCMatrix::kRGBToYCbCr11, second, 11);
        p->second_on = 1;
    }
    p->second = second;
    // An active first matrix switches the second on as well, even when that is still the identity.
    if (p->first_on)
        p->second_on = 1;
}
