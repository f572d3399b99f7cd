/*
 * Tests the transport helpers against a pretend host. Doubles for the framework, command-map
 * server, sync manager, property store, notifier and viewer controller are registered as generic
 * objects, where the helpers look them up; they answer with fixed or test-set values and record
 * what they receive. A test installs its doubles, drives a helper, and reads the records through
 * the pointers it kept. Installation has to come before the helper connects, and the registrations
 * end before the doubles are released. The closing tests check vtable positions and the shared
 * sync manager double.
 */
#include "generic_objects_fixture.h"

#include <corbel/cpm.h>
#include <corbel/node_queries.h>
#include <corbel/shell_transport.h>
#include <corbel/transport_helpers.h>
#include <tovaline_testing/sync_doubles.h>
#include <tovaline_testing/viewer_handler_double.h>
#include <tovaline_testing/vtable_slots.h>

#include <tovaline_testing/fake_cmd_map_server.h>

#include <platform/sync.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using tovaline_test::OwnedDouble;

// ---- The host: a framework with its command-map server, and a sync manager ----------

struct SentCommand {
    GUID command;
    std::vector<CKQVariant> params; // by index
};

// Carries one command's parameters: Host::GetCommandArguments creates it, the helper fills it
// through SetParam, and Host::ExecCommand copies the list out.
class ExecContext final : public tovaline_test::ExecContextStub {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetParam(ULONG index, const KQVARIANT* value) override
    {
        // Indexes may arrive in any order. Setting 2 on an empty list grows it to three entries,
        // with 0 and 1 left as default variants; setting 1 afterwards keeps the size.
        if (params.size() <= index)
            params.resize(index + 1);
        params[index] = CKQVariant(value);
        return S_OK;
    }
    std::vector<CKQVariant> params;
};

class Host final : public tovaline_test::FakeCmdMapServer, public corbel_host::IKqFramework {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // More than one base leads to IUnknown, so a plain conversion would be ambiguous.
        // Answering IUnknown through the IKQGeneric face gives the same pointer on each query,
        // which COM identity requires.
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == corbel_host::IID_IKqFramework)
            *out = static_cast<corbel_host::IKqFramework*>(this);
        else if (iid == IID_IKQCmdMapServer2)
            *out = static_cast<IKQCmdMapServer2*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return FakeCmdMapServer::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FakeCmdMapServer::Release(); }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP SetHandleNotifySink(HANDLE handle, IUnknown* sink) override
    {
        // Stores the sink as a plain pointer without a reference, for comparison. Null is recorded
        // too: that is how the closing of a port shows up.
        registrations.push_back({handle, sink});
        return S_OK;
    }
    STDMETHODIMP GetCommandArguments(REFGUID, REFGUID, IKQExecContext** out) override
    {
        *out = new ExecContext();
        // The new context's first reference goes to the caller, and a fresh object for each
        // command keeps one command's parameters out of the next.
        return S_OK;
    }
    STDMETHODIMP ExecCommand(REFGUID group, REFGUID command, IKQExecContext* context) override
    {
        EXPECT_EQ(group, KQCMDGROUP_TRANSPORT);
        // The cast holds because contexts come from GetCommandArguments above. The parameters are
        // copied so that they outlive the context, which the sender may release after this call.
        sent.push_back({command, static_cast<ExecContext*>(context)->params});
        return S_OK;
    }

    std::vector<std::pair<HANDLE, IUnknown*>> registrations;
    std::vector<SentCommand> sent;
};

