/*
 * Runs a monitor's worker thread and keeps the snapshot that turns folder scans into added,
 * removed and renamed reports to the listener. A start creates the thread, which enters the
 * derived MainLoop; a stop lowers the running flag and writes to an eventfd, so that a sleeping
 * wait returns and tests the flag. The snapshot is a flat list of folder records, each with a
 * table of its entries, matched by normalised path. Scans compare a folder on disk with its table,
 * while AddFile, RemoveFile and RenameFile apply single events to the same records. Watches are
 * placed through WatchFolder, UnwatchFolder and MoveWatches, which must be kept in step with the
 * records.
 */
#include "monitor/monitor_base.h"

#include <corbel/file_paths.h>
#include <kestral/threads.h>

#include <platform/file.h>
#include <platform/hresult.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrik {

namespace {

// A fresh BSTR for one report, freed when the call returns.
class ReportText {
public:
    // The length is passed explicitly, so the text is copied whole whatever it contains. A failed
    // allocation leaves a null pointer, which ok() reports and the Report methods turn into
    // E_OUTOFMEMORY without calling the listener.
    explicit ReportText(const std::wstring& text) : m_text(SysAllocStringLen(text.c_str(), UINT(text.size()))) {}
    ~ReportText() { SysFreeString(m_text); }
    ReportText(const ReportText&) = delete;
    ReportText& operator=(const ReportText&) = delete;
    BSTR get() const { return m_text; }
    bool ok() const { return m_text != nullptr; }

private:
    BSTR m_text;
};

KQEntryState StateOf(const struct stat& info)
{
    KQEntryState state;
    state.folder = S_ISDIR(info.st_mode);
    // Times are counted in nanoseconds: 2 seconds and 5 nanoseconds become 2000000005. ScanFolder
    // compares these values directly, so two writes within one second still differ where the file
    // system stores the fraction.
    state.lastWrite = KQFileTime(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (state.folder)
        state.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // This can be true only for a state read without following links. A link to a folder then has
    // no directory flag, and the tree walk does not enter it.
    if (S_ISLNK(info.st_mode))
        state.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if ((info.st_mode & S_IWUSR) == 0)
        state.attributes |= FILE_ATTRIBUTE_READONLY;
    if (state.attributes == 0)
        state.attributes = FILE_ATTRIBUTE_NORMAL;
    return state;
}

size_t LastSeparator(const std::wstring& path)
{
    return path.find_last_of(platform::kPathSeparator);
}

} // namespace

// On failure errno holds the reason and the caller's state is left as it was. A path that cannot
// be converted reaches no system call, so ENOENT is set by hand for it.
bool KQReadEntryState(const std::wstring& path, KQEntryState* state, bool followLinks)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error)) {
        errno = ENOENT;
        return false;
    }
    struct stat info {};
    if ((followLinks ? stat(native.c_str(), &info) : lstat(native.c_str(), &info)) != 0)
        return false;
    *state = StateOf(info);
    return true;
}

HRESULT KQResultFromErrno(int error)
{
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
}

std::wstring KQJoinReportedPath(const std::wstring& folder, const std::wstring& name)
{
    return platform::JoinPath(folder, name);
}

// Two spellings of a folder are compared through this key, never directly. Names inside a folder
// do not pass through it: the file table compares them exactly.
std::wstring KQFolderMatchKey(const std::wstring& path)
{
    return corbel::NormalizePath(path, false);
}

// ---- CKQMonitorBase ------------------------------------------------------------

CKQMonitorBase::CKQMonitorBase(IKQFolderListener* listener, std::wstring path, DWORD interval, DWORD flags)
    : m_listener(listener), m_path(std::move(path)), m_interval(interval), m_flags(flags),
      m_ready(CreateEventW(nullptr, FALSE, FALSE, nullptr)), m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

