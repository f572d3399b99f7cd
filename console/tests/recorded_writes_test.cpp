// The programs' roads run under the write recorder (testing/record_writes/): every call
// that makes, opens to write, truncates, renames, links, removes or gives a mode or owner
// to a name is the platform library's, or one of the few the test support's list allows
// with its reason (recorded_writes.cpp), whatever its spelling and whichever library
// makes it. The recorder itself is tried on programs whose calls are known, and the
// list's judgement on calls laid out by hand.
#include "console_fixture.h"

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/recorded_writes.h>

#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace console_test {
namespace {

using tovaline_test::RecordedWrite;

std::string RecorderQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The recorder's settings for the programs started while it lives: the sanitizer's
// runtime would refuse to come after a preloaded library.
ProgramEnvironment RecordingInto(const fs::path& record)
{
    const char* sanitizer = getenv("ASAN_OPTIONS");
    return ProgramEnvironment({{"LD_PRELOAD", TOVALINE_RECORD_WRITES_LIBRARY},
                               {"TOVALINE_RECORD_WRITES", record.string()},
                               {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
}

class RecordedWrites : public ConsoleTest {
protected:
    fs::path Record() const { return m_root / "record.txt"; }

    // The program run under the recorder, its calls read back; the run must succeed.
    std::vector<RecordedWrite> RunRecorded(const RunSetup& setup, const std::vector<std::string>& arguments)
    {
        fs::remove(Record());
        RunResult run;
        {
            const ProgramEnvironment recording = RecordingInto(Record());
            run = RunProgram(setup, arguments);
        }
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        return tovaline_test::ReadRecordedWrites(Record());
    }
};

// The recorder on programs whose calls are known: each form of making, writing,
// renaming, linking, removing and giving a mode or owner by name is noted with the
// program that called it and the whole path, a name relative to a folder's descriptor
// included, and the check names each as outside the platform library.
TEST_F(RecordedWrites, EveryCallByNameIsNotedWithTheModuleThatMadeIt)
{
    const fs::path folder = Work() / "calls";
    fs::create_directories(folder / "held");
    WriteText(folder / "a", "a\n");
    const std::string python = tovaline_test::media::HaveProgram("python3") ? "python3" : "";
    const struct {
        std::vector<std::string> command; // run in `folder`
        const char* program;              // the module the call is noted for
        const char* call;
        std::vector<std::string> paths; // relative to `folder`
    } rows[] = {
        {{"touch", "made"}, "touch", "open", {"made"}},
        {{"cp", "a", "copied"}, "cp", "openat", {"copied"}},
        {{"mv", "a", "moved"}, "mv", "renameat2", {"a", "moved"}},
        {{"ln", "moved", "hard"}, "ln", "linkat", {"moved", "hard"}},
        {{"ln", "-s", "moved", "soft"}, "ln", "symlinkat", {"soft"}},
        {{"mkdir", "folder"}, "mkdir", "mkdir", {"folder"}},
        {{"chmod", "600", "moved"}, "chmod", "fchmodat", {"moved"}},
        {{"chown", std::to_string(::getuid()), "moved"}, "chown", "fchownat", {"moved"}},
        {{"truncate", "-s", "0", "hard"}, "truncate", "open", {"hard"}},
        {{"rm", "soft"}, "rm", "unlinkat", {"soft"}},
        {{"rmdir", "folder"}, "rmdir", "rmdir", {"folder"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command[0] + " " + row.command.back());
        // The program found on the path by env, which it then becomes.
        const std::vector<RecordedWrite> writes = RunRecorded({"/usr/bin/env", Registry(), Temporary(), folder}, row.command);
        std::vector<std::string> paths;
        for (const std::string& path : row.paths)
            paths.push_back((folder / path).string());
        bool noted = false;
        for (const RecordedWrite& write : writes)
            noted = noted || (write.call == row.call && write.module == row.program && write.paths == paths);
        std::string words;
        for (const RecordedWrite& write : writes)
            words += "\n  " + tovaline_test::InWords(write);
        EXPECT_TRUE(noted) << "recorded:" << words;
        EXPECT_FALSE(tovaline_test::WritesOutsideThePlatform(writes).empty()) << words;
    }
    if (python.empty())
        return;
    // The name of a shared memory object and of a semaphore of this test's own.
    const std::string shared = "tovaline-recorded-" + std::to_string(::getpid());
    // A call through the system call's own entry, through a library's stream, and through
    // the C library's own wrappers (mkstemp's open), each with its module.
    const struct {
        std::string code;
        const char* call;
        const char* module; // the start of the module's name
        std::string path;
    } spelled[] = {
        {"import os; os.mkdir('by_python')", "mkdir", "libpython3", "by_python"},
        {"import ctypes; libc = ctypes.CDLL(None); libc.syscall(83, b'by_syscall', 0o755)", "syscall(mkdir)", "libffi.so",
         "by_syscall"},
        {"import ctypes; libc = ctypes.CDLL(None); libc.fopen(b'by_fopen', b'w')", "fopen", "libffi.so", "by_fopen"},
        {"import ctypes; libc = ctypes.CDLL(None); libc.mkstemp(ctypes.create_string_buffer(b'by_mkstemp.XXXXXX'))",
         "mkstemp", "libffi.so", "by_mkstemp.XXXXXX"},
        // The C library's own names and the calls that make files no open names as such.
        {"import ctypes; libc = ctypes.CDLL(None); libc.__open64(b'by_open64', 0o101, 0o644)", "__open64",
         "libffi.so", "by_open64"},
        {"import ctypes; libc = ctypes.CDLL(None); libc._IO_fopen(b'by_io_fopen', b'w')", "_IO_fopen", "libffi.so",
         "by_io_fopen"},
        {"import ctypes; libc = ctypes.CDLL(None); libc.setmntent(b'by_setmntent', b'a')", "setmntent", "libffi.so",
         "by_setmntent"},
        {"import ctypes; libc = ctypes.CDLL(None); libc.shm_open(b'/" + shared + "', 0o102, 0o600)", "shm_open",
         "libffi.so", "/dev/shm/" + shared},
        {"import ctypes; libc = ctypes.CDLL(None); libc.sem_open(b'/" + shared + "', 0o100, 0o600, 1)", "sem_open",
         "libffi.so", "/dev/shm/sem." + shared},
        {"import ctypes; libc = ctypes.CDLL(None); how = (ctypes.c_uint64 * 3)(0o101, 0o644, 0); "
         "libc.syscall(437, -100, b'by_openat2', how, 24)",
         "syscall(openat2)", "libffi.so", "by_openat2"},
        {"import os; os.posix_spawn('/bin/true', ['true'], os.environ, file_actions=[(os.POSIX_SPAWN_OPEN, 1, "
         "'by_spawn', os.O_WRONLY | os.O_CREAT, 0o644)])",
         "posix_spawn_file_actions_addopen", "libpython3", "by_spawn"},
        {"import socket; socket.socket(socket.AF_UNIX).bind('by_bind')", "bind", "_socket", "by_bind"},
    };
    for (const auto& row : spelled) {
        SCOPED_TRACE(row.code);
        const std::vector<RecordedWrite> writes =
            RunRecorded({"/bin/sh", Registry(), Temporary(), folder}, {"-c", python + " -c " + RecorderQuoted(row.code)});
        bool noted = false;
        std::string words;
        for (const RecordedWrite& write : writes) {
            noted = noted || (write.call == row.call && write.module.rfind(row.module, 0) == 0 &&
                              write.paths == std::vector<std::string>{(folder / row.path).string()});
            words += "\n  " + tovaline_test::InWords(write);
        }
        EXPECT_TRUE(noted) << "recorded:" << words;
    }
    for (const std::string& made : {"/dev/shm/" + shared, "/dev/shm/sem." + shared})
        fs::remove(made);
    // A file opened to be written by its handle, which only a process that may read any folder opens.
    if (::geteuid() == 0) {
        WriteText(folder / "by_handle", "");
        const std::string code =
            "import ctypes, os; libc = ctypes.CDLL(None); handle = ctypes.create_string_buffer(8 + 128); "
            "ctypes.c_uint.from_buffer(handle).value = 128; mount = ctypes.c_int(); "
            "libc.name_to_handle_at(-100, b'by_handle', handle, ctypes.byref(mount), 0); "
            "libc.open_by_handle_at(os.open('.', os.O_RDONLY), handle, os.O_WRONLY)";
        const std::vector<RecordedWrite> writes =
            RunRecorded({"/bin/sh", Registry(), Temporary(), folder}, {"-c", python + " -c " + RecorderQuoted(code)});
        bool noted = false;
        std::string words;
        for (const RecordedWrite& write : writes) {
            noted = noted || (write.call == "open_by_handle_at" &&
                              write.paths == std::vector<std::string>{(folder / "by_handle").string()});
            words += "\n  " + tovaline_test::InWords(write);
        }
        EXPECT_TRUE(noted) << "recorded:" << words;
    }
}

// The list's judgement: the platform library's calls need no entry; another module's
// call passes only where an entry names its module, its call and every path it names.
TEST_F(RecordedWrites, OnlyTheListedModulesCallsAndNamesPassOutsideThePlatform)
{
    // The test support gives every program a runtime folder of its own.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const struct {
        RecordedWrite write;
        bool passes;
    } rows[] = {
        {{1, "openat", tovaline_test::kPlatformModule, "libQuaymark.so", {"/w/out/.clip.mxf.vm.7.part"}}, true},
        {{1, "renameat2", tovaline_test::kPlatformModule, "", {"/w/a", "/w/b"}}, true},
        // SQLite's opens of the registry's files are made by the platform library, in the folder it holds.
        {{1, "openat", tovaline_test::kPlatformModule, "libsqlite3.so.0", {"/w/registry.db-wal"}}, true},
        {{1, "open64", "libsqlite3.so.0", "libtovaline_platform.so", {"/w/registry.db"}}, false},
        {{1, "open64", "libsqlite3.so.0", "libtovaline_platform.so", {"/w/registry.db-wal"}}, false},
        {{1, "open64", "libsqlite3.so.0", "libtovaline_platform.so", {"/w/eventlog.db-wal"}}, true},
        {{1, "open64", "libsqlite3.so.0", "libtovaline_platform.so", {"/w/other.db"}}, false},
        {{1, "open64", "libsqlite3.so.0", "libtovaline_platform.so", {"/w/out/clip.mxf"}}, false},
        {{1, "rename", "libsqlite3.so.0", "libtovaline_platform.so", {"/w/registry.db", "/w/x.db"}}, false},
        {{1, "unlinkat", "libQuaymark.so", "Tovaline", {"/w/out/.clip.mxf.lock"}}, true},
        // The lock is made by the platform library: the project library's own open of it fails.
        {{1, "open64", "libQuaymark.so", "Tovaline", {"/w/out/.clip.mxf.lock"}}, false},
        {{1, "open64", "libQuaymark.so", "Tovaline", {"/w/out/clip.mxf"}}, false},
        {{1, "renameat", "libQuaymark.so", "Tovaline", {"/w/out/.clip.mxf.vm.7.part", "/w/out/clip.mxf"}}, false},
        {{1, "unlinkat", "libQuaymarkish.so", "Tovaline", {"/w/out/.clip.mxf.lock"}}, false},
        // An ended run's partial file goes within its held folder; an output under its own name never does.
        {{1, "unlinkat", "libQuaymark.so", "Tovaline", {"/w/out/.clip.mxf.vm.7.part"}}, true},
        {{1, "unlinkat", "libQuaymark.so", "Tovaline", {"/w/out/clip.mxf"}}, false},
        {{1, "open64", "libTovalineLib.so", "", {"/proc/self/fd/9"}}, true},
        {{1, "open64", "libTovalineLib.so", "", {"/proc/self/fdinfo/9"}}, false},
        // A create below a folder's descriptor entry reaches what that folder's names hold, which
        // another user's link among them may lead anywhere.
        {{1, "open64", "libTovalineLib.so", "", {"/proc/self/fd/9/made.txt"}}, false},
        {{1, "open64", "libTovalineLib.so", "", {"/proc/self/fd/x"}}, false},
        {{1, "open64", "libQt6Core.so.6", "Tovaline", {"/proc/self/fd/9/settings.conf"}}, false},
        {{1, "mkdir", "libQt6Core.so.6", "Tovaline", {runtime}}, true},
        {{1, "mkdir", "libQt6Core.so.6", "Tovaline", {std::string(runtime) + "/below"}}, false},
        {{1, "mkdir", "libQt6Core.so.6", "Tovaline", {"/w/out"}}, false},
        {{1, "unlink", "Tovaline", "", {"/tmp/Tovaline.ab12cd"}}, true},
        {{1, "unlink", "tvsample", "", {"/tmp/Tovaline.ab12cd"}}, false},
        {{1, "syscall(openat)", "Tovaline", "", {"/tmp/Tovaline.ab12cd"}}, false},
        {{1, "linkat", "Tovaline", "", {"", "/w/out/clip.mxf"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(tovaline_test::InWords(row.write));
        EXPECT_EQ(tovaline_test::WritesOutsideThePlatform({row.write}).empty(), row.passes);
    }
    // The settings file's own names under the configuration folder, and nothing else there.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        const std::string folder = std::string(config) + "/Vorn Technology/";
        const struct {
            std::string path;
            bool passes;
        } settings[] = {
            {folder + "Vorn Tovaline.ini", true},
            {folder + "Vorn Tovaline.ini.lock", true},
            {folder + "Vorn Tovaline.ini.Ab12Cd", true},
            {folder + "another.ini", false},
            {std::string(config) + "/tovaline/registry.db", false},
        };
        for (const auto& row : settings) {
            SCOPED_TRACE(row.path);
            const RecordedWrite saved{1, "rename", "libQt6Core.so.6", "Tovaline", {row.path}};
            EXPECT_EQ(tovaline_test::WritesOutsideThePlatform({saved}).empty(), row.passes);
        }
    }
    // An output folder passes only for an output the platform library then writes in it.
    const RecordedWrite folder{1, "mkdirat", "libQuaymark.so", "Tovaline", {"/w/out"}};
    const RecordedWrite output{1, "openat", tovaline_test::kPlatformModule, "libQuaymark.so",
                               {"/w/out/.a.mxf.vm.7.part"}};
    const RecordedWrite beside{1, "openat", tovaline_test::kPlatformModule, "libQuaymark.so", {"/w/outside/a.mxf"}};
    EXPECT_TRUE(tovaline_test::WritesOutsideThePlatform({folder, output}).empty());
    EXPECT_FALSE(tovaline_test::WritesOutsideThePlatform({folder}).empty());
    EXPECT_FALSE(tovaline_test::WritesOutsideThePlatform({output, folder}).empty());
    EXPECT_FALSE(tovaline_test::WritesOutsideThePlatform({folder, beside}).empty());
}

// The place of a function of this file in the program, as the recorder writes it.
int RecorderProgramBias(dl_phdr_info* object, size_t, void* bias)
{
    *static_cast<std::uintptr_t*>(bias) = object->dlpi_addr;
    return 1;
}

std::string PlaceInTheProgram(const void* code)
{
    std::uintptr_t bias = 0;
    dl_iterate_phdr(RecorderProgramBias, &bias);
    std::ostringstream place;
    place << "@0x" << std::hex << reinterpret_cast<std::uintptr_t>(code) - bias;
    return place.str();
}

// A test program's own calls are told from those of the code it links by the source file of
// their first frame in the program: this file's calls are the test's, a call with no frame in the
// program is kept, and so is one that Qt's event delivery made before any frame of the program (the
// event loop's own, whoever pumped it); another process's calls are left out, and the modules lose
// their places.
TEST_F(RecordedWrites, ATestProgramsOwnCallsAreToldFromThoseOfTheCodeItLinks)
{
    const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
    const std::string here = PlaceInTheProgram(reinterpret_cast<const void*>(&PlaceInTheProgram));
    const std::string also = PlaceInTheProgram(reinterpret_cast<const void*>(&RecorderProgramBias)).substr(1);
    const std::vector<RecordedWrite> writes{
        {::getpid(), "open64", program + here + "+" + also, "", {"/w/test.txt"}},
        {::getpid(), "open64", "libQt6Core.so.6", "libQt6Gui.so.6," + program + here, {"/w/shot.png"}},
        {::getpid(), "rename", "libQt6Core.so.6", "libQt6Widgets.so.6,libglib-2.0.so.0", {"/w/a", "/w/b"}},
        {::getpid() + 1, "open64", "libsqlite3.so.0", "", {"/w/other.db"}},
        {::getpid(), "rename", "libQt6Core.so.6", "(events),libQt6Test.so.6," + program + here, {"/w/c", "/w/d"}},
        {::getpid(), "open64", "libQt6Core.so.6", "libQt6Widgets.so.6," + program + here + ",(events)", {"/w/e"}},
    };
    const std::vector<RecordedWrite> linked = tovaline_test::WritesOfTheLinkedCode(writes, {"/"}, {"console/tests/"});
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(linked[0].call, "rename");
    EXPECT_EQ(linked[0].callers, "libQt6Widgets.so.6,libglib-2.0.so.0");
    EXPECT_EQ(linked[1].paths, (std::vector<std::string>{"/w/c", "/w/d"}));
    EXPECT_EQ(linked[1].callers, "(events),libQt6Test.so.6," + program);
    // Read as the code under test, this file's calls are kept, their modules without places.
    const std::vector<RecordedWrite> all = tovaline_test::WritesOfTheLinkedCode(writes, {"console/tests/"}, {});
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].module, program);
    EXPECT_EQ(all[1].callers, "libQt6Gui.so.6," + program);
}

// Each program's roads that write files: the sample maker's frames and batch files, the
// console's transcodes (an uncompressed MXF file; a movie's pictures with a burn-in, its
// sound as MXF files and a WAV file, and the batch's new preset saved into the presets
// file; the HD codec), and every file the GUI saves through the project library (the
// project with its LUT file, the ALE export, an output preset, a burn-in preset, a scan
// report's CSV). Each run writes its files through the platform library, which the
// recording shows committing them, and every other call by name is one the list allows;
// every entry of the list is met by one of the roads.
TEST_F(RecordedWrites, EachProgramsRoadsWriteByNameOnlyThroughThePlatformLibrary)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path saver = m_root / "program" / "tovaline_saves";
    fs::copy_file(TOVALINE_SAVES_PROGRAM, saver);
    const fs::path movie = Work() / "a";
    fs::create_directories(movie);
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -frames:v 4 -t 0.16 -c:v mjpeg -q:v 1 -c:a pcm_s24le " +
            RecorderQuoted((movie / "clip.mov").string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    const RunSetup sampler{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const RunSetup console{Program(), Registry(), Temporary(), Work()};
    const RunSetup saves{saver, Registry(), Temporary(), Work()};
    const fs::path sample = Work() / "s";
    const fs::path saved = Work() / "saved";
    const struct {
        std::string name;
        const RunSetup& setup;
        std::vector<std::string> arguments;
        std::vector<fs::path> committed; // files the platform library is seen to write
        std::function<void()> then;      // what the next road needs of this one's files
    } roads[] = {
        {"the sample maker's frames and batch file", sampler, {sample.string(), "3", "64", "36"},
         {sample / "A001.xml", sample / "A001" / "A001.0086400.dpx"}},
        {"the console's transcode into an uncompressed MXF file", console, {(sample / "A001.xml").string()},
         {sample / "out" / "A001.mxf"}},
        {"the sample maker's scan of a movie with sound", sampler,
         {"--scan", movie.string(), (Work() / "a.xml").string(), (Work() / "aout" / "clip.mxf").string(), "2", "8",
          "1"},
         {Work() / "a.xml"},
         [&] {
             std::string text = ReadAll(Work() / "a.xml");
             const std::string wav = "<UseWAVAudio>false</UseWAVAudio>";
             const std::size_t at = text.find(wav);
             ASSERT_NE(at, std::string::npos) << text;
             text.replace(at, wav.size(), "<UseWAVAudio>true</UseWAVAudio><BurnIn>Default - TimeCode</BurnIn>");
             WriteText(Work() / "a.xml", text);
         }},
        {"the console's transcode of a movie with a burn-in and its sound as MXF and WAV files", console,
         {(Work() / "a.xml").string()},
         {Work() / "aout" / "clip.mxf", Work() / "aout" / "clip_audio_0.mxf", Work() / "aout" / "Wav" / "clip_audio.wav",
          PresetFile()}},
        {"the sample maker's scan into the HD codec", sampler,
         {"--scan", (sample / "A001").string(), (Work() / "hd.xml").string(), (Work() / "hd" / "A001.mxf").string(),
          "9", "10", "1235"},
         {Work() / "hd.xml"}},
        {"the console's transcode into the HD codec", console, {(Work() / "hd.xml").string()},
         {Work() / "hd" / "A001.mxf"}},
        {"the project save with its LUT file", saves, {movie.string(), "project", (saved / "take.xml").string()},
         {saved / "take.xml", saved / "take.BLUT"}},
        {"the ALE export", saves, {movie.string(), "ale", (saved / "take.ale").string()}, {saved / "take.ale"}},
        {"an output preset's export", saves, {movie.string(), "preset", (saved / "preset.xml").string()},
         {saved / "preset.xml"}},
        {"a burn-in preset's export", saves, {movie.string(), "burnin", (saved / "burnin.xml").string()},
         {saved / "burnin.xml"}},
        {"a scan report's CSV", saves, {movie.string(), "csv", (saved / "Details.csv").string()},
         {saved / "Details.csv"}},
    };
    fs::create_directories(saved);
    std::set<int> met;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const std::vector<RecordedWrite> writes = RunRecorded(road.setup, road.arguments);
        std::string words;
        for (const RecordedWrite& write : writes) {
            words += "\n  " + tovaline_test::InWords(write);
            const int allowed = tovaline_test::AllowedWriteOf(write);
            if (write.module != tovaline_test::kPlatformModule && allowed >= 0)
                met.insert(allowed);
        }
        for (const fs::path& file : road.committed) {
            EXPECT_TRUE(fs::exists(file)) << file;
            bool committed = false;
            for (const RecordedWrite& write : writes)
                committed = committed || (write.module == tovaline_test::kPlatformModule &&
                                          std::find(write.paths.begin(), write.paths.end(), file.string()) !=
                                              write.paths.end());
            EXPECT_TRUE(committed) << "the platform library was not seen to write " << file << "; recorded:" << words;
        }
        for (const RecordedWrite& write : tovaline_test::WritesOutsideThePlatform(writes))
            ADD_FAILURE() << "a write by name outside the platform library: " << tovaline_test::InWords(write);
        if (road.then)
            road.then();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    for (int i = 0; i < tovaline_test::AllowedWriteCount(); ++i)
        EXPECT_TRUE(met.count(i) || tovaline_test::AllowedWriteMayGoUnmet(i)) << "no road needs the allowed write " << tovaline_test::AllowedWriteInWords(i)
                                  << "; take it off the list";
}

} // namespace
} // namespace console_test
