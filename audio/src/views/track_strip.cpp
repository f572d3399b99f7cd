/*
 * Puts one audio track on screen as a mixer strip and carries changes both ways between its
 * controls and the track. Edits by the user mostly gather in OnControlNotify, which hands them to
 * On... methods that write to the track under the strip's cookie. Changes made elsewhere come in
 * through m_xStripControl, whose setters mostly refuse calls that Own() claims and otherwise only
 * update the display. CStripClass holds the window, fader, level field, meter and registrations;
 * CStrpView adds the buttons, effect list, pan controls and router. Create must run before the
 * controls can be reached, and OnDestroy takes back the registrations and interface pointers.
 */
#include "views/track_strip.h"

#include "audio_track.h"
#include "module_instance.h"
#include "views/view_values.h"

#include <corbel/anim_undo.h>
#include <corbel/cpm_helper.h>
#include <corbel/os_access_helper.h>
#include <wickel/edit.h>
#include <wickel/fader.h>
#include <wickel/faces.h>
#include <wickel/module.h>
#include <wickel/pan_shuttle.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace sonvar {

namespace {

constexpr DISPID kGainId = KQTRACK_GAIN;

// Where the template places its controls (dialog units of 2 pixels).
struct TemplateItem {
    int id;
    int x, y, width, height;
};
// The numbers are already pixels inside the 146 by 520 strip: the fader covers x from 4 to 43, and
// the meter place starts at 48 and ends at 141. The router later borrows the effect list's
// rectangle and the panner borrows the pan knob's, so moving either entry moves both controls.
constexpr TemplateItem kTemplate[] = {
    {IDC_STRIP_EFFECTS, 4, 4, 138, 120}, {IDC_STRIP_ANIM, 4, 128, 40, 18},   {IDC_STRIP_MUTE, 53, 128, 40, 18},
    {IDC_STRIP_SOLO, 102, 128, 40, 18},  {IDC_STRIP_PAN, 4, 150, 138, 64},   {IDC_STRIP_NAME, 4, 218, 138, 18},
    {IDC_STRIP_FADER, 4, 240, 40, 230},  {IDC_STRIP_VU_PLACE, 48, 240, 94, 230}, {IDC_STRIP_LEVEL, 4, 476, 60, 18},
    {IDC_STRIP_POST, 70, 476, 72, 18},
};

// The result points into the constant table, so it stays valid and nobody frees it. An id without
// an entry gives null.
const TemplateItem* TemplateItemOf(int id)
{
    for (const TemplateItem& item : kTemplate)
        if (item.id == id)
            return &item;
    return nullptr;
}

// An id without an entry gives a default QRect, which has no size, so a control placed by it would
// not be seen.
QRect RectOf(int id)
{
    const TemplateItem* item = TemplateItemOf(id);
    return item ? QRect(item->x, item->y, item->width, item->height) : QRect();
}

// Gives a plain Qt widget a window handle and a control id, which is what lets Item() and
// ItemWidget() find it later. The widget must already be a child of the strip.
HWND Adopt(QWidget* widget, int id)
{
    HWND window = KQCtlWindowFromWidget(widget);
    KQCtlSetDlgCtrlID(window, id);
    widget->setGeometry(RectOf(id));
    return window;
}

} // namespace

// ---- the strip base ----

CStripClass::CStripClass(UINT templateId, CAudioTrack* track, QWidget* parent)
    : QWidget(parent), m_pTrack(track), m_vu(this, IDC_STRIP_VU), m_templateId(templateId)
{
    // Each mask starts with only the bit of its own index: 0x01 for index 0, 0x02 for index 1, up
    // to 0x80 for index 7. This holds until the track's routing block is read.
    for (int i = 0; i < 8; ++i)
        m_routing.masks[i] = 1u << i;
    // The meter stays hidden until OnInitDialog has given it a place.
    m_vu.hide();
}

CStripClass::~CStripClass()
{
    // Does nothing if a derived destructor has run it already, or if Create never gave the strip a
    // window.
    OnDestroy();
    // The window outlives this object by its own destruction; a control that
    // took it over keeps this procedure behind its own.
    *m_alive = false;
}

// Gives null before Create as well as for an unknown id, so callers test the result.
HWND CStripClass::Item(int id) const
{
    return m_hWnd ? KQCtlGetDlgItem(m_hWnd, id) : nullptr;
}

QWidget* CStripClass::ItemWidget(int id) const
{
    HWND window = Item(id);
    return window ? KQCtlWidgetFromWindow(window) : nullptr;
}

BOOL CStripClass::Create()
{
    // The handle comes first because Item() searches under it. The controls follow in
    // BuildTemplate, and OnInitDialog comes last because it looks them up by id.
    m_hWnd = KQCtlWindowFromWidget(this);
    KQCtlSetDlgCtrlID(m_hWnd, static_cast<int>(m_templateId));
    KQCtlSetWindowInstance(m_hWnd, ModuleInstance());
    // The controls report to the strip by "KQCTLNOTIFY".
    KQCtlSetWindowProc(m_hWnd, [this, alive = m_alive](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The flag is shared with the strip and tested before anything reached through the
        // captured this pointer, so a late message finds false and stops. The control id travels
        // in wParam and the notification code in lParam.
        if (*alive && message == KQCtlNotifyMessage())
            return OnControlNotify(static_cast<UINT>(wParam), static_cast<int>(lParam));
        return 0;
    });
    // The template is 73 x 260 dialog units.
    resize(146, 520);
    BuildTemplate();
    return OnInitDialog();
}

