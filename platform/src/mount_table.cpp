/*
 * Reads the kernel's list of mounts and answers which mount holds a path and which network share
 * lies behind it. ReadMountTable loads the text and ParseMountInfo turns it into entries;
 * FindMount then picks the entry for a path, and NetworkShareOf turns that entry's source into a
 * //server/share name. Only the choice of file is shared state, guarded by a lock; the tables
 * belong to the caller and are not refreshed.
 */
#include "platform/mount_table.h"

#include "platform/text.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

std::mutex g_lock;
std::string g_file; // empty: the process's own table

// mountinfo writes space, tab, newline and backslash as octal escapes.
std::string unescape(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
        // Needs three characters after the backslash, otherwise it is kept as it stands. For
        // "\040" the sum is 0 × 64 + 4 × 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// The fields are views into the line and are valid only as long as its text. Runs of spaces
// produce no empty fields.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t end = line.find(' ', pos);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > pos)
            fields.push_back(line.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return fields;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> table;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string_view line = text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto fields = fieldsOf(line);
        // Zero can mean "no separator" because the search starts at field 6, after the fixed
        // fields. The number of optional fields varies, so type and source can be found only
        // relative to the dash: with none of them the dash is field 6, the type 7 and the source
        // 8.
        std::size_t dash = 0;
        for (std::size_t i = 6; i < fields.size(); ++i)
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        // A malformed line is skipped without giving up the rest, as is a mount point that isn't
        // an absolute path.
        if (fields.size() < 7 || dash == 0 || dash + 2 >= fields.size() || fields[4].empty() || fields[4][0] != '/')
            continue;
        table.push_back({unescape(fields[4]), std::string(fields[dash + 1]), unescape(fields[dash + 2])});
    }
    return table;
}

std::vector<MountEntry> ReadMountTable()
{
    std::string file;
    {
        // Held only while the name is copied, so that reading the file doesn't block
        // SetMountTableFile.
        std::lock_guard<std::mutex> hold(g_lock);
        file = g_file.empty() ? std::string("/proc/self/mountinfo") : g_file;
    }
    std::ifstream in(file);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

// Affects later reads only. An empty name goes back to the process's own table.
void SetMountTableFile(const std::string& file)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_file = file;
}

// Picks the longest mount point that contains the path, or null when none does. The match must end
// at a folder boundary: /mnt/a holds /mnt/a/x but not /mnt/ab. The result points into the table
// and is valid only while that is neither changed nor destroyed.
const MountEntry* FindMount(const std::vector<MountEntry>& table, std::string_view nativePath)
{
    const MountEntry* best = nullptr;
    for (const auto& entry : table) {
        const std::string& point = entry.mountPoint;
        const bool holds = point == "/" ? !nativePath.empty() && nativePath[0] == '/'
                                        : nativePath.substr(0, point.size()) == point &&
                                              (nativePath.size() == point.size() || nativePath[point.size()] == '/');
        // A later mount on the same point hides the earlier one.
        if (holds && (!best || point.size() >= best->mountPoint.size()))
            best = &entry;
    }
    return best;
}

bool IsNetworkFileSystem(std::string_view type)
{
    return type == "cifs" || type == "smb3" || type == "smbfs" || type == "nfs" || type == "nfs4";
}

// Accepts two spellings of a source, //server/share and server:/share; "host:/export/data/"
// becomes "//host/export/data". The result is empty when the file system isn't a network one or
// when server or share is missing.
std::wstring NetworkShareOf(const MountEntry& entry)
{
    if (!IsNetworkFileSystem(entry.type))
        return {};
    std::string server, share;
    if (entry.source.size() > 2 && entry.source[0] == '/' && entry.source[1] == '/') {
        const std::string rest = entry.source.substr(2);
        const auto slash = rest.find('/');
        if (slash == std::string::npos || slash == 0)
            return {};
        server = rest.substr(0, slash);
        share = rest.substr(slash + 1);
    } else {
        const auto colon = entry.source.find(':');
        if (colon == std::string::npos || colon == 0)
            return {};
        server = entry.source.substr(0, colon);
        share = entry.source.substr(colon + 1);
    }
    // Slashes at either end are dropped so that the joined name has exactly one between server and
    // share; a share made only of slashes ends up empty and is refused.
    while (!share.empty() && share.front() == '/')
        share.erase(share.begin());
    while (!share.empty() && share.back() == '/')
        share.pop_back();
    if (share.empty())
        return {};
    return L"//" + FromUtf8(server) + L"/" + FromUtf8(share);
}

} // namespace platform
