/*
 * Exercises the stream manager against an owner whose media files live in memory, and then against
 * real stores on disk. A test initialises the manager, creates streams, registers their buffers
 * with the pool, adds segments, commits them and takes samples, and that order matters because
 * samples are refused before a commit. Frames travel from a parser into pool buffers, and the
 * frame number at the start of each buffer shows which one arrived. Positions count fields, two to
 * a frame, so position 7 belongs to frame 3. The later fixtures follow placeholder pictures into
 * one-frame media files, and check the pictures that the build installs.
 */
#include "store_doubles.h"
#include "stream_doubles.h"

#include "streams/stream_manager.h"

#include <fennix/buffer_pools.h>

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/image_files.h>
#include <corbel/lut_manager.h>
#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>
#include <kestral/pixel_format_association.h>
#include <oskel/oskel.h>
#include <platform/env.h>
#include <platform/file.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace fennix;
using namespace fennix_test;

// HalKey calls this before it opens the HAL's registry key.
STDAPI DllRegisterServer();

namespace {

// Builds a 25 frames per second format, 36 lines high. At the default width of 64 and two bytes
// per pixel a frame takes 64 * 36 * 2 = 4608 bytes, the number the buffer tests below count with.
tagKQHwVideoStorageFormat StreamFormat(LONG videoConfig = 1, DWORD width = 64)
{
    tagKQHwVideoStorageFormat f{};
    // The outer structure and the video format nested in it each carry their own size field, so
    // both are set.
    f.dwSize = sizeof f;
    f.format.dwSize = sizeof f.format;
    f.format.dwVersion = 3;
    f.format.videoConfig = videoConfig;
    f.format.dFrameRate = 25;
    f.format.dwWidth = width;
    f.format.dwHeight = 36;
    f.format.idImageFormat = VEMTUID_CbYCrY_16;
    f.vcid = 1;
    f.dRatio = 1;
    return f;
}

// The HAL control as the stream code sees it, with media files in memory.
class FakeStreamOwner final : public CFENNIXStreamOwner {
public:
    // The pool gets its format and a base requirement here, before a manager exists. Each stream's
    // own buffers are added later through RegisterStream.
    FakeStreamOwner()
    {
        const auto f = StreamFormat();
        pools.SetFormat(&f.format, 1);
        pools.AddRequirement({1, 2, 0, 100, FALSE});
    }
    // Every id is kept in order of arrival, but only the first non-zero code is held, until
    // ClearErrors. The lock lets a test look at the list while a reader is still at work.
    HRESULT AddErrorMessage(UINT id, HRESULT code) override
    {
        std::lock_guard guard(lock);
        messages.push_back(id);
        if (!firstError)
            firstError = code;
        return S_OK;
    }
    // Resets the held code and leaves the message ids, so a test can still check them afterwards.
    HRESULT ClearErrors() override
    {
        std::lock_guard guard(lock);
        firstError = 0;
        return S_OK;
    }
    HRESULT FirstErrorCode() override
    {
        std::lock_guard guard(lock);
        return firstError;
    }
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* out) override
    {
        *out = format;
        return S_OK;
    }
    ULONG CurrentRow() override { return 0; }
    DWORD OutputFlags() override { return outputFlags; }
    std::vector<std::wstring> StorageRoots() override { return roots; }
    // Hands out the one shared probe with a reference added, so each caller has to release it; a
    // test checks that its count returns to 1. With realParsers set, a newly created parser is
    // returned instead.
    HRESULT CreateFileParser(IKQHwFileParser** parser) override
    {
        if (realParsers)
            return FENNIXCreateFileParser(parser);
        probe.AddRef();
        *parser = &probe;
        return S_OK;
    }
    // A name that was not set up through File fails with Win32 error 2, file not found, and is not
    // counted as an opening. A success adds a reference for the caller and reports the file as
    // registered, which the manager later gives back through ReleaseMediaFileIn.
    HRESULT OpenMediaFileIn(const wchar_t* name, LONG, IKQHwFileParser** file, BOOL* registered) override
    {
        *file = nullptr;
        auto it = files.find(name);
        if (it == files.end())
            return HRESULT_FROM_WIN32(2);
        ++opens[name];
        it->second.AddRef();
        *file = &it->second;
        *registered = TRUE;
        return S_OK;
    }
    // Counts the registration given back. The parser's own reference is separate and is not
    // touched here.
    HRESULT ReleaseMediaFileIn(const wchar_t* name, LONG) override
    {
        ++releases[name];
        return S_OK;
    }
    CFENNIXBufferPools& Pools() override { return pools; }
    CFENNIXStores* MediaStores() override { return stores; }

    // Registers a stream with the pool for frames per read times chunks buffers.
    void RegisterStream(ULONG stream, const FENNIXReadSizes& sizes)
    {
        // With 3 frames per read and 5 chunks this asks for 15 buffers. Call it after the
        // manager's Initialize, because the sizes come from there.
        pools.RequireClient(kPoolClientStreamReader, stream, sizes.frames, sizes.chunks);
        pools.AllocateBuffers(1);
    }
    FakeParser& File(const std::wstring& name, ULONGLONG frames)
    {
        // A second call with the same name returns the same parser and changes nothing but its
        // frame count; other settings and recorded reads stay. Map nodes do not move, so
        // references handed out earlier remain valid.
        auto& f = files.try_emplace(name).first->second;
        f.frameCount = frames;
        return f;
    }
    std::vector<UINT> Messages()
    {
        std::lock_guard guard(lock);
        return messages;
    }

    tagKQHwVideoStorageFormat format = StreamFormat();
    DWORD outputFlags = 0;
    std::vector<std::wstring> roots;
    // Reports the block size of a storage. The fixture's member holds the first reference, so a
    // count of 1 means that nobody else keeps it.
    FakeParser probe;
    std::map<std::wstring, FakeParser> files;
    std::map<std::wstring, int> opens;
    std::map<std::wstring, int> releases;
    CFENNIXBufferPools pools;
    // Null unless a fixture supplies a real store set, as PlaceholderFiles does.
    CFENNIXStores* stores = nullptr;
    bool realParsers = false;
    // Guards messages and firstError.
    std::mutex lock;
    std::vector<UINT> messages;
    HRESULT firstError = 0;
};

// The HAL's key with the stream values of a test, removed afterwards.
class HalKey {
public:
    HalKey()
    {
        DllRegisterServer();
        KQOpenHALRegKey(1, L"KQ Video Hal", KEY_ALL_ACCESS, &m_key);
    }
    ~HalKey()
    {
        // Only these three values are deleted. A test that sets another name must add it here, or
        // the value stays behind for the tests that follow.
        for (const wchar_t* name : {L"Disk Read Chunk", L"Disk Read Sample", L"Profiling enabled"})
            RegDeleteValueW(m_key, name);
        RegCloseKey(m_key);
    }
    void Set(const wchar_t* name, DWORD value)
    {
        RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

private:
    HKEY m_key = nullptr;
};

// Reads the frame number from the first eight bytes of the image. A failed call or an image under
// eight bytes gives ~0, which no expected frame number equals. The bytes are copied out, so the
// buffer need not be aligned for a 64-bit read.
ULONGLONG FrameIn(IKQLHwBuffer* buffer)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (FAILED(buffer->GetImageData(&data, &size)) || size < sizeof(ULONGLONG))
        return ~0ull;
    ULONGLONG frame = ~0ull;
    std::memcpy(&frame, data, sizeof frame);
    return frame;
}

