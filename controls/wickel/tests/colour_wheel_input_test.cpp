// The colour wheel's input: relative drags with the hidden cursor, Shift,
// region grabs in the non-classic mode, the context menu's checks, the mode
// buttons' tooltips and the tablet through a fake binding.
#include "colour_test_support.h"

#include <wickel/colour_wheel.h>

#include <QAction>
#include <QMenu>

#include <cmath>

namespace {

using namespace colour_test;

// The fixture puts its own function in place of the one that shows the wheel's context menu. No
// menu opens: the function notes which commands are checked or disabled, counts the call and
// answers with m_choice as if the user had picked it.
class WheelInputTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        m_previousMenu = KQCtlSetWheelMenuRunner([this](QMenu& menu, POINT) -> UINT {
            // Both lists are emptied on each run, so Checked() and m_disabled describe the latest
            // menu only.
            m_checked.clear();
            m_disabled.clear();
            // The walk calls itself for submenus, and a plain lambda held in an auto variable
            // cannot name itself, hence the std::function.
            std::function<void(QMenu&)> walk = [&](QMenu& m) {
                for (QAction* action : m.actions()) {
                    if (action->menu()) {
                        // An action that opens a submenu is followed and not recorded itself, so
                        // the lists hold only commands that can be picked.
                        walk(*action->menu());
                        continue;
                    }
                    if (action->isChecked())
                        m_checked.push_back(action->data().toUInt());
                    if (!action->isEnabled())
                        m_disabled.push_back(action->data().toUInt());
                }
            };
            walk(menu);
            ++m_menus;
            return m_choice;
        });
    }
    void TearDown() override
    {
        // The function captures this fixture, so it has to be taken out before the fixture goes
        // away.
        KQCtlSetWheelMenuRunner(m_previousMenu);
        ColourTest::TearDown();
    }
    CColorWheelCtrl* MakeWheel(LPCWSTR text, int w = 220, int h = 200)
    {
        m_window = MakeSized(L"KqColorWheel", text, w, h, 71);
        return dynamic_cast<CColorWheelCtrl*>(Control(m_window));
    }
    IKQColorWheelControl* Face() { return FaceOf<IKQColorWheelControl>(m_window, IID_IKQColorWheelControl); }
    // Keeps the begin, change and end codes in the order they arrived and leaves out other
    // notifications, so that a test can check how a drag opens and closes.
    std::vector<LPARAM> Scrubs() const
    {
        std::vector<LPARAM> out;
        for (LPARAM code : NotifyCodes())
            if (code == KQCTLN_CHANGED || code == KQCTLN_BEGINSCRUB || code == KQCTLN_ENDSCRUB)
                out.push_back(code);
        return out;
    }
    bool Checked(UINT id) const { return std::find(m_checked.begin(), m_checked.end(), id) != m_checked.end(); }
    HWND m_window = nullptr;
    KQWheelMenuFn m_previousMenu;
    std::vector<UINT> m_checked;
    std::vector<UINT> m_disabled;
    UINT m_choice = 0;
    int m_menus = 0;
};

