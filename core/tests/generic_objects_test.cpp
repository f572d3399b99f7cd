/*
 * Exercises the process-wide table of generic objects and the creation of ordinary objects through
 * cached class factories, from registration to termination. The table outlives a single test, so
 * the fixture terminates it before and after each one and registers the test module afresh. A test
 * then initialises or loads the table, queries or creates objects, and compares the module's event
 * log and counters with what it expects. Reading the log empties it, so earlier events are
 * discarded before a step is measured. The later tests install objects made in the test itself,
 * which lets them control numbering and hold an initialisation open on another thread.
 */
#include "test_support.h"

#include <corbel/desktop.h>
#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>

#include <kestral/zmb_console_host.h>

#include "modules/test_module_ids.h"
#include "objects/generic_objects_internal.h"

#include <platform/env.h>
#include <platform/module.h>
#include <platform/text.h>

#include <atomic>
#include <dlfcn.h>
#include <future>
#include <thread>
#include <vector>

using namespace corbel_test;

namespace {

namespace fs = std::filesystem;

// The test server module, loaded by path and registered into the test's registry.
class TestModule {
public:
    // A failed load leaves the handle null instead of throwing; the fixture's SetUp checks it
    // before anything is called through it.
    TestModule() : m_module(LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_parser.so").c_str())) {}
    ~TestModule()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    HMODULE get() const { return m_module; }
    HRESULT Register() { return platform::ProcAs<PFN_DllRegisterServer>(m_module, "DllRegisterServer")(); }
    // The Init and Term calls since the last read, as "init:A,term:A".
    std::string Events()
    {
        char buffer[1024];
        platform::ProcAs<void (*)(char*, int)>(m_module, "corbel_test_events")(buffer, sizeof buffer);
        return buffer;
    }
    // The name must belong to an export that takes no arguments and returns int, because the
    // function pointer is converted to that type without a check.
    int Count(const char* name) { return platform::ProcAs<int (*)()>(m_module, name)(); }

private:
    HMODULE m_module;
};

class GenericObjects : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Clears whatever the process still holds from earlier. The result is ignored because
        // S_FALSE, the answer when nothing is initialised, is just as good here.
        KQTermGenericObjects();
        // Removes a value inherited from the surrounding environment, so that the test does not
        // depend on the machine it runs on.
        SetEnvironmentVariableW(L"BRAMELPATH", nullptr);
        WriteInstallRecord();
        ASSERT_NE(m_module.get(), nullptr) << platform::LastLoadError();
        ASSERT_EQ(m_module.Register(), S_OK);
        // Drops events logged before the test body, so that its first read holds its own events
        // only.
        m_module.Events();
    }
    void TearDown() override
    {
        // The objects are ended first, while the test's registry and the module are still in
        // place; their Term calls run code inside that module.
        KQTermGenericObjects();
        m_module.Events();
        RegistryTest::TearDown();
    }

    // As a member it is loaded before SetUp and freed after TearDown, so the module's code stays
    // available until the objects have been terminated.
    TestModule m_module;
};

// The returned pointer owns one reference and is empty on failure. A caller may drop it at once
// just to have the object created: the table keeps the object alive.
template <typename T = IUnknown> platform::ComPtr<T> query(REFCLSID clsid, REFIID iid, HRESULT* result = nullptr)
{
    platform::ComPtr<T> out;
    HRESULT hr = KQQueryGenericObject(clsid, iid, out.put_void());
    if (result)
        *result = hr;
    return out;
}

