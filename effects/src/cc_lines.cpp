// The pipeline record's reset and the two line routines.
#include "zrk/cc_pipeline.h"

#include "zrk/fixed_point.h"

#include <algorithm>

namespace {

// Sums are 64-bit: matrices built from extreme settings hold large entries.
inline std::int32_t row(const cc_matrix_t& m, int k, std::int64_t a, std::int64_t b, std::int64_t c,
                        std::int64_t rounding, int shift)
{
    // The fourth column is added unmultiplied, so an offset must be stored in the same fixed point
    // as the coefficients. With shift 10, a coefficient of 2048 turns 255 into 510 and one of 4096
    // turns it into 1020.
    const std::int64_t sum = m.m[k][0] * a + m.m[k][1] * b + m.m[k][2] * c + m.m[k][3] + rounding;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(zrkShiftRight(sum, shift), INT32_MIN, INT32_MAX));
}

inline std::int32_t clampTo(std::int32_t v, std::int32_t hi)
{
    return v < 0 ? 0 : v > hi ? hi : v;
}

inline std::int32_t lumaOf(std::int32_t r, std::int32_t g, std::int32_t b)
{
    // The weights add up to 4096, so channels of 0..255 give a luma of 0..255, which can index the
    // 256 chroma entries directly.
    return static_cast<std::int32_t>(zrkShiftRight(1225 * r + 2404 * g + 467 * b + 2048, 12));
}
inline std::int32_t cbOf(std::int32_t r, std::int32_t g, std::int32_t b)
{
    // The weights cancel out, so a grey gives exactly 0. Pure blue reaches 130, which is why
    // adding 128 to the result still calls for a clamp.
    return static_cast<std::int32_t>(zrkShiftRight(2095 * b - 1388 * g - 707 * r + 2048, 12));
}
inline std::int32_t crOf(std::int32_t r, std::int32_t g, std::int32_t b)
{
    return static_cast<std::int32_t>(zrkShiftRight(2095 * r - 1754 * g - 341 * b + 2048, 12));
}

// RGB from a luma scaled by 4096 and centred chroma, each clamped to 0..255.
inline void rebuild(std::int64_t y4096, std::int64_t cb, std::int64_t cr, std::int32_t& r, std::int32_t& g,
                    std::int32_t& b)
{
    r = clampTo(static_cast<std::int32_t>(zrkShiftRight(5614 * cr + y4096 + 2048, 12)), 255);
    g = clampTo(static_cast<std::int32_t>(zrkShiftRight(y4096 - 1378 * cb - 2860 * cr + 2048, 12)), 255);
    b = clampTo(static_cast<std::int32_t>(zrkShiftRight(7096 * cb + y4096 + 2048, 12)), 255);
}

} // namespace

void CCResetPipeline(cc_pipeline_t* p)
{
    p->chroma_on = p->first_on = p->tables_on = p->second_on = p->clip_on = 0;
    for (int k = 0; k < 256; ++k) {
        // 8192 is 1.0 under the 13-bit shift in CCProcessRGBLine. Entries 0 and 3 scale cb and cr;
        // 1 and 2 mix one into the other.
        p->chroma[0][k] = p->chroma[3][k] = 8192;
        p->chroma[1][k] = p->chroma[2][k] = 0;
    }
    p->first = CCMatrix::kIdentity12;
    p->range = kCCChannelRange;
    for (auto& table : p->tables)
        for (int i = 0; i < kCCTableSize; ++i)
            table[i] = static_cast<std::uint16_t>(i);
    p->table_offset = 0;
    p->second = CCMatrix::kIdentity12;
    p->clip_low = 0;
    p->clip_high = 255;
}

