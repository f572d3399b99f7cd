/*
 * Turns keystrokes into a time-code text and that text into a time. m_state decides how a key is
 * read and how pending text is committed: BeginEdit saves the time and opens the entry,
 * ProcessInput hands typed keys to the handler for the state, and EndEdit parses the text into
 * m_time or returns to the saved time when pre-processing refuses it. Committing normally takes
 * two stages, PreProcessString to a canonical code and ConvertStringToTime to a time. The getters
 * call EndEdit first, so reading the value can change both text and time.
 */
#include <corbel/content.h>
#include <corbel/smpte_input.h>

#include "content_property.h"

#include <platform/text.h>
#include <platform/variant.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <iterator>

namespace corbel_smpte_input {

// Limits of the entry, in seconds. A nudge that would pass them is refused, while a typed offset
// is clamped to them.
constexpr double kMaxSeconds = 48.0 * 3600.0;
constexpr double kMinNegativeSeconds = -24.0 * 3600.0;
// The largest frame count a point entry may name: far beyond 23 hours at any
// rate, and small enough for the arithmetic to stay exact.
constexpr unsigned long long kMaxFrameCount = 1000000000000ULL;

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}
bool IsSign(wchar_t c)
{
    return c == L'+' || c == L'-';
}

// The four groups of a time code read from the end of a text: frames,
// seconds, minutes, hours. Between frames and seconds ":" or ";" may stand,
// between the others only ":". False when anything is left over.
bool ReadGroups(const wchar_t* text, std::size_t length, int groups[4])
{
    // The group advances lazily, on the third digit rather than after the second, so a separator
    // after two digits does not skip a group. "12345" gives frames 45, seconds 23, minutes 1; "5:"
    // gives frames 0, seconds 5.
    int group = 0;
    int digits = 0;
    for (std::size_t i = length; i-- > 0;) {
        const wchar_t c = text[i];
        if (IsDigit(c)) {
            if (digits == 2) {
                ++group;
                digits = 0;
            }
            if (group > 3)
                return false; // a ninth digit
            // Digits come in from the right, so the first of a group counts ones and the second
            // tens. The sum is added to what is there, so the caller must pass zeroed groups.
            groups[group] += (c - L'0') * (digits == 0 ? 1 : 10);
            ++digits;
        } else if (c == L':' || (c == L';' && group == 0)) {
            if (++group > 3)
                return false;
            digits = 0;
        } else {
            return false;
        }
    }
    return true;
}

// The output buffer must hold MaxText + 1 characters. The groups are stored frames first and
// written hours first, and only the separator before the frames shows drop-frame.
void WriteCode(wchar_t* out, const wchar_t* sign, const int groups[4], bool dropFrame, const wchar_t* suffix)
{
    std::swprintf(out, CKQSmpteInput::MaxText + 1, L"%ls%02d:%02d:%02d%lc%02d%ls", sign, groups[3], groups[2],
                  groups[1], dropFrame ? L';' : L':', groups[0], suffix);
}

// An offset carries its sign at the end, after a digit: "10+" is an offset, "-10" and a lone "+"
// are not.
bool IsOffsetText(const wchar_t* text)
{
    const std::size_t length = std::wcslen(text);
    return length > 1 && IsSign(text[length - 1]) && IsDigit(text[length - 2]);
}

} // namespace corbel_smpte_input

namespace smpte_rules = corbel_smpte_input;

CKQSmpteInput::CKQSmpteInput() : m_time(KQTF_SMPTE_NTSC_NDF, 0.0, 1.0), m_savedTime(0.0)
{
    TimeToString();
}

CKQSmpteInput::CKQSmpteInput(tagKQTIMEFORMAT format) : CKQSmpteInput()
{
    SetFormat(format, 1.0);
    TimeToString();
}

CKQSmpteInput& CKQSmpteInput::operator=(const CKQSmpteInput& other)
{
    if (this == &other)
        return *this;
    // A time's own assignment keeps its format; the entry takes the other's.
    m_time.Copy(other.m_time);
    m_savedTime.Copy(other.m_savedTime);
    m_state = other.m_state;
    m_anchor = other.m_anchor;
    m_moving = other.m_moving;
    m_selStart = other.m_selStart;
    m_selEnd = other.m_selEnd;
    std::copy(std::begin(other.m_text), std::end(other.m_text), std::begin(m_text));
    m_bAllowNegative = other.m_bAllowNegative;
    m_dirty = other.m_dirty;
    return *this;
}

