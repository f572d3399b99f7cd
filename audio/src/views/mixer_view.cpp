/*
 * Builds and runs the row of track strips for one audio timeline. Create connects to the notifier,
 * the transport and the undo manager, then Rebind finds the timeline, asks each track for a strip
 * window and lays the windows out side by side above a scroll bar. From then on, notifications,
 * transport events and messages posted by the strips lead to a rebuild, a selection change or
 * fresh indicator states for the control bar. Key commands read the transport time and apply to
 * all tracks inside one undo event. Most methods rely on the binding that Rebind sets and
 * ReleaseBinding clears.
 */
#include "views/mixer_view.h"

#include "module_instance.h"
#include "views/view_strings.h"

#include <corbel/anim_editor.h>
#include <corbel/anim_undo.h>
#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/generic_objects.h>
#include <corbel/kq_anim.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/node_time.h>
#include <corbel/os_access_helper.h>
#include <corbel/property_frame.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>
#include <corbel/undo.h>
#include <platform/resource.h>
#include <sonvar/audio_source.h>
#include <sonvar/audio_views.h>
#include <wickel/windows.h>

#include <QApplication>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cwchar>
#include <limits>
#include <string>

namespace sonvar {

namespace {

// The six mix parameters every all-track command acts on, in this order.
constexpr DISPID kMixIds[6] = {2001, 2031, 2033, 2036, 2037, 2038};
// Kept out of kMixIds, so the key, copy and paste commands leave solo alone; only
// RefreshSoloIndicator reads it.
constexpr DISPID kSoloId = 2032;
constexpr int kScrollBarHeight = 14;
// The selection provider face of a timeline.
constexpr const GUID& kSelectionProviderFace = IID_IKQSelectionProvider;


// What a strip posts to the window it lives in.
constexpr UINT kStripAnimationMessage = 0x0400 + 1;
// For this message and the next, wParam says whether something is selected and lParam carries the
// window of the strip that sent it.
constexpr UINT kStripSelectionMessage = 0x0400 + 2;
constexpr UINT kStripEffectsMessage = 0x0400 + 3;
constexpr UINT kCommandMessage = 0x0111;

// {D08060B0-E236-11CE-AEC1-00AA006297D6}: the property frame a menu command opens
const GUID kPropertyFrameClass = {0xD08060B0, 0xE236, 0x11CE, {0xAE, 0xC1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6}};
// The frame's display flag for a frame of its own.
constexpr UINT kPropertyFrameShow = 0x800;

// A curve of the mixer's clipboard set: the strip index, then the parameter.
std::wstring CurveName(ULONG strip, DISPID id)
{
    // Each id in kMixIds has four digits, so the last four characters are the parameter and the
    // rest is the strip: strip 12 with 2031 gives "122031", which no other pair produces. An id of
    // another length would break that.
    return std::to_wstring(strip) + std::to_wstring(id);
}

// The audio timeline of a container: the first of its timelines that is an
// audio source with tracks.
platform::ComPtr<IUnknown> AudioTimelineOf(IUnknown* object)
{
    // The object itself is tried first and its timelines only after that, depth first, so the
    // search goes through nested shells and stops at the first match. Null means that nothing was
    // found.
    platform::ComPtr<IUnknown> found;
    if (!object)
        return found;
    platform::ComPtr<IKQAudioSource> source;
    platform::ComPtr<IMFTimeline> tracks;
    if (SUCCEEDED(object->QueryInterface(IID_IKQAudioSource, source.put_void())) && source &&
        SUCCEEDED(object->QueryInterface(IID_IMFTimeline, tracks.put_void())) && tracks) {
        // The identity pointer is returned rather than one of the two faces just queried; callers
        // query again for the interface they need.
        object->QueryInterface(IID_IUnknown, found.put_void());
        return found;
    }
    platform::ComPtr<IKQTLShell> shell;
    if (FAILED(object->QueryInterface(IID_IKQTLShell, shell.put_void())) || !shell)
        return found;
    // Starts at zero so that the loop does not run if the shell fails without writing a count.
    LONG count = 0;
    shell->GetTimelineCount(&count);
    for (LONG i = 0; i < count && !found; ++i) {
        platform::ComPtr<IUnknown> timeline;
        if (SUCCEEDED(shell->GetTimeline(i, timeline.put())) && timeline)
            found = AudioTimelineOf(timeline.get());
    }
    return found;
}

} // namespace

CMixerViewCtrl::CMixerViewCtrl(QWidget* parent, CMixerControlBarSink* bar) : QWidget(parent), m_pBar(bar)
{
    QPalette palette = this->palette();
    // A COLORREF keeps red in its lowest byte: 0x00336699 becomes red 0x99, green 0x66, blue 0x33.
    const COLORREF background = KQGetBackgroundColor();
    palette.setColor(QPalette::Window, QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
    setPalette(palette);
    setAutoFillBackground(true);
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    m_scrollBar->hide();
    // actionTriggered reports what the user does to the bar and is not raised by setValue, so the
    // setValue calls in LayoutStrips and OnHScroll do not come back through here.
    QObject::connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            OnHScroll(0);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            OnHScroll(1);
            break;
        case QAbstractSlider::SliderPageStepSub:
            OnHScroll(2);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            OnHScroll(3);
            break;
        case QAbstractSlider::SliderMove:
            // During this signal the bar's value still holds the old position; only sliderPosition
            // already has the new one.
            OnHScroll(5, m_scrollBar->sliderPosition());
            break;
        default:
            break;
        }
    });
}

