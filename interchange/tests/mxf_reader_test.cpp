/*
 * Builds MXF headers in memory with the library's own codec in write mode, then feeds them back
 * through the reader and checks return codes and decoded fields. Small builders each turn one
 * partition pack or metadata set into bytes, and MakeHeader joins these packets into a full
 * header. The tests cover pattern classification, reading in pieces of different sizes, headers
 * the reader turns down, and probing files on disk. A description that comes out of MxfReadHeader
 * belongs to the test and goes back through MxfHeaderDescriptionFree.
 */
#include <tessel/mxf_index.h>
#include <tessel/mxf_reader.h>

#include <gtest/gtest.h>
#include <tovaline_testing/temp_folder.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Classifies as kind 1, the one accepted kind among the cases below. Tests change single bytes of
// it by index, so the position of each byte matters.
const std::uint8_t kAcceptedPattern[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                           0x0d, 0x01, 0x02, 0x01, 0x01, 0x01, 0x05, 0x00};

// kind and status become bytes 13 and 14 of the key. The 120-byte buffer is only an upper bound:
// the result is cut to the cursor position, so that the next packet starts directly after this one
// without stray zeros.
Bytes PartitionBytes(std::uint8_t kind, std::uint8_t status, const std::uint8_t* pattern = kAcceptedPattern)
{
    MxfPartitionPack pack{};
    const std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01,   0x01,
                                  0x0d, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00};
    std::memcpy(pack.key, key, 16);
    std::memcpy(pack.operationalPattern, pattern, 16);
    pack.kagSize = 512;
    Bytes out(120);
    MxfCursor c = MxfCursorForWrite(out.data(), out.size());
    EXPECT_EQ(MxfPartitionPackCodec(&c, kMxfWrite, &pack), 0);
    out.resize(c.pos);
    return out;
}

// Fills in the key, with xx as byte 14, measures the set and writes it. The record is released
// before returning, so a caller passes each record once and does not touch its strings or batches
// afterwards.
template <typename Record> Bytes SetBytes(int kind, std::uint8_t xx, Record& r)
{
    const std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                  0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, xx,   0x00};
    std::memcpy(r.head.key, key, 16);
    std::uint32_t value = 0;
    EXPECT_EQ(MxfSetMeasure(kind, &r, &value), 0);
    // Room for 16 bytes of key and 4 of length before the value. Nothing is trimmed here, so the
    // measured size has to match what the codec writes.
    Bytes out(20 + value);
    MxfCursor c = MxfCursorForWrite(out.data(), out.size());
    EXPECT_EQ(MxfSetCodec(&c, kMxfWrite, kind, &r), 0);
    MxfSetRelease(kind, &r);
    return out;
}

// The items are zero-filled and are not freed here; the record holding the batch is later handed
// to MxfSetRelease by SetBytes.
void Batch(MxfBatch& b, std::uint32_t count)
{
    b.count = count;
    b.itemSize = 16;
    b.items = static_cast<std::uint8_t*>(std::calloc(count, 16));
}

// uidByte becomes the last byte of the 32-byte identifier, which lets a test tell from that byte
// alone which package an identifier was read from.
Bytes PackageBytes(std::uint8_t xx, int kind, const char* name, std::uint8_t uidByte)
{
    MxfPackage p{};
    MxfToUtf16BE(name, &p.name);
    Batch(p.tracks, 2);
    p.packageUID[31] = uidByte;
    return SetBytes(kind, xx, p);
}

struct HeaderParts {
    Bytes bytes;
    // Offset of the first package, just past the content storage set. Cutting the header here ends
    // a chunk exactly between two packets.
    std::size_t afterContentStorage;
};

