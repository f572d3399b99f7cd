// An in-process server for corbel's tests: a DPX parser class that registers
// itself as a file parser, and generic objects that record their Init and
// Term calls.
#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>

#include <kestral/com_registration.h>
#include <kestral/family_version.h>

#include <platform/module.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "test_module_ids.h"

// Hands out class objects from a fixed table of classes, each with its own static factory, and
// logs what happens to the objects they make. The table drives the lookup, the creation and much
// of the registration, so a class is described in one place. Objects count themselves while they
// live, and the factories share a single reference count; the two together decide whether the
// module may unload. Init and Term calls gather in one text that a test fetches and empties
// through an exported function.
KQ_FAMILY_VERSION_BLOCK(L"corbel test parser module")

namespace {

// Guards g_events in both places that touch it, record and corbel_test_events. The counters are
// atomic and need no lock.
std::mutex g_eventsLock;
std::string g_events;
std::atomic<int> g_classObjectRequests{0};
std::atomic<int> g_liveObjects{0};
std::atomic<int> g_factoryReferences{0};

void record(const std::string& event)
{
    std::lock_guard lock(g_eventsLock);
    // The comma goes in front of every event but the first, so Init on A and then on B reads
    // "init:A,init:B".
    if (!g_events.empty())
        g_events += ",";
    g_events += event;
}

template <typename Interface> class Object : public Interface {
public:
    Object() { ++g_liveObjects; }
    // Has to be virtual: Release deletes through this base, and Generic has a string member to
    // destroy.
    virtual ~Object() { --g_liveObjects; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Common QueryInterface for objects with a single interface. The result is set to null before
    // the check, so a refused request does not leave an old pointer behind.
    HRESULT answer(REFIID asked, REFIID iid, void** ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (asked != IID_IUnknown && asked != iid)
            return E_NOINTERFACE;
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    // Starts at one, the creator's reference, which Factory::CreateInstance gives up once it has
    // queried the object.
    std::atomic<ULONG> m_refs{1};
};

class Parser final : public Object<ITestParser> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return answer(riid, IID_ITestParser, ppv); }
    STDMETHODIMP_(int) Kind() override { return 42; }
};

class Generic final : public Object<IKQGeneric> {
public:
    Generic(std::string name, bool failInit) : m_name(std::move(name)), m_failInit(failInit) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return answer(riid, IID_IKQGeneric, ppv); }
    STDMETHODIMP Init() override
    {
        // Recorded before the answer is chosen, so an object whose Init fails still leaves its
        // "init:" entry.
        record("init:" + m_name);
        return m_failInit ? E_FAIL : S_OK;
    }
    STDMETHODIMP Term() override
    {
        record("term:" + m_name);
        return S_OK;
    }

private:
    std::string m_name;
    bool m_failInit;
};

struct ClassEntry {
    const GUID* clsid;
    const char* name;
    bool generic;
    bool failInit;
};

// The order matters: entry i is served by g_factories[i]. A new class needs an entry here, a
// factory at the same place there, and its own generic registration call in DllRegisterServer.
const ClassEntry kClasses[] = {
    {&CLSID_TestDpxParser, "parser", false, false}, {&CLSID_TestGenericA, "A", true, false},
    {&CLSID_TestGenericB, "B", true, false},        {&CLSID_TestGenericC, "C", true, false},
    {&CLSID_TestGenericDelayed, "D", true, false},  {&CLSID_TestGenericFailing, "F", true, true},
};

class Factory final : public IClassFactory {
public:
    explicit Factory(const ClassEntry& entry) : m_entry(entry) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    // One count for all the factories together, so the number returned is not that of this factory
    // alone. Release does not delete, as the factories are static.
    STDMETHODIMP_(ULONG) AddRef() override { return ++g_factoryReferences; }
    STDMETHODIMP_(ULONG) Release() override { return --g_factoryReferences; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The casts give both branches the same type, which the conditional needs.
        IUnknown* object = m_entry.generic
                               ? static_cast<IUnknown*>(new (std::nothrow) Generic(m_entry.name, m_entry.failInit))
                               : static_cast<IUnknown*>(new (std::nothrow) Parser());
        if (!object)
            return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, ppv);
        // Drops the creation reference; if the query failed, this is the last one and the object
        // goes.
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    // Refers into kClasses, which lives as long as the module.
    const ClassEntry& m_entry;
};

