// The compact colour picker: placement below its chip, one scrub with
// changes pushed on the 250 ms timer, labels and the stored display mode,
// the shared colour area, the palette and the eyedropper, and a chip
// opening it on a plain double-click.
#include "colour_test_support.h"
#include "cpm_doubles.h"

#include <wickel/colour_chip.h>
#include <wickel/colour_chip_popup.h>
#include <wickel/colour_models.h>
#include <wickel/colour_wheel.h>
#include <wickel/edit.h>

#include <corbel/color_display_mode.h>
#include <corbel/generic_objects.h>

#include <QTimer>

namespace {

using namespace colour_test;

// Puts a chip in the dialog and replaces two things the popup relies on, the store of current
// properties and the screen colour source, with ones the tests control.
class ColourChipPopupTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        KQInitGenericObjects();
        // The fixture keeps the reference it gets from creation next to whatever the registration
        // holds, and gives it up last in TearDown.
        m_cpm = new CurrentProperties;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(m_cpm)), S_OK);
        // Every pick from the screen returns the same colour, so results do not depend on what is
        // displayed. The services replaced are kept for TearDown.
        m_previous = KQCtlSetColorChipServices({[](const POINT&, float& r, float& g, float& b, float& a) -> HRESULT {
                                                    r = 1.0f;
                                                    g = 0.6f;
                                                    b = 0.2f;
                                                    a = 1.0f;
                                                    return S_OK;
                                                },
                                                [] { return ULONG{0}; }, nullptr});
        m_target = MakeSized(L"kqnewcolorchip", L";syncscrub=1;enabledblclk=1", 40, 30, 12);
    }
    void TearDown() override
    {
        // The order matters: the services go back first, the base fixture is taken down next, then
        // the generic objects end, and only then is the fixture's own reference to m_cpm released.
        KQCtlSetColorChipServices(m_previous);
        ColourTest::TearDown();
        KQTermGenericObjects();
        m_cpm->Release();
    }
    QWidget* Target() const { return KQCtlWidgetFromWindow(m_target); }
    // Hover codes depend on the pointer's movements, so they are left out to let tests compare the
    // whole sequence exactly.
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        for (LPARAM code : NotifyCodes())
            if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE)
                codes.push_back(code);
        return codes;
    }
    // Writes the number into the edit and then hands the popup the change notification directly,
    // as the edit's owner would receive it. Channels count from 0 at kField0.
    static void Type(CKQColorPopup& popup, int channel, double value)
    {
        VARIANT v = Var(value);
        static_cast<IKQEdit*>(KQCtlQueryControl(popup.Item(CKQColorPopup::kField0 + channel), IID_IKQEdit))
            ->SetValue(&v);
        popup.OnChildNotify(CKQColorPopup::kField0 + channel, KQCTLN_CHANGED);
    }
    // The name under which the display mode is stored, asked from the library so that the tests do
    // not repeat it.
    static std::wstring ModeName()
    {
        wchar_t name[128] = {};
        KQColorDisplayMode::GetColorSpacePropertyName(name, 128);
        return name;
    }

    CurrentProperties* m_cpm = nullptr;
    HWND m_target = nullptr;
    KQCOLORCHIPSERVICES m_previous;
};

