// The clips a scan makes of what cards really hold, run as the programs run it
// (the sample maker's --report over the build's registry), on frames that
// OpenImageIO, ImageMagick and FFmpeg wrote and whose headers each case patches
// by hand: timecodes at every rate from 23.976 to 60 counted in frames, in frame
// pairs and in drop-frame labels, across midnight; two cards with the same names
// and frame numbers; damaged, unreadable and impossible files, each named in the
// report with why.
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <platform/text.h>

#include "project_fixture.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace quaymark_test {
namespace {

namespace fs = std::filesystem;
using namespace tovaline_test::media;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// A 32-bit value at `at` in the byte order the file's magic number says.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value, bool big)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (big ? 8 * (3 - i) : 8 * i));
}

std::uint32_t Get32(const Bytes& bytes, std::size_t at, bool big)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[at + static_cast<std::size_t>(i)]} << (big ? 8 * (3 - i) : 8 * i);
    return value;
}

// A count as the report's words give it, its digits in groups of three.
std::string Grouped(std::uint64_t value)
{
    std::string text = std::to_string(value);
    for (std::size_t at = text.size(); at > 3; at -= 3)
        text.insert(at - 3, ",");
    return text;
}

// The files the programs' commands write into `folder`, each command followed by
// its file's path (at once where it ends in a format's prefix, "bmp3:"), read back.
template <class Rows> void MakeByCommand(const fs::path& folder, const Rows& rows, std::map<std::string, Bytes>* made)
{
    for (const auto& row : rows) {
        const fs::path path = folder / row.name;
        const std::string command =
            row.command + (row.command.back() == ':' ? "" : " ") + Quoted(path.string()) + " 2>&1";
        int status = 0;
        const std::string out = RunProgram(command, &status);
        ASSERT_EQ(status, 0) << command << ": " << out;
        (*made)[row.name] = ReadAll(path);
        ASSERT_GT((*made)[row.name].size(), 64u) << row.name;
    }
}

std::uint32_t Bcd(int value)
{
    return static_cast<std::uint32_t>((value / 10) << 4 | value % 10);
}

// The DPX time code word of a label; `flags` are or-ed in (0x40 drop frame,
// 0x8000 field mark, 0x80000000 the second frame of a pair at 50).
std::uint32_t TimecodeWord(int h, int m, int s, int f, std::uint32_t flags = 0)
{
    return (Bcd(h) << 24 | Bcd(m) << 16 | Bcd(s) << 8 | Bcd(f)) | flags;
}

// The labels of `count` frames from h:m:s:f at `fps` labels a second, dropping
// labels 0 and 1 (0 to 3 at 60) of each minute but every tenth when `drop`,
// wrapping at midnight; each label as `word` makes it from the frame's fields.
std::vector<std::uint32_t> Labels(int h, int m, int s, int f, int fps, bool drop, int count,
                                  const std::function<std::uint32_t(int, int, int, int)>& word)
{
    std::vector<std::uint32_t> words;
    const int dropped = fps == 60 ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        words.push_back(word(h, m, s, f));
        if (++f < fps)
            continue;
        f = 0;
        if (++s < 60)
            continue;
        s = 0;
        if (++m == 60) {
            m = 0;
            h = (h + 1) % 24;
        }
        if (drop && m % 10 != 0)
            f = dropped;
    }
    return words;
}

std::function<std::uint32_t(int, int, int, int)> Counted(std::uint32_t flags = 0)
{
    return [flags](int h, int m, int s, int f) { return TimecodeWord(h, m, s, f, flags); };
}

// Frame pairs: the frames field counts pairs, the second of each carries `pairFlag`.
std::function<std::uint32_t(int, int, int, int)> Paired(std::uint32_t pairFlag, std::uint32_t flags = 0)
{
    return [=](int h, int m, int s, int f) { return TimecodeWord(h, m, s, f / 2, (f % 2 ? pairFlag : 0) | flags); };
}

// One clip as the report prints it: name, frames, tape, start timecode.
struct Clip {
    const char* name;
    int frames;
    const char* tape;
    const char* start;
};

// A frame sequence of one case: its folder under the scanned one, base name,
// rate written into both rate fields, the time code words (one a frame), and a
// picture seed (two seeds give different pictures).
struct Sequence {
    std::string folder;
    std::string name;
    float rate;
    std::vector<std::uint32_t> words;
    int seed = 0;
    // The frames from this one on are named with the extension in upper case.
    std::size_t upperFrom = SIZE_MAX;
};

struct Case {
    const char* what;
    std::vector<Sequence> sequences;
    std::vector<Clip> clips;
};

std::vector<Case> TimecodeCases()
{
    const auto one = [](const char* what, const char* name, float rate, std::vector<std::uint32_t> words,
                        std::vector<Clip> clips) {
        return Case{what, {{"", name, rate, std::move(words)}}, clips};
    };
    const int n = 24;
    return {
        one("50 fps counting frames", "P50A", 50.0f, Labels(0, 10, 0, 0, 50, false, n, Counted()),
            {{"P50A", n, "media", "00:10:00:00"}}),
        one("50 fps counting frames from an odd frame", "P50O", 50.0f, Labels(0, 10, 0, 13, 50, false, n, Counted()),
            {{"P50O", n, "media", "00:10:00:13"}}),
        // Above 30 a count of frames runs to 49 or 59: the tens of 40 take the bit
        // that flags drop frame at other rates, and the count runs on into the next second.
        one("50 fps counting frames through :40 to :49", "P50T", 50.0f, Labels(0, 10, 0, 30, 50, false, n, Counted()),
            {{"P50T", n, "media", "00:10:00:30"}}),
        one("48 fps counting frames through :40 to :47", "P48T", 48.0f, Labels(0, 10, 0, 0, 48, false, 50, Counted()),
            {{"P48T", 50, "media", "00:10:00:00"}}),
        one("60 fps counting frames through :40 to :59", "P60T", 60.0f, Labels(0, 10, 0, 38, 60, false, n, Counted()),
            {{"P60T", n, "media", "00:10:00:38"}}),
        one("59.94 fps non-drop counting frames through :40 to :59", "P59T", 59.94f,
            Labels(0, 10, 0, 38, 60, false, n, Counted()), {{"P59T", n, "media", "00:10:00:38"}}),
        one("59.94 fps drop-frame labels counting frames through :40 to :59, over a dropped minute", "P59U", 59.94f,
            Labels(0, 0, 59, 40, 60, true, n, Counted()), {{"P59U", n, "media", "00:00:59;40"}}),
        one("30 fps counting frames into the next second", "P30N", 30.0f, Labels(0, 10, 0, 20, 30, false, n, Counted()),
            {{"P30N", n, "media", "00:10:00:20"}}),
        one("29.97 fps non-drop counting frames into the next second", "P29N", 29.97f,
            Labels(0, 10, 0, 20, 30, false, n, Counted()), {{"P29N", n, "media", "00:10:00:20"}}),
        one("a lone frame at 50 fps counting frames from :45", "P50S", 50.0f, Labels(0, 10, 0, 45, 50, false, 1, Counted()),
            {{"P50S", 1, "media", "00:10:00:45"}}),
        one("50 fps counting pairs, the second marked in the hours", "P50P", 50.0f,
            Labels(0, 10, 0, 0, 50, false, n, Paired(0x80000000u)), {{"P50P", n, "media", "00:10:00:00"}}),
        one("50 fps counting pairs, the second marked by the field mark, from an odd frame", "P50F", 50.0f,
            Labels(0, 10, 0, 45, 50, false, n, Paired(0x8000u)), {{"P50F", n, "media", "00:10:00:45"}}),
        one("48 fps counting frames", "P48A", 48.0f, Labels(0, 10, 0, 0, 48, false, n, Counted()),
            {{"P48A", n, "media", "00:10:00:00"}}),
        one("48 fps counting pairs", "P48P", 48.0f, Labels(0, 10, 0, 0, 48, false, n, Paired(0x8000u)),
            {{"P48P", n, "media", "00:10:00:00"}}),
        // A clip at 48 starts at its first frame's label, past 30 too.
        one("48 fps counting frames from :35", "P48L", 48.0f, Labels(0, 10, 0, 35, 48, false, n, Counted()),
            {{"P48L", n, "media", "00:10:00:35"}}),
        one("48 fps counting pairs from an odd frame", "P48F", 48.0f,
            Labels(0, 10, 0, 35, 48, false, n, Paired(0x8000u)), {{"P48F", n, "media", "00:10:00:35"}}),
        one("60 fps counting frames", "P60A", 60.0f, Labels(0, 10, 0, 5, 60, false, n, Counted()),
            {{"P60A", n, "media", "00:10:00:05"}}),
        one("60 fps counting pairs", "P60P", 60.0f, Labels(0, 10, 0, 0, 60, false, n, Paired(0x8000u)),
            {{"P60P", n, "media", "00:10:00:00"}}),
        one("59.94 fps non-drop counting frames", "P59N", 59.94f, Labels(0, 10, 0, 0, 60, false, n, Counted()),
            {{"P59N", n, "media", "00:10:00:00"}}),
        one("59.94 fps drop frame flagged, counting frames", "P59D", 59.94f,
            Labels(0, 10, 0, 0, 60, true, n, Counted(0x40u)), {{"P59D", n, "media", "00:10:00;00"}}),
        one("59.94 fps drop-frame labels of pairs without the flag, over a dropped minute", "P59L", 59.94f,
            Labels(0, 0, 59, 40, 60, true, n, Paired(0x8000u)), {{"P59L", n, "media", "00:00:59;40"}}),
        one("59.94 fps drop frame counting pairs", "P59Q", 59.94f,
            Labels(0, 0, 59, 40, 60, true, n, Paired(0x8000u, 0x40u)), {{"P59Q", n, "media", "00:00:59;40"}}),
        one("29.97 fps drop-frame labels without the flag", "DF29", 29.97f,
            Labels(0, 0, 59, 28, 30, true, 12, Counted()), {{"DF29", 12, "media", "00:00:59;28"}}),
        one("23.976 fps across midnight", "MID23", 23.976f, Labels(23, 59, 59, 22, 24, false, 4, Counted()),
            {{"MID23", 4, "media", "23:59:59:22"}}),
        one("24 fps across midnight", "MID24", 24.0f, Labels(23, 59, 59, 20, 24, false, 8, Counted()),
            {{"MID24", 8, "media", "23:59:59:20"}}),
        one("25 fps across midnight", "MID25", 25.0f, Labels(23, 59, 59, 23, 25, false, 4, Counted()),
            {{"MID25", 4, "media", "23:59:59:23"}}),
        one("29.97 fps drop frame across midnight", "MID29", 29.97f,
            Labels(23, 59, 59, 28, 30, true, 4, Counted(0x40u)), {{"MID29", 4, "media", "23:59:59;28"}}),
        one("50 fps counting pairs across midnight", "MID50", 50.0f,
            Labels(23, 59, 59, 40, 50, false, 20, Paired(0x80000000u)), {{"MID50", 20, "media", "23:59:59:40"}}),
        // A jump still cuts at every rate: frames 5 and on were recorded an hour later.
        one("50 fps counting frames with a jump", "J50", 50.0f,
            [] {
                std::vector<std::uint32_t> words = Labels(1, 0, 0, 0, 50, false, 5, Counted());
                const std::vector<std::uint32_t> later = Labels(2, 0, 0, 0, 50, false, 5, Counted());
                words.insert(words.end(), later.begin(), later.end());
                return words;
            }(),
            {{"J50", 5, "media", "01:00:00:00"}, {"J50_2", 5, "media", "02:00:00:00"}}),
    };
}

class ScanCardClips : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bin = TOVALINE_BIN_DIR;
        if (!fs::exists(m_bin / "tvsample"))
            GTEST_SKIP() << "the sample maker is not part of this build";
        if (!HaveProgram("oiiotool") || !HaveProgram("ffmpeg") || !HaveProgram("convert"))
            GTEST_SKIP() << "OpenImageIO's oiiotool, FFmpeg or ImageMagick is not installed";
        m_folder = tovaline_test::MakeTempFolder("scan_card_clips");
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", m_folder / "registry.db"));
        // One 10-bit DPX frame by OpenImageIO, whose copies each case patches.
        int status = 0;
        const std::string out = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 64x36 3 -d uint10 "
                                           "--attrib:type=timecode smpte:TimeCode 01:00:00:00 -o " +
                                               Quoted((m_folder / "model.dpx").string()) + " 2>&1",
                                           &status);
        ASSERT_EQ(status, 0) << out;
        m_model = ReadAll(m_folder / "model.dpx");
        ASSERT_GT(m_model.size(), 2048u);
        ASSERT_TRUE(std::memcmp(m_model.data(), "SDPX", 4) == 0 || std::memcmp(m_model.data(), "XPDS", 4) == 0);
    }
    void TearDown() override
    {
        if (!m_folder.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }

    // A fresh folder to scan for one case.
    fs::path Media(const std::string& name)
    {
        const fs::path media = m_folder / name;
        std::error_code ignored;
        fs::remove_all(media, ignored);
        fs::create_directories(media);
        return media;
    }

    // Frames <name>.<0086400 + i>.dpx in <media>/<folder>, from the model.
    void Write(const fs::path& media, const Sequence& sequence)
    {
        const fs::path folder = media / sequence.folder;
        fs::create_directories(folder);
        const bool big = m_model[0] == 'S';
        const std::uint32_t dataOffset = Get32(m_model, 4, big);
        ASSERT_LT(dataOffset + 64u, m_model.size());
        std::uint32_t rateBits = 0;
        std::memcpy(&rateBits, &sequence.rate, sizeof rateBits);
        for (std::size_t i = 0; i < sequence.words.size(); ++i) {
            Bytes frame = m_model;
            Put32(frame, 1920, sequence.words[i], big);
            Put32(frame, 1724, rateBits, big);
            Put32(frame, 1940, rateBits, big);
            // The picture differs with the frame and with the seed.
            for (std::size_t at = dataOffset; at < dataOffset + 64u; ++at)
                frame[at] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(sequence.seed) * 131 + at);
            char name[64];
            std::snprintf(name, sizeof name, i < sequence.upperFrom ? ".%07zu.dpx" : ".%07zu.DPX", 86400 + i);
            ASSERT_TRUE(WriteAll(folder / (sequence.name + name), frame));
        }
    }

    // The report's clip lines and its left-out files (path to why) of a scan of `media`,
    // the sample maker run with `environment` before its own; `kept` and `soundLeftOut`,
    // when given, receive the files kept with a note and those whose sound tracks are
    // left out (path to the words).
    void Report(const fs::path& media, std::multiset<std::string>& clips, std::map<std::string, std::string>& leftOut,
                std::set<std::string>* files = nullptr, const std::string& environment = "",
                std::vector<std::string>* skipped = nullptr, std::map<std::string, std::string>* kept = nullptr,
                std::map<std::string, std::string>* soundLeftOut = nullptr) const
    {
        int status = 0;
        const std::string out = RunProgram(environment + "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                                               Quoted((m_bin / "tvsample").string()) + " --report " +
                                               Quoted(media.string()) + " 2>/dev/null",
                                           &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const std::string kind = line.substr(0, line.find('\t'));
            if (kind == "clip")
                clips.insert(line);
            if (kind == "left out" || (kind == "cleaned" && kept)) {
                const std::size_t path = line.find('\t') + 1;
                const std::size_t why = line.find('\t', path);
                (kind == "left out" ? leftOut : *kept)[line.substr(path, why - path)] = line.substr(why + 1);
            }
            if (kind == "file" && files) {
                EXPECT_TRUE(files->insert(line.substr(line.find('\t') + 1)).second) << "a file line twice: " << line;
            }
            if (kind == "skipped" && skipped)
                skipped->push_back(line.substr(line.find('\t') + 1));
            if (kind == "sound left out" && soundLeftOut) {
                const std::size_t path = line.find('\t') + 1;
                const std::size_t why = line.find('\t', path);
                (*soundLeftOut)[line.substr(path, why - path)] = line.substr(why + 1);
            }
        }
    }

    // The batch of the clip of `media` made by the sample maker and run by the
    // console to `output`, and the console's peak resident memory in KB; the
    // console runs after `limit` (such as a ulimit) when one is given. `preset`
    // is the sample maker's video format, bits and compression.
    void TranscodeMeasured(const fs::path& media, const fs::path& output, long long& peakKB,
                           const std::string& limit = "", const std::string& preset = "9 8 1") const
    {
        const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
        const fs::path batch = m_folder / (output.stem().string() + ".xml");
        int status = 0;
        std::string out =
            RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(media.string()) + " " +
                           Quoted(batch.string()) + " " + Quoted(output.string()) + " " + preset + " 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << out;
        out = RunProgram(limit + environment + "/usr/bin/time -f 'peak %M' " + Quoted((m_bin / "Tovaline").string()) +
                             " " + Quoted(batch.string()) + " 2>&1 >/dev/null",
                         &status);
        ASSERT_EQ(status, 0) << out;
        const std::size_t peak = out.rfind("peak ");
        ASSERT_NE(peak, std::string::npos) << out;
        peakKB = std::atoll(out.c_str() + peak + 5);
    }

    // The sound clip of the folder `alone` transcoded at 25 frames a second with
    // its WAV side file asked for, as the sample maker's batch and the console
    // run it; `said` receives the console's standard error. The side file's path.
    fs::path TranscodeSideAudio(const fs::path& alone, const std::string& name, std::string* said) const
    {
        const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
        const fs::path batch = m_folder / (name + ".xml");
        const fs::path output = m_folder / ("out" + name) / "clip.mxf";
        int status = 0;
        std::string out = RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " +
                                         Quoted(alone.string()) + " " + Quoted(batch.string()) + " " +
                                         Quoted(output.string()) + " 2 8 1 2>&1",
                                     &status);
        EXPECT_EQ(status, 0) << out;
        std::string text = RunProgram("cat " + Quoted(batch.string()));
        const std::string off = "<UseWAVAudio>false</UseWAVAudio>";
        const std::size_t at = text.find(off);
        EXPECT_NE(at, std::string::npos) << text;
        if (at == std::string::npos)
            return fs::path();
        text.replace(at, off.size(), "<UseWAVAudio>true</UseWAVAudio>");
        {
            std::ofstream written(batch, std::ios::binary | std::ios::trunc);
            written << text;
        }
        *said = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) +
                               " 2>&1 >/dev/null",
                           &status);
        EXPECT_EQ(status, 0) << *said;
        return output.parent_path() / "Wav" / "clip_audio.wav";
    }

    static std::multiset<std::string> Lines(const std::vector<Clip>& clips)
    {
        std::multiset<std::string> lines;
        for (const Clip& clip : clips)
            lines.insert(std::string("clip\t") + clip.name + "\t" + std::to_string(clip.frames) + "\t" + clip.tape +
                         "\t" + clip.start);
        return lines;
    }

    fs::path m_bin;
    fs::path m_folder;
    Bytes m_model;
};

TEST_F(ScanCardClips, TimecodesOfEveryRateAndCountingMakeOneClipAndAJumpStillCuts)
{
    for (const Case& row : TimecodeCases()) {
        const fs::path media = Media("media");
        for (const Sequence& sequence : row.sequences)
            ASSERT_NO_FATAL_FAILURE(Write(media, sequence));
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
        EXPECT_EQ(clips, Lines(row.clips)) << row.what;
        EXPECT_TRUE(leftOut.empty()) << row.what;
    }
}

// The report lists each clip's files after its clip line, in frame order: a
// sequence cut by a jump in its timecode into two clips, beside a second one.
TEST_F(ScanCardClips, EachClipsFilesFollowItInFrameOrder)
{
    const fs::path media = Media("media");
    std::vector<std::uint32_t> words = Labels(1, 0, 0, 0, 25, false, 6, Counted());
    const std::vector<std::uint32_t> later = Labels(2, 0, 0, 0, 25, false, 6, Counted());
    words.insert(words.end(), later.begin(), later.end());
    ASSERT_NO_FATAL_FAILURE(Write(media, {"A001", "JUMP", 25.0f, words}));
    ASSERT_NO_FATAL_FAILURE(Write(media, {"B001", "CALM", 25.0f, Labels(3, 0, 0, 0, 25, false, 7, Counted()), 1}));
    int status = 0;
    const std::string out = RunProgram("TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                                           Quoted((m_bin / "tvsample").string()) + " --report " +
                                           Quoted(media.string()) + " 2>&1",
                                       &status);
    ASSERT_EQ(status, 0) << out;
    // Each clip's name, then its files' frame numbers as the lines give them.
    std::map<std::string, std::vector<int>> framesOf;
    std::string clip;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = TabFields(line);
        if (parts[0] == "clip") {
            clip = parts[1];
            EXPECT_EQ(framesOf.count(clip), 0u) << out;
            framesOf[clip];
        } else if (parts[0] == "file") {
            ASSERT_FALSE(clip.empty()) << "a file line before any clip line\n" << out;
            const std::string name = fs::path(parts[1]).filename().string();
            EXPECT_EQ(name.rfind(clip.substr(0, 4), 0), 0u) << name << " after clip " << clip << "\n" << out;
            framesOf[clip].push_back(std::stoi(name.substr(5, 7)));
        }
    }
    const auto run = [](int first, int count) {
        std::vector<int> frames(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            frames[static_cast<std::size_t>(i)] = first + i;
        return frames;
    };
    EXPECT_EQ(framesOf, (std::map<std::string, std::vector<int>>{
                            {"JUMP", run(86400, 6)}, {"JUMP_2", run(86406, 6)}, {"CALM", run(86400, 7)}}))
        << out;
}

// The whole report in its order: each clip's line, then its files in frame order
// (a copy's older files, its duplicates, after the newer ones), then the files
// left out, then the files passed over; a sequence cut in two by a jump in its
// timecode and a card backed up beside a damaged frame, a file of noise, an
// AppleDouble file and a file of a kind not read.
TEST_F(ScanCardClips, TheReportGivesEachClipItsFilesThenWhatIsLeftOutThenWhatIsSkipped)
{
    const fs::path media = Media("media");
    std::vector<std::uint32_t> words = Labels(1, 0, 0, 0, 25, false, 6, Counted());
    const std::vector<std::uint32_t> later = Labels(2, 0, 0, 0, 25, false, 6, Counted());
    words.insert(words.end(), later.begin(), later.end());
    ASSERT_NO_FATAL_FAILURE(Write(media, {"cardA/A001", "JUMP", 25.0f, words}));
    ASSERT_NO_FATAL_FAILURE(Write(media, {"cardA/B001", "CALM", 25.0f, Labels(3, 0, 0, 0, 25, false, 7, Counted()), 1}));
    fs::create_directories(media / "cardB");
    fs::copy(media / "cardA" / "B001", media / "cardB" / "B001", fs::copy_options::recursive);
    // The card's own frames are the older copies: the backup's stay in the clip.
    const auto frame = [](const fs::path& folder, const std::string& name, int i) {
        char file[32];
        std::snprintf(file, sizeof file, ".%07d.dpx", 86400 + i);
        return folder / (name + file);
    };
    for (int i = 0; i < 7; ++i)
        fs::last_write_time(frame(media / "cardA" / "B001", "CALM", i),
                            fs::last_write_time(frame(media / "cardB" / "B001", "CALM", i)) - std::chrono::hours(1));
    const fs::path cut = media / "CUT.0086400.dpx";
    Bytes bytes = m_model;
    bytes.resize(500);
    ASSERT_TRUE(WriteAll(cut, bytes));
    const fs::path noise = media / "NOISE.0086400.dpx";
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(WriteAll(noise, bytes));
    // An AppleDouble file as macOS writes it: the magic number, version 2, and a Finder information entry.
    Bytes apple(26 + 12 + 32);
    Put32(apple, 0, 0x00051607u, true);
    Put32(apple, 4, 0x00020000u, true);
    apple[25] = 1;
    Put32(apple, 26, 9, true);
    Put32(apple, 30, 38, true);
    Put32(apple, 34, 32, true);
    ASSERT_TRUE(WriteAll(media / "cardA" / "A001" / "._JUMP.0086400.dpx", apple));
    ASSERT_TRUE(WriteAll(media / "notes.txt", Bytes(64, 7)));

    int status = 0;
    const std::string out = RunProgram("TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                                           Quoted((m_bin / "tvsample").string()) + " --report " +
                                           Quoted(media.string()) + " 2>/dev/null",
                                       &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> got;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);

    const auto files = [&](std::vector<std::string>& to, const fs::path& folder, const std::string& name, int first,
                           int count) {
        for (int i = first; i < first + count; ++i)
            to.push_back("file\t" + frame(folder, name, i).string());
    };
    std::vector<std::string> want = {"clip\tJUMP\t6\tA001\t01:00:00:00"};
    files(want, media / "cardA" / "A001", "JUMP", 0, 6);
    want.push_back("clip\tJUMP_2\t6\tA001\t02:00:00:00");
    files(want, media / "cardA" / "A001", "JUMP", 6, 6);
    want.push_back("clip\tCALM\t7\tB001\t03:00:00:00");
    files(want, media / "cardB" / "B001", "CALM", 0, 7);
    files(want, media / "cardA" / "B001", "CALM", 0, 7);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + std::min(got.size(), want.size())), want) << out;
    // The left-out files and then the skipped ones, as the walk met them.
    std::vector<std::string> rest(got.begin() + std::min(got.size(), want.size()), got.end());
    ASSERT_EQ(rest.size(), 4u) << out;
    std::sort(rest.begin(), rest.begin() + 2);
    EXPECT_EQ(rest[0], "left out\t" + cut.string() + "\tit ends inside its header: 500 of 1,664 bytes") << out;
    EXPECT_EQ(rest[1].rfind("left out\t" + noise.string() + "\t", 0), 0u) << out;
    EXPECT_EQ(std::set<std::string>(rest.begin() + 2, rest.end()),
              (std::set<std::string>{"skipped\tSkipped 1 file in " + media.string() +
                                         " of kinds the scan does not read: 1 \".txt\".",
                                     "skipped\tSkipped 1 AppleDouble metadata file in " +
                                         (media / "cardA" / "A001").string() +
                                         ": the \"._\" files macOS writes beside the files it copies hold no media."}))
        << out;
}

