// Command descriptions and tooltips, the context-menu parts, argument
// copying, notifications of the surrounding windows, drags started by child
// controls and image scaling.
#include "toolbar_test_support.h"
#include "toolbars/command_texts.h"

#include <ctrl/module.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/dictionary.h>
#include <corbel/variant.h>

#include <wickel/windows.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace toolbar_utils_test {

using toolbar_test::ToolbarTest;

// The three GUIDs differ only in their first field. kUnknown stays undefined until a test defines
// it.
constexpr GUID kMap = {0x7A110001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCut = {0x7A110002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kUnknown = {0x7A110003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Installs the server with one command, kCut, that has both a name and a tooltip. Its key mapping
// comes from the desktop double, so a test changes it through desktop->shortcut.
class CommandTexts : public ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        InstallServer();
        tovaline_test::FakeCommand& cut = server->Define(kMap, kCut);
        cut.texts[KQCMDTEXT_NAME] = L"Cut";
        cut.texts[KQCMDTEXT_TOOLTIP] = L"Cut the selection";
    }
    // EXPECT because the function returns a value; a failed call is recorded and the text is then
    // compared as it is.
    std::wstring Tooltip()
    {
        CString text;
        EXPECT_EQ(GetCmdToolTipText(kMap, kCut, text), S_OK);
        return text;
    }
};

TEST_F(CommandTexts, TheTooltipCarriesTheKeyMappingUnlessThereIsNone)
{
    struct Case {
        const wchar_t* mapping;
        const wchar_t* tooltip;
    };
    // Blanks are trimmed before the mapping is judged, so "   " counts as empty. An empty mapping
    // and "Undefined" both leave out the brackets along with the three spaces before them.
    const Case cases[] = {
        {L"Ctrl+X", L"Cut the selection   (Ctrl+X)"},
        {L"  \tCtrl+X", L"Cut the selection   (Ctrl+X)"}, // leading blanks are trimmed
        {L"Undefined", L"Cut the selection"},
        {L"   ", L"Cut the selection"},
        {L"", L"Cut the selection"},
    };
    for (const Case& c : cases) {
        // Changed between calls on the same command: the mapping must be read anew for each
        // tooltip, not remembered.
        desktop->shortcut = c.mapping;
        EXPECT_EQ(Tooltip(), c.tooltip) << c.mapping;
    }
    // Without a tooltip text the name stands in; the menu text puts the mapping after a tab.
    server->Find(kMap, kCut)->texts.erase(KQCMDTEXT_TOOLTIP);
    desktop->shortcut = L"Ctrl+X";
    EXPECT_EQ(Tooltip(), L"Cut   (Ctrl+X)");
    CString menu;
    ASSERT_EQ(GetCmdMenuText(kMap, kCut, menu), S_OK);
    // Menus draw the text after a tab as the right-hand column, so the mapping has no brackets
    // here.
    EXPECT_EQ(menu, L"Cut\tCtrl+X");
}

TEST_F(CommandTexts, ATooltipThatDoesNotFitIsAnEmptyTextNeverACutOne)
{
    desktop->shortcut = L"Ctrl+X";
    const std::wstring text = L"Cut the selection   (Ctrl+X)";
    // The text has 28 characters, so the buffer has 29, an exact fit. The '#' filling shows later
    // which places were written.
    std::vector<wchar_t> buffer(text.size() + 1, L'#');
    ASSERT_EQ(KQGetCmdToolTip(kMap, kCut, buffer.data(), static_cast<UINT>(buffer.size())), S_OK);
    EXPECT_EQ(std::wstring(buffer.data()), text);
    // Room for the text but not its terminator.
    std::fill(buffer.begin(), buffer.end(), L'#');
    // The size passed is 28, one too few for the terminator. The call must fail and write only the
    // terminator at the front.
    EXPECT_EQ(KQGetCmdToolTip(kMap, kCut, buffer.data(), static_cast<UINT>(text.size())), E_FAIL);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(buffer[1], L'#'); // nothing of the text was written
    EXPECT_EQ(KQGetCmdToolTip(kMap, kCut, nullptr, 10), E_POINTER);
}

TEST_F(CommandTexts, EntriesFailClearlyWithoutACommandOrAServer)
{
    // Starts as a non-null value so that the null check below proves the failing call cleared it.
    IKQCmdEntry2* entry = reinterpret_cast<IKQCmdEntry2*>(0x1);
    EXPECT_EQ(KQGetCmdEntry(kMap, kUnknown, &entry), E_INVALIDARG);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(KQGetCmdEntry(kMap, kCut, nullptr), E_POINTER);
    // A command without any text has no tooltip.
    server->Define(kMap, kUnknown);
    // The command now exists but has no texts, so the error differs from that of an unknown
    // command, and the caller's string must stay as it was.
    CString text = L"kept";
    EXPECT_EQ(GetCmdToolTipText(kMap, kUnknown, text), E_UNEXPECTED);
    EXPECT_EQ(text, L"kept");
    // No server: the lookup fails and the buffer is emptied.
    KQTermGenericObjects();
    // Starting again gives an empty set of generic objects, without the server installed in SetUp,
    // and leaves something for TearDown to end.
    KQInitGenericObjects();
    EXPECT_TRUE(FAILED(KQGetCmdEntry(kMap, kCut, &entry)));
    EXPECT_EQ(entry, nullptr);
    wchar_t buffer[8] = L"old";
    // Unlike the CString form above, which keeps the old text on failure, the buffer form must
    // empty it.
    EXPECT_TRUE(FAILED(KQGetCmdToolTip(kMap, kCut, buffer, 8)));
    EXPECT_EQ(buffer[0], L'\0');
}

// ---- Arguments ------------------------------------------------------------------------

TEST_F(CommandTexts, TheToolbarsDictionaryIsCopiedIntoTheCommandsArguments)
{
    // Follows the way a toolbar passes its arguments on: the server gives the command's context,
    // the context gives its arguments object, and the dictionary is copied into that.
    platform::ComPtr<IKQCmdMapServer2> two;
    ASSERT_EQ(KQGetIKQCmdMapServer2(two.put()), S_OK);
    platform::ComPtr<IKQExecContext> context;
    ASSERT_EQ(two->GetCommandArguments(kMap, kCut, context.put()), S_OK);
    platform::ComPtr<IUnknown> arguments;
    ASSERT_EQ(GetExecArguments(context.get(), arguments.put()), S_OK);
    CKQDictionary toolbar;
    ASSERT_EQ(toolbar.SetProperty(L"ComboController", CKQVariant(static_cast<LONG>(42), VT_I4)), S_OK);
    ASSERT_EQ(toolbar.SetProperty(L"Room", CKQVariant(L"Colour", VT_BSTR)), S_OK);
    EXPECT_EQ(CopyDictionaryToArguments(&toolbar, arguments.get()), S_OK);
    // The last entry is the arguments object the server made for the GetCommandArguments call
    // above.
    const auto* made = server->arguments.back();
    EXPECT_EQ(made->ValueText(L"ComboController"), L"42");
    EXPECT_EQ(made->ValueText(L"Room"), L"Colour");
    // Two properties were set, so two values must arrive: none lost and none added.
    EXPECT_EQ(made->values.size(), 2u);
    // Bad arguments, and a context without the object-access face.
    EXPECT_EQ(CopyDictionaryToArguments(nullptr, arguments.get()), E_POINTER);
    EXPECT_EQ(CopyDictionaryToArguments(&toolbar, nullptr), E_POINTER);
    IUnknown* none = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(GetExecArguments(context.get(), nullptr), E_POINTER);
    // From here on the same context refuses the interface GetExecArguments asks for, so the call
    // must fail and also clear `none`.
    server->arguments.back()->refuseObjectAccess = true;
    EXPECT_EQ(GetExecArguments(context.get(), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

// ---- Context-menu parts -------------------------------------------------------------------

class ToolbarMenus : public ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        menu = CreatePopupMenu();
        // Item 900 is the anchor: the submenus are inserted in front of it.
        AppendMenuW(menu, MF_STRING, 900, L"Customize");
    }
    void TearDown() override
    {
        // DestroyMenu also destroys the submenus still attached to the menu, so those the tests
        // insert need no cleanup of their own.
        DestroyMenu(menu);
        ToolbarTest::TearDown();
    }
    // GetMenuState answers -1 for an id that is not there, and that value contains the MF_CHECKED
    // bit, so a missing item would count as checked. Where a check is expected, the tests
    // therefore compare the item's text first.
    bool Checked(HMENU popup, UINT id) { return (GetMenuState(popup, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    HMENU menu = nullptr;
};

TEST_F(ToolbarMenus, ModeAndSizeSubmenusCarryTheirIdsAndChecks)
{
    UINT last = 0;
    // An item's id is the first id plus the value of its mode: 501 for icon and 502 for text. Id
    // 500 belongs to the stylish mode, which has no item, so the submenu has two items. `last`
    // receives the highest id used.
    ASSERT_EQ(KQToolbarInsertButtonModeSubMenu(menu, 900, 500, KQCOMMANDTOOLBAR_BUTTONMODE_TEXT, last), S_OK);
    EXPECT_EQ(last, 502u);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(platform::MenuItemText(menu, 0, MF_BYPOSITION), L"Button Mode"); // before "Customize"
    HMENU mode = GetSubMenu(menu, 0);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(GetMenuItemCount(mode), 2);
    EXPECT_EQ(platform::MenuItemText(mode, 501, MF_BYCOMMAND), L"Icon");
    EXPECT_EQ(platform::MenuItemText(mode, 502, MF_BYCOMMAND), L"Text");
    EXPECT_TRUE(Checked(mode, 502));
    EXPECT_FALSE(Checked(mode, 501));

    // Inserted before item 900 again, so it lands behind the mode submenu, at position 1. All
    // three sizes have items here, with ids 600 to 602.
    ASSERT_EQ(KQToolbarInsertButtonSizeSubMenu(menu, 900, 600, KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE, last), S_OK);
    EXPECT_EQ(last, 602u);
    HMENU size = GetSubMenu(menu, 1);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(platform::MenuItemText(menu, 1, MF_BYPOSITION), L"Button Size");
    EXPECT_EQ(platform::MenuItemText(size, 600, MF_BYCOMMAND), L"Thin");
    EXPECT_EQ(platform::MenuItemText(size, 601, MF_BYCOMMAND), L"Normal");
    EXPECT_EQ(platform::MenuItemText(size, 602, MF_BYCOMMAND), L"Large");
    EXPECT_TRUE(Checked(size, 602));
    EXPECT_FALSE(Checked(size, 600));

    // The stylish mode shows no item and checks nothing.
    HMENU other = CreatePopupMenu();
    // A separate menu with its own anchor, id 1. With 10 as the first id, icon is 11 and text is
    // 12.
    AppendMenuW(other, MF_STRING, 1, L"x");
    ASSERT_EQ(KQToolbarInsertButtonModeSubMenu(other, 1, 10, KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH, last), S_OK);
    EXPECT_FALSE(Checked(GetSubMenu(other, 0), 11));
    EXPECT_FALSE(Checked(GetSubMenu(other, 0), 12));
    DestroyMenu(other);
}

TEST_F(ToolbarMenus, ChosenCommandsDecodeToModesAndSizes)
{
    struct ModeCase {
        UINT command;
        HRESULT result;
        KQCOMMANDTOOLBAR_BUTTONMODE mode;
    };
    // Decoding is the reverse of inserting: the mode is the command minus the first id. 500
    // decodes to the stylish mode although no item carries it; 499 and 503 lie just outside the
    // range on either side.
    const ModeCase modes[] = {{500, S_OK, KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH},
                              {501, S_OK, KQCOMMANDTOOLBAR_BUTTONMODE_ICON},
                              {502, S_OK, KQCOMMANDTOOLBAR_BUTTONMODE_TEXT},
                              {503, E_INVALIDARG, KQCOMMANDTOOLBAR_BUTTONMODE_ICON},
                              {499, E_INVALIDARG, KQCOMMANDTOOLBAR_BUTTONMODE_ICON}};
    for (const ModeCase& c : modes) {
        // Starts as text so that the rejected commands show the function wrote its fallback, icon,
        // rather than leaving the variable alone.
        auto mode = KQCOMMANDTOOLBAR_BUTTONMODE_TEXT;
        EXPECT_EQ(KQToolbarGetButtonModeFromMenuCommand(500, c.command, mode), c.result) << c.command;
        EXPECT_EQ(mode, c.mode) << c.command;
    }
    struct SizeCase {
        UINT command;
        HRESULT result;
        KQCOMMANDTOOLBAR_BUTTONSIZE size;
    };
    // Rejected commands give the custom size, which has no item in the submenu. 0 is far below the
    // first id and must be refused as well.
    const SizeCase sizes[] = {{600, S_OK, KQCOMMANDTOOLBAR_BUTTONSIZE_THIN},
                              {601, S_OK, KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL},
                              {602, S_OK, KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE},
                              {603, E_INVALIDARG, KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM},
                              {0, E_INVALIDARG, KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM}};
    for (const SizeCase& c : sizes) {
        auto size = KQCOMMANDTOOLBAR_BUTTONSIZE_THIN;
        EXPECT_EQ(KQToolbarGetButtonSizeFromMenuCommand(600, c.command, size), c.result) << c.command;
        EXPECT_EQ(size, c.size) << c.command;
    }
}

TEST_F(ToolbarMenus, TheThemeSubmenuListsTheLooksAndSwitchesTheCurrentOne)
{
    UINT last = 0;
    // Without a look manager nothing is inserted.
    EXPECT_EQ(KQToolbarInsertButtonThemeSubMenu(menu, 900, 700, last), E_UNEXPECTED);
    // Only the "Customize" item is there, so the failed call left no empty submenu behind.
    EXPECT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_EQ(KQToolbarSetButtonThemeFromMenuCommand(700, 701), E_UNEXPECTED);

    InstallLooks();
    // Set directly, so that the default look and the current one differ and the test can tell the
    // "(Default)" mark from the check.
    looks->current = 1; // "Dusk"
    ASSERT_EQ(KQToolbarInsertButtonThemeSubMenu(menu, 900, 700, last), S_OK);
    // Two looks take ids 700 and 701. Here `last` is the next free id, whereas the mode and size
    // submenus report the last id they used.
    EXPECT_EQ(last, 702u); // one past the last theme item
    HMENU themes = GetSubMenu(menu, 0);
    ASSERT_NE(themes, nullptr);
    EXPECT_EQ(platform::MenuItemText(menu, 0, MF_BYPOSITION), L"Button Theme");
    EXPECT_EQ(platform::MenuItemText(themes, 700, MF_BYCOMMAND), L"Steel (Default)");
    EXPECT_EQ(platform::MenuItemText(themes, 701, MF_BYCOMMAND), L"Dusk");
    EXPECT_TRUE(Checked(themes, 701));
    EXPECT_FALSE(Checked(themes, 700));

    // 700 - 700 = 0 picks the first look, "Steel", which takes `current` from 1 back to 0.
    EXPECT_EQ(KQToolbarSetButtonThemeFromMenuCommand(700, 700), S_OK);
    EXPECT_EQ(looks->current, 0u);
    // 705 means index 5, but there are only two looks; the current look must not change.
    EXPECT_EQ(KQToolbarSetButtonThemeFromMenuCommand(700, 705), E_INVALIDARG);
    EXPECT_EQ(looks->current, 0u);
}

// ---- Windows around a control ------------------------------------------------------------------

// A window object that answers one interface through "KQCTLIFACE".
class FaceObject final : public IKQStartDragParent {
public:
    // `face` is the one interface, besides IUnknown, that the object claims to have.
    explicit FaceObject(REFIID face) : m_face(face) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Whatever face was chosen, the pointer given out is the IKQStartDragParent one. For the
        // other faces it serves to show that the interface is there; only StartDrag may be called
        // through it.
        if (iid != IID_IUnknown && iid != m_face)
            return E_NOINTERFACE;
        *out = static_cast<IKQStartDragParent*>(this);
        AddRef();
        return S_OK;
    }
    // The count is kept but never deletes the object, because the tests create it on the stack.
    // They read `refs` to see that each reference taken was given back.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP StartDrag(POINT screen, UINT, DWORD* effect) override
    {
        // Each start is recorded even when startResult makes the call fail.
        starts.push_back(screen);
        *effect = effectAnswer;
        return startResult;
    }
    ULONG refs = 1;
    std::vector<POINT> starts;
    // The drop effect reported to the caller: 1 is a copy and 2 a move.
    DWORD effectAnswer = 1;
    HRESULT startResult = S_OK;

private:
    GUID m_face;
};

class SurroundingWindows : public ToolbarTest {};

TEST_F(SurroundingWindows, NotificationsGoToTheNearestAncestorWithTheFace)
{
    // The nesting is view, middle, control. Parents are declared first so that the children are
    // destroyed before them; Qt would otherwise delete the stack objects as children.
    QWidget view;
    QWidget middle(&view);
    QWidget control(&middle);
    const HWND controlWindow = KQCtlWindowFromWidget(&control);
    // No ancestor with the view face: nothing posted.
    EXPECT_EQ(KQNotifyKQViewOfCommandExecuted(controlWindow), S_FALSE);
    FaceObject face(IID_IKQView);
    const HWND viewWindow = KQCtlWindowFromWidget(&view);
    // The property stores a bare pointer, so the cast to IUnknown* fixes which base is stored
    // before the type is lost.
    KQCtlSetProp(viewWindow, L"KQCTLIFACE", static_cast<IUnknown*>(&face));
    EXPECT_EQ(KQNotifyKQViewOfCommandExecuted(controlWindow), S_OK);
    MSG posted{};
    // The notification is posted, not sent, so it waits in the view's queue; TRUE takes it out.
    ASSERT_TRUE(KQCtlPeekMessage(&posted, viewWindow, KqCtrlGetGlobals().msgToolbarCommandExecuted, TRUE));
    EXPECT_EQ(posted.wParam, reinterpret_cast<WPARAM>(controlWindow));
    EXPECT_EQ(face.refs, 1u); // the face is let go at once
    // The mouse messages go only to a command toolbar.
    EXPECT_EQ(KQSendToolbarControlMouseMsg(controlWindow, 1234, {1, 2}), S_FALSE);
    FaceObject toolbar(IID_IKQCommandToolbar);
    const HWND middleWindow = KQCtlWindowFromWidget(&middle);
    KQCtlSetProp(middleWindow, L"KQCTLIFACE", static_cast<IUnknown*>(&toolbar));
    std::vector<std::pair<WPARAM, LPARAM>> sent;
    // This message is sent, so the handler has run by the time the call below returns and `sent`
    // can be read straight away.
    KQCtlSetWindowProc(middleWindow, [&](HWND, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == 1234)
            sent.emplace_back(w, l);
        return 0;
    });
    EXPECT_EQ(KQSendToolbarControlMouseMsg(controlWindow, 1234, {1, 2}), S_OK);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, reinterpret_cast<WPARAM>(controlWindow));
    const QPoint screen = control.mapToGlobal(QPoint(1, 2));
    // The point {1, 2} arrives in screen coordinates, x in the low word and y in the high word.
    // The cast to DWORD stops a negative packed value from being sign-extended to a 64-bit LPARAM.
    EXPECT_EQ(sent[0].second, static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(screen.x(), screen.y()))));
    // The handler refers to the local `sent`, so it is removed before that vector goes out of
    // scope.
    KQCtlSetWindowProc(middleWindow, {});
    // Without a status bar there is nothing to show the text.
    EXPECT_EQ(KQSetStatusBarText(L"Ready"), E_UNEXPECTED);
}

