/*
 * Creates, opens, closes, deletes, locks and looks up projects for COM callers. The interface
 * parts XManager, XGeneric and XDebug hold no project state of their own and reach the outer
 * object through m_owner. At most one project is open, described by the link m_current, with its
 * settings in m_settings and the LUT state behind m_lutPersist. Known folders live in m_list,
 * which calls back into this object to read a folder's information file. Init has to run before
 * projects are locked, and Term closes the project and saves the list before it empties it.
 */
#include "project/project_manager.h"

#include "class_table.h"
#include "module.h"
#include "path_checks.h"
#include "project/consumer_manager.h"
#include "project/project_info.h"
#include "project/runtime_values.h"

#include <corbel/file_operations.h>
#include <corbel/file_paths.h>
#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <corbel/message_box.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <corbel/storage_descriptors.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <corbel/variant.h>
#include <corbel/video_compression.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>

#include <platform/env.h>
#include <platform/file.h>
#include <platform/guid.h>
#include <platform/resource.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace dovrik {

namespace {

constexpr UINT kMaxFolder = 260;
constexpr DWORD kLockTimeout = 20000;
// The two marks of a saved link. The first value opens every link; the second word is the same
// value when a link follows and the null mark when none does.
constexpr ULONG kLinkMark = 0x30303031;
constexpr ULONG kNullLinkMark = 0x30303030;
constexpr wchar_t kInfoStream[] = L"kqprojectinfo";
constexpr wchar_t kAppVersionStream[] = L"Application Version";
constexpr wchar_t kLutStream[] = L"LUTManager";
constexpr LONG kStateOpening = 128;
constexpr LONG kStateOpened = 32;
// The storage classes of project documents.
const CLSID kDocumentClasses[] = {CLSID_KQProjectDocument, CLSID_KQMasterClipDocument};

// Null counts as an empty text. Links made by CopyLink have no workgroup and depend on this when
// they are compared.
bool EqualNoCase(const wchar_t* a, const wchar_t* b)
{
    a = a ? a : L"";
    b = b ? b : L"";
    for (; *a && *b; ++a, ++b)
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    // The loop stops when either text ends, so they are equal only if both have ended: "ab" and
    // "abc" differ here.
    return *a == *b;
}

// The folder that holds `path` (its parent), without a trailing separator.
std::wstring ParentOf(const std::wstring& path)
{
    // "/a/b/" gives "/a", and "/a" gives "/". The root is its own parent, which FindProjectRoot
    // uses to end its climb, and a name without a separator gives an empty text.
    std::wstring trimmed = path;
    while (trimmed.size() > 1 && platform::IsPathSeparator(trimmed.back()))
        trimmed.pop_back();
    const size_t cut = trimmed.find_last_of(platform::kPathSeparator);
    if (cut == std::wstring::npos)
        return std::wstring();
    return cut == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, cut);
}

// A path that ends in a separator gives an empty text, so trailing separators must be gone
// beforehand.
std::wstring LastComponent(const std::wstring& path)
{
    const size_t cut = path.find_last_of(platform::kPathSeparator);
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Falls back to the path as given when there is no local name for it. The path must not be null,
// because the fallback copies it.
std::wstring LocalPathOf(const wchar_t* path)
{
    wchar_t local[kMaxFolder];
    if (SUCCEEDED(KQGetLocalPathName(path, local, kMaxFolder)))
        return local;
    return path;
}

// Unlike ProjectUniversalName this cannot fail: a path without a universal form is used as it
// stands, and null becomes empty. The outcome is meant for comparing and need not exist on disk.
std::wstring UniversalOr(const wchar_t* path)
{
    std::wstring universal;
    if (FAILED(ProjectUniversalName(path, universal)))
        universal = path ? path : L"";
    return universal;
}

// Without a user the box only goes to the server log.
void ShowMessage(UINT id, UINT icon, const wchar_t* argument = nullptr)
{
    wchar_t format[1024];
    // A text missing from the resources means no message at all.
    if (LoadStringW(ModuleInstance(), id, format, 1024) <= 0)
        return;
    // Without an argument the text is shown unformatted, so a percent sign in it stays as it is.
    if (!argument) {
        KQMessageBox(format, icon);
        return;
    }
    wchar_t text[1024 + kMaxFolder * 2];
    std::swprintf(text, std::size(text), format, argument);
    KQMessageBox(text, icon);
}

tagKQProjectLinkStruct* NewLink()
{
    auto* link = static_cast<tagKQProjectLinkStruct*>(CoTaskMemAlloc(sizeof(tagKQProjectLinkStruct)));
    // Clearing the new block makes its string pointers null, which lets DeleteLink free a link
    // that is only partly filled.
    if (link)
        *link = tagKQProjectLinkStruct{};
    return link;
}

void DeleteLink(tagKQProjectLinkStruct* link)
{
    if (!link)
        return;
    // SysFreeString accepts null, so missing strings need no test.
    for (BSTR text : {link->name, link->localFolder, link->universalFolder, link->workgroup})
        SysFreeString(text);
    CoTaskMemFree(link);
}

// A copy of the identifier and the first three strings.
tagKQProjectLinkStruct* CopyLink(const tagKQProjectLinkStruct& source)
{
    tagKQProjectLinkStruct* copy = NewLink();
    if (!copy)
        return nullptr;
    // The workgroup is not copied and stays null. This holds for m_current too, which OpenProject
    // makes this way.
    copy->projectId = source.projectId;
    BSTR* targets[] = {&copy->name, &copy->localFolder, &copy->universalFolder};
    const BSTR sources[] = {source.name, source.localFolder, source.universalFolder};
    for (int i = 0; i < 3; ++i) {
        // A missing string stays null in the copy and does not turn into an empty one.
        if (!sources[i])
            continue;
        *targets[i] = SysAllocStringLen(sources[i], SysStringLen(sources[i]));
        if (!*targets[i]) {
            DeleteLink(copy);
            return nullptr;
        }
    }
    return copy;
}

HRESULT OpenInfoStorage(const std::wstring& file, IStorage** storage)
{
    // Another process may hold the file for a moment while it writes it.
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 5; ++attempt) {
        hr = KQGetRootStorageForRead(file.c_str(), storage);
        // Only the three sharing errors are worth another try; success and every other failure end
        // the loop at once. In the worst case the five pauses of 250 ms add up to 1.25 s.
        if (hr != STG_E_ACCESSDENIED && hr != STG_E_SHAREVIOLATION && hr != STG_E_LOCKVIOLATION)
            break;
        Sleep(250);
    }
    return hr;
}

// STGM_CREATE replaces a stream of the same name and leaves the other elements of the storage
// alone, so one stream can be rewritten in an existing file.
HRESULT CreateNewStream(IStorage* storage, const wchar_t* name, IStream** stream)
{
    return storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream);
}

} // namespace

// Exactly one of the two information files must be there. A folder with both, like one with none,
// is Neither, and the root of a file system is never a project.
ProjectFolderKind ClassifyProjectFolder(const std::wstring& folder)
{
    if (folder.empty() || KQIsRootDir(folder.c_str()))
        return ProjectFolderKind::Neither;
    const bool project = IsFile(ProjectSystemPath(folder, L"kqprojectinfo"));
    const bool archive = IsFile(ProjectSystemPath(folder, L"kqarchiveinfo"));
    if (project && !archive)
        return ProjectFolderKind::Project;
    if (archive && !project)
        return ProjectFolderKind::Archive;
    return ProjectFolderKind::Neither;
}

std::wstring ProjectSystemPath(const std::wstring& folder, const wchar_t* name)
{
    // For the folder "/p/Show" and the name "kqprojectinfo" this is
    // "/p/Show/system/kqprojectinfo".
    return platform::JoinPath(platform::JoinPath(folder, L"system"), name);
}

// A numeric project setting; false when it is missing or holds no number.
bool SettingNumber(CKQDictionary& settings, ULONG id, double& value)
{
    // On failure `value` keeps what it held, so a caller can put its default there first, as
    // SetDefaultRgbLut does.
    CKQVariant stored;
    if (settings.GetProperty(id, stored) != S_OK)
        return false;
    VARIANT ole;
    VariantInit(&ole);
    VARIANT number;
    VariantInit(&number);
    // The conversion to VT_R8 accepts integers and numeric text as well as doubles.
    const bool ok = SUCCEEDED(stored.GetOleVariant(&ole)) && SUCCEEDED(VariantChangeType(&number, &ole, 0, VT_R8));
    // The intermediate variant may own a string and is cleared on both outcomes; the converted one
    // holds a plain number and needs no clearing.
    VariantClear(&ole);
    if (ok)
        value = number.dblVal;
    return ok;
}

// The project's media folder on every active storage of a media type (1
// video, 2 audio): the storage path, a separator and the braced GUID.
// Excluded storages count only when asked for.
std::vector<std::wstring> MediaFoldersOn(DWORD mediaType, const GUID& id, bool withExcluded)
{
    std::vector<std::wstring> folders;
    ULONG count = 0;
    tagKQHalStorageDesc* storages = nullptr;
    // When the storages cannot be listed the answer is empty, which callers treat like having
    // none.
    if (FAILED(KQGetActiveHalStorageLocations(mediaType, &count, &storages)))
        return folders;
    for (ULONG i = 0; i < count; ++i) {
        if (storages[i].pszRootPath && storages[i].pszRootPath[0] && (withExcluded || !storages[i].bExcluded)) {
            std::wstring root = storages[i].pszRootPath;
            // "/media/v1/" and "/media/v1" give the same folder. The folders are only named here;
            // whether they exist is for the caller to test.
            while (root.size() > 1 && platform::IsPathSeparator(root.back()))
                root.pop_back();
            folders.push_back(platform::JoinPath(root, platform::GuidToString(id)));
        }
        // Each descriptor is released whether it was used or not, and the array that held them
        // after the loop.
        KQDeallocateHalStorageDesc(&storages[i]);
    }
    CoTaskMemFree(storages);
    return folders;
}

