// The part an output of the audio timeline plays for an external control
// surface: a strip control that reads and writes that output's level and mute
// on the timeline, mirrors them in the mixer view and repeats every change to
// the surface strips that follow the output, except the one that made it.
#pragma once

#include <sonvar/audio_track.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace sonvar {

class CAudioTimeline;

// The timeline's own caller identifier.
constexpr LONG KQSURFACE_CALLER_TIMELINE = 6;
constexpr std::size_t kMaxSurfaceStrips = 128;

class CATExtSurfaceConnector final : public IKQHwStripControl {
public:
    CATExtSurfaceConnector();
    ~CATExtSurfaceConnector();
    CATExtSurfaceConnector(const CATExtSurfaceConnector&) = delete;
    CATExtSurfaceConnector& operator=(const CATExtSurfaceConnector&) = delete;

    // S_FALSE when already connected.
    HRESULT Connect(CAudioTimeline* timeline, int index);
    // S_FALSE when not connected; the registered strips are let go.
    HRESULT Disconnect();
    BOOL IsConnected() const { return m_connected; }
    std::size_t StripCount();
    // The counter the cookies of every connector come from.
    static void SetCookieCounter(ULONG value);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetMute(LONG caller) override;
    STDMETHODIMP GetRecordArm(LONG) override { return 0; }
    STDMETHODIMP GetSolo(LONG) override { return 0; }
    STDMETHODIMP GetName(int length, wchar_t* buffer, LONG caller) override;
    STDMETHODIMP GetSourceChannelCount(LONG caller) override;
    STDMETHODIMP_(float) GetGain(LONG caller) override;
    STDMETHODIMP GetSurroundPan(LONG caller, float* x, float* y, float* divergence, float* lfeDb) override;
    STDMETHODIMP SetMute(BOOL mute, LONG caller) override;
    STDMETHODIMP SetRecordArm(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetSolo(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(const wchar_t*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceChannelCount(ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetGain(float db, LONG caller) override;
    STDMETHODIMP SetSurroundPan(float, float, float, float, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetLevels(const float*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserData(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetUserData(LONG* value) override;
    STDMETHODIMP SetTouched(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnablePan(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP IsPanEnabled(LONG) override { return 0; }
    STDMETHODIMP RegisterStrip(IUnknown* strip, LONG* cookie) override;
    STDMETHODIMP UnregisterStrip(LONG cookie) override;

private:
    ULONG Output() const { return static_cast<ULONG>(m_index); }
    // The registered strips but `caller`, each with a reference for the caller.
    std::vector<IKQHwStripControl*> StripsExcept(LONG caller);
    void ReleaseStrips();

    CAudioTimeline* m_pTimeline = nullptr;
    int m_index = 0;
    std::atomic<LONG> m_refs{0};
    BOOL m_connected = FALSE;
    LONG m_lastMute = 0;
    float m_lastLevel = 0.0f;
    // Each registered strip is held until it unregisters or the output goes.
    std::map<LONG, IKQHwStripControl*> m_strips;
    std::mutex m_lock;
};

} // namespace sonvar
