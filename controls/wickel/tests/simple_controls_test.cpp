// The progress bar, slider, static, size grip and the titled popup menu.
#include "wickel_test_support.h"

#include <wickel/pellom_menu.h>
#include <wickel/simple_controls.h>

#include <platform/menu.h>
#include <platform/resource.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QWidgetAction>

#include <iterator>
#include <string>

namespace {

using namespace wickel_test;

// Drives each control through window messages, its own methods or its underlying Qt widget, then
// reads back values, captions, notifications and rendered pixels. The control tests create or
// adopt a window under m_dialog, look its control up with Control() and cast that to the concrete
// class before use. ProgressTest adds a factory that fixes the bar's size, because the pixel
// checks rest on it. The menu tests use a separate fixture that registers menu resources first,
// since a CPellomMenu loads its items by resource id when it is constructed.
class ProgressTest : public ControlTest {
protected:
    CKqProgressBar* MakeBar(LPCWSTR text = L"")
    {
        HWND window = KQCtlCreateWindow(L"kqnewprogressbar", text, 0, 51, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(64, 36);
        // Null when the window holds no control of this class, so callers assert the result before
        // using it.
        return dynamic_cast<CKqProgressBar*>(Control(window));
    }
};

TEST_F(ProgressTest, ABarAtAQuarterShowsItsPercentageAndSplitsThere)
{
    CKqProgressBar* bar = MakeBar();
    ASSERT_NE(bar, nullptr);
    HWND window = bar->GetCtlWindow();
    // The range is packed into the last argument, minimum in the low word and maximum in the high
    // word, so this sets 0 to 200.
    KQCtlSendMessage(window, KQ_PBM_SETRANGE, 0, 200 << 16);
    KQCtlSendMessage(window, KQ_PBM_SETPOS, 50, 0);
    EXPECT_EQ(bar->GetPos(), 50);
    CString left;
    CString right;
    // The bar was made without text, so the percentage takes the right caption and the left one
    // stays empty: 50 of 200 is 25%.
    bar->Captions(left, right);
    EXPECT_EQ(right, CString(L"25%"));
    EXPECT_TRUE(left.empty());
    m_dialog->show();
    const QImage shown = bar->GetWidget()->grab().toImage();
    // A quarter of the 64 pixel width is 16, so column 15 is the last done one and column 16 the
    // first of the rest.
    EXPECT_EQ(QColor(shown.pixel(15, 0)), QColor(80, 72, 67));   // the done part
    EXPECT_EQ(QColor(shown.pixel(16, 0)), QColor(140, 132, 127)); // the rest
    EXPECT_EQ(QColor(shown.pixel(63, 35)), QColor(140, 132, 127));
    // The caption is white text on the right.
    int white = 0;
    // Counts only pure white pixels in the right half. The check asks for a handful rather than an
    // exact number, since glyph shapes vary with the font.
    for (int y = 0; y < 36; ++y)
        for (int x = 32; x < 62; ++x)
            if (shown.pixel(x, y) == qRgb(255, 255, 255))
                ++white;
    EXPECT_GT(white, 5);
    // The value goes through the control base as a short.
    VARIANT v = VarI4(100);
    // A 32-bit value goes in and a VT_I2 comes back, so a caller must check the type it reads
    // instead of expecting the one it passed. 100 fits the 0 to 200 range set above.
    EXPECT_TRUE(bar->SetValue(&v));
    VARIANT read;
    VariantInit(&read);
    bar->GetValue(&read);
    EXPECT_EQ(read.vt, VT_I2);
    EXPECT_EQ(read.iVal, 100);
}

TEST_F(ProgressTest, StepsAndDeltasStayWithinTheRange)
{
    CKqProgressBar* bar = MakeBar();
    ASSERT_NE(bar, nullptr);
    HWND window = bar->GetCtlWindow();
    // No range or step is set here, so the figures rest on the defaults: 0 to 100 in steps of 10.
    // 95 + 10 would be 105 and is cut to 100.
    KQCtlSendMessage(window, KQ_PBM_SETPOS, 95, 0);
    KQCtlSendMessage(window, KQ_PBM_STEPIT, 0, 0); // step 10: stops at the maximum
    EXPECT_EQ(bar->GetPos(), 100);
    // A further step at the maximum stays there and does not start over from the minimum.
    KQCtlSendMessage(window, KQ_PBM_STEPIT, 0, 0);
    EXPECT_EQ(bar->GetPos(), 100);
    // A negative step travels in an unsigned argument and has to be read back as signed: 100 - 30
    // gives 70.
    KQCtlSendMessage(window, KQ_PBM_SETSTEP, static_cast<WPARAM>(-30), 0);
    KQCtlSendMessage(window, KQ_PBM_STEPIT, 0, 0);
    EXPECT_EQ(bar->GetPos(), 70);
    // A delta is added to the position and the sum is then clamped: 70 + 1000 becomes 100, and 100
    // - 5000 below becomes 0.
    KQCtlSendMessage(window, KQ_PBM_DELTAPOS, 1000, 0);
    EXPECT_EQ(bar->GetPos(), 100);
    EXPECT_EQ(bar->Percentage(), 100);
    KQCtlSendMessage(window, KQ_PBM_DELTAPOS, static_cast<WPARAM>(-5000), 0);
    EXPECT_EQ(bar->GetPos(), 0);
    EXPECT_EQ(bar->Percentage(), 0);
    CString left;
    CString right;
    bar->Captions(left, right);
    EXPECT_EQ(right, CString(L"0%"));
    KQCtlSendMessage(window, KQ_PBM_SETPOS, static_cast<WPARAM>(-7), 0);
    EXPECT_EQ(bar->GetPos(), 0);
}

TEST_F(ProgressTest, BadRangesAreRefusedAndAnEmptyRangeWidens)
{
    CKqProgressBar* bar = MakeBar(L"Copying\tfast");
    ASSERT_NE(bar, nullptr);
    // A position away from both ends shows that a refused range leaves the position alone as well
    // as the limits.
    bar->SetPos(40);
    EXPECT_FALSE(bar->SetProgressRange(50, 10)); // minimum above maximum
    // FALSE also means that nothing changed, so the result alone does not tell a bad range from a
    // repeated one.
    EXPECT_FALSE(bar->SetProgressRange(0, 100)); // the same range
    EXPECT_EQ(bar->GetMinimum(), 0);
    EXPECT_EQ(bar->GetMaximum(), 100);
    EXPECT_EQ(bar->GetPos(), 40);
    // Equal limits are accepted, and the position is pulled into the new range, from 40 to 5.
    EXPECT_TRUE(bar->SetProgressRange(5, 5));
    EXPECT_EQ(bar->GetPos(), 5);
    // After drawing, the maximum reads 6. The range then spans 1 instead of 0, which leaves a
    // usable divisor for the done share.
    bar->Draw(TRUE);
    EXPECT_EQ(bar->GetMaximum(), 6);
    CString left;
    CString right;
    // A tab in the window text splits it into the left and right captions, and the percentage is
    // then not shown.
    bar->Captions(left, right);
    EXPECT_EQ(left, CString(L"Copying"));
    EXPECT_EQ(right, CString(L"fast"));
}

TEST_F(ControlTest, ASliderAnswersItsValueAndNotifiesEachStep)
{
    HWND window = KQCtlCreateWindow(L"kqnewsliderctrl", L"", 0, 52, m_dialog.get());
    auto* slider = dynamic_cast<CKqSliderCtrl*>(Control(window));
    ASSERT_NE(slider, nullptr);
    QSlider* widget = slider->Slider();
    widget->setRange(0, 50);
    VARIANT thirty = VarI4(30);
    EXPECT_TRUE(slider->SetValue(&thirty));
    EXPECT_EQ(widget->value(), 30);
    // SetValue compares with the value it was last given, 30, and not with the widget's present
    // 12. Repeating the last value therefore cannot bring a moved slider back.
    widget->setValue(12); // moved elsewhere: the same value again does not touch it
    VARIANT same = VarI4(30);
    EXPECT_FALSE(slider->SetValue(&same));
    EXPECT_EQ(widget->value(), 12);
    m_messages.clear();
    // The single step moves 12 to 13. SliderMove leaves the value alone but is still an action, so
    // two notifications show that they follow actions and not value changes.
    widget->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    widget->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(NotifyCodes().size(), 2u);
    VARIANT read = VarI4(0);
    // Reading takes the widget's live value, 13, not the 30 last passed to SetValue.
    slider->GetValue(&read);
    EXPECT_EQ(read.lVal, 13);
    // The range goes through the control base.
    VARIANT low = VarI4(-5);
    VARIANT high = VarI4(5);
    EXPECT_TRUE(slider->SetRange(&low, &high));
    VARIANT a = VarI4(0);
    VARIANT b = VarI4(0);
    slider->GetRange(&a, &b);
    EXPECT_EQ(a.lVal, -5);
    EXPECT_EQ(b.lVal, 5);
}

TEST_F(ControlTest, AStaticShowsItsValueAndTakesTheMouseOnlyForATip)
{
    auto* label = new QLabel(m_dialog.get());
    // An existing QLabel is adopted here instead of creating a window by class name, so the test
    // sets the class name and style itself before subclassing.
    HWND window = KQCtlWindowFromWidget(label);
    KQCtlSetClassName(window, L"static");
    KQCtlSetWindowStyle(window, KQ_WS_CHILD);
    // The text before the semicolon is the caption and the rest holds named options. The tip is
    // what makes this static take the mouse, as the next two checks show.
    ASSERT_TRUE(KQCtlSubclassThis(window, nullptr, FALSE, L"Start;tip=Where it begins"));
    auto* shown = dynamic_cast<CKqStatic*>(Control(window));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->HitsClient());
    EXPECT_FALSE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    TextVar text(L"Ready");
    EXPECT_TRUE(shown->SetValue(&text.v));
    EXPECT_EQ(label->text(), QStringLiteral("Ready"));
    EXPECT_FALSE(shown->SetValue(&text.v));
    // Changing the label directly shows that GetValue reads the widget's text and not a stored
    // copy of the last value set.
    label->setText(QStringLiteral("Done"));
    TextVar read(L"");
    shown->GetValue(&read.v);
    EXPECT_EQ(std::wstring(read.v.bstrVal), L"Done");
    // An etched frame keeps the system's hit test.
    KQCtlSetWindowStyle(window, KQ_WS_CHILD | 0x12);
    // The tip has not been removed, so the frame style outweighs it.
    EXPECT_FALSE(shown->HitsClient());
}

TEST(SizeGrip, TheGripIsATriangleOfDots)
{
    struct Case {
        int width;
        int height;
    };
    // The second case is taller than the grip: its square starts at row 26, and the rows above
    // must be plain background.
    for (const Case c : {Case{14, 14}, Case{14, 40}}) {
        QImage image(c.width, c.height, QImage::Format_RGB32);
        // Black is neither the dot nor the background colour, so a pixel that PaintGrip leaves out
        // fails the checks below.
        image.fill(Qt::black);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            CKQScrollBarCtrl::PaintGrip(painter, c.width, c.height);
        }
        const int top = c.height - 14; // the grip's square is the bottom one
        int dots = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool dot = image.pixel(x, y) == qRgb(16, 16, 16);
                // Dots sit on odd columns and odd rows of the square, below its diagonal. In row
                // 13 that gives columns 3 to 13, six dots; in row 3 only column 13; in row 1 none,
                // as 13 + 1 is not above 14.
                const bool wanted = y >= top && (x % 2 == 1) && ((y - top) % 2 == 1) && x + (y - top) > 14;
                EXPECT_EQ(dot, wanted) << x << "," << y << " in " << c.width << "x" << c.height;
                if (!dot) {
                    EXPECT_EQ(image.pixel(x, y), qRgb(171, 168, 166));
                }
                dots += dot;
            }
        EXPECT_EQ(dots, 21); // six rows of dots: 6 + 5 + … + 1
    }
}

