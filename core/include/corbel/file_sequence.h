// Image sequences: the text form of a sequence pattern, numbered file names,
// and the recognition of a set of names as one sequence.
//
// A pattern is prefix "[" start ".." [end] [";" digits] "]" suffix, for
// example D:\shots\a012_[1..240;6].dpx or /shots/a012_[1..240;6].dpx. An
// empty end means open-ended; an absent digits means no zero filling.
//
// A set of names is a sequence when every name has the same folder, stem and
// extension, a trailing frame number, and together they cover every number
// from the lowest to the highest exactly once, each name being what the
// sequence's zero filling would print. Anything else (a gap, a duplicate
// frame, an unnumbered name, mixed filling) is no sequence: the names then
// stay as they are, in a table list.
#pragma once

#include <corbel/file_list.h>

#include <string>
#include <string_view>
#include <vector>

// 1 when text has a "[" and, behind it, a "]" with only digits, "." and ";"
// between them (the rough form of a pattern); else 0.
int KQIsFileSequence(const wchar_t* text);

// Takes a pattern apart. An absent end or digits comes back as 0xFFFFFFFF.
// false, with every output reset (empty texts, 0xFFFFFFFF), for a text that
// is no pattern: no start, a number beyond 2147483647, digits beyond
// KQ_FILELIST_MAX_DIGITS, a start after the end, text other than an
// extension behind the "]".
bool KQExtractPattern(const CString& text, CString& prefix, CString& suffix, ULONG& start, ULONG& end,
                      ULONG& digits);

// Takes a numbered file name apart into buffers of MAX_PATH characters (each
// may be null): folder (with its trailing separator), stem without its
// number, extension (with its dot), frame number and digit count (the run's
// length when zero-filled, else 0). A name without a trailing number, or one
// whose number is beyond 2147483647, gives 0xFFFFFFFF for both and keeps its
// digits in the stem. A path whose parts do not fit the buffers gives empty
// texts and 0xFFFFFFFF: nothing is cut.
void KQGetPatternInfoFromFileName(const wchar_t* path, wchar_t* folder, wchar_t* stem, wchar_t* extension,
                                  ULONG* number, ULONG* digits);

// A patterned list from a pattern path; null for no pattern.
IKQFileList* KQGetFileListFromPattern(const wchar_t* path);
// A patterned list when the names form a sequence; else null.
IKQFileList* KQGetPatternFileList(const CStringArray& names);

// Flags of KQGetFileList(names, flags).
constexpr ULONG KQ_FILELIST_SORT_NATURAL = 0x1;
constexpr ULONG KQ_FILELIST_NO_SEQUENCE = 0x10;

// The patterned list of the names' sequence, else a table list of the names
// (in natural order with KQ_FILELIST_SORT_NATURAL).
IKQFileList* KQGetFileList(const CStringArray& names, ULONG flags);
// A list from a pattern path, or from names separated by ";" (empty pieces
// are passed over): their sequence, else a table list of the names in order.
IKQFileList* KQGetFileList(const wchar_t* text);

namespace corbel {

// One name taken apart without size limits.
struct NumberedName {
    std::wstring folder;    // with its trailing separator
    std::wstring stem;      // without the number
    std::wstring extension; // with its dot
    ULONG number = 0xFFFFFFFF;
    ULONG digits = 0xFFFFFFFF;
    size_t runLength = 0; // characters of the number as written
};
NumberedName SplitNumberedName(std::wstring_view path);

// The sequence the names form, checked as described above.
struct SequenceInfo {
    std::wstring prefix; // folder and stem
    std::wstring suffix;
    ULONG start = 0;
    ULONG end = 0;
    ULONG digits = 0;
};
bool DetectSequence(const std::vector<std::wstring_view>& names, SequenceInfo& out);

// The name of number n: prefix, n zero-filled to `digits`, suffix.
std::wstring FormatSequenceName(std::wstring_view prefix, ULONG number, ULONG digits, std::wstring_view suffix);

// Natural order: digit runs compare by value, other characters without regard
// to case; ties fall back to the plain text.
bool NaturalLess(std::wstring_view a, std::wstring_view b);

} // namespace corbel