// Two cards of one camera name their folders, files and frames alike. Their
// clips stay apart, each of one card's files, and the second takes a name of
// its own; only true copies collapse into one clip, whose other files are
// duplicates. A backup whose frame was changed, in bytes that blocks sampled
// over the file would miss or in half of its picture, is a card of its own.
TEST_F(ScanCardClips, TwoCardsOfOneNameAreTwoClipsAndOnlyACopyCollapses)
{
    // Frames large enough that a change can fall between any few sampled blocks.
    int status = 0;
    const std::string made = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 512x288 3 -d uint10 "
                                        "--attrib:type=timecode smpte:TimeCode 01:00:00:00 -o " +
                                            Quoted((m_folder / "large.dpx").string()) + " 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << made;
    m_model = ReadAll(m_folder / "large.dpx");
    ASSERT_GT(m_model.size(), 512u * 288 * 4);
    const auto words = [](int hour, int count = 6) { return Labels(hour, 0, 0, 0, 24, false, count, Counted()); };
    // The bytes of the copy's third frame that are changed: none, 64 bytes
    // inside the picture, or its second half.
    enum class Change { None, SixtyFour, Half };
    const struct {
        const char* what;
        Case row;
        bool copy;
        Change change;
        std::size_t files;
    } rows[] = {
        {"different timecodes",
         {"",
          {{"cardA/A001", "A001", 24.0f, words(1), 1}, {"cardB/A001", "A001", 24.0f, words(2), 2}},
          {{"A001", 6, "A001", "01:00:00:00"}, {"A001_2", 6, "A001", "02:00:00:00"}}},
         false,
         Change::None,
         12},
        {"the same headers, other pictures",
         {"",
          {{"cardA/A001", "A001", 24.0f, words(1), 1}, {"cardB/A001", "A001", 24.0f, words(1), 2}},
          {{"A001", 6, "A001", "01:00:00:00"}, {"A001_2", 6, "A001", "01:00:00:00"}}},
         false,
         Change::None,
         12},
        {"a copy of the card",
         {"", {{"cardA/A001", "A001", 24.0f, words(1), 1}}, {{"A001", 6, "A001", "01:00:00:00"}}},
         true,
         Change::None,
         12},
        {"a backup whose third frame differs in 64 bytes",
         {"",
          {{"cardA/A001", "A001", 24.0f, words(1), 1}},
          {{"A001", 6, "A001", "01:00:00:00"}, {"A001_2", 6, "A001", "01:00:00:00"}}},
         true,
         Change::SixtyFour,
         12},
        {"a backup whose third frame differs in half its picture",
         {"",
          {{"cardA/A001", "A001", 24.0f, words(1), 1}},
          {{"A001", 6, "A001", "01:00:00:00"}, {"A001_2", 6, "A001", "01:00:00:00"}}},
         true,
         Change::Half,
         12},
        {"a sequence whose later frames are named in upper case",
         {"", {{"cardA/A001", "A001", 24.0f, words(1, 8), 1, 4}}, {{"A001", 8, "A001", "01:00:00:00"}}},
         false,
         Change::None,
         8},
    };
    for (const auto& row : rows) {
        const fs::path media = Media("media");
        for (const Sequence& sequence : row.row.sequences)
            ASSERT_NO_FATAL_FAILURE(Write(media, sequence));
        if (row.copy)
            fs::copy(media / "cardA", media / "cardB", fs::copy_options::recursive);
        if (row.change != Change::None) {
            const fs::path third = media / "cardB" / "A001" / "A001.0086402.dpx";
            Bytes bytes = ReadAll(third);
            const std::size_t data = Get32(bytes, 4, bytes[0] == 'S');
            const std::size_t at = row.change == Change::SixtyFour ? data + 20000 : data + (bytes.size() - data) / 2;
            const std::size_t count = row.change == Change::SixtyFour ? 64 : bytes.size() - at;
            ASSERT_LE(at + count, bytes.size());
            for (std::size_t i = at; i < at + count; ++i)
                bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
            ASSERT_TRUE(WriteAll(third, bytes));
        }
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        std::set<std::string> files;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut, &files));
        EXPECT_EQ(clips, Lines(row.row.clips)) << row.what;
        EXPECT_TRUE(leftOut.empty()) << row.what;
        // Every file is reported: the clips' and the copy's duplicates alike.
        EXPECT_EQ(files.size(), row.files) << row.what;
    }
}

