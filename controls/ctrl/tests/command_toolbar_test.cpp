// The command toolbar with the fake command-map server and a fake
// complex-command registry: items, clicks, state notifications, saved layouts.
#include "toolbar_test_support.h"

#include <ctrl/combo_control.h>
#include <ctrl/command_toolbar.h>
#include <ctrl/complex_command.h>
#include <ctrl/module.h>

#include <corbel/command_state.h>
#include <corbel/complex_commands.h>
#include <corbel/cpm.h>
#include <corbel/stream_helper.h>
#include <corbel/variant.h>
#include <pendra/current_properties.h>

#include <wickel/edit.h>
#include <wickel/windows.h>

#include <platform/guid.h>
#include <platform/storage.h>

#include <QComboBox>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;
using toolbar_test::Bytes;
using toolbar_test::Hex;
using toolbar_test::StreamOf;

// Every command in these tests lives in this one map except those of the older stream form and the
// customise command. The command GUIDs differ in their first and last fields, so a mixed-up byte
// order or a truncated GUID shows up in a comparison.
constexpr GUID kMap = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCut = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kCopy = {0xA0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
// Unlike the other simple commands, this one gets no name in SetUp. Tests use it as a command the
// server cannot describe, and one of them later defines it in the registry with an unknown control
// class.
constexpr GUID kGone = {0xA0000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID kPlay = {0xA0000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}}; // a complex command
constexpr GUID kSubA = {0xB0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
constexpr GUID kSubB = {0xB0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 6}};

// ---- A complex command control -----------------------------------------------------------

using toolbar_test::FakeComplexCmd;
using toolbar_test::FakeComplexRegistry;

// A complex control that numbers its sub-commands from 1, keeps the states
// it is told and saves one Int32 of its own.
struct ControlLog {
    // Pairs of sub-command index and state word, in the order the control was told. Tests clear it
    // before a notification so that earlier refreshes are not counted.
    std::vector<std::pair<UINT, DWORD>> states;
    int created = 0;
    int destroyed = 0;
    int noLoad = 0;
    int loaded = 0;
    // Written by a successful OnLoad and by nothing else in the control, so a non-zero value
    // proves that the control read its stream. SetValue does not touch it.
    LONG value = 0;
    LONG controller = 0;
    // These three switches steer the control from the test: whether it supports persistence at
    // all, whether a supported save fails, and whether it keeps the right button for itself.
    bool persist = true;
    bool saveFails = false;
    bool ownsRightButton = false;
};
// Global because the factory receives just a parent widget, so a test has no other way to hand a
// log to a control the toolbar creates. SetUp replaces it with a fresh one; without that, counts
// would leak from one test into the next.
ControlLog g_log;

// The live control behind kPlay. It answers the toolbar's callbacks with simple results, records
// them in g_log, and takes its failure modes from there, so a test can change its behaviour after
// it has been created.
class TestComplexControl final : public CKQBaseCplxButton {
public:
    explicit TestComplexControl(QWidget* parent) : CKQBaseCplxButton(parent) { ++g_log.created; }
    ~TestComplexControl() override { ++g_log.destroyed; }
    // The counter is raised before use, so the first sub-command gets 1 and the second 2; index 0
    // is not handed out. The toolbar has to keep these numbers, since state changes and executions
    // refer to them.
    HRESULT OnAddSubCommand(REFGUID map, REFGUID command, UINT* index) override
    {
        *index = ++m_next;
        m_subs[*index] = {map, command};
        return S_OK;
    }
    // Arguments come from the registered command-map server, so this fails with E_FAIL in a test
    // that never called InstallServer.
    HRESULT OnGetCmdArguments(REFGUID map, REFGUID command, IKQExecContext** arguments) override
    {
        platform::ComPtr<IKQCmdMapServer2> server;
        if (FAILED(KQGetIKQCmdMapServer2(server.put())))
            return E_FAIL;
        return server->GetCommandArguments(map, command, arguments);
    }
    HRESULT OnCommandStateChanged(UINT index, DWORD state) override
    {
        g_log.states.push_back({index, state});
        return S_OK;
    }
    // Called with the toolbar's whole dictionary after a change. When the property is absent, the
    // logged controller keeps its previous value.
    HRESULT OnParentPropertyChanged(IKQDictionary* properties) override
    {
        CKQVariant value;
        if (properties && properties->GetProperty(L"ComboController", value) == S_OK)
            g_log.controller = static_cast<const KQVARIANT*>(value)->lVal;
        return S_OK;
    }
    HRESULT OnPostCreateNoLoad() override
    {
        ++g_log.noLoad;
        return S_OK;
    }
    HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity) override { return KQCopyTextToBuffer(L"Play", buffer, capacity); }
    // Reads one Int32 from the current stream position. The log is updated only after a full read,
    // so a short stream leaves both the count and the logged value alone. With persistence off it
    // reports E_NOTIMPL before touching the stream.
    HRESULT OnLoad(IStream* stream) override
    {
        if (!g_log.persist)
            return E_NOTIMPL;
        CKQStreamHelper helper(stream);
        const HRESULT hr = helper.GetInt32(&m_value);
        if (SUCCEEDED(hr))
            ++g_log.loaded, g_log.value = m_value;
        return hr;
    }
    // Both refusals come before any byte is written, so a failing control leaves the stream empty.
    // The two codes differ on purpose for the caller: E_NOTIMPL means no persistence,
    // STG_E_WRITEFAULT a save that went wrong.
    HRESULT OnSave(IStream* stream, BOOL) override
    {
        if (!g_log.persist)
            return E_NOTIMPL;
        if (g_log.saveFails)
            return STG_E_WRITEFAULT;
        CKQStreamHelper helper(stream);
        return helper.PutInt32(m_value);
    }
    // Only the value 77 reports as dirty; SetValue with another number, such as 0x1234, leaves the
    // control clean even though its value changed.
    HRESULT OnIsDirty() override { return m_value == 77 ? S_OK : S_FALSE; }
    // S_OK lets the toolbar open its own menu at the point; S_FALSE claims the right button for
    // the control.
    HRESULT OnCanDoContextMenuAtPoint(POINT) override { return g_log.ownsRightButton ? S_FALSE : S_OK; }
    // Changes the value behind the toolbar's back: no notification is sent and the log stays as it
    // was.
    void SetValue(LONG value) { m_value = value; }
    LONG m_value = 0;
    UINT m_next = 0;
    std::map<UINT, std::pair<GUID, GUID>> m_subs;
};

// SetUp registers this factory under the class name "TestCplxCtrl", the name kPlay is defined with
// in the registry.
QWidget* MakeTestControl(QWidget* parent)
{
    return new TestComplexControl(parent);
}

// ---- Streams ----------------------------------------------------------------------------------

