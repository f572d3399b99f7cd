// The viewer handler: its context stack with registration, its own face and
// its named notifications.
#include "viewer_services_double.h"

#include <glaver/viewer_handler.h>

#include <platform/variant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using glaver_test::ViewerServicesTest;
using platform::ComPtr;

namespace handler_test {

// An object of the tests' own that stands for a port, a tool or a content.
class Thing final : public IUnknown {
public:
    // Answers to IUnknown alone, so code that asks a Thing for a richer interface gets
    // E_NOINTERFACE and a null pointer.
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
    // The one reference at the start is the test's own. Release never deletes, so a Thing can live
    // on the stack, and a count back at 1 shows that all other holders have let go.
    std::atomic<ULONG> refs{1};
};

// Gives back the reference that came with new instead of deleting the handler, whose lifetime is
// counted.
struct HandlerDeleter {
    void operator()(CKQViewerHandler* handler) const { handler->Release(); }
};
using HandlerPtr = std::unique_ptr<CKQViewerHandler, HandlerDeleter>;

// Stores the members whether or not flags names them. The flags decide what a context sets itself:
// a record with VWCONTROLLER_TOOL alone has a null port, and yet the port of the context below
// stays in force.
tagVWCONTROLLER Context(DWORD flags, IUnknown* port = nullptr, double time = 0, IUnknown* tool = nullptr)
{
    tagVWCONTROLLER record{};
    record.flags = flags;
    record.port = port;
    record.timeOffset = time;
    record.tool = tool;
    return record;
}

// Checks with EXPECT_EQ because an ASSERT macro returns without a value and cannot be used in a
// function that returns one. On failure the caller gets the zeroed record, or what GetView left in
// it.
tagVWCONTROLLER Current(CKQViewerHandler* handler)
{
    tagVWCONTROLLER out{};
    EXPECT_EQ(handler->GetView(&out), S_OK);
    return out;
}

} // namespace handler_test

using namespace handler_test;

class ViewerContexts : public ViewerServicesTest {
protected:
    void SetUp() override
    {
        ViewerServicesTest::SetUp();
        handler.reset(new CKQViewerHandler);
    }
    // The handler registers its ports with the services, so it is released while they still stand.
    void TearDown() override
    {
        handler.reset();
        ViewerServicesTest::TearDown();
    }
    HandlerPtr handler;
    // These are declared after the handler and so are destroyed before it. The reset in TearDown
    // is what makes the handler let go of them while they still exist.
    Thing portA, portB, tool;
};

TEST_F(ViewerContexts, TheBaseContextIsThereFromTheStart)
{
    const tagVWCONTROLLER base = Current(handler.get());
    EXPECT_EQ(base.flags, 0x13Fu);
    EXPECT_EQ(base.port, nullptr);
    EXPECT_EQ(handler->GetContextCount(), 1u);
    // The base context has the identifier 0 and refuses removal with E_FAIL, unlike an unknown
    // identifier, which gives S_FALSE.
    EXPECT_EQ(handler->RemoveContext(0), E_FAIL);
    EXPECT_EQ(handler->GetContextCount(), 1u);
}

TEST_F(ViewerContexts, AToolOnlyContextKeepsTheLowerPortAndTimeUntilItGoes)
{
    ULONG lower = 0, upper = 0;
    tagVWCONTROLLER shown = Context(VWCONTROLLER_PORT | VWCONTROLLER_TIME, &portA, 2.5);
    ASSERT_EQ(handler->PushContext(&shown, &lower), S_OK);
    // The null port and the time 0 in this record are not named by its flags, so they must not
    // hide portA and 2.5 from the context below.
    tagVWCONTROLLER toolOnly = Context(VWCONTROLLER_TOOL, nullptr, 0, &tool);
    ASSERT_EQ(handler->PushContext(&toolOnly, &upper), S_OK);

    tagVWCONTROLLER now = Current(handler.get());
    EXPECT_EQ(now.port, &portA);
    EXPECT_EQ(now.timeOffset, 2.5);
    EXPECT_EQ(now.tool, &tool);
    EXPECT_EQ(now.flags, VWCONTROLLER_TOOL); // the top entry's own flags
    EXPECT_EQ(handler->GetInputPort(), &portA);
    EXPECT_EQ(handler->GetActiveTool(), &tool);

    // Only the tool came from the upper context, so only the tool disappears with it.
    ASSERT_EQ(handler->RemoveContext(upper), S_OK);
    now = Current(handler.get());
    EXPECT_EQ(now.port, &portA);
    EXPECT_EQ(now.timeOffset, 2.5);
    EXPECT_EQ(now.tool, nullptr);
    EXPECT_EQ(handler->GetActiveTool(), nullptr);
    EXPECT_EQ(handler->GetInputPort(), &portA);
}

