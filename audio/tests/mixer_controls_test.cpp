// The track strip's small controls: the router grid, the surround pad and the
// row of level meters.
#include "views/mixer_controls.h"

#include <corbel/desktop_accessors.h>
#include <wickel/vu_meter.h>

#include <tovaline_testing/offscreen_app.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sonvar::ColourOf;
using sonvar::CRouterCtrl;
using sonvar::CSurroundPan;
using sonvar::CVuCtrl;

// Runs the three controls offscreen under one plain parent widget. The tests build the controls on
// the stack with `parent` as their Qt parent, so a control is destroyed at the end of its test and
// leaves the parent's child list before `parent` itself is deleted in TearDown.
class MixerControls : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        // The base goes first because a QWidget cannot be constructed before the application
        // object exists.
        OffscreenApplicationTest::SetUp();
        parent = std::make_unique<QWidget>();
        parent->resize(200, 300);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the widget has to be gone before the base takes the application
        // down.
        parent.reset();
        OffscreenApplicationTest::TearDown();
    }
    std::unique_ptr<QWidget> parent;
};

// Routing with two outputs (rows) and one post-pan channel (column). `masks` is indexed by column
// and its bits are rows, so masks[0] = 1 routes column 0 to row 0. All eight masks are filled
// although one column exists, which lets a test see that the unused ones stay untouched.
TrackRoutingBlock TwoOutputsOneChannel()
{
    TrackRoutingBlock block{};
    block.output = CAudioChannelConfig(2, 0x3);
    block.postPan = CAudioChannelConfig(1, 0);
    for (int i = 0; i < 8; ++i)
        block.masks[i] = 1u << i;
    return block;
}

TEST_F(MixerControls, TheRouterLabelsChannelsByTheirLayout)
{
    // The argument is a layout number, not a channel count. The two happen to agree for 6, 7 and
    // 1, but layout 5 yields four labels, numbered instead of named.
    EXPECT_EQ(CRouterCtrl::ChannelLabels(6), (std::vector<std::wstring>{L"L", L"R", L"C", L"LFE", L"LS", L"RS"}));
    EXPECT_EQ(CRouterCtrl::ChannelLabels(7),
              (std::vector<std::wstring>{L"L", L"R", L"C", L"LFE", L"SC", L"SL", L"SR"}));
    EXPECT_EQ(CRouterCtrl::ChannelLabels(1), std::vector<std::wstring>{L"M"});
    EXPECT_EQ(CRouterCtrl::ChannelLabels(5), (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));
    EXPECT_TRUE(CRouterCtrl::ChannelLabels(0).empty());
    EXPECT_TRUE(CRouterCtrl::ChannelLabels(11).empty()) << "a layout without labels";
}

TEST_F(MixerControls, TheRouterDrawsACellForEachRoutedChannel)
{
    CRouterCtrl router(parent.get(), 31);
    router.resize(80, 60);
    const TrackRoutingBlock block = TwoOutputsOneChannel();
    router.SetRouting(&block);
    const QImage image = router.Render();
    const int w = router.CellWidth();
    const int h = router.CellHeight();
    // The pixel positions below are worked out from the cell size, so a cell too small to have an
    // interior ends the test here.
    ASSERT_GT(w, 4);
    ASSERT_GT(h, 4);
    const int m = std::min(w, h);
    const QColor cell = ColourOf(KQGetForegroundColor());
    const QColor background = ColourOf(KQGetBackgroundColor());
    // The middle of the cell of column 0, row 0 is filled; row 1 is not.
    const int x = (w - m + 3) / 2 + (m - 1) / 2;
    // The filled square has side m - 3 and is centred in the cell. With w = 20 and h = 16, m is
    // 16, x is 3 + 7 = 10 and y is 2 + 6 = 8, the middle of the cell. Adding h gives the same spot
    // in row 1.
    EXPECT_EQ(QColor(image.pixel(x, 2 + (m - 3) / 2)), cell);
    EXPECT_EQ(QColor(image.pixel(x, h + 2 + (m - 3) / 2)), background);
    // No second column.
    EXPECT_EQ(QColor(image.pixel(w + w / 2, h / 2)), background);
}

