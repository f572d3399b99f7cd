// The property frame's COM faces and the notifications it handles itself:
// the named notifications it subscribes to, the change codes of its
// inspected objects (handed from any thread to the frame's own through the
// cross-thread notifier), the transport, and the inspecting mode.
#include <tamsk/expandable_operator.h>
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <corbel/base_timespan.h>
#include <corbel/cpm_helper.h>
#include <corbel/property_container.h>
#include <corbel/selection_helpers.h>

#include <cstring>

namespace {

// Change codes of the inspected objects and of the frame's own posts.
constexpr DISPID kObjectsGone = 1018;
// OnOnChanged answers this code by setting the same objects on the frame once more.
constexpr DISPID kObjectsChanged = 1024;
// OnNotify handles this code and kClose itself, so when they come through the notifier they do not
// run the refresh in OnOnChanged.
constexpr DISPID kRender = 1020;
constexpr DISPID kClose = 5302;
constexpr DISPID kCaption = 5303;
constexpr DISPID kThumbnail = 5300;
constexpr DISPID kCropCurve = 5000;
using tamsk_frame::kOutputChild;
// Refreshes the controls like other codes, but never starts an automatic render.
constexpr DISPID kNoRender = 10262;

// These names are the subscription keys: RegisterNotifications subscribes and unsubscribes with
// them, and OnPropertyChanged chooses its branch by them. A name changed on one side only would no
// longer be heard.
constexpr const wchar_t* kBusy = L"Busy State Change";
constexpr const wchar_t* kAutoKey = L"Set Automatic Key Mode";
constexpr const wchar_t* kTransition = L"KQ Transition Position user preferences";
constexpr const wchar_t* kCurrentTool = L"KQ Current Tool";
constexpr const wchar_t* kPreroll = L"KQ Preroll Time user preference";
constexpr const wchar_t* kPostroll = L"KQ Postroll Time user preference";
constexpr const wchar_t* kGlobalDag = L"Post Graph Effect Global DAG Change";
constexpr const wchar_t* kPartialDag = L"Graph Effect DAG Partial Change";
constexpr const wchar_t* kTimelineMain = L"KQ Timeline Main";

// The two properties behind the crop-curve controls: the trim mode, and a
// change of every property at once.
constexpr const GUID& kCropCurveA = KQPROPID_TrimMode;
constexpr const GUID& kCropCurveB = KQPROPID_AllProperties;
using tamsk_frame::kOutputChildProperty;
// "Preset name"
constexpr GUID kPresetNameProperty = KQPROPID_ObjectName;

using tamsk_frame::SameName;

// Turns a notification value into an integer, converting into a separate variant so the sender's
// value stays untouched. A true VT_BOOL comes back as -1, not 1, so callers must test for nonzero.
// A value that cannot be converted gives 0.
LONG IntegerOf(const VARIANT& value)
{
    if (value.vt == VT_I4)
        return value.lVal;
    if (value.vt == VT_BOOL)
        return value.boolVal;
    VARIANT converted;
    VariantInit(&converted);
    LONG result = 0;
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4)))
        result = converted.lVal;
    VariantClear(&converted);
    return result;
}

// The counterpart of IntegerOf for times: an integer 5 becomes 5.0, and a value that cannot be
// converted gives 0.0.
double DoubleOf(const VARIANT& value)
{
    if (value.vt == VT_R8)
        return value.dblVal;
    VARIANT converted;
    VariantInit(&converted);
    double result = 0.0;
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8)))
        result = converted.dblVal;
    VariantClear(&converted);
    return result;
}

} // namespace

// ---- Frame operations of this side ------------------------------------------------

HRESULT CKqPropertyFrame::OnSetFamily(REFGUID family)
{
    // GetFamilyForPresets hands this value to the drop filter, so it also decides which presets
    // the thumbnail accepts.
    m_guidFamily = family;
    return S_OK;
}

