// Our stand-in for the framework's plug-in host: it keeps the plug-in
// libraries named to it, learns their component classes through their entry
// points and creates components through their class factories.
#include <zmb/zmb.h>

#include <platform/library_file.h>
#include <platform/module.h>
#include <platform/simple_object.h>
#include <platform/text.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A bit to match against the host's debug level, not a rank: 2 prints under a level of 3 (3 & 2 =
// 2) but not under 4 (4 & 2 = 0).
constexpr std::int32_t kWarningLevel = 2;

struct PlugInLibrary {
    std::string path;
    HMODULE module = nullptr;
    PFN_ZMBGetClassFactory getClassFactory = nullptr;
    PFN_ZMBCanUnloadNow canUnloadNow = nullptr;
};

// Registration fills m_libraries and m_classes; CreateInstance then goes from class to library to
// factory and keeps the factory for later requests. getClassFactory runs under m_lock, which is
// not recursive, so a library must not register or create through this object from inside that
// call.
class PluginHost final : public platform::RefCounted<IZMBPluginHost, IZMBComponentFactory> {
public:
    explicit PluginHost(IZMBDefinition* host) : m_host(host) {}

    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_POINTER;
        *out = nullptr;
        // Each base has its own address inside the object and a void pointer carries no type, so
        // the cast must name the face asked for. The unknown is answered with the plug-in host
        // face, which keeps object identity comparable.
        if (iid == IID_IZMBUnknown || iid == IID_IZMBPluginHost)
            *out = static_cast<IZMBPluginHost*>(this);
        else if (iid == IID_IZMBComponentFactory)
            *out = static_cast<IZMBComponentFactory*>(this);
        else
            return ZMB_E_NOINTERFACE;
        AddRef();
        return ZMB_OK;
    }
    zmbResult Initialize() override { return ZMB_OK; }

    // Empties the three containers under the lock and calls into the libraries only after it is
    // released. A second call finds them empty and does nothing, which Terminate followed by the
    // destructor relies on.
    zmbResult Shutdown() override
    {
        std::vector<IZMBComponentFactory*> factories;
        std::vector<PlugInLibrary> libraries;
        {
            std::lock_guard lock(m_lock);
            for (auto& [clsid, factory] : m_factories)
                factories.push_back(factory);
            m_factories.clear();
            m_classes.clear();
            libraries.swap(m_libraries);
        }
        // Factories go before the unload question: a library may count a factory among its live
        // objects, as CZMBComponentFactory does, and a cached one would then keep its library
        // loaded.
        for (IZMBComponentFactory* factory : factories)
            factory->Release();
        for (const PlugInLibrary& library : libraries) {
            // A library whose objects are still alive must keep its code mapped.
            if (library.canUnloadNow() == ZMB_OK)
                FreeLibrary(library.module);
            else
                log("plug-in library %s still has live objects and stays loaded\n", library.path.c_str());
        }
        return ZMB_OK;
    }

    zmbResult RegisterDefaultPlugIns() override
    {
        fs::path folder = fs::path(platform::ToUtf8(platform::ExecutablePath())).parent_path() / "QVT2_Plug-Ins";
        std::error_code ec;
        // A missing folder is no failure: ZMB_FALSE is 1, and ZMBFailed is true for negative codes
        // only.
        if (!fs::is_directory(folder, ec))
            return ZMB_FALSE;
        return RegisterPlugInFolder(folder.c_str());
    }

    zmbResult RegisterPlugInLibrary(const char* path) override
    {
        if (!path)
            return ZMB_E_POINTER;
        PlugInLibrary library;
        library.path = path;
        // This load belongs to the new entry. The refusals below give it back with FreeLibrary;
        // success moves it into m_libraries, where Shutdown finds it.
        library.module = LoadLibraryW(platform::FromUtf8(path).c_str());
        if (!library.module) {
            // A library the loader had no room to map is the want of memory: the
            // start without it would be incomplete, not a start without that library.
            const bool lackedMemory = GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
            // Logged only after lackedMemory is taken, since calls made for the message can change
            // the thread's last error.
            log("plug-in library %s cannot be loaded: %s\n", path, platform::LastLoadError().c_str());
            return lackedMemory ? ZMB_E_OUTOFMEMORY : ZMB_E_FAIL;
        }
        auto registerPlugin = platform::ProcAs<PFN_ZMBRegisterPlugin>(library.module, "ZMBRegisterPlugin");
        auto registerComponent = platform::ProcAs<PFN_ZMBRegisterComponent>(library.module, "ZMBRegisterComponent");
        library.getClassFactory = platform::ProcAs<PFN_ZMBGetClassFactory>(library.module, "ZMBGetClassFactory");
        library.canUnloadNow = platform::ProcAs<PFN_ZMBCanUnloadNow>(library.module, "ZMBCanUnloadNow");
        if (!registerPlugin || !registerComponent || !library.getClassFactory || !library.canUnloadNow) {
            log("%s is not a plug-in library: it lacks the framework's entry points\n", path);
            FreeLibrary(library.module);
            return ZMB_E_FAIL;
        }
        // Runs before the classes are asked for, so a library that refuses never reaches
        // m_classes. A non-negative answer such as ZMB_FALSE counts as accepted.
        if (zmbResult r = registerPlugin(static_cast<IZMBUnknown*>(m_host)); ZMBFailed(r)) {
            log("plug-in library %s refused to register (0x%08x)\n", path, static_cast<unsigned>(r));
            FreeLibrary(library.module);
            return r;
        }
        std::vector<_zmbUID> classes;
        _zmbUID clsid{};
        // Any answer but ZMB_OK ends the list. A library with three classes answers ZMB_OK for 0,
        // 1 and 2 and ZMB_FALSE for 3, leaving three entries.
        for (std::uint32_t i = 0; registerComponent(i, &clsid) == ZMB_OK; ++i)
            classes.push_back(clsid);

        std::lock_guard lock(m_lock);
        // The library is pushed after this loop, so m_libraries.size() is already the index it
        // will get: with two libraries held, its classes map to 2.
        for (const _zmbUID& c : classes) {
            // The first library to register a class serves it.
            if (!m_classes.emplace(c, m_libraries.size()).second)
                log("plug-in library %s offers a class already served by another library\n", path);
        }
        m_libraries.push_back(std::move(library));
        return ZMB_OK;
    }

    zmbResult RegisterPlugInFolder(const char* folder) override
    {
        if (!folder)
            return ZMB_E_POINTER;
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                files.push_back(it->path());
        // The whole tree is listed before anything is loaded, so a folder that cannot be read to
        // its end registers none of its libraries.
        if (ec) {
            log("plug-in folder %s cannot be read: %s\n", folder, ec.message().c_str());
            return ZMB_E_FAIL;
        }
        // Directory order is unspecified. Sorting fixes which library comes first, and so which
        // one serves a class that two of them offer.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            if (!platform::IsSharedLibraryFile(file.string()))
                log("%s is not a shared library and is passed over\n", file.c_str());
            else if (RegisterPlugInLibrary(file.c_str()) == ZMB_E_OUTOFMEMORY)
                return ZMB_E_OUTOFMEMORY;
        }
        return ZMB_OK;
    }

    zmbResult CreateInstance(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_POINTER;
        *out = nullptr;
        IZMBComponentFactory* factory = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (auto cached = m_factories.find(clsid); cached != m_factories.end()) {
                factory = cached->second;
            } else {
                auto served = m_classes.find(clsid);
                if (served == m_classes.end())
                    return ZMB_E_CLASSNOTREGISTERED;
                zmbResult r = m_libraries[served->second].getClassFactory(clsid, &factory);
                // A success code without a factory becomes ZMB_E_FAIL, so the cache never holds a
                // null pointer.
                if (ZMBFailed(r) || !factory)
                    return ZMBFailed(r) ? r : ZMB_E_FAIL;
                m_factories.emplace(clsid, factory);
            }
            // A reference for this call, taken while the lock still holds off Shutdown; without
            // it, Shutdown could release the last one before CreateInstance below is done.
            factory->AddRef();
        }
        zmbResult r = factory->CreateInstance(clsid, outer, iid, out);
        factory->Release();
        if (ZMBFailed(r))
            *out = nullptr;
        return r;
    }

    // The console host is going away: drop what refers to it.
    void Terminate()
    {
        // Shutdown comes first because it takes m_lock itself and may still log through m_host.
        // Afterwards log finds no host and prints nothing.
        Shutdown();
        std::lock_guard lock(m_lock);
        m_host = nullptr;
    }

