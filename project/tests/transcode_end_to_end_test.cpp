// The main job from outside: the sample maker writes a 12-frame 1080p DPX
// clip "A001" at 01:00:00:00 and its batch file with an output preset, the
// console program transcodes it into MXF OP-Atom, and independent readers check
// the file. Runs in child processes over a registry of the build's servers, once
// per preset; skips while the console program is not part of the build.
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// An output preset of the sample maker: bit depth, compression identifier, and
// the codec ffprobe names in the written file.
struct Preset {
    const char* name;
    int bits;
    int compression;
    const char* codec;
};

void PrintTo(const Preset& preset, std::ostream* out)
{
    *out << preset.name;
}

const Preset kPresets[] = {
    {"Uncompressed8Bit", 8, 1, "rawvideo"},
    {"HdIntermediate10Bit", 10, 1235, "dnxhd"},
};

class TranscodeEndToEnd : public ::testing::TestWithParam<Preset> {};

TEST_P(TranscodeEndToEnd, DpxClipBecomesOpAtomMxf)
{
    const Preset& preset = GetParam();
    const std::string bin = TOVALINE_BIN_DIR;
    if (!std::filesystem::exists(bin + "/Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    if (!tovaline_test::media::HaveProgram("ffprobe") || !tovaline_test::media::HaveProgram("mediainfo"))
        GTEST_SKIP() << "ffprobe or mediainfo is not installed";
    const std::filesystem::path folder = tovaline_test::MakeTempFolder(std::string("transcode_e2e_") + preset.name);
    const std::string registry = (folder / "registry.db").string();
    // The build's own registry holds every COM server of the build; the run works on a copy.
    ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(bin + "/../registry.db", registry));
    int status = 0;
    const std::string env = "TOVALINE_REGISTRY='" + registry + "' ";
    const std::string batch = tovaline_test::media::RunProgram(env + "'" + bin + "/tvsample' '" + folder.string() +
                                                                   "' 12 1920 1080 mxf " + std::to_string(preset.bits) +
                                                                   " " + std::to_string(preset.compression) + " 2>&1",
                                                               &status);
    ASSERT_EQ(status, 0) << batch;
    const std::string console = tovaline_test::media::RunProgram(
        env + "'" + bin + "/Tovaline' -debug '" + folder.string() + "/A001.xml' 2>&1", &status);
    const std::filesystem::path output = folder / "out" / "A001.mxf";
    ASSERT_EQ(status, 0) << console;
    ASSERT_TRUE(std::filesystem::exists(output));

    const std::string probe = tovaline_test::media::RunProgram(
        "ffprobe -v error -err_detect explode -count_frames -show_entries "
        "stream=codec_name,nb_read_frames:stream_tags=timecode,reel_name:format_tags=material_package_name "
        "-of default=noprint_wrappers=1 '" +
            output.string() + "'",
        &status);
    EXPECT_EQ(status, 0) << probe;
    for (const std::string& expected : {std::string("codec_name=") + preset.codec, std::string("nb_read_frames=12"),
                                        std::string("TAG:timecode=01:00:00:00"), std::string("TAG:reel_name=A001")})
        EXPECT_NE(probe.find(expected), std::string::npos) << expected << " in\n" << probe;
    const std::string info = tovaline_test::media::RunProgram("mediainfo --Full '" + output.string() + "'", &status);
    EXPECT_EQ(status, 0);
    // mediainfo names the clip by the material package, and gives the timecode
    // track of the source package the file's clip refers to: the tape's own,
    // which starts at midnight (the clip's 01:00:00:00 is where the reference
    // points into it, as ffprobe reads above).
    using tovaline_test::media::MediaInfoField;
    EXPECT_EQ(MediaInfoField(output.string(), "General", "Format_Profile"), "OP-Atom");
    EXPECT_EQ(MediaInfoField(output.string(), "Video", "FrameCount"), "12");
    EXPECT_EQ(MediaInfoField(output.string(), "General", "PackageName"), "A001");
    EXPECT_EQ(MediaInfoField(output.string(), "Other", "TimeCode_Settings"), "Source Package");
    EXPECT_EQ(MediaInfoField(output.string(), "Other", "TimeCode_FirstFrame"), "00:00:00:00");
    EXPECT_EQ(info.find("IsTruncated"), std::string::npos) << "the byte counts reach as far as the file\n" << info;
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Presets, TranscodeEndToEnd, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<Preset>& info) { return std::string(info.param.name); });

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Listing(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs of the console program that end before their time: the sample maker
// writes a 6-frame clip of 64x36 DPX frames and its batch file, and the console
// program's runs over it are signalled, doubled, or given an output they cannot
// write. Whatever happens, the output's name holds a whole file or the earlier one.
class InterruptedTranscode : public ::testing::Test {
protected:
    static constexpr int kFrames = 6;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrepareFolder());
        if (IsSkipped())
            return;
        int status = 0;
        const std::string made =
            tovaline_test::media::RunProgram(m_environment + "'" + m_bin + "/tvsample' '" + m_folder.string() + "' " +
                                                 std::to_string(kFrames) + " 64 36 mxf 8 1 2>&1",
                                             &status);
        ASSERT_EQ(status, 0) << made;
        m_batch = m_folder / "A001.xml";
        m_out = m_folder / "out";
        m_output = m_out / "A001.mxf";
        // The batch file again, from the scan of the frames, with an output of 720
        // 24p (format 1), the smallest picture the presets offer: a frame still
        // fills more than the partial file's first megabyte, at less than half the
        // work of 1080.
        using tovaline_test::media::Quoted;
        const std::string scanned = tovaline_test::media::RunProgram(
            m_environment + Quoted(m_bin + "/tvsample") + " --scan " + Quoted((m_folder / "A001").string()) + " " +
                Quoted(m_batch.string()) + " " + Quoted(m_output.string()) + " 1 8 1 2>&1",
            &status);
        ASSERT_EQ(status, 0) << scanned;
    }
    // A scratch folder with a copy of the build's registry.
    void PrepareFolder()
    {
        if (!std::filesystem::exists(m_bin + "/Tovaline") || !std::filesystem::exists(m_bin + "/tvsample"))
            GTEST_SKIP() << "the console program is not part of this build";
        if (!tovaline_test::media::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffprobe is not installed";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("interrupted_") + info->name());
        const std::string registry = (m_folder / "registry.db").string();
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin + "/../registry.db", registry));
        m_environment = "TOVALINE_REGISTRY='" + registry + "' ";
    }
    void TearDown() override
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    // A whole run, with its words on both streams.
    int RunToEnd(std::string& words, const std::string& before = std::string()) const
    {
        int status = 0;
        words = tovaline_test::media::RunProgram(
            m_environment + before + "'" + m_bin + "/Tovaline' '" + m_batch.string() + "' 2>&1", &status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A run in the background, its words into <folder>/<name>.log.
    pid_t Start(const std::string& name) const
    {
        std::vector<std::string> texts;
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("TOVALINE_REGISTRY=", 0) != 0)
                texts.emplace_back(*entry);
        texts.push_back("TOVALINE_REGISTRY=" + (m_folder / "registry.db").string());
        std::vector<char*> environment;
        for (std::string& text : texts)
            environment.push_back(text.data());
        environment.push_back(nullptr);
        std::string program = m_bin + "/Tovaline";
        std::string batch = m_batch.string();
        char* argv[] = {program.data(), batch.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (m_folder / (name + ".log")).string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        return spawned == 0 ? pid : -1;
    }

    // The exit status of a started run; 128 + the signal for a killed one.
    static int Wait(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    // Stops a started run as soon as its output, which shows no name while it is written,
    // holds frames; false when the run ended first.
    bool StopWhileWriting(pid_t pid) const
    {
        const timespec pause{0, 200000};
        for (;;) {
            if (!tovaline_test::NamelessFileOf(pid, m_out, 1 << 20).empty()) {
                kill(pid, SIGSTOP);
                return true;
            }
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                return false;
            nanosleep(&pause, nullptr);
        }
    }

    // Every frame decodes, as an independent reader counts them.
    int DecodedFrames(const std::filesystem::path& file) const
    {
        int status = 0;
        const std::string probe =
            tovaline_test::media::RunProgram("ffprobe -v error -err_detect explode -count_frames -select_streams v:0 "
                                             "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                                 file.string() + "'",
                                             &status);
        return status == 0 ? std::atoi(probe.c_str()) : -1;
    }

    void WriteEarlierOutput() const { std::ofstream(m_output, std::ios::binary) << "an earlier good output"; }

    std::string m_bin = TOVALINE_BIN_DIR;
    std::string m_environment;
    std::filesystem::path m_folder;
    std::filesystem::path m_batch;
    std::filesystem::path m_out;
    std::filesystem::path m_output;
};

TEST_F(InterruptedTranscode, ASignalledRunLeavesTheEarlierOutputAndTheNextRunLeavesNothingElse)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        WriteEarlierOutput();
        const pid_t run = Start("signalled");
        ASSERT_GT(run, 0);
        ASSERT_TRUE(StopWhileWriting(run)) << "the run ended before it could be signalled";
        kill(run, signal);
        kill(run, SIGCONT);
        const int status = Wait(run);
        EXPECT_EQ(ReadFile(m_output), "an earlier good output");
        if (signal == SIGKILL) {
            // Only the lock stays, never a file under the final name: the output, which had no
            // name, went with the run.
            EXPECT_EQ(status, 128 + SIGKILL);
            EXPECT_EQ(Listing(m_out), (std::set<std::string>{"A001.mxf", ".A001.mxf.lock"}));
        } else {
            // The run stops at its next frame, removes what it wrote and reports a cancel.
            EXPECT_EQ(status, 4) << ReadFile(m_folder / "signalled.log");
            EXPECT_NE(ReadFile(m_folder / "signalled.log").find("has been cancelled"), std::string::npos);
            EXPECT_EQ(Listing(m_out), std::set<std::string>{"A001.mxf"});
        }
    }
    std::string words;
    ASSERT_EQ(RunToEnd(words), 0) << words;
    EXPECT_EQ(Listing(m_out), std::set<std::string>{"A001.mxf"});
    EXPECT_EQ(DecodedFrames(m_output), kFrames);
}