TEST_F(ControlTest, ASizeGripTakesOnlySizeBoxesAndAnswersThroughTheBase)
{
    // The probe has no window. AcceptWindow decides from the creation data alone, so a null handle
    // will do.
    CKQScrollBarCtrl probe;
    KQCTLCREATESTRUCT plain{L"", L"scrollbar", KQ_WS_CHILD, 0, nullptr, 0};
    EXPECT_FALSE(probe.AcceptWindow(nullptr, &plain));
    KQCTLCREATESTRUCT box{L"", L"scrollbar", KQ_WS_CHILD | KQ_SBS_SIZEBOX | KQ_SBS_SIZEBOXBOTTOMRIGHTALIGN, 0, nullptr, 0};
    EXPECT_TRUE(probe.AcceptWindow(nullptr, &box));
    KQCTLCREATESTRUCT grip{L"", L"scrollbar", KQ_WS_CHILD | KQ_SBS_SIZEGRIP, 0, nullptr, 0};
    EXPECT_FALSE(probe.AcceptWindow(nullptr, &grip)); // not aligned bottom-right

    HWND window = KQCtlCreateWindow(L"kqnewscrollbarctrl", L"", KQ_SBS_SIZEBOX | KQ_SBS_SIZEBOXBOTTOMRIGHTALIGN, 53,
                                    m_dialog.get());
    ASSERT_NE(window, nullptr);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    // No size was passed at creation, so the width of 14 comes from the control.
    EXPECT_EQ(widget->width(), 14);
    auto* face = static_cast<IKQControl*>(KQCtlQueryControl(window, IID_IKQControl));
    ASSERT_NE(face, nullptr);
    // The face reaches the control's own operations.
    HWND got = nullptr;
    EXPECT_EQ(face->GetWindow(&got), S_OK);
    EXPECT_EQ(got, window);
    // The first argument is the mask of bits to replace and the second their new value, so the low
    // byte reads exactly 0x5 afterwards.
    EXPECT_EQ(face->SetStyle(0xFF, 0x5), S_OK);
    DWORD style = 0;
    face->GetStyle(&style);
    EXPECT_EQ(style & 0xFF, 0x5u);
    VARIANT v = VarI4(3);
    EXPECT_EQ(face->SetValue(&v), S_OK);
    RECT redraw{1, 1, 1, 1};
    EXPECT_FALSE(Control(window)->GetRedrawRect(&redraw));
    // At 14 by 14 the grip's square fills the widget. Pixel 13,13 is then a dot and 12,12, on an
    // even row and column, is background.
    widget->resize(14, 14);
    m_dialog->show();
    const QImage shown = widget->grab().toImage();
    EXPECT_EQ(shown.pixel(13, 13), qRgb(16, 16, 16));
    EXPECT_EQ(shown.pixel(12, 12), qRgb(171, 168, 166));
}

