/*
 * Encodes MXF header sets and partition packs to bytes, decodes them again, and feeds hand-made
 * byte strings to the decoder. Write and Read wrap the library calls: a record is measured first,
 * a buffer of exactly that size is filled through a cursor, and the same codec then reads it in
 * the other direction. Small builders put together keys, items and reference batches, so a test
 * can break a single length or count and expect a particular return code. Batch memory comes from
 * the heap and has to be released for records that were filled by hand as well as for records that
 * were read.
 */
#include <tessel/mxf_header.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, most significant first: 0x1901 with n = 2 gives 19 01. Bits above
// those n bytes are dropped.
void PutBE(Bytes& b, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The sets built here differ only in byte 14 of the key, so xx selects the kind of set, for
// example 0x18 for content storage and 0x3b for a track.
Bytes SetKey(std::uint8_t xx)
{
    return {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, xx, 0x00};
}

// A hand-made set: key, a 4-byte length, then the items given.
Bytes SetBytes(std::uint8_t xx, const Bytes& items)
{
    Bytes b = SetKey(xx);
    // 0x83 announces three length bytes. Key and length together take 20 bytes, which is the
    // offset where the items begin.
    b.push_back(0x83);
    PutBE(b, items.size(), 3);
    b.insert(b.end(), items.begin(), items.end());
    return b;
}

// An item is a 2-byte tag, a 2-byte length and the value: tag 0x1102 with value 9 in four bytes
// becomes 11 02 00 04 00 00 00 09.
void Item(Bytes& b, std::uint16_t tag, const Bytes& value)
{
    PutBE(b, tag, 2);
    PutBE(b, value.size(), 2);
    b.insert(b.end(), value.begin(), value.end());
}

// A batch value starts with its count and its item size, 8 bytes in total, followed by 16-byte
// references filled with 1, 2, 3 and so on. Three references make 8 + 48 = 56 bytes.
Bytes BatchValue(std::uint32_t count)
{
    Bytes v;
    PutBE(v, count, 4);
    PutBE(v, 16, 4);
    for (std::uint32_t i = 0; i < count; ++i)
        v.insert(v.end(), 16, static_cast<std::uint8_t>(i + 1));
    return v;
}

// Fills the same pattern as BatchValue into a record. The memory comes from malloc and belongs to
// the record afterwards, so the test must hand the record to MxfSetRelease or free the items
// itself.
void FillBatch(MxfBatch& b, std::uint32_t count)
{
    b.count = count;
    b.itemSize = 16;
    b.items = static_cast<std::uint8_t*>(std::malloc(16u * count));
    for (std::uint32_t i = 0; i < count; ++i)
        std::memset(b.items + 16 * i, static_cast<int>(i + 1), 16);
}

// The measured value excludes key and length, hence the extra 20 bytes. The cursor has to end
// exactly at the end of the buffer, which ties the measuring pass to the writing pass. The record
// must be of the type that belongs to kind, since void* lets nothing check it. EXPECT is used
// because the fatal ASSERT macros do not work in a function that returns a value.
Bytes Write(int kind, void* record)
{
    std::uint32_t value = 0;
    EXPECT_EQ(MxfSetMeasure(kind, record, &value), 0);
    Bytes out(20 + value);
    MxfCursor c = MxfCursorForWrite(out.data(), out.size());
    EXPECT_EQ(MxfSetCodec(&c, kMxfWrite, kind, record), 0);
    EXPECT_EQ(c.pos, out.size());
    return out;
}

// Returns the codec's code unchecked so that failing input can be tested too. The caller releases
// whatever batches the read placed in the record.
int Read(const Bytes& bytes, int kind, void* record, std::size_t* consumed = nullptr)
{
    MxfCursor c = MxfCursorForRead(bytes.data(), bytes.size());
    const int rc = MxfSetCodec(&c, kMxfRead, kind, record);
    if (consumed)
        *consumed = c.pos;
    return rc;
}

TEST(MxfHeaderSets, ContentStorageIs148Bytes)
{
    MxfContentStorage cs{};
    const Bytes key = SetKey(0x18);
    std::memcpy(cs.head.key, key.data(), 16);
    cs.instanceUID[0] = 0xAA;
    FillBatch(cs.packages, 3);
    FillBatch(cs.essenceContainerData, 1);
    std::uint32_t value = 0;
    ASSERT_EQ(MxfSetMeasure(kMxfSetContentStorage, &cs, &value), 0);
    // The items take 20 + 20 + 60 + 28 bytes: two with 16-byte values, the batch of three with 8 +
    // 48, and the batch of one with 8 + 16, each with a 4-byte head. Measuring also stores the
    // encoded length field, 0x83000080, in the record.
    EXPECT_EQ(value, 128u);
    EXPECT_EQ(cs.head.length, 0x83000000u | 128u);
    const Bytes bytes = Write(kMxfSetContentStorage, &cs);
    ASSERT_EQ(bytes.size(), 148u);
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), (Bytes{0x83, 0, 0, 128}));
    // Third item: 1901, length 56 (three references and the batch head).
    EXPECT_EQ(Bytes(bytes.begin() + 60, bytes.begin() + 64), (Bytes{0x19, 0x01, 0x00, 56}));

    MxfContentStorage back{};
    std::size_t consumed = 0;
    ASSERT_EQ(Read(bytes, kMxfSetContentStorage, &back, &consumed), 0);
    EXPECT_EQ(consumed, 148u);
    EXPECT_EQ(back.instanceUID[0], 0xAA);
    ASSERT_EQ(back.packages.count, 3u);
    EXPECT_EQ(0, std::memcmp(back.packages.items, cs.packages.items, 48));
    EXPECT_EQ(back.essenceContainerData.count, 1u);
    MxfSetRelease(kMxfSetContentStorage, &back);
    MxfSetRelease(kMxfSetContentStorage, &cs);
}

