/*
 * Works on names and small values without keeping any state. The largest part splits a numbered
 * file name into prefix, frame number and extension, and builds a lower-case pattern that files of
 * one sequence have in common. Other helpers derive side-file paths from a clip path, map film
 * format numbers to an edge code type, and check or edit short texts. The path helpers look for
 * their cut only in the file-name part, so dots and underscores in folder names have no effect.
 */
#include <quaymark/name_helpers.h>

#include <platform/file.h>

#include <zephal/lut.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>

namespace Quaymark {
namespace {

constexpr std::size_t kSequenceField = 260;
// Counts of this size or more are refused, so nine digits are the most accepted; 999999999 still
// fits an int32.
constexpr int kMostFrameDigits = 10;
constexpr std::uint32_t kLutNameSize = 260;

// Accepts ASCII digits only, because DigitsValue subtracts L'0' and would misread the digits of
// other scripts.
bool IsDigitCharacter(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Where the file-name part of a path starts.
std::size_t FileNameStart(const std::wstring& path)
{
    for (std::size_t i = path.size(); i > 0; --i)
        if (platform::IsPathSeparator(path[i - 1]))
            return i;
    return 0;
}

// The last "." of the file-name part; npos when it has none.
std::size_t ExtensionStart(const std::wstring& path)
{
    // The last dot may belong to a folder: a file "clip" in a folder "v1.2" has no extension.
    const std::size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos || dot < FileNameStart(path) ? std::wstring::npos : dot;
}

// Cuts at the last "_" of the file name, or else at the extension, then appends the new one.
// "A001_C002_take.mov" with ".rsx" gives "A001_C002.rsx", and "A001.mov" gives "A001.rsx". With
// neither, the extension goes on the end.
std::wstring SideFilePath(const std::wstring& clipPath, const wchar_t* extension)
{
    // Only the file name is searched, so a folder name with "_" never cuts the path.
    const std::size_t start = FileNameStart(clipPath);
    std::size_t cut = clipPath.rfind(L'_');
    if (cut == std::wstring::npos || cut < start)
        cut = ExtensionStart(clipPath);
    return clipPath.substr(0, cut == std::wstring::npos ? clipPath.size() : cut) + extension;
}

// The value of a run of at most nine ASCII digits (what stoi gives for it).
std::int32_t DigitsValue(const std::wstring& text, std::size_t start, std::size_t count)
{
    std::int32_t value = 0;
    for (std::size_t i = start; i < start + count; ++i)
        value = value * 10 + static_cast<std::int32_t>(text[i] - L'0');
    return value;
}

// Appends the decimal form of a count (what to_wstring gives), without a buffer
// of a formatted print for each of the many names a scan parses.
void AppendNumber(std::wstring& text, std::int32_t value)
{
    if (value < 0) {
        text += L'-';
        value = -value;
    }
    wchar_t digits[12];
    std::size_t count = 0;
    // Digits come out lowest first and are then appended in reverse: 120 is stored as 0, 2, 1. The
    // do loop runs once even for 0, which therefore writes "0".
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        text += digits[--count];
}

int Modulo3(std::int32_t value)
{
    // The remainder in C++ takes the sign of the dividend, so 3 is added and reduced again: -1
    // gives -1, then 2.
    return ((value % 3) + 3) % 3;
}

} // namespace

// The result includes the dot and points into the caller's text, so it must not outlive it. It is
// empty when a separator or the start comes before any dot.
std::wstring_view ExtensionOfName(std::wstring_view name)
{
    // One pass from the end: every file of a scan asks, some several times.
    for (std::size_t i = name.size(); i > 0; --i) {
        const wchar_t c = name[i - 1];
        if (platform::IsPathSeparator(c))
            break;
        if (c == L'.')
            return name.substr(i - 1);
    }
    return {};
}

// Returns 0 on success, E_INVALIDARG for null or an oversized name, E_FAIL without an extension,
// and 1 without a usable frame number. As 1 passes a SUCCEEDED test, callers must compare with 0.
// "shot_0012.dpx" gives prefix "shot_", frame 12, four digits, two leading zeros and the pattern
// "shot_+<4-2>.dpx".
HRESULT ParseSequenceFileName(const wchar_t* name, tagSequenceName& out, std::uint32_t flags)
{
    out = tagSequenceName{};
    if (!name)
        return E_INVALIDARG;
    const std::wstring text(name);
    const std::size_t extension = ExtensionStart(text);
    if (extension == std::wstring::npos)
        return E_FAIL;

    std::size_t frameStart = extension;
    while (frameStart > 0 && IsDigitCharacter(text[frameStart - 1]))
        --frameStart;
    std::size_t frameEnd = extension;
    const std::size_t runDigits = extension - frameStart;
    // A run of at most two digits behind "digit, dot" is a secondary number, and the frame number
    // is the run before it. "shot.0012.01.dpx" gives frame 12, secondary 1 and the pattern
    // "shot.+<4-2>:2.dpx"; in "shot.1001.dpx" the run is too long, so 1001 is the frame.
    if (frameStart >= 2 && text[frameStart - 1] == L'.' && runDigits <= 2 && IsDigitCharacter(text[frameStart - 2]) &&
        !(flags & kSequenceNoSecondaryNumber)) {
        out.secondaryNumber = DigitsValue(text, frameStart, runDigits);
        out.secondaryDigitCount = static_cast<std::int32_t>(runDigits);
        frameEnd = frameStart - 1;
        frameStart = frameEnd;
        while (frameStart > 0 && IsDigitCharacter(text[frameStart - 1]))
            --frameStart;
    }
    const std::size_t digits = frameEnd - frameStart;
    if (digits == 0 || digits >= static_cast<std::size_t>(kMostFrameDigits))
        return 1;

    out.frameNumber = DigitsValue(text, frameStart, digits);
    std::int32_t zeros = 0;
    while (static_cast<std::size_t>(zeros) < digits && text[frameStart + zeros] == L'0')
        ++zeros;
    // For frame 0 the last zero is the number itself: "000" has two leading zeros, not three.
    out.leadingZeros = out.frameNumber == 0 ? zeros - 1 : zeros;
    out.digitCount = static_cast<std::int32_t>(digits);

    // A name that starts with its frame number gets the placeholder "<>" as prefix, while
    // prefixLength stays 0.
    const std::wstring_view prefix =
        frameStart ? std::wstring_view(text).substr(0, frameStart) : std::wstring_view(L"<>");
    std::wstring pattern;
    pattern.reserve(prefix.size() + text.size() - extension + 16);
    pattern += prefix;
    pattern += L"+<";
    AppendNumber(pattern, out.digitCount);
    pattern += L'-';
    AppendNumber(pattern, out.leadingZeros);
    pattern += L'>';
    if (out.secondaryDigitCount > 0) {
        pattern += L':';
        AppendNumber(pattern, out.secondaryDigitCount);
    }
    pattern += std::wstring_view(text).substr(extension);
    // Only the pattern is lowered, so names that differ in case share a pattern while out.prefix
    // keeps the spelling of the file.
    for (wchar_t& c : pattern)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // A name whose parts do not fit their fields is refused rather than cut.
    if (prefix.size() >= kSequenceField || pattern.size() >= kSequenceField) {
        out = tagSequenceName{};
        return E_INVALIDARG;
    }
    out.prefixLength = static_cast<std::int32_t>(frameStart);
    std::wmemcpy(out.prefix, prefix.data(), prefix.size());
    out.prefix[prefix.size()] = L'\0';
    std::wmemcpy(out.pattern, pattern.c_str(), pattern.size() + 1);
    return 0;
}

// Gives 0 for a combination not listed. Different pairs can reach one type: m 31 with s 1, and m
// 62 with s 2, both give 3. Types 12 to 14 carry a phase: m 62, s 3 and f 0 sum to 65, so
// Modulo3(-1) adds 2 and the type is 14.
EDGECODE_FILM_TYPE FilmTypeFromFilmFormat(std::uint32_t m, std::int32_t f, std::uint32_t s)
{
    const std::uint64_t sum = static_cast<std::uint64_t>(m) + s;
    int type = 0;
    switch (s) {
    case 1:
        switch (m) {
        case 19: type = 1; break;
        case 39: type = 2; break;
        case 31: type = 3; break;
        case 63: type = 4; break;
        case 15: type = 5; break;
        case 7: type = 6; break;
        case 23: type = 7; break;
        case 14: type = 8; break;
        case 9: type = 9; break;
        case 21: type = 12 + Modulo3(f); break;
        default: break;
        }
        break;
    case 2: type = sum == 64 ? 3 : 0; break;
    case 3:
        // The phase is a remainder of the foot count: never negative, whatever the count.
        if (sum == 64)
            type = 12 + Modulo3(f + 1);
        else if (sum == 65)
            type = 12 + Modulo3(f - 1);
        else if (sum == 66)
            type = 12 + Modulo3(f);
        break;
    case 4: type = sum == 64 ? 5 : 0; break;
    case 5: type = sum == 120 ? 7 : 0; break;
    case 8: type = sum == 64 ? 6 : sum == 120 ? 8 : 0; break;
    case 10: type = sum == 120 ? 9 : 0; break;
    default: break;
    }
    return static_cast<EDGECODE_FILM_TYPE>(type);
}

// A null lut leaves `out` untouched, while a failed GetName empties it.
bool GetLUTName(ILUT* lut, std::wstring& out)
{
    if (!lut)
        return false;
    wchar_t buffer[kLutNameSize] = {};
    if (ZMBFailed(lut->GetName(buffer, kLutNameSize))) {
        out.clear();
        return false;
    }
    // The length is bounded by the buffer, so a name that fills it without a terminator is still
    // read within it.
    out.assign(buffer, wcsnlen(buffer, kLutNameSize));
    return true;
}

// Compares the text before the first dot: "3.1" and "3.12" match, "3.1" and "13.1" do not. A
// version without a dot matches nothing, not even itself.
bool IsSameMajorVersion(const std::wstring& version, const std::wstring& otherVersion)
{
    const std::size_t dot = version.find(L'.');
    if (dot == std::wstring::npos || otherVersion.find(L'.') != dot)
        return false;
    return version.compare(0, dot, otherVersion, 0, dot) == 0;
}

std::wstring GetRSXFilePath(const std::wstring& clipPath)
{
    return SideFilePath(clipPath, L".rsx");
}

std::wstring GetRMDFilePath(const std::wstring& clipPath)
{
    return SideFilePath(clipPath, L".rmd");
}

// Refuses separators, control characters and names of 260 characters or more; an empty name
// passes.
bool IsValidClipName(const std::wstring& name)
{
    if (name.size() >= 260)
        return false;
    for (wchar_t c : name)
        if (platform::IsPathSeparator(c) || c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;
    return true;
}

// Compacts in place. The write position never overtakes the read position, so no unread character
// is lost, and the new terminator drops the leftover tail.
void RemoveCharacter(wchar_t* text, wchar_t character)
{
    if (!text)
        return;
    wchar_t* write = text;
    for (const wchar_t* read = text; *read; ++read)
        if (*read != character)
            *write++ = *read;
    *write = 0;
}

void ReplaceCharacter(wchar_t* text, wchar_t from, wchar_t to)
{
    if (!text)
        return;
    for (; *text; ++text)
        if (*text == from)
            *text = to;
}

} // namespace Quaymark
