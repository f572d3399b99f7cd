/*
 * Maps the Win32 module calls onto the dynamic loader: an HMODULE here is the handle dlopen gives,
 * so it can go straight to dlsym, dlclose and dlinfo. LoadLibraryW checks a path that names a
 * folder before the loader sees it, then records a failure twice, as a last-error code and as text
 * for LastLoadError. The lookups by name or address search only what is already loaded and never
 * load anything. Paths are wide strings outside and UTF-8 towards the loader, converted at each
 * crossing.
 */
#include "platform/module.h"
#include "platform/library_file.h"
#include "platform/library_on_first_use.h"
#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Kept per thread so that a failed load on one thread can't replace another's text. Only failures
// in LoadLibraryW write it, so after a later success it still holds the older message.
thread_local std::string t_loadError;

std::wstring pathOfHandle(void* handle)
{
    // The loader leaves the name empty for the main program, so an empty name is answered with the
    // executable's path, as is a failed query.
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return platform::ExecutablePath();
    return platform::FromUtf8(map->l_name);
}

std::wstring baseName(const std::wstring& path)
{
    auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
} // namespace

HMODULE LoadLibraryW(LPCWSTR path)
{
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        t_loadError = "no library path given";
        return nullptr;
    }
    std::string utf8 = platform::ToUtf8(path);
    bool hasFolder = utf8.find('/') != std::string::npos;
    if (hasFolder) {
        struct stat st{};
        if (lstat(utf8.c_str(), &st) != 0) {
            t_loadError = utf8 + ": " + std::strerror(errno);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // A file the loader would map past its end (one cut short) faults the
        // process in the loader: it is refused, with the rest that is no library.
        if (const std::string fault = platform::SharedLibraryFault(utf8); !fault.empty()) {
            t_loadError = utf8 + " " + fault;
            SetLastError(ERROR_BAD_FORMAT);
            return nullptr;
        }
    }
    // RTLD_NOW resolves the symbols here, so a missing one fails the load instead of a later call.
    // A bare name skips the checks above and goes through the loader's own search.
    void* handle = dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        t_loadError = err ? err : "unknown loader error";
        // The memory test comes first because it holds for both kinds of path. After that, a path
        // with a folder has already been found on disk, so the file itself is at fault; a bare
        // name counts as not found.
        SetLastError(platform::LoadLackedMemory(err) ? ERROR_NOT_ENOUGH_MEMORY
                     : hasFolder                     ? ERROR_BAD_FORMAT
                                                     : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return dlclose(module) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    dlerror();
    void* sym = dlsym(module, name);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // The bytes are copied because C++ gives no portable cast from an object pointer to a function
    // pointer; the assertion keeps the two sizes equal.
    FARPROC fn;
    static_assert(sizeof fn == sizeof sym);
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name)
        return dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
    std::wstring wanted(name);
    bool hasFolder = wanted.find(L'/') != std::wstring::npos;
    // The callback is a plain C function pointer and can't capture, so its input and result travel
    // in this struct.
    struct Search {
        std::wstring wanted;
        bool hasFolder;
        std::string found;
    } search{wanted, hasFolder, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            // An entry without a name, such as the main program, can't match; returning 0
            // continues the walk and 1 ends it.
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            std::wstring path = platform::FromUtf8(info->dlpi_name);
            std::wstring cmp = s->hasFolder ? path : baseName(path);
            if (platform::CompareNoCase(cmp, s->wanted) == 0) {
                s->found = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &search);
    if (search.found.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOLOAD adds a reference without loading; drop it again so that the
    // handle behaves like a borrowed module handle.
    void* handle = dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wstring path = module ? pathOfHandle(module) : platform::ExecutablePath();
    // The terminator needs room too: a path of 10 characters needs a size of 11. With a size of
    // 10, 9 characters and the terminator are written and 10 is returned, so a result equal to the
    // size means the path was cut.
    if (path.size() >= size) {
        std::wmemcpy(buffer, path.c_str(), size - 1);
        buffer[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

namespace platform {

std::string LastLoadError() { return t_loadError; }

std::wstring ExecutablePath()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = '\0';
    return FromUtf8(buf);
}

std::wstring ModulePathFromAddress(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    std::string name = info.dli_fname;
    // A name without a slash gives no location to resolve, so it is taken as the main program.
    if (name.find('/') == std::string::npos)
        return ExecutablePath();
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved))
        return FromUtf8(resolved);
    return FromUtf8(name);
}

HMODULE ModuleFromAddress(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

} // namespace platform
