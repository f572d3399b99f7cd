/*
 * Checks the conversion between interleaved little-endian file samples and separate channel
 * buffers of 16-bit integers or floats. Tables of single samples first pin down scaling, rounding
 * and clamping for each coding in both directions. A stereo block is then compared with its
 * channels converted one at a time, and a last test sends 16-bit and 24-bit samples through floats
 * and expects the same bytes back. DecodeSamples and EncodeSamples both take an array of channel
 * pointers, the number of samples per channel and the number of channels.
 */
#include "io/sample_converters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using harlen::BufferType;
using harlen::SampleCoding;

namespace {

// The file bytes are decoded once into each buffer type, and the two expected values are
// independent: the 16-bit one is not derived from the float.
struct DecodeCase {
    SampleCoding coding;
    std::vector<std::uint8_t> file; // one mono sample
    std::int16_t asInt16;
    float asFloat;
};

TEST(SampleConverters, DecodeOneSampleOfEachCoding)
{
    // Little-endian, so the last byte holds the sign and the top of the exponent. The pointer
    // pairs in the table below select the vector's range constructor, because pointers can't
    // become byte values.
    const std::uint8_t halfBits[4] = {0x00, 0x00, 0x00, 0x3F}; // 0.5f
    const std::uint8_t bigBits[4] = {0x00, 0x00, 0x20, 0x41};  // 10.0f
    // Narrowing to 16 bits differs by coding. Unsigned8 0xFF gives (255 - 128) * 256 = 32512.
    // Int24 rounds down: -8388607 / 256 is just above -32768 and becomes -32768. Int32 cuts toward
    // zero: -65535 / 65536 becomes 0, and -65536 is the first to give -1. Float 0.5 gives 0.5 *
    // 32767 = 16383.5, cut to 16383. A float of 10.0 is clamped in a 16-bit buffer but kept as it
    // is in a float buffer.
    const DecodeCase cases[] = {
        {SampleCoding::Unsigned8, {0x00}, -32768, -1.0f},
        {SampleCoding::Unsigned8, {0xFF}, 32512, 127 / 128.0f},
        {SampleCoding::Signed8, {0x80}, -32768, -1.0f},
        {SampleCoding::Int16, {0x00, 0x80}, -32768, -1.0f},
        {SampleCoding::Int24, {0xFF, 0xFF, 0x7F}, 32767, 8388607 / 8388608.0f},
        {SampleCoding::Int24, {0x01, 0x00, 0x80}, -32768, -8388607 / 8388608.0f},
        {SampleCoding::Int32, {0x01, 0x00, 0xFF, 0xFF}, 0, -65535 / 2147483648.0f},  // -65535
        {SampleCoding::Int32, {0x00, 0x00, 0xFF, 0xFF}, -1, -65536 / 2147483648.0f}, // -65536
        // Float data read into 16-bit buffers are converted, never taken as integer bits.
        {SampleCoding::Float32, {halfBits, halfBits + 4}, 16383, 0.5f},
        {SampleCoding::Float32, {bigBits, bigBits + 4}, 32767, 10.0f},
    };
    for (const DecodeCase& c : cases) {
        std::int16_t i16 = 0;
        float f = 0;
        void* one16[] = {&i16};
        void* oneF[] = {&f};
        harlen::DecodeSamples(c.coding, BufferType::Int16, c.file.data(), one16, 1, 1);
        harlen::DecodeSamples(c.coding, BufferType::Float, c.file.data(), oneF, 1, 1);
        EXPECT_EQ(i16, c.asInt16) << static_cast<int>(c.coding);
        EXPECT_FLOAT_EQ(f, c.asFloat) << static_cast<int>(c.coding);
    }
}

// Each row holds two unrelated inputs for one coding, each followed by its result, widened to 32
// bits so that one type fits every width.
struct EncodeCase {
    SampleCoding coding;
    float fromFloat;
    std::int32_t floatResult;
    std::int16_t fromInt16;
    std::int32_t int16Result;
};

// Reads a little-endian integer of 1 to 4 bytes. Wider values are shifted up until their sign bit
// is bit 31, then shifted back arithmetically: FF FF FF becomes 0xFFFFFF00 and then -1. One byte
// comes back unsigned, as Unsigned8 needs.
std::int32_t Load(const std::uint8_t* p, int width)
{
    std::uint32_t u = 0;
    for (int i = 0; i < width; ++i)
        u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    const int shift = 32 - 8 * width;
    return width == 1 ? static_cast<std::int32_t>(u) : static_cast<std::int32_t>(u << shift) >> shift;
}

TEST(SampleConverters, EncodeClampsSymmetricallyAndRounds)
{
    // Floats are scaled by a power of two, rounded and clamped: for Int16, 1.0 gives 32768, held
    // to 32767, and -1.0 gives -32767. The float just below 1.0 scales to 8388607.5 in Int24 and
    // must not round up past the maximum. Integer input is not clamped symmetrically: -32768 stays
    // the full negative value. Going down to 8 bits it is cut toward zero, so -1 gives 128 and
    // -256 gives 127.
    const EncodeCase cases[] = {
        {SampleCoding::Int16, 1.0f, 32767, -1, -1},
        {SampleCoding::Int16, 2.0f, 32767, 100, 100},
        {SampleCoding::Int16, -1.0f, -32767, -32768, -32768},
        {SampleCoding::Int16, -5.0f, -32767, 0, 0},
        {SampleCoding::Int16, 100.6f / 32768, 101, 0, 0},
        {SampleCoding::Int16, -100.4f / 32768, -100, 0, 0},
        {SampleCoding::Unsigned8, 0.5f, 192, -1, 128},
        {SampleCoding::Unsigned8, -1.0f, 0, -256, 127},
        {SampleCoding::Unsigned8, 1.0f, 255, 32767, 255},
        {SampleCoding::Signed8, -2.0f, -127, -255, 0},
        {SampleCoding::Int24, 1.0f, 8388607, -1, -256},
        {SampleCoding::Int24, -0.5f, -4194304, 1, 256},
        {SampleCoding::Int24, 0.99999994f, 8388607, 0, 0},
        {SampleCoding::Int32, -1.0f, -2147483647, 1, 65536},
        {SampleCoding::Int32, 0.25f, 536870912, -32768, -2147483647 - 1},
    };
    for (const EncodeCase& c : cases) {
        const int width = c.coding == SampleCoding::Int16   ? 2
                          : c.coding == SampleCoding::Int24 ? 3
                          : c.coding == SampleCoding::Int32 ? 4
                                                            : 1;
        std::uint8_t out[4] = {};
        float f = c.fromFloat;
        std::int16_t i16 = c.fromInt16;
        void* oneF[] = {&f};
        void* one16[] = {&i16};
        harlen::EncodeSamples(c.coding, BufferType::Float, oneF, out, 1, 1);
        // Load leaves a single byte unsigned, so Signed8 is cast here instead; the byte 0x81 would
        // otherwise read as 129 and not -127.
        const std::int32_t gotFloat =
            c.coding == SampleCoding::Signed8 ? static_cast<std::int8_t>(out[0]) : Load(out, width);
        EXPECT_EQ(gotFloat, c.floatResult) << static_cast<int>(c.coding) << " " << c.fromFloat;
        harlen::EncodeSamples(c.coding, BufferType::Int16, one16, out, 1, 1);
        const std::int32_t got16 =
            c.coding == SampleCoding::Signed8 ? static_cast<std::int8_t>(out[0]) : Load(out, width);
        EXPECT_EQ(got16, c.int16Result) << static_cast<int>(c.coding) << " " << c.fromInt16;
    }
}

TEST(SampleConverters, InterleavingMatchesOneChannelAtATime)
{
    const std::vector<std::int16_t> left = {1, -2, 300, -32768, 32767};
    const std::vector<std::int16_t> right = {-7, 8, 9000, 0, -1};
    // The channel array has the same type for input and output, so const has to be cast away even
    // for buffers that are the source.
    void* stereo[] = {const_cast<std::int16_t*>(left.data()), const_cast<std::int16_t*>(right.data())};
    // Five samples of two channels at three bytes each.
    std::vector<std::uint8_t> file(5 * 2 * 3);
    harlen::EncodeSamples(SampleCoding::Int24, BufferType::Int16, stereo, file.data(), 5, 2);
    std::vector<float> l(5), r(5);
    void* out[] = {l.data(), r.data()};
    harlen::DecodeSamples(SampleCoding::Int24, BufferType::Float, file.data(), out, 5, 2);
    for (int channel = 0; channel < 2; ++channel) {
        const auto& source = channel == 0 ? left : right;
        std::vector<std::uint8_t> mono(5 * 3);
        void* one[] = {const_cast<std::int16_t*>(source.data())};
        harlen::EncodeSamples(SampleCoding::Int24, BufferType::Int16, one, mono.data(), 5, 1);
        std::vector<float> back(5);
        void* oneOut[] = {back.data()};
        harlen::DecodeSamples(SampleCoding::Int24, BufferType::Float, mono.data(), oneOut, 5, 1);
        // Exact equality is right here: both paths do the same arithmetic on the same bytes, and
        // only the stride differs.
        EXPECT_EQ(back, channel == 0 ? l : r);
    }
    // A 16-bit sample is widened to 24 bits by a factor of 256, so 300 is stored as 76800. This
    // ties the comparison above to an absolute value, which two equally wrong results would miss.
    EXPECT_FLOAT_EQ(l[2], 300 * 256 / 8388608.0f);
}

// A sample read into a float and written back at its own width is the same
// sample: copies of sound through the float blocks lose nothing.
TEST(SampleConverters, EverySampleComesBackFromAFloatUnchanged)
{
    // The lowest values, -32768 and -8388608, are left out because encoding from float stops at
    // -32767 and -8388607. A float has 24 significant bits, enough for each 24-bit sample but not
    // for every 32-bit one, so Int32 has no row.
    const struct {
        SampleCoding coding;
        int width;
        std::vector<std::int32_t> samples;
    } cases[] = {
        {SampleCoding::Int16, 2, {-32767, -20000, -1, 0, 1, 16385, 20000, 32767}},
        {SampleCoding::Int24, 3, {-8388607, -5000001, -1, 0, 1, 4194305, 7000001, 8388607}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> file(c.samples.size() * c.width);
        // The samples are laid out low byte first, shifted as unsigned values so that negative
        // ones give their two's complement bytes.
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            for (int b = 0; b < c.width; ++b)
                file[i * c.width + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.samples[i]) >> (8 * b));
        std::vector<float> floats(c.samples.size());
        void* channel[] = {floats.data()};
        harlen::DecodeSamples(c.coding, BufferType::Float, file.data(), channel, static_cast<ULONG>(floats.size()), 1);
        std::vector<std::uint8_t> back(file.size());
        harlen::EncodeSamples(c.coding, BufferType::Float, channel, back.data(), static_cast<ULONG>(floats.size()), 1);
        EXPECT_EQ(back, file) << c.width << "-byte samples";
    }
}

} // namespace
