/*
 * Holds one clip file's source record: its name, picture size, frame rate and audio layout, and up
 * to three kinds of start, namely film edge code, tape timecode and file frame number. The bits in
 * m_nStartKinds say which kinds count, and the setters shown here leave those bits alone.
 * Comparison goes in two steps: IsSameSource first decides whether two records share a source,
 * then the start of one shared kind is compared, film before tape before file. Timecodes are
 * compared as CKQTime values built from the record's rate, so SetFrameRate has to run before tape
 * starts can be ordered.
 */
#include <quaymark/name_helpers.h>

#include <platform/file.h>

#include <quaymark/source_file_info.h>

#include <tessel/timecode.h>

#include "time_text.h"
#include "value_domains.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace Quaymark {
namespace {

constexpr int kHeaderSize = 260;
constexpr int kSourceHeaderSize = 20;
constexpr int kDescriptionSize = 1024;

// GetHeader writes into a zero-filled buffer, and the result is cut at the first null. If all
// `size` characters get filled, the string's own terminator still ends the read.
std::wstring EdgeCodeHeader(const tagEDGECODE& edgeCode, int size)
{
    std::wstring buffer(static_cast<std::size_t>(size), L'\0');
    HJ::EdgeCode(edgeCode).GetHeader(size, buffer.data(), true);
    return std::wstring(buffer.c_str());
}

// Appends the decimal digits of `value`, as std::to_wstring writes them, without
// its formatted print: a scan's report describes every file's start this way.
void AppendDecimal(std::wstring& text, long long value)
{
    // A long long needs at most 20 characters with its sign, so 24 always suffice and the error
    // code of to_chars needs no check.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

// Gives 0 for a path without a separator. For a path that ends in one it gives path.size(), so the
// caller's substr yields an empty name instead of throwing.
std::size_t PathFileNameStart(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(platform::kPathSeparator);
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// One unit of the time's own format (a frame of a video format) later.
CKQTime OneFrameLater(const CKQTime& time)
{
    return time + 1.0;
}

} // namespace

// The edge code is value-initialised because operator== reads its whole text array, even when no
// film start was ever set.
CSourceFileInfo::CSourceFileInfo() : m_EdgeCode{}, m_StartTime(CKQTime::Undefined)
{
}

// Takes the clip name, and the start frame if there is one, from a path. "shot_0012.dpx" gives
// frame 12 and the name "shot", or "shot_0012" with wholeBaseName. A name without a frame number,
// such as "title.mov", gives "title" and leaves m_nStartFrame as it was. A null path changes
// nothing.
void CSourceFileInfo::SetNameFromPath(const wchar_t* path, bool wholeBaseName)
{
    if (!path)
        return;
    const std::wstring full(path);
    const std::wstring fileName = full.substr(PathFileNameStart(full));
    tagSequenceName sequence;
    // The flag turns off the reading of a secondary number, so the last run of digits before the
    // extension is the frame: "v2.05.dpx" starts at frame 5, not at 2.
    const bool numbered = ParseSequenceFileName(fileName.c_str(), sequence, kSequenceNoSecondaryNumber) == 0;
    if (numbered)
        m_nStartFrame = static_cast<std::uint32_t>(sequence.frameNumber);
    if (numbered && !wholeBaseName) {
        m_wsName = sequence.prefix;
    } else {
        const std::size_t dot = fileName.rfind(L'.');
        m_wsName = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    }
    // The separator before the frame number ("_" or ".") is no part of the name.
    if (m_wsName.size() > 1 && (m_wsName.back() == L'_' || m_wsName.back() == L'.'))
        m_wsName.pop_back();
}

// Turns a decimal rate into an exact fraction. The NTSC rates get a window because callers may
// pass 23.976 or a longer form of it; both become 24000/1001. Other rates round to a whole number
// over 1: 25.0 gives 25/1, and 23.98, just outside its window, gives 24/1.
void CSourceFileInfo::SetFrameRate(double x)
{
    if (x >= 23.97 && x < 23.98) {
        m_nRateNumerator = 24000;
        m_nRateDenominator = 1001;
    } else if (x >= 59.93 && x < 59.95) {
        m_nRateNumerator = 60000;
        m_nRateDenominator = 1001;
    } else if (x >= 29.96 && x < 29.98) {
        m_nRateNumerator = 30000;
        m_nRateDenominator = 1001;
    } else {
        // A rate beyond the int range, or no number, is held as "no rate".
        const double rounded = std::floor(x + 0.5);
        // The range is checked before the cast, since converting a double that does not fit an int
        // is undefined. The result -1 is the value GetStartDescription tests for.
        m_nRateNumerator =
            std::isfinite(rounded) && rounded > INT_MIN && rounded < INT_MAX ? static_cast<std::int32_t>(rounded) : -1;
        m_nRateDenominator = 1;
    }
}

// A ratio that IsPixelRatio refuses falls back to square pixels, so GetAspectRatio does not
// multiply by it.
void CSourceFileInfo::SetPixelAspectRatio(double ratio)
{
    m_dPixelAspect = IsPixelRatio(ratio) ? ratio : 1.0;
}

// Gives the display shape as a fraction. 1920x1080 with square pixels is exactly 16/9; 2048x1080
// is 1.896..., which is cut, not rounded, to 189/100. A height of zero or less gives 0/100, which
// avoids the division and keeps the denominator usable.
void CSourceFileInfo::GetAspectRatio(int& numerator, int& denominator) const
{
    if (m_nHeight <= 0) {
        numerator = 0;
        denominator = 100;
        return;
    }
    const double x = m_nWidth * m_dPixelAspect / m_nHeight;
    if (x == 4.0 / 3.0) {
        numerator = 4;
        denominator = 3;
    } else if (x == 16.0 / 9.0) {
        numerator = 16;
        denominator = 9;
    } else {
        const double hundredths = std::trunc(x * 100.0);
        // Clamped first, because an extreme width and pixel ratio could exceed what an int can
        // hold.
        numerator = hundredths >= INT_MAX ? INT_MAX : hundredths <= INT_MIN ? INT_MIN : static_cast<int>(hundredths);
        denominator = 100;
    }
}

// Stores the digits unchecked; whether they form a valid timecode shows only when they are
// converted. Only the drop-frame bit of the flags changes, so the mark for a tape name survives.
void CSourceFileInfo::SetStartTimecode(int hours, int minutes, int seconds, int frames, bool dropFrame)
{
    m_Timecode.m_nHours = hours;
    m_Timecode.m_nMinutes = minutes;
    m_Timecode.m_nSeconds = seconds;
    m_Timecode.m_nFrames = frames;
    if (dropFrame)
        m_Timecode.m_Flags |= TimecodeInfo::kDropFrame;
    else
        m_Timecode.m_Flags &= static_cast<std::uint8_t>(~TimecodeInfo::kDropFrame);
}

void CSourceFileInfo::GetStartTimecode(int& hours, int& minutes, int& seconds, int& frames, bool& dropFrame) const
{
    hours = m_Timecode.m_nHours;
    minutes = m_Timecode.m_nMinutes;
    seconds = m_Timecode.m_nSeconds;
    frames = m_Timecode.m_nFrames;
    dropFrame = (m_Timecode.m_Flags & TimecodeInfo::kDropFrame) != 0;
}

void CSourceFileInfo::GetStartTimecodeTime(CKQTime& time) const
{
    // A zero denominator gives -1.0, the same value that a rate held as -1/1 gives, so FromTC sees
    // one form of "no rate".
    const double rate = m_nRateDenominator != 0 ? static_cast<double>(m_nRateNumerator) / m_nRateDenominator : -1.0;
    time.FromTC(m_Timecode.m_nHours, m_Timecode.m_nMinutes, m_Timecode.m_nSeconds, m_Timecode.m_nFrames, rate,
                (m_Timecode.m_Flags & TimecodeInfo::kDropFrame) != 0, false);
}

// Null is stored as an empty name. The flag is set in either case, so IsSameSource then treats the
// record as named.
void CSourceFileInfo::SetTapeName(const wchar_t* name)
{
    m_Timecode.m_wsTapeName = name ? name : L"";
    m_Timecode.m_Flags |= TimecodeInfo::kHasTapeName;
}

bool CSourceFileInfo::GetEdgeCodeHeader(std::wstring& header) const
{
    if (!(m_nStartKinds & FILM_SRC))
        return false;
    header = EdgeCodeHeader(m_EdgeCode, kHeaderSize);
    return true;
}

// Compares at the same length that GetEdgeCodeHeader uses, so a header obtained there matches
// again here. A record without a film start matches no header.
bool CSourceFileInfo::MatchesEdgeCodeHeader(const std::wstring& header) const
{
    return (m_nStartKinds & FILM_SRC) && EdgeCodeHeader(m_EdgeCode, kHeaderSize) == header;
}

// Joins the description of each kind present, in the order film, tape, file, with " - " between
// them. A record with tape and file starts reads like "... - Frame = (86)".
std::wstring CSourceFileInfo::GetStartDescription() const
{
    std::wstring text;
    if (m_nStartKinds & FILM_SRC) {
        std::wstring buffer(kDescriptionSize, L'\0');
        HJ::EdgeCode(m_EdgeCode).GetString(kDescriptionSize, buffer.data(), true, true);
        text = buffer.c_str();
    }
    if (m_nStartKinds & TAPE_SRC) {
        std::wstring part;
        // Without a rate the digits cannot become a time, so they are listed raw: "Hours = (1),
        // Min = (0), Sec = (0), Frames = (12), Name = (T1), Drop = (No)".
        if (m_nRateNumerator == -1) {
            part = L"Hours = (";
            AppendDecimal(part, m_Timecode.m_nHours);
            part += L"), Min = (";
            AppendDecimal(part, m_Timecode.m_nMinutes);
            part += L"), Sec = (";
            AppendDecimal(part, m_Timecode.m_nSeconds);
            part += L"), Frames = (";
            AppendDecimal(part, m_Timecode.m_nFrames);
            part += L"), Name = (";
            part += m_Timecode.m_wsTapeName;
            part += L"), Drop = (";
            part += (m_Timecode.m_Flags & TimecodeInfo::kDropFrame) ? L"Drop" : L"No";
            part += L")";
        } else {
            CKQTime time;
            GetStartTimecodeTime(time);
            part = TimeInItsOwnFormat(time);
        }
        if (m_nStartKinds & FILM_SRC)
            text += L" - ";
        text += part;
    }
    if (m_nStartKinds & FILE_SRC) {
        if (m_nStartKinds & (TAPE_SRC | FILM_SRC))
            text += L" - ";
        text += L"Frame = (";
        // The unsigned frame is widened to long long, so a number above INT_MAX is not printed as
        // negative.
        AppendDecimal(text, m_nStartFrame);
        text += L")";
    }
    // Also reached when a film start is the only kind and its text came back empty.
    return text.empty() ? L"Wrong type" : text;
}

void CSourceFileInfo::SetAudioStreamFormat(int size, const void* format)
{
    m_nAudioFormatSize = size;
    if (format)
        std::memcpy(m_AudioFormat, format, sizeof(m_AudioFormat));
    else
        std::memset(m_AudioFormat, 0, sizeof(m_AudioFormat));
}

void CSourceFileInfo::SetAudioChannelMap(int w0, int w1, int w2, int w3, int w4, int w5, int w6, int w7, int w8, int w9,
                                         int w10, int w11)
{
    const std::int32_t words[12] = {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11};
    for (int i = 0; i < 12; ++i)
        m_AudioChannelMap[i] = words[i];
}

// The caller's array must have room for twelve values; null is ignored.
void CSourceFileInfo::GetAudioChannelMap(std::int32_t* out) const
{
    if (!out)
        return;
    for (int i = 0; i < 12; ++i)
        out[i] = m_AudioChannelMap[i];
}

// Only kinds that both records have can decide, and the strongest of them decides alone: if both
// have film starts, differing edge code headers mean different sources even when the tape names
// agree.
bool CSourceFileInfo::IsSameSource(const CSourceFileInfo& other) const
{
    const std::uint32_t common = m_nStartKinds & other.m_nStartKinds;
    if (common == 0)
        return false;
    // The shorter header is used here, so film starts are matched on at most its first 20
    // characters.
    if (common & FILM_SRC)
        return EdgeCodeHeader(m_EdgeCode, kSourceHeaderSize).substr(0, kSourceHeaderSize) ==
               EdgeCodeHeader(other.m_EdgeCode, kSourceHeaderSize).substr(0, kSourceHeaderSize);
    if (common & TAPE_SRC) {
        // Tape names decide only when both records have one; a shared drop-frame bit says nothing of the source.
        const bool bothNamed = (m_Timecode.m_Flags & other.m_Timecode.m_Flags & TimecodeInfo::kHasTapeName) != 0;
        return bothNamed ? m_Timecode.m_wsTapeName == other.m_Timecode.m_wsTapeName : m_wsName == other.m_wsName;
    }
    return m_wsName == other.m_wsName;
}

// Gives 0 for different sources as well as for no shared kind, so the comparisons built on it fail
// each of their mask tests and return false.
std::uint32_t CSourceFileInfo::CommonKindsOfSameSource(const CSourceFileInfo& other) const
{
    return IsSameSource(other) ? m_nStartKinds & other.m_nStartKinds : 0;
}

// The first shared kind settles the order; a tie on film is not broken by tape or file.
bool CSourceFileInfo::IsStartBefore(const CSourceFileInfo& other) const
{
    const std::uint32_t common = CommonKindsOfSameSource(other);
    if (common & FILM_SRC)
        return HJ::EdgeCode(m_EdgeCode) < HJ::EdgeCode(other.m_EdgeCode);
    if (common & TAPE_SRC) {
        CKQTime mine;
        CKQTime theirs;
        GetStartTimecodeTime(mine);
        other.GetStartTimecodeTime(theirs);
        return mine < theirs;
    }
    if (common & FILE_SRC)
        return m_nStartFrame < other.m_nStartFrame;
    return false;
}

bool CSourceFileInfo::IsSameStart(const CSourceFileInfo& other) const
{
    const std::uint32_t common = CommonKindsOfSameSource(other);
    if (common & FILM_SRC)
        return HJ::EdgeCode(m_EdgeCode) == HJ::EdgeCode(other.m_EdgeCode);
    if (common & TAPE_SRC) {
        CKQTime mine;
        CKQTime theirs;
        GetStartTimecodeTime(mine);
        other.GetStartTimecodeTime(theirs);
        return mine == theirs;
    }
    if (common & FILE_SRC)
        return m_nStartFrame == other.m_nStartFrame;
    return false;
}

bool CSourceFileInfo::IsStartAfter(const CSourceFileInfo& other) const
{
    return !IsStartBefore(other) && !IsSameStart(other);
}

// Unlike IsStartBefore, this does not ask whether the sources match, so callers must pair the
// records themselves.
bool CSourceFileInfo::IsStartBeforeOfKind(const CSourceFileInfo& other, int kind) const
{
    if ((m_nStartKinds & other.m_nStartKinds) == 0)
        return false;
    // The masked value must come down to a single bit. If `kind` names two kinds and this record
    // has both, no case matches and the answer is false.
    switch (static_cast<std::uint32_t>(kind) & m_nStartKinds) {
    case FILM_SRC: return HJ::EdgeCode(m_EdgeCode) < HJ::EdgeCode(other.m_EdgeCode);
    case TAPE_SRC: {
        CKQTime mine;
        CKQTime theirs;
        GetStartTimecodeTime(mine);
        other.GetStartTimecodeTime(theirs);
        return mine < theirs;
    }
    case FILE_SRC: return m_nStartFrame < other.m_nStartFrame;
    default: return false;
    }
}

// True when `other` starts exactly one unit after this record, which is how consecutive files of a
// sequence are recognised: frames 41 and 42 qualify, 41 and 43 do not. The sources are not
// compared.
bool CSourceFileInfo::IsNextStartOfKind(const CSourceFileInfo& other, int kind) const
{
    switch (static_cast<std::uint32_t>(kind) & m_nStartKinds) {
    case FILM_SRC: return HJ::EdgeCode(m_EdgeCode) + 1 == HJ::EdgeCode(other.m_EdgeCode);
    case TAPE_SRC: {
        CKQTime mine;
        CKQTime theirs;
        GetStartTimecodeTime(mine);
        other.GetStartTimecodeTime(theirs);
        // A time so far out that one frame is below its precision stays where it
        // is: the same start is never the next one, or two files of one start
        // would be taken for a clip's two frames.
        return OneFrameLater(mine) == theirs && !(mine == theirs);
    }
    // Widened to 64 bits so that the largest 32-bit frame number plus one does not wrap to 0 and
    // match a file that starts at frame 0.
    case FILE_SRC: return static_cast<std::uint64_t>(m_nStartFrame) + 1 == other.m_nStartFrame;
    default: return false;
    }
}

// Moves the film and tape starts by a signed number of frames, each on its own. At 25 frames per
// second, 01:00:00:24 moved by 1 becomes 01:00:01:00.
void CSourceFileInfo::OffsetStart(int frames)
{
    if (m_nStartKinds & FILM_SRC)
        m_EdgeCode = (HJ::EdgeCode(m_EdgeCode) + frames).GetRecord();
    // Without a rate there is no timecode arithmetic; the start stays as it is.
    if ((m_nStartKinds & TAPE_SRC) && m_nRateNumerator > 0 && m_nRateDenominator > 0) {
        try {
            const HJ::TimeCode start(HJ::Rational{m_nRateNumerator, m_nRateDenominator},
                                     (m_Timecode.m_Flags & TimecodeInfo::kDropFrame) != 0,
                                     static_cast<short>(m_Timecode.m_nHours), static_cast<short>(m_Timecode.m_nMinutes),
                                     static_cast<short>(m_Timecode.m_nSeconds), m_Timecode.m_nFrames);
            // The sum is finished before the first field is written, so a refusal thrown up to
            // this point leaves the old timecode whole.
            const HJ::TimeCode moved = start + frames;
            m_Timecode.m_nHours = moved.GetHours();
            m_Timecode.m_nMinutes = moved.GetMinutes();
            m_Timecode.m_nSeconds = moved.GetSeconds();
            m_Timecode.m_nFrames = moved.GetFrames();
        } catch (...) {
            // A timecode the interchange model refuses (drop frame at 25) keeps its start.
        }
    }
}

// Compares stored values, not meaning: equal times at different rates differ here. m_wsName,
// m_StartTime and the audio fields take no part.
bool CSourceFileInfo::operator==(const CSourceFileInfo& other) const
{
    const TimecodeInfo& a = m_Timecode;
    const TimecodeInfo& b = other.m_Timecode;
    const tagEDGECODE& e = m_EdgeCode;
    const tagEDGECODE& f = other.m_EdgeCode;
    // The whole text array is compared, so characters behind a terminator count too.
    return a.m_nHours == b.m_nHours && a.m_nMinutes == b.m_nMinutes && a.m_nSeconds == b.m_nSeconds &&
           a.m_nFrames == b.m_nFrames && a.m_wsTapeName == b.m_wsTapeName && a.m_Flags == b.m_Flags &&
           std::wmemcmp(e.text, f.text, sizeof e.text / sizeof e.text[0]) == 0 && e.count == f.count &&
           e.offset == f.offset && e.filmType == f.filmType && e.format == f.format &&
           m_nStartFrame == other.m_nStartFrame && m_dPixelAspect == other.m_dPixelAspect &&
           m_nStartKinds == other.m_nStartKinds && m_nRateNumerator == other.m_nRateNumerator &&
           m_nRateDenominator == other.m_nRateDenominator && m_nWidth == other.m_nWidth &&
           m_nHeight == other.m_nHeight && m_nFrameCount == other.m_nFrameCount && m_nFieldOrder == other.m_nFieldOrder;
}

} // namespace Quaymark
