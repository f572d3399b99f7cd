// The tab strip: items in a QTabBar, measured, shortened, scrolled and drawn
// by the control from the sprite sheet.
#include "wickel/tab_ctrl.h"

#include "standard_skins.h"

#include "wickel/buttons.h"
#include "wickel/divots.h"
#include "wickel/edit.h"
#include "wickel/grid.h"
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/gdi_text.h>

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>

// clang-format off
KQ_BEGIN_CTLPROPMAP(CKqTabCtrl, CKqBase)
    KQ_CTLPROP(CKqTabCtrl, L"UDV", VT_ARRAY | VT_BOOL, &KQTABPROP_UDV, m_udv)
    KQ_CTLPROP(CKqTabCtrl, L"UDVState", VT_ARRAY | VT_I2, &KQTABPROP_UDVState, m_udvState)
    KQ_CTLPROP(CKqTabCtrl, L"TabStyle", VT_I2, &KQTABPROP_TabStyle, m_nTabStyle)
KQ_END_CTLPROPMAP()
// clang-format on

namespace {

// Tested by AcceptWindow against the extended style of the creating struct.
constexpr DWORD kWsExRtlReading = 0x2000;
constexpr int kTabHeight = 23;   // state 7
constexpr int kLeftWidth = 11;   // state 12
constexpr int kEndWidth = 25;    // state 6
constexpr int kFillerWidth = 36; // state 11

constexpr int kColumnMax = 125;
// Tab buttons all carry this one id, so WindowProc tells them apart by window handle, not by id.
constexpr int kButtonId = 100;

// The pieces of the sheet by state (1 to 43).
constexpr RECT kSheetPieces[] = {
    {0, 0, 0, 0},         {292, 1, 293, 24},    {248, 1, 249, 24},    {31, 1, 56, 24},      {115, 1, 140, 24},
    {265, 1, 290, 24},    {309, 1, 334, 24},    {175, 1, 200, 24},    {407, 1, 432, 24},    {222, 1, 247, 24},
    {359, 1, 384, 24},    {519, 1, 555, 24},    {0, 313, 11, 331},    {0, 1, 11, 30},       {519, 19, 555, 24},
    {0, 313, 11, 331},    {0, 19, 11, 30},      {12, 100, 79, 136},   {80, 100, 81, 136},   {82, 100, 98, 136},
    {12, 47, 79, 83},     {80, 47, 81, 83},     {82, 47, 98, 83},     {12, 136, 79, 172},   {80, 136, 81, 172},
    {82, 136, 98, 172},   {12, 172, 79, 208},   {80, 172, 81, 208},   {82, 172, 98, 208},   {12, 280, 79, 293},
    {80, 280, 81, 293},   {82, 280, 98, 293},   {12, 83, 79, 96},     {80, 83, 81, 96},     {82, 83, 98, 96},
    {12, 244, 79, 280},   {80, 244, 81, 280},   {82, 244, 98, 280},   {12, 208, 79, 244},   {80, 208, 81, 244},
    {82, 208, 98, 244},   {519, 17, 555, 30},   {0, 313, 11, 331},    {0, 17, 11, 30},
};

// Sizes come from the piece table, so Layout and Paint stay in step with the sheet. State 11 gives
// 555 - 519 = 36, the value of kFillerWidth. The state must be a valid table index, as nothing
// checks it.
LONG PieceWidth(int state)
{
    return kSheetPieces[state].right - kSheetPieces[state].left;
}
LONG PieceHeight(int state)
{
    return kSheetPieces[state].bottom - kSheetPieces[state].top;
}

// Styles 3 and 4 stack the tabs in a column. They never enter scroll mode; titles too wide for the
// column are shortened instead.
bool Vertical(int style)
{
    return style == 3 || style == 4;
}
// Styles 1 and 2 show each tab as a push button child, so Paint draws no tabs for them and mouse
// presses on the strip itself select nothing.
bool Buttons(int style)
{
    return style == 1 || style == 2;
}

// One image list serves every tab strip. The constructor counts live up and builds the list for
// the first strip; the destructor counts it down and frees the list with the last one.
struct SharedTabSkin {
    int live = 0;
    std::unique_ptr<CKqImageList> list;
};

SharedTabSkin& TabSkin()
{
    static SharedTabSkin skin;
    return skin;
}

// Paint draws with this font, bold for the selected tab only, while TabWidth measures in bold. The
// pixel size is fixed, so the fixed piece heights fit the text at one size.
QFont TabFont(bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// Removes the last character and the blanks before it; FALSE (unchanged) for
// a title of fewer than four characters.
bool ShortenTitle(CString& title)
{
    // Checked before each cut, so repeated calls stop by themselves at three characters or fewer.
    // "ab cd" becomes "ab c", then "ab" because the blank goes too, and a third call returns
    // false.
    if (title.size() < 4)
        return false;
    title.pop_back();
    while (!title.empty() && title.back() == L' ')
        title.pop_back();
    return true;
}

// A push button made on the strip as a child "button".
template <class Button> HWND MakeTabChild(QWidget* parent, int id, DWORD style)
{
    // Id, class name and style are set on the window before the control is attached and created.
    // The class name "button" matters later: PlacePages uses it to tell these children from pages.
    // Callers get null when attaching or creating fails.
    auto* button = new Button;
    // A plain push button has no widget of its own: the toolkit's button plays it.
    QWidget* widget = std::is_same_v<Button, CKqPushButton> ? new QPushButton(parent) : button->CreateWidget(parent);
    HWND window = KQCtlWindowFromWidget(widget);
    KQCtlSetClassName(window, L"button");
    KQCtlSetDlgCtrlID(window, id);
    KQCtlSetWindowStyle(window, style);
    KQCtlSetWindowInstance(window, KQCtlGetModuleInstance());
    const BOOL attached = button->AttachCtlWindow(window);
    button->Release(); // the window holds it
    KQCTLCREATESTRUCT create{L"", L"button", style, 0, KQCtlFindWindow(parent), id};
    // CreateCtl runs only after a successful attach. On failure the widget is deleted here, so no
    // half-made child stays on the strip.
    if (!attached || button->CreateCtl(create) < 0) {
        delete widget;
        return nullptr;
    }
    widget->show();
    return window;
}

} // namespace

CKqTabCtrl::CKqTabCtrl()
{
    SetValueType(VT_I4);
    SharedTabSkin& skin = TabSkin();
    // The count goes up for every strip, but the skins are registered and the sheet is cut up only
    // when it was zero. After the last strip has gone, the next one builds the list again.
    if (skin.live++ == 0) {
        KQCtlRegisterStandardSkins();
        const RECT repeat{19, 35, 30, 60};
        skin.list = std::make_unique<CKqImageList>();
        skin.list->Create(1, &KQTAB_SHEET_ID, &repeat, KQCtlGetModuleInstance());
        // Starts at 1 because entry 0 is only a placeholder. The pieces are added in table order,
        // since Layout, Paint and the Piece functions use the same numbers for table entries and
        // list states.
        for (std::size_t state = 1; state < std::size(kSheetPieces); ++state)
            skin.list->AddStateFromRect(0, &kSheetPieces[state]);
        skin.list->Destroy(0);
    }
    // A borrowed pointer: the list belongs to the shared skin, not to this control.
    m_pImageList = skin.list.get();
}

CKqTabCtrl::~CKqTabCtrl()
{
    SharedTabSkin& skin = TabSkin();
    // The shared list is let go before the base destructor runs, so that the base is not left with
    // a pointer to a list other strips use or that is freed just below. A list that is not the
    // shared one is left in place.
    if (m_pImageList == skin.list.get())
        m_pImageList = nullptr;
    if (--skin.live == 0)
        skin.list.reset();
}

QWidget* CKqTabCtrl::CreateWidget(QWidget* parent)
{
    return new QTabBar(parent);
}

// Null while there is no widget or when it is not a QTabBar; callers test for that and answer with
// zero, -1, FALSE or an empty text.
QTabBar* CKqTabCtrl::Items() const
{
    return qobject_cast<QTabBar*>(GetWidget());
}

BOOL CKqTabCtrl::AcceptWindow(HWND, const KQCTLCREATESTRUCT* create)
{
    // A window with the right-to-left reading bit is refused. Without a create struct there is no
    // style to test, and the window is accepted.
    return create && (create->dwExStyle & kWsExRtlReading) ? FALSE : TRUE;
}

int CKqTabCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    if (QTabBar* bar = Items()) {
        bar->setMouseTracking(true);
        // The toolkit's own arrows would cover the strip: the control scrolls it itself.
        bar->setUsesScrollButtons(false);
        bar->setExpanding(false);
        // RecalcTabs shortens titles itself and records which ones, so the bar must not elide them
        // a second time.
        bar->setElideMode(Qt::ElideNone);
        // The bar is also the connection's context object, so the handler goes away with the bar.
        QObject::connect(bar, &QTabBar::currentChanged, bar, [this](int) {
            // Changes made through InsertItem, DeleteItem and SetCurSel are kept quiet by the
            // counter and a signal blocker. Only a change the bar makes outside those calls is
            // reported from here; SelectTab sends its own notice.
            if (m_nPassThrough <= 0)
                NotifyParent(KQCTLN_CHANGED, 0, TRUE);
        });
    }
    Layout();
    return 0;
}

void CKqTabCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    // A new width can change which titles must be shortened and whether the strip scrolls, so
    // everything is worked out again and not only the rectangles.
    RecalcTabs();
}

// Splits the client area into band, left edge, strip, page and scroll area according to the tab
// style. It only computes rectangles and moves no window; RecalcTabs and PlacePages call it first
// and then place the children from its results.
void CKqTabCtrl::Layout()
{
    const RECT c = m_rcClient;
    switch (m_nTabStyle) {
    case 1:
        // The band is as high as piece 14, 5 pixels, so the strip runs from y 5 to 40 and the page
        // begins at 40.
        m_rcBand = RECT{kLeftWidth, 0, c.right, PieceHeight(14)};
        m_rcLeft = RECT{0, 0, kLeftWidth, c.bottom};
        m_rcStrip = RECT{m_rcLeft.right, m_rcBand.bottom, c.right, m_rcBand.bottom + 35};
        m_rcPage = RECT{m_rcLeft.right, m_rcStrip.bottom, c.right, c.bottom};
        break;
    case 2:
        m_rcBand = RECT{};
        m_rcLeft = RECT{};
        m_rcStrip = RECT{0, 0, c.right, 35};
        m_rcPage = RECT{0, m_rcStrip.bottom, c.right, c.bottom};
        break;
    case 3:
    case 4: {
        // The column is as wide as the widest full title's tab, at most 125.
        int widest = 0;
        for (std::size_t i = 0; i < m_titles.size(); ++i)
            widest = std::max(widest, TabWidth(static_cast<int>(i), m_titles[i]));
        // With a widest tab of 100 pixels the column is 109 wide; with 150 it stays at 125, and
        // RecalcTabs then shortens the titles that do not fit. The full titles are measured here,
        // so earlier shortening cannot make the column shrink step by step.
        m_nColumnWidth = std::min(kColumnMax, widest + 9);
        // Piece 43 is 11 pixels wide, so the band begins 9 pixels inside the column: a column of
        // 109 puts its left edge at 100. It is 13 high, which is where the first tab starts.
        m_rcBand = RECT{c.left + m_nColumnWidth - PieceWidth(43) + 2, 0, c.right, PieceHeight(43)};
        m_rcStrip = RECT{c.left, m_rcBand.bottom, c.left + m_nColumnWidth, c.bottom};
        m_rcLeft = RECT{c.left, 0, m_rcStrip.right, c.bottom};
        m_rcPage = RECT{m_rcStrip.right, m_rcBand.bottom - 5, c.right, c.bottom};
        return; // the scroll-button area stays as it was
    }
    default:
        m_rcBand = RECT{};
        m_rcStrip = RECT{kLeftWidth, 0, c.right, kTabHeight};
        m_rcLeft = RECT{0, 0, kLeftWidth, c.bottom};
        // The page reaches 2 pixels under the left edge, from x 9, and begins right below the
        // 23-pixel tabs.
        m_rcPage = RECT{kLeftWidth - 2, kTabHeight, c.right, c.bottom};
        break;
    }
    // The last 34 pixels of the strip hold the two scroll buttons of 17 pixels each.
    m_rcScroll = RECT{m_rcStrip.right - 34, m_rcStrip.top, m_rcStrip.right, m_rcStrip.bottom};
}

// The width is always measured in bold, so a tab keeps its width when it is selected and its
// neighbours do not move. The index only serves to look up whether the tab has its UDV flag; an
// index outside m_udv counts as not set.
int CKqTabCtrl::TabWidth(int index, const CString& text) const
{
    const QFontMetrics metrics(TabFont(true));
    const bool udv = index >= 0 && index < static_cast<int>(m_udv.size()) && m_udv[static_cast<std::size_t>(index)];
    // The margin leaves room for what Paint puts beside the text. Horizontal text starts at 29, or
    // 41 with a divot; vertical text starts at 12 or 24 and keeps 9 pixels free on the right,
    // which gives 21 and 33.
    int margin = udv ? 41 : 29;
    if (Vertical(m_nTabStyle))
        margin = udv ? 33 : 21;
    else if (Buttons(m_nTabStyle))
        margin = 20;
    return metrics.horizontalAdvance(QString::fromStdWString(text)) + margin;
}

int CKqTabCtrl::GetItemCount() const
{
    QTabBar* bar = Items();
    return bar ? bar->count() : 0;
}

