// The write recorder's record read back, and the short list of writes by name that
// other modules than the platform library may make.
#include <tovaline_testing/recorded_writes.h>

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdlib>
#include <fstream>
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
    {"libfontconfig.so", "open open64 openat openat64 mkdir rename unlink", "*/fontconfig/*",
     "fontconfig's cache of the fonts a burn-in draws with, which it writes whole into the user's cache folder",
     "fontconfig writes it only where the system's cache of a font folder is out of date"},
    {"libQuaymark.so", "open open64", "*/.*.lock", "an output's lock file, made new (O_CREAT|O_EXCL|O_NOFOLLOW)"},
    {"libQuaymark.so", "unlinkat", "*/.*.lock", "the run's own lock file, removed within its folder's held descriptor"},
    {"libQuaymark.so", "openat openat64", "*/.*.part",
     "an output's partial file, made new within the output folder's held descriptor"},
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

std::vector<RecordedWrite> WritesOutsideThePlatform(const std::vector<RecordedWrite>& writes)
{
    std::vector<RecordedWrite> outside;
    for (const RecordedWrite& write : writes)
        if (write.module != kPlatformModule && AllowedWriteOf(write) < 0)
            outside.push_back(write);
    return outside;
}

} // namespace tovaline_test
