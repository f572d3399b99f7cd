#include "row_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// The one-pass 4:2:2 rows are built a second time for processors with AVX2, whose
// wider vectors take the same arithmetic in the same order (no fused multiply-add),
// so both give the same codes; the processor is asked once.
#if defined(__GNUC__) && defined(__x86_64__)
#define OSKEL_WIDE_ROWS 1
#define OSKEL_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define OSKEL_ALWAYS_INLINE
#endif

namespace oskel {
namespace {

enum Role { Luma = 0, Chroma = 1, AlphaRole = 2 };

// norm = code * scale + offset
struct Affine {
    float scale;
    float offset;
    float inverse; // codes per unit, exact for integer samples
};

bool IsFloatSample(Sample s)
{
    return s == Sample::F32 || s == Sample::S2_14 || s == Sample::S2_14Codes10;
}

// The 2.14 value of a 10-bit code, the nearest to the code's own value.
inline int FixedOfCode(unsigned code)
{
    return static_cast<int>((code * 16384 + 510) / 1020);
}

// The 2.14 value of a full-range 10-bit code, code / 1023 rounded half up:
// (code * 16384 + 511) / 1023, which is 16 * code + (code + 32) / 64 for every code.
inline std::uint32_t FullRangeFixedOfCode(std::uint32_t code)
{
    return 16 * code + ((code + 32) >> 6);
}

// The 10-bit code of a 2.14 value, code / 1020 rounded half up and held to
// 0..1023: (v * 1020 + 8192) / 16384, the same as (v * 255 + 2048) / 4096.
inline unsigned CodeOfFixed(int v)
{
    if (v <= 0)
        return 0;
    const int code = (v * 255 + 2048) >> 12;
    return code > 1023 ? 1023u : static_cast<unsigned>(code);
}

int SampleBits(Sample s)
{
    switch (s) {
    case Sample::U8: return 8;
    case Sample::U16: return 16;
    default: return 10;
    }
}

Affine AffineFor(Sample sample, bool videoLevels, Role role)
{
    if (IsFloatSample(sample)) {
        // Float samples at video levels are the 8-bit codes divided by 255.
        if (role == AlphaRole || !videoLevels)
            return {1.0f, role == Chroma ? -0.5f : 0.0f, 1.0f};
        return role == Luma ? Affine{255.0f / 219.0f, -16.0f / 219.0f, 219.0f / 255.0f}
                            : Affine{255.0f / 224.0f, -128.0f / 224.0f, 224.0f / 255.0f};
    }
    const int bits = SampleBits(sample);
    const double max = std::ldexp(1.0, bits) - 1.0;
    const double s8 = std::ldexp(1.0, bits - 8);
    if (role == AlphaRole || !videoLevels) {
        const double half = std::ldexp(1.0, bits - 1);
        return {static_cast<float>(1.0 / max), role == Chroma ? static_cast<float>(-half / max) : 0.0f,
                static_cast<float>(max)};
    }
    return role == Luma
               ? Affine{static_cast<float>(1.0 / (219.0 * s8)), -16.0f / 219.0f, static_cast<float>(219.0 * s8)}
               : Affine{static_cast<float>(1.0 / (224.0 * s8)), -128.0f / 224.0f, static_cast<float>(224.0 * s8)};
}

Role RoleOf(Model model, int logical)
{
    if (logical == 3)
        return AlphaRole;
    if ((model == Model::YCC601 || model == Model::YCC709) && logical != 0)
        return Chroma;
    return Luma;
}

std::uint32_t ReadWord(const BYTE* p, bool bigEndian)
{
    if (bigEndian)
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

void WriteWord(BYTE* p, std::uint32_t w, bool bigEndian)
{
    if (bigEndian) {
        p[0] = BYTE(w >> 24);
        p[1] = BYTE(w >> 16);
        p[2] = BYTE(w >> 8);
        p[3] = BYTE(w);
    } else {
        p[0] = BYTE(w);
        p[1] = BYTE(w >> 8);
        p[2] = BYTE(w >> 16);
        p[3] = BYTE(w >> 24);
    }
}

// Bit position of sample k (0..2) inside its 32-bit word.
int WordShift(Sample s, int k)
{
    return s == Sample::V210 ? 10 * k : 22 - 10 * k;
}

// Stored samples to codes (integers as floats; float kinds as values).
void Unpack(Sample sample, const BYTE* row, std::size_t count, float* out)
{
    switch (sample) {
    case Sample::U8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = row[i];
        break;
    case Sample::U16:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(row[2 * i] | (row[2 * i + 1] << 8));
        break;
    case Sample::U10in16:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>((row[2 * i] | (row[2 * i + 1] << 8)) >> 6);
        break;
    case Sample::S2_14:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(static_cast<std::int16_t>(row[2 * i] | (row[2 * i + 1] << 8))) / 16384.0f;
        break;
    case Sample::S2_14Codes10:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(FixedOfCode((row[2 * i] | (row[2 * i + 1] << 8)) & 0x3FFu)) / 16384.0f;
        break;
    case Sample::F32:
        std::memcpy(out, row, count * sizeof(float)); // samples are little-endian floats, as in memory here
        break;
    case Sample::W10BE:
    case Sample::W10LE:
    case Sample::V210: {
        const bool be = sample == Sample::W10BE;
        const int s0 = WordShift(sample, 0), s1 = WordShift(sample, 1), s2 = WordShift(sample, 2);
        std::size_t i = 0;
        // Whole words first, three samples each, then the samples of a last part word.
        for (; i + 3 <= count; i += 3) {
            const std::uint32_t w = ReadWord(row + i / 3 * 4, be);
            out[i] = static_cast<float>((w >> s0) & 0x3FF);
            out[i + 1] = static_cast<float>((w >> s1) & 0x3FF);
            out[i + 2] = static_cast<float>((w >> s2) & 0x3FF);
        }
        if (i < count) {
            const std::uint32_t w = ReadWord(row + i / 3 * 4, be);
            for (int k = 0; i + k < count; ++k)
                out[i + k] = static_cast<float>((w >> WordShift(sample, k)) & 0x3FF);
        }
        break;
    }
    }
}

inline unsigned ClampCode(float v, unsigned max)
{
    const float r = std::floor(v + 0.5f); // halves round up
    if (!(r > 0.0f))                      // also NaN
        return 0;
    return r >= static_cast<float>(max) ? max : static_cast<unsigned>(r);
}

// A code rounded half up and held to 0..max, as ClampCode gives it, in a form
// without branches: t >= 1 truncates to its floor, t below 1 (and NaN) gives 0.
inline int RoundedCode(float v, float max)
{
    float t = v + 0.5f;
    t = t > 0.0f ? t : 0.0f;
    t = t < max ? t : max;
    return static_cast<int>(t);
}

// A 2.14 value rounded as the general road rounds it: floor(v * 16384 + 0.5),
// NaN as 0, held to the 16-bit range; the floor is the truncation stepped down
// where the truncation went up.
inline std::int16_t RoundedFixed(float v)
{
    float t = v * 16384.0f + 0.5f;
    t = std::isnan(t) ? 0.0f : t;
    t = t < -32768.0f ? -32768.0f : t;
    t = t > 32767.0f ? 32767.0f : t;
    const int truncated = static_cast<int>(t);
    const int stepped = static_cast<float>(truncated) > t ? truncated - 1 : truncated;
    return static_cast<std::int16_t>(stepped);
}

// `count` 2.14 values as little-endian 16-bit words, rounded as RoundedFixed
// rounds them; four at a time where the processor has SSE2.
void StoreFixed(const float* values, std::size_t count, BYTE* out)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(16384.0f), half = _mm_set1_ps(0.5f);
    const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
    for (; k + 8 <= count; k += 8) {
        __m128i words[2];
        for (int part = 0; part < 2; ++part) {
            __m128 t = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(values + k + 4 * part), scale), half);
            t = _mm_and_ps(t, _mm_cmpord_ps(t, t)); // NaN as 0
            t = _mm_min_ps(_mm_max_ps(t, lowest), highest);
            const __m128i truncated = _mm_cvttps_epi32(t);
            // Where the truncation went up (negative values), one step down: all ones is -1.
            const __m128 up = _mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), t);
            words[part] = _mm_add_epi32(truncated, _mm_castps_si128(up));
        }
        // The values are in range, so the saturating pack keeps them; x86 stores little-endian.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_packs_epi32(words[0], words[1]));
    }
