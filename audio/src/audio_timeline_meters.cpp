// The audio timeline's meters: the output levels at the transport's time,
// read from the mix's level history and handed to the output view on the
// thread the view lives on.
#include "audio_timeline.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <array>
#include <vector>

namespace sonvar {

// Puts the timeline on the meter server's list of update sinks or takes it off. m_bMeterRegistered
// keeps the two calls paired, so repeating the same request changes nothing and returns S_OK.
// Without a usable server, switching on gives E_UNEXPECTED but switching off still succeeds.
HRESULT CAudioTimeline::RegisterMeters(bool on)
{
    platform::ComPtr<IKQAnimUpdateServer> server;
    platform::ComPtr<IKQAnimUpdateSink> self;
    if (!m_pMeterServer || FAILED(m_pMeterServer->QueryInterface(IID_IKQAnimUpdateServer, server.put_void())) ||
        !server || FAILED(QueryInterface(IID_IKQAnimUpdateSink, self.put_void())) || !self)
        return on ? E_UNEXPECTED : S_OK;
    HRESULT hr = S_OK;
    if (on && !m_bMeterRegistered) {
        hr = server->RegisterSink(self.get());
        // A failed registration leaves the flag clear, so a later call tries again.
        m_bMeterRegistered = SUCCEEDED(hr);
    } else if (!on && m_bMeterRegistered) {
        server->UnregisterSink(self.get());
        m_bMeterRegistered = false;
    }
    return hr;
}

HRESULT CAudioTimeline::AddVuSink(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    // QueryInterface hands back a counted face, and that reference is the one the list keeps. A
    // sink already listed gives the extra reference back and still returns S_OK.
    IKQAtVuNotifySink* face = nullptr;
    HRESULT hr = sink->QueryInterface(IID_IKQAtVuNotifySink, reinterpret_cast<void**>(&face));
    if (FAILED(hr) || !face)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    {
        std::lock_guard hold(GetMainLock());
        if (std::find(m_vuSinks.begin(), m_vuSinks.end(), face) != m_vuSinks.end()) {
            face->Release();
            return S_OK;
        }
        m_vuSinks.push_back(face);
    }
    hr = RegisterMeters(true);
    if (FAILED(hr)) {
        std::lock_guard hold(GetMainLock());
        m_vuSinks.erase(std::find(m_vuSinks.begin(), m_vuSinks.end(), face));
        face->Release();
    }
    return hr;
}

HRESULT CAudioTimeline::RemoveVuSink(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    platform::ComPtr<IKQAtVuNotifySink> face;
    // The result is that of the query alone, so removing a sink that was not listed also returns
    // S_OK.
    const HRESULT hr = sink->QueryInterface(IID_IKQAtVuNotifySink, face.put_void());
    IKQAtVuNotifySink* held = nullptr;
    {
        std::lock_guard hold(GetMainLock());
        const auto at = std::find(m_vuSinks.begin(), m_vuSinks.end(), face.get());
        if (face && at != m_vuSinks.end()) {
            held = *at;
            m_vuSinks.erase(at);
        }
    }
    // Released after the lock is dropped, because a last Release may run the sink's own
    // destructor.
    if (held)
        held->Release();
    return hr;
}

void CAudioTimeline::ReleaseVuSinks()
{
    std::vector<IKQAtVuNotifySink*> sinks;
    {
        std::lock_guard hold(GetMainLock());
        // Swapping empties the shared list in one step under the lock; the releases then run
        // without it.
        sinks.swap(m_vuSinks);
    }
    for (IKQAtVuNotifySink* sink : sinks)
        sink->Release();
}

void CAudioTimeline::SetLevelView(TimelineLevelView* view, QObject* context)
{
    {
        std::lock_guard hold(GetMainLock());
        m_pLevelView = view;
        m_pLevelContext = context;
    }
    // The timeline stays registered only if something shows levels and the transport plays;
    // otherwise this call takes it off the server.
    RegisterMeters(MetersWanted() && m_bPlaying);
}

HRESULT CAudioTimeline::UpdateMeters(ULONG flags, double time)
{
    std::array<float, kMaxTimelineOutputs> levels;
    levels.fill(kNoMeterLevel);
    TimelineLevelView* view = nullptr;
    QPointer<QObject> context;
    ULONG channels = 0;
    std::vector<platform::ComPtr<IKQAtVuNotifySink>> sinks;
    {
        std::lock_guard hold(GetMainLock());
        view = m_pLevelView;
        context = m_pLevelContext;
        // The list is copied under the lock so that the sinks can be called below without holding
        // it.
        for (IKQAtVuNotifySink* sink : m_vuSinks)
            sinks.emplace_back(sink);
        if (!MetersWanted())
            return S_OK;
        channels = std::min<ULONG>(m_outputFormat.m_channels, kMaxTimelineOutputs);
        if (m_bStreaming) {
            const auto position = static_cast<LONGLONG>(time * m_dSampleRate);
            // An index of -1 means no block was looked up or found, and the levels then stay at
            // -145 dB. The same happens while streaming is not prepared.
            int index = -1;
            if (flags & 0x14)
                index = m_levels.FindBlock(position);
            else if (flags & 0x10640)
                index = m_levels.FindNearestBlock(position);
            if (index >= 0) {
                float read[kLevelChannels];
                std::fill(std::begin(read), std::end(read), kNoMeterLevel);
                m_levels.ReadLevels(index, read);
                // Entries past the output count keep -145 dB: with two channels, levels[2] to
                // levels[7] are untouched.
                std::copy(read, read + std::min<ULONG>(channels, kLevelChannels), levels.begin());
            }
        }
    }
    ShowMixerLevels(channels, levels.data());
    for (const auto& sink : sinks)
        sink->LevelsChanged(channels, levels.data());
    if (!view || !context)
        return S_OK;
    // Updates come from the meter server's thread; the view is a window and
    // is only touched on its own thread.
    if (QThread::currentThread() == context->thread()) {
        view->ShowLevels(channels, levels.data());
        return S_OK;
    }
    QObject* target = context.data();
    // The levels are captured by value since this call has returned by the time the lambda runs.
    // The QPointer is tested again there, as the context may have gone in between.
    QMetaObject::invokeMethod(
        target,
        [context, view, channels, levels] {
            if (context)
                view->ShowLevels(channels, levels.data());
        },
        Qt::QueuedConnection);
    return S_OK;
}

} // namespace sonvar
