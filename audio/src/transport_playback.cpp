// The audio control's transport thread: it follows the transported timeline's
// sync port, answers its transport states, and keeps the HAL output fed with
// the timeline's audio for forward, variable-speed and scrubbed play.
#include "hw_control.h"

#include "audio_data.h"
#include "audio_reader.h"

#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <corbel/session_services.h>
#include <corbel/system_time.h>
#include <kestral/time_span.h>
#include <kestral/time_value.h>
#include <pendra/busy.h>
#include <platform/com.h>
#include <platform/thread.h>
#include <sonvar/audio_graph.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

namespace sonvar {
namespace {

// The largest signed 64-bit value stands for an open end: WholeRenderRequest asks up to it, and
// m_play.end takes it when the port gives no offset.
constexpr LONGLONG kTimelineEnd = 0x7FFFFFFFFFFFFFFF;
constexpr DWORD kPlaybackWaitMs = 240;
// The top bit is clear, so SUCCEEDED accepts this value like any other success. Only the
// comparison for equality in ScheduledStart tells a late start from a punctual one.
constexpr HRESULT kStartedLate = static_cast<HRESULT>(0x562E2C05);
constexpr KQSyncState kFollowedStates = 0x15FFF;
constexpr wchar_t kTimelineDevice[] = L"KQTLShellSyncPort";

// The playback statuses of a port entry.
enum : int {
    // Zero is a real status here, which is why PlaybackStatus answers -1, not 0, for a name
    // without an entry.
    kPlaying = 0,
    kIdle = 1,
    kScrubbing = 3,
    kPrepared = 5,
    // Set by ScheduledStart after the device was given a start time. ContinueEntry then moves on
    // to kPlaying without starting the device a second time.
    kScheduled = 6,
    kPreparedVariable = 7,
    kPlayingVariable = 8,
};

// The state a request state is acknowledged with; 0 for states not acknowledged.
KQSyncState Acknowledgement(KQSyncState state)
{
    // The match is on the whole value, so a state with several bits set gives 0 even if one of
    // them is listed. Most requests are answered with the next lower bit, as 128 with 64, while
    // 512 and 1024 are answered with themselves.
    switch (state) {
    case 2: return 1;
    case 8: return 4;
    case 32: return 16;
    case 128: return 64;
    case 512: return 512;
    case 1024: return 1024;
    case 4096: return 2048;
    default: return 0;
    }
}

constexpr LONG kAudioKind = 2;
constexpr DWORD kNestingStopFlag = 0x20;
constexpr ULONG kPlaybackBusyKind = 1;
// Deeper nestings than this are taken for a loop in the parents.
constexpr int kMaxNesting = 256;

// A container holding audio can be played.
bool Playable(IKQTLShell* container)
{
    return container && container->TestKind(kAudioKind);
}

// The container's name, which is the name of the clock its timeline follows.
std::wstring ContainerName(IKQTLShell* container)
{
    wchar_t name[64] = {};
    if (FAILED(container->GetSyncPortName(name, 64)))
        return {};
    // The buffer is terminated by hand, so a name that fills all 64 characters is cut to 63
    // instead of being read past its end.
    name[63] = L'\0';
    return name;
}

// The first container above `from` that ends a walk up the nesting; null when none does.
platform::ComPtr<IKQTLShell> NestingStop(IKQTLShell* from)
{
    // The starting container itself is not tested, only its parents. The walk ends with null at a
    // container without a parent, or after 256 levels, so parents that form a ring cannot hang the
    // caller.
    platform::ComPtr<IKQTLShell> at(from);
    for (int depth = 0; depth < kMaxNesting; ++depth) {
        platform::ComPtr<IKQTLShell> parent;
        if (FAILED(at->GetParent(IID_IKQTLShell, parent.put_void())) || !parent)
            break;
        DWORD flags = 0;
        if (SUCCEEDED(parent->GetFlags(&flags)) && (flags & kNestingStopFlag))
            return parent;
        at = std::move(parent);
    }
    return {};
}

// The event face of a container's node 2, which hears the transport's events.
platform::ComPtr<IKQGenericEvent> EventsOfNode2(IKQTLShell* container)
{
    // The result stays null when there is no container, no such node, or no event interface on it,
    // so callers test it before sending events.
    platform::ComPtr<IKQGenericEvent> events;
    platform::ComPtr<IUnknown> node;
    if (container && SUCCEEDED(container->GetKindObject(kAudioKind, node.put())) && node)
        node->QueryInterface(IID_IKQGenericEvent, events.put_void());
    return events;
}

LONGLONG WholePeriods(LONGLONG value, LONGLONG unit)
{
    // Rounds up to a multiple of the unit: 1000 with a unit of 480 gives (1000 + 479) / 480 = 3
    // periods, or 1440. A unit of 0 or less returns the value unchanged, which also avoids a
    // division by zero.
    return unit > 0 ? (value + unit - 1) / unit * unit : value;
}

tagKQTIME Seconds(double seconds)
{
    return CKQTime(seconds);
}

// A float block of `channels` channels and `count` silent samples.
CKQAudioData* SilentBlock(DWORD channels, DWORD count, DWORD rate)
{
    // Null comes back only when the allocation fails. The callers attach the result to a ComPtr,
    // which takes over the reference. A request for 0 channels still gives a block with one.
    auto* block = new (std::nothrow) CKQAudioData();
    if (!block)
        return nullptr;
    block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, std::max<DWORD>(channels, 1), rate);
    block->SetCount(count);
    for (DWORD c = 0; c < block->GetChannelCount(); ++c)
        if (count)
            std::memset(block->GetChannelBuffer(c), 0, count * sizeof(float));
    return block;
}

// Sample i of a channel of a float answer, 0 outside it.
float SampleAt(IKQAudio* audio, DWORD channel, LONGLONG i)
{
    // The range check lets callers read beyond the answer on purpose: the resampling in Fill asks
    // for index + 1 at the last sample, and a short, missing or non-float answer simply turns into
    // silence.
    if (!audio || audio->GetFormatTag() != WAVE_FORMAT_IEEE_FLOAT || channel >= audio->GetChannelCount() || i < 0 ||
        i >= static_cast<LONGLONG>(audio->GetCount()))
        return 0.0f;
    const auto* samples = static_cast<const float*>(audio->GetChannelBuffer(channel));
    return samples ? samples[i] : 0.0f;
}

// Rises from 0 to 1 over the first `ramp` samples and falls back over the last.
void FadeInOut(CKQAudioData& block, DWORD ramp)
{
    // With 480 samples and a ramp of 48, sample 24 gets a gain of 0.5, as does sample 455, and the
    // first and last samples are 0. In a block shorter than two ramps the smaller of both gains
    // wins, so it peaks below 1 or touches it briefly. The curve is the same from both ends, so
    // reversing the block afterwards does not disturb it.
    const DWORD count = block.GetCount();
    if (!ramp || !count)
        return;
    for (DWORD c = 0; c < block.GetChannelCount(); ++c) {
        auto* samples = static_cast<float*>(block.GetChannelBuffer(c));
        for (DWORD i = 0; i < count; ++i) {
            float gain = 1.0f;
            if (i < ramp)
                gain = static_cast<float>(i) / static_cast<float>(ramp);
            if (count - 1 - i < ramp)
                gain = std::min(gain, static_cast<float>(count - 1 - i) / static_cast<float>(ramp));
            samples[i] *= gain;
        }
    }
}

} // namespace