void CStripClass::BuildTemplate()
{
    // These two controls are made by window class name. If one has no widget or no interface, the
    // strip carries on without it, which is why later code tests m_pFader and m_pLevelField before
    // use.
    HWND fader = KQCtlCreateWindow(L"kqnewfaderctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, IDC_STRIP_FADER, this);
    if (QWidget* widget = KQCtlWidgetFromWindow(fader))
        widget->setGeometry(RectOf(IDC_STRIP_FADER));
    HWND level = KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, IDC_STRIP_LEVEL, this);
    if (QWidget* widget = KQCtlWidgetFromWindow(level))
        widget->setGeometry(RectOf(IDC_STRIP_LEVEL));
    auto* name = new QLineEdit(this);
    // Matches the 64-element name buffers used with GetName, which keep one element for the
    // terminator.
    name->setMaxLength(63);
    Adopt(name, IDC_STRIP_NAME);
    // Qt sends this on Return and on loss of focus, even when the text did not change;
    // CStrpView::OnNameEdited sorts out the real edits.
    QObject::connect(name, &QLineEdit::editingFinished, this, [this] { OnControlNotify(IDC_STRIP_NAME, 0); });
    // This widget is never shown. It only lends its rectangle to the meter in OnInitDialog.
    auto* place = new QWidget(this);
    Adopt(place, IDC_STRIP_VU_PLACE);
    place->hide();
}

BOOL CStripClass::OnInitDialog()
{
    // Starts at the largest count; SetOutputChannelCount then narrows it to the track's real
    // output.
    m_outputChannelCount = m_maxOutputChannels;
    ReadVuSettings();
    if (HWND level = Item(IDC_STRIP_LEVEL))
        m_pLevelField = static_cast<IKQEdit*>(KQCtlQueryControl(level, IID_IKQEdit));
    if (m_pLevelField) {
        // The strip keeps this pointer beyond the call, so it holds a reference of its own until
        // OnDestroy releases it. The fader below is treated the same way.
        m_pLevelField->AddRef();
        VARIANT fine = DoubleVar(0.1), normal = DoubleVar(1.0);
        m_pLevelField->SetStep(&fine, &normal);
        m_pLevelField->SetFormat(3, 2);
        VARIANT low = DoubleVar(-60.0), high = DoubleVar(20.0);
        m_pLevelField->SetRange(&low, &high);
        m_pLevelField->SetStyle(0x10000, 0x10000);
    }
    if (HWND fader = Item(IDC_STRIP_FADER))
        m_pFader = static_cast<IKQFader*>(KQCtlQueryControl(fader, IID_IKQFader));
    if (m_pFader) {
        m_pFader->AddRef();
        // The same -60 to 20 dB range as the level field, because each control passes its value to
        // the other unconverted. The lowest fader position is also the level treated as infinity.
        m_pFader->SetDbRange(-60.0, 20.0);
        m_pFader->SetInfinityDb(-60.0);
        // This fills the level field too, so the field's interface has to be fetched before the
        // fader's.
        ShowFaderLevel(m_pTrack->GainDb());
    }
    if (QWidget* place = ItemWidget(IDC_STRIP_VU_PLACE))
        m_vu.setGeometry(place->geometry());
    m_vu.show();

    wchar_t name[64] = {};
    m_pTrack->GetName(name, 63);
    ShowName(name);
    // For a CStrpView these two calls come before m_initialised is set, so they only store the
    // counts. That matters for the output count, whose later changes can write a centred pan to
    // the track.
    SetChannelCount(static_cast<int>(m_pTrack->SourceLayout().m_channels));
    SetOutputChannelCount(CAudioChannelConfig(m_pTrack->OutputFormat()).m_channels);
    m_pTrack->GetRoutingBlock(&m_routing);

    platform::ComPtr<IKQHwStripControl> track;
    if (SUCCEEDED(m_pTrack->QueryInterface(IID_IKQHwStripControl, track.put_void())) && track) {
        LONG cookie = 0;
        // From here the track can call the strip. The cookie is kept to sign the strip's own
        // writes and to unregister; zero means that no registration is held.
        if (SUCCEEDED(track->RegisterStrip(&m_xStripControl, &cookie)))
            m_cookie = cookie;
    }
    RegisterNotification(kVuConfigurationChange);
    RegisterNotification(kAlternateViewChange);
    return TRUE;
}

void CStripClass::OnDestroy()
{
    // The derived and the base destructor both call this, so the flag makes the second run do
    // nothing. Without it the notifications would be withdrawn twice.
    if (m_bDestroyed || !m_hWnd)
        return;
    m_bDestroyed = TRUE;
    // The notification sources and the track are detached before the control pointers go, so that
    // no callback is invited into a half-dismantled strip.
    UnregisterNotification(kVuConfigurationChange);
    UnregisterNotification(kAlternateViewChange);
    if (m_cookie) {
        platform::ComPtr<IKQHwStripControl> track;
        if (SUCCEEDED(m_pTrack->QueryInterface(IID_IKQHwStripControl, track.put_void())) && track)
            track->UnregisterStrip(m_cookie);
        m_cookie = 0;
    }
    if (m_pFader) {
        m_pFader->Release();
        m_pFader = nullptr;
    }
    if (m_pLevelField) {
        m_pLevelField->Release();
        m_pLevelField = nullptr;
    }
}

void CStripClass::RegisterNotification(const wchar_t* name)
{
    CKQNotifierHelper().Register(&m_xNotifySink, nullptr, 1, name);
}

void CStripClass::UnregisterNotification(const wchar_t* name)
{
    // Sink and name must be the same pair that RegisterNotification passed.
    CKQNotifierHelper().Unregister(&m_xNotifySink, 1, name);
}

HRESULT CStripClass::ReadVuSettings()
{
    VuSettings settings;
    // Read at start-up and again on each change notice. If reading fails, the meter keeps its
    // present configuration.
    const HRESULT hr = KQReadVuSettings(&settings);
    if (FAILED(hr))
        return hr;
    m_vu.Configure(settings.peak, settings.scale, settings.headroom, settings.alignment, settings.graduations,
                   settings.peakHold, settings.maxHold);
    update();
    return hr;
}

