// The colour chip: a swatch holding a colour with alpha. A click starts an
// eyedropper pick that follows the cursor over the screen; a drag carries the
// colour to another chip as four doubles; five kinds of chip share the class
// (swatch, comparison, swatch with a read-out, frame only, eyedropper button).
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <corbel/color_display_mode.h>

#include <kestral/colour.h>

#include <QByteArray>

#include <functional>

// {68DA9860-91A6-11D0-8606-00A024079957}
DEFINE_GUID(IID_IKQColorChipControl, 0x68DA9860, 0x91A6, 0x11D0, 0x86, 0x06, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

// The chip's properties that other controls set by GUID.
// {A21537BC-1A48-4C3F-8D51-07A6851D6B98}: "type"
DEFINE_GUID(KQCHIPPROP_Type, 0xA21537BC, 0x1A48, 0x4C3F, 0x8D, 0x51, 0x07, 0xA6, 0x85, 0x1D, 0x6B, 0x98);
// "displaymode": KQCHIPPROP_DisplayMode of corbel/color_display_mode.h.
// {FDEC0ECC-B653-4025-9E7D-318327BD3F58}: "leftdisplay"
DEFINE_GUID(KQCHIPPROP_LeftDisplay, 0xFDEC0ECC, 0xB653, 0x4025, 0x9E, 0x7D, 0x31, 0x83, 0x27, 0xBD, 0x3F, 0x58);
// {3126A040-6DC4-4E78-B384-4912E388927A}: "rightdisplay"
DEFINE_GUID(KQCHIPPROP_RightDisplay, 0x3126A040, 0x6DC4, 0x4E78, 0xB3, 0x84, 0x49, 0x12, 0xE3, 0x88, 0x92, 0x7A);

// The private drag format: 32 bytes, red, green, blue and alpha as
// little-endian doubles.
inline constexpr const char* kKQColorChipMimeFormat = "KQCtlFourDoubleColorClipboardFormat";
constexpr int kKQColorChipBlockSize = 32;

// The block of a colour.
QByteArray KQColorChipMakeBlock(double red, double green, double blue, double alpha);
// Reads a block; false (nothing written) for one shorter than 32 bytes or
// one holding a value that is not finite.
bool KQColorChipReadBlock(const QByteArray& block, double rgba[4]);

// What a chip asks of the rest of the system: the colour under a screen point,
// the host's busy flags and the running of a drag (the data is the drag's).
// Tests put their own in place; the previous set is returned.
struct KQCOLORCHIPSERVICES {
    std::function<HRESULT(const POINT& screen, float& red, float& green, float& blue, float& alpha)> pick;
    std::function<ULONG()> busy;
    std::function<void(class QDrag& drag)> drag;
};
KQCOLORCHIPSERVICES KQCtlSetColorChipServices(KQCOLORCHIPSERVICES services);
// The colour under a screen point through those services (E_FAIL without any).
HRESULT KQCtlPickColour(const POINT& screen, float& red, float& green, float& blue, float& alpha);

struct IKQColorChipControl : IKQControl {
    STDMETHOD(Reserved10)(LPARAM) PURE;
    STDMETHOD(SetColorRGBA8)(int red, int green, int blue, int alpha) PURE;
    STDMETHOD(GetColorRGBA8)(int* red, int* green, int* blue, int* alpha) PURE;
    STDMETHOD(SetSecondColorRGBA8)(int red, int green, int blue, int alpha) PURE;
    STDMETHOD(GetSecondColorRGBA8)(int* red, int* green, int* blue, int* alpha) PURE;
    STDMETHOD(Reserved15)(LPARAM) PURE;
    STDMETHOD(SetColor)(double red, double green, double blue, double alpha) PURE;
    STDMETHOD(GetColor)(double* red, double* green, double* blue, double* alpha) PURE;
    STDMETHOD(SetSecondColor)(double red, double green, double blue, double alpha) PURE;
    STDMETHOD(GetSecondColor)(double* red, double* green, double* blue, double* alpha) PURE;
    STDMETHOD(GetDisplayMode)(LONG* mode) PURE;
    STDMETHOD(SetDisplayMode)(LONG mode) PURE;
    STDMETHOD(IsPickButtonDown)(BOOL* down) PURE;

protected:
    ~IKQColorChipControl() = default;
};

// Commands of the chip's context menus.
constexpr UINT kKQChipCmdNoDisplay = 32800;
constexpr UINT kKQChipCmdAverage = 32822;
constexpr UINT kKQChipCmdInverse = 32823;
constexpr UINT kKQChipCmdModeBase = 32823;

class CKQColorChipCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    enum Type : SHORT { Swatch = 0, Comparison = 1, Readout = 2, FrameOnly = 3, Eyedropper = 4 };

    CKQColorChipCtrl();
    ~CKQColorChipCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    void OnDestroy() override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    BOOL GetRedrawRect(RECT*) override { return m_nType == Eyedropper; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void SetColor(double red, double green, double blue, double alpha);
    void SetSecondColor(double red, double green, double blue, double alpha);
    const qbILColor& Color() const { return m_colour; }
    const qbILColor& SecondColor() const { return m_second; }
    // Stores the mode; a different one (with a window) is announced with 15.
    void SetDisplayMode(LONG mode);
    LONG DisplayMode() const { return m_nDisplayMode; }

    // The colour as a packed value, each channel clamped (red in the low byte).
    static COLORREF Packed(const qbILColor& colour);
    // Black when at least two of red, green and blue exceed 0.41.
    COLORREF ReadoutTextColour() const;

    // Picking (client points).
    void ButtonDown(POINT p);
    void PointerMove(POINT p, bool leftDown);
    void ButtonUp(POINT p, bool shift);
    void DoubleClick();
    void Cancel();
    // Takes a dropped block: FALSE, the colour kept, when it is refused.
    BOOL Drop(const QByteArray& block);
    // What a context-menu command does (the menus run it with their choice).
    void RunMenuCommand(UINT command);

    QImage Render();
    const RECT& FrameRect() const { return m_rcFrame; }
    const RECT& SwatchRect() const { return m_rcSwatch; }
    const RECT& LeftHalf() const { return m_rcLeft; }
    const RECT& RightHalf() const { return m_rcRight; }
    BOOL IsPicking() const { return m_bPicking; }
    BOOL IsPressed() const { return m_bPressed; }
    BOOL IsDragStarted() const { return m_bDragStarted; }
    // How many drags the chip began.
    int DragCount() const { return m_nDrags; }

    SHORT m_r = 0, m_g = 0, m_b = 0;
    BOOL m_bAuto = TRUE;
    BOOL m_bTintOnly = FALSE;
    SHORT m_nType = Swatch;
    LONG m_nDisplayMode = 0;
    BOOL m_bLeftDisplay = FALSE;
    BOOL m_bRightDisplay = FALSE;
    SHORT m_nPickerType = 0;
    BOOL m_bEnableDblClk = FALSE;

    class XKQColorChip : public IKQColorChipControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP Reserved10(LPARAM) override { return E_NOTIMPL; }
        STDMETHODIMP SetColorRGBA8(int red, int green, int blue, int alpha) override;
        STDMETHODIMP GetColorRGBA8(int* red, int* green, int* blue, int* alpha) override;
        STDMETHODIMP SetSecondColorRGBA8(int red, int green, int blue, int alpha) override;
        STDMETHODIMP GetSecondColorRGBA8(int* red, int* green, int* blue, int* alpha) override;
        STDMETHODIMP Reserved15(LPARAM) override { return E_NOTIMPL; }
        STDMETHODIMP SetColor(double red, double green, double blue, double alpha) override;
        STDMETHODIMP GetColor(double* red, double* green, double* blue, double* alpha) override;
        STDMETHODIMP SetSecondColor(double red, double green, double blue, double alpha) override;
        STDMETHODIMP GetSecondColor(double* red, double* green, double* blue, double* alpha) override;
        STDMETHODIMP GetDisplayMode(LONG* mode) override;
        STDMETHODIMP SetDisplayMode(LONG mode) override;
        STDMETHODIMP IsPickButtonDown(BOOL* down) override;
        CKQColorChipCtrl* m_pThis = nullptr;
    };
    XKQColorChip m_xColorChip;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;

private:
    void Layout();
    void Invalidate();
    void Track(POINT p);
    void Commit(POINT p);
    void StartDrag();
    void ContextMenu(POINT p);
    POINT ToScreen(POINT p) const;
    bool InSwatch(POINT p) const;
    void DrawReadout(class QPainter& painter, int left, int top, int right);

    qbILColor m_colour{1, 0, 0, 1};
    qbILColor m_second{0, 0, 1, 1};
    qbILColor m_saved{0, 1, 0, 1};
    RECT m_rcFrame{};
    RECT m_rcSwatch{};
    RECT m_rcLeft{};
    RECT m_rcRight{};
    BOOL m_bPressed = FALSE;
    BOOL m_bPicking = FALSE;
    BOOL m_bPickDrag = FALSE;
    BOOL m_bDragStarted = FALSE;
    BOOL m_bDblClkPending = FALSE;
    POINT m_ptPress{};
    int m_nDrags = 0;
};

void KQCtlRegisterColorChipClass();
