// The VU meter: rows and zones, the peak line and the clip lamp, the scale,
// the tooltip and the value by its type.
#include "wickel_test_support.h"

#include <wickel/vu_meter.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

namespace {

using namespace wickel_test;

// Checks a VU meter whose screen shows the lit picture below the row of the current level and the
// unlit one above it, with a held lamp and peak line on top. MakeMeter gives a meter of 30 by 240
// pixels and Scale the usual zones; the drawing tests then set values and compare single pixels,
// at rows computed with RowOf, with these colours. With the holds on, the lamp and the peak
// outlive a falling level until a click or ResetPeak.
const QColor kRed(255, 0, 0);
const QColor kLitLamp(255, 90, 90);
const QColor kDarkLamp(60, 0, 0);
const QColor kGreen(0, 200, 0);
const QColor kYellow(230, 230, 0);
const QColor kBlue(0, 0, 230);
const QColor kDarkYellow(80, 80, 0);
const QColor kDarkGreen(0, 70, 0);

class VuMeterTest : public ControlTest {
protected:
    // Gives null when the control could not be made, so each test asserts the result first. OnSize
    // is called directly because Qt holds back the resize event of a widget that isn't shown yet,
    // and the rows depend on the height.
    CKqVuCtrl* MakeMeter()
    {
        HWND window = KQCtlCreateWindow(L"kqnewvuctrl", L"", 0, 41, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(30, 240);
        auto* meter = dynamic_cast<CKqVuCtrl*>(Control(window));
        if (meter)
            meter->OnSize(30, 240);
        return meter;
    }
    static QColor At(const QImage& image, int y) { return QColor(image.pixel(2, y)); }
    // Red above -6 dB, yellow 6 dB deep, blue 18 dB deep, labels every 6 dB, both holds.
    static void Scale(CKqVuCtrl* meter, BOOL holds = TRUE)
    {
        // With these numbers red runs from -6 dB up, yellow from -12 to -6, blue from -30 to -12
        // and green from there down to the minimum of -60.
        meter->m_xKqVuMeter.SetMeterScale(-6, -60, 6, 18, 6, holds, holds);
    }
};

TEST_F(VuMeterTest, LevelsMapToRowsBetweenTheLampAndTheBottom)
{
    CKqVuCtrl* meter = MakeMeter();
    ASSERT_NE(meter, nullptr);
    // Runs on the default range of -60 to 0 dB. The bar spans 221 rows, from 240 up to 19, and a
    // level above the maximum goes to row 0, past the lamp.
    EXPECT_EQ(meter->RowOf(0), KQVU_TOP_ROW);
    EXPECT_EQ(meter->RowOf(-60), 240);
    EXPECT_EQ(meter->RowOf(-30), 129); // 240 - 0.5 * 221, truncated
    EXPECT_EQ(meter->RowOf(3), 0);
}

TEST_F(VuMeterTest, TheLitMeterShowsItsZonesAndTheValueLightsFromTheBottom)
{
    CKqVuCtrl* meter = MakeMeter();
    ASSERT_NE(meter, nullptr);
    Scale(meter, FALSE);
    const QImage& lit = meter->LitImage();
    EXPECT_EQ(At(lit, 5), kLitLamp);
    EXPECT_EQ(At(lit, meter->RowOf(-3)), kRed);
    EXPECT_EQ(At(lit, meter->RowOf(-9)), kYellow);
    EXPECT_EQ(At(lit, meter->RowOf(-20)), kBlue);
    EXPECT_EQ(At(lit, meter->RowOf(-40)), kGreen);
    EXPECT_EQ(At(meter->UnlitImage(), meter->RowOf(-9)), kDarkYellow);
    EXPECT_EQ(At(meter->UnlitImage(), 5), kDarkLamp);

    VARIANT v = Var(-20);
    EXPECT_TRUE(meter->SetValue(&v));
    EXPECT_EQ(At(meter->Screen(), meter->RowOf(-40)), kGreen);
    // -20 dB is at row 92, from 240 - 40/60 * 221 = 92.67 truncated; the row below it is lit.
    EXPECT_EQ(At(meter->Screen(), meter->RowOf(-20) + 1), kBlue);
    EXPECT_EQ(At(meter->Screen(), meter->RowOf(-9)), kDarkYellow);
    // A level on the same row copies nothing.
    const int copies = meter->CopyCount();
    // -19.9 dB gives 92.3 and truncates to row 92 as well, so there is nothing to redraw.
    v = Var(-19.9);
    EXPECT_TRUE(meter->SetValue(&v));
    EXPECT_EQ(meter->RowOf(-19.9), meter->RowOf(-20));
    EXPECT_EQ(meter->CopyCount(), copies);
    // Falling darkens what was lit.
    v = Var(-50);
    meter->SetValue(&v);
    // The level fell to row 203; -40 dB is row 166, above it, and shows the unlit picture again.
    EXPECT_EQ(At(meter->Screen(), meter->RowOf(-40)), kDarkGreen);
    // Painting shows the same picture.
    m_dialog->show();
    const QImage shown = meter->GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(2, meter->RowOf(-55))), kGreen);
    EXPECT_EQ(QColor(shown.pixel(2, meter->RowOf(-40))), kDarkGreen);
    // Above the maximum the whole meter is lit, the lamp too, without clip hold.
    v = Var(3);
    meter->SetValue(&v);
    EXPECT_EQ(At(meter->Screen(), 5), kLitLamp);
    EXPECT_FALSE(meter->IsClipped());
}

