// CKqSMPTECtrl, the time-value control of pages and dialogs: one time field
// filling the control, reached through the control interface and the time
// interface, whose changes and scrubs it passes on to its own parent (the
// change of a scrub once at its end unless told to report every step).
#pragma once

#include <ctrl/time_edit.h>

#include <wickel/faces.h>
#include <wickel/windows.h>

#include <platform/com.h>

#include <QWidget>

// {3C44E660-26A1-11D0-9306-00A024079957}
DEFINE_GUID(IID_IKQTimeControl2, 0x3C44E660, 0x26A1, 0x11D0, 0x93, 0x06, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

// The control style bit that reports every scrub step as a change.
constexpr DWORD KQSMPTES_NOTIFYDURINGSCRUB = 0x10000;
// The control style bit that makes every commit notify, changed or not.
constexpr DWORD KQSMPTES_ALWAYSNOTIFY = 0x400000;

struct IKQTimeControl2 : IKQControl {
    // S_FALSE when the project's format replaced a format that is not media based.
    STDMETHOD(SetTimeFormat)(tagKQTIMEFORMAT format) PURE;
    STDMETHOD(GetTimeFormat)(tagKQTIMEFORMAT* format) PURE;
    STDMETHOD(SetExplicitRateFormat)(BOOL on) PURE;
    STDMETHOD(Reserved)(DWORD unused) PURE;

protected:
    ~IKQTimeControl2() = default;
};

class CKqSMPTECtrl : public QWidget, public IKQTimeControl2 {
public:
    // `id` is the dialog id of the control and of its field; `text` the field's first text.
    explicit CKqSMPTECtrl(QWidget* parent = nullptr, int id = 0, const QString& text = QString());
    ~CKqSMPTECtrl() override;
    CKqSMPTECtrl(const CKqSMPTECtrl&) = delete;
    CKqSMPTECtrl& operator=(const CKqSMPTECtrl&) = delete;

    CTimeEdit* Edit() const { return m_edit; }
    HWND Window() const { return m_hwnd; }
    BOOL IsScrubbing() const { return m_bScrubbing; }
    // A notification of the field ("KQCTLNOTIFY"); always 0.
    LRESULT OnKqNotify(UINT id, UINT code);

    // The widget owns the control; the counts are nominal.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetWindow(HWND* window) override;
    // ±FLT_MAX (VT_R4) and ±DBL_MAX set the undefined time; VT_EMPTY empties the field.
    STDMETHODIMP SetValue(const VARIANT* value) override;
    STDMETHODIMP GetValue(VARIANT* value) override;
    // A VT_BSTR minimum makes both limits time-code texts.
    STDMETHODIMP SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum) override;
    STDMETHODIMP SetStyle(DWORD mask, DWORD bits) override;
    STDMETHODIMP GetStyle(DWORD* style) override;
    STDMETHODIMP SetTimeFormat(tagKQTIMEFORMAT format) override;
    STDMETHODIMP GetTimeFormat(tagKQTIMEFORMAT* format) override;
    STDMETHODIMP SetExplicitRateFormat(BOOL on) override;
    STDMETHODIMP Reserved(DWORD) override { return E_NOTIMPL; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PassOn(UINT code);
    void SendChange();

    CTimeEdit* m_edit = nullptr;
    HWND m_hwnd = nullptr;
    int m_id = 0;
    BOOL m_bScrubbing = FALSE;
    BOOL m_bNotifyDuringScrub = FALSE;
};
