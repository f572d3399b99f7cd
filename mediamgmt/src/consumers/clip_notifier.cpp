/*
 * Collects property changes and delivers them to the registered sinks in batches from a thread of
 * its own. Queue stores pairs and sets a deadline, and Run waits for it and calls Deliver. One
 * mutex guards sinks, pairs, deadline and flags; it is released while sinks are called, so a sink
 * may call back in.
 */
#include "consumers/clip_notifier.h"

#include <platform/variant.h>

#include <algorithm>

namespace vusk_consumers {

// The thread starts inside the initializer, so whatever Run uses has to be initialized before
// m_thread.
ClipNotifier::ClipNotifier(Clock& clock) : m_clock(clock), m_thread([this] { Run(); }) {}

ClipNotifier::~ClipNotifier()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Run makes a last delivery before it ends, so destruction can take as long as the sinks do.
    if (m_thread.joinable())
        m_thread.join();
}

HRESULT ClipNotifier::AddSink(IVUSKClipNotifySink* sink)
{
    if (!sink)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    m_sinks.emplace_back(sink);
    return S_OK;
}

HRESULT ClipNotifier::RemoveSink(IVUSKClipNotifySink* sink)
{
    if (!sink)
        return E_POINTER;
    // Declared before the lock guard and so destroyed after it: the sink's last Release may run
    // its destructor, which must not happen under the lock.
    platform::ComPtr<IVUSKClipNotifySink> removed;
    std::lock_guard<std::mutex> hold(m_lock);
    auto at = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const auto& s) { return s.get() == sink; });
    if (at == m_sinks.end())
        return E_UNEXPECTED;
    removed = std::move(*at);
    m_sinks.erase(at);
    return S_OK;
}

HRESULT ClipNotifier::Queue(const PropertyPairs& pairs)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // With nobody listening the pairs are dropped, and a sink added later will not see them.
        if (m_sinks.empty())
            return S_OK;
        for (const auto& [id, value] : pairs) {
            m_ids.push_back(id);
            m_values.push_back(value);
        }
        // Each call moves the deadline, so a burst goes out as one batch once it has paused for
        // the delay.
        m_due = m_clock.Now() + kNotifyDelayMs;
    }
    m_wake.notify_all();
    return S_OK;
}

void ClipNotifier::FinishNow()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_finished = true;
        m_due = m_clock.Now();
    }
    m_wake.notify_all();
}

void ClipNotifier::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_stop) {
            lock.unlock();
            Deliver();
            break;
        }
        if (m_due != kForever && m_clock.Now() >= m_due) {
            m_due = kForever;
            // Read while the lock is held, since FinishNow may set it during the delivery.
            const bool finished = m_finished;
            lock.unlock();
            Deliver();
            if (finished) {
                // A one-shot notifier lets its sinks go as soon as it has delivered.
                std::vector<platform::ComPtr<IVUSKClipNotifySink>> sinks;
                lock.lock();
                sinks.swap(m_sinks);
                lock.unlock();
                break;
            }
            lock.lock();
            continue;
        }
        // The loop tests everything again after waking, so an early or spurious wake does no harm.
        m_clock.WaitUntil(m_wake, lock, m_due);
    }
    m_ended = true;
}

void ClipNotifier::Deliver()
{
    std::vector<ULONG> ids;
    std::vector<CKQVariant> values;
    std::vector<platform::ComPtr<IVUSKClipNotifySink>> sinks;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_ids.empty())
            return;
        ids.swap(m_ids);
        values.swap(m_values);
        sinks = m_sinks;
    }
    const size_t count = ids.size();
    auto* idBlock = static_cast<uint32_t*>(CoTaskMemAlloc(count * sizeof(uint32_t)));
    auto* valueBlock = static_cast<VARIANT*>(CoTaskMemAlloc(count * sizeof(VARIANT)));
    if (!idBlock || !valueBlock) {
        CoTaskMemFree(idBlock);
        CoTaskMemFree(valueBlock);
        // The pairs stay pending, ahead of anything queued meanwhile.
        std::lock_guard<std::mutex> hold(m_lock);
        m_ids.insert(m_ids.begin(), ids.begin(), ids.end());
        m_values.insert(m_values.begin(), values.begin(), values.end());
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        idBlock[i] = ids[i];
        VariantInit(&valueBlock[i]);
        KQVariantCopyToOle(&valueBlock[i], values[i]);
    }
    // Plain pointers suffice because the local sinks vector keeps the objects alive.
    std::vector<IVUSKClipNotifySink*> failed;
    for (const auto& sink : sinks)
        if (FAILED(sink->OnClipPropertiesChanged(idBlock, valueBlock, static_cast<unsigned>(count))))
            failed.push_back(sink.get());
    for (size_t i = 0; i < count; ++i)
        VariantClear(&valueBlock[i]);
    CoTaskMemFree(idBlock);
    CoTaskMemFree(valueBlock);
    if (failed.empty())
        return;
    // Outlives the lock guard, so the references are let go after unlocking.
    std::vector<platform::ComPtr<IVUSKClipNotifySink>> dropped;
    std::lock_guard<std::mutex> hold(m_lock);
    for (IVUSKClipNotifySink* sink : failed) {
        // Searched anew, as RemoveSink may have taken the sink out during the calls.
        auto at = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const auto& s) { return s.get() == sink; });
        if (at != m_sinks.end()) {
            dropped.push_back(std::move(*at));
            m_sinks.erase(at);
        }
    }
}

} // namespace vusk_consumers
