/*
 * Keeps library-wide settings and offers helpers for film type names, file checks and timecode
 * text. The thread counts and the two RED options live in one function-level static that the
 * getters and setters share. Timecode text is brought to a fixed form, parsed as SMPTE in a time
 * format and, in GetTimecodeInDomain, checked against the original text as well. Paths pass
 * through FileSystemPath before they reach the file system.
 */
#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>

#include "value_domains.h"

#include <kestral/threads.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {
namespace {

constexpr int kMinimumThreads = 2;
constexpr int kMaximumThreads = 8;
constexpr int kDefaultLocalThreads = 2;
// Lies outside the accepted 2 to 8, so the setter never stores it and it can stand for a count not
// chosen yet.
constexpr int kUnsetThreads = -1;
constexpr std::size_t kTimecodeLength = 8;
constexpr std::size_t kTimecodeGroups = 4;
constexpr std::size_t kMaximumGroupDigits = 2;

struct LibrarySettings {
    int localThreads = kUnsetThreads;
    int remoteThreads = kUnsetThreads;
    RED_TAPENAME_STYLE tapenameStyle = RED_TAPENAME_FILENAME;
    bool forceMinimumColorVersion = false;
};

LibrarySettings& Settings()
{
    static LibrarySettings settings;
    return settings;
}

// Indexed by the value of EDGECODE_FILM_TYPE, so the order must follow the enumeration. Entry 0
// has no name, and GetFilmType takes EC_FILM_35MM_3PERF_C as the last entry; a type added after it
// needs a name here and a new limit there.
const wchar_t* const kFilmTypeNames[] = {
    nullptr,
    L"16mm 20 fpc",
    L"16mm 40 fpc",
    L"35mm 2 perfs",
    L"35mm 3 perfs?",
    L"35mm 4 perfs",
    L"35mm 8 perfs",
    L"65mm 5 perfs",
    L"65mm 8 perfs",
    L"65mm 10 perfs",
    L"65mm 15 perfs",
    L"35mm 8 perfs",
    L"35mm 3 perfs(22, 21, 21 fpc)",
    L"35mm 3 perfs(21, 22, 21 fpc)",
    L"35mm 3 perfs(21, 21, 22 fpc)",
};

struct DisplayRow {
    EDGECODE_FILM_TYPE filmType;
    const wchar_t* name;
};

const DisplayRow kDisplayFilmTypes[] = {
    {EC_FILM_NONE, L""},
    {EC_FILM_16MM_20, L"16mm 20 frames"},
    {EC_FILM_16MM_40, L"16mm 40 frames"},
    {EC_FILM_35MM_2PERF, L"35 mm 2 perfs"},
    {EC_FILM_35MM_3PERF_C, L"35 mm 3 perfs(21, 21, 22 fpc)"},
    {EC_FILM_35MM_3PERF_B, L"35 mm 3 perfs(21, 22, 21 fpc)"},
    {EC_FILM_35MM_3PERF_A, L"35 mm 3 perfs(22, 21, 21 fpc)"},
    {EC_FILM_35MM_4PERF, L"35 mm 4 perfs"},
    {EC_FILM_35MM_8PERF, L"35 mm 8 perfs"},
    {EC_FILM_35MM_8PERF_4, L"35 mm Vista"},
    {EC_FILM_65MM_5PERF, L"65 mm 5 perfs"},
    {EC_FILM_65MM_8PERF, L"65 mm 8 perfs"},
    {EC_FILM_65MM_10PERF, L"65 mm 10 perfs"},
    {EC_FILM_65MM_15PERF, L"65 mm 15 perfs"},
};

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The file-system form of a path; empty when the path is empty or too long to name a file.
std::string FileSystemPath(const std::wstring& path)
{
    if (path.empty())
        return {};
    // Paths reach the library in the system's own form ("\\" separators, drives),
    // which the file system must see as the file they name.
    std::string narrow;
    DWORD error = 0;
    // A null inside the text would end the name early once it is passed on as a C string, and a
    // different file would be tested.
    if (path.find(L'\0') != std::wstring::npos || !platform::ToNativePath(path, narrow, error))
        return {};
    // PATH_MAX counts the closing null, so a name of exactly that many bytes is already too long.
    if (narrow.size() >= PATH_MAX)
        return {};
    return narrow;
}

// The timecode text ready for the SMPTE reader, or false when digits would be lost
// or a field would be guessed.
bool NormaliseTimecodeText(const std::wstring& text, std::wstring& out)
{
    std::wstring copy = text;
    bool digitsOnly = !copy.empty();
    for (wchar_t c : copy)
        digitsOnly = digitsOnly && IsDigit(c);
    // Digits alone are padded on the left and split into pairs: "123" becomes "00000123" and then
    // "00:00:01:23". Nine digits or more are refused, as they do not fit the four fields.
    if (digitsOnly) {
        if (copy.size() > kTimecodeLength)
            return false;
        copy.insert(0, kTimecodeLength - copy.size(), L'0');
        out = copy.substr(0, 2) + L":" + copy.substr(2, 2) + L":" + copy.substr(4, 2) + L":" + copy.substr(6, 2);
        return true;
    }
    // Padding completes a short first field: "1:2:3:4" becomes "01:2:3:4" and keeps its four
    // groups, while "1:00:00" becomes "01:00:00" and is refused below for having three. Empty text
    // turns into eight zeros, a run longer than two digits, and is refused as well.
    if (copy.size() < kTimecodeLength)
        copy.insert(0, kTimecodeLength - copy.size(), L'0');
    // Separators at the usual places become ":"; a digit there is never overwritten.
    for (std::size_t position : {2u, 5u, 8u})
        if (position < copy.size() && !IsDigit(copy[position]) && copy[position] != L':' && copy[position] != L';')
            copy[position] = L':';
    std::size_t groups = 0;
    std::size_t run = 0;
    for (wchar_t c : copy) {
        if (IsDigit(c)) {
            if (run++ == 0)
                ++groups;
            if (run > kMaximumGroupDigits)
                return false;
        } else {
            run = 0;
        }
    }
    // A text with separators names all four fields: "01:00:00" could be hours or
    // minutes first, and is never guessed. One without digits is no time.
    if (groups != 0 && groups != kTimecodeGroups)
        return false;
    out = copy;
    return true;
}

} // namespace

