/*
 * Feeds made-up monitor lists to the display manager through a replaceable source function and
 * checks the layout, rectangles and window placement that come out. The layout is cached for the
 * whole process, so a changed list counts only after KQClearDualMonitorSpec. Both fixtures
 * therefore put back the default source and clear the cache in their teardown. The window tests
 * run under an offscreen application and also cover the layout taken from Qt's own screens.
 */
#include <corbel/multi_display.h>

#include <tovaline_testing/offscreen_app.h>

#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// The display source is a plain function without a context argument, so its data has to live at
// file scope.
std::vector<CDisplayInfo> g_monitors;
// This is only the result ListMonitors reports; the list is filled even when it is false.
bool g_listable = true;
int g_reads = 0;

bool ListMonitors(std::vector<CDisplayInfo>& out)
{
    ++g_reads;
    out = g_monitors;
    return g_listable;
}

// RECT has no comparison of its own; tuples compare edge by edge, and LONG edges match int
// literals.
auto Edges(const RECT& r)
{
    return std::make_tuple(r.left, r.top, r.right, r.bottom);
}

// Exposes the protected steps and fills the layout from a given list.
class Manager : public CMultiDisplayManager {
public:
    using CMultiDisplayManager::_IsTouched;
};

class Displays : public ::testing::Test {
protected:
    // The cache is cleared last, so the next query has to go through ListMonitors and sees this
    // list.
    void Use(std::vector<CDisplayInfo> monitors)
    {
        g_monitors = std::move(monitors);
        g_listable = true;
        CMultiDisplayManager::SetDisplaySource(&ListMonitors);
        KQClearDualMonitorSpec();
    }
    void TearDown() override
    {
        CMultiDisplayManager::SetDisplaySource(nullptr);
        KQClearDualMonitorSpec();
    }
};

const CDisplayInfo kPrimary{true, RECT{0, 0, 1920, 1040}};

TEST_F(Displays, CommonRectangleJoinsATouchingNeighbour)
{
    struct Case {
        const char* what;
        RECT second;
        std::tuple<LONG, LONG, LONG, LONG> common;
    } cases[] = {
        {"side by side", RECT{1920, 0, 3200, 1024}, {0, 0, 3200, 1024}},
        {"above", RECT{0, -1080, 1920, 0}, {0, -1080, 1920, 1040}},
        {"gap", RECT{1930, 0, 3850, 1040}, {0, 0, 1920, 1040}},
        {"too small", RECT{1920, 0, 2500, 500}, {0, 0, 1920, 1040}},
    };
    for (const Case& c : cases) {
        Use({kPrimary, {false, c.second}});
        Manager manager;
        RECT out{};
        manager.GetCommonRectangle(out, false, false);
        // Side by side, the join runs 0 to 3200 across but takes the lower of the bottoms 1040 and
        // 1024, so it stays inside both monitors. The gap of 10 and the 580 by 500 neighbour both
        // fall back to the primary.
        EXPECT_EQ(Edges(out), c.common) << c.what;
        // With the last argument true the primary's rectangle comes back even where a join is
        // possible.
        manager.GetCommonRectangle(out, false, true);
        EXPECT_EQ(Edges(out), std::make_tuple(0, 0, 1920, 1040)) << c.what;
    }
}

TEST_F(Displays, TouchingCountsSharedEndPointsAndCorners)
{
    EXPECT_TRUE(Manager::_IsTouched(RECT{0, 0, 10, 10}, RECT{10, 10, 20, 20})); // a corner
    EXPECT_TRUE(Manager::_IsTouched(RECT{0, 0, 10, 10}, RECT{10, 5, 20, 20}));
    // The right and left edges meet at 10, but the heights 0 to 10 and 11 to 20 share no point.
    EXPECT_FALSE(Manager::_IsTouched(RECT{0, 0, 10, 10}, RECT{10, 11, 20, 20}));
    EXPECT_TRUE(Manager::_IsTouched(RECT{0, 0, 10, 10}, RECT{5, 10, 20, 20}));
    EXPECT_FALSE(Manager::_IsTouched(RECT{0, 0, 10, 10}, RECT{11, 10, 20, 20}));
    EXPECT_FALSE(Manager::_IsTouched(RECT{0, 0, 10, 10}, RECT{11, 0, 20, 10}));
}

TEST_F(Displays, MinimumSizesTakeEffectOnceTheMonitorsAreRead)
{
    Use({kPrimary, {false, RECT{1920, 0, 3200, 1024}}});
    Manager manager;
    manager.SetMinPossibleSize(100, 100, true); // overwritten by reading the monitors
    RECT out{};
    manager.GetCommonRectangle(out, false, false);
    EXPECT_EQ(Edges(out), std::make_tuple(0, 0, 3200, 1024));
    // The values act as percentages of the primary: 100 asks for a height of 1040, which the
    // join's 1024 misses.
    manager.SetMinPossibleSize(100, 100, true); // now: the join is less high than the primary
    manager.GetCommonRectangle(out, false, false);
    EXPECT_EQ(Edges(out), std::make_tuple(0, 0, 1920, 1040));
    // 98 percent of 1040 is 1019.2, so a height of 1024 is enough.
    manager.SetMinPossibleSize(100, 98, true);
    manager.GetCommonRectangle(out, false, false);
    EXPECT_EQ(Edges(out), std::make_tuple(0, 0, 3200, 1024));
}