TEST(MxfHeaderSets, TrackKeepsIdAndName)
{
    MxfTrack track{};
    const Bytes key = SetKey(0x3b);
    std::memcpy(track.head.key, key.data(), 16);
    track.trackID = 7;
    track.trackNumber = 0x15010500;
    track.editRate = {30000, 1001};
    track.origin = -3;
    ASSERT_EQ(MxfToUtf16BE("Picture \xc3\xa9", &track.name), 0);
    // The accented letter is two bytes in UTF-8 but a single UTF-16 unit, so the text has nine
    // units. The stored length is two bytes more than those units need, 20 in total.
    EXPECT_EQ(track.name.byteLength, 2 * 9 + 2);
    const Bytes bytes = Write(kMxfSetTrack, &track);

    MxfTrack back{};
    ASSERT_EQ(Read(bytes, kMxfSetTrack, &back), 0);
    EXPECT_EQ(back.trackID, 7u);
    EXPECT_EQ(back.trackNumber, 0x15010500u);
    EXPECT_EQ(back.editRate.numerator, 30000);
    EXPECT_EQ(back.editRate.denominator, 1001);
    EXPECT_EQ(back.origin, -3);
    EXPECT_EQ(back.name.byteLength, 20);
    EXPECT_EQ(MxfFromUtf16BE(back.name), "Picture \xc3\xa9");
    MxfSetRelease(kMxfSetTrack, &back);
    MxfSetRelease(kMxfSetTrack, &track);
}

TEST(MxfHeaderSets, BatchCountRulesBothWays)
{
    // The items are well formed, so the count alone causes the refusal. Content storage, for
    // example, refuses two packages with 13 although the test above reads three, and refuses two
    // essence container references with 14 although one is accepted.
    struct Case {
        int kind;
        std::uint8_t xx;
        std::uint16_t tag;
        std::uint32_t count;
        int rc;
    } cases[] = {
        {kMxfSetMaterialPackage, 0x36, 0x4403, 3, 15}, {kMxfSetContentStorage, 0x18, 0x1901, 2, 13},
        {kMxfSetContentStorage, 0x18, 0x1902, 2, 14},  {kMxfSetPreface, 0x2f, 0x3B0A, 0, 14},
        {kMxfSetSequence, 0x0f, 0x1001, 2, 16},
    };
    for (const Case& c : cases) {
        Bytes items;
        Item(items, c.tag, BatchValue(c.count));
        // One zeroed, aligned buffer serves as the record for each kind in the table. This needs
        // MxfDescriptor to be at least as large as the records of those kinds.
        alignas(8) std::uint8_t record[sizeof(MxfDescriptor)] = {};
        EXPECT_EQ(Read(SetBytes(c.xx, items), c.kind, record), c.rc) << c.tag;
        MxfSetRelease(c.kind, record);
    }

    MxfPackage package{};
    const Bytes key = SetKey(0x36);
    std::memcpy(package.head.key, key.data(), 16);
    FillBatch(package.tracks, 3);
    Bytes out(512);
    MxfCursor c = MxfCursorForWrite(out.data(), out.size());
    EXPECT_EQ(MxfSetCodec(&c, kMxfWrite, kMxfSetMaterialPackage, &package), 15);
    std::uint32_t value = 0;
    // Measuring applies the count rule as well, so a caller that sizes its buffer first gets the
    // error before writing anything.
    EXPECT_EQ(MxfSetMeasure(kMxfSetMaterialPackage, &package, &value), 15);
    MxfSetRelease(kMxfSetMaterialPackage, &package);

    Bytes wrongSize;
    Bytes v;
    // The batch declares one item of 12 bytes while 16 bytes follow. The count is acceptable, so
    // the item size is what yields 11.
    PutBE(v, 1, 4);
    PutBE(v, 12, 4);
    v.insert(v.end(), 16, 0);
    Item(wrongSize, 0x1001, v);
    MxfSequence seq{};
    EXPECT_EQ(Read(SetBytes(0x0f, wrongSize), kMxfSetSequence, &seq), 11);
    MxfSetRelease(kMxfSetSequence, &seq);
}