// Gives each test a fresh owner and an initialised manager. No stream exists yet, so a test
// creates one itself or through StartStream.
class StreamManager : public ::testing::Test {
protected:
    // Runs once per suite. StreamReading inherits it and so registers the parsers again, in a
    // folder of its own.
    static void SetUpTestSuite()
    {
        s_registry = tovaline_test::MakeTempFolder("fennix_streams_registry");
        RegisterFileParsers(s_registry);
    }
    static void TearDownTestSuite()
    {
        // The generic objects are shut down before the folder that holds their registry is
        // deleted.
        KQTermGenericObjects();
        std::filesystem::remove_all(s_registry);
    }
    void SetUp() override
    {
        manager = std::make_unique<CFENNIXStreamMngr>(&owner, 1);
        ASSERT_EQ(manager->Initialize(1, &owner.format), S_OK);
    }
    void TearDown() override
    {
        // The manager goes first, because its segments and its table of open media hold references
        // to the parsers. After that each parser must be down to the single reference of the
        // owner's map, so a leak in any test using this fixture shows up here.
        manager.reset();
        for (auto& [name, file] : owner.files)
            EXPECT_EQ(file.refs, 1) << "still open";
    }
    // Start, length and source go to Segment as given. In these tests kind 1 with a name is a clip
    // from a file and kind 2 without a name is a placeholder. A length of 20 covers 10 frames. The
    // segment stays pending until CommitSegments.
    HRESULT Add(LONG stream, LONG kind, int64_t start, int64_t length, const wchar_t* name = nullptr,
                int64_t source = 0)
    {
        const auto d = Segment(kind, start, length, name, source);
        return manager->AddSegment(stream, 0, &d);
    }
    // Registers the stream's buffers from the sizes in force now, so a test that wants other sizes
    // must initialise again before calling this. Only stream 0 is created here; any other number
    // must already exist. A failed assertion leaves this helper but not the calling test.
    void StartStream(LONG stream = 0)
    {
        if (stream == 0) {
            ASSERT_EQ(manager->CreateFirstStream(), S_OK);
        }
        owner.RegisterStream(static_cast<ULONG>(stream), manager->ReadSizes());
    }

    static inline std::filesystem::path s_registry;
    // Declared before the manager, which keeps a pointer to it, so that it is destroyed after the
    // manager.
    FakeStreamOwner owner;
    std::unique_ptr<CFENNIXStreamMngr> manager;
};

// Each row gives the configuration, width, block size, the two registry values and server mode,
// then the expected chunks and frames. A registry value of 0 means not set. Each value counts on
// its own: with a chunk value of 0 and a sample value of 4 the chunks stay at 5 and the frames
// become 4. Server mode turns the 3 and 8 of an 8 MiB block into 2 and 1.
TEST(StreamReadSizes, FollowTheConfigurationBlockSizeAndServerMode)
{
    constexpr ULONGLONG MiB = 1024 * 1024;
    const struct {
        LONG config;
        DWORD width;
        ULONGLONG block;
        DWORD chunk, sample;
        BOOL server;
        ULONG chunks, frames;
    } cases[] = {
        {2, 720, 0, 0, 0, FALSE, 5, 3},        {4, 720, 4 * MiB, 0, 0, FALSE, 3, 5},
        {2, 720, 8 * MiB, 0, 0, FALSE, 3, 8},  {32, 720, 2 * MiB, 7, 2, FALSE, 7, 2},
        {64, 1280, 0, 0, 0, FALSE, 5, 6},      {64, 1280, 4 * MiB, 0, 0, FALSE, 3, 10},
        {64, 1920, 4 * MiB, 0, 0, FALSE, 3, 6}, {64, 1920, 0, 0, 4, FALSE, 5, 4},
        {1, 64, 16 * MiB, 0, 0, FALSE, 5, 3},  {2, 720, 8 * MiB, 0, 0, TRUE, 2, 1},
    };
    for (const auto& c : cases) {
        const FENNIXReadSizes s = ReadSizesFor(c.config, c.width, c.block, c.chunk, c.sample, c.server);
        EXPECT_EQ(s.chunks, c.chunks) << c.config << " " << c.width << " " << c.block;
        EXPECT_EQ(s.frames, c.frames) << c.config << " " << c.width << " " << c.block;
    }
}

// Initialises the same manager repeatedly, changing one source of the sizes at a time, to show
// which one wins.
TEST_F(StreamManager, ReadSizesComeFromTheKeyTheStoragesAndTheRunningMode)
{
    HalKey key;
    auto pal = StreamFormat(2, 720);
    pal.format.dwHeight = 576;
    // With no storage roots and no registry values the sizes follow from the format alone: 5
    // chunks of 3 frames.
    EXPECT_EQ(manager->Initialize(0, &pal), S_OK);
    EXPECT_EQ(manager->ReadSizes().chunks, 5u);
    EXPECT_EQ(manager->ReadSizes().frames, 3u);
    // A storage whose probe file reports an 8 MiB block.
    owner.roots = {L"/media/a/", L""};
    // The list of roots also holds an empty one, which must not spoil the answer from the first.
    owner.probe.block = 8 * 1024 * 1024;
    EXPECT_EQ(manager->Initialize(0, &pal), S_OK);
    EXPECT_EQ(manager->ReadSizes().chunks, 3u);
    EXPECT_EQ(manager->ReadSizes().frames, 8u);
    // The manager must have released the probe after asking for the block size.
    EXPECT_EQ(owner.probe.refs, 1);
    // The probe can no longer be opened, so the registry values below are what sets the sizes
    // apart from the defaults.
    owner.probe.openable = false;
    key.Set(L"Disk Read Chunk", 4);
    key.Set(L"Disk Read Sample", 2);
    EXPECT_EQ(manager->Initialize(0, &pal), S_OK);
    EXPECT_EQ(manager->ReadSizes().chunks, 4u);
    EXPECT_EQ(manager->ReadSizes().frames, 2u);
    // The registry values 4 and 2 are still set, yet server mode gives 2 and 1. The mode belongs
    // to no object of the test, so it is put back right after Initialize, before anything is
    // checked.
    KQSetRunningMode(KQRUNMODE_SERVER);
    EXPECT_EQ(manager->Initialize(0, &pal), S_OK);
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    EXPECT_EQ(manager->ReadSizes().chunks, 2u);
    EXPECT_EQ(manager->ReadSizes().frames, 1u);
}

// Stream numbers are not reused. The first stream is 0 and AddStreams(2) adds 1 and 2; after
// stream 1 is removed the next one becomes 3, and number 1 stays empty.
TEST_F(StreamManager, StreamsAreNumberedOnceAndUnknownStreamsAreRefused)
{
    ASSERT_EQ(manager->CreateFirstStream(), S_OK);
    EXPECT_EQ(manager->CreateFirstStream(), E_ABORT);
    EXPECT_EQ(manager->AddStreams(2), S_OK);
    EXPECT_EQ(manager->CreatedStreams(), 3u);
    EXPECT_EQ(manager->RemoveStream(1), S_OK);
    EXPECT_EQ(manager->RemoveStream(1), S_FALSE);
    EXPECT_EQ(manager->AddStreams(1), S_OK);
    EXPECT_NE(manager->Reader(3), nullptr);
    EXPECT_EQ(manager->Reader(1), nullptr);
    // A pointer that is not null, so the check below proves that a refused GetSample clears it.
    IKQLHwBuffer* buffer = reinterpret_cast<IKQLHwBuffer*>(1);
    int64_t position = 0;
    EXPECT_EQ(manager->GetSample(9, 0, &buffer, &position), E_FAIL);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(manager->GetSample(0, 0, nullptr, &position), E_POINTER);
    EXPECT_EQ(Add(1, 2, 0, 20), E_POINTER);
    EXPECT_EQ(manager->RemoveSegment(1, 0, 0, 20), E_POINTER);
    // Of all the refused calls above, just two left a message with the owner.
    EXPECT_EQ(owner.Messages(), (std::vector<UINT>{5, 5}));
    tagKQHwVideoStorageFormat f{};
    EXPECT_EQ(manager->GetStorageFormat(&f), S_OK);
    EXPECT_EQ(f.format.dwWidth, 64u);
}

