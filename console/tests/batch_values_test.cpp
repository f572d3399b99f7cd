// Batch files whose values no clip can have: each is refused with a message
// that names the element and its value, with the exit status of a bad batch
// file, never a signal, and nothing is transcoded or left behind.
#include "console_fixture.h"

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/small_dpx.h>

#include <regex>

namespace console_test {
namespace {

// A batch file of a clip of three small DPX frames; `values` replaces the text
// of the named elements of its transcode, and adds those it does not hold. A name
// "preset:<element>" writes the transcode's own preset too (8-bit uncompressed
// 720 25p) with that element's text replaced; the named preset is not in the
// preset file. A name "config:<element>" replaces a processor count.
std::string BatchText(const fs::path& clip, const fs::path& output,
                      const std::vector<std::pair<std::string, std::string>>& values)
{
    std::vector<std::pair<std::string, std::string>> elements = {
        {"Version", "1.0"},
        {"File", output.string()},
        {"ClipName", "A001C003"},
        {"ProjectName", "Feature"},
        {"TapeName", "TAPE01"},
        {"TC_Start", "01:00:00:00"},
        {"DropFrame", "false"},
        {"EdgeTC", "01:00:00:00"},
        {"KN_Start", ""},
        {"Frames", "3"},
        {"Width", "4"},
        {"Height", "1"},
        {"PixelRatio", "1.0000"},
        {"UseFilmInfo", "false"},
        {"UseTapeInfo", "true"},
        {"AudioChannelCount", "0"},
        {"UseMXFAudio", "false"},
        {"UseWAVAudio", "false"},
        {"SrcBitsPerChannel", "10"},
        {"OutputPreset", "no such preset"},
        {"Eye", ""},
        {"Scene", "12"},
        {"Comment", "first take"},
    };
    std::vector<std::pair<std::string, std::string>> preset = {
        {"Version", "2.0"},           {"Name", "Batch 720"},
        {"ColorModel", "YCC 709"},    {"BitDepth", "8"},
        {"Format", "720 25p"},        {"Compression", "Uncompressed"},
        {"Conversion", "Anamorphic"}, {"VideoFileType", ".mxf"},
        {"IsDefault", "false"},
    };
    std::vector<std::pair<std::string, std::string>> configuration = {{"Local", "2"}, {"Remote", "2"}};
    bool ownPreset = false;
    for (const auto& [name, value] : values) {
        const bool ofPreset = name.rfind("preset:", 0) == 0;
        const bool ofConfiguration = name.rfind("config:", 0) == 0;
        ownPreset = ownPreset || ofPreset;
        auto& list = ofPreset ? preset : ofConfiguration ? configuration : elements;
        const std::string tag = ofPreset || ofConfiguration ? name.substr(name.find(':') + 1) : name;
        bool found = false;
        for (auto& element : list)
            if (element.first == tag) {
                element.second = value;
                found = true;
            }
        if (!found)
            list.emplace_back(tag, value);
    }
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<Tovaline_BatchTranscode>\n<Configuration>";
    for (const auto& [name, value] : configuration)
        text += "<" + name + ">" + value + "</" + name + ">";
    text += "</Configuration>\n<Group><FileList>\n";
    for (int i = 1; i <= 3; ++i)
        text += "<File>" + (clip / ("c_000" + std::to_string(i) + ".dpx")).string() + "</File>\n";
    text += "</FileList>\n<Transcode>\n";
    for (const auto& [name, value] : elements) {
        text += "<" + name + ">" + value + "</" + name + ">\n";
        if (name == "OutputPreset" && ownPreset) {
            text += "<OutputPreset>\n";
            for (const auto& [field, setting] : preset)
                text += "<" + field + ">" + setting + "</" + field + ">\n";
            text += "</OutputPreset>\n";
        }
    }
    return text + "</Transcode>\n</Group>\n</Tovaline_BatchTranscode>\n";
}

TEST_F(ConsoleTest, BatchValuesOutsideTheirDomainsAreRefused)
{
    CopyPlugIns();
    const fs::path clip = Work() / "clip";
    fs::create_directories(clip);
    fs::create_directories(Work() / "out");
    for (int i = 1; i <= 3; ++i) {
        const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(4);
        std::ofstream(clip / ("c_000" + std::to_string(i) + ".dpx"), std::ios::binary)
            .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
    }
    const fs::path output = Work() / "out" / "clip.mxf";
    const std::string long510(510, 'x');
    // Paths short enough for their field with a name of 260 bytes of UTF-8: the
    // output's own name leaves room for the partial name it is written under.
    std::string wideName;
    for (int i = 0; i < 130; ++i)
        wideName += "\xC3\xA9";
    const std::string longName = (Work() / "out" / (wideName + ".mxf")).string();
    const std::string longFolder = (Work() / "out" / wideName / "clip.mxf").string();
    const struct {
        std::string element;
        std::string value;
        std::string reason; // the reported error, as a pattern
        std::vector<std::pair<std::string, std::string>> with = {}; // other elements the case sets
    } cases[] = {
        // Texts the clip's records hold in fields of 260 characters.
        {"TapeName", long510, R"(Invalid TapeName \(510 characters, at most 259\))"},
        {"Comment", long510, R"(Invalid Comment \(510 characters, at most 259\))"},
        {"Scene", long510, R"(Invalid Scene \(510 characters, at most 259\))"},
        {"ProjectName", long510, R"(Invalid ProjectName \(510 characters, at most 259\))"},
        {"Eye", long510, R"(Invalid Eye \(510 characters, at most 259\))"},
        {"TC_Start", "99:99:99:99", R"(Invalid TC_Start \(99:99:99:99\))"},
        {"TC_Start", "01:00:60:00", R"(Invalid TC_Start \(01:00:60:00\))"},
        // The value a project file opens without is still refused in a batch file.
        {"TC_Start", "25:61:00:00", R"(Invalid TC_Start \(25:61:00:00\))"},
        {"EdgeTC", "25:00:00:00", R"(Invalid EdgeTC \(25:00:00:00\))"},
        {"Width", "-5", R"(Invalid Width \(-5\))"},
        {"Height", "0", R"(Invalid Height \(0\))"},
        {"PixelRatio", "nan", R"(Invalid PixelRatio \(-?nan\))"},
        {"PixelRatio", "-1", R"(Invalid PixelRatio \(-1\))"},
        {"AudioChannelCount", "100000", R"(Invalid AudioChannelCount \(100000\))"},
        {"SrcBitsPerChannel", "4000", R"(Invalid SrcBitsPerChannel \(4000\))"},
        // A text that names no time, and a depth no source the transcode reads has.
        {"TC_Start", "noon", R"(Invalid TC_Start \(noon\))"},
        // Three fields could be hours or minutes first.
        {"TC_Start", "01:00:00", R"(Invalid TC_Start \(01:00:00\))"},
        {"EdgeTC", "00:00;10", R"(Invalid EdgeTC \(00:00;10\))"},
        {"SrcBitsPerChannel", "64", R"(Invalid SrcBitsPerChannel \(64\))"},
        // A clip of sound alone carries the depth its side audio reads its samples at.
        {"SrcBitsPerChannel",
         "0",
         R"(Invalid SrcBitsPerChannel \(0\))",
         {{"Width", "0"}, {"Height", "0"}, {"AudioChannelCount", "1"}}},
        // ... and no more channels than its side audio's eight, in a side WAV file too.
        {"AudioChannelCount",
         "9",
         R"(Invalid AudioChannelCount \(9\))",
         {{"Width", "0"}, {"Height", "0"}, {"UseMXFAudio", "false"}, {"UseWAVAudio", "true"}}},
        // Frames past the last file of the sequence.
        {"Frames", "5",
         R"(Invalid Frames \(5\): frame 3 has no file; the file list holds 3 files, the last ".*/c_0003\.dpx")"},
        // Output paths longer than the record's field, with a name longer than the file system's.
        {"File", "/" + long510 + ".mxf", R"(Invalid File \(515 characters, at most 259\))"},
        {"File", longName, R"(Invalid File \(a name of 264 bytes, at most 220\))"},
        {"File", longFolder, R"(Invalid File \(a name of 260 bytes, at most 255\))"},
        // The transcode's own preset with one field it cannot be made with is
        // never replaced by the default preset.
        {"preset:BitDepth", "12", R"(Invalid BitDepth \(12\))"},
        {"preset:Format", "1080 99p", R"(Invalid Format \(1080 99p\))"},
        {"preset:Compression", "Bogus", R"(Invalid Compression \(Bogus\))"},
        {"preset:Compression", "Vorn HD 120", R"(Invalid Compression \(Vorn HD 120\))"}, // a 1080 25p one
        {"preset:ColorModel", "RGB", R"(Invalid ColorModel \(RGB\))"},
        {"preset:VideoFileType", ".avi", R"(Invalid VideoFileType \(\.avi\))"},
        // Every boolean is one of the schema's, never a false for any other text;
        // every number a number of its kind, in its domain.
        // The line is the element's own (the transcode's values start on line 10).
        {"DropFrame", "inf", R"(line: 16 column: \d+ <DropFrame> holds "inf", which is not a valid boolean\.)"},
        {"UseFilmInfo", "&amp;", R"(line: \d+ column: \d+ <UseFilmInfo> holds "&", which is not a valid boolean\.)"},
        {"UseMXFAudio", "yes", R"(line: \d+ column: \d+ <UseMXFAudio> holds "yes", which is not a valid boolean\.)"},
        {"UseWAVAudio", "2", R"(line: \d+ column: \d+ <UseWAVAudio> holds "2", which is not a valid boolean\.)"},
        {"preset:IsDefault", "10", R"(line: \d+ column: \d+ <IsDefault> holds "10", which is not a valid boolean\.)"},
        {"PixelRatio", "6.9e19", R"(Invalid PixelRatio \(6\.9e\+19\))"},
        {"PixelRatio", "inf", R"(Invalid PixelRatio \(inf\))"},
        {"PixelRatio", "20000", R"(Invalid PixelRatio \(20000\))"},
        {"PixelRatio", "0.00001", R"(Invalid PixelRatio \(1e-05\))"},
        {"Frames", "3.5", R"(line: \d+ column: \d+ <Frames> holds "3\.5", which is not a valid integer\.)"},
        {"Width", "4e0", R"(line: \d+ column: \d+ <Width> holds "4e0", which is not a valid integer\.)"},
        {"AudioChannelCount", "-1",
         R"(line: \d+ column: \d+ <AudioChannelCount> holds "-1", which is not a valid unsigned integer\.)"},
        {"Chroma", "high", R"(line: \d+ column: \d+ <Chroma> holds "high", which is not a valid integer\.)"},
        {"config:Local", "two", R"(line: 3 column: \d+ <Local> holds "two", which is not a valid integer\.)"},
        // Values of other fields, or the forms a user types, where a film type,
        // a key number or a timecode of a file stands.
        {"FilmType", "23:59:59:29", R"(Invalid FilmType \(23:59:59:29\))"},
        {"FilmType", "DNxHD 220", R"(Invalid FilmType \(DNxHD 220\))"},
        {"KN_Start", "99:99:99:99", R"(Invalid KN_Start \(99:99:99:99\))"},
        {"KN_Start", "1080 50i", R"(Invalid KN_Start \(1080 50i\))"},
        {"EdgeTC", "16", R"(Invalid EdgeTC \(16\))"},
        {"TC_Start", "10", R"(Invalid TC_Start \(10\))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element + " " + c.value.substr(0, 20));
        const fs::path batch = Work() / "batch.xml";
        std::vector<std::pair<std::string, std::string>> values = c.with;
        values.emplace_back(c.element, c.value);
        WriteText(batch, BatchText(clip, output, values));
        const RunResult run = Run({batch.string()});
        EXPECT_EQ(run.status, kBadBatchFile) << run.error;
        const std::regex reported("Error reading \\(" +
                                  std::regex_replace(batch.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                  "\\)\\. Reported error \\(" + c.reason + "\\)");
        EXPECT_TRUE(std::regex_search(run.error, reported)) << run.error;
        EXPECT_TRUE(Listing(Work() / "out").empty()) << "a refused batch file made output";
        EXPECT_TRUE(Listing(Temporary()).empty());
    }

    // The longest texts that fit run to an outcome of the transcode itself (the
    // codecs of the machine decide which), and never end by a signal.
    const std::string long259(259, 'y');
    WriteText(Work() / "fits.xml", BatchText(clip, output,
                                             {{"TapeName", long259},
                                              {"Comment", long259},
                                              {"Scene", long259},
                                              {"ProjectName", long259},
                                              {"Eye", long259}}));
    const RunResult run = Run({(Work() / "fits.xml").string()});
    EXPECT_TRUE(run.status == 0 || run.status == 4) << run.status << "\n" << run.error;

    // A known preset named beside the transcode's own preset is the one used: the
    // own preset is not read, and its field that cannot be read is named on
    // standard error before the run. Empty timecodes are a clip's without one.
    fs::remove_all(Work() / "out");
    fs::create_directories(Work() / "out");
    WriteText(
        Work() / "named.xml",
        BatchText(clip, output,
                  {{"OutputPreset", "720 25p (8 bits)"}, {"preset:BitDepth", "12"}, {"TC_Start", ""}, {"EdgeTC", ""}}));
    const RunResult named = Run({(Work() / "named.xml").string()});
    EXPECT_EQ(named.status, 0) << named.error;
    EXPECT_NE(named.error.find("The output preset \"720 25p (8 bits)\" is used; the batch file's own preset beside "
                               "it is ignored (Invalid BitDepth (12))\n"),
              std::string::npos)
        << named.error;
    EXPECT_TRUE(fs::exists(output));

    // The same words for own settings that read but differ from the named preset's:
    // each differing setting is named, and the output is the named preset's.
    // Settings equal to the named preset's need no word.
    const struct {
        const char* preset;
        std::vector<std::pair<std::string, std::string>> own;
        std::string why;  // empty: no word
        const char* rate; // the output's, as ffprobe gives it
    } differing[] = {
        {"720 24p (8 bits)", {}, "Format (720 25p) differs from the preset's (720 24p)", "24/1"},
        {"720 24p (8 bits)",
         {{"preset:Conversion", "Pillars"}},
         "Format (720 25p) differs from the preset's (720 24p); Conversion (Pillars) differs from the preset's "
         "(Anamorphic)",
         "24/1"},
        {"720 25p (8 bits)",
         {{"preset:Conversion", "Letterbox (top)"}},
         "Conversion (Letterbox (top)) differs from the preset's (Anamorphic)",
         "25/1"},
        {"720 25p (8 bits)", {}, "", "25/1"},
    };
    for (const auto& c : differing) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.why);
        fs::remove_all(Work() / "out");
        fs::create_directories(Work() / "out");
        std::vector<std::pair<std::string, std::string>> values = {
            {"OutputPreset", c.preset}, {"preset:Name", "Batch 720"}, {"TC_Start", ""}, {"EdgeTC", ""}};
        values.insert(values.end(), c.own.begin(), c.own.end());
        WriteText(Work() / "differing.xml", BatchText(clip, output, values));
        const RunResult run = Run({(Work() / "differing.xml").string()});
        EXPECT_EQ(run.status, 0) << run.error;
        const std::string lead =
            "The output preset \"" + std::string(c.preset) + "\" is used; the batch file's own preset beside it";
        if (c.why.empty()) {
            EXPECT_EQ(run.error.find(lead), std::string::npos) << run.error;
        } else {
            EXPECT_NE(run.error.find(lead + " is ignored (" + c.why + ")\n"), std::string::npos) << run.error;
        }
        if (tovaline_test::media::HaveProgram("ffprobe")) {
            EXPECT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -select_streams v:0 -show_entries "
                                                       "stream=width,height,r_frame_rate -of csv=p=0 '" +
                                                       output.string() + "' 2>&1"),
                      "1280,720," + std::string(c.rate) + "\n");
        }
    }

