// The property-page base and the host's transport: animated values read at
// the transport time of the objects' clock, seeks of the go-to commands, the
// automatic-key setting, and a page without a host.
#include "page_test_support.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/node_queries.h>
#include <corbel/notifier.h>
#include <corbel/shell_transport.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/sync_doubles.h>
#include <tovaline_testing/viewer_handler_double.h>

#include <cwchar>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using namespace page_test;

namespace {

using tovaline_test::OwnedDouble;

// {CA02D6A3-CB9B-11D2-8A1C-00A0C982DE3B}
DEFINE_GUID(kSeekCommand, 0xCA02D6A3, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);

// The main timeline shell: only its clock name matters here.
class MainShell final : public OwnedDouble<tovaline_test::ViewerHandlerStub> {
public:
    // InstallHost hands this shell out through the settings, and the first test expects the same
    // string back in HostTransport::advisedClock, so the two must change together.
    MainShell() { clock = L"Main Clock"; }
};

// The sync manager's transport: the time it reports and the sinks it was given.
class HostTransport final : public OwnedDouble<IKQGeneric, tovaline_test::TransportSlots> {
public:
    // Both bases carry an IUnknown, so one of them has to stand for the object's identity:
    // IID_IUnknown gets the IKQGeneric pointer here. A refused interface leaves *out null and
    // takes no reference.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IKQTransport)
            *out = static_cast<IKQTransport*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // The sink is kept as a bare pointer without AddRef, so it is good only until the page
    // unadvises. A null clock name is stored as empty text.
    STDMETHODIMP AdviseForTime(const wchar_t* clock, IKQTransportNotifySink* sink, ULONG) override
    {
        advisedClock = clock ? clock : L"";
        advised = sink;
        return S_OK;
    }
    STDMETHODIMP Unadvise(IKQTransportNotifySink* sink) override
    {
        // Only the sink now held is cleared, while the counter rises on each call. A page that
        // unadvised some other sink would leave `advised` set and be noticed.
        if (sink == advised)
            advised = nullptr;
        ++unadvised;
        return S_OK;
    }
    STDMETHODIMP GetContext(KQTransportContext* context) override
    {
        // Just the seconds are written; the other fields of the context stay as the caller left
        // them.
        context->tCurrent.seconds = seconds;
        return S_OK;
    }
    // Not zero, so that a page which asked the transport differs from one that kept its initial
    // 0.0.
    double seconds = 3.5;
    std::wstring advisedClock;
    IKQTransportNotifySink* advised = nullptr;
    int unadvised = 0;
};

// The application's settings: the main shell and the automatic-key switch.
class HostSettings final : public OwnedDouble<IKqCurrentProperties, IKQGeneric> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Here the identity pointer is the IKqCurrentProperties one, while the doubles above and
        // below choose by the same rule of one fixed base for IID_IUnknown.
        if (iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IUnknown || iid == IID_IKqCurrentProperties)
            *out = static_cast<IKqCurrentProperties*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override
    {
        // The page has to write the switch as VT_I4 under exactly this name; anything else is
        // refused and leaves autoKey as it was.
        if (std::wstring(name) != L"Set Automatic Key Mode" || value->vt != VT_I4)
            return E_INVALIDARG;
        autoKey = value->lVal;
        return S_OK;
    }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        VariantInit(value);
        // The caller receives its own reference to the shell and has to release it. With `shell`
        // null the request falls through to S_FALSE and an empty VARIANT.
        if (std::wstring(name) == L"KQ Timeline Main" && shell) {
            value->vt = VT_UNKNOWN;
            value->punkVal = static_cast<IViewerHandler*>(shell);
            shell->AddRef();
            return S_OK;
        }
        if (std::wstring(name) == L"Set Automatic Key Mode") {
            value->vt = VT_I4;
            value->lVal = autoKey;
            return S_OK;
        }
        return S_FALSE;
    }
    // The comma expression clears *out first and then yields E_NOTIMPL as the result.
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    MainShell* shell = nullptr; // the test's
    // Starts switched on, so the page's m_bAutoKey can be true only after it has read this value.
    LONG autoKey = 1;
};

// The notifier: registrations are counted by name.
class HostNotifier final : public OwnedDouble<IKQNotifier, IKQGeneric> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IUnknown || iid == IID_IKQNotifier)
            *out = static_cast<IKQNotifier*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        // A name seen for the first time starts at zero, so one Register gives 1 and a matching
        // Unregister brings it back to 0. The sink itself is not kept.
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