int CKqTabCtrl::GetCurSel() const
{
    QTabBar* bar = Items();
    return bar ? bar->currentIndex() : -1;
}

// Returns the text the bar holds, which may be cut and end in "..". GetFullTitle gives the title
// as it was set.
CString CKqTabCtrl::GetItemText(int index) const
{
    QTabBar* bar = Items();
    return bar && index >= 0 && index < bar->count() ? CString(bar->tabText(index).toStdWString()) : CString();
}

CString CKqTabCtrl::GetFullTitle(int index) const
{
    return index >= 0 && index < static_cast<int>(m_titles.size()) ? m_titles[static_cast<std::size_t>(index)]
                                                                     : CString();
}

// Works out a tab's rectangle by adding up the widths of the shown texts before it, so RecalcTabs
// must have put the current texts into the bar first. FALSE means no tabs, no rect, or a tab
// before the first visible one. With withEnd the selected tab of style 0 also gets its 25-pixel
// end.
BOOL CKqTabCtrl::GetTabRect(int index, RECT* rect, BOOL withEnd) const
{
    const int count = GetItemCount();
    if (!rect || count == 0)
        return FALSE;
    // An index past the end gives the last tab's rectangle, not a failure. A caller that must know
    // whether the tab exists has to compare with the count itself, as PlaceDivots does.
    index = std::min(index, count - 1);
    const int first = m_bScrollMode ? m_nFirstVisible : 0;
    // Tabs scrolled out on the left have no rectangle. This also turns away -1, the index when
    // nothing is selected.
    if (index < first)
        return FALSE;
    RECT r{};
    if (Vertical(m_nTabStyle)) {
        LONG y = m_rcBand.bottom;
        for (int k = 0; k <= index; ++k) {
            // Each vertical tab is 36 pixels high, the height of piece 17. Below the 13-pixel band
            // the third tab therefore runs from y 85 to 121.
            r = RECT{0, y, m_nColumnWidth, y + PieceHeight(17)};
            y = r.bottom;
        }
        *rect = r;
        return TRUE;
    }
    LONG x = m_rcStrip.left;
    // The first visible tab always starts at the strip's left edge, so raising m_nFirstVisible
    // moves all later tabs to the left. The button styles count from tab 0 even then.
    for (int k = Buttons(m_nTabStyle) ? 0 : first; k <= index; ++k) {
        const LONG width = TabWidth(k, GetItemText(k));
        if (Buttons(m_nTabStyle)) {
            r = RECT{x, m_rcStrip.bottom - 29, x + width, m_rcStrip.bottom};
            x += width + 24;
        } else {
            r = RECT{x, 0, x + width, kTabHeight};
            x = r.right;
        }
    }
    if (withEnd && index == GetCurSel() && m_nTabStyle == 0)
        r.right += kEndWidth;
    *rect = r;
    return TRUE;
}

// Keeps the parallel per-tab arrays in step with the bar, after the bar has taken the new tab.
// RecalcTabs must follow, since a new tab button is not yet in its final place.
void CKqTabCtrl::InsertTabRecord(int index, const CString& title)
{
    // Every per-tab array grows at the same place, so each record stays with its tab.
    const auto at = static_cast<std::ptrdiff_t>(index);
    m_titles.insert(m_titles.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(m_titles.size())), title);
    // The property arrays may be shorter than the tab count, because they need not hold an entry
    // for each tab. With one flag stored, a tab inserted at 3 leaves the array alone; one inserted
    // at 0 or 1 moves the entries behind it.
    if (at <= static_cast<std::ptrdiff_t>(m_udv.size()))
        m_udv.insert(m_udv.begin() + at, FALSE);
    if (at <= static_cast<std::ptrdiff_t>(m_udvState.size()))
        m_udvState.insert(m_udvState.begin() + at, SHORT{0});
    if (at <= static_cast<std::ptrdiff_t>(m_divots.size()))
        m_divots.insert(m_divots.begin() + at, nullptr);
    if (Buttons(m_nTabStyle)) {
        HWND button = CreateTabButton(title);
        m_tabButtons.insert(m_tabButtons.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(m_tabButtons.size())),
                            button);
    }
    // Divots behind the new tab have moved up one place, and their ids must follow.
    RenumberDivots();
}

// The counterpart of InsertTabRecord. Each array is tested on its own because they can differ in
// length, and the divot and button widgets are deleted before their handles are dropped, as
// nothing else would remove them from the strip.
void CKqTabCtrl::RemoveTabRecord(int index)
{
    const auto at = static_cast<std::size_t>(index);
    if (at < m_titles.size())
        m_titles.erase(m_titles.begin() + index);
    if (at < m_udv.size())
        m_udv.erase(m_udv.begin() + index);
    if (at < m_udvState.size())
        m_udvState.erase(m_udvState.begin() + index);
    if (at < m_divots.size()) {
        if (QWidget* divot = KQCtlWidgetFromWindow(m_divots[at]))
            delete divot;
        m_divots.erase(m_divots.begin() + index);
    }
    if (at < m_tabButtons.size()) {
        if (QWidget* button = KQCtlWidgetFromWindow(m_tabButtons[at]))
            delete button;
        m_tabButtons.erase(m_tabButtons.begin() + index);
    }
    RenumberDivots();
}

HWND CKqTabCtrl::GetTabButton(int index) const
{
    return index >= 0 && index < static_cast<int>(m_tabButtons.size()) ? m_tabButtons[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

HWND CKqTabCtrl::CreateTabButton(const CString& text)
{
    QWidget* widget = GetWidget();
    if (!widget)
        return nullptr;
    HWND button = MakeTabChild<CKqPushButton>(widget, kButtonId, KQ_WS_CHILD | KQ_WS_VISIBLE | KQ_BS_PUSHLIKE | 0x2);
    // The button gets the full title here; RecalcTabs later puts the shortened one on it when
    // space is short.
    if (CKqBase* control = CKqBase::FromHandle(button)) {
        const RECT repeat{68, 0, 69, 29};
        control->LoadSkinById(4, KQTAB_BUTTON_SKIN_IDS, &repeat, KQCtlGetModuleInstance());
        control->OnSetText(text.c_str());
    }
    if (auto* push = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(button))) {
        // Checkable, so that SetCurSel can show the selected tab as a pressed button. The geometry
        // is only a start value that RecalcTabs replaces.
        push->setCheckable(true);
        push->setGeometry(m_rcStrip.left, m_rcStrip.top, 30, 29);
    }
    return button;
}

void CKqTabCtrl::CreateTabButtons()
{
    // Changing between styles 1 and 2 keeps the buttons that are already there.
    if (!m_tabButtons.empty())
        return;
    for (int i = 0; i < GetItemCount(); ++i)
        m_tabButtons.push_back(CreateTabButton(GetFullTitle(i)));
}

void CKqTabCtrl::DestroyTabButtons()
{
    for (HWND button : m_tabButtons)
        if (QWidget* widget = KQCtlWidgetFromWindow(button))
            delete widget;
    m_tabButtons.clear();
}

// Gives every page the whole page area, whether it is the selected one or not; showing and hiding
// pages is not done here.
void CKqTabCtrl::PlacePages()
{
    Layout();
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    const QRect page(m_rcPage.left, m_rcPage.top, m_rcPage.right - m_rcPage.left, m_rcPage.bottom - m_rcPage.top);
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Children that are windows of their own, such as dialogs, keep their place.
        if (!child || child->isWindow())
            continue;
        // Buttons (tab and scroll buttons, divots) stay where they are.
        HWND window = KQCtlFindWindow(child);
        if (window && KQCtlGetClassName(window) == L"button")
            continue;
        child->setGeometry(page);
    }
}

