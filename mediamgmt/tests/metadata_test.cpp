/*
 * Checks the metadata blob written from a chain of values, both byte for byte and through the
 * clip-info reader. ValuesChain feeds the writer from plain members, records which queries it was
 * asked and can fail one of them. The tests set those members, run the writer through Metadata and
 * compare bytes, flags, query order or result codes. The last cases go through KQHWGetMetadata,
 * the entry point that takes a server chain, to check its outputs when there is nothing to write.
 */
#include "metadata.h"
#include "mob_chain_double.h"

#include <vusk/clip_info.h>
#include <vusk/file_names.h>

#include <kestral/time_value.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const GUID kMetadataSource = {0x0A0B0C0D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// The two file ids differ only in their first field, enough to tell which chunk a value read back
// came from.
const GUID kFile1 = {0xD1D1D1D1, 0x3333, 0x4444, {9, 8, 7, 6, 5, 4, 3, 2}};
const GUID kFile2 = {0xD2D2D2D2, 0x3333, 0x4444, {9, 8, 7, 6, 5, 4, 3, 2}};
const GUID kMetadataLut = {0x1A2B3C4D, 0x5555, 0x6666, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
constexpr BYTE kMetadataLabel[12] = {6, 10, 0x2b, 0x34, 1, 1, 1, 1, 1, 1, 0x0f, 0};

// Position and length place the chunk in the clip, and start is where it begins in its source. The
// source id, label and name are the same for all chunks, so position, length, start and file id
// are what vary.
HJ::SourceRecord Chunk(LONGLONG position, LONGLONG length, LONGLONG start, const GUID& file)
{
    HJ::SourceRecord r;
    r.position = position;
    r.length = length;
    std::memcpy(r.sourceUMID.SMPTELabel, kMetadataLabel, 12);
    r.sourceUMID.length = 0x13;
    r.sourceUMID.material = kMetadataSource;
    r.name = L"V1";
    r.sourceStart = start;
    r.fileUMID.material = file;
    return r;
}

// A chain whose values a test sets; `failAt` names the one query that fails.
class ValuesChain final : public vusk::MetadataChain {
public:
    std::vector<HJ::SourceRecord> chunks;
    bool dropFrame = false, video = true, audio = false, still = false, carried = false;
    LONG h = 1, g = 1;
    double width = 1920, height = 1080, rate = 48000;
    PlaneLayout layout{true, 1, 0, 0, 0};
    GUID lut = kMetadataLut;
    bool precisionPresent = true;
    LONG precision = 1, matching = 1;
    // Queries are numbered from 0, so -1 lets them all succeed.
    int failAt = -1;
    std::vector<int> asked;

    // Notes the query before deciding whether it fails, so asked includes the failing one.
    HRESULT Ask(int what)
    {
        asked.push_back(what);
        return what == failAt ? E_FAIL : S_OK;
    }
    // The comma operator stores the value first and then returns the result of Ask. The output is
    // therefore set even when the query fails, and the writer has to go by the result code.
    HRESULT GetChunks(std::vector<HJ::SourceRecord>& out) override { return out = chunks, Ask(0); }
    HRESULT GetDropFrame(bool& out) override { return out = dropFrame, Ask(1); }
    // The two kind queries cannot fail and are not recorded, which is why they have no number.
    bool HasVideo() override { return video; }
    bool HasAudio() override { return audio; }
    HRESULT GetPictureDominance(LONG& out) override { return out = h, Ask(2); }
    HRESULT GetFieldOrder(LONG& out) override { return out = g, Ask(3); }
    HRESULT GetStill(bool& out) override { return out = still, Ask(4); }
    HRESULT GetWorldSize(double& w, double& hh) override { return w = width, hh = height, Ask(5); }
    HRESULT GetPlaneLayout(PlaneLayout& out) override { return out = layout, Ask(6); }
    HRESULT GetCarriedAttribute(bool& out) override { return out = carried, Ask(7); }
    HRESULT GetRGBLUTId(GUID& out) override { return out = lut, Ask(8); }
    HRESULT GetEditRate(double& out) override { return out = rate, Ask(9); }
    HRESULT GetPrecision(bool& present, LONG& p, LONG& m) override
    {
        return present = precisionPresent, p = precision, m = matching, Ask(10);
    }
};

// The writer hands over a block that the caller frees with CoTaskMemFree. The bytes are copied out
// first; with a null block and size 0 the copy is empty and the free does nothing.
std::vector<BYTE> Metadata(ValuesChain& chain, HRESULT expected, int legacy = 0)
{
    BYTE* blob = nullptr;
    ULONG size = 0;
    EXPECT_EQ(vusk::WriteMetadata(chain, &blob, &size, legacy), expected);
    std::vector<BYTE> bytes(blob, blob + size);
    CoTaskMemFree(blob);
    return bytes;
}

TEST(Metadata, VideoChainGivesTheCheckedInBlob)
{
    ValuesChain chain;
    // The chunks join without a gap: the first covers positions 0 to 100 from 3600, the second
    // goes on at 100 from 3700.
    chain.chunks = {Chunk(0, 100, 3600, kFile1), Chunk(100, 50, 3700, kFile2)};
    chain.dropFrame = true;
    const auto blob = Metadata(chain, S_OK, 1);
    std::ifstream file(TOVALINE_TEST_DATA "/metadata_video.bin", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<BYTE> expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A data file that cannot be opened reads as empty, and this stops the test there with a clear
    // cause.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(blob, expected);
    // The picture values are asked in the order of the blob.
    EXPECT_EQ(chain.asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10}));

    // The clip-info reader takes every field back.
    tagKQHwStorageFormat format{};
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    ASSERT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &format, blob.data(), static_cast<ULONG>(blob.size()), &planes, &quality,
                              &infos, &count, &lut),
              S_OK);
    EXPECT_EQ(planes, 0x0A800001u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(infos[1].channelname, L"V1");
    // The position of the chunk comes back as offset, its source start as start and its file id as
    // dsrcid. The second chunk is checked because its offset is not zero.
    EXPECT_EQ(infos[1].offset, 100);
    EXPECT_EQ(infos[1].start, 3700);
    EXPECT_EQ(infos[1].dsrcid, kFile2);
    EXPECT_EQ(infos[0].sourceid, kMetadataSource);
    EXPECT_EQ(std::memcmp(infos[0].umidlabel + 4, kMetadataLabel, 12), 0);
    EXPECT_EQ(quality.u.video.worldwidth, 1920);
    EXPECT_EQ(quality.u.video.flags, 10u);
    EXPECT_EQ(quality.u.video.fielddominance, 1u);
    EXPECT_EQ(lut, kMetadataLut);
    VUSKReleaseClipInfos(infos, count);
}