class PageTransport : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitGenericObjects();
        animUndo = new RecordingAnimUndo;
        // The factory captures this fixture, so TearDown must replace it with an empty one before
        // the fixture goes.
        KqSetPageObjectFactory([this](REFCLSID clsid, REFIID, void** out) -> HRESULT {
            if (clsid != CLSID_KqAnimUndo)
                return REGDB_E_CLASSNOTREG;
            // This reference belongs to the caller; the one from `new` stays with the fixture
            // until TearDown.
            animUndo->AddRef();
            *out = static_cast<IKqAnimUndo*>(animUndo);
            return S_OK;
        });
        // Both objects start with equal values, so a test that needs them to differ sets that up
        // itself, as the go-to test does with its keys.
        for (FakeObject* object : {&a, &b}) {
            object->SetDouble(kOpacity, 0.5);
            object->SetLong(kCount, 3);
            object->SetDouble(kAngle, 90);
            object->SetDouble(kPosition, 1.0);
        }
    }
    void TearDown() override
    {
        // The page goes first, while the host doubles still exist, so whatever it gives back on
        // the way out reaches live objects. It is null if a test ended before MakePage.
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->Release();
        }
        // Ends the generic objects while the fixture still holds its references, so no double is
        // deleted while it may still be registered.
        KQTermGenericObjects();
        KqSetPageObjectFactory({});
        animUndo->Release();
        if (server)
            server->Release();
        // Each double is cast to one chosen base to reach a single IUnknown. A null pointer stays
        // null through the cast, so the check below skips the doubles when InstallHost was not
        // called.
        for (IUnknown* host : std::initializer_list<IUnknown*>{static_cast<IKQGeneric*>(transport),
                                                              static_cast<IKQGeneric*>(settings),
                                                              static_cast<IKQGeneric*>(notifier),
                                                              static_cast<IViewerHandler*>(shell)})
            if (host)
                host->Release();
        OffscreenApplicationTest::TearDown();
    }
    // The host's command-map server, sync manager, settings with a main shell, and notifier.
    void InstallHost()
    {
        // Has to run before MakePage in tests that want a transport, because the page looks for
        // its host while it is being set up.
        server = new tovaline_test::FakeCmdMapServer();
        ASSERT_EQ(server->Install(), S_OK);
        transport = new HostTransport();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQSyncManager, FALSE, static_cast<IKQGeneric*>(transport)), S_OK);
        shell = new MainShell();
        settings = new HostSettings();
        // The shell is in place before the settings are registered, so the first request for the
        // main timeline already finds it.
        settings->shell = shell;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(settings)), S_OK);
        notifier = new HostNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
    }
    void MakePage()
    {
        // The objects are set before Activate, so activation already has values to read. The page
        // is activated without a parent window and not as a modal one.
        page = new TestPage;
        IUnknown* objects[] = {static_cast<IDispatch*>(&a), static_cast<IDispatch*>(&b)};
        ASSERT_EQ(page->SetObjects(2, objects), S_OK);
        RECT rect{0, 0, 200, 100};
        ASSERT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
    }
    // The seconds of every seek sent to the transport.
    std::vector<double> Seeks() const
    {
        // The seek time is the argument named "1" held as VT_R8; other arguments are passed over.
        // Seeks to 1.0 and 6.0 give {1.0, 6.0}, in the order the server stored them.
        std::vector<double> seeks;
        for (tovaline_test::FakeCmdArguments* arguments : server->arguments)
            for (auto& [name, value] : arguments->values)
                if (name == L"1" && value.vt == VT_R8)
                    seeks.push_back(value.dblVal);
        return seeks;
    }
    int SeekCommands() const
    {
        int count = 0;
        // The conditional covers the whole `&&`, so an entry adds 1 only when it is an execute and
        // its command is kSeekCommand.
        for (const tovaline_test::FakeServerCall& call : server->calls)
            count += call.what == "execute" && call.second == kSeekCommand ? 1 : 0;
        return count;
    }

    // Held by value, so they outlive the page, which TearDown releases before the members are
    // destroyed.
    FakeObject a;
    FakeObject b;
    RecordingAnimUndo* animUndo = nullptr;
    // These stay null until InstallHost or MakePage fills them, and TearDown relies on that.
    tovaline_test::FakeCmdMapServer* server = nullptr;
    HostTransport* transport = nullptr;
    HostSettings* settings = nullptr;
    HostNotifier* notifier = nullptr;
    MainShell* shell = nullptr;
    TestPage* page = nullptr;
};