#endif
    for (; k < count; ++k) {
        const auto bits = static_cast<std::uint16_t>(RoundedFixed(values[k]));
        out[2 * k] = BYTE(bits);
        out[2 * k + 1] = BYTE(bits >> 8);
    }
}

// `count` values as the 10-bit codes of their 2.14 values (RoundedFixed, then
// CodeOfFixed) in little-endian 16-bit words; eight at a time where the
// processor has SSE2.
OSKEL_ALWAYS_INLINE inline void StoreCodesOfFixed(const float* values, std::size_t count, BYTE* out)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(16384.0f), half = _mm_set1_ps(0.5f);
    const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
    const __m128i zero = _mm_setzero_si128(), rounding = _mm_set1_epi32(2048), top = _mm_set1_epi16(1023);
    for (; k + 8 <= count; k += 8) {
        __m128i codes[2];
        for (int part = 0; part < 2; ++part) {
            __m128 t = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(values + k + 4 * part), scale), half);
            t = _mm_and_ps(t, _mm_cmpord_ps(t, t)); // NaN as 0
            t = _mm_min_ps(_mm_max_ps(t, lowest), highest);
            const __m128i truncated = _mm_cvttps_epi32(t);
            const __m128 up = _mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), t);
            __m128i fixed = _mm_add_epi32(truncated, _mm_castps_si128(up));
            // Values at or below 0 give code 0; the others (v * 255 + 2048) >> 12.
            fixed = _mm_and_si128(fixed, _mm_cmpgt_epi32(fixed, zero));
            const __m128i times255 = _mm_sub_epi32(_mm_slli_epi32(fixed, 8), fixed);
            codes[part] = _mm_srai_epi32(_mm_add_epi32(times255, rounding), 12);
        }
        // Codes up to 2040 before the clamp, so the saturating pack keeps them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k),
                         _mm_min_epi16(_mm_packs_epi32(codes[0], codes[1]), top));
    }
#endif
    for (; k < count; ++k) {
        const unsigned code = CodeOfFixed(RoundedFixed(values[k]));
        out[2 * k] = BYTE(code);
        out[2 * k + 1] = BYTE(code >> 8);
    }
}

#if defined(OSKEL_WIDE_ROWS)
// StoreCodesOfFixed's steps on eight values: their codes in 32-bit lanes, at
// most 2040 (the caller holds them to 1023 after packing).
[[gnu::target("avx2")]] inline __m256i CodesOfFixedWide(__m256 values)
{
    const __m256 scale = _mm256_set1_ps(16384.0f), half = _mm256_set1_ps(0.5f);
    const __m256 lowest = _mm256_set1_ps(-32768.0f), highest = _mm256_set1_ps(32767.0f);
    const __m256i zero = _mm256_setzero_si256(), rounding = _mm256_set1_epi32(2048);
    __m256 t = _mm256_add_ps(_mm256_mul_ps(values, scale), half);
    t = _mm256_and_ps(t, _mm256_cmp_ps(t, t, _CMP_ORD_Q)); // NaN as 0
    t = _mm256_min_ps(_mm256_max_ps(t, lowest), highest);
    const __m256i truncated = _mm256_cvttps_epi32(t);
    const __m256 up = _mm256_cmp_ps(_mm256_cvtepi32_ps(truncated), t, _CMP_GT_OS);
    __m256i fixed = _mm256_add_epi32(truncated, _mm256_castps_si256(up));
    fixed = _mm256_and_si256(fixed, _mm256_cmpgt_epi32(fixed, zero));
    const __m256i times255 = _mm256_sub_epi32(_mm256_slli_epi32(fixed, 8), fixed);
    return _mm256_srai_epi32(_mm256_add_epi32(times255, rounding), 12);
}

// Sixteen codes in order as 16-bit words, held to 1023. The pack works within
// each half of the vector; the permute puts the codes back in their order.
[[gnu::target("avx2")]] inline __m256i PackedCodesWide(__m256i first, __m256i second)
{
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
    return _mm256_min_epi16(packed, _mm256_set1_epi16(1023));
}

// The 2.14 values of eight values that come from 10-bit codes, given as v * 16384
// (a power of two, so taking it into the scale before changes no rounding): finite,
// and so near 0..1 that no clamp to the 2.14 range ever holds them. Then the floor
// of v * 16384 + 0.5 and its truncation differ only below 0, where both give code
// 0, held here at 0.
[[gnu::target("avx2")]] inline __m256i FixedOfScaledWide(__m256 scaled)
{
    return _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_add_ps(scaled, _mm256_set1_ps(0.5f))), _mm256_setzero_si256());
}

// RoundedCode's 8-bit codes of eight values: + 0.5, held to 0..255 (NaN as 0), truncated.
[[gnu::target("avx2")]] inline __m256i ByteCodesWide(__m256 values)
{
    const __m256 t = _mm256_max_ps(_mm256_add_ps(values, _mm256_set1_ps(0.5f)), _mm256_setzero_ps());
    return _mm256_cvttps_epi32(_mm256_min_ps(t, _mm256_set1_ps(255.0f)));
}

