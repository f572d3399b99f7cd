/*
 * Writes clip information as a binary blob, reads it back together with a storage format, and
 * checks which values come from the blob, which from the format and which are defaults. Current
 * blobs are made by the library's own writer, older ones field by field in OldVideoBlob. Both go
 * through Read, which leaves the result code and all outputs in a ReadBack. Damaged blobs and null
 * arguments must give an error and leave no old values in the outputs.
 */
#include "blob_bytes.h"
#include "clip_infos.h"

#include <vusk/clip_info.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

namespace {

const GUID kSource = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kDsrc = {0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};
const GUID kLut = {0x77777777, 0x8888, 0x9999, {9, 9, 9, 9, 9, 9, 9, 9}};
constexpr BYTE kLabel[16] = {0, 0, 0, 0, 0x06, 0x0A, 0x2B, 0x34, 1, 1, 1, 2, 3, 4, 5, 6};

// Only the aspect ratio varies between tests. The other values come back as captured width, sample
// rate and compression, which shows that the reader takes those from the format and not from the
// blob.
tagKQHwStorageFormat VideoFormat(uint32_t aspectX, uint32_t aspectY)
{
    tagKQHwStorageFormat f{};
    f.video.dwSize = 384;
    f.video.format.dwSize = 88;
    f.video.format.dFrameRate = 25.0;
    f.video.format.dwWidth = 720;
    f.video.format.dwHeight = 576;
    f.video.format.dwAspectNumerator = aspectX;
    f.video.format.dwAspectDenominator = aspectY;
    f.video.vcid = 42;
    f.video.dRatio = 2.5;
    return f;
}

using vusk_test::ReadBack;

void Read(KQMediaType type, const tagKQHwStorageFormat& format, const std::vector<BYTE>& blob, ReadBack& r)
{
    r.Read(type, format, blob.data(), static_cast<ULONG>(blob.size()));
}

std::vector<BYTE> Build(KQMediaType type, const tagVUSKQualityDescriptor& quality, const tagVUSKDataSource& source,
                        tagVUSKClipInfo* infos, ULONG count)
{
    return vusk_test::BuildBlob(type, L"Clip", quality, source, infos, count);
}

TEST(ClipInfoBlob, VideoRoundTrip)
{
    wchar_t v1[] = L"V1";
    // In order: offset 10, duration 250, source, channel name, start 90000, data source. The three
    // numbers differ, so swapped fields would show. The label is an array and is copied in
    // separately.
    tagVUSKClipInfo info{10, 250, kSource, v1, 90000, kDsrc, {}};
    std::memcpy(info.umidlabel, kLabel, 16);
    const tagVUSKQualityDescriptor quality = vusk_test::PictureQuality(1024, 576, 0xA);
    // A width of 1024 differs from the 720 in the format, so finding 1024 again proves that the
    // stored picture size wins over one worked out from the aspect ratio.
    tagVUSKDataSource source{};
    source.planes = 0x06000001u;
    source.rgbLUTid = kLut;
    const auto blob = Build(KQ_MT_IMAGE, quality, source, &info, 1);
    // 'VUSK' packed first character highest, version '0006'.
    ASSERT_GE(blob.size(), 12u);
    // The numbers are stored with the low byte first, so the last character of each four-character
    // code comes first in memory: 'K' at 0, 'V' at 3 and the '6' of the version at 4.
    EXPECT_EQ(blob[0], 'K');
    EXPECT_EQ(blob[3], 'V');
    EXPECT_EQ(blob[4], '6');

    ReadBack r;
    Read(KQ_MT_IMAGE, VideoFormat(4, 3), blob, r);
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.planes, 0x06000001u);
    EXPECT_EQ(r.infos[0].offset, 10);
    EXPECT_EQ(r.infos[0].duration, 250);
    EXPECT_EQ(r.infos[0].start, 90000);
    EXPECT_EQ(r.infos[0].sourceid, kSource);
    EXPECT_EQ(r.infos[0].dsrcid, kDsrc);
    EXPECT_STREQ(r.infos[0].channelname, L"V1");
    EXPECT_EQ(std::memcmp(r.infos[0].umidlabel, kLabel, 16), 0);
    EXPECT_EQ(r.lut, kLut);
    EXPECT_EQ(r.quality.type, KQ_MT_IMAGE);
    EXPECT_EQ(r.quality.u.video.worldwidth, 1024);
    EXPECT_EQ(r.quality.u.video.worldheight, 576);
    EXPECT_EQ(r.quality.u.video.flags, 0xAu);
    EXPECT_EQ(r.quality.u.video.fielddominance, 2u);
    EXPECT_EQ(r.quality.u.video.capturedwidth, 720u);
    EXPECT_EQ(r.quality.u.video.samplerate, 25.0);
    EXPECT_EQ(r.quality.u.video.compressiontype, 42u);
    EXPECT_EQ(r.quality.u.video.compressionamount, 2.5);
}

