/*
 * Checks the header writer from two sides: by reading its output back through the reader, and by
 * walking the raw bytes packet by packet. SerializedHeader builds and serializes a header for one
 * essence kind, and Packets cuts it into keys, lengths and values for the tests to inspect. These
 * look at grid alignment, primer tags, references between sets and the choice of descriptor. The
 * last test calls the padding, fill, frame header and partition helpers directly, releasing
 * buffers with MxfFree and partition packs with MxfPartitionPackFree.
 */
#include <tessel/mxf_index.h>
#include <tessel/mxf_reader.h>
#include <tessel/mxf_writer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct WrittenDescriptionFree {
    void operator()(MxfHeaderDescription* d) const { MxfHeaderDescriptionFree(d); }
};
using DescriptionPtr = std::unique_ptr<MxfHeaderDescription, WrittenDescriptionFree>;

// The last argument of MxfBuildHeader returns as the index segment's editUnitByteCount in the
// read-back test. The bytes are copied out so that the library's buffer can be freed here.
Bytes SerializedHeader(int kind, std::int64_t duration = 100)
{
    DescriptionPtr d(MxfBuildHeader(duration, kind, 345600));
    EXPECT_TRUE(d);
    std::uint8_t* buffer = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(MxfSerializeHeader(d.get(), &buffer, &size), 0);
    Bytes out(buffer, buffer + size);
    MxfFree(buffer);
    return out;
}

// Positions count from the start of the header. With a 4-byte length field, valueOffset is offset
// + 20.
struct Packet {
    std::size_t offset;
    std::size_t valueOffset;
    std::size_t valueLength;
};

// Each step moves past the 16-byte key, the length field and the value. The loop needs 17 bytes, a
// key and at least one length byte; a value running past the end leaves at beyond the size, which
// the final check reports.
std::vector<Packet> Packets(const Bytes& b)
{
    std::vector<Packet> out;
    std::size_t at = 0;
    while (at + 17 <= b.size()) {
        std::uint64_t length = 0;
        std::size_t lengthSize = 0;
        EXPECT_EQ(MxfBerDecode(b.data() + at + 16, b.size() - at - 16, &length, &lengthSize), 0);
        out.push_back({at, at + 16 + lengthSize, static_cast<std::size_t>(length)});
        at += 16 + lengthSize + length;
    }
    EXPECT_EQ(at, b.size()) << "packets tile the header exactly";
    return out;
}

// Reads n bytes, most significant first; n may be at most 4, or the high bytes are shifted out.
// For example 05 46 00 gives 345600.
std::uint32_t BE(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

TEST(MxfWriter, CDCIHeaderFillsTheGridAndReadsBack)
{
    const Bytes bytes = SerializedHeader(kMxfEssenceCDCI);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.size() % 8192, 0u);
    const std::vector<Packet> packets = Packets(bytes);
    // The partition pack, the primer and the closing fill are the least there can be, and
    // packets[1] is used next.
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(MxfClassifyKey(bytes.data() + packets[1].offset, 16), kMxfKeyPrimer);
    const Packet& last = packets.back();
    EXPECT_EQ(MxfClassifyKey(bytes.data() + last.offset, 16), kMxfKeyFill);
    // 0x83 announces three length bytes, so key and length together take 16 + 4 = 20 bytes even
    // when the fill has no value.
    EXPECT_EQ(bytes[last.offset + 16], 0x83) << "a fill item of at least 20 bytes";

    MxfHeaderDescription* raw = nullptr;
    std::size_t consumed = 0;
    ASSERT_EQ(MxfReadHeader(bytes.data(), bytes.size(), &raw, &consumed), 0);
    DescriptionPtr d(raw);
    EXPECT_EQ(consumed, last.offset) << "the body partition pack is the last packet before the fill";
    EXPECT_EQ(MxfFromUtf16BE(d->materialPackage.name), "Master Mob");
    EXPECT_EQ(MxfFromUtf16BE(d->filePackage.name), "File Mob");
    EXPECT_EQ(MxfFromUtf16BE(d->tapePackage.name), "Source Mob");
    EXPECT_NE(d->firstTrack.trackID, d->secondTrack.trackID);
    EXPECT_EQ(d->firstTrack.editRate.numerator, 30000);
    EXPECT_EQ(d->firstSequence.duration, 100);
    EXPECT_EQ(d->descriptor.storedWidth, 720u);
    EXPECT_EQ(d->descriptor.storedHeight, 256u);
    EXPECT_EQ(d->descriptor.containerDuration, 100);
    ASSERT_NE(d->indexSegment, nullptr);
    EXPECT_EQ(d->indexSegment->indexDuration, 100);
    EXPECT_EQ(d->indexSegment->editUnitByteCount, 345600u);
    ASSERT_EQ(d->identificationCount, 1u);
    EXPECT_EQ(MxfFromUtf16BE(d->identifications[0].productName), "Dorvex");
    // The editing system reads its own product's identity in the order its files store a
    // GUID: the first three fields little-endian.
    const std::uint8_t product[16] = {0xb2, 0x03, 0x49, 0x3d, 0x50, 0x91, 0xd3, 0x11,
                                      0xa0, 0x4d, 0x00, 0x60, 0x94, 0xeb, 0x75, 0xcb};
    EXPECT_EQ(std::memcmp(d->identifications[0].productUID, product, 16), 0);
    EXPECT_EQ(d->preface.dmSchemes.count, 0u);
    ASSERT_EQ(d->preface.essenceContainers.count, 1u);
    EXPECT_EQ(d->preface.essenceContainers.items[4], 0x04) << "a registered label, not a set key";
    EXPECT_EQ(d->bodyPartition.footerPartition, ~0ull);
}

