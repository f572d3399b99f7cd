// The 1D kinds whose tables are computed from parameters: gamma, linear, log
// and the generated default LUTs.
#include "lut_base.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zephal {

namespace {

// Computes 1D tables from a few stored numbers by a power curve, a straight line or a log curve.
// Setters, presets, loading and copying store parameters and call Invalidate; samples are made
// later, when a build reaches FillTables. Forward tables run from code value to linear value, and
// reverse tables go back from a grid of linear values starting at m_reverseMinimum. Within a
// channel the forward table is filled first, because a reverse step may read it. The parametric
// kinds share loading, saving, copying and presets through one template, while the generated kind
// stores an identifier and looks its curve up in a fixed table.
constexpr std::uint32_t kN = kLutForwardSamples;

// A 1D kind whose state is `Count` doubles, a clip flag and a spare double,
// persisted after the header in that order.
template <class Face, std::size_t Count> class CParamLUT : public C1DLUT, public Face {
public:
    using C1DLUT::C1DLUT;
    ZEPHAL_DELEGATE_UNKNOWN

    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        // The cast matters: the object has several base classes, so the pointer handed out must be
        // the one to the Face part. Identifiers not matched here go on to the base class.
        if (out && iid == FaceId())
            return Give(static_cast<Face*>(this), out);
        return C1DLUT::InternalQueryInterface(iid, out);
    }

    // Reads everything into locals first, so a refused buffer leaves the parameters, clip flag and
    // name as they were.
    zmbResult Load(const std::uint8_t* buffer, std::uint32_t size) override
    {
        LutHeader header;
        if (!ReadLutHeader(buffer, size, header))
            return ZMB_E_INVALIDARG;
        // A header version outside 5 to 7 carries no fields here; the object then keeps its
        // current parameters and takes only the header's values.
        bool hasFields = header.version >= 5 && header.version <= 7;
        std::uint32_t at = KindDataOffset(header.version);
        if (hasFields && header.total < at + kFieldBytes)
            return ZMB_E_INVALIDARG;
        Invalidate();
        // Copies are needed even when the buffer has no fields: LoadHeader calls the virtual
        // Clear, which puts the default preset into m_params and m_clip.
        auto params = m_params;
        auto clip = m_clip;
        auto spare = m_spare;
        if (hasFields) {
            // The curves turn parameters into table indexes: a stored value that
            // is not a finite number refuses the whole LUT.
            for (std::size_t i = 0; i < Count; ++i) {
                params[i] = GetF64(buffer + at + 8 * i);
                if (!std::isfinite(params[i]))
                    return ZMB_E_INVALIDARG;
            }
            // The clip flag takes 4 bytes and the spare starts 8 bytes after it, so the spare
            // stays on an 8-byte step.
            clip = static_cast<std::int32_t>(GetU32(buffer + at + 8 * Count));
            spare = GetF64(buffer + at + 8 * Count + 8);
        }
        // Must come before the three assignments below, since Clear would overwrite them with the
        // defaults.
        LoadHeader(header);
        m_params = params;
        m_clip = clip;
        m_spare = spare;
        return ZMB_OK;
    }

    zmbResult Save(std::uint8_t** out) override
    {
        // Offset 576 is what KindDataOffset gives for version 7, so the two must change together.
        // With 15 parameters the total is 576 + 136 = 712 bytes. SaveWith zeroes the buffer, so
        // the 4 bytes between clip and spare are written as 0.
        return SaveWith(out, 576 + kFieldBytes, 7, [this](std::uint8_t* b) {
            for (std::size_t i = 0; i < Count; ++i)
                PutF64(b + 576 + 8 * i, m_params[i]);
            PutU32(b + 576 + 8 * Count, static_cast<std::uint32_t>(m_clip));
            PutF64(b + 576 + 8 * Count + 8, m_spare);
        });
    }

