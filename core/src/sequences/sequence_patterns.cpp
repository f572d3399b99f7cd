// Sequence patterns, numbered file names and the recognition of a set of
// names as one image sequence.
#include <corbel/file_paths.h>
#include <corbel/file_sequence.h>

#include "filelist/file_list_objects.h"
#include "sequences/decimal_text.h"

#include <platform/com.h>
#include <platform/file.h>

#include <algorithm>
#include <cwctype>
#include <new>

namespace {

constexpr ULONG kAbsent = 0xFFFFFFFF;
constexpr std::wstring_view kPatternCharacters = L"1234567890.;";
constexpr size_t kPathBuffer = 260;

using corbel::sequences::IsAsciiDigit;

bool OnlyPatternCharacters(std::wstring_view text)
{
    return text.find_first_not_of(kPatternCharacters) == std::wstring_view::npos;
}

// The value of a run of digits; false above the largest frame number.
bool DigitValue(std::wstring_view text, ULONG& value)
{
    return corbel::sequences::DecimalValue(text, KQ_FILELIST_MAX_NUMBER, value);
}

size_t DecimalLength(ULONG n)
{
    size_t length = 1;
    while (n >= 10) {
        n /= 10;
        ++length;
    }
    return length;
}

// A name taken apart as views into the caller's text.
struct NameViews {
    std::wstring_view folder, stem, extension;
    ULONG number = kAbsent;
    ULONG digits = kAbsent;
    size_t runLength = 0;
};

NameViews SplitViews(std::wstring_view path)
{
    NameViews v;
    const size_t slash = path.find_last_of(platform::kPathSeparator);
    const size_t nameStart = slash == std::wstring_view::npos ? 0 : slash + 1;
    v.folder = path.substr(0, nameStart);
    std::wstring_view name = path.substr(nameStart);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring_view::npos) {
        v.extension = name.substr(dot);
        name = name.substr(0, dot);
    }
    v.stem = name;
    size_t run = 0;
    while (run < name.size() && IsAsciiDigit(name[name.size() - 1 - run]))
        ++run;
    if (run == 0)
        return v;
    const std::wstring_view digits = name.substr(name.size() - run);
    const size_t significant = digits.find_first_not_of(L'0');
    ULONG value = 0;
    // Numbers beyond the largest frame number are refused, never cut.
    if (significant != std::wstring_view::npos && !DigitValue(digits.substr(significant), value))
        return v;
    v.number = value;
    v.digits = digits.front() == L'0' ? static_cast<ULONG>(run) : 0;
    v.runLength = run;
    v.stem = name.substr(0, name.size() - run);
    return v;
}

void ResetPattern(CString& prefix, CString& suffix, ULONG& start, ULONG& end, ULONG& digits)
{
    prefix.Empty();
    suffix.Empty();
    start = end = digits = kAbsent;
}

// The folder a sequence's names are given under: its network form when it has one.
std::wstring SequenceFolder(std::wstring_view folder)
{
    if (folder.empty())
        return {};
    const std::wstring original(folder);
    std::wstring buffer(original.size() + 2, L'\0');
    if (KQGetUniversalName(original.c_str(), buffer.data(), static_cast<UINT>(buffer.size())) != S_OK)
        return original;
    buffer.resize(wcslen(buffer.c_str()));
    if (buffer.empty())
        return original;
    if (!platform::IsPathSeparator(buffer.back()))
        buffer += platform::kPathSeparator;
    return buffer;
}

IKQFileList* ListOfSequence(const corbel::SequenceInfo& info)
{
    return KQGetFileList(info.prefix.c_str(), info.suffix.c_str(), info.start, info.end, info.digits);
}

IKQFileList* TableOf(const std::vector<std::wstring_view>& names, ULONG sortMode)
{
    auto* table = new (std::nothrow) corbel::filelist::TableFileList();
    if (!table)
        return nullptr;
    try {
        table->Assign(std::vector<std::wstring>(names.begin(), names.end()));
    } catch (const std::bad_alloc&) {
        table->Release();
        return nullptr;
    }
    table->Sort(sortMode);
    return static_cast<IKQFileList*>(table);
}

} // namespace

