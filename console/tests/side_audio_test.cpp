// The side audio of a clip with sound, written by the console program beside
// its output: the WAV file of all channels in "Wav" and one MXF OP-Atom file per
// channel. An independent reader must find each file whole, at the source's
// rate and sample size, and decode exactly the source's samples from it.
#include "console_fixture.h"

#include <tovaline_testing/media_decode.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace console_test {
namespace {

using tovaline_test::media::Quoted;

struct SideSound {
    const char* name;
    const char* file;   // the source, in Work()/clip
    const char* encode; // FFmpeg's options for the picture (when there is one) and the sound
    bool picture;       // a movie; else a sound file, a clip of its own
    int channels;
    int bits;                       // the sample size the side files keep
    bool lossy;                     // a lossy source: its decode is matched within one step of a sample
    int tracks = 0;                 // one mono track a channel, as cameras write them; 0: one track of them all
    const char* size = "64x36";     // the picture's
    const char* timecode = nullptr; // the source's, which the picture file starts at
    int lastTrackRate = 0;          // the last mono track made at this rate, when given
    // The words on standard error and in the scan's report that name the tracks
    // left out, when the clip cannot take them all.
    const char* leftOut = nullptr;
    int frames = 3; // the picture's, at 25 frames a second; the sound is made as long
    // The samples the side files hold when not the picture's length: a lossy stream's
    // whole frames, as FFmpeg decodes them.
    int samples = 0;
    // A movie cut or joined from the one made, of `made` frames: FFmpeg's options
    // that write the clip ("{clip}") from it ("{coded}", or "{list}", a list that
    // names it twice); `frames` are then those FFmpeg presents from the clip.
    const char* trim = nullptr;
    int made = 0;
    // The samples FFmpeg decodes from a sound that ends before the pictures: the
    // side files hold them, then silence to the pictures' end.
    int decoded = 0;
};

void PrintTo(const SideSound& sound, std::ostream* out)
{
    *out << sound.name;
}

const SideSound kSounds[] = {
    {"Pcm24Stereo", "clip.mov", "-c:v prores_ks -c:a pcm_s24le", true, 2, 24, false},
    {"Pcm24Mono", "clip.mov", "-c:v prores_ks -c:a pcm_s24le -ac 1", true, 1, 24, false},
    {"Pcm16Stereo", "clip.mov", "-c:v prores_ks -c:a pcm_s16le", true, 2, 16, false},
    {"Pcm16Mono", "clip.mov", "-c:v prores_ks -c:a pcm_s16le -ac 1", true, 1, 16, false},
    // AAC starts with the encoder's priming samples and ends padded to a whole
    // packet: the side files hold the stream's own samples, from its start to
    // its duration, as FFmpeg's decode gives them once cut to that duration.
    {"H264AacStereoMp4", "clip.mp4", "-c:v libx264 -c:a aac", true, 2, 16, true},
    {"Wav24Stereo", "clip.wav", "-c:a pcm_s24le", false, 2, 24, false},
    {"Aiff16Mono", "clip.aif", "-c:a pcm_s16be -ac 1", false, 1, 16, false},
    {"Aiff24Stereo", "clip.aif", "-c:a pcm_s24be", false, 2, 24, false},
    // AIFF-C as FFmpeg writes what AIFF cannot hold: little-endian samples
    // ("sowt"), and floats ("fl32", here of 16-bit steps, which 24-bit side
    // files hold exactly).
    {"AifcLittleEndian16Stereo", "clip.aif", "-c:a pcm_s16le", false, 2, 16, false},
    {"AifcFloat32Stereo", "clip.aif", "-af aformat=sample_fmts=s16 -c:a pcm_f32be", false, 2, 24, false},
    // MXF files of other programs (OP1a), read by the movie decoder: one track
    // of both channels, or one mono track each; and a camera's MOV of eight mono tracks.
    {"Mpeg2MxfPcm24Stereo", "clip.mxf", "-c:v mpeg2video -q:v 2 -c:a pcm_s24le -f mxf", true, 2, 24, false, 0, "64x36",
     "10:00:00:00"},
    {"DnxhdMxfTwoMonoTracks", "clip.mxf", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -c:a pcm_s24le -f mxf", true, 2, 24,
     false, 2, "1920x1080", "10:00:00:00"},
    {"Mpeg2MxfPcm16TwoMonoTracks", "clip.mxf", "-c:v mpeg2video -q:v 2 -c:a pcm_s16le -f mxf", true, 2, 16, false, 2},
    {"MovEightMonoTracks", "clip.mov", "-c:v prores_ks -c:a pcm_s24le", true, 8, 24, false, 8},
    // Sixteen mono tracks: the first eight are the clip's sound, the others are named.
    {"MovSixteenMonoTracks", "clip.mov", "-c:v prores_ks -c:a pcm_s24le", true, 8, 24, false, 16, "64x36", nullptr, 0,
     "sound tracks 9, 10, 11, 12, 13, 14, 15 and 16 are left out, as a clip's sound holds eight channels at most"},
    // A track at 44.1 kHz beside one at 48 kHz is converted to the first one's rate;
    // FFmpeg's converter of the same defaults gives its samples within a step.
    {"MovTracksAtTwoRates", "clip.mov", "-c:v prores_ks -c:a pcm_s16le", true, 2, 16, true, 2, "64x36", nullptr, 44100},
    // An MPEG-1 program stream with MP2 sound: each frame of 1152 samples, the last
    // one covering the end of the picture.
    {"Mpeg1ProgramStreamMp2", "clip.mpg", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", true, 2, 16, true, 0, "640x360"},
    // A second of it at 128 kb/s, whose packets each carry several frames: 42 frames of
    // 1152 samples cover the picture's 48,000 and more, though the time stamp of the
    // last packet is three frames before the end; the side files hold the pictures' span.
    // On one thread FFmpeg's encoder stamps the frames so that the stream's span of
    // stamps ends at the last frame's stamp, a frame short of its 25 frames.
    {"Mpeg1ProgramStreamMp2OneSecond", "clip.mpg", "-threads 1 -c:v mpeg1video -q:v 2 -c:a mp2 -b:a 128k -f mpeg", true,
     2, 16, true, 0, "640x360", nullptr, 0, nullptr, 25, 0, nullptr, 0, 42 * 1152},
    // DVD program streams of LPCM sound, whose length the demuxer estimates past
    // the samples they hold (of 24 bits, as FFmpeg codes a tone of floats, or 16): the
    // side files hold what decodes.
    {"DvdLpcm24ProgramStreamStereo", "clip.mpg", "-c:v mpeg2video -c:a pcm_dvd -f vob", true, 2, 24, false, 0, "64x36",
     nullptr, 0, nullptr, 10},
    {"DvdLpcm16ProgramStreamMono", "clip.mpg", "-c:v mpeg2video -c:a pcm_dvd -sample_fmt s16 -ac 1 -f vob", true, 1, 16,
     false, 0, "64x36", nullptr, 0, nullptr, 25},
    // Two of them joined: the sound of each is what it holds.
    {"JoinedDvdLpcmProgramStreams", "clip.mpg", "-c:v mpeg2video -c:a pcm_dvd -sample_fmt s16 -f vob", true, 2, 16,
     false, 0, "64x36", nullptr, 0, nullptr, 50, 0, "-f concat -safe 0 -i {list} -c copy -f vob {clip}", 25},
    // MOVs cut with their packets whole, off a key frame and on one: the sound's
    // edit, counted in milliseconds, ends past its last sample or before it; the
    // side files hold every sample FFmpeg decodes, then silence to the end of the
    // pictures (named where more than a frame of it).
    {"H264MovCutOffAKeyFramePcm16", "clip.mov", "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv422p -c:a pcm_s16le -ac 1", true,
     1, 16, false, 0, "64x36", nullptr, 0, nullptr, 27, 0, "-ss 0.36 -i {coded} -c copy -t 1 {clip}", 50, 48256},
    {"Mpeg2MovCutOnAKeyFramePcm16", "clip.mov", "-c:v mpeg2video -g 12 -c:a pcm_s16le -ac 1", true, 1, 16, false, 0,
     "64x36", nullptr, 0, nullptr, 26, 0, "-ss 0.48 -i {coded} -c copy -t 1 {clip}", 50, 48640},
    {"Mpeg2MovCutOnAKeyFramePcm24Stereo", "clip.mov", "-c:v mpeg2video -g 12 -c:a pcm_s24le", true, 2, 24, false, 0,
     "64x36", nullptr, 0, nullptr, 26, 0, "-ss 0.48 -i {coded} -c copy -t 1 {clip}", 50, 48640},
};

constexpr int kRate = 48000;

// The sound of a file as FFmpeg decodes it: all its channels (those of its
// `tracks` mono tracks one after another, else of its first sound stream), or
// one channel, as little-endian samples of the given size; `filter`, FFmpeg's
// filter on all the channels of the first stream.
// Tracks at another rate are brought to the first one's (kRate) by FFmpeg's converter
// on floats, as the movie decoder converts them.
std::string DecodedPcm(const fs::path& file, int bits, int channel = -1, int tracks = 0, const char* filter = nullptr)
{
    std::string select;
    const std::string toRate = "aformat=sample_fmts=fltp,aresample=" + std::to_string(kRate);
    if (tracks > 0 && channel >= 0) {
        select = " -map 0:a:" + std::to_string(channel) + " -af " + toRate;
    } else if (tracks > 0) {
        std::string inputs;
        std::string merged;
        for (int t = 0; t < tracks; ++t) {
            inputs += "[0:a:" + std::to_string(t) + "]" + toRate + ",aformat=channel_layouts=mono[r" +
                      std::to_string(t) + "];";
            merged += "[r" + std::to_string(t) + "]";
        }
        select = tracks == 1
                     ? " -map 0:a:0 -af " + toRate
                     : " -filter_complex " +
                           Quoted(inputs + merged + "amerge=inputs=" + std::to_string(tracks) + "[a]") + " -map [a]";
    } else {
        select = " -map 0:a:0";
        if (channel >= 0)
            select += " -af " + Quoted("pan=mono|c0=c" + std::to_string(channel));
        else if (filter)
            select += " -af " + Quoted(filter);
    }
    const std::string format = bits == 24 ? "s24le" : "s16le";
    int status = 0;
    const std::string pcm =
        tovaline_test::media::RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file.string()) + select + " -f " +
                                             format + " -c:a pcm_" + format + " - 2>/dev/null",
                                         &status);
    return status == 0 ? pcm : std::string();
}

// The stamp of the first sound frame FFmpeg decodes from a movie's first sound
// track, in its stream's time base; "N/A" for none.
std::string FirstFrameStamp(const fs::path& file)
{
    const std::string lines = tovaline_test::media::RunProgram(
        "ffprobe -v quiet -select_streams a:0 -show_entries frame=pts -of csv=p=0 " + Quoted(file.string()));
    const std::string first = lines.substr(0, lines.find('\n'));
    return first.empty() ? "N/A" : first;
}

// How a test damages the stamps of a program stream's sound packets (MPEG audio
// or AC-3): one bit of the first or second stamp (2^27 ticks, 1,491 s), the
// first byte of the middle one set to 0xFF, or every stamp in the file's second
// half moved an hour or ten hours later.
enum class SoundStamps { AsMade, FirstOneBit, SecondOneBit, InnerFirstByteFF, LaterHalfAnHourOn, LaterHalfTenHoursOn };

// The address space the console program and the movie decoder program need
// each of their own, whatever movie they read, less the sound it holds.
constexpr std::uint64_t kProgramsAddressSpace = std::uint64_t(1280) << 20;
// A sanitizer's shadow memory takes terabytes of address space: its build runs them unbounded.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceBounded = false;
#else
constexpr bool kAddressSpaceBounded = true;
#endif

// Damages the stamps of the sound packets of the program stream as `how` says.
void DamageSoundStamps(const fs::path& file, SoundStamps how)
{
    std::string bytes = ReadAll(file);
    const auto at = [&](std::size_t i) -> unsigned char& { return reinterpret_cast<unsigned char&>(bytes[i]); };
    // The stamp of each sound packet that carries one: where its five bytes lie.
    std::vector<std::size_t> stamps;
    for (std::size_t i = 0;
         (i = bytes.find(std::string("\0\0\1", 3), i)) != std::string::npos && i + 14 <= bytes.size(); ++i) {
        const bool sound = at(i + 3) == 0xC0 || at(i + 3) == 0xBD;
        if (sound && (at(i + 6) & 0xC0) == 0x80 && (at(i + 7) & 0x80) && (at(i + 9) & 0xF1) == 0x21)
            stamps.push_back(i + 9);
    }
    ASSERT_GE(stamps.size(), 8u);
    const auto read = [&](std::size_t i) {
        return (static_cast<long long>(at(i) >> 1 & 7) << 30) | (static_cast<long long>(at(i + 1)) << 22) |
               (static_cast<long long>(at(i + 2) >> 1) << 15) | (static_cast<long long>(at(i + 3)) << 7) |
               (at(i + 4) >> 1);
    };
    const auto write = [&](std::size_t i, long long pts) {
        pts &= (1LL << 33) - 1;
        at(i) = static_cast<unsigned char>((at(i) & 0xF1) | (pts >> 29 & 0x0E));
        at(i + 1) = static_cast<unsigned char>(pts >> 22);
        at(i + 2) = static_cast<unsigned char>(pts >> 14 | 1);
        at(i + 3) = static_cast<unsigned char>(pts >> 7);
        at(i + 4) = static_cast<unsigned char>(pts << 1 | 1);
    };
    switch (how) {
    case SoundStamps::AsMade: break;
    case SoundStamps::FirstOneBit: at(stamps[0] + 1) ^= 0x20; break;
    case SoundStamps::SecondOneBit: at(stamps[1] + 1) ^= 0x20; break;
    case SoundStamps::InnerFirstByteFF: at(stamps[stamps.size() / 2]) = 0xFF; break;
    case SoundStamps::LaterHalfAnHourOn:
    case SoundStamps::LaterHalfTenHoursOn:
        for (const std::size_t i : stamps)
            if (i > bytes.size() / 2)
                write(i, read(i) + (how == SoundStamps::LaterHalfAnHourOn ? 1 : 10) * 3600LL * 90000);
        break;
    }
    WriteText(file, bytes);
}

// A stream's first stamp in seconds, from its ticks (which the seconds ffprobe
// prints round to a microsecond), and the seconds of a tick.
long double StreamStart(const fs::path& file, const std::string& stream, long double* tick)
{
    const std::string said = tovaline_test::media::RunProgram("ffprobe -v quiet -select_streams " + stream +
                                                              " -show_entries stream=time_base,start_pts -of csv=p=0 " +
                                                              Quoted(file.string()));
    long long numerator = 0, denominator = 0, pts = 0;
    EXPECT_EQ(std::sscanf(said.c_str(), "%lld/%lld,%lld", &numerator, &denominator, &pts), 3) << said;
    *tick = denominator > 0 ? static_cast<long double>(numerator) / denominator : 0.0L;
    return pts * *tick;
}

// The seconds of the first picture FFmpeg shows: the stream's start, or of a
// program stream the least stamp of a picture it decodes, as a trim's first
// pictures may refer to pictures it does not hold and do not decode, and a
// reference picture is shown a frame after its decoding stamp.
long double PictureStart(const fs::path& file)
{
    long double tick = 0;
    const long double first = StreamStart(file, "v:0", &tick);
    if (file.extension() != ".mpg")
        return first;
    std::istringstream lines(tovaline_test::media::RunProgram(
        "ffprobe -v quiet -select_streams v:0 -show_entries frame=best_effort_timestamp -of csv=p=0 " +
        Quoted(file.string())));
    long long least = LLONG_MAX;
    for (std::string line; std::getline(lines, line);)
        if (long long pts = 0; std::sscanf(line.c_str(), "%lld", &pts) == 1)
            least = std::min(least, pts);
    return least == LLONG_MAX ? first : least * tick;
}

// How many pictures FFmpeg's decode of the movie's first picture stream gives
// once they are placed by their stamps at `rate` frames a second, each shown
// until the next (as an empty AVI chunk shows the picture before it again); -1
// when FFmpeg cannot read it.
int PicturesByTheirStamps(const fs::path& file, const std::string& rate)
{
    int status = 0;
    std::istringstream lines(tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -i " + Quoted(file.string()) + " -map 0:v:0 -vf fps=" + rate + " -f framemd5 -",
        &status));
    int pictures = 0;
    for (std::string line; std::getline(lines, line);)
        pictures += !line.empty() && line[0] != '#' ? 1 : 0;
    return status == 0 ? pictures : -1;
}

// Where FFmpeg places a movie's sound against its first picture, from both
// streams' first time stamps: the sample frames of silence before a sound that
// starts after it, or those of a sound that starts before it up to the sample
// under the picture's time. `byFirstFrame` takes the sound's first decoded
// frame's stamp for its start, where its first packet holds no whole frame.
void SoundPlace(const fs::path& file, long long& lead, long long& skip, bool byFirstFrame = false)
{
    const auto start = [&](const char* kind) {
        long long units = 0, per = 1;
        // One probe of the stream, its frames counted (errors fatal), gives its
        // time base and then its first stamp, a line each.
        std::istringstream said(tovaline_test::media::RunProgram(
            "ffprobe -v error -err_detect explode -count_frames -select_streams " + std::string(kind) +
            ":0 -show_entries stream=time_base,start_pts -of default=nw=1:nk=1 " + Quoted(file.string()) +
            " 2>/dev/null"));
        std::string base, pts;
        std::getline(said, base);
        std::getline(said, pts);
        EXPECT_EQ(std::sscanf(base.c_str(), "%lld/%lld", &units, &per), 2) << base;
        if (byFirstFrame && std::string(kind) == "a")
            pts = FirstFrameStamp(file);
        return static_cast<long double>(pts.empty() || pts == "N/A" ? 0 : std::stoll(pts)) * units / per;
    };
    const double offset = static_cast<double>((start("a") - PictureStart(file)) * kRate);
    lead = offset >= 0 ? std::llround(offset) : 0;
    skip = offset < 0 ? static_cast<long long>(std::floor(-offset + 1e-6)) : 0;
}

// Whether a side file's samples are the source's: the same bytes, or for a lossy
// source's 16-bit samples within one step (floats rounded by two converters).
::testing::AssertionResult SamplesMatch(const std::string& written, const std::string& expected, bool lossy,
                                        int steps = 1)
{
    if (written.size() != expected.size())
        return ::testing::AssertionFailure() << written.size() << " bytes of samples, not " << expected.size();
    if (!lossy)
        return written == expected ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "the samples differ";
    int worst = 0;
    for (std::size_t i = 0; i + 1 < written.size(); i += 2) {
        const auto sample = [](const std::string& pcm, std::size_t at) {
            return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[at]) |
                                                              static_cast<std::uint8_t>(pcm[at + 1]) << 8));
        };
        worst = std::max(worst, std::abs(sample(written, i) - sample(expected, i)));
    }
    if (worst > steps)
        return ::testing::AssertionFailure() << "the samples differ by up to " << worst << " steps";
    return ::testing::AssertionSuccess();
}

// A tone of its own in each channel, loud enough to use the top bits of a sample.
std::string Tones(int channels)
{
    std::string tones;
    for (int c = 0; c < channels; ++c)
        tones += (c ? "|" : "") + std::to_string(c < 8 ? 0.9 - 0.1 * c : 0.5).substr(0, 3) + "*sin(" +
                 std::to_string(440 + 280 * c) + "*2*PI*t)";
    return tones;
}

