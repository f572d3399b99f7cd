// The toolbar commands against the fake command-map server: the client
// registrations of its two command maps, the customisation command's state
// bits and the host's customisation it opens, and each failure on the way.
#include "content_test_support.h"

#include "services/toolbars_commands.h"

#include <corbel/command_maps.h>
#include <corbel/cpm.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <ctrl/command_toolbar.h>

#include <tovaline_testing/desktop_double.h>
#include <tovaline_testing/fake_cmd_map_server.h>

#include <map>
#include <utility>
#include <vector>

using platform::ComPtr;

namespace {

// A server that may refuse to keep a state, fail the state query, or refuse a
// map's client.
class Server final : public tovaline_test::FakeCmdMapServer {
public:
    // When states are not kept, the report is still recorded and the call still succeeds. The
    // caller can learn that the check was dropped only by reading the state back.
    STDMETHODIMP SetCommandState(REFGUID set, REFGUID cmd, ULONG kind, LONG value) override
    {
        if (!keepStates) {
            reportedStates.push_back({kind, value});
            return S_OK;
        }
        return FakeCmdMapServer::SetCommandState(set, cmd, kind, value);
    }
    STDMETHODIMP QueryCommandState(REFGUID cmdMap, REFGUID cmd, DWORD* state) override
    {
        if (FAILED(stateResult)) {
            // The base class is bypassed on this path, so the call is logged here to keep
            // CallCount right. The caller's state is left unwritten.
            calls.push_back({"state", cmdMap, cmd});
            return stateResult;
        }
        return FakeCmdMapServer::QueryCommandState(cmdMap, cmd, state);
    }
    STDMETHODIMP CmdMapClientRegistered(REFGUID cmdMap) override
    {
        // The base runs first, so a registration is logged even when it is then refused. A map
        // with no entry in refusedMaps is accepted.
        FakeCmdMapServer::CmdMapClientRegistered(cmdMap);
        const auto refused = refusedMaps.find(cmdMap);
        return refused == refusedMaps.end() ? S_OK : refused->second;
    }
    bool keepStates = true;
    HRESULT stateResult = S_OK;
    std::map<GUID, HRESULT> refusedMaps;
};

std::wstring Key(const GUID& id)
{
    // The braced GUID text takes 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

class ToolbarCommands : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // The client registrations are kept by the host's current-properties manager.
        ComPtr<IKqCurrentProperties> cpm;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, cpm.get()), S_OK);
        m_server = new Server();
        m_desktop = new tovaline_test::DesktopDouble();
        // The desktop double accepts a request for this view. One test sets another id here to
        // make the same request fail.
        m_desktop->createdViewId = KQCMD_LegacyCustomizeToolbars;
        m_desktop->AddRef(); // the server keeps one reference, the test the other
        m_server->desktop = static_cast<IKQDesktop*>(m_desktop);
    }
    void TearDown() override
    {
        // The order matters: the client is released and the generic objects are ended while the
        // server and desktop they may call still exist. The test's own references to those two go
        // last.
        m_client.reset();
        KQTermGenericObjects();
        m_server->Release();
        m_desktop->Release();
        ContentModuleTest::TearDown();
    }
    // The process-wide object, started as the host starts it.
    void Open()
    {
        // The server has to be in place before the object is first asked for, since the object's
        // start registers with it and fails without one.
        ASSERT_EQ(m_server->Install(), S_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQToolbarsCommands, IID_IKQCmdMapClient2, m_client.put_void()), S_OK);
    }
    // The client registered for a command map, as the server finds it.
    ComPtr<IKQCmdMapClient2> Registered(const GUID& cmdMap)
    {
        ComPtr<IKQCmdMapClient2> client;
        CKQCPMHelper().GetAmbientValue(Key(cmdMap).c_str(), IID_IKQCmdMapClient2, client.put_void());
        return client;
    }
    // Runs the command through the registered client rather than m_client, so it covers the
    // registration as well as the handler.
    HRESULT Customize()
    {
        ComPtr<IKQCmdMapClient2> client = Registered(KQCMDMAP_ToolbarCustomize);
        if (!client)
            return E_NOINTERFACE;
        return client->ExecuteCmd(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize, nullptr);
    }
    // Counts the recorded "client" calls for one map; each comparison adds 0 or 1.
    int Registrations(const GUID& cmdMap) const
    {
        int n = 0;
        for (const auto& call : m_server->calls)
            n += call.what == "client" && call.first == cmdMap;
        return n;
    }

    // Plain pointers that each stand for one reference, given back in TearDown.
    Server* m_server = nullptr;
    tovaline_test::DesktopDouble* m_desktop = nullptr;
    ComPtr<IKQCmdMapClient2> m_client;
};

