// The animation-key controls: state words to bitmap sets and enabled
// regions, the commands each click posts, tooltips and the context menu.
#include <ctrl/animation_ctrl.h>
#include <ctrl/module.h>

#include <tovaline_testing/offscreen_app.h>

#include <platform/menu.h>
#include <platform/resource.h>
#include <wickel/edit.h>
#include <wickel/faces.h>
#include <wickel/region_button.h>
#include <wickel/windows.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// One command as the owner's window procedure saw it. The LPARAM is dropped, since the tests only
// check which command came and what its wParam pointed to.
struct Posted {
    UINT message;
    WPARAM wParam;
};

// Replaces the control's question for the Ctrl key with a plain field, so a test can hold Ctrl
// down without a real keyboard. It inherits the constructors and leaves the rest of the control as
// it is.
template <class Control> class KeyboardControl : public Control {
public:
    using Control::Control;
    bool ctrl = false;

protected:
    bool IsControlDown() const override { return ctrl; }
};

// The owner widget stands in for the application window: its window procedure records the commands
// that reach it in posted. A posted command gets there only once the queue is dispatched, which is
// what Delivered does.
class AnimationCtrlTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        // The base is set up before the widget is made and torn down after it is deleted, so the
        // owner lives wholly inside the application's lifetime.
        OffscreenApplicationTest::SetUp();
        owner = new QWidget;
        owner->resize(300, 60);
        HWND window = KQCtlWindowFromWidget(owner);
        // The procedure captures the fixture itself. TearDown deletes the owner while the fixture
        // is still alive, so the captured pointer holds for as long as the window does.
        KQCtlSetWindowProc(window, [this](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
            // For this message wParam is the address of the control's state word, not an interface
            // pointer. The owner adds its bits in place, and the message then goes on to the
            // recording below like the others.
            if (message == CKqAnimationCtrlBase::AnimMessage('K'))
                *reinterpret_cast<DWORD*>(wParam) |= ownerBits;
            // Only the commands: the children tell of other things too.
            const auto& anim = KqCtrlGetGlobals().msgAnim;
            if (std::find(anim.begin(), anim.end(), message) != anim.end())
                posted.push_back({message, wParam});
            return 0;
        });
    }
    void TearDown() override
    {
        // The controls are locals of the test bodies, so they are already destroyed when their
        // owner is deleted here.
        delete owner;
        OffscreenApplicationTest::TearDown();
    }
    // The messages the control posted, delivered.
    std::vector<UINT> Delivered()
    {
        // Dispatching runs the window procedure, which fills posted. Reading the list before this
        // would miss whatever still waits in the queue.
        KQCtlDispatchPosted();
        std::vector<UINT> messages;
        for (const Posted& p : posted)
            messages.push_back(p.message);
        // Emptying the list makes each call return only what arrived since the last one, so a loop
        // can check one click at a time.
        posted.clear();
        return messages;
    }
    // Plays the part of a child button: it sends the parent the notification for a changed region,
    // with the child's id in wParam and the code and region packed into lParam. The send is
    // synchronous, so the control has handled the click when this returns.
    static void Click(CKqAnimationCtrlBase& control, int child, int region)
    {
        KQCtlSendMessage(control.GetSafeHwnd(), KqCtrlGetGlobals().msgCtlNotifyComp, static_cast<WPARAM>(child),
                         KQCtlMakeNotifyCompParam(KQCTLN_CHANGED, region));
    }
    // Finds the region button behind a child window through the interface pointer kept as a window
    // property. The result is null if the property is missing or the object does not offer the
    // interface, so callers assert on it first.
    static IKQRegionButton* Button(CKqAnimationCtrlBase& control, int child)
    {
        auto* object = static_cast<IUnknown*>(KQCtlGetProp(control.GetChild(child), L"KQCTLIFACE"));
        IKQRegionButton* button = nullptr;
        // The reference from QueryInterface is given back at once. The returned pointer is
        // therefore borrowed and must not be released by the caller or used after the control is
        // gone.
        if (object && SUCCEEDED(object->QueryInterface(IID_IKQRegionButton, reinterpret_cast<void**>(&button))))
            button->Release();
        return button;
    }
    static UINT Msg(char letter) { return CKqAnimationCtrlBase::AnimMessage(letter); }

    QWidget* owner = nullptr;
    std::vector<Posted> posted;
    // Bits the owner ORs into the state when the control asks for them. Zero leaves the state
    // unchanged.
    DWORD ownerBits = 0;
};

