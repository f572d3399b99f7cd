/*
 * Exercises the KLV basics (lengths, fill and key classes) and then index table segments: writing,
 * parsing, splitting long tables and joining them again. NewSegment builds a record, Serialize
 * turns it into bytes, and Parse reads one segment back and reports how many bytes it took, which
 * is how a test finds the segment that follows. Other tests assemble packets by hand, so that a
 * declared length, count or entry size can disagree with the bytes present. Segments are held in a
 * unique_ptr with its own deleter, and serialized buffers go back through MxfFree.
 */
#include <tessel/mxf_index.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets unique_ptr give a segment back through the library instead of delete. The entry arrays that
// tests attach are allocated with calloc and handed over with the segment, so no test frees them
// separately.
struct SegmentFree {
    void operator()(MxfIndexTableSegment* s) const { MxfIndexSegmentFree(s); }
};
using SegmentPtr = std::unique_ptr<MxfIndexTableSegment, SegmentFree>;

void PutIndexBE(Bytes& b, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A hand-made segment packet: key, a 4-byte length, then the items given.
Bytes IndexPacket(const Bytes& items)
{
    // The length field here has four bytes, so the items start at offset 20. Serialized segments
    // use a nine-byte field and start theirs at 25, which matters for the consumed counts expected
    // further down.
    Bytes b(kMxfIndexSegmentKey, kMxfIndexSegmentKey + 16);
    b.push_back(0x83);
    PutIndexBE(b, items.size(), 3);
    b.insert(b.end(), items.begin(), items.end());
    return b;
}

// The declared length and the number of value bytes are separate arguments so that they can
// disagree: a length of 40 with 4 value bytes makes an item that runs past its set.
void IndexItem(Bytes& b, std::uint16_t tag, std::uint16_t length, std::uint64_t value, int valueBytes)
{
    PutIndexBE(b, tag, 2);
    PutIndexBE(b, length, 2);
    PutIndexBE(b, value, valueBytes);
}

// An entry array item with count entries of the given declared size, every
// entry a random-access picture at offset 1000 * i.
Bytes EntryArray(std::uint32_t count, std::uint32_t entrySize, std::uint16_t itemLength)
{
    Bytes b;
    PutIndexBE(b, 0x3F0A, 2);
    // Neither this length nor the entry size below is derived from the entries. A consistent array
    // passes 8 + 11 * count and 11; tests of bad input pass something else.
    PutIndexBE(b, itemLength, 2);
    PutIndexBE(b, count, 4);
    PutIndexBE(b, entrySize, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry is three bytes, the last of them the flags, and an 8-byte offset. That makes 11
        // bytes whatever entrySize claims.
        b.insert(b.end(), {0, 0, 0x80});
        PutIndexBE(b, 1000ull * i, 8);
    }
    return b;
}

// The duration is independent of the entry count because a table may have one closing entry more
// than it has edit units, for example 101 entries for 100. With 0 entries no array is attached.
SegmentPtr NewSegment(std::uint32_t entries, std::int64_t duration)
{
    MxfIndexTableSegment* raw = nullptr;
    EXPECT_EQ(MxfIndexSegmentCreate(&raw), 0);
    SegmentPtr s(raw);
    s->indexEditRate = {30000, 1001};
    s->indexDuration = duration;
    s->indexSID = 2;
    s->bodySID = 1;
    if (entries) {
        s->indexEntryCount = entries;
        s->indexEntrySize = 11;
        // calloc leaves the fields not set below at zero, among them the temporal offset that the
        // round trip compares.
        s->indexEntries = static_cast<MxfIndexEntry*>(std::calloc(entries, sizeof(MxfIndexEntry)));
        for (std::uint32_t i = 0; i < entries; ++i) {
            s->indexEntries[i].flags = 0x80;
            s->indexEntries[i].streamOffset = 4096ull * i;
        }
    }
    return s;
}

// The library allocates the buffer. It is copied into a vector and returned at once, so callers
// have nothing to free.
Bytes Serialize(MxfIndexTableSegment* s)
{
    std::uint8_t* buffer = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(MxfIndexSegmentSerialize(s, &buffer, &size), 0);
    Bytes out(buffer, buffer + size);
    MxfFree(buffer);
    return out;
}

struct ParseResult {
    int rc;
    SegmentPtr segment;
    std::size_t consumed;
};

// A failed parse can still hand back a segment, so the pointer goes into a SegmentPtr whatever the
// code is. The two null pointers at the end leave out the picture run results.
ParseResult Parse(const Bytes& b)
{
    MxfIndexTableSegment* raw = nullptr;
    std::size_t consumed = 0;
    const int rc = MxfIndexSegmentParse(b.data(), b.size(), &raw, &consumed, nullptr, nullptr);
    return {rc, SegmentPtr(raw), consumed};
}

// Compares the single-valued fields and the delta entry count. Index entries and the contents of
// delta entries are left to the tests that use them.
void ExpectSameFields(const MxfIndexTableSegment& a, const MxfIndexTableSegment& b)
{
    EXPECT_EQ(0, std::memcmp(a.instanceUID, b.instanceUID, 16));
    EXPECT_EQ(a.indexEditRate.numerator, b.indexEditRate.numerator);
    EXPECT_EQ(a.indexEditRate.denominator, b.indexEditRate.denominator);
    EXPECT_EQ(a.indexStartPosition, b.indexStartPosition);
    EXPECT_EQ(a.indexDuration, b.indexDuration);
    EXPECT_EQ(a.editUnitByteCount, b.editUnitByteCount);
    EXPECT_EQ(a.indexSID, b.indexSID);
    EXPECT_EQ(a.bodySID, b.bodySID);
    EXPECT_EQ(a.sliceCount, b.sliceCount);
    EXPECT_EQ(a.deltaEntryCount, b.deltaEntryCount);
}

// The caller chooses the field size, and the value is padded to fit it: 300 is 0x012c, written as
// 83 00 01 2c in four bytes and as 88 with eight value bytes in nine. One byte reaches up to 127,
// so 128 needs 81 80.
TEST(MxfKlv, BerLengthsEncodeAndDecode)
{
    struct Case {
        std::uint64_t value;
        std::size_t fieldSize;
        Bytes bytes;
    } cases[] = {
        {0, 1, {0x00}},
        {127, 1, {0x7f}},
        {128, 2, {0x81, 0x80}},
        {300, 4, {0x83, 0x00, 0x01, 0x2c}},
        {300, 9, {0x88, 0, 0, 0, 0, 0, 0, 0x01, 0x2c}},
    };
    for (const Case& c : cases) {
        std::uint8_t out[9] = {};
        ASSERT_EQ(MxfBerEncode(out, sizeof out, c.fieldSize, c.value), 0) << c.value;
        EXPECT_EQ(Bytes(out, out + c.fieldSize), c.bytes) << c.value;
        // Starting from 99 shows that decoding a zero length really stores the 0.
        std::uint64_t value = 99;
        std::size_t size = 0;
        ASSERT_EQ(MxfBerDecode(c.bytes.data(), c.bytes.size(), &value, &size), 0);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(size, c.fieldSize);
    }
}

TEST(MxfKlv, BerLengthsRefused)
{
    std::uint64_t value = 0;
    std::size_t size = 0;
    // 0x80 gives no length and returns 8. 0x89 asks for nine length bytes and returns 11. 0x84
    // asks for four, but two are present, which returns 1 just as empty input does.
    const std::uint8_t indefinite[] = {0x80, 0, 0};
    const std::uint8_t nineBytes[] = {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::uint8_t truncated[] = {0x84, 0, 0};
    EXPECT_EQ(MxfBerDecode(indefinite, sizeof indefinite, &value, &size), 8);
    EXPECT_EQ(MxfBerDecode(nineBytes, sizeof nineBytes, &value, &size), 11);
    EXPECT_EQ(MxfBerDecode(truncated, sizeof truncated, &value, &size), 1);
    EXPECT_EQ(MxfBerDecode(truncated, 0, &value, &size), 1);

    std::uint8_t out[9];
    // A field size must lie between 1 and 9, otherwise the code is 10. Code 9 means that something
    // does not fit: a 4-byte field in 3 bytes of space, or 256 in the single value byte of a
    // 2-byte field.
    EXPECT_EQ(MxfBerEncode(out, 9, 0, 1), 10);
    EXPECT_EQ(MxfBerEncode(out, 9, 10, 1), 10);
    EXPECT_EQ(MxfBerEncode(out, 3, 4, 1), 9);
    EXPECT_EQ(MxfBerEncode(out, 9, 2, 256), 9);
    EXPECT_EQ(MxfBerEncode(out, 9, 1, 128), 9) << "a short form above 127 would read back as a long form";
}

// A fill item needs at least 20 bytes, 16 for the key and 4 for the length. When less than that
// remains before the next grid line, the fill runs on to the line after it: at 1023 one byte
// remains, so the size is 1 + 512 = 513. At 1004 exactly 20 remain and are enough.
TEST(MxfKlv, FillReachesTheGrid)
{
    const std::uint32_t kag = 512;
    struct Case {
        std::uint64_t position;
        std::uint64_t fill;
    } cases[] = {
        {1024, 0}, {1023, 1 + kag}, {1024 - 19, 19 + kag}, {1024 - 20, 20}, {1024 - (kag - 1), kag - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MxfFillSize(c.position, kag), c.fill) << c.position;
        EXPECT_EQ((c.position + c.fill) % kag, 0u);
    }
    // Only 12 bytes remain before 8192, so a whole grid step is added: 12 + 8192 = 8204.
    EXPECT_EQ(MxfFillSize(8180, 8192), 8204u);

    Bytes fill(8204);
    MxfCursor w = MxfCursorForWrite(fill.data(), fill.size());
    ASSERT_EQ(MxfWriteFill(fill.size(), &w), 0);
    EXPECT_EQ(w.pos, fill.size());
    EXPECT_EQ(MxfClassifyKey(fill.data(), fill.size()), kMxfKeyFill);
    MxfCursor c = MxfCursorForRead(fill.data(), fill.size());
    ASSERT_EQ(MxfSkipItem(&c, 1, nullptr), 0);
    EXPECT_EQ(c.pos, fill.size());
    MxfCursor small = MxfCursorForWrite(fill.data(), fill.size());
    // The refused call must leave the cursor where it was, because the next check looks for the
    // length bytes of the 20-byte fill at offsets 16 to 19. That fill has an empty value, hence 83
    // 00 00 00.
    EXPECT_EQ(MxfWriteFill(19, &small), 6);
    ASSERT_EQ(MxfWriteFill(20, &small), 0);
    EXPECT_EQ(Bytes(fill.begin() + 16, fill.begin() + 20), (Bytes{0x83, 0, 0, 0}));
    MxfCursor tight = MxfCursorForWrite(fill.data(), 30);
    EXPECT_EQ(MxfWriteFill(31, &tight), 1);
}

TEST(MxfKlv, KeysClassify)
{
    const Bytes set = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01};
    const Bytes pack = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
    // The prefixes hold bytes 0 to 12. The lambda adds bytes 13 and 14, which tell the keys of one
    // prefix apart, and a closing zero.
    auto key = [](const Bytes& prefix, std::uint8_t b13, std::uint8_t b14) {
        Bytes k = prefix;
        k.insert(k.end(), {b13, b14, 0x00});
        return k;
    };
    Bytes legacyFill(kMxfFillKey, kMxfFillKey + 16);
    // Byte 7 is set to another value here, and the key must still classify as fill, like the
    // unchanged kMxfFillKey in the table.
    legacyFill[7] = 0x01;
    struct Case {
        Bytes key;
        int kind;
    } cases[] = {
        {key(pack, 0x02, 0x01), 0},
        {key(pack, 0x02, 0x02), 0},
        {key(pack, 0x05, 0x01), 1},
        {key(set, 0x01, 0x2f), 2},
        {key(set, 0x01, 0x18), 3},
        {key(set, 0x01, 0x37), 5},
        {key(set, 0x01, 0x3b), 6},
        {key(set, 0x01, 0x0f), 7},
        {key(set, 0x01, 0x11), 11},
        {key(set, 0x01, 0x14), 13},
        {key(set, 0x01, 0x29), 15},
        {key(set, 0x01, 0x28), 16},
        {key(set, 0x01, 0x42), 17},
        {key(set, 0x01, 0x36), 18},
        {key(set, 0x01, 0x30), 20},
        {key(pack, 0x03, 0x01), 21},
        {key(pack, 0x03, 0x02), 21},
        {key(pack, 0x04, 0x02), 22},
        {legacyFill, 23},
        {Bytes(kMxfFillKey, kMxfFillKey + 16), 23},
        {Bytes(kMxfIndexSegmentKey, kMxfIndexSegmentKey + 16), 24},
        {key(set, 0x01, 0x23), 25},
        {key(pack, 0x04, 0x04), 25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MxfClassifyKey(c.key.data(), c.key.size()), c.kind);
    // This key gives 0 at full length. One byte short, it falls into 25, the class that keys
    // without a match also get.
    EXPECT_EQ(MxfClassifyKey(cases[0].key.data(), 15), 25) << "fewer than 16 bytes";
}

TEST(MxfIndexSegment, EmptySegmentIs110BytesAndParsesBack)
{
    SegmentPtr s = NewSegment(0, 100);
    s->editUnitByteCount = 777;
    const Bytes bytes = Serialize(s.get());
    // The 110 bytes are a 16-byte key, a 9-byte length field and 85 bytes of items. The length
    // field is 0x88 followed by eight bytes, the last of them 85.
    ASSERT_EQ(bytes.size(), 110u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), Bytes(kMxfIndexSegmentKey, kMxfIndexSegmentKey + 16));
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 25), (Bytes{0x88, 0, 0, 0, 0, 0, 0, 0, 85}));
    EXPECT_EQ(Serialize(s.get()), bytes) << "serialising again gives the same bytes";

    ParseResult p = Parse(bytes);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.consumed, 110u);
    ExpectSameFields(*s, *p.segment);
    EXPECT_EQ(p.segment->indexEntries, nullptr);
}

