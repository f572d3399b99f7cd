// The treadmill slider: an endless slider drawn as a drum seen from the
// side. Dragging changes the value by the distance moved, whatever the value
// is; Shift drags ten times finer and Ctrl ten times coarser. A tablet pen
// drives it too while the pointer is over it, when a tablet is bound.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>
#include <wickel/wintab.h>

#include <QImage>

class QMenu;

// {F9A7584D-1FDF-4DE0-B441-3FDF1854FC44}
DEFINE_GUID(IID_IKQTreadmillSlider, 0xF9A7584D, 0x1FDF, 0x4DE0, 0xB4, 0x41, 0x3F, 0xDF, 0x18, 0x54, 0xFC, 0x44);
// {FA922F2A-D281-41C3-9848-BFD1DE606093}
DEFINE_GUID(KQTREADPROP_HideMouseCursor, 0xFA922F2A, 0xD281, 0x41C3, 0x98, 0x48, 0xBF, 0xD1, 0xDE, 0x60, 0x60, 0x93);

constexpr int KQTREAD_SKIN_IDS[2] = {396, 400};
constexpr UINT KQTREAD_MARKER_BITMAP = 397;
constexpr UINT KQTREAD_CMD_HIDECURSOR = 32862;

struct IKQTreadmillSlider : IUnknown {
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    STDMETHOD(SetRange)(const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(SetTickValue)(double value) PURE;

protected:
    ~IKQTreadmillSlider() = default;
};

// The tablet binding the treadmill sliders use: the library's one binding (KQCtlModuleTablet).
CKqWintab& KQCtlTreadmillTablet();

class CTreadmillSlider : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CTreadmillSlider();
    ~CTreadmillSlider() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    void OnDestroy() override;
    // The value converted to a double by its type (one that does not convert
    // is refused), clamped to the range, then stored.
    BOOL SetValue(const VARIANT* value) override;
    void ShowToolTip() override;
    void HideToolTip() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void Layout(int width, int height);
    static int TickCountFor(int length);
    int TickCount() const { return m_nTicks; }
    const RECT& TrackRect() const { return m_rcTrack; }
    double CurrentValue() const;
    BOOL IsDragging() const { return m_bDragging; }
    BOOL IsTabletInControl() const { return m_bTabletInControl; }
    HCTX TabletContext() const { return m_hContext; }
    double Phase() const;
    // The tick columns, from the client's left edge.
    std::vector<int> TickColumns() const;
    QImage Render() const;
    void BuildMenu(QMenu& menu) const;
    void OnMenuCommand(UINT command);

    class XTreadmillSlider : public IKQTreadmillSlider {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetValue(const VARIANT* value) override;
        STDMETHODIMP GetValue(VARIANT* value) override;
        STDMETHODIMP SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP SetTickValue(double value) override;
        CTreadmillSlider* m_pThis = nullptr;
    };

    BOOL m_bHorizontal = TRUE;
    double m_dTickValue = 1.0;
    BOOL m_bHideMouseCursor = FALSE;
    XTreadmillSlider m_xTreadmillSlider;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    void BuildDrum();
    void Press(POINT point);
    void Move(POINT point, Qt::KeyboardModifiers keys);
    void Step(int delta);
    void Cancel();
    void EndPress(POINT point, Qt::KeyboardModifiers keys);
    void OnPacket(UINT serial, HCTX context);
    POINT ToClient(LONG x, LONG y) const;

    BOOL m_bDragging = FALSE;
    RECT m_rcTrack{};
    QImage m_drum;
    QImage m_marker;
    double m_dSpeed = 1.0;
    HCTX m_hContext = nullptr;
    BOOL m_bTabletInControl = FALSE;
    BOOL m_bTabletDisablePending = FALSE;
    BOOL m_bPenDown = FALSE;
    int m_nTicks = 3;
    POINT m_press{};
    POINT m_current{};
    POINT m_last{};
};

// Registers the treadmill slider class.
void KQCtlRegisterTreadmillClass();
