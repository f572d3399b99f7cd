/*
 * Runs a codec manager and its channels over real pictures, and checks the scheme objects that
 * describe what a channel codes. On the usual path, scheme() describes the coding and channelFor()
 * fetches a channel for it; samples422() or noise422() makes samples, packFrame() lays them out as
 * bytes, the channel codes and decodes them, and unpackFrame() gives samples back for
 * AbsoluteDifference(). The alpha tests compare bytes instead, because their coding must lose
 * nothing. Tests that count cached channels start from a new manager, so the counts begin at
 * nothing. Managers and channels are reference counted and sit in smart pointers that call
 * Release; each test declares its manager first, so its channels are let go before it.
 */
#include <pendra/codec_manager.h>

#include <kestral/line_planar_formats.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>

#include <tovaline_testing/media_decode.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Managers are released, never deleted: their destructor is protected.
struct ManagerRelease {
    void operator()(SWCodecManager* m) const { m->Release(); }
};
using Manager = std::unique_ptr<SWCodecManager, ManagerRelease>;

// The smart pointer takes over the new object without an AddRef, so its one Release pairs with the
// construction. A failed Initialize is reported, but the manager is still returned and the calling
// test goes on.
Manager newManager()
{
    Manager m(new SWCodecManager());
    EXPECT_EQ(m->Initialize(), S_OK);
    return m;
}

// Builds the scheme most tests ask for a channel with. A `decoding` of 0 asks for an encoder and 1
// for a decoder. The default dominance of 2 goes with the progressive HD rasters; the 576-line
// cases pass 1 and the 480-line case passes 0.
CompressionScheme scheme(LONG decoding, ULONG type, const GUID& format, ULONG width, LONG height, LONG dominance = 2)
{
    CompressionScheme s(decoding);
    s.SetUncImageFormat(format);
    // The size must come before the dominance, because setting a size also picks a dominance: 720
    // × 576 sets it to 1. In the other order the caller's value would be overwritten.
    s.SetUncImageSize(width, height);
    s.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(dominance));
    s.SetFieldOrder(0);
    s.SetCompressionType(type);
    return s;
}

// The helpers below run over whole HD frames in an unoptimised test build: they
// fill sized buffers through pointers, not element by element through the
// containers' calls.

// A smooth test picture: 8-bit CbYCrY or 10-bit v210 rows, as the system stores them.
std::vector<std::uint16_t> samples422(int width, int height, int bits)
{
    // Per row: Cb Y Cr Y per pair of pixels.
    const std::size_t pairs = static_cast<std::size_t>(width + 1) / 2;
    // An odd width is rounded up to a whole pair of pixels, since each pair shares one Cb and one
    // Cr. A 720 × 486 picture has 360 pairs per row, so 1440 samples per row and 699,840 in all.
    std::vector<std::uint16_t> s(4 * pairs * static_cast<std::size_t>(height));
    std::uint16_t* out = s.data();
    // For 10 bits the top code is 1023, so chroma runs from 255 to at most 766 and luma from 127
    // to below 894, clear of both ends of the range. Cb changes across the picture, Cr down it and
    // Y along the diagonal, so swapped components or misplaced rows give large differences.
    int top = (1 << bits) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            *out++ = static_cast<std::uint16_t>(top / 4 + (top / 2) * x / width);
            *out++ = static_cast<std::uint16_t>(top / 8 + (top * 3 / 4) * (x + y) / (width + height));
            *out++ = static_cast<std::uint16_t>(top / 4 + (top / 2) * y / height);
            *out++ = static_cast<std::uint16_t>(top / 8 + (top * 3 / 4) * (x + 1 + y) / (width + height));
        }
    return s;
}

// Noise over the whole code range, the same on every call: the hardest picture to code.
std::vector<std::uint16_t> noise422(int width, int height, int bits)
{
    std::vector<std::uint16_t> s(static_cast<std::size_t>(width + 1) / 2 * 4 * static_cast<std::size_t>(height));
    std::uint32_t state = 12345;
    for (std::uint16_t& v : s) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every platform. The low bits of such a generator repeat after short periods, which is
        // why the next line drops eight of them before it masks the code: with 10 bits the mask is
        // 1023.
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>((state >> 8) & ((1u << bits) - 1));
    }
    return s;
}

// Frames of 16 "bits" are 2.14 fixed-point CbYCrY at video levels: 8-bit code / 255,
// so 10-bit code 1020 is 1.0 (16384).
constexpr int kS2_14 = 16;
// Frames of 17 "bits" hold each 10-bit code in the top bits of a little-endian 16-bit word.
constexpr int kTop10Of16 = 17;

// Lays samples in Cb Y Cr Y order out as the bytes of one frame. `bits` picks the layout and is a
// real depth only for 8 and 10; kS2_14 and kTop10Of16 both expect 10-bit codes as input.
// unpackFrame must be changed together with this function, as it reads the same layouts back.
std::vector<std::uint8_t> packFrame(const std::vector<std::uint16_t>& s, int width, int height, int bits)
{
    const std::uint16_t* in = s.data();
    const std::size_t count = s.size();
    if (bits == kTop10Of16) {
        std::vector<std::uint8_t> frame(2 * count);
        for (std::size_t i = 0; i < count; ++i) {
            // The code moves up six bits and is split low byte first. Code 513 becomes the word
            // 0x8040, stored as 0x40 and 0x80; the cast drops the bits that belong in the second
            // byte.
            frame[2 * i] = static_cast<std::uint8_t>(in[i] << 6);
            frame[2 * i + 1] = static_cast<std::uint8_t>(in[i] >> 2);
        }
        return frame;
    }
    if (bits == kS2_14) {
        std::vector<std::uint8_t> frame(2 * count);
        std::uint8_t* out = frame.data();
        for (std::size_t i = 0; i < count; ++i) {
            // Code 512 becomes 8224, which unpackFrame turns back into 512. One code step is about
            // 16 fixed-point units, so rounding both ways loses nothing, and the top code 1023
            // gives 16432, which still fits a signed 16-bit word.
            const auto fixed = static_cast<std::uint16_t>(std::lround(in[i] * 16384.0 / 1020.0));
            *out++ = static_cast<std::uint8_t>(fixed);
            *out++ = static_cast<std::uint8_t>(fixed >> 8);
        }
        return frame;
    }
    if (bits == 8) {
        std::vector<std::uint8_t> frame(count);
        std::uint8_t* out = frame.data();
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>(in[i]);
        return frame;
    }
    // v210: three 10-bit samples per little-endian word from the lowest bit, rows of whole 48-pixel blocks.
    std::size_t rowBytes = static_cast<std::size_t>(width + 47) / 48 * 128;
    // A block of 48 pixels is 96 samples, or 32 words of 4 bytes, hence 128 bytes. A 1280-pixel
    // row needs 27 blocks, or 3456 bytes, although its samples fill only 854 words (3416 bytes);
    // the zero fill covers the rest.
    std::vector<std::uint8_t> frame(rowBytes * height, 0);
    // Counts two samples per pixel, which agrees with the rows of samples422 and noise422 only
    // when the width is even. With an odd width each row would start one pair short of the row
    // before.
    std::size_t perRow = static_cast<std::size_t>(width) * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = in + y * perRow;
        std::uint8_t* out = frame.data() + y * rowBytes;
        // Input moves on by three samples while output moves on by one 4-byte word. A 1280-pixel
        // row has 2560 samples, so its last word holds a single one; the test on `i + k` in the
        // inner loop stops it from reading into the next row.
        for (std::size_t i = 0; i < perRow; i += 3, out += 4) {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 3 && i + k < perRow; ++k)
                word |= std::uint32_t(row[i + k] & 0x3FF) << (10 * k);
            // Writing the bytes by shifts gives little-endian words whatever the byte order of the
            // machine.
            for (int b = 0; b < 4; ++b)
                out[b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
    }
    return frame;
}

