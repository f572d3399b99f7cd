// Clip files shared through the open-clip table and read through the
// read-ahead cache: sharing and modes, reads that span blocks, writes that
// invalidate, the cap on a clip's blocks, and the worker.
#include "audio_data.h"
#include "hw_clip.h"
#include "served_classes.h"
#include "split_support.h"

#include <platform/com.h>
#include <sonvar/channel_config.h>
#include <tovaline_testing/media_decode.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using platform::ComPtr;
using sonvar::CAudioClipTable;
using sonvar::CKQAudioData;
using sonvar::CReadAheadCache;
using sonvar::tagAudioChannelFormat;
using sonvar_test::FloatBlock;

// The value of sample i of the test files: a ramp exact in 24 bits.
float ClipSample(LONGLONG i) { return static_cast<float>((i % 4096) - 2048) / 4096.0f; }

class HwClip : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_hwclip");
        StartObjects();
        Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
        ASSERT_EQ(cache.Reset(48000), S_OK);
        base = (m_folder / "storage1" / "take1").wstring();
    }
    // A new one-channel clip with `count` samples of the ramp from `from` on.
    ComPtr<IKQHwAudioClip> Create(LONGLONG count, LONGLONG from = 0)
    {
        tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000);
        ComPtr<IKQHwAudioClip> clip;
        EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenCreate, &format, clip.put()),
                  S_OK);
        if (clip && count)
            Append(clip.get(), from, count);
        return clip;
    }
    static void Append(IKQHwAudioClip* clip, LONGLONG from, LONGLONG count)
    {
        ComPtr<CKQAudioData> block = FloatBlock(from, static_cast<DWORD>(count));
        auto* samples = static_cast<float*>(block->GetChannelBuffer(0));
        for (LONGLONG i = 0; i < count; ++i)
            samples[i] = ClipSample(from + i);
        EXPECT_EQ(clip->AppendClipAudio(block.get()), S_OK);
    }
    // Reads [start, start + count) and checks every sample against the ramp.
    static void ExpectRamp(IKQHwAudioClip* clip, LONGLONG start, DWORD count, DWORD expected)
    {
        ComPtr<CKQAudioData> block = FloatBlock(start, count);
        ASSERT_EQ(clip->ReadClipAudio(block.get()), S_OK);
        ASSERT_EQ(block->GetCount(), expected);
        const auto* samples = static_cast<const float*>(block->GetChannelBuffer(0));
        for (DWORD i = 0; i < expected; ++i)
            ASSERT_FLOAT_EQ(samples[i], ClipSample(start + i)) << i;
    }
    static sonvar::CAudioHwClip* CAudioHwClipFor(IKQHwAudioClip* clip) { return static_cast<sonvar::CAudioHwClip*>(clip); }

    CReadAheadCache cache;
    CAudioClipTable table{cache, nullptr};
    std::wstring base;
};

TEST_F(HwClip, AReadHalfASecondInSpansTwoBlocks)
{
    ComPtr<IKQHwAudioClip> clip = Create(72000);
    ASSERT_EQ(clip->FlushClip(), S_OK); // closed for writing, open for reading
    EXPECT_TRUE(std::filesystem::exists(base + L".wav"));
    ExpectRamp(clip.get(), 24000, 48000, 48000);
    EXPECT_EQ(cache.BlocksOf(CAudioHwClipFor(clip.get())), 2u);
    // Past the end only what the file holds.
    ExpectRamp(clip.get(), 60000, 48000, 12000);
    ComPtr<CKQAudioData> beyond = FloatBlock(96000, 100);
    EXPECT_EQ(clip->ReadClipAudio(beyond.get()), S_FALSE);
    EXPECT_EQ(beyond->GetCount(), 0u);
}

TEST_F(HwClip, ClientsShareOneClipAndAWriterReopensIt)
{
    ComPtr<IKQHwAudioClip> created = Create(100);
    ASSERT_EQ(created->FlushClip(), S_OK);
    tagAudioChannelFormat format{};
    ComPtr<IKQHwAudioClip> reader;
    ASSERT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenRead, &format, reader.put()),
              S_OK);
    EXPECT_EQ(reader.get(), created.get());
    EXPECT_EQ(table.Count(), 1u);
    // The format comes back from the clip: one channel, its standard layout, validated.
    EXPECT_EQ(format.size, 76u);
    EXPECT_EQ(format.channels, 1u);
    EXPECT_EQ(format.speakerMask, CAudioChannelConfig(1).m_mask);
    EXPECT_EQ(format.reserved, format.speakerMask);
    EXPECT_EQ(format.masks[0], 1u);
    EXPECT_EQ(format.wave.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.wave.wBitsPerSample, 24);
    ComPtr<CKQAudioData> block = FloatBlock(100, 10);
    EXPECT_EQ(reader->AppendClipAudio(block.get()), STG_E_ACCESSDENIED);
    // A create of an open clip is refused; a writer makes it writable for both.
    tagAudioChannelFormat create = sonvar::DefaultChannelFormat(48000);
    ComPtr<IKQHwAudioClip> again;
    EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenCreate, &create, again.put()),
              STG_E_FILEALREADYEXISTS);
    ComPtr<IKQHwAudioClip> writer;
    ASSERT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenWrite, nullptr, writer.put()),
              S_OK);
    Append(reader.get(), 100, 20);
    LONGLONG length = 0;
    ASSERT_EQ(reader->GetClipLength(&length), S_OK);
    EXPECT_EQ(length, 120);
    created = nullptr;
    reader = nullptr;
    EXPECT_EQ(table.Count(), 1u);
    writer = nullptr;
    EXPECT_EQ(table.Count(), 0u);
}

