// The button family: push buttons, check boxes, radio buttons and group
// boxes of a dialog turned into controls. The Qt button keeps the click
// logic and the check and push state; the control reads it back, picks the
// skin state and tells the owner of clicks. A repeating button clicks again
// after 250 ms and then every 125 ms while held.
#pragma once

#include <wickel/control_base.h>

#include <memory>

class QAbstractButton;
class QTimer;

// {377A92F1-828E-11CF-9218-00A024079957}
DEFINE_GUID(IID_IKQPushButton, 0x377A92F1, 0x828E, 0x11CF, 0x92, 0x18, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

// The repeat timers: the first delay, then the repeat.
constexpr UINT KQBTN_TIMER_FIRST = 4098;
constexpr UINT KQBTN_TIMER_REPEAT = 4099;
constexpr int KQBTN_FIRST_DELAY_MS = 250;
constexpr int KQBTN_REPEAT_MS = 125;
// Styles the buttons read.
constexpr DWORD KQ_WS_GROUP = 0x00020000;
constexpr DWORD KQ_BS_PUSHLIKE = 0x1000;
constexpr WORD KQ_BN_CLICKED = 0;

class CKqButton : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKqButton();
    ~CKqButton() override;

    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The skin state: 0 normal, 1 checked or pushed, 2 hot or focused, 3 both,
    // 4 and 5 disabled, 6 and 7 undefined value.
    int GetSkinStateIndex() const;
    // The repeat timers' ticks (also what their QTimers call).
    void OnTimer(UINT id);
    BOOL IsRepeating() const { return m_bRepeatActive; }
    // The interval of the repeat timer running now; 0 when none runs.
    int RunningTimerInterval() const;
    QAbstractButton* Button() const;
    // The client rectangle; for a button that is not push-like only its mark.
    BOOL GetRedrawRect(RECT* rect) override;

    BOOL m_bPush = FALSE;
    SHORT m_nXText = -1;
    SHORT m_nYText = -1;
    BOOL m_bRepeatActive = FALSE;
    // The repeat timer has clicked since the press.
    BOOL m_bRepeated = FALSE;

protected:
    bool OnWidgetEvent(QEvent* event) override;
    // The system button's click, as the owner hears it.
    virtual void OnClicked();
    // Draws the skin state and the text over the whole control.
    void DrawSkin();
    // The parent's WM_COMMAND with BN_CLICKED, sent or posted.
    void TellClicked(BOOL post);
    void StartTimer(UINT id, int interval);
    void StopTimer();
    // Whether the owner hears notifications through a sink.
    BOOL HasSinkOwner() const;

    std::unique_ptr<QTimer> m_timer;
    UINT m_nTimerId = 0;
};

class CKqPushButton : public CKqButton {
public:
    CKqPushButton();
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
};

class CKqCheckBox : public CKqButton {
public:
    CKqCheckBox();
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;

protected:
    void OnClicked() override;
};

class CKqRadioButton : public CKqButton {
public:
    CKqRadioButton();
    // FALSE (refused) for a button whose group has no first window.
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    // The first window of the group: the nearest window at or before this
    // one with WS_GROUP; null when none has it.
    HWND GetGroupFirst() const;
    // The group's members from its first window.
    std::vector<HWND> GroupMembers() const;
    void CheckByIndex(int index);
    int GetCheckedIndex() const;

protected:
    void OnClicked() override;
};

class CKqGroupBox : public CKqButton {
public:
    CKqGroupBox();
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;

protected:
    // Draws the frame's four borders from its skin, and the caption over the top one.
    bool OnWidgetEvent(QEvent* event) override;
};

// Registers the four classes' creators (the module does it on first use).
void KQCtlRegisterButtonClasses();
