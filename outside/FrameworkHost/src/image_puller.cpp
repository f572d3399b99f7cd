/*
 * Runs image requests in the background and keeps each outcome until its client collects or drops
 * it. StartPull files a shared record in m_pulls and gives a second share to a worker thread,
 * which works on that record alone and not on the puller. Fetching, cancelling and Term take
 * records out of the map under m_lock but wait for workers with the lock released, so a slow
 * request does not block calls for other handles.
 */
#include "image_puller.h"

#include <kestral/threads.h>
#include <platform/sync.h>

#include <new>

using platform::ComPtr;

struct CHostImagePuller::Pull {
    ComPtr<IKQRequestData> source;
    tagKQGRAPHIMAGEPARAM param{};
    HANDLE event = nullptr; // the client's; signalled once the result is kept
    HANDLE thread = nullptr;
    LONG interrupt = 0;
    std::atomic<bool> done{false};
    HRESULT result = S_FALSE;
    ComPtr<IUnknown> data;

    ~Pull()
    {
        if (thread)
            CloseHandle(thread);
        if (event)
            CloseHandle(event);
    }
};

CHostImagePuller::~CHostImagePuller()
{
    Term();
}

STDMETHODIMP CHostImagePuller::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both bases derive from IUnknown, so identity queries must always answer through the same
    // one.
    if (riid == IID_IUnknown || riid == IID_IKQImagePuller)
        *out = static_cast<IKQImagePuller*>(this);
    else if (riid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

unsigned CHostImagePuller::Run(void* argument)
{
    // The worker owns one share of its pull while it runs.
    std::unique_ptr<std::shared_ptr<Pull>> share(static_cast<std::shared_ptr<Pull>*>(argument));
    Pull& pull = **share;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    HRESULT hr = pull.source->RequestData(nullptr, &pull.param, &data);
    pull.result = hr;
    pull.data = ComPtr<IUnknown>(data.pUnkResult, false);
    // Set after result and data, since GetPullResult reads those once it sees done; set before the
    // event, so a client woken by it is not turned away as still running.
    pull.done = true;
    if (pull.event)
        SetEvent(pull.event);
    return 0;
}

STDMETHODIMP CHostImagePuller::StartPull(tagKQIMAGEPULLREQUEST* request, ULONG* handle)
{
    if (!request || !handle)
        return E_POINTER;
    *handle = 0;
    ComPtr<IKQRequestData> source;
    if (!request->pSource || FAILED(request->pSource->QueryInterface(IID_IKQRequestData, source.put_void())))
        return E_INVALIDARG;
    if (request->param.cbSize < KQGRAPHPARAM_SIZE)
        return E_INVALIDARG;
    // The content the pull brings is named unless the client keeps a name of its own.
    if (request->idContent == GUID_NULL)
        CoCreateGuid(&request->idContent);
    auto pull = std::make_shared<Pull>();
    pull->source = source;
    pull->param = request->param;
    // The flag lives inside the heap record, so its address holds for as long as the worker's
    // share does.
    pull->param.plAbort = &pull->interrupt;
    // The client may close its event while the worker still signals it.
    if (request->hEvent) {
        if (!DuplicateHandleRef(request->hEvent))
            return E_INVALIDARG;
        pull->event = request->hEvent;
    }
    ULONG id = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = ++m_lastHandle;
        // 0 is what a failed start leaves in *handle, so the counter skips it on wrapping: after
        // 0xFFFFFFFF comes 1.
        if (id == 0)
            id = ++m_lastHandle;
        m_pulls[id] = pull;
    }
    auto* share = new (std::nothrow) std::shared_ptr<Pull>(pull);
    if (share)
        pull->thread = KQCreateThread(&CHostImagePuller::Run, share, KQ_THREAD_SIZE_NORMAL, request->lPriority, -1);
    if (!share || !pull->thread) {
        // A thread the system would not start says why (the user's limit on processes).
        const HRESULT failure = share ? HRESULT_FROM_WIN32(GetLastError()) : E_OUTOFMEMORY;
        // Run never started, so the share it would have deleted is freed here. The error code was
        // read first because later calls may change it.
        delete share;
        std::lock_guard<std::mutex> guard(m_lock);
        m_pulls.erase(id);
        return failure;
    }
    *handle = id;
    return S_OK;
}

void CHostImagePuller::Finish(const std::shared_ptr<Pull>& pull)
{
    if (pull->thread)
        WaitForSingleObject(pull->thread, INFINITE);
}

STDMETHODIMP CHostImagePuller::GetPullResult(ULONG handle, REFIID riid, IUnknown** out, ULONG)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::shared_ptr<Pull> pull;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_pulls.find(handle);
        if (it == m_pulls.end() || !it->second->done)
            return E_INVALIDARG;
        pull = it->second;
        // Of two callers racing for one handle, only the first gets the result. A failed
        // QueryInterface below also uses the handle up.
        m_pulls.erase(it);
    }
    Finish(pull);
    // A success without data returns its code with *out still null.
    if (pull->data && SUCCEEDED(pull->result)) {
        HRESULT hr = pull->data->QueryInterface(riid, reinterpret_cast<void**>(out));
        if (FAILED(hr))
            return hr;
    }
    return pull->result;
}

STDMETHODIMP CHostImagePuller::CancelPull(ULONG handle)
{
    std::shared_ptr<Pull> pull;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_pulls.find(handle);
        if (it == m_pulls.end())
            return E_INVALIDARG;
        pull = it->second;
        m_pulls.erase(it);
    }
    InterlockedExchange(&pull->interrupt, 1);
    Finish(pull);
    return S_OK;
}

STDMETHODIMP CHostImagePuller::Term()
{
    std::map<ULONG, std::shared_ptr<Pull>> pulls;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Emptying the map makes a repeated Term harmless, such as the destructor's after a
        // client's own.
        pulls.swap(m_pulls);
    }
    for (auto& [handle, pull] : pulls) {
        InterlockedExchange(&pull->interrupt, 1);
        Finish(pull);
    }
    return S_OK;
}