namespace corbel {

NumberedName SplitNumberedName(std::wstring_view path)
{
    const NameViews v = SplitViews(path);
    NumberedName out;
    out.folder.assign(v.folder);
    out.stem.assign(v.stem);
    out.extension.assign(v.extension);
    out.number = v.number;
    out.digits = v.digits;
    out.runLength = v.runLength;
    return out;
}

bool DetectSequence(const std::vector<std::wstring_view>& names, SequenceInfo& out)
{
    if (names.size() < 2 || names.size() > KQ_FILELIST_MAX_NAMES)
        return false;
    const NameViews reference = SplitViews(names.front());
    if (reference.number == kAbsent)
        return false;
    std::vector<ULONG> numbers;
    std::vector<size_t> runs;
    try {
        numbers.reserve(names.size());
        runs.reserve(names.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    ULONG digits = 0;
    for (std::wstring_view name : names) {
        const NameViews v = SplitViews(name);
        if (v.number == kAbsent || v.folder != reference.folder || v.stem != reference.stem ||
            v.extension != reference.extension)
            return false;
        numbers.push_back(v.number);
        runs.push_back(v.runLength);
        digits = std::max(digits, v.digits);
    }
    // Every name must be what the sequence prints for its number, so that the
    // list names exactly the files that were given.
    for (size_t i = 0; i < numbers.size(); ++i)
        if (runs[i] != std::max<size_t>(digits, DecimalLength(numbers[i])))
            return false;
    if (digits > KQ_FILELIST_MAX_DIGITS)
        return false;
    std::sort(numbers.begin(), numbers.end());
    // No gap and no frame twice: the sorted numbers step by one.
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + 1)
            return false;
    // That end stands for an open-ended pattern, which these names are not.
    if (numbers.back() == KQ_FILELIST_OPEN_END)
        return false;
    out.prefix = SequenceFolder(reference.folder);
    out.prefix += reference.stem;
    out.suffix.assign(reference.extension);
    out.start = numbers.front();
    out.end = numbers.back();
    out.digits = digits;
    return true;
}

std::wstring FormatSequenceName(std::wstring_view prefix, ULONG number, ULONG digits, std::wstring_view suffix)
{
    std::wstring n = std::to_wstring(number);
    std::wstring out(prefix);
    if (n.size() < digits)
        out.append(digits - n.size(), L'0');
    out += n;
    out += suffix;
    return out;
}

bool NaturalLess(std::wstring_view a, std::wstring_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsAsciiDigit(a[i]) && IsAsciiDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && IsAsciiDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsAsciiDigit(b[ej]))
                ++ej;
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == L'0')
                ++si;
            while (sj + 1 < ej && b[sj] == L'0')
                ++sj;
            // Compared by length then digits, so runs of any length keep their value.
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] == b[j]) {
            ++i;
            ++j;
            continue;
        }
        const wint_t ca = std::towlower(static_cast<wint_t>(a[i]));
        const wint_t cb = std::towlower(static_cast<wint_t>(b[j]));
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

} // namespace corbel

int KQIsFileSequence(const wchar_t* text)
{
    if (!text)
        return 0;
    const std::wstring_view t(text);
    const size_t open = t.find(L'[');
    if (open == std::wstring_view::npos)
        return 0;
    const size_t close = t.rfind(L']');
    if (close == std::wstring_view::npos || close < open)
        return 0;
    return OnlyPatternCharacters(t.substr(open + 1, close - open - 1)) ? 1 : 0;
}

bool KQExtractPattern(const CString& text, CString& prefix, CString& suffix, ULONG& start, ULONG& end,
                      ULONG& digits)
{
    ResetPattern(prefix, suffix, start, end, digits);
    const std::wstring_view t(text);
    const size_t close = t.rfind(L']');
    const size_t open = t.rfind(L'[');
    if (close == std::wstring_view::npos || open == std::wstring_view::npos || close < open + 2)
        return false;
    const std::wstring_view inner = t.substr(open + 1, close - open - 1);
    const std::wstring_view after = t.substr(close + 1);
    ULONG s = 0, e = kAbsent, d = kAbsent;
    const size_t dots = inner.find(L"..");
    if (!OnlyPatternCharacters(inner) || dots == std::wstring_view::npos || dots == 0 ||
        !DigitValue(inner.substr(0, dots), s))
        return false;
    std::wstring_view rest = inner.substr(dots + 2);
    const size_t semi = rest.rfind(L';');
    if (semi != std::wstring_view::npos) {
        const std::wstring_view digitText = rest.substr(semi + 1);
        if (digitText.empty() || !DigitValue(digitText, d) || d > KQ_FILELIST_MAX_DIGITS)
            return false;
        rest = rest.substr(0, semi);
    }
    if (!rest.empty() && (!DigitValue(rest, e) || s > e))
        return false;
    if (!after.empty() && (after.front() != L'.' || after.size() < 2))
        return false;
    prefix = CString(std::wstring(t.substr(0, open)));
    suffix = CString(std::wstring(after));
    start = s;
    end = e;
    digits = d;
    return true;
}

