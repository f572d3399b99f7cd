// Two small shell views: the surround panner, which lists the timeline's mono
// tracks that feed a surround mix and edits the chosen one's mute, solo,
// record, gain, LFE, divergence and surround position as one of the track's
// strips; and the output monitor, one level meter per output channel of the
// timeline, fed with the levels the timeline pushes.
#pragma once

#include "views/mixer_controls.h"

#include <corbel/notifier.h>
#include <sonvar/audio_track.h>

#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QMenu;
struct IKQFader;

namespace sonvar {

// Control ids of the surround panner's dialog.
enum : int {
    IDD_SURROUND_VIEW = 189,
    IDC_SURROUND_TRACKS = 1081,
    IDC_SURROUND_MUTE = 206,
    IDC_SURROUND_SOLO = 205,
    IDC_SURROUND_RECORD = 208,
    IDC_SURROUND_DIVERGENCE = 1083,
    IDC_SURROUND_GAIN = 213,
    IDC_SURROUND_LFE = 215,
    IDC_SURROUND_PLACE = 1082,
    IDC_SURROUND_HELP = 2001,
    IDC_SURROUND_PAN = 252,
};

// The view is a Qt widget and also gives the track and the notifier two COM objects that live
// inside it, so both must be detached before it is destroyed.
class CSurroundView : public QWidget {
public:
    explicit CSurroundView(QWidget* parent = nullptr);
    ~CSurroundView() override;
    CSurroundView(const CSurroundView&) = delete;
    CSurroundView& operator=(const CSurroundView&) = delete;

    BOOL Create();
    // May be called more than once, and the destructor calls it too; the faders are kept until
    // then.
    HRESULT Destroy();
    HRESULT Activate(ULONG state);
    void RebuildTrackList();
    // Takes its own reference to the track, so the caller keeps the one it has. Null unbinds.
    HRESULT BindTrack(IKQHwStripControl* track);

    // The user's actions.
    void OnButton(int id);
    void OnTrackChosen(int row);
    int OnControlNotify(UINT controlId, int code);
    void OnPanChanged(int phase);
    // Fills the menu only; the caller shows it and passes the chosen action's data to OnCommand.
    BOOL PreparePanMenu(QMenu& menu);
    void OnCommand(UINT command);

    // The pointer is lent without a reference, so a caller that keeps it past the next binding
    // must add one.
    IKQHwStripControl* BoundTrack() const { return m_pTrack; }
    // 0 while no registration with a track is in force.
    LONG Cookie() const { return m_cookie; }
    int TrackCount() const { return static_cast<int>(m_tracks.size()); }
    QComboBox* TrackList() const { return m_list; }
    CSurroundPan& Panner() { return m_pan; }
    QAbstractButton* Button(int id) const;
    IKQFader* GainFader() const { return m_pGain; }
    IKQFader* LfeFader() const { return m_pLfe; }
    double Divergence() const;
    BOOL DivergenceEnabled() const;
    // Valid only as long as the view lives, whatever references are taken on it.
    IKQHwStripControl* StripControl() { return &m_xStripControl; }

private:
    int OnNotify(const wchar_t* name);
    void EnableControls(BOOL on);
    void EnablePanControls(BOOL on);
    void SetDivergence(double value);
    void ReleaseTracks();
    void SendPan();
    HWND Item(int id) const;

    // The face the bound track calls to show its state in the view. The getters give nothing
    // useful because the track holds the values.
    class XStripControl : public IKQHwStripControl {
    public:
        explicit XStripControl(CSurroundView* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        // Fixed counts: the object is part of the view, so Release must not delete it and no real
        // count is needed.
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP GetMute(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetRecordArm(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetSolo(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetName(int, wchar_t*, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetSourceChannelCount(LONG) override { return 0; }
        STDMETHODIMP_(float) GetGain(LONG) override { return 0.0f; }
        STDMETHODIMP GetSurroundPan(LONG, float*, float*, float*, float*) override { return E_NOTIMPL; }
        STDMETHODIMP SetMute(BOOL mute, LONG caller) override;
        STDMETHODIMP SetRecordArm(BOOL arm, LONG caller) override;
        STDMETHODIMP SetSolo(BOOL solo, LONG caller) override;
        // Name, source channel count and levels are accepted and dropped, so the track sees no
        // failure for values this view does not show.
        STDMETHODIMP SetName(const wchar_t*, LONG) override { return S_OK; }
        STDMETHODIMP SetSourceChannelCount(ULONG, LONG) override { return S_OK; }
        STDMETHODIMP SetGain(float db, LONG caller) override;
        STDMETHODIMP SetSurroundPan(float x, float y, float divergence, float lfeDb, LONG caller) override;
        STDMETHODIMP SetLevels(const float*, ULONG, LONG) override { return S_OK; }
        STDMETHODIMP SetUserData(LONG, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetUserData(LONG*) override { return E_NOTIMPL; }
        STDMETHODIMP SetTouched(BOOL, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP EnablePan(BOOL enable, LONG caller) override;
        STDMETHODIMP IsPanEnabled(LONG) override { return 0; }
        STDMETHODIMP RegisterStrip(IUnknown*, LONG*) override { return E_NOTIMPL; }
        STDMETHODIMP UnregisterStrip(LONG) override { return E_NOTIMPL; }

    private:
        CSurroundView* m_pThis;
    };
    // Passes notifications by name to the view; the other arguments are not used. Registered from
    // Activate(4) until Activate(3) or Destroy.
    class XKqNotifySink : public IKqNotifySink {
    public:
        explicit XKqNotifySink(CSurroundView* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*) override
        {
            m_pThis->OnNotify(name);
            // The result of OnNotify is dropped, so the notifier sees success whatever the rebuild
            // came to.
            return S_OK;
        }

    private:
        CSurroundView* m_pThis;
    };

    // The buttons and the list are child widgets, deleted by Qt with the view; they are null until
    // Create.
    QAbstractButton* m_record = nullptr;
    QAbstractButton* m_solo = nullptr;
    QAbstractButton* m_mute = nullptr;
    QComboBox* m_list = nullptr;
    LONG m_cookie = 0;
    // Holds one reference per track, in the order of the rows in m_list, whose item data index
    // into it.
    std::vector<IKQHwStripControl*> m_tracks;
    // Holds a reference apart from the one in m_tracks, so rebuilding the list cannot destroy the
    // bound track.
    IKQHwStripControl* m_pTrack = nullptr;
    IKQFader* m_pGain = nullptr;
    IKQFader* m_pLfe = nullptr;
    // Keeps Activate and Destroy from registering or unregistering the sink twice.
    bool m_registered = false;
    // A member by value with the view as its Qt parent: it is destroyed before the QWidget base
    // and leaves the child list then, so Qt does not delete it a second time.
    CSurroundPan m_pan;
    HWND m_hWnd = nullptr;
    // Shared with the window procedure, which may outlive the view; the destructor sets it to
    // false.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Both objects store the pointer to the view while it is still being constructed and use it
    // only when they are called.
    XStripControl m_xStripControl{this};
    XKqNotifySink m_xNotifySink{this};
};

} // namespace sonvar
