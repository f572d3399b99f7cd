// The player as a shared object of the graph control's contexts: it owns the
// player node, answers the HW control's player operations with the node's,
// and is the player node's host over the HW control and its graph control
// (output chain, clocks, errors, the capture chain from the video input node
// to the disk-sink node) and the display's owner.
#pragma once

#include "display.h"
#include "graph_ctrl.h"
#include "player/capture_input.h"
#include "player/display_adapter.h"
#include "player/player.h"
#include "player_faces.h"

#include <atomic>
#include <memory>

namespace fennix {

class CFENNIXPlayerObject final : public GraphObjectFace,
                                  public CFENNIXPlayerFace,
                                  public PlayerHost,
                                  public DisplayOwnerFace {
public:
    // The playlist is the control's (not owned); the viewer maker and timing
    // go to the display the graph control makes on the first initialisation.
    CFENNIXPlayerObject(CFENNIXHwControl* control, CFENNIXGraphCtrl* graph, PlayerPlaylistFace* playlist,
                        ViewerDisplayMaker viewer = {}, DisplayTiming timing = SystemDisplayTiming());
    CFENNIXPlayerObject(const CFENNIXPlayerObject&) = delete;
    CFENNIXPlayerObject& operator=(const CFENNIXPlayerObject&) = delete;

    CFENNIXPlayer* Node() const { return m_player.get(); }

    // GraphObjectFace.
    HRESULT InitForContext(ULONG context) override;
    HRESULT Shutdown() override;
    void Close() override { delete this; }
    HRESULT SetState(LONG state, LONG a, LONG b) override;
    HRESULT Advise(IKQHwAdviseSink* sink, LONG a, LONG b, ULONG context) override;
    CFENNIXPlayerFace* AsPlayer() override { return this; }
    CFENNIXPlayer* AsCapturePlayer() override { return m_player.get(); }

    // CFENNIXPlayerFace.
    HRESULT GetState(LONG* state) override;
    // Shows the sample at the time (a the low, b the high word) while stopped.
    HRESULT PlayAt(LONG a, LONG b, LONG flag) override;
    // The play range's low words.
    HRESULT GetPlayRange(LONG* range) override;
    HRESULT SetPlayRange(LONG start, LONG end) override;
    HRESULT ResetPlayRange() override;
    // The play range as two 64-bit values, each given as its low and high word.
    HRESULT SetValues(LONG a, LONG b, LONG c, LONG d) override;
    // Each output takes two words: the low and high word of the range's in and out.
    HRESULT GetValues(LONG* first, LONG* second) override;
    HRESULT SetValue(LONG value) override;
    HRESULT GetValue(LONG* value) override;
    // The field display mode.
    HRESULT GetInteger(LONG* value) override;
    HRESULT SetRecord(const DWORD* record) override;
    HRESULT GetPlaySpeed(double* speed) override;
    // The speed with its origin (a, b) and pass origin (c, d), low word first.
    HRESULT SetPlaySpeed(double speed, LONG a, LONG b, LONG c, LONG d) override;
    HRESULT SetClient(IUnknown* client, LONG value) override;
    HRESULT SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage,
                       BOOL reinitialise) override;
    // Pre-play done and the display latency in fields.
    void GetNotification(BOOL* flag, DWORD* status) override;
    HRESULT StopVideoOutput() override;
    HRESULT StartVideoOutput() override;
    HRESULT SetCaptureMode(BOOL on, BOOL run, BOOL wait) override;
    // Signal present.
    BOOL PlayerFlag() override;
    HRESULT RenderOnce(BOOL force) override;
    ULONG QueuedEntries() override;
    void AddStillDisplay(LONG delta) override { m_stillDisplays += delta; }
    BOOL BypassFlag() override;

    // PlayerHost.
    LONG OutputMode() override;
    HRESULT GetOutputNodes(ExecNodeVector* nodes) override;
    ULONG FreeOutputBuffers() override;
    double FrameRate() override;
    int64_t TicksPerSecond() override;
    int64_t Now() override;
    void SleepMs(DWORD milliseconds) override;
    HRESULT GetInputPosition(int64_t* position) override;
    void SetClockStart(int64_t ticks) override;
    int64_t ClockStart() override;
    HRESULT AddErrorMessage(UINT id, HRESULT code, const std::wstring& text) override;
    BOOL RunsHardware() override;
    LONG ActiveClient() override;
    BOOL CanShowStill() override;
    void LowerOutputStopped() override {}
    void CleanupOutputChain() override;
    void LogStatistics(const std::wstring& text, WORD severity) override;
    BOOL HasCaptureHardware() override;
    void ClearErrors() override;
    HRESULT FirstErrorCode() override;
    CFENNIXDiskSinkNode* DiskSink() override;
    PlayerCaptureInput* CaptureInput() override;
    HRESULT BuildCaptureChain(const tagKQHwVideoStorageFormat& format, ExecNodeVector* capture,
                              ExecNodeVector* output) override;
    void ReleaseCaptureChain(BOOL inputStarted) override;
    HRESULT ApplyCaptureFormat(const tagKQHwVideoStorageFormat& format, BOOL force, LONG* captureValue) override;
    HRESULT ReadyCaptureBuffers() override;
    void RecordValues(int64_t* tof, double* preroll, int64_t* length, double* scale) override;
    HRESULT SetResizerFieldMode(LONG mode) override;

    // DisplayOwnerFace.
    CFENNIXHwControl* HwControl() override { return m_control; }
    LONG ViewerId() override { return 0; }
    LONG UnitsPerSample() override { return 2; }
    BOOL CanRepaint(LONG* missed) override;
    void Repaint() override;
    void PostInformation(HRESULT) override {}
    LONG OutputChainMode() override { return OutputMode(); }

private:
    ~CFENNIXPlayerObject() override;

    CFENNIXHwControl* m_control;
    CFENNIXGraphCtrl* m_graph;
    PlayerPlaylistFace* m_playlist;
    ViewerDisplayMaker m_viewer;
    DisplayTiming m_timing;
    std::unique_ptr<CFENNIXPlayerDisplay> m_displayFace;
    std::unique_ptr<CFENNIXPlayer> m_player;
    std::unique_ptr<CFENNIXCaptureInput> m_captureInput;
    IUnknown* m_client = nullptr;
    IKQHwAdviseSink* m_clientSink = nullptr;
    std::atomic<LONG> m_stillDisplays{0};
    class CFENNIXVideoInputNode* m_inputNode = nullptr;
};

} // namespace fennix