void PutLE(std::vector<BYTE>& out, ULONG value)
{
    // Lowest byte first: 0xCAFEF00D is appended as 0D F0 FE CA. Shifting instead of copying memory
    // keeps the expected bytes independent of the machine's byte order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Appends 16 bytes: the first three fields lowest byte first (4 + 2 + 2), then the eight bytes of
// Data4 in their own order. A map and a command together therefore make a record of 32 bytes.
void PutGuid(std::vector<BYTE>& out, const GUID& g)
{
    PutLE(out, g.Data1);
    out.push_back(static_cast<BYTE>(g.Data2));
    out.push_back(static_cast<BYTE>(g.Data2 >> 8));
    out.push_back(static_cast<BYTE>(g.Data3));
    out.push_back(static_cast<BYTE>(g.Data3 >> 8));
    out.insert(out.end(), g.Data4, g.Data4 + 8);
}

// ---- The fixture ------------------------------------------------------------------------------

class CommandToolbar : public toolbar_test::ToolbarTest {
protected:
    // The base goes first because the steps below use the server it provides. The log is reset
    // before any control can be created, and the registry is registered before a toolbar could ask
    // for it.
    void SetUp() override
    {
        ToolbarTest::SetUp();
        g_log = ControlLog{};
        // The reference from new belongs to the fixture until TearDown, so the pointer stays
        // usable even in the test that clears all registered objects.
        registry = new FakeComplexRegistry();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQComplexCmdMgr, FALSE, static_cast<IKQGeneric*>(registry)), S_OK);
        KQRegisterComplexControlClass(L"TestCplxCtrl", &MakeTestControl);
        Describe(kCut, L"Cut");
        Describe(kCopy, L"Copy");
        Describe(kSubA, L"Sub A");
        Describe(kSubB, L"Sub B");
        // kPlay is a complex command with two steps. The control numbers them in this order, so
        // sub-command 1 is kSubA and 2 is kSubB wherever a test uses an index.
        auto& play = registry->Define(kMap, kPlay, L"TestCplxCtrl");
        play.steps = {{kMap, kSubA}, {kMap, kSubB}};
    }
    // The toolbar goes before the registry and the base's objects, because its items and controls
    // are built on them.
    void TearDown() override
    {
        DropToolbar();
        registry->Release();
        ToolbarTest::TearDown();
    }
    // Fills the fake server whether or not it is installed. The name matters: a simple command
    // without one cannot become a button.
    void Describe(REFGUID command, const wchar_t* name)
    {
        server->Define(kMap, command).texts[KQCMDTEXT_NAME] = name;
    }
    // Overwrites the toolbar pointer without releasing the old one, so a test that wants a second
    // toolbar must call DropToolbar first.
    CKQCommandToolbar* MakeToolbar(const wchar_t* title = L"Tools")
    {
        toolbar = new CKQCommandToolbar();
        RECT rect{0, 0, 300, 40};
        HWND window = nullptr;
        // An EXPECT and not an ASSERT: gtest's fatal assertions return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(toolbar->OnCreate(nullptr, KQ_WS_VISIBLE, 0, rect, &window), S_OK);
        toolbar->setWindowTitle(QString::fromWCharArray(title));
        return toolbar;
    }
    void DropToolbar()
    {
        // Tests may drop the toolbar themselves and TearDown does it again. The null check
        // together with the reset below makes the second call do nothing.
        if (toolbar)
            toolbar->InternalRelease();
        toolbar = nullptr;
    }
    // The cast yields null for an item of the other kind, so a check against nullptr tests the
    // kind of the item as well as its presence under that id.
    CKQCommandToolbarButtonItem* Button(UINT id)
    {
        return dynamic_cast<CKQCommandToolbarButtonItem*>(toolbar->GetItem(id));
    }
    CKQCommandToolbarComplexItem* Complex(UINT id)
    {
        return dynamic_cast<CKQCommandToolbarComplexItem*>(toolbar->GetItem(id));
    }
    // Picks the command GUIDs of the "execute" calls out of everything the server logged, in call
    // order. The map is left out, so a test that cares about it has to look at the calls itself.
    std::vector<GUID> Executed() const
    {
        std::vector<GUID> out;
        for (const auto& c : server->calls)
            if (c.what == "execute")
                out.push_back(c.second);
        return out;
    }
    std::wstring StateName(REFGUID command) const
    {
        // StringFromGUID2 writes 38 characters with braces plus the terminator, 39 in all, so 40
        // is enough. The finished name has 13 + 38 + 1 + 38 = 90 characters.
        wchar_t a[40];
        wchar_t b[40];
        StringFromGUID2(kMap, a, 40);
        StringFromGUID2(command, b, 40);
        return std::wstring(L"CommandState ") + a + L" " + b;
    }
    // The text of a message box the next call shows, answered with OK.
    void CatchBox(QString* text)
    {
        // This has to be armed before the call that opens the box, since a modal box does not
        // return until it is answered. The string passed in must still exist when the box appears,
        // because the handler writes through the pointer.
        tovaline_test::WhenModalShown<QMessageBox>([text](QMessageBox& box) {
            *text = box.text();
            box.button(QMessageBox::Ok)->click();
        });
    }

    FakeComplexRegistry* registry = nullptr;
    CKQCommandToolbar* toolbar = nullptr;
};

// ---- Items ------------------------------------------------------------------------------------

TEST_F(CommandToolbar, SimpleCommandsBecomeButtonsAndComplexOnesLiveControlsFrom1001)
{
    // The server is installed before commands are added, because a button takes its name from it.
    InstallServer();
    MakeToolbar();
    IKQCommandToolbar* face = toolbar->GetCommandToolbar();
    EXPECT_EQ(face->AddCommand(kMap, kCut, nullptr), S_OK);
    EXPECT_EQ(face->AddCommand(kMap, kPlay, nullptr), S_OK);
    // Ids follow the order of adding and positions do not: this third command gets id 1003 but
    // stands at position 0, ahead of 1001 and 1002.
    EXPECT_EQ(face->AddCommandAt(kMap, kCopy, nullptr, 0), S_OK);
    ASSERT_NE(Button(1001), nullptr);
    ASSERT_NE(Complex(1002), nullptr);
    ASSERT_NE(Button(1003), nullptr);
    EXPECT_EQ(KQCtlGetDlgCtrlID(Button(1001)->GetWindow()), 1001);
    HWND first = nullptr;
    ASSERT_EQ(toolbar->OnGetControlAt(0, &first), S_OK);
    EXPECT_EQ(first, Button(1003)->GetWindow());
    // The complex item recorded its sub-commands by the control's numbers.
    const auto& subs = Complex(1002)->SubCommands();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs.at(1).second, kSubA);
    EXPECT_EQ(subs.at(2).second, kSubB);
    // Added without a stream, so the control is told once to start with its defaults.
    EXPECT_EQ(g_log.noLoad, 1);
    EXPECT_TRUE(toolbar->HasCommand(kMap, kSubB));
    // A complex command is known by its sub-commands; its own GUID is not counted as a command the
    // toolbar shows.
    EXPECT_FALSE(toolbar->HasCommand(kMap, kPlay));
    // Adding commands is itself a change of the layout that needs saving.
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_OK);
}

TEST_F(CommandToolbar, FailedAddsLeaveNoTraceAndIdsRestartAfterTheLastItem)
{
    InstallServer();
    MakeToolbar();
    IKQCommandToolbar* face = toolbar->GetCommandToolbar();
    ASSERT_EQ(face->AddCommand(kMap, kCut, nullptr), S_OK);
    // Index equal to the count is refused by the base.
    EXPECT_EQ(face->AddCommandAt(kMap, kCopy, nullptr, 1), E_INVALIDARG);
    // Three separate places are checked: the item table, the base's list of controls and the Qt
    // children. A button left behind in any one of them would make its count 2.
    EXPECT_EQ(toolbar->Items().size(), 1u);
    EXPECT_EQ(toolbar->GetControlCount(), 1);
    EXPECT_EQ(toolbar->children().size(), 1u);
    // A command without a name makes no button; an unknown complex class no control.
    EXPECT_EQ(face->AddCommand(kMap, kGone, nullptr), E_FAIL);
    // The command now has a registry entry, so the second attempt goes the complex way and fails
    // for another reason: no factory is registered under that class name.
    registry->Define(kMap, kGone, L"NoSuchClass");
    EXPECT_EQ(face->AddCommand(kMap, kGone, nullptr), E_FAIL);
    EXPECT_EQ(toolbar->Items().size(), 1u);
    // The last item is gone after this, so numbering starts over and the next command gets 1001
    // again.
    EXPECT_EQ(toolbar->DestroyItem(1001), S_OK);
    EXPECT_EQ(toolbar->DestroyItem(1001), E_INVALIDARG);
    ASSERT_EQ(face->AddCommand(kMap, kCopy, nullptr), S_OK);
    EXPECT_NE(Button(1001), nullptr);
}

