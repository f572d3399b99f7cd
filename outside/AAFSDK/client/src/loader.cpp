#include "aafsdk/aaf_client.h"

#include <platform/library_file.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace aafsdk {
namespace {

enum EntryIndex {
#define AAF_ENTRY_INDEX(name, params, args) k##name,
    AAF_ENTRY_POINT_TABLE(AAF_ENTRY_INDEX)
#undef AAF_ENTRY_INDEX
        kEntryCount
};

const char* const kEntryNames[] = {
#define AAF_ENTRY_NAME(name, params, args) #name,
    AAF_ENTRY_POINT_TABLE(AAF_ENTRY_NAME)
#undef AAF_ENTRY_NAME
};

// One loaded library per process; every access holds the lock, so loads on
// first use from several threads load it once.
struct Loaded {
    std::mutex lock;
    void* handle = nullptr;
    void* entries[kEntryCount] = {};
    std::string fault;
};

Loaded& State()
{
    static Loaded state;
    return state;
}

// The folder of the module that holds this code (the interchange library or a program).
std::string OwnFolder()
{
    Dl_info info{};
    std::string path;
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) && info.dli_fname)
        path = info.dli_fname;
    if (path.find('/') == std::string::npos) {
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A bare name is looked for beside this module first, as the system's search order
// starts with the application's folder, then wherever the dynamic loader looks.
// The library stays mapped once unloaded: the extensions that modules register
// into it as they load live in it, and a fresh copy would not hold them.
// A file of the installation (beside this module, or named by its path) is looked at
// first: one the loader would map past its end faults the process inside the loader.
void* OpenLibrary(const std::string& name, std::string& fault)
{
    constexpr int kFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
    std::string path = name;
    if (name.find('/') == std::string::npos) {
        const std::string beside = OwnFolder() + name;
        if (access(beside.c_str(), F_OK) != 0)
            return dlopen(name.c_str(), kFlags);
        path = beside;
    }
    if (const std::string why = platform::SharedLibraryFault(path); !why.empty()) {
        fault = path + " " + why;
        return nullptr;
    }
    return dlopen(path.c_str(), kFlags);
}

HRESULT LoadLocked(Loaded& s, const char* name)
{
    if (s.handle)
        return aafres::kLibraryAlreadyLoaded;
    s.fault.clear();
    void* handle = OpenLibrary(name ? name : kDefaultLibraryName, s.fault);
    if (!handle)
        return aafres::kLibraryNotLoaded;
    void* entries[kEntryCount] = {};
    for (int i = 0; i < kEntryCount; ++i) {
        entries[i] = dlsym(handle, kEntryNames[i]);
        if (!entries[i]) {
            dlclose(handle);
            return aafres::kEntryPointMissing;
        }
    }
    s.handle = handle;
    std::copy(std::begin(entries), std::end(entries), s.entries);
    return S_OK;
}

// The entry point, loading the library first when nothing is loaded yet.
HRESULT Entry(EntryIndex index, void*& out)
{
    Loaded& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.handle)
        if (HRESULT hr = LoadLocked(s, nullptr); FAILED(hr))
            return hr;
    out = s.entries[index];
    return S_OK;
}

} // namespace

HRESULT AAFLoad(const char* libraryName)
{
    Loaded& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return LoadLocked(s, libraryName);
}

HRESULT AAFUnload()
{
    Loaded& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.handle)
        return aafres::kLibraryNotLoaded;
    dlclose(s.handle);
    s.handle = nullptr;
    std::fill(std::begin(s.entries), std::end(s.entries), nullptr);
    return S_OK;
}

bool AAFIsLoaded()
{
    Loaded& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.handle != nullptr;
}

std::string AAFLoadFault()
{
    Loaded& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.fault;
}

} // namespace aafsdk

#define AAF_CLIENT_DEFINE(name, params, args)                                        \
    HRESULT name params                                                              \
    {                                                                                \
        void* entry = nullptr;                                                       \
        if (HRESULT hr = aafsdk::Entry(aafsdk::k##name, entry); FAILED(hr))          \
            return hr;                                                               \
        return reinterpret_cast<HRESULT(*) params>(entry) args;                      \
    }
AAF_ENTRY_POINT_TABLE(AAF_CLIENT_DEFINE)
#undef AAF_CLIENT_DEFINE
