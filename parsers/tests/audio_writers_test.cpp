// The sound writers (WAV, AIFF, ZPW) run under the write recorder (testing/record_writes/):
// a new file over a missing name and over an earlier file of the user's own is made, held and
// committed by the platform, so that the only calls naming the final path give it the new file
// (a rename or a link onto it); the earlier file is never opened in place, written or cut, and
// the new file holds what a write over a missing name gives, byte for byte, as ffprobe reads it.
#include "audio_block.h"
#include "parser_objects.h"
#include "server/class_table.h"
#include "test_files.h"

#include <corbel/file_parsers.h>
#include <harlen/parser_classes.h>
#include <platform/text.h>
#include <tovaline_testing/recorded_writes.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace harlen_test;

namespace {

// What a run of this case as a recorded child is told: which writer, and its folder.
constexpr const char* kWriterRowVariable = "HARLEN_RECORDED_WRITER_ROW";
constexpr const char* kWriterFolderVariable = "HARLEN_RECORDED_WRITER_FOLDER";

// 0.01 s of a stereo ramp at 48 kHz in 16 bits.
constexpr DWORD kWriterFrames = 480;

// A new file of the format's stream at `path`, the block's samples in it.
HRESULT WriteThrough(REFCLSID parserClass, WAVEFORMATEX* format, const std::filesystem::path& path, AudioBlock& block)
{
    tagKQAudioStreamFormat record{8, format};
    auto parser = CreateParser(parserClass);
    if (!parser)
        return E_FAIL;
    HRESULT hr = parser->SetStreamFormat(2, 1, &record);
    if (SUCCEEDED(hr))
        hr = parser->OpenFile(platform::FromUtf8(path.string()).c_str(), 0x30000002);
    if (FAILED(hr))
        return hr;
    {
        Com<IKQAudioStreamParser> stream;
        hr = parser->GetStreamParser(2, 0, IID_IKQAudioStreamParser, stream.put_void());
        if (SUCCEEDED(hr))
            hr = stream->WriteSamples(&block, -1);
    }
    const HRESULT closed = parser->Close();
    return FAILED(hr) ? hr : closed;
}

HRESULT WriteSoundFile(REFCLSID parserClass, const std::filesystem::path& path)
{
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    AudioBlock block(WAVE_FORMAT_PCM);
    std::vector<std::int16_t> left(kWriterFrames), right(kWriterFrames);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<std::int16_t>(i * 61);
        right[i] = static_cast<std::int16_t>(-static_cast<int>(i) * 17);
    }
    block.Fill<std::int16_t>({left, right});
    return WriteThrough(parserClass, &format, path, block);
}

HRESULT WritePeakFile(REFCLSID parserClass, const std::filesystem::path& path)
{
    ByteImage image(false);
    image.U16(KQ_WAVE_FORMAT_PEAKS).U16(1).U32(48000).U32(8 * 48000).U16(8).U16(64).U16(14);
    image.Raw(Bytes(6, 0)).F64(256);
    Bytes format = image.bytes();
    AudioBlock block;
    block.SetFormatTag(KQ_WAVE_FORMAT_PEAKS);
    block.SetLayout(KQ_WAVE_FORMAT_PEAKS, 1, 48000);
    block.Fill<float>({{0.5f, -0.5f, 0.25f, -0.75f, 1.0f, -1.0f}});
    return WriteThrough(parserClass, reinterpret_cast<WAVEFORMATEX*>(format.data()), path, block);
}

struct SoundWriterRow {
    const char* name;
    GUID parserClass;
    const char* extension;
    HRESULT (*write)(REFCLSID, const std::filesystem::path&);
    const char* probed; // what ffprobe reads of the file; null for a kind it does not read
};

const SoundWriterRow kSoundWriters[] = {
    {"WAV", CLSID_KQWAVAudioParser, ".wav", WriteSoundFile, "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\n"},
    {"AIFF", CLSID_KQAudioParserAIFF, ".aifc", WriteSoundFile, "codec_name=pcm_s16be\nsample_rate=48000\nchannels=2\n"},
    {"ZPW", CLSID_KQMediaFileParserZPW, ".zpw", WritePeakFile, nullptr},
};