TEST(MxfIndexSegment, EntriesAndDeltasRoundTrip)
{
    SegmentPtr s = NewSegment(101, 100);
    s->deltaEntryCount = 1;
    s->deltaEntries = static_cast<MxfDeltaEntry*>(std::calloc(1, sizeof(MxfDeltaEntry)));
    // The signed fields get negative values, -1 here and -2 for the temporal offset below, so that
    // a read without sign extension would be noticed.
    s->deltaEntries[0] = {-1, 0, 0x01020304};
    s->indexEntries[7].flags = 0x20;
    s->indexEntries[7].temporalOffset = -2;
    const Bytes bytes = Serialize(s.get());
    // The delta item adds 4 bytes of head, 8 of array head and one 6-byte entry, 18 in total. The
    // index entry item adds 4 + 8 bytes and 101 entries of 11.
    EXPECT_EQ(bytes.size(), 110u + 18 + 12 + 101 * 11);

    ParseResult p = Parse(bytes);
    ASSERT_EQ(p.rc, 0);
    ExpectSameFields(*s, *p.segment);
    EXPECT_EQ(p.segment->deltaEntries[0].posTableIndex, -1);
    EXPECT_EQ(p.segment->deltaEntries[0].elementDelta, 0x01020304u);
    ASSERT_EQ(p.segment->indexEntryCount, 101u);
    for (std::uint32_t i = 0; i < 101; ++i) {
        EXPECT_EQ(p.segment->indexEntries[i].streamOffset, 4096ull * i);
        EXPECT_EQ(p.segment->indexEntries[i].flags, s->indexEntries[i].flags);
        EXPECT_EQ(p.segment->indexEntries[i].temporalOffset, s->indexEntries[i].temporalOffset);
    }
}

