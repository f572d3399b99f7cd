// The KLV primitives of MXF bytes: big-endian fields, BER lengths, keys, labels
// and fill. Every byte of the library's file kind is written through these, and
// the interchange library's own MXF layer reads and writes its bytes with them.
#pragma once

#include "aafsdk/aaf_types.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace aafsdk::klv {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 16>;

// `value` big-endian in the `size` bytes at p (its low bytes when it is wider).
inline void StoreBE(std::uint8_t* p, std::uint64_t value, unsigned size)
{
    for (unsigned i = 0; i < size; ++i)
        p[i] = static_cast<std::uint8_t>(i + 8 < size ? 0 : value >> (8 * (size - 1 - i)));
}

inline void PutBE(Bytes& out, std::uint64_t value, unsigned size)
{
    for (unsigned i = size; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0));
}

inline std::uint64_t GetBE(const std::uint8_t* p, unsigned size)
{
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v = v << 8 | p[i];
    return v;
}

inline void PatchBE(Bytes& out, std::size_t at, std::uint64_t value, unsigned size)
{
    StoreBE(out.data() + at, value, size);
}

// Whether `length` fits a BER length of exactly `size` bytes (1 to 9): the short
// form holds 0 to 127, a long form as many bytes as follow its first.
inline bool BERFits(std::uint64_t length, unsigned size)
{
    if (size < 1 || size > 9)
        return false;
    if (size == 1)
        return length <= 0x7F;
    return size > 8 || length >> (8 * (size - 1)) == 0;
}

// A BER length in exactly `size` bytes at p (1 = short form; 4 and 9 = 0x83 / 0x88 forms).
inline void StoreBER(std::uint8_t* p, std::uint64_t length, unsigned size)
{
    if (size == 1) {
        p[0] = static_cast<std::uint8_t>(length);
        return;
    }
    p[0] = static_cast<std::uint8_t>(0x80 + size - 1);
    StoreBE(p + 1, length, size - 1);
}

inline void PutBER(Bytes& out, std::uint64_t length, unsigned size)
{
    const std::size_t at = out.size();
    out.resize(at + size);
    StoreBER(out.data() + at, length, size);
}

// What reading a BER length found.
enum class BERRead { Ok, Truncated, Indefinite, TooLong };

// How a reader takes the BER forms that MXF's writers never make. The byte
// layer refuses both; the AAF stream's reader takes both and the KLV storage
// the indefinite one, as their callers have always had them.
struct BERRules {
    // 0x80, the indefinite form: refused (Indefinite), or read as a length of 0.
    bool indefiniteReadsZero = false;
    // 0x89 and longer: refused (TooLong) before their bytes are read, or read
    // whole, the length keeping their low 64 bits.
    bool keepLow64 = false;
};

// The one BER length reader: `take(bytes, n)` puts the next n bytes of its
// source at `bytes` (n is 1 for the first byte, then the count of the length
// bytes) and says whether they were all there; a source that has fewer gives
// Truncated. `used` gets the bytes the length takes; on failure `length` and
// `used` are untouched.
template <class Take> BERRead ReadBERFrom(Take&& take, const BERRules& rules, std::uint64_t& length, unsigned& used)
{
    std::uint8_t first = 0;
    if (!take(&first, 1u))
        return BERRead::Truncated;
    if (first < 0x80) {
        length = first;
        used = 1;
        return BERRead::Ok;
    }
    const unsigned n = first & 0x7Fu;
    if (n == 0 && !rules.indefiniteReadsZero)
        return BERRead::Indefinite;
    if (n > 8 && !rules.keepLow64)
        return BERRead::TooLong;
    std::uint8_t bytes[0x7F];
    if (n > 0 && !take(bytes, n))
        return BERRead::Truncated;
    length = GetBE(bytes, n); // a longer form's high bytes shift out
    used = 1 + n;
    return BERRead::Ok;
}

