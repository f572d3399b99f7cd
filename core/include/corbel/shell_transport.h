// The transport of the clock that matters to a tool: the main timeline's
// clock, followed when the main timeline shell changes, or the clock of the
// viewer that shows the tool's object; and the base of transport controls,
// which turns raw transport notifications and context changes into
// fine-grained notifications.
#pragma once

#include <corbel/com_object.h>
#include <corbel/command_maps.h>
#include <corbel/notifier.h>
#include <corbel/transport_helpers.h>

// A client's sync face is asked for by the command-map client interface's identifier.
inline constexpr const GUID& IID_IKQCmdMapSync = IID_IKQCmdMapClient2;

// What a command-map client gives to hear of the commands a helper sent.
struct IKQCmdMapSync : IUnknown {
    STDMETHOD(ReflectCmd)(REFGUID group, REFGUID command, corbel_host::IKQExecContext* context) PURE;

protected:
    ~IKQCmdMapSync() = default;
};

// The markers of a timeline.
struct IKQEnumTLMarkers;

// Reference counted; binds its transport to the main timeline's clock.
class CKQMainShellTransportHelper : public CKQCOMObject, public CKQBaseTransportHelper, public IKqNotifySink {
public:
    static CKQMainShellTransportHelper* CreateInstance();
    ~CKQMainShellTransportHelper() override;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    // "KQ Timeline Main" changed: the clock follows the new shell.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    HRESULT PropertyChanged(const wchar_t* name, ULONG count, const VARIANT* value);

    HRESULT Init() override;
    HRESULT Term() override;

    HRESULT GetState(KQSyncState* out);
    HRESULT GetContext(KQTransportContext* context);
    HRESULT SetContext(KQTransportContext* context);
    HRESULT GetTime(tagKQTIME* out);
    HRESULT GetTime(double* out);
    // One sink at a time; the same sink again is allowed.
    HRESULT AdviseForTime(IKQTransportNotifySink* sink);
    HRESULT Unadvise(IKQTransportNotifySink* sink);
    HRESULT GetSyncPort(corbel_host::IKQSyncPort** out);

protected:
    CKQMainShellTransportHelper() = default;
    HRESULT RegisterForShellNotifChanges();
    HRESULT UnregisterForShellNotifChanges();
    IKQTransportNotifySink* m_advised = nullptr; // not owned
};

// Chooses the clock by object: the main timeline's when the main viewer
// shows it, else that of the viewer that shows it.
class CKQAnyShellTransportHelper : public CKQMainShellTransportHelper {
public:
    static CKQAnyShellTransportHelper* CreateInstance();

    HRESULT Init() override;
    HRESULT Term() override;
    HRESULT SetObject(unsigned long flags, IUnknown** object);

    BOOL IsRegisteredForShell() const { return m_registered; }

protected:
    CKQAnyShellTransportHelper() = default;

private:
    BOOL m_registered = FALSE;
};

// The base of transport controls. Every OnNotify operation (and
// OnSetMarkerEnum) does nothing here; controls override those they show.
class CKQTransportControlHelper : public CKQBaseTransportHelper {
public:
    ~CKQTransportControlHelper() override;

    HRESULT ReflectCmd(REFGUID group, REFGUID command, corbel_host::IKQExecContext* context) override;
    virtual HRESULT OnSetClock(const wchar_t* name);
    virtual HRESULT OnSetCmdMapSync(IKQCmdMapClient2* client);
    virtual HRESULT OnSetMarkerEnum(IKQEnumTLMarkers* markers);
    virtual HRESULT OnTransportNotify(KQSyncState state, double speed, const tagKQTIME* time);

protected:
    CKQTransportControlHelper();

    virtual HRESULT OnNotifySyncPortNameChanged(const wchar_t* name);
    virtual HRESULT OnNotifyDisplayFormatChanged(tagKQTIMEFORMAT format, double rate);
    virtual HRESULT OnNotifySyncPChange();
    virtual HRESULT OnNotifyOffsetChanged(const CKQTime& offset);
    virtual HRESULT OnNotifyDeviceSpanChanged(const CKQTimeSpan& span);
    virtual HRESULT OnNotifyPlayInOutChanged(const CKQTimeSpan& span);
    virtual HRESULT OnNotifyLoopInOutChanged(const CKQTimeSpan& span);
    virtual HRESULT OnNotifyRecordInOutChanged(const CKQTimeSpan& span);
    virtual HRESULT OnNotifyTime(const CKQTime& time);
    virtual HRESULT OnNotifyPlay(BOOL on);
    virtual HRESULT OnNotifyStop(BOOL on);
    virtual HRESULT OnNotifyPause(BOOL on);
    virtual HRESULT OnNotifyForward(BOOL on);
    virtual HRESULT OnNotifyRewind(BOOL on);
    virtual HRESULT OnNotifySeek(BOOL on);
    virtual HRESULT OnNotifyJogForward(BOOL on);
    virtual HRESULT OnNotifyJogReverse(BOOL on);
    virtual HRESULT OnNotifyLoopState(BOOL on);
    virtual HRESULT OnNotifyShuttle(double speed);
    virtual HRESULT OnNotifyDeviceNameChanged(const wchar_t* name);
    virtual HRESULT OnNotifyFramesDropped(ULONG count);

    // The clock's context with this helper's clock named.
    HRESULT ReadContext(KQTransportContext& context);

    IKQCmdMapSync* m_cmdMapSync = nullptr;
    double m_lastShuttleSpeed = 0.0;
    double m_displayRate = 1.0;
    tagKQTIMEFORMAT m_displayFormat = KQTF_SMPTE_NTSC_NDF;
    KQSyncState m_lastState = 0;
    ULONG m_modeBit = 0;
    KQTransportContext m_context;
};
