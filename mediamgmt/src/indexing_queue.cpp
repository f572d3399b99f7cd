/*
 * Runs indexing work from one map of items, keyed by text, on a small pool of threads.
 * EnqueueIndexingWork inserts an item and starts the pool; a worker moves items out under the
 * lock, processes them without it, and puts those that must be tried again back after its pass.
 * The work event stays signalled until a worker finds the map empty, and retries do not signal it,
 * so they wait for the first worker's timeout or for new work. An item that opened a scan must
 * reach Finish once, or be counted by RemoveIndexingWorkOf, so that BeginScan and EndScan stay
 * paired.
 */
#include "indexing_queue.h"

#include "fs_adapter.h"

#include <vusk/event_log.h>
#include <vusk/file_names.h>

#include <corbel/running_mode.h>
#include <kestral/threads.h>

#include <platform/file.h>
#include <platform/sync.h>
#include <platform/thread.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vusk {

namespace {

constexpr DWORD kIndexResultEvent = 0x70003;
constexpr DWORD kStopWaitMs = 10000;
constexpr LONG kFoundFileRetries = 75;
constexpr LONG kChangedFileRetries = 16;

struct WorkItem {
    platform::ComPtr<VUSKFSTableAdapterBase> adapter;
    std::wstring key;
    ULONG kind = 0;
    // Grows by one whenever the item goes back to the queue for a retry; the limits in Process are
    // compared with it.
    LONG attempts = 0;
    bool scanOpened = false;
};

// A polynomial hash over the low 16 bits of each character: "ab" gives 97 * 131 + 98 = 12805.
// Overflow wraps, which is harmless for an unsigned type.
struct KeyHash {
    size_t operator()(const std::wstring& key) const
    {
        size_t h = 0;
        for (wchar_t c : key)
            h = h * 131 + static_cast<uint16_t>(c);
        return h;
    }
};

using WorkMap = std::unordered_map<std::wstring, WorkItem, KeyHash>;

struct QueueState {
    // Recursive because EnqueueIndexingWork calls StartIndexingWorkers, which locks again, while
    // holding it.
    std::recursive_mutex lock;
    WorkMap queue{17};
    HANDLE stop = nullptr;
    HANDLE work = nullptr;
    std::vector<HANDLE> threads;
    // Id of the worker that waits with a timeout; zero until the first thread of a pool claims the
    // role.
    DWORD firstThread = 0;
    DWORD retryInterval = 4000;
    ULONGLONG passes = 0;
};

QueueState& State()
{
    // Never deleted, so a worker that outlives a stop, or still runs while the process ends, finds
    // the lock and the map intact.
    static QueueState* state = new QueueState;
    return *state;
}

unsigned Worker(void* argument);

// Ends an item's life: its scan is closed when it opened one.
void Finish(WorkItem& item)
{
    if (item.scanOpened)
        item.adapter->EndScan();
    // Cleared so that a second Finish on the same item does not close the scan twice.
    item.scanOpened = false;
}

void LogResult(const WorkItem& item, HRESULT hr)
{
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08x", static_cast<unsigned>(hr));
    VUSKLogEvent(kAdapterLogLevel, kIndexResultEvent, item.key.c_str(), code, static_cast<const wchar_t*>(nullptr));
}

bool Contains(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

// The first pass of a file that asked to be tried later: the shared-storage
// volumes' side files of a clip in the storage root are not media.
HRESULT FilterChangedFile(WorkItem& item)
{
    const std::wstring& path = item.key;
    if (Contains(path, L"cmp.gen") && (Contains(path, L"_mnf") || Contains(path, L"_nc") || Contains(path, L"_nm") ||
                                       Contains(path, L"_nr") || Contains(path, L"_invplist") ||
                                       Contains(path, L"_novidin"))) {
        // The clip name is parsed relative to the scan path. When parsing fails or the name holds
        // no separator, the item ends with S_OK and ProcessFile is not called.
        wchar_t clip[VUSK_MAX_PATH] = {};
        const std::wstring scanPath = item.adapter->ScanPath();
        const HRESULT parsed =
            KQHWParseFileName(path.c_str(), scanPath.c_str(), clip, VUSK_MAX_PATH, 0, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(parsed) || !std::wcschr(clip, platform::kPathSeparator))
            return S_OK;
    }
    if (Contains(path, L"kqviewsettings.kqv"))
        return S_OK;
    return item.adapter->ProcessFile(path);
}

// Processes one item; true when it goes to the retry map.
bool Process(WorkItem& item)
{
    switch (item.kind) {
    case kIndexChangedFile: {
        HRESULT hr = S_OK;
        // Attempts 0 to 16 are real tries; at 17 the item is given up and leaves the queue with
        // S_OK as its logged result.
        if (item.attempts > kChangedFileRetries)
            hr = S_OK;
        else if (item.attempts >= 1)
            hr = item.adapter->ProcessFile(item.key);
        else
            hr = FilterChangedFile(item);
        if (IsBusyFileResult(hr))
            return true;
        LogResult(item, hr);
        Finish(item);
        return false;
    }
    case kIndexFoundFile: {
        const HRESULT hr = item.adapter->ProcessFile(item.key);
        // The item becomes a changed file. Starting at -1, the increment on its way back to the
        // queue makes it 0, so its next pass goes through FilterChangedFile.
        if (hr == VUSK_E_RETRY_LATER) {
            item.kind = kIndexChangedFile;
            item.attempts = -1;
            return true;
        }
        // A busy file is retried while attempts is 0 to 75; busy once more at 76, it is finished
        // without a log entry.
        if (IsBusyFileResult(hr) && item.attempts <= kFoundFileRetries)
            return true;
        Finish(item);
        return false;
    }
    case kIndexFullScan: {
        HRESULT hr = E_FAIL;
        // The monitor is started before the folder is scanned, and a failed start skips the scan.
        // Without a monitor the item simply ends.
        if (auto monitor = item.adapter->Monitor()) {
            hr = monitor->Start();
            if (SUCCEEDED(hr)) {
                // The key is the rtid, a colon and the folder: "12:/media/a" scans "/media/a". The
                // rtid is digits, so the first colon is the separator even when the folder holds
                // others.
                const size_t colon = item.key.find(L':');
                if (colon == std::wstring::npos)
                    hr = E_INVALIDARG;
                else
                    item.adapter->ScanFolder(item.key.substr(colon + 1));
            }
            if (FAILED(hr))
                item.adapter->KeepFailure(hr);
        }
        Finish(item);
        return false;
    }
    case kIndexVerifyRoot:
        // The storage is looked at on attempts 0, 8, 16 and so on; the passes between only count.
        // VerifyRoot runs only while Status still fails, and there is no limit on the attempts.
        if (item.attempts % 8 == 0) {
            if (FAILED(item.adapter->Status()) && FAILED(item.adapter->VerifyRoot(true)))
                return true;
            Finish(item);
            return false;
        }
        return true;
    default: Finish(item); return false;
    }
}

unsigned Worker(void*)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QueueState& state = State();
    HANDLE events[2];
    DWORD timeout = INFINITE;
    {
        std::lock_guard guard(state.lock);
        events[0] = state.stop;
        events[1] = state.work;
        // The worker waits on handles of its own, closed when it ends, because StopIndexingWorkers
        // closes those in the state and may do so after a wait that timed out.
        DuplicateHandleRef(events[0]);
        DuplicateHandleRef(events[1]);
        // Only one worker gets the timeout; the others wait without end and are woken through the
        // work event.
        if (!state.firstThread) {
            state.firstThread = GetCurrentThreadId();
            timeout = state.retryInterval;
        }
    }
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, timeout);
        // The stop event comes first in the array, so it wins when both events are signalled.
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            break;
        const bool timedOut = woke == WAIT_TIMEOUT;
        // Retries are kept apart until the map is empty. Put back at once, a busy file would be
        // taken again in the same pass, and the loop would spin.
        WorkMap retries;
        for (;;) {
            WorkItem item;
            {
                std::lock_guard guard(state.lock);
                if (state.queue.empty()) {
                    // Reset under the same lock that guards inserts, so work added afterwards
                    // signals the event again and is not missed.
                    ResetEvent(events[1]);
                    break;
                }
                // The timeout woke this worker alone; signalling the event brings in the others to
                // share the retries.
                if (timedOut)
                    SetEvent(events[1]);
                auto first = state.queue.begin();
                item = std::move(first->second);
                state.queue.erase(first);
            }
            // Stop is checked between items. The item in hand is closed here, and those still in
            // the map are left for StopIndexingWorkers.
            if (WaitForSingleObject(events[0], 0) == WAIT_OBJECT_0) {
                Finish(item);
                break;
            }
            if (Process(item)) {
                // The same key may have been queued again while its first item was being
                // processed. The later item then replaces the earlier one, whose scan is closed.
                auto [at, added] = retries.try_emplace(item.key);
                if (!added)
                    Finish(at->second);
                at->second = std::move(item);
            }
        }
        if (!retries.empty()) {
            // Items displaced by a retry are collected here and finished after the lock is
            // released, since Finish calls into the adapter. The retried item wins because it
            // carries the attempt count.
            std::vector<WorkItem> replaced;
            {
                std::lock_guard guard(state.lock);
                for (auto& [key, item] : retries) {
                    ++item.attempts;
                    auto [at, added] = state.queue.try_emplace(key);
                    if (!added)
                        replaced.push_back(std::move(at->second));
                    at->second = std::move(item);
                }
            }
            for (auto& item : replaced)
                Finish(item);
        }
        std::lock_guard guard(state.lock);
        ++state.passes;
    }
    CloseHandle(events[0]);
    CloseHandle(events[1]);
    CoUninitialize();
    return 0;
}

} // namespace