// Damaged frames of a sequence, and files no reader can read or whose claims no
// frame has, are each named with the reason its reader found; the sequence is
// cut where its frames are missing, and its later part has a name of its own.
// Files cut short as a partial copy leaves them are named at the scan, where
// their offsets or chunks say so (a cut MXF file is a clip of the frames it
// holds whole), and the AppleDouble files a copy made by macOS
// leaves beside the frames are passed over in one line.
TEST_F(ScanCardClips, EveryFileLeftOutIsNamedWithWhyAndAGapCutsTheClipUnderANewName)
{
    const fs::path media = Media("media");
    ASSERT_NO_FATAL_FAILURE(Write(media, {"", "E001", 24.0f, Labels(1, 0, 0, 0, 24, false, 24, Counted())}));
    const auto frame = [&](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "E001.%07d.dpx", 86400 + i);
        return media / name;
    };
    // Frame 10 cut short with its header whole, frame 12 cut to 500 bytes, frame 13
    // random bytes, frame 16 a link to nothing.
    fs::resize_file(frame(10), 3000);
    fs::resize_file(frame(12), 500);
    Bytes noise(m_model.size());
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise)
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(WriteAll(frame(13), noise));
    fs::remove(frame(16));
    fs::create_symlink(media / "gone.dpx", frame(16));

    // A TIFF by ImageMagick claiming widths no frame has, an OpenEXR file by
    // OpenImageIO whose tile is patched wider than any picture, and a movie by
    // FFmpeg whose time-to-sample count is patched to 0xFFFFFFFF: a clip of the 5
    // pictures its sample sizes and chunks hold.
    const struct {
        const char* name;
        std::uint32_t width;
    } tiffs[] = {{"WideA.tif", 2147483647u}, {"WideB.tif", 0xFFFFFFFFu}, {"WideC.tif", 0x80000000u}};
    int status = 0;
    std::string out;
    for (const auto& tiff : tiffs) {
        const fs::path path = media / tiff.name;
        out =
            RunProgram("convert -size 16x8 xc:red -depth 8 -compress none " + Quoted(path.string()) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        Bytes bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 8u);
        const bool big = bytes[0] == 'M';
        const std::uint32_t ifd = Get32(bytes, 4, big);
        const auto get16 = [&](std::size_t at) {
            return big ? bytes[at] << 8 | bytes[at + 1] : bytes[at + 1] << 8 | bytes[at];
        };
        bool patched = false;
        for (int i = 0, n = get16(ifd); i < n; ++i) {
            const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
            if (get16(entry) != 256)
                continue;
            // The width as a LONG.
            bytes[entry + 2] = big ? 0 : 4;
            bytes[entry + 3] = big ? 4 : 0;
            Put32(bytes, entry + 8, tiff.width, big);
            patched = true;
        }
        ASSERT_TRUE(patched && WriteAll(path, bytes));
    }
    out = RunProgram("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x36:rate=24 -frames:v 5 -c:v mpeg4 " +
                         Quoted((media / "Stts.mov").string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    {
        Bytes bytes = ReadAll(media / "Stts.mov");
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t stts = text.find("stts");
        ASSERT_NE(stts, std::string::npos);
        Put32(bytes, stts + 12, 0xFFFFFFFFu, true);
        ASSERT_TRUE(WriteAll(media / "Stts.mov", bytes));
    }
    out = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 16x16 3 -d half --tile 16 16 -o " +
                         Quoted((media / "Tile.exr").string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    {
        Bytes bytes = ReadAll(media / "Tile.exr");
        const std::string text(bytes.begin(), bytes.end());
        const std::string attribute("tiles\0tiledesc\0", 15);
        const std::size_t at = text.find(attribute);
        ASSERT_NE(at, std::string::npos);
        Put32(bytes, at + attribute.size() + 4, 1048592u, false);
        ASSERT_TRUE(WriteAll(media / "Tile.exr", bytes));
    }
    // Tiles of a size writers keep for every picture, larger than this small one, are no fault.
    out = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 16x16 3 -d half --tile 64 64 -o " +
                         Quoted((media / "Tiled.exr").string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;

    // An OpenEXR file by OpenImageIO whose last chunk was never copied: its offset
    // table still points at it.
    out = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 16x64 3 -d half --compression zip -o " +
                         Quoted((media / "Cut.exr").string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    std::uint64_t lastChunk = 0;
    std::uint64_t exrData = 0;
    {
        Bytes bytes = ReadAll(media / "Cut.exr");
        std::size_t at = 8;
        const auto name = [&] {
            std::string text;
            while (at < bytes.size() && bytes[at] != 0)
                text.push_back(static_cast<char>(bytes[at++]));
            ++at;
            return text;
        };
        while (!name().empty()) {
            name();
            at += 4 + Get32(bytes, at, false);
        }
        // 64 lines of 16 a zip chunk: four chunks.
        ASSERT_LE(at + 32, bytes.size());
        exrData = at + 32;
        lastChunk = Get32(bytes, at + 24, false);
        ASSERT_GT(lastChunk, exrData);
        bytes.resize(lastChunk);
        ASSERT_TRUE(WriteAll(media / "Cut.exr", bytes));
    }
    // A PNG by ImageMagick cut inside its picture data.
    out = RunProgram("convert -size 16x64 gradient:red-blue -strip " + Quoted((media / "Cut.png").string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    std::size_t idat = 0;
    std::uint32_t idatBytes = 0;
    std::size_t pngBytes = 0;
    {
        Bytes bytes = ReadAll(media / "Cut.png");
        for (std::size_t at = 8; at + 12 <= bytes.size(); at += 12 + Get32(bytes, at, true))
            if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) {
                idat = at;
                idatBytes = Get32(bytes, at, true);
            }
        ASSERT_GT(idat, 0u);
        pngBytes = bytes.size() - 20;
        ASSERT_GT(pngBytes, idat + 12);
        bytes.resize(pngBytes);
        ASSERT_TRUE(WriteAll(media / "Cut.png", bytes));
    }
    // A flat Photoshop file whose composite is coded with zip, written by hand (no
    // tool here writes one): its header, empty sections, compression 2 and the
    // planes as a zlib stream of one stored block.
    {
        Bytes psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
        psd.resize(26);
        Put32(psd, 14, 8, true);
        Put32(psd, 18, 16, true);
        psd[23] = 8;
        psd[25] = 3;
        psd.resize(psd.size() + 12 + 2);
        psd.back() = 2;
        const std::size_t planes = 3 * 16 * 8;
        Bytes stream = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(planes), static_cast<std::uint8_t>(planes >> 8),
                        static_cast<std::uint8_t>(~planes), static_cast<std::uint8_t>(~planes >> 8)};
        std::uint32_t a = 1, b = 0;
        for (std::size_t i = 0; i < planes; ++i) {
            const auto value = static_cast<std::uint8_t>(i * 5);
            stream.push_back(value);
            a = (a + value) % 65521;
            b = (b + a) % 65521;
        }
        stream.resize(stream.size() + 4);
        Put32(stream, stream.size() - 4, b << 16 | a, true);
        psd.insert(psd.end(), stream.begin(), stream.end());
        ASSERT_TRUE(WriteAll(media / "Zip.psd", psd));
    }
    // An AIFF-C file by FFmpeg of A-law samples, and a WAV file by FFmpeg cut
    // inside its samples, in a sample frame: a clip of the frames it holds, kept
    // with a note of what it lacks.
    out = RunProgram("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.2 -c:a pcm_alaw -f aiff " +
                         Quoted((media / "Alaw.aif").string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    out = RunProgram("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.2 " + Quoted((media / "Cut.wav").string()) +
                         " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    {
        const Bytes bytes = ReadAll(media / "Cut.wav");
        const std::size_t data = std::string(bytes.begin(), bytes.end()).find("data");
        ASSERT_NE(data, std::string::npos);
        fs::resize_file(media / "Cut.wav", data + 8 + 2921);
    }
    // An MXF file by FFmpeg of which half was copied, and bytes that are no movie.
    out = RunProgram("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 -c:v mpeg2video " +
                         Quoted((media / "Half.mxf").string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    fs::resize_file(media / "Half.mxf", fs::file_size(media / "Half.mxf") / 2);
    // The cut copy is a clip of the pictures it holds whole (I and P pictures, each
    // in a KLV packet of its own, which the MXF file's picture key starts).
    int halfFrames = 0;
    {
        const Bytes half = ReadAll(media / "Half.mxf");
        static constexpr std::uint8_t kPicture[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                    0x0D, 0x01, 0x03, 0x01, 0x15};
        for (auto at = half.begin();
             (at = std::search(at, half.end(), std::begin(kPicture), std::end(kPicture))) != half.end(); ++at) {
            const std::size_t key = static_cast<std::size_t>(at - half.begin());
            if (key + 17 > half.size())
                break;
            const std::uint8_t ber = half[key + 16];
            std::size_t value = key + 17;
            std::size_t length = ber;
            if (ber & 0x80) {
                length = 0;
                for (int i = 0; i < (ber & 0x7F) && value < half.size(); ++i)
                    length = length << 8 | half[value++];
            }
            halfFrames += value + length <= half.size();
        }
    }
    ASSERT_GT(halfFrames, 1);
    ASSERT_LT(halfFrames, 50);
    ASSERT_TRUE(WriteAll(media / "Noise.mov", Bytes(noise.begin(), noise.begin() + 3000)));
    // Each reader says what it found: bytes that are no picture of the kind, a TIFF
    // whose directory lies past its end, a Targa header of an image type no Targa
    // has (written by hand), and a 16-bit Cineon picture by ImageMagick.
    for (const char* name : {"Noise.png", "Noise.exr", "Noise.psd"})
        ASSERT_TRUE(WriteAll(media / name, Bytes(noise.begin(), noise.begin() + 3000)));
    ASSERT_TRUE(WriteAll(media / "Far.tif", Bytes{'I', 'I', 42, 0, 0, 0, 1, 0}));
    {
        Bytes targa(18 + 3);
        targa[2] = 7;
        targa[12] = 1;
        targa[14] = 1;
        targa[16] = 24;
        ASSERT_TRUE(WriteAll(media / "Seven.tga", targa));
    }
    out = RunProgram("convert -size 16x8 xc:orange -depth 16 " + Quoted("cin:" + (media / "Deep.cin").string()) +
                         " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    // The AppleDouble files of the first four frames, as macOS writes them: the
    // magic number, version 2, and a Finder information entry.
    for (int i = 0; i < 4; ++i) {
        Bytes apple(26 + 12 + 32);
        Put32(apple, 0, 0x00051607u, true);
        Put32(apple, 4, 0x00020000u, true);
        apple[25] = 1;
        Put32(apple, 26, 9, true);
        Put32(apple, 30, 38, true);
        Put32(apple, 34, 32, true);
        ASSERT_TRUE(WriteAll(media / ("._" + frame(i).filename().string()), apple));
    }

    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    std::set<std::string> files;
    std::vector<std::string> skipped;
    std::map<std::string, std::string> kept;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut, &files, "", &skipped, &kept));
    EXPECT_EQ(clips, Lines({{"E001", 10, "media", "01:00:00:00"},
                            {"E001_2", 1, "media", "01:00:00:11"},
                            {"E001_3", 2, "media", "01:00:00:14"},
                            {"E001_4", 7, "media", "01:00:00:17"},
                            {"Half", halfFrames, "media", "00:00:00:00"},
                            {"Tiled", 1, "media", "00:00:00:00"},
                            {"Cut", 1460, "Cut", "00:00:00:00"},
                            {"Stts", 5, "Stts", "00:00:00:00"}}));
    EXPECT_EQ(files.size(), 24u);
    // 0.2 s of 16-bit mono samples at 44.1 kHz.
    EXPECT_EQ(kept, (std::map<std::string, std::string>{
                        {(media / "Cut.wav").string(),
                         "Kept: its data chunk claims 17,640 bytes of samples, but the file holds only 2,921 of "
                         "them: 14,719 bytes are missing, and the 1 byte past its last whole sample frame is left "
                         "out"}}));
    const std::string whole = std::to_string(m_model.size());
    std::string grouped = whole;
    for (std::size_t at = grouped.size(); at > 3; at -= 3)
        grouped.insert(at - 3, ",");
    const std::map<std::string, std::string> expected = {
        {frame(10).string(), "shorter than its header says: 3,000 of " + grouped + " bytes"},
        {frame(12).string(), "it ends inside its header: 500 of 1,664 bytes"},
        {frame(13).string(), "its first bytes are not the magic number of a DPX file"},
        {(media / "Cut.exr").string(), "its offset table puts chunk 3 at byte " + Grouped(lastChunk) +
                                           ", outside the " + Grouped(lastChunk - exrData) +
                                           " bytes of pixel data after the tables"},
        {(media / "Cut.png").string(), "its chunk \"IDAT\" at byte " + Grouped(idat) + " claims " + Grouped(idatBytes) +
                                           " bytes, more than the " + Grouped(pngBytes - idat - 12) +
                                           " left in the file"},
        {(media / "Zip.psd").string(), "Photoshop composites coded with zip are not read"},
        {(media / "Alaw.aif").string(), "AIFF-C sound compressed as \"alaw\" is not read"},
        {(media / "Noise.mov").string(), "FFmpeg cannot open it: Invalid data found when processing input"},
        {(media / "Noise.png").string(), "its PNG reader found: Not a PNG file"},
        {(media / "Noise.exr").string(), "its first bytes are not the magic number of an OpenEXR file"},
        {(media / "Noise.psd").string(), "its first bytes are not the magic number of a Photoshop file"},
        {(media / "Far.tif").string(), "its TIFF reader found: Failed to read directory at offset 65536"},
        {(media / "Seven.tga").string(), "its image type field holds 7, of 1 to 3 and 9 to 11"},
        {(media / "Deep.cin").string(), "Cineon pictures of 16-bit samples are not read"},
        {frame(16).string(), "it cannot be read: No such file or directory"},
        {(media / "WideA.tif").string(),
         "its header claims a picture larger than 16384 x 16384 pixels or 32768 pixels a side"},
        {(media / "WideB.tif").string(), "its header claims a picture of -1 x 8 pixels"},
        {(media / "WideC.tif").string(), "its header claims a picture of -2147483648 x 8 pixels"},
        {(media / "Tile.exr").string(),
         "its tile of 1,048,592 x 16 pixels is larger than the picture of 16 x 16 pixels it tiles"},
    };
    EXPECT_EQ(leftOut, expected);
    EXPECT_EQ(skipped, std::vector<std::string>{"Skipped 4 AppleDouble metadata files in " + media.string() +
                                                ": the \"._\" files macOS writes beside the files it copies hold "
                                                "no media."});
}

// Names as cards and damaged files hold them: a tab, a line break or bytes that
// do not print in a file's or a folder's name, or in an attribute's name quoted
// from a file, are written in escapes, so that the report keeps one record a
// line and no name forges one. The files of kinds the scan does not read are
// counted in one line a folder, a hidden file's leading dot being no extension
// whether or not the rest of its name is a kind the scan reads (".png").
TEST_F(ScanCardClips, NamesStayOnTheirLinesAndFilesOfKindsNotReadAreCounted)
{
    const fs::path media = Media("media");
    const fs::path card = media / "A001";
    const fs::path grades = media / "Grades";
    const fs::path tabbed = media / "B\t002";
    for (const fs::path& folder : {card, grades, tabbed})
        fs::create_directories(folder);
    const std::string forged = "x\nclip\tFAKE\t99\tX\t00:00:00:00";
    int status = 0;
    std::string out = RunProgram("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.2 " +
                                     Quoted((card / (forged + ".wav")).string()) + " 2>&1",
                                 &status);
    ASSERT_EQ(status, 0) << out;
    // An OpenEXR file by OpenImageIO whose attribute's name is patched to hold a
    // tab, a line break, a control character and a byte that is not UTF-8, and
    // whose size claims more than the file holds.
    const fs::path exr = card / "Bad.exr";
    out = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 16x16 3 -d half --attrib qqqqqqqq 7 -o " +
                         Quoted(exr.string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    {
        Bytes bytes = ReadAll(exr);
        const std::string text(bytes.begin(), bytes.end());
        const std::string attribute("qqqqqqqq\0int\0", 13);
        const std::size_t at = text.find(attribute);
        ASSERT_NE(at, std::string::npos);
        const char name[] = "q\tb\nc\x01\xFFz";
        std::memcpy(&bytes[at], name, 8);
        Put32(bytes, at + attribute.size(), 0x7FFFFFF0u, false);
        ASSERT_TRUE(WriteAll(exr, bytes));
    }
    for (const fs::path& file : {grades / "a.dds", grades / "b.DDS", grades / "c.webp", grades / "LICENSE",
                                 grades / ".hidden", grades / ".png", tabbed / "notes\n.txt"})
        ASSERT_TRUE(WriteAll(file, Bytes(64, 7)));

    out = RunProgram("TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                         Quoted((m_bin / "tvsample").string()) + " --report " + Quoted(media.string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    const std::map<std::string, std::size_t> fields = {{"clip", 5}, {"file", 2}, {"left out", 3}, {"skipped", 2}};
    std::vector<std::vector<std::string>> clips;
    std::set<std::string> files;
    std::map<std::string, std::string> leftOut;
    std::set<std::string> skipped;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = TabFields(line);
        ASSERT_EQ(fields.count(parts[0]), 1u) << line << "\n" << out;
        ASSERT_EQ(parts.size(), fields.at(parts[0])) << line << "\n" << out;
        if (parts[0] == "clip")
            clips.push_back(parts);
        else if (parts[0] == "file")
            files.insert(parts[1]);
        else if (parts[0] == "left out")
            leftOut[parts[1]] = parts[2];
        else
            skipped.insert(parts[1]);
    }
    const std::string escaped = "x\\nclip\\tFAKE\\t99\\tX\\t00:00:00:00";
    ASSERT_EQ(clips.size(), 1u) << out;
    EXPECT_EQ(clips[0][1], escaped) << out;
    EXPECT_EQ(files, std::set<std::string>{(card / (escaped + ".wav")).string()}) << out;
    ASSERT_EQ(leftOut.count(exr.string()), 1u) << out;
    EXPECT_EQ(leftOut[exr.string()].rfind("its attribute \"q\\tb\\nc\\x01\\xFFz\" claims 2,147,483,632 bytes, of ", 0), 0u)
        << out;
    EXPECT_EQ(skipped, (std::set<std::string>{
                           "Skipped 6 files in " + grades.string() +
                               " of kinds the scan does not read: 3 without an extension, 2 \".dds\", 1 \".webp\".",
                           "Skipped 1 file in " + media.string() +
                               "/B\\t002 of kinds the scan does not read: 1 \".txt\".",
                       }))
        << out;
}

// A backslash is a character of a POSIX name, as cards written on other systems
// hold it: a folder "Card\A001", names that start and end with one, hold two or
// look like a drive are read, grouped and transcoded under the names the system
// gives, and the report writes each backslash in its escape.
TEST_F(ScanCardClips, NamesWithBackslashesAreReadGroupedAndTranscoded)
{
    const fs::path media = Media("backslashes");
    const struct {
        const char* folder;
        const char* clip;
        int frames;
    } cards[] = {
        {"Card\\A001", "A001", 3},
        {"\\edge\\", "\\x\\", 2},
        {"two\\\\", "y\\\\z", 2},
        {"C:\\card", "C:\\x", 2},
    };
    int status = 0;
    std::multiset<std::string> expected;
    std::set<std::string> expectedFiles;
    for (const auto& card : cards) {
        const fs::path folder = media / card.folder;
        fs::create_directories(folder);
        // Grey levels that rise with the frame, by FFmpeg.
        const std::string out = RunProgram(
            "ffmpeg -nostdin -v error -y -f lavfi -i "
            "\"color=c=black:s=64x36:r=24,format=rgb24,geq=r='40+60*N':g='40+60*N':b='40+60*N'\" -frames:v " +
                std::to_string(card.frames) + " -pix_fmt gbrp10le -start_number 86400 " +
                Quoted((folder / (std::string(card.clip) + ".%07d.dpx")).string()) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        expected.insert("clip\t" + platform::EscapedName(std::string(card.clip)) + "\t" + std::to_string(card.frames) +
                        "\t" + platform::EscapedName(std::string(card.folder)) + "\t00:00:00:00");
        for (int i = 0; i < card.frames; ++i)
            expectedFiles.insert(platform::EscapedName(
                (folder / (std::string(card.clip) + "." + std::to_string(86400 + i).insert(0, "00") + ".dpx"))
                    .string()));
    }
    // Sound in a folder with a backslash, and the same sound in one without.
    fs::create_directories(media / "Sound\\A002");
    fs::create_directories(media / "good");
    std::string out = RunProgram("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.2 " +
                                     Quoted((media / "Sound\\A002" / "sound.wav").string()) + " 2>&1",
                                 &status);
    ASSERT_EQ(status, 0) << out;
    fs::copy_file(media / "Sound\\A002" / "sound.wav", media / "good" / "sound.wav");
    expected.insert("clip\tsound\t8820\tsound\t00:00:00:00");
    expected.insert("clip\tsound_2\t8820\tsound\t00:00:00:00");
    expectedFiles.insert(platform::EscapedName((media / "Sound\\A002" / "sound.wav").string()));
    expectedFiles.insert((media / "good" / "sound.wav").string());
    ASSERT_FALSE(fs::exists(media / "Card"));

    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    std::set<std::string> files;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut, &files));
    EXPECT_EQ(clips, expected);
    EXPECT_TRUE(leftOut.empty());
    EXPECT_EQ(files, expectedFiles);

    // The console transcodes each clip from the batch the scan makes, into an
    // output whose folder and name hold backslashes too.
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    for (const auto& card : cards) {
        SCOPED_TRACE(card.folder);
        const fs::path out_folder = m_folder / "o\\ut";
        const fs::path batch = out_folder / (std::string(card.clip) + ".xml");
        const fs::path output = out_folder / (std::string(card.clip) + "\\.mxf");
        out = RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " +
                             Quoted((media / card.folder).string()) + " " + Quoted(batch.string()) + " " +
                             Quoted(output.string()) + " 1 8 1 2>&1",
                         &status);
        ASSERT_EQ(status, 0) << out;
        out = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) + " 2>&1",
                         &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Transcode succeeded! Output file is " + platform::EscapedName(output.string()) + "."),
                  std::string::npos)
            << out;
        EXPECT_EQ(DecodedFrameCount(output.string()), card.frames);
        const std::string probe = RunProgram("ffprobe -v error -show_entries format_tags=material_package_name "
                                             "-of default=noprint_wrappers=1:nokey=1 " +
                                                 Quoted(output.string()),
                                             &status);
        EXPECT_EQ(probe, std::string(card.clip) + "\n");
        const std::string pictures = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(output.string()) +
                                                    " -vf scale=16:9:flags=area -f rawvideo -pix_fmt gray -",
                                                &status);
        ASSERT_EQ(status, 0);
        constexpr std::size_t kFrameBytes = 16 * 9;
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(card.frames) * kFrameBytes);
        for (int i = 0; i < card.frames; ++i) {
            double sum = 0;
            for (std::size_t k = 0; k < kFrameBytes; ++k)
                sum += static_cast<unsigned char>(pictures[i * kFrameBytes + k]);
            EXPECT_NEAR(sum / kFrameBytes, 40 + 60 * i, 5.0) << "frame " << i;
        }
    }
}

// TIFF pictures by ImageMagick and OpenImageIO: a kind its reader reads is a clip
// that transcodes, a kind it does not read is named with the reader's own words
// and makes no clip whose transcode would fail.
TEST_F(ScanCardClips, TiffKindsItsReaderDoesNotReadAreLeftOutInItsWords)
{
    const struct {
        const char* name;
        const char* command;
        const char* why; // null: a clip of one frame
    } rows[] = {
        {"RgbEight.tif", "convert -size 16x8 xc:orange -depth 8", nullptr},
        {"RgbFour.tif", "convert -size 16x8 xc:orange -depth 4", nullptr},
        {"RgbSixteen.tif", "convert -size 16x8 xc:orange -depth 16", nullptr},
        {"RgbTen.tif", "convert -size 16x8 xc:orange -depth 10", nullptr},
        {"GreyTwelve.tif", "convert -size 16x8 xc:gray50 -colorspace Gray -depth 12", nullptr},
        {"GreyFourteen.tif", "convert -size 16x8 xc:gray50 -colorspace Gray -depth 14", nullptr},
        {"GreyDouble.tif", "oiiotool --pattern constant:color=0.5 16x8 1 -d double -o", nullptr},
        {"CmykEight.tif", "convert -size 16x8 xc:orange -colorspace CMYK -depth 8", nullptr},
        {"CmykSixteen.tif", "convert -size 16x8 xc:orange -colorspace CMYK -depth 16", nullptr},
        {"RgbTwo.tif", "convert -size 16x8 xc:orange -depth 2", nullptr},
        {"RgbSigned.tif", "oiiotool --pattern constant:color=0.5,0.25,0.75 16x8 3 -d int16 -o",
         "TIFF RGB pictures of 3 x 16-bit signed or complex samples are not read"},
    };
    const fs::path media = Media("media");
    std::vector<Clip> expectedClips;
    std::map<std::string, std::string> expectedLeftOut;
    for (const auto& row : rows) {
        int status = 0;
        const std::string out =
            RunProgram(std::string(row.command) + " " + Quoted((media / row.name).string()) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << row.name << ": " << out;
        if (row.why)
            expectedLeftOut[(media / row.name).string()] = row.why;
        else
            expectedClips.push_back({row.name, 1, "media", "00:00:00:00"});
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    EXPECT_EQ(leftOut, expectedLeftOut);
    // Each clip is named by its file's base name.
    std::multiset<std::string> expected;
    for (const std::string& line : Lines(expectedClips))
        expected.insert(line.substr(0, line.find(".tif")) + line.substr(line.find(".tif") + 4));
    EXPECT_EQ(clips, expected);

    // Every kind listed transcodes: as the frames of one sequence, through the
    // library's batch file and the console program, into as many frames as ffprobe counts.
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    const fs::path sequence = Media("sequence");
    int frame = 0;
    for (const Clip& clip : expectedClips) {
        char name[32];
        std::snprintf(name, sizeof name, "T001.%07d.tif", ++frame);
        fs::copy_file(media / clip.name, sequence / name);
    }
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    const fs::path batch = m_folder / "sequence.xml";
    const fs::path output = m_folder / "out" / "T001.mxf";
    int status = 0;
    std::string out =
        RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(sequence.string()) + " " +
                       Quoted(batch.string()) + " " + Quoted(output.string()) + " 9 8 1 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << out;
    out = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(DecodedFrameCount(output.string()), frame);
}

// AIFF-C sound files as FFmpeg and sox write them: each plain PCM kind is a
// clip of its samples, each compressed kind is left out in words naming it.
TEST_F(ScanCardClips, AifcKindsAreClipsOrLeftOutNamingTheirCompression)
{
    if (!HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::string tone = "ffmpeg -nostdin -v error -f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=0.1' ";
    const struct {
        const char* name;
        std::string command; // the file's name follows
        const char* why;     // null: a clip of 4,800 sample frames
    } rows[] = {
        {"Sowt", tone + "-c:a pcm_s16le -f aiff", nullptr},
        {"FloatFfmpeg", tone + "-c:a pcm_f32be -f aiff", nullptr},
        {"Unsigned", tone + "-c:a pcm_u8 -f aiff", nullptr},
        {"FloatSox", "sox -n -r 48000 -c 1 -t aifc -e floating-point -b 32", nullptr},
        {"Alaw", tone + "-c:a pcm_alaw -f aiff", "AIFF-C sound compressed as \"alaw\" is not read"},
        {"Double", "sox -n -r 48000 -c 1 -t aifc -e floating-point -b 64",
         "AIFF-C sound compressed as \"fl64\" is not read"},
    };
    const fs::path media = Media("media");
    std::vector<Clip> expectedClips;
    std::map<std::string, std::string> expectedLeftOut;
    for (const auto& row : rows) {
        const fs::path path = media / (std::string(row.name) + ".aif");
        const bool bySox = row.command.rfind("sox", 0) == 0;
        int status = 0;
        const std::string out = RunProgram(row.command + " " + Quoted(path.string()) +
                                               (bySox ? " synth 0.1 sine 440 gain -6" : "") + " 2>&1",
                                           &status);
        ASSERT_EQ(status, 0) << row.name << ": " << out;
        if (row.why)
            expectedLeftOut[path.string()] = row.why;
        else
            expectedClips.push_back({row.name, 4800, row.name, "00:00:00:00"});
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    EXPECT_EQ(leftOut, expectedLeftOut);
    EXPECT_EQ(clips, Lines(expectedClips));
}

// WAV and BWF files by FFmpeg and sox whose RIFF and data sizes are 0xFFFFFFFF,
// as a recorder that cannot seek back or lost its power leaves them, or cut short
// as a partial copy leaves them (at a sample frame's end and inside one): each is
// a clip of the sample frames FFmpeg decodes from it, and one that lacks bytes is
// kept with a note saying how many. A streamed BWF's side audio holds FFmpeg's
// decode of it sample for sample; a cut file's holds what it has, and its run
// names what it lacks.
TEST_F(ScanCardClips, StreamedAndCutSoundFilesAreClipsOfTheSampleFramesTheyHold)
{
    if (!HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::string tones =
        "ffmpeg -nostdin -v error -f lavfi -i 'aevalsrc=0.9*sin(440*2*PI*t)|0.7*sin(1000*2*PI*t):s=48000:d=1' ";
    const std::string sox = "sox -n -r 48000 -c 2 ";
    const std::string soxTones = " synth 1 sine 440 sine 1000 gain -1";
    const struct {
        const char* name;
        std::string command; // the file's path follows, then `after`
        std::string after;
        bool streamed;       // RIFF and data sizes 0xFFFFFFFF
        std::size_t samples; // the bytes of samples left, or SIZE_MAX for all of them
        const char* note;    // the "Kept" line's words, or nothing
    } rows[] = {
        {"Streamed", tones + "-c:a pcm_s16le -write_bext 1 -f wav", "", true, SIZE_MAX, nullptr},
        {"StreamedSox", sox + "-b 24", soxTones, true, SIZE_MAX, nullptr},
        {"Cut70", tones + "-c:a pcm_s16le", "", false, 134400,
         "its data chunk claims 192,000 bytes of samples, but the file holds only 134,400 of them: 57,600 bytes are "
         "missing"},
        {"CutInAFrame", tones + "-c:a pcm_s24le", "", false, 201601,
         "its data chunk claims 288,000 bytes of samples, but the file holds only 201,601 of them: 86,399 bytes are "
         "missing, and the 1 byte past its last whole sample frame is left out"},
        {"CutNearTheEnd", sox + "-b 16", soxTones, false, 191998,
         "its data chunk claims 192,000 bytes of samples, but the file holds only 191,998 of them: 2 bytes are "
         "missing, and the 2 bytes past its last whole sample frame are left out"},
        {"StreamedAndCut", tones + "-c:a pcm_s16le -write_bext 1 -f wav", "", true, 57603,
         "its data chunk's size of 0xFFFFFFFF, as a recorder that cannot seek back leaves it, runs to the end of the "
         "file: the 3 bytes past its last whole sample frame are left out"},
    };
    const fs::path media = Media("media");
    std::vector<Clip> expectedClips;
    std::map<std::string, std::string> expectedKept;
    std::map<std::string, std::string> leftOutBytes; // of the notes kept, those of bytes left out
    std::map<std::string, std::size_t> decodedFrames;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = media / (std::string(row.name) + ".wav");
        int status = 0;
        const std::string out =
            RunProgram(row.command + " " + Quoted(path.string()) + row.after + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        Bytes bytes = ReadAll(path);
        const std::size_t data = std::string(bytes.begin(), bytes.end()).find("data");
        ASSERT_NE(data, std::string::npos);
        if (row.samples != SIZE_MAX)
            bytes.resize(data + 8 + row.samples);
        if (row.streamed) {
            Put32(bytes, 4, 0xFFFFFFFFu, false);
            Put32(bytes, data + 4, 0xFFFFFFFFu, false);
        }
        ASSERT_TRUE(WriteAll(path, bytes));
        // The clip's length is the frames FFmpeg decodes, two channels of 16 bits each.
        const std::string decoded = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(path.string()) +
                                                   " -f s16le -c:a pcm_s16le - 2>/dev/null",
                                               &status);
        ASSERT_EQ(status, 0);
        ASSERT_GT(decoded.size(), 0u);
        decodedFrames[row.name] = decoded.size() / 4;
        // A BWF file's time reference makes its start a tape's, named after its folder.
        const bool bwf = row.command.find("-write_bext 1") != std::string::npos;
        expectedClips.push_back(
            {row.name, static_cast<int>(decoded.size() / 4), bwf ? "media" : row.name, "00:00:00:00"});
        // A BWF file without an iXML chunk says at which rate its start is counted;
        // a note of its samples follows it.
        if (row.note)
            expectedKept[path.string()] = leftOutBytes[path.string()] = std::string("Kept: ") + row.note;
        else if (bwf)
            expectedKept[path.string()] = "Kept: it names no rate for the timecode its time reference counts (as an "
                                          "iXML chunk's TIMECODE_RATE does): its start is counted at 24 frames a "
                                          "second";
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    std::map<std::string, std::string> kept;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut, nullptr, "", nullptr, &kept));
    EXPECT_TRUE(leftOut.empty());
    EXPECT_EQ(clips, Lines(expectedClips));
    EXPECT_EQ(kept, expectedKept);

    // The side audio of a streamed file and of a cut one, each a clip of its own.
    for (const char* name : {"Streamed", "CutInAFrame"}) {
        SCOPED_TRACE(name);
        const fs::path alone = Media(std::string("alone") + name);
        const fs::path source = alone / (std::string(name) + ".wav");
        fs::copy_file(media / source.filename(), source);
        std::string out;
        const fs::path side = TranscodeSideAudio(alone, name, &out);
        ASSERT_FALSE(side.empty());
        const fs::path output = side.parent_path().parent_path() / "clip.mxf";
        const std::string said = "The side audio of \"" + output.string() + "\" from \"" + source.string() +
                                 "\" leaves bytes out: ";
        if (const auto note = leftOutBytes.find((media / source.filename()).string()); note != leftOutBytes.end()) {
            EXPECT_NE(out.find(said + note->second.substr(6) + ".\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find(said), std::string::npos) << out;
        }
        // FFmpeg's decode of the side file is its decode of the source, sample for
        // sample, in 32 bits that hold 16- and 24-bit samples whole.
        const auto decode = [&](const fs::path& file) {
            return RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file.string()) +
                              " -f s32le -c:a pcm_s32le - 2>/dev/null");
        };
        const std::string samples = decode(side);
        EXPECT_EQ(samples.size(), decodedFrames[name] * 8);
        EXPECT_TRUE(samples == decode(source)) << "the side audio's samples differ from the source's";
    }
}

// WAV files in the extensible form, as FFmpeg writes them past two channels,
// past 16 bits or past 48 kHz, of every sub-format and depth it writes and one
// to six channels, beside ADPCM and GSM files: each uncompressed or A-law and
// mu-law file is a clip of the sample frames FFmpeg decodes, and its side audio
// holds FFmpeg's decode of it, sample for sample (an 8-bit one unsigned, as
// the plain form's); the coded ones are left out, named by their coding.
TEST_F(ScanCardClips, ExtensibleWavOfEverySubFormatIsReadAsFfmpegDecodesIt)
{
    const std::string tones = "ffmpeg -nostdin -v error -f lavfi -i 'aevalsrc=0.9*sin(440*2*PI*t)|0.7*sin(1000*2*PI*t)|"
                              "-0.5*sin(300*2*PI*t)|0.3*sin(2000*2*PI*t)|0.8*sin(150*2*PI*t)|0.6*sin(700*2*PI*t):"
                              "s=48000:d=0.2' ";
    const struct {
        const char* name;
        const char* codec;
        int channels;
        int rate;        // 96 kHz: the extensible form for one or two channels of 8 or 16 bits
        int subFormat;   // the extensible format's sub-format tag; 0 for a plain format
        const char* why; // null: a clip
    } rows[] = {
        {"U8One", "pcm_u8", 1, 96000, 1, nullptr},
        {"U8Two", "pcm_u8", 2, 96000, 1, nullptr},
        {"U8Three", "pcm_u8", 3, 48000, 1, nullptr},
        {"U8Four", "pcm_u8", 4, 48000, 1, nullptr},
        {"U8Five", "pcm_u8", 5, 48000, 1, nullptr},
        {"U8Six", "pcm_u8", 6, 48000, 1, nullptr},
        {"S16One", "pcm_s16le", 1, 96000, 1, nullptr},
        {"S16Six", "pcm_s16le", 6, 48000, 1, nullptr},
        {"S24Two", "pcm_s24le", 2, 48000, 1, nullptr},
        {"S24Five", "pcm_s24le", 5, 48000, 1, nullptr},
        {"S32One", "pcm_s32le", 1, 48000, 1, nullptr},
        {"S32Three", "pcm_s32le", 3, 48000, 1, nullptr},
        {"F32Two", "pcm_f32le", 2, 48000, 3, nullptr},
        {"F32Four", "pcm_f32le", 4, 48000, 3, nullptr},
        {"F64One", "pcm_f64le", 1, 48000, 3, "its coding, 64-bit floats, is not read"},
        {"F64Three", "pcm_f64le", 3, 48000, 3, "its coding, 64-bit floats, is not read"},
        {"ALawOne", "pcm_alaw", 1, 96000, 6, nullptr},
        {"ALawThree", "pcm_alaw", 3, 48000, 6, nullptr},
        {"MuLawTwo", "pcm_mulaw", 2, 96000, 7, nullptr},
        {"MuLawSix", "pcm_mulaw", 6, 48000, 7, nullptr},
        // Coded sound in the plain form, which the side audio does not read.
        {"ImaAdpcm", "adpcm_ima_wav", 1, 48000, 0, "its coding, IMA ADPCM, is not read"},
        {"ImaAdpcmStereo", "adpcm_ima_wav", 2, 48000, 0, "its coding, IMA ADPCM, is not read"},
        {"MsAdpcm", "adpcm_ms", 2, 48000, 0, "its coding, MS ADPCM, is not read"},
        {"Gsm", "gsm_ms", 1, 8000, 0, "its coding, GSM 6.10, is not read"},
    };
    const fs::path media = Media("media");
    std::vector<Clip> expectedClips;
    std::map<std::string, std::string> expectedLeftOut;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = media / (std::string(row.name) + ".wav");
        int status = 0;
        const std::string out =
            RunProgram(tones + "-ac " + std::to_string(row.channels) + " -ar " + std::to_string(row.rate) +
                           " -c:a " + row.codec + " " + Quoted(path.string()) + " 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << out;
        const Bytes bytes = ReadAll(path);
        const std::size_t fmt = std::string(bytes.begin(), bytes.end()).find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        const int tag = bytes[fmt + 8] | bytes[fmt + 9] << 8;
        if (row.subFormat != 0) {
            ASSERT_EQ(tag, 0xFFFE) << "the extensible form";
            ASSERT_EQ(bytes[fmt + 32] | bytes[fmt + 33] << 8, row.subFormat);
        } else {
            ASSERT_NE(tag, 0xFFFE);
        }
        if (row.why) {
            expectedLeftOut[path.string()] = row.why;
            continue;
        }
        const std::string decoded = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(path.string()) +
                                                   " -f s32le -c:a pcm_s32le - 2>/dev/null",
                                               &status);
        ASSERT_EQ(status, 0);
        ASSERT_GT(decoded.size(), 0u);
        expectedClips.push_back({row.name, static_cast<int>(decoded.size() / (4u * row.channels)), row.name,
                                 "00:00:00:00"});
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    EXPECT_EQ(leftOut, expectedLeftOut);
    EXPECT_EQ(clips, Lines(expectedClips));

    // Each clip's side audio, decoded by FFmpeg, against FFmpeg's decode of its source.
    const auto decode = [&](const fs::path& file) {
        return RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file.string()) + " -f s32le -c:a pcm_s32le - 2>/dev/null");
    };
    for (const auto& row : rows) {
        if (row.why)
            continue;
        SCOPED_TRACE(row.name);
        const fs::path alone = Media(std::string("alone") + row.name);
        const fs::path source = alone / (std::string(row.name) + ".wav");
        fs::copy_file(media / source.filename(), source);
        std::string said;
        const fs::path side = TranscodeSideAudio(alone, row.name, &said);
        ASSERT_FALSE(side.empty());
        const std::string expected = decode(source);
        const std::string samples = decode(side);
        ASSERT_EQ(samples.size(), expected.size()) << said;
        // A 32-bit sample, integer or float, is the side file's 24-bit one: within a
        // step of 2^8 in 32 bits. The others are held whole.
        const std::int64_t step = std::string(row.codec).find("32") != std::string::npos ? 256 : 0;
        std::int64_t most = 0;
        for (std::size_t at = 0; at + 4 <= samples.size(); at += 4) {
            std::int32_t a = 0, b = 0;
            std::memcpy(&a, samples.data() + at, 4);
            std::memcpy(&b, expected.data() + at, 4);
            most = std::max<std::int64_t>(most, std::llabs(static_cast<std::int64_t>(a) - b));
        }
        EXPECT_LE(most, step) << "the most a side sample differs from FFmpeg's decode of the source";
    }
}

// Stills of every kind a card may hold, by ImageMagick, OpenImageIO and a header
// written by hand: each file the scan opens is either the one file of a clip or
// named as left out with its reader's reason, never both and never neither, and
// each clip transcodes through the console into the picture OpenImageIO decodes.
TEST_F(ScanCardClips, EveryStillIsAClipOrNamedAsLeftOut)
{
    // Top and bottom differ, so that rows read in the wrong order show.
    const std::string magick = "convert -size 16x8 gradient:orange-navy ";
    const std::string oiio = "oiiotool --pattern fill:top=0.8,0.5,0.1:bottom=0.1,0.2,0.6 16x8 3 ";
    const struct {
        const char* name;
        std::string command; // the file's name follows; empty: written by hand below
        const char* why;     // null: a clip of one frame
    } rows[] = {
        {"BmpOne.bmp", magick + "-monochrome", nullptr},
        {"BmpRle.bmp", magick + "-colors 16 -compress RLE bmp3:", nullptr},
        {"BmpBits.bmp", magick + "-define bmp:subtype=RGB565", nullptr},
        {"BmpArgb.bmp", magick + "-alpha on -define bmp:subtype=ARGB8888", nullptr},
        {"BmpOsTwo.bmp", magick + "bmp2:", nullptr},
        {"BmpPlain.bmp", magick, nullptr},
        {"TgaGrey.tga", magick + "-type Grayscale", nullptr},
        {"PsdBitmap.psd", magick + "-monochrome", nullptr},
        {"PsdIndexed.psd", "", nullptr},
        {"PsdSixteen.psd", magick + "-depth 16", nullptr},
        {"PsdFloat.psd", "", nullptr},
        {"GifPlain.gif", magick, nullptr},
        {"PngGrey.png", magick + "-depth 16 -type Grayscale", nullptr},
        {"RlaEight.rla", oiio + "-d uint8 -o", nullptr},
        {"RlaTen.rla", oiio + "-d uint10 -o", nullptr},
        {"RlaSixteen.rla", oiio + "-d uint16 -o", nullptr},
        {"RlaFloat.rla", oiio + "-d float -o", "RLA pictures of 32-bit float samples are not read"},
        {"RlaInteger.rla", oiio + "-d uint32 -o", "RLA pictures of 32-bit integer samples are not read"},
    };
    const fs::path media = Media("media");
    std::set<std::string> made;
    std::map<std::string, std::string> expectedLeftOut;
    std::multiset<std::string> expectedClips;
    for (const auto& row : rows) {
        const fs::path path = media / row.name;
        if (row.command.empty()) {
            // No tool here writes 32-bit Photoshop files, and ImageMagick's indexed ones
            // hold two bytes an index: these are written by hand, uncompressed, their
            // rows running from orange down to navy.
            const bool indexed = row.name == std::string("PsdIndexed.psd");
            Bytes psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(indexed ? 1 : 3)};
            psd.resize(26);
            Put32(psd, 14, 8, true);
            Put32(psd, 18, 16, true);
            psd[23] = indexed ? 8 : 32;
            psd[25] = indexed ? 2 : 3;
            const float tops[] = {1.0f, 0.65f, 0.0f}, bottoms[] = {0.0f, 0.0f, 0.5f};
            const auto level = [&](int channel, int y) {
                return tops[channel] + (bottoms[channel] - tops[channel]) * static_cast<float>(y) / 7;
            };
            if (indexed) {
                // The colour mode data: 256 reds, greens and blues, one a row.
                Bytes colours(4 + 768);
                Put32(colours, 0, 768, true);
                for (int channel = 0; channel < 3; ++channel)
                    for (int y = 0; y < 8; ++y)
                        colours[4 + 256 * static_cast<std::size_t>(channel) + static_cast<std::size_t>(y)] =
                            static_cast<std::uint8_t>(level(channel, y) * 255 + 0.5f);
                psd.insert(psd.end(), colours.begin(), colours.end());
                psd.resize(psd.size() + 4); // no resources
            } else {
                psd.resize(psd.size() + 8); // no colour mode data, no resources
            }
            // No layers, no compression.
            psd.resize(psd.size() + 4 + 2);
            for (int channel = 0; channel < (indexed ? 1 : 3); ++channel)
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 16; ++x) {
                        if (indexed) {
                            psd.push_back(static_cast<std::uint8_t>(y));
                            continue;
                        }
                        const float value = level(channel, y);
                        std::uint32_t bits = 0;
                        std::memcpy(&bits, &value, sizeof bits);
                        psd.resize(psd.size() + 4);
                        Put32(psd, psd.size() - 4, bits, true);
                    }
            ASSERT_TRUE(WriteAll(path, psd));
        } else {
            const std::string command =
                row.command + (row.command.back() == ':' ? "" : " ") + Quoted(path.string()) + " 2>&1";
            int status = 0;
            const std::string out = RunProgram(command, &status);
            ASSERT_EQ(status, 0) << command << ": " << out;
        }
        made.insert(path.string());
        if (row.why)
            expectedLeftOut[path.string()] = row.why;
        else
            expectedClips.insert("clip\t" + path.stem().string() + "\t1\tmedia\t00:00:00:00");
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    std::set<std::string> files;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut, &files));
    std::set<std::string> named = files;
    for (const auto& [path, why] : leftOut)
        EXPECT_TRUE(named.insert(path).second) << path << " is both in a clip and left out";
    EXPECT_EQ(named, made);
    EXPECT_EQ(clips, expectedClips);
    EXPECT_EQ(leftOut, expectedLeftOut);

    // Each clip transcodes alone, through the library's batch file and the console
    // program, into one frame whose picture is the one OpenImageIO decodes.
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    for (const auto& row : rows) {
        if (row.why)
            continue;
        SCOPED_TRACE(row.name);
        const fs::path source = Media("one");
        fs::copy_file(media / row.name, source / row.name);
        const fs::path reference = m_folder / "reference.png";
        const fs::path batch = m_folder / "one.xml";
        const fs::path output = m_folder / "out" / "one.mxf";
        int status = 0;
        // OpenImageIO refuses the end of ImageMagick's run-length rows, which ImageMagick
        // decodes, and misreads indexed Photoshop files, so the indexed picture is judged
        // against its 32-bit twin.
        const bool own = std::strcmp(row.name, "BmpRle.bmp") == 0;
        const fs::path decoded = std::strcmp(row.name, "PsdIndexed.psd") == 0 ? media / "PsdFloat.psd" : media / row.name;
        std::string out = RunProgram((own ? "convert " : "oiiotool ") + Quoted(decoded.string()) +
                                         (own ? " png48:" : " -d uint16 -o ") + Quoted(reference.string()) + " 2>&1",
                                     &status);
        ASSERT_EQ(status, 0) << out;
        out = RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(source.string()) +
                             " " + Quoted(batch.string()) + " " + Quoted(output.string()) + " 9 8 1 2>&1",
                         &status);
        ASSERT_EQ(status, 0) << out;
        out = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) + " 2>&1",
                         &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(DecodedFrameCount(output.string()), 1);
        EXPECT_GE(FramePsnr(output.string(), reference.string(), 0, 1920, 1080), 30.0);
    }
}

