/*
 * Binds a transport to the clock of a viewer and turns the transport's notifications into separate
 * calls for controls. The main-shell helper registers with the notifier, reads the clock name from
 * the shell and passes that name with its transport requests; when the shell changes it moves the
 * remembered sink to the new clock. The any-shell helper can leave the main shell for the viewer
 * suggested for a node. The control helper keeps the last state, shuttle speed and context, and
 * compares new ones with them to report changes. Init has to succeed before the transport can be
 * used.
 */
#include <corbel/generic_objects.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <corbel/shell_transport.h>

#include "images/runtime_values.h"

#include <platform/text.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

using platform::ComPtr;

namespace corbel_shell_transport {

constexpr ULONG kClockNameChars = 260;

// The clock name of a shell or viewer, terminated whatever the object wrote.
HRESULT ClockNameOf(IUnknown* object, wchar_t (&name)[kClockNameChars])
{
    // Emptied first, so that the early failures below also leave a readable, empty name.
    name[0] = 0;
    ComPtr<IViewerHandler> handler;
    HRESULT hr = object->QueryInterface(IID_IViewerHandler, handler.put_void());
    if (FAILED(hr))
        return hr;
    if (!handler)
        return E_NOINTERFACE;
    hr = handler->GetSyncPortName(name, kClockNameChars);
    name[kClockNameChars - 1] = 0;
    return hr;
}

void EmptyContext(KQTransportContext& context)
{
    // Zeroes the flags along with the fields, so nothing counts as filled in until a flag says so.
    // The size is set afterwards because the clearing wipes it too.
    std::memset(&context, 0, sizeof context);
    context.cbSize = KQTRANSPORTCONTEXT_SIZE;
}

// Names the clock in a context; an empty name leaves the name field empty.
void NameClock(KQTransportContext& context, const wchar_t* clock)
{
    // The flag is set even for a null clock. GetTime therefore skips this call when it has no
    // clock name.
    context.dwFlags |= KQTC_CLOCK_NAME;
    std::wmemset(context.szClockName, 0, std::size(context.szClockName));
    if (clock)
        platform::CopyTextToField(clock, context.szClockName, platform::FieldFit::Cut);
}

bool SameTime(const tagKQTIME& a, const tagKQTIME& b)
{
    // NaN compares unequal to itself, so two NaN times are matched explicitly; otherwise an
    // unchanged NaN time would be reported as a change at each comparison.
    return a.seconds == b.seconds || (std::isnan(a.seconds) && std::isnan(b.seconds));
}

bool SameSpan(const tagKQTIMESPAN& a, const tagKQTIMESPAN& b)
{
    return SameTime(a.start, b.start) && SameTime(a.stop, b.stop);
}

} // namespace corbel_shell_transport

namespace shell_rules = corbel_shell_transport;

// ---- Main shell ---------------------------------------------------------------------

CKQMainShellTransportHelper* CKQMainShellTransportHelper::CreateInstance()
{
    return new (std::nothrow) CKQMainShellTransportHelper();
}

CKQMainShellTransportHelper::~CKQMainShellTransportHelper()
{
    // A helper released without Term must not stay registered with the notifier.
    UnregisterForShellNotifChanges();
}

HRESULT CKQMainShellTransportHelper::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    if (iid == IID_IKqNotifySink) {
        *out = static_cast<IKqNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    return CKQCOMObject::QueryInterface(iid, out);
}

// Registers for changes of the main shell and takes over its clock. A failure on the way undoes
// the registration, clears the clock and ends the base helper, so the object is not left half set
// up.
HRESULT CKQMainShellTransportHelper::RegisterForShellNotifChanges()
{
    IUnknown* shell = nullptr;
    HRESULT hr = corbel::detail::GetRuntimeValue(KQTIMELINE_MAIN, shell);
    if (hr == S_OK && shell) {
        hr = CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 1, KQTIMELINE_MAIN);
        wchar_t name[shell_rules::kClockNameChars];
        if (SUCCEEDED(hr))
            hr = shell_rules::ClockNameOf(shell, name);
        // The runtime value came with a reference. It is released once the name has been copied,
        // whether or not the steps before succeeded.
        shell->Release();
        if (SUCCEEDED(hr)) {
            SetClock(name);
            return S_OK;
        }
    } else if (SUCCEEDED(hr)) {
        hr = REGDB_E_CLASSNOTREG; // no main timeline shell
    }
    UnregisterForShellNotifChanges();
    SetClock(nullptr);
    // Calls the base version by name: the overriding Term would unregister a second time and, in
    // the any-shell helper, clear its flag.
    CKQBaseTransportHelper::Term();
    return hr;
}