TEST_F(InterruptedTranscode, OfTwoRunsOnOneBatchFileOnlyOneWrites)
{
    std::string words;
    ASSERT_EQ(RunToEnd(words), 0) << words;
    struct stat earlier {};
    ASSERT_EQ(stat(m_output.c_str(), &earlier), 0);
    const std::string earlierBytes = ReadFile(m_output);

    const pid_t first = Start("first");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(StopWhileWriting(first)) << "the first run ended before the second started";
    const std::set<std::string> during = Listing(m_out);
    EXPECT_EQ(RunToEnd(words), 4) << words;
    EXPECT_NE(words.find(m_output.string() + " is being written by another transcode (process " +
                         std::to_string(first) + ")"),
              std::string::npos)
        << words;
    // The second run touched nothing: the earlier file and the first run's files are as they were.
    EXPECT_EQ(Listing(m_out), during);
    EXPECT_EQ(ReadFile(m_output), earlierBytes);

    kill(first, SIGCONT);
    EXPECT_EQ(Wait(first), 0) << ReadFile(m_folder / "first.log");
    EXPECT_EQ(Listing(m_out), std::set<std::string>{"A001.mxf"});
    EXPECT_EQ(DecodedFrames(m_output), kFrames);
    // The earlier file was replaced by the rename, never written over.
    struct stat replaced {};
    ASSERT_EQ(stat(m_output.c_str(), &replaced), 0);
    EXPECT_NE(replaced.st_ino, earlier.st_ino);
}

