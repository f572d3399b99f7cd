/*
 * Watches event handles and reports their signals to sinks on the Qt application's thread.
 * SetHandleNotifySink records a Watch in m_watches and starts a thread in Run, which waits and
 * posts a queued call to Deliver for each signal it takes. Deliver looks the registration up again
 * by handle and generation before it calls the sink. Removing or replacing a sink, Term and the
 * destructor take the Watch out of the map first and then have Stop end its thread.
 */
#include "framework.h"

#include <kestral/threads.h>
#include <platform/sync.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <new>

using platform::ComPtr;

// One registration, shared by the map and its thread; the handles close when the last of them lets
// go. The owner is a plain pointer, as a counted one would form a cycle with m_watches.
struct CHostFramework::Watch {
    CHostFramework* owner = nullptr;
    HANDLE event = nullptr;
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
    ULONG generation = 0;
    ComPtr<corbel_host::IKQNTEventNotifySync> sink;

    ~Watch()
    {
        if (thread)
            CloseHandle(thread);
        if (stop)
            CloseHandle(stop);
        if (event)
            CloseHandle(event);
    }
};

CHostFramework::~CHostFramework()
{
    Term();
}

STDMETHODIMP CHostFramework::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the same base each time, since both interfaces carry one and
    // COM compares objects by that pointer.
    if (riid == IID_IUnknown || riid == corbel_host::IID_IKqFramework)
        *out = static_cast<corbel_host::IKqFramework*>(this);
    else if (riid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

unsigned CHostFramework::Run(void* argument)
{
    // The thread owns this heap copy of the shared pointer, so the Watch and its handles outlive
    // the wait even after the map has dropped them.
    std::unique_ptr<std::shared_ptr<Watch>> share(static_cast<std::shared_ptr<Watch>*>(argument));
    Watch& watch = **share;
    // Stop comes first because the wait reports the lowest signalled index, so a stop wins over a
    // pending event.
    const HANDLE handles[2] = {watch.stop, watch.event};
    for (;;) {
        DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0 + 1)
            return 0;
        CHostFramework* owner = watch.owner;
        HANDLE event = watch.event;
        ULONG generation = watch.generation;
        auto* app = QCoreApplication::instance();
        if (!app)
            return 0;
        // The registration is looked up again on the event-loop thread, so
        // that a sink removed meanwhile is never called.
        owner->AddRef();
        QMetaObject::invokeMethod(
            app,
            [owner, event, generation] {
                owner->Deliver(event, generation);
                owner->Release();
            },
            Qt::QueuedConnection);
    }
}

void CHostFramework::Deliver(HANDLE handle, ULONG generation)
{
    ComPtr<corbel_host::IKQNTEventNotifySync> sink;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_watches.find(handle);
        if (it == m_watches.end() || it->second->generation != generation)
            return;
        // The sink is copied under the lock but called outside it, so it may itself call
        // SetHandleNotifySink without locking the mutex twice.
        sink = it->second->sink;
    }
    sink->Notify(handle);
}

void CHostFramework::Stop(std::shared_ptr<Watch> watch)
{
    if (!watch)
        return;
    SetEvent(watch->stop);
    if (watch->thread)
        WaitForSingleObject(watch->thread, INFINITE);
}

STDMETHODIMP CHostFramework::SetHandleNotifySink(HANDLE handle, IUnknown* sink)
{
    if (!handle)
        return E_POINTER;
    ComPtr<corbel_host::IKQNTEventNotifySync> notify;
    if (sink && FAILED(sink->QueryInterface(corbel_host::IID_IKQNTEventNotifySync, notify.put_void())))
        return E_NOINTERFACE;
    std::shared_ptr<Watch> old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_watches.find(handle);
        if (it != m_watches.end()) {
            old = it->second;
            m_watches.erase(it);
        }
    }
    // The old thread has ended before a new one starts for the same handle. A null sink ends here,
    // as a plain removal.
    Stop(old);
    if (!notify)
        return S_OK;

    auto watch = std::make_shared<Watch>();
    watch->owner = this;
    watch->sink = notify;
    watch->stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!watch->stop || !DuplicateHandleRef(handle))
        return E_OUTOFMEMORY;
    // Set after DuplicateHandleRef succeeds, so a failure above does not make ~Watch close the
    // caller's handle.
    watch->event = handle;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The new number tells this registration from an earlier one for the same handle: a call
        // queued under 1 is dropped once the entry carries 2. The entry goes in before the thread
        // starts, so that the first signal finds it.
        watch->generation = ++m_lastGeneration;
        m_watches[handle] = watch;
    }
    auto* share = new (std::nothrow) std::shared_ptr<Watch>(watch);
    if (share)
        watch->thread = KQCreateThread(&CHostFramework::Run, share, KQ_THREAD_SIZE_SMALL, 0, -1);
    if (!share || !watch->thread) {
        // A thread the system would not start says why (the user's limit on processes).
        const HRESULT failure = share ? HRESULT_FROM_WIN32(GetLastError()) : E_OUTOFMEMORY;
        delete share;
        std::lock_guard<std::mutex> guard(m_lock);
        m_watches.erase(handle);
        return failure;
    }
    return S_OK;
}

STDMETHODIMP CHostFramework::Term()
{
    std::map<HANDLE, std::shared_ptr<Watch>> watches;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        watches.swap(m_watches);
    }
    for (auto& [handle, watch] : watches)
        Stop(watch);
    return S_OK;
}
