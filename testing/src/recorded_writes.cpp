// The write recorder's record read back, and the short list of writes by name that
// other modules than the platform library may make.
#include <tovaline_testing/recorded_writes.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tovaline_test {
namespace {

struct AllowedWrite {
    const char* module; // the module's file name, "*" for any
    const char* calls;  // the calls it may make, separated by spaces
    const char* names;  // the whole paths it may name, as patterns separated by spaces
    const char* reason;
    // Why no road of the tests may meet it, when that may be so; else null.
    const char* mayGoUnmet = nullptr;
    // A folder made passes only where a later call of the platform library's in the same
    // record names a file inside it: the folder of an output the run writes.
    bool folderOfALaterWrite = false;
};

// Each entry a module, its calls and names, and why they stay. Every entry is met by one
// of the programs' roads that the console's tests record (RecordedWrites), so that an
// entry no module needs any more is named and taken off; an entry whose writes only some
// machines make says why.
const AllowedWrite kAllowedWrites[] = {
    {"libsqlite3.so", "open open64 openat openat64 unlink",
     "*/eventlog.db */eventlog.db-wal */eventlog.db-shm */eventlog.db-journal",
     "the event log's store beside the registry and the side files SQLite keeps beside it, which SQLite opens by "
     "their paths (the registry's own files it opens in the folder the platform library holds)",
     "the programs' roads report no event"},
    {"*", "open open64", "/proc/self/fd/[0-9]*",
     "a descriptor's own entry, which names the file the process already holds: no other user can lay a file there "
     "(never a name below a folder's entry, which that folder's names, links among them, may lead anywhere from)"},
    {"Tovaline", "mkostemp mkostemp64 unlink", "*/Tovaline.*",
     "the console's capture of its libraries' output: a file made new under a name of its own in the temporary folder "
     "(a taken name is refused), whose name goes at once"},
    {"libQt6Core.so", "mkdir", "$XDG_RUNTIME_DIR",
     "Qt's check that the runtime folder the environment names is there, which makes it (0700) only when it is not"},
    {"libQt6Core.so", "open open64 mkdir unlink rename linkat chmod",
     "$XDG_CONFIG_HOME $XDG_CONFIG_HOME/Vorn?Technology $XDG_CONFIG_HOME/Vorn?Technology/Vorn?Tovaline.ini "
     "$XDG_CONFIG_HOME/Vorn?Technology/Vorn?Tovaline.ini.* $XDG_CONFIG_HOME/QtProject.conf "
     "$XDG_CONFIG_HOME/QtProject.conf.* /proc/self/fd/[0-9]*",
     "the GUI's settings file in the user's configuration folder, and the one where Qt's file dialog keeps its last "
     "folder, each saved whole by Qt under its name (QSettings) beside its lock file (.lock) and the temporary file "
     "it writes first (a name of six more letters), in the folder Qt makes for it",
     "only the GUI's end-to-end run saves settings; the console's roads do not"},
    {"libfontconfig.so",
     "open open64 openat openat64 fopen fopen64 mkdir mkstemp mkstemps mkostemp mkostemps mkstemp64 mkostemp64 link "
     "rename unlink rmdir chmod",
     "*/fontconfig/* /tmp/tovaline-test-fonts.*/cache/*",
     "fontconfig's cache of the fonts a burn-in or a window draws with, which it writes whole into the user's cache "
     "folder, or into the cache folder of its own that the test run names (scripts/test.sh), beside the temporary "
     "file and the lock (a second name of it, or a folder) it makes there while it writes",
     "fontconfig writes it only where the system's cache of a font folder is out of date"},
    {"libQuaymark.so", "unlinkat", "*/.*.lock", "the run's own lock file, removed within its folder's held descriptor"},
    {"libQuaymark.so", "unlinkat", "*/.*.part",
     "the partial file of an output the run ended before its commit, removed within its folder's held descriptor once "
     "it is seen to be the very file the run made",
     "only a transcode ended before its commit (a cancel) leaves a partial file to remove; the programs' roads commit "
     "every output"},
    {"libQuaymark.so", "openat openat64", "*/.",
     "the output folder's write probe: a file without a name (O_TMPFILE) in the folder's held descriptor"},
    {"libQuaymark.so", "mkdirat", "*",
     "an output folder, made within the descriptor of the folder above it, for an output the run then writes in it",
     nullptr, true},
};

// Whether `word` is one of the list's words, or (with `flags` not negative) matches one of
// its patterns, "$NAME" at a pattern's start standing for the environment's value.
bool OneOf(const char* list, const std::string& word, int flags)
{
    std::istringstream words(list);
    for (std::string each; words >> each;) {
        if (flags >= 0 && each[0] == '$') {
            const std::size_t end = each.find('/');
            const char* value = std::getenv(each.substr(1, end == std::string::npos ? end : end - 1).c_str());
            if (!value || !*value)
                continue;
            each = value + (end == std::string::npos ? std::string() : each.substr(end));
        }
        // A descriptor's entry is one name: its pattern never reaches past it to a name below.
        const int matching = each.rfind("/proc/self/fd/", 0) == 0 ? flags | FNM_PATHNAME : flags;
        if (flags < 0 ? each == word : fnmatch(each.c_str(), word.c_str(), matching) == 0)
            return true;
    }
    return false;
}

bool ModuleIs(const char* module, const std::string& named)
{
    // A library's file name carries its version after ".so" (libQt6Core.so.6).
    return std::string(module) == "*" || named == module ||
           (std::string(module).size() > 3 && named.rfind(std::string(module) + ".", 0) == 0);
}

} // namespace