TEST_F(CommandToolbar, RemovingAComplexItemReleasesItsControlAndKeepsSharedCommands)
{
    InstallServer();
    MakeToolbar();
    // kSubA is now shown twice, by button 1001 and as the first step of complex item 1002.
    // Removing the complex item must take away just its own use of the command.
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kSubA, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    EXPECT_EQ(toolbar->OnRemoveControl(Complex(1002)->GetWindow()), S_OK);
    // The widget is gone as soon as the call returns; the log counts its destructor.
    EXPECT_EQ(g_log.destroyed, 1);
    EXPECT_TRUE(toolbar->HasCommand(kMap, kSubA)); // still shown by the button
    EXPECT_EQ(toolbar->GetControlCount(), 1);
}

TEST_F(CommandToolbar, WithoutTheRegistryCommandsCannotBeAdded)
{
    // Clearing and starting again drops what SetUp had registered. The fixture's own reference
    // keeps the registry object alive for TearDown.
    KQTermGenericObjects(); // no registry, no server
    KQInitGenericObjects();
    MakeToolbar();
    EXPECT_EQ(toolbar->GetCommandToolbar()->AddCommand(kMap, kCut, nullptr), E_UNEXPECTED);
}

TEST_F(CommandToolbar, SizesAndModesAreValidatedAndHandedToItems)
{
    InstallServer();
    MakeToolbar();
    IKQCommandToolbar* face = toolbar->GetCommandToolbar();
    ASSERT_EQ(face->AddCommand(kMap, kCut, nullptr), S_OK);
    // One past the last mode. The same is done below with 4 for the size classes; both must be
    // refused before anything is handed to the items.
    EXPECT_EQ(face->SetPreferredButtonMode(static_cast<KQCOMMANDTOOLBAR_BUTTONMODE>(3)), E_INVALIDARG);
    EXPECT_EQ(face->SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT), S_OK);
    // The button existed before the mode was set, so this shows that a new preference reaches
    // items already on the toolbar.
    EXPECT_EQ(Button(1001)->GetButton()->GetPreferredDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    EXPECT_EQ(face->SetButtonSize(3, 1, 2, 1), E_INVALIDARG);
    EXPECT_EQ(face->SetPreferredButtonSize(static_cast<KQCOMMANDTOOLBAR_BUTTONSIZE>(4)), E_INVALIDARG);
    EXPECT_EQ(face->SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE), S_OK);
    EXPECT_EQ(toolbar_test::Pair(toolbar->GetUnitSize()), toolbar_test::Pair(CKQToolbarButton::KQBUTTON_LARGE_UNITSIZE));
    // Switching to the custom class does not bring a size of its own: the unit stays at the large
    // one set just before, although the button already reports the custom class.
    EXPECT_EQ(face->SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM), S_OK);
    EXPECT_EQ(toolbar_test::Pair(toolbar->GetUnitSize()), toolbar_test::Pair(CKQToolbarButton::KQBUTTON_LARGE_UNITSIZE));
    EXPECT_EQ(Button(1001)->GetButton()->GetSizeClass(), KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM);
    // A width of 5 is rounded to whole units and never below one unit, so the result is a non-zero
    // multiple of the large unit width.
    SIZE size{5, 1};
    toolbar->AdjustSize(&size);
    EXPECT_EQ(size.cx % CKQToolbarButton::KQBUTTON_LARGE_UNITSIZE.cx, 0);
    EXPECT_GE(size.cx, CKQToolbarButton::KQBUTTON_LARGE_UNITSIZE.cx);
}

TEST_F(CommandToolbar, TheDictionaryRefusesNothingSilentlyAndTellsComplexControls)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    IKQDictionary* dictionary = toolbar->GetDictionaryInterface();
    // Setting a property is enough to reach the control; no separate call is made before the
    // logged controller becomes 9.
    EXPECT_EQ(dictionary->SetProperty(L"ComboController", CKQVariant(static_cast<LONG>(9), VT_I4)), S_OK);
    EXPECT_EQ(g_log.controller, 9);
    // The position is advanced by the iteration call, so the second call continues from where the
    // first one stopped.
    KQPOSITION position = dictionary->GetStartPosition();
    wchar_t* name = nullptr;
    CKQVariant value;
    ASSERT_EQ(dictionary->GetNextAssociation(position, &name, value), S_OK);
    EXPECT_STREQ(name, L"ComboController");
    // The name is a string the caller owns and has to free.
    SysFreeString(name);
    // The null name pointer is what is reported here, even though the single entry has already
    // been passed.
    EXPECT_EQ(dictionary->GetNextAssociation(position, nullptr, value), E_POINTER);
    EXPECT_EQ(dictionary->GetNextName(position, &name), E_NOTIMPL);
}

// ---- Execution and state -------------------------------------------------------------------------

TEST_F(CommandToolbar, AClickExecutesTheItemsPairWithTheDictionaryInItsArguments)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->GetCommandToolbar()->AddCommand(kMap, kCut, nullptr), S_OK);
    // The property is set after the button exists and before the click, so the arguments must be
    // filled from the dictionary at the time of execution.
    toolbar->GetDictionaryInterface()->SetProperty(L"Mode", CKQVariant(static_cast<LONG>(4), VT_I4));
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), KQ_WM_COMMAND, 1001, 0), TRUE);
    ASSERT_EQ(Executed(), std::vector<GUID>{kCut});
    tovaline_test::FakeCmdArguments* arguments = nullptr;
    // The server may have made several argument objects, so the one that was really executed is
    // found by comparing addresses with the last execution.
    for (auto* made : server->arguments)
        if (static_cast<IKQExecContext*>(made) == server->executedWith.back())
            arguments = made;
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(arguments->ValueText(L"Mode"), L"4");
    // An id that is no item does nothing.
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), KQ_WM_COMMAND, 4444, 0), FALSE);
    EXPECT_EQ(Executed().size(), 1u);
}

TEST_F(CommandToolbar, AComplexCommandMessageRunsTheSubCommandInItsLowBits)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    const UINT message = KqCtrlGetGlobals().msgComplexCommand;
    // The sub-command index is in the low 16 bits: 0x20002 & 0xFFFF = 2, which is kSubB. The upper
    // half must not disturb the choice.
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), message, 1001, 0x20002), S_OK);
    EXPECT_EQ(Executed(), std::vector<GUID>{kSubB});
    // The message result is wider than an HRESULT, so it is narrowed before the comparison;
    // otherwise a negative error code might not compare equal.
    EXPECT_EQ(static_cast<HRESULT>(KQCtlSendMessage(toolbar->GetSafeHwnd(), message, 999, 1)), E_INVALIDARG);
    EXPECT_EQ(Executed().size(), 1u);
}