// ---- Value and format ------------------------------------------------------------

void CKQSmpteInput::SetFormat(tagKQTIMEFORMAT format, double rate)
{
    // The probe shows which tick rate the requested format and rate would give. When nothing would
    // change, the early return keeps text that is still being typed; a real change rewrites the
    // text from m_time.
    CKQTime probe(format, 0.0, rate);
    if (format == m_time.GetFormat() && probe.GetTicksPerSecond() == m_time.GetTicksPerSecond())
        return;
    m_time.SetFormat(format, rate);
    TimeToString();
}

void CKQSmpteInput::SetTime(const CKQTime& time)
{
    // Only the seconds are taken over, so the entry keeps its own format whatever format the
    // argument has.
    m_time.SetSeconds(time.GetSeconds());
    TimeToString();
}

void CKQSmpteInput::SetTimeInUnits(double units)
{
    m_time.SetSeconds(units / m_time.GetTicksPerSecond());
    TimeToString();
}

void CKQSmpteInput::SetTimeInSeconds(double seconds)
{
    m_time.SetSeconds(seconds);
    TimeToString();
}

// Commits pending text but keeps the state. Calling it twice does not apply an offset twice,
// because the commit replaces "10+" with the text of the resulting time.
CKQTime CKQSmpteInput::GetTime()
{
    EndEdit(TRUE);
    return m_time;
}

double CKQSmpteInput::GetTimeInUnits()
{
    EndEdit(TRUE);
    return m_time.GetSeconds() * m_time.GetTicksPerSecond();
}

double CKQSmpteInput::GetTimeInSeconds()
{
    EndEdit(TRUE);
    return m_time.GetSeconds();
}

// The text is only stored here, cut to MaxText characters; null counts as empty. StateAbsolute
// makes the next EndEdit or getter parse it.
void CKQSmpteInput::SetText(const wchar_t* text)
{
    if (!text)
        text = L"";
    platform::CopyTextToField(text, m_text, MaxText + 1, platform::FieldFit::Cut);
    m_state = StateAbsolute;
}

// Reading the flag clears it, so a change is reported to one caller only.
bool CKQSmpteInput::IsDirty()
{
    const bool dirty = m_dirty;
    m_dirty = false;
    return dirty;
}

unsigned CKQSmpteInput::Length() const
{
    return static_cast<unsigned>(std::wcslen(m_text));
}

void CKQSmpteInput::TimeToString()
{
    m_time.GetString(m_text, 13, m_time.GetFormat(), 1.0);
}

// Collapses all four positions to one without clamping or widening, so the caller must pass a
// position that fits the text.
void CKQSmpteInput::PutCaret(unsigned position)
{
    m_anchor = m_moving = m_selStart = m_selEnd = position;
}

// ---- Editing ---------------------------------------------------------------------

void CKQSmpteInput::BeginEdit()
{
    // The state has to be set before the selection, since SetSelection does nothing in the idle
    // state. The saved time is what RevertEdit goes back to.
    m_state |= StateEditBegun;
    m_savedTime.Copy(m_time);
    SetSelectionEdges(0, Length());
}

