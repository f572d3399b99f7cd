#include "xthread/xthread_notifier.h"

#include "class_table.h"
#include "module.h"

#include <platform/thread.h>

#include <new>
#include <utility>
#include <vector>

namespace dovrik {

namespace {

const UINT g_xthreadMessage = RegisterWindowMessageW(L"KQ cross thread notification");
constexpr const wchar_t* kWindowName = L"XThread Notifier message handler window";

HRESULT LastErrorResult()
{
    DWORD error = GetLastError();
    return error > 0 ? HRESULT_FROM_WIN32(error) : static_cast<HRESULT>(error ? error : E_FAIL);
}

// Gives every item back, newest first, and lets the sink go.
void GiveBack(IKQXThreadNotifySink* sink, std::vector<void*>& items)
{
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        sink->ReleaseUserData(*it);
}

} // namespace

CKQXThreadNotifier::CKQXThreadNotifier() : m_moduleLocked(XThreadNotifierFactory::LockModule())
{
}

CKQXThreadNotifier::~CKQXThreadNotifier()
{
    // A notifier released without Term still owes its items and its window.
    if (m_initialised || !m_pending.empty())
        Term();
    if (m_moduleLocked)
        XThreadNotifierFactory::UnlockModule();
}

STDMETHODIMP CKQXThreadNotifier::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQXThreadNotifier && riid != IID_IKQGeneric)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQXThreadNotifier*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQXThreadNotifier::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQXThreadNotifier::Release()
{
    return XThreadNotifierFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CKQXThreadNotifier::Init()
{
    std::lock_guard hold(m_lock);
    if (m_initialised)
        return E_UNEXPECTED;
    m_ownerThread = GetCurrentThreadId();
    WNDCLASSW wc{0, &CKQXThreadNotifier::WindowProc, ModuleInstance(), kWindowName};
    m_windowClass = RegisterClassW(&wc);
    if (!m_windowClass)
        return LastErrorResult();
    m_window =
        CreateWindowExW(0, kWindowName, kWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ModuleInstance(), nullptr);
    if (!m_window) {
        HRESULT hr = LastErrorResult();
        UnregisterClassW(kWindowName, ModuleInstance());
        m_windowClass = 0;
        return hr;
    }
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_initialised = true;
    return S_OK;
}

STDMETHODIMP CKQXThreadNotifier::Term()
{
    {
        std::lock_guard hold(m_lock);
        m_initialised = false;
    }
    FlushNotifications();
    std::lock_guard hold(m_lock);
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (m_windowClass) {
        UnregisterClassW(kWindowName, ModuleInstance());
        m_windowClass = 0;
    }
    return S_OK;
}

STDMETHODIMP CKQXThreadNotifier::PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* userData, ULONG flags)
{
    if (!sink)
        return E_POINTER;
    const bool queue = (flags & KQ_XTHREAD_POST_QUEUE) != 0;
    const bool fromOthers = (flags & KQ_XTHREAD_POST_FROM_OTHER_THREADS) != 0;
    bool ownerThread;
    {
        std::lock_guard hold(m_lock);
        if (!m_initialised) {
            if (!m_flushing)
                return E_UNEXPECTED;
            // The success answer says the item was taken, so it is given back now.
            sink->ReleaseUserData(userData);
            return S_FALSE;
        }
        ownerThread = GetCurrentThreadId() == m_ownerThread;
    }
    if (!ownerThread) {
        if (queue && !fromOthers)
            return E_NOTIMPL;
        if (fromOthers && !queue && !(flags & KQ_XTHREAD_POST_8))
            return E_NOTIMPL;
    }
    if (queue && (flags & KQ_XTHREAD_POST_8))
        return E_FAIL;

    if (queue || (fromOthers && !ownerThread)) {
        void* dropped = nullptr;
        bool drop = false;
        {
            std::lock_guard hold(m_lock);
            try {
                auto known = m_pending.find(sink);
                if (known == m_pending.end()) {
                    Items items{userData};
                    SinkItems codes;
                    codes.emplace(code, std::move(items));
                    m_pending.emplace(sink, std::move(codes));
                    sink->AddRef();
                    PostMessageW(m_window, g_xthreadMessage, code, reinterpret_cast<LPARAM>(sink));
                } else if (auto listed = known->second.find(code); listed != known->second.end()) {
                    // One message is already on its way for this sink and code.
                    if (!(flags & KQ_XTHREAD_POST_KEEP_ALL) && !listed->second.empty()) {
                        dropped = listed->second.back();
                        listed->second.pop_back();
                        drop = true;
                    }
                    listed->second.push_back(userData);
                } else {
                    known->second.emplace(code, Items{userData});
                    PostMessageW(m_window, g_xthreadMessage, code, reinterpret_cast<LPARAM>(sink));
                }
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        if (drop)
            sink->ReleaseUserData(dropped);
        return S_OK;
    }

    HRESULT hr = sink->Notify(code, userData);
    sink->ReleaseUserData(userData);
    return hr;
}

STDMETHODIMP CKQXThreadNotifier::CancelNotification(IKQXThreadNotifySink* sink, ULONG code)
{
    return Cancel(sink, &code);
}

STDMETHODIMP CKQXThreadNotifier::CancelSinkNotifications(IKQXThreadNotifySink* sink)
{
    return Cancel(sink, nullptr);
}

HRESULT CKQXThreadNotifier::Cancel(IKQXThreadNotifySink* sink, const ULONG* code)
{
    if (!sink)
        return E_POINTER;
    std::vector<std::vector<void*>> lists;
    bool releaseSink = false;
    {
        std::lock_guard hold(m_lock);
        if (!m_initialised)
            return S_FALSE;
        auto known = m_pending.find(sink);
        if (known == m_pending.end())
            return S_FALSE;
        for (auto listed = known->second.begin(); listed != known->second.end();) {
            if (code && listed->first != *code) {
                ++listed;
                continue;
            }
            lists.emplace_back(listed->second.begin(), listed->second.end());
            listed = known->second.erase(listed);
        }
        if (known->second.empty()) {
            m_pending.erase(known);
            releaseSink = true;
        }
    }
    for (std::vector<void*>& items : lists)
        GiveBack(sink, items);
    if (releaseSink)
        sink->Release();
    return S_OK;
}

STDMETHODIMP CKQXThreadNotifier::FlushNotifications()
{
    PendingMap moved;
    {
        std::lock_guard hold(m_lock);
        m_flushing = true;
        moved.swap(m_pending);
        // Messages left in another thread's queue find nothing when they arrive.
        MSG waiting;
        if (m_window)
            while (PeekMessageW(&waiting, m_window, g_xthreadMessage, g_xthreadMessage, PM_REMOVE)) {
            }
    }
    for (auto& [sink, codes] : moved) {
        for (auto& [code, items] : codes) {
            for (void* item : items) {
                sink->Notify(code, item);
                sink->ReleaseUserData(item);
            }
        }
        sink->Release();
    }
    std::lock_guard hold(m_lock);
    m_flushing = false;
    return S_OK;
}

LRESULT CKQXThreadNotifier::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != g_xthreadMessage || g_xthreadMessage == 0)
        return DefWindowProcW(window, message, wParam, lParam);
    auto* notifier = reinterpret_cast<CKQXThreadNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!notifier)
        return 0;
    return notifier->Deliver(window, static_cast<ULONG>(wParam), reinterpret_cast<IKQXThreadNotifySink*>(lParam));
}

LRESULT CKQXThreadNotifier::Deliver(HWND window, ULONG code, IKQXThreadNotifySink* sink)
{
    if (window != m_window)
        return -1;
    if (!sink)
        return E_POINTER;
    Items items;
    bool releaseSink = false;
    {
        std::lock_guard hold(m_lock);
        if (!m_initialised)
            return 1;
        auto known = m_pending.find(sink);
        if (known == m_pending.end())
            return 1;
        auto listed = known->second.find(code);
        if (listed == known->second.end())
            return 1;
        sink->AddRef();
        items = std::move(listed->second);
        known->second.erase(listed);
        if (known->second.empty()) {
            m_pending.erase(known);
            releaseSink = true;
        }
    }
    if (releaseSink)
        sink->Release(); // the delivery's own reference keeps it for the calls below
    for (void* item : items) {
        sink->Notify(code, item);
        sink->ReleaseUserData(item);
    }
    sink->Release();
    return 1;
}

} // namespace dovrik