bool loaded(const fs::path& path)
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, but that handle
    // counts as a reference. It has to be closed again, or the question itself would keep the
    // library loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST_F(GenericObjects, TheParserRoadFromRegistrationToTermination)
{
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    // Initialisation is not counted: the second call answers S_FALSE, and a single termination
    // further down ends both.
    EXPECT_EQ(KQInitGenericObjects(), S_FALSE);

    GUID parserClass{};
    // The folder name contains a dot too, so the parser has to be found by the extension of the
    // file name and not by the first dot in the path.
    ASSERT_EQ(KQFindFileParser(L"/media/take.1/clip.DPX", &parserClass), S_OK);
    EXPECT_EQ(parserClass, CLSID_TestDpxParser);

    // The module's class object is asked for once; the factory is kept for every later creation.
    int requests = m_module.Count("corbel_test_class_object_requests");
    // Two creations must add one request. The counter is compared with its value before the loop,
    // so earlier requests do not matter.
    for (int i = 0; i < 2; ++i) {
        platform::ComPtr<ITestParser> parser;
        ASSERT_EQ(KQCoCreateInstance(parserClass, IID_ITestParser, parser.put_void()), S_OK);
        EXPECT_EQ(parser->Kind(), 42);
    }
    EXPECT_EQ(m_module.Count("corbel_test_class_object_requests"), requests + 1);

    // A component-framework host with a plug-in loaded from its folder.
    fs::path plugins = m_folder / "plugins";
    fs::create_directories(plugins);
    // The plug-in is copied into the test's own folder, so the load checks by path ask about this
    // copy and not about one loaded from the build folder.
    fs::copy_file(fs::path(TOVALINE_BIN_DIR) / "test_plug-ins" / "TestPlugin.zmb", plugins / "TestPlugin.zmb");
    std::string folder = plugins.string();
    // Both lists end with a null pointer. The entry points into the string above, which therefore
    // has to live until the host has been created.
    char* folders[] = {folder.data(), nullptr};
    char* none[] = {nullptr};
    ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
    ASSERT_TRUE(loaded(plugins / "TestPlugin.zmb"));

    // Generic objects are created on first query, in this order.
    for (const GUID* clsid : {&CLSID_TestGenericC, &CLSID_TestGenericA, &CLSID_TestGenericB}) {
        HRESULT hr = E_FAIL;
        EXPECT_TRUE(query(*clsid, IID_IKQGeneric, &hr));
        EXPECT_EQ(hr, S_OK);
    }
    EXPECT_EQ(m_module.Events(), "init:C,init:A,init:B");

    ASSERT_EQ(KQTermGenericObjects(), S_OK);
    EXPECT_EQ(m_module.Events(), "term:B,term:A,term:C");
    // Termination does more than end the generic objects: it gives up the cached factories, and
    // the component host and its plug-in are gone afterwards as well.
    EXPECT_EQ(m_module.Count("corbel_test_factory_references"), 0);
    EXPECT_EQ(m_module.Count("corbel_test_live_objects"), 0);
    EXPECT_FALSE(CKSZMBConsoleHost::CanCleanupZMBComponent());
    EXPECT_FALSE(loaded(plugins / "TestPlugin.zmb"));

    // A pointer value that is only compared and never followed. If it is still there after the
    // refusal, the call did not touch the output.
    void* sentinel = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(KQCoCreateInstance(parserClass, IID_ITestParser, &sentinel), E_UNEXPECTED);
    EXPECT_EQ(sentinel, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(KQTermGenericObjects(), S_FALSE);
}

TEST_F(GenericObjects, ObjectsMadeOnManyThreadsAtOnceShareOneFactory)
{
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    GUID parserClass{};
    ASSERT_EQ(KQFindFileParser(L"/media/take.1/clip.DPX", &parserClass), S_OK);
    const int requests = m_module.Count("corbel_test_class_object_requests");
    // Every thread starts at once, so the first creations race for the factory.
    constexpr int kThreads = 8;
    // Eight threads making 25 objects each give 200 creations, against one expected request for
    // the class object.
    constexpr int kEach = 25;
    std::promise<void> go;
    // A shared future lets all the threads wait on one signal; each lambda takes its own copy of
    // it.
    const std::shared_future<void> started = go.get_future().share();
    std::vector<std::future<int>> made;
    for (int t = 0; t < kThreads; ++t)
        made.push_back(std::async(std::launch::async, [&parserClass, started] {
            started.wait();
            // Successes are counted in the thread and compared on the main thread, so one failed
            // creation shows up as a number below 25.
            int good = 0;
            for (int i = 0; i < kEach; ++i) {
                platform::ComPtr<ITestParser> parser;
                good += KQCoCreateInstance(parserClass, IID_ITestParser, parser.put_void()) == S_OK && parser &&
                        parser->Kind() == 42;
            }
            return good;
        }));
    go.set_value();
    for (std::future<int>& each : made)
        EXPECT_EQ(each.get(), kEach);
    EXPECT_EQ(m_module.Count("corbel_test_class_object_requests"), requests + 1);
    // Each parser is released at the end of its loop pass, so no object may be left even before
    // termination; the factory, by contrast, is held until then.
    EXPECT_EQ(m_module.Count("corbel_test_live_objects"), 0);
    ASSERT_EQ(KQTermGenericObjects(), S_OK);
    EXPECT_EQ(m_module.Count("corbel_test_factory_references"), 0);
}

// A thread remembers the factory of its last object until the objects are
// terminated: after that it is refused, and once initialised again it asks the
// module for a factory again and makes its objects with it.
TEST_F(GenericObjects, AThreadAsksForTheFactoryAgainOnceTheObjectsAreTerminated)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        GUID parserClass{};
        ASSERT_EQ(KQFindFileParser(L"/media/take.1/clip.DPX", &parserClass), S_OK);
        // Read again in each round: the termination at the end of the first round releases the
        // factory, so the second round has to add one request of its own.
        const int requests = m_module.Count("corbel_test_class_object_requests");
        for (int i = 0; i < 3; ++i) {
            platform::ComPtr<ITestParser> parser;
            ASSERT_EQ(KQCoCreateInstance(parserClass, IID_ITestParser, parser.put_void()), S_OK);
            EXPECT_EQ(parser->Kind(), 42);
        }
        EXPECT_EQ(m_module.Count("corbel_test_class_object_requests"), requests + 1);
        ASSERT_EQ(KQTermGenericObjects(), S_OK);
        EXPECT_EQ(m_module.Count("corbel_test_factory_references"), 0);
        EXPECT_EQ(m_module.Count("corbel_test_live_objects"), 0);
        void* sentinel = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(KQCoCreateInstance(parserClass, IID_ITestParser, &sentinel), E_UNEXPECTED);
        EXPECT_EQ(sentinel, reinterpret_cast<void*>(0x1));
    }
}

