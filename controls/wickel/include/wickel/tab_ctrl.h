// CKqTabCtrl: the tab strip drawn from the sprite sheet. A QTabBar keeps the
// items and the selection; the control measures the tabs, shortens titles
// that do not fit (marking them ".." with the full title as tooltip), scrolls
// the strip with two repeating arrow buttons when shortening is not enough,
// and shows a user-default-value divot in a tab on request. Every per-tab
// record (full title, divot flag and state, divot) moves with its tab.
#pragma once

#include <corbel/page_controls.h>
#include <wickel/control_base.h>

#include <vector>

class QTabBar;
class QPainter;

inline constexpr const GUID& KQTABPROP_UDV = KQCTLPROP_HasUDVDivot;
inline constexpr const GUID& KQTABPROP_UDVState = KQCTLPROP_UDVDivotState;
inline constexpr const GUID& KQTABPROP_TabStyle = KQCTLPROP_TabStyle;

// The tab messages the control answers on its handle, with their records.
constexpr UINT KQ_TCM_GETITEMCOUNT = 0x1304;
constexpr UINT KQ_TCM_DELETEITEM = 0x1308;
constexpr UINT KQ_TCM_DELETEALLITEMS = 0x1309;
constexpr UINT KQ_TCM_GETCURSEL = 0x130B;
constexpr UINT KQ_TCM_SETCURSEL = 0x130C;
constexpr UINT KQ_TCM_HITTEST = 0x130D;
constexpr UINT KQ_TCM_SETITEMW = 0x133D;
constexpr UINT KQ_TCM_INSERTITEMW = 0x133E;
constexpr UINT KQ_TCIF_TEXT = 0x1;
constexpr UINT KQ_TCHT_ONITEM = 0x6;
struct KQTCITEMW {
    UINT mask;
    DWORD state;
    DWORD stateMask;
    LPWSTR text;
    int textMax;
    int image;
    LPARAM param;
};
struct KQTCHITTESTINFO {
    POINT pt;
    UINT flags;
};

// The ids of the scroll buttons and of the first divot (a tab's is 1001 + index).
constexpr int KQTAB_PREV_ID = 101;
constexpr int KQTAB_NEXT_ID = 102;
constexpr int KQTAB_FIRST_DIVOT_ID = 1001;
// The selection the control makes itself is announced to the parent with
// KQ_WM_NOTIFY before (a non-zero answer refuses it) and after.
constexpr int KQ_TCN_SELCHANGE = -551;
constexpr int KQ_TCN_SELCHANGING = -552;
struct KQTABNOTIFY {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
};

class CKqTabCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKqTabCtrl();
    ~CKqTabCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    BOOL AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create) override;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override;
    void OnSize(int width, int height) override;

    // The items (the tab messages as methods). An index past the end inserts
    // at the end; -1 when nothing was inserted.
    int InsertItem(int index, LPCWSTR text);
    BOOL SetItemText(int index, LPCWSTR text);
    // FALSE, nothing changed, for an index that is no tab.
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    // -1 for an index that is no tab.
    int SetCurSel(int index);
    // The text the tab shows (shortened or not) and its full title.
    CString GetItemText(int index) const;
    CString GetFullTitle(int index) const;
    // The tooltip over a point: the full title of a shortened tab; empty elsewhere.
    CString ToolTipAt(POINT point) const;

    // The tab's rectangle (without its end piece); FALSE when it has none
    // (no items, or scrolled out of view).
    BOOL GetTabRect(int index, RECT* rect, BOOL withEnd = FALSE) const;
    int TabWidth(int index, const CString& text) const;
    // The tab under a point; -1 when none.
    int HitTestTab(POINT point) const;
    // Selects a tab as a click does (the parent may refuse).
    void SelectTab(int index);
    void RecalcTabs();
    void Layout();
    void OnScrollButton(int id, BOOL shift);
    BOOL IsScrollMode() const { return m_bScrollMode; }
    int FirstVisible() const { return m_nFirstVisible; }
    HWND ScrollButton(int id) const { return id == KQTAB_PREV_ID ? m_hPrev : m_hNext; }
    HWND GetDivot(int index) const;
    HWND GetTabButton(int index) const;
    // Moves every child window but the buttons (tab and scroll buttons, divots) to the page area.
    void PlacePages();
    const RECT& PageRect() const { return m_rcPage; }
    const RECT& BandRect() const { return m_rcBand; }
    int ColumnWidth() const { return m_nColumnWidth; }
    const RECT& StripRect() const { return m_rcStrip; }
    const RECT& ScrollArea() const { return m_rcScroll; }
    void Paint(QPainter& painter);

    // The per-tab records, each array in item order.
    std::vector<CString> m_titles;
    std::vector<BOOL> m_udv;
    std::vector<SHORT> m_udvState;
    std::vector<HWND> m_divots;
    // The push buttons that stand for the tabs in styles 1 and 2.
    std::vector<HWND> m_tabButtons;
    SHORT m_nTabStyle = 0;
    int m_nFirstVisible = 0;
    BOOL m_bScrollMode = FALSE;
    int m_nLastSel = -1;

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    QTabBar* Items() const;
    void CreateScrollButtons();
    void CreateDivot(int index);
    void PlaceDivots();
    // Renumbers the divots after their tab moved.
    void RenumberDivots();
    HWND CreateTabButton(const CString& text);
    void CreateTabButtons();
    void DestroyTabButtons();
    // Keeps every per-tab array as long as the items.
    void InsertTabRecord(int index, const CString& title);
    void RemoveTabRecord(int index);

    RECT m_rcStrip{};
    RECT m_rcLeft{};
    RECT m_rcPage{};
    RECT m_rcScroll{};
    RECT m_rcBand{};
    int m_nColumnWidth = 0;
    HWND m_hPrev = nullptr;
    HWND m_hNext = nullptr;
    std::vector<BOOL> m_shortened;
};

void KQCtlRegisterTabClass();
