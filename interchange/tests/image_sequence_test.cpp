/*
 * Checks how ImageSequence derives the name of another frame from one file name, and that the wide
 * and narrow tables of compression keys agree. The sequence number is the last run of digits in
 * the name; the requested index is added to it and the name put together again, either as a
 * returned string or into a caller's buffer.
 */
#include <tessel/compression_keys.h>
#include <tessel/image_sequence.h>

#include <gtest/gtest.h>

#include <platform/text.h>

namespace {

TEST(ImageSequence, SplitsAtTheLastRunOfDigits)
{
    struct Case {
        const wchar_t* name;
        bool sequence;
        int index;
        const wchar_t* other;
    };
    // In clip_0007.dpx with index 3 the number 7 becomes 10, and the leading zeros are not kept.
    // Only the last run counts, so a12b34.tif with -4 changes 34 and leaves 12. A name that begins
    // with its only digits is no sequence and comes back unchanged for any index.
    const Case cases[] = {
        {L"clip_0007.dpx", true, 3, L"clip_10.dpx"},
        {L"clip_0007.dpx", true, 0, L"clip_7.dpx"},
        {L"reel1_0100", true, 5, L"reel1_105"},
        {L"a12b34.tif", true, -4, L"a12b30.tif"},
        {L"0001.dpx", false, 3, L"0001.dpx"},
        {L"nodigits.dpx", false, 3, L"nodigits.dpx"},
        {L"", false, 3, L""},
        {L"x4294967295.dpx", true, 1, L"x0.dpx"}, // the number is 32-bit
    };
    for (const auto& c : cases) {
        const HJ::ImageSequence seq(c.name);
        EXPECT_EQ(seq.IsSequence(), c.sequence) << platform::ToUtf8(c.name);
        EXPECT_EQ(seq.GetFileName(c.index), c.other) << platform::ToUtf8(c.name);
        wchar_t buffer[64];
        EXPECT_EQ(seq.GetFileName(c.index, buffer, 64), S_OK);
        EXPECT_STREQ(buffer, c.other);
    }
    EXPECT_FALSE(HJ::ImageSequence(nullptr).IsSequence());
}

TEST(ImageSequence, BufferTooSmallIsRefused)
{
    const HJ::ImageSequence seq(L"clip_0007.dpx");
    wchar_t buffer[11];
    // The terminating zero needs a place too. A refused call leaves an empty string, not a
    // truncated name.
    EXPECT_EQ(seq.GetFileName(3, buffer, 11), E_INVALIDARG) << "11 characters need 12 places";
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(seq.GetFileName(3, buffer, 0), E_INVALIDARG);
    EXPECT_EQ(seq.GetFileName(3, nullptr, 11), E_POINTER);
    wchar_t exact[12];
    EXPECT_EQ(seq.GetFileName(3, exact, 12), S_OK);
    EXPECT_STREQ(exact, L"clip_10.dpx");
}

TEST(CompressionKeys, TwelveKeysInOrderInBothForms)
{
    ASSERT_EQ(HJ::kCompressionTypeKeys.size(), 12u);
    EXPECT_EQ(HJ::kCompressionTypeKeys.front(), L"Vorn::DVCPRO::25");
    EXPECT_EQ(HJ::kCompressionTypeKeys[4], L"Vorn::Uncompressed");
    EXPECT_EQ(HJ::kCompressionTypeKeys.back(), L"Vorn::Graphic");
    // The narrow table must follow the same order, since entries are paired by index.
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(platform::ToUtf8(HJ::kCompressionTypeKeys[i]), HJ::kCompressionTypeKeysNarrow[i]);
}

} // namespace
