// The tab strip: per-tab records that move with their tabs, the divots'
// codes, shortened titles with their tooltips, scrolling and selection.
#include "wickel_test_support.h"

#include <wickel/divots.h>
#include <wickel/grid.h>
#include <wickel/tab_ctrl.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>

namespace {

using namespace wickel_test;

// Fixture for the tab strip. The control under test is not created by class name: MakeTabs dresses
// a plain QTabBar as a native tab window and then attaches the control to its handle.
class TabTest : public ControlTest {
protected:
    // Gives null when no CKqTabCtrl answers for the handle, so a caller must assert on the result
    // before using it. Titles are appended in list order, and an empty list gives a strip without
    // tabs.
    CKqTabCtrl* MakeTabs(int width, std::initializer_list<LPCWSTR> titles)
    {
        auto* bar = new QTabBar(m_dialog.get());
        bar->resize(width, 60);
        // Class name, style and id are set on the handle first, so that they are in place when
        // KQCtlSubclassThis attaches the control.
        HWND window = KQCtlWindowFromWidget(bar);
        KQCtlSetClassName(window, L"SysTabControl32");
        KQCtlSetWindowStyle(window, KQ_WS_CHILD | KQ_WS_VISIBLE);
        KQCtlSetDlgCtrlID(window, 61);
        EXPECT_TRUE(KQCtlSubclassThis(window, nullptr, FALSE, L""));
        auto* tabs = dynamic_cast<CKqTabCtrl*>(Control(window));
        if (tabs)
            for (LPCWSTR title : titles)
                tabs->InsertItem(tabs->GetItemCount(), title);
        return tabs;
    }
    // The index picks the tab that a per-tab property belongs to; properties of the whole strip,
    // such as KQTABPROP_TabStyle, are set with -1. A failed set marks the test as failed but lets
    // it run on.
    static void SetIndexed(CKqTabCtrl* tabs, const GUID& id, int index, VARIANT value)
    {
        EXPECT_TRUE(SUCCEEDED(tabs->SetCtlProperty(&id, index, &value)));
    }
    static VARIANT Short(SHORT value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I2;
        v.iVal = value;
        return v;
    }
    // VARIANT_TRUE is -1, not 1, so the flag is set from the constant and not from a C++ bool.
    static VARIANT True()
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BOOL;
        v.boolVal = VARIANT_TRUE;
        return v;
    }
};

TEST_F(TabTest, InsertingAndDeletingTabsMovesEveryRecordWithItsTab)
{
    CKqTabCtrl* tabs = MakeTabs(600, {L"A", L"B", L"C", L"D"});
    ASSERT_NE(tabs, nullptr);
    // Tab 1 gets a flag and a state, tab 3 a state alone. The two records stay distinguishable
    // when the indices shift.
    SetIndexed(tabs, KQTABPROP_UDV, 1, True());
    SetIndexed(tabs, KQTABPROP_UDVState, 1, Short(2));
    SetIndexed(tabs, KQTABPROP_UDVState, 3, Short(1));
    // Setting the flag has already created the divot, so its handle can be kept here and compared
    // after the moves.
    HWND divotOfB = tabs->GetDivot(1);
    ASSERT_NE(divotOfB, nullptr);
    // A divot's id is 1001 plus its tab's index: tab 1 has 1002, and after the insertion tab 2 has
    // 1003.
    EXPECT_EQ(KQCtlGetDlgCtrlID(divotOfB), 1002);

    // Inserting at the front shifts each old tab up by one: A 0 to 1, B 1 to 2, C 2 to 3, D 3 to
    // 4.
    EXPECT_EQ(tabs->InsertItem(0, L"Z"), 0);
    ASSERT_EQ(tabs->GetItemCount(), 5);
    // B is tab 2 now, with its flag, state and divot (renumbered).
    EXPECT_EQ(tabs->GetFullTitle(2), CString(L"B"));
    EXPECT_TRUE(tabs->m_udv[2]);
    EXPECT_EQ(tabs->m_udvState[2], 2);
    // The handle is the same as before: the divot is kept and renumbered, not destroyed and made
    // anew.
    EXPECT_EQ(tabs->GetDivot(2), divotOfB);
    EXPECT_EQ(KQCtlGetDlgCtrlID(divotOfB), 1003);
    // The new tab starts with an empty record of its own and does not inherit the one that stood
    // at index 0.
    EXPECT_FALSE(tabs->m_udv[0]);
    EXPECT_EQ(tabs->m_udvState[4], 1); // D's state moved with it
    EXPECT_EQ(tabs->GetDivot(0), nullptr);

    // Taking out B at 2 moves C from 3 to 2 and D from 4 to 3, and their records have to follow.
    EXPECT_TRUE(tabs->DeleteItem(2));
    ASSERT_EQ(tabs->GetItemCount(), 4);
    EXPECT_EQ(tabs->GetFullTitle(2), CString(L"C"));
    // C never had a flag or a state, so a value left here would be B's record surviving its tab.
    EXPECT_FALSE(tabs->m_udv[2]);
    EXPECT_EQ(tabs->m_udvState[2], 0);
    EXPECT_EQ(tabs->m_udvState[3], 1);
    EXPECT_EQ(tabs->GetDivot(2), nullptr);
    EXPECT_FALSE(KQCtlIsWindow(divotOfB)); // B's divot went with it
    // A tab removed twice: the second time there is no such tab.
    EXPECT_TRUE(tabs->DeleteItem(3));
    // After two deletions the valid indices are 0 to 2. Index 3 is refused and the count stays at
    // 3.
    EXPECT_FALSE(tabs->DeleteItem(3));
    EXPECT_EQ(tabs->GetItemCount(), 3);
    // The title list runs parallel to the tabs, so its size has to equal the item count after each
    // change.
    EXPECT_EQ(tabs->m_titles.size(), 3u);
    // Selecting past the end, 7 with three tabs, is answered with -1.
    EXPECT_EQ(tabs->SetCurSel(7), -1);
}

