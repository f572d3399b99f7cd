/*
 * Runs a surround panner as one of the strips of the track it edits. RebuildTrackList picks the
 * tracks to offer, BindTrack attaches the view to one, and user actions go to that track with
 * m_cookie as caller. The track's changes come back through XStripControl, whose working setters
 * turn away calls carrying that same cookie. Create must run before a track is bound or the list
 * is built, because both use its controls. Activate turns the timeline notifications on and off,
 * and Destroy ends them and lets the tracks go.
 */
#include "views/surround_view.h"

#include "module_instance.h"
#include "pan_law.h"
#include "views/mixer_view.h"
#include "views/view_values.h"

#include <corbel/node_time.h>
#include <corbel/os_access_helper.h>
#include <wickel/faces.h>
#include <wickel/fader.h>
#include <wickel/module.h>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>

#include <cwchar>

namespace sonvar {

namespace {

// Registered and unregistered as one set, so the loops in Activate and Destroy must all run over
// this same array.
const wchar_t* const kSurroundNames[] = {
    L"KQTLShellSyncPort",          L"Busy State Change",          L"Audio Mixer input configuration change",
    L"Audio Timeline Track Removed", L"Audio Timeline Track Added", L"Audio Track Config Change",
};
// These travel as the data of the menu actions in PreparePanMenu and are compared again in
// OnCommand.
constexpr UINT ID_SURROUND_ENABLE_PAN = 32783;
constexpr UINT ID_SURROUND_PAN_HELP = 32791;

// Only mono sources feeding these mixes have a surround position.
} // namespace

CSurroundView::CSurroundView(QWidget* parent) : QWidget(parent), m_pan(this, IDC_SURROUND_PAN) {}

CSurroundView::~CSurroundView()
{
    // Destroy comes before the fader releases because its BindTrack(nullptr) still sets both
    // faders to 0 dB.
    Destroy();
    if (m_pGain)
        m_pGain->Release();
    if (m_pLfe)
        m_pLfe->Release();
    *m_alive = false;
}

HWND CSurroundView::Item(int id) const
{
    return KQCtlGetDlgItem(m_hWnd, id);
}

QAbstractButton* CSurroundView::Button(int id) const
{
    switch (id) {
    case IDC_SURROUND_MUTE:
        return m_mute;
    case IDC_SURROUND_SOLO:
        return m_solo;
    case IDC_SURROUND_RECORD:
        return m_record;
    default:
        return nullptr;
    }
}

// Builds the controls at two pixels per dialog unit, so 222 x 176 becomes 444 x 352. Controls come
// first and the empty binding last, since BindTrack uses the buttons without a null check.
BOOL CSurroundView::Create()
{
    // Dialog 189 is 222 x 176 dialog units.
    resize(444, 352);
    m_hWnd = KQCtlWindowFromWidget(this);
    KQCtlSetDlgCtrlID(m_hWnd, IDD_SURROUND_VIEW);
    KQCtlSetWindowInstance(m_hWnd, ModuleInstance());
    // The procedure keeps its own copy of the shared flag, so it can still test it after the view
    // is gone; testing a member through `this` would not be possible then. The control id arrives
    // in wParam and the notification code in lParam.
    KQCtlSetWindowProc(m_hWnd, [this, alive = m_alive](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (*alive && message == KQCtlNotifyMessage())
            return OnControlNotify(static_cast<UINT>(wParam), static_cast<int>(lParam));
        return 0;
    });
    m_list = new QComboBox(this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_list), IDC_SURROUND_TRACKS);
    m_list->setGeometry(310, 8, 126, 22);
    // QComboBox emits activated only for a choice by the user, so setCurrentIndex in
    // RebuildTrackList does not come back as OnTrackChosen.
    QObject::connect(m_list, qOverload<int>(&QComboBox::activated), this, [this](int row) { OnTrackChosen(row); });
    const std::pair<int, const char*> buttons[] = {
        {IDC_SURROUND_MUTE, "Mute"}, {IDC_SURROUND_SOLO, "Solo"}, {IDC_SURROUND_RECORD, "Rec"}};
    // The buttons stack 24 pixels apart, at y 40, 64 and 88.
    int y = 40;
    for (const auto& [id, text] : buttons) {
        auto* button = new QCheckBox(QString::fromLatin1(text), this);
        KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(button), id);
        button->setGeometry(310, y, 120, 20);
        y += 24;
        const int buttonId = id;
        // QCheckBox emits clicked for the user's clicks but not for setChecked, so a state pushed
        // by the track is not sent back to it.
        QObject::connect(button, &QCheckBox::clicked, this, [this, buttonId] { OnButton(buttonId); });
        (id == IDC_SURROUND_MUTE ? m_mute : id == IDC_SURROUND_SOLO ? m_solo : m_record) = button;
    }
    auto* help = new QPushButton(QStringLiteral("?"), this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(help), IDC_SURROUND_HELP);
    help->setGeometry(310, 120, 24, 20);
    QObject::connect(help, &QPushButton::clicked, this, [this] { KQDisplayHelp(m_hWnd, 5051, 1000); });
    HWND divergence = KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, IDC_SURROUND_DIVERGENCE,
                                        this);
    if (QWidget* widget = KQCtlWidgetFromWindow(divergence))
        widget->setGeometry(8, 300, 80, 20);
    for (const auto& [id, x] : {std::pair<int, int>{IDC_SURROUND_GAIN, 200}, {IDC_SURROUND_LFE, 250}}) {
        HWND fader = KQCtlCreateWindow(L"kqnewfaderctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, id, this);
        if (QWidget* widget = KQCtlWidgetFromWindow(fader)) {
            widget->setGeometry(x, 8, 40, 282);
            if (CKqBase* control = CKqBase::FromHandle(fader))
                control->OnSize(widget->width(), widget->height());
        }
    }
    // The faders are looked up by id once both windows exist; either may be null, and later uses
    // check for that.
    m_pGain = static_cast<IKQFader*>(KQCtlQueryControl(Item(IDC_SURROUND_GAIN), IID_IKQFader));
    m_pLfe = static_cast<IKQFader*>(KQCtlQueryControl(Item(IDC_SURROUND_LFE), IID_IKQFader));
    for (IKQFader* fader : {m_pGain, m_pLfe})
        if (fader) {
            // The view holds its own reference to each fader until its destructor.
            fader->AddRef();
            fader->SetDbRange(-60.0, 20.0);
            fader->SetInfinityDb(-60.0);
        }
    // The pad takes the placeholder's place (150 x 141 dialog units).
    m_pan.Create(QRect(8, 8, 300, 282));
    m_pan.show();
    // Only the phase is passed on; the position itself is read from the pad when it is sent.
    QObject::connect(&m_pan, &CSurroundPan::panChanged, this, [this](int, int phase) { OnPanChanged(phase); });
    BindTrack(nullptr);
    show();
    return TRUE;
}

