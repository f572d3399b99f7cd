/*
 * Lets the user set level and mute per output and shows levels on meters, with the timeline
 * holding the values. The view builds one strip per output, and each strip reads its starting
 * state from the timeline, then writes user changes straight back to it. Changes made elsewhere
 * come in through the view's ShowOutput methods, which only update the controls. Strips keep a
 * plain pointer to the timeline, so they are deleted before the view moves to another one. Each
 * strip also listens for notifications about meter settings and busy state until it is destroyed.
 */
#include "views/output_strips.h"

#include "audio_timeline.h"
#include "module_instance.h"
#include "views/view_strings.h"
#include "views/view_values.h"

#include <platform/resource.h>
#include <wickel/edit.h>
#include <wickel/faces.h>
#include <wickel/fader.h>
#include <wickel/module.h>
#include <wickel/vu_meter.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cmath>
#include <cwchar>

namespace sonvar {

namespace {

// OnNotify matches this text with an exact, case-sensitive comparison, and Register and Unregister
// must both be given it.
constexpr wchar_t kBusyStateChange[] = L"Busy State Change";

// Where template 152 (68 x 261 dialog units) places its controls.
QRect Place(int id)
{
    // These are pixels at two per dialog unit: 68 x 261 becomes the 136 x 522 that Create gives
    // the strip. An id not listed gets an empty rectangle.
    switch (id) {
    case IDC_OUT_MUTE:
        return QRect(10, 8, 60, 20);
    case IDC_OUT_FADER:
        return QRect(10, 40, 40, 400);
    case IDC_OUT_METER:
        return QRect(56, 40, 33, 400);
    case IDC_OUT_LEVEL:
        return QRect(10, 450, 60, 18);
    case IDC_OUT_NAME:
        return QRect(10, 480, 116, 18);
    default:
        return QRect();
    }
}

} // namespace

// ---- one output strip ----

CMxOutStrpV::CMxOutStrpV(CAudioTimeline* timeline, int index, QWidget* parent)
    : QWidget(parent), m_pTimeline(timeline), m_index(index)
{
}

CMxOutStrpV::~CMxOutStrpV()
{
    // Notifications stop and the control faces are released while the members are still whole. The
    // flag is cleared afterwards, so the window procedure, which shares ownership of it, ignores
    // any message that comes later.
    OnDestroy();
    *m_alive = false;
}

HWND CMxOutStrpV::Item(int id) const
{
    // Null until Create has set the window handle, so lookups before then find nothing.
    return m_hWnd ? KQCtlGetDlgItem(m_hWnd, id) : nullptr;
}

QWidget* CMxOutStrpV::ItemWidget(int id) const
{
    HWND window = Item(id);
    return window ? KQCtlWidgetFromWindow(window) : nullptr;
}

std::wstring CMxOutStrpV::OutputName(int formatCode, int index)
{
    // The format code picks one string holding all names of a layout, separated by bars. A code
    // outside 1 to 9 gives an empty name.
    UINT id = 0;
    switch (formatCode) {
    case 1:
        id = IDS_OUTPUTS_MONO;
        break;
    case 2:
        id = IDS_OUTPUTS_STEREO;
        break;
    case 3:
        id = IDS_OUTPUTS_QUAD;
        break;
    case 4:
        id = IDS_OUTPUTS_LCRS;
        break;
    case 5:
        id = IDS_OUTPUTS_4STREAMS;
        break;
    case 6:
        id = IDS_OUTPUTS_51;
        break;
    case 7:
        id = IDS_OUTPUTS_61;
        break;
    case 8:
        id = IDS_OUTPUTS_71;
        break;
    case 9:
        id = IDS_OUTPUTS_8STREAMS;
        break;
    default:
        return {};
    }
    wchar_t text[256] = {};
    LoadStringW(ModuleInstance(), id, text, 256);
    const wchar_t* p = text;
    // Steps past one bar per skipped name. With a text such as "A|B|C" and index 1, the loop stops
    // just after the first bar and the name runs up to the next one, giving "B". An index beyond
    // the last name stops at the terminator and gives an empty string.
    for (int skipped = 0; skipped < index && *p; ++p)
        if (*p == L'|')
            ++skipped;
    const wchar_t* end = std::wcschr(p, L'|');
    return end ? std::wstring(p, end) : std::wstring(p);
}

BOOL CMxOutStrpV::Create()
{
    m_hWnd = KQCtlWindowFromWidget(this);
    KQCtlSetDlgCtrlID(m_hWnd, IDD_OUTPUT_STRIP);
    KQCtlSetWindowInstance(m_hWnd, ModuleInstance());
    // The procedure captures its own shared copy of the flag, so it can test it even after the
    // strip is gone, before touching any member.
    KQCtlSetWindowProc(m_hWnd, [this, alive = m_alive](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (*alive && message == KQCtlNotifyMessage())
            return OnControlNotify(static_cast<UINT>(wParam), static_cast<int>(lParam));
        return 0;
    });
    // The template is 68 x 261 dialog units.
    resize(136, 522);
    m_mute = new QCheckBox(QStringLiteral("Mute"), this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_mute), IDC_OUT_MUTE);
    m_mute->setGeometry(Place(IDC_OUT_MUTE));
    // The clicked signal comes from user action and not from setChecked, so ShowMute can update
    // the box without writing the mute back to the timeline.
    QObject::connect(static_cast<QCheckBox*>(m_mute), &QCheckBox::clicked, this,
                     [this] { OnControlNotify(IDC_OUT_MUTE, 0); });
    m_name = new QLineEdit(this);
    m_name->setReadOnly(true);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_name), IDC_OUT_NAME);
    m_name->setGeometry(Place(IDC_OUT_NAME));
    for (const auto& [id, windowClass] :
         {std::pair<int, LPCWSTR>{IDC_OUT_FADER, L"kqnewfaderctrl"}, {IDC_OUT_METER, L"kqnewvuctrl"},
          {IDC_OUT_LEVEL, L"kqneweditctrl"}}) {
        HWND window = KQCtlCreateWindow(windowClass, L"", KQ_WS_CHILD | KQ_WS_VISIBLE, id, this);
        if (QWidget* widget = KQCtlWidgetFromWindow(window)) {
            widget->setGeometry(Place(id));
            // The control is told its size explicitly once the widget has its geometry.
            if (CKqBase* control = CKqBase::FromHandle(window))
                control->OnSize(widget->width(), widget->height());
        }
    }
    // Without a timeline the strip is still a success, but it has no control faces and no
    // registration. The other methods therefore check the face pointers before using them.
    if (!m_pTimeline)
        return TRUE;
    m_pMeter = static_cast<IKQVuMeter*>(KQCtlQueryControl(Item(IDC_OUT_METER), IID_IKQVuMeter));
    m_pFader = static_cast<IKQFader*>(KQCtlQueryControl(Item(IDC_OUT_FADER), IID_IKQFader));
    m_pLevelField = static_cast<IKQEdit*>(KQCtlQueryControl(Item(IDC_OUT_LEVEL), IID_IKQEdit));
    // The strip holds one reference of its own on each face it found, and OnDestroy gives it back.
    for (IUnknown* face : {static_cast<IUnknown*>(m_pMeter), static_cast<IUnknown*>(m_pFader),
                           static_cast<IUnknown*>(m_pLevelField)})
        if (face)
            face->AddRef();
    // The field and the fader below cover the same -60 to 20 dB, so a level set in one can be
    // shown in the other. Keep the two ranges in step.
    if (m_pLevelField) {
        VARIANT fine = DoubleVar(0.1), normal = DoubleVar(1.0);
        m_pLevelField->SetStep(&fine, &normal);
        m_pLevelField->SetFormat(3, 2);
        VARIANT low = DoubleVar(-60.0), high = DoubleVar(20.0);
        m_pLevelField->SetRange(&low, &high);
        m_pLevelField->SetStyle(0x10000, 0x10000);
    }
    if (m_pFader) {
        m_pFader->SetDbRange(-60.0, 20.0);
        m_pFader->SetInfinityDb(-60.0);
    }
    ShowMute(m_pTimeline->GetOutputMute(Output()));
    int config[2] = {};
    // The two configuration values together select the layout whose names are used. The first
    // alone is the output count that CMixerView::Create uses.
    m_pTimeline->GetOutputConfig(config);
    const int code = CAudioChannelConfig::GetTrackFormat({config[0], config[1]});
    m_name->setText(QString::fromStdWString(OutputName(code, m_index)));
    ShowLevel(m_pTimeline->GetOutputLevel(Output()));
    CKQNotifierHelper().Register(&m_xNotifySink, nullptr, 2, kVuConfigurationChange, kBusyStateChange);
    // Remembered so that OnDestroy unregisters only a strip that got this far; one without a
    // timeline never does.
    m_registered = true;
    ReadVuSettings();
    return TRUE;
}