// By now the derived part is destroyed, so a derived class whose MainLoop uses its own members
// must call Shutdown in its own destructor, as CKQFolderMonitorLocal does. The call here then
// finds no thread left.
CKQMonitorBase::~CKQMonitorBase()
{
    Shutdown();
    if (m_wake >= 0)
        close(m_wake);
    if (m_ready)
        CloseHandle(m_ready);
}

HRESULT CKQMonitorBase::Start()
{
    if (IsRunning())
        return S_OK;
    if (m_wake < 0)
        return E_FAIL;
    // A thread that was asked to stop, or ended on its own, is let go first.
    JoinThread();
    // An earlier Stop may have left a count in the eventfd. Left there, it would end the new
    // thread's first wait at once.
    DrainWake();
    // Raised before the thread exists, so that a Stop that comes before the
    // thread runs still ends it.
    m_running.exchange(1);
    HANDLE thread = KQCreateThread(&CKQMonitorBase::ThreadMain, this, KQ_THREAD_SIZE_MEDIUM, 0, 0xFFFFFFFF);
    if (!thread) {
        m_running.exchange(0);
        return E_FAIL;
    }
    // The worker may already be running before its handle is stored here. Until then GetStatus
    // finds no handle and answers S_OK, the same as for a running thread.
    std::lock_guard hold(m_threadLock);
    m_thread = thread;
    return S_OK;
}

// The caller must first make sure that no thread is running. Start would return S_OK without
// creating one, and the ready signal of that older run would not come again.
HRESULT CKQMonitorBase::StartAndWaitUntilReady()
{
    if (!m_ready)
        return E_OUTOFMEMORY;
    ResetEvent(m_ready);
    // The qualified name avoids virtual dispatch, which would lead back into the derived Start
    // that called this method.
    HRESULT hr = CKQMonitorBase::Start();
    if (FAILED(hr))
        return hr;
    // A thread that ends before it is ready (its apartment failed) must not leave Start waiting.
    HANDLE waits[2] = {m_ready, ThreadHandle()};
    // If the thread signals ready and ends before this wait looks, both handles are signalled and
    // the lower index wins, so the start still counts as a success. Any other result leads to the
    // exit code, which ThreadMain fills with its HRESULT.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
        return S_OK;
    DWORD code = 0;
    GetExitCodeThread(waits[1], &code);
    return FAILED(HRESULT(code)) ? HRESULT(code) : E_FAIL;
}

void CKQMonitorBase::SignalReady()
{
    SetEvent(m_ready);
}

HRESULT CKQMonitorBase::Stop()
{
    // The flag falls before the wake. In the other order the thread could wake, drain the count,
    // still see itself running and go back to sleep for a whole interval. Stop does not wait for
    // the thread; Shutdown does.
    m_running.exchange(0);
    Wake();
    return S_OK;
}

HRESULT CKQMonitorBase::GetStatus()
{
    // E_ABORT means that a thread has ended and has not been joined yet. Before a first start and
    // after a join there is no handle, and the answer is S_OK.
    std::lock_guard hold(m_threadLock);
    if (!m_thread || WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT)
        return S_OK;
    return E_ABORT;
}

void CKQMonitorBase::Shutdown()
{
    Stop();
    JoinThread();
}

HANDLE CKQMonitorBase::ThreadHandle()
{
    std::lock_guard hold(m_threadLock);
    return m_thread;
}