HRESULT CSurroundView::Destroy()
{
    // The flag limits this to a sink that Activate has registered, so calling Destroy again, as
    // the destructor does, unregisters nothing twice.
    if (m_registered) {
        CKQNotifierHelper notifier;
        for (const wchar_t* name : kSurroundNames)
            notifier.Unregister(&m_xNotifySink, 1, name);
        m_registered = false;
    }
    BindTrack(nullptr);
    ReleaseTracks();
    return S_OK;
}

// State 4 registers for notifications and state 3 unregisters. A repeated 4 does not register
// twice but still refreshes the list, as does 3; other states change nothing and return S_OK.
HRESULT CSurroundView::Activate(ULONG state)
{
    if (state == 4 && !m_registered) {
        CKQNotifierHelper notifier;
        for (const wchar_t* name : kSurroundNames)
            notifier.Register(&m_xNotifySink, nullptr, 1, name);
        m_registered = true;
    } else if (state == 3 && m_registered) {
        CKQNotifierHelper notifier;
        for (const wchar_t* name : kSurroundNames)
            notifier.Unregister(&m_xNotifySink, 1, name);
        m_registered = false;
    } else if (state != 3 && state != 4) {
        return S_OK;
    }
    RebuildTrackList();
    return S_OK;
}

int CSurroundView::OnNotify(const wchar_t* name)
{
    // A busy change does not affect which tracks qualify, so it is ignored, as is a null name; the
    // other notifications rebuild the list.
    if (name && std::wcscmp(name, L"Busy State Change") != 0)
        RebuildTrackList();
    return 0;
}

// The bound track outlives this call because BindTrack took a separate reference for m_pTrack.
void CSurroundView::ReleaseTracks()
{
    for (IKQHwStripControl* track : m_tracks)
        track->Release();
    m_tracks.clear();
}

