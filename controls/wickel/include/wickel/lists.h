// The skinned choice controls: the combo box (a QComboBox with a skinned
// face, an optional edit child and a drop-down list placed by the library)
// and the list box (a QListWidget on a dark field). Both take their items
// from the control's extra properties: each name is an item, and the value
// is a named value, an item text or an index.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <memory>

class QComboBox;
class QListWidget;
class CKqImageList;

// {B56B6341-D9BF-11CF-9298-00A024079957}
DEFINE_GUID(IID_IKQCombo, 0xB56B6341, 0xD9BF, 0x11CF, 0x92, 0x98, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);
// {F24ADD18-F82D-11D2-BF29-00A0C982CE5D}
DEFINE_GUID(KQLBPROP_DblClkNotify, 0xF24ADD18, 0xF82D, 0x11D2, 0xBF, 0x29, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);

// The combo messages the control answers on its handle (also its methods).
constexpr UINT KQ_CB_GETEDITSEL = 0x0140;
constexpr UINT KQ_CB_ADDSTRING = 0x0143;
constexpr UINT KQ_CB_DELETESTRING = 0x0144;
constexpr UINT KQ_CB_GETCOUNT = 0x0146;
constexpr UINT KQ_CB_GETCURSEL = 0x0147;
constexpr UINT KQ_CB_GETLBTEXT = 0x0148;
constexpr UINT KQ_CB_GETLBTEXTLEN = 0x0149;
constexpr UINT KQ_CB_RESETCONTENT = 0x014B;
constexpr UINT KQ_CB_SELECTSTRING = 0x014D;
constexpr UINT KQ_CB_SETCURSEL = 0x014E;
constexpr UINT KQ_CB_SHOWDROPDOWN = 0x014F;
constexpr UINT KQ_CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT KQ_CB_FINDSTRINGEXACT = 0x0158;
constexpr LRESULT KQ_CB_ERR = -1;
// The combo's kinds (window style & 0xF).
constexpr DWORD KQ_CBS_SIMPLE = 1;
constexpr DWORD KQ_CBS_DROPDOWN = 2;
constexpr DWORD KQ_CBS_DROPDOWNLIST = 3;
constexpr DWORD KQ_CBS_OWNERDRAW = 0x30;
// Control style bits of the combo: keep the focus after the list closes;
// of its list: keep the list as wide as the combo.
constexpr DWORD KQCBS_KEEPFOCUS = 0x1000000;
constexpr DWORD KQCBS_FIXEDLISTWIDTH = 0x800000;
// The combo's skin: five states of 108 x 20 (closed, dropped, hot, hot and
// dropped, disabled).
constexpr int KQCOMBO_SKIN_IDS[5] = {184, 182, 185, 183, 181};
constexpr int KQCOMBO_SKIN_WIDTH = 108;
constexpr int KQCOMBO_SKIN_HEIGHT = 20;

struct IKQCombo : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) PURE;
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    STDMETHOD(SetRange)(const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetRange)(VARIANT* minimum, VARIANT* maximum) PURE;
    STDMETHOD(SetStyle)(DWORD mask, DWORD bits) PURE;
    STDMETHOD(GetStyle)(DWORD* style) PURE;
    STDMETHOD(GetDropDownCtrl)(HWND* list) PURE;
    STDMETHOD(SetDropDownCtrl)(HWND list) PURE;
    STDMETHOD(GetEditCtrl)(HWND* edit) PURE;
    STDMETHOD(SetEditCtrl)(HWND edit) PURE;

protected:
    ~IKQCombo() = default;
};

// Where the drop-down list goes: the combo's window rectangle (screen
// coordinates), the list's item height, count, selection and widest text, and
// the screen's size. The selected item lies over the combo; a list that would
// leave the screen opens below (or above) the combo, trimmed to whole items
// and widened by a scroll bar.
struct KQCOMBOLISTPLACE {
    RECT combo;
    int itemHeight;
    int itemCount;
    int selected;
    int widestText;
    BOOL fixedWidth;
    SIZE screen;
    int border;      // one border's width and height
    int scrollWidth; // a vertical scroll bar's width
};
RECT KQCtlPlaceComboList(const KQCOMBOLISTPLACE& place);