void CKQMonitorBase::JoinThread()
{
    // The thread cannot wait for itself; it ends when it next tests the running flag.
    if (m_threadId.load() == GetCurrentThreadId())
        return;
    HANDLE thread = ThreadHandle();
    if (!thread)
        return;
    // The lock is not held during this wait. A listener called on the worker may ask for
    // GetStatus, which takes the same lock, and the two threads would then wait for each other.
    WaitForSingleObject(thread, INFINITE);
    std::lock_guard hold(m_threadLock);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

unsigned CKQMonitorBase::ThreadMain(void* argument)
{
    auto* self = static_cast<CKQMonitorBase*>(argument);
    self->m_threadId.exchange(GetCurrentThreadId());
    // A failure here leaves before MainLoop and so before SignalReady. The exit code is how
    // StartAndWaitUntilReady learns the reason.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return unsigned(hr);
    hr = self->MainLoop();
    CoUninitialize();
    return unsigned(hr);
}

void CKQMonitorBase::Wake()
{
    if (m_wake < 0)
        return;
    // The eventfd adds up what is written, so three wakes before a drain leave the count 3 and one
    // read clears it. Wakes merge; none of them carries a message, and the state to act on lies in
    // the flags.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
}

void CKQMonitorBase::DrainWake()
{
    uint64_t count = 0;
    if (m_wake >= 0) [[maybe_unused]]
        ssize_t got = read(m_wake, &count, sizeof count);
}

CKQMonitorBase::WaitResult CKQMonitorBase::WaitForWake(int fd, DWORD milliseconds)
{
    // poll skips a negative descriptor, so a missing eventfd does no harm here, and passing -1 as
    // fd waits for a wake or the timeout alone.
    pollfd fds[2] = {{m_wake, POLLIN, 0}, {fd, POLLIN, 0}};
    const int timeout = milliseconds == INFINITE ? -1 : int(milliseconds);
    for (;;) {
        int ready = poll(fds, fd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return WaitResult::Failed;
        if (ready == 0)
            return WaitResult::TimedOut;
        // When both descriptors are readable the wake wins, so a stop is noticed before more
        // events are read. The events stay queued for the next wait.
        return (fds[0].revents & POLLIN) ? WaitResult::Woken : WaitResult::Ready;
    }
}

HRESULT CKQMonitorBase::ReportAdded(const std::wstring& path)
{
    ReportText text(path);
    return text.ok() ? m_listener->OnFileAdded(text.get()) : E_OUTOFMEMORY;
}

HRESULT CKQMonitorBase::ReportRemoved(const std::wstring& path)
{
    ReportText text(path);
    return text.ok() ? m_listener->OnFileRemoved(text.get()) : E_OUTOFMEMORY;
}

HRESULT CKQMonitorBase::ReportChanged(const std::wstring& path)
{
    ReportText text(path);
    return text.ok() ? m_listener->OnFileChanged(text.get()) : E_OUTOFMEMORY;
}

HRESULT CKQMonitorBase::ReportRenamed(const std::wstring& oldPath, const std::wstring& newPath)
{
    ReportText oldText(oldPath);
    ReportText newText(newPath);
    return oldText.ok() && newText.ok() ? m_listener->OnFileRenamed(oldText.get(), newText.get()) : E_OUTOFMEMORY;
}

HRESULT CKQMonitorBase::ReportError(BOOL fatal, HRESULT result, const std::wstring& place)
{
    ReportText root(m_path);
    ReportText text(place);
    return root.ok() && text.ok() ? m_listener->OnError(root.get(), fatal, result, text.get()) : E_OUTOFMEMORY;
}

// ---- CKQFileTable --------------------------------------------------------------

size_t CKQFileTable::Bucket(const std::wstring& key)
{
    // The hash wraps at 32 bits. For "ab" it is 97, then 98 + 97 * 131 = 12805, and the bucket is
    // that modulo kBuckets.
    uint32_t hash = 0;
    for (wchar_t c : key) {
        uint32_t unit = uint32_t(c);
        // U+1F600 leaves 0xF600 after the subtraction and hashes as 0xD83D followed by 0xDE00. The
        // result is the same whether wchar_t holds the character whole or as two units.
        if (unit > 0xFFFF) {
            // Characters beyond the 16-bit plane hash as their two UTF-16 units.
            unit -= 0x10000;
            hash = (0xD800 + (unit >> 10)) + hash * 131;
            unit = 0xDC00 + (unit & 0x3FF);
        }
        hash = unit + hash * 131;
    }
    return hash % kBuckets;
}

// The pointer leads into the bucket itself. The callers here finish with it before they insert
// into the table or remove from it, and new callers should do the same.
FileInfo* CKQFileTable::Lookup(const std::wstring& key)
{
    for (Association& association : m_buckets[Bucket(key)])
        if (association.key == key)
            return &association.value;
    return nullptr;
}

FileInfo& CKQFileTable::operator[](const std::wstring& key)
{
    if (FileInfo* found = Lookup(key))
        return *found;
    auto& bucket = m_buckets[Bucket(key)];
    bucket.push_back({key, {}});
    ++m_count;
    return bucket.back().value;
}

bool CKQFileTable::RemoveKey(const std::wstring& key)
{
    auto& bucket = m_buckets[Bucket(key)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key == key) {
            bucket.erase(it);
            --m_count;
            return true;
        }
    }
    return false;
}

void CKQFileTable::RemoveAll()
{
    for (auto& bucket : m_buckets)
        bucket.clear();
    m_count = 0;
}

// ---- CKQFolderMonitorBase ------------------------------------------------------

CKQFolderMonitorBase::CKQFolderMonitorBase(IKQFolderListener* listener, std::wstring path, BOOL subtree, DWORD interval,
                                           DWORD flags)
    : CKQMonitorBase(listener, std::move(path), interval, flags), m_subtree(subtree)
{
}

HRESULT CKQFolderMonitorBase::Start()
{
    HRESULT hr = CKQMonitorBase::Start();
    if (FAILED(hr))
        ReportError(FALSE, hr, L"CKQFolderMonitorBase::Start");
    return hr;
}

std::unique_ptr<FolderInfo> CKQFolderMonitorBase::MakeFolderInfo(const std::wstring& path) const
{
    auto folder = std::make_unique<FolderInfo>();
    folder->path = path;
    folder->match = KQFolderMatchKey(path);
    return folder;
}

// The text after the last separator becomes the key, and a path without a separator is its own
// key. A path that ends in a separator has no name and gives E_INVALIDARG.
HRESULT CKQFolderMonitorBase::FileNameFromFilePath(const std::wstring& path, std::wstring* key)
{
    const size_t separator = LastSeparator(path);
    *key = separator == std::wstring::npos ? path : path.substr(separator + 1);
    if (key->empty()) {
        ReportError(FALSE, E_INVALIDARG, L"FileNameFromFilePath");
        return E_INVALIDARG;
    }
    return S_OK;
}

// The index holds until m_folders next changes. RemoveFolderInfo erases records and shifts the
// later ones down, so look it up again after such a call.
int CKQFolderMonitorBase::FindFolderInfo(const std::wstring& path) const
{
    const std::wstring match = KQFolderMatchKey(path);
    for (size_t i = 0; i < m_folders.size(); ++i)
        if (m_folders[i]->match == match)
            return int(i);
    return -1;
}

int CKQFolderMonitorBase::GetParentFolderInfoIndex(const std::wstring& path)
{
    const size_t separator = LastSeparator(path);
    int index = separator == std::wstring::npos ? -1 : FindFolderInfo(path.substr(0, separator));
    if (index < 0)
        ReportError(FALSE, E_FAIL, L"GetParentFolderInfoIndex: " + path);
    return index;
}

// Unlike GetParentFolderInfoIndex this reports no error when the parent has no record, because the
// question is asked before it is clear that the path belongs to the snapshot.
bool CKQFolderMonitorBase::IsKnown(const std::wstring& path)
{
    const size_t separator = LastSeparator(path);
    if (separator == std::wstring::npos)
        return false;
    int index = FindFolderInfo(path.substr(0, separator));
    return index >= 0 && m_folders[index]->files.Lookup(path.substr(separator + 1)) != nullptr;
}

HRESULT CKQFolderMonitorBase::ScanFolder(FolderInfo& folder, std::vector<std::wstring>* newFolders,
                                         std::vector<std::wstring>* removedFolders, BOOL silent)
{
    // A scan put off here returns S_OK with both lists empty and the table untouched. The pending
    // flag is what asks for it to be made up later.
    if (!IsScanning()) {
        m_rescanPending.exchange(1);
        return S_OK;
    }
    // A folder that cannot be read scans as unchanged.
    KQEntryState state;
    std::string native;
    DWORD error = 0;
    DIR* listing = nullptr;
    if (!KQReadEntryState(folder.path, &state, true) || !platform::ToNativePath(folder.path, native, error) ||
        !(listing = opendir(native.c_str()))) {
        m_rescanPending.exchange(0);
        return S_OK;
    }
    folder.lastWrite = state.lastWrite;
    // Mark and sweep: the marks are cleared, the listing sets them again, and whatever is still
    // unmarked at the end has gone from the folder.
    folder.files.ForEach([](const std::wstring&, FileInfo& info) { info.seen = 0; });

    HRESULT hr = S_OK;
    std::vector<std::wstring> added;
    while (dirent* entry = readdir(listing)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        // Stopping in mid-listing leaves some marks cleared, so the code must return before the
        // sweep, or entries not yet reached would be taken for removed.
        if (!IsRunning()) {
            hr = E_ABORT;
            break;
        }
        std::wstring key = platform::FromUtf8(entry->d_name);
        FileInfo* known = folder.files.Lookup(key);
        struct stat info {};
        if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Unreadable for a moment: it keeps its last known state rather
            // than being reported removed now and added again later.
            if (known)
                known->seen = 1;
            continue;
        }
        const KQEntryState entryState = StateOf(info);
        const std::wstring path = KQJoinReportedPath(folder.path, key);
        // A known entry with a later time goes into the same list as a new one and is reported as
        // added. With a stored time of 100, a reading of 120 is reported and 100 is not.
        if (!known || known->lastWrite < entryState.lastWrite)
            added.push_back(path);
        FileInfo& record = known ? *known : folder.files[key];
        if (!known && entryState.folder) {
            newFolders->push_back(path);
            record.folder = 1;
        }
        record.seen = 1;
        record.lastWrite = entryState.lastWrite;
    }
    closedir(listing);
    if (hr == E_ABORT)
        return hr;

    // Keys are collected first and removed afterwards, so the table does not change while ForEach
    // walks it. Removed folders are handed to the caller, which drops their records and reports
    // their contents.
    std::vector<std::wstring> unseen;
    std::vector<std::wstring> removed;
    folder.files.ForEach([&](const std::wstring& key, FileInfo& info) {
        if (info.seen)
            return;
        unseen.push_back(key);
        removed.push_back(KQJoinReportedPath(folder.path, key));
        if (info.folder)
            removedFolders->push_back(removed.back());
    });
    for (const std::wstring& key : unseen)
        folder.files.RemoveKey(key);
    if (!silent) {
        for (const std::wstring& path : removed)
            ReportRemoved(path);
        for (const std::wstring& path : added)
            ReportAdded(path);
    }
    m_rescanPending.exchange(0);
    return S_OK;
}