// Files of each kind the image library's readers, the AVI, QuickTime and MPEG
// readers, the sound readers, the TIFF, Photoshop and OpenEXR checks take, written by ImageMagick,
// OpenImageIO and FFmpeg and then cut short or patched by hand: each is left
// out with the field, table or kind its reader found wrong, never with words
// that only say it could not be read.
TEST_F(ScanCardClips, EveryReaderNamesTheFieldOrKindThatLeavesAFileOut)
{
    const std::string magick = "convert -size 16x8 gradient:orange-navy ";
    const std::string oiio = "oiiotool --pattern fill:top=0.8,0.5,0.1:bottom=0.1,0.2,0.6 16x8 3 ";
    const std::string movie = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x16:rate=24 -frames:v 3 ";
    // The files each row patches a copy of, by the tools' own writers.
    const struct {
        const char* name;
        std::string command; // the file's name follows
    } models[] = {
        {"plain.bmp", magick + "bmp3:"},
        {"sixteen.bmp", magick + "-colors 16 bmp3:"},
        {"plain.gif", magick},
        {"plain.jpg", magick},
        {"plain.sgi", magick},
        {"runs.sgi", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x16 -frames:v 1 -c:v sgi"},
        {"mapped.pcx", magick + "-colors 16"},
        {"plain.ppm", magick},
        {"plain.rla", oiio + "-d uint8 -o"},
        {"plain.pict", magick},
        {"movie.avi", movie + "-c:v mpeg4"},
        {"movie.mov", movie + "-c:v mpeg4"},
        {"movie.mpg", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x16:rate=25 -frames:v 3 -c:v mpeg2video"},
        {"tone.wav", "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1"},
        {"stereo.wav", "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -ac 2"},
        {"float.wav", "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -c:a pcm_f32le"},
        {"rf64.wav", "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -rf64 always"},
        {"rf64float.wav", "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -c:a pcm_f32le -rf64 always"},
        {"nine.wav", "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=0|0|0|0|0|0|0|0|0:d=0.1'"},
        {"sixteen.wav", "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0:d=0.1'"},
        {"mp3.wav", "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -c:a libmp3lame -f wav"},
        {"lzw.tif", magick + "-compress LZW"},
        {"plain.exr", oiio + "-d half -o"},
        {"plain.psd", magick},
        {"large.psb", magick},
    };
    const fs::path made = Media("models");
    std::map<std::string, Bytes> model;
    ASSERT_NO_FATAL_FAILURE(MakeByCommand(made, models, &model));
    const auto cut = [](std::size_t size) { return [size](Bytes& bytes) { bytes.resize(size); }; };
    const auto set = [](std::size_t at, std::vector<std::uint8_t> values) {
        return [at, values](Bytes& bytes) { std::copy(values.begin(), values.end(), bytes.begin() + at); };
    };
    // Bytes of a WAV file's format chunk, from `at` in its body.
    const auto inFormat = [](std::size_t at, std::vector<std::uint8_t> values) {
        return [at, values](Bytes& bytes) {
            const std::string all(bytes.begin(), bytes.end());
            std::copy(values.begin(), values.end(), bytes.begin() + all.find("fmt ") + 8 + at);
        };
    };
    const auto set32le = [](std::size_t at, std::uint32_t value) {
        return [at, value](Bytes& bytes) { Put32(bytes, at, value, false); };
    };
    // The text of a file whose bytes are no picture: ImageMagick's own header words replaced.
    const auto text = [](const std::string& words) {
        return [words](Bytes& bytes) { bytes.assign(words.begin(), words.end()); };
    };
    const struct {
        const char* name;
        const char* model;
        std::function<void(Bytes&)> patch;
        std::string why; // "{size}" stands for the patched file's size, grouped
    } rows[] = {
        // BMP: the magic number, a header cut short, the codings it does not read, fields out of range.
        {"Magic.bmp", "plain.bmp", set(0, {'X', 'X'}), "its first bytes are not the magic number of a BMP file"},
        {"Short.bmp", "plain.bmp", cut(30), "it ends inside its header: 30 of 54 bytes"},
        {"Jpeg.bmp", "plain.bmp", set32le(30, 4), "BMP pictures coded as JPEG are not read"},
        {"Png.bmp", "plain.bmp", set32le(30, 5), "BMP pictures coded as PNG are not read"},
        {"Coding.bmp", "plain.bmp", set32le(30, 9), "its compression field holds 9, of 0 to 6"},
        {"Runs.bmp", "plain.bmp", set32le(30, 1), "its 8-bit run-length coding is given 24 bits a pixel"},
        {"Depth.bmp", "plain.bmp", set(28, {7, 0}), "its bits-a-pixel field holds 7, of 1, 4, 8, 16, 24 and 32"},
        {"Info.bmp", "plain.bmp", set32le(14, 41),
         "its information header's size field holds 41, of 12, 16, 40, 52, 56, 64, 108 and 124"},
        {"Offset.bmp", "plain.bmp", set32le(10, 100000),
         "its pixel data offset 100,000 lies past its end at {size} bytes"},
        {"Colours.bmp", "sixteen.bmp", set32le(46, 65536),
         "its colours-used field claims 65,536 colours, more than the 16 its 4 bits a pixel index"},
        {"Seventeen.bmp", "sixteen.bmp", set32le(46, 17),
         "its colours-used field claims 17 colours, more than the 16 its 4 bits a pixel index"},
        {"Table.bmp", "sixteen.bmp", cut(54 + 4 * 5 + 2), "it ends inside its colour table, after 5 of 16 entries"},
        // OS/2 2.x headers of 64 bytes give codes 3 and 4 to their own codings.
        {"Huffman.bmp", "plain.bmp",
         [](Bytes& bytes) {
             Bytes os2(14 + 64 + 8 + 64);
             os2[0] = 'B', os2[1] = 'M';
             Put32(os2, 2, static_cast<std::uint32_t>(os2.size()), false);
             Put32(os2, 10, 14 + 64 + 8, false);
             Put32(os2, 14, 64, false);
             Put32(os2, 18, 16, false);
             Put32(os2, 22, 8, false);
             os2[26] = 1, os2[28] = 1;
             Put32(os2, 30, 3, false);
             bytes = os2;
         },
         "OS/2 2.x BMP pictures in Huffman coding are not read"},
        // GIF: the magic number, the screen cut short, its global colour table cut short.
        {"Magic.gif", "plain.gif", set(3, {'X'}), "its first bytes are not the magic number of a GIF file"},
        {"Short.gif", "plain.gif", cut(10), "it ends inside its header: 10 of 13 bytes"},
        {"Table.gif", "plain.gif",
         [](Bytes& bytes) { bytes.resize(13 + (bytes[10] & 0x80 ? 3u << ((bytes[10] & 7) + 1) : 0u) / 2); },
         "it ends inside its global colour table"},
        // JPEG: no start of image, tables cut short, CMYK colours.
        {"Magic.jpg", "plain.jpg", text("no picture here, and no start-of-image marker either"),
         "its first bytes are not the magic number of a JPEG file"},
        {"Short.jpg", "plain.jpg",
         [](Bytes& bytes) {
             const std::string all(bytes.begin(), bytes.end());
             bytes.resize(all.find("\xFF\xC4") + 10);
         },
         "its JPEG reader found: Premature end of JPEG file"},
        // SGI: the magic number, a header cut short, fields out of range, the run-length tables past the end.
        {"Magic.sgi", "plain.sgi", set(0, {0x12}), "its first bytes are not the magic number of an SGI file"},
        {"Short.sgi", "plain.sgi", cut(100), "it ends inside its header: 100 of 512 bytes"},
        {"Bytes.sgi", "plain.sgi", set(3, {3}), "its bytes-a-sample field holds 3, of 1 and 2"},
        {"Channels.sgi", "plain.sgi", set(10, {0, 2}), "SGI pictures of 2 channels are not read"},
        {"Tables.sgi", "runs.sgi", set(8, {0x40, 0}), ""},
        // PCX: the maker's byte, versions and planes it does not read, the palette missing from the end.
        {"Magic.pcx", "mapped.pcx", set(0, {0x11}), "its first bytes are not the magic number of a PCX file"},
        {"Short.pcx", "mapped.pcx", cut(100), "it ends inside its header: 100 of 128 bytes"},
        {"Version.pcx", "mapped.pcx", set(1, {3}), "PCX pictures of version 3 are not read"},
        {"Planes.pcx", "mapped.pcx", set(65, {4}), "PCX pictures of 4 planes of 8 bits are not read"},
        {"Palette.pcx", "mapped.pcx", [](Bytes& bytes) { bytes[bytes.size() - 769] = 0; },
         "it does not end with the 256-colour table of a picture of one plane"},
        // PPM and PGM: the magic number, a field of no number, a maximum out of range.
        {"Magic.ppm", "plain.ppm", set(1, {'9'}), "its first bytes are not the magic number of a PPM file"},
        {"Width.ppm", "plain.ppm", text("P6\nx 8\n255\n"), "its header's width is not a number"},
        {"Maximum.pgm", "plain.ppm", text("P5\n16 8\n70000\n"), "its maximum sample value is 70000, of 1 to 65535"},
        // A header number is whole digits followed by white space, where its leading digits gave another picture.
        {"MaximumX.pgm", "plain.ppm", text("P5\n16 8\n255x\n" + std::string(128, 'a')),
         "its header's maximum sample value is not a whole number followed by white space"},
        {"MaximumPoint.pgm", "plain.ppm", text("P5\n16 8\n255.0\n" + std::string(128, 'a')),
         "its header's maximum sample value is not a whole number followed by white space"},
        {"MaximumExponent.pgm", "plain.ppm", text("P5\n16 8\n1e3\n" + std::string(256, 'a')),
         "its header's maximum sample value is not a whole number followed by white space"},
        {"WidthExponent.pgm", "plain.ppm", text("P5\n4e1 8\n255\n" + std::string(320, 'a')),
         "its header's width is not a whole number followed by white space"},
        {"WidthPoint.pgm", "plain.ppm", text("P5\n40.5 8\n255\n" + std::string(320, 'a')),
         "its header's width is not a whole number followed by white space"},
        // RLA: a header cut short, storage and channel fields out of range.
        {"Short.rla", "plain.rla", cut(700), "it ends inside its header: 700 of 740 bytes"},
        {"Storage.rla", "plain.rla", set(18, {0, 3}), "its storage type field holds 3, of 0, 1, 2 and 4"},
        {"Colour.rla", "plain.rla", set(20, {0, 2}), "its colour channels field holds 2, of 0, 1 and 3"},
        // PICT: a header cut short, its version opcode's fields.
        {"Short.pict", "plain.pict", cut(520), "it ends inside its header: 520 of 522 bytes"},
        {"Version.pict", "plain.pict", set(524, {7}), "its version opcode gives version 7, of 1 and 2"},
        {"Subcode.pict", "plain.pict", set(525, {0}), "its version 2 opcode is followed by 0x0000, not by 0x00FF"},
        // AVI by FFmpeg: bytes of no movie, and a header list whose name is lost.
        {"Magic.avi", "movie.avi", set(0, {'X', 'X', 'X', 'X'}),
         "FFmpeg cannot open it: Invalid data found when processing input"},
        {"List.avi", "movie.avi", set(12, {0}), "it holds no picture or sound track FFmpeg reads"},
        // QuickTime by FFmpeg whose time-to-sample table is renamed: FFmpeg's stand-in rate.
        {"Rate.mov", "movie.mov",
         [](Bytes& bytes) {
             const std::string all(bytes.begin(), bytes.end());
             bytes[all.find("stts") + 2] = 'X';
         },
         "its picture track gives a frame rate of 90000 frames a second"},
        // QuickTime by FFmpeg cut off before its movie box, which it writes last.
        {"Index.mov", "movie.mov",
         [](Bytes& bytes) {
             const std::string all(bytes.begin(), bytes.end());
             bytes.resize(all.rfind("moov") - 4);
         },
         "its movie index (moov) is missing"},
        // MPEG by FFmpeg whose picture's sequence header is patched: a track of no frame.
        {"Frames.mpg", "movie.mpg", set(57, {0}), "its picture track holds no frame"},
        // WAV by FFmpeg: a format no decoder reads, a block longer than the samples, an
        // extensible format whose extension is longer than its chunk.
        {"Tag.wav", "tone.wav", set(21, {0xFF}), "sound of format 65281 is not read"},
        {"Block.wav", "tone.wav", set(33, {0xFF}),
         "its format chunk (fmt) claims a block of 65,282 bytes for 1 channel of 16-bit samples, which take 2"},
        // PCM blocks that do not hold the samples of the format's channels and depth.
        {"Align1.wav", "tone.wav", inFormat(12, {1, 0}),
         "its format chunk (fmt) claims a block of 1 byte for 1 channel of 16-bit samples, which take 2"},
        {"Align4.wav", "tone.wav", inFormat(12, {4, 0}),
         "its format chunk (fmt) claims a block of 4 bytes for 1 channel of 16-bit samples, which take 2"},
        {"Bits17.wav", "tone.wav", inFormat(14, {17, 0}),
         "its format chunk (fmt) claims a block of 2 bytes for 1 channel of 17-bit samples, which take 3"},
        {"Align3.wav", "stereo.wav", inFormat(12, {3, 0}),
         "its format chunk (fmt) claims a block of 3 bytes for 2 channels of 16-bit samples, which take 4"},
        // A file that ends right after its data chunk's header holds no sample frame.
        {"Empty.wav", "stereo.wav",
         [](Bytes& bytes) { bytes.resize(std::string(bytes.begin(), bytes.end()).find("data") + 8); },
         "it holds no whole sample frame: its data chunk claims 17,640 bytes of samples, but the file holds only 0 "
         "of them: 17,640 bytes are missing"},
        {"Extension.wav", "float.wav", set(36, {100, 0}),
         "its format chunk (fmt) of 40 bytes is too short for its extension of 100 bytes"},
        // Formats of a depth, a sample frame and a channel count that no clip's
        // batch carries, in a WAV and an RF64 file by FFmpeg.
        {"Depth.wav", "float.wav", inFormat(14, {0xFF, 0xFF}),
         "its sound's format claims 65,535 bits a sample, not one of the depths up to 32 bits that a clip's sound "
         "is read at"},
        {"NoDepth.wav", "float.wav", inFormat(12, {0xFF, 0, 0, 0}),
         "its sound's format claims 0 bits a sample, not one of the depths up to 32 bits that a clip's sound is read "
         "at"},
        {"Frame.wav", "float.wav", inFormat(12, {0xFF, 0}),
         "its sound's format claims sample frames of 255 bytes, not the 4 bytes of 1 channel of 32 bits"},
        {"Channels.wav", "rf64float.wav", inFormat(2, {0xFF, 0xFF}),
         "its sound's format claims 65,535 channels, of the 1 to 64 a clip's sound holds"},
        // A PCM block of one channel's sample is no block of 65,535 channels.
        {"PcmChannels.wav", "rf64.wav", inFormat(2, {0xFF, 0xFF}),
         "its format chunk (fmt) claims a block of 2 bytes for 65,535 channels of 16-bit samples, which take "
         "131,070"},
        // Sound alone of more channels than the side audio's eight, as FFmpeg writes it.
        {"Nine.wav", "nine.wav", [](Bytes&) {}, "its sound's format claims 9 channels, of the 1 to 8 a clip of sound "
                                                "alone holds"},
        {"Sixteen.wav", "sixteen.wav", [](Bytes&) {},
         "its sound's format claims 16 channels, of the 1 to 8 a clip of sound alone holds"},
        // An undamaged WAV of MPEG layer 3 sound, as FFmpeg writes it: its coding is named.
        {"Mp3.wav", "mp3.wav", [](Bytes&) {}, "its coding, MPEG layer 3, is not read"},
        // TIFF by ImageMagick whose BitsPerSample tag is renamed; OpenEXR whose data window is.
        {"Bits.tif", "lzw.tif",
         [](Bytes& bytes) {
             const std::size_t ifd = Get32(bytes, 4, false);
             for (std::size_t i = 0, n = bytes[ifd] | bytes[ifd + 1] << 8; i < n; ++i)
                 if (const std::size_t entry = ifd + 2 + 12 * i; (bytes[entry] | bytes[entry + 1] << 8) == 258)
                     bytes[entry] = 0xFF;
         },
         "its directory has no BitsPerSample tag"},
        {"Directory.tif", "lzw.tif", set32le(4, 0), "its header points at no image directory (offset 0)"},
        // Photoshop: a large document under a version 1 file's name, a version field no file has.
        {"Large.psd", "large.psb", [](Bytes&) {}, "Photoshop large documents (version 2) are not read"},
        {"Version.psd", "plain.psd", set(5, {3}), "its version field holds 3, not 1"},
        {"Channel.psd", "plain.psd", set(12, {0, 1}), "its header gives 1 channel, fewer than its colour mode's 3"},
        {"Window.exr", "plain.exr",
         [](Bytes& bytes) {
             const std::string all(bytes.begin(), bytes.end());
             bytes[all.find(std::string("dataWindow\0", 11)) + 9] = 'X';
         },
         "its header has no data window (dataWindow)"},
    };
    const fs::path media = Media("media");
    std::map<std::string, std::string> expected;
    for (const auto& row : rows) {
        Bytes bytes = model[row.model];
        row.patch(bytes);
        const fs::path path = media / row.name;
        ASSERT_TRUE(WriteAll(path, bytes)) << row.name;
        std::string why = row.why;
        if (const std::size_t at = why.find("{size}"); at != std::string::npos)
            why.replace(at, 6, Grouped(bytes.size()));
        // The run-length tables of three planes of 16,384 rows, against what is left after the header.
        if (why.empty())
            why = "its run-length offset tables claim " + Grouped(3u * 16384 * 8) + " bytes, more than the " +
                  Grouped(bytes.size() - 512) + " left in the file";
        expected[path.string()] = why;
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    EXPECT_TRUE(clips.empty());
    EXPECT_EQ(leftOut, expected);
}

// A movie whose table FFmpeg answers as the want of memory (a count, an entry's
// size), beside a good picture and a good movie: that movie is left out with
// the table's claim against its file or its table, the other two are clips,
// and the report is written.
TEST_F(ScanCardClips, AMovieTableTooLargeToHoldLeavesOutItsMovieAlone)
{
    const fs::path corpus = (fs::path(TOVALINE_TEST_DATA) / "../../../outside/Cindrax/fuzz/corpus").lexically_normal();
    const struct {
        const char* seed;
        const char* why;
    } rows[] = {
        {"mov-ctts-count-0x10000025.mov",
         "its sample table 'ctts' claims 268,435,493 entries of 8 bytes (2,147,483,944 bytes) in a file of 8,255 "
         "bytes"},
        {"mov-stsd-entry-size-311.mov",
         "its sample description table 'stsd' claims an entry of 311 bytes, where 155 bytes are left of it"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seed);
        const fs::path media = Media("media");
        ASSERT_TRUE(WriteAll(media / "m.mov", ReadAll(corpus / row.seed)));
        int status = 0;
        std::string out = RunProgram("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=24 -frames:v 5 "
                                     "-c:v mpeg4 -y " +
                                         Quoted((media / "good.mov").string()) +
                                         " 2>&1 && oiiotool --pattern checker 64x48 3 -d uint8 -o " +
                                         Quoted((media / "a.png").string()) + " 2>&1",
                                     &status);
        ASSERT_EQ(status, 0) << out;
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
        EXPECT_EQ(clips, (std::multiset<std::string>{"clip\ta\t1\tmedia\t00:00:00:00",
                                                     "clip\tgood\t5\tgood\t00:00:00:00"}));
        EXPECT_EQ(leftOut, (std::map<std::string, std::string>{{(media / "m.mov").string(), row.why}}));
    }
}

// A movie whose picture track's edit list shows none of its media (an empty
// edit alone, an edit that starts past the media's end) is left out in those
// words; one whose display matrix turns its pictures is a clip of all of them,
// and the scan says that players show it turned while it is written as coded.
TEST_F(ScanCardClips, AMovieIsListedByWhatItsEditsShowAndItsTurnIsNamed)
{
    const fs::path media = Media("media");
    const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 50 -c:v "
                             "prores_ks -profile:v 0 -y ";
    int status = 0;
    for (const char* name : {"empty", "past", "whole"}) {
        const std::string out = RunProgram(make + Quoted((media / name).string() + ".mov") + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }
    ASSERT_TRUE(tovaline_test::media::RewriteEditList((media / "empty.mov").string(), {{-1, 2000}}));
    ASSERT_TRUE(tovaline_test::media::RewriteEditList((media / "past.mov").string(), {{-1, 400}, {30000, 1000}}));
    // The picture track's matrix: a quarter turn, as a phone held upright writes it.
    Bytes bytes = ReadAll(media / "whole.mov");
    const std::string type = "tkhd";
    const auto tkhd = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    ASSERT_NE(tkhd, bytes.end());
    static constexpr std::uint8_t kTurned[20] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(kTurned), std::end(kTurned), tkhd + 44);
    ASSERT_TRUE(WriteAll(media / "turned.mov", bytes));
    fs::remove(media / "whole.mov");
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    EXPECT_EQ(clips, (std::multiset<std::string>{"clip\tturned\t50\tturned\t00:00:00:00"}));
    const std::string none = "the edit list of its picture track shows none of its pictures";
    EXPECT_EQ(leftOut, (std::map<std::string, std::string>{{(media / "empty.mov").string(), none},
                                                           {(media / "past.mov").string(), none}}));
    const std::string said = RunProgram("TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                                            Quoted((m_bin / "tvsample").string()) + " --report " +
                                            Quoted(media.string()) + " 2>&1 >/dev/null",
                                        &status);
    EXPECT_NE(said.find("turned.mov\" turns its pictures clockwise: players show it turned 90\u00b0; written as coded"),
              std::string::npos)
        << said;
}

// A movie whose sample tables put a chunk of its samples where none can lie
// (over another chunk, outside its media data: a sample-to-chunk count, a
// chunk's offset or a sample's size changed) is left out in those words, in a
// ProRes and PCM MOV and an MP4 of H.264 and AAC by FFmpeg.
TEST_F(ScanCardClips, AMovieWhoseTablesPutAChunkWhereNoneCanLieIsLeftOutInThoseWords)
{
    const fs::path media = Media("media");
    int status = 0;
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                             "sine=r=48000 -frames:v 25 -t 1 ";
    const std::string out =
        RunProgram(make + "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac " +
                       Quoted((m_folder / "s.mp4").string()) + " 2>&1 && " + make +
                       "-c:v prores_ks -profile:v 0 -c:a pcm_s16le " + Quoted((m_folder / "s.mov").string()) + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << out;
    // The first box of each type along the path, from the file's top; its start.
    const auto boxAt = [](const Bytes& bytes, const std::vector<std::string>& path) {
        std::size_t from = 0;
        std::size_t to = bytes.size();
        std::size_t found = std::string::npos;
        for (const std::string& type : path) {
            found = std::string::npos;
            for (std::size_t at = from; at + 8 <= to;) {
                const std::size_t size = static_cast<std::size_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                                         bytes[at + 2] << 8 | bytes[at + 3];
                if (size < 8 || size > to - at)
                    break;
                if (std::equal(type.begin(), type.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
                    found = at;
                    from = at + 8;
                    to = at + size;
                    break;
                }
                at += size;
            }
            if (found == std::string::npos)
                break;
        }
        return found;
    };
    const std::string over = ") over chunk 1 of track 2 (";
    const std::string outside = ") outside its media data";
    const struct {
        const char* name;
        const char* source;
        const char* table;
        std::size_t at; // the field's first byte from its box's start
        bool zero;      // set to 0, else doubled
        const std::string& words;
    } rows[] = {
        {"Samples.mp4", "s.mp4", "stsc", 20, false, over},
        {"Offset.mp4", "s.mp4", "stco", 16, false, over},
        {"Zero.mov", "s.mov", "stco", 16, true, outside},
        {"Size.mov", "s.mov", "stsz", 20, false, over},
    };
    for (const auto& row : rows) {
        Bytes bytes = ReadAll(m_folder / row.source);
        const std::size_t box = boxAt(bytes, {"moov", "trak", "mdia", "minf", "stbl", row.table});
        ASSERT_NE(box, std::string::npos) << row.name;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | bytes[box + row.at + i];
        Put32(bytes, box + row.at, row.zero ? 0 : 2 * value, true);
        ASSERT_TRUE(WriteAll(media / row.name, bytes));
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    EXPECT_TRUE(clips.empty());
    for (const auto& row : rows) {
        const std::string why = leftOut[(media / row.name).string()];
        EXPECT_EQ(why.rfind("its sample tables put chunk 1 of track 1 (bytes ", 0), 0u) << row.name << ": " << why;
        EXPECT_NE(why.find(row.words), std::string::npos) << row.name << ": " << why;
    }
}

// A movie one of whose picture samples its sample size table gives fewer bytes
// than the sample's own bytes do (a ProRes frame header, an AVC sample's NAL
// length prefixes) is left out naming that sample, where its decoder would
// refuse it in the run: in a chunk of that sample alone (a ProRes and PCM MOV),
// in chunks of many samples (a ProRes MOV of pictures alone, whose later
// samples the table then places inside the sample) and in an MP4 by FFmpeg.
TEST_F(ScanCardClips, AMovieWhoseSampleHoldsMoreThanItsTableGivesIsLeftOutNamingTheSample)
{
    const fs::path media = Media("media");
    int status = 0;
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                             "sine=r=48000 -frames:v 25 -t 1 ";
    const std::string out = RunProgram(
        make + "-c:v prores_ks -profile:v 0 -c:a pcm_s16le " + Quoted((m_folder / "s.mov").string()) + " 2>&1 && " +
            make + "-map 0:v -c:v prores_ks -profile:v 0 " + Quoted((m_folder / "v.mov").string()) + " 2>&1 && " +
            make + "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac " + Quoted((m_folder / "s.mp4").string()) +
            " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    const struct {
        const char* name;
        const char* source;
        int sample; // counted from 1
        const char* own;
    } rows[] = {
        {"Fifth.mov", "s.mov", 5, "header gives "},
        {"Pictures.mov", "v.mov", 5, "header gives "},
        {"First.mp4", "s.mp4", 1, "NAL units give "},
    };
    for (const auto& row : rows) {
        Bytes bytes = ReadAll(m_folder / row.source);
        const std::string all(bytes.begin(), bytes.end());
        // The picture track's sample size table, the movie box's first, FFmpeg writing it after the media data.
        const std::size_t box = all.find("stsz", all.rfind("moov")) - 4;
        ASSERT_LT(box, all.size()) << row.name;
        const std::size_t at = box + 20 + 4 * static_cast<std::size_t>(row.sample - 1);
        std::uint32_t size = 0;
        for (std::size_t i = 0; i < 4; ++i)
            size = size << 8 | bytes[at + i];
        ASSERT_GT(size, 16u) << row.name;
        Put32(bytes, at, size / 2, true);
        ASSERT_TRUE(WriteAll(media / row.name, bytes));
    }
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    EXPECT_TRUE(clips.empty());
    for (const auto& row : rows) {
        const std::string why = leftOut[(media / row.name).string()];
        EXPECT_EQ(
            why.rfind("its sample table gives sample " + std::to_string(row.sample) + " of its pictures (at byte ", 0),
            0u)
            << row.name << ": " << why;
        EXPECT_NE(why.find(std::string(", where the sample's own ") + row.own), std::string::npos)
            << row.name << ": " << why;
    }
}

// One frame's header read failing as a failing disk fails it: the report names
// that frame with the system's words, and the frames around it make clips of
// distinct names. The fault falls on the first, a middle and the last header the
// scan reads.
// Files the scan once listed and whose batch the console then refused (a side
// past its 32768, a pixel ratio written as 0, a fax coding of 8 bits) or
// transcoded with 3.2 GB (a frame far larger than its file can hold) or in a
// minute (line records that claim far more than a line), that the scan once
// read with undefined behaviour (tile levels past the part's), or that once
// ended the whole scan as the want of memory (a movie's table count): each is
// left out with why, or is a clip whose batch the console transcodes.
TEST_F(ScanCardClips, WhatTheScanListsTheConsoleTakes)
{
    const fs::path corpus = (fs::path(TOVALINE_TEST_DATA) / "../../../parsers/fuzz/corpus").lexically_normal();
    const fs::path exrCorpus = (fs::path(TOVALINE_TEST_DATA) / "../../../parsers/exr/fuzz/corpus").lexically_normal();
    const fs::path movieCorpus =
        (fs::path(TOVALINE_TEST_DATA) / "../../../outside/Cindrax/fuzz/corpus").lexically_normal();
    const std::string tooLarge = "its header claims a picture larger than 16384 x 16384 pixels or 32768 pixels a side";
    const struct {
        const char* name;
        fs::path seed;     // empty: made by oiiotool
        std::size_t chose; // the bytes before the file in the seed, which choose a fuzz target's reader
        const char* why;   // null for a clip
    } rows[] = {
        {"Wide.tif", {}, 0, tooLarge.c_str()},
        {"Width.tif", corpus / "tiff_reader" / "tiff-width-32784-mutated.tif", 0, tooLarge.c_str()},
        {"Height.tif", corpus / "tiff_reader" / "tiff-height-65535-mutated.tif", 0, tooLarge.c_str()},
        {"Bitmap.psd", corpus / "still_kinds" / "psd-bitmap-height-8388608-mutated.psd", 1, tooLarge.c_str()},
        {"Ratio.dpx", corpus / "dpx_reader" / "dpx-pixel-ratio-0-mutated.dpx", 0, nullptr},
        {"Screen.gif", corpus / "image_files" / "screen-16384.gif", 1,
         "its header claims a picture of 16,384 x 16,384 pixels in a file of 35 bytes"},
        {"Runs.bmp", corpus / "image_files" / "rle8-16384.bmp", 1,
         "its header claims a picture of 16,384 x 16,384 pixels in a file of 1,080 bytes"},
        {"Cut.jpg", corpus / "image_files" / "sof-16384.jpg", 1,
         "its header claims a picture of 16,384 x 16,384 pixels in a file of 339 bytes"},
        // A fax coding of 8-bit RGB, which its decoder refuses after 2.5 GB were had for the frame.
        {"Fax.tif", corpus / "tiff_reader" / "ccitt-rle-8-bit-rgb-10368x24704.tif", 0,
         "its CCITT coding (compression 2) is given 8 bits a sample, where it codes 1"},
        // Tile level numbers past the part's levels, which the tile's size was once shifted by.
        {"Level.exr", exrCorpus / "tile-level-x-100.exr", 0,
         "its chunk at byte 732 gives tile x level number 100, where its part has only 0"},
        {"Shift.exr", exrCorpus / "tile-level-shift-past-64-bits.exr", 0,
         "its chunk at byte 2,800 gives tile x coordinate 1006648320, where its part has 0 to 2"},
        // A composition offset table whose count FFmpeg cannot hold, answered as the want of memory.
        {"Table.mov", movieCorpus / "mov-ctts-count-0x10000025.mov", 0,
         "its sample table 'ctts' claims 268,435,493 entries of 8 bytes (2,147,483,944 bytes) in a file of 8,255 "
         "bytes"},
        // Every one of 131,072 line records points at one of 2 MB whose runs end after a sample.
        {"Lines.sgi", corpus / "image_files" / "sgi-rle-1x32768-every-line-one-2mb-record.sgi", 1, nullptr},
    };
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path media = Media(fs::path(row.name).stem().string());
        const fs::path file = media / row.name;
        int status = 0;
        if (row.seed.empty()) {
            const std::string out = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 40000x2 3 -d uint8 -o " +
                                                   Quoted(file.string()) + " 2>&1",
                                               &status);
            ASSERT_EQ(status, 0) << out;
        } else {
            Bytes bytes = ReadAll(row.seed);
            ASSERT_GT(bytes.size(), row.chose);
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(row.chose));
            ASSERT_TRUE(WriteAll(file, bytes));
        }
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
        if (row.why) {
            EXPECT_TRUE(clips.empty());
            EXPECT_EQ(leftOut, (std::map<std::string, std::string>{{file.string(), row.why}}));
            continue;
        }
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_TRUE(leftOut.empty());
        const fs::path batch = m_folder / (std::string(row.name) + ".xml");
        const fs::path output = m_folder / "out" / (std::string(row.name) + ".mxf");
        std::string out =
            RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(media.string()) + " " +
                           Quoted(batch.string()) + " " + Quoted(output.string()) + " 9 8 1 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << out;
        out = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) + " 2>&1",
                         &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(DecodedFrameCount(output.string()), 1);
    }
}

// Stills that ImageMagick, oiiotool and FFmpeg wrote, whole and then cut short or
// patched by hand. Each is a clip that the console transcodes to the picture
// oiiotool decodes from the file (within 1 dB of that decode transcoded
// itself), or is left out in the words of the header, table or packets that
// tell what is wrong; what only decoding finds fails the run, naming the frame
// and the reader's cause. None is listed and then fails where its file tells,
// and none ends with exit 0 and a wrong frame. OP-Atom MXF files by FFmpeg and by
// the console are cut as the stills are; their frames are judged against
// FFmpeg's decode of the file.
// A PNG whose header chunk's check value is made anew for its fields.
Bytes WithHeaderCheck(Bytes png)
{
    std::uint32_t sum = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        sum ^= png[i];
        for (int bit = 0; bit < 8; ++bit)
            sum = sum & 1 ? (sum >> 1) ^ 0xEDB88320u : sum >> 1;
    }
    Put32(png, 29, ~sum, true);
    return png;
}

TEST_F(ScanCardClips, ADamagedStillIsLeftOutOrFailsItsRunInItsReadersWords)
{
    const fs::path made = m_folder / "made";
    fs::create_directories(made);
    const std::string magick = "convert -size 64x48 gradient:orange-navy ";
    const std::string oiio = "oiiotool --pattern fill:top=0.8,0.5,0.1:bottom=0.1,0.2,0.6 64x48 3 ";
    const struct {
        const char* name;
        std::string command; // the file's path follows
    } sources[] = {
        {"rle.tga", magick + "-compress RLE"},
        {"raw.tga", magick + "-compress None"},
        {"ffmpeg.tga", "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -c:v targa -y"},
        {"lzw.tif", oiio + "-d uint16 --compression lzw -o"},
        {"plain.png", oiio + "-d uint8 -o"},
        {"rle.psd", magick},
        {"plain.rla", oiio + "-d uint8 -o"},
        {"zip.exr", oiio + "-d half -o"},
        {"display.exr", "oiiotool --create 1x1 4 --fullsize 16384x16384+0+0 -d half -o"},
        {"plain.gif", magick},
        {"plain.jpg", magick},
        {"rle.bmp", magick + "-colors 16 -compress RLE bmp3:"},
        {"rle.sgi", "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -c:v sgi -y"},
        {"raw.sgi", magick + "-compress None"},
        {"magick-rle.sgi", magick + "-depth 8 -compress RLE"},
        {"raw.tif", oiio + "-d uint8 --compression none -o"},
        {"lzw7.tif", oiio + "-d uint8 --compression lzw --attrib tiff:RowsPerStrip 7 -o"},
        {"zip7.tif", magick + "-compress zip -define tiff:rows-per-strip=7"},
        {"packbits7.tif", magick + "-compress RLE -define tiff:rows-per-strip=7"},
        {"raw7.tif", oiio + "-d uint8 --compression none --attrib tiff:RowsPerStrip 7 -o"},
        {"plain.pct", magick},
        {"tiled.tif", "oiiotool --pattern fill:top=0.8,0.5,0.1:bottom=0.1,0.2,0.6 128x96 3 -d uint8 --compression none "
                      "--tile 64 64 -o"},
        {"none.exr", oiio + "-d half --compression none -o"},
        {"piz.exr", oiio + "-d half --compression piz -o"},
        {"rle.exr", oiio + "-d half --compression rle -o"},
        {"tiled.exr", oiio + "-d half --tile 16 16 -o"},
        {"tiled-none.exr", oiio + "-d half --compression none --tile 16 16 -o"},
        {"opatom.mxf", "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 1 -c:v dnxhd "
                       "-b:v 120M -pix_fmt yuv422p -f mxf_opatom -y"},
        {"pcm24.mov", "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=24 -f lavfi -i "
                      "sine=frequency=440:sample_rate=48000 -t 0.125 -c:v mpeg2video -q:v 2 -c:a pcm_s24le -y"},
    };
    std::map<std::string, Bytes> whole;
    ASSERT_NO_FATAL_FAILURE(MakeByCommand(made, sources, &whole));
    const auto cut = [&](const char* name, std::size_t keep) {
        const Bytes& bytes = whole.at(name);
        return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(keep, bytes.size())));
    };
    const auto percent = [&](const char* name, std::size_t part) { return whole.at(name).size() * part / 100; };
    const auto claim = [&](std::size_t bytes) {
        return "its header claims a picture of 16,384 x 16,384 pixels in a file of " + Grouped(bytes) + " bytes";
    };
    const auto endsEarly = [&](std::size_t bytes) {
        return "its pixel data ends at byte " + Grouped(bytes) + ", the end of the file, before its picture is whole";
    };
    const auto cutShort = [&](std::size_t bytes, std::size_t end) {
        return "its pixel data ends at byte " + Grouped(bytes) + " of the " + Grouped(end) +
               " its header gives: the rest of it is missing";
    };

    // The damaged files: each with the words that leave it out, or, after "run: ",
    // those that end its run; a whole file is a clip.
    struct Damaged {
        std::string name;
        Bytes bytes;
        std::string words; // empty: a clip
        int frames = 1;    // of a clip
        std::string sound; // the words of a clip's sound left out, if any is
        std::string note;  // words the console's run of a clip says, if any
    };
    std::vector<Damaged> rows;
    // The OpenEXR files' tone mapping is judged in the source-kind rows of the
    // transcode road: here they are files to damage, and a pixel in a display
    // window whose frame of float RGBA no image holds.
    for (const auto& source : sources)
        if (fs::path(source.name).extension() != ".exr" && fs::path(source.name).extension() != ".mov")
            rows.push_back({std::string("whole-") + source.name, whole[source.name], ""});
    rows.push_back({"display.exr", whole.at("display.exr"),
                    "its display window of 16,384 x 16,384 pixels makes a frame of 4,294,967,296 bytes, more than "
                    "the 4,294,967,295 one image holds"});
    // Targa: run-length packets that stop before the picture is full, raw pixels
    // cut short, and a header claiming 16384 x 16384 over a few bytes.
    rows.push_back({"cut-93.tga", cut("rle.tga", 93), endsEarly(93)});
    rows.push_back(
        {"cut-60pc.tga", cut("ffmpeg.tga", percent("ffmpeg.tga", 60)), endsEarly(percent("ffmpeg.tga", 60))});
    {
        const Bytes& raw = whole.at("raw.tga");
        const std::size_t end = 18u + raw[0] + 64u * 48u * 3u;
        rows.push_back({"cut-half.tga", cut("raw.tga", raw.size() / 2), cutShort(raw.size() / 2, end)});
        Bytes big = cut("raw.tga", 82);
        big[12] = 0, big[13] = 0x40, big[14] = 0, big[15] = 0x40;
        rows.push_back({"claim.tga", big, claim(82)});
    }
    // TIFF: a directory whose last strip's byte count runs past the file's end,
    // and one claiming 16384 x 16384 (the directory walked by hand).
    {
        const Bytes& tiff = whole.at("lzw.tif");
        ASSERT_EQ(tiff[0], 'I');
        const std::uint32_t directory = Get32(tiff, 4, false);
        const auto entries = static_cast<std::size_t>(tiff[directory] | tiff[directory + 1] << 8);
        std::map<int, std::size_t> at; // tag to its entry
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t entry = directory + 2 + 12 * i;
            at[tiff[entry] | tiff[entry + 1] << 8] = entry;
        }
        ASSERT_TRUE(at.count(273) && at.count(279) && at.count(256) && at.count(257));
        const auto values = [&](int tag) {
            const std::size_t entry = at[tag];
            const std::uint32_t count = Get32(tiff, entry + 4, false);
            const bool shorts = (tiff[entry + 2] | tiff[entry + 3] << 8) == 3;
            const std::size_t first = count * (shorts ? 2u : 4u) <= 4 ? entry + 8 : Get32(tiff, entry + 8, false);
            std::vector<std::size_t> places;
            for (std::uint32_t i = 0; i < count; ++i)
                places.push_back(first + i * (shorts ? 2u : 4u));
            return std::make_pair(places, shorts);
        };
        const auto [offsets, offsetShorts] = values(273);
        const auto [counts, countShorts] = values(279);
        ASSERT_FALSE(offsetShorts || countShorts);
        Bytes longer = tiff;
        const std::uint32_t lastOffset = Get32(tiff, offsets.back(), false);
        Put32(longer, counts.back(), 100000, false);
        rows.push_back({"strip-past-end.tif", longer, cutShort(tiff.size(), lastOffset + 100000u)});
        Bytes big = tiff;
        for (int tag : {256, 257}) {
            const bool shorts = (big[at[tag] + 2] | big[at[tag] + 3] << 8) == 3;
            if (shorts)
                big[at[tag] + 8] = 0, big[at[tag] + 9] = 0x40;
            else
                Put32(big, at[tag] + 8, 16384, false);
        }
        rows.push_back({"claim.tif", big, claim(big.size())});
    }
    // PNG: a byte of the first data chunk changed under its check value, and a
    // header claiming 16384 x 16384 with its check value made anew.
    {
        const Bytes& png = whole.at("plain.png");
        std::size_t idat = 8;
        while (idat + 8 < png.size() && std::memcmp(&png[idat + 4], "IDAT", 4) != 0)
            idat += 12 + Get32(png, idat, true);
        ASSERT_LT(idat + 12, png.size());
        Bytes crc = png;
        crc[idat + 9] ^= 0x80;
        rows.push_back({"crc.png", crc, "its PNG reader found: IDAT: CRC error"});
        Bytes big = png;
        Put32(big, 16, 16384, true);
        Put32(big, 20, 16384, true);
        rows.push_back({"claim.png", WithHeaderCheck(big), claim(big.size())});
    }
    // Photoshop: run-length rows whose row counts go past the cut, and a header
    // claiming 16384 x 16384.
    {
        const std::size_t keep = percent("rle.psd", 90);
        rows.push_back({"cut-90pc.psd", cut("rle.psd", keep), cutShort(keep, whole.at("rle.psd").size())});
        Bytes big = whole.at("rle.psd");
        Put32(big, 14, 16384, true);
        Put32(big, 18, 16384, true);
        rows.push_back({"claim.psd", big, claim(big.size())});
    }
    // RLA: the offset table of its lines (stored from the bottom) past the cut.
    {
        const Bytes& rla = whole.at("plain.rla");
        const std::size_t keep = percent("plain.rla", 90);
        const std::uint32_t lineZero = Get32(rla, 740, true);
        ASSERT_GE(lineZero, keep);
        rows.push_back({"cut-90pc.rla", cut("plain.rla", keep),
                        "its scanline offset table puts line 0 at byte " + Grouped(lineZero) +
                            ", past its end at byte " + Grouped(keep)});
    }
    // SGI: the run-length lines' table (each line's start and length) and the raw
    // lines past the cut; both writers end the file with its last line.
    for (const char* name : {"rle.sgi", "raw.sgi"}) {
        const std::size_t keep = percent(name, 90);
        rows.push_back({std::string("cut-90pc-") + name, cut(name, keep), cutShort(keep, whole.at(name).size())});
    }
    // Where an OpenEXR file's offset table starts: after the header's closing zero.
    const auto tableOf = [](const Bytes& exr) {
        std::size_t at = 8;
        while (exr[at] != 0) {
            while (exr[at] != 0)
                ++at; // the name
            ++at;
            while (exr[at] != 0)
                ++at; // the type
            at += 1 + 4 + Get32(exr, at + 1, false);
        }
        return at + 1;
    };
    // OpenEXR: one byte short of its last chunk's end, and an offset table whose
    // first entry points into the header.
    {
        const Bytes& exr = whole.at("zip.exr");
        rows.push_back({"short.exr", cut("zip.exr", exr.size() - 1), cutShort(exr.size() - 1, exr.size())});
        // 48 lines in three chunks of 16.
        const std::size_t table = tableOf(exr);
        Bytes inside = exr;
        Put32(inside, table, 8, false);
        Put32(inside, table + 4, 0, false);
        rows.push_back({"offset-in-header.exr", inside,
                        "its offset table puts chunk 0 at byte 8, inside its header and offset tables, which end at "
                        "byte " +
                            Grouped(table + 3 * 8)});
    }
    // Run-length SGI and RLA whose lines do not unpack to a line: the depth
    // patched from one byte to two, a start in the table off by one, a run's
    // count changed, the active window one pixel wider than the lines. Where
    // the count depends on the writer's runs, the words' start is the check.
    const std::string malformed = "malformed run-length record in line ";
    {
        Bytes deep = whole.at("magick-rle.sgi");
        deep[3] = 2;
        rows.push_back({"depth-2.sgi", deep, malformed + "..."});
        Bytes start = whole.at("rle.sgi");
        Put32(start, 512 + 4 * 5, Get32(start, 512 + 4 * 5, true) + 1, true);
        rows.push_back({"start-off-by-one.sgi", start, malformed + "..."});
        Bytes rla = whole.at("plain.rla");
        rla[11] = static_cast<std::uint8_t>(rla[11] + 1);
        rows.push_back(
            {"active-right.rla", rla, malformed + "0: its channel 0 unpacks to 64 bytes, not the 65 of a line"});
        Bytes count = whole.at("plain.rla");
        const std::uint32_t line = Get32(count, 740 + 4 * 5, true);
        count[line + 2] ^= 0x40; // the first packet of the line's red
        rows.push_back({"run-count.rla", count, malformed + "..."});
    }
    // PIC: a header of its magic number cut short (no tool writes the format).
    {
        Bytes pic(60, 0);
        Put32(pic, 0, 0x5380F634, true);
        rows.push_back({"short.pic", pic, "it ends inside its header: 60 of 104 bytes"});
    }
    // Uncompressed TIFF by oiiotool (32 rows a strip) whose directory's numbers
    // disagree with its rows, and a compression libtiff has no decoder for.
    {
        const auto patched = [&](const char* name, int tag, const std::function<std::uint32_t(std::uint32_t)>& to,
                                 bool last = false) {
            Bytes tiff = whole.at(name);
            const std::uint32_t directory = Get32(tiff, 4, false);
            for (std::size_t i = 0, n = tiff[directory] | tiff[directory + 1] << 8; i < n; ++i) {
                const std::size_t entry = directory + 2 + 12 * i;
                if ((tiff[entry] | tiff[entry + 1] << 8) != tag)
                    continue;
                const bool shorts = (tiff[entry + 2] | tiff[entry + 3] << 8) == 3;
                const std::uint32_t count = Get32(tiff, entry + 4, false);
                const std::size_t at = (count * (shorts ? 2u : 4u) > 4 ? Get32(tiff, entry + 8, false) : entry + 8) +
                                       (last ? (count - 1) * (shorts ? 2u : 4u) : 0);
                const std::uint32_t value = shorts ? tiff[at] | tiff[at + 1] << 8 : Get32(tiff, at, false);
                if (shorts)
                    tiff[at] = static_cast<std::uint8_t>(to(value)),
                    tiff[at + 1] = static_cast<std::uint8_t>(to(value) >> 8);
                else
                    Put32(tiff, at, to(value), false);
            }
            return tiff;
        };
        const auto scanline = [](int row, int strip, int holds, int need, int rows) {
            return "not enough data for scanline " + std::to_string(row) + ": its strip " + std::to_string(strip) +
                   " holds " + Grouped(holds) + " bytes of the " + Grouped(need) + " of its " + std::to_string(rows) +
                   " rows";
        };
        rows.push_back({"last-strip-halved.tif",
                        patched(
                            "raw.tif", 279, [](std::uint32_t v) { return v / 2; }, true),
                        scanline(40, 1, 1536, 3072, 16)});
        rows.push_back({"width-plus-one.tif", patched("raw.tif", 256, [](std::uint32_t v) { return v + 1; }),
                        scanline(31, 0, 6144, 6240, 32)});
        rows.push_back({"rows-plus-one.tif", patched("raw.tif", 278, [](std::uint32_t v) { return v + 1; }),
                        scanline(32, 0, 6144, 6336, 33)});
        rows.push_back({"tile-48.tif", patched("tiled.tif", 322, [](std::uint32_t) { return 48u; }),
                        "invalid tile byte count for tile 0: it holds 12,288 bytes, not the 9,216 of an uncompressed "
                        "tile"});
        // YCbCr, whose chroma is subsampled unless the directory says otherwise, over RGB tiles.
        rows.push_back({"ycbcr-tiled.tif", patched("tiled.tif", 262, [](std::uint32_t) { return 6u; }),
                        "invalid tile byte count for tile 0: it holds 12,288 bytes, not the 6,144 of an "
                        "uncompressed tile"});
        rows.push_back({"compression-17.tif", patched("raw.tif", 259, [](std::uint32_t) { return 17u; }),
                        "TIFF pictures of compression 17 are not read"});
        // A first strip that begins inside the file's header, coded or not.
        for (const std::uint32_t offset : {0u, 4u})
            for (const char* name : {"raw.tif", "lzw7.tif"})
                rows.push_back({"offset-" + std::to_string(offset) + "-" + name,
                                patched(name, 273, [&](std::uint32_t) { return offset; }),
                                "its strip 0 begins at byte " + std::to_string(offset) +
                                    ", inside its header of 8 bytes"});
        // Or inside its directory, which follows the header.
        rows.push_back({"offset-16-lzw7.tif", patched("lzw7.tif", 273, [](std::uint32_t) { return 16u; }),
                        "its strip 0 at bytes 16 to ..."});
        // A middle strip's byte count three times too large, the strips untouched:
        // it runs into the next strip, and is read by what it holds before that
        // one begins, the overlap named; where the next strip begins inside its
        // rows' bytes, they do not decode and the file is left out.
        const auto value = [](const Bytes& tiff, int tag, std::size_t k) {
            const std::uint32_t directory = Get32(tiff, 4, false);
            for (std::size_t i = 0, n = tiff[directory] | tiff[directory + 1] << 8; i < n; ++i) {
                const std::size_t entry = directory + 2 + 12 * i;
                if ((tiff[entry] | tiff[entry + 1] << 8) != tag)
                    continue;
                const bool shorts = (tiff[entry + 2] | tiff[entry + 3] << 8) == 3;
                const std::uint32_t count = Get32(tiff, entry + 4, false);
                const std::size_t at =
                    (count * (shorts ? 2u : 4u) > 4 ? Get32(tiff, entry + 8, false) : entry + 8) + k * (shorts ? 2 : 4);
                return std::make_pair(at, shorts);
            }
            return std::make_pair(std::size_t{0}, false);
        };
        const auto get = [&](const Bytes& tiff, int tag, std::size_t k) {
            const auto [at, shorts] = value(tiff, tag, k);
            return shorts ? std::uint32_t(tiff[at] | tiff[at + 1] << 8) : Get32(tiff, at, false);
        };
        const auto set = [&](Bytes& tiff, int tag, std::size_t k, std::uint32_t to) {
            const auto [at, shorts] = value(tiff, tag, k);
            if (shorts)
                tiff[at] = static_cast<std::uint8_t>(to), tiff[at + 1] = static_cast<std::uint8_t>(to >> 8);
            else
                Put32(tiff, at, to, false);
        };
        for (const char* name : {"lzw7.tif", "zip7.tif", "raw7.tif"}) {
            Bytes tiff = whole.at(name);
            const std::uint32_t at = get(tiff, 273, 2), next = get(tiff, 273, 3), bytes = get(tiff, 279, 2);
            ASSERT_EQ(next, at + bytes) << name;
            set(tiff, 279, 2, bytes * 3);
            ASSERT_LE(at + bytes * 3, tiff.size()) << name;
            rows.push_back({std::string("count-x3-") + name, tiff, "", 1, "",
                            "its strip 3 begins at byte " + Grouped(next) + ", inside the bytes " + Grouped(at) +
                                " to " + Grouped(at + bytes * 3) + " of strip 2; strip 2 is read from its first " +
                                Grouped(bytes) + " bytes, up to where strip 3 begins, which hold its rows whole"});
        }
        {
            Bytes tiff = whole.at("lzw7.tif");
            const std::uint32_t at = get(tiff, 273, 2), bytes = get(tiff, 279, 2);
            set(tiff, 273, 3, at + bytes / 2);
            rows.push_back({"offset-inside-lzw7.tif", tiff,
                            "its strip 3 begins at byte " + Grouped(at + bytes / 2) + ", inside the bytes " +
                                Grouped(at) + " to " + Grouped(at + bytes) + " of strip 2"});
        }
        // What only decoding shows, found by the scan's decode of the clip's first
        // picture: coded strips of 7 rows where the directory says 14, a first
        // strip's bytes halved, 1 or 0.
        const std::string undecoded = "its first picture does not decode: its TIFF reader found: ";
        for (const char* name : {"lzw7.tif", "zip7.tif", "packbits7.tif"}) {
            rows.push_back({std::string("rows-14-") + name, patched(name, 278, [](std::uint32_t) { return 14u; }),
                            undecoded + "..."});
            rows.push_back({std::string("count-half-") + name,
                            patched(name, 279, [](std::uint32_t v) { return v / 2; }), undecoded + "..."});
        }
        rows.push_back({"count-1-lzw7.tif", patched("lzw7.tif", 279, [](std::uint32_t) { return 1u; }),
                        undecoded + "LZWDecode: Strip 0 not terminated with EOI code"});
        rows.push_back({"count-0-zip7.tif", patched("zip7.tif", 279, [](std::uint32_t) { return 0u; }),
                        undecoded + "Invalid strip byte count 0, strip 0"});
    }
    // A PNG whose header's height is doubled, its check value made anew, and
    // ImageMagick's PICT whose pixel map's bottom is: only decoding shows them.
    {
        Bytes tall = whole.at("plain.png");
        Put32(tall, 20, 96, true);
        // Only a full decode shows the rows missing past the scan's band: listed, and
        // its run shows the rows that decode, the rest black, named.
        rows.push_back({"height-doubled.png", WithHeaderCheck(tall), "", 1, "",
                        "\", does not decode (its PNG reader found: Not enough image data): its rows 0 to 47 are "
                        "shown as they decode, and rows 48 to 95 black.\n"});
        Bytes pict = whole.at("plain.pct");
        const std::uint8_t opcode[] = {0x00, 0x9A, 0x00, 0x00, 0x00, 0xFF};
        const auto at = std::search(pict.begin(), pict.end(), std::begin(opcode), std::end(opcode));
        ASSERT_NE(at, pict.end());
        // The base address, the row bytes, then the bounds' top, left and bottom.
        const std::size_t bottom = static_cast<std::size_t>(at - pict.begin()) + 2 + 4 + 2 + 4;
        ASSERT_EQ(pict[bottom] << 8 | pict[bottom + 1], 48);
        pict[bottom + 1] = 96;
        rows.push_back({"bottom-doubled.pct", pict, "its first picture does not decode: " + endsEarly(pict.size())});
    }
    // OpenEXR: a middle chunk whose own size runs past the file's end, of each
    // coding; an uncompressed chunk one byte longer or shorter than its lines
    // or tile; the offset table's first entry 0, which the library rebuilds.
    {
        const auto middle = [&](const Bytes& exr) {
            const std::size_t table = tableOf(exr);
            const std::size_t chunks = (Get32(exr, table, false) - table) / 8;
            return static_cast<std::size_t>(Get32(exr, table + 8 * (chunks / 2), false));
        };
        for (const char* name : {"none.exr", "zip.exr", "piz.exr", "rle.exr", "tiled.exr"}) {
            Bytes exr = whole.at(name);
            const std::size_t size = middle(exr) + (std::string(name) == "tiled.exr" ? 16 : 4);
            const std::uint32_t bytes = Get32(exr, size, false);
            Put32(exr, size, bytes * 1000, false);
            rows.push_back({std::string("chunk-size-x1000-") + name, exr,
                            cutShort(exr.size(), size + 4 + std::size_t{bytes} * 1000)});
        }
        for (const char* name : {"none.exr", "tiled-none.exr"})
            for (const int by : {1, -1}) {
                Bytes exr = whole.at(name);
                const std::size_t chunk = middle(exr);
                const bool tiled = std::string(name) == "tiled-none.exr";
                const std::uint32_t bytes = Get32(exr, chunk + (tiled ? 16 : 4), false);
                Put32(exr, chunk + (tiled ? 16 : 4), bytes + by, false);
                rows.push_back({"chunk-size" + std::to_string(by) + "-" + name, exr,
                                "its uncompressed chunk at byte " + Grouped(chunk) + " holds " + Grouped(bytes + by) +
                                    " bytes, not the " + Grouped(bytes) + (tiled ? " of its tile" : " of its lines")});
            }
        Bytes zero = whole.at("zip.exr");
        Put32(zero, tableOf(zero), 0, false);
        Put32(zero, tableOf(zero) + 4, 0, false);
        rows.push_back({"table-entry-0.exr", zero, ""});
        // A first entry of 2^64 - 1 or - 2, which the library does not rebuild from: the scan's decode finds it;
        // a later one it rebuilds.
        for (const std::uint32_t low : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
            Bytes past = whole.at("zip.exr");
            Put32(past, tableOf(past), low, false);
            Put32(past, tableOf(past) + 4, 0xFFFFFFFFu, false);
            rows.push_back({"table-entry-" + std::to_string(low) + ".exr", past,
                            "its first picture does not decode: its OpenEXR reader found: Error reading pixel "
                            "data..."});
        }
        Bytes later = whole.at("zip.exr");
        Put32(later, tableOf(later) + 8, 0xFFFFFFFFu, false);
        Put32(later, tableOf(later) + 12, 0xFFFFFFFFu, false);
        rows.push_back({"table-entry-1-max.exr", later, ""});
    }
    // OP-Atom MXF by FFmpeg, whose one frame the index places past the cut at
    // 99 %, and cut inside its footer, after its essence.
    {
        const std::size_t keep = percent("opatom.mxf", 99);
        rows.push_back({"cut-99pc-opatom.mxf", cut("opatom.mxf", keep),
                        "its index claims 1 frame, but the file ends inside it: the rest of it is missing"});
        rows.push_back({"footer-opatom.mxf", cut("opatom.mxf", whole.at("opatom.mxf").size() - 1), ""});
    }
    // A movie whose sound's format (its sample description's code) no decoder
    // has: a clip of its pictures, the sound left out in words.
    {
        const Bytes& movie = whole.at("pcm24.mov");
        rows.push_back({"whole-pcm24.mov", movie, "", 3});
        const std::string all(movie.begin(), movie.end());
        const std::size_t code = all.find("in24");
        ASSERT_NE(code, std::string::npos);
        ASSERT_EQ(all.compare(code - 16, 4, "stsd"), 0);
        Bytes unknown = movie;
        std::memcpy(&unknown[code], "qzx9", 4);
        rows.push_back({"sound-qzx9.mov", unknown, "", 3,
                        "sound track 1 is left out, as no decoder reads its format \"qzx9\""});
    }
    // What only decoding finds: coded data that ends before the picture does.
    rows.push_back({"cut-half.gif", cut("plain.gif", percent("plain.gif", 50)),
                    "its first picture does not decode: it ends inside its pixel data"});
    rows.push_back({"cut-90pc.jpg", cut("plain.jpg", percent("plain.jpg", 90)), "", 1, "",
                    "\", does not decode (its JPEG reader found: Premature end of JPEG file): its rows 0 to "});
    // Run-length BMP pixels are as long as the header's image size says.
    {
        const Bytes& bmp = whole.at("rle.bmp");
        const std::size_t keep = percent("rle.bmp", 90);
        rows.push_back({"cut-90pc.bmp", cut("rle.bmp", keep),
                        "its pixel data ends at byte " + Grouped(keep) + " of the " +
                            Grouped(Get32(bmp, 10, false) + Get32(bmp, 34, false)) +
                            " its header gives: the rest of it is missing"});
    }

    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    // The console's run of a folder's batch: its exit status and standard error.
    const auto transcode = [&](const fs::path& media, const fs::path& output, std::string* said) {
        const fs::path batch = m_folder / "batch.xml";
        int status = 0;
        std::string out =
            RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(media.string()) + " " +
                           Quoted(batch.string()) + " " + Quoted(output.string()) + " 9 8 1 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << out;
        *said = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) +
                               " 2>&1 >/dev/null",
                           &status);
        return status;
    };
    // OP-Atom MXF by the console, of three uncompressed frames: the last one past
    // the cut at 99 %, and the file cut inside its footer.
    {
        const fs::path movie = Media("movie");
        int status = 0;
        const std::string out =
            RunProgram("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=24 -frames:v 3 -c:v mpeg4 -y " +
                           Quoted((movie / "three.mov").string()) + " 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << out;
        const fs::path ours = m_folder / "out" / "ours.mxf";
        std::string said;
        ASSERT_EQ(transcode(movie, ours, &said), 0) << said;
        const Bytes written = ReadAll(ours);
        rows.push_back({"whole-ours.mxf", written, "", 3});
        rows.push_back({"cut-99pc-ours.mxf", Bytes(written.begin(), written.begin() + written.size() * 99 / 100),
                        "its index claims 3 frames, but the file ends before the last of them: the rest of it is "
                        "missing"});
        rows.push_back({"footer-ours.mxf", Bytes(written.begin(), written.end() - 1), "", 3});
    }
    for (const Damaged& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path media = Media("damaged");
        const fs::path file = media / row.name;
        ASSERT_TRUE(WriteAll(file, row.bytes));
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        std::map<std::string, std::string> soundLeftOut;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut, nullptr, "", nullptr, nullptr, &soundLeftOut));
        std::map<std::string, std::string> soundWords;
        if (!row.sound.empty())
            soundWords[file.string()] = row.sound;
        EXPECT_EQ(soundLeftOut, soundWords);
        const bool run = row.words.rfind("run: ", 0) == 0;
        if (!row.words.empty() && !run) {
            EXPECT_TRUE(clips.empty());
            // Words ending in "..." are the start of the words.
            const std::size_t dots =
                row.words.size() > 3 && row.words.ends_with("...") ? row.words.size() - 3 : std::string::npos;
            if (dots == std::string::npos) {
                EXPECT_EQ(leftOut, (std::map<std::string, std::string>{{file.string(), row.words}}));
            } else {
                ASSERT_EQ(leftOut.size(), 1u);
                EXPECT_EQ(leftOut.begin()->first, file.string());
                EXPECT_EQ(leftOut.begin()->second.substr(0, dots), row.words.substr(0, dots));
            }
            continue;
        }
        ASSERT_EQ(clips.size(), 1u) << (leftOut.empty() ? "" : leftOut.begin()->second);
        const fs::path output = m_folder / "out" / "damaged.mxf";
        const fs::path sideAudio = m_folder / "out" / "damaged_audio_0.mxf";
        fs::remove(sideAudio);
        std::string said;
        const int status = transcode(media, output, &said);
        if (run) {
            EXPECT_NE(status, 0);
            EXPECT_NE(said.find("Reading frame 0 of \"" + file.string() + "\" failed: " + row.words.substr(5)),
                      std::string::npos)
                << said;
            continue;
        }
        ASSERT_EQ(status, 0) << said;
        EXPECT_NE(said.find(row.note), std::string::npos) << said;
        // A still shown with black rows is judged by the test of such stills, on the
        // whole still's run; no reader's decode of the damaged file is the picture.
        if (row.note.find("\", does not decode (") == 0) {
            EXPECT_NE(said.find("The picture of frame 0, in \"" + file.string() + row.note), std::string::npos) << said;
            continue;
        }
        // An MXF file's or a movie's frames, each against FFmpeg's decode of the same
        // frame of the file: every one is there and none is lost to black or to
        // another's picture. A movie's sound is side audio unless it is left out;
        // its pictures are judged against the whole movie's, as FFmpeg reads no
        // movie with a sound it has no decoder for.
        const bool movie = file.extension() == ".mov";
        if (movie) {
            EXPECT_EQ(fs::exists(sideAudio), row.sound.empty()) << said;
        }
        if (file.extension() == ".mxf" || movie) {
            EXPECT_EQ(DecodedFrameCount(output.string()), row.frames);
            const std::vector<double> psnrs =
                FramePsnrs(output.string(), movie ? (made / "pcm24.mov").string() : file.string(), 1920, 1080);
            EXPECT_EQ(psnrs.size(), static_cast<std::size_t>(row.frames));
            for (const double psnr : psnrs)
                EXPECT_GT(psnr, 30.0);
            continue;
        }
        // An OpenEXR file whose table the library rebuilds: oiiotool reads it as the
        // whole file, and its output is the whole file's (its tone mapping is no
        // picture oiiotool's decode gives).
        if (file.extension() == ".exr") {
            const fs::path again = Media("whole");
            fs::copy_file(made / "zip.exr", again / "zip.exr");
            int same = 0;
            const std::string diff = RunProgram(
                "oiiotool " + Quoted(file.string()) + " " + Quoted((again / "zip.exr").string()) + " --diff 2>&1",
                &same);
            EXPECT_EQ(same, 0) << diff;
            const fs::path wholeOutput = m_folder / "out" / "whole.mxf";
            ASSERT_EQ(transcode(again, wholeOutput, &said), 0) << said;
            const std::vector<double> psnrs = FramePsnrs(output.string(), wholeOutput.string(), 1920, 1080);
            ASSERT_EQ(psnrs.size(), 1u);
            EXPECT_GT(psnrs[0], 60.0);
            continue;
        }
        // oiiotool's decode of the file, and that decode transcoded as a clip of its
        // own; ImageMagick's of its run-length BMP, whose rows' end oiiotool refuses,
        // and of its PICT, which oiiotool does not read.
        const fs::path reference = m_folder / "reference.png";
        const bool bmp = file.extension() == ".bmp" || file.extension() == ".pct";
        int decoded = 0;
        const std::string out =
            RunProgram((bmp ? "convert " : "oiiotool ") + Quoted(file.string()) + (bmp ? " png48:" : " -d uint16 -o ") +
                           Quoted(reference.string()) + " 2>&1",
                       &decoded);
        ASSERT_EQ(decoded, 0) << out;
        const fs::path again = Media("reference");
        fs::copy_file(reference, again / "reference.png");
        const fs::path referenceOutput = m_folder / "out" / "reference.mxf";
        ASSERT_EQ(transcode(again, referenceOutput, &said), 0) << said;
        EXPECT_EQ(DecodedFrameCount(output.string()), 1);
        const double ours = FramePsnr(output.string(), reference.string(), 0, 1920, 1080);
        const double theirs = FramePsnr(referenceOutput.string(), reference.string(), 0, 1920, 1080);
        EXPECT_GT(theirs, 30.0);
        EXPECT_GE(ours, std::min(theirs, 60.0) - 1.0) << "oiiotool's decode transcoded: " << theirs << " dB";
    }
}