// Puts bytes 12 to 15 together with the lowest first: 05 00 00 04 gives 0x04000005. The top byte
// is cast before the shift, as a value of 0x80 or more would not fit a signed int. A blob that is
// too short gives 0, which no test expects.
ULONG FlagsOf(const std::vector<BYTE>& blob)
{
    return blob.size() >= 16 ? blob[12] | blob[13] << 8 | blob[14] << 16 | static_cast<ULONG>(blob[15]) << 24 : 0;
}

TEST(Metadata, FlagsFromThePictureValues)
{
    struct Row {
        LONG h, g;
        bool still;
        vusk::MetadataChain::PlaneLayout layout;
        ULONG flags;
    } rows[] = {
        {2, 3, false, {true, 1, 0, 1, 0}, 0x04000005u},  {1, 3, false, {true, 0, 0, 1, 0}, 0x08000001u},
        {0, 3, false, {false, 0, 0, 0, 1}, 0x00000001u}, {0, 2, false, {false, 0, 1, 0, 0}, 0x04000001u},
        {2, 1, true, {false, 0, 0, 0, 0}, 0x09000004u},  {2, 0, false, {false, 0, 1, 0, 0}, 0x00000001u},
    };
    for (const Row& row : rows) {
        // A new chain for each row keeps its other values at their defaults, so the flags differ
        // only through the columns of the table.
        ValuesChain chain;
        chain.chunks = {Chunk(0, 1, 0, kFile1)};
        chain.h = row.h;
        chain.g = row.g;
        chain.still = row.still;
        chain.layout = row.layout;
        EXPECT_EQ(FlagsOf(Metadata(chain, S_OK)), row.flags) << row.h << " " << row.g;
    }
}

TEST(Metadata, AudioChainTakesItsTimeFormat)
{
    ValuesChain chain;
    chain.chunks = {Chunk(0, 48000, 0, kFile1)};
    chain.video = false;
    chain.audio = true;
    chain.dropFrame = true;
    // A fractional rate near 29.97 together with drop-frame makes the time format depend on both
    // queries. The expected format is taken from the library function, not written as a number.
    chain.rate = 30000.0 / 1001.0;
    const auto blob = Metadata(chain, S_OK);
    tagKQTIMEFORMAT format{};
    ASSERT_EQ(KQGetTimeFormatFromSampleRate(&format, 30000.0 / 1001.0, 1, 0), S_OK);
    EXPECT_EQ(FlagsOf(blob), 0x02000000u | static_cast<ULONG>(format));
    // No picture values are asked; the LUT identifier is null.
    EXPECT_EQ(chain.asked, (std::vector<int>{0, 1, 9}));
    // Guards the step back of 16 bytes below. The chain does hold a LUT identifier, so zeros at
    // the end show that it was not used.
    ASSERT_GE(blob.size(), 16u);
    EXPECT_TRUE(std::all_of(blob.end() - 16, blob.end(), [](BYTE b) { return b == 0; }));
}

TEST(Metadata, NoChunksAndFailures)
{
    ValuesChain empty;
    EXPECT_TRUE(Metadata(empty, S_FALSE).empty());
    // Query 9 is left out since a video chain does not reach it. Whichever query fails, its E_FAIL
    // is replaced by one common code and no blob is returned.
    for (int failAt : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
        ValuesChain chain;
        chain.chunks = {Chunk(0, 1, 0, kFile1)};
        chain.failAt = failAt;
        EXPECT_TRUE(Metadata(chain, static_cast<HRESULT>(0xD62E0008u)).empty()) << failAt;
    }
    // Both outputs start with junk, so the checks prove that they are cleared even when the chain
    // is null.
    BYTE* blob = reinterpret_cast<BYTE*>(1);
    ULONG size = 3;
    EXPECT_EQ(KQHWGetMetadata(nullptr, &blob, &size, 0), E_POINTER);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(size, 0u);
}

// A server chain with no file records gives no blob.
class NoRecordsChain final : public MobChainInfoBase {
public:
    // Reports success with a count of zero, so the S_FALSE expected below stands for an empty
    // chain and not for a failed query.
    STDMETHOD(GetFileRecords)(void** records, LONG* count) override
    {
        *records = nullptr;
        *count = 0;
        return S_OK;
    }
};

TEST(Metadata, ServerChainWithoutChunks)
{
    auto* chain = new NoRecordsChain;
    BYTE* blob = nullptr;
    ULONG size = 0;
    EXPECT_EQ(KQHWGetMetadata(chain, &blob, &size, 0), S_FALSE);
    EXPECT_EQ(blob, nullptr);
    // Drops the reference made by new. There is no blob to free, as the pointer is still null.
    chain->Release();
}

} // namespace
