// The indexing queue that every media-storage adapter of the process shares,
// and the pool of workers that drains it: full scans, files found or changed,
// and storages whose verification must be tried again.
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

namespace vusk {

class VUSKFSTableAdapterBase;

enum IndexingKind : ULONG {
    kIndexFoundFile = 1,   // a file found by a scan
    kIndexFullScan = 2,    // a whole storage
    kIndexChangedFile = 3, // a file that asked to be tried later
    kIndexVerifyRoot = 4,  // a storage whose verification failed
};

// Results that send work back to the queue: access denied, sharing and lock
// violations, and the explicit "try again later".
constexpr HRESULT VUSK_E_ACCESS_DENIED_FILE = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT VUSK_E_SHARING_VIOLATION = static_cast<HRESULT>(0x80070020u);
constexpr HRESULT VUSK_E_LOCK_VIOLATION = static_cast<HRESULT>(0x80070021u);
constexpr HRESULT VUSK_E_RETRY_LATER = static_cast<HRESULT>(0x800704D5u);

bool IsBusyFileResult(HRESULT hr);

// Queues work for `adapter` unless its key is queued already (the key of a
// file is its path; of a scan the rtid and path; of a verification the rtid).
void EnqueueIndexingWork(VUSKFSTableAdapterBase* adapter, const wchar_t* text, ULONG kind, bool openScan);
// Starts the pool on first use; signals that there is work.
void StartIndexingWorkers();
// Signals the workers to end; with `wait`, waits for them (10 s each) and
// drops every queued item so that later work starts a new pool.
void StopIndexingWorkers(bool wait);
// Takes every queued item of `adapter` out; answers how many had opened a
// scan (the caller closes them).
ULONG RemoveIndexingWorkOf(VUSKFSTableAdapterBase* adapter);
// True when `key` is queued.
bool IsIndexingKeyQueued(const wchar_t* key);
// Wakes the workers as new work does; queued retries run then.
void WakeIndexingWorkers();
bool IndexingStopRequested();
// The first worker's wake-up period, which paces every retry (4000 ms; a test
// may set INFINITE and wake the workers itself). Takes effect for a new pool.
void SetIndexingRetryInterval(DWORD milliseconds);
// Queued items, and drain passes the workers have finished (for tests and
// the debug output).
size_t IndexingQueueSize();
ULONGLONG IndexingPasses();

} // namespace vusk