// Three segments in two streams share one parser. It stays in the table of open media until the
// last segment that uses it is gone.
TEST_F(StreamManager, MediaUsedBySeveralSegmentsIsOpenedOnce)
{
    owner.File(L"a.mxf", 20);
    ASSERT_EQ(manager->CreateFirstStream(), S_OK);
    ASSERT_EQ(manager->AddStreams(1), S_OK);
    ASSERT_EQ(Add(0, 1, 0, 10, L"a.mxf"), S_OK);
    ASSERT_EQ(Add(0, 1, 10, 10, L"a.mxf", 10), S_OK);
    ASSERT_EQ(Add(1, 1, 0, 10, L"a.mxf"), S_OK);
    EXPECT_EQ(owner.opens[L"a.mxf"], 1);
    // Added segments are pending, so the streams do not count as committed until CommitSegments
    // has run.
    EXPECT_FALSE(manager->AreAllStreamsCommitted());
    EXPECT_TRUE(manager->IsRowPending(0));
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    EXPECT_TRUE(manager->AreAllStreamsCommitted());
    IKQHwFileParser* found = nullptr;
    ASSERT_EQ(manager->FindMedia(L"a.mxf", &found), S_OK);
    // FindMedia hands out a reference. Without this release the count checked in TearDown would be
    // too high.
    found->Release();
    EXPECT_EQ(manager->FindMedia(L"b.mxf", &found), E_NOINTERFACE);
    ASSERT_EQ(manager->Reader(0)->RemoveRange(0, kAllRowsStart, kAllRowsLength), S_OK);
    // The removal is committed before the lookup, so the first stream's two segments no longer
    // hold the file when FindMedia is asked.
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    // Still used by the second stream.
    ASSERT_EQ(manager->FindMedia(L"a.mxf", &found), S_OK);
    found->Release();
    // Removing the stream drops its segment at once, with no commit needed, and with it the last
    // use of the file.
    ASSERT_EQ(manager->RemoveStream(1), S_OK);
    EXPECT_EQ(manager->FindMedia(L"a.mxf", &found), E_NOINTERFACE);
    // Only the segment whose opening went through the store held its registration.
    EXPECT_EQ(owner.releases[L"a.mxf"], 1);
}

// Queries by name answer for files that a segment has opened and fail with E_NOINTERFACE for
// others. Without a name the image format still has an answer, while the colour has none.
TEST_F(StreamManager, MediaQueriesAnswerFromTheOpenFilesOrTheStreamFormat)
{
    owner.File(L"a.mxf", 4).colour = GUID{0x1234, 1, 2, {3}};
    ASSERT_EQ(manager->CreateFirstStream(), S_OK);
    ASSERT_EQ(Add(0, 1, 0, 8, L"a.mxf"), S_OK);
    GUID video{};
    GUID alpha{};
    EXPECT_EQ(manager->GetCompressionGuids(L"a.mxf", L"", &video, &alpha), S_OK);
    EXPECT_EQ(video, GUID{});
    // The video file is open, but an alpha name that is not open fails the whole query.
    EXPECT_EQ(manager->GetCompressionGuids(L"a.mxf", L"b.mxf", &video, &alpha), E_NOINTERFACE);
    EXPECT_EQ(manager->GetCompressionGuids(L"", L"", nullptr, &alpha), E_POINTER);
    GUID format{};
    ASSERT_EQ(manager->GetImageFormat(L"a.mxf", &format), S_OK);
    EXPECT_EQ(format, VEMTUID_CbYCrY_16);
    // Without a name, the missing-media picture's: it carries alpha.
    GUID withAlpha{};
    // The expected format is looked up from the stream's format, not written out, and later tests
    // do the same.
    ASSERT_EQ(KQHWFindAssociateImageFormatWithAlpha(VEMTUID_CbYCrY_16, &withAlpha), S_OK);
    ASSERT_EQ(manager->GetImageFormat(nullptr, &format), S_OK);
    EXPECT_EQ(format, withAlpha);
    GUID colour{};
    ASSERT_EQ(manager->GetColorId(L"a.mxf", &colour), S_OK);
    EXPECT_EQ(colour, (GUID{0x1234, 1, 2, {3}}));
    EXPECT_EQ(manager->GetColorId(L"b.mxf", &colour), E_NOINTERFACE);
    EXPECT_EQ(manager->GetColorId(nullptr, &colour), E_NOTIMPL);
}

// The answer is the parser's own: the second file is set to index 0 and says no. PlaceholderFiles
// shows the opposite answer for a null name, once the missing-media picture lives in a file on a
// storage.
TEST_F(StreamManager, StorageIndexAnswersComeFromTheOpenFilesParser)
{
    owner.File(L"a.mxf", 4);
    owner.File(L"b.mxf", 4).storageIndex = 0;
    ASSERT_EQ(manager->CreateFirstStream(), S_OK);
    ASSERT_EQ(Add(0, 1, 0, 4, L"a.mxf"), S_OK);
    ASSERT_EQ(Add(0, 1, 4, 4, L"b.mxf"), S_OK);
    EXPECT_TRUE(manager->HasStorageIndex(L"a.mxf"));
    EXPECT_FALSE(manager->HasStorageIndex(L"b.mxf"));
    // Not open, or a missing-media picture held in memory: nothing to ask.
    EXPECT_FALSE(manager->HasStorageIndex(L"c.mxf"));
    EXPECT_FALSE(manager->HasStorageIndex(nullptr));
}

// Follows the states in order: uncommitted, committed, running, stopped. State 0 starts the reader
// and state 1 stops it.
TEST_F(StreamManager, SamplesNeedCommittedSegmentsAndCommitsNeedAStoppedReader)
{
    owner.File(L"a.mxf", 20);
    StartStream();
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    IKQLHwBuffer* buffer = nullptr;
    int64_t position = 0;
    // The codes are written as unsigned literals above the range of a signed HRESULT, hence the
    // casts here and below.
    EXPECT_EQ(manager->GetSample(0, 0, &buffer, &position), static_cast<HRESULT>(0xD62E3405));
    EXPECT_EQ(manager->Reader(0)->SetState(5, 0, 0), E_ABORT);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    ASSERT_EQ(manager->SetState(0, 0, 0), S_OK);
    // A running reader refuses the commit with an error and message 7. Once stopped, it accepts
    // the same call.
    EXPECT_EQ(manager->CommitSegments(), static_cast<HRESULT>(0xD62E340B));
    // Only the refused commit reported a message; the early GetSample and the unknown state 5
    // failed silently.
    EXPECT_EQ(owner.Messages(), (std::vector<UINT>{7}));
    EXPECT_EQ(manager->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(manager->CommitSegments(), S_OK);
}

} // namespace

