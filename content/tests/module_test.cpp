// The module as an in-process server: its class table, its factories and
// what its registration writes.
#include "content_test_support.h"

#include <corbel/class_factory.h>
#include <corbel/cpm.h>
#include <corbel/error_manager.h>
#include <corbel/xthread_notifier.h>
#include <dovrik/notifier.h>

#include <platform/guid.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::ComPtr;

namespace {

class ServedClasses : public dovrik_test::ContentModuleTest {};

ComPtr<IClassFactory> Factory(REFCLSID clsid)
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
    return factory;
}

std::wstring Braced(REFGUID id)
{
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

TEST_F(ServedClasses, OneManagerWhileItLives)
{
    ComPtr<IKqCurrentProperties> first;
    ComPtr<IKqCurrentProperties> second;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, first.put_void()), S_OK);
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, second.put_void()), S_OK);
    EXPECT_EQ(first.get(), second.get());

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 5;
    ASSERT_EQ(first->SetValue(L"Kept while alive", &v), S_FALSE);
    first.reset();
    second.reset();
    // The last release ended the manager: the next request makes a new one.
    ComPtr<IKqCurrentProperties> third;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, third.put_void()), S_OK);
    EXPECT_EQ(third->QueryProperty(L"Kept while alive"), S_FALSE);
}

TEST_F(ServedClasses, PerRequestClassesAreNew)
{
    ComPtr<IKQGlobalErrorManager> a;
    ComPtr<IKQGlobalErrorManager> b;
    ASSERT_EQ(Factory(CLSID_KQGlobalErrorManager)->CreateInstance(nullptr, IID_IKQGlobalErrorManager, a.put_void()),
              S_OK);
    ASSERT_EQ(Factory(CLSID_KQGlobalErrorManager)->CreateInstance(nullptr, IID_IKQGlobalErrorManager, b.put_void()),
              S_OK);
    EXPECT_NE(a.get(), b.get());
}

TEST_F(ServedClasses, RequestsTheServerRefuses)
{
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_KQCurrentProperties, IID_IClassFactory, nullptr), E_POINTER);
    // {F5863350-9D1F-11CE-AEB4-00AA006297D6} is a class of the table that this module does not serve yet.
    const GUID unknown = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(DllGetClassObject(unknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);

    struct Case {
        const GUID* clsid;
        const char* what;
    };
    const Case aggregation[] = {{&CLSID_KQCurrentProperties, "one instance"},
                                {&CLSID_KqNotifier, "one instance"},
                                {&CLSID_KQXThreadNotifier, "one instance"},
                                {&CLSID_KQGlobalErrorManager, "per request"}};
    ComPtr<IKqCurrentProperties> outer;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, outer.put_void()), S_OK);
    for (const Case& c : aggregation) {
        SCOPED_TRACE(c.what);
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(Factory(*c.clsid)->CreateInstance(outer.get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(Factory(*c.clsid)->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // The refused aggregation left the live manager alone.
    ComPtr<IKqCurrentProperties> again;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, again.put_void()), S_OK);
    EXPECT_EQ(again.get(), outer.get());
}

TEST_F(ServedClasses, FactoriesAndServerLocksHoldTheModule)
{
    KQTermGenericObjects(); // drops the factories the registry cached
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory = Factory(CLSID_KQGlobalErrorManager);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory = Factory(CLSID_KQGlobalErrorManager);
    ComPtr<IKQGlobalErrorManager> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQGlobalErrorManager, object.put_void()), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // the object still counts
    object.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ServedClasses, RegistrationWritesItsKeysAndUnregistrationRemovesThem)
{
    struct Class {
        const GUID* clsid;
        const wchar_t* name;
        bool generic;
    };
    const Class classes[] = {
        {&CLSID_KQGlobalErrorManager, L"KQ Global Error Manager", true},
        {&CLSID_KQXThreadNotifier, L"KQ Cross thread notifier", false},
        {&CLSID_KqNotifier, L"KQ Notification Manager", true},
        {&CLSID_KQCurrentProperties, L"KQ Current Properties Manager", false},
    };
    const std::wstring generic = VersionKey(false, L"Desktop Generic Object");
    const std::wstring defaults = VersionKey(false, L"User Preferences");
    auto name = [](const std::wstring& key) {
        wchar_t text[256] = {};
        DWORD size = sizeof text;
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
            return std::wstring(L"<missing>");
        return std::wstring(text);
    };
    for (const Class& c : classes) {
        SCOPED_TRACE(platform::ToUtf8(c.name));
        EXPECT_EQ(name(L"CLSID\\" + Braced(*c.clsid)), c.name);
        EXPECT_TRUE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + Braced(*c.clsid) + L"\\InprocServer32"));
        EXPECT_EQ(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, generic + L"\\" + Braced(*c.clsid)), c.generic);
        if (c.generic) {
            DWORD delayed = 0;
            DWORD size = sizeof delayed;
            EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, (generic + L"\\" + Braced(*c.clsid)).c_str(), L"DelayedLoad",
                                   RRF_RT_REG_DWORD, nullptr, &delayed, &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(delayed, 1u);
        }
    }
    EXPECT_TRUE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, defaults + L"\\KQ Layout Preferences"));
    EXPECT_TRUE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, defaults + L"\\KQ_MiniDump_Max_File"));

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    for (const Class& c : classes) {
        EXPECT_FALSE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + Braced(*c.clsid)));
        EXPECT_FALSE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, generic + L"\\" + Braced(*c.clsid)));
    }
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, defaults + L"\\KQ Layout Preferences"));
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, defaults + L"\\KQ_MiniDump_Max_File"));
}