class CKqComboBox : public CKqBase {
public:
    CKqComboBox();
    ~CKqComboBox() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    BOOL SetExtraProperty(LPCWSTR name, const VARIANT* value) override;
    BOOL RemoveExtraProperty(LPCWSTR name) override;
    BOOL AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create) override;
    BOOL GetRedrawRect(RECT* rect) override;
    void OnSize(int width, int height) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    void OnEnable(BOOL enabled) override;

    // The combo messages as methods.
    int AddString(LPCWSTR text);
    int DeleteString(int index);
    int GetCount() const;
    int GetCurSel() const;
    // KQ_CB_ERR for an index past the items (nothing changes).
    int SetCurSel(int index);
    CString GetLBText(int index) const;
    // The first item at or after `start` + 1 (wrapping) whose text equals
    // `text` ignoring case; KQ_CB_ERR when none.
    int FindStringExact(int start, LPCWSTR text) const;
    int SelectString(int start, LPCWSTR text);
    void ResetContent();
    BOOL GetDroppedState() const { return m_bDropped; }
    void ShowDropDown(BOOL show);

    // The skin state the face shows now (0 to 4).
    int FaceState() const;
    QComboBox* Combo() const;
    HWND GetEditCtrl() const { return m_hEdit; }
    void SetEditCtrl(HWND edit) { m_hEdit = edit; }
    HWND GetDropDownCtrl() const { return m_hList; }
    void SetDropDownCtrl(HWND list) { m_hList = list; }
    // Moves the edit child into the face.
    void PlaceEdit();
    // The list was opened or closed (the toolkit's popup).
    void OnDropDown();
    void OnCloseUp();
    // Paints the face (and the text of a drop-down list unless printing).
    void DrawFace(class QPainter& painter, BOOL print);
    // The screen size the list is placed on; empty: the virtual screen's.
    static void SetScreenSizeForPlacement(SIZE size);
    static SIZE ScreenSizeForPlacement();

    class XKqCombo : public IKQCombo {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP GetDropDownCtrl(HWND* list) override;
        STDMETHODIMP SetDropDownCtrl(HWND list) override;
        STDMETHODIMP GetEditCtrl(HWND* edit) override;
        STDMETHODIMP SetEditCtrl(HWND edit) override;
        CKqComboBox* m_pThis = nullptr;
    };

    RECT m_rcText{};
    RECT m_rcLastFace{};
    int m_nLastFaceState = -1;
    CString m_strText;
    HWND m_hEdit = nullptr;
    HWND m_hList = nullptr;
    BOOL m_bShown = FALSE;
    BOOL m_bEditChanged = FALSE;
    BOOL m_bDropped = FALSE;
    XKqCombo m_xKqCombo;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    // The first show: the edit child is found and configured.
    void OnFirstShow();
    // Runs a selection change with the widget's signals quiet and repaints.
    template <class Step> void Quietly(Step step);
};

// The drop-down list of a combo, over the toolkit's popup window.
class CKqComboLBox : public CKqBase {
public:
    CKqComboLBox();
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // Places the list after the owner combo's rectangle and the screen.
    void PlaceList();
    HWND GetOwnerCombo() const { return m_hOwner; }

private:
    HWND m_hOwner = nullptr;
};

// Finds and replaces the parts of a combo of this library; the getters answer
// null and the setters E_INVALIDARG for any other window.
HWND KQCtl_ComboGetDropDownCtrl(HWND combo);
HWND KQCtl_ComboGetEditCtrl(HWND combo);
HRESULT KQCtl_ComboSetDropDownCtrl(HWND combo, HWND list);
HRESULT KQCtl_ComboSetEditCtrl(HWND combo, HWND edit);

// The list box messages the control answers on its handle.
constexpr UINT KQ_LB_ADDSTRING = 0x0180;
constexpr UINT KQ_LB_DELETESTRING = 0x0182;
constexpr UINT KQ_LB_RESETCONTENT = 0x0184;
constexpr UINT KQ_LB_SETCURSEL = 0x0186;
constexpr UINT KQ_LB_GETCURSEL = 0x0188;
constexpr UINT KQ_LB_GETTEXT = 0x0189;
constexpr UINT KQ_LB_GETCOUNT = 0x018B;
constexpr UINT KQ_LB_FINDSTRINGEXACT = 0x01A2;
constexpr LRESULT KQ_LB_ERR = -1;
constexpr DWORD KQ_LBS_OWNERDRAW = 0x30;
constexpr DWORD KQ_WS_EX_LEFTSCROLLBAR = 0x4000;
// The list box's skin: enabled and disabled fields of 72 x 72.
constexpr int KQLIST_SKIN_IDS[2] = {186, 264};

class CKqListBox : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKqListBox();
    ~CKqListBox() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    BOOL SetExtraProperty(LPCWSTR name, const VARIANT* value) override;
    BOOL RemoveExtraProperty(LPCWSTR name) override;
    BOOL AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create) override;
    void OnEnable(BOOL enabled) override;

    int AddString(LPCWSTR text);
    int DeleteString(int index);
    int GetCount() const;
    int GetCurSel() const;
    // KQ_LB_ERR for an index past the items (nothing changes).
    int SetCurSel(int index);
    CString GetText(int index) const;
    int FindStringExact(int start, LPCWSTR text) const;
    void ResetContent();
    QListWidget* List() const;
    // The field colour behind the items now.
    COLORREF FieldColour() const;

    BOOL m_bKeepsFocus = TRUE;
    BOOL m_bDblClkNotify = FALSE;

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    void UpdateColours();
};

// Registers the combo and list box classes (the module does it on first use).
void KQCtlRegisterListClasses();
