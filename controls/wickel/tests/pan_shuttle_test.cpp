// The pan and shuttle controls: values from the pointer, drags, the pan's
// centring double-click and what the disabled controls draw.
#include "wickel_test_support.h"

#include <wickel/pan_shuttle.h>
#include <wickel/track_ctrl.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

namespace {

using namespace wickel_test;

// Drives one knob control with made-up mouse events. MakeKnob must come first in a test: it sizes
// the widget and has it laid out, and the pointer positions in the tests are counted in that size.
// Codes then gives the change, begin and end notifications in the order they arrived.
class KnobTest : public ControlTest {
protected:
    CKqKnobCtrl* MakeKnob(LPCWSTR name, int width, int height)
    {
        m_dialog->resize(300, 60);
        HWND window = KQCtlCreateWindow(name, L"", 0, 71, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(width, height);
        // A window that is missing or of another class gives null here, so each test asserts the
        // pointer before using it.
        auto* knob = dynamic_cast<CKqKnobCtrl*>(Control(window));
        if (knob) {
            m_dialog->show();
            knob->GetWidget()->grab(); // lays the knob out
        }
        return knob;
    }
    static void Mouse(CKqBase* control, QEvent::Type type, QPoint p)
    {
        // Qt reports no changed button for a move and no held button after a release. A move sent
        // here says that the left button is held, whether or not a press came before it.
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), QPointF(p), changed, held, Qt::NoModifier);
        QApplication::sendEvent(control->GetWidget(), &event);
    }
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        for (LPARAM code : NotifyCodes())
            if (code == KQCTLN_CHANGED || code == KQCTLN_BEGINSCRUB || code == KQCTLN_ENDSCRUB)
                codes.push_back(code);
        return codes;
    }
};

TEST_F(KnobTest, AShuttleTakesThePointersFractionAndHoldsItPastTheEnds)
{
    CKqKnobCtrl* shuttle = MakeKnob(L"kqnewshuttlectrl", 239, 31);
    ASSERT_NE(shuttle, nullptr);
    Mouse(shuttle, QEvent::MouseButtonPress, QPoint(120, 15)); // away from the knob
    // The value is the pointer's x over the full width, 120 / 239 or about 0.502, with nothing
    // taken off for the knob.
    EXPECT_NEAR(shuttle->CurrentValue(), 120.0 / 239, 1e-12);
    EXPECT_TRUE(shuttle->IsDragging());
    Mouse(shuttle, QEvent::MouseMove, QPoint(400, 15)); // outside: clamped
    EXPECT_DOUBLE_EQ(shuttle->CurrentValue(), 1);
    Mouse(shuttle, QEvent::MouseButtonRelease, QPoint(400, 15));
    EXPECT_FALSE(shuttle->IsDragging());
    // The knob stays where the pointer left it.
    EXPECT_DOUBLE_EQ(shuttle->CurrentValue(), 1);
    // The press sends the begin code 3 and a change, the move a second change, and the release
    // just the end code 4, since the value no longer moves.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{3, 0, 0, 4}));
    // A press on the knob keeps the grab: no jump.
    shuttle->GetWidget()->grab();
    const RECT knob = shuttle->KnobRect();
    // At value 1 the knob's left edge stands at 219, which leaves 20 pixels up to the right edge
    // of the control.
    EXPECT_EQ(knob.left, 239 - 20);
    EXPECT_EQ(knob.top, 15 - 8 + 2);
    // The pointer is at x 222. Taken as a fraction that would be 222 / 239, about 0.93, so a value
    // still at 1 shows that the grab offset is kept.
    Mouse(shuttle, QEvent::MouseButtonPress, QPoint(knob.left + 3, 15));
    EXPECT_DOUBLE_EQ(shuttle->CurrentValue(), 1);
    KQCtlSendMessage(shuttle->GetCtlWindow(), KQ_WM_CANCELMODE, 0, 0); // ends the drag
    EXPECT_FALSE(shuttle->IsDragging());
    // The drag has to be over by now, so that this counts as a new press. The knob is at the right
    // end, so x 0 is track and the value jumps there.
    Mouse(shuttle, QEvent::MouseButtonPress, QPoint(0, 15)); // the far left
    EXPECT_DOUBLE_EQ(shuttle->CurrentValue(), 0);
}

