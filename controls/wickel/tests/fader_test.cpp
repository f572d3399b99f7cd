// The audio fader: its curve and scale, the level it reports, the mouse and
// the value through every interface.
#include "wickel_test_support.h"

#include <wickel/fader.h>
#include <wickel/values.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cmath>

namespace {

using namespace wickel_test;

// Drives a live fader control and checks its answers in three units: decibels, steps counted down
// from the top of the scale, and pixel rows. The fixture builds the control at a fixed size, sends
// it synthetic mouse events, and counts what the parent is told, both as change codes and as
// posted scroll messages. Those counts run from the start of a test, so later expectations include
// earlier gestures. The tests lean on the fixed size, since rows such as 72 follow from it.
class FaderTest : public ControlTest {
protected:
    // Gives null when the window holds no fader, so callers assert on the result before using it.
    // The 60 x 200 size is what the row and column numbers in the tests are worked out from.
    CKqFaderCtrl* MakeFader()
    {
        HWND window = KQCtlCreateWindow(L"kqnewfaderctrl", L"", 0, 31, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(60, 200);
        return dynamic_cast<CKqFaderCtrl*>(Control(window));
    }
    // Fills in the two button fields as Qt does: a move names no changed button, and a release no
    // longer lists the button as held. The event is delivered synchronously, so its effect can be
    // checked on the next line. The same point serves as local and global position, so only the
    // local one is meaningful.
    static void Mouse(CKqBase* control, QEvent::Type type, QPoint p)
    {
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), QPointF(p), changed, held, Qt::NoModifier);
        QApplication::sendEvent(control->GetWidget(), &event);
    }
    std::vector<LPARAM> Changes() const
    {
        std::vector<LPARAM> changes;
        for (LPARAM code : NotifyCodes())
            if (code == KQCTLN_CHANGED)
                changes.push_back(code);
        return changes;
    }
    // Scroll messages are posted rather than sent, so the queue has to be dispatched before the
    // recorded messages are counted.
    int ScrollsPosted()
    {
        KQCtlDispatchPosted();
        int count = 0;
        for (const Message& m : m_messages)
            if (m.message == KQ_WM_HSCROLL && m.wParam == KQ_SB_THUMBPOSITION)
                ++count;
        return count;
    }
};

TEST_F(FaderTest, TheCurveMapsDecibelsAndBack)
{
    EXPECT_DOUBLE_EQ(CKqFaderCtrl::Curve(0), 0);
    EXPECT_NEAR(CKqFaderCtrl::Curve(20), 31.8475, 1e-4);
    EXPECT_NEAR(CKqFaderCtrl::Curve(-60), -62.7730, 1e-4);
    // Curve and InverseCurve must undo each other on both sides of 0 dB; the streamed value names
    // the level that failed.
    for (double db : {-90.0, -12.5, -1.0, 0.5, 6.0, 20.0})
        EXPECT_NEAR(CKqFaderCtrl::InverseCurve(CKqFaderCtrl::Curve(db)), db, 1e-9) << db;
}

TEST_F(FaderTest, TheDefaultScalePlacesTheCapAndReportsLevels)
{
    CKqFaderCtrl* fader = MakeFader();
    ASSERT_NE(fader, nullptr);
    // The scale from -60 to 20 dB spans 31.8475 + 62.7730 = 94.6205 on the curve, and at 0.1 a
    // step that makes 946.2 steps. The count need not be whole.
    EXPECT_NEAR(fader->GetStepCount(), 946.2, 0.1);
    // 0 dB lies 31.8475 / 0.1 = 318.475 steps below the top and lands on whole step 319. GetDb
    // still answers exactly 0, not the slightly lower level of that step.
    EXPECT_DOUBLE_EQ(fader->GetPosition(), 319);
    EXPECT_DOUBLE_EQ(fader->GetDb(), 0);
    fader->SetDb(10);
    EXPECT_DOUBLE_EQ(fader->GetPosition(), 88);
    EXPECT_DOUBLE_EQ(fader->GetDb(), 10);
    fader->SetDb(-80); // clamped to the bottom, below the floor
    EXPECT_DOUBLE_EQ(fader->GetPosition(), fader->GetStepCount());
    EXPECT_NEAR(fader->GetLevel(), -60, 1e-9);
    EXPECT_DOUBLE_EQ(fader->GetDb(), KQFADER_INFINITY_DB);
    // Within a small margin of the bottom, GetDb answers the infinity value: -59.995 falls inside
    // the margin and -59.98 outside it. GetLevel keeps giving the real level.
    fader->SetDb(-59.995);
    EXPECT_DOUBLE_EQ(fader->GetDb(), KQFADER_INFINITY_DB);
    fader->SetDb(-59.98);
    EXPECT_DOUBLE_EQ(fader->GetDb(), -59.98);
    // The face answers the same.
    auto* face = static_cast<IKQFader*>(KQCtlQueryControl(fader->GetCtlWindow(), IID_IKQFader));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->SetDb(10), S_OK);
    EXPECT_DOUBLE_EQ(face->GetDb(), 10);
    EXPECT_EQ(face->IsDragging(nullptr), E_POINTER);
    // Starts at a value that is not an answer, so the 0 below proves that the call wrote to it.
    LONG dragging = 5;
    EXPECT_EQ(face->IsDragging(&dragging), S_OK);
    EXPECT_EQ(dragging, 0);
}