void CMxOutStrpV::OnDestroy()
{
    // The sink is a member of the strip, so it has to be unregistered before the strip's memory
    // goes. Clearing the flag and the pointers makes a second call harmless.
    if (m_registered) {
        CKQNotifierHelper().Unregister(&m_xNotifySink, 2, kVuConfigurationChange, kBusyStateChange);
        m_registered = false;
    }
    for (IUnknown** face : {reinterpret_cast<IUnknown**>(&m_pMeter), reinterpret_cast<IUnknown**>(&m_pFader),
                            reinterpret_cast<IUnknown**>(&m_pLevelField)})
        if (*face) {
            (*face)->Release();
            *face = nullptr;
        }
}

QString CMxOutStrpV::Name() const
{
    return m_name ? m_name->text() : QString();
}

void CMxOutStrpV::ShowLevel(float db)
{
    // Updates the display only; the timeline is not written, so it can be used to mirror a level
    // the timeline already has.
    if (m_pLevelField) {
        VARIANT value = DoubleVar(db);
        m_pLevelField->SetValue(&value);
    }
    if (m_pFader)
        m_pFader->SetDb(db);
}

void CMxOutStrpV::ShowMute(BOOL on)
{
    if (m_mute)
        m_mute->setChecked(on == 1);
}

void CMxOutStrpV::ShowMeter(double db)
{
    if (!m_pMeter)
        return;
    VARIANT value = DoubleVar(db);
    m_pMeter->SetValue(&value);
}