// The inverse of packFrame, for the same `bits` values, returning samples in Cb Y Cr Y order. The
// two 16-bit layouts take the sample count from the frame's size; the 8-bit and v210 layouts take
// it from width and height, so there the frame must hold at least that many bytes.
std::vector<std::uint16_t> unpackFrame(const std::vector<std::uint8_t>& frame, int width, int height, int bits)
{
    const std::uint8_t* in = frame.data();
    if (bits == kTop10Of16) {
        // The six bits below the code are 0 in every word written.
        std::vector<std::uint16_t> s(frame.size() / 2);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const unsigned word = in[2 * i] | in[2 * i + 1] << 8;
            // A word with a stray low bit becomes 0xFFFF, at least 64,512 away from any 10-bit
            // code. In a 1280 × 720 picture of 1,843,200 samples, fifteen such words already lift
            // the mean difference above 0.5, so a layout error cannot hide in the average.
            s[i] = static_cast<std::uint16_t>((word & 0x3F) ? 0xFFFF : word >> 6);
        }
        return s;
    }
    if (bits == kS2_14) {
        std::vector<std::uint16_t> s(frame.size() / 2);
        std::uint16_t* out = s.data();
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The word is signed, so a value below black stays negative: -16 rounds to code -1,
            // and the cast below wraps that to 65535. The error then shows as a large difference
            // instead of passing for a dark sample.
            const auto fixed = static_cast<std::int16_t>(in[2 * i] | in[2 * i + 1] << 8);
            out[i] = static_cast<std::uint16_t>(std::lround(fixed * 1020.0 / 16384.0));
        }
        return s;
    }
    if (bits == 8) {
        std::vector<std::uint16_t> s(static_cast<std::size_t>(width) * 2 * height);
        std::uint16_t* out = s.data();
        for (std::size_t i = 0; i < s.size(); ++i)
            out[i] = in[i];
        return s;
    }
    // The same stride as in packFrame. Rows are addressed through it because the padding after the
    // last sample of a row is not part of the picture.
    std::size_t rowBytes = static_cast<std::size_t>(width + 47) / 48 * 128;
    std::size_t perRow = static_cast<std::size_t>(width) * 2;
    std::vector<std::uint16_t> s(perRow * height);
    std::uint16_t* out = s.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = in + y * rowBytes;
        for (std::size_t i = 0; i < perRow; ++i) {
            // Sample i lies in word i / 3, shifted up by 10 bits for each place within it. Sample
            // 4 is in the word at byte 4 and is shifted down by 10.
            const std::uint8_t* at = row + 4 * (i / 3);
            // The top byte is widened to unsigned before the shift; as an int, a byte of 128 or
            // more would be shifted into the sign bit.
            const std::uint32_t word = at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24;
            *out++ = static_cast<std::uint16_t>((word >> (10 * (i % 3))) & 0x3FF);
        }
    }
    return s;
}

// The summed absolute difference of `count` samples from `from` on.
double AbsoluteDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b, std::size_t from,
                          std::size_t count)
{
    // Both vectors must reach `from + count`, as nothing here checks it. The samples are widened
    // to int before subtracting, so a decoded value below the original counts as its distance and
    // does not wrap.
    const std::uint16_t* x = a.data() + from;
    const std::uint16_t* y = b.data() + from;
    double total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += std::abs(int(x[i]) - int(y[i]));
    return total;
}

struct Released {
    void operator()(CodecChannel* c) const { c->Release(); }
};
using Channel = std::unique_ptr<CodecChannel, Released>;

// The scheme is taken by value because GetCodecChannel wants a pointer it may write through. When
// the request is refused, the failure is recorded and the returned pointer is null if the manager
// set none, so callers that go on to use the channel assert it first.
Channel channelFor(SWCodecManager* m, CompressionScheme s)
{
    CodecChannel* c = nullptr;
    EXPECT_EQ(m->GetCodecChannel(&s, &c), S_OK);
    return Channel(c);
}

TEST(CodecManager, EqualSchemesShareOneCachedChannel)
{
    Manager m = newManager();
    CompressionScheme s = scheme(0, 1, MFIF_CbYCrY709_16, 1920, 1080);
    Channel a = channelFor(m.get(), s);
    Channel b = channelFor(m.get(), s);
    ASSERT_TRUE(a && b);
    // Identity is compared, not behaviour: the second request must hand out the very object the
    // first one got, with one more use counted.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(m->CachedUseCount(s), 2);
    b.reset();
    EXPECT_EQ(m->CachedUseCount(s), 1);
    // One user and the cache hold it.
    EXPECT_EQ(a->AddRef(), 3u);
    // Takes back the extra reference from the AddRef above, so that the reset below lets go of the
    // last user and only the cache still holds the channel.
    a->Release();
    a.reset();
    // Nothing evicts a channel nobody uses: it stays initialised for the next request.
    EXPECT_EQ(m->CachedChannelCount(), 1u);
}

TEST(CodecManager, WhichSchemesShareAChannel)
{
    Manager m = newManager();
    CompressionScheme hd = scheme(0, 1, MFIF_CbYCrY709_16, 1920, 1080);
    Channel base = channelFor(m.get(), hd);

    // The video configuration differs but the raster, format and direction do not, and the manager
    // still hands out the base channel. The configuration therefore does not take part in the
    // match.
    CompressionScheme otherConfig = hd;
    otherConfig.SetVideoConfig(static_cast<KQVideoConfig>(1));
    CompressionScheme narrower = scheme(0, 1, MFIF_CbYCrY709_16, 1440, 1080);
    CompressionScheme decoding = scheme(1, 1, MFIF_CbYCrY709_16, 1920, 1080);
    ASSERT_EQ(narrower.CreateKey(), hd.CreateKey()); // the key alone cannot tell the rasters apart
    // Each channel fetched here is a temporary, released at the end of its statement. The cache
    // keeps it, which is why three channels are counted at the end: the base, the narrower raster
    // and the decoder.
    EXPECT_EQ(channelFor(m.get(), otherConfig).get(), base.get());
    EXPECT_NE(channelFor(m.get(), narrower).get(), base.get());
    EXPECT_NE(channelFor(m.get(), decoding).get(), base.get());
    EXPECT_EQ(m->CachedChannelCount(), 3u);
}

TEST(CodecManager, AChannelReleasedAfterCleanupIsDeletedByItsLastHolder)
{
    Manager m = newManager();
    Channel held = channelFor(m.get(), scheme(1, 1, MFIF_CbYCrY_16, 720, 576));
    EXPECT_EQ(m->Cleanup(), S_OK);
    EXPECT_EQ(m->CachedChannelCount(), 0u);
    // Two references are the holder's and the one just added. A cache that still kept the channel
    // after Cleanup would make it three.
    EXPECT_EQ(held->AddRef(), 2u);
    EXPECT_EQ(held->Release(), 1u);
}

