/*
 * Serves one timeline output as a strip control: reads and writes go to the timeline, and changes
 * fan out to the registered strips. Connect supplies the timeline and the output index; without
 * them level and mute read as 0 and writes skip the timeline. RegisterStrip hands out a cookie
 * that the strip then passes as caller, which lets SetMute and SetGain leave it out when they
 * repeat a change. Strips are set and released only after m_lock has been dropped.
 */
#include "views/surface_connector.h"

#include "audio_timeline.h"
#include "views/output_strips.h"

#include <platform/text.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace sonvar {

namespace {

std::mutex g_cookieLock;
// Holds the last cookie given out rather than the next one, so the first registration from this
// start value gets 18.
ULONG g_cookieCounter = 17;

} // namespace

CATExtSurfaceConnector::CATExtSurfaceConnector() = default;

CATExtSurfaceConnector::~CATExtSurfaceConnector()
{
    ReleaseStrips();
}

void CATExtSurfaceConnector::SetCookieCounter(ULONG value)
{
    std::lock_guard hold(g_cookieLock);
    g_cookieCounter = value;
}

HRESULT CATExtSurfaceConnector::Connect(CAudioTimeline* timeline, int index)
{
    if (m_connected)
        return S_FALSE;
    m_pTimeline = timeline;
    m_index = index;
    m_connected = TRUE;
    m_refs = 0;
    return S_OK;
}

HRESULT CATExtSurfaceConnector::Disconnect()
{
    if (!m_connected)
        return S_FALSE;
    // The timeline pointer goes first, so a strip that calls back while it is being released reads
    // 0 for level and mute instead of reaching the timeline.
    m_pTimeline = nullptr;
    m_index = 0;
    m_connected = FALSE;
    ReleaseStrips();
    return S_OK;
}

void CATExtSurfaceConnector::ReleaseStrips()
{
    // Swapping the map out under the lock lets the releases run without it. std::mutex is not
    // recursive, so a strip that called StripCount or UnregisterStrip from its own Release would
    // otherwise deadlock.
    std::map<LONG, IKQHwStripControl*> strips;
    {
        std::lock_guard hold(m_lock);
        strips.swap(m_strips);
    }
    for (auto& [cookie, strip] : strips)
        strip->Release();
}

std::size_t CATExtSurfaceConnector::StripCount()
{
    std::lock_guard hold(m_lock);
    return m_strips.size();
}

STDMETHODIMP CATExtSurfaceConnector::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQHwStripControl)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQHwStripControl*>(this);
    AddRef();
    return S_OK;
}

// The connector lives inside the timeline: the count is only counted.
STDMETHODIMP_(ULONG) CATExtSurfaceConnector::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CATExtSurfaceConnector::Release()
{
    return static_cast<ULONG>(--m_refs);
}

STDMETHODIMP CATExtSurfaceConnector::GetMute(LONG caller)
{
    if (caller == KQSURFACE_CALLER_TIMELINE || !m_pTimeline)
        return 0;
    return m_pTimeline->GetOutputMute(Output());
}

STDMETHODIMP CATExtSurfaceConnector::GetName(int length, wchar_t* buffer, LONG caller)
{
    if (!buffer || length <= 0)
        return E_POINTER;
    // Success here leaves the buffer as the caller passed it; not even a terminator is written.
    if (caller == KQSURFACE_CALLER_TIMELINE)
        return S_OK;
    // Names count from 1 and the index from 0: index 2 gives "Output 3", while GetUserData still
    // gives 2.
    const std::wstring name = L"Output " + std::to_wstring(m_index + 1);
    platform::CopyTextToField(name, buffer, static_cast<std::size_t>(length), platform::FieldFit::Cut);
    return S_OK;
}

STDMETHODIMP CATExtSurfaceConnector::GetSourceChannelCount(LONG caller)
{
    // Callers other than the timeline see one channel. The timeline gets the first value of its
    // output configuration, or 0 while not connected.
    if (caller != KQSURFACE_CALLER_TIMELINE)
        return 1;
    int config[2] = {};
    if (m_pTimeline)
        m_pTimeline->GetOutputConfig(config);
    return config[0];
}

STDMETHODIMP_(float) CATExtSurfaceConnector::GetGain(LONG caller)
{
    if (caller == KQSURFACE_CALLER_TIMELINE || !m_pTimeline)
        return 0.0f;
    return m_pTimeline->GetOutputLevel(Output());
}

STDMETHODIMP CATExtSurfaceConnector::GetSurroundPan(LONG, float* x, float* y, float* divergence, float* lfeDb)
{
    // An output reports a fixed position, the same one RegisterStrip pushes; each pointer may be
    // null on its own.
    if (x)
        *x = 0.5f;
    if (y)
        *y = 0.0f;
    if (divergence)
        *divergence = 0.0f;
    if (lfeDb)
        *lfeDb = 0.0f;
    return S_OK;
}

STDMETHODIMP CATExtSurfaceConnector::GetUserData(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = m_index;
    return S_OK;
}