TEST_F(ToolbarCommands, StartingMakesItTheClientOfBothMapsAndEndingLetsGo)
{
    Open();
    EXPECT_EQ(Registrations(KQCMDMAP_ToolbarCustomize), 1);
    EXPECT_EQ(Registrations(KQCMDMAP_ComplexToolbar), 1);
    ComPtr<IKQCmdMapClient2> customize = Registered(KQCMDMAP_ToolbarCustomize);
    ComPtr<IKQCmdMapClient2> complex = Registered(KQCMDMAP_ComplexToolbar);
    ASSERT_TRUE(customize && complex);
    EXPECT_EQ(customize.get(), m_client.get());
    EXPECT_EQ(complex.get(), m_client.get());

    // Only the customisation command has a handler; enable states are not its to give.
    WORD enable = 0;
    EXPECT_EQ(m_client->GetCmdEnableState(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize, &enable), E_NOTIMPL);
    // The command id is valid but belongs to the other map. The next line does the reverse, using
    // the right map with an id that is no command, and neither may reach the desktop.
    EXPECT_EQ(m_client->ExecuteCmd(KQCMDMAP_ComplexToolbar, KQCMD_ToolbarCustomize, nullptr), E_FAIL);
    EXPECT_EQ(m_client->ExecuteCmd(KQCMDMAP_ToolbarCustomize, KQCMDMAP_ToolbarCustomize, nullptr), E_FAIL);
    EXPECT_TRUE(m_desktop->createdViewIds.empty());

    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(m_client->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    // These references are dropped before the end, but m_client still holds the object. The empty
    // lookups below therefore show that Term removed the registrations, not that the object has
    // gone.
    customize.reset();
    complex.reset();
    EXPECT_EQ(generic->Term(), S_OK);
    EXPECT_FALSE(Registered(KQCMDMAP_ToolbarCustomize));
    EXPECT_FALSE(Registered(KQCMDMAP_ComplexToolbar));
}

TEST_F(ToolbarCommands, CustomizingChecksTheCommandAndOpensTheHostsCustomisation)
{
    Open();
    m_server->Define(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize).state = 0x10; // a bit of the server's own
    ASSERT_EQ(Customize(), S_OK);
    ASSERT_EQ(m_server->reportedStates.size(), 1u);
    EXPECT_EQ(m_server->reportedStates[0], (std::pair<ULONG, LONG>{KQCMDSTATE_CHECKED, KQCMDSTATE_CHECKED}));
    // The bit already set, 0x10, must survive: 0x10 with the checked bit 0x02 added is 0x12.
    // Writing the checked state over the whole value would lose it.
    EXPECT_EQ(m_server->Find(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize)->state, 0x12u);
    EXPECT_EQ(m_server->CallCount("state"), 1);
    EXPECT_EQ(m_desktop->createdViewIds, std::vector<GUID>{KQCMD_LegacyCustomizeToolbars});
    EXPECT_EQ(m_desktop->calls, std::vector<std::string>{"create view"});
}

TEST_F(ToolbarCommands, AServerThatDoesNotKeepTheCheckOpensNothing)
{
    m_server->keepStates = false;
    Open();
    m_server->Define(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize);
    // Success although nothing opens: the state read back lacks the check, and the command simply
    // ends there.
    EXPECT_EQ(Customize(), S_OK);
    EXPECT_EQ(m_server->reportedStates.size(), 1u);
    EXPECT_EQ(m_server->CallCount("state"), 1);
    EXPECT_TRUE(m_desktop->createdViewIds.empty());
}

TEST_F(ToolbarCommands, FailuresOnTheWayAreReturned)
{
    Open();
    // The state cannot be read back.
    m_server->stateResult = E_ACCESSDENIED;
    // The check was reported, but without a readable state the command stops and hands the
    // server's error back unchanged.
    EXPECT_EQ(Customize(), E_ACCESSDENIED);
    EXPECT_TRUE(m_desktop->createdViewIds.empty());
    m_server->stateResult = S_OK;

    // The host's customisation does not run.
    m_desktop->createdViewId = GUID_NULL;
    EXPECT_EQ(Customize(), E_NOTIMPL);
    // The request did reach the desktop, which recorded it before failing.
    EXPECT_EQ(m_desktop->createdViewIds.size(), 1u);

    // The server has no desktop face to run it through.
    IUnknown* desktop = std::exchange(m_server->desktop, nullptr);
    EXPECT_EQ(Customize(), E_NOINTERFACE);
    m_server->desktop = desktop;
    // Still one, from the case before: with no desktop face the request got no further than the
    // server.
    EXPECT_EQ(m_desktop->createdViewIds.size(), 1u);
}

TEST_F(ToolbarCommands, WithoutAServerNeitherTheStartNorTheCommandSucceeds)
{
    ComPtr<IKQCmdMapServer2> none;
    // Kept as the expected value below, so the test does not depend on which error a missing
    // server gives. The fixture has made a server, but it has not been installed.
    const HRESULT missing = KQGetIKQCmdMapServer2(none.put());
    ASSERT_TRUE(FAILED(missing));
    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQToolbarsCommands, IID_IKQGeneric, generic.put_void()), S_OK);
    EXPECT_TRUE(FAILED(generic->Init()));
    ComPtr<IKQCmdMapClient2> client;
    ASSERT_EQ(generic->QueryInterface(IID_IKQCmdMapClient2, client.put_void()), S_OK);
    EXPECT_EQ(client->ExecuteCmd(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize, nullptr), missing);
    EXPECT_TRUE(m_desktop->createdViewIds.empty());
    EXPECT_EQ(generic->Term(), S_OK);
}

