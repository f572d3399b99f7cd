/*
 * Converts the source models of one given project, or of the local projects that the project
 * manager lists, and logs progress if asked. Convert runs ConvertProject on each path, which locks
 * the project, gives the HALs its storages and passes model names to ConvertSrcModel. That step
 * backs up an existing model file, then drops a model named Cache or opens, converts and saves any
 * other. A failing model ends its project and the whole run, while a data source that cannot be
 * converted is only logged. The open log and the current project path are shared through members.
 */
#include <vusk/client_tables.h>
#include <vusk/converter.h>
#include <vusk/file_names.h>
#include <vusk/source_models.h>

#include "hal_controls.h"
#include "media_table.h"

#include <ovt/binding.h>
#include <ovt/compound_files.h>
#include <ovt/data_source.h>
#include <ovt/enumerators.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/moniker.h>
#include <ovt/server.h>

#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <platform/env.h>
#include <platform/file.h>
#include <platform/guid.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <QApplication>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The module's messages of the converter.
constexpr wchar_t kInvalidProject[] = L"Aborting conversion because the project is invalid.";
constexpr wchar_t kNotLocked[] = L"Aborting conversion because the project could not be locked.";
constexpr wchar_t kProjectError[] = L"Error occured while converting project.";
constexpr wchar_t kModelError[] = L"Error occured while converting source model.";
constexpr wchar_t kListError[] = L"Error occured while building the list of projects to convert.";
constexpr wchar_t kConvertingProject[] = L"Converting project %ls.";
constexpr wchar_t kNoModels[] = L"Conversion completed (no source models to convert).";
constexpr wchar_t kProjectDone[] = L"Conversion of the project completed successfully.";
constexpr wchar_t kConvertingModel[] = L"Converting source model %ls.";
constexpr wchar_t kBuildingList[] = L"Building the list of projects to convert.";
constexpr wchar_t kCannotConvert[] = L"Could not convert %ls.";

// The models of these kinds of file, named by their paths inside the project.
constexpr DWORD kModelNames = 0x7001;
constexpr size_t kMaxLogPath = 2048;

// The format must hold exactly one %ls. The buffer is then large enough, since the value replaces
// those three characters: kCannotConvert has 22 characters, so "A1" gets a buffer of 25 for a text
// of 21 and its terminator. If swprintf fails, the result is an empty string.
std::wstring Formatted(const wchar_t* format, const std::wstring& value)
{
    std::wstring text(std::wcslen(format) + value.size() + 1, L'\0');
    const int written = std::swprintf(text.data(), text.size(), format, value.c_str());
    text.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return text;
}

// Released when it leaves scope, whatever the path taken.
struct WaitCursor {
    // qApp is null when no Qt application is running, and the override cursor is then left alone.
    WaitCursor()
    {
        if (qApp)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qApp)
            QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time, popping an override that belongs to someone
    // else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Turns a wide path into one for the file system calls. On failure it returns false, leaves out
// unchanged and drops the error code.
bool Native(const std::wstring& path, std::filesystem::path* out)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return false;
    *out = native;
    return true;
}

// Strips the folders and the last extension only: "a/Cache.x" gives "Cache", but "a/Cache.1.x"
// gives "Cache.1". ConvertSrcModel relies on this to recognise the Cache model.
std::wstring BaseNameOf(const std::wstring& name)
{
    const size_t slash = name.find_last_of(platform::kPathSeparator);
    std::wstring base = slash == std::wstring::npos ? name : name.substr(slash + 1);
    const size_t dot = base.find_last_of(L'.');
    return dot == std::wstring::npos ? base : base.substr(0, dot);
}

} // namespace

// Nothing is opened or checked yet. Convert takes an empty project path as a request for the
// listed projects, and an empty log name as no log.
CVUSKConverter::CVUSKConverter(const std::wstring& projectPath, int removeConverted, const std::wstring& logFileName)
    : m_projectPath(projectPath), m_removeConverted(removeConverted), m_logFileName(logFileName)
{
}

CVUSKConverter::~CVUSKConverter()
{
    if (m_videoStores)
        m_videoStores->Release();
    if (m_audioStores)
        m_audioStores->Release();
    // Convert closes the log and clears m_log at its end, so this covers only a run that did not
    // get that far.
    if (m_log)
        std::fclose(m_log);
}