// The earlier file under the name: more bytes than any new one holds, so that a write in
// place would leave some of them behind.
const Bytes kEarlierBytes(8192, 'E');

struct stat NameStatusOfWrite(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Runs the current case again in a child of this program with the row and folder named
// (under the write recorder when a record is given); the child's exit status, -1 when it
// did not end by itself.
int RunWriterChild(std::size_t index, const std::filesystem::path& folder, const std::filesystem::path& record)
{
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string sanitizerOptions = std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (!record.empty()) {
            ::setenv("LD_PRELOAD", TOVALINE_RECORD_WRITES_LIBRARY, 1);
            ::setenv("TOVALINE_RECORD_WRITES", record.c_str(), 1);
            ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
        }
        // The child runs the one case whatever shard of the program its parent runs, and
        // leaves the parent's results file to the parent.
        for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
            ::unsetenv(name);
        ::setenv(kWriterRowVariable, std::to_string(index).c_str(), 1);
        ::setenv(kWriterFolderVariable, folder.c_str(), 1);
        ::execl("/proc/self/exe", "harlen_tests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class AudioWriters : public ScratchTest {};

TEST_F(AudioWriters, ANewFileIsMadeAndCommittedByThePlatformAndAnEarlierOneIsNeverWritten)
{
    // Run as the recorded child: write the row's file over a missing name and over the earlier one.
    if (const char* row = std::getenv(kWriterRowVariable)) {
        const SoundWriterRow& writer = kSoundWriters[std::atoi(row)];
        const std::filesystem::path folder = std::getenv(kWriterFolderVariable);
        const std::string extension = writer.extension;
        EXPECT_EQ(writer.write(writer.parserClass, folder / ("fresh" + extension)), S_OK);
        EXPECT_EQ(writer.write(writer.parserClass, folder / ("over" + extension)), S_OK);
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (std::size_t index = 0; index < std::size(kSoundWriters); ++index) {
        const SoundWriterRow& writer = kSoundWriters[index];
        SCOPED_TRACE(writer.name);
        const std::filesystem::path folder = Path(writer.name);
        std::filesystem::create_directories(folder);
        const std::filesystem::path fresh = folder / (std::string("fresh") + writer.extension);
        const std::filesystem::path over = folder / (std::string("over") + writer.extension);
        WriteAll(over, kEarlierBytes);
        std::filesystem::permissions(over, std::filesystem::perms(0640));
        const struct stat earlier = NameStatusOfWrite(over);
        const int earlierFile = ::open(over.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(earlierFile, 0);

        const std::filesystem::path record = folder.string() + ".record";
        ASSERT_EQ(RunWriterChild(index, folder, record), 0) << "the recorded writer failed";

        // Every call that names a final path gives it a file the platform made: a rename or a
        // link onto it, never an open, a cut, a mode, an owner or a removal by that name.
        std::size_t given = 0;
        for (const tovaline_test::RecordedWrite& write : tovaline_test::ReadRecordedWrites(record)) {
            for (std::size_t at = 0; at < write.paths.size(); ++at) {
                if (write.paths[at] != fresh.string() && write.paths[at] != over.string())
                    continue;
                const bool onto = at == 1 && (write.call.rfind("rename", 0) == 0 || write.call.rfind("link", 0) == 0);
                EXPECT_TRUE(onto) << tovaline_test::InWords(write);
                given += onto ? 1 : 0;
            }
        }
        EXPECT_GE(given, 2u) << "each new file takes its final name by a rename or a link";

        // The earlier file is as it was, the name holds a new file of its mode, and the new file is
        // the one a write over a missing name gives.
        struct stat held {};
        ASSERT_EQ(::fstat(earlierFile, &held), 0);
        Bytes kept(static_cast<std::size_t>(held.st_size));
        EXPECT_EQ(::pread(earlierFile, kept.data(), kept.size(), 0), static_cast<ssize_t>(kept.size()));
        ::close(earlierFile);
        EXPECT_EQ(kept, kEarlierBytes);
        const struct stat made = NameStatusOfWrite(over);
        EXPECT_NE(made.st_ino, earlier.st_ino);
        EXPECT_EQ(made.st_mode & 07777, 0640u);
        EXPECT_EQ(NameStatusOfWrite(fresh).st_mode & 07777, 0666u & ~mask);
        const Bytes written = ReadAll(fresh);
        EXPECT_GT(written.size(), 0u);
        EXPECT_EQ(ReadAll(over), written);
        if (writer.probed && HaveProgram("ffprobe")) {
            std::string out;
            ASSERT_TRUE(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                                   "-of default=nw=1 '" +
                                       over.string() + "' 2>&1",
                                   &out));
            EXPECT_EQ(out, std::string(writer.probed) + "duration_ts=" + std::to_string(kWriterFrames) + "\n");
        }
    }
}

// A parser that wrote a file reads that very file when it opens its path again, whatever was
// laid under the name meanwhile; another parser reads what the name holds.
TEST_F(AudioWriters, AWriterReadsBackTheFileItWroteNotOneLaidUnderItsName)
{
    for (const SoundWriterRow& writer : kSoundWriters) {
        if (writer.write != WriteSoundFile)
            continue;
        SCOPED_TRACE(writer.name);
        const std::filesystem::path path = Path(std::string("clip") + writer.extension);
        const std::filesystem::path aside = Path(std::string("aside") + writer.extension);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
        tagKQAudioStreamFormat record{8, &format};
        auto parser = CreateParser(writer.parserClass);
        ASSERT_EQ(parser->SetStreamFormat(2, 1, &record), S_OK);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000002), S_OK);
        AudioBlock block(WAVE_FORMAT_PCM);
        block.Fill<std::int16_t>({std::vector<std::int16_t>(kWriterFrames, 1234)});
        {
            auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
            ASSERT_EQ(stream->WriteSamples(&block, -1), S_OK);
        }
        ASSERT_EQ(parser->Close(), S_OK);
        std::filesystem::rename(path, aside);
        WriteAll(path, kEarlierBytes);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), S_OK);
        {
            auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
            LONGLONG length = 0;
            ASSERT_EQ(stream->GetLength(&length), S_OK);
            EXPECT_EQ(length, kWriterFrames);
            AudioBlock back(WAVE_FORMAT_PCM);
            ULONG count = kWriterFrames;
            ASSERT_EQ(stream->ReadSamples(&back, 0, &count), S_OK);
            ASSERT_EQ(count, kWriterFrames);
            EXPECT_EQ(back.Channel<std::int16_t>(0)[kWriterFrames - 1], 1234);
        }
        EXPECT_EQ(parser->Close(), S_OK);
        EXPECT_EQ(ReadAll(path), kEarlierBytes);
        EXPECT_TRUE(FAILED(CreateParser(writer.parserClass)->OpenFile(Wide(path).c_str(), 0x30000001)));
    }
}

