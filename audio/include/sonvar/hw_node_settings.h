// The clock, channel-mask and rate settings every audio HAL node keeps alike,
// for a node's implementation to derive from. The lock guards the node's
// whole state; a running node keeps its mask and rate.
#pragma once

#include <sonvar/hw_driver.h>

#include <kestral/time_value.h>

#include <atomic>
#include <mutex>

template <class Face> class CSonvarHwNodeSettings : public Face {
public:
    STDMETHODIMP GetTimeFormat(double* ticksPerSecond, int* value) override
    {
        if (!ticksPerSecond || !value)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        *ticksPerSecond = m_ticksPerSecond;
        *value = m_timeValue;
        return S_OK;
    }
    // The format's ticks per second are what the node reports back.
    STDMETHODIMP SetTimeFormat(int format, int value) override
    {
        const double ticks = CKQTime(static_cast<tagKQTIMEFORMAT>(format), 0.0).GetTicksPerSecond();
        std::lock_guard hold(m_lock);
        m_ticksPerSecond = ticks;
        m_timeValue = value;
        return S_OK;
    }
    STDMETHODIMP GetChannelMask(DWORD mask[2]) override
    {
        if (!mask)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        mask[0] = m_mask[0];
        mask[1] = m_mask[1];
        return S_OK;
    }
    STDMETHODIMP SetChannelMask(DWORD low, DWORD high) override
    {
        std::lock_guard hold(m_lock);
        if (m_running)
            return E_UNEXPECTED;
        m_mask[0] = low;
        m_mask[1] = high;
        return S_OK;
    }
    STDMETHODIMP GetSampleRate(DWORD* rate) override
    {
        if (!rate)
            return E_POINTER;
        *rate = m_rate;
        return S_OK;
    }
    STDMETHODIMP SetSampleRate(DWORD rate) override
    {
        if (!TakesRate(rate))
            return E_INVALIDARG;
        std::lock_guard hold(m_lock);
        if (m_running && rate != m_rate)
            return E_UNEXPECTED;
        m_rate = rate;
        return S_OK;
    }

protected:
    CSonvarHwNodeSettings(DWORD mask, int timeValue) : m_mask{mask, 0}, m_timeValue(timeValue) {}
    virtual ~CSonvarHwNodeSettings() = default;

    // Whether the node plays at `rate`; by default at any rate.
    virtual bool TakesRate(DWORD) const { return true; }

    mutable std::mutex m_lock;
    // Read without the lock by a node's own clock.
    std::atomic<DWORD> m_rate{48000};
    std::atomic<bool> m_running{false};
    DWORD m_mask[2];
    double m_ticksPerSecond = 1.0;
    int m_timeValue;
};
