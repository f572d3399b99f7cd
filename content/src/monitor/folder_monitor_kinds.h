// The five folder monitor kinds: they share the engine's snapshot and differ
// in how they learn of changes.
//   local           inotify, one watch per folder of the tree; a rescan only
//                   when the kernel's queue overflowed
//   remote, timed   a rescan of every folder after each interval (network
//                   file systems send no events)
//   Garrisk32,      callbacks of the shared-storage notification libraries,
//   shared storage  which this platform does not have: Start says so
#pragma once

#include "monitor/monitor_base.h"

#include <sys/inotify.h>

#include <mutex>
#include <unordered_map>

namespace dovrik {

class CKQFolderMonitorLocal final : public CKQFolderMonitorBase {
public:
    // `watchLimit` caps the folders watched (0: the system's limit alone).
    CKQFolderMonitorLocal(IKQFolderListener* listener, std::wstring path, std::wstring localPath, BOOL subtree,
                          DWORD interval, DWORD flags, size_t watchLimit);
    ~CKQFolderMonitorLocal() override;

    // Returns once every folder of the tree is watched and the snapshot is
    // made, so that a change made after it returns is reported.
    HRESULT Start() override;
    // Holds the thread from reading events, runs `whileLost`, throws away
    // what the kernel queued meanwhile and hands the thread an overflow, as
    // when the kernel's queue runs over. False when the thread is not running.
    bool SimulateOverflow(void (*whileLost)(void*), void* context) override;

protected:
    HRESULT MainLoop() override;
    void WatchFolder(const std::wstring& path) override;
    void UnwatchFolder(const std::wstring& path) override;
    void MoveWatches(const std::wstring& oldPath, const std::wstring& newPath) override;

private:
    HRESULT WatchLoop();
    // Rescans every interval once no more folders can be watched.
    HRESULT TimedLoop();
    HRESULT HandleBatch(const char* data, size_t size, bool* overflow);
    HRESULT Added(const std::wstring& path);
    // A move whose other half never came left the tree: a removal.
    HRESULT FlushMove();
    // Without a snapshot: watches a new folder and what lies inside it, and
    // reports what it holds.
    void WatchNewTree(const std::wstring& path, bool report);
    void TakeTestHooks(bool* overflow);
    uint32_t Mask() const;

    std::wstring m_localPath;
    int m_notify = -1; // made by Start, closed by the thread when it ends
    int m_rootWatch = -1;
    std::unordered_map<int, std::wstring> m_watchPaths; // watch -> folder path
    std::unordered_map<std::wstring, int> m_watchOf;    // folder match key -> watch
    size_t m_watchLimit;
    bool m_limitReached = false;
    struct PendingMove {
        bool valid = false;
        uint32_t cookie = 0;
        std::wstring path;
    } m_move;

    std::atomic<LONG> m_holdRequested{0};
    std::atomic<LONG> m_injectOverflow{0};
    HANDLE m_held = nullptr;

    alignas(inotify_event) char m_buffer[65536];
};

class CKQFolderMonitorTimed : public CKQFolderMonitorBase {
public:
    using CKQFolderMonitorBase::CKQFolderMonitorBase;
    ~CKQFolderMonitorTimed() override;
    HRESULT Start() override;

protected:
    HRESULT MainLoop() override;
    virtual const wchar_t* StartText() const { return L"CKQFolderMonitorTimed::Start"; }
    virtual const wchar_t* LoopText() const { return L"CKQFolderMonitorTimed::MainLoop"; }
};

// A network folder watched with its subtree: no events come from the
// server, so it rescans on a timer, and says so with S_FALSE from GetStatus.
class CKQFolderMonitorRemote final : public CKQFolderMonitorTimed {
public:
    using CKQFolderMonitorTimed::CKQFolderMonitorTimed;
    ~CKQFolderMonitorRemote() override;
    HRESULT Start() override;
    HRESULT GetStatus() override;

protected:
    const wchar_t* StartText() const override { return L"CKQFolderMonitorRemote::Start"; }
    const wchar_t* LoopText() const override { return L"CKQFolderMonitorRemote::MainLoop"; }
};

// The two kinds told of changes by a shared-storage library's callbacks.
class CKQFolderMonitorSharedBase : public CKQFolderMonitorBase {
public:
    using NotifyCallback = void (*)(void* context, ULONG flags, const wchar_t* path);
    struct Library {
        const wchar_t* startText;
        const wchar_t* loopText;
        DWORD(*addInterest)
        (ULONG mask, const wchar_t* path, NotifyCallback callback, void* context, ULONG_PTR* interest);
        void (*removeInterest)(ULONG_PTR interest);
        NotifyCallback callback;
    };
    // The monitors between their Start and their Stop, per kind.
    struct LiveSet;

    CKQFolderMonitorSharedBase(const Library& library, LiveSet& live, IKQFolderListener* listener, std::wstring path,
                               BOOL subtree, DWORD interval, DWORD flags);
    ~CKQFolderMonitorSharedBase() override;
    HRESULT Start() override;
    HRESULT Stop() override;

    // What the libraries call on their own threads; no effect for a monitor
    // that is not in its kind's live set.
    static void Notify(LiveSet& live, void* context, ULONG flags, const wchar_t* path);

protected:
    HRESULT MainLoop() override;

private:
    void HandleLocked(ULONG flags, const std::wstring& path);

    const Library& m_library;
    LiveSet& m_live;
    std::recursive_mutex m_kindLock; // the snapshot, between the thread and the callbacks
    ULONG_PTR m_interest = 0;
};

class CKQFolderMonitorGarrisk32 final : public CKQFolderMonitorSharedBase {
public:
    CKQFolderMonitorGarrisk32(IKQFolderListener* listener, std::wstring path, BOOL subtree, DWORD interval,
                              DWORD flags);
    ~CKQFolderMonitorGarrisk32() override { Shutdown(); }
    static void Callback(void* context, ULONG flags, const wchar_t* path);
};

class CKQFolderMonitorSharedStorage final : public CKQFolderMonitorSharedBase {
public:
    CKQFolderMonitorSharedStorage(IKQFolderListener* listener, std::wstring path, BOOL subtree, DWORD interval,
                                  DWORD flags);
    ~CKQFolderMonitorSharedStorage() override { Shutdown(); }
    static void Callback(void* context, ULONG flags, const wchar_t* path);
};

} // namespace dovrik