// The codes of sixteen 2.14 values at or above 0, CodesOfFixedWide's (v * 255 +
// 2048) >> 12 held to 1023, in 16-bit words in the order the pack leaves them
// (each half of the vector takes four of each). The pack holds a value to 32767,
// whose code is above 1023 either way; below it the rounded high half of v * 2040
// is (v * 2040 + 16384) >> 15, the same quotient.
[[gnu::target("avx2")]] inline __m256i CodesOfFixedPackedWide(__m256i first, __m256i second)
{
    const __m256i fixed = _mm256_packs_epi32(first, second);
    return _mm256_min_epi16(_mm256_mulhrs_epi16(fixed, _mm256_set1_epi16(2040)), _mm256_set1_epi16(1023));
}

// StoreCodesOfFixed sixteen at a time for the AVX2 rows: the same steps on wider
// vectors, so the codes are the same; what is left goes the narrow way. A call
// (not inlined) from rows that are not built for AVX2 themselves.
[[gnu::target("avx2")]] void StoreCodesOfFixedWide(const float* values, std::size_t count, BYTE* out)
{
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i codes = PackedCodesWide(CodesOfFixedWide(_mm256_loadu_ps(values + k)),
                                              CodesOfFixedWide(_mm256_loadu_ps(values + k + 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), codes);
    }
    StoreCodesOfFixed(values + k, count - k, out + 2 * k);
}
#endif

void Pack(Sample sample, const float* codes, std::size_t count, BYTE* row)
{
    switch (sample) {
    // Rounded without a call a sample, in loops the compiler turns into vector instructions.
    case Sample::U8:
        for (std::size_t i = 0; i < count; ++i)
            row[i] = static_cast<BYTE>(RoundedCode(codes[i], 255.0f));
        break;
    case Sample::U16:
    case Sample::U10in16: {
        const float max = sample == Sample::U16 ? 65535.0f : 1023.0f;
        const int shift = sample == Sample::U16 ? 0 : 6;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned v = static_cast<unsigned>(RoundedCode(codes[i], max)) << shift;
            row[2 * i] = BYTE(v);
            row[2 * i + 1] = BYTE(v >> 8);
        }
        break;
    }
    case Sample::S2_14: StoreFixed(codes, count, row); break;
    case Sample::S2_14Codes10: StoreCodesOfFixed(codes, count, row); break;
    case Sample::F32: std::memcpy(row, codes, count * sizeof(float)); break;
    case Sample::W10BE:
    case Sample::W10LE:
    case Sample::V210: {
        const bool be = sample == Sample::W10BE;
        for (std::size_t i = 0; i < count; i += 3) {
            std::uint32_t w = 0;
            for (int k = 0; k < 3 && i + k < count; ++k)
                w |= std::uint32_t(ClampCode(codes[i + k], 1023)) << WordShift(sample, k);
            WriteWord(row + i / 3 * 4, w, be);
        }
        break;
    }
    }
}

std::size_t SampleCount(const Plane& plane, std::size_t width)
{
    switch (plane.arrangement) {
    case Arrangement::Pair422: return width * 2;
    case Arrangement::LinePlanes: return width + (width + 1) / 2 * 2;
    default: return width * plane.channels;
    }
}

void DecodePlane(const Plane& plane, Model model, bool video, const BYTE* row, std::size_t width, float* px,
                 std::vector<float>& raw)
{
    const std::size_t count = SampleCount(plane, width);
    raw.resize(count + 4);
    Unpack(plane.sample, row, count, raw.data());
    if (plane.arrangement == Arrangement::Interleaved) {
        Affine a[4];
        for (int c = 0; c < plane.channels; ++c)
            a[c] = AffineFor(plane.sample, video, RoleOf(model, plane.order[c]));
        const float* r = raw.data();
        for (std::size_t x = 0; x < width; ++x, r += plane.channels)
            for (int c = 0; c < plane.channels; ++c)
                px[4 * x + plane.order[c]] = r[c] * a[c].scale + a[c].offset;
        return;
    }
    const Affine y = AffineFor(plane.sample, video, Luma);
    const Affine c = AffineFor(plane.sample, video, Chroma);
    if (plane.arrangement == Arrangement::LinePlanes) {
        const float* ys = raw.data();
        const float* cbs = ys + width;
        const float* crs = cbs + (width + 1) / 2;
        for (std::size_t x = 0; x < width; ++x) {
            float* p = px + 4 * x;
            p[0] = ys[x] * y.scale + y.offset;
            p[1] = cbs[x / 2] * c.scale + c.offset;
            p[2] = crs[x / 2] * c.scale + c.offset;
        }
        return;
    }
    const int icb = plane.cbFirst ? 0 : 1, iy0 = plane.cbFirst ? 1 : 0;
    const int icr = plane.cbFirst ? 2 : 3, iy1 = plane.cbFirst ? 3 : 2;
    for (std::size_t x = 0; x < width; x += 2) {
        const float* r = raw.data() + 2 * x;
        const bool whole = x + 1 < width;
        const float cb = r[icb] * c.scale + c.offset;
        // A row of odd width ends in half a pair: Cb and Y without Cr.
        const float cr = whole ? r[icr] * c.scale + c.offset : 0.0f;
        float* p = px + 4 * x;
        p[0] = r[iy0] * y.scale + y.offset;
        p[1] = cb;
        p[2] = cr;
        if (whole) {
            p[4] = r[iy1] * y.scale + y.offset;
            p[5] = cb;
            p[6] = cr;
        }
    }
}

