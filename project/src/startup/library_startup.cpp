#include <quaymark/library.h>

#include "presets/output_preset_manager.h"
#include "startup/library_startup.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/failure_report.h>
#include <quaymark/library_settings.h>
#include <quaymark/output_preset.h>
#include <quaymark/red_defaults.h>
#include <quaymark/task_manager.h>

#include <aafsdk/aaf_client.h>
#include <corbel/command_maps.h>
#include <corbel/content.h>
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>
#include <corbel/vemt_helper.h>
#include <kestral/zmb_console_host.h>
#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/library_file.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {

namespace {

// The media core reaches the command-map server as this generic object; the
// library only makes sure the entry exists.
constexpr GUID kCommandMapServerClass = CLSID_KQCmdMapServer;

constexpr char kPlugInFolderName[] = "QVT2_Plug-Ins";
constexpr char kGpuPlugInName[] = "vemt_gpu.zmb";
constexpr wchar_t kOutputPresetFolderName[] = L"output_presets";
constexpr wchar_t kOutputPresetFileName[] = L"all.xml";
constexpr DWORD kProgramPathCapacity = 4096;

// Held from start-up to shut-down for the media core's modules.
IKqCurrentProperties* g_currentProperties = nullptr;

std::mutex g_executableFolderLock;
std::wstring g_executableFolderOverride;

void ReleaseCurrentProperties()
{
    if (g_currentProperties) {
        g_currentProperties->Release();
        g_currentProperties = nullptr;
    }
}

// What the current start-up said of its steps, for a start that fails.
std::mutex g_startupWordsLock;
std::list<std::string> g_startupWords;

// How a start-up step that found no memory begins its words, as a run that
// finds none mid-way does.
constexpr char kOutOfMemory[] = "Out of memory";

void LogStartup(const std::string& text)
{
    OutputDebugStringA(("Quaymark start-up: " + text + "\n").c_str());
    std::lock_guard lock(g_startupWordsLock);
    g_startupWords.push_back(text);
}

// Takes down what a start-up that failed after the generic objects had brought up.
bool TakeDownStartup()
{
    ReleaseCurrentProperties();
    KQTermGenericObjects();
    return false;
}

// The same, with the reason the start-up failed.
bool AbandonStartup(const std::string& reason)
{
    // A registry whose storage failed a call is what the step failed of, and named
    // so, not as a registry without classes; a step that found no memory is
    // named as that, whatever the registry last said.
    const std::string fault = platform::RegistryStorageFault();
    LogStartup(fault.empty() || reason.rfind(kOutOfMemory, 0) == 0
                   ? reason
                   : "Registry " + RegistryNamed() + ": " + fault);
    return TakeDownStartup();
}

// The output presets as they stood after start-up; shut-down saves them only when they differ.
std::optional<std::wstring> g_presetsAtStart;

// Every preset's name and settings, in the manager's order.
std::wstring PresetsFingerprint(QZOutputPresetMgr& presets)
{
    std::list<std::wstring> names;
    presets.GetPresetNames(names);
    std::wstring text;
    for (const std::wstring& name : names) {
        boost::shared_ptr<QZOutputPreset> preset;
        if (!presets.FindPreset(name, preset) || !preset)
            continue;
        text += name;
        for (int value :
             {preset->IsDefault() ? 1 : 0, preset->GetColorModel(), preset->GetBitDepth(), preset->GetVideoFormat(),
              preset->GetCompression(), preset->GetConversion(), preset->GetVideoFileType()})
            text += L' ' + std::to_wstring(value);
        text += L'\n';
    }
    return text;
}

// Whether a file may be written into the folder: it must be writable for us and
// not marked read-only for everyone (an installed program's folder is not the user's).
bool FolderTakesFiles(const std::string& folder)
{
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & 0222) != 0 &&
           ::access(folder.c_str(), W_OK) == 0;
}