std::vector<RecordedWrite> ReadRecordedWrites(const std::filesystem::path& record)
{
    std::uintmax_t from = 0;
    return ReadRecordedWritesFrom(record, from);
}

std::vector<RecordedWrite> ReadRecordedWritesFrom(const std::filesystem::path& record, std::uintmax_t& from)
{
    std::vector<RecordedWrite> writes;
    std::ifstream in(record, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    // A line is read only whole: another thread's may be on its way.
    for (std::string line; std::getline(in, line) && !in.eof();) {
        from += line.size() + 1;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() < 5 || fields.size() > 6 || fields[0].empty() ||
            fields[0].find_first_not_of("0123456789") != std::string::npos) {
            ADD_FAILURE() << record << " holds a line that is no call: " << line;
            continue;
        }
        RecordedWrite write;
        write.process = std::stol(fields[0]);
        write.call = fields[1];
        write.module = fields[2];
        write.callers = fields[3];
        write.paths.assign(fields.begin() + 4, fields.end());
        writes.push_back(write);
    }
    return writes;
}

std::string InWords(const RecordedWrite& write)
{
    std::string words = write.call + " of";
    for (const std::string& path : write.paths)
        words += " " + (path.empty() ? std::string("a descriptor's entry") : path);
    words += " by " + write.module;
    if (!write.callers.empty())
        words += " (from " + write.callers + ")";
    return words;
}

int AllowedWriteOf(const RecordedWrite& write)
{
    for (int i = 0; i < AllowedWriteCount(); ++i) {
        const AllowedWrite& allowed = kAllowedWrites[i];
        if (!ModuleIs(allowed.module, write.module) || !OneOf(allowed.calls, write.call, -1))
            continue;
        bool every = !write.paths.empty();
        for (const std::string& path : write.paths)
            every = every && OneOf(allowed.names, path, 0);
        if (every)
            return i;
    }
    return -1;
}

std::string AllowedWriteInWords(int index)
{
    const AllowedWrite& allowed = kAllowedWrites[index];
    return std::string(allowed.module) + ": " + allowed.calls + " of " + allowed.names + " (" + allowed.reason + ")";
}

bool AllowedWriteMayGoUnmet(int index)
{
    return kAllowedWrites[index].mayGoUnmet != nullptr;
}

int AllowedWriteCount()
{
    return static_cast<int>(sizeof kAllowedWrites / sizeof kAllowedWrites[0]);
}

