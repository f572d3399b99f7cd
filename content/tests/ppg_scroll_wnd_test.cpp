// The pages' scroll window on the offscreen platform: which bars it shows for
// a virtual area, how far requests and the wheel move it, and that the pages
// move with it.
#include "ui/ppg_scroll_wnd.h"

#include <tovaline_testing/offscreen_app.h>

#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

namespace {

using dovrik::CKQPPGScrollWnd;

constexpr DWORD kChildVisible = 0x40000000 | 0x10000000;

class PpgScrollWnd : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(400, 300);
        m_window = new CKQPPGScrollWnd();
        ASSERT_TRUE(m_window->Create(L"pages", kChildVisible, RECT{0, 0, 200, 100}, m_parent.get(), 1));
        m_parent->show();
    }
    void TearDown() override
    {
        m_parent.reset();
        OffscreenApplicationTest::TearDown();
    }
    // A virtual area larger than the window both ways.
    void MakeLarge() { m_window->SetScrollSize(SIZE{1000, 1000}); }
    LONG Y()
    {
        LONG x = 0;
        LONG y = 0;
        m_window->GetScrollPosition(&x, &y);
        return y;
    }
    LONG X()
    {
        LONG x = 0;
        m_window->GetScrollPosition(&x, nullptr);
        return x;
    }

    std::unique_ptr<QWidget> m_parent;
    CKQPPGScrollWnd* m_window = nullptr;
};

TEST_F(PpgScrollWnd, BarsFollowTheVirtualArea)
{
    const int e = m_window->BarExtent();
    struct Case {
        LONG cx, cy;
        bool horz, vert;
    };
    const Case cases[] = {
        {200, 50, true, false},          // exactly as wide as the window
        {150, 80, false, false},         // smaller both ways
        {150, 100, false, true},         // exactly as high
        {200 - e, 120, true, true},      // the vertical bar takes the width away
        {250, 100 - e, true, true},      // the horizontal bar takes the height away
        {250, 100 - e - 1, true, false}, // still fits under the horizontal bar
    };
    for (const Case& c : cases) {
        m_window->SetScrollPosition(30, 30);
        m_window->SetScrollSize(SIZE{c.cx, c.cy});
        EXPECT_EQ(m_window->IsHorizontalBarShown(), c.horz) << c.cx << "x" << c.cy;
        EXPECT_EQ(m_window->IsVerticalBarShown(), c.vert) << c.cx << "x" << c.cy;
        EXPECT_EQ(m_window->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.horz);
        EXPECT_EQ(m_window->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.vert);
        if (!c.horz && !c.vert) {
            EXPECT_EQ(X(), 0);
            EXPECT_EQ(Y(), 0);
        }
    }
}

TEST_F(PpgScrollWnd, CreationNeedsAParentAndKeepsThumbsGrabbable)
{
    CKQPPGScrollWnd orphan;
    EXPECT_FALSE(orphan.Create(L"pages", kChildVisible, RECT{0, 0, 10, 10}, nullptr, 1));
    EXPECT_FALSE(m_window->Create(L"again", kChildVisible, RECT{0, 0, 10, 10}, m_parent.get(), 1));
    EXPECT_EQ(m_window->parentWidget(), m_parent.get());
    EXPECT_EQ(m_window->geometry(), QRect(0, 0, 200, 100));
    EXPECT_TRUE(m_window->isVisible());
    for (QScrollBar* bar : {m_window->horizontalScrollBar(), m_window->verticalScrollBar()})
        EXPECT_EQ(bar->style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, bar), 12);
}

TEST_F(PpgScrollWnd, RequestsMoveOneBarWithinItsLimit)
{
    MakeLarge();
    const LONG limit = m_window->GetScrollLimit(dovrik::KQ_SB_VERT);
    const LONG page = m_window->GetScrollPage(dovrik::KQ_SB_VERT);
    ASSERT_EQ(page, 100 - m_window->BarExtent());
    ASSERT_EQ(limit, 1000 - page);
    struct Case {
        LONG from;
        UINT code;
        LONG thumb;
        LONG to;
    };
    const Case cases[] = {
        {4, dovrik::KQ_SB_LINEUP, 0, 0},
        {20, dovrik::KQ_SB_LINEUP, 0, 14},
        {20, dovrik::KQ_SB_LINEDOWN, 0, 26},
        {limit - 2, dovrik::KQ_SB_LINEDOWN, 0, limit},
        {page + 5, dovrik::KQ_SB_PAGEUP, 0, 5},
        {10, dovrik::KQ_SB_PAGEUP, 0, 0},
        {10, dovrik::KQ_SB_PAGEDOWN, 0, 10 + page},
        {limit - 1, dovrik::KQ_SB_PAGEDOWN, 0, limit},
        {10, dovrik::KQ_SB_THUMBTRACK, 5000, limit},
        {10, dovrik::KQ_SB_THUMBTRACK, -5, 0},
        {10, dovrik::KQ_SB_THUMBTRACK, 77, 77},
        {10, dovrik::KQ_SB_TOP, 0, 0},
        {10, dovrik::KQ_SB_BOTTOM, 0, limit},
        {10, dovrik::KQ_SB_THUMBPOSITION, 300, 10},
        {10, dovrik::KQ_SB_ENDSCROLL, 300, 10},
    };
    for (const Case& c : cases) {
        m_window->SetScrollPosition(0, c.from);
        ASSERT_EQ(Y(), c.from);
        m_window->OnScroll(dovrik::KQ_SB_VERT, c.code, c.thumb);
        EXPECT_EQ(Y(), c.to) << "code " << c.code << " from " << c.from;
        EXPECT_EQ(X(), 0);
    }
}