TEST_F(AnimationCtrlTest, TheCompactKeyButtonShowsTheState)
{
    CKqAnimationCtrl control(owner, 7);
    // A control that was never given a state reports all bits set, which none of the cases below
    // uses.
    EXPECT_EQ(control.GetAnimState(), 0xFFFFFFFFu);
    EXPECT_EQ(KQCtlGetClassName(control.GetSafeHwnd()), L"KqAnimationCtrl");
    EXPECT_EQ(control.GetBitmapSet(1), CString(L"ANIMAUTO_"));
    // Each case adds bits to the one before: 0x2, then 0x4 to make 0x6, then 0x800 to make 0x806.
    // The bitmap set of child 2 changes at every step.
    const struct {
        DWORD state;
        const wchar_t* set;
    } cases[] = {
        {0x0, L"ANIMATABLE_"}, {0x2, L"ANIMATED_"}, {0x6, L"ANIMONKEY_"}, {0x806, L"ANIMONKEYCHANGED_"},
    };
    for (const auto& c : cases) {
        control.SetAnimState(c.state);
        EXPECT_EQ(control.GetAnimState(), c.state);
        EXPECT_EQ(control.GetBitmapSet(2), CString(c.set)) << c.state;
    }
    // The two states differ only in 0x400, so the check mark of region 6 must come from that bit.
    control.SetAnimState(0x402);
    ASSERT_NE(Button(control, 1), nullptr);
    // The answer is in the HRESULT itself: S_OK means checked and S_FALSE means not. Both count as
    // success, so SUCCEEDED could not tell them apart.
    EXPECT_EQ(Button(control, 1)->IsChecked(6), S_OK);
    control.SetAnimState(0x2);
    EXPECT_EQ(Button(control, 1)->IsChecked(6), S_FALSE);
}

