#include "exr_tone_map.h"

#include <Imath/half.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace olvaris {

namespace {

// A value the curves can take: not-a-number is 0 and an infinity the largest
// float of its sign, so that +inf comes out as the brightest value does.
double Finite(double v)
{
    return std::isnan(v) ? 0.0 : std::clamp(v, -double(FLT_MAX), double(FLT_MAX));
}

// A curve's result as the work image holds it: 0 unless positive, and at most
// the largest float, which every conversion clips to white.
float Stored(double v)
{
    return v > 0 ? static_cast<float>(std::min(v, double(FLT_MAX))) : 0.0f;
}

double KneeCurve(double x, double f)
{
    return std::log(x * f + 1.0) / f;
}

constexpr double kKneeLow = 1.0;

// The bits of the least positive normal half, 2^-14, and of the largest, 65504:
// the colours between them are taken between two halves' entries.
constexpr std::size_t kLeastNormalHalf = 0x0400, kLargestHalf = 0x7bff;

// A colour on the straight line from the entry of the half at or below it, where
// it lies from 2^-14 up to (not including) 65504; the half's value is the
// colour's float with the bits past a half's cut off.
float BetweenHalves(const float* values, const float* slopes, const ToneCurve& curve, float v)
{
    if (!(v > 0))
        return 0.0f; // negative, zero or not a number: what the formula gives them
    if (!(v >= 0x1p-14f && v < 65504.0f))
        return curve(v);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::size_t half = ((bits >> 23) - 112) << 10 | (bits >> 13 & 0x3ff);
    const float below = std::bit_cast<float>(bits & ~0x1fffu);
    return std::fma(v - below, slopes[half], values[half]);
}

// The bits of the half whose value the float of `bits` is exactly, or -1 where no
// half is (not-a-number is left to the formula too).
int HalfBits(std::uint32_t bits)
{
    const auto sign = static_cast<int>(bits >> 16 & 0x8000);
    const std::uint32_t exponent = bits >> 23 & 0xff, mantissa = bits & 0x7fffff;
    if (exponent >= 113 && exponent <= 142) // a normal half: 2^-14 up to 65504
        return (mantissa & 0x1fff) ? -1 : sign | static_cast<int>((exponent - 112) << 10 | mantissa >> 13);
    if (exponent >= 103 && exponent < 113) { // a subnormal half, a multiple of 2^-24
        const std::uint32_t full = mantissa | 0x800000, shift = 126 - exponent;
        return (full & ((1u << shift) - 1)) ? -1 : sign | static_cast<int>(full >> shift);
    }
    if (exponent == 0)
        return mantissa ? -1 : sign;
    if (exponent == 0xff)
        return mantissa ? -1 : sign | 0x7c00;
    return -1;
}

#if defined(__x86_64__)
// Each pixel's four values to halves and back by the processor: a colour whose
// float comes back bit for bit is a half's value and takes its entry.
__attribute__((target("f16c"))) void ApplyByHalfConversion(const float* values, const ToneCurve& curve, const float* in,
                                                           float* out, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* p = in + 4 * i;
        const __m128 v = _mm_loadu_ps(p);
        const __m128i h = _mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m128i back = _mm_castps_si128(_mm_cvtph_ps(h));
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(back, _mm_castps_si128(v))));
        const auto bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(h));
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = (same >> c & 1) ? values[bits >> (16 * c) & 0xffff] : curve(p[c]);
        out[4 * i + 3] = static_cast<float>(Finite(p[3]));
    }
}
#endif