TEST(CodecManager, RefusedSchemesCacheNothing)
{
    Manager m = newManager();
    // A non-null start value that is never dereferenced. The null check further down can then pass
    // only if the refused call itself cleared the pointer.
    CodecChannel* c = reinterpret_cast<CodecChannel*>(1);
    EXPECT_EQ(m->GetCodecChannel(nullptr, &c), E_INVALIDARG);
    CompressionScheme unknown = scheme(0, 999, MFIF_CbYCrY_16, 720, 576);
    EXPECT_EQ(m->GetCodecChannel(&unknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(m->GetCodecChannel(&unknown, &c), E_FAIL);
    EXPECT_EQ(c, nullptr);
    // A format no codec takes (RGB into the HD intermediate codec).
    CompressionScheme rgb = scheme(0, 1235, MFIF_RGBA_RAW_32, 1920, 1080);
    EXPECT_EQ(m->GetCodecChannel(&rgb, &c), E_FAIL);
    EXPECT_EQ(m->CachedChannelCount(), 0u);
}

TEST(CodecManager, ChannelsBeforeInitRefuseWork)
{
    Manager m = newManager();
    // Bare adds nothing to CodecChannel. It is created here directly with a null argument instead
    // of being fetched from the manager, so nothing has initialised it when the calls below are
    // made.
    struct Bare : CodecChannel {
        using CodecChannel::CodecChannel;
    };
    Channel bare(new Bare(nullptr));
    std::uint8_t a[16] = {}, b[16] = {};
    ULONG offset = 0, size = 0, extra = 0;
    EXPECT_EQ(bare->EncodeBuffer(a, 16, b, 16, &offset, &size, &extra), E_UNEXPECTED);
    EXPECT_EQ(bare->DecodeBuffer(a, 16, b, 16, FALSE), E_UNEXPECTED);
    void* out = nullptr;
    EXPECT_EQ(bare->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, bare.get());
    // Gives back the reference that the successful QueryInterface added. Without it the channel
    // would outlive its smart pointer.
    bare->Release();
    EXPECT_EQ(bare->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    // A refused interface must also clear the output pointer, which still held the channel's
    // address from the successful query above.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bare->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(CodecManager, UncompressedRoundTripIsBitExactAndShortBuffersAreRefused)
{
    Manager m = newManager();
    const int w = 720, h = 486;
    std::vector<std::uint8_t> frame = packFrame(samples422(w, h, 8), w, h, 8);
    Channel enc = channelFor(m.get(), scheme(0, 1, MFIF_CbYCrY_16, w, h));
    Channel dec = channelFor(m.get(), scheme(1, 1, MFIF_CbYCrY_16, w, h));
    ASSERT_TRUE(enc && dec);
    std::vector<std::uint8_t> coded(frame.size()), back(frame.size());
    // Offset and extra start at 9 so that the zeros expected below prove that the call wrote them.
    ULONG offset = 9, size = 0, extra = 9;
    ASSERT_EQ(enc->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                                static_cast<ULONG>(coded.size()), &offset, &size, &extra),
              S_OK);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(extra, 0u);
    ASSERT_EQ(size, frame.size());
    ASSERT_EQ(dec->DecodeBuffer(coded.data(), size, back.data(), static_cast<ULONG>(back.size()), FALSE), S_OK);
    EXPECT_EQ(back, frame);

    // One byte short is the tightest case of a buffer that is too small. The 0xEE fill shows at
    // the end that neither the encoder nor the decoder wrote part of a frame before refusing.
    std::vector<std::uint8_t> tooSmall(frame.size() - 1, 0xEE);
    EXPECT_EQ(enc->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), tooSmall.data(),
                                static_cast<ULONG>(tooSmall.size()), &offset, &size, &extra),
              E_FAIL);
    // Passes the frame's own size instead of `size`, because the failed encode above was given
    // that variable and may have changed it.
    EXPECT_EQ(dec->DecodeBuffer(coded.data(), static_cast<ULONG>(frame.size()), tooSmall.data(),
                                static_cast<ULONG>(tooSmall.size()), FALSE),
              E_FAIL);
    EXPECT_EQ(tooSmall, std::vector<std::uint8_t>(frame.size() - 1, 0xEE));
}

// One row of a round-trip table. `bits` is handed to packFrame and unpackFrame, so it may be
// kS2_14 or kTop10Of16 as well as a true depth; the tolerance then counts in 10-bit codes.
struct CodecCase {
    const char* what;
    ULONG type;
    GUID format;
    int width, height, bits;
    LONG dominance;
    double tolerance; // mean absolute difference, in the frame's own codes
};

TEST(CodecManager, CompressedRoundTripsStayWithinTheCodecsTolerance)
{
    const CodecCase cases[] = {
        {"HD intermediate, 10-bit 1080p", 1235, MFIF_CbYCrY709_V210, 1920, 1080, 10, 2, 2.0},
        // Within half a 10-bit code: a path through 8 bits alone is off by more than one.
        {"HD intermediate, 10-bit 720p", 1250, MFIF_CbYCrY709_V210, 1280, 720, 10, 2, 0.5},
        {"HD intermediate, 8-bit 720p from 10-bit codes", 1251, MFIF_CbYCrY709_V210, 1280, 720, 10, 2, 2.0},
        {"HD intermediate from 2.14 fixed point", 1235, MFIF_CbYCrY709_S2_14, 1920, 1080, kS2_14, 2, 2.0},
        // The 10-bit pictures the MXF reader decodes into: the codes in 16-bit words.
        {"HD intermediate, 10-bit 720p in 16-bit words", 1250, MFIF_CbYCrY709_10_6, 1280, 720, kTop10Of16, 2, 0.5},
        {"HD intermediate, 8-bit 720p in 16-bit words", 1251, MFIF_CbYCrY709_10_6, 1280, 720, kTop10Of16, 2, 2.0},
        {"JPEG-based, 8-bit", 77, MFIF_CbYCrY_16, 720, 576, 8, 1, 2.0},
        {"MPEG IMX", 160, MFIF_CbYCrY_16, 720, 576, 8, 1, 2.0},
        {"DV 625 lines", 140, MFIF_CbYCrY_16, 720, 576, 8, 1, 3.0},
        {"DV 525 lines", 140, MFIF_CbYCrY_16, 720, 480, 8, 0, 3.0},
    };
    Manager m = newManager();
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The two 16-bit layouts carry 10-bit codes, so the picture is made with 10 bits for them
        // and with the case's own depth otherwise.
        std::vector<std::uint16_t> original =
            samples422(c.width, c.height, c.bits == kS2_14 || c.bits == kTop10Of16 ? 10 : c.bits);
        std::vector<std::uint8_t> frame = packFrame(original, c.width, c.height, c.bits);
        Channel enc = channelFor(m.get(), scheme(0, c.type, c.format, c.width, c.height, c.dominance));
        Channel dec = channelFor(m.get(), scheme(1, c.type, c.format, c.width, c.height, c.dominance));
        ASSERT_TRUE(enc && dec);
        std::vector<std::uint8_t> coded(frame.size()), back(frame.size());
        ULONG offset = 0, size = 0, extra = 0;
        ASSERT_EQ(enc->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                                    static_cast<ULONG>(coded.size()), &offset, &size, &extra),
                  S_OK);
        ASSERT_GT(size, 0u);
        // A coded frame as large as the picture would mean that the channel had passed it through
        // without compressing it.
        EXPECT_LT(size, frame.size());
        // The coded frame need not begin at the start of the buffer: the encoder reports where it
        // begins in `offset`, and `size` counts from there.
        ASSERT_EQ(dec->DecodeBuffer(coded.data() + offset, size, back.data(), static_cast<ULONG>(back.size()), FALSE),
                  S_OK);
        std::vector<std::uint16_t> decoded = unpackFrame(back, c.width, c.height, c.bits);
        ASSERT_EQ(decoded.size(), original.size());
        const double total = AbsoluteDifference(decoded, original, 0, original.size());
        // The tolerance bounds the mean. For a 1280 × 720 picture with 1,843,200 samples, a
        // tolerance of 0.5 allows a summed difference below 921,600.
        EXPECT_LT(total / original.size(), c.tolerance);

        // A decoded frame larger than the caller's buffer is refused, not written past its end.
        std::vector<std::uint8_t> small(frame.size() / 2, 0xEE);
        EXPECT_EQ(dec->DecodeBuffer(coded.data() + offset, size, small.data(), static_cast<ULONG>(small.size()), FALSE),
                  E_FAIL);
        EXPECT_EQ(small, std::vector<std::uint8_t>(frame.size() / 2, 0xEE));
        // A destination too small for the coded frame is an error.
        std::vector<std::uint8_t> tiny(16);
        // Stays last in the loop body, because it is given the same `offset` and `size` that the
        // decode calls above still need.
        EXPECT_EQ(
            enc->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), tiny.data(), 16, &offset, &size, &extra),
            E_FAIL);
    }
}

