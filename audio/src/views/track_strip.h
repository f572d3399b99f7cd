// The mixer strip of one audio track. CStripClass binds the strip's fader,
// level field and name field, shows the track's levels on its own meter row,
// registers itself with the track as a strip (so that changes made elsewhere
// reach it and its own changes are never echoed back) and follows the level
// meter preferences. CStrpView is the strip as it is shown: mute, solo and
// animation-record buttons, the stereo pan knob or the surround pad, the
// router in the alternate view and the animation and pan menus.
#pragma once

#include "views/mixer_controls.h"
#include "views/strip_window.h"
#include "views/view_values.h"

#include <corbel/notifier.h>
#include <sonvar/audio_track.h>

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

class QListWidget;
class QMenu;
class QMimeData;
struct IKQPreset;
struct IKQEdit;
struct IKQFader;
struct IKQControl;

namespace sonvar {

class CAudioTrack;

// Control ids of the strip's template.
enum : int {
    IDD_TRACK_STRIP = 208,
    IDC_STRIP_SOLO = 205,
    IDC_STRIP_MUTE = 206,
    IDC_STRIP_ANIM = 208,
    IDC_STRIP_PAN = 209,
    IDC_STRIP_FADER = 213,
    IDC_STRIP_EFFECTS = 217,
    IDC_STRIP_NAME = 218,
    IDC_STRIP_NAME_OLD = 215,
    IDC_STRIP_VU_PLACE = 1080,
    IDC_STRIP_POST = 1077,
    IDC_STRIP_LEVEL = 1085,
    IDC_STRIP_VU = 4000,
    IDC_STRIP_PANNER = 252,
    IDC_STRIP_ROUTER = 9972,
};

// The strip's menus and their commands.
enum : UINT {
    IDR_STRIP_ANIMATION_MENU = 303,
    IDR_STRIP_PAN_MENU = 304,
    ID_RECORD_FADER = 32775,
    ID_RECORD_PAN = 32777,
    ID_RECORD_MUTE = 32779,
    ID_BYPASS_FADER = 32780,
    ID_BYPASS_PAN = 32781,
    ID_BYPASS_MUTE = 32782,
    ID_ENABLE_PAN = 32783,
    ID_DELETE_FADER_ANIM = 32784,
    ID_DELETE_PAN_ANIM = 32785,
    ID_DELETE_MUTE_ANIM = 32786,
    ID_DELETE_ALL_ANIM = 32787,
    ID_ANIMATION_HELP = 32790,
    ID_PAN_HELP = 32791,
    IDR_STRIP_EFFECT_MENU = 202,
    ID_ADD_EFFECT = 32768,
    ID_DELETE_EFFECT = 32769,
    ID_DELETE_ALL_EFFECTS = 32770,
    ID_BRING_TO_TOP = 32771,
    ID_PUSH_TO_BOTTOM = 32772,
    ID_BYPASS_EFFECT = 32773,
    ID_EFFECT_PROPERTIES = 32774,
    ID_RAISE_EFFECT = 32776,
    ID_LOWER_EFFECT = 32778,
    ID_EFFECT_HELP = 32788,
};

// The drag data of an effect of a strip's stack: its class identifier, then
// its saved state, so that any process can make its own copy.
inline constexpr char kEffectStackMime[] = "CF_KQATEFFSTK";
// The bypass switch of an effect, by its automation identifier.
constexpr DISPID KQEFFECT_BYPASS = 1007;

// The drag data of an effect (null when it cannot be saved).
QMimeData* KQEffectToMimeData(IUnknown* effect);
// A new effect loaded from drag data; an error when the data holds none or
// its state does not load.
HRESULT KQEffectFromMimeData(const QMimeData* data, IUnknown** effect);

// The notifications the strip follows: kVuConfigurationChange and this one.
inline constexpr wchar_t kAlternateViewChange[] = L"Audio Track Alternate View change";

class CStripClass : public QWidget {
public:
    CStripClass(UINT templateId, CAudioTrack* track, QWidget* parent);
    ~CStripClass() override;
    CStripClass(const CStripClass&) = delete;
    CStripClass& operator=(const CStripClass&) = delete;

    // Lays out the template's controls and runs the dialog's initialisation.
    BOOL Create();
    HWND Window() const { return m_hWnd; }
    // The window is going: unregisters from the track and the notifications.
    void OnDestroy();

