/*
 * Turns configuration reports and periodic level readings from the audio control into a row of
 * child strips, and carries fader moves back to it. A report is stored under m_lock on the
 * caller's thread, then RebuildStrips is queued to create, drop and fill the strips; a timer polls
 * levels and pushes them into those strips. Fader moves travel the other way, from the strip
 * through OnStripGain into m_gains and on to the control. The timer is started only when the view
 * is active and monitoring is on.
 */
#include "views/input_monitor.h"

#include "hw_control.h"
#include "module_instance.h"
#include "views/mixer_controls.h"
#include "views/view_values.h"

#include <wickel/control_base.h>
#include <wickel/faces.h>
#include <wickel/fader.h>
#include <wickel/module.h>
#include <wickel/vu_meter.h>

#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace sonvar {

namespace {

constexpr int kMeterTimerMs = 100;
constexpr ULONG kGainAdjustableBit = 1u << 30;

// Control ids of the strips' templates.
enum : int {
    IDC_MON_LABEL = 415,
    IDC_MON_METER = 416,
    IDC_MONEX_METER = 216,
    IDC_MONEX_FADER = 403,
    IDC_MONEX_READOUT = 1078,
};

} // namespace

// Whole values lose their decimals: -6.0 gives "-6", -0.25 gives "-0.25", and anything at or below
// -144.5 gives "-inf".
std::wstring KQGainReadout(float gain)
{
    if (gain <= -144.5f)
        return L"-inf";
    wchar_t text[32] = {};
    if (gain == std::trunc(gain))
        std::swprintf(text, 32, L"%d", static_cast<int>(gain));
    else
        // Two decimals with the sign of the gain, however small its whole part.
        std::swprintf(text, 32, L"%.2f", static_cast<double>(gain));
    return text;
}

// ---- the placeholder ----

CNoMon::CNoMon(QWidget* parent) : QWidget(parent)
{
    // Dialog 421: 115 x 47 dialog units, its picture filling it.
    resize(230, 94);
    // One dialog unit counts as two pixels here, and the strips keep the same ratio: 36 x 163
    // units become 72 x 326 pixels.
    auto* picture = new QLabel(QStringLiteral("No audio input"), this);
    picture->setAlignment(Qt::AlignCenter);
    picture->setGeometry(0, 0, 230, 94);
}

// ---- the strips ----

CInpMonV::CInpMonV(CMonViewCtrl* owner, QWidget* parent, bool expanded)
    : QWidget(parent), m_pOwner(owner), m_meterId(expanded ? IDC_MONEX_METER : IDC_MON_METER)
{
    // Templates 438 (36 x 163 dialog units) and 410 (67 x 163).
    resize(expanded ? 134 : 72, 326);
    m_hWnd = KQCtlWindowFromWidget(this);
    KQCtlSetWindowInstance(m_hWnd, ModuleInstance());
    // The callback holds its own share of the alive flag, so it can test the flag even after the
    // strip is gone and touches the strip only while it is true.
    KQCtlSetWindowProc(m_hWnd, [this, alive = m_alive](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (*alive && message == KQCtlNotifyMessage())
            return OnControlNotify(static_cast<UINT>(wParam), static_cast<int>(lParam));
        return 0;
    });
    m_label = new QLineEdit(this);
    m_label->setReadOnly(true);
    m_label->setAlignment(Qt::AlignCenter);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_label), IDC_MON_LABEL);
    m_label->setGeometry(4, 300, width() - 8, 20);
    HWND meter = KQCtlCreateWindow(L"static", L";class=kqnewvuctrl", KQ_WS_CHILD | KQ_WS_VISIBLE, m_meterId, this);
    if (QWidget* widget = KQCtlWidgetFromWindow(meter)) {
        widget->setGeometry(expanded ? 80 : 20, 8, 33, 284);
        if (CKqBase* control = CKqBase::FromHandle(meter))
            control->OnSize(widget->width(), widget->height());
    }
}

CInpMonV::~CInpMonV()
{
    // The notifier was given a pointer to a member of this strip, so the registration must end
    // before the strip's memory does.
    if (m_registered)
        CKQNotifierHelper().Unregister(&m_xNotifySink, 1, kMonitorVuChange);
    if (m_pMeter)
        m_pMeter->Release();
    *m_alive = false;
}

HWND CInpMonV::Item(int id) const
{
    return KQCtlGetDlgItem(m_hWnd, id);
}

