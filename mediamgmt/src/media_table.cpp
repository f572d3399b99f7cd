/*
 * Keeps data sources by channel, each with the list of adapter rtids that hold it, and tells
 * listeners of changes. A change takes the table lock, then the channel entry's lock, then
 * releases the table lock, edits the entry and queues an event once the entry is unlocked. A timer
 * wakes the notifier thread, whose Flush gathers the queued events into one batch for each
 * listener. The lock order is table, entry, listener list; delivery has its own lock, taken before
 * the queue's. Adapters and listeners are called on copied lists, without the table lock.
 */
#include "media_table.h"

#include <vusk/channels.h>
#include <vusk/event_log.h>
#include <vusk/exception.h>
#include <vusk/quality.h>

#include <corbel/file_paths.h>
#include <kestral/threads.h>
#include <kestral/time_value.h>
#include <platform/inproc.h>
#include <platform/sync.h>
#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>

namespace vusk {

namespace {

// The channel vector is created with this many buckets and never resized, so BucketOf's remainder
// is a valid index: Data1 of 5000 falls in bucket 1582.
constexpr size_t kBuckets = 1709;

// The size of a clip whose two planes' files join: a stored table's sizes are only
// what it claims, so a sum past what 64 bits hold stays at the largest size.
int64_t JoinedSize(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // A sum can only overflow when both values have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// The same id with another media type is a different channel. Both land in one bucket, because
// BucketOf looks at the id only.
bool SameChannel(const tagVUSKChannel& a, const tagVUSKChannel& b)
{
    return a.id == b.id && a.type == b.type;
}

// The wildcard id names all channels at once; functions that need a single channel refuse it.
bool IsAll(const tagVUSKChannel& channel)
{
    return channel.id == VUSK_ALL_CHANNELS;
}

// The null id stands for the table as a whole, which is how a listener asks for the events of all
// channels.
bool IsTable(const tagVUSKChannel& channel)
{
    return channel.id == GUID_NULL;
}

size_t BucketOf(const tagVUSKChannel& channel)
{
    return static_cast<size_t>(channel.id.Data1) % kBuckets;
}

uint64_t TimeOf(const FILETIME& time)
{
    // Joins both halves so that times compare as one number: high 1 and low 5 give 4294967301.
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

bool SameNoCase(const wchar_t* a, const wchar_t* b)
{
    // Null equals only null, and no null pointer reaches the comparison.
    if (!a || !b)
        return a == b;
    return platform::CompareNoCase(a, b) == 0;
}

// In lower case, the default, this is the form of the path map's keys. A name that cannot be
// normalised is used unchanged, and null becomes empty.
std::wstring Normalised(const wchar_t* name, BOOL lowerCase = TRUE)
{
    if (!name)
        return {};
    wchar_t buffer[260];
    if (FAILED(KQFilePathNormalizeEx(name, buffer, 260, lowerCase)))
        return name;
    return buffer;
}

// The name a data source keeps: separators folded like the path map's key,
// but in its own case, so that the file it names can still be opened where
// names differ by case. Names are compared ignoring case throughout.
std::wstring StoredName(const wchar_t* name)
{
    return Normalised(name, FALSE);
}

std::wstring CutAtSemicolon(const std::wstring& name)
{
    // "a.mxf;b.mxf" gives "a.mxf". Without a semicolon find returns npos and the whole name is
    // kept.
    return name.substr(0, name.find(L';'));
}

void LogAdapterFailure(const wchar_t* format, size_t index)
{
    VUSKLogEvent(kTableLogCategory, format, static_cast<long>(index));
}

void LogEvent(DWORD id, const wchar_t* text)
{
    VUSKLogEvent(kTableLogCategory, id, text, static_cast<const wchar_t*>(nullptr));
}

void LogRegisterFailure(IVUSKTableAdapter* adapter)
{
    // Stays 0 in the log entry when the adapter cannot tell its id.
    ULONG rtid = 0;
    adapter->GetRuntimeId(&rtid);
    LogEvent(static_cast<DWORD>(VUSK_E_REGISTER), std::to_wstring(rtid).c_str());
}

// Builds the "first;second" name of a clip whose planes lie in two files; a null half becomes
// empty. The caller owns the string.
BSTR JoinNames(const wchar_t* first, const wchar_t* second)
{
    std::wstring joined = std::wstring(first ? first : L"") + L";" + (second ? second : L"");
    return SysAllocStringLen(joined.c_str(), static_cast<UINT>(joined.size()));
}

// Takes over the new value and frees the old. The new value may be built from the old one, as
// arguments are evaluated before the call frees anything.
void Replace(BSTR& target, BSTR value)
{
    SysFreeString(target);
    target = value;
}

BSTR Copy(const wchar_t* text)
{
    return text ? SysAllocString(text) : nullptr;
}

// Seconds of a lookup window as samples at `rate`, within what a time can hold.
int64_t ToSamples(double seconds, double rate)
{
    const double low = CKQTime::HugeNegative.GetSeconds();
    const double high = CKQTime::HugePositive.GetSeconds();
    // Clamped first, so that an open-ended window does not leave the range a time can express
    // before it is converted.
    const CKQTime time(std::clamp(seconds, low, high));
    return static_cast<long long>(CKQTime(KQTF_USER_UNITS, time, rate));
}

bool HoldsRtid(const DataSourceWrapper& wrapper, ULONG rtid)
{
    return std::find(wrapper.rtids.begin(), wrapper.rtids.end(), rtid) != wrapper.rtids.end();
}

// Appends to `result` what `more` holds that it lacks (same name ignoring case
// and same start), taking over their names; `more` is released.
void MergeInto(tagVUSKLookupResult& result, tagVUSKLookupResult& more)
{
    // Indices into the second result of the sources to move; nothing is altered until the new
    // block has been allocated.
    std::vector<uint32_t> taken;
    for (uint32_t i = 0; i < more.adsrc.count; ++i) {
        const tagVUSKDataSource& source = more.adsrc.pdsrcs[i];
        const auto same = [&](const tagVUSKDataSource& held) {
            return held.start == source.start && SameNoCase(held.clipname, source.clipname);
        };
        // The indices taken so far are searched too, so a source that the second result lists
        // twice is moved once.
        const bool known =
            std::any_of(result.adsrc.pdsrcs, result.adsrc.pdsrcs + result.adsrc.count, same) ||
            std::any_of(taken.begin(), taken.end(), [&](uint32_t j) { return same(more.adsrc.pdsrcs[j]); });
        if (!known)
            taken.push_back(i);
    }
    if (!taken.empty()) {
        const size_t total = result.adsrc.count + taken.size();
        auto* block = static_cast<tagVUSKDataSource*>(CoTaskMemAlloc(total * sizeof(tagVUSKDataSource)));
        if (block) {
            // A plain copy of the records moves their string pointers along, so the old block is
            // freed below without releasing the strings.
            std::copy(result.adsrc.pdsrcs, result.adsrc.pdsrcs + result.adsrc.count, block);
            for (size_t k = 0; k < taken.size(); ++k) {
                tagVUSKDataSource& source = more.adsrc.pdsrcs[taken[k]];
                block[result.adsrc.count + k] = source;
                // Cleared in the source, or the release at the end would free strings that the
                // merged result now owns.
                source.clipname = nullptr;
                source.owner = nullptr;
            }
            CoTaskMemFree(result.adsrc.pdsrcs);
            result.adsrc = {static_cast<uint32_t>(total), block};
        }
    }
    VUSKReleaseLookupResult(more);
}

} // namespace

std::atomic<LONG>& ModuleObjectCount()
{
    static std::atomic<LONG> count{0};
    return count;
}

// ---- Events ----------------------------------------------------------------

OwnedEvent::~OwnedEvent()
{
    for (auto& source : sources)
        VUSKReleaseDataSource(source);
}

void OwnedEvent::Add(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor* quality)
{
    // A channel without a media type carries no data sources in its events.
    if (channel.type == KQ_MT_NONE)
        return;
    // The event holds deep copies, since the entry may change or lose the source before delivery.
    // A source that cannot be copied is left out.
    tagVUSKDataSource copy{};
    if (FAILED(VUSKCopyDataSource(copy, source))) {
        VUSKReleaseDataSource(copy);
        return;
    }
    sources.push_back(copy);
    if (!quality)
        return;
    // The range stops before the source just added, so the quality is recorded when no earlier
    // source of this event has the same id.
    const bool known = std::any_of(sources.begin(), sources.end() - 1,
                                   [&](const tagVUSKDataSource& held) { return held.qid == source.qid; });
    if (!known)
        qualities.push_back(*quality);
}

// Makes an independent copy for one listener, which the caller releases with
// VUSKReleaseChannelEvent. When an allocation fails, the count for that array stays 0.
tagVUSKChannelEvent OwnedEvent::Copy() const
{
    tagVUSKChannelEvent event{};
    event.type = type;
    event.channel = channel;
    if (!sources.empty()) {
        event.adsrc.pdsrcs = VUSKDuplicateDataSources(sources.data(), static_cast<uint32_t>(sources.size()));
        if (event.adsrc.pdsrcs)
            event.adsrc.count = static_cast<uint32_t>(sources.size());
    }
    if (!qualities.empty()) {
        auto* block =
            static_cast<tagVUSKQualityDescriptor*>(CoTaskMemAlloc(qualities.size() * sizeof(tagVUSKQualityDescriptor)));
        if (block) {
            std::copy(qualities.begin(), qualities.end(), block);
            event.aqual = {static_cast<uint32_t>(qualities.size()), block};
        }
    }
    return event;
}

// ---- Object ----------------------------------------------------------------

HRESULT VUSKTable::Inner::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    VUSKTable* t = m_table;
    // IUnknown answers with this inner object and the other interfaces with the table. That
    // separates the object's own lifetime from the identity an outer object presents.
    if (iid == IID_IUnknown)
        *out = static_cast<IUnknown*>(this);
    else if (iid == IID_IVUSKTable || iid == IID_IVUSKTable2 || iid == IID_IVUSKTable3)
        *out = static_cast<IVUSKTable3*>(t);
    else if (iid == IID_IVUSKTableAdapterManager)
        *out = static_cast<IVUSKTableAdapterManager*>(t);
    else if (iid == IID_IVUSKTableInspector || iid == IID_IVUSKTableInspector2)
        *out = static_cast<IVUSKTableInspector2*>(t);
    else if (iid == IID_IVUSKDebug)
        *out = static_cast<IVUSKDebug*>(t);
    else if (iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IPersistStream*>(t);
    else if (iid == IID_IPersistFile)
        *out = static_cast<IPersistFile*>(t);
    else if (iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(t);
    else
        return E_NOINTERFACE;
    // Called through the pointer handed out, so the reference is counted where that interface's
    // Release will drop it.
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}

ULONG VUSKTable::Inner::Release()
{
    // The count is read before the delete, because this object is a member of the table and ends
    // with it.
    const ULONG left = --m_refs;
    if (left == 0)
        delete m_table;
    return left;
}

HRESULT VUSKTable::Create(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // COM lets an outer object ask for nothing but IUnknown when it aggregates.
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    auto* table = new (std::nothrow) VUSKTable;
    if (!table)
        return E_OUTOFMEMORY;
    if (outer)
        table->m_outer = outer;
    // This reference keeps the table alive during the query. After a failed query, the Release
    // below is what lets the table go.
    table->m_inner.AddRef();
    const HRESULT hr = table->m_inner.QueryInterface(iid, out);
    table->m_inner.Release();
    return hr;
}

VUSKTable::VUSKTable() : m_channels(kBuckets)
{
    m_paths.reserve(kBuckets);
    ++ModuleObjectCount();
}

VUSKTable::~VUSKTable()
{
    // The thread is joined before Term empties the table, as it runs Flush on this object.
    StopNotifier(true);
    Term();
    --ModuleObjectCount();
}

size_t VUSKTable::PathHash::operator()(const std::wstring& path) const
{
    // Arithmetic on 32 bits that wraps on overflow; only the low 16 bits of a character count.
    uint32_t h = 0;
    for (wchar_t c : path)
        h = h * 131 + static_cast<uint16_t>(c);
    return h;
}

// ---- Lifecycle and notifier --------------------------------------------------

HRESULT VUSKTable::Init(ULONG flags)
{
    std::lock_guard guard(m_lock);
    // A second call returns S_FALSE and changes nothing, its flags included, until Term has run.
    if (m_initialised.exchange(1) != 0)
        return S_FALSE;
    // Term leaves the events and the thread in place, so a table that is initialised again creates
    // only what is absent.
    if (!m_stop)
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_timer)
        m_timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    // The thread waits on both handles, so it is not started unless both exist.
    if (!m_thread && m_stop && m_timer)
        m_thread = KQCreateThread(&VUSKTable::NotifierThread, this, KQ_THREAD_SIZE_SMALL, KQGetThreadPriority(5),
                                  KQGetThreadAffinity(5));
    {
        std::lock_guard queue(m_queueLock);
        m_queue.clear();
    }
    m_suspended = 0;
    m_flags = flags;
    return S_OK;
}

HRESULT VUSKTable::Term()
{
    {
        std::lock_guard guard(m_lock);
        // Running scans are forgotten even when the table was not initialised.
        m_scans.clear();
        if (!m_initialised)
            return S_FALSE;
    }
    StopNotifier(false);
    // The adapters end on a copied list with the table lock free, so they can still call into the
    // table.
    for (const auto& adapter : Adapters())
        adapter->Term();
    HRESULT hr = S_OK;
    std::lock_guard guard(m_lock);
    // Bit 2 of the flags turns saving off, and a table without a file name has nowhere to save to.
    if (!(m_flags & 2) && !m_file.empty()) {
        // A table that cannot be saved says so: its file keeps what it held.
        hr = Save(static_cast<LPCOLESTR>(nullptr), FALSE);
        if (SUCCEEDED(hr))
            hr = SaveCompleted(nullptr);
    }
    // Emptying starts after the save, which needs the contents. A failed save is returned, but the
    // table is emptied all the same.
    m_initialised = 0;
    // Each bucket is emptied but the vector keeps its length, which BucketOf depends on.
    for (auto& bucket : m_channels)
        bucket.clear();
    m_paths.clear();
    {
        std::lock_guard listeners(m_tableListenersLock);
        m_tableListeners.clear();
        m_tableRegistered = false;
    }
    {
        std::lock_guard listeners(m_adapterListenersLock);
        m_adapterListeners.clear();
    }
    m_adapters.clear();
    m_scans.clear();
    m_file.clear();
    m_flags = 0;
    m_rtidCounter = 0;
    return hr;
}

void VUSKTable::StopNotifier(bool wait)
{
    // Set before the queue is emptied, so that events queued from here on do not arm the timer. It
    // stays set until Init or SuspendNotifications clears it.
    m_suspended = 1;
    if (m_timer)
        CancelWaitableTimer(m_timer);
    {
        std::lock_guard queue(m_queueLock);
        // Events not yet delivered are dropped, not flushed.
        m_queue.clear();
    }
    if (!wait)
        return;
    if (m_stop)
        SetEvent(m_stop);
    if (m_thread) {
        // Waits without limit, so this must not run on the notifier thread. The handles are closed
        // afterwards because the thread waits on them.
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (m_stop) {
        CloseHandle(m_stop);
        m_stop = nullptr;
    }
    if (m_timer) {
        CloseHandle(m_timer);
        m_timer = nullptr;
    }
}

unsigned VUSKTable::NotifierThread(void* argument)
{
    auto* table = static_cast<VUSKTable*>(argument);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 0;
    const HANDLE handles[2] = {table->m_stop, table->m_timer};
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        // Only the timer leads on; the stop event or a failed wait ends the thread.
        if (woken != WAIT_OBJECT_0 + 1)
            break;
        // While suspended, a late timer tick delivers nothing and the events stay queued.
        if (!table->m_suspended)
            table->Flush();
    }
    CoUninitialize();
    return 0;
}

void VUSKTable::ArmTimer(LONGLONG dueTime)
{
    if (!m_timer)
        return;
    LARGE_INTEGER due{};
    // A negative due time is relative, in units of 100 ns: 2000000 means 200 ms. Setting the timer
    // again restarts the countdown, so a burst of changes is gathered into one delivery.
    due.QuadPart = -dueTime;
    SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE);
}

void VUSKTable::Queue(std::unique_ptr<OwnedEvent> event, ListenerList listeners)
{
    // An event that nobody listens for is dropped here.
    if (!event || listeners.empty())
        return;
    {
        std::lock_guard queue(m_queueLock);
        // Shared because Flush puts the same event into the batch of each of its listeners.
        m_queue.push_back({std::shared_ptr<OwnedEvent>(std::move(event)), std::move(listeners)});
    }
    if (!m_suspended)
        ArmTimer(2000000);
}

HRESULT VUSKTable::Flush()
{
    // Held through the whole delivery, which is what lets ForgetQueuedEvents wait until no
    // listener call is under way.
    std::lock_guard delivering(m_deliveryLock);
    struct Batch {
        ListenerEntry listener;
        std::vector<std::shared_ptr<OwnedEvent>> events;
    };
    // One call for each listener, whatever channels its events come from; two
    // listeners of other channels may go by the same name.
    std::map<std::pair<std::wstring, IVUSKChannelListener*>, Batch> batches;
    {
        // The queue is emptied under its lock and the listeners are called after it is released,
        // so a listener can cause new events. Three events for the same two listeners become two
        // batches of three, in the order queued.
        std::lock_guard queue(m_queueLock);
        for (auto& pending : m_queue)
            for (const auto& listener : pending.listeners) {
                Batch& batch = batches[{listener.id, listener.listener.get()}];
                if (!batch.listener.listener)
                    batch.listener = listener;
                batch.events.push_back(pending.event);
            }
        m_queue.clear();
    }
    for (auto& [key, batch] : batches) {
        const std::wstring& id = key.first;
        std::vector<tagVUSKChannelEvent> events;
        events.reserve(batch.events.size());
        for (const auto& event : batch.events)
            events.push_back(event->Copy());
        HRESULT hr = S_OK;
        // A listener with the batch interface gets all events in one call; others get one call for
        // each event, and only the last result is looked at.
        if (batch.listener.batch) {
            hr = batch.listener.batch->ChannelEvents(static_cast<ULONG>(events.size()), events.data());
        } else {
            IVUSKChannelListener* listener = batch.listener.listener.get();
            for (const auto& event : events) {
                switch (event.type) {
                case VUSKChannelEventTypeAdded: hr = listener->DataSourceAdded(event); break;
                case VUSKChannelEventTypeRemoved: hr = listener->DataSourceRemoved(event); break;
                case VUSKChannelEventTypeUpdated: hr = listener->DataSourceUpdated(event); break;
                case VUSKChannelEventTypeReset: hr = listener->ChannelReset(event); break;
                }
            }
        }
        // The copies belong to the table, so a listener must not keep pointers into them after its
        // call returns.
        for (auto& event : events)
            VUSKReleaseChannelEvent(event);
        // One failed delivery says nothing of the next: the listener stays.
        if (FAILED(hr))
            VUSKLogEvent(kTableLogCategory, L"Failed while notifying listener %s", id.c_str());
    }
    return S_OK;
}

void VUSKTable::ForgetQueuedEvents(const tagVUSKChannel& channel, const wchar_t* id)
{
    // A delivery under way ends first; after this the table neither calls the
    // listener for what was queued nor holds it.
    std::lock_guard delivering(m_deliveryLock);
    std::lock_guard queue(m_queueLock);
    // For the null channel the name is removed from all pending events, because a table listener
    // gets those of any channel.
    const bool table = IsTable(channel);
    for (Pending& pending : m_queue)
        if (table || SameChannel(pending.event->channel, channel))
            pending.listeners.erase(std::remove_if(pending.listeners.begin(), pending.listeners.end(),
                                                   [&](const ListenerEntry& held) { return held.id == id; }),
                                    pending.listeners.end());
    // Events left without listeners go too, so they are not held until the next flush.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [](const Pending& pending) { return pending.listeners.empty(); }),
                  m_queue.end());
}

HRESULT VUSKTable::SuspendNotifications(long suspend)
{
    // The exchange yields the earlier value, so only a real change between running and suspended
    // acts below.
    const LONG was = m_suspended.exchange(suspend);
    if (was != 0 && suspend == 0) {
        // The main thread does not deliver itself; it arms the timer for 1 ms and the notifier
        // thread does the work. Other threads deliver before they return.
        if (KQIsMainThread())
            ArmTimer(10000);
        else
            Flush();
    } else if (was == 0 && suspend != 0 && m_timer) {
        // What is queued stays queued and is sent on resuming.
        CancelWaitableTimer(m_timer);
    }
    return S_OK;
}

HRESULT VUSKTable::FlushNotifications()
{
    return Flush();
}

// ---- Channel map -------------------------------------------------------------

VUSKTable::EntryPtr VUSKTable::FindEntry(const tagVUSKChannel& channel) const
{
    // The caller holds the table lock, as for the other functions that touch the buckets.
    for (const auto& entry : m_channels[BucketOf(channel)])
        if (SameChannel(entry->channel, channel))
            return entry;
    return nullptr;
}

// Creates the entry on a miss, so asking after an unknown channel leaves an empty entry behind.
// The shared pointer keeps an entry usable for its holder after DropEntry.
VUSKTable::EntryPtr VUSKTable::GetEntry(const tagVUSKChannel& channel)
{
    if (EntryPtr entry = FindEntry(channel))
        return entry;
    EntryPtr entry = std::make_shared<ChannelEntry>();
    entry->channel = channel;
    m_channels[BucketOf(channel)].push_back(entry);
    return entry;
}

// Callers hold both the table lock and the entry's lock, and keep a pointer of their own, since
// the lock lives inside the entry being dropped.
void VUSKTable::DropEntry(const tagVUSKChannel& channel)
{
    auto& bucket = m_channels[BucketOf(channel)];
    bucket.erase(std::remove_if(bucket.begin(), bucket.end(),
                                [&](const EntryPtr& entry) { return SameChannel(entry->channel, channel); }),
                 bucket.end());
}

// A snapshot, so that Purge can drop entries while it walks the list.
std::vector<VUSKTable::EntryPtr> VUSKTable::AllEntries() const
{
    std::vector<EntryPtr> entries;
    for (const auto& bucket : m_channels)
        entries.insert(entries.end(), bucket.begin(), bucket.end());
    return entries;
}

bool VUSKTable::HasChannels()
{
    std::lock_guard guard(m_lock);
    return std::any_of(m_channels.begin(), m_channels.end(), [](const auto& bucket) { return !bucket.empty(); });
}

bool VUSKTable::NextChannel(ChannelMapPosition& position, ULONG mask, bool any, tagVUSKChannel* channel)
{
    // Locked for one step at a time: the position is a pair of indices, so channels added or
    // dropped between calls may shift what comes next.
    std::lock_guard guard(m_lock);
    while (!position.end) {
        if (position.before) {
            position = {false, false, 0, 0};
        } else {
            ++position.index;
        }
        // Moves past exhausted and empty buckets: index 3 in a bucket of three becomes index 0 of
        // the next bucket that holds an entry.
        while (position.bucket < m_channels.size() && position.index >= m_channels[position.bucket].size()) {
            ++position.bucket;
            position.index = 0;
        }
        if (position.bucket >= m_channels.size()) {
            position.end = true;
            return false;
        }
        const tagVUSKChannel& found = m_channels[position.bucket][position.index]->channel;
        // With any set the mask is ignored; otherwise one shared type bit is enough.
        if (any || (found.type & mask)) {
            if (channel)
                *channel = found;
            return true;
        }
    }
    return false;
}

// The path must be in its normalised lower-case form. Each channel is listed once, and
// RemoveDataSource uses the list to find the entries to visit.
void VUSKTable::RecordPath(const std::wstring& path, const tagVUSKChannel& channel)
{
    auto& channels = m_paths[path];
    if (std::none_of(channels.begin(), channels.end(), [&](const auto& held) { return SameChannel(held, channel); }))
        channels.push_back(channel);
}

VUSKTable::AdapterList VUSKTable::Adapters()
{
    // Returns a copy, which lets callers talk to the adapters without holding the lock.
    std::lock_guard guard(m_lock);
    return m_adapters;
}

ListenerList VUSKTable::TableListeners()
{
    std::lock_guard guard(m_tableListenersLock);
    return m_tableListeners;
}

ListenerList VUSKTable::Listeners(ChannelEntry& entry)
{
    std::lock_guard guard(entry.listenersLock);
    return entry.listeners;
}

// Matched by id, so a listener registered under one name for both the channel and the table gets
// the event once.
ListenerList VUSKTable::Join(ListenerList channel, const ListenerList& table)
{
    for (const auto& listener : table)
        if (std::none_of(channel.begin(), channel.end(), [&](const auto& held) { return held.id == listener.id; }))
            channel.push_back(listener);
    return channel;
}

// ---- Data sources ------------------------------------------------------------

HRESULT VUSKTable::AddToEntry(ChannelEntry& entry, ULONG rtid, const tagVUSKDataSource& source,
                              const tagVUSKQualityDescriptor* quality, OwnedEvent* event, bool ownEvent)
{
    // A source carrying only the alpha plane, or only the picture, can join a held source that
    // lacks it; one with both planes matches by name alone.
    const bool second = (source.planes & VUSK_PLANES_ALPHA) && !(source.planes & VUSK_PLANES_PICTURE);
    const bool first = (source.planes & VUSK_PLANES_PICTURE) && !(source.planes & VUSK_PLANES_ALPHA);
    const uint64_t created = TimeOf(source.createtime);
    for (auto& held : entry.sources) {
        tagVUSKDataSource& w = held->source;
        // Start and duration must agree before names or planes are compared at all.
        if (w.start != source.start || w.duration != source.duration)
            continue;
        bool changed = false;
        bool match = SameNoCase(w.clipname, source.clipname);
        const wchar_t* semicolon = w.clipname ? std::wcschr(w.clipname, L';') : nullptr;
        if (!match && second) {
            // Alpha arriving after its picture: "p.mxf" and "a.mxf" become "p.mxf;a.mxf", and the
            // planes and sizes are added up.
            if ((w.planes & VUSK_PLANES_PICTURE) && !(w.planes & VUSK_PLANES_ALPHA)) {
                Replace(w.clipname, JoinNames(w.clipname, source.clipname));
                w.planes |= source.planes;
                w.clipsize = JoinedSize(w.clipsize, source.clipsize);
                match = changed = true;
            } else if (semicolon) {
                match = true;
                // The held clip has two files already. Another alpha file replaces the back half
                // only when it is newer; an older one still counts as a match and changes nothing.
                if (!SameNoCase(semicolon + 1, source.clipname) && created > TimeOf(w.createtime)) {
                    const std::wstring front(static_cast<const wchar_t*>(w.clipname), semicolon);
                    Replace(w.clipname, JoinNames(front.c_str(), source.clipname));
                    w.createtime = source.createtime;
                    changed = true;
                }
            }
        } else if (!match && first) {
            // The picture arriving second: its name still goes in front, and its media start,
            // offset, owner, quality and LUT replace the alpha file's, so the record describes the
            // picture.
            if ((w.planes & VUSK_PLANES_ALPHA) && !(w.planes & VUSK_PLANES_PICTURE)) {
                Replace(w.clipname, JoinNames(source.clipname, w.clipname));
                w.planes |= source.planes;
                w.clipsize = JoinedSize(w.clipsize, source.clipsize);
                w.mediastart = source.mediastart;
                w.offset = source.offset;
                Replace(w.owner, Copy(source.owner));
                w.qid = source.qid;
                w.rgbLUTid = source.rgbLUTid;
                match = changed = true;
            } else if (semicolon) {
                match = true;
                // The front half, up to the semicolon, is the picture's name; the same rule that
                // the newer file wins applies to it.
                const std::wstring front(static_cast<const wchar_t*>(w.clipname), semicolon);
                if (!SameNoCase(front.c_str(), source.clipname) && created > TimeOf(w.createtime)) {
                    Replace(w.clipname, JoinNames(source.clipname, semicolon + 1));
                    w.createtime = source.createtime;
                    changed = true;
                }
            }
        }
        if (!match)
            continue;
        // Fills a gap only; a media start that is already known is not overwritten.
        if (w.mediastart == 0 && source.mediastart != 0) {
            w.mediastart = source.mediastart;
            changed = true;
        }
        if (!w.owner && source.owner) {
            w.owner = Copy(source.owner);
            changed = true;
        }
        if (rtid != 0 && !HoldsRtid(*held, rtid)) {
            // An adapter that reports a source held for the table takes over the table's place in
            // the list instead of being added beside it.
            auto own = std::find(held->rtids.begin(), held->rtids.end(), kTableRtid);
            if (own != held->rtids.end())
                *own = rtid;
            else
                held->rtids.push_back(rtid);
            // A data source that belonged to the table alone only changes hands.
            if (rtid != kTableRtid && held->rtids.size() > 1)
                changed = true;
        }
        if (created > TimeOf(w.createtime)) {
            w.createtime = source.createtime;
            changed = true;
        }
        // E_ABORT here means that the source was known and nothing changed. Callers treat it as no
        // event and not as an error.
        if (!changed)
            return E_ABORT;
        if (event) {
            // AddOne lets the event's type be set here; AddPath passes no event and announces its
            // sources together.
            if (ownEvent)
                event->type = VUSKChannelEventTypeUpdated;
            event->Add(source, quality);
        }
        return S_FALSE;
    }
    auto wrapper = std::make_unique<DataSourceWrapper>();
    // Thrown rather than returned; AddOne and AddPath catch it and turn it into a result code.
    if (FAILED(VUSKCopyDataSource(wrapper->source, source)))
        throw CVUSKException(E_OUTOFMEMORY, nullptr, L"Could not allocate memory for CVUSKDataSourceWrapper");
    wrapper->rtids.push_back(rtid);
    // Keeps the list ordered by creation time, oldest first. With 10, 20 and 30 held, a new 20
    // goes in just before 30.
    const auto later = std::find_if(entry.sources.begin(), entry.sources.end(),
                                    [&](const auto& held) { return TimeOf(held->source.createtime) > created; });
    entry.sources.insert(later, std::move(wrapper));
    if (event) {
        if (ownEvent)
            event->type = VUSKChannelEventTypeAdded;
        event->Add(source, quality);
    }
    return S_OK;
}

HRESULT VUSKTable::AddOne(ULONG rtid, const tagVUSKChannel& channel, const tagVUSKDataSource& source,
                          const tagVUSKQualityDescriptor& quality)
{
    tagVUSKDataSource named = source;
    // Two forms of one name: the lower-case one is the path map's key, and the one kept with the
    // source retains its case for opening the file.
    const std::wstring path = Normalised(source.clipname);
    const std::wstring kept = StoredName(source.clipname);
    BSTR normal = SysAllocStringLen(kept.c_str(), static_cast<UINT>(kept.size()));
    if (!normal)
        return E_OUTOFMEMORY;
    // Only borrowed: AddToEntry copies what it keeps, so the string is freed below on success and
    // failure alike.
    named.clipname = normal;
    EntryPtr entry;
    ListenerList listeners;
    std::unique_lock table(m_lock);
    entry = GetEntry(channel);
    // Taken before the table lock is released. Entries are dropped under both locks, so this one
    // cannot vanish from the map before the source is in it.
    std::unique_lock entryLock(entry->lock);
    RecordPath(path, channel);
    m_dirty = true;
    listeners = Join(Listeners(*entry), TableListeners());
    table.unlock();
    std::unique_ptr<OwnedEvent> event;
    // Without listeners no event is built, which spares the deep copies; Queue accepts the null
    // pointer.
    if (!listeners.empty())
        event = std::make_unique<OwnedEvent>(VUSKChannelEventTypeAdded, channel);
    HRESULT hr = S_OK;
    // Caught here so that the name is still freed and the entry unlocked in order.
    try {
        hr = AddToEntry(*entry, rtid, named, &quality, event.get(), true);
    } catch (const CVUSKException& error) {
        hr = error.m_sc;
    }
    entryLock.unlock();
    SysFreeString(normal);
    if (SUCCEEDED(hr) && hr != E_ABORT)
        Queue(std::move(event), std::move(listeners));
    return hr;
}

HRESULT VUSKTable::AddDataSource(ULONG rtid, tagVUSKChannel* channel, tagVUSKDataSource* source,
                                 tagVUSKQualityDescriptor* quality)
{
    if (!channel || !source || !quality)
        return E_POINTER;
    if (IsAll(*channel))
        return E_INVALIDARG;
    if (!source->clipname)
        return VUSK_E_NONAME;
    // Works on a copy, so the caller's source does not receive the quality id stored here.
    tagVUSKDataSource stored = *source;
    HRESULT hr = VUSKStoreQualityDescriptor(quality, &stored.qid);
    if (FAILED(hr))
        return hr;
    const HRESULT added = AddOne(rtid, *channel, stored, *quality);
    // A source that was known already is not a failure for the caller, who gets the result of
    // storing the quality instead.
    return FAILED(added) && added != E_ABORT ? added : hr;
}

HRESULT VUSKTable::RemoveDataSource(ULONG rtid, KQMediaType /*type*/, BSTR clipname, ULONG /*planes*/)
{
    if (!clipname)
        return VUSK_E_NONAME;
    const std::wstring name = Normalised(clipname);
    // The path map is searched by the part before the semicolon, while sources are compared with
    // the whole name.
    const std::wstring path = CutAtSemicolon(name);
    std::vector<tagVUSKChannel> channels;
    bool scanning = false;
    {
        std::lock_guard guard(m_lock);
        // Indexing creates an empty record for an unknown path. With no channels allGone stays
        // true, and the record is erased again below.
        channels = m_paths[path];
        scanning = std::find(m_scans.begin(), m_scans.end(), rtid) != m_scans.end();
    }
    std::vector<std::pair<std::unique_ptr<OwnedEvent>, ListenerList>> events;
    bool allGone = true;
    for (const auto& channel : channels) {
        std::unique_lock table(m_lock);
        EntryPtr entry = GetEntry(channel);
        std::lock_guard entryLock(entry->lock);
        ListenerList listeners = Join(Listeners(*entry), TableListeners());
        table.unlock();
        auto event = std::make_unique<OwnedEvent>(VUSKChannelEventTypeRemoved, channel);
        bool everyDeleted = true;
        // Takes one holder off the matching sources: kTableRtid clears all holders, 0 removes
        // none. A source goes when nobody holds it any more.
        const auto pass = [&](ULONG id) {
            everyDeleted = true;
            for (auto it = entry->sources.begin(); it != entry->sources.end();) {
                DataSourceWrapper& wrapper = **it;
                if (!SameNoCase(wrapper.source.clipname, name.c_str())) {
                    ++it;
                    continue;
                }
                if (id == kTableRtid)
                    wrapper.rtids.clear();
                else if (id != 0)
                    wrapper.rtids.erase(std::remove(wrapper.rtids.begin(), wrapper.rtids.end(), id),
                                        wrapper.rtids.end());
                event->Add(wrapper.source, nullptr);
                if (wrapper.rtids.empty()) {
                    it = entry->sources.erase(it);
                } else {
                    everyDeleted = false;
                    ++it;
                }
            }
        };
        pass(rtid);
        // While this adapter is scanning, a source that others still hold is taken away from all
        // of them by a second pass.
        if (!everyDeleted && scanning)
            pass(kTableRtid);
        // A source that some adapter still holds was only changed, so listeners are told of an
        // update and not of a removal.
        event->type = everyDeleted ? VUSKChannelEventTypeRemoved : VUSKChannelEventTypeUpdated;
        allGone = allGone && everyDeleted;
        if (!listeners.empty() && !event->sources.empty())
            events.emplace_back(std::move(event), std::move(listeners));
    }
    {
        std::lock_guard guard(m_lock);
        // The path is forgotten only when no visited channel kept a matching source.
        if (allGone)
            m_paths.erase(path);
        m_dirty = true;
    }
    for (auto& [event, listeners] : events)
        Queue(std::move(event), std::move(listeners));
    return S_OK;
}

bool VUSKTable::Unregister(ChannelEntry& entry, ULONG rtid, bool keep, OwnedEvent& event)
{
    bool listed = false;
    for (auto it = entry.sources.begin(); it != entry.sources.end();) {
        DataSourceWrapper& wrapper = **it;
        auto held = std::find(wrapper.rtids.begin(), wrapper.rtids.end(), rtid);
        if (held == wrapper.rtids.end()) {
            ++it;
            continue;
        }
        // With keep, the adapter's place passes to the table, so the source stays and no event is
        // made. When the table holds it already, the adapter is simply removed.
        if (keep && !HoldsRtid(wrapper, kTableRtid)) {
            *held = kTableRtid;
            ++it;
            continue;
        }
        wrapper.rtids.erase(held);
        event.Add(wrapper.source, nullptr);
        listed = true;
        if (wrapper.rtids.empty())
            it = entry.sources.erase(it);
        else
            ++it;
    }
    return listed;
}

void VUSKTable::Purge(ULONG rtid, bool keep)
{
    std::vector<std::pair<std::unique_ptr<OwnedEvent>, ListenerList>> events;
    {
        // One lock spans all entries; the events are gathered and queued after it is released.
        std::lock_guard guard(m_lock);
        const ListenerList table = TableListeners();
        for (const auto& entry : AllEntries()) {
            std::lock_guard entryLock(entry->lock);
            auto event = std::make_unique<OwnedEvent>(VUSKChannelEventTypeRemoved, entry->channel);
            // Bit 4 of the flags keeps the sources of a leaving adapter, whatever the caller asked
            // for.
            if (Unregister(*entry, rtid, keep || (m_flags & 4), *event))
                events.emplace_back(std::move(event), Join(Listeners(*entry), table));
            // An entry with listeners stays even when empty, so their registration is not lost.
            if (entry->sources.empty() && Listeners(*entry).empty())
                DropEntry(entry->channel);
        }
    }
    for (auto& [event, listeners] : events)
        Queue(std::move(event), std::move(listeners));
}

HRESULT VUSKTable::ClearChannelOfAdapter(tagVUSKChannel* channel, ULONG rtid)
{
    if (!channel)
        return E_POINTER;
    // While the table is loading, nothing is cleared; the null channel holds no sources of its
    // own.
    if (m_loading || IsTable(*channel))
        return S_OK;
    if (IsAll(*channel)) {
        // For the wildcard the media type serves as a switch: KQ_MT_NONE asks to keep the sources
        // for the table.
        Purge(rtid, channel->type == KQ_MT_NONE);
        return S_OK;
    }
    std::unique_lock table(m_lock);
    EntryPtr entry = GetEntry(*channel);
    std::unique_lock entryLock(entry->lock);
    const bool keep = (m_flags & 4) != 0;
    ListenerList listeners = Join(Listeners(*entry), TableListeners());
    table.unlock();
    auto event = std::make_unique<OwnedEvent>(VUSKChannelEventTypeRemoved, *channel);
    const bool listed = Unregister(*entry, rtid, keep, *event);
    entryLock.unlock();
    if (listed)
        Queue(std::move(event), std::move(listeners));
    return S_OK;
}

HRESULT VUSKTable::AddPath(ULONG rtid, tagVUSKChannelEvent& event)
{
    if (IsAll(event.channel))
        return E_INVALIDARG;
    // The event's qualities are stored first, since the loop below looks each source's quality up
    // by id. A failure here leaves the table unchanged.
    for (uint32_t i = 0; i < event.aqual.count && event.aqual.pquals; ++i) {
        GUID qid{};
        const HRESULT hr = VUSKStoreQualityDescriptor(&event.aqual.pquals[i], &qid);
        if (FAILED(hr))
            return hr;
    }
    std::unique_lock table(m_lock);
    EntryPtr entry = GetEntry(event.channel);
    std::unique_lock entryLock(entry->lock);
    std::vector<std::wstring> names(event.adsrc.count);
    for (uint32_t i = 0; i < event.adsrc.count; ++i) {
        // A source without a name is logged and skipped here and again in the loop below; the
        // others are still added.
        if (!event.adsrc.pdsrcs[i].clipname) {
            LogEvent(static_cast<DWORD>(VUSK_E_NONAME), L"<empty>");
            continue;
        }
        names[i] = Normalised(event.adsrc.pdsrcs[i].clipname);
        // The paths are recorded while the table lock is held, because the sources themselves are
        // added after it is released.
        RecordPath(names[i], event.channel);
    }
    m_dirty = true;
    ListenerList listeners = Join(Listeners(*entry), TableListeners());
    table.unlock();
    auto gathered = std::make_unique<OwnedEvent>(VUSKChannelEventTypeAdded, event.channel);
    bool any = false;
    HRESULT hr = S_OK;
    try {
        for (uint32_t i = 0; i < event.adsrc.count; ++i) {
            const tagVUSKDataSource& source = event.adsrc.pdsrcs[i];
            if (!source.clipname)
                continue;
            tagVUSKQualityDescriptor quality{};
            GUID qid = source.qid;
            hr = GetQualityDescriptor(event.channel.type, &qid, &quality);
            // An unknown quality ends the loop with its error. Sources added before it stay, and
            // they are announced.
            if (FAILED(hr))
                break;
            tagVUSKDataSource named = source;
            const std::wstring kept = StoredName(source.clipname);
            BSTR normal = SysAllocStringLen(kept.c_str(), static_cast<UINT>(kept.size()));
            if (!normal)
                throw CVUSKException(E_OUTOFMEMORY, nullptr, L"Could not allocate memory for CVUSKDataSourceWrapper");
            named.clipname = normal;
            // No event is passed: one event gathers all the sources of this call and keeps the
            // type Added, even when some were only updated.
            const HRESULT added = AddToEntry(*entry, rtid, named, &quality, nullptr, false);
            if (added == S_OK || added == S_FALSE) {
                gathered->Add(named, &quality);
                any = true;
            }
            SysFreeString(normal);
            hr = S_OK;
        }
    } catch (const CVUSKException& error) {
        hr = error.m_sc;
    }
    entryLock.unlock();
    if (any)
        Queue(std::move(gathered), std::move(listeners));
    return hr;
}

HRESULT VUSKTable::RemovePath(ULONG rtid, tagVUSKChannelEvent& event)
{
    HRESULT hr = S_OK;
    bool unknown = false;
    for (uint32_t i = 0; i < event.adsrc.count; ++i) {
        const tagVUSKDataSource& source = event.adsrc.pdsrcs[i];
        // A joined name is looked up and removed by its first half; a missing name becomes the
        // empty path.
        const std::wstring path = CutAtSemicolon(Normalised(source.clipname));
        bool known = false;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_paths.find(path);
            known = found != m_paths.end() && !found->second.empty();
        }
        if (!known) {
            unknown = true;
            continue;
        }
        BSTR name = SysAllocStringLen(path.c_str(), static_cast<UINT>(path.size()));
        hr = RemoveDataSource(rtid, static_cast<KQMediaType>(event.type), name, source.planes);
        SysFreeString(name);
    }
    // One unknown path is enough to forward the whole event, known sources included, to the table
    // listeners. Listeners of the channel itself do not get this copy.
    if (unknown) {
        auto all = std::make_unique<OwnedEvent>(event.type, event.channel);
        for (uint32_t i = 0; i < event.adsrc.count; ++i)
            all->Add(event.adsrc.pdsrcs[i], nullptr);
        Queue(std::move(all), TableListeners());
    }
    return hr;
}

