// The write recorder's record read back, and the short list of writes by name that
// other modules than the platform library may make.
#include <tovaline_testing/recorded_writes.h>

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
};

// Each entry a module, its calls and names, and why they stay. Every entry is met by one
// of the programs' roads that the console's tests record (RecordedWrites), so that an
// entry no module needs any more is named and taken off; an entry whose writes only some
// machines make says why.
const AllowedWrite kAllowedWrites[] = {
    {"libsqlite3.so", "open open64 openat openat64 unlink",
     "*.db *.db-wal *.db-shm *.db-journal",
     "SQLite's own files of the registry: the database the platform opens, and the side files SQLite keeps beside it"},
    {"*", "open open64", "/proc/self/fd/*",
     "a descriptor's own entry, which names the file the process already holds: no other user can lay a file there"},
    {"Tovaline", "mkostemp mkostemp64 unlink", "*/Tovaline.*",
     "the console's capture of its libraries' output: a file made new under a name of its own in the temporary folder "
     "(a taken name is refused), whose name goes at once"},
    {"libQt6Core.so", "mkdir", "$XDG_RUNTIME_DIR",
     "Qt's check that the runtime folder the environment names is there, which makes it (0700) only when it is not"},
    {"libQt6Core.so", "open open64 mkdir unlink rename linkat chmod",
     "$XDG_CONFIG_HOME $XDG_CONFIG_HOME/* /proc/self/fd/*",
     "the GUI's settings file in the user's configuration folder, which Qt saves whole under its name beside a lock "
     "file (QSettings)",
     "only the GUI's end-to-end run saves settings; the console's roads do not"},
    {"libfontconfig.so", "open open64 openat openat64 mkdir rename unlink", "*/fontconfig/*",
     "fontconfig's cache of the fonts a burn-in draws with, which it writes whole into the user's cache folder",
     "fontconfig writes it only where the system's cache of a font folder is out of date"},
    {"libQuaymark.so", "unlinkat", "*/.*.lock", "the run's own lock file, removed within its folder's held descriptor"},
    {"libQuaymark.so", "openat openat64", "*/.",
     "the output folder's write probe: a file without a name (O_TMPFILE) in the folder's held descriptor"},
    {"libQuaymark.so", "mkdirat", "*", "an output folder, made within the descriptor of the folder above it"},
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
        if (flags < 0 ? each == word : fnmatch(each.c_str(), word.c_str(), flags) == 0)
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
    std::vector<RecordedWrite> writes;
    std::ifstream in(record, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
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

// A module's name and the place recorded with it ("name@0x1f00"), or none.
std::pair<std::string, std::string> NameAndPlace(const std::string& token)
{
    const std::size_t at = token.find("@0x");
    return at == std::string::npos ? std::make_pair(token, std::string())
                                   : std::make_pair(token.substr(0, at), token.substr(at + 1));
}

// The source file of each place in the program's line tables: the outermost of the functions
// inlined there, which is the one the place's code was written in.
std::map<std::string, std::string> SourcesOf(const std::vector<std::string>& places)
{
    std::map<std::string, std::string> sources;
    std::string command = "addr2line -a -i -e /proc/" + std::to_string(::getpid()) + "/exe";
    for (const std::string& place : places)
        command += " " + place;
    FILE* answer = ::popen((command + " 2>&1").c_str(), "r");
    if (!answer) {
        ADD_FAILURE() << "addr2line could not be started";
        return sources;
    }
    std::string current;
    char line[4096];
    while (std::fgets(line, sizeof line, answer)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.rfind("0x", 0) == 0) {
            // addr2line writes each address with sixteen digits.
            current = text;
            continue;
        }
        if (!current.empty())
            sources[current] = text.substr(0, text.rfind(':'));
    }
    ::pclose(answer);
    return sources;
}

bool HoldsAny(const std::string& path, const std::vector<std::string>& parts)
{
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
    // Each call's first place in the program, and the call without places.
    std::vector<std::pair<RecordedWrite, std::string>> mine;
    std::vector<std::string> places;
    for (const RecordedWrite& write : writes) {
        if (write.process != ::getpid())
            continue;
        RecordedWrite bare = write;
        std::string first;
        const auto [module, place] = NameAndPlace(write.module);
        bare.module = module;
        first = place;
        bare.callers.clear();
        std::istringstream callers(write.callers);
        for (std::string token; std::getline(callers, token, ',');) {
            const auto [caller, callerPlace] = NameAndPlace(token);
            bare.callers += (bare.callers.empty() ? "" : ",") + caller;
            if (first.empty())
                first = callerPlace;
        }
        if (!first.empty())
            places.push_back(first);
        mine.emplace_back(bare, first);
    }
    const std::map<std::string, std::string> sources = places.empty() ? std::map<std::string, std::string>()
                                                                        : SourcesOf(places);
    std::vector<RecordedWrite> kept;
    for (const auto& [write, place] : mine) {
        if (place.empty()) {
            kept.push_back(write);
            continue;
        }
        std::string source;
        for (const auto& [address, file] : sources)
            if (std::stoull(address, nullptr, 16) == std::stoull(place, nullptr, 16))
                source = file;
        if (source.empty() || source.find("??") != std::string::npos) {
            ADD_FAILURE() << "the program's line tables do not name the place " << place << " of " << InWords(write);
            continue;
        }
        if (HoldsAny(source, products) && !HoldsAny(source, tests))
            kept.push_back(write);
    }
    return kept;
}

std::vector<RecordedWrite> WritesOutsideThePlatform(const std::vector<RecordedWrite>& writes)
{
    std::vector<RecordedWrite> outside;
    for (const RecordedWrite& write : writes)
        if (write.module != kPlatformModule && AllowedWriteOf(write) < 0)
            outside.push_back(write);
    return outside;
}

} // namespace tovaline_test
