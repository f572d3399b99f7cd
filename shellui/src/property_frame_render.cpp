// The property frame's render controls: the preview that plays the inspected
// effect's span and restores the transport afterwards, auto render
// remembered per class, the region-of-interest box, and the bypass, solo and
// render-all controls that belong to the hosted child frame.
#include <tamsk/control_ids.h>
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <corbel/cpm_helper.h>
#include <corbel/message_box.h>
#include <corbel/notifier.h>
#include <corbel/property_container.h>
#include <corbel/shell_transport.h>
#include <pendra/automation.h>
#include <platform/guid.h>

#include <QAbstractButton>
#include <QCheckBox>

namespace {

using platform::ComPtr;

constexpr DISPID kBypassDispid = 1007;
constexpr DISPID kUseRoiDispid = 6016;
// The bypass of an object without automation.
constexpr const GUID& kBypassProperty = KQPROPID_Bypass;

constexpr const wchar_t* kPushContext = L"KQTLTimelinePushContext";
constexpr const wchar_t* kPopContext = L"KQTLTimelinePopContext";
constexpr const wchar_t* kPlaybackMode = L"Current Image PLayback Mode";
constexpr const wchar_t* kNoPreviewText = L"Unable to preview the effect."; // 536
constexpr const wchar_t* kAutoRenderSuffix = L"AutoRender";

// The context's fields the preview keeps and sets: the span, the start time and the setting.
constexpr ULONG kContextSpan = 0x04;
constexpr ULONG kContextStart = 0x10;
constexpr ULONG kContextSetting = 0x20;
constexpr LONG kPushWithinADay = 220;
constexpr LONG kPushLonger = 64;
constexpr double kOneDay = 86400.0;

QAbstractButton* ButtonOf(QWidget* control)
{
    return qobject_cast<QAbstractButton*>(control);
}

// The bypass of one object: 1 or 0, or -1 when it cannot be read.
int BypassOf(IUnknown* object)
{
    ComPtr<IDispatch> dispatch;
    // Automation is tried first. An object without IDispatch, or one whose dispatch call fails,
    // falls through to the property set below, and -1 is the answer when that fails too.
    if (object && SUCCEEDED(object->QueryInterface(IID_IDispatch, dispatch.put_void())) && dispatch) {
        VARIANT value;
        VariantInit(&value);
        IDispatch* one = dispatch.get();
        const HRESULT hr = KQInvokeGetValues(&one, 1, kBypassDispid, &value, CKQTime(), FALSE);
        // Read before VariantClear empties the variant, and returned only if the call succeeded.
        // Any non-zero value counts as on, so VARIANT_TRUE, which is -1, becomes 1 and cannot be
        // mistaken for the failure value.
        const int on = value.iVal != 0 ? 1 : 0;
        VariantClear(&value);
        if (SUCCEEDED(hr))
            return on;
    }
    ComPtr<IKQProperties> properties;
    if (!object || FAILED(object->QueryInterface(IID_IKQProperties, properties.put_void())) || !properties)
        return -1;
    KQVARIANT value{};
    if (FAILED(properties->GetValue(kBypassProperty, &value, nullptr)))
        return -1;
    return value.lVal != 0 ? 1 : 0;
}

} // namespace

// ---- The child frame's controls -------------------------------------------------------------