// ImageMagick's PICT cut inside its pixel data: the scan leaves it out in its
// reader's words, and nothing of the reader's own reaches standard error.
TEST_F(ScanCardClips, APictCutInItsPixelDataIsLeftOutWithoutTheReadersOwnWords)
{
    const fs::path media = Media("pict");
    const fs::path file = media / "cut.pct";
    int status = 0;
    const std::string out = RunProgram(
        "convert -size 64x48 gradient:orange-navy " + Quoted((m_folder / "plain.pct").string()) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    Bytes pict = ReadAll(m_folder / "plain.pct");
    pict.resize(pict.size() * 6 / 10);
    ASSERT_TRUE(WriteAll(file, pict));
    const fs::path said = m_folder / "said.txt";
    const std::string report = RunProgram("TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                                              Quoted((m_bin / "tvsample").string()) + " --report " +
                                              Quoted(media.string()) + " 2>" + Quoted(said.string()),
                                          &status);
    ASSERT_EQ(status, 0) << report;
    EXPECT_NE(report.find("left out\t" + file.string() + "\t"), std::string::npos) << report;
    EXPECT_EQ(report.find("clip\t"), std::string::npos) << report;
    const Bytes error = ReadAll(said);
    EXPECT_EQ(std::string(error.begin(), error.end()), "");
}

// Five-frame sequences by FFmpeg, each picture 72 degrees of hue from the one
// before it, whose first, middle and last files do not decode (damage only
// decoding finds): the scan lists each sequence with every frame, and the
// console's run ends 0 with each damaged frame showing the picture before it
// (for the first frame the one after it), named by its file; judged against
// the run of the whole sequence, frame by frame. A DPX file's header tells
// whether it holds its picture: a file cut short is left out alone, in its
// header's words, and the frames around it are listed.
TEST_F(ScanCardClips, AStillSequenceFrameThatDoesNotDecodeShowsItsNeighbourNamed)
{
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    // Halves every strip's byte count of a little-endian TIFF file.
    const auto halveStrips = [](Bytes& tiff) {
        ASSERT_EQ(tiff[0], 'I');
        const std::uint32_t directory = Get32(tiff, 4, false);
        for (std::size_t i = 0, n = tiff[directory] | tiff[directory + 1] << 8; i < n; ++i) {
            const std::size_t entry = directory + 2 + 12 * i;
            if ((tiff[entry] | tiff[entry + 1] << 8) != 279)
                continue;
            const bool shorts = (tiff[entry + 2] | tiff[entry + 3] << 8) == 3;
            const std::uint32_t count = Get32(tiff, entry + 4, false);
            const std::size_t at = count * (shorts ? 2u : 4u) > 4 ? Get32(tiff, entry + 8, false) : entry + 8;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t field = at + k * (shorts ? 2u : 4u);
                if (shorts) {
                    const unsigned half = (tiff[field] | tiff[field + 1] << 8) / 2u;
                    tiff[field] = static_cast<std::uint8_t>(half);
                    tiff[field + 1] = static_cast<std::uint8_t>(half >> 8);
                } else {
                    Put32(tiff, field, Get32(tiff, field, false) / 2, false);
                }
            }
            return;
        }
        FAIL() << "no strip byte counts";
    };
    // Zeroes 64 bytes of the first picture chunk's compressed data from its
    // start, its check value made anew.
    const auto zeroIdat = [](Bytes& png) {
        for (std::size_t at = 8; at + 12 <= png.size();) {
            const std::uint32_t length = Get32(png, at, true);
            if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
                ASSERT_GT(length, 66u);
                std::fill_n(png.begin() + static_cast<std::ptrdiff_t>(at + 8 + 2), 64, 0);
                std::uint32_t sum = 0xFFFFFFFFu;
                for (std::size_t i = at + 4; i < at + 8 + length; ++i) {
                    sum ^= png[i];
                    for (int bit = 0; bit < 8; ++bit)
                        sum = sum & 1 ? (sum >> 1) ^ 0xEDB88320u : sum >> 1;
                }
                Put32(png, at + 8 + length, ~sum, true);
                return;
            }
            at += 12 + length;
        }
        FAIL() << "no IDAT chunk";
    };
    // Zeroes 64 bytes of the first chunk's compressed lines of a scan-line OpenEXR file.
    const auto zeroChunk = [](Bytes& exr) {
        std::size_t at = 8;
        while (at < exr.size() && exr[at] != 0) {
            at = static_cast<std::size_t>(std::find(exr.begin() + static_cast<std::ptrdiff_t>(at), exr.end(), 0) -
                                          exr.begin()) +
                 1; // the name
            at = static_cast<std::size_t>(std::find(exr.begin() + static_cast<std::ptrdiff_t>(at), exr.end(), 0) -
                                          exr.begin()) +
                 1; // the type
            ASSERT_LE(at + 4, exr.size());
            at += 4 + Get32(exr, at, false);
        }
        const std::size_t chunk = Get32(exr, at + 1, false);
        ASSERT_LT(chunk + 8 + 64, exr.size());
        // Compressed lines, so that zeroes are no picture of their own.
        ASSERT_LT(Get32(exr, chunk + 4, false), 64u * 16 * 3 * 4);
        std::fill_n(exr.begin() + static_cast<std::ptrdiff_t>(chunk + 8), 64, 0);
    };
    const auto cutHalf = [](Bytes& bytes) { bytes.resize(bytes.size() / 2); };
    const struct {
        const char* extension;
        const char* codec;
        std::function<void(Bytes&)> damage;
        bool leftOut = false; // by its header's words
    } rows[] = {
        {"tif", "-c:v tiff -compression_algo lzw", halveStrips},
        {"png", "-c:v png", zeroIdat},
        {"jpg", "-c:v mjpeg -q:v 2", cutHalf},
        {"exr", "-c:v exr -compression zip16", zeroChunk},
        {"dpx", "-c:v dpx", cutHalf, true},
    };
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    const auto scan = [&](const fs::path& media, const fs::path& output) {
        const fs::path batch = m_folder / (output.stem().string() + ".xml");
        int status = 0;
        const std::string out =
            RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(media.string()) + " " +
                           Quoted(batch.string()) + " " + Quoted(output.string()) + " 9 8 1 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << out;
        return batch;
    };
    const auto run = [&](const fs::path& batch, std::string* said) {
        int status = 0;
        *said = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) +
                               " 2>&1 >/dev/null",
                           &status);
        return status;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extension);
        const fs::path whole = Media(std::string("whole-") + row.extension);
        const fs::path damaged = Media(std::string("damaged-") + row.extension);
        int status = 0;
        const std::string out =
            RunProgram("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=25,hue=h=72*n -frames:v 5 " +
                           std::string(row.codec) + " -start_number 1 -y " +
                           Quoted((whole / (std::string("shot.%04d.") + row.extension)).string()) + " 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << out;
        std::vector<fs::path> files;
        std::map<std::string, std::string> cut;
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "shot.000" + std::to_string(i) + "." + row.extension;
            files.push_back(damaged / name);
            Bytes bytes = ReadAll(whole / name);
            if (i % 2 == 1) {
                const std::size_t size = bytes.size();
                ASSERT_NO_FATAL_FAILURE(row.damage(bytes));
                cut[files.back().string()] =
                    "shorter than its header says: " + Grouped(bytes.size()) + " of " + Grouped(size) + " bytes";
            }
            ASSERT_TRUE(WriteAll(files.back(), bytes));
        }
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        ASSERT_NO_FATAL_FAILURE(Report(damaged, clips, leftOut));
        if (row.leftOut) {
            EXPECT_EQ(leftOut, cut);
            EXPECT_EQ(clips.size(), 2u);
            continue;
        }
        for (const auto& [path, why] : leftOut)
            ADD_FAILURE() << path << " is left out: " << why;
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(TabFields(*clips.begin()).at(2), "5") << *clips.begin();

        const fs::path reference = m_folder / "out" / (std::string("whole-") + row.extension + ".mxf");
        const fs::path output = m_folder / "out" / (std::string("damaged-") + row.extension + ".mxf");
        std::string said;
        ASSERT_EQ(run(scan(whole, reference), &said), 0) << said;
        ASSERT_EQ(run(scan(damaged, output), &said), 0) << said;
        // Frames 0, 2 and 4 show the pictures of frames 1, 1 and 3.
        for (const int frame : {0, 2, 4}) {
            const int shown = frame == 0 ? 1 : frame - 1;
            const std::string named = "The picture of frame " + std::to_string(frame) + ", in \"" +
                                      files[static_cast<std::size_t>(frame)].string() + "\", does not decode (";
            const std::string place = "): the picture " + std::string(frame == 0 ? "after" : "before") + " it, in \"" +
                                      files[static_cast<std::size_t>(shown)].string() + "\", is shown in its place.\n";
            const std::size_t at = said.find(named);
            ASSERT_NE(at, std::string::npos) << said;
            EXPECT_NE(said.find(place, at), std::string::npos) << said;
        }
        EXPECT_EQ(DecodedFrameCount(output.string()), 5);
        const std::vector<double> psnrs =
            FramePsnrs(output.string(), reference.string(), 1920, 1080, "", "shuffleframes=1 1 1 3 3,");
        ASSERT_EQ(psnrs.size(), 5u);
        for (const double psnr : psnrs)
            EXPECT_GT(psnr, 50.0);
    }
}