class SyncPort final : public OwnedDouble<tovaline_test::SyncPortSlots> {
public:
    STDMETHODIMP SetOffset(const tagKQTIME* t) override
    {
        offset = t->seconds;
        return S_OK;
    }
    STDMETHODIMP SetTimeFormat(tagKQTIMEFORMAT, double) override { return S_OK; }
    STDMETHODIMP SetNotifyEvent(HANDLE e) override
    {
        event = e;
        return S_OK;
    }
    STDMETHODIMP NotifyAt(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP SetNotifyStates(KQSyncState s) override
    {
        states = s;
        return S_OK;
    }
    STDMETHODIMP NotifyIn(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP StopNotifyIn() override { return S_OK; }
    STDMETHODIMP_(const wchar_t*) GetName() override { return L"Viewer 1"; }
    STDMETHODIMP_(KQSyncState) GetState() override { return KQSYNC_PLAYING; }
    STDMETHODIMP GetTime(tagKQTIME* t) override
    {
        t->seconds = 12.5;
        return S_OK;
    }
    STDMETHODIMP GetOffset(tagKQTIME* t) override
    {
        t->seconds = offset;
        return S_OK;
    }
    STDMETHODIMP_(KQSyncState) GetNotificationState() override { return states; }
    STDMETHODIMP Ready(KQSyncState) override { return S_OK; }
    STDMETHODIMP_(KQSyncScrubState) GetScrubState() override { return 0; }

    HANDLE event = nullptr;
    KQSyncState states = 0;
    double offset = 0;
};

// Sync manager and transport in one object, with one port. Sinks are kept as plain pointers and
// compared, not called, so a notification that reaches a sink in tests using this double comes
// from the helper itself.
class SyncManager final
    : public OwnedDouble<IKQGeneric, tovaline_test::SyncPortManagerSlots, tovaline_test::TransportSlots> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == corbel_host::IID_IKqSyncPortManager)
            *out = static_cast<corbel_host::IKqSyncPortManager*>(this);
        else if (iid == IID_IKQTransport)
            *out = static_cast<IKQTransport*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP OpenSyncPort(const wchar_t* name, corbel_host::IKQSyncPort** out) override
    {
        // Names are recorded before the refusal check, so refused attempts appear as well. A null
        // name becomes an empty string, since std::wstring can't be built from null.
        opened.emplace_back(name ? name : L"");
        *out = nullptr;
        if (refuse)
            return E_ACCESSDENIED;
        // The caller gets a reference of its own; the manager's first one stays until the
        // destructor, so tests can still inspect the port after the helper has closed it.
        port->AddRef();
        *out = port;
        return S_OK;
    }
    STDMETHODIMP AdviseForTime(const wchar_t* clock, IKQTransportNotifySink* sink, ULONG) override
    {
        advised.push_back({clock ? clock : L"", sink});
        return S_OK;
    }
    STDMETHODIMP Unadvise(IKQTransportNotifySink* sink) override
    {
        unadvised.push_back(sink);
        return S_OK;
    }
    STDMETHODIMP SetContext(KQTransportContext* c) override
    {
        context = *c;
        return S_OK;
    }
    STDMETHODIMP GetContext(KQTransportContext* c) override
    {
        // The structure is input and output at once: the flag tells whether the caller filled in a
        // clock name, so both are read before the assignment below overwrites them.
        const wchar_t* asked = (c->dwFlags & KQTC_CLOCK_NAME) ? c->szClockName : L"";
        askedClock = asked;
        *c = context;
        // The context is written even when contextResult is a failure, so a test that sets E_FAIL
        // checks that the helper goes by the result and not by the contents.
        return contextResult;
    }
    STDMETHODIMP GetState(const wchar_t*, KQSyncState* state) override
    {
        *state = KQSYNC_PAUSED;
        return S_OK;
    }
    STDMETHODIMP GetDeviceName(wchar_t* name, ULONG capacity) override
    {
        wcsncpy(name, L"Deck A", capacity);
        return S_OK;
    }

    ~SyncManager() override { port->Release(); }

    SyncPort* port = new SyncPort();
    bool refuse = false;
    std::vector<std::wstring> opened;
    std::vector<std::pair<std::wstring, IKQTransportNotifySink*>> advised;
    std::vector<IKQTransportNotifySink*> unadvised;
    KQTransportContext context{};
    HRESULT contextResult = S_OK;
    std::wstring askedClock;
};

class TransportTest : public corbel_test::GenericObjectsTest {
protected:
    void InstallHost()
    {
        host = new Host();
        manager = new SyncManager();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<IKQGeneric*>(host)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQSyncManager, FALSE, static_cast<IKQGeneric*>(manager)), S_OK);
    }
    void TearDown() override
    {
        // The registrations go first, then the fixture's own references. Tests that skip
        // InstallHost leave both pointers null, hence the checks.
        KQTermGenericObjects();
        if (host)
            host->Release();
        if (manager)
            manager->Release();
        GenericObjectsTest::TearDown();
    }
    Host* host = nullptr;
    SyncManager* manager = nullptr;
};

