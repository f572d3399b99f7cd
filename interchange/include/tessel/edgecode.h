// Film edge code (key number): film identifier, foot count, frame offset, film
// type and display format.
#pragma once

#include <platform/hresult.h>

#include <string>

// Gauge and perforation pull-down; the frames per count of each type are fixed.
enum EDGECODE_FILM_TYPE : std::int32_t {
    EC_FILM_NONE = 0,          // no film gauge, 200 frames per count
    EC_FILM_16MM_20 = 1,       // 16 mm, 20 frames per count
    EC_FILM_16MM_40 = 2,       // 16 mm, 40 frames per count
    EC_FILM_35MM_2PERF = 3,    // 32 frames per count
    EC_FILM_35MM_3PERF = 4,    // 64 frames per 3 counts, phase not known
    EC_FILM_35MM_4PERF = 5,    // 16 frames per count
    EC_FILM_35MM_8PERF = 6,    // 8 frames per count
    EC_FILM_65MM_5PERF = 7,    // 24 frames per count
    EC_FILM_65MM_8PERF = 8,    // 15 frames per count
    EC_FILM_65MM_10PERF = 9,   // 12 frames per count
    EC_FILM_65MM_15PERF = 10,  // 8 frames per count
    EC_FILM_35MM_8PERF_4 = 11, // 4 frames per count, shown as 35 mm 8-perf
    EC_FILM_35MM_3PERF_A = 12, // 3-perf, feet of 22, 21, 21 frames
    EC_FILM_35MM_3PERF_B = 13, // 3-perf, feet of 21, 22, 21 frames
    EC_FILM_35MM_3PERF_C = 14, // 3-perf, feet of 21, 21, 22 frames
};

// How the number part is displayed.
enum EC_FORMAT_TYPE : std::int32_t {
    EC_FORMAT_FEET = 0,   // count in four digits, "+", offset
    EC_FORMAT_FEET_4 = 1, // the same
    EC_FORMAT_FEET_5 = 2, // count in five digits
    EC_FORMAT_FRAMES = 3, // absolute frame number in six digits
};

// Exchanged whole between modules.
struct tagEDGECODE {
    // Film identifier: manufacturer code (2 digits), film-type code (2 digits),
    // roll prefix (6 characters), further characters; upper case, no spaces.
    wchar_t text[20];
    LONG count;
    ULONG offset;
    EDGECODE_FILM_TYPE filmType;
    EC_FORMAT_TYPE format;
};

namespace HJ {

class EdgeCode {
public:
    EdgeCode();
    EdgeCode(const EdgeCode& other);
    explicit EdgeCode(const tagEDGECODE& record);
    // The identifier is the prefix with spaces left out (at most 19 characters);
    // count and offset come from the absolute frame number.
    EdgeCode(const wchar_t* prefix, LONGLONG frames, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format);
    EdgeCode(const char* prefix, int length, LONGLONG frames, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format);
    virtual ~EdgeCode();
    EdgeCode& operator=(const EdgeCode& other);

    // Count and offset as decimal texts; for 3-perf without phase, perf '1' to
    // '3' (the starting perforation at this count) picks the phased type.
    HRESULT InitPos(const wchar_t* count, const wchar_t* offset, char perf, EDGECODE_FILM_TYPE filmType);
    // Parse a typed edge code ("KJ 23 4567-1234+05"); E_POINTER for a null text.
    HRESULT InitFromString(const wchar_t* text, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format);
    HRESULT LoadFromString(const wchar_t* text, EDGECODE_FILM_TYPE filmType, EC_FORMAT_TYPE format, bool letters);
    HRESULT UpdateFromString(const wchar_t* text);

    EDGECODE_FILM_TYPE GetFilmType() const { return m_ec.filmType; }
    EC_FORMAT_TYPE GetFormat() const { return m_ec.format; }
    const wchar_t* GetPrefix() const { return m_ec.text; }
    const tagEDGECODE& GetRecord() const { return m_ec; }
    LONGLONG GetNbFrames() const;
    LONGLONG GetPosition() const { return GetNbFrames(); }
    // Starting perforation minus 1, for the phased 3-perf types; 0 for the others.
    int GetBasePerf() const;

    // Display form into a buffer of `length` characters, always terminated.
    // E_POINTER for a null buffer, E_INVALIDARG for a length below 1.
    HRESULT GetString(int length, wchar_t* out, bool header, bool letters) const;
    HRESULT GetStringEx(int length, wchar_t* out, bool header, bool letters, bool perf, bool spaced) const;
    // The identifier alone: 0 when written with letters, 1 in the numeric form.
    HRESULT GetHeader(int length, wchar_t* out, bool letters) const;
    HRESULT GetHeaderEx(int length, wchar_t* out, bool letters, bool spaced) const;

    // DPX film header fields, narrow and not terminated when every place is used.
    HRESULT GetDPXFilmMgrId(char out[2]) const;
    HRESULT GetDPXFilmType(char out[2]) const;
    HRESULT GetDPXPrefix(char out[6]) const;
    HRESULT GetDPXCount(char out[4]) const;
    HRESULT GetDPXOffset(char out[2]) const;

    EdgeCode& operator+=(LONGLONG frames);
    EdgeCode& operator-=(LONGLONG frames);
    EdgeCode operator+(LONGLONG frames) const;
    EdgeCode operator-(LONGLONG frames) const;
    LONGLONG operator-(const EdgeCode& other) const;

    // Equal when count, offset, film type and identifier are; format is not compared.
    bool operator==(const EdgeCode& other) const;
    bool operator!=(const EdgeCode& other) const { return !(*this == other); }
    // Orders by count, then offset; identifier and film type take no part.
    bool operator<(const EdgeCode& other) const;
    bool operator>(const EdgeCode& other) const { return other < *this; }
    bool operator<=(const EdgeCode& other) const { return !(*this > other); }
    bool operator>=(const EdgeCode& other) const { return !(*this < other); }
    // Same film identifier, a "?" in the first two places matching anything.
    bool IsSameSource(const EdgeCode& other) const;

    // Splits an absolute frame number into count and offset for a film type.
    static void ConvertFrames(LONGLONG frames, EDGECODE_FILM_TYPE filmType, LONG& count, ULONG& offset);

private:
    std::wstring headerText(bool letters, bool spaced, bool* withLetters) const;
    std::wstring displayText(bool header, bool letters, bool perf, bool spaced) const;
    void setText(const std::wstring& text);
    std::wstring text() const;
    // False when a number of the text does not fit; the value is then partly read.
    bool parse(const wchar_t* text, bool letters);
    // Moves by `frames`; false, the value unchanged, when the result does not fit.
    bool move(LONGLONG frames);

    tagEDGECODE m_ec;
};

} // namespace HJ