// The batch file, whose text is `text`, asking for the WAV side file too.
void AskForWav(const fs::path& batch, std::string text)
{
    const std::string wav = "<UseWAVAudio>false</UseWAVAudio>";
    const std::size_t at = text.find(wav);
    ASSERT_NE(at, std::string::npos) << text;
    WriteText(batch, text.replace(at, wav.size(), "<UseWAVAudio>true</UseWAVAudio>"));
}

// Narrows the calling thread, and the programs it starts, to the first two
// processors it may run on, as a machine of two runs them (FFmpeg's encoders
// then stamp and lay out their packets otherwise), while it lives; nothing
// where `narrow` is false.
class OnTwoProcessors {
public:
    explicit OnTwoProcessors(bool narrow)
    {
        if (!narrow || sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &two);
                ++kept;
            }
        m_narrowed = sched_setaffinity(0, sizeof two, &two) == 0;
    }
    ~OnTwoProcessors()
    {
        if (m_narrowed)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    OnTwoProcessors(const OnTwoProcessors&) = delete;
    OnTwoProcessors& operator=(const OnTwoProcessors&) = delete;

private:
    cpu_set_t m_before{};
    bool m_narrowed = false;
};

// The first channel's samples of little-endian PCM of `bits` a sample and
// `frameBytes` a sample frame, `count` of them from sample frame `from` (fewer
// where the samples end).
std::vector<double> FirstChannel(const std::string& pcm, int bits, std::size_t frameBytes, long long from,
                                 long long count)
{
    std::vector<double> values;
    for (long long i = from; i < from + count && std::size_t(i + 1) * frameBytes <= pcm.size(); ++i) {
        const std::size_t byte = std::size_t(i) * frameBytes;
        int value = static_cast<std::int8_t>(pcm[byte + std::size_t(bits / 8 - 1)]);
        for (int b = bits / 8 - 2; b >= 0; --b)
            value = value * 256 + static_cast<std::uint8_t>(pcm[byte + std::size_t(b)]);
        values.push_back(value);
    }
    return values;
}

// The lag of the best match of `stretch` in `side` by cross-correlation; -1 for none.
// Eight lags are scored side by side, each one's sum taken term by term in the
// order a lag alone takes it, so that every score, and so the lag chosen, is
// the plain loop's. The address checks, most of a sanitized run's time here,
// are left out: the loops' bounds keep every load inside the vectors.
__attribute__((no_sanitize("address"))) long long BestLag(const std::vector<double>& stretch,
                                                          const std::vector<double>& side)
{
    long long best = -1;
    double bestScore = 0;
    const auto window = static_cast<long long>(stretch.size());
    const long long lags = static_cast<long long>(side.size()) - window + 1;
    const double* const term = stretch.data();
    const auto weigh = [&](long long lag, double score) {
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    };
    long long lag = 0;
    for (; lag + 8 <= lags; lag += 8) {
        const double* const at = side.data() + lag;
        double score[8] = {};
        for (long long i = 0; i < window; ++i) {
            const double value = term[i];
            const double* const from = at + i;
            score[0] += value * from[0];
            score[1] += value * from[1];
            score[2] += value * from[2];
            score[3] += value * from[3];
            score[4] += value * from[4];
            score[5] += value * from[5];
            score[6] += value * from[6];
            score[7] += value * from[7];
        }
        for (int k = 0; k < 8; ++k)
            weigh(lag + k, score[k]);
    }
    for (; lag < lags; ++lag) {
        double score = 0;
        for (long long i = 0; i < window; ++i)
            score += term[i] * side[std::size_t(lag + i)];
        weigh(lag, score);
    }
    return best;
}

// Moves the packet header's time stamp at `stamp` of `data` by `ticks`.
void MoveStamp(std::string& data, std::size_t stamp, long long ticks)
{
    const auto byte = [&](std::size_t at) { return at < data.size() ? static_cast<unsigned char>(data[at]) : 0; };
    // 33 bits: 3 after the stamp's prefix, then 15 and 15, each before a marker bit.
    const long long pts = static_cast<long long>(byte(stamp) >> 1 & 7) << 30 | byte(stamp + 1) << 22 |
                          (byte(stamp + 2) >> 1) << 15 | byte(stamp + 3) << 7 | byte(stamp + 4) >> 1;
    const long long moved = (pts + ticks) & ((1LL << 33) - 1);
    data[stamp] = static_cast<char>((byte(stamp) & 0xF1) | (moved >> 30 & 7) << 1);
    data[stamp + 1] = static_cast<char>(moved >> 22 & 0xFF);
    data[stamp + 2] = static_cast<char>((moved >> 15 & 0x7F) << 1 | 1);
    data[stamp + 3] = static_cast<char>(moved >> 7 & 0xFF);
    data[stamp + 4] = static_cast<char>((moved & 0x7F) << 1 | 1);
}

// Changes one byte of the time stamp of the first (or the last, or the middle)
// packet of a stream of an MPEG program stream, as a damaged copy carries it:
// the second byte, whose bit 1 moves the stamp by 2^23 ticks of 90 kHz (93 s).
// The packet headers of MPEG-1 and of MPEG-2 are both read. False without such
// a packet. With `ticks`, the stamp is moved by that many ticks instead, as a
// damaged bit of its low part moves it. With `header` 1, the stamp's three
// marker bits are cleared and its value kept; with 2, the bits before it that
// say a stamp follows, so that the header is one no reader can read; with 3,
// the stamp is given the value of the first packet's. With `which` 3 and
// `ticks`, every stamp from the 50th on is moved.
bool DamageSoundStamp(const fs::path& file, unsigned char stream, int which, long long ticks = 0, int header = 0)
{
    std::string data = ReadAll(file);
    const auto byte = [&](std::size_t at) { return at < data.size() ? static_cast<unsigned char>(data[at]) : 0; };
    std::vector<std::size_t> stamps;
    for (std::size_t at = 0; at + 16 < data.size(); ++at) {
        if (byte(at) != 0 || byte(at + 1) != 0 || byte(at + 2) != 1 || byte(at + 3) != stream)
            continue;
        std::size_t p = at + 6;
        if ((byte(p) & 0xC0) == 0x80) {
            // MPEG-2: flags, then the header's length; a stamp first where the flags say one follows.
            if ((byte(p + 1) & 0x80) == 0)
                continue;
            p += 3;
        } else {
            // MPEG-1: stuffing, the buffer's size, then the stamp.
            while (byte(p) == 0xFF)
                ++p;
            if ((byte(p) & 0xC0) == 0x40)
                p += 2;
            if ((byte(p) & 0xE0) != 0x20)
                continue;
        }
        stamps.push_back(p);
    }
    if (stamps.empty())
        return false;
    // Every stamp from the 50th on, moved by `ticks`: a muxer's clock that jumped.
    if (which == 3 && ticks != 0 && header == 0) {
        if (stamps.size() <= 50)
            return false;
        for (std::size_t k = 50; k < stamps.size(); ++k)
            MoveStamp(data, stamps[k], ticks);
        WriteText(file, data);
        return true;
    }
    const std::size_t stamp = which < 0 ? stamps.back() : which == 2 ? stamps[stamps.size() / 2] : stamps.front();
    if (header == 1)
        for (const std::size_t at : {stamp, stamp + 2, stamp + 4})
            data[at] = static_cast<char>(byte(at) & 0xFE);
    if (header == 2)
        data[stamp] = static_cast<char>(byte(stamp) & 0x0F);
    if (header == 3) {
        // The value's bits only: the first byte's prefix says what follows the stamp.
        data[stamp] = static_cast<char>((byte(stamp) & 0xF1) | (byte(stamps.front()) & 0x0E));
        for (std::size_t b = 1; b < 5; ++b)
            data[stamp + b] = data[stamps.front() + b];
    }
    if (header != 0) {
        WriteText(file, data);
        return true;
    }
    if (ticks == 0) {
        data[stamp + 1] = static_cast<char>(byte(stamp + 1) ^ 0x02);
        WriteText(file, data);
        return true;
    }
    MoveStamp(data, stamp, ticks);
    WriteText(file, data);
    return true;
}

class ConsoleSideAudioTest : public ConsoleTest, public ::testing::WithParamInterface<SideSound> {
protected:
    // Work/clip/<file>: three small pictures (for a movie) and a different tone in
    // each channel, loud enough to use the top bits of a sample; the batch file for the clip the
    // library's scan finds there, asking for both kinds of side file.
    void MakeClipAndBatch(const SideSound& sound, const fs::path& batch, const fs::path& output)
    {
        CopyPlugIns();
        fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
        fs::create_directories(Work() / "clip");
        fs::create_directories(output.parent_path());
        int status = 0;
        std::string tones = "aevalsrc=0.9*sin(440*2*PI*t)|0.7*sin(1000*2*PI*t):s=" + std::to_string(kRate);
        std::string maps;
        if (sound.tracks > 0) {
            // One tone a channel, each channel split into a mono track of its own.
            const char* layout = sound.tracks == 16 ? "hexadecagonal" : sound.tracks == 8 ? "7.1" : "stereo";
            tones = "aevalsrc=" + Tones(sound.tracks) + ":c=" + layout + ":s=" + std::to_string(kRate);
            std::string pads;
            std::string rates;
            for (int t = 0; t < sound.tracks; ++t) {
                std::string pad = "[t" + std::to_string(t) + "]";
                pads += pad;
                if (sound.lastTrackRate && t + 1 == sound.tracks) {
                    rates = ";" + pad + "aresample=" + std::to_string(sound.lastTrackRate) + "[rate]";
                    pad = "[rate]";
                }
                maps += " -map " + Quoted(pad);
            }
            maps = " -filter_complex " +
                   Quoted("[" + std::string(sound.picture ? "1" : "0") + "]channelsplit=channel_layout=" + layout +
                          pads + rates) +
                   (sound.picture ? " -map 0:v" : "") + maps;
        }
        const fs::path clip = Work() / "clip" / sound.file;
        const fs::path coded = sound.trim ? m_root / ("coded" + clip.extension().string()) : clip;
        const std::string made = tovaline_test::media::RunProgram(
            std::string("ffmpeg -nostdin -v error ") +
                (sound.picture ? "-f lavfi -i testsrc=size=" + std::string(sound.size) + ":rate=25 " : "") +
                "-f lavfi -i " + Quoted(tones) + " -t " +
                std::to_string((sound.trim ? sound.made : sound.frames) / 25.0) + maps + " " + sound.encode +
                (sound.timecode ? " -timecode " + std::string(sound.timecode) : "") + " " + Quoted(coded.string()) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        if (sound.trim) {
            std::string trim = sound.trim;
            const fs::path list = m_root / "joined.txt";
            WriteText(list, "file " + Quoted(coded.string()) + "\nfile " + Quoted(coded.string()) + "\n");
            for (const auto& [name, path] :
                 {std::pair<std::string, fs::path>{"{coded}", coded}, {"{list}", list}, {"{clip}", clip}})
                if (const std::size_t at = trim.find(name); at != std::string::npos)
                    trim.replace(at, name.size(), Quoted(path.string()));
            const std::string trimmed =
                tovaline_test::media::RunProgram("ffmpeg -nostdin -v error " + trim + " 2>&1", &status);
            ASSERT_EQ(status, 0) << trimmed;
        }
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
        ASSERT_NO_FATAL_FAILURE(AskForWav(batch, text));
    }
    // The clip of the `made`th case of a table, made afresh: its batch file
    // Work()/clip<made>.xml, which writes into the folder Work()/out<made>.
    void MakeCaseClip(const SideSound& sound, int made, fs::path& batch, fs::path& out)
    {
        batch = Work() / ("clip" + std::to_string(made) + ".xml");
        out = Work() / ("out" + std::to_string(made));
        fs::remove_all(Work() / "clip");
        fs::remove_all(PlugIns());
        fs::remove_all(m_root / "program" / "Morvane");
        MakeClipAndBatch(sound, batch, out / "clip.mxf");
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

    // The picture's samples, or the row's own length.
    const int samples = sound.samples ? sound.samples : kRate * sound.frames / 25;
    const std::size_t sourceBytes =
        std::size_t(sound.decoded ? sound.decoded : samples) * sound.channels * (sound.bits / 8);
    if (sound.picture) {
        ASSERT_EQ(tovaline_test::media::DecodedFrameCount(source.string()), sound.frames);
    }
    // The mono tracks that make the clip's channels.
    const int tracks = std::min(sound.tracks, sound.channels);
    // FFmpeg skips a lossy stream's priming samples but keeps its end padding:
    // its decode is cut to the stream's duration.
    // A sound that ends before the pictures is followed by silence to their end.
    // The sound lies where both streams' stamps put it against the first picture.
    long long lead = 0, skip = 0;
    if (sound.picture)
        SoundPlace(source, lead, skip);
    const auto sourcePcm = [&](int channel) {
        const std::size_t frameBytes = std::size_t(channel < 0 ? sound.channels : 1) * (sound.bits / 8);
        std::string pcm = DecodedPcm(source, sound.bits, channel, tracks);
        pcm = lead > 0 ? std::string(std::size_t(lead) * frameBytes, '\0') + pcm
                       : pcm.substr(std::min(pcm.size(), std::size_t(skip) * frameBytes));
        pcm.resize(std::size_t(samples) * frameBytes, '\0');
        return pcm;
    };
    if (sound.lossy) {
        ASSERT_GE(DecodedPcm(source, sound.bits, -1, tracks).size(), sourceBytes);
    } else {
        ASSERT_EQ(DecodedPcm(source, sound.bits, -1, tracks).size(), sourceBytes);
    }

    const RunResult run = Run({batch.string()});
    ASSERT_EQ(run.status, 0) << run.output << run.error;
    // More than a frame of silence at the end is named, once.
    const std::string silence = "The sound of \"" + source.string() + "\" ends at sample frame " +
                                std::to_string(sound.decoded) + ", " + std::to_string(samples - sound.decoded) +
                                " before the end of its pictures: the side audio holds silence there.\n";
    EXPECT_EQ(run.error.find(silence) != std::string::npos, sound.decoded && samples - sound.decoded > kRate / 25)
        << run.error;
    EXPECT_EQ(run.error.find("before the end of its pictures") != std::string::npos,
              sound.decoded && samples - sound.decoded > kRate / 25)
        << run.error;
    if (sound.leftOut) {
        // The run and the scan's report name the tracks left out.
        EXPECT_NE(run.error.find(std::string(" leaves tracks out: ") + sound.leftOut + ".\n"), std::string::npos)
            << run.error;
        const std::string report =
            tovaline_test::media::RunProgram("TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
                                             Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --report " +
                                             Quoted((Work() / "clip").string()) + " 2>&1");
        EXPECT_NE(report.find("sound left out\t" + source.string() + "\t" + sound.leftOut + "\n"), std::string::npos)
            << report;
    }
    // A sound file's clip has no pictures: its side audio is all it writes.
    EXPECT_EQ(fs::exists(out / "clip.mxf"), sound.picture);
    if (sound.picture) {
        // Every frame counted (errors fatal), then the timecode where the source has one.
        const std::string probed = tovaline_test::media::RunProgram(
            "ffprobe -v error -err_detect explode -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames:stream_tags=timecode -of default=nw=1:nk=1 " +
            Quoted((out / "clip.mxf").string()) + " 2>/dev/null");
        if (sound.timecode) {
            EXPECT_EQ(probed, std::to_string(sound.frames) + "\n" + std::string(sound.timecode) + "\n");
        } else {
            EXPECT_EQ(probed.substr(0, probed.find('\n') + 1), std::to_string(sound.frames) + "\n") << probed;
        }
    }

    // The tags of a file as ffprobe reads them.
    const auto formatTag = [](const fs::path& path, const std::string& entries) {
        return tovaline_test::media::RunProgram("ffprobe -v error -show_entries " + entries +
                                                " -of default=noprint_wrappers=1:nokey=1 " + Quoted(path.string()));
    };
    const std::string clipPackage = formatTag(out / "clip_audio_0.mxf", "format_tags=material_package_umid");
    ASSERT_FALSE(clipPackage.empty());

    struct Expected {
        std::string name;
        int channels;
        int sourceChannel; // -1: all channels interleaved
    };
    std::vector<Expected> files = {{"Wav/clip_audio.wav", sound.channels, -1}};
    for (int channel = 0; channel < sound.channels; ++channel)
        files.push_back({"clip_audio_" + std::to_string(channel) + ".mxf", 1, channel});
    // The success line names what was written: the picture file of a movie; the
    // side files, each of them and nothing else, of a sound file's clip.
    {
        const std::string lead = "Transcode succeeded! Output file is ";
        const std::size_t at = run.output.find(lead);
        ASSERT_NE(at, std::string::npos) << run.output;
        const std::size_t end = run.output.find(".\n", at);
        ASSERT_NE(end, std::string::npos) << run.output;
        std::vector<fs::path> named;
        std::istringstream list(run.output.substr(at + lead.size(), end - at - lead.size()));
        for (std::string path; std::getline(list >> std::ws, path, ',');)
            named.emplace_back(path);
        std::vector<fs::path> written;
        if (sound.picture) {
            written.push_back(out / "clip.mxf");
        } else {
            for (const Expected& file : files)
                written.push_back(out / file.name);
        }
        for (const fs::path& path : named)
            EXPECT_TRUE(fs::is_regular_file(path)) << path << " is named but was not written\n" << run.output;
        EXPECT_EQ(named, written) << run.output;
    }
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
        // Every stream is listed: a track of another file (the picture, another
        // channel) would show as a stream of its own.
        EXPECT_EQ(probe, "stream|codec_type=audio|sample_rate=" + std::to_string(kRate) + "|channels=" +
                             std::to_string(file.channels) + "|bits_per_sample=" + std::to_string(sound.bits) +
                             "|duration_ts=" + std::to_string(samples) + "\n");
        const std::string written = DecodedPcm(path, sound.bits);
        const std::string expected = sourcePcm(file.sourceChannel);
        ASSERT_EQ(written.size(), std::size_t(samples) * file.channels * (sound.bits / 8));
        ASSERT_EQ(expected.size(), written.size());
        EXPECT_TRUE(SamplesMatch(written, expected, sound.lossy));
    }
    // Each channel file is OP-Atom with one track and one source clip (operational
    // pattern byte 13 is 0x10, byte 14 0): its material package holds its own
    // sound track, numbered as the clip's channel, under the clip's package
    // identifier, which the picture file shares.
    if (sound.picture) {
        EXPECT_EQ(formatTag(out / "clip.mxf", "format_tags=material_package_umid"), clipPackage);
    }
    for (int channel = 0; channel < sound.channels; ++channel) {
        const fs::path path = out / ("clip_audio_" + std::to_string(channel) + ".mxf");
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(formatTag(path, "format_tags=operational_pattern_ul"), "060e2b34.04010102.0d010201.10000000\n");
        EXPECT_EQ(formatTag(path, "format_tags=material_package_umid"), clipPackage);
        EXPECT_EQ(formatTag(path, "stream_tags=track_name"), "A" + std::to_string(channel + 1) + "\n");
    }
    if (!sound.picture) {
        // Without side audio a sound file's clip would write nothing: the run fails and says why.
        std::string text = ReadAll(batch);
        for (const std::string kind : {"MXF", "WAV"}) {
            const std::string on = "<Use" + kind + "Audio>true</Use" + kind + "Audio>";
            const std::size_t at = text.find(on);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, on.size(), "<Use" + kind + "Audio>false</Use" + kind + "Audio>");
        }
        WriteText(batch, text);
        const RunResult refused = Run({batch.string()});
        EXPECT_EQ(refused.status, kTranscodeFailed) << refused.output;
        EXPECT_NE(refused.error.find("has no pictures and no side audio was asked for"), std::string::npos)
            << refused.error;
    }
    // MediaInfo, a reader of its own, finds one sound track in each.
    if (tovaline_test::media::HaveProgram("mediainfo")) {
        for (int channel = 0; channel < sound.channels; ++channel)
            EXPECT_EQ(tovaline_test::media::RunProgram(
                          "mediainfo --Inform='General;%Format_Profile% %VideoCount%|%AudioCount%' " +
                          Quoted((out / ("clip_audio_" + std::to_string(channel) + ".mxf")).string())),
                      "OP-Atom |1\n");
    }
}