TEST_F(InterruptedTranscode, AFrameThatCannotBeReadFailsTheRunAndLeavesTheEarlierOutput)
{
    WriteEarlierOutput();
    std::ofstream(m_folder / "A001" / "A001.0086403.dpx", std::ios::binary | std::ios::trunc) << "not a picture";
    std::string words;
    EXPECT_EQ(RunToEnd(words), 4) << words;
    // The frame that failed is reported once; the frames its failure stopped are not.
    const std::string failed = "Reading frame 0 of \"" + (m_folder / "A001" / "A001.0086403.dpx").string() +
                               "\" failed: its first bytes are not the magic number of a DPX file";
    const std::size_t first = words.find(failed);
    EXPECT_NE(first, std::string::npos) << words;
    EXPECT_EQ(words.find(failed, first + 1), std::string::npos) << words;
    EXPECT_EQ(words.find("Writing frame"), std::string::npos) << words;
    EXPECT_EQ(ReadFile(m_output), "an earlier good output");
    EXPECT_EQ(Listing(m_out), std::set<std::string>{"A001.mxf"});
}

// Frames of rising grey levels that FFmpeg makes in place of the sample maker's:
// while the next frames are read ahead of the threads that code them, the frames
// reach the file in their order; a frame in the middle that cannot be read is
// the run's failure, named once, and stops the run before anything is written.
TEST_F(InterruptedTranscode, FramesReadAheadKeepTheirOrderAndABrokenOneInTheMiddleStopsTheRun)
{
    constexpr int kLevels = 8;
    const std::filesystem::path source = m_folder / "A001";
    std::filesystem::remove_all(source);
    std::filesystem::create_directories(source);
    int status = 0;
    using tovaline_test::media::Quoted;
    const std::string drawn = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "\"color=c=black:s=64x36:r=24,format=rgb24,geq=r='20+24*N':g='20+24*N':b='20+24*N'\" -frames:v " +
            std::to_string(kLevels) + " -pix_fmt gbrp10le -start_number 86400 " +
            Quoted((source / "A001.%07d.dpx").string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << drawn;
    const std::string scanned = tovaline_test::media::RunProgram(
        m_environment + Quoted(m_bin + "/tvsample") + " --scan " + Quoted(source.string()) + " " +
            Quoted(m_batch.string()) + " " + Quoted(m_output.string()) + " 1 8 1 2>&1",
        &status);
    ASSERT_EQ(status, 0) << scanned;

    std::string words;
    ASSERT_EQ(RunToEnd(words), 0) << words;
    const std::string pictures = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -i " + Quoted(m_output.string()) + " -vf scale=16:9:flags=area -f rawvideo -pix_fmt gray -",
        &status);
    ASSERT_EQ(status, 0);
    constexpr std::size_t kFrameBytes = 16 * 9;
    ASSERT_EQ(pictures.size(), kLevels * kFrameBytes);
    // Each frame's mean grey lies near its own level and above the one before it.
    double previous = 0;
    for (int i = 0; i < kLevels; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < kFrameBytes; ++k)
            sum += static_cast<unsigned char>(pictures[i * kFrameBytes + k]);
        const double mean = sum / kFrameBytes;
        EXPECT_NEAR(mean, 20 + 24 * i, 4.0) << "frame " << i;
        EXPECT_GT(mean, previous) << "frame " << i;
        previous = mean;
    }

    WriteEarlierOutput();
    const std::filesystem::path broken = source / "A001.0086405.dpx";
    std::ofstream(broken, std::ios::binary | std::ios::trunc) << "not a picture";
    EXPECT_EQ(RunToEnd(words), 4) << words;
    const std::string failed =
        "Reading frame 0 of \"" + broken.string() + "\" failed: its first bytes are not the magic number of a DPX file";
    const std::size_t first = words.find(failed);
    EXPECT_NE(first, std::string::npos) << words;
    EXPECT_EQ(words.find(failed, first + 1), std::string::npos) << words;
    EXPECT_EQ(words.find("Writing frame"), std::string::npos) << words;
    EXPECT_EQ(ReadFile(m_output), "an earlier good output");
    EXPECT_EQ(Listing(m_out), std::set<std::string>{"A001.mxf"});
}