private:
    ~PluginHost() { Shutdown(); }

    // The arguments go on through C varargs, so texts must be passed as character pointers, not as
    // std::string. The console is asked for anew with each message and released after it.
    template <typename... Args> void log(const char* format, Args... args)
    {
        IZMBDefinition* host = m_host;
        IZMBConsole* console = nullptr;
        if (!host || host->QueryInterface(IID_IZMBConsole, reinterpret_cast<void**>(&console)) != ZMB_OK || !console)
            return;
        console->WriteFormattedMessage(kWarningLevel, format, args...);
        console->Release();
    }

    IZMBDefinition* m_host; // not counted: the host owns this object

    std::mutex m_lock;
    std::vector<PlugInLibrary> m_libraries;
    // The indices hold because libraries are only appended, and Shutdown clears this map together
    // with the vector.
    std::map<_zmbUID, std::size_t> m_classes; // class → index in m_libraries
    // Each pointer owns the reference that getClassFactory handed out; Shutdown releases it.
    std::map<_zmbUID, IZMBComponentFactory*> m_factories;
};

// The plug-in host of each console host, so that terminate finds it.
std::mutex g_hostsLock;
// Call only with g_hostsLock held, and keep it while using the returned map or its iterators.
std::map<IZMBDefinition*, PluginHost*>& hosts()
{
    static std::map<IZMBDefinition*, PluginHost*> map;
    return map;
}

} // namespace

