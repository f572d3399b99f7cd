// Channel layouts, track format codes and the small rate tables.
#include <sonvar/channel_config.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <utility>

// Each code from 1 to 18 must lead to a layout that no other code claims first, or the way back
// would give a different code.
TEST(ChannelConfig, EveryTrackFormatRoundTrips)
{
    for (int code = 1; code <= 18; ++code) {
        CAudioChannelConfig config(code);
        EXPECT_GE(config.m_channels, 1u) << code;
        EXPECT_EQ(config.GetTrackFormat(), code) << code;
        EXPECT_TRUE(config.IsTrackFormat(code)) << code;
        EXPECT_FALSE(config.IsTrackFormat(code == 1 ? 2 : 1)) << code;
    }
    // Codes just outside 1 to 18 give the empty layout.
    EXPECT_EQ(CAudioChannelConfig(0), CAudioChannelConfig());
    EXPECT_EQ(CAudioChannelConfig(19), CAudioChannelConfig());
    CAudioChannelConfig config(6);
    // An invalid code also clears a layout that was set before, and the call returns the object
    // itself for chaining.
    EXPECT_EQ(&config.SetTrackFormat(-3), &config);
    EXPECT_EQ(config, CAudioChannelConfig(0u, 0u));
}

TEST(ChannelConfig, TableRowsAndMasksOutsideTheTable)
{
    struct Row {
        int code;
        unsigned channels;
        unsigned mask;
    };
    // Codes 4 and 13 share the mask 0x107 with four and five channels, and codes 13 and 14 have
    // five channels with different masks, so a row needs both values.
    for (const Row& row : {Row{2, 2, 0x3}, Row{4, 4, 0x107}, Row{7, 7, 0x70F}, Row{13, 5, 0x107}, Row{14, 5, 0x37}}) {
        EXPECT_EQ(CAudioChannelConfig(row.code), CAudioChannelConfig(row.channels, row.mask)) << row.code;
    }
    // An unknown mask falls back to the channel count: four channels give 4, and five give 13
    // rather than 14. Nine channels have no row and give 0.
    EXPECT_EQ(CAudioChannelConfig(4u, 0x20u).GetTrackFormat(), 4);
    EXPECT_EQ(CAudioChannelConfig(5u, 0x1u).GetTrackFormat(), 13);
    EXPECT_EQ(CAudioChannelConfig(9u, 0u).GetTrackFormat(), 0);
    EXPECT_EQ(CAudioChannelConfig(1u, 0x4u).GetTrackFormat(), 1);
    // Stricter than GetTrackFormat, which has just answered 4 for this layout.
    EXPECT_FALSE(CAudioChannelConfig(4u, 0x20u).IsTrackFormat(4)) << "the mask is not the table's";
}

TEST(ChannelConfig, TwoLetterCodesAndTrackNames)
{
    EXPECT_EQ(AudioTrackFormatFromCode(L"MN"), 1);
    EXPECT_EQ(AudioTrackFormatFromCode(L"2S"), 10);
    // Only the first two characters count.
    EXPECT_EQ(AudioTrackFormatFromCode(L"51xyz"), 6);
    EXPECT_EQ(AudioTrackFormatFromCode(L"7S"), 18);
    EXPECT_EQ(AudioTrackFormatFromCode(L"st"), 0) << "case-sensitive";
    EXPECT_EQ(AudioTrackFormatFromCode(L"S"), 0);
    EXPECT_EQ(AudioTrackFormatFromCode(nullptr), 0);

    struct Name {
        const wchar_t* name;
        int code;
    };
    // Directly after "Audio" the code needs something behind it, so "AudioST1" gives 2 and
    // "AudioST" gives 0. After "Audio: " the code may end the name.
    for (const Name& n : {Name{L"AudioST1", 2}, Name{L"Audio: ST", 2}, Name{L"audioST1", 0}, Name{L"Audio51 12", 6},
                          Name{L"Audio: ST left", 2}, Name{L"Audio: 71 left", 0}, Name{L"Audio", 0}, Name{L"AudioST", 0}, Name{L"Audio: S", 0},
                          Name{L"", 0}, Name{L"Audio: XX", 0}}) {
        EXPECT_EQ(AudioTrackFormatFromName(n.name), n.code) << static_cast<const void*>(n.name);
    }
    EXPECT_EQ(AudioTrackFormatFromName(nullptr), 0);
}

TEST(ChannelConfig, ShortNamesAreNotReadPastTheirEnd)
{
    // A heap copy without slack, so that the sanitizer sees any read past the terminator.
    for (const wchar_t* text : {L"Audio", L"AudioS", L"AudioST", L"Audio: "}) {
        const std::size_t length = std::wcslen(text);
        // "Audio: " takes eight elements with its terminator at index 7, where the code would
        // begin. Reading a second letter at index 8 would leave the block.
        std::unique_ptr<wchar_t[]> copy(new wchar_t[length + 1]);
        std::wmemcpy(copy.get(), text, length + 1);
        EXPECT_EQ(AudioTrackFormatFromName(copy.get()), 0);
    }
}

TEST(ChannelConfig, SampleRateCodesAndFrameRateFamilies)
{
    // The position in this list is the code.
    const int rates[] = {96000, 48000, 44100, 32000, 29400, 24000, 22050, 16000, 14700, 12000, 11025, 8000};
    for (int code = 0; code < 12; ++code)
        EXPECT_EQ(AudioSampleRateFromCode(code), rates[code]) << code;
    EXPECT_EQ(AudioSampleRateFromCode(12), 0);
    EXPECT_EQ(AudioSampleRateFromCode(-1), 0);

    // Pairs of format and family. Formats without a family of their own, such as 0, 11 and 31,
    // fall to 12.
    const std::pair<int, int> families[] = {{7, 7},   {15, 7},  {8, 8},   {16, 8},  {9, 10},  {10, 10}, {17, 10},
                                            {18, 10}, {13, 14}, {14, 14}, {32, 14}, {33, 14}, {19, 19}, {20, 19},
                                            {21, 22}, {22, 22}, {23, 24}, {24, 24}, {25, 26}, {28, 26}, {29, 30},
                                            {30, 30}, {0, 12},  {12, 12}, {31, 12}, {11, 12}};
    for (auto [format, family] : families)
        EXPECT_EQ(AudioFrameRateFamily(format), family) << format;
    // Every family is its own representative.
    for (auto [format, family] : families)
        EXPECT_EQ(AudioFrameRateFamily(family), family) << format;
}
