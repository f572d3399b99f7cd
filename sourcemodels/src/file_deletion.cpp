// Deleting media files now or later, and the pending list that outlives the process.
#include <ovt/file_deletion.h>

#include "hardware_stores.h"
#include "project_folder.h"

#include <ovt/storage_paths.h>

#include <corbel/cpm.h>
#include <corbel/file_paths.h>
#include <corbel/os_access_helper.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/file.h>
#include <platform/storage.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

namespace {

constexpr ULONG kListChunk = 0x4348464C;    // 'CHFL'
constexpr ULONG kListVersion1 = 0x30313030; // "0100": no project folders
// The version that Save writes. Load expects a project folder after the name in any list not
// marked kListVersion1.
constexpr ULONG kListVersion2 = 0x30323030; // "0200"
constexpr wchar_t kListFileName[] = L"PendingDeleteList";
constexpr wchar_t kListStreamName[] = L"Delete List";
constexpr DWORD kListMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Guards the list and its file. It has to be recursive: DeleteNowOrLater and RetryPending hold it
// while they call Init, which takes it again.
std::recursive_mutex& ListLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Codes for a missing file or folder, in storage form and in Win32 form. Callers count them as
// success, since the file to be deleted is not there.
bool AlreadyGone(HRESULT hr)
{
    return hr == static_cast<HRESULT>(0x80030002) || hr == static_cast<HRESULT>(0x80030003) ||
           hr == static_cast<HRESULT>(0x80070002);
}

bool IsLocalStorage(ULONG id)
{
    return id >= OVT_STG_PROJECT_DATA;
}
// Ids from 1 up to OVT_STG_PROJECT_DATA belong to hardware stores and those from there on to
// folders. Id 0 is neither, so NewFile gives null for it and Add ignores it.
bool IsHardwareStorage(ULONG id)
{
    return id >= 1 && id < OVT_STG_PROJECT_DATA;
}

// A name that stays inside its storage folder: relative, without "..".
bool StaysInside(const std::wstring& name)
{
    if (name.empty() || name[0] == L'/' || name[0] == L'\\' || (name.size() > 1 && name[1] == L':'))
        return false;
    std::size_t start = 0;
    // Compares whole pieces between separators: "a/../b" is refused at its second piece, while
    // "a..b" passes as one piece. With a trailing separator the last piece is empty and starts at
    // size(), which compare still accepts.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = name.size();
        if (name.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// The system error of the last file call as a storage failure.
HRESULT FileFailure()
{
    return static_cast<HRESULT>(0x80030000u | (GetLastError() & 0xFFFFu));
}

// Deletes a file unless another holder has it locked (the share mode a
// deletion would respect elsewhere).
HRESULT DeleteUnlessLocked(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return static_cast<HRESULT>(0x80030000u | error);
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // The lock is advisory, so it meets only holders that use flock themselves. LOCK_NB makes
        // the call fail at once instead of waiting, and any failure counts as locked. The lock is
        // kept until close, past the deletion.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (locked) {
            ::close(fd);
            return STG_E_SHAREVIOLATION;
        }
        const BOOL deleted = DeleteFileW(path.c_str());
        // The error is read before close, so that closing the descriptor cannot disturb it.
        const HRESULT hr = deleted ? S_OK : FileFailure();
        ::close(fd);
        return hr;
    }
    // A file that cannot be opened is deleted without the lock test. If it does not exist, the
    // error from the deletion is what lets AlreadyGone recognise the case.
    return DeleteFileW(path.c_str()) ? S_OK : FileFailure();
}

std::unique_ptr<CKQFile> NewFile(ULONG channelType, ULONG storageId, std::wstring path, std::wstring project)
{
    if (IsLocalStorage(storageId))
        return std::make_unique<COSFile>(channelType, storageId, std::move(path), std::move(project));
    if (IsHardwareStorage(storageId))
        return std::make_unique<CHalFile>(channelType, storageId, std::move(path));
    return nullptr;
}

// One list serves the whole process, so entries loaded or added by one call are still in memory
// for the next.
CDeleteLaterList& ProcessList()
{
    static CDeleteLaterList list;
    return list;
}

} // namespace

// Builds the path from the current project folder at the time of the call. OVT_STG_PROJECT_DATA +
// 1, for example, gives "/system/data/generic/" and the name below that folder. kStorages is
// indexed by the distance from OVT_STG_PROJECT_DATA, so it needs an entry for each id below
// OVT_STG_PROJECT.
HRESULT COSFile::FullPath(std::wstring& path) const
{
    if (!StaysInside(m_path))
        return E_INVALIDARG;
    std::wstring folder;
    HRESULT hr = ovt::detail::CurrentProjectFolder(folder);
    if (FAILED(hr))
        return hr;
    static constexpr const wchar_t* kStorages[] = {L".", L"generic", L"audiodisplayfiles", L"snapshots"};
    if (m_storageId == OVT_STG_ABSOLUTE)
        return E_FAIL;
    if (m_storageId == OVT_STG_PROJECT)
        path = folder + L"/" + m_path;
    else if (m_storageId >= OVT_STG_PROJECT_DATA && m_storageId < OVT_STG_PROJECT)
        path = folder + L"/system/data/" + kStorages[m_storageId - OVT_STG_PROJECT_DATA] + L"/" + m_path;
    else
        return E_UNEXPECTED;
    return S_OK;
}