    zmbResult CopyTo(ILUT* target) override
    {
        _zmbUID kind{};
        GetComponentID(&kind);
        Face* face = nullptr;
        zmbResult r = CheckTarget(target, kind, FaceId(), &face);
        if (r != ZMB_OK)
            return r;
        target->Clear();
        // The downcast from the interface rests on CheckTarget having matched the target's
        // component identifier with this object's own.
        auto* other = static_cast<CParamLUT*>(face);
        if (!other->IsLocked()) {
            other->Invalidate();
            other->m_params = m_params;
            other->m_clip = m_clip;
        }
        // Gives back the reference that CheckTarget obtained through QueryInterface; from here on
        // only the caller's target pointer is used.
        face->Release();
        return FinishCopy(target);
    }

protected:
    // The doubles, then 4 bytes of clip, 4 of padding and 8 of spare: 136 bytes for 15 parameters,
    // 64 for 6.
    static constexpr std::uint32_t kFieldBytes = 8 * Count + 16;
    virtual const _zmbUID& FaceId() const = 0;
    // Channels lie one after another, each with Count / 3 fields, so Count must be a multiple of
    // 3. With 15 parameters P(2, 4) is element 14, the last. The channel is not checked here;
    // public callers test it with ValidChannel first.
    double& P(std::uint32_t channel, std::size_t field) { return m_params[channel * (Count / 3) + field]; }

    // Gives every channel the fields of the table's preset `preset` and takes its name.
    template <class Row, std::size_t N, class Fill>
    zmbResult ApplyPreset(const Row (&rows)[N], std::int32_t preset, Fill fill)
    {
        // Runs before the search, so an unknown preset number also invalidates the tables, though
        // parameters and name stay.
        Invalidate();
        for (const Row& row : rows) {
            if (row.number != preset)
                continue;
            for (std::uint32_t c = 0; c < 3; ++c)
                fill(c, row);
            m_name = row.name;
            return ZMB_OK;
        }
        return ZMB_FALSE;
    }

    zmbResult FillTables(int what, zmbResult baseResult) override
    {
        FillAlphaRamps(what);
        // Only the three colour channels follow the curve; alpha gets its ramp above. Forward goes
        // before reverse because the gamma kind inverts the forward table of the same channel.
        for (std::uint32_t c = 0; c < 3; ++c) {
            if (WantsForward(what))
                Forward1D(c, Forward(static_cast<int>(c)));
            if (WantsReverse(what))
                Reverse1D(c, Reverse(static_cast<int>(c)));
        }
        return baseResult;
    }
    // An implementation must fill all kN entries of `out`, including those outside black and
    // white.
    virtual void Forward1D(std::uint32_t channel, float* out) = 0;
    virtual void Reverse1D(std::uint32_t channel, float* out) = 0;

    std::array<double, Count> m_params{};
    // One flag for the whole object: the value given with the latest SetChannel call applies to
    // all three channels.
    std::int32_t m_clip = 0;
    double m_spare = 0.0;
};

// ---- gamma

struct GammaPreset {
    std::int32_t number;
    const wchar_t* name;
    // This order differs from the record's order (slope, scale, white, black, gamma), so presets
    // are copied field by field.
    double slope, scale, gamma, black, white;
};
constexpr GammaPreset kGammaPresets[] = {
    {kLutPresetItu601_709, L"ITU 601/709", 4.5, 1.099, 0.45, 64, 940},
    {kLutPresetSmpte240M, L"SMPTE 240M", 4.0, 1.1115, 0.45, 64, 940},
    {kLutPresetSrgb, L"SRGB(IEC 61966-2.1)", 12.92, 1.055, 0.41666, 0, 1023},
    {kLutPresetGamma26, L"GAMMA 2.6", 199.0, 0.01, 0.384615, 0, 1023},
    {kLutPresetLegacyGraphic, L"Legacy Graphic", 2.9, 1.28468, 0.45, 0, 1023},
};

// Record fields: slope, scale, white, black, gamma.
class C1DGammaLUT final : public CParamLUT<I1DGammaLUT, 15> {
public:
    // Clear has to run here, because the zero-initialised parameters have black equal to white and
    // a scale of 0, which the curve cannot use. The class is final, so the call reaches its own
    // Clear.
    explicit C1DGammaLUT(IZMBUnknown* outer) : CParamLUT(outer) { Clear(); }