// Output folders that cannot take the file: missing, read-only, full. The last
// two are made in a mount namespace of the run's own, where one may be made.
TEST_F(InterruptedTranscode, AnOutputThatCannotBeWrittenFailsCleanly)
{
    std::string words;
    std::filesystem::remove_all(m_out);
    const std::set<std::string> before = Listing(m_folder);
    EXPECT_EQ(RunToEnd(words), 4) << words;
    EXPECT_NE(words.find("The folder of " + m_output.string() + " does not exist."), std::string::npos) << words;
    EXPECT_EQ(Listing(m_folder), before) << "nothing is made in place of the missing folder";

    std::filesystem::create_directories(m_out);
    int status = 0;
    tovaline_test::media::RunProgram("unshare -m true 2>&1", &status);
    if (status != 0)
        GTEST_SKIP() << "no mount namespace may be made here, so no read-only or full folder either";
    struct Case {
        const char* name;
        const char* mount;
        const char* expected;
        const char* reason; // what standard error says of the failure
    };
    const Case cases[] = {
        {"read-only", "mount --bind \"$OUT\" \"$OUT\" && mount -o remount,bind,ro \"$OUT\"", "cannot be written",
         "cannot be written"},
        // Room for the earlier file and little more than one frame.
        {"full", "mount -t tmpfs -o size=6m tmpfs \"$OUT\" && cp \"$EARLIER\" \"$OUT/A001.mxf\"",
         "Transcode failed from xml file", "failed: No space left on device (0x80030070)."},
    };
    const std::filesystem::path earlier = m_folder / "earlier";
    std::ofstream(earlier, std::ios::binary) << "an earlier good output";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(earlier, m_output, std::filesystem::copy_options::overwrite_existing);
        // The run and what it left, seen inside the namespace.
        std::ofstream(m_folder / "inside.sh")
            << "OUT='" << m_out.string() << "'\nEARLIER='" << earlier.string() << "'\n"
            << c.mount << " || exit 99\n'" << m_bin << "/Tovaline' '" << m_batch.string() << "' 2>'"
            << (m_folder / "inside.err").string() << "'\n"
            << "echo \"status=$?\"\nls -A \"$OUT\"\ncat \"$OUT/A001.mxf\"\n";
        const std::string inside = tovaline_test::media::RunProgram(
            m_environment + "unshare -m sh '" + (m_folder / "inside.sh").string() + "' 2>&1", &status);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 99)
            GTEST_SKIP() << "the " << c.name << " folder could not be mounted here: " << inside;
        const std::string error = ReadFile(m_folder / "inside.err");
        EXPECT_NE((inside + error).find(c.expected), std::string::npos) << inside << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        const std::size_t end = inside.find("status=");
        ASSERT_NE(end, std::string::npos) << inside;
        EXPECT_EQ(inside.substr(end), "status=4\nA001.mxf\nan earlier good output") << inside;
    }
}