void CKQSmpteInput::ProcessInput(wchar_t key, unsigned long modifiers)
{
    const bool shift = (modifiers & ModifierShift) != 0;
    if (key == KeyLeft || key == KeyRight) {
        const unsigned length = Length();
        if (shift) {
            const unsigned start = m_selStart, end = m_selEnd;
            // SetSelectionAbsolute may widen a range to whole digit groups, so one step of the
            // moving edge can leave the selection as it was. The loop steps on until something
            // visible changes: in "01:02:03:04" with the anchor at 0, edges 4 and 5 both select 0
            // to 5, so the next press goes on to 6 and selects 0 to 8.
            while (key == KeyLeft ? m_moving > 0 : m_moving < length) {
                key == KeyLeft ? --m_moving : ++m_moving;
                SetSelection(m_anchor, m_moving);
                if (m_selStart != start || m_selEnd != end)
                    break;
            }
        } else if (IsSelected()) {
            // Without shift, an arrow first collapses a selection to its edge on that side, and
            // moves the caret only when nothing is selected.
            PutCaret(key == KeyLeft ? m_selStart : m_selEnd);
        } else if (key == KeyLeft) {
            PutCaret(m_selStart > 0 ? m_selStart - 1 : 0);
        } else {
            PutCaret(m_selStart < length ? m_selStart + 1 : length);
        }
        return;
    }
    switch (m_state) {
    case StateEditBegun: ProcessInputEdit(key); break;
    case StateAbsolute: ProcessInputAbsolute(key); break;
    case StateSlash: ProcessInputRelative(key); break;
    case StateNudge: ProcessInputImmediate(key); break;
    default: break;
    }
}

// The first key after BeginEdit picks the kind of edit: nudge, typed code or slash entry. Keys
// outside these sets are ignored.
void CKQSmpteInput::ProcessInputEdit(wchar_t key)
{
    if (key == L' ')
        key = L':';
    if (key == L'<' || key == L'>' || key == L'{' || key == L'}')
        ProcessInputImmediate(key);
    else if (smpte_rules::IsDigit(key) || key == KeyBackspace || key == L'.' || key == L':' || key == L';' ||
             (key == L'-' && m_bAllowNegative))
        ProcessInputAbsolute(key);
    else if (key == L'/')
        ProcessInputRelative(key);
}

void CKQSmpteInput::ProcessInputAbsolute(wchar_t key)
{
    // Once the text has been erased completely, a slash can still switch to a relative entry.
    if (key == L'/' && m_text[0] == 0) {
        ProcessInputRelative(key);
        return;
    }
    if (key == L' ')
        key = L':';
    // Taken before anything is erased, so a refused key also brings back the selected text it
    // would have replaced.
    wchar_t before[MaxText + 1];
    std::wmemcpy(before, m_text, MaxText + 1);
    const unsigned anchor = m_anchor, moving = m_moving;

    const unsigned length = Length();
    // With nothing selected, a one-character range is made up for the erase below: backspace takes
    // the character before the caret, and "." takes the one after it, so the point overwrites
    // instead of pushing text along.
    if (!IsSelected()) {
        if (key == KeyBackspace && m_selStart > 0)
            m_selStart -= 1;
        else if (key == L'.' && m_selEnd < length)
            m_selEnd += 1;
    }
    if (EraseSelection())
        m_state = StateAbsolute;
    // Backspace ends here, its work done by the erase, as does any key that cannot stand in a time
    // code.
    if (!smpte_rules::IsDigit(key) && key != L'+' && key != L'-' && key != L'.' && key != L':' && key != L';')
        return;
    const unsigned caret = m_selStart;
    const unsigned now = Length();
    // The text is full, or the caret lies past its end: the key has nowhere to go.
    if (caret >= MaxText || caret > now || (now >= MaxText && caret != 0))
        return;
    // At the start of a non-empty text the key replaces the first character instead of being
    // inserted, which is why a full text still accepts a key at position 0. Typing 3 there turns
    // "12" into "32".
    if (caret == 0 && now > 0) {
        m_text[0] = key;
    } else {
        // The count includes the terminator, so the text stays closed after the shift.
        std::wmemmove(m_text + caret + 1, m_text + caret, now - caret + 1);
        m_text[caret] = key;
    }
    // Only the verdict matters here; the canonical form is thrown away so that the user goes on
    // seeing what was typed. "1234" stays as it is until EndEdit reads it as +00:00:12:34.
    wchar_t scratch[MaxText + 1];
    if (PreProcessString(m_text, scratch)) {
        PutCaret(caret + 1);
        m_dirty = true;
    } else {
        std::wmemcpy(m_text, before, MaxText + 1);
        m_anchor = anchor;
        m_moving = moving;
        SetSelection(anchor, moving);
    }
}