    zmbResult SetChannel(std::uint32_t c, double slope, double scale, double gamma, double black, double white,
                         std::int32_t clip) override
    {
        // A gamma of 0 or 1, a scale of 0 or black equal to white leaves the curve undefined.
        if (!ValidChannel(c) || gamma == 0.0 || gamma == 1.0 || scale == 0.0 || slope == 0.0 || black == white)
            return ZMB_E_INVALIDARG;
        // Arguments are checked before the lock, so a bad argument is reported as such even on a
        // locked object.
        if (IsLocked())
            return ZMB_FALSE;
        Invalidate();
        P(c, 0) = slope;
        P(c, 1) = scale;
        P(c, 2) = white;
        P(c, 3) = black;
        P(c, 4) = gamma;
        m_clip = clip;
        return ZMB_OK;
    }
    zmbResult GetChannel(std::uint32_t c, double* slope, double* scale, double* gamma, double* black, double* white,
                         std::int32_t* clip) override
    {
        if (!ValidChannel(c) || !slope || !scale || !gamma || !black || !white || !clip)
            return ZMB_E_INVALIDARG;
        *slope = P(c, 0);
        *scale = P(c, 1);
        *white = P(c, 2);
        *black = P(c, 3);
        *gamma = P(c, 4);
        *clip = m_clip;
        return ZMB_OK;
    }
    zmbResult Clear() override
    {
        C1DLUT::Clear();
        // Comes after the base Clear so that the preset's parameters and name are what remains.
        SetPreset(kLutPresetItu601_709);
        m_clip = 0;
        return ZMB_OK;
    }
    zmbResult SetPreset(std::int32_t preset) override
    {
        const zmbResult r = ApplyPreset(kGammaPresets, preset, [this](std::uint32_t c, const GammaPreset& p) {
            P(c, 0) = p.slope;
            P(c, 1) = p.scale;
            P(c, 2) = p.white;
            P(c, 3) = p.black;
            P(c, 4) = p.gamma;
        });
        if (r == ZMB_OK)
            m_clip = 0;
        return r;
    }
    zmbResult GetPresetName(std::int32_t preset, wchar_t* buffer, std::uint32_t length) override
    {
        return PresetNameOf(kGammaPresets, preset, buffer, length);
    }
    zmbResult GetComponentID(_zmbUID* id) override { return WriteComponentId(id, CID_1DGammaLut); }

private:
    const _zmbUID& FaceId() const override { return IID_I1DGammaLUT; }

    void Forward1D(std::uint32_t c, float* out) override
    {
        const double S = P(c, 0), A = P(c, 1), W = P(c, 2), B = P(c, 3), G = P(c, 4);
        // The point where the power segment A * x^G - d has the same slope S as the straight
        // segment. For ITU 601/709, 4.5 / (1.099 * 0.45) is about 9.1, and raised to 1 / (0.45 -
        // 1) it gives about 0.018.
        const double beta = std::pow(S / (A * G), 1.0 / (G - 1.0));
        // Offset that makes both segments meet at beta; about 0.099 for ITU 601/709.
        const double d = A * std::pow(beta, G) - S * beta;
        // Inverse of the power segment alone, used over the whole range; the straight segment only
        // serves to find d.
        auto F = [&](double v) { return std::pow((v + d) / A, 1.0 / G); };
        const double M = kN - 1;
        const int last = static_cast<int>(kN) - 1;
        // Black and white are codes on a 0 to 1023 scale, brought here to table index units.
        const double bIdx = B / 1023.0 * M, wIdx = W / 1023.0 * M;
        const int first = static_cast<int>(std::clamp(bIdx, 0.0, M));
        // The curve is rescaled so that black gives 0 and white gives 1. Without clipping, samples
        // above white rise past 1.
        const double Fb = F(bIdx / M), Fw = F(wIdx / M);
        double den = Fw - Fb;
        // Keeps the division below defined when black and white give the same curve value.
        if (den == 0.0)
            den = FLT_MIN;
        const int end = m_clip ? static_cast<int>(std::clamp(wIdx, 0.0, static_cast<double>(last))) : last;
        int i = 0;
        if (m_clip && first > 0)
            for (; i < first; ++i)
                out[i] = 0.0f;
        for (; i <= end; ++i) {
            double v = (F(i / M) - Fb) / den;
            // Converting a double beyond the float range is undefined, so NaN and oversized values
            // are stored as FLT_MAX.
            out[i] = (std::isnan(v) || v > FLT_MAX) ? FLT_MAX : static_cast<float>(v);
        }
        // Runs only when clipping ends the curve before the last entry; the value reached at white
        // is held to the end.
        for (; i <= last; ++i)
            out[i] = out[end];
    }
    void Reverse1D(std::uint32_t c, float* out) override
    {
        const float* source = Forward(static_cast<int>(c));
        std::vector<float> scratch;
        // A build of the reverse tables alone has no forward table to invert, so one is computed
        // into a temporary vector.
        if (!IsBuilt(kForward)) {
            scratch.resize(kN);
            Forward1D(c, scratch.data());
            source = scratch.data();
        }
        InvertForwardTable(source, m_reverseMinimum[c], out);
    }
};

