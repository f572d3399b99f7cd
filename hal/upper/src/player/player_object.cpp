// The player node of the HW control's contexts and what it asks of the
// control and its graph control.
#include "player/player_object.h"

#include "capture/disk_sink_node.h"
#include "video_input_node.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_control.h>

#include <corbel/system_time.h>
#include <platform/com.h>
#include <platform/debug_output.h>
#include <platform/sync.h>
#include <platform/text.h>

#include <cstring>
#include <cwchar>

namespace fennix {

namespace {

// Rebuilds a 64-bit time from the two LONG halves that the control's interface carries. The low
// half passes through uint32_t first, because a plain widening would sign-extend it and overwrite
// the high half: low -1 with high 0 gives 4294967295, while low -1 with high -1 gives -1.
int64_t Joined(LONG low, LONG high)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                static_cast<uint32_t>(low));
}

// The inverse of Joined; words must have room for two LONGs, low half first. The value 0x100000002
// becomes 2 and 1, and -2 becomes -2 and -1.
void Split(int64_t value, LONG* words)
{
    words[0] = static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    words[1] = static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

} // namespace

// Only stores what it is given. The player comes into being in InitForContext, and until then the
// calls below answer E_UNEXPECTED or a neutral value.
CFENNIXPlayerObject::CFENNIXPlayerObject(CFENNIXHwControl* control, CFENNIXGraphCtrl* graph,
                                         PlayerPlaylistFace* playlist, ViewerDisplayMaker viewer, DisplayTiming timing)
    : m_control(control), m_graph(graph), m_playlist(playlist), m_viewer(std::move(viewer)),
      m_timing(std::move(timing))
{
}

// The order matters: the player holds this object as its host and its worker thread calls back
// through it, so it is shut down and destroyed before the capture chain and the client references
// go.
CFENNIXPlayerObject::~CFENNIXPlayerObject()
{
    if (m_player)
        m_player->Shutdown();
    m_player.reset();
    ReleaseCaptureChain(FALSE);
    if (m_clientSink)
        m_clientSink->Release();
    if (m_client)
        m_client->Release();
}

// Creates the display face and the player once; a further call returns S_OK and leaves the
// existing player as it is. A failure undoes both, so the call can be repeated.
HRESULT CFENNIXPlayerObject::InitForContext(ULONG)
{
    if (m_player)
        return S_OK;
    if (!m_control || !m_graph)
        return E_UNEXPECTED;
    tagKQHwVideoStorageFormat format{};
    format.dwSize = sizeof format;
    m_control->GetVideoStorageFormat(&format);
    // Without a display (no video output, no viewer) the player still walks its playlist.
    if (CFENNIXDisplay* display = m_graph->GetDisplay(this, format, m_timing, m_viewer))
        m_displayFace = std::make_unique<CFENNIXPlayerDisplay>(display);
    // The player gets plain pointers to this object and to the display face, so both must outlive
    // it. The face pointer is null when there is no display.
    m_player = std::make_unique<CFENNIXPlayer>(this, m_displayFace.get(), m_playlist, format);
    HRESULT hr = m_player->Initialize(0, nullptr);
    if (SUCCEEDED(hr))
        hr = m_player->SetFormats(&format.format, &format, TRUE);
    if (FAILED(hr)) {
        // Same order as in the destructor: the face may go only after the player that points to
        // it.
        m_player->Shutdown();
        m_player.reset();
        m_displayFace.reset();
    }
    return hr;
}

// The player is shut down but not destroyed, so a later InitForContext still finds it and builds
// no new one.
HRESULT CFENNIXPlayerObject::Shutdown()
{
    return m_player ? m_player->Shutdown() : S_OK;
}

HRESULT CFENNIXPlayerObject::SetState(LONG state, LONG a, LONG b)
{
    return m_player ? m_player->SetState(state, a, b) : E_UNEXPECTED;
}

// Hands the sink straight to the player with the first value as its cookie. Unlike SetClient, it
// leaves m_clientSink alone, so no reference is kept here.
HRESULT CFENNIXPlayerObject::Advise(IKQHwAdviseSink* sink, LONG a, LONG, ULONG)
{
    return m_player ? m_player->SetAdviseSink(sink, static_cast<DWORD>(a)) : E_UNEXPECTED;
}