extern "C" zmbResult QVT2PluginHostCreate(IZMBDefinition* host, IZMBUnknown** pluginHost)
{
    if (!host || !pluginHost)
        return ZMB_E_POINTER;
    *pluginHost = nullptr;
    auto* created = new (std::nothrow) PluginHost(host);
    if (!created)
        return ZMB_E_OUTOFMEMORY;
    // The table keeps a reference of its own until terminate.
    created->AddRef();
    PluginHost* replaced = nullptr;
    {
        std::lock_guard lock(g_hostsLock);
        auto [it, inserted] = hosts().try_emplace(host, created);
        if (!inserted) {
            replaced = it->second;
            it->second = created;
        }
    }
    // A second create for the same host retires the earlier object. This happens outside
    // g_hostsLock because Terminate runs plug-in code, which may be slow or come back to these
    // entry points.
    if (replaced) {
        replaced->Terminate();
        replaced->Release();
    }
    *pluginHost = static_cast<IZMBPluginHost*>(created);
    return ZMB_OK;
}

extern "C" zmbResult QVT2PluginHostTerminate(IZMBDefinition* host)
{
    PluginHost* pluginHost = nullptr;
    {
        std::lock_guard lock(g_hostsLock);
        auto it = hosts().find(host);
        if (it == hosts().end())
            return ZMB_FALSE;
        // Taking the entry out under the lock gives the table's reference to one caller only; a
        // repeated call finds nothing and returns ZMB_FALSE.
        pluginHost = it->second;
        hosts().erase(it);
    }
    // Terminate comes before Release because others may still hold references: the object can
    // outlive this call, but no longer points to the host.
    pluginHost->Terminate();
    pluginHost->Release();
    return ZMB_OK;
}