// Clearing the flag behind m_alive comes last. The window procedure set in Create holds its own
// share of that flag, so it can still read it after this object is gone and then drops the
// message.
CMixerViewCtrl::~CMixerViewCtrl()
{
    Destroy();
    *m_alive = false;
}

// The steps are chained through hr: after the first failure the later ones are skipped, everything
// acquired so far is undone and that first error is returned. A service that reports success but
// hands back null counts as E_NOINTERFACE.
HRESULT CMixerViewCtrl::Create()
{
    HRESULT hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_pNotifier));
    if (SUCCEEDED(hr) && !m_pNotifier)
        hr = E_NOINTERFACE;
    // Destroy unregisters the same four names, so a name added here has to be added there too.
    for (const wchar_t* name : {kMixerInputConfigChange, kTransportedDeviceChanged, kTrackSoloStateChange,
                                kAudioMasterMute})
        if (SUCCEEDED(hr))
            hr = m_pNotifier->Register(&m_xNotifySink, name, nullptr);
    if (SUCCEEDED(hr))
        hr = KQQueryGenericObject(CLSID_KQSyncManager, IID_IKQTransport, reinterpret_cast<void**>(&m_pTransport));
    if (SUCCEEDED(hr) && !m_pTransport)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(&m_pUndoManager));
    if (SUCCEEDED(hr) && !m_pUndoManager)
        hr = E_NOINTERFACE;
    // Set before the failure check because Destroy does nothing without it; a half-finished Create
    // would otherwise keep its registrations and references.
    m_created = true;
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    // Read before subscribing, so that the first OnTransport has a real earlier state to compare
    // with when it looks for changed bits.
    m_pTransport->GetTransportState(&m_transportState);
    m_pTransport->Subscribe(&m_xTransportSink, 0);
    // The strips post their changes to the window they live in.
    KQCtlSetWindowProc(KQCtlWindowFromWidget(this),
                       [this, alive = m_alive](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                           // The captured `this` may be used only while this flag is true.
                           if (!*alive)
                               return 0;
                           if (message == kStripAnimationMessage)
                               OnStripAnimationChanged();
                           else if (message == kStripSelectionMessage || message == kStripEffectsMessage)
                               SyncEffectSelection(wParam != 0, reinterpret_cast<HWND>(lParam),
                                                      message == kStripEffectsMessage);
                           else if (message == kCommandMessage)
                               return OnCommand(static_cast<UINT>(wParam & 0xFFFF));
                           return 0;
                       });
    // A timeline that cannot be bound leaves the row empty until the next rebind.
    Rebind();
    m_scrollPosition = 0;
    m_scrollBar->hide();
    return S_OK;
}

// Runs from the destructor and from a failed Create. m_created makes a second call do nothing, and
// the null checks let it clean up after a Create that got only part of the way.
void CMixerViewCtrl::Destroy()
{
    if (!m_created)
        return;
    m_created = false;
    // Has to precede ReleaseBinding, because the output strip is taken down through
    // m_pTimelineStripView, which ReleaseBinding gives up.
    DestroyStrips();
    if (m_pNotifier) {
        for (const wchar_t* name : {kMixerInputConfigChange, kTransportedDeviceChanged, kTrackSoloStateChange,
                                    kAudioMasterMute})
            m_pNotifier->Unregister(&m_xNotifySink, name);
        m_pNotifier->Release();
        m_pNotifier = nullptr;
    }
    if (m_pTransport) {
        // The sinks are members of this object, so the transport and the notifier must let go of
        // them before it disappears.
        m_pTransport->Unsubscribe(&m_xTransportSink);
        m_pTransport->Release();
        m_pTransport = nullptr;
    }
    if (m_pUndoManager) {
        m_pUndoManager->Release();
        m_pUndoManager = nullptr;
    }
    ReleaseBinding();
}

void CMixerViewCtrl::ReleaseBinding()
{
    // Each pointer is nulled as it is released, so a repeated call finds nothing to do and the
    // null tests elsewhere recognise the unbound state.
    for (IUnknown** held : {reinterpret_cast<IUnknown**>(&m_pTrackList), reinterpret_cast<IUnknown**>(&m_pTimelineStripView),
                            &m_pTimeline})
        if (*held) {
            (*held)->Release();
            *held = nullptr;
        }
}

