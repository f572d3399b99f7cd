// The display node: the sink of the output graph that shows finished frames
// on the computer screen through the viewer's display object. Frames are
// queued as they arrive and a display thread of its own presents each one at
// its sample time, paced by a sample clock that can sleep to the next
// sample boundary.
#pragma once

#include <corbel/lower_hal.h>
#include <fennix/hw_control.h>
#include <fennix/video_clip.h>
#include <fennix/viewer_display.h>
#include <vintrel/buffer_pool.h>
#include <vintrel/exec_node.h>

#include <platform/sync.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fennix {

// {16AE9CD7-CF8A-4EDD-BA40-A5EDC74A95A2}
DEFINE_GUID(CLSID_FENNIXDisplay, 0x16AE9CD7, 0xCF8A, 0x4EDD, 0xBA, 0x40, 0xA5, 0xED, 0xC7, 0x4A, 0x95, 0xA2);
// The command handshake with the display thread timed out.
constexpr HRESULT KQHW_E_DISPLAY_TIMEOUT = static_cast<HRESULT>(0xD62E3403);
// The player is told to stop: the viewer refused an image format.
constexpr HRESULT KQHW_I_NOT_STOPPED = static_cast<HRESULT>(0x562E340B);

// What the display needs of the player that owns it.
class DisplayOwnerFace {
public:
    virtual CFENNIXHwControl* HwControl() = 0;
    virtual LONG ViewerId() = 0;
    // Positions count fields: 2 per sample.
    virtual LONG UnitsPerSample() = 0;
    // 1 when the player can repaint now, else 0 with *missed set when a repaint was lost.
    virtual BOOL CanRepaint(LONG* missed) = 0;
    virtual void Repaint() = 0;
    virtual void PostInformation(HRESULT code) = 0;
    // The graph control's output chain: -1 none, 0 playback, 1 capture.
    virtual LONG OutputChainMode() = 0;

protected:
    virtual ~DisplayOwnerFace() = default;
};

// The display's time base and sleep; tests drive a clock of their own.
struct DisplayTiming {
    std::function<int64_t()> now;
    int64_t ticksPerSecond = 1;
    std::function<void(ULONG milliseconds)> sleep;
    // How long Shutdown waits for the display thread before it leaves it to the destructor.
    DWORD shutdownWaitMs = 5000;
};
DisplayTiming SystemDisplayTiming();

using ViewerDisplayMaker = std::function<HRESULT(IViewerDisplayForVideoHal** out)>;

class CFENNIXDisplay final : public ExecNode {
public:
    // Turns elapsed time into sample numbers and sleeps to sample boundaries.
    class CPlaybackSync {
    public:
        explicit CPlaybackSync(const DisplayTiming* timing);
        void SetStartSample(int64_t sample);
        void SetRate(double rate, double speed, int64_t sample);
        // Milliseconds to the next sample boundary; the current sample out.
        ULONG Compute(bool step, int64_t* sample);
        // With step, sleeps to the next boundary first.
        int64_t GetCurrentSample(bool step);
        void Stop();
        void Run();
        bool IsStartSet();
        double MillisecondsPerSample();

    private:
        const DisplayTiming* m_timing;
        std::recursive_mutex m_lock;
        LONG m_running = 0;
        LONG m_startSet = 0;
        LONG m_forward = 1;
        int64_t m_startSample = 0;
        double m_msPerSample = 1.0;
        int64_t m_startTick = 0;
    };

