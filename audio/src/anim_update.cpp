/*
 * Passes transport notifications on to registered sinks. The first registration fetches the sync
 * manager and subscribes; removing the last sink unsubscribes but keeps the manager pointer for
 * the next time. Registration and delivery share one map under a recursive lock, and delivery
 * works from a list copied under it, so that sinks are called with this function's hold released.
 */
#include "anim_update.h"

#include <corbel/class_factory.h>
#include <corbel/generic_objects.h>

#include <vector>

namespace sonvar {

using CAudioAnimUpdateFactory = CKqClassFactory<CAudioAnimUpdate, 1, 0>;

CAudioAnimUpdate::CAudioAnimUpdate() : m_moduleLocked(CAudioAnimUpdateFactory::LockModule())
{
}

CAudioAnimUpdate::~CAudioAnimUpdate()
{
    if (m_pSyncManager) {
        if (m_subscribed)
            m_pSyncManager->Unsubscribe(Identity());
        m_pSyncManager->Release();
    }
    if (m_moduleLocked)
        CAudioAnimUpdateFactory::UnlockModule();
}

STDMETHODIMP CAudioAnimUpdate::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQAnimUpdateServer)
        *ppv = static_cast<IKQAnimUpdateServer*>(this);
    else if (riid == IID_IKQTransportNotifySink)
        *ppv = static_cast<IKQTransportNotifySink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CAudioAnimUpdate::Release()
{
    // The factory's pointer to the one instance goes with its last reference.
    return CAudioAnimUpdateFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CAudioAnimUpdate::RegisterSink(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    // The count is checked before the duplicate, so at the limit even a sink already registered
    // gets the error.
    if (m_sinks.size() >= kMaxAnimUpdateSinks)
        return KQ_E_NO_MORE_SINKS;
    if (m_sinks.count(sink))
        return S_FALSE;
    IKQAnimUpdateSink* face = nullptr;
    HRESULT hr = sink->QueryInterface(IID_IKQAnimUpdateSink, reinterpret_cast<void**>(&face));
    if (FAILED(hr))
        return hr;
    if (!face)
        return E_NOINTERFACE;
    // The track holds itself; the map does not.
    face->Release();
    // The key is the pointer as the caller gave it, so UnregisterSink must be passed the same one.
    m_sinks[sink] = face;
    if (!m_pSyncManager) {
        hr = KQQueryGenericObject(CLSID_KQSyncManager, IID_IKQTransport, reinterpret_cast<void**>(&m_pSyncManager));
        if (SUCCEEDED(hr) && !m_pSyncManager)
            hr = E_NOINTERFACE;
    }
    // Subscribed whenever there are tracks; a track that cannot be served is not kept.
    if (SUCCEEDED(hr) && !m_subscribed) {
        hr = m_pSyncManager->Subscribe(Identity(), 1);
        m_subscribed = SUCCEEDED(hr);
    }
    // The entry went in before the subscription was made, so a failure has to take it out again.
    if (FAILED(hr))
        m_sinks.erase(sink);
    return hr;
}

STDMETHODIMP CAudioAnimUpdate::UnregisterSink(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    if (!m_sinks.erase(sink))
        return S_FALSE;
    if (m_sinks.empty() && m_pSyncManager && m_subscribed) {
        // Cleared before the call, so even if Unsubscribe fails the next registration subscribes
        // anew.
        m_subscribed = false;
        return m_pSyncManager->Unsubscribe(Identity());
    }
    return S_OK;
}

STDMETHODIMP CAudioAnimUpdate::TransportNotify(KQSyncState state, double, const tagKQTIME* time)
{
    // A state with none of these bits, such as 0x2, reaches no sink.
    if (!(state & (0x54 | 0x10C01)))
        return S_OK;
    std::vector<IKQAnimUpdateSink*> sinks;
    {
        std::lock_guard hold(m_lock);
        for (auto& [identity, sink] : m_sinks) {
            // This reference keeps the sink alive once the lock is released, when another thread
            // may unregister it.
            sink->AddRef();
            sinks.push_back(sink);
        }
    }
    // A missing time is handed to the sinks as 0 seconds.
    double seconds = time ? time->seconds : 0.0;
    for (IKQAnimUpdateSink* sink : sinks) {
        sink->UpdateAnimation(state, &seconds);
        sink->Release();
    }
    return S_OK;
}

std::size_t CAudioAnimUpdate::SinkCount()
{
    std::lock_guard hold(m_lock);
    return m_sinks.size();
}

} // namespace sonvar