// Looks in the current content container first and falls back to the ambient "KQ Timeline
// Alternate" value. A failed ambient lookup returns its own error, while E_NOINTERFACE means that
// objects were found but none held an audio timeline. On success the caller owns the reference in
// `out`.
HRESULT KQFindAudioTimeline(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IUnknown> container;
    platform::ComPtr<IUnknown> timeline;
    if (SUCCEEDED(KQContentGetCurrentContainer(IID_IKQTLShell, container.put_void())) && container)
        timeline = AudioTimelineOf(container.get());
    if (!timeline) {
        platform::ComPtr<IUnknown> alternate;
        const HRESULT hr = CKQCPMHelper().GetAmbientValue(L"KQ Timeline Alternate", IID_IUnknown, alternate.put_void());
        if (FAILED(hr))
            return hr;
        timeline = AudioTimelineOf(alternate.get());
    }
    if (!timeline)
        return E_NOINTERFACE;
    *out = timeline.detach();
    return S_OK;
}

HRESULT CMixerViewCtrl::FindTimeline(IUnknown** out)
{
    return KQFindAudioTimeline(out);
}

// Replaces the whole binding: the old strips go first, while the old strip view is still held,
// then the old pointers, and only then is the new timeline searched for. On failure m_pTimeline
// stays null, and the methods that need it report that themselves.
HRESULT CMixerViewCtrl::Rebind()
{
    DestroyStrips();
    RefreshKeyState();
    RefreshSoloIndicator();
    ReleaseBinding();
    platform::ComPtr<IUnknown> timeline;
    HRESULT hr = FindTimeline(timeline.put());
    if (FAILED(hr))
        return hr;
    hr = timeline->QueryInterface(IID_IMFTimeline, reinterpret_cast<void**>(&m_pTrackList));
    if (FAILED(hr))
        return hr;
    // Optional, unlike the track list: the result is not checked, and without this face there is
    // simply no output strip and no selection provider to activate.
    timeline->QueryInterface(IID_IAudioStripView, reinterpret_cast<void**>(&m_pTimelineStripView));
    // The reference moves from the local pointer into the member, and ReleaseBinding gives it back
    // later.
    m_pTimeline = timeline.detach();
    RebuildStrips();
    LayoutStrips();
    RefreshSoloIndicator();
    RefreshKeyState();
    return S_OK;
}

// No track list and a failed query both count as zero tracks, so loops over the tracks simply do
// not run.
ULONG CMixerViewCtrl::TrackCount()
{
    ULONG count = 0;
    if (!m_pTrackList || FAILED(m_pTrackList->GetNumTracks(&count)))
        return 0;
    return count;
}

// Callers cast the result straight to an interface pointer, so the type in their cast must match
// the `iid` they pass. Null means there is no track list or the track gave no such face.
platform::ComPtr<IUnknown> CMixerViewCtrl::Track(ULONG index, REFIID iid)
{
    platform::ComPtr<IUnknown> face;
    if (m_pTrackList)
        m_pTrackList->GetTrack(index, iid, face.put());
    return face;
}

// Brings m_strips in line with the tracks without recreating strips that still exist. Every entry
// is marked stale, each track is asked for its window, entries whose window turns up again are
// unmarked, and those still stale at the end are destroyed. It does not position anything, so
// LayoutStrips has to follow.
void CMixerViewCtrl::RebuildStrips()
{
    QWidget* focus = QApplication::focusWidget();
    if (!m_pTrackList)
        return;
    bool changed = false;
    for (MixerStripEntry& entry : m_strips)
        entry.stale = true;
    HWND self = KQCtlWindowFromWidget(this);
    const ULONG count = TrackCount();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IAudioStripView);
        auto* view = static_cast<IAudioStripView*>(face.get());
        HWND window = nullptr;
        // A track without a usable strip is passed over, so an index in m_strips can be lower than
        // the index of its track.
        if (!view || FAILED(view->CreateStripView(self, &window)) || !window)
            continue;
        // The usual case, where the strip sits at the same index as its track; the search below is
        // needed only after tracks were added, removed or moved.
        if (i < m_strips.size() && m_strips[i].window == window) {
            m_strips[i].stale = false;
            continue;
        }
        // A known strip keeps its old place in m_strips and new ones are appended. If X is
        // inserted before tracks A and B, the list reads A, B, X, so list order is not track
        // order.
        auto known = std::find_if(m_strips.begin(), m_strips.end(),
                                  [window](const MixerStripEntry& entry) { return entry.window == window; });
        if (known != m_strips.end()) {
            known->stale = false;
            continue;
        }
        // The entry holds its own reference, since the local pointer gives up its one at the end
        // of this pass. The sweep below or DestroyStrips releases it.
        view->AddRef();
        m_strips.push_back({window, false, view});
        // Qt hides a widget when its parent is set, so a new strip stays invisible until
        // LayoutStrips shows it.
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->setParent(this);
        changed = true;
    }
    // Walks backwards because erasing shifts the later entries down; the indexes still to be
    // visited keep their meaning.
    for (std::size_t i = m_strips.size(); i-- > 0;) {
        if (!m_strips[i].stale)
            continue;
        m_strips[i].view->DestroyStripView();
        m_strips[i].view->Release();
        m_strips.erase(m_strips.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
    }
    // The timeline's own output strip is kept apart from m_strips: the stale marking does not
    // cover it, and LayoutStrips puts it after the track strips.
    if (m_pTimelineStripView) {
        HWND output = nullptr;
        if (SUCCEEDED(m_pTimelineStripView->CreateStripView(self, &output)) && output) {
            m_outputStrip = output;
            if (QWidget* widget = KQCtlWidgetFromWindow(output))
                widget->setParent(this);
        }
    }
    if (changed) {
        RefreshKeyState();
        RefreshSoloIndicator();
    }
    if (focus)
        focus->setFocus();
}

