// CKqTreeCtrl: a tree whose rows the control paints itself in one of five
// drawing modes, with its own expand glyphs, its skin pieces and the
// caller's image list. The toolkit's tree (a QTreeWidget) keeps the items,
// their states, scrolling and keys; the control gives it the row height of
// its geometry list, lays the rows out and answers hit tests from that layout.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>
#include <wickel/grid.h>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class QPainter;

// {F80FD511-81E6-11CF-9218-00A024079957}
DEFINE_GUID(IID_IKQTree, 0xF80FD511, 0x81E6, 0x11CF, 0x92, 0x18, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

// An item of the tree.
using HTREEITEM = QTreeWidgetItem*;

// Item states.
constexpr UINT KQ_TVIS_SELECTED = 0x2;
constexpr UINT KQ_TVIS_CUT = 0x4;
constexpr UINT KQ_TVIS_DROPHILITED = 0x8;
constexpr UINT KQ_TVIS_BOLD = 0x10;
constexpr UINT KQ_TVIS_EXPANDED = 0x20;
constexpr UINT KQ_TVIS_OVERLAYMASK = 0x0F00;
constexpr UINT KQ_TVIS_STATEIMAGEMASK = 0xF000;
// Expand actions.
constexpr UINT KQ_TVE_COLLAPSE = 0x1;
constexpr UINT KQ_TVE_EXPAND = 0x2;
constexpr UINT KQ_TVE_TOGGLE = 0x3;
// The window style that keeps the selection shown without the focus.
constexpr DWORD KQ_TVS_SHOWSELALWAYS = 0x20;
// Image list kinds.
constexpr WPARAM KQ_TVSIL_NORMAL = 0;
constexpr WPARAM KQ_TVSIL_STATE = 2;
// Hit-test answers.
constexpr UINT KQ_TVHT_NOWHERE = 0x1;
constexpr UINT KQ_TVHT_ONITEMICON = 0x2;
constexpr UINT KQ_TVHT_ONITEMLABEL = 0x4;
constexpr UINT KQ_TVHT_ONITEM = 0x46;
constexpr UINT KQ_TVHT_ONITEMBUTTON = 0x10;
constexpr UINT KQ_TVHT_ONITEMSTATEICON = 0x40;
constexpr UINT KQ_TVHT_ABOVE = 0x100;
constexpr UINT KQ_TVHT_BELOW = 0x200;
constexpr UINT KQ_TVHT_TORIGHT = 0x400;
constexpr UINT KQ_TVHT_TOLEFT = 0x800;
// Notifications to the parent (KQ_WM_NOTIFY).
constexpr int KQ_NM_CLICK = -2;
constexpr int KQ_TVN_ITEMEXPANDEDW = -455;
struct KQTREENOTIFY {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
    UINT action;
    HTREEITEM item;
    UINT state;
    LPARAM data;
};
// The tree messages the control answers on its handle.
constexpr UINT KQ_TVM_HITTEST = 0x1111;
constexpr UINT KQ_TVM_SETIMAGELIST = 0x1109;
constexpr UINT KQ_TVM_GETIMAGELIST = 0x1108;

struct KQTVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM item;
};

struct IKQTree : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) PURE;
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    STDMETHOD(SetRange)(const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetRange)(VARIANT* minimum, VARIANT* maximum) PURE;
    STDMETHOD(SetStyle)(DWORD mask, DWORD bits) PURE;
    STDMETHOD(GetStyle)(DWORD* style) PURE;
    STDMETHOD(SetSkinFromResourceIds)(UINT count, const int* ids, const RECT* repeat, HINSTANCE module) PURE;
    STDMETHOD(SetSkinFromResourceName)(LPCWSTR prefix, const RECT* repeat, HINSTANCE module) PURE;
    // 0 to 4 pick the drawing mode; 5 takes the second glyphs, mode 0 and
    // rows as high as the default font's text.
    STDMETHOD(SetTreeStyle)(int mode) PURE;

protected:
    ~IKQTree() = default;
};

// The four parts of a row the layout gives, in client coordinates.
struct KQTREEHITRECTS {
    RECT button;
    RECT stateIcon;
    RECT icon;
    RECT label;
};

class CKqTreeCtrl : public CKqBase {
public:
    CKqTreeCtrl();
    ~CKqTreeCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create) override;

    // The items.
    HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = nullptr, int image = -1, int selectedImage = -1);
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    UINT GetItemState(HTREEITEM item) const;
    BOOL Expand(HTREEITEM item, UINT action);
    BOOL SelectItem(HTREEITEM item);
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetDropHilightItem() const { return m_hDropHilite; }
    // The row's rectangle moved right by the indent once per ancestor.
    BOOL GetItemRect(HTREEITEM item, RECT* rect) const;

    // The caller's image list (TVSIL_NORMAL) is kept, not owned; a state
    // list switches to mode 3. The previous normal list is returned.
    HIMAGELIST SetImageList(HIMAGELIST list, WPARAM kind);
    HIMAGELIST GetImageList(WPARAM kind) const;
    int GetIndent() const { return m_nIndent; }
    void SetIndent(int indent);
    int GetRowHeight() const;
    COLORREF GetBkColor() const { return m_crBack; }
    void SetBkColor(COLORREF colour);

    void SetTreeStyle(int mode);
    int GetTreeStyle() const { return m_nMode; }
    SIZE GeometrySize() const { return m_geometry; }
    // Lays out a row (the hit rectangles) and, with a painter, draws it.
    void LayoutItem(HTREEITEM item, const RECT& row, QPainter* painter, KQTREEHITRECTS* parts);
    // The item under a point and what of it was hit.
    HTREEITEM HitTest(POINT point, UINT* flags);
    // The click as the mouse gives it; TRUE when the control handled it whole.
    BOOL OnLButtonDown(POINT point);
    // Mode 4: a right press on an item other than the selected one
    // drop-highlights it until the button is released.
    void OnRButton(POINT point, BOOL down);
    QTreeWidget* Tree() const;

    class XKqTree : public IKQTree {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetSkinFromResourceIds(UINT count, const int* ids, const RECT* repeat, HINSTANCE module) override;
        STDMETHODIMP SetSkinFromResourceName(LPCWSTR prefix, const RECT* repeat, HINSTANCE module) override;
        STDMETHODIMP SetTreeStyle(int mode) override;
        CKqTreeCtrl* m_pThis = nullptr;
    };

    BOOL m_bOwnClick = FALSE;
    HIMAGELIST m_hAppList = nullptr;
    SIZE m_geometry{16, 16};
    int m_nMode = 0;
    KQTREEHITRECTS m_hit{};
    XKqTree m_xKqTree;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    void BuildGeometry();
    // Sends a tree notification to the parent; its answer.
    LRESULT NotifyTree(int code, UINT action, HTREEITEM item);
    void DrawText(QPainter& painter, HTREEITEM item, const RECT& rect, int flags, bool ownFont);

    int m_nIndent = 19;
    int m_nItemHeight = 0; // set explicitly (mode 5); 0: the geometry's
    COLORREF m_crBack;
    HTREEITEM m_hDropHilite = nullptr;
    int m_nGlyphSet = 0;
    std::unique_ptr<QObject> m_viewportFilter;
};

void KQCtlRegisterTreeClass();