LONGLONG SonvarControl::PortSamples(const tagKQTIME& time) const
{
    return static_cast<LONGLONG>(std::llround(CKQTime(time).GetTime(KQTF_AUDIO_SAMPLES, m_sampleRate)));
}

// One project frame in whole samples, rounded down: 44100 at 24 frames per second is 1837.5 and
// gives 1837. Without a frame rate the result is 0, which as the least scrub step lets every
// movement through.
LONGLONG SonvarControl::FrameSamples()
{
    const double frames = ProjectTicksPerSecond();
    return frames > 0.0 ? static_cast<LONGLONG>(std::floor(m_sampleRate / frames)) : 0;
}

// The lookup takes two steps, from the name to the port's event handle and from that handle to its
// entry, since m_ports is keyed by the event.
int SonvarControl::PlaybackStatus(const wchar_t* name) const
{
    if (!name)
        return -1;
    std::lock_guard lock(m_transportLock);
    const auto named = m_portNames.find(name);
    if (named == m_portNames.end())
        return -1;
    const auto entry = m_ports.find(named->second);
    return entry == m_ports.end() ? -1 : entry->second.playback;
}

bool SonvarControl::FollowingPort() const
{
    std::lock_guard lock(m_transportLock);
    return m_followed != nullptr;
}

// Takes no lock itself, although it reads the port maps and writes m_followed, which the other
// methods here touch under m_transportLock; the caller has to hold it. Signalling the command
// event wakes the transport thread, which then adds the port to its wait list and turns on its
// notifications in ScanPorts.
void SonvarControl::AttachTransportedPort()
{
    const auto named = m_portNames.find(m_transportedPort);
    if (named == m_portNames.end())
        return;
    const auto entry = m_ports.find(named->second);
    if (entry == m_ports.end() || !entry->second.sync)
        return;
    m_followed = named->second;
    if (m_commandEvent)
        SetEvent(m_commandEvent);
}

// --- the transport of the timeline ------------------------------------------------

void SonvarControl::FollowTransport()
{
    wchar_t device[64] = {}, syncPort[64] = {};
    KQGetTransportedDeviceNames(device, 64, syncPort, 64);
    if (std::wcscmp(device, kTimelineDevice) != 0 || !m_rateSupported) {
        // The kept bit survives the clearing of the low four state bits, so here 0x4 stays as it
        // was while 0x1, 0x2 and 0x8 go.
        if (!m_shutDown.load())
            StopTransport(0x4);
        return;
    }
    {
        std::lock_guard lock(m_transportLock);
        // The exchange consumes a pending reconnect, which forces a new connection even when the
        // sync port's name has not changed. This lock ends before StopTransport, which takes it
        // itself.
        const bool reconnect = m_reconnect.exchange(0) != 0;
        if (m_transportedSyncPort == syncPort && !reconnect)
            return;
    }
    // The old transport has to be stopped before anything new is stored, because StopTransport
    // clears the transported port, sync port and container that are filled in below.
    StopTransport(0x1);

    // The container to play: the alternate timeline when it runs on this
    // clock, else the current or the top container.
    TransportChoice choice = ChooseTransported(syncPort);

    bool failed = false;
    {
        std::lock_guard lock(m_transportLock);
        PortEntry* entry = nullptr;
        HANDLE event = nullptr;
        if (choice.topNamed) {
            if (const auto named = m_portNames.find(choice.topName); named != m_portNames.end()) {
                event = named->second;
                entry = &m_ports[event];
                // The top container's port follows the timeline's clock from now on.
                if (entry->sync) {
                    // Notifications are switched off before the release because the entry keeps
                    // its event handle, and the new sync port is about to signal that same handle.
                    entry->sync->SetNotifyStates(0);
                    entry->sync->SetNotifyEvent(nullptr);
                    entry->sync->Release();
                    entry->sync = nullptr;
                }
            }
        }
        // Only the top container gets a sync port opened for it here. With a nesting stop the
        // top's name is known too, but topChosen is false, so its old sync port is closed and the
        // timeline's port is looked up under the sync port's name.
        if (choice.node && choice.topChosen && entry) {
            m_transportedPort = choice.topName;
            corbel_host::IKQSyncPort* sync = nullptr;
            const HRESULT hr = m_syncManager ? m_syncManager->OpenSyncPort(syncPort, &sync) : E_UNEXPECTED;
            if (SUCCEEDED(hr) && sync) {
                entry->sync = sync;
                entry->state = 1;
                // The event is the entry's key in m_ports, so once it becomes m_followed the
                // thread's wait on that handle hears this port. The notify states stay 0 until
                // ScanPorts finds the port followed.
                sync->SetNotifyEvent(event);
                sync->SetNotifyStates(0);
                sync->SetTimeFormat(KQTF_AUDIO_SAMPLES, m_sampleRate);
                if (choice.offsetKnown)
                    sync->SetOffset(&choice.offset);
            } else {
                failed = true;
            }
        } else {
            // Without a port of its own the timeline's port carries the sync port's name.
            m_transportedPort = syncPort;
        }
        // Whichever of FollowTransport, ScanPorts, PrepareEntry and ScrubStep consumes the flag
        // first does the connecting; the last three send the render request for the whole
        // timeline.
        m_reconnect = 1;
        m_transportedSyncPort = syncPort;
        // After a failed open the container stays null, as StopTransport left it, so
        // StartTransport finds no node to send events to.
        if (!failed)
            m_transportedContainer = choice.node;
    }
    // A timeline reached through the alternate value or the nesting walk is
    // played as it stands; only the project's own timeline renders first.
    if (m_appState.load() & 0x100)
        StartTransport(!choice.asItStands);
}

