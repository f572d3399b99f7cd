// Conversions between the in-memory wide text (wchar_t, UTF-32 here) and the
// encodings that leave the process: UTF-16LE in byte formats, UTF-8 for POSIX
// paths and Qt.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// UTF-16LE bytes of `text`, without terminator. Code points above U+FFFF become
// surrogate pairs; invalid code points become U+FFFD.
std::vector<BYTE> ToUtf16LE(std::wstring_view text);
// Appends to `out`.
void AppendUtf16LE(std::wstring_view text, std::vector<BYTE>& out);
// Decodes `byteCount` bytes of UTF-16LE (an odd trailing byte is ignored);
// unpaired surrogates become U+FFFD.
std::wstring FromUtf16LE(const BYTE* bytes, std::size_t byteCount);
// UTF-16 code units needed for `text`.
std::size_t Utf16Length(std::wstring_view text);

// 16-bit code units in memory (for APIs that hand out UTF-16 arrays).
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// U+DC80 to U+DCFF, which no text holds, give back the byte they stand for in a
// name (FromNameBytes); every other surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);
// Appends the UTF-8 of `text` to `out`, as ToUtf8 gives it.
void AppendUtf8(std::wstring_view text, std::string& out);
// Invalid sequences become U+FFFD.
std::wstring FromUtf8(std::string_view text);
// A name (or a path) as the system gives it, which need not be UTF-8 text: the
// UTF-8 in it is decoded, and each byte of what is not becomes U+DC00 plus the
// byte, so that ToUtf8 gives the same bytes back and EscapedName shows it as \xNN.
std::wstring FromNameBytes(std::string_view bytes);

// A name, or bytes quoted from a file, as one line of a report or message shows
// it: a backslash as "\\", a tab as "\t", a line break as "\n", and each byte
// of a character that does not print (a control character, DEL) or of bytes
// that are not UTF-8 text as "\xNN", so that no name can end a line or forge one.
std::string EscapedName(std::string_view bytes);
// The same for wide text, through its UTF-8.
std::wstring EscapedName(std::wstring_view text);
// Appends the UTF-8 of EscapedName(text) to `out`; a name that needs no escape,
// as most do, is appended with no copy of its own.
void AppendEscapedUtf8(std::wstring_view text, std::string& out);

// Case-insensitive comparison of wide text (simple case folding, as the
// registry and file names of the system compare).
int CompareNoCase(std::wstring_view a, std::wstring_view b);
std::wstring ToLower(std::wstring_view text);
std::wstring ToUpper(std::wstring_view text);

// What becomes of a text longer than its field: refused, leaving the field as
// it was, or cut to the fieldChars - 1 characters that fit (the fields of
// records whose readers expect a name there even when it is long).
enum class FieldFit { Refuse, Cut };

// Copies `text` and a terminating zero into a fixed field of `fieldChars` wide
// characters: the field's size is a count of characters, never of bytes. A text
// that does not fit (fieldChars - 1 characters at most) or that holds a zero is
// refused and leaves the field as it was; with FieldFit::Cut it is cut before
// its first zero or where the field ends. The rest of the field is zeros.
// True when the whole text went in.
bool CopyTextToField(std::wstring_view text, wchar_t* field, std::size_t fieldChars, FieldFit fit = FieldFit::Refuse);
template <std::size_t N>
bool CopyTextToField(std::wstring_view text, wchar_t (&field)[N], FieldFit fit = FieldFit::Refuse)
{
    return CopyTextToField(text, field, N, fit);
}
// The same for a field of 8-bit characters.
bool CopyTextToField(std::string_view text, char* field, std::size_t fieldChars, FieldFit fit = FieldFit::Refuse);
template <std::size_t N> bool CopyTextToField(std::string_view text, char (&field)[N], FieldFit fit = FieldFit::Refuse)
{
    return CopyTextToField(text, field, N, fit);
}
// The text of a fixed field: up to its first zero, or the whole field when it
// holds none.
std::wstring TextOfField(const wchar_t* field, std::size_t fieldChars);

} // namespace platform