// Returns 1 when there is nothing to show and 0 when levels were drawn. XStripControl::SetLevels
// passes this on as an HRESULT, where 1 is S_FALSE, so an empty call does not count as a failure.
int CStripClass::ShowLevels(const float* levels, unsigned count)
{
    if (!levels || count == 0)
        return 1;
    // The local buffer holds eight values, so further channels are dropped.
    count = std::min(count, 8u);
    float shown[8];
    // Levels and fader are both in decibels, so applying the fader is an addition: a level of -12
    // with the fader at -6 is shown as -18. Without post-fader metering the offset is zero.
    const float offset = m_pTrack->PostFaderMetering() ? m_faderLevel : 0.0f;
    for (unsigned i = 0; i < count; ++i)
        shown[i] = levels[i] + offset;
    m_vu.SetLevels(shown, static_cast<int>(count));
    return 0;
}

void CStripClass::ShowFaderLevel(float db)
{
    // Kept apart from the controls because ShowLevels needs it for post-fader metering. This
    // method only shows the level and makes no call to the track.
    m_faderLevel = db;
    SetLevelFieldValue(db);
    if (m_pFader)
        m_pFader->SetDb(db);
}

void CStripClass::SetLevelFieldValue(double db)
{
    if (!m_pLevelField)
        return;
    VARIANT value = DoubleVar(db);
    m_pLevelField->SetValue(&value);
}

void CStripClass::SetChannelCount(int n)
{
    m_channelCount = n;
    m_vu.SetMeterCount(n);
}

void CStripClass::SetOutputChannelCount(unsigned n)
{
    // A count above the maximum is ignored and the earlier count stays in force.
    if (n <= static_cast<unsigned>(m_maxOutputChannels))
        m_outputChannelCount = static_cast<int>(n);
}

void CStripClass::ShowName(const wchar_t* name)
{
    QWidget* field = ItemWidget(IDC_STRIP_NAME);
    if (!field)
        field = ItemWidget(IDC_STRIP_NAME_OLD);
    // Setting the text from code does not raise editingFinished, so a name coming from the track
    // is not sent back to it. A null name empties the field.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(QString::fromWCharArray(name ? name : L""));
}

int CStripClass::SetMixInfo(const TrackRoutingBlock* routing)
{
    if (!routing)
        return 0;
    // The block is copied before the hook runs, so OnRoutingChanged already finds m_routing up to
    // date. A null block changes nothing.
    m_routing = *routing;
    return OnRoutingChanged(routing);
}

void CStripClass::SetLevelFieldEnabled(BOOL enabled)
{
    if (QWidget* field = ItemWidget(IDC_STRIP_LEVEL))
        field->setEnabled(enabled);
}

// Entering the busy state clears the meter and may lock the level field; leaving it always unlocks
// the field.
void CStripClass::SetBusy(BOOL busy)
{
    if (busy)
        m_vu.Reset();
    if (!busy) {
        SetLevelFieldEnabled(TRUE);
        return;
    }
    // The field is locked only when the gain is animated, that animation is enabled, and the track
    // is not armed to record the fader. While the fader is being recorded, the user's levels are
    // wanted, so the field stays usable.
    const DISPID gain = kGainId;
    if (m_pTrack->AnimIsAnimated(&gain, 1) == S_OK && !(m_pTrack->RecordArmed() && m_pTrack->RecordsFader()) &&
        m_pTrack->FaderAnimEnabled())
        SetLevelFieldEnabled(FALSE);
}

int CStripClass::OnNotify(const wchar_t* name, ULONG count, const VARIANT* value)
{
    if (!name)
        return 0;
    if (std::wcscmp(name, kVuConfigurationChange) == 0) {
        ReadVuSettings();
    } else if (std::wcscmp(name, kAlternateViewChange) == 0 && value && count > 0) {
        VARIANT on;
        VariantInit(&on);
        // Only the first value is read, converted into a local variant so that another numeric
        // type will do as well. A value that cannot be converted leaves the view as it is.
        if (SUCCEEDED(VariantChangeType(&on, const_cast<VARIANT*>(value), 0, VT_I4)))
            SetAlternateView(on.lVal ? TRUE : FALSE);
    }
    return 0;
}

BOOL CStripClass::ButtonState(int id) const
{
    if (auto* button = qobject_cast<QAbstractButton*>(ItemWidget(id)))
        return button->isChecked() ? TRUE : FALSE;
    return FALSE;
}

void CStripClass::TrackCapture(int id, BOOL dragging)
{
    // Turns repeated drag reports into one start and one end. Reports of true, true, false for the
    // fader give OnFaderTouch(TRUE) once and then OnFaderTouch(FALSE) once. An id other than the
    // fader's is taken as the pan knob.
    if (dragging && m_capturedControl != id) {
        m_capturedControl = id;
        if (id == IDC_STRIP_FADER)
            OnFaderTouch(TRUE);
        else
            OnPanTouch(TRUE);
    } else if (!dragging && m_capturedControl == id) {
        m_capturedControl = 0;
        if (id == IDC_STRIP_FADER)
            OnFaderTouch(FALSE);
        else
            OnPanTouch(FALSE);
    }
}