void GetMinimumMaximumProcessors(int& minimum, int& maximum, int& defaultLocal, int& defaultRemote)
{
    minimum = kMinimumThreads;
    maximum = kMaximumThreads;
    defaultLocal = kDefaultLocalThreads;
    // Widened before adding one, so the sum cannot overflow. Four processors give 5 remote
    // threads, and sixteen give the maximum of 8.
    const long long remote = static_cast<long long>(KQGetNumProcessors()) + 1;
    defaultRemote = remote < kMaximumThreads ? static_cast<int>(remote) : kMaximumThreads;
}

void GetLocalAndRemoteProcessors(int& local, int& remote)
{
    LibrarySettings& settings = Settings();
    // Defaults are filled in on the first read and then kept. Each count is tested on its own, so
    // one set earlier is not replaced while the other is still unset.
    if (settings.localThreads == kUnsetThreads || settings.remoteThreads == kUnsetThreads) {
        int minimum = 0;
        int maximum = 0;
        int defaultLocal = 0;
        int defaultRemote = 0;
        GetMinimumMaximumProcessors(minimum, maximum, defaultLocal, defaultRemote);
        if (settings.localThreads == kUnsetThreads)
            settings.localThreads = defaultLocal;
        if (settings.remoteThreads == kUnsetThreads)
            settings.remoteThreads = defaultRemote;
    }
    local = settings.localThreads;
    remote = settings.remoteThreads;
}

void SetLocalAndRemoteProcessors(int local, int remote)
{
    int minimum = 0;
    int maximum = 0;
    int defaultLocal = 0;
    int defaultRemote = 0;
    GetMinimumMaximumProcessors(minimum, maximum, defaultLocal, defaultRemote);
    LibrarySettings& settings = Settings();
    // Each count is judged alone, and one out of range is ignored without notice: (4, 12) stores 4
    // for local and leaves remote as it was.
    if (local >= minimum && local <= maximum)
        settings.localThreads = local;
    if (remote >= minimum && remote <= maximum)
        settings.remoteThreads = remote;
}

