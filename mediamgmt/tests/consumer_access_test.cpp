/*
 * Checks the free functions through which a process reaches a consumer manager, local or named by
 * configuration, and those that send it numbered debug commands. The fixture gives each test a
 * registry in a folder of its own, and the tests write server addresses there and read the names
 * back. The local manager is shared by the whole process: the getter makes it, later calls return
 * the same object, and the validate function checks or releases it. Running mode and manager
 * therefore outlive a test unless the fixture's teardown resets them.
 */
#include <vusk/consumer_manager.h>

#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>

#include <platform/env.h>
#include <platform/variant.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

class AccessTest : public ::testing::Test {
protected:
    // The registry variable is set before the generic objects are ended and made again, so objects
    // left from an earlier test do not carry over into this one's registry.
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk-access");
        setenv("TOVALINE_REGISTRY", (m_folder / "registry").c_str(), 1);
        KQTermGenericObjects();
        KQInitGenericObjects();
        tovaline_test::InstallBuildRecord();
    }
    // Releases a process-wide manager that a test may have left and puts back the interactive
    // mode, as one test switches to the server mode. The error code keeps a failed removal of the
    // folder from throwing.
    void TearDown() override
    {
        VUSKValidateConsumerManager(VUSK_VALIDATE_RELEASE);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        KQTermGenericObjects();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // A failed assertion in here returns from this helper alone; the calling test goes on with the
    // value unset and fails at its own expectation.
    void Configure(const wchar_t* category, const wchar_t* value, const std::wstring& text)
    {
        wchar_t family[520] = {};
        ASSERT_EQ(KQConstructVersionRegKey(category, nullptr, family, 520), S_OK);
        tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, family, value, text);
    }
    std::filesystem::path m_folder;
};

TEST_F(AccessTest, OnlyThisMachineServesObjects)
{
    platform::ComPtr<IUnknown> object;
    EXPECT_EQ(VUSKGetDCOMObject(L"elsewhere", CLSID_VUSKConsumerManager, IID_IUnknown, object.put_void()),
              HRESULT_FROM_WIN32(ERROR_BAD_NETPATH));
    EXPECT_FALSE(object);
    EXPECT_EQ(VUSKGetDCOMObject(nullptr, CLSID_VUSKConsumerManager, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(VUSKGetConsumerManager(L"elsewhere", IID_IVUSKConsumerManager, object.put_void()),
              HRESULT_FROM_WIN32(ERROR_BAD_NETPATH));
}

TEST_F(AccessTest, ServerNamesComeFromConfiguredUrlsWhole)
{
    wchar_t name[16] = L"x";
    // Sixteen characters is the smallest buffer taken: 15 is refused outright, and the old content
    // "x" is cleared even then. With 16 the call gets as far as finding that no server is
    // configured.
    EXPECT_EQ(VUSKGetConsumerManagerMachineName(name, 15), E_INVALIDARG);
    EXPECT_EQ(name[0], L'\0');
    EXPECT_EQ(VUSKGetConsumerManagerMachineName(name, 16), VUSK_E_NO_CONSUMER_MANAGER_MACHINE);

    // The host ends at the port or path, so "indexer:427/x" gives "indexer". The second host has
    // 18 characters and needs 19 with its terminator; it fails instead of being cut to fit 16.
    // Another service type and an empty host both count as no machine.
    struct Case {
        const wchar_t* url;
        HRESULT expected;
        const wchar_t* host;
    } cases[] = {
        {L"service:kqcm.vorn:dcom://indexer:427/x", S_OK, L"indexer"},
        {L"service:kqcm.vorn:dcom://ABCDEFGHIJKLMNOPQR", HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), L""},
        {L"service:other:dcom://indexer", VUSK_E_NO_CONSUMER_MANAGER_MACHINE, L""},
        {L"service:kqcm.vorn:dcom://", VUSK_E_NO_CONSUMER_MANAGER_MACHINE, L""},
    };
    for (const auto& c : cases) {
        Configure(L"vusk\\ConsumerManager", L"Server", c.url);
        EXPECT_EQ(VUSKGetConsumerManagerMachineName(name, 16), c.expected) << platform::ToUtf8(c.url);
        // The buffer is reused between the cases, so an empty host here also shows that a failure
        // clears the name found before.
        EXPECT_STREQ(name, c.host);
    }

    Configure(L"vusk\\Servers", L"Machines",
              L"service:vusk.vorn:dcom://one;short;service:vusk.vorn:dcom://two:80;service:kqcm.vorn:dcom://three");
    wchar_t* names = nullptr;
    ASSERT_EQ(VUSKGetServerMachineNames(&names), S_OK);
    // A separator precedes each name. The entry "short" and the address of the other service type
    // are skipped, and the port of "two" is dropped.
    EXPECT_STREQ(names, L";one;two");
    CoTaskMemFree(names);
    EXPECT_EQ(VUSKGetServerMachineNames(nullptr), E_POINTER);
}

TEST_F(AccessTest, TheLocalConsumerManagerIsMadeOnceAndReleased)
{
    EXPECT_EQ(VUSKValidateConsumerManager(static_cast<tagVUSKValidateAction>(3)), E_INVALIDARG);
    EXPECT_EQ(VUSKValidateConsumerManager(VUSK_VALIDATE_CHECK), E_NOINTERFACE);
    platform::ComPtr<IVUSKConsumerManager> first, second;
    // S_FALSE is the answer for a local manager, on the making call as well as on the next one,
    // which returns the same pointer.
    ASSERT_EQ(VUSKGetConsumerManager(IID_IVUSKConsumerManager, first.put_void()), S_FALSE);
    ASSERT_EQ(VUSKGetConsumerManager(IID_IVUSKConsumerManager, second.put_void()), S_FALSE);
    EXPECT_EQ(first.get(), second.get());
    tagVUSKMonitorRootArray roots{};
    EXPECT_EQ(first->GetRoots(&roots), S_OK); // initialised
    VUSKReleaseMonitorRootArray(roots);
    EXPECT_EQ(VUSKValidateConsumerManager(VUSK_VALIDATE_CHECK), S_FALSE);
    const wchar_t* paths[] = {nullptr};
    EXPECT_EQ(VUSKWaitForIndexing(paths, 0, 0), E_INVALIDARG);
    std::wstring folder = platform::FromUtf8(m_folder.string());
    const wchar_t* outside[] = {folder.c_str()};
    // The manager has no roots here, so the folder lies outside them and there is nothing to wait
    // for.
    EXPECT_EQ(VUSKWaitForIndexing(outside, 1, 5000), S_OK);
    EXPECT_EQ(VUSKValidateConsumerManager(VUSK_VALIDATE_RELEASE), S_OK);
    // The test's references keep the object alive past the release, so it can still be called and
    // answers that its work has ended.
    EXPECT_EQ(first->GetRoots(&roots), E_ABORT); // terminated

    // A service with no consumer manager of its own gets none on a worker thread.
    KQSetRunningMode(KQRUNMODE_SERVER);
    // Starts as a success so that a call that did not run would fail the check; join makes the
    // thread's result readable here.
    HRESULT hr = S_OK;
    std::thread([&] {
        platform::ComPtr<IVUSKConsumerManager> none;
        hr = VUSKGetConsumerManager(IID_IVUSKConsumerManager, none.put_void());
    }).join();
    EXPECT_EQ(hr, E_NOINTERFACE);
}

// Records the commands it is sent and answers each with a fixed result.
class Receiver final : public tovaline_test::FixtureObject<IVUSKDebug> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IVUSKDebug)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IVUSKDebug*>(this);
        AddRef();
        return S_OK;
    }
    // The result is initialised first, since the caller's variant may hold anything. Commands 3, 4
    // and 9 return a value, 15 returns S_FALSE, and the last parameter is kept when it is a text.
    STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result) override
    {
        commands.push_back(command);
        counts.push_back(count);
        if (count && params[count - 1].vt == VT_BSTR && params[count - 1].bstrVal)
            lastText = params[count - 1].bstrVal;
        VariantInit(result);
        if (command == 3) {
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
        } else if (command == 4 || command == 9) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(L"answer");
        }
        return command == 15 ? S_FALSE : S_OK;
    }
    std::vector<ULONG> commands, counts;
    std::wstring lastText;
};

