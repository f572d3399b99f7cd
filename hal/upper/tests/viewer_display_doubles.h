// What the display tests share: a clock that moves only when the display
// thread sleeps, a viewer display with a gate that holds the display thread
// inside it, and a display owner with no HAL control.
#pragma once

#include "../src/display.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace fennix_test {

inline constexpr int64_t kDisplayTicksPerSecond = 1000000;

// Time moves only when the display sleeps (or the test says so).
struct SleepingDisplayClock {
    std::atomic<int64_t> ticks{1000000};
    void Advance(ULONG ms) { ticks += static_cast<int64_t>(ms) * kDisplayTicksPerSecond / 1000; }
    fennix::DisplayTiming Timing()
    {
        fennix::DisplayTiming t;
        t.now = [this] { return ticks.load(); };
        t.ticksPerSecond = kDisplayTicksPerSecond;
        t.sleep = [this](ULONG ms) { Advance(ms); };
        return t;
    }
};

// A viewer display that accepts every format and keeps what it shows as
// `Picture`s; a derived double says how Display fills them.
template <class Picture> class GatedViewerDisplay : public fennix::IViewerDisplayForVideoHal {
public:
    explicit GatedViewerDisplay(int64_t link) : m_link(link) {}
    virtual ~GatedViewerDisplay() = default;

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG n = --refs;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    STDMETHODIMP_(LONG) IsActive() override { return 1; }
    STDMETHODIMP SetSink(fennix::IVideoHalViewerDisplaySink* s) override
    {
        sink = s;
        return S_OK;
    }
    STDMETHODIMP OpenLink(int64_t* link) override
    {
        *link = m_link;
        return S_OK;
    }
    STDMETHODIMP CloseLink(LONG, LONG, int64_t) override { return S_OK; }
    STDMETHODIMP IsFormatSupported(REFGUID, LONG* out) override
    {
        *out = 1;
        return S_OK;
    }
    STDMETHODIMP SetImageFormat(ULONG w, ULONG h, REFGUID, LONG, LONG) override
    {
        width = w;
        height = h;
        return S_OK;
    }
    STDMETHODIMP SetFormat(LONG, ULONG, ULONG, REFGUID) override { return S_OK; }
    STDMETHODIMP GetLUT(GUID* lut) override
    {
        *lut = GUID{};
        return S_OK;
    }

    bool WaitShown(size_t count)
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return shown.size() >= count; });
    }
    bool WaitEntered()
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return entered; });
    }
    // A closed gate holds the display thread inside the viewer.
    void SetGate(bool closed)
    {
        std::lock_guard hold(m_lock);
        gated = closed;
        m_changed.notify_all();
    }
    std::vector<Picture> Taken()
    {
        std::lock_guard hold(m_lock);
        return shown;
    }

    std::atomic<LONG> refs{1};
    fennix::IVideoHalViewerDisplaySink* sink = nullptr;
    ULONG width = 0;
    ULONG height = 0;

protected:
    // What Display does first: it says it has been entered, then waits while the gate is closed.
    std::unique_lock<std::mutex> EnterDisplay()
    {
        std::unique_lock hold(m_lock);
        entered = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return !gated; });
        return hold;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Picture> shown;

private:
    int64_t m_link;
    bool gated = false;
    bool entered = false;
};

// A display owner with no HAL control that never repaints.
struct QuietDisplayOwner final : fennix::DisplayOwnerFace {
    explicit QuietDisplayOwner(LONG viewerId = 1, LONG missed = 0) : m_viewerId(viewerId), m_missed(missed) {}
    fennix::CFENNIXHwControl* HwControl() override { return nullptr; }
    LONG ViewerId() override { return m_viewerId; }
    LONG UnitsPerSample() override { return 2; }
    BOOL CanRepaint(LONG* missed) override
    {
        if (missed)
            *missed = m_missed;
        return FALSE;
    }
    void Repaint() override {}
    void PostInformation(HRESULT) override {}
    LONG OutputChainMode() override { return chainMode; }
    LONG chainMode = 0;

private:
    LONG m_viewerId;
    LONG m_missed;
};

} // namespace fennix_test
