// The viewer controller: handler identifiers and lookups, the active handler
// with its switch guard and monitor, the hardware display, and the exported
// context functions that route to the owning handler.
#include "accepting_handler.h"
#include "viewer_services_double.h"

#include <glaver/controller_api.h>
#include <glaver/controller_cmd_map.h>
#include <glaver/external_monitor.h>
#include <glaver/viewer.h>
#include <glaver/viewer_controller.h>
#include <glaver/viewer_handler.h>

#include <platform/env.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using glaver_test::ViewerServicesTest;
using platform::ComPtr;

namespace {

// A handler that records what the controller asks of it.
class FakeHandler final : public glaver_test::AcceptingHandler {
public:
    // Hands out a counted reference, or null with E_POINTER when the test has given this handler
    // no viewer.
    STDMETHODIMP GetWindowObject(IUnknown** viewer) override
    {
        *viewer = window;
        if (!window)
            return E_POINTER;
        window->AddRef();
        return S_OK;
    }
    STDMETHODIMP ShowPullingState(BOOL show) override { return pulling = show, S_OK; }
    STDMETHODIMP_(LONG) IsPlainView() override { return plain; }
    // Records each switch on or off. With block set, a deactivation first stops here until the
    // test lets it go, which keeps the controller in the middle of its switch.
    STDMETHODIMP SetPlayback(BOOL on) override
    {
        if (!on && block) {
            // The flag inside is set under the mutex that the test waits with, so the test cannot
            // miss it. The wait then frees the mutex, which lets the test take it to clear block.
            std::unique_lock<std::mutex> hold(lock);
            inside = true;
            changed.notify_all();
            changed.wait(hold, [&] { return !block; });
        }
        activations.push_back(on);
        return S_OK;
    }
    // A null kind is recorded as GUID_NULL.
    STDMETHODIMP SetPreferredDisplay(const GUID* kind) override { return display = kind ? *kind : GUID_NULL, S_OK; }
    STDMETHODIMP GetPreferredDisplay(GUID* kind) override { return *kind = display, S_OK; }

    std::vector<BOOL> activations;
    IUnknown* window = nullptr; // the viewer, not counted
    // Starts unlike GUID_NULL, so a GUID_NULL found here was written by a call.
    GUID display = {1};
    LONG plain = 1;
    BOOL pulling = FALSE;
    // Makes the next deactivation wait (holding the controller's lock) until released.
    std::mutex lock;
    std::condition_variable changed;
    bool block = false;
    bool inside = false;
};

} // namespace

// Adds an installed controller to the services double. The handlers live on each test's stack, so
// a test removes the ones it added before they go out of scope.
class ViewerController : public ViewerServicesTest {
protected:
    void SetUp() override
    {
        ViewerServicesTest::SetUp();
        InstallController();
    }
    // Yields 0 if the registration fails. It uses EXPECT because the ASSERT macros cannot be used
    // in a function that returns a value.
    ULONG Add(FakeHandler& handler)
    {
        ULONG id = 0;
        EXPECT_EQ(controller->AddHandler(&handler, &id), S_OK);
        return id;
    }
    // Null stands for a failed lookup. The reference is dropped on return, so the pointer is only
    // for comparing while the handler is alive.
    IUnknown* Handler(ULONG id)
    {
        ComPtr<IUnknown> out;
        if (FAILED(controller->GetHandler(id, IID_IUnknown, out.put_void())))
            return nullptr;
        return out.get();
    }
};