// A channel codes frame after frame with the same planes: each coded frame holds
// its own picture only, in every band of its rows.
TEST(CodecManager, FramesCodedInTurnByOneChannelEachHoldTheirOwnPicture)
{
    const CodecCase cases[] = {
        {"HD intermediate, 10-bit 720p", 1250, MFIF_CbYCrY709_V210, 1280, 720, 10, 2, 0.5},
        {"HD intermediate from 2.14 fixed point", 1235, MFIF_CbYCrY709_S2_14, 1920, 1080, kS2_14, 2, 2.0},
        {"JPEG-based, 8-bit", 77, MFIF_CbYCrY_16, 720, 576, 8, 1, 2.0},
    };
    Manager m = newManager();
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int bits = c.bits == kS2_14 ? 10 : c.bits;
        const std::vector<std::uint16_t> first = samples422(c.width, c.height, bits);
        // The second picture is the first one inverted, so luma code 127 becomes 896. Anything
        // left over from the previous frame then differs strongly from what the current one should
        // show.
        std::vector<std::uint16_t> second = first;
        for (std::uint16_t& v : second)
            v = static_cast<std::uint16_t>(((1 << bits) - 1) - v);
        Channel enc = channelFor(m.get(), scheme(0, c.type, c.format, c.width, c.height, c.dominance));
        Channel dec = channelFor(m.get(), scheme(1, c.type, c.format, c.width, c.height, c.dominance));
        ASSERT_TRUE(enc && dec);
        // The first picture comes back after the second, so leftovers are looked for in both
        // directions.
        const std::vector<std::uint16_t>* const pictures[] = {&first, &second, &first};
        for (const std::vector<std::uint16_t>* original : pictures) {
            std::vector<std::uint8_t> frame = packFrame(*original, c.width, c.height, c.bits);
            std::vector<std::uint8_t> coded(frame.size()), back(frame.size());
            ULONG offset = 0, size = 0, extra = 0;
            ASSERT_EQ(enc->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                                        static_cast<ULONG>(coded.size()), &offset, &size, &extra),
                      S_OK);
            ASSERT_EQ(dec->DecodeBuffer(coded.data() + offset, size, back.data(), static_cast<ULONG>(back.size()),
                                        FALSE),
                      S_OK);
            const std::vector<std::uint16_t> decoded = unpackFrame(back, c.width, c.height, c.bits);
            ASSERT_EQ(decoded.size(), original->size());
            // The mean difference of the top, middle and bottom rows of the picture.
            const std::size_t perRow = original->size() / static_cast<std::size_t>(c.height);
            for (int row : {0, c.height / 2, c.height - 1}) {
                SCOPED_TRACE(row);
                const double total =
                    AbsoluteDifference(decoded, *original, perRow * static_cast<std::size_t>(row), perRow);
                // A single row may stray further than the picture's mean, so it gets twice the
                // tolerance: 1.0 for the 10-bit 720-line case.
                EXPECT_LT(total / static_cast<double>(perRow), 2 * c.tolerance);
            }
        }
    }
}

// A 10-bit frame by lines (each line its Y, then its Cb, then its Cr codes) codes
// to the very bytes of the packed 2.14 frame that holds the same codes, whether
// its planes lie on the vector width (lent to the encoder as they are) or not,
// and whether the picture is smooth or noise that the encoder codes again with
// its whole range of quantisers.
TEST(CodecManager, LinePlanesCodeToTheBytesOfThePacked2_14FrameOfTheSameCodes)
{
    Manager m = newManager();
    EXPECT_EQ(CodecChannel::GetComponentType(MFIF_YCbCr709_422_10_LP), DF_ComponentType_10BitLinePlanes);
    EXPECT_TRUE(m->IsUncFormatSupported(1235, MFIF_YCbCr709_422_10_LP));
    EXPECT_TRUE(m->IsUncFormatSupported(1250, MFIF_YCbCr_422_10_LP));
    // The 8-bit members and the other codecs keep to the packed layouts.
    EXPECT_FALSE(m->IsUncFormatSupported(1237, MFIF_YCbCr709_422_10_LP));
    EXPECT_FALSE(m->IsUncFormatSupported(77, MFIF_YCbCr_422_10_LP));

    // The 720-line member: the same coder as the 1080-line one, on fewer pixels.
    const int width = 1280, height = 720;
    // One row of line planes holds 1280 luma codes (2560 bytes), then 640 Cb and 640 Cr codes
    // (1280 bytes each), 5120 bytes in all. The packed 2.14 frame has the same size, so one
    // constant serves both.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4, frameBytes = rowBytes * height;
    std::vector<std::uint8_t> room(frameBytes + 128);
    // Moves up to the next 64-byte boundary: an address 16 past one gets 48 added. The outer
    // remainder turns 64 into 0 for an address that is already aligned. At most 63 bytes go here
    // and 2 more to the unaligned run, within the 128 spare bytes of `room`.
    std::uint8_t* const onTheVectorWidth =
        room.data() + (64 - reinterpret_cast<std::uintptr_t>(room.data()) % 64) % 64;
    Channel fromPacked = channelFor(m.get(), scheme(0, 1250, MFIF_CbYCrY709_S2_14, width, height));
    Channel fromLines = channelFor(m.get(), scheme(0, 1250, MFIF_YCbCr709_422_10_LP, width, height));
    ASSERT_TRUE(fromPacked && fromLines);
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noise" : "smooth");
        const std::vector<std::uint16_t> codes = noisy ? noise422(width, height, 10) : samples422(width, height, 10);
        const std::vector<std::uint8_t> packed = packFrame(codes, width, height, kS2_14);
        std::vector<std::uint8_t> a(frameBytes), b(frameBytes);
        ULONG offsetA = 0, sizeA = 0, extra = 0;
        ASSERT_EQ(fromPacked->EncodeBuffer(const_cast<std::uint8_t*>(packed.data()), static_cast<ULONG>(packed.size()),
                                           a.data(), static_cast<ULONG>(a.size()), &offsetA, &sizeA, &extra),
                  S_OK);
        ASSERT_EQ(sizeA, 458752u);
        // The second start is two bytes further on, so it still fits 16-bit samples but is off the
        // 64-byte boundary.
        for (std::uint8_t* lines : {onTheVectorWidth, onTheVectorWidth + 2}) {
            SCOPED_TRACE(lines == onTheVectorWidth ? "planes on the vector width" : "planes off it");
            // The planes are written afresh for each start address, because the two placements
            // overlap in `room` and the second overwrites the first.
            const std::uint16_t* in = codes.data();
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = lines + rowBytes * y;
                // All of a row's luma comes first at two bytes per pixel. Cb and Cr follow with
                // one 16-bit code per two pixels, which makes each of them `width` bytes long.
                std::uint8_t* blue = row + 2 * width;
                std::uint8_t* red = blue + width;
                for (int x = 0; x < width; x += 2, in += 4) {
                    const std::uint16_t pair[4] = {in[1], in[3], in[0], in[2]}; // Y0 Y1 Cb Cr
                    // For the pair at x = 4, the luma codes go to bytes 8 and 10 of the row and
                    // the two chroma codes to byte 4 of their own lines, since x / 2 codes of two
                    // bytes each come before them.
                    std::uint8_t* at[4] = {row + 2 * x, row + 2 * x + 2, blue + x, red + x};
                    for (int k = 0; k < 4; ++k) {
                        at[k][0] = static_cast<std::uint8_t>(pair[k]);
                        at[k][1] = static_cast<std::uint8_t>(pair[k] >> 8);
                    }
                }
            }
            ULONG offsetB = 0, sizeB = 0;
            ASSERT_EQ(fromLines->EncodeBuffer(lines, static_cast<ULONG>(frameBytes), b.data(),
                                              static_cast<ULONG>(b.size()), &offsetB, &sizeB, &extra),
                      S_OK);
            ASSERT_EQ(sizeB, sizeA);
            // Both frames are read from the offset their own call reported; the buffers may differ
            // outside the coded bytes.
            EXPECT_EQ(std::memcmp(a.data() + offsetA, b.data() + offsetB, sizeA), 0);
        }
    }
}

