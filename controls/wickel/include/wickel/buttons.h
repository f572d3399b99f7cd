// The button family: push buttons, check boxes, radio buttons and group
// boxes of a dialog turned into controls. The Qt button keeps the click
// logic and the check and push state; the control reads it back, picks the
// skin state and tells the owner of clicks. A repeating button clicks again
// after 250 ms and then every 125 ms while held.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <platform/gdi.h>

#include <QImage>

#include <memory>

class CKqImageList;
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
constexpr DWORD KQ_BS_LEFTTEXT = 0x20;
constexpr DWORD KQ_BS_ICON = 0x40;
constexpr DWORD KQ_BS_BITMAP = 0x80;
constexpr DWORD KQ_BS_MULTILINE = 0x2000;
constexpr WORD KQ_BN_CLICKED = 0;

// The button messages the family answers, with their state bits and image kinds.
constexpr UINT KQ_BM_GETCHECK = 0x00F0;
constexpr UINT KQ_BM_SETCHECK = 0x00F1;
constexpr UINT KQ_BM_GETSTATE = 0x00F2;
constexpr UINT KQ_BM_SETSTATE = 0x00F3;
constexpr UINT KQ_BM_SETIMAGE = 0x00F7;
constexpr LRESULT KQ_BST_UNCHECKED = 0x0;
constexpr LRESULT KQ_BST_CHECKED = 0x1;
constexpr LRESULT KQ_BST_PUSHED = 0x4;
constexpr LRESULT KQ_BST_FOCUS = 0x8;
constexpr WPARAM KQ_IMAGE_BITMAP = 0;
constexpr WPARAM KQ_IMAGE_ICON = 1;

// A button's face: the control operations, then its skin.
struct IKQPushButton : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) PURE;
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    // S_OK always, whatever the value.
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    STDMETHOD(SetRange)(const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetRange)(VARIANT* minimum, VARIANT* maximum) PURE;
    STDMETHOD(SetStyle)(DWORD mask, DWORD bits) PURE;
    STDMETHOD(GetStyle)(DWORD* style) PURE;
    // The skin replaced by one of registered resources; E_FAIL leaves the old one.
    STDMETHOD(SetSkinFromResourceIds)(UINT count, const int* ids, const RECT* repeat, HINSTANCE module) PURE;
    // The size of one state's image; the output stays as it was for a state past the end.
    STDMETHOD(GetSkinImageSize)(int state, SIZE* size) PURE;
    STDMETHOD(GetSkinImageRect)(int state, RECT* rect) PURE;
    // The six states named prefix + "U", "D", "HU", "HD", "XU", "XD".
    STDMETHOD(SetSkinFromResourceName)(LPCWSTR prefix, const RECT* repeat, HINSTANCE module) PURE;
    STDMETHOD(SetSkinFromBitmaps)(UINT count, const HBITMAP* bitmaps, const RECT* repeat) PURE;

protected:
    ~IKQPushButton() = default;
};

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
    // An image shown in place of the text by a button with an icon or bitmap
    // style; answers the previous handle of that kind (the caller owns both).
    HANDLE SetImage(WPARAM type, HANDLE image);

    class XKqButton : public IKQPushButton {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP GetWindow(HWND* window) override;
        STDMETHODIMP SetValue(const VARIANT* value) override;
        STDMETHODIMP GetValue(VARIANT* value) override;
        STDMETHODIMP SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum) override;
        STDMETHODIMP SetStyle(DWORD mask, DWORD bits) override;
        STDMETHODIMP GetStyle(DWORD* style) override;
        STDMETHODIMP SetSkinFromResourceIds(UINT count, const int* ids, const RECT* repeat, HINSTANCE module) override;
        STDMETHODIMP GetSkinImageSize(int state, SIZE* size) override;
        STDMETHODIMP GetSkinImageRect(int state, RECT* rect) override;
        STDMETHODIMP SetSkinFromResourceName(LPCWSTR prefix, const RECT* repeat, HINSTANCE module) override;
        STDMETHODIMP SetSkinFromBitmaps(UINT count, const HBITMAP* bitmaps, const RECT* repeat) override;
        CKqButton* m_pThis = nullptr;
    };

    BOOL m_bPush = FALSE;
    // The text's place: 0x01 left, 0x02 centre, 0x04 right, then 0x08 top,
    // 0x10 vertical centre, 0x20 bottom (the first bit set of each group wins).
    WORD m_nTextAlign = 0;
    SHORT m_nXText = -1;
    SHORT m_nYText = -1;
    BOOL m_bRepeatActive = FALSE;
    // The repeat timer has clicked since the press.
    BOOL m_bRepeated = FALSE;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;
    // The button messages answered from the Qt button's state; FALSE for others.
    BOOL OnButtonMessage(UINT message, WPARAM wParam, LRESULT* result);
    // The system button's click, as the owner hears it.
    virtual void OnClicked();
    // Draws the skin state and the text over the whole control.
    void DrawSkin();
    // The shared skins of the family (made by the first button, dropped by the last).
    static CKqImageList* SharedSkin(int kind);
    // The parent's WM_COMMAND with BN_CLICKED, sent or posted.
    void TellClicked(BOOL post);
    void StartTimer(UINT id, int interval);
    void StopTimer();
    // Whether the owner hears notifications through a sink.
    BOOL HasSinkOwner() const;

    std::unique_ptr<QTimer> m_timer;
    UINT m_nTimerId = 0;
    // Set by KQ_BM_SETIMAGE, not owned; the bitmap's picture with its mask
    // colour made transparent.
    HBITMAP m_hBitmap = nullptr;
    HICON m_hIcon = nullptr;
    QImage m_bitmapImage;
    XKqButton m_xKqButton;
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
    // A tooltip request is answered under the group's first window's id.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // FALSE (refused) for a button whose group has no first window.
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    // The first window of the group: the nearest window at or before this
    // one with WS_GROUP; null when none has it.
    HWND GetGroupFirst() const;
    // The group's members from its first window.
    std::vector<HWND> GroupMembers() const;
    // The member after `member`: windows that neither start a group nor are
    // radio buttons are skipped; null at the group's end.
    HWND GetGroupNext(HWND member) const;
    void CheckByIndex(int index);
    int GetCheckedIndex() const;

protected:
    void OnClicked() override;
};

class CKqGroupBox : public CKqButton {
public:
    CKqGroupBox();
    ~CKqGroupBox() override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;

protected:
    // Draws the frame's four borders from its skin, and the caption over the top one.
    bool OnWidgetEvent(QEvent* event) override;

private:
    std::unique_ptr<CKqImageList> m_frame;
};

// Registers the four classes' creators (the module does it on first use).
void KQCtlRegisterButtonClasses();