HRESULT CKqPropertyFrame::OnSetRenderAllButton(HWND button)
{
    // This call and the six after it hand back the child frame's result unchanged; E_NOTIMPL tells
    // the caller that no child frame is hosted.
    return m_pChildFrame ? m_pChildFrame->SetRenderAllButton(button) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnSetSoloCheckBox(HWND box)
{
    return m_pChildFrame ? m_pChildFrame->SetSoloCheckBox(box) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnSetBypassCheckBox(HWND box)
{
    return m_pChildFrame ? m_pChildFrame->SetBypassCheckBox(box) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnRenderAll()
{
    return m_pChildFrame ? m_pChildFrame->RenderAll() : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnSetSoloState(UINT state)
{
    return m_pChildFrame ? m_pChildFrame->SetSoloState(state) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnSetBypassState(UINT state)
{
    return m_pChildFrame ? m_pChildFrame->SetBypassState(state) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnRefreshBypassState(UINT state)
{
    return m_pChildFrame ? m_pChildFrame->RefreshBypassState(state) : E_NOTIMPL;
}

void CKqPropertyFrame::UpdateBypassState()
{
    auto* box = qobject_cast<QCheckBox*>(Control(tamsk::frame_ids::Bypass));
    // The box's own switch counts, not that of a disabled frame around it.
    if (m_bChangePending || !box || !box->isEnabledTo(this))
        return;
    // 0 is off, 1 on and 2 mixed. Two objects reading 1 and 0 set the state to 1 and then to 2,
    // which ends the scan because no later object can undo a difference. With no objects it stays
    // 0 and the box ends up unchecked.
    int state = 0;
    for (ULONG i = 0; m_ppObjects && i < m_nObjects; ++i) {
        const int on = BypassOf(m_ppObjects[i]);
        if (on < 0)
            break;
        if (i == 0)
            state = on;
        else if (on != state) {
            // Objects that differ make the box indeterminate.
            state = 2;
            break;
        }
    }
    // The box is being made to follow the objects, so its signals are held back; otherwise
    // handlers connected to it would take this for a click by the user.
    const QSignalBlocker quiet(box);
    box->setTristate(state == 2);
    box->setCheckState(state == 2 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
    if (m_pChildFrame)
        m_pChildFrame->RefreshBypassState(static_cast<UINT>(state));
}

// ---- Preview -------------------------------------------------------------------------------

HRESULT CKqPropertyFrame::GetTransportContext(KQTransportContext* context)
{
    return m_pTransport ? m_pTransport->GetContext(context) : E_UNEXPECTED;
}

HRESULT CKqPropertyFrame::SetTransportContext(KQTransportContext* context)
{
    return m_pTransport ? m_pTransport->SetContext(context) : E_UNEXPECTED;
}

HRESULT CKqPropertyFrame::PlayTransport(BOOL play)
{
    if (!m_pTransport)
        return E_UNEXPECTED;
    return play ? m_pTransport->CmdPlay() : m_pTransport->CmdStopEx(1);
}

// Works as a toggle on m_bPreviewing: one call saves the transport's loop and plays the effect,
// the next stops and puts the loop back. OnSetObjects makes that second call itself when the
// selection changes during a preview, and must do so while m_nObjects is still non-zero, because
// with no objects this method shows the message and returns before restoring anything.
void CKqPropertyFrame::OnPreview()
{
    if (m_nObjects == 0) {
        KQMessageBox(kNoPreviewText, KQGetErrorMessageBoxIcon());
        return;
    }
    QAbstractButton* button = ButtonOf(Control(tamsk::frame_ids::Preview));
    QWidget* locked = Control(tamsk::frame_ids::PreviewLocked);
    CKQNotifierHelper notifier;
    CKQCPMHelper properties;
    if (m_bPreviewing) {
        m_bPreviewing = FALSE;
        PlayTransport(FALSE);
        KQTransportContext context{};
        context.cbSize = KQTRANSPORTCONTEXT_SIZE;
        // The start flag is left out, so the loop span and loop state return to their saved values
        // while the current time is not put back.
        context.dwFlags = kContextSpan | kContextSetting;
        context.tsLoop = m_transportContextSaved.tsSpan;
        // The saved dwFlags holds no field mask here: the start of the preview stored the old loop
        // state in it.
        context.lLoopState = static_cast<LONG>(m_transportContextSaved.dwFlags);
        SetTransportContext(&context);
        properties.SetRuntimeValue(kPlaybackMode, 0L);
        VARIANT popped;
        VariantInit(&popped);
        popped.vt = VT_BOOL;
        popped.boolVal = VARIANT_TRUE;
        notifier.PropertyChanged(kPopContext, 1, &popped);
        if (button) {
            const QSignalBlocker quiet(button);
            button->setChecked(false);
        }
        if (locked)
            locked->setEnabled(true);
        return;
    }
    // Playback is halted first, and the loop settings are saved before SetTransportContext
    // overwrites them; in the other order the preview's own span would be saved as the one to
    // restore.
    PlayTransport(FALSE);
    if (button) {
        const QSignalBlocker quiet(button);
        button->setChecked(true);
    }
    if (locked)
        locked->setEnabled(false);
    KQTransportContext context{};
    context.cbSize = KQTRANSPORTCONTEXT_SIZE;
    GetTransportContext(&context);
    m_transportContextSaved.dwFlags = static_cast<ULONG>(context.lLoopState);
    m_transportContextSaved.tsSpan = context.tsLoop;
    GetSpan(&m_spanPreview);
    // A span from 10 s to 14 s is 4 s long and becomes the transport's loop, with the current time
    // moved to 10 s. A span of a day or more leaves loop and position alone and plays from where
    // the transport stands.
    if (m_spanPreview.stop.seconds - m_spanPreview.start.seconds < kOneDay) {
        LONG value = kPushWithinADay;
        notifier.PropertyChanged(kPushContext, 1, &value);
        KQTransportContext preview{};
        preview.cbSize = KQTRANSPORTCONTEXT_SIZE;
        preview.dwFlags = kContextSpan | kContextStart | kContextSetting;
        preview.tsLoop = m_spanPreview;
        preview.tCurrent = m_spanPreview.start;
        preview.lLoopState = 1;
        SetTransportContext(&preview);
    } else {
        LONG value = kPushLonger;
        notifier.PropertyChanged(kPushContext, 1, &value);
    }
    properties.SetRuntimeValue(kPlaybackMode, 1L);
    PlayTransport(TRUE);
    m_bPreviewing = TRUE;
}

// ---- Auto render and the region of interest -------------------------------------------------

CString CKqPropertyFrame::GetAutoRenderPropertyName()
{
    // Built once and then kept. An empty result is not kept, so a call made before the class is
    // known is followed by a new attempt next time.
    if (!m_strAutoRenderProperty.IsEmpty())
        return m_strAutoRenderProperty;
    const GUID clsid = GetCLSIDFromInspectableInnerObject();
    if (clsid == GUID_NULL)
        return CString();
    // StringFromGUID2 writes 38 characters, braces and hyphens included, plus the terminating
    // null: 39 in all.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    CString name(text);
    name += kAutoRenderSuffix;
    m_strAutoRenderProperty = name;
    return name;
}

void CKqPropertyFrame::SaveAutoRenderState(BOOL on)
{
    const CString name = GetAutoRenderPropertyName();
    if (!name.IsEmpty())
        CKQCPMHelper().SetValue(name.GetString(), static_cast<long>(on ? 1 : 0));
}

void CKqPropertyFrame::ShowRenderFrameButton()
{
    QAbstractButton* render = ButtonOf(Control(tamsk::frame_ids::RenderFrame));
    if (!render)
        return;
    // Pushed while auto render does the rendering; usable only when it does not.
    render->setDown(m_bAutoRender != FALSE);
    render->setEnabled(m_nObjects > 0 && !m_bAutoRender);
}

void CKqPropertyFrame::SetAutoRenderState()
{
    // On is the default. Only a result of exactly S_OK replaces it, so a value that could not be
    // read leaves auto render on, and a stored 0 turns it off.
    m_bAutoRender = 1;
    const CString name = GetAutoRenderPropertyName();
    long value = 1;
    if (!name.IsEmpty() && CKQCPMHelper().GetAmbientValue(name.GetString(), value) == S_OK)
        m_bAutoRender = value != 0 ? TRUE : FALSE;
    if (!m_bActive)
        return;
    if (QAbstractButton* box = ButtonOf(Control(tamsk::frame_ids::AutoRender))) {
        const QSignalBlocker quiet(box);
        box->setChecked(m_bAutoRender != FALSE);
    }
    ShowRenderFrameButton();
}

// The new state comes from the box, not from an argument, so a caller has to set the box first.
// Without a box the current m_bAutoRender is kept and saved again.
void CKqPropertyFrame::OnAutoRender(bool render)
{
    if (QAbstractButton* box = ButtonOf(Control(tamsk::frame_ids::AutoRender)))
        m_bAutoRender = box->isChecked() ? TRUE : FALSE;
    if (QAbstractButton* button = ButtonOf(Control(tamsk::frame_ids::RenderFrame))) {
        button->setDown(m_bAutoRender != FALSE);
        button->setEnabled(!m_bAutoRender);
    }
    SaveAutoRenderState(m_bAutoRender);
    if (m_bAutoRender && render)
        OnRenderFrameButton();
}

void CKqPropertyFrame::OnAutoRender()
{
    OnAutoRender(true);
}

// Only the first inspected object gets the property. Turning the region on also turns auto render
// on and stores that for the class; turning it off leaves auto render as it is and calls for one
// render if render is true.
void CKqPropertyFrame::OnCheckUseROI(bool render)
{
    if (m_nObjects == 0 || !m_ppObjects || !m_ppObjects[0])
        return;
    if (QAbstractButton* box = ButtonOf(Control(tamsk::frame_ids::UseROI)))
        m_bUseROI = box->isChecked() ? TRUE : FALSE;
    ComPtr<IDispatch> dispatch;
    if (FAILED(m_ppObjects[0]->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch)
        return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = m_bUseROI ? VARIANT_TRUE : VARIANT_FALSE;
    IDispatch* one = dispatch.get();
    KQInvokeSetValue(&one, 1, kUseRoiDispid, value, CKQTime(), FALSE);
    ActivateROITool(m_bUseROI);
    if (m_bUseROI) {
        if (QAbstractButton* box = ButtonOf(Control(tamsk::frame_ids::AutoRender))) {
            // OnAutoRender below reads this box, so it is checked first, with its signals blocked
            // so that the change does not run the handler a second time.
            const QSignalBlocker quiet(box);
            box->setChecked(true);
        }
        OnAutoRender(render);
    } else if (render)
        OnRenderFrameButton();
}

void CKqPropertyFrame::OnCheckUseROI()
{
    OnCheckUseROI(true);
}

void CKqPropertyFrame::OnRenderFrameButton()
{
    // Rendering belongs to the frames that render.
}

// OnCheckUseROI ignores this result, so the region property is set even in a frame that has no
// such tool.
HRESULT CKqPropertyFrame::ActivateROITool(BOOL)
{
    return E_NOTIMPL;
}