// Each view is told to drop its window before its reference is released. The timeline's strip view
// itself stays held, as that belongs to ReleaseBinding.
void CMixerViewCtrl::DestroyStrips()
{
    for (std::size_t i = m_strips.size(); i-- > 0;) {
        m_strips[i].view->DestroyStripView();
        m_strips[i].view->Release();
    }
    m_strips.clear();
    if (m_pTimelineStripView)
        m_pTimelineStripView->DestroyStripView();
    m_outputStrip = nullptr;
}

// Puts every strip at its unscrolled place, then works out whether a scroll bar is needed. It also
// runs on each resize, so resizing takes the row back to its left end.
void CMixerViewCtrl::LayoutStrips()
{
    int rowWidth = 0;
    QRect last;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        QWidget* widget = KQCtlWidgetFromWindow(m_strips[i].window);
        if (!widget)
            continue;
        last = widget->geometry();
        // The list index is only the fallback. A strip whose user data is not -1 chooses its own
        // slot: with a width of 82 and user data 3 it goes to x = 246, wherever it stands in the
        // list.
        int position = static_cast<int>(i);
        platform::ComPtr<IKQHwStripControl> control;
        LONG userData = -1;
        if (SUCCEEDED(m_strips[i].view->QueryInterface(IID_IKQHwStripControl, control.put_void())) && control &&
            SUCCEEDED(control->GetUserData(&userData)) && userData != -1)
            position = userData;
        const int width = widget->width();
        widget->move(width * position, 0);
        widget->show();
        rowWidth += width;
        // The steps follow the strip handled last: a page is one strip and a line a sixteenth of
        // it, so a width of 82 gives 82 and 5.
        m_pageStep = width;
        m_lineStep = width / 16;
    }
    if (m_outputStrip && !last.isNull() && !m_strips.empty()) {
        if (QWidget* widget = KQCtlWidgetFromWindow(m_outputStrip)) {
            // The slot after the last track strip, assuming equal widths: four strips of 82 put
            // the output strip at x = 328.
            widget->move(last.width() * static_cast<int>(m_strips.size()), 0);
            widget->show();
            rowWidth += widget->width();
        }
    }
    // The strips have just been moved to unscrolled positions, so the stored offset must go back
    // to zero or the next scroll would shift them by the wrong amount.
    m_scrollPosition = 0;
    if (rowWidth > width()) {
        // The part of the row that does not fit: a row of 410 in a window of 300 scrolls by at
        // most 110, which brings its right end to the window's edge.
        m_scrollMaximum = rowWidth - width();
        m_scrollBar->setRange(0, m_scrollMaximum);
        m_scrollBar->setSingleStep(std::max(1, m_lineStep));
        m_scrollBar->setPageStep(std::max(1, m_pageStep));
        m_scrollBar->setValue(0);
        m_scrollBar->setGeometry(0, height() - kScrollBarHeight, width(), kScrollBarHeight);
        m_scrollBar->show();
        // The bar lies over the bottom of the strips, so it has to be on top of them.
        m_scrollBar->raise();
    } else {
        m_scrollBar->hide();
        m_scrollMaximum = 0;
    }
}

void CMixerViewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutStrips();
}

// A positive delta moves the strips left, revealing what lies to the right. Only the widgets move
// here; the caller keeps m_scrollPosition in step.
void CMixerViewCtrl::ScrollBy(int delta)
{
    if (delta == 0)
        return;
    for (const MixerStripEntry& entry : m_strips)
        if (QWidget* widget = KQCtlWidgetFromWindow(entry.window))
            widget->move(widget->x() - delta, widget->y());
    if (m_outputStrip)
        if (QWidget* widget = KQCtlWidgetFromWindow(m_outputStrip))
            widget->move(widget->x() - delta, widget->y());
    update();
}

