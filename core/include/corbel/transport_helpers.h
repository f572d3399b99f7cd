// Clients of the host's playback clocks. Each viewer and the main timeline
// have a named clock (a sync port) kept by the host's sync manager.
// CKQSyncPortHelper opens a clock, asks it for its time and state and gets
// its wake-ups on the main thread through the framework; the transport
// helper sends transport commands (play, stop, shuttle, seek, spans...) to
// the clock it is bound to through the host's command-map server.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/host_framework.h>
#include <corbel/ro_string.h>
#include <corbel/variant.h>
#include <kestral/time_span.h>

// The state bits of a clock.
using KQSyncState = ULONG;
constexpr KQSyncState KQSYNC_STOPPED = 0x1;
constexpr KQSyncState KQSYNC_PLAYING = 0x4;
constexpr KQSyncState KQSYNC_PLAYING_10 = 0x10;
constexpr KQSyncState KQSYNC_SHUTTLING = 0x40;
constexpr KQSyncState KQSYNC_PLAYING_MASK = 0x54;
constexpr KQSyncState KQSYNC_JOGGING = 0x200;
constexpr KQSyncState KQSYNC_PAUSED = 0x800;
constexpr KQSyncState KQSYNC_SEEKING = 0x2000;
constexpr KQSyncState KQSYNC_CONTEXT_CHANGED = 0x8000;
constexpr KQSyncState KQSYNC_RESET = 0x40000;
constexpr KQSyncState KQSYNC_FRAMES_DROPPED = 0x80000;

using KQSyncScrubState = LONG;

// The sync manager: a generic object.
// {7C607920-8022-11CE-85B7-00AA006294A2}
DEFINE_GUID(CLSID_KQSyncManager, 0x7C607920, 0x8022, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);
// The sync manager's transport interface.
// {975F8F60-6A21-11CF-AF66-524153480001}
DEFINE_GUID(IID_IKQTransport, 0x975F8F60, 0x6A21, 0x11CF, 0xAF, 0x66, 0x52, 0x41, 0x53, 0x48, 0x00, 0x01);
// The group of the transport commands.
// {96945DD5-9430-11D2-8D7D-00A0C982A75A}
DEFINE_GUID(KQCMDGROUP_TRANSPORT, 0x96945DD5, 0x9430, 0x11D2, 0x8D, 0x7D, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);

namespace corbel_host {

// The command-map server and its execution contexts are the one declaration of
// corbel/command_maps.h; the transport sets positional arguments (SetParam).
using ::IKQCmdMapServer2;
using ::IKQExecContext;

// {0C62C412-7F62-11CE-85B7-00AA006294A2}
DEFINE_GUID(IID_IKqSyncPortManager, 0x0C62C412, 0x7F62, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);

// A clock of the sync manager. Slots 3 to 13 are the manager's own, except
// slot 10, which a client calls when it leaves the port or its playback ends.
struct IKQSyncPort : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(LeavePort)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(Reserved13)() PURE;
    STDMETHOD(SetOffset)(const tagKQTIME* offset) PURE;
    STDMETHOD(SetTimeFormat)(tagKQTIMEFORMAT format, double rate) PURE;
    STDMETHOD(SetNotifyEvent)(HANDLE event) PURE;
    STDMETHOD(NotifyAt)(const tagKQTIME* time) PURE;
    STDMETHOD(SetNotifyStates)(KQSyncState states) PURE;
    STDMETHOD(NotifyIn)(const tagKQTIME* delay) PURE;
    STDMETHOD(StopNotifyIn)() PURE;
    STDMETHOD_(const wchar_t*, GetName)() PURE;
    STDMETHOD_(KQSyncState, GetState)() PURE;
    STDMETHOD(GetTime)(tagKQTIME* time) PURE;
    // The play speed; below 0 plays backwards.
    STDMETHOD_(double, GetSpeed)() PURE;
    STDMETHOD(GetOffset)(tagKQTIME* offset) PURE;
    STDMETHOD(Reserved26)() PURE;
    STDMETHOD_(KQSyncState, GetNotificationState)() PURE;
    STDMETHOD(Ready)(KQSyncState state) PURE;
    STDMETHOD(Reserved29)() PURE;
    STDMETHOD_(KQSyncScrubState, GetScrubState)() PURE;
    STDMETHOD(Reserved31)() PURE;
    STDMETHOD(Reserved32)() PURE;
    STDMETHOD(Reserved33)() PURE;
    STDMETHOD(Reserved34)() PURE;
    STDMETHOD(Reserved35)() PURE;
    STDMETHOD(Reserved36)() PURE;
    STDMETHOD(Reserved37)() PURE;
    STDMETHOD(Reserved38)() PURE;
    STDMETHOD(Reserved39)() PURE;
    // The client acknowledges a state it was told of.
    STDMETHOD(ReportState)(KQSyncState state) PURE;
    STDMETHOD(SetTime)(const tagKQTIME* time) PURE;
    STDMETHOD(Reserved42)() PURE;
    STDMETHOD(Reserved43)() PURE;
    // 1 when a scrub must end now.
    STDMETHOD_(LONG, MustEndScrub)() PURE;
    // The position a client starts playing or scrubbing from.
    STDMETHOD(GetPlayTime)(tagKQTIME* time) PURE;
    STDMETHOD(Reserved46)() PURE;
    STDMETHOD(Reserved47)() PURE;
    // What a client has done of its playback; kind 2: `count` samples played.
    STDMETHOD(ReportPlayed)(ULONG kind, LONGLONG count) PURE;

protected:
    ~IKQSyncPort() = default;
};

