// The viewer commands: channel and alpha commands set the target viewer's
// properties from the commands' checked states, zoom and grab commands call
// the viewer's methods, a refused property fails the command, the states are
// read back from the viewer and reported to the server, and the selection,
// layout and digit commands reach the layout view, its component and the
// status bar.
#include "accepting_handler.h"
#include "viewer_services_double.h"

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/desktop_double.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/vtable_slots.h>

#include <glaver/controller_cmd_map.h>
#include <glaver/viewer.h>
#include <glaver/viewer_controller.h>

#include <corbel/command_maps.h>
#include <corbel/node_time.h>
#include <corbel/variant.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using glaver_test::ViewerServicesTest;
using platform::ComPtr;

namespace cmd_map_test {

const GUID kRed = {0xD1CABBE1, 0x1E31, 0x11D1, {0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}};
const GUID kAlpha50 = {0x47A8F301, 0x1E67, 0x11D1, {0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}};
const GUID kAlphaMatte = {0x60FE7F40, 0x1E6A, 0x11D1, {0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}};
const GUID kSquarePixels = {0xF4E08CC0, 0x2BCA, 0x11D1, {0xB7, 0x4A, 0x08, 0x00, 0x36, 0x03, 0xCD, 0x02}};
const GUID kSoftwareDisplay = {0x8FFE9F08, 0x4665, 0x11D1, {0xA5, 0x82, 0x08, 0x00, 0x36, 0x2B, 0x94, 0x03}};
const GUID kQuickZoom = {0x1DEDEA93, 0x6B30, 0x11D5, {0xB6, 0x15, 0x00, 0x90, 0x27, 0x31, 0x9B, 0xFF}};
const GUID kGrab = {0xBB1ACFB5, 0x019C, 0x11D3, {0x80, 0x98, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}};
// The number a select command sends does not follow the order of its identifier: kSelect0 ends its
// first field in B4 and kSelect2 in B2, while the layout view is told 0 and 2. The two are easily
// swapped.
const GUID kSelect0 = {0x9D0B83B4, 0x8EB0, 0x11D2, {0x9B, 0x1A, 0x00, 0xA0, 0xC9, 0x25, 0x28, 0x04}};
const GUID kSelect2 = {0x9D0B83B2, 0x8EB0, 0x11D2, {0x9B, 0x1A, 0x00, 0xA0, 0xC9, 0x25, 0x28, 0x04}};
const GUID kAlphaOff = {0xBDC1BE13, 0x76BD, 0x40D9, {0xB3, 0x9A, 0x36, 0x19, 0xF3, 0xB4, 0x97, 0x23}};
const GUID kGrabbedImage = {0x36DB6801, 0x089D, 0x11D3, {0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}};
const GUID kResetGrabCrop = {0x68C19151, 0x03E6, 0x11D3, {0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}};
const GUID kLayoutReset = {0xD9DFD79E, 0x6CCD, 0x11D5, {0xA3, 0x02, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F}};

// A viewer's automation: properties by identifier, and the methods called.
class Viewer final : public IDispatch {
public:
    // The out pointer is cleared before the interface is checked, so a refusal leaves the caller
    // with null, as COM requires. Success adds a reference that the caller must release.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero destroys nothing: the fixture owns this object as a plain member, so its
    // lifetime ends with the fixture, whatever the count says.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // A put is tried first, then a get, then a method call. A get for a property that is not held
    // falls past its branch and normally ends in DISP_E_MEMBERNOTFOUND, which is how a test makes
    // a viewer lack a property.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (flags & DISPATCH_PROPERTYPUT) {
            // Refusing before the value is read keeps the property map untouched, so a test can
            // tell a refused put from a stored one.
            if (refuse)
                return E_ACCESSDENIED;
            VARIANT copy;
            VariantInit(&copy);
            // A put carries its new value in rgvarg[0]. Converting to VT_I4 lets one map hold both
            // kinds of value: a VT_BOOL of VARIANT_TRUE is stored as -1, and a VT_I4 of 128 stays
            // 128.
            VariantChangeType(&copy, &params->rgvarg[0], 0, VT_I4);
            properties[id] = copy.lVal;
            return S_OK;
        }
        // The count check has to come before the lookup below, because operator[] would insert a
        // missing property as 0 and report it as present.
        if (flags & DISPATCH_PROPERTYGET && properties.count(id)) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = properties[id];
            return S_OK;
        }
        if (flags & DISPATCH_METHOD) {
            // The identifiers are kept in call order and the arguments are dropped, so tests can
            // check which methods ran and in what sequence, but not what was passed to them.
            called.push_back(id);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    std::atomic<ULONG> refs{1};
    std::map<DISPID, LONG> properties;
    std::vector<DISPID> called;
    bool refuse = false;
};

