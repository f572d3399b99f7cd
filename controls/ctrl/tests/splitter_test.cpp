// The splitter: its bar drawing, its own active pane, panes inserted and
// deleted at run time, the swallowed wheel and the notifications it passes on.
#include <ctrl/splitter.h>

#include <tovaline_testing/offscreen_app.h>
#include <wickel/grid.h>
#include <wickel/windows.h>

#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace splitter_test {

// Counts the wheel events that reach it.
class WheelWitness : public QWidget {
public:
    // Stays 0 as long as the splitter keeps wheel events to itself.
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        // Accepting the event ends its way up the widget tree here, so one wheel turn is counted
        // once.
        event->accept();
    }
};

// Gives each test a parent that counts wheel events and lets it build its splitters with Make. The
// bar images are static members of the splitter class, so they are saved before and put back after
// each test; otherwise colours set by one test would show up in others.
class Splitter : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        parent = std::make_unique<WheelWitness>();
        parent->resize(400, 300);
        for (int i = 0; i < 6; ++i)
            saved[i] = CKQSplitterWnd::m_arbmSplitPortion[i];
    }
    void TearDown() override
    {
        // The splitters go away with their parent before the shared images are put back.
        parent.reset();
        for (int i = 0; i < 6; ++i)
            CKQSplitterWnd::m_arbmSplitPortion[i] = saved[i];
        OffscreenApplicationTest::TearDown();
    }
    // Builds a splitter with empty panes as a child of parent, which owns it. A test may call this
    // more than once; the splitters then lie over each other, which does not matter when they are
    // drawn into images.
    CKQSplitterWnd* Make(Qt::Orientation orientation, int panes)
    {
        auto* splitter = new CKQSplitterWnd(orientation, parent.get());
        splitter->setGeometry(0, 0, 400, 300);
        for (int i = 0; i < panes; ++i)
            splitter->AddPane(new QWidget());
        return splitter;
    }
    // Returns a factory that creates the view as a child of the widget it is given and ignores the
    // context pointer.
    static KqSplitterViewFactory View()
    {
        return [](QWidget* parent, void*) -> QWidget* { return new QWidget(parent); };
    }
    // Reads the control id of the pane's window, which the splitter derives from the position as
    // 0xE900 + 16 * row + column.
    static int Id(QWidget* pane) { return KQCtlGetDlgCtrlID(KQCtlWindowFromWidget(pane)); }
    std::unique_ptr<WheelWitness> parent;
    QImage saved[6];
};

TEST_F(Splitter, OneRowDrawsUprightBarsAndSeveralRowsLyingOnes)
{
    const QColor colours[6] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
    for (int i = 0; i < 6; ++i) {
        // Images 0 to 2 belong to lying bars and 3 to 5 to upright ones. Within each group come
        // the first end, the middle and the last end.
        const bool lying = i < 3;
        const bool middle = i == 1 || i == 4;
        QImage image(lying ? (middle ? 80 : 20) : 10, lying ? 10 : (middle ? 80 : 20), QImage::Format_RGB32);
        image.fill(colours[i]);
        CKQSplitterWnd::m_arbmSplitPortion[i] = image;
    }
    CKQSplitterWnd* columns = Make(Qt::Horizontal, 2);
    // The bar is 100 long and its ends take 20 each, which leaves 60 for a middle image that is 80
    // long. The samples at 5, 50 and 95 therefore also show that the middle does not cover the far
    // end.
    QImage upright(10, 100, QImage::Format_RGB32);
    upright.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&upright);
        columns->OnDrawSplitter(&painter, CKQSplitterWnd::splitBar, QRect(0, 0, 10, 100));
    }
    EXPECT_EQ(upright.pixelColor(5, 5), QColor(Qt::cyan));
    EXPECT_EQ(upright.pixelColor(5, 50), QColor(Qt::magenta));
    EXPECT_EQ(upright.pixelColor(5, 95), QColor(Qt::yellow));

    CKQSplitterWnd* rows = Make(Qt::Vertical, 2);
    QImage lying(100, 10, QImage::Format_RGB32);
    lying.fill(Qt::white);
    {
        QPainter painter(&lying);
        rows->OnDrawSplitter(&painter, CKQSplitterWnd::splitBar, QRect(0, 0, 100, 10));
        // Uses the same rectangle as the bar, so anything drawn here would spoil the colours
        // checked below.
        rows->OnDrawSplitter(&painter, CKQSplitterWnd::splitBox, QRect(0, 0, 100, 10)); // draws nothing
    }
    EXPECT_EQ(lying.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(lying.pixelColor(50, 5), QColor(Qt::green));
    EXPECT_EQ(lying.pixelColor(95, 5), QColor(Qt::blue));
    rows->OnDrawSplitter(nullptr, CKQSplitterWnd::splitBar, QRect(0, 0, 100, 10)); // only invalidates
}

