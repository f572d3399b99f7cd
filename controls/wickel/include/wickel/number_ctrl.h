// CKqNumberCtrl, the numeric parameter row of the property pages: the value
// text (a child edit that takes the typing), a separator, the property name
// and a bar that shows where the value lies in its range. The value is
// dragged in one of the shared drag modes: classic (the bar is a slider),
// relative at three sensitivities (the pointer's motion adds to the value)
// and, for one drag pressed with Ctrl+Shift, absolute.
//
// The mode setting is the ambient value "Slider Control Mode" of the
// current-properties manager (mode | calculator bit); every number control
// listens for its change notification.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <corbel/notifier.h>

#include <platform/gdi.h>

#include <QtCore/qnamespace.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CKqEdit;
struct IKQCmdMapServer2;
class CKqAnimDivot;
class CKQUDVDivot;

// {652507A0-AE97-11CF-925C-00A024079957}
DEFINE_GUID(IID_IKQNumber, 0x652507A0, 0xAE97, 0x11CF, 0x92, 0x5C, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

// The drag modes.
constexpr int KQNUM_MODE_CLASSIC = 2;
constexpr int KQNUM_MODE_ABSOLUTE = 4;
constexpr int KQNUM_MODE_LOW = 8;
constexpr int KQNUM_MODE_NORMAL = 16;
constexpr int KQNUM_MODE_HIGH = 32;
// The context menu's commands.
constexpr UINT KQNUM_CMD_LOW = 32826;
constexpr UINT KQNUM_CMD_CLASSIC = 32827;
constexpr UINT KQNUM_CMD_CALCULATOR = 32828;
constexpr UINT KQNUM_CMD_NORMAL = 32829;
constexpr UINT KQNUM_CMD_HIGH = 32830;
constexpr UINT KQNUM_CMD_HELP = 32831;
// What the row sends for its user-default-value divot: release the value,
// put it in force, and open, close or cancel a group of changes made while
// it was in force.
constexpr UINT KQNUM_UDV_RELEASE = 48;
constexpr UINT KQNUM_UDV_INFORCE = 49;
constexpr UINT KQNUM_UDV_OPENGROUP = 53;
constexpr UINT KQNUM_UDV_CLOSEGROUP = 54;
constexpr UINT KQNUM_UDV_CANCELGROUP = 55;
// The row's command set and its commands in the host's command-map server.
// {FD7D8E28-2520-40A1-A0E6-C5D17E42B41F}
DEFINE_GUID(KQNUM_CMDSET, 0xFD7D8E28, 0x2520, 0x40A1, 0xA0, 0xE6, 0xC5, 0xD1, 0x7E, 0x42, 0xB4, 0x1F);
// {94A042EF-D807-409D-BBE9-854E2FB1D06B}
DEFINE_GUID(KQNUM_CMDID_ARMEDSCRUB, 0x94A042EF, 0xD807, 0x409D, 0xBB, 0xE9, 0x85, 0x4E, 0x2F, 0xB1, 0xD0, 0x6B);
// {44D14CC7-E398-4021-917B-2F6F270C326D}
DEFINE_GUID(KQNUM_CMDID_CALCULATOR, 0x44D14CC7, 0xE398, 0x4021, 0x91, 0x7B, 0x2F, 0x6F, 0x27, 0x0C, 0x32, 0x6D);
// The child edit's control id.
constexpr int KQNUM_EDIT_ID = 2000;

struct IKQNumber : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) PURE;
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    STDMETHOD(SetRange)(const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetRange)(VARIANT* minimum, VARIANT* maximum) PURE;
    STDMETHOD(SetStyle)(DWORD mask, DWORD bits) PURE;
    STDMETHOD(GetStyle)(DWORD* style) PURE;
    STDMETHOD(SetStep)(const VARIANT* minor, const VARIANT* major) PURE;
    // E_FAIL without a child edit.
    STDMETHOD(SetFormat)(int width, int decimals) PURE;

protected:
    ~IKQNumber() = default;
};

// {F57EEC98-5C4E-42FA-89AB-29A6E81A9E9F}
DEFINE_GUID(IID_IKQPointerService, 0xF57EEC98, 0x5C4E, 0x42FA, 0x89, 0xAB, 0x29, 0xA6, 0xE8, 0x1A, 0x9E, 0x9F);