// A handler whose viewer is the automation double.
class Handler final : public glaver_test::AcceptingHandler {
public:
    explicit Handler(Viewer* viewer) : viewer(viewer) {}
    // The handler holds a plain pointer and owns nothing. The reference added here belongs to the
    // caller, so each successful call must be matched by a Release.
    STDMETHODIMP GetWindowObject(IUnknown** out) override
    {
        *out = viewer;
        viewer->AddRef();
        return S_OK;
    }
    Viewer* viewer;
};

// The status bar's entry: what the digit commands type into it.
class StatusBar final : public tovaline_test::FixtureObject<IKQStatusBarEntry> {
public:
    // Asking for the status bar entry's own interface is refused; the double is reached through
    // the typed pointer that SetUp gives to the desktop.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    // These stubs stand for interface slots the tests do not use. IUnknown takes slots 0 to 2, so
    // Reserved3 to Reserved13 fill 3 to 13 and OpenEntry lands in slot 14, which the slot test at
    // the end checks.
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    // Opening and typing go into one string, so the order of the calls shows as well as their
    // content: opening field 9 and then typing 7 gives "[9]9:7".
    STDMETHODIMP OpenEntry(ULONG field) override
    {
        typed += L"[" + std::to_wstring(field) + L"]";
        return S_OK;
    }
    STDMETHODIMP EnterCharacter(ULONG field, wchar_t character) override
    {
        typed += std::to_wstring(field) + L":" + character;
        return S_OK;
    }
    std::wstring typed;
};

// The layout component: a layer of a viewer whose class marks it, with the
// methods the layout commands call.
class LayoutComponent final : public IViewerLayer, public IPersistStream, public IDispatch {
public:
    // Three bases each bring their own IUnknown, so every cast must name its base. IUnknown is
    // answered through IViewerLayer each time, which keeps the COM identity rule that one object
    // gives one IUnknown pointer.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IViewerLayer)
            *out = static_cast<IViewerLayer*>(this);
        else if (riid == IID_IPersistStream)
            *out = static_cast<IPersistStream*>(this);
        else if (riid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetRegion(ULONG, IEnumVWBOX2D**) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IViewerSurface*, BYTE) override { return S_FALSE; }
    STDMETHODIMP PenEvent(tagVWPENEVENT*) override { return S_FALSE; }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT*) override { return S_FALSE; }
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT*) override { return S_FALSE; }
    STDMETHODIMP DropEvent(tagVWDROPEVENT*) override { return S_FALSE; }
    STDMETHODIMP GenericEvent(tagVWEVENT*) override { return S_FALSE; }
    STDMETHODIMP CanRenderToSurface(const IViewerSurface*) override { return S_OK; }
    // The class identifier is read from a field rather than a constant, so a test can turn one
    // instance into an ordinary layer by overwriting classId.
    STDMETHODIMP GetClassID(CLSID* clsid) override { return *clsid = classId, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // The identifier and the argument count are pushed together, so called[i] and arguments[i]
        // describe the same call. A null params counts as no arguments. Other kinds of invoke
        // succeed without being recorded.
        if (flags & DISPATCH_METHOD) {
            called.push_back(id);
            arguments.push_back(params ? params->cArgs : 0);
        }
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    CLSID classId = {0xF6FA10D4, 0xC3C8, 0x11CF, {0xBA, 0x3C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72}};
    std::vector<DISPID> called;
    std::vector<UINT> arguments;
};

// A viewer controller of the layout view: its current view is a viewer.
class LayoutController final : public tovaline_test::FixtureObject<IViewerController> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IViewerController)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    // The whole structure is cleared before the view is set. With view left at its null default
    // the call still succeeds, so a controller that shows nothing is told apart by its null view,
    // not by an error.
    STDMETHODIMP GetView(tagVWCONTROLLER* out) override
    {
        *out = {};
        out->view = view;
        return S_OK;
    }
    STDMETHODIMP SetContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP PushContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeContext(ULONG, const tagVWCONTROLLER*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveContext(ULONG) override { return E_NOTIMPL; }
    IUnknown* view = nullptr;
};

