// tvregsvr: writes the install records of an installation folder and runs
// the registration entry of modules, as the installer does.
//
//   tvregsvr [--registry FILE] [install FOLDER] [register MODULE...] [unregister MODULE...]
//
// "install" writes the coexistence record of FOLDER (the application and the
// media-core family both installed there) and creates the application's and
// the family's version keys. "register" and "unregister" load each module and
// call its DllRegisterServer or DllUnregisterServer. Without --registry the
// registry in use is the user's (TOVALINE_REGISTRY, else the per-user default).
#include <corbel/registry_keys.h>

#include <kestral/family_version.h>

#include <platform/com.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Returns the exit status for a wrong command line, so that main can return the call itself.
int usage()
{
    std::fprintf(stderr, "usage: tvregsvr [--registry FILE] [install FOLDER] [register MODULE...] "
                         "[unregister MODULE...]\n");
    return 1;
}

LSTATUS setString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and counts the closing zero: a value of two characters is stored as
    // three wchar_t.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LSTATUS createKey(const std::wstring& path, HKEY* key)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, key, nullptr);
}

// Writes the coexistence record first and then the two version keys, all named after the same form
// of the folder. The first error stays in rc and skips the remaining writes; what was written
// before it is left in place.
bool install(const std::string& folderArgument)
{
    std::error_code ec;
    // The canonical path makes a link or a relative spelling of the folder lead to the same keys.
    fs::path folder = fs::canonical(folderArgument, ec);
    if (ec || !fs::is_directory(folder)) {
        std::fprintf(stderr, "tvregsvr: %s is not a folder\n", folderArgument.c_str());
        return false;
    }
    // The name "module" only completes a path for BarForm; install neither creates such a file nor
    // looks for one.
    std::wstring bar = corbel::BarForm(platform::FromUtf8((folder / "module").string()));
    const std::pair<const wchar_t*, std::wstring> record[] = {
        {L"AppName", kKQApplicationProduct},
        {L"AppDllPath", bar},
        {L"AppVersion", platform::FromUtf8(TOVALINE_VERSION)},
        {L"DllPathEnvVar", KQ_FAMILY_PATH_VARIABLE},
        {L"BramelPath", bar},
        {L"BramelVersion", KQ_FAMILY_VERSION},
    };
    HKEY key = nullptr;
    LSTATUS rc = createKey(std::wstring(kKQCoexistenceKey) + L"\\" + bar, &key);
    for (const auto& [name, value] : record) {
        if (rc == ERROR_SUCCESS)
            rc = setString(key, name, value);
    }
    if (key)
        RegCloseKey(key);
    // These keys get no values here; creating them is all that is done.
    for (const wchar_t* product : {kKQApplicationProduct, kKQFamilyProduct}) {
        HKEY versionKey = nullptr;
        if (rc == ERROR_SUCCESS &&
            (rc = createKey(std::wstring(kKQVendorKey) + L"\\" + product + L"\\" + bar, &versionKey)) == ERROR_SUCCESS)
            RegCloseKey(versionKey);
    }
    if (rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "tvregsvr: the install records of %s cannot be written (error %d)\n", folder.c_str(),
                     static_cast<int>(rc));
        return false;
    }
    return true;
}

// Loads one module, calls the named entry in it and unloads it again. True only when the entry was
// found and its result is no failure.
bool runEntry(const std::string& module, const char* entry)
{
    std::error_code ec;
    // An absolute path makes a bare file name mean the current folder, not the loader's search
    // path.
    fs::path path = fs::absolute(module, ec);
    HMODULE handle = LoadLibraryW(platform::FromUtf8(path.string()).c_str());
    if (!handle) {
        std::fprintf(stderr, "tvregsvr: %s cannot be loaded: %s\n", module.c_str(), platform::LastLoadError().c_str());
        return false;
    }
    auto function = platform::ProcAs<PFN_DllRegisterServer>(handle, entry);
    // E_NOTIMPL only fills hr when the entry is missing; that case is reported on its own below,
    // ahead of the check of hr.
    HRESULT hr = function ? function() : E_NOTIMPL;
    FreeLibrary(handle);
    if (!function) {
        std::fprintf(stderr, "tvregsvr: %s has no %s\n", module.c_str(), entry);
        return false;
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "tvregsvr: %s of %s failed (0x%08X)\n", entry, module.c_str(), static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    std::size_t i = 0;
    // The option is recognised only as the first argument, since the registry must be chosen
    // before any command writes to it.
    if (args[0] == "--registry") {
        if (args.size() < 2)
            return usage();
        platform::SetRegistryPath(platform::FromUtf8(args[1]));
        i = 2;
    }
    if (i >= args.size())
        return usage();
    // The entry that plain arguments are passed to. It holds until the next register or
    // unregister, so "register a b unregister c" registers a and b and then unregisters c; an
    // install in between does not change it.
    const char* entry = nullptr;
    bool ok = true;
    for (; i < args.size(); ++i) {
        if (args[i] == "install") {
            if (++i >= args.size())
                return usage();
            // The call stands before "&& ok" so that it still runs after an earlier failure. One
            // failure is enough to make the exit status 2.
            ok = install(args[i]) && ok;
        } else if (args[i] == "register") {
            entry = "DllRegisterServer";
        } else if (args[i] == "unregister") {
            entry = "DllUnregisterServer";
        } else if (entry) {
            ok = runEntry(args[i], entry) && ok;
        } else {
            // A module named before any register or unregister ends the run with status 1;
            // installs to the left of it have already been carried out.
            return usage();
        }
    }
    return ok ? 0 : 2;
}