TEST_F(HwClip, AWriteMakesTheNextReadFetchTheNewSamples)
{
    ComPtr<IKQHwAudioClip> clip = Create(24000);
    ExpectRamp(clip.get(), 0, 48000, 24000); // block 0 holds half a second
    Append(clip.get(), 24000, 24000);
    ExpectRamp(clip.get(), 0, 48000, 48000);
    ExpectRamp(clip.get(), 20000, 8000, 8000);
}

TEST_F(HwClip, BadOpensAreRefused)
{
    tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000);
    ComPtr<IKQHwAudioClip> clip;
    EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, 2, &format, clip.put()), E_INVALIDARG);
    EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenCreate, nullptr, clip.put()),
              E_POINTER);
    EXPECT_EQ(table.Open(base.c_str(), GUID_NULL, sonvar::kClipOpenCreate, &format, clip.put()), REGDB_E_CLASSNOTREG);
    tagAudioChannelFormat eight = format;
    eight.wave.wBitsPerSample = 8;
    EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenCreate, &eight, clip.put()),
              E_INVALIDARG);
    tagAudioChannelFormat peaks = format;
    peaks.wave.wFormatTag = 103;
    EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenCreate, &peaks, clip.put()),
              E_NOTIMPL);
    EXPECT_FALSE(std::filesystem::exists(base + L".wav"));
    EXPECT_TRUE(FAILED(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenRead, nullptr,
                                  clip.put())));
    EXPECT_EQ(table.Count(), 0u);
}

TEST_F(HwClip, AClipHoldsAtMostSixteenBlocksWhilePlaying)
{
    ASSERT_EQ(cache.Reset(100), S_OK); // "seconds" of 100 samples
    ComPtr<IKQHwAudioClip> clip = Create(4000);
    auto* own = CAudioHwClipFor(clip.get());
    for (LONGLONG at = 0; at < 4000; at += 250)
        ExpectRamp(clip.get(), at, 250, 250);
    EXPECT_EQ(cache.BlockCount(), sonvar::kCacheBlocks);
    EXPECT_EQ(cache.BlocksOf(own), sonvar::kCacheBlocks);
    // A prefetch of the whole clip queues what fits and grows nothing.
    EXPECT_EQ(own->Prefetch(0, 4000), S_FALSE);
    EXPECT_EQ(cache.BlockCount(), sonvar::kCacheBlocks);
    while (cache.ServeOne()) {
    }
    ExpectRamp(clip.get(), 0, 4000, 4000);
    EXPECT_EQ(cache.BlockCount(), sonvar::kCacheBlocks);
    // A second clip gets its own share.
    base = (m_folder / "storage1" / "take2").wstring();
    ComPtr<IKQHwAudioClip> other = Create(1000);
    ExpectRamp(other.get(), 0, 1000, 1000);
    EXPECT_EQ(cache.BlocksOf(CAudioHwClipFor(other.get())), 10u);
    EXPECT_LE(cache.BlockCount(), 2 * sonvar::kCacheBlocks);
    // A transport stop ages the blocks; a second one frees them.
    cache.Age(true);
    EXPECT_EQ(cache.BlocksOf(own), sonvar::kCacheBlocks);
    cache.Age(true);
    EXPECT_EQ(cache.BlocksOf(own), 0u);
}

TEST_F(HwClip, TheWorkerFillsQueuedBlocks)
{
    ComPtr<IKQHwAudioClip> clip = Create(96000);
    auto* own = CAudioHwClipFor(clip.get());
    std::thread worker([this] { cache.RunWorker(); });
    ASSERT_EQ(clip->AcceptClipTriple(0, 0, 96000), S_OK);
    cache.WaitIdle();
    EXPECT_EQ(cache.BlocksOf(own), 2u);
    // Released, the clip leaves no block behind.
    cache.Quit();
    worker.join();
    clip = nullptr;
    EXPECT_EQ(cache.BlocksOf(own), 0u);
    EXPECT_EQ(table.Count(), 0u);
}

TEST_F(HwClip, ADisabledCacheReadsTheFile)
{
    ComPtr<IKQHwAudioClip> clip = Create(1000);
    cache.Enable(false);
    ExpectRamp(clip.get(), 100, 500, 500);
    EXPECT_EQ(cache.BlocksOf(CAudioHwClipFor(clip.get())), 0u);
    table.SuspendFiles(true);
    ComPtr<CKQAudioData> block = FloatBlock(0, 10);
    EXPECT_EQ(clip->ReadClipAudio(block.get()), E_UNEXPECTED);
    table.SuspendFiles(false);
    cache.Enable(true);
    ExpectRamp(clip.get(), 100, 500, 500);
}