// A Broadcast Wave file whose time reference lies off the output's frames (an
// hour and some samples): its clip starts at the frame at or before the sound,
// counted at the preset's rate, and the side files lead in with silence to the
// sound's own time. The lead-in
// expected is counted from the timecode ffprobe reads from the side file; the
// decode holds exactly that much silence, then every sample of the source.
TEST_F(ConsoleTest, SoundOffTheFrameLeadsInWithSilenceToItsOwnTime)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    const struct {
        const char* name;
        int rate;
        long long timeReference; // sample frames since midnight
        int videoFormat;         // of the 720-line presets
        bool dropFrame;          // set in the batch by hand
        const char* timecode;    // the side files' start, as ffprobe prints it
        long long numerator;     // the preset's frame rate
        long long denominator;
    } rows[] = {
        {"Rate96k25p", 96000, 345601000, 2, false, "01:00:00:00", 25, 1},
        {"Rate48k25p", 48000, 172800500, 2, false, "01:00:00:00", 25, 1},
        {"Rate96k24p", 96000, 345601000, 1, false, "01:00:00:00", 24, 1},
        {"Rate48k2997DropFrame", 48000, 172800500, 3, true, "01:00:00;00", 30000, 1001},
        {"Rate96k2997DropFrame", 96000, 345601000, 3, true, "01:00:00;00", 30000, 1001},
        // Most of a frame late: still the frame before, never the next one.
        {"Rate96k25pLateInTheFrame", 96000, 345603500, 2, false, "01:00:00:00", 25, 1},
        // On the frame: no silence.
        {"Rate48k25pOnTheFrame", 48000, 172800000, 2, false, "01:00:00:00", 25, 1},
        // Half a second and 100 samples past the hour: the start is the frame at or
        // before the sound counted at the preset's own rate, not a label of 24
        // frames a second read again at it (01:00:00:12 at every rate).
        {"HalfASecondIn23976p", 48000, 172824100, 0, false, "00:59:56:21", 24000, 1001},
        {"HalfASecondIn24p", 48000, 172824100, 1, false, "01:00:00:12", 24, 1},
        {"HalfASecondIn25p", 48000, 172824100, 2, false, "01:00:00:12", 25, 1},
        {"HalfASecondIn2997DropFrame", 48000, 172824100, 3, true, "01:00:00;15", 30000, 1001},
        {"HalfASecondIn50p", 48000, 172824100, 5, false, "01:00:00:25", 50, 1},
        {"HalfASecondIn5994DropFrame", 48000, 172824100, 6, true, "01:00:00;30", 60000, 1001},
        // 1707 samples after a frame that falls on a whole sample (86,304 frames of
        // 2002 samples): exactly that much silence, not a sample more.
        {"OnAWholeSampleIn23976p", 48000, 86304LL * 2002 + 1707, 0, false, "00:59:56:00", 24000, 1001},
        {"OnAWholeSampleIn23976pAt96k", 96000, 86304LL * 4004 + 1707, 0, false, "00:59:56:00", 24000, 1001},
    };
    constexpr int kBytes = 3;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path clip = Work() / row.name;
        const fs::path out = Work() / (std::string(row.name) + "_out");
        fs::create_directories(clip);
        fs::create_directories(out);
        const fs::path source = clip / "S001.wav";
        const fs::path batch = Work() / (std::string(row.name) + ".xml");
        int status = 0;
        // A cosine, whose first sample is not silent.
        std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i " +
                Quoted("aevalsrc=0.5*cos(440*2*PI*t):s=" + std::to_string(row.rate)) +
                " -t 0.1 -c:a pcm_s24le -write_bext 1 -metadata time_reference=" + std::to_string(row.timeReference) +
                " " + Quoted(source.string()) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        made = tovaline_test::media::RunProgram("TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
                                                    Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --scan " +
                                                    Quoted(clip.string()) + " " + Quoted(batch.string()) + " " +
                                                    Quoted((out / "S001.mxf").string()) + " " +
                                                    std::to_string(row.videoFormat) + " 8 1 2>&1",
                                                &status);
        ASSERT_EQ(status, 0) << made;
        std::string text = ReadAll(batch);
        // The batch states the start at the preset's rate (drop frame is set after).
        if (!row.dropFrame) {
            EXPECT_NE(text.find(std::string("<TC_Start>") + row.timecode + "</TC_Start>"), std::string::npos) << text;
        }
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"<UseWAVAudio>false</UseWAVAudio>",
                                                  "<UseWAVAudio>true</UseWAVAudio>"},
              {"<DropFrame>false</DropFrame>",
               row.dropFrame ? "<DropFrame>true</DropFrame>" : "<DropFrame>false</DropFrame>"}}) {
            const std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, from.size(), to);
        }
        WriteText(batch, text);
        const RunResult run = Run({batch.string()});
        ASSERT_EQ(run.status, 0) << run.output << run.error;

        // The output's first frame, counted from the timecode ffprobe reads, in sample frames.
        const fs::path side = out / "S001_audio_0.mxf";
        const std::string timecode = tovaline_test::media::RunProgram(
            "ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode -of default=nw=1:nk=1 " +
            Quoted(side.string()) + " 2>/dev/null");
        ASSERT_EQ(timecode, std::string(row.timecode) + "\n");
        const int h = std::stoi(timecode.substr(0, 2)), m = std::stoi(timecode.substr(3, 2)),
                  sec = std::stoi(timecode.substr(6, 2)), f = std::stoi(timecode.substr(9, 2));
        const long long nominal = (row.numerator + row.denominator - 1) / row.denominator;
        long long frame = ((h * 60LL + m) * 60 + sec) * nominal + f;
        if (timecode[8] == ';') {
            // Two frame numbers a minute dropped at 29.97, four at 59.94, but every tenth.
            const long long minutes = h * 60LL + m;
            frame -= nominal / 15 * (minutes - minutes / 10);
        }
        const long long lead = row.timeReference - frame * row.denominator * row.rate / row.numerator;
        ASSERT_GE(lead, 0);
        ASSERT_LT(lead * row.numerator, row.rate * row.denominator) << "more than a frame of silence";

        const std::string original = DecodedPcm(source, 24);
        ASSERT_EQ(original.size(), std::size_t(row.rate) / 10 * kBytes);
        for (const fs::path& written : {side, out / "Wav" / "S001_audio.wav"}) {
            SCOPED_TRACE(written.filename().string());
            const std::string pcm = DecodedPcm(written, 24);
            ASSERT_EQ(pcm.size(), original.size() + std::size_t(lead) * kBytes);
            std::size_t silent = 0;
            while (silent < pcm.size() && pcm[silent] == 0)
                ++silent;
            EXPECT_EQ(silent / kBytes, std::size_t(lead));
            EXPECT_TRUE(pcm.compare(std::size_t(lead) * kBytes, std::string::npos, original) == 0)
                << "the samples after the silence differ";
        }
    }
}

// An MPEG-2 program stream whose AC-3 sound declares two channels and whose last
// second of frames holds six, or three (two coded streams joined, as an edit of
// broadcast sound gives): the side files keep the two declared channels of every frame,
// the wider frames' among them, and standard error names the channels left out
// once, without "-debug" too.
TEST_F(ConsoleTest, SoundFramesOfMoreChannelsThanTheirTrackDeclaresAreNamed)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const struct {
        const char* name;
        const char* pan; // the wider frames' layout
        int channels;
        const char* words; // the channels named
    } rows[] = {
        {"SixChannels", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", 6, "channels 3 to 6 of those frames are"},
        {"ThreeChannels", "pan=3.0|c0=c0|c1=c0|c2=c0", 3, "channel 3 of those frames is"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path clip = Work() / row.name;
        const fs::path out = Work() / (std::string(row.name) + "_out");
        fs::create_directories(clip);
        fs::create_directories(out);
        const fs::path source = clip / "clip.mpg";
        const std::string in = Quoted(Work().string()) + "/" + row.name;
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i sine=f=440:r=48000 -t 6 -ac 2 -c:a ac3 -b:a 192k " + in +
                "two.ac3 && ffmpeg -nostdin -v error -f lavfi -i sine=f=660:r=48000 -t 1 -af " + Quoted(row.pan) +
                " -c:a ac3 -b:a 384k " + in + "six.ac3 && cat " + in + "two.ac3 " + in + "six.ac3 > " + in +
                "joined.ac3 && ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x180:rate=25 -i " + in +
                "joined.ac3 -map 0:v -map 1:a -t 7 -c:v mpeg2video -q:v 4 -c:a copy -f vob " + Quoted(source.string()) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        // FFmpeg finds the stream of two channels and decodes the wider frames at its end.
        ASSERT_EQ(
            tovaline_test::media::RunProgram("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of "
                                             "default=nw=1:nk=1 " +
                                             Quoted(source.string())),
            "2\n");
        const std::string frames = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v info -i " + Quoted(source.string()) + " -map 0:a -af ashowinfo -f null - 2>&1");
        ASSERT_NE(frames.find("channels:" + std::to_string(row.channels) + " "), std::string::npos)
            << frames.substr(0, 2000);

        const fs::path batch = Work() / (std::string(row.name) + ".xml");
        const std::string written = tovaline_test::media::RunProgram(
            "TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
                Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --scan " + Quoted(clip.string()) + " " +
                Quoted(batch.string()) + " " + Quoted((out / "clip.mxf").string()) + " 2 8 1 2>&1",
            &status);
        ASSERT_EQ(status, 0) << written;
        std::string text = ReadAll(batch);
        ASSERT_NO_FATAL_FAILURE(AskForWav(batch, text));

        const RunResult run = Run({batch.string()});
        ASSERT_EQ(run.status, 0) << run.output << run.error;
        const std::string named = "The side audio of \"" + (out / "clip.mxf").string() + "\" from \"" +
                                  source.string() + "\" leaves channels out: its sound track 1 holds frames of " +
                                  std::to_string(row.channels) +
                                  " channels, more than the 2 it declares: " + row.words + " left out.\n";
        const std::size_t said = run.error.find(named);
        EXPECT_NE(said, std::string::npos) << run.error;
        EXPECT_EQ(run.error.find("leaves channels out", said + named.size()), std::string::npos) << run.error;

        // The side files hold two channels, and the wider frames' first two carry their
        // tone: the last half second is far from silent in both.
        for (const fs::path& file :
             {out / "Wav" / "clip_audio.wav", out / "clip_audio_0.mxf", out / "clip_audio_1.mxf"}) {
            SCOPED_TRACE(file.filename().string());
            const int channels = file.extension() == ".wav" ? 2 : 1;
            EXPECT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -select_streams a:0 -show_entries "
                                                       "stream=channels -of default=nw=1:nk=1 " +
                                                       Quoted(file.string())),
                      std::to_string(channels) + "\n");
            const std::string pcm = DecodedPcm(file, 16);
            const std::size_t half = kRate / 2 * channels * 2;
            ASSERT_GT(pcm.size(), half);
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                std::size_t count = 0;
                for (std::size_t i = pcm.size() - half + 2 * c; i + 1 < pcm.size(); i += 2 * channels, ++count) {
                    const double sample = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) |
                                                                    static_cast<unsigned char>(pcm[i + 1]) << 8);
                    sum += sample * sample;
                }
                EXPECT_GT(std::sqrt(sum / count), 1000.0) << "channel " << c;
            }
        }
    }
}

// Work/clip/clip.mov: FFmpeg's test picture at 25 frames a second and a tone,
// ProRes and 16-bit PCM, `seconds` long, with the program folder's plug-ins and
// movie decoder program.
class ConsoleToneMovieTest : public ConsoleTest {
protected:
    fs::path MakeToneMovie(double seconds)
    {
        CopyPlugIns();
        fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
        fs::create_directories(Work() / "clip");
        const fs::path source = Work() / "clip" / "clip.mov";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i sine=f=440:r=48000 -t " +
                std::to_string(seconds) + " -c:v prores_ks -c:a pcm_s16le " + Quoted(source.string()) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << made;
        return source;
    }
};

// A movie whose pictures run at another rate than the preset's is written frame
// for frame, so its pictures play faster or slower than the side audio, which
// keeps the source's time: the scan that writes its batch file and the run name
// the difference and both lengths; at the preset's own rate there is no word.
// Picture and side audio cover the same source frames, as ffprobe reads them.
// A movie whose stamps skip frames runs at the rate they measure, with its
// decimals, though the clip holds it rounded to a whole number: its side audio
// spans its pictures and is FFmpeg's decode of its sound, sample for sample.
TEST_F(ConsoleToneMovieTest, PicturesAtAnotherRateThanThePresetsAreNamedBesideTheirSideAudio)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    const fs::path clip = MakeToneMovie(2).parent_path();
    ASSERT_FALSE(HasFailure());
    const struct {
        int videoFormat;
        double rate;       // the preset's
        const char* words; // after the source's name; none at the source's own rate
        int skipped = 0;   // pictures' stamps skipped after the 25th of the 50 pictures at 25 frames a second
        const char* samples = "96000"; // of the side audio
    } rows[] = {
        {13, 50,
         "run at 25 frames a second and are written one for one at the preset's 50: their 50 frames play in "
         "1 s beside 2 s of side audio."},
        {3, 30000.0 / 1001,
         "run at 25 frames a second and are written one for one at the preset's 29.97: their 50 "
         "frames play in 1.668 s beside 2 s of side audio."},
        {10, 25, nullptr},
        {10, 25,
         "run at 20.83 frames a second and are written one for one at the preset's 25: their 50 frames play in "
         "2 s beside 2.4 s of side audio.",
         10, "115200"},
        {3, 30000.0 / 1001,
         "run at 20.83 frames a second and are written one for one at the preset's 29.97: their 50 "
         "frames play in 1.668 s beside 2.4 s of side audio.",
         10, "115200"},
        // 24.51 frames a second, which the clip holds as the preset's 25.
        {10, 25,
         "run at 24.51 frames a second and are written one for one at the preset's 25: their 50 frames play in "
         "2 s beside 2.04 s of side audio.",
         1, "97920"},
    };
    for (const auto& row : rows) {
        const std::string name = std::to_string(row.videoFormat) + "_" + std::to_string(row.skipped);
        SCOPED_TRACE(name);
        fs::path folder = clip;
        if (row.skipped > 0) {
            // FFmpeg's pictures restamped, a noise of the pictures' span beside them.
            folder = Work() / ("gap" + name);
            fs::create_directories(folder);
            int status = 0;
            const std::string made = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25:d=2 -f lavfi -i "
                "anoisesrc=r=48000:a=0.3:seed=7:d=" +
                    std::to_string((50 + row.skipped) / 25.0) + " -vf " +
                    Quoted("setpts=if(gte(N\\,25)\\,N+" + std::to_string(row.skipped) + "\\,N)/(25*TB)") +
                    " -fps_mode passthrough -c:v prores_ks -c:a pcm_s16le " + Quoted((folder / "clip.mov").string()) +
                    " 2>&1",
                &status);
            ASSERT_EQ(status, 0) << made;
            ASSERT_EQ(tovaline_test::media::ProbeStreamField((folder / "clip.mov").string(), "avg_frame_rate", "v"),
                      row.skipped == 10 ? "125/6" : "1250/51");
        }
        const fs::path out = Work() / ("out" + name);
        fs::create_directories(out);
        const fs::path batch = Work() / ("b" + name + ".xml");
        const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
        const RunResult scan = RunProgram(maker, {"--scan", folder.string(), batch.string(), (out / "o.mxf").string(),
                                                  std::to_string(row.videoFormat), "8", "1"});
        ASSERT_EQ(scan.status, 0) << scan.error;
        const std::string named =
            row.words ? "The pictures of \"" + (folder / "clip.mov").string() + "\" " + row.words + "\n" : std::string();
        EXPECT_EQ(scan.error, named);
        const RunResult run = Run({batch.string()});
        ASSERT_EQ(run.status, 0) << run.error;
        if (row.words) {
            EXPECT_NE(run.error.find(named), std::string::npos) << run.error;
        } else {
            EXPECT_EQ(run.error.find("The pictures of"), std::string::npos) << run.error;
        }
        // The side audio spans the pictures: no sound of theirs is named left out.
        EXPECT_EQ(run.error.find("The sound of"), std::string::npos) << run.error;
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount((out / "o.mxf").string()), 50);
        const double seconds =
            std::stod(tovaline_test::media::ProbeStreamField((out / "o.mxf").string(), "duration", "v"));
        EXPECT_NEAR(seconds, 50 / row.rate, 0.001);
        EXPECT_EQ(tovaline_test::media::ProbeStreamField((out / "o_audio_0.mxf").string(), "duration_ts", "a"),
                  row.samples);
        if (row.skipped > 0) {
            EXPECT_TRUE(SamplesMatch(DecodedPcm(out / "o_audio_0.mxf", 16), DecodedPcm(folder / "clip.mov", 16), false));
        }
    }
}

// A batch whose movie is gone by the run: the side audio, written first, names
// the source and the system's cause, and the run leaves nothing behind.
TEST_F(ConsoleToneMovieTest, ASideAudioSourceThatIsGoneIsNamedWithTheSystemsCause)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    const fs::path source = MakeToneMovie(0.12);
    ASSERT_FALSE(HasFailure());
    const fs::path clip = source.parent_path();
    const fs::path out = Work() / "out";
    fs::create_directories(out);
    const fs::path batch = Work() / "clip.xml";
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const RunResult scan =
        RunProgram(maker, {"--scan", clip.string(), batch.string(), (out / "clip.mxf").string(), "2", "8", "1"});
    ASSERT_EQ(scan.status, 0) << scan.error;
    const struct {
        const char* name;
        fs::path gone;
        const char* code;
    } cases[] = {{"file", source, "0x80070002"}, {"folder", clip, "0x80070003"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(c.gone);
        const RunResult run = Run({batch.string()});
        EXPECT_EQ(run.status, kTranscodeFailed) << run.error;
        EXPECT_NE(run.error.find("Writing the MXF side audio of \"" + (out / "clip.mxf").string() + "\" from \"" +
                                 source.string() + "\" failed: No such file or directory (" + c.code + ").\n"),
                  std::string::npos)
            << run.error;
        EXPECT_TRUE(Listing(out).empty());
    }
    // A movie that is there but cannot be read, as garbage or cut short: the
    // run names it with its reader's words.
    const fs::path made = Work() / "whole.mov";
    tovaline_test::media::RunProgram("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i "
                                     "sine=f=440:r=48000 -t 0.12 -c:v prores_ks -c:a pcm_s16le " +
                                     Quoted(made.string()));
    const std::string whole = ReadAll(made);
    ASSERT_GT(whole.size(), 3000u);
    for (const std::string& bytes : {std::string(4096, 'x'), whole.substr(0, 3000)}) {
        fs::create_directories(clip);
        WriteText(source, bytes);
        const RunResult run = Run({batch.string()});
        EXPECT_EQ(run.status, kTranscodeFailed) << run.error;
        const std::string named = "The sound of \"" + source.string() + "\" cannot be read: ";
        const std::size_t said = run.error.find(named);
        ASSERT_NE(said, std::string::npos) << run.error;
        EXPECT_NE(run.error[said + named.size()], '.') << run.error;
        EXPECT_TRUE(Listing(out).empty());
    }
}

