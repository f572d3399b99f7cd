// The toggle and multi-command controls with the fake command-map server.
#include "toolbar_test_support.h"

#include <ctrl/module.h>
#include <ctrl/rgb_command_control.h>
#include <ctrl/toggle_controls.h>

#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/menu.h>
#include <platform/storage.h>

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::ComPtr;

// Drives the toggle, multi-command and RGB controls through their command interface and through
// synthetic mouse events, then compares what they show and what they ask of their parent. The
// parent's window procedure stores complex-command messages as number pairs, so no command really
// runs and a test reads the requests back from the list. The expected order is to define command
// texts and states on the fake server, make the control, add its sub-commands, and then act on it.
// Requests are posted, so the queue has to be dispatched before the list is looked at; Click does
// that itself, while a test using a menu does it by hand.
constexpr GUID kSet = {0x5E700001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kOne = {0x5E700002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kTwo = {0x5E700003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID kThree = {0x5E700004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
constexpr GUID kNameless = {0x5E700005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};

class ToggleControls : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        InstallServer();
        server->Define(kSet, kOne).texts[KQCMDTEXT_NAME] = L"One";
        server->Define(kSet, kTwo).texts[KQCMDTEXT_NAME] = L"Two";
        server->Define(kSet, kThree).texts[KQCMDTEXT_NAME] = L"Three";
        // With no text set, the menu test has a sub-command that must stay out of the list and yet
        // use up an index.
        server->Define(kSet, kNameless);
        parent = new QWidget();
        parent->resize(200, 50);
        // The first number of a stored pair is the control id given in Make, 1007, and the second
        // is the number of the sub-command asked for, which may carry a flag bit. Other messages
        // are answered with 0 and leave no trace.
        KQCtlSetWindowProc(KQCtlWindowFromWidget(parent), [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == KqCtrlGetGlobals().msgComplexCommand)
                posted.push_back({static_cast<UINT>(wParam), static_cast<UINT>(lParam)});
            return LRESULT{0};
        });
    }
    void TearDown() override
    {
        // Deleting the parent deletes its child widgets too, so the reference is dropped first,
        // while the object behind the pointer still exists. The pointer is null when no control
        // was made.
        if (control)
            control->Release();
        delete parent;
        ToolbarTest::TearDown();
    }
    // Creates the control by its window class name, which also fills the fixture's interface
    // pointer, and returns the same object as its C++ type. Pass false for sized when the
    // control's own initial size is what the test measures.
    template <class T> T* Make(const wchar_t* windowClass, bool sized = true)
    {
        const HWND window = KQCreateComplexControl(windowClass, parent, 1007, &control);
        EXPECT_NE(window, nullptr);
        auto* made = dynamic_cast<T*>(KQCtlWidgetFromWindow(window));
        made->ExternalRelease(); // the window's reference: the test's pointer keeps it alive
        if (sized)
            made->resize(40, 22);
        return made;
    }
    // The order of the list decides the indices: the first command gets 0, the next 1. Results are
    // not checked here, so a test that cares about them calls AddSubCommand itself.
    void Add(const std::vector<GUID>& commands)
    {
        for (const GUID& command : commands) {
            UINT index = 99;
            control->AddSubCommand(kSet, command, &index);
        }
    }
    // The press lands at (5, 5) and the release wherever the caller says, so a point beyond the
    // widget plays a click that the user abandons.
    void Click(QWidget* widget, QPoint releaseAt)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        // The fifth argument is the set of buttons still down after the event, so a release
        // carries none, as Qt reports it.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(releaseAt), widget->mapToGlobal(QPointF(releaseAt)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        KQCtlDispatchPosted();
    }

    QWidget* parent = nullptr;
    IKQComplexCommandControl* control = nullptr;
    std::vector<std::pair<UINT, UINT>> posted;
};