HRESULT CKQFolderMonitorBase::PopulateFolder(FolderInfo& folder, BOOL silent)
{
    // The watch comes before the scan, so an entry made between the two is caught by at least one
    // of them. If both see it, IsKnown lets the event be dropped.
    WatchFolder(folder.path);
    std::vector<std::wstring> newFolders;
    std::vector<std::wstring> removedFolders;
    HRESULT hr = ScanFolder(folder, &newFolders, &removedFolders, silent);
    if (SUCCEEDED(hr) && m_subtree) {
        for (const std::wstring& path : newFolders) {
            std::unique_ptr<FolderInfo> child = MakeFolderInfo(path);
            hr = PopulateFolder(*child, silent);
            if (FAILED(hr)) {
                UnwatchFolder(path);
                break;
            }
            // A child is appended after its own subtree, so deeper records stand before it: root,
            // P/A, P. RescanAllFolders depends on coping with this order.
            m_folders.push_back(std::move(child));
        }
    }
    if (FAILED(hr) && hr != E_ABORT)
        ReportError(FALSE, hr, L"PopulateFolder");
    return hr;
}

HRESULT CKQFolderMonitorBase::BuildSnapshot()
{
    m_folders.clear();
    m_folders.push_back(MakeFolderInfo(m_path));
    // Silent, because what exists at the start is the baseline and not a change. The reference
    // stays valid while the list grows, since the records are held by pointer and do not move.
    return PopulateFolder(*m_folders.front(), TRUE);
}