bool IsBusyFileResult(HRESULT hr)
{
    // Whole codes: only these system errors are passing conditions.
    return hr == VUSK_E_ACCESS_DENIED_FILE || hr == VUSK_E_SHARING_VIOLATION || hr == VUSK_E_LOCK_VIOLATION ||
           hr == VUSK_E_RETRY_LATER;
}

void EnqueueIndexingWork(VUSKFSTableAdapterBase* adapter, const wchar_t* text, ULONG kind, bool openScan)
{
    // The range test relies on the kinds being numbered 1 to 4 without a gap.
    if (!adapter || kind < kIndexFoundFile || kind > kIndexVerifyRoot)
        return;
    std::wstring key;
    platform::ComPtr<IVUSKTable> table;
    if (kind == kIndexFullScan || kind == kIndexVerifyRoot) {
        wchar_t buffer[277] = {};
        if (kind == kIndexFullScan)
            std::swprintf(buffer, 277, L"%u:%ls", static_cast<unsigned>(adapter->Rtid()), text ? text : L"");
        else
            std::swprintf(buffer, 277, L"%u", static_cast<unsigned>(adapter->Rtid()));
        key = buffer;
        // The table stays while the item's scan is opened on it.
        table = adapter->Table();
        openScan = true;
    } else {
        if (!text)
            return;
        key = text;
    }
    QueueState& state = State();
    // Held until BeginScan has run, so a worker cannot take the new item and call EndScan first.
    std::lock_guard guard(state.lock);
    auto found = state.queue.find(key);
    if (found == state.queue.end()) {
        WorkItem item;
        item.adapter = platform::ComPtr<VUSKFSTableAdapterBase>(adapter);
        item.key = key;
        item.kind = kind;
        item.scanOpened = openScan;
        state.queue.emplace(key, std::move(item));
        if (openScan)
            adapter->BeginScan();
        StartIndexingWorkers();
    } else if (openScan && !found->second.scanOpened) {
        found->second.scanOpened = true;
        adapter->BeginScan();
    }
}