// The choices are tried in order: an alternate timeline on this clock, the current container when
// the top is not playable, a playable current container other than the top, the nesting stop above
// an unplayable current one, and last the top itself. The node stays null when neither the current
// nor the top container is playable. The top's name is filled in only for the last two choices.
SonvarControl::TransportChoice SonvarControl::ChooseTransported(const wchar_t* syncPort)
{
    TransportChoice choice;
    platform::ComPtr<IKQTLShell> alternate;
    if (SUCCEEDED(CKQCPMHelper().GetAmbientValue(L"KQ Timeline Alternate", IID_IKQTLShell, alternate.put_void())) &&
        alternate && ContainerName(alternate.get()) == syncPort) {
        choice.node = std::move(alternate);
        choice.asItStands = true;
        return choice;
    }
    platform::ComPtr<IKQTLShell> current, top;
    KQContentGetCurrentContainer(IID_IKQTLShell, current.put_void());
    KQContentGetTopContainer(IID_IKQTLShell, top.put_void());
    const bool currentPlayable = Playable(current.get());
    if (!Playable(top.get())) {
        if (currentPlayable)
            choice.node = std::move(current);
        return choice;
    }
    if (currentPlayable && KQIsSameObject(current.get(), top.get()) != S_OK) {
        choice.node = std::move(current);
        return choice;
    }
    choice.topName = ContainerName(top.get());
    choice.topNamed = true;
    if (!currentPlayable && current) {
        if (platform::ComPtr<IKQTLShell> stop = NestingStop(current.get())) {
            choice.node = std::move(stop);
            choice.asItStands = true;
            return choice;
        }
    }
    choice.node = std::move(top);
    choice.topChosen = true;
    if (!currentPlayable && current) {
        // The top timeline's clock runs in global time: the port starts where
        // the current container's first node lies in it.
        platform::ComPtr<IUnknown> first;
        // The time starts at 0 and is translated in place. When there is no first node or the
        // translation fails, offsetKnown stays false and FollowTransport leaves the port's offset
        // alone.
        CKQTime global(0.0);
        if (SUCCEEDED(current->GetKindObject(1, first.put())) && first &&
            SUCCEEDED(KQNodeTranslateToGlobalTime(first.get(), global))) {
            choice.offset = global;
            choice.offsetKnown = true;
        }
    }
    return choice;
}

// State is taken down under the lock, while the reset request and the stop event go out after it
// is released, so a timeline that calls back does not meet a held lock. The bits in `keep`
// survive: 0x1 clears 0xE of the low four, 0x4 clears 0xB.
void SonvarControl::StopTransport(LONG keep)
{
    CKQPortIn* kept = nullptr;
    platform::ComPtr<IKQGenericEvent> events;
    {
        std::lock_guard lock(m_transportLock);
        m_outputRunning = false;
        m_followed = nullptr;
        // The next render request sets the output's channels afresh.
        m_outputMask = 0;
        const auto named = m_portNames.find(m_transportedPort);
        if (named != m_portNames.end()) {
            PortEntry& entry = m_ports[named->second];
            if (entry.state == 1 && entry.sync) {
                entry.sync->LeavePort();
                KQBusyEnd(kPlaybackBusyKind);
                // This reference keeps the port alive between the two locked sections, when its
                // entry may be closed by the transport thread.
                if ((kept = entry.port))
                    kept->AddRef();
            }
        }
        // The names go only after the lookup above, which needs the transported port's name as its
        // key. In the same way the events are fetched before the container is let go.
        m_transportedPort.clear();
        m_transportedSyncPort.clear();
        events = EventsOfNode2(m_transportedContainer.get());
        m_transportedContainer = nullptr;
    }
    if (kept) {
        TransportLockHold lock(m_transportLock, std::defer_lock);
        lock.lock();
        PortResetRequest(lock, kept);
        lock.unlock();
        kept->Release();
    }
    if (events)
        events->HandleEvent(KQEVENT_AudioStop, nullptr);
    ClearStateBits(0xF & ~keep);
}

// The node first hears that the outputs changed, then that play begins; then the port is reset,
// and only then are pending renders listed and started. Without a container there are no events to
// send, hr stays S_OK, and just the state bit is set.
void SonvarControl::StartTransport(bool prepare)
{
    platform::ComPtr<IKQGenericEvent> events;
    CKQPortIn* port = nullptr;
    {
        std::lock_guard lock(m_transportLock);
        m_reconnect = 1;
        // The port is looked up only when there is a node to hear the events, and its reference is
        // taken under the lock because it is used after the lock is released.
        if ((events = EventsOfNode2(m_transportedContainer.get()))) {
            const auto named = m_portNames.find(m_transportedPort);
            if (named != m_portNames.end() && (port = m_ports[named->second].port))
                port->AddRef();
        }
    }
    HRESULT hr = S_OK;
    if (events) {
        events->HandleEvent(KQEVENT_AudioOutputsChanged, nullptr);
        events->HandleEvent(KQEVENT_AudioPlay, nullptr);
        if (port) {
            TransportLockHold lock(m_transportLock);
            PortResetRequest(lock, port);
        }
        if (prepare) {
            // The timeline lists what it needs rendered; the jobs run before play.
            hr = events->HandleEvent(KQEVENT_AudioRenderPending, nullptr);
            // The user is shown only a failure of StartRendering. When the timeline itself fails
            // to list its renders, the start is skipped without a message, and both cases end in
            // CancelRendering below.
            if (SUCCEEDED(hr) && FAILED(hr = m_render.StartRendering()))
                m_render.ShowFailure(hr, std::wstring());
        }
    }
    if (port)
        port->Release();
    // The thread and FollowedPortEvent compare the state bits with exactly 0x1, so setting this
    // bit enables playing only while no other state bit is set.
    SetStateBits(0x1);
    if (prepare && FAILED(hr))
        m_render.CancelRendering();
}

// The top container is preferred, and the transported one stands in when the top is missing or not
// playable. Both interfaces are fetched under the lock but used after it, since the node may call
// back. A node can offer one interface without the other, so each is tested by itself.
void SonvarControl::AnnounceOutputsForSave()
{
    platform::ComPtr<IKQGenericEvent> events;
    platform::ComPtr<IKQRequestData> requests;
    {
        std::lock_guard lock(m_transportLock);
        platform::ComPtr<IKQTLShell> container;
        if (FAILED(KQContentGetTopContainer(IID_IKQTLShell, container.put_void())) || !Playable(container.get()))
            container = m_transportedContainer;
        platform::ComPtr<IUnknown> node;
        if (container && SUCCEEDED(container->GetKindObject(2, node.put())) && node) {
            node->QueryInterface(IID_IKQGenericEvent, events.put_void());
            node->QueryInterface(IID_IKQRequestData, requests.put_void());
        }
    }
    if (events)
        events->HandleEvent(KQEVENT_AudioOutputsChanged, nullptr);
    if (requests) {
        TransportLockHold lock(m_transportLock);
        PortResetRequest(lock, requests.get());
    }
}