// The viewer-layout view: it takes "SelectViewer" and holds the viewer controllers.
class LayoutView final : public IKqNotifySink, public IKQViewerLayoutView {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // Both bases derive from IUnknown, so the plain IUnknown is answered through
        // IKqNotifySink. The tests hand the desktop the same base pointer.
        if (riid == IID_IUnknown || riid == IID_IKqNotifySink)
            *out = static_cast<IKqNotifySink*>(this);
        else if (riid == IID_IKQViewerLayoutView)
            *out = static_cast<IKQViewerLayoutView*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        // The count is tested before values is read, so an empty notification is harmless.
        // Anything but a single VT_I4 is accepted without a trace; a command that sent the wrong
        // type would show up as a missing entry in received.
        if (count == 1 && values->vt == VT_I4)
            received.emplace_back(name, values->lVal);
        return S_OK;
    }
    // No position is kept: a repeated call gives the second controller again rather than moving
    // on.
    STDMETHODIMP GetNextController(IViewerController** out) override { return Give(second, out); }
    STDMETHODIMP GetFirstController(IViewerController** out) override { return Give(first, out); }
    // A missing controller gives null and E_FAIL together; a present one goes out with a reference
    // for the caller.
    HRESULT Give(IViewerController* controller, IViewerController** out)
    {
        *out = controller;
        if (controller)
            controller->AddRef();
        return controller ? S_OK : E_FAIL;
    }
    std::atomic<ULONG> refs{1};
    std::vector<std::pair<std::wstring, LONG>> received;
    IViewerController* first = nullptr;
    IViewerController* second = nullptr;
};