#if defined(__x86_64__)
// Two pixels at a time: each value's half by the processor's conversion toward
// zero, its entry and slope gathered, the line taken in one fused step; the
// colours out of the halves' range go through the formula afterwards.
__attribute__((target("avx2,fma,f16c"))) void ApplyBetweenHalvesWide(const float* values, const float* slopes,
                                                                        const ToneCurve& curve, const float* in,
                                                                        float* out, std::size_t pixels)
{
    const __m256 zero = _mm256_setzero_ps(), least = _mm256_set1_ps(0x1p-14f), largest = _mm256_set1_ps(65504.0f);
    const __m256 highest = _mm256_set1_ps(FLT_MAX), lowest = _mm256_set1_ps(-FLT_MAX);
    const __m256 colours = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    // A last pixel alone is taken twice, from and into buffers of two.
    float lastIn[8], lastOut[8];
    for (std::size_t i = 0; i < pixels; i += 2) {
        const bool whole = i + 2 <= pixels;
        const float* from = in + 4 * i;
        if (!whole) {
            std::copy(from, from + 4, lastIn);
            std::copy(from, from + 4, lastIn + 4);
            from = lastIn;
        }
        const __m256 v = _mm256_loadu_ps(from);
        const __m128i h = _mm256_cvtps_ph(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256i at = _mm256_cvtepu16_epi32(h);
        const __m256 line = _mm256_fmadd_ps(_mm256_sub_ps(v, _mm256_cvtph_ps(h)), _mm256_i32gather_ps(slopes, at, 4),
                                            _mm256_i32gather_ps(values, at, 4));
        const __m256 positive = _mm256_cmp_ps(v, zero, _CMP_GT_OQ);
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(v, least, _CMP_GE_OQ), _mm256_cmp_ps(v, largest, _CMP_LT_OQ));
        // Alpha finite: not-a-number 0, an infinity the largest float of its sign.
        const __m256 alpha = _mm256_and_ps(_mm256_min_ps(_mm256_max_ps(v, lowest), highest),
                                           _mm256_cmp_ps(v, v, _CMP_ORD_Q));
        const __m256 made = _mm256_blendv_ps(alpha, _mm256_and_ps(line, positive), colours);
        float* const to = whole ? out + 4 * i : lastOut;
        _mm256_storeu_ps(to, made);
        const int formula =
            _mm256_movemask_ps(_mm256_andnot_ps(inside, _mm256_and_ps(positive, colours)));
        for (int lane = 0; lane < 8; ++lane)
            if (formula >> lane & 1)
                to[lane] = curve(from[lane]);
        if (!whole)
            std::copy(lastOut, lastOut + 4, out + 4 * i);
    }
}
#endif

// Alpha made finite at each half's bits, as Apply makes a half's float finite.
const std::vector<float>& FiniteHalves()
{
    static const std::vector<float> values = [] {
        std::vector<float> made(0x10000);
        for (std::size_t bits = 0; bits < made.size(); ++bits) {
            Imath::half h;
            h.setBits(static_cast<unsigned short>(bits));
            made[bits] = static_cast<float>(Finite(static_cast<float>(h)));
        }
        return made;
    }();
    return values;
}

} // namespace

ToneCurve::ToneCurve(bool toneMapping, float exposure, float gamma)
    : m_toneMapping(toneMapping), m_exposure(exposure), m_gamma(gamma)
{
    if (toneMapping) {
        m_scale = static_cast<float>(std::pow(2.0, exposure + 2.47393));
        m_power = 1.0 / gamma;
        m_after = static_cast<float>(std::pow(2.0, -3.5 * m_power));
    } else {
        m_scale = std::pow(2.0, static_cast<double>(exposure));
        m_power = 1.0 / static_cast<double>(gamma);
    }
}

bool ToneCurve::Matches(bool toneMapping, float exposure, float gamma) const
{
    return toneMapping == m_toneMapping &&
           std::bit_cast<std::uint32_t>(exposure) == std::bit_cast<std::uint32_t>(m_exposure) &&
           std::bit_cast<std::uint32_t>(gamma) == std::bit_cast<std::uint32_t>(m_gamma);
}

double ToneCurve::Exact(float value) const
{
    if (!m_toneMapping)
        return std::pow(Finite(value) * m_scale, m_power);
    static const double factor = FindKneeFactor(std::pow(2.0, 5.0) - kKneeLow, std::pow(2.0, 3.5) - kKneeLow);
    double v = Finite(value) * m_scale;
    if (v > kKneeLow)
        v = kKneeLow + KneeCurve(v - kKneeLow, factor);
    v = std::pow(v, m_power);
    return m_after * (v > 0 ? v : 0.0);
}

float ToneCurve::operator()(float value) const
{
    return Stored(Exact(value));
}

void ToneCurve::Apply(const float* in, float* out, std::size_t pixels) const
{
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = (*this)(in[4 * i + c]);
        out[4 * i + 3] = static_cast<float>(Finite(in[4 * i + 3]));
    }
}

