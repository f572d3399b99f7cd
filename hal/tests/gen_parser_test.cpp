// Generic video files written and read through the wrapper, on a tmpfs
// (buffered) and on a disk (unbuffered).
#include "file_header.h"
#include "hal_test_support.h"

#include <kestral/video_compression_id.h>
#include <platform/storage.h>
#include <vusk/clip_info.h>

#include <tovaline_testing/lut_manager_env.h>

#include <fstream>

using namespace hal_test;

namespace {

// With 6 pixels in 16 bytes, 1920 pixels give 320 groups or 5120 bytes a line, and 1080 lines give
// 5,529,600 bytes, which is 675 sectors of 8192. Tests that expect a file of whole frames with no
// padding between them rely on this exact multiple.
constexpr DWORD kFrameBytes = 1920 / 6 * 16 * 1080; // 10-bit 4:2:2, a multiple of 8192
// Both flags go together in each create here, including the creates that are expected to fail.
constexpr DWORD kCreateVisible = KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE;

// The compression GUID is derived from `id` only when `compressed` is set. An uncompressed file
// gets GUID_NULL and 0.0, yet still passes its `id`, 1 by default. The result is returned
// unchecked, so refusal tests can use the same call.
HRESULT CreateGen(IKQHwFileParser* p, const std::wstring& path, BOOL compressed = FALSE, DWORD id = 1,
                  BOOL overlapped = TRUE)
{
    const tagKQHwVideoFormat f = Format1080p10();
    return p->Open(path.c_str(), kCreateVisible, &f, compressed, FALSE, compressed ? KSGuidFromVcID(id) : GUID_NULL, 0,
                   id, compressed ? 4.0 : 0.0, -1, overlapped, 0);
}

// No format is passed, so what a reader reports about the frames has to come from the file itself.
// Unlike CreateGen, the default here is not overlapped, so a test that writes and then reads goes
// through both modes.
HRESULT OpenForRead(IKQHwFileParser* p, const std::wstring& path, BOOL overlapped = FALSE)
{
    return p->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, overlapped, 0);
}

// Capacity and payload are both `size`, so the whole buffer is the frame. The FALSE after the
// count says the buffer holds no prefix; WritePrefixedFrames passes TRUE there for buffers that
// begin with one.
HRESULT WriteOne(IKQHwFileParser* p, LONGLONG frame, BYTE* bytes, DWORD size)
{
    tagKQHwFrameDesc d{};
    d.buffer = bytes;
    d.capacity = size;
    d.payload = size;
    return p->WriteFrames(frame, &d, 1, FALSE, TRUE, nullptr);
}

tagKQHwFileHeader HeaderOf(IKQHwFileParser* p)
{
    tagKQHwFileHeader h{};
    // dwSize is an input: it says how many header bytes the caller wants, so it must be set before
    // the call. A smaller value gives a partly filled record, as
    // BuffersThatCarryTheirPrefixAreStoredWhole shows with 100.
    h.dwSize = sizeof(h);
    // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and so fits
    // only functions returning void. On failure the caller gets a zeroed header, and its own
    // checks then fail too.
    EXPECT_EQ(p->GetInfoRecord(&h), S_OK);
    return h;
}

// The length comes from the file system and not from the parser, so it checks the layout
// independently. Callers measure after the writer's Close, when the blocks behind the frames are
// in place.
ULONGLONG FileLength(const std::wstring& path)
{
    return std::filesystem::file_size(std::filesystem::path(path));
}

// Reads frame `n` both ways and compares it with what was written.
void ExpectFrame(IKQHwFileParser* p, LONGLONG n, const BYTE* expected, DWORD size, DWORD capacity)
{
    // `capacity` must cover the stored frame with its prefix and padding, not just `size`, since
    // the first read keeps the prefix. An ASSERT that fails in here ends this helper only; the
    // calling test goes on to its next frame.
    AlignedBytes buffer(capacity);
    tagKQHwFrameDesc d{};
    d.buffer = buffer.data();
    d.capacity = capacity;
    ASSERT_EQ(p->ReadFrames(n, &d, 1, 0, 0, 1, FALSE, TRUE, nullptr), S_OK) << "frame " << n;
    ASSERT_EQ(d.payload, size);
    // With the prefix kept, the picture starts after both the offset `lead` and the prefix bytes
    // delivered there, so the two are added. In a file without a prefix the second term adds
    // nothing.
    EXPECT_EQ(std::memcmp(buffer.data() + d.lead + d.leadDelivered, expected, size), 0) << "frame " << n;

    AlignedBytes stripped(capacity);
    tagKQHwFrameDesc s{};
    s.buffer = stripped.data();
    s.capacity = capacity;
    ASSERT_EQ(p->ReadFrames(n, &s, 1, 0, 0, 1, TRUE, TRUE, nullptr), S_OK) << "frame " << n;
    // The stripped read may report more than the frame's own bytes, so only a lower bound is asked
    // for. The comparison below still covers exactly `size` bytes, starting at `lead` alone
    // because no prefix was delivered.
    ASSERT_GE(s.payload, size);
    EXPECT_EQ(std::memcmp(stripped.data() + s.lead, expected, size), 0) << "frame " << n << " stripped";
}