std::vector<IKQHwStripControl*> CATExtSurfaceConnector::StripsExcept(LONG caller)
{
    std::vector<IKQHwStripControl*> strips;
    std::lock_guard hold(m_lock);
    // The reference is taken while the lock still keeps the strip in the map; otherwise
    // UnregisterStrip on another thread could drop the last one before the strip is used.
    for (auto& [cookie, strip] : m_strips)
        if (cookie != caller) {
            strip->AddRef();
            strips.push_back(strip);
        }
    return strips;
}

STDMETHODIMP CATExtSurfaceConnector::SetMute(BOOL mute, LONG caller)
{
    HRESULT hr = S_OK;
    if (caller != KQSURFACE_CALLER_TIMELINE && m_pTimeline) {
        hr = m_pTimeline->SetOutputMute(Output(), mute, TRUE);
        if (CMixerView* view = m_pTimeline->MixerView())
            view->ShowOutputMute(m_index, mute);
    }
    // Only the repeat to the strips depends on a changed value; the timeline and the mixer have
    // been handled by now.
    if (mute == m_lastMute)
        return hr;
    m_lastMute = mute;
    for (IKQHwStripControl* strip : StripsExcept(caller)) {
        strip->SetMute(mute, caller);
        strip->Release();
    }
    return hr;
}

STDMETHODIMP CATExtSurfaceConnector::SetGain(float db, LONG caller)
{
    HRESULT hr = S_OK;
    if (caller != KQSURFACE_CALLER_TIMELINE && m_pTimeline) {
        CMixerView* view = m_pTimeline->MixerView();
        // The user's hand on the mixer's fader wins over the surface.
        if (!view || !view->IsOutputFaderDragging(m_index)) {
            hr = m_pTimeline->SetOutputLevel(Output(), db, TRUE);
            if (view)
                view->ShowOutputLevel(m_index, db);
        }
    }
    // The comparison is exact: a second -6.0 in a row stops here, while a slightly different level
    // goes out to the strips.
    if (db == m_lastLevel)
        return hr;
    m_lastLevel = db;
    for (IKQHwStripControl* strip : StripsExcept(caller)) {
        strip->SetGain(db, caller);
        strip->Release();
    }
    return hr;
}

STDMETHODIMP CATExtSurfaceConnector::RegisterStrip(IUnknown* strip, LONG* cookie)
{
    if (!strip || !cookie)
        return E_POINTER;
    *cookie = 0;
    IKQHwStripControl* control = nullptr;
    {
        std::lock_guard hold(m_lock);
        if (m_strips.size() >= kMaxSurfaceStrips)
            return E_UNEXPECTED;
        const HRESULT hr = strip->QueryInterface(IID_IKQHwStripControl, reinterpret_cast<void**>(&control));
        if (FAILED(hr))
            return hr;
        if (!control)
            return E_NOINTERFACE;
        LONG next = 0;
        {
            // Taken inside m_lock; code that needs both locks must keep this order to avoid a
            // deadlock.
            std::lock_guard counter(g_cookieLock);
            // Numbers 0 to 16 are not given out, which keeps cookies apart from 0, refused by
            // UnregisterStrip, and from the timeline's caller number 6. When the counter wraps to
            // 0 the value becomes 17, and the loop then passes over numbers still in this
            // connector's map.
            do {
                ULONG value = g_cookieCounter + 1;
                if (value <= 16)
                    value = 17;
                g_cookieCounter = value;
                next = static_cast<LONG>(value);
            } while (m_strips.count(next));
        }
        // The registry keeps the reference taken here; the push below holds one of its own.
        m_strips[next] = control;
        control->AddRef();
        *cookie = next;
    }
    // The new strip is brought to the output's present state. The timeline is named as caller, so
    // the calls cannot look like an echo of the strip's own cookie.
    const BOOL mute = m_pTimeline ? (m_pTimeline->GetOutputMute(Output()) ? TRUE : FALSE) : FALSE;
    const float level = m_pTimeline ? m_pTimeline->GetOutputLevel(Output()) : 0.0f;
    control->SetMute(mute, KQSURFACE_CALLER_TIMELINE);
    control->SetSolo(FALSE, KQSURFACE_CALLER_TIMELINE);
    control->SetGain(level, KQSURFACE_CALLER_TIMELINE);
    control->SetSurroundPan(0.5f, 0.0f, 0.0f, 0.0f, KQSURFACE_CALLER_TIMELINE);
    control->Release();
    return S_OK;
}

STDMETHODIMP CATExtSurfaceConnector::UnregisterStrip(LONG cookie)
{
    if (cookie == 0)
        return E_INVALIDARG;
    IKQHwStripControl* strip = nullptr;
    {
        std::lock_guard hold(m_lock);
        // Finding and erasing under one lock means that of two calls with the same cookie only one
        // releases the strip; the other gets E_INVALIDARG.
        const auto it = m_strips.find(cookie);
        if (it == m_strips.end())
            return E_INVALIDARG;
        strip = it->second;
        m_strips.erase(it);
    }
    strip->Release();
    return S_OK;
}

} // namespace sonvar
