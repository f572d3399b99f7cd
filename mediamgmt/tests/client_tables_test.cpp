// Client tables of projects, copies of adapters, the registry list of adapter
// classes and the workgroup table, with the real indexing-service and
// media-storage adapters.
#include "adapter_fixture.h"

#include <vusk/client_tables.h>
#include <vusk/consumer_manager.h>

#include <corbel/cpm.h>
#include <corbel/file_paths.h>
#include <corbel/running_mode.h>
#include <platform/env.h>
#include <platform/text.h>

#include <tovaline_testing/project_manager_double.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace vusk_adapter_test;

namespace {

// Takes over the string and frees it, so the caller must not use the BSTR afterwards. Null gives
// an empty text.
std::wstring TextOf(BSTR text)
{
    std::wstring copy = text ? text : L"";
    SysFreeString(text);
    return copy;
}

using CurrentProject = tovaline_test::CurrentProjectDouble<>;

// The projects a consumer manager double knows.
class KnownProjects final : public tovaline_test::FixtureObject<IVUSKConsumerManager2> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // One pointer answers for all three identifiers. A refusal clears the output first, as COM
        // requires, so a caller never sees a stale pointer.
        if (iid != IID_IUnknown && iid != IID_IVUSKConsumerManager && iid != IID_IVUSKConsumerManager2)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IVUSKConsumerManager2*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetProjectInfos(tagVUSKProjectInfoArray* out) override
    {
        out->count = static_cast<uint32_t>(paths.size());
        // One element more than needed, so that an empty project list still asks for a block of
        // non-zero size. Both arrays and the strings in them pass to the caller.
        out->ppaths = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR) * (paths.size() + 1)));
        out->pids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * (paths.size() + 1)));
        for (size_t i = 0; i < paths.size(); ++i) {
            out->ppaths[i] = SysAllocString(paths[i].c_str());
            // These projects have no identifiers; only the paths tell them apart.
            out->pids[i] = GUID_NULL;
        }
        return S_OK;
    }
    // Filled directly by a test before the object is handed over; the order here is the order in
    // which projects are reported.
    std::vector<std::wstring> paths;

    // Everything else of the consumer manager is not used here.
    STDMETHODIMP AddMonitorRoot(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMonitorRoot(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetRoots(tagVUSKMonitorRootArray*) override { return E_NOTIMPL; }
    STDMETHODIMP GetConsumers(tagVUSKConsumerCriteriaArray*, tagVUSKChannelConsumerArray*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP WaitForIndexing(BSTR*, unsigned, unsigned) override { return E_NOTIMPL; }
    STDMETHODIMP LockProject(IUnknown*, BSTR, unsigned, unsigned, unsigned*) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockProject(unsigned) override { return E_NOTIMPL; }
};

// Gives each test a served indexing table, three registered adapter classes and helpers that build
// project folders and look into a table through its adapter manager.
class ClientTables : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the setup would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        vusk::VUSKServerTableAdapter::SetReconnectInterval(20);
        // The local indexing service serves its table under the empty name.
        m_served = NewTable();
        vusk::VUSKServeTable(L"", m_served.get());
        // The registry test counts on exactly these three entries. The fake class must be
        // registered too, since a saved table can only recreate adapters of classes that are
        // offered.
        for (const auto& [clsid, name] : {std::pair{kAdapterClass, L"test adapter"},
                                          std::pair{CLSID_VUSKServerTableAdapter, L"Vorn Media Indexing Service"},
                                          std::pair{vusk::CLSID_VUSKAVTableAdapter, L"Vorn Media Storage"}})
            ASSERT_EQ(VUSKRegisterTableAdapter(clsid, name, L"1.0.0.0"), S_OK);
    }
    void TearDown() override
    {
        // Stop serving the table before dropping the reference to it, so the service is not left
        // with a table on its way out.
        vusk::VUSKServeTable(L"", nullptr);
        m_served.reset();
        // The running mode belongs to the whole process. One test switches it to server mode,
        // which would otherwise leak into the tests that follow.
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        AdapterTest::TearDown();
    }

    // Creates the system folder as well but returns the project folder, which is the form the
    // project list and the progress texts use.
    std::wstring Project(const char* name)
    {
        std::filesystem::create_directories(m_folder / name / "system");
        return platform::FromUtf8((m_folder / name).string());
    }
    // Only builds the path and creates nothing, so it can also name a table that does not exist
    // yet. The adapters are stored beside it in client.adapters.
    static std::wstring TableOf(const std::wstring& project) { return project + L"/system/client.vusk"; }

    platform::ComPtr<IVUSKTable3> Bare()
    {
        platform::ComPtr<IVUSKTable3> table;
        EXPECT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable3, table.put_void()), S_OK);
        // The second reference keeps the table alive after the test's own pointer has gone out of
        // scope.
        m_tables.push_back(table);
        return table;
    }
    // Callers use the result without a null check, so pass only tables that offer the adapter
    // manager.
    static platform::ComPtr<IVUSKTableAdapterManager> ManagerOf(IUnknown* table)
    {
        platform::ComPtr<IVUSKTableAdapterManager> manager;
        EXPECT_EQ(table->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void()), S_OK);
        return manager;
    }
    static ULONG CountOf(IUnknown* table)
    {
        ULONG count = 0;
        EXPECT_EQ(ManagerOf(table)->GetAdapterCount(&count), S_OK);
        return count;
    }
    // Goes through IPersist, which reports the class of any adapter kind. If there is no adapter,
    // the result is GUID_NULL, so the test fails on a comparison instead of crashing.
    static GUID ClassAt(IUnknown* table, ULONG index)
    {
        platform::ComPtr<IPersist> adapter;
        GUID iid = IID_IPersist;
        EXPECT_EQ(ManagerOf(table)->GetAdapterAt(index, &iid, adapter.put_void()), S_OK);
        GUID clsid{};
        if (adapter)
            adapter->GetClassID(&clsid);
        return clsid;
    }
    // The index is the position in the table, not the runtime id, so this is what the tests on
    // ordering use.
    static std::wstring NameAt(IUnknown* table, ULONG index)
    {
        platform::ComPtr<IVUSKTableAdapter> adapter;
        GUID iid = IID_IVUSKTableAdapter;
        EXPECT_EQ(ManagerOf(table)->GetAdapterAt(index, &iid, adapter.put_void()), S_OK);
        BSTR name = nullptr;
        if (adapter)
            adapter->GetName(&name);
        return TextOf(name);
    }
    // A saved table of fake adapters with these names.
    std::wstring SavedFakes(const char* project, std::initializer_list<const wchar_t*> names)
    {
        const std::wstring file = TableOf(Project(project));
        auto table = NewTable();
        for (const wchar_t* name : names) {
            ULONG rtid = 0;
            auto fake = AddAdapter<IVUSKTableAdapter>(table.get(), kAdapterClass, IID_IVUSKTableAdapter, nullptr, &rtid);
            // The name is the state that tells fakes apart later. It has to be set before the Save
            // below to get into the file; the cast holds because kAdapterClass makes FakeAdapter
            // objects.
            static_cast<FakeAdapter*>(fake.get())->name = name;
        }
        platform::ComPtr<IPersistFile> persist;
        EXPECT_EQ(table->QueryInterface(IID_IPersistFile, persist.put_void()), S_OK);
        EXPECT_EQ(persist->Save(file.c_str(), TRUE), S_OK);
        return file;
    }

    // This computer's name as the workgroup table reports it.
    static std::wstring LocalMachine()
    {
        wchar_t name[64] = {};
        DWORD size = 64;
        EXPECT_TRUE(GetComputerNameW(name, &size));
        // Normalised as the workgroup table does it, since the progress texts are compared
        // character by character.
        return corbel::NormalizePath(name, true);
    }

    // Holds the table served under the empty name for as long as the test runs.
    platform::ComPtr<IVUSKTable3> m_served;
};

