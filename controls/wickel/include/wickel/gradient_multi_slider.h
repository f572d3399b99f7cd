// The gradient multi-slider: a gradient bar with a strip of coloured knobs
// beside it (below a horizontal bar, to the right of a vertical one). Knob
// positions are in value units here and normalised in the strip; the knobs
// and the gradient's keys are separate lists, so a client that wants the
// gradient to follow the knobs sets the keys when it hears of a change.
#pragma once

#include <wickel/face_macros.h>
#include <wickel/gradient_bar.h>
#include <wickel/slider_wnd.h>

#include <QImage>

// {B25C65F0-6112-11D5-B85E-00A0243E3665}
DEFINE_GUID(IID_IKQGradientMultiSliderControl, 0xB25C65F0, 0x6112, 0x11D5, 0xB8, 0x5E, 0x00, 0xA0, 0x24, 0x3E, 0x36,
            0x65);

// The knob strip's bitmap of the frame, a nine-part skin of 100 x 22 pixels.
constexpr UINT KQGMS_FRAME_BITMAP = 355;
// The strip's child id.
constexpr int KQGMS_SLIDER_ID = 102;
// The inside of the frame and the strip's background under it.
constexpr COLORREF KQGMS_FRAME_FILL = 0x232222;

struct IKQGradientMultiSliderControl : IKQControl {
    // Positions outside the range: E_INVALIDARG.
    STDMETHOD(SetSliderPosition)(int index, float position) PURE;
    STDMETHOD(GetSliderPosition)(int index, float* position) PURE;
    STDMETHOD(GetSelectedSlider)(int* index) PURE;
    STDMETHOD(AddSlider)(float position, COLORREF colour) PURE;
    STDMETHOD(RemoveSlider)(int index) PURE;
    STDMETHOD(GetSliderColor)(int index, COLORREF* colour) PURE;
    STDMETHOD(SetSliderColor)(int index, COLORREF colour) PURE;
    STDMETHOD(GetSliderCount)(int* count) PURE;
    // The gradient's keys, as the gradient bar's face has them.
    STDMETHOD(AddKey)(float position, COLORREF colour, int* index) PURE;
    STDMETHOD(SetKey)(int index, float position, COLORREF colour) PURE;
    STDMETHOD(RemoveKey)(int index) PURE;
    STDMETHOD(Refresh)() PURE;
    STDMETHOD(RemoveAllKeys)() PURE;

protected:
    ~IKQGradientMultiSliderControl() = default;
};

class CKQGradientMultiSliderCtrl : public CKQGradientBarCtrl {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKQGradientMultiSliderCtrl();
    ~CKQGradientMultiSliderCtrl() override;

    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    // Refused (FALSE, keys kept) unless the maximum is above the minimum;
    // the knobs keep their normalised positions.
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    // The control has no value of its own.
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    QImage Render() override;

    // Normalised position of a value-unit position and back, in single precision.
    float ToKnob(float position);
    float FromKnob(float v);

    HRESULT SetSliderPosition(int index, float position);
    HRESULT GetSliderPosition(int index, float* position);
    HRESULT AddSlider(float position, COLORREF colour);
    // The knob's normalised position from a VARIANT of any type that converts.
    HRESULT SetComponentValue(int index, const VARIANT* value);
    HRESULT GetComponentValue(int index, VARIANT* value);

    CSliderWnd* Sliders() const { return m_pSliderWnd; }
    const RECT& InnerRect() const { return m_rcInner; }
    const RECT& StripRect() const { return m_rcStrip; }
    // The framed background (null without a border or before the first size).
    const QImage& Frame() const { return m_frame; }

    LONG m_nBorder = 0;
    LONG m_nPickingEnabled = 0;
    LONG m_nUnboundedSliders = 0;

    class XKQGradientMultiSlider : public IKQGradientMultiSliderControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetSliderPosition(int index, float position) override;
        STDMETHODIMP GetSliderPosition(int index, float* position) override;
        STDMETHODIMP GetSelectedSlider(int* index) override;
        STDMETHODIMP AddSlider(float position, COLORREF colour) override;
        STDMETHODIMP RemoveSlider(int index) override;
        STDMETHODIMP GetSliderColor(int index, COLORREF* colour) override;
        STDMETHODIMP SetSliderColor(int index, COLORREF colour) override;
        STDMETHODIMP GetSliderCount(int* count) override;
        STDMETHODIMP AddKey(float position, COLORREF colour, int* index) override;
        STDMETHODIMP SetKey(int index, float position, COLORREF colour) override;
        STDMETHODIMP RemoveKey(int index) override;
        STDMETHODIMP Refresh() override;
        STDMETHODIMP RemoveAllKeys() override;
        CKQGradientMultiSliderCtrl* m_pThis = nullptr;
    };
    // Component values are the knobs' normalised positions; ranges are not supported.
    class XKQControlComp : public IKQControlComp {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetCompValue(int index, const VARIANT* value) override;
        STDMETHODIMP GetCompValue(int index, VARIANT* value) override;
        STDMETHODIMP SetCompRange(int, const VARIANT*, const VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP GetCompRange(int, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP CompReserved1(int, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP CompReserved2(int, VARIANT*) override { return E_NOTIMPL; }
        CKQGradientMultiSliderCtrl* m_pThis = nullptr;
    };
    XKQGradientMultiSlider m_xGradientMultiSlider;
    XKQControlComp m_xControlComp;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    void LayoutBar() override;

private:
    // The two layout steps: the client area less the frame, then the bar and the strip in it.
    using BorderLayout = RECT (CKQGradientMultiSliderCtrl::*)(const RECT& client) const;
    using OrientationLayout = void (CKQGradientMultiSliderCtrl::*)(const RECT& inner);
    RECT PlainInner(const RECT& client) const;
    RECT FramedInner(const RECT& client) const;
    void LayOutHorizontal(const RECT& inner);
    void LayOutVertical(const RECT& inner);
    void RunLayouts(const RECT& client);
    void DrawFrame(int width, int height);

    CSliderWnd* m_pSliderWnd; // a reference of ours; its window holds another
    RECT m_rcStrip{};
    RECT m_rcInner{};
    QImage m_frame;
    BorderLayout m_pfnBorderLayout = nullptr;
    OrientationLayout m_pfnOrientationLayout = nullptr;
};

// Registers the multi-slider's class ("KQGradientMultiSlider").
void KQCtlRegisterGradientMultiSliderClass();
