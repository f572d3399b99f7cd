// The one object of the process that listens to the transport and hands each
// of its changes to the tracks registered with it. It is subscribed to the
// sync manager's transport exactly while it has tracks.
#pragma once

#include <sonvar/audio_track.h>

#include <corbel/transport_helpers.h>

#include <atomic>
#include <map>
#include <mutex>

namespace sonvar {

constexpr std::size_t kMaxAnimUpdateSinks = 132;
// 0x800705AA: no room for another registration.
constexpr HRESULT KQ_E_NO_MORE_SINKS = static_cast<HRESULT>(0x800705AAu);

class CAudioAnimUpdate final : public IKQAnimUpdateServer, public IKQTransportNotifySink {
public:
    CAudioAnimUpdate();
    ~CAudioAnimUpdate();
    CAudioAnimUpdate(const CAudioAnimUpdate&) = delete;
    CAudioAnimUpdate& operator=(const CAudioAnimUpdate&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP RegisterSink(IUnknown* sink) override;
    STDMETHODIMP UnregisterSink(IUnknown* sink) override;
    STDMETHODIMP TransportNotify(KQSyncState state, double speed, const tagKQTIME* time) override;

    std::size_t SinkCount();

private:
    IUnknown* Identity() { return static_cast<IKQAnimUpdateServer*>(this); }

    std::atomic<LONG> m_refs{1};
    std::recursive_mutex m_lock;
    std::map<IUnknown*, IKQAnimUpdateSink*> m_sinks; // no references: tracks unregister before they go
    IKQTransport* m_pSyncManager = nullptr;
    bool m_subscribed = false;
    BOOL m_moduleLocked = FALSE;
};

} // namespace sonvar