// The titled popup menu ----------------------------------------------------------------

class PellomMenuTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        // The resource is a flat list: the popup entry comes first and its items follow up to the
        // one marked MF_END. Entries whose text starts with TITLE: become title rows.
        const platform::MenuResourceItem colours[] = {
            {MF_POPUP | MF_END, 0, L"ColorPopup"}, {0, 0, L"TITLE:Color Area"},    {0, 100, L"RGB"},
            {0, 101, L"HSV"},                      {MF_SEPARATOR, 0, L""},          {0, 0, L"TITLE:Numeric Entry"},
            {MF_END, 102, L"Percent"}};
        platform::RegisterMenuResource(KQCtlGetModuleInstance(), 388, colours, std::size(colours));
        // This resource has a plain entry and no popup, so there is nothing for a menu to load.
        const platform::MenuResourceItem empty[] = {{MF_END, 0, L"Empty"}};
        platform::RegisterMenuResource(KQCtlGetModuleInstance(), 389, empty, std::size(empty));
    }
    void TearDown() override
    {
        // Registrations are held per module outside the fixture, so they are removed here to keep
        // them from reaching later tests.
        platform::UnregisterMenuResources(KQCtlGetModuleInstance());
        OffscreenApplicationTest::TearDown();
    }
};

TEST_F(PellomMenuTest, TitlesBecomeDisabledBoldRowsInTheirPlaces)
{
    CPellomMenu menu(388);
    ASSERT_TRUE(menu.IsLoaded());
    // The popup entry itself is not counted; the titles and the separator are.
    ASSERT_EQ(menu.GetMenuItemCount(), 6);
    ASSERT_EQ(menu.Titles().size(), 2u);
    EXPECT_EQ(menu.Titles()[0], CString(L"Color Area"));
    EXPECT_EQ(menu.Titles()[1], CString(L"Numeric Entry"));
    // A title keeps its place and text, its id becomes its position, and it cannot be chosen.
    for (int position : {0, 4}) {
        QAction* title = menu.ActionAt(position);
        ASSERT_NE(title, nullptr);
        EXPECT_FALSE(title->isEnabled());
        EXPECT_EQ(menu.GetMenuItemID(position), position);
        EXPECT_NE(qobject_cast<QWidgetAction*>(title), nullptr);
    }
    EXPECT_EQ(menu.ActionAt(0)->text(), QStringLiteral("Color Area"));
    EXPECT_EQ(menu.GetMenuItemID(1), 100);
    EXPECT_TRUE(menu.ActionAt(1)->isEnabled());
    EXPECT_TRUE(menu.ActionAt(3)->isSeparator());
    // Valid positions are 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(menu.GetMenuItemID(6), -1);
    const SIZE size = menu.MeasureTitle(L"Color Area");
    EXPECT_EQ(size.cy, 18);
    EXPECT_GT(size.cx, 8);

    // The row: the title's text on a grey band.
    auto* row = qobject_cast<QWidgetAction*>(menu.ActionAt(0))->defaultWidget();
    ASSERT_NE(row, nullptr);
    const QImage band = row->grab().toImage();
    EXPECT_EQ(band.height(), 18);
    EXPECT_EQ(QColor(band.pixel(1, 1)), QColor(139, 138, 138));
    int dark = 0;
    // The band's red is 139, so a limit of 100 counts text pixels and not the band.
    for (int y = 0; y < band.height(); ++y)
        for (int x = 0; x < band.width(); ++x)
            if (qRed(band.pixel(x, y)) < 100)
                ++dark;
    EXPECT_GT(dark, 5);
}