void StartIndexingWorkers()
{
    QueueState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.stop) {
        DWORD count = 1;
        // In mode 3 the pool takes half the processors, at least one: 8 give 4 workers, 1 gives 1.
        if (KQGetRunningMode() == 3)
            count = std::max<DWORD>(1, KQGetNumProcessors() / 2);
        // Both events are manual-reset: stop must reach every worker, and work must stay set while
        // there are items to take.
        state.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        state.work = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        state.firstThread = 0;
        for (DWORD i = 0; i < count; ++i)
            if (HANDLE thread = KQCreateThread(&Worker, nullptr, KQ_THREAD_SIZE_MEDIUM, 0, static_cast<DWORD_PTR>(-1)))
                state.threads.push_back(thread);
    }
    SetEvent(state.work);
}

void StopIndexingWorkers(bool wait)
{
    QueueState& state = State();
    std::vector<HANDLE> threads;
    HANDLE stop = nullptr, work = nullptr;
    {
        std::lock_guard guard(state.lock);
        if (!state.stop)
            return;
        SetEvent(state.stop);
        // Without waiting, the signalled stop event stays in the state. No new pool starts until a
        // later call with wait clears it.
        if (!wait)
            return;
        // The threads are joined without the lock because a worker needs it to finish its pass.
        threads = std::move(state.threads);
        state.threads.clear();
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, kStopWaitMs);
        CloseHandle(thread);
    }
    WorkMap dropped;
    {
        std::lock_guard guard(state.lock);
        stop = state.stop;
        work = state.work;
        state.stop = nullptr;
        state.work = nullptr;
        state.firstThread = 0;
        dropped.swap(state.queue);
    }
    CloseHandle(stop);
    CloseHandle(work);
    for (auto& [key, item] : dropped)
        Finish(item);
}