// Gathers the tags listed in the primer, then walks the sets to check each tag against them and to
// collect instance identifiers and references.
TEST(MxfWriter, PrimerNamesEveryTagAndReferencesResolve)
{
    for (int kind : {kMxfEssenceRGBA, kMxfEssenceCDCI, kMxfEssenceSound}) {
        const Bytes bytes = SerializedHeader(kind);
        const std::vector<Packet> packets = Packets(bytes);
        const Packet& primer = packets[1];
        // The primer value opens with a 4-byte count and a 4-byte item size. Items are 18 bytes, a
        // 2-byte tag and a 16-byte label, so the tag of item 2 is at 8 + 36 = 44.
        const std::uint32_t count = BE(&bytes[primer.valueOffset], 4);
        ASSERT_EQ(BE(&bytes[primer.valueOffset + 4], 4), 18u);
        std::set<std::uint32_t> tags;
        for (std::uint32_t i = 0; i < count; ++i)
            tags.insert(BE(&bytes[primer.valueOffset + 8 + 18 * i], 2));

        std::set<Bytes> instances;
        std::set<Bytes> references;
        for (const Packet& p : packets) {
            const std::uint8_t* key = bytes.data() + p.offset;
            // 0x53 in byte 5 marks sets whose items have 2-byte tags and 2-byte lengths, the only
            // layout the inner loop can walk. The index segment is left out, so its tags are not
            // held against the primer.
            if (key[5] != 0x53 || MxfClassifyKey(key, 16) == kMxfKeyIndexSegment)
                continue;
            for (std::size_t at = p.valueOffset; at < p.valueOffset + p.valueLength;) {
                const std::uint32_t tag = BE(&bytes[at], 2);
                const std::uint32_t length = BE(&bytes[at + 2], 2);
                EXPECT_TRUE(tags.count(tag)) << std::hex << tag;
                const Bytes value(bytes.begin() + at + 4, bytes.begin() + at + 4 + length);
                if (tag == 0x3C0A) {
                    EXPECT_TRUE(instances.insert(value).second) << "instance identifiers are unique";
                }
                // These items hold a single reference, so the whole value is the identifier.
                if (tag == 0x3B03 || tag == 0x4803 || tag == 0x4701)
                    references.insert(value);
                // These items hold batches: 8 bytes of count and item size, then 16-byte
                // identifiers. A batch of two is 40 bytes long, with identifiers at 8 and 24.
                if (tag == 0x1901 || tag == 0x4403 || tag == 0x1001 || tag == 0x1902)
                    for (std::size_t i = 8; i < value.size(); i += 16)
                        references.insert(Bytes(value.begin() + i, value.begin() + i + 16));
                at += 4 + length;
            }
        }
        // Checked only after all packets are walked, because a set may refer to one that is
        // written later.
        for (const Bytes& r : references)
            EXPECT_TRUE(instances.count(r)) << "a reference names a set that was written";
    }
}

// Kind 2 must produce a header without any of the three descriptors; the other kinds must have
// exactly one, told apart by byte 14 of its key.
TEST(MxfWriter, DescriptorSetFollowsTheKind)
{
    struct Case {
        int kind;
        int descriptorKeys;
        std::uint8_t keyByte;
    } cases[] = {{kMxfEssenceRGBA, 1, 0x29}, {kMxfEssenceCDCI, 1, 0x28}, {2, 0, 0}, {kMxfEssenceSound, 1, 0x42}};
    for (const Case& c : cases) {
        const Bytes bytes = SerializedHeader(c.kind);
        int found = 0;
        for (const Packet& p : Packets(bytes)) {
            const std::uint8_t* key = bytes.data() + p.offset;
            const int kind = MxfClassifyKey(key, 16);
            if (kind == kMxfKeyCDCIDescriptor || kind == kMxfKeyRGBADescriptor || kind == kMxfKeySoundDescriptor) {
                ++found;
                EXPECT_EQ(key[14], c.keyByte);
            }
        }
        EXPECT_EQ(found, c.descriptorKeys) << c.kind;
    }
}