    // Drop frame asked for at a rate that has none: the timecodes are read as
    // non-drop, with a word; where the rate has it, the output counts it.
    const struct {
        const char* preset;
        const char* timecode; // as ffprobe prints it
        bool said;
    } drops[] = {
        {"720 23.976p (8 bits)", "01:00:00:00", true}, {"720 24p (8 bits)", "01:00:00:00", true},
        {"720 25p (8 bits)", "01:00:00:00", true},     {"720 29.97p (8 bits)", "01:00:00;00", false},
        {"720 59.94p (8 bits)", "01:00:00;00", false},
    };
    for (const auto& c : drops) {
        SCOPED_TRACE(c.preset);
        fs::remove_all(Work() / "out");
        fs::create_directories(Work() / "out");
        WriteText(Work() / "drop.xml",
                  BatchText(clip, output, {{"OutputPreset", c.preset}, {"DropFrame", "true"}, {"EdgeTC", ""}}));
        const RunResult run = Run({(Work() / "drop.xml").string()});
        EXPECT_EQ(run.status, 0) << run.error;
        const std::string format = std::string(c.preset).substr(0, std::string(c.preset).find(" ("));
        const std::string word = "DropFrame is true, which has no meaning at " + format +
                                 ": the batch file's timecodes are read as non-drop\n";
        EXPECT_EQ(run.error.find(word) != std::string::npos, c.said) << run.error;
        if (tovaline_test::media::HaveProgram("ffprobe")) {
            EXPECT_EQ(tovaline_test::media::RunProgram(
                          "ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode -of "
                          "default=nw=1:nk=1 '" +
                          output.string() + "' 2>&1"),
                      std::string(c.timecode) + "\n");
        }
    }

    // The transcode's own preset, whole, is the one the output is made with.
    fs::remove_all(Work() / "out");
    fs::create_directories(Work() / "out");
    WriteText(Work() / "own.xml", BatchText(clip, output, {{"preset:Name", "Batch 720"}}));
    const RunResult own = Run({(Work() / "own.xml").string()});
    ASSERT_EQ(own.status, 0) << own.error;
    if (tovaline_test::media::HaveProgram("ffprobe")) {
        int status = 0;
        const std::string size = tovaline_test::media::RunProgram(
            "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + output.string() +
                "' 2>&1",
            &status);
        EXPECT_EQ(size, "1280,720\n");
    }
}

} // namespace
} // namespace console_test
