// The gradient slider: a one-value slider 0..1 whose track is a colour
// gradient (a linear blend, a hue spectrum, an HLS lightness ramp or an
// alpha ramp over a checkerboard) with a marker at the value. Drags are
// relative with the cursor hidden (a tenth of the speed with Shift); a
// tablet pen drives it when a tablet is bound.
#pragma once

#include <wickel/colour_faces.h>
#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <QImage>

constexpr UINT KQGRADIENT_MARKER_BITMAP = 295;

class CGradientSlider : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CGradientSlider();
    ~CGradientSlider() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    void OnDestroy() override;
    void ShowToolTip() override;
    void HideToolTip() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The face's operations.
    HRESULT SetGradientType(UINT type);
    void SetEndColors(COLORREF start, COLORREF end);
    void SetHueSV(double saturation, double value);
    void SetHueSaturation(double hue, double saturation);
    void SetAlphaColor(COLORREF colour);
    void SetSliderValue(const VARIANT* value);

    double Value() const;
    // The strip as it is shown: gradient and marker, or grey when the slider
    // or its parent is disabled.
    QImage Render();
    // The gradient pixels (0x00RRGGBB, top-down), rebuilt when dirty.
    const QImage& Gradient();
    const RECT& StripRect() const { return m_rcStrip; }
    // The marker's client position for the current value.
    POINT MarkerPosition() const;
    BOOL IsDragging() const { return m_bDragging; }
    BOOL IsPenInProximity() const { return m_bPenInProximity; }
    HCTX TabletContext() const { return m_hContext; }
    UINT GradientType() const { return static_cast<UINT>(m_nType); }

    BOOL m_bHorizontal = FALSE;
    LONG m_nType = static_cast<LONG>(KQGRADIENT_NONE);

    class XGradientSlider : public IKQGradientSlider {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetValue(const VARIANT* value) override;
        STDMETHODIMP GetValue(VARIANT* value) override;
        STDMETHODIMP SetGradientType(UINT type) override;
        STDMETHODIMP SetEndColors(COLORREF start, COLORREF end) override;
        STDMETHODIMP SetHueSV(double saturation, double value) override;
        STDMETHODIMP SetHueSaturation(double hue, double saturation) override;
        STDMETHODIMP SetAlphaColor(COLORREF colour) override;
        CGradientSlider* m_pThis = nullptr;
    };
    XGradientSlider m_xGradientSlider;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;

private:
    void Layout(int width, int height);
    void BuildGradient();
    void StoreValue(double value);
    double PositionValue(POINT p) const;
    void PressAt(POINT p, Qt::KeyboardModifiers keys);
    void MoveTo(POINT p, Qt::KeyboardModifiers keys);
    void ReleaseAt(POINT p, Qt::KeyboardModifiers keys);
    void CancelDrag();
    void Packet(WPARAM serial, LPARAM context);
    void Redraw();

    COLORREF m_start = 0;
    COLORREF m_end = 0xFFFFFF;
    COLORREF m_alphaColour = 0x800000;
    float m_hueSaturation = 1.0f;
    float m_hueValue = 1.0f;
    double m_lightHue = 1.0;
    double m_lightSaturation = 1.0;
    BOOL m_bDirty = TRUE;
    BOOL m_bDragging = FALSE;
    RECT m_rcStrip{};
    QImage m_gradient;
    QImage m_marker;
    POINT m_reference{};
    POINT m_lastTablet{};
    HCTX m_hContext = nullptr;
    BOOL m_bPenInProximity = FALSE;
    BOOL m_bTabletDisablePending = FALSE;
    BOOL m_bPenButtonDown = FALSE;
};

void KQCtlRegisterGradientSliderClass();