void EncodePlane(const Plane& plane, Model model, bool video, const float* px, std::size_t width, BYTE* row,
                 std::vector<float>& raw)
{
    const std::size_t count = SampleCount(plane, width);
    raw.resize(count + 4);
    if (plane.arrangement == Arrangement::Interleaved) {
        Affine a[4];
        for (int c = 0; c < plane.channels; ++c) {
            a[c] = AffineFor(plane.sample, video, RoleOf(model, plane.order[c]));
            a[c].scale = a[c].inverse;
        }
        float* r = raw.data();
        for (std::size_t x = 0; x < width; ++x, r += plane.channels)
            for (int c = 0; c < plane.channels; ++c)
                r[c] = (px[4 * x + plane.order[c]] - a[c].offset) * a[c].scale;
    } else if (plane.arrangement == Arrangement::LinePlanes) {
        // The same sums as those of a pair below, each written to its line's plane.
        const Affine y = AffineFor(plane.sample, video, Luma);
        const Affine c = AffineFor(plane.sample, video, Chroma);
        const float ys = y.inverse, cs = c.inverse;
        float* luma = raw.data();
        float* cbs = luma + width;
        float* crs = cbs + (width + 1) / 2;
        for (std::size_t x = 0; x < width; x += 2) {
            const float* p = px + 4 * x;
            const bool whole = x + 1 < width;
            const float cb = whole ? 0.5f * (p[1] + p[5]) : p[1];
            const float cr = whole ? 0.5f * (p[2] + p[6]) : p[2];
            luma[x] = (p[0] - y.offset) * ys;
            cbs[x / 2] = (cb - c.offset) * cs;
            crs[x / 2] = (cr - c.offset) * cs;
            if (whole)
                luma[x + 1] = (p[4] - y.offset) * ys;
        }
    } else {
        const Affine y = AffineFor(plane.sample, video, Luma);
        const Affine c = AffineFor(plane.sample, video, Chroma);
        const float ys = y.inverse, cs = c.inverse;
        const int icb = plane.cbFirst ? 0 : 1, iy0 = plane.cbFirst ? 1 : 0;
        const int icr = plane.cbFirst ? 2 : 3, iy1 = plane.cbFirst ? 3 : 2;
        for (std::size_t x = 0; x < width; x += 2) {
            float* r = raw.data() + 2 * x;
            const float* p = px + 4 * x;
            const bool whole = x + 1 < width;
            const float cb = whole ? 0.5f * (p[1] + p[5]) : p[1];
            r[iy0] = (p[0] - y.offset) * ys;
            r[icb] = (cb - c.offset) * cs;
            if (whole) {
                r[icr] = (0.5f * (p[2] + p[6]) - c.offset) * cs;
                r[iy1] = (p[4] - y.offset) * ys;
            }
        }
    }
    Pack(plane.sample, raw.data(), count, row);
}

struct Coefficients {
    float kr, kb;
};

Coefficients CoefficientsOf(Model m)
{
    return m == Model::YCC709 ? Coefficients{0.2126f, 0.0722f} : Coefficients{0.299f, 0.114f};
}

void ToRGB(float* px, std::size_t n, Model from)
{
    if (from == Model::RGB)
        return;
    if (from == Model::Mono) {
        for (std::size_t i = 0; i < n; ++i)
            px[4 * i + 1] = px[4 * i + 2] = px[4 * i];
        return;
    }
    const auto [kr, kb] = CoefficientsOf(from);
    const float kg = 1.0f - kr - kb;
    const float crR = 2.0f * (1.0f - kr), cbB = 2.0f * (1.0f - kb);
    for (std::size_t i = 0; i < n; ++i) {
        float* p = px + 4 * i;
        const float y = p[0], cb = p[1], cr = p[2];
        const float r = y + crR * cr;
        const float b = y + cbB * cb;
        p[0] = r;
        p[1] = (y - kr * r - kb * b) / kg;
        p[2] = b;
    }
}

void FromRGB(float* px, std::size_t n, Model to)
{
    if (to == Model::RGB)
        return;
    if (to == Model::Mono) {
        // A single channel keeps the luminance of the colour.
        for (std::size_t i = 0; i < n; ++i) {
            float* p = px + 4 * i;
            p[0] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
        return;
    }
    const auto [kr, kb] = CoefficientsOf(to);
    const float kg = 1.0f - kr - kb;
    const float cbS = 0.5f / (1.0f - kb), crS = 0.5f / (1.0f - kr);
    for (std::size_t i = 0; i < n; ++i) {
        float* p = px + 4 * i;
        const float y = kr * p[0] + kg * p[1] + kb * p[2];
        const float cb = (p[2] - y) * cbS;
        const float cr = (p[0] - y) * crS;
        p[0] = y;
        p[1] = cb;
        p[2] = cr;
    }
}

} // namespace

void DecodeRow(const Layout& layout, const BYTE* colourRow, const BYTE* alphaRow, std::size_t width, float* px,
               std::vector<float>& scratch)
{
    if (!layout.hasAlpha || layout.alpha.valid())
        for (std::size_t x = 0; x < width; ++x)
            px[4 * x + 3] = 1.0f;
    DecodePlane(layout.colour, layout.model, layout.videoLevels, colourRow, width, px, scratch);
    if (layout.alpha.valid() && alphaRow)
        DecodePlane(layout.alpha, layout.model, layout.videoLevels, alphaRow, width, px, scratch);
}

void EncodeRow(const Layout& layout, const float* px, std::size_t width, BYTE* colourRow, BYTE* alphaRow,
               std::vector<float>& scratch)
{
    EncodePlane(layout.colour, layout.model, layout.videoLevels, px, width, colourRow, scratch);
    if (layout.alpha.valid() && alphaRow)
        EncodePlane(layout.alpha, layout.model, layout.videoLevels, px, width, alphaRow, scratch);
}

void ConvertModel(float* px, std::size_t n, Model from, Model to)
{
    if (from == to)
        return;
    ToRGB(px, n, from);
    FromRGB(px, n, to);
}

void DecodeRgbRowAsYcc(const Layout& layout, const BYTE* colourRow, std::size_t first, std::size_t width, Model to,
                       float* y, float* cb, float* cr, std::vector<float>& scratch)
{
    const Plane& plane = layout.colour;
    if (layout.model != Model::RGB || layout.videoLevels || plane.arrangement != Arrangement::Interleaved ||
        plane.channels < 3 || (to != Model::YCC601 && to != Model::YCC709)) {
        std::vector<float> px(4 * (first + width));
        DecodeRow(layout, colourRow, nullptr, first + width, px.data(), scratch);
        ConvertModel(px.data() + 4 * first, width, layout.model, to);
        for (std::size_t x = 0; x < width; ++x) {
            const float* p = px.data() + 4 * (first + x);
            y[x] = p[0];
            cb[x] = p[1];
            cr[x] = p[2];
        }
        return;
    }
    // The samples of R, G and B in each pixel, and their affines, as DecodePlane takes them.
    int at[3] = {};
    Affine a[3] = {};
    for (int c = 0; c < plane.channels; ++c)
        if (plane.order[c] >= 0 && plane.order[c] < 3) {
            at[plane.order[c]] = c;
            a[plane.order[c]] = AffineFor(plane.sample, false, Luma);
        }
    const std::size_t count = SampleCount(plane, first + width);
    scratch.resize(count + 4);
    Unpack(plane.sample, colourRow, count, scratch.data());
    const auto [kr, kb] = CoefficientsOf(to);
    const float kg = 1.0f - kr - kb;
    const float cbS = 0.5f / (1.0f - kb), crS = 0.5f / (1.0f - kr);
    const auto channels = static_cast<std::size_t>(plane.channels);
    const float* raw = scratch.data() + channels * first;
    for (std::size_t x = 0; x < width; ++x, raw += channels) {
        const float r = raw[at[0]] * a[0].scale + a[0].offset;
        const float g = raw[at[1]] * a[1].scale + a[1].offset;
        const float b = raw[at[2]] * a[2].scale + a[2].offset;
        const float l = kr * r + kg * g + kb * b;
        y[x] = l;
        cb[x] = (b - l) * cbS;
        cr[x] = (r - l) * crS;
    }
}