// Prefers the KQLog folder under HOME, creating it if needed. An unset or empty HOME, a path over
// kMaxLogPath characters or a folder that neither exists nor can be made leads to the fallback
// below.
std::wstring CVUSKConverter::LogPathOf(const std::wstring& name)
{
    const std::optional<std::wstring> home = platform::GetEnv(L"HOME");
    if (home && !home->empty()) {
        const std::wstring folder = platform::JoinPath(*home, L"KQLog");
        const std::wstring path = platform::JoinPath(folder, name);
        if (path.size() <= kMaxLogPath &&
            (platform::MakeFolder(folder) || GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES))
            return path;
    }
    // The root folder stands in for a home that cannot hold the log.
    return platform::kPathSeparator + name;
}

// Writes one time-stamped line and flushes it, so the log is current even if the conversion stops
// abruptly. The callers in this class ignore the result: a full disk costs log lines, not the
// conversion.
HRESULT CVUSKConverter::AddLogInfo(const std::wstring& message)
{
    if (!m_log)
        return S_OK;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Only the part below a second is kept, and %.3d pads it below: a count ending in 5042 gives
    // 42, printed as "042".
    const int milliseconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char time[32];
    std::strftime(time, sizeof(time), "%Y-%m-%d %H:%M:%S", &local);
    char stamp[48];
    std::snprintf(stamp, sizeof(stamp), "%s.%.3d", time, milliseconds);
    std::wstring text = message;
    // Keeps each message on one line. The two-character break is replaced first, so "a\n\rb"
    // becomes "a b"; the other order would leave a stray carriage return.
    for (const wchar_t* breakText : {L"\n\r", L"\n"})
        for (size_t at = text.find(breakText); at != std::wstring::npos; at = text.find(breakText, at + 1))
            text.replace(at, std::wcslen(breakText), L" ");
    // Cleared first so that an ENOSPC left by an earlier call is not taken for a full disk here.
    errno = 0;
    const bool written = std::fprintf(m_log, "%s - %s\n", stamp, platform::ToUtf8(text).c_str()) >= 0 &&
                         std::fflush(m_log) == 0;
    if (written)
        return S_OK;
    return errno == ENOSPC ? STG_E_MEDIUMFULL : E_FAIL;
}

HRESULT CVUSKConverter::Convert()
{
    WaitCursor wait;
    // Both references stay in members until the destructor. A failure here returns before the log
    // is opened, so it leaves no trace there.
    HRESULT hr = vusk::StoresOf(KQ_MT_IMAGE, &m_videoStores);
    if (SUCCEEDED(hr))
        hr = vusk::StoresOf(KQ_MT_AUDIO, &m_audioStores);
    if (FAILED(hr))
        return hr;
    if (!m_logFileName.empty()) {
        std::filesystem::path native;
        // The log is appended to in place: only a file of this user's own, never a link or
        // another user's file laid under its name.
        const int fd = Native(LogPathOf(m_logFileName), &native)
                           ? platform::OpenOwnFileInPlace(native.string(), O_WRONLY | O_APPEND, 0666)
                           : -1;
        m_log = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        // fdopen takes over the descriptor only on success, so a failed one is closed by hand. The
        // conversion then goes on without a log.
        if (!m_log && fd >= 0)
            ::close(fd);
    }
    IKQProjectManager* projects = nullptr;
    IOvtSourceModelMgr* models = nullptr;
    hr = KQGetIKQProjectManager(&projects);
    if (SUCCEEDED(hr) && !projects)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = KQQueryGenericObject(CLSID_OvtSourceModelMgr, IID_IOvtSourceModelMgr, reinterpret_cast<void**>(&models));
    if (SUCCEEDED(hr) && !models)
        hr = E_UNEXPECTED;
    std::vector<std::wstring> list;
    if (SUCCEEDED(hr)) {
        if (!m_projectPath.empty())
            list.push_back(m_projectPath);
        else
            hr = BuildProjectList(projects, list);
    }
    // The first failure stops the list. A project without models returns S_FALSE, which counts as
    // success, so the next one still gets its turn.
    for (size_t i = 0; SUCCEEDED(hr) && i < list.size(); ++i)
        hr = ConvertProject(projects, models, list[i]);
    if (m_log) {
        std::fclose(m_log);
        m_log = nullptr;
    }
    if (models)
        models->Release();
    if (projects)
        projects->Release();
    // ConvertProject gave the HALs storages from a project's own table; this call feeds them from
    // the client table again. It runs after failures too, and its result does not change hr.
    CreateHalStores(nullptr);
    return hr;
}