    virtual int ShowLevels(const float* levels, unsigned count);
    virtual void ShowFaderLevel(float db);
    virtual void SetChannelCount(int n);
    virtual void SetOutputChannelCount(unsigned n);
    virtual void ShowName(const wchar_t* name);
    virtual void ShowPan(float, float, float, float) {}
    virtual void UpdateAnimationState(BOOL) {}
    virtual void ShowMute(BOOL) {}
    virtual void ShowSolo(BOOL) {}
    virtual void ShowRecordArm(BOOL) {}
    virtual void EnablePanControls(BOOL) {}
    virtual void RefreshEffectList(int) {}
    virtual void OnNameEdited(const wchar_t* text) = 0;
    virtual void OnFaderMoved(double db) = 0;
    virtual void OnFaderTouch(BOOL touched) = 0;
    virtual void OnPanTouch(BOOL touched) = 0;
    virtual void OnPanMoved(double x, double y) = 0;
    virtual void OnMuteClicked(BOOL on) = 0;
    virtual void OnSoloClicked(BOOL on) = 0;
    virtual void OnRecordArmClicked(BOOL on) = 0;
    virtual void SelectCurrentEffect() = 0;
    virtual int OnRoutingChanged(const TrackRoutingBlock*) { return 0; }
    virtual void SetBusy(BOOL busy);
    virtual void SetAlternateView(BOOL) {}
    virtual int OnNotify(const wchar_t* name, ULONG count, const VARIANT* value);
    virtual int OnControlNotify(UINT controlId, int code);

    int SetMixInfo(const TrackRoutingBlock* routing);
    void GetMixInfo(TrackRoutingBlock* out) const { *out = m_routing; }
    HRESULT ReadVuSettings();

    // Read-outs.
    LONG Cookie() const { return m_cookie; }
    int ChannelCount() const { return m_channelCount; }
    int OutputChannelCount() const { return m_outputChannelCount; }
    float FaderLevel() const { return m_faderLevel; }
    CVuCtrl& VuDisplay() { return m_vu; }
    HWND Item(int id) const;
    QWidget* ItemWidget(int id) const;
    IKQHwStripControl* StripControl() { return &m_xStripControl; }
    IKqNotifySink* NotifySink() { return &m_xNotifySink; }

protected:
    virtual BOOL OnInitDialog();
    // The template's controls, placed as the strip's dialog places them.
    virtual void BuildTemplate();
    void RegisterNotification(const wchar_t* name);
    void UnregisterNotification(const wchar_t* name);
    void SetLevelFieldValue(double db);
    void SetLevelFieldEnabled(BOOL enabled);
    // The value of a button or check box (non-zero is on).
    BOOL ButtonState(int id) const;
    void TrackCapture(int id, BOOL dragging);

