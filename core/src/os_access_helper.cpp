/*
 * Works out the folders the application uses and opens its help. A single process-wide
 * COSAccessHelper computes each folder from environment variables, the password database, the
 * module's location or the registry, and Cached keeps the successful results under a recursive
 * lock. The KQIO functions and their neighbours copy these folders into caller buffers, and some
 * also create the folder or tell the user that it is missing. Two layout classes differ in where
 * user and shared data live; Create picks the one in use.
 */
#include "corbel/os_access_helper.h"

#include "corbel/file_operations.h"
#include "corbel/message_box.h"
#include "path_text.h"
#include "registry_lookups.h"
#include "text_format.h"

#include <platform/file.h>
#include <platform/module.h>
#include <platform/text.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using corbel::detail::CopyToBuffer;
using corbel::detail::CorbelString;
using corbel::detail::FormatText;
using corbel::detail::IsExistingFolder;

namespace {

// Environment variables longer than a path are treated as unset, as a
// MAX_PATH buffer would not take them.
bool environmentFolder(const char* name, std::wstring& value)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return false;
    std::wstring wide = platform::FromNativePath(v);
    // With MAX_PATH at 260, the longest value taken has 259 characters, which leaves room for a
    // terminator. On every false return the caller's string is untouched.
    if (wide.size() >= MAX_PATH)
        return false;
    value = std::move(wide);
    return true;
}

// The first absolute folder of XDG_DATA_DIRS, XDG's default when it is unset
// or empty; false when it names no absolute folder.
bool sharedDataFolder(std::wstring& folder)
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    size_t start = 0;
    // For "rel:/opt/share/" the first entry "rel" is not absolute, so start moves from 0 to 4. The
    // entry "/opt/share/" is then taken and trimmed to "/opt/share".
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') {
            folder = platform::FromNativePath(entry);
            // Trailing separators go, but a lone root separator stays, since removing it would
            // leave an empty folder.
            while (folder.size() > 1 && platform::IsPathSeparator(folder.back()))
                folder.pop_back();
            // The first absolute entry decides: if it is too long, the answer is false and later
            // entries are not tried.
            return folder.size() < MAX_PATH;
        }
        start = end + 1;
    }
    return false;
}

// Prefers the password database to USER, which anyone can set. The result is empty when neither
// gives a name, so callers must check for that.
std::wstring userName()
{
    std::vector<char> buffer(4096);
    passwd pw{};
    passwd* found = nullptr;
    // pw_name points into the local buffer, so it is converted before the function returns.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return platform::FromUtf8(found->pw_name);
    const char* user = std::getenv("USER");
    return user ? platform::FromUtf8(user) : std::wstring();
}

} // namespace

// ---- base folders -----------------------------------------------------------

template <typename Fn>
HRESULT COSAccessHelper::Cached(std::wstring& cache, std::wstring& path, Fn compute)
{
    // The lock is held while compute runs, so two threads never work out the same folder at once.
    // It must be recursive because compute often calls another getter that comes back here on the
    // same thread.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // An empty cache means "not known yet". A compute that succeeds with empty text is therefore
    // run again on the next call.
    if (!cache.empty()) {
        path = cache;
        return S_OK;
    }
    std::wstring computed;
    const HRESULT hr = compute(computed);
    // Only S_OK is cached. A failure, or another success code such as S_FALSE, clears the path and
    // is tried afresh next time.
    if (hr != S_OK) {
        path.clear();
        return hr;
    }
    cache = computed;
    path = computed;
    return S_OK;
}

HRESULT COSAccessHelper::GetApplicationPath(std::wstring& path)
{
    return Cached(m_applicationPath, path, [](std::wstring& out) {
        // The address of a function in this code finds the module that contains it, which need not
        // be the program's main executable.
        std::wstring module = platform::ModulePathFromAddress(reinterpret_cast<const void*>(&KQGetOSAccessHelper));
        if (module.empty())
            return E_FAIL;
        const auto slash = module.find_last_of(platform::kPathSeparator);
        out = slash == std::wstring::npos ? module : module.substr(0, slash);
        // A module directly under the root, such as "/lib.so", is cut at position 0 and leaves no
        // folder, which is reported as a failure.
        return out.empty() ? E_FAIL : S_OK;
    });
}