TEST_F(PellomMenuTest, TheChoiceOfANormalItemIsReturned)
{
    CPellomMenu menu(388);
    ASSERT_TRUE(menu.IsLoaded());
    // Items added later keep the toolkit's look and are chosen like the others.
    QAction* added = menu.Menu()->addAction(QStringLiteral("Extra"));
    // The action's data is the command id that TrackPopupMenu returns.
    added->setData(200u);
    // TrackPopupMenu returns only once the menu closes, so the choice must be queued beforehand
    // and fires while the menu is open. Position 2 is HSV, id 101.
    QTimer::singleShot(0, menu.Menu(), [&] { menu.ActionAt(2)->trigger(); });
    EXPECT_EQ(menu.TrackPopupMenu(QPoint(10, 10)), 101u);
    QTimer::singleShot(0, menu.Menu(), [&] { added->trigger(); });
    EXPECT_EQ(menu.TrackPopupMenu(QPoint(10, 10)), 200u);
    QTimer::singleShot(0, menu.Menu(), [&] { menu.Menu()->hide(); });
    EXPECT_EQ(menu.TrackPopupMenu(QPoint(10, 10)), 0u); // closed without a choice
}

TEST_F(PellomMenuTest, AMenuWithoutItemsIsEmptyAndNeverShown)
{
    // 389 is registered but holds no popup, while 777 is not registered at all. Both must behave
    // alike.
    for (UINT id : {389u, 777u}) {
        CPellomMenu menu(id);
        EXPECT_FALSE(menu.IsLoaded());
        EXPECT_EQ(menu.GetMenuItemCount(), 0);
        // Nothing is queued to close the menu, so this has to return at once without opening it.
        EXPECT_EQ(menu.TrackPopupMenu(QPoint(0, 0)), 0u);
        EXPECT_FALSE(menu.Menu()->isVisible());
    }
}

} // namespace