// The size can be chosen once. Zero means not chosen yet, 1 small and 2 large, and while the value
// is nonzero a further call fails, even one asking for the same size.
HRESULT CKqPropertyFrame::OnSetLargeInspector(BOOL large)
{
    if (m_nLargeInspector != 0)
        return E_FAIL;
    m_nLargeInspector = large ? 2 : 1;
    return S_OK;
}

// Passes the request to the child frame unless a posted object change is still waiting. In that
// case, or without a child frame, the request is dropped and still reported as S_OK.
HRESULT CKqPropertyFrame::EnablePPGNotifications(BOOL enable)
{
    if (m_pChildFrame && !m_bChangePending)
        return m_pChildFrame->EnablePPGNotifications(enable);
    return S_OK;
}

// Follows the application's selection for any kind of object. The flag is true only if advising
// succeeded, and it is cleared on every unadvise.
void CKqPropertyFrame::AdviseSelection(bool advise)
{
    if (advise)
        m_bSelectionAdvised = SUCCEEDED(KQAdviseSelectionConsumer(&m_xKQSelectionConsumer, 1, &KQSELECTION_KIND_ANY));
    else {
        KQUnadviseSelectionConsumer(&m_xKQSelectionConsumer);
        m_bSelectionAdvised = false;
    }
    // A compound effect's own provider is advised with the operator itself (GetParentChildNodes).
}

// Subscribes or unsubscribes the frame as a whole: the selection, the nine fixed names and, if
// there is one, the automatic render property. The two halves must cover the same names, or a sink
// stays registered after the frame has let go.
HRESULT CKqPropertyFrame::RegisterNotifications(BOOL subscribe)
{
    const CString autoRender = GetAutoRenderPropertyName();
    CKQNotifierHelper notifier;
    HRESULT hr = S_OK;
    if (subscribe) {
        // A frame that keeps its objects does not follow the selection. OnSetInspectingMode
        // advises it later if that mode ends.
        if ((m_dwInspectingMode & KQINSPECT_KEEP_OBJECTS) == 0)
            AdviseSelection(true);
        VARIANT value;
        VariantInit(&value);
        // Notifications report changes only, so the present key mode is read once here. If that
        // fails, the flag keeps its value.
        if (SUCCEEDED(CKQCPMHelper().GetAmbientValue(kAutoKey, value)))
            m_bAutoKeyMode = IntegerOf(value) != 0 ? TRUE : FALSE;
        VariantClear(&value);
        GetProjectSettings();
        for (const wchar_t* name :
             {kBusy, kAutoKey, kTransition, kCurrentTool, kPreroll, kPostroll, kGlobalDag, kPartialDag, kTimelineMain})
            hr = notifier.Register(&m_xNotifySink, nullptr, 1, name);
        if (!autoRender.IsEmpty())
            hr = notifier.Register(&m_xNotifySink, nullptr, 1, autoRender.GetString());
    } else {
        AdviseSelection(false);
        // The 9 is the number of names that follow, and it has to change together with the list.
        hr = notifier.Unregister(&m_xNotifySink, 9, kCurrentTool, kTransition, kPreroll, kPostroll, kBusy, kAutoKey,
                                 kGlobalDag, kPartialDag, kTimelineMain);
        if (!autoRender.IsEmpty())
            hr = notifier.Unregister(&m_xNotifySink, 1, autoRender.GetString());
    }
    return hr;
}

// Keeping the objects means no longer following the selection or the current tool. Both are taken
// up again only when the earlier mode had the flag, which avoids a second registration for a frame
// that was following already.
HRESULT CKqPropertyFrame::OnSetInspectingMode(ULONG mode)
{
    CKQNotifierHelper notifier;
    if (mode & KQINSPECT_KEEP_OBJECTS) {
        AdviseSelection(false);
        notifier.Unregister(&m_xNotifySink, 1, kCurrentTool);
    } else if (m_dwInspectingMode & KQINSPECT_KEEP_OBJECTS) {
        AdviseSelection(true);
        notifier.Register(&m_xNotifySink, nullptr, 1, kCurrentTool);
    }
    // Stored last, because the branch above compares the new mode with the old one.
    m_dwInspectingMode = mode;
    return S_OK;
}

