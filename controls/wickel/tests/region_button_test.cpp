// The region button: presses, clicks and their rules, radio groups, the
// notifications and the command, region records and the painting by state.
#include "wickel_test_support.h"

#include <wickel/region_button.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

namespace {

using namespace wickel_test;

// One plain colour for each state image, so a single pixel tells which state was drawn. The tests
// meet index 0 at rest, 1 pressed or checked, 2 hot and 4 disabled.
const QColor kStateColours[6] = {QColor(10, 10, 10),  QColor(200, 0, 0),  QColor(0, 200, 0),
                                 QColor(0, 0, 200), QColor(90, 90, 90), QColor(150, 150, 0)};

// Builds a button of three regions, sends it mouse events and reads back what it reported to the
// parent and what it painted. The messages pile up in m_messages over a whole test, so a test that
// uses two buttons clears them in between.
class RegionTest : public ControlTest {
protected:
    // Three 20 x 20 regions side by side with ids 1, 2 and 3 and the given states.
    CKqRegionButton* MakeRegions(DWORD a, DWORD b, DWORD c)
    {
        // The control id 40 matters to the command checks: the command carries it plus the
        // region's id, so region 1 gives 41.
        HWND window = KQCtlCreateWindow(L"kqnewregionbutton", L"", 0, 40, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(60, 20);
        auto* button = dynamic_cast<CKqRegionButton*>(Control(window));
        if (!button)
            return nullptr;
        // Each image covers the whole 60 x 20 control. A region shows its own part of the image
        // for its state, so neighbours can show different colours at the same time.
        QImage states[6];
        for (int s = 0; s < 6; ++s) {
            states[s] = QImage(60, 20, QImage::Format_RGB32);
            states[s].fill(kStateColours[s]);
        }
        Face(button)->SetImageBitmaps(6, states, nullptr);
        wchar_t caption[] = L"";
        // The record with id -1 ends the list. The one with id 4 behind it is there to show that
        // reading stops: it must not become a region.
        KQRSINFO infos[] = {
            {1, a, 0, RECT{0, 0, 20, 20}, caption, 0, nullptr, 0, 0, 0},
            {2, b, 0, RECT{20, 0, 40, 20}, caption, 0, nullptr, 0, 0, 0},
            {3, c, 0, RECT{40, 0, 60, 20}, caption, 0, nullptr, 0, 0, 0},
            {-1, 0, 0, RECT{}, nullptr, 0, nullptr, 0, 0, 0},
            {4, 0, 0, RECT{0, 0, 5, 5}, nullptr, 0, nullptr, 0, 0, 0},
        };
        Face(button)->AddRegions(infos);
        return button;
    }
    static IKQRegionButton* Face(CKqRegionButton* button)
    {
        // The query hands back an untyped pointer and the cast checks nothing, so the identifier
        // and the type in the cast must name the same interface.
        return static_cast<IKQRegionButton*>(KQCtlQueryControl(button->GetCtlWindow(), IID_IKQRegionButton));
    }
    static void Mouse(CKqBase* control, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        // As Qt reports it, a move has no changed button and a release leaves none held. The
        // button parameter lets a test press with the middle button through the same path.
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(p), QPointF(p), changed, held, Qt::NoModifier);
        QApplication::sendEvent(control->GetWidget(), &event);
    }
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        // Hover codes depend on where the pointer has been. Leaving them out lets the tests
        // compare the exact order of the press, release, click and change codes.
        for (LPARAM code : NotifyCodes())
            if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE)
                codes.push_back(code);
        return codes;
    }
    std::vector<WPARAM> Commands() const
    {
        std::vector<WPARAM> commands;
        for (const Message& m : m_messages)
            if (m.message == KQ_WM_COMMAND)
                commands.push_back(m.wParam);
        return commands;
    }
    static QColor Shown(CKqRegionButton* button, int x)
    {
        // Grabbing the widget paints it anew, so this shows the present state. Row 10 is the
        // middle of the 20 pixel height, and x picks the region: 5, 25 or 45.
        return QColor(button->GetWidget()->grab().toImage().pixel(x, 10));
    }
};