TEST_F(MixerControls, ARouterClickFlipsOneCellAndReportsIt)
{
    CRouterCtrl router(parent.get(), 31);
    router.resize(80, 60);
    const TrackRoutingBlock block = TwoOutputsOneChannel();
    router.SetRouting(&block);
    std::vector<int> reports;
    const TrackRoutingBlock* reported = nullptr;
    QObject::connect(&router, &CRouterCtrl::routingChanged, [&](int id, const TrackRoutingBlock* routing) {
        reports.push_back(id);
        reported = routing;
    });

    // Clicks are mapped to cells by dividing by the cell size, which is known only after painting.
    // Until then a click must change nothing and report nothing.
    router.ClickAt(QPoint(1, 1));
    EXPECT_TRUE(reports.empty()) << "no cell size before the first paint";
    EXPECT_EQ(router.Routing().masks[0], 1u);

    router.Render();
    const int w = router.CellWidth();
    const int h = router.CellHeight();
    // One pixel into column 1, and below one pixel into row 2: the first positions outside the one
    // by two grid.
    router.ClickAt(QPoint(w + 1, 1));
    EXPECT_TRUE(reports.empty()) << "only one column";
    router.ClickAt(QPoint(1, 2 * h + 1));
    EXPECT_TRUE(reports.empty()) << "only two rows";

    // Column 0, row 1: bit 1 of masks[0] flips, so 1 becomes 3. The signal carries the control's
    // id and a pointer to the router's own block, not a separate copy.
    router.ClickAt(QPoint(1, h + 1));
    ASSERT_EQ(reports, std::vector<int>{31});
    ASSERT_EQ(reported, &router.Routing());
    EXPECT_EQ(reported->masks[0], 3u);
    // Row 0 is already routed, so this click clears bit 0 and 3 becomes 2.
    router.ClickAt(QPoint(1, 1));
    EXPECT_EQ(router.Routing().masks[0], 2u);
    EXPECT_EQ(router.Routing().masks[1], 2u) << "other columns untouched";
}

TEST_F(MixerControls, TheSurroundPointIsClampedAndAnUnchangedPointDoesNotRepaint)
{
    CSurroundPan pad(parent.get(), 40);
    // The pad takes the shorter side of the rectangle. A side of 101 pixels gives positions 0 to
    // 100, so a coordinate of 0.01 is exactly one pixel.
    pad.Create(QRect(0, 0, 101, 120));
    EXPECT_EQ(pad.size(), QSize(101, 101)) << "square";
    float x = -1, y = -1, d = -1;
    pad.GetPoint(&x, &y, &d);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.5f);
    EXPECT_EQ(d, 0.0f);

    // x and y lie outside 0 to 1 and are brought to the nearest end, while the divergence is in
    // range and kept.
    pad.SetPoint(2.0f, -1.0f, 0.5f);
    pad.GetPoint(&x, &y, &d);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(d, 0.5f);
    const int paints = pad.PaintCount();
    EXPECT_GT(paints, 0);
    // The same point as the clamped one now stored, so there is nothing new to draw.
    pad.SetPoint(1.0f, 0.0f, 0.5f);
    EXPECT_EQ(pad.PaintCount(), paints);
    // The outline circle is the divergence's share of the pad, centred on the point.
    EXPECT_EQ(pad.HitRect().right - pad.HitRect().left, 50);
    EXPECT_EQ((pad.HitRect().left + pad.HitRect().right) / 2, 100);

    pad.SetPoint(0.5f, 0.5f, 0.0f);
    // Divergence 0 would give a circle of no width; the lower bound of a tenth keeps 10 pixels to
    // grab.
    EXPECT_EQ(pad.HitRect().right - pad.HitRect().left, 10) << "never below a tenth";
}

TEST_F(MixerControls, DraggingTheSurroundPointKeepsItsOffsetFromTheMouse)
{
    CSurroundPan pad(parent.get(), 40);
    pad.Create(QRect(0, 0, 101, 101));
    pad.Render();
    std::vector<int> phases;
    QObject::connect(&pad, &CSurroundPan::panChanged, [&](int id, int phase) {
        EXPECT_EQ(id, 40);
        phases.push_back(phase);
    });
    // The point is at (50, 50); the press is 5 pixels right of it.
    pad.ButtonDown(QPoint(55, 50));
    EXPECT_TRUE(pad.IsDragging());
    // The 5 pixel offset from the press is subtracted: 80 - 5 = 75 gives 0.75. Vertically the
    // offset is 0, so 25 gives 0.25.
    pad.MouseMove(QPoint(80, 25));
    float x = 0, y = 0, d = 0;
    pad.GetPoint(&x, &y, &d);
    EXPECT_FLOAT_EQ(x, 0.75f);
    EXPECT_FLOAT_EQ(y, 0.25f);
    // A drag may leave the pad; the point then stops at the edge and the drag goes on.
    pad.MouseMove(QPoint(500, -500));
    pad.GetPoint(&x, &y, &d);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.0f);
    pad.ButtonUp();
    EXPECT_FALSE(pad.IsDragging());
    // Phase 1 is the press, 0 a change during the drag and 2 the release. The two moves give the
    // two zeros.
    EXPECT_EQ(phases, (std::vector<int>{1, 0, 0, 2}));

    phases.clear();
    pad.MouseMove(QPoint(10, 10));
    EXPECT_TRUE(phases.empty()) << "no drag";
    pad.SetPoint(0.2f, 0.9f, 0.4f);
    // A double click moves the point to the middle of the top edge. It reports a single phase 0,
    // while the SetPoint before it reports nothing.
    pad.DoubleClick();
    pad.GetPoint(&x, &y, &d);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(d, 0.4f) << "the divergence stays";
    pad.ButtonDown(QPoint(50, 0));
    // Cancelling ends the drag without phase 2, so a listener cannot count on a release following
    // each press.
    pad.OnCancelMode();
    EXPECT_FALSE(pad.IsDragging());
    EXPECT_EQ(phases, (std::vector<int>{0, 1})) << "a cancelled drag reports nothing more";
}

