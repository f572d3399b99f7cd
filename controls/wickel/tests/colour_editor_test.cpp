// The colour editor: its fields, wheel, palette and chip following each
// other, the loop that ends on OK, Cancel or a press outside, what the target
// chip hears, and the eyedropper.
#include "colour_test_support.h"

#include <wickel/colour_chip.h>
#include <wickel/colour_editor.h>
#include <wickel/colour_models.h>
#include <wickel/colour_wheel.h>
#include <wickel/edit.h>

#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {

using namespace colour_test;

// The editor is tested with a screen of one colour, 0, 0.4, 0.8, which reads as RGB(0, 102, 204)
// at any point. The host is never busy here and there is no drag hook. Fields are driven through
// Type, which takes the place of keyboard input.
class ColourEditorTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        m_previous = KQCtlSetColorChipServices({[this](const POINT&, float& r, float& g, float& b, float& a) -> HRESULT {
                                                    if (!m_screen)
                                                        return E_INVALIDARG;
                                                    r = 0.0f;
                                                    g = 0.4f;
                                                    b = 0.8f;
                                                    a = 1.0f;
                                                    return S_OK;
                                                },
                                                [] { return ULONG{0}; }, nullptr});
    }
    void TearDown() override
    {
        // The screen service captures the fixture, so the former services go back in before the
        // fixture ends.
        KQCtlSetColorChipServices(m_previous);
        ColourTest::TearDown();
    }
    static IKQEdit* Edit(CClrEditorDlg& editor, int id)
    {
        // The query returns an untyped pointer. The interface id and the cast must name the same
        // interface, as the compiler cannot check it.
        return static_cast<IKQEdit*>(KQCtlQueryControl(editor.Item(id), IID_IKQEdit));
    }
    static double Field(CClrEditorDlg& editor, int id)
    {
        VARIANT v = Var(0);
        Edit(editor, id)->GetValue(&v);
        VARIANT out;
        VariantInit(&out);
        // The edit may answer in another type, text for instance, so the value is converted to a
        // double. The original is cleared afterwards because it may own memory.
        VariantChangeType(&out, &v, 0, VT_R8);
        VariantClear(&v);
        return out.dblVal;
    }
    static void Type(CClrEditorDlg& editor, int id, double value)
    {
        VARIANT v = Var(value);
        Edit(editor, id)->SetValue(&v);
        // Hands the editor the field's change notice directly, after the value is in place,
        // because the editor reads the field in response to it.
        editor.OnChildNotify(id, KQCTLN_CHANGED);
    }
    static COLORREF WheelColour(CClrEditorDlg& editor)
    {
        COLORREF c = 0;
        static_cast<IKQColorWheelControl*>(KQCtlQueryControl(editor.Item(CClrEditorDlg::kWheel),
                                                             IID_IKQColorWheelControl))
            ->GetColor(&c);
        return c;
    }
    static IKQColorChipControl* ChipFace(HWND chip)
    {
        return static_cast<IKQColorChipControl*>(KQCtlQueryControl(chip, IID_IKQColorChipControl));
    }
    // The chip's notifications the dialog heard (hover left out).
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        for (LPARAM code : NotifyCodes())
            if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE)
                codes.push_back(code);
        return codes;
    }

    // Set to false, it makes screen reads fail, which stands for a place where no colour can be
    // read.
    bool m_screen = true;
    KQCOLORCHIPSERVICES m_previous;
};