TEST_F(FaderTest, TheCapIsDrawnAtItsRowOverTheScale)
{
    CKqFaderCtrl* fader = MakeFader();
    ASSERT_NE(fader, nullptr);
    m_dialog->show();
    // 60 x 200: the track spans x 39 to 45 and rows 16 to 184; 0 dB sits at row 72.
    EXPECT_EQ(fader->TrackRect().left, 39);
    EXPECT_EQ(fader->TrackRect().right, 45);
    EXPECT_EQ(fader->TrackRect().top, 16);
    EXPECT_EQ(fader->TrackRect().bottom, 184);
    const QImage shown = fader->GetWidget()->grab().toImage();
    // Row 72 comes from 16 + 319 / 946.2 * 168 = 72.6, cut to a whole row. Column 41 runs through
    // the track, column 30 meets the ticks to its left, and column 2 lies clear of both.
    EXPECT_EQ(QColor(shown.pixel(41, 72)), QColor(255, 255, 255)); // the cap's middle line
    EXPECT_EQ(QColor(shown.pixel(41, 60)), QColor(150, 147, 145)); // the cap
    EXPECT_EQ(QColor(shown.pixel(41, 120)), QColor(40, 38, 37));   // the track below it
    EXPECT_EQ(QColor(shown.pixel(30, 72)), QColor(0, 0, 0));       // the 0 dB tick
    EXPECT_EQ(QColor(shown.pixel(2, 72)), QColor(171, 168, 166));  // the background
}

TEST_F(FaderTest, ScaleChangesKeepOrRefuseAsTheyMust)
{
    CKqFaderCtrl* fader = MakeFader();
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->ScaleLabel(0), CString(L" 0"));
    EXPECT_EQ(fader->ScaleLabel(-60), CString(L"-60"));
    fader->SetInfinityDb(-60);
    EXPECT_EQ(fader->ScaleLabel(-60), CString(L"-\u221E"));
    fader->SetInfinityDb(-100); // outside the scale: nothing
    EXPECT_EQ(fader->ScaleLabel(-60), CString(L"-\u221E"));
    const double steps = fader->GetStepCount();
    fader->SetDbRange(20, -60); // reversed: nothing
    EXPECT_DOUBLE_EQ(fader->GetStepCount(), steps);
    fader->SetDbRange(-100, 10);
    EXPECT_NEAR(fader->GetStepCount(), (CKqFaderCtrl::Curve(10) - CKqFaderCtrl::Curve(-100)) / 0.1, 1e-9);
    // 0 dB now sits at position 232, row 56; nothing is drawn at the old row.
    const QImage& background = fader->Background();
    EXPECT_EQ(QColor(background.pixel(30, 56)), QColor(0, 0, 0));
    EXPECT_NE(QColor(background.pixel(30, 72)), QColor(0, 0, 0));
    fader->SetDb(20); // clamped to the new top
    EXPECT_DOUBLE_EQ(fader->GetPosition(), 0);
    EXPECT_DOUBLE_EQ(fader->GetDb(), 10);
}

