// The main job from outside: the sample maker writes a 12-frame 1080p DPX
// clip "A001" at 01:00:00:00 and its batch file with an output preset, the
// console program transcodes it into MXF OP-Atom, and independent readers check
// the file. Runs in child processes over a registry of the build's servers, once
// per preset; skips while the console program is not part of the build.
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace {

std::string RunCommand(const std::string& command, int& status)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        status = -1;
        return text;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()))
        text += buffer.data();
    status = pclose(pipe.release());
    return text;
}

bool Found(const std::string& program)
{
    int status = 0;
    RunCommand("command -v " + program + " >/dev/null 2>&1", status);
    return status == 0;
}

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
    if (!Found("ffprobe") || !Found("mediainfo"))
        GTEST_SKIP() << "ffprobe or mediainfo is not installed";
    const std::filesystem::path folder = tovaline_test::MakeTempFolder(std::string("transcode_e2e_") + preset.name);
    const std::string registry = (folder / "registry.db").string();
    // The build's own registry holds every COM server of the build; the run works on a copy.
    // The registry is an SQLite file in write-ahead mode: its journal travels with it.
    for (const char* part : {"", "-wal", "-shm"})
        if (std::filesystem::exists(bin + "/../registry.db" + part))
            std::filesystem::copy_file(bin + "/../registry.db" + part, registry + part);
    int status = 0;
    const std::string env = "TOVALINE_REGISTRY='" + registry + "' ";
    const std::string batch =
        RunCommand(env + "'" + bin + "/tvsample' '" + folder.string() + "' 12 1920 1080 mxf " +
                       std::to_string(preset.bits) + " " + std::to_string(preset.compression) + " 2>&1",
                   status);
    ASSERT_EQ(status, 0) << batch;
    const std::string console =
        RunCommand(env + "'" + bin + "/Tovaline' -debug '" + folder.string() + "/A001.xml' 2>&1", status);
    const std::filesystem::path output = folder / "out" / "A001.mxf";
    ASSERT_EQ(status, 0) << console;
    ASSERT_TRUE(std::filesystem::exists(output));

    const std::string probe =
        RunCommand("ffprobe -v error -err_detect explode -count_frames -show_entries "
                   "stream=codec_name,nb_read_frames:stream_tags=timecode,reel_name:format_tags=material_package_name "
                   "-of default=noprint_wrappers=1 '" +
                       output.string() + "'",
                   status);
    EXPECT_EQ(status, 0) << probe;
    for (const std::string expected : {std::string("codec_name=") + preset.codec, std::string("nb_read_frames=12"),
                                       std::string("TAG:timecode=01:00:00:00"), std::string("TAG:reel_name=A001")})
        EXPECT_NE(probe.find(expected), std::string::npos) << expected << " in\n" << probe;
    const std::string info = RunCommand("mediainfo --Full '" + output.string() + "'", status);
    EXPECT_EQ(status, 0);
    for (const char* expected : {"OP-Atom", "A001", "Frame count                              : 12"})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << " in\n" << info;
    EXPECT_EQ(info.find("IsTruncated"), std::string::npos) << "the byte counts reach as far as the file\n" << info;
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Presets, TranscodeEndToEnd, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<Preset>& info) { return std::string(info.param.name); });

} // namespace