TEST_F(ClientTables, TheFileNameIsTheProjectsSystemFolderAndANameThatDoesNotFitIsRefused)
{
    wchar_t name[64] = L"untouched";
    EXPECT_EQ(VUSKGetClientTableFileName(L"D:/Projects/P1", name, 64), S_OK);
    EXPECT_STREQ(name, L"D:/Projects/P1/system/client.vusk");
    // Never cut: a cut name would be another file.
    EXPECT_EQ(VUSKGetClientTableFileName(L"D:/Projects/P1", name, 20), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    // The full path has 33 characters plus the terminator and cannot fit in 20. The buffer still
    // held the earlier path, so the empty text shows that a refusal clears it.
    EXPECT_STREQ(name, L"");

    // The test holds the first reference itself and gives it back at the end, so the counter can
    // still be read after the call.
    auto* projects = new CurrentProject;
    projects->current = L"/work/current";
    ASSERT_EQ(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQGeneric*>(projects)), S_OK);
    // With no project folder given, the current project is asked for through the registered
    // project manager.
    EXPECT_EQ(VUSKGetClientTableFileName(nullptr, name, 64), S_OK);
    EXPECT_STREQ(name, L"/work/current/system/client.vusk");
    // What the project manager hands out must be given back exactly once.
    EXPECT_EQ(projects->freed, 1);
    projects->Release();
}