// The same runs for a clip with sound whose batch asks for its side files: the
// WAV file of all channels in "Wav" and one audio MXF file per channel, written
// by the product's own writers. The source is a half-second movie of 64x36
// pictures and two channels of 24-bit sound, scanned by the library itself.
class InterruptedSideAudio : public InterruptedTranscode {
protected:
    static constexpr int kChannels = 2;
    static constexpr int kRate = 48000;
    static constexpr int kSamples = kRate / 2;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrepareFolder());
        if (IsSkipped())
            return;
        if (!tovaline_test::media::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
        using tovaline_test::media::Quoted;
        std::filesystem::create_directories(m_folder / "source");
        m_source = m_folder / "source" / "S001.mov";
        m_batch = m_folder / "S001.xml";
        m_out = m_folder / "out";
        m_output = m_out / "S001.mxf";
        int status = 0;
        // A different tone in each channel, so that a channel file holding the other shows.
        // The output is 720 24p (format 1), the smallest picture the presets offer.
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=24 -f lavfi -i "
            "'aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(1000*2*PI*t):s=" +
                std::to_string(kRate) + "' -t 0.5 -c:v prores_ks -c:a pcm_s24le " + Quoted(m_source.string()) +
                " 2>&1 && " + m_environment + Quoted(m_bin + "/tvsample") + " --scan " +
                Quoted((m_folder / "source").string()) + " " + Quoted(m_batch.string()) + " " +
                Quoted(m_output.string()) + " 1 8 1 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        // A clip with sound asks for its channel files; the WAV file is asked for here.
        std::string batch = ReadFile(m_batch);
        ASSERT_NE(batch.find("<AudioChannelCount>2</AudioChannelCount>"), std::string::npos) << batch;
        ASSERT_NE(batch.find("<UseMXFAudio>true</UseMXFAudio>"), std::string::npos) << batch;
        const std::string wav = "<UseWAVAudio>false</UseWAVAudio>";
        const std::size_t at = batch.find(wav);
        ASSERT_NE(at, std::string::npos) << batch;
        batch.replace(at, wav.size(), "<UseWAVAudio>true</UseWAVAudio>");
        std::ofstream(m_batch, std::ios::binary | std::ios::trunc) << batch;
    }

    // The final names of the output and its side files, relative to the output folder.
    static std::vector<std::string> FinalNames()
    {
        return {"S001.mxf", "S001_audio_0.mxf", "S001_audio_1.mxf", "Wav/S001_audio.wav"};
    }

    // Both folders' listings as relative names ("Wav/..." for the WAV folder).
    std::set<std::string> Everything() const
    {
        std::set<std::string> names = Listing(m_out);
        for (const std::string& name : Listing(m_out / "Wav"))
            names.insert("Wav/" + name);
        return names;
    }

    void WriteEarlierOutputs() const
    {
        std::filesystem::create_directories(m_out / "Wav");
        for (const std::string& name : FinalNames())
            std::ofstream(m_out / name, std::ios::binary | std::ios::trunc) << "an earlier good " << name;
    }

    // A file's sound as FFmpeg decodes it, in steps of a 16-bit sample: one
    // channel, or all interleaved when channel is negative.
    static std::vector<double> DecodedSamples(const std::filesystem::path& file, int channel)
    {
        using tovaline_test::media::Quoted;
        const std::string pan =
            channel < 0 ? std::string() : " -af " + Quoted("pan=mono|c0=c" + std::to_string(channel));
        int status = 0;
        const std::string bytes =
            tovaline_test::media::RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file.string()) + " -map 0:a:0" +
                                                 pan + " -f s32le -acodec pcm_s32le - 2>/dev/null",
                                             &status);
        std::vector<double> samples;
        if (status != 0)
            return samples;
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k)
                word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
            samples.push_back(static_cast<std::int32_t>(word) / 65536.0);
        }
        return samples;
    }

    // The largest difference of two decodings, or -1 when their lengths differ.
    static double LargestDifference(const std::vector<double>& a, const std::vector<double>& b)
    {
        if (a.size() != b.size())
            return -1;
        double largest = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::abs(a[i] - b[i]));
        return largest;
    }

    // A good run's side files are whole: an independent reader finds each one's
    // channels, rate and length, and decodes the source's sound in it.
    void ExpectWholeSideFiles() const
    {
        struct Expected {
            std::string name;
            int channels;
            int sourceChannel; // -1: all channels interleaved
        };
        const Expected files[] = {
            {"Wav/S001_audio.wav", kChannels, -1}, {"S001_audio_0.mxf", 1, 0}, {"S001_audio_1.mxf", 1, 1}};
        for (const Expected& file : files) {
            SCOPED_TRACE(file.name);
            const std::filesystem::path path = m_out / file.name;
            int status = 0;
            const std::string probe = tovaline_test::media::RunProgram(
                "ffprobe -v error -err_detect explode -select_streams a:0 -show_entries stream=channels,sample_rate "
                "-of default=noprint_wrappers=1 " +
                    tovaline_test::media::Quoted(path.string()),
                &status);
            EXPECT_EQ(status, 0) << probe;
            EXPECT_EQ(probe,
                      "sample_rate=" + std::to_string(kRate) + "\nchannels=" + std::to_string(file.channels) + "\n");
            const std::vector<double> written = DecodedSamples(path, -1);
            EXPECT_EQ(written.size(), std::size_t(file.channels) * kSamples);
            // 24-bit source samples in 16-bit files, converted through floats: each
            // within two steps of its source sample (the other channel's tone is far off).
            const double difference = LargestDifference(written, DecodedSamples(m_source, file.sourceChannel));
            EXPECT_GE(difference, 0);
            EXPECT_LT(difference, 2.0);
        }
    }

    std::filesystem::path m_source;
};

