// The process-wide audio control: chooses and drives the audio HAL, follows
// the project's audio format and the application state, and announces its
// command set. Other modules reach it as the generic object
// CLSID_KQHwAudioControl; the module's class factory makes it.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/generic_objects.h>
#include <corbel/lower_hal.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <corbel/notifier.h>
#include <corbel/transport_helpers.h>
#include <kestral/time_value.h>
#include <platform/com.h>
#include <platform/simple_object.h>
#include <sonvar/hw_driver.h>

#include "hw_clip.h"
#include "media_storages.h"
#include "record_stream.h"
#include "render_manager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct IKqProgressBar;

namespace sonvar {

class CATBGRenderer;

// {AD2A7C7B-F43B-11D2-8A2C-00A0C982DE3B}: the control's command map
DEFINE_GUID(KQCMDMAP_AudioControl, 0xAD2A7C7B, 0xF43B, 0x11D2, 0x8A, 0x2C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
// The commands of the set.
// {7FC676B7-F43C-11D2-8A2C-00A0C982DE3B}
DEFINE_GUID(KQCMD_AudioToggleScrubbing, 0x7FC676B7, 0xF43C, 0x11D2, 0x8A, 0x2C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
// {FC8B4594-0C70-4CB3-BF57-7FC860855B01}
DEFINE_GUID(KQCMD_AudioToggleMasterMute, 0xFC8B4594, 0x0C70, 0x4CB3, 0xBF, 0x57, 0x7F, 0xC8, 0x60, 0x85, 0x5B, 0x01);
// {F9734C0B-7FB5-4921-87BC-E6413E4B9061}
DEFINE_GUID(KQCMD_AudioTogglePeakScale, 0xF9734C0B, 0x7FB5, 0x4921, 0x87, 0xBC, 0xE6, 0x41, 0x3E, 0x4B, 0x90, 0x61);
// {5B615887-EDB2-4033-8255-1D90C7642889}
DEFINE_GUID(KQCMD_AudioConvertFiles, 0x5B615887, 0xEDB2, 0x4033, 0x82, 0x55, 0x1D, 0x90, 0xC7, 0x64, 0x28, 0x89);

// The HALs the video HAL's kind picks when both are configured.
// {AAF8621C-90BE-428C-8010-02D9EC941581}
DEFINE_GUID(CLSID_AudioHalForHwVideo, 0xAAF8621C, 0x90BE, 0x428C, 0x80, 0x10, 0x02, 0xD9, 0xEC, 0x94, 0x15, 0x81);
// {D52E7A21-8977-11CE-85B7-00AA006294A2}
DEFINE_GUID(CLSID_AudioHalForSwVideo, 0xD52E7A21, 0x8977, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);
inline constexpr const GUID& GUID_VideoHalKindHw = CLSID_KQPreferredLowerHAL0;
inline constexpr const GUID& GUID_VideoHalKindSw1 = CLSID_KQPreferredLowerHAL1;
inline constexpr const GUID& GUID_VideoHalKindSw2 = CLSID_KQSoftwareLowerHAL;

// The registry folder of the configured audio HALs and the warning flag.
constexpr wchar_t kAudioHalsKey[] = L"Hardware\\Audio\\QB Audio Hal\\Hardware";
constexpr wchar_t kAudioHalKey[] = L"Hardware\\Audio\\QB Audio Hal";

// {0C62C411-7F62-11CE-85B7-00AA006294A2}: the sync port a port's name opens.
DEFINE_GUID(IID_SonvarSyncPort, 0x0C62C411, 0x7F62, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);
// The success code of a port that exists already.
constexpr HRESULT kPortExists = static_cast<HRESULT>(0x000700B7);
constexpr std::uint32_t kMaxInputChannels = 8;

constexpr int kProtocolKinds = 11;
constexpr int kProtocolIndices = 9;

class SonvarControl;

// The control's hardware-control face, counted by the control.
class CHwAudioControlFace final : public IKQHwAudioControl {
public:
    explicit CHwAudioControlFace(SonvarControl& control) : m_control(control) {}
    CHwAudioControlFace(const CHwAudioControlFace&) = delete;
    CHwAudioControlFace& operator=(const CHwAudioControlFace&) = delete;
    virtual ~CHwAudioControlFace() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetHwInfo(tagKQHwAudioInfo* info) override;
    STDMETHODIMP Unsupported4(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported5(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported6(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported7(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported8() override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported9(void*, void*, void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported10() override { return E_NOTIMPL; }
    STDMETHODIMP SetMode(int mode) override;
    STDMETHODIMP GetMode(int* mode) override;
    STDMETHODIMP Unsupported13(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported14(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported15(void*, void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported16(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported17(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported18(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported19(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported20(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputFormat(BOOL enable, const void* format) override;
    STDMETHODIMP GetInputFormat(BOOL* on, void* format) override;
    STDMETHODIMP SetInputConfigSink(DWORD key, IUnknown* sink) override;
    STDMETHODIMP GetHwFormat(tagKQHwAudioFormat* format) override;
    STDMETHODIMP SetSampleRate(DWORD rate) override;
    STDMETHODIMP GetSampleRate(DWORD* rate) override;
    STDMETHODIMP IsProtocolAvailable(int kind, int index) override;
    STDMETHODIMP SetProtocol(int kind, int index) override;
    STDMETHODIMP GetProtocol(int* kind, int* index) override;
    STDMETHODIMP GetInputLevels(DWORD first, DWORD count, float* levels) override;
    STDMETHODIMP GetInputGains(DWORD first, DWORD count, float* gains) override;
    STDMETHODIMP SetInputGain(DWORD key, DWORD channel, float gain) override;
    STDMETHODIMP EnumAudioProtocols(IQBHwEnumAudioProtocols** out) override;
    STDMETHODIMP SuspendFileAccess(BOOL suspend) override;

private:
    SonvarControl& m_control;
};

class SonvarControl final
    : public platform::RefCounted<IKQGeneric, IKQMediaNode, IKqNotifySink, IKQNotify, IKQCmdMapClient2>,
      private RecordHost {
public:
    // The live control with one more reference, made and started when there
    // is none; a failed start-up leaves none.
    static HRESULT Obtain(SonvarControl** out);
    // The live control without a reference, null when there is none.
    static SonvarControl* Live();

    SonvarControl();
    SonvarControl(const SonvarControl&) = delete;
    SonvarControl& operator=(const SonvarControl&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;

    // IKQGeneric
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    // IKQMediaNode; the ports are the transport's.
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO* info) override;
    STDMETHODIMP FindMediaPort(const wchar_t*, REFIID, void** out) override;
    STDMETHODIMP EnumMediaPorts(ULONG, REFIID, IEnumUnknown** out) override;
    STDMETHODIMP CreateMediaPort(const wchar_t*, ULONG, ULONG, void** out) override;
    STDMETHODIMP DeleteMediaPort(const wchar_t* name) override;
    STDMETHODIMP OnConnectMediaPort(IUnknown*) override { return S_OK; }
    STDMETHODIMP OnDisconnectMediaPort(IUnknown*) override { return S_OK; }
    STDMETHODIMP Validate() override { return S_OK; }
    STDMETHODIMP SetDefaults() override;

    // IKqNotifySink
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // IKQNotify: what the input ports hear from the graph.
    STDMETHODIMP Notify(IUnknown* port, tagKQGRAPHNOTIFICATION* notification) override;

    // The input's levels (dB; -145 without a reading) and gains of channels
    // [first, first + count), at most eight; E_INVALIDARG beyond the inputs.
    HRESULT GetInputLevels(DWORD first, DWORD count, float* levels);
    HRESULT GetInputGains(DWORD first, DWORD count, float* gains);
    HRESULT SetInputGain(DWORD key, DWORD channel, float gain);
    // Pulls the transported timeline's audio of samples [start, stop] through
    // a port once so that the output takes its channels: S_FALSE without an
    // output, 170 when neither playing nor rendering.
    HRESULT RenderRequest(IKQRequestData* port, LONGLONG start, LONGLONG stop);
    // Ors state bits in (0x1 playing, 0x2 rendering, 0x4 monitoring, 0x8
    // recording); the input's bits need an input.
    HRESULT SetStateBits(LONG bits);
    void ClearStateBits(LONG bits);
    LONG StateBits() const { return m_stateBits.load(); }
    bool OutputRunning() const { return m_outputRunning.load(); }
    DWORD OutputChannelMask() const { return m_outputMask; }
    // The input's configuration: switching it on monitors the input with
    // the format's rate and routed inputs; sinks are told of every change.
    HRESULT SetInputFormat(BOOL enable, const tagAudioChannelFormat* format);
    HRESULT GetInputFormat(BOOL* on, tagAudioChannelFormat* format);
    HRESULT SetInputConfigSink(DWORD key, IUnknown* sink);
    // Nested: the first suspension stops playback and recording and closes
    // every open clip's file; the last resumption opens them again.
    HRESULT SuspendFileAccess(BOOL suspend);
    LONG Suspensions() const { return m_suspensions.load(); }
    // The input ports, deleted ones included until the transport thread removes them.
    std::size_t PortEntryCount() const;

    // IKQCmdMapClient2: the switches of the command set; other commands do nothing.
    STDMETHODIMP ExecuteCmd(REFGUID commandSet, REFGUID command, IKQExecContext* context) override;
    STDMETHODIMP GetCmdEnableState(REFGUID, REFGUID, WORD*) override { return E_NOTIMPL; }

    // Whether the protocol pair can be selected (-1: any): S_OK, S_FALSE or E_INVALIDARG.
    HRESULT IsProtocolAvailable(int kind, int index) const;
    HRESULT SelectProtocol(int kind, int index);
    HRESULT SetProjectSampleRate(std::uint32_t rate);
    // 1 idle, 0 record.
    HRESULT SetHardwareMode(int mode);

    // What the control holds, for its callers and tests.
    GUID ActiveHal() const;
    std::size_t HalCount() const;
    std::uint32_t SampleRate() const { return m_sampleRate; }
    bool RateSupported() const { return m_rateSupported; }
    int FrameRateCode() const { return m_frameRate; }
    int VideoConfiguration() const { return m_videoConfig; }
    bool MasterMute() const { return m_masterMute; }
    bool Scrubbing() const { return m_scrubbing; }
    int HardwareMode() const { return m_hwMode; }
    bool ShutDown() const { return m_shutDown.load(); }
    void CurrentProtocol(int* kind, int* index) const;
    tagSonvarHwDriverInfo DriverInfo() const;
    tagSonvarHwDriverFormat DriverFormat() const;
    const std::wstring& ProgressFormat() const { return m_progressFormat; }
    const std::wstring& ProgressTitle() const { return m_progressTitle; }
    // The host's progress bars, null without a host.
    IKqProgressBar* ProgressBar() const { return m_progressBar; }
    // The storages, the open clips and their read-ahead cache.
    CAudioMediaStores& Stores() { return m_stores; }
    CAudioClipTable& Clips() { return m_clips; }
    CReadAheadCache& Cache() { return m_cache; }
    bool CacheWorkerRunning() const { return m_cacheThread != nullptr; }
    bool RecordThreadRunning() const { return m_recordThread != nullptr; }
    const std::wstring& FailureText() const { return m_failureText; }
    CAudioRenderManager& RenderManager() { return m_render; }
    bool TransportThreadRunning() const { return m_transportThread != nullptr; }
    // The playback status of a port's entry (0 playing, 1 idle, 3 scrubbing,
    // 5 prepared, 6 started at a time, 7 prepared for variable speed, 8
    // playing at variable speed); -1 for an unknown name.
    int PlaybackStatus(const wchar_t* name) const;
    // Whether the transported port is the one the transport thread follows.
    bool FollowingPort() const;
    // The background renderer the convert command queues its jobs with (null: the module's).
    void SetConversionRenderer(CATBGRenderer* renderer) { m_conversionRenderer = renderer; }

private:
    friend class CAudioRenderManager;
    ~SonvarControl() override;

    struct HalEntry {
        ISonvarHwDriver* driver = nullptr;
        std::vector<tagSonvarHwProtocol> protocols;
    };
    struct ProtocolCell {
        BOOL present = FALSE;
        std::uint32_t caps = 0;
        std::uint32_t inputs = 0;
        std::uint32_t outputs = 0;
    };

    HRESULT StartUp();
    void ReadProjectValues();
    HRESULT RegisterNames();
    HRESULT ChooseHal();
    HRESULT AddHal(REFGUID clsid, bool several);
    GUID PickHal() const;
    HRESULT ActivateHal(REFGUID clsid);
    void ReleaseActive();
    void ApplyProjectFormat(int frameRate, int videoConfig);
    void StopHardware();
    void ReleaseHardware();
    HRESULT StartThreads();
    void JoinThreads();
    static unsigned CacheWorker(void* self);
    static unsigned TransportThread(void* self);
    static unsigned RecordThread(void* self);
    HRESULT CreateRecordStream(CAudioMediaStorage& storage, IUnknown** out);

    // RecordHost
    std::recursive_mutex& TransportLock() override { return m_transportLock; }
    ISonvarHwInput* Input() override { return m_input; }
    DWORD InputChannels() override;
    double ProjectTicksPerSecond() override;
    bool Recording() override { return (m_stateBits & 0x8) != 0; }
    void SetRecording(bool on) override;
    bool Monitoring() override { return (m_stateBits & 0x4) != 0; }
    void SetIdle(bool idle) override;
    double NowSeconds() override;
    double SystemTicksPerSecond() override;
    void StreamGone() override { m_recordStream = nullptr; }
    IUnknown* Owner() override { return static_cast<IKQGeneric*>(this); }

    mutable std::recursive_mutex m_transportLock;
    bool m_started = false;

    corbel_host::IKqSyncPortManager* m_syncManager = nullptr;
    IKQNotifier* m_notifier = nullptr;
    bool m_cmdClientRegistered = false;
    std::size_t m_namesRegistered = 0;

    ISonvarHwDriver* m_driver = nullptr;
    ISonvarHwOutput* m_output = nullptr;
    ISonvarHwInput* m_input = nullptr;
    GUID m_activeHal = GUID_NULL;
    GUID m_firstHal = GUID_NULL;
    bool m_halActivated = false;
    std::map<GUID, HalEntry, bool (*)(const GUID&, const GUID&)> m_hals;
    ProtocolCell m_protocols[kProtocolKinds][kProtocolIndices] = {};
    int m_kind = 0;
    int m_index = 0;
    tagSonvarHwDriverInfo m_driverInfo = {};
    tagSonvarHwDriverFormat m_driverFormat = {};

    std::uint32_t m_sampleRate = 48000;
    int m_frameRate = 10;
    int m_videoConfig = 2;
    bool m_rateSupported = true;
    DWORD m_outputMask = 3;

    bool m_masterMute = false;
    bool m_scrubbing = true;
    std::atomic<int> m_hwMode{1};
    std::atomic<LONG> m_appState{0x80};
    std::atomic<LONG> m_stateBits{0};
    std::atomic<LONG> m_reconnect{1};
    std::atomic<bool> m_outputRunning{false};
    std::atomic<bool> m_shutDown{false};

    tagKQMEDIANODEINFO m_nodeInfo = {};
    std::wstring m_progressFormat;
    std::wstring m_progressTitle;
    IKqProgressBar* m_progressBar = nullptr;
    std::wstring m_failureText;

    HANDLE m_commandEvent = nullptr;
    HANDLE m_renderEvent = nullptr;
    HANDLE m_cacheWorkEvent = nullptr;
    HANDLE m_recordIdleEvent = nullptr;
    HANDLE m_refillEvent = nullptr;
    HANDLE m_hwSyncEvent = nullptr;
    HANDLE m_transportThread = nullptr;
    HANDLE m_cacheThread = nullptr;
    HANDLE m_recordThread = nullptr;
    HANDLE m_recordEvent = nullptr;
    std::atomic<LONG> m_suspensions{0};
    std::atomic<LONG> m_reprime{0};
    CAudioRecordStream* m_recordStream = nullptr; // the stream counts this object, not the other way

    struct PortEntry {
        int state = 0;   // 0 ready, 1 playing, 2 deleted
        int restart = 1; // read by the transport
        CKQPortIn* port = nullptr;
        corbel_host::IKQSyncPort* sync = nullptr;
        int playback = 1; // the transport thread's status of the entry
        KQSyncState remembered = 0;
    };
    void ClosePortEntry(PortEntry& entry); // the transport lock is held

    // What the transport thread keeps of the play it runs (under the lock).
    struct PlayState {
        LONGLONG position = 0; // the next sample to queue
        LONGLONG start = 0, end = 0;
        LONGLONG played = 0, queued = 0, amount = 0;
        LONGLONG outputAt = 0; // the output's position at the last round
        double speed = 1.0;
        int period = 1;
        LONGLONG lastScrub = 0, minStep = 0, maxStep = 0, step = 0;
        bool stepPending = false;
    };
    using TransportLockHold = std::unique_lock<std::recursive_mutex>;
    void TransportRound(TransportLockHold& lock, DWORD woken, bool timedOut);
    void ScanPorts(TransportLockHold& lock, bool timedOut);
    void FollowedPortEvent(TransportLockHold& lock, PortEntry& entry);
    double PrepareEntry(TransportLockHold& lock, PortEntry& entry, bool variable, KQSyncState state);
    void ContinueEntry(TransportLockHold& lock, PortEntry& entry, bool variable);
    void ScheduledStart(TransportLockHold& lock, PortEntry& entry);
    void Refill(TransportLockHold& lock, PortEntry& entry);
    void ScrubStep(TransportLockHold& lock, PortEntry& entry);
    void StopEntry(TransportLockHold& lock, PortEntry& entry);
    void Fill(TransportLockHold& lock, PortEntry& entry, LONGLONG amount);
    void QueueScrubBlock(TransportLockHold& lock, PortEntry& entry, LONGLONG from, LONGLONG length, int direction);
    void LookAhead(TransportLockHold& lock, PortEntry& entry);
    // A graph request through a port, made outside the lock; the audio answer when asked for.
    HRESULT PortRequest(TransportLockHold& lock, IKQRequestData* port, tagKQGRAPHPARAM& param, IKQAudio** audio);
    HRESULT PortResetRequest(TransportLockHold& lock, IKQRequestData* port);
    // A request of that kind over the whole time line.
    HRESULT PortGraphRequest(TransportLockHold& lock, IKQRequestData* port, REFGUID request);
    // The render request over the whole time line, made with the lock left.
    HRESULT WholeRenderRequest(TransportLockHold& lock, CKQPortIn* port);
    // The advance request of a position with the spans before and after it.
    HRESULT AdvanceRequest(TransportLockHold& lock, CKQPortIn* port, LONGLONG position, LONGLONG before,
                           LONGLONG after);
    LONGLONG PortSamples(const tagKQTIME& time) const;
    LONGLONG FrameSamples();
    void AttachTransportedPort(); // the transport lock is held
    // On "KQ Current Transported Device Changed": follows the timeline's sync
    // port while the timeline is the transported device.
    void FollowTransport();
    void StopTransport(LONG keep);
    // Tells the transported timeline that play starts and, when `prepare`,
    // renders what it lists before it plays.
    void StartTransport(bool prepare);
    // The container a transported clock plays, as the follow chose it.
    struct TransportChoice {
        platform::ComPtr<IKQTLShell> node; // null: nothing to play
        bool asItStands = false;           // the alternate timeline or the nesting walk's
        bool topChosen = false;
        bool topNamed = false;
        std::wstring topName;
        bool offsetKnown = false;
        CKQTime offset; // where the current container starts in global time
    };
    static TransportChoice ChooseTransported(const wchar_t* syncPort);
    // On "Project Save State": the timeline announces its output settings again.
    void AnnounceOutputsForSave();
    // The convert command: the files of the context's first argument (a
    // file list) are converted to the project's rate and frame-rate reference.
    HRESULT ConvertAudioFiles(IKQExecContext* context);
    // What one run of the command keeps across its files.
    struct Conversion {
        DWORD projectRate = 48000;
        LONG depth = 24;
        int target = 12;           // the project's frame-rate family
        int ask = 1;               // cleared by "Yes To All"
        int includeReference = 0;
    };
    HRESULT ConvertAudioFile(const std::wstring& file, Conversion& conversion);
    CATBGRenderer* m_conversionRenderer = nullptr; // null: the module's
    PlayState m_play;
    HANDLE m_followed = nullptr; // the event of the followed entry
    std::wstring m_transportedSyncPort;
    std::map<HANDLE, PortEntry> m_ports;
    std::vector<HANDLE> m_portEvents;           // in creation order
    std::map<std::wstring, HANDLE> m_portNames; // names of live ports
    std::wstring m_transportedPort;
    platform::ComPtr<IKQTLShell> m_transportedContainer; // the timeline container played
    float m_inputGains[kMaxInputChannels] = {};
    tagAudioChannelFormat m_inputConfig = DefaultChannelFormat(48000);
    std::map<DWORD, IKQHwAudioInputConfigAdviseSink*> m_inputSinks;
    void TellInputSinks(DWORD exceptKey); // the transport lock is not held
    DWORD InputMask() const;

    // Declared last: they hold the transport lock and count this object.
    CReadAheadCache m_cache;
    CAudioClipTable m_clips{m_cache, static_cast<IKQGeneric*>(this)};
    CAudioMediaStores m_stores{static_cast<IKQGeneric*>(this), m_transportLock, m_clips};
    CAudioRenderManager m_render{*this}; // ends its jobs in the storages
    CHwAudioControlFace m_hwFace{*this};
};

} // namespace sonvar