// Lists the tracks that have a surround output format and one source channel, and brings the
// binding in line with them. A single match is bound at once; with several, the present track
// stays bound if it is still listed, and otherwise the view is unbound.
void CSurroundView::RebuildTrackList()
{
    platform::ComPtr<IUnknown> timeline;
    if (FAILED(KQFindAudioTimeline(timeline.put())) || !timeline)
        return;
    platform::ComPtr<IMFTimeline> tracks;
    ULONG count = 0;
    if (FAILED(timeline->QueryInterface(IID_IMFTimeline, tracks.put_void())) || !tracks ||
        FAILED(tracks->GetNumTracks(&count)))
        return;
    // The old list is dropped only after the timeline has given its track count, so a failure
    // above leaves list and binding as they were.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    ReleaseTracks();
    bool boundListed = false;
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face;
        if (FAILED(tracks->GetTrack(i, IID_IAudioStripMixInfo, face.put())) || !face)
            return;
        TrackRoutingBlock routing{};
        // GetTrack was asked for this very interface, which is why the IUnknown pointer can be
        // cast without another query.
        if (FAILED(static_cast<IAudioStripMixInfo*>(face.get())->GetRoutingBlock(&routing)))
            return;
        if (!IsSurroundFormat(routing.output.GetTrackFormat()))
            continue;
        IKQHwStripControl* control = nullptr;
        if (FAILED(face->QueryInterface(IID_IKQHwStripControl, reinterpret_cast<void**>(&control))) || !control)
            return;
        // Reads pass 0 as caller, while the user's changes pass m_cookie.
        if (control->GetSourceChannelCount(0) != 1) {
            control->Release();
            continue;
        }
        // The array is zeroed and 63 of its 64 places are offered, so the last one stays a
        // terminator.
        wchar_t name[64] = {};
        control->GetName(63, name, 0);
        // The vector takes over the reference from QueryInterface. The row stores the position in
        // m_tracks: after a skipped track, the second match still gets 1, whatever its timeline
        // number.
        m_tracks.push_back(control);
        m_list->addItem(QString::fromWCharArray(name), QVariant::fromValue(static_cast<qulonglong>(m_tracks.size() - 1)));
        // One COM object may hand out different pointers for the same interface, but its IUnknown
        // pointer is always the same, so identity is compared through that.
        platform::ComPtr<IUnknown> a, b;
        control->QueryInterface(IID_IUnknown, a.put_void());
        if (m_pTrack)
            m_pTrack->QueryInterface(IID_IUnknown, b.put_void());
        if (m_pTrack && a.get() == b.get()) {
            m_list->setCurrentIndex(m_list->count() - 1);
            boundListed = true;
        }
    }
    if (m_tracks.size() == 1) {
        m_list->setCurrentIndex(0);
        BindTrack(m_tracks.front());
    } else if (!boundListed) {
        BindTrack(nullptr);
    }
}

// Moves the view from its present track to another, or to none for null. Binding the same pointer
// again returns early and keeps the registration and its cookie.
HRESULT CSurroundView::BindTrack(IKQHwStripControl* track)
{
    if (track && track == m_pTrack)
        return S_OK;
    // The old track is told to stop calling before its cookie is forgotten and before the controls
    // take on another track's values.
    if (m_pTrack && m_cookie)
        m_pTrack->UnregisterStrip(m_cookie);
    // While the cookie is 0, calls the new track makes during RegisterStrip under a nonzero caller
    // pass the echo test and reach the controls.
    m_cookie = 0;
    HRESULT hr = S_OK;
    if (track) {
        EnableControls(TRUE);
        m_mute->setChecked(track->GetMute(0) == 1);
        m_solo->setChecked(track->GetSolo(0) == 1);
        m_record->setChecked(track->GetRecordArm(0) == 1);
        float x = 0.5f, y = 0, divergence = 0, lfe = 0;
        track->GetSurroundPan(0, &x, &y, &divergence, &lfe);
        m_pan.SetPoint(x, y, divergence);
        if (m_pLfe)
            m_pLfe->SetDb(lfe);
        SetDivergence(divergence);
        EnablePanControls(track->IsPanEnabled(0) ? TRUE : FALSE);
        // The new reference is taken before the old one is given up, so an object reached through
        // both pointers cannot be destroyed in between.
        track->AddRef();
        if (m_pTrack)
            m_pTrack->Release();
        m_pTrack = track;
        LONG cookie = 0;
        hr = track->RegisterStrip(&m_xStripControl, &cookie);
        // If registration fails the track stays bound with cookie 0, the error is returned, and no
        // unregister is tried later.
        if (SUCCEEDED(hr))
            m_cookie = cookie;
        return hr;
    }
    if (m_pGain)
        m_pGain->SetDb(0.0);
    if (m_pLfe)
        m_pLfe->SetDb(0.0);
    m_pan.SetPoint(0.5f, 0.5f, 0.1f);
    EnableControls(FALSE);
    EnablePanControls(FALSE);
    if (m_pTrack)
        m_pTrack->Release();
    m_pTrack = nullptr;
    return hr;
}