TEST_F(TabTest, ADivotSendsItsCodesWithTheTabsIndex)
{
    CKqTabCtrl* tabs = MakeTabs(600, {L"One", L"Two", L"Three"});
    ASSERT_NE(tabs, nullptr);
    SetIndexed(tabs, KQTABPROP_UDV, 2, True());
    HWND divot = tabs->GetDivot(2);
    ASSERT_NE(divot, nullptr);
    EXPECT_EQ(KQCtlGetDlgCtrlID(divot), 1003);
    EXPECT_NE(dynamic_cast<CKQUDVDivot*>(Control(divot)), nullptr);
    m_answer = 0; // the dialog also wants the value
    // Setting up the tabs may already have sent messages to the dialog; they are dropped so that
    // the loop below sees the divot's alone.
    m_messages.clear();
    // The message goes to the tab control, as the divot's parent, with the divot's id and the code
    // 50. The control passes it on to the dialog.
    KQCtlSendMessage(tabs->GetCtlWindow(), KQCtlNotifyMessage(), 1003, 50);
    KQCtlSendMessage(tabs->GetCtlWindow(), KQCtlNotifyMessage(), 1003, 7);  // not a divot request
    KQCtlSendMessage(tabs->GetCtlWindow(), KQCtlNotifyMessage(), 1009, 50); // no such divot
    bool withIndex = false;
    int requests = 0;
    for (const Message& m : m_messages) {
        // Both sends with code 50 would match here, so a total of 1 shows that the one from id
        // 1009, which has no divot, went no further.
        if (m.message == KQCtlNotifyMessage() && m.lParam == 50)
            ++requests;
        // The composite message packs code and value into one lParam. The value is the tab's
        // index, 2, and not the divot's id, 1003.
        if (m.message == KQCtlNotifyCompMessage() && KQCtlNotifyCompCode(m.lParam) == 50 &&
            KQCtlNotifyCompValue(m.lParam) == 2)
            withIndex = true;
    }
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(withIndex);
}