// A header as a writer would lay it out, with a third source package and fill.
HeaderParts MakeHeader(bool sound = false)
{
    HeaderParts h;
    Bytes& b = h.bytes;
    auto add = [&b](const Bytes& part) { b.insert(b.end(), part.begin(), part.end()); };
    add(PartitionBytes(0x02, 0x01));
    // The fill sits between the partition pack and the preface, so the reader has to step over it
    // before it meets the first set.
    Bytes fill(40);
    MxfCursor fillCursor = MxfCursorForWrite(fill.data(), fill.size());
    MxfWriteFill(fill.size(), &fillCursor);
    add(fill);
    MxfPreface preface{};
    Batch(preface.essenceContainers, 1);
    preface.version = 0x0102;
    add(SetBytes(kMxfSetPreface, 0x2f, preface));
    MxfContentStorage cs{};
    Batch(cs.packages, 3);
    Batch(cs.essenceContainerData, 1);
    add(SetBytes(kMxfSetContentStorage, 0x18, cs));
    h.afterContentStorage = b.size();
    add(PackageBytes(0x36, kMxfSetMaterialPackage, "Master", 1));
    add(PackageBytes(0x37, kMxfSetSourcePackage, "File", 2));
    add(PackageBytes(0x37, kMxfSetSourcePackage, "Tape", 3));
    add(PackageBytes(0x37, kMxfSetSourcePackage, "Third", 4));
    // Each track is followed by its own sequence. Durations of 100 and 200 differ, so a reader
    // that swapped the two pairs would be noticed.
    for (std::uint32_t id : {1u, 2u}) {
        MxfTrack t{};
        t.trackID = id;
        add(SetBytes(kMxfSetTrack, 0x3b, t));
        MxfSequence s{};
        s.duration = 100 * id;
        Batch(s.components, 1);
        add(SetBytes(kMxfSetSequence, 0x0f, s));
    }
    MxfSourceClip clip{};
    clip.duration = 100;
    add(SetBytes(kMxfSetSourceClip, 0x11, clip));
    MxfTimecodeComponent tc{};
    tc.roundedBase = 30;
    add(SetBytes(kMxfSetTimecode, 0x14, tc));
    MxfDescriptor d{};
    d.storedWidth = 720;
    // Only the descriptor's kind and key byte change with sound; everything else in the header
    // stays the same, so a different return code can only come from this set.
    add(SetBytes(sound ? kMxfSetSoundDescriptor : kMxfSetPictureDescriptor, sound ? 0x42 : 0x28, d));
    MxfIdentification id{};
    MxfToUtf16BE("Tovaline", &id.productName);
    add(SetBytes(kMxfSetIdentification, 0x30, id));
    MxfIndexTableSegment* segment = nullptr;
    MxfIndexSegmentCreate(&segment);
    segment->indexDuration = 100;
    std::uint8_t* buffer = nullptr;
    std::size_t size = 0;
    MxfIndexSegmentSerialize(segment, &buffer, &size);
    add(Bytes(buffer, buffer + size));
    MxfFree(buffer);
    MxfIndexSegmentFree(segment);
    // The body partition pack closes the header. The chunking test expects the consumed count to
    // reach the end of this packet.
    add(PartitionBytes(0x03, 0x01));
    return h;
}

struct DescriptionFree {
    void operator()(MxfHeaderDescription* d) const { MxfHeaderDescriptionFree(d); }
};

TEST(MxfReader, OperationalPatternKinds)
{
    struct Case {
        std::size_t at;
        std::uint8_t value;
        int kind;
    } cases[] = {
        {14, 0x05, 1}, {0, 0x07, 3},  {12, 0x10, 4},  {13, 0x02, 5}, {14, 0x04, 7},
        {14, 0x07, 8}, {14, 0x01, 9}, {14, 0x0d, 10}, {14, 0x15, 6}, {15, 0x01, 11},
    };
    for (const Case& c : cases) {
        MxfPartitionPack pack{};
        std::memcpy(pack.operationalPattern, kAcceptedPattern, 16);
        pack.operationalPattern[c.at] = c.value;
        int kind = 0;
        int accepted = -1;
        ASSERT_EQ(MxfClassifyOperationalPattern(&pack, &kind, &accepted), 0);
        EXPECT_EQ(kind, c.kind) << c.at << " " << int(c.value);
        EXPECT_EQ(accepted, c.kind == 1);
    }
}

// A return of 1 asks for more bytes. The same raw pointer goes into each call because the
// description carries the unfinished state from one chunk to the next.
TEST(MxfReader, HeaderReadsInAnyChunking)
{
    const HeaderParts h = MakeHeader();
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{333}, h.bytes.size()}) {
        MxfHeaderDescription* raw = nullptr;
        std::size_t consumed = 0;
        int rc = 1;
        std::size_t at = 0;
        // Stops on success, on an error or when the bytes run out. If the reader still wants more
        // after the last byte, rc stays 1 and the assertion below fails.
        while (rc == 1 && at < h.bytes.size()) {
            const std::size_t n = std::min(chunk, h.bytes.size() - at);
            rc = MxfReadHeader(h.bytes.data() + at, n, &raw, &consumed);
            at += n;
        }
        // Ownership is taken before the assertions, since a failing ASSERT returns at once and
        // would otherwise leak the description.
        std::unique_ptr<MxfHeaderDescription, DescriptionFree> d(raw);
        ASSERT_EQ(rc, 0) << chunk;
        // The count runs across all calls, not just the last: with one-byte chunks it must still
        // equal the whole header size.
        EXPECT_EQ(consumed, h.bytes.size()) << chunk;
        ASSERT_TRUE(d);
        EXPECT_EQ(d->preface.version, 0x0102);
        EXPECT_EQ(d->contentStorage.packages.count, 3u);
        EXPECT_EQ(MxfFromUtf16BE(d->materialPackage.name), "Master");
        EXPECT_EQ(MxfFromUtf16BE(d->filePackage.name), "File");
        EXPECT_EQ(MxfFromUtf16BE(d->tapePackage.name), "Tape") << "a third source package is skipped";
        EXPECT_EQ(d->firstTrack.trackID, 1u);
        EXPECT_EQ(d->secondTrack.trackID, 2u);
        EXPECT_EQ(d->firstSequence.duration, 100);
        EXPECT_EQ(d->secondSequence.duration, 200);
        EXPECT_EQ(d->sourceClip.duration, 100);
        EXPECT_EQ(d->timecode.roundedBase, 30);
        EXPECT_EQ(d->descriptor.storedWidth, 720u);
        ASSERT_EQ(d->identificationCount, 1u);
        EXPECT_EQ(MxfFromUtf16BE(d->identifications[0].productName), "Tovaline");
        ASSERT_NE(d->indexSegment, nullptr);
        EXPECT_EQ(d->indexSegment->indexDuration, 100);
        EXPECT_EQ(d->bodyPartition.kagSize, 512u);
    }
}