TEST_F(ServedClasses, PlugInFolderValuesKeepAPlainTextAndReplaceOtherTypes)
{
    const wchar_t* key = L"SOFTWARE\\Vorn Technology\\QVT Plug-Ins";
    auto read = [&](const wchar_t* name, DWORD* type) {
        wchar_t text[256] = {};
        DWORD size = sizeof text;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_ANY, type, text, &size) != ERROR_SUCCESS)
            return std::wstring(L"<missing>");
        return std::wstring(text);
    };
    DWORD type = 0;
    EXPECT_EQ(read(L"QVT2Directory", &type), L"%ProgramFiles%\\Vorn\\QVT2_Plug-Ins");
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(read(L"QVT2SystemDirectory", &type), L"%SystemRoot%\\system32\\Vorn\\QVT2_Plug-Ins");

    dovrik_test::SetString(HKEY_LOCAL_MACHINE, key, L"QVT2Directory", L"/opt/plug-ins");
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(read(L"QVT2Directory", &type), L"/opt/plug-ins");
    EXPECT_EQ(type, REG_SZ);

    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &handle), ERROR_SUCCESS);
    DWORD number = 5;
    RegSetValueExW(handle, L"QVT2Directory", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(handle);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(read(L"QVT2Directory", &type), L"%ProgramFiles%\\Vorn\\QVT2_Plug-Ins");
    EXPECT_EQ(type, REG_EXPAND_SZ);
}

// ---- The factory template on classes of its own ------------------------------

LONG g_testModuleLock = 0;
std::atomic<int> g_liveObjects{0};

class Counted : public IUnknown {
public:
    Counted() { ++g_liveObjects; }
    virtual ~Counted() { --g_liveObjects; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    LONG Refs() const { return m_refs; }

protected:
    std::atomic<LONG> m_refs{1};
};

class Aggregatable final : public Counted {
public:
    HRESULT SetOuterUnknown(IUnknown* outer)
    {
        m_outer = outer;
        return S_OK;
    }
    IUnknown* m_outer = reinterpret_cast<IUnknown*>(1);
};

class Single final : public Counted {
public:
    STDMETHODIMP_(ULONG) Release() override { return CKqClassFactory<Single, 1, 0>::ReleaseSingle(this, m_refs); }
};

class Plain final : public Counted {};

template <class Factory> ComPtr<IClassFactory> MakeTestFactory()
{
    return ComPtr<IClassFactory>(new Factory(&g_testModuleLock), false);
}

TEST(ClassFactoryTemplate, AggregationHandsTheOuterUnknownOver)
{
    auto factory = MakeTestFactory<CKqClassFactory<Aggregatable, 2, 0>>();
    Counted outer;
    ComPtr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    EXPECT_EQ(static_cast<Aggregatable*>(inner.get())->m_outer, &outer);
    ComPtr<IUnknown> plain;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, plain.put_void()), S_OK);
    EXPECT_EQ(static_cast<Aggregatable*>(plain.get())->m_outer, nullptr);
    EXPECT_NE(inner.get(), plain.get());
}

TEST(ClassFactoryTemplate, OneInstanceCountsItsClients)
{
    auto factory = MakeTestFactory<CKqClassFactory<Single, 1, 0>>();
    EXPECT_EQ(g_testModuleLock, 1);
    ComPtr<IUnknown> a;
    ComPtr<IUnknown> b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, a.put_void()), S_OK);
    EXPECT_EQ(static_cast<Single*>(a.get())->Refs(), 1);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, b.put_void()), S_OK);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(static_cast<Single*>(a.get())->Refs(), 2);
    a.reset();
    b.reset();
    EXPECT_EQ(g_liveObjects, 0);

    // A failed first query ends the instance; it is never handed out again.
    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(g_liveObjects, 0);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, a.put_void()), S_OK);
    EXPECT_EQ(g_liveObjects, 1);
    a.reset();
    factory.reset();
    EXPECT_EQ(g_testModuleLock, 0);
}

