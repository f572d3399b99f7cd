/*
 * Keeps a row of level meters matched to the channel count of the current audio timeline and feeds
 * them the levels that timeline pushes. Activation registers for the named notifications and then
 * binds to the timeline; a later notification binds again, reloads the meter settings or clears
 * the peaks. Binding reads the audio format, builds one meter per channel and, while registered,
 * advises the level sink. Levels come in through that sink, cross to the view's thread if they
 * have to, and go to the meters by index.
 */
#include "views/output_view.h"

#include "module_instance.h"
#include "views/mixer_view.h"

#include <sonvar/audio_source.h>
#include <wickel/control_base.h>
#include <wickel/faces.h>
#include <wickel/module.h>
#include <wickel/vu_meter.h>

#include <QMetaObject>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>

#include <cwchar>

namespace sonvar {

namespace {

// One table serves both registering and unregistering, so a name added here is also taken back.
// OnNotify treats two of the names specially and answers the others with a Rebind.
const wchar_t* const kOutputNames[] = {
    L"KQTLShellSyncPort",
    L"Audio hw config change notification",
    L"Monitor VU Configuration Change",
    L"Busy State Change",
    L"Audio Mixer input configuration change",
};
constexpr int kMeterWidth = 12;
// The last meter is wider than the rest, so n meters take 12 * (n - 1) + 30 pixels: 42 for two
// channels, 90 for six.
constexpr int kLastMeterWidth = 30;

IKQVuMeter* MeterFace(HWND window)
{
    return static_cast<IKQVuMeter*>(KQCtlQueryControl(window, IID_IKQVuMeter));
}

} // namespace

COutputView::COutputView(QWidget* parent) : QWidget(parent) {}

COutputView::~COutputView()
{
    // The sinks are members and still exist here; the notifier and the timeline must let go of
    // them before they are destroyed with the view.
    Destroy();
}

// The size takes two pixels per dialog unit. No meters are made here: they come with the first
// Rebind, which Activate runs.
HRESULT COutputView::Create()
{
    // Dialog 185 is 322 x 106 dialog units.
    resize(644, 212);
    KQCtlSetWindowInstance(KQCtlWindowFromWidget(this), ModuleInstance());
    show();
    ReadSettings();
    ConfigureMeters();
    return S_OK;
}

// Each step leaves its state empty, so the destructor's call after an explicit Destroy finds
// nothing left to undo.
HRESULT COutputView::Destroy()
{
    RegisterNotifications(false);
    if (m_pAtVu) {
        m_pAtVu->Unadvise(&m_xVuSink);
        m_pAtVu->Release();
        m_pAtVu = nullptr;
    }
    SetMeterCount(0);
    return S_OK;
}

void COutputView::RegisterNotifications(bool on)
{
    // Keeps the sink from being registered twice, or taken back when it was not registered.
    if (on == m_registered)
        return;
    CKQNotifierHelper notifier;
    for (const wchar_t* name : kOutputNames)
        if (on)
            notifier.Register(&m_xNotifySink, nullptr, 1, name);
        else
            notifier.Unregister(&m_xNotifySink, 1, name);
    m_registered = on;
}

// State 4 starts listening and 3 stops it; other states change nothing. Registration comes first
// because Rebind reads m_registered to choose between advising and unadvising.
HRESULT COutputView::Activate(ULONG state)
{
    if (state == 4)
        RegisterNotifications(true);
    else if (state == 3)
        RegisterNotifications(false);
    else
        return S_OK;
    Rebind();
    return S_OK;
}

void COutputView::Rebind()
{
    platform::ComPtr<IUnknown> timeline;
    platform::ComPtr<IKQAudioSource> source;
    CAudioChannelConfig layout;
    platform::ComPtr<IKQAtVu> vu;
    if (FAILED(KQFindAudioTimeline(timeline.put())) || !timeline ||
        FAILED(timeline->QueryInterface(IID_IKQAudioSource, source.put_void())) || !source ||
        FAILED(source->GetFormat(&layout))) {
        SetMeterCount(0);
        return;
    }
    // The meters follow the format even while the view is inactive; only the level feed depends on
    // registration.
    SetMeterCount(static_cast<int>(layout.m_channels));
    if (FAILED(timeline->QueryInterface(IID_IKQAtVu, vu.put_void())) || !vu) {
        SetMeterCount(0);
        return;
    }
    if (m_registered) {
        // The same timeline as before is left alone, which keeps the sink from being advised twice
        // on it.
        if (m_pAtVu != vu.get()) {
            if (m_pAtVu) {
                const HRESULT hr = m_pAtVu->Unadvise(&m_xVuSink);
                if (FAILED(hr)) {
                    SetMeterCount(0);
                    return;
                }
                m_pAtVu->Release();
                m_pAtVu = nullptr;
            }
            if (FAILED(vu->Advise(&m_xVuSink))) {
                SetMeterCount(0);
                return;
            }
            // The reference moves to m_pAtVu only once Advise has succeeded, so a pointer held
            // there means the sink was advised.
            m_pAtVu = vu.detach();
        }
    } else if (m_pAtVu) {
        const HRESULT hr = m_pAtVu->Unadvise(&m_xVuSink);
        m_pAtVu->Release();
        m_pAtVu = nullptr;
        if (FAILED(hr))
            SetMeterCount(0);
    }
}

// Meters are added or removed at the end only, so the index of the others stays their channel.
// Going from 2 to 4 narrows meter 1 from 30 to 12 pixels and puts the new ones at x = 24 and 36,
// the last of them 30 wide.
void COutputView::SetMeterCount(int n)
{
    n = std::max(0, n);
    const int m = MeterCount();
    const int h = height();
    if (n > m) {
        if (m > 0)
            if (QWidget* last = KQCtlWidgetFromWindow(m_meters.back()))
                last->resize(kMeterWidth, h);
        for (int j = m; j < n; ++j) {
            HWND window = KQCtlCreateWindow(L"static", L";class=kqnewvuctrl", KQ_WS_CHILD | KQ_WS_VISIBLE, 0xFFFF,
                                            this);
            QWidget* widget = KQCtlWidgetFromWindow(window);
            if (!widget)
                break;
            widget->setGeometry(kMeterWidth * j, 0, j == n - 1 ? kLastMeterWidth : kMeterWidth, h);
            if (CKqBase* control = CKqBase::FromHandle(window))
                control->OnSize(widget->width(), widget->height());
            widget->show();
            m_meters.push_back(window);
            // A new meter is scaled here because ConfigureMeters reaches only the meters that
            // exist when it runs.
            if (IKQVuMeter* meter = MeterFace(window))
                meter->SetMeterScale(m_settings.peak, m_settings.scale, m_settings.headroom, m_settings.alignment,
                                     m_settings.graduations, m_settings.peakHold, m_settings.maxHold);
        }
    } else if (n < m) {
        while (MeterCount() > n) {
            delete KQCtlWidgetFromWindow(m_meters.back());
            m_meters.pop_back();
        }
        if (!m_meters.empty())
            if (QWidget* last = KQCtlWidgetFromWindow(m_meters.back()))
                last->resize(kLastMeterWidth, h);
    }
    update();
}

void COutputView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The meters take the new height: the same number again.
    const int n = MeterCount();
    SetMeterCount(0);
    SetMeterCount(n);
}