// --- graph requests ---------------------------------------------------------------

HRESULT SonvarControl::PortRequest(TransportLockHold& lock, IKQRequestData* port, tagKQGRAPHPARAM& param,
                                   IKQAudio** audio)
{
    // The answer is cleared first and filled only when the request succeeds and its result offers
    // IKQAudio. Success with a null answer is therefore possible, and callers treat it as silence.
    // A filled answer belongs to the caller, who releases it.
    if (audio)
        *audio = nullptr;
    if (!port)
        return E_FAIL;
    // The reference keeps the port alive while the lock is open. Anything else the lock guards may
    // change meanwhile, which is why callers test m_output and entry.sync again after a request.
    port->AddRef();
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    data.idDataType = param.idDataType;
    // The timeline may call back into the control while it answers.
    lock.unlock();
    const HRESULT hr = port->RequestData(static_cast<IKQGeneric*>(this), &param, &data);
    lock.lock();
    port->Release();
    if (data.pUnkResult) {
        if (audio && SUCCEEDED(hr))
            data.pUnkResult->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(audio));
        // The result is released even when the request failed, since the timeline may have filled
        // it in before giving up.
        data.pUnkResult->Release();
    }
    return hr;
}

HRESULT SonvarControl::PortGraphRequest(TransportLockHold& lock, IKQRequestData* port, REFGUID request)
{
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan::Huge);
    // The same identifier serves as data type and request, and the span is CKQTimeSpan::Huge, so
    // the request is not tied to a place on the timeline.
    param.idDataType = request;
    param.idRequest = request;
    return PortRequest(lock, port, param, nullptr);
}

HRESULT SonvarControl::PortResetRequest(TransportLockHold& lock, IKQRequestData* port)
{
    return PortGraphRequest(lock, port, KQGRAPHREQ_RESET);
}

HRESULT SonvarControl::WholeRenderRequest(TransportLockHold& lock, CKQPortIn* port)
{
    if (!port)
        return E_FAIL;
    // RenderRequest runs with the lock open, so the port needs a reference of its own for that
    // time. The lock is held again on return, as the caller expects.
    port->AddRef();
    lock.unlock();
    const HRESULT hr = RenderRequest(static_cast<IKQRequestData*>(port), 0, kTimelineEnd);
    lock.lock();
    port->Release();
    return hr;
}