TEST_F(ColourEditorTest, TypingHsvUpdatesTheWheelChipAndOtherFieldsButNotItself)
{
    CClrEditorDlg editor(m_dialog.get());
    // FALSE sets the current colour and TRUE the reference colour. The alpha of 0.5 is there to
    // show that a change of hue leaves it alone.
    editor.SetColor(qbILColor(1, 0, 0, 0.5), FALSE);
    editor.RefreshAll();
    // Hue runs from 0 to 1 here, so a third of the circle turns red into green.
    Type(editor, CClrEditorDlg::kHue, 1.0 / 3.0);
    qbILColor colour;
    ASSERT_TRUE(editor.GetColor(&colour));
    EXPECT_FALSE(editor.GetColor(nullptr));
    EXPECT_NEAR(colour.GetGreen(), 1.0, 1e-3);
    EXPECT_NEAR(colour.GetRed(), 0.0, 1e-3);
    EXPECT_NEAR(colour.GetAlpha(), 0.5, 1e-6);
    // The wheel gets the packed colour with red in the low byte.
    EXPECT_EQ(WheelColour(editor), RGB(0, 255, 0));
    EXPECT_NEAR(Field(editor, CClrEditorDlg::kRed + 1), 1.0, 1e-3);
    // The CMYK fields count in percent while the RGB fields run from 0 to 1. Full green is
    // therefore 1.0 in one group and 100 cyan with 0 magenta in the other.
    EXPECT_EQ(Field(editor, CClrEditorDlg::kCyan + 1), 0.0);
    EXPECT_EQ(Field(editor, CClrEditorDlg::kCyan), 100.0);
    double r = 0, g = 0, b = 0, a = 0;
    ChipFace(editor.Item(CClrEditorDlg::kChip))->GetColor(&r, &g, &b, &a);
    EXPECT_NEAR(g, 1.0, 1e-3);
    EXPECT_TRUE(editor.IsChanged());

    // Numbers with decimals are read as such and kept within 0..1; a negative one is the minimum.
    Type(editor, CClrEditorDlg::kHue + 1, 0.25);
    editor.GetColor(&colour);
    // With hue at green and value at 1, a saturation of 0.25 leaves red at 1 - 0.25 = 0.75.
    EXPECT_NEAR(colour.GetRed(), 0.75, 1e-3);
    Type(editor, CClrEditorDlg::kHue + 2, -3.0);
    editor.GetColor(&colour);
    EXPECT_EQ(ColorToColorref(colour), RGB(0, 0, 0));
    Type(editor, CClrEditorDlg::kHue + 2, 7.0);
    editor.GetColor(&colour);
    EXPECT_NEAR(colour.GetGreen(), 1.0, 1e-3);
}

TEST_F(ColourEditorTest, RgbCmykAndThePaletteReachEveryOtherPart)
{
    CClrEditorDlg editor(m_dialog.get());
    editor.SetColor(qbILColor(0, 0, 0, 0.25), FALSE);
    editor.RefreshAll();
    Type(editor, CClrEditorDlg::kRed, 1.0);
    EXPECT_EQ(WheelColour(editor), RGB(255, 0, 0));
    EXPECT_NEAR(Field(editor, CClrEditorDlg::kHue + 1), 1.0, 1e-3);

    // CMYK: 100 % magenta and yellow is red; over 100 counts as 100.
    Type(editor, CClrEditorDlg::kCyan + 2, 250);
    qbILColor colour;
    editor.GetColor(&colour);
    EXPECT_EQ(ColorToColorref(colour), RGB(255, 0, 0));
    EXPECT_NEAR(colour.GetAlpha(), 0.25, 1e-6);

    // A palette choice keeps alpha.
    VARIANT green = VarI4(static_cast<LONG>(RGB(0, 255, 0)));
    static_cast<IKQControl*>(KQCtlQueryControl(editor.Item(CClrEditorDlg::kPalette), IID_IKQControl))->SetValue(&green);
    editor.OnChildNotify(CClrEditorDlg::kPalette, KQCTLN_CHANGED);
    editor.GetColor(&colour);
    EXPECT_EQ(ColorToColorref(colour), RGB(0, 255, 0));
    EXPECT_NEAR(colour.GetAlpha(), 0.25, 1e-6);
    EXPECT_EQ(WheelColour(editor), RGB(0, 255, 0));
    EXPECT_NEAR(Field(editor, CClrEditorDlg::kRed + 1), 1.0, 1e-3);

    // The arrows swap through the reference colour; the area buttons switch wheel and palette.
    editor.OnArrow(CClrEditorDlg::kToReference);
    editor.SetColor(qbILColor(0, 0, 1, 1), FALSE);
    editor.OnArrow(CClrEditorDlg::kFromReference);
    editor.GetColor(&colour);
    EXPECT_EQ(ColorToColorref(colour), RGB(0, 255, 0));
    editor.OnArea(CClrEditorDlg::kAreaPalette);
    // The editor has not been shown, so isVisible would be false for both parts. isHidden tells
    // which one was switched off.
    EXPECT_TRUE(KQCtlWidgetFromWindow(editor.Item(CClrEditorDlg::kWheel))->isHidden());
    EXPECT_FALSE(KQCtlWidgetFromWindow(editor.Item(CClrEditorDlg::kPalette))->isHidden());
    editor.OnArea(CClrEditorDlg::kAreaHue);
    int mode = -1;
    static_cast<IKQColorWheelControl*>(KQCtlQueryControl(editor.Item(CClrEditorDlg::kWheel), IID_IKQColorWheelControl))
        ->GetMode(&mode);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(KQCtlWidgetFromWindow(editor.Item(CClrEditorDlg::kPalette))->isHidden());
}