TEST_F(ClientTables, AFreshProjectGetsTheLocalIndexingAdapterSavedOnce)
{
    const std::wstring file = TableOf(Project("p1"));
    auto table = Bare();
    // No table file exists yet, so the start adds the indexing adapter itself and writes both
    // files.
    ASSERT_EQ(VUSKInitClientTable(table.get(), 0, file.c_str()), S_OK);
    ASSERT_EQ(CountOf(table.get()), 1u);
    EXPECT_EQ(ClassAt(table.get(), 0), CLSID_VUSKServerTableAdapter);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "p1" / "system" / "client.vusk"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "p1" / "system" / "client.adapters"));
    // A second start on an already started table changes nothing.
    EXPECT_EQ(VUSKInitClientTable(table.get(), 0, file.c_str()), S_OK);
    EXPECT_EQ(CountOf(table.get()), 1u);
    // The first table is shut down before another one opens the same file.
    table->Term();

    // Another table finds the saved one and adds nothing.
    auto again = Bare();
    ASSERT_EQ(VUSKInitClientTable(again.get(), 0, file.c_str()), S_OK);
    // One adapter, not two: the start recognises the one loaded from the file and does not add its
    // default again.
    EXPECT_EQ(CountOf(again.get()), 1u);
    EXPECT_EQ(ClassAt(again.get(), 0), CLSID_VUSKServerTableAdapter);
    platform::ComPtr<IVUSKServerTableAdapter> server;
    GUID iid = IID_IVUSKServerTableAdapter;
    ASSERT_EQ(ManagerOf(again.get())->GetAdapterAt(0, &iid, server.put_void()), S_OK);
    BSTR machine = nullptr;
    EXPECT_EQ(server->GetMachineName(&machine), S_OK);
    // Asks whether the name means this computer instead of comparing text, so the test does not
    // depend on how the local machine is written.
    EXPECT_TRUE(vusk::IsThisComputer(TextOf(machine)));
}

TEST_F(ClientTables, ASaveWhileAStorageStartsScanningIsWhole)
{
    const std::wstring file = TableOf(Project("scan"));
    auto table = Bare();
    ASSERT_EQ(VUSKInitClientTable(table.get(), 0, file.c_str()), S_OK);
    ULONG rtid = 0;
    StorageAdapter(table.get(), &rtid);
    // The adapter's start saves the table from its own thread meanwhile.
    platform::ComPtr<IPersistFile> persist;
    ASSERT_EQ(table->QueryInterface(IID_IPersistFile, persist.put_void()), S_OK);
    // A null file name saves to the file the table is already bound to, the same one the adapter's
    // own thread writes.
    EXPECT_EQ(persist->Save(nullptr, TRUE), S_OK);
    table->Term();
    IVUSKTableAdapter** adapters = nullptr;
    ULONG count = 0;
    ASSERT_EQ(VUSKLoadAdaptersFromTable(file.c_str(), &adapters, &count), S_OK);
    // The indexing adapter and the storage adapter. A save that caught the table half written
    // would lose an entry or fail the load.
    EXPECT_EQ(count, 2u);
    // The caller owns both the references and the array: release each adapter first, then free the
    // block that holds the pointers.
    for (ULONG i = 0; i < count; ++i)
        adapters[i]->Release();
    CoTaskMemFree(adapters);
}

TEST_F(ClientTables, KeptInMemoryOrInServerModeNothingIsSaved)
{
    const std::wstring file = TableOf(Project("p2"));
    auto memory = Bare();
    // With 2 as flags the table still gets its default adapter, but nothing reaches the disk.
    ASSERT_EQ(VUSKInitClientTable(memory.get(), 2, file.c_str()), S_OK);
    EXPECT_EQ(CountOf(memory.get()), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "p2" / "system" / "client.vusk"));

    // In server mode not even the default adapter is added, though the flags are 0 as for an
    // ordinary start.
    KQSetRunningMode(KQRUNMODE_SERVER);
    auto server = Bare();
    ASSERT_EQ(VUSKInitClientTable(server.get(), 0, file.c_str()), S_OK);
    EXPECT_EQ(CountOf(server.get()), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "p2" / "system" / "client.vusk"));
}