// A divot's id is KQTAB_FIRST_DIVOT_ID plus its tab index, and WindowProc gets the tab back by
// subtracting. Every insertion or removal must therefore renumber them, or a request would name
// the wrong tab.
void CKqTabCtrl::RenumberDivots()
{
    for (std::size_t i = 0; i < m_divots.size(); ++i)
        if (m_divots[i])
            KQCtlSetDlgCtrlID(m_divots[i], KQTAB_FIRST_DIVOT_ID + static_cast<int>(i));
}

// Adds the tab to the bar, then to the records, then measures and places everything; RecalcTabs
// needs both sides to be complete. An index past the end appends, a negative one returns -1.
int CKqTabCtrl::InsertItem(int index, LPCWSTR text)
{
    QTabBar* bar = Items();
    if (!bar || index < 0)
        return -1;
    index = std::min(index, bar->count());
    {
        ++m_nPassThrough;
        // A QTabBar makes its first tab current by itself and signals it. Inserting must not look
        // like a selection, so the signal is held back.
        const QSignalBlocker quiet(bar);
        bar->insertTab(index, QString::fromWCharArray(text ? text : L""));
        --m_nPassThrough;
    }
    // With the last selection forgotten, the next SetCurSel does its full work even if the index
    // is the one already current.
    m_nLastSel = -1;
    InsertTabRecord(index, CString(text));
    RecalcTabs();
    PlacePages();
    return index;
}

BOOL CKqTabCtrl::SetItemText(int index, LPCWSTR text)
{
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    // Only the full title is stored. The bar's text is derived from it in RecalcTabs, which
    // shortens it again if needed.
    if (static_cast<std::size_t>(index) < m_titles.size())
        m_titles[static_cast<std::size_t>(index)] = CString(text);
    if (CKqBase* button = CKqBase::FromHandle(GetTabButton(index)))
        button->OnSetText(text);
    RecalcTabs();
    return TRUE;
}

// Removes the tab from the bar first, then its records. The parent is not told, even if the
// current tab was the one removed.
BOOL CKqTabCtrl::DeleteItem(int index)
{
    QTabBar* bar = Items();
    if (!bar || index < 0 || index >= bar->count())
        return FALSE;
    {
        ++m_nPassThrough;
        const QSignalBlocker quiet(bar);
        bar->removeTab(index);
        --m_nPassThrough;
    }
    RemoveTabRecord(index);
    // The bar has chosen a new current tab by itself; it is taken over here so that a later
    // SelectTab on it counts as no change.
    m_nLastSel = GetCurSel();
    RecalcTabs();
    PlacePages();
    return TRUE;
}

BOOL CKqTabCtrl::DeleteAllItems()
{
    QTabBar* bar = Items();
    if (!bar)
        return FALSE;
    // Going from the end, no remaining tab changes its index.
    while (bar->count() > 0)
        DeleteItem(bar->count() - 1);
    return TRUE;
}

// Selects without telling the parent and returns the tab selected before, or -1 for a bad index or
// when nothing was selected. User clicks go through SelectTab, which adds the notices around this
// call.
int CKqTabCtrl::SetCurSel(int index)
{
    QTabBar* bar = Items();
    if (!bar || index < 0 || index >= bar->count())
        return -1;
    const int previous = bar->currentIndex();
    {
        ++m_nPassThrough;
        const QSignalBlocker quiet(bar);
        bar->setCurrentIndex(index);
        --m_nPassThrough;
    }
    // Compared with m_nLastSel and not with the previous index, so that the work is also done
    // after an insertion has reset it to -1.
    if (bar->currentIndex() != m_nLastSel) {
        // The selected tab's button is checked and bold, the one before loses both.
        if (auto* old = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(GetTabButton(m_nLastSel)))) {
            old->setChecked(false);
            old->setFont(TabFont(false));
        }
        if (auto* now = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(GetTabButton(bar->currentIndex())))) {
            now->setChecked(true);
            now->setFont(TabFont(true));
        }
        m_nLastSel = bar->currentIndex();
        RecalcTabs();
        PlacePages();
    }
    return previous;
}