// Single LZW TIFF stills of 16 rows a strip, by ImageMagick from FFmpeg's test
// pattern, whose strip that holds a row well past the scan's first band is
// halved (damage only decoding finds): the scan lists each, and the console's
// run ends 0 with the still's rows that decode shown and the rest black, named
// by its file and rows. Judged on FFmpeg's decode of the output against the run
// of the whole still: one of 1920 x 1080, handed on at its size, row for row;
// one of 3840 x 2160, scaled down as its rows come, away from the rows the
// filter mixes across the edge.
TEST_F(ScanCardClips, AStillWhoseRowsStopDecodingPastTheScansBandShowsThemBlackNamed)
{
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    // Halves the byte count of the strip that holds `row` of a little-endian TIFF;
    // the rows of that strip are `first` to `end`.
    const auto halveStripOf = [](Bytes& tiff, std::uint32_t row, std::uint32_t& first, std::uint32_t& end) {
        ASSERT_EQ(tiff[0], 'I');
        const std::uint32_t directory = Get32(tiff, 4, false);
        std::uint32_t rowsAStrip = 0, height = 0;
        std::size_t counts = 0;
        for (std::size_t i = 0, n = tiff[directory] | tiff[directory + 1] << 8; i < n; ++i) {
            const std::size_t entry = directory + 2 + 12 * i;
            const unsigned tag = tiff[entry] | tiff[entry + 1] << 8;
            const bool shorts = (tiff[entry + 2] | tiff[entry + 3] << 8) == 3;
            const std::uint32_t value = Get32(tiff, entry + 8, false) & (shorts ? 0xFFFFu : 0xFFFFFFFFu);
            if (tag == 257)
                height = value;
            if (tag == 278)
                rowsAStrip = value;
            if (tag == 279) {
                ASSERT_FALSE(shorts) << "strip byte counts of 32 bits";
                counts = Get32(tiff, entry + 4, false) == 1 ? entry + 8 : value;
            }
        }
        ASSERT_TRUE(rowsAStrip > 0 && height > row && counts != 0);
        first = row / rowsAStrip * rowsAStrip;
        end = std::min(height, first + rowsAStrip);
        const std::size_t field = counts + 4u * (row / rowsAStrip);
        ASSERT_GT(Get32(tiff, field, false), 16u);
        Put32(tiff, field, Get32(tiff, field, false) / 2, false);
    };
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    // The batch of a scan of `media` into `output`, run; its standard error.
    const auto transcode = [&](const fs::path& media, const fs::path& output) {
        const fs::path batch = m_folder / (output.stem().string() + ".xml");
        int status = 0;
        std::string out =
            RunProgram(environment + Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(media.string()) + " " +
                           Quoted(batch.string()) + " " + Quoted(output.string()) + " 9 8 1 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << out;
        out = RunProgram(environment + Quoted((m_bin / "Tovaline").string()) + " " + Quoted(batch.string()) +
                             " 2>&1 >/dev/null",
                         &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    // FFmpeg's decode of an output's first pictures in 8-bit 4:2:2 planes.
    const auto planes = [&](const fs::path& output, int frames = 1) {
        const fs::path raw = output.string() + ".yuv";
        int status = 0;
        const std::string out = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(output.string()) + " -frames:v " +
                                               std::to_string(frames) + " -f rawvideo -pix_fmt yuv422p -y " +
                                               Quoted(raw.string()) + " 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << out;
        return ReadAll(raw);
    };
    constexpr int kWidth = 1920, kHeight = 1080;
    const struct {
        int width, height;
        std::uint32_t damagedRow; // a row of the strip halved
        int blur;                 // output rows each side of the edge that the scale mixes
    } rows[] = {{1920, 1080, 700, 0}, {3840, 2160, 1400, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
        const fs::path whole = Media("whole-" + size), damaged = Media("damaged-" + size);
        int status = 0;
        const fs::path pattern = m_folder / ("pattern-" + size + ".png");
        const std::string out = RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + size + " -frames:v 1 -y " +
                Quoted(pattern.string()) + " && convert " + Quoted(pattern.string()) +
                " -compress LZW -define tiff:rows-per-strip=16 " + Quoted((whole / "plate.tif").string()) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        Bytes bytes = ReadAll(whole / "plate.tif");
        std::uint32_t first = 0, end = 0;
        ASSERT_NO_FATAL_FAILURE(halveStripOf(bytes, row.damagedRow, first, end));
        const fs::path still = damaged / "plate.tif";
        ASSERT_TRUE(WriteAll(still, bytes));

        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        ASSERT_NO_FATAL_FAILURE(Report(damaged, clips, leftOut));
        for (const auto& [path, why] : leftOut)
            ADD_FAILURE() << path << " is left out: " << why;
        ASSERT_EQ(clips.size(), 1u);

        const fs::path reference = m_folder / "out" / ("whole-" + size + ".mxf");
        const fs::path output = m_folder / "out" / ("damaged-" + size + ".mxf");
        const std::string wholeSaid = transcode(whole, reference);
        ASSERT_EQ(wholeSaid.find("does not decode"), std::string::npos) << wholeSaid;
        const std::string said = transcode(damaged, output);
        const std::string named = "The picture of frame 0, in \"" + still.string() + "\", does not decode (";
        const std::string shown = "): its rows 0 to ";
        const std::size_t at = said.find(named), rowsAt = said.find(shown, at);
        ASSERT_TRUE(at != std::string::npos && rowsAt != std::string::npos) << said;
        // The rows that decode, as the words give them: those of the strips before
        // the damaged one, and none past it; more than the scan decodes.
        const int decoded = std::atoi(said.c_str() + rowsAt + shown.size()) + 1;
        EXPECT_GE(decoded, static_cast<int>(first)) << said;
        EXPECT_LT(decoded, static_cast<int>(end)) << said;
        EXPECT_GT(decoded, 64) << said;
        EXPECT_NE(said.find(" are shown as they decode, and rows " + std::to_string(decoded) + " to " +
                            std::to_string(row.height - 1) + " black.\n"),
                  std::string::npos)
            << said;

        const Bytes ours = planes(output), theirs = planes(reference);
        constexpr std::size_t kPlanesBytes = std::size_t{kWidth} * kHeight * 2;
        ASSERT_EQ(ours.size(), kPlanesBytes);
        ASSERT_EQ(theirs.size(), kPlanesBytes);
        // The output's rows of the source rows that decode, and those of black.
        const int edge = decoded * kHeight / row.height;
        int differing = 0, notBlack = 0;
        for (int y = 0; y < kHeight; ++y) {
            if (y >= edge - row.blur && y < edge + row.blur)
                continue;
            const auto plane = [&](const Bytes& from, int index) {
                const std::size_t width = index == 0 ? kWidth : kWidth / 2;
                const std::size_t first =
                    (index == 0 ? 0 : std::size_t{kWidth} * kHeight + (index - 1) * std::size_t{kWidth / 2} * kHeight) +
                    width * static_cast<std::size_t>(y);
                return std::vector<std::uint8_t>(from.begin() + static_cast<std::ptrdiff_t>(first),
                                                 from.begin() + static_cast<std::ptrdiff_t>(first + width));
            };
            for (int index = 0; index < 3; ++index) {
                const std::vector<std::uint8_t> line = plane(ours, index);
                if (y < edge) {
                    differing += line != plane(theirs, index);
                } else {
                    const std::uint8_t black = index == 0 ? 16 : 128;
                    notBlack += std::any_of(line.begin(), line.end(), [&](std::uint8_t v) { return v != black; });
                }
            }
        }
        EXPECT_EQ(differing, 0) << "rows above row " << edge << " that are not the whole still's";
        EXPECT_EQ(notBlack, 0) << "rows from row " << edge << " down that are not black";
        if (row.width != kWidth)
            continue;
        // A sequence of two such frames has no neighbour to show for either: each
        // shows its own rows that decode, as the single still does, named.
        const fs::path sequence = Media("sequence");
        for (const char* name : {"shot.0001.tif", "shot.0002.tif"})
            ASSERT_TRUE(WriteAll(sequence / name, bytes));
        clips.clear();
        leftOut.clear();
        ASSERT_NO_FATAL_FAILURE(Report(sequence, clips, leftOut));
        EXPECT_TRUE(leftOut.empty());
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(TabFields(*clips.begin()).at(2), "2") << *clips.begin();
        const fs::path joined = m_folder / "out" / "sequence.mxf";
        const std::string sequenceSaid = transcode(sequence, joined);
        const std::string why = said.substr(at + named.size(), rowsAt - at - named.size());
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_NE(sequenceSaid.find("The picture of frame " + std::to_string(frame) + ", in \"" +
                                        (sequence / (frame == 0 ? "shot.0001.tif" : "shot.0002.tif")).string() +
                                        "\", does not decode (" + why +
                                        "), nor does any other of its sequence: its rows 0 to " +
                                        std::to_string(decoded - 1) + " are shown as they decode"),
                      std::string::npos)
                << sequenceSaid;
        Bytes twice = ours;
        twice.insert(twice.end(), ours.begin(), ours.end());
        EXPECT_TRUE(planes(joined, 2) == twice) << "a frame of the sequence is not the single still's output";
    }
}

// DPX frames of 16384 x 16384 over sparse files, made from oiiotool's small ones
// with the header's sides patched: 16-bit RGB is read through a frame of float
// RGBA, one byte more than one image holds, and is left out in those words;
// 10-bit RGB in 32-bit words is read as it lies in the file, once beside the
// frame made of it (1 GB and 1.6 GB), and is transcoded without a third and a
// fourth copy at the source's size (4.6 GB at the console's peak).
TEST_F(ScanCardClips, AFrameOneImageCannotHoldIsLeftOutAndOneItCanIsReadWithoutMoreCopiesOfIt)
{
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    const struct {
        const char* depth;
        std::uint64_t pixelBytes; // in the file
        const char* why;          // null for a clip
    } rows[] = {
        {"uint16", 6,
         "its picture of 16,384 x 16,384 pixels makes a frame of 4,294,967,296 bytes, more than the 4,294,967,295 "
         "one image holds"},
        {"uint10", 4, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.depth);
        const fs::path media = Media(row.depth);
        const fs::path file = media / "big.dpx";
        int status = 0;
        const std::string made = RunProgram("oiiotool --pattern constant:color=0.2,0.3,0.4 64x48 3 -d " +
                                                std::string(row.depth) + " -o " + Quoted(file.string()) + " 2>&1",
                                            &status);
        ASSERT_EQ(status, 0) << made;
        Bytes dpx = ReadAll(file);
        ASSERT_GT(dpx.size(), 800u);
        ASSERT_EQ(std::string(dpx.begin(), dpx.begin() + 4), "XPDS");
        const std::uint32_t data = Get32(dpx, 4, false);
        const std::uint64_t size = data + 16384ull * 16384ull * row.pixelBytes;
        dpx.resize(data);
        Put32(dpx, 16, static_cast<std::uint32_t>(size), false);
        Put32(dpx, 772, 16384, false);
        Put32(dpx, 776, 16384, false);
        ASSERT_TRUE(WriteAll(file, dpx));
        fs::resize_file(file, size);
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
        if (row.why) {
            EXPECT_TRUE(clips.empty());
            EXPECT_EQ(leftOut, (std::map<std::string, std::string>{{file.string(), row.why}}));
            continue;
        }
        ASSERT_EQ(clips.size(), 1u);
        const fs::path output = m_folder / "out" / "big.mxf";
        long long peakKB = 0;
        ASSERT_NO_FATAL_FAILURE(TranscodeMeasured(media, output, peakKB));
        // The file and the frame read from it are 2.7 GB (2.9 GB at the peak under the
        // sanitizers); a copy of either beside them would pass 4 GB.
        EXPECT_LT(peakKB, 3500000);
        EXPECT_GT(peakKB, 1000000);
        EXPECT_EQ(DecodedFrameCount(output.string()), 1);
        fs::remove(file);
    }
}

// oiiotool's file of one pixel in a display window of 16384 x 8192 (under a KB)
// is transcoded beside its frame in the reader's format (805 MB) and no frame of
// float RGBA of the display window (2.1 GB, 3.06 GB at the console's peak).
TEST_F(ScanCardClips, AOnePixelPictureInAWideDisplayWindowIsTranscodedWithoutAFloatFrameOfIt)
{
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    const fs::path media = Media("wide");
    const fs::path file = media / "wide.exr";
    int status = 0;
    const std::string made =
        RunProgram("oiiotool --pattern constant:color=4,4,4,1 1x1 4 --origin +16000+8000 --fullsize 16384x8192+0+0 "
                   "-d half -o " +
                       Quoted(file.string()) + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << made;
    std::multiset<std::string> clips;
    std::map<std::string, std::string> leftOut;
    ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_TRUE(leftOut.empty());
    const fs::path output = m_folder / "out" / "wide.mxf";
    long long peakKB = 0;
    ASSERT_NO_FATAL_FAILURE(TranscodeMeasured(media, output, peakKB));
    // The display window's rows go to the scaler a band at a time, with no frame of
    // it in the format the transcode reads either (1 GB of 16-bit RGBA): 92 MB at the
    // peak on the README's build.
    EXPECT_LT(peakKB, 600000);
    EXPECT_EQ(DecodedFrameCount(output.string()), 1);
}

// An uncompressed bilevel TIFF of width x height written byte by byte, its one
// strip a checker of `block`-pixel squares (1 black, as min-is-white has it),
// for tiffcp to code.
Bytes BilevelChecker(std::uint32_t width, std::uint32_t height, std::uint32_t block)
{
    const std::uint32_t rowBytes = (width + 7) / 8;
    const std::uint64_t data = std::uint64_t{rowBytes} * height;
    Bytes tiff{'I', 'I', 42, 0, 0, 0, 0, 0};
    Put32(tiff, 4, static_cast<std::uint32_t>(8 + data), false);
    Bytes rows[2];
    for (int phase = 0; phase < 2; ++phase) {
        rows[phase].assign(rowBytes, 0);
        for (std::uint32_t x = 0; x < width; ++x)
            if (((x / block) % 2) ^ static_cast<std::uint32_t>(phase))
                rows[phase][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    tiff.reserve(static_cast<std::size_t>(8 + data + 2 + 9 * 12 + 4));
    for (std::uint32_t y = 0; y < height; ++y)
        tiff.insert(tiff.end(), rows[(y / block) % 2].begin(), rows[(y / block) % 2].end());
    const struct {
        std::uint16_t tag, type;
        std::uint32_t value;
    } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 1},
                   {259, 3, 1},     {262, 3, 0},      {273, 4, 8},
                   {277, 3, 1},     {278, 4, height}, {279, 4, static_cast<std::uint32_t>(data)}};
    const auto put16 = [&](std::uint32_t v) {
        tiff.push_back(static_cast<std::uint8_t>(v));
        tiff.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(static_cast<std::uint32_t>(std::size(entries)));
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.type);
        tiff.insert(tiff.end(), {1, 0, 0, 0});
        const std::size_t at = tiff.size();
        tiff.resize(at + 4, 0);
        Put32(tiff, at, e.value, false);
    }
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    return tiff;
}

// A grey run-length SGI file of width x height written byte by byte, a checker
// of `block`-pixel squares of 40 and 220 whose rows of each phase share one line
// record, as the offset table allows.
Bytes SgiRunsChecker(std::uint32_t width, std::uint32_t height, std::uint32_t block)
{
    Bytes sgi(512, 0);
    const auto put16 = [&](std::size_t at, std::uint32_t v) {
        sgi[at] = static_cast<std::uint8_t>(v >> 8);
        sgi[at + 1] = static_cast<std::uint8_t>(v);
    };
    put16(0, 474);
    sgi[2] = 1; // run lengths
    sgi[3] = 1; // a byte a sample
    put16(4, 2);
    put16(6, width);
    put16(8, height);
    put16(10, 1);
    Put32(sgi, 16, 255, true);
    Bytes records[2];
    for (int phase = 0; phase < 2; ++phase) {
        for (std::uint32_t x = 0; x < width;) {
            const std::uint8_t value = ((x / block) % 2) ^ static_cast<std::uint32_t>(phase) ? 220 : 40;
            const std::uint32_t run = std::min({127u, width - x, block - x % block});
            records[phase].push_back(static_cast<std::uint8_t>(run));
            records[phase].push_back(value);
            x += run;
        }
        records[phase].push_back(0);
    }
    const std::size_t tables = 512 + std::size_t{height} * 8;
    const std::uint32_t at[2] = {static_cast<std::uint32_t>(tables),
                                 static_cast<std::uint32_t>(tables + records[0].size())};
    sgi.resize(tables, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const int phase = static_cast<int>((y / block) % 2);
        Put32(sgi, 512 + std::size_t{y} * 4, at[phase], true);
        Put32(sgi, 512 + std::size_t{height} * 4 + std::size_t{y} * 4,
              static_cast<std::uint32_t>(records[phase].size()), true);
    }
    for (const Bytes& record : records)
        sgi.insert(sgi.end(), record.begin(), record.end());
    return sgi;
}

// The index (0 or 1) of pixel (x, y), y from the top, of a checker of
// `block`-pixel squares whose top left square is 0.
int CheckerIndex(std::uint32_t x, std::uint32_t y, std::uint32_t block)
{
    return static_cast<int>(((x / block) + (y / block)) % 2);
}

// A run-length 8-bit BMP of width x height written byte by byte, a checker of
// `block`-pixel squares of greys 40 (index 0) and 220 (index 1), its rows from
// the bottom up as the format stores them; and, at `twin`, a binary PGM of the
// same picture.
Bytes BmpRunsChecker(std::uint32_t width, std::uint32_t height, std::uint32_t block, const fs::path& twin)
{
    Bytes runs[2], greys[2];
    for (std::uint32_t phase = 0; phase < 2; ++phase) {
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = std::min({255u, width - x, block - x % block});
            runs[phase].push_back(static_cast<std::uint8_t>(run));
            runs[phase].push_back(static_cast<std::uint8_t>(CheckerIndex(x, phase * block, block)));
            x += run;
        }
        for (std::uint32_t x = 0; x < width; ++x)
            greys[phase].push_back(CheckerIndex(x, phase * block, block) ? 220 : 40);
    }
    Bytes data;
    for (std::uint32_t row = 0; row < height; ++row) {
        const Bytes& line = runs[((height - 1 - row) / block) % 2];
        data.insert(data.end(), line.begin(), line.end());
        // Each row ends its line; the last ends the picture.
        data.insert(data.end(), {0, static_cast<std::uint8_t>(row + 1 == height ? 1 : 0)});
    }
    std::ofstream pgm(twin, std::ios::binary | std::ios::trunc);
    pgm << "P5\n" << width << " " << height << "\n255\n";
    for (std::uint32_t y = 0; y < height; ++y)
        pgm.write(reinterpret_cast<const char*>(greys[(y / block) % 2].data()), width);
    pgm.close();
    EXPECT_TRUE(pgm) << twin;
    const std::uint32_t offset = 14 + 40 + 8;
    Bytes bmp(offset, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    Put32(bmp, 2, offset + static_cast<std::uint32_t>(data.size()), false);
    Put32(bmp, 10, offset, false);
    Put32(bmp, 14, 40, false);
    Put32(bmp, 18, width, false);
    Put32(bmp, 22, height, false);
    bmp[26] = 1, bmp[28] = 8;
    Put32(bmp, 30, 1, false); // 8-bit run lengths
    Put32(bmp, 34, static_cast<std::uint32_t>(data.size()), false);
    Put32(bmp, 46, 2, false);
    const std::uint8_t palette[8] = {40, 40, 40, 0, 220, 220, 220, 0};
    std::copy(palette, palette + 8, bmp.begin() + 54);
    bmp.insert(bmp.end(), data.begin(), data.end());
    return bmp;
}

// A grey run-length Targa file of width x height written byte by byte, the
// checker of BmpRunsChecker in runs of up to 128 pixels, its rows from the bottom.
Bytes TargaRunsChecker(std::uint32_t width, std::uint32_t height, std::uint32_t block)
{
    Bytes runs[2];
    for (std::uint32_t phase = 0; phase < 2; ++phase)
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = std::min({128u, width - x, block - x % block});
            runs[phase].push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            runs[phase].push_back(CheckerIndex(x, phase * block, block) ? 220 : 40);
            x += run;
        }
    Bytes tga(18, 0);
    tga[2] = 11; // grey, run lengths
    tga[12] = static_cast<std::uint8_t>(width), tga[13] = static_cast<std::uint8_t>(width >> 8);
    tga[14] = static_cast<std::uint8_t>(height), tga[15] = static_cast<std::uint8_t>(height >> 8);
    tga[16] = 8;
    for (std::uint32_t row = 0; row < height; ++row) {
        const Bytes& line = runs[((height - 1 - row) / block) % 2];
        tga.insert(tga.end(), line.begin(), line.end());
    }
    return tga;
}

// Stills far larger than their output, whose rows once went into a float frame
// of the whole picture and then into a frame of the whole picture in the format
// the transcode reads, one row for each road a reader takes: a 16-bit grey PNG of
// 16384 x 16383 pixels in 522 KB, a 16-bit DPX of 16384 x 16383 whose lines are
// stored bottom to top (a header patched by hand over a file of zeros that takes
// no room on the disk), a Group 4 TIFF of one strip of 10368 x 24704 by tiffcp
// (under 64 KB), and a run-length SGI (131 KB) and a grey run-length Targa file
// (4.2 MB) of 16384 x 16384 written by hand; pictures of odd width, whose last
// pixel is half of a pair of the source: an 8-bit PNG and a run-length BMP (2.3 MB)
// of 16383 x 16384, a PNG and a DPX of lines top to bottom of 16383 x 16383; and
// an RGB TIFF of 16384 x 16384 (oiiotool's, by tiffcp) whose samples lie in planes
// of deflate strips of 48 rows of their own, one of Y'CbCr in JPEG strips of 64
// rows (4 MB) and ones of deflate strips of 40 rows whose Orientation turns it
// half round or shows its columns as rows mirrored both ways (8, read in passes
// over the strips: 5 to 7 take the same passes, each orientation checked at a
// small size by TiffBandsOfEveryOrientationAreTheWholeFramesBytes). Rows of one
// reader that differ only in the preset or in an even width take a road a row here
// takes, and are checked on small pictures. Each is scaled to 720 from the bands of
// rows its reader makes, into 8-bit pairs or into the HD codec's line planes (each
// preset from several readers), with no frame of the whole picture: under 1.5 GB at the peak
// within an address space of 2.5 GB, where one frame of 2.14 RGB of it takes
// 1.6 GB.
// The output's picture is oiiotool's scale of the file (of the BMP's twin PGM;
// the DPX's, of zeros, is black; a TIFF's turned as its Orientation shows it,
// which mirrors the checker's blocks for 6 and 8).
TEST_F(ScanCardClips, HugeStillsAreScaledFromTheBandsOfRowsTheirReadersMake)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space before the program starts: "
                    "limits on it are tried in a build without the sanitizers";
#endif
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    enum class Made {
        Png16Seed,
        Png8,
        Dpx16,
        FaxTiff,
        SgiRuns,
        BmpRuns,
        TargaRuns,
        PlanarTiff,
        JpegTiff,
        TurnedTiff,
        TiledTiff,
        Jpeg
    };
    struct Case {
        const char* what;
        Made made;
        int orientation; // of a DPX or a turned TIFF
        const char* preset;
        std::uint32_t width = 16384; // of an 8-bit PNG, a BMP, a DPX or the Group 4 TIFF
        std::uint32_t height = 16384;
    };
    const Case cases[] = {
        {"16-bit grey PNG into 8-bit pairs", Made::Png16Seed, 0, "1 8 1"},
        {"16-bit DPX of lines bottom to top into line planes", Made::Dpx16, 2, "1 10 1250", 16384, 16383},
        {"Group 4 TIFF of 10368 x 24704 into line planes", Made::FaxTiff, 0, "1 10 1250", 10368, 24704},
        {"run-length SGI into 8-bit pairs", Made::SgiRuns, 0, "1 8 1"},
        {"grey run-length Targa into line planes", Made::TargaRuns, 0, "1 10 1250"},
        {"8-bit grey PNG of 16383 x 16384 into line planes", Made::Png8, 0, "1 10 1250", 16383, 16384},
        {"8-bit grey PNG of 16383 x 16383 into 8-bit pairs", Made::Png8, 0, "1 8 1", 16383, 16383},
        {"8-bit run-length BMP of 16383 x 16384 into line planes", Made::BmpRuns, 0, "1 10 1250", 16383, 16384},
        {"16-bit DPX of 16383 x 16383 into 8-bit pairs", Made::Dpx16, 0, "1 8 1", 16383, 16383},
        {"RGB TIFF of planes of deflate strips of 48 rows into line planes", Made::PlanarTiff, 0, "1 10 1250"},
        {"Y'CbCr TIFF of JPEG strips into 8-bit pairs", Made::JpegTiff, 0, "1 8 1"},
        {"RGB TIFF of deflate strips turned half round into line planes", Made::TurnedTiff, 3, "1 10 1250"},
        {"RGB TIFF of deflate strips of orientation 8 into 8-bit pairs", Made::TurnedTiff, 8, "1 8 1"},
        {"RGB TIFF of deflate tiles of 256 x 256 into 8-bit pairs", Made::TiledTiff, 0, "1 8 1"},
        {"JPEG of 11000 x 11000 into line planes", Made::Jpeg, 0, "1 10 1250", 11000, 11000},
    };
    // oiiotool's scale of each still, by its command and the still it reads.
    std::map<std::string, std::string> hugeReferences;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path media = Media("huge");
        fs::path still = media / "grey.png";
        if (c.made == Made::FaxTiff) {
            const fs::path raw = m_folder / "raw.tif";
            still = media / "fax.tif";
            ASSERT_TRUE(WriteAll(raw, BilevelChecker(c.width, c.height, 2048)));
            int status = 0;
            const std::string out = RunProgram("tiffcp -c g4 -r " + std::to_string(c.height) + " " +
                                                   Quoted(raw.string()) + " " + Quoted(still.string()) + " 2>&1",
                                               &status);
            ASSERT_EQ(status, 0) << out;
            fs::remove(raw);
            EXPECT_LT(fs::file_size(still), 64u * 1024);
        } else if (c.made == Made::BmpRuns) {
            still = media / "runs.bmp";
            ASSERT_TRUE(WriteAll(still, BmpRunsChecker(c.width, c.height, 2048, m_folder / "twin.pgm")));
            EXPECT_LT(fs::file_size(still), 10u * 1024 * 1024);
        } else if (c.made == Made::TargaRuns) {
            still = media / "runs.tga";
            ASSERT_TRUE(WriteAll(still, TargaRunsChecker(16384, 16384, 2048)));
            EXPECT_LT(fs::file_size(still), 10u * 1024 * 1024);
        } else if (c.made == Made::SgiRuns) {
            still = media / "runs.sgi";
            ASSERT_TRUE(WriteAll(still, SgiRunsChecker(16384, 16384, 2048)));
        } else if (c.made == Made::PlanarTiff || c.made == Made::JpegTiff || c.made == Made::TurnedTiff ||
                   c.made == Made::TiledTiff) {
            const bool planar = c.made == Made::PlanarTiff, turned = c.made == Made::TurnedTiff;
            const bool tiled = c.made == Made::TiledTiff;
            still = media / (planar ? "planar.tif" : turned ? "turned.tif" : tiled ? "tiled.tif" : "ycc.tif");
            // One checker of oiiotool's for every layout, and one layout's file for each of its
            // orientations: made once by the test (a few MB each), each case working on a copy.
            const fs::path contiguous = m_folder / "contiguous.tif";
            const fs::path layout = m_folder / ("layout-" + still.filename().string());
            std::string out;
            if (!fs::exists(contiguous))
                out = RunProgram("oiiotool --threads 1 --pattern:type=uint8 "
                                 "checker:width=512:height=512:color1=0.25,0.25,0.25:color2=0.75,0.75,0.75 "
                                 "16384x16384 3 -d uint8 --compression zip -o " +
                                     Quoted(contiguous.string()) + " 2>&1",
                                 nullptr);
            if (fs::exists(contiguous) && !fs::exists(layout))
                out += RunProgram("tiffcp " +
                                      std::string(planar   ? "-p separate -c zip -r 48 "
                                                  : turned ? "-c zip -r 40 "
                                                  : tiled  ? "-m 0 -c zip -t -w 256 -l 256 "
                                                           : "-c jpeg:90 -r 64 ") +
                                      Quoted(contiguous.string()) + " " + Quoted(layout.string()) + " 2>&1",
                                  nullptr);
            std::error_code copied;
            fs::copy_file(layout, still, copied);
            if (!copied && turned)
                out += RunProgram("tiffset -s 274 " + std::to_string(c.orientation) + " " + Quoted(still.string()) +
                                      " 2>&1",
                                  nullptr);
            ASSERT_TRUE(fs::exists(still)) << out;
            EXPECT_LT(fs::file_size(still), 10u * 1024 * 1024);
        } else if (c.made == Made::Jpeg) {
            still = media / "big.jpg";
            const std::string out =
                RunProgram("oiiotool --threads 1 --pattern:type=uint8 checker:width=512:height=512:color1=0.25,"
                           "0.25,0.25:color2=0.75,0.75,0.75 11000x11000 3 -d uint8 -o " +
                               Quoted(still.string()) + " 2>&1",
                           nullptr);
            ASSERT_TRUE(fs::exists(still)) << out;
            EXPECT_LT(fs::file_size(still), 10u * 1024 * 1024);
        } else if (c.made == Made::Png16Seed) {
            const fs::path seed =
                (fs::path(TOVALINE_TEST_DATA) / "../../../parsers/fuzz/corpus/png_reader/grey16-16384x16383.png")
                    .lexically_normal();
            ASSERT_TRUE(WriteAll(media / "grey.png", ReadAll(seed)));
        } else if (c.made == Made::Png8) {
            const std::string out =
                RunProgram("oiiotool --threads 1 --pattern:type=uint8 checker:width=512:height=512:color1=0.25:"
                           "color2=0.75 " +
                               std::to_string(c.width) + "x" + std::to_string(c.height) + " 1 -d uint8 -o " +
                               Quoted((media / "grey.png").string()) + " 2>&1",
                           nullptr);
            ASSERT_TRUE(fs::exists(media / "grey.png")) << out;
        } else {
            // A 64 x 48 16-bit RGB DPX whose header is then made to claim the
            // case's size, the file grown to hold its lines (each padded to a
            // whole 32-bit word) with zeros.
            const fs::path dpx = media / "huge.dpx";
            still = dpx;
            const std::string out = RunProgram("oiiotool --pattern checker:width=8:height=8 64x48 3 -d uint16 -o " +
                                                   Quoted(dpx.string()) + " 2>&1",
                                               nullptr);
            std::vector<std::uint8_t> bytes = ReadAll(dpx);
            ASSERT_GE(bytes.size(), 2048u) << out;
            const bool big = bytes[0] == 'S';
            const auto put = [&](std::size_t at, std::uint32_t value, int size) {
                for (int i = 0; i < size; ++i)
                    bytes[at + static_cast<std::size_t>(big ? size - 1 - i : i)] =
                        static_cast<std::uint8_t>(value >> (8 * i));
            };
            const auto word = [&](std::size_t at) {
                std::uint32_t value = 0;
                for (int i = 0; i < 4; ++i)
                    value |= std::uint32_t{bytes[at + static_cast<std::size_t>(big ? 3 - i : i)]} << (8 * i);
                return value;
            };
            const std::uint64_t size = word(808) + std::uint64_t{(c.width * 6 + 3) / 4 * 4} * c.height;
            put(16, static_cast<std::uint32_t>(size), 4);
            put(768, static_cast<std::uint32_t>(c.orientation), 2);
            put(772, c.width, 4);
            put(776, c.height, 4);
            ASSERT_TRUE(WriteAll(dpx, bytes));
            fs::resize_file(dpx, size);
        }
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut));
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_TRUE(leftOut.empty());
        const fs::path output = m_folder / "out" / "huge.mxf";
        long long peakKB = 0;
        ASSERT_NO_FATAL_FAILURE(TranscodeMeasured(media, output, peakKB, "ulimit -v 2500000 && ", c.preset));
        // 82 to 198 MB at the peak on the README's build, where the frame of the
        // whole picture made it 1,648 MB for the PNGs and 3,210 MB for the DPX
        // (and the pictures of odd width ran out of memory under the limit).
        EXPECT_LT(peakKB, 1500000);
        // A row of tiles or a band of scanlines at a time: 2,615 MB and 1,207 MB when a frame of
        // the whole picture was made.
        if (c.made == Made::TiledTiff || c.made == Made::Jpeg) {
            EXPECT_LT(peakKB, 1000000);
        }
        EXPECT_EQ(DecodedFrameCount(output.string()), 1);
        EXPECT_EQ(RunProgram("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                 Quoted(output.string()),
                             nullptr),
                  "1280,720\n");
        // The output's grey against oiiotool's scale of the file to the preset's raster.
        const fs::path reference = m_folder / "reference.png";
        // oiiotool cannot decode a run-length BMP this large: it decodes the BMP's twin PGM.
        const fs::path decoded = c.made == Made::BmpRuns ? m_folder / "twin.pgm" : still;
        // A turned TIFF is scaled as it is stored, then turned (its rows the output's columns for 5 to 8).
        const bool turned = c.made == Made::TurnedTiff;
        // The stored picture is first averaged over boxes of 8 x 8 pixels, which
        // oiiotool's filter over the whole picture would weigh alike to within a
        // code (50 dB apart) at about a third of its processor time.
        const std::string boxed =
            " --resize:filter=box " + std::to_string((c.width + 7) / 8) + "x" + std::to_string((c.height + 7) / 8);
        // Only the still's first channel is read (the grey compared), into the float frame
        // the filters work in, and by one thread: on two busy cores oiiotool's threads
        // take half as much processor time again for the same picture.
        const bool rgb = c.made == Made::PlanarTiff || c.made == Made::JpegTiff || turned ||
                         c.made == Made::TiledTiff || c.made == Made::Jpeg;
        const std::string read =
            std::string("oiiotool --threads 1 -i:") + (rgb ? "ch=R:" : "") + "type=float " + Quoted(decoded.string());
        const std::string scale = c.made == Made::Dpx16 ? "oiiotool --pattern constant:color=0 1280x720 1 -d uint8 -o "
                                  : turned
                                      ? read + boxed + " --resize " + (c.orientation >= 5 ? "720x1280" : "1280x720") +
                                            " --reorient -d uint8 -o "
                                      : read + boxed + " --resize 1280x720 -d uint8 -o ";
        // The DPXs of zeros share one black picture, made once (as would two rows of one still).
        const std::string stillKey = c.made == Made::Dpx16
                                         ? std::string()
                                         : std::to_string(static_cast<int>(c.made)) + " " + std::to_string(c.width) +
                                               "x" + std::to_string(c.height) + " " + std::to_string(c.orientation);
        std::string& scaledOnce = hugeReferences[scale + "\n" + stillKey];
        if (scaledOnce.empty()) {
            int made = 0;
            const std::string scaled = RunProgram(scale + Quoted(reference.string()) + " 2>&1", &made);
            ASSERT_EQ(made, 0) << scaled;
            scaledOnce = (m_folder / ("reference-" + std::to_string(hugeReferences.size()) + ".png")).string();
            fs::rename(reference, scaledOnce);
        }
        int status = 0;
        const std::string compared =
            RunProgram("ffmpeg -nostdin -v info -i " + Quoted(output.string()) + " -i " + Quoted(scaledOnce) +
                           " -lavfi '[0:v]format=gray[a];[1:v]format=gray[b];[a][b]psnr' -f null - 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << compared;
        const std::size_t average = compared.rfind("average:");
        ASSERT_NE(average, std::string::npos) << compared;
        const std::string psnr = compared.substr(average + 8, compared.find(' ', average) - average - 8);
        EXPECT_TRUE(psnr == "inf" || std::atof(psnr.c_str()) > 30.0) << compared;
        // The figures themselves, so that a change of a reader's road can be set against the last run's.
        std::printf("%s: %s dB, %lld KB at the peak\n", c.what, psnr.c_str(), peakKB);
        fs::remove(m_folder / "twin.pgm");
        // The next case's files take the room of these.
        fs::remove_all(media);
        fs::remove(output);
    }
}