// The cut falls between packets, so no partial bytes are carried over, yet the reader must still
// ask for more because the packages have not arrived.
TEST(MxfReader, ChunkEndingAfterContentStorageAsksForMore)
{
    const HeaderParts h = MakeHeader();
    MxfHeaderDescription* raw = nullptr;
    std::size_t consumed = 0;
    EXPECT_EQ(MxfReadHeader(h.bytes.data(), h.afterContentStorage, &raw, &consumed), 1);
    std::unique_ptr<MxfHeaderDescription, DescriptionFree> d(raw);
    EXPECT_EQ(d->carryLength, 0u);
    // Only the remaining bytes are passed. d already owns the description, so the check through d
    // holds only if this call goes on filling the same object.
    EXPECT_EQ(
        MxfReadHeader(h.bytes.data() + h.afterContentStorage, h.bytes.size() - h.afterContentStorage, &raw, &consumed),
        0);
    EXPECT_EQ(MxfFromUtf16BE(d->materialPackage.name), "Master");
}

// Code 2 means a header was recognised but is not taken, for its descriptor or its pattern; 19
// means no partition key was found. The bad pattern case holds nothing but the partition pack, so
// the refusal must come before any set is read.
TEST(MxfReader, RefusedHeaders)
{
    const HeaderParts sound = MakeHeader(true);
    std::uint8_t opAtom[16];
    std::memcpy(opAtom, kAcceptedPattern, 16);
    opAtom[12] = 0x10;
    Bytes badPattern = PartitionBytes(0x02, 0x01, opAtom);
    struct Case {
        const char* name;
        Bytes bytes;
        int rc;
    } cases[] = {
        {"sound descriptor", sound.bytes, 2},
        {"pattern not taken", badPattern, 2},
        {"no partition key", Bytes(70000, 0x00), 19},
    };
    for (const Case& c : cases) {
        MxfHeaderDescription* raw = nullptr;
        std::size_t consumed = 0;
        EXPECT_EQ(MxfReadHeader(c.bytes.data(), c.bytes.size(), &raw, &consumed), c.rc) << c.name;
        MxfHeaderDescriptionFree(raw);
    }
}

TEST(MxfReader, ProbeAndPackageIdentifiers)
{
    const auto folder = tovaline_test::MakeTempFolder("mxf_probe");
    // The temporary stream closes at the end of its statement, so the file is complete before its
    // path is returned.
    auto write = [&folder](const char* name, const Bytes& bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    };
    // The run-in ends in 0x06, 0x0e, the same two bytes that open a key. The search therefore
    // meets 06 0e 06 0e 2b 34 and must recover from the false start.
    Bytes withRunIn = {0x00, 0x01, 0x00, 0x06, 0x0e};
    const Bytes header = MakeHeader().bytes;
    withRunIn.insert(withRunIn.end(), header.begin(), header.end());
    struct Case {
        const char* name;
        Bytes bytes;
        int rc;
        int isMxf;
        int kind;
    } cases[] = {
        {"plain.mxf", header, 0, 1, 1},
        {"runin.mxf", withRunIn, 0, 1, 1},
        {"long.bin", Bytes(70000, 0x42), 0, 0, 0},
        {"short.bin", Bytes(100, 0x42), 0, 0, 0},
        {"empty.bin", Bytes(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.bytes);
        // Starting at -1 shows that the probe writes both results even when the file is empty. A
        // readable file that is not MXF is no error: it returns 0 with isMxf at 0, unlike the
        // missing file below, which returns 17.
        int isMxf = -1;
        int kind = -1;
        EXPECT_EQ(MxfProbeFile(path.c_str(), &isMxf, &kind), c.rc) << c.name;
        EXPECT_EQ(isMxf, c.isMxf) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    int isMxf = 0;
    EXPECT_EQ(MxfProbeFile((folder / "missing").c_str(), &isMxf, nullptr), 17);

    // The identifiers must be found behind the run-in too. The source lookup expects 2, the first
    // source package, rather than 3 or 4 from the later ones.
    const std::string path = write("ids.mxf", withRunIn);
    std::uint8_t uid[32] = {};
    ASSERT_EQ(MxfReadMaterialPackageUID(path.c_str(), uid), 0);
    EXPECT_EQ(uid[31], 1);
    ASSERT_EQ(MxfReadSourcePackageUID(path.c_str(), uid), 0);
    EXPECT_EQ(uid[31], 2);
    EXPECT_EQ(MxfReadMaterialPackageUID(write("none.bin", Bytes(100, 0x42)).c_str(), uid), 20);
    std::filesystem::remove_all(folder);
}

} // namespace