// The host's pointer service (a face of the application shell's generic
// object): windows under the pointer register with it, and it may forbid
// moving the cursor for them.
struct IKQPointerService : IUnknown {
    STDMETHOD(RegisterWindow)(HWND window) PURE;
    STDMETHOD(UnregisterWindow)(HWND window) PURE;
    // S_OK when the cursor must not be repositioned for the window.
    STDMETHOD(IsWarpBlocked)(HWND window) PURE;

protected:
    ~IKQPointerService() = default;
};

// Where the pointer goes when a relative drag holds it in place: by dx
// pixels horizontally. Tests replace it; the default moves the cursor.
using KQCtlWarpPointerFn = std::function<void(int dx)>;
KQCtlWarpPointerFn KQCtlSetWarpPointer(KQCtlWarpPointerFn warp);

// How often widget work was attempted off the GUI thread (never, when sound).
unsigned KQCtlOffThreadWidgetCalls();

class CKqNumberCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKqNumberCtrl();
    ~CKqNumberCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // FALSE, with nothing changed, while a drag runs.
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    void SetCtlStyle(DWORD mask, DWORD bits) override;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnKillFocus() override;
    void OnSetFocus() override;
    // Whether the host's command-map server holds the command selected.
    BOOL IsCommandSelected(REFGUID command) const;
    // The armed scrub ends: no capture, the arrow cursor, no focus.
    void EndArmed();
    // The tooltip shows while the pointer is over the row: the row registers
    // with the pointer service then, and leaves it when the tooltip goes
    // (after the drag, when one runs).
    void ShowToolTip() override;
    void HideToolTip() override;
    // Whether the pointer service forbids moving the cursor (asked while registered).
    BOOL WarpBlocked();
    void UnregisterPointer();
    void OnDestroy() override;

    // The value model.
    double ClampValue(double x, BOOL displayed) const;
    BOOL ApplyValue(double x, BOOL displayed);
    void ShowValueText(double x);
    double PixelToValue(int x, int left, int width) const;
    int ValueToPixel(double v, int left, int width) const;
    void RefreshRange(BOOL reposition);
    BOOL Layout(BOOL reposition);
    void FlushChange();
    void PushValueToEdit();
    void PushRangeToEdit();
    void ConfigureEdit();
    void CreateEdit();

    // The mode setting and the drags.
    void ReadModeSetting(BOOL relayout);
    void StoreModeSetting(int mode, BOOL showCalculator);
    // A command of the context menu.
    void OnMenuCommand(UINT command);
    void OnLButtonDown(Qt::KeyboardModifiers keys, int x, int y);
    void OnDragMove(int x);
    void OnLButtonUp();
    void OnCancelMode();
    // Shift or Ctrl going down or up during a drag.
    void OnModifierKey(int key, BOOL down);
    BOOL DragTo(int x);
    BOOL DragClassic(int x);
    BOOL DragRelative(int x);
    void SnapBaseToPointer();
    // Runs the calculator beside the row until it closes; its result, when
    // it gives one, becomes the value.
    void OpenCalculator();
    void SetSensitivityFromMode();
    // The drag thread: it works the values out from the pointer's latest x;
    // the GUI thread repaints, pushes the value and notifies (OnThreadStep).
    BOOL StartDragThread();
    void StopDragThread();
    void DragThreadProc();
    void OnThreadStep();
    // Tests: the drag thread cannot be started.
    static BOOL s_refuseThreads;

    CKqEdit* Edit() const;
    // The divots the "AnimDivot" and "UDV" properties ask for (ids 1000, 1001).
    void CreateDivots();
    void CreateAnimDivot();
    void CreateUDVDivot();
    // The width the value text needs for `x` in the default font; `shift`
    // moves a value with decimals inwards before its digits are counted.
    int MeasureValueText(double x, int shift) const;
    // The bar under the value text, handed to the edit as its overlay image.
    void UpdateEditBackground();
    CKqAnimDivot* AnimDivot() const;
    CKQUDVDivot* UDVDivot() const;
    // The user default value is in force (its divot shows state 2).
    BOOL UDVInForce() const;
    HWND GetEditWindow() const { return m_hEdit; }
    int Decimals() const;

    class XKqNumber : public IKQNumber {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP GetWindow(HWND* window) override;
        STDMETHODIMP SetValue(const VARIANT* value) override;
        STDMETHODIMP GetValue(VARIANT* value) override;
        STDMETHODIMP SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum) override;
        STDMETHODIMP SetStyle(DWORD mask, DWORD bits) override;
        STDMETHODIMP GetStyle(DWORD* style) override;
        STDMETHODIMP SetStep(const VARIANT* minor, const VARIANT* major) override;
        STDMETHODIMP SetFormat(int width, int decimals) override;
        CKqNumberCtrl* m_pThis = nullptr;
    };
    class XKqNotifySink : public IKqNotifySink {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
        CKqNumberCtrl* m_pThis = nullptr;
    };

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;
    void Paint();
    // The bar from the shared skin, the divots' ground, the separator and the
    // property name; the value text too when `text`.
    void DrawBar(class QPainter& painter, int fill, BOOL text);
    void OnChildNotify(int id, UINT code);
    void OnEditChanged();

