// The colour sliders: one row per channel of a colour model (RGB, HLS, HSV
// or CMYK), each a number edit and a gradient slider whose gradient shows
// what moving that channel would give, with an optional fourth row for
// alpha (black in CMYK).
#pragma once

#include <wickel/colour_faces.h>
#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <kestral/colour.h>

#include <QImage>

// {1A2CAE24-AB12-11D2-8DE9-00A0C982B661}
DEFINE_GUID(IID_IKQColorSliders, 0x1A2CAE24, 0xAB12, 0x11D2, 0x8D, 0xE9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// {F4379223-0A6B-4041-AE51-3832B3BD4FE0}
DEFINE_GUID(IID_IKQColorSlidersEx, 0xF4379223, 0x0A6B, 0x4041, 0xAE, 0x51, 0x38, 0x32, 0xB3, 0xBD, 0x4F, 0xE0);

// Colour models: RGB, HLS, HSV, CMYK.
constexpr int KQCOLORMODEL_RGB = 0;
constexpr int KQCOLORMODEL_HLS = 1;
constexpr int KQCOLORMODEL_HSV = 2;
// The highest number SetModel takes, so a fifth model needs that limit raised too. With CMYK the
// fourth row is taken by black, which leaves no row for alpha.
constexpr int KQCOLORMODEL_CMYK = 3;
constexpr int KQSLIDERS_SKIN_IDS[2] = {294, 329};

struct IKQColorSliders : IUnknown {
    // E_INVALIDARG for a model above 3.
    STDMETHOD(SetModel)(int model, BOOL normalised) PURE;
    STDMETHOD(GetModel)(int* model) PURE;
    // Null pointers skip their value; the CMYK model needs all four.
    STDMETHOD(GetColor)(int model, double* a, double* b, double* c, double* d) PURE;
    // The four values mean nothing without the model number. On a 0..1 scale, pure red is 1, 0, 0
    // in RGB but 0, 1, 1, 0 in CMYK.
    STDMETHOD(SetColor)(int model, double a, double b, double c, double d) PURE;
    // A COLORREF holds eight bits each of red, green and blue and no alpha. Reading a
    // half-transparent colour here and writing it back through SetColorref therefore makes it
    // opaque and rounds its channels.
    STDMETHOD(GetColorref)(COLORREF* colour) PURE;
    // Alpha becomes 1.
    STDMETHOD(SetColorref)(COLORREF colour) PURE;

protected:
    // Protected and not virtual, so deleting through the face does not compile; a holder ends its
    // use with Release.
    ~IKQColorSliders() = default;
};

// The range a row's edit takes typed numbers in; E_FAIL for a row without an edit.
struct IKQColorSlidersEx : IUnknown {
    STDMETHOD(SetEditRange)(int index, const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetEditRange)(int index, VARIANT* minimum, VARIANT* maximum) PURE;

protected:
    ~IKQColorSlidersEx() = default;
};

class CColorSlidersCtrl : public CKqBase {
    // The macro ends in a protected section, so the access label after it is needed. It declares
    // one static map for the class, shared by all its objects, whose instance is the object that
    // bound it last; bind before reading members through it.
    KQ_DECLARE_CTLPROPMAP()
public:
    CColorSlidersCtrl();
    ~CColorSlidersCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // The base's OnCreate applies the window-text options and caches the id and styles, so those
    // depend on that step running as well. An answer of -1 refuses the creation.
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    void OnEnable(BOOL enabled) override;
    // The object can outlive its window when a caller still holds a face, so calls may arrive
    // after this one, with no children left to talk to.
    void OnDestroy() override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;

    virtual HRESULT GetChannelValue(int index, VARIANT* out, int source);
    virtual HRESULT SetChannelValue(int index, const VARIANT* value, DWORD flags);
    virtual void SetEditFormat(int digits, int decimals, DWORD flags);
    virtual void EnableChildren(BOOL enable);

    HRESULT SetModel(int model, BOOL normalised);
    HRESULT GetColor(int model, double* a, double* b, double* c, double* d) const;
    HRESULT SetColor(int model, double a, double b, double c, double d);
    COLORREF GetColorref() const;
    void SetColorref(COLORREF colour);
    HRESULT SetCompValue(int index, const VARIANT* value);
    HRESULT GetCompValue(int index, VARIANT* value);
    HRESULT SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum);
    HRESULT GetCompRange(int index, VARIANT* minimum, VARIANT* maximum);
    HRESULT SetEditRange(int index, const VARIANT* minimum, const VARIANT* maximum);
    HRESULT GetEditRange(int index, VARIANT* minimum, VARIANT* maximum);
    // A child's notification.
    void OnChildNotify(UINT id, UINT code);

    void UpdateSliderTypes();
    // A row's gradient depends on the other channels, not on its own position. In RGB with green
    // and blue at 0, red's gradient runs from black to red; raise green to 1 and it runs from
    // green to yellow, while green's own gradient stays as it was.
    void UpdateGradients(int changedRow);
    void UpdateFromColor();
    // The row's position 0..1 from its edit (clamped when asked).
    double ChannelPosition(int row, bool clamp) const;
    QImage Render();

    // A reference to the member, not a copy: it follows later changes and ends with the control.
    const qbILColor& Colour() const { return m_colour; }
    int Model() const { return m_nModel; }
    int RowCount() const { return m_nRowCount; }
    // The check is against the four slots, not RowCount(). With three rows, row 3 still passes and
    // answers whatever its slot holds, null at first; -1 and 4 answer null. Callers need to test
    // the result.
    HWND EditWindow(int row) const { return row >= 0 && row < 4 ? m_edits[row] : nullptr; }
    HWND SliderWindow(int row) const { return row >= 0 && row < 4 ? m_sliders[row] : nullptr; }
    const RECT& SliderColumn() const { return m_rcSliders; }
    // Hides the base's IsScrubbing, which is not virtual and reads m_bScrubbing. A call through a
    // CKqBase pointer therefore answers the base's flag, not this one.
    BOOL IsScrubbing() const { return m_bChildScrub; }

    BOOL m_bAlpha = TRUE;
    BOOL m_bLabels = TRUE;

    class XKQCtlNotifyComp : public IKQCtlNotifyComp {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP OnCtlNotifyComp(UINT id, LPARAM value, IKQControl* control, UINT code) override;
        CColorSlidersCtrl* m_pThis = nullptr;
    };
    class XKQRGB : public IKQRGBControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetCompValue(int index, const VARIANT* value) override;
        STDMETHODIMP GetCompValue(int index, VARIANT* value) override;
        STDMETHODIMP GetCurrentComp(int* index) override;
        STDMETHODIMP SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetCompRange(int index, VARIANT* minimum, VARIANT* maximum) override;
        STDMETHODIMP SetFormat(int digits, int decimals, DWORD flags) override;
        CColorSlidersCtrl* m_pThis = nullptr;
    };
    class XKQRGBComp : public IKQControlComp {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetCompValue(int index, const VARIANT* value) override;
        STDMETHODIMP GetCompValue(int index, VARIANT* value) override;
        STDMETHODIMP SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetCompRange(int index, VARIANT* minimum, VARIANT* maximum) override;
        // Fails without touching the pointers, so the caller's VARIANTs keep what they held.
        STDMETHODIMP CompReserved1(int, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP CompReserved2(int, VARIANT*) override { return E_NOTIMPL; }
        CColorSlidersCtrl* m_pThis = nullptr;
    };
    class XKQColorSliders : public IKQColorSliders {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetModel(int model, BOOL normalised) override;
        STDMETHODIMP GetModel(int* model) override;
        STDMETHODIMP GetColor(int model, double* a, double* b, double* c, double* d) override;
        STDMETHODIMP SetColor(int model, double a, double b, double c, double d) override;
        STDMETHODIMP GetColorref(COLORREF* colour) override;
        STDMETHODIMP SetColorref(COLORREF colour) override;
        CColorSlidersCtrl* m_pThis = nullptr;
    };
    class XKQColorSlidersEx : public IKQColorSlidersEx {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetEditRange(int index, const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetEditRange(int index, VARIANT* minimum, VARIANT* maximum) override;
        CColorSlidersCtrl* m_pThis = nullptr;
    };
    // The faces are members, so a face pointer is good only as long as the control. Each m_pThis
    // starts null and must be set before its face is handed out.
    XKQCtlNotifyComp m_xKQCtlNotifyComp;
    XKQRGB m_xKQRGB;
    XKQRGBComp m_xKQRGBComp;
    XKQColorSliders m_xKQColorSliders;
    XKQColorSlidersEx m_xKQColorSlidersEx;

protected:
    // Null means that this class has no such face; the base's version answers null for every
    // identifier.
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    // The colour's channels in the model (four values).
    void Channels(double out[4]) const;
    // The colour rebuilt from four channels in the model.
    void FromChannels(const double in[4]);
    IKQGradientSlider* Slider(int row) const;
    IKQControl* Edit(int row) const;
    double EditValue(int row) const;

    RECT m_rcFrame{};
    RECT m_rcSliders{};
    // One pair per row, low end first, so the rows can have different ranges. All start at 0..1.
    double m_ranges[4][2] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
    int m_nRowCount = 3;
    BOOL m_bChildScrub = FALSE;
    // Starts as opaque black. This is the one stored colour: the model's channels are worked out
    // from it by Channels and turned back into it by FromChannels.
    qbILColor m_colour{0, 0, 0, 1};
    int m_nModel = 0;
    // Edits and sliders share the row index: slot 2 of both arrays belongs to the third row.
    HWND m_edits[4] = {nullptr, nullptr, nullptr, nullptr};
    HWND m_sliders[4] = {nullptr, nullptr, nullptr, nullptr};
    SIZE m_editSize{0, 14};
    // A plain handle, so destroying the member frees no font.
    HFONT m_hSliderFont = nullptr;
    int m_nLabelWidth = 0;
    int m_nUpdating = 0;
};

void KQCtlRegisterColorSlidersClass();