HRESULT SonvarControl::AdvanceRequest(TransportLockHold& lock, CKQPortIn* port, LONGLONG position, LONGLONG before,
                                      LONGLONG after)
{
    // Without a running output there is nothing to announce, and that counts as success.
    if (!m_outputRunning.load())
        return S_OK;
    const double rate = m_sampleRate;
    // The part after the position comes first, then the part before it; empty spans are skipped.
    // From 48000 with 0 before and 1920 after, only 48000 to 49920 is announced. The first failing
    // request ends the loop.
    const std::pair<LONGLONG, LONGLONG> spans[] = {{position, position + after}, {position - before, position}};
    for (const auto& [from, to] : spans) {
        if (to <= from)
            continue;
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param,
                         CKQTimeSpan(KQTF_AUDIO_SAMPLES, static_cast<double>(from), static_cast<double>(to), rate));
        param.idDataType = KQGRAPHREQ_EXECMODE;
        param.idRequest = KQGRAPHREQ_EXECMODE;
        if (m_stateBits & 0x2)
            param.dwFlags |= KQGRAPHPARAM_EXECMODE;
        if (const HRESULT hr = PortRequest(lock, port, param, nullptr); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// --- the thread -------------------------------------------------------------------

// Waits for a command, a render run or the followed port; in pure playback
// the wait times out so that a lost connection to the timeline is retried.
unsigned SonvarControl::TransportThread(void* self)
{
    auto* control = static_cast<SonvarControl*>(self);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        // The order of the handles fixes the meaning of the wait's result: 0 is a command, 1 a
        // render run, 2 the followed port. When several are signalled the lowest index is
        // reported, so commands go first. The list is built anew each round because m_followed can
        // change between waits.
        HANDLE events[3] = {control->m_commandEvent, control->m_renderEvent, nullptr};
        DWORD count = 2;
        DWORD timeout = INFINITE;
        {
            std::lock_guard lock(control->m_transportLock);
            if (control->m_followed) {
                events[count++] = control->m_followed;
                if (control->m_stateBits.load() == 0x1)
                    timeout = kPlaybackWaitMs;
            }
        }
        const DWORD woken = WaitForMultipleObjects(count, events, FALSE, timeout);
        // The flag is read only after a wake, and the wait can be endless, so a shutdown has to
        // signal one of the events besides setting it.
        if (control->m_shutDown.load())
            break;
        if (woken == WAIT_OBJECT_0 + 1) {
            // The jobs run without the transport lock, so other threads can go on using the
            // transport meanwhile.
            control->m_render.RunJobs();
            continue;
        }
        TransportLockHold lock(control->m_transportLock);
        control->TransportRound(lock, woken, woken == WAIT_TIMEOUT);
    }
    CoUninitialize();
    return 0;
}

void SonvarControl::TransportRound(TransportLockHold& lock, DWORD woken, bool timedOut)
{
    if (woken == WAIT_OBJECT_0 || timedOut) {
        ScanPorts(lock, timedOut);
        return;
    }
    // The lock was free between the wait and this round, so the followed port may have been
    // dropped or exchanged since it signalled. The event is then served for the port followed now,
    // or ignored when there is none.
    if (woken != WAIT_OBJECT_0 + 2 || !m_followed)
        return;
    const auto found = m_ports.find(m_followed);
    if (found != m_ports.end() && found->second.sync)
        FollowedPortEvent(lock, found->second);
}

void SonvarControl::ScanPorts(TransportLockHold& lock, bool timedOut)
{
    for (auto at = m_portEvents.begin(); at != m_portEvents.end();) {
        const HANDLE event = *at;
        PortEntry& entry = m_ports[event];
        if (entry.state == 2) {
            // Deleted: its name is gone, its port and sync port were let go.
            ClosePortEntry(entry);
            // The handle is the entry's key and may be the followed one, so the entry and
            // m_followed are cleared before it is closed; otherwise the next wait would be given a
            // closed handle. It was copied out of the list above because the list element is
            // erased as well.
            m_ports.erase(event);
            if (m_followed == event)
                m_followed = nullptr;
            CloseHandle(event);
            at = m_portEvents.erase(at);
            continue;
        }
        ++at;
        if (!entry.sync) {
            entry.playback = kIdle;
        } else if (event != m_followed) {
            // Ports that are not followed are silenced and leave their clock, so only the followed
            // one is asked to report states.
            entry.sync->SetNotifyStates(0);
            entry.sync->LeavePort();
            entry.playback = kIdle;
        } else {
            entry.sync->SetNotifyStates(kFollowedStates);
            // State 0 marks a port not yet taken into service. It leaves its clock first unless
            // that already reports state 1, and counts as connected from then on.
            if (entry.state == 0) {
                if (entry.sync->GetState() != 1)
                    entry.sync->LeavePort();
                entry.state = 1;
                entry.playback = kIdle;
            }
        }
    }
    if (!timedOut || !m_followed)
        return;
    PortEntry& followed = m_ports[m_followed];
    // The exchange stands last, so the flag is consumed only when the port is idle, the timeline
    // is in pure playback and a sync port exists. Placed earlier, it would lose a pending
    // reconnect in rounds that cannot serve it.
    if (followed.playback != kIdle || m_stateBits.load() != 0x1 || !followed.sync || !m_reconnect.exchange(0))
        return;
    tagKQTIME time{};
    if (SUCCEEDED(followed.sync->GetTime(&time)))
        m_play.position = PortSamples(time);
    // A failed connection sets the reconnect flag again, so the next time-out retries.
    WholeRenderRequest(lock, followed.port);
}

// The state is read once and decides the branch. The helpers may open the lock while they talk to
// the timeline, so entry.sync is tested again after them.
void SonvarControl::FollowedPortEvent(TransportLockHold& lock, PortEntry& entry)
{
    corbel_host::IKQSyncPort* sync = entry.sync;
    const KQSyncState state = sync->GetState();
    if (m_stateBits.load() != 0x1 || entry.state != 1 || !m_output) {
        // Not playing the timeline now: a request is answered at once, from time 0.
        if (const KQSyncState ack = Acknowledgement(state)) {
            const tagKQTIME zero = Seconds(0.0);
            sync->SetTime(&zero);
            sync->ReportState(ack);
        }
        entry.playback = kIdle;
        if (!m_followed && m_output)
            m_output->Stop();
        return;
    }
    auto positionFromPort = [&] {
        tagKQTIME time{};
        if (SUCCEEDED(sync->GetTime(&time)))
            m_play.position = PortSamples(time);
    };
    // Taken before StopEntry can change the status, so both idle and scrubbing entries go on to be
    // prepared.
    const bool idleOrScrubbing = entry.playback == kIdle || entry.playback == kScrubbing;
    if (state & KQSYNC_PLAYING_MASK) {
        const bool variable = (state & KQSYNC_SHUTTLING) != 0;
        if (idleOrScrubbing) {
            if (entry.playback == kScrubbing)
                StopEntry(lock, entry);
            entry.remembered = state;
            // Play can arrive without an earlier request to get ready; the entry is then prepared
            // here, before the device is started.
            PrepareEntry(lock, entry, variable, state);
            if (variable) {
                ContinueEntry(lock, entry, true);
                return;
            }
        }
        if (!entry.sync)
            return;
        ContinueEntry(lock, entry, variable);
        // In this state the port is left as soon as the device has played anything, which
        // ContinueEntry has just measured. Before the first played sample the port has to stay, or
        // the clock would lose its report.
        if (!variable && (state & KQSYNC_PLAYING_10) && m_play.played > 0 && entry.sync)
            entry.sync->LeavePort();
    } else if (state & 0x100) {
        ScheduledStart(lock, entry);
    } else if (state & 0xA8) {
        // A port that is already prepared or playing ignores the request. A scrubbing one is
        // stopped first, because scrub blocks and normal play share the queue counters.
        if (!idleOrScrubbing)
            return;
        if (entry.playback == kScrubbing)
            StopEntry(lock, entry);
        const bool variable = (state & 0x80) != 0;
        const double latency = PrepareEntry(lock, entry, variable, (state & 0x20) ? 16 : 4);
        if (!entry.sync)
            return;
        const tagKQTIME ready = Seconds(variable ? 0.0 : latency);
        // The time set before the acknowledgement tells the clock how long the output needs before
        // sound is heard; variable play reports 0.
        entry.sync->SetTime(&ready);
        entry.sync->ReportState((state & 0x8) ? 4 : (state & 0x20) ? 16 : 64);
    } else if (state & 0x2201) {
        if (!m_scrubbing) {
            positionFromPort();
            // Outside scrub mode these states only stop the sound, after the position is taken
            // from the port.
            m_play.stepPending = false;
            StopEntry(lock, entry);
            if ((state & 0x200) && entry.sync)
                entry.sync->ReportState(512);
        } else if (state & 0x200) {
            m_play.stepPending = true;
            if (!(m_stateBits.load() & 0x2)) {
                ScrubStep(lock, entry);
            } else {
                m_play.stepPending = false;
                StopEntry(lock, entry);
            }
            if (entry.sync)
                entry.sync->ReportState(512);
        } else if (sync->MustEndScrub() == 1) {
            positionFromPort();
            m_play.stepPending = false;
            StopEntry(lock, entry);
        } else if (m_play.stepPending && !(m_stateBits.load() & 0x2)) {
            ScrubStep(lock, entry);
            // Half of the step's length in milliseconds: 1600 samples at 48000 last 33 ms and give
            // a wait of 16. The next step is thus asked for before the block has run out, and the
            // lock is open meanwhile so that other threads are not held up.
            const auto wait = static_cast<DWORD>(m_play.step * 500 / std::max<std::uint32_t>(m_sampleRate, 1));
            lock.unlock();
            Sleep(wait);
            lock.lock();
        } else {
            // A first event with bit 0x1 stops the sound and arms the next step; a second one then
            // reaches ScrubStep above.
            m_play.stepPending = (state & 0x1) != 0;
            StopEntry(lock, entry);
        }
    } else if (state & 0x400) {
        if (m_scrubbing && m_outputRunning.load()) {
            // At most half a frame is waited for the device to ask for more, 16 ms for 1600
            // samples at 48000. ScrubStep resets the refill event before queueing and StopEntry
            // sets it, so a stop ends this wait early.
            const auto wait = static_cast<DWORD>(FrameSamples() * 500 / std::max<std::uint32_t>(m_sampleRate, 1));
            const HANDLE refill = m_refillEvent;
            lock.unlock();
            if (refill)
                WaitForSingleObject(refill, wait);
            else
                Sleep(wait);
            lock.lock();
        }
        if (entry.sync)
            entry.sync->ReportState(1024);
    } else if (state & 0x1802) {
        // All of these states stop the sound, but only 0x2 and 0x1000 are acknowledged, with 1 and
        // 2048; 0x800 gets no answer.
        positionFromPort();
        m_play.stepPending = false;
        StopEntry(lock, entry);
        if (entry.sync && (state & 0x2))
            entry.sync->ReportState(1);
        else if (entry.sync && (state & 0x1000))
            entry.sync->ReportState(2048);
    }
}

// --- playing ----------------------------------------------------------------------

double SonvarControl::PrepareEntry(TransportLockHold& lock, PortEntry& entry, bool variable, KQSyncState state)
{
    // Gets the device filled but does not start it, and returns the delay in seconds to report to
    // the clock. Preparing twice for normal speed does nothing and returns 0, while variable play
    // is prepared afresh each time and reads the port's speed again.
    const int status = variable ? kPreparedVariable : kPrepared;
    if (entry.playback == status && !variable)
        return 0.0;
    m_cache.Enable(true);
    CKQPortIn* port = entry.port;
    if (port)
        port->AddRef();
    if (m_reconnect.exchange(0))
        WholeRenderRequest(lock, port);
    double latencySeconds = 0.0;
    if (m_output && entry.sync) {
        const double rate = std::max<std::uint32_t>(m_sampleRate, 1);
        m_output->SetSampleRate(m_sampleRate);
        m_output->SetChannelMask(m_outputMask, 0);
        DWORD latency = 0;
        int device = 0, period = 1;
        m_output->GetLatency(&latency);
        m_output->GetBufferInfo(SONVAR_HW_BUFFER_SIZE, &device);
        if (SUCCEEDED(m_output->GetBufferInfo(SONVAR_HW_BUFFER_PERIOD, &period)) && period > 0)
            m_play.period = period;
        const LONGLONG times = variable ? 3 : (state & KQSYNC_PLAYING_10) ? 4 : 2;
        // The prefill is the device buffer in whole periods, times a factor: a buffer of 1000 with
        // periods of 480 rounds to 1440, which makes 2880 for normal play, 4320 for variable speed
        // and 5760 for the state tested here.
        m_play.amount = WholePeriods(std::max(device, 1), m_play.period) * times;
        tagKQTIME time{};
        m_play.start = SUCCEEDED(entry.sync->GetPlayTime(&time)) ? PortSamples(time) : 0;
        m_play.end = SUCCEEDED(entry.sync->GetOffset(&time)) ? PortSamples(time) : kTimelineEnd;
        m_play.speed = variable ? entry.sync->GetSpeed() : 1.0;
        m_play.position = m_play.start;
        // The counters run in output samples from 0, whereas m_play.position runs in timeline
        // samples. At double speed the position moves two samples for each one queued.
        m_play.played = m_play.queued = m_play.outputAt = 0;
        m_output->SetPosition(0);
        AdvanceRequest(lock, port, m_play.start, 0, m_play.amount);
        if (m_output && entry.sync) {
            m_output->Prepare();
            // The status must be set before Fill, which reads it to decide whether to apply the
            // speed. As it is a prepared status and not a playing one, Fill also does not stop for
            // a clock that has not started yet.
            entry.playback = status;
            Fill(lock, entry, m_play.amount);
            LookAhead(lock, entry);
            // Fill and LookAhead open the lock for their requests, so the output may be gone by
            // now.
            if (m_output) {
                m_output->CommitPrefill();
                m_output->SetNotifyEvent(SONVAR_HW_NOTIFY_REFILL, m_refillEvent);
            }
        }
        latencySeconds = latency / rate;
        const double frames = ProjectTicksPerSecond();
        // One frame is added to the device latency at normal speed: 960 samples at 48000 and 30
        // frames per second give 0.02 + 0.033, about 0.053 seconds.
        if (!variable && frames > 0.0)
            latencySeconds += 1.0 / frames;
    }
    if (port)
        port->Release();
    return latencySeconds;
}

// The first round starts the device, unless ScheduledStart already did. Later rounds at normal
// speed report progress to the clock, and each round then tops up the queue except in the state
// tested below.
void SonvarControl::ContinueEntry(TransportLockHold& lock, PortEntry& entry, bool variable)
{
    const int status = variable ? kPlayingVariable : kPlaying;
    if (!m_output || !entry.sync)
        return;
    if (entry.playback != status) {
        if (entry.playback != kScheduled)
            m_output->Start(0);
        entry.playback = status;
    } else if (!variable && m_outputRunning.load()) {
        // What the device played since the last round, told to the clock.
        LONGLONG at = 0;
        if (SUCCEEDED(m_output->GetPosition(&at, nullptr)) && at > m_play.outputAt) {
            // Only the advance since the last round is added, so 480 followed by 1440 adds 960.
            // The period credited by a late start therefore stays in the total, and a position
            // that has not moved forward adds nothing.
            m_play.played += at - m_play.outputAt;
            m_play.outputAt = at;
        }
        entry.sync->ReportPlayed(2, m_play.played);
        if (entry.sync->GetState() & KQSYNC_PLAYING_10)
            return;
    }
    Refill(lock, entry);
}

void SonvarControl::Refill(TransportLockHold& lock, PortEntry& entry)
{
    if (!m_output)
        return;
    int room = 0;
    // The free room is rounded up to whole periods: with 4800 queued, 500 free and periods of 480,
    // the queue is filled to 5760.
    if (SUCCEEDED(m_output->GetBufferInfo(SONVAR_HW_BUFFER_FREE, &room)) && room > 0)
        Fill(lock, entry, m_play.queued + WholePeriods(room, m_play.period));
    LookAhead(lock, entry);
}

void SonvarControl::ScheduledStart(TransportLockHold& lock, PortEntry& entry)
{
    // While the port stays in the scheduled state, repeated events only keep the queue filled; the
    // device gets its start time once.
    if (entry.playback == kScheduled) {
        Refill(lock, entry);
        return;
    }
    if (entry.playback != kPrepared || !m_output)
        return;
    const HANDLE self = GetCurrentThread();
    const int priority = GetThreadPriority(self);
    // The priority is raised before the clock is read, because any delay between that reading and
    // Start would make the computed start time stale. It is put back at the end.
    SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL);
    double now = 0.0;
    if (m_syncManager)
        m_syncManager->GetCurrentSeconds(&now);
    tagKQTIME time{};
    const LONGLONG current = SUCCEEDED(entry.sync->GetTime(&time)) ? PortSamples(time) : m_play.start;
    const double direction = m_play.speed < 0.0 ? -1.0 : 1.0;
    // The distance from the clock's time to the prepared start, in seconds. With the start at
    // 96000, the clock at 48000 and a rate of 48000 it is 1, so the device starts one second from
    // now. For a negative speed the sign is turned, as the clock then runs down towards the start.
    const double distance = static_cast<double>(m_play.start - current) * direction / std::max<std::uint32_t>(m_sampleRate, 1);
    const auto ticks = static_cast<LONGLONG>(std::llround((now + distance) * KQGetSystemTicksPerSec()));
    if (m_output->Start(ticks) == kStartedLate) {
        // On a late start one period is credited as played and reported at once, so the clock does
        // not wait for it.
        m_play.played = m_play.period;
        entry.sync->ReportPlayed(2, m_play.period);
    }
    entry.playback = kScheduled;
    SetThreadPriority(self, priority);
    (void)lock;
}