TEST_F(InterruptedSideAudio, ASignalledRunLeavesNoSideFileUnderItsNameAndTheNextWritesThemWhole)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        WriteEarlierOutputs();
        const pid_t run = Start("signalled");
        ASSERT_GT(run, 0);
        // The side files are written before the pictures and take their names with them at the end.
        ASSERT_TRUE(StopWhileWriting(run)) << "the run ended before it could be signalled\n"
                                           << ReadFile(m_folder / "signalled.log");
        kill(run, signal);
        kill(run, SIGCONT);
        const int status = Wait(run);
        for (const std::string& name : FinalNames())
            EXPECT_EQ(ReadFile(m_out / name), "an earlier good " + name) << name;
        const std::vector<std::string> finals = FinalNames();
        std::set<std::string> expected(finals.begin(), finals.end());
        expected.insert("Wav");
        if (signal == SIGKILL) {
            // Only their locks stay beside the earlier files: the files the run wrote had no
            // names, and went with it.
            EXPECT_EQ(status, 128 + SIGKILL);
            for (const std::string name : {"S001.mxf", "S001_audio_0.mxf", "S001_audio_1.mxf"})
                expected.insert("." + name + ".lock");
            expected.insert("Wav/.S001_audio.wav.lock");
        } else {
            // The run stops at its next frame and removes every file it wrote.
            EXPECT_EQ(status, 4) << ReadFile(m_folder / "signalled.log");
            EXPECT_NE(ReadFile(m_folder / "signalled.log").find("has been cancelled"), std::string::npos);
        }
        EXPECT_EQ(Everything(), expected);
    }
    std::string words;
    ASSERT_EQ(RunToEnd(words), 0) << words;
    const std::vector<std::string> finals = FinalNames();
    std::set<std::string> expected(finals.begin(), finals.end());
    expected.insert("Wav");
    EXPECT_EQ(Everything(), expected);
    ExpectWholeSideFiles();
}