void CCProcessRGBLine(std::uint8_t* line, std::uint16_t pixels, const cc_pipeline_t* p, const std::uint8_t* chromaTable)
{
    if (!p->chroma_on && !p->first_on && !p->tables_on && !p->second_on && !p->clip_on && !chromaTable)
        return;
    const std::int32_t last = std::min(p->range.count, kCCTableSize) - 1;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        std::uint8_t* px = line + 4 * i;
        std::int32_t r = px[0], g = px[1], b = px[2];
        if (p->chroma_on) {
            const std::int32_t y = lumaOf(r, g, b);
            const std::int64_t cb = cbOf(r, g, b);
            const std::int64_t cr = crOf(r, g, b);
            // Luma selects four factors that act on the chroma pair as a 2x2 matrix, while luma
            // itself is kept. A factor of 4096 halves: cb 100 becomes 50.
            const std::int64_t cr2 = zrkShiftRight(cr * p->chroma[3][y] + cb * p->chroma[2][y] + 4096, 13);
            const std::int64_t cb2 = zrkShiftRight(cr * p->chroma[1][y] + cb * p->chroma[0][y] + 4096, 13);
            rebuild(4096 * std::int64_t(y), cb2, cr2, r, g, b);
        }
        if (p->first_on) {
            // The results wait in a, c and d because each row needs the old r, g and b.
            const std::int32_t a = clampTo(row(p->first, 0, r, g, b, 512, 10), 1023);
            const std::int32_t c = clampTo(row(p->first, 1, r, g, b, 512, 10), 1023);
            const std::int32_t d = clampTo(row(p->first, 2, r, g, b, 512, 10), 1023);
            r = a, g = c, b = d;
        }
        if (p->tables_on) {
            r = p->tables[0][clampTo(r, last)];
            g = p->tables[1][clampTo(g, last)];
            b = p->tables[2][clampTo(b, last)];
        }
        // The offset depends on the first matrix and not on the tables. While first_on is clear,
        // as CCColorMatch leaves it, a non-zero table_offset has no effect.
        if (p->first_on) {
            r = clampTo(r + p->table_offset, 1023);
            g = clampTo(g + p->table_offset, 1023);
            b = clampTo(b + p->table_offset, 1023);
        }
        if (p->second_on) {
            const std::int32_t a = clampTo(row(p->second, 0, r, g, b, 2048, 12), 255);
            const std::int32_t c = clampTo(row(p->second, 1, r, g, b, 2048, 12), 255);
            const std::int32_t d = clampTo(row(p->second, 2, r, g, b, 2048, 12), 255);
            r = a, g = c, b = d;
        }
        // Without the second matrix the values may still be table indices.
        r = clampTo(r, 255), g = clampTo(g, 255), b = clampTo(b, 255);
        if (p->clip_on) {
            const std::int32_t y = lumaOf(r, g, b);
            if (y < p->clip_low || y > p->clip_high) {
                // std::clamp needs a lower bound that is not above the upper one, so crossed
                // limits fold onto clip_low: with 20 and 10, a luma of 15 becomes 20. The chroma
                // is kept and the pixel rebuilt around the new luma.
                const std::int32_t clipped = std::clamp(y, p->clip_low, std::max(p->clip_low, p->clip_high));
                rebuild(4096 * std::int64_t(clipped), cbOf(r, g, b), crOf(r, g, b), r, g, b);
            }
        }
        if (chromaTable) {
            const std::int32_t cr = crOf(r, g, b);
            const std::int32_t cb = cbOf(r, g, b);
            // The table has 256 rows by cr, each with 256 two-byte entries by cb, 131072 bytes in
            // total. Grey sits in row 128, column 128, at byte 65792. An entry stores cr first and
            // cb second, both raised by 128.
            const std::uint8_t* entry = chromaTable + clampTo(cr + 128, 255) * 512 + clampTo(cb + 128, 255) * 2;
            const std::int64_t y4096 = (1225 * r + 2404 * g + 467 * b + 2048) & ~0xFFF;
            rebuild(y4096, std::int64_t(entry[1]) - 128, std::int64_t(entry[0]) - 128, r, g, b);
        }
        px[0] = static_cast<std::uint8_t>(r);
        px[1] = static_cast<std::uint8_t>(g);
        px[2] = static_cast<std::uint8_t>(b);
    }
}