// Takes the codes the constructor assigns to the bar's actions: 0 and 1 for a line back or on, 2
// and 3 for a page, 5 for a drag to `position`. Any other code changes nothing.
void CMixerViewCtrl::OnHScroll(int code, int position)
{
    int target = m_scrollPosition;
    switch (code) {
    case 0:
        target -= m_lineStep;
        break;
    case 1:
        target += m_lineStep;
        break;
    case 2:
        target -= m_pageStep;
        break;
    case 3:
        target += m_pageStep;
        break;
    case 5:
        target = position;
        break;
    default:
        return;
    }
    // The clamped difference is what moves the strips: at 82 of at most 110, a page step of 82
    // asks for 164, stops at 110 and shifts them by only 28.
    target = std::clamp(target, 0, m_scrollMaximum);
    ScrollBy(target - m_scrollPosition);
    m_scrollPosition = target;
    const QSignalBlocker quiet(m_scrollBar);
    m_scrollBar->setValue(target);
}

void CMixerViewCtrl::GetPreferredSize(RECT* rect)
{
    if (!rect)
        return;
    // Five strips wide and one strip high, measured on the first strip. With no strip to measure,
    // the fixed size stands in, whose 410 equals five strips of 82.
    QWidget* first = m_strips.empty() ? nullptr : KQCtlWidgetFromWindow(m_strips.front().window);
    if (first)
        *rect = RECT{0, 0, 5 * first->width(), first->height()};
    else
        *rect = RECT{0, 0, 410, 482};
}

// ---- notifications and the transport ----

HRESULT CMixerViewCtrl::OnNotify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return S_OK;
    // A changed input configuration keeps the timeline and reuses the strips that still fit, while
    // a changed device goes through Rebind, which looks for the timeline anew and recreates every
    // strip.
    if (std::wcscmp(name, kMixerInputConfigChange) == 0) {
        RebuildStrips();
        LayoutStrips();
        RefreshSoloIndicator();
    } else if (std::wcscmp(name, kTransportedDeviceChanged) == 0) {
        Rebind();
    } else if (std::wcscmp(name, kTrackSoloStateChange) == 0) {
        RefreshSoloIndicator();
    } else if (std::wcscmp(name, kAudioMasterMute) == 0 && m_pBar) {
        VARIANT on;
        VariantInit(&on);
        // Converting to an integer accepts several variant types; a VARIANT_TRUE arrives as -1 and
        // so counts as on. A missing or unconvertible value shows the mute as off.
        const bool read = values && count > 0 &&
                          SUCCEEDED(VariantChangeType(&on, const_cast<VARIANT*>(values), 0, VT_I4));
        m_pBar->SetMasterMute(read && on.lVal != 0);
    }
    return S_OK;
}

void CMixerViewCtrl::OnTransport(KQSyncState state)
{
    const DWORD previous = m_transportState;
    m_transportState = state;
    if (state & 0x1)
        RefreshKeyState();
    // The XOR keeps the bits that differ, so the bar is called only when one of 0x04, 0x10, 0x40
    // or 0x200 has changed. The list is enabled only when all four are clear: 0 to 0x10 disables
    // it, 0x10 to 0 enables it again.
    if (((previous ^ state) & (0x54 | 0x200)) && m_pBar)
        m_pBar->EnableFormatList((state & (0x04 | 0x10 | 0x40 | 0x200)) == 0);
}

STDMETHODIMP CMixerViewCtrl::XNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // No reference is counted here: the sink is a member of the control and lives exactly as long
    // as it does, which is why Destroy has to unregister it.
    if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqNotifySink*>(this);
    return S_OK;
}

STDMETHODIMP CMixerViewCtrl::XTransportSink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQTransportNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQTransportNotifySink*>(this);
    return S_OK;
}

// ---- the indicators ----

void CMixerViewCtrl::RefreshKeyState()
{
    // Without a transport, tracks or a bar, or when the time cannot be read, the bar keeps the
    // state it last received.
    if (!m_pTransport || !m_pTrackList || !m_pBar)
        return;
    CKQTime now;
    if (FAILED(CurrentTime(&now)))
        return;
    ULONG state = 0;
    const ULONG count = TrackCount();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IKqAnim);
        ULONG trackState = 0;
        // The bar gets the union over all tracks: states 0x4 and 0x1 are sent as 0x5. Only S_OK
        // counts, so a track answering S_FALSE adds nothing.
        if (face && static_cast<IKqAnim*>(face.get())->GetState(now.seconds, kMixIds, 6, &trackState, 0) == S_OK)
            state |= trackState;
    }
    m_pBar->SetKeyState(state);
}

// Lights the indicator if at least one track is soloed. Solo is evaluated at time 0, not at the
// transport's time. Without a track list the indicator is switched off.
void CMixerViewCtrl::RefreshSoloIndicator()
{
    if (!m_pBar)
        return;
    if (!m_pTrackList) {
        m_pBar->SetSoloIndicator(FALSE);
        return;
    }
    ULONG count = 0;
    if (FAILED(m_pTrackList->GetNumTracks(&count)))
        return;
    BOOL solo = FALSE;
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IKqAnim);
        double value = 0;
        // One unreadable track abandons the update and leaves the indicator as it was. That is
        // also why the loop does not stop at the first soloed track.
        if (!face || FAILED(static_cast<IKqAnim*>(face.get())->Eval(0.0, &kSoloId, &value, 1)))
            return;
        if (value != 0)
            solo = TRUE;
    }
    m_pBar->SetSoloIndicator(solo);
}