// The first slash replaces the whole text with "/"; later keys edit the digits after it. The slash
// survives backspace because the erased range never starts before position 1.
void CKQSmpteInput::ProcessInputRelative(wchar_t key)
{
    if (m_state != StateSlash) {
        if (key != L'/')
            return;
        m_state = StateSlash;
        m_text[0] = L'/';
        m_text[1] = 0;
        PutCaret(1);
        m_dirty = true;
        return;
    }
    const unsigned length = Length();
    if (!IsSelected()) {
        if (key == KeyBackspace && m_selStart > 1)
            m_selStart -= 1;
        else if (key == L'.' && m_selEnd < length)
            m_selEnd += 1;
    }
    EraseSelection();
    const unsigned caret = m_selStart;
    // Positions 1 to 8 allow eight digits, two for each time-code field. The terminator written
    // after the new digit drops whatever followed: a 9 typed at position 2 of "/1234" leaves
    // "/19".
    if (smpte_rules::IsDigit(key) && caret >= 1 && caret <= 8 && caret <= Length()) {
        m_text[caret] = key;
        m_text[caret + 1] = 0;
        PutCaret(caret + 1);
        m_dirty = true;
    }
}

// Changes m_time directly, so there is no text to commit afterwards. A time that is not finite
// stays as it is, and a step past the limits is dropped whole rather than shortened.
void CKQSmpteInput::ProcessInputImmediate(wchar_t key)
{
    m_state = StateNudge;
    if (std::isfinite(m_time.GetSeconds())) {
        double units = 0;
        switch (key) {
        case L'<': units = -1; break;
        case L'>': units = 1; break;
        case L'{': units = -10; break;
        case L'}': units = 10; break;
        default: break;
        }
        const CKQTime moved = m_time + units;
        const double low = m_bAllowNegative ? smpte_rules::kMinNegativeSeconds : 0.0;
        if (moved.GetSeconds() >= low && moved.GetSeconds() <= smpte_rules::kMaxSeconds) {
            m_time.SetSeconds(moved.GetSeconds());
            m_dirty = true;
        }
    }
    // The order matters: the new text must exist before its length is used, and SetSelection
    // ignores StateNudge, so the state goes back to StateEditBegun before everything is selected
    // again.
    TimeToString();
    m_state = StateEditBegun;
    SetSelectionEdges(0, Length());
}

bool CKQSmpteInput::EraseSelection()
{
    if (!IsSelected())
        return false;
    // The edges are clamped because the text can be replaced by a shorter one without the
    // selection being moved. The move takes the terminator along.
    const unsigned length = Length();
    const unsigned start = m_selStart < length ? m_selStart : length;
    const unsigned end = m_selEnd < length ? m_selEnd : length;
    std::wmemmove(m_text + start, m_text + end, length - end + 1);
    PutCaret(start);
    m_dirty = true;
    return true;
}

// Only typed and slash entries hold pending text; in other states there is nothing to commit. With
// keepState zero the entry also becomes idle and ignores typed keys until an edit starts again or
// a text is set.
void CKQSmpteInput::EndEdit(int keepState)
{
    if (m_state == StateAbsolute)
        EndEditAbsolute();
    else if (m_state == StateSlash)
        EndEditRelative();
    if (!keepState)
        m_state = StateIdle;
}

void CKQSmpteInput::EndEditAbsolute()
{
    const std::size_t length = std::wcslen(m_text);
    // Noted before the text is rewritten, since the sign decides whether the typed value replaces
    // the time or is added to it.
    const bool offset = length > 0 && smpte_rules::IsSign(m_text[length - 1]);
    // Frame-count texts are not time codes, so they skip the canonical form and go to the parser
    // as typed.
    if (m_time.GetFormat() != KQTF_VIDEO_FRAMES) {
        wchar_t canonical[MaxText + 1];
        if (!PreProcessString(m_text, canonical)) {
            RevertEdit();
            return;
        }
        std::wmemcpy(m_text, canonical, MaxText + 1);
    }
    const CKQTime typed = ConvertStringToTime(m_text);
    if (offset) {
        // The typed value already carries its sign, so both directions are an addition. With
        // negative times disallowed, "500-" at one second gives a sum below zero and ends at 0.
        double seconds = m_time.GetSeconds() + typed.GetSeconds();
        const double low = m_bAllowNegative ? smpte_rules::kMinNegativeSeconds : 0.0;
        if (seconds < low)
            seconds = low;
        if (seconds > smpte_rules::kMaxSeconds)
            seconds = smpte_rules::kMaxSeconds;
        m_time.SetSeconds(seconds);
    } else {
        m_time.SetSeconds(typed.GetSeconds());
    }
    TimeToString();
    m_dirty = true;
}

