#include <pendra/swift_menu.h>

#include <corbel/command_maps.h>

#include "generic_objects_env.h"

#include <QApplication>
#include <QCursor>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Menu items store pointers to these identifiers, so they need static storage. They differ in the
// first field alone.
constexpr GUID kSet = {0x5A1E0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kUpRight = {0x5A1E0002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kUp = {0x5A1E0003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kDisabled = {0x5A1E0004, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Fills an interface slot the menu is not expected to use. Because of override, a number that the
// interface does not declare fails to compile.
#define SWIFT_RESERVED(n)                                                                                              \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// The command-map server as the menu sees it: it answers states and records runs.
class CommandServer final : public tovaline_test::GenericObjectDouble<IKQCmdMapServer2, IID_IKQCmdMapServer2> {
public:
    STDMETHODIMP GetCommandArguments(REFGUID, REFGUID, IKQExecContext**) override { return E_NOTIMPL; }
    SWIFT_RESERVED(4)
    SWIFT_RESERVED(5) STDMETHODIMP ExecCommand(REFGUID set, REFGUID cmd, IKQExecContext* context) override
    {
        // These checks run inside the menu's call, so a run with another command set or with a
        // context fails the test that caused it.
        EXPECT_EQ(set, kSet);
        EXPECT_EQ(context, nullptr);
        ran.push_back(cmd);
        return S_OK;
    }
    SWIFT_RESERVED(7)
    SWIFT_RESERVED(8)
    SWIFT_RESERVED(9)
    SWIFT_RESERVED(10) SWIFT_RESERVED(11) STDMETHODIMP QueryCommandState(REFGUID, REFGUID cmd, DWORD* flags) override
    {
        *flags = cmd == kDisabled ? 1 : 0;
        // The flag value 1 makes the menu treat a command as unavailable. It is given for
        // kDisabled alone, whatever the command set.
        return S_OK;
    }
    STDMETHODIMP SetCommandState(REFGUID, REFGUID, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnableCmd(REFGUID, REFGUID, BOOL) override { return E_NOTIMPL; }
    SWIFT_RESERVED(15)
    SWIFT_RESERVED(16) SWIFT_RESERVED(17) STDMETHODIMP RegisterCmdSetClient(ULONG, REFGUID, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP UnregisterCmdSetClient(ULONG, REFGUID) override { return E_NOTIMPL; }
    SWIFT_RESERVED(20)
    SWIFT_RESERVED(21)
    SWIFT_RESERVED(22) STDMETHODIMP Lock() override { return E_NOTIMPL; }
    STDMETHODIMP Unlock() override { return E_NOTIMPL; }
    SWIFT_RESERVED(25)
    SWIFT_RESERVED(26) SWIFT_RESERVED(27) STDMETHODIMP SetCmdText(REFGUID, REFGUID, DWORD, const wchar_t*) override
    {
        return E_NOTIMPL;
    }
    SWIFT_RESERVED(29)
    STDMETHODIMP GetCmdState(REFGUID, REFGUID) override { return E_NOTIMPL; }
    SWIFT_RESERVED(31)
    STDMETHODIMP IsCmdMapApplicable(REFGUID, REFGUID) override { return E_NOTIMPL; }
    SWIFT_RESERVED(33) SWIFT_RESERVED(34) STDMETHODIMP GetCmdFamilies(REFGUID, REFGUID, GUID*, ULONG*) override
    {
        return E_NOTIMPL;
    }

    // Commands in the order they were run. A command run twice appears twice, so comparing the
    // whole vector also catches repeats.
    std::vector<GUID> ran;
};

// Builds one menu entry. The command set is filled in only when there is a command. The empty
// braces zero szText first, which matters because wcsncpy writes no terminator when the text takes
// up its full 63 characters.
CSwiftMenuItem Item(int position, const wchar_t* text, const GUID* cmd = nullptr, CSwiftMenuItem* sub = nullptr)
{
    CSwiftMenuItem item{position, cmd, cmd ? &kSet : nullptr, {}, sub};
    std::wcsncpy(item.szText, text, 63);
    return item;
}

// Holds the server, the owner widget and the item arrays for as long as the menu may point at
// them.
class SwiftMenu : public GenericObjectsEnv {
protected:
    SwiftMenu() : GenericObjectsEnv("swift_menu") {}
    void SetUp() override
    {
        GenericObjectsEnv::SetUp();
        // The server is registered before the menu exists, so the menu's lookups find this object.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCmdMapServer, FALSE, static_cast<IKQGeneric*>(server)), S_OK);
        owner.resize(300, 300);
        // The owner is shown and its events are processed before Prepare, because the menu grabs
        // the mouse through this widget.
        owner.show();
        QApplication::processEvents();
        menu = new CSwiftMenu;
        menu->Prepare(&owner);
        menu->SetItems(items);
    }
    void TearDown() override
    {
        // The menu goes first, while the server and the environment it uses are still there. The
        // last Release gives up the fixture's own reference to the server.
        delete menu;
        GenericObjectsEnv::TearDown();
        server->Release();
    }
    // Presses at the first point, moves through the rest and releases at the last. A single point
    // gives a press without moves, and an empty list is not allowed because front() is read at
    // once. With release false the button stays down, so the test can look at the menu in
    // mid-stroke.
    void Stroke(std::vector<POINT> points, bool release = true)
    {
        menu->OnLButtonDown(1, points.front());
        for (size_t i = 1; i < points.size(); ++i)
            menu->OnMouseMove(1, points[i]);
        if (release)
            menu->OnLButtonUp(0, points.back());
    }

    CommandServer* server = new CommandServer;
    // A position of -1 ends an item list. The submenu arrays are members too, since the entries in
    // items keep pointers to them.
    CSwiftMenuItem upSub[2] = {Item(2, L"Up", &kUp), Item(-1, L"")};
    CSwiftMenuItem leftSub[2] = {Item(4, L"Further left", &kDisabled), Item(-1, L"")};
    CSwiftMenuItem items[6] = {Item(1, L"Up right", &kUpRight),
                               Item(0, L"Right", nullptr, upSub),
                               Item(4, L"Left", nullptr, leftSub),
                               Item(9, L"Nowhere", &kUp),
                               Item(6, L"Down"),
                               Item(-1, L"")};
    QWidget owner;
    CSwiftMenu* menu = nullptr;
};

TEST_F(SwiftMenu, AStrokeUpAndRightRunsTheCommandOfDirectionOne)
{
    int used = 0;
    // Five entries precede the end marker and one is refused, so four slots are in use.
    for (const auto& slot : menu->Root()->Items)
        used += slot.bUsed ? 1 : 0;
    EXPECT_EQ(used, 4); // the item at 9 is refused
    EXPECT_EQ(menu->Levels(), 2);
    EXPECT_EQ(QWidget::mouseGrabber(), &owner);

    // The stroke ends 30 pixels right of and 30 above its start, since y grows downwards. That is
    // direction 1.
    Stroke({{100, 100}, {110, 90}, {130, 70}});
    EXPECT_EQ(server->ran, std::vector<GUID>{kUpRight});
    EXPECT_EQ(menu->Root(), nullptr); // released after running
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(CSwiftMenu::TimerOwner(), nullptr);
}

TEST_F(SwiftMenu, ASharpBendEntersTheSubmenuAndShortOrEmptyStrokesRunNothing)
{
    // Right, then up by more than 180/7 degrees: the submenu of direction 0.
    Stroke({{100, 100}, {120, 100}, {140, 100}, {140, 80}}, false);
    // The bend from right to up is 90 degrees, well over the limit of about 25.7, so level 1 is
    // entered while the button is still down.
    ASSERT_NE(menu->Current(), nullptr);
    EXPECT_EQ(menu->Current()->nLevel, 1);
    menu->OnMouseMove(1, {140, 60});
    // In the submenu the stroke goes on upwards, which is direction 2 and holds kUp.
    EXPECT_EQ(menu->Current()->nSelected, 2);
    menu->OnLButtonUp(0, {140, 60});
    EXPECT_EQ(server->ran, std::vector<GUID>{kUp});

    // A stroke of 8 pixels selects nothing; the button-up still lets the mouse go.
    menu->Prepare(&owner);
    // The first stroke ran a command and so emptied the menu; without these two calls there would
    // be no root to select in.
    menu->SetItems(items);
    Stroke({{100, 100}, {105, 105}});
    // Nothing was run, so the root is still there to be read, with -1 for no selection.
    EXPECT_EQ(menu->Root()->nSelected, -1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Down has no command; a disabled command is not run.
    Stroke({{100, 100}, {100, 130}});
    // This stroke reuses the menu left by the short one. It selects direction 6, and the run count
    // stays at the one command from the first stroke.
    EXPECT_EQ(menu->Root()->nSelected, 6);
    EXPECT_EQ(server->ran.size(), 1u);
    EXPECT_NE(menu->Root(), nullptr);
}

TEST_F(SwiftMenu, RestingShowsTheLabelsAroundThePointAndOpensSubmenus)
{
    // A press without movement starts the hover timer.
    Stroke({{100, 100}}, false);
    ASSERT_EQ(CSwiftMenu::TimerOwner(), menu);
    // The timer procedure is called directly, so the test does not have to wait for the interval.
    CSwiftMenu::HoverTimerProc();
    const CInternalSwiftPoint* root = menu->Root();
    EXPECT_TRUE(root->bShown);
    // Direction 1 stands at 35 degrees, 80 pixels out; 0 straight to the right.
    const QPoint d1 =
        owner.mapToGlobal(QPoint(100 + int(80 * std::cos(35 * M_PI / 180)), 100 - int(80 * std::sin(35 * M_PI / 180))));
    ASSERT_NE(root->Items[1].pWindow, nullptr);
    // 80 times the cosine and sine of 35 degrees, cut to integers, is 65 and 45, so the centre is
    // expected at (165, 55) in the owner. One pixel of slack allows for rounding.
    EXPECT_LE((root->Items[1].pWindow->GetCenter() - d1).manhattanLength(), 1);
    EXPECT_LE((root->Items[0].pWindow->GetCenter() - owner.mapToGlobal(QPoint(180, 100))).manhattanLength(), 1);
    EXPECT_TRUE(root->Items[0].pWindow->isVisible());
    // Short labels get a client area 80 wide inside their border.
    EXPECT_EQ(root->Items[0].pWindow->width(), 82);

    // With labels showing, a gentle move towards the left selects direction 4.
    menu->OnMouseMove(1, {80, 103});
    // The pointer is now 20 pixels left of the start and 3 below it, which still counts as
    // straight left.
    EXPECT_EQ(root->nSelected, 4);
    EXPECT_TRUE(root->Items[4].pWindow->IsSelected());
    // Resting on it opens its submenu around the pointer.
    QCursor::setPos(owner.mapToGlobal(QPoint(60, 120)));
    // The timer procedure reads the real cursor position, so the cursor was placed at (60, 120)
    // first. The submenu is centred there.
    CSwiftMenu::HoverTimerProc();
    ASSERT_EQ(menu->Current(), root->Items[4].pChild);
    EXPECT_FALSE(root->Items[0].pWindow->isVisible());
    ASSERT_NE(menu->Current()->Items[4].pWindow, nullptr);
    // Its left label stands 80 pixels from the new centre: 60 - 80 = -20.
    EXPECT_LE((menu->Current()->Items[4].pWindow->GetCenter() - owner.mapToGlobal(QPoint(-20, 120))).manhattanLength(),
              1);
    // From the submenu's centre this goes 30 pixels left and selects direction 4, the entry
    // holding kDisabled.
    menu->OnMouseMove(1, {30, 121});
    menu->OnLButtonUp(0, {30, 121});
    EXPECT_TRUE(server->ran.empty()); // the server reports it unavailable
}

} // namespace