// {149C9A80-C914-11CF-A4EF-00A02419032E}
DEFINE_GUID(kPlay, 0x149C9A80, 0xC914, 0x11CF, 0xA4, 0xEF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {F1A098C1-47A9-11D0-82C5-00A0243E3665}
DEFINE_GUID(kStop, 0xF1A098C1, 0x47A9, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
// {CA02D6A3-CB9B-11D2-8A1C-00A0C982DE3B}
DEFINE_GUID(kSeek, 0xCA02D6A3, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
// {CA02D6A6-CB9B-11D2-8A1C-00A0C982DE3B}
DEFINE_GUID(kPlaySpan, 0xCA02D6A6, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
// {55841D52-C931-11CF-A4EF-00A02419032E}
DEFINE_GUID(kPlayA, 0x55841D52, 0xC931, 0x11CF, 0xA4, 0xEF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);

const KQVARIANT& Param(const SentCommand& c, std::size_t i)
{
    // The cast selects CKQVariant's conversion to a const KQVARIANT pointer. There is no bounds
    // check, so i has to be below c.params.size().
    return *static_cast<const KQVARIANT*>(c.params[i]);
}

TEST_F(TransportTest, WithoutTheHostNothingIsSent)
{
    CKQBaseTransportHelper transport;
    EXPECT_EQ(transport.CmdPlay(), E_UNEXPECTED);
    EXPECT_EQ(transport.CmdSeek(1.0, 0), E_UNEXPECTED);
    EXPECT_TRUE(FAILED(transport.Init()));
    EXPECT_FALSE(transport.IsInitialized());

    CKQSyncPortHelper port;
    EXPECT_TRUE(FAILED(port.OpenPort(L"Viewer 1")));
    EXPECT_EQ(port.GetSyncPort(), nullptr);
    EXPECT_EQ(port.GetTime().GetSeconds(), 0.0);
    EXPECT_EQ(port.GetScrubState(), 1);
    EXPECT_EQ(port.GetName(), nullptr);
    EXPECT_EQ(port.NotifyIn(CKQTime(1.0)), E_UNEXPECTED);
    // Succeeds without a port because the states are kept until OpenPort passes them on, which the
    // sync port test below relies on.
    EXPECT_EQ(port.SetNotifyStates(KQSYNC_STOPPED), S_OK);
    // Asked twice to show that the helper hands out one event handle, not a new one for each call.
    EXPECT_EQ(port.GetNTEvent(), port.GetNTEvent());
}

TEST_F(TransportTest, CommandsCarryTheClockAndTheirArguments)
{
    InstallHost();
    CKQBaseTransportHelper transport;
    // The name limit is 80 characters: 81 are refused, and the refusal leaves the earlier name in
    // place.
    const std::wstring eighty(80, L'c');
    EXPECT_EQ(transport.SetClock(eighty.c_str()), S_OK);
    EXPECT_EQ(transport.SetClock((eighty + L"c").c_str()), E_INVALIDARG);
    EXPECT_EQ(std::wstring(transport.GetClock()), eighty);
    ASSERT_EQ(transport.SetClock(L"Main"), S_OK);
    ASSERT_EQ(transport.Init(), S_OK);
    EXPECT_EQ(transport.Init(), S_FALSE);

    ASSERT_EQ(transport.CmdPlay(), S_OK);
    ASSERT_EQ(transport.CmdPlayEx(0, 0), S_OK);
    // A nonzero first argument selects another command: CmdPlayEx(0, 0) goes out as kPlay like
    // CmdPlay, CmdPlayEx(1, 0) as kPlayA.
    ASSERT_EQ(transport.CmdPlayEx(1, 0), S_OK);
    ASSERT_EQ(transport.CmdPause(), S_OK);
    ASSERT_EQ(transport.CmdSeek(2.0, 0), S_OK);
    ASSERT_EQ(transport.CmdSetPlaySpan(CKQTimeSpan(1.0, 3.5)), S_OK);
    ASSERT_EQ(host->sent.size(), 6u);
    EXPECT_EQ(host->sent[0].command, kPlay);
    EXPECT_EQ(host->sent[1].command, kPlay);
    EXPECT_EQ(host->sent[2].command, kPlayA);
    EXPECT_EQ(host->sent[3].command, kStop);
    for (const SentCommand& c : host->sent) {
        ASSERT_GE(c.params.size(), 1u);
        EXPECT_EQ(Param(c, 0).vt, VT_BSTR);
        EXPECT_STREQ(Param(c, 0).bstrVal, L"Main");
    }
    const SentCommand& seek = host->sent[4];
    EXPECT_EQ(seek.command, kSeek);
    // Clock, position, then a boolean: CmdSeek(2.0, 0) becomes "Main", 2.0 and true.
    ASSERT_EQ(seek.params.size(), 3u);
    EXPECT_EQ(Param(seek, 1).vt, VT_R8);
    EXPECT_EQ(Param(seek, 1).dblVal, 2.0);
    EXPECT_EQ(Param(seek, 2).vt, VT_BOOL);
    EXPECT_TRUE(Param(seek, 2).boolVal);
    const SentCommand& span = host->sent[5];
    EXPECT_EQ(span.command, kPlaySpan);
    EXPECT_EQ(Param(span, 1).dblVal, 1.0);
    EXPECT_EQ(Param(span, 2).dblVal, 3.5);

    CKQBaseTransportHelper copy(transport); // holds its own references
    ASSERT_EQ(transport.Term(), S_OK);
    // Term puts the helper back to the state before Init, where commands give E_UNEXPECTED; the
    // copy made earlier goes on sending.
    EXPECT_EQ(transport.CmdStop(), E_UNEXPECTED);
    EXPECT_EQ(copy.CmdStop(), S_OK);
}

TEST_F(TransportTest, ASyncPortOpensWithTheEventAndTheSink)
{
    InstallHost();
    CKQSyncPortHelper helper;
    // Only the pointer's identity matters for the sink, so the host serves as one. The cast picks
    // a single path to IUnknown, and the comparison with the registration needs that same path.
    IUnknown* sink = static_cast<IKQGeneric*>(host);
    // Sink and states are given before a port exists; OpenPort then has to hand them over, which
    // the checks after it confirm.
    ASSERT_EQ(helper.SetNotifySink(sink), S_OK);
    ASSERT_EQ(helper.SetNotifyStates(KQSYNC_STOPPED | KQSYNC_PLAYING), S_OK);
    ASSERT_EQ(helper.OpenPort(L"Viewer 1"), S_OK);
    SyncPort* port = manager->port;
    EXPECT_EQ(port->event, helper.GetNTEvent());
    EXPECT_EQ(port->states, KQSYNC_STOPPED | KQSYNC_PLAYING);
    ASSERT_EQ(host->registrations.size(), 1u);
    EXPECT_EQ(host->registrations[0], std::make_pair(helper.GetNTEvent(), sink));
    EXPECT_STREQ(helper.GetName(), L"Viewer 1");
    EXPECT_EQ(helper.GetTime().GetSeconds(), 12.5);
    ASSERT_EQ(helper.SetOffset(CKQTime(3.0)), S_OK);
    EXPECT_EQ(helper.GetOffset().GetSeconds(), 3.0);

    ASSERT_EQ(helper.ClosePort(), S_OK);
    // Closing undoes the connection on both sides: the port loses its event and states, and the
    // framework is given a null sink.
    EXPECT_EQ(port->event, nullptr);
    EXPECT_EQ(port->states, 0u);
    EXPECT_EQ(host->registrations.back().second, nullptr);
    EXPECT_EQ(helper.GetSyncPort(), nullptr);

    manager->refuse = true;
    EXPECT_EQ(helper.OpenPort(L"Viewer 2"), E_ACCESSDENIED);
    EXPECT_EQ(helper.GetSyncPort(), nullptr);
}

// ---- Shell transport -------------------------------------------------------------------

// A main timeline shell: its clock name is what its viewer face reports.
class Shell final : public OwnedDouble<tovaline_test::ViewerHandlerStub> {
public:
    explicit Shell(const wchar_t* clock) { this->clock = clock; }
};

class CurrentProperties final : public corbel_test::FakeGeneric<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        VariantInit(value);
        // S_FALSE is a success code, so a caller has to look at the variant as well: it was
        // emptied above and stays VT_EMPTY for an unknown name or when no shell is set.
        if (std::wstring(name) != L"KQ Timeline Main" || !shell)
            return S_FALSE;
        value->vt = VT_UNKNOWN;
        value->punkVal = shell;
        // The variant owns what it carries, so clearing it releases one reference; this one pays
        // for that.
        shell->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    IUnknown* shell = nullptr; // the test's
};

// Counts registrations per name instead of keeping sinks. The map starts a name at 0, Register
// adds one and Unregister takes one away, so 1 means registered once and 0 means balanced.
class Notifier final : public corbel_test::FakeGeneric<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        ++registered[name];
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        --registered[name];
        return S_OK;
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t*, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo*) override
    {
        return S_OK;
    }
    std::map<std::wstring, int> registered;
};

class TimeSink final : public OwnedDouble<IKQTransportNotifySink> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP TransportNotify(KQSyncState state, double speed, const tagKQTIME* time) override
    {
        calls.push_back({state, speed, time->seconds});
        return S_OK;
    }
    struct Call {
        KQSyncState state;
        double speed, seconds;
    };
    std::vector<Call> calls;
};