HRESULT VUSKTable::ProcessChannelEvent(ULONG rtid, tagVUSKChannelEvent* event)
{
    if (!event)
        return E_POINTER;
    switch (event->type) {
    case VUSKChannelEventTypeAdded:
    case VUSKChannelEventTypeUpdated: return AddPath(rtid, *event);
    case VUSKChannelEventTypeRemoved: return RemovePath(rtid, *event);
    case VUSKChannelEventTypeReset: {
        // The adapter's old sources go first, or those arriving with the reset would be cleared as
        // well. The result of clearing is returned only when the event brings no sources.
        const HRESULT cleared = ClearChannelOfAdapter(&event->channel, rtid);
        if (event->adsrc.count == 0)
            return cleared;
        return AddPath(rtid, *event);
    }
    }
    return S_OK;
}

// ---- Listeners ---------------------------------------------------------------

HRESULT VUSKTable::RegisterWith(IVUSKTableAdapter* adapter, const tagVUSKChannel& channel)
{
    // The adapter gets a copy because it takes a pointer it could write through.
    tagVUSKChannel copy = channel;
    const HRESULT hr = adapter->Register(&copy);
    // An adapter that does not implement registration is treated as registered.
    if (FAILED(hr) && hr != E_NOTIMPL) {
        LogRegisterFailure(adapter);
        return hr;
    }
    return S_OK;
}