// A clip's new file holds no name until the clip is closed for writing, and a file another user
// lays under that name meanwhile is neither written, given a mode nor read: the clip reads back
// the file it wrote, which takes its name, and ffprobe reads it as the clip's samples.
TEST_F(HwClip, AFileLaidUnderTheClipsNameIsNeitherChangedNorRead)
{
    ComPtr<IKQHwAudioClip> clip = Create(6000);
    const std::filesystem::path named = base + L".wav";
    EXPECT_FALSE(std::filesystem::exists(named));
    const std::string laid(100, 'D');
    std::ofstream(named, std::ios::binary) << laid;
    std::filesystem::permissions(named, std::filesystem::perms(0444));
    std::ifstream laidFile(named, std::ios::binary);
    ASSERT_EQ(clip->FlushClip(), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(clip->GetClipLength(&length), S_OK);
    EXPECT_EQ(length, 6000);
    ExpectRamp(clip.get(), 0, 6000, 6000);
    // The laid file, read through what was opened on it before the close.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(laidFile), {}), laid);
    if (!tovaline_test::media::HaveProgram("ffprobe"))
        return;
    EXPECT_EQ(
        tovaline_test::media::RunProgram(
            "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts -of default=nw=1 " +
            tovaline_test::media::Quoted(named.string())),
        "codec_name=pcm_s24le\nsample_rate=48000\nchannels=1\nduration_ts=6000\n");
}

// Samples added to a clip's existing file, by a writer's open or after its files were suspended,
// go into a copy that replaces the file read when the clip closes for writing: a reader holding
// the earlier file sees its bytes unchanged, the clip's file keeps its mode and holds every
// sample, and a file laid under the clip's name meanwhile is neither written nor given a mode.
TEST_F(HwClip, SamplesAddedToAClipsFileNeverWriteTheFileRead)
{
    struct Road {
        const char* name;
        bool resumed; // the clip's files suspended and resumed once the writer has it
    };
    const Road roads[] = {{"a writer's open", false}, {"a resume after a suspension", true}};
    // Opens the clip's existing file for adding samples, by the road's way; the writer's clip.
    const auto openWriter = [this](const Road& road) {
        ComPtr<IKQHwAudioClip> writer;
        EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenWrite, nullptr, writer.put()),
                  S_OK);
        if (road.resumed) {
            table.SuspendFiles(true);
            table.SuspendFiles(false);
        }
        return writer;
    };
    const auto bytesOf = [](int fd) {
        struct stat status {};
        EXPECT_EQ(::fstat(fd, &status), 0);
        std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    };
    const auto readAll = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    int take = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        base = (m_folder / "storage1" / ("added" + std::to_string(++take))).wstring();
        const std::filesystem::path named = base + L".wav";
        Create(6000) = nullptr;
        ASSERT_EQ(table.Count(), 0u);
        std::filesystem::permissions(named, std::filesystem::perms(0604));

        ComPtr<IKQHwAudioClip> writer = openWriter(road);
        ASSERT_TRUE(writer);
        struct stat earlier {};
        ASSERT_EQ(::lstat(named.c_str(), &earlier), 0);
        const int reader = ::open(named.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const std::string earlierBytes = bytesOf(reader);
        Append(writer.get(), 6000, 3000);
        writer = nullptr;
        ASSERT_EQ(table.Count(), 0u);
        EXPECT_TRUE(bytesOf(reader) == earlierBytes) << "the earlier file was written in place";
        ::close(reader);
        struct stat made {};
        ASSERT_EQ(::lstat(named.c_str(), &made), 0);
        EXPECT_NE(made.st_ino, earlier.st_ino);
        EXPECT_EQ(made.st_mode & 07777, 0604u);
        ComPtr<IKQHwAudioClip> back;
        ASSERT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenRead, nullptr, back.put()),
                  S_OK);
        ExpectRamp(back.get(), 0, 9000, 9000);
        back = nullptr;
        if (tovaline_test::media::HaveProgram("ffprobe")) {
            EXPECT_EQ(tovaline_test::media::RunProgram(
                          "ffprobe -v error -show_entries stream=codec_name,duration_ts -of default=nw=1 " +
                          tovaline_test::media::Quoted(named.string())),
                      "codec_name=pcm_s24le\nduration_ts=9000\n");
        }

        // A file laid under the name while samples are added keeps its bytes and mode.
        const std::string added = readAll(named);
        writer = openWriter(road);
        ASSERT_TRUE(writer);
        Append(writer.get(), 9000, 1000);
        const std::filesystem::path aside = base + L".aside.wav";
        std::filesystem::rename(named, aside);
        const std::string laid(100, 'D');
        std::ofstream(named, std::ios::binary) << laid;
        std::filesystem::permissions(named, std::filesystem::perms(0444));
        writer = nullptr;
        EXPECT_EQ(readAll(named), laid);
        EXPECT_EQ(std::filesystem::status(named).permissions(), std::filesystem::perms(0444));
        EXPECT_TRUE(readAll(aside) == added) << "the earlier file was written in place";
    }
}

} // namespace