TEST_F(ClientTables, AdaptersOfATableFileLoadUnstartedAndABadEntryFailsTheLoad)
{
    // Deliberately wrong start values: a function that returned without touching its outputs would
    // be noticed. A missing file counts as an empty table, not as a failure.
    IVUSKTableAdapter** adapters = reinterpret_cast<IVUSKTableAdapter**>(1);
    ULONG count = 7;
    EXPECT_EQ(VUSKLoadAdaptersFromTable(TableOf(Project("none")).c_str(), &adapters, &count), S_OK);
    EXPECT_EQ(adapters, nullptr);
    EXPECT_EQ(count, 0u);

    const std::wstring file = SavedFakes("fakes", {L"a", L"b"});
    ASSERT_EQ(VUSKLoadAdaptersFromTable(file.c_str(), &adapters, &count), S_OK);
    ASSERT_EQ(count, 2u);
    for (ULONG i = 0; i < count; ++i) {
        BSTR name = nullptr;
        adapters[i]->GetName(&name);
        EXPECT_EQ(TextOf(name), i == 0 ? L"a" : L"b");
        // 99 is a marker that GetRuntimeId has to overwrite. A runtime id of 0 means the adapter
        // is in no table, so loading has not started it.
        ULONG rtid = 99;
        adapters[i]->GetRuntimeId(&rtid);
        EXPECT_EQ(rtid, 0u);
        adapters[i]->Release();
    }
    CoTaskMemFree(adapters);

    // Once the class is no longer offered, its entry cannot be made and the load fails.
    ASSERT_EQ(VUSKUnregisterTableAdapter(kAdapterClass), S_OK);
    EXPECT_EQ(VUSKLoadAdaptersFromTable(file.c_str(), &adapters, &count), REGDB_E_CLASSNOTREG);
    // The variable still held the address of the array freed above, so a failed load has to clear
    // it. The load is all or nothing: the entries made before the bad one are not returned.
    EXPECT_EQ(adapters, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(ClientTables, AnUnreadableAdaptersFileIsAnError)
{
    const std::wstring file = SavedFakes("broken", {L"a"});
    // The file is overwritten, not removed, because a missing one would count as an empty table.
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the load.
    std::ofstream(m_folder / "broken" / "system" / "client.adapters", std::ios::binary | std::ios::trunc)
        << "not a compound file";
    IVUSKTableAdapter** adapters = nullptr;
    ULONG count = 0;
    EXPECT_TRUE(FAILED(VUSKLoadAdaptersFromTable(file.c_str(), &adapters, &count)));
    EXPECT_EQ(adapters, nullptr);
    EXPECT_EQ(count, 0u);
    // Neither can the table's own start use them.
    auto table = Bare();
    EXPECT_TRUE(FAILED(VUSKInsertAdaptersFrom(ManagerOf(table.get()).get(), file.c_str(), TRUE)));
}

TEST_F(ClientTables, InsertedAdaptersKeepTheFilesOrderInFront)
{
    // Three names, because putting each loaded adapter at position 0 in turn would give c, b, a.
    // The expected order a, b, c, old needs the insert position to move on with each adapter.
    const std::wstring file = SavedFakes("order", {L"a", L"b", L"c"});
    auto table = NewTable();
    ULONG rtid = 0;
    static_cast<FakeAdapter*>(
        AddAdapter<IVUSKTableAdapter>(table.get(), kAdapterClass, IID_IVUSKTableAdapter, nullptr, &rtid).get())
        ->name = L"old";
    ASSERT_EQ(VUSKInsertAdaptersFrom(ManagerOf(table.get()).get(), file.c_str(), TRUE), S_OK);
    ASSERT_EQ(CountOf(table.get()), 4u);
    EXPECT_EQ(NameAt(table.get(), 0), L"a");
    EXPECT_EQ(NameAt(table.get(), 1), L"b");
    EXPECT_EQ(NameAt(table.get(), 2), L"c");
    EXPECT_EQ(NameAt(table.get(), 3), L"old");
    // Without the flag they go to the end.
    ASSERT_EQ(VUSKInsertAdaptersFrom(ManagerOf(table.get()).get(), file.c_str(), FALSE), S_OK);
    // The same file can be inserted twice: each time it gives new adapters, so 4 + 3 = 7.
    ASSERT_EQ(CountOf(table.get()), 7u);
    EXPECT_EQ(NameAt(table.get(), 4), L"a");
    EXPECT_EQ(NameAt(table.get(), 6), L"c");
}

TEST_F(ClientTables, ClonesAndTransfersCarryTheState)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto original = AddAdapter<IVUSKTableAdapter>(table.get(), kAdapterClass, IID_IVUSKTableAdapter, nullptr, &rtid);
    static_cast<FakeAdapter*>(original.get())->name = L"first";
    platform::ComPtr<IVUSKTableAdapter> clone;
    // The clone is an object of its own with the same state, made through the class and the saved
    // state of the original.
    ASSERT_EQ(VUSKCloneAdapter(original.get(), clone.put()), S_OK);
    EXPECT_NE(clone.get(), original.get());
    EXPECT_EQ(static_cast<FakeAdapter*>(clone.get())->name, L"first");

    static_cast<FakeAdapter*>(clone.get())->name = L"changed";
    // The first argument is the source and the second the target; swapped, the clone's name would
    // go back to "first".
    ASSERT_EQ(VUSKTransferAdapterState(clone.get(), original.get()), S_OK);
    EXPECT_EQ(static_cast<FakeAdapter*>(original.get())->name, L"changed");

    // Adding puts a new adapter of the same class and state in the table.
    ULONG added = 0;
    // The table gets a copy, not the adapter passed in, which is why that one keeps the runtime id
    // 0 below while the copy has an id of its own.
    ASSERT_EQ(VUSKAddAdapterToTable(ManagerOf(table.get()).get(), 0, clone.get(), &added), S_OK);
    EXPECT_NE(added, rtid);
    EXPECT_EQ(NameAt(table.get(), 0), L"changed");
    EXPECT_EQ(static_cast<FakeAdapter*>(clone.get())->rtid, 0u);

    EXPECT_EQ(VUSKCloneAdapter(nullptr, clone.put()), E_POINTER);
    EXPECT_EQ(VUSKTransferAdapterState(clone.get(), nullptr), E_POINTER);
    EXPECT_EQ(VUSKAddAdapterToTable(nullptr, 0, original.get(), &added), E_POINTER);
}

TEST_F(ClientTables, StorageStatusAsksEveryAdapterAndStopsAtAFailure)
{
    auto table = NewTable();
    // Plain pointers without references. They stay valid because the table holds the adapters
    // until the test ends.
    std::vector<FakeAdapter*> fakes;
    for (int i = 0; i < 3; ++i) {
        ULONG rtid = 0;
        fakes.push_back(static_cast<FakeAdapter*>(
            AddAdapter<IVUSKTableAdapter>(table.get(), kAdapterClass, IID_IVUSKTableAdapter, nullptr, &rtid).get()));
    }
    EXPECT_EQ(VUSKGetTableStorageStatus(ManagerOf(table.get()).get()), S_OK);
    // The failing adapter sits between two working ones, so neither the first nor the last answer
    // alone may decide the result.
    fakes[1]->failStatus = true;
    EXPECT_EQ(VUSKGetTableStorageStatus(ManagerOf(table.get()).get()), E_FAIL);
    EXPECT_EQ(VUSKGetTableStorageStatus(nullptr), E_POINTER);
}

TEST_F(ClientTables, TheRegistryListOfAdapterClassesRoundTrips)
{
    tagVUSK_ADAPTER_INFO* infos = nullptr;
    ULONG count = 0;
    ASSERT_EQ(VUSKGetRegisteredTableAdapters(&infos, &count), S_OK);
    ASSERT_EQ(count, 3u);
    // Collected by name because the order of the registry entries is not part of the promise. The
    // texts are copied out before the block is freed.
    std::map<std::wstring, std::wstring> seen;
    bool server = false;
    for (ULONG i = 0; i < count; ++i) {
        seen[infos[i].name] = infos[i].version;
        server = server || infos[i].clsid == CLSID_VUSKServerTableAdapter;
    }
    // A single call frees the whole list; the names and versions in it need no freeing of their
    // own.
    CoTaskMemFree(infos);
    EXPECT_TRUE(server);
    EXPECT_EQ(seen[L"test adapter"], L"1.0.0.0");
    EXPECT_EQ(seen[L"Vorn Media Indexing Service"], L"1.0.0.0");

    ASSERT_EQ(VUSKUnregisterTableAdapter(CLSID_VUSKServerTableAdapter), S_OK);
    // Removing what is not there is no failure.
    EXPECT_EQ(VUSKUnregisterTableAdapter(CLSID_VUSKServerTableAdapter), S_OK);
    ASSERT_EQ(VUSKGetRegisteredTableAdapters(&infos, &count), S_OK);
    EXPECT_EQ(count, 2u);
    for (ULONG i = 0; i < count; ++i)
        EXPECT_NE(infos[i].clsid, CLSID_VUSKServerTableAdapter);
    CoTaskMemFree(infos);

    // A class without a name cannot be registered.
    EXPECT_EQ(VUSKRegisterTableAdapter(kAdapterClass, nullptr, L"1"), E_FAIL);
    EXPECT_EQ(VUSKGetRegisteredTableAdapters(nullptr, &count), E_POINTER);
}

TEST_F(ClientTables, TheWorkgroupTableTakesEachMachineAndRootOnce)
{
    // Two projects indexed by this machine's service; one indexes a folder of its own directly.
    std::vector<std::wstring> projects;
    for (const char* name : {"w1", "w2"}) {
        const std::wstring project = Project(name);
        auto table = Bare();
        ASSERT_EQ(VUSKInitClientTable(table.get(), 0, TableOf(project).c_str()), S_OK);
        // Shuts the table down so that its files are finished and the second project's table can
        // be replaced below.
        table->Term();
        projects.push_back(project);
    }
    {
        // Replaces the table of the second project with one that has an adapter for this same
        // machine and a storage adapter for a local folder.
        auto table = NewTable();
        ULONG rtid = 0;
        auto server = AddAdapter<IVUSKServerTableAdapter>(table.get(), CLSID_VUSKServerTableAdapter,
                                                          IID_IVUSKServerTableAdapter, nullptr, &rtid);
        // Null stands for the local computer, so this adapter and the one in the first project
        // mean the same machine.
        ASSERT_EQ(server->SetMachineName(nullptr), S_OK);
        StorageAdapter(table.get(), &rtid);
        platform::ComPtr<IPersistFile> file;
        ASSERT_EQ(table->QueryInterface(IID_IPersistFile, file.put_void()), S_OK);
        const HRESULT hr = file->Save(TableOf(projects[1]).c_str(), FALSE);
        ASSERT_EQ(hr, S_OK);
    }
    const std::wstring broken = Project("w3");
    // There is no usable adapter list in this project. The build has to report that and carry on,
    // not fail as a whole.
    std::ofstream(m_folder / "w3" / "system" / "client.adapters", std::ios::binary) << "garbage";
    projects.push_back(broken);

    KnownProjects consumers;
    consumers.paths = projects;
    std::vector<std::wstring> lines;
    // A lambda without captures converts to the plain function pointer; the vector to fill travels
    // through the user pointer instead.
    const VUSKProgressCallback progress = [](void* user, const wchar_t* text) {
        static_cast<std::vector<std::wstring>*>(user)->push_back(text);
    };
    platform::ComPtr<IVUSKTable3> workgroup;
    ASSERT_EQ(VUSKBuildWorkgroupTable(&consumers, 0, IID_IVUSKTable3, workgroup.put_void(), progress, &lines), S_OK);
    m_tables.push_back(workgroup);
    // The projects hold three readable adapters, but two of them name the same machine, so two
    // entries remain.
    ASSERT_EQ(CountOf(workgroup.get()), 2u);
    EXPECT_EQ(ClassAt(workgroup.get(), 0), CLSID_VUSKServerTableAdapter);
    EXPECT_EQ(ClassAt(workgroup.get(), 1), vusk::CLSID_VUSKAVTableAdapter);
    // The second project has no line for a computer, since its machine was already taken from the
    // first. Each project's block ends with an empty line. The texts must match exactly, so a
    // changed message needs the same change here.
    const std::vector<std::wstring> expected = {
        L"Processing project '" + projects[0] + L"'",
        L"   Adding apdater for computer '" + LocalMachine() + L"'",
        L"",
        L"Processing project '" + projects[1] + L"'",
        L"   This Project directly indexes '" + corbel::NormalizePath(Media(), true) + L"'. This is not recommended.",
        L"",
        L"Processing project '" + broken + L"'",
        L"   Unable to load adapters",
        L"",
    };
    EXPECT_EQ(lines, expected);

    KnownProjects none;
    platform::ComPtr<IVUSKTable3> empty;
    // With no projects there is no table to hand out. S_FALSE is a success code, so a caller has
    // to check it or the pointer before using the result.
    EXPECT_EQ(VUSKBuildWorkgroupTable(&none, 0, IID_IVUSKTable3, empty.put_void(), nullptr, nullptr), S_FALSE);
    EXPECT_EQ(empty.get(), nullptr);
}

} // namespace
