// CKqEdit, the single-line edit of the library: a QLineEdit behind a control
// that holds a text or a number. Numbers are entered plainly, relative to the
// value ("10+", "2*"), or as expressions worked out by the simple parser;
// they step by keys, the wheel and a drag around the control. Path edits
// filter the characters no path may hold.
//
// Numbers are shown and read with the "C" decimal point whatever the locale.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <platform/gdi.h>

#include <QtCore/qnamespace.h>

#include <memory>

struct ISimpleParser;
class QLineEdit;
class QPushButton;

// {CB5ECA40-8B36-11CF-922B-00A024079957}
DEFINE_GUID(IID_IKQEdit, 0xCB5ECA40, 0x8B36, 0x11CF, 0x92, 0x2B, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);
// {C1D645D2-F5B7-11D2-BF28-00A0C982CE5D}
DEFINE_GUID(IID_IKQEditInput, 0xC1D645D2, 0xF5B7, 0x11D2, 0xBF, 0x28, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// Number properties that the number and RGB controls take too.
// {62CED3F5-E5AC-11D1-8D5C-00A0C982CE5D}: BOOL, show "+" in front of positive numbers
DEFINE_GUID(KQEDITPROP_Sign, 0x62CED3F5, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {62CED3F7-E5AC-11D1-8D5C-00A0C982CE5D}: the decimals shown
DEFINE_GUID(KQEDITPROP_Decimals, 0x62CED3F7, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {62CED3F8-E5AC-11D1-8D5C-00A0C982CE5D}: R8, the normal step
DEFINE_GUID(KQEDITPROP_Major, 0x62CED3F8, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {62CED3F9-E5AC-11D1-8D5C-00A0C982CE5D}: R8, the fine step
DEFINE_GUID(KQEDITPROP_Minor, 0x62CED3F9, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// The property that hands the edit's parser a symbol table.
// {337CD72B-8EAF-11D2-8C99-00609419FCAF}
DEFINE_GUID(KQEDITPROP_SymbolTable, 0x337CD72B, 0x8EAF, 0x11D2, 0x8C, 0x99, 0x00, 0x60, 0x94, 0x19, 0xFC, 0xAF);

// Control style bits the edit reads (a new edit has 0x41428).
constexpr DWORD KQEDS_OWNBACKGROUND = 0x1;
constexpr DWORD KQEDS_NUMERIC = 0x2;
constexpr DWORD KQEDS_SEETHROUGH = 0x4;
constexpr DWORD KQEDS_COMMITEVERYCHANGE = 0x10;
constexpr DWORD KQEDS_ENTERCOMMITS = 0x20;
constexpr DWORD KQEDS_KEEPZEROS = 0x100;
constexpr DWORD KQEDS_PRINTCLIENT = 0x200;
constexpr DWORD KQEDS_DRAGSCRUB = 0x400;
constexpr DWORD KQEDS_SIGN = 0x800;
constexpr DWORD KQEDS_SELECTONFOCUSCLICK = 0x1000;
constexpr DWORD KQEDS_MIDDLESELECTS = 0x10000;
constexpr DWORD KQEDS_CTRLSHIFTCLICK = 0x20000;
constexpr DWORD KQEDS_DROPFOCUSAFTERSCRUB = 0x40000;
constexpr DWORD KQEDS_DEFAULT = 0x41428;

// How the value was last entered (IKQEditInput::GetLastInput).
constexpr DWORD KQEDIN_RELATIVE = 0x01;
constexpr DWORD KQEDIN_NUMBER = 0x02;
constexpr DWORD KQEDIN_EXPRESSION = 0x04;
constexpr DWORD KQEDIN_ADD = 0x10;
constexpr DWORD KQEDIN_SUBTRACT = 0x20;
constexpr DWORD KQEDIN_MULTIPLY = 0x40;
constexpr DWORD KQEDIN_DIVIDE = 0x80;

// The Ctrl+Shift click notification.
constexpr UINT KQCTLN_EDITCTRLSHIFTCLICK = 57;
// The notification code a parent's WM_COMMAND carries after a drag scrub.
constexpr UINT KQ_WM_COMMAND = 0x0111;
constexpr WORD KQ_EN_CHANGE = 0x0300;

struct IKQEdit : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) PURE;
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    STDMETHOD(SetRange)(const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetRange)(VARIANT* minimum, VARIANT* maximum) PURE;
    STDMETHOD(SetStyle)(DWORD mask, DWORD bits) PURE;
    STDMETHOD(GetStyle)(DWORD* style) PURE;
    STDMETHOD(SetMask)(const wchar_t* text) PURE;
    STDMETHOD(SetFormat)(short width, short decimals) PURE;
    STDMETHOD(SetMargins)(short left, short top) PURE;
    STDMETHOD(SetStep)(const VARIANT* minor, const VARIANT* major) PURE;
    STDMETHOD(IsNumeric)(BOOL* numeric) PURE;
    STDMETHOD(SetSnap)(double snap) PURE;
    STDMETHOD(SetTextColors)(COLORREF enabled, COLORREF disabled) PURE;
    STDMETHOD(SetFillColors)(COLORREF fill, COLORREF disabledFill) PURE;
    STDMETHOD(SetOverlayBitmap)(HBITMAP overlay, DWORD whenDisabled) PURE;

protected:
    ~IKQEdit() = default;
};

struct IKQEditInput : IUnknown {
    // The kind of the last entry; its text (the expression for an expression,
    // else the window text); the operand of a relative entry, else the value.
    STDMETHOD(GetLastInput)(VARIANT* value, BSTR* text, DWORD* kind) PURE;
    // E_FAIL when the object is no simple parser.
    STDMETHOD(SetParser)(IUnknown* parser) PURE;
    // S_FALSE when the edit has no parser.
    STDMETHOD(GetParser)(ISimpleParser** parser) PURE;

protected:
    ~IKQEditInput() = default;
};

class CKqEdit : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKqEdit();
    ~CKqEdit() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // Reports a change only when the value changed (and then shows it again).
    BOOL SetValue(const VARIANT* value) override;
    // Commits what was typed first; FALSE when a stored expression no longer evaluates.
    BOOL GetValue(VARIANT* value) override;
    void SetCtlStyle(DWORD mask, DWORD bits) override;
    HRESULT SetCtlProperty(const GUID* id, int index, const VARIANT* value) override;
    using CKqBase::SetCtlProperty;
    void OnSetText(LPCWSTR text) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    // Below half the skin's width an edit goes into small mode (no margin, no
    // custom drawing) and out of it again when widened; the browse button moves along.
    void OnSize(int width, int height) override;

    // Step sizes: 1 fine, 2 normal, 3 coarse; 0 takes the kind from the keys.
    double StepSize(int kind, Qt::KeyboardModifiers keys = {});
    // One step up (> 0) or down (< 0), offered to a scrub receiver first.
    void StepValue(int direction, BOOL keyboard, int kind, Qt::KeyboardModifiers keys = {});
    // The result of a relative entry ("+", "-", "*", "/"; 0 for none) and its
    // kind; FALSE for a division by zero (the result is then the current value).
    BOOL ApplyOperator(wchar_t op, double operand, double current, DWORD& kind, double& result);
    // Parses an entry against the current value: FALSE for an error.
    BOOL ParseEntry(const CString& text, DWORD& kind, BOOL& outOfRange, double& value);
    // Commits the pending text; TRUE when a value was stored.
    BOOL CommitText(BOOL notify);
    void ShowValue(double value);
    // Shows the value again, snapped and clamped in numeric mode.
    void RefreshText(VARIANT* value = nullptr);
    BOOL IsNumericMode() const { return (GetCtlStyle() & KQEDS_NUMERIC) ? TRUE : FALSE; }
    DWORD GetLastInputKind() const { return m_dwLastInput; }
    // TRUE when the character may be typed into a path edit.
    BOOL AcceptPathChar(wchar_t c) const;
    QLineEdit* LineEdit() const;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;
    // The "..." button of path edits: made or removed as "file", "folder" and
    // "nobrowser" ask, with the right 40 pixels kept free for it.
    void UpdateBrowseButton();
    QPushButton* BrowseButton() const;
    // The text margins: the left one, the right one a pixel narrower, plus the
    // browse button's width when it is wanted.
    void ApplyMargins();
    // The look for the mode: the toolkit's own frame in "noui" mode, else no
    // frame, a see-through field and (unless it draws its own background) the
    // skin's height.
    void UpdateFrame();
    // Draws the skin or the own background, the fill and the overlay image
    // under the text, and the text of a disabled edit; the toolkit draws the
    // text of an enabled one over it.
    void PaintControl(class QPainter& painter);
    // The disabled text, in the disabled colours, from the margins.
    void DrawTextPart(class QPainter& painter);
    // The rectangle the skin rendering is locked for; empty when none.
    RECT GetSkinLockRect() const { return m_rcSkinLock; }
    // Asks for a file or folder and commits the choice, with a change
    // notification; FALSE when nothing was chosen or the path is the same.
    BOOL OnBrowse();

    // The faces.
    class XKqEdit : public IKQEdit {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP GetWindow(HWND* window) override;
        STDMETHODIMP SetValue(const VARIANT* value) override;
        STDMETHODIMP GetValue(VARIANT* value) override;
        STDMETHODIMP SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum) override;
        STDMETHODIMP SetStyle(DWORD mask, DWORD bits) override;
        STDMETHODIMP GetStyle(DWORD* style) override;
        STDMETHODIMP SetMask(const wchar_t* text) override;
        STDMETHODIMP SetFormat(short width, short decimals) override;
        STDMETHODIMP SetMargins(short left, short top) override;
        STDMETHODIMP SetStep(const VARIANT* minor, const VARIANT* major) override;
        STDMETHODIMP IsNumeric(BOOL* numeric) override;
        STDMETHODIMP SetSnap(double snap) override;
        STDMETHODIMP SetTextColors(COLORREF enabled, COLORREF disabled) override;
        STDMETHODIMP SetFillColors(COLORREF fill, COLORREF disabledFill) override;
        STDMETHODIMP SetOverlayBitmap(HBITMAP overlay, DWORD whenDisabled) override;
        CKqEdit* m_pThis = nullptr;
    };
    class XKqEditInput : public IKQEditInput {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP GetLastInput(VARIANT* value, BSTR* text, DWORD* kind) override;
        STDMETHODIMP SetParser(IUnknown* parser) override;
        STDMETHODIMP GetParser(ISimpleParser** parser) override;
        CKqEdit* m_pThis = nullptr;
    };

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

    // The parser, made on first need; null when none can be made.
    ISimpleParser* Parser();
    // Evaluates `text` with the parser; FALSE without a parser or on failure.
    BOOL Evaluate(const CString& text, double& result, BOOL& haveParser);
    // The edit's keys in numeric mode; TRUE when handled.
    BOOL OnStepKey(int key, Qt::KeyboardModifiers keys);
    bool OnKeyPress(class QKeyEvent* event);
    bool OnMousePress(class QMouseEvent* event);
    bool OnMouseMove(class QMouseEvent* event);
    bool OnMouseRelease(class QMouseEvent* event);
    void OnTextEdited(const CString& text);
    int Decimals() const;

public:
    // Properties.
    BOOL m_bNumeric = FALSE;
    BOOL m_bFile = FALSE;
    BOOL m_bMultifile = FALSE;
    BOOL m_bNoPath = FALSE;
    BOOL m_bNoBrowser = FALSE;
    BOOL m_bFolder = FALSE;
    BOOL m_bMustExist = TRUE;
    BOOL m_bSign = FALSE;
    CString m_strFormat;
    CString m_strFileFilter;
    CString m_strDefDir;
    LONG m_nDecimals = 2;
    double m_dMajor = 0.0;
    double m_dMinor = 0.0;
    double m_dSnap = 0.0;

    // State.
    int m_nTextGuard = 0;
    BOOL m_bInsideControl = FALSE;
    BOOL m_bMiddleClick = FALSE;
    BOOL m_bDirty = FALSE;
    BOOL m_bCreating = FALSE;
    BOOL m_bEvaluated = FALSE;
    BOOL m_bFill = FALSE;
    DWORD m_dwLastInput = KQEDIN_NUMBER;
    HBITMAP m_hOverlay = nullptr;
    DWORD m_dwOverlayWhenDisabled = 0;
    double m_dLastOperand = 0.0;
    int m_nDragCounter = 0;
    int m_nDragDivider = 3;
    COLORREF m_crText;
    COLORREF m_crDisabledText;
    COLORREF m_crFill;
    COLORREF m_crDisabledFill;
    int m_nLeftMargin = 3;
    int m_nTopMargin = 2;
    CString m_strCommitted;
    CString m_strPending;
    ISimpleParser* m_pParser = nullptr;
    int m_nWidth = 25;
    BOOL m_bSmall = FALSE;
    RECT m_rcSkinLock{};
    int m_nSkinLockState = 0;
    // What a see-through edit shows of its parent, taken again when the layout changed.
    std::unique_ptr<class QImage> m_background;
    BOOL m_bLayoutDirty = TRUE;
    BOOL m_bFramedAtCreation = TRUE;
    BOOL m_bTracking = FALSE;
    BOOL m_bEditScrubbing = FALSE;
    BOOL m_bScrubAnswered = FALSE;
    POINT m_ptAnchor{};
    POINT m_ptLastDrag{};
    BOOL m_bCtrlShiftClick = FALSE;

    XKqEdit m_xKqEdit;
    XKqEditInput m_xKqEditInput;
};

// The edit behind a window (its "KQCTLIFACE" asked for IKQEdit); empty when
// the window carries none.
class CKqEditPtr {
public:
    explicit CKqEditPtr(HWND window);
    ~CKqEditPtr();
    CKqEditPtr(const CKqEditPtr&) = delete;
    CKqEditPtr& operator=(const CKqEditPtr&) = delete;
    IKQEdit* operator->() const { return m_pEdit; }
    explicit operator bool() const { return m_pEdit != nullptr; }
    IKQEdit* Get() const { return m_pEdit; }

private:
    IKQEdit* m_pEdit = nullptr;
};

// The edit's exports; E_NOINTERFACE (FALSE) for a window without an edit.
HRESULT KQCtl_EditSetMask(HWND window, const wchar_t* text);
HRESULT KQCtl_EditSetFormat(HWND window, int width, int decimals);
HRESULT KQCtl_EditSetMargins(HWND window, int left, int top);
HRESULT KQCtl_EditSetStep(HWND window, const VARIANT* minor, const VARIANT* major);
BOOL KQCtl_EditIsNumeric(HWND window);

// A value as a double; 0 when it does not convert.
double KQCtlVariantToDouble(const VARIANT& value);

// The warning and plain beeps the controls sound, counted for the tests.
void KQCtlMessageBeep(UINT type);
unsigned KQCtlBeepCount();

// Registers the edit's creator (the module does it on first use).
void KQCtlRegisterEditClass();
