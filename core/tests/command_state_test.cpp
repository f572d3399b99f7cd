// Command-state notifications (their names, their parse, delivery through the
// process's notifier) and the command-map clients kept in the
// current-properties manager.

#include "command_doubles.h"

#include <corbel/command_state.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using corbel_test::CmdMapServerDouble;
using corbel_test::CountedUnknown;
using corbel_test::CurrentPropertiesDouble;

constexpr GUID kMap = {0xABCDEF01, 0x2345, 0x6789, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
constexpr GUID kCmd = {0x0000FACE, 0xBEEF, 0x0001, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xA0, 0xB0}};
constexpr const wchar_t* kName =
    L"CommandState {ABCDEF01-2345-6789-ABCD-EF0123456789} {0000FACE-BEEF-0001-0A0B-0C0D0E0FA0B0}";

// A notifier that delivers each notification to the sinks registered for its name.
class DeliveringNotifier final : public corbel_test::FakeGeneric<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        return sinks[name].insert(sink).second ? S_OK : S_FALSE;
    }
    STDMETHODIMP Unregister(IKqNotifySink* sink, const wchar_t* name) override
    {
        return sinks[name].erase(sink) ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryRegister(const wchar_t* name) override { return sinks[name].empty() ? S_FALSE : S_OK; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        notified.emplace_back(name);
        if (sinks[name].empty())
            return S_FALSE;
        for (IKqNotifySink* sink : sinks[name])
            sink->Notify(name, count, values);
        return S_OK;
    }
    std::map<std::wstring, std::set<IKqNotifySink*>> sinks;
    std::vector<std::wstring> notified;
};

class StateSink final : public tovaline_test::FixtureObject<IKqNotifySink> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*) override
    {
        GUID map{}, cmd{};
        EXPECT_EQ(KQGetGUIDsFromCommandStateNotificationString(name, &map, &cmd), S_OK);
        heard.push_back({map, cmd});
        return S_OK;
    }
    std::vector<std::pair<GUID, GUID>> heard;
};

class CommandState : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        corbel_test::GenericObjectsTest::SetUp();
        notifier = new DeliveringNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQNotifier*>(notifier)), S_OK);
    }
    void TearDown() override
    {
        notifier->Release();
        corbel_test::GenericObjectsTest::TearDown();
    }
    DeliveringNotifier* notifier = nullptr;
};

TEST_F(CommandState, AChangeReachesTheSinksOfItsCommandUnderItsExactName)
{
    StateSink sink;
    StateSink other;
    constexpr GUID kOtherCmd = {0x0000FACF, 0xBEEF, 0x0001, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xA0, 0xB0}};
    ASSERT_EQ(KQRegisterForCommandStateNotification(kMap, kCmd, &sink), S_OK);
    ASSERT_EQ(KQRegisterForCommandStateNotification(kMap, kOtherCmd, &other), S_OK);
    EXPECT_EQ(notifier->sinks.count(kName), 1u);

    EXPECT_EQ(KQNotifyCommandStateChange(kMap, kCmd), S_OK);
    ASSERT_EQ(notifier->notified.size(), 1u);
    EXPECT_EQ(notifier->notified[0], kName);
    ASSERT_EQ(sink.heard.size(), 1u);
    EXPECT_EQ(sink.heard[0].first, kMap);
    EXPECT_EQ(sink.heard[0].second, kCmd);
    EXPECT_TRUE(other.heard.empty());

    // The helper's answers come back unchanged (a second registration is no failure to it).
    EXPECT_EQ(KQRegisterForCommandStateNotification(kMap, kCmd, &sink), S_OK);
    EXPECT_EQ(KQUnregisterForCommandStateNotification(kMap, kCmd, &sink), S_OK);
    EXPECT_EQ(KQUnregisterForCommandStateNotification(kMap, kCmd, &sink), S_FALSE);
    EXPECT_EQ(KQNotifyCommandStateChange(kMap, kCmd), S_FALSE);
    EXPECT_EQ(sink.heard.size(), 1u);

    EXPECT_EQ(KQRegisterForCommandStateNotification(kMap, kCmd, nullptr), E_POINTER);
    EXPECT_EQ(KQUnregisterForCommandStateNotification(kMap, kCmd, nullptr), E_POINTER);
    KQUnregisterForCommandStateNotification(kMap, kOtherCmd, &other);
}