TEST(MxfIndexSegment, LongTablesSplitIntoConsecutiveSegments)
{
    SegmentPtr s = NewSegment(6000, 5999);
    const Bytes bytes = Serialize(s.get());
    // An item length has 16 bits, so an item holds at most 65535 bytes. Less the 8-byte array head
    // that leaves 65527, which is exactly 5957 entries of 11 bytes.
    ASSERT_EQ(MxfIndexEntriesPerSegment(11), 5957u);

    ParseResult first = Parse(bytes);
    ASSERT_EQ(first.rc, 0);
    EXPECT_EQ(first.segment->indexEntryCount, 5957u);
    EXPECT_EQ(first.segment->indexStartPosition, 0);
    EXPECT_EQ(first.segment->indexDuration, 5957);
    // The second segment begins where the first parse stopped. It holds the remaining 6000 - 5957
    // = 43 entries and 5999 - 5957 = 42 edit units.
    const Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(first.consumed), bytes.end());
    ParseResult second = Parse(rest);
    ASSERT_EQ(second.rc, 0);
    EXPECT_EQ(second.consumed, rest.size());
    EXPECT_EQ(second.segment->indexEntryCount, 43u);
    EXPECT_EQ(second.segment->indexStartPosition, 5957);
    EXPECT_EQ(second.segment->indexDuration, 42) << "the closing entry adds no edit unit";
    EXPECT_EQ(second.segment->indexEntries[0].streamOffset, 4096ull * 5957);
    EXPECT_NE(0, std::memcmp(first.segment->instanceUID, second.segment->instanceUID, 16));

    // MxfIndexTableParse reads the consecutive segments in one call and joins them into a single
    // record with the original duration and entry count.
    MxfIndexTableSegment* raw = nullptr;
    std::size_t consumed = 0;
    ASSERT_EQ(MxfIndexTableParse(bytes.data(), bytes.size(), &raw, &consumed), 0);
    SegmentPtr joined(raw);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(joined->indexDuration, 5999);
    ASSERT_EQ(joined->indexEntryCount, 6000u);
    for (std::uint32_t i = 0; i < 6000; ++i)
        ASSERT_EQ(joined->indexEntries[i].streamOffset, 4096ull * i);
}