TEST_F(TabTest, LongTitlesAreShortenedWithTheirFullTitleAsTooltip)
{
    // At 360 pixels the full titles do not fit, but shortened ones do, so the strip has no need to
    // scroll.
    CKqTabCtrl* tabs = MakeTabs(360, {L"Colour Correction", L"Geometry Settings", L"Abc"});
    ASSERT_NE(tabs, nullptr);
    // The two long titles both have 17 characters, so it is the selection that decides which of
    // them is cut.
    tabs->SetCurSel(0);
    EXPECT_FALSE(tabs->IsScrollMode());
    // The selected tab keeps its title; the longest other loses characters.
    EXPECT_EQ(tabs->GetItemText(0), CString(L"Colour Correction"));
    const CString shortened = tabs->GetItemText(1);
    // The dots count towards the length: even with them the shown text is shorter than the full
    // title.
    EXPECT_LT(shortened.size(), CString(L"Geometry Settings").size());
    EXPECT_EQ(shortened.substr(shortened.size() - 2), std::wstring(L".."));
    EXPECT_EQ(tabs->GetItemText(2), CString(L"Abc")); // three characters are never cut
    RECT r{};
    ASSERT_TRUE(tabs->GetTabRect(1, &r));
    EXPECT_EQ(tabs->ToolTipAt(POINT{r.left + 30, 10}), CString(L"Geometry Settings"));
    RECT first{};
    ASSERT_TRUE(tabs->GetTabRect(0, &first));
    // A title shown in full has no tooltip; the text is empty for the selected tab.
    EXPECT_TRUE(tabs->ToolTipAt(POINT{first.left + 30, 10}).empty());
}