TEST_F(GenericObjects, LoadingCreatesTheImmediateEntriesOnly)
{
    // There is no separate initialisation before this call, so loading has to set up the table as
    // well as create the objects.
    ASSERT_EQ(KQLoadGenericObjects(), S_OK);
    EXPECT_EQ(KQLoadGenericObjects(), S_FALSE);
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_TestGenericA), S_OK);
    // Three answers are told apart: S_OK for an entry with an object, S_FALSE for an entry still
    // empty, and E_FAIL for a class without an entry.
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_TestGenericDelayed), S_FALSE);
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_TestDpxParser), E_FAIL); // no entry
    m_module.Events();
    EXPECT_TRUE(query(CLSID_TestGenericDelayed, IID_IKQGeneric));
    EXPECT_EQ(m_module.Events(), "init:D");
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_TestGenericDelayed), S_OK);
}

TEST_F(GenericObjects, AFailedInitLeavesTheEntryEmptyAndIsRetried)
{
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    // The second pass must log init:F again. A remembered failure would return E_FAIL as well but
    // leave the log empty.
    for (int i = 0; i < 2; ++i) {
        HRESULT hr = S_OK;
        EXPECT_FALSE(query(CLSID_TestGenericFailing, IID_IKQGeneric, &hr));
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(m_module.Events(), "init:F");
    }
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_TestGenericFailing), S_FALSE);
    // The object whose Init failed has to be released too, not merely left out of the table.
    EXPECT_EQ(m_module.Count("corbel_test_live_objects"), 0);
}

TEST_F(GenericObjects, FlushEndsTheMarkedObjectsUntilTheirNextQuery)
{
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    // Both objects are created first, so the flush has a real choice: it must end D and leave A
    // running.
    query(CLSID_TestGenericA, IID_IKQGeneric);
    query(CLSID_TestGenericDelayed, IID_IKQGeneric);
    m_module.Events();
    ASSERT_EQ(KQFlushGenericObjects(), S_OK);
    EXPECT_EQ(m_module.Events(), "term:D");
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_TestGenericDelayed), S_FALSE);
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_TestGenericA), S_OK);
    query(CLSID_TestGenericDelayed, IID_IKQGeneric);
    EXPECT_EQ(m_module.Events(), "init:D");
}

TEST_F(GenericObjects, AnEmptyEntryIsFilledThroughObjectCreation)
{
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    // The desktop host of the editing system is registered empty and no server provides it.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr), S_OK);
    IKQDesktop* desktop = nullptr;
    // The empty entry makes the query try to create the object. With no server for the class the
    // attempt fails, and the entry stays in the table, still empty.
    EXPECT_EQ(KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, reinterpret_cast<void**>(&desktop)), E_FAIL);
    EXPECT_EQ(desktop, nullptr);
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_KQDesktop), S_FALSE);

    GUID served = CLSID_TestGenericB;
    // Flipping four bits of the first field gives an identifier different from that of B, while
    // the other fields stay the same.
    served.Data1 ^= 0x0F000000; // an entry for a class no server provides
    ASSERT_EQ(KQSetGenericObject(served, FALSE, nullptr), S_OK);
    EXPECT_FALSE(query(served, IID_IKQGeneric));

    // An entry of a registered class is created through the class's server.
    ASSERT_EQ(KQSetGenericObject(CLSID_TestGenericB, FALSE, nullptr), S_OK);
    EXPECT_TRUE(query(CLSID_TestGenericB, IID_IKQGeneric));
    EXPECT_EQ(m_module.Events(), "init:B");
}