// Segments whose durations sum past what a duration holds form no table; sums
// that reach the largest duration exactly still do.
TEST(MxfIndexSegment, DurationsThatSumPastTheLargestAreRefused)
{
    // The cases sit at both ends of the 64-bit range. Twice 2^62 is 2^63, one more than fits, and
    // the smallest value plus -1 falls below the range. 0x7FFFFFFF + 1 must pass, since it exceeds
    // only 32 bits.
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t first;
        std::int64_t second;
        int rc;
    } cases[] = {
        {kMost, 1, kMxfLayout},
        {kMost - 1, 1, kMxfOk},
        {std::int64_t{1} << 62, std::int64_t{1} << 62, kMxfLayout},
        {kLeast, -1, kMxfLayout},
        {0x7FFFFFFF, 1, kMxfOk},
    };
    for (const auto& c : cases) {
        SegmentPtr first = NewSegment(0, c.first);
        SegmentPtr second = NewSegment(0, c.second);
        Bytes bytes = Serialize(first.get());
        const Bytes more = Serialize(second.get());
        bytes.insert(bytes.end(), more.begin(), more.end());
        MxfIndexTableSegment* raw = nullptr;
        std::size_t consumed = 0;
        const int rc = MxfIndexTableParse(bytes.data(), bytes.size(), &raw, &consumed);
        SegmentPtr joined(raw);
        EXPECT_EQ(rc, c.rc) << c.first << " + " << c.second;
        // The sum is formed only after success. For the refused pairs the addition itself would
        // overflow a signed integer, which is undefined behaviour in C++.
        if (rc == kMxfOk) {
            ASSERT_TRUE(joined);
            EXPECT_EQ(joined->indexDuration, c.first + c.second);
        }
    }
}

