// The audio mixer as the shell sees it: CMixerVFrame, a view made inside one
// of the shell's windows, holds the control bar (CViewPane) at its right edge
// and the strip area beside it, lays them out and relays between them: the
// bar's commands go to the strip area, the strip area's state comes back to
// the bar.
#pragma once

#include "views/mixer_view.h"
#include "views/view_factories.h"

#include <sonvar/audio_views.h>
#include <platform/simple_object.h>

#include <QWidget>

#include <atomic>

class QAbstractButton;
class QComboBox;
struct IClassFactory;

namespace sonvar {

class CMixerVFrame;

// Control ids of the control bar's dialog.
enum : int {
    IDD_MIXER_PANE = 413,
    IDC_PANE_MASTER_MUTE = 449,
    IDC_PANE_SOLO = 450,
    IDC_PANE_MIX_VIEW = 451,
    IDC_PANE_PANNER_VIEW = 452,
    IDC_PANE_HELP = 2001,
    IDC_PANE_FORMAT = 444,
    IDC_PANE_ANIMATION = 1016,
};

class CViewPane : public QWidget, public CMixerControlBarSink {
public:
    explicit CViewPane(CMixerVFrame* owner, QWidget* parent);
    ~CViewPane() override;

    BOOL OnInitDialog();

    // As the frame drives the bar.
    void SetSoloIndicator(BOOL on) override;
    void SetMasterMute(BOOL on) override;
    void SetKeyState(ULONG state) override;
    void EnableFormatList(BOOL enable) override;
    void SelectFormat(int formatCode);

    // The bar's own controls.
    void OnMasterMuteClicked();
    void OnFormatSelected(int row);
    void OnViewSwitchClicked();
    void OnHelp();
    // The animation control's requests (its notification codes).
    LRESULT OnAnimationRequest(int code);
    // The animation control asks which key commands its menu offers.
    LRESULT OnKeyCommandState(ULONG* flags);
    LRESULT OnCopyKey();
    LRESULT OnCutKey();
    LRESULT OnPasteKey();

    QAbstractButton* Button(int id) const;
    QComboBox* FormatList() const { return m_format; }
    HWND AnimationControl() const { return m_animation; }

private:
    QAbstractButton* m_solo = nullptr;
    QAbstractButton* m_masterMute = nullptr;
    QComboBox* m_format = nullptr;
    QAbstractButton* m_mixView = nullptr;
    QAbstractButton* m_pannerView = nullptr;
    CMixerVFrame* m_pOwner;
    HWND m_animation = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CMixerVFrame : public QWidget, public CMixerControlBarSink {
public:
    CMixerVFrame();
    ~CMixerVFrame() override;

    // Builds the bar and the strip area inside `parent`.
    HRESULT Create(QWidget* parent);
    void Layout();
    static HRESULT GetClassID(CLSID* clsid);

    // To the bar (nothing without one).
    void SetSoloIndicator(BOOL on) override;
    void SetMasterMute(BOOL on) override;
    void SetKeyState(ULONG state) override;
    void EnableFormatList(BOOL enable) override;
    void SelectCurrentFormat();

    // To the strip area: 1 without one, else its answer.
    LRESULT SetKey();
    LRESULT RemoveKey();
    LRESULT RemoveAnimation();
    LRESULT NextKey();
    LRESULT PreviousKey();
    LRESULT FirstKey();
    LRESULT LastKey();
    LRESULT AnimationEditor();
    LRESULT CopyKey();
    LRESULT CutKey();
    LRESULT PasteKey();
    LRESULT KeyCommandState(ULONG* flags);
    // 0 without a strip area.
    int GetMixerFormat();
    LRESULT SetMixerFormat(int formatCode);

    CViewPane* Pane() const { return m_pPane; }
    CMixerViewCtrl* StripArea() const { return m_pStrips; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void RepairMonitorVuSettings();

    CMixerViewCtrl* m_pStrips = nullptr;
    CViewPane* m_pPane = nullptr;
};

// The shell's face of a mixer: IKQView over a frame it makes on Create.
class CMixerViewObject : public platform::SimpleObject<IKQView, IID_IKQView> {
public:
    CMixerViewObject();
    virtual ~CMixerViewObject();
    STDMETHODIMP Create(HWND parent, ULONG reserved) override;
    STDMETHODIMP Destroy() override { return S_OK; }
    STDMETHODIMP Activate(ULONG) override { return S_OK; }
    STDMETHODIMP Reserved6(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    CMixerVFrame* Frame() const;

private:
    class QPointerHolder;
    QPointerHolder* m_frame;
};

} // namespace sonvar