// Side audio carries eight channels. A movie whose one track has more keeps its
// first eight, a side file a channel and the WAV file of them all, each
// channel's samples FFmpeg's decode of that channel of the source; the run and
// the scan's report name the channels left out, a lone one as one.
TEST_F(ConsoleToneMovieTest, AMovieTrackOfMoreChannelsThanSideAudioCarriesKeepsItsFirstEight)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    MakeToneMovie(0.12);
    ASSERT_FALSE(HasFailure());
    const struct {
        int channels;
        int bits;
        const char* leftOut; // the channels named; none for eight
    } rows[] = {
        {8, 16, nullptr},
        {9, 24, "channel 9 of sound track 1 is"},
        {10, 16, "channels 9 and 10 of sound track 1 are"},
        {16, 24, "channels 9 to 16 of sound track 1 are"},
    };
    constexpr std::size_t kSamples = kRate * 10 / 25;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channels);
        const fs::path clip = Work() / ("clip" + std::to_string(row.channels));
        fs::create_directories(clip);
        const fs::path source = clip / "wide.mov";
        // A tone of its own in each channel, in a layout FFmpeg names none of.
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i " +
                Quoted("aevalsrc=" + Tones(row.channels) + ":s=" + std::to_string(kRate)) +
                " -t 0.4 -c:v prores_ks -c:a pcm_s" + std::to_string(row.bits) + "le " + Quoted(source.string()) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        ASSERT_EQ(tovaline_test::media::ProbeStreamField(source.string(), "channels", "a"),
                  std::to_string(row.channels));
        const fs::path out = Work() / ("out" + std::to_string(row.channels));
        fs::create_directories(out);
        const fs::path batch = Work() / ("wide" + std::to_string(row.channels) + ".xml");
        const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
        const RunResult scan =
            RunProgram(maker, {"--scan", clip.string(), batch.string(), (out / "o.mxf").string(), "10", "8", "1"});
        ASSERT_EQ(scan.status, 0) << scan.error;
        EXPECT_EQ(scan.error, "");
        // The clip's sound is eight channels, both kinds of side file asked for.
        std::string text = ReadAll(batch);
        ASSERT_NE(text.find("<AudioChannelCount>8</AudioChannelCount>"), std::string::npos) << text;
        ASSERT_NO_FATAL_FAILURE(AskForWav(batch, text));

        const RunResult run = Run({batch.string()});
        ASSERT_EQ(run.status, 0) << run.error;
        const std::string words =
            row.leftOut ? std::string(row.leftOut) + " left out, as a clip's sound holds eight channels at most"
                        : std::string();
        if (row.leftOut) {
            EXPECT_NE(run.error.find("The side audio of \"" + (out / "o.mxf").string() + "\" from \"" +
                                     source.string() + "\" leaves channels out: " + words + ".\n"),
                      std::string::npos)
                << run.error;
            const std::string report = tovaline_test::media::RunProgram(
                "TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
                Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --report " + Quoted(clip.string()) + " 2>&1");
            EXPECT_NE(report.find("sound left out\t" + source.string() + "\t" + words + "\n"), std::string::npos)
                << report;
        }
        // Said once, for both kinds of side file.
        const std::size_t first = run.error.find("leaves channels out");
        EXPECT_EQ(first != std::string::npos, row.leftOut != nullptr) << run.error;
        EXPECT_EQ(run.error.find("leaves channels out", first + 1), std::string::npos) << run.error;
        EXPECT_EQ(run.error.find("sound channels, more than"), std::string::npos) << run.error;
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount((out / "o.mxf").string()), 10);
        std::set<std::string> expected{"o.mxf", "Wav"};
        for (int c = 0; c < 8; ++c)
            expected.insert("o_audio_" + std::to_string(c) + ".mxf");
        EXPECT_EQ(Listing(out), expected);
        // Each side file holds its channel as FFmpeg decodes it from the source, and
        // the WAV file the eight side by side.
        const std::size_t sampleBytes = std::size_t(row.bits / 8);
        std::string eight(kSamples * 8 * sampleBytes, '\0');
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const std::string channel = DecodedPcm(source, row.bits, c);
            ASSERT_EQ(channel.size(), kSamples * sampleBytes);
            EXPECT_TRUE(
                SamplesMatch(DecodedPcm(out / ("o_audio_" + std::to_string(c) + ".mxf"), row.bits), channel, false));
            for (std::size_t i = 0; i < kSamples; ++i)
                eight.replace((i * 8 + std::size_t(c)) * sampleBytes, sampleBytes, channel, i * sampleBytes,
                              sampleBytes);
        }
        const fs::path wavFile = out / "Wav" / "o_audio.wav";
        EXPECT_EQ(tovaline_test::media::ProbeStreamField(wavFile.string(), "channels", "a"), "8");
        EXPECT_TRUE(SamplesMatch(DecodedPcm(wavFile, row.bits), eight, false));
    }
}

// A sound packet its decoder refuses, damaged by hand in FFmpeg's movie (the
// first, one in the middle, or the last that the pictures' span reaches), of
// each lossy codec FFmpeg writes in QuickTime and MP4, and MP3 in AVI: read
// on, the sound after it would come early by the packet's length. The run goes
// on with every picture; the packet's span (and that of any packet after it the decoder refuses for its
// sake) is silent and named once, the sound before it is the undamaged
// sound's, and the sound after it keeps its place, as the decoder gives it.
// A track none of whose packets decode still fails the run in words.
TEST_F(ConsoleSideAudioTest, ADamagedSoundPacketOfAMovieIsSilentForItsSpanAndNamed)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    const struct {
        const char* file;
        const char* encode;
    } codecs[] = {
        {"clip.mp4", "-c:v libx264 -c:a aac"},          // AAC, in MP4
        {"clip.mov", "-c:v prores_ks -c:a aac"},        // and in QuickTime
        {"clip.mov", "-c:v prores_ks -c:a libmp3lame"}, // MP3
        {"clip.mov", "-c:v prores_ks -c:a mp2"},        // MPEG-1 layer II
        {"clip.mov", "-c:v prores_ks -c:a ac3"},        // AC-3
        // MP3 in AVI, every picture in a chunk of its own (moved on by the MP3's
        // priming, FFmpeg's AVI writer would leave the second chunk empty).
        {"clip.avi", "-c:v ffv1 -c:a libmp3lame -avoid_negative_ts disabled"},
    };
    constexpr int kFrames = 50;
    constexpr std::size_t kFrameBytes = 4; // two channels of 16 bits
    int made = 0;
    for (const auto& codec : codecs) {
        for (const char* where : {"first", "middle", "last", "every"}) {
            // A track none of whose packets decode is shown by one codec.
            if (std::string(where) == "every" && &codec != &codecs[0])
                continue;
            SCOPED_TRACE(std::string(codec.encode) + ", " + where + " packet");
            SideSound sound{"damaged", codec.file, codec.encode, true, 2, 16, true};
            sound.frames = kFrames;
            fs::path batch, out;
            ASSERT_NO_FATAL_FAILURE(MakeCaseClip(sound, made++, batch, out));
            const fs::path source = Work() / "clip" / codec.file;
            // The side audio spans the pictures.
            const int pictures = tovaline_test::media::DecodedFrameCount(source.string());
            ASSERT_EQ(pictures, kFrames);
            const long long kSamples = kRate * pictures / 25;
            // The undamaged sound as FFmpeg decodes it, placed against the first picture.
            long long lead = 0, skip = 0;
            SoundPlace(source, lead, skip);
            std::string undamaged = DecodedPcm(source, 16);
            undamaged = std::string(std::size_t(lead) * kFrameBytes, '\0') +
                        undamaged.substr(std::min(undamaged.size(), std::size_t(skip) * kFrameBytes));
            undamaged.resize(std::size_t(kSamples) * kFrameBytes, '\0');
            // The sound packets as ffprobe reads them: their first sample frame
            // against the first picture, size, offset.
            struct Packet {
                long long start, size, offset;
            };
            const long double picture = PictureStart(source);
            std::vector<Packet> packets;
            std::istringstream listed(tovaline_test::media::RunProgram(
                "ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,size,pos -of csv=p=0 " +
                Quoted(source.string())));
            for (std::string line; std::getline(listed, line);) {
                // A packet's side data prints a line of its own.
                if (line.empty())
                    continue;
                double start = 0;
                Packet packet{};
                ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lld,%lld", &start, &packet.size, &packet.offset), 3)
                    << line;
                packet.start = std::llround((static_cast<long double>(start) - picture) * kRate);
                packets.push_back(packet);
            }
            std::size_t reached = 0;
            while (reached < packets.size() && packets[reached].start < kSamples)
                ++reached;
            ASSERT_GT(reached, 10u);
            const std::size_t damaged = std::string(where) == "first"    ? 0
                                        : std::string(where) == "middle" ? reached / 2
                                                                         : reached - 1;
            std::string bytes = ReadAll(source);
            const Packet& packet = packets[damaged];
            for (const Packet& each : packets) {
                if (&each != &packet && std::string(where) != "every")
                    continue;
                ASSERT_LE(each.offset + each.size, static_cast<long long>(bytes.size()));
                bytes.replace(static_cast<std::size_t>(each.offset), static_cast<std::size_t>(each.size),
                              std::string(static_cast<std::size_t>(each.size), '\xff'));
            }
            WriteText(source, bytes);
            // FFmpeg's own decoder refuses the packet.
            const std::string refused = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error -i " + Quoted(source.string()) + " -map 0:a -f null - 2>&1");
            ASSERT_NE(refused.find("Error while decoding stream"), std::string::npos) << refused;
            std::string decodedDamaged = DecodedPcm(source, 16);
            decodedDamaged = std::string(std::size_t(lead) * kFrameBytes, '\0') +
                             decodedDamaged.substr(std::min(decodedDamaged.size(), std::size_t(skip) * kFrameBytes));

            if (std::string(where) == "every") {
                // No sound to place the silence by: the run fails in words, the earlier output stays.
                WriteText(out / "clip.mxf", "the earlier output");
                const RunResult run = Run({batch.string()});
                EXPECT_EQ(run.status, kTranscodeFailed) << run.output << run.error;
                EXPECT_NE(run.error.find("The sound of \"" + source.string() + "\" decodes to no samples"),
                          std::string::npos)
                    << run.error;
                EXPECT_TRUE(ReadAll(out / "clip.mxf") == "the earlier output");
                EXPECT_EQ(Listing(out), std::set<std::string>{"clip.mxf"});
                continue;
            }
            const RunResult run = Run({batch.string()});
            ASSERT_EQ(run.status, 0) << run.output << run.error;
            EXPECT_NE(run.output.find("Transcode succeeded"), std::string::npos) << run.output;
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount((out / "clip.mxf").string()), pictures);
            // The silent span, as named: from the damaged packet's first sample
            // frame (or the packet's before it, which the demuxer's parser of
            // AC-3 joins to the damaged bytes, as FFmpeg's own decode loses it)
            // to where the next frame that decodes starts, or to the track's end.
            const long long from = std::max(0LL, packet.start);
            const long long before = damaged > 0 ? packets[damaged].start - packets[damaged - 1].start : 0;
            // The AVI reader's words, or the movie reader's.
            const bool avi = source.extension() == ".avi";
            const std::string named =
                avi ? "The movie \"" + source.string() + "\" holds sound packets that do not decode: "
                    : "Cindrax: in \"" + source.string() + "\", ";
            const std::size_t words = run.error.find(named);
            ASSERT_NE(words, std::string::npos) << run.error;
            const std::string line = run.error.substr(words, run.error.find('\n', words) - words);
            long long first = 0, last = 0;
            long long to = kSamples;
            if (avi && std::sscanf(line.c_str() + named.size(), "sample frames %lld to %lld of its sound", &first,
                                   &last) == 2) {
                EXPECT_EQ(line.substr(line.find(" of its sound")),
                          " of its sound are silent, and the sound after them keeps its place");
                to = last + 1;
                EXPECT_GT(to, from) << line;
            } else if (avi) {
                ASSERT_EQ(std::sscanf(line.c_str() + named.size(),
                                      "its sound from sample frame %lld to its end is silent", &first),
                          1)
                    << line;
                EXPECT_EQ(damaged + 1, reached) << line;
            } else if (std::sscanf(line.c_str() + named.size(),
                                   "sample frames %lld to %lld of sound track 1 do not decode", &first, &last) == 2) {
                EXPECT_EQ(line.substr(line.rfind(": ")), ": they are silent, and the sound after them keeps its place");
                to = last + 1;
                EXPECT_GT(to, from) << line;
            } else {
                ASSERT_EQ(std::sscanf(line.c_str() + named.size(),
                                      "sound track 1 does not decode from sample frame %lld to its end", &first),
                          1)
                    << line;
                EXPECT_EQ(damaged + 1, reached) << line;
            }
            EXPECT_LE(first, from) << line;
            EXPECT_GE(first, from - before) << line;
            // Named once, though each kind of side file reads the sound.
            EXPECT_EQ(run.error.find(named, words + 1), std::string::npos) << run.error;
            ASSERT_LE(to, kSamples);

            // Before the span the sound is the undamaged sound; the span is
            // silent; after it the sound is FFmpeg's own decode of the damaged
            // movie (the codec settling as it does there), in place: FFmpeg's
            // decode leaves the span out, and its later samples come that much early.
            const std::string written = DecodedPcm(out / "Wav" / "clip_audio.wav", 16);
            ASSERT_EQ(written.size(), undamaged.size());
            const auto bytesAt = [&](long long frame) { return std::size_t(frame) * kFrameBytes; };
            EXPECT_TRUE(SamplesMatch(written.substr(0, bytesAt(first)), undamaged.substr(0, bytesAt(first)), true));
            EXPECT_EQ(written.substr(bytesAt(first), bytesAt(to) - bytesAt(first)),
                      std::string(bytesAt(to) - bytesAt(first), '\0'));
            const std::size_t early = bytesAt(to) - bytesAt(first);
            std::string later = bytesAt(to) - early < decodedDamaged.size()
                                    ? decodedDamaged.substr(bytesAt(to) - early, written.size() - bytesAt(to))
                                    : std::string();
            later.resize(written.size() - bytesAt(to), '\0');
            EXPECT_TRUE(SamplesMatch(written.substr(bytesAt(to)), later, true));
            // Each channel's side file holds the same sound.
            EXPECT_TRUE(SamplesMatch(DecodedPcm(out / "clip_audio_0.mxf", 16, -1),
                                     DecodedPcm(out / "Wav" / "clip_audio.wav", 16, 0), false));
        }
    }
}

// A read of the movie that the system fails while its sound is decoded (by the
// movie decoder, which reads the movie for the host, and which the fault maker
// is preloaded into too): taken as the end of the sound, the side audio would
// hold silence in place of the rest. The run fails with the system's words,
// the earlier output stays and no side file is left. The reads of the movie
// are made to fail in turn, of a PCM track and of lossy ones; a run that
// succeeds (a picture's read that was made again) holds the whole sound.
TEST_F(ConsoleSideAudioTest, AFailedReadOfAMoviesSoundFailsTheRunWithTheSystemsWords)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    const struct {
        const char* file;
        const char* encode;
        int bits;
        bool lossy;
    } codecs[] = {
        {"clip.mov", "-c:v prores_ks -c:a pcm_s24le", 24, false},
        {"clip.mp4", "-c:v libx264 -c:a aac", 16, true},
        {"clip.mov", "-c:v prores_ks -c:a ac3", 16, true},
    };
    constexpr int kFrames = 50;
    constexpr std::size_t kSamples = kRate * kFrames / 25;
    const fs::path sign = Work() / "failed-call";
    int made = 0;
    for (const auto& codec : codecs) {
        SCOPED_TRACE(codec.encode);
        SideSound sound{"read fails", codec.file, codec.encode, true, 2, codec.bits, codec.lossy};
        sound.frames = kFrames;
        fs::path batch, out;
        ASSERT_NO_FATAL_FAILURE(MakeCaseClip(sound, made++, batch, out));
        const fs::path source = Work() / "clip" / codec.file;
        const fs::path wav = out / "Wav" / "clip_audio.wav";
        // The side audio of a run that nothing fails holds the source's sound as
        // FFmpeg decodes it over the pictures' span (a lossy one's last frame whole).
        const RunResult whole = Run({batch.string()});
        ASSERT_EQ(whole.status, 0) << whole.output << whole.error;
        const std::string unfailed = ReadAll(wav);
        const std::size_t span = kSamples * 2 * (codec.bits / 8);
        const std::string decoded = DecodedPcm(wav, codec.bits);
        ASSERT_GE(decoded.size(), span);
        EXPECT_TRUE(SamplesMatch(decoded.substr(0, span), DecodedPcm(source, codec.bits).substr(0, span), codec.lossy));
        int soundFailed = 0;
        // Every other read: the sound's reads come in runs of many.
        for (int n = 1;; n += 2) {
            SCOPED_TRACE("read " + std::to_string(n));
            ASSERT_LT(n, 400) << "the sweep did not end";
            fs::remove_all(out);
            fs::create_directories(out);
            WriteText(out / "clip.mxf", "the earlier output");
            fs::remove(sign);
            RunResult run;
            {
                ProgramEnvironment fail(FailedCallValues(Work() / "clip", "read", n, EIO, sign));
                run = Run({batch.string()});
            }
            if (!fs::exists(sign)) {
                EXPECT_EQ(run.status, 0) << run.output << run.error;
                break;
            }
            const std::string call = ReadAll(sign);
            if (run.status == 0) {
                EXPECT_TRUE(ReadAll(wav) == unfailed) << "the side audio differs: " << call << run.error;
                continue;
            }
            EXPECT_EQ(run.status, kTranscodeFailed) << call << run.output << run.error;
            EXPECT_EQ(run.output.find("Transcode succeeded"), std::string::npos) << call << run.output;
            EXPECT_NE(run.error.find("Input/output error"), std::string::npos) << call << run.error;
            EXPECT_TRUE(ReadAll(out / "clip.mxf") == "the earlier output") << call;
            EXPECT_EQ(Listing(out), std::set<std::string>{"clip.mxf"}) << call << run.error;
            if (run.error.find("Reading sample frames ") != std::string::npos &&
                run.error.find(" of \"" + source.string() + "\" failed: Input/output error") != std::string::npos)
                ++soundFailed;
        }
        EXPECT_GT(soundFailed, 0) << "no read of the sound was made to fail";
    }
}

// A run whose side audio meets a limit on file sizes (ulimit -f) fails in the
// system's words for it, and leaves no side file behind.
TEST_F(ConsoleTest, SideAudioThatMeetsALimitOnFileSizesFailsInItsWords)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    CopyPlugIns();
    const fs::path folder = Work() / "clip";
    const fs::path out = Work() / "out";
    const fs::path batch = Work() / "clip.xml";
    fs::create_directories(folder);
    fs::create_directories(out);
    int status = 0;
    // 20 s of 24-bit stereo: 2.9 MB a channel's side file.
    const std::string made = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -f lavfi -i sine=f=440:r=48000:d=20 -ac 2 -c:a pcm_s24le " +
            Quoted((folder / "tone.wav").string()) + " 2>&1 && TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
            Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --scan " + Quoted(folder.string()) + " " +
            Quoted(batch.string()) + " " + Quoted((out / "clip.mxf").string()) + " 2 8 1 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    RunResult run;
    {
        const ResourceLimit limit(RLIMIT_FSIZE, 1u << 20);
        ASSERT_TRUE(limit.Held());
        run = Run({batch.string()});
    }
    EXPECT_EQ(run.status, kTranscodeFailed) << run.output << run.error;
    EXPECT_NE(run.error.find("failed: File too large"), std::string::npos) << run.error;
    EXPECT_EQ(run.error.find("No space left on device"), std::string::npos) << run.error;
    EXPECT_TRUE(Listing(out).empty()) << run.error;
}