// The HD intermediate family is declared constant in size: every frame, whatever
// the picture, is coded to the family's frame size at its raster and depth.
TEST(CodecManager, HdIntermediateFramesHaveTheFamilysFixedSize)
{
    const struct {
        ULONG type;
        int width, height;
        ULONG bytes;
    } cases[] = {
        {1235, 1920, 1080, 917504},
        {1237, 1920, 1080, 606208},
        {1250, 1280, 720, 458752},
        {1251, 1280, 720, 458752},
    };
    Manager m = newManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The catalogue declares that size: readers take it as every frame's.
        EXPECT_TRUE(m->IsFixedSizeCompression(c.type));
        // The size is looked up twice, independently: here as the catalogue declares it for this
        // scheme, and further down as the encoder produces it. Both must equal the table's value.
        CompressionScheme declared = scheme(0, c.type, MFIF_CbYCrY709_V210, c.width, c.height);
        IDataFormat* format = nullptr;
        ASSERT_EQ(m->GetCompressedDataFormat(reinterpret_cast<void**>(&format)), S_OK);
        EXPECT_EQ(m->FindCompressedDF(&declared, TRUE, format), S_OK);
        // Starts at 0, so an attribute that was never set cannot pass for the declared size.
        std::uint32_t declaredBytes = 0;
        EXPECT_EQ(format->GetUInt32(DF_ATTR_MAXFRAMESIZE, &declaredBytes), ZMB_OK);
        // The format object was handed out with a reference that belongs to the test, so each pass
        // of the loop has to release it.
        format->Release();
        EXPECT_EQ(declaredBytes, c.bytes);
        Channel enc = channelFor(m.get(), scheme(0, c.type, MFIF_CbYCrY709_V210, c.width, c.height));
        ASSERT_TRUE(enc);
        for (bool flat : {false, true}) {
            // A busy picture and a flat one code to the same size.
            std::vector<std::uint16_t> samples = samples422(c.width, c.height, 10);
            if (flat)
                std::fill(samples.begin(), samples.end(), std::uint16_t{512});
            std::vector<std::uint8_t> frame = packFrame(samples, c.width, c.height, 10);
            std::vector<std::uint8_t> coded(frame.size());
            ULONG offset = 0, size = 0, extra = 0;
            ASSERT_EQ(enc->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                                        static_cast<ULONG>(coded.size()), &offset, &size, &extra),
                      S_OK);
            EXPECT_EQ(size, c.bytes);
        }
    }
}

// Noise over the whole code range is the hardest picture of the HD intermediate
// family: it needs quantisers past the ceiling its encoder first opens with. Such a
// frame is coded all the same, to the very bytes FFmpeg's own encoder gives it with
// its whole range of quantisers, and the channel goes on coding the pictures after it.
TEST(CodecManager, HdIntermediateNoiseCodesAsFFmpegCodesIt)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // The 720-line 10-bit member; the others go the same way.
    const int width = 1280, height = 720;
    const ULONG bytes = 458752;
    const std::vector<std::uint16_t> smooth = samples422(width, height, 10);
    const std::vector<std::uint16_t> noise = noise422(width, height, 10);
    Manager m = newManager();
    Channel enc = channelFor(m.get(), scheme(0, 1250, MFIF_CbYCrY709_V210, width, height));
    Channel dec = channelFor(m.get(), scheme(1, 1250, MFIF_CbYCrY709_V210, width, height));
    ASSERT_TRUE(enc && dec);
    std::vector<std::uint8_t> noiseCoded;
    // The smooth picture comes back after the noise to show that the same channel still codes
    // ordinary pictures once it has met the hard one.
    const std::vector<std::uint16_t>* const pictures[] = {&smooth, &noise, &smooth};
    for (const std::vector<std::uint16_t>* picture : pictures) {
        std::vector<std::uint8_t> frame = packFrame(*picture, width, height, 10);
        std::vector<std::uint8_t> coded(frame.size()), back(frame.size());
        ULONG offset = 0, size = 0, extra = 0;
        ASSERT_EQ(enc->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                                    static_cast<ULONG>(coded.size()), &offset, &size, &extra),
                  S_OK);
        ASSERT_EQ(size, bytes);
        // Cuts the buffer to the end of the coded frame and then drops what lies before it, in
        // that order, because the offset counts from the original start. Exactly `size` bytes are
        // left to compare with FFmpeg's file.
        coded.resize(offset + size);
        coded.erase(coded.begin(), coded.begin() + offset);
        if (picture == &noise)
            noiseCoded = coded;
        // Compares pointers, and the first and third entries are both &smooth. Both smooth rounds
        // are therefore decoded and checked; only the noise round stops here, as it is judged by
        // its bytes later.
        if (picture != pictures[2])
            continue;
        ASSERT_EQ(dec->DecodeBuffer(coded.data(), size, back.data(), static_cast<ULONG>(back.size()), FALSE), S_OK);
        const std::vector<std::uint16_t> decoded = unpackFrame(back, width, height, 10);
        ASSERT_EQ(decoded.size(), smooth.size());
        EXPECT_LT(AbsoluteDifference(decoded, smooth, 0, smooth.size()) / smooth.size(), 2.0);
    }
    // The noise as FFmpeg's planes, each code a little-endian 16-bit word, coded by FFmpeg.
    const std::string stem = ::testing::TempDir() + "hd_noise";
    {
        const std::size_t pairs = static_cast<std::size_t>(width) / 2;
        std::vector<char> planes(2 * noise.size());
        char* y = planes.data();
        // The luma plane takes half of all samples and each chroma plane a quarter. With 640 pairs
        // and 720 rows that is 1,843,200 bytes of luma and 921,600 bytes each of Cb and Cr.
        char* cb = y + 4 * pairs * height;
        char* cr = cb + 2 * pairs * height;
        // Takes the pointer by reference and advances it, so y, cb and cr each walk through their
        // own plane while the loop reads the interleaved samples.
        const auto put = [](char*& at, std::uint16_t code) {
            *at++ = static_cast<char>(code & 0xFF);
            *at++ = static_cast<char>(code >> 8);
        };
        for (std::size_t i = 0; i < noise.size(); i += 4) { // Cb Y Cr Y per pair of pixels
            put(cb, noise[i]);
            put(y, noise[i + 1]);
            put(cr, noise[i + 2]);
            put(y, noise[i + 3]);
        }
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ffmpeg opens it.
        std::ofstream(stem + ".yuv", std::ios::binary)
            .write(planes.data(), static_cast<std::streamsize>(planes.size()));
    }
    // Starts as a failure, so the check below passes only if RunProgram reports a status of 0.
    int status = -1;
    // The picture size and pixel format are spelled out in the command because a raw file carries
    // neither. They have to change together with `width`, `height` and the plane layout above.
    tovaline_test::media::RunProgram("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv422p10le -s 1280x720 -i " +
                                         tovaline_test::media::Quoted(stem + ".yuv") +
                                         " -c:v dnxhd -b:v 90M -f dnxhd " +
                                         tovaline_test::media::Quoted(stem + ".dnxhd"),
                                     &status);
    ASSERT_EQ(status, 0);
    std::ifstream theirs(stem + ".dnxhd", std::ios::binary);
    const std::vector<std::uint8_t> ffmpegCoded((std::istreambuf_iterator<char>(theirs)),
                                                std::istreambuf_iterator<char>());
    // The raw output has no container around it, so the file's length is that of the one coded
    // frame.
    ASSERT_EQ(ffmpegCoded.size(), bytes);
    EXPECT_TRUE(noiseCoded == ffmpegCoded);
}