TEST_F(AnimationCtrlTest, CompactClicksPostTheirCommands)
{
    KeyboardControl<CKqAnimationCtrl> control(owner, 7);
    // Child 1 picks its command by region, while region 1 of child 2 picks by state. There 0x6
    // gives '2', but 0x46 gives '1' like 0x0, and with 0x806 the Ctrl key decides between 'L' and
    // 'M'.
    const struct {
        int child, region;
        DWORD state;
        bool ctrl;
        char letter;
    } cases[] = {
        {1, 2, 0x2, false, '6'},   {1, 3, 0x2, false, '5'},  {2, 1, 0x806, false, 'L'},
        {2, 1, 0x806, true, 'M'},  {2, 1, 0x46, false, '1'}, {2, 1, 0x6, false, '2'},
        {2, 1, 0x0, false, '1'},
    };
    for (const auto& c : cases) {
        control.SetAnimState(c.state);
        // The key has to be set before the click, because the control chooses its command while
        // the notification is being sent.
        control.ctrl = c.ctrl;
        Click(control, c.child, c.region);
        ASSERT_EQ(posted.size(), 0u); // posted, not sent
        const std::vector<UINT> messages = Delivered();
        ASSERT_EQ(messages.size(), 1u) << c.letter;
        EXPECT_EQ(messages[0], Msg(c.letter)) << c.letter;
    }
    // wParam is the control's face.
    Click(control, 1, 2);
    // Dispatched directly instead of through Delivered, which would return the message numbers
    // alone and drop the wParam compared below.
    KQCtlDispatchPosted();
    ASSERT_EQ(posted.size(), 1u);
    // The cast matters: a base class pointer may differ in value from the object's own address,
    // and the receiver reads wParam as this interface.
    EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(static_cast<IKQAnimationUI*>(&control)));
    // Other children and codes do nothing.
    KQCtlSendMessage(control.GetSafeHwnd(), KqCtrlGetGlobals().msgCtlNotifyComp, 3, KQCtlMakeNotifyCompParam(0, 1));
    // Child 1 and region 2 are a valid pair that posts '6' above. Only the notification code
    // differs here, so the code alone must stop the command.
    KQCtlSendMessage(control.GetSafeHwnd(), KqCtrlGetGlobals().msgCtlNotifyComp, 1, KQCtlMakeNotifyCompParam(6, 2));
    // Drops the command recorded for the wParam check. Otherwise Delivered would return it and the
    // emptiness check would fail.
    posted.clear();
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(AnimationCtrlTest, TheWideChildrenMeetWithoutOverlapping)
{
    owner->show(); // a hidden widget hears of its size only when shown
    CKqGlobalAnimCtrl control(owner, 8);
    control.show();
    control.resize(200, 22);
    QWidget* first = KQCtlWidgetFromWindow(control.GetChild(1));
    QWidget* second = KQCtlWidgetFromWindow(control.GetChild(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first child covers x 0 to 80 and the second starts at 81, so they share no pixel and
    // leave no gap: 81 + 119 = 200.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 81, 22));
    EXPECT_EQ(second->geometry(), QRect(81, 0, 119, 22));
    // No state has been set yet, so these are the bitmap sets a new control starts with.
    EXPECT_EQ(control.GetBitmapSet(1), CString(L"KEY_ANIMATABLE_"));
    EXPECT_EQ(control.GetBitmapSet(2), CString(L"AUTO_"));
}

TEST_F(AnimationCtrlTest, TheWideRegionsFollowTheFirstAndLastKeyRules)
{
    CKqGlobalAnimCtrl control(owner, 8);
    // Child 1 carries regions 1, 2 and 4, and child 2 carries 3 and 5. The pointers stay usable
    // through the test because the control outlives them.
    IKQRegionButton* keys = Button(control, 1);
    IKQRegionButton* autos = Button(control, 2);
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(autos, nullptr);
    // Animated, on a key, a key after: no first key to go to, a last one.
    control.SetAnimState(0x36);
    EXPECT_TRUE(KQCtlWidgetFromWindow(control.GetChild(1))->isEnabled());
    EXPECT_EQ(control.GetBitmapSet(1), CString(L"KEY_ONKEY_"));
    // S_OK means the region is disabled and S_FALSE that it is enabled, so the expected values
    // read the opposite way round from an "is enabled" question.
    EXPECT_EQ(keys->IsDisabled(4), S_OK);
    EXPECT_EQ(autos->IsDisabled(5), S_FALSE);
    EXPECT_EQ(autos->IsDisabled(3), S_FALSE);
    // A key after but none here: both directions.
    control.SetAnimState(0x32);
    // 0x32 is 0x36 without 0x4. Region 4 becomes available again, while region 5 is enabled in
    // both states.
    EXPECT_EQ(keys->IsDisabled(4), S_FALSE);
    EXPECT_EQ(autos->IsDisabled(5), S_FALSE);
    // Nothing to animate: the key part is off.
    control.SetAnimState(0x12);
    // 0x12 is 0x32 without 0x20. Losing that bit disables the whole window of child 1 and region 3
    // of child 2, yet child 1 still has a bitmap set for its state.
    EXPECT_FALSE(KQCtlWidgetFromWindow(control.GetChild(1))->isEnabled());
    EXPECT_EQ(autos->IsDisabled(3), S_OK);
    EXPECT_EQ(control.GetBitmapSet(1), CString(L"KEY_ANIMATED_"));
}

TEST_F(AnimationCtrlTest, WideClicksPostTheirCommands)
{
    CKqGlobalAnimCtrl control(owner, 8);
    // The disabled state seen with 0x12 is avoided by keeping 0x20 set.
    control.SetAnimState(0x22);
    const struct {
        int child, region;
        char letter;
    } cases[] = {{1, 1, '1'}, {1, 2, '6'}, {1, 4, '7'}, {2, 3, '5'}, {2, 5, '8'}};
    for (const auto& c : cases) {
        Click(control, c.child, c.region);
        // Comparing whole lists checks two things at once: the right command came, and nothing
        // came with it.
        EXPECT_EQ(Delivered(), std::vector<UINT>{Msg(c.letter)}) << c.letter;
    }
}

TEST_F(AnimationCtrlTest, TooltipsNameTheRegionUnderThePoint)
{
    CKqGlobalAnimCtrl wide(owner, 8);
    wide.resize(200, 22);
    // The points are in the coordinates of the wide control, not of the child. Those for child 2
    // therefore add 81, the width of child 1.
    const struct {
        UINT child;
        LONG x;
        UINT resource;
    } cases[] = {
        {1, 10, 14001}, {1, 30, 14003}, {1, 60, 14020}, {2, 81 + 10, 14012}, {2, 81 + 30, 14004}, {2, 81 + 50, 14002},
    };
    for (const auto& c : cases) {
        KQCTLTOOLTIPINFO info{};
        info.controlId = c.child;
        info.point = POINT{c.x, 5};
        EXPECT_EQ(KQCtlSendMessage(wide.GetSafeHwnd(), KqCtrlGetGlobals().msgCtlToolTip, 0,
                                   reinterpret_cast<LPARAM>(&info)),
                  TRUE);
        EXPECT_EQ(info.resourceId, c.resource) << c.x;
        // The resource id means something only together with the module that holds the string, so
        // the control has to fill in both.
        EXPECT_EQ(info.instance, KqCtrlGetModuleInstance());
    }
    // The wide control has children 1 and 2. For another id it answers FALSE, which tells the
    // caller there is no text.
    KQCTLTOOLTIPINFO other{};
    other.controlId = 3;
    EXPECT_EQ(KQCtlSendMessage(wide.GetSafeHwnd(), KqCtrlGetGlobals().msgCtlToolTip, 0,
                               reinterpret_cast<LPARAM>(&other)),
              FALSE);

    CKqAnimationCtrl compact(owner, 7);
    KQCTLTOOLTIPINFO key{};
    key.controlId = 2;
    ASSERT_EQ(KQCtlSendMessage(compact.GetSafeHwnd(), KqCtrlGetGlobals().msgCtlToolTip, 0,
                               reinterpret_cast<LPARAM>(&key)),
              TRUE);
    EXPECT_EQ(key.resourceId, 14020u);
    // The buffer starts zeroed, so if nothing were loaded the comparison would see an empty
    // string. The 80 characters leave room for the text of 50, whose trailing space is part of it.
    wchar_t text[80] = {};
    LoadStringW(key.instance, key.resourceId, text, 80);
    EXPECT_STREQ(text, L"Set Key (Set Key to All: Ctrl + click)/Remove Key ");
}

TEST_F(AnimationCtrlTest, TheMenuFollowsTheState)
{
    CKqAnimationCtrl control(owner, 7);
    // Looks an item up by its command, not its position, so the checks do not depend on the order
    // of the menu.
    auto state = [&](HMENU menu, char letter) { return GetMenuState(menu, Msg(letter), MF_BYCOMMAND); };
    control.SetAnimState(0x16);
    HMENU menu = CreatePopupMenu();
    control.BuildContextMenu(menu);
    // The count takes in every item of the menu, separators included.
    EXPECT_EQ(GetMenuItemCount(menu), 20);
    EXPECT_TRUE(state(menu, '7') & MF_GRAYED);
    EXPECT_FALSE(state(menu, '8') & MF_GRAYED);
    EXPECT_FALSE(state(menu, '2') & MF_GRAYED);
    EXPECT_TRUE(state(menu, 'N') & MF_GRAYED);
    EXPECT_TRUE(state(menu, 'J') & MF_GRAYED);
    EXPECT_FALSE(state(menu, 'A') & MF_GRAYED);
    // The test creates the menu and destroys it. BuildContextMenu only fills the one it is given,
    // so every further check starts from a new, empty menu.
    DestroyMenu(menu);

    // Several curve kinds check none; one checks its own.
    control.SetAnimState(0x180);
    // The editor command 'A' was enabled above. Switching the editor off must grey it, and the
    // setting belongs to the control, not to one menu.
    control.EnableAnimEditor(FALSE);
    menu = CreatePopupMenu();
    control.BuildContextMenu(menu);
    for (char kind : {'D', 'E', 'F'})
        EXPECT_FALSE(state(menu, kind) & MF_CHECKED) << kind;
    EXPECT_TRUE(state(menu, 'A') & MF_GRAYED);
    DestroyMenu(menu);
    // 0x180 is 0x100 and 0x80 together. With 0x100 left alone the choice is clear again and 'E'
    // gets its check mark.
    control.SetAnimState(0x100);
    menu = CreatePopupMenu();
    control.BuildContextMenu(menu);
    EXPECT_TRUE(state(menu, 'E') & MF_CHECKED);
    EXPECT_FALSE(state(menu, 'C') & MF_CHECKED); // no setting: off
    DestroyMenu(menu);
}

TEST_F(AnimationCtrlTest, TheOwnerAddsItsBitsBeforeTheMenuAndAChoicePostsIt)
{
    CKqAnimationCtrl control(owner, 7);
    control.resize(80, 42);
    control.SetAnimState(0x2);
    ownerBits = 0x1000; // a key can be pasted
    bool pasteEnabled = false;
    // Registered before the menu opens, because OnContextMenu does not come back until the menu is
    // closed. The callback has to do both the checking and the choosing.
    whenPopupShown<QMenu>([&](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (action->data().toUInt() == Msg('J')) {
                // Read while the menu is up, when the owner's 0x1000 should already have been
                // added to the state.
                pasteEnabled = action->isEnabled();
                // Return triggers the active action of a QMenu, so the action is made active
                // before the key is sent.
                menu.setActiveAction(action);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(&menu, &enter);
                return;
            }
        // Reached only if no action carries the command. Closing the menu lets the test go on and
        // fail on its checks instead of waiting for a choice.
        menu.close();
    });
    control.OnContextMenu();
    // "KQANIM_K" was sent first, with the state word's address.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].message, Msg('K'));
    EXPECT_TRUE(pasteEnabled);
    // The owner's bits stay in the control's own state after the menu: 0x2 | 0x1000 = 0x1002.
    EXPECT_EQ(control.GetAnimState(), 0x1002u);
    // Takes out the 'K' that was sent directly, so that Delivered returns just the command queued
    // by the choice.
    posted.erase(posted.begin());
    EXPECT_EQ(Delivered(), std::vector<UINT>{Msg('J')});
}

} // namespace