    CFENNIXDisplay(DisplayOwnerFace* player, IKQLHwVideoOut* lowerDisplay, const tagKQHwVideoStorageFormat& format,
                   DisplayTiming timing, ViewerDisplayMaker viewerMaker = {});
    ~CFENNIXDisplay() override;

    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    void DumpDottyLabel(std::ostream& os) override;
    LONG GetTotalLatency() override { return 0; }
    void RegisterResources() override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t position) override;
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    HRESULT ReadyToRun(int64_t) override { return 0; }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return 0; }
    bool IsRunningSynchronously() override { return true; }
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorModel&, ExecNode* upstream, int input) override;
    bool CanProduce(AttrDomain) override { return false; }
    bool CanProduce(AttrPixelFormat) override { return false; }
    bool CanProduce(AttrComponentFormat) override { return false; }
    bool CanProduce(AttrColorModel) override { return false; }
    void GetOutput(AttrComponentFormat* out) override { *out = AttrComponentFormat(m_componentFormat); }

    HRESULT Initialize();
    HRESULT PrepareForPlayback(ULONG width, ULONG height, const tagKQHwVideoStorageFormat& format);
    HRESULT SetPlayState(LONG state);
    LONG PlayState();
    HRESULT SetSpeed(double speed, int64_t startSample);
    void Suspend();
    void Resume();
    bool IsShowing();
    HRESULT SetDisplayFields(LONG mode);
    LONG DisplayFields() const { return m_fieldMode; }
    // Which part of the buffer to show: mode 1 first field, 2 second, 3 both
    // (a buffer's own content 1, 2 or 4 is taken as it is).
    HRESULT ChooseFields(IKQLHwBuffer* buffer, LONG fieldMode, bool ready, LONG* mode, bool* singleField,
                         bool* split);
    // The picture the viewer is given: the whole frame (split) or one field
    // (single, mode 1 or 2) copied into the staging buffer, else the frame
    // itself, relabelled without its separate alpha. `buffer` may come back
    // as the staging buffer, which stays the display's.
    HRESULT PrepareBuffer(bool split, bool single, LONG mode, IKQLHwBuffer** buffer);
    HRESULT SetUpdateMode(BOOL flag);
    HRESULT GetDisplayPosition(DWORD* late, DWORD* displayed, DWORD* depth, int64_t* position);
    void WaitUntilDrained();
    void Flush();
    HRESULT StartExternalOutput(LONG a, LONG b);
    HRESULT StopExternalOutput(BOOL resetViewer, BOOL force);
    HRESULT EnableExternalOutput();
    BOOL DisableExternalOutput();
    // Ends the display thread and lets the viewer display go.
    HRESULT Shutdown();
    void ClearViewerFormat();
    // Written by the player when it starts external output.
    void SetLatenessCheck(LONG on) { m_latenessCheck = on; }
    void ClearDisplayLatency() { m_displayLatency = 0; }
    CPlaybackSync& Sync() { return m_sync; }
    LONG LateFrames() const { return m_lateFrames; }
    // What the HW control's capability record reports of the display.
    bool HasViewerDisplay();
    bool IsViewerActive();
    bool AttemptedViewer() const { return m_viewerAttempted.load(); }
    bool IsExternalOutputOn() const { return m_externalStarted.load() != 0; }

    // The sink the viewer display calls; the display owns it.
    IVideoHalViewerDisplaySink* ViewerSink() { return &m_sink; }

    static LONG LiveCount();