// Lays the digits after the slash over the current time from the right, stepping across
// separators, and keeps the rest. "/1234" over "01:02:03:04" gives "01:02:12:34".
void CKQSmpteInput::EndEditRelative()
{
    wchar_t text[MaxText + 1];
    std::wmemcpy(text, m_text, MaxText + 1);
    // After an earlier commit that kept the state, the text no longer has a slash and is read as
    // it stands.
    if (const wchar_t* slash = std::wcschr(m_text, L'/')) {
        wchar_t current[MaxText + 1] = {};
        m_time.GetString(current, 13, m_time.GetFormat(), 1.0);
        std::size_t at = std::wcslen(current);
        const wchar_t* digits = slash + 1;
        for (std::size_t d = std::wcslen(digits); d-- > 0 && at > 0;) {
            --at;
            while (at > 0 && (current[at] == L':' || current[at] == L';'))
                --at;
            if (current[at] == L':' || current[at] == L';')
                break;
            current[at] = digits[d];
        }
        std::wmemcpy(text, current, MaxText + 1);
    }
    wchar_t canonical[MaxText + 1];
    if (!PreProcessString(text, canonical)) {
        RevertEdit();
        return;
    }
    m_time.SetSeconds(ConvertStringToTime(canonical).GetSeconds());
    TimeToString();
    m_dirty = true;
}

// Drops every change since the time was saved, nudges included, not just the text that could not
// be read.
void CKQSmpteInput::RevertEdit()
{
    m_time.Copy(m_savedTime);
    TimeToString();
    m_dirty = true;
}

// ---- Selection -------------------------------------------------------------------

void CKQSmpteInput::SetSelectionEdges(unsigned anchor, unsigned moving)
{
    const unsigned length = Length();
    m_anchor = anchor < length ? anchor : length;
    m_moving = moving < length ? moving : length;
    SetSelection(m_anchor, m_moving);
}

void CKQSmpteInput::SetSelection(unsigned a, unsigned b)
{
    if (m_state == StateEditBegun || m_state == StateAbsolute)
        SetSelectionAbsolute(a, b);
    else if (m_state == StateSlash)
        SetSelectionRelative(a, b);
}

void CKQSmpteInput::SetSelectionAbsolute(unsigned a, unsigned b)
{
    const unsigned length = Length();
    // A text that stands for no time can only be selected as a whole. Texts with a point are
    // exempt, since the point is resolved only by pre-processing.
    if (ConvertStringToTime(m_text).IsUndefined() && !std::wcschr(m_text, L'.')) {
        m_selStart = 0;
        m_selEnd = length;
        return;
    }
    a = a < length ? a : length;
    b = b < length ? b : length;
    unsigned start = a < b ? a : b;
    unsigned end = a < b ? b : a;
    bool digit = false;
    // A separator counts as inner only if it is neither the first nor the last character of the
    // range. Single digits can thus be selected within a group, but a range reaching across a
    // separator grows to whole groups.
    bool innerSeparator = false;
    for (unsigned i = start; i < end; ++i) {
        if (smpte_rules::IsDigit(m_text[i]))
            digit = true;
        else if (i > start && i + 1 < end)
            innerSeparator = true;
    }
    if (digit && innerSeparator) {
        while (start > 0 && smpte_rules::IsDigit(m_text[start - 1]))
            --start;
        while (end < length && smpte_rules::IsDigit(m_text[end]))
            ++end;
    }
    m_selStart = start;
    m_selEnd = end;
}

void CKQSmpteInput::SetSelectionRelative(unsigned a, unsigned b)
{
    const unsigned length = Length();
    // The lower clamp keeps the slash out of the selection; the upper one comes last so that the
    // edges never pass the end of the text.
    a = a < 1 ? 1 : a;
    b = b < 1 ? 1 : b;
    a = a < length ? a : length;
    b = b < length ? b : length;
    m_selStart = a < b ? a : b;
    m_selEnd = a < b ? b : a;
}