TEST_F(WheelInputTest, AClassicDragPicksThenMovesRelativelyAndShiftIsATenth)
{
    CColorWheelCtrl* c = MakeWheel(L";type=1");
    ASSERT_NE(c, nullptr);
    const RECT a = c->AreaRect();
    // The right edge of a RECT is exclusive, so the last pixel is right - 1. Dividing by width - 1
    // makes the first pixel saturation 0 and the last one exactly 1.
    const int span = a.right - a.left - 1;
    QWidget* w = c->GetWidget();
    Mouse(w, QEvent::MouseButtonPress, QPoint(a.left + span / 2, a.top + span / 2));
    EXPECT_TRUE(c->IsDragging());
    EXPECT_NEAR(c->Saturation(), 0.5f, 0.01f);
    ASSERT_FALSE(m_pointer.shows.empty());
    EXPECT_FALSE(m_pointer.shows.back());
    const float s0 = c->Saturation();
    // A move counts from the marker's present position, not from where the button went down. The
    // hot point is therefore read again before each move.
    const POINT hot = c->HotPoint();
    Mouse(w, QEvent::MouseMove, QPoint(hot.x + 10, hot.y));
    EXPECT_NEAR(c->Saturation(), s0 + 10.0f / span, 1e-5f);
    const float s1 = c->Saturation();
    const POINT hot2 = c->HotPoint();
    Mouse(w, QEvent::MouseMove, QPoint(hot2.x + 10, hot2.y), Qt::ShiftModifier);
    // With Shift, 10 pixels count as 1, so saturation grows by 1 / span and not by 10 / span.
    EXPECT_NEAR(c->Saturation(), s1 + 1.0f / span, 1e-5f);
    // The hidden cursor is kept on the marker.
    const QPoint kept = w->mapToGlobal(QPoint(c->HotPoint().x, c->HotPoint().y));
    // The pointer is placed in screen coordinates, so the marker's position is mapped from the
    // widget before the two are compared.
    EXPECT_EQ(m_pointer.positions.back().x, kept.x());
    // Far past the edge the colour clamps.
    Mouse(w, QEvent::MouseMove, QPoint(c->HotPoint().x + 5000, c->HotPoint().y));
    EXPECT_EQ(c->Saturation(), 1.0f);
    Mouse(w, QEvent::MouseButtonPress, QPoint(a.left + 1, a.top + 1)); // ignored while dragging
    EXPECT_EQ(c->Saturation(), 1.0f);
    Mouse(w, QEvent::MouseButtonRelease, QPoint(0, 0));
    EXPECT_FALSE(c->IsDragging());
    EXPECT_TRUE(m_pointer.shows.back());
    const std::vector<LPARAM> scrubs = Scrubs();
    // Three codes at least means a begin, one or more changes and an end.
    ASSERT_GE(scrubs.size(), 3u);
    EXPECT_EQ(scrubs.front(), KQCTLN_BEGINSCRUB);
    EXPECT_EQ(scrubs.back(), KQCTLN_ENDSCRUB);
    // Outside the area nothing happens.
    m_messages.clear();
    Mouse(w, QEvent::MouseButtonPress, QPoint(a.right + 1, a.top));
    EXPECT_FALSE(c->IsDragging());
    EXPECT_TRUE(Scrubs().empty());
}

TEST_F(WheelInputTest, OnTheDiscTheDragTurnsTheHueAndStopsSaturationAtTheRim)
{
    CColorWheelCtrl* c = MakeWheel(L"");
    ASSERT_NE(c, nullptr);
    const RECT a = c->AreaRect();
    // The disc's centre lies one radius in from the left and top of the area, which is how the
    // press positions below are built.
    const int n = c->Radius();
    QWidget* w = c->GetWidget();
    // Half way right of the centre: red at half saturation.
    Mouse(w, QEvent::MouseButtonPress, QPoint(a.left + n + n / 2, a.top + n));
    EXPECT_NEAR(c->Hue(), 0.0f, 1e-5f);
    // n / 2 is a whole-number division, so an odd radius gives slightly less than half: 37 / 75 is
    // 0.493. The expected value repeats the same division and can be held to a tight tolerance.
    EXPECT_NEAR(c->Saturation(), static_cast<float>(n / 2) / n, 1e-5f);
    const POINT hot = c->HotPoint();
    Mouse(w, QEvent::MouseMove, QPoint(hot.x, hot.y - n / 2)); // straight up by the same
    // From n / 2 right of the centre, going up by n / 2 ends on the diagonal. That is 45 of 360
    // degrees, or 0.125, since hue grows counter-clockwise on the screen.
    EXPECT_NEAR(c->Hue(), 0.125f, 0.01f);
    Mouse(w, QEvent::MouseMove, QPoint(c->HotPoint().x + 4 * n, c->HotPoint().y));
    EXPECT_EQ(c->Saturation(), 1.0f);
    // This message ends the drag with no button release, and the end code must still be sent so
    // that a listener is not left inside a scrub.
    KQCtlSendMessage(m_window, 0x001F, 0, 0);
    EXPECT_FALSE(c->IsDragging());
    EXPECT_EQ(Scrubs().back(), KQCTLN_ENDSCRUB);
}

