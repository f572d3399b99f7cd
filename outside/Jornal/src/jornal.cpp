/*
 * Turns ini text into a list of prefix pairs and rewrites paths with it, next to stateless helpers
 * that split a path or express it as a network share. Initialize parses outside the lock and then
 * swaps the links in under it; resolving and enumerating hold the same lock while they read, so
 * they see a whole table. A user count decides when the links are dropped. Texts leave through one
 * malloc-based helper, and its callers null the out pointer first, so a failed call leaves null
 * there.
 */
#include "jornal/jornal.h"

#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/mount_table.h>
#include <platform/text.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <mutex>
#include <sstream>

namespace jornal {

namespace {

// Carriage return counts as blank because lines are cut at the newline alone, so a file with CRLF
// endings parses like one with LF.
std::wstring trim(std::wstring_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == L' ' || text[b] == L'\t' || text[b] == L'\r'))
        ++b;
    while (e > b && (text[e - 1] == L' ' || text[e - 1] == L'\t' || text[e - 1] == L'\r'))
        --e;
    return std::wstring(text.substr(b, e - b));
}

bool isAbsolute(const std::wstring& path)
{
    return (!path.empty() && platform::IsPathSeparator(path[0])) ||
           (path.size() > 2 && path[1] == L':' && platform::IsPathSeparator(path[2]));
}

// The prefix without trailing separators (a lone root keeps its one).
std::wstring withoutTrailingSeparators(std::wstring path)
{
    // The size test keeps "/" from shrinking to an empty text, which would no longer pass as
    // absolute. "/archive/reel2/" becomes "/archive/reel2", the form the boundary test in
    // KQResolvePathW relies on.
    while (path.size() > 1 && platform::IsPathSeparator(path.back()))
        path.pop_back();
    return path;
}

// Both users and links may be touched only with lock held. Pointers into links are good only for
// as long as the lock is.
struct Table {
    std::mutex lock;
    int users = 0;
    std::vector<Link> links;
};

Table& table()
{
    // Built on first use, so it is ready even for a call made during static initialization
    // elsewhere.
    static Table t;
    return t;
}

// Copies the text into a terminated buffer that the caller owns. An empty text still gives a
// one-character buffer, not null; on failure *out is left untouched.
int handOut(std::wstring_view text, wchar_t** out)
{
    auto* copy = static_cast<wchar_t*>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return KQJORNAL_OUTOFMEMORY;
    std::wmemcpy(copy, text.data(), text.size());
    copy[text.size()] = L'\0';
    *out = copy;
    return KQJORNAL_OK;
}

// Where the name starts: after the last separator.
std::size_t nameStart(std::wstring_view path)
{
    const std::size_t slash = platform::LastPathSeparator(path);
    return slash == std::wstring_view::npos ? 0 : slash + 1;
}

enum class Part { Base, Ext, Folder, Name };

// The extension starts at the last dot of the name and includes it: "a001.0001.dpx" gives base
// "a001.0001" and extension ".dpx". Dots in folder names do not count, since only the name is
// searched.
int splitPart(const wchar_t* path, wchar_t** out, Part part)
{
    if (!path || !out)
        return KQJORNAL_POINTER;
    *out = nullptr;
    const std::wstring_view p(path);
    const std::size_t start = nameStart(p);
    const std::wstring_view name = p.substr(start);
    const std::size_t dot = name.find_last_of(L'.');
    std::wstring_view answer;
    switch (part) {
    case Part::Name: answer = name; break;
    // A dot in first place marks a hidden name, not an extension, so ".hidden" is all base.
    case Part::Base: answer = dot == std::wstring_view::npos || dot == 0 ? name : name.substr(0, dot); break;
    case Part::Ext: answer = dot == std::wstring_view::npos || dot == 0 ? std::wstring_view() : name.substr(dot); break;
    case Part::Folder: {
        // Drops the separators between folder and name but stops at one character, so "/.hidden"
        // has folder "/". A path without separators has start 0 and gives an empty folder.
        std::size_t end = start;
        while (end > 1 && platform::IsPathSeparator(p[end - 1]))
            --end;
        answer = p.substr(0, end);
        break;
    }
    }
    const int r = handOut(answer, out);
    // An empty part reports KQJORNAL_NOTHING yet still hands out an allocated empty text, which
    // must be freed as well.
    return r == KQJORNAL_OK && answer.empty() ? KQJORNAL_NOTHING : r;
}

} // namespace

// Keeps links in file order, duplicates included. Section headers are passed over, so links count
// whatever section they stand in.
std::vector<Link> ParseTable(std::string_view text, std::vector<int>* skipped)
{
    std::vector<Link> links;
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string_view raw = text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // Counted before blank and comment lines are dropped, so the numbers match those of a text
        // editor.
        ++number;
        const std::wstring line = trim(platform::FromUtf8(raw));
        if (line.empty() || line[0] == L';' || line[0] == L'#' || (line[0] == L'[' && line.back() == L']'))
            continue;
        // The first equals sign splits the line: a new prefix may contain one, an old prefix
        // cannot.
        const std::size_t eq = line.find(L'=');
        Link link;
        if (eq != std::wstring::npos) {
            link.oldPrefix = withoutTrailingSeparators(trim(std::wstring_view(line).substr(0, eq)));
            link.newPrefix = withoutTrailingSeparators(trim(std::wstring_view(line).substr(eq + 1)));
        }
        if (eq == std::wstring::npos || !isAbsolute(link.oldPrefix) || !isAbsolute(link.newPrefix)) {
            if (skipped)
                skipped->push_back(number);
            continue;
        }
        links.push_back(std::move(link));
    }
    return links;
}

} // namespace jornal

using namespace jornal;