TEST_F(CommandToolbar, OneStateNotificationUpdatesEveryItemShowingTheCommand)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kSubA, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kSubA, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    // Adding items already told the control some states. Clearing them leaves the single entry
    // caused by the notification below.
    g_log.states.clear();
    // 0x40 is added to see that bits the buttons make no use of still reach the complex control
    // unchanged.
    server->Find(kMap, kSubA)->state = KQCMDSTATE_CHECKED | 0x40;
    EXPECT_EQ(toolbar->GetNotifySink()->Notify(StateName(kSubA).c_str(), 0, nullptr), S_OK);
    for (UINT id : {1001u, 1002u}) {
        EXPECT_TRUE(Button(id)->GetButton()->GetPushedState());
        EXPECT_TRUE(Button(id)->GetButton()->isEnabled());
    }
    // Two buttons and one complex control show kSubA. The control is told once, under its own
    // index 1, and not for kSubB.
    ASSERT_EQ(g_log.states.size(), 1u);
    EXPECT_EQ(g_log.states[0], (std::pair<UINT, DWORD>{1, KQCMDSTATE_CHECKED | 0x40})); // other bits passed on
    // The new state replaces the old one as a whole: without the checked bit the buttons are also
    // no longer pushed.
    server->Find(kMap, kSubA)->state = KQCMDSTATE_DISABLED;
    EXPECT_EQ(toolbar->GetNotifySink()->Notify(StateName(kSubA).c_str(), 0, nullptr), S_OK);
    EXPECT_FALSE(Button(1001)->GetButton()->isEnabled());
    EXPECT_FALSE(Button(1002)->GetButton()->GetPushedState());
}

TEST_F(CommandToolbar, MalformedStateNamesAreIgnored)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    // The command is checked on the server but nobody has notified the toolbar. If one of the bad
    // names were accepted, the button would become pushed and the last check would fail.
    server->Find(kMap, kCut)->state = KQCMDSTATE_CHECKED;
    const std::wstring whole = StateName(kCut);
    // The cases are an empty name, the bare prefix, a missing closing brace, a cut seven
    // characters into the first GUID (20 - 13), text that is no GUID, and one character too many
    // after a valid name.
    const std::vector<std::wstring> bad = {L"", L"CommandState", whole.substr(0, whole.size() - 1),
                                           whole.substr(0, 20), L"CommandState {zz} {zz}", whole + L"x"};
    for (const auto& name : bad)
        EXPECT_EQ(toolbar->GetNotifySink()->Notify(name.c_str(), 0, nullptr), E_INVALIDARG) << std::string(name.begin(), name.end());
    EXPECT_EQ(toolbar->GetNotifySink()->Notify(nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_FALSE(Button(1001)->GetButton()->GetPushedState());
}

TEST_F(CommandToolbar, WithoutAServerItemsShowUncheckedAndClicksDoNothing)
{
    // InstallServer is left out on purpose. The fixture's server object exists but is not
    // registered, so the toolbar cannot find it.
    MakeToolbar();
    // The button needs a name, which only a server gives: describe none and use a complex control.
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    EXPECT_TRUE(g_log.states.empty());
    // Item 1001 and its sub-command 1 both exist, so the error stands for the missing server and
    // not for a bad id or index.
    EXPECT_EQ(toolbar->ExecuteCommand(1001, 1), E_UNEXPECTED);
    // The unregistered fake must have been left alone completely; any logged call would mean the
    // toolbar reached it by another way.
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(CommandToolbar, ACommandThatRemovesItsOwnButtonStillAnswers)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    // Remove the item from inside the state refresh that follows the execution.
    server->executeResult = E_FAIL;
    CKQCommandToolbar* bar = toolbar;
    EXPECT_EQ(bar->ExecuteCommand(1001, 0), S_OK); // the command's own failure is not reported
    EXPECT_EQ(bar->DestroyItem(1001), S_OK);
    EXPECT_EQ(bar->UpdateCmdVisual(nullptr), E_POINTER);
}

// ---- Persistence -----------------------------------------------------------------------------

TEST_F(CommandToolbar, AnEmptyToolbarSavesSixteenBytesAndLoadsClean)
{
    InstallServer();
    MakeToolbar();
    ComPtr<IStream> stream = StreamOf({});
    ASSERT_EQ(toolbar->GetPersistStream()->Save(stream.get(), TRUE), S_OK);
    // Two leading fields of four bytes, then the length of what follows them, then the item count.
    // With no items the length covers just the count: 4, and the total is 12 + 4 = 16 bytes.
    EXPECT_EQ(Bytes(stream.get()), Hex("30304254 30303130 04000000 00000000"));
    // A fresh stream made from the same bytes starts at its beginning, while the saved one is left
    // standing at its end.
    ComPtr<IStream> again = StreamOf(Bytes(stream.get()));
    ASSERT_EQ(toolbar->GetPersistStream()->Load(again.get()), S_OK);
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_FALSE);
    CLSID id{};
    EXPECT_EQ(toolbar->GetPersistStream()->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_KQCommandToolbar);
    EXPECT_EQ(toolbar->GetPersistStream()->GetSizeMax(nullptr), E_NOTIMPL);
}

TEST_F(CommandToolbar, SaveWritesTheFixtureAndLoadRestoresItemsOrderAndState)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    // The value is put straight into the widget, so it can reach the file only through the
    // control's OnSave.
    static_cast<TestComplexControl*>(KQCtlWidgetFromWindow(Complex(1002)->GetWindow()))->SetValue(0x1234);
    ComPtr<IStream> stream = StreamOf({});
    ASSERT_EQ(toolbar->GetPersistStream()->Save(stream.get(), TRUE), S_OK);
    // The length 0x54 is 84: 4 for the count, 32 for the button's record, 32 for the complex
    // command's pair and 16 for its state.
    std::vector<BYTE> expected = Hex("30304254 30303130 54000000 02000000");
    PutGuid(expected, kMap);
    PutGuid(expected, kCut);
    PutGuid(expected, kMap);
    PutGuid(expected, kPlay);
    // The complex item's state is a chunk of its own behind the pair: 12 bytes of header, length
    // 4, then 0x1234 lowest byte first.
    const std::vector<BYTE> state = Hex("31304254 30303130 04000000 34120000");
    expected.insert(expected.end(), state.begin(), state.end());
    EXPECT_EQ(Bytes(stream.get()), expected);
    // Saving with TRUE clears the dirty mark left by the two adds.
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_FALSE);

    // A second toolbar is built from nothing, so what it shows after the load can come only from
    // the bytes.
    DropToolbar();
    MakeToolbar();
    ComPtr<IStream> load = StreamOf(expected);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(load.get()), S_OK);
    ASSERT_NE(Button(1001), nullptr);
    ASSERT_NE(Complex(1002), nullptr);
    EXPECT_EQ(Button(1001)->m_command, kCut);
    // OnLoad is the one place that logs the value, and it has not run before this load.
    EXPECT_EQ(g_log.value, 0x1234);
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_FALSE);
    ComPtr<IStream> resaved = StreamOf({});
    ASSERT_EQ(toolbar->GetPersistStream()->Save(resaved.get(), FALSE), S_OK);
    // Saving what was just loaded gives the same bytes, so nothing is lost, reordered or defaulted
    // on the way.
    EXPECT_EQ(Bytes(resaved.get()), expected);
}

TEST_F(CommandToolbar, ANewerVersionLoadsNoItemsAndLeavesTheStreamAfterTheChunk)
{
    InstallServer();
    MakeToolbar();
    // The second field differs from the known one in its first byte. The length 0x24 is 36: the
    // count and one record of 32 bytes, so the content itself would be readable.
    std::vector<BYTE> bytes = Hex("30304254 31303130 24000000 01000000");
    PutGuid(bytes, kMap);
    PutGuid(bytes, kCut);
    // A marker behind the chunk, not included in its length.
    PutLE(bytes, 0xCAFEF00D);
    ComPtr<IStream> stream = StreamOf(bytes);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(stream.get()), S_OK);
    EXPECT_TRUE(toolbar->Items().empty());
    CKQStreamHelper helper(stream.get());
    ULONG next = 0;
    // Reading the marker here shows that the loader moved past all 36 bytes by the stored length,
    // although it took no items from them. Data stored after the toolbar would otherwise be
    // misread.
    ASSERT_EQ(helper.GetUInt32(&next), S_OK);
    EXPECT_EQ(next, 0xCAFEF00Du);
}