// Queues pieces of at most one period until `amount` output samples are queued since the entry was
// prepared; the amount is a total, not an addition. A failure ends the loop without moving the
// position, so the next call asks for the same span again.
void SonvarControl::Fill(TransportLockHold& lock, PortEntry& entry, LONGLONG amount)
{
    const double rate = m_sampleRate;
    const bool variable = entry.playback == kPreparedVariable || entry.playback == kPlayingVariable;
    const bool playing = entry.playback == kPlaying || entry.playback == kPlayingVariable;
    while (m_output && entry.sync && m_play.queued < amount) {
        // The request below opens the lock and takes time, so a playing entry looks at the clock
        // before each piece and stops queueing once play has ended.
        if (playing && !(entry.sync->GetState() & KQSYNC_PLAYING_MASK))
            break;
        const auto length = static_cast<DWORD>(std::min<LONGLONG>(m_play.period, amount - m_play.queued));
        const double speed = variable ? m_play.speed : 1.0;
        const double pace = std::fabs(speed);
        // The timeline samples that one piece passes over: 480 played at speed 1.5 cover 720. At
        // least 1 is asked for, so that very slow play does not produce an empty span.
        const LONGLONG covered = variable ? std::max<LONGLONG>(std::llround(pace * length), 1) : length;
        const bool backwards = speed < 0.0;
        // Backwards, the span ends at the position instead of starting there: from 48000 with 720
        // covered it runs from 47280 to 48000.
        const LONGLONG from = backwards ? m_play.position - covered : m_play.position;
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param, CKQTimeSpan(KQTF_AUDIO_SAMPLES, static_cast<double>(from),
                                             static_cast<double>(from + covered), rate));
        param.idDataType = KQDATA_TimelineAudio;
        IKQAudio* audio = nullptr;
        const HRESULT hr = PortRequest(lock, entry.port, param, &audio);
        if (FAILED(hr) || !m_output || !entry.sync) {
            if (audio)
                audio->Release();
            break;
        }
        const DWORD channels = audio ? std::min<DWORD>(audio->GetChannelCount(), kMaxInputChannels) : 0;
        DWORD outputs = 0;
        // Clearing the lowest set bit each time counts the speakers in the mask. The count is used
        // when the answer holds no audio, so that the silence has as many channels as the output.
        for (DWORD mask = m_outputMask; mask; mask &= mask - 1)
            ++outputs;
        platform::ComPtr<CKQAudioData> block;
        block.attach(SilentBlock(channels ? channels : outputs, length, m_sampleRate));
        if (!block) {
            if (audio)
                audio->Release();
            break;
        }
        for (DWORD c = 0; c < channels; ++c) {
            auto* out = static_cast<float*>(block->GetChannelBuffer(c));
            // Fast play hears the part of the covered samples next to the place it leaves.
            const LONGLONG skip = backwards && pace > 2.0 ? covered - length : 0;
            for (DWORD i = 0; i < length; ++i) {
                if (!variable || pace > 2.0 || pace == 1.0) {
                    out[i] = SampleAt(audio, c, skip + i);
                } else {
                    // Up to twice the speed the covered samples are resampled to the played length.
                    const double at = static_cast<double>(i) * static_cast<double>(covered) / length;
                    const auto index = static_cast<LONGLONG>(at);
                    const auto frac = static_cast<float>(at - static_cast<double>(index));
                    out[i] = SampleAt(audio, c, index) * (1.0f - frac) + SampleAt(audio, c, index + 1) * frac;
                }
            }
        }
        if (audio)
            audio->Release();
        // Above twice the speed parts of the timeline are left out, so neighbouring pieces do not
        // join. A fade of a thousandth of a second at both ends avoids clicks there.
        if (variable && pace > 2.0)
            FadeInOut(*block, m_sampleRate / 1000);
        if (backwards)
            block->Reverse();
        // The block is placed in output samples, so pieces follow one another without gaps at any
        // speed and in both directions.
        block->SetStart(m_play.queued);
        m_output->QueueBuffer(block.get());
        m_play.queued += length;
        m_play.position += backwards ? -covered : covered;
    }
}