// Memory FFmpeg cannot have while it codes is that want, in the words of memory,
// whichever call of the coder meets it; the channel codes again once there is
// memory. FFmpeg's own cap on its allocations stands in for a full address space.
TEST(CodecManager, MemoryTheCodecCannotHaveIsOutOfMemory)
{
    // The cap holds for the whole process, not for one channel. Tying it to a scope lifts it even
    // when a failed ASSERT leaves the test early; otherwise later tests would run under it.
    struct AllocationCap {
        explicit AllocationCap(std::size_t bytes) { av_max_alloc(bytes); }
        ~AllocationCap() { av_max_alloc(INT_MAX); } // FFmpeg's own default
        // Copying is ruled out because the copy's destructor would lift the cap while the original
        // was still meant to hold it.
        AllocationCap(const AllocationCap&) = delete;
        AllocationCap& operator=(const AllocationCap&) = delete;
    };
    const struct {
        const char* what;
        ULONG type;
        GUID format;
        int width, height, bits;
        LONG dominance;
        bool decoding, noise;
        // Room for the coder's context and its frame, not for the allocation that fails.
        std::size_t cap;
    } cases[] = {
        // The encoder reopened with its whole range of quantisers for a picture it
        // cannot fit under its first ceiling: a rate-control table of 29 MB.
        {"HD intermediate, reopened for noise", 1250, MFIF_CbYCrY709_V210, 1280, 720, 10, 2, false, true, 8u << 20},
        // The coded frame's buffer, 5 MB, which the encoder asks for as it codes.
        {"JPEG-based, the coded frame's buffer", 77, MFIF_CbYCrY_16, 720, 576, 8, 1, false, false, 2u << 20},
        // The decoded picture's planes, 1.8 MB for its lightness, asked for as the decoder decodes.
        {"HD intermediate, the decoded picture", 1250, MFIF_CbYCrY709_V210, 1280, 720, 10, 2, true, false, 1u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case means new channels, so no encoder reopened or buffer
        // allocated by an earlier case is there to be reused under the cap.
        Manager m = newManager();
        const std::vector<std::uint8_t> smooth =
            packFrame(samples422(c.width, c.height, c.bits), c.width, c.height, c.bits);
        const std::vector<std::uint8_t> picture =
            c.noise ? packFrame(noise422(c.width, c.height, c.bits), c.width, c.height, c.bits) : smooth;
        Channel enc = channelFor(m.get(), scheme(0, c.type, c.format, c.width, c.height, c.dominance));
        Channel dec = channelFor(m.get(), scheme(1, c.type, c.format, c.width, c.height, c.dominance));
        ASSERT_TRUE(enc && dec);
        std::vector<std::uint8_t> coded(smooth.size()), back(smooth.size());
        ULONG offset = 0, size = 0, extra = 0;
        // Each call overwrites the shared `offset` and `size`, and `decode` below reads them. A
        // decode therefore works on whatever was encoded last.
        const auto encode = [&](const std::vector<std::uint8_t>& frame) {
            return enc->EncodeBuffer(const_cast<std::uint8_t*>(frame.data()), static_cast<ULONG>(frame.size()),
                                     coded.data(), static_cast<ULONG>(coded.size()), &offset, &size, &extra);
        };
        const auto decode = [&] {
            return dec->DecodeBuffer(coded.data() + offset, size, back.data(), static_cast<ULONG>(back.size()), FALSE);
        };
        if (c.decoding) {
            // Done before the cap is set, so that the failure expected below can come only from
            // the decoder.
            ASSERT_EQ(encode(smooth), S_OK);
            // The frame of this case is 458,752 bytes and the cap 1,048,576, so a copy of the
            // coded data would still be granted, while a luma plane of 1,843,200 bytes is not.
            ASSERT_LT(size, c.cap) << "the coded frame must fit under the cap";
            {
                const AllocationCap cap(c.cap);
                EXPECT_EQ(decode(), E_OUTOFMEMORY);
            }
            ASSERT_EQ(decode(), S_OK);
            const std::vector<std::uint16_t> decoded = unpackFrame(back, c.width, c.height, c.bits);
            const std::vector<std::uint16_t> original = samples422(c.width, c.height, c.bits);
            EXPECT_LT(AbsoluteDifference(decoded, original, 0, original.size()) / original.size(), 2.0);
            continue;
        }
        {
            const AllocationCap cap(c.cap);
            // A picture the first encoder fits codes under the cap: only the reopening fails.
            if (c.noise) {
                EXPECT_EQ(encode(smooth), S_OK);
            }
            // Asks for E_OUTOFMEMORY itself, as the general E_FAIL that other refusals give would
            // not tell the caller that trying again later can work.
            EXPECT_EQ(encode(picture), E_OUTOFMEMORY);
        }
        // The cap went out of scope with the block above, so the very picture that was refused
        // must now be coded by the same channel.
        ASSERT_EQ(encode(picture), S_OK);
        if (c.noise) {
            // The reopened encoder fits the noise into the family's fixed size.
            EXPECT_EQ(size, 458752u);
            continue;
        }
        // What the channel codes once there is memory decodes to the picture.
        ASSERT_EQ(decode(), S_OK);
        const std::vector<std::uint16_t> decoded = unpackFrame(back, c.width, c.height, c.bits);
        const std::vector<std::uint16_t> original = samples422(c.width, c.height, c.bits);
        EXPECT_LT(AbsoluteDifference(decoded, original, 0, original.size()) / original.size(), 2.0);
    }
}

TEST(CodecManager, CorruptCodedFramesAreAnError)
{
    Manager m = newManager();
    Channel dec = channelFor(m.get(), scheme(1, 77, MFIF_CbYCrY_16, 720, 576, 1));
    ASSERT_TRUE(dec);
    // The output has room for a full 720 × 576 picture at two bytes per pixel, 829,440 bytes, so
    // the refusal can only be due to the coded data.
    std::vector<std::uint8_t> junk(4096, 0x5A), out(720 * 576 * 2);
    EXPECT_EQ(dec->DecodeBuffer(junk.data(), static_cast<ULONG>(junk.size()), out.data(),
                                static_cast<ULONG>(out.size()), FALSE),
              E_FAIL);
}

// --- Alpha-only run-length planes ------------------------------------------

// A plane of `sampleBytes` samples: rows alternate between long runs and
// values that change at every sample, so both packet kinds are coded.
std::vector<std::uint8_t> alphaPlane(int width, int height, int sampleBytes)
{
    std::vector<std::uint8_t> plane;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With a width of 300, an even row is 100 zeros followed by 200 samples of the top
            // value. An odd row steps by 37 per sample, so no two neighbours are equal, even when
            // only the low byte is kept.
            const int v = y % 2 == 0 ? (x < width / 3 ? 0 : 0xFFFF) : (x * 37 + y * 11) % 65536;
            plane.push_back(static_cast<std::uint8_t>(v));
            if (sampleBytes == 2)
                plane.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    return plane;
}

struct AlphaCoded {
    std::vector<std::uint8_t> bytes;
    HRESULT result = E_FAIL;
    ULONG size = 0;
};

// The plane is taken by value because EncodeBuffer wants a writable pointer, so the caller's copy
// stays fit for comparison. The result is returned unchecked; each test asserts it.
AlphaCoded encodeAlpha(CodecChannel* enc, std::vector<std::uint8_t> plane)
{
    AlphaCoded coded;
    // The extra 8192 bytes leave room for a frame that grows: a plane of 10,000 bytes may come out
    // as 16,384. The 0xEE fill lets a caller see whether anything was written past the coded size.
    coded.bytes.assign(plane.size() + 8192, 0xEE);
    ULONG offset = 9, extra = 9;
    coded.result = enc->EncodeBuffer(plane.data(), static_cast<ULONG>(plane.size()), coded.bytes.data(),
                                     static_cast<ULONG>(coded.bytes.size()), &offset, &coded.size, &extra);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(extra, 0u);
    return coded;
}

TEST(CodecManager, AlphaRunLengthPlanesDecodeToExactlyWhatWasEncoded)
{
    Manager m = newManager();
    const struct {
        ULONG type;
        GUID format;
        int sampleBytes;
    } cases[] = {{3028, MFIF_MONO_RAW_8, 1},
                 {3031, MFIF_MONO_RAW_8, 1},
                 {3035, MFIF_MONO_RAW_16, 2},
                 {3041, MFIF_MONO_RAW_16, 2}};
    for (const auto& c : cases) {
        // A width of 300 makes runs longer than one packet holds, and odd literal counts.
        const int w = 300, h = 7;
        std::vector<std::uint8_t> plane = alphaPlane(w, h, c.sampleBytes);
        EXPECT_TRUE(m->IsUncFormatSupported(c.type, c.format)) << c.type;
        EXPECT_FALSE(m->IsUncFormatSupported(c.type, MFIF_CbYCrY_16)) << c.type;
        Channel enc = channelFor(m.get(), scheme(0, c.type, c.format, w, h));
        Channel dec = channelFor(m.get(), scheme(1, c.type, c.format, w, h));
        ASSERT_TRUE(enc && dec) << c.type;
        AlphaCoded coded = encodeAlpha(enc.get(), plane);
        ASSERT_EQ(coded.result, S_OK) << c.type;
        EXPECT_LT(coded.size, plane.size()) << c.type;
        EXPECT_EQ(coded.bytes[coded.size], 0xEE) << "nothing written past the coded frame";
        // The fill differs from what the plane mostly holds, so samples the decoder skipped do not
        // compare equal by chance across whole runs.
        std::vector<std::uint8_t> back(plane.size(), 0x11);
        ASSERT_EQ(
            dec->DecodeBuffer(coded.bytes.data(), coded.size, back.data(), static_cast<ULONG>(back.size()), FALSE),
            S_OK);
        EXPECT_EQ(back, plane) << c.type;
    }

    // The sample count and run bytes lead the frame, low byte first; a plane
    // of one value is one run per 130 samples and row.
    Channel enc = channelFor(m.get(), scheme(0, 3031, MFIF_MONO_RAW_8, 260, 1));
    ASSERT_TRUE(enc);
    AlphaCoded flat = encodeAlpha(enc.get(), std::vector<std::uint8_t>(260, 0x80));
    ASSERT_EQ(flat.result, S_OK);
    // Eight bytes of head and two packets of two bytes. The 260 samples are 0x0104, written 4, 1,
    // 0, 0; the packets take 4 bytes, written 4, 0, 0, 0; each pair 255, 0x80 then stands for 130
    // samples of 0x80.
    ASSERT_EQ(flat.size, 12u);
    EXPECT_EQ(std::vector<std::uint8_t>(flat.bytes.begin(), flat.bytes.begin() + 12),
              (std::vector<std::uint8_t>{4, 1, 0, 0, 4, 0, 0, 0, 255, 0x80, 255, 0x80}));
}

TEST(CodecManager, AnAlphaPlaneThatDoesNotShrinkIsStoredAsItIs)
{
    Manager m = newManager();
    // 100 × 100 samples that change at every step: literals cost a byte per 128 more.
    const int w = 100, h = 100;
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(w) * h);
    // Neighbouring samples differ by 7 or 8, also after the cast to a byte, so there is no run to
    // find. Each row of 100 costs at least one packet byte on top of its samples, which makes the
    // coded form larger than the 10,000 bytes of the plane.
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    Channel enc = channelFor(m.get(), scheme(0, 3031, MFIF_MONO_RAW_8, w, h));
    Channel dec = channelFor(m.get(), scheme(1, 3031, MFIF_MONO_RAW_8, w, h));
    ASSERT_TRUE(enc && dec);
    AlphaCoded coded = encodeAlpha(enc.get(), plane);
    ASSERT_EQ(coded.result, S_OK);
    // The stored form is longer than the plane itself: the samples come first, as the next check
    // shows, and the frame goes on to 16,384 bytes.
    EXPECT_EQ(coded.size, 16384u);
    EXPECT_TRUE(std::equal(plane.begin(), plane.end(), coded.bytes.begin()));
    std::vector<std::uint8_t> back(plane.size());
    ASSERT_EQ(dec->DecodeBuffer(coded.bytes.data(), coded.size, back.data(), static_cast<ULONG>(back.size()), FALSE),
              S_OK);
    EXPECT_EQ(back, plane);
}