// The "rpr" folder of the project's media folder on each writable storage of
// the media types in order; a storage that cannot take it is passed over, so
// that an offline drive does not keep a project from being made or opened.
void CreateRenderFolders(const std::wstring& project, const GUID& id, std::initializer_list<DWORD> mediaTypes)
{
    if (KQIsRSRProject(project.c_str()))
        return;
    for (const DWORD type : mediaTypes)
        for (const std::wstring& folder : MediaFoldersOn(type, id, false))
            KQCreateDirectories(platform::JoinPath(folder, L"rpr").c_str(), FALSE);
}

// The interfaces handed out are embedded parts, not bases of the class. Each part is given the
// outer object in the constructor and finds the shared state through it.
KQ_BEGIN_INTERFACE_MAP(CKQProjMgr, CKQCOMObject)
KQ_INTERFACE_PART(CKQProjMgr, IID_IKQProjectManager, m_xManager)
KQ_INTERFACE_PART(CKQProjMgr, IID_IKQGeneric, m_xGeneric)
KQ_INTERFACE_PART(CKQProjMgr, IID_IVUSKDebug, m_xDebug)
KQ_END_INTERFACE_MAP()

CKQProjMgr::CKQProjMgr()
    : m_moduleLocked(ProjectManagerFactory::LockModule()), m_xManager(this), m_xGeneric(this), m_xDebug(this)
{
}

// Closes the project while the members it needs are still alive. CloseProject does nothing without
// an open project, so the LUT pointer is released here as well; where CloseProject released it, it
// is null by now. The module is unlocked last, and only if the constructor got the lock.
CKQProjMgr::~CKQProjMgr()
{
    m_xManager.CloseProject();
    if (m_lutPersist)
        m_lutPersist->Release();
    if (m_moduleLocked)
        ProjectManagerFactory::UnlockModule();
}

// Gives the methods of the interface parts the outer object under the name `self`.
#define KQ_PROJMGR_OWNER CKQProjMgr* self = m_owner

void CKQProjMgr::SetRuntimeState(LONG state)
{
    SetRuntimeLong(L"KQAPP_STATE_CHANGE", state);
}

// The failure code doubles as the answer that no project is open, and callers use it as that test.
HRESULT CKQProjMgr::CurrentUniversal(std::wstring& universal) const
{
    universal.clear();
    if (!m_current)
        return E_UNEXPECTED;
    universal = m_current->universalFolder ? m_current->universalFolder : L"";
    return S_OK;
}

// Called by the list for every folder of a scan. A folder that is neither project nor archive
// gives STG_E_FILENOTFOUND, which tells the scan to look inside it.
HRESULT CKQProjMgr::ReadFolderInfo(const wchar_t* folder, ProjectFolderInfo& info)
{
    if (!folder)
        return E_POINTER;
    const ProjectFolderKind kind = ClassifyProjectFolder(folder);
    if (kind == ProjectFolderKind::Neither)
        return STG_E_FILENOTFOUND;
    IStorage* storage = nullptr;
    const std::wstring file =
        ProjectSystemPath(folder, kind == ProjectFolderKind::Project ? L"kqprojectinfo" : L"kqarchiveinfo");
    HRESULT hr = OpenInfoStorage(file, &storage);
    if (FAILED(hr))
        return hr;
    IStream* stream = nullptr;
    hr = storage->OpenStream(kInfoStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (SUCCEEDED(hr)) {
        ProjectInfo read;
        hr = ReadProjectInfoChunk(stream, FALSE, read);
        // The chunk reader gives E_ABORT for a version it does not take. The list knows that case
        // as STG_E_OLDFORMAT and does not search such a folder further.
        if (hr == E_ABORT)
            hr = STG_E_OLDFORMAT;
        // The fields are filled even when the read failed, so `info` counts only together with a
        // success code.
        info.projectId = read.projectId;
        info.workgroup = read.workgroup;
        info.isProject = kind == ProjectFolderKind::Project;
        stream->Release();
    }
    storage->Release();
    return hr;
}

HRESULT CKQProjMgr::MakeRegistration(const GUID& projectId, const wchar_t* server, const wchar_t* folder,
                                     const wchar_t* workgroup, tagKQProjectRegistration** record)
{
    if (!record)
        return E_POINTER;
    *record = nullptr;
    // Either a complete record is handed out or nothing. Null texts are stored as empty ones, so
    // whoever reads the record finds three strings.
    auto* made = static_cast<tagKQProjectRegistration*>(CoTaskMemAlloc(sizeof(tagKQProjectRegistration)));
    if (!made)
        return E_OUTOFMEMORY;
    made->projectId = projectId;
    made->server = SysAllocString(server ? server : L"");
    made->folder = SysAllocString(folder ? folder : L"");
    made->workgroup = SysAllocString(workgroup ? workgroup : L"");
    if (!made->server || !made->folder || !made->workgroup) {
        SysFreeString(made->server);
        SysFreeString(made->folder);
        SysFreeString(made->workgroup);
        CoTaskMemFree(made);
        return E_OUTOFMEMORY;
    }
    *record = made;
    return S_OK;
}

HRESULT CKQProjMgr::RegisterWithIndexer(const std::wstring& folder, bool messages)
{
    IVUSKConsumerManager* manager = nullptr;
    // A missing indexer gives S_FALSE. That passes SUCCEEDED, so CreateProject and OpenProject go
    // on.
    if (FAILED(GetConsumerManager(IID_IVUSKConsumerManager, reinterpret_cast<void**>(&manager)))) {
        if (messages && !KQIsAppRunningWithoutUI())
            ShowMessage(IDS_PROJECT_NO_INDEXER, KQGetWarningMessageBoxIcon());
        // Projects are still usable without the indexer: only its management functions are missing.
        return S_FALSE;
    }
    BSTR root = SysAllocString(folder.c_str());
    const HRESULT hr = root ? manager->AddMonitorRoot(root) : E_OUTOFMEMORY;
    SysFreeString(root);
    manager->Release();
    // Only a root the indexer accepted with S_OK joins the location folders. A caller that needs
    // the folder listed in any case must add it itself, as AddProjectFolder does.
    if (hr == S_OK)
        m_list.AddLocationFolder(folder.c_str());
    return hr;
}

// Mode 1 shares the project and mode 2 wants it alone. An empty path stands for the open project.
// With the indexer's manager the lock holds between processes; without it a table in this object
// is used, and then the timeout plays no part, since a conflict is answered at once.
HRESULT CKQProjMgr::Lock(const wchar_t* path, unsigned mode, DWORD timeout, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!m_initialised)
        return E_UNEXPECTED;
    std::wstring universal;
    if (!path || !*path) {
        if (FAILED(CurrentUniversal(universal)))
            return E_UNEXPECTED;
    } else {
        universal = UniversalOr(path);
    }
    IVUSKConsumerManager2* manager = nullptr;
    // Once the manager is reached its answer is final; a refusal does not fall through to the
    // local table.
    if (SUCCEEDED(GetConsumerManager(IID_IVUSKConsumerManager2, reinterpret_cast<void**>(&manager)))) {
        BSTR text = SysAllocString(universal.c_str());
        unsigned handed = 0;
        const HRESULT hr = text ? manager->LockProject(static_cast<IUnknown*>(static_cast<CKQCOMObject*>(this)), text,
                                                       mode, timeout, &handed)
                                : E_OUTOFMEMORY;
        SysFreeString(text);
        manager->Release();
        *cookie = handed;
        return hr;
    }
    // Without media management the locks of this process still keep its own
    // readers and writers apart.
    std::lock_guard hold(m_localLocksLock);
    // Locks clash when the one held or the one wanted is exclusive. With a shared lock on
    // "/p/Show" another shared one is granted, while mode 2 gives a sharing violation until the
    // first is released.
    for (const auto& [held, lock] : m_localLocks)
        if (KQArePathsEqual(lock.first.c_str(), universal.c_str()) && (lock.second || mode == 2))
            return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    const DWORD handed = ++m_nextLocalCookie;
    m_localLocks[handed] = {universal, mode == 2};
    *cookie = handed;
    return S_OK;
}

HRESULT CKQProjMgr::Unlock(DWORD cookie)
{
    {
        // The local table is asked first, and a cookie it does not know goes to the manager. The
        // inner scope gives the table's mutex back before that call.
        std::lock_guard hold(m_localLocksLock);
        if (m_localLocks.erase(cookie))
            return S_OK;
    }
    IVUSKConsumerManager2* manager = nullptr;
    HRESULT hr = GetConsumerManager(IID_IVUSKConsumerManager2, reinterpret_cast<void**>(&manager));
    if (FAILED(hr))
        return hr;
    hr = manager->UnlockProject(cookie);
    manager->Release();
    return hr;
}