TEST_F(TabTest, TabsThatDoNotFitScrollWithTheArrowButtons)
{
    CKqTabCtrl* tabs = MakeTabs(150, {L"Abc", L"Def", L"Ghi", L"Jkl", L"Mno", L"Pqr"});
    ASSERT_NE(tabs, nullptr);
    // A child widget reports isVisible() only once its window is shown, so the dialog has to be up
    // before the buttons are checked.
    m_dialog->show();
    ASSERT_TRUE(tabs->IsScrollMode());
    QWidget* prev = KQCtlWidgetFromWindow(tabs->ScrollButton(KQTAB_PREV_ID));
    QWidget* next = KQCtlWidgetFromWindow(tabs->ScrollButton(KQTAB_NEXT_ID));
    ASSERT_NE(prev, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(prev->isVisible());
    // The buttons are 17 by 23 pixels and stand side by side from the left edge of the scroll
    // area, previous first.
    EXPECT_EQ(prev->geometry(), QRect(tabs->ScrollArea().left, 0, 17, 23));
    EXPECT_EQ(next->geometry().left(), tabs->ScrollArea().left + 17);
    // At the first tab there is nothing to go back to, so only the next button is enabled.
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(tabs->GetItemText(5), CString(L"Pqr")); // titles show in full

    // FALSE scrolls by one tab, while TRUE, used below, goes all the way to that end.
    tabs->OnScrollButton(KQTAB_NEXT_ID, FALSE);
    EXPECT_TRUE(tabs->IsScrollMode()) << tabs->GetWidget()->width();
    EXPECT_EQ(tabs->FirstVisible(), 1);
    EXPECT_TRUE(prev->isEnabled());
    RECT hidden{};
    // A tab scrolled off the left has no rectangle; GetTabRect fails for it, so callers must check
    // the result.
    EXPECT_FALSE(tabs->GetTabRect(0, &hidden));
    tabs->OnScrollButton(KQTAB_NEXT_ID, TRUE);
    RECT last{};
    ASSERT_TRUE(tabs->GetTabRect(5, &last));
    // Scrolled to the end, the last tab lies wholly before the buttons with more than 14 pixels to
    // spare.
    EXPECT_LT(last.right + 14, tabs->ScrollArea().left);
    EXPECT_FALSE(next->isEnabled());
    tabs->OnScrollButton(KQTAB_PREV_ID, TRUE);
    EXPECT_EQ(tabs->FirstVisible(), 0);
    // A click on a scroll button arrives as the button's command.
    const QPointF p(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(next, &press);
    QApplication::sendEvent(next, &release);
    // The command is posted, not sent, so the queue has to be emptied before the scroll position
    // is read.
    KQCtlDispatchPosted();
    EXPECT_EQ(tabs->FirstVisible(), 1);
}

TEST_F(TabTest, AClickSelectsUnlessTheParentRefuses)
{
    CKqTabCtrl* tabs = MakeTabs(600, {L"One", L"Two", L"Three"});
    ASSERT_NE(tabs, nullptr);
    tabs->SetCurSel(0);
    RECT r{};
    ASSERT_TRUE(tabs->GetTabRect(2, &r));
    EXPECT_EQ(tabs->HitTestTab(POINT{r.left + 20, 10}), 2);
    // x = 590 is still inside the 600-pixel strip but to the right of the last tab, which gives
    // -1.
    EXPECT_EQ(tabs->HitTestTab(POINT{590, 10}), -1);
    int refusals = 0;
    // A nonzero answer to KQ_TCN_SELCHANGING refuses the change. The notification struct is
    // reached through lParam, so it is read while the message is being handled.
    m_handler = [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == KQ_WM_NOTIFY && reinterpret_cast<KQTABNOTIFY*>(lParam)->code == KQ_TCN_SELCHANGING) {
            ++refusals;
            return 1;
        }
        return 0;
    };
    const QPointF at(r.left + 20, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and the press alone selects, so the outcome can be checked
    // without a release or a dispatch.
    QApplication::sendEvent(tabs->GetWidget(), &press);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(tabs->GetCurSel(), 0);
    m_handler = nullptr;
    m_messages.clear();
    QApplication::sendEvent(tabs->GetWidget(), &press);
    EXPECT_EQ(tabs->GetCurSel(), 2);
    VARIANT read = VarI4(0);
    tabs->GetValue(&read);
    // The control's value is the index of the selected tab.
    EXPECT_EQ(read.lVal, 2);
    // An accepted click is reported to the dialog with exactly one notify code.
    EXPECT_EQ(NotifyCodes().size(), 1u);
    // One tab draws nothing of the strip: the background shows.
    CKqTabCtrl* single = MakeTabs(100, {L"Only"});
    m_dialog->show();
    const QImage face = single->GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(face.pixel(40, 10)), QColor(171, 168, 166));
    // More tabs draw the sheet's pieces: the selected tab's middle comes from (292, 1).
    const QImage strip = tabs->GetWidget()->grab().toImage();
    // The rectangle is read again because the selection has changed since it was first taken.
    ASSERT_TRUE(tabs->GetTabRect(2, &r));
    // In the test sheet the red channel holds the column modulo 256, so column 292 shows as 36.
    EXPECT_EQ(qRed(strip.pixel(r.right - 2, 1)), 292 % 256);
}

TEST_F(TabTest, TheTabMessagesAnswerOnTheHandleAndPagesFillThePageArea)
{
    CKqTabCtrl* tabs = MakeTabs(600, {});
    ASSERT_NE(tabs, nullptr);
    HWND window = tabs->GetCtlWindow();
    // The page is a plain child of the strip's widget, made before there are any tabs. Its parent
    // owns it, so it is not deleted here.
    auto* page = new QWidget(tabs->GetWidget());
    wchar_t first[] = L"First";
    wchar_t second[] = L"Second";
    KQTCITEMW item{KQ_TCIF_TEXT, 0, 0, first, 0, -1, 0};
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    item.text = second;
    // An index past the end is no error: 9 with one tab present appends, and the answer is the
    // real index, 1.
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item)), 1);
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(tabs->GetFullTitle(1), CString(L"Second"));
    const RECT& area = tabs->PageRect();
    // RECT edges on the right and bottom are exclusive, so width and height are plain differences.
    EXPECT_EQ(page->geometry(), QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
    // The flags start at 99 so that the 0 expected below can only have been written by the
    // control.
    KQTCHITTESTINFO hit{{590, 10}, 99};
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, 0u);
    RECT r{};
    ASSERT_TRUE(tabs->GetTabRect(1, &r));
    hit.pt = POINT{r.left + 20, 10};
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, KQ_TCHT_ONITEM);
    // The answer is the previous selection. It is 0 because the first tab inserted became the
    // selected one by itself.
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TCM_SETCURSEL, 1, 0), 0);
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TCM_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(KQCtlSendMessage(window, KQ_TCM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(tabs->GetItemCount(), 0);
    // Deleting all tabs has to empty the per-tab records too, or the next tab inserted would meet
    // old ones.
    EXPECT_TRUE(tabs->m_titles.empty());
    EXPECT_TRUE(tabs->m_udvState.empty());
}

TEST_F(TabTest, VerticalTabsShortenTitlesToTheColumn)
{
    CKqTabCtrl* tabs = MakeTabs(400, {L"Short", L"A very long title that cannot fit", L"Abc"});
    ASSERT_NE(tabs, nullptr);
    m_messages.clear();
    SetIndexed(tabs, KQTABPROP_TabStyle, -1, Short(3));
    EXPECT_EQ(tabs->ColumnWidth(), 125);
    // The parent is told to lay itself out again.
    bool sized = false;
    for (const Message& m : m_messages)
        sized = sized || (m.message == 0x0005 && m.lParam == ((60 << 16) | 400));
    EXPECT_TRUE(sized);
    const CString shown = tabs->GetItemText(1);
    EXPECT_EQ(shown.substr(shown.size() - 2), std::wstring(L".."));
    EXPECT_EQ(tabs->GetItemText(0), CString(L"Short"));
    RECT r{};
    ASSERT_TRUE(tabs->GetTabRect(1, &r));
    // Tabs stack downwards below the band in steps of 36 pixels, so tab 1 starts one step down.
    EXPECT_EQ(r.top, tabs->BandRect().bottom + 36);
    EXPECT_EQ(r.right, 125);
    EXPECT_EQ(tabs->HitTestTab(POINT{20, r.top + 20}), 1);
    // Vertical tabs do not switch to scrolling, although three steps of 36 pixels need 108 and the
    // bar is 60 high.
    EXPECT_FALSE(tabs->IsScrollMode());
    // Style 4 draws the band's piece once at its left end.
    m_dialog->resize(420, 200);
    tabs->GetWidget()->resize(400, 160);
    SetIndexed(tabs, KQTABPROP_TabStyle, -1, Short(4));
    m_dialog->show();
    const QImage face = tabs->GetWidget()->grab().toImage();
    const RECT& band = tabs->BandRect();
    // Pixel 20 of the band comes from sheet column 519 + 20 = 539, whose red value is 539 - 512 =
    // 27.
    EXPECT_EQ(qRed(face.pixel(band.left + 20, 5)), 519 + 20 - 512); // from the sheet at (539, 22)
    // Near the right end the background shows, so the piece is neither repeated nor stretched
    // across the band.
    EXPECT_EQ(QColor(face.pixel(band.right - 5, 5)), QColor(171, 168, 166));
}

TEST_F(TabTest, ButtonStylesSelectThroughTheirTabButtons)
{
    CKqTabCtrl* tabs = MakeTabs(500, {L"One", L"Two", L"Three"});
    ASSERT_NE(tabs, nullptr);
    SetIndexed(tabs, KQTABPROP_TabStyle, -1, Short(2));
    // Switching to style 2 gives the tabs already present a button each; nothing has to be
    // inserted again.
    ASSERT_NE(tabs->GetTabButton(2), nullptr);
    m_dialog->show();
    QWidget* third = KQCtlWidgetFromWindow(tabs->GetTabButton(2));
    EXPECT_EQ(third->property("text").toString(), QStringLiteral("Three"));
    const QPointF p(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(third, &press);
    QApplication::sendEvent(third, &release);
    // As with the scroll buttons, the click reaches the strip as a posted command, and the
    // selection changes on dispatch.
    KQCtlDispatchPosted();
    EXPECT_EQ(tabs->GetCurSel(), 2);
    EXPECT_TRUE(qobject_cast<QPushButton*>(third)->isChecked());
    // A button moves with its tab; a tab removed takes its button along.
    HWND button = tabs->GetTabButton(1);
    // The button belonged to Two at index 1; inserting Zero in front moves Two, and the button
    // with it, to 2.
    tabs->InsertItem(0, L"Zero");
    EXPECT_EQ(tabs->GetTabButton(2), button);
    EXPECT_TRUE(tabs->DeleteItem(2));
    EXPECT_FALSE(KQCtlIsWindow(button));
    // Three buttons for three tabs: the inserted tab got one of its own, and the deleted tab's
    // entry is gone.
    EXPECT_EQ(tabs->m_tabButtons.size(), 3u);
    // Back to the slanted strip: no tab buttons.
    SetIndexed(tabs, KQTABPROP_TabStyle, -1, Short(0));
    EXPECT_TRUE(tabs->m_tabButtons.empty());
}

} // namespace
