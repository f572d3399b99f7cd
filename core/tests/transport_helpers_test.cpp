#include "generic_objects_fixture.h"

#include <corbel/transport_helpers.h>

#include <platform/sync.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tovaline_test::OwnedDouble;

// ---- The host: a framework with its command-map server, and a sync manager ----------

struct SentCommand {
    GUID command;
    std::vector<CKQVariant> params; // by index
};

class ExecContext final : public OwnedDouble<IKQExecContext> {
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
        if (params.size() <= index)
            params.resize(index + 1);
        params[index] = CKQVariant(value);
        return S_OK;
    }
    std::vector<CKQVariant> params;
};

class Host final : public OwnedDouble<IKQGeneric, corbel_host::IKqFramework, corbel_host::IKQCmdMapServer2> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == corbel_host::IID_IKqFramework)
            *out = static_cast<corbel_host::IKqFramework*>(this);
        else if (iid == corbel_host::IID_IKQCmdMapServer2)
            *out = static_cast<corbel_host::IKQCmdMapServer2*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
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
        registrations.push_back({handle, sink});
        return S_OK;
    }
    STDMETHODIMP CreateExecContext(REFGUID, REFGUID, IKQExecContext** out) override
    {
        *out = new ExecContext();
        return S_OK;
    }
    STDMETHODIMP ExecCmd(REFGUID group, REFGUID command, IKQExecContext* context) override
    {
        EXPECT_EQ(group, KQCMDGROUP_TRANSPORT);
        sent.push_back({command, static_cast<ExecContext*>(context)->params});
        return S_OK;
    }

    std::vector<std::pair<HANDLE, IUnknown*>> registrations;
    std::vector<SentCommand> sent;
};

class SyncPort final : public OwnedDouble<corbel_host::IKQSyncPort> {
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
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP GetOffset(tagKQTIME* t) override
    {
        t->seconds = offset;
        return S_OK;
    }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP_(KQSyncState) GetNotificationState() override { return states; }
    STDMETHODIMP Ready(KQSyncState) override { return S_OK; }
    STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
    STDMETHODIMP_(KQSyncScrubState) GetScrubState() override { return 0; }

    HANDLE event = nullptr;
    KQSyncState states = 0;
    double offset = 0;
};

class SyncManager final : public OwnedDouble<IKQGeneric, corbel_host::IKqSyncPortManager, IKQTransport> {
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
        opened.emplace_back(name ? name : L"");
        *out = nullptr;
        if (refuse)
            return E_ACCESSDENIED;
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
        const wchar_t* asked = (c->dwFlags & KQTC_CLOCK_NAME) ? c->szClockName : L"";
        askedClock = asked;
        *c = context;
        return contextResult;
    }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP GetState(const wchar_t*, KQSyncState* state) override
    {
        *state = KQSYNC_PAUSED;
        return S_OK;
    }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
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
    EXPECT_EQ(port.SetNotifyStates(KQSYNC_STOPPED), S_OK);
    EXPECT_EQ(port.GetNTEvent(), port.GetNTEvent());
}

TEST_F(TransportTest, CommandsCarryTheClockAndTheirArguments)
{
    InstallHost();
    CKQBaseTransportHelper transport;
    const std::wstring eighty(80, L'c');
    EXPECT_EQ(transport.SetClock(eighty.c_str()), S_OK);
    EXPECT_EQ(transport.SetClock((eighty + L"c").c_str()), E_INVALIDARG);
    EXPECT_EQ(std::wstring(transport.GetClock()), eighty);
    ASSERT_EQ(transport.SetClock(L"Main"), S_OK);
    ASSERT_EQ(transport.Init(), S_OK);
    EXPECT_EQ(transport.Init(), S_FALSE);

    ASSERT_EQ(transport.CmdPlay(), S_OK);
    ASSERT_EQ(transport.CmdPlayEx(0, 0), S_OK);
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
    EXPECT_EQ(transport.CmdStop(), E_UNEXPECTED);
    EXPECT_EQ(copy.CmdStop(), S_OK);
}

TEST_F(TransportTest, ASyncPortOpensWithTheEventAndTheSink)
{
    InstallHost();
    CKQSyncPortHelper helper;
    IUnknown* sink = static_cast<IKQGeneric*>(host);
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
    EXPECT_EQ(port->event, nullptr);
    EXPECT_EQ(port->states, 0u);
    EXPECT_EQ(host->registrations.back().second, nullptr);
    EXPECT_EQ(helper.GetSyncPort(), nullptr);

    manager->refuse = true;
    EXPECT_EQ(helper.OpenPort(L"Viewer 2"), E_ACCESSDENIED);
    EXPECT_EQ(helper.GetSyncPort(), nullptr);
}

} // namespace