BOOL CMxOutStrpV::IsFaderDragging() const
{
    LONG dragging = 0;
    if (m_pFader)
        m_pFader->IsDragging(&dragging);
    return dragging ? TRUE : FALSE;
}

HRESULT CMxOutStrpV::ReadVuSettings()
{
    VuSettings settings;
    const HRESULT hr = KQReadVuSettings(&settings);
    // A strip without a meter still returns the result of the read, so success does not mean that
    // a meter was updated.
    if (FAILED(hr) || !m_pMeter)
        return hr;
    m_pMeter->SetMeterScale(settings.peak, settings.scale, settings.headroom, settings.alignment,
                            settings.graduations, settings.peakHold, settings.maxHold);
    // The held peak was measured under the previous settings, so it is dropped once the new ones
    // are in place.
    m_pMeter->ResetPeak(0);
    update();
    return hr;
}

int CMxOutStrpV::OnControlNotify(UINT controlId, int code)
{
    // Only code 0 is handled here; other codes return 1 and change nothing.
    if (code != 0)
        return 1;
    switch (static_cast<int>(controlId)) {
    case IDC_OUT_FADER: {
        if (!m_pFader || !m_pTimeline)
            return 0;
        double db = m_pFader->GetDb();
        // A level that is no number is stored as the fader's bottom.
        if (!std::isfinite(db))
            db = KQFADER_INFINITY_DB;
        m_pTimeline->SetOutputLevel(Output(), static_cast<float>(db), FALSE);
        // The field follows the fader here, and the fader follows the field in the level case, so
        // both agree whichever one the user moved.
        if (m_pLevelField) {
            VARIANT value = DoubleVar(db);
            m_pLevelField->SetValue(&value);
        }
        return 0;
    }
    case IDC_OUT_MUTE:
        if (m_pTimeline)
            m_pTimeline->SetOutputMute(Output(), m_mute->isChecked() ? TRUE : FALSE, FALSE);
        return 0;
    case IDC_OUT_LEVEL: {
        if (!m_pLevelField || !m_pTimeline)
            return 0;
        VARIANT value = DoubleVar(0.0);
        // An unreadable, non-double or non-finite entry is dropped, and the timeline and fader
        // keep their level.
        if (FAILED(m_pLevelField->GetValue(&value)) || value.vt != VT_R8 || !std::isfinite(value.dblVal))
            return 0;
        m_pTimeline->SetOutputLevel(Output(), static_cast<float>(value.dblVal), FALSE);
        if (m_pFader)
            m_pFader->SetDb(value.dblVal);
        return 0;
    }
    default:
        return 0;
    }
}

int CMxOutStrpV::OnNotify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return 0;
    if (std::wcscmp(name, kVuConfigurationChange) == 0) {
        ReadVuSettings();
    } else if (std::wcscmp(name, kBusyStateChange) == 0 && values && count > 0) {
        // Only the first value counts, and only its two lowest bits: 1 sets the first state alone,
        // 3 sets both, and 4 sets neither.
        VARIANT bits;
        VariantInit(&bits);
        if (FAILED(VariantChangeType(&bits, const_cast<VARIANT*>(values), 0, VT_I4)))
            return 0;
        const BOOL busy0 = (bits.lVal & 1) ? TRUE : FALSE;
        const BOOL busy1 = (bits.lVal & 2) ? TRUE : FALSE;
        // A repeated state is ignored, so the peak is not reset again while nothing changes.
        if (busy0 == m_busy0 && busy1 == m_busy1)
            return 0;
        m_busy0 = busy0;
        m_busy1 = busy1;
        // Going from 0 to 1 or from 3 to 1 resets the peak. Going from 1 to 0 does not, so the
        // last held peak stays readable once both states end.
        if ((busy0 || busy1) && m_pMeter)
            m_pMeter->ResetPeak(0);
    }
    return 0;
}