// Returns S_FALSE, with nothing deleted, when the file belongs to a project other than the current
// one. An empty m_project, as read from a version 1 list, skips that test, and the name is then
// resolved in whichever project is current.
HRESULT COSFile::Delete() const
{
    if (!m_project.empty()) {
        std::wstring current;
        HRESULT hr = ovt::detail::CurrentProjectFolder(current);
        if (FAILED(hr))
            return hr;
        if (!KQArePathsEqual(current.c_str(), m_project.c_str()))
            return S_FALSE;
    }
    std::wstring path;
    HRESULT hr = FullPath(path);
    if (FAILED(hr))
        return hr;
    return DeleteUnlessLocked(path);
}

HRESULT CHalFile::Delete() const
{
    IKQHwMediaStores* stores = nullptr;
    HRESULT hr = ovt::detail::HardwareStores(m_channelType, &stores);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || !stores) {
        if (stores)
            stores->Release();
        return E_FAIL;
    }
    DWORD count = 0;
    IKQHwMediaStore* store = nullptr;
    // Store ids count from 1, so with two stores id 2 is the last valid one and id 3 fails here.
    if (FAILED(stores->GetStoreCount(&count)) || count < m_storageId)
        hr = E_FAIL;
    else
        hr = stores->GetStore(m_storageId, &store);
    if (SUCCEEDED(hr))
        hr = store ? store->DeleteMediaFiles(m_path.c_str()) : E_FAIL;
    if (store)
        store->Release();
    stores->Release();
    return hr;
}

HRESULT CFileList::Init()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    if (m_initialised)
        return S_OK;
    wchar_t root[MAX_PATH];
    HRESULT hr = KQIOGetDataManagementRoot(root, MAX_PATH);
    if (FAILED(hr))
        return hr;
    m_listPath = std::wstring(root) + L"/" + kListFileName;
    m_streamName = kListStreamName;
    m_initialised = true;
    return S_OK;
}

