// DPX frames that other programs wrote (OpenImageIO's oiiotool, FFmpeg) and
// hand patches of them, for the tests of each reader of frame headers: a fault
// that our own writer and reader share shows against them. Made once a test
// program; a frame whose program is not installed is left out.
#pragma once

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/temp_folder.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tovaline_test {

struct ToolFrame {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

namespace detail {

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The header fields a reader of frames reads, as (offset, width): the file
// information, the image information with the first element, the pixel aspect
// and the television header's time code and frame rate.
inline const std::vector<std::pair<std::size_t, std::size_t>>& DpxFieldsRead()
{
    static const std::vector<std::pair<std::size_t, std::size_t>> fields = {
        {0, 4},   {4, 4},        {16, 4},       {24, 4},       {28, 4},   {768, 2},  {770, 2},  {772, 4},
        {776, 4}, {780 + 24, 2}, {780 + 28, 4}, {780 + 32, 4}, {1628, 4}, {1632, 4}, {1920, 4}, {1940, 4},
    };
    return fields;
}

} // namespace detail

// "oiiotool 10-bit" (little-endian, as oiiotool writes here), "... big-endian by
// hand" (every field a reader reads turned round), "... magic turned round" (only
// the magic number: every field then reads in the wrong order), "... cut short"
// (the first 1000 bytes), "ffmpeg gbrp10le" (10-bit, its short 1664-byte header)
// and "ffmpeg rgb48be" (16-bit big-endian). Each is 64x32 of one colour.
inline const std::vector<ToolFrame>& ToolMadeDpxFrames()
{
    static const std::vector<ToolFrame> frames = [] {
        std::vector<ToolFrame> out;
        const std::filesystem::path folder = MakeTempFolder("tool_frames");
        const auto at = [&](const char* name) { return media::Quoted((folder / name).string()); };
        // Both programs at once, FFmpeg writing its two frames in one run.
        const bool oiiotool = media::HaveProgram("oiiotool"), ffmpeg = media::HaveProgram("ffmpeg");
        std::string command;
        if (oiiotool)
            command += "{ oiiotool --pattern constant:color=0.2,0.4,0.6 64x32 3 -d uint10 -o " + at("t.dpx") +
                       " >/dev/null 2>&1 & } ; ";
        if (ffmpeg)
            command +=
                "ffmpeg -v error -f lavfi -i color=c=0x336699:s=64x32 -frames:v 1 -c:v dpx -pix_fmt gbrp10le -y " +
                at("gbrp10le.dpx") + " -frames:v 1 -c:v dpx -pix_fmt rgb48be -y " + at("rgb48be.dpx") +
                " >/dev/null 2>&1 ; ";
        media::RunProgram(command + "wait");
        const std::vector<std::uint8_t> bytes = detail::FileBytes(folder / "t.dpx");
        if (bytes.size() > 2048) {
            out.push_back({"oiiotool 10-bit", bytes});
            std::vector<std::uint8_t> turned = bytes;
            for (const auto& [offset, width] : detail::DpxFieldsRead())
                std::reverse(turned.begin() + offset, turned.begin() + offset + width);
            out.push_back({"oiiotool 10-bit, big-endian by hand", turned});
            std::vector<std::uint8_t> magic = bytes;
            std::reverse(magic.begin(), magic.begin() + 4);
            out.push_back({"oiiotool 10-bit, magic turned round", magic});
            out.push_back({"oiiotool 10-bit, cut short", {bytes.begin(), bytes.begin() + 1000}});
        }
        for (const char* format : {"gbrp10le", "rgb48be"}) {
            const std::vector<std::uint8_t> frame = detail::FileBytes(folder / (std::string(format) + ".dpx"));
            if (!frame.empty())
                out.push_back({std::string("ffmpeg ") + format, frame});
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return out;
    }();
    return frames;
}

} // namespace tovaline_test
