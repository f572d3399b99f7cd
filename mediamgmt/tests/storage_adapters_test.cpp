#include "pci_devices.h"

#include <vusk/storage_adapters.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Streams = std::array<uint32_t, 12>;

// A machine of the test's making: its PCI device folder and its registry.
class StorageAdapters : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk_adapters");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        std::filesystem::create_directories(m_folder / "pci");
        vusk::ResetStorageAdapters(m_folder / "pci");
    }
    void TearDown() override
    {
        vusk::ResetStorageAdapters();
        std::filesystem::remove_all(m_folder);
    }

    void AddDevice(const std::string& address, const char* vendor, const char* device, bool driver = true)
    {
        const auto folder = m_folder / "pci" / address;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "vendor") << vendor << "\n";
        std::ofstream(folder / "device") << device << "\n";
        if (driver)
            std::filesystem::create_directories(folder / "driver");
    }

    static Streams MaxStream(KQHwStorageAdapter adapter, KQHwStorage storage)
    {
        STREAMS_SIZING sizing;
        std::fill(std::begin(sizing.streams), std::end(sizing.streams), 0xEFEFEFEFu);
        EXPECT_EQ(KQHWGetMaxStream(adapter, storage, &sizing), S_OK);
        Streams streams;
        std::copy(std::begin(sizing.streams), std::end(sizing.streams), streams.begin());
        return streams;
    }

    // Every adapter of the machine with the values of its storages.
    static std::vector<std::pair<std::wstring, std::vector<KQHwStorage>>> Enumerated()
    {
        std::vector<std::pair<std::wstring, std::vector<KQHwStorage>>> adapters;
        wchar_t name[64];
        KQHwStorageAdapter adapter = 0;
        for (int i = 0; KQHWEnumAdapters(i, name, 64, &adapter) == S_OK; ++i) {
            std::vector<KQHwStorage> storages;
            KQHwStorage storage = 0;
            wchar_t storageName[64];
            for (int j = 0; KQHWEnumStorages(adapter, j, storageName, 64, &storage) == S_OK; ++j)
                storages.push_back(storage);
            adapters.emplace_back(name, storages);
        }
        return adapters;
    }

    std::filesystem::path m_folder;
};

constexpr Streams kDefault = {8, 8, 4, 2, 2, 2, 4, 4, 4, 2, 2, 2};
constexpr Streams kGeneric = {4, 4, 4, 2, 2, 2, 2, 2, 2, 1, 1, 1};