TEST_F(FaderTest, DraggingTheCapMovesItAndNotifiesEveryStep)
{
    CKqFaderCtrl* fader = MakeFader();
    ASSERT_NE(fader, nullptr);
    Mouse(fader, QEvent::MouseButtonPress, QPoint(41, 72));
    EXPECT_TRUE(fader->IsDragging());
    Mouse(fader, QEvent::MouseMove, QPoint(41, 16)); // the centre at the track top: nothing
    EXPECT_DOUBLE_EQ(fader->GetPosition(), 319);
    Mouse(fader, QEvent::MouseMove, QPoint(41, 100));
    // Row 100 is 84 rows below the track top at 16, and the track is 168 rows high, so the cap
    // stands halfway at about step 473.1.
    EXPECT_NEAR(fader->GetPosition(), fader->GetStepCount() * 84 / 168, 1e-9);
    Mouse(fader, QEvent::MouseMove, QPoint(41, 10)); // above it: the highest level
    EXPECT_DOUBLE_EQ(fader->GetPosition(), 0);
    EXPECT_DOUBLE_EQ(fader->GetDb(), 20);
    Mouse(fader, QEvent::MouseButtonRelease, QPoint(41, 10));
    EXPECT_FALSE(fader->IsDragging());
    // The two totals differ for the same gesture, so change codes and scroll messages can't stand
    // in for each other.
    EXPECT_EQ(Changes().size(), 4u);
    EXPECT_EQ(ScrollsPosted(), 3);
}

TEST_F(FaderTest, ClicksJumpAndADoubleClickReturnsToUnity)
{
    CKqFaderCtrl* fader = MakeFader();
    ASSERT_NE(fader, nullptr);
    Mouse(fader, QEvent::MouseButtonPress, QPoint(42, 150)); // the track below the cap
    EXPECT_FALSE(fader->IsDragging());
    // Row 150 is 134 rows into the track. The press alone moves the cap there and starts no drag.
    EXPECT_NEAR(fader->GetPosition(), fader->GetStepCount() * 134 / 168, 1e-9);
    Mouse(fader, QEvent::MouseButtonRelease, QPoint(42, 150));
    Mouse(fader, QEvent::MouseButtonRelease, QPoint(2, 2)); // every button-up notifies
    EXPECT_EQ(Changes().size(), 3u);
    EXPECT_EQ(ScrollsPosted(), 3);
    const RECT cap = fader->ThumbRect();
    const QPoint onCap((cap.left + cap.right) / 2, (cap.top + cap.bottom) / 2);
    Mouse(fader, QEvent::MouseButtonDblClick, onCap);
    EXPECT_DOUBLE_EQ(fader->GetDb(), 0);
    // Without 0 dB on the scale the cap stays, but the parent still hears of it.
    fader->SetDbRange(-60, -10);
    fader->SetDb(-30);
    // The cap has moved with the new range and level, so its rectangle must be read again before
    // aiming at it.
    const RECT cap2 = fader->ThumbRect();
    Mouse(fader, QEvent::MouseButtonDblClick, QPoint((cap2.left + cap2.right) / 2, cap2.top + 2));
    EXPECT_DOUBLE_EQ(fader->GetDb(), -30);
    // The two double clicks raise the total from three to five.
    EXPECT_EQ(Changes().size(), 5u);
}

TEST_F(FaderTest, TheValueIsDecibelsThroughEveryInterface)
{
    CKqFaderCtrl* fader = MakeFader();
    ASSERT_NE(fader, nullptr);
    HWND window = fader->GetCtlWindow();
    EXPECT_EQ(KQCtlSetValue(window, -6.0), S_OK);
    EXPECT_DOUBLE_EQ(fader->GetDb(), -6);
    double read = 0;
    EXPECT_EQ(KQCtlGetValue(window, &read), S_OK);
    EXPECT_DOUBLE_EQ(read, -6);
    // What is read sets back to the same level.
    fader->SetPosition(500);
    VARIANT level;
    VariantInit(&level);
    auto* face = static_cast<IKQControl*>(KQCtlQueryControl(window, IID_IKQFader));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetValue(&level), S_OK);
    // Checked with an assertion because dblVal is only meaningful when the variant holds a double.
    ASSERT_EQ(level.vt, VT_R8);
    const double before = fader->GetLevel();
    // Step 500 is no round decibel value. GetValue hands out the unrounded level, which is why
    // setting it back loses nothing.
    EXPECT_DOUBLE_EQ(level.dblVal, before);
    EXPECT_EQ(face->SetValue(&level), S_OK);
    EXPECT_DOUBLE_EQ(fader->GetLevel(), before);
    // Text converts; text that is no number changes nothing.
    TextVar text(L"-12");
    EXPECT_TRUE(fader->SetValue(&text.v));
    EXPECT_DOUBLE_EQ(fader->GetDb(), -12);
    TextVar junk(L"loud");
    EXPECT_FALSE(fader->SetValue(&junk.v));
    EXPECT_DOUBLE_EQ(fader->GetDb(), -12);
}

} // namespace