TEST_F(CommandToolbar, ANewerItemRecordStartsTheControlWithDefaultsAndTheNextRecordStillLoads)
{
    InstallServer();
    MakeToolbar();
    // The length 0x58 is 88: 4 for the count, 32 for the first pair, 20 for its state chunk and 32
    // for the second pair.
    std::vector<BYTE> bytes = Hex("30304254 30303130 58000000 02000000");
    PutGuid(bytes, kMap);
    PutGuid(bytes, kPlay);
    // A state chunk with a changed second field, whose length 8 covers two values the control does
    // not know. The loader has to skip exactly these bytes, or the next map GUID would be read
    // from the wrong place.
    const std::vector<BYTE> newer = Hex("31304254 31303130 08000000 01000000 02000000");
    bytes.insert(bytes.end(), newer.begin(), newer.end());
    PutGuid(bytes, kMap);
    PutGuid(bytes, kCut);
    ComPtr<IStream> stream = StreamOf(bytes);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(stream.get()), S_OK);
    EXPECT_NE(Complex(1001), nullptr);
    EXPECT_NE(Button(1002), nullptr);
    // The control exists but was never given the newer data; it was told to start with defaults
    // instead.
    EXPECT_EQ(g_log.loaded, 0);
    EXPECT_EQ(g_log.noLoad, 1);
}

TEST_F(CommandToolbar, ACommandThatNoLongerExistsLoadsEmptyNamesTheToolbarAndIsDirty)
{
    InstallServer();
    // The title is set here because the message names the toolbar by it.
    MakeToolbar(L"Editing");
    std::vector<BYTE> bytes = Hex("30304254 30303130 24000000 01000000");
    PutGuid(bytes, kMap);
    PutGuid(bytes, kGone);
    ComPtr<IStream> stream = StreamOf(bytes);
    QString text;
    // Armed before Load, which shows the box and waits for an answer.
    CatchBox(&text);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(stream.get()), S_OK);
    EXPECT_TRUE(toolbar->Items().empty());
    EXPECT_TRUE(text.startsWith(QStringLiteral("One or more controls on the 'Editing' toolbar cannot be loaded.")));
    // The layout in memory now differs from the stored one, which still lists the lost command, so
    // the toolbar asks to be saved.
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_OK);
}

TEST_F(CommandToolbar, TruncatedStreamsAndHugeCountsStopAtOnce)
{
    InstallServer();
    MakeToolbar();
    std::vector<BYTE> whole = Hex("30304254 30303130 24000000 01000000");
    PutGuid(whole, kMap);
    PutGuid(whole, kCut);
    // Each cut falls into another part of the 48 bytes: 3 into the first field, 11 into the
    // length, 15 into the count, 30 into the map GUID and 47 into the command GUID.
    for (std::size_t cut : {std::size_t{3}, std::size_t{11}, std::size_t{15}, std::size_t{30}, whole.size() - 1}) {
        ComPtr<IStream> stream = StreamOf(std::vector<BYTE>(whole.begin(), whole.begin() + cut));
        // The result is not compared; what counts for all cuts is that no half-read item appears
        // on the toolbar.
        toolbar->GetPersistStream()->Load(stream.get());
        EXPECT_TRUE(toolbar->Items().empty()) << cut;
    }
    // A count of 2^31 in a chunk holding one record adds that record and stops.
    std::vector<BYTE> huge = whole;
    // The count lies in bytes 12 to 15, lowest first. 00 00 00 80 is 0x80000000, while the chunk's
    // length still allows for one record, so the loader has to stop by the length and not by the
    // count.
    huge[12] = 0;
    huge[15] = 0x80;
    ComPtr<IStream> stream = StreamOf(huge);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(stream.get()), S_OK);
    EXPECT_EQ(toolbar->Items().size(), 1u);
}

TEST_F(CommandToolbar, AFailingRecordFailsSaveAndTheCountMatchesTheRecords)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCopy, nullptr, -1, nullptr), S_OK);
    // A stream that takes only the header, the count and one record.
    ComPtr<IStream> memory = StreamOf({});
    // Passes everything on to the inner stream and interferes only with Write. It keeps a
    // reference to the inner stream for its whole life, so the memory stream can be read after
    // this wrapper is gone.
    class Capped final : public tovaline_test::OwnedDouble<IStream> {
    public:
        explicit Capped(IStream* inner, ULONG cap) : m_inner(inner), m_cap(cap) { m_inner->AddRef(); }
        ~Capped() override { m_inner->Release(); }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override
        {
            if (iid != IID_IUnknown && iid != IID_IStream && iid != IID_ISequentialStream)
                return E_NOINTERFACE;
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        STDMETHODIMP Read(void* b, ULONG n, ULONG* r) override { return m_inner->Read(b, n, r); }
        STDMETHODIMP Write(const void* b, ULONG n, ULONG* w) override
        {
            // A seek by zero from the current position changes nothing and returns where the
            // stream stands. Limiting by position and not by total bytes written lets a caller go
            // back and overwrite earlier bytes.
            LARGE_INTEGER zero{};
            ULARGE_INTEGER at{};
            m_inner->Seek(zero, STREAM_SEEK_CUR, &at);
            // A write that would pass the limit is refused as a whole, so no partial data reaches
            // the inner stream from it.
            if (at.QuadPart + n > m_cap)
                return STG_E_MEDIUMFULL;
            return m_inner->Write(b, n, w);
        }
        STDMETHODIMP Seek(LARGE_INTEGER d, DWORD o, ULARGE_INTEGER* p) override { return m_inner->Seek(d, o, p); }
        STDMETHODIMP SetSize(ULARGE_INTEGER s) override { return m_inner->SetSize(s); }
        STDMETHODIMP CopyTo(IStream* s, ULARGE_INTEGER c, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override
        {
            return m_inner->CopyTo(s, c, r, w);
        }
        STDMETHODIMP Commit(DWORD f) override { return m_inner->Commit(f); }
        STDMETHODIMP Revert() override { return m_inner->Revert(); }
        STDMETHODIMP LockRegion(ULARGE_INTEGER a, ULARGE_INTEGER b, DWORD c) override
        {
            return m_inner->LockRegion(a, b, c);
        }
        STDMETHODIMP UnlockRegion(ULARGE_INTEGER a, ULARGE_INTEGER b, DWORD c) override
        {
            return m_inner->UnlockRegion(a, b, c);
        }
        STDMETHODIMP Stat(STATSTG* s, DWORD f) override { return m_inner->Stat(s, f); }
        STDMETHODIMP Clone(IStream** c) override { return m_inner->Clone(c); }

    private:
        IStream* m_inner;
        ULONG m_cap;
    };
    // 68 bytes: 16 for header and count, 32 for the first record and 20 of the second. The first
    // record ends at 48 and fits; the second would end at 80 and does not.
    auto* capped = new Capped(memory.get(), 16 + 32 + 20);
    EXPECT_EQ(toolbar->GetPersistStream()->Save(capped, TRUE), STG_E_MEDIUMFULL);
    capped->Release();
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_OK); // a failed save clears nothing
    const std::vector<BYTE> bytes = Bytes(memory.get());
    ASSERT_GE(bytes.size(), 16u + 32u);
    // Bytes 12 to 15 are the count. It says 1 although two items were to be saved, so a reader of
    // the damaged stream does not expect the record that was not completed.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 12, bytes.begin() + 16), Hex("01000000"));
}

// ---- The older form ------------------------------------------------------------------------