bool HasCodeTablePass(const Layout& in, const Layout& out)
{
    const Plane& from = in.colour;
    const Plane& to = out.colour;
    const bool twoBytes = to.sample == Sample::U16 || to.sample == Sample::U10in16 || to.sample == Sample::S2_14;
    return from.arrangement == Arrangement::Interleaved && from.channels == 3 &&
           (from.sample == Sample::W10BE || from.sample == Sample::W10LE) && !in.alpha.valid() && !in.hasAlpha &&
           to.arrangement == Arrangement::Interleaved && twoBytes && to.channels >= 1 && to.channels <= 4 &&
           !out.alpha.valid() && in.model == out.model;
}

CodeTablePass::CodeTablePass(const Layout& in, const Layout& out)
    : m_bigEndian(in.colour.sample == Sample::W10BE), m_channels(out.colour.channels)
{
    for (int c = 0; c < m_channels; ++c)
        for (int k = 0; k < 3; ++k)
            if (in.colour.order[k] == out.colour.order[c])
                m_from[c] = k;
    // A row whose pixel k holds code k in each of its three samples.
    constexpr std::size_t kCodes = 1024;
    std::vector<BYTE> words(4 * kCodes);
    for (std::size_t k = 0; k < kCodes; ++k) {
        const auto w = static_cast<std::uint32_t>(k << 22 | k << 12 | k << 2);
        for (int b = 0; b < 4; ++b)
            words[4 * k + static_cast<std::size_t>(b)] = BYTE(w >> (m_bigEndian ? 24 - 8 * b : 8 * b));
    }
    std::vector<float> px(4 * kCodes), scratch;
    DecodeRow(in, words.data(), nullptr, kCodes, px.data(), scratch);
    ConvertModel(px.data(), kCodes, in.model, out.model);
    std::vector<BYTE> encoded(2 * kCodes * static_cast<std::size_t>(m_channels));
    EncodeRow(out, px.data(), kCodes, encoded.data(), nullptr, scratch);
    m_table.resize(kCodes * static_cast<std::size_t>(m_channels));
    for (std::size_t k = 0; k < kCodes; ++k)
        for (int c = 0; c < m_channels; ++c) {
            const std::size_t at = k * static_cast<std::size_t>(m_channels) + static_cast<std::size_t>(c);
            std::memcpy(&m_table[static_cast<std::size_t>(c) * kCodes + k], &encoded[2 * at], 2);
        }
    m_fullRangeFixed = m_channels == 3 && m_from[0] == 0 && m_from[1] == 1 && m_from[2] == 2;
    for (std::size_t k = 0; k < kCodes && m_fullRangeFixed; ++k)
        for (int c = 0; c < 3; ++c)
            m_fullRangeFixed = m_fullRangeFixed && m_table[static_cast<std::size_t>(c) * kCodes + k] ==
                                                       FullRangeFixedOfCode(static_cast<std::uint32_t>(k));
}

namespace {

// The rows of a code table pass; `Channels` fixed where it is known, so that the loop over a pixel's samples unrolls.
template <std::size_t Channels>
void TableRow(const BYTE* sourceRow, std::size_t width, BYTE* targetRow, std::size_t channels, const int* from,
              const std::uint16_t* table, bool bigEndian)
{
    constexpr std::size_t kCodes = 1024;
    if constexpr (Channels != 0)
        channels = Channels;
    // Where each sample out finds its code in the word; a sample the source does not hold
    // (alpha) is the same for every code, and takes that of code 0.
    int shift[4] = {};
    std::uint32_t mask[4] = {};
    for (std::size_t c = 0; c < channels; ++c) {
        shift[c] = from[c] < 0 ? 0 : 22 - 10 * from[c];
        mask[c] = from[c] < 0 ? 0 : 0x3FF;
    }
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t w = ReadWord(sourceRow + 4 * x, bigEndian);
        BYTE* out = targetRow + 2 * x * channels;
        for (std::size_t c = 0; c < channels; ++c)
            std::memcpy(out + 2 * c, &table[c * kCodes + ((w >> shift[c]) & mask[c])], 2);
    }
}

// The rows of a pass whose table is FullRangeFixedOfCode for each of the three
// samples of a word, in its order: shifts and adds, which the compiler vectorises.
template <bool BigEndian>
inline void FullRangeFixedRow(const BYTE* __restrict sourceRow, std::size_t width, std::uint16_t* __restrict out)
{
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t w;
        std::memcpy(&w, sourceRow + 4 * x, 4);
        if constexpr (BigEndian)
            w = __builtin_bswap32(w);
        out[3 * x] = static_cast<std::uint16_t>(FullRangeFixedOfCode(w >> 22 & 0x3FF));
        out[3 * x + 1] = static_cast<std::uint16_t>(FullRangeFixedOfCode(w >> 12 & 0x3FF));
        out[3 * x + 2] = static_cast<std::uint16_t>(FullRangeFixedOfCode(w >> 2 & 0x3FF));
    }
}

[[gnu::target("avx2")]] void FullRangeFixedRowWide(const BYTE* sourceRow, std::size_t width, BYTE* targetRow,
                                                   bool bigEndian)
{
    auto* out = reinterpret_cast<std::uint16_t*>(targetRow);
    if (bigEndian)
        FullRangeFixedRow<true>(sourceRow, width, out);
    else
        FullRangeFixedRow<false>(sourceRow, width, out);
}

void FullRangeFixedRowNarrow(const BYTE* sourceRow, std::size_t width, BYTE* targetRow, bool bigEndian)
{
    auto* out = reinterpret_cast<std::uint16_t*>(targetRow);
    if (bigEndian)
        FullRangeFixedRow<true>(sourceRow, width, out);
    else
        FullRangeFixedRow<false>(sourceRow, width, out);
}

} // namespace

bool WideRows()
{
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2") && !std::getenv("TOVALINE_NARROW_ROWS");
    return wide;
#else
    return false;
#endif
}