// The path of a user's choice: ask the parent, select, then send TCN_SELCHANGE and the control's
// own changed notice. SetCurSel keeps the bar's signal quiet, so the parent gets KQCTLN_CHANGED
// once. Choosing the tab already selected sends nothing.
void CKqTabCtrl::SelectTab(int index)
{
    if (index == m_nLastSel || index < 0 || index >= GetItemCount())
        return;
    HWND parent = KQCtlGetParent(GetCtlWindow());
    // The parent hears TCN_SELCHANGING first and may refuse.
    KQTABNOTIFY note{GetCtlWindow(), static_cast<UINT_PTR>(GetCtlId()), KQ_TCN_SELCHANGING};
    // Any answer other than 0 refuses, and the selection stays as it was. Callers cannot see this
    // from a return value and must read GetCurSel.
    if (parent && KQCtlSendMessage(parent, KQ_WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note)) != 0)
        return;
    SetCurSel(index);
    note.code = KQ_TCN_SELCHANGE;
    if (parent)
        KQCtlSendMessage(parent, KQ_WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// Brings the strip up to date after any change of titles, size, style or scroll position. It
// always starts from the full titles, so text that was cut comes back when there is room. The
// order is fixed: layout, shortening, scroll mode, bar texts, and only then the children placed by
// GetTabRect.
void CKqTabCtrl::RecalcTabs()
{
    Layout();
    QTabBar* bar = Items();
    const int count = GetItemCount();
    // Sized to the count before any return, so ToolTipAt never meets flags of an earlier set of
    // tabs.
    m_shortened.assign(static_cast<std::size_t>(count), FALSE);
    if (!bar)
        return;
    const auto setTexts = [&](const std::vector<CString>& texts) {
        ++m_nPassThrough;
        const QSignalBlocker quiet(bar);
        for (int i = 0; i < count && i < static_cast<int>(texts.size()); ++i)
            bar->setTabText(i, QString::fromStdWString(texts[static_cast<std::size_t>(i)]));
        --m_nPassThrough;
    };
    // One tab or none is not shown as a strip: Paint fills the area with background and HitTestTab
    // finds nothing. So there is nothing to shorten or scroll.
    if (m_titles.size() <= 1) {
        m_bScrollMode = FALSE;
        m_nFirstVisible = 0;
        for (HWND button : {m_hPrev, m_hNext})
            if (QWidget* widget = KQCtlWidgetFromWindow(button))
                widget->hide();
        setTexts(m_titles);
        PlaceDivots();
        return;
    }
    std::vector<CString> working = m_titles;
    const int selected = GetCurSel();
    const auto total = [&] {
        // Beside the tabs, all horizontal styles but 2 need 11 + 36 + 3 = 50 pixels for the left
        // edge and the filler. The button styles add 24 per tab for the gap in front of each
        // button.
        int width = m_nTabStyle == 2 ? 0 : kLeftWidth + kFillerWidth + 3;
        for (std::size_t i = 0; i < working.size(); ++i)
            width += TabWidth(static_cast<int>(i), working[i]) + (Buttons(m_nTabStyle) ? 24 : 0);
        return width;
    };
    const int clientWidth = Vertical(m_nTabStyle) ? 0 : m_rcClient.right - m_rcClient.left;
    // A column has no overall limit; each title, the selected one included, is cut until its own
    // tab fits. The loop also ends when ShortenTitle refuses, so a narrow column cannot make it
    // endless.
    if (Vertical(m_nTabStyle))
        for (std::size_t i = 0; i < working.size(); ++i)
            while (TabWidth(static_cast<int>(i), working[i]) > m_nColumnWidth && ShortenTitle(working[i])) {
            }
    // Takes one character at a time from the longest title, which evens the titles out instead of
    // ruining one. Length is counted in characters, the first of equals is taken, and the selected
    // tab is left whole.
    while (!Vertical(m_nTabStyle) && total() > clientWidth) {
        int longest = -1;
        for (int i = 0; i < static_cast<int>(working.size()); ++i)
            if (i != selected && (longest < 0 || working[static_cast<std::size_t>(i)].size() >
                                                     working[static_cast<std::size_t>(longest)].size()))
                longest = i;
        // If even the longest title is too short to cut, no other can be cut either, and the loop
        // must stop.
        if (longest < 0 || !ShortenTitle(working[static_cast<std::size_t>(longest)]))
            break;
    }
    const BOOL wasScrolling = m_bScrollMode;
    if (!Vertical(m_nTabStyle) && total() > clientWidth) {
        // Shortening was not enough, so the cuts are thrown away: a strip that scrolls shows full
        // titles.
        working = m_titles;
        m_bScrollMode = TRUE;
    } else {
        m_bScrollMode = FALSE;
    }
    // The buttons are made the first time scrolling is needed and afterwards only shown or hidden.
    // Leaving scroll mode goes back to the first tab, because otherwise the tabs before it would
    // stay without a rectangle.
    if (m_bScrollMode != wasScrolling) {
        if (m_bScrollMode)
            CreateScrollButtons();
        else
            m_nFirstVisible = 0;
        for (HWND button : {m_hPrev, m_hNext})
            if (QWidget* widget = KQCtlWidgetFromWindow(button))
                widget->setVisible(m_bScrollMode != FALSE);
    }
    for (int i = 0; i < count && i < static_cast<int>(working.size()); ++i) {
        CString& text = working[static_cast<std::size_t>(i)];
        if (text == m_titles[static_cast<std::size_t>(i)])
            continue;
        m_shortened[static_cast<std::size_t>(i)] = TRUE;
        // Two more characters make way for the dots: "Settings" cut to "Setti" is shown as
        // "Set..". A title already down to two characters shows only the dots.
        text.resize(text.size() > 2 ? text.size() - 2 : 0);
        while (!text.empty() && text.back() == L' ')
            text.pop_back();
        text += L"..";
    }
    // Must come before the GetTabRect calls below, which measure the bar's texts.
    setTexts(working);
    if (m_bScrollMode) {
        // Tabs may have been deleted since the last scroll, so the first visible index is brought
        // back into range.
        m_nFirstVisible = std::clamp(m_nFirstVisible, 0, std::max(0, count - 1));
        QWidget* prev = KQCtlWidgetFromWindow(m_hPrev);
        QWidget* next = KQCtlWidgetFromWindow(m_hNext);
        if (prev && next) {
            prev->setGeometry(m_rcScroll.left, m_rcScroll.top, 17, 23);
            next->setGeometry(m_rcScroll.left + 17, m_rcScroll.top, 17, 23);
            prev->raise();
            next->raise();
            RECT last{};
            const BOOL known = GetTabRect(count - 1, &last);
            // The 14 pixels are the part of a tab that reaches past its rectangle, as in
            // HitTestTab. Next stays enabled as long as the last tab would still run under the
            // scroll buttons.
            next->setEnabled(!known || last.right + 14 > m_rcScroll.left);
            prev->setEnabled(m_nFirstVisible > 0);
        }
    }
    PlaceDivots();
    if (Buttons(m_nTabStyle)) {
        // Each tab's button stands 24 pixels after the tab before it (room for a divot).
        LONG x = m_rcStrip.left;
        for (int i = 0; i < count && i < static_cast<int>(m_tabButtons.size()); ++i) {
            QWidget* button = KQCtlWidgetFromWindow(m_tabButtons[static_cast<std::size_t>(i)]);
            const int width = TabWidth(i, working[static_cast<std::size_t>(i)]);
            // Replaces the place PlaceDivots gave the divot. With a first button 80 wide, its
            // divot is at 6 and the button runs from 24 to 104, counted from the strip's left; the
            // second divot is at 110 and its button starts at 128.
            if (QWidget* divot = KQCtlWidgetFromWindow(GetDivot(i)))
                divot->setGeometry(x + 6, m_rcStrip.bottom - 29, 16, 16);
            x += 24;
            if (button) {
                button->setProperty("text", QString::fromStdWString(working[static_cast<std::size_t>(i)]));
                button->setGeometry(x, m_rcStrip.top + 3, width, 29);
            }
            x += width;
        }
    }
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Makes the pair once; m_hPrev tells whether that has happened. RecalcTabs places them and sets
// which are enabled.
void CKqTabCtrl::CreateScrollButtons()
{
    QWidget* widget = GetWidget();
    if (m_hPrev || !widget)
        return;
    const RECT repeat{0, 0, 17, 23};
    constexpr DWORD style = KQ_WS_CHILD | KQ_WS_VISIBLE | KQ_BS_PUSHLIKE;
    m_hPrev = MakeTabChild<CKqPushButton>(widget, KQTAB_PREV_ID, style);
    m_hNext = MakeTabChild<CKqPushButton>(widget, KQTAB_NEXT_ID, style);
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    for (auto [button, ids] : {std::pair{m_hPrev, KQTAB_PREV_SKIN_IDS}, std::pair{m_hNext, KQTAB_NEXT_SKIN_IDS}})
        if (CKqBase* control = CKqBase::FromHandle(button)) {
            control->LoadSkinById(5, ids, &repeat, KQCtlGetModuleInstance());
            // Holding a button scrolls again and again.
            control->SetCtlProperty(&KQCTLPROP_Repeat, -1, &on);
        }
}

HWND CKqTabCtrl::GetDivot(int index) const
{
    return index >= 0 && index < static_cast<int>(m_divots.size()) ? m_divots[static_cast<std::size_t>(index)]
                                                                      : nullptr;
}

// Divots are made on demand. The array grows with null entries up to the index, so a null means a
// tab without a divot, and calling again for the same tab changes nothing.
void CKqTabCtrl::CreateDivot(int index)
{
    QWidget* widget = GetWidget();
    if (!widget || index < 0)
        return;
    if (m_divots.size() <= static_cast<std::size_t>(index))
        m_divots.resize(static_cast<std::size_t>(index) + 1, nullptr);
    if (m_divots[static_cast<std::size_t>(index)])
        return;
    m_divots[static_cast<std::size_t>(index)] =
        MakeTabChild<CKQUDVDivot>(widget, KQTAB_FIRST_DIVOT_ID + index, KQ_WS_CHILD | KQ_WS_VISIBLE | 0x04000000);
    PlaceDivots();
}

void CKqTabCtrl::PlaceDivots()
{
    for (std::size_t i = 0; i < m_divots.size(); ++i) {
        QWidget* divot = KQCtlWidgetFromWindow(m_divots[i]);
        if (!divot)
            continue;
        RECT tab{};
        // The count test is needed beside GetTabRect, which answers for an index past the end with
        // the last tab. Without it a divot with no tab would sit on top of that tab.
        if (GetTabRect(static_cast<int>(i), &tab, TRUE) && static_cast<int>(i) < GetItemCount()) {
            if (Vertical(m_nTabStyle))
                divot->setGeometry(tab.left + 6, tab.top + 18, 16, 16);
            else
                divot->setGeometry(tab.left + 23, tab.top + 4, 16, 16);
            divot->show();
        } else {
            // Also reached for tabs scrolled out on the left, whose divots would otherwise stay
            // visible over other tabs.
            divot->hide();
        }
    }
}

// Reacts to the control's three own properties after the base has had its turn; a change without
// an id is left to the base alone.
void CKqTabCtrl::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    CKqBase::OnCtlPropertyChanged(name, id, index);
    if (!id)
        return;
    if (*id == KQTABPROP_UDV) {
        CreateDivot(index);
        // The UDV flag widens the tab's margin, so all tabs behind it move.
        RecalcTabs();
    } else if (*id == KQTABPROP_UDVState) {
        if (auto* divot = dynamic_cast<CKQUDVDivot*>(CKqBase::FromHandle(GetDivot(index)))) {
            divot->SetUDVState(m_udvState[static_cast<std::size_t>(index)]);
            if (QWidget* widget = divot->GetWidget())
                widget->repaint();
        }
    } else if (*id == KQTABPROP_TabStyle) {
        // The buttons must exist before RecalcTabs, which gives them their text and place.
        if (Buttons(m_nTabStyle))
            CreateTabButtons();
        else
            DestroyTabButtons();
        Layout();
        RecalcTabs();
        PlacePages();
        // The parent lays itself out again around the new page area.
        constexpr UINT kSize = 0x0005;
        // The width goes in the low 16 bits and the height in the high ones: 400 by 300 is sent as
        // 300 * 65536 + 400 = 19661200.
        if (HWND parent = KQCtlGetParent(GetCtlWindow()))
            KQCtlSendMessage(parent, kSize, 0,
                             static_cast<LPARAM>((m_rcClient.right & 0xFFFF) | ((m_rcClient.bottom & 0xFFFF) << 16)));
    }
}

// Finds the tab under a point, or -1. The hit areas differ from the plain rectangles because the
// drawn tabs overlap their neighbours, so the order of the tests decides who gets a shared strip.
int CKqTabCtrl::HitTestTab(POINT point) const
{
    const int count = GetItemCount();
    if (count <= 1)
        return -1;
    const auto inside = [&](const RECT& r) {
        return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
    };
    const int selected = GetCurSel();
    RECT r{};
    const bool vertical = Vertical(m_nTabStyle);
    // In the column the visible body lies 7 pixels lower than the rectangle and ends 9 pixels
    // before its right side.
    const auto narrow = [&](RECT& t) {
        t.top += 7;
        t.bottom += 7;
        t.right -= 9;
    };
    // The selected tab is drawn over its neighbours and so is asked first. In style 0 a selected
    // tab from 91 to 171 gets 25 pixels for its end and is then hit from 105 to 186.
    if (GetTabRect(selected, &r, TRUE)) {
        if (vertical) {
            narrow(r);
        } else {
            r.left += 14;
            r.right -= 10;
        }
        if (inside(r))
            return selected;
    }
    for (int i = m_bScrollMode ? m_nFirstVisible : 0; i < count; ++i) {
        if (i == selected || !GetTabRect(i, &r))
            continue;
        if (vertical)
            narrow(r);
        else
            r.right += 14;
        if (inside(r))
            return i;
    }
    return -1;
}

// Only shortened titles have a tip, since the others can be read in full on the strip. An empty
// result tells the caller to hide the tip.
CString CKqTabCtrl::ToolTipAt(POINT point) const
{
    for (int i = 0; i < GetItemCount() && i < static_cast<int>(m_shortened.size()); ++i) {
        RECT r{};
        if (!m_shortened[static_cast<std::size_t>(i)] || !GetTabRect(i, &r, TRUE))
            continue;
        r.left += 23;
        r.right += 23;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return GetFullTitle(i);
    }
    return CString();
}

// Moves the first visible tab by one, or with shift as far as it goes. At either end nothing
// changes and the strip is not recalculated.
void CKqTabCtrl::OnScrollButton(int id, BOOL shift)
{
    const int count = GetItemCount();
    if (!m_bScrollMode)
        return;
    if (id == KQTAB_PREV_ID && m_nFirstVisible > 0) {
        m_nFirstVisible = shift ? 0 : m_nFirstVisible - 1;
    } else if (id == KQTAB_NEXT_ID && m_nFirstVisible < count - 1) {
        if (!shift) {
            ++m_nFirstVisible;
        } else {
            // Until the last tab ends more than 14 pixels before the buttons.
            while (m_nFirstVisible < count - 1) {
                ++m_nFirstVisible;
                RECT last{};
                // GetTabRect starts from m_nFirstVisible, so each step moves the last tab left and
                // this test sees the new place. The outer condition ends the loop when the last
                // tab alone is too wide.
                if (GetTabRect(count - 1, &last) && last.right + 14 < m_rcScroll.left)
                    break;
            }
        }
    } else {
        return;
    }
    RecalcTabs();
}

// Setting the value selects the tab through SetCurSel, so it sends none of the notices a click
// does. An undefined value leaves the selection alone.
BOOL CKqTabCtrl::SetValue(const VARIANT* value)
{
    if (!CKqBase::SetValue(value))
        return FALSE;
    if (!IsValueUndefined())
        SetCurSel(static_cast<int>(m_value.lVal));
    return TRUE;
}

BOOL CKqTabCtrl::GetValue(VARIANT* value)
{
    VARIANT selected;
    VariantInit(&selected);
    selected.vt = VT_I4;
    selected.lVal = GetCurSel();
    // The stored value is refreshed from the bar before it is read, since clicks change only the
    // bar. Calling the base version avoids selecting the tab again. With no selection the value is
    // -1.
    CKqBase::SetValue(&selected);
    return CKqBase::GetValue(value);
}

// Takes the children's notices and commands first, then the TCM messages that let the strip be
// driven like a native tab control. Whatever is left goes to the base.
LRESULT CKqTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQCtlNotifyMessage()) {
        // A divot's request goes to the parent with the tab's index.
        const auto sender = static_cast<int>(wParam);
        const auto code = static_cast<UINT>(lParam);
        // Only senders in the range of the divot ids and codes 48 to 52 are passed on. The divot
        // of the third tab has the first id plus 2, so the parent receives index 2.
        if (sender >= KQTAB_FIRST_DIVOT_ID && sender < KQTAB_FIRST_DIVOT_ID + static_cast<int>(m_divots.size()) &&
            code >= 48 && code <= 52)
            NotifyParent(code, sender - KQTAB_FIRST_DIVOT_ID, TRUE);
        return 0;
    }
    if (message == KQ_WM_COMMAND) {
        const int id = static_cast<int>(wParam & 0xFFFF);
        if (id == KQTAB_PREV_ID || id == KQTAB_NEXT_ID)
            OnScrollButton(id, (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) ? TRUE : FALSE);
        if (id == kButtonId) {
            const auto from = reinterpret_cast<HWND>(lParam);
            for (std::size_t i = 0; i < m_tabButtons.size(); ++i)
                if (m_tabButtons[i] == from) {
                    // A click has already toggled the checkable button. The parent may refuse the
                    // change in SelectTab, so afterwards the check is set from the real selection.
                    SelectTab(static_cast<int>(i));
                    // A button that stands for the unselected tab stays unchecked.
                    if (auto* push = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(from)))
                        push->setChecked(GetCurSel() == static_cast<int>(i));
                }
        }
        return 0;
    }
    // Read as an item only by the insert and set messages; for the others lParam may be anything.
    const auto* item = reinterpret_cast<const KQTCITEMW*>(lParam);
    switch (message) {
    case KQ_TCM_GETITEMCOUNT: return GetItemCount();
    case KQ_TCM_GETCURSEL: return GetCurSel();
    case KQ_TCM_SETCURSEL: return SetCurSel(static_cast<int>(wParam));
    case KQ_TCM_INSERTITEMW:
        // An item without a text still gets its (empty) title.
        return InsertItem(static_cast<int>(wParam), item && (item->mask & KQ_TCIF_TEXT) ? item->text : L"");
    case KQ_TCM_SETITEMW:
        // Without the text flag nothing is changed, and the answer only says whether the tab
        // exists.
        if (!item || !(item->mask & KQ_TCIF_TEXT))
            return static_cast<int>(wParam) >= 0 && static_cast<int>(wParam) < GetItemCount();
        return SetItemText(static_cast<int>(wParam), item->text);
    case KQ_TCM_DELETEITEM: return DeleteItem(static_cast<int>(wParam));
    case KQ_TCM_DELETEALLITEMS: return DeleteAllItems();
    case KQ_TCM_HITTEST: {
        auto* info = reinterpret_cast<KQTCHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        const int hit = HitTestTab(info->pt);
        info->flags = hit >= 0 ? KQ_TCHT_ONITEM : 0;
        return hit;
    }
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

// Draws background, edges and tabs from the sheet's pieces, in places taken from Layout and
// GetTabRect, so it depends on RecalcTabs having run. In styles 1 and 2 it leaves the tabs to
// their push buttons.
void CKqTabCtrl::Paint(QPainter& painter)
{
    RECT clip{};
    const int count = GetItemCount();
    const QColor background(GetRValue(KQCtlGetBackgroundColor()), GetGValue(KQCtlGetBackgroundColor()),
                            GetBValue(KQCtlGetBackgroundColor()));
    const auto fill = [&](const RECT& r) {
        // Some styles leave rectangles empty, such as the band in style 0; those are skipped.
        if (r.right > r.left && r.bottom > r.top)
            painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), background);
    };
    fill(m_rcPage);
    if (count <= 1) {
        fill(RECT{0, 0, m_rcClient.right, m_rcStrip.bottom});
        fill(m_rcLeft);
        fill(m_rcBand);
        return;
    }
    if (!ClipBoxInClient(painter, &clip) || !m_pImageList)
        return;
    CKqImageList& skin = *m_pImageList;
    const RECT vertical{0, 0, 0, 1};
    const RECT horizontal{0, 0, 1, 0};
    switch (m_nTabStyle) {
    case 1:
        skin.Draw(painter, RECT{0, 0, kLeftWidth, PieceHeight(16)}, 16, KQIL_NOSTRETCH | KQIL_HBANDONLY);
        skin.Draw(painter, RECT{0, PieceHeight(16), kLeftWidth, m_rcClient.bottom}, 15, 0xC40, &vertical);
        skin.Draw(painter, RECT{m_rcBand.left, m_rcBand.top, m_rcClient.right, m_rcBand.bottom}, 14, 0xC00, &horizontal);
        fill(m_rcStrip);
        return;
    case 2: fill(m_rcStrip); return;
    case 3:
    case 4: {
        fill(m_rcLeft);
        if (m_nTabStyle == 3) {
            skin.Draw(painter, RECT{m_rcBand.left, m_rcBand.top, m_rcClient.right, m_rcBand.bottom}, 41, 0xC00,
                      &horizontal);
        } else {
            fill(m_rcBand);
            skin.Draw(painter, RECT{m_rcBand.left, m_rcBand.top, m_rcBand.left + PieceWidth(41), m_rcBand.bottom}, 41,
                      KQIL_NOSTRETCH);
        }
        skin.Draw(painter, RECT{m_rcBand.left, 0, m_rcBand.left + PieceWidth(43), PieceHeight(43)}, 43,
                  KQIL_NOSTRETCH | KQIL_HBANDONLY);
        const int selected = GetCurSel();
        RECT last{};
        painter.setPen(QColor(50, 50, 50));
        // A vertical tab is three pieces with consecutive states: first is the left part, first +
        // 2 the right part, and first + 1 a one-pixel column tiled between them.
        const auto drawTab = [&](const RECT& r, int first) {
            skin.Draw(painter, RECT{r.left, r.top, r.left + PieceWidth(first), r.bottom}, first, KQIL_NOSTRETCH);
            skin.Draw(painter, RECT{r.right - PieceWidth(first + 2), r.top, r.right, r.bottom}, first + 2,
                      KQIL_NOSTRETCH);
            skin.Draw(painter, RECT{r.left + PieceWidth(first), r.top, r.right - PieceWidth(first + 2), r.bottom},
                      first + 1, KQIL_TILE);
        };
        for (int i = 0; i < count; ++i) {
            RECT r{};
            if (!GetTabRect(i, &r))
                continue;
            last = r;
            // The piece depends on the place relative to the selected tab, so that the joints
            // match. With tab 1 selected of four, the tabs start at states 17, 26, 38 and 35.
            int first = 35;
            if (i == selected)
                first = i == 0 ? 20 : 26;
            else if (i < selected)
                first = i == 0 ? 17 : 23;
            else if (i == selected + 1)
                first = 38;
            drawTab(r, first);
            const bool udv = i < static_cast<int>(m_udv.size()) && m_udv[static_cast<std::size_t>(i)];
            painter.setFont(TabFont(i == selected));
            painter.drawText(QRect(r.left + (udv ? 24 : 12), r.top + 17, r.right - 9 - r.left - (udv ? 24 : 12),
                                   r.bottom - r.top - 17),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QString::fromStdWString(GetItemText(i)));
        }
        // The column is closed below the last tab by a 13-pixel piece, a different one when that
        // tab is selected. From there the edge is repeated to the bottom.
        const int end = selected == count - 1 ? 32 : 29;
        const RECT endPiece{last.left, last.bottom, last.right, last.bottom + PieceHeight(end)};
        drawTab(endPiece, end);
        skin.Draw(painter, RECT{endPiece.right - 9, endPiece.bottom, endPiece.right, m_rcClient.bottom}, 42, 0x40,
                  &vertical);
        return;
    }
    default: break;
    }
    // The left edge: its cap, then the edge repeated to the bottom.
    skin.Draw(painter, RECT{0, 0, kLeftWidth, 29}, 13, KQIL_NOSTRETCH | KQIL_HBANDONLY);
    skin.Draw(painter, RECT{0, 29, kLeftWidth, m_rcClient.bottom}, 12, 0xC40, &vertical);
    const int selected = GetCurSel();
    painter.setPen(QColor(50, 50, 50));
    RECT last{};
    for (int i = m_bScrollMode ? m_nFirstVisible : 0; i < count; ++i) {
        RECT r{};
        if (!GetTabRect(i, &r))
            continue;
        last = r;
        // Each left piece also draws the joint to the tab before it. With tab 1 selected of four,
        // the pieces are 7, 5, 6 and 10.
        int left = 10;
        if (i == selected)
            left = i == 0 ? 3 : 5;
        else if (i == selected + 1)
            left = 6;
        else if (i < selected)
            left = i == 0 ? 7 : 9;
        skin.Draw(painter, RECT{r.left, r.top, r.left + kEndWidth, r.bottom}, left, KQIL_NOSTRETCH);
        // The body runs 25 pixels past the rectangle, and the next tab's left piece then covers
        // that part. The tabs must therefore be drawn from left to right.
        skin.Draw(painter, RECT{r.left + kEndWidth, r.top, r.right + kEndWidth, r.bottom}, i == selected ? 1 : 2,
                  KQIL_TILE);
        const bool udv = i < static_cast<int>(m_udv.size()) && m_udv[static_cast<std::size_t>(i)];
        painter.setFont(TabFont(i == selected));
        painter.drawText(QRect(r.left + (udv ? 41 : 29), r.top, r.right - r.left, r.bottom - r.top),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromStdWString(GetItemText(i)));
    }
    // The last tab has no neighbour to cover its overhang, so an end piece does it, chosen by
    // whether that tab is selected. The filler then takes the rest of the strip.
    const int end = selected == count - 1 ? 4 : 8;
    skin.Draw(painter, RECT{last.right, 0, last.right + kEndWidth, kTabHeight}, end, KQIL_NOSTRETCH);
    skin.Draw(painter, RECT{last.right + kEndWidth, 0, m_rcClient.right, kTabHeight}, 11, 0, &horizontal);
}