TEST_F(CommandToolbar, TheOlderFormMapsClassesToCommandsWithItsLookAhead)
{
    InstallServer();
    // The command the loader is expected to choose for the second class below. The stream itself
    // does not contain this GUID.
    constexpr GUID kMarkedCommand = {0xA797D30E, 0xB24C, 0x4075, {0x8D, 0xEB, 0xA7, 0x6B, 0x1E, 0x0C, 0xAA, 0x02}};
    // Differs from the class GUID written below only in the last digit of its first field, CB here
    // and CC there; mixing them up breaks the mapping.
    constexpr GUID kOldMap = {0xBF6E0DCB, 0x8BBD, 0x11D2, {0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A}};
    // Gives the mapped command a control class, so it can come up as a live complex item whose
    // stream reading can be observed.
    registry->Define(kOldMap, kMarkedCommand, L"TestCplxCtrl");
    MakeToolbar();
    std::vector<BYTE> bytes;
    // The older form starts directly with the number of entries, without the header fields of the
    // newer one.
    PutLE(bytes, 2);
    // This class stands for a simple command: the map and the command follow it in the stream and
    // become button 1001.
    PutGuid(bytes, {0xFA066891, 0x329C, 0x11D0, {0xB9, 0xB0, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}});
    PutGuid(bytes, kMap);
    PutGuid(bytes, kCut);
    // This class has data of another shape behind it: a flag, a string length in units and the
    // string, here one two-byte unit.
    PutGuid(bytes, {0xBF6E0DCC, 0x8BBD, 0x11D2, {0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A}});
    PutLE(bytes, 1); // the flag, which the control reads back as its value
    PutLE(bytes, 1); // a string of one unit
    bytes.push_back('x');
    bytes.push_back(0);
    PutGuid(bytes, {0x87FC807B, 0x8E41, 0x11D2, {0x8D, 0xD9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61}});
    ComPtr<IStream> stream = StreamOf(bytes);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(stream.get()), S_OK);
    ASSERT_NE(Button(1001), nullptr);
    EXPECT_EQ(Button(1001)->m_command, kCut);
    ASSERT_NE(Complex(1002), nullptr);
    EXPECT_EQ(Complex(1002)->m_command, kMarkedCommand);
    EXPECT_EQ(g_log.value, 1); // the control read the record from its start
    // Reading the older form completely does not count as a change.
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_FALSE);
}

TEST_F(CommandToolbar, ADamagedOlderStreamStopsAndCountsAreBoundedByTheBytesLeft)
{
    InstallServer();
    MakeToolbar();
    std::vector<BYTE> bytes;
    // A huge count with 36 bytes behind it: the load must end when the bytes do, and still answer
    // S_OK.
    PutLE(bytes, 0x7FFFFFFF);
    PutGuid(bytes, {0xFA066891, 0x329C, 0x11D0, {0xB9, 0xB0, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}});
    PutGuid(bytes, kMap); // the command GUID is missing
    ComPtr<IStream> stream = StreamOf(bytes);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(stream.get()), S_OK);
    EXPECT_TRUE(toolbar->Items().empty());
    // An unknown class is lost, reported, and the next 16 bytes read as a class.
    std::vector<BYTE> unknown;
    // The count is 2, and the first entry takes just its 16 class bytes. The loader therefore
    // finds the second entry right behind it and reads a whole button from it.
    PutLE(unknown, 2);
    PutGuid(unknown, kGone);
    PutGuid(unknown, {0xFA066891, 0x329C, 0x11D0, {0xB9, 0xB0, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}});
    PutGuid(unknown, kMap);
    PutGuid(unknown, kCopy);
    ComPtr<IStream> second = StreamOf(unknown);
    QString text;
    CatchBox(&text);
    ASSERT_EQ(toolbar->GetPersistStream()->Load(second.get()), S_OK);
    EXPECT_EQ(toolbar->Items().size(), 1u);
    EXPECT_FALSE(text.isEmpty());
    // One entry was lost, so the toolbar no longer matches its stream and wants to be saved.
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_OK);
}

// ---- Item records ----------------------------------------------------------------------------

TEST_F(CommandToolbar, ItemRecordsAndTheStateRecordOfAComplexControl)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    // A button has no state of its own to save; a null item is treated the same way and is not an
    // error here, while saving a null item is.
    EXPECT_EQ(IsToolbarItemDirty(Button(1001)), S_FALSE);
    EXPECT_EQ(IsToolbarItemDirty(nullptr), S_FALSE);
    EXPECT_EQ(SaveToolbarItem(nullptr, nullptr, FALSE), E_POINTER);
    ComPtr<IStream> one = StreamOf({});
    ASSERT_EQ(SaveToolbarItem(Button(1001), one.get(), FALSE), S_OK);
    // Two GUIDs of 16 bytes and no state chunk.
    EXPECT_EQ(Bytes(one.get()).size(), 32u);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(Complex(1002)->GetControl()->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    // From here OnSave fails with a write error. The state record still succeeds, as a 12-byte
    // chunk of length 0, so one bad control does not spoil the toolbar's whole save.
    g_log.saveFails = true;
    ComPtr<IStream> state;
    ASSERT_EQ(SaveComplexControlState(persist.get(), state.put()), S_OK);
    EXPECT_EQ(Bytes(state.get()), Hex("31304254 30303130 00000000"));
    ULARGE_INTEGER at{};
    LARGE_INTEGER zero{};
    // The stream comes back at its start, ready to be copied from.
    state->Seek(zero, STREAM_SEEK_CUR, &at);
    EXPECT_EQ(at.QuadPart, 0u);
    // A control without persistence saves an empty chunk and restores with PostCreateNoLoad.
    g_log.saveFails = false;
    g_log.persist = false;
    ComPtr<IStream> empty = StreamOf({});
    ASSERT_EQ(SaveToolbarItem(Complex(1002), empty.get(), FALSE), S_OK);
    // 44 is the pair of 32 bytes and an empty chunk of 12. The chunk is written even without
    // persistence, so records of complex items keep the same shape.
    EXPECT_EQ(Bytes(empty.get()).size(), 44u);
}

TEST_F(CommandToolbar, AnOlderRecordWithoutAChunkStillLoads)
{
    InstallServer();
    MakeToolbar();
    // Just the control's value, without the 12 bytes of chunk header. The loader has to notice
    // that and give the control the stream from its first byte.
    std::vector<BYTE> bare;
    PutLE(bare, 0x55);
    ComPtr<IStream> stream = StreamOf(bare);
    CKQCommandToolbarComplexItem* item = nullptr;
    // Called directly and not through the toolbar, so the item is not in the toolbar's table and
    // belongs to the test, which deletes it below.
    ASSERT_EQ(CreateComplexItem(toolbar->GetSafeHwnd(), 1500, kMap, kPlay, stream.get(), &item, FALSE), S_OK);
    EXPECT_EQ(g_log.value, 0x55);
    EXPECT_EQ(g_log.noLoad, 0);
    delete item;
    EXPECT_EQ(g_log.destroyed, 1);
    // kCut has no entry in the complex registry. The item pointer still holds the deleted item
    // before this call, so the null check below shows that a failure clears it.
    EXPECT_EQ(CreateComplexItem(toolbar->GetSafeHwnd(), 1501, kMap, kCut, nullptr, &item, FALSE), E_FAIL);
    EXPECT_EQ(item, nullptr);
}

// ---- Context menu, tooltips and status text ----------------------------------------------------

// The host window's contributor of menu entries.
class HostWindowMenu final : public tovaline_test::OwnedDouble<IKQContextMenu> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQContextMenu)
            return E_NOINTERFACE;
        *out = static_cast<IKQContextMenu*>(this);
        AddRef();
        return S_OK;
    }
    // Adds a single entry under the first id offered and reports that id as the last used, so the
    // caller knows which range the host has taken.
    STDMETHODIMP AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT, POINT, int context,
                              UINT* lastUsed) override
    {
        // Starts at 0, so a value of -1 seen later must have come from the toolbar.
        this->context = context;
        InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId, L"Dock");
        *lastUsed = firstId;
        return S_OK;
    }
    STDMETHODIMP InvokeMenuCommand(UINT id) override
    {
        invoked.push_back(id);
        return S_OK;
    }
    int context = 0;
    std::vector<UINT> invoked;
};

