// Complex command controls: creation by registered class name, the calls of
// the toolbar through their interfaces, the request message instead of
// running commands, and the defaults of the base complex button.
#include "toolbar_test_support.h"

#include <ctrl/command_toolbar.h>
#include <ctrl/complex_command.h>
#include <ctrl/module.h>
#include <ctrl/widget_count.h>

#include <corbel/dictionary.h>
#include <corbel/variant.h>

#include <wickel/windows.h>

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace complex_command_test {

using toolbar_test::ToolbarTest;

// The five GUIDs differ only in their first field, which is enough for a comparison to tell them
// apart. kMap is passed as the map and the others as commands within it.
constexpr GUID kMap = {0x7A130001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCombo = {0x7A130002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kRed = {0x7A130003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kGreen = {0x7A130004, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kBlue = {0x7A130005, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// A complex button that records every hook the toolbar reaches.
class RecordingControl final : public CKQBaseCplxButton {
public:
    using CKQBaseCplxButton::CKQBaseCplxButton;
    // The overrides push their tag before they do anything else, so a call that is refused or
    // fails still shows up in the recorded sequence.
    HRESULT OnSetCommandGuids(REFGUID map, REFGUID command) override
    {
        calls.push_back("guids");
        guids = {map, command};
        return S_OK;
    }
    // A refused command uses up no number and leaves the caller's variable alone. With red, green
    // and blue added in turn, red gets 0, green gets E_FAIL and blue gets 1, not 2.
    HRESULT OnAddSubCommand(REFGUID, REFGUID command, UINT* index) override
    {
        calls.push_back("add");
        if (command == kGreen)
            return E_FAIL; // this one is refused
        *index = next++;
        return S_OK;
    }
    // A null dictionary or one without the property is accepted too: controller then keeps its old
    // value and the result is still S_OK.
    HRESULT OnParentPropertyChanged(IKQDictionary* properties) override
    {
        calls.push_back("properties");
        CKQVariant value;
        // The null test comes first, so GetProperty is not called without a dictionary. The member
        // lVal is read without a look at the type, so the property has to be stored as VT_I4.
        if (properties && SUCCEEDED(properties->GetProperty(L"ComboController", value)))
            controller = static_cast<const KQVARIANT*>(value)->lVal;
        return S_OK;
    }
    HRESULT OnPostCreateNoLoad() override
    {
        calls.push_back("no load");
        return S_OK;
    }
    HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity) override
    {
        calls.push_back("tooltip");
        return KQCopyTextToBuffer(L"Channels", buffer, capacity);
    }
    // This hook and the size hook hand the value on to the base class. The test later reads it
    // back through the base getters, which a recorded tag alone would not satisfy.
    HRESULT OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode) override
    {
        calls.push_back("mode");
        return CKQBaseCplxButton::OnSetPreferredButtonMode(mode);
    }
    HRESULT OnSetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size) override
    {
        calls.push_back("size");
        return CKQBaseCplxButton::OnSetPreferredButtonSize(size);
    }
    // The out pointer is cleared before returning, so the caller never reads an unset value when
    // S_FALSE reports that there are no arguments.
    HRESULT OnGetCmdArguments(REFGUID, REFGUID, IKQExecContext** arguments) override
    {
        calls.push_back("arguments");
        *arguments = nullptr;
        return S_FALSE;
    }
    // The index is the number that OnAddSubCommand gave out, not the position in the list of
    // attempts. Pairs are kept in order of arrival.
    HRESULT OnCommandStateChanged(UINT index, DWORD state) override
    {
        calls.push_back("state");
        states.emplace_back(index, state);
        return S_OK;
    }
    HRESULT OnCanDoContextMenuAtPoint(POINT) override
    {
        calls.push_back("menu?");
        return S_FALSE; // the control handles the right button itself
    }
    // The text has 38 characters, so it needs room for 39 with its terminator. A smaller buffer
    // makes the copy fail, and that result goes straight back to the caller.
    HRESULT OnGetStatusBarText(POINT, wchar_t* buffer, UINT capacity) override
    {
        calls.push_back("status");
        return KQCopyTextToBuffer(L"Shows the red, green and blue channels", buffer, capacity);
    }
    HRESULT OnRemovedByUser() override
    {
        calls.push_back("removed");
        return S_OK;
    }
    HRESULT OnSetLoadingForCopy(BOOL copying) override
    {
        calls.push_back(copying ? "copy on" : "copy off");
        return S_OK;
    }
    // The user picks sub-command `index`.
    BOOL Pick(UINT index) { return KQPostComplexCommand(GetSafeHwnd(), index); }

    std::vector<std::string> calls;
    std::pair<GUID, GUID> guids{};
    std::vector<std::pair<UINT, DWORD>> states;
    // Stays 0 until a dictionary supplies the property, so a test value other than 0 proves that
    // it was really read.
    LONG controller = 0;
    // The next number to give out; it advances only when a sub-command is accepted.
    UINT next = 0;
};

// Registers three window classes before each test: one that records its calls, one with the base
// behaviour, and a bare widget without the control interface. The toolbar is a plain QWidget that
// serves as parent and as target of the posted requests.
class ComplexCommand : public ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        InstallServer();
        // The explicit return type matters: without it the lambda would return RecordingControl*,
        // and a plain function pointer returning QWidget* could not be made from it.
        KQRegisterComplexControlClass(L"KQTestRecordingCtrl",
                                      [](QWidget* parent) -> QWidget* { return new RecordingControl(parent); });
        KQRegisterComplexControlClass(L"KQTestPlainCplx",
                                      [](QWidget* parent) -> QWidget* { return new CKQBaseCplxButton(parent); });
        KQRegisterComplexControlClass(L"KQTestNoFace", [](QWidget* parent) { return new QWidget(parent); });
        toolbar = std::make_unique<QWidget>();
        toolbarWindow = KQCtlWindowFromWidget(toolbar.get());
    }
    void TearDown() override
    {
        // Messages still waiting are dispatched while the toolbar window exists. Only then is the
        // widget deleted, along with any child a test left in it, and the base fixture is torn
        // down last.
        KQCtlDispatchPosted();
        toolbar.reset();
        ToolbarTest::TearDown();
    }
    std::unique_ptr<QWidget> toolbar;
    HWND toolbarWindow = nullptr;
};

TEST_F(ComplexCommand, ACreatedControlAnswersTheToolbarsCallsInTheirOrder)
{
    // Creation leaves two references: one comes back through this pointer, the other stays with
    // the window under the property KQCTLIFACE. Both have to be released at the end.
    IKQComplexCommandControl* control = nullptr;
    const HWND window = KQCreateComplexControl(L"KQTestRecordingCtrl", toolbar.get(), 12, &control);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(control, nullptr);
    // The cast shows that the class name led to the registered factory, and gives access to the
    // recorded data behind the interface.
    auto* recording = dynamic_cast<RecordingControl*>(KQCtlWidgetFromWindow(window));
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(KQCtlGetDlgCtrlID(window), 12);
    EXPECT_EQ(recording->parentWidget(), toolbar.get());

    // Creation: the pair, the sub-commands, the dictionary, no saved state.
    EXPECT_EQ(control->SetCommandGuids(kMap, kCombo), S_OK);
    // The value 99 is one that the control would not give out here, so an untouched slot can be
    // told from a written one.
    UINT indices[3] = {99, 99, 99};
    EXPECT_EQ(control->AddSubCommand(kMap, kRed, &indices[0]), S_OK);
    EXPECT_EQ(control->AddSubCommand(kMap, kGreen, &indices[1]), E_FAIL);
    EXPECT_EQ(control->AddSubCommand(kMap, kBlue, &indices[2]), S_OK);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[1], 99u);
    EXPECT_EQ(indices[2], 1u);
    // From here to the end of the test this name means the new command toolbar, not the fixture's
    // widget, which remains the control's parent.
    auto* toolbar = new CKQCommandToolbar();
    IKQDictionary* properties = toolbar->GetDictionaryInterface();
    properties->SetProperty(L"ComboController", CKQVariant(static_cast<LONG>(5), VT_I4));
    EXPECT_EQ(control->ParentPropertyChanged(properties), S_OK);
    properties->Release();
    EXPECT_EQ(control->PostCreateNoLoad(), S_OK);
    wchar_t tooltip[256] = {};
    EXPECT_EQ(control->GetTooltip(tooltip, 256), S_OK);
    EXPECT_EQ(std::wstring(tooltip), L"Channels");
    EXPECT_EQ(control->SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT), S_OK);
    EXPECT_EQ(control->SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL), S_OK);
    // Its life: a refresh, a notified state, a right click, the status bar, a copy, removal.
    platform::ComPtr<IKQExecContext> arguments;
    EXPECT_EQ(control->GetCmdArguments(kMap, kRed, arguments.put()), S_FALSE);
    // indices[2] holds 1, the number given to blue, so the recorded pair must start with 1.
    EXPECT_EQ(control->CommandStateChanged(indices[2], KQCMDSTATE_CHECKED), S_OK);
    EXPECT_EQ(control->CanDoContextMenuAtPoint({3, 4}), S_FALSE);
    // The old text is there so that the check for an empty string proves the failing copy cleared
    // the buffer, and did not just leave it as it was.
    wchar_t status[8] = L"old";
    EXPECT_EQ(control->GetStatusBarText({3, 4}, status, 8), E_FAIL); // too long: empty, never cut
    EXPECT_EQ(status[0], L'\0');
    EXPECT_EQ(control->SetLoadingForCopy(TRUE), S_OK);
    EXPECT_EQ(control->SetLoadingForCopy(FALSE), S_OK);
    EXPECT_EQ(control->RemovedByUser(), S_OK);

    // One comparison covers the order and the number of calls. It includes the refused second add
    // and the status text that did not fit, and it fails if an extra hook was reached.
    EXPECT_EQ(recording->calls, (std::vector<std::string>{"guids", "add", "add", "add", "properties", "no load",
                                                          "tooltip", "mode", "size", "arguments", "state", "menu?",
                                                          "status", "copy on", "copy off", "removed"}));
    EXPECT_EQ(recording->guids.second, kCombo);
    EXPECT_EQ(recording->controller, 5);
    ASSERT_EQ(recording->states.size(), 1u);
    EXPECT_EQ(recording->states[0], std::make_pair(1u, KQCMDSTATE_CHECKED));
    // The preferences reached the button.
    EXPECT_EQ(recording->GetPreferredDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    EXPECT_EQ(recording->GetSizeClass(), KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL);

    // The last reference (the window's was handed to the creator) deletes the control.
    QPointer<QWidget> alive(recording);
    control->Release();
    // The property is read after the creator's release, so the window must have survived it.
    // QPointer becomes null when Qt destroys the widget, which lets the test check for deletion
    // without touching freed memory.
    IUnknown* face = static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"));
    ASSERT_NE(face, nullptr);
    face->Release();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(ComplexCommand, APickPostsTheRequestToTheToolbarInsteadOfRunningTheCommand)
{
    IKQComplexCommandControl* control = nullptr;
    const HWND window = KQCreateComplexControl(L"KQTestRecordingCtrl", toolbar.get(), 12, &control);
    ASSERT_NE(window, nullptr);
    auto* recording = dynamic_cast<RecordingControl*>(KQCtlWidgetFromWindow(window));
    EXPECT_TRUE(recording->Pick(1));
    MSG request{};
    // The request is looked for on the parent's window, not the control's. TRUE takes it off the
    // queue, so the next peek can find only a later post.
    ASSERT_TRUE(KQCtlPeekMessage(&request, toolbarWindow, KqCtrlGetGlobals().msgComplexCommand, TRUE));
    // wParam carries the control id given at creation, and the low 16 bits of lParam carry the
    // picked number.
    EXPECT_EQ(request.wParam, 12u);
    EXPECT_EQ(request.lParam & 0xFFFF, 1);
    // No call of either kind reached the server, so the pick did nothing beyond posting.
    EXPECT_EQ(server->CallCount("execute"), 0);
    EXPECT_EQ(server->CallCount("arguments"), 0);
    // The number travels in 16 bits; other bits of the control's own stay above them.
    EXPECT_TRUE(KQPostComplexCommand(window, 0x10003, 0x20000));
    ASSERT_TRUE(KQCtlPeekMessage(&request, toolbarWindow, KqCtrlGetGlobals().msgComplexCommand, TRUE));
    // Index 0x10003 is cut to its low 16 bits, 3, and joined with the extra bits 0x20000. The
    // 0x10000 of the index is lost, giving 0x20003.
    EXPECT_EQ(request.lParam, 0x20003);
    // No post for control id 0 or without a parent.
    KQCtlSetDlgCtrlID(window, 0);
    EXPECT_FALSE(recording->Pick(1));
    recording->setParent(nullptr);
    // The id goes back to 12 so that the missing parent is the only reason left for the next pick
    // to fail.
    KQCtlSetDlgCtrlID(window, 12);
    EXPECT_FALSE(recording->Pick(1));
    EXPECT_FALSE(KQCtlPeekMessage(&request, toolbarWindow, KqCtrlGetGlobals().msgComplexCommand, TRUE));
    // Without a parent the control is no longer deleted along with the toolbar, so these two
    // releases are what end it.
    control->Release();
    static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"))->Release();
}

TEST_F(ComplexCommand, TheBaseComplexButtonKeepsItsDefaults)
{
    IKQComplexCommandControl* control = nullptr;
    const HWND window = KQCreateComplexControl(L"KQTestPlainCplx", toolbar.get(), 3, &control);
    ASSERT_NE(window, nullptr);
    UINT index = 0;
    wchar_t text[16] = {};
    EXPECT_EQ(control->SetCommandGuids(kMap, kCombo), E_NOTIMPL);
    EXPECT_EQ(control->AddSubCommand(kMap, kRed, &index), E_NOTIMPL);
    EXPECT_EQ(control->ParentPropertyChanged(nullptr), E_NOTIMPL);
    EXPECT_EQ(control->PostCreateNoLoad(), E_NOTIMPL);
    EXPECT_EQ(control->GetTooltip(text, 16), E_NOTIMPL);
    EXPECT_EQ(control->GetStatusBarText({0, 0}, text, 16), E_NOTIMPL);
    EXPECT_EQ(control->CommandStateChanged(0, 0), E_NOTIMPL);
    EXPECT_EQ(control->RemovedByUser(), E_NOTIMPL);
    EXPECT_EQ(control->SetLoadingForCopy(TRUE), E_NOTIMPL);
    platform::ComPtr<IKQExecContext> arguments;
    EXPECT_EQ(control->GetCmdArguments(kMap, kRed, arguments.put()), E_NOTIMPL);
    EXPECT_EQ(control->CanDoContextMenuAtPoint({0, 0}), S_OK); // the toolbar may open its menu
    EXPECT_EQ(control->SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT), S_OK);
    // The value 9 is outside the accepted modes and is answered with E_UNEXPECTED, unlike the
    // hooks that are simply not implemented.
    EXPECT_EQ(control->SetPreferredButtonMode(static_cast<KQCOMMANDTOOLBAR_BUTTONMODE>(9)), E_UNEXPECTED);
    EXPECT_EQ(control->SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE), S_OK);
    auto* button = dynamic_cast<CKQBaseCplxButton*>(KQCtlWidgetFromWindow(window));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetSizeClass(), KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE);
    // It saves and loads nothing and adds no menu entries.
    platform::ComPtr<IPersistStream> persist;
    // The persistence interface is asked of the control and the menu interface of the persistence
    // one, so each must be reachable from another face of the same object.
    ASSERT_EQ(control->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    GUID id{};
    EXPECT_EQ(persist->GetClassID(&id), E_NOTIMPL);
    EXPECT_EQ(persist->IsDirty(), E_NOTIMPL);
    EXPECT_EQ(persist->Load(nullptr), E_NOTIMPL);
    EXPECT_EQ(persist->Save(nullptr, TRUE), E_NOTIMPL);
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), E_NOTIMPL);
    platform::ComPtr<IKQContextMenu> menu;
    ASSERT_EQ(persist->QueryInterface(IID_IKQContextMenu, menu.put_void()), S_OK);
    // Must still be 0 after the call, as no menu ids from the offered range are used up.
    UINT lastUsed = 0;
    EXPECT_EQ(menu->AddMenuItems(nullptr, 0, 34000, 35000, {0, 0}, 1, &lastUsed), E_NOTIMPL);
    EXPECT_EQ(lastUsed, 0u);
    EXPECT_EQ(menu->InvokeMenuCommand(34000), E_NOTIMPL);
    platform::ComPtr<IUnknown> other;
    EXPECT_EQ(menu->QueryInterface(IID_IKQCmdEntry2, other.put_void()), E_NOINTERFACE);
    // Both pointers hold references of their own. They are cleared first so that the window's
    // release below is the last one; otherwise the control would outlive it until the end of the
    // scope.
    persist = nullptr;
    menu = nullptr;
    control->Release();
    static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"))->Release();
}