// A PCM sound packet whose length is not a whole number of sample frames (one
// of FFmpeg's MXF cut short by a byte by hand, its length field made a byte
// longer so that the file's layout stays): FFmpeg's decoder leaves the part
// frame out. Before more of the sound (the first packet, one in the middle) the
// rest would come that part early: the run fails, naming the samples whose read
// met it. The last one loses only those bytes, under a sample frame: the run
// names them once, and the side audio holds what FFmpeg decodes, then silence
// to the pictures' end.
TEST_F(ConsoleSideAudioTest, APcmPacketEndingInsideASampleFrameIsNamed)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    const struct {
        const char* encode;
        int channels, bits;
    } codecs[] = {
        {"-c:v mpeg2video -q:v 2 -c:a pcm_s24le -f mxf", 2, 24},
        {"-c:v mpeg2video -q:v 2 -c:a pcm_s16le -ac 1 -f mxf", 1, 16},
    };
    constexpr int kFrames = 50;
    constexpr std::size_t kSamples = kRate * kFrames / 25;
    int made = 0;
    for (const auto& codec : codecs) {
        for (const char* where : {"first", "middle", "last"}) {
            SCOPED_TRACE(std::string(codec.encode) + ", " + where + " packet");
            SideSound sound{"cut", "clip.mxf", codec.encode, true, codec.channels, codec.bits, false};
            sound.frames = kFrames;
            fs::path batch, out;
            ASSERT_NO_FATAL_FAILURE(MakeCaseClip(sound, made++, batch, out));
            const fs::path source = Work() / "clip" / "clip.mxf";
            std::vector<long long> offsets; // of the sound packets' keys
            std::istringstream listed(tovaline_test::media::RunProgram(
                "ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 " +
                Quoted(source.string())));
            for (std::string line; std::getline(listed, line);)
                if (!line.empty())
                    offsets.push_back(std::stoll(line));
            ASSERT_GT(offsets.size(), 10u);
            const long long at = std::string(where) == "first"    ? offsets.front()
                                 : std::string(where) == "middle" ? offsets[offsets.size() / 2]
                                                                  : offsets.back();
            // The key, a four-byte BER length (0x83 and three bytes), the samples.
            std::string bytes = ReadAll(source);
            ASSERT_LE(at + 20, static_cast<long long>(bytes.size()));
            const auto byte = [&](long long i) { return static_cast<std::uint8_t>(bytes[std::size_t(i)]); };
            ASSERT_EQ(byte(at + 16), 0x83);
            const long long size = byte(at + 17) << 16 | byte(at + 18) << 8 | byte(at + 19);
            ASSERT_LE(at + 20 + size, static_cast<long long>(bytes.size()));
            const std::string value = bytes.substr(std::size_t(at + 20), std::size_t(size - 1));
            std::string length = "\x84";
            for (int shift = 24; shift >= 0; shift -= 8)
                length += static_cast<char>((size - 1) >> shift & 0xFF);
            bytes.replace(std::size_t(at + 16), std::size_t(4 + size), length + value);
            WriteText(source, bytes);
            const int frameBytes = codec.channels * codec.bits / 8;
            const int left = static_cast<int>((size - 1) % frameBytes);
            // FFmpeg's own decode is a sample frame short.
            const std::string decoded = DecodedPcm(source, codec.bits);
            ASSERT_EQ(decoded.size(), (kSamples - 1) * frameBytes);

            WriteText(out / "clip.mxf", "the earlier output");
            const RunResult run = Run({batch.string()});
            if (std::string(where) == "last") {
                EXPECT_EQ(run.status, 0) << run.output << run.error;
                const std::string named = "The side audio of \"" + (out / "clip.mxf").string() + "\" from \"" +
                                          source.string() + "\" leaves bytes out: the last packet of its sound " +
                                          "track 1 ends " + std::to_string(left) +
                                          " bytes into a sample frame, which are left out.\n";
                const std::size_t said = run.error.find(named);
                EXPECT_NE(said, std::string::npos) << run.error;
                EXPECT_EQ(run.error.find("leaves bytes out", said + named.size()), std::string::npos) << run.error;
                EXPECT_TRUE(SamplesMatch(DecodedPcm(out / "Wav" / "clip_audio.wav", codec.bits),
                                         decoded + std::string(std::size_t(frameBytes), '\0'), false));
                continue;
            }
            EXPECT_EQ(run.status, kTranscodeFailed) << run.output << run.error;
            EXPECT_EQ(run.output.find("Transcode succeeded"), std::string::npos) << run.output;
            EXPECT_NE(run.error.find(" of \"" + source.string() + "\" failed: they could not be decoded"),
                      std::string::npos)
                << run.error;
            EXPECT_TRUE(ReadAll(out / "clip.mxf") == "the earlier output");
            EXPECT_EQ(Listing(out), std::set<std::string>{"clip.mxf"});
        }
    }
}

// mplex's DVD program stream of FFmpeg's pictures and 16-bit stereo LPCM, the
// arguments of FFmpeg's first command.
#define TOVALINE_MPLEX_LPCM                                                                                            \
    "-f lavfi -i testsrc2=size=64x36:rate={rate} -t 2 -c:v mpeg2video -f mpeg2video {made}.m2v && ffmpeg -nostdin "    \
    "-v error -f lavfi -i {noise}:d=2 -ac 2 -f s16be {made}.lpcm && mplex -v 0 -f 8 -L 48000:2:16 -o {clip} "          \
    "{made}.m2v {made}.lpcm"