HRESULT VUSKTable::SendState(const tagVUSKChannel& channel, IVUSKChannelListener* listener)
{
    std::vector<EntryPtr> entries;
    {
        // The entries are collected under the lock, and the listener is called later with no lock
        // held.
        std::lock_guard guard(m_lock);
        if (IsTable(channel))
            entries = AllEntries();
        else
            entries.push_back(GetEntry(channel));
    }
    for (const auto& entry : entries) {
        OwnedEvent event(VUSKChannelEventTypeReset, entry->channel);
        {
            std::lock_guard entryLock(entry->lock);
            for (const auto& wrapper : entry->sources) {
                tagVUSKQualityDescriptor quality{};
                GUID qid = wrapper->source.qid;
                // A source whose quality is unknown is still sent, just without a descriptor.
                const bool known = SUCCEEDED(GetQualityDescriptor(entry->channel.type, &qid, &quality));
                event.Add(wrapper->source, known ? &quality : nullptr);
            }
        }
        tagVUSKChannelEvent record = event.Copy();
        const HRESULT hr = listener->ChannelReset(record);
        VUSKReleaseChannelEvent(record);
        // The first refusal ends the series, and AddChannelListener then takes the listener out
        // again.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT VUSKTable::AddChannelListener(tagVUSKChannel* channel, long sendReset, LPWSTR id,
                                      IVUSKChannelListener* listener)
{
    if (!channel || !listener)
        return E_POINTER;
    if (IsAll(*channel))
        return E_INVALIDARG;
    if (!id)
        return E_POINTER;
    ListenerEntry added;
    added.listener = platform::ComPtr<IVUSKChannelListener>(listener);
    // The result is not checked: a listener without the batch interface leaves the pointer empty,
    // and Flush then calls it event by event.
    listener->QueryInterface(IID_IVUSKChannelListener2, added.batch.put_void());
    added.id = id;
    const bool table = IsTable(*channel);
    AdapterList adapters;
    {
        std::lock_guard guard(m_lock);
        // The first listener of a channel, or of the table, makes the adapters register. The flag
        // is set before they are called, so a second listener does not repeat it.
        bool& flag = table ? m_tableRegistered : GetEntry(*channel)->registered;
        if (!flag)
            adapters = m_adapters;
        flag = true;
    }
    for (const auto& adapter : adapters)
        RegisterWith(adapter.get(), *channel);
    {
        std::lock_guard guard(m_lock);
        // The entry is looked up again because the lock was free while the adapters ran and it may
        // have been dropped.
        std::mutex& lock = table ? m_tableListenersLock : GetEntry(*channel)->listenersLock;
        ListenerList& list = table ? m_tableListeners : GetEntry(*channel)->listeners;
        std::lock_guard listeners(lock);
        // A second listener with an id already in the list is not added; the first one stays.
        if (std::none_of(list.begin(), list.end(), [&](const auto& held) { return held.id == added.id; }))
            list.push_back(added);
    }
    if (sendReset) {
        const HRESULT hr = SendState(*channel, listener);
        if (FAILED(hr)) {
            RemoveChannelListener(channel, id, listener);
            return hr;
        }
    }
    return S_OK;
}

HRESULT VUSKTable::RemoveChannelListener(tagVUSKChannel* channel, LPWSTR id, IVUSKChannelListener* listener)
{
    if (!channel || !id)
        return E_POINTER;
    if (IsAll(*channel)) {
        // The channels are copied first, since each recursive call may drop its entry from the
        // map.
        std::vector<tagVUSKChannel> channels;
        {
            std::lock_guard guard(m_lock);
            for (const auto& entry : AllEntries())
                channels.push_back(entry->channel);
        }
        for (auto& each : channels)
            RemoveChannelListener(&each, id, listener);
        // A zeroed channel has the null id, so this last call removes the listener from the
        // table's own list.
        tagVUSKChannel table{};
        return RemoveChannelListener(&table, id, listener);
    }
    const bool table = IsTable(*channel);
    AdapterList adapters;
    bool emptied = false;
    {
        std::lock_guard guard(m_lock);
        EntryPtr entry = table ? nullptr : FindEntry(*channel);
        if (!table && !entry)
            return S_OK;
        std::mutex& lock = table ? m_tableListenersLock : entry->listenersLock;
        ListenerList& list = table ? m_tableListeners : entry->listeners;
        bool& flag = table ? m_tableRegistered : entry->registered;
        std::lock_guard listeners(lock);
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& held) { return held.id == id; }),
                   list.end());
        // Adapters are told only when the last listener has left; clearing the flag lets the next
        // listener register them again.
        if (list.empty() && before != 0 && flag) {
            flag = false;
            emptied = true;
            adapters = m_adapters;
        }
    }
    // After the listener has left the list, so no new event can name it, and before the adapters'
    // sources are cleared below.
    ForgetQueuedEvents(*channel, id);
    for (size_t i = 0; i < adapters.size(); ++i) {
        tagVUSKChannel copy = *channel;
        const HRESULT hr = adapters[i]->Revoke(&copy);
        if (SUCCEEDED(hr)) {
            ULONG rtid = 0;
            if (SUCCEEDED(adapters[i]->GetRuntimeId(&rtid)))
                ClearChannelOfAdapter(&copy, rtid);
        } else if (hr != E_NOTIMPL) {
            LogAdapterFailure(L"Failed while revoking adapter (index) %ld", i);
        }
    }
    if (emptied && !table) {
        std::lock_guard guard(m_lock);
        // Looked up anew, since the locks were free meanwhile. The pointer is declared before the
        // lock guard, so the entry outlives its own lock when dropped.
        EntryPtr entry = FindEntry(*channel);
        if (entry) {
            std::lock_guard entryLock(entry->lock);
            if (entry->sources.empty() && Listeners(*entry).empty())
                DropEntry(*channel);
        }
    }
    return S_OK;
}

