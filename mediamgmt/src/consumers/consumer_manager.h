// The consumer manager object: monitor roots, the work queue and its workers,
// the index of master clips and sequences with the consumer spans of every
// channel, project locks and the projects' clip-property notifiers.
#pragma once

#include "consumers/clip_notifier.h"
#include "consumers/clock.h"
#include "consumers/consumer_spans.h"

#include <vusk/consumer_manager.h>

#include <corbel/cpm.h>
#include <corbel/dictionary.h>
#include <corbel/generic_objects.h>

#include <corbel/folder_monitor.h>

#include <platform/guid.h>
#include <platform/persist.h>
#include <platform/simple_object.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vusk_consumers {

class CImportWorker;

// What the manager reaches outside itself; tests replace each part.
struct Environment {
    std::function<HRESULT(IKQProjectManager**)> projectManager;
    std::function<HRESULT(IKQFolderMonitor**)> newFolderMonitor;
    Clock* clock = nullptr;
    // 0: half the processors in the indexing mode, else 1.
    unsigned workers = 0;
    // No worker threads: queued work waits for ProcessPendingWork (tests).
    bool noWorkerThreads = false;
};
Environment DefaultEnvironment();

// The running mode of the indexing service, in which projects are tracked.
constexpr LONG kIndexingMode = 4;

enum WorkKind : LONG {
    kIndex = 1,
    kIndexForced = 2,
    kScanFolder = 3,
    kReAddRoot = 4,
    kStartRoot = 5,
    kMaintainMonitors = 6,
    kPruneProjects = 7,
};

struct WorkItem {
    std::wstring path;
    LONG kind;
    bool operator==(const WorkItem& other) const;
};

struct ChannelKey {
    GUID id;
    ULONG type;
    bool operator<(const ChannelKey& other) const
    {
        return type != other.type ? type < other.type : (id <=> other.id) < 0;
    }
};

struct IndexEntry {
    std::wstring path; // normalised, case kept
    std::set<ChannelKey> channels;
    uint64_t indexedTime = 0; // last-write time in 100-ns units
    GUID clipId{};
};

struct LockRegistration {
    platform::ComPtr<IUnknown> client;
    std::wstring project;
    unsigned type = 0;
    unsigned cookie = 0;
};

struct ProjectEntry {
    explicit ProjectEntry(Clock& clock) : notifier(clock) {}
    unsigned mode = 0;
    std::vector<size_t> holders; // indices into the registrations
    ClipNotifier notifier;
    std::unique_ptr<CImportWorker> importer;
};

class VUSKConsumerManager : public platform::RefCounted<IVUSKConsumerManager3, IVUSKDebug, IKQFolderListener,
                                                        IKQGeneric, IPersistFile, IVUSKClipIndex2> {
public:
    explicit VUSKConsumerManager(Environment environment = DefaultEnvironment());
    ~VUSKConsumerManager() override;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IVUSKConsumerManager3
    STDMETHODIMP AddMonitorRoot(BSTR root) override;
    STDMETHODIMP RemoveMonitorRoot(BSTR root) override;
    STDMETHODIMP GetRoots(tagVUSKMonitorRootArray* roots) override;
    STDMETHODIMP GetConsumers(tagVUSKConsumerCriteriaArray* criteria, tagVUSKChannelConsumerArray* consumers) override;
    STDMETHODIMP WaitForIndexing(BSTR* paths, unsigned count, unsigned milliseconds) override;
    STDMETHODIMP GetProjectInfos(tagVUSKProjectInfoArray* projects) override;
    STDMETHODIMP LockProject(IUnknown* client, BSTR project, unsigned type, unsigned milliseconds,
                             unsigned* cookie) override;
    STDMETHODIMP UnlockProject(unsigned cookie) override;
    STDMETHODIMP ProcessPendingWork(unsigned milliseconds) override;

    // IVUSKDebug
    STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT* arguments, VARIANT* result) override;

    // IKQFolderListener
    STDMETHODIMP OnFileAdded(BSTR path) override;
    STDMETHODIMP OnFileRemoved(BSTR path) override;
    STDMETHODIMP OnFileChanged(BSTR path) override;
    STDMETHODIMP OnFileRenamed(BSTR oldPath, BSTR newPath) override;
    STDMETHODIMP OnError(BSTR root, BOOL fatal, HRESULT result, BSTR place) override;

    // IKQGeneric
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    // IPersistFile: the manager keeps no file; it only reports whether the
    // index changed since the last Load.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPCOLESTR fileName, DWORD mode) override;
    STDMETHODIMP Save(LPCOLESTR fileName, BOOL remember) override;
    STDMETHODIMP SaveCompleted(LPCOLESTR fileName) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName) override;

    // IVUSKClipIndex2
    STDMETHODIMP GetClipProperties(GUID* ids, unsigned count, tagVUSKClipProperties* properties) override;
    STDMETHODIMP AddClipNotifySink(BSTR project, IVUSKClipNotifySink* sink) override;
    STDMETHODIMP RemoveClipNotifySink(BSTR project, IVUSKClipNotifySink* sink) override;
    STDMETHODIMP SendClipProperties(GUID* ids, unsigned count, IVUSKClipNotifySink* sink) override;
    STDMETHODIMP GetClipPropertiesFromPaths(BSTR* paths, unsigned count, tagVUSKClipProperties* properties) override;

    // For the import worker: the manager lock, the clip properties and the
    // project manager.
    std::recursive_mutex& ManagerLock() { return m_lock; }
    // The path of the file that holds the clip (property 46004); false when
    // the clip is unknown or has none. `create` enters an empty entry.
    bool ClipPathOf(REFGUID clip, std::wstring& path, bool create);
    HRESULT ProjectManager(IKQProjectManager** manager);
    Clock& GetClock() { return *m_env.clock; }

    bool IndexChanged() const { return m_indexChanged.load(); }
    size_t QueuedItems();

    // Where the cookies continue (for tests of the wrap).
    void SetNextCookie(unsigned cookie)
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_nextCookie = cookie ? cookie : 1;
    }
    // Runs one pass of the sweep of dead lock holders (the sweep thread's work).
    void SweepLocks();
    // Stores a clip's properties as the indexing does (a relink of its video
    // channel in the shared effects follows once the caller has left the
    // manager lock: `relinkNow` runs it before returning).
    HRESULT StoreClipProperties(const std::wstring& project, REFGUID clip, const CKQDictionary& properties,
                                bool relinkNow = false);