TEST_F(VuMeterTest, ThePeakAndTheClipLampHoldUntilAClick)
{
    CKqVuCtrl* meter = MakeMeter();
    ASSERT_NE(meter, nullptr);
    Scale(meter);
    VARIANT v = Var(-3);
    meter->SetValue(&v);
    EXPECT_TRUE(meter->IsClipped());
    EXPECT_DOUBLE_EQ(meter->GetPeak(), -3);
    v = Var(-50);
    meter->SetValue(&v);
    EXPECT_DOUBLE_EQ(meter->GetPeak(), -3);
    EXPECT_EQ(At(meter->Screen(), 5), kLitLamp);                 // the lamp stays lit
    EXPECT_EQ(At(meter->Screen(), meter->RowOf(-3)), kRed);       // the peak line
    // Row 33, three below the peak line, is in the red zone but far above the level of -50 dB, so
    // the unlit red shows: the hold keeps a line, not the whole bar.
    EXPECT_EQ(At(meter->Screen(), meter->RowOf(-3) + 3), QColor(100, 0, 0)); // dark below it
    QPoint p(5, 60);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(meter->GetWidget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(meter->GetWidget(), &release);
    EXPECT_FALSE(meter->IsClipped());
    // A reset peak goes to the minimum of the range, not to the current level of -50.
    EXPECT_DOUBLE_EQ(meter->GetPeak(), -60);
    EXPECT_EQ(At(meter->Screen(), 5), kDarkLamp);
    // The face's reset does the same.
    v = Var(-1);
    meter->SetValue(&v);
    EXPECT_TRUE(meter->IsClipped());
    EXPECT_EQ(meter->m_xKqVuMeter.ResetPeak(0), 0);
    EXPECT_FALSE(meter->IsClipped());
}

TEST_F(VuMeterTest, TheScaleStartsAtZeroAndAStepBelowOneDrawsNone)
{
    CKqVuCtrl* meter = MakeMeter();
    ASSERT_NE(meter, nullptr);
    // The default step is 4 dB. The minimum itself, -60, gets no label.
    EXPECT_EQ(meter->ScaleLabels(), (std::vector<int>{0, -4, -8, -12, -16, -20, -24, -28, -32, -36, -40, -44, -48,
                                                       -52, -56}));
    // A tick is drawn for each label.
    EXPECT_EQ(QColor(meter->LitImage().pixel(11, meter->RowOf(-20))), QColor(0, 0, 0));
    meter->m_xKqVuMeter.SetMeterScale(-6, -60, 6, 18, 0.5, FALSE, FALSE);
    EXPECT_TRUE(meter->ScaleLabels().empty());
    EXPECT_NE(QColor(meter->LitImage().pixel(11, meter->RowOf(-20))), QColor(0, 0, 0));
    VARIANT low = Var(-60);
    VARIANT high = Var(6);
    meter->m_xKqVuMeter.SetMeterScale(-6, -60, 6, 18, 6, FALSE, FALSE);
    EXPECT_TRUE(meter->SetRange(&low, &high));
    // Labels start at 0 though the range now reaches 6 dB. 0 dB moves down to row 39, from 240 -
    // 60/66 * 221 = 39.09, which leaves room for the levels over it.
    EXPECT_EQ(meter->ScaleLabels().front(), 0);
    EXPECT_GT(meter->RowOf(0), KQVU_TOP_ROW);
}

TEST_F(VuMeterTest, TheRangeAndTheScaleReadBackAsGiven)
{
    CKqVuCtrl* meter = MakeMeter();
    ASSERT_NE(meter, nullptr);
    Scale(meter);
    double red = 0, minimum = 0, yellow = 0, blue = 0, step = 0;
    BOOL clip = FALSE, peak = FALSE;
    EXPECT_EQ(meter->m_xKqVuMeter.GetMeterScale(&red, &minimum, &yellow, &blue, &step, &clip, &peak), S_OK);
    EXPECT_DOUBLE_EQ(red, -6);
    EXPECT_DOUBLE_EQ(minimum, -60);
    EXPECT_DOUBLE_EQ(yellow, 6); // the yellow depth it was given
    EXPECT_DOUBLE_EQ(blue, 18);
    EXPECT_DOUBLE_EQ(step, 6);
    EXPECT_TRUE(clip);
    EXPECT_TRUE(peak);
    // A range above 0 dB makes the yellow zone as deep; 0 or less removes it.
    VARIANT low = Var(-60);
    VARIANT high = Var(6);
    EXPECT_TRUE(meter->SetRange(&low, &high));
    meter->m_xKqVuMeter.GetMeterScale(nullptr, nullptr, &yellow, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(yellow, 6);
    high = Var(0);
    EXPECT_TRUE(meter->SetRange(&low, &high));
    meter->m_xKqVuMeter.GetMeterScale(nullptr, nullptr, &yellow, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(yellow, 0);
    VARIANT wrong = VarI4(5);
    // SetRange refuses an integer variant, while SetValue takes one by its value.
    EXPECT_FALSE(meter->SetRange(&low, &wrong));
}

TEST_F(VuMeterTest, TextValuesConvertOrAreRefused)
{
    CKqVuCtrl* meter = MakeMeter();
    ASSERT_NE(meter, nullptr);
    Scale(meter);
    TextVar text(L"-12");
    EXPECT_TRUE(meter->SetValue(&text.v));
    EXPECT_DOUBLE_EQ(meter->GetPeak(), -12);
    EXPECT_FALSE(meter->IsClipped());
    TextVar junk(L"12 dB");
    // The whole text must be a number. Taking the leading 12 would have lit the clip lamp and
    // raised the peak, and the next two checks show that neither happened.
    EXPECT_FALSE(meter->SetValue(&junk.v));
    EXPECT_FALSE(meter->IsClipped());
    EXPECT_DOUBLE_EQ(meter->GetPeak(), -12);
    VARIANT whole = VarI4(-2); // an integer counts by its value
    EXPECT_TRUE(meter->SetValue(&whole));
    EXPECT_TRUE(meter->IsClipped());
}

TEST_F(VuMeterTest, TheTooltipShowsTheLevelUnderTheCursor)
{
    CKqVuCtrl* meter = MakeMeter();
    ASSERT_NE(meter, nullptr);
    // The way back from row to level: (240 - 129) / 221 * 60 - 60 = -29.86.
    EXPECT_EQ(meter->TipForRow(129), CString(L"-29 db")); // -29.86 truncates toward zero
    EXPECT_EQ(meter->TipForRow(19), CString(L"0 db"));
    EXPECT_TRUE(meter->TipForRow(2).empty());
    KQCTLTOOLTIPINFO info{};
    info.cbSize = sizeof info;
    info.point = POINT{4, 240};
    // 41 is the id MakeMeter gave the control. Row 240 is the bottom, so the text is the minimum.
    EXPECT_EQ(KQCtlSendMessage(meter->GetCtlWindow(), KQCtlTooltipMessage(), 41, reinterpret_cast<LPARAM>(&info)), 1);
    ASSERT_NE(info.text, nullptr);
    EXPECT_STREQ(info.text, L"-60 db");
}

} // namespace
