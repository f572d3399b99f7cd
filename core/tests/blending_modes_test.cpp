// Names, groups and alpha rules of the blending operations.
#include <corbel/blending_modes.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <thread>
#include <vector>

using namespace KQBlendingModes;

namespace {

// The cast lets tests pass numbers on either side of the named range, such as -1 and 35.
qbILBlendingMode M(LONG v)
{
    return static_cast<qbILBlendingMode>(v);
}

TEST(BlendingModes, NamesAndValues)
{
    // The modes run from 0 to 34, so 35 is the first value without a name.
    EXPECT_EQ(GetNb(), 35);
    EXPECT_STREQ(GetStringFromEnum(M(35)), L"Unknown");
    EXPECT_STREQ(GetStringFromEnum(M(34)), L"Burn Inverted Dodge");
    EXPECT_STREQ(GetStringFromEnum(M(33)), L"Bypass");
    EXPECT_EQ(GetEnumFromString(L"add no clipping (screen)"), 6);
    // 0 is also a real mode, so a caller cannot tell an unknown or null name from a match on that
    // mode.
    EXPECT_EQ(GetEnumFromString(L"no such mode"), 0);
    EXPECT_EQ(GetEnumFromString(nullptr), 0);
}

TEST(BlendingModes, ListsAreFilledOnceFromAnyThread)
{
    // The slots exist before any thread starts and each thread writes its own, so the vector needs
    // no lock. The joins come before the first read.
    std::vector<const std::vector<const wchar_t*>*> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { seen[t] = &GetStringListOfAllBlendingModes(); });
    for (auto& t : threads)
        t.join();
    for (auto* list : seen)
        EXPECT_EQ(list, seen[0]);
    const auto& all = *seen[0];
    ASSERT_EQ(all.size(), 34u);
    // A position in a list is not the mode's value: this name belongs to mode 34 but stands at 23,
    // and at 6 in the non-linear list.
    EXPECT_STREQ(all[23], L"Burn Inverted Dodge");
    EXPECT_EQ(GetStringListOfMatteBasedOperations().size(), 5u);
    EXPECT_EQ(GetStringListOfBlendingOperations().size(), 11u);
    ASSERT_EQ(GetStringListOfNonLinearBlendingOperations().size(), 9u);
    EXPECT_STREQ(GetStringListOfNonLinearBlendingOperations()[6], L"Burn Inverted Dodge");
    EXPECT_EQ(GetStringListOfComparisonOperations().size(), 4u);
    EXPECT_STREQ(GetStringListOfColorRoutingOperations()[3], L"Chroma");
}

TEST(BlendingModes, MattesFillersAndAlphaOperations)
{
    // The values sit on both sides of each change in the rules. Going from 4 to 5 turns maskable
    // on, going from 26 to 27 ends the valid alpha operations, and 33 breaks the pattern for both.
    struct Case {
        LONG mode;
        int maskable, validAlpha;
    } cases[] = {{-1, 1, 0}, {0, 0, 1},  {4, 0, 1},  {5, 1, 1},  {26, 1, 1},
                 {27, 1, 0}, {32, 1, 0}, {33, 0, 1}, {34, 1, 1}, {35, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsMaskableCompOp(M(c.mode)), c.maskable) << c.mode;
        EXPECT_EQ(IsValidAlphaOperation(M(c.mode)), c.validAlpha) << c.mode;
    }
    // For mode 11 the flag after the mode decides: 0 asks for a filler in front, while in the two
    // back layer calls below it is 1 that asks for one.
    EXPECT_EQ(NeedBlackFillerForFrontLayer(M(11), 0, M(0), 0), 1);
    EXPECT_EQ(NeedBlackFillerForFrontLayer(M(11), 1, M(0), 0), 0);
    EXPECT_EQ(NeedBlackFillerForBackLayer(0, 0, 0, 0, {}, M(11), 0, M(0), 0), 0);
    EXPECT_EQ(NeedBlackFillerForBackLayer(0, 0, 0, 0, {}, M(11), 1, M(0), 0), 1);
    EXPECT_EQ(NeedBlackFillerForBackLayer(0, 1, 0, 0, {}, M(0), 0, M(0), 0), 1);
    EXPECT_EQ(NeedBlackFillerForBackLayer(1, 0, 0, 0, KQ_LAYER_PREMULT_STATE(2), M(0), 0, M(0), 0), 1);
    EXPECT_EQ(NeedBlackFillerForFrontLayer(M(12), 0, M(0), 0), 1);
}

