// The copy rows write a source pixel converted to the destination format;
// the blend rows mix it into what the destination holds, with the opacity.
#include <glaver/pixel_rows.h>

#include <oskel/dib_rows.h>

#include <cstring>

namespace {

// D15 packs 5-5-5 bits and D16 5-6-5 bits into two bytes. D24 and D32 hold whole bytes in the
// order blue, green, red, with a fourth byte in D32.
enum class Depth { D15, D16, D24, D32 };
// Says how the four source bytes are used. Plain takes them as they are, Channel spreads the first
// byte over all three colours, WithMask ANDs them with channelMask, and BlendAlpha tints towards
// red by the fourth byte.
enum class Mode { Plain, Channel, WithMask, BlendAlpha };

template <Depth D> constexpr int kBytes = D == Depth::D24 ? 3 : D == Depth::D32 ? 4 : 2;

// Writes the low byte first through single bytes, so neither the alignment of the row nor the byte
// order of the machine matters.
void StoreWord(BYTE* d, unsigned word)
{
    d[0] = static_cast<BYTE>(word);
    d[1] = static_cast<BYTE>(word >> 8);
}

unsigned LoadWord(const BYTE* d)
{
    return d[0] | (d[1] << 8);
}

// Packs red, green and blue into one destination pixel, keeping the top bits.
template <Depth D> void Pack(BYTE* d, unsigned r, unsigned g, unsigned b)
{
    // The components must lie in 0 to 255, or they spill into the neighbouring field. Red 255,
    // green 128 and blue 8 give fields 31, 16 and 1 here, the word 0x7E01; the 5-6-5 form has 32
    // for green and gives 0xFC01.
    if constexpr (D == Depth::D15)
        StoreWord(d, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    else if constexpr (D == Depth::D16)
        StoreWord(d, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    else {
        // The source holds red first and the destination blue first, so the order turns round
        // here. The fourth byte of a 32-bit pixel is not written; CopyPixel does that where it is
        // wanted.
        d[0] = static_cast<BYTE>(b);
        d[1] = static_cast<BYTE>(g);
        d[2] = static_cast<BYTE>(r);
    }
}

// One source pixel converted into one destination pixel. `unscaled` tells
// the rows whose 32-bit form also writes the fourth byte.
template <Depth D, Mode M, bool unscaled> void CopyPixel(const tagVWPIXELCONVERTER* c, const BYTE* s, BYTE* d)
{
    if constexpr (M == Mode::Plain) {
        Pack<D>(d, s[0], s[1], s[2]);
        if constexpr (D == Depth::D32 && unscaled)
            d[3] = s[3];
    } else if constexpr (M == Mode::WithMask) {
        // The lowest mask byte governs red, the next green, the third blue and the top one the
        // fourth byte. A mask of 0x0000FF00 therefore keeps green alone.
        const DWORD m = c->channelMask;
        Pack<D>(d, s[0] & (m & 0xFF), s[1] & ((m >> 8) & 0xFF), s[2] & ((m >> 16) & 0xFF));
        if constexpr (D == Depth::D32 && unscaled)
            d[3] = static_cast<BYTE>(s[3] & (m >> 24));
    } else if constexpr (M == Mode::Channel) {
        // Reads only the first byte at s, so a srcRow that starts one byte further on shows the
        // next channel.
        Pack<D>(d, s[0], s[0], s[0]);
    } else {
        // The top mask byte scales the pixel's alpha, and the result pulls the colour towards pure
        // red. With level 255, alpha 128 and all colours 100, a is 128, red becomes 45340 / 255 =
        // 177, and green and blue become 12700 / 255 = 49.
        const unsigned level = c->channelMask >> 24;
        const unsigned a = s[3] * level / 255;
        Pack<D>(d, (a * 255 + s[0] * (255 - a)) / 255, s[1] * (255 - a) / 255, s[2] * (255 - a) / 255);
    }
}

// The length comes from srcSpanX, not dstColumns, as source and destination advance pixel for
// pixel. A span of zero or less writes nothing.
template <Depth D, Mode M> void UnscaledRow(tagVWPIXELCONVERTER* c)
{
    const BYTE* s = c->srcRow;
    BYTE* d = c->dstRow;
    for (LONG n = c->srcSpanX; n > 0; --n, s += 4, d += kBytes<D>)
        CopyPixel<D, M, true>(c, s, d);
}

// Nearest-neighbour stepping of both the source and the destination.
template <Depth D, Mode M> void ScaledRow(tagVWPIXELCONVERTER* c)
{
    const BYTE* s = c->srcRow;
    BYTE* d = c->dstRow;
    // f and g carry the fractional part of the source and destination positions. Each must start
    // below its denominator.
    DWORD f = static_cast<DWORD>(c->srcXFraction);
    DWORD g = static_cast<DWORD>(c->dstXFraction);
    LONG n = c->dstColumns;
    while (n > 0) {
        CopyPixel<D, M, false>(c, s, d);
        // The whole step is taken every time, and one more pixel when the fraction overflows. Step
        // 2 with fraction 1 over denominator 2 moves the source by 2, 3, 2, 3 pixels, an average
        // of 2.5. There is one carry at most per round, so the step fraction must be smaller than
        // the denominator.
        s += c->xStep * 4;
        f += c->xStepFraction;
        if (f >= c->xDenominator) {
            f -= c->xDenominator;
            s += 4;
        }
        d += c->dstXStep * kBytes<D>;
        // n counts destination columns passed over, not pixels written, and may end below zero,
        // hence the test for greater than zero. The whole step and its fraction must not both be
        // zero, or n would never fall. With step 0 and a fraction, a column is written several
        // times and the last source pixel wins.
        n -= c->dstXStep;
        g += c->dstXStepFraction;
        if (g >= c->dstXDenominator) {
            g -= c->dstXDenominator;
            d += kBytes<D>;
            n -= 1;
        }
    }
}

// Leaves the destination as it is. It gives table places without a row of their own something
// callable, so they need not be null.
void Nothing(tagVWPIXELCONVERTER*)
{
}

template <int bytes> void Clear(tagVWPIXELCONVERTER* c)
{
    // The test also keeps a negative count from turning into a huge size_t.
    if (c->dstColumns > 0)
        std::memset(c->dstRow, 0, static_cast<size_t>(c->dstColumns) * bytes);
}

template <int bytes> void FillGrey3F(tagVWPIXELCONVERTER* c)
{
    // Sets each byte to 0x3F, the fourth byte of a 32-bit pixel included.
    if (c->dstColumns > 0)
        std::memset(c->dstRow, 0x3F, static_cast<size_t>(c->dstColumns) * bytes);
}

// ----------------------------------------------------------------- blending

BYTE P(unsigned a, unsigned b)
{
    // The product comes from a table of byte pairs. The masks cut both arguments to their low
    // byte, so the lookup cannot leave a 256 by 256 range.
    return vemtNormMult[a & 0xFF][b & 0xFF];
}

// The weights of one blend; N = 0 mixes into 5-6-5 words, N = 2 into bytes.
template <int N> struct CBlendRgba32WithDibXXOperation {
    // Members are initialised in the order they are declared, and inverseLevel is computed from
    // level, so level must stay declared before it. The two opacity weights add up to 255: an
    // opacity of 64 leaves 191 for the destination.
    explicit CBlendRgba32WithDibXXOperation(const tagVWPIXELCONVERTER* c)
        : weight(c->opacity), inverseWeight(static_cast<BYTE>(255 - c->opacity)),
          level(static_cast<BYTE>(c->channelMask >> 24)), inverseLevel(static_cast<BYTE>(255 - level)),
          mask(c->channelMask)
    {
    }

    void BlendPixels(BYTE* dst, unsigned r, unsigned g, unsigned b) const
    {
        if constexpr (N == 2) {
            // Each byte is the destination times the inverse weight plus the source times the
            // weight. The fourth byte of a 32-bit destination keeps its value.
            dst[0] = static_cast<BYTE>(P(inverseWeight, dst[0]) + P(weight, b));
            dst[1] = static_cast<BYTE>(P(inverseWeight, dst[1]) + P(weight, g));
            dst[2] = static_cast<BYTE>(P(inverseWeight, dst[2]) + P(weight, r));
        } else {
            const unsigned x = LoadWord(dst);
            // The source is first cut to the field's own range, 5 bits for red and blue and 6 for
            // green, so the mix needs no widening of the destination to 8 bits.
            const BYTE r5 = static_cast<BYTE>(P(inverseWeight, (x >> 11) & 31) + P(weight, r / 8));
            const BYTE g6 = static_cast<BYTE>(P(inverseWeight, (x >> 5) & 63) + P(weight, g / 4));
            const BYTE b5 = static_cast<BYTE>(P(inverseWeight, x & 31) + P(weight, b / 8));
            // Multiplying by 64 and 32 puts the fields at bits 11 and 5. Full fields of 31, 63 and
            // 31 give 2047 * 32 + 31 = 65535.
            StoreWord(dst, (r5 * 64u + g6) * 32u + b5);
        }
    }

    // Mixes the first source byte as a grey. Only the blue byte of the destination serves as
    // background, and the result goes to all three colours, so a coloured destination turns grey.
    // In the word form blue is the background for red too, while green uses its own 6 bits.
    void BlendAlphaPixel(const BYTE* src, BYTE* dst) const
    {
        if constexpr (N == 2) {
            const BYTE v = static_cast<BYTE>(P(inverseWeight, dst[0]) + P(weight, src[0]));
            dst[0] = dst[1] = dst[2] = v;
        } else {
            const unsigned x = LoadWord(dst);
            const BYTE c = static_cast<BYTE>(P(inverseWeight, x & 31) + P(weight, src[0] / 8));
            const BYTE g = static_cast<BYTE>(P(inverseWeight, (x >> 5) & 63) + P(weight, src[0] / 4));
            StoreWord(dst, (c * 64u + g) * 32u + c);
        }
    }

    BYTE weight;
    BYTE inverseWeight;
    // The top byte of channelMask, which scales the source alpha in the BlendAlpha case.
    BYTE level;
    BYTE inverseLevel;
    DWORD mask;
};

template <int N, Mode M> void BlendPixel(const CBlendRgba32WithDibXXOperation<N>& op, const BYTE* s, BYTE* d)
{
    if constexpr (M == Mode::Plain) {
        op.BlendPixels(d, s[0], s[1], s[2]);
    } else if constexpr (M == Mode::Channel) {
        op.BlendAlphaPixel(s, d);
    } else if constexpr (M == Mode::WithMask) {
        // Built with the first byte lowest, so the mask has the same layout as in CopyPixel. The
        // fourth byte is widened to DWORD before the shift, because as an int it could run into
        // the sign bit.
        const DWORD v = (s[0] | (s[1] << 8) | (s[2] << 16) | (static_cast<DWORD>(s[3]) << 24)) & op.mask;
        op.BlendPixels(d, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    } else {
        // k is the pixel's alpha scaled by the level. Red gains k while all three colours fade by
        // 255 - k, and this tinted pixel is then mixed in with the opacity like a plain one.
        const BYTE k = P(op.level, s[3]);
        op.BlendPixels(d, static_cast<BYTE>(k + P(255 - k, s[0])), P(255 - k, s[1]), P(255 - k, s[2]));
    }
}

template <Depth D, Mode M> void BlendRow(tagVWPIXELCONVERTER* c)
{
    // D16 needs the word form, while D24 and D32 share the byte form and differ only in how far
    // the destination moves. No 15-bit row is made from this template.
    const CBlendRgba32WithDibXXOperation<D == Depth::D16 ? 0 : 2> op(c);
    const BYTE* s = c->srcRow;
    BYTE* d = c->dstRow;
    DWORD f = static_cast<DWORD>(c->srcXFraction);
    // The source steps as in ScaledRow, but the destination moves one pixel at a time, so its step
    // fields have no effect here. The loop ends at exactly zero and expects a count that is not
    // negative.
    for (LONG n = c->dstColumns; n != 0; --n) {
        BlendPixel<(D == Depth::D16 ? 0 : 2), M>(op, s, d);
        f += c->xStepFraction;
        s += c->xStep * 4;
        if (f >= c->xDenominator) {
            f -= c->xDenominator;
            s += 4;
        }
        d += kBytes<D>;
    }
}

} // namespace

extern "C" {

// The templates get plain C names through small wrapper functions. The argument is variadic
// because the comma inside the template brackets would otherwise split it in two.
#define VW_DEFINE_ROW(name, ...)                                                                                       \
    void name(tagVWPIXELCONVERTER* c)                                                                                  \
    {                                                                                                                  \
        __VA_ARGS__(c);                                                                                                \
    }
// BlendAlpha has scaled copy rows for 16, 24 and 32 bits but none for 15, and no unscaled ones.
// The Scale2 and Scale4 rows are defined for their names; the tables below do not refer to them.
VW_DEFINE_ROW(vwRowRgba32ToDib15, UnscaledRow<Depth::D15, Mode::Plain>)
VW_DEFINE_ROW(vwRowRgba32ToDib16, UnscaledRow<Depth::D16, Mode::Plain>)
VW_DEFINE_ROW(vwRowRgba32ToDib24, UnscaledRow<Depth::D24, Mode::Plain>)
VW_DEFINE_ROW(vwRowRgba32ToDib32, UnscaledRow<Depth::D32, Mode::Plain>)
VW_DEFINE_ROW(vwRowRgba32ChannelToDib15, UnscaledRow<Depth::D15, Mode::Channel>)
VW_DEFINE_ROW(vwRowRgba32ChannelToDib16, UnscaledRow<Depth::D16, Mode::Channel>)
VW_DEFINE_ROW(vwRowRgba32ChannelToDib24, UnscaledRow<Depth::D24, Mode::Channel>)
VW_DEFINE_ROW(vwRowRgba32ChannelToDib32, UnscaledRow<Depth::D32, Mode::Channel>)
VW_DEFINE_ROW(vwRowRgba32ToDib15WithMask, UnscaledRow<Depth::D15, Mode::WithMask>)
VW_DEFINE_ROW(vwRowRgba32ToDib16WithMask, UnscaledRow<Depth::D16, Mode::WithMask>)
VW_DEFINE_ROW(vwRowRgba32ToDib24WithMask, UnscaledRow<Depth::D24, Mode::WithMask>)
VW_DEFINE_ROW(vwRowRgba32ToDib32WithMask, UnscaledRow<Depth::D32, Mode::WithMask>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib15, ScaledRow<Depth::D15, Mode::Plain>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib16, ScaledRow<Depth::D16, Mode::Plain>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib24, ScaledRow<Depth::D24, Mode::Plain>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib32, ScaledRow<Depth::D32, Mode::Plain>)
VW_DEFINE_ROW(vwRowScaleRgba32ChannelToDib15, ScaledRow<Depth::D15, Mode::Channel>)
VW_DEFINE_ROW(vwRowScaleRgba32ChannelToDib16, ScaledRow<Depth::D16, Mode::Channel>)
VW_DEFINE_ROW(vwRowScaleRgba32ChannelToDib24, ScaledRow<Depth::D24, Mode::Channel>)
VW_DEFINE_ROW(vwRowScaleRgba32ChannelToDib32, ScaledRow<Depth::D32, Mode::Channel>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib15WithMask, ScaledRow<Depth::D15, Mode::WithMask>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib16WithMask, ScaledRow<Depth::D16, Mode::WithMask>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib24WithMask, ScaledRow<Depth::D24, Mode::WithMask>)
VW_DEFINE_ROW(vwRowScaleRgba32ToDib32WithMask, ScaledRow<Depth::D32, Mode::WithMask>)
VW_DEFINE_ROW(vwRowScaleRgba32BlendAlphaToDib16, ScaledRow<Depth::D16, Mode::BlendAlpha>)
VW_DEFINE_ROW(vwRowScaleRgba32BlendAlphaToDib24, ScaledRow<Depth::D24, Mode::BlendAlpha>)
VW_DEFINE_ROW(vwRowScaleRgba32BlendAlphaToDib32, ScaledRow<Depth::D32, Mode::BlendAlpha>)
VW_DEFINE_ROW(vwRowDib15Clear, Clear<2>)
VW_DEFINE_ROW(vwRowDib16Clear, Clear<2>)
VW_DEFINE_ROW(vwRowDib24Clear, Clear<3>)
VW_DEFINE_ROW(vwRowDib32Clear, Clear<4>)
VW_DEFINE_ROW(vwRowScale2Rgba32ToDib16, Nothing)
VW_DEFINE_ROW(vwRowScale2Rgba32ToDib24, Nothing)
VW_DEFINE_ROW(vwRowScale2Rgba32ToDib24WithMask, Nothing)
VW_DEFINE_ROW(vwRowScale4Rgba32ToDib24, Nothing)
VW_DEFINE_ROW(vwRowScale4Rgba32ToDib24WithMask, Nothing)
VW_DEFINE_ROW(vwRowScale2Rgba32ToDib32, Nothing)
VW_DEFINE_ROW(vwRowScale2Rgba32ToDib32WithMask, Nothing)
VW_DEFINE_ROW(vwRowScale4Rgba32ToDib32, Nothing)
VW_DEFINE_ROW(vwRowScale4Rgba32ToDib32WithMask, Nothing)
VW_DEFINE_ROW(vwRowScale2Rgba32ChannelToDib24, FillGrey3F<3>)
VW_DEFINE_ROW(vwRowScale4Rgba32ChannelToDib24, FillGrey3F<3>)
VW_DEFINE_ROW(vwRowScale2Rgba32ChannelToDib32, FillGrey3F<4>)
VW_DEFINE_ROW(vwRowScale4Rgba32ChannelToDib32, FillGrey3F<4>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32WithDib16, BlendRow<Depth::D16, Mode::Plain>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32WithDib24, BlendRow<Depth::D24, Mode::Plain>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32WithDib32, BlendRow<Depth::D32, Mode::Plain>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32ChannelWithDib16, BlendRow<Depth::D16, Mode::Channel>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32ChannelWithDib24, BlendRow<Depth::D24, Mode::Channel>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32ChannelWithDib32, BlendRow<Depth::D32, Mode::Channel>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32WithDib16WithMask, BlendRow<Depth::D16, Mode::WithMask>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32WithDib24WithMask, BlendRow<Depth::D24, Mode::WithMask>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32WithDib32WithMask, BlendRow<Depth::D32, Mode::WithMask>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32BlendAlphaWithDib16, BlendRow<Depth::D16, Mode::BlendAlpha>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32BlendAlphaWithDib24, BlendRow<Depth::D24, Mode::BlendAlpha>)
VW_DEFINE_ROW(vwBlendRowScaleRgba32BlendAlphaWithDib32, BlendRow<Depth::D32, Mode::BlendAlpha>)
#undef VW_DEFINE_ROW

void vwRowDib15Fill(BYTE* row, DWORD value, DWORD count)
{
    // count is in pixels, and value is a word already packed for the destination, so the same loop
    // serves 5-5-5 and 5-6-5.
    for (; count > 0; --count, row += 2)
        StoreWord(row, value & 0xFFFF);
}

void vwRowDib16Fill(BYTE* row, DWORD value, DWORD count)
{
    vwRowDib15Fill(row, value, count);
}

void vwRowDib24Fill(BYTE* row, DWORD value, DWORD count)
{
    for (; count > 0; --count, row += 3) {
        // The low byte goes first: 0x112233 is stored as 33, 22, 11. The top byte of value is
        // ignored.
        row[0] = static_cast<BYTE>(value);
        row[1] = static_cast<BYTE>(value >> 8);
        row[2] = static_cast<BYTE>(value >> 16);
    }
}

void vwRowDib32Fill(BYTE* row, DWORD value, DWORD count)
{
    for (; count > 0; --count, row += 4) {
        row[0] = static_cast<BYTE>(value);
        row[1] = static_cast<BYTE>(value >> 8);
        row[2] = static_cast<BYTE>(value >> 16);
        row[3] = static_cast<BYTE>(value >> 24);
    }
}

// The three scale classes above 1 share one set of scaled rows; blend alpha
// always steps (its scaled row gives the unscaled result at 1:1).
#define VW_COPY_GROUP(d)                                                                                               \
    vwRowRgba32ToDib##d, vwRowRgba32ChannelToDib##d, vwRowRgba32ToDib##d##WithMask, BLEND_ALPHA_##d,                   \
        vwRowScaleRgba32ToDib##d, vwRowScaleRgba32ChannelToDib##d, vwRowScaleRgba32ToDib##d##WithMask,                 \
        BLEND_ALPHA_##d, vwRowScaleRgba32ToDib##d, vwRowScaleRgba32ChannelToDib##d,                                    \
        vwRowScaleRgba32ToDib##d##WithMask, BLEND_ALPHA_##d, vwRowScaleRgba32ToDib##d,                                 \
        vwRowScaleRgba32ChannelToDib##d, vwRowScaleRgba32ToDib##d##WithMask, BLEND_ALPHA_##d
// These names may follow the group macro because they are expanded only where the group is used.
// They must all exist before the table.
#define BLEND_ALPHA_24 vwRowScaleRgba32BlendAlphaToDib24
#define BLEND_ALPHA_15 Nothing
#define BLEND_ALPHA_16 vwRowScaleRgba32BlendAlphaToDib16
#define BLEND_ALPHA_32 vwRowScaleRgba32BlendAlphaToDib32
// A place is 16 times the depth group (24, 15, 16, 32) plus 4 times the scale class plus the mode
// (plain, channel, mask, blend alpha). The masked 16-bit row of scale class 1 is at 32 + 4 + 2 =
// 38. Reordering the entries changes what an index selects.
VWROWFUNCTION g_pfnvwRowRgba32ToDib[VW_ROW_TABLE_SIZE] = {VW_COPY_GROUP(24), VW_COPY_GROUP(15), VW_COPY_GROUP(16),
                                                          VW_COPY_GROUP(32)};
#undef VW_COPY_GROUP
#undef BLEND_ALPHA_24
#undef BLEND_ALPHA_15
#undef BLEND_ALPHA_16
#undef BLEND_ALPHA_32

#define VW_BLEND_CLASS(d)                                                                                              \
    vwBlendRowScaleRgba32WithDib##d, vwBlendRowScaleRgba32ChannelWithDib##d,                                           \
        vwBlendRowScaleRgba32WithDib##d##WithMask, vwBlendRowScaleRgba32BlendAlphaWithDib##d
// Blending has no separate unscaled rows, so the four scale classes repeat the same four
// functions.
#define VW_BLEND_GROUP(d) VW_BLEND_CLASS(d), VW_BLEND_CLASS(d), VW_BLEND_CLASS(d), VW_BLEND_CLASS(d)
// Four of these fill the 16 places of the 15-bit group, so an index means the same depth, class
// and mode in both tables.
#define VW_NOTHING4 Nothing, Nothing, Nothing, Nothing
// A 15-bit destination is never blended.
VWROWFUNCTION g_pfnvwBlendRowRgba32WithDib[VW_ROW_TABLE_SIZE] = {
    VW_BLEND_GROUP(24), VW_NOTHING4, VW_NOTHING4, VW_NOTHING4, VW_NOTHING4, VW_BLEND_GROUP(16), VW_BLEND_GROUP(32)};
#undef VW_BLEND_CLASS
#undef VW_BLEND_GROUP
#undef VW_NOTHING4

} // extern "C"
