// The sync manager's doubles, compiled once for every test program that stands it in.
#include <tovaline_testing/sync_doubles.h>

namespace tovaline_test {

// Stands in for a sync manager, its ports and its transport. The Slots classes give fixed answers,
// a stopped state and time zero, while the Double classes return values set on them and record
// what callers send. SyncManagerDouble creates ports by name on first use, holds a reference to
// each port and subscriber until it is destroyed or the sink unsubscribes, and passes transport
// changes to the sinks when Notify is called. Manager and ports each guard their fields with a
// lock of their own.
STDMETHODIMP SyncPortSlots::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown)
        return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

HRESULT SyncPortSlots::Zero(tagKQTIME* time)
{
    if (!time)
        return E_POINTER;
    *time = CKQTime(0.0);
    return S_OK;
}

STDMETHODIMP SyncPortManagerSlots::GetCurrentSeconds(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    *seconds = 0.0;
    return S_OK;
}

STDMETHODIMP TransportSlots::GetState(const wchar_t*, KQSyncState* state)
{
    if (!state)
        return E_POINTER;
    *state = KQSYNC_STOPPED;
    return S_OK;
}

STDMETHODIMP TransportSlots::GetTransportTime(tagKQTIME* time)
{
    if (!time)
        return E_POINTER;
    *time = CKQTime(0.0);
    return S_OK;
}

STDMETHODIMP TransportSlots::GetTransportState(DWORD* state)
{
    if (!state)
        return E_POINTER;
    *state = KQSYNC_STOPPED;
    return S_OK;
}