void CMixerViewCtrl::OnStripAnimationChanged()
{
    RefreshKeyState();
}

// When a strip gains a selection, the other strips lose theirs, so a selection stays in one strip
// at a time. The sender is skipped because it would otherwise clear what was just selected.
void CMixerViewCtrl::SyncEffectSelection(BOOL selected, HWND sender, bool rebuilt)
{
    if (selected)
        for (const MixerStripEntry& entry : m_strips) {
            if (entry.window == sender)
                continue;
            platform::ComPtr<IAudioStripSelection> selection;
            if (SUCCEEDED(entry.view->QueryInterface(IID_IAudioStripSelection, selection.put_void())) && selection)
                selection->ClearSelection();
        }
    if (!m_pTimelineStripView)
        return;
    platform::ComPtr<IKQSelectionProvider> provider;
    if (SUCCEEDED(m_pTimelineStripView->QueryInterface(kSelectionProviderFace, provider.put_void())) && provider) {
        // A real selection change makes the timeline's provider the current one. After a mere
        // rebuild of the effects it is activated again only if it was current already, so a
        // rebuild does not take the selection away from another view.
        if (!rebuilt) {
            KQActivateSelectionProvider(provider.get());
        } else {
            platform::ComPtr<IKQSelectionProvider> current;
            if (SUCCEEDED(KQGetCurrentSelectionProvider(current.put())) && current) {
                // Two interface pointers of one COM object may differ, but its IUnknown pointer is
                // always the same, so identity is compared on that.
                platform::ComPtr<IUnknown> a, b;
                current->QueryInterface(IID_IUnknown, a.put_void());
                provider->QueryInterface(IID_IUnknown, b.put_void());
                if (a.get() == b.get())
                    KQActivateSelectionProvider(provider.get());
            }
        }
    }
    // The timeline announces the change to those who show its selection.
    platform::ComPtr<IAudioSelectionProvider> announcer;
    if (SUCCEEDED(m_pTimelineStripView->QueryInterface(IID_IAudioSelectionProvider, announcer.put_void())) && announcer)
        announcer->SelectionChanged();
}

// ---- commands on all tracks ----

HRESULT CMixerViewCtrl::CurrentTime(CKQTime* time)
{
    if (!m_pTransport)
        return E_UNEXPECTED;
    tagKQTIME now{};
    const HRESULT hr = m_pTransport->GetTransportTime(&now);
    if (FAILED(hr))
        return hr;
    *time = CKQTime(now);
    return S_OK;
}

// The target is rounded in the transport's own rate and format; the initial values apply if the
// transport does not fill them in. m_pTransport is used without a check, so callers must have
// tested it, as GoToKey does through KeyCommandTime.
HRESULT CMixerViewCtrl::Seek(double seconds, bool roundUp)
{
    double rate = 1.0;
    tagKQTIMEFORMAT format = KQTF_SECONDS;
    m_pTransport->GetRateAndFormat(&rate, &format);
    CKQTime target(seconds);
    target.SetFormat(format, rate);
    const CKQTime rounded = roundUp ? target.Ceil() : target.Floor();
    return m_pTransport->Seek(&rounded, 1);
}

// Applies one operation to every track at the current time, bracketed as a single undo event. The
// first failing track ends the loop, but tracks already handled keep their change, and the event
// is closed in either case.
HRESULT CMixerViewCtrl::OnAllTracks(int operation)
{
    CKQTime now;
    HRESULT hr = KeyCommandTime(&now);
    if (FAILED(hr))
        return hr;
    m_pUndoManager->OpenComplexEvent(nullptr, nullptr);
    const ULONG count = TrackCount();
    LONG ids[6] = {kMixIds[0], kMixIds[1], kMixIds[2], kMixIds[3], kMixIds[4], kMixIds[5]};
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IKqAnimUndo);
        auto* undo = static_cast<IKqAnimUndo*>(face.get());
        if (!undo) {
            hr = E_NOINTERFACE;
            break;
        }
        if (operation == kSetKey)
            hr = undo->SetKey(nullptr, now.seconds, nullptr, nullptr, 0, 0);
        else if (operation == kRemoveKey)
            hr = undo->RemoveKey(nullptr, now.seconds, ids, 6, 0);
        else
            hr = undo->RemoveAnimation(nullptr, now.seconds, ids, 6);
    }
    m_pUndoManager->CloseComplexEvent();
    RefreshKeyState();
    // Other success codes, such as S_FALSE from a track, are reported as S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CMixerViewCtrl::KeyCommandTime(CKQTime* now)
{
    // The transport also vouches for the undo manager: a successful Create obtains both and
    // Destroy drops both, so the commands use m_pUndoManager without testing it.
    if (!m_pTrackList || !m_pTransport)
        return E_UNEXPECTED;
    return CurrentTime(now);
}