TEST_F(RegionTest, ALeftClickInsideSendsPressReleaseChangeAndTheCommand)
{
    CKqRegionButton* button = MakeRegions(KQRS_TOGGLE, 0, 0);
    ASSERT_NE(button, nullptr);
    // Five records went in and three regions came out.
    EXPECT_EQ(button->Regions().size(), 3u); // the list ends at the id -1
    Mouse(button, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_TRUE(button->IsTracking());
    VARIANT value;
    // GetValue fills in the type itself, VT_I2, so the variant starts out empty.
    VariantInit(&value);
    button->GetValue(&value);
    EXPECT_EQ(value.vt, VT_I2);
    EXPECT_EQ(value.iVal, 1); // the pressed region's id
    Mouse(button, QEvent::MouseButtonRelease, QPoint(5, 5));
    // The order is fixed: 5 for the press, 6 for the release, then 0 for the change. The press
    // alone does not toggle the region.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{5, 6, 0}));
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{41}));
    EXPECT_EQ(Face(button)->IsChecked(1), S_OK); // the toggle rule
}

TEST_F(RegionTest, AReleaseOutsideChangesNothingAndSendsNoClick)
{
    CKqRegionButton* button = MakeRegions(KQRS_TOGGLE, 0, 0);
    ASSERT_NE(button, nullptr);
    m_dialog->show();
    Mouse(button, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_EQ(Shown(button, 5), kStateColours[1]);
    // x 30 is still on the control but over region 2. What counts is leaving the pressed region,
    // not leaving the widget.
    Mouse(button, QEvent::MouseMove, QPoint(30, 5)); // out: drawn up
    EXPECT_EQ(Shown(button, 5), kStateColours[0]);
    Mouse(button, QEvent::MouseMove, QPoint(6, 5)); // back: down again
    EXPECT_EQ(Shown(button, 5), kStateColours[1]);
    Mouse(button, QEvent::MouseMove, QPoint(30, 5));
    Mouse(button, QEvent::MouseButtonRelease, QPoint(30, 5));
    // The release is still reported with 6, but no change 0 follows, so a parent can't take a 6 by
    // itself as a click.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{5, 6}));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Face(button)->IsChecked(1), S_FALSE);
}

TEST_F(RegionTest, RadioGroupsAndMiddleClicksFollowTheirRules)
{
    const DWORD radio = KQRS_RADIO | KQRS_SET;
    // The group flag stands on region 1 alone, and regions 2 and 3 follow it in the same group.
    // Regions 1 and 3 both start checked, so one click on region 2 has to clear more than one
    // neighbour.
    CKqRegionButton* button = MakeRegions(radio | KQRS_GROUP | KQRS_CHECKED, radio, radio | KQRS_CHECKED);
    ASSERT_NE(button, nullptr);
    Mouse(button, QEvent::MouseButtonPress, QPoint(25, 5));
    Mouse(button, QEvent::MouseButtonRelease, QPoint(25, 5));
    EXPECT_EQ(Face(button)->IsChecked(1), S_FALSE);
    EXPECT_EQ(Face(button)->IsChecked(2), S_OK);
    EXPECT_EQ(Face(button)->IsChecked(3), S_FALSE);
    // A middle click applies the rule but is no click.
    CKqRegionButton* toggles = MakeRegions(KQRS_TOGGLE, 0, 0);
    ASSERT_NE(toggles, nullptr);
    // Drops what the click on the radio button sent. Both controls have the id 40, so their
    // commands could not be told apart.
    m_messages.clear();
    Mouse(toggles, QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton);
    Mouse(toggles, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::MiddleButton);
    EXPECT_EQ(Face(toggles)->IsChecked(1), S_OK);
    // The middle button has codes of its own, 8 for the press and 9 for the release. The toggle
    // takes effect, yet neither a change 0 nor a command is sent.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{8, 9}));
    EXPECT_TRUE(Commands().empty());
    // A cancelled press inside completes as a left release.
    Mouse(toggles, QEvent::MouseButtonPress, QPoint(5, 5));
    KQCtlSendMessage(toggles->GetCtlWindow(), 0x001F, 0, 0);
    // The middle click had checked region 1, so the completed press toggles it back. The command
    // 41 below is the first one since the messages were cleared.
    EXPECT_EQ(Face(toggles)->IsChecked(1), S_FALSE);
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{41}));
}