ULONG RemoveIndexingWorkOf(VUSKFSTableAdapterBase* adapter)
{
    // Declared outside the locked block, so the adapter references are released after the lock is.
    // The items are not finished here; the returned count tells the caller how many scans to
    // close.
    std::vector<WorkItem> removed;
    ULONG opened = 0;
    {
        QueueState& state = State();
        std::lock_guard guard(state.lock);
        for (auto at = state.queue.begin(); at != state.queue.end();) {
            if (at->second.adapter.get() == adapter) {
                opened += at->second.scanOpened ? 1 : 0;
                removed.push_back(std::move(at->second));
                at = state.queue.erase(at);
            } else
                ++at;
        }
    }
    return opened;
}

bool IsIndexingKeyQueued(const wchar_t* key)
{
    QueueState& state = State();
    std::lock_guard guard(state.lock);
    return key && state.queue.count(key) > 0;
}

void WakeIndexingWorkers()
{
    QueueState& state = State();
    std::lock_guard guard(state.lock);
    if (state.work)
        SetEvent(state.work);
}

bool IndexingStopRequested()
{
    QueueState& state = State();
    HANDLE stop;
    {
        std::lock_guard guard(state.lock);
        stop = state.stop;
        if (!stop)
            return false;
        // Held by a handle of its own, since StopIndexingWorkers may close the state's handle
        // while this one is tested.
        DuplicateHandleRef(stop);
    }
    const bool stopped = WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
    CloseHandle(stop);
    return stopped;
}

void SetIndexingRetryInterval(DWORD milliseconds)
{
    QueueState& state = State();
    std::lock_guard guard(state.lock);
    state.retryInterval = milliseconds;
}

size_t IndexingQueueSize()
{
    QueueState& state = State();
    std::lock_guard guard(state.lock);
    return state.queue.size();
}

} // namespace vusk

namespace vusk {

ULONGLONG IndexingPasses()
{
    QueueState& state = State();
    std::lock_guard guard(state.lock);
    return state.passes;
}

} // namespace vusk