// Names each plug-in of the plug-in folder (and the folders in it) that cannot be
// loaded, and any other file there that this user cannot read, as the folder
// itself is named: the component host passes such a file over, and a plug-in cut
// short would fault the loader. The words go with a start that fails and to the
// run's report of one that goes on without it; the host's own words are the log's.
void NameUnusablePlugIns(const std::string& folder, const std::string& gpuName, bool withGpu)
{
    std::error_code walking;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, walking);
         !walking && it != std::filesystem::recursive_directory_iterator(); it.increment(walking)) {
        const std::filesystem::path& path = it->path();
        if (!withGpu && path.filename() == gpuName)
            continue;
        const bool plugIn = path.extension() == ".zmb";
        std::error_code kind;
        if (!plugIn && !it->is_regular_file(kind))
            continue;
        const std::string fault = platform::SharedLibraryFault(path.string());
        // Files beside the plug-ins need only be readable; a file of a plug-in's name
        // that holds no library at all is the host's to name, in its log.
        if (fault.empty() || (!plugIn && fault.rfind("cannot be read", 0) != 0) || fault == "is not a shared library")
            continue;
        const std::string words = "the plug-in file " + platform::EscapedName(path.string()) + " " + fault +
                                  "; its components are not available.";
        LogStartup(words);
        ReportFailure(words);
    }
}

} // namespace

void SetExecutableFolderOverride(const std::wstring& folder)
{
    std::lock_guard lock(g_executableFolderLock);
    g_executableFolderOverride = folder;
}

std::wstring GetExecutableFolder()
{
    {
        std::lock_guard lock(g_executableFolderLock);
        if (!g_executableFolderOverride.empty())
            return g_executableFolderOverride;
    }
    // Room for any path of this system, so a deep install folder is still found.
    std::wstring buffer(kProgramPathCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kProgramPathCapacity);
    // A path cut short by the buffer would name the wrong folder.
    if (length == 0 || length >= kProgramPathCapacity)
        return {};
    std::wstring folder = buffer.substr(0, length);
    const std::size_t cut = platform::LastPathSeparator(folder);
    if (cut == std::wstring::npos)
        return {};
    folder.resize(cut + 1);
    return folder;
}

bool StartPlugInHost()
{
    const std::wstring executableFolder = GetExecutableFolder();
    // Formed at full length: a folder too long for the old fixed buffer is still found.
    std::string plugInFolder = platform::ToUtf8(executableFolder) + kPlugInFolderName;

    // The GPU plug-in is only of use when a GPU image interface is set.
    const bool withGpu = CKQImageMemoryUsage::GetGPUAPI() != 0;
    std::string gpuName = kGpuPlugInName;
    char* folders[] = {plugInFolder.data(), nullptr};
    char* leaveOut[] = {withGpu ? nullptr : gpuName.data(), nullptr};

    // A folder that is missing, unreadable or on failing storage is named with the
    // system's words: its codecs are what the output presets are made of.
    struct stat status {};
    int unreadable = ::stat(plugInFolder.c_str(), &status) == 0 ? 0 : errno;
    if (unreadable == 0 && S_ISDIR(status.st_mode)) {
        // One that is there but closed to this user (no right to list it) is named as a missing one is.
        const int listing = ::open(plugInFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        unreadable = listing < 0 ? errno : 0;
        if (listing >= 0)
            ::close(listing);
    }
    if (unreadable != 0)
        LogStartup("the plug-in folder " + plugInFolder + " cannot be read: " + std::strerror(unreadable) +
                   "; its components are not available.");
    else if (!S_ISDIR(status.st_mode))
        LogStartup("the plug-in folder " + plugInFolder + " is not a folder; its components are not available.");
    else
        NameUnusablePlugIns(plugInFolder, gpuName, withGpu);
    const zmbResult result = CKSZMBConsoleHost::CreateInstance(folders, leaveOut);
    if (result == ZMB_E_OUTOFMEMORY) {
        LogStartup(std::string(kOutOfMemory)
                       .append(": the component-framework host could not be started on ")
                       .append(plugInFolder)
                       .append("."));
        return false;
    }
    if (ZMBFailed(result))
        LogStartup("the component-framework host could not be started on " + plugInFolder + ".");
    return true;
}

bool GetOutputPresetLocation(std::wstring& folder, std::wstring& fileName)
{
    const std::wstring executableFolder = GetExecutableFolder();
    folder = platform::JoinPath(executableFolder, kOutputPresetFolderName) + platform::kPathSeparator;
    fileName = kOutputPresetFileName;
    return true;
}

bool LacksMemory(HRESULT hr)
{
    return hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) ||
           hr == HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY);
}