TEST_F(PpgScrollWnd, TheWheelScrollsSixPerNotchOrAPageWithControl)
{
    MakeLarge();
    const LONG page = m_window->GetScrollPage(dovrik::KQ_SB_VERT);
    const LONG hpage = m_window->GetScrollPage(dovrik::KQ_SB_HORZ);
    struct Case {
        Qt::KeyboardModifiers keys;
        short delta;
        LONG x, y;
    };
    // Moves from (300, 300).
    const Case cases[] = {
        {Qt::NoModifier, -120, 0, 6},
        {Qt::NoModifier, 120, 0, -6},
        {Qt::NoModifier, 60, 0, -3},
        {Qt::NoModifier, 10, 0, 0},
        {Qt::ControlModifier, -120, 0, page},
        {Qt::ShiftModifier, -120, 6, 0},
        {Qt::ShiftModifier | Qt::ControlModifier, 120, -hpage, 0},
    };
    for (const Case& c : cases) {
        m_window->SetScrollPosition(300, 300);
        EXPECT_TRUE(m_window->OnMouseWheel(c.keys, c.delta));
        EXPECT_EQ(X(), 300 + c.x) << c.delta;
        EXPECT_EQ(Y(), 300 + c.y) << c.delta;
    }

    // A real wheel event takes the same road.
    m_window->SetScrollPosition(100, 100);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_window->viewport(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(Y(), 106);
}

TEST_F(PpgScrollWnd, ShiftCountsOnlyWithAHorizontalBar)
{
    m_window->SetScrollSize(SIZE{150, 1000}); // a vertical bar only
    ASSERT_FALSE(m_window->IsHorizontalBarShown());
    EXPECT_TRUE(m_window->OnMouseWheel(Qt::ShiftModifier, -120));
    EXPECT_EQ(Y(), 6);
    m_window->SetScrollSize(SIZE{1000, 50}); // a horizontal bar only
    ASSERT_FALSE(m_window->IsVerticalBarShown());
    EXPECT_TRUE(m_window->OnMouseWheel(Qt::NoModifier, -120));
    EXPECT_EQ(X(), 6);
    m_window->SetScrollSize(SIZE{10, 10}); // no bar
    EXPECT_FALSE(m_window->OnMouseWheel(Qt::NoModifier, -120));
}

TEST_F(PpgScrollWnd, DisabledScrollingHidesBothBarsAndIgnoresTheWheel)
{
    MakeLarge();
    m_window->SetScrollPosition(40, 50);
    m_window->EnableScrolling(FALSE);
    EXPECT_FALSE(m_window->IsScrollingEnabled());
    EXPECT_FALSE(m_window->IsHorizontalBarShown());
    EXPECT_FALSE(m_window->IsVerticalBarShown());
    EXPECT_EQ(m_window->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(X(), 0);
    EXPECT_EQ(Y(), 0);
    EXPECT_FALSE(m_window->OnMouseWheel(Qt::NoModifier, -120));
    m_window->SetScrollPosition(40, 50);
    EXPECT_EQ(Y(), 0);

    m_window->EnableScrolling(TRUE);
    EXPECT_TRUE(m_window->IsVerticalBarShown());
    m_window->SetScrollPosition(40, 50);
    EXPECT_EQ(Y(), 50);
}

TEST_F(PpgScrollWnd, HostedPagesMoveWithThePosition)
{
    auto* page = new QWidget(m_window->PageParent());
    page->setGeometry(0, 0, 1000, 1000);
    page->show();
    MakeLarge();
    m_window->SetScrollPosition(30, 40);
    EXPECT_EQ(page->pos(), QPoint(-30, -40));
    m_window->OnScroll(dovrik::KQ_SB_VERT, dovrik::KQ_SB_TOP, 0);
    EXPECT_EQ(page->pos(), QPoint(-30, 0));
    // A taller window needs less scrolling: the position comes into the new limit.
    m_window->SetScrollPosition(1000, 1000);
    m_window->resize(200, 600);
    const LONG limit = 1000 - (600 - m_window->BarExtent());
    EXPECT_EQ(m_window->GetScrollLimit(dovrik::KQ_SB_VERT), limit);
    EXPECT_EQ(Y(), limit);
    EXPECT_EQ(page->pos().y(), -limit);
}

} // namespace