TEST_F(ViewerContexts, IdentifiersCarryNumbersThatAreNeverReused)
{
    ULONG ids[4] = {};
    for (ULONG& id : ids) {
        tagVWCONTROLLER record = Context(VWCONTROLLER_PORT, &portA);
        ASSERT_EQ(handler->PushContext(&record, &id), S_OK);
    }
    // The low 20 bits hold the running number, which starts at 1 for the first pushed context. The
    // bits above are masked off and not checked here.
    EXPECT_EQ(ids[0] & 0xFFFFF, 1u);
    EXPECT_EQ(ids[3] & 0xFFFFF, 4u);
    // Number 4 is free again after this, but the next context still gets 5, so an old identifier
    // cannot come to mean a newer context. SetContext also drops the three contexts that are left,
    // where PushContext would have added a fourth.
    ASSERT_EQ(handler->RemoveContext(ids[3]), S_OK);
    ULONG next = 0;
    tagVWCONTROLLER record = Context(VWCONTROLLER_PORT, &portB);
    ASSERT_EQ(handler->SetContext(&record, &next), S_OK);
    EXPECT_EQ(next & 0xFFFFF, 5u);
    EXPECT_EQ(handler->GetContextCount(), 2u); // the base and the new one
    EXPECT_EQ(Current(handler.get()).port, &portB);
}

TEST_F(ViewerContexts, BadInputChangesNothing)
{
    ULONG id = 0;
    tagVWCONTROLLER record = Context(VWCONTROLLER_PORT, &portA);
    EXPECT_EQ(handler->PushContext(nullptr, &id), E_POINTER);
    EXPECT_EQ(handler->PushContext(&record, nullptr), E_POINTER);
    EXPECT_EQ(handler->SetContext(nullptr, &id), E_POINTER);
    EXPECT_EQ(handler->GetView(nullptr), E_POINTER);
    // An identifier that is not on the stack is no failure: both ChangeContext and RemoveContext
    // answer S_FALSE. A null record is an error even for the base context, which does exist.
    EXPECT_EQ(handler->ChangeContext(77, &record), S_FALSE);
    EXPECT_EQ(handler->ChangeContext(0, nullptr), E_POINTER);
    EXPECT_EQ(handler->RemoveContext(77), S_FALSE);
    EXPECT_EQ(handler->GetContextCount(), 1u);
    EXPECT_EQ(Current(handler.get()).port, nullptr);
    // The push that failed for want of a place for the identifier had a valid record with portA in
    // it. A count of 1 shows that it kept no reference.
    EXPECT_EQ(portA.refs.load(), 1u);
}

TEST_F(ViewerContexts, AChangeNeverReplacesTheView)
{
    ULONG id = 0;
    tagVWCONTROLLER record = Context(VWCONTROLLER_PORT, &portA);
    ASSERT_EQ(handler->PushContext(&record, &id), S_OK);
    Thing view;
    // The record asks for a new view and a new port at once. The call succeeds and applies the
    // port alone; the view is passed over without an error, and no reference to it is kept.
    tagVWCONTROLLER change = Context(VWCONTROLLER_VIEW | VWCONTROLLER_PORT, &portB);
    change.view = &view;
    ASSERT_EQ(handler->ChangeContext(id, &change), S_OK);
    const tagVWCONTROLLER now = Current(handler.get());
    EXPECT_EQ(now.port, &portB);
    EXPECT_NE(now.view, &view);
    EXPECT_EQ(view.refs.load(), 1u);
    EXPECT_EQ(portA.refs.load(), 1u); // the old port let go
}