// Tries the project's information file and then the archive's, and tells through `status` which
// one was read. On failure the link is null and the status NONE.
HRESULT CKQProjMgr::ReadLinkFromFolder(const std::wstring& folder, tagKQProjectLinkStruct** link, int* status)
{
    *link = nullptr;
    *status = KQ_PROJECT_STATUS_PROJECT;
    IStorage* storage = nullptr;
    HRESULT hr = OpenInfoStorage(ProjectSystemPath(folder, L"kqprojectinfo"), &storage);
    if (FAILED(hr)) {
        *status = KQ_PROJECT_STATUS_ARCHIVE;
        hr = OpenInfoStorage(ProjectSystemPath(folder, L"kqarchiveinfo"), &storage);
    }
    if (SUCCEEDED(hr)) {
        hr = m_xManager.ReadProjectInfo(folder.c_str(), storage, link, FALSE, nullptr, 0);
        storage->Release();
    }
    // An archive of an unusable version is still recognised as one: S_FALSE with the status
    // ARCHIVE but a null link. Callers must therefore test the link as well as the result.
    if (hr == STG_E_OLDFORMAT && *status == KQ_PROJECT_STATUS_ARCHIVE)
        return S_FALSE;
    if (FAILED(hr)) {
        // Nothing half-made is left with the caller; freeing a null link does no harm.
        m_xManager.FreeProjectLink(*link);
        *link = nullptr;
        *status = KQ_PROJECT_STATUS_NONE;
    }
    return hr;
}

// Climbs from the path towards the root and stops at the nearest project or archive. For
// "/p/Show/clips/a" it tries that path, then "/p/Show/clips", then "/p/Show". The path itself may
// be a file or missing, since only its text is used for climbing.
HRESULT CKQProjMgr::FindProjectRoot(const std::wstring& universal, std::wstring& root, ProjectFolderKind& kind)
{
    std::wstring folder = universal;
    for (;;) {
        if (folder.empty() || KQIsRootDir(folder.c_str()) || folder == L"/" || folder == L"//")
            return E_FAIL;
        kind = ClassifyProjectFolder(folder);
        if (kind != ProjectFolderKind::Neither) {
            root = folder;
            return S_OK;
        }
        const std::wstring parent = ParentOf(folder);
        // A parent equal to the folder means the top is reached; without this test the loop would
        // not end.
        if (parent == folder)
            return E_FAIL;
        folder = parent;
    }
}

// Searches depth first and stops at the first project. Archives do not count, though their
// subfolders are searched. The depth limit bounds the recursion, so a project nested deeper is not
// reported.
bool CKQProjMgr::ProjectBelow(const std::wstring& folder, int depth)
{
    if (depth > 64)
        return false;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(folder, native, error))
        return false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(native, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code statError;
        // Skipping links keeps the search inside the folder and out of loops.
        if (name.empty() || name[0] == '.' || entry.is_symlink(statError) || !entry.is_directory(statError))
            continue;
        const std::wstring child = platform::FromNativePath(entry.path().string());
        if (ClassifyProjectFolder(child) == ProjectFolderKind::Project || ProjectBelow(child, depth + 1))
            return true;
    }
    return false;
}

void CKQProjMgr::SetDefaultRgbLut()
{
    IKQLUTManager* luts = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&luts))) || !luts)
        return;
    // Reads a setting with a fallback, relying on SettingNumber to leave the value alone when the
    // setting is missing or no number.
    auto number = [this](ULONG id, double fallback) {
        double value = fallback;
        SettingNumber(m_settings, id, value);
        return value;
    };
    const auto width = static_cast<ULONG>(std::lround(number(1036, 720.0)));
    const auto height = static_cast<ULONG>(std::lround(number(1037, 486.0)));
    const auto configuration = static_cast<KQVideoConfig>(std::lround(number(1035, 2)));
    // The value passes through a signed LONG so that a negative setting keeps its bits; turning a
    // negative double straight into an unsigned type is undefined.
    const auto attributes = static_cast<DWORD>(static_cast<LONG>(number(1054, 0)));
    luts->SetRGBLUT2(
        KQGetDefaultRGBALUTId(MFIF_RGB_10LE, width, height, configuration, (attributes & 0x1000) ? 0 : 1));
    luts->Release();
}

// Needs m_current, whose folder names the file. Converts settings of older projects in memory
// only; they reach the file when SaveProjectSettings runs.
HRESULT CKQProjMgr::LoadProjectSettings()
{
    const std::wstring file = ProjectSystemPath(m_current->localFolder, L"kqprojectinfo");
    if (!IsFile(file))
        return E_FAIL;
    // Settings of a project opened before must not show through where this one has none.
    m_settings.RemoveAll();
    IStorage* storage = nullptr;
    HRESULT hr = OpenInfoStorage(file, &storage);
    if (FAILED(hr))
        return hr;
    hr = KQLoadPropertySet(storage, FMTID_KQProjectProperties, m_settings);
    storage->Release();

    // A project whose settings were never saved has no set yet.
    if (hr == STG_E_FILENOTFOUND)
        hr = S_OK;
    if (FAILED(hr))
        return hr;

    CKQVariant value;
    // Setting 1035 stored as text marks the older form. It is replaced by a number along with the
    // settings derived from it, so settings saved once in the new form do not come back here. "PAL
    // D1" gives 720 by 576, and any other text gives 720 by 486.
    if (SUCCEEDED(m_settings.GetProperty(1035, value)) && value.GetType() == VT_BSTR) {
        const BSTR text = value.Get().bstrVal;
        const bool pal = text && std::wcscmp(text, L"PAL D1") == 0;
        m_settings.SetProperty(1035, CKQVariant(static_cast<LONG>(pal ? 4 : 2), VT_I4));
        m_settings.SetProperty(1028, CKQVariant(static_cast<LONG>(pal ? 8 : 10), VT_I4));
        m_settings.SetProperty(1036, CKQVariant(720.0));
        m_settings.SetProperty(1037, CKQVariant(pal ? 576.0 : 486.0));
        m_settings.SetProperty(1049, CKQVariant(static_cast<LONG>(pal ? 1 : 2), VT_I4));
        m_settings.SetProperty(1052, CKQVariant(static_cast<LONG>(4), VT_I4));
        m_settings.SetProperty(1053, CKQVariant(static_cast<LONG>(3), VT_I4));
        m_settings.SetProperty(1054, CKQVariant(static_cast<LONG>(0), VT_I4));
        m_settings.SetProperty(1048, CKQVariant(static_cast<LONG>(4), VT_I4));
        m_settings.SetProperty(5004, CKQVariant(static_cast<LONG>(0), VT_BOOL));
    }
    // A default for projects that lack this setting; a stored value is kept.
    if (m_settings.QueryProperty(1063) != S_OK)
        m_settings.SetProperty(1063, CKQVariant(static_cast<LONG>(1), VT_I4));

    // The compression: older types are renumbered, and an RGB-packed type
    // works in 10-bit RGB with its own default LUT.
    double stored = 0.0;
    if (SettingNumber(m_settings, 1033, stored)) {
        const auto type = static_cast<ULONG>(std::lround(stored));
        ULONG updated = type;
        // `updated` starts as the old type, so it is right also when there is nothing to renumber.
        KQHWUpdateVcID(type, &updated);
        if (KSIsVcIDRGBPacked(updated)) {
            m_settings.SetProperty(1050, CKQVariant(platform::GuidToString(MFIF_RGB_10LE).c_str(), VT_BSTR));
            m_settings.SetProperty(1051, CKQVariant(platform::GuidToString(MFIF_RGBA_10LE).c_str(), VT_BSTR));
            m_settings.SetProperty(1033, CKQVariant(static_cast<LONG>(updated), VT_I4));
            m_settings.SetProperty(1032, CKQVariant(1.0));
            // Runs after the format conversion above, because it takes the width, height and
            // configuration from the numeric settings.
            SetDefaultRgbLut();
        } else if (updated != type) {
            m_settings.SetProperty(1033, CKQVariant(static_cast<LONG>(updated), VT_I4));
        }
    }

    // Asked for only once per opened project, and its failure is not reported: without it the two
    // LUT methods return S_FALSE and the project still opens.
    if (!m_lutPersist)
        KQQueryGenericObject(CLSID_KQLUTManager, IID_IPersistStream, reinterpret_cast<void**>(&m_lutPersist));
    m_xManager.LoadLUTManagerState();
    // The opened state is announced last, when settings and LUTs are in place.
    SetRuntimeState(kStateOpened);
    return S_OK;
}

// --- IKQProjectManager ------------------------------------------------------