// Runs once after construction. The meter pointer has to be fetched before ConfigureMeter, which
// does nothing to the meter without it. A missing meter or a failed registration still returns
// TRUE, so the strip stays in use.
BOOL CInpMonV::OnInitDialog()
{
    m_pMeter = static_cast<IKQVuMeter*>(KQCtlQueryControl(Item(m_meterId), IID_IKQVuMeter));
    if (m_pMeter)
        m_pMeter->AddRef();
    ConfigureMeter();
    m_registered = SUCCEEDED(CKQNotifierHelper().Register(&m_xNotifySink, nullptr, 1, kMonitorVuChange));
    return TRUE;
}

// Called at start and again on each settings change. The result is that of reading the settings,
// so a success code does not prove that a meter was there to receive them.
HRESULT CInpMonV::ConfigureMeter()
{
    VuSettings settings;
    const HRESULT hr = KQReadVuSettings(&settings, L"Monitor ");
    if (FAILED(hr) || !m_pMeter)
        return hr;
    m_pMeter->SetMeterScale(settings.peak, settings.scale, settings.headroom, settings.alignment,
                            settings.graduations, settings.peakHold, settings.maxHold);
    update();
    return hr;
}

// The index is what a fader move later reports to the owner. Until this call it is -1, which
// OnStripGain rejects.
void CInpMonV::SetChannel(int index, const std::wstring& label)
{
    m_channel = index;
    m_label->setText(QString::fromStdWString(label));
}

QString CInpMonV::Label() const
{
    return m_label->text();
}

void CInpMonV::ShowLevel(double db)
{
    if (!m_pMeter)
        return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = db;
    m_pMeter->SetValue(&value);
}

// No reference is counted, because the sink is a member and lives exactly as long as its strip;
// AddRef and Release return constants.
STDMETHODIMP CInpMonV::XKqNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqNotifySink*>(this);
    return S_OK;
}

STDMETHODIMP CInpMonV::XKqNotifySink::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    if (name && std::wcscmp(name, kMonitorVuChange) == 0)
        m_pThis->ConfigureMeter();
    return S_OK;
}

CInpMonVEx::CInpMonVEx(CMonViewCtrl* owner, QWidget* parent) : CInpMonV(owner, parent, true)
{
    HWND fader = KQCtlCreateWindow(L"static", L";class=kqnewfaderctrl", KQ_WS_CHILD | KQ_WS_VISIBLE, IDC_MONEX_FADER,
                                   this);
    if (QWidget* widget = KQCtlWidgetFromWindow(fader)) {
        widget->setGeometry(8, 8, 40, 260);
        if (CKqBase* control = CKqBase::FromHandle(fader))
            control->OnSize(widget->width(), widget->height());
    }
    m_readout = new QLabel(QStringLiteral("0.0"), this);
    m_readout->setAlignment(Qt::AlignCenter);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_readout), IDC_MONEX_READOUT);
    m_readout->setGeometry(4, 274, 60, 18);
}

CInpMonVEx::~CInpMonVEx()
{
    if (m_pFader)
        m_pFader->Release();
}

BOOL CInpMonVEx::OnInitDialog()
{
    CInpMonV::OnInitDialog();
    m_pFader = static_cast<IKQFader*>(KQCtlQueryControl(Item(IDC_MONEX_FADER), IID_IKQFader));
    if (m_pFader) {
        m_pFader->AddRef();
        // The bottom of the travel, -60, also stands for minus infinity. The start at 0 dB must
        // match the initial m_gain, because SetChannelGain returns early for an equal gain and
        // would leave the fader where it is.
        m_pFader->SetDbRange(-60.0, 0.0);
        m_pFader->SetInfinityDb(-60.0);
        m_pFader->SetDb(0.0);
    }
    return TRUE;
}

void CInpMonVEx::SetChannelGain(float gain)
{
    if (gain == m_gain)
        return;
    m_gain = gain;
    if (m_pFader)
        m_pFader->SetDb(gain);
    ShowReadout();
}

QString CInpMonVEx::Readout() const
{
    return m_readout->text();
}

void CInpMonVEx::ShowReadout()
{
    m_readout->setText(QString::fromStdWString(KQGainReadout(m_gain)));
}