// Handles painting, mouse and tooltips in place of the QTabBar. Returning true keeps the event
// from the toolkit, whose own tab positions do not match those drawn here.
bool CKqTabCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        Paint(painter);
        return true;
    }
    case QEvent::MouseButtonPress: {
        if (Buttons(m_nTabStyle))
            return true; // the tab buttons select
        auto* mouse = static_cast<QMouseEvent*>(event);
        const POINT p{mouse->position().toPoint().x(), mouse->position().toPoint().y()};
        if (m_bScrollMode) {
            if (p.x >= m_rcScroll.left && p.x < m_rcScroll.right)
                return true;
            RECT first{};
            // A press on the left rest of the strip, before the first visible tab's own area,
            // scrolls back one tab and selects it. With the strip starting at 11 that is x 0 to
            // 24.
            if (m_nFirstVisible > 0 && GetTabRect(m_nFirstVisible, &first) && p.x >= 0 && p.x < first.left + 14 &&
                p.y < first.bottom) {
                --m_nFirstVisible;
                SelectTab(m_nFirstVisible);
                RecalcTabs();
                return true;
            }
        }
        const int hit = HitTestTab(p);
        if (hit < 0)
            return true;
        if (m_bScrollMode) {
            RECT r{};
            // Scrolls until the hit tab is clear of the scroll buttons. The first test stops at
            // the tab itself, which may be wider than the space.
            while (m_nFirstVisible < hit && GetTabRect(hit, &r) && r.right + 14 > m_rcScroll.left)
                ++m_nFirstVisible;
        }
        SelectTab(hit);
        // SelectTab does not recalculate when the tab is already selected or the parent refuses,
        // but the loop above may have scrolled.
        RecalcTabs();
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: return true; // the toolkit's bar never selects by itself
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const CString tip = ToolTipAt(POINT{help->pos().x(), help->pos().y()});
        if (tip.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdWString(tip), GetWidget());
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

void KQCtlRegisterTabClass()
{
    // The static's initializer runs once, so calling this function again does not register the
    // class twice.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqTabCtrl", []() -> CKqBase* { return new CKqTabCtrl; });
        return true;
    }();
    (void)registered;
}