// A batch that asks for more frames than its movie holds fails at the first
// frame past the movie's end, says so once, and keeps the earlier outputs.
TEST_F(InterruptedSideAudio, AFramePastTheMoviesEndIsNamedAsSuch)
{
    std::string batch = ReadFile(m_batch);
    const std::string frames = "<Frames>12</Frames>";
    const std::size_t at = batch.find(frames);
    ASSERT_NE(at, std::string::npos) << batch;
    batch.replace(at, frames.size(), "<Frames>15</Frames>");
    // The pictures alone: the side files are not what this is about.
    for (const std::string kind : {"WAV", "MXF"}) {
        const std::string wanted = "<Use" + kind + "Audio>true</Use" + kind + "Audio>";
        const std::size_t use = batch.find(wanted);
        ASSERT_NE(use, std::string::npos) << batch;
        batch.replace(use, wanted.size(), "<Use" + kind + "Audio>false</Use" + kind + "Audio>");
    }
    std::ofstream(m_batch, std::ios::binary | std::ios::trunc) << batch;
    WriteEarlierOutputs();
    std::string words;
    EXPECT_EQ(RunToEnd(words), 4) << words;
    const std::string failed = "Reading frame 12 of \"" + m_source.string() +
                               "\" failed: it is past the end of the movie, which has 12 frames (0x80070057).";
    const std::size_t first = words.find(failed);
    EXPECT_NE(first, std::string::npos) << words;
    EXPECT_EQ(words.find(failed, first + 1), std::string::npos) << words;
    EXPECT_EQ(words.find("Reading frame 13"), std::string::npos) << words;
    for (const std::string& name : FinalNames())
        EXPECT_EQ(ReadFile(m_out / name), "an earlier good " + name) << name;
}

