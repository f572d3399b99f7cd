// The toolbar base: a window that hosts controls in an ordered list and lays
// them out in rows, left to right. A row ends when the next control does not
// fit or a layout item asks for it; rows can be centred or right-aligned, and
// the spare width of a row goes to its stretchable layout items, narrowest
// first. The row layout itself is a pure function over the controls' sizes
// and layout flags (CKQToolbarLayout), which the window applies.
#pragma once

#include <platform/com.h>
#include <platform/gdi_text.h>
#include <platform/wintypes.h>

#include <QWidget>

#include <functional>
#include <vector>

// {7869E70C-A959-11D5-962D-0800360439EB}
DEFINE_GUID(IID_IKQBaseToolbarEx, 0x7869E70C, 0xA959, 0x11D5, 0x96, 0x2D, 0x08, 0x00, 0x36, 0x04, 0x39, 0xEB);
// {65F8FE74-2503-4427-9362-1D9116814F26}
DEFINE_GUID(IID_IKQToolbarLayoutCtrl, 0x65F8FE74, 0x2503, 0x4427, 0x93, 0x62, 0x1D, 0x91, 0x16, 0x81, 0x4F, 0x26);

// Toolbar style bits.
constexpr DWORD KQTOOLBAR_CENTER = 0x01;
constexpr DWORD KQTOOLBAR_RIGHT = 0x02; // only when KQTOOLBAR_CENTER is clear
constexpr DWORD KQTOOLBAR_WRAP = 0x08;  // clear: the first row only, every other control hidden
constexpr DWORD KQTOOLBAR_NOBORDER = 0x10;

// Layout flags of toolbar layout items.
constexpr int KQLAYOUT_ROWSTART = 1; // starts a row unless it is already the row's first control
constexpr int KQLAYOUT_ROWEND = 2;   // the row ends after the item
constexpr int KQLAYOUT_STRETCH = 4;  // its width is its minimum plus a share of the spare width

// The face of toolbar layout items (spaces, line breaks, separators, labels).
struct IKQToolbarLayoutCtrl : IUnknown {
    STDMETHOD(GetLayoutFlags)(int* flags) PURE;
    STDMETHOD(GetMinimumWidth)(int* width) PURE;

protected:
    ~IKQToolbarLayoutCtrl() = default;
};

struct IKQBaseToolbarEx : IUnknown {
    STDMETHOD(Create)(HWND parent, DWORD style, DWORD toolbarStyle, const RECT* rect, HWND* created) PURE; // 3
    STDMETHOD(GetHwnd)(HWND* hwnd) PURE;
    STDMETHOD(SetWindowPos)(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) PURE;
    // 6: S_OK with the size the controls need, S_FALSE for a zero size (left unchanged).
    STDMETHOD(CalcSize)(SIZE* size) PURE;
    STDMETHOD(ModifyWndStyle)(DWORD remove, DWORD add) PURE;
    STDMETHOD(GetWndStyle)(DWORD* style) PURE;
    STDMETHOD(ModifyToolbarStyle)(DWORD remove, DWORD add) PURE;
    STDMETHOD(GetToolbarStyle)(DWORD* style) PURE;
    STDMETHOD(AddControl)(HWND control, int index) PURE;
    STDMETHOD(RemoveControl)(HWND control) PURE;
    STDMETHOD(RemoveControlAt)(int index) PURE;
    STDMETHOD(GetControlAt)(int index, HWND* control) PURE;
    // 15: the number of controls itself, not an HRESULT.
    STDMETHOD_(int, GetControlCount)() PURE;

protected:
    ~IKQBaseToolbarEx() = default;
};

// One control as the layout sees it.
struct KQTOOLBARLAYOUTITEM {
    SIZE size{0, 0};         // the control's client size
    bool layoutItem = false; // answers IKQToolbarLayoutCtrl
    int flags = 0;
    int minimumWidth = 0;
    bool hasMinimumWidth = false; // GetMinimumWidth succeeded
};

// One laid-out row: client y of its edges and the controls [first, end).
struct KQTOOLBARROW {
    int top = 0;
    int bottom = 0;
    std::size_t first = 0;
    std::size_t end = 0;
};

// Where a control goes: its cell's position and the width it takes.
struct KQTOOLBARPLACEMENT {
    bool placed = false;
    POINT position{0, 0};
    int width = 0;
    bool resized = false; // a stretched item takes its cell's width
};

class CKQToolbarLayout {
public:
    // A control that is not a layout item may change its width (the command toolbar's AdjustSize).
    using AdjustFn = std::function<void(std::size_t index, SIZE* size)>;

    explicit CKQToolbarLayout(std::vector<KQTOOLBARLAYOUTITEM> items, AdjustFn adjust = {});

    // The full layout into `size`: false, nothing changed, for a zero width or
    // height; else the size the controls need. Unless measuring, the rows and
    // placements are kept (controls not placed are parked below the rows).
    bool PosControls(SIZE& size, DWORD style, bool measureOnly);

    // Fills one row from `first` within `width`: its end, height, width and the
    // minimum widths of its stretchable items, widened by the spare width.
    // E_FAIL when not even the first control fits.
    HRESULT FindLineLimit(std::size_t first, int width, std::size_t* rowEnd, int* rowHeight, int* rowWidth,
                          std::vector<UINT>& stretch);
    // Places the controls of a row from `current` at `position`.
    HRESULT PosLine(std::size_t* current, std::size_t rowEnd, POINT* position, int rowHeight,
                    const std::vector<UINT>& stretch, bool measureOnly);
    // Spreads `spare` over the narrowest entries first; S_FALSE for an empty list.
    static HRESULT CalculateStretch(std::vector<UINT>& list, int spare);

