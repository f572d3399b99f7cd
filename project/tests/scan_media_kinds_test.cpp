// A scan of real movies and sound files made by FFmpeg: each file is a clip of its
// own with the frames or sample frames that ffprobe counts, the default file types
// offer them all, and every path the scan reports is a POSIX path. OpenEXR frames
// made by OpenImageIO take their tape name from their folder.
#include <tovaline_testing/media_decode.h>

#include "project_fixture.h"

#include <map>

namespace quaymark_test {
namespace {

using namespace tovaline_test::media;

// One source: its name, how FFmpeg makes it from the test sources, and the frames
// (pictures) or sample frames (sound) it holds.
struct MediaKind {
    const char* name;
    const char* type;
    const char* arguments;
    int count;
};

#define TV_PICTURES "-f lavfi -i testsrc=size=64x36:rate=24 -frames:v 5 "
const MediaKind kKinds[] = {
    {"P001.mov", "MOV", TV_PICTURES "-c:v mpeg4", 5},
    {"P002.mp4", "MP4", TV_PICTURES "-c:v libx264 -pix_fmt yuv420p", 5},
    {"P003.avi", "AVI", TV_PICTURES "-c:v mjpeg -pix_fmt yuvj420p", 5},
    {"P004.mxf", "MXF", TV_PICTURES "-c:v mpeg2video -pix_fmt yuv422p -f mxf", 5},
    {"S001.wav", "WAV", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.05 -c:a pcm_s24le", 2400},
    {"S002.aiff", "AIFF", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.1 -ac 2 -c:a pcm_s16be", 4410},
};
#undef TV_PICTURES

class ScanMediaKinds : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "FFmpeg is not installed";
        std::filesystem::create_directories(Path("media"));
        for (const MediaKind& kind : kKinds) {
            const std::string file = Path("media/" + std::string(kind.name)).string();
            int status = 0;
            const std::string out = RunProgram(
                "ffmpeg -nostdin -v error -y " + std::string(kind.arguments) + " " + Quoted(file) + " 2>&1", &status);
            ASSERT_EQ(status, 0) << kind.name << ": " << out;
        }
    }

    // Clip name to frame count after a scan of "media" with the given file types.
    std::map<std::wstring, int> Scan(const std::list<std::wstring>& types, std::list<CFileInfo>* infos = nullptr)
    {
        ProjectPtr project = NewProject();
        project->AddFolder(Wide(Path("media")));
        ScanOptions scan;
        scan.fileTypes = types;
        WaitingProgress progress;
        project->Scan(scan, infos, &progress);
        EXPECT_EQ(project->GetScanResult(), S_OK);
        std::list<QZFileGroupPtr> groups;
        project->GetGroups(groups);
        std::map<std::wstring, int> clips;
        for (const auto& group : groups)
            clips[group->GetName()] += static_cast<int>(group->GetFrameCount());
        return clips;
    }
};

TEST_F(ScanMediaKinds, EachMovieAndSoundFileIsAClipWithItsFramesOrSamples)
{
    std::map<std::wstring, int> expected;
    for (const MediaKind& kind : kKinds) {
        // What an independent reader counts in the file made.
        const std::string file = Path("media/" + std::string(kind.name)).string();
        const bool sound = kind.name[0] == 'S';
        const std::string probe =
            sound ? RunProgram("ffprobe -v error -select_streams a -show_entries stream=duration_ts -of csv=p=0 " +
                               Quoted(file))
                  : RunProgram("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " +
                               Quoted(file));
        ASSERT_EQ(std::atoi(probe.c_str()), kind.count) << kind.name;
        std::wstring name = Wide(std::filesystem::path(kind.name).stem());
        expected[name] = kind.count;
    }

    // The default types offer every kind, and a scan with them finds every file.
    const ScanOptions defaults;
    for (const MediaKind& kind : kKinds)
        EXPECT_NE(std::find(defaults.fileTypes.begin(), defaults.fileTypes.end(), Wide(kind.type)),
                  defaults.fileTypes.end())
            << kind.type;
    std::list<CFileInfo> infos;
    EXPECT_EQ(Scan(defaults.fileTypes, &infos), expected);

    // The scan's report names each file by its POSIX path.
    std::set<std::wstring> paths;
    for (const CFileInfo& info : infos)
        paths.insert(info.GetFileName());
    std::set<std::wstring> made;
    for (const MediaKind& kind : kKinds)
        made.insert(Wide(Path("media")) + L"/" + Wide(kind.name));
    EXPECT_EQ(paths, made);

    // Sound files are found when the scan names their types alone.
    EXPECT_EQ(Scan({L"WAV", L"AIFF"}), (std::map<std::wstring, int>{{L"S001", 2400}, {L"S002", 4410}}));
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

} // namespace
} // namespace quaymark_test