// An execution context whose argument 0 is a number.
class NumberedContext final : public tovaline_test::FixtureObject<IKQExecArguments> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQExecContext)
            return E_NOINTERFACE;
        *out = static_cast<IKQExecContext*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetParam(ULONG, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP GetArgumentCount(ULONG* count) override { return *count = 1, S_OK; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    // The order of these overrides has no effect on the slots, which the interface declaration
    // fixes. GetArgument still sits in slot 16 and GetArgumentCount in slot 10.
    STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(const wchar_t*, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(const wchar_t*, KQVARIANT* value) override
    {
        KQVariantInit(value);
        return S_FALSE; // names no viewer: the active one is the target
    }
    STDMETHODIMP GetArgument(ULONG index, KQVARIANT* value) override
    {
        // The value is initialised before the index is checked, so a refused index still leaves a
        // variant the caller can clear.
        KQVariantInit(value);
        if (index != 0)
            return E_INVALIDARG;
        value->vt = VT_I4;
        value->lVal = number;
        return S_OK;
    }
    LONG number = 0;
};

} // namespace cmd_map_test

using namespace cmd_map_test;

// Runs commands through the controller's command map with doubles on both sides: the server holds
// the checked states a command starts from, and the viewer behind the active handler receives the
// result. Run executes a command, State asks the map to read its state back from the viewer,
// Server gives the server's own record, and Reported searches the server's call log.
class ViewerCommands : public ViewerServicesTest {
protected:
    void SetUp() override
    {
        ViewerServicesTest::SetUp();
        server = new tovaline_test::FakeCmdMapServer;
        desktop = new tovaline_test::DesktopDouble;
        server->desktop = static_cast<IKQDesktop*>(desktop); // the server's reference
        desktop->foundViewId = {0x472A4FE1, 0xD944, 0x11D5, {0x8A, 0xCB, 0x00, 0x90, 0x27, 0x0E, 0x09, 0x60}};
        desktop->statusBar = &bar;
        // The server has to be installed before InstallController, because starting the controller
        // also starts its command map, which looks for the server at that moment.
        ASSERT_EQ(server->Install(), S_OK);
        context = new tovaline_test::ExecContextStub;
        InstallController();
        map = controller->GetCommandMap();
        // The controller's start started its command map (its client registration
        // fails without a current-properties manager; the server is had).
        ASSERT_TRUE(map->IsStarted());
        EXPECT_EQ(server->CallCount("announce 27"), 1);
        ULONG id = 0;
        ASSERT_EQ(controller->AddHandler(&handler, &id), S_OK);
        // The stub context names no viewer of its own, so the commands act on the active handler's
        // viewer. Tests that clear the active handler take that target away.
        ASSERT_EQ(controller->SetActiveHandler(&handler), S_OK);
    }
    void TearDown() override
    {
        // The handler is a fixture member, so it is taken out of the controller before the
        // controller ends.
        controller->RemoveHandler(&handler, 0);
        ViewerServicesTest::TearDown(); // the controller's end stops its command map
        // This matches the single "announce 27" of SetUp. It can be checked only after the base
        // TearDown has stopped the map, and before the release below, since the call log lives in
        // the server.
        EXPECT_EQ(server->CallCount("withdraw 27"), 1);
        context->Release();
        server->Release();
    }
    // The server knows every command it routes.
    HRESULT Run(const GUID& command)
    {
        // Define is called again for commands a test has already prepared through Server, so it
        // must return the existing entry with its state intact. Otherwise a checked state set
        // beforehand would be lost before the command reads it.
        server->Define(KQCMDSET_Viewer, command);
        return map->ExecuteCmd(KQCMDSET_Viewer, command, context);
    }
    ULONG State(const GUID& command)
    {
        // This value comes from the map, not from the server's record, so State and Server can
        // differ for the same command.
        ULONG state = 0;
        EXPECT_EQ(map->GetCmdStateWithContext(KQCMDSET_Viewer, command, context, &state), S_OK);
        return state;
    }
    // A reference is returned so that a test can both set the state, as in Server(kRed) = 2, and
    // read it later.
    DWORD& Server(const GUID& command) { return server->Define(KQCMDSET_Viewer, command).state; }
    bool Reported(const GUID& command) const
    {
        // The whole log is searched, including calls made during SetUp. A test that expects no
        // report clears the log first or picks a command that was never reported.
        for (const auto& call : server->calls)
            if (call.what == "report" && call.second == command)
                return true;
        return false;
    }

    // The fixture releases server and context in TearDown. The desktop is not released here,
    // because its one reference was handed to the server.
    tovaline_test::FakeCmdMapServer* server = nullptr;
    tovaline_test::DesktopDouble* desktop = nullptr;
    tovaline_test::ExecContextStub* context = nullptr;
    StatusBar bar;
    Viewer viewer;
    // viewer is declared before handler, so it is built first and destroyed last, and the
    // handler's plain pointer stays valid for the handler's whole life.
    Handler handler{&viewer};
    CKQViewerControllerCmdMap* map = nullptr;
};

TEST_F(ViewerCommands, AChannelCommandTurnsTheChannelOffWhenCheckedAndOnWhenNot)
{
    // The command toggles from the server's state, not from the viewer's property: checked (2)
    // writes 0, unchecked (0) writes -1, the long form of VARIANT_TRUE.
    Server(kRed) = 2; // checked
    ASSERT_EQ(Run(kRed), S_OK);
    EXPECT_EQ(viewer.properties[15502], 0);
    EXPECT_EQ(State(kRed), 0u);
    Server(kRed) = 0;
    ASSERT_EQ(Run(kRed), S_OK);
    EXPECT_EQ(viewer.properties[15502], -1);
    EXPECT_EQ(State(kRed), 2u);
}

TEST_F(ViewerCommands, AnAlphaCommandSetsItsLevelOrNone)
{
    Server(kAlpha50) = 0;
    ASSERT_EQ(Run(kAlpha50), S_OK);
    // One property carries the whole alpha choice: 128 for this level, -1 for matte and 0 for
    // none. A single command is therefore checked when the value equals its own, which is why
    // matte reads 0 here.
    EXPECT_EQ(viewer.properties[15505], 128);
    EXPECT_EQ(State(kAlpha50), 2u);
    EXPECT_EQ(State(kAlphaMatte), 0u);
    Server(kAlpha50) = 2;
    ASSERT_EQ(Run(kAlpha50), S_OK);
    EXPECT_EQ(viewer.properties[15505], 0); // off, not another level
    Server(kAlphaMatte) = 0;
    ASSERT_EQ(Run(kAlphaMatte), S_OK);
    EXPECT_EQ(viewer.properties[15505], -1);
    EXPECT_EQ(State(kAlphaMatte), 2u);
}

TEST_F(ViewerCommands, SquarePixelsAndTheSoftwareDisplay)
{
    // Neither command is given a checked state first, so both start from off and turn their
    // setting on. Square pixels go to the viewer; the software display is a flag of the
    // controller.
    ASSERT_EQ(Run(kSquarePixels), S_OK);
    EXPECT_EQ(viewer.properties[15506], VARIANT_TRUE);
    EXPECT_EQ(State(kSquarePixels), 2u);
    ASSERT_EQ(Run(kSoftwareDisplay), S_OK);
    EXPECT_TRUE(controller->GetForceSwDisplay());
    EXPECT_EQ(State(kSoftwareDisplay), 2u);
}

TEST_F(ViewerCommands, ZoomAndGrabCommandsCallTheActiveViewer)
{
    ASSERT_EQ(Run(kQuickZoom), S_OK);
    ASSERT_EQ(Run(kGrab), S_OK);
    EXPECT_EQ(viewer.called, (std::vector<DISPID>{15543, 15037}));
}

TEST_F(ViewerCommands, ARefusedPropertyFailsTheCommand)
{
    viewer.refuse = true;
    // The viewer's own error code comes back unchanged. The next check uses count because
    // operator[] would add the property it is looking for.
    EXPECT_EQ(Run(kRed), E_ACCESSDENIED);
    EXPECT_EQ(viewer.properties.count(15502), 0u);
}

TEST_F(ViewerCommands, WithoutAViewerNothingChanges)
{
    // A null context is refused with E_POINTER even though a viewer is active. With a context but
    // no active handler the result is E_UNEXPECTED instead.
    EXPECT_EQ(map->ExecuteCmd(KQCMDSET_Viewer, kRed, nullptr), E_POINTER);
    controller->SetActiveHandler(nullptr);
    EXPECT_EQ(Run(kRed), E_UNEXPECTED);
    EXPECT_TRUE(viewer.properties.empty());
    const GUID unknown = {0x12345678};
    controller->SetActiveHandler(&handler);
    // A command the map does not recognise succeeds and does nothing.
    EXPECT_EQ(Run(unknown), S_OK);
    ULONG state = 5;
    // Grabbing is an action without a checked state, so asking for one is an invalid argument
    // rather than a state of 0.
    EXPECT_EQ(map->GetCmdStateWithContext(KQCMDSET_Viewer, kGrab, context, &state), E_INVALIDARG);
}

TEST_F(ViewerCommands, TheSelectViewerCommandsFollowTheAlternateTimeline)
{
    // An empty variant says there is no alternate timeline, which disables the select commands; an
    // object in the variant enables them again.
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(map->Notify(L"KQ Timeline Alternate", 1, &none), S_OK);
    EXPECT_TRUE(Server(kSelect0) & KQCMDSTATE_DISABLED);
    VARIANT timeline;
    VariantInit(&timeline);
    timeline.vt = VT_UNKNOWN;
    // Any COM object serves as the timeline here. No reference is taken for the variant, so it
    // must not be passed to VariantClear, which would release one.
    timeline.punkVal = &viewer;
    EXPECT_EQ(map->Notify(L"KQ Timeline Alternate", 1, &timeline), S_OK);
    EXPECT_FALSE(Server(kSelect0) & KQCMDSTATE_DISABLED);
    EXPECT_EQ(map->Notify(nullptr, 0, nullptr), E_POINTER);
}

TEST_F(ViewerCommands, TheViewersPointerModeComesFromThePanZoomStates)
{
    // This map is separate from the controller's and starts out unregistered. The odd starting
    // value of mode tells an untouched output from one set to GUID_NULL, which is what a
    // registered map writes when no mode is checked.
    CViewerCmdMap viewerMap;
    GUID mode = {0x77};
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, (GUID{0x77})); // not registered: untouched
    EXPECT_FALSE(viewerMap.IsFirstPointerModeSelected());
    viewerMap.Register();
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, GUID_NULL);
    // Pan2 is checked, yet the mode reported is Pan: the variant command maps onto the same
    // pointer mode.
    server->Define(KQCMDSET_PanZoom, KQCMD_PanZoomPan2).state = 2;
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, KQCMD_PanZoomPan);
    EXPECT_TRUE(viewerMap.IsSecondPointerModeSelected());
    server->Define(KQCMDSET_PanZoom, KQCMD_PanZoomZoom).state = 2; // the first in the order wins
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, KQCMD_PanZoomZoom);
    EXPECT_TRUE(viewerMap.IsFirstPointerModeSelected());
    EXPECT_GT(server->CallCount("lock"), 0); // the queries ran with the server held
    // Each lock taken for a query has been given back.
    EXPECT_EQ(server->lockDepth, 0);
    EXPECT_EQ(viewerMap.ExecuteCmd(KQCMDSET_PanZoom, KQCMD_PanZoomZoom, nullptr), S_FALSE);
    EXPECT_EQ(viewerMap.QueryInterface(IID_IKQCmdMapClient2, nullptr), E_INVALIDARG);
    viewerMap.Unregister();
    // Both states are still checked on the server, so the false answer comes from the map no
    // longer being registered.
    EXPECT_FALSE(viewerMap.IsFirstPointerModeSelected());
}