class GenFiles : public FolderTest {};

TEST_P(GenFiles, UncompressedFramesReadBackAsWritten)
{
    constexpr unsigned kFrames = 3;
    const std::wstring path = PathOf("clip.gen");
    // One buffer holds the frames end to end, each filled from its own number, so a frame read
    // back from the wrong place would not compare equal.
    AlignedBytes frames(static_cast<size_t>(kFrames) * kFrameBytes);
    for (unsigned i = 0; i < kFrames; ++i)
        FillFrame(frames.data() + static_cast<size_t>(i) * kFrameBytes, kFrameBytes, i);
    {
        auto writer = NewWrapper();
        ASSERT_EQ(CreateGen(writer.get(), path), S_OK);
        for (unsigned i = 0; i < kFrames; ++i)
            ASSERT_EQ(WriteOne(writer.get(), i, frames.data() + static_cast<size_t>(i) * kFrameBytes, kFrameBytes),
                      S_OK);
        // Close is checked explicitly before the block ends, so that an error in finishing the
        // file is reported here and not as a confusing failure of the reader.
        ASSERT_EQ(writer->Close(), S_OK);
    }
    auto reader = NewWrapper();
    ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
    const tagKQHwFileHeader h = HeaderOf(reader.get());
    EXPECT_EQ(h.dwVersion, 14u);
    EXPECT_EQ(h.frameCount, kFrames);
    EXPECT_EQ(h.sectorSize, 8192u);
    EXPECT_EQ(h.dwFrameBufferBytes, kFrameBytes);
    EXPECT_EQ(h.fileType, GUID_KQHwVideoFileType);
    ULONGLONG start = 0;
    ASSERT_EQ(reader->GetDataStart(&start), S_OK);
    EXPECT_EQ(start, 8192u);
    // Header sector, three frames, then one more sector behind them: 8192 + 16,588,800 + 8192 =
    // 16,605,184 bytes. Any padding between frames would change the sum.
    EXPECT_EQ(FileLength(path), 8192u + kFrames * static_cast<ULONGLONG>(kFrameBytes) + 8192u);
    for (unsigned i = 0; i < kFrames; ++i)
        ExpectFrame(reader.get(), i, frames.data() + static_cast<size_t>(i) * kFrameBytes, kFrameBytes, kFrameBytes);

    // Frame numbers count from 0, so with three frames the number 3 is the first one outside the
    // file, the tightest case for the range check.
    tagKQHwFrameDesc d{};
    AlignedBytes buffer(kFrameBytes);
    d.buffer = buffer.data();
    d.capacity = kFrameBytes;
    EXPECT_EQ(reader->ReadFrames(kFrames, &d, 1, 0, 0, 1, FALSE, TRUE, nullptr), E_INVALIDARG);
    // Starts at 1 so that the final 0 proves GetFrameOffset cleared the result on failure and did
    // not merely leave it untouched.
    ULONGLONG offset = 1;
    EXPECT_EQ(reader->GetFrameOffset(kFrames, &offset), E_INVALIDARG);
    EXPECT_EQ(offset, 0u);
}

TEST_P(GenFiles, PrefixAndUnalignedCallerBuffers)
{
    // A prefix ahead of each frame, and callers' buffers that are not page-aligned.
    const std::wstring path = PathOf("prefix.gen");
    constexpr DWORD kPrefix = 1000;
    // One spare byte lets the frame start at data() + 1. Vector storage is suitably aligned for
    // ordinary types, so that address is odd and cannot be used directly for an unbuffered
    // transfer.
    std::vector<BYTE> frame0(kFrameBytes + 1), frame1(kFrameBytes + 1);
    FillFrame(frame0.data() + 1, kFrameBytes, 7);
    FillFrame(frame1.data() + 1, kFrameBytes, 8);
    {
        auto writer = NewWrapper();
        ASSERT_EQ(CreateGen(writer.get(), path), S_OK);
        // The prefix size has to be set after the file is open and before its first frame, because
        // it decides where each frame lies.
        ASSERT_EQ(writer->SetHeadroom(kPrefix), S_OK);
        ASSERT_EQ(WriteOne(writer.get(), 0, frame0.data() + 1, kFrameBytes), S_OK);
        ASSERT_EQ(WriteOne(writer.get(), 1, frame1.data() + 1, kFrameBytes), S_OK);
        // With two frames stored, changing the prefix from 1000 to 1008 is refused. Both frames
        // must share one stride, which the length check below counts on.
        EXPECT_EQ(writer->SetHeadroom(kPrefix + 8), E_INVALIDARG);
        ASSERT_EQ(writer->Close(), S_OK);
    }
    auto reader = NewWrapper();
    ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
    // Prefix and frame are rounded up together to whole sectors: 1000 + 5,529,600 = 5,530,600
    // bytes, which needs 676 sectors or 5,537,792 bytes.
    const DWORD stride = (kPrefix + kFrameBytes + 8191) / 8192 * 8192;
    EXPECT_EQ(FileLength(path), 8192u + 2ull * stride + 8192u);
    ExpectFrame(reader.get(), 0, frame0.data() + 1, kFrameBytes, stride);
    ExpectFrame(reader.get(), 1, frame1.data() + 1, kFrameBytes, stride);

    // The padding ahead of the frame is zero, never bytes of another transfer.
    AlignedBytes raw(stride);
    tagKQHwFrameDesc d{};
    d.buffer = raw.data();
    d.capacity = stride;
    // Frame 1 is the one to look at: frame 0 was written just before it, so leftovers in a reused
    // work buffer would show up in its padding.
    ASSERT_EQ(reader->ReadFrames(1, &d, 1, 0, 0, 1, FALSE, TRUE, nullptr), S_OK);
    EXPECT_EQ(d.leadDelivered, kPrefix);
    for (DWORD i = 0; i < kPrefix; ++i)
        ASSERT_EQ(raw.data()[d.lead + i], 0) << i;
    // The tail behind the picture must be zero as well. With `lead` at 0 that is 5,537,792 -
    // 5,530,600 = 7192 bytes.
    for (DWORD i = d.lead + kPrefix + kFrameBytes; i < stride; ++i)
        ASSERT_EQ(raw.data()[i], 0) << i;
}