RED_TAPENAME_STYLE GetREDTapenameStyle()
{
    return Settings().tapenameStyle;
}

void SetREDTapenameStyle(RED_TAPENAME_STYLE style)
{
    Settings().tapenameStyle = style;
}

RED_TAPENAME_STYLE GetDefaultREDTapenameStyle()
{
    // The same value that LibrarySettings starts with; the two are written separately and have to
    // change together.
    return RED_TAPENAME_FILENAME;
}

bool GetREDForceMinimumColorVersion()
{
    return Settings().forceMinimumColorVersion;
}

void SetREDForceMinimumColorVersion(bool force)
{
    Settings().forceMinimumColorVersion = force;
}

bool GetFilmType(EDGECODE_FILM_TYPE filmType, std::wstring& name)
{
    const int code = static_cast<int>(filmType);
    if (code < 1 || code > EC_FILM_35MM_3PERF_C) {
        name.clear();
        return false;
    }
    name = kFilmTypeNames[code];
    return true;
}

void GetDisplayableFilmTypeList(std::vector<tagDisplayFilmType>& list)
{
    list.clear();
    for (const DisplayRow& row : kDisplayFilmTypes) {
        tagDisplayFilmType entry{};
        entry.filmType = row.filmType;
        platform::CopyTextToField(row.name, entry.name, platform::FieldFit::Cut);
        list.push_back(entry);
    }
}

// Recomputes feet and offset from the total frame count for the film type and copies the other
// fields. Both values are worked out before out is written, so in and out may be the same object.
bool ValidateFilmTime(const tagEDGECODE& in, tagEDGECODE& out)
{
    const LONGLONG frames = HJ::EdgeCode(in).GetNbFrames();
    LONG feet = 0;
    ULONG offset = 0;
    HJ::EdgeCode::ConvertFrames(frames, in.filmType, feet, offset);
    out = in;
    out.count = feet;
    out.offset = offset;
    return true;
}

// The answer is in canWrite; the result tells whether the question could be asked. A path with no
// usable name gives false and leaves canWrite untouched.
bool CanWriteToFile(const std::wstring& path, bool& canWrite)
{
    const std::string name = FileSystemPath(path);
    return !name.empty() && platform::CanWriteFileAt(name, canWrite);
}

bool FileExists(const std::wstring& path)
{
    const std::string name = FileSystemPath(path);
    if (name.empty())
        return false;
    // Non-blocking, so that a pipe in the file's place is not waited on.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The open descriptor is examined, not the path again, so the test is about the file that was
    // opened. A directory can be opened for reading too, and S_ISREG rules it out.
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return regular;
}

bool GetKQTimeFromString(tagKQTIME& out, const tagKQTIMEFORMAT& format, const std::wstring& text)
{
    std::wstring normalised;
    if (!NormaliseTimecodeText(text, normalised))
        return false;
    CKQTime time;
    if (FAILED(time.ParseSMPTE(normalised.c_str(), format, 1.0)))
        return false;
    out = time;
    return true;
}

bool GetKQTimeFromString(tagKQTIME& out, boost::shared_ptr<QZOutputPreset> preset, const std::wstring& text,
                         bool dropFrame)
{
    // A label typed or stored with ";" before its frames counts drop frame.
    return GetKQTimeFromString(out, GetTimeFormatFromOutputPreset(preset, dropFrame || MarksDropFrame(text)), text);
}

bool GetTimecodeInDomain(tagKQTIME& out, boost::shared_ptr<QZOutputPreset> preset, const std::wstring& text,
                         bool dropFrame)
{
    // The time stays local until the text parses and its fields pass, so a failure leaves out as
    // it was. The check gets the text as given, not the padded form, and its message is dropped.
    tagKQTIME time{};
    std::wstring ignored;
    if (!GetKQTimeFromString(time, preset, text, dropFrame) || !CheckTimecodeFields(std::wstring(), text, time, ignored))
        return false;
    out = time;
    return true;
}

} // namespace Quaymark