TEST_F(ViewerCommands, TheActiveViewersPropertiesAreReportedAsCheckedStates)
{
    // The properties are set straight on the viewer, without a command, so the states checked
    // below can come only from OnChanged reading them back.
    viewer.properties[15502] = -1;
    viewer.properties[15505] = 128;
    viewer.properties[15523] = 1;
    map->OnChanged(15502);
    map->OnChanged(15505);
    map->OnChanged(15523);
    map->OnChanged(15506); // no such property on this viewer: nothing is reported
    EXPECT_TRUE(Server(kRed) & KQCMDSTATE_CHECKED);
    EXPECT_TRUE(Server(kAlpha50) & KQCMDSTATE_CHECKED);
    EXPECT_FALSE(Server(kAlphaMatte) & KQCMDSTATE_CHECKED);
    EXPECT_TRUE(Server(kGrabbedImage) & KQCMDSTATE_CHECKED);
    EXPECT_TRUE(Reported(kResetGrabCrop));
    EXPECT_FALSE(Reported(kSquarePixels));
    // One change of the alpha property updates the group together: the old level loses its check
    // and the off command gains one.
    viewer.properties[15505] = 0;
    map->OnChanged(15505);
    EXPECT_FALSE(Server(kAlpha50) & KQCMDSTATE_CHECKED);
    EXPECT_TRUE(Server(kAlphaOff) & KQCMDSTATE_CHECKED);
    // Without an active viewer nothing is reported.
    controller->SetActiveHandler(nullptr);
    // The red command was reported earlier in this test, so the log has to be emptied before its
    // absence means anything.
    server->calls.clear();
    map->OnChanged(15502);
    EXPECT_FALSE(Reported(kRed));
    // The state is asked in the command's own context.
    controller->SetActiveHandler(&handler);
    server->calls.clear();
    ASSERT_EQ(Run(kRed), S_OK);
    ASSERT_FALSE(server->calls.empty());
    // Run defines the command before executing it, so this also relies on Define leaving no entry
    // in the log.
    EXPECT_EQ(server->calls.front().what, "state in context");
}