void COutputView::ReadSettings()
{
    // Read into a local first, so a failed read keeps the settings in use.
    VuSettings settings;
    if (SUCCEEDED(KQReadVuSettings(&settings, L"Monitor ")))
        m_settings = settings;
}

void COutputView::ConfigureMeters()
{
    for (HWND window : m_meters) {
        IKQVuMeter* meter = MeterFace(window);
        if (!meter || FAILED(meter->SetMeterScale(m_settings.peak, m_settings.scale, m_settings.headroom,
                                                  m_settings.alignment, m_settings.graduations, m_settings.peakHold,
                                                  m_settings.maxHold)))
            break;
    }
}

void COutputView::ResetMeters()
{
    for (HWND window : m_meters) {
        IKQVuMeter* meter = MeterFace(window);
        if (!meter || FAILED(meter->ResetPeak(0)))
            break;
    }
}

HRESULT COutputView::LevelsChanged(ULONG count, const float* levels)
{
    // The timeline's meters tick on another thread: the levels are shown on the view's.
    if (QThread::currentThread() != thread()) {
        // The caller's array need not outlive this call, so the queued call carries a copy. Null
        // levels give an empty copy, which shows as zero on the meters.
        std::vector<float> copy(levels, levels ? levels + count : levels);
        QMetaObject::invokeMethod(
            this,
            [view = QPointer<COutputView>(this), copy = std::move(copy)] {
                if (view)
                    view->LevelsChanged(static_cast<ULONG>(copy.size()), copy.empty() ? nullptr : copy.data());
            },
            Qt::QueuedConnection);
        return S_OK;
    }
    for (std::size_t i = 0; i < m_meters.size(); ++i) {
        IKQVuMeter* meter = MeterFace(m_meters[i]);
        if (!meter)
            continue;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        // Meters beyond the count drop to zero and levels beyond the meters are ignored: with 6
        // meters and 2 levels, the last four show 0.0.
        value.dblVal = levels && i < count ? levels[i] : 0.0;
        meter->SetValue(&value);
    }
    return S_OK;
}

int COutputView::OnNotify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return 0;
    if (std::wcscmp(name, L"Monitor VU Configuration Change") == 0) {
        ReadSettings();
        ConfigureMeters();
        ResetMeters();
    } else if (std::wcscmp(name, L"Busy State Change") == 0) {
        VARIANT bits;
        VariantInit(&bits);
        // The conversion writes to a local, so the sender's value is not changed. Only the two
        // lowest bits matter: 1, 2 or 6 clears the peaks, 4 does not.
        if (values && count > 0 && SUCCEEDED(VariantChangeType(&bits, const_cast<VARIANT*>(values), 0, VT_I4)) &&
            (bits.lVal & 0x3))
            ResetMeters();
    } else {
        Rebind();
        ResetMeters();
    }
    return 0;
}

// Hands out the pointer without AddRef, as the counts are constants and the sink lives inside the
// view.
STDMETHODIMP COutputView::XKqNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqNotifySink*>(this);
    return S_OK;
}

STDMETHODIMP COutputView::XKqVuNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQAtVuNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQAtVuNotifySink*>(this);
    return S_OK;
}

} // namespace sonvar