// Covers the faders and buttons only; the pad and the divergence field have their own switch,
// because a track can be bound with its pan turned off.
void CSurroundView::EnableControls(BOOL on)
{
    for (int id : {IDC_SURROUND_GAIN, IDC_SURROUND_LFE})
        if (QWidget* widget = KQCtlWidgetFromWindow(Item(id)))
            widget->setEnabled(on);
    for (QAbstractButton* button : {m_mute, m_solo, m_record})
        button->setEnabled(on);
}

void CSurroundView::EnablePanControls(BOOL on)
{
    m_pan.setEnabled(on);
    if (QWidget* widget = KQCtlWidgetFromWindow(Item(IDC_SURROUND_DIVERGENCE)))
        widget->setEnabled(on);
}

BOOL CSurroundView::DivergenceEnabled() const
{
    QWidget* widget = KQCtlWidgetFromWindow(Item(IDC_SURROUND_DIVERGENCE));
    return widget && widget->isEnabled();
}

void CSurroundView::SetDivergence(double value)
{
    if (auto* control = static_cast<IKQControl*>(KQCtlQueryControl(Item(IDC_SURROUND_DIVERGENCE), IID_IKQControl))) {
        VARIANT v = DoubleVar(value);
        control->SetValue(&v);
    }
}

double CSurroundView::Divergence() const
{
    auto* control = static_cast<IKQControl*>(KQCtlQueryControl(Item(IDC_SURROUND_DIVERGENCE), IID_IKQControl));
    VARIANT v = DoubleVar(0.0);
    // Gives 0.0 when the control is missing, fails or holds something other than a double.
    if (control && SUCCEEDED(control->GetValue(&v)) && v.vt == VT_R8)
        return v.dblVal;
    return 0.0;
}

// The track takes the position as a whole, so a change of the LFE fader alone also sends x, y and
// divergence again. Divergence comes from the pad, not from the edit field. A missing LFE fader
// counts as 0 dB.
void CSurroundView::SendPan()
{
    if (!m_pTrack)
        return;
    float x = 0.5f, y = 0, divergence = 0;
    m_pan.GetPoint(&x, &y, &divergence);
    const float lfe = m_pLfe ? static_cast<float>(m_pLfe->GetDb()) : 0.0f;
    m_pTrack->SetSurroundPan(x, y, divergence, lfe, m_cookie);
}

void CSurroundView::OnButton(int id)
{
    if (!m_pTrack)
        return;
    QAbstractButton* button = Button(id);
    // The click has already toggled the button, so this is the new state, not the one before.
    const BOOL on = button && button->isChecked() ? TRUE : FALSE;
    if (id == IDC_SURROUND_RECORD)
        m_pTrack->SetRecordArm(on, m_cookie);
    else if (id == IDC_SURROUND_MUTE)
        m_pTrack->SetMute(on, m_cookie);
    else if (id == IDC_SURROUND_SOLO)
        m_pTrack->SetSolo(on, m_cookie);
}

void CSurroundView::OnTrackChosen(int row)
{
    if (row < 0)
        return;
    const auto index = static_cast<std::size_t>(m_list->itemData(row).toULongLong());
    // The bounds check covers rows that remain in the combo box after Destroy has emptied
    // m_tracks.
    if (index < m_tracks.size())
        BindTrack(m_tracks[index]);
}

int CSurroundView::OnControlNotify(UINT controlId, int code)
{
    // Codes other than 0 are ignored, and so is everything while no track is bound.
    if (code != 0 || !m_pTrack)
        return 0;
    switch (static_cast<int>(controlId)) {
    case IDC_SURROUND_GAIN:
        if (m_pGain)
            m_pTrack->SetGain(static_cast<float>(m_pGain->GetDb()), m_cookie);
        break;
    case IDC_SURROUND_LFE:
        SendPan();
        break;
    case IDC_SURROUND_DIVERGENCE: {
        float x = 0.5f, y = 0, divergence = 0;
        m_pan.GetPoint(&x, &y, &divergence);
        // The typed divergence goes into the pad at its present x and y first, because SendPan
        // reads it from there.
        m_pan.SetPoint(x, y, static_cast<float>(Divergence()));
        SendPan();
        break;
    }
    default:
        break;
    }
    return 0;
}

