/*
 * Drives filters through the stopped, paused and running states, and lets a graph do the same for
 * a chain of them. A filter passes starts and stops on to its connected pins, where buffers are
 * committed and worker threads begin or end. The graph pauses and runs its filters from last added
 * to first, and stops them from first to last. Completion and abort events travel back through
 * NotifyEvent to the graph, which holds one code under its mutex until WaitForCompletion takes it.
 */
#include "mediastreams/filters.h"

#include <chrono>

// One failing pin does not keep the others from being told: the first failure is returned, and the
// filter ends up stopped either way.
HRESULT CBaseFilter::Stop()
{
    CAutoLock hold(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock hold(m_pLock);
    // Pins are activated only when coming from stopped; from running, just the state changes.
    if (m_State == State_Stopped) {
        // The state changes first: pins that start streaming see a live filter.
        m_State = State_Paused;
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    m_State = State_Stopped;
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock hold(m_pLock);
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Pause takes m_pLock again while it is held here, so the lock must be re-entrant.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        m_State = State_Running;
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) const
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    if (!m_pGraph)
        return S_FALSE;
    m_pGraph->Notify(code, param1, param2);
    return S_OK;
}

// ---- the graph ----------------------------------------------------------------

CFilterGraph::~CFilterGraph()
{
    // Streaming has to end before the filters lose their graph pointer. The graph does not delete
    // the filters but does call them here, so they must outlive it.
    Stop();
    for (CBaseFilter* filter : m_filters)
        filter->JoinFilterGraph(nullptr);
}

HRESULT CFilterGraph::AddFilter(CBaseFilter* filter)
{
    if (!filter)
        return E_POINTER;
    m_filters.push_back(filter);
    filter->JoinFilterGraph(this);
    return S_OK;
}

HRESULT CFilterGraph::ConnectDirect(CBaseOutputPin* output, CBaseInputPin* input, const AM_MEDIA_TYPE* type)
{
    if (!output || !input)
        return E_POINTER;
    return output->Connect(input, type);
}

HRESULT CFilterGraph::Pause()
{
    {
        // Cleared before any filter pauses, because a source starts pushing on pause and may
        // report its end before this method returns.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_lastCode = 0;
    }
    // With the source added first, this order makes the downstream pins ready before the source
    // delivers; a pin whose filter is still stopped refuses samples.
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        const HRESULT hr = (*it)->Pause();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CFilterGraph::Run()
{
    // Only the first filter's state decides. A graph already paused skips Pause, so a code that
    // arrived meanwhile is kept for the waiter.
    if (!m_filters.empty() && m_filters.front()->State() == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        const HRESULT hr = (*it)->Run(0);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CFilterGraph::Stop()
{
    HRESULT result = S_OK;
    for (CBaseFilter* filter : m_filters) {
        const HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

void CFilterGraph::Notify(long code, LONG_PTR, LONG_PTR)
{
    if (code != EC_COMPLETE && code != EC_ERRORABORT)
        return;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_lastCode != EC_ERRORABORT) // an abort not yet taken outweighs a completion
            m_lastCode = code;
    }
    m_changed.notify_all();
}

// A code that arrived before the call is returned at once. On timeout the result is E_ABORT and
// *code is left as it was.
HRESULT CFilterGraph::WaitForCompletion(DWORD milliseconds, long* code)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    if (!m_changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_lastCode != 0; }))
        return E_ABORT;
    if (code)
        *code = m_lastCode;
    m_lastCode = 0; // taken: the next wait waits for the next completion
    return S_OK;
}