TEST_F(WheelInputTest, InTheNonClassicModeAPressGrabsTheRegionOrItsHandles)
{
    CColorWheelCtrl* c = MakeWheel(L";classicmode=0");
    ASSERT_NE(c, nullptr);
    auto* regions = FaceOf<IKQColorWheelControlRegion>(m_window, IID_IKQColorWheelControlRegion);
    ASSERT_EQ(regions->AddRegion(0, KQREGION_SECTOR, 0.5f, 0, 0.1f, 0.2f, 0, FALSE), S_OK);
    const RECT a = c->AreaRect();
    const int n = c->Radius();
    QWidget* w = c->GetWidget();
    // Turns disc coordinates, with the centre at 0, the rim at 1 and y pointing down, into widget
    // pixels. The floor makes negative values round to the nearest pixel too: -45.4 + 0.5 is
    // -44.9, which the cast alone would cut to -44 and floor takes to -45.
    auto client = [&](float x, float y) {
        return QPoint(a.left + n + static_cast<int>(std::floor(x * n + 0.5f)), a.top + n + static_cast<int>(std::floor(y * n + 0.5f)));
    };
    // Hidden: a press finds nothing; shown, the first press only selects.
    Mouse(w, QEvent::MouseButtonPress, client(0.5f, 0));
    EXPECT_EQ(c->CurrentRegion(), nullptr);
    Mouse(w, QEvent::MouseButtonRelease, client(0.5f, 0));
    regions->ShowRegion(0);
    Mouse(w, QEvent::MouseButtonPress, client(0.5f, 0));
    EXPECT_EQ(c->CurrentRegionId(), 0u);
    EXPECT_FALSE(c->IsDragging());
    Mouse(w, QEvent::MouseButtonRelease, client(0.5f, 0));
    // With Shift nothing is grabbed and nothing drags.
    Mouse(w, QEvent::MouseButtonPress, client(0.5f, 0), Qt::ShiftModifier);
    EXPECT_FALSE(c->IsDragging());
    Mouse(w, QEvent::MouseButtonRelease, client(0.5f, 0));
    // The body: the drag moves the region with the colour.
    Mouse(w, QEvent::MouseButtonPress, client(0.52f, 0.01f));
    EXPECT_TRUE(c->IsDragging());
    EXPECT_EQ(c->Grab(), KQWHEEL_GRAB_CENTRE);
    const POINT hot = c->HotPoint();
    Mouse(w, QEvent::MouseMove, QPoint(hot.x, hot.y + n / 4));
    Mouse(w, QEvent::MouseButtonRelease, QPoint(hot.x, hot.y + n / 4));
    float x = 0, y = 0;
    regions->GetRegion(0, nullptr, &x, &y, nullptr, nullptr, nullptr);
    // A quarter of the radius downwards moves the centre's y from 0 to about 0.25. The tolerance
    // takes up whole-pixel steps and the slightly off-centre press.
    EXPECT_NEAR(y, 0.25f, 0.03f);
    EXPECT_GT(c->Hue(), 0.5f); // below the axis: a hue late in the turn
    EXPECT_EQ(c->Grab(), KQWHEEL_GRAB_COLOUR);
    // The outer handle: the drag widens the band and leaves the centre.
    const CColorWheelRegion* r = c->Region(0);
    // The handle's position is copied, so the press and the move are both worked out from where it
    // stood before the drag. The pointer r is kept to read the live region afterwards.
    const KQFPOINT outer = r->m_outer;
    Mouse(w, QEvent::MouseButtonPress, client(outer.x, outer.y));
    EXPECT_EQ(c->Grab(), KQWHEEL_GRAB_OUTER);
    const float before = r->m_rr;
    const float cx = r->m_centre.x;
    // The pointer goes 20 percent farther out along the same line from the disc's centre, which
    // pulls the outer edge away and should change nothing but the band.
    Mouse(w, QEvent::MouseMove, client(outer.x * 1.2f, outer.y * 1.2f));
    EXPECT_GT(r->m_rr, before);
    EXPECT_FLOAT_EQ(r->m_centre.x, cx);
    Mouse(w, QEvent::MouseButtonRelease, client(0, 0));
    // A miss leaves no region current.
    Mouse(w, QEvent::MouseButtonPress, client(-0.6f, 0));
    EXPECT_EQ(c->CurrentRegion(), nullptr);
}

