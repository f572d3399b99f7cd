#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>

#include <kestral/collections/map_guid_to_ptr.h>
#include <kestral/zmb_console_host.h>

#include "objects/generic_objects_internal.h"
#include "objects/registry_lock.h"
#include "registry/reg_text.h"

#include <platform/inproc.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <vector>

using corbel::RegistryHold;
using corbel::RegistryLock;
using corbel::RegKeyHolder;

namespace {

constexpr DWORD kFlushWhenReset = 0x1;
constexpr DWORD kDelayedLoad = 0x2;
constexpr UINT kHashSize = 97;
constexpr const wchar_t* kGenericCategory = L"Desktop Generic Object";
constexpr std::size_t kGenericKeyRoom = 256;
constexpr std::size_t kGenericEntryNameRoom = 512;

enum RegistryState { kNotInitialized = 0, kInitialized = 1, kLoaded = 2 };

// One entry of the table.
struct CKQGenericObjectItem {
    explicit CKQGenericObjectItem(DWORD flags) : flags(flags) {}
    CKQGenericObjectItem(const CKQGenericObjectItem&) = delete;
    CKQGenericObjectItem& operator=(const CKQGenericObjectItem&) = delete;
    ~CKQGenericObjectItem() { Terminate(); }

    void Terminate()
    {
        if (!object)
            return;
        object->Term();
        flags = 0;
        number = 0;
        Release();
    }
    void Release()
    {
        if (object)
            object->Release();
        object = nullptr;
    }
    bool Ready() const { return object && !initialising; }

