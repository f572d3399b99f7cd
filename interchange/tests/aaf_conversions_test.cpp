// Object tests, mob kinds and text conversions shared by the AAF and OMF layers.
#include "aaf_test_file.h"

#include "tessel/aaf/conversions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace aaftest;

TEST(AAFMobKinds, InterchangeKindsMapToTheLibrarysKinds)
{
    // The index is the interchange kind and the value the library's number, so kind 0 gives 6 and
    // kind 4 gives 0. Anything outside 0 to 4 gives -1.
    const int expected[] = {6, 3, 2, 1, 0};
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ(KA::ToAAFMobKind(kind), expected[kind]) << kind;
    EXPECT_EQ(KA::ToAAFMobKind(5), -1);
    EXPECT_EQ(KA::ToAAFMobKind(-1), -1);
}

TEST(AAFObjectTests, AnswerOnlyForTheirInterface)
{
    MemoryFile file;
    ASSERT_EQ(file.Open(), S_OK);
    auto clip = file.Create<IAAFSegment>(kAAFClassID_SourceClip);
    // The bogus start value shows that a failed test sets the out pointer to null. A successful
    // one hands over a reference, which the caller releases.
    IAAFSequence* sequence = reinterpret_cast<IAAFSequence*>(0x1);
    EXPECT_FALSE(KA::IsSequence(clip.get(), &sequence));
    EXPECT_EQ(sequence, nullptr);
    auto timecode = file.Create<IAAFSegment>(kAAFClassID_Timecode);
    IAAFTimecode* found = nullptr;
    ASSERT_TRUE(KA::IsTimecode(timecode.get(), &found));
    ASSERT_NE(found, nullptr);
    found->Release();
    EXPECT_TRUE(KA::IsTimecode(timecode.get()));
    EXPECT_FALSE(KA::IsPulldown(timecode.get()));
    EXPECT_FALSE(KA::IsTaggedValue(nullptr));
}

TEST(TextConversions, CutAtTheirBuffers)
{
    std::wstring wide;
    const std::string longText(300, 'x');
    // 300 characters shrink to 259, leaving one place of 260 for the terminator. Likewise a buffer
    // of 4 takes "tex", and a buffer of 1 takes the terminator alone.
    EXPECT_EQ(NarrowToWide(wide, longText.c_str()).size(), 259u);
    EXPECT_EQ(KA::ToWString(wide, longText.c_str()).size(), 259u);
    EXPECT_EQ(KA::ToWString(wide, nullptr), L"");
    EXPECT_EQ(KA::ToWString(wide, "clip"), L"clip");
    char one[1] = {'z'};
    EXPECT_EQ(WideToNarrow(L"text", one, sizeof one), 0);
    EXPECT_EQ(one[0], '\0');
    char buffer[4] = {};
    EXPECT_EQ(WideToNarrow(L"texts", buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "tex");
}

TEST(Labels, CopiedAndComparedByteForByte)
{
    const std::uint8_t a[16] = {6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 2, 2, 2, 2, 5, 0};
    std::uint8_t b[16];
    std::copy(std::begin(a), std::end(a), b);
    KA::Label copy;
    KA::CopyLabel(copy, a);
    EXPECT_TRUE(KA::SameLabel(copy.data(), a));
    // One byte differs, 1 against 3, in the middle of the label.
    b[7] = 3;
    EXPECT_FALSE(KA::SameLabel(a, b));
}

} // namespace