int CStripClass::OnControlNotify(UINT controlId, int code)
{
    const int id = static_cast<int>(controlId);
    // Code 0 means a new value. The fader and the pan knob also need their other codes, because
    // those may signal the start or end of a drag. The result is 0 for a handled notification and
    // 1 for a refused one.
    if (id != IDC_STRIP_FADER && id != IDC_STRIP_PAN && code != 0)
        return 1;
    switch (id) {
    case IDC_STRIP_FADER: {
        if (!m_pFader)
            return 0;
        // The fader holds the mouse while its knob is dragged.
        LONG dragging = 0;
        m_pFader->IsDragging(&dragging);
        // Runs before the value is read, so the track hears of the touch before it gets the first
        // gain of a drag.
        TrackCapture(IDC_STRIP_FADER, dragging ? TRUE : FALSE);
        if (code == 0) {
            const double db = m_pFader->GetDb();
            OnFaderMoved(db);
            // The strip updates its own level and field here, since its SetGain face refuses calls
            // that Own() claims and cannot be relied on to do it.
            m_faderLevel = static_cast<float>(db);
            SetLevelFieldValue(db);
        }
        return 0;
    }
    case IDC_STRIP_PAN: {
        auto* pan = static_cast<IKQControl*>(KQCtlQueryControl(Item(IDC_STRIP_PAN), IID_IKQControl));
        if (!pan)
            return 1;
        // The drag state comes from the control object behind the handle; if that is not a knob,
        // it counts as not dragged.
        auto* knob = dynamic_cast<CKqKnobCtrl*>(CKqBase::FromHandle(Item(IDC_STRIP_PAN)));
        TrackCapture(IDC_STRIP_PAN, knob && knob->IsDragging());
        if (code == 0) {
            VARIANT value = DoubleVar(0.5);
            // A value of another type is dropped. The knob moves along one axis only, so y is
            // passed as zero.
            if (SUCCEEDED(pan->GetValue(&value)) && value.vt == VT_R8)
                OnPanMoved(value.dblVal, 0.0);
        }
        return 0;
    }
    case IDC_STRIP_MUTE:
        OnMuteClicked(ButtonState(id));
        return 0;
    case IDC_STRIP_SOLO:
        OnSoloClicked(ButtonState(id));
        return 0;
    case IDC_STRIP_ANIM:
        OnRecordArmClicked(ButtonState(id));
        return 0;
    case IDC_STRIP_NAME:
        if (auto* edit = qobject_cast<QLineEdit*>(ItemWidget(id)))
            OnNameEdited(edit->text().toStdWString().c_str());
        return 0;
    case IDC_STRIP_LEVEL: {
        if (!m_pLevelField)
            return 0;
        VARIANT value = DoubleVar(0.0);
        if (FAILED(m_pLevelField->GetValue(&value)) || value.vt != VT_R8)
            return 0;
        // Mirror of the fader case: the entered level goes to the track, then to m_faderLevel and
        // the fader. A value that is not a double changes nothing.
        OnFaderMoved(value.dblVal);
        m_faderLevel = static_cast<float>(value.dblVal);
        if (m_pFader)
            m_pFader->SetDb(value.dblVal);
        return 0;
    }
    default:
        return 1;
    }
}

// ---- the strip's faces ----

STDMETHODIMP CStripClass::XStripControl::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // This face also hands out the notification sink, and the sink passes ids it does not know
    // back here, so either face leads to the other.
    if (riid == IID_IUnknown || riid == IID_IKQHwStripControl)
        *ppv = static_cast<IKQHwStripControl*>(this);
    else if (riid == IID_IKqNotifySink)
        *ppv = &m_pThis->m_xNotifySink;
    else
        return E_NOINTERFACE;
    // Both faces use the same counter, so this one call also covers a sink pointer handed out
    // above.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CStripClass::XStripControl::AddRef()
{
    return ++m_pThis->m_refs;
}

STDMETHODIMP_(ULONG) CStripClass::XStripControl::Release()
{
    // Reaching zero destroys nothing. The strip lives and dies as a widget, so holding a reference
    // does not keep it alive.
    return --m_pThis->m_refs;
}

// The answer is fixed and does not depend on the controls. A null pointer just skips that value.
STDMETHODIMP CStripClass::XStripControl::GetSurroundPan(LONG, float* x, float* y, float* divergence, float* lfeDb)
{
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

STDMETHODIMP CStripClass::XStripControl::SetMute(BOOL mute, LONG caller)
{
    // Stops a change the strip made itself from being applied to it again. The other setters with
    // this test follow the same rule.
    if (Own(caller))
        return E_UNEXPECTED;
    m_pThis->ShowMute(mute);
    return S_OK;
}

STDMETHODIMP CStripClass::XStripControl::SetRecordArm(BOOL arm, LONG caller)
{
    if (Own(caller))
        return E_UNEXPECTED;
    m_pThis->ShowRecordArm(arm);
    return S_OK;
}

STDMETHODIMP CStripClass::XStripControl::SetSolo(BOOL solo, LONG caller)
{
    if (Own(caller))
        return E_UNEXPECTED;
    m_pThis->ShowSolo(solo);
    return S_OK;
}

STDMETHODIMP CStripClass::XStripControl::SetName(const wchar_t* name, LONG caller)
{
    if (Own(caller))
        return E_UNEXPECTED;
    m_pThis->ShowName(name);
    return S_OK;
}

STDMETHODIMP CStripClass::XStripControl::SetSourceChannelCount(ULONG count, LONG)
{
    // The caller is not checked here, because the strip has no edit of its own that changes the
    // source channel count.
    m_pThis->SetChannelCount(static_cast<int>(count));
    return S_OK;
}

STDMETHODIMP CStripClass::XStripControl::SetGain(float db, LONG caller)
{
    if (Own(caller))
        return E_UNEXPECTED;
    m_pThis->ShowFaderLevel(db);
    return S_OK;
}

STDMETHODIMP CStripClass::XStripControl::SetSurroundPan(float x, float y, float divergence, float lfeDb, LONG caller)
{
    if (Own(caller))
        return E_UNEXPECTED;
    m_pThis->ShowPan(x, y, divergence, lfeDb);
    return S_OK;
}

STDMETHODIMP CStripClass::XStripControl::SetLevels(const float* levels, ULONG count, LONG caller)
{
    if (Own(caller))
        return E_UNEXPECTED;
    return m_pThis->ShowLevels(levels, count);
}

STDMETHODIMP CStripClass::XStripControl::EnablePan(BOOL enable, LONG caller)
{
    if (Own(caller))
        return E_UNEXPECTED;
    m_pThis->EnablePanControls(enable);
    return S_OK;
}

STDMETHODIMP CStripClass::XNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKqNotifySink) {
        *ppv = static_cast<IKqNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    return m_pThis->m_xStripControl.QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CStripClass::XNotifySink::AddRef()
{
    return ++m_pThis->m_refs;
}

STDMETHODIMP_(ULONG) CStripClass::XNotifySink::Release()
{
    return --m_pThis->m_refs;
}

STDMETHODIMP CStripClass::XNotifySink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    m_pThis->OnNotify(name, count, values);
    return S_OK;
}

// ---- the strip as shown ----