namespace {

// Adds a way to take single samples from stream 0. GetSample works without SetState, so several
// tests below never start the reader themselves.
class StreamReading : public StreamManager {
protected:
    // Takes the sample of a position and gives the frame number it holds.
    HRESULT Take(int64_t position, ULONGLONG* frame)
    {
        IKQLHwBuffer* buffer = nullptr;
        // Starts at -1, so a position that was never written cannot pass for position 0.
        int64_t at = -1;
        // When no buffer comes back, *frame keeps its value; callers therefore preset it to ~0.
        const HRESULT hr = manager->GetSample(0, position, &buffer, &at);
        if (buffer) {
            *frame = FrameIn(buffer);
            EXPECT_EQ(at, position);
            // Gives up the caller's reference once the number has been read, so that samples taken
            // in a loop do not pile up.
            buffer->Release();
        }
        return hr;
    }
};

// Ten frames read four at a time give chunks of 4, 4 and 2, the last cut short by the end of the
// file. Both fields of a frame must give the same frame number.
TEST_F(StreamReading, EveryFieldPositionComesInOrderFromReadAheadChunks)
{
    HalKey key;
    key.Set(L"Disk Read Sample", 4);
    key.Set(L"Profiling enabled", 1);
    // Initialises again so that the registry values take effect, and does so before StartStream,
    // which registers the pool with the resulting 4 frames per read.
    ASSERT_EQ(manager->Initialize(0, &owner.format), S_OK);
    ASSERT_EQ(manager->ReadSizes().frames, 4u);
    FakeParser& a = owner.File(L"a.mxf", 10);
    StartStream();
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(Add(0, 2, 20, 4), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    ASSERT_EQ(manager->SetState(0, 0, 0), S_OK);
    // A segment's last position is the first field of its last frame.
    for (int64_t position = 0; position <= 18; ++position) {
        ULONGLONG frame = ~0ull;
        ASSERT_EQ(Take(position, &frame), S_OK) << position;
        // Positions 0 and 1 give frame 0, and position 18 gives frame 9, the last of the file.
        EXPECT_EQ(frame, static_cast<ULONGLONG>(position / 2)) << position;
    }
    // The placeholder that follows the clip plays too.
    IKQLHwBuffer* buffer = nullptr;
    int64_t at = 0;
    // Position 20 is where the placeholder segment starts, directly after the clip's 20 positions.
    ASSERT_EQ(manager->GetSample(0, 20, &buffer, &at), S_OK);
    ASSERT_NE(buffer, nullptr);
    buffer->Release();
    // The reader is stopped before its list of reads and its report are examined.
    ASSERT_EQ(manager->SetState(1, 0, 0), S_OK);
    {
        std::lock_guard guard(a.lock);
        EXPECT_EQ(a.reads, (std::vector<std::pair<LONGLONG, DWORD>>{{0, 4}, {4, 4}, {8, 2}}));
    }
    const std::wstring report = manager->Reader(0)->LastReport();
    // Ten frames in three reads average 3.33, printed as 3.3. The report has these lines because
    // profiling was switched on before the manager was initialised.
    EXPECT_NE(report.find(L"Statistics for stream 0: Average read frames per chunk 3.3 (max is 4)\n"
                          L"Total samples read = 10\n"),
              std::wstring::npos)
        << platform::ToUtf8(report);
    EXPECT_NE(report.find(L"Average pool occupation is "), std::wstring::npos);
}

// Steps back a frame at a time from the last one. Reading ahead would fetch frames already played,
// so each read must ask for a single frame, although the default is three.
TEST_F(StreamReading, BackwardPlayReadsOneFrameAtATime)
{
    FakeParser& a = owner.File(L"a.mxf", 10);
    StartStream();
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf", 0), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    for (int64_t position = 18; position >= 0; position -= 2) {
        ULONGLONG frame = ~0ull;
        ASSERT_EQ(Take(position, &frame), S_OK) << position;
        EXPECT_EQ(frame, static_cast<ULONGLONG>(position / 2));
    }
    // The reader was not stopped, so the list is read under the parser's lock.
    std::lock_guard guard(a.lock);
    ASSERT_FALSE(a.reads.empty());
    for (const auto& [first, count] : a.reads)
        EXPECT_EQ(count, 1u) << first;
}

// The first read asks for three frames and is answered with Win32 error 1450, insufficient system
// resources. The samples still succeed, because the reader repeats the work one frame at a time
// and stays at that size for the segment.
TEST_F(StreamReading, AResourceErrorDropsTheSegmentToOneFramePerRead)
{
    FakeParser& a = owner.File(L"a.mxf", 10);
    a.nextAnswers = {static_cast<HRESULT>(0x800705AA)};
    StartStream();
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    for (int64_t position = 0; position < 12; position += 2) {
        ULONGLONG frame = ~0ull;
        ASSERT_EQ(Take(position, &frame), S_OK) << position;
        EXPECT_EQ(frame, static_cast<ULONGLONG>(position / 2));
    }
    std::lock_guard guard(a.lock);
    // Makes sure that there are several reads after the failed one for the loop below to check.
    ASSERT_GE(a.reads.size(), 3u);
    EXPECT_EQ(a.reads[0], (std::pair<LONGLONG, DWORD>{0, 3}));
    for (size_t k = 1; k < a.reads.size(); ++k)
        EXPECT_EQ(a.reads[k].second, 1u) << k;
}

// Segments are accepted even when their media is short or absent; the lack shows at the positions
// concerned. The short file has frames 0 to 2 although its segment claims 5, so position 4 still
// plays and position 6, frame 3, does not.
TEST_F(StreamReading, MissingAndShortFilesFailOnlyWhereMediaIsLacking)
{
    FakeParser& shortFile = owner.File(L"short.mxf", 3);
    StartStream();
    ASSERT_EQ(Add(0, 1, 0, 10, L"short.mxf"), S_OK); // claims 5 frames
    // The owner does not know this name, so opening fails, yet adding the segment succeeds and the
    // missing-media picture stands in for it.
    ASSERT_EQ(Add(0, 1, 10, 10, L"gone.mxf"), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    // Stopping a reader that was never started is accepted.
    EXPECT_EQ(manager->Reader(0)->SetState(1, 0, 0), S_OK);
    ULONGLONG frame = ~0ull;
    ASSERT_EQ(Take(0, &frame), S_OK);
    EXPECT_EQ(frame, 0u);
    // Win32 error 38 is the end of the file.
    EXPECT_EQ(Take(6, &frame), HRESULT_FROM_WIN32(38));
    const auto messages = owner.Messages();
    // Only the presence of the two ids is checked, so other messages and their order do not
    // matter.
    EXPECT_NE(std::find(messages.begin(), messages.end(), 1u), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), 35u), messages.end());
    // The failure at frame 3 must not block frames that exist, even though the owner's error was
    // not cleared.
    ASSERT_EQ(Take(4, &frame), S_OK);
    EXPECT_EQ(frame, 2u);
    // The missing file plays the missing-media picture, a still of the stream's format.
    IKQLHwBuffer* buffer = nullptr;
    int64_t at = 0;
    // Position 14 lies in the second segment, which covers 10 to 19.
    ASSERT_EQ(manager->GetSample(0, 14, &buffer, &at), S_OK);
    ASSERT_NE(buffer, nullptr);
    GUID format{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0;
    ULONG height = 0;
    ASSERT_EQ(buffer->GetImageFormat(&format, &content, &topness, &width, &height), S_OK);
    GUID withAlpha{};
    ASSERT_EQ(KQHWFindAssociateImageFormatWithAlpha(VEMTUID_CbYCrY_16, &withAlpha), S_OK);
    EXPECT_EQ(format, withAlpha);
    EXPECT_EQ(width, 64u);
    buffer->Release();
    // The segment and the table of open media hold the short file.
    EXPECT_EQ(shortFile.refs, 3);
}

// The two prepared answers use up the first read and its one retry, so GetSample fails after
// exactly two reads. The third read has no prepared answer and succeeds.
TEST_F(StreamReading, AReadThatBringsNoFrameFailsAfterOneRetry)
{
    FakeParser& a = owner.File(L"a.mxf", 10);
    a.nextAnswers = {S_FALSE, S_FALSE};
    StartStream();
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    ULONGLONG frame = ~0ull;
    EXPECT_EQ(Take(0, &frame), E_FAIL);
    {
        std::lock_guard guard(a.lock);
        EXPECT_EQ(a.reads.size(), 2u);
    }
    owner.ClearErrors();
    ASSERT_EQ(Take(0, &frame), S_OK);
    EXPECT_EQ(frame, 0u);
}

// The alpha part follows the video part in the same buffer. With no alpha file to read, it must be
// filled with opaque values and not left as it was.
TEST_F(StreamReading, WantedAlphaWithoutAnAlphaFileIsOpaque)
{
    owner.File(L"a.mxf", 4);
    StartStream();
    // The segment is built by hand, because Add has no parameter for wanted alpha.
    auto d = Segment(1, 0, 8, L"a.mxf");
    d.wantsAlpha = 1;
    ASSERT_EQ(manager->AddSegment(0, 0, &d), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    IKQLHwBuffer* buffer = nullptr;
    int64_t at = 0;
    ASSERT_EQ(manager->GetSample(0, 2, &buffer, &at), S_OK);
    ASSERT_NE(buffer, nullptr);
    GUID separate{};
    ASSERT_EQ(vemtFindAssociateSeparateAlphaFormat(VEMTUID_CbYCrY_16, &separate), S_OK);
    ULONG alphaBytes = 0;
    ASSERT_EQ(KQHWComputeBufferSize(64, 36, separate, &alphaBytes), S_OK);
    std::vector<unsigned char> opaque(alphaBytes);
    ASSERT_EQ(KQHWFillBufferWithOpaque(separate, opaque.data(), 64, 36), S_OK);
    ASSERT_NE(opaque.front(), 0); // what a fresh buffer could hold already
    unsigned char* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(buffer->GetBufferData(&data, &size), S_OK);
    // 4608 bytes for one frame; the alpha is expected to start at this offset.
    const ULONG videoBytes = 64 * 36 * 2;
    ASSERT_GE(size, videoBytes + alphaBytes);
    // Position 2 is frame 1. This shows that the video part was read as usual.
    EXPECT_EQ(FrameIn(buffer), 1u);
    EXPECT_EQ(std::vector<unsigned char>(data + videoBytes, data + videoBytes + alphaBytes), opaque);
    buffer->Release();
}

// A file's data may start some way into a page. The reader either puts those leading bytes into
// the headroom before the image and reads whole pages, or, where the buffer has no room for them,
// has the parser strip them. Either way the frame number must sit at the start of the image.
TEST_F(StreamReading, SamplesLandAtTheDataStartWhetherTheHeadroomHoldsTheirPageOffsetOrNot)
{
    StartStream();
    ULONG blockSize = 0;
    {
        IKQLHwBuffer* probe = nullptr;
        ASSERT_EQ(owner.pools.GetHwBuffer(kPoolClientStreamReader, 0, &probe), S_OK);
        unsigned char* data = nullptr;
        probe->GetBufferData(&data, &blockSize);
        probe->Release();
    }
    struct Case {
        DWORD skew;
        DWORD frameBytes;
        bool headerMode; // the headroom holds the offset, the page is read whole
    };
    // The last sample leaves no room for its offset in front: it is read without, the offset stripped.
    for (const Case c : {Case{0, 4608, true}, Case{100, 4608, true}, Case{8292, 4608, true},
                         Case{1000, blockSize - 500, false}}) {
        // Names the offset in any failure, since every case runs through the same checks.
        SCOPED_TRACE(c.skew);
        // The same parser comes back for every case, so its recorded reads, strips and waits are
        // cleared by hand.
        FakeParser& a = owner.File(L"a.mxf", 4);
        a.skew = c.skew;
        a.frameBytes = c.frameBytes;
        a.overlapped = true;
        a.reads.clear();
        a.stripped.clear();
        a.waits = 0;
        ASSERT_EQ(Add(0, 1, 0, 8, L"a.mxf"), S_OK);
        ASSERT_EQ(manager->CommitSegments(), S_OK);
        for (const int64_t position : {0, 2, 4, 6}) {
            IKQLHwBuffer* buffer = nullptr;
            int64_t at = 0;
            ASSERT_EQ(manager->GetSample(0, position, &buffer, &at), S_OK) << position;
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(FrameIn(buffer), static_cast<ULONGLONG>(position / 2));
            ULONG headroom = 0;
            buffer->GetHeadroomSize(&headroom);
            // Offsets count within a page of 8192 bytes, so 8292 leaves 100, the same as the
            // second case. In the last case 1000 bytes of offset plus a frame 500 bytes short of
            // the block exceed it by 500, and the headroom stays 0.
            EXPECT_EQ(headroom, c.headerMode ? c.skew % 8192 : 0u);
            buffer->Release();
        }
        {
            std::lock_guard guard(a.lock);
            ASSERT_FALSE(a.reads.empty());
            // Every transfer was started overlapped and waited for before its frames were used.
            EXPECT_EQ(a.waits, static_cast<int>(a.reads.size()));
            // Stripping by the parser and an offset in the headroom exclude each other; doing both
            // or neither would shift the frame.
            for (const bool stripped : a.stripped)
                EXPECT_EQ(stripped, !c.headerMode);
        }
        // The range reaches far past both ends of the segment, so the next case starts with an
        // empty stream.
        ASSERT_EQ(manager->RemoveRange(0, -7659183038, 22977549114), S_OK);
        // The commit is accepted although samples were just taken, because this test never put the
        // reader into state 0.
        ASSERT_EQ(manager->CommitSegments(), S_OK);
    }
}

// Each round starts the reader, takes frame 0 to 4 in turn and stops it again, so a restart must
// also work from a position other than the start.
TEST_F(StreamReading, ReadersStartAndStopRepeatedly)
{
    owner.File(L"a.mxf", 10);
    StartStream();
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(manager->SetState(0, 0, 0), S_OK);
        ULONGLONG frame = ~0ull;
        ASSERT_EQ(Take(2 * round, &frame), S_OK);
        EXPECT_EQ(frame, static_cast<ULONGLONG>(round));
        ASSERT_EQ(manager->SetState(1, 0, 0), S_OK);
        ULONG level = 0;
        ASSERT_EQ(manager->GetFillLevel(&level, 0), S_OK);
        // A stopped stream must report itself as full. The level is preset to 0, so the value has
        // to come from the call.
        EXPECT_EQ(level, 100u);
    }
    ASSERT_EQ(manager->RemoveStream(0), S_OK);
}

// Each placeholder type has two slots, one per stream format, with a count of uses. Asking for
// widths 64, 32, 64, 32, 64 leaves the counts at 3 and 2, so width 16 replaces the picture in the
// second slot.
TEST_F(StreamManager, PlaceholderPicturesKeepTwoFormatsAndRebuildTheLessUsed)
{
    auto formatOf = [](DWORD width) {
        tagKQHwVideoStorageFormat f = StreamFormat(1, width);
        return f;
    };
    // Switches the manager to the given width and asks for placeholder 2. The pointer is returned
    // so that reuse can be told from rebuilding.
    auto show = [&](DWORD width) {
        const tagKQHwVideoStorageFormat f = formatOf(width);
        EXPECT_EQ(manager->SetFormats(&f.format, &f, TRUE), S_OK);
        IKQLHwBuffer* buffer = nullptr;
        EXPECT_EQ(manager->GetBitmapStream(2, &buffer, nullptr), S_OK);
        return buffer;
    };
    // Gives the width of the picture held in a slot, or 0 when the slot is empty or its format
    // cannot be read.
    auto widthOf = [&](int index) {
        const CFENNIXBitmapEntry& e = manager->BitmapEntry(2, index);
        GUID format{};
        KQHwBufferContent content{};
        KQHwFieldTopness topness{};
        ULONG width = 0;
        ULONG height = 0;
        if (!e.buffer || FAILED(e.buffer->GetImageFormat(&format, &content, &topness, &width, &height)))
            return ULONG{0};
        return width;
    };
    IKQLHwBuffer* first = show(64);
    IKQLHwBuffer* second = show(32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Going back and forth reuses both pictures as they are.
    EXPECT_EQ(show(64), first);
    EXPECT_EQ(show(32), second);
    EXPECT_EQ(show(64), first);
    EXPECT_EQ(widthOf(0), ULONG{64});
    EXPECT_EQ(widthOf(1), ULONG{32});
    // A third format takes the place of the one used less.
    show(16);
    EXPECT_EQ(widthOf(0), ULONG{64});
    EXPECT_EQ(widthOf(1), ULONG{16});
    // Showing width 16 did not add to the first slot's count.
    EXPECT_EQ(manager->BitmapEntry(2, 0).uses, 3u);
    // The picture sits behind a page of headroom, in the stream's format with alpha.
    IKQLHwBuffer* picture = show(64);
    ULONG headroom = 0;
    picture->GetHeadroomSize(&headroom);
    EXPECT_EQ(headroom, 8192u);
    GUID withAlpha{};
    ASSERT_EQ(KQHWFindAssociateImageFormatWithAlpha(VEMTUID_CbYCrY_16, &withAlpha), S_OK);
    GUID format{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0;
    ULONG height = 0;
    ASSERT_EQ(picture->GetImageFormat(&format, &content, &topness, &width, &height), S_OK);
    EXPECT_EQ(format, withAlpha);
    EXPECT_EQ(height, 36u);
    IKQLHwBuffer* none = nullptr;
    // 6 is not a placeholder type; the call must fail and leave the pointer null.
    EXPECT_EQ(manager->GetBitmapStream(6, &none, nullptr), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}

TEST_F(StreamManager, ImagesFilledWithAPlaceholderTakeItsFormatOrTheirOwn)
{
    // An image without format comes back in the picture's format and size.
    platform::ComPtr<IKQImage> blank;
    // Created without pixels, so the image has neither format nor size until the manager gives it
    // both.
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, blank.put_void()), S_OK);
    ASSERT_EQ(manager->FillImageWithBitmap(0, blank.get()), S_OK);
    GUID format{};
    blank->GetFormat(&format);
    GUID withAlpha{};
    ASSERT_EQ(KQHWFindAssociateImageFormatWithAlpha(VEMTUID_CbYCrY_16, &withAlpha), S_OK);
    EXPECT_EQ(format, withAlpha);
    LONG width = 0;
    LONG height = 0;
    blank->GetSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 36);
    // An image of its own format receives the picture converted: without the
    // installation's bitmaps a plain quarter grey, opaque.
    platform::ComPtr<IKQImage> rgba;
    // This image already has its format and memory, so the picture has to be converted to fit it.
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, VEMTUID_RGBA_RAW_32, 0, rgba.put_void()), S_OK);
    ASSERT_EQ(manager->FillImageWithBitmap(2, rgba.get()), S_OK);
    void* pixels = nullptr;
    rgba->GetPixels(&pixels);
    // Row 18, column 32, the middle of the 64 by 36 image, at four bytes per pixel: byte 4736.
    const auto* p = static_cast<const unsigned char*>(pixels) + (18 * 64 + 32) * 4;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], 64, 6) << c;
    EXPECT_EQ(p[3], 255);
    for (const DWORD type : {4u, 7u, 9u})
        EXPECT_EQ(manager->FillImageWithBitmap(type, rgba.get()), E_INVALIDARG) << type;
    EXPECT_EQ(manager->FillImageWithBitmap(0, nullptr), E_POINTER);
    // Without the installation's band there is nothing to paint.
    const std::vector<unsigned char> before(static_cast<const unsigned char*>(pixels),
                                            static_cast<const unsigned char*>(pixels) + 64 * 36 * 4);
    EXPECT_EQ(manager->DrawOverlay(rgba.get()), S_FALSE);
    EXPECT_EQ(std::memcmp(before.data(), pixels, before.size()), 0);
}

} // namespace