void SonvarControl::QueueScrubBlock(TransportLockHold& lock, PortEntry& entry, LONGLONG from, LONGLONG length,
                                    int direction)
{
    // Plays one short stretch for a scrub step, at normal speed in either direction. An empty
    // stretch and a failed request queue nothing, while success without audio queues two channels
    // of silence.
    if (length <= 0)
        return;
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(KQTF_AUDIO_SAMPLES, static_cast<double>(from),
                                         static_cast<double>(from + length), m_sampleRate));
    param.idDataType = KQDATA_TimelineAudio;
    IKQAudio* audio = nullptr;
    const HRESULT hr = PortRequest(lock, entry.port, param, &audio);
    if (FAILED(hr) || !m_output) {
        if (audio)
            audio->Release();
        return;
    }
    const DWORD channels = audio ? std::min<DWORD>(audio->GetChannelCount(), kMaxInputChannels) : 2;
    platform::ComPtr<CKQAudioData> block;
    block.attach(SilentBlock(channels, static_cast<DWORD>(length), m_sampleRate));
    if (block) {
        for (DWORD c = 0; audio && c < channels; ++c) {
            auto* out = static_cast<float*>(block->GetChannelBuffer(c));
            for (LONGLONG i = 0; i < length; ++i)
                out[i] = SampleAt(audio, c, i);
        }
        // Successive scrub blocks need not touch on the timeline, so each one fades in and out by
        // itself.
        FadeInOut(*block, m_sampleRate / 1000);
        if (direction < 0)
            block->Reverse();
        block->SetStart(m_play.queued);
        m_output->QueueScrubBuffer(block.get());
        m_play.queued += length;
    }
    if (audio)
        audio->Release();
}