// Handles the named notifications. XNotifySink::Notify passes its value count as flags, so a null
// value is refused when the count is nonzero and tolerated when it is 0, except for the names
// whose handlers read it. A name without a branch of its own is accepted and ignored.
HRESULT CKqPropertyFrame::OnPropertyChanged(const wchar_t* name, ULONG flags, const VARIANT* value)
{
    if (!name || (!value && flags != 0))
        return E_INVALIDARG;
    // The handlers that read the value refuse a missing one whatever the flags say.
    const bool readsValue =
        SameName(name, kAutoKey) || SameName(name, kBusy) || SameName(name, kPreroll) || SameName(name, kPostroll);
    if (readsValue && !value)
        return E_INVALIDARG;
    tamsk_frame::WaitCursor wait;
    if (SameName(name, kAutoKey)) {
        m_bAutoKeyMode = IntegerOf(*value) != 0 ? TRUE : FALSE;
        UpdateKeyPageState();
        return S_OK;
    }
    if (SameName(name, kBusy)) {
        m_bBusy = IntegerOf(*value) != 0 ? TRUE : FALSE;
        EnablePresetButtons();
        return S_OK;
    }
    if (SameName(name, kPreroll)) {
        m_dPreroll = DoubleOf(*value);
        return S_OK;
    }
    if (SameName(name, kPostroll)) {
        m_dPostroll = DoubleOf(*value);
        return S_OK;
    }
    if (SameName(name, kTimelineMain)) {
        // No object is passed with this notification, so the button state is worked out from null.
        UpdateSelectButtonState(nullptr);
        return S_OK;
    }
    if (m_pParentNode && (SameName(name, kGlobalDag) || SameName(name, kPartialDag))) {
        RunGraphChange(value);
        return S_OK;
    }
    // The automatic render property has a name found at run time, so it is compared with the
    // stored string. An empty string means there is none and must not be compared.
    if (!m_strAutoRenderProperty.IsEmpty() && SameName(name, m_strAutoRenderProperty.GetString()))
        SetAutoRenderState();
    return S_OK;
}

// Handles changes that arrive by property id. The tests are independent rather than exclusive, and
// ids that match none of them change nothing. The changed value is not used; each handler reads
// the state from the objects again.
HRESULT CKqPropertyFrame::OnPropertyChanged(REFGUID property, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD)
{
    if (property == kCropCurveA || property == kCropCurveB)
        SetCropCurveUI();
    if (property == kOutputChildProperty) {
        UpdateOutputChildUI();
        UpdateShowIsolationUI();
    }
    // Takes the same path as a caption code, which also fetches the child records again so that
    // the new name shows in the combo box.
    if (property == kPresetNameProperty)
        OnOnChanged(kCaption);
    return S_OK;
}

// Receives the codes posted through the cross-thread notifier, now on the frame's own thread.
HRESULT CKqPropertyFrame::OnNotify(ULONG code, void*)
{
    // A posted code can arrive after the window is gone, and the controls must not be touched
    // then.
    if (!GetSafeHwnd())
        return S_OK;
    if (code == static_cast<ULONG>(kRender))
        OnRenderFrameButton();
    else if (code == static_cast<ULONG>(kClose)) {
        // The close was posted earlier, so it is carried out only if it is still pending on
        // arrival.
        if (IsPendingClose())
            CloseParent();
    } else
        OnOnChanged(static_cast<DISPID>(code));
    return S_OK;
}