TEST_F(ViewerCommands, SelectViewerCommandsTellTheLayoutView)
{
    EXPECT_EQ(Run(kSelect0), E_UNEXPECTED); // no layout view yet
    LayoutView layout;
    // The cast picks one base, since a LayoutView holds two IUnknown bases and a direct conversion
    // to IUnknown would be ambiguous.
    desktop->foundView = static_cast<IKqNotifySink*>(&layout);
    ASSERT_EQ(Run(kSelect0), S_OK);
    ASSERT_EQ(Run(kSelect2), S_OK);
    EXPECT_EQ(layout.received,
              (std::vector<std::pair<std::wstring, LONG>>{{L"SelectViewer", 0}, {L"SelectViewer", 2}}));
    // layout is a local and the desktop lives on into TearDown, so the pointer is taken back
    // before layout goes out of scope.
    desktop->foundView = nullptr;
}

TEST_F(ViewerCommands, TheNumberedSelectViewerCommandCountsPastTheNamedViewers)
{
    LayoutView layout;
    desktop->foundView = static_cast<IKqNotifySink*>(&layout);
    NumberedContext numbered;
    numbered.number = 2;
    const GUID command = {0x21401093, 0x6726, 0x11D5, {0x96, 0x2D, 0x08, 0x00, 0x36, 0x04, 0x39, 0xEB}};
    server->Define(KQCMDSET_Viewer, command);
    // Run is bypassed because it passes the shared stub context, which does not carry this number.
    // Argument 2 reaches the layout view as viewer 5, an offset of 3.
    ASSERT_EQ(map->ExecuteCmd(KQCMDSET_Viewer, command, &numbered), S_OK);
    EXPECT_EQ(layout.received, (std::vector<std::pair<std::wstring, LONG>>{{L"SelectViewer", 5}}));
    desktop->foundView = nullptr;
}