class ShellTransportTest : public TransportTest {
protected:
    void InstallShell(Shell* shell)
    {
        cpm = new CurrentProperties();
        // Borrowed, not owned: the test keeps its reference to the shell and releases it itself.
        // Passing a null shell makes GetAmbientValue report that there is none.
        cpm->shell = static_cast<IViewerHandler*>(shell);
        notifier = new Notifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(cpm)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
    }
    void TearDown() override
    {
        // The base ends the generic objects' registrations, so it runs before these two doubles
        // lose the fixture's references.
        TransportTest::TearDown();
        if (cpm)
            cpm->Release();
        if (notifier)
            notifier->Release();
    }
    CurrentProperties* cpm = nullptr;
    Notifier* notifier = nullptr;
};

TEST_F(ShellTransportTest, WithoutTheMainShellInitFails)
{
    InstallHost();
    InstallShell(nullptr);
    CKQMainShellTransportHelper* helper = CKQMainShellTransportHelper::CreateInstance();
    EXPECT_TRUE(FAILED(helper->Init()));
    EXPECT_FALSE(helper->IsInitialized());
    EXPECT_EQ(helper->GetClock(), nullptr);
    tagKQTIME time{};
    EXPECT_EQ(helper->GetTime(&time), E_UNEXPECTED);
    // The cast chooses between the overloads for tagKQTIME and double. The helper is uninitialized
    // here, yet the answer is E_POINTER, so the argument is checked before the state.
    EXPECT_EQ(helper->GetTime(static_cast<tagKQTIME*>(nullptr)), E_POINTER);
    EXPECT_EQ(helper->SetContext(nullptr), E_INVALIDARG);
    // Zero shows that the failed Init left no extra reference on the helper.
    EXPECT_EQ(helper->Release(), 0u);
}

