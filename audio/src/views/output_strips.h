// The audio timeline's mixer view: one output strip per output channel, each
// with the output's name, a mute button, a fader, a level field and a meter.
// The timeline tells the view how many outputs there are, feeds the meters and
// has it mirror level and mute changes made on a control surface.
#pragma once

#include "views/mixer_controls.h"

#include <corbel/notifier.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
struct IKQEdit;
struct IKQFader;
struct IKQVuMeter;

namespace sonvar {

class CAudioTimeline;

// Control ids of the output strip's template.
enum : int {
    IDD_OUTPUT_STRIP = 152,
    IDC_OUT_NAME = 215,
    IDC_OUT_MUTE = 248,
    IDC_OUT_FADER = 213,
    IDC_OUT_METER = 214,
    IDC_OUT_LEVEL = 1085,
};

class CMxOutStrpV : public QWidget {
public:
    CMxOutStrpV(CAudioTimeline* timeline, int index, QWidget* parent);
    ~CMxOutStrpV() override;
    CMxOutStrpV(const CMxOutStrpV&) = delete;
    CMxOutStrpV& operator=(const CMxOutStrpV&) = delete;

    BOOL Create();
    void ShowLevel(float db);
    void ShowMute(BOOL on);
    void ShowMeter(double db);
    int OnControlNotify(UINT controlId, int code);
    HRESULT ReadVuSettings();
    BOOL IsFaderDragging() const;

    HWND Window() const { return m_hWnd; }
    HWND Item(int id) const;
    QWidget* ItemWidget(int id) const;
    QString Name() const;
    BOOL Busy(int bit) const { return bit == 0 ? m_busy0 : m_busy1; }
    IKqNotifySink* NotifySink() { return &m_xNotifySink; }

    // The output's name: token `index` of the layout's name string.
    static std::wstring OutputName(int formatCode, int index);

private:
    ULONG Output() const { return static_cast<ULONG>(m_index); }
    int OnNotify(const wchar_t* name, ULONG count, const VARIANT* values);
    void OnDestroy();

    class XNotifySink : public IKqNotifySink {
    public:
        explicit XNotifySink(CMxOutStrpV* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
        {
            m_pThis->OnNotify(name, count, values);
            return S_OK;
        }

    private:
        CMxOutStrpV* m_pThis;
    };

    QLineEdit* m_name = nullptr;
    QAbstractButton* m_mute = nullptr;
    IKQEdit* m_pLevelField = nullptr;
    IKQFader* m_pFader = nullptr;
    IKQVuMeter* m_pMeter = nullptr;
    CAudioTimeline* m_pTimeline;
    int m_index;
    BOOL m_busy0 = FALSE;
    BOOL m_busy1 = FALSE;
    HWND m_hWnd = nullptr;
    bool m_registered = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    XNotifySink m_xNotifySink{this};
};

class CMixerView : public QWidget {
public:
    explicit CMixerView(QWidget* parent = nullptr);
    ~CMixerView() override;

    // The view attaches itself to the timeline whose outputs it shows, and
    // leaves it as it goes; null lets the strips go.
    void SetTimeline(CAudioTimeline* timeline);
    CAudioTimeline* Timeline() const { return m_pTimeline; }
    // As the window's creation: the strips of the timeline's outputs.
    BOOL Create();
    void SetOutputCount(int n);
    BOOL IsOutputFaderDragging(int index) const;
    // A surface reports from its own thread: a call from another thread is
    // carried out on the view's.
    void ShowOutputLevel(int index, float db);
    void ShowOutputMute(int index, BOOL on);
    void ShowOutputLevels(int count, const float* levels);

    int OutputCount() const { return m_outputCount; }
    int StripCount() const { return static_cast<int>(m_strips.size()); }
    CMxOutStrpV* Strip(int index) const { return m_strips[static_cast<std::size_t>(index)]; }

private:
    void BuildStrips();
    void DestroyStrips();

    std::vector<CMxOutStrpV*> m_strips;
    CAudioTimeline* m_pTimeline = nullptr;
    int m_outputCount = 0;
};

} // namespace sonvar