TEST_F(ViewerContexts, TheRegistryKnowsEachShownPortAndItsOffset)
{
    // The name is set before the push because the registration made by the push carries it along
    // with the port and the offset.
    ASSERT_EQ(handler->SetSyncPortName(L"Main clock"), S_OK);
    ULONG id = 0;
    tagVWCONTROLLER record = Context(VWCONTROLLER_PORT | VWCONTROLLER_TIME, &portA, 1.5);
    ASSERT_EQ(handler->PushContext(&record, &id), S_OK);
    ASSERT_EQ(services->registered.size(), 1u);
    EXPECT_EQ(services->registered[0]->port, &portA);
    EXPECT_EQ(services->registered[0]->clock, L"Main clock");
    EXPECT_EQ(services->registered[0]->offset, 1.5);
    EXPECT_EQ(handler->GetTimeOffset(), 1.5);

    // Disabled contexts take the top one's registration back.
    EXPECT_EQ(handler->EnableContexts(FALSE), S_OK);
    // Asking for the state that already holds gives S_FALSE and does nothing more: the count of
    // one below covers both calls.
    EXPECT_EQ(handler->EnableContexts(FALSE), S_FALSE);
    EXPECT_FALSE(handler->AreContextsEnabled());
    EXPECT_EQ(services->unregistered.size(), 1u);
    EXPECT_EQ(handler->EnableContexts(TRUE), S_OK);
    // The double's list only grows, so this is one entry from the push and one from switching the
    // contexts on again.
    EXPECT_EQ(services->registered.size(), 2u);
}

TEST_F(ViewerContexts, ANewTimeInAMiddleContextReregistersThoseThatInheritIt)
{
    // From the bottom up, the stack becomes portA at 1.0, a time of 2.0 alone, a tool alone, and
    // portB at 9.0. The tool context therefore shows portA at 2.0, with the port and the time
    // taken from two different contexts.
    ULONG bottom = 0, middle = 0, inherits = 0, own = 0;
    tagVWCONTROLLER a = Context(VWCONTROLLER_PORT | VWCONTROLLER_TIME, &portA, 1.0);
    ASSERT_EQ(handler->PushContext(&a, &bottom), S_OK);
    tagVWCONTROLLER b = Context(VWCONTROLLER_TIME, nullptr, 2.0);
    ASSERT_EQ(handler->PushContext(&b, &middle), S_OK);
    tagVWCONTROLLER c = Context(VWCONTROLLER_TOOL, nullptr, 0, &tool);
    ASSERT_EQ(handler->PushContext(&c, &inherits), S_OK);
    tagVWCONTROLLER d = Context(VWCONTROLLER_PORT | VWCONTROLLER_TIME, &portB, 9.0);
    ASSERT_EQ(handler->PushContext(&d, &own), S_OK);
    // Taken after the four pushes, so that only what the change itself unregisters is counted.
    const size_t before = services->unregistered.size();

    tagVWCONTROLLER later = Context(VWCONTROLLER_TIME, nullptr, 3.0);
    ASSERT_EQ(handler->ChangeContext(middle, &later), S_OK);
    // The middle one and the tool context above it; the top one has its own port and time.
    EXPECT_EQ(services->unregistered.size(), before + 2);
    EXPECT_EQ(Current(handler.get()).port, &portB);
    EXPECT_EQ(Current(handler.get()).timeOffset, 9.0);
    // With the top context gone, the tool context shows through. It takes the new 3.0 from the
    // middle context and portA from the bottom one, so the change reached it while it was covered.
    ASSERT_EQ(handler->RemoveContext(own), S_OK);
    EXPECT_EQ(Current(handler.get()).timeOffset, 3.0);
    EXPECT_EQ(Current(handler.get()).port, &portA);
}

TEST_F(ViewerContexts, RemovingEveryContextLetsGoOfItsMembers)
{
    ULONG id = 0;
    tagVWCONTROLLER record = Context(VWCONTROLLER_PORT | VWCONTROLLER_TOOL, &portA, 0, &tool);
    ASSERT_EQ(handler->PushContext(&record, &id), S_OK);
    EXPECT_GT(portA.refs.load(), 1u);
    // The context is still on the stack here, so releasing the handler must itself drop the
    // references to the port and the tool.
    handler.reset();
    EXPECT_EQ(portA.refs.load(), 1u);
    EXPECT_EQ(tool.refs.load(), 1u);
}