// The transcode's form: a prefix that brings each frame to whole sectors, held
// at the head of its buffer; `count` frames of the buffer written with it.
constexpr DWORD kSectorPrefix = 4096;
// 4096 + 5,529,600 = 5,533,696 bytes, or 675.5 sectors, rounded up to 676 and so 5,537,792. A
// buffer of this size has room for prefix, frame and tail padding.
constexpr DWORD kPrefixedStride = (kSectorPrefix + kFrameBytes + 8191) / 8192 * 8192;

// Each frame is written from the same buffer, so any frame number may be compared with that one
// picture. The buffer must be at least kPrefixedStride long, with the picture at kSectorPrefix.
void WritePrefixedFrames(const std::wstring& path, const AlignedBytes& buffer, LONGLONG count)
{
    auto writer = NewWrapper();
    ASSERT_EQ(CreateGen(writer.get(), path), S_OK);
    ASSERT_EQ(writer->SetHeadroom(kSectorPrefix), S_OK);
    for (LONGLONG i = 0; i < count; ++i) {
        tagKQHwFrameDesc d{};
        d.buffer = buffer.data();
        // Payload counts the picture only, although the buffer starts with the prefix. The TRUE in
        // the call below tells the writer that the prefix comes first and the picture after it.
        d.capacity = d.payload = kFrameBytes;
        ASSERT_EQ(writer->WriteFrames(i, &d, 1, TRUE, TRUE, nullptr), S_OK);
    }
    ASSERT_EQ(writer->Close(), S_OK);
}

TEST_P(GenFiles, BuffersThatCarryTheirPrefixAreStoredWhole)
{
    const std::wstring path = PathOf("included.gen");
    const DWORD stride = kPrefixedStride;
    AlignedBytes buffer(stride);
    FillFrame(buffer.data() + kSectorPrefix, kFrameBytes, 30);
    WritePrefixedFrames(path, buffer, 1);
    auto reader = NewWrapper();
    ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
    EXPECT_EQ(HeaderOf(reader.get()).prefixBytes, kSectorPrefix);
    ExpectFrame(reader.get(), 0, buffer.data() + kSectorPrefix, kFrameBytes, stride);
    // A caller that asks fewer header bytes gets those only.
    tagKQHwFileHeader partial{};
    // 100 bytes end ahead of the file type, which lies at byte 140 as BadHeadersAreRefused patches
    // it. Version and width fall inside the request and are filled; fields beyond it keep the
    // zeros of the initializer.
    partial.dwSize = 100;
    ASSERT_EQ(reader->GetInfoRecord(&partial), S_OK);
    EXPECT_EQ(partial.dwVersion, 14u);
    EXPECT_EQ(partial.dwWidth, 1920u);
    EXPECT_EQ(partial.indexOffset, 0u);
    EXPECT_EQ(partial.fileType, GUID_NULL); // lies past the first 100 bytes
}

