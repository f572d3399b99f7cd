// Media judged by an independent reader: FFmpeg's programs run as child
// processes, their answers read back as text.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tovaline_test {

// Runs a shell command; its standard output, and its exit status in status.
inline std::string RunShell(const std::string& command, int& status)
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

inline bool HasProgram(const std::string& program)
{
    int status = 0;
    RunShell("command -v " + program + " >/dev/null 2>&1", status);
    return status == 0;
}

// The PSNR in dB of frame `frame` of `decoded` against the same frame of
// `source`, both decoded by FFmpeg and brought to width x height in 16-bit RGB.
// `decodedFilter` goes before the comparison on the decoded side (such as
// "setparams=range=tv,"). 1000 for equal pictures; -1 when FFmpeg answers
// nothing to compare.
inline double FramePsnr(const std::string& decoded, const std::string& source, int frame, int width, int height,
                        const std::string& decodedFilter = "")
{
    const std::string pick = "select=eq(n\\," + std::to_string(frame) + "),";
    // Scaled in RGB, as the transcode scales.
    const std::string fit = "format=rgba64le,scale=" + std::to_string(width) + ":" + std::to_string(height) +
                            ":flags=bicubic,format=gbrp16le";
    const std::string graph = "[0:v]" + decodedFilter + pick + fit + "[a];[1:v]" + pick + fit + "[b];[a][b]psnr";
    int status = 0;
    const std::string text = RunShell("ffmpeg -nostdin -hide_banner -i '" + decoded + "' -i '" + source +
                                          "' -filter_complex '" + graph + "' -frames:v 1 -f null - 2>&1",
                                      status);
    const std::size_t at = text.find("average:");
    if (status != 0 || at == std::string::npos)
        return -1;
    if (text.compare(at + 8, 3, "inf") == 0)
        return 1000;
    return std::strtod(text.c_str() + at + 8, nullptr);
}

// How many frames ffprobe decodes from the first video stream, stopping at the
// first damaged one; -1 when it cannot read the file.
inline int DecodedFrameCount(const std::string& path)
{
    int status = 0;
    const std::string text = RunShell("ffprobe -v error -err_detect explode -count_frames -select_streams v:0 "
                                      "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                          path + "'",
                                      status);
    return status == 0 && !text.empty() ? std::atoi(text.c_str()) : -1;
}

} // namespace tovaline_test