TEST_F(ColourChipPopupTest, OneScrubFramesTheChangesPushedOnTheTimer)
{
    CKQColorPopup popup(Target());
    popup.SetColour(qbILColor(0.5, 0.5, 0.5, 1));
    popup.Open();
    const QPoint chipCorner = Target()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(popup.pos().x(), chipCorner.x());
    // The chip is 30 high, and the popup starts 4 pixels above its lower edge.
    EXPECT_EQ(popup.pos().y(), chipCorner.y() + 30 - 4);
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB}));
    ASSERT_TRUE(popup.PushTimer()->isActive());
    EXPECT_EQ(popup.PushTimer()->interval(), 250);

    // Typed changes wait for the timer, which sends the latest colour once.
    Type(popup, 0, 1.0);
    Type(popup, 1, 0.0);
    EXPECT_EQ(Codes().size(), 1u);
    // Two ticks of the timer.
    popup.Push();
    // The second tick finds no newer colour and sends nothing, so two edits and two ticks give a
    // single change.
    popup.Push();
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED}));
    double r = 0, g = 0;
    // Channels that are not wanted may be passed as null.
    static_cast<IKQColorChipControl*>(KQCtlQueryControl(m_target, IID_IKQColorChipControl))
        ->GetColor(&r, &g, nullptr, nullptr);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(g, 0.0);
    // The wheel and the chip followed the fields.
    COLORREF wheel = 0;
    static_cast<IKQColorWheelControl*>(KQCtlQueryControl(popup.Item(CKQColorPopup::kWheel), IID_IKQColorWheelControl))
        ->GetColor(&wheel);
    EXPECT_EQ(GetRValue(wheel), 255);
    EXPECT_EQ(GetGValue(wheel), 0);

    popup.EndScrub();
    // Ending twice must still send only one KQCTLN_ENDSCRUB, so that begin and end stay paired for
    // the owner.
    popup.EndScrub();
    EXPECT_FALSE(popup.PushTimer()->isActive());
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED, KQCTLN_ENDSCRUB}));
}

TEST_F(ColourChipPopupTest, TheDisplayModeLabelsTheFieldsAndIsStoredForTheNextPopup)
{
    LONG word = KQColorDisplayMode::kDefaultMode;
    // The mode is worked into a word that starts as the default. It has to be in the store before
    // the popup is made, which then reports the same word.
    KQColorDisplayMode::SetMode(KQColorDisplayMode::HSL, word);
    VARIANT v = VarI4(word);
    m_cpm->SetValue(ModeName().c_str(), &v);
    CKQColorPopup popup(Target());
    popup.SetColour(qbILColor(1, 0, 0, 1));
    popup.Open();
    EXPECT_EQ(popup.DisplayMode(), word);
    EXPECT_EQ(popup.Label(0) + popup.Label(1) + popup.Label(2) + popup.Label(3), QStringLiteral("HSLA"));
    ASSERT_EQ(m_cpm->values.count(ModeName()), 1u);
    EXPECT_EQ(m_cpm->values[ModeName()].lVal, word);

    // The colour area chosen in one popup is the next popup's.
    EXPECT_EQ(CKQColorPopup::SharedAreaMode(), 3);
    // The area mode is shared by all popups and not kept in the property store, so it changes here
    // while the first popup is still open.
    popup.RunMenuCommand(CKQColorPopup::kCmdScope);
    EXPECT_EQ(CKQColorPopup::SharedAreaMode(), 4);
    {
        CKQColorPopup next(Target());
        next.Open();
        int mode = -1;
        static_cast<IKQColorWheelControl*>(KQCtlQueryControl(next.Item(CKQColorPopup::kWheel), IID_IKQColorWheelControl))
            ->GetMode(&mode);
        EXPECT_EQ(mode, 4);
        EXPECT_EQ(next.Label(2), QStringLiteral("L"));
    }
    // Puts the shared mode back to 3. It outlives the popups, and this test itself expects to
    // start from 3.
    popup.RunMenuCommand(CKQColorPopup::kCmdValue);
    EXPECT_EQ(CKQColorPopup::SharedAreaMode(), 3);
}