CStrpView::CStrpView(CAudioTrack* track, QWidget* parent)
    : CStripClass(IDD_TRACK_STRIP, track, parent), m_router(this, IDC_STRIP_ROUTER),
      m_panner(this, IDC_STRIP_PANNER)
{
    // Same starting pattern as m_routing in the base. This second block is the one the router
    // edits and the pan and meter layout read.
    for (int i = 0; i < 8; ++i)
        m_routingCopy.masks[i] = 1u << i;
    m_router.hide();
    m_panner.hide();
    QObject::connect(&m_router, &CRouterCtrl::routingChanged, this,
                     [this](int, const TrackRoutingBlock* routing) { OnRouterChanged(routing); });
    QObject::connect(&m_panner, &CSurroundPan::panChanged, this, [this](int, int phase) { OnPannerChanged(phase); });
}

CStrpView::~CStrpView()
{
    // Everything outside is detached while the object is still a whole CStrpView; once this body
    // ends, its router and panner are destroyed and only the base part is left to answer calls.
    m_dropTarget.Revoke();
    m_pTrack->StripWindowGone(this);
    OnDestroy();
    // Only cleared, not released, because the strip took no reference when it stored this pointer.
    m_pPan = nullptr;
}

BOOL CStrpView::OnInitDialog()
{
    long alternate = 0;
    // Without an ambient value the view mode keeps the value it already had.
    if (CKQCPMHelper().GetAmbientValue(kAlternateViewChange, alternate) == S_OK)
        m_alternateView = alternate ? TRUE : FALSE;
    // The template's own controls beside the base's.
    auto* effects = new QListWidget(this);
    Adopt(effects, IDC_STRIP_EFFECTS);
    QObject::connect(effects, &QListWidget::itemSelectionChanged, this, [this] { ReportSelection(0x0400 + 2); });
    QObject::connect(effects, &QListWidget::itemDoubleClicked, this,
                     [this] { OnEffectCommand(ID_EFFECT_PROPERTIES); });
    const std::pair<int, const char*> buttons[] = {
        {IDC_STRIP_ANIM, "Anim"}, {IDC_STRIP_MUTE, "Mute"}, {IDC_STRIP_SOLO, "Solo"}};
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setCheckable(true);
        Adopt(button, id);
        // A structured binding cannot be captured by a lambda before C++20, so the id is copied to
        // a plain variable.
        const int buttonId = id;
        // The clicked signal comes from a click and not from setChecked, so ShowMute, ShowSolo and
        // ShowRecordArm can set a button without writing back to the track.
        QObject::connect(button, &QPushButton::clicked, this, [this, buttonId] { OnControlNotify(buttonId, 0); });
    }
    auto* post = new QCheckBox(QStringLiteral("Post"), this);
    Adopt(post, IDC_STRIP_POST);
    QObject::connect(post, &QCheckBox::clicked, this, [this] { OnPostClicked(); });
    HWND pan = KQCtlCreateWindow(L"kqnewpanctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, IDC_STRIP_PAN, this);
    if (QWidget* widget = KQCtlWidgetFromWindow(pan))
        widget->setGeometry(RectOf(IDC_STRIP_PAN));

    // The buttons and the pan knob are made before this call because it registers the strip with
    // the track, whose calls may then look for them.
    CStripClass::OnInitDialog();
    // The list is the strip's drop target.
    m_dropTarget.Register(this);
    m_pPan = static_cast<IKQControl*>(KQCtlQueryControl(Item(IDC_STRIP_PAN), IID_IKQControl));
    ShowRecordArm(m_pTrack->RecordArmed());
    ShowMute(m_pTrack->Mute());
    ShowSolo(m_pTrack->Solo());
    RefreshEffectList(-1);
    UpdateAnimationState(FALSE);
    post->setChecked(m_pTrack->PostFaderMetering());
    // Until now the channel and routing methods only stored what they were given; from here on
    // they also change the display.
    m_initialised = TRUE;

    m_router.setGeometry(RectOf(IDC_STRIP_EFFECTS));
    m_router.SetRouting(&m_routingCopy);
    m_panner.Create(RectOf(IDC_STRIP_PAN));
    m_panner.show();
    if (m_pPan) {
        VARIANT low = DoubleVar(0.0), high = DoubleVar(1.0);
        // The knob runs from 0 to 1 with 0.5 as its centre, the same scale as the track's x, so
        // values pass between them unconverted.
        m_pPan->SetRange(&low, &high);
        float x = 0.5f, y = 0, divergence = 0, lfe = 0;
        m_pTrack->CurrentPan(&x, &y, &divergence, &lfe);
        VARIANT value = DoubleVar(x);
        m_pPan->SetValue(&value);
        EnablePanControls(m_pTrack->PanEnabled());
    }
    // Comes last because it derives visibility, meter position and meter count from the state
    // gathered above, and part of that work is skipped until m_initialised is set.
    SetAlternateView(m_alternateView);
    return TRUE;
}

void CStrpView::UpdatePanVisibility()
{
    if (!m_initialised)
        return;
    QWidget* knob = ItemWidget(IDC_STRIP_PAN);
    bool showKnob = false;
    bool showPanner = false;
    const CAudioChannelConfig& output = m_routingCopy.output;
    // At most one of the two pan controls is shown. A two-channel source gets the knob for a
    // stereo output but nothing for a surround one, where only a single-channel source gets the
    // panner. A one-channel output or the alternate view shows neither.
    const int format = output.GetTrackFormat();
    const bool surround = format == 3 || format == 4 || format == 6 || format == 7 || format == 8 || format == 11;
    if (m_alternateView || output == CAudioChannelConfig(1, 0)) {
        // neither
    } else if (surround) {
        showPanner = m_channelCount == 1;
    } else if (output == CAudioChannelConfig(2, 0x3) && (m_channelCount == 1 || m_channelCount == 2)) {
        showKnob = true;
    }
    if (knob)
        knob->setVisible(showKnob);
    m_panner.setVisible(showPanner);
}