namespace {

// A module's name and the places recorded with it ("name@0x1f00+0x2a4c"), or none.
std::pair<std::string, std::vector<std::string>> NameAndPlaces(const std::string& token)
{
    const std::size_t at = token.find("@0x");
    if (at == std::string::npos)
        return {token, {}};
    std::vector<std::string> places;
    std::istringstream each(token.substr(at + 1));
    for (std::string place; std::getline(each, place, '+');)
        places.push_back(place);
    return {token.substr(0, at), places};
}

// The source files of each place in the program's line tables, the function the place's code
// lies in first and then each function inlined there, outwards. Places read once are kept.
std::vector<std::string>& SourcesOf(const std::string& place)
{
    static std::map<unsigned long long, std::vector<std::string>> known;
    return known[std::stoull(place, nullptr, 16)];
}

// One addr2line for the process, asked through pipes, which keeps what it has read of the line
// tables from one question to the next.
struct LineTableReader {
    FILE* ask = nullptr;
    FILE* answer = nullptr;
};

LineTableReader StartLineTableReader()
{
    LineTableReader reader;
    int toReader[2];
    int fromReader[2];
    if (::pipe2(toReader, O_CLOEXEC) != 0)
        return reader;
    if (::pipe2(fromReader, O_CLOEXEC) != 0) {
        ::close(toReader[0]);
        ::close(toReader[1]);
        return reader;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toReader[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromReader[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromReader[1], 2);
    std::string program = "/proc/" + std::to_string(::getpid()) + "/exe";
    char name[] = "addr2line";
    char address[] = "-a";
    char inlined[] = "-i";
    char executable[] = "-e";
    char* arguments[] = {name, address, inlined, executable, program.data(), nullptr};
    pid_t readerProcess = 0;
    const int started = ::posix_spawnp(&readerProcess, name, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toReader[0]);
    ::close(fromReader[1]);
    if (started != 0) {
        ::close(toReader[1]);
        ::close(fromReader[0]);
        return reader;
    }
    reader.ask = ::fdopen(toReader[1], "w");
    reader.answer = ::fdopen(fromReader[0], "r");
    return reader;
}

bool AnswerLine(FILE* answer, std::string& text)
{
    char line[4096];
    if (!std::fgets(line, sizeof line, answer))
        return false;
    text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return true;
}

void ReadSourcesOf(const std::vector<std::string>& places)
{
    static const LineTableReader reader = StartLineTableReader();
    std::vector<std::string> asked;
    for (const std::string& place : places)
        if (SourcesOf(place).empty())
            asked.push_back(place);
    if (asked.empty())
        return;
    if (!reader.ask || !reader.answer) {
        ADD_FAILURE() << "addr2line could not be started";
        return;
    }
    // The places in batches small enough for the pipe, each closed by the program's first byte,
    // which no line table names, so that the answers' end is known.
    const std::string closing = "0x0000000000000000";
    for (std::size_t from = 0; from < asked.size(); from += 256) {
        for (std::size_t i = from; i < asked.size() && i < from + 256; ++i)
            std::fprintf(reader.ask, "%s\n", asked[i].c_str());
        std::fprintf(reader.ask, "0x0\n");
        std::fflush(reader.ask);
        std::vector<std::string>* current = nullptr;
        for (std::string text;;) {
            if (!AnswerLine(reader.answer, text)) {
                ADD_FAILURE() << "addr2line stopped answering";
                return;
            }
            if (text == closing) {
                AnswerLine(reader.answer, text);
                break;
            }
            if (text.rfind("0x", 0) == 0) {
                current = &SourcesOf(text);
                current->clear();
            } else if (current) {
                current->push_back(text.substr(0, text.rfind(':')));
            }
        }
    }
}

// A source's path inside the build or the source tree, or empty for one outside both (a system
// header), so that the folders the tree lies in take no part in telling sources apart.
std::string InTheTree(const std::string& source)
{
    std::string path = std::filesystem::path(source).lexically_normal().string();
    if (!path.empty() && path[0] != '/') {
        // A name the line tables keep relative to the folder it was compiled in.
        while (path.rfind("../", 0) == 0)
            path.erase(0, 3);
        return path;
    }
    for (const char* root : {TOVALINE_BUILD_TREE, TOVALINE_SOURCE_TREE}) {
        const std::string folder = std::filesystem::path(root).lexically_normal().string() + "/";
        if (path.rfind(folder, 0) == 0)
            return path.substr(folder.size());
    }
    return {};
}

bool HoldsAny(const std::string& source, const std::vector<std::string>& parts)
{
    const std::string path = InTheTree(source);
    if (path.empty())
        return false;
    for (const std::string& part : parts)
        if (path.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

std::vector<RecordedWrite> WritesOfTheLinkedCode(const std::vector<RecordedWrite>& writes,
                                                 const std::vector<std::string>& products,
                                                 const std::vector<std::string>& tests)
{
    // Each call's modules in order from the one that made it, with their places, and the call
    // without places.
    std::vector<std::pair<RecordedWrite, std::vector<std::pair<std::string, std::vector<std::string>>>>> mine;
    std::vector<std::string> places;
    for (const RecordedWrite& write : writes) {
        if (write.process != ::getpid())
            continue;
        RecordedWrite bare = write;
        std::vector<std::pair<std::string, std::vector<std::string>>> chain{NameAndPlaces(write.module)};
        bare.module = chain[0].first;
        bare.callers.clear();
        std::istringstream callers(write.callers);
        for (std::string token; std::getline(callers, token, ',');) {
            chain.push_back(NameAndPlaces(token));
            bare.callers += (bare.callers.empty() ? "" : ",") + chain.back().first;
        }
        for (const auto& [module, modulePlaces] : chain)
            places.insert(places.end(), modulePlaces.begin(), modulePlaces.end());
        mine.emplace_back(bare, chain);
    }
    ReadSourcesOf(places);
    std::vector<RecordedWrite> kept;
    for (const auto& [write, chain] : mine) {
        // The first source of the tree's on the way out decides; Qt's event delivery met before
        // any frame of the program makes the call the event loop's own, which is the code under
        // test's; a call with no frame in the program is kept too, and one whose frames in the
        // program are none of the tree's (the test framework's) is not.
        // A place the line tables do not name (code built without them, as the test framework
        // may be) is passed over, and fails the test only when no later place decides.
        bool inProgram = false;
        std::string unnamed;
        int decided = 0; // 1 kept, -1 the test's own
        for (const auto& [module, modulePlaces] : chain) {
            if (decided != 0)
                break;
            if (module == "(events)" && !inProgram) {
                decided = 1;
                break;
            }
            for (const std::string& place : modulePlaces) {
                inProgram = true;
                const std::vector<std::string>& sources = SourcesOf(place);
                if (sources.empty() || sources[0].find("??") != std::string::npos) {
                    unnamed = unnamed.empty() ? place : unnamed;
                    continue;
                }
                for (const std::string& source : sources) {
                    if (HoldsAny(source, tests)) {
                        decided = -1;
                        break;
                    }
                    if (HoldsAny(source, products)) {
                        decided = 1;
                        break;
                    }
                }
                if (decided != 0)
                    break;
            }
        }
        if (decided == 0 && !unnamed.empty())
            ADD_FAILURE() << "the program's line tables do not name the place " << unnamed << " of " << InWords(write);
        if (decided == 1 || (decided == 0 && !inProgram))
            kept.push_back(write);
    }
    return kept;
}

std::vector<RecordedWrite> WritesOutsideThePlatform(const std::vector<RecordedWrite>& writes)
{
    std::vector<RecordedWrite> outside;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const RecordedWrite& write = writes[i];
        if (write.module == kPlatformModule)
            continue;
        const int allowed = AllowedWriteOf(write);
        bool passes = allowed >= 0;
        if (passes && kAllowedWrites[allowed].folderOfALaterWrite) {
            // Each folder named holds a file the platform library names later.
            for (const std::string& folder : write.paths) {
                bool used = false;
                for (std::size_t later = i + 1; later < writes.size() && !used; ++later)
                    for (const std::string& path : writes[later].paths)
                        used = used || (writes[later].module == kPlatformModule && path.size() > folder.size() + 1 &&
                                        path.compare(0, folder.size() + 1, folder + "/") == 0);
                passes = passes && used;
            }
        }
        if (!passes)
            outside.push_back(write);
    }
    return outside;
}

} // namespace tovaline_test
