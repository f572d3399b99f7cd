// The multi-slider: its layout, the children kept in step, greyed numbers
// while one slider drags, the range, drawing order, strips and tooltips, and
// what it refuses.
#include "wickel_test_support.h"

#include <wickel/edit.h>
#include <wickel/multi_slider.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

namespace {

using namespace wickel_test;

class MultiSliderTest : public ControlTest {
protected:
    CMultiSliderCtrl* MakeSliders(LPCWSTR text)
    {
        m_dialog->resize(400, 40);
        HWND window = KQCtlCreateWindow(L"kqnewmultisliderctrl", text, 0, 61, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(320, 22);
        return dynamic_cast<CMultiSliderCtrl*>(Control(window));
    }
    static IKQMultiSliderControl* Face(CMultiSliderCtrl* control)
    {
        return static_cast<IKQMultiSliderControl*>(
            KQCtlQueryControl(control->GetCtlWindow(), IID_IKQMultiSliderControl));
    }
    static double Read(IKQControl* face)
    {
        VARIANT v = Var(0);
        face->GetValue(&v);
        VARIANT d;
        VariantInit(&d);
        VariantChangeType(&d, &v, 0, VT_R8);
        VariantClear(&v);
        return d.dblVal;
    }
    static IKQControl* Track(CMultiSliderCtrl* c, int k)
    {
        return static_cast<IKQControl*>(KQCtlQueryControl(c->TrackWindow(k), IID_IKQTrackControl));
    }
    static IKQControl* Edit(CMultiSliderCtrl* c, int k)
    {
        return reinterpret_cast<IKQControl*>(KQCtlQueryControl(c->EditWindow(k), IID_IKQControl));
    }
    static void Mouse(HWND window, QEvent::Type type, QPoint p)
    {
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), QPointF(p), changed, held, Qt::NoModifier);
        QApplication::sendEvent(KQCtlWidgetFromWindow(window), &event);
    }
    // The change and scrub codes the dialog heard from the multi-slider (its id 61).
    std::vector<LPARAM> CodesFromSliders() const
    {
        std::vector<LPARAM> codes;
        for (const Message& m : m_messages)
            if (m.message == KQCtlNotifyMessage() && m.wParam == 61 &&
                (m.lParam == KQCTLN_CHANGED || m.lParam == KQCTLN_BEGINSCRUB || m.lParam == KQCTLN_ENDSCRUB))
                codes.push_back(m.lParam);
        return codes;
    }
};

TEST_F(MultiSliderTest, TwoSlidersStandBetweenTheirEdits)
{
    CMultiSliderCtrl* sliders = MakeSliders(L";sliders=2");
    ASSERT_NE(sliders, nullptr);
    ASSERT_EQ(sliders->SliderCount(), 2);
    EXPECT_EQ(sliders->StripRect().left, 50);
    EXPECT_EQ(sliders->StripRect().right, 210);
    EXPECT_EQ(KQCtlWidgetFromWindow(sliders->EditWindow(0))->geometry(), QRect(0, 0, 50, 22));
    EXPECT_EQ(KQCtlWidgetFromWindow(sliders->EditWindow(1))->geometry(), QRect(210, 0, 50, 22));
    EXPECT_EQ(KQCtlWidgetFromWindow(sliders->TrackWindow(0))->geometry(), QRect(53, 4, 157, 13));
    EXPECT_EQ(KQCtlGetDlgCtrlID(sliders->TrackWindow(1)), 2);
    EXPECT_EQ(KQCtlGetDlgCtrlID(sliders->EditWindow(1)), 102);
    EXPECT_DOUBLE_EQ(Read(Track(sliders, 0)), 0);
    EXPECT_EQ(sliders->EditColour(0), RGB(255, 255, 255));
    EXPECT_EQ(sliders->EditColour(1), RGB(255, 255, 0));
    LONG count = 0;
    Face(sliders)->GetSliderCount(&count);
    EXPECT_EQ(count, 2);
    // The white and the yellow thumb are painted at the start of the strip.
    m_dialog->show();
    const QImage shown = sliders->GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(53 + 3, 4 + 10)), QColor(255, 255, 0)); // the yellow one lies over the white
}

TEST_F(MultiSliderTest, DraggingOneGreysTheOtherNumbersAndItsEditFollows)
{
    CMultiSliderCtrl* sliders = MakeSliders(L";sliders=2");
    ASSERT_NE(sliders, nullptr);
    HWND yellow = sliders->TrackWindow(1);
    Mouse(yellow, QEvent::MouseButtonPress, QPoint(3, 6));
    EXPECT_EQ(sliders->EditColour(0), KQMS_GREY);
    EXPECT_EQ(sliders->EditColour(1), RGB(255, 255, 0));
    LONG scrubbing = 0;
    Face(sliders)->IsScrubbing(&scrubbing);
    EXPECT_TRUE(scrubbing);
    Mouse(yellow, QEvent::MouseMove, QPoint(50, 6));
    const double moved = Read(Track(sliders, 1));
    EXPECT_NEAR(moved, 47.0 / 147.0, 1e-12);
    EXPECT_NEAR(Read(Edit(sliders, 1)), moved, 1e-12);
    Mouse(yellow, QEvent::MouseMove, QPoint(60, 6));
    Mouse(yellow, QEvent::MouseButtonRelease, QPoint(60, 6));
    EXPECT_EQ(sliders->EditColour(0), RGB(255, 255, 255));
    EXPECT_EQ(CodesFromSliders(), (std::vector<LPARAM>{3, 0, 0, 4}));
    LONG slider = -1;
    VARIANT previous;
    VariantInit(&previous);
    Face(sliders)->GetLastChange(&slider, &previous);
    EXPECT_EQ(slider, 1);
    LONG code = -1;
    Face(sliders)->GetLastCode(&code);
    EXPECT_EQ(code, 4);
    VariantClear(&previous);
}

