/*
 * Keeps a resizable row of bits packed into 32-bit words, where bit n sits at position n % 32 of
 * word n / 32. m_cleared holds the number of clear bits below m_bits, and the methods that change
 * bits keep it right as they go, so the count is known without a scan. The forward searches share
 * FindNext and the backward ones FindLast; they give kNotFound when nothing matches. Bits of the
 * last word past m_bits hold no data and must be kept out of results.
 */
#include <pendra/bit_vector.h>

#include <algorithm>
#include <new>

namespace {

// By nibble: how many of its low bits are ones, and how many are zeros.
constexpr ULONG kTrailingOnes[16] = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4};
constexpr ULONG kTrailingZeros[16] = {4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};

// The position of the lowest bit of `word` that differs from the bits that
// `table` counts (the word holds such a bit).
ULONG LowestBit(ULONG word, const ULONG (&table)[16], ULONG full)
{
    // The count runs on while a nibble is full: for the trailing zeros of 0x500 the nibbles 0, 0
    // and 5 give 4 + 4 + 0 = 8. A word of 0 would never leave this loop, which is why FindNext
    // skips such words first.
    ULONG count = table[word & 0xF];
    while ((word & 0xF) == full) {
        word >>= 4;
        count += table[word & 0xF];
    }
    return count;
}

} // namespace

CKQBitVector::CKQBitVector(ULONG bits)
{
    Resize(bits);
}

CKQBitVector::CKQBitVector(const CKQBitVector& other)
{
    *this = other;
}

CKQBitVector& CKQBitVector::operator=(const CKQBitVector& other)
{
    if (this == &other)
        return *this;
    // A resize that fails leaves this vector as it was.
    if (Resize(other.m_bits)) {
        m_cleared = other.m_cleared;
        std::copy_n(other.m_words, WordCount(m_bits), m_words);
    }
    return *this;
}

CKQBitVector::~CKQBitVector()
{
    delete[] m_words;
}

// A new size clears the bits rather than keeping them, while asking for the present size changes
// nothing at all. The new storage is obtained before the old is released, so a failure returns
// false with the vector intact.
bool CKQBitVector::Resize(ULONG bits)
{
    if (bits == m_bits)
        return true;
    ULONG* words = nullptr;
    if (bits) {
        words = new (std::nothrow) ULONG[WordCount(bits)];
        if (!words)
            return false;
    }
    delete[] m_words;
    m_words = words;
    m_bits = bits;
    ClearAllBits();
    return true;
}

bool CKQBitVector::TestBit(ULONG n) const
{
    return n < m_bits && (m_words[n / 32] >> (n % 32) & 1u);
}

// Gives the bit's earlier state, and false also for an index out of range. m_cleared moves only
// when the bit does, so setting a bit twice does not count it twice.
bool CKQBitVector::SetBit(ULONG n)
{
    if (n >= m_bits)
        return false;
    const bool was = TestBit(n);
    if (!was) {
        m_words[n / 32] |= 1u << (n % 32);
        --m_cleared;
    }
    return was;
}

bool CKQBitVector::ClearBit(ULONG n)
{
    if (n >= m_bits)
        return false;
    const bool was = TestBit(n);
    if (was) {
        m_words[n / 32] &= ~(1u << (n % 32));
        ++m_cleared;
    }
    return was;
}

bool CKQBitVector::ToggleBit(ULONG n)
{
    if (n >= m_bits)
        return false;
    return TestBit(n) ? ClearBit(n) : SetBit(n);
}

void CKQBitVector::SetAllBits()
{
    // The unused bits of the last word are filled too, but m_cleared counts only real bits.
    // FindNext's final range check keeps the extra ones out of its results.
    std::fill_n(m_words, WordCount(m_bits), 0xFFFFFFFFu);
    m_cleared = 0;
}

void CKQBitVector::ClearAllBits()
{
    std::fill_n(m_words, WordCount(m_bits), 0u);
    m_cleared = m_bits;
}

bool CKQBitVector::SetRange(ULONG first, ULONG last, bool set)
{
    if (first > last || last >= m_bits)
        return false;
    for (ULONG n = first; n <= last; ++n) {
        // For bits 30 to 70, bits 30 and 31 go singly, 32 to 63 as one word and 64 to 70 singly
        // again. The word branch adds 31, and the loop's own step makes it 32.
        if (n % 32 == 0 && last - n >= 31) {
            // A whole word at once, its count first.
            const ULONG word = m_words[n / 32];
            const ULONG ones = static_cast<ULONG>(__builtin_popcount(word));
            if (set)
                m_cleared -= 32 - ones;
            else
                m_cleared += ones;
            m_words[n / 32] = set ? 0xFFFFFFFFu : 0u;
            n += 31;
        } else {
            set ? SetBit(n) : ClearBit(n);
        }
    }
    return true;
}

bool CKQBitVector::SetBits(ULONG first, ULONG last)
{
    return SetRange(first, last, true);
}

bool CKQBitVector::ClearBits(ULONG first, ULONG last)
{
    return SetRange(first, last, false);
}

ULONG CKQBitVector::FindFirstSet() const
{
    return FindNext(0, true);
}

ULONG CKQBitVector::FindFirstClear() const
{
    return FindNext(0, false);
}

ULONG CKQBitVector::FindNextSet(ULONG start) const
{
    return FindNext(start, true);
}

ULONG CKQBitVector::FindNextClear(ULONG start) const
{
    return FindNext(start, false);
}

ULONG CKQBitVector::FindNext(ULONG start, bool set) const
{
    if (start >= m_bits)
        return kNotFound;
    const ULONG words = WordCount(m_bits);
    for (ULONG w = start / 32; w < words; ++w) {
        // The word as a search for set bits, the bits below `start` masked off.
        ULONG word = set ? m_words[w] : ~m_words[w];
        if (w == start / 32)
            word &= 0xFFFFFFFFu << (start % 32);
        if (word == 0)
            continue;
        // In a search for clear bits the word was inverted, so it is inverted back and its
        // trailing ones are counted; the bits below `start` come back as ones and are passed over.
        // A match at or past m_bits can only lie in the last word, so it ends the search.
        const ULONG index = 32 * w + LowestBit(set ? word : ~word, set ? kTrailingZeros : kTrailingOnes, set ? 0 : 0xF);
        return index < m_bits ? index : kNotFound;
    }
    return kNotFound;
}

ULONG CKQBitVector::FindLast(bool set) const
{
    for (ULONG n = m_bits; n-- > 0;) {
        const ULONG word = set ? m_words[n / 32] : ~m_words[n / 32];
        // Skip a word with nothing to find below the current bit.
        const ULONG below = n % 32 == 31 ? word : word & ((2u << (n % 32)) - 1);
        if (below == 0) {
            // Goes to bit 0 of this word, so that the loop's decrement lands on bit 31 of the word
            // before: from n = 70 to 64, and then to 63.
            n -= n % 32;
            continue;
        }
        if (word >> (n % 32) & 1u)
            return n;
    }
    return kNotFound;
}

ULONG CKQBitVector::FindLastSet() const
{
    return FindLast(true);
}

ULONG CKQBitVector::FindLastClear() const
{
    return FindLast(false);
}