TEST(BlendingModes, OutputAlphaRules)
{
    for (LONG mode = -1; mode <= 35; ++mode) {
        // With this set of flags no mode gives filled alpha, and that includes the values outside
        // the range.
        EXPECT_EQ(OutputIsFilledAlpha(M(0), 0, M(mode), 1, 0, 0, 1, 1, 0), 0) << mode;
    }
    // In this call and the next, the third flag after the mode goes from 1 to 0 and the result
    // follows it, although the last three flags move the other way.
    EXPECT_EQ(OutputIsFilledAlpha(M(0), 0, M(33), 1, 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(OutputIsFilledAlpha(M(0), 0, M(33), 1, 1, 0, 1, 1, 1), 0);
    EXPECT_EQ(OutputIsFilledAlpha(M(0), 0, M(0), 0, 1, 0, 1, 0, 0), 1);  // Over: C and F
    EXPECT_EQ(OutputIsFilledAlpha(M(0), 0, M(18), 0, 1, 0, 1, 0, 1), 1); // Hard Light: F and C
    EXPECT_EQ(OutputIsFilledAlpha(M(0), 0, M(18), 0, 1, 0, 0, 0, 1), 0); // ... and P when flagA is 0
    EXPECT_EQ(OutputIsFilledAlpha(M(0), 0, M(20), 1, 1, 1, 0, 1, 0), 0); // Color Dodge needs not S
    EXPECT_EQ(OutputIsPremultiplied(M(0), 0, M(0), 0, 0, 0, {}, 1), 1);
    EXPECT_EQ(OutputIsPremultiplied(M(5), 0, M(6), 0, 1, 1, {}, 0), 0);
    EXPECT_EQ(OutputIsPremultiplied(M(33), 0, M(33), 0, 0, 1, {}, 0), 1);
    EXPECT_EQ(OutputIsPremultiplied(M(0), 1, M(0), 0, 0, 1, {}, 0), 0);
    EXPECT_EQ(OutputIsPremultiplied(M(12), 0, M(12), 0, 0, 0, KQ_COMPOP_MASKING_MODE(2), 0), 0);
    // The masking mode is the same in both calls, so the difference between 0 and 1 comes from the
    // operation alone.
    EXPECT_EQ(OutputIsAlphaBased(M(12), KQ_COMPOP_MASKING_MODE(1)), 0);
    EXPECT_EQ(OutputIsAlphaBased(M(3), KQ_COMPOP_MASKING_MODE(1)), 1);
}

TEST(BlendingModes, StackAlphaFlags)
{
    CKQTypedPtrList<tagKqLayerInfo*> layers;
    // The odd starting value shows whether an output was written: after the empty list is refused,
    // filled must still be 7.
    int filled = 7, premult = 7, based = 7;
    EXPECT_EQ(GetOutputAlphaFlags(layers, 0, filled, premult, based), E_INVALIDARG);
    EXPECT_EQ(filled, 7);
    tagKqLayerInfo bottom{};
    bottom.lFilledAlpha = 1;
    // The list stores pointers, so the layers have to outlive it and can be changed after they are
    // added.
    layers.AddTail(&bottom);
    ASSERT_EQ(GetOutputAlphaFlags(layers, 0, filled, premult, based), S_OK);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(premult, 0);
    EXPECT_EQ(based, 0);
    tagKqLayerInfo top{};
    top.eColorMode = M(12);
    top.eAlphaMode = M(12);
    top.eMaskingMode = KQ_COMPOP_MASKING_MODE(2);
    top.lPremultiplied = 1;
    // The top layer leaves lFilledAlpha at 0, and that is enough to turn the stack's filled result
    // from 1 to 0 although the bottom layer is filled.
    layers.AddTail(&top);
    ASSERT_EQ(GetOutputAlphaFlags(layers, 0, filled, premult, based), S_OK);
    EXPECT_EQ(filled, 0); // Multiply needs the layer filled as well
    EXPECT_EQ(premult, 1);
    EXPECT_EQ(based, 0);
}

} // namespace