TEST_F(ColourEditorTest, OkLeavesOneColourAndOneChangeOnTheTargetAndCancelNone)
{
    // A chip passes changes on during a scrub only with "syncscrub".
    HWND target = MakeSized(L"kqnewcolorchip", L";syncscrub=1", 40, 30, 12);
    for (bool ok : {true, false}) {
        // Both rounds share the target, so it is made white again and the messages are cleared
        // before the next editor starts.
        ChipFace(target)->SetColor(1, 1, 1, 1);
        m_messages.clear();
        CClrEditorDlg editor(m_dialog.get());
        editor.SetColor(qbILColor(1, 1, 1, 1), TRUE);
        editor.SetColor(qbILColor(1, 1, 1, 1), FALSE);
        editor.SetTarget(target);
        // Track does not return until the editor closes, so the typing and the button press are
        // queued beforehand and run inside its loop.
        QTimer::singleShot(0, &editor, [&editor, ok] {
            Type(editor, CClrEditorDlg::kRed + 1, 0.5);
            ok ? editor.OnOk() : editor.OnCancel();
        });
        EXPECT_EQ(editor.Track(), ok ? 1 : 2);
        double g = 0;
        ChipFace(target)->GetColor(nullptr, &g, nullptr, nullptr);
        EXPECT_EQ(g, ok ? 0.5 : 1.0);
        // A confirmed edit gives one change between the scrub's begin and end. After Cancel there
        // is none, although 0.5 had been typed, and the target is white as before.
        EXPECT_EQ(Codes(), ok ? (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED, KQCTLN_ENDSCRUB})
                              : (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB}));
    }
    // Without a parent there is nothing to run.
    CClrEditorDlg orphan(nullptr);
    EXPECT_EQ(orphan.Track(), -1);
}

TEST_F(ColourEditorTest, APressOutsideClosesUnlessAScrubIsUnderWay)
{
    CClrEditorDlg editor(m_dialog.get());
    const QPoint far = editor.frameGeometry().bottomRight() + QPoint(500, 500);
    QTimer::singleShot(0, &editor, [this, &editor, far] {
        // A scrub on the wheel may leave the editor with the button held. While it lasts, a press
        // outside does not close the editor; after its end it does.
        editor.OnChildNotify(CClrEditorDlg::kWheel, KQCTLN_BEGINSCRUB);
        EXPECT_FALSE(editor.ClosesOnPress(far));
        editor.OnChildNotify(CClrEditorDlg::kWheel, KQCTLN_ENDSCRUB);
        EXPECT_TRUE(editor.ClosesOnPress(editor.frameGeometry().topLeft() - QPoint(5, 5)));
        EXPECT_FALSE(editor.ClosesOnPress(editor.frameGeometry().center()));
        // The press goes to the dialog, not to the editor, and its global position decides.
        // Nothing else here ends the loop, so Track would not return if the press were missed.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(far), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(m_dialog.get(), &press);
    });
    EXPECT_EQ(editor.Track(), 2);
    EXPECT_FALSE(editor.isVisible());
}