TEST(CodecManager, CorruptOrTruncatedAlphaRunsAreRefusedAndWriteNothing)
{
    Manager m = newManager();
    // Large enough that no damaged frame has the size of a stored plane, which would be taken as one.
    const int w = 100, h = 100;
    std::vector<std::uint8_t> plane = alphaPlane(w, h, 1);
    Channel enc = channelFor(m.get(), scheme(0, 3031, MFIF_MONO_RAW_8, w, h));
    Channel dec = channelFor(m.get(), scheme(1, 3031, MFIF_MONO_RAW_8, w, h));
    ASSERT_TRUE(enc && dec);
    AlphaCoded coded = encodeAlpha(enc.get(), plane);
    ASSERT_EQ(coded.result, S_OK);
    // Keeps the coded frame, and the damaged ones made from it, well away from the 16,384 bytes of
    // a stored plane of this size.
    ASSERT_LE(coded.size, 8192u);
    std::vector<std::uint8_t> good(coded.bytes.begin(), coded.bytes.begin() + coded.size);
    // Works on a fresh copy each time, so each case has exactly one wrong byte. Bytes 0 to 3 hold
    // the sample count, 4 to 7 the number of run bytes, and byte 8 opens the first packet of the
    // first row.
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"cut inside the runs", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"cut inside the head", std::vector<std::uint8_t>(good.begin(), good.begin() + 5)},
        {"another sample count", withByte(0, static_cast<std::uint8_t>(good[0] + 1))},
        {"more run bytes than the frame holds", withByte(4, static_cast<std::uint8_t>(good[4] + 1))},
        {"fewer run bytes than the rows need", withByte(4, static_cast<std::uint8_t>(good[4] - 1))},
        {"a run past the end of its row", withByte(8, 255)},
        {"literals past the end of their row", withByte(8, 127)},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(plane.size(), 0x33);
        std::vector<std::uint8_t> bytes = c.bytes;
        EXPECT_EQ(dec->DecodeBuffer(bytes.data(), static_cast<ULONG>(bytes.size()), out.data(),
                                    static_cast<ULONG>(out.size()), FALSE),
                  E_FAIL)
            << c.what;
        // Nothing may be written even when the damage lies at the very end of the frame, so the
        // decoder cannot fill in rows and report the error afterwards.
        EXPECT_EQ(out, std::vector<std::uint8_t>(plane.size(), 0x33)) << c.what;
    }
    // A destination smaller than the plane is refused before anything is written.
    std::vector<std::uint8_t> small(plane.size() - 1, 0x33);
    EXPECT_EQ(dec->DecodeBuffer(good.data(), static_cast<ULONG>(good.size()), small.data(),
                                static_cast<ULONG>(small.size()), FALSE),
              E_FAIL);
    EXPECT_EQ(small, std::vector<std::uint8_t>(plane.size() - 1, 0x33));
    // A 4:2:2 picture is no alpha plane: no channel codes it.
    CompressionScheme picture = scheme(0, 3031, MFIF_CbYCrY_16, w, h);
    CodecChannel* refused = nullptr;
    EXPECT_NE(m->GetCodecChannel(&picture, &refused), S_OK);
    EXPECT_EQ(refused, nullptr);
}

TEST(CodecManager, DataRates)
{
    struct RateCase {
        ULONG type;
        std::uint32_t frameBytes;
        std::uint32_t dataRate;
        double rate;
        double expected;
    };
    // The first three rates come from the frame size: 120,000 bytes × 8 × 23.976 is 23,016,960,
    // reported as 25,000,000, and 100,000 × 8 × 25 is exactly 20,000,000. The last row gives a
    // data rate instead, which comes back unchanged.
    const RateCase cases[] = {
        {1235, 145000, 0, 29.97, 36000000}, // 34,765,200 rounds to 35,000,000, known as 36,000,000
        {1235, 120000, 0, 23.976, 25000000},
        {1235, 100000, 0, 25, 20000000},
        {140, 0, 25000000, 29.97, 25000000},
    };
    Manager m = newManager();
    for (const RateCase& c : cases) {
        IDataFormat* format = nullptr;
        ASSERT_EQ(m->GetCompressedDataFormat(reinterpret_cast<void**>(&format)), S_OK);
        format->SetUInt32(DF_ATTR_VCID, c.type);
        // A 0 in the table means that the attribute is left unset, so each case offers
        // ComputeDataRate just one of the two sources.
        if (c.frameBytes)
            format->SetUInt32(DF_ATTR_MAXFRAMESIZE, c.frameBytes);
        if (c.dataRate)
            format->SetUInt32(DF_ATTR_DATARATE, c.dataRate);
        double bits = 0;
        EXPECT_EQ(m->ComputeDataRate(format, c.rate, &bits), S_OK);
        // An exact comparison of doubles works here because the expected rates are whole numbers
        // that a double holds exactly.
        EXPECT_EQ(bits, c.expected) << c.type << " at " << c.rate;
        EXPECT_EQ(m->ComputeDataRate(format, c.rate, nullptr), E_POINTER);
        format->Release();
    }
    double bits = 0;
    EXPECT_EQ(m->ComputeDataRate(nullptr, 25, &bits), E_POINTER);
}