int CStrpView::ShowLevels(const float* levels, unsigned count)
{
    if (!levels || count == 0)
        return 1;
    count = std::min(count, 8u);
    float shown[8];
    const float offset = m_pTrack->PostFaderMetering() ? m_faderLevel : 0.0f;
    for (unsigned i = 0; i < count; ++i)
        shown[i] = levels[i] + offset;
    // The normal view has one meter for a wide track: it carries the loudest channel.
    if (!m_alternateView && m_routingCopy.postPan.m_channels > 2)
        shown[0] = *std::max_element(shown, shown + count);
    // With levels of -20, -6 and -12, the first entry becomes -6 and the others stay as they were.
    m_vu.SetLevels(shown, static_cast<int>(count));
    return 0;
}

void CStrpView::SetChannelCount(int n)
{
    m_channelCount = n;
    if (!m_initialised)
        return;
    UpdatePanVisibility();
    // A source of six channels gets one meter in the normal view and six in the alternate view;
    // one or two channels get their own meters in both.
    m_vu.SetMeterCount(!m_alternateView && n > 2 ? 1 : n);
}

void CStrpView::SetOutputChannelCount(unsigned n)
{
    CStripClass::SetOutputChannelCount(n);
    UpdatePanVisibility();
    if (!m_initialised)
        return;
    // With one output channel or a source wider than two, the pan goes back to centre. This is
    // also written to the track, not just shown, and the test above keeps the mere opening of a
    // strip from doing it.
    if (m_outputChannelCount == 1 || m_channelCount > 2) {
        if (m_pPan) {
            VARIANT centre = DoubleVar(0.5);
            m_pPan->SetValue(&centre);
        }
        m_panner.SetPoint(0.5f, 0.0f, 0.0f);
        m_pTrack->SetSurroundPan(0.5f, 0.0f, 0.0f, 0.0f, m_cookie);
    }
}

void CStrpView::ShowPan(float x, float y, float divergence, float lfe)
{
    if (m_pPan) {
        VARIANT value = DoubleVar(x);
        m_pPan->SetValue(&value);
    }
    m_panner.SetPoint(x, y, divergence);
    // Neither pan control displays this value. It is kept so that the next panner drag sends it
    // back unchanged instead of resetting it.
    m_lfe = lfe;
}

void CStrpView::UpdateAnimationState(BOOL notify)
{
    if (notify && parentWidget())
        if (HWND parent = KQCtlFindWindow(parentWidget()))
            KQCtlPostMessage(parent, 0x0400 + 1, 0, 0);
    const DISPID gain = kGainId;
    BOOL hasAnimation = FALSE;
    // If the gain is not animated the level field is free, and a second query with -1 finds out
    // whether anything else is, since the button's skin marks animation of any kind.
    if (m_pTrack->AnimIsAnimated(&gain, 1) != S_OK) {
        SetLevelFieldEnabled(TRUE);
        const DISPID any = -1;
        hasAnimation = m_pTrack->AnimIsAnimated(&any, 1) == S_OK;
    } else {
        hasAnimation = TRUE;
        // With animated gain, the field is locked only while the track is busy, the fader is not
        // being recorded and its animation is enabled. Bypassing the animation frees the field
        // again.
        if (!m_pTrack->Busy(0) || (m_pTrack->RecordArmed() && m_pTrack->RecordsFader()))
            SetLevelFieldEnabled(TRUE);
        else
            SetLevelFieldEnabled(!m_pTrack->FaderAnimEnabled());
    }
    m_animSkin = hasAnimation ? L"IDB_ANIMK" : L"IDB_ANIM";
    if (QWidget* button = ItemWidget(IDC_STRIP_ANIM)) {
        button->setProperty("skin", QString::fromStdWString(m_animSkin));
        button->update();
    }
}

void CStrpView::ShowMute(BOOL on)
{
    if (auto* button = qobject_cast<QAbstractButton*>(ItemWidget(IDC_STRIP_MUTE)))
        button->setChecked(on);
}

void CStrpView::ShowSolo(BOOL on)
{
    if (auto* button = qobject_cast<QAbstractButton*>(ItemWidget(IDC_STRIP_SOLO)))
        button->setChecked(on);
}

void CStrpView::ShowRecordArm(BOOL on)
{
    if (auto* button = qobject_cast<QAbstractButton*>(ItemWidget(IDC_STRIP_ANIM)))
        button->setChecked(on);
    // Arming can unlock the level field, so the animation state is worked out again.
    UpdateAnimationState(TRUE);
}

void CStrpView::EnablePanControls(BOOL on)
{
    if (QWidget* knob = ItemWidget(IDC_STRIP_PAN))
        knob->setEnabled(on);
    m_panner.setEnabled(on);
}

void CStrpView::OnNameEdited(const wchar_t* text)
{
    wchar_t name[64] = {};
    m_pTrack->GetName(name, 63);
    // Comparing with the track's current name keeps a mere loss of focus from counting as a
    // rename.
    if (text && std::wcscmp(text, name) != 0)
        m_pTrack->SetName(text, KQSTRIP_CALLER_OWN_VIEW);
}

void CStrpView::OnFaderMoved(double db)
{
    // A level that is no number never reaches the track.
    if (!std::isfinite(db))
        return;
    m_pTrack->SetGain(static_cast<float>(db), m_cookie);
}

void CStrpView::OnFaderTouch(BOOL touched)
{
    m_pTrack->SetFaderTouched(touched);
}

void CStrpView::OnPanTouch(BOOL touched)
{
    m_pTrack->SetPanTouched(touched);
}

void CStrpView::OnPanMoved(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    m_pTrack->SetSurroundPan(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, m_cookie);
}

void CStrpView::OnMuteClicked(BOOL on)
{
    m_pTrack->SetMute(on, m_cookie);
}

void CStrpView::OnSoloClicked(BOOL on)
{
    m_pTrack->SetSolo(on, m_cookie);
}

void CStrpView::OnRecordArmClicked(BOOL on)
{
    m_pTrack->SetRecordArm(on, m_cookie);
    // Called directly because the strip's own change is not expected back through ShowRecordArm,
    // which would otherwise do it.
    UpdateAnimationState(TRUE);
}