    class XStripControl : public IKQHwStripControl {
    public:
        explicit XStripControl(CStripClass* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetMute(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetRecordArm(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetSolo(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetName(int, wchar_t*, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetSourceChannelCount(LONG) override { return m_pThis->m_channelCount; }
        STDMETHODIMP_(float) GetGain(LONG) override { return 0.0f; }
        STDMETHODIMP GetSurroundPan(LONG, float* x, float* y, float* divergence, float* lfeDb) override;
        STDMETHODIMP SetMute(BOOL mute, LONG caller) override;
        STDMETHODIMP SetRecordArm(BOOL arm, LONG caller) override;
        STDMETHODIMP SetSolo(BOOL solo, LONG caller) override;
        STDMETHODIMP SetName(const wchar_t* name, LONG caller) override;
        STDMETHODIMP SetSourceChannelCount(ULONG count, LONG caller) override;
        STDMETHODIMP SetGain(float db, LONG caller) override;
        STDMETHODIMP SetSurroundPan(float x, float y, float divergence, float lfeDb, LONG caller) override;
        STDMETHODIMP SetLevels(const float* levels, ULONG count, LONG caller) override;
        STDMETHODIMP SetUserData(LONG, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetUserData(LONG*) override { return E_NOTIMPL; }
        STDMETHODIMP SetTouched(BOOL, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP EnablePan(BOOL enable, LONG caller) override;
        STDMETHODIMP IsPanEnabled(LONG) override { return 0; }
        STDMETHODIMP RegisterStrip(IUnknown*, LONG*) override { return E_NOTIMPL; }
        STDMETHODIMP UnregisterStrip(LONG) override { return E_NOTIMPL; }

    private:
        bool Own(LONG caller) const { return caller == m_pThis->m_cookie; }
        CStripClass* m_pThis;
    };
    class XNotifySink : public IKqNotifySink {
    public:
        explicit XNotifySink(CStripClass* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    private:
        CStripClass* m_pThis;
    };

    CAudioTrack* m_pTrack; // the track owns the strip
    IKQFader* m_pFader = nullptr;
    IKQEdit* m_pLevelField = nullptr;
    int m_maxOutputChannels = 8;
    int m_outputChannelCount = -1;
    int m_channelCount = 1;
    LONG m_cookie = 0;
    int m_capturedControl = 0;
    float m_faderLevel = 0.0f;
    TrackRoutingBlock m_routing{};
    CVuCtrl m_vu;
    UINT m_templateId;
    HWND m_hWnd = nullptr;
    BOOL m_bDestroyed = FALSE;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The strip's faces are counted for their holders; the owner deletes it.
    std::atomic<ULONG> m_refs{0};
    XStripControl m_xStripControl{this};
    XNotifySink m_xNotifySink{this};
};

class CStrpView;

// The strip's drop target: drops of preset files and of effects on its list;
// a line dragged out of the list starts the drag of its effect.
class CStripDropTarget : public QObject {
public:
    // Takes the drops on the strip's effect list; FALSE without a list.
    BOOL Register(CStrpView* view);
    void Revoke();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CStrpView* m_pView = nullptr;
    int m_pressedLine = -1;
    QPoint m_pressedAt;
};

class CStrpView : public CStripClass, public CTrackStripWindow {
public:
    CStrpView(CAudioTrack* track, QWidget* parent);
    ~CStrpView() override;

    int ShowLevels(const float* levels, unsigned count) override;
    void SetChannelCount(int n) override;
    void SetOutputChannelCount(unsigned n) override;
    void ShowPan(float x, float y, float divergence, float lfe) override;
    void UpdateAnimationState(BOOL notify) override;
    void ShowMute(BOOL on) override;
    void ShowSolo(BOOL on) override;
    void ShowRecordArm(BOOL on) override;
    void EnablePanControls(BOOL on) override;
    void OnNameEdited(const wchar_t* text) override;
    void OnFaderMoved(double db) override;
    void OnFaderTouch(BOOL touched) override;
    void OnPanTouch(BOOL touched) override;
    void OnPanMoved(double x, double y) override;
    void OnMuteClicked(BOOL on) override;
    void OnSoloClicked(BOOL on) override;
    void OnRecordArmClicked(BOOL on) override;
    // The effect stack, shown top down: list line p is stack index n - p - 1.
    void SelectCurrentEffect() override;
    void RefreshEffectList(int selectIndex) override;
    void RedrawEffectList() override;
    HRESULT InsertEffectAt(ULONG stackIndex, IUnknown* effect);
    HRESULT InsertPresetAt(ULONG stackIndex, IKQPreset* preset);
    HRESULT RemoveLine(int line);
    // The drop target on the effect list: what a drop at a list point does
    // (0 nothing, 1 copied) and whether the data may be dropped at all.
    BOOL CanDrop(const QMimeData* data) const;
    int DropAt(const QMimeData* data, QPoint listPoint);
    // The stack index a drop at a list point goes to.
    ULONG DropIndex(QPoint listPoint) const;
    // The drag of a line's effect: its data (null when it cannot be saved),
    // and the end of the drag, after which a moved effect leaves this stack.
    QMimeData* EffectDragData(int line, IUnknown** effect);
    HRESULT EndEffectDrag(IUnknown* effect, Qt::DropAction action);
    // Drags a line's effect to wherever it is dropped.
    virtual void StartEffectDrag(int line);
    QListWidget* EffectList() const;
    int OnRoutingChanged(const TrackRoutingBlock* routing) override;
    void SetBusy(BOOL busy) override;
    void SetAlternateView(BOOL on) override;

    // As the track drives its strip window.
    HWND Window() const override { return CStripClass::Window(); }
    void ShowWindow() override { show(); }
    void SetMixInfo(const TrackRoutingBlock* routing) override { CStripClass::SetMixInfo(routing); }

    // The router's and the panner's reports.
    int OnRouterChanged(const TrackRoutingBlock* routing);
    int OnPannerChanged(int phase);
    void OnPostClicked();
    // Fills a menu for the child `id` (303 for 208, 304 for 209 and 252); FALSE
    // when no menu opens there.
    BOOL PrepareContextMenu(int id, QMenu& menu);
    void OnCommand(UINT command);

    CRouterCtrl& Router() { return m_router; }
    CSurroundPan& Panner() { return m_panner; }
    BOOL AlternateView() const { return m_alternateView; }
    const TrackRoutingBlock& RoutingCopy() const { return m_routingCopy; }
    // The skin the animation-record button shows ("IDB_ANIM" or "IDB_ANIMK").
    const std::wstring& AnimationSkin() const { return m_animSkin; }

protected:
    BOOL OnInitDialog() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The track's insertion of an effect into its stack.
    virtual HRESULT InsertTrackEffect(ULONG index, IUnknown* effect, ULONG flags);

private:
    void UpdatePanVisibility();
    void PrepareEffectMenu(QMenu& menu);
    void OnEffectCommand(UINT command);
    // Reports the list's selection to the track and to the parent (message
    // 1026 after a user's change, 1027 after a rebuild).
    void ReportSelection(UINT message);
    int SelectedLine() const;
    ULONG EffectCount();
    HRESULT EffectName(IUnknown* effect, std::wstring* name);
    void MoveSelected(UINT command);
    void DeleteAnimation(const DISPID* ids, ULONG count);

    IKQControl* m_pPan = nullptr;
    BOOL m_initialised = FALSE;
    CRouterCtrl m_router;
    CSurroundPan m_panner;
    TrackRoutingBlock m_routingCopy{};
    BOOL m_alternateView = FALSE;
    float m_lfe = 0.0f;
    std::wstring m_animSkin = L"IDB_ANIM";
    CStripDropTarget m_dropTarget;
};

} // namespace sonvar
