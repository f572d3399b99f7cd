// The audio timeline's side of the mixer: the mixer view of its output strips,
// made through its strip-view face, the levels its meters hand that view, and
// the control-surface connectors of its outputs.
#include "audio_timeline.h"

#include "views/output_strips.h"

#include <wickel/windows.h>

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <array>

namespace sonvar {

namespace {

// Runs `call` on the view's thread: at once there, queued from elsewhere.
template <class Call> void OnViewThread(CMixerView* view, Call call)
{
    if (QThread::currentThread() == view->thread())
        call();
    else
        QMetaObject::invokeMethod(view, std::move(call), Qt::QueuedConnection);
}

} // namespace

HRESULT CAudioTimeline::GetOutputConfig(int out[2]) const
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    out[0] = static_cast<int>(m_outputFormat.m_channels);
    out[1] = static_cast<int>(m_outputFormat.m_mask);
    return S_OK;
}

void CAudioTimeline::SetMixerView(CMixerView* view)
{
    {
        std::lock_guard hold(GetMainLock());
        m_pMixerView = view;
    }
    RegisterMeters(MetersWanted() && m_bPlaying);
}

CMixerView* CAudioTimeline::MixerView() const
{
    std::lock_guard hold(GetMainLock());
    return m_pMixerView;
}

void CAudioTimeline::LeaveViews()
{
    CMixerView* view = nullptr;
    std::vector<IKQAtVuNotifySink*> sinks;
    {
        std::lock_guard hold(GetMainLock());
        std::swap(view, m_pMixerView);
        sinks.swap(m_vuSinks);
    }
    for (IKQAtVuNotifySink* sink : sinks)
        sink->Release();
    if (!view)
        return;
    // A view inside a window goes with it; one made without a parent is the timeline's.
    if (view->parentWidget())
        view->SetTimeline(nullptr);
    else
        delete view;
}

void CAudioTimeline::AttachSurface(bool attach)
{
    ULONG channels = 0;
    {
        std::lock_guard hold(GetMainLock());
        m_bSurfaceAttached = attach;
        channels = std::min<ULONG>(m_outputFormat.m_channels, kMaxTimelineOutputs);
    }
    for (ULONG i = 0; i < kMaxTimelineOutputs; ++i) {
        if (attach && i < channels)
            m_connectors[i].Connect(this, static_cast<int>(i));
        else
            m_connectors[i].Disconnect();
    }
}

void CAudioTimeline::OutputCountChanged()
{
    if (m_bSurfaceAttached)
        AttachSurface(true);
    // Held while the call is placed: the view leaves the timeline under the
    // same lock before it goes.
    std::lock_guard hold(GetMainLock());
    if (!m_pMixerView)
        return;
    const int channels = static_cast<int>(m_outputFormat.m_channels);
    OnViewThread(m_pMixerView, [view = QPointer<CMixerView>(m_pMixerView), channels] {
        if (view)
            view->SetOutputCount(channels);
    });
}

void CAudioTimeline::ShowMixerLevels(ULONG channels, const float* db)
{
    std::array<float, kMaxTimelineOutputs> levels;
    std::copy(db, db + kMaxTimelineOutputs, levels.begin());
    std::lock_guard hold(GetMainLock());
    if (!m_pMixerView)
        return;
    OnViewThread(m_pMixerView, [view = QPointer<CMixerView>(m_pMixerView), channels, levels] {
        if (view)
            view->ShowOutputLevels(static_cast<int>(channels), levels.data());
    });
}

STDMETHODIMP CAudioTimeline::XKqAudioStripView::QueryInterface(REFIID riid, void** ppv)
{
    return m_outer->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CAudioTimeline::XKqAudioStripView::AddRef()
{
    return m_outer->AddRef();
}

STDMETHODIMP_(ULONG) CAudioTimeline::XKqAudioStripView::Release()
{
    return m_outer->Release();
}

STDMETHODIMP CAudioTimeline::XKqAudioStripView::CreateStripView(HWND parent, HWND* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CMixerView* view = m_outer->MixerView();
    if (view) {
        view->show();
    } else {
        view = new CMixerView(parent ? KQCtlWidgetFromWindow(parent) : nullptr);
        view->setObjectName(QStringLiteral("OUTPUT"));
        view->setGeometry(0, 0, 100, 100);
        view->SetTimeline(m_outer);
        if (!view->Create()) {
            delete view;
            return E_FAIL;
        }
    }
    *out = KQCtlWindowFromWidget(view);
    return S_OK;
}

STDMETHODIMP CAudioTimeline::XKqAudioStripView::DestroyStripView()
{
    // The view leaves the timeline as it goes.
    delete m_outer->MixerView();
    return S_OK;
}

bool CAudioTimeline::MetersWanted() const
{
    std::lock_guard hold(GetMainLock());
    return (m_pLevelView && m_pLevelContext) || m_pMixerView || !m_vuSinks.empty();
}

} // namespace sonvar