// ---- linear

struct LinearPreset {
    std::int32_t number;
    const wchar_t* name;
    double black, white;
};
constexpr LinearPreset kLinearPresets[] = {
    {kLutPresetLinear, L"Linear", 0, 1023},
    {kLutPresetLinearVideo, L"Linear Video", 64, 940},
};

// Record fields: white, black.
class C1DLinearLUT final : public CParamLUT<I1DLinearLUT, 6> {
public:
    explicit C1DLinearLUT(IZMBUnknown* outer) : CParamLUT(outer) { Clear(); }

    zmbResult SetChannel(std::uint32_t c, double black, double white, std::int32_t clip) override
    {
        if (!ValidChannel(c) || black == white)
            return ZMB_E_INVALIDARG;
        if (IsLocked())
            return ZMB_FALSE;
        Invalidate();
        P(c, 0) = white;
        P(c, 1) = black;
        m_clip = clip;
        return ZMB_OK;
    }
    zmbResult GetChannel(std::uint32_t c, double* black, double* white, std::int32_t* clip) override
    {
        if (!ValidChannel(c) || !black || !white || !clip)
            return ZMB_E_INVALIDARG;
        *white = P(c, 0);
        *black = P(c, 1);
        *clip = m_clip;
        return ZMB_OK;
    }
    zmbResult Clear() override
    {
        C1DLUT::Clear();
        SetPreset(kLutPresetLinear);
        // Set after SetPreset because the linear presets leave the clip flag alone; a cleared
        // object therefore clips.
        m_clip = 1;
        return ZMB_OK;
    }
    zmbResult SetPreset(std::int32_t preset) override
    {
        return ApplyPreset(kLinearPresets, preset, [this](std::uint32_t c, const LinearPreset& p) {
            P(c, 0) = p.white;
            P(c, 1) = p.black;
        });
    }
    zmbResult GetPresetName(std::int32_t preset, wchar_t* buffer, std::uint32_t length) override
    {
        return PresetNameOf(kLinearPresets, preset, buffer, length);
    }
    zmbResult GetComponentID(_zmbUID* id) override { return WriteComponentId(id, CID_1DLinearLut); }

private:
    const _zmbUID& FaceId() const override { return IID_I1DLinearLUT; }

    void Forward1D(std::uint32_t c, float* out) override
    {
        const double W = P(c, 0), B = P(c, 1), L = 0.0, H = 1.0;
        // The line (i - B) / (W - B) as gain and offset. With black 64 and white 940, code 502
        // gives 438 / 876 = 0.5.
        const double g = (H - L) / (W - B), o = L - g * B;
        const int b = static_cast<int>(std::clamp(std::floor(B), 0.0, 1023.0));
        const int w = static_cast<int>(std::clamp(m_clip ? std::ceil(W) : kN - 1.0, 0.0, 1023.0));
        int i = 0;
        // With a clip of 1 codes below black hold 0 and those above white hold 1. With a clip of 0
        // the line runs on: for 64 and 940, code 0 gives -64 / 876, about -0.073, and code 1023
        // gives 959 / 876, about 1.095.
        for (; i < b; ++i)
            out[i] = m_clip == 1 ? static_cast<float>(L) : static_cast<float>(i * g + o);
        for (; i <= w; ++i)
            out[i] = static_cast<float>(i * g + o);
        for (; i < static_cast<int>(kN); ++i)
            out[i] = m_clip == 1 ? static_cast<float>(H) : static_cast<float>(i * g + o);
    }
    void Reverse1D(std::uint32_t c, float* out) override
    {
        const double W = P(c, 0), B = P(c, 1);
        const double g = 1.0 / (W - B), o = -g * B;
        float lo = -1.0f, hi = 15.0f;
        if (m_clip) {
            lo = static_cast<float>(B) / 1024.0f;
            hi = static_cast<float>(W) / 1024.0f;
        }
        const double origin = m_reverseMinimum[c];
        for (std::uint32_t j = 0; j < kLutReverseSamples; ++j) {
            // Grid steps are 16 / 32768 = 1 / 2048, so with an origin of -1 entry 3072 stands for
            // 0.5.
            double x = ValueOfIndex(j, origin, 16.0, kLutReverseSamples);
            // Solves the forward line for the code and scales it by 1023: for black 64 and white
            // 940, a value of 0.5 gives 502 / 1023, about 0.491.
            float v = static_cast<float>(((x - o) / g) / 1023.0);
            out[j] = v <= lo ? lo : (v >= hi ? hi : v);
        }
    }
};