namespace {

// The stream side over a real store set: the missing-media pictures become
// one-frame media files on the first storage that takes video.
class PlaceholderFiles : public StoreSetFixture {
protected:
    // The manager is not created here. Tests call StartManager themselves, so they can add
    // storages or change the format first.
    void SetUp() override
    {
        StoreSetFixture::SetUp();
        // The base fixture must have run already, since it creates the stores.
        streamOwner.stores = stores;
        streamOwner.realParsers = true;
    }
    void TearDown() override
    {
        // The manager goes before the stores that it reaches through its owner.
        manager.reset();
        StoreSetFixture::TearDown();
    }
    void StartManager()
    {
        // The new manager is built before the assignment destroys an old one, so tests that
        // restart reset the pointer first.
        manager = std::make_unique<CFENNIXStreamMngr>(&streamOwner, 1);
        ASSERT_EQ(manager->Initialize(1, &streamOwner.format), S_OK);
    }
    // What another parser reads as frame 0 of the file.
    static std::vector<BYTE> ReadBack(const std::wstring& path)
    {
        // Returns an empty vector when the parser cannot be created, the file cannot be opened or
        // the read fails, so the callers' size checks catch it.
        IKQHwFileParser* reader = nullptr;
        EXPECT_EQ(FENNIXCreateFileParser(&reader), S_OK);
        if (!reader)
            return {};
        // 64 KiB; the largest frame written here is 128 * 36 * 2 = 9216 bytes, which leaves room
        // for leading bytes.
        std::vector<BYTE> block(1 << 16);
        std::vector<BYTE> frame;
        if (reader->Open(path.c_str(), 0, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0) == S_OK) {
            tagKQHwFrameDesc d{};
            d.buffer = block.data();
            d.capacity = static_cast<DWORD>(block.size());
            if (SUCCEEDED(reader->ReadFrames(0, &d, 1, 0, 0, 1, TRUE, TRUE, nullptr))) {
                // The image starts after the lead and the leading bytes that were delivered with
                // it; payload counts the image alone.
                const BYTE* data = block.data() + d.lead + d.leadDelivered;
                frame.assign(data, data + d.payload);
            }
            reader->Close();
        }
        reader->Release();
        return frame;
    }
    // Turns a platform path into a native one for std::filesystem. Tests also compare names in
    // this form, so that two spellings of one path count as equal.
    static std::string Native(const std::wstring& path)
    {
        std::string native;
        DWORD error = 0;
        EXPECT_TRUE(platform::ToNativePath(path, native, error));
        return native;
    }
    static std::wstring ComputerName()
    {
        // The count goes in as the buffer's capacity. A failure gives an empty name.
        wchar_t name[256] = {};
        DWORD chars = 256;
        return GetComputerNameW(name, &chars) ? name : L"";
    }

