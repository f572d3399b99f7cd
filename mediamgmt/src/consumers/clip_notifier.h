// Batches clip-property changes of one project for the sinks registered on
// it: records queued within a second of each other reach every sink as one
// call, a second after the last. Sinks are called on the notifier's own
// thread with no lock held, so a sink may call back into the consumer manager.
#pragma once

#include "consumers/clock.h"

#include <vusk/consumer_manager.h>

#include <corbel/variant.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vusk_consumers {

using PropertyPairs = std::vector<std::pair<ULONG, CKQVariant>>;

constexpr uint64_t kNotifyDelayMs = 1000;

class ClipNotifier {
public:
    explicit ClipNotifier(Clock& clock);
    // Delivers what is pending once more and ends the thread.
    ~ClipNotifier();
    ClipNotifier(const ClipNotifier&) = delete;
    ClipNotifier& operator=(const ClipNotifier&) = delete;

    HRESULT AddSink(IVUSKClipNotifySink* sink);
    // E_UNEXPECTED when the sink is not registered.
    HRESULT RemoveSink(IVUSKClipNotifySink* sink);
    // Appends one record and delays delivery to a second from now; nothing is
    // queued while no sink is registered.
    HRESULT Queue(const PropertyPairs& pairs);
    // A one-shot notifier: delivers at once and then ends its thread.
    void FinishNow();
    bool Ended() const { return m_ended.load(); }

private:
    void Run();
    void Deliver();

    Clock& m_clock;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<ULONG> m_ids;
    std::vector<CKQVariant> m_values;
    std::vector<platform::ComPtr<IVUSKClipNotifySink>> m_sinks;
    uint64_t m_due = kForever;
    bool m_stop = false;
    bool m_finished = false;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

} // namespace vusk_consumers