    DWORD flags;
    DWORD number = 0; // place in the order of creation; 0 while there is no object
    IKQGeneric* object = nullptr;
    // While the object's Init runs, other threads wait for it.
    bool initialising = false;
    std::thread::id initialiser;
};

struct Registry {
    RegistryLock lock;
    int state = kNotInitialized;
    CKQMapGUIDToPtr entries;   // CLSID → CKQGenericObjectItem, owned
    CKQMapGUIDToPtr factories; // CLSID → IClassFactory, one reference each
    // Guards `factories` alone: a scan creates a parser for every file it reads on
    // several threads, and the registry's lock would make them take turns.
    std::shared_mutex factoriesLock;
    // Moves on each time the cached factories are released, so that a factory a
    // thread remembers is never used past its release.
    std::atomic<unsigned> factoriesGeneration{1};
    DWORD counter = 0;
    std::map<std::thread::id, GUID> waiting; // threads waiting for an initialisation, and for which class
};

Registry& registry()
{
    static Registry r;
    return r;
}

CKQGenericObjectItem* lookup(Registry& r, const GUID& clsid)
{
    void* item = nullptr;
    return r.entries.Lookup(clsid, item) ? static_cast<CKQGenericObjectItem*>(item) : nullptr;
}

// The table owns its entries through these two.
void storeEntry(Registry& r, const GUID& clsid, std::unique_ptr<CKQGenericObjectItem> item)
{
    std::unique_ptr<CKQGenericObjectItem> replaced(lookup(r, clsid));
    r.entries.SetAt(clsid, item.release());
}
void destroyEntries(Registry& r)
{
    KQPOSITION position = r.entries.GetStartPosition();
    while (position) {
        GUID clsid{};
        void* item = nullptr;
        r.entries.GetNextAssoc(position, clsid, item);
        std::unique_ptr<CKQGenericObjectItem> owned(static_cast<CKQGenericObjectItem*>(item));
    }
    r.entries.RemoveAll();
}

std::vector<std::pair<GUID, CKQGenericObjectItem*>> allEntries(Registry& r)
{
    std::vector<std::pair<GUID, CKQGenericObjectItem*>> all;
    KQPOSITION position = r.entries.GetStartPosition();
    while (position) {
        GUID clsid{};
        void* item = nullptr;
        r.entries.GetNextAssoc(position, clsid, item);
        all.emplace_back(clsid, static_cast<CKQGenericObjectItem*>(item));
    }
    return all;
}

// The live entries in their order of creation.
std::vector<CKQGenericObjectItem*> entriesByCreation(Registry& r)
{
    std::vector<CKQGenericObjectItem*> live;
    for (auto& [clsid, item] : allEntries(r))
        if (item->object && item->number != 0)
            live.push_back(item);
    std::sort(live.begin(), live.end(),
              [](const CKQGenericObjectItem* a, const CKQGenericObjectItem* b) { return a->number < b->number; });
    return live;
}

DWORD nextNumber(Registry& r)
{
    if (r.counter == 0xFFFFFFFFu) {
        // Renumber the live entries 1..n so the order of creation survives the wrap.
        DWORD n = 0;
        for (CKQGenericObjectItem* item : entriesByCreation(r))
            item->number = ++n;
        r.counter = n;
    }
    return ++r.counter;
}

bool otherThreadInitialising(Registry& r)
{
    std::thread::id me = std::this_thread::get_id();
    for (auto& [clsid, item] : allEntries(r))
        if (item->initialising && item->initialiser != me)
            return true;
    return false;
}

// Waits, with the lock let go, while another thread initialises the class's
// object. A wait that would close a circle of threads waiting for each other's
// initialisations is not made: the object is then answered as it stands.
void waitForInitialisation(Registry& r, const GUID& clsid)
{
    std::thread::id me = std::this_thread::get_id();
    CKQGenericObjectItem* item = lookup(r, clsid);
    if (!item || !item->initialising || item->initialiser == me)
        return;
    for (std::thread::id owner = item->initialiser;;) {
        auto waited = r.waiting.find(owner);
        if (waited == r.waiting.end())
            break;
        CKQGenericObjectItem* next = lookup(r, waited->second);
        if (!next || !next->initialising)
            break;
        if (next->initialiser == me)
            return;
        owner = next->initialiser;
    }
    r.waiting[me] = clsid;
    r.lock.WaitUntil([&] {
        CKQGenericObjectItem* current = lookup(r, clsid);
        return !current || !current->initialising;
    });
    r.waiting.erase(me);
}

// The entry of `clsid` holds `object` (one reference): runs its Init outside
// one hold of the lock and numbers it, or drops it when Init fails.
HRESULT initialiseInstalled(Registry& r, const GUID& clsid, IKQGeneric* object)
{
    CKQGenericObjectItem* item = lookup(r, clsid);
    item->initialising = true;
    item->initialiser = std::this_thread::get_id();
    object->AddRef();
    r.lock.Unlock();
    HRESULT hr = object->Init();
    r.lock.Lock();
    // The entry may have been replaced or removed meanwhile by this thread's own calls.
    item = lookup(r, clsid);
    if (item && item->object == object && item->initialising) {
        item->initialising = false;
        if (FAILED(hr))
            item->Release();
        else
            item->number = nextNumber(r);
    }
    object->Release();
    return hr;
}

HRESULT createObject(Registry& r, const GUID& clsid)
{
    CKQGenericObjectItem* item = lookup(r, clsid);
    item->Release();
    IKQGeneric* object = nullptr;
    HRESULT hr = KQCoCreateInstance(clsid, IID_IKQGeneric, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object)
        return FAILED(hr) ? hr : E_FAIL;
    item = lookup(r, clsid);
    if (!item) {
        object->Release();
        return E_FAIL;
    }
    item->object = object;
    return initialiseInstalled(r, clsid, object);
}

void readEntries(Registry& r, const std::wstring& path)
{
    RegKeyHolder key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kGenericEntryNameRoom];
        DWORD nameSize = kGenericEntryNameRoom;
        if (RegEnumKeyExW(key.get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        RegKeyHolder entry;
        GUID clsid{};
        if (RegOpenKeyExW(key.get(), name, 0, KEY_QUERY_VALUE, entry.put()) != ERROR_SUCCESS ||
            FAILED(CLSIDFromString(name, &clsid)))
            continue;
        DWORD delayed = 0;
        DWORD flush = 0;
        corbel::ReadRegDword(entry.get(), L"DelayedLoad", delayed);
        corbel::ReadRegDword(entry.get(), L"FlushWhenReset", flush);
        DWORD flags = (flush ? kFlushWhenReset : 0) | (delayed ? kDelayedLoad : 0);
        storeEntry(r, clsid, std::make_unique<CKQGenericObjectItem>(flags));
    }
}

HRESULT entryKey(REFCLSID clsid, HINSTANCE module, std::wstring& base, std::wstring& entry)
{
    wchar_t key[kGenericKeyRoom * 4];
    if (HRESULT hr = KQResourceConstructRegKey(module, kGenericCategory, key, kGenericKeyRoom * 4); FAILED(hr))
        return hr;
    base = key;
    entry = base + L"\\" + platform::GuidToString(clsid);
    return S_OK;
}

// The entry key a registration writes: E_INVALIDARG for the null class, E_POINTER without a name.
HRESULT registrationKey(REFCLSID clsid, const wchar_t* name, HINSTANCE module, std::wstring& entry)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    if (!name)
        return E_POINTER;
    std::wstring base;
    return entryKey(clsid, module, base, entry);
}