TEST_F(ShellTransportTest, OneAdvisedSinkFollowsTheMainShell)
{
    InstallHost();
    Shell* shell = new Shell(L"Main Clock");
    InstallShell(shell);
    CKQMainShellTransportHelper* helper = CKQMainShellTransportHelper::CreateInstance();
    ASSERT_EQ(helper->Init(), S_OK);
    EXPECT_STREQ(helper->GetClock(), L"Main Clock");
    EXPECT_EQ(notifier->registered[L"KQ Timeline Main"], 1);

    // Declared after the helper but alive until the end of the body, so Unadvise and Term run
    // while both still exist.
    TimeSink a, b;
    ASSERT_EQ(helper->AdviseForTime(&a), S_OK);
    EXPECT_EQ(helper->AdviseForTime(&a), S_OK);
    EXPECT_EQ(helper->AdviseForTime(&b), E_UNEXPECTED);
    EXPECT_EQ(helper->Unadvise(&b), E_UNEXPECTED);
    // One sink at a time: advising a again is accepted and forwarded, which makes two entries,
    // while b is turned away before the manager hears of it.
    ASSERT_EQ(manager->advised.size(), 2u);
    EXPECT_EQ(manager->advised[0].first, L"Main Clock");

    manager->context.tCurrent.seconds = 4.0;
    double now = 0;
    ASSERT_EQ(helper->GetTime(&now), S_OK);
    EXPECT_EQ(now, 4.0);
    // Shows that the helper put its clock's name and the matching flag in the request; without the
    // flag the double records an empty string.
    EXPECT_EQ(manager->askedClock, L"Main Clock");
    KQSyncState state = 0;
    ASSERT_EQ(helper->GetState(&state), S_OK);
    EXPECT_EQ(state, KQSYNC_PAUSED);

    // A new main shell: the sink is advised again on its clock and told the time.
    Shell* next = new Shell(L"Second Clock");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    // The variant borrows the shell and is never cleared, so no AddRef is made and next->Release()
    // below remains the single release for the creation.
    value.punkVal = static_cast<IViewerHandler*>(next);
    ASSERT_EQ(helper->Notify(L"KQ Timeline Main", 1, &value), S_OK);
    EXPECT_STREQ(helper->GetClock(), L"Second Clock");
    EXPECT_EQ(manager->unadvised.back(), &a);
    EXPECT_EQ(manager->advised.back().first, L"Second Clock");
    // Exactly one call: advising didn't notify the sink, the change of shell did, with state 0 and
    // the 4.0 still set in the manager's context.
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].state, 0u);
    EXPECT_EQ(a.calls[0].seconds, 4.0);
    // No shell: no clock, but the sink stays remembered.
    ASSERT_EQ(helper->Notify(L"KQ Timeline Main", 0, nullptr), S_OK);
    EXPECT_EQ(helper->GetClock(), nullptr);
    EXPECT_EQ(helper->Unadvise(&a), S_OK);

    ASSERT_EQ(helper->Term(), S_OK);
    EXPECT_EQ(notifier->registered[L"KQ Timeline Main"], 0);
    helper->Release();
    next->Release();
    shell->Release();
}