// A failure returns before the user count rises, so it must not be paired with KQTerminateJornal
// and leaves the current table as it was.
int KQInitializeJornalW(const wchar_t* iniPath)
{
    std::vector<Link> links;
    if (iniPath) {
        std::string native;
        DWORD error = 0;
        if (!platform::ToNativePath(iniPath, native, error))
            return KQJORNAL_FAIL;
        std::ifstream in(native, std::ios::binary);
        if (!in)
            return KQJORNAL_FAIL;
        std::stringstream text;
        text << in.rdbuf();
        std::vector<int> skipped;
        links = ParseTable(text.str(), &skipped);
        for (int line : skipped)
            OutputDebugStringA(("jornal.ini: line " + std::to_string(line) + " is not \"old = new\" with two " +
                                "absolute paths; skipped\n")
                                   .c_str());
    }
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    // A nested call with a path replaces the table for every user; a nested call with null only
    // adds a user and keeps the links.
    if (t.users++ == 0 || iniPath)
        t.links = std::move(links);
    return KQJORNAL_OK;
}

int KQTerminateJornal()
{
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    // The count stops at zero, so a surplus call does nothing.
    if (t.users > 0 && --t.users == 0)
        t.links.clear();
    return KQJORNAL_OK;
}

// Picks the longest old prefix that ends at a folder boundary and puts the new prefix in its
// place. A path no link covers is handed back unchanged with KQJORNAL_OK.
int KQResolvePathW(const wchar_t* path, wchar_t** resolved)
{
    if (!path || !resolved)
        return KQJORNAL_POINTER;
    *resolved = nullptr;
    const std::wstring_view p(path);
    if (p.empty())
        return KQJORNAL_FAIL;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const Link* best = nullptr;
    for (const auto& link : t.links) {
        const std::wstring& old = link.oldPrefix;
        // The length test also keeps p[i] below in range. On equal lengths the earlier link stays.
        if (p.size() < old.size() || (best && old.size() <= best->oldPrefix.size()))
            continue;
        bool same = true;
        for (std::size_t i = 0; i < old.size() && same; ++i)
            same = p[i] == old[i] || (platform::IsPathSeparator(p[i]) && platform::IsPathSeparator(old[i]));
        // "/media/old" must not match "/media/oldest", so the prefix has to end the path or be
        // followed by a separator. A lone root already ends in one and needs no other.
        if (same && (p.size() == old.size() || platform::IsPathSeparator(p[old.size()]) ||
                     (old.size() == 1 && platform::IsPathSeparator(old[0]))))
            best = &link;
    }
    if (!best)
        return handOut(p, resolved);
    std::wstring out = best->newPrefix;
    std::wstring_view rest = p.substr(best->oldPrefix.size());
    // Only a root prefix leaves a rest without a leading separator: "/" to "/new" turns "/a" into
    // "/new" plus "a", which needs one between.
    if (!rest.empty() && !platform::IsPathSeparator(rest[0]) && !out.empty() && !platform::IsPathSeparator(out.back()))
        out += platform::kPathSeparator;
    // The opposite case: "/old" to "/" turns "/old/x" into "/" plus "/x", and one of the two has
    // to go.
    if (!rest.empty() && platform::IsPathSeparator(rest[0]) && !out.empty() && platform::IsPathSeparator(out.back()))
        rest.remove_prefix(1);
    out += rest;
    return handOut(out, resolved);
}

int KQGetFileBaseW(const wchar_t* path, wchar_t** out)
{
    return splitPart(path, out, Part::Base);
}
int KQGetFileExtW(const wchar_t* path, wchar_t** out)
{
    return splitPart(path, out, Part::Ext);
}
int KQGetFilePathW(const wchar_t* path, wchar_t** out)
{
    return splitPart(path, out, Part::Folder);
}
int KQGetFileNameW(const wchar_t* path, wchar_t** out)
{
    return splitPart(path, out, Part::Name);
}

int KQConvertPathToUNCW(const wchar_t* path, wchar_t** out)
{
    if (!path || !out)
        return KQJORNAL_POINTER;
    *out = nullptr;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return KQJORNAL_FAIL;
    const auto mounts = platform::ReadMountTable();
    const platform::MountEntry* mount = platform::FindMount(mounts, native);
    const std::wstring share = mount ? platform::NetworkShareOf(*mount) : std::wstring();
    // Also covers a path without a mount, so mount is not null below.
    if (share.empty())
        return KQJORNAL_NOTHING;
    // For a mount at "/mnt/reels", "/mnt/reels/day1/a.mxf" leaves "/day1/a.mxf"; its leading slash
    // is cut before joining. The mount point itself gives the bare share.
    const std::string rest = mount->mountPoint == "/" ? native.substr(1) : native.substr(mount->mountPoint.size());
    return handOut(
        rest.empty() ? share : platform::JoinPath(share, platform::FromUtf8(rest.substr(rest[0] == '/' ? 1 : 0))), out);
}

// The lock is taken per call, so a table replaced between two calls can shift the entries of a
// caller counting upwards.
int KQGetJornalEntryW(unsigned long* index, wchar_t** oldPrefix, wchar_t** newPrefix)
{
    if (!index || !oldPrefix || !newPrefix)
        return KQJORNAL_POINTER;
    *oldPrefix = *newPrefix = nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    if (*index >= t.links.size())
        return KQJORNAL_NOTHING;
    const Link& link = t.links[*index];
    int r = handOut(link.oldPrefix, oldPrefix);
    if (r == KQJORNAL_OK)
        r = handOut(link.newPrefix, newPrefix);
    // Hands out both texts or neither. If the first copy failed, *oldPrefix is null and free does
    // nothing.
    if (r != KQJORNAL_OK) {
        std::free(*oldPrefix);
        *oldPrefix = nullptr;
    }
    return r;
}