struct IKqSyncPortManager : IUnknown {
    STDMETHOD(OpenSyncPort)(const wchar_t* name, IKQSyncPort** out) PURE;
    STDMETHOD(Reserved4)() PURE;
    // The manager's clock, in seconds.
    STDMETHOD(GetCurrentSeconds)(double* seconds) PURE;

protected:
    ~IKqSyncPortManager() = default;
};

} // namespace corbel_host

// Told of a clock's state and time.
// {7265AE91-1263-11D0-A520-00A02419032E}
DEFINE_GUID(IID_IKQTransportNotifySink, 0x7265AE91, 0x1263, 0x11D0, 0xA5, 0x20, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);

struct IKQTransportNotifySink : IUnknown {
    STDMETHOD(TransportNotify)(KQSyncState state, double speed, const tagKQTIME* time) PURE;

protected:
    ~IKQTransportNotifySink() = default;
};

// The transport state of a clock as the sync manager exchanges it. The size
// field holds the record's version tag, 448.
struct KQTransportContext {
    ULONG cbSize;
    ULONG dwFlags;
    tagKQTIMESPAN tsDevice;
    tagKQTIMESPAN tsPlay;
    tagKQTIMESPAN tsLoop;
    tagKQTIMESPAN tsRecord;
    tagKQTIME tCurrent;
    tagKQTIME tOffset;
    LONG lLoopState;
    ULONG dwUnused1;
    ULONG dwModeFlags;
    tagKQTIMEFORMAT displayFormat;
    double dDisplayRate;
    BYTE unused2[8];
    wchar_t szClockName[84];
};
constexpr ULONG KQTRANSPORTCONTEXT_SIZE = 448;
// Validity flags of KQTransportContext.
constexpr ULONG KQTC_DEVICE_SPAN = 0x1;
constexpr ULONG KQTC_PLAY_SPAN = 0x2;
constexpr ULONG KQTC_LOOP_SPAN = 0x4;
constexpr ULONG KQTC_RECORD_SPAN = 0x8;
constexpr ULONG KQTC_LOOP_STATE_IGNORED = 0x20;
constexpr ULONG KQTC_OFFSET = 0x80;
constexpr ULONG KQTC_MODE_FLAGS = 0x100;
constexpr ULONG KQTC_DISPLAY_FORMAT = 0x200;
constexpr ULONG KQTC_CLOCK_NAME = 0x1000;
constexpr ULONG KQTC_VALID = 0x40000000;

// The sync manager's transport interface. The slots not named here are the
// manager's own.
struct IKQTransport : IUnknown {
    STDMETHOD(AdviseForTime)(const wchar_t* clock, IKQTransportNotifySink* sink, ULONG kind) PURE;
    STDMETHOD(Unadvise)(IKQTransportNotifySink* sink) PURE;
    STDMETHOD(SetContext)(KQTransportContext* context) PURE;
    STDMETHOD(GetContext)(KQTransportContext* context) PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(GetState)(const wchar_t* clock, KQSyncState* state) PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(GetDeviceName)(wchar_t* name, ULONG capacity) PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(Reserved13)() PURE;
    // Moves the transport; `flags` 1.
    STDMETHOD(Seek)(const tagKQTIME* time, ULONG flags) PURE;
    // `sink` answers IKQTransportNotifySink, told of every change until unsubscribed.
    STDMETHOD(Subscribe)(IUnknown* sink, ULONG flag) PURE;
    STDMETHOD(Reserved16)() PURE;
    STDMETHOD(Unsubscribe)(IUnknown* sink) PURE;
    STDMETHOD(Reserved18)() PURE;
    STDMETHOD(Reserved19)() PURE;
    STDMETHOD(Reserved20)() PURE;
    STDMETHOD(Reserved21)() PURE;
    STDMETHOD(Reserved22)() PURE;
    STDMETHOD(Reserved23)() PURE;
    STDMETHOD(Reserved24)() PURE;
    STDMETHOD(Reserved25)() PURE;
    STDMETHOD(Reserved26)() PURE;
    STDMETHOD(Reserved27)() PURE;
    STDMETHOD(GetTransportTime)(tagKQTIME* time) PURE;
    STDMETHOD(Reserved29)() PURE;
    // KQSyncState bits.
    STDMETHOD(GetTransportState)(DWORD* state) PURE;
    STDMETHOD(Reserved31)() PURE;
    STDMETHOD(GetRateAndFormat)(double* rate, tagKQTIMEFORMAT* format) PURE;
    STDMETHOD(Reserved33)() PURE;
    STDMETHOD(Reserved34)() PURE;
    STDMETHOD(Reserved35)() PURE;
    STDMETHOD(Reserved36)() PURE;
    STDMETHOD(Reserved37)() PURE;
    // The port whose GetSpeed is the play speed, with a reference.
    STDMETHOD(GetSpeedPort)(corbel_host::IKQSyncPort** out) PURE;

protected:
    ~IKQTransport() = default;
};