TEST(CodecManager, FormatQueries)
{
    Manager m = newManager();
    EXPECT_TRUE(m->IsFixedSizeCompression(999)); // unknown to the framework
    EXPECT_TRUE(m->IsFixedSizeCompression(1));
    EXPECT_FALSE(m->IsFixedSizeCompression(77));
    EXPECT_TRUE(m->IsUncFormatSupported(1235, MFIF_CbYCrY709_V210));
    EXPECT_TRUE(m->IsUncFormatSupported(1235, MFIF_CbYCrY709_S2_14));
    EXPECT_TRUE(m->IsUncFormatSupported(1250, MFIF_CbYCrY709_10_6));
    EXPECT_TRUE(m->IsUncFormatSupported(1, MFIF_CbYCrY_16));
    EXPECT_FALSE(m->IsUncFormatSupported(1235, MFIF_RGBA_FLOAT));
    EXPECT_FALSE(m->IsUncFormatSupported(999, MFIF_CbYCrY_16));
    CompressionScheme s = scheme(0, 999, MFIF_CbYCrY_16, 720, 576);
    IDataFormat* format = nullptr;
    ASSERT_EQ(m->GetCompressedDataFormat(reinterpret_cast<void**>(&format)), S_OK);
    // The unknown type is refused first, and then the same scheme and format object are used again
    // with a known type. A refused lookup must leave both usable.
    EXPECT_EQ(m->FindCompressedDF(&s, TRUE, format), E_FAIL);
    s.SetCompressionType(140);
    EXPECT_EQ(m->FindCompressedDF(&s, TRUE, format), S_OK);
    std::uint32_t vcid = 0;
    format->GetUInt32(DF_ATTR_VCID, &vcid);
    EXPECT_EQ(vcid, 140u);
    format->Release();
}

TEST(CompressionScheme, RastersConfigurationsAndDominance)
{
    CompressionScheme s(0);
    EXPECT_EQ(s.GetUncImageFieldDominance(), 3);
    EXPECT_TRUE(s.IsEncoding());
    // Setting a size also chooses the video configuration and the field dominance that go with the
    // raster, as the checks after each call show.
    s.SetUncImageSize(720, 486);
    EXPECT_EQ(s.GetVideoConfig(), 2);
    EXPECT_EQ(s.GetUncImageFieldDominance(), 0);
    // A dominance of 2 is not taken over at this raster and configuration; the value stays at 0.
    s.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(2));
    EXPECT_EQ(s.GetUncImageFieldDominance(), 0);
    s.SetUncImageSize(720, 576);
    EXPECT_EQ(s.GetVideoConfig(), 4);
    EXPECT_EQ(s.GetUncImageFieldDominance(), 1);
    s.SetUncImageSize(960, 540);
    EXPECT_EQ(s.GetVideoConfig(), 64);
    s.SetUncImageSize(1000, 500);
    EXPECT_EQ(s.GetVideoConfig(), 1);

    CompressionScheme t = s;
    t.SetFieldOrder(5);
    EXPECT_TRUE(t == s); // the field order does not count
    // Copy takes the direction along, so a decoding scheme becomes an encoding one, but it leaves
    // the target's own field order of 7 alone.
    CompressionScheme u(1);
    u.SetFieldOrder(7);
    u.Copy(&s);
    EXPECT_EQ(u.GetFieldOrder(), 7);
    EXPECT_TRUE(u.IsEncoding());
}

TEST(CompressionScheme, KeyBits)
{
    CompressionScheme s = scheme(1, 0x1235, MFIF_CbYCrY709_16, 1920, 1080, 2);
    s.SetFieldOrder(1);
    ULONG key = s.CreateKey();
    // Only the low 12 bits of the type are kept here, so 0x1235 appears as 0x235.
    EXPECT_EQ(key & 0xFFF, 0x235u);
    EXPECT_EQ((key >> 12) & 1, 1u);
    EXPECT_EQ((key >> 13) & 1, 1u); // Rec. 709
    EXPECT_EQ((key >> 14) & 1, 1u);
    EXPECT_EQ((key >> 28) & 1, 1u); // YCbCr
    EXPECT_EQ((key >> 27) & 1, 0u);
    EXPECT_EQ((key >> 29) & 3, 2u);
    EXPECT_EQ(key >> 31, 1u);
    CompressionScheme taller = scheme(1, 0x1235, MFIF_CbYCrY709_16, 1920, 1081, 2);
    taller.SetFieldOrder(1);
    // One more line raises the 11-bit field that starts at bit 15 by one, so the height is part of
    // the key. The mask on the right side keeps the comparison valid if adding one overflows the
    // field.
    EXPECT_EQ(((taller.CreateKey() >> 15) & 0x7FF), ((key >> 15) + 1) & 0x7FF);
}

TEST(CompressionScheme, SignalStandards)
{
    struct Case {
        LONG configuration;
        ULONG width;
        LONG height;
        LONG dominance;
        DF_SignalStandard_t expected;
    };
    // The same raster can give different answers: 1280 × 720 in configuration 1 is a 720 signal
    // with dominance 2 but Other with dominance 1, while in configuration 64 dominance 1 is still
    // 720.
    const Case cases[] = {
        {1, 1280, 720, 2, DF_SignalStandard_720},    {1, 1280, 720, 1, DF_SignalStandard_Other},
        {64, 1280, 720, 1, DF_SignalStandard_720},   {64, 1920, 1080, 2, DF_SignalStandard_1080p},
        {64, 1920, 1080, 1, DF_SignalStandard_1080}, {64, 1000, 1080, 1, DF_SignalStandard_Unknown},
        {1, 720, 486, 2, DF_SignalStandard_525p},    {8, 360, 288, 1, DF_SignalStandard_625},
        {32, 704, 480, 1, DF_SignalStandard_525},    {32, 704, 500, 1, DF_SignalStandard_Unknown},
        {2, 720, 486, 0, DF_SignalStandard_525},     {4, 720, 576, 1, DF_SignalStandard_625},
        {1, 800, 600, 2, DF_SignalStandard_Other},
    };
    for (const Case& c : cases) {
        CompressionScheme s(0);
        // The size goes first because it picks a configuration and dominance of its own, 4 and 1
        // for 720 × 576 for example. The two calls after it replace those with the values of the
        // case.
        s.SetUncImageSize(c.width, c.height);
        s.SetVideoConfig(static_cast<KQVideoConfig>(c.configuration));
        s.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(c.dominance));
        EXPECT_EQ(CodecChannel::GetSignalStandard(&s), c.expected)
            << c.configuration << " " << c.width << "x" << c.height << " dominance " << c.dominance;
    }
}

TEST(CompressionScheme, UncompressedDataFormatAttributes)
{
    Manager m = newManager();
    IDataFormat* format = nullptr;
    ASSERT_EQ(m->GetUncompressedDataFormat(reinterpret_cast<void**>(&format)), S_OK);
    CompressionScheme s = scheme(0, 1, MFIF_CbYCrY709_V210, 1920, 1080, 2);
    EXPECT_EQ(CodecChannel::GetUncDataFormat(&s, format), S_OK);
    _zmbBool kept = 0;
    format->GetBool(DF_ATTR_ALPHAKEPT, &kept);
    // The attribute must hold exactly this value, not merely something that counts as true; a
    // comparison with 1 would fail.
    EXPECT_EQ(kept, 0x7FFFFFFF);
    DF_ComponentType_t component{};
    format->GetComponentType(DF_ATTR_COMPONENTTYPE, &component);
    EXPECT_EQ(component, DF_ComponentType_10Bit);
    std::uint32_t order = 0, width = 0;
    format->GetUInt32(DF_ATTR_FIELDORDER, &order);
    format->GetUInt32(DF_ATTR_WIDTH, &width);
    EXPECT_EQ(order, 64u);
    EXPECT_EQ(width, 1920u);
    format->Release();

    EXPECT_EQ(CodecChannel::GetColorSpace(MFIF_CbYCrY709_16), DF_ColorSpace_YCbCr709);
    EXPECT_EQ(CodecChannel::GetChromaSubSampling(MFIF_CbYCrY_16), DF_ChromaSubSampling_422);
    EXPECT_EQ(CodecChannel::GetComponentType(MFIF_RGBA_S2_14), DF_ComponentType_S2_14);
    EXPECT_EQ(CodecChannel::GetResolution(static_cast<KQVideoConfig>(64), 960), 2u);
    EXPECT_EQ(CodecChannel::GetResolution(static_cast<KQVideoConfig>(32), 176), 4u);
    // The answer depends on the format as well as on the dominance: this call gives 1, and the
    // next, with another dominance and an _SF_TFF format, gives 8.
    EXPECT_EQ(CodecChannel::GetBufferFieldOrder(static_cast<KQVideoFieldDominance>(1), MFIF_CbYCrY_16, 0), 1);
    EXPECT_EQ(CodecChannel::GetBufferFieldOrder(static_cast<KQVideoFieldDominance>(0), MFIF_CbYCrY_16_SF_TFF, 0), 8);
}

} // namespace
