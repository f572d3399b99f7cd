// The colour wheel: an HSV picker showing a square colour area in one of
// five modes (the hue/saturation wheel, three planes of the HSV cube, or a
// vectorscope), a vertical slider for the component the area does not show
// and optional mode buttons. Drags are relative with the cursor hidden; in
// the non-classic mode the area carries hue/saturation regions that are
// moved and resized with handles.
#pragma once

#include <wickel/colour_faces.h>
#include <wickel/control_base.h>
#include <wickel/edit.h>
#include <wickel/face_macros.h>

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QMenu;
class QPainter;

// {455AF968-ABCF-11D1-A802-00A0C9068107}
DEFINE_GUID(IID_IKQColorWheelControl, 0x455AF968, 0xABCF, 0x11D1, 0xA8, 0x02, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x07);
// {101A8480-A393-41C2-B334-04CE40A339EC}
DEFINE_GUID(IID_IKQColorWheelControlRegion, 0x101A8480, 0xA393, 0x41C2, 0xB3, 0x34, 0x04, 0xCE, 0x40, 0xA3, 0x39, 0xEC);
DEFINE_GUID(KQWHEELPROP_SliderVisible, 0x07072D10, 0x4EED, 0x11D5, 0xB8, 0x58, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(KQWHEELPROP_Type, 0xD5DEDB50, 0x4EF3, 0x11D5, 0xB8, 0x58, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(KQWHEELPROP_AlwaysBright, 0xD5DEDB51, 0x4EF3, 0x11D5, 0xB8, 0x58, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(KQWHEELPROP_ModeButtonsVisible, 0x50FCF4B0, 0x4EF4, 0x11D5, 0xB8, 0x58, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(KQWHEELPROP_MonochromeSlider, 0xF76D9528, 0x5941, 0x11D5, 0xB8, 0x5C, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(KQWHEELPROP_ModeButtonsLocation, 0x51D48D29, 0xB195, 0x4F01, 0xA5, 0xB2, 0x80, 0x25, 0xFD, 0x00, 0x05, 0xF5);
DEFINE_GUID(KQWHEELPROP_ClassicMode, 0x4F3D510C, 0x7D79, 0x4D23, 0x84, 0x78, 0x93, 0x55, 0x2E, 0x64, 0x8D, 0x23);

// The vectorscope's rotation, a fraction of a turn (110 degrees).
constexpr float KQWHEEL_ROTATION = 0.30555555f;
constexpr UINT KQ_WM_CONTEXTMENU = 0x007B;
// Region types and flags.
constexpr int KQREGION_ELLIPSE = 2;
constexpr int KQREGION_SECTOR = 4;
constexpr DWORD KQREGIONF_KEEPRADIUS = 1;
constexpr DWORD KQREGIONF_RIM = 2;
constexpr DWORD KQREGIONF_FIXED = 4;
// What a drag moves.
constexpr int KQWHEEL_GRAB_COLOUR = 1;
constexpr int KQWHEEL_GRAB_CENTRE = 2;
constexpr int KQWHEEL_GRAB_INNER = 4;
constexpr int KQWHEEL_GRAB_OUTER = 8;
constexpr int KQWHEEL_GRAB_MINUS = 16;
constexpr int KQWHEEL_GRAB_PLUS = 32;

struct IKQColorWheelControl : IKQControl {
    // E_INVALIDARG for null pointers.
    STDMETHOD(GetColor)(COLORREF* colour) PURE;
    STDMETHOD(SetColor)(COLORREF colour) PURE;
    STDMETHOD(GetHSV)(double* hsv) PURE;
    STDMETHOD(GetHSVFloat)(float* hsv) PURE;
    STDMETHOD(SetHSV)(const double* hsv) PURE;
    STDMETHOD(SetHSVFloat)(const float* hsv) PURE;
    STDMETHOD(SetMode)(int mode) PURE;
    STDMETHOD(GetMode)(int* mode) PURE;
    STDMETHOD(EnableContextMenu)(BOOL enable) PURE;
    STDMETHOD(SetCompactLayout)(BOOL compact) PURE;

protected:
    ~IKQColorWheelControl() = default;
};

// Regions by identifier, in the standard wheel's unit coordinates (centre 0,
// rim 1, y downward). Everything but reading, selecting, showing and hiding
// refuses in classic mode (E_FAIL).
struct IKQColorWheelControlRegion : IUnknown {
    STDMETHOD(AddRegion)(DWORD id, int type, float x, float y, float radialSize, float angularSize, DWORD flags,
                         BOOL visible) PURE;
    STDMETHOD(RemoveRegion)(DWORD id) PURE;
    STDMETHOD(SelectRegion)(DWORD id) PURE;
    STDMETHOD(ShowRegion)(DWORD id) PURE;
    STDMETHOD(HideRegion)(DWORD id) PURE;
    STDMETHOD(GetRegion)(DWORD id, int* type, float* x, float* y, float* radialSize, float* angularSize,
                         BOOL* visible) PURE;
    // 0 placed exactly, 1 adjusted.
    STDMETHOD(MoveRegion)(DWORD id, float x, float y) PURE;
    STDMETHOD(SetRegionRadialSize)(DWORD id, float radialSize) PURE;
    // 1 when the size was clamped.
    STDMETHOD(SetRegionAngularSize)(DWORD id, float angularSize) PURE;
    STDMETHOD(SetRegionType)(DWORD id, int type, DWORD flags) PURE;

protected:
    ~IKQColorWheelControlRegion() = default;
};

struct KQFPOINT {
    float x;
    float y;
};

// One region: an annular sector or an ellipse aligned with the radius.
class CColorWheelRegion {
public:
    CColorWheelRegion(float x, float y, float rr, float w, int type, DWORD flags, BOOL visible);

    void ComputeHandles();
    // 0 exact, 1 adjusted, E_FAIL for a region of type 1.
    HRESULT SetCentre(float x, float y);
    void SetRadialSize(float v);
    // TRUE when the stored value differs from v.
    BOOL SetAngularSize(float v);
    BOOL SetType(int type, DWORD flags);
    // The body, with the margins 0.02 in radius and 0.0873 rad in angle.
    bool HitBody(KQFPOINT p) const;
    // The pointer projected for a handle drag, then the size set from it.
    void DragRadial(KQFPOINT q, bool inner);
    void DragAngular(KQFPOINT q, bool plus);

    KQFPOINT m_centre{};
    float m_rr = 0;
    float m_w = 0;
    int m_type = 0;
    BOOL m_bVisible = FALSE;
    DWORD m_flags = 0;
    float m_r0 = 0.2f;
    float m_theta0 = 0.5235988f;
    KQFPOINT m_inner{};
    KQFPOINT m_outer{};
    KQFPOINT m_minus{};
    KQFPOINT m_plus{};

private:
    KQFPOINT AngularPoint(float t) const;
    KQFPOINT RadialPoint(float t) const;
};

// The context menu's commands.
constexpr UINT KQWHEEL_CMD_SLIDERVISIBLE = 32848;
constexpr UINT KQWHEEL_CMD_MODE0 = 32849;
constexpr UINT KQWHEEL_CMD_ALWAYSBRIGHT = 32854;
constexpr UINT KQWHEEL_CMD_BUTTONSVISIBLE = 32855;
constexpr UINT KQWHEEL_CMD_MONOCHROME = 32856;
constexpr UINT KQWHEEL_CMD_CLASSIC = 32857;
constexpr UINT KQWHEEL_CMD_BOTTOM = 32858;
constexpr UINT KQWHEEL_CMD_LEFT = 32859;
constexpr UINT KQWHEEL_CMD_RIGHT = 32860;
constexpr UINT KQWHEEL_CMD_TOP = 32861;
// Runs the context menu at a screen point and answers the command chosen
// (0 for none). Tests put their own in place; the previous one is returned.
using KQWheelMenuFn = std::function<UINT(QMenu& menu, POINT screen)>;
KQWheelMenuFn KQCtlSetWheelMenuRunner(KQWheelMenuFn runner);

class CColorWheelCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CColorWheelCtrl();
    ~CColorWheelCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    void OnDestroy() override;
    BOOL SetValue(const VARIANT*) override { return FALSE; }
    BOOL GetValue(VARIANT*) override { return FALSE; }
    BOOL SetRange(const VARIANT*, const VARIANT*) override { return FALSE; }
    BOOL GetRange(VARIANT*, VARIANT*) override { return FALSE; }
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;
    void ShowToolTip() override;
    void HideToolTip() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Colour.
    COLORREF GetColour() const;
    void SetHSVColour(float h, float s, float v);
    void SetColour(COLORREF colour);
    void SetMode(int mode);
    void SetCompactLayout(BOOL compact);
    void Layout();
    // The image brought up to date and shown with its markers.
    QImage Render();
    // The area image as last shaded (no markers).
    const QImage& AreaImage();
    void PointToColour(POINT p);
    void ColourToMarker();
    void RelativeMove(double dx, double dy, double scale);
    POINT HotPoint() const;

    // Regions.
    HRESULT AddRegion(DWORD id, int type, float x, float y, float rr, float w, DWORD flags, BOOL visible);
    HRESULT RemoveRegion(DWORD id);
    HRESULT SelectRegion(DWORD id);
    HRESULT ShowRegion(DWORD id);
    HRESULT HideRegion(DWORD id);
    HRESULT GetRegion(DWORD id, int* type, float* x, float* y, float* rr, float* w, BOOL* visible) const;
    HRESULT MoveRegion(DWORD id, float x, float y);
    HRESULT SetRegionRadialSize(DWORD id, float rr);
    HRESULT SetRegionAngularSize(DWORD id, float w);
    HRESULT SetRegionType(DWORD id, int type, DWORD flags);
    CColorWheelRegion* CurrentRegion() const { return m_pCurrent; }
    const CColorWheelRegion* Region(DWORD id) const;
    DWORD CurrentRegionId() const;

    // Input.
    void Press(POINT p, Qt::KeyboardModifiers keys);
    void MouseMoved(POINT p, Qt::KeyboardModifiers keys);
    void ReleaseButton();
    void CancelDrag();
    void ContextMenu(POINT screen);
    void OnSliderChanged();

    float Hue() const { return m_h; }
    float Saturation() const { return m_s; }
    float Brightness() const { return m_v; }
    int Mode() const { return m_nMode; }
    int Radius() const { return m_nRadius; }
    const RECT& AreaRect() const { return m_rcArea; }
    const RECT& FrameRect() const { return m_rcFrame; }
    const RECT& SliderRect() const { return m_rcSlider; }
    SIZE ButtonSize() const { return m_buttonSize; }
    POINT Marker() const { return m_marker; }
    int Grab() const { return m_nGrab; }
    BOOL IsDragging() const { return m_bDragging; }
    int RepaintLevel() const { return m_nRepaint; }
    HWND SliderWindow() const { return m_hSlider; }
    HWND ButtonWindow(int i) const { return i >= 0 && i < 5 ? m_buttons[i] : nullptr; }
    HCTX TabletContext() const { return m_hContext; }
    BOOL IsPenInProximity() const { return m_bPenInProximity; }
    BOOL IsTabletDisablePending() const { return m_bTabletDisablePending; }
    const std::vector<std::pair<float, float>>& Octants() const { return m_octants; }

    LONG m_nMode = 0;
    LONG m_nButtonLocation = 0;
    BOOL m_bSliderVisible = TRUE;
    BOOL m_bAlwaysBright = FALSE;
    BOOL m_bButtonsVisible = FALSE;
    BOOL m_bMonochromeSlider = FALSE;
    BOOL m_bClassicMode = TRUE;
    BOOL m_bContextMenu = FALSE;

    class XColorWheel : public IKQColorWheelControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP GetColor(COLORREF* colour) override;
        STDMETHODIMP SetColor(COLORREF colour) override;
        STDMETHODIMP GetHSV(double* hsv) override;
        STDMETHODIMP GetHSVFloat(float* hsv) override;
        STDMETHODIMP SetHSV(const double* hsv) override;
        STDMETHODIMP SetHSVFloat(const float* hsv) override;
        STDMETHODIMP SetMode(int mode) override;
        STDMETHODIMP GetMode(int* mode) override;
        STDMETHODIMP EnableContextMenu(BOOL enable) override;
        STDMETHODIMP SetCompactLayout(BOOL compact) override;
        CColorWheelCtrl* m_pThis = nullptr;
    };
    class XColorWheelRegion : public IKQColorWheelControlRegion {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP AddRegion(DWORD id, int type, float x, float y, float radialSize, float angularSize, DWORD flags,
                               BOOL visible) override;
        STDMETHODIMP RemoveRegion(DWORD id) override;
        STDMETHODIMP SelectRegion(DWORD id) override;
        STDMETHODIMP ShowRegion(DWORD id) override;
        STDMETHODIMP HideRegion(DWORD id) override;
        STDMETHODIMP GetRegion(DWORD id, int* type, float* x, float* y, float* radialSize, float* angularSize,
                               BOOL* visible) override;
        STDMETHODIMP MoveRegion(DWORD id, float x, float y) override;
        STDMETHODIMP SetRegionRadialSize(DWORD id, float radialSize) override;
        STDMETHODIMP SetRegionAngularSize(DWORD id, float angularSize) override;
        STDMETHODIMP SetRegionType(DWORD id, int type, DWORD flags) override;
        CColorWheelCtrl* m_pThis = nullptr;
    };
    class XKQCtlNotifyComp : public IKQCtlNotifyComp {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP OnCtlNotifyComp(UINT id, LPARAM value, IKQControl* control, UINT code) override;
        CColorWheelCtrl* m_pThis = nullptr;
    };
    XColorWheel m_xColorWheel;
    XColorWheelRegion m_xColorWheelRegion;
    XKQCtlNotifyComp m_xKQCtlNotifyComp;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    // Compares a new colour with the current one: whether the image needs
    // reshading and whether the marker moves.
    void Compare(float h, float s, float v, bool* reshade, bool* moves) const;
    void UpdateColour(float h, float s, float v);
    void BuildOctants();
    void BuildBaseImage();
    void Shade();
    void UpToDate();
    void Invalidate(int level);
    void DrawMarkers(QPainter& painter);
    void DrawRegions(QPainter& painter);
    void SliderType();
    void SliderUpdate(bool withValue);
    void CheckModeButton();
    void DragStep(POINT from, POINT to, bool fine);
    void TakeColourFromRegion();
    POINT ClientOfUnit(KQFPOINT p) const;
    KQFPOINT UnitOfClient(POINT p) const;
    // The stored frame's point for an interface point (rotated in mode 4), and back.
    KQFPOINT Stored(KQFPOINT p) const;
    KQFPOINT Shown(KQFPOINT p) const;
    void RotateRegions(float turns);
    int HitRegions(KQFPOINT& p);
    void Packet(WPARAM serial, LPARAM context);
    LRESULT ToolTip(WPARAM id, LPARAM info);

    BOOL m_bDragging = FALSE;
    BOOL m_bButtonDown = FALSE;
    std::vector<std::pair<float, float>> m_octants;
    int m_nRadius = 0;
    float m_rotation = KQWHEEL_ROTATION;
    QImage m_image;
    std::vector<DWORD> m_base;
    float m_h = 0.0f;
    float m_s = 1.0f;
    float m_v = 0.9f;
    HWND m_hSlider = nullptr;
    HWND m_buttons[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    CString m_buttonTips[5];
    POINT m_anchor{};
    POINT m_tabletAnchor{};
    int m_nGrab = KQWHEEL_GRAB_COLOUR;
    int m_nRepaint = 0;
    POINT m_marker{};
    CColorWheelRegion* m_pCurrent = nullptr;
    std::map<DWORD, std::unique_ptr<CColorWheelRegion>> m_regions;
    RECT m_rcArea{};
    RECT m_rcFrame{};
    RECT m_rcSlider{};
    RECT m_rcStrips[4]{};
    SIZE m_buttonSize{24, 26};
    HCTX m_hContext = nullptr;
    BOOL m_bPenInProximity = FALSE;
    BOOL m_bTabletDisablePending = FALSE;
    BOOL m_bCompact = FALSE;
    BOOL m_bChildrenMade = FALSE;
    int m_nButtonCount = 0;
    LONG m_nShownMode = 0;
};

void KQCtlRegisterColorWheelClass();
