// The host's sync manager, which no program of this system supplies, as the
// tests stand it in. The Slots classes give every slot of a face a neutral
// answer (reserved slots E_NOTIMPL) for doubles that count their own
// references and override what their test watches; SyncPortDouble and
// SyncManagerDouble are complete doubles that record what they are told and
// answer what the test sets.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/transport_helpers.h>
#include <tovaline_testing/com_doubles.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tovaline_test {

#define TOVALINE_SYNC_RESERVED(name)                                                                                   \
    STDMETHODIMP name() override                                                                                       \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

class SyncPortSlots : public corbel_host::IKQSyncPort {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    TOVALINE_SYNC_RESERVED(Reserved3)
    TOVALINE_SYNC_RESERVED(Reserved4)
    TOVALINE_SYNC_RESERVED(Reserved5)
    TOVALINE_SYNC_RESERVED(Reserved6)
    TOVALINE_SYNC_RESERVED(Reserved7)
    TOVALINE_SYNC_RESERVED(Reserved8)
    TOVALINE_SYNC_RESERVED(Reserved9)
    STDMETHODIMP LeavePort() override { return S_OK; }
    TOVALINE_SYNC_RESERVED(Reserved11)
    TOVALINE_SYNC_RESERVED(Reserved12)
    TOVALINE_SYNC_RESERVED(Reserved13)
    STDMETHODIMP SetOffset(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP SetTimeFormat(tagKQTIMEFORMAT, double) override { return S_OK; }
    STDMETHODIMP SetNotifyEvent(HANDLE) override { return S_OK; }
    STDMETHODIMP NotifyAt(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP SetNotifyStates(KQSyncState) override { return S_OK; }
    STDMETHODIMP NotifyIn(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP StopNotifyIn() override { return S_OK; }
    STDMETHODIMP_(const wchar_t*) GetName() override { return L""; }
    STDMETHODIMP_(KQSyncState) GetState() override { return 0; }
    STDMETHODIMP GetTime(tagKQTIME* time) override { return Zero(time); }
    STDMETHODIMP_(double) GetSpeed() override { return 0.0; }
    STDMETHODIMP GetOffset(tagKQTIME* offset) override { return Zero(offset); }
    TOVALINE_SYNC_RESERVED(Reserved26)
    STDMETHODIMP_(KQSyncState) GetNotificationState() override { return 0; }
    STDMETHODIMP Ready(KQSyncState) override { return S_OK; }
    TOVALINE_SYNC_RESERVED(Reserved29)
    STDMETHODIMP_(KQSyncScrubState) GetScrubState() override { return 0; }
    TOVALINE_SYNC_RESERVED(Reserved31)
    TOVALINE_SYNC_RESERVED(Reserved32)
    TOVALINE_SYNC_RESERVED(Reserved33)
    TOVALINE_SYNC_RESERVED(Reserved34)
    TOVALINE_SYNC_RESERVED(Reserved35)
    TOVALINE_SYNC_RESERVED(Reserved36)
    TOVALINE_SYNC_RESERVED(Reserved37)
    TOVALINE_SYNC_RESERVED(Reserved38)
    TOVALINE_SYNC_RESERVED(Reserved39)
    STDMETHODIMP ReportState(KQSyncState) override { return S_OK; }
    STDMETHODIMP SetTime(const tagKQTIME*) override { return S_OK; }
    TOVALINE_SYNC_RESERVED(Reserved42)
    TOVALINE_SYNC_RESERVED(Reserved43)
    STDMETHODIMP_(LONG) MustEndScrub() override { return 0; }
    STDMETHODIMP GetPlayTime(tagKQTIME* time) override { return Zero(time); }
    TOVALINE_SYNC_RESERVED(Reserved46)
    TOVALINE_SYNC_RESERVED(Reserved47)
    STDMETHODIMP ReportPlayed(ULONG, LONGLONG) override { return S_OK; }

protected:
    virtual ~SyncPortSlots() = default;
    static HRESULT Zero(tagKQTIME* time);
};

class SyncPortManagerSlots : public corbel_host::IKqSyncPortManager {
public:
    TOVALINE_SYNC_RESERVED(Reserved4)
    STDMETHODIMP GetCurrentSeconds(double* seconds) override;

protected:
    virtual ~SyncPortManagerSlots() = default;
};

class TransportSlots : public IKQTransport {
public:
    STDMETHODIMP AdviseForTime(const wchar_t*, IKQTransportNotifySink*, ULONG) override { return S_OK; }
    STDMETHODIMP Unadvise(IKQTransportNotifySink*) override { return S_OK; }
    STDMETHODIMP SetContext(KQTransportContext*) override { return S_OK; }
    STDMETHODIMP GetContext(KQTransportContext*) override { return E_NOTIMPL; }
    TOVALINE_SYNC_RESERVED(Reserved7)
    STDMETHODIMP GetState(const wchar_t*, KQSyncState* state) override;
    TOVALINE_SYNC_RESERVED(Reserved9)
    STDMETHODIMP GetDeviceName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    TOVALINE_SYNC_RESERVED(Reserved11)
    TOVALINE_SYNC_RESERVED(Reserved12)
    TOVALINE_SYNC_RESERVED(Reserved13)
    STDMETHODIMP Seek(const tagKQTIME*, ULONG) override { return S_OK; }
    STDMETHODIMP Subscribe(IUnknown*, ULONG) override { return S_OK; }
    TOVALINE_SYNC_RESERVED(Reserved16)
    STDMETHODIMP Unsubscribe(IUnknown*) override { return S_OK; }
    TOVALINE_SYNC_RESERVED(Reserved18)
    TOVALINE_SYNC_RESERVED(Reserved19)
    TOVALINE_SYNC_RESERVED(Reserved20)
    TOVALINE_SYNC_RESERVED(Reserved21)
    TOVALINE_SYNC_RESERVED(Reserved22)
    TOVALINE_SYNC_RESERVED(Reserved23)
    TOVALINE_SYNC_RESERVED(Reserved24)
    TOVALINE_SYNC_RESERVED(Reserved25)
    TOVALINE_SYNC_RESERVED(Reserved26)
    TOVALINE_SYNC_RESERVED(Reserved27)
    STDMETHODIMP GetTransportTime(tagKQTIME* time) override;
    TOVALINE_SYNC_RESERVED(Reserved29)
    STDMETHODIMP GetTransportState(DWORD* state) override;
    TOVALINE_SYNC_RESERVED(Reserved31)
    STDMETHODIMP GetRateAndFormat(double*, tagKQTIMEFORMAT*) override { return E_NOTIMPL; }
    TOVALINE_SYNC_RESERVED(Reserved33)
    TOVALINE_SYNC_RESERVED(Reserved34)
    TOVALINE_SYNC_RESERVED(Reserved35)
    TOVALINE_SYNC_RESERVED(Reserved36)
    TOVALINE_SYNC_RESERVED(Reserved37)
    STDMETHODIMP GetSpeedPort(corbel_host::IKQSyncPort** out) override;

protected:
    virtual ~TransportSlots() = default;
};

#undef TOVALINE_SYNC_RESERVED

// A sync port that keeps what it is told and answers what the test sets.
class SyncPortDouble final : public OwnedDouble<SyncPortSlots> {
public:
    explicit SyncPortDouble(std::wstring portName = L"") : name(std::move(portName)) {}

    STDMETHODIMP LeavePort() override;
    STDMETHODIMP SetOffset(const tagKQTIME* time) override;
    STDMETHODIMP SetTimeFormat(tagKQTIMEFORMAT format, double rate) override;
    STDMETHODIMP SetNotifyEvent(HANDLE handle) override;
    STDMETHODIMP SetNotifyStates(KQSyncState states) override;
    STDMETHODIMP_(const wchar_t*) GetName() override { return name.c_str(); }
    STDMETHODIMP_(KQSyncState) GetState() override;
    STDMETHODIMP GetTime(tagKQTIME* time) override { return Seconds(time, seconds); }
    STDMETHODIMP_(double) GetSpeed() override;
    STDMETHODIMP GetOffset(tagKQTIME* time) override { return Seconds(time, offset); }
    STDMETHODIMP ReportState(KQSyncState reported) override;
    STDMETHODIMP SetTime(const tagKQTIME* time) override;
    STDMETHODIMP_(LONG) MustEndScrub() override;
    STDMETHODIMP GetPlayTime(tagKQTIME* time) override { return Seconds(time, playSeconds); }
    STDMETHODIMP ReportPlayed(ULONG kind, LONGLONG count) override;

    // Runs `read` under the double's lock, for a test reading what a client
    // on another thread is telling the double.
    template <typename Read> auto Locked(Read read)
    {
        std::lock_guard hold(m_lock);
        return read();
    }

    // Set by the test, read by the client.
    std::wstring name;
    KQSyncState state = 0;
    double seconds = 0.0;
    double speed = 0.0;
    double playSeconds = 0.0;
    LONG endScrub = 0;
    // Told by the client.
    int leaves = 0;
    double offset = 0.0;
    tagKQTIMEFORMAT timeFormat = static_cast<tagKQTIMEFORMAT>(0);
    double timeRate = 0.0;
    HANDLE event = nullptr;
    KQSyncState notifyStates = 0;
    std::vector<KQSyncState> reports;
    std::vector<double> setTimes;
    std::vector<std::pair<ULONG, LONGLONG>> played;

private:
    HRESULT Seconds(tagKQTIME* time, double value);
    std::mutex m_lock;
};

// The sync manager as a generic object: one port per name, a transport with
// a time, state, rate and speed port, and its subscribers.
class SyncManagerDouble final : public OwnedDouble<IKQGeneric, SyncPortManagerSlots, TransportSlots> {
public:
    ~SyncManagerDouble() override;

    // Installs the double as the process's sync manager (the generic-object
    // table holds its own reference).
    HRESULT Install() { return KQSetGenericObject(CLSID_KQSyncManager, FALSE, static_cast<IKQGeneric*>(this)); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    STDMETHODIMP OpenSyncPort(const wchar_t* portName, corbel_host::IKQSyncPort** out) override;
    STDMETHODIMP GetCurrentSeconds(double* seconds) override;

    STDMETHODIMP Seek(const tagKQTIME* time, ULONG flags) override;
    STDMETHODIMP Subscribe(IUnknown* sink, ULONG flag) override;
    STDMETHODIMP Unsubscribe(IUnknown* sink) override;
    STDMETHODIMP GetTransportTime(tagKQTIME* time) override;
    STDMETHODIMP GetTransportState(DWORD* state) override;
    STDMETHODIMP GetRateAndFormat(double* rate, tagKQTIMEFORMAT* format) override;
    STDMETHODIMP GetSpeedPort(corbel_host::IKQSyncPort** out) override;

    // Tells every subscriber of a transport change, as the host would.
    void Notify(KQSyncState state, double speed, double seconds);
    // The port of a name, made on first use; the manager keeps it.
    SyncPortDouble& Port(const std::wstring& portName);
    // Makes the transport's speed port, whose GetSpeed is `speed`.
    void SetSpeed(double speed);
    std::size_t SubscriberCount();

    // Set by the test.
    bool refusePorts = false;
    double currentSeconds = 0.0;
    double transportSeconds = 0.0;
    DWORD transportState = KQSYNC_STOPPED;
    double displayRate = 1.0;
    tagKQTIMEFORMAT displayFormat = static_cast<tagKQTIMEFORMAT>(0);
    // Told by the client.
    std::vector<std::pair<double, ULONG>> seeks;
    std::vector<std::pair<IUnknown*, ULONG>> subscribers;

private:
    SyncPortDouble* PortLocked(const std::wstring& portName);
    std::mutex m_lock;
    std::map<std::wstring, SyncPortDouble*> ports;
    SyncPortDouble* speedPort = nullptr;
};

} // namespace tovaline_test
