/*
 * Runs queued buffers through their clients on a worker thread, one per accumulator slot, with
 * slots shared by the whole process. A CAsyncNode registers itself and gets a client id; AddBuffer
 * then files buffers by time and wakes MainLoop, which picks a client and calls its ExecuteAsync,
 * and the client pulls its input back out with GetBuffer or GetBufferAtTime. g_slotsLock guards
 * the slots and is taken before an accumulator's m_dataLock, which guards clients and queues.
 * m_executionLock is held around each execution and is also taken before m_dataLock. A node leaves
 * through DoneWithAccumulator, and the last user to go deletes the accumulator.
 */
#include <vintrel/buffer_accumulator.h>
#include <vintrel/exec_node.h>

#include <corbel/message_box.h>
#include <platform/text.h>
#include <platform/winuser.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cwchar>
#include <set>
#include <system_error>

namespace {

std::mutex g_slotsLock;
CBufferAccumulator* g_slots[4] = {};

constexpr ULONG kInfinite = 0xFFFFFFFFu;

} // namespace

bool CBufferAccumulator::s_bGoingForward = true;
ULONG CBufferAccumulator::s_dwSleepTime = 10;

CBufferAccumulator::CBufferAccumulator(AccumulatorID id) : m_id(id)
{
}

// Must not run on the worker thread, which it joins.
CBufferAccumulator::~CBufferAccumulator()
{
    {
        // The flag is set under the lock the loop waits with, so the loop cannot miss it between
        // testing its condition and going to sleep.
        std::lock_guard guard(m_dataLock);
        m_stop = true;
    }
    m_wake.notify_all();
    // The loop leaves at its next wake-up; the thread is joined, never left running.
    if (m_thread.joinable())
        m_thread.join();
    // The queues are emptied after the join, when the loop can no longer be using a client.
    std::lock_guard guard(m_dataLock);
    for (auto& [id, d] : m_clients) {
        ClearQueue(d);
        if (d.exec)
            d.exec->Release();
    }
    m_clients.clear();
}

HRESULT CBufferAccumulator::SpawnThread()
{
    try {
        m_thread = std::thread([this] { MainLoop(); });
    } catch (const std::system_error& e) {
        const int code = e.code().value();
        // Packs the system error into a failing HRESULT: code 11 becomes 0x8007000B. A code of
        // zero or less has no such form and gives E_FAIL.
        return code > 0 ? static_cast<HRESULT>(0x80070000u | static_cast<ULONG>(code & 0xFFFF)) : E_FAIL;
    }
    return S_OK;
}

// Finds or creates the accumulator for id and adds exec as a client. The outputs get their failure
// values, null and -1, before the arguments are checked. g_slotsLock is held throughout, so two
// callers cannot both create the same slot or catch it half deleted.
HRESULT CBufferAccumulator::Register(AccumulatorID id, ULONG inputs, IKQHwAsynchronousExecution* exec, ULONG* clientId,
                                     CBufferAccumulator** out)
{
    if (out)
        *out = nullptr;
    if (clientId)
        *clientId = static_cast<ULONG>(-1);
    if (!exec || !clientId || !out || (id != 0 && id != 1))
        return E_INVALIDARG;
    std::lock_guard slots(g_slotsLock);
    CBufferAccumulator*& slot = g_slots[id];
    if (!slot) {
        auto* created = new (std::nothrow) CBufferAccumulator(id);
        if (!created)
            return E_OUTOFMEMORY;
        const HRESULT hr = created->SpawnThread();
        if (FAILED(hr)) {
            delete created;
            return hr;
        }
        slot = created;
    }
    const HRESULT hr = slot->AddUser(inputs, exec, clientId);
    if (FAILED(hr)) {
        // An accumulator just created for this caller has no users if AddUser failed, so it is
        // taken down again; one with other users stays.
        bool unused;
        {
            // The guard must end before the delete below, since the mutex is a member of the
            // object and its destructor locks it.
            std::lock_guard guard(slot->m_dataLock);
            unused = slot->m_users <= 0;
        }
        if (unused) {
            delete slot;
            slot = nullptr;
        }
        return hr;
    }
    *out = slot;
    return hr;
}

