// The list bar: its rows and custom area, the parent's say over a selection,
// and the mouse.
#include <ctrl/list_bar.h>

#include <tovaline_testing/offscreen_app.h>
#include <wickel/windows.h>

#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace list_bar_test {

// Runs the list bar under a parent with a window procedure and checks what the two tell each
// other. A selection sends the parent a record, which the procedure checks, copies into heard and
// hands to answer; answer may refuse with a nonzero result, supply a window or change the new
// index. The tests set answer, call Select or send mouse events, and then read heard and the bar.
// The expected rectangles follow from a bar of 120 by 300 with three rows of 22.
constexpr int kId = 31;

// The parent owns bar and page, so both raw pointers are valid only until TearDown resets it.
class ListBar : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        parent = std::make_unique<QWidget>();
        parent->resize(200, 300);
        // The lambda reads bar when a notification arrives, not now, so it can be installed before
        // the bar exists.
        KQCtlSetWindowProc(KQCtlWindowFromWidget(parent.get()),
                           [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                               if (message != KQ_WM_NOTIFY)
                                   return 0;
                               auto* record = reinterpret_cast<NMKQLISTBAR*>(lParam);
                               EXPECT_EQ(static_cast<int>(wParam), kId);
                               EXPECT_EQ(record->code, KQLISTBAR_SELCHANGING);
                               EXPECT_EQ(record->hwndFrom, bar->Window());
                               EXPECT_EQ(record->hWndNew, nullptr);
                               // Copied before answer runs, so heard keeps what the bar sent and
                               // not what the answer wrote into the record.
                               heard.push_back(*record);
                               // With no answer set, 0 accepts the selection and hWndNew stays
                               // null, so no window is supplied.
                               return answer ? answer(*record) : 0;
                           });
        bar = new CKQListBar(parent.get(), kId);
        bar->setGeometry(0, 0, 120, 300);
        for (const wchar_t* caption : {L"One", L"Two", L"Three"})
            bar->AddButton(caption);
        page = new QWidget(parent.get());
        page->hide();
    }
    void TearDown() override
    {
        parent.reset();
        OffscreenApplicationTest::TearDown();
    }
    // A RECT leaves out its right and bottom edges while QRect's corner constructor includes them,
    // hence the minus 1: top 234 and bottom 256 give a height of 22.
    static QRect Rect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
    QRect Item(int index) const
    {
        RECT r{};
        EXPECT_TRUE(bar->GetItemRect(index, &r));
        return Rect(r);
    }
    // A press reports the left button as held; a release names it as the cause but no longer as
    // held, and a move has no button, as in Qt's own events.
    void Mouse(QEvent::Type type, QPoint at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), bar->mapToGlobal(QPointF(at)), button,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
    }
    // The parent's answer: shows `page` for every selection.
    void ShowPage()
    {
        answer = [this](NMKQLISTBAR& record) -> LRESULT {
            record.hWndNew = KQCtlWindowFromWidget(page);
            return 0;
        };
    }
    std::unique_ptr<QWidget> parent;
    CKQListBar* bar = nullptr;
    QWidget* page = nullptr;
    std::vector<NMKQLISTBAR> heard;
    std::function<LRESULT(NMKQLISTBAR&)> answer;
};

TEST_F(ListBar, WithNothingSelectedTheButtonsSitAtTheBottom)
{
    RECT area{};
    ASSERT_TRUE(bar->GetCustomAreaRect(&area, TRUE));
    // Three rows of 22 take 66 at the bottom and leave 234, so row 0 starts at 234 and row 2 at
    // 278.
    EXPECT_EQ(Rect(area), QRect(0, 0, 120, 300 - 66));
    EXPECT_EQ(Item(0), QRect(0, 234, 120, 22));
    EXPECT_EQ(Item(2), QRect(0, 278, 120, 22));
    RECT none{};
    EXPECT_FALSE(bar->GetItemRect(-1, &none));
    UINT where = 0;
    EXPECT_EQ(bar->HitTest(QPoint(5, 260), &where), 1);
    EXPECT_EQ(where, static_cast<UINT>(CKQListBar::HitButton));
    where = 77;
    // 400 lies below the bar's height of 300, so no row is hit and where keeps its 77.
    EXPECT_EQ(bar->HitTest(QPoint(5, 400), &where), -1);
    EXPECT_EQ(where, 77u);
}

