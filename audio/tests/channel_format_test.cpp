// The 76-byte channel format: read from its bytes, normalised by validation,
// and refused when it cannot be recorded.
#include "channel_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using sonvar::tagAudioChannelFormat;

// Writes the low byte first. The vector must already reach to at + 4, as nothing is appended.
void PutWord(std::vector<BYTE>& bytes, std::size_t at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

void PutShort(std::vector<BYTE>& bytes, std::size_t at, WORD value)
{
    bytes[at] = static_cast<BYTE>(value);
    bytes[at + 1] = static_cast<BYTE>(value >> 8);
}

// Two channels from inputs 0 and 1, a stray third mask, 24-bit PCM at 48000 Hz.
std::vector<BYTE> TwoChannels(WORD bits = 24)
{
    // Fields not put below stay zero, the block size and byte rate among them, so validation has
    // to work them out.
    std::vector<BYTE> bytes(76, 0);
    PutWord(bytes, 8, 2);
    PutWord(bytes, 12, 3);
    PutWord(bytes, 16, 2);
    PutWord(bytes, 24, 0x1);
    PutWord(bytes, 28, 0x6); // also a channel beyond the routing width
    PutWord(bytes, 32, 0x1); // beyond the mask count
    PutShort(bytes, 56, 1);
    PutShort(bytes, 58, 2);
    PutWord(bytes, 60, 48000);
    PutShort(bytes, 70, bits);
    // A stray extra size, which validation sets back to 0.
    PutShort(bytes, 72, 5);
    return bytes;
}

TEST(ChannelFormat, ReadsAndValidatesTheRecord)
{
    const std::vector<BYTE> bytes = TwoChannels();
    tagAudioChannelFormat format{};
    ASSERT_TRUE(sonvar::ReadChannelFormat(bytes.data(), bytes.size(), &format));
    // One byte short is refused. The record is then read again so that the checks below do not
    // depend on what the failed read left.
    EXPECT_FALSE(sonvar::ReadChannelFormat(bytes.data(), 75, &format));
    ASSERT_TRUE(sonvar::ReadChannelFormat(bytes.data(), bytes.size(), &format));
    EXPECT_EQ(format.channels, 2u);
    EXPECT_EQ(format.speakerMask, 3u);
    // Any value but 0 means accepted. On the way the second mask goes from 0x6 to 0x2 and the
    // stray third one to 0.
    EXPECT_EQ(sonvar::ValidateChannelFormat(format), 0x3u);
    EXPECT_EQ(format.size, 76u);
    EXPECT_EQ(format.version, 1u);
    EXPECT_EQ(format.masks[1], 0x2u);
    EXPECT_EQ(format.masks[2], 0u);
    // Two channels of 24 bits make 2 * 3 = 6 bytes a frame, and 48000 frames make 288000 bytes a
    // second.
    EXPECT_EQ(format.wave.nBlockAlign, 6);
    EXPECT_EQ(format.wave.nAvgBytesPerSec, 288000u);
    EXPECT_EQ(format.wave.cbSize, 0);
    // Its own bytes read back to the same record.
    tagAudioChannelFormat again{};
    ASSERT_TRUE(sonvar::ReadChannelFormat(reinterpret_cast<const BYTE*>(&format), sizeof format, &again));
    // The last field ends at byte 74; the two bytes after it are padding and need not match.
    EXPECT_EQ(std::memcmp(&again, &format, 74), 0);
}

TEST(ChannelFormat, FormatsThatCannotBeRecordedAreRefused)
{
    for (WORD bits : {8, 12, 32}) {
        const std::vector<BYTE> bytes = TwoChannels(bits);
        tagAudioChannelFormat format{};
        ASSERT_TRUE(sonvar::ReadChannelFormat(bytes.data(), bytes.size(), &format));
        // A refusal returns before anything is normalised, so the stray mask survives.
        EXPECT_EQ(sonvar::ValidateChannelFormat(format), 0u) << bits;
        EXPECT_EQ(format.masks[2], 1u); // untouched
    }
    tagAudioChannelFormat wide = sonvar::DefaultChannelFormat(48000);
    wide.wave.nChannels = 9;
    EXPECT_EQ(sonvar::ValidateChannelFormat(wide), 0u);
    tagAudioChannelFormat float32 = sonvar::DefaultChannelFormat(48000);
    // In wave formats tag 3 is floating point; only integer PCM passes.
    float32.wave.wFormatTag = 3;
    EXPECT_EQ(sonvar::ValidateChannelFormat(float32), 0u);
    const tagAudioChannelFormat mono = sonvar::DefaultChannelFormat(44100, 16);
    // One channel of 16 bits takes 2 bytes.
    EXPECT_EQ(mono.wave.nBlockAlign, 2);
    EXPECT_EQ(mono.masks[0], 1u);
    EXPECT_EQ(mono.wave.nSamplesPerSec, 44100u);
}

} // namespace