// ---- log curve, shared by the log and the generated kinds

// The log-to-linear segment of a channel with black B, white W and density step k.
struct LogCurve {
    // L and H are the linear values that black and white map to.
    double B, W, k, L, H;
    // The power term at black, subtracted in Normalised so that black gives exactly 0 and white 1.
    // For 95, 685 and k = 0.002 / 0.6 it is about 0.0108. B must differ from W and k from 0, or 1
    // - P0() is 0.
    double P0() const { return std::pow(10.0, (B - W) * k); }
    double Normalised(double code) const { return (std::pow(10.0, (code - W) * k) - P0()) / (1.0 - P0()); }
    double Linear(double code) const { return L + (H - L) * Normalised(code); }
    // Code value / 1023 of a linear value in [0, 1] terms; NaN when below the curve.
    double Code(double x) const
    {
        // Undoes Normalised: y is x * (1 - P0) + P0. With black 95 and white 685, x = 0 returns 95
        // / 1023 and x = 1 returns 685 / 1023.
        double G = 1.0 / (1.0 - P0());
        double y = (x - (1.0 - G)) / G;
        return y <= 0.0 ? NAN : (std::log10(y) / k + W) / 1023.0;
    }
};

// NaN fails both comparisons and passes through unchanged, so a caller that may have one must test
// for it first.
inline float ClampTo(double v, double lo, double hi)
{
    return static_cast<float>(v <= lo ? lo : (v >= hi ? hi : v));
}

// Reverse table of a log curve over [origin, origin + 16); false when the
// output range lies outside it (nothing is written then).
bool LogReverse(const LogCurve& curve, bool clip, double softClip, double origin, float* out)
{
    const double range = 16.0;
    // The origin is the first forward sample in single precision, so the
    // range check compares in single precision too.
    const double lowF = static_cast<float>(curve.L), highF = static_cast<float>(curve.H);
    if (lowF < origin || lowF > origin + range || highF < origin || highF > origin + range)
        return false;
    double lo = 0.0, hi = 1.0;
    if (clip) {
        // The lower limit of the second clamp is lo, so hi cannot fall below lo even when white is
        // under black.
        lo = static_cast<float>(std::clamp(curve.B / 1023.0, 0.0, 1.0));
        hi = static_cast<float>(std::clamp(curve.W / 1023.0, lo, 1.0));
    }
    std::uint32_t j = 0;
    if (clip) {
        // With an origin of -1 and L = 0 this is entry 2048, so entries 0 to 2048 hold the black
        // code.
        std::uint32_t n0 = IndexOfValue(std::floor(curve.L), origin, range, kLutReverseSamples);
        for (; j <= n0 && j < kLutReverseSamples; ++j)
            out[j] = static_cast<float>(lo);
    }
    std::uint32_t end = clip ? IndexOfValue(std::ceil(curve.H), origin, range, kLutReverseSamples) : kLutReverseSamples;
    // Code where the soft clip takes over from the log curve, and below it the normalised linear
    // value there.
    double ck = std::max(curve.W - softClip, 0.0);
    double lk = curve.Normalised(ck);
    std::uint32_t e2 = softClip > 0.0 ? IndexOfValue(std::ceil(lk), origin, range, kLutReverseSamples) : end;
    bool wrote = false;
    for (; j < e2 && j < kLutReverseSamples; ++j) {
        double z = curve.Code(ValueOfIndex(j, origin, range, kLutReverseSamples));
        out[j] = std::isnan(z) ? static_cast<float>(lo) : ClampTo(z, lo, hi);
        wrote = true;
    }
    if (softClip > 0.0) {
        // The same factor as `den` in the log kind's forward table; the two must stay equal for
        // the tables to be inverses.
        double p = std::pow(5.0 * softClip, softClip / 100.0);
        for (; j < end && j < kLutReverseSamples; ++j) {
            double x = ValueOfIndex(j, origin, range, kLutReverseSamples);
            // Inverts the forward soft clip: the share of the way from lk to 1, times p, raised to
            // 100 / softClip, is the distance in codes above ck.
            double base = (x - lk) * p / (1.0 - lk);
            out[j] = base <= 0.0 ? static_cast<float>(lo)
                                 : ClampTo((ck + std::pow(base, 100.0 / softClip)) / 1023.0, lo, hi);
            wrote = true;
        }
    }
    // After a soft clip the last computed value is held, which avoids a jump to hi; otherwise the
    // rest is filled with hi.
    float rest = (softClip > 0.0 && wrote && j > 0) ? out[j - 1] : static_cast<float>(hi);
    for (; j < kLutReverseSamples; ++j)
        out[j] = rest;
    return true;
}