HRESULT CKQFolderMonitorBase::AddFile(const std::wstring& path)
{
    ReportAdded(path);
    if (!KeepsSnapshot())
        return S_OK;
    std::wstring key;
    HRESULT hr = FileNameFromFilePath(path, &key);
    if (FAILED(hr)) {
        ReportError(FALSE, hr, L"AddFile: " + path);
        return hr;
    }
    const int parent = GetParentFolderInfoIndex(path);
    KQEntryState state;
    // The entry may be gone again by the time its event is handled. That is no error; its removal
    // arrives as an event of its own.
    if (parent < 0 || !KQReadEntryState(path, &state))
        return S_OK;
    FileInfo& entry = m_folders[parent]->files[key];
    entry.folder = state.folder ? 1 : 0;
    entry.seen = 1;
    entry.lastWrite = state.lastWrite;
    if (state.folder && m_subtree && FindFolderInfo(path) < 0) {
        // Everything already inside the new folder is reported as added.
        std::unique_ptr<FolderInfo> folder = MakeFolderInfo(path);
        hr = PopulateFolder(*folder, FALSE);
        if (FAILED(hr)) {
            UnwatchFolder(path);
            if (hr != E_ABORT)
                ReportError(FALSE, hr, L"AddFile: " + path);
            return hr;
        }
        m_folders.push_back(std::move(folder));
    }
    return S_OK;
}