// ---- Lookups -----------------------------------------------------------------

HRESULT VUSKTable::LookupChannel(const tagVUSKChannel& channel, const tagVUSKLookupCriteria& criteria,
                                 tagVUSKLookupResult* result, bool ask)
{
    if (IsAll(channel) || IsTable(channel))
        return E_INVALIDARG;
    if (!result)
        return E_POINTER;
    *result = {};
    std::vector<tagVUSKDataSource> found;
    bool unheard = false;
    HRESULT hr = S_OK;
    {
        std::unique_lock table(m_lock);
        EntryPtr entry = GetEntry(channel);
        // Taken before the table lock is released, so other channels stay usable while this one is
        // searched.
        std::lock_guard entryLock(entry->lock);
        table.unlock();
        for (const auto& wrapper : entry->sources) {
            const tagVUSKDataSource& source = wrapper->source;
            // A null quality id in the criteria accepts any quality.
            if (criteria.qid != GUID_NULL && source.qid != criteria.qid)
                continue;
            tagVUSKQualityDescriptor quality{};
            GUID qid = source.qid;
            hr = GetQualityDescriptor(channel.type, &qid, &quality);
            if (FAILED(hr))
                break;
            const double rate = VUSKGetQualitySampleRate(quality);
            // The window is in seconds and a source in samples, so it is converted at the rate of
            // each source's own quality.
            const int64_t start = ToSamples(criteria.start, rate);
            const int64_t stop = ToSamples(criteria.stop, rate);
            // The ends are exclusive: a window that only touches a source does not select it.
            if (!(stop > source.start && start < source.start + source.duration))
                continue;
            tagVUSKDataSource piece = source;
            if (start > piece.start) {
                // The piece is cut to the window. A source at 100 lasting 50 with the window 120
                // to 140 gets offset + 20, duration 30 and start 120, then duration 20. The start
                // changes last because the other two use its old value.
                piece.offset += start - piece.start;
                piece.duration -= start - piece.start;
                piece.start = start;
            }
            if (stop < piece.start + piece.duration)
                piece.duration = stop - piece.start;
            found.push_back(piece);
        }
        // Adapters report changes for channels with listeners. For a channel without any the table
        // may be behind, so the adapters are asked as well.
        unheard = Listeners(*entry).empty();
        if (SUCCEEDED(hr) && !found.empty()) {
            // Copied while the entry still holds the names the pieces point at.
            result->adsrc.pdsrcs = VUSKDuplicateDataSources(found.data(), static_cast<uint32_t>(found.size()));
            if (!result->adsrc.pdsrcs)
                hr = E_OUTOFMEMORY;
            else
                result->adsrc.count = static_cast<uint32_t>(found.size());
        }
    }
    if (FAILED(hr))
        return hr;
    if (ask && unheard) {
        const AdapterList adapters = Adapters();
        for (size_t i = 0; i < adapters.size(); ++i) {
            platform::ComPtr<IVUSKTableInspector> inspector;
            // Adapters without the inspector interface are passed over, and one that fails does
            // not spoil the answers of the others.
            if (FAILED(adapters[i]->QueryInterface(IID_IVUSKTableInspector, inspector.put_void())))
                continue;
            tagVUSKLookupResult answer{};
            tagVUSKChannel copy = channel;
            tagVUSKLookupCriteria asked = criteria;
            if (FAILED(inspector->Lookup(&copy, &asked, &answer))) {
                LogAdapterFailure(L"Failed while Lookup()ing adapter (index) %ld", i);
                continue;
            }
            MergeInto(*result, answer);
        }
    }
    // S_FALSE tells Lookup2 that this channel still has to be put to the adapters.
    return unheard && !ask ? S_FALSE : S_OK;
}