// Lists the registered projects whose folder exists and is not on a network path. These filters do
// not apply to a path given to the constructor, which Convert uses as it is.
HRESULT CVUSKConverter::BuildProjectList(IKQProjectManager* manager, std::vector<std::wstring>& list)
{
    if (!manager)
        return E_POINTER;
    AddLogInfo(kBuildingList);
    int count = 0;
    tagKQProjectRegistration** records = nullptr;
    const HRESULT hr = manager->EnumerateProjects(&count, &records);
    if (FAILED(hr)) {
        AddLogInfo(kListError);
        return hr;
    }
    for (int i = 0; i < count; ++i) {
        tagKQProjectRegistration* record = records ? records[i] : nullptr;
        if (!record)
            continue;
        const wchar_t* folder = record->folder;
        if (folder && *folder && GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES && !KQIsNetworkPath(folder))
            list.push_back(folder);
        // The strings, the record and finally the array belong to the caller, so they are freed
        // for rejected projects as well as for listed ones.
        SysFreeString(record->server);
        SysFreeString(record->folder);
        SysFreeString(record->workgroup);
        CoTaskMemFree(record);
    }
    CoTaskMemFree(records);
    return S_OK;
}

// For a project at "/p" this gives "/p/system/sourcemodels/", then the link's project id as text,
// then "/backup".
std::wstring CVUSKConverter::BackupFolderOf(const std::wstring& project, const tagKQProjectLinkStruct* link)
{
    return platform::JoinPath(platform::JoinPath(platform::JoinPath(project, L"system/sourcemodels"),
                                                 platform::GuidToString(link->projectId)),
                              L"backup");
}

// Copies one file into the backup folder under its last path component, creating the folder if
// needed. Any failure is returned, and ConvertSrcModel then leaves the model alone.
HRESULT CVUSKConverter::BackUp(const std::wstring& file, const std::wstring& folder)
{
    std::filesystem::path source, target;
    const size_t slash = file.find_last_of(platform::kPathSeparator);
    const std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
    const std::wstring final = platform::JoinPath(folder, name);
    if (!Native(file, &source) || !Native(final, &target))
        return E_INVALIDARG;
    if (!platform::MakeFolders(target.parent_path().string()))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // The backup is made by this program and takes the permissions of the file it copies.
    struct stat copied {};
    if (::stat(source.c_str(), &copied) != 0)
        return STG_E_WRITEFAULT;
    // The mask removes the file type and keeps the permission bits: a regular file's mode 0100644
    // becomes 0644.
    platform::WholeFileWriter out(final, static_cast<int>(copied.st_mode & 07777));
    if (!out.CopyFrom(source.string()) || !out.Commit())
        return STG_E_WRITEFAULT;
    return S_OK;
}