// ---- log

// Record fields: white, black, gamma, film gamma, soft clip.
class C1DLogLUT final : public CParamLUT<I1DLogLUT, 15> {
public:
    explicit C1DLogLUT(IZMBUnknown* outer) : CParamLUT(outer) { Clear(); }

    zmbResult SetChannel(std::uint32_t c, double gamma, double filmGamma, double black, double white, double softClip,
                         std::int32_t clip) override
    {
        if (!ValidChannel(c) || filmGamma == 0.0 || gamma == 0.0 || black == white || softClip < 0.0)
            return ZMB_E_INVALIDARG;
        // NaN gets past the tests above, since comparing it with == or < is false. These values
        // are later converted to table indexes, which is undefined for NaN.
        for (double value : {gamma, filmGamma, black, white, softClip})
            if (!std::isfinite(value))
                return ZMB_E_INVALIDARG;
        if (IsLocked())
            return ZMB_FALSE;
        Invalidate();
        P(c, 0) = white;
        P(c, 1) = black;
        P(c, 2) = gamma;
        P(c, 3) = filmGamma;
        P(c, 4) = softClip;
        m_clip = clip;
        return ZMB_OK;
    }
    zmbResult GetChannel(std::uint32_t c, double* gamma, double* filmGamma, double* black, double* white,
                         double* softClip, std::int32_t* clip) override
    {
        if (!ValidChannel(c) || !gamma || !filmGamma || !black || !white || !softClip || !clip)
            return ZMB_E_INVALIDARG;
        *white = P(c, 0);
        *black = P(c, 1);
        *gamma = P(c, 2);
        *filmGamma = P(c, 3);
        *softClip = P(c, 4);
        *clip = m_clip;
        return ZMB_OK;
    }
    zmbResult Clear() override
    {
        C1DLUT::Clear();
        SetPreset(kLutPresetPrintingDensity);
        m_clip = 1;
        return ZMB_OK;
    }
    zmbResult SetPreset(std::int32_t preset) override
    {
        Invalidate();
        if (preset != kLutPresetPrintingDensity)
            return ZMB_FALSE;
        for (std::uint32_t c = 0; c < 3; ++c) {
            P(c, 0) = 685;
            P(c, 1) = 95;
            P(c, 2) = 1.0;
            P(c, 3) = 0.6;
            P(c, 4) = 0.0;
        }
        m_clip = 1;
        m_name = L"Printing Density";
        return ZMB_OK;
    }
    zmbResult GetPresetName(std::int32_t preset, wchar_t* buffer, std::uint32_t length) override
    {
        if (preset != kLutPresetPrintingDensity || !buffer)
            return ZMB_FALSE;
        CopyOut(L"Printing Density", buffer, length);
        return ZMB_OK;
    }
    zmbResult GetComponentID(_zmbUID* id) override { return WriteComponentId(id, CID_1DLogLut); }

private:
    const _zmbUID& FaceId() const override { return IID_I1DLogLUT; }
    // LogCurve takes black before white, the reverse of the record order. The preset's gamma of 1
    // and film gamma of 0.6 give k = 0.002 / 0.6, about 0.00333 per code.
    LogCurve Curve(std::uint32_t c) { return {P(c, 1), P(c, 0), P(c, 2) * 0.002 / P(c, 3), 0.0, 1.0}; }