HRESULT CMixerViewCtrl::GoToKey(int which)
{
    CKQTime now;
    const HRESULT hr = KeyCommandTime(&now);
    if (FAILED(hr))
        return hr;
    // The next and the first key are the earliest of all tracks, the previous
    // and the last the latest. The search starts beyond every key, so that a
    // first key after the current time is found too.
    const bool earliest = which == kNextKey || which == kFirstKey;
    // Only the two stepping commands ignore a key lying exactly at the current time; for the first
    // and last key it is a valid answer that then needs no seek.
    const bool stepping = which == kNextKey || which == kPreviousKey;
    const double none = earliest ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    double target = none;
    const ULONG count = TrackCount();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IKqAnim);
        auto* anim = static_cast<IKqAnim*>(face.get());
        if (!anim)
            continue;
        // Starting from the current time means that a step which reports success without writing a
        // key is skipped by the test below.
        double key = now.seconds;
        HRESULT got = S_FALSE;
        switch (which) {
        case kNextKey:
            got = anim->NextKey(now.seconds, kMixIds, 6, &key, 0);
            break;
        case kPreviousKey:
            got = anim->PrevKey(now.seconds, kMixIds, 6, &key, 0);
            break;
        case kFirstKey:
            got = anim->FirstKey(kMixIds, 6, &key);
            break;
        default:
            got = anim->LastKey(kMixIds, 6, &key);
            break;
        }
        if (got != S_OK || (stepping && key == now.seconds))
            continue;
        // With the time at 2.0, next keys at 5.0 and 3.5 give 3.5, and previous keys at 1.0 and
        // 1.5 give 1.5.
        target = earliest ? std::min(target, key) : std::max(target, key);
    }
    if (target == none)
        return S_OK;
    // Stepping may move only in its own direction, while the first and last key may lie on either
    // side: with the time at 2.0 and the last key at 1.5, "last" seeks backwards.
    const bool moves = which == kNextKey       ? target > now.seconds
                       : which == kPreviousKey ? target < now.seconds
                                               : target != now.seconds;
    return moves ? Seek(target, earliest) : S_OK;
}

// Bits are only added to `state`, so the caller has to initialise it. Whether pasting is possible
// is settled first, because that needs neither tracks nor a readable time.
void CMixerViewCtrl::QueryKeyCommandState(ULONG* state)
{
    if (!state)
        return;
    CReadMultiCurveClipData clip;
    if (clip.PasteAvailableForEffect(CLSID_MixerVFrame, 1, 0))
        *state |= KQMIXER_PASTE_AVAILABLE;
    CKQTime now;
    if (!m_pTrackList || FAILED(CurrentTime(&now)))
        return;
    const ULONG count = TrackCount();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IKqAnim);
        ULONG trackState = 0;
        // The first track that answers S_OK decides alone, unlike RefreshKeyState, which merges
        // the states of all tracks.
        if (face && static_cast<IKqAnim*>(face.get())->GetState(now.seconds, kMixIds, 6, &trackState, 0) == S_OK) {
            if (trackState & 0x4)
                *state |= KQMIXER_KEY_AT_TIME;
            break;
        }
    }
}

HRESULT CMixerViewCtrl::CopyKeys()
{
    CKQTime now;
    HRESULT hr = KeyCommandTime(&now);
    if (FAILED(hr))
        return hr;
    CWriteMultiCurveClipData clip;
    const ULONG count = TrackCount();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IKqAnim);
        auto* anim = static_cast<IKqAnim*>(face.get());
        if (!anim)
            continue;
        for (DISPID id : kMixIds) {
            ULONG state = 0;
            double value = 0;
            // A parameter is copied only if it has a key at exactly this time; values merely
            // interpolated between keys are left out. Track 1 with keys for 2001 and 2033 yields
            // the curves "12001" and "12033".
            if (anim->GetState(now.seconds, &id, 1, &state, 0) == S_OK && (state & 0x4) &&
                SUCCEEDED(anim->Eval(now.seconds, &id, &value, 1)))
                clip.AddCurve(CLSID_MixerVFrame, CurveName(i, id).c_str(), KQCLIPTYPE_PropertyCurve, 1, value);
        }
    }
    return clip.WriteDataToClipboard() ? S_OK : E_FAIL;
}

HRESULT CMixerViewCtrl::CutKeys()
{
    if (!m_pTrackList || !m_pTransport)
        return E_UNEXPECTED;
    m_pUndoManager->OpenComplexEvent(nullptr, nullptr);
    HRESULT hr = CopyKeys();
    // Keys are removed only once the copy has reached the clipboard, so a failed copy leaves the
    // tracks untouched.
    if (SUCCEEDED(hr))
        hr = RemoveKeyOnAll();
    m_pUndoManager->CloseComplexEvent();
    return hr;
}