private:
    class CFENNIXViewerDisplaySink final : public IVideoHalViewerDisplaySink {
    public:
        explicit CFENNIXViewerDisplaySink(CFENNIXDisplay* owner) : m_owner(owner) {}
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
        STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_refs); }
        STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--m_refs); }
        STDMETHOD(Open)() override;
        STDMETHOD(Close)(LONG value) override;
        STDMETHOD(UpdateDisplay)() override;
        STDMETHOD(RefreshLayers)(HWND window) override;

    private:
        HRESULT Request(bool open, LONG value);
        CFENNIXDisplay* m_owner;
        std::atomic<LONG> m_refs{1};
    };
    struct Entry {
        IKQLHwBuffer* buffer;
        int64_t position;
    };

    void ThreadLoop();
    void RunLinkHandler(int64_t* link);
    bool PresentCondition(int64_t link);
    bool PlayingCondition(LONG state, LONG command);
    bool ViewerReadyCondition(LONG state, LONG command);
    bool GetIncomingBuffer(Entry* entry);
    HRESULT DispatchBufferToViewer(Entry* entry, int64_t earlySample, bool ready, bool show);
    HRESULT DisplayImage(IKQLHwBuffer* buffer, int64_t position, int64_t displayPosition, int64_t requestTime);
    HRESULT BufferImageOnGPU(IKQLHwBuffer* buffer, int64_t position, int64_t earlySample);
    LONG SyncWithExternalMonitor(int64_t position, int64_t displayPosition);
    HRESULT SetViewerFormat(IViewerDisplayForVideoHal* viewer, IKQLHwBuffer* buffer, LONG mode);
    // The staging buffer from the display's pool, held once taken; null when it cannot be had.
    IKQLHwBuffer* StagingBuffer();
    // Sleeps to the next deadline when it lies between 2 ms and a sample period less 2 ms ahead.
    void WaitForNextSampleInterval();
    HRESULT SendCommand(LONG command, HANDLE event);
    // False when the frame was refused.
    bool Enqueue(IKQLHwBuffer* buffer, int64_t position);
    void FlushViewerPending();
    double PeriodTicks();
    void ReleaseEntry(Entry* entry);
    void FlushQueue();
    LONG Units();

    DisplayOwnerFace* m_player;
    DisplayTiming m_timing;
    CFENNIXViewerDisplaySink m_sink{this};
    CPlaybackSync m_sync{&m_timing};
    ViewerDisplayMaker m_viewerMaker;
    IViewerDisplayForVideoHal* m_viewer = nullptr;
    IKQLHwVideoOut* m_lowerDisplay = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_threadStarted{false};
    HANDLE m_viewerRequest = nullptr;
    HANDLE m_viewerRequestDone = nullptr;
    HANDLE m_bufferEvent = nullptr;
    HANDLE m_commandEvent = nullptr;
    HANDLE m_runningEvent = nullptr;
    HANDLE m_stoppedEvent = nullptr;
    HANDLE m_sampleIsPresent = nullptr;
    HANDLE m_idleEvent = nullptr;
    HANDLE m_stateEvent = nullptr;
    LONG m_suspendCount = 0;
    LONG m_viewerOpen = 0;
    LONG m_closeValue = 0;
    LONG m_closeRequested = 0;
    std::atomic<LONG> m_accepting{0};
    ULONG m_queuedCount = 0;
    ULONG m_peakQueued = 0;
    LONG m_enabled = 1;
    std::atomic<LONG> m_missedUpdates{0};
    ULONG m_uploadCount = 0;
    uint64_t m_uploadTime = 0;
    int64_t m_earlySample = 0;
    LONG m_command = 1;
    LONG m_playState = 1;
    std::deque<Entry> m_queue;
    double m_nextDeadline = 0;
    std::atomic<LONG> m_displayedFrames{0};
    std::atomic<LONG> m_lateFrames{0};
    std::atomic<LONG> m_latenessCheck{0};
    double m_displayLatency = 0;
    LONG m_lowerQueueMark = -1;
    std::atomic<double> m_speed{1.0};
    tagKQHwVideoStorageFormat m_format{};
    struct {
        GUID image;
        LONG mode;
        ULONG width;
        ULONG height;
    } m_lastViewerFormat{};
    std::atomic<LONG> m_viewerBusy{0};
    std::atomic<bool> m_viewerAttempted{false};
    IKQLHwBuffer* m_staging = nullptr;
    tagKQBufferPoolCallbackInfo m_stagingCallback{};
    std::recursive_mutex m_bufferLock;
    LONG m_fieldMode = 4;
    std::atomic<LONG> m_externalStarted{0};
    std::atomic<LONG> m_externalActive{0};
    LONG m_externalStartPending = 0;
    // Asked by the player's thread and the display thread alike.
    std::atomic<int64_t> m_lastPosition{0};
    LONG m_colorModel = -1;
    LONG m_componentFormat = 0;
    std::recursive_mutex m_displayLock;
    std::recursive_mutex m_queueLock;
};

} // namespace fennix