public:
    BOOL m_bDragging = FALSE;
    BOOL m_bChildScrubbing = FALSE;
    BOOL m_bSavedSyncScrub = FALSE;
    BOOL m_bSyncSlider = TRUE;
    BOOL m_bSign = FALSE;
    BOOL m_bExtents = FALSE;
    BOOL m_bChangePending = FALSE;
    BOOL m_bCreating = FALSE;
    BOOL m_bLayoutDirty = FALSE;
    BOOL m_bLocked = FALSE;
    BOOL m_bUDVScrubOpen = FALSE;
    BOOL m_bPointerRegistered = FALSE;
    IKQCmdMapServer2* m_pCmdServer = nullptr;
    BOOL m_bWarpBlocked = FALSE;
    BOOL m_bUnregisterPending = FALSE;
    RECT m_rcBar{};
    RECT m_rcText{};
    RECT m_rcSeparator{};
    RECT m_rcCalc{};
    RECT m_rcSkinLock{};
    int m_nSkinLockBase = 0;
    int m_nSkinLockVariant = 0;
    int m_nLastFill = -1;
    BOOL m_bEditBackgroundDirty = TRUE;
    BOOL m_bBuildingEditBackground = FALSE;
    HBITMAP m_hEditBackground = nullptr;
    HWND m_hEdit = nullptr;
    HWND m_hAnimDivot = nullptr;
    HWND m_hUDVDivot = nullptr;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    double m_dUIMin = 0.0;
    double m_dUIMax = 0.0;
    double m_dShownMax = 0.0;
    double m_dShownMin = 0.0;
    double m_dLow = 0.0;
    double m_dHigh = 0.0;
    double m_dMajor = 0.0;
    double m_dMinor = 0.0;
    double m_dInitial = 0.0;
    double m_dDragStartValue = 0.0;
    double m_dDragBase = 0.0;
    double m_dLastShown;
    SHORT m_nDecimals = 2;
    int m_nStartX = 0;
    int m_nLatestX = 0;
    BOOL m_bShiftHeld = FALSE;
    BOOL m_bCtrlHeld = FALSE;
    double m_dDragStep = 0.0;
    double m_dValuePerPixel = 0.01;
    CString m_strValueText;
    CString m_strPropName;
    LONG m_nEditSize = 0;
    BOOL m_bLog = FALSE;
    BOOL m_bNumbEdit = FALSE;
    BOOL m_bCalc = TRUE;
    BOOL m_bCalcRequest = FALSE;
    BOOL m_bUDV = FALSE;
    SHORT m_nUDVState = 0;
    BOOL m_bAnimDivot = FALSE;
    LONG m_nAnimDivotState = 0;
    int m_nMode = KQNUM_MODE_NORMAL;
    int m_nStartY = 0;
    int m_nLastX = 0;
    BOOL m_bArmed = FALSE;
    BOOL m_bAbsoluteByKeys = FALSE;
    double m_dSensitivity = 0.4;
    double m_dLargeStep = 1.0;
    double m_dMinorStep = 0.1;
    double m_dFineStep = 0.01;
    double m_dPixelStep = 0.01;
    BOOL m_bShowCalc = TRUE;
    double m_dCurrent = 1.0;
    BOOL m_bSinkRegistered = FALSE;

    XKqNumber m_xKqNumber;
    XKqNotifySink m_xKqNotifySink;

    // Between the GUI thread and the drag thread.
    std::mutex m_dragLock;
    std::condition_variable m_pointerMoved;
    std::thread m_dragThread;
    int m_nPointerX = 0;
    BOOL m_bHavePointer = FALSE;
    BOOL m_bStopThread = FALSE;
    int m_nPendingWarp = 0;
};

// Registers the number control's creator (the module does it on first use).
void KQCtlRegisterNumberClass();
