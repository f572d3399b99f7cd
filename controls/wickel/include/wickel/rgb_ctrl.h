// The RGB control: one to four rows (red, green, blue, alpha, or a single
// grey value), each a value box with its number and a bar filled in
// proportion to it. Bars are dragged (several together with Ctrl, at a
// quarter of the speed with Shift); a click on a value box types a number.
#pragma once

#include <wickel/colour_faces.h>
#include <wickel/control_base.h>
#include <wickel/edit.h>
#include <wickel/face_macros.h>

#include <QImage>
#include <QPointer>

class CKQRGBCtrl;
class CNumbEdit;

// {56C097A0-EA84-11D1-8D62-00A0C982CE5D}
DEFINE_GUID(KQRGBPROP_Type, 0x56C097A0, 0xEA84, 0x11D1, 0x8D, 0x62, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {56C097A1-EA84-11D1-8D62-00A0C982CE5D}
DEFINE_GUID(KQRGBPROP_Digits, 0x56C097A1, 0xEA84, 0x11D1, 0x8D, 0x62, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// The decimals are the edit's number property.
inline constexpr const GUID& KQRGBPROP_Decimals = KQEDITPROP_Decimals;

// The skins: three rows, four rows, one row.
constexpr int KQRGB_SKIN_IDS[3] = {271, 270, 272};
// Format flags.
constexpr DWORD KQRGBF_ZERO = 1;
constexpr DWORD KQRGBF_PLUS = 2;
constexpr DWORD KQRGBF_NODECIMALS = 4;

class CRGBChannelRow {
public:
    // Sets the value from a VARIANT (VT_EMPTY: undefined); TRUE when the value
    // changed. With `notify` the owner reports the change for this row.
    BOOL SetValue(const VARIANT* value, BOOL notify);
    void SetBar(const RECT& bar);
    // The bar's pixel offset for a value (0 for a bar without width or an empty range).
    int PositionOf(double value) const;
    double ValueAt(int position) const;
    int BarWidth() const { return m_rcBar.right - m_rcBar.left; }
    // Moves to pointer x; TRUE when the value changed.
    BOOL MoveTo(int x);
    void Commit();
    void SetFine(BOOL fine);

    COLORREF m_barColour = 0;
    COLORREF m_textColour = 0xFFFFFF;
    COLORREF m_definedText = 0xFFFFFF;
    RECT m_rcBox{};
    RECT m_rcBar{};
    double m_dMin = 0.0;
    double m_dMax = 1.0;
    double m_dValue = 0.5;
    int m_nIndex = 0;
    CKQRGBCtrl* m_pOwner = nullptr;
    BOOL m_bFine = FALSE;
    BOOL m_bUndefined = FALSE;
    BOOL m_bLayoutDirty = TRUE;
    int m_nBarPos = 0;
    int m_nAnchor = 0;
    int m_nPrevDrag = 0;
    int m_nNewDrag = 0;
    int m_nPointer = 0;
};

class CKQRGBCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKQRGBCtrl();
    ~CKQRGBCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    BOOL GetRange(VARIANT* minimum, VARIANT* maximum) override;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The number as the value boxes show it.
    CString FormatValue(double value) const;
    CString FormatString() const;
    void SetFormat(int digits, int decimals, DWORD flags);
    void Layout();
    QImage Render();
    // 2 on a bar, 1 on a value box, 0 elsewhere; the row in `row`.
    int HitTest(POINT p, int* row) const;
    // Component operations; E_FAIL for an index outside 0..3.
    HRESULT SetCompValue(int index, const VARIANT* value);
    HRESULT GetCompValue(int index, VARIANT* value);
    HRESULT SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum);
    HRESULT GetCompRange(int index, VARIANT* minimum, VARIANT* maximum);
    // A row's change reported as the user's.
    void NotifyRow(int row, UINT code);
    void CancelDrag();
    void OpenEditor(int row);
    CNumbEdit* Editor() const;

    CRGBChannelRow& Row(int index) { return m_rows[index]; }
    int RowCount() const { return m_nRowCount; }
    int CurrentComp() const { return m_nCurrentComp; }
    BOOL IsDragging() const { return m_bDragging; }
    HFONT Font() const { return m_hRowFont; }

    SHORT m_nType = 0;
    LONG m_nDigits = 3;
    LONG m_nDecimals = 3;

    class XKQRGB : public IKQRGBControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetCompValue(int index, const VARIANT* value) override;
        STDMETHODIMP GetCompValue(int index, VARIANT* value) override;
        STDMETHODIMP GetCurrentComp(int* index) override;
        STDMETHODIMP SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetCompRange(int index, VARIANT* minimum, VARIANT* maximum) override;
        STDMETHODIMP SetFormat(int digits, int decimals, DWORD flags) override;
        CKQRGBCtrl* m_pThis = nullptr;
    };
    class XKQRGBComp : public IKQControlComp {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetCompValue(int index, const VARIANT* value) override;
        STDMETHODIMP GetCompValue(int index, VARIANT* value) override;
        STDMETHODIMP SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetCompRange(int index, VARIANT* minimum, VARIANT* maximum) override;
        STDMETHODIMP CompReserved1(int, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP CompReserved2(int, VARIANT*) override { return E_NOTIMPL; }
        CKQRGBCtrl* m_pThis = nullptr;
    };
    XKQRGB m_xKQRGB;
    XKQRGBComp m_xKQRGBComp;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    void Press(POINT p, Qt::KeyboardModifiers keys);
    void Drag(POINT p, Qt::KeyboardModifiers keys);
    void EndDrag(BOOL restore);
    void SetShift(BOOL fine);

    CRGBChannelRow m_rows[4];
    CRGBChannelRow* m_pActive = nullptr;
    CRGBChannelRow* m_pLinked[3] = {nullptr, nullptr, nullptr};
    BOOL m_bDragging = FALSE;
    double m_dDragStart = 0;
    int m_nRowCount = 3;
    DWORD m_dwFormatFlags = 0;
    int m_nCurrentComp = 0;
    HFONT m_hRowFont = nullptr;
    RECT m_rcSkin{};
    QPointer<CNumbEdit> m_editor;
};

void KQCtlRegisterRGBClass();
