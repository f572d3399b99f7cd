// The audio input monitor: one narrow strip per active input channel of the
// audio hardware (up to eight) with a live level meter and, when the hardware
// sets input gains, a gain fader and its readout; a placeholder picture while
// no input is active. The audio control reports the input configuration to
// the monitor's advise sink from any thread; everything that touches windows
// happens in a queued call on the monitor's thread.
#pragma once

#include "channel_format.h"

#include <corbel/notifier.h>
#include <platform/com.h>

#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QLabel;
class QLineEdit;
class QScrollBar;
class QTimer;
struct IKQFader;
struct IKQVuMeter;

namespace sonvar {

class SonvarControl;

// What a gain readout says for a gain.
std::wstring KQGainReadout(float gain);

class CMonViewCtrl;

// The picture the monitor shows while no input is active (dialog 421).
class CNoMon : public QWidget {
public:
    explicit CNoMon(QWidget* parent);
};

class CInpMonV : public QWidget {
public:
    CInpMonV(CMonViewCtrl* owner, QWidget* parent, bool expanded);
    ~CInpMonV() override;
    CInpMonV(const CInpMonV&) = delete;
    CInpMonV& operator=(const CInpMonV&) = delete;

    virtual BOOL OnInitDialog();
    virtual void SetChannelGain(float) {}
    virtual float GetChannelGain() const { return 0.0f; }
    void SetChannel(int index, const std::wstring& label);
    int Channel() const { return m_channel; }
    QString Label() const;
    void ShowLevel(double db);
    HRESULT ConfigureMeter();
    IKQVuMeter* Meter() const { return m_pMeter; }
    HWND Window() const { return m_hWnd; }
    HWND Item(int id) const;

protected:
    virtual LRESULT OnControlNotify(UINT, int) { return 0; }

    CMonViewCtrl* m_pOwner;
    HWND m_hWnd = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

private:
    class XKqNotifySink : public IKqNotifySink {
    public:
        explicit XKqNotifySink(CInpMonV* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    private:
        CInpMonV* m_pThis;
    };

    QLineEdit* m_label = nullptr;
    int m_channel = -1;
    IKQVuMeter* m_pMeter = nullptr;
    int m_meterId;
    bool m_registered = false;
    XKqNotifySink m_xNotifySink{this};
};

class CInpMonVEx final : public CInpMonV {
public:
    CInpMonVEx(CMonViewCtrl* owner, QWidget* parent);
    ~CInpMonVEx() override;

    BOOL OnInitDialog() override;
    void SetChannelGain(float gain) override;
    float GetChannelGain() const override { return m_gain; }
    QString Readout() const;
    IKQFader* Fader() const { return m_pFader; }

protected:
    LRESULT OnControlNotify(UINT controlId, int code) override;

private:
    void ShowReadout();

    float m_gain = 0.0f;
    IKQFader* m_pFader = nullptr;
    QLabel* m_readout = nullptr;
};

class CMonViewCtrl : public QWidget {
public:
    explicit CMonViewCtrl(QWidget* parent = nullptr);
    ~CMonViewCtrl() override;

    // Takes the audio control (made when there is none; without one only the
    // placeholder shows), reads its hardware's inputs and advises it.
    HRESULT Create();
    // Stops advising and lets the control go.
    HRESULT Destroy();
    // 4 shown, 3 hidden.
    HRESULT Activate(ULONG state);
    // The advise sink's call; any thread.
    HRESULT OnInputConfigChanged(BOOL monitoring, const tagAudioChannelFormat* format, const float* gains);
    void RebuildStrips();
    // One tick of the meter timer.
    void OnMeterTimer();
    // A strip's fader moved.
    void OnStripGain(int channel, float gain);

    int ChannelCount() const { return m_channelCount; }
    DWORD ChannelMask() const { return m_channelMask; }
    CInpMonV* Strip(int channel) const { return m_strips[channel]; }
    QWidget* Placeholder() const { return m_placeholder; }
    bool TimerRunning() const;
    // The monitor's key with the audio control.
    DWORD Key() const { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(this)); }
    IKQHwAudioInputConfigAdviseSink* ConfigSink() { return &m_xHalCfgNtfy; }
    float Gain(int channel) const { return m_gains[channel]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlacePlaceholder();
    void UpdateScrollRange();
    void StartTimer(bool run);

    class XHalCfgNtfy : public IKQHwAudioInputConfigAdviseSink {
    public:
        explicit XHalCfgNtfy(CMonViewCtrl* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP OnInputConfigChanged(BOOL monitoring, const tagAudioChannelFormat* format, const float* gains) override
        {
            return m_pThis->OnInputConfigChanged(monitoring, format, gains);
        }

    private:
        CMonViewCtrl* m_pThis;
    };

    int m_scrollPosition = 0;
    int m_pageStep = 0;
    int m_lineStep = 0;
    int m_scrollMaximum = 0;
    mutable std::recursive_mutex m_lock;
    SonvarControl* m_pControl = nullptr;
    CInpMonV* m_strips[8] = {};
    float m_gains[8] = {};
    int m_channelCount = 0;
    DWORD m_channelMask = 0;
    QTimer* m_timer = nullptr;
    BOOL m_monitoring = FALSE;
    BOOL m_gainAdjustable = FALSE;
    bool m_active = false;
    CNoMon* m_placeholder = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    XHalCfgNtfy m_xHalCfgNtfy{this};
};

} // namespace sonvar