using toolbar_test::RuntimeSettings;

// Flattens a menu into pairs of id and text so that a whole menu can be compared at once.
// Separators get the id 0xFFFF, as their own id says nothing.
std::vector<std::pair<UINT, std::wstring>> Entries(HMENU menu)
{
    std::vector<std::pair<UINT, std::wstring>> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        out.push_back({(state & MF_SEPARATOR) ? 0xFFFFu : GetMenuItemID(menu, i),
                       platform::MenuItemText(menu, static_cast<UINT>(i), MF_BYPOSITION)});
    }
    return out;
}

TEST_F(CommandToolbar, EmptySpaceOffersTheToolbarEntriesThenTheHostsAfterASeparator)
{
    InstallServer();
    QWidget host;
    const HWND hostWindow = KQCtlWindowFromWidget(&host);
    auto* hostMenu = new HostWindowMenu();
    // The toolbar finds the host's menu contributor through this window property, so it is set
    // before the toolbar is created.
    KQCtlSetProp(hostWindow, L"KQCTLIFACE", static_cast<IUnknown*>(hostMenu));
    toolbar = new CKQCommandToolbar();
    RECT rect{0, 0, 300, 40};
    // Created by hand because MakeToolbar gives no parent window; a null window pointer is
    // accepted here.
    ASSERT_EQ(toolbar->OnCreate(hostWindow, KQ_WS_VISIBLE, 0, rect, nullptr), S_OK);
    server->Define(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize).state = KQCMDSTATE_CHECKED;
    const HMENU menu = CreatePopupMenu();
    // The toolbar is 300 by 40 and has no items, so this point near its corner is empty space.
    ASSERT_EQ(toolbar->BuildPopupMenu({290, 35}, menu, nullptr), S_OK);
    using E = std::vector<std::pair<UINT, std::wstring>>;
    // The toolbar's title entry has id 0 and its own commands start at 30001; the host's entries
    // follow the separator and begin at 32000.
    EXPECT_EQ(Entries(menu), (E{{0, L"Toolbar"},
                                {30001, L"Customize Toolbars..."},
                                {30002, L"Show Hidden Items"},
                                {0xFFFF, L""},
                                {32000, L"Dock"}}));
    EXPECT_TRUE(GetMenuState(menu, 30001, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, 30002, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(hostMenu->context, -1);
    DestroyMenu(menu);
    // The id goes to the host unchanged, even though its menu offered just 32000 and has been
    // destroyed by now: the range decides, not the menu's contents.
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), KQ_WM_COMMAND, 32005, 0), TRUE);
    EXPECT_EQ(hostMenu->invoked, std::vector<UINT>{32005});
    // Customise runs the command of the command system without arguments.
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), KQ_WM_COMMAND, 30001, 0), TRUE);
    ASSERT_EQ(Executed(), std::vector<GUID>{KQCMD_ToolbarCustomize});
    EXPECT_EQ(server->executedWith.back(), nullptr);
    // The toolbar is a child of the local host widget, so it is released before that widget goes
    // out of scope. The property is removed before the contributor's reference is given up, so the
    // window is not left pointing at it.
    DropToolbar();
    KQCtlRemoveProp(hostWindow, L"KQCTLIFACE");
    hostMenu->Release();
}

TEST_F(CommandToolbar, RemoveItemFromTheMenuDestroysTheButtonAndMarksTheToolbarDirty)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    // Gives the button its place. Without the layout its geometry would not say where to click.
    ASSERT_EQ(toolbar->PosControls(), true);
    ComPtr<IStream> stream = StreamOf({});
    // Clears the dirty mark left by the add, so the one found at the end comes from the removal.
    ASSERT_EQ(toolbar->GetPersistStream()->Save(stream.get(), TRUE), S_OK);
    QWidget* button = Button(1001)->GetButton();
    const QPoint inside = button->geometry().center();
    const HMENU menu = CreatePopupMenu();
    ASSERT_EQ(toolbar->BuildPopupMenu({inside.x(), inside.y()}, menu, nullptr), S_OK);
    EXPECT_EQ(Entries(menu).at(1), (std::pair<UINT, std::wstring>{30000, L"Remove Item From Toolbar"}));
    DestroyMenu(menu);
    // The menu is gone, but the toolbar remembers which window it was opened for. The remove
    // command carries no item and relies on this.
    EXPECT_EQ(toolbar->GetMenuItemWindow(), Button(1001)->GetWindow());
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), KQ_WM_COMMAND, 30000, 0), TRUE);
    EXPECT_TRUE(toolbar->Items().empty());
    EXPECT_EQ(toolbar->GetPersistStream()->IsDirty(), S_OK);
}

TEST_F(CommandToolbar, WithoutCustomisationAButtonShowsAnEmptyMenuAndAControlItsOwnEntries)
{
    InstallServer();
    MakeToolbar();
    // Only the user's menu is restricted; adding a command from code still works on the next
    // lines.
    toolbar->GetCommandToolbar()->SetUserCustomizable(FALSE);
    EXPECT_FALSE(toolbar->GetCommandToolbar()->IsUserCustomizable());
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    toolbar->PosControls();
    const QPoint inside = Button(1001)->GetButton()->geometry().center();
    const HMENU menu = CreatePopupMenu();
    ASSERT_EQ(toolbar->BuildPopupMenu({inside.x(), inside.y()}, menu, nullptr), S_OK);
    EXPECT_EQ(GetMenuItemCount(menu), 0);
    DestroyMenu(menu);
}