void CKQSmpteInput::GetSelection(unsigned& start, unsigned& end) const
{
    start = m_selStart;
    end = m_selEnd;
}

void CKQSmpteInput::GetSelectionEdges(unsigned& anchor, unsigned& moving) const
{
    anchor = m_anchor;
    moving = m_moving;
}

// ---- Pre-processing --------------------------------------------------------------

bool CKQSmpteInput::PreProcessString(const wchar_t* text, wchar_t* out) const
{
    // The point is tested first, so a text that has both a point and a trailing sign is read as a
    // frame count.
    if (std::wcschr(text, L'.'))
        return PreProcessStringFrame(text, out);
    if (smpte_rules::IsOffsetText(text))
        return PreProcessStringRelative(text, out);
    return PreProcessStringAbsolute(text, out);
}

// Empty text is valid and becomes the dashes that stand for no time. A leading minus is stripped
// only when negative times are allowed; otherwise ReadGroups meets it and refuses the text.
bool CKQSmpteInput::PreProcessStringAbsolute(const wchar_t* text, wchar_t* out) const
{
    std::size_t length = std::wcslen(text);
    if (length == 0) {
        std::wcscpy(out, L"--:--:--;--");
        return true;
    }
    bool negative = false;
    if (m_bAllowNegative && text[0] == L'-') {
        negative = true;
        ++text;
        --length;
    }
    int groups[4] = {};
    if (!smpte_rules::ReadGroups(text, length, groups))
        return false;
    smpte_rules::WriteCode(out, negative ? L"-" : L"+", groups, GetFormat() == KQTF_SMPTE_NTSC_DF, L"");
    return true;
}

// The sign is cut off for reading and put back at the end, so that the result is still recognised
// as an offset.
bool CKQSmpteInput::PreProcessStringRelative(const wchar_t* text, wchar_t* out) const
{
    const std::size_t length = std::wcslen(text);
    int groups[4] = {};
    if (!smpte_rules::ReadGroups(text, length - 1, groups))
        return false;
    const wchar_t sign[2] = {text[length - 1], 0};
    smpte_rules::WriteCode(out, L"", groups, GetFormat() == KQTF_SMPTE_NTSC_DF, sign);
    return true;
}

// Reads "time.frames", where the count after the point may exceed one second and is carried
// upwards. At a rounded rate of 30, "5.100" is 5 seconds plus 3 seconds and 10 frames:
// +00:00:08:10.
bool CKQSmpteInput::PreProcessStringFrame(const wchar_t* text, wchar_t* out) const
{
    const std::size_t length = std::wcslen(text);
    const wchar_t* point = std::wcschr(text, L'.');
    const std::size_t head = static_cast<std::size_t>(point - text);
    if (length >= 2 && smpte_rules::IsSign(text[length - 2]))
        return false;
    bool negative = false;
    unsigned long long count = 0;
    for (const wchar_t* c = point + 1; *c; ++c) {
        if (*c == L'.' || *c == L':' || *c == L';')
            return false;
        if (*c == L'-')
            negative = true;
        if (smpte_rules::IsDigit(*c)) {
            count = count * 10 + static_cast<unsigned long long>(*c - L'0');
            // Testing after each digit stops a long run of digits before the count can overflow.
            if (count > smpte_rules::kMaxFrameCount)
                return false;
        }
    }
    // Seconds, minutes and hours from the end of the part before the point.
    unsigned long long groups[3] = {};
    int group = 0;
    int digits = 0;
    for (std::size_t i = head; i-- > 0;) {
        const wchar_t c = text[i];
        if (c == L'+' || c == L'/')
            break;
        if (smpte_rules::IsDigit(c)) {
            if (digits == 2) {
                ++group;
                digits = 0;
            }
            if (group > 2)
                return false;
            groups[group] += static_cast<unsigned long long>(c - L'0') * (digits == 0 ? 1 : 10);
            ++digits;
        } else if (c == L':' || c == L';') {
            if (++group > 2)
                return false;
            digits = 0;
        } else {
            return false;
        }
    }
    // Frames per second, rounded half away from zero; a rate without a whole
    // frame cannot divide a count of frames.
    const long long rate = std::llround(GetUserRate());
    if (rate <= 0)
        return false;
    const auto perSecond = static_cast<unsigned long long>(rate);
    unsigned long long seconds = groups[0] + count / perSecond;
    const unsigned long long frames = count % perSecond;
    unsigned long long minutes = groups[1];
    unsigned long long hours = groups[2];
    // At a rate of 30, ".1800" arrives here as 60 seconds and leaves as 1 minute, 0 seconds.
    if (seconds > 59) {
        minutes += seconds / 60;
        seconds %= 60;
        if (minutes > 59) {
            hours += minutes / 60;
            minutes %= 60;
            if (hours > 23)
                return false;
        }
    }
    if (frames > 99 || hours > 99 || minutes > 99 || seconds > 99)
        return false; // more than two digits a field
    const int fields[4] = {static_cast<int>(frames), static_cast<int>(seconds), static_cast<int>(minutes),
                           static_cast<int>(hours)};
    smpte_rules::WriteCode(out, negative ? L"-" : L"+", fields, GetFormat() == KQTF_SMPTE_NTSC_DF, L"");
    return true;
}