// A sound placed against its pictures by both streams' time stamps, as trimming
// and joining tools write them: a sound slipped after its picture by an edit
// list, a picture slipped after its sound, an MPEG-2 movie cut off its first
// shown picture, a DVD program stream cut on closed GOPs (its sound stamped
// most of a second before its first picture), an AC-3 program stream whose sound
// is stamped a part of a frame early, one damaged stamp at the start, the end
// or inside the track, 93 s or a part of a frame off (put back where the
// samples before and after it place it) or with its marker bits broken, a
// sound longer than its pictures, mplex's DVD LPCM stamped by its audio
// frames, as made and with its stamps 3 h off from the 50th packet on or its
// first 1,000 s off, and an AVI whose empty chunk shows the picture before it
// again. The side audio holds the pictures' span: silence where the sound starts late, and
// what lies outside the span left out and named. ffprobe's start times place
// the sound; the side file's samples are FFmpeg's decode of the source at that
// place, the noise found there by cross-correlation too, and each channel file
// says the span's length on every track, as mediainfo reads it.
TEST_F(ConsoleTest, SideAudioLiesWhereBothStreamsTimeStampsPutIt)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string noise = "anoisesrc=r=48000:a=0.3:seed=7";
    const struct {
        const char* name;
        bool everyRate;   // made at 23.976 and 29.97 frames a second too, else at 25
        const char* file; // the clip's name
        // FFmpeg's commands that make the clip ({clip}) from the picture ({rate})
        // and the sound ({noise}), through {made} where two steps are needed.
        const char* make;
        const char* words; // what the run names of the sound's place, "" for none
        // The clip joins two parts ({made}a.mpg and {made}b.mpg) whose sound
        // differs in rate: FFmpeg's decode to compare with is that of each part
        // on its own, through its converter to 48 kHz.
        bool resampled = false;
        // The first (1), last (-1) or middle (2) sound packet's time stamp, or (3)
        // every one from the 50th on, is damaged by hand once the clip is made,
        // in the packets of this stream (0 for none).
        int damaged = 0;
        unsigned char stream = 0;
        // The words of the failed read of a run that fails; null for one that succeeds.
        const char* fails = nullptr;
        // The damaged stamp is this many ticks off, not 93 s.
        long long ticks = 0;
        // The damaged packet header's stamp has its marker bits cleared, its value
        // kept (1), or the bits before it that say it follows (2).
        int header = 0;
        // The picture track's edit list, rewritten once the clip is made (media
        // time at 12,800 a second, duration in milliseconds), its samples all kept.
        std::vector<tovaline_test::media::MovieEdit> edits = {};
        // FFmpeg's filter on its decode of the clip to compare with: the
        // frames placed by their stamps, for sound whose stamps leave gaps.
        const char* placed = nullptr;
        // The parts {list} names, in turn: {made}a.mpg for "a", and so on.
        const char* parts = "ab";
        // The one rate the row is made at, where not 25 (and not every rate).
        const char* onlyRate = nullptr;
        // The pictures are those FFmpeg's decode places by their stamps, each
        // shown until the next: the span counts them, and every picture written
        // is judged against the one in its place.
        bool picturesByStamps = false;
    } rows[] = {
        {"SoundLateByAnEditList", true, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -itsoffset 0.2 -f lavfi -i {noise}:d=1.8 -map 0:v -map 1:a -t 2 "
         "-c:v prores_ks -profile:v 0 -c:a pcm_s24le {clip}",
         "after"},
        {"PictureLate", true, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise}:d=2 -t 2 -c:v prores_ks -c:a pcm_s24le "
         "{made}.mov && ffmpeg -nostdin -v error -itsoffset 0.2 -i {made}.mov -i {made}.mov -map 0:v -map 1:a -c copy "
         "{clip}",
         "before"},
        // Pictures an edit list starts past a key frame after the first, beside
        // sound from the movie's start: ProRes from its sixth frame, H.264 of
        // B-frames from media frame 13 (of key frames 12 apart), and ProRes from
        // its fourth frame beside a sound 0.2 s late.
        {"ProResEditListFromItsSixthFrame", false, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise}:d=2 -t 2 -c:v prores_ks -profile:v 0 "
         "-c:a pcm_s24le {clip}",
         "past", false, 0, 0, nullptr, 0, 0, {{2560, 1800}}},
        {"H264EditListFromMediaFrame13", false, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise}:d=2 -t 2 -c:v libx264 -g 12 -bf 2 "
         "-x264-params b-adapt=0 -pix_fmt yuv420p -c:a pcm_s24le {clip}",
         "past", false, 0, 0, nullptr, 0, 0, {{1024 + 13 * 512, 1480}}},
        {"ProResEditListFromItsFourthFrameBesideALateSound", false, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -itsoffset 0.2 -f lavfi -i {noise}:d=1.8 -map 0:v -map 1:a -t 2 "
         "-c:v prores_ks -profile:v 0 -c:a pcm_s24le {clip}",
         "after", false, 0, 0, nullptr, 0, 0, {{1536, 1880}}},
        {"Mpeg2MovCutOffItsFirstShownPicture", false, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -bf 2 -g 12 "
         "-c:a pcm_s16le -ac 1 {made}.mov && ffmpeg -nostdin -v error -ss 0.44 -i {made}.mov -c copy -t 1 {clip}",
         "before"},
        {"DvdLpcmProgramStreamCutOnClosedGops", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -flags +cgop "
         "-sc_threshold 1000000000 -g 12 -c:a pcm_dvd -f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i "
         "{made}.mpg -c copy -t 1 -f vob {clip}",
         "before"},
        {"Ac3ProgramStreamStampedBeforeItsPicture", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before"},
        {"SoundLongerThanItsPictures", true, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate}:d=1 -f lavfi -i {noise}:d=2 -c:v prores_ks -c:a pcm_s24le {clip}",
         "past"},
        // A picture of 2 s beside 1 s of sound: the side audio is padded to the
        // pictures' end, and its every track says so.
        {"PaddedSideAudio", false, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate}:d=2 -f lavfi -i {noise}:d=1 -c:v prores_ks -c:a pcm_s24le "
         "{clip}",
         "ends"},
        // Two program streams joined, the second part's sound at another rate:
        // each part is converted to the first one's rate on its own, in step.
        {"Mp2ProgramStreamsJoinedAt48kThen44k", true, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 1 -c:v mpeg2video -c:a mp2 -f vob "
         "{made}a.mpg && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i "
         "anoisesrc=r=44100:a=0.3:seed=9 -t 1 -c:v mpeg2video -c:a mp2 -f vob {made}b.mpg && ffmpeg -nostdin -v error "
         "-f concat -safe 0 -i {list} -c copy -f vob {clip}",
         "before", true},
        // DVD program streams joined: the join writes the first part's header on
        // every sound packet, so that only the stamps tell the 96 kHz part's rate,
        // and not the sample where it starts: the read of the sound that reaches
        // it fails the run rather than play a part at half speed. A join of one
        // rate stays as it is.
        {"LpcmProgramStreamsJoinedAt48kThen96k", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 1 -c:v mpeg2video -c:a pcm_dvd -ac 2 "
         "-f vob {made}a.mpg && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i "
         "anoisesrc=r=96000:a=0.3:seed=9 -t 1 -c:v mpeg2video -c:a pcm_dvd -ac 2 -f vob {made}b.mpg && ffmpeg "
         "-nostdin -v error -f concat -safe 0 -i {list} -c copy -f vob {clip}",
         "", false, 0, 0, "they could not be decoded"},
        {"LpcmProgramStreamsJoinedAt48k", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 1 -c:v mpeg2video -c:a pcm_dvd -ac 2 "
         "-f vob {made}a.mpg && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i "
         "anoisesrc=r=48000:a=0.3:seed=9 -t 1 -c:v mpeg2video -c:a pcm_dvd -ac 2 -f vob {made}b.mpg && ffmpeg "
         "-nostdin -v error -f concat -safe 0 -i {list} -c copy -f vob {clip}",
         ""},
        // One damaged time stamp, 93 s off: the sound after it keeps its place by
        // the stamps of its neighbours.
        {"Mpeg1Mp2FirstSoundStampDamaged", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, 1, 0xC0},
        {"Ac3FirstSoundStampDamaged", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, 1, 0xBD},
        {"Ac3LastSoundStampDamaged", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, -1, 0xBD},
        // A first stamp a part of a frame off, by one bit of its low part: the
        // frames its packet holds after it are stamped as far off by the parser.
        {"Ac3FirstSoundStamp32TicksOff", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, 1, 0xBD, nullptr, -32},
        {"Ac3FirstSoundStamp256TicksOff", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, 1, 0xBD, nullptr, -256},
        {"Mpeg1Mp2FirstSoundStamp256TicksLate", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, 1, 0xC0, nullptr, 256},
        // A stamp inside the track a part of a frame off, early or late.
        {"Ac3MiddleSoundStamp256TicksOff", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, 2, 0xBD, nullptr, -256},
        {"Ac3MiddleSoundStamp32TicksOff", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, 2, 0xBD, nullptr, -32},
        {"Mpeg1Mp2MiddleSoundStamp256TicksLate", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, 2, 0xC0, nullptr, 256},
        // An MPEG-1 packet header whose stamp's marker bits are broken, which FFmpeg
        // reads as it stands; or one no reader can read, which FFmpeg passes over
        // with its packet's bytes, decoding on from the next whole frame, the
        // sound after it following on.
        // A stamp given the value of the track's first: the mend is that
        // packet's, the first packet's stamp stays its own.
        {"Mpeg1Mp2MiddleSoundStampOfTheFirstsValue", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, 2, 0xC0, nullptr, 0, 3},
        {"Mpeg2Mp2MiddleSoundStampOfTheFirstsValue", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a mp2 -f vob {clip}",
         "before", false, 2, 0xC0, nullptr, 0, 3},
        {"Ac3MiddleSoundStampOfTheFirstsValue", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, 2, 0xBD, nullptr, 0, 3},
        // The last stamp a part of a frame early: mended by the samples before it.
        {"Ac3LastSoundStamp128TicksEarly", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a ac3 -f vob {clip}",
         "before", false, -1, 0xBD, nullptr, -128},
        {"Mpeg1Mp2LastSoundStamp128TicksEarly", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, -1, 0xC0, nullptr, -128},
        // Program streams joined from parts of 2 s of pictures and 1.5 s of sound
        // (each its own noise): each part's sound where its stamps put it,
        // silence in the gaps, as FFmpeg's converter places the frames by their
        // stamps. Of MP2 at 720x576, DVD LPCM, and AC-3 of an NTSC part joined
        // seven times.
        {"Mp2PartsJoinedWithGapsInTheirSound", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i {noise}:d=1.5 -t 2 -c:v mpeg2video -c:a mp2 -f vob "
         "{made}a.mpg && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i "
         "anoisesrc=r=48000:a=0.3:seed=9:d=1.5 -t 2 -c:v mpeg2video -c:a mp2 -f vob {made}b.mpg && ffmpeg -nostdin "
         "-v error -f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i anoisesrc=r=48000:a=0.3:seed=11:d=1.5 -t 2 "
         "-c:v mpeg2video -c:a mp2 -f vob {made}c.mpg && ffmpeg -nostdin -v error -f concat -safe 0 -i {list} -c copy "
         "-f vob {clip}",
         "ends", false, 0, 0, nullptr, 0, 0, {}, "aresample=async=1", "abc"},
        {"DvdLpcmPartsJoinedWithGapsInTheirSound", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise}:d=1.5 -t 2 -c:v mpeg2video -c:a pcm_dvd -ac 2 "
         "-f vob {made}a.mpg && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i "
         "anoisesrc=r=48000:a=0.3:seed=9:d=1.5 -t 2 -c:v mpeg2video -c:a pcm_dvd -ac 2 -f vob {made}b.mpg && ffmpeg "
         "-nostdin -v error -f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i "
         "anoisesrc=r=48000:a=0.3:seed=11:d=1.5 -t 2 -c:v mpeg2video -c:a pcm_dvd -ac 2 -f vob {made}c.mpg && ffmpeg "
         "-nostdin -v error -f concat -safe 0 -i {list} -c copy -f vob {clip}",
         "ends", false, 0, 0, nullptr, 0, 0, {}, "aresample=async=1", "abc"},
        {"Ac3NtscPartJoinedSevenTimesWithGapsInItsSound", true, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise}:d=1.5 -t 2 -c:v mpeg2video -c:a ac3 -f vob "
         "{made}a.mpg && ffmpeg -nostdin -v error -f concat -safe 0 -i {list} -c copy -f vob {clip}",
         "ends", false, 0, 0, nullptr, 0, 0, {}, "aresample=async=1", "aaaaaaa", "30000/1001"},
        // mplex's DVD program stream, whose sound packets are each stamped with
        // the first of their audio frames (a 600th of a second) that starts in
        // them: as made, its stamps from the 50th packet on moved 3 h (a muxer's
        // clock that jumped), and its first one moved 1,000 s.
        {"MplexDvdLpcm", false, "clip.mpg", TOVALINE_MPLEX_LPCM, "past"},
        {"MplexDvdLpcmStampsFromThe50thPacketOn3HoursOff", false, "clip.mpg", TOVALINE_MPLEX_LPCM, "past", false, 3,
         0xBD, nullptr, 3LL * 3600 * 90000},
        {"MplexDvdLpcmFirstSoundStamp1000SecondsOff", false, "clip.mpg", TOVALINE_MPLEX_LPCM, "past", false, 1, 0xBD,
         nullptr, 1000LL * 90000},
        // FFmpeg's DVD mono LPCM, whose packets are stamped by the first of its
        // encoder's frames that starts in them: its first stamp 1,000 s off.
        {"DvdLpcm16MonoFirstSoundStamp1000SecondsOff", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg2video -c:a pcm_dvd "
         "-sample_fmt s16 -ac 1 -f vob {clip}",
         "", false, 1, 0xBD, nullptr, 1000LL * 90000},
        // FFmpeg's 24-bit DVD sound of six channels, whose groups of samples
        // run on from one packet into the next and whose packets are stamped by
        // the first of its encoder's frames that starts in them: its first
        // stamp 1,000 s off. Judged at its 24 bits.
        {"DvdLpcm24SixChannelsFirstSoundStamp1000SecondsOff", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i "
         "'{noise},pan=5.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0' -t 2 -c:v mpeg2video "
         "-c:a pcm_dvd -sample_fmt s32 -f vob {clip}",
         "", false, 1, 0xBD, nullptr, 1000LL * 90000},
        {"Mpeg1Mp2FirstSoundStampMarkersBroken", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, 1, 0xC0, nullptr, 0, 1},
        {"Mpeg1Mp2MiddleSoundStampMarkersBroken", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, 2, 0xC0, nullptr, 0, 1},
        {"Mpeg1Mp2FirstSoundHeaderBroken", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "after", false, 1, 0xC0, nullptr, 0, 2},
        {"Mpeg1Mp2MiddleSoundHeaderBroken", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 2 -c:v mpeg1video -c:a mp2 -f mpeg {clip}",
         "before", false, 2, 0xC0, nullptr, 0, 2},
        // MJPEG and CBR MP3 in an AVI of GStreamer's, whose index flags no
        // sound chunk as a key one, read in reads of a second each.
        {"Mp3AviOfGStreamer", false, "clip.avi",
         "-f lavfi -i {noise}:d=2.1 -ac 2 -c:a pcm_s16le {made}.wav && gst-launch-1.0 -q -e videotestsrc "
         "num-buffers=50 ! video/x-raw,width=64,height=36,framerate={rate}/1 ! jpegenc ! queue ! m. filesrc "
         "location={made}.wav ! wavparse ! audioconvert ! lamemp3enc target=bitrate cbr=true bitrate=128 ! queue ! m. "
         "avimux name=m ! filesink location={clip}",
         "past"},
        // Its sound 0.5 s shorter than its pictures, which the file's span counts.
        {"Mp3AviOfGStreamerShorterThanItsPictures", false, "clip.avi",
         "-f lavfi -i {noise}:d=1.5 -ac 2 -c:a pcm_s16le {made}.wav && gst-launch-1.0 -q -e videotestsrc "
         "num-buffers=50 ! video/x-raw,width=64,height=36,framerate={rate}/1 ! jpegenc ! queue ! m. filesrc "
         "location={made}.wav ! wavparse ! audioconvert ! lamemp3enc target=bitrate cbr=true bitrate=128 ! queue ! m. "
         "avimux name=m ! filesink location={clip}",
         "ends"},
        // MJPEG and MP3 in FFmpeg's own AVI, whose sound's encoder delay moves
        // the pictures' stamps on by part of a frame: it writes an empty chunk
        // for the second frame, which shows the first picture again, and FFmpeg's
        // decoder takes the MP3 frames whole, the delay and padding kept. Each
        // picture differs from the one before it.
        {"Mp3AviOfFFmpeg", false, "clip.avi",
         "-f lavfi -i 'color=c=black:size=64x36:rate={rate},geq=lum=16+mod(N*37\\,200):cb=128:cr=128' -f lavfi -i "
         "{noise} -t 2 -c:v mjpeg -c:a libmp3lame -b:a 128k {clip}",
         "", false, 0, 0, nullptr, 0, 0, {}, nullptr, "ab", nullptr, true},
        // Its sound 0.5 s shorter than its pictures.
        {"Mp3AviOfFFmpegShorterThanItsPictures", false, "clip.avi",
         "-f lavfi -i 'color=c=black:size=64x36:rate={rate},geq=lum=16+mod(N*37\\,200):cb=128:cr=128' -f lavfi -i "
         "{noise}:d=1.5 -t 2 -c:v mjpeg -c:a libmp3lame -b:a 128k {clip}",
         "ends", false, 0, 0, nullptr, 0, 0, {}, nullptr, "ab", nullptr, true},
    };
    const auto replaced = [](std::string text, const std::string& name, const std::string& value) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
        return text;
    };
    // The pictures' rates, as FFmpeg takes them, each with the preset at that rate.
    const struct {
        const char* rate;
        int videoFormat;
    } rates[] = {{"25", 2}, {"24000/1001", 0}, {"30000/1001", 3}};
    // A clip made by one command at one rate, kept for the rows of that command,
    // and FFmpeg's place of its sound as made.
    struct KeptClip {
        fs::path file;
        bool placed = false;
        long long lead = 0, skip = 0;
    };
    std::map<std::pair<std::string, std::string>, KeptClip> keptClips;
    for (const auto& made : rows)
        for (const auto& [rate, videoFormat] : rates) {
            if ((!made.everyRate && videoFormat != 2) || (made.onlyRate && std::string(made.onlyRate) != rate))
                continue;
            struct {
                std::string name;
                const char* rate;
                int videoFormat;
                const char* file;
                const char* make;
                const char* words;
            } row{std::string(made.name) + rate, rate, videoFormat, made.file, made.make, made.words};
            const auto& [resampled, damaged, stream, fails, ticks, header, edits, placed, picturesByStamps] =
                std::tie(made.resampled, made.damaged, made.stream, made.fails, made.ticks, made.header, made.edits,
                         made.placed, made.picturesByStamps);
            std::replace(row.name.begin(), row.name.end(), '/', '_');
            SCOPED_TRACE(row.name);
            if (std::strstr(row.make, "gst-launch-1.0") && !tovaline_test::media::HaveProgram("gst-launch-1.0"))
                GTEST_SKIP() << "GStreamer's launcher is needed for " << row.name;
            if (std::strstr(row.make, "mplex") && !tovaline_test::media::HaveProgram("mplex"))
                GTEST_SKIP() << "mplex is needed for " << row.name;
            const fs::path clip = Work() / row.name;
            const fs::path out = Work() / (std::string(row.name) + "_out");
            fs::create_directories(clip);
            fs::create_directories(out);
            const fs::path source = clip / row.file;
            std::string make = replaced(row.make, "{rate}", row.rate);
            make = replaced(make, "{noise}", noise);
            make = replaced(make, "{made}", Quoted((Work() / (std::string(row.name) + "_made")).string()));
            make = replaced(make, "{clip}", Quoted(source.string()));
            const fs::path parts = Work() / (std::string(row.name) + "_made");
            const fs::path list = Work() / (std::string(row.name) + "_parts.txt");
            const std::string partNames = made.parts;
            std::string listed;
            for (const char part : partNames)
                listed += "file " + Quoted(parts.string() + part + ".mpg") + "\n";
            WriteText(list, listed);
            make = replaced(make, "{list}", Quoted(list.string()));
            // A clip FFmpeg makes in one step is made once at each rate: the rows of
            // that command damage or edit copies of it.
            const bool oneStep = !std::strstr(row.make, "{made}") && !std::strstr(row.make, "{list}");
            KeptClip* const kept = oneStep ? &keptClips[{row.make, row.rate}] : nullptr;
            if (kept && !kept->file.empty()) {
                ASSERT_TRUE(fs::copy_file(kept->file, source));
            } else {
                int status = 0;
                std::string made =
                    tovaline_test::media::RunProgram("ffmpeg -nostdin -v error " + make + " 2>&1", &status);
                ASSERT_EQ(status, 0) << made;
                if (kept) {
                    kept->file = Work() / (row.name + "_kept" + fs::path(row.file).extension().string());
                    ASSERT_TRUE(fs::copy_file(source, kept->file));
                }
            }
            if (!edits.empty()) {
                ASSERT_TRUE(tovaline_test::media::RewriteEditList(source.string(), edits));
            }

            // The place FFmpeg gives the sound: its start against the first picture's,
            // in sample frames; the sample under the picture's time where it starts first.
            // Of a clip whose stamp is damaged by hand, the place its stamps gave it
            // (of the clip as made, taken once for its copies).
            long long lead = 0, skip = 0;
            if (kept && edits.empty() && kept->placed) {
                lead = kept->lead;
                skip = kept->skip;
            } else {
                SoundPlace(source, lead, skip);
                if (kept && edits.empty()) {
                    kept->placed = true;
                    kept->lead = lead;
                    kept->skip = skip;
                }
            }
            if (damaged != 0) {
                const auto stamps = [&] {
                    std::istringstream lines(tovaline_test::media::RunProgram(
                        "ffprobe -v error -select_streams a -show_entries packet=pts -of csv=p=0 " +
                        Quoted(source.string())));
                    std::vector<long long> pts;
                    for (std::string line; std::getline(lines, line);)
                        if (!line.empty() && line != "N/A")
                            pts.push_back(std::stoll(line));
                    return pts;
                };
                const std::vector<long long> before = stamps();
                const std::string undamaged = ReadAll(source);
                ASSERT_TRUE(DamageSoundStamp(source, stream, damaged, ticks, header));
                ASSERT_NE(ReadAll(source), undamaged);
                // FFmpeg reads the stamp 93 s off the others, or the ticks it was moved by,
                // or as it was where only its marker bits are broken; a header it cannot
                // read is passed over with its packet, and the sound placed by the first
                // frame it decodes.
                const std::vector<long long> pts = stamps();
                ASSERT_GT(pts.size(), 2u);
                ASSERT_EQ(pts.size() == before.size(), header != 2);
                if (header == 2) {
                    ASSERT_EQ(pts.front() == before.front(), damaged != 1);
                    SoundPlace(source, lead, skip, true);
                }
                const long long off = damaged == 1 ? pts.front() - pts[pts.size() / 2] : pts.back() - pts.front();
                std::size_t moved = 0;
                while (moved < pts.size() && pts[moved] == before[moved])
                    ++moved;
                if (header == 1) {
                    ASSERT_EQ(pts, before);
                } else if (header == 3) {
                    // The first stamp stays, and FFmpeg decodes the sound as it did.
                    ASSERT_EQ(pts.front(), before.front());
                    ASSERT_GE(std::count(pts.begin(), pts.end(), pts.front()), 2) << "the stamp is as it was";
                    const fs::path whole = Work() / (std::string(row.name) + "_undamaged.mpg");
                    WriteText(whole, undamaged);
                    ASSERT_EQ(DecodedPcm(source, 16), DecodedPcm(whole, 16));
                } else if (header == 0 && ticks != 0) {
                    ASSERT_LT(moved, pts.size()) << "the stamp is as it was";
                    ASSERT_EQ(pts[moved] - before[moved], ticks) << "the stamp is as it was";
                    ASSERT_EQ(moved == 0, damaged == 1);
                } else if (header == 0) {
                    ASSERT_GT(off, 90000LL * 90) << "the stamp is as it was";
                }
            }
            const int frames = picturesByStamps ? PicturesByTheirStamps(source, row.rate)
                                                : tovaline_test::media::DecodedFrameCount(source.string());
            ASSERT_GT(frames, 0);
            long long numerator = 0, denominator = 1;
            ASSERT_GE(std::sscanf(row.rate, "%lld/%lld", &numerator, &denominator), 1);
            const long long span = (frames * kRate * denominator + numerator - 1) / numerator;

            const fs::path batch = Work() / (std::string(row.name) + ".xml");
            const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
            const RunResult scan =
                RunProgram(maker, {"--scan", clip.string(), batch.string(), (out / "clip.mxf").string(),
                                   std::to_string(row.videoFormat), "8", "1"});
            ASSERT_EQ(scan.status, 0) << scan.error;
            std::string text = ReadAll(batch);
            ASSERT_NO_FATAL_FAILURE(AskForWav(batch, text));
            const RunResult run = Run({batch.string()});
            if (fails) {
                // The sound of the part whose rate its stamps cannot tell is not read at a wrong speed.
                EXPECT_EQ(run.status, kTranscodeFailed) << run.output << run.error;
                EXPECT_NE(run.error.find("Reading sample frames 0 to 47999 of \"" + source.string() + "\" failed: " +
                                         fails),
                          std::string::npos)
                    << run.error;
                // The decoder program names the change, on the run's own standard error.
                EXPECT_NE(run.error.find("say 48000 Hz, but their time stamps step as 96000 Hz would"),
                          std::string::npos)
                    << run.error;
                EXPECT_EQ(Listing(out), std::set<std::string>{}) << run.output;
                continue;
            }
            ASSERT_EQ(run.status, 0) << run.output << run.error;
            // Every picture is the one FFmpeg's decode shows in its place.
            if (picturesByStamps) {
                const fs::path written = out / "clip.mxf";
                EXPECT_EQ(tovaline_test::media::DecodedFrameCount(written.string()), frames);
                const std::vector<double> psnrs = tovaline_test::media::FramePsnrs(
                    written.string(), source.string(), 64, 36, "", "fps=" + std::string(row.rate) + ",");
                EXPECT_EQ(psnrs.size(), std::size_t(frames));
                for (std::size_t picture = 0; picture < psnrs.size(); ++picture)
                    EXPECT_GE(psnrs[picture], 40) << "picture " << picture;
            }
            // The frame a header no reader can read leaves undecodable is named.
            if (header == 2) {
                EXPECT_NE(run.error.find(damaged == 1 ? "opens inside a coded frame, which cannot be decoded"
                                                      : "holds a coded frame that cannot be decoded after a damaged "
                                                        "packet: it is left out, and the sound after it follows on"),
                          std::string::npos)
                    << run.error;
            }

            // A lossy coding's sound is judged at 16 bits, within a step; a program
            // stream's 24-bit PCM at its 24.
            const int bits = (std::string(row.file) == "clip.mpg" && !std::strstr(row.make, "-sample_fmt s32")) ||
                                     std::strstr(row.make, "s16le") || std::strstr(row.make, "mp3")
                                 ? 16
                                 : 24;
            const int channels = std::stoi(tovaline_test::media::ProbeStreamField(source.string(), "channels", "a"));
            const std::size_t frameBytes = std::size_t(channels) * (bits / 8);
            // FFmpeg's decoder of the joined stream takes the first frame of each
            // rate at the rate of the frame before it, and the sound decoder of a
            // part on its own begins from nothing: the first frames after the join
            // are compared by the place of the sound around them.
            const std::string firstPart = resampled ? DecodedPcm(parts.string() + "a.mpg", bits) : std::string();
            const std::string decoded = resampled ? firstPart + DecodedPcm(parts.string() + "b.mpg", bits, -1, 1)
                                                  : DecodedPcm(source, bits, -1, 0, placed);
            const long long join = resampled ? static_cast<long long>(firstPart.size() / frameBytes) : -1;
            const long long have = static_cast<long long>(decoded.size() / frameBytes);
            // FFmpeg's decode at the sound's place, cut to the pictures' span.
            std::string expected = lead > 0 ? std::string(std::size_t(lead) * frameBytes, '\0') + decoded
                                            : decoded.substr(std::min(decoded.size(), std::size_t(skip) * frameBytes));
            expected.resize(std::size_t(span) * frameBytes, '\0');
            std::string written = DecodedPcm(out / "Wav" / "clip_audio.wav", bits);
            const bool lossy = std::strstr(row.make, "ac3") != nullptr || std::strstr(row.make, "mp3") != nullptr || resampled;
            if (join >= 0) {
                const std::size_t at = std::size_t(std::max(0LL, join - skip + lead)) * frameBytes;
                const std::size_t bytes = 2 * 1152 * frameBytes;
                for (std::string* pcm : {&written, &expected})
                    if (pcm->size() > at)
                        std::fill_n(pcm->begin() + std::ptrdiff_t(at), std::min(bytes, pcm->size() - at), '\0');
            }
            // A part converted from another rate passes through two converters of
            // floats, FFmpeg's and the side files' to their sample size: within two steps.
            EXPECT_TRUE(SamplesMatch(written, expected, lossy, resampled ? 2 : 1));

            // The noise is found where the stamps put it: the lag of the best match
            // of a stretch of the decode's first channel in the written file's.
            const long long window = 2048;
            const std::vector<double> side = FirstChannel(written, bits, frameBytes, 0, span);
            // In the decode, under the pictures in every row; and in a joined clip's second part too.
            std::vector<long long> stretches = {skip + 4800};
            if (join >= 0)
                stretches.push_back(join + 4800);
            // And in the last part of a join of parts of their own noise, past the gaps.
            if (placed && partNames == "abc")
                stretches.push_back(have - 3 * window);
            for (const long long from : stretches) {
                const std::vector<double> stretch = FirstChannel(decoded, bits, frameBytes, from, window);
                ASSERT_EQ(stretch.size(), std::size_t(window));
                EXPECT_EQ(BestLag(stretch, side), from - skip + lead)
                    << "the noise lies elsewhere than its stamps put it";
            }

            // What the sound's place leaves out, or fills with silence, is named.
            const std::string named = "The sound of \"" + source.string() + "\" ";
            const std::string before =
                named + "starts " + std::to_string(skip) +
                " sample frames before its first picture: they are left out of the side audio.\n";
            EXPECT_EQ(run.error.find(before) != std::string::npos, skip > 0) << run.error;
            const std::string after =
                named + "starts " + std::to_string(lead) +
                " sample frames after its first picture: the side audio holds silence before it.\n";
            EXPECT_EQ(run.error.find(after) != std::string::npos, std::string(row.words) == "after") << run.error;
            const long long past = have - skip - (span - lead);
            // The length of a part converted from another rate is its stamps' span at
            // the output's rate, which the converter's last sample may pass by one.
            const auto saysPast = [&](long long count) {
                return run.error.find(named + "runs " + std::to_string(count) +
                                      " sample frames past the end of its pictures") != std::string::npos;
            };
            EXPECT_EQ(saysPast(past) || (resampled && saysPast(past - 1)), past > 0) << run.error;
            const long long missing = span - lead - (have - skip);
            EXPECT_EQ(run.error.find(named + "ends at sample frame " + std::to_string(have) + ", " +
                                     std::to_string(missing) + " before the end of its pictures") != std::string::npos,
                      missing > kRate / 25)
                << run.error;
            if (*row.words) {
                EXPECT_NE(run.error.find(std::string(row.words) == "ends"   ? "before the end of its pictures"
                                         : std::string(row.words) == "past" ? "past the end of its pictures"
                                                                            : std::string("its first picture: ")),
                          std::string::npos)
                    << run.error;
            }
            // Each line once, though both kinds of side file are written.
            for (const std::string& line : {before, after}) {
                if (const std::size_t said = run.error.find(line); said != std::string::npos) {
                    EXPECT_EQ(run.error.find(line, said + 1), std::string::npos) << run.error;
                }
            }

            // Every track of each channel file says the span it holds, as MediaInfo reads them.
            for (int c = 0; c < channels; ++c) {
                const fs::path file = out / ("clip_audio_" + std::to_string(c) + ".mxf");
                EXPECT_EQ(tovaline_test::media::ProbeStreamField(file.string(), "duration_ts", "a"),
                          std::to_string(span));
                if (tovaline_test::media::HaveProgram("mediainfo")) {
                    EXPECT_EQ(tovaline_test::media::RunProgram("mediainfo --Inform='Audio;%SamplingCount%' " +
                                                               Quoted(file.string())),
                              std::to_string(span) + "\n");
                }
            }
        }
}