// Runs one project from check to clean-up. After the link is requested, errors travel in hr rather
// than by early return, so the link and the names are freed at the end on those paths.
HRESULT CVUSKConverter::ConvertProject(IKQProjectManager* manager, IOvtSourceModelMgr* sourceModels,
                                       const std::wstring& path)
{
    if (!manager || !sourceModels)
        return E_POINTER;
    AddLogInfo(Formatted(kConvertingProject, path));
    int kind = 0, status = 0;
    HRESULT hr = manager->CheckProjectPath(path.c_str(), 0, &kind, &status);
    // Statuses 0 and 5 are treated as an invalid project even though the check itself succeeded.
    // Nothing has been allocated yet, so returning here is fine.
    if (SUCCEEDED(hr) && (status == 0 || status == 5)) {
        AddLogInfo(kInvalidProject);
        return E_ABORT;
    }
    tagKQProjectLinkStruct* link = nullptr;
    if (SUCCEEDED(hr)) {
        int linkStatus = 0;
        hr = manager->GetProjectLinkFromPath(path.c_str(), &link, &linkStatus);
        if (SUCCEEDED(hr) && !link)
            hr = E_UNEXPECTED;
    }
    ULONG count = 0;
    BSTR* names = nullptr;
    if (SUCCEEDED(hr)) {
        // The lock lives until the end of this block and so covers the listing and the conversion
        // of all models. It is let go before the clean-up below.
        CKQProjectManagerLockHelper lock(path.c_str(), TRUE, CKQProjectManagerLockHelper::DEFAULT_TIMEOUT, 0);
        if (!lock.IsLocked()) {
            AddLogInfo(kNotLocked);
            hr = E_ABORT;
        } else {
            // The backups are kept: each model is copied there before it changes.
            m_currentProject = path;
            // Must come before the models are converted, so that the HALs have been given this
            // project's storages. A failure here does not stop the project.
            CreateHalStores(path.c_str());
            hr = sourceModels->GetSourceModelNames(link, kModelNames, &count, &names);
            if (SUCCEEDED(hr) && count == 0) {
                AddLogInfo(kNoModels);
                // S_FALSE keeps the loop and the completion message below from running, yet is not
                // an error to the caller.
                hr = S_FALSE;
            }
            // Goes on only while each model returns exactly S_OK, so the first other result leaves
            // the remaining models untouched.
            for (ULONG i = 0; hr == S_OK && i < count; ++i)
                hr = ConvertSrcModel(link, names[i]);
            if (hr == S_OK)
                AddLogInfo(kProjectDone);
        }
    }
    // E_ABORT is left out because the failed lock that sets it has already logged its own message.
    if (FAILED(hr) && hr != E_ABORT)
        AddLogInfo(kProjectError);
    if (link) {
        // What this run loaded is let go, converted or not.
        sourceModels->RemoveSourceModel(link, nullptr);
        // The link is freed last, since the call above still uses it.
        manager->FreeProjectLink(link);
    }
    for (ULONG i = 0; names && i < count; ++i)
        SysFreeString(names[i]);
    CoTaskMemFree(names);
    return hr;
}

// Binds the model's moniker and returns the same object through two interfaces: source for the
// conversion, document for saving. The caller owns both references. On failure source may already
// be set, which the ComPtrs in ConvertSrcModel take care of.
HRESULT CVUSKConverter::OpenSourceModel(tagKQProjectLinkStruct* link, const wchar_t* name, IUnknown** document,
                                        IOvtTCMediaSource** source)
{
    *document = nullptr;
    *source = nullptr;
    platform::ComPtr<IMoniker> moniker;
    HRESULT hr = OvtCreateMonikerFromProjLink(link, name, moniker.put());
    if (SUCCEEDED(hr))
        hr = OvtBindMoniker(moniker.get(), 0, 0, IID_IOvtTCMediaSource, reinterpret_cast<void**>(source));
    if (SUCCEEDED(hr))
        hr = (*source)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(document));
    return hr;
}

HRESULT CVUSKConverter::SaveSourceModel(IUnknown* document)
{
    return KQSaveCompoundFile(document, nullptr, FALSE);
}