// Reads a BER length from the bytes available; `used` gets the bytes it takes.
inline BERRead ReadBER(const std::uint8_t* p, std::size_t available, std::uint64_t& length, unsigned& used,
                       const BERRules& rules = {})
{
    std::size_t at = 0;
    const auto take = [&](std::uint8_t* out, unsigned n) {
        if (available - at < n)
            return false;
        std::memcpy(out, p + at, n);
        at += n;
        return true;
    };
    return ReadBERFrom(take, rules, length, used);
}

// Reads a BER length from the bytes available: false when truncated, indefinite or longer than 8 bytes.
inline bool GetBER(const std::uint8_t* p, std::size_t available, std::uint64_t& length, unsigned& used)
{
    return ReadBER(p, available, length, used) == BERRead::Ok;
}

// AUIDs are stored as SMPTE labels: Data4 first, then Data1, Data2 and Data3 big-endian.
inline void PutUL(Bytes& out, const aafUID_t& id)
{
    out.insert(out.end(), id.Data4, id.Data4 + 8);
    PutBE(out, id.Data1, 4);
    PutBE(out, id.Data2, 2);
    PutBE(out, id.Data3, 2);
}

// The 16 bytes of an AUID's label at p.
inline void StoreUL(std::uint8_t* p, const aafUID_t& id)
{
    std::memcpy(p, id.Data4, 8);
    StoreBE(p + 8, id.Data1, 4);
    StoreBE(p + 12, id.Data2, 2);
    StoreBE(p + 14, id.Data3, 2);
}

inline aafUID_t GetUL(const std::uint8_t* p)
{
    aafUID_t id{};
    std::memcpy(id.Data4, p, 8);
    id.Data1 = static_cast<std::uint32_t>(GetBE(p + 8, 4));
    id.Data2 = static_cast<std::uint16_t>(GetBE(p + 12, 2));
    id.Data3 = static_cast<std::uint16_t>(GetBE(p + 14, 2));
    return id;
}

inline Key KeyOf(const aafUID_t& id)
{
    Bytes b;
    PutUL(b, id);
    Key k{};
    std::memcpy(k.data(), b.data(), 16);
    return k;
}

inline bool HasPrefix(const std::uint8_t* key, std::initializer_list<std::uint8_t> prefix)
{
    std::size_t i = 0;
    for (std::uint8_t b : prefix)
        if (key[i++] != b)
            return false;
    return true;
}

// Partition packs: byte 13 is the kind (02 header, 03 body, 04 footer), byte 14 the status.
inline bool IsPartitionKey(const std::uint8_t* k)
{
    return HasPrefix(k, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01}) &&
           k[13] >= 0x02 && k[13] <= 0x04 && k[14] >= 0x01 && k[14] <= 0x04;
}
inline bool IsPrimerKey(const std::uint8_t* k)
{
    return HasPrefix(k, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01});
}
inline bool IsRipKey(const std::uint8_t* k)
{
    return HasPrefix(k, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01});
}
inline bool IsIndexKey(const std::uint8_t* k)
{
    return HasPrefix(k, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01});
}
// Both fill keys (version byte 01 and 02) are fill.
inline bool IsFillKey(const std::uint8_t* k)
{
    return HasPrefix(k, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01}) && (k[7] == 0x01 || k[7] == 0x02) &&
           HasPrefix(k + 8, {0x03, 0x01, 0x02, 0x10, 0x01});
}
// Essence element keys: the SMPTE generic-container form (0D.01.03.01) and the
// organisation-registered form (0E.xx.03.01) that private codec mappings use.
inline bool IsEssenceKey(const std::uint8_t* k)
{
    return HasPrefix(k, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01}) &&
           (HasPrefix(k + 8, {0x0D, 0x01, 0x03, 0x01}) || (k[8] == 0x0E && k[10] == 0x03 && k[11] == 0x01));
}
inline bool IsLocalSetKey(const std::uint8_t* k)
{
    return HasPrefix(k, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53});
}

