// The model behind every time-code entry field: one time and its text, the
// keystrokes and caret moves of the edit control, the rules that decide which
// keystrokes are acceptable while the user types, and the turning of the
// finished text into a time. The user may type a full or partial time code, a
// time code followed by "+" or "-" to move the time by that much, a slash and
// digits that replace the last digits of the current time code, seconds and
// a frame count after a point, or nudge the time by one or ten units.
#pragma once

#include <kestral/time_value.h>
#include <platform/com.h>

class CKQSmpteInput {
public:
    // Edit states.
    enum : ULONG {
        StateIdle = 0,
        StateEditBegun = 1,
        StateAbsolute = 3,
        StateSlash = 5,
        StateNudge = 9,
    };
    // Key codes of the arrow keys (they share their values with "%" and "'").
    static constexpr wchar_t KeyLeft = 0x25;
    static constexpr wchar_t KeyRight = 0x27;
    static constexpr wchar_t KeyBackspace = 8;
    // Modifier bit: Shift is held.
    static constexpr unsigned long ModifierShift = 0x4;
    // The text holds at most this many characters.
    static constexpr unsigned MaxText = 23;

    CKQSmpteInput();
    explicit CKQSmpteInput(tagKQTIMEFORMAT format);
    // Copies carry every part of the entry: times with their formats, edit
    // state, selection, text and flags.
    CKQSmpteInput(const CKQSmpteInput& other) = default;
    CKQSmpteInput& operator=(const CKQSmpteInput& other);

    // Value and format.
    void SetFormat(tagKQTIMEFORMAT format, double rate);
    tagKQTIMEFORMAT GetFormat() const { return m_time.GetFormat(); }
    double GetUserRate() const { return m_time.GetTicksPerSecond(); }
    bool IsUndefined() const { return m_time.IsUndefined(); }
    void SetTime(const CKQTime& time);
    void SetTimeInUnits(double units);
    void SetTimeInSeconds(double seconds);
    // These commit what was typed first (the edit state stays).
    CKQTime GetTime();
    double GetTimeInUnits();
    double GetTimeInSeconds();
    void SetText(const wchar_t* text);
    const wchar_t* GetText() const { return m_text; }
    // The flag, cleared by the call.
    bool IsDirty();

    // Editing.
    void BeginEdit();
    void ProcessInput(wchar_t key, unsigned long modifiers);
    void EndEdit(int keepState);
    void RevertEdit();
    bool EraseSelection();

    // Selection.
    void SetSelectionEdges(unsigned anchor, unsigned moving);
    void SetSelection(unsigned a, unsigned b);
    void GetSelection(unsigned& start, unsigned& end) const;
    void GetSelectionEdges(unsigned& anchor, unsigned& moving) const;
    bool IsSelected() const { return m_selStart != m_selEnd; }

    ULONG GetState() const { return m_state; }
    // Whether the entry accepts negative times.
    void SupportNegative(int allow) { m_bAllowNegative = allow; }

    BOOL m_bAllowNegative = FALSE;

private:
    void ProcessInputEdit(wchar_t key);
    void ProcessInputAbsolute(wchar_t key);
    void ProcessInputRelative(wchar_t key);
    void ProcessInputImmediate(wchar_t key);
    void SetSelectionAbsolute(unsigned a, unsigned b);
    void SetSelectionRelative(unsigned a, unsigned b);
    // Accepts or refuses a text; `out` (MaxText + 1 characters) gets its canonical form.
    bool PreProcessString(const wchar_t* text, wchar_t* out) const;
    bool PreProcessStringAbsolute(const wchar_t* text, wchar_t* out) const;
    bool PreProcessStringRelative(const wchar_t* text, wchar_t* out) const;
    bool PreProcessStringFrame(const wchar_t* text, wchar_t* out) const;
    CKQTime ConvertStringToTime(const wchar_t* text) const;
    CKQTime ConvertStringAbsoluteTime(const wchar_t* text) const;
    CKQTime ConvertStringRelativeTime(const wchar_t* text) const;
    CKQTime StringToTime(const wchar_t* text) const;
    void TimeToString();
    void EndEditAbsolute();
    void EndEditRelative();
    void PutCaret(unsigned position);
    unsigned Length() const;

    CKQTime m_time;
    CKQTime m_savedTime;
    ULONG m_state = StateIdle;
    unsigned m_anchor = 0;
    unsigned m_moving = 0;
    unsigned m_selStart = 0;
    unsigned m_selEnd = 0;
    wchar_t m_text[MaxText + 1] = {};
    bool m_dirty = true;
};

// A time from time-code fields: at `rate` with the drop-frame flag, or, for a
// rate of exactly -1.0, in the format of the project's "Project Frame Rate"
// (E_INVALIDARG when it cannot be read). A rate that rounds to no frames is
// refused with E_INVALIDARG.
HRESULT KQGetParsedTimecode(int hours, int minutes, int seconds, int frames, double rate, bool dropFrame, CKQTime& out);