TEST_F(AccessTest, DebugWrappersSendTheirNumberedCommands)
{
    Receiver receiver;
    const tagVUSKChannel channel{{0x11, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, KQ_MT_IMAGE};
    const GUID source = {0x22, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const BYTE label[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(VUSKSetCMDPeerInfo(&receiver, channel, source, L"name", nullptr), E_POINTER);
    EXPECT_EQ(VUSKSetCMDPeerInfo(&receiver, channel, source, L"name", label), S_OK);
    EXPECT_EQ(receiver.lastText, platform::GuidToString(platform::GuidFromBytes(label)));
    EXPECT_EQ(VUSKIsProcessedEffectChannel(&receiver, channel), S_OK);
    BSTR identity = nullptr;
    EXPECT_EQ(VUSKGetIdentity(&receiver, &identity), S_OK);
    EXPECT_STREQ(identity, L"answer");
    SysFreeString(identity);
    EXPECT_EQ(VUSKCompact(&receiver), S_OK);
    EXPECT_EQ(VUSKScanStarted(&receiver, 0), E_INVALIDARG);
    EXPECT_EQ(VUSKScanStarted(&receiver, 7), S_OK);
    EXPECT_EQ(VUSKScanEnded(&receiver, 7), S_OK);
    BSTR paths = nullptr;
    EXPECT_EQ(VUSKClipnameToStoragePaths(&receiver, KQ_MT_IMAGE, L"clip", &paths), S_OK);
    SysFreeString(paths);
    EXPECT_EQ(VUSKIsScanning(&receiver), S_FALSE);
    // The calls with a null label and with scan number 0 left no trace here, so they were refused
    // before anything was sent. The two lists run in step: command 0 took five parameters, command
    // 3 took two.
    EXPECT_EQ(receiver.commands, (std::vector<ULONG>{0, 3, 4, 6, 7, 8, 9, 15}));
    EXPECT_EQ(receiver.counts, (std::vector<ULONG>{5, 2, 0, 0, 1, 1, 2, 0}));
    EXPECT_EQ(VUSKCompact(nullptr), E_POINTER);
    tovaline_test::CountedUnknown mute;
    EXPECT_EQ(VUSKCompact(&mute), E_NOINTERFACE);

    // The consumer manager answers commands 4 and 5 itself.
    platform::ComPtr<IVUSKConsumerManager> manager;
    ASSERT_EQ(VUSKCreateConsumerManager(IID_IVUSKConsumerManager, manager.put_void()), S_OK);
    EXPECT_EQ(VUSKGetIdentity(manager.get(), &identity), S_OK);
    EXPECT_GT(SysStringLen(identity), 0u);
    SysFreeString(identity);
    // The real manager does not handle this command, and the wrapper passes its answer through.
    EXPECT_EQ(VUSKScanStarted(manager.get(), 1), E_NOTIMPL);
}

} // namespace