    // Declared before the manager, which points to it, and so destroyed after it.
    FakeStreamOwner streamOwner;
    std::unique_ptr<CFENNIXStreamMngr> manager;
};

// The search runs afresh on each call: a store added after the manager started is found without
// starting it again. When nothing is found, the index becomes -1 and the folder is emptied, which
// the preset values make visible.
TEST_F(PlaceholderFiles, TheStorageIsTheFirstAboveTheSystemsThatTakesVideo)
{
    StartManager();
    LONG index = 0;
    std::wstring folder = L"x";
    EXPECT_EQ(manager->FindPlaceholderStorage(&index, &folder), S_FALSE);
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(folder.empty());
    const DWORD store = AddStore("media");
    ASSERT_EQ(manager->FindPlaceholderStorage(&index, &folder), S_OK);
    EXPECT_EQ(index, static_cast<LONG>(store));
    // Store folders end with a separator.
    EXPECT_EQ(folder, Folder("media") + L"/");
    streamOwner.stores = nullptr;
    EXPECT_EQ(manager->FindPlaceholderStorage(&index, &folder), E_POINTER);
}

// Follows one picture through its file: its name, its pixels as another parser reads them, and an
// image filled from it. Unlike the picture in memory, the one in the file has the stream's own
// format without alpha.
TEST_F(PlaceholderFiles, APictureBecomesAOneFrameFileThatAnotherReaderReads)
{
    const DWORD store = AddStore("media");
    StartManager();
    IKQLHwBuffer* buffer = nullptr;
    IKQHwFileParser* parser = nullptr;
    // The store was added before, so the call gives a parser on the written file where it would
    // otherwise give a buffer.
    ASSERT_EQ(manager->GetBitmapStream(2, &buffer, &parser), S_OK);
    ASSERT_NE(parser, nullptr);
    // The picture lives in the file alone.
    EXPECT_EQ(buffer, nullptr);
    parser->Release();
    EXPECT_EQ(manager->PlaceholderStorage(), static_cast<LONG>(store));
    const CFENNIXBitmapEntry& entry = manager->BitmapEntry(2, 0);
    LONG index = 0;
    std::wstring folder;
    ASSERT_EQ(manager->FindPlaceholderStorage(&index, &folder), S_OK);
    // The name is made of the storage folder, the computer's name and a suffix for the
    // placeholder, so computers sharing a storage do not write over each other's files.
    EXPECT_EQ(Native(entry.fileName), Native(folder + ComputerName() + L"_ncpalcmp.gen"));
    EXPECT_TRUE(manager->HasStorageIndex(nullptr));

    // No installed bitmap here: the plain grey picture, in the stream's format.
    platform::ComPtr<IKQImage> grey;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, VEMTUID_RGBA_RAW_32, 0, grey.put_void()), S_OK);
    // Builds the same quarter grey and converts it to the stream's format, to compare with the
    // file byte by byte.
    ASSERT_EQ(qbILFillImageWithColor(grey.get(), qbILColor(0.25, 0.25, 0.25, 1.0), QBIL_CHANNELS_ALL, nullptr, nullptr),
              S_OK);
    platform::ComPtr<IKQImage> expected;
    ASSERT_EQ(qbILConvertImage(grey.get(), IID_IKQImage, expected.put_void(), VEMTUID_CbYCrY_16, qbILGetAllFlags(), 15),
              S_OK);
    void* pixels = nullptr;
    ULONG bytes = 0;
    expected->GetPixels(&pixels);
    expected->GetBufferSize(&bytes);
    const std::vector<BYTE> frame = ReadBack(entry.fileName);
    // The frame read back may be longer than the image, so only the image's own bytes are
    // compared.
    ASSERT_GE(frame.size(), bytes);
    EXPECT_EQ(std::memcmp(frame.data(), pixels, bytes), 0);

    // A caller's image without format is filled from the file.
    platform::ComPtr<IKQImage> filled;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, filled.put_void()), S_OK);
    ASSERT_EQ(manager->FillImageWithBitmap(2, filled.get()), S_OK);
    GUID format{};
    LONG w = 0;
    LONG h = 0;
    filled->GetFormat(&format);
    filled->GetSize(&w, &h);
    EXPECT_EQ(format, VEMTUID_CbYCrY_16);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 36);
    void* filledPixels = nullptr;
    ASSERT_EQ(filled->GetPixels(&filledPixels), S_OK);
    EXPECT_EQ(std::memcmp(filledPixels, pixels, bytes), 0);

    // The second variant has a name of its own.
    const tagKQHwVideoStorageFormat wide = StreamFormat(1, 128);
    ASSERT_EQ(manager->SetFormats(&wide.format, &wide, TRUE), S_OK);
    // Both results may be left out; the call still makes the file and fills the second slot.
    ASSERT_EQ(manager->GetBitmapStream(2, nullptr, nullptr), S_OK);
    EXPECT_EQ(Native(manager->BitmapEntry(2, 1).fileName), Native(folder + ComputerName() + L"_ncpal1cmp.gen"));
}