TEST_F(MixerControls, TheMeterRowLaysOutOneMeterPerChannelWithTheScaleOnTheLast)
{
    CVuCtrl row(parent.get());
    row.setGeometry(0, 0, 70, 200);
    ASSERT_EQ(row.SetMeterCount(3), 0);
    ASSERT_EQ(row.MeterCount(), 3);
    const int xs[3] = {0, 11, 22};
    // A meter is 11 wide and the last one 33, which leaves room for the scale. The three end at 22
    // + 33 = 55 and are not stretched to the row's 70; the height is the row's 200 less 5.
    const int widths[3] = {11, 11, 33};
    for (int i = 0; i < 3; ++i) {
        QWidget* meter = KQCtlWidgetFromWindow(row.Meter(i));
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->geometry(), QRect(xs[i], 0, widths[i], 195)) << i;
        auto* face = static_cast<IKQVuMeter*>(KQCtlQueryControl(row.Meter(i), IID_IKQVuMeter));
        ASSERT_NE(face, nullptr);
        // The start values differ from the expected ones that are checked, so a getter that wrote
        // nothing would be noticed.
        double red = 1, minimum = 0, yellow = 0, blue = 0, step = -1;
        BOOL clip = FALSE, peak = FALSE;
        face->GetMeterScale(&red, &minimum, &yellow, &blue, &step, &clip, &peak);
        EXPECT_EQ(minimum, -60.0);
        EXPECT_EQ(step, i == 2 ? 4.0 : 0.0) << "graduations only on the last meter";
        EXPECT_TRUE(clip);
        EXPECT_TRUE(peak);
    }
    row.Configure(-2.0, -48.0, 6.0, 18.0, 6.0, FALSE, TRUE);
    double red = 0, minimum = 0, yellow = 0, blue = 0, step = 0;
    BOOL clip = TRUE, peak = FALSE;
    // The last meter is read because it is the one that shows the graduation step.
    static_cast<IKQVuMeter*>(KQCtlQueryControl(row.Meter(2), IID_IKQVuMeter))
        ->GetMeterScale(&red, &minimum, &yellow, &blue, &step, &clip, &peak);
    EXPECT_EQ(red, -2.0);
    EXPECT_EQ(minimum, -48.0);
    EXPECT_EQ(step, 6.0);
    EXPECT_FALSE(clip);
    EXPECT_TRUE(peak);

    // With one meter left, the first is also the last and takes the wide form with the scale.
    ASSERT_EQ(row.SetMeterCount(1), 0);
    EXPECT_EQ(row.MeterCount(), 1);
    EXPECT_EQ(KQCtlWidgetFromWindow(row.Meter(0))->width(), 33);
}

TEST_F(MixerControls, LevelsGoToTheMetersThereAre)
{
    CVuCtrl row(parent.get());
    row.setGeometry(0, 0, 70, 200);
    row.SetMeterCount(2);
    const float levels[6] = {-6.0f, -12.0f, -18.0f, -24.0f, -30.0f, -36.0f};
    ASSERT_EQ(row.SetLevels(levels, 1), 0);
    auto value = [&](int i) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        static_cast<IKQVuMeter*>(KQCtlQueryControl(row.Meter(i), IID_IKQVuMeter))->GetValue(&v);
        // Should the meter change the variant's type, 999.0 stands in, a value that none of the
        // levels has.
        return v.vt == VT_R8 ? v.dblVal : 999.0;
    };
    EXPECT_EQ(value(0), -6.0);
    EXPECT_NE(value(1), -12.0) << "a count of one sets one meter";
    // More levels than meters is no error: the first two are used and the other four dropped.
    ASSERT_EQ(row.SetLevels(levels, 6), 0);
    EXPECT_EQ(value(1), -12.0);
    // A null array is accepted and answers 0 as well.
    EXPECT_EQ(row.SetLevels(nullptr, 6), 0);
}

} // namespace