TEST_F(Splitter, BordersAreTwoFramesInTheBackgroundColour)
{
    CKQSplitterWnd* splitter = Make(Qt::Horizontal, 1);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        splitter->OnDrawSplitter(&painter, CKQSplitterWnd::splitBorder, QRect(0, 0, 20, 20));
    }
    // A COLORREF keeps red in its lowest byte, unlike a QRgb, so the parts are taken out one by
    // one.
    const COLORREF back = CKQSplitterWnd::m_backColor;
    const QColor expected(GetRValue(back), GetGValue(back), GetBValue(back));
    EXPECT_NE(back, 0u);
    EXPECT_EQ(image.pixelColor(0, 10), expected);
    EXPECT_EQ(image.pixelColor(1, 10), expected);
    EXPECT_EQ(image.pixelColor(19, 19), expected);
    // Columns 0 and 1 are covered by two frames of one pixel each, and the inside of the rectangle
    // is left untouched.
    EXPECT_EQ(image.pixelColor(2, 10), QColor(Qt::white));
}

TEST_F(Splitter, PanesCarryTheirRowAndColumnIdsAndTheActivePaneIsItsOwn)
{
    CKQSplitterWnd* splitter = Make(Qt::Horizontal, 3);
    EXPECT_EQ(splitter->GetRowCount(), 1);
    EXPECT_EQ(splitter->GetColumnCount(), 3);
    EXPECT_EQ(Id(splitter->GetPane(0, 2)), 0xE902);
    // Starts with 7 so that the test can tell a written -1 from a value that was never touched.
    int row = 7;
    int column = 7;
    EXPECT_EQ(splitter->GetActivePane(&row, &column), nullptr);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
    // Without a widget argument the active pane is looked up by row and column; a widget passed as
    // third argument, as below, wins over the position.
    splitter->SetActivePane(0, 1);
    EXPECT_EQ(splitter->GetActivePane(&row, &column), splitter->GetPane(0, 1));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
    // A window that is not one of its panes is kept but has no place.
    QWidget stranger;
    splitter->SetActivePane(0, 0, &stranger);
    EXPECT_EQ(splitter->GetActivePane(&row, nullptr), &stranger);
    EXPECT_EQ(row, -1);
    CKQSplitterWnd* rows = Make(Qt::Vertical, 2);
    // Row 1, column 0 gives 0xE900 + 16, which is 0xE910.
    EXPECT_EQ(Id(rows->GetPane(1, 0)), 0xE910);
    // Painted whole, its outer border in the background colour.
    QImage shot(400, 300, QImage::Format_RGB32);
    shot.fill(Qt::white);
    rows->render(&shot);
    const COLORREF back = CKQSplitterWnd::m_backColor;
    EXPECT_EQ(shot.pixelColor(0, 100), QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
}

TEST_F(Splitter, DeletingTheActiveColumnActivatesTheNextAndTheLastWrapsToTheFirst)
{
    CKQSplitterWnd* splitter = Make(Qt::Horizontal, 3);
    QWidget* third = splitter->GetPane(0, 2);
    splitter->SetActivePane(0, 1);
    // The third pane moves from column 2 to column 1, takes over the activation and has its id
    // changed from 0xE902 to 0xE901.
    splitter->DeleteColumnEx(1);
    EXPECT_EQ(splitter->GetColumnCount(), 2);
    int column = -1;
    EXPECT_EQ(splitter->GetActivePane(nullptr, &column), third);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(Id(third), 0xE901);
    QWidget* first = splitter->GetPane(0, 0);
    // Column 1 is now the last one, so there is no pane after it and the activation goes round to
    // column 0.
    splitter->DeleteColumnEx(1);
    EXPECT_EQ(splitter->GetActivePane(nullptr, &column), first);
    EXPECT_EQ(column, 0);
    splitter->DeleteColumnEx(5); // no such column: nothing
    EXPECT_EQ(splitter->GetColumnCount(), 1);
}

TEST_F(Splitter, InsertionAtTheEndSucceedsAndBeyondItFails)
{
    CKQSplitterWnd* splitter = Make(Qt::Horizontal, 3);
    splitter->DeleteColumnEx(0);
    // Two columns are left, so 2 is the end and still allowed, while 3 would leave a gap.
    EXPECT_FALSE(splitter->InsertColumnEx(3, View(), QSize(50, 50), nullptr));
    ASSERT_TRUE(splitter->InsertColumnEx(2, View(), QSize(50, 50), nullptr));
    EXPECT_EQ(splitter->GetColumnCount(), 3);
    QWidget* added = splitter->GetPane(0, 2);
    EXPECT_EQ(Id(added), 0xE902);
    // The splitter itself is not shown, so isVisible would be false. isVisibleTo asks whether the
    // pane would appear along with it.
    EXPECT_TRUE(added->isVisibleTo(splitter));
    ASSERT_TRUE(splitter->InsertColumnEx(0, View(), QSize(60, 50), nullptr));
    // Inserting at the front pushes the earlier addition from column 2 to 3, and its id has to
    // follow.
    EXPECT_EQ(Id(added), 0xE903);
    EXPECT_EQ(Id(splitter->GetPane(0, 0)), 0xE900);
    // No view, or rows in a splitter of columns: refused.
    EXPECT_FALSE(splitter->InsertColumnEx(
        0, [](QWidget*, void*) -> QWidget* { return nullptr; }, QSize(), nullptr));
    EXPECT_FALSE(splitter->InsertRowEx(0, View(), QSize(50, 50), nullptr));
    // Two columns after the deletion and two successful insertions make four; the refused calls
    // left nothing behind.
    EXPECT_EQ(splitter->GetColumnCount(), 4);
    CKQSplitterWnd* rows = Make(Qt::Vertical, 1);
    ASSERT_TRUE(rows->InsertRowEx(1, View(), QSize(10, 40), nullptr));
    EXPECT_EQ(rows->GetRowCount(), 2);
    rows->DeleteRowEx(0);
    EXPECT_EQ(rows->GetRowCount(), 1);
}

TEST_F(Splitter, TheWheelIsSwallowed)
{
    CKQSplitterWnd* splitter = Make(Qt::Horizontal, 2);
    // An angle of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(QPointF(5, 5), splitter->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt passes a wheel event on to the parent widget when the receiver ignores it, so the
    // splitter must accept it for the parent's count to stay 0.
    QCoreApplication::sendEvent(splitter, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(parent->wheels, 0);
}

TEST_F(Splitter, NotificationsGoOnToTheParentWithItsAnswer)
{
    CKQSplitterWnd* splitter = Make(Qt::Horizontal, 1);
    WPARAM seen = 0;
    KQCtlSetWindowProc(KQCtlWindowFromWidget(parent.get()), [&seen](HWND, UINT message, WPARAM wParam, LPARAM) {
        if (message == KQ_WM_NOTIFY)
            seen = wParam;
        return static_cast<LRESULT>(message == KQ_WM_NOTIFY ? 42 : 0);
    });
    // The message is sent to the splitter, but 42 comes from the parent's procedure, so the check
    // covers the way there and the way back.
    EXPECT_EQ(KQCtlSendMessage(splitter->Window(), KQ_WM_NOTIFY, 9, 0), 42);
    EXPECT_EQ(seen, 9u);
}

} // namespace splitter_test