// Threads making objects of one factory at once: each per-request object is new,
// and every thread holding the single instance at one moment holds the same one,
// round after round of it ending and being made again.
TEST(ClassFactoryTemplate, ThreadsMakingAtOnceGetNewObjectsOrTheOneInstance)
{
    auto perRequest = MakeTestFactory<CKqClassFactory<Plain, 0, 0>>();
    auto single = MakeTestFactory<CKqClassFactory<Single, 1, 0>>();
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::barrier meet(kThreads);
    std::vector<std::vector<IUnknown*>> made(kThreads);
    std::vector<std::vector<IUnknown*>> held(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                IUnknown* fresh = nullptr;
                if (perRequest->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&fresh)) != S_OK)
                    ++failures;
                else
                    made[t].push_back(fresh);
                ComPtr<IUnknown> one;
                if (single->CreateInstance(nullptr, IID_IUnknown, one.put_void()) != S_OK)
                    ++failures;
                held[t].push_back(one.get());
                // Every thread holds its reference until all have made theirs.
                meet.arrive_and_wait();
                one.reset();
                meet.arrive_and_wait();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    for (int round = 0; round < kRounds; ++round)
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(held[t][round], held[0][round]) << "round " << round << ", thread " << t;
    std::set<IUnknown*> distinct;
    for (const auto& objects : made)
        distinct.insert(objects.begin(), objects.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRounds));
    for (const auto& objects : made)
        for (IUnknown* object : objects)
            object->Release();
    EXPECT_EQ(g_liveObjects, 0);
}

// Whether the thread is stopped in a futex wait, as a thread blocked on a
// mutex is: the kernel's record of the system call it is in and its operation
// (a wait, plain or with a bit set; a wake passes).
bool WaitsInFutex(pid_t thread)
{
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string address, operation;
    if (!(call >> number >> address >> operation) || number != SYS_futex)
        return false;
    const long op = std::stol(operation, nullptr, 16) & 0x7F;
    return op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET;
}

// A factory whose first creation waits, inside CreateObject, until a second
// thread that calls the same factory is either inside CreateObject too (the
// fault) or stopped on a lock on its way there; the second creation asks the
// factory again from inside its own.
class WaitingFactory final : public CKqClassFactory<Plain, 0, 0> {
public:
    using CKqClassFactory::CKqClassFactory;

    HRESULT CreateObject(Plain** out) override
    {
        // Counted before any lock of the test's own, so that a second creation
        // beside the first is seen without its having to wait for anything.
        const int entry = ++m_entries;
        const int inside = ++m_inside;
        int most = m_most.load();
        while (inside > most && !m_most.compare_exchange_weak(most, inside)) {
        }
        if (entry == 1) {
            m_entered.count_down();
            // Only the second thread's call is awaited, with no limit: the loop
            // ends when it is inside or stopped on the factory's lock.
            m_secondCalling.wait();
            while (m_entries.load() < 2 && !WaitsInFutex(m_secondThread.load()))
                std::this_thread::yield();
        } else if (entry == 2) {
            // The nested creation is not a second one beside this.
            --m_inside;
            IUnknown* nested = nullptr;
            m_nested = CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&nested));
            if (nested)
                nested->Release();
            *out = new (std::nothrow) Plain;
            return S_OK;
        }
        --m_inside;
        *out = new (std::nothrow) Plain;
        return S_OK;
    }
    // Called by the second thread just before it calls the factory.
    void SecondCalling()
    {
        m_secondThread = static_cast<pid_t>(syscall(SYS_gettid));
        m_secondCalling.count_down();
    }
    void WaitForFirst() { m_entered.wait(); }

    std::latch m_entered{1};
    std::latch m_secondCalling{1};
    std::atomic<pid_t> m_secondThread{0};
    std::atomic<int> m_entries{0};
    std::atomic<int> m_inside{0};
    std::atomic<int> m_most{0};
    HRESULT m_nested = E_FAIL;
};

// Two threads creating through one factory take turns: the second creation
// starts only when the first has ended, and a creation that asks its own
// factory again is served rather than stuck.
TEST(ClassFactoryTemplate, CreationsThroughOneFactoryTakeTurns)
{
    // Without the kernel's record of a thread's system call the wait below could not end.
    std::ifstream own("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/syscall");
    long number = -1;
    if (!(own >> number))
        GTEST_SKIP() << "the kernel does not show a thread's system call";
    auto* waiting = new WaitingFactory(&g_testModuleLock);
    ComPtr<IClassFactory> factory(waiting, false);
    ComPtr<IUnknown> first;
    ComPtr<IUnknown> second;
    HRESULT firstResult = E_FAIL;
    HRESULT secondResult = E_FAIL;
    std::thread one([&] { firstResult = factory->CreateInstance(nullptr, IID_IUnknown, first.put_void()); });
    waiting->WaitForFirst();
    std::thread two([&] {
        waiting->SecondCalling();
        secondResult = factory->CreateInstance(nullptr, IID_IUnknown, second.put_void());
    });
    one.join();
    two.join();
    EXPECT_EQ(firstResult, S_OK);
    EXPECT_EQ(secondResult, S_OK);
    EXPECT_EQ(waiting->m_most, 1) << "the second creation ran beside the first";
    EXPECT_EQ(waiting->m_entries, 3);
    EXPECT_EQ(waiting->m_nested, S_OK);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    first.reset();
    second.reset();
    factory.reset();
    EXPECT_EQ(g_liveObjects, 0);
    EXPECT_EQ(g_testModuleLock, 0);
}

} // namespace
