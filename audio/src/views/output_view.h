// The audio output monitor: one level meter per output channel of the current
// audio timeline, fed with the levels the timeline pushes to its sink.
#pragma once

#include "views/mixer_controls.h"

#include <corbel/notifier.h>
#include <sonvar/audio_views.h>

#include <QWidget>

#include <memory>
#include <vector>

namespace sonvar {

enum : UINT {
    IDD_OUTPUT_VIEW = 185,
};

// Call Create first, then Activate, which makes the meters and connects the levels; Destroy also
// runs from the destructor.
class COutputView : public QWidget {
public:
    explicit COutputView(QWidget* parent = nullptr);
    ~COutputView() override;
    // Both sinks hold a pointer to the view that contains them, so a copy would report to the
    // wrong view.
    COutputView(const COutputView&) = delete;
    COutputView& operator=(const COutputView&) = delete;

    HRESULT Create();
    HRESULT Destroy();
    HRESULT Activate(ULONG state);
    void Rebind();
    void SetMeterCount(int n);
    HRESULT LevelsChanged(ULONG count, const float* levels);
    void ReadSettings();
    void ConfigureMeters();
    void ResetMeters();

    int MeterCount() const { return static_cast<int>(m_meters.size()); }
    // The index is not checked: it must be at least 0 and below MeterCount().
    HWND Meter(int index) const { return m_meters[static_cast<std::size_t>(index)]; }
    IKQAtVuNotifySink* VuSink() { return &m_xVuSink; }
    const VuSettings& Settings() const { return m_settings; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int OnNotify(const wchar_t* name, ULONG count, const VARIANT* values);
    void RegisterNotifications(bool on);

    class XKqNotifySink : public IKqNotifySink {
    public:
        explicit XKqNotifySink(COutputView* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        // Constant counts: the sink's life is that of the view, and no Release deletes it.
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        // The result of OnNotify is dropped; the notifier gets S_OK whatever the view did.
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
        {
            m_pThis->OnNotify(name, count, values);
            return S_OK;
        }

    private:
        COutputView* m_pThis;
    };
    class XKqVuNotifySink : public IKQAtVuNotifySink {
    public:
        explicit XKqVuNotifySink(COutputView* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP LevelsChanged(ULONG count, const float* levels) override
        {
            return m_pThis->LevelsChanged(count, levels);
        }

    private:
        COutputView* m_pThis;
    };

    // One window per channel, in channel order. SetMeterCount makes and deletes the widgets behind
    // them.
    std::vector<HWND> m_meters;
    bool m_registered = false;
    // Kept between reads so that meters made later get the same scale as those already shown.
    VuSettings m_settings;
    // Counted reference to the timeline the level sink is advised on, null when there is none.
    IKQAtVu* m_pAtVu = nullptr;
    XKqNotifySink m_xNotifySink{this};
    XKqVuNotifySink m_xVuSink{this};
};

} // namespace sonvar