TEST_F(ColourChipPopupTest, APaletteChoiceClosesWithFullAlphaAndAPickCanBeTakenBack)
{
    CKQColorPopup popup(Target());
    popup.SetColour(qbILColor(0.1, 0.2, 0.3, 0.4));
    popup.Open();
    // The presses carry a local point of (1, 1) but this global one, which lies outside the popup.
    const QPoint far(-900, -900);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(far), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(far), Qt::LeftButton, Qt::NoButton, {});
    QMouseEvent frame(QEvent::NonClientAreaMouseButtonPress, QPointF(1, 1), QPointF(far), Qt::RightButton,
                      Qt::RightButton, {});
    EXPECT_TRUE(popup.IsClickMessage(&press));
    EXPECT_TRUE(popup.IsClickMessage(&frame));
    EXPECT_FALSE(popup.IsClickMessage(&release));
    popup.StartPicking();
    EXPECT_TRUE(popup.IsHeldOpen());
    // The same press that counted a moment ago is no longer a click to close on, since picking
    // needs clicks outside the popup.
    EXPECT_FALSE(popup.IsClickMessage(&press));
    EXPECT_FALSE(popup.ClosesOnPress(QPoint(-900, -900)));
    Mouse(&popup, QEvent::MouseMove, QPoint(2, 2), {}, Qt::NoButton);
    // The replaced service gives 1.0, 0.6 and 0.2, which is 255, 153 and 51 in bytes.
    EXPECT_EQ(ColorToColorref(popup.Colour()), RGB(255, 153, 51));
    // Releasing the right button cancels: picking ends and the blue of 0.3 from before comes back.
    Mouse(&popup, QEvent::MouseButtonRelease, QPoint(2, 2), {}, Qt::RightButton);
    EXPECT_FALSE(popup.IsPicking());
    EXPECT_DOUBLE_EQ(popup.Colour().GetBlue(), 0.3);
    EXPECT_TRUE(popup.ClosesOnPress(QPoint(-900, -900)));

    popup.OnPaletteChosen(RGB(0, 0, 255));
    EXPECT_FALSE(popup.isVisible());
    // Alpha was 0.4 until now; a palette colour carries none and sets it to 1.
    EXPECT_EQ(popup.Colour().GetAlpha(), 1.0);
    double b = 0, a = 0;
    // The chip has the colour as well, although this test never ran a tick of the push timer.
    static_cast<IKQColorChipControl*>(KQCtlQueryControl(m_target, IID_IKQColorChipControl))
        ->GetColor(nullptr, nullptr, &b, &a);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(a, 1.0);
}

TEST_F(ColourChipPopupTest, APlainDoubleClickOpensItBelowTheChipUntilAPressOutside)
{
    auto* chip = dynamic_cast<CKQColorChipCtrl*>(CKqBase::FromHandle(m_target));
    chip->SetColor(0.2, 0.4, 0.6, 1);
    bool seen = false;
    // Queued before the clicks because it has to run while the popup is visible. Nothing after the
    // clicks runs an event loop, so `seen` shows that the popup was found open during them.
    QTimer::singleShot(0, Target(), [this, &seen] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* popup = dynamic_cast<CKQColorPopup*>(top); popup && popup->isVisible()) {
                seen = true;
                EXPECT_DOUBLE_EQ(popup->Colour().GetGreen(), 0.4);
                // 400 pixels beyond the lower right corner of the frame, so outside wherever the
                // popup was placed.
                const QPoint far = popup->frameGeometry().bottomRight() + QPoint(400, 400);
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(far), Qt::LeftButton,
                                  Qt::LeftButton, {});
                // The press goes to the dialog and not to the popup, which has to notice presses
                // meant for other widgets.
                QApplication::sendEvent(m_dialog.get(), &press);
            }
    });
    QWidget* widget = Target();
    // The full sequence of a double-click in Qt: the second press arrives as the double-click
    // event, followed by a release of its own.
    Mouse(widget, QEvent::MouseButtonPress, QPoint(10, 10));
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(10, 10));
    Mouse(widget, QEvent::MouseButtonDblClick, QPoint(10, 10));
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(10, 10));
    EXPECT_TRUE(seen);
    // The click's pick, then the popup's scrub; a press outside pushes nothing.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB, KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB}));
    // Opening and closing without an edit leaves the chip's colour as it was.
    EXPECT_DOUBLE_EQ(chip->Color().GetGreen(), 0.4);
}

} // namespace