STDMETHODIMP TransportSlots::GetSpeedPort(corbel_host::IKQSyncPort** out)
{
    // The output is cleared even though the call fails, so a caller never reads a stale pointer.
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP SyncPortDouble::LeavePort()
{
    std::lock_guard hold(m_lock);
    ++leaves;
    return S_OK;
}

STDMETHODIMP SyncPortDouble::SetOffset(const tagKQTIME* time)
{
    std::lock_guard hold(m_lock);
    // Only the latest offset is kept, whereas SetTime and the report methods append and so
    // preserve the order of calls.
    offset = time->seconds;
    return S_OK;
}

STDMETHODIMP SyncPortDouble::SetTimeFormat(tagKQTIMEFORMAT format, double rate)
{
    std::lock_guard hold(m_lock);
    timeFormat = format;
    timeRate = rate;
    return S_OK;
}

STDMETHODIMP SyncPortDouble::SetNotifyEvent(HANDLE handle)
{
    std::lock_guard hold(m_lock);
    event = handle;
    return S_OK;
}

STDMETHODIMP SyncPortDouble::SetNotifyStates(KQSyncState states)
{
    std::lock_guard hold(m_lock);
    notifyStates = states;
    return S_OK;
}

STDMETHODIMP_(KQSyncState) SyncPortDouble::GetState()
{
    std::lock_guard hold(m_lock);
    return state;
}

STDMETHODIMP_(double) SyncPortDouble::GetSpeed()
{
    std::lock_guard hold(m_lock);
    return speed;
}

STDMETHODIMP SyncPortDouble::ReportState(KQSyncState reported)
{
    std::lock_guard hold(m_lock);
    // A report is only logged: GetState goes on returning `state`, which this leaves unchanged.
    reports.push_back(reported);
    return S_OK;
}

STDMETHODIMP SyncPortDouble::SetTime(const tagKQTIME* time)
{
    std::lock_guard hold(m_lock);
    setTimes.push_back(time->seconds);
    return S_OK;
}

STDMETHODIMP_(LONG) SyncPortDouble::MustEndScrub()
{
    std::lock_guard hold(m_lock);
    return endScrub;
}

STDMETHODIMP SyncPortDouble::ReportPlayed(ULONG kind, LONGLONG count)
{
    std::lock_guard hold(m_lock);
    played.emplace_back(kind, count);
    return S_OK;
}

HRESULT SyncPortDouble::Seconds(tagKQTIME* time, double value)
{
    if (!time)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *time = CKQTime(value);
    return S_OK;
}

SyncManagerDouble::~SyncManagerDouble()
{
    // Returns the reference Subscribe took for each remaining entry, then the manager's own on its
    // ports. A port still held by a caller lives on through the reference that caller was given.
    for (auto& [sink, flag] : subscribers)
        sink->Release();
    for (auto& [portName, port] : ports)
        port->Release();
    if (speedPort)
        speedPort->Release();
}

STDMETHODIMP SyncManagerDouble::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both identifiers go through the same base, so asking for IUnknown always yields one pointer,
    // as COM's identity rule demands, although the class has several interface bases.
    if (iid == IID_IUnknown || iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else if (iid == corbel_host::IID_IKqSyncPortManager)
        *out = static_cast<corbel_host::IKqSyncPortManager*>(this);
    else if (iid == IID_IKQTransport)
        *out = static_cast<IKQTransport*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::OpenSyncPort(const wchar_t* portName, corbel_host::IKQSyncPort** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    // A refused open creates no port and leaves the caller with the null stored above.
    if (refusePorts)
        return E_ACCESSDENIED;
    *out = PortLocked(portName ? portName : L"");
    (*out)->AddRef();
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::GetCurrentSeconds(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *seconds = currentSeconds;
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::Seek(const tagKQTIME* time, ULONG flags)
{
    std::lock_guard hold(m_lock);
    seeks.emplace_back(time->seconds, flags);
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::Subscribe(IUnknown* sink, ULONG flag)
{
    if (!sink)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    sink->AddRef();
    // Duplicates are not filtered: a sink subscribed twice has two entries and two references, is
    // notified twice and must be unsubscribed twice.
    subscribers.emplace_back(sink, flag);
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::Unsubscribe(IUnknown* sink)
{
    std::lock_guard hold(m_lock);
    for (auto it = subscribers.begin(); it != subscribers.end(); ++it) {
        if (it->first == sink) {
            // Erasing invalidates the iterator, so the release goes through the caller's pointer
            // and the loop ends here.
            subscribers.erase(it);
            sink->Release();
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP SyncManagerDouble::GetTransportTime(tagKQTIME* time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *time = CKQTime(transportSeconds);
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::GetTransportState(DWORD* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *state = transportState;
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::GetRateAndFormat(double* rate, tagKQTIMEFORMAT* format)
{
    // Both pointers are checked before either is written, so a failed call changes neither.
    if (!rate || !format)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *rate = displayRate;
    *format = displayFormat;
    return S_OK;
}

STDMETHODIMP SyncManagerDouble::GetSpeedPort(corbel_host::IKQSyncPort** out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *out = speedPort;
    // Until SetSpeed has made the speed port, the caller gets null and E_FAIL.
    if (!speedPort)
        return E_FAIL;
    speedPort->AddRef();
    return S_OK;
}

void SyncManagerDouble::Notify(KQSyncState state, double speed, double seconds)
{
    // The sinks are copied, each with an extra reference, and called after the lock is released. A
    // sink may therefore unsubscribe itself or others from TransportNotify without disturbing this
    // walk; one removed midway is still alive and still gets this round's call.
    std::vector<IUnknown*> sinks;
    {
        std::lock_guard hold(m_lock);
        for (auto& [sink, flag] : subscribers) {
            sink->AddRef();
            sinks.push_back(sink);
        }
    }
    const tagKQTIME time = CKQTime(seconds);
    for (IUnknown* sink : sinks) {
        IKQTransportNotifySink* notify = nullptr;
        // A sink without the notify interface is passed over without an error, and its extra
        // reference is still returned below.
        if (SUCCEEDED(sink->QueryInterface(IID_IKQTransportNotifySink, reinterpret_cast<void**>(&notify)))) {
            notify->TransportNotify(state, speed, &time);
            notify->Release();
        }
        sink->Release();
    }
}

SyncPortDouble& SyncManagerDouble::Port(const std::wstring& portName)
{
    std::lock_guard hold(m_lock);
    // No reference is added for the caller: the port stays valid through the manager's own, so it
    // must not be used after the manager is gone unless the caller holds one.
    return *PortLocked(portName);
}

void SyncManagerDouble::SetSpeed(double speed)
{
    std::lock_guard hold(m_lock);
    // Later calls change the speed on the same port, so code that already holds it sees the new
    // value.
    if (!speedPort)
        speedPort = new SyncPortDouble(L"speed");
    speedPort->speed = speed;
}

std::size_t SyncManagerDouble::SubscriberCount()
{
    std::lock_guard hold(m_lock);
    return subscribers.size();
}

// The caller must already hold m_lock, as OpenSyncPort and Port do, because the lookup may insert
// into the map.
SyncPortDouble* SyncManagerDouble::PortLocked(const std::wstring& portName)
{
    // Indexing adds a null entry for a new name, and binding it by reference stores the new port
    // in the map itself. The same name therefore yields the same port each time.
    SyncPortDouble*& port = ports[portName];
    if (!port)
        port = new SyncPortDouble(portName);
    return port;
}

} // namespace tovaline_test
