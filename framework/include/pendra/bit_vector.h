// A fixed-size set of bits that keeps a running count of its cleared bits, so
// that the numbers of set and cleared bits are known without a scan, and finds
// set and cleared bits a nibble at a time.
//
// Bit n is bit n % 32 of word n / 32. Bits of the last word beyond the size
// follow SetAllBits and ClearAllBits but are never counted or found. An index
// at or past the size is refused: the vector is left as it was and the bit
// operations answer false.
#pragma once

#include <platform/wintypes.h>

class CKQBitVector {
public:
    static constexpr ULONG kNotFound = 0xFFFFFFFFu;

    CKQBitVector() = default;
    // All cleared; an empty vector when the storage cannot be had.
    explicit CKQBitVector(ULONG bits);
    CKQBitVector(const CKQBitVector& other);
    CKQBitVector& operator=(const CKQBitVector& other);
    ~CKQBitVector();

    ULONG GetNumBits() const { return m_bits; }
    ULONG GetNumBitsCleared() const { return m_cleared; }
    ULONG GetNumBitsSet() const { return m_bits - m_cleared; }

    // Each answers the bit's previous value.
    bool SetBit(ULONG n);
    bool ClearBit(ULONG n);
    bool ToggleBit(ULONG n);
    bool TestAndSetBit(ULONG n) { return SetBit(n); }
    bool TestAndClearBit(ULONG n) { return ClearBit(n); }
    bool BoolToBit(ULONG n, bool value) { return value ? SetBit(n) : ClearBit(n); }
    bool TestBit(ULONG n) const;

    void SetAllBits();
    void ClearAllBits();
    // The bits first to last, both included; false (nothing changed) for a
    // range that is reversed or reaches past the size.
    bool SetBits(ULONG first, ULONG last);
    bool ClearBits(ULONG first, ULONG last);

    // The lowest or highest index of a set (cleared) bit, or kNotFound.
    ULONG FindFirstSet() const;
    ULONG FindFirstClear() const;
    ULONG FindLastSet() const;
    ULONG FindLastClear() const;
    // The lowest index at or after `start` of a set (cleared) bit, or kNotFound.
    ULONG FindNextSet(ULONG start) const;
    ULONG FindNextClear(ULONG start) const;

    // Another size clears every bit; the same size keeps them. False (the
    // vector unchanged) when the storage cannot be had.
    bool Resize(ULONG bits);

private:
    static ULONG WordCount(ULONG bits) { return bits / 32 + (bits % 32 ? 1 : 0); }
    // The first bit at or after `start` that equals `set`, or kNotFound.
    ULONG FindNext(ULONG start, bool set) const;
    ULONG FindLast(bool set) const;
    bool SetRange(ULONG first, ULONG last, bool set);

    ULONG m_bits = 0;
    ULONG m_cleared = 0;
    ULONG* m_words = nullptr;
};