// Refreshes the frame after a change in its inspected objects. The first two codes replace the
// objects and return at once. All others update the parts they concern, with -1 standing for
// everything, and then go on to the shared refresh at the end.
HRESULT CKqPropertyFrame::OnOnChanged(DISPID code)
{
    // Without objects or while inactive there is nothing to refresh. This also ends codes that
    // were posted before the objects were taken away.
    if (m_nObjects == 0 || !m_bActive)
        return S_OK;
    if (code == kObjectsGone) {
        // With both flags set the frame stays as it is, even though its objects are gone.
        const ULONG both = KQINSPECT_MODE_2 | KQINSPECT_KEEP_OBJECTS;
        if ((m_dwInspectingMode & both) == both)
            return S_OK;
        // A frame that keeps its objects has nothing else to show, so it empties itself and
        // closes. One that follows a provider reconnects to the selection, and one without a
        // provider stays open and empty.
        if (m_dwInspectingMode & KQINSPECT_KEEP_OBJECTS) {
            OnSetObjects(0, nullptr, 0, nullptr, nullptr);
            AsyncClose();
        } else if (m_pSelectionProvider)
            ConnectToSelection();
        else
            OnSetObjects(0, nullptr, 0, nullptr, nullptr);
        return S_OK;
    }
    if (code == kObjectsChanged) {
        // The objects are passed back in a separate array with references of its own, because
        // OnSetObjects replaces the very set that m_ppObjects describes. Null entries are copied
        // as null, so count and positions stay the same.
        const ULONG count = m_nObjects;
        IUnknown** copy = new (std::nothrow) IUnknown*[count];
        if (!copy)
            return E_OUTOFMEMORY;
        for (ULONG i = 0; i < count; ++i) {
            copy[i] = m_ppObjects[i];
            if (copy[i])
                copy[i]->AddRef();
        }
        const HRESULT hr = OnSetObjects(count, copy, 0, nullptr, nullptr);
        for (ULONG i = 0; i < count; ++i)
            if (copy[i])
                copy[i]->Release();
        delete[] copy;
        if (SUCCEEDED(hr))
            UpdateCaption();
        return hr;
    }
    if (code == kCaption || code == -1) {
        OnSetCaption(nullptr);
        // A renamed child shows its new name: the records are fetched again.
        if (m_pEffectOperator && m_pChildNodes) {
            // The old records must go back before the fetch, because GetChildNodes overwrites both
            // pointer and count.
            ReleaseChildRecords();
            m_pEffectOperator->GetChildNodes(&m_pChildNodes, &m_nChildNodes);
            SetChildFXUI();
        }
    }
    if (code == kThumbnail || code == -1)
        if (QWidget* thumbnail = Control(tamsk::frame_ids::Thumbnail))
            UpdateThumbnail(thumbnail);
    if (code == kCropCurve || code == -1)
        SetCropCurveUI();
    // The output state and the isolation state are both kept in the record flags, so both check
    // boxes are brought up to date.
    if (code == kOutputChild) {
        UpdateOutputChildUI();
        UpdateShowIsolationUI();
    } else if (code == 1022 || code == 1023 || code == 1026)
        AdviseKeyPageButton(m_nObjects, m_ppObjects);
    // Reached by every code that has not returned above, since any change may affect the bypass
    // and key page state.
    UpdateBypassState();
    UpdateKeyPageState();
    // The render is normally posted, so it runs after this notification is finished; only if
    // posting fails does it run right here. OnNotify answers kRender without coming back to this
    // method, so one render does not ask for the next.
    if (m_bAutoRender && code != kNoRender && PostToSelf(kRender) != S_OK)
        OnRenderFrameButton();
    return S_OK;
}

HRESULT CKqPropertyFrame::OnTransportNotify(KQSyncState state, double, const tagKQTIME*)
{
    // Stored first, so that OnPreview and UpdateKeyPageState already find the new state in the
    // member.
    m_eTransportState = state;
    if ((state & 0x1) && m_bPreviewing)
        OnPreview();
    UpdateKeyPageState();
    return S_OK;
}