STDMETHODIMP CKQProjMgr::XManager::CreateProject(const wchar_t* path, GUID* projectId)
{
    // Makes the folders, records the location and writes the information file, in steps that each
    // run only if those before succeeded. The new identifier reaches the caller only when the
    // whole project stands.
    KQ_PROJMGR_OWNER;
    if (!path || !*path)
        return E_INVALIDARG;
    const std::wstring local = LocalPathOf(path);
    // Making a project over an existing one would give its documents a new
    // identity and lose its settings.
    if (PathExists(ProjectSystemPath(local, L"kqprojectinfo")) ||
        PathExists(ProjectSystemPath(local, L"kqarchiveinfo")))
        return STG_E_FILEALREADYEXISTS;
    const std::wstring parent = ParentOf(local);
    bool createdParent = false;
    if (!parent.empty() && !IsFolder(parent)) {
        if (FAILED(KQCreateDirectories(parent.c_str(), FALSE)))
            return E_FAIL;
        // Remembered for the failure path, which may delete the parent only if this call made it.
        createdParent = true;
    }
    const std::wstring universal = UniversalOr(local.c_str());
    // The parent becomes the location folder, so projects made beside this one later are covered
    // too.
    HRESULT hr = self->RegisterWithIndexer(ParentOf(universal), true);
    if (SUCCEEDED(hr))
        hr = KQCreateDirectories((local + L"/dummy").c_str(), FALSE);
    // The caller may choose the identifier; a null pointer or GUID_NULL asks for a new one.
    GUID id = projectId ? *projectId : GUID_NULL;
    if (SUCCEEDED(hr) && id == GUID_NULL && FAILED(CoCreateGuid(&id)))
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = self->m_list.AddProjectLocation(id, universal.c_str(), 2, TRUE, FALSE);
    if (SUCCEEDED(hr)) {
        const std::wstring system = platform::JoinPath(local, L"system");
        // Making the folder also fails when it already exists, so only a failure with no folder
        // there counts.
        if (!platform::MakeFolder(system) && !IsFolder(system))
            hr = STG_E_PATHNOTFOUND;
        else
            SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    if (SUCCEEDED(hr))
        hr = WriteProjectInfo(local.c_str(), &id);
    // In server mode no render folders are made here.
    if (SUCCEEDED(hr) && KQGetRunningMode() != KQRUNMODE_SERVER)
        CreateRenderFolders(local, id, {2, 1});
    for (const wchar_t* folder : {L"LUT", L"RLX"})
        if (SUCCEEDED(hr) && FAILED(KQCreateDirectories(platform::JoinPath(local, folder).c_str(), FALSE)))
            hr = STG_E_PATHNOTFOUND;
    if (FAILED(hr)) {
        // In a parent that existed before, whatever was made so far stays, since other projects
        // may live there.
        if (createdParent)
            KQRecursiveDelete(parent.c_str());
        return hr;
    }
    if (projectId)
        *projectId = id;
    return S_OK;
}

// Checks first and deletes afterwards: the folder must hold a project, must not be the open one
// and must pass the delete test and the lock. Then the media goes, the source model cache, the
// information file and at last the folder. The first failure stops all later deletions.
STDMETHODIMP CKQProjMgr::XManager::DeleteProject(const wchar_t* path, BOOL notifyIndexer)
{
    KQ_PROJMGR_OWNER;
    if (!path)
        return E_POINTER;
    const std::wstring local = LocalPathOf(path);
    // A folder that is already gone is dropped from the list, so the stale record disappears
    // although the caller gets an error.
    if (!IsFolder(local)) {
        self->m_list.RemoveProjectLocation(local.c_str());
        return STG_E_PATHNOTFOUND;
    }
    // Nothing is removed from a folder that does not hold a project.
    if (ClassifyProjectFolder(local) != ProjectFolderKind::Project)
        return STG_E_FILENOTFOUND;
    tagKQProjectLinkStruct* link = nullptr;
    int status = KQ_PROJECT_STATUS_NONE;
    HRESULT hr = GetProjectLinkFromPath(local.c_str(), &link, &status);
    if (FAILED(hr))
        return hr;
    // The open project is compared by identifier, so reaching it by another path does not help.
    if (self->m_current && link && link->projectId == self->m_current->projectId) {
        FreeProjectLink(link);
        return STG_E_INUSE;
    }
    if (notifyIndexer && status != KQ_PROJECT_STATUS_PROJECT) {
        FreeProjectLink(link);
        return E_UNEXPECTED;
    }
    for (int attempt = 0;; ++attempt) {
        // Five tests with 2 s between them, so a folder in use is refused after 8 s.
        if (KQTestSafeToDelete(local.c_str()))
            break;
        if (attempt == 4) {
            FreeProjectLink(link);
            return E_ACCESSDENIED;
        }
        Sleep(2000);
    }

    CKQProjectManagerLockHelper lock(local.c_str(), FALSE, kLockTimeout, 1);
    // The helper object holds the lock until this method returns, which covers all the deletions
    // below.
    if (!lock.IsLocked()) {
        FreeProjectLink(link);
        return FAILED(lock.GetResult()) ? lock.GetResult() : E_ABORT;
    }
    // Under the lock: the folder must still be the project the link names.
    ProjectFolderInfo info;
    // Time has passed since the link was read, and the identifier it holds decides which media
    // folders are deleted.
    hr = self->ReadFolderInfo(local.c_str(), info);
    if (SUCCEEDED(hr) && (!info.isProject || info.projectId != link->projectId))
        hr = STG_E_FILENOTFOUND;
    // The project's media goes with it, once the folder is known to be the project.
    for (const DWORD type : {1u, 2u})
        for (const std::wstring& folder : MediaFoldersOn(type, link->projectId, true))
            if (SUCCEEDED(hr) && IsFolder(folder))
                hr = KQRecursiveDelete(folder.c_str());
    if (SUCCEEDED(hr)) {
        const std::wstring cache =
            local + L"/system/sourcemodels/" + platform::GuidToString(link->projectId) + L"/Cache.StdSrcMdl";
        if (PathExists(cache) && !DeleteFileW(cache.c_str()))
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    // The information file goes before the folder. If the recursive deletion stops half way, the
    // rest is no longer taken for a project.
    if (SUCCEEDED(hr) && !DeleteFileW(ProjectSystemPath(local, L"kqprojectinfo").c_str()))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(hr)) {
        self->m_list.RemoveProjectLocation(local.c_str());
        hr = KQRecursiveDelete(local.c_str());
    }
    FreeProjectLink(link);
    return hr;
}

// All checks come before the switch, so a refused project leaves the one opened earlier in place.
// The order is indexer, lock, information file, path check, cache test, closing the old project
// and loading the new settings.
STDMETHODIMP CKQProjMgr::XManager::OpenProject(const wchar_t* path, int* status)
{
    KQ_PROJMGR_OWNER;
    if (!path || !status)
        return E_INVALIDARG;
    *status = KQ_PROJECT_STATUS_NONE;
    const std::wstring local = LocalPathOf(path);
    const std::wstring universal = UniversalOr(local.c_str());
    std::wstring current;
    // Opening the open project again succeeds at once and does not reload its settings, so unsaved
    // changes survive.
    if (SUCCEEDED(self->CurrentUniversal(current)) && KQArePathsEqual(current.c_str(), universal.c_str())) {
        *status = KQ_PROJECT_STATUS_PROJECT;
        return S_OK;
    }
    HRESULT hr = self->RegisterWithIndexer(ParentOf(universal), true);
    if (FAILED(hr))
        return hr;
    CKQProjectManagerLockHelper lock(local.c_str(), TRUE, kLockTimeout, 1);
    if (!lock.IsLocked())
        return E_ABORT;

    IStorage* storage = nullptr;
    if (FAILED(hr = OpenInfoStorage(ProjectSystemPath(local, L"kqprojectinfo"), &storage)))
        return hr;
    // No link is asked for. The call is made for its version checks, which may show a message and
    // refuse the project.
    hr = ReadProjectInfo(local.c_str(), storage, nullptr, TRUE, nullptr, 0);
    storage->Release();
    if (FAILED(hr))
        return hr;
    int kind = 0;
    int action = 0;
    // Only the project folder itself (kind 2) that is usable (action 1) can be opened. A path
    // inside a project gives kind 3, and a second copy of a known project gives action 4.
    if (FAILED(CheckProjectPath(local.c_str(), 0, &kind, &action)) || kind != 2 || action != 1)
        return E_FAIL;

    self->SetRuntimeState(kStateOpening);
    tagKQProjectLinkStruct* link = nullptr;
    int linkStatus = 0;
    if (FAILED(hr = GetProjectLinkFromPath(local.c_str(), &link, &linkStatus)))
        return hr;
    const std::wstring cache =
        local + L"/system/sourcemodels/" + platform::GuidToString(link->projectId) + L"/Cache.StdSrcMdl";
    // Opening the cache for exclusive writing shows whether someone else has it in use; it is
    // released straight away.
    if (PathExists(cache)) {
        IStorage* model = nullptr;
        if (FAILED(KQGetRootStorage(cache.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, FALSE, GUID_NULL, &model))) {
            FreeProjectLink(link);
            return E_ACCESSDENIED;
        }
        model->Release();
    }
    CloseProject();
    // m_current gets its own copy, because the link read above is freed next.
    self->m_current = CopyLink(*link);
    FreeProjectLink(link);
    if (!self->m_current)
        return E_OUTOFMEMORY;
    CreateRenderFolders(local, self->m_current->projectId, {1, 2});
    *status = KQ_PROJECT_STATUS_PROJECT;
    return self->LoadProjectSettings();
}

// Does nothing without an open project, so it can be called at any time, as OpenProject, Term and
// the destructor do.
STDMETHODIMP CKQProjMgr::XManager::CloseProject()
{
    KQ_PROJMGR_OWNER;
    if (!self->m_current)
        return S_OK;
    const std::wstring info = ProjectSystemPath(self->m_current->localFolder, L"kqprojectinfo");
    std::string native;
    DWORD error = 0;
    if (platform::ToNativePath(info, native, error)) {
        std::error_code ec;
        // Sets the file's modification time to the moment of closing; if that fails the project
        // closes all the same.
        std::filesystem::last_write_time(native, std::filesystem::file_time_type::clock::now(), ec);
    }
    // Must come before the release and the deletion below, because saving needs both the LUT
    // object and m_current.
    SaveLUTManagerState();
    if (self->m_lutPersist) {
        self->m_lutPersist->Release();
        self->m_lutPersist = nullptr;
    }
    DeleteLink(self->m_current);
    self->m_current = nullptr;
    return S_OK;
}

// Builds a link from its parts and keeps the folder in two forms, local for file access and
// universal for comparing. Without a user path the universal one serves as the name. The result
// belongs to the caller, who gives it back through FreeProjectLink.
STDMETHODIMP CKQProjMgr::XManager::CreateProjectLink(const GUID* projectId, const wchar_t* userPath,
                                                     const wchar_t* path, const wchar_t* workgroup,
                                                     tagKQProjectLinkStruct** link)
{
    if (!link)
        return E_INVALIDARG;
    *link = nullptr;
    if (!path || !workgroup)
        return E_POINTER;
    tagKQProjectLinkStruct* made = NewLink();
    if (!made)
        return E_OUTOFMEMORY;
    made->projectId = projectId ? *projectId : GUID_NULL;
    const std::wstring local = LocalPathOf(path);
    const std::wstring universal = UniversalOr(path);
    made->name = SysAllocString(userPath ? userPath : universal.c_str());
    made->localFolder = SysAllocString(local.c_str());
    made->universalFolder = SysAllocString(universal.c_str());
    made->workgroup = SysAllocString(workgroup);
    // SysAllocString gives null when memory runs out, and one missing string discards the whole
    // link.
    if (!made->name || !made->localFolder || !made->universalFolder || !made->workgroup) {
        DeleteLink(made);
        return E_OUTOFMEMORY;
    }
    *link = made;
    return S_OK;
}

STDMETHODIMP CKQProjMgr::XManager::FreeProjectLink(tagKQProjectLinkStruct* link)
{
    // S_FALSE only tells that there was nothing to free, so cleanup code may pass null.
    if (!link)
        return S_FALSE;
    DeleteLink(link);
    return S_OK;
}

STDMETHODIMP CKQProjMgr::XManager::CompareProjectLinks(const tagKQProjectLinkStruct* a, const tagKQProjectLinkStruct* b)
{
    KQ_PROJMGR_OWNER;
    // Two null links are equal even when no project is open. This has to come first, since below a
    // single null stands for the open project.
    if (!a && !b)
        return S_OK;
    a = a ? a : self->m_current;
    b = b ? b : self->m_current;
    if (!a || !b)
        return S_FALSE;
    // Only the identifiers count; two copies of a project in different folders are equal.
    return a->projectId == b->projectId ? S_OK : S_FALSE;
}

STDMETHODIMP CKQProjMgr::XManager::CopyProjectLink(tagKQProjectLinkStruct** copy, const tagKQProjectLinkStruct* link)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    // Copying null succeeds with a null copy, so S_OK does not promise a link.
    if (!link)
        return S_OK;
    *copy = CopyLink(*link);
    return *copy ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQProjMgr::XManager::SaveProjectLink(IStream* stream, const tagKQProjectLinkStruct* link)
{
    if (!stream)
        return E_INVALIDARG;
    // Writes two marks, then the identifier and, for each of three strings, a flag and the text if
    // there is one. A null link consists of the marks alone. The workgroup is not stored, so a
    // loaded link has none.
    CKQStreamHelper helper(stream);
    helper.PutInt32(static_cast<LONG>(kLinkMark));
    helper.PutInt32(static_cast<LONG>(link ? kLinkMark : kNullLinkMark));
    if (link) {
        KQSaveGUID(helper, link->projectId);
        for (BSTR text : {link->name, link->localFolder, link->universalFolder}) {
            helper.PutBool(text ? TRUE : FALSE);
            if (text)
                helper.PutBSTR(text);
        }
    }
    return helper.GetStatus();
}

STDMETHODIMP CKQProjMgr::XManager::LoadProjectLink(IStream* stream, tagKQProjectLinkStruct** link)
{
    if (!stream || !link)
        return E_INVALIDARG;
    *link = nullptr;
    CKQStreamHelper helper(stream);
    LONG mark = 0;
    LONG present = 0;
    helper.GetInt32(&mark);
    helper.GetInt32(&present);
    // The marks are looked at only after both reads are known to have worked.
    if (FAILED(helper.GetStatus()))
        return helper.GetStatus();
    if (static_cast<ULONG>(mark) != kLinkMark)
        return STG_E_INVALIDHEADER;
    // A stored null link is a success with a null result, as opposed to a damaged stream.
    if (static_cast<ULONG>(present) == kNullLinkMark)
        return S_OK;
    if (static_cast<ULONG>(present) != kLinkMark)
        return STG_E_INVALIDHEADER;
    tagKQProjectLinkStruct* made = NewLink();
    if (!made)
        return E_OUTOFMEMORY;
    helper.GetGUID(&made->projectId);
    for (BSTR* text : {&made->name, &made->localFolder, &made->universalFolder}) {
        BOOL has = FALSE;
        helper.GetBool(&has);
        // The flag keeps a missing string apart from an empty one. After a failed read no further
        // text is fetched, and the status test below throws the partial link away.
        if (has && SUCCEEDED(helper.GetStatus()))
            helper.GetBSTR(text);
    }
    if (FAILED(helper.GetStatus())) {
        const HRESULT hr = helper.GetStatus();
        DeleteLink(made);
        return hr;
    }
    *link = made;
    return S_OK;
}

STDMETHODIMP CKQProjMgr::XManager::GetProjectLinkSizeMax(const tagKQProjectLinkStruct* link, ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    // Starts from 24 bytes: 16 for the identifier and 4 for each of the two marks.
    size->QuadPart = 16 + 8;
    if (link)
        for (BSTR text : {link->name, link->localFolder, link->universalFolder})
            if (text)
                size->QuadPart += CKQStreamHelper::GetSizeOfBSTR(text);
    return S_OK;
}

STDMETHODIMP CKQProjMgr::XManager::GetCurrentProjectLink(tagKQProjectLinkStruct** link)
{
    // Hands out a copy, which stays good after the project is closed and must be freed by the
    // caller.
    KQ_PROJMGR_OWNER;
    if (!link)
        return E_INVALIDARG;
    *link = nullptr;
    if (!self->m_current)
        return E_FAIL;
    *link = CopyLink(*self->m_current);
    return *link ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQProjMgr::XManager::GetProjectGUIDString(BSTR* text)
{
    KQ_PROJMGR_OWNER;
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!self->m_current)
        return E_UNEXPECTED;
    *text = SysAllocString(platform::GuidToString(self->m_current->projectId).c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

// Looks in the cheapest place first: the open project, then the list, and only then the
// information file on disk. An empty path means the open project. Each way sets `status` to tell
// what the path holds.
STDMETHODIMP CKQProjMgr::XManager::GetProjectLinkFromPath(const wchar_t* path, tagKQProjectLinkStruct** link,
                                                          int* status)
{
    KQ_PROJMGR_OWNER;
    if (!path || !link || !status)
        return E_POINTER;
    *link = nullptr;
    *status = KQ_PROJECT_STATUS_NONE;
    if (!*path) {
        if (!self->m_current)
            return E_POINTER;
        *status = KQ_PROJECT_STATUS_PROJECT;
        return GetCurrentProjectLink(link);
    }
    const std::wstring universal = UniversalOr(path);
    std::wstring current;
    if (SUCCEEDED(self->CurrentUniversal(current)) && KQArePathsEqual(current.c_str(), universal.c_str())) {
        *status = KQ_PROJECT_STATUS_PROJECT;
        return GetCurrentProjectLink(link);
    }
    GUID known{};
    // A hit in the list gives the identifier without opening the information file; the list has
    // just made sure that the folder exists.
    if (self->m_list.GetProjectIDFromPath(universal.c_str(), &known) == S_OK) {
        *status = KQ_PROJECT_STATUS_PROJECT;
        return CreateProjectLink(&known, path, path, ProjectWorkgroup().c_str(), link);
    }
    HRESULT hr = self->ReadLinkFromFolder(LocalPathOf(path), link, status);
    // An archive of an unusable version arrives here as S_FALSE without a link, which must not be
    // touched below.
    if (FAILED(hr) || !*link)
        return hr;
    // ReadProjectInfo put the computer name of the information file into the name; callers of this
    // method get their own path there.
    SysFreeString((*link)->name);
    (*link)->name = SysAllocString(path);
    // Archives are exempt from the workgroup test and keep their status. A project without a
    // recorded workgroup counts as another's.
    if (*status != KQ_PROJECT_STATUS_ARCHIVE &&
        (!(*link)->workgroup || !EqualNoCase((*link)->workgroup, ProjectWorkgroup().c_str())))
        *status = KQ_PROJECT_STATUS_OTHER_WORKGROUP;
    return hr;
}

STDMETHODIMP CKQProjMgr::XManager::GetProjectPath(const tagKQProjectLinkStruct* link, BSTR* folder)
{
    KQ_PROJMGR_OWNER;
    if (!folder)
        return E_POINTER;
    *folder = nullptr;
    // A null link stands for the open project. The answer is the local form of the folder, the one
    // to use for file access.
    if (!link)
        link = self->m_current;
    if (!link)
        return E_UNEXPECTED;
    *folder = SysAllocString(link->localFolder ? link->localFolder : L"");
    return *folder ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQProjMgr::XManager::GetProjectLocation(const GUID* projectId, BSTR* folder)
{
    KQ_PROJMGR_OWNER;
    if (!projectId || !folder)
        return E_POINTER;
    *folder = nullptr;
    std::wstring found;
    // The list answers only for a confirmed folder or one it can find on disk now, so a known
    // project that is offline gives a failure.
    const HRESULT hr = self->m_list.GetProjectPath(*projectId, found);
    if (FAILED(hr))
        return hr;
    *folder = SysAllocString(found.c_str());
    return *folder ? S_OK : E_OUTOFMEMORY;
}

// Answers two separate questions. Whether the path lies inside the open project is decided by its
// text; whether it belongs to that project is decided by the identifier stored in the document
// file.
STDMETHODIMP CKQProjMgr::XManager::IsCurrentProject(const wchar_t* path, int* sameProject, int* insideCurrent)
{
    KQ_PROJMGR_OWNER;
    if (!path)
        return E_INVALIDARG;
    std::wstring current;
    if (FAILED(self->CurrentUniversal(current)))
        return E_UNEXPECTED;
    const std::wstring universal = UniversalOr(path);
    if (insideCurrent)
        *insideCurrent = KQIsDescendentPath(current.c_str(), universal.c_str()) ? 1 : 0;
    GUID id{};
    // A file that names no project counts as the open project's own, and S_FALSE marks that this
    // was assumed and not read. The test for GUID_NULL is needed because files of other classes
    // give S_OK without an identifier.
    if (FAILED(GetProjectGUIDFromFile(path, &id)) || id == GUID_NULL) {
        if (sameProject)
            *sameProject = 1;
        return S_FALSE;
    }
    if (sameProject)
        *sameProject = id == self->m_current->projectId ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CKQProjMgr::XManager::RescanProjectFolders()
{
    // Passing TRUE saves both files of the list after the walk, which changes only the memory.
    return m_owner->m_list.ScanLocationFolders(TRUE);
}

STDMETHODIMP CKQProjMgr::XManager::SetLocationsValid(BOOL valid)
{
    return m_owner->m_list.SetAllLocationStates(valid ? TRUE : FALSE);
}

STDMETHODIMP CKQProjMgr::XManager::GetProjectRoot(const wchar_t* path, BSTR* root, BSTR* name, BSTR* relative,
                                                  BOOL* isCurrent, LONG* status)
{
    KQ_PROJMGR_OWNER;
    // Every output may be null, and those given are cleared before the path is tested, so a
    // failure leaves no old values behind.
    for (BSTR* out : {root, name, relative})
        if (out)
            *out = nullptr;
    if (isCurrent)
        *isCurrent = FALSE;
    if (status)
        *status = KQ_PROJECT_STATUS_NONE;
    if (!path)
        return E_INVALIDARG;
    const std::wstring universal = UniversalOr(path);
    std::wstring found;
    ProjectFolderKind kind = ProjectFolderKind::Neither;
    // The path may lie at any depth below the project and need not exist.
    HRESULT hr = self->FindProjectRoot(universal, found, kind);
    if (FAILED(hr))
        return hr;
    std::wstring current;
    const bool currentOne =
        SUCCEEDED(self->CurrentUniversal(current)) && KQArePathsEqual(current.c_str(), found.c_str());
    GUID known{};
    LONG foundStatus = KQ_PROJECT_STATUS_PROJECT;
    if (kind == ProjectFolderKind::Archive)
        foundStatus = KQ_PROJECT_STATUS_ARCHIVE;
    else if (self->m_list.GetProjectIDFromPath(found.c_str(), &known) == 1)
        foundStatus = KQ_PROJECT_STATUS_OTHER_WORKGROUP;
    // With the path "/p/Show/clips/a" and the root "/p/Show" the rest is "/clips/a", and after the
    // loop "clips/a". For the root itself it is empty.
    std::wstring rest = universal.substr(std::min(found.size(), universal.size()));
    while (!rest.empty() && platform::IsPathSeparator(rest.front()))
        rest.erase(0, 1);
    if (root)
        *root = SysAllocString(LocalPathOf(found.c_str()).c_str());
    if (name)
        *name = SysAllocString(LastComponent(found).c_str());
    if (relative)
        *relative = SysAllocString(rest.c_str());
    if (isCurrent)
        *isCurrent = currentOne ? TRUE : FALSE;
    if (status)
        *status = foundStatus;
    return S_OK;
}

STDMETHODIMP CKQProjMgr::XManager::EnumerateProjects(int* count, tagKQProjectRegistration*** records)
{
    // The array and its records become the caller's to free, also when the count is 0 and the
    // array is not null.
    return m_owner->m_list.RegisterProjects(count, records);
}

STDMETHODIMP CKQProjMgr::XManager::GetMediaFolders(const GUID* projectId, DWORD flags, BOOL all, int* count,
                                                   BSTR** folders)
{
    KQ_PROJMGR_OWNER;
    if (!count || !folders)
        return E_POINTER;
    *count = 0;
    *folders = nullptr;
    // Without an identifier the open project's is used, so one of the two must be there.
    if (!projectId && !self->m_current)
        return E_UNEXPECTED;
    const GUID id = projectId ? *projectId : self->m_current->projectId;
    std::vector<std::wstring> found;
    if (flags & 1) // video storages first
        found = MediaFoldersOn(1, id, all != FALSE);
    // Flags 3 asks for both kinds, and the video folders then stand before the audio folders.
    if (flags & 2)
        for (std::wstring& folder : MediaFoldersOn(2, id, all != FALSE))
            found.push_back(std::move(folder));
    // No folder at all is a success with count 0 and a null array.
    if (found.empty())
        return S_OK;
    auto* array = static_cast<BSTR*>(CoTaskMemAlloc(found.size() * sizeof(BSTR)));
    if (!array)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < found.size(); ++i) {
        array[i] = SysAllocString(found[i].c_str());
        if (!array[i]) {
            // Frees the strings made before the failing one, from 0 to i - 1, so the caller gets
            // all folders or none.
            for (size_t k = 0; k < i; ++k)
                SysFreeString(array[k]);
            CoTaskMemFree(array);
            return E_OUTOFMEMORY;
        }
    }
    *count = static_cast<int>(found.size());
    *folders = array;
    return S_OK;
}

// Tells what a path is and what can be done with it. Kind 2 is a project or archive, 3 a path
// inside one, 4 a folder with a project below, 5 a project of another workgroup and 1 none of
// these. Action 1 means usable, 3 an archive, 4 a second copy of a known project, 5 no project
// here and 6 another workgroup. Flag 1 keeps an unknown project out of the list, flag 2 skips the
// search below.
STDMETHODIMP CKQProjMgr::XManager::CheckProjectPath(const wchar_t* path, DWORD flags, int* kind, int* action)
{
    KQ_PROJMGR_OWNER;
    if (!path || !kind || !action)
        return E_POINTER;
    const std::wstring universal = UniversalOr(path);
    std::wstring current;
    // The open project was checked when it was opened, so the disk is not read again.
    if (SUCCEEDED(self->CurrentUniversal(current)) && KQArePathsEqual(current.c_str(), universal.c_str())) {
        *kind = 2;
        *action = 1;
        return S_OK;
    }
    std::wstring folder;
    GUID id{};
    tagKQProjectLinkStruct* link = nullptr;
    int status = KQ_PROJECT_STATUS_NONE;
    // The link is tested as well, because an archive of an unusable version succeeds without one.
    // Such a folder is then classified by the search upwards.
    if (SUCCEEDED(self->ReadLinkFromFolder(universal, &link, &status)) && link) {
        id = link->projectId;
        folder = universal;
        *kind = status == KQ_PROJECT_STATUS_ARCHIVE || EqualNoCase(link->workgroup, ProjectWorkgroup().c_str()) ? 2 : 5;
        FreeProjectLink(link);
    } else {
        ProjectFolderKind rootKind = ProjectFolderKind::Neither;
        // The climb begins at the path itself, so kind 3 also covers a folder whose information
        // file is there but gave no link above.
        if (SUCCEEDED(self->FindProjectRoot(universal, folder, rootKind))) {
            *kind = 3;
            ProjectFolderInfo info;
            if (SUCCEEDED(self->ReadFolderInfo(folder.c_str(), info)))
                id = info.projectId;
        } else {
            *kind = !(flags & 2) && self->ProjectBelow(universal, 0) ? 4 : 1;
        }
    }
    // Kinds without a usable project are settled here; only 2 and 3 go on to the list.
    switch (*kind) {
    case 1:
    case 4: *action = 5; return S_OK;
    case 5: *action = 6; return S_OK;
    case 2:
    case 3: break;
    default: return E_UNEXPECTED;
    }
    if (ClassifyProjectFolder(folder) == ProjectFolderKind::Archive) {
        *action = 3;
        return S_OK;
    }
    *action = 1;
    std::wstring recorded;
    if (SUCCEEDED(self->m_list.GetProjectPath(id, recorded))) {
        // It is a second copy only if the recorded folder differs and still holds an information
        // file. With "/a/Show" recorded and "/b/Show" asked for, the answer is 4 while "/a/Show"
        // is there; once it is gone the record can move to "/b/Show".
        if (!KQArePathsEqual(recorded.c_str(), folder.c_str()) &&
            IsFile(ProjectSystemPath(recorded, L"kqprojectinfo"))) {
            *action = 4;
            return S_OK;
        }
        // The list still applies its own rule of age, so this offers the folder rather than
        // forcing it. Nothing is written to disk.
        self->m_list.AddProjectLocation(id, folder.c_str(), 2, FALSE, FALSE);
    } else if (!(flags & 1)) {
        self->m_list.AddProjectLocation(id, folder.c_str(), 2, FALSE, FALSE);
    }
    return S_OK;
}

// Reads the identifier a document file keeps as text among its properties. For a file of any other
// class the result is S_OK and `projectId` is left untouched, so callers must set it to GUID_NULL
// first.
STDMETHODIMP CKQProjMgr::XManager::GetProjectGUIDFromFile(const wchar_t* file, GUID* projectId)
{
    if (!file || !projectId)
        return E_INVALIDARG;
    IStorage* storage = nullptr;
    HRESULT hr = OpenInfoStorage(file, &storage);
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    // Without the name in the answer there is no string to free afterwards.
    hr = storage->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr) &&
        std::find(std::begin(kDocumentClasses), std::end(kDocumentClasses), stat.clsid) == std::end(kDocumentClasses)) {
        storage->Release();
        return S_OK;
    }
    CKQDictionary properties;
    if (SUCCEEDED(hr))
        hr = KQLoadPropertySet(storage, FMTID_KQProjectProperties, properties);
    storage->Release();
    if (FAILED(hr))
        return hr;
    CKQVariant text;
    if (FAILED(hr = properties.GetProperty(1061, text)))
        return hr;
    // The type is tested before the string is used, as the property may hold another kind of
    // value.
    if (text.GetType() != VT_BSTR || !text.Get().bstrVal)
        return DISP_E_TYPEMISMATCH;
    return CLSIDFromString(text.Get().bstrVal, projectId);
}

STDMETHODIMP CKQProjMgr::XManager::SetProjectSetting(const wchar_t* name, const VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    CKQVariant converted;
    HRESULT hr = KQVariantCopyFromOle(converted, value);
    if (FAILED(hr))
        return hr;
    // Changes the settings in memory only; they last beyond the session when SaveProjectSettings
    // is called.
    return m_owner->m_settings.SetProperty(name, converted);
}

STDMETHODIMP CKQProjMgr::XManager::GetProjectSetting(const wchar_t* name, VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    // The variant is initialised, not cleared, so a value the caller left in it would not be
    // freed.
    VariantInit(value);
    CKQVariant stored;
    const HRESULT hr = m_owner->m_settings.GetProperty(name, stored);
    if (FAILED(hr))
        return hr;
    return KQVariantCopyToOle(value, stored);
}

STDMETHODIMP CKQProjMgr::XManager::SaveProjectSettings()
{
    KQ_PROJMGR_OWNER;
    if (!self->m_current)
        return E_FAIL;
    // Keeps other users of the project out while its information file is rewritten; the helper
    // releases the lock on return.
    CKQProjectManagerLockHelper lock(self->m_current->localFolder, FALSE, kLockTimeout, 1);
    if (!lock.IsLocked())
        return FAILED(lock.GetResult()) ? lock.GetResult() : E_ABORT;
    const std::wstring file = ProjectSystemPath(self->m_current->localFolder, L"kqprojectinfo");
    IStorage* storage = nullptr;
    HRESULT hr = KQGetRootStorageForWrite(file.c_str(), self->m_current->projectId, &storage);
    if (FAILED(hr))
        return hr;
    hr = KQSavePropertySet(storage, FMTID_KQProjectProperties, self->m_settings);
    // The property set shares the file with the information streams and is committed only if it
    // was written whole.
    if (SUCCEEDED(hr))
        hr = storage->Commit(STGC_DEFAULT);
    storage->Release();
    if (SUCCEEDED(hr))
        KQShellNotify(SHCNE_UPDATEITEM, file.c_str(), FALSE);
    return hr;
}

// Adds a folder under which projects are looked for, and scans it. S_OK means a project was found.
// With S_FALSE the folder may still have been added, or refused because it is or lies in a
// project.
STDMETHODIMP CKQProjMgr::XManager::AddProjectFolder(const wchar_t* path)
{
    KQ_PROJMGR_OWNER;
    if (!path)
        return E_INVALIDARG;
    int kind = 0;
    int action = 0;
    // Action 5 is the only one for a path that neither is a project nor lies in one.
    if (FAILED(CheckProjectPath(path, 0, &kind, &action)) || action != 5)
        return S_FALSE;
    const std::wstring universal = UniversalOr(path);
    self->RegisterWithIndexer(universal, false);
    // Needed also after the registration, which adds the folder only when the indexer took it. It
    // must come before the scan, since ScanFolder skips everything outside the location folders; a
    // second addition merely gives S_FALSE.
    self->m_list.AddLocationFolder(universal.c_str());
    int counter = 0;
    const HRESULT found = self->m_list.ScanFolder(universal.c_str(), 2, counter);
    self->m_list.SaveProjectLocations();
    return found == 1 ? S_OK : S_FALSE;
}

STDMETHODIMP CKQProjMgr::XManager::LoadProjectLocationsFile(const wchar_t* file)
{
    if (!file)
        return E_POINTER;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(file, native, error))
        return S_FALSE;
    FILE* in = std::fopen(native.c_str(), "r");
    if (!in)
        return S_FALSE;
    HRESULT result = S_FALSE;
    char line[kMaxFolder * 4];
    while (std::fgets(line, sizeof line, in)) {
        std::wstring text = platform::FromUtf8(line);
        // fgets keeps the line end, which would otherwise become part of the path.
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
            text.pop_back();
        // Empty lines and those that begin with "#" or "*" hold no path.
        if (text.empty() || text[0] == L'#' || text[0] == L'*')
            continue;
        if (platform::IsPathSeparator(text.back()))
            text.pop_back();
        if (AddProject(text.c_str()) != S_FALSE) {
            result = S_OK;
            break;
        }
    }
    std::fclose(in);
    return result;
}

STDMETHODIMP CKQProjMgr::XManager::WriteProjectLocationsFile(const wchar_t* file)
{
    return m_owner->m_list.ExportLocations(file);
}

STDMETHODIMP CKQProjMgr::XManager::ForgetProjectLocation(const wchar_t* path)
{
    KQ_PROJMGR_OWNER;
    GUID id{};
    // S_OK is given only for a folder that is known and exists on disk.
    if (self->m_list.GetProjectIDFromPath(path, &id) != S_OK)
        return S_FALSE;
    // The record stays in the list as unconfirmed. A later lookup that finds the folder on disk
    // confirms it again.
    return self->m_list.SetLocationOffline(path);
}

STDMETHODIMP CKQProjMgr::XManager::PurgeProjectLocations()
{
    // Selector 2 takes every project, but the location folders stay, so a rescan can find the
    // projects again.
    return m_owner->m_list.RemoveLocationsByState(2);
}

// Adds one existing project folder. S_FALSE covers every refusal: already known, no usable
// project, or a second copy of a known one.
STDMETHODIMP CKQProjMgr::XManager::AddProject(const wchar_t* path)
{
    KQ_PROJMGR_OWNER;
    if (!path)
        return E_POINTER;
    const std::wstring universal = UniversalOr(path);
    GUID known{};
    // Has to come before the path check, because that check may itself put the project into the
    // list.
    if (self->m_list.GetProjectIDFromPath(universal.c_str(), &known) == S_OK)
        return S_FALSE;
    int kind = 0;
    int action = 0;
    if (FAILED(CheckProjectPath(path, 0, &kind, &action)))
        return S_FALSE;
    // The user is told only about a second copy, since the other refusals have nothing to choose
    // between.
    if (action == 4) {
        if (!KQIsAppRunningWithoutUI())
            ShowMessage(IDS_PROJECT_DUPLICATE, MB_ICONEXCLAMATION);
        return S_FALSE;
    }
    if (action != 1)
        return S_FALSE;
    ProjectFolderInfo info;
    HRESULT hr = self->ReadFolderInfo(universal.c_str(), info);
    if (FAILED(hr))
        return S_FALSE;
    self->RegisterWithIndexer(ParentOf(universal), true);
    return self->m_list.AddProjectLocation(info.projectId, universal.c_str(), 2, TRUE, FALSE);
}

STDMETHODIMP CKQProjMgr::XManager::LockProjectShared(const wchar_t* path, DWORD timeout, DWORD* cookie)
{
    // Mode 1 lets several holders share the project.
    return m_owner->Lock(path, 1, timeout, cookie);
}

STDMETHODIMP CKQProjMgr::XManager::UnlockProjectShared(DWORD cookie)
{
    // The cookie alone identifies the lock, so both unlock methods do the same.
    return m_owner->Unlock(cookie);
}

STDMETHODIMP CKQProjMgr::XManager::LockProjectExclusive(const wchar_t* path, DWORD timeout, DWORD* cookie)
{
    // Mode 2 is refused while any other lock on the project is held.
    return m_owner->Lock(path, 2, timeout, cookie);
}

STDMETHODIMP CKQProjMgr::XManager::UnlockProjectExclusive(DWORD cookie)
{
    return m_owner->Unlock(cookie);
}

STDMETHODIMP CKQProjMgr::XManager::RemoveProjectLocation(const wchar_t* path)
{
    return m_owner->m_list.RemoveProjectLocation(path);
}

STDMETHODIMP CKQProjMgr::XManager::InvalidateLocationsBelow(const wchar_t* path)
{
    return m_owner->m_list.SetLocationsOfflineUnder(path);
}

// Writes the information stream and the version stream, into a new file or into the existing one.
// The settings are a separate part of the same file, which is why an existing file is opened and
// not replaced.
STDMETHODIMP CKQProjMgr::XManager::WriteProjectInfo(const wchar_t* path, const GUID* projectId)
{
    if (!path || !projectId)
        return E_POINTER;
    const std::wstring file = ProjectSystemPath(LocalPathOf(path), L"kqprojectinfo");
    // A new information file takes its name only when it is whole; an
    // existing one keeps the project settings it holds beside the streams.
    const bool fresh = !PathExists(file);
    std::optional<platform::WholeFileWriter> made;
    if (fresh) {
        // Made by this call and held, so that the storage opens this very file.
        made.emplace(file);
        if (!made->Good())
            return STG_FROM_WIN32(made->Error());
    }
    // All writes go to the partial name for a new file, so a folder does not look like a project
    // until the file is complete.
    const std::wstring target = fresh ? made->PartialPath() : file;
    IStorage* storage = nullptr;
    HRESULT hr = KQGetRootStorageForWrite(target.c_str(), GUID_NULL, &storage);
    if (FAILED(hr))
        return hr;
    IStream* stream = nullptr;
    if (SUCCEEDED(hr = CreateNewStream(storage, kInfoStream, &stream))) {
        wchar_t computer[16] = {};
        DWORD size = 16;
        if (!GetComputerNameW(computer, &size))
            computer[0] = 0;
        hr = WriteProjectInfoChunk(stream, *projectId, computer, ProjectWorkgroup().c_str());
        stream->Release();
    }
    if (SUCCEEDED(hr))
        hr = WriteApplicationVersion(storage, nullptr);
    if (SUCCEEDED(hr))
        hr = storage->Commit(STGC_DEFAULT);
    // The storage lets go of the file before the writer gives it its final name.
    storage->Release();
    // After any failure Commit is not called, so a new file never takes the project's name.
    if (fresh && SUCCEEDED(hr) && !made->Commit())
        hr = STG_E_WRITEFAULT;
    return hr;
}

STDMETHODIMP CKQProjMgr::XManager::ImportIndexedProjects()
{
    return m_owner->m_list.MergeManagedProjects();
}

// Reads the information stream, makes a link if asked and checks that the installed version can
// use the project. `versionText` is filled even when the link or the information failed, except
// after E_ABORT or a missing stream. On failure no link is left with the caller.
STDMETHODIMP CKQProjMgr::XManager::ReadProjectInfo(const wchar_t* path, IStorage* storage,
                                                   tagKQProjectLinkStruct** link, BOOL check, wchar_t* versionText,
                                                   UINT length)
{
    if (link)
        *link = nullptr;
    if (!storage)
        return E_POINTER;
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(kInfoStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (FAILED(hr))
        return hr;
    ProjectInfo info;
    hr = ReadProjectInfoChunk(stream, check, info);
    stream->Release();
    // The reader stopped at the version. A newer one is reported only when the caller gave a path
    // to name; an older one only when there is a user interface.
    if (hr == E_ABORT) {
        if (info.version > kProjectInfoVersion) {
            if (path)
                ShowMessage(IDS_PROJECT_TOO_NEW, KQGetWarningMessageBoxIcon(), LastComponent(path).c_str());
        } else if (!KQIsAppRunningWithoutUI()) {
            ShowMessage(IDS_PROJECT_TOO_OLD, KQGetWarningMessageBoxIcon());
        }
        return E_ABORT;
    }
    // The computer name goes in as the link's name; GetProjectLinkFromPath replaces it with the
    // path.
    if (SUCCEEDED(hr) && link && path)
        hr = CreateProjectLink(&info.projectId, info.computer.c_str(), path, info.workgroup.c_str(), link);
    // Kept aside so that the version can still be read and handed out before a failure is
    // returned.
    const HRESULT infoResult = hr;

    std::wstring version;
    IStream* versionStream = nullptr;
    if (SUCCEEDED(
            storage->OpenStream(kAppVersionStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &versionStream))) {
        if (FAILED(ReadApplicationVersionChunk(versionStream, version)))
            version.clear();
        versionStream->Release();
    }
    // Projects without a readable version stream get a version derived from that of their
    // information chunk.
    if (version.empty())
        version = DefaultApplicationVersion(info.version);
    if (versionText && length > 0) {
        platform::CopyTextToField(version, versionText, length, platform::FieldFit::Cut);
    }
    if (FAILED(infoResult))
        return infoResult;
    int project = -1;
    // Only the first part of each version is compared, and -1 stands for one that could not be
    // read.
    if (!KQParseStringVersion(version.c_str(), &project, nullptr, nullptr, nullptr, nullptr))
        project = -1;
    wchar_t installedText[64] = {};
    int installed = -1;
    if (FAILED(KQRegGetAppVersionInfo(nullptr, installedText, nullptr, 64)) ||
        !KQParseStringVersion(installedText, &installed, nullptr, nullptr, nullptr, nullptr))
        installed = -1;
    if (!IsProjectVersionUsable(project, installed)) {
        if (link) {
            // The link was already made above and must not go out with a failure.
            FreeProjectLink(*link);
            *link = nullptr;
        }
        return STG_E_OLDFORMAT;
    }
    return infoResult;
}

STDMETHODIMP CKQProjMgr::XManager::WriteApplicationVersion(IStorage* storage, const wchar_t* version)
{
    if (!storage)
        return E_POINTER;
    wchar_t installed[64] = {};
    // Null asks for the installed version. The buffer lives to the end of the method because
    // `version` points into it.
    if (!version) {
        const HRESULT hr = KQRegGetAppVersionInfo(nullptr, installed, nullptr, 64);
        if (FAILED(hr))
            return hr;
        version = installed;
    }
    IStream* stream = nullptr;
    HRESULT hr = CreateNewStream(storage, kAppVersionStream, &stream);
    if (FAILED(hr))
        return hr;
    hr = WriteApplicationVersionChunk(stream, version);
    stream->Release();
    return hr;
}

STDMETHODIMP CKQProjMgr::XManager::SaveLUTManagerState()
{
    KQ_PROJMGR_OWNER;
    // S_FALSE means there was nothing to do: no LUT object, saving switched off or no open
    // project.
    if (!self->m_lutPersist || !self->m_saveLutState || !self->m_current)
        return S_FALSE;
    const std::wstring folder = ProjectSystemPath(self->m_current->localFolder, L"LUTManager");
    if (!IsFolder(folder)) {
        // Something other than a folder under this name is reported and not replaced.
        if (PathExists(folder))
            return STG_E_FILEALREADYEXISTS;
        if (!platform::MakeFolder(folder))
            return HRESULT_FROM_WIN32(GetLastError());
    }
    const std::wstring file = platform::JoinPath(folder, L"LUTManager");
    // Made by this call and held, so that the storage opens this very file.
    platform::WholeFileWriter out(file);
    if (!out.Good())
        return STG_FROM_WIN32(out.Error());
    IStorage* storage = nullptr;
    HRESULT hr = KQCreateFileForWrite(out.PartialPath().c_str(), GUID_NULL, &storage);
    if (FAILED(hr))
        return hr;
    IStream* stream = nullptr;
    if (SUCCEEDED(hr = CreateNewStream(storage, kLutStream, &stream))) {
        // TRUE tells the object to clear its mark for unsaved changes.
        hr = self->m_lutPersist->Save(stream, TRUE);
        stream->Release();
    }
    if (SUCCEEDED(hr))
        hr = storage->Commit(STGC_DEFAULT);
    storage->Release();
    // The previous state file keeps its name unless stream, storage and commit all worked.
    if (SUCCEEDED(hr) && !out.Commit())
        hr = STG_E_WRITEFAULT;
    return hr;
}

STDMETHODIMP CKQProjMgr::XManager::LoadLUTManagerState()
{
    KQ_PROJMGR_OWNER;
    if (!self->m_lutPersist || !self->m_current)
        return S_FALSE;
    const std::wstring file = ProjectSystemPath(self->m_current->localFolder, L"LUTManager/LUTManager");
    // A project without a saved LUT state is an ordinary case; it stays S_FALSE and gets the
    // defaults below.
    HRESULT hr = S_FALSE;
    if (IsFile(file)) {
        IStorage* storage = nullptr;
        if (SUCCEEDED(hr = KQGetRootStorageForRead(file.c_str(), &storage))) {
            IStream* stream = nullptr;
            hr = storage->OpenStream(kLutStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
            if (SUCCEEDED(hr)) {
                hr = self->m_lutPersist->Load(stream);
                stream->Release();
            }
            storage->Release();
        }
    }
    // Covers the missing file as well as a failed load. The interface is asked for only for its
    // effect and released at once, and the result returned is still that of the load.
    if (hr != S_OK) {
        // The manager makes sure its default LUTs exist when asked for itself.
        IUnknown* manager = nullptr;
        if (SUCCEEDED(self->m_lutPersist->QueryInterface(IID_IKQLUTManager, reinterpret_cast<void**>(&manager))))
            manager->Release();
    }
    return hr;
}

STDMETHODIMP CKQProjMgr::XManager::EnableLUTManagerSave(BOOL enable)
{
    // The switch affects saving only; LoadLUTManagerState does not look at it.
    m_owner->m_saveLutState = enable ? TRUE : FALSE;
    return S_OK;
}

// --- IKQGeneric -------------------------------------------------------------

STDMETHODIMP CKQProjMgr::XGeneric::Init()
{
    KQ_PROJMGR_OWNER;
    if (self->m_initialised)
        return S_FALSE;
    // Set before the list is filled and not taken back if that fails. A second call gives S_FALSE
    // and leaves the list alone.
    self->m_initialised = TRUE;
    return self->m_list.Initialize(self);
}

STDMETHODIMP CKQProjMgr::XGeneric::Term()
{
    KQ_PROJMGR_OWNER;
    if (!self->m_initialised)
        return S_FALSE;
    // The order matters: the project is closed while the rest is intact, then both files are
    // written, and only then is the list emptied and its pointer to this object dropped. After
    // that Init may run again.
    self->m_xManager.CloseProject();
    self->m_list.SaveProjectLocations();
    self->m_list.SaveProjectFileList();
    self->m_list.Clear();
    self->m_initialised = FALSE;
    return S_OK;
}

STDMETHODIMP CKQProjMgr::XDebug::DebugCommand(ULONG command, ULONG, VARIANT*, VARIANT* answer)
{
    // Command 5 is the only one answered, and it needs a place for the answer; the two arguments
    // between them are ignored.
    if (command != 5 || !answer)
        return E_INVALIDARG;
    VariantInit(answer);
    answer->vt = VT_BOOL;
    answer->boolVal = 1;
    return S_OK;
}

} // namespace dovrik