HRESULT CFENNIXPlayerObject::GetState(LONG* state)
{
    if (!state)
        return E_POINTER;
    if (!m_player)
        return E_UNEXPECTED;
    *state = m_player->GetState();
    return S_OK;
}

// The time arrives as low half, then high half; the flag becomes the wait argument of SetTime.
HRESULT CFENNIXPlayerObject::PlayAt(LONG a, LONG b, LONG flag)
{
    return m_player ? m_player->SetTime(Joined(a, b), flag) : E_UNEXPECTED;
}

// The 32-bit form of the range: range takes two LONGs, and each bound is cut to its low 32 bits.
// GetValues delivers the bounds in full.
HRESULT CFENNIXPlayerObject::GetPlayRange(LONG* range)
{
    if (!range)
        return E_POINTER;
    if (!m_player)
        return E_UNEXPECTED;
    int64_t in = 0, out = 0;
    const HRESULT hr = m_player->GetPlayRange(&in, &out);
    range[0] = static_cast<LONG>(in);
    range[1] = static_cast<LONG>(out);
    return hr;
}

HRESULT CFENNIXPlayerObject::SetPlayRange(LONG start, LONG end)
{
    return m_player ? m_player->SetPlayRange(start, end) : E_UNEXPECTED;
}

HRESULT CFENNIXPlayerObject::ResetPlayRange()
{
    if (!m_player)
        return E_UNEXPECTED;
    m_player->ResetPlayRange();
    return S_OK;
}

// The 64-bit form of SetPlayRange: a and b are the low and high halves of the in point, c and d
// those of the out point. The values 10, 0, 20, 0 set the range 10 to 20.
HRESULT CFENNIXPlayerObject::SetValues(LONG a, LONG b, LONG c, LONG d)
{
    return m_player ? m_player->SetPlayRange(Joined(a, b), Joined(c, d)) : E_UNEXPECTED;
}

// Both first and second must have room for two LONGs. The halves come out in the order SetValues
// takes them, so a range read here can be passed back unchanged.
HRESULT CFENNIXPlayerObject::GetValues(LONG* first, LONG* second)
{
    if (!first || !second)
        return E_POINTER;
    if (!m_player)
        return E_UNEXPECTED;
    int64_t in = 0, out = 0;
    const HRESULT hr = m_player->GetPlayRange(&in, &out);
    Split(in, first);
    Split(out, second);
    return hr;
}

HRESULT CFENNIXPlayerObject::SetValue(LONG value)
{
    return m_player ? m_player->SetClientValue(value) : E_UNEXPECTED;
}

HRESULT CFENNIXPlayerObject::GetValue(LONG* value)
{
    if (!value)
        return E_POINTER;
    if (!m_player)
        return E_UNEXPECTED;
    *value = m_player->GetClientValue();
    return S_OK;
}

// Reads the field display mode, the same setting that SetRecord writes from its first word.
HRESULT CFENNIXPlayerObject::GetInteger(LONG* value)
{
    if (!value)
        return E_POINTER;
    return m_player ? m_player->GetDisplayFields(value) : E_UNEXPECTED;
}

HRESULT CFENNIXPlayerObject::SetRecord(const DWORD* record)
{
    // The record's first word is a field display mode (1, 2 or 4).
    if (!record)
        return E_POINTER;
    return m_player ? m_player->SetDisplayFields(static_cast<LONG>(record[0])) : E_UNEXPECTED;
}

// A null pointer gives E_INVALIDARG here, where the other getters return E_POINTER.
HRESULT CFENNIXPlayerObject::GetPlaySpeed(double* speed)
{
    if (!speed)
        return E_INVALIDARG;
    if (!m_player)
        return E_UNEXPECTED;
    *speed = m_player->GetSpeed();
    return S_OK;
}

// The first pair of halves is the speed origin, the second the pass origin, each low half first.
HRESULT CFENNIXPlayerObject::SetPlaySpeed(double speed, LONG a, LONG b, LONG c, LONG d)
{
    return m_player ? m_player->SetSpeed(speed, Joined(a, b), Joined(c, d)) : E_UNEXPECTED;
}