TEST(MxfHeaderSets, UnknownItemsAreSkippedAndEmptySetsRead)
{
    // The unknown tag 0x7F01 stands between two known ones. Only a skip by its stated length of 3
    // lands on the head of 0x0202, whose value 0x0100 is then read as 256.
    Bytes items;
    Item(items, 0x1102, {0, 0, 0, 9});
    Item(items, 0x7F01, {1, 2, 3});
    Item(items, 0x0202, {0, 0, 0, 0, 0, 0, 0x01, 0x00});
    MxfSourceClip clip{};
    std::size_t consumed = 0;
    const Bytes bytes = SetBytes(0x11, items);
    ASSERT_EQ(Read(bytes, kMxfSetSourceClip, &clip, &consumed), 0);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(clip.sourceTrackID, 9u);
    EXPECT_EQ(clip.duration, 256);

    MxfSourceClip empty{};
    empty.duration = 5;
    ASSERT_EQ(Read(SetBytes(0x11, {}), kMxfSetSourceClip, &empty), 0);
    EXPECT_EQ(empty.duration, 0) << "the record is cleared";
}

TEST(MxfHeaderSets, BadSetsErrCleanly)
{
    Bytes pastSet;
    Item(pastSet, 0x1102, {0, 0, 0, 9});
    pastSet[3] = 40; // the item claims more than the set holds
    Bytes shortItem;
    Item(shortItem, 0x1102, {0, 9});
    Bytes truncated = SetBytes(0x11, {});
    // Byte 19 is the last of the length bytes, so a packet that ends after its 20-byte head now
    // claims 50 bytes of value.
    truncated[19] = 50;
    Bytes longBer = SetKey(0x11);
    // 0x89 announces nine length bytes, one more than the eight a length may use.
    longBer.insert(longBer.end(), {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Three bytes are left in the set, but an item head needs four.
    Bytes tornHead = SetBytes(0x11, {0x11, 0x02, 0x00});
    struct Case {
        const char* name;
        Bytes bytes;
        int rc;
    } cases[] = {
        {"item past its set", SetBytes(0x11, pastSet), 4},
        {"value shorter than its kind", SetBytes(0x11, shortItem), 11},
        {"set past the bytes", truncated, 1},
        {"length over 8 bytes", longBer, 11},
        {"item head past its set", tornHead, 4},
        {"fewer bytes than a key", Bytes(10, 0x06), 1},
    };
    for (const Case& c : cases) {
        MxfSourceClip clip{};
        EXPECT_EQ(Read(c.bytes, kMxfSetSourceClip, &clip), c.rc) << c.name;
    }
}

// One record type serves the picture and sound descriptors, and the key decides which fields
// travel. The first two cases use the same set kind and differ only in key byte 14, yet 0x28 keeps
// componentDepth and 0x29 keeps alphaMaxRef. The record is filled with values for each sort, so a
// field that does not belong must come back as 0.
TEST(MxfHeaderSets, DescriptorsByKind)
{
    struct Case {
        int essenceKind;
        int setKind;
        std::uint8_t keyByte;
    } cases[] = {
        {0, kMxfSetPictureDescriptor, 0x29}, {1, kMxfSetPictureDescriptor, 0x28}, {3, kMxfSetSoundDescriptor, 0x42}};
    for (const Case& c : cases) {
        MxfDescriptor d{};
        MxfDescriptorKey(d.head.key, c.essenceKind);
        EXPECT_EQ(d.head.key[14], c.keyByte);
        d.sampleRate = {30000, 1001};
        d.containerDuration = 100;
        d.storedWidth = 720;
        d.storedF2Offset = -1;
        d.videoLineMap[0] = 2;
        d.videoLineMap[2] = 21;
        d.componentDepth = 8;
        d.alphaMaxRef = 255;
        d.quantizationBits = 24;
        FillBatch(d.locators, 1);
        const Bytes bytes = Write(c.setKind, &d);
        MxfDescriptor back{};
        ASSERT_EQ(Read(bytes, c.setKind, &back), 0);
        EXPECT_EQ(back.containerDuration, 100);
        EXPECT_EQ(back.locators.count, 1u);
        EXPECT_EQ(back.storedWidth, c.setKind == kMxfSetPictureDescriptor ? 720u : 0u);
        EXPECT_EQ(back.storedF2Offset, c.setKind == kMxfSetPictureDescriptor ? -1 : 0);
        EXPECT_EQ(back.videoLineMap[2], c.setKind == kMxfSetPictureDescriptor ? 21u : 0u);
        EXPECT_EQ(back.componentDepth, c.keyByte == 0x28 ? 8u : 0u);
        EXPECT_EQ(back.alphaMaxRef, c.keyByte == 0x29 ? 255u : 0u);
        EXPECT_EQ(back.quantizationBits, c.keyByte == 0x42 ? 24u : 0u);
        MxfSetRelease(c.setKind, &back);
        MxfSetRelease(c.setKind, &d);
    }
}

TEST(MxfHeaderSets, PartitionPackRoundTrip)
{
    MxfPartitionPack pack{};
    const std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                  0x0d, 0x01, 0x02, 0x01, 0x01, 0x04, 0x02, 0x00};
    std::memcpy(pack.key, key, 16);
    pack.minorVersion = 3;
    pack.kagSize = 512;
    // This offset needs more than 32 bits, and the footer offset has its 64 bits all set, so a
    // value cut to 32 bits anywhere would not survive the round trip.
    pack.thisPartition = 0x123456789ull;
    pack.footerPartition = ~0ull;
    pack.bodySID = 1;
    FillBatch(pack.essenceContainers, 1);
    std::uint32_t value = 0;
    ASSERT_EQ(MxfPartitionPackMeasure(&pack, &value), 0);
    // One 16-byte label and the 8-byte batch head leave 80 bytes for the other fields. With the 20
    // bytes of key and length the packet is 124 bytes long.
    EXPECT_EQ(value, 104u);
    Bytes out(124);
    MxfCursor c = MxfCursorForWrite(out.data(), out.size());
    ASSERT_EQ(MxfPartitionPackCodec(&c, kMxfWrite, &pack), 0);
    EXPECT_EQ(c.pos, 124u);
    EXPECT_EQ(MxfClassifyKey(out.data(), out.size()), kMxfKeyFooterPartition);

    // This record is on the heap because MxfPartitionPackFree takes it at the end. The record
    // written from is a local variable, so only its items are freed.
    auto* back = static_cast<MxfPartitionPack*>(std::calloc(1, sizeof(MxfPartitionPack)));
    MxfCursor r = MxfCursorForRead(out.data(), out.size());
    ASSERT_EQ(MxfPartitionPackCodec(&r, kMxfRead, back), 0);
    EXPECT_EQ(back->thisPartition, 0x123456789ull);
    EXPECT_EQ(back->footerPartition, ~0ull);
    EXPECT_EQ(back->kagSize, 512u);
    ASSERT_EQ(back->essenceContainers.count, 1u);
    EXPECT_EQ(back->essenceContainers.items[0], 1);

    // The label fills the last 16 bytes, 108 to 123, and the item size the four before it, so 103
    // is the low byte of the count. Five labels would need 80 bytes where 16 remain.
    out[123 - 16 - 4] = 5; // the label count now claims more than the pack holds
    MxfCursor bad = MxfCursorForRead(out.data(), out.size());
    EXPECT_EQ(MxfPartitionPackCodec(&bad, kMxfRead, back), 4);
    MxfPartitionPackFree(back);
    std::free(pack.essenceContainers.items);
}

} // namespace
