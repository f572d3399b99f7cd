// CTimeEdit, the text field of the time control: it shows a time in the
// current display format (time code, frames, seconds ...), lets the user type,
// step and scrub it inside a range, follows the application's display format
// and tells its owner once per completed change. What a keystroke does to the
// text is the time-code entry object's business; this field drives it.
#pragma once

#include <corbel/notifier.h>
#include <corbel/smpte_input.h>
#include <kestral/time_value.h>
#include <wickel/edit.h>
#include <wickel/faces.h>

#include <platform/com.h>

#include <QLineEdit>

#include <functional>
#include <string>

class CTimeEdit : public QLineEdit, public IKqNotifySink, public IKQEditInput {
public:
    // Operation codes of the last committed typing (bit 0: relative entry,
    // bits 4 to 7: the operator).
    static constexpr int OperationAbsolute = 2;
    static constexpr int OperationAdd = 0x11;
    static constexpr int OperationSubtract = 0x21;
    static constexpr int OperationMultiply = 0x41;
    static constexpr int OperationDivide = 0x81;
    static constexpr int TextLimit = 24;
    // Scrub steps applied with Shift held: one in this many plus one.
    static constexpr int ShiftCountdown = 5;

    // Receives the notification codes 0 (value changed), 3 (scrub begins) and 4
    // (scrub ends); without a receiver they go to the parent window ("KQCTLNOTIFY").
    using ParentNotify = std::function<void(UINT code)>;

    explicit CTimeEdit(QWidget* parent = nullptr);
    ~CTimeEdit() override;
    CTimeEdit(const CTimeEdit&) = delete;
    CTimeEdit& operator=(const CTimeEdit&) = delete;

    void SetParentNotify(ParentNotify notify) { m_notify = std::move(notify); }

    // Sets a defined value, clamped to the range; no notification.
    void SetTime(double seconds);
    double GetTime() { return m_input.GetTimeInSeconds(); }
    void SetEmpty(BOOL empty);
    BOOL IsEmpty() const { return m_bEmpty; }
    // A null text counts as empty; an empty text leaves that limit as it is.
    void SetRangeText(const wchar_t* minimum, const wchar_t* maximum);
    void SetRange(double minimum, double maximum);
    double GetMinimum() const { return m_min.GetSeconds(); }
    double GetMaximum() const { return m_max.GetSeconds(); }
    // TRUE when the format given is media based (else the project's is used).
    BOOL SetTimeFormat(tagKQTIMEFORMAT format, double rate);
    tagKQTIMEFORMAT GetFormat() const { return m_input.GetFormat(); }
    double GetUserRate() const { return m_input.GetUserRate(); }
    void SetExplicitRateFormat(BOOL on) { m_bExplicitRate = on; }
    BOOL GetExplicitRateFormat() const { return m_bExplicitRate; }
    // style = bits | (style & ~mask); bit 0 set stops following the display format.
    void SetStyle(DWORD mask, DWORD bits);
    DWORD GetStyle() const { return m_style; }
    void SetAlwaysNotify(BOOL on) { m_bAlwaysNotify = on; }
    BOOL GetAlwaysNotify() const { return m_bAlwaysNotify; }
    const CKQSmpteInput& Input() const { return m_input; }

    // The commit after a completed change: TRUE when a change was notified.
    BOOL NotifyIfChanged();
    // Ends the entry; TRUE when the input had changed.
    BOOL EndEditing(BOOL keepState);
    // A step of a drag over the field ("KQCTLSCRUB"); answers 1.
    LRESULT OnScrub(const KQCTLSCRUBINFO& info);
    BOOL IsScrubbing() const { return m_bScrubbing; }

    // The project's time format: the content's "Project Frame Rate", else 10.
    static tagKQTIMEFORMAT GetProjectTimeFormat();

    // IUnknown: the field's lifetime is its widget's; the counts are nominal.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IKqNotifySink: "KQTIMEFORMAT_CHANGE" reads the display format again.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // IKQEditInput: the last committed typing; the value is converted to the
    // type `value` holds on entry (VT_R8 when it holds none).
    STDMETHODIMP GetLastInput(VARIANT* value, BSTR* text, DWORD* operation) override;
    STDMETHODIMP SetParser(IUnknown*) override { return S_OK; }
    STDMETHODIMP GetParser(ISimpleParser**) override { return S_OK; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ReadDisplayFormat();
    void ParseRangeText();
    CKQTime ClampToRange(const CKQTime& t) const;
    void RefreshText();
    void ShowInputSelection();
    void ParseOperation();
    void Send(UINT code);
    // One character as the edit's character handling sees it.
    void HandleChar(wchar_t ch, bool ctrl, bool shift);
    void Paste();

    CKQSmpteInput m_input;
    CKQTime m_min = CKQTime::HugeNegative;
    CKQTime m_max = CKQTime::HugePositive;
    std::wstring m_minText;
    std::wstring m_maxText;
    BOOL m_bEmpty = TRUE;
    double m_lastNotified = 0;
    DWORD m_style = 0;
    BOOL m_bFollowFormat = TRUE;
    BOOL m_bAlwaysNotify = FALSE;
    BOOL m_bExplicitRate = FALSE;
    int m_operation = OperationAbsolute;
    double m_operand = 0;
    std::wstring m_enteredText;
    BOOL m_bButtonDown = FALSE;
    BOOL m_bHadFocus = FALSE;
    BOOL m_bScrubbing = FALSE;
    int m_shiftCountdown = 0;
    BOOL m_bLastCtrl = FALSE;
    std::wstring m_frameDigits;
    BOOL m_bRestoreDigits = FALSE;
    ParentNotify m_notify;
    CKQNotifierHelper m_notifier;
    bool m_bRegistered = false;
};
