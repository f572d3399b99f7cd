// What the benchmark programs share: timing a piece of work on the steady
// clock, running an outside program (FFmpeg) as a child process and timing it,
// and printing two rates side by side with their ratio.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tovaline_bench {

// The wall-clock seconds `work` takes.
template <class Work> double SecondsOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::forward<Work>(work)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One finished child process: its exit status (-1 when it could not be
// started or did not exit normally) and the wall-clock seconds it ran.
struct ChildRun {
    int status = -1;
    double seconds = 0.0;
    long peakKilobytes = 0;        // the child's peak resident memory (its largest process)
    double processorSeconds = 0.0; // the child's user and system time, its waited-for children's included
    bool Succeeded() const { return status == 0; }
};

// The middle value of a few timed rounds (0 when there are none).
double Median(std::vector<double> values);

// This process's peak resident size since the last ResetPeakMemory, in MB:
// what one piece of work needed at most, the process's own start included.
// ResetPeakMemory answers the resident size the work starts from.
double ResetPeakMemory();
double PeakMegabytes();

// Whether `program` is found on the search path.
bool HaveProgram(const std::string& program);

// Runs `argv` (argv[0] looked up on the search path, no shell) with standard
// input from /dev/null and its output to `logPath` (an empty path: /dev/null),
// and waits for it.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& logPath = std::string());

// Raw frames in one file, as FFmpeg's rawvideo demuxer reads them.
struct RawVideoInput {
    std::string path;
    std::string pixelFormat; // FFmpeg's name, such as "yuv422p10le" or "uyvy422"
    int width = 0;
    int height = 0;
    std::string rate = "25"; // frames a second, as FFmpeg reads it ("30000/1001")
    int repeat = 0;          // further passes over the file, so that a few frames stand for many
};

// "ffmpeg -nostdin -v error -y -f rawvideo ... -i <input> <outputArgs...> <outputPath>":
// the caller's arguments name the codec, its settings and the muxer.
ChildRun RunFfmpegEncode(const RawVideoInput& input, const std::vector<std::string>& outputArgs,
                         const std::string& outputPath, const std::string& logPath = std::string());

// Frames a second of `frames` done in `seconds` (0 when no time was measured).
double FramesPerSecond(long frames, double seconds);

// One line: "<label>: <ours> fps, FFmpeg <theirs> fps, ratio <ours/theirs>".
void PrintFpsRatio(std::FILE* out, const std::string& label, double oursFps, double ffmpegFps);

} // namespace tovaline_bench
