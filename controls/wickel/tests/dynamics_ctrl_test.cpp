// The dynamics curve display: its layout, the knee points, the parameters it
// takes or refuses and the curve it draws.
#include "wickel_test_support.h"

#include <wickel/dynamics_ctrl.h>

#include <QImage>

#include <cstdlib>

namespace {

using namespace wickel_test;

class DynamicsTest : public ControlTest {
protected:
    CDynamicsCtrl* MakeDisplay()
    {
        HWND window = KQCtlCreateWindow(L"KqDynamicsCtrl", L"", 0, 81, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(120, 80);
        auto* display = dynamic_cast<CDynamicsCtrl*>(Control(window));
        if (display)
            display->Layout(120, 80);
        return display;
    }
};

TEST_F(DynamicsTest, AWindowOf120By80GivesA50PixelGraphWithTheDefaultKneesOnTheDiagonal)
{
    CDynamicsCtrl* display = MakeDisplay();
    ASSERT_NE(display, nullptr);
    const RECT g = display->GraphRect();
    EXPECT_EQ(g.left, 21);
    EXPECT_EQ(g.right - g.left, 50);
    EXPECT_EQ(g.bottom - g.top, 50);
    EXPECT_EQ(display->ColumnOf(-90), 23);
    EXPECT_EQ(display->RowOf(0), 2);
    // Output equals input: column + row is the same for each knee of the one-to-one part.
    for (int i = 2; i <= 5; ++i) {
        const POINT p = display->Knee(i);
        EXPECT_NEAR(p.x + p.y, 70, 1) << i;
    }
    EXPECT_EQ(display->Knee(6).y, display->Knee(5).y); // the limiter leaves P5 level
    EXPECT_EQ(display->Knee(0).y, g.bottom - 2);
}

TEST_F(DynamicsTest, TheCurveIsDrawnInRedWithHandlesAtTheKnees)
{
    CDynamicsCtrl* display = MakeDisplay();
    ASSERT_NE(display, nullptr);
    const QImage picture = display->Render();
    const POINT p3 = display->Knee(3);
    const POINT p4 = display->Knee(4);
    const int mx = (p3.x + p4.x) / 2;
    const int my = (p3.y + p4.y) / 2;
    bool red = false;
    for (int dy = -1; dy <= 1; ++dy)
        red = red || QColor(picture.pixel(mx, my + dy)) == QColor(200, 0, 0);
    EXPECT_TRUE(red);
    EXPECT_EQ(QColor(picture.pixel(p3.x, p3.y + 1)), QColor(160, 160, 160)); // inside the handle
    EXPECT_NE(QColor(display->Grid().pixel(mx, my)), QColor(200, 0, 0));   // the grid has no curve
}

TEST_F(DynamicsTest, AnInputOffsetMovesTheKneesOneCellAndTooFewValuesChangeNothing)
{
    CDynamicsCtrl* display = MakeDisplay();
    ASSERT_NE(display, nullptr);
    POINT before[7];
    for (int i = 0; i < 7; ++i)
        before[i] = display->Knee(i);
    const double shifted[9] = {10, -10.8, -20.8, -44.5, -57.55, -70.0, 1.0, 1.0, 2.14};
    auto* face = static_cast<IKQDynamicsCtrl*>(KQCtlQueryControl(display->GetCtlWindow(), IID_IKQDynamicsCtrl));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->SetDynamics(shifted, 8), E_FAIL);
    EXPECT_EQ(display->Knee(3).x, before[3].x);
    EXPECT_EQ(face->SetDynamics(shifted, 9), S_OK);
    EXPECT_EQ(display->OffsetPixels(), 5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(display->Knee(i).x, before[i].x + 5) << i;
    EXPECT_EQ(display->Knee(6).x, before[6].x);
    EXPECT_EQ(face->SetDynamics(nullptr, 9), E_POINTER);
    // A knee pushed out of the graph is not drawn: no handle beyond the inner edge.
    const double far[9] = {60, -10.8, -20.8, -44.5, -57.55, -70.0, 1.0, 1.0, 2.14};
    EXPECT_EQ(face->SetDynamics(far, 9), S_OK);
    EXPECT_GE(display->Knee(5).x, display->InnerRect().right);
    const QImage picture = display->Render();
    const POINT p5 = display->Knee(5);
    if (p5.x < picture.width()) {
        EXPECT_NE(QColor(picture.pixel(p5.x, p5.y + 1)), QColor(160, 160, 160));
    }
}

} // namespace