// Reads never pass the buffer's capacity: a buffer of exactly prefix and
// payload (short of the stored sectors), and one short of the payload, get what
// fits of the frame and nothing beyond (the exact-size buffers let the address
// checker see any byte written past them).
TEST_P(GenFiles, ReadsStayInsideTheBuffersCapacity)
{
    const std::wstring path = PathOf("capacity.gen");
    AlignedBytes buffer(kPrefixedStride);
    FillFrame(buffer.data() + kSectorPrefix, kFrameBytes, 31);
    WritePrefixedFrames(path, buffer, 2);
    const BYTE* frame = buffer.data() + kSectorPrefix;
    struct Case {
        const char* name;
        DWORD capacity;
        BOOL strip;
    };
    // The half-size capacity is 2,764,803 bytes. The odd 3 keeps it off any sector boundary, so
    // the end of the copy cannot be right merely because transfers come in whole sectors.
    const Case cases[] = {
        {"prefix and payload, prefix kept", kSectorPrefix + kFrameBytes, FALSE},
        {"prefix and payload, prefix stripped", kSectorPrefix + kFrameBytes, TRUE},
        {"half the payload, prefix kept", kFrameBytes / 2 + 3, FALSE},
        {"half the payload, prefix stripped", kFrameBytes / 2 + 3, TRUE},
    };
    auto reader = NewWrapper();
    ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain vector of exactly the capacity, not AlignedBytes, so the first byte beyond the
        // limit is also the first byte beyond the allocation.
        std::vector<BYTE> exact(c.capacity);
        tagKQHwFrameDesc d{};
        d.buffer = exact.data();
        d.capacity = c.capacity;
        ASSERT_EQ(reader->ReadFrames(1, &d, 1, 0, 0, 1, c.strip, TRUE, nullptr), S_OK);
        EXPECT_LE(d.transferred, c.capacity);
        const DWORD dataAt = c.strip ? 0 : d.lead + d.leadDelivered;
        // Checked before it is used in the subtraction below: the values are unsigned, so an
        // offset larger than the capacity would wrap to a huge payload.
        EXPECT_EQ(dataAt, c.strip ? 0u : kSectorPrefix);
        ASSERT_LE(dataAt, c.capacity);
        // A kept prefix uses up part of the buffer. At half size that leaves 2,764,803 - 4096 =
        // 2,760,707 picture bytes, while the stripped read fills all 2,764,803. With room for
        // prefix and payload both deliver the full frame.
        EXPECT_EQ(d.payload, std::min(kFrameBytes, c.capacity - dataAt));
        EXPECT_EQ(std::memcmp(exact.data() + dataAt, frame, d.payload), 0);
    }
}

// Compressed frames of varying sizes: a sector-aligned kind and a byte-exact kind.
struct VariableCase {
    const char* name;
    DWORD id;
    DWORD sector;
};

TEST_P(GenFiles, VariableSizeFramesGetAnIndex)
{
    const VariableCase cases[] = {{"aligned", 1235, 8192}, {"byte-exact", 75, 1}};
    // Sizes below, exactly at and above one sector, in no order, with 5 straight after 20000. A
    // frame's place can therefore not be worked out from its number, and the sizes must come back
    // exactly.
    const DWORD sizes[] = {1000, 20000, 5, 8192, 123457};
    for (const VariableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = PathOf((std::string(c.name) + ".gen").c_str());
        std::vector<std::vector<BYTE>> frames;
        {
            auto writer = NewWrapper();
            ASSERT_EQ(CreateGen(writer.get(), path, TRUE, c.id), S_OK);
            for (size_t i = 0; i < std::size(sizes); ++i) {
                frames.emplace_back(sizes[i]);
                FillFrame(frames.back().data(), sizes[i], static_cast<unsigned>(i) + 20);
                ASSERT_EQ(WriteOne(writer.get(), static_cast<LONGLONG>(i), frames.back().data(), sizes[i]), S_OK);
            }
            ASSERT_EQ(writer->Close(), S_OK);
        }
        auto reader = NewWrapper();
        ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
        const tagKQHwFileHeader h = HeaderOf(reader.get());
        EXPECT_EQ(h.sectorSize, c.sector);
        EXPECT_EQ(h.frameCount, std::size(sizes));
        EXPECT_NE(h.indexOffset, 0u);
        // Each frame takes 32 index bytes, so the five frames here need 160.
        EXPECT_EQ(h.indexBytes, std::size(sizes) * 32u);
        EXPECT_EQ(reader->IsCompressed(), TRUE);
        for (size_t i = 0; i < std::size(sizes); ++i) {
            DWORD bytes = 0, skew = 0;
            ASSERT_EQ(reader->GetFrameSize(static_cast<LONGLONG>(i), &bytes, &skew), S_OK);
            EXPECT_EQ(bytes, sizes[i]);
            // Rounding down after adding three sectors still leaves more than 16,384 bytes beyond
            // the frame, so a read widened to whole sectors at both ends fits. For 5 bytes the
            // capacity is 24,576, for 123457 it is 147,456.
            ExpectFrame(reader.get(), static_cast<LONGLONG>(i), frames[i].data(), sizes[i],
                        (sizes[i] + 3 * 8192) / 8192 * 8192);
        }
    }
}