// ---- The handler's own face -----------------------------------------------------------

TEST_F(ViewerContexts, TheClockNameIsAlwaysTerminated)
{
    handler->SetSyncPortName(L"Record clock");
    wchar_t whole[32];
    EXPECT_EQ(handler->GetSyncPortName(whole, 32), S_OK);
    EXPECT_STREQ(whole, L"Record clock");
    wchar_t shortBuffer[7];
    // The filler makes a missing terminator visible, as the buffer then holds no zero by chance.
    // Of its seven places, six take "Record" and the last takes the terminator; the cut text is
    // delivered along with the error.
    wmemset(shortBuffer, L'#', 7);
    EXPECT_EQ(handler->GetSyncPortName(shortBuffer, 7), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_STREQ(shortBuffer, L"Record");
    // "Record clock" has 12 characters, so 13 with the terminator. The size comes back as a
    // positive HRESULT, which SUCCEEDED accepts, so a caller has to look at the value. A real
    // buffer of length 0 is an error and not a question about the size.
    EXPECT_EQ(handler->GetSyncPortName(nullptr, 0), 13); // the characters needed with the terminator
    EXPECT_EQ(handler->GetSyncPortName(whole, 0), E_INVALIDARG);
}

TEST_F(ViewerContexts, FieldsFollowTheProjectsDominance)
{
    struct Row {
        LONG value;
        ULONG field;
    };
    // The handler starts with the dominance on (no project to read).
    for (const Row& row : {Row{0, 1}, Row{1, 2}, Row{5, 0}}) {
        VARIANT value;
        VariantInit(&value);
        // The type tag has to match the member that is filled: VT_I2 goes with iVal.
        value.vt = VT_I2;
        value.iVal = static_cast<SHORT>(row.value);
        EXPECT_EQ(handler->Notify(L"KQViewer Fields Display", 1, &value), S_OK);
        EXPECT_EQ(handler->GetField(), row.field) << row.value;
    }
    EXPECT_EQ(handler->Notify(nullptr, 0, nullptr), E_POINTER);
}

TEST_F(ViewerContexts, TheSelectionDepthNeverGoesBelowZero)
{
    // An end without a begin must leave the depth at 0. Had it gone to -1, the two begins and one
    // end that follow would give 0 instead of 1.
    handler->Notify(L"EndSelectionChanged", 0, nullptr);
    EXPECT_EQ(handler->GetSelectionDepth(), 0);
    handler->Notify(L"BeginSelectionChanged", 0, nullptr);
    handler->Notify(L"BeginSelectionChanged", 0, nullptr);
    handler->Notify(L"EndSelectionChanged", 0, nullptr);
    EXPECT_EQ(handler->GetSelectionDepth(), 1);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = 1;
    handler->Notify(L"Project Dithering For Caches", 1, &value);
    EXPECT_EQ(handler->GetDithering(), 1);
}

TEST_F(ViewerContexts, TheImageLayerLeavesInputToTheLayersAbove)
{
    // The null events show that the answer does not depend on the event: S_FALSE passes it on, as
    // a declining layer does.
    EXPECT_EQ(handler->PenEvent(nullptr), S_FALSE);
    EXPECT_EQ(handler->KeyEvent(nullptr), S_FALSE);
    EXPECT_EQ(handler->CursorEvent(nullptr), S_FALSE);
    EXPECT_EQ(handler->DropEvent(nullptr), S_FALSE);
    EXPECT_EQ(handler->CanRenderToSurface(nullptr), E_POINTER);
    // The cast only supplies an address that is not null. The handler is no surface, so this
    // pointer must not be called through.
    EXPECT_EQ(handler->CanRenderToSurface(reinterpret_cast<const IViewerSurface*>(handler.get())), S_OK);
    IEnumVWBOX2D* boxes = nullptr;
    EXPECT_EQ(handler->GetRegion(1, nullptr), E_POINTER);
    ASSERT_EQ(handler->GetRegion(1, &boxes), S_OK);
    ASSERT_NE(boxes, nullptr);
    // GetRegion hands over a reference with the enumerator, and the caller gives it back.
    boxes->Release();
    ComPtr<IKQImageCache> cache;
    EXPECT_EQ(handler->GetImageSource(IID_IKQImageCache, cache.put_void(), 0), S_OK);
    EXPECT_EQ(cache.get(), static_cast<IKQImageCache*>(handler->GetCache()));
}

TEST_F(ViewerContexts, ADisplaySwitchAskedFromAnotherThreadWaitsForTheMainThread)
{
    InstallController();
    ASSERT_EQ(handler->Create(), S_OK);
    // A short timeout, because nobody will serve this request: the main thread goes straight into
    // join and does not look at the event.
    handler->SetDisplaySwitchTimeout(20);
    // Starts as the opposite of the expected result, so a call that never assigned it would fail
    // the check. The E_FAIL of served further down works the same way.
    HRESULT unserved = S_OK;
    std::thread asker([&] {
        const GUID kind = VWDISPLAY_DUMMY;
        unserved = handler->SetPreferredDisplay(&kind);
    });
    asker.join();
    EXPECT_EQ(unserved, HRESULT_FROM_WIN32(ERROR_TIMEOUT)); // a failure, not S_FALSE

    handler->SetDisplaySwitchTimeout(10000);
    HRESULT served = E_FAIL;
    std::thread second([&] {
        const GUID kind = VWDISPLAY_DUMMY;
        served = handler->SetPreferredDisplay(&kind);
    });
    // The second thread's request signals this event and then blocks. The main thread must call
    // OnDisplaySwitchEvent before it joins; otherwise join would wait for a thread that is itself
    // waiting, until the timeout ends its call.
    ASSERT_EQ(WaitForSingleObject(handler->GetDisplaySwitchEvent(), 10000), WAIT_OBJECT_0);
    handler->OnDisplaySwitchEvent();
    second.join();
    EXPECT_EQ(served, S_OK);
    EXPECT_EQ(handler->Close(), S_OK);
}

TEST_F(ViewerContexts, APlainViewNeedsEveryChannelAndNoOverlay)
{
    InstallController();
    ASSERT_EQ(handler->Create(), S_OK);
    ULONG id = 0;
    tagVWCONTROLLER shown = Context(VWCONTROLLER_PORT, &portA);
    // The record sets just a port, yet the current context has a view afterwards, and the test
    // takes its viewer from there.
    ASSERT_EQ(handler->PushContext(&shown, &id), S_OK);
    tagVWCONTROLLER now = Current(handler.get());
    ASSERT_NE(now.view, nullptr);
    IViewer* face = nullptr;
    ASSERT_EQ(now.view->QueryInterface(IID_IViewer, reinterpret_cast<void**>(&face)), S_OK);
    // The downcast relies on the handler's view being a CKQViewer; the display setters used below
    // are called on that class.
    auto* viewer = static_cast<CKQViewer*>(face);
    // The plain state is checked first, and each setting is put back before the next one changes,
    // so every 0 below has a single cause.
    EXPECT_EQ(handler->IsPlainView(), 1);
    // The grid and safe-area settings read as written: shown means not plain.
    viewer->SetDisplayGrid(1);
    EXPECT_EQ(handler->IsPlainView(), 0);
    viewer->SetDisplayGrid(0);
    viewer->SetDisplaySafeArea(1);
    EXPECT_EQ(handler->IsPlainView(), 0);
    viewer->SetDisplaySafeArea(0);
    viewer->SetDrawBlue(0);
    EXPECT_EQ(handler->IsPlainView(), 0);
    viewer->SetDrawBlue(-1);
    // Alpha works the other way round from the colour channels: a value other than 0 spoils the
    // plain view and 0 restores it, whereas blue has to be on.
    viewer->SetDrawAlpha(64);
    EXPECT_EQ(handler->IsPlainView(), 0);
    viewer->SetDrawAlpha(0);
    EXPECT_EQ(handler->IsPlainView(), 1);
    // QueryInterface added this reference, so it is returned before the handler closes.
    face->Release();
    EXPECT_EQ(handler->Close(), S_OK);
}