// Each manager starts with empty slots, so what decides between reuse and rewriting is the file
// left by the manager before.
TEST_F(PlaceholderFiles, AFileOfTheRightFormatIsReusedAndOneOfAnotherRewritten)
{
    AddStore("media");
    StartManager();
    ASSERT_EQ(manager->GetBitmapStream(2, nullptr, nullptr), S_OK);
    const std::wstring name = manager->BitmapEntry(2, 0).fileName;
    // Lets go of the file before bytes are appended to it.
    manager.reset();
    const std::filesystem::path path = Native(name);
    // A mark past the frame tells whether the file was written again.
    const auto length = std::filesystem::file_size(path);
    {
        // The inner scope closes the stream, so the four bytes are on disk before the size is
        // read.
        std::ofstream mark(path, std::ios::binary | std::ios::app);
        mark << "kept";
    }
    StartManager();
    ASSERT_EQ(manager->GetBitmapStream(2, nullptr, nullptr), S_OK);
    // The four extra bytes are still there, so the file was opened and not written again.
    EXPECT_EQ(std::filesystem::file_size(path), length + 4);
    manager.reset();

    // The same name for another width: rewritten.
    streamOwner.format = StreamFormat(1, 128);
    StartManager();
    ASSERT_EQ(manager->GetBitmapStream(2, nullptr, nullptr), S_OK);
    // The new width is the first format of a new manager, so it takes slot 0 and therefore the
    // same file name.
    EXPECT_EQ(manager->BitmapEntry(2, 0).fileName, name);
    EXPECT_NE(std::filesystem::file_size(path), length + 4);
    const std::vector<BYTE> frame = ReadBack(name);
    EXPECT_GE(frame.size(), 128u * 36 * 2);
}

// Eight positions have to be served from a file with a single frame, read by the real parser.
TEST_F(PlaceholderFiles, APlaceholderSegmentPlaysEveryPositionFromTheOneFrameFile)
{
    AddStore("media");
    StartManager();
    ASSERT_EQ(manager->CreateFirstStream(), S_OK);
    // No StartStream in this fixture, so the pool registration is done by hand, after Initialize
    // has set the sizes.
    streamOwner.RegisterStream(0, manager->ReadSizes());
    // A placeholder plays as a still of its one frame.
    auto d = Segment(2, 0, 8, nullptr, 0);
    d.still = 32;
    ASSERT_EQ(manager->AddSegment(0, 0, &d), S_OK);
    ASSERT_EQ(manager->CommitSegments(), S_OK);
    ASSERT_EQ(manager->SetState(0, 0, 0), S_OK);
    // Stops at position 6, the first field of the last of the four frames.
    for (int64_t position = 0; position < 7; ++position) {
        IKQLHwBuffer* buffer = nullptr;
        int64_t at = -1;
        ASSERT_EQ(manager->GetSample(0, position, &buffer, &at), S_OK) << position;
        ASSERT_NE(buffer, nullptr);
        GUID format{};
        KQHwBufferContent content{};
        KQHwFieldTopness topness{};
        ULONG width = 0;
        ULONG height = 0;
        ASSERT_EQ(buffer->GetImageFormat(&format, &content, &topness, &width, &height), S_OK);
        EXPECT_EQ(width, 64u);
        buffer->Release();
    }
    ASSERT_EQ(manager->SetState(1, 0, 0), S_OK);
}

// No store is added, so no storage qualifies. The results are then the reverse of the file case: a
// buffer and no parser, no file name, and no storage index for the null name.
TEST_F(PlaceholderFiles, OnlyTheSystemsStorageKeepsThePictureInMemory)
{
    StartManager();
    IKQLHwBuffer* buffer = nullptr;
    IKQHwFileParser* parser = nullptr;
    ASSERT_EQ(manager->GetBitmapStream(2, &buffer, &parser), S_OK);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(parser, nullptr);
    EXPECT_EQ(manager->PlaceholderStorage(), -1);
    EXPECT_TRUE(manager->BitmapEntry(2, 0).fileName.empty());
    EXPECT_FALSE(manager->HasStorageIndex(nullptr));
}