void CodeTablePass::Row(const BYTE* sourceRow, std::size_t width, BYTE* targetRow) const
{
    if (m_fullRangeFixed) {
        static const bool wide = WideRows();
        (wide ? FullRangeFixedRowWide : FullRangeFixedRowNarrow)(sourceRow, width, targetRow, m_bigEndian);
        return;
    }
    const auto channels = static_cast<std::size_t>(m_channels);
    if (channels == 4)
        TableRow<4>(sourceRow, width, targetRow, channels, m_from, m_table.data(), m_bigEndian);
    else if (channels == 3)
        TableRow<3>(sourceRow, width, targetRow, channels, m_from, m_table.data(), m_bigEndian);
    else
        TableRow<0>(sourceRow, width, targetRow, channels, m_from, m_table.data(), m_bigEndian);
}

bool HasLineCodesTo422Pass(const Layout& in, const Layout& out)
{
    const Plane& from = in.colour;
    const Plane& to = out.colour;
    return from.arrangement == Arrangement::LinePlanes && from.sample == Sample::S2_14Codes10 && !in.hasAlpha &&
           !in.alpha.valid() && to.arrangement == Arrangement::Pair422 &&
           (to.sample == Sample::U8 || to.sample == Sample::U10in16) && !out.hasAlpha && !out.alpha.valid() &&
           in.model == out.model;
}

LineCodesTo422Pass::LineCodesTo422Pass(const Layout& in, const Layout& out)
    : m_twoBytes(out.colour.sample == Sample::U10in16), m_cbFirst(out.colour.cbFirst)
{
    // A row whose pair k holds code k in each of its four samples: its Y planes, then Cb, then Cr.
    constexpr std::size_t kCodes = 1024;
    const std::size_t width = 2 * kCodes;
    std::vector<BYTE> planes(2 * (width + kCodes * 2));
    const auto put = [&planes](std::size_t at, std::size_t code) {
        planes[2 * at] = BYTE(code);
        planes[2 * at + 1] = BYTE(code >> 8);
    };
    for (std::size_t k = 0; k < kCodes; ++k) {
        put(2 * k, k);
        put(2 * k + 1, k);
        put(width + k, k);
        put(width + kCodes + k, k);
    }
    std::vector<float> px(4 * width), scratch;
    DecodeRow(in, planes.data(), nullptr, width, px.data(), scratch);
    ConvertModel(px.data(), width, in.model, out.model);
    const std::size_t sampleBytes = m_twoBytes ? 2 : 1;
    std::vector<BYTE> encoded(2 * width * sampleBytes);
    EncodeRow(out, px.data(), width, encoded.data(), nullptr, scratch);
    const auto sample = [&](std::size_t k, int at) {
        const BYTE* p = &encoded[(4 * k + static_cast<std::size_t>(at)) * sampleBytes];
        return static_cast<std::uint16_t>(m_twoBytes ? p[0] | p[1] << 8 : p[0]);
    };
    // Cb and Cr share their levels, and so one table.
    m_luma.resize(kCodes);
    m_chroma.resize(kCodes);
    for (std::size_t k = 0; k < kCodes; ++k) {
        m_luma[k] = sample(k, m_cbFirst ? 1 : 0);
        m_chroma[k] = sample(k, m_cbFirst ? 0 : 1);
    }
}

namespace {

// The 10-bit code of a sample of a line plane (a little-endian 16-bit word, its top six bits passed over).
inline std::size_t CodeAt(const BYTE* plane, std::size_t i)
{
    std::uint16_t word;
    std::memcpy(&word, plane + 2 * i, 2);
    return word & 0x3FFu;
}

// The rows of a line codes pass, a pair's four samples stored at once in their order.
template <bool TwoBytes, bool CbFirst>
void LineCodesRow(const BYTE* sourceRow, std::size_t width, BYTE* targetRow, const std::uint16_t* luma,
                  const std::uint16_t* chroma)
{
    const BYTE* ys = sourceRow;
    const BYTE* cbs = ys + 2 * width;
    const BYTE* crs = cbs + 2 * ((width + 1) / 2);
    using Pair = std::conditional_t<TwoBytes, std::uint64_t, std::uint32_t>;
    constexpr int kBits = TwoBytes ? 16 : 8;
    for (std::size_t x = 0; x < width; x += 2) {
        std::uint32_t twoLuma;
        std::memcpy(&twoLuma, ys + 2 * x, 4);
        const Pair y0 = luma[twoLuma & 0x3FFu];
        const Pair y1 = luma[(twoLuma >> 16) & 0x3FFu];
        const Pair cb = chroma[CodeAt(cbs, x / 2)];
        const Pair cr = chroma[CodeAt(crs, x / 2)];
        const Pair pair = CbFirst ? cb | y0 << kBits | cr << 2 * kBits | y1 << 3 * kBits
                                  : y0 | cb << kBits | y1 << 2 * kBits | cr << 3 * kBits;
        std::memcpy(targetRow + 2 * x * sizeof(Pair) / 4, &pair, sizeof(Pair));
    }
}

} // namespace

void LineCodesTo422Pass::Row(const BYTE* sourceRow, std::size_t width, BYTE* targetRow) const
{
    const auto row = m_twoBytes ? (m_cbFirst ? LineCodesRow<true, true> : LineCodesRow<true, false>)
                                : (m_cbFirst ? LineCodesRow<false, true> : LineCodesRow<false, false>);
    row(sourceRow, width, targetRow, m_luma.data(), m_chroma.data());
}

bool HasRgbTo422Pass(const Layout& in, const Layout& out)
{
    const Plane& from = in.colour;
    const Plane& to = out.colour;
    if (in.model != Model::RGB || in.videoLevels || from.arrangement != Arrangement::Interleaved || from.channels < 3 ||
        in.alpha.valid())
        return false;
    for (int c = 0; c < from.channels; ++c)
        if (from.order[c] < 0 || from.order[c] > 3)
            return false;
    return (out.model == Model::YCC601 || out.model == Model::YCC709) && !out.hasAlpha && !out.alpha.valid() &&
           ((to.arrangement == Arrangement::Pair422 &&
             (to.sample == Sample::U8 || to.sample == Sample::U10in16 || to.sample == Sample::S2_14)) ||
            (to.arrangement == Arrangement::LinePlanes && to.sample == Sample::S2_14Codes10));
}

namespace {

// Pixels of a row taken at once by the one-pass conversion: its rows of floats stay
// in the first-level cache, and each loop over them is one the compiler vectorises.
constexpr std::size_t kPassPixels = 256;

} // namespace

