// What independent readers make of a written media file: FFmpeg decodes it and
// compares its pictures with the source (PSNR), ffprobe and mediainfo report
// its fields. The programs run as child processes; callers skip their checks
// when a program is not installed.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovaline_test::media {

inline bool HaveProgram(const std::string& name)
{
    const std::string probe = "command -v " + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// The command's standard output (and standard error when the command sends it there).
inline std::string RunProgram(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int code = ::pclose(pipe);
    if (status)
        *status = code;
    return out;
}

inline std::string Quoted(const std::string& path)
{
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The source pictures as FFmpeg takes them: a raw file of frames in an FFmpeg pixel format.
struct RawPictures {
    std::string path;
    std::string pixelFormat; // "uyvy422", "rgb48be", ...
    int width = 0;
    int height = 0;
};

// The lowest PSNR (dB, the mean over the planes) of the decoded frames of `file` against
// the frames of `source` in turn, both taken to 16-bit 4:4:4 (full-range JPEG pictures to
// video range); -1 when FFmpeg decodes nothing. `sourceFilter` adapts the source first
// (a scale, "scale=out_color_matrix=bt709:out_range=tv" for RGB sources of YCbCr files).
inline double LowestPsnr(const std::string& file, const RawPictures& source, const std::string& sourceFilter = "")
{
    const std::string size = std::to_string(source.width) + "x" + std::to_string(source.height);
    const std::string reference = sourceFilter.empty() ? "" : sourceFilter + ",";
    const std::string command = "ffmpeg -hide_banner -nostats -i " + Quoted(file) + " -f rawvideo -pix_fmt " +
                                source.pixelFormat + " -s " + size + " -i " + Quoted(source.path) +
                                " -lavfi \"[0:v]format=yuv444p16[a];[1:v]" + reference +
                                "format=yuv444p16[b];[a][b]psnr\" -f null - 2>&1";
    const std::string out = RunProgram(command);
    const std::size_t at = out.rfind(" min:");
    if (at == std::string::npos)
        return -1;
    return std::strtod(out.c_str() + at + 5, nullptr);
}

// One field of the first stream of `kind` ("v", "a") as ffprobe reports it with every
// frame counted and errors fatal, e.g. "nb_read_frames", "color_range", "pix_fmt".
inline std::string ProbeStreamField(const std::string& file, const std::string& field, const std::string& kind = "v")
{
    std::string out =
        RunProgram("ffprobe -v error -err_detect explode -count_frames -select_streams " + kind +
                   ":0 -show_entries stream=" + field + " -of default=nw=1:nk=1 " + Quoted(file) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The values mediainfo gives for `parameter` of a section ("General", "Video", "Other"),
// one line per stream of that section.
inline std::string MediaInfoField(const std::string& file, const std::string& section, const std::string& parameter)
{
    std::string out =
        RunProgram("mediainfo --Inform=\"" + section + ";%" + parameter + "%\\n\" " + Quoted(file) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace tovaline_test::media