TEST_F(StorageAdapters, AMachineWithoutCardsHasTheThreeAdaptersThatNeedNone)
{
    // A card of the catalogue without a driver, and a card of nobody's, are not counted.
    AddDevice("0000:03:00.0", "0x10df", "0xf085", false);
    AddDevice("0000:04:00.0", "0x8086", "0x1234");
    const std::vector<std::pair<std::wstring, std::vector<KQHwStorage>>> expected = {
        {L"Generic Adapter", {0x1}}, {L"CIFS Network", {0x1}}, {L"Intel Pro/1000Mt", {0x1, 0x1000000}}};
    EXPECT_EQ(Enumerated(), expected);
    wchar_t cut[5];
    KQHwStorageAdapter value = 0;
    EXPECT_EQ(KQHWEnumAdapters(1, cut, 5, &value), S_OK);
    EXPECT_STREQ(cut, L"CIFS");
    EXPECT_EQ(value, 0x20u);
    EXPECT_EQ(KQHWEnumStorages(0x200, 0, cut, 5, &value), S_FALSE);

    EXPECT_EQ(MaxStream(0x200, 0x2), kDefault);
    EXPECT_EQ(MaxStream(0x1, 0x1), kGeneric);
    // Without the switch, the network adapter streams nothing: every position is raised to 1.
    EXPECT_EQ(MaxStream(0x20, 0x1), (Streams{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(StorageAdapters, TheRealtimeSwitchGivesTheNetworkAdapterGenericStreams)
{
    wchar_t family[260] = {};
    ASSERT_EQ(KQConstructVersionRegKey(L"vusk", nullptr, family, 260), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, family, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    ASSERT_EQ(RegSetValueExW(key, L"Use CIFS_Realtime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(MaxStream(0x20, 0x1), kGeneric);
}

TEST_F(StorageAdapters, PresentCardsBringTheirStoragesAndLimits)
{
    AddDevice("0000:05:00.0", "0x10df", "0xf085");
    AddDevice("0000:00:1f.0", "0x1077", "0x2312");
    // The card on bus 0 is found as well as the one on bus 5.
    uint32_t bus = 99;
    EXPECT_EQ(KQHWGetAdapterBusInfo(0x200, 0, &bus), S_OK);
    EXPECT_EQ(bus, 5u);
    EXPECT_EQ(KQHWGetAdapterBusInfo(0x4, 0, &bus), S_OK);
    EXPECT_EQ(bus, 0u);
    EXPECT_TRUE(KQHWIsAdapterPresent(0x4));
    EXPECT_EQ(KQHWGetAdapterBusInfo(0x20, 0, &bus), S_FALSE);
    EXPECT_EQ(bus, 0u);
    EXPECT_EQ(KQHWGetAdapterBusInfo(0x80, 0, &bus), E_FAIL);
    EXPECT_EQ(KQHWGetAdapterBusInfo(0x2, 0, &bus), E_FAIL);
    // Any token of the list may match.
    EXPECT_EQ(KQHWFindPCIBusFromString(L"VEN_1425&DEV_0022;VEN_10DF&DEV_F085;", &bus), S_OK);
    EXPECT_EQ(bus, 5u);
    EXPECT_EQ(KQHWFindPCIBusFromString(nullptr, &bus), E_INVALIDARG);

    EXPECT_EQ(MaxStream(0x200, 0x2), (Streams{2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(MaxStream(0x4, 0x10000000), (Streams{7, 6, 4, 2, 2, 2, 4, 3, 2, 1, 1, 1}));
    // A storage the adapter cannot serve adds no limit of its own.
    EXPECT_EQ(MaxStream(0x4, 0x10), kDefault);

    const auto adapters = Enumerated();
    ASSERT_EQ(adapters.size(), 5u);
    EXPECT_EQ(adapters[1].first, L"Atto 3321");
    EXPECT_EQ(adapters[1].second.size(), 16u);
    EXPECT_EQ(adapters[2].first, L"Emulex LP850");
}

TEST_F(StorageAdapters, AnAbsentFibreCardGivesWayToAPresentOne)
{
    AddDevice("0000:02:00.0", "0x1077", "0x2312");
    struct Case {
        KQHwStorageAdapter adapter;
        KQHwStorage storage;
        HRESULT result;
        KQHwStorageAdapter after;
    };
    const Case cases[] = {
        {0x2, 0x200, S_FALSE, 0x4}, // absent, replaced by the present "Atto 3321"
        {0x4, 0x200, S_FALSE, 0x4}, // present and fitting
        {0x1, 0x2, E_FAIL, 0x1},    // the generic adapter is outside the storage's mask
        {0x2, 0x1, E_FAIL, 0x2},    // the generic storage is outside the set that may move
        {0x8, 0x10, E_FAIL, 0x8},   // absent and not of the fibre family
        {0x800, 0x1000000, S_FALSE, 0x800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter);
        KQHwStorageAdapter adapter = c.adapter;
        EXPECT_EQ(KQHWCheckAndFixAdapterAndStorage(&adapter, &c.storage), c.result);
        EXPECT_EQ(adapter, c.after);
    }
    KQHwStorage storage = 0x200;
    EXPECT_EQ(KQHWCheckAndFixAdapterAndStorage(nullptr, &storage), E_INVALIDARG);
}

TEST_F(StorageAdapters, NamesMatchWithoutCaseAndAliasesGiveTheCanonicalName)
{
    KQHwStorageAdapter adapter = 0;
    wchar_t canonical[64];
    EXPECT_TRUE(KQHWParseAdapterName(L"emulex lp850", &adapter, canonical));
    EXPECT_EQ(adapter, 0x200u);
    EXPECT_STREQ(canonical, L"Emulex LP850");
    EXPECT_FALSE(KQHWParseAdapterName(L"Emulex", &adapter, canonical));
    KQHwStorage storage = 0;
    EXPECT_TRUE(KQHWParseStorageName(L"firewire drive", &storage, canonical));
    EXPECT_EQ(storage, 0x800u);
    EXPECT_STREQ(canonical, L"IEEE 1394 Drive");
    EXPECT_TRUE(KQHWParseStorageName(L"GENERIC STORAGE", &storage, nullptr));
    EXPECT_EQ(storage, 0x1u);
    EXPECT_FALSE(KQHWParseStorageName(L"", &storage, canonical));
    EXPECT_TRUE(KQHWIsStorageOnAdapter(0x4, 0x1));
    EXPECT_FALSE(KQHWIsStorageOnAdapter(0x80, 0x1));
}

} // namespace