// The upper 12 bits name the handler and count up by 0x100000, starting at 0x200000. A lookup
// ignores the rest: 0x3000AB masked with 0xFFF00000 is 0x300000.
TEST_F(ViewerController, HandlersGetIdentifiersInStepsOfTheHighBits)
{
    FakeHandler a, b;
    EXPECT_EQ(Add(a), 0x200000u);
    EXPECT_EQ(Add(b), 0x300000u);
    EXPECT_EQ(Handler(0x300000), static_cast<IUnknown*>(&b));
    EXPECT_EQ(Handler(0x3000AB), static_cast<IUnknown*>(&b)); // the low 20 bits are the caller's
    // All bits set asks for the handler at the front, which is the first one added as long as none
    // has been moved.
    EXPECT_EQ(Handler(0xFFFFFFFF), static_cast<IUnknown*>(&a));
    EXPECT_EQ(Handler(0x700000), nullptr);
    ComPtr<IUnknown> out;
    EXPECT_EQ(controller->GetHandler(0x700000, IID_IUnknown, out.put_void()), E_FAIL);
    EXPECT_EQ(controller->GetHandler(0x300000, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(controller->AddHandler(nullptr, nullptr), E_POINTER);
    // A handler can be removed by its pointer with 0 as the identifier, or by both together as in
    // the next line.
    EXPECT_EQ(controller->RemoveHandler(&a, 0), S_OK);
    EXPECT_EQ(controller->RemoveHandler(&b, 0x300000), S_OK);
    // Back to the test's own reference, so the controller has let go.
    EXPECT_EQ(a.refs.load(), 1u);
}

// An identifier belongs to its handler and not to a place in the list. Here c moves from the last
// place to the first, and b and c must still be found by the numbers they got before.
TEST_F(ViewerController, LookupsStillWorkAfterAHandlerComesToTheFront)
{
    FakeHandler a, b, c;
    Add(a);
    const ULONG second = Add(b);
    const ULONG third = Add(c);
    ASSERT_EQ(controller->BringHandlerToFront(&c, 0), S_OK);
    EXPECT_EQ(Handler(0xFFFFFFFF), static_cast<IUnknown*>(&c));
    EXPECT_EQ(Handler(second), static_cast<IUnknown*>(&b));
    EXPECT_EQ(Handler(third), static_cast<IUnknown*>(&c));
    controller->RemoveHandler(&a, 0);
    controller->RemoveHandler(&b, 0);
    controller->RemoveHandler(&c, 0);
}

// Uses up the whole range of identifiers to see what comes after the highest one.
TEST_F(ViewerController, AWrappedIdentifierSkipsThoseInUse)
{
    FakeHandler kept;
    const ULONG keptId = Add(kept); // 0x200000, still registered when the count comes round
    // The upper 12 bits have 4095 values other than 0. Leaving out 1, which was not given yet, and
    // 2, which is kept's, makes 4093: from 0x300000 to 0xFFF00000. The vector is built at its full
    // size because a handler holds a mutex and cannot be moved.
    std::vector<FakeHandler> others(0xFFF - 2);
    for (FakeHandler& other : others)
        Add(other); // 0x300000 ... 0xFFF00000
    for (FakeHandler& other : others)
        controller->RemoveHandler(&other, 0);
    FakeHandler next, after;
    // 0xFFF00000 plus 0x100000 overflows 32 bits to 0, which is not given out, so the next
    // identifier is 0x100000.
    EXPECT_EQ(Add(next), 0x100000u);
    EXPECT_EQ(Add(after), 0x300000u); // 0x200000 is still kept's
    EXPECT_EQ(Handler(keptId), static_cast<IUnknown*>(&kept));
    controller->RemoveHandler(&kept, 0);
    controller->RemoveHandler(&next, 0);
    controller->RemoveHandler(&after, 0);
}

// A refused switch leaves everything as it was: a stays active, b is never told to play and the
// monitor stays open.
TEST_F(ViewerController, TheSwitchGuardCanRefuseAnActivation)
{
    FakeHandler a, b;
    Add(a);
    Add(b);
    ASSERT_EQ(controller->SetActiveHandler(&a), S_OK);
    EXPECT_EQ(services->opened, 1);
    services->refuseSwitch = true;
    EXPECT_EQ(controller->SetActiveHandler(&b), S_FALSE);
    ComPtr<IUnknown> active;
    EXPECT_EQ(controller->QueryActiveHandler(IID_IUnknown, active.put_void()), S_OK);
    EXPECT_EQ(active.get(), static_cast<IUnknown*>(&a));
    EXPECT_TRUE(b.activations.empty());
    EXPECT_EQ(services->closed, 0);
    active = nullptr;
    services->refuseSwitch = false;
    // The active handler again: only re-activated.
    EXPECT_EQ(controller->SetActiveHandler(&a), S_OK);
    // No FALSE stands between the two entries: neither the refused switch nor the repeated
    // activation turned a off on the way.
    EXPECT_EQ(a.activations, (std::vector<BOOL>{TRUE, TRUE}));
    EXPECT_EQ(services->opened, 1);
    controller->RemoveHandler(&a, 0);
    controller->RemoveHandler(&b, 0);
}

// Removing the active handler also switches it off and closes the monitor, while removing an
// inactive one does neither.
TEST_F(ViewerController, RemovingTheActiveHandlerStopsTheMonitor)
{
    FakeHandler a, b;
    Add(a);
    Add(b);
    ASSERT_EQ(controller->SetActiveHandler(&a), S_OK);
    EXPECT_TRUE(controller->IsMonitorRunning());
    ASSERT_EQ(controller->RemoveHandler(&b, 0), S_OK);
    EXPECT_TRUE(controller->IsMonitorRunning()); // another handler leaves the active one alone
    ASSERT_EQ(controller->RemoveHandler(&a, 0), S_OK);
    EXPECT_FALSE(controller->IsMonitorRunning());
    EXPECT_EQ(services->closed, 1);
    EXPECT_EQ(a.activations.back(), FALSE);
    ComPtr<IUnknown> active;
    // Having no active handler is reported as S_FALSE with a null pointer, not as a failure, so a
    // caller that checks only for failure must still test the pointer.
    EXPECT_EQ(controller->QueryActiveHandler(IID_IUnknown, active.put_void()), S_FALSE);
    EXPECT_EQ(active.get(), nullptr);
}

// The hardware display needs both a request for it and a plain view in the active handler;
// otherwise the handler gets GUID_NULL.
TEST_F(ViewerController, TheHardwareDisplayGoesToAPlainActiveView)
{
    FakeHandler a;
    Add(a);
    ASSERT_EQ(controller->SetActiveHandler(&a), S_OK);
    EXPECT_EQ(controller->SetPreferredHwDisplay(KQDISPLAY_HARDWARE), S_OK);
    EXPECT_EQ(a.display, VWDISPLAY_VIDEO);
    a.plain = 0;
    // The request is not an error, but S_FALSE tells that the view did not get the hardware
    // display.
    EXPECT_EQ(controller->SetPreferredHwDisplay(KQDISPLAY_HARDWARE), S_FALSE);
    EXPECT_EQ(a.display, GUID_NULL);
    a.plain = 1;
    // Any kind other than the hardware one does here: the call succeeds, and the plain view goes
    // back to GUID_NULL.
    const GUID other = {0x6C3435FE, 0x6F30, 0x11D0, {0xBB, 0x73, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84}};
    EXPECT_EQ(controller->SetPreferredHwDisplay(other), S_OK);
    EXPECT_EQ(a.display, GUID_NULL);
    controller->RemoveHandler(&a, 0);
}

// Holds one thread inside a switch and queries from another. The overlay query must answer at once
// that the controller is busy instead of waiting for the switch to end.
TEST_F(ViewerController, TheOverlayQueryNeverWaitsForTheLock)
{
    FakeHandler a, b;
    Add(a);
    Add(b);
    ASSERT_EQ(controller->SetActiveHandler(&a), S_OK);
    // Set before the thread starts, so it needs no lock here.
    a.block = true;
    std::thread switcher([&] { controller->SetActiveHandler(&b); }); // deactivates a under the lock
    {
        std::unique_lock<std::mutex> hold(a.lock);
        // Waits until the switch has reached a's deactivation. Without this the query could run
        // before the controller's lock is taken and find it free.
        a.changed.wait(hold, [&] { return a.inside; });
    }
    ComPtr<IUnknown> out;
    // 0x800700AA is the HRESULT form of the Windows error ERROR_BUSY.
    EXPECT_EQ(controller->QueryActiveHandler(IID_IKQHwOverlayAccess, out.put_void()), HRESULT(0x800700AA));
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // Cleared under the mutex and then announced, so the waiting deactivation sees the change
        // and the switch can finish.
        a.block = false;
        a.changed.notify_all();
    }
    // Only after the switch has ended is b sure to be the active handler that the next query
    // returns.
    switcher.join();
    EXPECT_EQ(controller->QueryActiveHandler(IID_IKQHwOverlayAccess, out.put_void()), S_OK);
    EXPECT_EQ(out.get(), static_cast<IUnknown*>(static_cast<IViewerHandler*>(&b)));
    out = nullptr;
    SetEnvironmentVariableW(L"VORN.KQ.FORCE_SW_OVERLAYS", L"1");
    // Has to follow each change of the variable, so that the next query goes by the new value.
    glaver::detail::ForgetOverlaySwitch();
    EXPECT_EQ(controller->QueryActiveHandler(IID_IKQHwOverlayAccess, out.put_void()), E_NOINTERFACE);
    // A null value deletes the variable, so that later tests in this process do not inherit it.
    SetEnvironmentVariableW(L"VORN.KQ.FORCE_SW_OVERLAYS", nullptr);
    glaver::detail::ForgetOverlaySwitch();
    controller->RemoveHandler(&a, 0);
    controller->RemoveHandler(&b, 0);
}

// With nobody to forward to, the context calls fail with E_POINTER, while the drawing and pen
// calls return S_FALSE, which is not a failure.
TEST_F(ViewerController, WithoutAnActiveHandlerForwardedCallsFail)
{
    tagVWCONTROLLER record{};
    ULONG id = 0;
    EXPECT_EQ(controller->GetView(&record), E_POINTER);
    EXPECT_EQ(controller->PushContext(&record, &id), E_POINTER);
    EXPECT_EQ(controller->RemoveContext(1), E_POINTER);
    EXPECT_EQ(controller->GetRegion(1, nullptr), E_POINTER);
    EXPECT_EQ(controller->Render(nullptr, 255), S_FALSE);
    EXPECT_EQ(controller->CanRenderToSurface(nullptr), S_FALSE);
    EXPECT_EQ(controller->PenEvent(nullptr), S_FALSE);
    ComPtr<IUnknown> out;
    EXPECT_EQ(controller->QueryActiveHandler(IID_IUnknown, nullptr), E_POINTER);
}

// Activating a handler opens the monitor at once, but the monitor gets its source, the handler's
// viewer, only when the switch event is handled.
TEST_F(ViewerController, TheActiveViewerIsShownOnTheExternalMonitor)
{
    auto* viewer = new CKQViewer();
    FakeHandler a, b;
    a.window = static_cast<IViewer*>(viewer);
    Add(a);
    Add(b);
    ASSERT_EQ(controller->SetActiveHandler(&a), S_OK);
    ASSERT_NE(controller->GetMonitor(), nullptr);
    EXPECT_TRUE(controller->GetMonitor()->IsRunning());
    EXPECT_EQ(services->opened, 1);
    EXPECT_EQ(controller->GetMonitorSource(), nullptr); // until the switch finishes
    // Does the dispatcher's part by passing the switch event to the controller by hand.
    ASSERT_EQ(controller->Notify(static_cast<void*>(controller->GetSwitchEvent())), S_OK);
    // Compares by COM identity, since the two pointers may be different interfaces of the same
    // viewer.
    EXPECT_EQ(KQIsSameObject(controller->GetMonitorSource(), static_cast<IViewer*>(viewer)), S_OK);
    // The hardware display paces itself; a software display re-arms the monitor.
    EXPECT_EQ(controller->RearmMonitorRefresh(&a, 0, 0, 0, 0, 0), S_FALSE);
    controller->SetPreferredHwDisplay(GUID_NULL);
    // Re-arming takes both a software display and the active handler as the caller. The calls for
    // b and for null below fail the second condition.
    EXPECT_EQ(controller->RearmMonitorRefresh(&a, 0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(controller->RearmMonitorRefresh(&b, 0, 0, 0, 0, 0), S_FALSE); // not the active one
    EXPECT_EQ(controller->RearmMonitorRefresh(nullptr, 0, 0, 0, 0, 0), S_FALSE);
    // Null means no active handler: this stops the monitor and drops its source.
    ASSERT_EQ(controller->SetActiveHandler(nullptr), S_OK);
    EXPECT_FALSE(controller->IsMonitorRunning());
    EXPECT_EQ(controller->GetMonitorSource(), nullptr);
    EXPECT_EQ(services->closed, 1);
    // The software display is still preferred, but a is no longer active.
    EXPECT_EQ(controller->RearmMonitorRefresh(&a, 0, 0, 0, 0, 0), S_FALSE);
    controller->RemoveHandler(&a, 0);
    controller->RemoveHandler(&b, 0);
    // Comes after the handler that pointed to the viewer without counting it has been removed.
    viewer->Release();
}

// The controller hears of application states by name, with the state as a 16-bit argument. Of the
// two tried here, 5 leaves the monitor running and 2 stops it.
TEST_F(ViewerController, TheApplicationEndingStopsTheLinks)
{
    FakeHandler a;
    Add(a);
    ASSERT_EQ(controller->SetActiveHandler(&a), S_OK);
    VARIANT state;
    VariantInit(&state);
    state.vt = VT_I2;
    state.iVal = 5;
    EXPECT_EQ(controller->Notify(L"KQAPP_STATE_CHANGE", 1, &state), S_OK);
    EXPECT_TRUE(controller->IsMonitorRunning());
    state.iVal = 2;
    EXPECT_EQ(controller->Notify(L"KQAPP_STATE_CHANGE", 1, &state), S_OK);
    EXPECT_FALSE(controller->IsMonitorRunning());
    // A notification without a name is refused.
    EXPECT_EQ(controller->Notify(nullptr, 0, nullptr), E_POINTER);
    controller->RemoveHandler(&a, 0);
}

TEST_F(ViewerController, AutomationReachesTheSoftwareDisplaySwitchAndThePullingState)
{
    FakeHandler a;
    Add(a);
    ASSERT_EQ(controller->SetActiveHandler(&a), S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(controller->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(L"ForceSwDisplay");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, VWDISPID_ForceSwDisplay);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BOOL;
    // An automation boolean is true as VARIANT_TRUE, which is -1, and not as the 1 of TRUE.
    arg.boolVal = VARIANT_TRUE;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &named, 1, 1};
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(controller->GetForceSwDisplay());
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    // A method takes its argument by position, so unlike the property put it names none.
    DISPPARAMS call{&on, nullptr, 1, 0};
    // The old result was a boolean, which owns nothing, so it can be reset without VariantClear.
    VariantInit(&result);
    ASSERT_EQ(
        dispatch->Invoke(VWDISPID_SetPullingState, IID_NULL, 0, DISPATCH_METHOD, &call, &result, nullptr, nullptr),
        S_OK);
    // The method's own HRESULT comes back as the result value, apart from the one Invoke returns
    // for the call itself.
    EXPECT_EQ(result.lVal, S_OK);
    EXPECT_TRUE(a.pulling);
    controller->RemoveHandler(&a, 0);
}

// ---- The exported context functions -----------------------------------------------------

namespace {

// Serves only as an identity that contexts can hold and tests can compare. It answers to IUnknown
// alone, and since it lives on the stack its Release deletes nothing.
class Port final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

} // namespace

// Uses two real handlers in place of the fakes. They are created in a fixed order, so first owns
// the identifiers from 0x200000 and is the main handler, and second owns those from 0x300000.
class ViewerControllerApi : public ViewerServicesTest {
protected:
    void SetUp() override
    {
        ViewerServicesTest::SetUp();
        InstallController();
        first = new CKQViewerHandler;
        second = new CKQViewerHandler;
        ASSERT_EQ(first->Create(), S_OK);
        ASSERT_EQ(second->Create(), S_OK);
    }
    void TearDown() override
    {
        // Both handlers are closed while still referenced, and released before the base class
        // takes down its services.
        first->Close();
        second->Close();
        first->Release();
        second->Release();
        ViewerServicesTest::TearDown();
    }
    CKQViewerHandler* first = nullptr;
    CKQViewerHandler* second = nullptr;
};

// The identifier of a context carries its handler in the upper 12 bits, so changes and removals
// find the owner without being told which handler is meant.
TEST_F(ViewerControllerApi, PushesAndRemovalsReachTheHandlerThatOwnsTheContext)
{
    LONG firstId = 0, secondId = 0;
    first->GetViewerNumber(&firstId);
    second->GetViewerNumber(&secondId);
    EXPECT_EQ(firstId, 0x200000);
    EXPECT_EQ(secondId, 0x300000);
    Port port, other;
    ULONG id = 0;
    // Neither focus nor port: the main handler.
    ASSERT_EQ(VWControllerPushContext(VWCONTROLLER_PORT, nullptr, nullptr, &port, nullptr, 0, &id), S_OK);
    EXPECT_EQ(id & 0xFFF00000, 0x200000u);
    // Each handler starts with a base context, so one push makes two.
    EXPECT_EQ(first->GetContextCount(), 2u);

    // A context of the second handler, pushed directly, is changed and removed by its identifier.
    tagVWCONTROLLER record{};
    // The flags say which fields of the record count; here it is the port alone.
    record.flags = VWCONTROLLER_PORT;
    record.port = &port;
    ULONG onSecond = 0;
    ASSERT_EQ(second->PushContext(&record, &onSecond), S_OK);
    EXPECT_EQ(onSecond & 0xFFF00000, 0x300000u);
    ASSERT_EQ(VWControllerChangeContext(onSecond, VWCONTROLLER_PORT, nullptr, nullptr, &other, nullptr, 0), S_OK);
    EXPECT_EQ(second->GetInputPort(), &other);
    // The main handler keeps its own port, which shows that the change went only to the owner.
    EXPECT_EQ(first->GetInputPort(), &port);
    ASSERT_EQ(VWControllerRemoveContext(onSecond), S_OK);
    EXPECT_EQ(second->GetContextCount(), 1u);
    EXPECT_EQ(first->GetContextCount(), 2u);
    EXPECT_EQ(VWControllerRemoveContext(id), S_OK);
    EXPECT_EQ(first->GetContextCount(), 1u);

    tagVWCONTROLLER current{};
    EXPECT_EQ(VWControllerGetCurrentContext(&current), S_OK);
    // With the pushed context gone, the main handler is back at its base context, which has no
    // port.
    EXPECT_EQ(current.port, nullptr);
}

TEST_F(ViewerControllerApi, IdentifiersOfNoHandlerAndBadArguments)
{
    // 0x900001 masks to 0x900000, which no handler has. Removing such a context is a harmless
    // S_FALSE, but changing it is an error.
    EXPECT_EQ(VWControllerRemoveContext(0x900001), S_FALSE);
    EXPECT_EQ(VWControllerChangeContext(0x900001, 0, nullptr, nullptr, nullptr, nullptr, 0), E_POINTER);
    EXPECT_EQ(VWControllerGetHandler(0x200000, IID_IUnknown, nullptr), E_POINTER);
    // The low 20 bits are 0, which names the base context of a handler that does exist, hence a
    // real failure and not S_FALSE.
    EXPECT_EQ(VWControllerRemoveContext(0x200000), E_FAIL); // the base context stays
    ULONG id = 0;
    EXPECT_EQ(VWControllerSetContext(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), E_POINTER);
    // Only the display flag is given, so the null arguments are not taken as settings.
    EXPECT_EQ(
        VWControllerPushContextEx(VWCONTROLLER_DISPLAY, nullptr, nullptr, nullptr, nullptr, 0, VWDISPLAY_DIB, &id),
        S_OK);
    tagVWCONTROLLER current{};
    VWControllerGetCurrentContext(&current);
    EXPECT_EQ(current.display, VWDISPLAY_DIB);
    EXPECT_EQ(VWControllerGiveFocus(), S_OK);
    EXPECT_EQ(VWControllerSetPreferredHwDisplay(KQDISPLAY_HARDWARE), S_OK);
}

TEST_F(ViewerControllerApi, WithoutAControllerTheFunctionsFail)
{
    // Starting the generic objects afresh leaves no controller registered, although both handlers
    // still exist until TearDown.
    KQTermGenericObjects();
    KQInitGenericObjects();
    ULONG id = 0;
    ComPtr<IUnknown> out;
    EXPECT_EQ(VWGetMainHandler(IID_IUnknown, out.put_void()), E_POINTER);
    EXPECT_EQ(VWControllerPushContext(0, nullptr, nullptr, nullptr, nullptr, 0, &id), E_POINTER);
    // The handler part 0x200000 is first's own number, yet without a controller it cannot be
    // looked up, so the answer is the same as for an unknown one.
    EXPECT_EQ(VWControllerRemoveContext(0x200001), S_FALSE);
    EXPECT_TRUE(FAILED(VWControllerSetPreferredHwDisplay(KQDISPLAY_HARDWARE)));
}