TEST_F(RegionTest, DisabledRegionsTakeNoPressButHearDoubleClicks)
{
    CKqRegionButton* button = MakeRegions(0, KQRS_DISABLED, 0);
    ASSERT_NE(button, nullptr);
    Mouse(button, QEvent::MouseButtonPress, QPoint(25, 5));
    // The press on a disabled region starts no tracking and sends no code, while the double-click
    // on the same spot is still reported, with code 7.
    EXPECT_FALSE(button->IsTracking());
    EXPECT_TRUE(Codes().empty());
    Mouse(button, QEvent::MouseButtonDblClick, QPoint(25, 5));
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{7}));
    m_dialog->show();
    EXPECT_EQ(Shown(button, 25), kStateColours[4]);
    // Disabling the control disables every region; enabling enables them all.
    button->GetWidget()->setEnabled(false);
    EXPECT_EQ(Face(button)->IsDisabled(1), S_OK);
    button->GetWidget()->setEnabled(true);
    // Region 2 was created disabled. Enabling the control enables it too, so a region's own
    // disabled state does not outlast a disable and enable of the whole control.
    EXPECT_EQ(Face(button)->IsDisabled(2), S_FALSE);
    // A hot region shows its hot image.
    Mouse(button, QEvent::MouseMove, QPoint(45, 5));
    EXPECT_EQ(Shown(button, 45), kStateColours[2]);
    // Being hot belongs to the one region under the pointer; region 1 keeps its image at rest.
    EXPECT_EQ(Shown(button, 5), kStateColours[0]);
}

TEST_F(RegionTest, RecordsReadAndChangeByIdAndUnknownIdsFail)
{
    CKqRegionButton* button = MakeRegions(0, 0, 0);
    ASSERT_NE(button, nullptr);
    wchar_t text[] = L"Play";
    // The mask in the third field picks what is written, here the caption and the values. The
    // empty rectangle is not in the mask, so the region keeps its place, as the left edge of 20
    // read back below shows.
    KQRSINFO set{2, 0, KQRSF_CAPTION | KQRSF_VALUES, RECT{}, text, 0, nullptr, 0, 7, 8};
    EXPECT_EQ(Face(button)->SetRegionInfo(&set), S_OK);
    wchar_t buffer[16] = L"xxxxxxxx";
    // The length 4 counts the terminator, so "Play" is cut to three letters and a null. The buffer
    // starts full of x, which would show up in the comparison if the null were not written.
    KQRSINFO get{2, 0, KQRSF_CAPTION, RECT{}, buffer, 4, nullptr, 0, 0, 0};
    EXPECT_EQ(Face(button)->GetRegionInfo(&get), S_OK);
    EXPECT_STREQ(buffer, L"Pla");
    // The mask asked for just the caption, but the values and the rectangle are filled in as well.
    EXPECT_EQ(get.value1, 7);
    EXPECT_EQ(get.rect.left, 20);
    get.captionLength = 0;
    // A caption asked for with a length of 0 is an error and not an empty text.
    EXPECT_EQ(Face(button)->GetRegionInfo(&get), E_FAIL);
    int id = 0;
    Face(button)->HitTest(45, 5, &id);
    EXPECT_EQ(id, 3);
    // x 75 is past the last region, which ends at 60. The id still holds 3 from the call before,
    // so the -1 must have been written by this one.
    Face(button)->HitTest(75, 5, &id);
    EXPECT_EQ(id, -1);
    RECT rect{1, 2, 3, 4};
    // Unlike the other calls with an unknown id, this one answers S_OK and leaves the rectangle's
    // left edge as it was. The result does not tell a caller whether the region exists.
    EXPECT_EQ(Face(button)->GetRegionRect(99, &rect), S_OK);
    EXPECT_EQ(rect.left, 1);
    KQRSINFO unknown{99, 0, KQRSF_STATE, RECT{}, nullptr, 0, nullptr, 0, 0, 0};
    EXPECT_EQ(Face(button)->GetRegionInfo(&unknown), E_FAIL);
    EXPECT_EQ(Face(button)->SetRegionInfo(&unknown), E_FAIL);
    EXPECT_EQ(Face(button)->IsChecked(99), E_FAIL);
    EXPECT_EQ(Face(button)->IsDisabled(99), E_FAIL);
    EXPECT_EQ(Face(button)->ModifyState(99, 0, KQRS_CHECKED), E_FAIL);
    EXPECT_EQ(Face(button)->SetCheck(3, TRUE), S_OK);
    EXPECT_EQ(Face(button)->IsChecked(3), S_OK);
    m_dialog->show();
    // A region checked by code is drawn with the same image as a pressed one, index 1.
    EXPECT_EQ(Shown(button, 45), kStateColours[1]);
}