// A side file that meets a full disk names the file and the cause in words,
// once, and the run writes nothing more. The disk is a tmpfs filled to its last
// block in a mount namespace of the run's own, where one may be made; the
// blocks left free are those that the lock files of the output and its side
// files take, one each.
TEST_F(InterruptedSideAudio, ASideFileOnAFullDiskSaysWhy)
{
    int status = 0;
    tovaline_test::media::RunProgram("unshare -m true 2>&1", &status);
    if (status != 0)
        GTEST_SKIP() << "no mount namespace may be made here, so no full folder either";
    const std::filesystem::path earlier = m_folder / "earlier";
    std::ofstream(earlier, std::ios::binary) << "an earlier good output";
    std::filesystem::create_directories(m_out);
    const std::filesystem::path error = m_folder / "inside.err";
    std::ofstream(m_folder / "inside.sh")
        << "OUT='" << m_out.string() << "'\n"
        << "mount -t tmpfs -o size=1m tmpfs \"$OUT\" && cp '" << earlier.string() << "' \"$OUT/S001.mxf\" || exit 99\n"
        << "head -c " << 4096 * FinalNames().size() << " /dev/zero >\"$OUT/room\"\n"
        << "dd if=/dev/zero of=\"$OUT/fill\" bs=64k 2>/dev/null\nrm \"$OUT/room\"\n'" << m_bin << "/Tovaline' '"
        << m_batch.string()
        << "' 2>'" << error.string() << "'\necho \"status=$?\"\nls -A \"$OUT\"\ncat \"$OUT/S001.mxf\"\n";
    const std::string inside = tovaline_test::media::RunProgram(
        m_environment + "unshare -m sh '" + (m_folder / "inside.sh").string() + "' 2>&1", &status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99)
        GTEST_SKIP() << "the full folder could not be mounted here: " << inside;
    const std::string words = ReadFile(error);
    const std::string failed = "Writing the WAV side audio of \"" + m_output.string() + "\" from \"" +
                               m_source.string() + "\" failed: No space left on device (0x80070070).";
    const std::size_t first = words.find(failed);
    EXPECT_NE(first, std::string::npos) << words;
    EXPECT_EQ(words.find(failed, first + 1), std::string::npos) << words;
    EXPECT_EQ(words.find("(0x80004005)"), std::string::npos) << words;
    const std::size_t end = inside.find("status=");
    ASSERT_NE(end, std::string::npos) << inside;
    EXPECT_EQ(inside.substr(end), "status=4\nS001.mxf\nfill\nan earlier good output") << inside;
}

} // namespace