// Tries USERPROFILE, then HOME, then the password database. Nothing is cached here; UserDataBelow
// caches the path it builds from this.
HRESULT COSAccessHelper::GetUserRoot(std::wstring& path)
{
    if (environmentFolder("USERPROFILE", path) || environmentFolder("HOME", path))
        return S_OK;
    std::vector<char> buffer(4096);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return E_FAIL;
    path = platform::FromNativePath(found->pw_dir);
    return S_OK;
}

std::wstring COSAccessHelper::GetAppVersionSubPath()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_appVersionSubPath.empty()) {
        int major = 0, minor = 0;
        // An unregistered version becomes 0.0 and is cached like a real one. With '/' as
        // separator, version 5.3 gives "Vorn/KQ_v5.3" and the fallback gives "Vorn/KQ_v0.0".
        if (!corbel::detail::RegisteredAppVersion(major, minor))
            major = minor = 0;
        m_appVersionSubPath = FormatText(L"Vorn%lc%s_v%d.%d", platform::kPathSeparator, L"KQ", major, minor);
    }
    return m_appVersionSubPath;
}

HRESULT COSAccessHelper::CommonSubfolder(std::wstring& cache, const wchar_t* name, std::wstring& path)
{
    // GetCommonDataPath is answered by the layout class in use, so the same subfolder name lands
    // in different places per layout. It takes the lock again inside Cached.
    return Cached(cache, path, [&](std::wstring& out) {
        std::wstring common;
        const HRESULT hr = GetCommonDataPath(common);
        if (FAILED(hr))
            return hr;
        out = platform::JoinPath(common, name);
        return S_OK;
    });
}

HRESULT COSAccessHelper::GetKQSystemPath(std::wstring& path) { return CommonSubfolder(m_kqSystemPath, L"KQSystem", path); }
HRESULT COSAccessHelper::GetScriptsPath(std::wstring& path) { return CommonSubfolder(m_scriptsPath, L"Scripts", path); }
HRESULT COSAccessHelper::GetSPDLPath(std::wstring& path) { return CommonSubfolder(m_spdlPath, L"spdl", path); }
HRESULT COSAccessHelper::GetEDMPath(std::wstring& path) { return CommonSubfolder(m_edmPath, L"Edm", path); }

HRESULT COSAccessHelper::GetKQPresetsPath(std::wstring& path)
{
    std::unique_lock<std::recursive_mutex> hold(m_lock);
    // Must be read before CommonSubfolder fills the cache, and under the same hold, so that only
    // one thread can see itself as first.
    const bool first = m_kqPresetsPath.empty();
    const HRESULT hr = CommonSubfolder(m_kqPresetsPath, L"KQPresets", path);
    if (hr != S_OK || !first || IsExistingFolder(path))
        return hr;
    // The message box waits for the user, so the lock is dropped first; otherwise other threads
    // asking for a folder would wait as well.
    hold.unlock();
    // The folder is kept and handed out; the user is told once.
    std::wstring text = FormatText(CorbelString(575).c_str(), path.c_str());
    if (text.size() > 255)
        text.resize(255);
    KQMessageBox(text.c_str(), KQGetErrorMessageBoxIcon() | MB_SYSTEMMODAL);
    // The path is filled in all the same. The first caller to meet a missing folder gets S_FALSE,
    // and later callers get S_OK with the same path.
    return S_FALSE;
}

HRESULT COSAccessHelper::GetRootLocationFromRegistry(std::wstring& path, const wchar_t* valueName)
{
    path.clear();
    std::wstring value;
    const HRESULT hr = corbel::detail::ReadVersionKeyString(L"Root Locations", valueName, value);
    if (hr != S_OK)
        return hr;
    // A value of 300 characters is cut to 259, so that it fits a 260-character buffer with its
    // terminator.
    if (value.size() >= 260) // up to 520 bytes are read
        value.resize(259);
    path = value;
    return S_OK;
}

HRESULT COSAccessHelper::GetArchivesPath(std::wstring& path)
{
    return Cached(m_archivesRoot, path, [&](std::wstring& out) { return GetRootLocationFromRegistry(out, L"ArchivesRoot"); });
}