// Replaces the client and the sink obtained from it. A null client, or one without the sink
// interface, leaves sink null, which takes the player's sink away; the result is S_OK in these
// cases too.
HRESULT CFENNIXPlayerObject::SetClient(IUnknown* client, LONG value)
{
    if (!m_player)
        return E_UNEXPECTED;
    IKQHwAdviseSink* sink = nullptr;
    if (client)
        client->QueryInterface(IID_IKQHwAdviseSink, reinterpret_cast<void**>(&sink));
    // The player is told of the new sink before the old one is let go.
    m_player->SetAdviseSink(sink, static_cast<DWORD>(value));
    if (m_clientSink)
        m_clientSink->Release();
    // The reference that QueryInterface returned is kept as it is, so one Release, here or in the
    // destructor, balances it.
    m_clientSink = sink;
    // The new client is referenced before the old one is released, so passing the same client
    // again cannot drop its last reference in between.
    if (client)
        client->AddRef();
    if (m_client)
        m_client->Release();
    m_client = client;
    return S_OK;
}

HRESULT CFENNIXPlayerObject::SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage,
                                        BOOL reinitialise)
{
    return m_player ? m_player->SetFormats(video, storage, reinitialise) : E_UNEXPECTED;
}

// Either pointer may be null. Without a player both values come out as zero.
void CFENNIXPlayerObject::GetNotification(BOOL* flag, DWORD* status)
{
    LONG done = 0, latency = 0;
    if (m_player)
        m_player->GetPrePlayInfo(&done, &latency);
    if (flag)
        *flag = done ? TRUE : FALSE;
    if (status)
        *status = static_cast<DWORD>(latency);
}

// Drives the display directly, past the player. S_FALSE means there is no display to stop and
// still counts as success.
HRESULT CFENNIXPlayerObject::StopVideoOutput()
{
    return m_displayFace ? m_displayFace->StopOutput(TRUE, TRUE) : S_FALSE;
}

// Restarts the display in free-run at the player's present position; the player is only asked for
// that position, not told to play.
HRESULT CFENNIXPlayerObject::StartVideoOutput()
{
    if (!m_displayFace || !m_player)
        return S_FALSE;
    int64_t position = 0;
    m_player->GetPosition(&position);
    return m_displayFace->StartOutput(position, TRUE);
}

HRESULT CFENNIXPlayerObject::SetCaptureMode(BOOL on, BOOL run, BOOL wait)
{
    return m_player ? m_player->SetCaptureMode(on, run, wait) : E_UNEXPECTED;
}

// The player's signal flag starts out TRUE, so this answers TRUE until a loss has been recorded,
// and FALSE without a player.
BOOL CFENNIXPlayerObject::PlayerFlag()
{
    return m_player && m_player->SignalPresent() ? TRUE : FALSE;
}

// With force, the player is sent to the position it already has, without waiting, so it goes
// through a full time change; otherwise it only refreshes there.
HRESULT CFENNIXPlayerObject::RenderOnce(BOOL force)
{
    if (!m_player)
        return E_UNEXPECTED;
    if (force) {
        int64_t position = 0;
        m_player->GetPosition(&position);
        return m_player->SetTime(position, FALSE);
    }
    return m_player->RefreshAtPosition();
}

ULONG CFENNIXPlayerObject::QueuedEntries()
{
    return m_player ? m_player->GetQueuedCount() : 0;
}

BOOL CFENNIXPlayerObject::BypassFlag()
{
    return m_player && m_player->HoldsDisplay() ? TRUE : FALSE;
}

// Answers -1 without a graph, so the player's tests for capture (1) and for playback (0) both
// fail.
LONG CFENNIXPlayerObject::OutputMode()
{
    return m_graph ? m_graph->OutputChainMode() : -1;
}

HRESULT CFENNIXPlayerObject::GetOutputNodes(ExecNodeVector* nodes)
{
    if (!nodes)
        return E_POINTER;
    // Cleared first, so that a call without a graph leaves an empty vector and not the nodes of an
    // earlier call.
    nodes->clear();
    if (!m_graph)
        return E_UNEXPECTED;
    const LONG mode = OutputMode();
    // A mode of -1 is turned into 0, so the playback nodes are asked for when no chain mode is
    // set.
    return m_graph->GetOutputChainNodes(mode < 0 ? 0 : mode, nodes);
}