HRESULT CMixerViewCtrl::PasteKeys()
{
    if (!m_pTrackList || !m_pTransport)
        return E_UNEXPECTED;
    CReadMultiCurveClipData clip;
    // S_FALSE tells the caller that the clipboard holds nothing for the mixer; no undo event has
    // been opened by then.
    if (!clip.PasteAvailableForEffect(CLSID_MixerVFrame, 1, 0))
        return S_FALSE;
    CKQTime now;
    HRESULT hr = CurrentTime(&now);
    if (FAILED(hr))
        return hr;
    m_pUndoManager->OpenComplexEvent(nullptr, nullptr);
    const ULONG count = TrackCount();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> face = Track(i, IID_IKqAnimUndo);
        auto* undo = static_cast<IKqAnimUndo*>(face.get());
        // A track without the undo face is passed over here, whereas in OnAllTracks it ends the
        // command.
        if (!undo)
            continue;
        for (DISPID id : kMixIds) {
            const std::wstring name = CurveName(i, id);
            double value = 0;
            // Values return to the track index they were copied from. Curves for an index beyond
            // the current track count are never asked for, and a parameter without a curve keeps
            // its keys as they are.
            if (!clip.PasteAvailableForCurve(CLSID_MixerVFrame, name.c_str(), KQCLIPTYPE_PropertyCurve, 1, 0) ||
                !clip.GetCurveValueForPaste(CLSID_MixerVFrame, name.c_str(), 0, &value))
                continue;
            LONG one = id;
            undo->SetKey(nullptr, now.seconds, &one, &value, 1, 0);
        }
    }
    m_pUndoManager->CloseComplexEvent();
    RefreshKeyState();
    return S_OK;
}

HRESULT CMixerViewCtrl::ShowInAnimationEditor()
{
    if (!m_pTimeline)
        return E_UNEXPECTED;
    IUnknown* objects[1] = {m_pTimeline};
    return KQLaunchAnimEditorView(1, objects, 0, 0, 1);
}

// Returns 0 for a command it handled and 1 for one it does not know; the window procedure passes
// this on as its result. The outcome of opening the frame is not part of it.
LRESULT CMixerViewCtrl::OnCommand(UINT command)
{
    if (command != KQMIXER_CMD_PROPERTIES)
        return 1;
    OpenPropertyFrame();
    return 0;
}

HRESULT CMixerViewCtrl::OpenPropertyFrame()
{
    platform::ComPtr<IPropertyFrame> frame;
    HRESULT hr = KQCoCreateInstance(kPropertyFrameClass, IID_IPropertyFrame, frame.put_void());
    if (FAILED(hr))
        return hr;
    if (!frame)
        return E_FAIL;
    // The frame's single object is the notify sink, not the timeline.
    IUnknown* objects[1] = {&m_xNotifySink};
    hr = frame->SetObjects(1, objects, 0, nullptr, nullptr);
    if (SUCCEEDED(hr))
        hr = frame->Show(kPropertyFrameShow);
    return hr;
}

STDMETHODIMP CMixerViewCtrl::XKqCommandMap::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQCommandMap)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQCommandMap*>(this);
    return S_OK;
}

// Commands other than help also return S_OK, so the result does not tell whether anything was
// done.
STDMETHODIMP CMixerViewCtrl::XKqCommandMap::DoCommand(REFGUID command)
{
    if (command == KQCMD_ViewHelp) {
        wchar_t file[MAX_PATH] = {};
        LoadStringW(ModuleInstance(), IDS_MIXER_HELP_FILE, file, MAX_PATH);
        KQDisplayHelp(KQCtlFindWindow(m_pThis), file, 1000, 2010);
    }
    return S_OK;
}

// Zero stands for no timeline, no audio source or an unreadable format. SetMixerFormat rejects
// zero, so the result can be handed back to it only when it is not zero.
int CMixerViewCtrl::GetMixerFormat()
{
    platform::ComPtr<IKQAudioSource> source;
    if (!m_pTimeline || FAILED(m_pTimeline->QueryInterface(IID_IKQAudioSource, source.put_void())) || !source)
        return 0;
    CAudioChannelConfig layout;
    if (FAILED(source->GetFormat(&layout)))
        return 0;
    return layout.GetTrackFormat();
}

// The code is checked before the timeline: 0 or 19 gives E_INVALIDARG even when nothing is bound,
// while a valid 18 without a timeline gives E_UNEXPECTED.
HRESULT CMixerViewCtrl::SetMixerFormat(int formatCode)
{
    // Only the codes of the track-format table name a layout.
    if (formatCode < 1 || formatCode > 18)
        return E_INVALIDARG;
    platform::ComPtr<IKQAudioSource> source;
    if (!m_pTimeline || FAILED(m_pTimeline->QueryInterface(IID_IKQAudioSource, source.put_void())) || !source)
        return E_UNEXPECTED;
    const CAudioChannelConfig layout(formatCode);
    return source->SetFormat(&layout);
}

} // namespace sonvar
