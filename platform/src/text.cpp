/*
 * Converts text between wide strings, which hold one code point in each wchar_t, and UTF-8 or
 * UTF-16, and folds, compares, escapes and copies names. The UTF-16 functions share one encoder
 * and one decoder, which take a callback for the units, so counting, byte output and string output
 * follow the same rules. Malformed input does not stop a conversion: it becomes U+FFFD. File names
 * are the exception, since FromNameBytes keeps each stray byte as a lone low surrogate and
 * AppendUtf8 turns it back into that byte. The escaping functions build on this pair to show such
 * names as printable text.
 */
#include "platform/text.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Case is folded with the tables of C.UTF-8 whatever locale the process has
// set, so that every process (and the shared registry) folds alike; plain
// ASCII folding stands in where that locale is missing.
locale_t foldLocale()
{
    // Made once, on the first call, and kept for the life of the process. A null result is kept as
    // well, so lowerOf and upperOf do not switch between the table and the ASCII rule midway.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

wchar_t lowerOf(wchar_t c)
{
    if (locale_t l = foldLocale())
        return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), l));
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

wchar_t upperOf(wchar_t c)
{
    if (locale_t l = foldLocale())
        return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), l));
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Where the bytes of a name that are not UTF-8 stand in wide text (FromNameBytes).
constexpr char32_t kNameByteBase = 0xDC00;
// The range starts at 0x80 because an ASCII byte is well-formed UTF-8 by itself and so is not
// mapped here. Byte 0xFF stands as U+DCFF, byte 0x80 as U+DC80.
bool IsNameByte(wchar_t c)
{
    const auto v = static_cast<char32_t>(c);
    return v >= kNameByteBase + 0x80 && v <= kNameByteBase + 0xFF;
}

char32_t sanitize(wchar_t c)
{
    auto v = static_cast<char32_t>(c);
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return kReplacement;
    return v;
}

// Passes the UTF-16 units of the text to `put` in order, one for a code point below U+10000 and
// two above. U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten
// bits 0x200 give 0xDE00.
template <typename Put>
void encode16(std::wstring_view text, Put put)
{
    for (wchar_t wc : text) {
        char32_t c = sanitize(wc);
        if (c >= 0x10000) {
            c -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (c >> 10)));
            put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
}

// Reads units by index through `get`, so bytes and char16_t strings share the loop. The pair
// 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
template <typename Get>
std::wstring decode16(std::size_t units, Get get)
{
    std::wstring out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        char16_t u = get(i);
        // The test on i + 1 keeps `get` within bounds when a high surrogate is the last unit.
        // Without a low surrogate after it, just this unit is replaced and the next is decoded by
        // itself: 0xD83D 0x0041 gives U+FFFD and then 'A'.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char16_t lo = get(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            out.push_back(static_cast<wchar_t>(kReplacement));
        else
            out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

} // namespace

// Adds to what `out` already holds, low byte first, with no byte order mark and no terminator.
void AppendUtf16LE(std::wstring_view text, std::vector<BYTE>& out)
{
    encode16(text, [&](char16_t u) {
        out.push_back(static_cast<BYTE>(u & 0xFF));
        out.push_back(static_cast<BYTE>(u >> 8));
    });
}

std::vector<BYTE> ToUtf16LE(std::wstring_view text)
{
    std::vector<BYTE> out;
    out.reserve(text.size() * 2);
    AppendUtf16LE(text, out);
    return out;
}

std::wstring FromUtf16LE(const BYTE* bytes, std::size_t byteCount)
{
    if (!bytes)
        return {};
    // An odd last byte is left out by the division: 5 bytes are read as 2 units. Joining the bytes
    // by shifts gives the same result on any host byte order and needs no alignment.
    return decode16(byteCount / 2, [&](std::size_t i) {
        return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    });
}

// Counts units, not characters: a code point above U+FFFF adds 2. It runs the encoder itself, so
// the count agrees with the size of what ToUtf16 returns.
std::size_t Utf16Length(std::wstring_view text)
{
    std::size_t n = 0;
    encode16(text, [&](char16_t) { ++n; });
    return n;
}

std::u16string ToUtf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    encode16(text, [&](char16_t u) { out.push_back(u); });
    return out;
}

std::wstring FromUtf16(std::u16string_view text)
{
    return decode16(text.size(), [&](std::size_t i) { return text[i]; });
}

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    AppendUtf8(text, out);
    return out;
}

void AppendUtf8(std::wstring_view text, std::string& out)
{
    // Paths and names are mostly ASCII: their leading run is narrowed in one pass
    // (which the compiler vectorises), and only what follows is encoded a character at a time.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<char32_t>(text[ascii]) < 0x80)
        ++ascii;
    // The text goes after whatever `out` holds, so the narrowed run is written from the old end.
    const std::size_t start = out.size();
    out.resize(start + ascii);
    char* narrowed = out.data() + start;
    for (std::size_t i = 0; i < ascii; ++i)
        narrowed[i] = static_cast<char>(text[i]);
    if (ascii == text.size())
        return;
    // Four bytes is the longest form of a character, so the loop below does not have to
    // reallocate.
    out.reserve(out.size() + (text.size() - ascii) * 4);
    for (wchar_t wc : text.substr(ascii)) {
        if (IsNameByte(wc)) {
            out.push_back(static_cast<char>(static_cast<char32_t>(wc) - kNameByteBase));
            continue;
        }
        char32_t c = sanitize(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC: the top four bits, the middle six and the low six.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t extra;
        // The smallest code point that needs a sequence of this length. C0 AF decodes to 0x2F,
        // which is below 0x80, so the overlong form is refused.
        char32_t min;
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        if (i + extra >= text.size()) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            break;
        }
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                // Counts just the continuation bytes that were good, so that the offending byte is
                // decoded afresh. In E2 82 41 the third byte fails at k = 2, one U+FFFD is
                // written, and 41 still comes out as 'A'.
                extra = k - 1;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            out.push_back(static_cast<wchar_t>(kReplacement));
        else
            out.push_back(static_cast<wchar_t>(c));
        i += extra + 1;
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The text must not be empty, as its first byte is read without a test; both callers ask only
    // while bytes remain.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // C0 and C1 could begin nothing but overlong forms, and F5 and above would pass U+10FFFF, so
    // they count as no lead at all.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char second = byte(1);
    // The second byte is enough to tell these: ED A0 80 would be the surrogate U+D800, and F4 90
    // 80 80 would be U+110000.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

} // namespace

// Keeps every byte of a name, so that ToUtf8 gives the same bytes back. "a", 0xFF, "b" becomes
// 'a', U+DCFF, 'b', where FromUtf8 would put U+FFFD and lose which byte it was.
std::wstring FromNameBytes(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(at));
        if (length == 0) {
            out.push_back(static_cast<wchar_t>(kNameByteBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        if (length == 1)
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[at])));
        else
            out += FromUtf8(bytes.substr(at, length));
        at += length;
    }
    return out;
}