HRESULT VUSKTable::Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result)
{
    if (!channel || !criteria)
        return E_POINTER;
    return LookupChannel(*channel, *criteria, result, true);
}

HRESULT VUSKTable::Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                           tagVUSKLookupResult* results)
{
    if (!criteria || (count && (!channels || !results)))
        return E_POINTER;
    // Two parallel lists: the channels to ask about and their places in the results. If channels 1
    // and 3 are unheard, the adapter's second answer belongs to results[3].
    std::vector<tagVUSKChannel> unheard;
    std::vector<ULONG> where;
    for (ULONG i = 0; i < count; ++i) {
        const HRESULT hr = LookupChannel(channels[i], *criteria, &results[i], false);
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE) {
            unheard.push_back(channels[i]);
            where.push_back(i);
        }
    }
    if (unheard.empty())
        return S_OK;
    const AdapterList adapters = Adapters();
    for (size_t i = 0; i < adapters.size(); ++i) {
        platform::ComPtr<IVUSKTableInspector2> inspector;
        if (FAILED(adapters[i]->QueryInterface(IID_IVUSKTableInspector2, inspector.put_void())))
            continue;
        std::vector<tagVUSKLookupResult> answers(unheard.size());
        // All unheard channels go to an adapter in a single call, unlike Lookup, which asks about
        // one channel.
        if (FAILED(inspector->Lookup2(criteria, static_cast<ULONG>(unheard.size()), unheard.data(), answers.data()))) {
            LogAdapterFailure(L"Failed while Lookup2()ing adapter (index) %ld", i);
            // A failed call may have filled some answers, so all of them are released. After
            // success, MergeInto releases each one.
            for (auto& answer : answers)
                VUSKReleaseLookupResult(answer);
            continue;
        }
        for (size_t j = 0; j < answers.size(); ++j)
            MergeInto(results[where[j]], answers[j]);
    }
    return S_OK;
}

HRESULT VUSKTable::GetChannelEnum(ULONG mediatype, IEnumVUSKChannel** channels)
{
    if (!channels)
        return E_POINTER;
    return CreateChannelEnum(this, mediatype, nullptr, IID_IEnumVUSKChannel, reinterpret_cast<void**>(channels));
}

} // namespace vusk