std::string StepFailure(const std::string& step, const std::string& cause, HRESULT hr)
{
    // The step's own cause (a registry without classes) would send the user
    // after the wrong thing when it was memory that ran out.
    if (LacksMemory(hr))
        return std::string(kOutOfMemory).append(": ").append(step).append(" (").append(FailureCode(hr)).append(").");
    return step + ": " + cause + " (" + FailureCode(hr) + ").";
}

std::string RegistryNamed()
{
    const char* named = std::getenv("TOVALINE_REGISTRY");
    return platform::ToUtf8(platform::RegistryPath()) +
           (named && !*named ? " (TOVALINE_REGISTRY is empty, which names the user's own registry)" : "");
}

std::string MediaCoreStartFailure(HRESULT hr)
{
    return StepFailure("the media core could not be started",
                       "the registry " + RegistryNamed() +
                           (hr == REGDB_E_CLASSNOTREG ? " does not register its classes" : " did not give its classes"),
                       hr);
}

std::string InstallationMissingFailure(HRESULT hr)
{
    if (LacksMemory(hr))
        return MediaCoreStartFailure(hr);
    return "the media core could not be started: the registry " + RegistryNamed() +
           " holds no registration of the media core (" + FailureCode(hr) +
           "); `cmake --build build --target register-user` registers the build into the user's registry, or "
           "TOVALINE_REGISTRY names one that holds it.";
}

bool StartupLackedMemory()
{
    std::lock_guard lock(g_startupWordsLock);
    for (const std::string& words : g_startupWords)
        if (words.rfind(kOutOfMemory, 0) == 0)
            return true;
    return false;
}

std::list<std::string> GetStartupFailure()
{
    std::lock_guard lock(g_startupWordsLock);
    return g_startupWords;
}