TEST_F(SurroundingWindows, AChildStartsADragOnlyOnceTheMouseLeavesItWithTheButtonHeld)
{
    QWidget toolbar;
    QWidget control(&toolbar);
    // The control covers x from 0 to 19 and y from 0 to 9, so {10, 5} is inside and {30, 5} is
    // outside.
    control.resize(20, 10);
    CKQStartDragChildHlp drag;
    EXPECT_EQ(drag.TryStartDrag(0, {30, 5}), E_UNEXPECTED); // no owner
    drag.SetOwner(KQCtlWindowFromWidget(&control));
    EXPECT_EQ(drag.TryStartDrag(0, {30, 5}), S_FALSE); // the button is not down
    // The press is kept by the helper together with its point, {4, 5}, and the steps below build
    // on it until a copy ends it.
    drag.OnLButtonDown(0, {4, 5});
    EXPECT_EQ(drag.GetLButtonDown(), 1);
    EXPECT_EQ(drag.TryStartDrag(0, {10, 5}), S_FALSE); // still inside
    EXPECT_EQ(drag.TryStartDrag(0, {30, 5}), S_FALSE); // outside, but no drag parent
    FaceObject parent(IID_IKQStartDragParent);
    // The drag parent is found through the control's ancestors, here its direct parent.
    KQCtlSetProp(KQCtlWindowFromWidget(&toolbar), L"KQCTLIFACE", static_cast<IUnknown*>(&parent));
    parent.effectAnswer = 2; // a move: the press is kept
    EXPECT_EQ(drag.TryStartDrag(0, {30, 5}), S_OK);
    ASSERT_EQ(parent.starts.size(), 1u);
    // The drag starts at the point of the press in screen coordinates, not at {30, 5} where the
    // mouse has got to.
    const QPoint pressed = control.mapToGlobal(QPoint(4, 5));
    EXPECT_EQ(parent.starts[0].x, pressed.x());
    EXPECT_EQ(parent.starts[0].y, pressed.y());
    EXPECT_EQ(drag.GetLButtonDown(), 1);
    // A parent that fails gives S_FALSE. The press survives this too: the next try succeeds
    // without another OnLButtonDown.
    parent.startResult = E_FAIL;
    EXPECT_EQ(drag.TryStartDrag(0, {30, 5}), S_FALSE);
    parent.startResult = S_OK;
    parent.effectAnswer = 1; // a copy ends the press
    EXPECT_EQ(drag.TryStartDrag(0, {30, 5}), S_OK);
    EXPECT_EQ(drag.GetLButtonDown(), 0);
    // Ending the press also resets its point, to -1.
    EXPECT_EQ(drag.GetLButtonDownPoint().x, -1);
    EXPECT_EQ(parent.refs, 1u);
}