LSTATUS createEntry(const std::wstring& entry, RegKeyHolder& key)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           key.put(), nullptr);
}

} // namespace

namespace corbel::detail {

void SetGenericObjectCounter(DWORD value)
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    r.counter = value;
}

DWORD GenericObjectNumber(const GUID& clsid)
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    CKQGenericObjectItem* item = lookup(r, clsid);
    return item && item->object ? item->number : 0;
}

} // namespace corbel::detail

HRESULT KQInitGenericObjects()
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    if (r.state >= kInitialized)
        return S_FALSE;
    r.state = kInitialized;
    r.entries.InitHashTable(kHashSize);
    {
        std::unique_lock factoriesHold(r.factoriesLock);
        r.factories.InitHashTable(kHashSize);
    }
    wchar_t application[kGenericKeyRoom];
    wchar_t family[kGenericKeyRoom];
    if (HRESULT hr = KQConstructVersionRegKey(kGenericCategory, application, family, kGenericKeyRoom); FAILED(hr))
        return hr;
    if (std::wstring(application) != family)
        readEntries(r, application);
    readEntries(r, family);
    return S_OK;
}

HRESULT KQLoadGenericObjects()
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    if (r.state == kNotInitialized) {
        if (HRESULT hr = KQInitGenericObjects(); FAILED(hr))
            return hr;
    }
    if (r.state == kLoaded)
        return S_FALSE;
    std::vector<GUID> immediate;
    for (auto& [clsid, item] : allEntries(r))
        if (!(item->flags & kDelayedLoad) && !item->object)
            immediate.push_back(clsid);
    for (const GUID& clsid : immediate) {
        waitForInitialisation(r, clsid);
        CKQGenericObjectItem* item = lookup(r, clsid);
        if (item && !item->object && r.state != kNotInitialized)
            createObject(r, clsid);
    }
    if (r.state != kNotInitialized)
        r.state = kLoaded;
    return S_OK;
}

HRESULT KQQueryGenericObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    Registry& r = registry();
    RegistryHold hold(r.lock);
    if (!lookup(r, clsid))
        return E_FAIL;
    waitForInitialisation(r, clsid);
    CKQGenericObjectItem* item = lookup(r, clsid);
    if (item && !item->object && r.state != kNotInitialized)
        createObject(r, clsid);
    item = lookup(r, clsid);
    if (!item || !item->object)
        return E_FAIL;
    return item->object->QueryInterface(riid, ppv);
}

HRESULT KQQueryGenericObject(REFCLSID clsid, IUnknown** ppv)
{
    return KQQueryGenericObject(clsid, IID_IKQGeneric, reinterpret_cast<void**>(ppv));
}