TEST_P(GenFiles, AppendContinuesAfterTheLastFrame)
{
    // Through the same parser (its saved state) and through a new one.
    for (bool sameParser : {true, false}) {
        SCOPED_TRACE(sameParser ? "same parser" : "new parser");
        const std::wstring path = PathOf(sameParser ? "same.gen" : "new.gen");
        AlignedBytes frames(4ull * kFrameBytes);
        for (unsigned i = 0; i < 4; ++i)
            FillFrame(frames.data() + static_cast<size_t>(i) * kFrameBytes, kFrameBytes, 40 + i);
        auto writer = NewWrapper();
        ASSERT_EQ(CreateGen(writer.get(), path), S_OK);
        for (unsigned i = 0; i < 2; ++i)
            ASSERT_EQ(WriteOne(writer.get(), i, frames.data() + static_cast<size_t>(i) * kFrameBytes, kFrameBytes),
                      S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
        // Copying `writer` makes both names refer to the same parser, which is opened again after
        // its Close. The other branch starts with an object that knows nothing of the file.
        auto appender = sameParser ? writer : NewWrapper();
        // No format is given, because an append takes up the file as it stands. Numbering goes on
        // from the stored frames, so the next writes are frames 2 and 3.
        ASSERT_EQ(
            appender->Open(path.c_str(), KQHW_OPEN_APPEND, nullptr, FALSE, FALSE, GUID_NULL, 0, 1, 0.0, -1, TRUE, 0),
            S_OK);
        for (unsigned i = 2; i < 4; ++i)
            ASSERT_EQ(WriteOne(appender.get(), i, frames.data() + static_cast<size_t>(i) * kFrameBytes, kFrameBytes),
                      S_OK);
        ASSERT_EQ(appender->Close(), S_OK);

        auto reader = NewWrapper();
        ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
        EXPECT_EQ(HeaderOf(reader.get()).frameCount, 4u);
        // Only one closing sector is counted: 8192 + 22,118,400 + 8192 = 22,134,784 bytes. The new
        // frames must therefore take the place of the sector that the first Close put behind frame
        // 1.
        EXPECT_EQ(FileLength(path), 8192u + 4ull * kFrameBytes + 8192u);
        for (unsigned i = 0; i < 4; ++i)
            ExpectFrame(reader.get(), i, frames.data() + static_cast<size_t>(i) * kFrameBytes, kFrameBytes,
                        kFrameBytes);
    }
}

// Builds the serialized clip information a caller would hand to SetMetadata: `count` records with
// the same duration and offsets 0, 10 and so on, written to a memory stream and read back as
// bytes.
std::vector<BYTE> ClipInfoBlob(ULONG count, LONGLONG duration)
{
    std::vector<tagVUSKClipInfo> infos(count);
    for (ULONG i = 0; i < count; ++i) {
        infos[i] = tagVUSKClipInfo{};
        infos[i].offset = 10 * i;
        infos[i].duration = duration;
        // The field is a non-const pointer, hence the cast. It points at a literal, so these
        // records must not go to VUSKReleaseClipInfos; the vector owns them.
        infos[i].channelname = const_cast<wchar_t*>(L"V1");
        infos[i].start = 86400;
    }
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    quality.u.video.worldwidth = 1920;
    quality.u.video.worldheight = 1080;
    quality.u.video.flags = 15;
    tagVUSKDataSource source{};
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(VUSKBuildClipInfo(KQ_MT_IMAGE, L"clip", quality, source, infos.data(), count, stream.get()), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(platform::ReadWholeStream(stream.get(), bytes));
    return bytes;
}

// Reads metadata kind 1 back and returns one duration per record. If parsing fails the list stays
// empty, which then fails the caller's comparison.
std::vector<LONGLONG> DurationsIn(IKQHwFileParser* p)
{
    BYTE* block = nullptr;
    DWORD bytes = 0;
    EXPECT_EQ(p->GetMetadata(1, &block, &bytes), S_OK);
    tagKQHwStorageFormat format{};
    format.video.format = Format1080p10();
    ULONG planes = 0, count = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    GUID lut{};
    std::vector<LONGLONG> durations;
    if (SUCCEEDED(VUSKGetClipInfo(KQ_MT_IMAGE, &format, block, bytes, &planes, &quality, &infos, &count, &lut))) {
        for (ULONG i = 0; i < count; ++i)
            durations.push_back(infos[i].duration);
        // Two owners to satisfy: the records are released by their own function, and only when the
        // call produced them, while the raw block is freed with CoTaskMemFree on either path.
        VUSKReleaseClipInfos(infos, count);
    }
    CoTaskMemFree(block);
    return durations;
}

TEST_P(GenFiles, ClipInfoDurationBecomesTheWrittenSpan)
{
    struct Case {
        ULONG infos;
        std::vector<LONGLONG> expected;
    };
    // A single record has its duration of 99 replaced by the 3 frames written. With two records
    // neither one stands for the whole file, and both keep 99. The inner {3} is a list with one
    // element, not three elements.
    const Case cases[] = {{1, {3}}, {2, {99, 99}}};
    AlignedBytes frame(kFrameBytes);
    FillFrame(frame.data(), kFrameBytes, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.infos);
        const std::wstring path = PathOf(c.infos == 1 ? "one.gen" : "two.gen");
        const std::vector<BYTE> blob = ClipInfoBlob(c.infos, 99);
        auto writer = NewWrapper();
        ASSERT_EQ(CreateGen(writer.get(), path), S_OK);
        ASSERT_EQ(writer->SetMetadata(1, blob.data(), static_cast<DWORD>(blob.size())), S_OK);
        // Kind 2 is refused, and the refusal must not disturb kind 1. Setting kind 1 a second time
        // is allowed, and the file length below has room for one block only.
        EXPECT_EQ(writer->SetMetadata(2, blob.data(), static_cast<DWORD>(blob.size())), E_UNEXPECTED);
        ASSERT_EQ(writer->SetMetadata(1, blob.data(), static_cast<DWORD>(blob.size())), S_OK);
        for (unsigned i = 0; i < 3; ++i)
            ASSERT_EQ(WriteOne(writer.get(), i, frame.data(), kFrameBytes), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);

        auto reader = NewWrapper();
        ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
        EXPECT_EQ(reader->HasMetadata(1), S_OK);
        EXPECT_EQ(DurationsIn(reader.get()), c.expected);
        EXPECT_EQ(HeaderOf(reader.get()).frameCount, 3u);
        // The metadata takes whole sectors, so its byte count is rounded up: 1 to 8192 bytes cost
        // one sector, 8193 cost two.
        const ULONGLONG metadata = (HeaderOf(reader.get()).metadataBytes + 8191) / 8192 * 8192;
        EXPECT_EQ(FileLength(path), 8192u + 3ull * kFrameBytes + metadata + 8192u);
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, GenFiles, ::testing::ValuesIn(kFileSystems), FileSystemName);

// A fixture of its own, so that the LUT test can be instantiated for just the first file system
// while GenFiles runs on each one.
class GenLuts : public FolderTest {};

TEST_P(GenLuts, TheLutOfTheFileTravelsInItsLutBlock)
{
    tovaline_test::LutManagerOfBuild luts;
    if (!luts.Start(m_folder)) {
        // Stop is called after a failed Start too, before the test is skipped, so nothing half
        // started is left behind.
        luts.Stop();
        GTEST_SKIP() << "no LUT manager in this build";
    }
    const std::wstring path = PathOf("lut.gen");
    AlignedBytes frame(kFrameBytes);
    FillFrame(frame.data(), kFrameBytes, 4);
    GUID written{};
    {
        auto writer = NewWrapper();
        ASSERT_EQ(CreateGen(writer.get(), path), S_OK);
        // The id is asked for before any frame is written, so it must be settled by the create. It
        // is compared below with the one a fresh reader finds in the header.
        ASSERT_EQ(writer->GetLUTId(&written), S_OK);
        EXPECT_NE(written, GUID_NULL);
        ASSERT_EQ(WriteOne(writer.get(), 0, frame.data(), kFrameBytes), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
    }
    auto reader = NewWrapper();
    ASSERT_EQ(OpenForRead(reader.get(), path), S_OK);
    const tagKQHwFileHeader h = HeaderOf(reader.get());
    EXPECT_EQ(h.lutId, written);
    // With one frame stored, the LUT block begins right where the frame ends, at 8192 + 5,529,600
    // = 5,537,792. The length below adds the block rounded up to whole sectors, then the closing
    // sector.
    EXPECT_EQ(h.lutOffset, 8192u + kFrameBytes);
    EXPECT_GT(h.lutBytes, 32u);
    EXPECT_EQ(FileLength(path), 8192u + kFrameBytes + (h.lutBytes + 8191) / 8192 * 8192 + 8192u);
    ExpectFrame(reader.get(), 0, frame.data(), kFrameBytes, kFrameBytes);
    // The reader is closed while the LUT manager is still running, and only then is the manager
    // stopped.
    reader->Close();
    luts.Stop();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, GenLuts, ::testing::Values(kFileSystems[0]), FileSystemName);

// ---- refused input ----

class GenRefusals : public FolderTest {
protected:
    // A valid one-frame file whose header bytes the case then changes.
    std::wstring WriteSmallFile(const char* name)
    {
        // Each caller needs a new name, because creating over an existing file is refused.
        const std::wstring path = PathOf(name);
        auto writer = NewWrapper();
        EXPECT_EQ(CreateGen(writer.get(), path), S_OK);
        AlignedBytes frame(kFrameBytes);
        FillFrame(frame.data(), kFrameBytes, 3);
        EXPECT_EQ(WriteOne(writer.get(), 0, frame.data(), kFrameBytes), S_OK);
        EXPECT_EQ(writer->Close(), S_OK);
        return path;
    }
    static void Patch(const std::wstring& path, std::streamoff at, const std::vector<BYTE>& bytes)
    {
        // Opening with `in` as well as `out` keeps the existing contents; `out` alone would
        // truncate the file. Binary mode stops any newline translation of the patched bytes.
        std::fstream file(std::filesystem::path(path), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(at);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Lowest byte first, the order of the stored header: Le32(4096) gives 00 10 00 00.
    static std::vector<BYTE> Le32(uint32_t v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
};

TEST_P(GenRefusals, UnservedExtensionsLeaveTheWrapperUnbound)
{
    const tagKQHwVideoFormat f = Format1080p10();
    // Near misses of served names: an extra letter, a trailing space, no dot at all. The extension
    // has to match as a whole, not just begin the same way.
    for (const char* name : {"a.omfx", "a.mxfx", "a.gen ", "gen", "a.avi", "a.dpx2"}) {
        auto p = NewWrapper();
        const std::wstring path = PathOf(name);
        EXPECT_EQ(p->Open(path.c_str(), kCreateVisible, &f, FALSE, FALSE, GUID_NULL, 0, 1, 0.0, -1, FALSE, 0),
                  KQHW_E_FILE_KIND_NOT_SERVED)
            << name;
        ULONGLONG start = 0;
        // With no parser bound the call has nothing to forward to and says so. A null result
        // pointer is reported first, even in this state, and Close counts as having nothing to do.
        EXPECT_EQ(p->GetDataStart(&start), E_NOINTERFACE);
        EXPECT_EQ(p->GetDataStart(nullptr), E_POINTER);
        EXPECT_EQ(p->Close(), S_FALSE);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
    }
    // Frame sequences and OMF files are read only: nothing is created under their names.
    for (const char* name : {"a.dpx", "a.cin", "a.omf"}) {
        auto p = NewWrapper();
        const std::wstring path = PathOf(name);
        // The answer differs from the one above: these extensions are recognized, but creating
        // them is not implemented.
        EXPECT_EQ(p->Open(path.c_str(), kCreateVisible, &f, FALSE, FALSE, GUID_NULL, 0, 1, 0.0, -1, FALSE, 0),
                  E_NOTIMPL)
            << name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
    }
    // Capitals are the same kind.
    auto p = NewWrapper();
    EXPECT_EQ(CreateGen(p.get(), PathOf("UPPER.GEN")), S_OK);
}

TEST_P(GenRefusals, CreateOnAnExistingPathLeavesTheFileAlone)
{
    const std::wstring path = PathOf("existing.gen");
    {
        // The inner block closes the stream, so the bytes are on the file before the create is
        // tried.
        std::ofstream file(std::filesystem::path(path), std::ios::binary);
        file << "precious";
    }
    auto p = NewWrapper();
    EXPECT_NE(CreateGen(p.get(), path), S_OK);
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "precious");
}

TEST_P(GenRefusals, AFailedCreateLeavesNoFile)
{
    const std::wstring path = PathOf("noformat.gen");
    auto p = NewWrapper();
    EXPECT_EQ(p->Open(path.c_str(), kCreateVisible, nullptr, FALSE, FALSE, GUID_NULL, 0, 1, 0.0, -1, FALSE, 0),
              E_POINTER);
    // The same object is used again after the failed create. The unknown mode 7 is reported as
    // such although the format is null here too, so the mode is checked ahead of the format.
    EXPECT_EQ(p->Open(path.c_str(), 7, nullptr, FALSE, FALSE, GUID_NULL, 0, 1, 0.0, -1, FALSE, 0), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
    AlignedBytes frame(8192);
    tagKQHwFrameDesc d{};
    d.buffer = frame.data();
    d.capacity = 8192;
    EXPECT_EQ(p->WriteFrames(0, &d, 1, FALSE, TRUE, nullptr), E_FAIL); // nothing open for writing
}

TEST_P(GenRefusals, BadHeadersAreRefused)
{
    struct Case {
        const char* name;
        std::streamoff at;
        std::vector<BYTE> bytes;
        HRESULT expected;
    };
    const std::vector<BYTE> nullGuid(16, 0);
    const std::vector<BYTE> foreignGuid(16, 0x5A);
    // Each row changes one place in an otherwise valid file, so a refusal can be put down to that
    // field. The null kind is the counterexample: at version 14 the file must still open, which
    // also shows that patching alone does not spoil it.
    const Case cases[] = {
        {"size word", 0, Le32(4096), KQHW_E_BAD_FILE_HEADER},
        {"version 15", 4, Le32(15), KQHW_E_BAD_FILE_HEADER},
        {"foreign kind", 140, foreignGuid, KQHW_E_BAD_FILE_HEADER},
        {"null kind, version 14", 140, nullGuid, S_OK},
        {"index outside the file", 112, {0, 0, 0, 0x40, 0, 0, 0, 0, 0x20, 0, 0, 0}, KQHW_E_BAD_FILE_HEADER},
        {"metadata outside the file", 184, {0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, KQHW_E_BAD_FILE_HEADER},
        {"LUT outside the file", 248, {0, 0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0}, KQHW_E_BAD_FILE_HEADER},
        {"frame larger than the file", 52, Le32(0x7FFFFFFF), KQHW_E_BAD_FILE_HEADER},
        // Blocks are read in whole sectors: a claimed sector of 1.8 GB would
        // size the index's buffer before anything was read.
        {"sector past the limit", 176, Le32(0x70000000), KQHW_E_BAD_FILE_HEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = WriteSmallFile((std::string(c.name) + ".gen").c_str());
        Patch(path, c.at, c.bytes);
        auto p = NewWrapper();
        EXPECT_EQ(OpenForRead(p.get(), path), c.expected);
    }
    // Version 15 of the null kind is refused too.
    const std::wstring path = WriteSmallFile("null15.gen");
    Patch(path, 140, nullGuid);
    Patch(path, 4, Le32(15));
    auto p = NewWrapper();
    EXPECT_EQ(OpenForRead(p.get(), path), KQHW_E_BAD_FILE_HEADER);
}

TEST_P(GenRefusals, ShortAndZeroFilledFilesAreRefused)
{
    // 0, 100 and 8191 bytes are too short for a header, the last by a single byte. 8192 and 65536
    // hold a complete one made of zeros, so these must fail on content and not on length.
    for (size_t size : {size_t{0}, size_t{100}, size_t{8191}, size_t{8192}, size_t{65536}}) {
        const std::wstring path = PathOf(("zero" + std::to_string(size) + ".gen").c_str());
        {
            std::ofstream file(std::filesystem::path(path), std::ios::binary);
            std::vector<char> zeros(size, 0);
            file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        auto p = NewWrapper();
        EXPECT_EQ(OpenForRead(p.get(), path), KQHW_E_BAD_FILE_HEADER) << size;
    }
}

TEST_P(GenRefusals, OlderVersionsAreBroughtUpToDate)
{
    struct Case {
        DWORD version;
        double rate;
        LONG standard;
        DWORD aspectY;
        bool volumeSector; // below version 3 the sector size is the volume's
    };
    // The versions sit around the limits tested below: 13 still keeps its LUT place, 8 has lost
    // that and the extra lines, 4 is the lowest that keeps its prefix, and 2 and 1 lose all three
    // and get default rate, standard and aspect.
    const Case cases[] = {{13, 25.0, 64, 9, false},
                          {8, 25.0, 64, 9, false},
                          {4, 25.0, 64, 9, false},
                          {2, 1.0, 0, 1, true},
                          {1, 1.0, 0, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::wstring path = WriteSmallFile(("v" + std::to_string(c.version) + ".gen").c_str());
        Patch(path, 4, Le32(c.version));
        Patch(path, 180, Le32(512));       // a prefix, which files below version 4 never had
        Patch(path, 220, Le32(7));         // extra lines, which files below version 10 never had
        Patch(path, 248, {0, 0x20, 0, 0}); // a LUT block place, which files below version 13 never had
        auto p = NewWrapper();
        ASSERT_EQ(OpenForRead(p.get(), path), S_OK);
        const tagKQHwFileHeader h = HeaderOf(p.get());
        // Only the fields are brought up to date; the version reported stays the one stored in the
        // file.
        EXPECT_EQ(h.dwVersion, c.version);
        EXPECT_EQ(h.lutOffset, c.version < 13 ? 0u : 8192u);
        EXPECT_EQ(h.extraLines, c.version < 10 ? 0u : 7u);
        EXPECT_EQ(h.prefixBytes, c.version < 4 ? 0u : 512u);
        EXPECT_DOUBLE_EQ(h.frameRate, c.rate);
        EXPECT_EQ(h.videoStandard, c.standard);
        EXPECT_EQ(h.aspectY, c.aspectY);
        ULONGLONG start = 0;
        ASSERT_EQ(p->GetDataStart(&start), S_OK);
        // Below version 11 the data start is the header's sector size.
        if (c.volumeSector)
            EXPECT_EQ(start, h.sectorSize);
        else
            EXPECT_EQ(start, 8192u);
        EXPECT_EQ(p->HasMetadata(1), S_FALSE);
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, GenRefusals, ::testing::ValuesIn(kFileSystems), FileSystemName);

// Needs no folder or file system, so it is a plain TEST: the header is converted to bytes in
// memory and back.
TEST(GenHeader, BytesRoundTripFieldByField)
{
    tagKQHwFileHeader h{};
    h.dwSize = 8192;
    h.dwVersion = 8;
    h.fileType = GUID_KQHwVideoFileType;
    h.sectorSize = 8192;
    h.compressed = TRUE;
    h.compressionId = 2001;
    h.dwWidth = 1920;
    h.dwHeight = 1080;
    h.pixelFormat = VEMTUID_CbYCrY709_V210;
    BYTE bytes[8192];
    zandor::WriteFileHeader(h, bytes);
    tagKQHwFileHeader back;
    zandor::ReadFileHeader(bytes, sizeof(bytes), &back);
    EXPECT_EQ(back.compressionId, 2001u);
    EXPECT_EQ(back.pixelFormat, VEMTUID_CbYCrY709_V210);
    EXPECT_EQ(back.sectorSize, 8192u);
    // 8192 is 0x2000, stored as 00 20. A round trip alone would also pass if writer and reader
    // shared the wrong byte order; these two bytes pin the stored form.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x20);
}

} // namespace