TEST_F(WheelInputTest, TheContextMenuShowsTheFlagsAndTogglesThem)
{
    CColorWheelCtrl* c = MakeWheel(L";alwaysbright=1;type=2");
    ASSERT_NE(c, nullptr);
    KQCtlSendMessage(m_window, KQ_WM_CONTEXTMENU, 0, 0);
    EXPECT_EQ(m_menus, 0); // not enabled yet
    Face()->EnableContextMenu(TRUE);
    KQCtlSendMessage(m_window, KQ_WM_CONTEXTMENU, 0, 0);
    ASSERT_EQ(m_menus, 1);
    EXPECT_TRUE(Checked(KQWHEEL_CMD_MODE0 + 2));
    EXPECT_TRUE(Checked(KQWHEEL_CMD_ALWAYSBRIGHT));
    EXPECT_TRUE(Checked(KQWHEEL_CMD_SLIDERVISIBLE));
    EXPECT_TRUE(Checked(KQWHEEL_CMD_CLASSIC));
    EXPECT_FALSE(Checked(KQWHEEL_CMD_MONOCHROME));
    EXPECT_TRUE(Checked(KQWHEEL_CMD_BOTTOM));
    // The disabled commands are still checked where they apply: the bottom location carries its
    // mark although it cannot be picked yet.
    EXPECT_EQ(m_disabled.size(), 4u); // the locations while the buttons are hidden
    m_choice = KQWHEEL_CMD_ALWAYSBRIGHT;
    KQCtlSendMessage(m_window, KQ_WM_CONTEXTMENU, 0, 0);
    // The menu is built before the choice takes effect, so the recorded marks show the state
    // before the toggle and the wheel's own flag has to be checked here.
    EXPECT_FALSE(c->m_bAlwaysBright);
    m_choice = KQWHEEL_CMD_BUTTONSVISIBLE;
    KQCtlSendMessage(m_window, KQ_WM_CONTEXTMENU, 0, 0);
    EXPECT_TRUE(c->m_bButtonsVisible);
    m_choice = KQWHEEL_CMD_LEFT;
    KQCtlSendMessage(m_window, KQ_WM_CONTEXTMENU, 0, 0);
    EXPECT_EQ(c->m_nButtonLocation, 1);
    // The buttons were made visible by the choice before this one, so this is the first menu in
    // which the locations are enabled. It also shows always-bright without its mark, two choices
    // after it was switched off.
    EXPECT_TRUE(m_disabled.empty());
    EXPECT_FALSE(Checked(KQWHEEL_CMD_ALWAYSBRIGHT));
    m_choice = KQWHEEL_CMD_MODE0 + 4;
    KQCtlSendMessage(m_window, KQ_WM_CONTEXTMENU, 0, 0);
    EXPECT_EQ(c->Mode(), 4);
    m_choice = 0; // dismissed: nothing
    KQCtlSendMessage(m_window, KQ_WM_CONTEXTMENU, 0, 0);
    EXPECT_EQ(c->Mode(), 4);
}