// An MP2 program stream of open groups trimmed inside a sound frame, whose
// first bytes after the cut read as a header of another rate (8 kHz) for one
// frame of 384 samples, which FFmpeg's decoder gives at the stream's rate
// before the frames of 1,152: the track is read at the rate of the frames after
// it, 48 kHz, and the side audio spans the pictures FFmpeg decodes.
TEST_F(ConsoleTest, AFrameOfAnotherRateThatATrimOpensWithLeavesTheTracksRate)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path clip = Work() / "clip";
    const fs::path out = Work() / "out";
    fs::create_directories(clip);
    fs::create_directories(out);
    const fs::path full = Work() / "full.mpg";
    const fs::path source = clip / "clip.mpg";
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=f=440:r=48000 -t 3 "
        "-c:v mpeg2video -g 12 -bf 2 -c:a mp2 -f vob " +
            Quoted(full.string()) + " && ffmpeg -nostdin -v error -ss 0.9 -i " + Quoted(full.string()) +
            " -c copy -t 1.0 -f vob " + Quoted(source.string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    // FFmpeg's first decoded frame is the one of 384 samples, those after it of 1,152.
    std::istringstream lines(tovaline_test::media::RunProgram(
        "ffprobe -v quiet -select_streams a:0 -show_entries frame=nb_samples -of csv=p=0 " + Quoted(source.string())));
    std::vector<int> samples;
    for (std::string line; std::getline(lines, line) && samples.size() < 3;)
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            samples.push_back(std::stoi(line));
    ASSERT_EQ(samples, (std::vector<int>{384, 1152, 1152}));
    ASSERT_EQ(tovaline_test::media::ProbeStreamField(source.string(), "sample_rate", "a"), "48000");
    const int frames = tovaline_test::media::DecodedFrameCount(source.string());
    ASSERT_GT(frames, 0);

    const fs::path batch = Work() / "clip.xml";
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const RunResult scan =
        RunProgram(maker, {"--scan", clip.string(), batch.string(), (out / "clip.mxf").string(), "2", "8", "1"});
    ASSERT_EQ(scan.status, 0) << scan.error;
    ASSERT_NO_FATAL_FAILURE(AskForWav(batch, ReadAll(batch)));
    const RunResult run = Run({batch.string()});
    ASSERT_EQ(run.status, 0) << run.output << run.error;
    EXPECT_EQ(tovaline_test::media::DecodedFrameCount((out / "clip.mxf").string()), frames);
    for (const fs::path& file : {out / "Wav" / "clip_audio.wav", out / "clip_audio_0.mxf"}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(tovaline_test::media::ProbeStreamField(file.string(), "sample_rate", "a"), "48000");
        EXPECT_EQ(tovaline_test::media::ProbeStreamField(file.string(), "duration_ts", "a"),
                  std::to_string(frames * kRate / 25));
    }
}

// A program stream joined from three trims of open groups (FFmpeg's concat of
// stream copies), whose sound starts before its pictures in each: the joined
// stamps leave gaps between the parts' pictures that the sound fills. The
// pictures are written back to back, as FFmpeg decodes them, and the sound its
// stamps put in each gap is left out and named, so that each part's sound lies
// beside its pictures: the noise its stamps put 0.1 and 0.4 s after a part's
// first picture is found that far after the picture in the side audio. The
// AC-3 trims list their streams in another order each, which the join names
// by their program stream numbers. A stream that keeps every fourth picture
// of its source at its own time has a gap after each: the first three are
// named each, the rest together. Parts made apart in stereo, 5.1 and stereo
// AC-3 (the 5.1 one's frames ending inside a picture), each stamped on from
// where the pictures before it end and joined byte by byte as a disc's files
// are, leave no gap between their pictures, while each part's sound starts
// a little before or after the sound before it ends: each part's sound lies
// where its own stamps put it, silence before it, or what of its first frames
// the sound before it overlaps left out, each named. So is each part's sound
// of parts made apart in stereo alone, MP2 or AC-3, where nothing but the
// step of the sound's stamps, which the stamps after it hold, marks the join,
// and where a part's first sound frame is stamped as the last of the part
// before it (as FFmpeg stamps them made on two processors). So is each part's
// sound of stereo, 5.1 and stereo parts joined by FFmpeg's concat demuxer,
// which packs a part's first frames into the last packet of the part before,
// judged against FFmpeg's decode of each part on its own.
TEST_F(ConsoleTest, AJoinOfTrimsKeepsEachPartsSoundBesideItsPictures)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const struct {
        const char* size;
        const char* sound;
        bool everyFourth; // a stream of every fourth picture, not a join
        // Parts made apart and joined byte by byte, of these counts of
        // channels each ("262": 2, 6 and 2), or null for none.
        const char* parts = nullptr;
        // The parts' lengths in seconds, where not 1, 1.3 and 1: a first part
        // whose last picture FFmpeg shows unstamped, so that the next part's
        // pictures are stamped from its place, one shorter than its sound's
        // stamps step by, and one whose sound overlaps the next part's by less
        // than half a frame.
        std::array<const char*, 3> seconds = {"1", "1.3", "1"};
        // The parts joined by FFmpeg's concat demuxer, not byte by byte: its
        // muxer packs a part's first sound frames into the last packet of the
        // part before, stamped by that part's frame alone.
        bool concat = false;
    } rows[] = {{"160x120", "mp2", false},
                {"720x576", "mp2", false},
                {"160x120", "ac3", false},
                {"720x576", "ac3", false},
                {"160x120", "mp2", true},
                {"160x120", "ac3", false, "262"},
                {"720x576", "ac3", false, "262"},
                {"160x120", "mp2", false, "222"},
                {"720x576", "mp2", false, "222"},
                {"160x120", "ac3", false, "222"},
                {"160x120", "ac3", false, "222", {"1.44", "1.36", "1.02"}},
                {"160x120", "ac3", false, "222", {"0.73", "1.45", "1.36"}},
                {"160x120", "mp2", false, "222", {"0.64", "1.2", "1"}},
                {"720x576", "ac3", false, "262", {"1", "1", "1"}, true}};
    // The parts are made and transcoded on all the processors the tests may
    // run on and again on two, where FFmpeg stamps a part's first sound frame as
    // the last of the part before it (parts of other lengths once).
    for (const auto& [size, codec, everyFourth, parts, seconds, concat] : rows)
        for (const bool two : {false, true}) {
            const bool bytes = parts != nullptr;
            const bool lengths = std::string(seconds[0]) != "1";
            if (two && (!bytes || lengths || concat))
                continue;
            const OnTwoProcessors narrowed(two);
            const bool channels = bytes && std::string(parts) == "262";
            const std::string name =
                std::string(size) + "_" + codec + (everyFourth ? "_fourth" : "") +
                (bytes ? std::string("_parts") + parts : "") +
                (lengths ? std::string("_") + seconds[0] + "_" + seconds[1] + "_" + seconds[2] : "") +
                (concat ? "_concat" : "") + (two ? "_two" : "");
            SCOPED_TRACE(name);
            const fs::path clip = Work() / name;
            const fs::path out = Work() / (name + "_out");
            fs::create_directories(clip);
            fs::create_directories(out);
            const fs::path full = Work() / (name + "_full.mpg");
            const fs::path source = clip / "clip.mpg";
            std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::string(size) +
                               ":rate=25 -f lavfi -i anoisesrc=r=48000:a=0.3:seed=7 -t 3 -c:v mpeg2video -g 12 -bf 2 "
                               "-c:a " +
                               codec + " -f vob " + Quoted(full.string());
            const bool ac3 = std::string(codec) == "ac3";
            std::string list = "ffconcat version 1.0\n";
            for (const char* at : {"0.53", "0.9", "1.37"}) {
                const fs::path trim = Work() / (name + "_" + at + ".mpg");
                make += " && ffmpeg -nostdin -v error -ss " + std::string(at) + " -i " + Quoted(full.string()) +
                        " -c copy -t 1.0 -f vob " + Quoted(trim.string());
                list += "file '" + trim.string() + "'\n";
                if (ac3)
                    list += "stream\nexact_stream_id 0x1E0\nstream\nexact_stream_id 0x80\n";
            }
            WriteText(Work() / "list.txt", list);
            make += " && ffmpeg -nostdin -v error -f concat -safe 0 -i " + Quoted((Work() / "list.txt").string()) +
                    " -map 0 -c copy -f vob " + Quoted(source.string());
            if (everyFourth)
                make = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::string(size) +
                       ":rate=25 -f lavfi -i anoisesrc=r=48000:a=0.3:seed=7 -t 2 -vf \"select='not(mod(n,4))'\" "
                       "-fps_mode passthrough -c:v mpeg2video -c:a " +
                       codec + " -f vob " + Quoted(source.string());
            int status = 0;
            // The pictures of each part joined byte by byte, as FFmpeg shows them
            // (the unstamped too); the stamps of each part's first picture, and of
            // where its sound starts and ends.
            std::vector<std::size_t> partPictures;
            std::vector<long long> partFirst, soundFrom, soundTo;
            if (bytes) {
                std::string joined, listed = "ffconcat version 1.0\n";
                double from = 0;
                for (const int part : {0, 1, 2}) {
                    const fs::path made = Work() / (name + "_part" + std::to_string(part) + ".mpg");
                    // A part of six channels holds the noise in every channel, its front left the one kept.
                    const std::string sound =
                        parts[part] == '6' ? " -af \"pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0\"" : " -ac 2";
                    const std::string output = tovaline_test::media::RunProgram(
                        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::string(size) +
                            ":rate=25 -f lavfi -i anoisesrc=r=48000:a=0.3:seed=" + std::to_string(7 + part) + " -t " +
                            seconds[static_cast<std::size_t>(part)] + sound + " -c:v mpeg2video -g 12 " +
                            (concat ? "-q:v 3 -b:a 192k" : "-bf 2") + " -c:a " + codec + " -output_ts_offset " +
                            std::to_string(from) + " -f vob " + Quoted(made.string()) + " 2>&1",
                        &status);
                    ASSERT_EQ(status, 0) << output;
                    std::istringstream lines(tovaline_test::media::RunProgram(
                        "ffprobe -v quiet -select_streams v:0 -show_entries frame=best_effort_timestamp -of csv=p=0 " +
                        Quoted(made.string())));
                    std::vector<long long> stamps;
                    std::size_t pictures = 0;
                    for (std::string line; std::getline(lines, line);) {
                        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
                            stamps.push_back(std::stoll(line));
                        pictures += line.rfind("N/A", 0) == 0 || (!line.empty() && line[0] >= '0' && line[0] <= '9');
                    }
                    ASSERT_GE(stamps.size(), 15u);
                    // Each part's pictures start where those before it end.
                    const auto [first, last] = std::minmax_element(stamps.begin(), stamps.end());
                    if (part > 0) {
                        ASSERT_NEAR(static_cast<double>(*first) / 90000, from, 1e-4);
                    }
                    from = static_cast<double>(*last + 3600) / 90000;
                    partPictures.push_back(pictures);
                    partFirst.push_back(*first);
                    std::istringstream packets(tovaline_test::media::RunProgram(
                        "ffprobe -v quiet -select_streams a:0 -show_entries packet=pts,duration -of csv=p=0 " +
                        Quoted(made.string())));
                    long long pts = 0, duration = 0;
                    for (std::string line; std::getline(packets, line);)
                        if (std::sscanf(line.c_str(), "%lld,%lld", &pts, &duration) == 2) {
                            if (soundFrom.size() == partFirst.size() - 1)
                                soundFrom.push_back(pts);
                            soundTo.resize(partFirst.size());
                            soundTo.back() = pts + duration;
                        }
                    ASSERT_EQ(soundTo.size(), partFirst.size());
                    joined += ReadAll(made);
                    listed += "file '" + made.string() + "'\n";
                }
                if (concat) {
                    WriteText(Work() / "list.txt", listed);
                    const std::string output = tovaline_test::media::RunProgram(
                        "ffmpeg -nostdin -v quiet -f concat -safe 0 -i " + Quoted((Work() / "list.txt").string()) +
                            " -c copy -f vob " + Quoted(source.string()) + " 2>&1",
                        &status);
                    ASSERT_EQ(status, 0) << output;
                } else {
                    WriteText(source, joined);
                }
            } else {
                const std::string made = tovaline_test::media::RunProgram(make + " 2>&1", &status);
                ASSERT_EQ(status, 0) << made;
            }

            // FFmpeg's pictures as it shows them, and its sound frames' stamps and lengths.
            const auto numbers = [&](const std::string& stream, const std::string& entries) {
                std::vector<std::vector<long long>> rows;
                std::istringstream lines(tovaline_test::media::RunProgram("ffprobe -v quiet -select_streams " + stream +
                                                                          " -show_entries frame=" + entries +
                                                                          " -of csv=p=0 " + Quoted(source.string())));
                for (std::string line; std::getline(lines, line);) {
                    long long a = 0, b = 0;
                    const int got = std::sscanf(line.c_str(), "%lld,%lld", &a, &b);
                    if (got >= 1)
                        rows.push_back(got == 2 ? std::vector<long long>{a, b} : std::vector<long long>{a});
                }
                return rows;
            };
            std::vector<long long> shown;
            for (const auto& row : numbers("v:0", "best_effort_timestamp"))
                shown.push_back(row[0]);
            std::sort(shown.begin(), shown.end());
            const std::vector<std::vector<long long>> sound = numbers("a:0", "pts,nb_samples");
            const int frames = tovaline_test::media::DecodedFrameCount(source.string());
            ASSERT_GE(shown.size(), everyFourth ? 12u : 70u);
            // A part starts after a gap of more than two pictures' time, or where the parts joined byte by byte do.
            std::vector<std::size_t> starts{0};
            for (std::size_t picture = 1; picture < shown.size(); ++picture)
                if (shown[picture] - shown[picture - 1] > 7200)
                    starts.push_back(picture);
            EXPECT_EQ(starts.size(), everyFourth ? shown.size() : bytes ? 1u : 3u);
            if (bytes)
                starts = {0, partPictures[0], partPictures[0] + partPictures[1]};

            const fs::path batch = Work() / (name + ".xml");
            const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
            const RunResult scan = RunProgram(
                maker, {"--scan", clip.string(), batch.string(), (out / "clip.mxf").string(), "2", "8", "1"});
            ASSERT_EQ(scan.status, 0) << scan.error;
            ASSERT_NO_FATAL_FAILURE(AskForWav(batch, ReadAll(batch)));
            const RunResult run = Run({batch.string()});
            ASSERT_EQ(run.status, 0) << run.output << run.error;
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount((out / "clip.mxf").string()), frames);
            // Each gap named, the fourth and after together.
            const std::size_t gaps = bytes ? 0 : starts.size() - 1;
            std::size_t named = 0;
            for (std::size_t at = 0; (at = run.error.find("leave 0.", at)) != std::string::npos; ++at)
                ++named;
            EXPECT_EQ(named, std::min<std::size_t>(gaps, 3)) << run.error;
            EXPECT_EQ(run.error.find("leave " + std::to_string(gaps - 3) + " more gaps") != std::string::npos, gaps > 3)
                << run.error;
            // A join's sound ends with its last part's pictures; the other stream's runs past its last picture.
            if (!bytes) {
                EXPECT_EQ(run.error.find("runs ") == std::string::npos, !everyFourth) << run.error;
            }
            // Each change of channels named with the samples it leaves out; where
            // the channels stay, each part whose stamps step off the sound before
            // it (the parts of 1.3 s of MP2 frames and of pictures end together).
            for (const char* change : {"changes from 2 to 6 channels", "changes from 6 to 2 channels"})
                EXPECT_EQ(run.error.find(change) != std::string::npos, channels) << run.error;
            if (channels || !bytes) {
                EXPECT_EQ(run.error.find("under the sound before it: they are left out") != std::string::npos, channels)
                    << run.error;
                // The concat demuxer's parts each start under the sound before them.
                EXPECT_EQ(
                    run.error.find("after the sound before it: the part after it is read where its own stamps put "
                                   "it, silence before it") != std::string::npos,
                    channels && !concat)
                    << run.error;
            }
            std::size_t joins = 0;
            for (std::size_t at = 0;
                 (at = run.error.find("starts a part made apart at byte ", at)) != std::string::npos; ++at)
                ++joins;
            // A part whose sound starts elsewhere, beside its pictures written back
            // to back, than where the sound before it ends is named.
            std::size_t stepped = 0;
            for (std::size_t part = 1; bytes && part < partFirst.size(); ++part) {
                const auto place = [&](std::size_t of, long long stamp) {
                    return static_cast<long long>(starts[of]) * kRate / 25 + (stamp - partFirst[of]) * kRate / 90000;
                };
                stepped += std::llabs(place(part, soundFrom[part]) - place(part - 1, soundTo[part - 1])) > 1;
            }
            EXPECT_EQ(joins, channels ? 0u : stepped) << run.error;

            const std::string decoded = DecodedPcm(source, 16);
            const std::string written = DecodedPcm(out / "Wav" / "clip_audio.wav", 16);
            const std::size_t frameBytes =
                2 * std::stoul(tovaline_test::media::ProbeStreamField(source.string(), "channels", "a"));
            EXPECT_EQ(written.size(), std::size_t(frames) * kRate / 25 * frameBytes);
            // A lone picture's sound is looked for 10 ms in, a part's at 0.1 and 0.4 s;
            // a part of the concat demuxer's 25 ms in too, inside the first frames
            // that FFmpeg's parser stamps on from the part before, which are judged
            // against FFmpeg's decode of each part on its own.
            const std::vector<long long> afters = everyFourth ? std::vector<long long>{480}
                                                  : concat    ? std::vector<long long>{1200, 4800, 19200}
                                                              : std::vector<long long>{4800, 19200};
            const long long window = everyFourth ? 512 : 1024;
            for (std::size_t part = 0; part < starts.size(); ++part) {
                const std::size_t picture = starts[part];
                const std::string alone =
                    concat ? DecodedPcm(Work() / (name + "_part" + std::to_string(part) + ".mpg"), 16, 0) : "";
                for (const long long after : afters) {
                    SCOPED_TRACE("part " + std::to_string(part + 1) + ", " + std::to_string(after) + " samples in");
                    // The decoded sample FFmpeg's stamps put there: the last frame holding that time.
                    const long double time = shown[picture] / 90000.0L + static_cast<long double>(after) / kRate;
                    long long at = -1, before = 0;
                    for (const auto& frame : sound) {
                        const long double from = frame[0] / 90000.0L;
                        if (from <= time && time < from + static_cast<long double>(frame[1]) / kRate)
                            at = before + std::llround(static_cast<double>((time - from) * kRate));
                        before += frame[1];
                    }
                    ASSERT_GE(at, 0);
                    const long long expected = static_cast<long long>(picture) * kRate / 25 + after;
                    const long long reach = std::min(3000LL, expected);
                    const std::vector<double> burst =
                        concat ? FirstChannel(alone, 16, 2, (partFirst[part] - soundFrom[part]) * kRate / 90000 + after,
                                              window)
                               : FirstChannel(decoded, 16, frameBytes, at, window);
                    ASSERT_EQ(burst.size(), std::size_t(window));
                    const long long lag =
                        BestLag(burst, FirstChannel(written, 16, frameBytes, expected - reach, 2 * reach + window));
                    EXPECT_LE(std::llabs(lag - reach), 2) << "the sound lies " << lag - reach << " samples off";
                }
            }
        }
}