TEST_F(KnobTest, ValuesFromOutsideAreKeptAndDrawnAtTheNearerEnd)
{
    CKqKnobCtrl* shuttle = MakeKnob(L"kqnewshuttlectrl", 239, 31);
    ASSERT_NE(shuttle, nullptr);
    VARIANT v = Var(-3);
    EXPECT_TRUE(shuttle->SetValue(&v));
    // The stored value is not clamped; the limit applies to the drawing, where the knob's left
    // edge stays at 0.
    EXPECT_DOUBLE_EQ(shuttle->CurrentValue(), -3);
    const QImage shown = shuttle->GetWidget()->grab().toImage();
    EXPECT_EQ(shuttle->KnobRect().left, 0);
    EXPECT_EQ(QColor(shown.pixel(2, 12)), QColor(220, 218, 216)); // the knob at the left end
    // Disabled: the disabled track and knob.
    shuttle->GetWidget()->setEnabled(false);
    const QImage disabled = shuttle->GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(disabled.pixel(2, 12)), QColor(160, 158, 156));
    // With the knob at the left end, x 100 lies on the bare track.
    EXPECT_EQ(QColor(disabled.pixel(100, 10)), QColor(110, 108, 107));
}

TEST_F(KnobTest, APanMovesOnlyFromItsKnobAndADoubleClickCentresIt)
{
    CKqKnobCtrl* pan = MakeKnob(L"kqnewpanctrl", 60, 30);
    ASSERT_NE(pan, nullptr);
    const RECT knob = pan->KnobRect();
    // The pan starts with its knob at the left end, so x 0 to 12 is knob and its centre is x 6,
    // where the later press lands.
    EXPECT_EQ(knob.right - knob.left, 12);
    Mouse(pan, QEvent::MouseButtonPress, QPoint(40, 15)); // the track: nothing
    EXPECT_FALSE(pan->IsDragging());
    EXPECT_TRUE(Codes().empty());
    Mouse(pan, QEvent::MouseButtonRelease, QPoint(40, 15));
    Mouse(pan, QEvent::MouseButtonPress, QPoint(6, 15)); // the knob's centre: grab offset 0
    EXPECT_TRUE(pan->IsDragging());
    Mouse(pan, QEvent::MouseMove, QPoint(30, 15));
    // x 30 is the middle of the 60 pixel control, so the knob's centre there means 0.5.
    EXPECT_DOUBLE_EQ(pan->CurrentValue(), 0.5);
    Mouse(pan, QEvent::MouseButtonRelease, QPoint(30, 15));
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{3, 0, 4}));
    VARIANT v = Var(0.1);
    pan->SetValue(&v);
    // The point is far from the knob, which 0.1 puts near the left end: a double-click centres
    // from the track as well.
    Mouse(pan, QEvent::MouseButtonDblClick, QPoint(55, 2));
    EXPECT_DOUBLE_EQ(pan->CurrentValue(), 0.5);
    // The last code before this was the drag's 4, so the 0 was sent after it.
    EXPECT_EQ(Codes().back(), 0);
    // Disabled: the disabled knob over the normal track.
    pan->GetWidget()->setEnabled(false);
    const QImage disabled = pan->GetWidget()->grab().toImage();
    const RECT centred = pan->KnobRect();
    // Two pixels inside the corner is knob. The centred knob leaves x 2 free, so the next check
    // reads the track.
    EXPECT_EQ(QColor(disabled.pixel(centred.left + 2, centred.top + 2)), QColor(160, 158, 156));
    EXPECT_EQ(QColor(disabled.pixel(2, 12)), QColor(60, 58, 57));
}

} // namespace