int CStrpView::OnRoutingChanged(const TrackRoutingBlock* routing)
{
    if (!routing)
        return 0;
    m_routingCopy = *routing;
    if (m_initialised) {
        m_router.SetRouting(&m_routingCopy);
        // Pan visibility depends on the output format in the new block, so the layout is worked
        // out again even though the view mode is the same.
        SetAlternateView(m_alternateView);
    }
    return 0;
}

void CStrpView::SetBusy(BOOL busy)
{
    CStripClass::SetBusy(busy);
    m_router.setEnabled(!busy);
}

void CStrpView::SetAlternateView(BOOL on)
{
    m_alternateView = on ? TRUE : FALSE;
    for (int id : {IDC_STRIP_EFFECTS, IDC_STRIP_FADER, IDC_STRIP_LEVEL})
        if (QWidget* widget = ItemWidget(id))
            widget->setVisible(!m_alternateView);
    m_router.setVisible(m_alternateView);
    if (QWidget* fader = ItemWidget(IDC_STRIP_FADER)) {
        const QRect rect = fader->geometry();
        // In the normal view the meter starts just right of the fader: x 4 and width 40 give a
        // right edge of 43, so it starts at 44. In the alternate view the fader is hidden and the
        // meter starts in its place at 4.
        const int left = m_alternateView ? rect.left() : rect.right() + 1;
        m_vu.setGeometry(left, rect.top(), width(), rect.height());
        m_vu.show();
        m_vu.update();
    }
    UpdatePanVisibility();
    SetChannelCount(m_channelCount);
}

int CStrpView::OnRouterChanged(const TrackRoutingBlock* routing)
{
    if (!routing)
        return 1;
    m_routingCopy = *routing;
    // The strip's copy is updated first and then handed to the track, so both hold the routing the
    // user has just set.
    m_pTrack->SetRouting(&m_routingCopy);
    return 1;
}

int CStrpView::OnPannerChanged(int phase)
{
    // Phase 1 opens a drag and phase 2 closes it. A drag of phases 1, 0, 2 sends the touch, three
    // pan points and then the release; the last point goes out before the capture is cleared.
    // Changes outside a drag are not sent.
    if (phase == 1) {
        m_capturedControl = IDC_STRIP_PANNER;
        OnPanTouch(TRUE);
    }
    if (m_capturedControl == IDC_STRIP_PANNER) {
        float x = 0.5f, y = 0, divergence = 0;
        m_panner.GetPoint(&x, &y, &divergence);
        m_pTrack->SetSurroundPan(x, y, divergence, m_lfe, m_cookie);
    }
    if (phase == 2) {
        OnPanTouch(FALSE);
        m_capturedControl = 0;
    }
    return 0;
}

void CStrpView::OnPostClicked()
{
    m_pTrack->SetPostFaderMetering(ButtonState(IDC_STRIP_POST));
}

BOOL CStrpView::PrepareContextMenu(int id, QMenu& menu)
{
    const auto add = [&menu](UINT command, const char* text, bool checked, bool enabled) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        action->setData(command);
        // An item is checkable only if it is checked now, so an option that is off looks like a
        // plain command. The choice is handled by command number, not by the check state.
        action->setCheckable(checked);
        action->setChecked(checked);
        action->setEnabled(enabled);
    };
    const bool stopped = m_pTrack->GetTransportState() == 1;
    const bool panEnabled = m_pTrack->PanEnabled();
    if (id == IDC_STRIP_ANIM) {
        QWidget* button = ItemWidget(IDC_STRIP_ANIM);
        if (!button || !button->isVisibleTo(this))
            return FALSE;
        // A single output channel leaves nothing to pan between, so the pan items are left out
        // altogether.
        const bool withPan = m_outputChannelCount != 1;
        add(ID_RECORD_FADER, "Record Fader Animation", m_pTrack->RecordsFader(), stopped);
        if (withPan)
            add(ID_RECORD_PAN, "Record Pan Animation", m_pTrack->RecordsPan(), stopped && panEnabled);
        add(ID_RECORD_MUTE, "Record Mute Animation", m_pTrack->RecordsMute(), stopped);
        menu.addSeparator();
        add(ID_BYPASS_FADER, "Bypass Fader Animation", !m_pTrack->FaderAnimEnabled(), true);
        // Greyed only when the transport is stopped and pan is disabled. Recording pan is stricter
        // and needs both a stopped transport and enabled pan.
        if (withPan)
            add(ID_BYPASS_PAN, "Bypass Pan Animation", !m_pTrack->PanAnimEnabled(), !stopped || panEnabled);
        add(ID_BYPASS_MUTE, "Bypass Mute Animation", !m_pTrack->MuteAnimEnabled(), true);
        menu.addSeparator();
        add(ID_DELETE_FADER_ANIM, "Delete Fader Animation", false, true);
        if (withPan)
            add(ID_DELETE_PAN_ANIM, "Delete Pan Animation", false, !stopped || panEnabled);
        add(ID_DELETE_MUTE_ANIM, "Delete Mute Animation", false, true);
        add(ID_DELETE_ALL_ANIM, "Delete All Animation", false, true);
        menu.addSeparator();
        add(ID_ANIMATION_HELP, "Help", false, true);
        return TRUE;
    }
    if (id == IDC_STRIP_EFFECTS) {
        QWidget* list = ItemWidget(IDC_STRIP_EFFECTS);
        if (!list || !list->isVisibleTo(this))
            return FALSE;
        PrepareEffectMenu(menu);
        return TRUE;
    }
    if (id == IDC_STRIP_PAN || id == IDC_STRIP_PANNER) {
        QWidget* knob = ItemWidget(IDC_STRIP_PAN);
        // The knob and the panner share one place and one menu, so either being shown is enough.
        // Visibility is asked relative to the strip, so a hidden ancestor does not count.
        const bool shown = (knob && knob->isVisibleTo(this)) || m_panner.isVisibleTo(this);
        if (!shown || (m_channelCount != 1 && m_channelCount != 2) || !stopped)
            return FALSE;
        add(ID_ENABLE_PAN, "Enable Pan", panEnabled, true);
        add(ID_PAN_HELP, "Help", false, true);
        return TRUE;
    }
    return FALSE;
}

