/*
 * Represents a film edge code as an identifier text, a count, a frame offset, a film type and a
 * display format, and converts it to and from printed text and absolute frame numbers. Text input
 * runs through parse, which works on a copy so that a rejected text changes nothing. Arithmetic
 * goes through GetNbFrames to an absolute frame and back through splitFrames. The film type
 * selects the row of kFilmRows that both directions use, so it must be set before numbers are
 * interpreted. Output is assembled by headerText and displayText and then cut to the caller's
 * buffer.
 */
#include "tessel/edgecode.h"
#include "value_helpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <span>

namespace HJ {

namespace {

constexpr std::size_t kTextMax = 19; // characters of the identifier, before the terminator

// The ratio framesPerCycle / countsPerCycle avoids fractions: 64 frames over 3 counts has no whole
// number of frames per count. The arrays matter only for the phased types 12 to 14, where the
// three entries of `feet` add up to 64.
struct FilmRow {
    int framesPerCycle; // frames per `countsPerCycle` counts
    int countsPerCycle;
    int feet[3]; // frames in each count of a phased 3-perf cycle
    int perf[3]; // starting perforation at count mod 3
};

// Indexed directly by film type, so the order of the rows is fixed. Rows 12 to 14 differ in which
// count of the cycle has 22 frames.
constexpr FilmRow kFilmRows[15] = {
    {200, 1, {}, {}},
    {20, 1, {}, {}},
    {40, 1, {}, {}},
    {32, 1, {}, {}},
    {64, 3, {}, {}},
    {16, 1, {}, {}},
    {8, 1, {}, {}},
    {24, 1, {}, {}},
    {15, 1, {}, {}},
    {12, 1, {}, {}},
    {8, 1, {}, {}},
    {4, 1, {}, {}},
    {64, 3, {22, 21, 21}, {3, 1, 2}},
    {64, 3, {21, 22, 21}, {2, 3, 1}},
    {64, 3, {21, 21, 22}, {1, 2, 3}},
};

bool isPhased(EDGECODE_FILM_TYPE type)
{
    return type >= 12 && type <= 14;
}

// A film type outside the table is read as "no film gauge" rather than indexing past it.
const FilmRow& rowOf(EDGECODE_FILM_TYPE type)
{
    return (type >= 0 && type <= 14) ? kFilmRows[type] : kFilmRows[0];
}

// Rounds toward minus infinity where C++ division rounds toward zero, so frames before zero split
// properly: at 16 frames per count, frame -1 is count -1, offset 15.
LONGLONG floorDiv(LONGLONG a, LONGLONG b)
{
    LONGLONG q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The remainder that goes with floorDiv, taken without a product that could overflow.
LONGLONG floorMod(LONGLONG a, LONGLONG b)
{
    const LONGLONG r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// Letters of the film identifier: one row per manufacturer letter.
struct LetterCode {
    wchar_t letter;
    int code;
};

// Several codes may print as one letter, but a letter must read back as one code, hence three
// tables: `bothWays` serves both directions, `printedOnly` only code to letter, `readOnly` only
// letter to code. For example, K with 24 or 93 prints "KL", and "KL" reads as 24.
struct LetterRow {
    wchar_t manufacturer;
    std::span<const LetterCode> bothWays;
    std::span<const LetterCode> printedOnly;
    std::span<const LetterCode> readOnly;
};

constexpr LetterCode kBothA[] = {{L'F', 83}, {L'M', 24}, {L'N', 20}, {L'S', 84}};
constexpr LetterCode kBothE[] = {{L'A', 85}, {L'B', 29}, {L'C', 65}, {L'D', 66}, {L'E', 63}, {L'G', 84}, {L'H', 18},
                                 {L'I', 99}, {L'J', 19}, {L'K', 1},  {L'L', 17}, {L'M', 12}, {L'Q', 5},  {L'V', 42}};
constexpr LetterCode kBothK[] = {{L'A', 43}, {L'B', 47}, {L'C', 97}, {L'D', 34}, {L'E', 22}, {L'F', 95}, {L'G', 94},
                                 {L'H', 31}, {L'I', 46}, {L'J', 96}, {L'K', 45}, {L'L', 24}, {L'M', 48}, {L'N', 92},
                                 {L'O', 49}, {L'P', 0},  {L'Q', 77}, {L'R', 89}, {L'S', 72}, {L'T', 98}, {L'U', 79},
                                 {L'V', 44}, {L'W', 87}, {L'X', 14}, {L'Y', 20}, {L'Z', 74}};
constexpr LetterCode kPrintedK[] = {{L'L', 93}};
constexpr LetterCode kBothF[] = {{L'I', 1}, {L'N', 10}, {L'R', 40}};
constexpr LetterCode kPrintedF[] = {{L'I', 2},  {L'I', 3},  {L'I', 11}, {L'I', 13}, {L'N', 14}, {L'N', 20}, {L'N', 21},
                                    {L'N', 22}, {L'N', 30}, {L'N', 31}, {L'N', 32}, {L'N', 43}, {L'N', 50}, {L'N', 51},
                                    {L'N', 52}, {L'N', 53}, {L'N', 60}, {L'N', 61}, {L'N', 62}, {L'N', 63}, {L'N', 70},
                                    {L'N', 71}, {L'N', 72}, {L'N', 73}, {L'N', 82}, {L'N', 83}, {L'N', 92}};
constexpr LetterCode kReadO[] = {{L'U', 29}};

constexpr LetterRow kRowA{L'A', kBothA, {}, {}};
constexpr LetterRow kRowE{L'E', kBothE, {}, {}};
constexpr LetterRow kRowK{L'K', kBothK, kPrintedK, {}};
constexpr LetterRow kRowF{L'F', kBothF, kPrintedF, {}};
constexpr LetterRow kRowO{L'O', {}, {}, kReadO};

// A code of -1, which twoDigits gives for missing digits, is in no table and so yields no letter.
std::optional<wchar_t> printLetter(const LetterRow& row, int code)
{
    for (const auto& lc : row.bothWays)
        if (lc.code == code)
            return lc.letter;
    for (const auto& lc : row.printedOnly)
        if (lc.code == code)
            return lc.letter;
    return std::nullopt;
}

// The two letters of a manufacturer and film-type code, when they have them.
std::optional<std::pair<wchar_t, wchar_t>> lettersFor(int manufacturer, int filmType)
{
    const LetterRow* row = nullptr;
    switch (manufacturer) {
    case 1:
    case 11: row = &kRowA; break;
    case 2:
    case 12:
    // These manufacturer codes are shared by the letters K and E, and the film type tells them
    // apart: 22 with 96 is "KJ", 22 with 29 is "EB". No film type may appear in both tables, or
    // the K row would hide the E one.
    case 22: row = printLetter(kRowK, filmType) ? &kRowK : (printLetter(kRowE, filmType) ? &kRowE : nullptr); break;
    case 3:
    case 13:
    case 23: row = &kRowF; break;
    default: break;
    }
    if (!row)
        return std::nullopt;
    const auto second = printLetter(*row, filmType);
    if (!second)
        return std::nullopt;
    return std::make_pair(row->manufacturer, *second);
}

// Several codes print as the same letter, such as 1 and 11 for A, and reading picks one of them.
// An unknown letter gives 0.
int manufacturerCodeOf(wchar_t letter)
{
    switch (letter) {
    case L'A': return 11;
    case L'E':
    case L'K': return 22;
    case L'F': return 23;
    case L'O': return 10;
    default: return 0;
    }
}

// 0 stands for an unknown pair, but it is also the real code of "KP", so the result alone does not
// tell the two apart.
int filmTypeCodeOf(wchar_t first, wchar_t second)
{
    const LetterRow* rows[] = {&kRowA, &kRowE, &kRowK, &kRowF, &kRowO};
    for (const LetterRow* row : rows) {
        if (row->manufacturer != first)
            continue;
        for (const auto& lc : row->bothWays)
            if (lc.letter == second)
                return lc.code;
        for (const auto& lc : row->readOnly)
            if (lc.letter == second)
                return lc.code;
    }
    return 0;
}

// Two decimal digits at pos, or -1 when they are not there.
int twoDigits(const std::wstring& text, std::size_t pos)
{
    if (text.size() < pos + 2 || !std::iswdigit(text[pos]) || !std::iswdigit(text[pos + 1]))
        return -1;
    return (text[pos] - L'0') * 10 + (text[pos + 1] - L'0');
}

// The text must already reach past pos + 1. Only the last two decimal digits of `value` are
// written.
void putTwoDigits(std::wstring& text, std::size_t pos, int value)
{
    text[pos] = static_cast<wchar_t>(L'0' + value / 10 % 10);
    text[pos + 1] = static_cast<wchar_t>(L'0' + value % 10);
}

// Gives an empty string for a position past the end, where substr would throw.
std::wstring part(const std::wstring& text, std::size_t pos, std::size_t count = std::wstring::npos)
{
    return pos < text.size() ? text.substr(pos, count) : std::wstring();
}

// Empty parts are skipped, so a short identifier gets no doubled or trailing spaces.
std::wstring joinSpaced(std::initializer_list<std::wstring> parts)
{
    std::wstring out;
    for (const auto& p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += L' ';
        out += p;
    }
    return out;
}

// Appends the characters of `from` to `to`, spaces left out and upper-cased,
// until `to` holds the identifier's 19 characters.
void appendCleaned(std::wstring& to, const std::wstring& from)
{
    for (wchar_t c : from) {
        if (to.size() >= kTextMax)
            break;
        if (c == L' ')
            continue;
        to += static_cast<wchar_t>(std::towupper(c));
    }
}

// Accepts ASCII letters only, and a mixed pair such as "Kj" is not taken as letter codes.
bool sameCaseLetters(wchar_t a, wchar_t b)
{
    return (a >= L'A' && a <= L'Z' && b >= L'A' && b <= L'Z') || (a >= L'a' && a <= L'z' && b >= L'a' && b <= L'z');
}

// A decimal number of an edge-code text; false when it does not fit 64 bits.
// No digits read as 0, as they always have.
bool readNumber(const std::wstring& text, LONGLONG& value)
{
    // wcstoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be mistaken for a new one.
    errno = 0;
    value = std::wcstoll(text.c_str(), nullptr, 10);
    return errno != ERANGE;
}

bool fitsLong(LONGLONG v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Count and offset of an absolute frame number; false, outputs untouched, when
// the count does not fit its 32 bits. The offset is a floor remainder, so no
// product here can leave 64 bits.
bool splitFrames(LONGLONG frames, EDGECODE_FILM_TYPE filmType, LONG& count, ULONG& offset)
{
    const FilmRow& row = rowOf(filmType);
    const LONGLONG cycles = floorDiv(frames, row.framesPerCycle);
    LONGLONG rest = floorMod(frames, row.framesPerCycle);
    LONGLONG c = 0;
    if (__builtin_mul_overflow(cycles, static_cast<LONGLONG>(row.countsPerCycle), &c))
        return false;
    if (isPhased(filmType)) {
        // Walks the feet of the cycle to find the one holding the frame. For type 12, frame 50
        // passes 22 and 21 and ends at count 2, offset 7. An unphased 64/3 type skips this, so its
        // count lands on a multiple of 3 and its offset can reach 63.
        for (int foot = 0; foot < 3 && rest >= row.feet[foot]; ++foot) {
            rest -= row.feet[foot];
            ++c;
        }
    }
    if (!fitsLong(c))
        return false;
    count = static_cast<LONG>(c);
    offset = static_cast<ULONG>(rest);
    return true;
}

// `length` includes the terminator. Longer text is cut and still returns S_OK.
HRESULT copyOut(const std::wstring& text, int length, wchar_t* out)
{
    if (!out)
        return E_POINTER;
    if (length < 1)
        return E_INVALIDARG;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(length - 1));
    std::copy_n(text.data(), n, out);
    out[n] = L'\0';
    return S_OK;
}

// Narrow DPX field: at most `size` characters, terminated only when shorter.
HRESULT putNarrow(const std::wstring& text, char* out, std::size_t size)
{
    if (!out)
        return E_POINTER;
    std::size_t i = 0;
    for (; i < size && i < text.size(); ++i)
        out[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    if (i < size)
        out[i] = '\0';
    return S_OK;
}

} // namespace

EdgeCode::EdgeCode() : m_ec{}
{
}

EdgeCode::EdgeCode(const EdgeCode& other) = default;

EdgeCode::EdgeCode(const tagEDGECODE& record) : m_ec{}
{
    m_ec.count = record.count;
    m_ec.offset = record.offset;
    m_ec.filmType = record.filmType;
    m_ec.format = record.format;
    std::size_t n = 0;
    // Stops after 19 characters, so a record whose text has no terminator is not read past its
    // end.
    while (n < kTextMax && record.text[n])
        ++n;
    setText(std::wstring(record.text, n));
}

EdgeCode::EdgeCode(const wchar_t* prefix, LONGLONG frames, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format)
    : EdgeCode()
{
    m_ec.filmType = filmType;
    m_ec.format = format;
    std::wstring text;
    if (prefix)
        for (std::size_t i = 0; i < kTextMax && prefix[i]; ++i)
            if (prefix[i] != L' ')
                text += prefix[i];
    setText(text);
    // The delegated constructor has zeroed count and offset, so a frame number that does not fit
    // leaves both at 0.
    ConvertFrames(frames, filmType, m_ec.count, m_ec.offset);
}

EdgeCode::EdgeCode(const char* prefix, int length, LONGLONG frames, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format)
    : EdgeCode()
{
    m_ec.filmType = filmType;
    m_ec.format = format;
    std::wstring text;
    if (prefix)
        for (int i = 0; i < std::min(length, static_cast<int>(kTextMax)) && prefix[i]; ++i)
            if (prefix[i] != ' ')
                text += static_cast<wchar_t>(static_cast<unsigned char>(prefix[i]));
    setText(text);
    ConvertFrames(frames, filmType, m_ec.count, m_ec.offset);
}

EdgeCode::~EdgeCode() = default;

EdgeCode& EdgeCode::operator=(const EdgeCode& other) = default;

// Filling up to all 20 characters keeps the text terminated and leaves no remains of a longer
// earlier identifier.
void EdgeCode::setText(const std::wstring& text)
{
    const std::size_t n = std::min(text.size(), kTextMax);
    std::copy_n(text.data(), n, m_ec.text);
    std::fill(m_ec.text + n, m_ec.text + 20, L'\0');
}

std::wstring EdgeCode::text() const
{
    std::size_t n = 0;
    while (n < kTextMax && m_ec.text[n])
        ++n;
    return std::wstring(m_ec.text, n);
}

// All numbers are checked before the first field is written, so a failure changes nothing. The
// offset is stored as given, without carrying whole feet into the count.
HRESULT EdgeCode::InitPos(const wchar_t* count, const wchar_t* offset, char perf, EDGECODE_FILM_TYPE filmType)
{
    if (!count || !offset)
        return E_POINTER;
    LONGLONG countValue = 0;
    LONGLONG offsetValue = 0;
    if (!readNumber(count, countValue) || !readNumber(offset, offsetValue) || !fitsLong(countValue) ||
        offsetValue < 0 || offsetValue > static_cast<LONGLONG>(UINT32_MAX))
        return E_INVALIDARG;
    m_ec.count = static_cast<LONG>(countValue);
    m_ec.offset = static_cast<ULONG>(offsetValue);
    m_ec.filmType = filmType;
    if (filmType == EC_FILM_35MM_3PERF && perf >= '1' && perf <= '3') {
        // The phased type whose starting perforation at this count is `perf`.
        const LONGLONG shift = perf == '1' ? 2 : (perf == '2' ? 1 : 0);
        // The types 12, 13 and 14 start at perforations 3, 2 and 1 when the count is a multiple of
        // 3, and the shift lines the wanted one up with this. Count 1 with perf '1' gives (1 + 2)
        // mod 3 = 0, so type 12, whose perf[1] is 1.
        m_ec.filmType = static_cast<EDGECODE_FILM_TYPE>(12 + floorMod(m_ec.count + shift, 3));
    }
    return S_OK;
}

HRESULT EdgeCode::InitFromString(const wchar_t* text, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format)
{
    return LoadFromString(text, filmType, format, true);
}

HRESULT EdgeCode::LoadFromString(const wchar_t* text, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format, bool letters)
{
    if (!text)
        return E_POINTER;
    // Read into a copy: a text whose numbers do not fit leaves the value as it was.
    EdgeCode next(*this);
    // The film type must be in place before parse, which uses it to turn the offset into frames.
    // Clearing the text makes parse start without an earlier identifier.
    next.m_ec.filmType = filmType;
    next.m_ec.format = format;
    next.setText(std::wstring());
    if (!next.parse(text, letters))
        return E_INVALIDARG;
    *this = next;
    return S_OK;
}

// Film type and format are kept, and so is the identifier when the text has no dash.
HRESULT EdgeCode::UpdateFromString(const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    EdgeCode next(*this);
    if (!next.parse(text, true))
        return E_INVALIDARG;
    *this = next;
    return S_OK;
}

// Splits "identifier-count+offset.perf", where everything but the count may be missing. It changes
// members as it goes and may return false halfway, which is why the callers run it on a copy.
bool EdgeCode::parse(const wchar_t* input, bool letters)
{
    m_ec.count = 0;
    m_ec.offset = 0;
    const std::wstring all(input);
    std::wstring number = all;
    const std::size_t dash = all.find(L'-');
    if (dash != std::wstring::npos) {
        const std::wstring ident = all.substr(0, dash);
        number = all.substr(dash + 1);
        if (letters) {
            std::wstring t;
            if (ident.size() >= 2 && sameCaseLetters(ident[0], ident[1])) {
                bool printedWithLetters = false;
                // Compares the typed letters with those the current text prints. An unchanged pair
                // keeps its digits: "02" and "22" both print as K, and retyping "KJ" over "0296"
                // must not turn it into "2296".
                const std::wstring printed = headerText(true, false, &printedWithLetters);
                const wchar_t p1 = printedWithLetters ? printed[0] : L'\0';
                const wchar_t p2 = printedWithLetters ? printed[1] : L'\0';
                const auto l1 = static_cast<wchar_t>(std::towupper(ident[0]));
                const auto l2 = static_cast<wchar_t>(std::towupper(ident[1]));
                t = text();
                if (t.size() < 4)
                    t.resize(4, L'0'); // both codes are written below whenever the text lacked them
                bool manufacturerChanged = false;
                if (l1 != p1) {
                    putTwoDigits(t, 0, manufacturerCodeOf(l1));
                    manufacturerChanged = true;
                }
                // The film type depends on the manufacturer letter, so a new first letter renews
                // both codes.
                if (manufacturerChanged || l2 != p2)
                    putTwoDigits(t, 2, filmTypeCodeOf(l1, l2));
                // Only the four code digits survive from the old text; the rest comes from the
                // input. Into an empty text, "KJ 23 1234" is stored as "2296231234".
                t.resize(4);
                appendCleaned(t, ident.size() > 20 ? ident.substr(2, kTextMax - 2) : ident.substr(2));
            } else {
                appendCleaned(t, ident);
            }
            setText(t);
        } else if (ident.size() < 20) {
            // Without letter handling the identifier is taken as typed, spaces and case included;
            // one of 20 characters or more leaves the text as it was.
            setText(ident);
        }
    }

    // Either '+' or '&' may separate count and offset. Without one, the whole number is the count
    // and the offset stays 0.
    std::size_t plus = number.find(L'+');
    if (plus == std::wstring::npos)
        plus = number.find(L'&');
    LONGLONG countValue = 0;
    if (!readNumber(number.substr(0, plus), countValue) || !fitsLong(countValue))
        return false;
    m_ec.count = static_cast<LONG>(countValue);
    LONGLONG frames = 0;
    if (plus != std::wstring::npos) {
        const std::wstring after = number.substr(plus + 1);
        const std::size_t dot = after.find(L'.');
        if (!readNumber(after.substr(0, dot), frames))
            return false;
        const FilmRow& row = rowOf(m_ec.filmType);
        if (dot != std::wstring::npos && !isPhased(m_ec.filmType) && row.countsPerCycle > 1) {
            // The printed count and offset were moved forward by whole 21-frame
            // feet to show the perforation; undo that on the numbers as typed so
            // that a printed edge code reads back to the same frame.
            const LONGLONG p = std::wcstoll(after.substr(dot + 1).c_str(), nullptr, 10);
            if (p >= 1 && p <= 3) {
                // Count 3, offset 50 is printed as 0005+08.3. Reading that back gives 5 - 2 = 3
                // and 8 + 42 = 50.
                const LONGLONG moved = static_cast<LONGLONG>(m_ec.count) - (p - 1);
                if (!fitsLong(moved) || __builtin_add_overflow(frames, 21 * (p - 1), &frames))
                    return false;
                m_ec.count = static_cast<LONG>(moved);
            }
        }
    }
    // The offset is added as a move, so excess frames carry into the count: at 16 frames per
    // count, "10+20" becomes count 11, offset 4.
    return move(frames);
}

bool EdgeCode::move(LONGLONG frames)
{
    // A zero move returns early and so does not normalize: an offset longer than a foot stays as
    // it is.
    if (frames == 0)
        return true;
    LONGLONG target = 0;
    if (__builtin_add_overflow(GetNbFrames(), frames, &target))
        return false;
    return splitFrames(target, m_ec.filmType, m_ec.count, m_ec.offset);
}

// Inverse of splitFrames. For a phased type it adds whole 64-frame cycles and then the feet passed
// within the cycle: type 12 at count 2, offset 7 gives 22 + 21 + 7 = 50.
LONGLONG EdgeCode::GetNbFrames() const
{
    const FilmRow& row = rowOf(m_ec.filmType);
    const LONGLONG count = m_ec.count;
    if (isPhased(m_ec.filmType)) {
        const LONGLONG cycles = floorDiv(count, 3);
        LONGLONG frames = cycles * row.framesPerCycle;
        for (LONGLONG i = 0; i < count - cycles * 3; ++i)
            frames += row.feet[i];
        return frames + m_ec.offset;
    }
    // Multiplying in 64 bits before dividing keeps the fraction: at 64/3, count 4 gives 256 / 3 =
    // 85, where 4 * 21 would give 84.
    return row.framesPerCycle * count / row.countsPerCycle + m_ec.offset;
}

// Zero-based, 0 to 2, while the table and the printed text use 1 to 3. An unphased type also gives
// 0.
int EdgeCode::GetBasePerf() const
{
    if (!isPhased(m_ec.filmType))
        return 0;
    return rowOf(m_ec.filmType).perf[floorMod(m_ec.count, 3)] - 1;
}

void EdgeCode::ConvertFrames(LONGLONG frames, EDGECODE_FILM_TYPE filmType, LONG& count, ULONG& offset)
{
    // A frame number whose count would not fit 32 bits leaves both as they were.
    splitFrames(frames, filmType, count, offset);
}

// Prints the first four digits as two letters when the tables know them and otherwise falls back
// to digits, which `withLetters` reports. "2296231234" becomes "KJ 23 1234" with letters and
// spaces, or "22 96 231234" with digits and spaces.
std::wstring EdgeCode::headerText(bool letters, bool spaced, bool* withLetters) const
{
    const std::wstring t = text();
    if (withLetters)
        *withLetters = false;
    if (letters) {
        if (const auto pair = lettersFor(twoDigits(t, 0), twoDigits(t, 2))) {
            if (withLetters)
                *withLetters = true;
            const std::wstring both{pair->first, pair->second};
            return spaced ? joinSpaced({both, part(t, 4, 2), part(t, 6)}) : both + part(t, 4);
        }
    }
    return spaced ? joinSpaced({part(t, 0, 2), part(t, 2, 2), part(t, 4)}) : t;
}

std::wstring EdgeCode::displayText(bool header, bool letters, bool perf, bool spaced) const
{
    const FilmRow& row = rowOf(m_ec.filmType);
    LONGLONG count = m_ec.count;
    LONGLONG offset = m_ec.offset;
    int p = 1;
    if (m_ec.filmType == EC_FILM_35MM_3PERF) {
        // Without a known phase the perforation follows from the offset: each
        // whole 21 frames past the count move to the next foot and perforation.
        const LONGLONG d = std::min<LONGLONG>(offset / 21, 2);
        p = static_cast<int>(d) + 1;
        count += d;
        offset -= 21 * d;
    } else if (isPhased(m_ec.filmType)) {
        p = row.perf[floorMod(m_ec.count, 3)];
    }

    std::wstring out;
    if (header)
        out = headerText(letters, spaced, nullptr) + L"-";
    wchar_t buffer[64] = {};
    switch (m_ec.format) {
    case EC_FORMAT_FEET:
    case EC_FORMAT_FEET_4: std::swprintf(buffer, 64, L"%04lld+%02lld", count, offset); break;
    case EC_FORMAT_FEET_5: std::swprintf(buffer, 64, L"%05lld+%02lld", count, offset); break;
    // Shows the absolute frame number, so count and offset are not printed separately and no
    // perforation follows.
    case EC_FORMAT_FRAMES: std::swprintf(buffer, 64, L"%06lld", GetNbFrames()); break;
    default: break;
    }
    out += buffer;
    if (m_ec.format >= EC_FORMAT_FEET && m_ec.format <= EC_FORMAT_FEET_5 && perf && row.countsPerCycle > 1)
        out += L"." + std::to_wstring(p);
    return out;
}

HRESULT EdgeCode::GetString(int length, wchar_t* out, bool header, bool letters) const
{
    return GetStringEx(length, out, header, letters, true, true);
}

HRESULT EdgeCode::GetStringEx(int length, wchar_t* out, bool header, bool letters, bool perf, bool spaced) const
{
    return copyOut(displayText(header, letters, perf, spaced), length, out);
}

HRESULT EdgeCode::GetHeader(int length, wchar_t* out, bool letters) const
{
    return GetHeaderEx(length, out, letters, true);
}

// S_FALSE means that the header was written with digits only. It still passes SUCCEEDED, so a
// caller that needs letters must compare with S_OK.
HRESULT EdgeCode::GetHeaderEx(int length, wchar_t* out, bool letters, bool spaced) const
{
    bool withLetters = false;
    const HRESULT hr = copyOut(headerText(letters, spaced, &withLetters), length, out);
    if (FAILED(hr))
        return hr;
    return withLetters ? S_OK : S_FALSE;
}

// The DPX getters fill fixed-width fields, here characters 0 and 1 of the identifier. A full field
// has no terminator, so the result must not be used as a C string.
HRESULT EdgeCode::GetDPXFilmMgrId(char out[2]) const
{
    return putNarrow(part(text(), 0, 2), out, 2);
}

HRESULT EdgeCode::GetDPXFilmType(char out[2]) const
{
    return putNarrow(part(text(), 2, 2), out, 2);
}

HRESULT EdgeCode::GetDPXPrefix(char out[6]) const
{
    return putNarrow(part(text(), 4, 6), out, 6);
}

HRESULT EdgeCode::GetDPXCount(char out[4]) const
{
    wchar_t buffer[32];
    // The width pads with leading spaces, so 57 becomes two spaces and "57" and fills the field
    // exactly.
    std::swprintf(buffer, 32, L"%4ld", static_cast<long>(m_ec.count));
    return putNarrow(buffer, out, 4);
}

HRESULT EdgeCode::GetDPXOffset(char out[2]) const
{
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%2lu", static_cast<unsigned long>(m_ec.offset));
    return putNarrow(buffer, out, 2);
}

// A move past what the count can hold leaves the value where it stood.
EdgeCode& EdgeCode::operator+=(LONGLONG frames)
{
    move(frames);
    return *this;
}

EdgeCode& EdgeCode::operator-=(LONGLONG frames)
{
    if (frames == LLONG_MIN) // its negation does not exist; no count can move that far
        return *this;
    move(-frames);
    return *this;
}

EdgeCode EdgeCode::operator+(LONGLONG frames) const
{
    EdgeCode r(*this);
    r += frames;
    return r;
}

EdgeCode EdgeCode::operator-(LONGLONG frames) const
{
    EdgeCode r(*this);
    r -= frames;
    return r;
}

// Gives the distance in frames. Each side's frame number is worked out with its own film type.
LONGLONG EdgeCode::operator-(const EdgeCode& other) const
{
    EdgeCode r(*this);
    r -= other.GetNbFrames();
    return r.GetNbFrames();
}

// The display format is left out of the comparison. Count and offset are compared as stored, so
// 10+20 and 11+04 differ at 16 frames per count although they name the same frame.
bool EdgeCode::operator==(const EdgeCode& other) const
{
    if (this == &other)
        return true;
    return m_ec.count == other.m_ec.count && m_ec.offset == other.m_ec.offset && m_ec.filmType == other.m_ec.filmType &&
           text() == other.text();
}

// Orders by position only. Identifier and film type take no part, so two codes can be unequal
// while neither is less than the other.
bool EdgeCode::operator<(const EdgeCode& other) const
{
    if (m_ec.count != other.m_ec.count)
        return m_ec.count < other.m_ec.count;
    return m_ec.offset < other.m_ec.offset;
}

// Compares printed headers rather than stored digits, so "0296" and "2296", both printed as "KJ",
// count as one source when the rest agrees.
bool EdgeCode::IsSameSource(const EdgeCode& other) const
{
    wchar_t a[40];
    wchar_t b[40];
    GetHeader(40, a, true);
    other.GetHeader(40, b, true);
    for (int i = 0; i < 2; ++i) {
        // A '?' in either of the first two characters matches whatever the other header has there,
        // so "?J 23" equals "KJ 23".
        if (a[i] == L'?')
            a[i] = b[i];
        else if (b[i] == L'?')
            b[i] = a[i];
        // A header may be shorter than two characters; what lies behind its terminator was never
        // written.
        if (!a[i] || !b[i])
            break;
    }
    return std::wcscmp(a, b) == 0;
}

} // namespace HJ
