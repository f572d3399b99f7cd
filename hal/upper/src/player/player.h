// The player: the time base of the video HAL. One worker thread walks the
// play position sample by sample, renders each sample by executing the node
// graph the playlist yields for that time, hands it to the display, and
// watches the display for dropped and stalled samples. In capture mode the
// same thread runs the capture graph that ends in the disk-sink node.
#pragma once

#include "capture/disk_sink_node.h"
#include "fennix_node.h"
#include "graph_ctrl.h"

#include <vintrel/exec_node.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fennix {

// Results the player produces or reads.
constexpr HRESULT KQHW_E_END_OF_PLAYLIST = static_cast<HRESULT>(0xD62E0C02);
constexpr HRESULT KQHW_E_DISPLAY_STALL = static_cast<HRESULT>(0xD62E341C);
constexpr HRESULT KQHW_S_SIGNAL_LOST = static_cast<HRESULT>(0x562E3409);
constexpr int64_t kNoPosition = 0x7FFFFFFFFFFFFFFF;

// Player states.
enum : LONG {
    kStatePlay = 0,
    kStateStop = 1,
    kStateHold = 2,
    kStateStill = 3,
    kStateReset = 4,
    kStatePrePlay = 5,
    kStatePreRoll = 6,
    kStatePrePlaySpeed = 7,
    kStatePlayDisplay8 = 8,
    kStatePrePlayStopAtEnd = 9,
    kStatePlay10 = 10,
};

// The display as the player drives it.
class PlayerDisplayFace {
public:
    virtual HRESULT SetPlayState(LONG state) = 0;
    virtual HRESULT GetDisplayPosition(DWORD* dropped, DWORD* displayed, DWORD* queued, int64_t* current) = 0;
    virtual HRESULT SetUpdateMode(BOOL flag) = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual HRESULT SetDisplayFields(LONG mode) = 0;
    virtual LONG GetDisplayFields() = 0;
    virtual HRESULT SetFormats(const tagKQHwVideoFormat& video, const tagKQHwVideoStorageFormat& storage) = 0;
    // Starts the output at an input position; free-run when the display paces itself.
    virtual HRESULT StartOutput(int64_t position, BOOL freeRun) = 0;
    virtual HRESULT StopOutput(BOOL first, BOOL second) = 0;
    // Whether the output ran (or its lower output was enabled) before a stop.
    virtual BOOL IsRunning() = 0;
    virtual LONG Latency() = 0;
    virtual BOOL IsReady() = 0;
    virtual BOOL LowerOutputEnabled() = 0;
    virtual void EnableLowerOutput(BOOL enable) = 0;
    virtual HRESULT SetSpeed(double speed, int64_t origin) = 0;
    // Waits until the current sample has been shown.
    virtual HRESULT WaitShown() = 0;
    virtual void ClearSampleCounter() = 0;

protected:
    ~PlayerDisplayFace() = default;
};

// The playlist the player walks and the stream manager that feeds it.
class PlayerPlaylistFace {
public:
    // The node vector of the entry at the time, now made current; E_UNEXPECTED when none.
    virtual HRESULT ActivateEntryAt(int64_t time, ExecNodeVector* sources) = 0;
    virtual BOOL HasEntryAt(int64_t time) = 0;
    virtual BOOL IsCurrentEntryAt(int64_t time) = 0;
    virtual BOOL HasEntries() = 0;
    // Every stream committed and none of the active row's changes pending.
    virtual BOOL AreStreamsCommitted() = 0;
    virtual HRESULT ReleaseCurrentGraph() = 0;
    virtual void StopCurrentNodes() = 0;
    // The stream manager: its state follows the player's, its read position the still.
    virtual HRESULT SetStreamsState(LONG state) = 0;
    virtual HRESULT SetStreamsPosition(int64_t time) = 0;
    virtual HRESULT SetStreamsFormats(const tagKQHwVideoFormat& video, const tagKQHwVideoStorageFormat& storage) = 0;
    virtual CFENNIXNode* StreamNode() = 0;

protected:
    ~PlayerPlaylistFace() = default;
};

// The capture input resource of the lower HAL.
class PlayerCaptureInput {
public:
    // The status word (bit 0x8: signal watch on) and the signal word (bit 0x2: signal present).
    virtual HRESULT GetStatus(DWORD* status, DWORD* signal) = 0;
    // How many frames to execute before the input starts.
    virtual HRESULT GetPreExecuteCount(ULONG* frames) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Finish() = 0;
    // The status callback: (player, code, text); null clears it.
    using StatusCallback = void (*)(void* player, HRESULT code, wchar_t* text);
    virtual void SetStatusCallback(void* player, StatusCallback callback) = 0;

protected:
    ~PlayerCaptureInput() = default;
};