RgbTo422Pass::RgbTo422Pass(const Layout& in, const Layout& out)
    : m_from(in.colour.sample), m_to(out.colour.sample), m_channels(in.colour.channels)
{
    const Plane& from = in.colour;
    const Plane& to = out.colour;
    for (int c = 0; c < from.channels; ++c)
        if (from.order[c] < 3) {
            m_at[from.order[c]] = c;
            const Affine a = AffineFor(from.sample, false, RoleOf(in.model, from.order[c]));
            m_scale[from.order[c]] = a.scale;
            m_offset[from.order[c]] = a.offset;
        }
    const auto [kr, kb] = CoefficientsOf(out.model);
    m_kr = kr;
    m_kb = kb;
    m_kg = 1.0f - kr - kb;
    m_cbScale = 0.5f / (1.0f - kb);
    m_crScale = 0.5f / (1.0f - kr);
    const Affine y = AffineFor(to.sample, out.videoLevels, Luma);
    const Affine c = AffineFor(to.sample, out.videoLevels, Chroma);
    m_yOffset = y.offset;
    m_yScale = y.inverse;
    m_cOffset = c.offset;
    m_cScale = c.inverse;
    m_linePlanes = to.arrangement == Arrangement::LinePlanes;
    m_cb = to.cbFirst ? 0 : 1;
    m_y0 = to.cbFirst ? 1 : 0;
    m_cr = to.cbFirst ? 2 : 3;
    m_y1 = to.cbFirst ? 3 : 2;
    // Three 10-bit samples in one word a pixel are read straight from the words.
    m_wordPixels = m_channels == 3 && (m_from == Sample::W10BE || m_from == Sample::W10LE);
    // Full-range samples have no offset, so the wide rows leave out its sum: code * scale
    // is +0 or more, and adding 0 changes nothing. They take R, G and B in that order.
    m_wideWords = m_wordPixels && (m_linePlanes || m_to == Sample::U8) && m_at[0] == 0 && m_at[1] == 1 &&
                  m_at[2] == 2 && m_offset[0] == 0.0f && m_offset[1] == 0.0f && m_offset[2] == 0.0f;
}

void RgbTo422Pass::Row(const BYTE* sourceRow, std::size_t width, BYTE* targetRow, std::vector<float>& scratch) const
{
#if defined(OSKEL_WIDE_ROWS)
    static const bool wide = WideRows();
    if (wide) {
        WideRow(sourceRow, width, targetRow, scratch);
        return;
    }
#endif
    RowOf(sourceRow, width, targetRow, scratch, false, 0);
}

#if defined(OSKEL_WIDE_ROWS)
[[gnu::target("avx2")]] void RgbTo422Pass::WideRow(const BYTE* sourceRow, std::size_t width, BYTE* targetRow,
                                                   std::vector<float>& scratch) const
{
    std::size_t done = 0;
    if (m_wideWords) {
        done = WordsWide(sourceRow, width, targetRow);
        if (done == width)
            return;
    }
    RowOf(sourceRow, width, targetRow, scratch, true, done);
}

// Sixteen pixels at a time from their words to their codes, RowOf's steps in its
// order kept in registers; R, G and B are the word's first, second and third samples.
// Into the line planes (Bytes8 false) or into 8-bit pairs (Bytes8 true). Answers the
// pixels done; fewer than sixteen are left.
template <bool BigEndian, bool Bytes8>
[[gnu::target("avx2")]] std::size_t RgbTo422Pass::WordsOf(const BYTE* sourceRow, std::size_t width,
                                                          BYTE* targetRow) const
{
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                          11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i ten = _mm256_set1_epi32(0x3FF);
    const __m256 scale[3] = {_mm256_set1_ps(m_scale[0]), _mm256_set1_ps(m_scale[1]), _mm256_set1_ps(m_scale[2])};
    const __m256 kr = _mm256_set1_ps(m_kr), kg = _mm256_set1_ps(m_kg), kb = _mm256_set1_ps(m_kb);
    const __m256 cbScale = _mm256_set1_ps(m_cbScale), crScale = _mm256_set1_ps(m_crScale);
    // The line planes' scales take in the 16384 of the 2.14 values (FixedOfScaledWide).
    // RowOf's (mean - offset) * scale of a pair's chroma is taken as (sum - 2 offset) *
    // (scale / 2), the same value, since halving and doubling are exact.
    const float fixedScale = Bytes8 ? 1.0f : 16384.0f;
    const __m256 yOffset = _mm256_set1_ps(m_yOffset), yScale = _mm256_set1_ps(m_yScale * fixedScale);
    const __m256 twiceOffset = _mm256_set1_ps(2.0f * m_cOffset),
                 halfScale = _mm256_set1_ps(0.5f * m_cScale * fixedScale);
    // The chroma codes' words after their pack: Cb of pairs 0 1 4 5 and Cr of 0 1 4 5, then 2 3 6 7 of each.
    const __m256i chromaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // The pairs' sums lie within each half of the vector as pairs 0 1 4 5, then 2 3 6 7.
    const __m256i pairOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    BYTE* blueRow = targetRow + 2 * width;
    BYTE* redRow = blueRow + width;
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256 luma[2], blue[2], red[2];
        for (int part = 0; part < 2; ++part) {
            __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sourceRow + 4 * (x + 8 * part)));
            if constexpr (BigEndian)
                w = _mm256_shuffle_epi8(w, swap);
            // The first sample is all that is left above its shift.
            const __m256 r = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w, 22)), scale[0]);
            const __m256 g =
                _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 12), ten)), scale[1]);
            const __m256 b =
                _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 2), ten)), scale[2]);
            const __m256 y =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, r), _mm256_mul_ps(kg, g)), _mm256_mul_ps(kb, b));
            luma[part] = _mm256_mul_ps(_mm256_sub_ps(y, yOffset), yScale);
            blue[part] = _mm256_mul_ps(_mm256_sub_ps(b, y), cbScale);
            red[part] = _mm256_mul_ps(_mm256_sub_ps(r, y), crScale);
        }
        const __m256 blueCodes = _mm256_mul_ps(_mm256_sub_ps(_mm256_hadd_ps(blue[0], blue[1]), twiceOffset), halfScale);
        const __m256 redCodes = _mm256_mul_ps(_mm256_sub_ps(_mm256_hadd_ps(red[0], red[1]), twiceOffset), halfScale);
        if constexpr (Bytes8) {
            // Each 32-bit word a pair: Y0 and Y1 in its 16-bit halves, and Cb and Cr in theirs;
            // one of the two moved up a byte gives the pair's four bytes in their order.
            const __m256i lumaPairs = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(ByteCodesWide(luma[0]), ByteCodesWide(luma[1])), 0xD8);
            const __m256i cb = _mm256_permutevar8x32_epi32(ByteCodesWide(blueCodes), pairOrder);
            const __m256i cr = _mm256_permutevar8x32_epi32(ByteCodesWide(redCodes), pairOrder);
            const __m256i chromaPairs = _mm256_or_si256(cb, _mm256_slli_epi32(cr, 16));
            const __m256i pairs = m_cb == 0 ? _mm256_or_si256(chromaPairs, _mm256_slli_epi32(lumaPairs, 8))
                                            : _mm256_or_si256(lumaPairs, _mm256_slli_epi32(chromaPairs, 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(targetRow + 2 * x), pairs);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(targetRow + 2 * x),
                                _mm256_permute4x64_epi64(CodesOfFixedPackedWide(FixedOfScaledWide(luma[0]),
                                                                                FixedOfScaledWide(luma[1])),
                                                         0xD8));
            const __m256i chroma = _mm256_permutevar8x32_epi32(
                CodesOfFixedPackedWide(FixedOfScaledWide(blueCodes), FixedOfScaledWide(redCodes)), chromaOrder);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blueRow + x), _mm256_castsi256_si128(chroma));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(redRow + x), _mm256_extracti128_si256(chroma, 1));
        }
    }
    return x;
}