TEST_F(GenericObjects, UnknownClassesAndMissingOutputs)
{
    EXPECT_EQ(KQSetGenericObject(CLSID_TestGenericA, FALSE, nullptr), E_FAIL); // not initialised
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    void* out = reinterpret_cast<void*>(0x1);
    // The parser class has a server but no entry in the table. A query fails for it, although
    // object creation would succeed.
    EXPECT_EQ(KQQueryGenericObject(CLSID_TestDpxParser, IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(KQQueryGenericObject(CLSID_TestGenericA, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(KQCoCreateInstance(CLSID_TestGenericA, IID_IUnknown, nullptr), E_POINTER);
    GUID unregistered = CLSID_TestDpxParser;
    // Changing one field is enough to make a class that the registry does not know.
    unregistered.Data2 = 0x7777;
    EXPECT_EQ(KQCoCreateInstance(unregistered, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
}

TEST_F(GenericObjects, RegistrationEntriesAreWrittenAndRemoved)
{
    // Each entry is a key named after its class. The trailing backslash lets the identifier be
    // appended directly, and is cut off below to name the parent key itself.
    std::wstring base = std::wstring(L"Software\\Vorn\\Vorn Bramel\\") + BinBar() + L"\\Desktop Generic Object\\";
    std::wstring entry = base + platform::GuidToString(CLSID_TestGenericDelayed);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, entry, L"Name"), L"Test delayed");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, entry, L"ContainerGUID"), platform::GuidToString(CLSID_TestGenericA));
    DWORD delayed = 0;
    DWORD size = sizeof delayed;
    ASSERT_EQ(
        RegGetValueW(HKEY_LOCAL_MACHINE, entry.c_str(), L"DelayedLoad", RRF_RT_REG_DWORD, nullptr, &delayed, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(delayed, 1u);

    HMODULE module = m_module.get();
    EXPECT_EQ(KQUnRegisterGenericObjEx(CLSID_TestGenericDelayed, module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, base + platform::GuidToString(CLSID_TestGenericA)));
    // Removing an entry that no longer exists counts as success, so unregistering can be repeated.
    EXPECT_EQ(KQUnRegisterGenericObj(CLSID_TestGenericDelayed, module), S_OK); // already gone
    // These are the four entries left after the first removal. Once the last is gone the parent
    // key must have disappeared too.
    for (const GUID* clsid : {&CLSID_TestGenericA, &CLSID_TestGenericB, &CLSID_TestGenericC, &CLSID_TestGenericFailing})
        EXPECT_EQ(KQUnRegisterGenericObj(*clsid, module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, base.substr(0, base.size() - 1)));

    // An empty class identifier and a missing name are refused with different codes, E_INVALIDARG
    // and E_POINTER.
    EXPECT_EQ(KQRegisterGenericObj(GUID_NULL, L"x", FALSE, module), E_INVALIDARG);
    EXPECT_EQ(KQRegisterGenericObjEx(CLSID_TestGenericA, nullptr, FALSE, GUID_NULL, module), E_POINTER);
    EXPECT_EQ(KQUnRegisterGenericObj(GUID_NULL, module), E_INVALIDARG);
}

// A generic object made in the test, recording its calls.
class LocalObject final : public IKQGeneric {
public:
    // The log is held by reference and written from Init and Term, so the string has to outlive
    // the object's time in the table.
    LocalObject(std::string name, std::string& log) : m_name(std::move(name)), m_log(log) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQGeneric)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQGeneric*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Init() override
    {
        // The gate runs before the flag and the log entry are set, so an object held here still
        // looks uninitialised from outside.
        if (m_initGate)
            m_initGate();
        m_initialised = true;
        m_log += "init:" + m_name + ",";
        return S_OK;
    }
    STDMETHODIMP Term() override
    {
        m_log += "term:" + m_name + ",";
        return S_OK;
    }

    std::function<void()> m_initGate;
    std::atomic<bool> m_initialised{false};

private:
    // Private, so that the object can end only through Release and cannot be placed on the stack.
    ~LocalObject() = default;
    std::string m_name;
    std::string& m_log;
    // Starts at one for the creator. The smart pointers in the tests are built with false to take
    // over this reference instead of adding another.
    std::atomic<ULONG> m_refs{1};
};

GUID localClass(DWORD n)
{
    // The number goes into the first field, so 1 gives 0x10CA1001 and 2 gives 0x10CA1002;
    // different numbers give different classes.
    return GUID{0x10CA1000u + n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
}

TEST_F(GenericObjects, InstalledObjectsEndInReverseOrderOfCreationAcrossTheCounterWrap)
{
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    std::string log;
    // Leaves one number before the 32-bit counter wraps. Without renumbering, the second object
    // would get a smaller number than the first and look older, which would upset the reverse
    // order at termination.
    corbel::detail::SetGenericObjectCounter(0xFFFFFFFEu);
    for (DWORD n : {1u, 2u, 3u}) {
        platform::ComPtr<LocalObject> object(new LocalObject("L" + std::to_string(n), log), false);
        ASSERT_EQ(KQSetGenericObject(localClass(n), FALSE, object.get()), S_OK);
    }
    // The first took the last number; the second renumbered the live entries from 1.
    EXPECT_EQ(corbel::detail::GenericObjectNumber(localClass(1)), 1u);
    EXPECT_EQ(corbel::detail::GenericObjectNumber(localClass(2)), 2u);
    EXPECT_EQ(corbel::detail::GenericObjectNumber(localClass(3)), 3u);

    // Replacing an object ends the previous one first.
    platform::ComPtr<LocalObject> replacement(new LocalObject("R2", log), false);
    // The replacement counts as the newest object and does not inherit the place of L2. That is
    // why R2 ends before L3, followed by L1.
    ASSERT_EQ(KQSetGenericObject(localClass(2), TRUE, replacement.get()), S_OK);
    ASSERT_EQ(KQTermGenericObjects(), S_OK);
    EXPECT_EQ(log, "init:L1,init:L2,init:L3,term:L2,init:R2,term:R2,term:L3,term:L1,");
}

TEST_F(GenericObjects, AQueryWaitsForAnInitialisationUnderWayOnAnotherThread)
{
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    std::string log;
    std::promise<void> initEntered;
    std::promise<void> initRelease;
    std::shared_future<void> release = initRelease.get_future().share();
    platform::ComPtr<LocalObject> slow(new LocalObject("S", log), false);
    // Two signals steer the race: the first reports that Init is running, the second keeps it
    // there until the test lets it go.
    slow->m_initGate = [&] {
        initEntered.set_value();
        release.wait();
    };
    const GUID clsid = localClass(9);
    // The entry has to exist before the threads start, so that the query finds a class it knows
    // and has something to wait for.
    ASSERT_EQ(KQSetGenericObject(clsid, FALSE, nullptr), S_OK);

    std::thread installer([&] { KQSetGenericObject(clsid, FALSE, slow.get()); });
    // The reader is started only after Init has been entered; otherwise it might query the entry
    // while it is still empty and test something else.
    initEntered.get_future().wait();

    std::atomic<bool> answered{false};
    // A plain bool is enough, because the main thread reads it only after joining the reader.
    bool initialisedWhenAnswered = false;
    std::thread reader([&] {
        platform::ComPtr<IKQGeneric> object;
        HRESULT hr = KQQueryGenericObject(clsid, IID_IKQGeneric, object.put_void());
        initialisedWhenAnswered = SUCCEEDED(hr) && slow->m_initialised;
        answered = true;
    });
    // Give a wrongly early answer the chance to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered);
    // Unlike the query, this call must not wait. This thread alone can open the gate, so waiting
    // here would block the test for good.
    EXPECT_EQ(KQGenericObjectIsInstantiated(clsid), S_FALSE);
    initRelease.set_value();
    installer.join();
    reader.join();
    EXPECT_TRUE(initialisedWhenAnswered);
    EXPECT_EQ(KQGenericObjectIsInstantiated(clsid), S_OK);
    ASSERT_EQ(KQTermGenericObjects(), S_OK);
    // A single init:S shows that the waiting query received the installed object and did not start
    // a second initialisation.
    EXPECT_EQ(log, "init:S,term:S,");
}

} // namespace