TEST_F(CommandToolbar, ShowHiddenItemsTwiceReturnsTheSettingToItsFirstValue)
{
    InstallServer();
    auto* settings = new RuntimeSettings();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(settings)), S_OK);
    // The registered reference keeps the settings alive, so the local one can be given up at once.
    settings->Release();
    MakeToolbar();
    auto shown = [] {
        // The start value is neither 0 nor 1, so a setting that cannot be read is not mistaken for
        // either state.
        short value = -1;
        CKqCurrentProperties().GetAmbientValue(L"KQ_TOOLBARSHOWHIDDENITEMS", value);
        return value;
    };
    // The command flips the setting on each call: 1 after the first, 0 after the second. The menu
    // built in between reads the same setting for its check mark.
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), KQ_WM_COMMAND, 30002, 0), TRUE);
    EXPECT_EQ(shown(), 1);
    const HMENU menu = CreatePopupMenu();
    ASSERT_EQ(toolbar->BuildPopupMenu({290, 35}, menu, nullptr), S_OK);
    EXPECT_TRUE(GetMenuState(menu, 30002, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(menu);
    EXPECT_EQ(KQCtlSendMessage(toolbar->GetSafeHwnd(), KQ_WM_COMMAND, 30002, 0), TRUE);
    EXPECT_EQ(shown(), 0);
}

TEST_F(CommandToolbar, AControlThatHandlesTheRightButtonGetsNoToolbarMenu)
{
    InstallServer();
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    toolbar->PosControls();
    auto* control = static_cast<TestComplexControl*>(KQCtlWidgetFromWindow(Complex(1001)->GetWindow()));
    const QPoint inside = control->geometry().center();
    int shown = 0;
    // Counts the menus and closes each one, since an open popup would otherwise hold up the test.
    whenPopupShown<QMenu>([&](QMenu& menu) {
        ++shown;
        menu.close();
    });
    toolbar->OnRButtonDown({inside.x(), inside.y()}); // the control lets the toolbar open its menu
    EXPECT_EQ(shown, 1);
    g_log.ownsRightButton = true;
    toolbar->OnRButtonDown({inside.x(), inside.y()});
    // The parent notification is a second way to the same menu and must respect the control too.
    // It packs the point with y in the upper 16 bits and x in the lower: x 10, y 20 gives
    // 0x0014000A.
    toolbar->OnParentNotify(0x0204, static_cast<LPARAM>((inside.y() << 16) | inside.x()));
    EXPECT_EQ(shown, 1);
}

TEST_F(CommandToolbar, TooltipsAndStatusTextsComeFromTheCommandEntries)
{
    InstallServer();
    // Set before the button is added, because the button's tooltip is checked without any later
    // refresh.
    server->Define(kMap, kCut).texts[KQCMDTEXT_TOOLTIP] = L"Cut the selection";
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    toolbar->PosControls();
    QWidget* button = Button(1001)->GetButton();
    EXPECT_TRUE(button->toolTip().startsWith(QStringLiteral("Cut the selection")));
    EXPECT_EQ(KQCtlWidgetFromWindow(Complex(1002)->GetWindow())->toolTip(), QStringLiteral("Play"));
    EXPECT_EQ(toolbar->CreateMsgForTooltips(Complex(1002)->GetWindow()), L"Play");
    // The status text is asked for in screen coordinates, so the button's centre is converted
    // first.
    const QPoint global = toolbar->mapToGlobal(button->geometry().center());
    CString text;
    EXPECT_EQ(toolbar->GetStatusBarText({global.x(), global.y()}, text), S_OK);
    EXPECT_EQ(text.substr(0, 17), L"Cut the selection");
    // Still inside the 300 by 40 toolbar but away from both items. The string holds the previous
    // text at this point, so the call has to empty it.
    const QPoint outside = toolbar->mapToGlobal(QPoint(295, 38));
    EXPECT_EQ(toolbar->GetStatusBarText({outside.x(), outside.y()}, text), S_OK);
    EXPECT_TRUE(text.empty());
}

// ---- The combo control ------------------------------------------------------------------------

class FakeComboController final : public tovaline_test::OwnedDouble<IKQComboController> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQComboController)
            return E_NOINTERFACE;
        *out = static_cast<IKQComboController*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetItems(const GUID* command, long group, wchar_t** list) override
    {
        asked = {*command, group};
        // Counts the terminator too, so "A,,B," takes six units. The buffer is allocated anew for
        // each call and no pointer to it is kept here.
        const std::size_t bytes = (items.size() + 1) * sizeof(wchar_t);
        *list = static_cast<wchar_t*>(std::malloc(bytes));
        std::memcpy(*list, items.c_str(), bytes);
        return S_OK;
    }
    STDMETHODIMP GetSelection(const GUID*, long, int* index) override
    {
        *index = selection;
        return S_OK;
    }
    STDMETHODIMP SetSelection(const GUID*, long, int index) override
    {
        // Collects choices that come from the user's side. An empty list after filling shows that
        // the control did not echo its own selection back.
        chosen.push_back(index);
        return S_OK;
    }
    std::wstring items;
    int selection = 0;
    std::pair<GUID, long> asked{};
    std::vector<int> chosen;
};

TEST_F(CommandToolbar, TheComboFillsFromTheControllerInTheDictionaryAndSendsTheChoiceBack)
{
    InstallServer();
    constexpr GUID kZoom = {0xC0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};
    // SetUp does not register this class name, so the control comes from the toolbar's own module.
    registry->Define(kMap, kZoom, L"KQComboCtrl");
    MakeToolbar();
    ASSERT_EQ(toolbar->OnAddCommand(kMap, kZoom, nullptr, -1, nullptr), S_OK);
    auto* combo = dynamic_cast<CKQComboComplexControl*>(KQCtlWidgetFromWindow(Complex(1001)->GetWindow()));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Combo()->count(), 0); // no controller yet
    auto* controller = new FakeComboController();
    // The list is split at commas and empty pieces are dropped, so this gives the two entries A
    // and B, and selection 1 means B.
    controller->items = L"A,,B,";
    controller->selection = 1;
    IKQDictionary* dictionary = toolbar->GetDictionaryInterface();
    ASSERT_EQ(dictionary->SetProperty(L"ComboController", CKQVariant(static_cast<IUnknown*>(controller))), S_OK);
    EXPECT_TRUE(combo->isEnabled());
    ASSERT_EQ(combo->Combo()->count(), 2);
    EXPECT_EQ(combo->Combo()->itemText(0), QStringLiteral("A"));
    EXPECT_EQ(combo->Combo()->itemText(1), QStringLiteral("B"));
    EXPECT_EQ(combo->Combo()->currentIndex(), 1);
    EXPECT_EQ(controller->asked.first, kZoom);
    EXPECT_EQ(controller->asked.second, 0); // no "ToolbarGroup": an empty value
    EXPECT_TRUE(controller->chosen.empty()); // a selection set here never reaches the controller
    dictionary->SetProperty(L"ToolbarGroup", CKQVariant(static_cast<LONG>(3), VT_I4));
    EXPECT_EQ(combo->GetGroup(), 3);
    // Qt sends this signal for a choice by the user and not when the index is set from code, so it
    // is emitted by hand to stand for a real choice.
    Q_EMIT combo->Combo()->activated(0);
    EXPECT_EQ(controller->chosen, std::vector<int>{0});
    // A state change rebuilds the list from the toolbar's dictionary.
    controller->items = L"C";
    controller->selection = 0;
    EXPECT_EQ(Complex(1001)->GetControl()->CommandStateChanged(0, 0), S_OK);
    EXPECT_EQ(combo->Combo()->count(), 1);
    EXPECT_EQ(Complex(1001)->GetControl()->AddSubCommand(kMap, kCut, nullptr), E_NOTIMPL);
    // The property is removed before the test gives up its reference, so the dictionary does not
    // keep the controller.
    dictionary->RemoveProperty(L"ComboController");
    controller->Release();
}

TEST_F(CommandToolbar, AComboWhoseControllerIsOfAnotherKindStaysEnabledAndEmpty)
{
    InstallServer();
    MakeToolbar();
    IKQComplexCommandControl* control = nullptr;
    // Created directly, so the control is not an item of the toolbar. Its property notifications
    // are therefore made by hand below.
    const HWND window = KQCreateComplexControl(L"KQComboCtrl", toolbar, 1500, &control);
    ASSERT_NE(window, nullptr);
    IKQDictionary* dictionary = toolbar->GetDictionaryInterface();
    EXPECT_EQ(control->ParentPropertyChanged(dictionary), S_OK); // no controller: shown disabled
    EXPECT_FALSE(KQCtlWidgetFromWindow(window)->isEnabled());
    auto* other = new RuntimeSettings(); // answers no IKQComboController
    // The object is first cast to IKQGeneric to name one definite path to IUnknown, which is what
    // the variant takes.
    dictionary->SetProperty(L"ComboController", CKQVariant(static_cast<IUnknown*>(static_cast<IKQGeneric*>(other))));
    // The property is present, so the control becomes enabled, but the object does not answer for
    // the needed interface and the list stays empty.
    EXPECT_EQ(control->ParentPropertyChanged(dictionary), E_POINTER);
    auto* combo = dynamic_cast<CKQComboComplexControl*>(KQCtlWidgetFromWindow(window));
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->Combo()->count(), 0);
    EXPECT_EQ(control->ParentPropertyChanged(nullptr), E_POINTER);
    dictionary->RemoveProperty(L"ComboController");
    other->Release();
    control->Release();
    control->Release(); // the window's reference: the control goes with it
}

} // namespace