// The sixteen-pixel loop for this pass's words and target.
[[gnu::target("avx2")]] std::size_t RgbTo422Pass::WordsWide(const BYTE* sourceRow, std::size_t width,
                                                            BYTE* targetRow) const
{
    const bool bigEndian = m_from == Sample::W10BE;
    if (m_linePlanes)
        return bigEndian ? WordsOf<true, false>(sourceRow, width, targetRow)
                         : WordsOf<false, false>(sourceRow, width, targetRow);
    return bigEndian ? WordsOf<true, true>(sourceRow, width, targetRow)
                     : WordsOf<false, true>(sourceRow, width, targetRow);
}
#endif

OSKEL_ALWAYS_INLINE inline void RgbTo422Pass::RowOf(const BYTE* sourceRow, std::size_t width, BYTE* targetRow,
                                                    std::vector<float>& scratch, bool wide, std::size_t start) const
{
    const std::size_t step = static_cast<std::size_t>(m_channels);
    if (!m_wordPixels) {
        scratch.resize(width * step + 4);
        Unpack(m_from, sourceRow, width * step, scratch.data());
    }
    const bool bigEndian = m_from == Sample::W10BE;
    alignas(16) float samples[3][kPassPixels];
    alignas(16) float luma[kPassPixels], blueDifference[kPassPixels], redDifference[kPassPixels];
    alignas(16) float codes[2 * kPassPixels];
    const std::size_t pairs = width / 2;
    for (std::size_t first = start; first < 2 * pairs; first += kPassPixels) {
        const std::size_t n = std::min(kPassPixels, 2 * pairs - first);
        if (m_wordPixels) {
            const BYTE* words = sourceRow + 4 * first;
            for (std::size_t x = 0; x < n; ++x) {
                const std::uint32_t w = ReadWord(words + 4 * x, bigEndian);
                // Through int, which converts to float four at a time; the values are the same.
                samples[0][x] = static_cast<float>(static_cast<int>((w >> 22) & 0x3FF));
                samples[1][x] = static_cast<float>(static_cast<int>((w >> 12) & 0x3FF));
                samples[2][x] = static_cast<float>(static_cast<int>((w >> 2) & 0x3FF));
            }
        } else {
            const float* unpacked = scratch.data() + first * step;
            for (int c = 0; c < 3; ++c)
                for (std::size_t x = 0; x < n; ++x)
                    samples[c][x] = unpacked[x * step + static_cast<std::size_t>(m_at[c])];
        }
        const float* red = samples[m_wordPixels ? m_at[0] : 0];
        const float* green = samples[m_wordPixels ? m_at[1] : 1];
        const float* blue = samples[m_wordPixels ? m_at[2] : 2];
        for (std::size_t x = 0; x < n; ++x) {
            const float r = red[x] * m_scale[0] + m_offset[0];
            const float g = green[x] * m_scale[1] + m_offset[1];
            const float b = blue[x] * m_scale[2] + m_offset[2];
            const float y = m_kr * r + m_kg * g + m_kb * b;
            luma[x] = y;
            blueDifference[x] = (b - y) * m_cbScale;
            redDifference[x] = (r - y) * m_crScale;
        }
        if (m_linePlanes) {
            // The sums of the pairs below, each into its plane of the line.
            float* lumaCodes = codes;
            float* blueCodes = codes + kPassPixels;
            float* redCodes = blueCodes + kPassPixels / 2;
            for (std::size_t x = 0; x < n; ++x)
                lumaCodes[x] = (luma[x] - m_yOffset) * m_yScale;
            for (std::size_t i = 0; i < n / 2; ++i) {
                blueCodes[i] = (0.5f * (blueDifference[2 * i] + blueDifference[2 * i + 1]) - m_cOffset) * m_cScale;
                redCodes[i] = (0.5f * (redDifference[2 * i] + redDifference[2 * i + 1]) - m_cOffset) * m_cScale;
            }
            BYTE* blueRow = targetRow + 2 * width;
            BYTE* redRow = blueRow + width;
#if defined(OSKEL_WIDE_ROWS)
            if (wide) {
                StoreCodesOfFixedWide(lumaCodes, n, targetRow + 2 * first);
                StoreCodesOfFixedWide(blueCodes, n / 2, blueRow + first);
                StoreCodesOfFixedWide(redCodes, n / 2, redRow + first);
                continue;
            }
#endif
            StoreCodesOfFixed(lumaCodes, n, targetRow + 2 * first);
            StoreCodesOfFixed(blueCodes, n / 2, blueRow + first);
            StoreCodesOfFixed(redCodes, n / 2, redRow + first);
            continue;
        }
        for (std::size_t i = 0; i < n / 2; ++i) {
            float* pair = codes + 4 * i;
            pair[m_y0] = (luma[2 * i] - m_yOffset) * m_yScale;
            pair[m_cb] = (0.5f * (blueDifference[2 * i] + blueDifference[2 * i + 1]) - m_cOffset) * m_cScale;
            pair[m_cr] = (0.5f * (redDifference[2 * i] + redDifference[2 * i + 1]) - m_cOffset) * m_cScale;
            pair[m_y1] = (luma[2 * i + 1] - m_yOffset) * m_yScale;
        }
        const std::size_t count = 2 * n;
        if (m_to == Sample::U8) {
            BYTE* d = targetRow + 2 * first;
            for (std::size_t k = 0; k < count; ++k)
                d[k] = static_cast<BYTE>(RoundedCode(codes[k], 255.0f));
        } else if (m_to == Sample::S2_14) {
            StoreFixed(codes, count, targetRow + 4 * first);
        } else {
            BYTE* d = targetRow + 4 * first;
            for (std::size_t k = 0; k < count; ++k) {
                const auto v = static_cast<unsigned>(RoundedCode(codes[k], 1023.0f)) << 6;
                d[2 * k] = BYTE(v);
                d[2 * k + 1] = BYTE(v >> 8);
            }
        }
    }
}

} // namespace oskel
