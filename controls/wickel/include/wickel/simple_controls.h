// The thin controls over the toolkit's own: the progress bar (drawn whole by
// the control, two tones and two captions), the slider, the static text and
// the size grip (drawn as a triangle of dots).
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <QImage>

// The progress messages, answered by the control (also its methods).
constexpr UINT KQ_PBM_SETRANGE = 0x0401;
constexpr UINT KQ_PBM_SETPOS = 0x0402;
constexpr UINT KQ_PBM_DELTAPOS = 0x0403;
constexpr UINT KQ_PBM_SETSTEP = 0x0404;
constexpr UINT KQ_PBM_STEPIT = 0x0405;

class CKqProgressBar : public CKqBase {
public:
    CKqProgressBar();
    ~CKqProgressBar() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    // The window text holds the captions.
    void OnSetText(LPCWSTR text) override;

    // FALSE, nothing changed, for a maximum below the minimum or the same range.
    BOOL SetProgressRange(int minimum, int maximum);
    // Clamped to the range; TRUE when the position changed.
    BOOL SetPos(int position);
    // Added to the position and clamped like SetPos.
    BOOL DeltaPos(int delta);
    void SetStep(int step) { m_nStep = step; }
    // As SetPos with position + step (a zero step does nothing).
    BOOL StepIt();
    int GetPos() const { return m_nPos; }
    int GetMinimum() const { return m_nMin; }
    int GetMaximum() const { return m_nMax; }
    // The percentage, 0 to 100.
    int Percentage() const;
    // The two captions the bar shows: the window text (split at its first
    // tab), the right one the percentage when empty.
    void Captions(CString& left, CString& right) const;
    // Draws into the back buffer and onto the widget; without `force` nothing
    // when the percentage is the one drawn last.
    void Draw(BOOL force);
    const QImage& BackBuffer() const { return m_back; }

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    int m_nPos = 0;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nStep = 10;
    QImage m_back;
    int m_nLastPercent = 0;
    CString m_strText;
};

// Live progress bars (the count the class keeps).
int KQCtlLiveProgressBars();

class CKqSliderCtrl : public CKqBase {
public:
    CKqSliderCtrl();
    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // TRUE, and the slider moved, only when the value changed.
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    class QSlider* Slider() const;
};

class CKqStatic : public CKqBase {
public:
    CKqStatic();
    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;
    // Whether the static takes the mouse (for its tooltip): a tip and a text,
    // icon or bitmap type.
    BOOL HitsClient() const;

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    void UpdateLook();
};

// Styles of a size-box scroll bar.
constexpr DWORD KQ_SBS_SIZEBOXBOTTOMRIGHTALIGN = 0x4;
constexpr DWORD KQ_SBS_SIZEBOX = 0x8;
constexpr DWORD KQ_SBS_SIZEGRIP = 0x10;

class CKQScrollBarCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKQScrollBarCtrl();
    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    BOOL AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    BOOL GetRange(VARIANT* minimum, VARIANT* maximum) override;
    // Nothing is repainted on focus changes.
    BOOL GetRedrawRect(RECT* rect) override;
    // The grip: the face colour with dots of the dark colour in the
    // bottom-right square.
    static void PaintGrip(class QPainter& painter, int width, int height);

    class XKQScrollBar : public IKQControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        CKQScrollBarCtrl* m_pThis = nullptr;
    };

    BOOL m_bAutoBuddy = FALSE;
    BOOL m_bBuddyLeft = FALSE;
    BOOL m_bBuddyRight = FALSE;
    BOOL m_bShoveBuddy = FALSE;
    XKQScrollBar m_xKQScrollBar;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;
};

// Registers the progress bar, slider, static and size grip classes.
void KQCtlRegisterSimpleClasses();