TEST_F(ComplexCommand, AnUnknownClassOrAWindowWithoutTheInterfaceMakesNothing)
{
    // Starts as a junk value that is not null, so the null seen after the failed call proves that
    // the function itself cleared it. The pointer must not be used before that.
    IKQComplexCommandControl* control = reinterpret_cast<IKQComplexCommandControl*>(0x1);
    EXPECT_EQ(KQCreateComplexControl(L"NoSuchClass", toolbar.get(), 1, &control), nullptr);
    EXPECT_EQ(control, nullptr);
    EXPECT_EQ(KQCreateComplexControl(L"KQTestNoFace", toolbar.get(), 1, &control), nullptr);
    EXPECT_EQ(control, nullptr);
    EXPECT_TRUE(toolbar->findChildren<QWidget*>().isEmpty()); // the window went again
    EXPECT_EQ(KQCreateComplexControl(nullptr, toolbar.get(), 1, &control), nullptr);
    // Without a place for the interface, creation is refused even for a valid class, and the check
    // below shows that no child window stays behind.
    EXPECT_EQ(KQCreateComplexControl(L"KQTestPlainCplx", toolbar.get(), 1, nullptr), nullptr);
    EXPECT_TRUE(toolbar->findChildren<QWidget*>().isEmpty());
}

