// The property frame's doubles, compiled once for every test program that uses them.
#include <tovaline_testing/property_frame_doubles.h>

namespace tovaline_test {

// Answers the calls made on a family registry, a notifier and a set of animation keys from plain
// in-memory lists, so that a test decides each result. The family lookups scan their lists from
// the front, and the first match wins. Notifications wait in a queue guarded by a mutex until Pump
// delivers them on the calling thread. The key searches scan an unsorted list and log the times
// they were asked for.
STDMETHODIMP FrameFamiliesDouble::IsObjectInFamily(REFCLSID object, REFGUID family)
{
    for (const auto& entry : members)
        if (entry.first == object && entry.second == family)
            return S_OK;
    return S_FALSE;
}

STDMETHODIMP FrameFamiliesDouble::GetPreferredFamily(REFCLSID object, GUID* family)
{
    for (const auto& entry : members)
        if (entry.first == object) {
            *family = entry.second;
            return S_OK;
        }
    return E_INVALIDARG;
}

STDMETHODIMP FrameFamiliesDouble::GetObjectFamilies(REFCLSID object, GUID* families, DWORD* count)
{
    DWORD n = 0;
    for (const auto& entry : members)
        if (entry.first == object) {
            // A null array only counts, so a caller can ask for the size first; an object listed
            // with two families gives 2.
            if (families)
                families[n] = entry.second;
            ++n;
        }
    *count = n;
    return S_OK;
}

STDMETHODIMP FrameFamiliesDouble::IsPresetable(REFCLSID object)
{
    for (const GUID& clsid : presetable)
        if (clsid == object)
            return S_OK;
    // Tells an object that is known but not presetable (S_FALSE) from one that no list names
    // (E_INVALIDARG).
    for (const auto& entry : members)
        if (entry.first == object)
            return S_FALSE;
    return E_INVALIDARG;
}

STDMETHODIMP FrameFamiliesDouble::GetHostCLSID(REFGUID family, CLSID* host)
{
    for (const auto& entry : hosts)
        if (entry.first == family)
            return *host = entry.second, S_OK;
    *host = GUID_NULL;
    return S_FALSE;
}

STDMETHODIMP PumpedNotifier::PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags)
{
    // Displaced data is gathered under the lock and released after it, since a sink that called
    // back into the notifier would deadlock on the mutex.
    std::vector<std::pair<IKQXThreadNotifySink*, void*>> replaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the failure check, so refused posts count too.
        ++posts;
        lastFlags = flags;
        if (failPosts)
            return E_FAIL;
        // A repeated sink and code keeps its place in the queue and takes the new data: posting A,
        // B, A delivers A with its second data, then B.
        for (auto& item : m_queue)
            if (item.sink == sink && item.code == code) {
                replaced.emplace_back(sink, item.data);
                item.data = data;
            }
        if (replaced.empty())
            m_queue.push_back({sink, code, data});
    }
    for (auto& [owner, old] : replaced)
        owner->ReleaseUserData(old);
    return S_OK;
}

STDMETHODIMP PumpedNotifier::CancelNotification(IKQXThreadNotifySink* sink, ULONG code)
{
    return Drop([&](const Item& item) { return item.sink == sink && item.code == code; });
}

STDMETHODIMP PumpedNotifier::CancelSinkNotifications(IKQXThreadNotifySink* sink)
{
    return Drop([&](const Item& item) { return item.sink == sink; });
}

int PumpedNotifier::Pump()
{
    std::vector<Item> items;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping empties the queue before any delivery, so whatever a sink posts from Notify
        // waits for the next Pump.
        items.swap(m_queue);
    }
    for (const Item& item : items) {
        item.sink->Notify(item.code, item.data);
        item.sink->ReleaseUserData(item.data);
    }
    return static_cast<int>(items.size());
}

size_t PumpedNotifier::Waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

bool AnimKeysDouble::KeyAt(double t) const
{
    return std::any_of(keys.begin(), keys.end(), [t](double k) { return std::fabs(k - t) < 1e-9; });
}

STDMETHODIMP AnimKeysDouble::GetLastKey(double* t)
{
    if (keys.empty())
        return S_FALSE;
    *t = *std::max_element(keys.begin(), keys.end());
    return S_OK;
}

STDMETHODIMP AnimKeysDouble::GetFirstKey(double* t)
{
    if (keys.empty())
        return S_FALSE;
    *t = *std::min_element(keys.begin(), keys.end());
    return S_OK;
}

STDMETHODIMP AnimKeysDouble::GetPrevKey(double t, double* previous)
{
    searches.push_back(t);
    bool found = false;
    // The output holds the best key so far, and `found` keeps its unset value from being read. The
    // comparison is strict: keys 5, 1, 3 with t = 5 give 3.
    for (double k : keys)
        if (k < t && (!found || k > *previous))
            *previous = k, found = true;
    return found ? S_OK : S_FALSE;
}

STDMETHODIMP AnimKeysDouble::GetNextKey(double t, double* next)
{
    searches.push_back(t);
    bool found = false;
    for (double k : keys)
        if (k > t && (!found || k < *next))
            *next = k, found = true;
    return found ? S_OK : S_FALSE;
}

STDMETHODIMP AnimKeysDouble::RemoveKey(double t)
{
    // Removing a time that has no key still succeeds.
    std::erase_if(keys, [t](double k) { return std::fabs(k - t) < 1e-9; });
    return S_OK;
}

STDMETHODIMP AnimKeysDouble::SetKeyEx(double t, tagKQAnim_SetKeyType type)
{
    setKeys.push_back(static_cast<int>(type));
    keys.push_back(t);
    return S_OK;
}

} // namespace tovaline_test