TEST(CommandStateName, ParsedBackOnlyWhenItIsExactlyTheWordAndTwoGuids)
{
    const std::wstring lower =
        L"CommandState {abcdef01-2345-6789-abcd-ef0123456789} {0000face-beef-0001-0a0b-0c0d0e0fa0b0}";
    const std::wstring longToken = L"CommandState {" + std::wstring(300, L'A') + L"} " + std::wstring(kName + 52);
    struct Case {
        std::wstring name;
        HRESULT result;
    } cases[] = {
        {kName, S_OK},
        {lower, S_OK},
        {L"CommandState {ABCDEF01-2345-6789-ABCD-EF0123456789}", E_INVALIDARG},
        {L"CommandState {ABCDEF01-2345-6789-ABCD-EF0123456789} ", E_INVALIDARG},
        {std::wstring(kName) + L" ", E_INVALIDARG},
        {L" " + std::wstring(kName).substr(1), E_INVALIDARG},
        {L"CommandState  ABCDEF01-2345-6789-ABCD-EF0123456789} {0000FACE-BEEF-0001-0A0B-0C0D0E0FA0B0}", E_INVALIDARG},
        {L"CommandState {ABCDEF01-2345-6789-ABCD-EF0123456789} {0000FACE-BEEF-0001-0A0B-0C0D0E0FA0B0 ", E_INVALIDARG},
        {L"CommandState {ABCDEF01-2345-6789-ABCD-EF01234567XY} {0000FACE-BEEF-0001-0A0B-0C0D0E0FA0B0}", E_INVALIDARG},
        {L"Commandstate {ABCDEF01-2345-6789-ABCD-EF0123456789} {0000FACE-BEEF-0001-0A0B-0C0D0E0FA0B0}", E_INVALIDARG},
        {longToken, E_INVALIDARG},
        {L"CommandState", E_INVALIDARG},
        {L"", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        GUID map = GUID_NULL;
        GUID cmd = GUID_NULL;
        EXPECT_EQ(KQGetGUIDsFromCommandStateNotificationString(c.name.c_str(), &map, &cmd), c.result) << c.name.size();
        EXPECT_EQ(map, c.result == S_OK ? kMap : GUID_NULL);
        EXPECT_EQ(cmd, c.result == S_OK ? kCmd : GUID_NULL);
    }
    GUID g{};
    EXPECT_EQ(KQGetGUIDsFromCommandStateNotificationString(kName, nullptr, &g), E_POINTER);
    EXPECT_EQ(KQGetGUIDsFromCommandStateNotificationString(kName, &g, nullptr), E_POINTER);
}

TEST(CommandStateName, WithoutANotifierEveryCallFails)
{
    KQTermGenericObjects();
    StateSink sink;
    EXPECT_TRUE(FAILED(KQRegisterForCommandStateNotification(kMap, kCmd, &sink)));
    EXPECT_TRUE(FAILED(KQNotifyCommandStateChange(kMap, kCmd)));
}

// ---- Client sinks -------------------------------------------------------------

class Client2 final : public tovaline_test::FixtureObject<IKQCmdMapClient2> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ExecuteCmd(REFGUID, REFGUID, IKQExecContext*) override { return S_OK; }
    STDMETHODIMP GetCmdEnableState(REFGUID, REFGUID, WORD*) override { return E_NOTIMPL; }
    ULONG Refs()
    {
        AddRef();
        return Release();
    }
};

class ClientSinks : public corbel_test::CurrentPropertiesTest {
protected:
    const VARIANT* Stored()
    {
        const auto it = cpm->values.find(platform::GuidToString(kMap));
        return it == cpm->values.end() ? nullptr : &it->second;
    }
};

TEST_F(ClientSinks, AClientIsKeptUnderItsMapAndLetGoAgain)
{
    Client2 client;
    // Without a server, version 2 stores the client and answers the server lookup's failure.
    const HRESULT registered = KQRegisterCmdMapClientNotifySink2(kMap, &client);
    EXPECT_TRUE(FAILED(registered));
    ASSERT_NE(Stored(), nullptr);
    EXPECT_EQ(Stored()->vt, VT_UNKNOWN);
    EXPECT_EQ(Stored()->punkVal, static_cast<IUnknown*>(&client));
    EXPECT_EQ(client.Refs(), 2u);

    EXPECT_EQ(KQUnRegisterCmdMapClientNotifySink(kMap), S_OK);
    ASSERT_NE(Stored(), nullptr);
    EXPECT_EQ(Stored()->vt, VT_UNKNOWN);
    EXPECT_EQ(Stored()->punkVal, nullptr);
    EXPECT_EQ(client.Refs(), 1u);

    // Version 1 needs no server.
    auto* first = reinterpret_cast<IKQCmdMapClient*>(static_cast<IKQCmdMapClient2*>(&client));
    EXPECT_EQ(KQRegisterCmdMapClientNotifySink(kMap, first), S_OK);
    EXPECT_EQ(client.Refs(), 2u);
    EXPECT_EQ(KQUnRegisterCmdMapClientNotifySink(kMap), S_OK);
    EXPECT_EQ(client.Refs(), 1u);

    const int sets = cpm->sets;
    EXPECT_EQ(KQRegisterCmdMapClientNotifySink(kMap, nullptr), E_POINTER);
    EXPECT_EQ(KQRegisterCmdMapClientNotifySink2(kMap, nullptr), E_POINTER);
    EXPECT_EQ(cpm->sets, sets);
}

TEST_F(ClientSinks, VersionTwoTellsTheServerWhichMapGotAClient)
{
    auto* server = new CmdMapServerDouble();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQCmdMapServer, FALSE, static_cast<IKQGeneric*>(server)), S_OK);
    server->clientRegisteredResult = 0x00040003;
    Client2 client;
    EXPECT_EQ(KQRegisterCmdMapClientNotifySink2(kMap, &client), 0x00040003);
    ASSERT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(server->calls[0].what, "client");
    EXPECT_EQ(server->calls[0].first, kMap);
    KQUnRegisterCmdMapClientNotifySink(kMap);
    server->Release();
}

TEST_F(ClientSinks, UnregisteringAMapThatNeverHadAClientWritesNothing)
{
    EXPECT_EQ(KQUnRegisterCmdMapClientNotifySink(kMap), S_FALSE);
    EXPECT_EQ(cpm->sets, 0);
    EXPECT_EQ(Stored(), nullptr);
}

TEST(ClientSinksWithoutManager, TheLookupsFailureIsAnswered)
{
    KQTermGenericObjects();
    Client2 client;
    EXPECT_TRUE(FAILED(KQRegisterCmdMapClientNotifySink2(kMap, &client)));
    EXPECT_TRUE(FAILED(KQUnRegisterCmdMapClientNotifySink(kMap)));
    EXPECT_EQ(client.Refs(), 1u);
}

} // namespace