// The result is well-formed UTF-8 without control characters, whatever the bytes were. A backslash
// is doubled so that a name holding the characters \xFF is not confused with one holding the byte
// 0xFF, which shows as \xFF.
std::string EscapedName(std::string_view bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(bytes.size());
    const auto hex = [&](unsigned char byte) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 15];
    };
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // Being 0 for a stray byte, this sends it to the hex branch. The later test for 0xC2 may
        // read the byte at + 1, because a sequence with that lead and a length other than 0 has
        // two bytes.
        const std::size_t length = Utf8SequenceLength(bytes.substr(at));
        if (lead == '\\')
            shown += "\\\\";
        else if (lead == '\t')
            shown += "\\t";
        else if (lead == '\n')
            shown += "\\n";
        else if (lead < 0x20 || lead == 0x7F || length == 0)
            hex(lead);
        else if (lead == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0) {
            // The C1 control characters, U+0080 to U+009F.
            hex(lead);
            hex(static_cast<unsigned char>(bytes[at + 1]));
        } else
            shown.append(bytes.substr(at, length));
        at += length == 0 ? 1 : length;
    }
    return shown;
}

namespace {

// Whether wide text shows as it stands in an escaped name.
bool NeedsNoEscape(std::wstring_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](wchar_t c) {
                           return c >= 0x20 && c != L'\\' && (c < 0x7F || c >= 0xA0) && (c < 0xD800 || c > 0xDFFF);
                       });
}

} // namespace

std::wstring EscapedName(std::wstring_view text)
{
    // Most names need no escape, and are kept as they are.
    if (NeedsNoEscape(text))
        return std::wstring(text);
    return FromUtf8(EscapedName(ToUtf8(text)));
}

void AppendEscapedUtf8(std::wstring_view text, std::string& out)
{
    // Gives the same text as the wide EscapedName, in UTF-8, and saves the temporary strings when
    // nothing needs escaping.
    if (NeedsNoEscape(text))
        AppendUtf8(text, out);
    else
        out += EscapedName(ToUtf8(text));
}

// Returns -1, 0 or 1. Folding to lower case decides the order as well as equality: '_' (0x5F)
// sorts before both 'a' and 'A', as these compare as 0x61. Where one text is the start of the
// other, the shorter comes first.
int CompareNoCase(std::wstring_view a, std::wstring_view b)
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<std::uint32_t>(lowerOf(a[i]));
        auto y = static_cast<std::uint32_t>(lowerOf(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Maps character by character, so the length stays the same; a letter whose other case takes two
// characters is not expanded.
std::wstring ToLower(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out)
        c = lowerOf(c);
    return out;
}

std::wstring ToUpper(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out)
        c = upperOf(c);
    return out;
}

namespace {

// Returns whether the whole text went in with its terminator. Under FieldFit::Refuse a text that
// does not fit leaves the field untouched; otherwise it is cut, so "abcdef" in a field of 4 is
// stored as "abc" and a zero, and the result is false.
template <class Char>
bool CopyIntoField(std::basic_string_view<Char> text, Char* field, std::size_t fieldChars, FieldFit fit)
{
    // A zero inside the text would end the field early for a reader, so such a text does not count
    // as whole and is copied up to the zero at most.
    const std::size_t zero = text.find(Char(0));
    const bool whole = zero == std::basic_string_view<Char>::npos && text.size() < fieldChars;
    if (!field || fieldChars == 0 || (!whole && fit == FieldFit::Refuse))
        return false;
    const std::size_t count = std::min({text.size(), zero, fieldChars - 1});
    std::copy_n(text.data(), count, field);
    // Clears the rest of the field, not just one character, so nothing of an earlier, longer value
    // stays behind. At least one zero is written, as count is at most fieldChars - 1.
    std::fill(field + count, field + fieldChars, Char(0));
    return whole;
}

} // namespace

bool CopyTextToField(std::wstring_view text, wchar_t* field, std::size_t fieldChars, FieldFit fit)
{
    return CopyIntoField(text, field, fieldChars, fit);
}

bool CopyTextToField(std::string_view text, char* field, std::size_t fieldChars, FieldFit fit)
{
    return CopyIntoField(text, field, fieldChars, fit);
}

// The field need not be terminated: reading stops at the first zero or after fieldChars
// characters. A null field gives an empty string.
std::wstring TextOfField(const wchar_t* field, std::size_t fieldChars)
{
    return field ? std::wstring(field, wcsnlen(field, fieldChars)) : std::wstring();
}

} // namespace platform