    void Forward1D(std::uint32_t c, float* out) override
    {
        const LogCurve curve = Curve(c);
        const double S = P(c, 4);
        // Without clipping, values may pass H up to 15, the default upper end of the reverse
        // range.
        const double up = m_clip ? curve.H : 15.0;
        std::uint32_t i = 0;
        // A negative black has no entry to fill, and converting it to an unsigned index would be
        // undefined. For black 95, entries 0 to 95 get L.
        if (m_clip && curve.B >= 0.0) {
            std::uint32_t last = static_cast<std::uint32_t>(std::min(std::floor(curve.B), 1023.0));
            for (; i <= last; ++i)
                out[i] = ClampTo(curve.L, -1.0, up);
        }
        const double ck = std::max(curve.W - S, 0.0);
        // The log curve stops at the knee, rounded up to a whole code; without a soft clip it
        // covers the rest of the table.
        const std::uint32_t end = S > 0.0 ? static_cast<std::uint32_t>(std::min(std::ceil(ck), 1024.0)) : kN;
        for (; i < end && i < kN; ++i)
            out[i] = ClampTo(curve.Linear(i), -1.0, up);
        if (S > 0.0 && i < kN) {
            const double lk = curve.Normalised(i);
            const double R = curve.H - curve.L, e = S / 100.0, den = std::pow(5.0 * S, e);
            // Starts at the log curve's value at the knee and reaches H when i - ck is 5 * S. For
            // white 685 and S = 20 the knee is 665, e is 0.2 and den is 100^0.2; code 675 gives
            // about 0.947 and code 765 gives 1.
            for (; i < kN; ++i)
                out[i] = ClampTo(curve.L + R * lk + R * (1.0 - lk) * std::pow(i - ck, e) / den, -1.0, up);
        }
    }
    void Reverse1D(std::uint32_t c, float* out) override
    {
        LogReverse(Curve(c), m_clip != 0, P(c, 4), m_reverseMinimum[c], out);
    }
};

// ---- generated default LUTs

struct DefaultLutRow {
    GUID id;
    const wchar_t* name;
    // `low` and `high` are the linear values at black and white. `filmGamma` divides 0.002 to give
    // the curve's density step.
    double black, white, low, high, filmGamma;
};
// Row returns the last entry when no identifier matches, so that entry must stay last. A film
// gamma of 1000 makes the curve almost straight: for 0 to 1023 with output 0 to 1, the middle
// comes out near 0.499.
const DefaultLutRow kDefaultLuts[] = {
    {LUTID_DefaultLinear, L"KQ8 LUT rgb default linear lut", 0, 1023, 0, 1, 1000},
    {LUTID_DefaultVideoV1, L"KQ8 LUT rgb default video lut v1", 95, 685, 0, 1, 0.6},
    {LUTID_DefaultGraphicsV1, L"KQ8 LUT rgb default graphic lut v1", 0, 1023, 0, 1, 0.6},
    {LUTID_DefaultVideoV2, L"KQ8 LUT rgb default video lut v2", 0, 1023, 0, 1, 1000},
    {LUTID_DefaultGraphicsV2, L"KQ8 LUT rgb default graphic lut v2", 0, 1023, -1.0 / 44, 25.0 / 22, 20.0 / 9},
    {LUTID_DefaultVideoV3, L"KQ8 LUT rgb default video lut", 0, 1023, -1.0 / 44, 25.0 / 22, 20.0 / 9},
    {LUTID_DefaultGraphicsV3, L"KQ8 LUT rgb default graphic lut", 0, 1023, -16.0 / 219, 959.0 / 876, 1000},
    {{}, L"Unknown", 95, 685, 0, 1, 0.6},
};