ULONG CFENNIXPlayerObject::FreeOutputBuffers()
{
    return m_graph ? m_graph->GetFreeBufferCount() : 0;
}

// Read from the control at each call, so a format change shows at once. Without a control the rate
// is 0, which a caller must allow for before dividing.
double CFENNIXPlayerObject::FrameRate()
{
    tagKQHwVideoStorageFormat format{};
    format.dwSize = sizeof format;
    if (m_control)
        m_control->GetVideoStorageFormat(&format);
    return format.format.dFrameRate;
}

// The tick rate and the clock in Now are chosen separately. A timing that supplies one must supply
// the other, or system ticks would be measured at a foreign rate.
int64_t CFENNIXPlayerObject::TicksPerSecond()
{
    return m_timing.ticksPerSecond > 0 ? m_timing.ticksPerSecond : static_cast<int64_t>(KQGetSystemTicksPerSec());
}

int64_t CFENNIXPlayerObject::Now()
{
    return m_timing.now ? m_timing.now() : KQGetSystemTicks();
}

void CFENNIXPlayerObject::SleepMs(DWORD milliseconds)
{
    if (m_timing.sleep)
        m_timing.sleep(milliseconds);
    else
        Sleep(milliseconds);
}

HRESULT CFENNIXPlayerObject::GetInputPosition(int64_t* position)
{
    return m_control ? m_control->GetInputPosition(position) : E_NOINTERFACE;
}

// ClockStart and the TOF time in RecordValues read this same value back.
void CFENNIXPlayerObject::SetClockStart(int64_t ticks)
{
    if (m_control)
        m_control->Clock().SetStart(ticks);
}

int64_t CFENNIXPlayerObject::ClockStart()
{
    return m_control ? m_control->Clock().Start() : 0;
}

HRESULT CFENNIXPlayerObject::AddErrorMessage(UINT id, HRESULT code, const std::wstring& text)
{
    if (!m_control)
        return E_UNEXPECTED;
    wchar_t* copy = nullptr;
    if (!text.empty()) {
        // The control frees a given text with the task allocator.
        copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (copy)
            std::wmemcpy(copy, text.c_str(), text.size() + 1);
    }
    // The control receives the address of the text pointer, or null when the text is empty or the
    // allocation failed; the error code is recorded either way.
    return m_control->AddErrorMessage(id, copy ? &copy : nullptr, code);
}

BOOL CFENNIXPlayerObject::RunsHardware()
{
    return m_control && m_control->IsNodeGraphOn() ? TRUE : FALSE;
}

LONG CFENNIXPlayerObject::ActiveClient()
{
    return m_control ? m_control->CurrentPlaylist() : 32;
}

// Rests on the chain's head alone: a still can be shown once the chain has a first node.
BOOL CFENNIXPlayerObject::CanShowStill()
{
    return m_graph && m_graph->Chain().head ? TRUE : FALSE;
}

void CFENNIXPlayerObject::CleanupOutputChain()
{
    if (m_graph)
        m_graph->CleanupAndDetachOutputGraph({}, true);
}

// The severity is not used. The converted string is a temporary that lives until the end of the
// statement, long enough for the output call.
void CFENNIXPlayerObject::LogStatistics(const std::wstring& text, WORD)
{
    OutputDebugStringA(platform::ToUtf8(text).c_str());
}

BOOL CFENNIXPlayerObject::HasCaptureHardware()
{
    IKQLHwVideoIn* input = m_control ? m_control->CaptureVideoInput() : nullptr;
    if (!input)
        return FALSE;
    // The getter hands out a reference, which must be given back even though only the presence of
    // the input is asked for.
    input->Release();
    return TRUE;
}

void CFENNIXPlayerObject::ClearErrors()
{
    if (m_control)
        m_control->ClearErrors();
}

HRESULT CFENNIXPlayerObject::FirstErrorCode()
{
    return m_control ? m_control->FirstErrorCode() : S_OK;
}

CFENNIXDiskSinkNode* CFENNIXPlayerObject::DiskSink()
{
    return m_graph ? m_graph->DiskSinkNode() : nullptr;
}