// Records every fine-grained notification in order.
class RecordingControl : public CKQTransportControlHelper {
public:
    std::vector<std::wstring> calls;

protected:
    HRESULT OnNotifyPlay(BOOL on) override { return Note(L"play", on); }
    HRESULT OnNotifyStop(BOOL on) override { return Note(L"stop", on); }
    HRESULT OnNotifyForward(BOOL on) override { return Note(L"forward", on); }
    HRESULT OnNotifyRewind(BOOL on) override { return Note(L"rewind", on); }
    HRESULT OnNotifyShuttle(double speed) override { return Note(L"shuttle", speed); }
    HRESULT OnNotifyPlayInOutChanged(const CKQTimeSpan& span) override
    {
        return Note(L"play span", span.GetStop().GetSeconds());
    }
    HRESULT OnNotifyDeviceSpanChanged(const CKQTimeSpan&) override { return Note(L"device span", 0); }
    HRESULT OnNotifyOffsetChanged(const CKQTime&) override { return Note(L"offset", 0); }
    HRESULT OnNotifyDeviceNameChanged(const wchar_t* name) override
    {
        calls.push_back(std::wstring(L"device ") + name);
        return S_OK;
    }

private:
    // Renders a call as text so that a whole sequence can be compared at once. BOOL widens to
    // double and %g drops trailing zeros: TRUE gives "play(1)", -2.0 gives "shuttle(-2)".
    HRESULT Note(const wchar_t* what, double value)
    {
        wchar_t text[64];
        swprintf(text, 64, L"%ls(%g)", what, value);
        calls.emplace_back(text);
        return S_OK;
    }
};

TEST_F(ShellTransportTest, RawNotificationsBecomeFineGrainedOnes)
{
    InstallHost();
    RecordingControl control;
    // No Init call is made, so the control has connected on its own by this point, which is why
    // InstallHost has to come first.
    ASSERT_TRUE(control.IsInitialized());
    const CKQTime t(1.0);
    // The refused call must record nothing, since the list isn't cleared before the next
    // comparison.
    EXPECT_EQ(control.OnTransportNotify(KQSYNC_PLAYING, 1.0, nullptr), E_POINTER);
    control.OnTransportNotify(KQSYNC_PLAYING, 1.0, &t);
    EXPECT_EQ(control.calls, std::vector<std::wstring>{L"play(1)"});
    control.calls.clear();
    control.OnTransportNotify(KQSYNC_STOPPED, 0.0, &t);
    // Leaving play reports the stop twice and then play off; the comparison fixes the count as
    // well as the order.
    EXPECT_EQ(control.calls, (std::vector<std::wstring>{L"stop(1)", L"stop(1)", L"play(0)"}));

    control.OnTransportNotify(KQSYNC_SHUTTLING, 2.0, &t);
    control.calls.clear();
    control.OnTransportNotify(KQSYNC_SHUTTLING, -2.0, &t);
    // Same state, opposite sign: the old direction goes off before the new one comes on, and the
    // speed follows.
    EXPECT_EQ(control.calls, (std::vector<std::wstring>{L"forward(0)", L"rewind(1)", L"shuttle(-2)"}));
    control.calls.clear();
    control.OnTransportNotify(KQSYNC_STOPPED, 0.0, &t);
    // Leaving shuttle switches off play and both directions, although the control was only
    // rewinding, and ends with speed 0.
    EXPECT_EQ(control.calls, (std::vector<std::wstring>{L"stop(1)", L"stop(1)", L"play(0)", L"forward(0)", L"rewind(0)",
                                                        L"shuttle(0)"}));

    // A change of the play span alone.
    control.calls.clear();
    // The flags say which fields count, so the device span and offset are absent on both sides of
    // the change and give no notification.
    manager->context.dwFlags = KQTC_VALID | KQTC_PLAY_SPAN;
    manager->context.tsPlay = static_cast<tagKQTIMESPAN>(CKQTimeSpan(1.0, 5.0));
    control.OnTransportNotify(KQSYNC_STOPPED | KQSYNC_CONTEXT_CHANGED, 0.0, &t);
    // Stop appears once because the state itself hasn't changed; the device name is reported along
    // with the changed context.
    EXPECT_EQ(control.calls, (std::vector<std::wstring>{L"play span(5)", L"device Deck A", L"stop(1)"}));
    control.calls.clear();
    // An unreadable context counts as undefined: every span that was set changes.
    manager->contextResult = E_FAIL;
    control.OnTransportNotify(KQSYNC_STOPPED | KQSYNC_CONTEXT_CHANGED, 0.0, &t);
    int spans = 0, offsets = 0;
    for (const std::wstring& call : control.calls) {
        // Calling rfind with position 0 tests for a prefix, and each bool adds 0 or 1. Searching
        // for nan anywhere in the text tolerates the differing ways libraries print it.
        spans += call.rfind(L"play span(", 0) == 0 && call.find(L"nan") != std::wstring::npos;
        offsets += call.rfind(L"offset(", 0) == 0;
    }
    EXPECT_EQ(spans, 1);
    EXPECT_EQ(offsets, 1);
}