TEST(MxfIndexSegment, CappedEntryArrayStillParses)
{
    Bytes items;
    IndexItem(items, 0x3F08, 1, 0, 1);
    // 6000 entries take 66000 bytes, more than a 16-bit length can state, so the item declares
    // 0xFFFF. The parser then has to go by the entry count to reach the last entry, at offset 1000
    // * 5999.
    const Bytes entries = EntryArray(6000, 11, 0xFFFF);
    items.insert(items.end(), entries.begin(), entries.end());
    ParseResult p = Parse(IndexPacket(items));
    ASSERT_EQ(p.rc, 0);
    ASSERT_EQ(p.segment->indexEntryCount, 6000u);
    EXPECT_EQ(p.segment->indexEntries[5999].streamOffset, 5999000u);
}

// A run starts at an entry with flag 0x80 and extends to the next such entry. Each entry receives
// the length of the run it belongs to: 80 20 20 80 20 splits into runs of three and two, giving 3
// 3 3 2 2.
TEST(MxfIndexSegment, PictureRuns)
{
    struct Case {
        Bytes flags;
        std::uint32_t minRun;
        std::uint32_t maxRun;
        Bytes runs;
    } cases[] = {
        {{0x80, 0x20, 0x20, 0x80, 0x20, 0x20, 0x80, 0x20, 0x20}, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {{0x80, 0x20, 0x20, 0x80, 0x20}, 1234567, 3, {3, 3, 3, 2, 2}},
    };
    for (const Case& c : cases) {
        Bytes items;
        IndexItem(items, 0x3F08, 1, 0, 1);
        Bytes entries = EntryArray(static_cast<std::uint32_t>(c.flags.size()), 11,
                                   static_cast<std::uint16_t>(8 + 11 * c.flags.size()));
        // Entries start at byte 12, after the 4-byte item head and the 8-byte array head, and the
        // flags are the third byte of each 11-byte entry.
        for (std::size_t i = 0; i < c.flags.size(); ++i)
            entries[12 + 11 * i + 2] = c.flags[i];
        items.insert(items.end(), entries.begin(), entries.end());
        const Bytes packet = IndexPacket(items);
        MxfIndexTableSegment* raw = nullptr;
        std::size_t consumed = 0;
        std::uint32_t minRun = 0, maxRun = 0;
        ASSERT_EQ(MxfIndexSegmentParse(packet.data(), packet.size(), &raw, &consumed, &minRun, &maxRun), 0);
        SegmentPtr s(raw);
        EXPECT_EQ(minRun, c.minRun);
        EXPECT_EQ(maxRun, c.maxRun);
        for (std::size_t i = 0; i < c.runs.size(); ++i)
            EXPECT_EQ(s->indexEntries[i].runLength, c.runs[i]) << i;
    }
}

TEST(MxfIndexSegment, BadInputErrsCleanly)
{
    Bytes bodyPartition(kMxfIndexSegmentKey, kMxfIndexSegmentKey + 16);
    // With bytes 5 and 13 changed the key no longer names an index segment. This is the one case
    // in the table that yields no record and consumes nothing.
    bodyPartition[5] = 0x05;
    bodyPartition[13] = 0x03;
    Bytes indefinite(kMxfIndexSegmentKey, kMxfIndexSegmentKey + 16);
    indefinite.insert(indefinite.end(), {0x80, 0, 0, 0});
    Bytes nineByteLength = indefinite;
    // 0x89 is refused for its size with code 11 although only three bytes follow it, so the size
    // is judged before the missing bytes are.
    nineByteLength[16] = 0x89;
    Bytes truncated = Serialize(NewSegment(0, 1).get());
    // The length field still says 85, but only 75 bytes follow it. Parsing stops at 25, behind the
    // key and the nine length bytes.
    truncated.resize(100);
    Bytes pastSet;
    IndexItem(pastSet, 0x3F06, 40, 2, 4);
    Bytes unknownPastSet;
    IndexItem(unknownPastSet, 0x7F00, 10, 0, 2);
    Bytes wrongEntrySize;
    IndexItem(wrongEntrySize, 0x3F08, 1, 0, 1);
    // With a slice count of 0 an entry has 11 bytes, so a declared size of 15 does not match.
    const Bytes size15 = EntryArray(1, 15, 8 + 11);
    wrongEntrySize.insert(wrongEntrySize.end(), size15.begin(), size15.end());
    // The item length covers two entries while the count says 1000. The bytes for 1000 entries are
    // present, so the item's own length is what has to stop the read. Only the capped length
    // 0xFFFF is shown above to let a count go beyond it.
    const Bytes manyEntries = EntryArray(1000, 11, 8 + 11 * 2);
    Bytes deltaSize;
    IndexItem(deltaSize, 0x3F09, 8 + 7, 1, 4);
    PutIndexBE(deltaSize, 7, 4);
    PutIndexBE(deltaSize, 0, 7);
    // The slice count affects the size of an entry, so changing it from 0 to 1 after an entry has
    // been read is refused. The parser has then consumed the 20-byte head, 5 bytes for the first
    // count, 12 + 11 for the array and 5 for the second count.
    Bytes sliceCountAfterEntries;
    IndexItem(sliceCountAfterEntries, 0x3F08, 1, 0, 1);
    const Bytes oneEntry = EntryArray(1, 11, 8 + 11);
    sliceCountAfterEntries.insert(sliceCountAfterEntries.end(), oneEntry.begin(), oneEntry.end());
    IndexItem(sliceCountAfterEntries, 0x3F08, 1, 1, 1);
    struct Case {
        const char* name;
        Bytes bytes;
        int rc;
        // Says whether a segment comes back despite the error, in which case the caller has to
        // free it. The consumed count that follows tells where parsing stopped, mostly just behind
        // the head or size that was refused.
        bool record;
        std::size_t consumed;
    } cases[] = {
        {"body partition key", bodyPartition, 20, false, 0},
        {"indefinite length", indefinite, 8, true, 17},
        {"length over 8 bytes", nineByteLength, 11, true, 17},
        {"value past the bytes", truncated, 1, true, 25},
        {"item past its set", IndexPacket(pastSet), 4, true, 24},
        {"unknown item past its set", IndexPacket(unknownPastSet), 4, true, 24},
        {"entry size 15", IndexPacket(wrongEntrySize), 11, true, 20 + 5 + 12},
        {"count past its item", IndexPacket(manyEntries), 4, true, 20 + 12},
        {"delta entry size 7", IndexPacket(deltaSize), 11, true, 20 + 12},
        {"slice count changed after the entries", IndexPacket(sliceCountAfterEntries), 11, true, 20 + 5 + 23 + 5},
    };
    for (const Case& c : cases) {
        ParseResult p = Parse(c.bytes);
        EXPECT_EQ(p.rc, c.rc) << c.name;
        EXPECT_EQ(p.segment != nullptr, c.record) << c.name;
        EXPECT_EQ(p.consumed, c.consumed) << c.name;
    }

    const Bytes good = Serialize(NewSegment(0, 1).get());
    // The output pointer must be null on entry. Here it already holds a segment, so the call
    // returns 6 and the segment is still the caller's to free.
    MxfIndexTableSegment* held = NewSegment(0, 1).release();
    std::size_t consumed = 0;
    EXPECT_EQ(MxfIndexSegmentParse(good.data(), good.size(), &held, &consumed, nullptr, nullptr), 6);
    MxfIndexSegmentFree(held);
    MxfIndexTableSegment* out = nullptr;
    std::uint32_t run = 0;
    // The two run results belong together: passing one pointer without the other gives 5, the code
    // that the null arguments below also give.
    EXPECT_EQ(MxfIndexSegmentParse(good.data(), good.size(), &out, &consumed, &run, nullptr), 5);
    EXPECT_EQ(MxfIndexSegmentCreate(nullptr), 5);
    EXPECT_EQ(MxfIndexSegmentSerialize(nullptr, nullptr, nullptr), 5);
}

TEST(MxfIndexSegment, InstanceUIDsDifferAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Each thread appends to its own list, and the outer vector does not change size while the
    // threads run, so they need no lock.
    std::vector<std::vector<Bytes>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                MxfIndexTableSegment* s = nullptr;
                MxfIndexSegmentCreate(&s);
                // The 16 bytes are copied before the segment is freed, since instanceUID is part
                // of the segment's memory.
                made[t].emplace_back(s->instanceUID, s->instanceUID + 16);
                MxfIndexSegmentFree(s);
            }
        });
    for (std::thread& th : threads)
        th.join();
    // The set keeps one copy of equal values, so a single repeated identifier would leave fewer
    // than 4 * 500 = 2000 elements.
    std::set<Bytes> all;
    for (const auto& list : made)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

} // namespace
