// The import worker of one project folder: the table of identifiers given to
// clips imported from other projects ("system\imports.db"), the repair of the
// parent identifiers that named the old ones, and the copy of their shared
// effects ("system\sharedfx.db") with the identifiers inside remapped.
#pragma once

#include "consumers/clock.h"

#include <platform/com.h>
#include <platform/file.h>
#include <platform/guid.h>
#include <platform/storage.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vusk_consumers {

class VUSKConsumerManager;

constexpr ULONG kSharedEffectChunk = 0x5346584D;
constexpr uint32_t kImportsHeader = 256;

// "<root>\system\imports.db" and "<root>\system\sharedfx.db".
std::wstring ImportsTablePath(const std::wstring& root);
std::wstring SharedEffectsPath(const std::wstring& root);
// The stream of an effect in a shared-effects database: the whole identifier
// in a name compound files accept.
std::wstring SharedEffectStreamName(REFGUID effect);

// The records of an imports table's bytes (a 32-bit header, then 32-byte
// pairs of old and new identifiers); a trailing part record is refused.
HRESULT ParseImportsTable(const BYTE* bytes, size_t size, std::map<GUID, GUID>& map);
// Loads the table at `path` into `map` (nothing when the file is missing).
HRESULT LoadImportsTable(const std::wstring& path, std::map<GUID, GUID>& map);
// Writes the whole table beside the file and renames it over the old one;
// on failure the old file stays.
HRESULT SaveImportsTable(const std::wstring& path, const std::map<GUID, GUID>& map);

// The identifiers an effect stream lists (the count bounded by the chunk).
HRESULT ReadSharedEffectIds(IStream* stream, std::vector<GUID>& ids);

// A root's shared-effects database open for writing, with the advisory lock
// that keeps other programs out while it is open.
struct SharedEffectsDatabase {
    std::unique_ptr<platform::FileAdvisoryLock> lock;
    platform::ComPtr<IStorage> storage; // released before the lock
    IStorage* get() const { return storage.get(); }
    explicit operator bool() const { return static_cast<bool>(storage); }
    void reset()
    {
        storage.reset();
        lock.reset();
    }
};

// Opens a root's shared-effects database for writing, creating it, trying
// again every 500 ms (at most 120 tries) while another holds it; a set
// `stop` ends the tries at once. Callers hold no lock of the consumer
// manager while it waits.
HRESULT OpenSharedEffectsForWrite(const std::wstring& root, Clock& clock, SharedEffectsDatabase& out,
                                  const std::atomic<bool>* stop = nullptr);

class CImportWorker {
public:
    enum State : LONG { kIdle = 0, kPending = 1, kFinishing = 2 };

    CImportWorker(VUSKConsumerManager& manager, std::wstring root);
    // Ends the thread and saves the imports table. Every wait of the thread
    // ends when told to stop, so the wait for it is short.
    ~CImportWorker();
    CImportWorker(const CImportWorker&) = delete;
    CImportWorker& operator=(const CImportWorker&) = delete;

    // The identifier to give a file that carried `old`: the same one every
    // time while the table holds it, across runs too.
    HRESULT AddImportedClip(REFGUID old, GUID* newId, const std::wstring& path);
    HRESULT AddImportedFile(const std::wstring& path);
    bool LookupImportedId(REFGUID old, GUID* newId);
    // Duplicates the root's shared effect of `old` under `newId`.
    HRESULT CopySharedEffect(REFGUID old, REFGUID newId);
    LONG GetState() const { return m_state.load(); }

    // One pass as the thread runs it (for the thread and for tests).
    void Pass();

private:
    HRESULT Request(const std::wstring& path, const GUID* old, GUID* newId);
    void Run();
    void Reset();
    void Arm(uint64_t milliseconds); // worker lock held
    HRESULT Scan(const std::wstring& path);
    void RepairAndCopy();
    HRESULT CopyEffect(IStorage* source, IStorage* destination, REFGUID effect, bool& changed);
    HRESULT Remap(IStorage* destination);
    GUID Mapped(REFGUID id);

    VUSKConsumerManager& m_manager;
    Clock& m_clock;
    std::wstring m_root;

    std::mutex m_lock; // the worker lock
    std::condition_variable m_wake;
    std::vector<std::wstring> m_queuedPaths;
    std::vector<GUID> m_queuedIds;
    std::map<GUID, GUID> m_imports;
    std::atomic<LONG> m_state{kIdle};
    bool m_active = true;
    bool m_stopThread = false;
    std::atomic<bool> m_stopping{false};
    uint64_t m_due = kForever;
    std::thread m_thread;
    bool m_threadRunning = false;

    // Used by the pass only.
    std::vector<std::wstring> m_pending;
    std::map<GUID, std::vector<std::wstring>> m_collected;
    std::set<GUID> m_copied;
    bool m_fullScanDone = false;
};

} // namespace vusk_consumers