TEST_F(RegionTest, ThePlainControlFaceIsTheButtonsAndItHasNoComponentValues)
{
    CKqRegionButton* button = MakeRegions(0, 0, 0);
    ASSERT_NE(button, nullptr);
    HWND window = button->GetCtlWindow();
    // Both identifiers must give the very same pointer, hence the comparison as void pointers.
    EXPECT_EQ(KQCtlQueryControl(window, IID_IKQControl), static_cast<void*>(Face(button)));
    auto* comp = static_cast<IKQControlComp*>(KQCtlQueryControl(window, IID_IKQControlComp));
    ASSERT_NE(comp, nullptr);
    VARIANT value = VarI4(2);
    VARIANT other = VarI4(3);
    // The button offers the component interface, but each operation on it answers E_NOTIMPL. A
    // caller has to look at the result and can't go by the interface being there.
    EXPECT_EQ(comp->SetCompValue(0, &value), E_NOTIMPL);
    EXPECT_EQ(comp->GetCompValue(0, &value), E_NOTIMPL);
    EXPECT_EQ(comp->SetCompRange(0, &value, &other), E_NOTIMPL);
    EXPECT_EQ(comp->GetCompRange(0, &value, &other), E_NOTIMPL);
    EXPECT_EQ(comp->CompReserved1(0, &value, &other), E_NOTIMPL);
    EXPECT_EQ(comp->CompReserved2(0, &value), E_NOTIMPL);
    // Nothing was touched, and the component face leads back to the button.
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 2);
    IKQRegionButton* again = nullptr;
    ASSERT_EQ(comp->QueryInterface(IID_IKQRegionButton, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, Face(button));
    // QueryInterface added a reference for this pointer, so it has to be given back.
    again->Release();
}

TEST_F(RegionTest, TooltipsAreAskedOfTheParent)
{
    CKqRegionButton* button = MakeRegions(0, 0, 0);
    ASSERT_NE(button, nullptr);
    // The parent gets other messages through this handler too, so it answers 0 to all but the
    // tooltip one. lParam carries a pointer to the record to fill in, and the answer 1 goes with a
    // text. The handler has run by the time GetToolTipText returns.
    m_handler = [](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != KQCtlTooltipMessage())
            return 0;
        reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam)->text = L"Rewind";
        return 1;
    };
    CString text;
    EXPECT_TRUE(button->GetToolTipText(text));
    EXPECT_EQ(text, CString(L"Rewind"));
}

} // namespace