HRESULT KQGenericObjectIsInstantiated(REFCLSID clsid)
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    CKQGenericObjectItem* item = lookup(r, clsid);
    if (!item)
        return E_FAIL;
    return item->Ready() ? S_OK : S_FALSE;
}

HRESULT KQSetGenericObject(REFCLSID clsid, BOOL flushWhenReset, IUnknown* object)
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    if (r.state == kNotInitialized)
        return E_FAIL;
    if (!lookup(r, clsid)) {
        auto item = std::unique_ptr<CKQGenericObjectItem>(new (std::nothrow) CKQGenericObjectItem(0));
        if (!item)
            return E_OUTOFMEMORY;
        storeEntry(r, clsid, std::move(item));
    }
    if (!object)
        return S_OK;
    waitForInitialisation(r, clsid);
    CKQGenericObjectItem* item = lookup(r, clsid);
    if (!item)
        return E_FAIL;
    item->Terminate();
    item->number = 0;
    item->flags = flushWhenReset ? kFlushWhenReset : 0;
    IKQGeneric* generic = nullptr;
    if (HRESULT hr = object->QueryInterface(IID_IKQGeneric, reinterpret_cast<void**>(&generic)); FAILED(hr))
        return hr;
    if (!generic)
        return E_NOINTERFACE;
    item->object = generic;
    return initialiseInstalled(r, clsid, generic);
}

HRESULT KQFlushGenericObjects()
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    if (r.state == kNotInitialized)
        return E_FAIL;
    r.lock.WaitUntil([&] { return !otherThreadInitialising(r); });
    std::vector<CKQGenericObjectItem*> live = entriesByCreation(r);
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        CKQGenericObjectItem* item = *it;
        if (!(item->flags & kFlushWhenReset) || !item->object)
            continue;
        item->object->Term();
        item->Release();
        item->number = 0;
    }
    return S_OK;
}

HRESULT KQTermGenericObjects()
{
    Registry& r = registry();
    RegistryHold hold(r.lock);
    if (r.state == kNotInitialized)
        return S_FALSE;
    r.state = kNotInitialized;
    // Initialisations under way on other threads finish before their objects are ended.
    r.lock.WaitUntil([&] { return !otherThreadInitialising(r); });
    std::vector<CKQGenericObjectItem*> live = entriesByCreation(r);
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        CKQGenericObjectItem* item = *it;
        if (!item->object)
            continue;
        item->object->Term();
        item->Release();
        item->number = 0;
    }
    destroyEntries(r);
    r.counter = 0;

    std::vector<IClassFactory*> factories;
    {
        std::unique_lock factoriesHold(r.factoriesLock);
        KQPOSITION position = r.factories.GetStartPosition();
        while (position) {
            GUID clsid{};
            void* factory = nullptr;
            r.factories.GetNextAssoc(position, clsid, factory);
            factories.push_back(static_cast<IClassFactory*>(factory));
        }
        r.factories.RemoveAll();
        r.factoriesGeneration.fetch_add(1, std::memory_order_release);
    }
    for (IClassFactory* factory : factories)
        factory->Release();

    CKSZMBConsoleHost::DeleteInstance();
    return S_OK;
}

