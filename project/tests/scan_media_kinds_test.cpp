// A scan of real movies and sound files made by FFmpeg, run as the programs run it
// (the sample maker's --report over the build's registry): each file is a clip of
// its own with the frames or sample frames that ffprobe counts, the default file
// types offer them all, and every path the scan reports is a POSIX path. OpenEXR
// frames made by OpenImageIO take their tape name from their folder.
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include "project_fixture.h"

#include <map>
#include <set>
#include <sstream>

namespace quaymark_test {
namespace {

namespace fs = std::filesystem;
using namespace tovaline_test::media;

// One source: its name, how FFmpeg makes it from the test sources, and the frames
// (pictures) or sample frames (sound) it holds.
struct MediaKind {
    const char* name;
    const char* arguments;
    int count;
};

#define TV_PICTURES "-f lavfi -i testsrc=size=64x36:rate=24 -frames:v 5 "
const MediaKind kKinds[] = {
    {"MovieMov.mov", TV_PICTURES "-c:v mpeg4", 5},
    {"MovieIso.mp4", TV_PICTURES "-c:v libx264 -pix_fmt yuv420p", 5},
    {"MovieAvi.avi", TV_PICTURES "-c:v mjpeg -pix_fmt yuvj420p", 5},
    {"MovieMxf.mxf", TV_PICTURES "-c:v mpeg2video -pix_fmt yuv422p -f mxf", 5},
    {"SoundWav.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.05 -c:a pcm_s24le", 2400},
    {"SoundAiff.aiff", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.1 -ac 2 -c:a pcm_s16be", 4410},
};
#undef TV_PICTURES

class ScanMediaKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bin = TOVALINE_BIN_DIR;
        if (!fs::exists(m_bin / "tvsample"))
            GTEST_SKIP() << "the sample maker is not part of this build";
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "FFmpeg is not installed";
        m_folder = tovaline_test::MakeTempFolder("scan_media_kinds");
        // The build's registry holds every COM server of the build; the test works on a copy.
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", m_folder / "registry.db"));
        fs::create_directories(m_folder / "media");
        ASSERT_NO_FATAL_FAILURE(MakeMedia());
    }
    virtual void MakeMedia()
    {
        for (const MediaKind& kind : kKinds) {
            int status = 0;
            const std::string out = RunProgram("ffmpeg -nostdin -v error -y " + std::string(kind.arguments) + " " +
                                                   Quoted((m_folder / "media" / kind.name).string()) + " 2>&1",
                                               &status);
            ASSERT_EQ(status, 0) << kind.name << ": " << out;
        }
    }
    void TearDown() override
    {
        if (!m_folder.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }

    // The clips (name to frames) and the reported files of a scan of "media" with the given types;
    // `clipLines` (when asked for) takes each clip's whole line.
    void Scan(const std::string& types, std::map<std::string, int>& clips, std::set<std::string>& files,
              std::multiset<std::string>* clipLines = nullptr) const
    {
        int status = 0;
        const std::string out = RunProgram("TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                                               Quoted((m_bin / "tvsample").string()) + " --report " +
                                               Quoted((m_folder / "media").string()) + " " + types + " 2>/dev/null",
                                           &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string kind, text, frames;
            std::getline(fields, kind, '\t');
            std::getline(fields, text, '\t');
            std::getline(fields, frames, '\t');
            if (kind == "clip" && clipLines)
                clipLines->insert(line);
            if (kind == "clip")
                clips[text] += std::atoi(frames.c_str());
            else if (kind == "file")
                files.insert(text);
        }
    }

    fs::path m_bin;
    fs::path m_folder;
};

TEST_F(ScanMediaKinds, EachMovieAndSoundFileIsAClipWithItsFramesOrSamples)
{
    std::map<std::string, int> expected;
    std::set<std::string> made;
    for (const MediaKind& kind : kKinds) {
        // What an independent reader counts in the file made.
        const std::string file = (m_folder / "media" / kind.name).string();
        const bool sound = fs::path(kind.name).stem().string().rfind("Sound", 0) == 0;
        const std::string probe =
            sound ? RunProgram("ffprobe -v error -select_streams a -show_entries stream=duration_ts -of csv=p=0 " +
                               Quoted(file))
                  : RunProgram("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " +
                               Quoted(file));
        ASSERT_EQ(std::atoi(probe.c_str()), kind.count) << kind.name;
        expected[fs::path(kind.name).stem().string()] = kind.count;
        made.insert(file);
    }

    // The default types offer every kind, and the scan reports each file by its POSIX path.
    std::map<std::string, int> clips;
    std::set<std::string> files;
    Scan("", clips, files);
    EXPECT_EQ(clips, expected);
    EXPECT_EQ(files, made);

    // Sound files are found when the scan names their types alone.
    clips.clear();
    files.clear();
    Scan("WAV AIFF", clips, files);
    EXPECT_EQ(clips, (std::map<std::string, int>{{"SoundWav", 2400}, {"SoundAiff", 4410}}));
}

// Files named as cameras and recorders name them, a Broadcast Wave file with a
// time reference and numbered DPX frames whose timecode jumps or stands still,
// made by FFmpeg and OpenImageIO. Each movie or sound file is a clip under its
// whole base name and, without a timecode, a tape of its own (the folder would
// give them all one); the Broadcast Wave clip starts at its time reference of one
// hour; a jump of the timecode splits the numbered frames as a gap in their
// numbers does, a timecode that stands still does not.
class ScanClipIdentities : public ScanMediaKinds {
protected:
    void MakeMedia() override
    {
        if (!HaveProgram("oiiotool"))
            GTEST_SKIP() << "OpenImageIO's oiiotool is not installed";
        const std::string dpx = "oiiotool --pattern constant:color=0.2,0.3,0.4 64x36 3 -d uint10 "
                                "--attrib:type=timecode smpte:TimeCode ";
        const std::string movie = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -frames:v 2 "
                                  "-c:v libx264 -pix_fmt yuv420p ";
        const std::string sound = "ffmpeg -nostdin -v error -f lavfi -i sine=sample_rate=48000 -t 0.02 -c:a pcm_s16le ";
        const std::string commands[] = {
            movie + "C0001.MP4",
            movie + "C0002.MP4",
            sound + "WAV24.wav",
            sound + "SCENE1_T1.wav",
            sound + "SCENE1_T2.wav",
            // 48000 samples a second for an hour.
            sound + "-write_bext 1 -metadata time_reference=172800000 SYNC.wav",
            dpx + "01:00:00:00 -o D001.0086400.dpx",
            dpx + "01:00:00:01 -o D001.0086401.dpx",
            dpx + "05:00:00:00 -o D001.0086402.dpx",
            dpx + "05:00:00:01 -o D001.0086403.dpx",
            dpx + "02:00:00:00 -o F001.0000001.dpx",
            dpx + "02:00:00:00 -o F001.0000002.dpx",
        };
        std::string all;
        for (const std::string& command : commands)
            all += (all.empty() ? "" : " && ") + command;
        int status = 0;
        const std::string out =
            RunProgram("cd " + Quoted((m_folder / "media").string()) + " && " + all + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }
};

TEST_F(ScanClipIdentities, FilesOfTheirOwnKeepTheirNamesAndTapesAndTimecodeJumpsSplitSequences)
{
    std::map<std::string, int> clips;
    std::set<std::string> files;
    std::multiset<std::string> lines;
    Scan("", clips, files, &lines);
    // clip, name, frames or sample frames, tape name, start timecode
    const std::multiset<std::string> expected = {
        "clip\tC0001\t2\tC0001\t00:00:00:00",
        "clip\tC0002\t2\tC0002\t00:00:00:00",
        "clip\tWAV24\t960\tWAV24\t00:00:00:00",
        "clip\tSCENE1_T1\t960\tSCENE1_T1\t00:00:00:00",
        "clip\tSCENE1_T2\t960\tSCENE1_T2\t00:00:00:00",
        "clip\tSYNC\t960\tmedia\t01:00:00:00",
        "clip\tD001\t2\tmedia\t01:00:00:00",
        // The later part of the cut sequence has a name of its own.
        "clip\tD001_2\t2\tmedia\t05:00:00:00",
        "clip\tF001\t2\tmedia\t02:00:00:00",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(files.size(), 12u);
}

TEST_F(ProjectTest, OpenExrFramesWithATimecodeTakeTheirTapeNameFromTheirFolder)
{
    if (!HaveProgram("oiiotool"))
        GTEST_SKIP() << "OpenImageIO's oiiotool is not installed";
    std::filesystem::create_directories(Path("media/reel9"));
    for (int frame = 0; frame < 2; ++frame) {
        int status = 0;
        const std::string out = RunProgram(
            "oiiotool --pattern constant:color=0.2,0.3,0.4 64x36 3 -d half --attrib:type=timecode smpte:TimeCode "
            "01:00:00:0" +
                std::to_string(frame) + " -o " +
                Quoted(Path("media/reel9/E001.000000" + std::to_string(frame) + ".exr").string()) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
    }
    ProjectPtr project = NewProject();
    project->AddFolder(Wide(Path("media")));
    options.fileTypes = {L"EXR"};
    WaitingProgress progress;
    project->Scan(options, &progress);
    std::list<QZFileGroupPtr> groups;
    project->GetGroups(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front()->GetFrameCount(), 2u);
    std::wstring tape;
    ASSERT_TRUE(groups.front()->GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape));
    EXPECT_EQ(tape, L"reel9");
    // The timecode was read: the clip starts at it.
    std::wstring start;
    ASSERT_TRUE(groups.front()->GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start));
    EXPECT_EQ(start.substr(0, 8), L"01:00:00");
}

TEST(ScanOfADamagedMxfFile, ItsSamplesAreReadWithTheDamageNamedAndTheScanGoesOn)
{
    const fs::path bin = TOVALINE_BIN_DIR;
    if (!fs::exists(bin / "tvsample"))
        GTEST_SKIP() << "the sample maker is not part of this build";
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    const fs::path folder = tovaline_test::MakeTempFolder("scan_damaged_mxf");
    ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(bin / ".." / "registry.db", folder / "registry.db"));
    fs::create_directories(folder / "media");
    // The input that once ended a scan on a signal: its essence data is a set of another class.
    const fs::path seed = fs::path(TOVALINE_TEST_DATA) / "../../../outside/AAFSDK/coapi/fuzz/corpus" /
                          "essence_reference_to_another_class.mxf";
    fs::copy_file(seed.lexically_normal(), folder / "media" / "clip.mxf");
    int status = 0;
    std::string out =
        RunProgram("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x36:rate=24 -frames:v 3 -c:v mpeg2video "
                   "-pix_fmt yuv422p -f mxf " +
                       Quoted((folder / "media" / "Good.mxf").string()) + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << out;
    out = RunProgram("TOVALINE_REGISTRY=" + Quoted((folder / "registry.db").string()) + " " +
                         Quoted((bin / "tvsample").string()) + " --report " + Quoted((folder / "media").string()) +
                         " MXF 2>&1",
                     &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("clip\tGood\t3"), std::string::npos) << out;
    // The damaged file is a sound file whose one element's key is that of another
    // set: its samples (11,520 bytes, 5,760 sample frames) are read where they lie,
    // the damage named.
    EXPECT_NE(out.find("clip\tclip\t5760\t"), std::string::npos) << out;
    EXPECT_NE(out.find("the sound element at byte 5,632 has a damaged key"), std::string::npos) << out;
    if (!HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quaymark_test