LRESULT CInpMonVEx::OnControlNotify(UINT controlId, int code)
{
    if (static_cast<int>(controlId) != IDC_MONEX_FADER || code != 0 || !m_pFader)
        return 0;
    // The value is read from the fader, as the notification carries only the control id and a
    // code. A non-finite reading is replaced before it is stored, shown or passed to the owner.
    double db = m_pFader->GetDb();
    if (!std::isfinite(db))
        db = KQFADER_INFINITY_DB;
    m_gain = static_cast<float>(db);
    if (m_pOwner)
        m_pOwner->OnStripGain(Channel(), m_gain);
    ShowReadout();
    return 0;
}

// ---- the monitor ----

CMonViewCtrl::CMonViewCtrl(QWidget* parent) : QWidget(parent)
{
    KQCtlSetWindowInstance(KQCtlWindowFromWidget(this), ModuleInstance());
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    m_scrollBar->hide();
    m_placeholder = new CNoMon(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(kMeterTimerMs);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { OnMeterTimer(); });
    PlacePlaceholder();
}

CMonViewCtrl::~CMonViewCtrl()
{
    Destroy();
    *m_alive = false;
}

HRESULT CMonViewCtrl::Create()
{
    {
        std::lock_guard hold(m_lock);
        for (float& gain : m_gains)
            gain = 0.0f;
    }
    PlacePlaceholder();
    if (m_pControl)
        return S_OK;
    SonvarControl* control = nullptr;
    if (FAILED(SonvarControl::Obtain(&control)) || !control)
        return S_OK;
    // Set before the sink is attached, because the report that comes at once may need m_pControl
    // to fetch gains. The adjustable flag is also read first, since it decides which kind of strip
    // gets built.
    m_pControl = control;
    const tagSonvarHwDriverFormat format = control->DriverFormat();
    m_gainAdjustable = (format.caps & kGainAdjustableBit) ? TRUE : FALSE;
    // The control tells the sink the current configuration at once.
    control->SetInputConfigSink(Key(), &m_xHalCfgNtfy);
    return S_OK;
}

HRESULT CMonViewCtrl::Destroy()
{
    if (m_pControl) {
        // The sink is detached while the control is still held. Clearing the pointer afterwards
        // makes a second Destroy harmless, as when the destructor follows an explicit call.
        m_pControl->SetInputConfigSink(Key(), nullptr);
        m_pControl->Release();
        m_pControl = nullptr;
    }
    StartTimer(false);
    return S_OK;
}

// States other than 3 and 4 are ignored. Showing the view starts the timer only if monitoring is
// already on; otherwise a later report starts it.
HRESULT CMonViewCtrl::Activate(ULONG state)
{
    if (state == 3) {
        m_active = false;
        StartTimer(false);
    } else if (state == 4) {
        m_active = true;
        StartTimer(m_monitoring != FALSE);
    }
    return S_OK;
}

bool CMonViewCtrl::TimerRunning() const
{
    return m_timer->isActive();
}