inline void PutKey(Bytes& out, std::initializer_list<std::uint8_t> key)
{
    out.insert(out.end(), key.begin(), key.end());
}

constexpr unsigned kFillMinimum = 20; // key + 4-byte BER length
// The compliant (version 2) fill key; readers take the legacy one as well.
inline constexpr Key kFillKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

// A fill KLV of exactly `size` bytes at p (at least kFillMinimum, its value under 2^24 bytes).
inline void StoreFill(std::uint8_t* p, std::uint64_t size)
{
    std::memcpy(p, kFillKey.data(), kFillKey.size());
    StoreBER(p + 16, size - kFillMinimum, 4);
    std::memset(p + kFillMinimum, 0, static_cast<std::size_t>(size - kFillMinimum));
}

inline void PutFill(Bytes& out, std::uint64_t size)
{
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    StoreFill(out.data() + at, size);
}

// The gap from `relative` (bytes from the partition start) to the next grid line:
// none on a grid of 1 (or 0), else grid steps further until the gap holds a fill item.
inline std::uint64_t FillTo(std::uint64_t relative, std::uint64_t kag)
{
    if (kag <= 1)
        return 0;
    std::uint64_t gap = (kag - relative % kag) % kag;
    while (gap && gap < kFillMinimum)
        gap += kag;
    return gap;
}

// One index table segment of a sample index, as far as the items it carries.
struct IndexSegment {
    std::int64_t start = 0;      // IndexStartPosition
    std::int64_t duration = 0;   // IndexDuration
    std::uint32_t byteCount = 0; // EditUnitByteCount (0: variable size)
    std::uint32_t entryCount = 0;
    std::uint32_t entryLength = 0;
    const std::uint8_t* entries = nullptr; // the entry array, entryCount × entryLength bytes
};

// The index segments of a sample index in order, fill between them skipped:
// false when a packet, an item or the entry array runs past its end, or a
// packet is neither a segment nor fill.
inline bool ReadIndexSegments(const Bytes& index, std::vector<IndexSegment>& out)
{
    out.clear();
    std::size_t pos = 0;
    while (pos < index.size()) {
        std::uint64_t length = 0;
        unsigned used = 0;
        if (index.size() - pos < 16 || !GetBER(&index[pos + 16], index.size() - pos - 16, length, used) ||
            length > index.size() - pos - 16 - used)
            return false;
        const std::uint8_t* key = &index[pos];
        const std::uint8_t* v = key + 16 + used;
        const std::uint8_t* end = v + length;
        pos += 16 + used + static_cast<std::size_t>(length);
        if (IsFillKey(key))
            continue;
        if (!IsIndexKey(key))
            return false;
        IndexSegment seg;
        while (v < end) {
            if (end - v < 4)
                return false;
            const auto tag = static_cast<std::uint16_t>(GetBE(v, 2));
            const auto len = static_cast<std::size_t>(GetBE(v + 2, 2));
            v += 4;
            if (len > static_cast<std::size_t>(end - v))
                return false;
            if (tag == 0x3F0C && len == 8)
                seg.start = static_cast<std::int64_t>(GetBE(v, 8));
            else if (tag == 0x3F0D && len == 8)
                seg.duration = static_cast<std::int64_t>(GetBE(v, 8));
            else if (tag == 0x3F05 && len == 4)
                seg.byteCount = static_cast<std::uint32_t>(GetBE(v, 4));
            else if (tag == 0x3F0A && len >= 8) {
                seg.entryCount = static_cast<std::uint32_t>(GetBE(v, 4));
                seg.entryLength = static_cast<std::uint32_t>(GetBE(v + 4, 4));
                if (seg.entryLength < 11 || seg.entryCount > (len - 8) / seg.entryLength)
                    return false;
                seg.entries = v + 8;
            }
            v += len;
        }
        out.push_back(seg);
    }
    return true;
}

} // namespace aafsdk::klv
