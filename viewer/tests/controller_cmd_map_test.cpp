// The viewer commands: channel and alpha commands set the target viewer's
// properties from the commands' checked states, zoom and grab commands call
// the viewer's methods, a refused property fails the command, and the states
// are read back from the viewer.
#include "viewer_services_double.h"

#include <glaver/controller_cmd_map.h>
#include <glaver/viewer_controller.h>

#include <corbel/command_maps.h>
#include <corbel/variant.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <map>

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
const GUID kSelect0 = {0x9D0B83B4, 0x8EB0, 0x11D2, {0x9B, 0x1A, 0x00, 0xA0, 0xC9, 0x25, 0x28, 0x04}};

// A viewer's automation: properties by identifier, and the methods called.
class Viewer final : public IDispatch {
public:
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
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (flags & DISPATCH_PROPERTYPUT) {
            if (refuse)
                return E_ACCESSDENIED;
            VARIANT copy;
            VariantInit(&copy);
            VariantChangeType(&copy, &params->rgvarg[0], 0, VT_I4);
            properties[id] = copy.lVal;
            return S_OK;
        }
        if (flags & DISPATCH_PROPERTYGET && properties.count(id)) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = properties[id];
            return S_OK;
        }
        if (flags & DISPATCH_METHOD) {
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
class Handler final : public IViewerHandler {
public:
    explicit Handler(Viewer* viewer) : viewer(viewer) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IViewerHandler)
            return E_NOINTERFACE;
        *out = static_cast<IViewerHandler*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetWindowObject(IUnknown** out) override
    {
        *out = viewer;
        viewer->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetSyncPortName(const wchar_t*) override { return S_OK; }
    STDMETHODIMP_(double) GetTimeOffset() override { return 0; }
    STDMETHODIMP Invalidate(DWORD, double, double, double, double) override { return S_OK; }
    STDMETHODIMP ShowPullingState(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) IsPlainView() override { return 0; }
    STDMETHODIMP SetPlayback(BOOL) override { return S_OK; }
    STDMETHODIMP SetPreferredDisplay(const GUID*) override { return S_OK; }
    STDMETHODIMP GetPreferredDisplay(GUID*) override { return S_OK; }
    STDMETHODIMP EnableContexts(BOOL) override { return S_OK; }
    STDMETHODIMP_(BOOL) AreContextsEnabled() override { return TRUE; }
    STDMETHODIMP GetViewerNumber(LONG* number) override { return *number = 0, S_OK; }
    STDMETHODIMP SetMaterialInfo(DWORD, BOOL, DWORD, DWORD, DWORD) override { return S_FALSE; }
    STDMETHODIMP_(DWORD) GetMaterialInfoState() override { return 1; }
    STDMETHODIMP GetImageSource(REFIID, void**, LONG) override { return E_POINTER; }
    STDMETHODIMP GetSyncPortName(wchar_t*, ULONG) override { return S_OK; }
    std::atomic<ULONG> refs{1};
    Viewer* viewer;
};

// The command-map server as far as the viewer commands use it: command
// states by command, enablings recorded.
class Server final : public IKQCmdMapServer3, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IKQCmdMapServer3 || riid == IID_IKQCmdMapServer2)
            *out = static_cast<IKQCmdMapServer3*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP GetCommandArguments(REFGUID, REFGUID, IKQExecContext**) override { return E_NOTIMPL; }
    STDMETHODIMP ExecCommand(REFGUID, REFGUID, IKQExecContext*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryCommandState(REFGUID, REFGUID cmd, DWORD* state) override
    {
        *state = states.count(cmd) ? states[cmd] : 0;
        return S_OK;
    }
    STDMETHODIMP SetCommandState(REFGUID, REFGUID, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Lock() override { return S_OK; }
    STDMETHODIMP Unlock() override { return S_OK; }
    STDMETHODIMP QueryCommandStateEx(REFGUID, REFGUID, IKQExecContext*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP ClaimKeys(const UINT*, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewerActive(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnableCmd(REFGUID, REFGUID command, BOOL enable) override
    {
        enabled[command] = enable;
        return S_OK;
    }
    STDMETHODIMP RegisterCmdSetClient(ULONG, REFGUID, DWORD) override { return ++registrations, S_OK; }
    STDMETHODIMP UnregisterCmdSetClient(ULONG, REFGUID) override { return --registrations, S_OK; }
    STDMETHODIMP SetCmdText(REFGUID, REFGUID, DWORD, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCmdState(REFGUID, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsCmdMapApplicable(REFGUID, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetCmdFamilies(REFGUID, REFGUID, GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CmdMapClientRegistered(REFGUID) override { return S_OK; }
#define SERVER_UNUSED(n)                                                                                               \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
    SERVER_UNUSED(4)
    SERVER_UNUSED(5) SERVER_UNUSED(7) SERVER_UNUSED(8) SERVER_UNUSED(9) SERVER_UNUSED(10) SERVER_UNUSED(11)
        SERVER_UNUSED(15) SERVER_UNUSED(16) SERVER_UNUSED(17) SERVER_UNUSED(20) SERVER_UNUSED(21)
            SERVER_UNUSED(22) SERVER_UNUSED(25) SERVER_UNUSED(26) SERVER_UNUSED(27)
                SERVER_UNUSED(29) SERVER_UNUSED(31) SERVER_UNUSED(33) SERVER_UNUSED(34)
#undef SERVER_UNUSED

                    std::atomic<ULONG> refs{1};
    std::map<GUID, ULONG> states;
    std::map<GUID, BOOL> enabled;
    int registrations = 0;
};

// An execution context that names no viewer: the active handler's is the target.
class Context final : public IKQExecContext {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQExecContext)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
#define CONTEXT_UNUSED(n)                                                                                              \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
    STDMETHODIMP SetParam(ULONG, const KQVARIANT*) override { return E_NOTIMPL; }
    CONTEXT_UNUSED(4) CONTEXT_UNUSED(5) CONTEXT_UNUSED(6) CONTEXT_UNUSED(7) CONTEXT_UNUSED(8) CONTEXT_UNUSED(9)
        CONTEXT_UNUSED(10) CONTEXT_UNUSED(11)
#undef CONTEXT_UNUSED
            STDMETHODIMP SetValue(const wchar_t*, const KQVARIANT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetValue(const wchar_t*, KQVARIANT* value) override
    {
        KQVariantInit(value);
        return E_FAIL;
    }
};

} // namespace cmd_map_test

using namespace cmd_map_test;

class ViewerCommands : public ViewerServicesTest {
protected:
    void SetUp() override
    {
        ViewerServicesTest::SetUp();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCmdMapServer, FALSE, static_cast<IKQGeneric*>(&server)), S_OK);
        InstallController();
        map = controller->GetCommandMap();
        // The controller's start started its command map (its client registration
        // fails without a current-properties manager; the server is had).
        ASSERT_TRUE(map->IsStarted());
        EXPECT_EQ(server.registrations, 1);
        ULONG id = 0;
        ASSERT_EQ(controller->AddHandler(&handler, &id), S_OK);
        ASSERT_EQ(controller->SetActiveHandler(&handler), S_OK);
    }
    void TearDown() override
    {
        controller->RemoveHandler(&handler, 0);
        ViewerServicesTest::TearDown(); // the controller's end stops its command map
        EXPECT_EQ(server.registrations, 0);
    }
    HRESULT Run(const GUID& command) { return map->ExecuteCmd(KQCMDSET_Viewer, command, &context); }
    ULONG State(const GUID& command)
    {
        ULONG state = 0;
        EXPECT_EQ(map->GetCmdStateWithContext(KQCMDSET_Viewer, command, &context, &state), S_OK);
        return state;
    }

    Server server;
    Viewer viewer;
    Handler handler{&viewer};
    Context context;
    CKQViewerControllerCmdMap* map = nullptr;
};

TEST_F(ViewerCommands, AChannelCommandTurnsTheChannelOffWhenCheckedAndOnWhenNot)
{
    server.states[kRed] = 2; // checked
    ASSERT_EQ(Run(kRed), S_OK);
    EXPECT_EQ(viewer.properties[15502], 0);
    EXPECT_EQ(State(kRed), 0u);
    server.states[kRed] = 0;
    ASSERT_EQ(Run(kRed), S_OK);
    EXPECT_EQ(viewer.properties[15502], -1);
    EXPECT_EQ(State(kRed), 2u);
}

TEST_F(ViewerCommands, AnAlphaCommandSetsItsLevelOrNone)
{
    server.states[kAlpha50] = 0;
    ASSERT_EQ(Run(kAlpha50), S_OK);
    EXPECT_EQ(viewer.properties[15505], 128);
    EXPECT_EQ(State(kAlpha50), 2u);
    EXPECT_EQ(State(kAlphaMatte), 0u);
    server.states[kAlpha50] = 2;
    ASSERT_EQ(Run(kAlpha50), S_OK);
    EXPECT_EQ(viewer.properties[15505], 0); // off, not another level
    server.states[kAlphaMatte] = 0;
    ASSERT_EQ(Run(kAlphaMatte), S_OK);
    EXPECT_EQ(viewer.properties[15505], -1);
    EXPECT_EQ(State(kAlphaMatte), 2u);
}

TEST_F(ViewerCommands, SquarePixelsAndTheSoftwareDisplay)
{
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
    EXPECT_EQ(Run(kRed), E_ACCESSDENIED);
    EXPECT_EQ(viewer.properties.count(15502), 0u);
}

TEST_F(ViewerCommands, WithoutAViewerNothingChanges)
{
    EXPECT_EQ(map->ExecuteCmd(KQCMDSET_Viewer, kRed, nullptr), E_POINTER);
    controller->SetActiveHandler(nullptr);
    EXPECT_EQ(Run(kRed), E_UNEXPECTED);
    EXPECT_TRUE(viewer.properties.empty());
    const GUID unknown = {0x12345678};
    controller->SetActiveHandler(&handler);
    EXPECT_EQ(Run(unknown), S_OK);
    ULONG state = 5;
    EXPECT_EQ(map->GetCmdStateWithContext(KQCMDSET_Viewer, kGrab, &context, &state), E_INVALIDARG);
}

TEST_F(ViewerCommands, TheSelectViewerCommandsFollowTheAlternateTimeline)
{
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(map->Notify(L"KQ Timeline Alternate", 1, &none), S_OK);
    EXPECT_EQ(server.enabled[kSelect0], FALSE);
    VARIANT timeline;
    VariantInit(&timeline);
    timeline.vt = VT_UNKNOWN;
    timeline.punkVal = &viewer;
    EXPECT_EQ(map->Notify(L"KQ Timeline Alternate", 1, &timeline), S_OK);
    EXPECT_EQ(server.enabled[kSelect0], TRUE);
    EXPECT_EQ(map->Notify(nullptr, 0, nullptr), E_POINTER);
}

TEST_F(ViewerCommands, TheViewersPointerModeComesFromThePanZoomStates)
{
    CViewerCmdMap viewerMap;
    GUID mode = {0x77};
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, (GUID{0x77})); // not registered: untouched
    EXPECT_FALSE(viewerMap.IsFirstPointerModeSelected());
    viewerMap.Register();
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, GUID_NULL);
    server.states[KQCMD_PanZoomPan2] = 2;
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, KQCMD_PanZoomPan);
    EXPECT_TRUE(viewerMap.IsSecondPointerModeSelected());
    server.states[KQCMD_PanZoomZoom] = 2; // the first in the order wins
    viewerMap.GetPointerMode(&mode);
    EXPECT_EQ(mode, KQCMD_PanZoomZoom);
    EXPECT_TRUE(viewerMap.IsFirstPointerModeSelected());
    EXPECT_EQ(viewerMap.ExecuteCmd(KQCMDSET_PanZoom, KQCMD_PanZoomZoom, nullptr), S_FALSE);
    EXPECT_EQ(viewerMap.QueryInterface(IID_IKQCmdMapClient2, nullptr), E_INVALIDARG);
    viewerMap.Unregister();
    EXPECT_FALSE(viewerMap.IsFirstPointerModeSelected());
}
