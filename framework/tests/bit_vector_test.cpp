/*
 * Tests CKQBitVector: its counts, single-bit and range operations, searches, resizing and copying.
 * Most cases use 40 bits, which leave part of the last word unused, so a search or count that
 * strays past the size would show. Failed searches are expected to give kNotFound, here shortened
 * to kNone.
 */
#include <pendra/bit_vector.h>

#include <gtest/gtest.h>

namespace {

constexpr ULONG kNone = CKQBitVector::kNotFound;

TEST(BitVector, ANewVectorIsAllClearAndFindsNoSetBit)
{
    CKQBitVector bits(40);
    EXPECT_EQ(bits.GetNumBits(), 40u);
    EXPECT_EQ(bits.GetNumBitsCleared(), 40u);
    EXPECT_EQ(bits.GetNumBitsSet(), 0u);
    EXPECT_EQ(bits.FindFirstSet(), kNone);
    EXPECT_EQ(bits.FindFirstClear(), 0u);
    EXPECT_EQ(bits.FindLastClear(), 39u);

    // A vector of no bits has neither a set nor a clear bit to find.
    CKQBitVector empty;
    EXPECT_EQ(empty.FindFirstClear(), kNone);
    EXPECT_EQ(empty.FindFirstSet(), kNone);
    EXPECT_EQ(empty.FindLastSet(), kNone);
}

TEST(BitVector, SetAllBitsLeavesNothingClearWhileCountingOnlyTheSize)
{
    CKQBitVector bits(40);
    bits.SetAllBits();
    // The unused bits of the last word must not be offered as clear, and the count is 40, not the
    // capacity of the words.
    EXPECT_EQ(bits.FindFirstClear(), kNone);
    EXPECT_EQ(bits.FindLastClear(), kNone);
    EXPECT_EQ(bits.GetNumBitsSet(), 40u);
    EXPECT_EQ(bits.FindLastSet(), 39u);
    bits.ClearAllBits();
    EXPECT_EQ(bits.GetNumBitsCleared(), 40u);
    EXPECT_EQ(bits.FindFirstSet(), kNone);
}

TEST(BitVector, BitOperationsAnswerThePreviousValueAndCountOnce)
{
    CKQBitVector bits(40);
    EXPECT_FALSE(bits.SetBit(5));
    // The second call answers TRUE and changes nothing, so the clear count drops from 40 to 39
    // only once.
    EXPECT_TRUE(bits.SetBit(5));
    EXPECT_EQ(bits.GetNumBitsCleared(), 39u);
    EXPECT_TRUE(bits.TestBit(5));

    EXPECT_FALSE(bits.ToggleBit(33));
    EXPECT_EQ(bits.GetNumBitsCleared(), 38u);
    EXPECT_TRUE(bits.ToggleBit(33));
    EXPECT_EQ(bits.GetNumBitsCleared(), 39u);

    EXPECT_TRUE(bits.ClearBit(5));
    EXPECT_FALSE(bits.ClearBit(5));
    EXPECT_EQ(bits.GetNumBitsCleared(), 40u);

    EXPECT_FALSE(bits.BoolToBit(7, true));
    EXPECT_TRUE(bits.TestAndClearBit(7));
    EXPECT_FALSE(bits.TestAndSetBit(39));
    // Bits 5, 7 and 33 are clear again by now, so the search must run through to the last valid
    // index.
    EXPECT_EQ(bits.FindFirstSet(), 39u);
}

TEST(BitVector, AnIndexAtOrPastTheSizeIsRefusedWithNoChange)
{
    CKQBitVector bits(40);
    bits.SetBit(3);
    // 40 is the first index past the end, and the last value is the largest a ULONG holds. FALSE
    // is also the answer for a bit that was clear, so the count below is what proves nothing
    // changed.
    for (ULONG n : {40u, 41u, 63u, 64u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(bits.SetBit(n)) << n;
        EXPECT_FALSE(bits.ToggleBit(n)) << n;
        EXPECT_FALSE(bits.BoolToBit(n, true)) << n;
        EXPECT_FALSE(bits.TestBit(n)) << n;
        EXPECT_FALSE(bits.ClearBit(n)) << n;
    }
    EXPECT_EQ(bits.GetNumBitsCleared(), 39u);
    // The spare bits of the last word stay clear, so nothing is found beyond bit 3.
    EXPECT_EQ(bits.FindLastSet(), 3u);
    EXPECT_EQ(bits.FindNextSet(4), kNone);
    // Starting a search at the size is allowed and finds nothing.
    EXPECT_EQ(bits.FindNextClear(40), kNone);

    CKQBitVector empty;
    EXPECT_FALSE(empty.SetBit(0));
    EXPECT_EQ(empty.GetNumBitsSet(), 0u);
}

TEST(BitVector, FindFirstClearAfterALeadingRun)
{
    CKQBitVector bits(40);
    for (ULONG n = 0; n < 36; ++n)
        bits.SetBit(n);
    // The first 32 bits are full, so the search has to go on into the following bits.
    EXPECT_EQ(bits.FindFirstClear(), 36u);
    EXPECT_EQ(bits.FindLastSet(), 35u);
    bits.SetBits(36, 39);
    // With all 40 bits set the answer is kNone, not 40.
    EXPECT_EQ(bits.FindFirstClear(), kNone);
}

TEST(BitVector, RangesSetClearAndSearchAcrossWords)
{
    // first, last, size: ranges inside a word, over a boundary and over whole words.
    struct Case {
        ULONG first, last, size;
    } cases[] = {{3, 9, 40}, {30, 33, 40}, {0, 31, 40}, {0, 39, 40}, {32, 95, 100}, {5, 70, 100}, {99, 99, 100}};
    for (const Case& c : cases) {
        CKQBitVector bits(c.size);
        ASSERT_TRUE(bits.SetBits(c.first, c.last));
        // Both ends belong to the range, so 30..33 is 4 bits.
        const ULONG width = c.last - c.first + 1;
        EXPECT_EQ(bits.GetNumBitsSet(), width) << c.first << ".." << c.last;
        EXPECT_EQ(bits.FindFirstSet(), c.first);
        EXPECT_EQ(bits.FindLastSet(), c.last);
        // For 3..9 of 40 the next clear bit is 10. For 0..39 the range reaches the end and there
        // is none.
        EXPECT_EQ(bits.FindNextClear(c.first), c.last + 1 < c.size ? c.last + 1 : kNone);
        EXPECT_EQ(bits.FindNextSet(c.last + 1), kNone);
        for (ULONG n = 0; n < c.size; ++n)
            ASSERT_EQ(bits.TestBit(n), n >= c.first && n <= c.last) << n;

        // Setting again changes no count; clearing gives all of it back.
        ASSERT_TRUE(bits.SetBits(c.first, c.last));
        EXPECT_EQ(bits.GetNumBitsSet(), width);
        ASSERT_TRUE(bits.ClearBits(c.first, c.last));
        EXPECT_EQ(bits.GetNumBitsCleared(), c.size);
        EXPECT_EQ(bits.FindFirstSet(), kNone);
    }

    CKQBitVector bits(40);
    // A reversed range, or one whose last bit is at the size, is refused whole. Had 30..40 been
    // cut to fit, the count below would be 10.
    EXPECT_FALSE(bits.SetBits(9, 3));
    EXPECT_FALSE(bits.SetBits(30, 40));
    EXPECT_FALSE(bits.ClearBits(0, 40));
    EXPECT_EQ(bits.GetNumBitsSet(), 0u);

    bits.SetAllBits();
    ASSERT_TRUE(bits.ClearBits(10, 12));
    EXPECT_EQ(bits.FindNextClear(0), 10u);
    // The search includes its starting index, so 11 is its own answer. From 13 onwards all bits
    // are set.
    EXPECT_EQ(bits.FindNextClear(11), 11u);
    EXPECT_EQ(bits.FindNextClear(13), kNone);
    EXPECT_EQ(bits.FindLastClear(), 12u);
    EXPECT_EQ(bits.FindNextSet(10), 13u);
}

TEST(BitVector, ResizeClearsUnlessTheSizeIsTheSameAndCopiesAreWhole)
{
    CKQBitVector bits(40);
    bits.SetBit(1);
    EXPECT_TRUE(bits.Resize(40));
    EXPECT_TRUE(bits.TestBit(1));
    // A change of size drops the old contents, so bit 1 is gone and all 70 bits are clear.
    EXPECT_TRUE(bits.Resize(70));
    EXPECT_EQ(bits.GetNumBits(), 70u);
    EXPECT_EQ(bits.GetNumBitsCleared(), 70u);
    EXPECT_FALSE(bits.TestBit(1));

    bits.SetBits(60, 69);
    CKQBitVector copy(bits);
    EXPECT_EQ(copy.GetNumBitsSet(), 10u);
    EXPECT_EQ(copy.FindFirstSet(), 60u);
    CKQBitVector same(70);
    // Bit 0 is set in the target only, so finding it clear after the assignment shows the old
    // contents were replaced, not merged.
    same.SetBit(0);
    same = bits;
    EXPECT_FALSE(same.TestBit(0));
    EXPECT_EQ(same.GetNumBitsSet(), 10u);
    const CKQBitVector& itself = same;
    // Self-assignment must keep the ten bits, which a version that cleared its storage before
    // copying would lose.
    same = itself;
    EXPECT_EQ(same.GetNumBitsSet(), 10u);
    // Shrinking to nothing succeeds and behaves like a default-constructed vector.
    EXPECT_TRUE(bits.Resize(0));
    EXPECT_EQ(bits.FindFirstClear(), kNone);
}

} // namespace