HRESULT COSAccessHelper::GetMainProjectsPath(std::wstring& path)
{
    return Cached(m_mainProjectsRoot, path, [&](std::wstring& out) { return GetRootLocationFromRegistry(out, L"MainRoot"); });
}

HRESULT COSAccessHelper::GetKQScriptsPath(std::wstring& path)
{
    return Cached(m_kqScriptsRoot, path, [&](std::wstring& out) { return GetRootLocationFromRegistry(out, L"ScriptsRoot"); });
}

// Tries the first variable, then the XDG one, then a folder below the user's home. With neither
// variable set, a home of "/home/u" and "/.local/share" at version 5.3 give
// "/home/u/.local/share/Vorn/KQ_v5.3".
HRESULT COSAccessHelper::UserDataBelow(const char* variable, const char* xdgVariable, const wchar_t* homeFolder,
                                       std::wstring& path)
{
    return Cached(m_userDataRoot, path, [&](std::wstring& out) {
        std::wstring base;
        // The XDG variables count only with an absolute folder, as XDG has it.
        if (!environmentFolder(variable, base) &&
            !(environmentFolder(xdgVariable, base) && !base.empty() && platform::IsPathSeparator(base[0]))) {
            std::wstring home;
            const HRESULT hr = GetUserRoot(home);
            if (FAILED(hr))
                return hr;
            // Replaces whatever base holds, which may be a relative XDG folder that was just
            // rejected.
            base = home + homeFolder;
        }
        out = platform::JoinPath(base, GetAppVersionSubPath());
        return S_OK;
    });
}

// ---- per-user and shared data -------------------------------------------------

HRESULT CWinVistaAccessHelper::GetUserDataPath(std::wstring& path)
{
    return UserDataBelow("LOCALAPPDATA", "XDG_DATA_HOME", L"/.local/share", path);
}

// With PUBLIC and XDG_DATA_DIRS both unset, version 5.3 gives "/usr/local/share/Vorn/KQ_v5.3".
// Nothing here checks that the folder exists.
HRESULT CWinVistaAccessHelper::GetCommonDataPath(std::wstring& path)
{
    return Cached(m_commonDataRoot, path, [&](std::wstring& out) {
        std::wstring base;
        if (!environmentFolder("PUBLIC", base) && !sharedDataFolder(base))
            return E_FAIL;
        out = platform::JoinPath(base, GetAppVersionSubPath());
        return S_OK;
    });
}