HRESULT CKQFolderMonitorBase::RemoveFile(const std::wstring& path)
{
    ReportRemoved(path);
    if (!KeepsSnapshot())
        return S_OK;
    std::wstring key;
    HRESULT hr = FileNameFromFilePath(path, &key);
    if (FAILED(hr)) {
        ReportError(FALSE, hr, L"RemoveFile: " + path);
        return hr;
    }
    const int parent = GetParentFolderInfoIndex(path);
    if (parent < 0)
        return S_OK;
    FileInfo* entry = m_folders[parent]->files.Lookup(key);
    // The entry's own flag decides, and the folder list answers when the table has no such entry.
    // This must be read before RemoveKey, which destroys the entry.
    const bool folder = entry ? entry->folder != 0 : FindFolderInfo(path) >= 0;
    m_folders[parent]->files.RemoveKey(key);
    if (folder && m_subtree)
        RemoveFolderInfo(path, FALSE);
    return S_OK;
}

HRESULT CKQFolderMonitorBase::RenameFile(const std::wstring& oldPath, const std::wstring& newPath)
{
    ReportRenamed(oldPath, newPath);
    if (!KeepsSnapshot())
        return S_OK;
    std::wstring oldKey;
    std::wstring newKey;
    HRESULT hr = FileNameFromFilePath(oldPath, &oldKey);
    if (SUCCEEDED(hr))
        hr = FileNameFromFilePath(newPath, &newKey);
    if (FAILED(hr)) {
        ReportError(FALSE, hr, L"RenameFile: " + oldPath + L" --> " + newPath);
        return hr;
    }
    const int oldParent = GetParentFolderInfoIndex(oldPath);
    if (oldParent < 0)
        return S_OK;
    FileInfo* entry = m_folders[oldParent]->files.Lookup(oldKey);
    const bool folder = entry ? entry->folder != 0 : FindFolderInfo(oldPath) >= 0;
    m_folders[oldParent]->files.RemoveKey(oldKey);

    // The entry goes to the folder that now holds it, with the time it has
    // there, so that no later rescan reports it again.
    const int newParent = GetParentFolderInfoIndex(newPath);
    // No record for the new parent means that the entry left the snapshot's folders. Then nothing
    // is inserted, and the old key is already gone.
    if (newParent >= 0) {
        FileInfo& moved = m_folders[newParent]->files[newKey];
        moved.folder = folder ? 1 : 0;
        moved.seen = 1;
        KQEntryState state;
        if (KQReadEntryState(newPath, &state))
            moved.lastWrite = state.lastWrite;
    }
    if (folder) {
        const std::wstring oldMatch = KQFolderMatchKey(oldPath);
        for (auto& record : m_folders) {
            const bool same = record->match == oldMatch;
            // The separator is part of the comparison so that a sibling with a longer name is not
            // caught. Renaming r/a to r/b turns r/a/x into r/b/x, since the text after the first 3
            // characters is kept, while r/ab stays as it is. The listener gets one rename for the
            // whole tree.
            if (!same && record->match.compare(0, oldMatch.size() + 1, oldMatch + platform::kPathSeparator) != 0)
                continue;
            record->path = newPath + record->path.substr(std::min(record->path.size(), oldPath.size()));
            record->match = KQFolderMatchKey(record->path);
        }
        MoveWatches(oldPath, newPath);
    }
    return S_OK;
}