Factory g_factories[] = {Factory(kClasses[0]), Factory(kClasses[1]), Factory(kClasses[2]),
                         Factory(kClasses[3]), Factory(kClasses[4]), Factory(kClasses[5])};

HMODULE self()
{
    // Any address inside this module would do; the function record is one.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&record));
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    // Counted first, so requests for unknown classes and calls with a null result pointer are
    // included.
    ++g_classObjectRequests;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (std::size_t i = 0; i < std::size(kClasses); ++i)
        if (*kClasses[i].clsid == clsid)
            return g_factories[i].QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // A single held object or factory reference is enough to keep the module loaded.
    return g_liveObjects == 0 && g_factoryReferences == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    HMODULE module = self();
    const wchar_t* extensions[] = {L"DPX", L"CIN"};
    HRESULT hr =
        KQRegisterFileParser(CLSID_TestDpxParser, module, L"DPX", KQ_PARSER_MEDIA_IMAGE, 0x30003, extensions, 2);
    // The first failure stops the work: later calls are skipped and that error is returned, while
    // entries already made stay. The parser is left out of this loop, having been registered by
    // the call above.
    for (const ClassEntry& entry : kClasses)
        if (SUCCEEDED(hr) && entry.generic)
            hr = KSRegisterCOMObject(*entry.clsid, module, nullptr);
    if (SUCCEEDED(hr))
        hr = KQRegisterGenericObj(CLSID_TestGenericA, L"Test A", FALSE, module);
    if (SUCCEEDED(hr))
        hr = KQRegisterGenericObj(CLSID_TestGenericB, L"Test B", FALSE, module);
    if (SUCCEEDED(hr))
        hr = KQRegisterGenericObj(CLSID_TestGenericC, L"Test C", FALSE, module);
    // The one object registered with a second class, that of A, which has its own entry by this
    // point.
    if (SUCCEEDED(hr))
        hr = KQRegisterGenericObjEx(CLSID_TestGenericDelayed, L"Test delayed", TRUE, CLSID_TestGenericA, module);
    if (SUCCEEDED(hr))
        hr = KQRegisterGenericObj(CLSID_TestGenericFailing, L"Test failing", TRUE, module);
    FreeLibrary(module);
    return hr;
}

STDAPI DllUnregisterServer()
{
    HMODULE module = self();
    // Results are not looked at, so an entry that is not there does not stop the rest from being
    // removed, and the answer is S_OK in any case.
    KQUnregisterFileParser(CLSID_TestDpxParser, module);
    for (const ClassEntry& entry : kClasses) {
        if (entry.generic) {
            // Undoes the registration in reverse: the generic object entry goes before its COM
            // class.
            KQUnRegisterGenericObj(*entry.clsid, module);
            KSUnregisterCOMObject(*entry.clsid);
        }
    }
    FreeLibrary(module);
    return S_OK;
}

// What the tests read back.
extern "C" void corbel_test_events(char* buffer, int size)
{
    std::lock_guard lock(g_eventsLock);
    // The size counts the terminator and must be at least 1. With "init:A,init:B" and a size of 8,
    // seven characters are copied, "init:A,", and the zero goes into buffer[7].
    std::strncpy(buffer, g_events.c_str(), static_cast<std::size_t>(size) - 1);
    buffer[size - 1] = '\0';
    // Empties the whole log, including what did not fit the buffer, so each call reports the
    // events since the last one.
    g_events.clear();
}
extern "C" int corbel_test_class_object_requests()
{
    return g_classObjectRequests;
}
extern "C" int corbel_test_live_objects()
{
    // Counts parsers and generic objects, not factories.
    return g_liveObjects;
}
extern "C" int corbel_test_factory_references()
{
    return g_factoryReferences;
}