// What the player needs of the HAL control and the graph control.
class PlayerHost {
public:
    // -1 no output chain, 0 playback, 1 capture.
    virtual LONG OutputMode() = 0;
    virtual HRESULT GetOutputNodes(ExecNodeVector* nodes) = 0;
    virtual ULONG FreeOutputBuffers() = 0;
    virtual double FrameRate() = 0;
    virtual int64_t TicksPerSecond() = 0;
    virtual int64_t Now() = 0;
    virtual void SleepMs(DWORD milliseconds) = 0;
    virtual HRESULT GetInputPosition(int64_t* position) = 0;
    // The HAL clock's start: the output start in playback, the TOF time when recording.
    virtual void SetClockStart(int64_t ticks) = 0;
    virtual int64_t ClockStart() = 0;
    virtual HRESULT AddErrorMessage(UINT id, HRESULT code, const std::wstring& text) = 0;
    virtual BOOL RunsHardware() = 0;
    virtual LONG ActiveClient() = 0;
    // Whether a still can be shown: the buffer pools ready and the output chain built.
    virtual BOOL CanShowStill() = 0;
    // The lower HAL control's call once output stopped after it ran.
    virtual void LowerOutputStopped() = 0;
    virtual void CleanupOutputChain() = 0;
    virtual void LogStatistics(const std::wstring& text, WORD severity) = 0;

    // The capture side.
    virtual BOOL HasCaptureHardware() = 0;
    virtual void ClearErrors() = 0;
    virtual HRESULT FirstErrorCode() = 0;
    virtual CFENNIXDiskSinkNode* DiskSink() = 0;
    virtual PlayerCaptureInput* CaptureInput() = 0;
    // Builds the capture chain from the video input to the capture output
    // node: the capture vector and the output vector.
    virtual HRESULT BuildCaptureChain(const tagKQHwVideoStorageFormat& format, ExecNodeVector* capture,
                                      ExecNodeVector* output) = 0;
    virtual void ReleaseCaptureChain(BOOL inputStarted) = 0;
    // The lower HAL's side of a capture reset: the storage format applied to
    // the video input and the lower video output (forced, or where they hold
    // another), the input settings passed on; the input's capture value out.
    virtual HRESULT ApplyCaptureFormat(const tagKQHwVideoStorageFormat& format, BOOL force, LONG* captureValue) = 0;
    // The capture chain is built: the capture takes its share of the buffer
    // pools and the pools ready their buffers.
    virtual HRESULT ReadyCaptureBuffers() = 0;
    // What recording set: TOF time, preroll in ticks, record length in frames, capture scale.
    virtual void RecordValues(int64_t* tof, double* preroll, int64_t* length, double* scale) = 0;
    // The field display mode for the lower HAL's resizer; S_FALSE without one.
    virtual HRESULT SetResizerFieldMode(LONG) { return S_FALSE; }

protected:
    ~PlayerHost() = default;
};

// Registry settings, read once at construction.
struct PlayerSettings {
    LONG preloadBuffers = 15;
    BOOL profiling = FALSE;
    BOOL dontReportDroppedFrames = FALSE;
    // Read from the HAL's key.
    static PlayerSettings FromRegistry();
};

class CFENNIXPlayer final : public CFENNIXNode {
public:
    CFENNIXPlayer(PlayerHost* host, PlayerDisplayFace* display, PlayerPlaylistFace* playlist,
                  const tagKQHwVideoStorageFormat& storage, const PlayerSettings& settings = PlayerSettings::FromRegistry());
    ~CFENNIXPlayer() override;
    CFENNIXPlayer(const CFENNIXPlayer&) = delete;
    CFENNIXPlayer& operator=(const CFENNIXPlayer&) = delete;

