// Loading the library at run time, the entry points that load it on first use, and plug-in registration.
#include "aafsdk/aaf_client.h"
#include "aafsdk/aaf_ids.h"

#include <gtest/gtest.h>
#include <platform/com.h>

#include <thread>
#include <vector>

using platform::ComPtr;

namespace {

// Tests the client's process-wide library state through explicit loads, loads on first use, racing
// threads and plug-in registration. The fixture unloads around each test because a library left
// loaded by one would change the results of the next. Unloading drops the client's handle and
// entry table, but the library stays mapped, so what was registered in it can outlast a test.
class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (aafsdk::AAFIsLoaded())
            aafsdk::AAFUnload();
    }
    void TearDown() override
    {
        if (aafsdk::AAFIsLoaded())
            aafsdk::AAFUnload();
    }
};

TEST_F(Loader, LoadUnloadAndAlreadyLoaded)
{
    struct Case {
        const char* name;
        HRESULT expected;
    };
    // A missing file, and a library that is not the AAF library (it lacks the entry points).
    for (const Case& c : {Case{"libAAFCOAPI-missing.so", aafres::kLibraryNotLoaded}, Case{"libtovaline_platform.so", aafres::kEntryPointMissing}}) {
        // The second library does open, but the symbol lookup fails and the loader closes it
        // before storing a handle. That is why the plain load further down is not refused as
        // already loaded.
        EXPECT_EQ(aafsdk::AAFLoad(c.name), c.expected) << c.name;
        EXPECT_FALSE(aafsdk::AAFIsLoaded());
    }
    ASSERT_EQ(aafsdk::AAFLoad(), S_OK);
    EXPECT_TRUE(aafsdk::AAFIsLoaded());
    EXPECT_EQ(aafsdk::AAFLoad(), aafres::kLibraryAlreadyLoaded);
    EXPECT_EQ(aafsdk::AAFUnload(), S_OK);
    EXPECT_EQ(aafsdk::AAFUnload(), aafres::kLibraryNotLoaded);
}

TEST_F(Loader, EntryPointsLoadOnFirstUse)
{
    // Without this check the storage call could succeed on a library loaded earlier and prove
    // nothing about first use.
    ASSERT_FALSE(aafsdk::AAFIsLoaded());
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    EXPECT_TRUE(aafsdk::AAFIsLoaded());

    aafProductIdentification_t ident{};
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dict;
    ASSERT_EQ(AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_new, kAAFFileAccess_modify, nullptr, 0, &ident, file.put()), S_OK);
    ASSERT_EQ(file->Open(), S_OK);
    ASSERT_EQ(file->GetHeader(header.put()), S_OK);
    ASSERT_EQ(file->GetDictionary(dict.put()), S_OK);
    ComPtr<IAAFMob> mob;
    ASSERT_EQ(dict->CreateInstance(kAAFClassID_MasterMob, IID_IAAFMob, reinterpret_cast<IUnknown**>(mob.put())), S_OK);
    ASSERT_EQ(mob->SetName(u"Take 1"), S_OK);
    aafCharacter name[8];
    // The size is in bytes: 8 characters of 2 bytes make 16, and "Take 1" with its terminator
    // needs 14.
    ASSERT_EQ(mob->GetName(name, sizeof name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Take 1");
    EXPECT_EQ(file->Close(), S_OK);
    // A missing file on disk cannot be opened, and no file object is handed out.
    ComPtr<IAAFFile> onDisk;
    EXPECT_EQ(AAFFileOpenExistingRead(u"/nonexistent.mxf", 0, onDisk.put()), aafres::kCannotOpenFile);
    EXPECT_FALSE(onDisk);
}

TEST_F(Loader, FirstUseFromManyThreadsLoadsOnce)
{
    std::vector<std::thread> threads;
    // Sized up front so that each thread writes its own element without a lock. E_FAIL marks a
    // slot that was never filled.
    std::vector<HRESULT> results(8, E_FAIL);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &results] {
            ComPtr<IAAFRawStorage> storage;
            results[t] = AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put());
        });
    for (auto& th : threads)
        th.join();
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(aafsdk::AAFLoad(), aafres::kLibraryAlreadyLoaded);
}

TEST_F(Loader, PluginRegistration)
{
    ComPtr<IAAFPluginManager> manager;
    ASSERT_EQ(AAFGetPluginManager(manager.put()), S_OK);
    EXPECT_EQ(manager->RegisterPluginFile(u"ZRK-missing.dll"), aafres::kPluginModuleMissing);
    // S_OK needs this to be the first registration of the module in the process, as unloading does
    // not clear it.
    EXPECT_EQ(manager->RegisterPluginFile(u"libtovaline_platform.so"), S_OK);
    EXPECT_EQ(manager->RegisterPluginFile(u"libtovaline_platform.so"), aafres::kPluginAlreadyRegistered);
    ComPtr<IAAFPluginManager> same;
    ASSERT_EQ(AAFGetPluginManager(same.put()), S_OK);
    EXPECT_EQ(same.get(), manager.get()) << "one manager per process";
    EXPECT_EQ(same->RegisterPluginFile(u"libtovaline_platform.so"), aafres::kPluginAlreadyRegistered);
}

} // namespace