// Creates both accumulators ahead of use and counts one extra user on each, which keeps the
// threads alive when the last client leaves. UnloadAccumulators gives that user back.
HRESULT CBufferAccumulator::PreLoadAccumulators()
{
    std::lock_guard slots(g_slotsLock);
    for (int id = 0; id < 2; ++id) {
        CBufferAccumulator*& slot = g_slots[id];
        if (!slot) {
            auto* created = new (std::nothrow) CBufferAccumulator(static_cast<AccumulatorID>(id));
            if (!created)
                return E_OUTOFMEMORY;
            const HRESULT hr = created->SpawnThread();
            if (FAILED(hr)) {
                delete created;
                return hr;
            }
            slot = created;
        }
        std::lock_guard guard(slot->m_dataLock);
        ++slot->m_users;
    }
    return S_OK;
}

// Takes one user off each existing slot, whoever added it, so a call has to be paired with an
// earlier PreLoadAccumulators. A slot that still has clients survives until they unregister.
HRESULT CBufferAccumulator::UnloadAccumulators()
{
    std::lock_guard slots(g_slotsLock);
    for (auto& slot : g_slots) {
        if (!slot)
            continue;
        LONG users;
        {
            std::lock_guard guard(slot->m_dataLock);
            users = --slot->m_users;
        }
        if (users <= 0) {
            delete slot;
            slot = nullptr;
        }
    }
    return S_OK;
}

LONG CBufferAccumulator::GetMaxQueueSize()
{
    std::lock_guard slots(g_slotsLock);
    LONG largest = 0;
    for (auto* slot : g_slots)
        if (slot)
            largest = std::max(largest, slot->GetMaxClientSize());
    return largest;
}

// The direction is shared by all accumulators. It steers where later buffers are inserted and
// which client goes first; queues already filled are not sorted again.
void CBufferAccumulator::SetForward(bool forward)
{
    s_bGoingForward = forward;
}

void CBufferAccumulator::SetSleepTime(ULONG milliseconds)
{
    s_dwSleepTime = milliseconds;
}

// The caller holds m_dataLock and uses the pointer only while holding it, since RemoveUser may
// erase the entry.
CBufferAccumulator::sExecutorDescriptor* CBufferAccumulator::Find(ULONG client)
{
    const auto it = m_clients.find(client);
    return it == m_clients.end() ? nullptr : &it->second;
}

// A held buffer is queued but has no content to process yet. A null buffer is not held: it counts
// as ready and is delivered as null.
bool CBufferAccumulator::IsHeld(IKQLHwBuffer* buffer)
{
    if (!buffer)
        return false;
    const HRESULT status = buffer->GetStatus();
    return status == KQHW_E_EMPTY || status == KQHW_E_NOT_READY;
}

void CBufferAccumulator::ClearQueue(sExecutorDescriptor& d)
{
    for (Entry& e : d.queue)
        if (e.buffer)
            e.buffer->Release();
    d.queue.clear();
}

// Queues a buffer, taking a reference that later passes to whoever dequeues it. A null buffer is
// accepted and still takes a place in the queue.
HRESULT CBufferAccumulator::AddBuffer(ULONG client, IKQLHwBuffer* buffer, int input, int64_t time)
{
    {
        std::lock_guard guard(m_dataLock);
        sExecutorDescriptor* d = Find(client);
        if (!d)
            return E_INVALIDARG;
        if (buffer)
            buffer->AddRef();
        // Orders by time in the playing direction, then by input; an equal entry goes behind those
        // already there. Going forward, adding time 10 input 0 to (10,0) (10,1) (20,0) puts it
        // between the first two.
        auto comesAfter = [&](const Entry& e) {
            if (e.time != time)
                return s_bGoingForward ? e.time > time : e.time < time;
            return e.input > input;
        };
        const auto at = std::find_if(d->queue.begin(), d->queue.end(), comesAfter);
        d->queue.insert(at, Entry{buffer, input, time});
        // Signalled even if the client still lacks inputs; MainLoop checks that and clears the
        // flag if it cannot run.
        d->signalled = true;
    }
    m_wake.notify_all();
    return S_OK;
}

// Takes the front buffer, and the caller receives the queue's reference. S_FALSE means empty or
// stopped; a held front buffer stays queued and its status is returned.
HRESULT CBufferAccumulator::GetBuffer(ULONG client, IKQLHwBuffer** out, int64_t* time)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (time)
        *time = 0;
    std::lock_guard guard(m_dataLock);
    sExecutorDescriptor* d = Find(client);
    if (!d)
        return E_INVALIDARG;
    if (d->queue.empty() || !d->active) {
        // With nothing to deliver the signal has to go, or MainLoop's wait would return at once
        // again and again.
        d->signalled = false;
        return S_FALSE;
    }
    Entry& first = d->queue.front();
    if (IsHeld(first.buffer)) {
        d->signalled = false;
        return first.buffer->GetStatus();
    }
    *out = first.buffer;
    if (time)
        *time = first.time;
    d->queue.pop_front();
    if (d->queue.empty())
        d->signalled = false;
    return S_OK;
}