HRESULT CKqPropertyFrame::OnOnRequestEdit(DISPID)
{
    return E_NOTIMPL;
}
// Changes are not grouped: each PropertyChanged between begin and end is handled as it comes, so
// neither call has anything to do.
HRESULT CKqPropertyFrame::OnBeginChanges(REFGUID, IUnknown*)
{
    return S_OK;
}
// Adding or removing a property leaves the controls alone; only a change of value refreshes them.
HRESULT CKqPropertyFrame::OnPropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD)
{
    return S_OK;
}
HRESULT CKqPropertyFrame::OnPropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD)
{
    return S_OK;
}
HRESULT CKqPropertyFrame::OnEndChanges(REFGUID, IUnknown*)
{
    return S_OK;
}

void CKqPropertyFrame::RunGraphChange(const VARIANT*)
{
    // The parent node is only held by the child-effect feature, which rereads
    // parent and children itself when the graph changes.
}

// ---- XPropertyFrame ------------------------------------------------------------------

HRESULT CKqPropertyFrame::XPropertyFrame::QueryInterface(REFIID iid, void** out)
{
    // Each face is a member of the frame without a count or identity of its own. Queries and
    // references go to the frame, so a client can get from one face to any other, and a reference
    // to a face keeps the whole frame alive.
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XPropertyFrame::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XPropertyFrame::Release()
{
    return Frame()->ExternalRelease();
}
HRESULT CKqPropertyFrame::XPropertyFrame::Activate(HWND parent, UINT x, UINT y, ULONG flags, BOOL modal)
{
    return Frame()->OnActivate(parent, x, y, flags, modal);
}
HRESULT CKqPropertyFrame::XPropertyFrame::Deactivate()
{
    return Frame()->OnDeactivate();
}
HRESULT CKqPropertyFrame::XPropertyFrame::Show(UINT command)
{
    return Frame()->OnShow(command);
}
HRESULT CKqPropertyFrame::XPropertyFrame::Move(UINT x, UINT y)
{
    return Frame()->OnMove(x, y);
}
HRESULT CKqPropertyFrame::XPropertyFrame::IsDirty()
{
    return Frame()->OnIsDirty();
}
HRESULT CKqPropertyFrame::XPropertyFrame::Apply()
{
    return Frame()->OnApply();
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetCaption(const wchar_t* text)
{
    return Frame()->OnSetCaption(text);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetObjects(ULONG count, IUnknown** objects, ULONG pageCount,
                                                     const GUID* pages, IKQPropPageNode** nodes)
{
    return Frame()->OnSetObjects(count, objects, pageCount, pages, nodes);
}
HRESULT CKqPropertyFrame::XPropertyFrame::GetTabSelectionPath(wchar_t* buffer, UINT size)
{
    return Frame()->OnGetTabSelectionPath(buffer, size);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetApplyButton(HWND button)
{
    return Frame()->OnSetApplyButton(button);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetRevertButton(HWND button)
{
    return Frame()->OnSetRevertButton(button);
}
HRESULT CKqPropertyFrame::XPropertyFrame::Revert()
{
    return Frame()->OnRevert();
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetPageMode(KQPROPERTYPAGEMODE mode)
{
    return Frame()->OnSetPageMode(mode);
}
HRESULT CKqPropertyFrame::XPropertyFrame::GetHWnd(HWND* window)
{
    return Frame()->OnGetHWnd(window);
}
HRESULT CKqPropertyFrame::XPropertyFrame::GetSize(SIZE* size)
{
    return Frame()->OnGetSize(size);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetSize(SIZE* size)
{
    return Frame()->OnSetSize(size);
}
HRESULT CKqPropertyFrame::XPropertyFrame::GetTabCtrlStyle(ULONG* style)
{
    return Frame()->OnGetTabCtrlStyle(style);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetTabCtrlStyle(ULONG style)
{
    return Frame()->OnSetTabCtrlStyle(style);
}
HRESULT CKqPropertyFrame::XPropertyFrame::Help()
{
    return Frame()->OnHelp();
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetRenderAllButton(HWND button)
{
    return Frame()->OnSetRenderAllButton(button);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetSoloCheckBox(HWND box)
{
    return Frame()->OnSetSoloCheckBox(box);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetBypassCheckBox(HWND box)
{
    return Frame()->OnSetBypassCheckBox(box);
}
HRESULT CKqPropertyFrame::XPropertyFrame::RenderAll()
{
    return Frame()->OnRenderAll();
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetSoloState(UINT state)
{
    return Frame()->OnSetSoloState(state);
}
HRESULT CKqPropertyFrame::XPropertyFrame::SetBypassState(UINT state)
{
    return Frame()->OnSetBypassState(state);
}
HRESULT CKqPropertyFrame::XPropertyFrame::RefreshBypassState(UINT state)
{
    return Frame()->OnRefreshBypassState(state);
}
HRESULT CKqPropertyFrame::XPropertyFrame::EnablePPGNotifications(BOOL enable)
{
    return Frame()->EnablePPGNotifications(enable);
}

// ---- XKQInspector ----------------------------------------------------------------------

HRESULT CKqPropertyFrame::XKQInspector::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XKQInspector::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XKQInspector::Release()
{
    return Frame()->ExternalRelease();
}
HRESULT CKqPropertyFrame::XKQInspector::SetFamily(REFGUID family)
{
    return Frame()->OnSetFamily(family);
}
HRESULT CKqPropertyFrame::XKQInspector::SetSelectionProvider(IKQSelectionProvider* provider)
{
    return Frame()->OnSetSelectionProvider(provider);
}
HRESULT CKqPropertyFrame::XKQInspector::SetInspectingMode(ULONG mode)
{
    return Frame()->OnSetInspectingMode(mode);
}
HRESULT CKqPropertyFrame::XKQInspector::ConnectToSelection()
{
    return Frame()->ConnectToSelection();
}
HRESULT CKqPropertyFrame::XKQInspector::GetPropertyPath(wchar_t** path)
{
    // The path is handed out in memory from CoTaskMemAlloc, which the caller frees with
    // CoTaskMemFree. The out pointer is written only on success.
    if (!path)
        return E_POINTER;
    CString text;
    const HRESULT hr = Frame()->OnGetPropertyPath(text);
    if (FAILED(hr))
        return hr;
    // Counts the terminator as well: a path of 5 characters needs 6 elements, and the copy below
    // takes the terminator along.
    const std::size_t length = text.size() + 1;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(length * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), length * sizeof(wchar_t));
    *path = copy;
    return S_OK;
}
HRESULT CKqPropertyFrame::XKQInspector::SetPropertyPath(const wchar_t* path)
{
    return Frame()->OnSetPropertyPath(path);
}
HRESULT CKqPropertyFrame::XKQInspector::RegisterNotifications(BOOL subscribe)
{
    // Called directly rather than through an On method, as RegisterNotifications is itself the
    // frame's implementation.
    return Frame()->RegisterNotifications(subscribe);
}
HRESULT CKqPropertyFrame::XKQInspector::EnablePPGNotifications(BOOL enable)
{
    return Frame()->EnablePPGNotifications(enable);
}
HRESULT CKqPropertyFrame::XKQInspector::SetLargeInspector(BOOL large)
{
    return Frame()->OnSetLargeInspector(large);
}

// ---- Sink faces --------------------------------------------------------------------------

HRESULT CKqPropertyFrame::XNotifySink::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XNotifySink::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XNotifySink::Release()
{
    return Frame()->ExternalRelease();
}
HRESULT CKqPropertyFrame::XNotifySink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    // The count lands in the flags parameter, and the handlers read the first value only.
    return Frame()->OnPropertyChanged(name, count, values);
}

HRESULT CKqPropertyFrame::XKQSelectionConsumer::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XKQSelectionConsumer::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XKQSelectionConsumer::Release()
{
    return Frame()->ExternalRelease();
}
// The same sink is advised by AdviseSelection and, for a compound effect, by
// AdviseOperatorSelection. The provider argument is therefore passed on, as it tells the frame
// where the selection changed.
HRESULT CKqPropertyFrame::XKQSelectionConsumer::OnSelectionChanged(IKQSelectionProvider* provider, ULONG count,
                                                                   IKQSelectionIdentifier** ids)
{
    return Frame()->OnSelectionChanged(provider, count, ids);
}
HRESULT CKqPropertyFrame::XKQSelectionConsumer::OnAddedToSelection(IKQSelectionProvider* provider, ULONG count,
                                                                   IKQSelectionIdentifier** ids)
{
    return Frame()->OnAddedToSelection(provider, count, ids);
}
HRESULT CKqPropertyFrame::XKQSelectionConsumer::OnRemovedFromSelection(IKQSelectionProvider* provider, ULONG count,
                                                                       IKQSelectionIdentifier** ids)
{
    return Frame()->OnRemovedFromSelection(provider, count, ids);
}
HRESULT CKqPropertyFrame::XKQSelectionConsumer::OnCurrentProviderChanged(IKQSelectionProvider* oldProvider,
                                                                         IKQSelectionProvider* newProvider)
{
    return Frame()->OnCurrentProviderChanged(oldProvider, newProvider);
}
HRESULT CKqPropertyFrame::XKQSelectionConsumer::OnProviderDetached(IKQSelectionProvider* provider)
{
    return Frame()->OnProviderDetached(provider);
}

HRESULT CKqPropertyFrame::XPropNotifySink::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XPropNotifySink::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XPropNotifySink::Release()
{
    return Frame()->ExternalRelease();
}
// Moves a change code to the frame's own thread by posting it to XXThreadNotifySink. Without a
// notifier, or if the post fails, the code is handled at once on the calling thread.
HRESULT CKqPropertyFrame::XPropNotifySink::OnChanged(DISPID code)
{
    CKqPropertyFrame* frame = Frame();
    // This is the one entry that may come on a foreign thread: it touches only
    // the pending flag and the notifier before the frame's own thread takes over.
    const bool pends = code == kObjectsGone || code == kObjectsChanged;
    if (frame->m_pXThreadNotifier) {
        // Set before the post, because the frame's thread may handle the code before Post returns.
        // Set afterwards, the flag could miss its reset and stay true, and EnablePPGNotifications
        // would go on dropping requests.
        if (pends)
            frame->m_bChangePending = true;
        if (SUCCEEDED(
                frame->m_pXThreadNotifier->Post(&frame->m_xXThreadNotifySink, static_cast<ULONG>(code), nullptr, 3)))
            return S_OK;
        // A failed post never reaches XXThreadNotifySink::Notify, so the flag has to be taken back
        // here.
        if (pends)
            frame->m_bChangePending = false;
    }
    return frame->OnOnChanged(code);
}
HRESULT CKqPropertyFrame::XPropNotifySink::OnRequestEdit(DISPID code)
{
    return Frame()->OnOnRequestEdit(code);
}

HRESULT CKqPropertyFrame::XKQPropertyNotifySink::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XKQPropertyNotifySink::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XKQPropertyNotifySink::Release()
{
    return Frame()->ExternalRelease();
}
HRESULT CKqPropertyFrame::XKQPropertyNotifySink::BeginChanges(REFGUID id, IUnknown* source)
{
    return Frame()->OnBeginChanges(id, source);
}
HRESULT CKqPropertyFrame::XKQPropertyNotifySink::PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source,
                                                                 const KQPARAMS* params, WORD flags)
{
    // Goes straight to the overload for property ids, without the post that
    // XPropNotifySink::OnChanged makes. That overload updates widgets, so the call has to come on
    // the frame's own thread.
    return Frame()->OnPropertyChanged(id, value, source, params, flags);
}
HRESULT CKqPropertyFrame::XKQPropertyNotifySink::PropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* source,
                                                               const KQPARAMS* params, WORD flags)
{
    return Frame()->OnPropertyAdded(id, value, source, params, flags);
}
HRESULT CKqPropertyFrame::XKQPropertyNotifySink::PropertyRemoved(REFGUID id, const KQVARIANT* value, IUnknown* source,
                                                                 const KQPARAMS* params, WORD flags)
{
    return Frame()->OnPropertyRemoved(id, value, source, params, flags);
}
HRESULT CKqPropertyFrame::XKQPropertyNotifySink::EndChanges(REFGUID id, IUnknown* source)
{
    return Frame()->OnEndChanges(id, source);
}

HRESULT CKqPropertyFrame::XTransportNotifySink::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XTransportNotifySink::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XTransportNotifySink::Release()
{
    return Frame()->ExternalRelease();
}
HRESULT CKqPropertyFrame::XTransportNotifySink::TransportNotify(KQSyncState state, double time, const tagKQTIME* kqTime)
{
    // Both times are passed on, but OnTransportNotify uses the state alone.
    return Frame()->OnTransportNotify(state, time, kqTime);
}

HRESULT CKqPropertyFrame::XXThreadNotifySink::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XXThreadNotifySink::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XXThreadNotifySink::Release()
{
    return Frame()->ExternalRelease();
}
// The receiving end of XPropNotifySink::OnChanged. It runs on the frame's own thread and hands the
// code to OnNotify.
HRESULT CKqPropertyFrame::XXThreadNotifySink::Notify(ULONG code, void* data)
{
    CKqPropertyFrame* frame = Frame();
    // Cleared before the code is handled, so that EnablePPGNotifications reaches the child frame
    // again while the objects are being replaced. It is cleared even if OnNotify then returns
    // early for lack of a window.
    if (code == static_cast<ULONG>(kObjectsGone) || code == static_cast<ULONG>(kObjectsChanged))
        frame->m_bChangePending = false;
    return frame->OnNotify(code, data);
}
HRESULT CKqPropertyFrame::XXThreadNotifySink::ReleaseUserData(void*)
{
    // XPropNotifySink::OnChanged posts its codes with null data, so there is nothing to free for
    // them.
    return S_OK;
}

HRESULT CKqPropertyFrame::XDropTarget::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XDropTarget::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XDropTarget::Release()
{
    return Frame()->ExternalRelease();
}
HRESULT CKqPropertyFrame::XDropTarget::DragEnter(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect)
{
    // The answer goes back through effect; the return value is S_OK whether or not the data is
    // accepted.
    return Frame()->OnDragEnter(data, keyState, point, effect);
}
HRESULT CKqPropertyFrame::XDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect)
{
    return Frame()->OnDragOver(keyState, point, effect);
}
HRESULT CKqPropertyFrame::XDropTarget::DragLeave()
{
    return Frame()->OnDragLeave();
}
HRESULT CKqPropertyFrame::XDropTarget::Drop(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect)
{
    return Frame()->OnDrop(data, keyState, point, effect);
}

HRESULT CKqPropertyFrame::XDropSource::QueryInterface(REFIID iid, void** out)
{
    return Frame()->ExternalQueryInterface(iid, out);
}
ULONG CKqPropertyFrame::XDropSource::AddRef()
{
    return Frame()->ExternalAddRef();
}
ULONG CKqPropertyFrame::XDropSource::Release()
{
    return Frame()->ExternalRelease();
}
HRESULT CKqPropertyFrame::XDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    // The result is one of the drag codes or S_OK to go on, so it is returned unchanged.
    return Frame()->OnQueryContinueDrag(escapePressed, keyState);
}
HRESULT CKqPropertyFrame::XDropSource::GiveFeedback(DWORD effect)
{
    return Frame()->OnGiveFeedback(effect);
}