// A write that fails (past a limit on file sizes, in a child that the limit binds alone) fails
// the writer with the system's cause, leaves no file where there was none and the earlier file
// whole under its name, and leaves no partial file beside them.
TEST_F(AudioWriters, AFailedWriteSaysWhyAndLeavesNoNewFileAndTheEarlierOneWhole)
{
    if (const char* row = std::getenv(kWriterRowVariable)) {
        const SoundWriterRow& writer = kSoundWriters[std::atoi(row)];
        const std::filesystem::path folder = std::getenv(kWriterFolderVariable);
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        // Fewer bytes than any whole file of the rows holds: the header of a peak file, the
        // samples of a sound file.
        const rlimit limit{600, 600};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int failedInWords = 0;
        for (const char* name : {"fresh", "over"}) {
            const HRESULT hr = writer.write(writer.parserClass, folder / (name + std::string(writer.extension)));
            failedInWords += FAILED(hr) && hr != E_FAIL && HRESULT_FACILITY(hr) == FACILITY_WIN32 ? 1 : 0;
        }
        ::_exit(failedInWords == 2 ? 0 : 1);
    }
    for (std::size_t index = 0; index < std::size(kSoundWriters); ++index) {
        const SoundWriterRow& writer = kSoundWriters[index];
        SCOPED_TRACE(writer.name);
        const std::filesystem::path folder = Path(writer.name);
        std::filesystem::create_directories(folder);
        const std::filesystem::path over = folder / (std::string("over") + writer.extension);
        WriteAll(over, Bytes(kEarlierBytes.begin(), kEarlierBytes.begin() + 100));
        EXPECT_EQ(RunWriterChild(index, folder, {}), 0) << "each write fails with the system's cause";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{over.filename().string()});
        EXPECT_EQ(ReadAll(over), Bytes(kEarlierBytes.begin(), kEarlierBytes.begin() + 100));
    }
}

} // namespace