// Reads the list file at most once with success; later calls find m_loaded set and keep the
// entries in memory. A missing file is an empty list, not an error.
HRESULT CFileList::Load()
{
    if (!m_initialised)
        return E_FAIL;
    if (m_loaded)
        return S_OK;
    if (GetFileAttributesW(m_listPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        m_entries.clear();
        m_loaded = true;
        return S_OK;
    }
    IStorage* storage = nullptr;
    HRESULT hr = KQGetRootStorageForRead(m_listPath.c_str(), &storage);
    IStream* stream = nullptr;
    if (SUCCEEDED(hr))
        hr = storage->OpenStream(m_streamName.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    // Entries gather here first, so a list that fails halfway leaves m_entries as it was.
    std::vector<std::unique_ptr<CKQFile>> read;
    if (SUCCEEDED(hr)) {
        CKQStreamHelper in(stream);
        ULONG version = 0;
        ULONG count = 0;
        hr = in.ChunkReadOpen(kListChunk, &version);
        if (SUCCEEDED(hr))
            hr = in.GetUInt32(&count);
        // The smallest entry is ten bytes.
        if (SUCCEEDED(hr) && count > in.BytesLeft() / 10)
            hr = E_FAIL;
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            ULONG id = 0;
            SHORT channelType = 0;
            wchar_t name[MAX_PATH] = {};
            wchar_t project[MAX_PATH] = {};
            in.GetUInt32(&id);
            in.GetInt16(&channelType);
            // A name cut to fit would delete another file: such a list is damaged.
            if (in.GetUnicodeString(name, MAX_PATH) == S_FALSE ||
                (version != kListVersion1 && in.GetUnicodeString(project, MAX_PATH) == S_FALSE))
                hr = E_FAIL;
            if (SUCCEEDED(hr))
                hr = in.GetStatus();
            if (SUCCEEDED(hr)) {
                // An entry whose name leaves its folder or whose id has no file class is dropped,
                // and the rest of the list still loads.
                if (StaysInside(name))
                    if (auto file = NewFile(static_cast<ULONG>(channelType), id, name, project))
                        read.push_back(std::move(file));
            }
        }
        if (SUCCEEDED(hr))
            hr = in.ChunkReadClose();
    }
    if (stream)
        stream->Release();
    if (storage)
        storage->Release();
    if (FAILED(hr))
        return hr; // the file stays for a later look; nothing of it is lost
    m_entries = std::move(read);
    // From here on the entries live in memory, and it takes a Save to put them back on disk. The
    // storage must be released before this point, as it was opened on the same file.
    DeleteFileW(m_listPath.c_str());
    m_loaded = true;
    return S_OK;
}

// Stores a clone because callers pass objects that live only for the call, such as the local in
// OvtDeleteFile. Duplicates are kept; on a retry the second one finds its file already gone and is
// dropped as well.
HRESULT CFileList::Add(const CKQFile& file)
{
    if (!IsLocalStorage(file.StorageId()) && !IsHardwareStorage(file.StorageId()))
        return S_OK;
    m_entries.push_back(file.Clone());
    return S_OK;
}

HRESULT CFileList::Save()
{
    if (!m_initialised)
        return E_FAIL;
    // An empty list writes nothing and leaves an existing file alone, which is why RetryPending
    // deletes that file itself.
    if (m_entries.empty()) {
        m_loaded = true;
        return S_OK;
    }
    IStorage* storage = nullptr;
    HRESULT hr = StgCreateDocfile(m_listPath.c_str(), kListMode | STGM_CREATE, 0, &storage);
    IStream* stream = nullptr;
    if (SUCCEEDED(hr))
        hr = storage->CreateStream(m_streamName.c_str(), kListMode | STGM_CREATE, 0, 0, &stream);
    if (SUCCEEDED(hr)) {
        CKQStreamHelper out(stream);
        out.ChunkWriteOpen(kListChunk, kListVersion2);
        out.PutUInt32(static_cast<ULONG>(m_entries.size()));
        for (const auto& file : m_entries) {
            out.PutUInt32(file->StorageId());
            out.PutInt16(static_cast<SHORT>(file->ChannelType()));
            out.PutUnicodeString(file->Path().c_str());
            out.PutUnicodeString(file->Project().c_str());
        }
        out.ChunkWriteClose();
        hr = out.GetStatus();
        stream->Release();
    }
    if (SUCCEEDED(hr))
        hr = storage->Commit(STGC_DEFAULT);
    if (storage)
        storage->Release();
    if (SUCCEEDED(hr))
        m_loaded = true;
    return hr;
}

// Tries the deletion first, outside the lock, and touches the list only if it fails and may be
// deferred. S_OK can therefore also mean that the file is still there and waits in the list.
// E_INVALIDARG is not deferred, because a name that leaves its folder would fail on each retry.
HRESULT CDeleteLaterList::DeleteNowOrLater(const CKQFile& file, BOOL deferIfFailed)
{
    HRESULT hr = file.Delete();
    if (AlreadyGone(hr))
        return S_OK;
    if (SUCCEEDED(hr) || !deferIfFailed || hr == E_INVALIDARG)
        return hr;
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    hr = Init();
    if (SUCCEEDED(hr))
        hr = Load();
    if (SUCCEEDED(hr))
        hr = Add(file);
    if (SUCCEEDED(hr))
        hr = Save();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CDeleteLaterList::RetryPending()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    HRESULT hr = Init();
    if (SUCCEEDED(hr))
        hr = Load();
    if (FAILED(hr))
        return hr;
    // Runs from the end so that erasing an entry does not shift those still to be visited.
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        const HRESULT deleted = m_entries[i]->Delete();
        // Tests for S_OK and not SUCCEEDED, because S_FALSE marks a file of another project, whose
        // entry must stay until that project is current.
        if (deleted == S_OK || AlreadyGone(deleted))
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (m_entries.empty())
        DeleteFileW(m_listPath.c_str());
    return Save();
}

HRESULT OvtDeleteFile(OVT_CHANNELTYPE channelType, ULONG storageId, const wchar_t* fileName, BOOL deferIfFailed)
{
    if (storageId == OVT_STG_ABSOLUTE)
        return S_OK;
    if (!fileName || !StaysInside(fileName))
        return E_INVALIDARG;
    if (IsHardwareStorage(storageId))
        return ProcessList().DeleteNowOrLater(CHalFile(static_cast<ULONG>(channelType), storageId, fileName),
                                              deferIfFailed);
    // The project is recorded with the request, so a later retry cannot delete a file of the same
    // name in another project.
    std::wstring project;
    HRESULT hr = ovt::detail::CurrentProjectFolder(project);
    if (FAILED(hr))
        return hr;
    COSFile file(static_cast<ULONG>(channelType), storageId, fileName, project);
    return ProcessList().DeleteNowOrLater(file, deferIfFailed);
}

HRESULT OvtDeleteFilePending()
{
    return ProcessList().RetryPending();
}
