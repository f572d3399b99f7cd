// The two bases under every monitor of the folder monitor: CKQMonitorBase
// owns the monitor's thread, its path, its listener and its flags;
// CKQFolderMonitorBase keeps a snapshot of the watched tree (one record per
// folder, one table of entries per folder) and turns single changes and
// whole-folder rescans into listener reports.
#pragma once

#include <corbel/folder_monitor.h>

#include <platform/wintypes.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrik {

// Modification times in nanoseconds since the epoch, as stat gives them.
using KQFileTime = std::int64_t;

// What the monitors read of an entry. Symbolic links are entries of their
// own: never folders, so that a link that points back up the tree is not
// followed.
struct KQEntryState {
    DWORD attributes = 0;
    KQFileTime lastWrite = 0;
    bool folder = false;
};
// False (errno kept) when the entry cannot be read. `followLinks` reads what
// a link points to (a watched root may be a link to a folder).
bool KQReadEntryState(const std::wstring& path, KQEntryState* state, bool followLinks = false);

// The result of a failed POSIX call, as the Win32 error the system reports.
HRESULT KQResultFromErrno(int error);

class CKQMonitorBase {
public:
    CKQMonitorBase(IKQFolderListener* listener, std::wstring path, DWORD interval, DWORD flags);
    virtual ~CKQMonitorBase();
    CKQMonitorBase(const CKQMonitorBase&) = delete;
    CKQMonitorBase& operator=(const CKQMonitorBase&) = delete;

    // Starts the thread; S_OK at once while the running flag is set.
    virtual HRESULT Start();
    // Asks the thread to end and wakes it; never waits for it, so that a
    // report in progress on the thread cannot hold the caller.
    virtual HRESULT Stop();
    // S_OK before the start and while the thread runs, E_ABORT once it ended.
    virtual HRESULT GetStatus();
    // Stop, then wait for the thread to end (not when called on the thread).
    void Shutdown();

    void SetScanning(LONG flag) { m_scanning.exchange(flag); }
    const std::wstring& GetPath() const { return m_path; }
    // Only the local kind loses events; the others have nothing to simulate.
    virtual bool SimulateOverflow(void (*whileLost)(void*), void* context) { return false; }

protected:
    virtual HRESULT MainLoop() = 0;

    // No privilege guards reading a folder here: nothing to enable.
    HRESULT SetBackupPrivilege() { return S_OK; }

    HRESULT ReportAdded(const std::wstring& path);
    HRESULT ReportRemoved(const std::wstring& path);
    HRESULT ReportChanged(const std::wstring& path);
    HRESULT ReportRenamed(const std::wstring& oldPath, const std::wstring& newPath);
    HRESULT ReportError(BOOL fatal, HRESULT result, const std::wstring& place);

    // Waits for a thread that was asked to stop or ended on its own and lets
    // go of it; nothing when called on that thread.
    void JoinThread();

    // CKQFolderMonitorBase::Start, then waits until the thread says it is
    // ready (SignalReady) or ends before that (its result, or E_FAIL).
    HRESULT StartAndWaitUntilReady();
    void SignalReady();

    bool IsRunning() const { return m_running.load() != 0; }
    bool IsScanning() const { return m_scanning.load() != 0; }
    HANDLE ThreadHandle();

    enum class WaitResult { Woken, Ready, TimedOut, Failed };
    // Waits until Stop (or a test hook) wakes the thread, `fd` is readable
    // (when not -1) or `milliseconds` pass. Failed keeps errno.
    WaitResult WaitForWake(int fd, DWORD milliseconds);
    void Wake();
    // Takes the wakes so far, so that the next wait blocks again.
    void DrainWake();

    IKQFolderListener* m_listener; // the owning folder monitor's own face, not counted
    std::wstring m_path;
    DWORD m_interval;
    DWORD m_flags;
    std::atomic<LONG> m_running{0};
    std::atomic<LONG> m_scanning{1};
    std::atomic<LONG> m_rescanPending{0};
    std::atomic<DWORD> m_threadId{0};

private:
    static unsigned ThreadMain(void* self);