TEST(ClipInfoBlob, AudioKeepsFlagsAndFamily)
{
    wchar_t a1[] = L"A1";
    tagVUSKClipInfo info{0, 48000, kSource, a1, 0, kDsrc, {}};
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_AUDIO;
    // Written as 16 but expected as 8 below, so this audio field does not come back unchanged.
    quality.u.audio.videoformat = 16;
    tagVUSKDataSource source{};
    source.planes = 0x02000005u;
    const auto blob = Build(KQ_MT_AUDIO, quality, source, &info, 1);
    // The zeroed union is filled through its audio member only; sample rate, bit depth and format
    // tag are read from here.
    tagKQHwStorageFormat format{};
    format.audio.wFormatTag = 1;
    format.audio.nSamplesPerSec = 48000;
    format.audio.wBitsPerSample = 24;
    ReadBack r;
    Read(KQ_MT_AUDIO, format, blob, r);
    ASSERT_EQ(r.hr, S_OK);
    // Only the high part of the planes survives for audio: 0x02000005 comes back as 0x02000000.
    EXPECT_EQ(r.planes, 0x02000000u);
    EXPECT_EQ(r.quality.u.audio.videoformat, 8u);
    EXPECT_EQ(r.quality.u.audio.samplerate, 48000.0);
    EXPECT_EQ(r.quality.u.audio.bitdepth, 24u);
    EXPECT_EQ(r.quality.u.audio.format, 1u);
}

// A blob of an older version, written field by field as those versions did.
std::vector<BYTE> OldVideoBlob(char version, const std::wstring& name)
{
    BlobBytes b;
    // Planes, then a count of one record, then offset 5 and duration 100. Reader and writer share
    // no field names, so the order of these calls is the format.
    b.U32(0x08000001u);
    b.U32(1);
    b.I64(5);
    b.I64(100);
    b.Guid(kSource);
    b.Text(name);
    b.I64(7);
    b.Guid(kDsrc);
    // The checks add up: each version has all the fields of the earlier ones. The label is the
    // newest field but stands before the older ones, so the blocks must not be sorted by version.
    if (version >= '6')
        b.Raw(kLabel, 16);
    if (version >= '2') {
        // Two zeros mean that no picture size was stored, so the reader has to work it out even
        // for versions that have these fields.
        b.F64(0);
        b.F64(0);
    }
    if (version >= '3')
        b.U32(0);
    if (version >= '5')
        b.Guid(kLut);
    // The version is four digit characters in one number, so adding the digit is enough: '4' gives
    // 0x30303034.
    return b.Chunk(VUSK_CLIPINFO_CHUNK, 0x30303030u + static_cast<uint32_t>(version - '0'));
}

TEST(ClipInfoBlob, OlderVersionsReadWithDefaults)
{
    // The height follows from the width of 720 and the aspect ratio: 720 * 3 / 4 = 540 and 720 * 9
    // / 16 = 405. A ratio of 5 to 0 cannot be divided, so the height of 576 from the format stays.
    // Version 1 alone gains the bit 0x00800000 in its planes.
    struct Row {
        char version;
        uint32_t aspectX, aspectY;
        double width, height;
        ULONG planes;
        bool lut;
    } rows[] = {{'1', 4, 3, 720, 540, 0x08800001u, false},
                {'4', 16, 9, 720, 405, 0x08000001u, false},
                {'5', 5, 0, 720, 576, 0x08000001u, true}};
    for (const Row& row : rows) {
        ReadBack r;
        // The 80-character name is longer than a channel name may be; it is cut to 63 characters
        // and not refused.
        Read(KQ_MT_IMAGE, VideoFormat(row.aspectX, row.aspectY), OldVideoBlob(row.version, std::wstring(80, L'n')), r);
        ASSERT_EQ(r.hr, S_OK) << row.version;
        EXPECT_EQ(r.planes, row.planes) << row.version;
        EXPECT_EQ(r.quality.u.video.flags, 15u);
        EXPECT_EQ(r.quality.u.video.worldwidth, row.width) << row.version;
        EXPECT_EQ(r.quality.u.video.worldheight, row.height) << row.version;
        EXPECT_EQ(r.quality.u.video.fielddominance, 1u);
        EXPECT_EQ(std::memcmp(r.infos[0].umidlabel, VUSK_DEFAULT_UMID_LABEL, 16), 0);
        EXPECT_EQ(std::wcslen(r.infos[0].channelname), 63u);
        // Only the version 5 row stored a lookup table; the others must not report one.
        EXPECT_EQ(r.lut == kLut, row.lut);
        EXPECT_EQ(r.infos[0].start, 7);
    }
}