void CStrpView::DeleteAnimation(const DISPID* ids, ULONG count)
{
    platform::ComPtr<IKqAnimUndo> undo;
    // Removal goes through the track's undo interface. If the track does not offer it, nothing is
    // removed, but the animation state is still refreshed.
    if (SUCCEEDED(m_pTrack->QueryInterface(IID_IKqAnimUndo, undo.put_void())) && undo)
        undo->RemoveAnimation(nullptr, 0.0, const_cast<LONG*>(ids), count);
    UpdateAnimationState(TRUE);
}

void CStrpView::OnCommand(UINT command)
{
    switch (command) {
    case ID_RECORD_FADER:
        // The three flags are set together, so each command flips one and passes the other two as
        // they are. With fader and mute on and pan off, ID_RECORD_PAN leaves all three on. The
        // bypass commands work the same way.
        m_pTrack->SetRecordFlags(!m_pTrack->RecordsFader(), m_pTrack->RecordsPan(), m_pTrack->RecordsMute());
        break;
    case ID_RECORD_PAN:
        m_pTrack->SetRecordFlags(m_pTrack->RecordsFader(), !m_pTrack->RecordsPan(), m_pTrack->RecordsMute());
        break;
    case ID_RECORD_MUTE:
        m_pTrack->SetRecordFlags(m_pTrack->RecordsFader(), m_pTrack->RecordsPan(), !m_pTrack->RecordsMute());
        break;
    case ID_BYPASS_FADER:
        m_pTrack->SetAnimEnabled(!m_pTrack->FaderAnimEnabled(), m_pTrack->PanAnimEnabled(),
                                 m_pTrack->MuteAnimEnabled());
        break;
    case ID_BYPASS_PAN:
        m_pTrack->SetAnimEnabled(m_pTrack->FaderAnimEnabled(), !m_pTrack->PanAnimEnabled(),
                                 m_pTrack->MuteAnimEnabled());
        break;
    case ID_BYPASS_MUTE:
        m_pTrack->SetAnimEnabled(m_pTrack->FaderAnimEnabled(), m_pTrack->PanAnimEnabled(),
                                 !m_pTrack->MuteAnimEnabled());
        break;
    case ID_DELETE_FADER_ANIM: {
        const DISPID ids[] = {KQTRACK_GAIN};
        DeleteAnimation(ids, 1);
        break;
    }
    case ID_DELETE_PAN_ANIM: {
        // Pan is stored as four properties, and they are deleted in one call so that none is left
        // animated alone.
        const DISPID ids[] = {KQTRACK_PANX, KQTRACK_PANY, KQTRACK_DIVERGENCE, KQTRACK_LFE};
        DeleteAnimation(ids, 4);
        break;
    }
    case ID_DELETE_MUTE_ANIM: {
        const DISPID ids[] = {KQTRACK_MUTE};
        DeleteAnimation(ids, 1);
        break;
    }
    case ID_DELETE_ALL_ANIM: {
        const DISPID ids[] = {KQTRACK_GAIN, KQTRACK_MUTE, KQTRACK_PANX, KQTRACK_PANY, KQTRACK_DIVERGENCE, KQTRACK_LFE};
        DeleteAnimation(ids, 6);
        break;
    }
    case ID_ANIMATION_HELP:
        KQDisplayHelp(Window(), 927, 1000);
        break;
    case ID_ENABLE_PAN:
        m_pTrack->EnablePan(!m_pTrack->PanEnabled(), m_cookie);
        break;
    case ID_PAN_HELP:
        KQDisplayHelp(Window(), 945, 1000);
        break;
    case ID_ADD_EFFECT:
    case ID_DELETE_EFFECT:
    case ID_DELETE_ALL_EFFECTS:
    case ID_BRING_TO_TOP:
    case ID_PUSH_TO_BOTTOM:
    case ID_BYPASS_EFFECT:
    case ID_EFFECT_PROPERTIES:
    case ID_RAISE_EFFECT:
    case ID_LOWER_EFFECT:
    case ID_EFFECT_HELP:
        OnEffectCommand(command);
        break;
    default:
        break;
    }
}

void CStrpView::contextMenuEvent(QContextMenuEvent* event)
{
    QWidget* child = childAt(event->pos());
    // The list's viewport stands for the list.
    if (child && child->parentWidget() == ItemWidget(IDC_STRIP_EFFECTS))
        child = child->parentWidget();
    // A click on bare strip gives id 0, for which no menu is prepared.
    int id = child ? KQCtlGetDlgCtrlID(KQCtlWindowFromWidget(child)) : 0;
    // The panner is a member of the strip and is recognised by its address.
    if (child == &m_panner)
        id = IDC_STRIP_PANNER;
    QMenu menu(this);
    if (!PrepareContextMenu(id, menu))
        return;
    // The call blocks until the menu closes and gives null if nothing was chosen. The command
    // number is the one stored in the action's data.
    if (QAction* chosen = menu.exec(event->globalPos()))
        OnCommand(chosen->data().toUInt());
}

// ---- the track's strip window ----

CTrackStripWindow* KQCreateTrackStripWindow(CAudioTrack* track, HWND parent)
{
    if (!track)
        return nullptr;
    // With a parent, Qt deletes the strip along with it; without one, the strip is a top-level
    // widget and its deletion is left to whoever receives it.
    auto* strip = new CStrpView(track, parent ? KQCtlWidgetFromWindow(parent) : nullptr);
    strip->Create();
    TrackRoutingBlock routing{};
    // Done after Create, when m_initialised is set, so the routing reaches the router and the pan
    // layout at once. If the track gives no routing, the strip keeps its starting masks.
    if (SUCCEEDED(track->GetRoutingBlock(&routing)))
        strip->CStripClass::SetMixInfo(&routing);
    return strip;
}

} // namespace sonvar