HRESULT CKQMainShellTransportHelper::UnregisterForShellNotifChanges()
{
    return CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 1, KQTIMELINE_MAIN);
}

HRESULT CKQMainShellTransportHelper::Init()
{
    HRESULT hr = CKQBaseTransportHelper::Init();
    if (FAILED(hr))
        return hr;
    // No clean-up is needed on failure, since the registration has already ended the base helper.
    // Other success codes are folded into S_OK.
    hr = RegisterForShellNotifChanges();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKQMainShellTransportHelper::Term()
{
    // The notifier is left first, so that no shell change arrives while the base helper shuts
    // down.
    UnregisterForShellNotifChanges();
    return CKQBaseTransportHelper::Term();
}

HRESULT CKQMainShellTransportHelper::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    return PropertyChanged(name, count, values);
}

HRESULT CKQMainShellTransportHelper::PropertyChanged(const wchar_t* name, ULONG count, const VARIANT* value)
{
    // A notification for another value is not an error and is passed over.
    if (!name || std::wcscmp(name, KQTIMELINE_MAIN) != 0)
        return S_OK;
    IKQTransport* transport = GetTransport();
    // The sink is taken off the old clock before the name changes, but m_advised is kept so that
    // it can be put on the new one.
    if (m_advised && transport)
        transport->Unadvise(m_advised);
    IUnknown* shell = (count >= 1 && value && value->vt == VT_UNKNOWN) ? value->punkVal : nullptr;
    if (!shell) {
        SetClock(nullptr); // the sink stays remembered for the next shell
        return S_OK;
    }
    wchar_t clock[shell_rules::kClockNameChars];
    HRESULT hr = shell_rules::ClockNameOf(shell, clock);
    if (FAILED(hr))
        return hr;
    hr = SetClock(clock);
    if (FAILED(hr))
        return hr;
    if (m_advised && transport) {
        // After the move the sink is told the new clock's time at once and need not wait for that
        // clock to run. If GetTime fails, the time sent is 0.0.
        transport->AdviseForTime(GetClock(), m_advised, 1);
        CKQTime now(0.0);
        GetTime(&now);
        m_advised->TransportNotify(0, 0.0, &now);
    }
    return S_OK;
}

HRESULT CKQMainShellTransportHelper::GetState(KQSyncState* out)
{
    if (!out)
        return E_POINTER;
    if (!IsInitialized())
        return E_UNEXPECTED;
    return GetTransport()->GetState(GetClock(), out);
}

HRESULT CKQMainShellTransportHelper::GetContext(KQTransportContext* context)
{
    if (!context)
        return E_POINTER;
    if (!IsInitialized())
        return E_UNEXPECTED;
    // The clock is named in the caller's context before the request, since the transport is told
    // through it which clock is meant. The caller's other fields are left as they are.
    shell_rules::NameClock(*context, GetClock());
    return GetTransport()->GetContext(context);
}

HRESULT CKQMainShellTransportHelper::SetContext(KQTransportContext* context)
{
    if (!context)
        return E_INVALIDARG;
    if (!IsInitialized())
        return E_UNEXPECTED;
    shell_rules::NameClock(*context, GetClock());
    return GetTransport()->SetContext(context);
}

HRESULT CKQMainShellTransportHelper::GetTime(tagKQTIME* out)
{
    if (!out)
        return E_POINTER;
    if (!IsInitialized())
        return E_UNEXPECTED;
    KQTransportContext context;
    shell_rules::EmptyContext(context);
    const wchar_t* clock = GetClock();
    // Without a clock name the name flag stays clear and the request goes out with an empty
    // context.
    if (clock && clock[0])
        shell_rules::NameClock(context, clock);
    const HRESULT hr = GetTransport()->GetContext(&context);
    if (SUCCEEDED(hr))
        *out = context.tCurrent;
    return hr;
}