// ---- Text to time ----------------------------------------------------------------

CKQTime CKQSmpteInput::ConvertStringToTime(const wchar_t* text) const
{
    return smpte_rules::IsOffsetText(text) ? ConvertStringRelativeTime(text) : ConvertStringAbsoluteTime(text);
}

CKQTime CKQSmpteInput::ConvertStringAbsoluteTime(const wchar_t* text) const
{
    return StringToTime(text);
}

// The sign is applied after StringToTime, which would otherwise turn a negative time into 0 when
// negatives are not allowed. The caller guarantees a non-empty text by checking IsOffsetText.
CKQTime CKQSmpteInput::ConvertStringRelativeTime(const wchar_t* text) const
{
    wchar_t unsigned_[MaxText + 1] = {};
    const std::size_t length = std::wcslen(text);
    const std::size_t kept = length - 1 < MaxText ? length - 1 : MaxText;
    std::wmemcpy(unsigned_, text, kept);
    CKQTime time = StringToTime(unsigned_);
    if (text[length - 1] == L'-')
        time.SetSeconds(-time.GetSeconds());
    return time;
}

CKQTime CKQSmpteInput::StringToTime(const wchar_t* text) const
{
    // Starts as a copy of m_time so that the result has the entry's format.
    CKQTime time(m_time);
    // Formats that are not time codes cannot be read: their text stands for no time.
    if (FAILED(time.ParseSMPTE(text, m_time.GetFormat(), m_time.GetTicksPerSecond()))) {
        time.SetSeconds(CKQTime::Undefined.GetSeconds());
        return time;
    }
    // Limits apply to finite times only; a result that is not finite passes through unchanged.
    if (std::isfinite(time.GetSeconds())) {
        if (time.GetSeconds() < 0 && !m_bAllowNegative)
            time.SetSeconds(0.0);
        if (time.GetSeconds() > smpte_rules::kMaxSeconds) {
            CKQTime limit(m_time);
            limit.SetSeconds(smpte_rules::kMaxSeconds);
            time.SetSeconds(limit.Floor().GetSeconds());
        }
    }
    return time;
}

// ---- Time-code fields ------------------------------------------------------------

HRESULT KQGetParsedTimecode(int hours, int minutes, int seconds, int frames, double rate, bool dropFrame, CKQTime& out)
{
    out.SetSeconds(0.0);
    if (rate != -1.0) {
        if (!std::isfinite(rate) || std::llround(rate) <= 0)
            return E_INVALIDARG;
        return out.ParseTimecode(hours, minutes, seconds, frames, rate, dropFrame ? 1 : 0, 0);
    }
    // Without the project's rate the format is 0, which no time code has.
    LONG format = 0;
    VARIANT value;
    if (SUCCEEDED(corbel::ReadContentProperty(nullptr, L"Project Frame Rate", VT_I4, value)))
        format = value.lVal;
    return out.ParseTimecode(hours, minutes, seconds, frames, static_cast<tagKQTIMEFORMAT>(format), 1.0);
}