    // The node face.
    HRESULT Initialize(DWORD key, void* parameters) override;
    HRESULT Shutdown() override;
    HRESULT SetGraphKey(DWORD) override { return S_OK; }
    HRESULT ReleaseResource(LONG, LONG) override { return S_OK; }
    HRESULT SetClient(IUnknown*, int64_t, DWORD) override { return S_OK; }
    HRESULT SetState(LONG state, LONG reserved1 = 0, LONG reserved2 = 0) override;
    HRESULT SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage,
                       BOOL force) override;
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) override;
    HRESULT GetSample(int64_t, int64_t, void*, void*, void*) override { return E_NOTIMPL; }
    HRESULT GetDroppedCount(DWORD* count) override;
    HRESULT GetFillLevel(DWORD*, DWORD*) override { return E_NOTIMPL; }
    void* GetObject() override { return this; }

    LONG GetState();
    HRESULT GetPosition(int64_t* position);
    HRESULT SetTime(int64_t time, BOOL wait);
    HRESULT SetPlayRange(int64_t in, int64_t out);
    HRESULT GetPlayRange(int64_t* in, int64_t* out);
    HRESULT SetClientValue(LONG value);
    LONG GetClientValue();
    double GetSpeed();
    HRESULT SetSpeed(double speed, int64_t speedOrigin, int64_t passOrigin);
    HRESULT GetPrePlayInfo(LONG* done, LONG* latencyFields);
    HRESULT SetAdviseSink(IKQHwAdviseSink* sink, DWORD cookie);

    // Binds the stream manager whose samples the nodes read (none: a player
    // that had one stops); true when it is the one already attached.
    BOOL AttachStreamMngr(CFENNIXNode* streams, BOOL giveFormats);
    void ResetPlayRange();
    void SetPosition(int64_t position);
    ULONG GetQueuedCount();
    HRESULT SetDisplayFields(LONG mode);
    HRESULT GetDisplayFields(LONG* mode);
    HRESULT IsRefreshNeeded(BOOL* flag);
    HRESULT RefreshAtPosition();
    // The display's asynchronous errors.
    static void ErrorCallback(CFENNIXPlayer* player, HRESULT code, LONG value, wchar_t* text);
    // The SetTime re-entry count the graph control keeps during a time change.
    void EnterTimeChange() { ++m_setTimeCount; }
    void LeaveTimeChange() { --m_setTimeCount; }
    int64_t FieldStep();

    // The capture half.
    HRESULT SetCaptureMode(BOOL on, BOOL start, BOOL wait);
    LONG GetCaptureState();
    HRESULT SetCapturePlayerState(LONG state, DWORD milliseconds);
    HRESULT SetRecordAdvise(IKQHwAdviseSink* sink, int64_t recordValue, DWORD value);
    void DisableAdvise();
    void EnableAdvise();
    BOOL SignalPresent() const { return m_signalPresent.load(); }
    // Whether the player holds the display back for a format that shows nothing on it.
    bool HoldsDisplay() const { return m_displayHeld; }
    LONG InputCaptureValue() const { return m_captureValue; }
    // Takes the notifications waiting in the nested sink; the first negative code comes out.
    HRESULT DropQueuedNotifications();
    static void OnInputStatus(void* player, HRESULT code, wchar_t* text);
    IKQHwAdviseSink* NestedSink() { return &m_nested; }

    // Statistics of the last run.
    LONG RenderingPasses() const { return m_passes; }
    LONG WorkAheadCount() const { return m_workAhead; }