TEST_F(MultiSliderTest, AnEditEntryMovesItsThumb)
{
    CMultiSliderCtrl* sliders = MakeSliders(L";sliders=2");
    ASSERT_NE(sliders, nullptr);
    VARIANT half = Var(0.5);
    Edit(sliders, 0)->SetValue(&half);
    CKqBase::FromHandle(sliders->EditWindow(0))->NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    EXPECT_NEAR(Read(Track(sliders, 0)), 0.5, 1e-12);
    EXPECT_EQ(CodesFromSliders(), (std::vector<LPARAM>{0}));
    // Setting a slider to the value it has changes nothing.
    LONG slider = -1;
    VARIANT previous;
    VariantInit(&previous);
    EXPECT_EQ(Face(sliders)->SetSliderValue(1, &half), S_OK);
    EXPECT_NEAR(Read(Edit(sliders, 1)), 0.5, 1e-12);
    Face(sliders)->GetLastChange(&slider, &previous);
    EXPECT_EQ(slider, 1);
    VariantClear(&previous);
    EXPECT_EQ(Face(sliders)->SetSliderValue(0, &half), S_OK);
    Face(sliders)->GetLastChange(&slider, &previous);
    EXPECT_EQ(slider, 1);
    VariantClear(&previous);
    VARIANT read;
    VariantInit(&read);
    EXPECT_EQ(Face(sliders)->GetSliderValue(0, &read), S_OK);
    EXPECT_DOUBLE_EQ(read.dblVal, 0.5);
}

TEST_F(MultiSliderTest, TheRangeStaysInDoublesForEveryChild)
{
    CMultiSliderCtrl* sliders = MakeSliders(L";sliders=3");
    ASSERT_NE(sliders, nullptr);
    VARIANT low = Var(0);
    VARIANT high = Var(0.5);
    EXPECT_TRUE(sliders->SetRange(&low, &high));
    for (int k = 0; k < 3; ++k) {
        VARIANT a;
        VARIANT b;
        VariantInit(&a);
        VariantInit(&b);
        Track(sliders, k)->GetRange(&a, &b);
        EXPECT_DOUBLE_EQ(b.dblVal, 0.5) << k;
    }
    VARIANT two = Var(2);
    EXPECT_EQ(Face(sliders)->SetSliderValue(2, &two), S_OK);
    EXPECT_DOUBLE_EQ(Read(Track(sliders, 2)), 0.5); // clamped by the track
}

TEST_F(MultiSliderTest, BadIndexesCountsAndOrdersAreRefused)
{
    CMultiSliderCtrl* sliders = MakeSliders(L";sliders=2;drawingorder=1,1");
    ASSERT_NE(sliders, nullptr);
    EXPECT_EQ(sliders->DrawingOrder(), (std::vector<LONG>{0, 1}));
    VARIANT v = Var(0.2);
    VARIANT out;
    VariantInit(&out);
    for (int index : {-1, 2, 99}) {
        EXPECT_EQ(Face(sliders)->GetSliderValue(index, &out), E_INVALIDARG) << index;
        EXPECT_EQ(Face(sliders)->SetSliderValue(index, &v), E_INVALIDARG) << index;
        IKQTrackControl* track = reinterpret_cast<IKQTrackControl*>(1);
        EXPECT_EQ(Face(sliders)->GetSliderTrack(index, &track), E_INVALIDARG) << index;
        EXPECT_EQ(track, nullptr);
    }
    IKQTrackControl* track = nullptr;
    ASSERT_EQ(Face(sliders)->GetSliderTrack(1, &track), S_OK);
    track->Release();
    for (LPCWSTR text : {L";sliders=5", L";sliders=0", L";sliders=-1"}) {
        CMultiSliderCtrl* none = MakeSliders(text);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->SliderCount(), 0);
    }
}

TEST_F(MultiSliderTest, TheDrawingOrderStripsAndTooltips)
{
    CMultiSliderCtrl* sliders =
        MakeSliders(L";sliders=2;drawingorder=1,0;background=monograd;slidernames=Low, ,High");
    ASSERT_NE(sliders, nullptr);
    EXPECT_EQ(sliders->DrawingOrder(), (std::vector<LONG>{1, 0}));
    m_dialog->show();
    const QImage shown = sliders->GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(53 + 3, 4 + 10)), QColor(255, 255, 255)); // thumb 0 over thumb 1
    EXPECT_LT(qGray(shown.pixel(60, 1)), 40);  // the grey strip runs from black
    EXPECT_GT(qGray(shown.pixel(205, 1)), 220); // to white
    CMultiSliderCtrl* capitals = MakeSliders(L";sliders=1;background=COLORGRAD");
    ASSERT_NE(capitals, nullptr);
    KQCTLTOOLTIPINFO info{};
    HWND window = sliders->GetCtlWindow();
    EXPECT_EQ(KQCtlSendMessage(window, KQCtlTooltipMessage(), 1, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_STREQ(info.text, L"Low");
    EXPECT_EQ(KQCtlSendMessage(window, KQCtlTooltipMessage(), 2, reinterpret_cast<LPARAM>(&info)), 0); // blank
    EXPECT_EQ(KQCtlSendMessage(window, KQCtlTooltipMessage(), 61, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(KQCtlSendMessage(window, KQCtlTooltipMessage(), 103, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_STREQ(info.text, L"High");
}

} // namespace