TEST_F(SurroundingWindows, ImagesScaleToTheAskedSize)
{
    HBITMAP source = toolbar_test::SolidBitmap(4, 2, RGB(200, 100, 50));
    HBITMAP scaled = nullptr;
    ASSERT_EQ(KQScaleImage(source, &scaled, {8, 6}), S_OK);
    BITMAP info{};
    ASSERT_NE(GetObjectW(scaled, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, 8);
    EXPECT_EQ(info.bmHeight, 6);
    const QImage picture = KQCtlImageFromBitmap(scaled);
    // The centre of the 8 x 6 result, away from the edges. The tolerance of 3 allows for rounding
    // while scaling.
    const COLORREF middle = toolbar_test::PixelAt(picture, 4, 3);
    EXPECT_NEAR(GetRValue(middle), 200, 3);
    EXPECT_NEAR(GetGValue(middle), 100, 3);
    EXPECT_NEAR(GetBValue(middle), 50, 3);
    // The scaled image is a new bitmap owned by the caller; the source is still the caller's and
    // is used again below.
    DeleteObject(scaled);
    EXPECT_EQ(KQScaleImage(source, nullptr, {8, 6}), E_POINTER);
    // A non-null start value, so that the null check shows the failing call cleared the output.
    scaled = reinterpret_cast<HBITMAP>(0x1);
    EXPECT_EQ(KQScaleImage(nullptr, &scaled, {8, 6}), E_INVALIDARG);
    EXPECT_EQ(scaled, nullptr);
    DeleteObject(source);
}

TEST_F(SurroundingWindows, PresetFoldersAreEmptyWithoutTheirServices)
{
    // The three calls differ: without their services the user and workgroup paths leave the
    // caller's text alone, while the project path is emptied. The starting texts make that
    // visible.
    CString user = L"unchanged";
    KQGetUserPath(user);
    EXPECT_EQ(user, L"unchanged");
    CString workgroup = L"unchanged";
    KQGetWorkgroupPath(workgroup);
    EXPECT_EQ(workgroup, L"unchanged");
    CString project = L"old";
    KQGetProjectPath(project);
    EXPECT_TRUE(project.empty());
}

} // namespace toolbar_utils_test