// Takes the first entry with exactly this time and input, wherever it stands in the queue. If none
// matches, the result is S_OK with *out null, so callers have to test the pointer.
HRESULT CBufferAccumulator::GetBufferAtTime(ULONG client, int64_t time, int input, IKQLHwBuffer** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    std::lock_guard guard(m_dataLock);
    sExecutorDescriptor* d = Find(client);
    if (!d)
        return E_INVALIDARG;
    if (d->queue.empty() || !d->active) {
        d->signalled = false;
        return S_FALSE;
    }
    for (auto it = d->queue.begin(); it != d->queue.end(); ++it) {
        if (it->time != time || it->input != input)
            continue;
        if (IsHeld(it->buffer)) {
            d->signalled = false;
            return it->buffer->GetStatus();
        }
        *out = it->buffer;
        d->queue.erase(it);
        if (d->queue.empty())
            d->signalled = false;
        return S_OK;
    }
    return S_OK;
}

// Returns -1 for an unknown client. With realOnly set, held buffers are left out while null
// entries still count.
LONG CBufferAccumulator::GetNbrOfBuffers(ULONG client, int realOnly)
{
    std::lock_guard guard(m_dataLock);
    sExecutorDescriptor* d = Find(client);
    if (!d)
        return -1;
    if (!realOnly)
        return static_cast<LONG>(d->queue.size());
    return static_cast<LONG>(
        std::count_if(d->queue.begin(), d->queue.end(), [](const Entry& e) { return !IsHeld(e.buffer); }));
}

// Tells whether the leading time in the queue has entries from enough different inputs. With two
// inputs, (10,0) (10,0) (10,1) is ready, while (10,0) (20,1) is not, as the scan stops where the
// time changes. With skipEmpty, held buffers are passed over and the first remaining entry sets
// the time.
bool CBufferAccumulator::AllInputsReady(const sExecutorDescriptor& d, bool skipEmpty)
{
    if (d.inputs == 0)
        return true;
    std::set<int> seen;
    bool haveTime = false;
    int64_t fixed = 0;
    for (const Entry& e : d.queue) {
        if (skipEmpty && IsHeld(e.buffer))
            continue;
        if (!haveTime) {
            haveTime = true;
            fixed = e.time;
        } else if (e.time != fixed) {
            break;
        }
        seen.insert(e.input);
        if (seen.size() >= d.inputs)
            return true;
    }
    return false;
}

// True implies a non-empty queue, which FindClientToExecute relies on when it reads the front
// entry.
bool CBufferAccumulator::EnoughInputToRun(const sExecutorDescriptor& d)
{
    if (!d.active)
        return false;
    // Held buffers count here, so a client may be run before its front buffer is ready; GetBuffer
    // then hands it the status.
    if (d.inputs > 1)
        return d.queue.size() >= d.inputs && AllInputsReady(d, false);
    return !d.queue.empty();
}

bool CBufferAccumulator::AllInputsFilled(ULONG client)
{
    std::lock_guard guard(m_dataLock);
    sExecutorDescriptor* d = Find(client);
    return d ? AllInputsReady(*d, true) : false;
}

HRESULT CBufferAccumulator::ClearBufferList(ULONG client)
{
    std::lock_guard guard(m_dataLock);
    sExecutorDescriptor* d = Find(client);
    if (!d)
        return E_INVALIDARG;
    ClearQueue(*d);
    return S_OK;
}

// The queue is kept but no longer served: GetBuffer answers S_FALSE and MainLoop skips the client.
// AddUser is what sets active, so a stopped client has to register again.
HRESULT CBufferAccumulator::StopClient(ULONG client)
{
    std::lock_guard guard(m_dataLock);
    sExecutorDescriptor* d = Find(client);
    if (!d)
        return E_INVALIDARG;
    d->active = false;
    return S_OK;
}

LONG CBufferAccumulator::GetMaxClientSize()
{
    std::lock_guard guard(m_dataLock);
    size_t largest = 0;
    for (const auto& [id, d] : m_clients)
        largest = std::max(largest, d.queue.size());
    return static_cast<LONG>(largest);
}