HRESULT CWinVistaAccessHelper::GetCommonPreferencesPath(std::wstring& path)
{
    return Cached(m_commonPreferences, path, [&](std::wstring& out) {
        const HRESULT hr = GetCommonDataPath(out);
        if (SUCCEEDED(hr))
            out = platform::JoinPath(out, L"Preferences");
        // Any success is turned into S_OK, because Cached would throw away the path under another
        // code. The getters below do the same.
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CWinVistaAccessHelper::GetUserPreferencesPath(std::wstring& path)
{
    return Cached(m_userPreferences, path, [&](std::wstring& out) {
        const HRESULT hr = GetUserDataPath(out);
        if (SUCCEEDED(hr))
            out = platform::JoinPath(out, L"Preferences");
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CWinVistaAccessHelper::GetCommandMapsPath(std::wstring& path, BOOL common)
{
    // The shared and the per-user folder need separate caches; with one, whichever was asked for
    // first would answer both.
    return Cached(common ? m_commonCommandMaps : m_userCommandMaps, path, [&](std::wstring& out) {
        const HRESULT hr = common ? GetCommonDataPath(out) : GetUserDataPath(out);
        if (SUCCEEDED(hr))
            out = platform::JoinPath(out, L"CommandMaps");
        return FAILED(hr) ? hr : S_OK;
    });
}

// ---- everything beside the application ------------------------------------------

HRESULT CWinXPAccessHelper::GetUserDataPath(std::wstring& path)
{
    return UserDataBelow("APPDATA", "XDG_CONFIG_HOME", L"/.config", path);
}

// Needs no cache of its own, since GetApplicationPath already keeps the result.
HRESULT CWinXPAccessHelper::GetCommonDataPath(std::wstring& path) { return GetApplicationPath(path); }

HRESULT CWinXPAccessHelper::GetCommonPreferencesPath(std::wstring& path)
{
    return Cached(m_commonPreferences, path, [&](std::wstring& out) {
        const HRESULT hr = GetApplicationPath(out);
        if (SUCCEEDED(hr))
            out = platform::JoinPath(platform::JoinPath(out, L"Preferences"), L"Default");
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CWinXPAccessHelper::GetUserPreferencesPath(std::wstring& path)
{
    return Cached(m_userPreferences, path, [&](std::wstring& out) {
        const HRESULT hr = GetApplicationPath(out);
        const std::wstring user = userName();
        // An empty name would make the path the Preferences folder itself, which all users share,
        // so it counts as a failure.
        if (FAILED(hr) || user.empty())
            return FAILED(hr) ? hr : E_FAIL;
        out = platform::JoinPath(platform::JoinPath(out, L"Preferences"), user.c_str());
        return S_OK;
    });
}

HRESULT CWinXPAccessHelper::GetCommandMapsPath(std::wstring& path, BOOL)
{
    // The shared/per-user flag is ignored in this layout, so one cache is enough.
    return Cached(m_commandMaps, path, [&](std::wstring& out) {
        const HRESULT hr = GetApplicationPath(out);
        if (SUCCEEDED(hr))
            out = platform::JoinPath(out, L"CommandMaps");
        return FAILED(hr) ? hr : S_OK;
    });
}

// ---- the process-wide helper ----------------------------------------------------

COSAccessHelper* COSAccessCreator::Create()
{
    // This platform keeps per-user data and shared data apart, as the later layout does.
    static CWinVistaAccessHelper helper;
    // Built on the first call and kept until the program ends; callers borrow the pointer and must
    // not delete it.
    return &helper;
}

HRESULT KQGetOSAccessHelper(COSAccessHelper** helper)
{
    if (!helper)
        return E_POINTER;
    *helper = nullptr;
    // Initialised once even when several threads arrive together, so all callers share one helper
    // and its caches.
    static COSAccessHelper* const made = COSAccessCreator::Create();
    *helper = made;
    return S_OK;
}

// ---- root functions ---------------------------------------------------------------

namespace {

template <typename Fn>
HRESULT rootFunction(wchar_t* buffer, UINT size, Fn ask)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    *buffer = 0;
    COSAccessHelper* helper = nullptr;
    KQGetOSAccessHelper(&helper);
    if (!helper)
        return E_POINTER;
    // The folder is collected in a string first, so a failing lookup leaves the caller's buffer as
    // the empty text set above.
    std::wstring folder;
    const HRESULT hr = ask(*helper, folder);
    if (FAILED(hr))
        return hr;
    if (!CopyToBuffer(folder, buffer, size))
        return E_FAIL;
    // Passes on success codes such as the S_FALSE of GetKQPresetsPath, so callers that care must
    // compare with S_OK.
    return hr;
}

void tellSystemRootMissing()
{
    KQMessageBox(CorbelString(574).c_str(), KQGetErrorMessageBoxIcon() | MB_SYSTEMMODAL);
}

} // namespace

HRESULT KQIOGetSystemRoot(wchar_t* buffer, UINT size)
{
    // Tells a failed folder lookup from a bad or too small buffer. Only the lookup failure shows
    // the message; the others just return their code.
    bool helperFailed = false;
    const HRESULT hr = rootFunction(buffer, size, [&](COSAccessHelper& h, std::wstring& f) {
        const HRESULT r = h.GetKQSystemPath(f);
        helperFailed = FAILED(r);
        return r;
    });
    if (helperFailed) {
        // The caller gets the failure; a library call never ends the program's event loop.
        tellSystemRootMissing();
        return E_FAIL;
    }
    return hr;
}

// The first call may show a message box and return S_FALSE when the presets folder is missing; the
// buffer holds its path even then.
HRESULT KQIOGetCommonRoot(wchar_t* buffer, UINT size)
{
    return rootFunction(buffer, size, [](COSAccessHelper& h, std::wstring& f) { return h.GetKQPresetsPath(f); });
}

// If the registry read answers with a success code other than S_OK, that code comes back with
// empty text, because Cached clears the folder.
HRESULT KQIOGetMainRoot(wchar_t* buffer, UINT size)
{
    return rootFunction(buffer, size, [](COSAccessHelper& h, std::wstring& f) { return h.GetMainProjectsPath(f); });
}

HRESULT KQIOGetArchivesRoot(wchar_t* buffer, UINT size)
{
    return rootFunction(buffer, size, [](COSAccessHelper& h, std::wstring& f) { return h.GetArchivesPath(f); });
}

HRESULT KQIOGetScriptsRoot(wchar_t* buffer, UINT size)
{
    return rootFunction(buffer, size, [](COSAccessHelper& h, std::wstring& f) { return h.GetKQScriptsPath(f); });
}

HRESULT KQIOGetCommandMapsRoot(wchar_t* buffer, UINT size, BOOL common)
{
    HRESULT hr = rootFunction(buffer, size, [common](COSAccessHelper& h, std::wstring& f) {
        const HRESULT r = h.GetCommandMapsPath(f, common);
        // Only the per-user folder is created; a missing shared one is left alone. The outcome is
        // not checked here, since the test at the end shows whether the folder exists.
        if (SUCCEEDED(r) && !common)
            KQCreateDirectories(f.c_str(), FALSE);
        return r;
    });
    if (FAILED(hr))
        return hr;
    return IsExistingFolder(buffer) ? S_OK : S_FALSE;
}

HRESULT KQIOGetDataManagementRoot(wchar_t* buffer, UINT size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    // The caller's buffer briefly holds the system root, so the longer path is built in a string
    // before the buffer is emptied and refilled.
    HRESULT hr = KQIOGetSystemRoot(buffer, size);
    if (FAILED(hr))
        return hr;
    const std::wstring folder = platform::JoinPath(buffer, L"DataManagement");
    *buffer = 0;
    // Copied before the folder is created, so a buffer that is too small leaves nothing new on
    // disk.
    if (!CopyToBuffer(folder, buffer, size))
        return E_FAIL;
    if (!IsExistingFolder(folder)) {
        hr = KQCreateDirectories(folder.c_str(), FALSE);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT KQGetXGConformRoot(wchar_t* buffer, UINT size)
{
    static constexpr UINT kReserve = 38; // room left for the subfolder's name
    if (!buffer)
        return E_POINTER;
    if (size <= kReserve)
        return E_INVALIDARG;
    // The root gets 38 characters less than the buffer has. The separator and "XGConformPresets"
    // take 17, so a root that fits here still fits with the name added: size 100 leaves 62 for the
    // root.
    HRESULT hr = KQIOGetSystemRoot(buffer, size - kReserve);
    if (FAILED(hr))
        return hr;
    const std::wstring folder = platform::JoinPath(buffer, L"XGConformPresets");
    CopyToBuffer(folder, buffer, size);
    // The folder is not created here. When it is missing, the buffer still holds the path it
    // should have.
    return IsExistingFolder(folder) ? S_OK : STG_E_PATHNOTFOUND;
}

// There is no return value, so an empty buffer is how a caller learns of failure.
void KQGetTempRoot(wchar_t* buffer, UINT size)
{
    if (!buffer || size == 0)
        return;
    *buffer = 0;
    COSAccessHelper* helper = nullptr;
    KQGetOSAccessHelper(&helper);
    std::wstring root;
    if (!helper || FAILED(helper->GetUserDataPath(root))) {
        tellSystemRootMissing();
        return;
    }
    const std::wstring folder = platform::JoinPath(root, L"temp");
    // Equal length is refused too, because the terminator needs a place: a folder of 20 characters
    // needs a size of 21.
    if (folder.size() >= size)
        return; // a cut name would make a folder nobody asked for
    const DWORD a = GetFileAttributesW(folder.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY))
        return; // a file of the user's stands there: it is never removed to make room
    if (a == INVALID_FILE_ATTRIBUTES && FAILED(KQCreateDirectories(folder.c_str(), FALSE)))
        return;
    CopyToBuffer(folder, buffer, size);
}

HRESULT KQIOGetRPRoot(const wchar_t* server, wchar_t* buffer, UINT size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    *buffer = 0;
    std::wstring root;
    if (server) {
        // String 583 serves as the format, with the server name as its argument. This branch
        // neither asks for the system root nor checks that the location exists.
        root = FormatText(CorbelString(583).c_str(), server);
    } else {
        // The system root passes through the caller's buffer, so the buffer must be large enough
        // for it; a failed lookup also shows the user the missing-root message.
        const HRESULT hr = KQIOGetSystemRoot(buffer, size);
        if (FAILED(hr))
            return hr;
        root = platform::JoinPath(buffer, CorbelString(581).c_str());
        *buffer = 0;
    }
    return CopyToBuffer(root, buffer, size) ? S_OK : E_FAIL;
}

HRESULT KQIOGetRPInbox(const wchar_t* server, wchar_t* buffer, UINT size)
{
    // Also checks the buffer and its size, so it must come before the buffer is read below.
    const HRESULT hr = KQIOGetRPRoot(server, buffer, size);
    if (FAILED(hr))
        return hr;
    const std::wstring inbox = platform::JoinPath(buffer, CorbelString(580).c_str());
    *buffer = 0;
    return CopyToBuffer(inbox, buffer, size) ? S_OK : E_FAIL;
}

HRESULT KQIOGetUserPreferences(wchar_t* buffer, UINT size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    *buffer = 0;
    // Does not go through the process-wide helper, so neither its layout nor its caches affect
    // this answer.
    return corbel::detail::DesktopUserPreferences(buffer, size);
}

// ---- help -----------------------------------------------------------------------------

HRESULT KQGetHelpPath(wchar_t* buffer, const wchar_t* helpFile)
{
    // No size is passed in, so the caller's buffer must hold MAX_PATH characters.
    if (!buffer || !helpFile)
        return E_POINTER;
    *buffer = 0;
    std::wstring module = platform::ModulePathFromAddress(reinterpret_cast<const void*>(&KQGetHelpPath));
    if (module.empty())
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    const auto cut = module.find_last_of(platform::kPathSeparator);
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : module.substr(0, cut);
    // An overlong folder is refused before the help file's name is added; the copy below then
    // checks the full path.
    if (folder.size() > 254)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    const std::wstring path = platform::JoinPath(platform::JoinPath(folder, L"Help"), helpFile);
    return CopyToBuffer(path, buffer, MAX_PATH) ? S_OK : HRESULT_FROM_WIN32(ERROR_MORE_DATA);
}

namespace {

constexpr UINT kHelpFinder = 1001;

// Hands the file to the desktop's opener in the background; true once the
// hand-over started.
bool startViewer(const std::wstring& file)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(file, native, error))
        return false;
    // The file reaches the script as its first argument and is not pasted into the command text,
    // so spaces and quotes stay part of the name. The "sh" entry fills $0, and the trailing & lets
    // the shell exit without waiting for the viewer.
    std::string shell = "/bin/sh", flag = "-c", script = "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &",
                name = "sh";
    char* argv[] = {shell.data(), flag.data(), script.data(), name.data(), native.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    // Collects the short-lived shell so that it does not linger as a zombie; a signal that
    // interrupts the wait only makes it start again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Zero means the shell put the opener in the background, not that a viewer opened the file.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

HRESULT KQDisplayHelp(HWND, const wchar_t* helpFile, UINT, DWORD)
{
    if (!helpFile)
        return E_UNEXPECTED;
    // The text from the last dot decides and case matters: "a.b.chm" passes, while "a.CHM" does
    // not.
    const wchar_t* dot = std::wcsrchr(helpFile, L'.');
    // Only compiled HTML help has a viewer here; the older help engine does not exist.
    if (!dot || std::wcscmp(dot, L".chm") != 0)
        return E_UNEXPECTED;
    return startViewer(helpFile) ? S_OK : E_UNEXPECTED;
}

HRESULT KQDisplayHelp(HWND window, DWORD context, UINT command)
{
    wchar_t path[MAX_PATH];
    const HRESULT hr = KQGetHelpPath(path, L"kq.chm");
    if (FAILED(hr))
        return hr;
    // Command and context are handed on for the signature's sake; the form above leaves them
    // unnamed, so the help file opens the same way whatever they are.
    return KQDisplayHelp(window, path, command, context);
}