class Viewers final : public corbel_test::FakeGeneric<IViewerController2, IID_IViewerController2> {
public:
    STDMETHODIMP SetActiveHandler(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryActiveHandler(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP RearmMonitorRefresh(IUnknown*, LONG, double, double, double, double) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyHwDisplay() override { return E_NOTIMPL; }
    STDMETHODIMP AddHandler(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveHandler(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewer(LONG index, REFIID, void** out) override
    {
        *out = nullptr;
        if (index != -1)
            return E_INVALIDARG;
        // QueryInterface supplies the caller's reference. The test has to set main before a helper
        // gets here, since it is used as it stands.
        return main->QueryInterface(IID_IViewerHandler, out);
    }
    STDMETHODIMP BringHandlerToFront(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetPreferredHwDisplay(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewerAtPoint(const tagKQSCREENPOINT*, REFIID, void**) override { return E_NOTIMPL; }
    IUnknown* main = nullptr;
};

TEST_F(ShellTransportTest, TheClockIsChosenByTheViewerShowingTheObject)
{
    InstallHost();
    Shell* shell = new Shell(L"Main Clock");
    InstallShell(shell);
    CKQAnyShellTransportHelper* helper = CKQAnyShellTransportHelper::CreateInstance();
    IUnknown* object = nullptr;

    // No viewers: no clock, and the main shell is no longer followed.
    ASSERT_EQ(helper->Init(), S_OK);
    EXPECT_TRUE(helper->IsRegisteredForShell());
    ASSERT_EQ(helper->SetObject(1, &object), S_OK);
    // An empty string, not null: the main shell helper reports null when its shell is gone, so the
    // two cases can be told apart.
    EXPECT_STREQ(helper->GetClock(), L"");
    EXPECT_FALSE(helper->IsRegisteredForShell());
    EXPECT_EQ(notifier->registered[L"KQ Timeline Main"], 0);

    // Shown in the main viewer: the main timeline's clock again.
    auto* viewers = new Viewers();
    viewers->main = static_cast<IViewerHandler*>(shell);
    // Registered after Init, so SetObject has to look for the controller when it is called.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQViewerController, FALSE, static_cast<IKQGeneric*>(viewers)), S_OK);
    ASSERT_EQ(helper->SetObject(1, &object), S_OK);
    EXPECT_STREQ(helper->GetClock(), L"Main Clock");
    EXPECT_TRUE(helper->IsRegisteredForShell());
    EXPECT_EQ(notifier->registered[L"KQ Timeline Main"], 1);
    ASSERT_EQ(helper->SetObject(0, &object), S_OK); // already following: nothing more
    EXPECT_EQ(notifier->registered[L"KQ Timeline Main"], 1);

    ASSERT_EQ(helper->Term(), S_OK);
    EXPECT_FALSE(helper->IsRegisteredForShell());
    helper->Release();
    // The viewers belong to this test and not to the fixture, so the registrations end here, ahead
    // of their release; TearDown makes the same call again.
    KQTermGenericObjects();
    viewers->Release();
    shell->Release();
}

} // namespace

namespace {

// The sync manager's faces put each operation where the host calls it.
TEST(SyncManagerFaces, OperationsSitInTheHostsSlots)
{
    using tovaline_test::SlotOf;
    using Port = corbel_host::IKQSyncPort;
    using Manager = corbel_host::IKqSyncPortManager;
    // Each row pairs a method's position in its interface's vtable with the position expected.
    // Callers built against the interface reach a method by that position, so adding, removing or
    // moving a virtual method ahead of a listed one shifts it and fails the row.
    const std::pair<std::size_t, std::size_t> slots[] = {
        {SlotOf(&IKQTransport::Seek), 14},
        {SlotOf(&IKQTransport::Subscribe), 15},
        {SlotOf(&IKQTransport::Unsubscribe), 17},
        {SlotOf(&IKQTransport::GetTransportTime), 28},
        {SlotOf(&IKQTransport::GetTransportState), 30},
        {SlotOf(&IKQTransport::GetRateAndFormat), 32},
        {SlotOf(&IKQTransport::GetSpeedPort), 38},
        {SlotOf(&Manager::OpenSyncPort), 3},
        {SlotOf(&Manager::GetCurrentSeconds), 5},
        {SlotOf(&Port::LeavePort), 10},
        {SlotOf(&Port::SetOffset), 14},
        {SlotOf(&Port::SetTimeFormat), 15},
        {SlotOf(&Port::SetNotifyEvent), 16},
        {SlotOf(&Port::SetNotifyStates), 18},
        {SlotOf(&Port::GetState), 22},
        {SlotOf(&Port::GetTime), 23},
        {SlotOf(&Port::GetSpeed), 24},
        {SlotOf(&Port::GetOffset), 25},
        {SlotOf(&Port::ReportState), 40},
        {SlotOf(&Port::SetTime), 41},
        {SlotOf(&Port::MustEndScrub), 44},
        {SlotOf(&Port::GetPlayTime), 45},
        {SlotOf(&Port::ReportPlayed), 48},
    };
    // EXPECT lets the loop go on, so one run lists every shifted row, numbered from 0.
    for (std::size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i].first, slots[i].second) << "row " << i;
}

// The shared double of the sync manager: ports by name, the transport's
// answers, and subscribers told of changes until they unsubscribe.
class TransportWatcher final : public OwnedDouble<IKQTransportNotifySink> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQTransportNotifySink)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP TransportNotify(KQSyncState state, double speed, const tagKQTIME* time) override
    {
        told.push_back({state, speed, time->seconds});
        return S_OK;
    }
    struct Told {
        KQSyncState state;
        double speed;
        double seconds;
    };
    std::vector<Told> told;
};

TEST_F(TransportTest, TheSharedSyncManagerDoubleAnswersThroughTheGenericObject)
{
    // InstallHost isn't called: this double registers itself, and the fixture's host and manager
    // stay null, which TearDown allows for.
    auto* shared = new tovaline_test::SyncManagerDouble();
    shared->transportSeconds = 4.5;
    shared->transportState = KQSYNC_PLAYING;
    shared->SetSpeed(-2.0);
    ASSERT_EQ(shared->Install(), S_OK);

    platform::ComPtr<IKQTransport> transport;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQSyncManager, IID_IKQTransport, transport.put_void()), S_OK);
    tagKQTIME time{};
    ASSERT_EQ(transport->GetTransportTime(&time), S_OK);
    EXPECT_DOUBLE_EQ(time.seconds, 4.5);
    DWORD state = 0;
    ASSERT_EQ(transport->GetTransportState(&state), S_OK);
    EXPECT_EQ(state, KQSYNC_PLAYING);
    platform::ComPtr<corbel_host::IKQSyncPort> speed;
    ASSERT_EQ(transport->GetSpeedPort(speed.put()), S_OK);
    EXPECT_DOUBLE_EQ(speed->GetSpeed(), -2.0);

    auto* watcher = new TransportWatcher();
    ASSERT_EQ(transport->Subscribe(watcher, 1), S_OK);
    shared->Notify(KQSYNC_STOPPED, 0.0, 7.0);
    ASSERT_EQ(transport->Unsubscribe(watcher), S_OK);
    shared->Notify(KQSYNC_PLAYING, 1.0, 8.0);
    // Of the two notifications, the one sent while subscribed arrives, at 7.0; the one at 8.0
    // comes after Unsubscribe.
    ASSERT_EQ(watcher->told.size(), 1u);
    EXPECT_EQ(watcher->told[0].state, KQSYNC_STOPPED);
    EXPECT_DOUBLE_EQ(watcher->told[0].seconds, 7.0);
    watcher->Release();

    platform::ComPtr<corbel_host::IKqSyncPortManager> ports;
    ASSERT_EQ(transport->QueryInterface(corbel_host::IID_IKqSyncPortManager, ports.put_void()), S_OK);
    platform::ComPtr<corbel_host::IKQSyncPort> port;
    ASSERT_EQ(ports->OpenSyncPort(L"Audio", port.put()), S_OK);
    platform::ComPtr<corbel_host::IKQSyncPort> same;
    ASSERT_EQ(ports->OpenSyncPort(L"Audio", same.put()), S_OK);
    EXPECT_EQ(port.get(), same.get()) << "one port per name";
    const tagKQTIME zero = CKQTime(0.0);
    port->SetTime(&zero);
    port->ReportState(KQSYNC_PLAYING);
    port->ReportPlayed(2, 960);
    // Read from the double's side under the same name, so these records show that the calls
    // through the interface reached that port.
    EXPECT_EQ(shared->Port(L"Audio").reports, std::vector<KQSyncState>{KQSYNC_PLAYING});
    EXPECT_EQ(shared->Port(L"Audio").setTimes, std::vector<double>{0.0});
    // If nothing was recorded, at() throws, which fails the test instead of reading past the end;
    // second is the 960 passed above.
    EXPECT_EQ(shared->Port(L"Audio").played.at(0).second, 960);
    shared->Release();
}

} // namespace