TEST_F(Displays, LayoutIsReadOnceUntilCleared)
{
    Use({kPrimary});
    g_reads = 0;
    // The second rectangle starts non-zero so that its clearing shows.
    RECT p{}, s{1, 2, 3, 4};
    EXPECT_EQ(KQGetDualMonitorSpec(&p, &s), 0);
    EXPECT_EQ(Edges(p), std::make_tuple(0, 0, 1920, 1040));
    EXPECT_EQ(Edges(s), std::make_tuple(0, 0, 0, 0));
    // Both outputs are optional; the result alone tells whether there is a second monitor.
    EXPECT_EQ(KQGetDualMonitorSpec(nullptr, nullptr), 0);
    EXPECT_EQ(g_reads, 1);
    g_monitors.push_back({false, RECT{1920, 0, 3840, 1080}});
    EXPECT_EQ(KQGetDualMonitorSpec(nullptr, &s), 0); // still the old layout
    KQClearDualMonitorSpec();
    EXPECT_EQ(KQGetDualMonitorSpec(&p, &s), 1);
    EXPECT_EQ(Edges(s), std::make_tuple(1920, 0, 3840, 1080));
    EXPECT_EQ(g_reads, 2);

    // Monitors that cannot be listed: one primary display stands in.
    g_listable = false;
    // The list still holds two monitors, so the missing secondary shows that a failed read's
    // entries are not used.
    KQClearDualMonitorSpec();
    Manager manager;
    EXPECT_TRUE(manager.GetPrimaryRectangle(p));
    EXPECT_FALSE(manager.GetSecondaryRectangle(s));
    EXPECT_EQ(Edges(s), std::make_tuple(0, 0, 0, 0));
}

TEST_F(Displays, NoPrimaryGivesEmptyRectangles)
{
    Use({{false, RECT{0, 0, 800, 600}}});
    Manager manager;
    RECT out{9, 9, 9, 9};
    EXPECT_FALSE(manager.GetPrimaryRectangle(out));
    EXPECT_EQ(Edges(out), std::make_tuple(0, 0, 0, 0));
    manager.GetCommonRectangle(out, false, false);
    EXPECT_EQ(Edges(out), std::make_tuple(0, 0, 0, 0));
}

class DisplayWindows : public tovaline_test::OffscreenApplicationTest {
protected:
    void TearDown() override
    {
        CMultiDisplayManager::SetDisplaySource(nullptr);
        KQClearDualMonitorSpec();
        OffscreenApplicationTest::TearDown();
    }
};

TEST_F(DisplayWindows, CentresOnTheWorkAreasMidpoint)
{
    g_monitors = {{true, RECT{100, 40, 2020, 1080}}, {false, RECT{2020, 0, 3300, 1024}}};
    g_listable = true;
    // Nothing is cleared here, unlike in Use; this relies on the cache having been left empty by
    // the teardowns.
    CMultiDisplayManager::SetDisplaySource(&ListMonitors);
    QWidget window;
    window.resize(400, 300);
    ASSERT_EQ(KQDualMonitorCenterWindow(&window), 1);
    // Only the primary counts: x is 100 + 760 = 860 and y is 40 + 370 = 410.
    EXPECT_EQ(window.pos(), QPoint(100 + (1920 - 400) / 2, 40 + (1040 - 300) / 2));

    g_monitors.pop_back(); // one monitor: left alone
    KQClearDualMonitorSpec();
    window.move(7, 8);
    EXPECT_EQ(KQDualMonitorCenterWindow(&window), 0);
    EXPECT_EQ(window.pos(), QPoint(7, 8));
    EXPECT_EQ(KQDualMonitorCenterWindow(nullptr), 0);

    // The framed common rectangle is wider by the style's frame on each side.
    Manager manager;
    RECT plain{}, framed{};
    manager.GetCommonRectangle(plain, false, false);
    manager.GetCommonRectangle(framed, true, false);
    EXPECT_EQ(plain.left - framed.left, framed.right - plain.right);
    EXPECT_EQ(plain.top - framed.top, framed.bottom - plain.bottom);
    // A style may have no frame at all, so zero is accepted.
    EXPECT_GE(plain.left - framed.left, 0);
}

TEST_F(DisplayWindows, QtScreensAreTheDefaultLayoutAndCompositionIsTriedOnce)
{
    CMultiDisplayManager::SetDisplaySource(nullptr);
    Manager manager;
    RECT primary{};
    ASSERT_TRUE(manager.GetPrimaryRectangle(primary));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // RECT's right and bottom lie one past the last pixel, while QRect::right() is left + width -
    // 1, hence the sums.
    EXPECT_EQ(Edges(primary),
              std::make_tuple(area.left(), area.top(), area.left() + area.width(), area.top() + area.height()));

    QWidget viewer;
    KQPrepareViewerToDWM(&viewer, 1);
    KQPrepareViewerToDWM(&viewer, 1);
    EXPECT_TRUE(KQAeroForOpenGL().HasFailed());
    // The second call finds the recorded failure and does not try again.
    EXPECT_EQ(KQAeroForOpenGL().Attempts(), 1);
}

} // namespace