TEST(ClipInfoBlob, BadBlobsAreRefusedAndClearTheOutputs)
{
    BlobBytes zero;
    zero.U32(0);
    zero.U32(0);
    BlobBytes huge;
    huge.U32(0);
    // Claims 0x10000000 records with none behind it, so the count has to be checked against the
    // bytes left before memory is reserved for it.
    huge.U32(0x10000000u);
    BlobBytes longName;
    longName.U32(0);
    longName.U32(1);
    longName.I64(0);
    longName.I64(0);
    longName.Guid(kSource);
    // A name length far beyond the 48 bytes that follow; it is also large enough to overflow 32
    // bits once doubled to a byte count.
    longName.U32(0x7FFFFFFFu);
    longName.Raw(kLabel, 16);
    longName.Raw(kLabel, 16);
    longName.Raw(kLabel, 16);
    const auto good = OldVideoBlob('6', L"V1");
    auto truncated = good;
    // The header still announces the full length, but the last four bytes are gone.
    truncated.resize(good.size() - 4);
    // Besides the damaged contents there are a foreign chunk code, a version one above the newest
    // and three bytes that cannot even hold a header. All of them give the same error.
    const std::vector<BYTE> blobs[] = {zero.Chunk(VUSK_CLIPINFO_CHUNK, VUSK_CLIPINFO_VERSION),
                                       huge.Chunk(VUSK_CLIPINFO_CHUNK, VUSK_CLIPINFO_VERSION),
                                       longName.Chunk(VUSK_CLIPINFO_CHUNK, VUSK_CLIPINFO_VERSION),
                                       zero.Chunk(0x41424344u, VUSK_CLIPINFO_VERSION),
                                       zero.Chunk(VUSK_CLIPINFO_CHUNK, 0x30303037u),
                                       truncated,
                                       {1, 2, 3}};
    for (const auto& blob : blobs) {
        ReadBack r;
        Read(KQ_MT_IMAGE, VideoFormat(4, 3), blob, r);
        EXPECT_EQ(r.hr, E_UNEXPECTED);
        EXPECT_EQ(r.infos, nullptr);
        EXPECT_EQ(r.count, 0u);
        // The type is set even on failure, while the other quality values are cleared.
        EXPECT_EQ(r.quality.type, KQ_MT_IMAGE);
        EXPECT_EQ(r.quality.u.video.worldwidth, 0.0);
    }
    ReadBack other;
    // The blob itself is valid; it is refused because of the media type alone.
    Read(KQ_MT_3D, VideoFormat(4, 3), good, other);
    EXPECT_EQ(other.hr, E_UNEXPECTED);
    EXPECT_EQ(other.infos, nullptr);
}

TEST(ClipInfoBlob, NullArguments)
{
    const auto good = OldVideoBlob('6', L"V1");
    const auto format = VideoFormat(4, 3);
    // Every output starts with a value other than zero, so the checks below can tell cleared from
    // untouched.
    ULONG planes = 3;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = reinterpret_cast<tagVUSKClipInfo*>(8);
    ULONG count = 3;
    GUID lut = kLut;
    EXPECT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &format, good.data(), static_cast<ULONG>(good.size()), &planes, &quality,
                              &infos, nullptr, &lut),
              E_POINTER);
    // Though the call fails because of the missing count pointer, the outputs that were given are
    // cleared.
    EXPECT_EQ(planes, 0u);
    EXPECT_EQ(infos, nullptr);
    EXPECT_EQ(lut, GUID_NULL);
    EXPECT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &format, nullptr, 0, &planes, &quality, &infos, &count, &lut), E_POINTER);
    EXPECT_EQ(count, 0u);

    tagVUSKDataSource source{};
    tagVUSKClipInfo info{};
    platform::ComPtr<IStream> stream;
    // A working stream, so each call below has just one bad argument and its code belongs to that
    // argument.
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(VUSKBuildClipInfo(KQ_MT_IMAGE, nullptr, quality, source, &info, 1, stream.get()), E_POINTER);
    EXPECT_EQ(VUSKBuildClipInfo(KQ_MT_IMAGE, L"c", quality, source, nullptr, 1, stream.get()), E_POINTER);
    // A count of zero is a wrong value and not a missing pointer, hence the different code. The
    // reader refuses a blob with no records in the same way.
    EXPECT_EQ(VUSKBuildClipInfo(KQ_MT_IMAGE, L"c", quality, source, &info, 0, stream.get()), E_INVALIDARG);
}

} // namespace
