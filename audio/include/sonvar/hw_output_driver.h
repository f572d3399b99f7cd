// What every audio HAL driver that is also its own output node shares: one
// reference count and one QueryInterface over the driver and output faces,
// the driver's info record under its name, its format and protocol choice
// over its protocol table, and the output's position, buffer answers and
// notify events under the node's lock. Settings is the node-settings base the
// driver's output keeps (CSonvarHwNodeSettings or one derived from it); the
// driver supplies its device: opening it, the position it has played, its
// buffer figures, and starting, stopping and queueing.
#pragma once

#include <sonvar/hw_driver.h>
#include <sonvar/hw_node_settings.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

template <class Settings> class CSonvarHwOutputDriver : public ISonvarHwDriver, public Settings {
public:
    CSonvarHwOutputDriver(const CSonvarHwOutputDriver&) = delete;
    CSonvarHwOutputDriver& operator=(const CSonvarHwOutputDriver&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_ISonvarHwDriver)
            *out = static_cast<ISonvarHwDriver*>(this);
        else if (riid == IID_ISonvarHwOutput)
            *out = static_cast<ISonvarHwOutput*>(this);
        else
            return QueryOtherFace(riid, out);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    STDMETHODIMP GetDriverInfo(tagSonvarHwDriverInfo* info) override
    {
        if (!info)
            return E_POINTER;
        *info = {};
        info->size = sizeof(tagSonvarHwDriverInfo);
        info->category = KQ_AUDIO_HAL_CATEGORY;
        info->value3 = 1;
        std::copy(m_name.begin(), m_name.end(), info->name);
        return S_OK;
    }

    // The format of the chosen protocol.
    STDMETHODIMP GetDriverFormat(tagSonvarHwDriverFormat* format) override
    {
        if (!format)
            return E_POINTER;
        const tagSonvarHwProtocol& row = m_protocols[m_protocolIndex];
        *format = {};
        format->size = sizeof(tagSonvarHwDriverFormat);
        format->version = kSonvarHwFormatVersion;
        format->inputs = format->inputs2 = static_cast<std::uint16_t>(InputsOf(row));
        format->outputs = static_cast<std::uint16_t>(row.outputs);
        format->unused = 0xFFFF;
        format->caps = row.caps | 0x8u;
        return S_OK;
    }
    STDMETHODIMP GetProtocol(int* kind, int* index) override
    {
        if (!kind || !index)
            return E_POINTER;
        const tagSonvarHwProtocol& row = m_protocols[m_protocolIndex];
        *kind = row.kind;
        *index = row.index;
        return S_OK;
    }
    // Only a protocol of the driver's table can be chosen.
    STDMETHODIMP SetProtocol(int kind, int index) override
    {
        for (std::size_t row = 0; row < m_protocols.size(); ++row) {
            if (m_protocols[row].kind == kind && m_protocols[row].index == index) {
                m_protocolIndex = static_cast<int>(row);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }

    STDMETHODIMP GetPosition(LONGLONG* samples, LONGLONG* startTicks) override
    {
        std::lock_guard hold(this->m_lock);
        if (samples)
            *samples = PositionLocked();
        if (startTicks)
            *startTicks = m_startTicks;
        return S_OK;
    }
    // A running node keeps its position.
    STDMETHODIMP SetPosition(LONGLONG samples) override
    {
        std::lock_guard hold(this->m_lock);
        if (this->m_running)
            return E_UNEXPECTED;
        m_basePosition = samples;
        return S_OK;
    }
    STDMETHODIMP GetBufferInfo(int what, int* value) override
    {
        if (!value)
            return E_POINTER;
        std::lock_guard hold(this->m_lock);
        return BufferInfo(what, value);
    }
    STDMETHODIMP SetNotifyEvent(int what, HANDLE event) override
    {
        std::lock_guard hold(this->m_lock);
        switch (what) {
        case SONVAR_HW_NOTIFY_REFILL: m_refillEvent = event; return S_OK;
        case SONVAR_HW_NOTIFY_OTHER: m_otherEvent = event; return S_OK;
        case SONVAR_HW_NOTIFY_ADVANCE: m_advanceEvent = event; return S_OK;
        default: return E_INVALIDARG;
        }
    }
    STDMETHODIMP Reset() override
    {
        this->Stop();
        return S_OK;
    }
    STDMETHODIMP CommitPrefill() override { return S_OK; }

protected:
    // `name` is the driver's name as its info record gives it (it fits the
    // record's field); `protocols` its table (static, at least one row), of
    // which the first is chosen.
    template <class... SettingsArgs>
    CSonvarHwOutputDriver(std::u16string_view name, std::span<const tagSonvarHwProtocol> protocols,
                          SettingsArgs&&... settings)
        : Settings(std::forward<SettingsArgs>(settings)...), m_name(name), m_protocols(protocols)
    {
    }
    virtual ~CSonvarHwOutputDriver() = default;

    // A face beyond the driver and its output; `*out` is null on entry.
    virtual HRESULT QueryOtherFace(REFIID, void**) { return E_NOINTERFACE; }
    // The input channels the driver's format gives for its chosen protocol.
    virtual std::uint32_t InputsOf(const tagSonvarHwProtocol& row) const { return row.inputs; }
    // The node's position in samples: its base position and what it has played since (the lock is held).
    virtual LONGLONG PositionLocked() const = 0;
    // One of the SONVAR_HW_BUFFER_ figures into `*value` (the lock is held).
    virtual HRESULT BufferInfo(int what, int* value) const = 0;

    // Where the node's position counts from, and the ticks its start was set
    // to (0 while stopped); read without the lock by the node's own clock.
    std::atomic<LONGLONG> m_basePosition{0};
    std::atomic<LONGLONG> m_startTicks{0};
    // The events the node sets (under the lock).
    HANDLE m_refillEvent = nullptr;
    HANDLE m_advanceEvent = nullptr;
    HANDLE m_otherEvent = nullptr;

private:
    std::atomic<LONG> m_refs{1};
    std::u16string_view m_name;
    std::span<const tagSonvarHwProtocol> m_protocols;
    std::atomic<int> m_protocolIndex{0};
};