void CMonViewCtrl::StartTimer(bool run)
{
    // The timer belongs to the monitor's thread.
    QMetaObject::invokeMethod(
        this,
        [this, run, alive = m_alive] {
            if (!*alive)
                return;
            // Starting a running QTimer would restart its interval: a report 60 ms into the 100 ms
            // would delay that tick to 160 ms.
            if (run && !m_timer->isActive())
                m_timer->start();
            else if (!run)
                m_timer->stop();
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

HRESULT CMonViewCtrl::OnInputConfigChanged(BOOL monitoring, const tagAudioChannelFormat* format, const float* gains)
{
    // The record is the control's: its size is checked before anything else is read.
    if (!format || format->size < kChannelFormatBytes)
        return E_INVALIDARG;
    {
        std::lock_guard hold(m_lock);
        const DWORD count = format->maskCount;
        DWORD mask = 0;
        int channels = 0;
        // Bit i stands for channel i, and the count is the highest active channel plus one, not
        // the number of active ones. With masks 0 and 3 set, the mask is 9 and the count 4, so
        // arrays indexed by channel reach the last active input.
        for (DWORD i = 0; i < count && i < kMaxRecordChannels; ++i)
            if (format->masks[i] != 0) {
                mask |= 1u << i;
                channels = static_cast<int>(i) + 1;
            }
        m_channelMask = mask;
        m_channelCount = channels;
        // A caller that passes gains must supply all eight floats, whatever the channel count,
        // because the whole array is copied.
        if (gains)
            std::memcpy(m_gains, gains, sizeof m_gains);
        else if (m_channelCount > 0 && m_pControl)
            m_pControl->GetInputGains(0, static_cast<DWORD>(m_channelCount), m_gains);
        m_monitoring = monitoring;
    }
    StartTimer(monitoring && m_active);
    // Queued even when the report comes on the monitor's own thread. The rebuild reads the members
    // when it runs, so after several quick reports it works from the newest state.
    QMetaObject::invokeMethod(
        this,
        [this, alive = m_alive] {
            if (*alive)
                RebuildStrips();
        },
        Qt::QueuedConnection);
    return S_OK;
}

void CMonViewCtrl::RebuildStrips()
{
    // The mutex is recursive, so a fader that reports back while its gain is being set can enter
    // OnStripGain on this thread without deadlock.
    std::lock_guard hold(m_lock);
    PlacePlaceholder();
    int placed = 0;
    for (int i = 0; i < 8; ++i) {
        const bool activeInput = (m_channelMask >> i) & 1;
        if (!activeInput) {
            delete m_strips[i];
            m_strips[i] = nullptr;
            continue;
        }
        if (!m_strips[i]) {
            CInpMonV* strip = m_gainAdjustable ? static_cast<CInpMonV*>(new CInpMonVEx(this, this))
                                               : new CInpMonV(this, this, false);
            // Called here and not from the base constructor, where a virtual call would not reach
            // CInpMonVEx.
            if (!strip->OnInitDialog()) {
                delete strip;
                break;
            }
            m_strips[i] = strip;
        }
        CInpMonV* strip = m_strips[i];
        // Position follows the number of strips placed, not the channel. With mask 5 and 72-pixel
        // strips, I1 sits at 0 and I3 at 72, leaving no gap for channel 2.
        strip->move(strip->width() * placed, 0);
        strip->show();
        strip->SetChannel(i, L"I" + std::to_wstring(i + 1));
        strip->SetChannelGain(m_gains[i]);
        ++placed;
    }
    UpdateScrollRange();
}

void CMonViewCtrl::PlacePlaceholder()
{
    const bool none = m_channelMask == 0;
    // A view narrower than the picture gives a negative offset, which crops both sides evenly.
    m_placeholder->move((width() - m_placeholder->width()) / 2, (height() - m_placeholder->height()) / 2);
    m_placeholder->setVisible(none);
}

void CMonViewCtrl::UpdateScrollRange()
{
    int sum = 0;
    int stripWidth = 0;
    for (CInpMonV* strip : m_strips)
        if (strip) {
            sum += strip->width();
            stripWidth = strip->width();
        }
    m_pageStep = stripWidth;
    m_lineStep = stripWidth / 16;
    // The range is the part that does not fit: eight 72-pixel strips need 576, so a 400-pixel view
    // gives a maximum of 176.
    if (sum > width()) {
        m_scrollMaximum = sum - width();
        m_scrollBar->setRange(0, m_scrollMaximum);
        m_scrollBar->setValue(m_scrollPosition);
        m_scrollBar->setGeometry(0, height() - 14, width(), 14);
        m_scrollBar->show();
    } else {
        m_scrollBar->hide();
        m_scrollPosition = 0;
        m_scrollMaximum = 0;
    }
}

void CMonViewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlacePlaceholder();
    UpdateScrollRange();
}

void CMonViewCtrl::OnMeterTimer()
{
    // Channels the control does not fill keep -145, which is below the readout's "-inf" limit.
    float levels[8];
    for (float& level : levels)
        level = -145.0f;
    int count = 0;
    {
        // Only the count is copied under the lock. The control is then asked for levels with the
        // lock released, so a report from another thread need not wait for that call.
        std::lock_guard hold(m_lock);
        count = m_channelCount;
    }
    if (count > 0 && m_pControl)
        m_pControl->GetInputLevels(0, static_cast<DWORD>(count), levels);
    std::lock_guard hold(m_lock);
    for (int i = 0; i < 8; ++i)
        if (m_strips[i])
            m_strips[i]->ShowLevel(levels[i]);
}

void CMonViewCtrl::OnStripGain(int channel, float gain)
{
    if (channel < 0 || channel > 7)
        return;
    std::lock_guard hold(m_lock);
    // The gain is kept even when monitoring is off, so the next rebuild gives the strip the same
    // value; the control hears of it only while monitoring is on.
    m_gains[channel] = gain;
    if (m_monitoring && m_pControl)
        m_pControl->SetInputGain(Key(), static_cast<DWORD>(channel), gain);
}

STDMETHODIMP CMonViewCtrl::XHalCfgNtfy::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQHwAudioInputConfigAdviseSink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQHwAudioInputConfigAdviseSink*>(this);
    return S_OK;
}

} // namespace sonvar