TEST_F(ViewerCommands, TheLayoutResetReachesTheComponentAmongAViewersLayers)
{
    LayoutView layout;
    desktop->foundView = static_cast<IKqNotifySink*>(&layout);
    EXPECT_EQ(Run(kLayoutReset), E_POINTER); // the view holds no controllers
    CKQViewer* shown = new CKQViewer;
    LayoutComponent other, component;
    // Without the marking class identifier this layer must be passed over, although it answers the
    // same interfaces and sits first in the viewer.
    other.classId = GUID_NULL;
    ASSERT_EQ(shown->InsertLayer(0, static_cast<IViewerLayer*>(&other)), S_OK);
    ASSERT_EQ(shown->InsertLayer(1, static_cast<IViewerLayer*>(&component)), S_OK);
    LayoutController empty, holding;
    holding.view = static_cast<IViewer*>(shown);
    layout.first = &empty; // the first controller shows nothing; the second is visited too
    layout.second = &holding;
    ASSERT_EQ(Run(kLayoutReset), S_OK);
    // The reset arrives once, as one method call with one argument, even though two controllers
    // were visited.
    EXPECT_EQ(component.called, (std::vector<DISPID>{15013}));
    EXPECT_EQ(component.arguments, (std::vector<UINT>{1u}));
    EXPECT_TRUE(other.called.empty());
    // Both layers are locals that their reference counts do not keep alive, so they leave the
    // viewer before they go out of scope and before the viewer is released.
    shown->RemoveLayer(static_cast<IViewerLayer*>(&component));
    shown->RemoveLayer(static_cast<IViewerLayer*>(&other));
    shown->Release();
    desktop->foundView = nullptr;
}

TEST_F(ViewerCommands, ADigitGoesToTheStatusBarOnlyWhenTheKeypadIsClaimed)
{
    const GUID seven = {0xD5E6FAF7, 0xF121, 0x11CF, {0x82, 0xA6, 0x00, 0xA0, 0x24, 0x3E, 0x34, 0xC3}};
    ASSERT_EQ(Run(seven), S_OK);
    // These are the Windows virtual-key codes of numeric keypad 0 to 9. A single digit command
    // claims the whole block, not just its own key.
    EXPECT_EQ(server->claimedKeys, (std::vector<UINT>{96, 97, 98, 99, 100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(bar.typed, L"[9]9:7");
    bar.typed.clear();
    // S_FALSE is a success code, so the command has to compare with S_OK to notice the refused
    // claim. It still succeeds, but types nothing.
    server->claimKeysResult = S_FALSE;
    ASSERT_EQ(Run(seven), S_OK);
    EXPECT_TRUE(bar.typed.empty());
}

// Slots count from 0, with IUnknown in 0 to 2. Callers reach these operations by position, so
// adding, removing or reordering a declaration before one of them would send calls to the wrong
// method; the checks here catch that.
TEST(ViewerCommandFaces, TheOutsideOperationsSitInTheirSlots)
{
    using tovaline_test::SlotOf;
    EXPECT_EQ(SlotOf(&IKQDesktop::GetStatusBar), 23u);
    EXPECT_EQ(SlotOf(&IKQStatusBarEntry::OpenEntry), 14u);
    EXPECT_EQ(SlotOf(&IKQStatusBarEntry::EnterCharacter), 15u);
    // The next controller comes before the first one in this interface, so sorting the two
    // declarations into a more natural order would exchange the calls.
    EXPECT_EQ(SlotOf(&IKQViewerLayoutView::GetNextController), 3u);
    EXPECT_EQ(SlotOf(&IKQViewerLayoutView::GetFirstController), 4u);
    EXPECT_EQ(SlotOf(&IKQTLShell::GetSyncPortName), 9u);
    EXPECT_EQ(SlotOf(&IKQExecArguments::GetArgument), 16u);
    EXPECT_EQ(SlotOf(&IKQExecContext::GetArgumentCount), 10u);
}