TEST_F(PageTransport, AnimatedValuesAreReadAtTheTimeOfTheMainClock)
{
    InstallHost();
    MakePage();
    ASSERT_NE(page->GetTransportHelper(), nullptr);
    EXPECT_EQ(transport->advisedClock, L"Main Clock");
    EXPECT_EQ(transport->advised, page->TransportNotifySink());
    // 3.5 is HostTransport::seconds: the page took it through GetContext and then passed it on
    // when it read the object's values.
    EXPECT_DOUBLE_EQ(page->m_dCurrentTime, 3.5);
    EXPECT_DOUBLE_EQ(a.lastGetTime, 3.5);
    EXPECT_TRUE(page->m_bAutoKey);
    EXPECT_EQ(notifier->registered[L"Set Automatic Key Mode"], 1);

    // The transport's notifications move the time.
    const tagKQTIME later = CKQTime(5.0);
    // The page takes the time from the last argument: it ends at 5.0, not at the 1.0 passed beside
    // it.
    ASSERT_EQ(transport->advised->TransportNotify(KQSYNC_PLAYING, 1.0, &later), S_OK);
    EXPECT_DOUBLE_EQ(page->m_dCurrentTime, 5.0);

    // Disabling drops the transport; enabling takes it again.
    ASSERT_EQ(page->EnableNotifications()->EnablePPGNotifications(FALSE), S_OK);
    EXPECT_EQ(page->GetTransportHelper(), nullptr);
    // Null only if the page gave back the very sink it had advised, since Unadvise compares the
    // two.
    EXPECT_EQ(transport->advised, nullptr);
    EXPECT_EQ(transport->unadvised, 1);
    ASSERT_EQ(page->EnableNotifications()->EnablePPGNotifications(TRUE), S_OK);
    EXPECT_NE(page->GetTransportHelper(), nullptr);
    EXPECT_EQ(transport->advised, page->TransportNotifySink());
}

TEST_F(PageTransport, GoToCommandsSeekTheTransport)
{
    InstallHost();
    // The seek command has to be known to the server before the page sends one.
    server->Define(KQCMDGROUP_TRANSPORT, kSeekCommand);
    a.keys[kPosition] = {2.0, 6.0};
    // The earliest key belongs to the second object: of 2.0, 6.0 and 1.0 the smallest is 1.0,
    // whereas the first object alone would give 2.0.
    b.keys[kPosition] = {1.0};
    MakePage();
    const CKqControlMapEntry* entry = page->GetKqControlMap()->GetEntry(kPosition);
    ASSERT_NE(entry, nullptr);
    // The test page records seeks; the base sends them to the transport.
    EXPECT_EQ(page->CKqOlePropertyPage::SeekTransport(1.0), S_OK);
    // The qualified call bypasses the override in TestPage, so these seeks reach the command
    // server and page->seeks stays empty.
    EXPECT_EQ(page->CKqOlePropertyPage::SeekTransport(6.0), S_OK);
    EXPECT_EQ(SeekCommands(), 2);
    const std::vector<double> expected = {1.0, 6.0};
    EXPECT_EQ(Seeks(), expected);
    // Command 20 goes through the override instead and is recorded as a seek to 1.0, the first key
    // over both objects.
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(entry, 20), S_OK);
    EXPECT_EQ(page->seeks, std::vector<double>{1.0});
}

TEST_F(PageTransport, TheAutoKeyCommandFlipsTheSetting)
{
    InstallHost();
    MakePage();
    const CKqControlMapEntry* entry = page->GetKqControlMap()->GetEntry(kPosition);
    // Each command 24 writes the opposite of the current setting: 1 becomes 0, and the second one
    // restores 1.
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(entry, 24), S_OK);
    EXPECT_EQ(settings->autoKey, 0);
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(entry, 24), S_OK);
    EXPECT_EQ(settings->autoKey, 1);
}

TEST_F(PageTransport, WithoutAHostTheTimeStaysAtZero)
{
    MakePage();
    EXPECT_EQ(page->GetTransportHelper(), nullptr);
    // A missing transport is not the same as switched-off notifications: the helper is null, yet
    // they still count as enabled.
    EXPECT_TRUE(page->AreNotificationsEnabled());
    EXPECT_DOUBLE_EQ(page->m_dCurrentTime, 0.0);
    EXPECT_DOUBLE_EQ(a.lastGetTime, 0.0);
    // There are no settings to ask, so the flag stays off, unlike the 1 that HostSettings would
    // report.
    EXPECT_FALSE(page->m_bAutoKey);
    // With no command server to carry the seek, the base reports failure.
    EXPECT_EQ(page->CKqOlePropertyPage::SeekTransport(1.0), E_FAIL);
}

} // namespace
