// The histogram display: the scale, resampling bins to columns (the last run
// included, averages over what is counted), what it refuses, the drawing and
// the toggle of the first curve.
#include "wickel_test_support.h"

#include <wickel/histogram.h>

#include <QImage>
#include <QMenu>

#include <cmath>
#include <vector>

namespace {

using namespace wickel_test;

class HistogramTest : public ControlTest {
protected:
    // A plot 512 pixels wide (6 to 518) and 28 high (6 to 34).
    CHistoControl* MakeHistogram(int width = 524)
    {
        m_dialog->resize(width + 10, 60);
        HWND window = KQCtlCreateWindow(L"KqHistogram", L"", 0, 91, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(width, 40);
        auto* histogram = dynamic_cast<CHistoControl*>(Control(window));
        if (histogram)
            histogram->OnSize(width, 40);
        return histogram;
    }
    static IKQHistogramControl* Face(CHistoControl* h)
    {
        return static_cast<IKQHistogramControl*>(KQCtlQueryControl(h->GetCtlWindow(), IID_IKQHistogramControl));
    }
    static int Column(CHistoControl* h, int row, int x)
    {
        return h->Curves()[static_cast<std::size_t>(row)].columns[static_cast<std::size_t>(x - h->Left())];
    }
};

TEST_F(HistogramTest, Bins256Over512PixelsSpanTwoColumnsEachAndTheLastIsDrawn)
{
    CHistoControl* h = MakeHistogram();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Face(h)->SetHistogramScale(0, 256, 0, 1, 1), S_OK);
    std::vector<float> bins(256, 0.5f);
    bins[0] = 1.0f;
    bins[255] = 1.0f;
    ASSERT_EQ(Face(h)->SetHistogramData(bins.data(), 256, 0), S_OK);
    EXPECT_EQ(h->ZeroRow(), 34);
    EXPECT_EQ(Column(h, 0, 6), 34);  // before the first centre: the zero row
    EXPECT_EQ(Column(h, 0, 7), 6);   // bin 0 from its centre, two columns
    EXPECT_EQ(Column(h, 0, 8), 6);
    EXPECT_EQ(Column(h, 0, 9), 20);  // bin 1
    EXPECT_EQ(Column(h, 0, 517), 6); // the last bin
    Face(h)->SetCurveColour(RGB(0, 200, 0), 0);
    const QImage picture = h->Render();
    EXPECT_EQ(QColor(picture.pixel(517, 10)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(picture.pixel(9, 10)), QColor(20, 20, 20)); // above bin 1
    EXPECT_EQ(QColor(picture.pixel(9, 25)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(picture.pixel(300, 34)), QColor(210, 210, 210)); // the zero line
}

TEST_F(HistogramTest, ManyBinsAverageWhatTheyCountNegativesIncluded)
{
    CHistoControl* h = MakeHistogram(268); // 256 columns
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Face(h)->SetHistogramScale(0, 1024, -1, 1, 1), S_OK);
    std::vector<float> bins(1024, 0.0f);
    // The column of bins 2..5: two at 0.5, two zero: the average is 0.5.
    bins[4] = 0.5f;
    bins[5] = 0.5f;
    // Bins 6..9: one positive and one negative value, both counted: the average is 0.2.
    bins[8] = 0.8f;
    bins[9] = -0.4f;
    ASSERT_EQ(Face(h)->SetHistogramData(bins.data(), 1024, 1), S_OK);
    EXPECT_EQ(h->Curves().size(), 2u);
    const int zero = h->ZeroRow();
    const int half = static_cast<int>(std::floor(0.5 * (6 - 34) / 2.0 + zero + 0.5));
    // Centres fall every four bins: find the column of bin 5.
    const int c5 = static_cast<int>(std::floor((5.5) * 256.0 / 1024 + 6 + 0.5));
    EXPECT_EQ(Column(h, 1, c5), half);
    const int c9 = static_cast<int>(std::floor((9.5) * 256.0 / 1024 + 6 + 0.5));
    EXPECT_EQ(Column(h, 1, c9), static_cast<int>(std::floor(0.2f * (6 - 34) / 2.0 + zero + 0.5)));
}

TEST_F(HistogramTest, BadScalesCountsAndRowsAreRefused)
{
    CHistoControl* h = MakeHistogram();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Face(h)->SetHistogramScale(0, 256, 0, 1, 1), S_OK);
    EXPECT_EQ(Face(h)->SetHistogramScale(0, 256, 1, 1, 1), E_FAIL);
    EXPECT_EQ(Face(h)->SetHistogramScale(5, 5, 0, 1, 1), E_FAIL);
    float one = 1.0f;
    ASSERT_EQ(Face(h)->SetHistogramData(&one, 1, 0), S_OK);
    EXPECT_EQ(h->ZeroRow(), 34); // the old scale stays
    EXPECT_EQ(Face(h)->SetHistogramData(nullptr, 4, 0), S_FALSE);
    EXPECT_EQ(Face(h)->SetHistogramData(&one, 0, 0), S_FALSE);
    EXPECT_EQ(Face(h)->SetHistogramData(&one, 70000, 3), E_INVALIDARG);
    EXPECT_EQ(Face(h)->SetHistogramData(&one, 1, -1), E_INVALIDARG);
    EXPECT_EQ(Face(h)->SetCurveColour(0, -2), E_INVALIDARG);
    EXPECT_EQ(Face(h)->SetCurveStyle(13, 1, -2), E_INVALIDARG);
    EXPECT_EQ(h->Curves().size(), 1u); // nothing grew
}

TEST_F(HistogramTest, TheToggleCodeAndTheMenuSwitchTheFirstCurve)
{
    CHistoControl* h = MakeHistogram();
    ASSERT_NE(h, nullptr);
    QMenu empty;
    EXPECT_FALSE(h->BuildMenu(empty)); // no curves: no menu
    KQCtlSendMessage(h->GetCtlWindow(), KQCtlNotifyMessage(), KQHISTO_TOGGLE, 0);
    EXPECT_TRUE(h->Curves().empty());
    ASSERT_EQ(Face(h)->SetHistogramScale(0, 256, 0, 1, 1), S_OK);
    std::vector<float> bins(256, 0.5f);
    Face(h)->SetHistogramData(bins.data(), 256, 0);
    EXPECT_EQ(KQCtlSendMessage(h->GetCtlWindow(), KQCtlNotifyMessage(), KQHISTO_TOGGLE, 0), 0);
    EXPECT_EQ(h->Curves()[0].lineMode, 1);
    KQCtlSendMessage(h->GetCtlWindow(), KQCtlNotifyMessage(), 55, 0); // another code: nothing
    EXPECT_EQ(h->Curves()[0].lineMode, 1);
    QMenu menu;
    ASSERT_TRUE(h->BuildMenu(menu));
    EXPECT_FALSE(menu.actions().front()->isChecked());
    h->OnMenuCommand(KQHISTO_CMD_FILLED);
    EXPECT_EQ(h->Curves()[0].lineMode, 0);
    // As a line, the curve is one row thick.
    Face(h)->SetCurveColour(RGB(255, 0, 0), 0);
    KQCtlSendMessage(h->GetCtlWindow(), KQCtlNotifyMessage(), KQHISTO_TOGGLE, 0);
    const QImage picture = h->Render();
    EXPECT_EQ(QColor(picture.pixel(100, 20)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(picture.pixel(100, 28)), QColor(20, 20, 20));
}

} // namespace
