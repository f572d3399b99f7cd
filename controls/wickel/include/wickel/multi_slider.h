// The multi-slider: one to four sliders over one horizontal strip, each a
// child track control with its own thumb colour and a child numeric edit
// beside the strip that shows and takes its value. The composite keeps each
// thumb and its edit in step, greys the other numbers while one slider is
// dragged and reports every change of a child to its own parent.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>
#include <wickel/image_list.h>
#include <wickel/track_ctrl.h>

#include <vector>

// {860FE16A-DB5C-11D0-A7B1-00A0C9068107}
DEFINE_GUID(IID_IKQMultiSliderControl, 0x860FE16A, 0xDB5C, 0x11D0, 0xA7, 0xB1, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x07);

// The thumb bitmaps by slider (21 x 15, three 7-pixel frames on pure blue).
constexpr UINT KQMS_THUMB_BITMAPS[4] = {283, 284, 280, 278};
// The strips: colour gradient (normal, large) and grey gradient (normal and
// disabled, then large).
constexpr int KQMS_COLORGRAD_SKINS[2] = {285, 401};
constexpr int KQMS_MONOGRAD_SKINS[4] = {287, 292, 403, 404};
constexpr COLORREF KQMS_GREY = RGB(150, 150, 150);

struct IKQMultiSliderControl : IKQControl {
    STDMETHOD(GetSliderCount)(LONG* count) PURE;
    STDMETHOD(GetSliderValue)(int index, VARIANT* value) PURE;
    STDMETHOD(SetSliderValue)(int index, const VARIANT* value) PURE;
    STDMETHOD(GetSliderTrack)(int index, IKQTrackControl** track) PURE;
    STDMETHOD(GetLastChange)(LONG* slider, VARIANT* previous) PURE;
    STDMETHOD(GetLastCode)(LONG* code) PURE;
    STDMETHOD(IsScrubbing)(LONG* scrubbing) PURE;

protected:
    ~IKQMultiSliderControl() = default;
};

class CMultiSliderCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CMultiSliderCtrl();
    ~CMultiSliderCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // The composite has no value of its own.
    BOOL SetValue(const VARIANT* value) override;
    // The bounds stay doubles and go to every track and edit.
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    void OnSize(int width, int height) override;
    void OnEnable(BOOL enabled) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int SliderCount() const { return static_cast<int>(m_tracks.size()); }
    HWND TrackWindow(int k) const { return m_tracks[static_cast<std::size_t>(k)]; }
    HWND EditWindow(int k) const { return m_edits[static_cast<std::size_t>(k)]; }
    const std::vector<LONG>& DrawingOrder() const { return m_drawingOrder; }
    const RECT& StripRect() const { return m_rcStrip; }
    // The colour slider k's number shows now.
    COLORREF EditColour(int k) const { return m_editColours[static_cast<std::size_t>(k)]; }
    static COLORREF SliderColour(int k);
    // A child's notification, as the delivery calls it.
    void OnCtlNotify(UINT id, UINT code);
    void Layout();
    void Paint(class QPainter& painter);

    class XMultiSlider : public IKQMultiSliderControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP GetSliderCount(LONG* count) override;
        STDMETHODIMP GetSliderValue(int index, VARIANT* value) override;
        STDMETHODIMP SetSliderValue(int index, const VARIANT* value) override;
        STDMETHODIMP GetSliderTrack(int index, IKQTrackControl** track) override;
        STDMETHODIMP GetLastChange(LONG* slider, VARIANT* previous) override;
        STDMETHODIMP GetLastCode(LONG* code) override;
        STDMETHODIMP IsScrubbing(LONG* scrubbing) override;
        CMultiSliderCtrl* m_pThis = nullptr;
    };
    class XKQCtlNotify : public IKQCtlNotify {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP Notify(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code) override;
        CMultiSliderCtrl* m_pThis = nullptr;
    };

    double m_dMin = 0.0;
    double m_dMax = 1.0;
    LONG m_nSliders = 0;
    LONG m_nLarge = 0;
    std::vector<CString> m_sliderNames;
    std::vector<LONG> m_drawingOrder;
    CString m_strBackground;
    XKQCtlNotify m_xKQCtlNotify;
    XMultiSlider m_xMultiSlider;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    bool ValidIndex(int index) const { return index >= 0 && index < SliderCount(); }
    void SetEditColour(int k, COLORREF colour);

    CKqImageList m_background;
    RECT m_rcStrip{};
    std::vector<HWND> m_tracks;
    std::vector<HWND> m_edits;
    std::vector<COLORREF> m_editColours;
    BOOL m_bScrubbing = FALSE;
    LONG m_nLastSlider = 0;
    VARIANT m_previous;
    LONG m_nLastCode = 0;
};

// Registers the multi-slider class.
void KQCtlRegisterMultiSliderClass();