HRESULT CKQMainShellTransportHelper::GetTime(double* out)
{
    if (!out)
        return E_POINTER;
    CKQTime time(0.0);
    // The cast picks the tagKQTIME overload. The caller's double is written only on success.
    const HRESULT hr = GetTime(static_cast<tagKQTIME*>(&time));
    if (SUCCEEDED(hr))
        *out = time.GetSeconds();
    return hr;
}

HRESULT CKQMainShellTransportHelper::AdviseForTime(IKQTransportNotifySink* sink)
{
    if (!sink)
        return E_INVALIDARG;
    // One sink at a time: a different sink is refused until the first is taken off, while the same
    // one may be advised again.
    if (!IsInitialized() || (m_advised && m_advised != sink))
        return E_UNEXPECTED;
    m_advised = sink;
    return GetTransport()->AdviseForTime(GetClock(), sink, 1);
}

HRESULT CKQMainShellTransportHelper::Unadvise(IKQTransportNotifySink* sink)
{
    if (!sink)
        return E_INVALIDARG;
    // Only the remembered sink can be removed, so a caller cannot take off another's.
    if (!IsInitialized() || sink != m_advised)
        return E_UNEXPECTED;
    m_advised = nullptr;
    return GetTransport()->Unadvise(sink);
}

HRESULT CKQMainShellTransportHelper::GetSyncPort(corbel_host::IKQSyncPort** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsInitialized())
        return E_UNEXPECTED;
    ComPtr<corbel_host::IKqSyncPortManager> manager;
    const HRESULT hr = GetTransport()->QueryInterface(corbel_host::IID_IKqSyncPortManager, manager.put_void());
    if (FAILED(hr))
        return hr;
    // Opens the port of the clock bound at this moment; a later change of shell does not alter a
    // port already handed out here.
    return manager->OpenSyncPort(GetClock(), out);
}

// ---- Any shell ----------------------------------------------------------------------

CKQAnyShellTransportHelper* CKQAnyShellTransportHelper::CreateInstance()
{
    return new (std::nothrow) CKQAnyShellTransportHelper();
}

HRESULT CKQAnyShellTransportHelper::Init()
{
    // Set before the base Init, which does the registering, so that SetObject does not register a
    // second time.
    m_registered = TRUE;
    return CKQMainShellTransportHelper::Init();
}

HRESULT CKQAnyShellTransportHelper::Term()
{
    m_registered = FALSE;
    return CKQMainShellTransportHelper::Term();
}

// Flags of 0 return to the main shell. Otherwise the viewer suggested for the object decides: the
// main viewer is followed through the notifier, and another viewer's clock is bound directly.
HRESULT CKQAnyShellTransportHelper::SetObject(unsigned long flags, IUnknown** object)
{
    if (flags == 0) {
        if (!m_registered) {
            RegisterForShellNotifChanges();
            m_registered = TRUE;
        }
        return S_OK;
    }
    LONG mainNumber = -1;
    ComPtr<IViewerController2> controller;
    ComPtr<IViewerHandler> mainViewer;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2, controller.put_void())) &&
        controller && SUCCEEDED(controller->GetViewer(-1, IID_IViewerHandler, mainViewer.put_void())) && mainViewer)
        mainViewer->GetViewerNumber(&mainNumber);

    ComPtr<IViewerHandler> viewer;
    KQNodeGetSuggestedViewer(object ? *object : nullptr, IID_IViewerHandler, viewer.put_void());
    LONG number = 0;
    // Viewers are matched by number, not by pointer. The test for mainViewer matters because
    // mainNumber is just a starting value when no main viewer was found.
    if (viewer && SUCCEEDED(viewer->GetViewerNumber(&number)) && mainViewer && number == mainNumber) {
        // A failed registration ends the base helper, so it is started again before the main shell
        // is followed.
        CKQBaseTransportHelper::Init();
        if (!m_registered)
            RegisterForShellNotifChanges();
        m_registered = TRUE;
        return S_OK;
    }
    wchar_t clock[shell_rules::kClockNameChars] = {};
    if (viewer)
        shell_rules::ClockNameOf(viewer.get(), clock);
    // The registration ends before the new clock is set; otherwise a later change of the main
    // shell would replace this viewer's clock.
    if (m_registered)
        UnregisterForShellNotifChanges();
    SetClock(clock);
    if (m_advised && GetTransport())
        GetTransport()->AdviseForTime(GetClock(), m_advised, 1);
    m_registered = FALSE;
    return S_OK;
}