TEST_F(ListBar, SelectingTheFirstPutsTheParentsWindowBetweenInsideAFrame)
{
    ShowPage();
    EXPECT_EQ(bar->Select(0), 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].nOld, -1);
    EXPECT_EQ(heard[0].nNew, 0);
    EXPECT_EQ(bar->GetSelectedItem(), 0);
    EXPECT_EQ(Item(0), QRect(0, 0, 120, 22));
    // Row 0 has gone to the top, and the two rows left at the bottom start at 300 - 44 = 256.
    EXPECT_EQ(Item(1), QRect(0, 256, 120, 22));
    EXPECT_EQ(Item(2), QRect(0, 278, 120, 22));
    // Reparented under the bar, shown, inside the 2-pixel frame.
    EXPECT_EQ(page->parentWidget(), bar);
    // The parent is not shown in this test, so isVisible can be false even for a shown page; not
    // being hidden is then enough.
    EXPECT_TRUE(page->isVisible() || !page->isHidden());
    // The space between the rows runs from 22 to 256. The frame takes 2 pixels at the left and the
    // top, which leaves 118 by 232.
    EXPECT_EQ(page->geometry(), QRect(2, 24, 118, 232));
    UINT where = 0;
    EXPECT_EQ(bar->HitTest(QPoint(1, 23), &where), 0);
    EXPECT_EQ(where, static_cast<UINT>(CKQListBar::HitFrame));
    EXPECT_EQ(bar->HitTest(QPoint(50, 100), &where), 0);
    EXPECT_EQ(where, static_cast<UINT>(CKQListBar::HitCustomArea));
    EXPECT_EQ(bar->HitTest(QPoint(5, 280), &where), 2);
    // The row below the selected one draws the cap that meets the frame.
    int cap = 0;
    bar->RowImages(1, &cap, nullptr);
    EXPECT_EQ(cap, 0);
    bar->RowImages(0, &cap, nullptr);
    EXPECT_EQ(cap, 1);
}

TEST_F(ListBar, AVetoKeepsTheOldSelectionButDeselectionCannotBeVetoed)
{
    ShowPage();
    bar->Select(1);
    const HWND shown = bar->GetControlWindow();
    ASSERT_NE(shown, nullptr);
    answer = [](NMKQLISTBAR&) -> LRESULT { return 1; };
    EXPECT_EQ(bar->Select(2), 1);
    EXPECT_EQ(bar->GetSelectedItem(), 1);
    EXPECT_EQ(bar->GetControlWindow(), shown);
    // A vetoed change is heard as well, and its record names the window that was on show at the
    // time.
    EXPECT_EQ(heard.back().hWndOld, shown);
    // The answer still returns 1 here, so the 0 and the empty selection show that it has no say in
    // a deselection.
    EXPECT_EQ(bar->Select(-1), 0);
    EXPECT_EQ(bar->GetSelectedItem(), -1);
    EXPECT_EQ(bar->GetControlWindow(), nullptr);
    // The parent may turn a selection into none.
    answer = [](NMKQLISTBAR& record) -> LRESULT {
        record.nNew = -1;
        return 0;
    };
    EXPECT_EQ(bar->Select(0), 0);
    EXPECT_EQ(bar->GetSelectedItem(), -1);
}

TEST_F(ListBar, SelectingTheSelectedRowAsksNothing)
{
    bar->Select(2);
    heard.clear();
    EXPECT_EQ(bar->Select(2), 0);
    EXPECT_TRUE(heard.empty());
    // Without a parent nothing is selected.
    CKQListBar orphan;
    orphan.AddButton(L"x");
    // The result is 0 here too, so only GetSelectedItem tells that nothing was selected.
    EXPECT_EQ(orphan.Select(0), 0);
    EXPECT_EQ(orphan.GetSelectedItem(), -1);
}

TEST_F(ListBar, AReleaseInsideThePressedRowSelectsItAndOutsideNothing)
{
    // Worked out before any selection, because selecting a row can move the rows.
    const QPoint second = Item(1).center();
    Mouse(QEvent::MouseButtonPress, second);
    EXPECT_EQ(bar->GetPressedItem(), 1);
    Mouse(QEvent::MouseButtonRelease, Item(2).center());
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(bar->GetPressedItem(), -1);
    Mouse(QEvent::MouseButtonPress, second);
    Mouse(QEvent::MouseButtonRelease, second);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(bar->GetSelectedItem(), 1);
}

TEST_F(ListBar, TheMouseMakesARowHotUntilItLeaves)
{
    Mouse(QEvent::MouseMove, Item(2).center());
    EXPECT_EQ(bar->GetHotItem(), 2);
    int cap = 0;
    int body = 0;
    bar->RowImages(2, &cap, &body);
    EXPECT_EQ(cap, 10);
    EXPECT_EQ(body, 11);
    Mouse(QEvent::MouseMove, QPoint(10, 10)); // the custom area
    EXPECT_EQ(bar->GetHotItem(), -1);
    // The move into the custom area has already cleared the hot row, so one is made hot again;
    // otherwise the leave event would prove nothing.
    Mouse(QEvent::MouseMove, Item(0).center());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_EQ(bar->GetHotItem(), -1);
    bar->RemoveAllButtons();
    EXPECT_EQ(bar->GetButtonCount(), 0);
}

TEST_F(ListBar, PaintsItsRowsAndArea)
{
    ShowPage();
    bar->Select(0);
    QImage image(bar->size(), QImage::Format_RGB32);
    // On a white ground, a pixel of another colour was painted by the bar. With row 0 selected, y
    // 285 falls in row 2 (278 to 299) and y 23 in the band above the page at 24.
    image.fill(Qt::white);
    bar->render(&image);
    EXPECT_NE(image.pixelColor(3, 285), QColor(Qt::white));   // a row's cap
    EXPECT_NE(image.pixelColor(110, 285), QColor(Qt::white)); // and its body
    EXPECT_NE(image.pixelColor(60, 23), QColor(Qt::white));   // the frame band
}

} // namespace list_bar_test
