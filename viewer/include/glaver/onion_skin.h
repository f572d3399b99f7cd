// Onion skinning: the frames before and after the current one, each side
// flattened into one composite whose opacity falls off frame by frame, drawn
// with the current frame in the order the viewer's settings give. The onion
// skin is a layer of its viewer and follows the viewer's settings.
#pragma once

#include <glaver/layer.h>
#include <glaver/viewer.h>

#include <pendra/graph_puller.h>

#include <corbel/graph_puller_settings.h>
#include <corbel/media_node.h>
#include <corbel/notifier.h>
#include <corbel/transport_helpers.h>
#include <oskel/oskel.h>

#include <memory>
#include <vector>

DEFINE_GUID(IID_CKQVWOnionSkin, 0x69CF5140, 0xFEA3, 0x11D3, 0xB4, 0xBA, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

// The time offsets (in frames) of one side's pulls: `frames` / `step` of
// them, every `step` frames away, backwards for the side before. A step or
// frame count of 0 or less pulls nothing.
std::vector<LONG> VWOnionPullOffsets(LONG frames, LONG step, bool before);

// One side's composite: the weight each frame is blended with and the
// opacity the whole is drawn with, from the starting opacity and fade in percent.
struct VWOnionWeights {
    std::vector<double> weights;
    double opacity = 0;
};
VWOnionWeights VWOnionSideWeights(size_t frames, double startingOpacity, double fade);

// The frames of each side are pulled from the output port of the viewer's
// current context at the times around the viewer's clock; the completions,
// the clock's changes, the graph's changes and the application's
// notifications all come back to the onion skin on the main thread.
class CKQVWOnionSkin final
    : public platform::RefCounted<IViewerLayer, corbel_host::IKQNTEventNotifySync, IKqNotifySink, IKQNotify> {
public:
    enum Side { Before = 0, After = 1 };

    CKQVWOnionSkin();
    CKQVWOnionSkin(const CKQVWOnionSkin&) = delete;
    CKQVWOnionSkin& operator=(const CKQVWOnionSkin&) = delete;

    // Keeps the viewer, reads its settings, follows their changes and goes in
    // as the viewer's layer 1. Term undoes all of it.
    HRESULT Init(CKQViewer* viewer);
    void Term();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP GetRegion(ULONG, IEnumVWBOX2D**) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IViewerSurface* surface, BYTE flags) override;
    STDMETHODIMP PenEvent(tagVWPENEVENT*) override { return S_FALSE; }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT*) override { return S_FALSE; }
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT*) override { return S_FALSE; }
    STDMETHODIMP DropEvent(tagVWDROPEVENT*) override { return S_FALSE; }
    STDMETHODIMP GenericEvent(tagVWEVENT*) override { return S_FALSE; }
    STDMETHODIMP CanRenderToSurface(const IViewerSurface* surface) override;

    // A pull finished (a puller's event) or the clock changed (the sync port's).
    STDMETHODIMP Notify(void* handle) override;
    // "KQ Viewer-New Context", "KQ Timeline Main", "Content Properties
    // Changed" and "KQ Video Interactivity Flag".
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // A change of the graph behind the context port.
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;

    // A setting of the viewer changed: read it again and act on it.
    void OnSettingChanged(DISPID id);
    // The frames of one side, in distance order, as the pulls delivered them
    // (a missing frame is a blank one); the side is composed again.
    void SetSideFrames(Side side, const std::vector<IKQImage*>& frames);
    // Composes a side again from the frames in hand; 1 while inactive.
    HRESULT ComposeSide(Side side);

    bool IsActive() const { return m_active; }
    // The sides whose frames must be pulled again (bit 1 before, bit 2 after).
    ULONG GetRefreshBits() const { return m_refresh; }
    IKQImage* GetComposite(Side side) const { return m_sides[side].composite; }
    double GetCompositeOpacity(Side side) const { return m_sides[side].opacity; }
    // The frame offsets the next pull of a side asks for.
    std::vector<LONG> PullOffsets(Side side) const;
    // The output port of the viewer's context the frames are pulled from.
    IUnknown* GetContextPort() const { return m_contextPort; }
    bool IsSyncPortOpen() const { return m_syncPort.GetSyncPort() != nullptr; }
    // The pulls of a side still running.
    LONG GetOutstandingPulls(Side side) const { return m_sides[side].outstanding; }
    // The frames of a side as pulled so far (null while a pull runs).
    const std::vector<IKQImage*>& GetSideFrames(Side side) const { return m_sides[side].frames; }

private:
    ~CKQVWOnionSkin();
    struct SideState {
        std::vector<std::unique_ptr<CKQGraphPuller>> pullers;
        LONG outstanding = 0;
        std::vector<IKQImage*> frames;
        IKQImage* composite = nullptr;
        double opacity = 0;
    };
    void ReadSettings();
    void ReleaseSide(Side side, bool frames);
    void Enable();
    void Disable();
    HRESULT Attach();
    void Detach();
    HRESULT ConnectToContext();
    void DisconnectContext();
    HRESULT OpenSyncPort();
    void CloseSyncPort();
    void PullSide(Side side);
    // The region of a pull from a box of the viewport, into the request.
    void PullRegion(const tagVWBOX2D& box, tagKQGRAPHIMAGEPARAM& param) const;
    IKQImage* BlankFrame() const;
    void Invalidate();
    bool Interactive() const;
    // The clock's time in units of the pulls' time format.
    double Now() const;
    void TurnOff();

    class COnionSkinConnectionPoint;
    CKQViewer* m_viewer = nullptr;
    COnionSkinConnectionPoint* m_sink = nullptr;
    DWORD m_cookie = 0;
    SideState m_sides[2];
    ULONG m_refresh = 3;
    bool m_active = false;
    bool m_registered = false;
    CKQGraphPullerSettings m_settings{static_cast<IUnknown*>(nullptr)};
    CKQSyncPortHelper m_syncPort;
    CKQNotifierHelper m_notifier;
    tagKQTIMEFORMAT m_timeFormat = KQTF_SECONDS;
    IUnknown* m_contextPort = nullptr;
    // The settings as the viewer holds them.
    LONG m_frames[2] = {2, 2};
    LONG m_steps[2] = {1, 1};
    double m_starting[2] = {25, 25};
    double m_fade[2] = {10, 10};
    BOOL m_belowBefore = TRUE;
    BOOL m_aboveAfter = FALSE;
    double m_currentOpacity = 50;
};