TEST(MxfWriter, SmallPackets)
{
    Bytes buffer(20000);
    MxfCursor c = MxfCursorForWrite(buffer.data(), buffer.size());
    // From 8180 only 12 bytes remain to the next 8192 boundary, too few for a 20-byte fill item.
    // The fill therefore runs on to the boundary after it: 12 + 8192 = 8204 bytes, ending at
    // 16384.
    ASSERT_EQ(MxfPadToKAG(&c, 8192, 8180), 0);
    EXPECT_EQ(c.pos, 8204u);

    const std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::uint8_t* klv = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(MxfNewKLVHeader(key, 300, &klv, &size), 0);
    // The length takes the nine-byte form, 0x88 and eight bytes, even for a small value; 300 is
    // 0x012c.
    EXPECT_EQ(Bytes(klv + 16, klv + size), (Bytes{0x88, 0, 0, 0, 0, 0, 0, 0x01, 0x2c}));
    MxfFree(klv);

    // Aligned, the header fills one grid unit, so the essence starts on the grid. Otherwise header
    // and essence together end on it: 345600 is 42 units and 1536 bytes, so the header size must
    // leave 6656 when divided by 8192.
    for (int aligned : {1, 0}) {
        std::size_t headerSize = 0;
        std::uint8_t* header = MxfNewFrameHeader(aligned, 345600, &headerSize);
        ASSERT_NE(header, nullptr);
        if (aligned)
            EXPECT_EQ(headerSize, 8192u);
        else
            EXPECT_EQ((headerSize + 345600) % 8192, 0u);
        EXPECT_EQ(MxfClassifyKey(header, headerSize), kMxfKeyFill);
        // The last 20 bytes are the frame element's key and 4-byte length, so the essence can
        // follow directly.
        EXPECT_EQ(0, std::memcmp(header + headerSize - 20, kMxfFrameElementKey, 16));
        EXPECT_EQ(BE(header + headerSize - 3, 3), 345600u);
        MxfFree(header);
    }

    std::uint8_t* fill = nullptr;
    // 19 bytes cannot hold the key and length, so the request is refused with 6.
    EXPECT_EQ(MxfNewFillHeader(19, &fill, &size), 6);
    ASSERT_EQ(MxfNewFillHeader(100, &fill, &size), 0);
    // The requested 100 bytes count the whole item, but only its 20-byte head is returned; the
    // length field says 80, and supplying those bytes is left to the caller.
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(BE(fill + 17, 3), 80u);
    MxfFree(fill);
    // Unlike the call above, this returns the complete item, so skipping it lands exactly on byte
    // 25.
    ASSERT_EQ(MxfNewFillItem(25, &fill), 0);
    MxfCursor skip = MxfCursorForRead(fill, 25);
    EXPECT_EQ(MxfSkipItem(&skip, 1, nullptr), 0);
    EXPECT_EQ(skip.pos, 25u);
    MxfFree(fill);

    MxfPartitionPack* pack = nullptr;
    std::uint8_t label[16];
    MxfEssenceContainerLabel(label, kMxfEssenceCDCI);
    // The key reused from above is not a partition key, so no pack is made from it.
    EXPECT_EQ(MxfNewPartitionPack(&pack, key, kMxfWriterOperationalPattern, label), 6);
    MxfPartitionPack* footer = MxfNewFooterPartition(kMxfEssenceCDCI);
    ASSERT_NE(footer, nullptr);
    std::uint8_t* packBytes = nullptr;
    // The pack is padded to one full grid unit, yet it still starts at byte 0 and can be read back
    // from there.
    ASSERT_EQ(MxfSerializePartitionKAG(footer, &packBytes, &size), 0);
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(MxfClassifyKey(packBytes, size), kMxfKeyFooterPartition);
    MxfCursor r = MxfCursorForRead(packBytes, size);
    MxfPartitionPack* back = nullptr;
    ASSERT_EQ(MxfReadPartitionPack(&r, &back), 0);
    EXPECT_EQ(back->indexSID, 2u);
    EXPECT_EQ(back->kagSize, 8192u);
    MxfPartitionPackFree(back);
    MxfFree(packBytes);
    MxfPartitionPackFree(footer);
}

} // namespace