// Its only persistent state of its own is the identifier; the curve is looked up again at each
// build and never stored.
class C1DGeneratedLUT final : public C1DLUT, public I1DGeneratedLUT {
public:
    explicit C1DGeneratedLUT(IZMBUnknown* outer) : C1DLUT(outer) { Clear(); }
    ZEPHAL_DELEGATE_UNKNOWN

    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        if (out && iid == IID_I1DGeneratedLUT)
            return Give(static_cast<I1DGeneratedLUT*>(this), out);
        return C1DLUT::InternalQueryInterface(iid, out);
    }
    zmbResult SetDefaultLutId(const GUID* id) override
    {
        if (!id)
            return ZMB_E_INVALIDARG;
        if (IsLocked())
            return ZMB_FALSE;
        m_defaultLutId = *id;
        Invalidate();
        return ZMB_OK;
    }
    zmbResult GetDefaultLutId(GUID* id) override
    {
        if (!id)
            return ZMB_E_INVALIDARG;
        *id = m_defaultLutId;
        return ZMB_OK;
    }
    zmbResult Clear() override
    {
        m_defaultLutId = GUID{};
        return C1DLUT::Clear();
    }
    zmbResult GetComponentID(_zmbUID* id) override { return WriteComponentId(id, CID_1DGeneratedLut); }
    zmbResult CopyTo(ILUT* target) override
    {
        I1DGeneratedLUT* face = nullptr;
        zmbResult r = CheckTarget(target, CID_1DGeneratedLut, IID_I1DGeneratedLUT, &face);
        if (r != ZMB_OK)
            return r;
        target->Clear();
        // Uses the public setter, so the target's lock test and Invalidate apply as for any other
        // caller.
        face->SetDefaultLutId(&m_defaultLutId);
        face->Release();
        return FinishCopy(target);
    }
    zmbResult Load(const std::uint8_t* buffer, std::uint32_t size) override
    {
        LutHeader header;
        if (!ReadLutHeader(buffer, size, header))
            return ZMB_E_INVALIDARG;
        bool hasId = header.version >= 5 && header.version <= 7;
        std::uint32_t at = KindDataOffset(header.version);
        if (hasId && header.total < at + 16)
            return ZMB_E_INVALIDARG;
        // Starts from the current identifier, which is kept when the header version carries none.
        GUID id = m_defaultLutId;
        if (hasId)
            id = ZMBToGUID(GetUid(buffer + at));
        Invalidate();
        // Qualified call: only the base state is cleared here, and the identifier is replaced by
        // the assignment below.
        C1DLUT::Clear();
        ApplyHeader(header);
        m_defaultLutId = id;
        return ZMB_OK;
    }
    zmbResult Save(std::uint8_t** out) override
    {
        // 592 is the data offset 576 plus the 16 identifier bytes, the same amount Load demands.
        return SaveWith(out, 592, 7, [this](std::uint8_t* b) { PutUid(b + 576, ZMBFromGUID(m_defaultLutId)); });
    }

private:
    const DefaultLutRow& Row() const
    {
        for (const DefaultLutRow& row : kDefaultLuts)
            if (row.id == m_defaultLutId)
                return row;
        return kDefaultLuts[std::size(kDefaultLuts) - 1];
    }
    zmbResult FillTables(int what, zmbResult baseResult) override
    {
        FillAlphaRamps(what);
        const DefaultLutRow& row = Row();
        // The name follows the chosen row at build time and replaces one set or loaded earlier.
        m_name = row.name;
        const LogCurve curve{row.black, row.white, 0.002 / row.filmGamma, row.low, row.high};
        for (int c = 0; c < 3; ++c) {
            if (WantsForward(what))
                GenerateForward(curve, Forward(c));
            // These tables clip and have no soft part, so values beyond the row's output range
            // hold the black or white code.
            if (WantsReverse(what))
                LogReverse(curve, true, 0.0, m_reverseMinimum[c], Reverse(c));
        }
        return baseResult;
    }
    static void GenerateForward(const LogCurve& curve, float* out)
    {
        const double lo = std::clamp(curve.L, -1.0, 15.0), hi = std::clamp(curve.H, -1.0, 15.0);
        std::uint32_t i = 0;
        if (curve.B >= 0.0) {
            std::uint32_t last = static_cast<std::uint32_t>(std::min(std::floor(curve.B), 1023.0));
            for (; i <= last; ++i)
                out[i] = static_cast<float>(lo);
        }
        // Entries from white upward hold hi. For black 95 and white 685, entries 96 to 684 follow
        // the curve and 685 to 1023 are flat.
        const double end = std::ceil(curve.W);
        for (; i < end && i < kN; ++i)
            out[i] = ClampTo(curve.Linear(i), lo, hi);
        for (; i < kN; ++i)
            out[i] = static_cast<float>(hi);
    }

    GUID m_defaultLutId{};
};

} // namespace

// The classes sit in an unnamed namespace, so other source files cannot name them and create them
// through these functions.
zmbResult CreateGammaLut(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C1DGammaLUT>(h, o, i, p);
}
zmbResult CreateLinearLut(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C1DLinearLUT>(h, o, i, p);
}
zmbResult CreateLogLut(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C1DLogLUT>(h, o, i, p);
}
zmbResult CreateGeneratedLut(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C1DGeneratedLUT>(h, o, i, p);
}

} // namespace zephal
