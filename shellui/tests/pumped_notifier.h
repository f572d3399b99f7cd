// A cross-thread notifier that delivers only when the test pumps it.
#pragma once

#include <corbel/xthread_notifier.h>

#include <tovaline_testing/com_doubles.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tamsk_test {

// Delivers posts only when pumped; a post for a sink and code still waiting replaces it.
class PumpedNotifier final : public tovaline_test::GenericObjectDouble<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++posts;
        if (failPosts)
            return E_FAIL;
        for (auto& item : m_queue)
            if (item.sink == sink && item.code == code) {
                item.data = data;
                return S_OK;
            }
        m_queue.push_back({sink, code, data});
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink* sink, ULONG code) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_queue, [&](const Item& item) { return item.sink == sink && item.code == code; });
        return S_OK;
    }
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink* sink) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_queue, [&](const Item& item) { return item.sink == sink; });
        return S_OK;
    }
    STDMETHODIMP FlushNotifications() override { return S_OK; }
    // Delivers what waits, in order, on the calling thread; the number delivered.
    int Pump()
    {
        std::vector<Item> items;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            items.swap(m_queue);
        }
        for (const Item& item : items) {
            item.sink->Notify(item.code, item.data);
            item.sink->ReleaseUserData(item.data);
        }
        return static_cast<int>(items.size());
    }
    std::atomic<int> posts{0};
    std::atomic<bool> failPosts{false};

private:
    struct Item {
        IKQXThreadNotifySink* sink;
        ULONG code;
        void* data;
    };
    std::mutex m_mutex;
    std::vector<Item> m_queue;
};

} // namespace tamsk_test
