// The side audio of a clip with sound, written by the console program beside
// its output: the WAV file of all channels in "Wav" and one MXF OP-Atom file per
// channel. An independent reader must find each file whole, at the source's
// rate and sample size, and decode exactly the source's samples from it.
#include "console_fixture.h"

#include <tovaline_testing/media_decode.h>

#include <sstream>

namespace console_test {
namespace {

using tovaline_test::media::Quoted;

struct SideSound {
    const char* name;
    const char* file;   // the source, in Work()/clip
    const char* encode; // FFmpeg's options for the sound (the picture is always the same)
    int channels;
    int bits; // the sample size the side files keep
};

void PrintTo(const SideSound& sound, std::ostream* out)
{
    *out << sound.name;
}

const SideSound kSounds[] = {
    {"Pcm24Stereo", "clip.mov", "-c:a pcm_s24le", 2, 24},
    {"Pcm24Mono", "clip.mov", "-c:a pcm_s24le -ac 1", 1, 24},
    {"Pcm16Stereo", "clip.mov", "-c:a pcm_s16le", 2, 16},
    {"Pcm16Mono", "clip.mov", "-c:a pcm_s16le -ac 1", 1, 16},
};

constexpr int kRate = 48000;
// Three frames at 25 frames a second.
constexpr int kSamples = kRate * 3 / 25;

// The sound of a file as FFmpeg decodes it: the first sound stream, or one
// channel of it, as little-endian samples of the given size.
std::string DecodedPcm(const fs::path& file, int bits, int channel = -1)
{
    const std::string pan = channel < 0 ? "" : " -af " + Quoted("pan=mono|c0=c" + std::to_string(channel));
    const std::string format = bits == 24 ? "s24le" : "s16le";
    int status = 0;
    const std::string pcm =
        tovaline_test::media::RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file.string()) + " -map 0:a:0" + pan +
                                             " -f " + format + " -c:a pcm_" + format + " - 2>/dev/null",
                                         &status);
    return status == 0 ? pcm : std::string();
}

class ConsoleSideAudioTest : public ConsoleTest, public ::testing::WithParamInterface<SideSound> {
protected:
    // Work/clip/<file>: three small pictures and a different tone in each channel,
    // loud enough to use the top bits of a sample; the batch file for the clip the
    // library's scan finds there, asking for both kinds of side file.
    void MakeClipAndBatch(const SideSound& sound, const fs::path& batch, const fs::path& output)
    {
        CopyPlugIns();
        fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
        fs::create_directories(Work() / "clip");
        fs::create_directories(output.parent_path());
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i " +
                Quoted("aevalsrc=0.9*sin(440*2*PI*t)|0.7*sin(1000*2*PI*t):s=" + std::to_string(kRate)) +
                " -t 0.12 -c:v prores_ks " + sound.encode + " " + Quoted((Work() / "clip" / sound.file).string()) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        // The sample maker scans the folder and writes the batch file of its clip: 720 25p,
        // 8-bit uncompressed pictures.
        const std::string written = tovaline_test::media::RunProgram(
            "TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
                Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --scan " + Quoted((Work() / "clip").string()) +
                " " + Quoted(batch.string()) + " " + Quoted(output.string()) + " 2 8 1 2>&1",
            &status);
        ASSERT_EQ(status, 0) << written;
        std::string text = ReadAll(batch);
        const std::string count = "<AudioChannelCount>" + std::to_string(sound.channels) + "</AudioChannelCount>";
        ASSERT_NE(text.find(count), std::string::npos) << text;
        ASSERT_NE(text.find("<UseMXFAudio>true</UseMXFAudio>"), std::string::npos) << text;
        const std::string wav = "<UseWAVAudio>false</UseWAVAudio>";
        const std::size_t at = text.find(wav);
        ASSERT_NE(at, std::string::npos) << text;
        WriteText(batch, text.replace(at, wav.size(), "<UseWAVAudio>true</UseWAVAudio>"));
    }
};

TEST_P(ConsoleSideAudioTest, SideFilesHoldTheSourcesSamplesAtItsSampleSize)
{
    const SideSound& sound = GetParam();
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    const fs::path batch = Work() / "clip.xml";
    const fs::path out = Work() / "out";
    ASSERT_NO_FATAL_FAILURE(MakeClipAndBatch(sound, batch, out / "clip.mxf"));
    const fs::path source = Work() / "clip" / sound.file;

    ASSERT_EQ(DecodedPcm(source, sound.bits).size(), std::size_t(kSamples) * sound.channels * (sound.bits / 8));

    const RunResult run = Run({batch.string()});
    ASSERT_EQ(run.status, 0) << run.output << run.error;

    struct Expected {
        std::string name;
        int channels;
        int sourceChannel; // -1: all channels interleaved
    };
    std::vector<Expected> files = {{"Wav/clip_audio.wav", sound.channels, -1}};
    for (int channel = 0; channel < sound.channels; ++channel)
        files.push_back({"clip_audio_" + std::to_string(channel) + ".mxf", 1, channel});
    for (const Expected& file : files) {
        SCOPED_TRACE(file.name);
        const fs::path path = out / file.name;
        int status = 0;
        const std::string probe = tovaline_test::media::RunProgram(
            "ffprobe -v error -err_detect explode -show_entries "
            "stream=codec_type,channels,sample_rate,bits_per_sample,duration_ts -of compact " +
                Quoted(path.string()) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << probe;
        // Every stream is listed, so that a file with a second sound track shows.
        std::string sounds;
        std::istringstream lines(probe);
        for (std::string line; std::getline(lines, line);)
            if (line.find("codec_type=audio") != std::string::npos)
                sounds += line + "\n";
        EXPECT_EQ(sounds, "stream|codec_type=audio|sample_rate=" + std::to_string(kRate) + "|channels=" +
                              std::to_string(file.channels) + "|bits_per_sample=" + std::to_string(sound.bits) +
                              "|duration_ts=" + std::to_string(kSamples) + "\n")
            << probe;
        const std::string written = DecodedPcm(path, sound.bits);
        EXPECT_EQ(written.size(), std::size_t(kSamples) * file.channels * (sound.bits / 8));
        EXPECT_TRUE(written == DecodedPcm(source, sound.bits, file.sourceChannel)) << "the samples differ";
    }
    // Each channel file is an OP-Atom file (operational pattern byte 13 is 0x10).
    for (int channel = 0; channel < sound.channels; ++channel)
        EXPECT_EQ(tovaline_test::media::RunProgram(
                      "ffprobe -v error -show_entries format_tags=operational_pattern_ul "
                      "-of default=noprint_wrappers=1:nokey=1 " +
                      Quoted((out / ("clip_audio_" + std::to_string(channel) + ".mxf")).string()))
                      .substr(0, 29),
                  "060e2b34.04010102.0d010201.10");
}

INSTANTIATE_TEST_SUITE_P(Sounds, ConsoleSideAudioTest, ::testing::ValuesIn(kSounds),
                         [](const ::testing::TestParamInfo<SideSound>& info) { return std::string(info.param.name); });

} // namespace
} // namespace console_test