double ToneCurve::FindKneeFactor(double x, double y)
{
    double f0 = 0, f1 = 1;
    while (KneeCurve(x, f1) > y) {
        f0 = f1;
        f1 = 2 * f1;
    }
    for (int i = 0; i < 30; ++i) {
        const double f2 = (f0 + f1) / 2;
        if (KneeCurve(x, f2) < y)
            f1 = f2;
        else
            f0 = f2;
    }
    return (f0 + f1) / 2;
}

ToneTable::ToneTable(const ToneCurve& curve) : m_curve(curve), m_values(0x10000), m_slopes(0x10000)
{
    for (std::size_t bits = 0; bits < m_values.size(); ++bits) {
        Imath::half h;
        h.setBits(static_cast<unsigned short>(bits));
        m_values[bits] = curve(static_cast<float>(h));
    }
    // The rise in double precision from the formula's own values, so that the
    // straight line meets the next half's value and not its rounding.
    double below = curve.Exact(0x1p-14f);
    for (std::size_t bits = kLeastNormalHalf; bits < kLargestHalf; ++bits) {
        Imath::half h, next;
        h.setBits(static_cast<unsigned short>(bits));
        next.setBits(static_cast<unsigned short>(bits + 1));
        const double above = curve.Exact(static_cast<float>(next));
        m_slopes[bits] = static_cast<float>((above - below) / (static_cast<double>(static_cast<float>(next)) -
                                                               static_cast<double>(static_cast<float>(h))));
        below = above;
    }
}

std::shared_ptr<const ToneTable> ToneTable::For(bool toneMapping, float exposure, float gamma)
{
    // The last few settings asked for: the clips of a run, and a preview beside them.
    static std::mutex lock;
    static std::shared_ptr<const ToneTable> kept[4];
    const std::lock_guard<std::mutex> hold(lock);
    for (std::size_t i = 0; i < std::size(kept); ++i)
        if (kept[i] && kept[i]->Curve().Matches(toneMapping, exposure, gamma)) {
            std::rotate(kept, kept + i, kept + i + 1);
            return kept[0];
        }
    std::rotate(kept, kept + std::size(kept) - 1, kept + std::size(kept));
    kept[0] = std::make_shared<const ToneTable>(ToneCurve(toneMapping, exposure, gamma));
    return kept[0];
}

void ToneTable::Apply(const float* in, float* out, std::size_t pixels) const
{
#if defined(__x86_64__)
    // Every processor with AVX2 has the half conversions (they came with it or before),
    // and the compilers' test of it asks whether the system keeps the wide registers too;
    // not every compiler knows the conversions' own name.
    static const bool converts = __builtin_cpu_supports("avx2");
    if (converts) {
        ApplyByHalfConversion(m_values.data(), m_curve, in, out, pixels);
        return;
    }
#endif
    ApplyPortably(in, out, pixels);
}

void ToneTable::ApplyPortably(const float* in, float* out, std::size_t pixels) const
{
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float v = in[4 * i + c];
            const int bits = HalfBits(std::bit_cast<std::uint32_t>(v));
            out[4 * i + c] = bits >= 0 ? m_values[static_cast<std::size_t>(bits)] : m_curve(v);
        }
        out[4 * i + 3] = static_cast<float>(Finite(in[4 * i + 3]));
    }
}

void ToneTable::ApplyBetweenHalves(const float* in, float* out, std::size_t pixels) const
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide) {
        ApplyBetweenHalvesWide(m_values.data(), m_slopes.data(), m_curve, in, out, pixels);
        return;
    }
#endif
    ApplyBetweenHalvesPortably(in, out, pixels);
}

void ToneTable::ApplyBetweenHalvesPortably(const float* in, float* out, std::size_t pixels) const
{
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = BetweenHalves(m_values.data(), m_slopes.data(), m_curve, in[4 * i + c]);
        out[4 * i + 3] = static_cast<float>(Finite(in[4 * i + 3]));
    }
}

void ToneTable::ApplyToHalves(const std::uint16_t* in, float* out, std::size_t pixels) const
{
    const float* const alphas = FiniteHalves().data();
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = m_values[in[4 * i + c]];
        out[4 * i + 3] = alphas[in[4 * i + 3]];
    }
}

} // namespace olvaris
