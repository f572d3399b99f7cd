// The property frame with a toolbar: the base frame with its own reference
// count, the host's transport followed for the current time, the animation
// component manager that sets and removes keys on the inspected objects,
// the animation control's commands (the "KQANIM_" messages) and three named
// notifications. Like its base it is abstract: the concrete frame supplies
// the child frame's place, the thumbnail control and the face operations the
// base leaves open, and hands the named notifications its IKqNotifySink face
// receives to PropertyChanged.
#pragma once

#include <nornik/base_property_frame.h>

#include <tamsk/anim_component_mgr.h>

#include <corbel/com_object.h>
#include <corbel/transport_helpers.h>

#include <kestral/time_value.h>

class CKqAnimationCtrl;

// Layout 105: the toolbar beside the child frame.
namespace nornik::frame_ids {
constexpr int AnimationCtrl = 1016;
constexpr int ChildFrameRect = 1028;
constexpr int Thumbnail = 5000;
constexpr int RenderFrame = 1008;
constexpr int RenderAll = 1007;
constexpr int Preview = 1032;
constexpr int Bypass = 1005;
constexpr int Solo = 1004;
constexpr int Revert = 1014;
} // namespace nornik::frame_ids

// One button or box of layout 105: its number, class, descriptor text and
// rectangle in dialog units. The descriptors' "file=" field names the
// installed module folder's picture library.
struct NornikToolbarControl {
    int id;
    const wchar_t* windowClass;
    const wchar_t* text;
    int x, y, width, height;
    bool visible;
};
// The controls of layout 105 in their order; `count` receives how many.
const NornikToolbarControl* NornikToolbarLayout(int* count);
// The descriptor text of control `id` of layout 105 with the module folder
// put in for the picture library; empty for another id.
CString NornikToolbarDescriptor(int id);

class CKQPropertyFrame : public CKQBasePropertyFrame, public CKQCOMObject, public IKQTransportNotifySink {
public:
    CKQPropertyFrame(UINT templateId, const GUID& guidFamily, const GUID& clsidChild);
    ~CKQPropertyFrame() override;
    CKQPropertyFrame(const CKQPropertyFrame&) = delete;
    CKQPropertyFrame& operator=(const CKQPropertyFrame&) = delete;

    // One count for every face; the last Release destroys the frame.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKQTransportNotifySink: the state and time of the transport; S_OK.
    STDMETHODIMP TransportNotify(KQSyncState state, double speed, const tagKQTIME* time) override;
    // The base's, then the animation objects of the new objects.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                            IKQPropPageNode** nodes) override;

    BOOL OnInitDialog() override;
    HRESULT SetAnimationObjects() override;
    HRESULT OnComponentChanged(const tagKQComponent& component, IUnknown* object, USHORT word1, USHORT word2,
                               const KQPARAMS* params) override;
    HRESULT PropertyChanged(const wchar_t* name, ULONG id, const VARIANT* value, int flag) override;
    virtual void UpdateKeyPageState();

    // A registered message sent to the frame's window; 0.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationSetKey(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationRemoveKey(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationRemoveAnim(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationRemoveExpression(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationNext(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationPrevious(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationFirst(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationLast(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationEditFCurve(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationConstantCurve(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationLinearCurve(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationBezierCurve(WPARAM wParam, LPARAM lParam);

    // What a derived frame or a test may read.
    const tagKQTIME& CurrentTime() const { return m_timeCurrent; }
    KQSyncState TransportState() const { return m_eTransportState; }
    BOOL Playing() const { return m_bPlaying; }
    BOOL AutoKeyMode() const { return m_bAutoKeyMode; }
    QWidget* AnimationControl() const;
    CKQAnimComponentMgr& AnimManager() { return m_animMgr; }

protected:
    // The key-state bits at time `t` (the animation manager's); a failure leaves the control as it is.
    virtual HRESULT GetKeyState(double t, ULONG* bits);

private:
    class TransportForwarder;
    BOOL Seek(double t);
    HRESULT AddTreeToList(IKQProperties* properties);

    IKQTransport* m_pTransportManager = nullptr;
    // What the transport holds: it passes the notifications on to the frame
    // until the frame goes, so the transport's reference never keeps the frame alive.
    TransportForwarder* m_pTransportSink = nullptr;
    CKQAnimComponentMgr m_animMgr;
    tagKQTIME m_timeCurrent{0.0, 1.0, KQTF_SECONDS};
    IKQNotifier* m_pNotifier = nullptr;
    BOOL m_bAutoKeyMode = FALSE;
    KQSyncState m_eTransportState = 0;
    BOOL m_bPlaying = FALSE;
    QPointer<QWidget> m_pAnimationCtrl;
};