    // The insertion index for a client point (-1: append), from the rows of
    // the last full layout and the controls' rectangles in client coordinates
    // (E_UNEXPECTED when one of the row's rectangles is missing).
    static HRESULT GetRegionIndexFromPoint(const std::vector<KQTOOLBARROW>& rows, const std::vector<RECT>& controlRects,
                                           POINT point, int* index);

    const std::vector<KQTOOLBARROW>& Rows() const { return m_rows; }
    const std::vector<KQTOOLBARPLACEMENT>& Placements() const { return m_placements; }

private:
    SIZE AdjustedSize(std::size_t index, SIZE size) const;

    std::vector<KQTOOLBARLAYOUTITEM> m_items;
    AdjustFn m_adjust;
    std::vector<KQTOOLBARROW> m_rows;
    std::vector<KQTOOLBARPLACEMENT> m_placements;
};

// The toolbar window. Its controls are child widgets in display order; it is
// reached from other modules through IKQBaseToolbarEx, published in the
// window's "KQCTLIFACE".
class CKQBaseToolbar : public QWidget {
public:
    CKQBaseToolbar();
    ~CKQBaseToolbar() override;

    // A new toolbar asked for `iid` (the window is made by Create); the
    // pointer carries the object's reference. E_NOINTERFACE deletes it.
    static HRESULT CreateInstance(REFIID iid, void** out);

    virtual HRESULT OnCreate(HWND parent, DWORD style, DWORD toolbarStyle, const RECT& rect, HWND* created);
    virtual HRESULT OnSetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    virtual HRESULT OnModifyWndStyle(DWORD remove, DWORD add);
    virtual HRESULT OnGetWndStyle(DWORD* style);
    virtual HRESULT OnModifyToolbarStyle(DWORD remove, DWORD add);
    virtual HRESULT OnGetToolbarStyle(DWORD* style);
    virtual HRESULT OnAddControl(HWND control, int index);
    virtual HRESULT OnRemoveControl(HWND control);
    virtual HRESULT OnRemoveControlAt(int index);
    virtual HRESULT OnGetControlAt(int index, HWND* control);
    virtual bool PosControls();
    virtual bool PosControls(SIZE& size, int measureOnly);
    virtual void AdjustSize(SIZE* size);
    virtual HRESULT GetIndexOf(HWND control, int* index);
    virtual void SetIgnoreMessage(UINT message, int ignore);
    HRESULT GetRegionIndexFromPoint(const POINT& point, int* index);
    // "WM_KQCHILDRESIZED" from a hosted control: the rows are laid out again at the next paint.
    LRESULT OnChildResized(WPARAM control, LPARAM);

    // The registered "WM_KQCHILDRESIZED".
    static const UINT m_WM_KQCHILDRESIZED;

    HWND GetSafeHwnd() const;
    int GetControlCount() const { return static_cast<int>(m_controls.size()); }
    bool NeedsLayout() const { return m_bNeedsLayout; }
    const std::vector<KQTOOLBARROW>& GetRows() const { return m_rows; }
    IKQBaseToolbarEx* GetInterface() { return &m_xBaseToolbarEx; }

    // The object's reference count, shared by every interface part.
    ULONG InternalAddRef() { return ++m_refs; }
    ULONG InternalRelease();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The interfaces the object answers; a derived toolbar searches its own first.
    virtual HRESULT InternalQueryInterface(REFIID iid, void** out);
    // Takes a control out of the list without destroying its window (an
    // object that owns its window destroys both); E_INVALIDARG when absent.
    HRESULT DetachControl(HWND control);

private:
    // What the layout needs of each control.
    std::vector<KQTOOLBARLAYOUTITEM> LayoutItems() const;
    // Answers "WM_KQCHILDRESIZED" and the other messages sent to the window.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    struct XKQBaseToolbarEx final : IKQBaseToolbarEx {
        CKQBaseToolbar* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Create(HWND parent, DWORD style, DWORD toolbarStyle, const RECT* rect, HWND* created) override;
        STDMETHODIMP GetHwnd(HWND* hwnd) override;
        STDMETHODIMP SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) override;
        STDMETHODIMP CalcSize(SIZE* size) override;
        STDMETHODIMP ModifyWndStyle(DWORD remove, DWORD add) override;
        STDMETHODIMP GetWndStyle(DWORD* style) override;
        STDMETHODIMP ModifyToolbarStyle(DWORD remove, DWORD add) override;
        STDMETHODIMP GetToolbarStyle(DWORD* style) override;
        STDMETHODIMP AddControl(HWND control, int index) override;
        STDMETHODIMP RemoveControl(HWND control) override;
        STDMETHODIMP RemoveControlAt(int index) override;
        STDMETHODIMP GetControlAt(int index, HWND* control) override;
        STDMETHODIMP_(int) GetControlCount() override;
    } m_xBaseToolbarEx;

    DWORD m_toolbarStyle = 0;
    DWORD m_windowStyle = 0;
    std::vector<HWND> m_controls;
    std::vector<KQTOOLBARROW> m_rows;
    bool m_bNeedsLayout = true;
    bool m_bCreated = false;
    ULONG m_refs = 1;
};