// Stills of odd width or height, their last column red and their last row blue
// (FFmpeg's PNGs), scaled to 720 into 8-bit pairs and into the HD codec's line
// planes from the bands of rows the PNG reader makes (a picture of fewer pixels
// than the output scaled whole by the same scaler): the output is FFmpeg's own
// scale of the picture's planar RGB into the output's Y'CbCr, its last columns
// and rows too, so no pixel of an odd edge is lost or half-coloured. (From packed
// RGB FFmpeg's scaler averages each pair of pixels' colour before it scales, which
// an odd picture's last pixel has no partner for.)
TEST_F(ScanCardClips, StillsOfOddEdgesAreScaledAsFfmpegScalesThem)
{
    if (!fs::exists(m_bin / "Tovaline"))
        GTEST_SKIP() << "the console program is not part of this build";
    struct Case {
        const char* size;
        const char* preset;
        const char* pixels; // the output's, as FFmpeg decodes it
        double decibels;    // the least PSNR over the picture, and over its edges
    };
    const Case cases[] = {
        {"1281:721", "1 8 1", "uyvy422", 70}, {"1281:721", "1 10 1250", "yuv422p10le", 50},
        {"1279:719", "1 8 1", "uyvy422", 70}, {"1279:719", "1 10 1250", "yuv422p10le", 50},
        {"641:2161", "1 8 1", "uyvy422", 70}, {"2049:1557", "1 10 1250", "yuv422p10le", 50},
    };
    const auto psnr = [](const std::string& compared) {
        const std::size_t average = compared.rfind("average:");
        if (average == std::string::npos)
            return -1.0;
        const std::string value = compared.substr(average + 8, compared.find(' ', average) - average - 8);
        return value == "inf" ? 1000.0 : std::atof(value.c_str());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " into " + c.preset);
        const fs::path media = Media("odd");
        int status = 0;
        const std::string made = RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=4096x4096 -frames:v 1 -vf 'format=rgb24,crop=" +
                std::string(c.size) +
                ":0:0,drawbox=x=iw-1:y=0:w=1:h=ih:color=red:t=fill,drawbox=x=0:y=ih-1:w=iw:h=1:color=blue:t=fill' "
                "-pix_fmt rgb24 " +
                Quoted((media / "odd.png").string()) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        const fs::path output = m_folder / "out" / "odd.mxf";
        long long peakKB = 0;
        ASSERT_NO_FATAL_FAILURE(TranscodeMeasured(media, output, peakKB, "", c.preset));
        ASSERT_EQ(DecodedFrameCount(output.string()), 1);
        // FFmpeg's scale of the PNG into the output's matrix and levels, against
        // the output: over the whole picture, and over its last two columns and rows.
        const std::string reference =
            "[1:v]format=gbrp16le,scale=1280:720:flags=bicubic:out_color_matrix=bt709:out_range=tv,format=" +
            std::string(c.pixels);
        const std::string crops[] = {"null", "crop=2:ih:iw-2:0", "crop=iw:2:0:ih-2"};
        for (const std::string& crop : crops) {
            SCOPED_TRACE(crop);
            const std::string compared =
                RunProgram("ffmpeg -nostdin -v info -i " + Quoted(output.string()) + " -i " +
                               Quoted((media / "odd.png").string()) + " -lavfi '[0:v]format=" + c.pixels + "," + crop +
                               "[a];" + reference + "," + crop + "[b];[a][b]psnr' -f null - 2>&1",
                           &status);
            ASSERT_EQ(status, 0) << compared;
            EXPECT_GT(psnr(compared), c.decibels) << compared;
        }
        fs::remove_all(media);
        fs::remove(output);
    }
}