namespace {

// The stereo ramps the clip files hold, `frames` of them from frame `from` on.
AudioBlock SoundRamps(DWORD from, DWORD frames)
{
    AudioBlock block(WAVE_FORMAT_PCM);
    std::vector<std::int16_t> left(frames), right(frames);
    for (DWORD i = 0; i < frames; ++i) {
        left[i] = static_cast<std::int16_t>((from + i) * 61);
        right[i] = static_cast<std::int16_t>(-static_cast<int>(from + i) * 17);
    }
    block.Fill<std::int16_t>({left, right});
    return block;
}

// Opens the sound file at `path` as a clip's writer does (to read and write the file there)
// and adds the ramps' next `frames` frames at its end; the open's result, else the close's.
HRESULT AddToSoundFile(REFCLSID parserClass, const std::filesystem::path& path, DWORD from, DWORD frames,
                       const std::function<void()>& beforeClose = nullptr)
{
    auto parser = CreateParser(parserClass);
    if (!parser)
        return E_FAIL;
    HRESULT hr = parser->OpenFile(platform::FromUtf8(path.string()).c_str(), 0x33);
    if (FAILED(hr))
        return hr;
    {
        Com<IKQAudioStreamParser> stream;
        hr = parser->GetStreamParser(2, 0, IID_IKQAudioStreamParser, stream.put_void());
        AudioBlock block = SoundRamps(from, frames);
        if (SUCCEEDED(hr))
            hr = stream->WriteSamples(&block, -1);
    }
    if (beforeClose)
        beforeClose();
    const HRESULT closed = parser->Close();
    return FAILED(hr) ? hr : closed;
}

Bytes HeldBytes(int fd)
{
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    Bytes bytes(static_cast<std::size_t>(status.st_size));
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// Samples added to a sound file go into a copy of it made by the platform, which replaces the
// file read, with its mode, when the writer closes: a reader holding the earlier file sees its
// bytes unchanged, the result is the file a whole write of every sample makes, byte for byte,
// and a file laid under the name meanwhile is neither written nor given a mode, the close
// failing in the system's words with the earlier file whole beside it.
TEST_F(AudioWriters, SamplesAddedToAFileGoIntoACopyThatReplacesOnlyTheFileRead)
{
    constexpr DWORD kAdded = 240;
    for (const SoundWriterRow& writer : kSoundWriters) {
        if (writer.write != WriteSoundFile)
            continue;
        SCOPED_TRACE(writer.name);
        const std::filesystem::path folder = Path(std::string("add-") + writer.name);
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / (std::string("clip") + writer.extension);
        const std::filesystem::path whole = Path(std::string("whole") + writer.extension);
        {
            WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
            AudioBlock block = SoundRamps(0, kWriterFrames + kAdded);
            ASSERT_EQ(WriteThrough(writer.parserClass, &format, whole, block), S_OK);
        }
        ASSERT_EQ(WriteSoundFile(writer.parserClass, path), S_OK);
        std::filesystem::permissions(path, std::filesystem::perms(0604));
        const Bytes earlierBytes = ReadAll(path);
        const struct stat earlier = NameStatusOfWrite(path);
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);

        ASSERT_EQ(AddToSoundFile(writer.parserClass, path, kWriterFrames, kAdded), S_OK);
        EXPECT_EQ(HeldBytes(reader), earlierBytes) << "the earlier file was written in place";
        ::close(reader);
        const struct stat made = NameStatusOfWrite(path);
        EXPECT_NE(made.st_ino, earlier.st_ino);
        EXPECT_EQ(made.st_mode & 07777, 0604u);
        EXPECT_EQ(ReadAll(path), ReadAll(whole));
        if (writer.probed && HaveProgram("ffprobe")) {
            std::string out;
            ASSERT_TRUE(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                                   "-of default=nw=1 '" + path.string() + "' 2>&1",
                                   &out));
            EXPECT_EQ(out, std::string(writer.probed) + "duration_ts=" + std::to_string(kWriterFrames + kAdded) + "\n");
        }

        // Another file laid under the name while the samples are added keeps its bytes and mode.
        const Bytes added = ReadAll(path);
        const std::filesystem::path aside = folder / (std::string("aside") + writer.extension);
        const HRESULT raced = AddToSoundFile(writer.parserClass, path, kWriterFrames + kAdded, kAdded, [&] {
            std::filesystem::rename(path, aside);
            WriteAll(path, kEarlierBytes);
            std::filesystem::permissions(path, std::filesystem::perms(0444));
        });
        EXPECT_EQ(raced, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(ReadAll(path), kEarlierBytes);
        EXPECT_EQ(NameStatusOfWrite(path).st_mode & 07777, 0444u);
        EXPECT_EQ(ReadAll(aside), added);
        std::size_t names = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++names;
        EXPECT_EQ(names, 2u) << "a copy was left beside the files";
    }
}

// A writer that asks to empty an existing file and write it anew writes an empty copy of it
// instead, committed over the file read: a reader holding the earlier file sees its bytes, and
// the name ends with the file a write over a missing name gives, in the earlier file's mode.
TEST_F(AudioWriters, AWriterThatEmptiesAFileWritesANewOneOverTheFileRead)
{
    constexpr ULONG kTruncateExisting = 0x50;
    for (const SoundWriterRow& writer : kSoundWriters) {
        if (writer.write != WriteSoundFile)
            continue;
        SCOPED_TRACE(writer.name);
        const std::filesystem::path fresh = Path(std::string("fresh") + writer.extension);
        const std::filesystem::path path = Path(std::string("emptied") + writer.extension);
        ASSERT_EQ(WriteSoundFile(writer.parserClass, fresh), S_OK);
        WriteAll(path, kEarlierBytes);
        std::filesystem::permissions(path, std::filesystem::perms(0604));
        const struct stat earlier = NameStatusOfWrite(path);
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        tagKQAudioStreamFormat record{8, &format};
        auto parser = CreateParser(writer.parserClass);
        ASSERT_EQ(parser->SetStreamFormat(2, 1, &record), S_OK);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000002 | kTruncateExisting), S_OK);
        {
            auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
            AudioBlock block = SoundRamps(0, kWriterFrames);
            ASSERT_EQ(stream->WriteSamples(&block, -1), S_OK);
        }
        ASSERT_EQ(parser->Close(), S_OK);
        EXPECT_EQ(HeldBytes(reader), kEarlierBytes) << "the earlier file was emptied in place";
        ::close(reader);
        const struct stat made = NameStatusOfWrite(path);
        EXPECT_NE(made.st_ino, earlier.st_ino);
        EXPECT_EQ(made.st_mode & 07777, 0604u);
        EXPECT_EQ(ReadAll(path), ReadAll(fresh));
    }
}

} // namespace