HRESULT KQCoCreateInstance(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    Registry& r = registry();
    // The factory this thread made its last object with, used without the cache's
    // lock or a reference of its own while the cache still holds it (the
    // generation read with it has not moved on). A scan makes a parser for every
    // file on several threads, and the lock and the reference of each creation
    // passed the same few counters between their processors. Termination ends
    // the generic objects those threads use, so it comes once they are done, and
    // a factory is not released under a creation of this road.
    struct LastFactory {
        GUID clsid;
        IClassFactory* factory;
        unsigned generation;
    };
    thread_local LastFactory last{};
    if (last.factory && last.clsid == clsid && last.generation == r.factoriesGeneration.load(std::memory_order_acquire))
        return last.factory->CreateInstance(nullptr, riid, ppv);
    // The factory cached for the class, with a reference of the caller's own and
    // remembered for this thread's next object; null when none is.
    const auto cachedFactory = [&r](REFCLSID wanted) -> IClassFactory* {
        std::shared_lock factoriesHold(r.factoriesLock);
        void* cached = nullptr;
        if (!r.factories.Lookup(wanted, cached))
            return nullptr;
        auto* found = static_cast<IClassFactory*>(cached);
        found->AddRef();
        last = LastFactory{wanted, found, r.factoriesGeneration.load(std::memory_order_relaxed)};
        return found;
    };
    IClassFactory* factory = cachedFactory(clsid);
    if (!factory) {
        RegistryHold hold(r.lock);
        // Another thread may have cached it while this one waited for the lock.
        factory = cachedFactory(clsid);
        if (!factory) {
            if (r.state == kNotInitialized)
                return E_UNEXPECTED;
            HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory));
            if (FAILED(hr) || !factory)
                return FAILED(hr) ? hr : E_FAIL;
            std::unique_lock factoriesHold(r.factoriesLock);
            r.factories.SetAt(clsid, factory); // the cache keeps the reference the call gave
            factory->AddRef();
            last = LastFactory{clsid, factory, r.factoriesGeneration.load(std::memory_order_relaxed)};
        }
    }
    HRESULT hr = factory->CreateInstance(nullptr, riid, ppv);
    factory->Release();
    return hr;
}

HRESULT KQRegisterGenericObj(REFCLSID clsid, const wchar_t* name, BOOL delayedLoad, HINSTANCE module)
{
    std::wstring entry;
    if (HRESULT hr = registrationKey(clsid, name, module, entry); FAILED(hr))
        return hr;
    RegKeyHolder key;
    LSTATUS rc = createEntry(entry, key);
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    rc = corbel::WriteRegString(key.get(), L"Name", name);
    corbel::WriteRegDword(key.get(), L"DelayedLoad", delayedLoad ? 1 : 0);
    return rc == ERROR_SUCCESS ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQRegisterGenericObjEx(REFCLSID clsid, const wchar_t* name, BOOL flushWhenReset, REFGUID container,
                               HINSTANCE module)
{
    std::wstring entry;
    if (HRESULT hr = registrationKey(clsid, name, module, entry); FAILED(hr))
        return hr;
    LSTATUS rc;
    {
        RegKeyHolder key;
        rc = createEntry(entry, key);
        if (rc == ERROR_SUCCESS)
            rc = corbel::WriteRegString(key.get(), L"Name", name);
        if (rc == ERROR_SUCCESS)
            rc = corbel::WriteRegDword(key.get(), L"DelayedLoad", 1);
        if (rc == ERROR_SUCCESS)
            rc = corbel::WriteRegDword(key.get(), L"FlushWhenReset", flushWhenReset ? 1 : 0);
        if (rc == ERROR_SUCCESS)
            rc = corbel::WriteRegString(key.get(), L"ContainerGUID", platform::GuidToString(container));
    }
    if (rc == ERROR_SUCCESS)
        return S_OK;
    KQUnRegisterGenericObjEx(clsid, module);
    return platform::HResultFromRegistry(rc);
}

HRESULT KQUnRegisterGenericObj(REFCLSID clsid, HINSTANCE module)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    std::wstring base;
    std::wstring entry;
    if (FAILED(entryKey(clsid, module, base, entry)))
        return E_FAIL;
    LSTATUS rc = KQRegDeleteKey(HKEY_LOCAL_MACHINE, entry.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
        return E_FAIL;
    KqRegCleanKey(HKEY_LOCAL_MACHINE, base.c_str());
    return S_OK;
}

HRESULT KQUnRegisterGenericObjEx(REFCLSID clsid, HINSTANCE module)
{
    return KQUnRegisterGenericObj(clsid, module);
}
