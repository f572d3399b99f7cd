// Small pure functions of the project library that work on names and version texts:
// image-sequence names, film types from key-number runs, LUT names, versions, the
// side files of R3D clips and character filters.
#pragma once

#include <platform/hresult.h>
#include <tessel/edgecode.h>

#include <cstdint>
#include <string>
#include <string_view>

struct ILUT;

namespace Quaymark {

// The parts of an image-sequence file name.
struct tagSequenceName {
    wchar_t prefix[260];  // the text before the frame number; "<>" when the number starts the name
    wchar_t pattern[260]; // lower-case display form "prefix+<digits-zeros>[:secondary digits].ext"
    std::int32_t prefixLength;
    std::int32_t frameNumber;
    std::int32_t digitCount;
    std::int32_t leadingZeros; // one less when the number is 0
    std::int32_t secondaryNumber;
    std::int32_t secondaryDigitCount;
};

// Flag of ParseSequenceFileName: a short number after the frame number is no secondary number.
constexpr std::uint32_t kSequenceNoSecondaryNumber = 0x400;

// 0 for an image-sequence name, 1 for another name, E_FAIL without an extension,
// E_INVALIDARG for a null name or one whose parts do not fit their fields.
HRESULT ParseSequenceFileName(const wchar_t* name, tagSequenceName& out, std::uint32_t flags);

// The extension of a name's or path's last component, from its last dot on (a
// "/" ends a component); empty when it has none. The view is into `name`.
std::wstring_view ExtensionOfName(std::wstring_view name);

// The film type that the key numbers of a run of files reveal: the largest frame
// remainder, the foot count and the smallest step between remainders; 0 when no
// rule applies.
EDGECODE_FILM_TYPE FilmTypeFromFilmFormat(std::uint32_t largestRemainder, std::int32_t footCount,
                                          std::uint32_t smallestStep);

// The LUT's name; false for no LUT (out untouched) or a failed query (out cleared).
bool GetLUTName(ILUT* lut, std::wstring& out);

// True when both texts have their first "." at the same index and the same text
// before it: "1.0" and "1.7" are one major version, "1.0" and "10.0" or "1" are not.
bool IsSameMajorVersion(const std::wstring& version, const std::wstring& otherVersion);

// The look side files of an R3D clip: the clip path cut at the last "_" of its file
// name (else at its extension), followed by ".rsx" or ".rmd".
std::wstring GetRSXFilePath(const std::wstring& clipPath);
std::wstring GetRMDFilePath(const std::wstring& clipPath);

// The rule every clip name keeps, whoever sets it: at most 259 characters (the
// clip record's field), none of them the path separator "/" or a control
// character; a backslash, like a colon, is a character of a name here, as a
// scanned folder's or file's name holds it. The empty name is an item's "no
// name yet". Names typed in the program are not empty and refuse the other
// characters of the tape-name pattern as well.
bool IsValidClipName(const std::wstring& name);
void RemoveCharacter(wchar_t* text, wchar_t character);
void ReplaceCharacter(wchar_t* text, wchar_t from, wchar_t to);

} // namespace Quaymark