void KQGetPatternInfoFromFileName(const wchar_t* path, wchar_t* folder, wchar_t* stem, wchar_t* extension,
                                  ULONG* number, ULONG* digits)
{
    NameViews v;
    if (path)
        v = SplitViews(path);
    const bool fits = v.folder.size() < kPathBuffer && v.stem.size() < kPathBuffer && v.extension.size() < kPathBuffer;
    const auto put = [fits](wchar_t* out, std::wstring_view text) {
        if (!out)
            return;
        const size_t n = fits ? text.size() : 0;
        std::copy_n(text.data(), n, out);
        out[n] = L'\0';
    };
    put(folder, v.folder);
    put(stem, v.stem);
    put(extension, v.extension);
    if (number)
        *number = fits ? v.number : kAbsent;
    if (digits)
        *digits = fits ? v.digits : kAbsent;
}

IKQFileList* KQGetFileListFromPattern(const wchar_t* path)
{
    if (!path)
        return nullptr;
    const std::wstring_view p(path);
    const size_t slash = p.find_last_of(platform::kPathSeparator);
    const size_t nameStart = slash == std::wstring_view::npos ? 0 : slash + 1;
    CString prefix, suffix;
    ULONG start = 0, end = 0, digits = 0;
    if (!KQExtractPattern(CString(std::wstring(p.substr(nameStart))), prefix, suffix, start, end, digits))
        return nullptr;
    const std::wstring fullPrefix = std::wstring(p.substr(0, nameStart)) + prefix;
    return KQGetFileList(fullPrefix.c_str(), suffix.c_str(), start, end == kAbsent ? KQ_FILELIST_OPEN_END : end,
                         digits == kAbsent ? 0 : digits);
}

IKQFileList* KQGetPatternFileList(const CStringArray& names)
{
    std::vector<std::wstring_view> views;
    try {
        views.reserve(static_cast<size_t>(names.GetSize()));
        for (int i = 0; i < names.GetSize(); ++i)
            views.emplace_back(names[i]);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    corbel::SequenceInfo info;
    return corbel::DetectSequence(views, info) ? ListOfSequence(info) : nullptr;
}

IKQFileList* KQGetFileList(const CStringArray& names, ULONG flags)
{
    if (!(flags & KQ_FILELIST_NO_SEQUENCE)) {
        if (IKQFileList* list = KQGetPatternFileList(names))
            return list;
    }
    std::vector<std::wstring_view> views;
    try {
        for (int i = 0; i < names.GetSize(); ++i)
            views.emplace_back(names[i]);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return TableOf(views, flags & KQ_FILELIST_SORT_NATURAL);
}

IKQFileList* KQGetFileList(const wchar_t* text)
{
    if (!text)
        return nullptr;
    if (IKQFileList* list = KQGetFileListFromPattern(text))
        return list;
    std::vector<std::wstring_view> pieces;
    try {
        std::wstring_view rest(text);
        while (!rest.empty()) {
            const size_t semi = rest.find(L';');
            const std::wstring_view piece = rest.substr(0, semi);
            if (!piece.empty())
                pieces.push_back(piece);
            if (semi == std::wstring_view::npos)
                break;
            rest.remove_prefix(semi + 1);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    corbel::SequenceInfo info;
    if (corbel::DetectSequence(pieces, info)) {
        if (IKQFileList* list = ListOfSequence(info))
            return list;
    }
    return TableOf(pieces, 0);
}
