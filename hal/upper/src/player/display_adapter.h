// The player's view of the display node: its play states, positions and
// counters, and the start and stop of its output, answered by the display
// and its display thread.
#pragma once

#include "display.h"
#include "player/player.h"

namespace fennix {

class CFENNIXPlayerDisplay final : public PlayerDisplayFace {
public:
    explicit CFENNIXPlayerDisplay(CFENNIXDisplay* display) : m_display(display) {}

    HRESULT SetPlayState(LONG state) override;
    HRESULT GetDisplayPosition(DWORD* dropped, DWORD* displayed, DWORD* queued, int64_t* current) override;
    HRESULT SetUpdateMode(BOOL flag) override;
    void Suspend() override { m_display->Suspend(); }
    void Resume() override { m_display->Resume(); }
    HRESULT SetDisplayFields(LONG mode) override { return m_display->SetDisplayFields(mode); }
    LONG GetDisplayFields() override { return m_display->DisplayFields(); }
    HRESULT SetFormats(const tagKQHwVideoFormat& video, const tagKQHwVideoStorageFormat& storage) override;
    HRESULT StartOutput(int64_t position, BOOL freeRun) override;
    HRESULT StopOutput(BOOL first, BOOL second) override;
    BOOL IsRunning() override;
    LONG Latency() override { return m_display->GetTotalLatency(); }
    BOOL IsReady() override { return m_display->IsShowing() ? TRUE : FALSE; }
    BOOL LowerOutputEnabled() override { return m_lowerEnabled ? TRUE : FALSE; }
    void EnableLowerOutput(BOOL enable) override;
    HRESULT SetSpeed(double speed, int64_t origin) override;
    HRESULT WaitShown() override;
    void ClearSampleCounter() override { m_display->ClearDisplayLatency(); }

private:
    CFENNIXDisplay* m_display;
    bool m_lowerEnabled = false;
    bool m_started = false;
};

} // namespace fennix