TEST_F(ToggleControls, TheFirstSubCommandShowsUntilACheckedOneIsAdded)
{
    // The state is set before the command is added, since adding is the moment at which a checked
    // sub-command takes over from the first one.
    server->Find(kSet, kThree)->state = KQCMDSTATE_CHECKED;
    auto* toggle = Make<CKQToggleCtrl>(L"KQTOGGLECCtrl");
    UINT index = 99;
    EXPECT_EQ(control->AddSubCommand(kSet, kOne, &index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(toggle->text(), QStringLiteral("One"));
    Add({kTwo});
    // The second command is not checked, so index 0 stays current; the third one is and moves the
    // choice to 2.
    EXPECT_EQ(toggle->GetCurrentIndex(), 0u);
    Add({kThree});
    EXPECT_EQ(toggle->GetCurrentIndex(), 2u);
    EXPECT_EQ(toggle->text(), QStringLiteral("Three"));
    EXPECT_EQ(control->AddSubCommand(kSet, kOne, nullptr), E_POINTER);
}

TEST_F(ToggleControls, AToggleClickAsksForTheNextSubCommandAndWrapsAround)
{
    auto* toggle = Make<CKQToggleCtrl>(L"KQTOGGLECCtrl");
    Add({kOne, kTwo, kThree});
    Click(toggle, {5, 5});
    // Index 0 is current after adding, so the click asks for 0 + 1 = 1.
    EXPECT_EQ(posted, (std::vector<std::pair<UINT, UINT>>{{1007, 1}}));
    // The test reports 2 as checked although 1 was asked for, and the text follows the report. The
    // current sub-command is thus taken from the command's state.
    EXPECT_EQ(control->CommandStateChanged(2, KQCMDSTATE_CHECKED), S_OK);
    EXPECT_EQ(toggle->text(), QStringLiteral("Three"));
    posted.clear();
    Click(toggle, {5, 5});
    // From index 2 of three sub-commands the next one wraps around to 0.
    EXPECT_EQ(posted, (std::vector<std::pair<UINT, UINT>>{{1007, 0}}));
    posted.clear();
    Click(toggle, {100, 100}); // released outside
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(control->CommandStateChanged(2, KQCMDSTATE_DISABLED), S_OK);
    EXPECT_FALSE(toggle->isEnabled());
    // With three sub-commands the valid indices are 0 to 2.
    EXPECT_EQ(control->CommandStateChanged(7, 0), E_INVALIDARG);
}

TEST_F(ToggleControls, TheMenuListsNamedSubCommandsAndCountsTheOthers)
{
    Make<CKQToggleCtrl>(L"KQTOGGLECCtrl");
    Add({kOne, kNameless, kTwo});
    ComPtr<IKQContextMenu> menu;
    ASSERT_EQ(control->QueryInterface(IID_IKQContextMenu, menu.put_void()), S_OK);
    const HMENU popup = CreatePopupMenu();
    UINT lastUsed = 0;
    ASSERT_EQ(menu->AddMenuItems(popup, 0, 34000, 35000, {0, 0}, 1, &lastUsed), S_OK);
    // Menu ids are the first id plus the index, also across the gap: One gets 34000, the nameless
    // command would be 34001, and Two gets 34002.
    EXPECT_EQ(lastUsed, 34002u);
    ASSERT_EQ(GetMenuItemCount(popup), 2);
    EXPECT_EQ(GetMenuItemID(popup, 0), 34000u);
    EXPECT_EQ(GetMenuItemID(popup, 1), 34002u);
    EXPECT_TRUE(GetMenuState(popup, 34000, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(popup);
    // The control takes off the first id from its last AddMenuItems call, so 34002 becomes the
    // request for index 2, even though the popup is already destroyed.
    EXPECT_EQ(menu->InvokeMenuCommand(34002), S_OK);
    KQCtlDispatchPosted();
    EXPECT_EQ(posted, (std::vector<std::pair<UINT, UINT>>{{1007, 2}}));
    EXPECT_EQ(menu->AddMenuItems(popup, 0, 1, 2, {0, 0}, 1, nullptr), E_POINTER);
}

TEST_F(ToggleControls, AMultiCommandControlKeepsItsChoiceAndSavesIt)
{
    auto* multi = Make<CKQMultiCmdCtrl>(L"KQMultiCmdCCtrl");
    Add({kOne, kTwo});
    ComPtr<IKQContextMenu> menu;
    ASSERT_EQ(control->QueryInterface(IID_IKQContextMenu, menu.put_void()), S_OK);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(control->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    const HMENU popup = CreatePopupMenu();
    UINT lastUsed = 0;
    ASSERT_EQ(menu->AddMenuItems(popup, 0, 34000, 35000, {0, 0}, 1, &lastUsed), S_OK);
    DestroyMenu(popup);
    EXPECT_EQ(menu->InvokeMenuCommand(34000), S_OK); // already current
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // Unlike in the toggle, a menu choice here switches the current sub-command at once and marks
    // the control as changed.
    EXPECT_EQ(menu->InvokeMenuCommand(34001), S_OK);
    EXPECT_EQ(multi->GetCurrentIndex(), 1u);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    // A state change never switches; a click runs the current one and flips the button.
    EXPECT_EQ(control->CommandStateChanged(0, KQCMDSTATE_CHECKED), S_OK);
    EXPECT_EQ(multi->GetCurrentIndex(), 1u);
    Click(multi, {5, 5});
    // The single entry also shows that the two menu choices posted no request, because Click
    // delivers whatever is waiting.
    EXPECT_EQ(posted, (std::vector<std::pair<UINT, UINT>>{{1007, 1}}));
    EXPECT_TRUE(multi->GetPushedState());

    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeStream(stream.get(), bytes));
    // Eight characters hold the tag and the version, followed by two little-endian 32-bit numbers;
    // the last is the chosen index, 1.
    EXPECT_EQ(bytes, (std::vector<BYTE>{'D', 'M', 'C', 'M', '0', '0', '1', '0', 4, 0, 0, 0, 1, 0, 0, 0}));

    // Moves the choice away from the saved one, so that the load below has something to restore.
    EXPECT_EQ(menu->InvokeMenuCommand(34000), S_OK);
    LARGE_INTEGER start{};
    // Saving left the stream position behind the data, so it goes back to the start before
    // loading.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(persist->Load(stream.get()), S_OK);
    EXPECT_EQ(multi->GetCurrentIndex(), 1u);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // Another version loads without changing the choice; an index out of range is ignored.
    for (const std::vector<BYTE>& other : {std::vector<BYTE>{'D', 'M', 'C', 'M', '0', '0', '2', '0', 4, 0, 0, 0, 0, 0, 0, 0},
                                           std::vector<BYTE>{'D', 'M', 'C', 'M', '0', '0', '1', '0', 4, 0, 0, 0, 9, 0, 0, 0}}) {
        ComPtr<IStream> input;
        ASSERT_EQ(platform::CreateMemoryStream(other.data(), other.size(), input.put()), S_OK);
        // The first block carries index 0, so applying it would show as a change from 1. The
        // second has the right version but index 9, with only two sub-commands present.
        EXPECT_EQ(persist->Load(input.get()), S_OK);
        EXPECT_EQ(multi->GetCurrentIndex(), 1u);
    }
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
}

} // namespace

namespace {

class RgbCommandControl : public ToggleControls {
protected:
    // Red and green get names before the control is made, and blue is left without an entry on
    // purpose. The control keeps its own size, which a test checks.
    ctrl::CKQRGBCtrl* MakeRgb()
    {
        server->Define(KQCMDMAP_RGBChannels, KQCMD_RedChannel).texts[KQCMDTEXT_NAME] = L"Red Channel";
        server->Define(KQCMDMAP_RGBChannels, KQCMD_GreenChannel).texts[KQCMDTEXT_NAME] = L"Green Channel";
        auto* rgb = Make<ctrl::CKQRGBCtrl>(L"KQRGBCCtrl", false);
        return rgb;
    }
    void AddChannels()
    {
        // The order matters: the control accepts its channels only as red, green, blue. A failed
        // ASSERT leaves this helper but not the test that called it.
        for (const GUID* command : {&KQCMD_RedChannel, &KQCMD_GreenChannel, &KQCMD_BlueChannel}) {
            UINT index = 0;
            ASSERT_EQ(control->AddSubCommand(KQCMDMAP_RGBChannels, *command, &index), S_OK);
        }
    }
};

TEST_F(RgbCommandControl, ThreeStylishToggleButtonsNumberedFourTwoOne)
{
    auto* rgb = MakeRgb();
    // Three buttons of 22 pixels side by side make 66, so green, the second, starts at x = 22.
    EXPECT_EQ(rgb->width(), 66);
    EXPECT_EQ(rgb->height(), 22);
    for (UINT id : {KQRGB_RED, KQRGB_GREEN, KQRGB_BLUE}) {
        CKQToolbarButton* button = rgb->Button(id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(KQCtlGetDlgCtrlID(button->GetSafeHwnd()), static_cast<int>(id));
        EXPECT_TRUE(button->IsToggleStateButton());
        EXPECT_EQ(button->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH);
        EXPECT_EQ(toolbar_test::Pair(button->GetStylishCellSize()), (std::pair<LONG, LONG>{22, 24}));
    }
    EXPECT_EQ(rgb->Button(KQRGB_GREEN)->geometry().x(), 22);
    EXPECT_EQ(rgb->Button(KQRGB_RED)->toolTip(), QStringLiteral("Red Channel"));
    EXPECT_TRUE(rgb->Button(KQRGB_BLUE)->toolTip().isEmpty()); // no entry, no tool
    EXPECT_EQ(rgb->CreateMsgForTooltips(KQCtlFindWindow(rgb)), L"RGB Control");
}

TEST_F(RgbCommandControl, SubCommandsInRedGreenBlueOrderCompleteTheControl)
{
    MakeRgb();
    UINT index = 9;
    // Blue cannot come first. The failed call also sets the index to 0, and the sequence can still
    // be started with red afterwards.
    EXPECT_EQ(control->AddSubCommand(KQCMDMAP_RGBChannels, KQCMD_BlueChannel, &index), E_FAIL);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(control->CommandStateChanged(KQRGB_RED, 0), E_FAIL); // not complete
    std::vector<UINT> numbers;
    for (const GUID* command : {&KQCMD_RedChannel, &KQCMD_GreenChannel, &KQCMD_BlueChannel}) {
        ASSERT_EQ(control->AddSubCommand(KQCMDMAP_RGBChannels, *command, &index), S_OK);
        numbers.push_back(index);
    }
    // The control hands back its channel numbers, not the positions 0, 1 and 2 that the toggle
    // would give.
    EXPECT_EQ(numbers, (std::vector<UINT>{4, 2, 1}));
    EXPECT_EQ(control->AddSubCommand(KQCMDMAP_RGBChannels, kOne, &index), E_FAIL);
}

TEST_F(RgbCommandControl, StatesShowOnTheButtonsAndClicksAskWithToggleOn)
{
    auto* rgb = MakeRgb();
    AddChannels();
    // State 3 both pushes and disables the button; state 0 undoes the two together.
    EXPECT_EQ(control->CommandStateChanged(KQRGB_RED, 3), S_OK);
    EXPECT_TRUE(rgb->Button(KQRGB_RED)->GetPushedState());
    EXPECT_FALSE(rgb->Button(KQRGB_RED)->isEnabled());
    EXPECT_EQ(control->CommandStateChanged(KQRGB_RED, 0), S_OK);
    EXPECT_FALSE(rgb->Button(KQRGB_RED)->GetPushedState());
    EXPECT_TRUE(rgb->Button(KQRGB_RED)->isEnabled());
    // Only 4, 2 and 1 name a channel, so 3 is refused.
    EXPECT_EQ(control->CommandStateChanged(3, 0), E_FAIL);
    // Green is checked: its click asks for 2; once off, for 2 with bit 17.
    Click(rgb->Button(KQRGB_GREEN), {5, 5});
    EXPECT_EQ(control->CommandStateChanged(KQRGB_GREEN, 0), S_OK);
    Click(rgb->Button(KQRGB_GREEN), {5, 5});
    // 0x20002 is 0x20000, which is bit 17, combined with green's number 2.
    EXPECT_EQ(posted, (std::vector<std::pair<UINT, UINT>>{{1007, 2}, {1007, 0x20002}}));
}

TEST_F(RgbCommandControl, TheStatusTextIsTheChannelsTooltipAndNothingBetweenButtons)
{
    auto* rgb = MakeRgb();
    AddChannels();
    wchar_t text[256] = {};
    const QPoint onRed = rgb->mapToGlobal(QPoint(5, 5));
    EXPECT_EQ(control->GetStatusBarText({onRed.x(), onRed.y()}, text, 256), S_OK);
    // Only the eleven characters of the name are compared, so text that follows it does not
    // matter.
    EXPECT_EQ(std::wstring(text).substr(0, 11), L"Red Channel");
    // The control is 66 pixels wide, so x = 70 lies to the right of the last button.
    const QPoint outside = rgb->mapToGlobal(QPoint(70, 5));
    EXPECT_EQ(control->GetStatusBarText({outside.x(), outside.y()}, text, 256), E_FAIL);
    EXPECT_EQ(control->ParentPropertyChanged(nullptr), E_NOTIMPL);
    EXPECT_EQ(control->SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_THIN), E_NOTIMPL);
}

} // namespace