void CSurroundView::OnPanChanged(int phase)
{
    if (!m_pTrack)
        return;
    // Phase 1 sends a touch and phase 2 ends it, both without a position; other phases send the
    // position.
    if (phase == 1 || phase == 2)
        m_pTrack->SetTouched(phase == 1, m_cookie);
    else
        SendPan();
}

BOOL CSurroundView::PreparePanMenu(QMenu& menu)
{
    // With no track the menu is left empty and FALSE is returned.
    if (!m_pTrack)
        return FALSE;
    QAction* enable = menu.addAction(QStringLiteral("Enable Pan"));
    enable->setData(ID_SURROUND_ENABLE_PAN);
    enable->setCheckable(true);
    // Read from the track each time, so the check mark does not depend on the state of the
    // controls.
    enable->setChecked(m_pTrack->IsPanEnabled(0) != 0);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Help"))->setData(ID_SURROUND_PAN_HELP);
    return TRUE;
}

void CSurroundView::OnCommand(UINT command)
{
    // Help works without a bound track, so it is handled before the track is checked.
    if (command == ID_SURROUND_PAN_HELP) {
        KQDisplayHelp(m_hWnd, 945, 1000);
        return;
    }
    if (command != ID_SURROUND_ENABLE_PAN || !m_pTrack)
        return;
    const BOOL enable = m_pTrack->IsPanEnabled(0) ? FALSE : TRUE;
    m_pTrack->EnablePan(enable, m_cookie);
    // The state is read back instead of assumed: a track that refuses the change, for instance
    // with E_NOTIMPL, leaves the controls matching what it really does.
    EnablePanControls(m_pTrack->IsPanEnabled(0) ? TRUE : FALSE);
}

// ---- the view as a strip of its track ----

STDMETHODIMP CSurroundView::XStripControl::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQHwStripControl)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQHwStripControl*>(this);
    // No reference is added: the object is a member of the view and its counts are fixed numbers.
    return S_OK;
}

STDMETHODIMP CSurroundView::XStripControl::SetMute(BOOL mute, LONG caller)
{
    // The view's own change coming back is refused. With cookie 18, a call from caller 18 stops
    // here, while one from caller 6 sets the button.
    if (caller == m_pThis->m_cookie)
        return E_UNEXPECTED;
    m_pThis->m_mute->setChecked(mute != 0);
    return S_OK;
}

STDMETHODIMP CSurroundView::XStripControl::SetRecordArm(BOOL arm, LONG caller)
{
    if (caller == m_pThis->m_cookie)
        return E_UNEXPECTED;
    m_pThis->m_record->setChecked(arm != 0);
    return S_OK;
}

STDMETHODIMP CSurroundView::XStripControl::SetSolo(BOOL solo, LONG caller)
{
    if (caller == m_pThis->m_cookie)
        return E_UNEXPECTED;
    m_pThis->m_solo->setChecked(solo != 0);
    return S_OK;
}

STDMETHODIMP CSurroundView::XStripControl::SetGain(float db, LONG caller)
{
    // The same error covers an echo and a missing gain fader.
    if (caller == m_pThis->m_cookie || !m_pThis->m_pGain)
        return E_UNEXPECTED;
    m_pThis->m_pGain->SetDb(db);
    return S_OK;
}

STDMETHODIMP CSurroundView::XStripControl::SetSurroundPan(float x, float y, float divergence, float lfeDb,
                                                          LONG caller)
{
    // An echo gives S_FALSE here, a success code, unlike the other setters, which return
    // E_UNEXPECTED.
    if (caller == m_pThis->m_cookie)
        return S_FALSE;
    m_pThis->m_pan.SetPoint(x, y, divergence);
    if (m_pThis->m_pLfe)
        m_pThis->m_pLfe->SetDb(lfeDb);
    // The pad and the edit field both show divergence, so both have to be set.
    m_pThis->SetDivergence(divergence);
    return S_OK;
}

STDMETHODIMP CSurroundView::XStripControl::EnablePan(BOOL enable, LONG caller)
{
    if (caller == m_pThis->m_cookie)
        return E_UNEXPECTED;
    // Only the controls are switched; the track has already changed its state and is not called
    // again.
    m_pThis->EnablePanControls(enable);
    return S_OK;
}

STDMETHODIMP CSurroundView::XKqNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqNotifySink*>(this);
    return S_OK;
}

} // namespace sonvar