void CKQFolderMonitorBase::RemoveFolderInfo(const std::wstring& path, BOOL silent)
{
    const int index = FindFolderInfo(path);
    if (index < 0)
        return;
    // Subfolder paths are copied out because the erase below destroys the record and its table.
    // The recursion has to follow the erase, as it changes m_folders and would make the index
    // stale.
    std::vector<std::wstring> folders;
    FolderInfo& record = *m_folders[index];
    record.files.ForEach([&](const std::wstring& key, FileInfo& info) {
        const std::wstring entry = KQJoinReportedPath(record.path, key);
        if (!silent)
            ReportRemoved(entry);
        if (info.folder)
            folders.push_back(entry);
    });
    UnwatchFolder(record.path);
    m_folders.erase(m_folders.begin() + index);
    if (m_subtree)
        for (const std::wstring& folder : folders)
            RemoveFolderInfo(folder, silent);
}

HRESULT CKQFolderMonitorBase::RescanAllFolders()
{
    // The size is read again on each turn, so records appended during the pass are scanned in it
    // too. Their tables start empty, which makes the scan see all their entries as new.
    for (size_t i = 0; i < m_folders.size(); ++i) {
        FolderInfo* folder = m_folders[i].get();
        std::vector<std::wstring> newFolders;
        std::vector<std::wstring> removedFolders;
        HRESULT hr = ScanFolder(*folder, &newFolders, &removedFolders, FALSE);
        if (FAILED(hr))
            return hr;
        if (!m_subtree)
            continue;
        for (const std::wstring& path : newFolders) {
            // Scanned later in this pass, so that its contents are reported as added.
            WatchFolder(path);
            m_folders.push_back(MakeFolderInfo(path));
        }
        // Only records below the current folder are dropped, so its pointer stays good while its
        // index may not. With root, P/A, P and P at index 2, losing A moves P to 1; the search
        // finds 1 and the loop goes on at 2 without skipping a record.
        for (const std::wstring& path : removedFolders)
            RemoveFolderInfo(path, FALSE);
        // Records below a removed folder may have stood before this one.
        for (i = 0; i < m_folders.size() && m_folders[i].get() != folder; ++i) {
        }
    }
    return S_OK;
}

} // namespace dovrik