TEST_F(WheelInputTest, TheModeButtonsTellTheirTips)
{
    CColorWheelCtrl* c = MakeWheel(L";modebuttonsvisibles=1;type=2");
    ASSERT_NE(c, nullptr);
    KQCTLTOOLTIPINFO info{};
    EXPECT_EQ(KQCtlSendMessage(m_window, KQCtlTooltipMessage(), 103, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(std::wstring(info.text), L"Hue");
    // The structure is emptied so that the text of the first answer cannot pass for the second.
    info = KQCTLTOOLTIPINFO{};
    // 71 is the id that MakeWheel gives the wheel itself, so the question is asked with the
    // control's own id and not with that of a separate button.
    EXPECT_EQ(KQCtlSendMessage(m_window, KQCtlTooltipMessage(), 71, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(std::wstring(info.text), L"Saturation"); // the current mode's button
    EXPECT_EQ(KQCtlSendMessage(m_window, KQCtlTooltipMessage(), 999, reinterpret_cast<LPARAM>(&info)), 0);
    c->m_bButtonsVisible = FALSE;
    // The same id that gave a tip above is now answered with 0, because hidden buttons have no
    // tips.
    EXPECT_EQ(KQCtlSendMessage(m_window, KQCtlTooltipMessage(), 103, reinterpret_cast<LPARAM>(&info)), 0);
}

TEST_F(WheelInputTest, APenDrivesTheDragAndAHoverEndDuringItWaitsForTheRelease)
{
    // The fake has to be loaded before the wheel is made, as the wheel already holds its tablet
    // context when MakeWheel returns.
    KQCtlModuleTablet().Load(&FakeTablet::Loader);
    // The fake's counters are static and outlive a test. This one is the number of enables minus
    // the number of disables, so 1 means switched on and 0 means switched off again.
    FakeTablet::enables = 0;
    FakeTablet::extentY = 1000;
    CColorWheelCtrl* c = MakeWheel(L";type=1");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->TabletContext(), FakeTablet::Context());
    c->ShowToolTip();
    EXPECT_EQ(FakeTablet::enables, 1);
    const RECT a = c->AreaRect();
    const int span = a.right - a.left - 1;
    Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(a.left + span / 2, a.top + span / 2));
    const float s0 = c->Saturation();
    const LPARAM context = reinterpret_cast<LPARAM>(FakeTablet::Context());
    // The fake hands out whatever packet holds at that moment, so it is filled before each
    // message. The pen is put at 400 first and then at 420, and the two packets together move
    // saturation by 20 steps of 1 / span.
    FakeTablet::packet = KQTABLETPACKET{PK_BUTTONS, 1, 400, 600};
    KQCtlSendMessage(m_window, WT_PACKET, 1, context);
    FakeTablet::packet = KQTABLETPACKET{PK_X, 1, 420, 600};
    KQCtlSendMessage(m_window, WT_PACKET, 2, context);
    EXPECT_NEAR(c->Saturation(), s0 + 20.0f / span, 1e-5f);
    // Ending the hover would normally switch the context off, but the pen is still driving a drag.
    // The request is only noted, and the count stays at 1 until the button release carries it out.
    c->HideToolTip();
    EXPECT_TRUE(c->IsTabletDisablePending());
    EXPECT_EQ(FakeTablet::enables, 1);
    Mouse(c->GetWidget(), QEvent::MouseButtonRelease, QPoint(0, 0));
    EXPECT_EQ(FakeTablet::enables, 0);
    // The proximity and overlap messages carry the context in wParam, while the packet messages
    // above carry it in lParam.
    KQCtlSendMessage(m_window, WT_PROXIMITY, reinterpret_cast<WPARAM>(FakeTablet::Context()), 1);
    EXPECT_TRUE(c->IsPenInProximity());
    KQCtlSendMessage(m_window, WT_CTXOVERLAP, reinterpret_cast<WPARAM>(FakeTablet::Context()), CXS_OBSCURED);
    // A context that becomes obscured also drops the pen's proximity, with no separate message to
    // say that the pen has left.
    EXPECT_FALSE(c->IsPenInProximity());
}

} // namespace