// ---- Transport controls ---------------------------------------------------------------

CKQTransportControlHelper::CKQTransportControlHelper()
{
    shell_rules::EmptyContext(m_context);
    // In a constructor, virtual calls do not reach a deriving class, so its Init is not run here.
    // The context read now is the base against which the first change is compared.
    if (SUCCEEDED(Init()))
        ReadContext(m_context);
}

CKQTransportControlHelper::~CKQTransportControlHelper()
{
    Term();
    // OnSetCmdMapSync obtained this pointer through QueryInterface, so the reference is the
    // helper's to give back.
    platform::SafeRelease(m_cmdMapSync);
}

HRESULT CKQTransportControlHelper::ReadContext(KQTransportContext& context)
{
    if (!IsInitialized())
        return E_UNEXPECTED;
    shell_rules::NameClock(context, GetClock());
    return GetTransport()->GetContext(&context);
}

HRESULT CKQTransportControlHelper::ReflectCmd(REFGUID group, REFGUID command, corbel_host::IKQExecContext* context)
{
    if (m_cmdMapSync)
        m_cmdMapSync->ReflectCmd(group, command, context);
    return S_OK;
}

HRESULT CKQTransportControlHelper::OnSetClock(const wchar_t* name)
{
    SetClock(name);
    return S_OK;
}

HRESULT CKQTransportControlHelper::OnSetCmdMapSync(IKQCmdMapClient2* client)
{
    // The former client is let go before the new one is asked, so a client without the interface
    // also ends the old link. A null client just detaches.
    platform::SafeRelease(m_cmdMapSync);
    if (!client)
        return S_OK;
    return client->QueryInterface(IID_IKQCmdMapSync, reinterpret_cast<void**>(&m_cmdMapSync));
}

HRESULT CKQTransportControlHelper::OnSetMarkerEnum(IKQEnumTLMarkers*)
{
    return S_OK;
}