TEST_F(ToolbarCommands, TheSecondMapsRefusalWinsOverTheFirsts)
{
    ASSERT_EQ(m_server->Install(), S_OK);
    struct Case {
        HRESULT customize, complex, expected;
    };
    // Both maps are tried even when the first is refused. The second's error replaces the first's,
    // but its success does not erase it: the first row still returns E_ACCESSDENIED. S_FALSE
    // counts as success and comes out as S_OK.
    for (const Case& c : {Case{E_ACCESSDENIED, S_OK, E_ACCESSDENIED}, Case{S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY},
                          Case{E_ACCESSDENIED, E_OUTOFMEMORY, E_OUTOFMEMORY}, Case{S_FALSE, S_FALSE, S_OK}}) {
        // Set before Init, because that is when the server is asked to accept each map.
        m_server->refusedMaps = {{KQCMDMAP_ToolbarCustomize, c.customize}, {KQCMDMAP_ComplexToolbar, c.complex}};
        ComPtr<IKQGeneric> generic;
        // A new instance for each row, so no start is affected by the one before.
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQToolbarsCommands, IID_IKQGeneric, generic.put_void()), S_OK);
        EXPECT_EQ(generic->Init(), c.expected);
        EXPECT_EQ(generic->Term(), S_OK);
    }
}

} // namespace