STDMETHODIMP CMxOutStrpV::XNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqNotifySink*>(this);
    // No reference is counted, because the strip owns the sink and the sink lives exactly as long
    // as the strip.
    return S_OK;
}

// ---- the view ----

CMixerView::CMixerView(QWidget* parent) : QWidget(parent) {}

CMixerView::~CMixerView()
{
    // Detaching deletes the strips and clears the timeline's pointer to this view, so it is not
    // left pointing at a destroyed object.
    SetTimeline(nullptr);
}

void CMixerView::SetTimeline(CAudioTimeline* timeline)
{
    if (timeline == m_pTimeline)
        return;
    if (m_pTimeline) {
        // The strips go first because they hold the old timeline's pointer. The timeline's link is
        // cleared only if it still names this view, so another view attached since then stays
        // attached. New strips are not built here but by Create or SetOutputCount.
        DestroyStrips();
        m_outputCount = 0;
        if (m_pTimeline->MixerView() == this)
            m_pTimeline->SetMixerView(nullptr);
    }
    m_pTimeline = timeline;
    if (m_pTimeline)
        m_pTimeline->SetMixerView(this);
}

BOOL CMixerView::Create()
{
    KQCtlSetWindowInstance(KQCtlWindowFromWidget(this), ModuleInstance());
    if (m_pTimeline) {
        int config[2] = {};
        m_pTimeline->GetOutputConfig(config);
        SetOutputCount(config[0]);
    }
    show();
    return TRUE;
}

void CMixerView::SetOutputCount(int n)
{
    // All strips are rebuilt even when the count is unchanged, which also makes them read names,
    // levels and mutes afresh.
    DestroyStrips();
    m_outputCount = n;
    BuildStrips();
}

void CMixerView::BuildStrips()
{
    if (!m_pTimeline)
        return;
    int width = 0;
    int height = 0;
    for (int i = 0; i < m_outputCount; ++i) {
        auto* strip = new CMxOutStrpV(m_pTimeline, i, this);
        if (!strip->Create()) {
            delete strip;
            continue;
        }
        // The size is known only after the strip's Create. With six outputs the strips sit at 0,
        // 136 and so on up to 680, and the view becomes 816 x 522. With none, it shrinks to 0 x 0.
        width = strip->width();
        height = strip->height();
        strip->move(i * width, 0);
        // Qt leaves a child hidden when it is added to a parent already on screen, so each strip
        // is shown explicitly.
        strip->show();
        m_strips.push_back(strip);
    }
    resize(width * m_outputCount, height);
}

void CMixerView::DestroyStrips()
{
    // Deleted at once rather than later, so every strip has unregistered before the caller changes
    // the timeline or builds new ones.
    for (std::size_t i = m_strips.size(); i-- > 0;)
        delete m_strips[i];
    m_strips.clear();
}

BOOL CMixerView::IsOutputFaderDragging(int index) const
{
    if (index < 0 || index >= m_outputCount || index >= StripCount())
        return FALSE;
    return Strip(index)->IsFaderDragging();
}

void CMixerView::ShowOutputLevel(int index, float db)
{
    // Widgets may be touched only on their own thread, so a call from another one is queued with
    // copies of its arguments and returns before anything is shown. The index is checked after the
    // hop, because the strips may have been rebuilt in the meantime.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [view = QPointer<CMixerView>(this), index, db] {
                if (view)
                    view->ShowOutputLevel(index, db);
            },
            Qt::QueuedConnection);
        return;
    }
    if (index < 0 || index >= m_outputCount || index >= StripCount())
        return;
    Strip(index)->ShowLevel(db);
}

void CMixerView::ShowOutputMute(int index, BOOL on)
{
    // Takes the same queued route as ShowOutputLevel; the guarded pointer turns the call into
    // nothing if the view has gone.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [view = QPointer<CMixerView>(this), index, on] {
                if (view)
                    view->ShowOutputMute(index, on);
            },
            Qt::QueuedConnection);
        return;
    }
    if (index < 0 || index >= m_outputCount || index >= StripCount())
        return;
    Strip(index)->ShowMute(on);
}

void CMixerView::ShowOutputLevels(int count, const float* levels)
{
    if (!levels)
        return;
    // Values beyond the last strip are ignored, and strips beyond the count keep their reading.
    // The array must hold at least as many values as the smaller of the two.
    for (int i = 0; i < count && i < StripCount(); ++i)
        Strip(i)->ShowMeter(levels[i]);
}

} // namespace sonvar