// The count the control widgets share: the release that ends it runs the final
// step once, even when that step releases again, and a release at 0 does nothing.
TEST(WidgetCount, TheEndingReleaseRunsTheFinalStepOnce)
{
    // A new count already stands at 1 for its creator, which is why the first AddRef below answers
    // 2.
    CKQWidgetCount count;
    int finals = 0;
    ULONG seenInside = 99;
    // Releases again from within the final step, as a destructor might. The inner step would raise
    // finals to 2 if it ran; it must not, and the inner release must see 0.
    auto final = [&] {
        ++finals;
        seenInside = count.Release([&] { ++finals; });
    };
    EXPECT_EQ(count.AddRef(), 2u);
    EXPECT_EQ(count.Release(final), 1u);
    EXPECT_EQ(finals, 0);
    EXPECT_EQ(count.Release(final), 0u);
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(seenInside, 0u);
    EXPECT_EQ(count.Release(final), 0u);
    EXPECT_EQ(finals, 1);
    // Taken again after its end, the count does not end a second time.
    EXPECT_EQ(count.AddRef(), 1u);
    // The count goes from 0 to 1 and back to 0, yet finals stays at 1: having ended once is
    // remembered apart from the number.
    EXPECT_EQ(count.Release(final), 0u);
    EXPECT_EQ(finals, 1);
}

} // namespace complex_command_test