HRESULT CBufferAccumulator::AddUser(ULONG inputs, IKQHwAsynchronousExecution* exec, ULONG* clientId)
{
    {
        std::lock_guard guard(m_dataLock);
        // One execution object may be a client of this accumulator just once.
        for (const auto& [id, d] : m_clients)
            if (d.exec == exec)
                return E_FAIL;
        // The search moves on from the last id given, so a freed id is not reused at once. -1 is
        // skipped because it stands for no client: after 0xFFFFFFFE the next id tried is 0.
        ULONG id = m_nextClientId;
        while (id == static_cast<ULONG>(-1) || m_clients.count(id))
            ++id;
        m_nextClientId = id + 1;
        sExecutorDescriptor& d = m_clients[id];
        d.exec = exec;
        exec->AddRef();
        d.inputs = inputs;
        d.active = true;
        *clientId = id;
        ++m_users;
        m_clientsChanged = true;
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CBufferAccumulator::RemoveUser(ULONG client)
{
    IKQHwAsynchronousExecution* exec = nullptr;
    {
        std::lock_guard guard(m_dataLock);
        sExecutorDescriptor* d = Find(client);
        if (!d)
            return E_INVALIDARG;
        ClearQueue(*d);
        exec = d->exec;
        m_clients.erase(client);
        m_clientsChanged = true;
    }
    m_wake.notify_all();
    // Released after m_dataLock is let go, because the last release may run the client's
    // destructor, which is free to call back in.
    if (exec)
        exec->Release();
    return S_OK;
}

// Drops one user and deletes the accumulator with the last. Nothing may touch the object after
// this call, and it must not come from the worker thread, which the destructor joins.
void CBufferAccumulator::ReleaseUser()
{
    // Held until the slot is cleared, so Register cannot pick up an accumulator that is about to
    // be deleted.
    std::lock_guard slots(g_slotsLock);
    LONG users;
    {
        std::lock_guard guard(m_dataLock);
        users = --m_users;
    }
    if (users <= 0) {
        if (g_slots[m_id] == this)
            g_slots[m_id] = nullptr;
        delete this;
    }
}

HRESULT CBufferAccumulator::Unregister(ULONG client, CBufferAccumulator** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    HRESULT hr;
    {
        // Waits for a running ExecuteAsync to finish; once the client is removed under this lock,
        // the loop cannot call it again.
        std::lock_guard exec(m_executionLock);
        hr = RemoveUser(client);
    }
    ReleaseUser();
    return hr;
}

// Picks the runnable client whose front buffer is earliest, or latest when going backward. The
// candidate comes back unchecked if there is at most one client or none can run, so MainLoop tests
// it again. The caller holds m_dataLock.
LONG CBufferAccumulator::FindClientToExecute(LONG candidate)
{
    if (m_clients.size() <= 1)
        return candidate;
    LONG chosen = candidate;
    int64_t chosenTime = -1;
    for (const auto& [id, d] : m_clients) {
        if (!EnoughInputToRun(d))
            continue;
        const int64_t t = d.queue.front().time;
        // -1 marks that nothing is chosen yet. On equal times the first client seen wins going
        // forward and the last one going backward.
        const bool better = chosenTime == -1 || (s_bGoingForward ? t < chosenTime : t >= chosenTime);
        if (better) {
            chosen = static_cast<LONG>(id);
            chosenTime = t;
        }
    }
    return chosen;
}

void CBufferAccumulator::ResetAll()
{
    std::lock_guard guard(m_dataLock);
    for (auto& [id, d] : m_clients)
        d.signalled = false;
}

// Reports whether a client could run now and, if asked, signals those that can. The caller holds
// m_dataLock.
bool CBufferAccumulator::MorePendingBuffers(bool signal)
{
    bool more = false;
    for (auto& [id, d] : m_clients) {
        if (EnoughInputToRun(d)) {
            more = true;
            if (signal)
                d.signalled = true;
        }
    }
    return more;
}

void CBufferAccumulator::MainLoop()
{
    ULONG timeout = kInfinite;
    // Kept across passes: after a timeout no new choice is made and the previous client is tried
    // again.
    LONG chosen = -1;
    for (;;) {
        LONG candidate = -1;
        bool timedOut = false;
        {
            std::unique_lock lock(m_dataLock);
            auto woken = [&] {
                if (m_stop || m_clientsChanged)
                    return true;
                for (const auto& [id, d] : m_clients)
                    if (d.signalled)
                        return true;
                return false;
            };
            if (timeout == kInfinite)
                m_wake.wait(lock, woken);
            else if (!m_wake.wait_for(lock, std::chrono::milliseconds(timeout), woken))
                timedOut = true;
            if (m_stop)
                return;
            // After a client joins or leaves, the next wait has a zero timeout. If nobody is
            // signalled it times out at once, and MorePendingBuffers then signals the clients that
            // can run.
            if (!timedOut && m_clientsChanged) {
                m_clientsChanged = false;
                timeout = 0;
                continue;
            }
            if (!timedOut)
                for (const auto& [id, d] : m_clients)
                    if (d.signalled) {
                        candidate = static_cast<LONG>(id);
                        break;
                    }
        }

        // Taken before the client is chosen and held through its execution, so Unregister cannot
        // remove it in between.
        std::lock_guard execution(m_executionLock);
        IKQHwAsynchronousExecution* exec = nullptr;
        {
            std::lock_guard guard(m_dataLock);
            if (!timedOut)
                chosen = FindClientToExecute(candidate);
            if (chosen >= 0) {
                if (sExecutorDescriptor* d = Find(static_cast<ULONG>(chosen))) {
                    if (EnoughInputToRun(*d)) {
                        exec = d->exec;
                        // This reference keeps the client alive while it runs without m_dataLock,
                        // which it needs free in order to fetch its buffers.
                        exec->AddRef();
                    } else {
                        d->signalled = false;
                    }
                }
            }
        }
        if (exec) {
            const HRESULT hr = exec->ExecuteAsync();
            exec->SetAsyncError(hr);
            // With the signals dropped, the loop sleeps before trying again instead of repeating a
            // failing call at full speed.
            if (FAILED(hr))
                ResetAll();
            exec->Release();
        }
        bool more;
        {
            std::lock_guard guard(m_dataLock);
            more = MorePendingBuffers(timedOut);
        }
        // While work is left, the loop wakes after s_dwSleepTime even without a signal, which
        // retries clients whose buffers were not ready. Otherwise it sleeps until notified.
        timeout = more ? s_dwSleepTime : kInfinite;
    }
}

// Asynchronous nodes ----------------------------------------------------------

CAsyncNode::CAsyncNode(const wchar_t* name)
{
    SetName(name);
}

CAsyncNode::~CAsyncNode()
{
    // Does nothing if the node has already left, as m_accumulator is then null.
    DoneWithAccumulator();
}

void CAsyncNode::SetName(const wchar_t* name)
{
    const wchar_t* text = name ? name : L"Unknown";
    platform::CopyTextToField(text, m_name, platform::FieldFit::Cut);
}

// forceAsync wins if both flags are set; with neither, ShouldRunAsynchronously decides.
void CAsyncNode::SetupAsyncMode(bool forceAsync, bool forceSync)
{
    if (forceAsync)
        m_synchronous = false;
    else if (forceSync)
        m_synchronous = true;
    else
        m_synchronous = !ShouldRunAsynchronously();
}

HRESULT CAsyncNode::RegisterAccumulator(AccumulatorID id, ULONG inputs)
{
    std::lock_guard guard(m_nodeLock);
    if (m_accumulator)
        return S_FALSE;
    IKQHwAsynchronousExecution* self = nullptr;
    HRESULT hr = QueryInterface(IID_IKQHwAsynchronousExecution, reinterpret_cast<void**>(&self));
    if (FAILED(hr))
        return hr;
    hr = CBufferAccumulator::Register(id, inputs, self, &m_clientId, &m_accumulator);
    // AddUser took its own reference, so the one from QueryInterface is given back whether or not
    // registration worked.
    self->Release();
    m_asyncError = S_OK;
    m_errorRepeats = 0;
    m_inputs = inputs;
    if (SUCCEEDED(hr))
        TraceClientRegistered();
    return hr;
}

HRESULT CAsyncNode::GetBufferFromQueue(IKQLHwBuffer** out, int64_t* time)
{
    std::lock_guard guard(m_nodeLock);
    if (!m_accumulator)
        return S_FALSE;
    // m_outstanding counts buffers handed out and not yet passed to DoneWithQueuedBuffer;
    // DoneWithAccumulator waits for it to reach zero. The count is undone by testing the pointer,
    // since success can come with a null buffer.
    ++m_outstanding;
    const HRESULT hr = m_accumulator->GetBuffer(m_clientId, out, time);
    if (!out || !*out)
        --m_outstanding;
    return hr;
}

HRESULT CAsyncNode::GetBufferAtTime(int64_t time, int input, IKQLHwBuffer** out)
{
    std::lock_guard guard(m_nodeLock);
    if (!m_accumulator)
        return S_FALSE;
    ++m_outstanding;
    const HRESULT hr = m_accumulator->GetBufferAtTime(m_clientId, time, input, out);
    if (!out || !*out)
        --m_outstanding;
    return hr;
}

void CAsyncNode::DoneWithQueuedBuffer(IKQLHwBuffer* buffer)
{
    if (!buffer)
        return;
    buffer->Release();
    if (!m_synchronous) {
        std::lock_guard guard(m_nodeLock);
        --m_outstanding;
    }
}

// Full means ten or more buffers per input, counting those being processed. With two inputs, 19
// gives 9 and is not full, while 20 gives 10 and is. An unknown client's -1 counts as zero, and
// zero inputs as one to avoid dividing by zero.
bool CAsyncNode::IsQueueFull()
{
    std::lock_guard guard(m_nodeLock);
    if (!m_accumulator)
        return false;
    const LONG queued = m_accumulator->GetNbrOfBuffers(m_clientId, 1);
    const ULONG total = static_cast<ULONG>(std::max<LONG>(queued, 0) + m_outstanding);
    return total / std::max<ULONG>(m_inputs, 1) >= 10;
}

bool CAsyncNode::AccumulatorEmpty()
{
    std::lock_guard guard(m_nodeLock);
    // Held buffers are not counted, so the queue may still contain some when this returns true.
    return m_outstanding == 0 && (!m_accumulator || m_accumulator->GetNbrOfBuffers(m_clientId, 1) <= 0);
}

bool CAsyncNode::AllInputsFilled()
{
    std::lock_guard guard(m_nodeLock);
    return !m_accumulator || m_accumulator->AllInputsFilled(m_clientId);
}

LONG CAsyncNode::GetAccId() const
{
    return m_accumulator ? static_cast<LONG>(m_accumulator->GetId()) : -1;
}

// Keeps the first lasting error until a success clears it. An empty buffer counts as success. Busy
// and no-free-buffer results are tolerated nine times since the last reset; the tenth is recorded.
STDMETHODIMP_(void) CAsyncNode::SetAsyncError(LONG code)
{
    if (code >= 0 || code == KQHW_E_EMPTY) {
        m_asyncError = S_OK;
        m_errorRepeats = 0;
        return;
    }
    if (code == KQHW_E_NO_FREE_BUFFER || code == KQHW_E_NODE_BUSY) {
        ++m_errorRepeats;
        if (m_errorRepeats >= 10 && m_asyncError == S_OK)
            m_asyncError = code;
        return;
    }
    if (m_asyncError == S_OK) {
        m_asyncError = code;
        m_errorRepeats = 0;
    }
}

STDMETHODIMP_(void) CAsyncNode::StopAsyncExecute()
{
    std::lock_guard guard(m_nodeLock);
    if (m_accumulator)
        m_accumulator->StopClient(m_clientId);
}

// Leaves the accumulator in a fixed order: stop delivery, wait for buffers in use, clear the
// queue, unregister. Must not be called from the worker thread.
void CAsyncNode::DoneWithAccumulator()
{
    std::unique_lock guard(m_nodeLock);
    if (!m_accumulator)
        return;
    m_accumulator->StopClient(m_clientId);
    for (int waited = 0; m_outstanding > 0; ++waited) {
        // Gives up after 1000 waits of 10 ms, about ten seconds, then reports the count and
        // unregisters anyway.
        if (waited == 1000) {
            wchar_t text[96];
            std::swprintf(text, 96, L"DoneWithAccumulator left with %d buffer left\n", static_cast<int>(m_outstanding));
            KQMessageBox(text, MB_OK);
            break;
        }
        // The lock is dropped while sleeping so that DoneWithQueuedBuffer can lower the count.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        guard.lock();
    }
    const ULONG client = m_clientId;
    CBufferAccumulator* accumulator = m_accumulator;
    m_clientId = static_cast<ULONG>(-1);
    // Unregister waits for a running ExecuteAsync, and that call needs m_nodeLock to fetch a
    // buffer; keeping the lock here would deadlock the two.
    guard.unlock();
    accumulator->ClearBufferList(client);
    CBufferAccumulator* left = nullptr;
    accumulator->Unregister(client, &left);
    std::lock_guard again(m_nodeLock);
    m_accumulator = left;
}