void CCProcessYCbCrLine(std::uint8_t* line, std::uint16_t pixels, const cc_pipeline_t* p)
{
    if (!p->first_on && !p->tables_on && !p->second_on && !p->clip_on)
        return;
    const std::int32_t last = std::min(p->range.count, kCCTableSize) - 1;
    const std::uint32_t pairs = (pixels + 1u) / 2;
    const bool oddTail = (pixels & 1) != 0;
    std::int32_t previousCr = 128; // as read, before the pair was corrected
    for (std::uint32_t i = 0; i < pairs; ++i) {
        std::uint8_t* q = line + 4 * i;
        const bool half = oddTail && i + 1 == pairs; // the lone last pixel: Y and Cb only
        const std::int32_t y0 = q[0];
        const std::int32_t cb = q[1];
        const std::int32_t y1 = half ? y0 : q[2];
        const std::int32_t cr = half ? previousCr : q[3];
        previousCr = cr;
        std::int32_t cb1 = cb, cr1 = cr;
        // The next pair's chroma is averaged in only if that pair has both Cb and Cr. A half pair
        // ends after its Cb, so q[7] would lie past the line. Going from left to right matters
        // too: q[5] and q[7] still hold unprocessed values here.
        const bool lastFull = i + 1 == pairs || (oddTail && i + 2 == pairs);
        if (!lastFull) {
            cb1 = (cb + q[5] + 1) >> 1;
            cr1 = (cr + q[7] + 1) >> 1;
        }
        std::int32_t v[2][3] = {{y0, cb - 128, cr - 128}, {y1, cb1 - 128, cr1 - 128}};
        if (p->first_on)
            for (auto& px : v) {
                // Centred chroma can be negative and the clamp cuts at 0, so the first matrix has
                // to carry an offset that lifts chroma above 0 if both signs are to survive.
                const std::int32_t a = clampTo(row(p->first, 0, px[0], px[1], px[2], 512, 10), 1023);
                const std::int32_t b = clampTo(row(p->first, 1, px[0], px[1], px[2], 512, 10), 1023);
                const std::int32_t c = clampTo(row(p->first, 2, px[0], px[1], px[2], 512, 10), 1023);
                px[0] = a, px[1] = b, px[2] = c;
            }
        if (p->tables_on)
            for (auto& px : v)
                for (int k = 0; k < 3; ++k)
                    px[k] = p->tables[k][clampTo(px[k], last)];
        if (p->first_on)
            for (auto& px : v)
                for (std::int32_t& x : px)
                    x = clampTo(x + p->table_offset, 1023);
        // What the first matrix and the tables left in v reaches the line only through the second
        // matrix; without it these source values go out.
        std::int32_t oy0 = y0, ocb = cb, oy1 = y1, ocr = cr;
        if (p->second_on) {
            oy0 = clampTo(row(p->second, 0, v[0][0], v[0][1], v[0][2], 2048, 12), 255);
            oy1 = clampTo(row(p->second, 0, v[1][0], v[1][1], v[1][2], 2048, 12), 255);
            // The pair shares one Cb and one Cr, both computed from its first pixel. The averaged
            // chroma of the second pixel serves its luma alone.
            ocb = clampTo(row(p->second, 1, v[0][0], v[0][1], v[0][2], 2048, 12) + 128, 255);
            ocr = clampTo(row(p->second, 2, v[0][0], v[0][1], v[0][2], 2048, 12) + 128, 255);
        }
        if (p->clip_on) {
            const std::int32_t hi = std::max(p->clip_low, p->clip_high);
            oy0 = std::clamp(oy0, p->clip_low, hi);
            oy1 = std::clamp(oy1, p->clip_low, hi);
        }
        q[0] = static_cast<std::uint8_t>(clampTo(oy0, 255));
        q[1] = static_cast<std::uint8_t>(ocb);
        // A half pair owns two bytes, so writing q[2] or q[3] would run past the line.
        if (!half) {
            q[2] = static_cast<std::uint8_t>(clampTo(oy1, 255));
            q[3] = static_cast<std::uint8_t>(ocr);
        }
    }
}