// Compares the new state bits with the last ones and reports the differences. The result is that
// of OnNotifyTime, or that of OnNotifyFramesDropped when that bit changed.
HRESULT CKQTransportControlHelper::OnTransportNotify(KQSyncState state, double speed, const tagKQTIME* time)
{
    if (!time)
        return E_POINTER;
    // Forgetting the last state makes the bits now set count as changes, so the controls are told
    // afresh. The reset bit is removed so that it is not remembered as part of the state.
    if (state & KQSYNC_RESET) {
        m_lastState = 0;
        m_modeBit = 0;
        state &= ~KQSYNC_RESET;
    }
    // The context is refreshed before the time is reported, so the time handler meets the new
    // display format and offset. This bit is an event too and is not kept.
    if (state & KQSYNC_CONTEXT_CHANGED) {
        OnNotifySyncPChange();
        state &= ~KQSYNC_CONTEXT_CHANGED;
    }
    const HRESULT result = OnNotifyTime(CKQTime(*time));
    // XOR leaves the bits that differ: paused before, paused and seeking now, leaves seeking
    // alone, so OnNotifySeek(TRUE) is called and OnNotifyPause is not.
    const KQSyncState changed = state ^ m_lastState;
    // Stored before the handlers below run, so a notification that one of them sets off is
    // compared with this state and not with the older one.
    m_lastState = state;

    if (state & KQSYNC_STOPPED)
        OnNotifyStop(TRUE);
    if (changed & KQSYNC_STOPPED)
        OnNotifyStop((state & KQSYNC_STOPPED) ? TRUE : FALSE);
    if (changed & KQSYNC_PAUSED)
        OnNotifyPause((state & KQSYNC_PAUSED) ? TRUE : FALSE);
    if (changed & KQSYNC_SEEKING)
        OnNotifySeek((state & KQSYNC_SEEKING) ? TRUE : FALSE);
    // Playing and jogging count together as movement. Going from jogging to playing changes both
    // bits but still leaves movement, so OnNotifyPlay(TRUE) is sent and no FALSE comes between.
    constexpr KQSyncState moving = KQSYNC_PLAYING_MASK | KQSYNC_JOGGING;
    if (changed & moving)
        OnNotifyPlay((state & moving) ? TRUE : FALSE);

    if (state & KQSYNC_SHUTTLING) {
        // Direction is reported at the start and when the sign turns: from 2.0 to -1.0 gives
        // forward FALSE, rewind TRUE and the new speed. From 2.0 to 4.0 gives the speed alone.
        if ((changed & KQSYNC_SHUTTLING) || std::signbit(speed) != std::signbit(m_lastShuttleSpeed)) {
            OnNotifyForward(speed > 0 ? TRUE : FALSE);
            OnNotifyRewind(speed > 0 ? FALSE : TRUE);
        }
        if (speed != m_lastShuttleSpeed) {
            OnNotifyShuttle(speed);
            m_lastShuttleSpeed = speed;
        }
    } else if (changed & KQSYNC_SHUTTLING) {
        OnNotifyForward(FALSE);
        OnNotifyRewind(FALSE);
        OnNotifyShuttle(0.0);
        // Cleared so that the next shuttle at the same speed is reported again.
        m_lastShuttleSpeed = 0.0;
    }

    if (changed & KQSYNC_JOGGING) {
        if (state & KQSYNC_JOGGING) {
            if (speed > 0)
                OnNotifyJogForward(TRUE);
            else
                OnNotifyJogReverse(TRUE);
        } else if (!(state & KQSYNC_SEEKING)) {
            OnNotifyJogForward(FALSE);
            OnNotifyJogReverse(FALSE);
        }
    }
    if (changed & KQSYNC_FRAMES_DROPPED)
        return OnNotifyFramesDropped((state & KQSYNC_FRAMES_DROPPED) ? 1 : 0);
    return result;
}