TEST_F(ColourEditorTest, TheEyedropperTakesTheScreenColourAndARightReleaseKeepsIt)
{
    CClrEditorDlg editor(m_dialog.get());
    editor.SetColor(qbILColor(1, 0, 0, 1), FALSE);
    editor.StartPicking();
    EXPECT_TRUE(qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(editor.Item(CClrEditorDlg::kEyedropper)))->isChecked());
    Mouse(&editor, QEvent::MouseMove, QPoint(3, 3), {}, Qt::NoButton);
    qbILColor colour;
    editor.GetColor(&colour);
    EXPECT_EQ(ColorToColorref(colour), RGB(0, 102, 204));
    // The pick has to be able to reach points anywhere on the screen, so a press outside does not
    // close the editor while it runs.
    EXPECT_FALSE(editor.ClosesOnPress(QPoint(-900, -900)));
    Mouse(&editor, QEvent::MouseButtonRelease, QPoint(3, 3), {}, Qt::RightButton);
    EXPECT_FALSE(editor.IsPicking());
    editor.GetColor(&colour);
    EXPECT_EQ(ColorToColorref(colour), RGB(0, 102, 204));

    // Where nothing can be read the colour stays; a left release ends the pick as a change.
    editor.SetColor(qbILColor(1, 0, 0, 1), FALSE);
    // Reads fail from here on. The left release still ends the pick and marks the editor as
    // changed, even though the colour is the same red as before.
    m_screen = false;
    editor.StartPicking();
    Mouse(&editor, QEvent::MouseMove, QPoint(3, 3), {}, Qt::NoButton);
    Mouse(&editor, QEvent::MouseButtonRelease, QPoint(3, 3));
    editor.GetColor(&colour);
    EXPECT_EQ(ColorToColorref(colour), RGB(255, 0, 0));
    EXPECT_FALSE(editor.IsPicking());
    EXPECT_TRUE(editor.IsChanged());
}

TEST_F(ColourEditorTest, AShiftDoubleClickOnAChipOpensTheEditorWithItsColourAsReference)
{
    HWND window = MakeSized(L"kqnewcolorchip", L";enabledblclk=1;syncscrub=1", 40, 30, 12);
    auto* chip = dynamic_cast<CKQColorChipCtrl*>(CKqBase::FromHandle(window));
    chip->SetColor(0.2, 0.4, 0.6, 1);
    QWidget* widget = chip->GetWidget();
    double reference[4] = {};
    // Queued before the clicks, because the editor runs its own loop inside the last release. The
    // test has no pointer to that editor and looks for it among the visible top-level widgets.
    QTimer::singleShot(0, widget, [&reference] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* editor = dynamic_cast<CClrEditorDlg*>(top); editor && editor->isVisible()) {
                // The editor's chip shows the reference as its second colour. The values are
                // copied out because the editor has closed by the time they are checked.
                ChipFace(editor->Item(CClrEditorDlg::kChip))
                    ->GetSecondColor(&reference[0], &reference[1], &reference[2], &reference[3]);
                Type(*editor, CClrEditorDlg::kRed, 1.0);
                editor->OnOk();
            }
    });
    Mouse(widget, QEvent::MouseButtonPress, QPoint(10, 10));
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(10, 10));
    Mouse(widget, QEvent::MouseButtonDblClick, QPoint(10, 10));
    // Shift is held at this last release alone, and that is enough to open the editor.
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(reference[1], 0.4);
    EXPECT_EQ(chip->Color().GetRed(), 1.0);
    // Typing red leaves green at the chip's own 0.4, so the editor started from the chip's colour
    // and did not round it to bytes.
    EXPECT_DOUBLE_EQ(chip->Color().GetGreen(), 0.4);
    // The click's pick (begin and end), then the editor's scrub with one change.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB, KQCTLN_BEGINSCRUB, KQCTLN_CHANGED,
                                            KQCTLN_ENDSCRUB}));
}

} // namespace
