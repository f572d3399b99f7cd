// The strip area of the audio mixer: one strip per track of the current audio
// timeline in a row that scrolls sideways, then the timeline's own output
// strip. The tracks make their strip windows; this control asks for them,
// parents, places and scrolls them, and carries out the commands that act on
// all tracks at once (animation keys, the mixer format). It keeps the control
// bar's solo indicator, master-mute button and animation-key button current.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/notifier.h>
#include <corbel/transport_helpers.h>
#include <sonvar/audio_classes.h>
#include <sonvar/audio_track.h>

#include <QWidget>

#include <memory>
#include <vector>

class QScrollBar;
struct IMFTimeline;
struct IKqUndoManager;

namespace sonvar {

// The control bar as the strip area drives it.
class CMixerControlBarSink {
public:
    virtual ~CMixerControlBarSink() = default;
    virtual void SetSoloIndicator(BOOL on) = 0;
    virtual void SetMasterMute(BOOL on) = 0;
    // The animation-key button's state word.
    virtual void SetKeyState(ULONG state) = 0;
    virtual void EnableFormatList(BOOL enable) = 0;
};

// The mixer's class identifier (CLSID_MixerVFrame) tags its keys on the clipboard.

// The notifications the strip area follows.
inline constexpr wchar_t kMixerInputConfigChange[] = L"Audio Mixer input configuration change";
inline constexpr wchar_t kTransportedDeviceChanged[] = L"KQ Current Transported Device Changed";
inline constexpr wchar_t kTrackSoloStateChange[] = L"Audio Track Solo State Change";
inline constexpr wchar_t kAudioMasterMute[] = L"Audio Master Mute";

// The animation-key button's state bits the strip area sets.
constexpr ULONG KQMIXER_PASTE_AVAILABLE = 0x1000;
constexpr ULONG KQMIXER_KEY_AT_TIME = 0x2000;

// The command that opens a property frame on the strip area.
constexpr UINT KQMIXER_CMD_PROPERTIES = 32870;

// The current audio timeline: the current container's, else the one the
// current-property value "KQ Timeline Alternate" names.
HRESULT KQFindAudioTimeline(IUnknown** out);

class CMixerViewCtrl : public QWidget {
    // What a command on all tracks does, and which key a search finds.
    enum AllTrackOperation { kSetKey, kRemoveKey, kRemoveAnimation };
    enum KeySearch { kNextKey, kPreviousKey, kFirstKey, kLastKey };

public:
    explicit CMixerViewCtrl(QWidget* parent = nullptr, CMixerControlBarSink* bar = nullptr);
    ~CMixerViewCtrl() override;
    CMixerViewCtrl(const CMixerViewCtrl&) = delete;
    CMixerViewCtrl& operator=(const CMixerViewCtrl&) = delete;

    // Registers the notifications, advises the transport and binds to the
    // current timeline; a missing service or notification fails it.
    HRESULT Create();
    void Destroy();

    // Binding to the current audio timeline.
    HRESULT FindTimeline(IUnknown** out);
    HRESULT Rebind();
    void RebuildStrips();
    void LayoutStrips();
    void DestroyStrips();

    // Scrolling by the scroll bar's codes (0 line left, 1 line right, 2 page
    // left, 3 page right, 5 thumb tracking with its position).
    void OnHScroll(int code, int position = 0);

    // Commands of the control bar on all tracks.
    HRESULT SetKeyOnAll() { return OnAllTracks(kSetKey); }
    HRESULT RemoveKeyOnAll() { return OnAllTracks(kRemoveKey); }
    HRESULT RemoveAnimationOnAll() { return OnAllTracks(kRemoveAnimation); }
    HRESULT GoToNextKey() { return GoToKey(kNextKey); }
    HRESULT GoToPreviousKey() { return GoToKey(kPreviousKey); }
    HRESULT GoToFirstKey() { return GoToKey(kFirstKey); }
    HRESULT GoToLastKey() { return GoToKey(kLastKey); }
    HRESULT CopyKeys();
    HRESULT CutKeys();
    HRESULT PasteKeys();
    void QueryKeyCommandState(ULONG* state);
    // Hands the bound timeline to the animation editor, opened when needed.
    HRESULT ShowInAnimationEditor();
    int GetMixerFormat();
    HRESULT SetMixerFormat(int formatCode);
    void GetPreferredSize(RECT* rect);