// Backs up, converts and saves one model, with hr carrying the first failure past the later steps.
// The link's local folder is preferred as the project root, and m_currentProject, set by
// ConvertProject, serves when there is none.
HRESULT CVUSKConverter::ConvertSrcModel(tagKQProjectLinkStruct* link, const wchar_t* name)
{
    if (!link || !name)
        return E_POINTER;
    AddLogInfo(Formatted(kConvertingModel, name));
    const std::wstring project = link->localFolder ? link->localFolder : m_currentProject;
    const std::wstring file = platform::JoinPath(project, name);
    // Nothing is changed before its backup exists.
    HRESULT hr = S_OK;
    // With no file at this path there is nothing to copy, and the later steps decide whether the
    // model can be used.
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
        hr = BackUp(file, BackupFolderOf(project, link));
    // The Cache model is removed rather than converted: first from the model manager, then from
    // disk.
    if (SUCCEEDED(hr) && BaseNameOf(name) == L"Cache") {
        platform::ComPtr<IOvtSourceModelMgr> models;
        hr = KQQueryGenericObject(CLSID_OvtSourceModelMgr, IID_IOvtSourceModelMgr, models.put_void());
        if (SUCCEEDED(hr))
            hr = models->RemoveSourceModel(link, name);
        // A failed delete is an error only if the file is still there, so one that is already gone
        // counts as removed.
        if (SUCCEEDED(hr) && file.size() < MAX_PATH && !DeleteFileW(file.c_str()) &&
            GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
            hr = HRESULT_FROM_WIN32(GetLastError());
        if (FAILED(hr))
            AddLogInfo(kModelError);
        return hr;
    }
    platform::ComPtr<IUnknown> document;
    platform::ComPtr<IOvtTCMediaSource> source;
    if (SUCCEEDED(hr))
        hr = OpenSourceModel(link, name, document.put(), source.put());
    if (SUCCEEDED(hr))
        hr = ConvertStdSrcModel(source.get());
    // Only a model whose conversion went through is written back.
    if (SUCCEEDED(hr) && document)
        hr = SaveSourceModel(document.get());
    if (FAILED(hr))
        AddLogInfo(kModelError);
    return hr;
}

// Walks the data sources one at a time and sets clip information on those stored as hardware
// files. Other kinds are passed over, and a source without an enumerator counts as done.
HRESULT CVUSKConverter::ConvertStdSrcModel(IOvtTCMediaSource* source)
{
    if (!source)
        return E_POINTER;
    platform::ComPtr<IOvtEnumTCDataSources> sources;
    HRESULT hr = source->EnumDataSources(nullptr, 0, 0, GUID_NULL, sources.put());
    if (FAILED(hr))
        return hr;
    if (!sources)
        return S_OK;
    std::vector<ULONG> converted;
    for (;;) {
        OVT_TCDATASOURCE record{};
        ULONG fetched = 0;
        // The walk ends on any result but a single fetched record, so an enumeration error looks
        // the same as the end of the list.
        if (sources->Next(1, &record, &fetched) != S_OK || fetched != 1) {
            OvtReleaseDataSource(&record);
            break;
        }
        // The count and the pointer are tested before the first entry is read. A record without
        // spans is not converted.
        const bool halFile = record.fileInfoCount > 0 && record.fileInfos &&
                             record.fileInfos[0].storageType == OVT_DATASTG_HARDWAREFILE && record.spanCount > 0;
        if (halFile) {
            // The file description keeps its flags: its picture, still and drop-frame bits are its own.
            const HRESULT set = VUSKSetClipInfo(source, 0, nullptr, &record);
            // One failed record is logged and the walk goes on, so the model can still be saved
            // with the others converted. Only an exact S_OK puts the source on the removal list.
            if (FAILED(set)) {
                const auto* name = static_cast<const wchar_t*>(record.fileInfos[0].payload);
                AddLogInfo(Formatted(kCannotConvert, name ? name : L""));
            } else if (set == S_OK && m_removeConverted) {
                converted.push_back(record.dataSourceId);
            }
        }
        // The record's contents are let go here, so the file name logged above must be used before
        // this point.
        hr = OvtReleaseDataSource(&record);
        if (FAILED(hr))
            return hr;
    }
    sources.reset();
    // Removed once the walk is over, so the enumeration never sees the source change under it.
    for (ULONG id : converted) {
        hr = source->RemoveDataSource(id);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Gives the HALs the storages described by a table. With a path, a temporary table is created and
// filled from that project's client table file; with null, the existing client table is used.
HRESULT CVUSKConverter::CreateHalStores(const wchar_t* path)
{
    platform::ComPtr<IVUSKTable2> table;
    HRESULT hr = S_OK;
    bool own = false;
    if (path) {
        hr = vusk::VUSKTable::Create(nullptr, IID_IVUSKTable2, table.put_void());
        wchar_t file[MAX_PATH] = {};
        if (SUCCEEDED(hr))
            hr = VUSKGetClientTableFileName(path, file, MAX_PATH);
        if (SUCCEEDED(hr)) {
            // Set before the initialisation, so a table that fails halfway is still terminated
            // below.
            own = true;
            hr = VUSKInitClientTable(table.get(), 3, file);
        }
    } else {
        hr = VUSKGetClientTable(nullptr, IID_IVUSKTable2, table.put_void());
    }
    if (SUCCEEDED(hr)) {
        // Starts zeroed because it is released below even when the query for it fails.
        tagVUSKStorageDescriptorArray2 storages{};
        hr = table->GetStorageDescriptors2(&storages);
        if (SUCCEEDED(hr))
            hr = VUSKAddStoragesToHALs(&storages, nullptr, nullptr);
        VUSKReleaseStorageDescriptorArray2(storages);
    }
    // Only the table made here is terminated; the client table from VUSKGetClientTable is shared
    // and must stay usable.
    if (own && table)
        table->Term();
    return hr;
}