void SonvarControl::ScrubStep(TransportLockHold& lock, PortEntry& entry)
{
    if (!m_output)
        return;
    m_output->SetSampleRate(m_sampleRate);
    // After a new connection this call only resets the port and requests the whole render. The
    // entry is left idle, so the first audible step comes with a later call.
    if (m_reconnect.exchange(0)) {
        CKQPortIn* port = entry.port;
        if (port)
            port->AddRef();
        PortResetRequest(lock, port);
        WholeRenderRequest(lock, port);
        if (port)
            port->Release();
        entry.playback = kIdle;
        return;
    }
    if (!m_outputRunning.load()) {
        entry.playback = kScrubbing;
        return;
    }
    tagKQTIME time{};
    // Without a play time the last scrubbed place is used, which counts as no movement.
    const LONGLONG p = SUCCEEDED(entry.sync->GetPlayTime(&time)) ? PortSamples(time) : m_play.lastScrub;
    LONGLONG blockStart = 0;
    int direction = 1;
    if (entry.playback != kScrubbing) {
        entry.playback = kScrubbing;
        m_cache.Enable(false);
        int period = 1;
        if (SUCCEEDED(m_output->GetBufferInfo(SONVAR_HW_BUFFER_PERIOD, &period)) && period > 0)
            m_play.period = period;
        m_play.maxStep = 4LL * m_play.period;
        m_play.minStep = FrameSamples();
        m_play.step = m_play.minStep;
        m_play.end = SUCCEEDED(entry.sync->GetOffset(&time)) ? PortSamples(time) : kTimelineEnd;
        // The first step plays one frame on the side the position came from. At 48000 with a frame
        // of 1600, a forward move plays 46400 to 48000, and a backward one plays 48000 to 49600
        // reversed, so both end at the position.
        if (p < m_play.lastScrub) {
            direction = -1;
            blockStart = p;
        } else {
            blockStart = p - m_play.step;
        }
        m_play.played = m_play.queued = m_play.outputAt = 0;
        m_output->QueueScrubBuffer(nullptr);
        AdvanceRequest(lock, entry.port, blockStart, 0, m_play.step);
        if (!m_output || !entry.sync)
            return;
        m_output->SetNotifyEvent(SONVAR_HW_NOTIFY_REFILL, m_refillEvent);
    } else {
        const LONGLONG moved = p - m_play.lastScrub;
        direction = moved < 0 ? -1 : 1;
        m_play.step = moved < 0 ? -moved : moved;
        // Movements below a frame are not heard.
        if (m_play.step < m_play.minStep)
            return;
        // A fast movement plays just its last part. With periods of 480 the limit is 1920, so of a
        // move of 10000 samples only the 1920 nearest to the new position are heard, and the rest
        // is dropped because lastScrub then jumps to it.
        m_play.step = std::min(m_play.step, m_play.maxStep);
        blockStart = direction > 0 ? p - m_play.step : p;
    }
    // An old signal is removed before the block is queued; otherwise the wait in FollowedPortEvent
    // would end at once.
    if (m_refillEvent)
        ResetEvent(m_refillEvent);
    QueueScrubBlock(lock, entry, blockStart, m_play.step, direction);
    m_play.lastScrub = p;
}

void SonvarControl::StopEntry(TransportLockHold& lock, PortEntry& entry)
{
    if (entry.playback == kIdle)
        return;
    // The status changes before the reset request opens the lock, so anyone who looks meanwhile
    // sees the entry idle, and a nested stop returns at the top.
    entry.playback = kIdle;
    m_cache.Enable(false);
    // With state bit 0x2 set the output is not stopped or flushed, and the port is not reset; only
    // the entry's own state and the refill event are dealt with.
    if (!(m_stateBits.load() & 0x2) && m_output) {
        m_output->Stop();
        m_output->Flush();
        CKQPortIn* port = entry.port;
        if (port)
            port->AddRef();
        PortResetRequest(lock, port);
        if (port)
            port->Release();
    }
    if (m_refillEvent)
        SetEvent(m_refillEvent);
    if (m_output)
        m_output->SetNotifyEvent(SONVAR_HW_NOTIFY_REFILL, nullptr);
}

// Asks the timeline for the second of audio beyond the queued position, one period at a time,
// without keeping the answers. With periods of 480 at 48000 that is up to 100 requests. The
// position is not moved, so Fill later asks for the same places itself.
void SonvarControl::LookAhead(TransportLockHold& lock, PortEntry& entry)
{
    if (!m_outputRunning.load())
        return;
    const LONGLONG second = m_sampleRate;
    // A step of at least 1 makes sure that the loop advances even when no period is known.
    const LONGLONG step = std::max(m_play.period, 1);
    const bool backwards = m_play.speed < 0.0;
    const bool playing = entry.playback == kPlaying || entry.playback == kPlayingVariable;
    LONGLONG asked = 0;
    while (asked < second && entry.sync && (!playing || (entry.sync->GetState() & KQSYNC_PLAYING_MASK))) {
        // For backward play the spans go down from the position: at 48000 with a step of 480 the
        // first is 47520 to 48000, the next 47040 to 47520.
        const LONGLONG from = backwards ? m_play.position - asked - step : m_play.position + asked;
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param, CKQTimeSpan(KQTF_AUDIO_SAMPLES, static_cast<double>(from),
                                             static_cast<double>(from + step), m_sampleRate));
        param.idDataType = KQDATATYPE_AudioFloat;
        param.idRequest = KQGRAPHREQ_OBJECTVARIANT;
        if (FAILED(PortRequest(lock, entry.port, param, nullptr)))
            break;
        asked += step;
    }
    // The cache is woken even when the loop ended early, so whatever was asked for until then is
    // still taken up.
    m_cache.Wake();
}

} // namespace sonvar