    void RefreshKeyState();
    void RefreshSoloIndicator();
    // What the strips tell their parent: an animation state changed (the
    // first), the effect selection changed or the effect list was rebuilt.
    void OnStripAnimationChanged();
    void SyncEffectSelection(BOOL selected, HWND sender, bool rebuilt);

    // A menu command sent to the window (KQMIXER_CMD_PROPERTIES); 0 when handled.
    LRESULT OnCommand(UINT command);
    // The property frame on the strip area's notify sink.
    HRESULT OpenPropertyFrame();

    // Read-outs.
    int StripCount() const { return static_cast<int>(m_strips.size()); }
    HWND StripWindow(int index) const { return m_strips[static_cast<std::size_t>(index)].window; }
    HWND OutputStripWindow() const { return m_outputStrip; }
    int ScrollPosition() const { return m_scrollPosition; }
    int ScrollMaximum() const { return m_scrollMaximum; }
    int PageStep() const { return m_pageStep; }
    int LineStep() const { return m_lineStep; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    IKqNotifySink* NotifySink() { return &m_xNotifySink; }
    IKQCommandMap* CommandMap() { return &m_xCommandMap; }
    IKQTransportNotifySink* TransportSink() { return &m_xTransportSink; }
    DWORD TransportState() const { return m_transportState; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct MixerStripEntry {
        HWND window;
        bool stale;
        IAudioStripView* view;
    };
    HRESULT OnNotify(const wchar_t* name, ULONG count, const VARIANT* values);
    void OnTransport(KQSyncState state);
    // The track at an index with one face; null when it has none.
    platform::ComPtr<IUnknown> Track(ULONG index, REFIID iid);
    ULONG TrackCount();
    HRESULT CurrentTime(CKQTime* time);
    // The current time for a command on all tracks: E_UNEXPECTED without tracks or transport.
    HRESULT KeyCommandTime(CKQTime* now);
    // Seeks to the next, previous, first or last key of all tracks.
    HRESULT GoToKey(int which);
    HRESULT Seek(double seconds, bool roundUp);
    HRESULT OnAllTracks(int operation);
    void ScrollBy(int delta);
    void ReleaseBinding();

    class XNotifySink : public IKqNotifySink {
    public:
        explicit XNotifySink(CMixerViewCtrl* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
        {
            return m_pThis->OnNotify(name, count, values);
        }

    private:
        CMixerViewCtrl* m_pThis;
    };
    class XTransportSink : public IKQTransportNotifySink {
    public:
        explicit XTransportSink(CMixerViewCtrl* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP TransportNotify(KQSyncState state, double, const tagKQTIME*) override
        {
            m_pThis->OnTransport(state);
            return S_OK;
        }

    private:
        CMixerViewCtrl* m_pThis;
    };

    // The view's own commands: Help.
    class XKqCommandMap : public IKQCommandMap {
    public:
        explicit XKqCommandMap(CMixerViewCtrl* outer) : m_pThis(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP DoCommand(REFGUID command) override;

    private:
        CMixerViewCtrl* m_pThis;
    };

    std::vector<MixerStripEntry> m_strips;
    int m_scrollPosition = 0;
    int m_pageStep = 0;
    int m_lineStep = 0;
    int m_scrollMaximum = 0;
    HWND m_outputStrip = nullptr;
    IAudioStripView* m_pTimelineStripView = nullptr;
    IMFTimeline* m_pTrackList = nullptr;
    IUnknown* m_pTimeline = nullptr;
    IKQNotifier* m_pNotifier = nullptr;
    IKQTransport* m_pTransport = nullptr;
    IKqUndoManager* m_pUndoManager = nullptr;
    CMixerControlBarSink* m_pBar;
    DWORD m_transportState = 0;
    QScrollBar* m_scrollBar = nullptr;
    bool m_created = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    XNotifySink m_xNotifySink{this};
    XTransportSink m_xTransportSink{this};
    XKqCommandMap m_xCommandMap{this};
};

} // namespace sonvar