// Reads the context anew and reports what differs from the former one. The results of the change
// handlers are dropped; the answer comes from the device name at the end.
HRESULT CKQTransportControlHelper::OnNotifySyncPChange()
{
    if (!IsInitialized())
        return E_UNEXPECTED;
    // Copied before the context is emptied, since the comparisons below need both.
    const KQTransportContext old = m_context;
    shell_rules::EmptyContext(m_context);
    if (FAILED(ReadContext(m_context)) || !(m_context.dwFlags & KQTC_VALID)) {
        // Nothing read counts as nothing known: the spans and the offset become undefined.
        m_context.dwFlags = 0;
        const tagKQTIMESPAN undefined = static_cast<tagKQTIMESPAN>(CKQTimeSpan::Undefined);
        m_context.tsDevice = m_context.tsPlay = m_context.tsLoop = m_context.tsRecord = undefined;
        m_context.tOffset = CKQTime::Undefined;
    }
    const ULONG flags = m_context.dwFlags;

    // Compared with the stored format, not with the old context: a context without this flag
    // leaves the stored one alone, so the same format coming back is not reported twice.
    if ((flags & KQTC_DISPLAY_FORMAT) &&
        (m_context.displayFormat != m_displayFormat || m_context.dDisplayRate != m_displayRate)) {
        m_displayFormat = m_context.displayFormat;
        m_displayRate = m_context.dDisplayRate;
        OnNotifyDisplayFormatChanged(m_displayFormat, m_displayRate);
    }
    // Takes the second lowest bit: flags of 6 (binary 110) give 1, flags of 5 (binary 101) give 0.
    if (flags & KQTC_MODE_FLAGS)
        m_modeBit = (m_context.dwModeFlags >> 1) & 1;

    struct SpanRule {
        ULONG flag;
        const tagKQTIMESPAN KQTransportContext::*span;
        HRESULT (CKQTransportControlHelper::*notify)(const CKQTimeSpan&);
    };
    // Pairs each span with its flag and its handler, so one loop serves the four. A new span needs
    // a row here and a handler.
    const SpanRule spans[] = {
        {KQTC_DEVICE_SPAN, &KQTransportContext::tsDevice, &CKQTransportControlHelper::OnNotifyDeviceSpanChanged},
        {KQTC_PLAY_SPAN, &KQTransportContext::tsPlay, &CKQTransportControlHelper::OnNotifyPlayInOutChanged},
        {KQTC_LOOP_SPAN, &KQTransportContext::tsLoop, &CKQTransportControlHelper::OnNotifyLoopInOutChanged},
        {KQTC_RECORD_SPAN, &KQTransportContext::tsRecord, &CKQTransportControlHelper::OnNotifyRecordInOutChanged},
    };
    for (const SpanRule& rule : spans) {
        // A changed span without its flag is reported as undefined: if the loop span was 0 to 10
        // and the new context leaves it zeroed and unflagged, the handler gets Undefined and not 0
        // to 0.
        if (!shell_rules::SameSpan(m_context.*rule.span, old.*rule.span))
            (this->*rule.notify)((flags & rule.flag) ? CKQTimeSpan(m_context.*rule.span) : CKQTimeSpan::Undefined);
    }
    if (!shell_rules::SameTime(m_context.tOffset, old.tOffset))
        OnNotifyOffsetChanged((flags & KQTC_OFFSET) ? CKQTime(m_context.tOffset) : CKQTime::Undefined);
    // This flag works the other way round: when set, the loop state must not be read. After a
    // failed read the flags are 0, so the comparison still takes place.
    if (!(flags & KQTC_LOOP_STATE_IGNORED) && m_context.lLoopState != old.lLoopState)
        OnNotifyLoopState(m_context.lLoopState ? TRUE : FALSE);

    wchar_t device[64] = {};
    const HRESULT hr = GetTransport()->GetDeviceName(device, 64);
    // Terminates the name whatever the transport wrote; at most 63 characters remain.
    device[63] = 0;
    return hr == S_OK ? OnNotifyDeviceNameChanged(device) : hr;
}

// The handlers from here on accept the call and do nothing, which gives a control that has no use
// for a notification a harmless answer.
HRESULT CKQTransportControlHelper::OnNotifySyncPortNameChanged(const wchar_t*)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyDisplayFormatChanged(tagKQTIMEFORMAT, double)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyOffsetChanged(const CKQTime&)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyDeviceSpanChanged(const CKQTimeSpan&)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyPlayInOutChanged(const CKQTimeSpan&)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyLoopInOutChanged(const CKQTimeSpan&)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyRecordInOutChanged(const CKQTimeSpan&)
{
    return S_OK;
}
// Called for each accepted notification, changed state or not, and its result is normally what the
// transport gets back.
HRESULT CKQTransportControlHelper::OnNotifyTime(const CKQTime&)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyPlay(BOOL)
{
    return S_OK;
}
// TRUE comes again with each notification that has the stopped bit, so a handler must bear
// repeats.
HRESULT CKQTransportControlHelper::OnNotifyStop(BOOL)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyPause(BOOL)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyForward(BOOL)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyRewind(BOOL)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifySeek(BOOL)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyJogForward(BOOL)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyJogReverse(BOOL)
{
    return S_OK;
}
HRESULT CKQTransportControlHelper::OnNotifyLoopState(BOOL)
{
    return S_OK;
}
// Receives the signed speed, and 0.0 when shuttling ends.
HRESULT CKQTransportControlHelper::OnNotifyShuttle(double)
{
    return S_OK;
}
// The name is a local buffer of OnNotifySyncPChange, so a handler that keeps it must copy it.
HRESULT CKQTransportControlHelper::OnNotifyDeviceNameChanged(const wchar_t*)
{
    return S_OK;
}
// Gets 1 when the dropped-frames bit appears and 0 when it goes; it is not a count of frames.
HRESULT CKQTransportControlHelper::OnNotifyFramesDropped(ULONG)
{
    return S_OK;
}
