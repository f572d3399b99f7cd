/*
 * Free functions for path text, file names, file handles and monikers, with no state shared
 * between calls. NormalizePath is the centre of the text side: the normalising, equality,
 * descendant and local-path functions run their input through it and then compare or copy the
 * result. Other functions split, test or rewrite the text themselves, or ask the file system
 * through Win32 calls. The last group works through COM monikers and must balance each reference
 * it takes. Callers supply the buffers and their sizes in characters, and a null argument is
 * reported through the return value.
 */
#include "corbel/file_paths.h"

#include "path_text.h"
#include "text_format.h"

#include <platform/text.h>

#include <algorithm>
#include <cwctype>
#include <cwchar>
#include <iterator>

namespace {

// The length test has to come first because path[1] is read right after it. "c:" and "c:\x" have a
// drive; "c" and "1:\x" have none.
bool hasDrive(std::wstring_view path)
{
    return path.size() >= 2 && path[1] == L':' && std::iswalpha(static_cast<wint_t>(path[0]));
}

// Compares the whole base, ignoring case: "con" matches, "CON1" does not. The caller passes the
// name without its extension, so "nul.txt" is caught as well.
bool isReservedDeviceName(std::wstring_view base)
{
    static constexpr const wchar_t* kReserved[] = {
        L"CON",  L"PRN",  L"AUX",  L"CLOCK$", L"NUL",  L"COM1", L"COM2", L"COM3",
        L"COM4", L"COM5", L"COM6", L"COM7",   L"COM8", L"COM9", L"LPT1", L"LPT2",
        L"LPT3", L"LPT4", L"LPT5", L"LPT6",   L"LPT7", L"LPT8", L"LPT9"};
    for (const wchar_t* r : kReserved)
        if (platform::CompareNoCase(base, r) == 0)
            return true;
    return false;
}

// Characters a file name may never hold, wherever they stand.
bool isForbiddenAnywhere(wchar_t c)
{
    return c < 0x20 || c == L'"' || c == L'<' || c == L'>' || c == L'|' || c == L'*' || c == L'?';
}

// Kept apart from isForbiddenAnywhere because the folder part of a name may hold these characters,
// while its base and extension may not.
bool isPathSeparatorChar(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

} // namespace

namespace corbel {

// Drops trailing separators once more than one character stands, except the
// separator of a drive root; a path of separators only keeps one.
void StripTrailingSeparators(std::wstring& out)
{
    // A lone separator is a root and must survive; an empty string has nothing to strip.
    if (out.size() <= 1)
        return;
    size_t end = out.size();
    while (end > 0 && platform::IsPathSeparator(out[end - 1]))
        --end;
    // Gives a drive root its separator back. For "c:" followed by three separators, end falls to
    // 2, out[1] is the colon, and end goes up to 3, leaving the drive and one separator. A path
    // without trailing separators fails the first test and stays as it is.
    if (end < out.size() && end > 0 && out[end - 1] == L':')
        ++end;
    // An end of 0 means the text was separators throughout, so one is kept as the root.
    out.resize(end == 0 ? 1 : end);
}

// Rewrites separators to the platform's own, merges repeated ones and strips those at the end. It
// works on the text alone: "." and ".." stay as they are, and the path need not exist. Empty input
// gives an empty result.
std::wstring NormalizePath(std::wstring_view path, bool lowerCase)
{
    std::wstring out;
    out.reserve(path.size());
    size_t i = 0;
    int leading = 0;
    while (i < path.size() && platform::IsPathSeparator(path[i])) {
        // Up to two leading separators are kept, since a network path starts with two;
        // KQGetLocalPathName tests for one after normalising. Three or more shrink to two.
        if (leading < 2)
            out += platform::kPathSeparator;
        ++leading;
        ++i;
    }
    // The loop above has used up the leading run, so the next character is not a separator and
    // this can start out false.
    bool lastWasSeparator = false;
    for (; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (platform::IsPathSeparator(c)) {
            if (!lastWasSeparator)
                out += platform::kPathSeparator;
            lastWasSeparator = true;
            continue;
        }
        lastWasSeparator = false;
        out += c;
    }
    if (lowerCase)
        out = platform::ToLower(out);
    // This also reduces a path made of two leading separators and nothing else to a single one.
    StripTrailingSeparators(out);
    return out;
}

} // namespace corbel

HRESULT KQFilePathNormalizeEx(const wchar_t* source, wchar_t* destination, UINT size, BOOL lowerCase)
{
    if (!source || !destination)
        return E_POINTER;
    // With no room even for the terminator nothing is written. Leaving here also keeps size - 1
    // below from wrapping around.
    if (size == 0)
        return S_OK;
    std::wstring normal = corbel::NormalizePath(source, lowerCase != FALSE);
    // A result that does not fit is cut, and the call still returns S_OK. The cut can land just
    // after a separator, so the end is stripped again: with size 4, "ab\cd" is cut to "ab\" and
    // ends up as "ab".
    if (normal.size() > size - 1) {
        normal.resize(size - 1);
        corbel::StripTrailingSeparators(normal);
    }
    // The extra character is the terminator, which fits because the text is at most size - 1 long.
    std::wmemcpy(destination, normal.c_str(), normal.size() + 1);
    return S_OK;
}

HRESULT KQFilePathNormalize(const wchar_t* source, wchar_t* destination, UINT size)
{
    return KQFilePathNormalizeEx(source, destination, size, TRUE);
}

// Compares normalised, lower-cased text without touching the disk, so two names for one file
// through a link count as different. Null equals nothing, not even another null.
BOOL KQArePathsEqual(const wchar_t* first, const wchar_t* second)
{
    if (!first || !second)
        return FALSE;
    return corbel::NormalizePath(first, true) == corbel::NormalizePath(second, true) ? TRUE : FALSE;
}

// Compares what the paths open, not how they are spelled: two files are the same when volume
// serial number and both halves of the file index agree. S_FALSE stands for different files and
// also for a file that could not be opened or queried.
HRESULT KQFilePathsAreEquivalent(const wchar_t* first, const wchar_t* second)
{
    if (!first || !second)
        return E_POINTER;
    // Both handles stay open until the comparison is done, because a file index identifies a file
    // reliably just while that file is open.
    HANDLE a = CreateFileW(first, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE b = CreateFileW(second, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HRESULT hr = S_FALSE;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (a != INVALID_HANDLE_VALUE && b != INVALID_HANDLE_VALUE && GetFileInformationByHandle(a, &ia) &&
        GetFileInformationByHandle(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
        ia.nFileIndexLow == ib.nFileIndexLow && ia.nFileIndexHigh == ib.nFileIndexHigh)
        hr = S_OK;
    if (a != INVALID_HANDLE_VALUE)
        CloseHandle(a);
    if (b != INVALID_HANDLE_VALUE)
        CloseHandle(b);
    return hr;
}

// Tests by text whether candidate lies under ancestor; a path counts as its own descendant. The
// drives are compared first, then the rest of both paths, normalised and lower-cased.
BOOL KQIsDescendentPath(const wchar_t* ancestor, const wchar_t* candidate)
{
    if (!ancestor || !candidate)
        return FALSE;
    std::wstring_view a(ancestor), c(candidate);
    const std::wstring_view driveA = hasDrive(a) ? a.substr(0, 2) : std::wstring_view{};
    const std::wstring_view driveC = hasDrive(c) ? c.substr(0, 2) : std::wstring_view{};
    // Two paths without a drive compare equal here as empty views; a drive on one side alone gives
    // FALSE.
    if (platform::CompareNoCase(driveA, driveC) != 0)
        return FALSE;
    a.remove_prefix(driveA.size());
    c.remove_prefix(driveC.size());
    // Leading separators are dropped on both sides, so "c:\a" and "c:a" are treated alike.
    while (!a.empty() && platform::IsPathSeparator(a.front()))
        a.remove_prefix(1);
    while (!c.empty() && platform::IsPathSeparator(c.front()))
        c.remove_prefix(1);

    std::wstring na = corbel::NormalizePath(a, true);
    const std::wstring nc = corbel::NormalizePath(c, true);
    // The ancestor was just a drive or a root, and everything on the same drive lies under it.
    if (na.empty())
        return TRUE;
    if (platform::IsPathSeparator(na.back()))
        na.pop_back();
    if (nc.size() < na.size())
        return FALSE;
    // The match must end at a separator. For "foo" and "foobar", nc[3] is "b", so the answer is
    // FALSE; in "foo\bar" the same position holds a separator and the prefix test decides.
    if (nc.size() > na.size() && !platform::IsPathSeparator(nc[na.size()]))
        return FALSE;
    return nc.compare(0, na.size(), na) == 0 ? TRUE : FALSE;
}

// Joins in place and either writes the whole result or leaves the buffer untouched. Both texts
// must be non-empty, which also makes buffer[have - 1] a valid read.
BOOL KQPathAppend_s(wchar_t* buffer, size_t size, const wchar_t* more)
{
    if (!buffer || !more || !*buffer || !*more)
        return FALSE;
    const size_t have = std::wcslen(buffer);
    const size_t add = std::wcslen(more);
    const bool separator = !platform::IsPathSeparator(buffer[have - 1]) && !platform::IsPathSeparator(more[0]);
    // Reaching size is already too much because of the terminator. "a" and "bc" need 1 + 1 + 2 = 4
    // characters, so a buffer of 5 is enough and one of 4 is refused.
    if (have + (separator ? 1 : 0) + add >= size)
        return FALSE;
    if (separator)
        buffer[have] = platform::kPathSeparator;
    std::wmemcpy(buffer + have + (separator ? 1 : 0), more, add + 1);
    return TRUE;
}

BOOL KQIsNetworkPath(const wchar_t* path)
{
    if (!path)
        return FALSE;
    return platform::IsNetworkPath(path) ? TRUE : FALSE;
}

// Accepts a lone separator, with or without a drive, and a bare drive such as "c:". An empty path
// has neither part and gives FALSE.
BOOL KQIsRootDir(const wchar_t* path)
{
    wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    if (!path || _wsplitpath_s(path, drive, _MAX_DRIVE, dir, _MAX_DIR, fname, _MAX_FNAME, ext, _MAX_EXT) != 0)
        return FALSE;
    const bool lone = dir[0] != 0 && platform::IsPathSeparator(dir[0]) && dir[1] == 0;
    if (lone && !fname[0] && !ext[0])
        return TRUE;
    return !dir[0] && drive[0] && !fname[0] && !ext[0] ? TRUE : FALSE;
}

// Serves paths that already are network paths, normalised with their case kept. The destination is
// emptied before path is checked, so a failure with a usable buffer leaves an empty string.
HRESULT KQGetUniversalName(const wchar_t* path, wchar_t* destination, UINT size)
{
    if (!destination || size == 0)
        return E_INVALIDARG;
    *destination = 0;
    if (!path)
        return E_INVALIDARG;
    if (KQIsNetworkPath(path))
        return KQFilePathNormalizeEx(path, destination, size, FALSE);
    // No network drive or local share gives a local path a network name here.
    return STG_E_PATHNOTFOUND;
}

HRESULT KQGetLocalPathName(const wchar_t* path, wchar_t* destination, UINT size)
{
    if (!path || !destination || size < 3)
        return E_INVALIDARG;
    *destination = 0;
    // The case is kept: on this platform's file systems it tells files apart.
    const std::wstring normal = corbel::NormalizePath(path, false);
    if (KQIsNetworkPath(normal.c_str()))
        return STG_E_PATHNOTFOUND; // no drive or share leads to another machine's or this one's share
    // A failed conversion, for instance when the full path does not fit in size, may leave partial
    // text, so the destination is emptied again.
    if (!_wfullpath(destination, normal.c_str(), size)) {
        *destination = 0;
        return STG_E_PATHNOTFOUND;
    }
    return S_OK;
}

// Checks that the path exists and hands it on as it stands; no short name is expanded. An empty
// path, one of MAX_PATH characters or more, a missing file and a failed copy share one error code.
HRESULT KQGetLongPathName(const wchar_t* path, wchar_t* destination, UINT size)
{
    if (!path || !destination)
        return E_INVALIDARG;
    const size_t length = std::wcslen(path);
    if (length == 0 || length >= MAX_PATH || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return corbel::detail::CopyToBuffer(path, destination, size) ? S_OK : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

BOOL IsDriveOrPathSubstituted(const wchar_t*) { return FALSE; }

// The name may carry a folder, which is held to looser rules than the base and extension. Since
// the whole text is shorter than MAX_PATH, every part fits its buffer.
BOOL KQIsValidFileName(const wchar_t* name)
{
    if (!name || std::wcslen(name) >= MAX_PATH)
        return FALSE;
    wchar_t dir[MAX_PATH], fname[MAX_PATH], ext[MAX_PATH];
    if (_wsplitpath_s(name, nullptr, 0, dir, MAX_PATH, fname, MAX_PATH, ext, MAX_PATH) != 0)
        return FALSE;
    const std::wstring_view base(fname);
    // Refuses an empty base as well as one made of spaces.
    if (base.find_first_not_of(L' ') == std::wstring_view::npos)
        return FALSE;
    if (isReservedDeviceName(base))
        return FALSE;
    // The drive, if any, went into neither part; its colon is a separator.
    for (const wchar_t* p = dir; *p; ++p)
        if (isForbiddenAnywhere(*p))
            return FALSE;
    for (const wchar_t* part : {static_cast<const wchar_t*>(fname), static_cast<const wchar_t*>(ext)})
        for (const wchar_t* p = part; *p; ++p)
            if (isForbiddenAnywhere(*p) || isPathSeparatorChar(*p))
                return FALSE;
    // These words are refused as a base in any case and with any extension, so "cache.dat" fails
    // while "cache2.dat" passes.
    for (const wchar_t* taken : {L"File", L"FileStills", L"Cache"})
        if (platform::CompareNoCase(base, taken) == 0)
            return FALSE;
    return TRUE;
}

// Replaces characters one for one, so the length stays the same and the buffer need not grow:
// "a:b?.txt" becomes "a_b_.txt". Separators are replaced too, so pass a bare name, not a full
// path. Reserved names such as "CON" go through unchanged and KQIsValidFileName still refuses
// them.
void KQCleanWin32FileName(wchar_t* name)
{
    if (!name)
        return;
    for (wchar_t* p = name; *p; ++p) {
        const wchar_t c = *p;
        if (c < 32 || c == L'"' || c == L'*' || c == L'/' || c == L':' || c == L'<' || c == L'>' || c == L'?' ||
            c == L'\\' || c == L'|')
            *p = L'_';
    }
}

namespace {

// Puts the Win32 prefix that lifts the MAX_PATH limit in front of the path. A path that already
// starts with it is returned unchanged, so the prefix is not doubled.
std::wstring longPathForm(const wchar_t* path)
{
    static constexpr std::wstring_view kPrefix = L"\\\\?\\";
    std::wstring_view p(path);
    if (p.substr(0, kPrefix.size()) == kPrefix)
        return std::wstring(p);
    return std::wstring(kPrefix) + std::wstring(p);
}

} // namespace

HANDLE KQCreateFile(const wchar_t* path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    // Fails the way CreateFileW does, with a last error and INVALID_HANDLE_VALUE, so callers need
    // one kind of check.
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The temporary string lives until the end of this full expression, so its pointer stays valid
    // throughout the call.
    return CreateFileW(longPathForm(path).c_str(), access, shareMode, security, disposition, flagsAndAttributes,
                       templateFile);
}

DWORD KQGetFileAttributes(const wchar_t* path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(longPathForm(path).c_str());
}

HRESULT KQGetSegmentFileExtension(wchar_t* buffer, UINT size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    static constexpr wchar_t kSegment[] = L".Segment";
    // Leaves room for the terminator and cuts the text if need be: with size 4, count is 3 and the
    // buffer gets ".Se", still with S_OK. The test for size 0 above keeps size - 1 from wrapping.
    const size_t count = std::min<size_t>(std::size(kSegment) - 1, size - 1);
    std::wmemcpy(buffer, kSegment, count);
    buffer[count] = L'\0';
    return S_OK;
}

HRESULT KQCreateFileMoniker(const wchar_t* path, IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    return CreateFileMoniker(path, moniker);
}

// On success the caller owns both the bind context and the storage and must release them. On
// failure after the argument check, neither is handed out.
HRESULT KQGetStorageOfMonikerForRead(IMoniker* moniker, IBindCtx** context, IStorage** storage)
{
    if (!moniker || !context || !storage)
        return E_POINTER;
    *context = nullptr;
    *storage = nullptr;
    HRESULT hr = platform::CreateBindContext(nullptr, context);
    if (FAILED(hr))
        return hr;
    // Read access is the zero value among the STGM flags, so naming the share mode alone asks for
    // reading while others may not write. The final 0 sets no deadline.
    BIND_OPTS options{sizeof(BIND_OPTS), 0, STGM_SHARE_DENY_WRITE, 0};
    hr = (*context)->SetBindOptions(&options);
    if (SUCCEEDED(hr))
        hr = moniker->BindToStorage(*context, nullptr, IID_IStorage, reinterpret_cast<void**>(storage));
    // A bind that reports success without a storage is turned into a failure, so S_OK guarantees a
    // usable pointer.
    if (SUCCEEDED(hr) && !*storage)
        hr = E_FAIL;
    if (FAILED(hr)) {
        if (*storage)
            (*storage)->Release();
        *storage = nullptr;
        (*context)->Release();
        *context = nullptr;
    }
    return hr;
}

HRESULT KQGetFilePathFromMoniker(IMoniker* moniker, wchar_t* destination, UINT size)
{
    if (!moniker || !destination)
        return E_POINTER;
    // A composite names the file with its first part.
    IMoniker* part = nullptr;
    // A simple moniker may return success with no enumerator, hence the extra pointer test. TRUE
    // enumerates from the first part onwards.
    IEnumMoniker* parts = nullptr;
    if (SUCCEEDED(moniker->Enum(TRUE, &parts)) && parts) {
        ULONG fetched = 0;
        if (parts->Next(1, &part, &fetched) != S_OK || fetched != 1)
            part = nullptr;
        parts->Release();
    }
    // Without parts the moniker stands for itself. The added reference balances the Release at the
    // end, which then serves both cases.
    if (!part) {
        part = moniker;
        part->AddRef();
    }
    IBindCtx* context = nullptr;
    HRESULT hr = platform::CreateBindContext(nullptr, &context);
    LPOLESTR name = nullptr;
    if (SUCCEEDED(hr))
        hr = part->GetDisplayName(context, nullptr, &name);
    if (SUCCEEDED(hr)) {
        const size_t length = name ? std::wcslen(name) : 0;
        // The terminator must fit too, so size 0 fails even for an empty name. The destination is
        // left alone on failure.
        if (length + 1 > size)
            hr = E_INVALIDARG;
        else
            std::wmemcpy(destination, name ? name : L"", length + 1);
    }
    // The display name comes from the COM task allocator; freeing null does nothing, so the
    // failure paths can share this line.
    CoTaskMemFree(name);
    if (context)
        context->Release();
    part->Release();
    return hr;
}