// One clock of the sync manager, its wake-ups routed by the framework to a
// sink on the main thread.
class CKQSyncPortHelper {
public:
    CKQSyncPortHelper() = default;
    CKQSyncPortHelper(const CKQSyncPortHelper&) = delete;
    CKQSyncPortHelper& operator=(const CKQSyncPortHelper&) = delete;
    ~CKQSyncPortHelper();

    // Leaves no half-open port behind.
    HRESULT OpenPort(const wchar_t* name);
    HRESULT ClosePort();
    HRESULT SetNotifySink(IUnknown* sink);
    HRESULT SetNotifyStates(KQSyncState states);
    HRESULT NotifyAt(const CKQTime& time);
    HRESULT NotifyIn(const CKQTime& delay);
    HRESULT StopNotifyIn();
    HRESULT SetOffset(const CKQTime& offset);
    HRESULT SetTimeFormat(tagKQTIMEFORMAT format, double rate);
    HRESULT Ready(KQSyncState state);

    // Neutral answers without a port: null, 0, 0, 1 and zero seconds.
    const wchar_t* GetName() const;
    KQSyncState GetState() const;
    KQSyncState GetNotificationState() const;
    KQSyncScrubState GetScrubState() const;
    CKQTime GetTime() const;
    CKQTime GetOffset() const;

    corbel_host::IKQSyncPort* GetSyncPort() const { return m_port; }
    HANDLE GetNTEvent();

private:
    HRESULT RegisterNotifySink();
    HRESULT UnregisterNotifySink();

    corbel_host::IKQSyncPort* m_port = nullptr;
    HANDLE m_event = nullptr;
    corbel_host::IKqFramework* m_framework = nullptr;
    KQSyncState m_states = 0;
    IUnknown* m_sink = nullptr; // not owned
};

// Sends transport commands to the clock it is bound to.
class CKQBaseTransportHelper {
public:
    // The longest clock name.
    static constexpr std::size_t MaxClockName = 80;

    CKQBaseTransportHelper() = default;
    // A copy holds its own references to the same interfaces.
    CKQBaseTransportHelper(const CKQBaseTransportHelper& other);
    CKQBaseTransportHelper& operator=(const CKQBaseTransportHelper& other);
    virtual ~CKQBaseTransportHelper();

    virtual HRESULT Init();
    virtual HRESULT Term();
    virtual BOOL IsInitialized() const { return m_initialized; }
    // E_INVALIDARG (the name kept) for a name longer than 80 characters; null clears it.
    virtual HRESULT SetClock(const wchar_t* name);
    // Called after every command that was executed.
    virtual HRESULT ReflectCmd(REFGUID group, REFGUID command, corbel_host::IKQExecContext* context);

    const wchar_t* GetClock() const { return m_clock; }

    HRESULT CmdSendCmd(REFGUID command, corbel_host::IKQExecContext* context);
    HRESULT CmdPlay();
    HRESULT CmdPlayEx(int a, int b);
    HRESULT CmdPlayEx(unsigned long value);
    HRESULT CmdStop();
    HRESULT CmdStopEx(unsigned long value);
    HRESULT CmdPause();
    HRESULT CmdRewind();
    HRESULT CmdFForward();
    HRESULT CmdJogForward(long frames);
    HRESULT CmdJogReverse(long frames);
    HRESULT CmdSetLoopState(int on);
    HRESULT CmdShuttle(double speed);
    HRESULT CmdSeek(double seconds, KQSyncScrubState scrub);
    HRESULT CmdSetMediaSpan(const CKQTimeSpan& span);
    HRESULT CmdSetLoopSpan(const CKQTimeSpan& span);
    HRESULT CmdSetPlaySpan(const CKQTimeSpan& span);
    HRESULT CmdSetRecordSpan(const CKQTimeSpan& span);
    HRESULT CmdSetIn();
    HRESULT CmdSetOut();
    HRESULT CmdClearIn();
    HRESULT CmdClearOut();
    HRESULT CmdClearInOut();
    HRESULT CmdGotoIn();
    HRESULT CmdGotoOut();

protected:
    IKQTransport* GetTransport() const { return m_transport; }

private:
    // A command with arguments 1 and 2 (either may be null).
    HRESULT SendWithArguments(REFGUID command, const KQVARIANT* first, const KQVARIANT* second);
    HRESULT SendSpan(REFGUID command, const CKQTimeSpan& span);

    CKQROString m_clock;
    corbel_host::IKQCmdMapServer2* m_cmdMap = nullptr;
    IKQTransport* m_transport = nullptr;
    BOOL m_initialized = FALSE;
};