    std::mutex m_threadLock; // the handle, between GetStatus and the joins
    HANDLE m_thread = nullptr;
    HANDLE m_ready = nullptr; // auto-reset
    int m_wake = -1;          // an eventfd
};

struct FileInfo {
    KQFileTime lastWrite = 0;
    BYTE seen = 0;
    BYTE folder = 0;
};

// The entries of one folder, by name: a chained table of 17 buckets with the
// hash h = c + h * 131 over the name's UTF-16 code units, so that the order
// of removals a rescan reports does not depend on the order of creation alone.
class CKQFileTable {
public:
    FileInfo* Lookup(const std::wstring& key);
    // The entry of key, made when absent.
    FileInfo& operator[](const std::wstring& key);
    bool RemoveKey(const std::wstring& key);
    void RemoveAll();
    size_t GetCount() const { return m_count; }
    // In table order: bucket by bucket, the newest association of a bucket first.
    template <class F> void ForEach(F&& visit)
    {
        for (auto& bucket : m_buckets)
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
                visit(it->key, it->value);
    }

private:
    struct Association {
        std::wstring key;
        FileInfo value;
    };
    static constexpr size_t kBuckets = 17;
    static size_t Bucket(const std::wstring& key);
    std::array<std::vector<Association>, kBuckets> m_buckets;
    size_t m_count = 0;
};

struct FolderInfo {
    std::wstring path;
    std::wstring match; // the path with its separators folded, for comparisons
    CKQFileTable files;
    KQFileTime lastWrite = 0;
};

class CKQFolderMonitorBase : public CKQMonitorBase {
public:
    CKQFolderMonitorBase(IKQFolderListener* listener, std::wstring path, BOOL subtree, DWORD interval, DWORD flags);

    HRESULT Start() override;

protected:
    // The key of a path's entry: its last component as the file system names it.
    HRESULT FileNameFromFilePath(const std::wstring& path, std::wstring* key);
    // The record of the folder that holds `path`; -1 (reported) when none.
    int GetParentFolderInfoIndex(const std::wstring& path);
    // The record of the folder `path` itself; -1 when none.
    int FindFolderInfo(const std::wstring& path) const;
    HRESULT ScanFolder(FolderInfo& folder, std::vector<std::wstring>* newFolders,
                       std::vector<std::wstring>* removedFolders, BOOL silent);
    HRESULT PopulateFolder(FolderInfo& folder, BOOL silent);
    HRESULT AddFile(const std::wstring& path);
    HRESULT RemoveFile(const std::wstring& path);
    HRESULT RenameFile(const std::wstring& oldPath, const std::wstring& newPath);
    void RemoveFolderInfo(const std::wstring& path, BOOL silent);
    // Empties the records and populates the root silently.
    HRESULT BuildSnapshot();
    HRESULT RescanAllFolders();
    // True when the entry of `path` is in the snapshot already.
    bool IsKnown(const std::wstring& path);

    // The kinds that are told of changes per folder watch each folder that
    // gets a record (before it is scanned, so that nothing falls between the
    // scan and the watch) and let go of it with the record.
    virtual void WatchFolder(const std::wstring& path) {}
    virtual void UnwatchFolder(const std::wstring& path) {}
    virtual void MoveWatches(const std::wstring& oldPath, const std::wstring& newPath) {}

    bool KeepsSnapshot() const { return (m_flags & KQ_FOLDER_MONITOR_NO_SNAPSHOT) == 0; }
    std::unique_ptr<FolderInfo> MakeFolderInfo(const std::wstring& path) const;

    std::vector<std::unique_ptr<FolderInfo>> m_folders; // the first is the watched root
    BOOL m_subtree;
};

// "a\b" joined as the reports name entries.
std::wstring KQJoinReportedPath(const std::wstring& folder, const std::wstring& name);
// The path with its separators folded, case kept: what record paths compare by.
std::wstring KQFolderMatchKey(const std::wstring& path);

} // namespace dovrik
