/*
 * Checks how an audio channel name is turned into a layout. A name is "Audio", a two-character
 * code and then channel digits: the code decides the channel count and speaker mask, and each
 * digit sets a bit in one of the layout's words. The tests go from the code table through the
 * digits to names that give no layout at all.
 */
#include <vusk/audio_layout.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct LayoutCase {
    const wchar_t* name;
    long number;
    uint32_t channels;
    uint32_t mask;
};

// Every code of the table, each behind "Audio" and one channel digit.
TEST(AudioLayoutNames, EveryCodeGivesItsCountAndMask)
{
    // Where a mask is not zero, it has one bit for each channel: code "61" has seven channels and
    // 0x70F has seven bits.
    const LayoutCase cases[] = {
        {L"AudioMN1", 1, 1, 0},      {L"AudioST1", 2, 2, 0x3},   {L"AudioQD1", 3, 4, 0x33},  {L"AudioLC1", 4, 4, 0x107},
        {L"Audio4S1", 5, 4, 0},      {L"Audio511", 6, 6, 0x3F},  {L"Audio611", 7, 7, 0x70F}, {L"Audio711", 8, 8, 0xFF},
        {L"Audio8S1", 9, 8, 0},      {L"Audio2S1", 10, 2, 0},    {L"AudioSC1", 11, 3, 0x7},  {L"Audio311", 12, 4, 0xF},
        {L"Audio411", 13, 5, 0x10F}, {L"Audio501", 14, 5, 0x37}, {L"Audio3S1", 15, 3, 0},    {L"Audio5S1", 16, 5, 0},
        {L"Audio6S1", 17, 6, 0},     {L"Audio7S1", 18, 7, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::wstring(c.name).size());
        EXPECT_EQ(VUSKAudioLayoutCode(c.name), c.number) << c.number;
        const VUSKAudioLayout layout = VUSKAudioLayoutFromName(c.name);
        EXPECT_EQ(layout.channelCount, c.channels) << c.number;
        EXPECT_EQ(layout.speakerMask, c.mask) << c.number;
        EXPECT_EQ(layout.fieldCount, 8u);
    }
}

TEST(AudioLayoutNames, ChannelDigitsSelectTheirWords)
{
    VUSKAudioLayout layout = VUSKAudioLayoutFromName(L"AudioST12");
    // The digit picks the word and its position picks the bit: "1" comes first and sets bit 0 of
    // word 5, "2" comes second and sets bit 1 of word 6.
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 5), 1u); // "1"
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 6), 2u); // "2"
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 3), 0u); // "/" stays empty

    layout = VUSKAudioLayoutFromName(L"AudioMN1");
    EXPECT_EQ(layout.channelCount, 1u);
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 5), 1u);

    // The code after the digits: the name's digits are not read as channels.
    layout = VUSKAudioLayoutFromName(L"Audio12ST");
    EXPECT_EQ(layout.channelCount, 2u);
    for (int word = 3; word < 12; ++word)
        EXPECT_EQ(VUSKAudioLayoutWord(layout, word), 0u) << word;

    // Eight channels "1" to "8": "7" is the last word, "8" joins the eighth.
    layout = VUSKAudioLayoutFromName(L"Audio7112345678");
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 11), 1u << 6);
    // "3" is the third digit and sets bit 2 of word 7; "8" is the eighth and sets bit 7 of the
    // same word.
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 7), (1u << 2) | (1u << 7));
    EXPECT_EQ(VUSKAudioLayoutWordOf(L'9'), -1);

    // Fewer digits than channels: only the digits present are read.
    layout = VUSKAudioLayoutFromName(L"Audio513");
    // The name splits into code "51" and the digit "3", so there are six channels but only bit 0
    // of word 7 is set.
    EXPECT_EQ(layout.channelCount, 6u);
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 7), 1u);
    EXPECT_EQ(VUSKAudioLayoutWord(layout, 8), 0u);
}

TEST(AudioLayoutNames, OtherNamesHaveNoLayout)
{
    // A known code alone is not enough: a digit must follow it, and the prefix must match in case.
    for (const wchar_t* name :
         {L"AudioST", L"AudioS", L"Audio", L"", L"audioST12", L"VideoST12", L"AudioXY12", L"AudioSTX"}) {
        EXPECT_EQ(VUSKAudioLayoutCode(name), 0);
        const VUSKAudioLayout layout = VUSKAudioLayoutFromName(name);
        EXPECT_EQ(layout.channelCount, 0u);
        EXPECT_EQ(layout.speakerMask, 0u);
        for (int word = 3; word < 12; ++word)
            EXPECT_EQ(VUSKAudioLayoutWord(layout, word), 0u);
    }
    EXPECT_EQ(VUSKAudioLayoutCode(nullptr), 0);
}

} // namespace