// Each sound track placed against the first picture by its own time stamps:
// two mono PCM tracks of a MOV, the second or the first 0.2 s late, and three
// that end apart before the pictures do; a program
// stream whose MP2 is stamped before its picture and whose AC-3 starts after
// it; and program streams trimmed by FFmpeg's stream copy, which open inside a
// sound frame that FFmpeg leaves out, decoding the rest. Each track's channel
// file holds FFmpeg's decode of that track where its first decoded frame's
// stamp puts it, the noise found there by cross-correlation, silence before a
// late track and what lies before the picture left out, and the silence after a
// track that ends early, named per track. A
// film's soft telecine in a program stream (its pictures coded to repeat a
// field every other one, its header giving 29.97 frames a second) gives its
// pictures at 23.976 beside its sound. A sound stamp that a damaged byte moves
// far from the pictures' and its neighbours' stamps (a trim's first or second,
// an inner one's first byte 0xFF, every one from the middle on an hour or ten
// hours later; a DVD PCM packet's first) is named and read where its neighbours put it, as FFmpeg
// decodes the sound on, within an address space of the programs' own and a
// small multiple of the file's bytes.
TEST_F(ConsoleTest, EachSoundTrackLiesWhereItsOwnTimeStampsPutIt)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string noise = "anoisesrc=r=48000:a=0.3:seed=7";
    const std::string other = "anoisesrc=r=48000:a=0.3:seed=9";
    const struct {
        const char* name;
        bool everyRate;   // made at 23.976 and 29.97 frames a second too, else at 25
        const char* file; // the clip's name
        // FFmpeg's commands that make the clip ({clip}) from the picture ({rate})
        // and the sounds ({noise}, {other}), through {made} where two steps are needed.
        const char* make;
        int tracks;
        // Made at this rate alone; its MPEG-2 pictures then patched to a film's soft telecine.
        const char* telecine = nullptr;
        // The sound packets' stamps as FFmpeg wrote them, or one of them or many damaged.
        SoundStamps stamps = SoundStamps::AsMade;
    } rows[] = {
        {"MovSecondTrackLate", true, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise}:d=2 -itsoffset 0.2 -f lavfi -i "
         "{other}:d=2 -map 0:v -map 1:a -map 2:a -t 2 -c:v prores_ks -c:a pcm_s24le {clip}",
         2},
        {"MovFirstTrackLate", true, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -itsoffset 0.2 -f lavfi -i {noise}:d=2 -f lavfi -i "
         "{other}:d=2 -map 0:v -map 1:a -map 2:a -t 2 -c:v prores_ks -c:a pcm_s24le {clip}",
         2},
        // Three tracks ending apart before the pictures do, the third from 0.1 s.
        {"MovThreeTracksEndingApart", true, "clip.mov",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise}:d=1.5 -f lavfi -i {other}:d=1.88 "
         "-itsoffset 0.1 -f lavfi -i {noise}:d=1.67 -map 0:v -map 1:a -map 2:a -map 3:a -t 2 -c:v prores_ks "
         "-c:a pcm_s24le {clip}",
         3},
        {"ProgramStreamMp2EarlyAc3Late", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -itsoffset 0.2 -f lavfi -i {other} "
         "-map 0:v -map 1:a -map 2:a -t 2 -c:v mpeg2video -c:a:0 mp2 -c:a:1 ac3 -ac 1 -f vob {clip}",
         2},
        {"Mp2ProgramStreamTrimmedInsideASoundFrame", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -c:a mp2 -f vob "
         "{made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Ac3ProgramStreamOfClosedGopsTrimmedInsideASoundFrame", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -flags +cgop "
         "-sc_threshold 1000000000 -g 12 -c:a ac3 -f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i "
         "{made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        // The other group kind of each sound, trimmed at other places inside its frames.
        {"Mp2ProgramStreamOfClosedGopsTrimmedInsideASoundFrame", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -flags +cgop "
         "-sc_threshold 1000000000 -g 12 -c:a mp2 -f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.53 -i "
         "{made}.mpg -c copy -t 1.2 -f vob {clip}",
         1},
        {"Ac3ProgramStreamTrimmedInsideASoundFrame", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -c:a ac3 -f vob "
         "{made}.mpg && ffmpeg -nostdin -v error -ss 1.37 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        // Trims inside open groups of pictures (two B-frames between references),
        // whose first decoded picture is stamped with its decoding time only.
        {"Mp2ProgramStreamOfOpenGopsTrimmedInsideAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Mp2Pal720ProgramStreamOfOpenGopsTrimmedInsideAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 1.37 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Ac3ProgramStreamOfOpenGopsTrimmedInsideAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Ac3ProgramStreamOfOpenGopsTrimmedEarlyInAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.53 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Ac3Pal720ProgramStreamOfOpenGopsTrimmedInsideAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 1.37 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        // The other trims of open groups: each sound at each size trimmed at 0.53, 0.9 and 1.37 s.
        {"Mp2ProgramStreamOfOpenGopsTrimmedEarlyInAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.53 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Mp2ProgramStreamOfOpenGopsTrimmedLateInAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 1.37 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Mp2Pal720ProgramStreamOfOpenGopsTrimmedEarlyInAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.53 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Mp2Pal720ProgramStreamOfOpenGopsTrimmedInsideAnotherGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Ac3ProgramStreamOfOpenGopsTrimmedLateInAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 1.37 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Ac3Pal720ProgramStreamOfOpenGopsTrimmedEarlyInAGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.53 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"Ac3Pal720ProgramStreamOfOpenGopsTrimmedInsideAnotherGroup", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=720x576:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1},
        {"SoftTelecineProgramStream", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=64x36:rate={rate} -f lavfi -i {noise} -frames:v 48 -c:v mpeg2video -c:a pcm_dvd "
         "-f vob {clip}",
         1, "24000/1001"},
        // A sound stamp that one damaged byte moves far from the pictures' and its
        // neighbours' stamps, or every stamp from the middle on moved hours later.
        {"Mp2TrimWhoseFirstSoundStampIsDamaged", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1, nullptr, SoundStamps::FirstOneBit},
        {"Mp2TrimWhoseInnerSoundStampStartsWithFF", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1, nullptr, SoundStamps::InnerFirstByteFF},
        // DVD's PCM, whose muxer stamps each packet with the first frame it began in it.
        {"DvdLpcmProgramStreamWhoseFirstSoundStampIsDamaged", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a "
         "pcm_dvd -f vob {clip}",
         1, nullptr, SoundStamps::FirstOneBit},
        {"Ac3TrimWhoseSecondSoundStampIsDamaged", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 3 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 "
         "-f vob {made}.mpg && ffmpeg -nostdin -v error -ss 0.9 -i {made}.mpg -c copy -t 1.0 -f vob {clip}",
         1, nullptr, SoundStamps::SecondOneBit},
        {"Mp2ProgramStreamWhoseLaterSoundStampsJumpAnHour", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 4 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {clip}",
         1, nullptr, SoundStamps::LaterHalfAnHourOn},
        {"Mp2ProgramStreamWhoseLaterSoundStampsJumpTenHours", false, "clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate={rate} -f lavfi -i {noise} -t 4 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 "
         "-f vob {clip}",
         1, nullptr, SoundStamps::LaterHalfTenHoursOn},
    };
    // Codes 29.97 frames a second in each sequence header, field pictures in each
    // sequence extension, and a film's pulldown in each picture coding extension:
    // top field first and repeated, then neither, then repeated, then top first.
    const auto softTelecine = [](const fs::path& file) {
        std::string bytes = ReadAll(file);
        const auto at = [&](std::size_t i) -> unsigned char& { return reinterpret_cast<unsigned char&>(bytes[i]); };
        int pictures = 0;
        for (std::size_t i = 0;
             (i = bytes.find(std::string("\0\0\1", 3), i)) != std::string::npos && i + 9 < bytes.size(); i += 3) {
            if (at(i + 3) == 0xB3) {
                at(i + 7) = static_cast<unsigned char>((at(i + 7) & 0xF0) | 4);
            } else if (at(i + 3) == 0xB5 && at(i + 4) >> 4 == 1) {
                at(i + 5) &= static_cast<unsigned char>(~0x08);
            } else if (at(i + 3) == 0xB5 && at(i + 4) >> 4 == 8) {
                const int step = pictures++ % 4;
                at(i + 7) = static_cast<unsigned char>((at(i + 7) & ~0x82) | (step == 0 || step == 3 ? 0x80 : 0) |
                                                       (step == 0 || step == 2 ? 0x02 : 0));
                at(i + 8) |= 0x80;
            }
        }
        WriteText(file, bytes);
        return pictures;
    };
    const auto replaced = [](std::string text, const std::string& name, const std::string& value) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
        return text;
    };
    // Where the stamps of a sound stream put the first sample FFmpeg decodes, in
    // seconds: its start, or of a trim the stamp of its tenth decoded frame less
    // the samples before it. A trim that opens inside a frame leaves a first
    // whole frame that FFmpeg's parser may stamp as the part before it, which
    // the stamps after it tell.
    const auto soundStart = [&](const fs::path& file, const std::string& stream, bool trimmed) {
        long double seconds = 0;
        const long double first = StreamStart(file, stream, &seconds);
        if (!trimmed)
            return first;
        std::istringstream lines(tovaline_test::media::RunProgram("ffprobe -v quiet -select_streams " + stream +
                                                                  " -show_entries frame=pts,nb_samples -of "
                                                                  "csv=p=0 " +
                                                                  Quoted(file.string())));
        long long before = 0;
        int frame = 0;
        for (std::string line; std::getline(lines, line);) {
            long long at = 0, samples = 0;
            if (std::sscanf(line.c_str(), "%lld,%lld", &at, &samples) != 2)
                continue;
            if (++frame == 10)
                return at * seconds - static_cast<long double>(before) / kRate;
            before += samples;
        }
        ADD_FAILURE() << "fewer than ten decoded frames of " << stream << " in " << file;
        return 0.0L;
    };
    const struct {
        const char* rate;
        int videoFormat;
    } rates[] = {{"25", 2}, {"24000/1001", 0}, {"30000/1001", 3}};
    // The files a command makes at a rate, kept for the rows of that command.
    std::map<std::pair<std::string, std::string>, fs::path> keptMovies;
    int made = 0;
    for (const auto& row : rows)
        for (const auto& [rate, videoFormat] : rates) {
            if (row.telecine ? std::string(rate) != row.telecine : !row.everyRate && videoFormat != 2)
                continue;
            std::string name = std::string(row.name) + rate;
            std::replace(name.begin(), name.end(), '/', '_');
            SCOPED_TRACE(name);
            const fs::path clip = Work() / name;
            const fs::path out = Work() / (name + "_out");
            fs::create_directories(clip);
            fs::create_directories(out);
            const fs::path source = clip / row.file;
            const fs::path uncut = Work() / (name + "_made.mpg");
            const std::string madeRate = rate;
            const auto filled = [&](const std::string& command) {
                std::string make = replaced(command, "{rate}", madeRate);
                make = replaced(make, "{noise}", noise);
                make = replaced(make, "{other}", other);
                make = replaced(make, "{made}", Quoted((Work() / (name + "_made")).string()));
                return replaced(make, "{clip}", Quoted(source.string()));
            };
            // What a command makes is made once at each rate: the clip of one that
            // makes it in one step, or the movie a trim is cut from, which each row
            // that cuts it copies before its own trim.
            const std::string command = row.make;
            const std::string cutFrom = " {made}.mpg && ";
            const std::size_t firstStep = command.find(cutFrom);
            const bool oneStep = command.find("{made}") == std::string::npos;
            fs::path* const kept =
                oneStep || firstStep != std::string::npos
                    ? &keptMovies[{oneStep ? command : command.substr(0, firstStep), rate}]
                    : nullptr;
            const fs::path& keptFrom = oneStep ? source : uncut;
            std::string make = filled(command);
            if (kept && !kept->empty()) {
                ASSERT_TRUE(fs::copy_file(*kept, keptFrom));
                make = oneStep ? std::string() : filled(command.substr(firstStep + cutFrom.size()));
            } else {
                make = "ffmpeg -nostdin -v error " + make;
            }
            if (!make.empty()) {
                int status = 0;
                const std::string said = tovaline_test::media::RunProgram(make + " 2>&1", &status);
                ASSERT_EQ(status, 0) << said;
            }
            if (kept && kept->empty()) {
                *kept = Work() / (name + "_kept" + keptFrom.extension().string());
                ASSERT_TRUE(fs::copy_file(keptFrom, *kept));
            }
            ++made;
            const bool damaged = row.stamps != SoundStamps::AsMade;
            // FFmpeg's place of the sound is that of its stamps as made.
            const fs::path asMade = Work() / (name + "_as_made.mpg");
            if (damaged) {
                fs::copy_file(source, asMade);
                ASSERT_NO_FATAL_FAILURE(DamageSoundStamps(source, row.stamps));
            }
            if (row.telecine) {
                ASSERT_EQ(softTelecine(source), 48);
                // FFmpeg's decoder shows every other picture for three fields.
                const std::string repeats = tovaline_test::media::RunProgram(
                    "ffprobe -v quiet -select_streams v -show_entries frame=repeat_pict -of csv=p=0 " +
                    Quoted(source.string()));
                ASSERT_EQ(std::count(repeats.begin(), repeats.end(), '1'), 24) << repeats;
            }

            // The patched pictures' slices FFmpeg decodes with a word, unless told to stop.
            const int frames = row.telecine ? std::stoi(tovaline_test::media::RunProgram(
                                                  "ffprobe -v quiet -count_frames -select_streams v:0 -show_entries "
                                                  "stream=nb_read_frames -of csv=p=0 " +
                                                  Quoted(source.string())))
                                            : tovaline_test::media::DecodedFrameCount(source.string());
            ASSERT_GT(frames, 0);
            long long numerator = 0, denominator = 1;
            ASSERT_GE(std::sscanf(rate, "%lld/%lld", &numerator, &denominator), 1);
            const long long span = (frames * kRate * denominator + numerator - 1) / numerator;
            const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
            const fs::path batch = Work() / (name + ".xml");
            const RunResult scan =
                RunProgram(maker, {"--scan", clip.string(), batch.string(), (out / "clip.mxf").string(),
                                   std::to_string(videoFormat), "8", "1"});
            ASSERT_EQ(scan.status, 0) << scan.error;
            ASSERT_NO_FATAL_FAILURE(AskForWav(batch, ReadAll(batch)));
            // A damaged stamp's run is held to an address space of the programs'
            // own needs and a small multiple of the file's bytes: no silence of a
            // gap its stamps claim is held in memory.
            const RunResult run =
                damaged && kAddressSpaceBounded
                    ? console_test::RunProgram(RunSetup{"/bin/sh", Registry(), Temporary(), Work()},
                                 {"-c",
                                  "ulimit -v " +
                                      std::to_string(kProgramsAddressSpace / 1024 + 16 * fs::file_size(source) / 1024) +
                                      " && exec \"$0\" \"$@\"",
                                  Program().string(), batch.string()})
                    : Run({batch.string()});
            ASSERT_EQ(run.status, 0) << run.output << run.error;
            // Every picture that decodes, at the clip's rate.
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount((out / "clip.mxf").string()), frames);
            EXPECT_EQ(run.error.find(" frames play in "), std::string::npos) << run.error;
            // The damaged stamps are named, and their sound read where its neighbours put it.
            EXPECT_EQ(run.error.find("further from its pictures' stamps than all its sound lasts") != std::string::npos,
                      damaged)
                << run.error;

            const bool mpeg = std::string(row.file) == "clip.mpg";
            const bool trimmed = std::strstr(row.make, "-c copy") != nullptr;
            const int bits = mpeg ? 16 : 24;
            const std::size_t frameBytes = bits / 8;
            const fs::path& stamped = damaged ? asMade : source;
            const long double picture = PictureStart(stamped);
            for (int k = 0; k < row.tracks; ++k) {
                SCOPED_TRACE("sound track " + std::to_string(k + 1));
                const std::string stream = "a:" + std::to_string(k);
                // Where the track's first decoded sample lies against the first picture.
                auto offset = static_cast<double>((soundStart(stamped, stream, trimmed) - picture) * kRate);
                const std::string decoded = DecodedPcm(source, bits, k, row.tracks);
                ASSERT_FALSE(decoded.empty());
                const fs::path mxf = out / ("clip_audio_" + std::to_string(k) + ".mxf");
                const std::string written = DecodedPcm(mxf, bits);
                // Sound read where the neighbours of a damaged stamp put it lies
                // within a sample or two of FFmpeg's place, their ticks rounded.
                if (damaged) {
                    const long long at = offset < 0 ? static_cast<long long>(std::floor(-offset + 1e-6)) + 4800 : 4800;
                    const std::vector<double> burst = FirstChannel(decoded, bits, frameBytes, at, 2048);
                    ASSERT_EQ(burst.size(), 2048u);
                    const long long lag = BestLag(burst, FirstChannel(written, bits, frameBytes, 0, span));
                    const long long expectedLag = offset < 0 ? at - static_cast<long long>(std::floor(-offset + 1e-6))
                                                             : at + std::llround(offset);
                    EXPECT_LE(std::llabs(lag - expectedLag), 2) << "the sound lies " << lag - expectedLag << " off";
                    if (std::llabs(lag - expectedLag) <= 2)
                        offset += static_cast<double>(lag - expectedLag);
                }
                const long long lead = offset >= 0 ? std::llround(offset) : 0;
                const long long skip = offset < 0 ? static_cast<long long>(std::floor(-offset + 1e-6)) : 0;
                std::string expected = lead > 0
                                           ? std::string(std::size_t(lead) * frameBytes, '\0') + decoded
                                           : decoded.substr(std::min(decoded.size(), std::size_t(skip) * frameBytes));
                expected.resize(std::size_t(span) * frameBytes, '\0');
                EXPECT_TRUE(SamplesMatch(written, expected, mpeg));
                EXPECT_TRUE(SamplesMatch(DecodedPcm(out / "Wav" / "clip_audio.wav", bits, k), expected, mpeg));
                EXPECT_EQ(tovaline_test::media::ProbeStreamField(mxf.string(), "duration_ts", "a"),
                          std::to_string(span));

                // The noise is found where the track's stamps put it.
                const long long window = 2048, from = skip + 4800;
                const std::vector<double> burst = FirstChannel(decoded, bits, frameBytes, from, window);
                ASSERT_EQ(burst.size(), std::size_t(window));
                EXPECT_EQ(BestLag(burst, FirstChannel(written, bits, frameBytes, 0, span)), from - skip + lead)
                    << "the noise lies elsewhere than its stamps put it";

                // Tracks placed apart are named each by its own place; one track as the sound.
                const std::string named =
                    row.tracks > 1 ? "Sound track " + std::to_string(k + 1) + " of \"" + source.string() + "\" "
                                   : "The sound of \"" + source.string() + "\" ";
                const std::string before = named + "starts " + std::to_string(skip) +
                                           " sample frames before its first picture: they are left out of the "
                                           "side audio.\n";
                const std::string after = named + "starts " + std::to_string(lead) +
                                          " sample frames after its first picture: the side audio holds silence "
                                          "before it.\n";
                EXPECT_EQ(run.error.find(before) != std::string::npos, skip > 0) << run.error;
                EXPECT_EQ(run.error.find(after) != std::string::npos, lead > kRate / 25) << run.error;
                // Each track's end before the pictures' is named by its number too,
                // at its own last sample frame: a movie's PCM decodes to the sample.
                if (!mpeg) {
                    const long long have = static_cast<long long>(decoded.size() / frameBytes);
                    const long long missing = span - lead - (have - skip);
                    const std::string ends = named + "ends at sample frame " + std::to_string(have) + ", " +
                                             std::to_string(missing) +
                                             " before the end of its pictures: the side audio holds silence there.\n";
                    EXPECT_EQ(run.error.find(ends) != std::string::npos,
                              missing > kRate * denominator / numerator + 1)
                        << run.error;
                }
            }
            if (mpeg && row.tracks == 1 && trimmed) {
                const std::string inside = "opens inside a coded frame, which cannot be decoded and is left out";
                EXPECT_NE(run.error.find(inside), std::string::npos) << run.error;
                EXPECT_EQ(run.error.find(inside, run.error.find(inside) + 1), std::string::npos) << run.error;
            }
        }
    EXPECT_EQ(made, 33);
}

INSTANTIATE_TEST_SUITE_P(Sounds, ConsoleSideAudioTest, ::testing::ValuesIn(kSounds),
                         [](const ::testing::TestParamInfo<SideSound>& info) { return std::string(info.param.name); });

} // namespace
} // namespace console_test