// The wrapper is made at the first request and then reused; this object owns it. Without an input
// the result is null, and the next call tries again.
PlayerCaptureInput* CFENNIXPlayerObject::CaptureInput()
{
    if (!m_captureInput && m_control) {
        if (IKQLHwVideoIn* input = m_control->CaptureVideoInput()) {
            m_captureInput = std::make_unique<CFENNIXCaptureInput>(input);
            // Gives back the getter's reference, so the wrapper has to hold one of its own.
            input->Release();
        }
    }
    return m_captureInput.get();
}

// Connects the video input node to the disk sink and returns one node in each vector. The format
// is not used here; it is applied through ApplyCaptureFormat. On failure the vectors are left as
// they were.
HRESULT CFENNIXPlayerObject::BuildCaptureChain(const tagKQHwVideoStorageFormat&, ExecNodeVector* capture,
                                               ExecNodeVector* output)
{
    if (!capture || !output)
        return E_POINTER;
    if (!m_graph)
        return E_UNEXPECTED;
    CFENNIXDiskSinkNode* sink = DiskSink();
    if (!sink)
        return E_NOINTERFACE;
    // An earlier chain must go first, because m_inputNode is overwritten next and its reference
    // would be lost.
    ReleaseCaptureChain(FALSE);
    HRESULT hr = m_graph->GetVideoInputNode(&m_inputNode);
    if (FAILED(hr))
        return hr;
    // The sink takes the input's frames as they come: a chain of one connection.
    hr = Connect(m_inputNode, sink, 0);
    if (FAILED(hr)) {
        // The input node is already held at this point, so a failed connection has to give it
        // back.
        ReleaseCaptureChain(FALSE);
        return hr;
    }
    capture->assign({m_inputNode});
    output->assign({sink});
    return S_OK;
}

// Does nothing when no input node is held, so the destructor, a rebuild and the player may each
// call it in any state. The sink is disconnected before the node it reads from is released.
void CFENNIXPlayerObject::ReleaseCaptureChain(BOOL)
{
    if (!m_inputNode)
        return;
    if (CFENNIXDiskSinkNode* sink = DiskSink())
        sink->DisconnectAtInput(0);
    m_inputNode->Release();
    m_inputNode = nullptr;
    if (m_graph)
        m_graph->ReleaseVideoInputNode();
}

// Passes default settings with a capture scale of 1.0, the same scale that RecordValues reports.
HRESULT CFENNIXPlayerObject::ApplyCaptureFormat(const tagKQHwVideoStorageFormat& format, BOOL force,
                                                LONG* captureValue)
{
    if (!m_graph || !m_control)
        return E_UNEXPECTED;
    LowerCaptureSettings settings;
    settings.captureScale = 1.0;
    return m_graph->ApplyCaptureFormat(format, settings, force, captureValue);
}

HRESULT CFENNIXPlayerObject::ReadyCaptureBuffers()
{
    return m_graph ? m_graph->ReadyCaptureBuffers() : E_UNEXPECTED;
}

// Each pointer may be null. The TOF time is the clock's start, which in playback holds the output
// start, so it has this meaning only while recording.
void CFENNIXPlayerObject::RecordValues(int64_t* tof, double* preroll, int64_t* length, double* scale)
{
    if (tof)
        *tof = m_control ? m_control->Clock().Start() : 0;
    if (preroll)
        *preroll = m_control ? m_control->Clock().m_ownerValue : 0;
    if (length)
        *length = m_control ? m_control->Clock().m_ownerCount : 0;
    if (scale)
        *scale = 1.0;
}

HRESULT CFENNIXPlayerObject::SetResizerFieldMode(LONG mode)
{
    return m_graph ? m_graph->SetResizerFieldMode(mode) : S_FALSE;
}

// Only kStateStop qualifies; hold and still answer FALSE. The missed count is set to 0 whichever
// answer is given.
BOOL CFENNIXPlayerObject::CanRepaint(LONG* missed)
{
    if (missed)
        *missed = 0;
    // The display repaints only while the player stands still.
    return m_player && m_player->GetState() == kStateStop ? TRUE : FALSE;
}

// Does not check the state itself, so a caller asks CanRepaint first. The result of the refresh is
// dropped.
void CFENNIXPlayerObject::Repaint()
{
    if (m_player)
        m_player->RefreshAtPosition();
}

} // namespace fennix