bool Initialize()
{
    {
        std::lock_guard lock(g_startupWordsLock);
        g_startupWords.clear();
    }
    // Checked before anything opens it, so that a registry that is missing is
    // not made here, and one that cannot serve is named with the reason.
    if (std::string cause; !platform::RegistryUsable(cause)) {
        const std::string registry = platform::ToUtf8(platform::RegistryPath());
        LogStartup(
            cause == platform::kRegistryOutOfMemory
                ? std::string(kOutOfMemory).append(": the registry ").append(registry).append(" could not be checked.")
                : "Registry " + RegistryNamed() + ": " + cause);
        return false;
    }
    // The AAF library beside the programs is loaded with the interchange library, before
    // this start: one that was no whole library was not handed to the loader, which would
    // have faulted the process on it, and without it no MXF file is read or written.
    if (const std::string fault = aafsdk::AAFLoadFault(); !fault.empty()) {
        LogStartup("the AAF library " + fault + "; no MXF or AAF file can be read or written.");
        return false;
    }
    EnsureRedDefaultsCache();
    SetREDTapenameStyle(GetDefaultREDTapenameStyle());
    KQSetRunningMode(KQRUNMODE_SERVER);
    if (const HRESULT started = KQInitGenericObjects(); FAILED(started)) {
        // A registry whose storage failed is named with that; one that opened and
        // read well holds no installation of this program.
        const std::string fault = platform::RegistryStorageFault();
        LogStartup(fault == platform::kRegistryOutOfMemory
                       ? std::string(kOutOfMemory).append(": the registry ").append(RegistryNamed()).append(" could not be read.")
                   : fault.empty() || LacksMemory(started) ? InstallationMissingFailure(started)
                                                           : "Registry " + RegistryNamed() + ": " + fault);
        // Nothing is left running, so that a later start begins afresh.
        KQTermGenericObjects();
        return false;
    }

    // Codecs left out for want of memory would make a start that only seems whole.
    if (!StartPlugInHost())
        return TakeDownStartup();

    if (CVEMTHelper* front = CVEMTHelper::GetVEMTHelper()) {
        // The registry keeps a reference of its own.
        KQSetGenericObject(CLSID_KQVEMTHelper, FALSE, front);
        front->Release();
    } else {
        LogStartup("the image-processing front could not be made.");
    }

    HRESULT hr = KQSetGenericObject(kCommandMapServerClass, FALSE, nullptr);
    if (SUCCEEDED(hr))
        hr = KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties,
                                reinterpret_cast<void**>(&g_currentProperties));
    if (SUCCEEDED(hr))
        hr = KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, g_currentProperties);
    if (FAILED(hr))
        return AbandonStartup(MediaCoreStartFailure(hr));

    // A start-up that fails leaves nothing running, whichever step failed, so that
    // a later start begins afresh.
    const boost::shared_ptr<QZOutputPresetMgr> presets = GetOutputPresetMgr();
    if (!presets || !presets->Initialize())
        return AbandonStartup("the output presets could not be set up.");
    std::wstring folder;
    std::wstring fileName;
    GetOutputPresetLocation(folder, fileName);
    // A presets file that no program reads (a device or a pipe in its place, or
    // one past the size of any presets file) ends the start-up, before a run
    // writes anything of its own.
    if (std::wstring cause; COutputPresetManager::RefusesFile(folder + fileName, cause)) {
        presets->Uninitialize();
        return AbandonStartup("The output presets file " + platform::ToUtf8(folder + fileName) + " " +
                              platform::ToUtf8(cause) + "; it is not read.");
    }
    // What a damaged presets file lost, and where its copy is, is told to the user.
    if (FileExists(folder + fileName) && !presets->Load(folder + fileName))
        ReportFailure(platform::ToUtf8(GetOutputPresetManager()->GetLastErrorText()));
    g_presetsAtStart = PresetsFingerprint(*presets);
    std::lock_guard lock(g_startupWordsLock);
    g_startupWords.clear();
    return true;
}

bool Terminate()
{
    FreeRedDefaultsCache();
    if (const boost::shared_ptr<QZOutputPresetMgr> presets = GetOutputPresetMgr()) {
        std::wstring folder;
        std::wstring fileName;
        GetOutputPresetLocation(folder, fileName);
        // Saved only after a start-up that set them up and only when they changed, so
        // a failed start-up or a run that changed nothing leaves the stored file alone.
        if (g_presetsAtStart && PresetsFingerprint(*presets) != *g_presetsAtStart) {
            const std::string target = platform::ToUtf8(folder);
            const std::string program = platform::ToUtf8(GetExecutableFolder());
            struct stat status {};
            const bool folderThere = ::stat(target.c_str(), &status) == 0;
            if (folderThere ? FolderTakesFiles(target) : FolderTakesFiles(program)) {
                if (!folderThere)
                    platform::MakeFolder(folder);
                const bool saved = presets->Save(folder + fileName);
                const std::wstring& note = GetOutputPresetManager()->GetLastErrorText();
                // The note names the file and the cause.
                if (!note.empty())
                    ReportFailure(platform::ToUtf8(note));
                else if (!saved)
                    ReportFailure("The output presets were not saved to " + platform::ToUtf8(folder + fileName) + ".");
            } else {
                ReportFailure("The output presets were not saved: " + target + " is not writable.");
            }
        }
        g_presetsAtStart.reset();
        presets->Uninitialize();
    }
    ReleaseBurnInMgr();
    ReleaseCurrentProperties();
    KQTermGenericObjects();
    CTaskMgr::ReleaseInstance();
    return true;
}

} // namespace Quaymark