private:
    class CDiskSinkNodeAdviseSink final : public IKQHwAdviseSink {
    public:
        explicit CDiskSinkNodeAdviseSink(CFENNIXPlayer* player) : m_player(player) {}
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(OnEvent)(DWORD code, DWORD low, DWORD high, DWORD value) override;
        struct Record {
            DWORD low;
            DWORD high;
            DWORD value;
            DWORD code;
        };
        std::vector<Record> Take();

    private:
        CFENNIXPlayer* m_player;
        std::mutex m_lock;
        std::vector<Record> m_records;
    };

    void ThreadMain();
    HRESULT Notify(LONG state);
    // `takeOver`: the request takes over a pre-roll's run and is dropped when
    // that run has already ended.
    HRESULT Wake(LONG state, bool takeOver = false);
    // Under the state lock: the thread's run is over and its wake and hold are reset.
    void EndBusyTime();
    HRESULT Stop();
    HRESULT PrePlay();
    HRESULT StartOutput(bool askInput);
    HRESULT StopOutput(BOOL first, BOOL second);
    HRESULT PlaybackRun();
    void WaitForQueuedFrames();
    void AdvancePosition(bool jump, int64_t target);
    HRESULT PreLoadBuffers();
    HRESULT RenderSample(int64_t time, LONG countFlag, DWORD sleepMs);
    HRESULT ExecuteSingleFrame(const ExecNodeVector& sources, const ExecNodeVector& outputs, int64_t time,
                               LONG passFlag, bool statistics);
    HRESULT ReadyResourcesVector(const ExecNodeVector& nodes, int64_t time);
    HRESULT ExecuteVector(const ExecNodeVector& nodes, int64_t time, LONG passFlag);
    HRESULT ProcDropSamp(bool playing, bool* jumpPending, int64_t* target);
    HRESULT UpdateDisplayFromTime(int64_t time, bool outputStarted, BOOL wait);
    void ResetStatistics();
    void WriteStatistics(const wchar_t* title);
    void SendToClient(HRESULT code, LONG value);
    void SaveError(HRESULT code);
    double FramePeriodMs();
    bool IsCaptureMode() { return m_host->OutputMode() == 1; }
    bool IsPlaybackMode() { return m_host->OutputMode() == 0; }
    bool WaitEvent(HANDLE event, DWORD milliseconds);

    // The capture loop and its steps.
    HRESULT StartCaptureRun(DWORD milliseconds);
    HRESULT EndCaptureRun(DWORD milliseconds);
    void CaptureGraphRun();
    HRESULT ResetCaptureGraph(bool first, bool force, bool started);
    HRESULT CapturePrePlay(LONG previous, bool* running);
    HRESULT ExecuteCaptureNodes();
    LONG SignalWatch(LONG requested, LONG stored, bool* stopRequested);
    HRESULT StopCapture(bool self, bool started);
    void RelayNotifications(HRESULT* firstError);
    void PassOn(HRESULT code, DWORD low, DWORD high, DWORD value, HRESULT* firstError, IKQHwAdviseSink* sink);
    bool ReportingEnabled();
    // Node errors met before reporting was on: told once it is, or when the capture ends.
    void ReportEarlyErrors(HRESULT* firstError, bool force);
    bool VideoInputPresent();
    void Attach();
    void Detach();

    PlayerHost* m_host;
    PlayerDisplayFace* m_display;
    PlayerPlaylistFace* m_playlist;
    CFENNIXNode* m_streams = nullptr;
    PlayerSettings m_settings;

    std::thread m_thread;
    HANDLE m_run = nullptr;
    HANDLE m_quit = nullptr;
    HANDLE m_exited = nullptr;
    HANDLE m_idle = nullptr;
    HANDLE m_running = nullptr;
    HANDLE m_held = nullptr;
    HANDLE m_command = nullptr;
    HANDLE m_notify = nullptr;
    HANDLE m_end = nullptr;
    HANDLE m_acknowledge = nullptr;

    std::recursive_mutex m_stateLock;
    LONG m_state = kStateStop;
    bool m_busy = false;
    bool m_speedMode = false;
    bool m_stopAtEnd = false;
    bool m_prePlayDone = false;
    bool m_outputStarted = false;
    bool m_advancePending = false;
    bool m_jumpPending = false;
    int64_t m_jumpTarget = 0;
    int64_t m_position = 0;
    int64_t m_playStart = 0;
    int64_t m_fieldStep = 1;
    double m_speed = 1.0;
    int64_t m_speedOrigin = 0;
    int64_t m_passOrigin = 0;
    int64_t m_passCount = 0;
    int64_t m_rangeIn = 0;
    int64_t m_rangeOut = 0;
    LONG m_clientValue = 0;
    LONG m_fieldMode = 4;
    LONG m_displayLatency = 0;
    bool m_displayHeld = false;

    tagKQHwVideoStorageFormat m_storage{};
    tagKQHwVideoFormat m_output{};

    double m_frameMs = 40.0;
    int64_t m_stallStart = -1;
    int64_t m_lastPassTicks = 0;
    DWORD m_lastDropped = 0;
    DWORD m_lastQueued = 0;
    int64_t m_lastSample = -1;

    std::atomic<HRESULT> m_savedError{S_OK};
    std::mutex m_sinkLock;
    IKQHwAdviseSink* m_client = nullptr;
    DWORD m_cookie = 0;

    LONG m_passes = 0;
    LONG m_workAhead = 0;
    int64_t m_renderTicks = 0;
    int64_t m_lastPassEnd = -1;
    int64_t m_intervalTicks = 0;
    int64_t m_worstInterval = 0;
    int64_t m_worstSample = 0;
    HRESULT m_lastPassResult = S_OK;
    std::atomic<LONG> m_setTimeCount{0};

    // Capture.
    std::atomic<LONG> m_nestedRefs{1};
    CDiskSinkNodeAdviseSink m_nested{this};
    IKQHwAdviseSink* m_recordSink = nullptr;
    DWORD m_recordSinkValue = 0;
    int64_t m_recordValue = 1;
    std::atomic<bool> m_adviseEnabled{true};
    DWORD m_lastLow = 0;
    DWORD m_lastHigh = 0;
    bool m_reportingEnabled = false;
    HRESULT m_earlyError = S_OK;
    LONG m_earlyErrors = 0;
    std::mutex m_statusLock;
    HRESULT m_pendingStatus = S_OK;
    wchar_t* m_pendingText = nullptr;
    bool m_statusPending = false;
    std::atomic<LONG> m_captureRolling{0};
    std::atomic<BOOL> m_signalPresent{TRUE};
    int64_t m_captureFrames = 0;
    LONG m_captureValue = 0;
    LONG m_suspendMarker = 0;
    bool m_inputStarted = false;
    bool m_lowerWasEnabled = false;
    ExecNodeVector m_captureNodes;
    ExecNodeVector m_captureOutputs;
    CFENNIXDiskSinkNode* m_sinkNode = nullptr;
};

} // namespace fennix