TEST_F(ScanCardClips, AHeaderReadThatFailsNamesItsFrameAndTheCause)
{
    const fs::path media = Media("media");
    constexpr int kFrames = 7;
    ASSERT_NO_FATAL_FAILURE(Write(media, {"", "R001", 24.0f, Labels(1, 0, 0, 0, 24, false, kFrames, Counted())}));
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(media))
        all.insert(entry.path().string());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kFrames));
    const fs::path sign = m_folder / "failed-call";
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    for (const int n : {1, (kFrames + 1) / 2, kFrames}) {
        SCOPED_TRACE("read " + std::to_string(n));
        fs::remove(sign);
        // The sanitizer's runtime would refuse to come after a preloaded library.
        const std::string faults = "LD_PRELOAD=" + Quoted(TOVALINE_FAIL_IO) +
                                   " TOVALINE_FAIL_IO_UNDER=" + Quoted(media.string()) +
                                   " TOVALINE_FAIL_IO_CALL=read TOVALINE_FAIL_IO_AT=" + std::to_string(n) +
                                   " TOVALINE_FAIL_IO_ERRNO=" + std::to_string(EIO) +
                                   " TOVALINE_FAIL_IO_SIGN=" + Quoted(sign.string()) + " ASAN_OPTIONS=" +
                                   Quoted(std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0") + " ";
        std::multiset<std::string> clips;
        std::map<std::string, std::string> leftOut;
        std::set<std::string> files;
        ASSERT_NO_FATAL_FAILURE(Report(media, clips, leftOut, &files, faults));
        // The fault maker names the file whose read it failed.
        std::ifstream signIn(sign);
        std::string said;
        ASSERT_TRUE(std::getline(signIn, said)) << "no read was made to fail";
        const std::size_t of = said.rfind(" of ");
        ASSERT_NE(of, std::string::npos) << said;
        const std::string failed = said.substr(of + 4);
        ASSERT_EQ(all.count(failed), 1u) << said;
        EXPECT_EQ(leftOut, (std::map<std::string, std::string>{{failed, "it cannot be read: Input/output error"}}));
        std::set<std::string> others = all;
        others.erase(failed);
        EXPECT_EQ(files, others);
        // The frames before the lost one and those after it, the later under a name of its own.
        const int lost = std::atoi(failed.c_str() + failed.size() - 11) - 86400;
        const std::string after = "01:00:00:0" + std::to_string(lost + 1);
        std::vector<Clip> expected;
        if (lost > 0)
            expected.push_back({"R001", lost, "media", "01:00:00:00"});
        if (lost < kFrames - 1)
            expected.push_back({lost > 0 ? "R001_2" : "R001", kFrames - 1 - lost, "media", after.c_str()});
        EXPECT_EQ(clips, Lines(expected));
    }
}

// A scan of many files groups them, makes their report lines and splits their
// clips on as many threads as the processors it may run on warrant: its report
// on all of them is byte for byte the report made on one, and its file lines
// follow its clips.
TEST_F(ScanCardClips, AReportMadeOnManyProcessorsIsTheOneMadeOnOne)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "the tests run on one processor";
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    // Four cards of 4,500 frames of one small picture (links to one file), the
    // second card missing 100 frames in its middle, the third holding an empty file.
    int status = 0;
    const std::string made = RunProgram(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x36:rate=24 -frames:v 1 -pix_fmt gbrp10le " +
            Quoted((m_folder / "small.dpx").string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    const fs::path media = Media("media");
    constexpr int kCards = 4;
    constexpr int kFrames = 4500;
    std::size_t files = 0;
    for (int card = 0; card < kCards; ++card) {
        const fs::path folder = media / ("card" + std::to_string(card));
        fs::create_directories(folder);
        for (int i = 0; i < kFrames; ++i) {
            if (card == 1 && i >= 2000 && i < 2100)
                continue;
            char name[32];
            std::snprintf(name, sizeof name, "c%d.%07d.dpx", card, i);
            fs::create_hard_link(m_folder / "small.dpx", folder / name);
            ++files;
        }
    }
    const fs::path empty = media / "card2" / "empty.dpx";
    ASSERT_TRUE(WriteAll(empty, {}));
    const std::string environment = "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " ";
    const std::string report =
        Quoted((m_bin / "tvsample").string()) + " --report " + Quoted(media.string()) + " DPX 2>&1";
    const std::string many = RunProgram(environment + report, &status);
    ASSERT_EQ(status, 0) << many.substr(0, 2000);
    const std::string one = RunProgram(environment + "taskset -c " + std::to_string(first) + " " + report, &status);
    ASSERT_EQ(status, 0) << one.substr(0, 2000);
    EXPECT_TRUE(many == one) << "the reports differ: " << many.size() << " bytes against " << one.size();

    // The file lines in runs of one card, in the order of the clips (a card's tape
    // name is its folder's), each in the order its folder listed them: the second
    // card's two clips, cut at its gap, list their files together.
    std::vector<std::pair<std::string, int>> clips;
    std::vector<std::pair<std::string, int>> runs;
    std::set<std::string> listed;
    std::string leftOut;
    std::istringstream lines(many);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t end = line.find('\t', at);
            fields.push_back(line.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? end : end + 1;
        }
        if (fields[0] == "clip" && fields.size() == 5) {
            if (clips.empty() || clips.back().first != fields[3])
                clips.emplace_back(fields[3], 0);
            clips.back().second += std::stoi(fields[2]);
        } else if (fields[0] == "left out") {
            leftOut += line + "\n";
        } else if (fields[0] == "file") {
            const fs::path path = fields[1];
            const std::string card = path.parent_path().filename().string();
            if (runs.empty() || runs.back().first != card)
                runs.emplace_back(card, 0);
            ++runs.back().second;
            EXPECT_TRUE(listed.insert(path.string()).second) << path << " is listed twice";
        }
    }
    EXPECT_EQ(clips.size(), static_cast<std::size_t>(kCards));
    EXPECT_EQ(runs, clips);
    EXPECT_EQ(listed.size(), files);
    EXPECT_EQ(leftOut, "left out\t" + empty.string() + "\tit ends inside its header: 0 of 1,664 bytes\n");
}

} // namespace
} // namespace quaymark_test
