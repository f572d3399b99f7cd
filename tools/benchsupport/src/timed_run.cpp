/*
 * Runs outside programs, measures time and memory, and turns the results into frame rates.
 * RunChild is the centre: it starts a program, waits for it and fills a ChildRun, and
 * RunFfmpegEncode only builds an argument list for it. The memory figures for this process come
 * from the kernel's status text instead, so they don't cover such children.
 */
#include <tovaline_bench/timed_run.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace tovaline_bench {

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // An even count gives the upper of the two middle values: 1, 2, 3, 4 has index 2 and so gives
    // 3.
    return values[values.size() / 2];
}

namespace {

// A "Vm...:" line of this process's status, in MB.
double StatusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // strtod skips the blanks after the field name and stops at the unit, so "VmRSS: 2048 kB"
    // gives 2.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0.0;
}

} // namespace

double ResetPeakMemory()
{
    // Memory freed before is handed back first, so the peak shows what the work
    // itself takes; writing 5 to clear_refs sets the peak back to the present size.
    malloc_trim(0);
    // The temporary stream closes at the end of this statement, so the reset has reached the
    // kernel before the status is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusMegabytes("VmRSS:");
}

double PeakMegabytes()
{
    return StatusMegabytes("VmHWM:");
}

bool HaveProgram(const std::string& program)
{
    const std::string probe = "command -v '" + program + "' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

ChildRun RunChild(const std::vector<std::string>& argv, const std::string& logPath)
{
    ChildRun run;
    if (argv.empty())
        return run;
    // These pointers borrow the strings of argv, which must stay unchanged until the child is
    // started; the closing null ends the list.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return run;
    const char* log = logPath.empty() ? "/dev/null" : logPath.c_str();
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order added: standard output is already the log here, so both streams
    // share one open file and one write position.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t child = -1;
    int waited = 0;
    struct rusage usage {};
    // The measured time covers starting the child as well as waiting for it. A failed start or
    // wait sets child to -1, which keeps the status at -1 and the usage figures at zero.
    run.seconds = SecondsOf([&] {
        if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) != 0) {
            child = -1;
            return;
        }
        // wait4 also returns this child's own resource usage; a wait broken off by a signal is
        // taken up again.
        while (wait4(child, &waited, 0, &usage) < 0) {
            if (errno != EINTR) {
                child = -1;
                return;
            }
        }
    });
    posix_spawn_file_actions_destroy(&actions);
    if (child > 0 && WIFEXITED(waited))
        run.status = WEXITSTATUS(waited);
    // A child ended by a signal still reports its memory and processor time, though its status
    // stays -1.
    if (child > 0) {
        run.peakKilobytes = usage.ru_maxrss;
        const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
        run.processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return run;
}

ChildRun RunFfmpegEncode(const RawVideoInput& input, const std::vector<std::string>& outputArgs,
                         const std::string& outputPath, const std::string& logPath)
{
    // FFmpeg applies options to the file that follows them, so everything before -i describes the
    // raw input and outputArgs must come after it. A repeat of 2 reads the file three times in
    // all.
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     input.pixelFormat,
                                     "-s",
                                     std::to_string(input.width) + "x" + std::to_string(input.height),
                                     "-r",
                                     input.rate,
                                     "-stream_loop",
                                     std::to_string(input.repeat),
                                     "-i",
                                     input.path};
    argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
    argv.push_back(outputPath);
    return RunChild(argv, logPath);
}

double FramesPerSecond(long frames, double seconds)
{
    return seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
}

void PrintFpsRatio(std::FILE* out, const std::string& label, double oursFps, double ffmpegFps)
{
    // With 50 against 25 fps the ratio is 2.00; an FFmpeg rate of 0 prints 0.00 instead of
    // dividing by it.
    std::fprintf(out, "%s: %.1f fps, FFmpeg %.1f fps, ratio %.2f\n", label.c_str(), oursFps, ffmpegFps,
                 ffmpegFps > 0.0 ? oursFps / ffmpegFps : 0.0);
    std::fflush(out);
}

} // namespace tovaline_bench