// A LUT manager that records what is made current, and hands out presets
// whose first word is their index.
class RecordingLutManager final
    : public tovaline_test::FixtureGenericObject<IKQLUTManager, IID_IKQLUTManager> {
public:
    STDMETHODIMP FindLUT(REFGUID, ILUT**) override { return E_NOTIMPL; }
    STDMETHODIMP_(GUID) AddLUT(ILUT*, REFGUID) override { return GUID_NULL; }
    STDMETHODIMP_(BOOL) IsDefaultLUTId(REFGUID) override { return FALSE; }
    STDMETHODIMP SetRGBLUT(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP_(GUID) GetDefaultLUTId() override { return GUID_NULL; }
    STDMETHODIMP_(GUID) GetRGBLUT() override { return GUID_NULL; }
    STDMETHODIMP CreateLUT(REFGUID, ILUT**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateParser(REFGUID, ILUTParser**) override { return E_NOTIMPL; }
    STDMETHODIMP GetNextLUT(ILUT**, GUID*) override { return E_NOTIMPL; }
    // Appends each selection with its flag, so a test can check the order of the calls as well as
    // the last one. The getters below answer from the last entry.
    STDMETHODIMP SetSelectedLUT(REFGUID uid, BOOL flag) override
    {
        selections.emplace_back(uid, flag);
        return S_OK;
    }
    STDMETHODIMP_(BOOL) GetSelectedLUTFlag() override { return selections.empty() ? FALSE : selections.back().second; }
    STDMETHODIMP_(GUID) GetSelectedLUT() override { return selections.empty() ? GUID_NULL : selections.back().first; }
    STDMETHODIMP_(GUID) GetDefaultVideoLUTId() override { return GUID_NULL; }
    STDMETHODIMP_(GUID) GetDefaultGraphicLUTId() override { return GUID_NULL; }
    STDMETHODIMP_(BOOL) HasLUT(REFGUID) override { return FALSE; }
    STDMETHODIMP ResetLUTs() override { return S_OK; }
    STDMETHODIMP_(BOOL) IsReady() override { return TRUE; }
    STDMETHODIMP_(GUID) GetPresetLUTId(ULONG preset) override { return Preset(preset); }
    STDMETHODIMP SetRGBLUT2(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP_(GUID) GetDefaultLUTId2() override { return GUID_NULL; }
    STDMETHODIMP_(GUID) GetDefaultLUTIdForFormat(REFGUID) override { return GUID_NULL; }
    STDMETHODIMP SetImageFormat(REFGUID) override { return S_OK; }
    STDMETHODIMP GetConcatenatedLUT(ILUT*, ILUT*, ILUT**, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetConcatenatedLUTById(REFGUID, REFGUID, ILUT**) override { return E_NOTIMPL; }

    // Preset 3 gives an id that starts with 0x7E500003, so a recorded selection shows which preset
    // it came from.
    static GUID Preset(ULONG preset) { return GUID{0x7E500000u + preset, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}}; }
    std::vector<std::pair<GUID, BOOL>> selections;
};

// Opening a placeholder's file and making one each run with the LUT manager's
// fourth preset current, and none current afterwards.
TEST_F(PlaceholderFiles, TheFilesAreOpenedAndMadeWithTheFourthPresetLutCurrent)
{
    RecordingLutManager luts;
    // Puts the recorder in the place of the LUT manager that the code under test looks up, before
    // any placeholder is made.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQLUTManager, FALSE, static_cast<IKQLUTManager*>(&luts)), S_OK);
    AddStore("media");
    StartManager();
    std::wstring name = L"x";
    // Making the file must select preset 3, the fourth counting from 0, and then clear the
    // selection again, in that order.
    ASSERT_EQ(manager->GetBitmapStream(2, nullptr, nullptr, &name), S_OK);
    EXPECT_EQ(name, manager->BitmapEntry(2, 0).fileName);
    EXPECT_FALSE(name.empty());
    using Selections = std::vector<std::pair<GUID, BOOL>>;
    // Made: no file to open yet.
    EXPECT_EQ(luts.selections, (Selections{{RecordingLutManager::Preset(3), TRUE}, {GUID_NULL, FALSE}}));

    // Opened and reused by the next manager.
    manager.reset();
    // Starts the list afresh, so what follows is due to opening the existing file alone.
    luts.selections.clear();
    StartManager();
    ASSERT_EQ(manager->GetBitmapStream(2, nullptr, nullptr, &name), S_OK);
    EXPECT_EQ(luts.selections, (Selections{{RecordingLutManager::Preset(3), TRUE}, {GUID_NULL, FALSE}}));
    manager.reset();
    // The recorder is a local object, so the reference held by the generic objects must be dropped
    // before it goes out of scope; the count of 1 below confirms this. They are then brought up
    // again for what runs after this test.
    KQTermGenericObjects();
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    EXPECT_EQ(luts.References(), 1u);
}

// A picture kept in memory has no file name to give.
TEST_F(PlaceholderFiles, APictureInMemoryGivesAnEmptyFileName)
{
    // No store is added, so the picture stays in memory.
    StartManager();
    std::wstring name = L"x";
    IKQLHwBuffer* buffer = nullptr;
    ASSERT_EQ(manager->GetBitmapStream(2, &buffer, nullptr, &name), S_OK);
    EXPECT_NE(buffer, nullptr);
    EXPECT_TRUE(name.empty());
    // Preset again, to show that a refused type clears the name too.
    name = L"x";
    EXPECT_EQ(manager->GetBitmapStream(6, &buffer, nullptr, &name), E_INVALIDARG);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(name.empty());
}

// The build writes the placeholder pictures into its common-data folder, one
// per placeholder, each a plain checker of two greys with its label, and the
// overlay's band where frames take it.
class PlaceholderBitmaps : public ::testing::Test {
protected:
    // The media file parsers read bitmaps; they are found through the registry.
    static void SetUpTestSuite()
    {
        s_registry = tovaline_test::MakeTempFolder("fennix_bitmaps_registry");
        const std::string bin = TOVALINE_BIN_DIR;
        const std::filesystem::path db = s_registry / "registry.db";
        // The order matters: the process is pointed at the new registry and the generic objects
        // are shut down, then a separate tool registers the parser library in that same database,
        // and only afterwards are the objects started, so that they find it.
        platform::SetRegistryPath(platform::FromUtf8(db.string()));
        KQTermGenericObjects();
        // The paths are in single quotes so that blanks survive the shell. The tool's output is
        // discarded, which leaves its exit status as the only sign of failure.
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + db.string() + "' install '" + bin +
                                    "' register '" + bin + "/libharlen.so' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
    }
    static void TearDownTestSuite()
    {
        KQTermGenericObjects();
        std::filesystem::remove_all(s_registry);
    }
    static std::filesystem::path s_registry;
};
std::filesystem::path PlaceholderBitmaps::s_registry;

// Loads each installed picture and counts its pixels by red value. The exact set of values shows a
// flat drawing without blended edges, and differing counts show differing labels.
TEST_F(PlaceholderBitmaps, TheBuildWritesEveryPictureWithItsLabel)
{
    // The version folder's name is taken from the disk. Should there be several, the last one
    // listed is used.
    const std::filesystem::path vorn = std::filesystem::path(TOVALINE_BIN_DIR).parent_path() / "share" / "Vorn";
    std::filesystem::path folder;
    for (const auto& version : std::filesystem::directory_iterator(vorn))
        folder = version.path() / "KQSystem" / "VideoBitmaps";
    ASSERT_FALSE(folder.empty());
    // Converting to RGBA gives every picture the same layout for counting. A picture that does not
    // load comes back as a null pointer, which the callers assert on.
    auto load = [&](const char* name) {
        platform::ComPtr<IKQImage> loaded;
        platform::ComPtr<IKQImage> rgba;
        const std::wstring path = platform::FromUtf8((folder / name).string());
        EXPECT_EQ(KQLoadImageFromFilename(path.c_str(), loaded.put()), S_OK) << name;
        if (loaded) {
            EXPECT_EQ(qbILConvertImage(loaded.get(), IID_IKQImage, rgba.put_void(), VEMTUID_RGBA_RAW_32,
                                       qbILGetAllFlags(), QBIL_CHANNELS_ALL),
                      S_OK);
        }
        return rgba;
    };
    // Counts of the picture's pixels of each 8-bit red value (the first byte of a pixel).
    auto reds = [](IKQImage* image) {
        std::map<int, int> counts;
        LONG w = 0;
        LONG h = 0;
        void* pixels = nullptr;
        image->GetSize(&w, &h);
        image->GetPixels(&pixels);
        const auto* bytes = static_cast<const BYTE*>(pixels);
        // Each pixel takes four bytes, so 4 * i is the red of pixel i. Without pixels the loop
        // does not run and the map stays empty.
        for (LONG i = 0; bytes && i < w * h; ++i)
            ++counts[bytes[4 * i]];
        return counts;
    };
    std::vector<std::map<int, int>> seen;
    for (const char* name : {"nmpal.bmp", "mnfpal.bmp", "ncpal.bmp", "nrpal.bmp", "invplist.bmp", "novidin.bmp"}) {
        SCOPED_TRACE(name);
        platform::ComPtr<IKQImage> picture = load(name);
        ASSERT_TRUE(picture);
        LONG w = 0;
        LONG h = 0;
        picture->GetSize(&w, &h);
        EXPECT_EQ(w, 720);
        EXPECT_EQ(h, 576);
        const std::map<int, int> counts = reds(picture.get());
        // Two greys and the label's white, nothing else.
        ASSERT_EQ(counts.size(), 3u);
        // A picture has 720 * 576 = 414720 pixels, so each grey must cover nearly a quarter of it
        // at least, and the white label more than 1000 pixels.
        EXPECT_GT(counts.at(0x30), 100000);
        EXPECT_GT(counts.at(0x48), 100000);
        EXPECT_GT(counts.at(0xEB), 1000);
        seen.push_back(counts);
    }
    // Each label is its own.
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]) << i << " " << j;

    platform::ComPtr<IKQImage> overlay = load("nroverlay.bmp");
    ASSERT_TRUE(overlay);
    const std::map<int, int> counts = reds(overlay.get());
    ASSERT_EQ(counts.size(), 3u);
    // The band is 65 % of the width by 20 % of the height; the label lies in it.
    EXPECT_EQ(counts.at(0xB4) + counts.at(0xEB), 468 * 115);
    // The remaining 360900 pixels must all have the background value, so nothing is drawn outside
    // the band.
    EXPECT_EQ(counts.at(0x10), 720 * 576 - 468 * 115);
}

} // namespace