private:
    // Queue
    void Queue(const std::wstring& path, LONG kind);
    void StartWorkers(); // queue lock held
    void Worker(bool timer);
    HRESULT ProcessQueue(unsigned milliseconds);
    void DoItem(WorkItem& item, std::vector<WorkItem>& retry);

    // Index
    HRESULT IndexFile(const std::wstring& path, bool takeLock, bool forced);
    HRESULT IndexMasterClip(const std::wstring& path, const std::wstring& project, bool forced);
    HRESULT IndexSequence(const std::wstring& path);
    HRESULT GiveNewIdentifier(const std::wstring& path, const std::wstring& project, REFGUID old, bool sameProject);
    void ResetEntry(const std::wstring& key, bool remove);
    void RemoveBeneath(const std::wstring& folder);
    void DropClipProperties(const std::wstring& key);
    void WalkFolder(const std::wstring& folder);
    void PurgeFolder(const std::wstring& folder, const std::set<std::wstring>& known);
    void PruneProjects();
    HRESULT WaitForImportWorkers(uint64_t deadline);

    // Roots
    HRESULT CreateFolderMonitor(const std::wstring& path, platform::ComPtr<IKQFolderMonitor>& monitor);
    void RemovedFile(const std::wstring& path, bool renamed);
    void RecheckFile(const std::wstring& path);

    // Projects
    // The entry of a project folder, made on first use.
    ProjectEntry& Project(const std::wstring& folder);
    ProjectEntry* FindProject(const std::wstring& key);
    bool Alive(IUnknown* client);
    // Notes the relink of a clip's video channel when its media source
    // changed; the shared-effects database is written by RunRelinks, after
    // the manager lock is left (its opening may wait for another program).
    HRESULT NoteRelink(const std::wstring& project, REFGUID clip, const CKQDictionary& properties,
                       const CKQVariant& oldSource, const CKQVariant& newSource);
    void RunRelinks();
    HRESULT StoreClipPropertiesLocked(const std::wstring& project, REFGUID clip, const CKQDictionary& properties);
    HRESULT QueueClipRecord(ClipNotifier& notifier, REFGUID clip, const CKQDictionary& changes);

    bool Running() const { return m_initialised.load() && !m_stopping.load(); }

    Environment m_env;

    std::recursive_mutex m_lock; // the manager lock
    std::map<std::wstring, platform::ComPtr<IKQFolderMonitor>> m_roots;
    std::map<std::wstring, IndexEntry> m_index;
    std::map<ChannelKey, ConsumerSpanList> m_consumers;
    std::map<GUID, CKQDictionary> m_clipProperties;
    std::map<std::wstring, std::unique_ptr<ProjectEntry>> m_projects;
    std::vector<LockRegistration> m_registrations;
    unsigned m_nextCookie = 1;
    std::vector<std::unique_ptr<ClipNotifier>> m_oneShotNotifiers;
    struct Relink {
        std::wstring project;
        GUID clip;
        GUID oldChannel;
        GUID newChannel;
    };
    std::vector<Relink> m_relinks;

    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_indexChanged{false};
    std::atomic<bool> m_propertiesChanged{false};

    // Waiters for a released project lock.
    std::mutex m_releaseLock;
    std::condition_variable m_released;
    uint64_t m_releases = 0;

    // The work queue.
    std::mutex m_queueLock;
    std::condition_variable m_workAvailable;
    bool m_work = false;
    std::deque<WorkItem> m_queue;
    std::vector<std::thread> m_workers;
    std::atomic<bool> m_stop{false};

    // The sweep thread.
    std::mutex m_sweepLock;
    std::condition_variable m_sweepWake;
    std::thread m_sweep;
};

// Paths as the manager keeps them: normalised with '\', and the lower-case
// key form its maps compare.
std::wstring NormalisedPath(const std::wstring& path);
std::wstring PathKey(const std::wstring& path);

} // namespace vusk_consumers
