// The property frame's data, lifecycle and connection to its inspected
// objects: construction, the subscriptions to the objects' changes, the
// release of the objects, the asynchronous close and deactivation.
#include <tamsk/expandable_operator.h>
#include <tamsk/property_frame.h>

#include "property_frame_anim.h"
#include "property_frame_internal.h"

#include <corbel/anim_undo.h>
#include <corbel/generic_objects.h>
#include <corbel/host_framework.h>
#include <corbel/object_identity.h>
#include <corbel/shell_transport.h>
#include <pendra/render_controller.h>
#include <platform/inproc.h>
#include <platform/persist_stream.h>
#include <platform/property_pages.h>
#include <platform/window_messages.h>

#include <oskel/oskel.h>

#include <QApplication>
#include <QCloseEvent>

#include <new>

namespace {

// The close code posted to the frame itself by AsyncClose.
constexpr ULONG kCloseCode = 5302;

} // namespace

// Construction sets the back-pointers first, then the project settings, the notifier and the
// transport. A missing notifier is tolerated, because PostToSelf then reports failure and
// AsyncClose closes directly. A missing transport ends construction with an exception.
CKqPropertyFrame::CKqPropertyFrame(UINT nTemplateID, GUID clsidChild)
    : CKqDialog(nTemplateID, nullptr), m_nTemplateID(nTemplateID), m_clsidChild(clsidChild)
{
    // Each part is an interface object of its own that reaches the frame through m_pFrame, so the
    // pointers are set before anything can be handed one of these sinks.
    m_xKQInspector.m_pFrame = this;
    m_xNotifySink.m_pFrame = this;
    m_xKQSelectionConsumer.m_pFrame = this;
    m_xPropertyFrame.m_pFrame = this;
    m_xPropNotifySink.m_pFrame = this;
    m_xKQPropertyNotifySink.m_pFrame = this;
    m_xTransportNotifySink.m_pFrame = this;
    m_xXThreadNotifySink.m_pFrame = this;
    m_xDropTarget.m_pFrame = this;
    m_xDropSource.m_pFrame = this;

    // The qualified name runs this class's own version, since a derived frame is not yet
    // constructed at this point.
    CKqPropertyFrame::GetProjectSettings();
    // Without the notifier every post becomes a direct call.
    if (FAILED(KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                    reinterpret_cast<void**>(&m_pXThreadNotifier))))
        m_pXThreadNotifier = nullptr;
    m_pTransport = CKQAnyShellTransportHelper::CreateInstance();
    if (!m_pTransport) {
        // C++ does not run the destructor of an object whose constructor throws, so the notifier
        // reference taken above has to be given back by hand. The exception is a plain HRESULT
        // value, and a handler has to catch that type.
        if (m_pXThreadNotifier)
            m_pXThreadNotifier->Release();
        throw E_OUTOFMEMORY;
    }
    // The base part's own initialisation: the clock follows the objects later.
    m_pTransport->CKQBaseTransportHelper::Init();
}

CKqPropertyFrame::~CKqPropertyFrame()
{
    // The transport is terminated before its reference is dropped, and the pointer is cleared so
    // that later teardown steps that test it skip it.
    if (m_pTransport) {
        m_pTransport->Term();
        m_pTransport->Release();
        m_pTransport = nullptr;
    }
    // The animation set goes before the undo objects. It took its own references to them in
    // SetUndoClients, so both holders have to let go.
    m_mapAnim.reset();
    tamsk_frame::SafeRelease(m_pKeyUndo);
    tamsk_frame::SafeRelease(m_pAnimationUndo);
    tamsk_frame::SafeRelease(m_pPresetUndo);
    if (m_pXThreadNotifier) {
        // What is still queued for the frame must not reach it after this.
        m_pXThreadNotifier->CancelSinkNotifications(&m_xXThreadNotifySink);
        m_pXThreadNotifier->Release();
        m_pXThreadNotifier = nullptr;
    }
    // Besides the object references this ends the auto-render registration, because it sets the
    // inspected class to GUID_NULL. That registration names m_xNotifySink, a member that dies with
    // the frame.
    ReleaseInspectedObjects();
    tamsk_frame::SafeRelease(m_pPersistStream);
    tamsk_frame::SafeRelease(m_pChildFrame);
    if (m_pEffectOperator) {
        // The selection subscription and the inspected mark are undone while the operator is still
        // held; its reference goes last.
        AdviseOperatorSelection(m_pEffectOperator, false);
        tamsk_frame::SafeRelease(m_pParentNode);
        ReleaseChildRecords();
        m_pEffectOperator->SetInspected(FALSE);
        tamsk_frame::SafeRelease(m_pEffectOperator);
    }
    tamsk_frame::SafeRelease(m_pParentNode);
    if (m_overlay)
        delete m_overlay.data();
    tamsk_frame::SafeRelease(m_pDragSourceHelper);
    tamsk_frame::SafeRelease(m_pDropTargetHelper);
    tamsk_frame::SafeRelease(m_pSelectionProvider);
}

// ---- COM identity -----------------------------------------------------------

HRESULT CKqPropertyFrame::ExternalQueryInterface(REFIID iid, void** out)
{
    // Each interface is served by a member object rather than by a base class, so the pointer
    // returned differs from the frame's own address. IID_IUnknown gives the same pointer as the
    // property frame interfaces, which keeps COM identity stable: two queries for IUnknown compare
    // equal.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The map's order; IKqNotifySink and IKQXThreadNotifySink are handed out directly and never found here.
    if (iid == IID_IPropertyFrame || iid == IID_IKqPropertyFrame || iid == IID_IKqFilterPropertyFrame)
        *out = static_cast<IKqFilterPropertyFrame*>(&m_xPropertyFrame);
    else if (iid == IID_IKQTransportNotifySink)
        *out = static_cast<IKQTransportNotifySink*>(&m_xTransportNotifySink);
    else if (iid == IID_IKQSelectionConsumer)
        *out = static_cast<IKQSelectionConsumer*>(&m_xKQSelectionConsumer);
    else if (iid == IID_IPropertyNotifySink)
        *out = static_cast<IPropertyNotifySink*>(&m_xPropNotifySink);
    else if (iid == IID_IKQPropertyNotifySink)
        *out = static_cast<IKQPropertyNotifySink*>(&m_xKQPropertyNotifySink);
    else if (iid == IID_IKQInspector)
        *out = static_cast<IKQInspector*>(&m_xKQInspector);
    else if (iid == IID_IDropTarget)
        *out = static_cast<IDropTarget*>(&m_xDropTarget);
    else if (iid == IID_IDropSource)
        *out = static_cast<IDropSource*>(&m_xDropSource);
    else if (iid == IID_IUnknown)
        *out = static_cast<IKqFilterPropertyFrame*>(&m_xPropertyFrame);
    else
        return E_NOINTERFACE;
    // Whichever part was handed out, the reference is counted on the frame itself, so a client
    // holding only one sink still keeps the whole frame alive.
    ExternalAddRef();
    return S_OK;
}

ULONG CKqPropertyFrame::ExternalAddRef()
{
    return ++m_dwRef;
}

// Dropping the last reference deletes the frame, so a caller must not touch it after a result of
// 0.
ULONG CKqPropertyFrame::ExternalRelease()
{
    // The count is copied to a local because m_dwRef no longer exists once the object has deleted
    // itself.
    const ULONG left = --m_dwRef;
    if (left == 0)
        delete this;
    return left;
}

// ---- The child frame ----------------------------------------------------------

HRESULT CKqPropertyFrame::CreateChild(GUID clsid)
{
    // The old child is released first, since the creation call writes straight over m_pChildFrame
    // and its reference would be lost.
    tamsk_frame::SafeRelease(m_pChildFrame);
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKqFilterPropertyFrame,
                            reinterpret_cast<void**>(&m_pChildFrame));
}

// ---- Connection to the inspected objects ----------------------------------------

HRESULT CKqPropertyFrame::Connect()
{
    // Connecting twice first undoes the earlier round, so an object does not hold two
    // subscriptions from this frame.
    if (m_ppConnectionPoints || m_pdwCookies)
        Disconnect();
    // The count is remembered apart from m_nObjects, because Disconnect has to walk the arrays at
    // the length they were allocated with, even if the object list has changed since.
    m_nConnected = m_nObjects;
    if (m_nConnected == 0)
        return S_OK;
    // The trailing parentheses zero both arrays. A null connection point marks an object that
    // needs no Unadvise, such as a null entry or one reached through IKQProperties.
    m_pdwCookies = new DWORD[m_nConnected]();
    m_ppConnectionPoints = new IConnectionPoint*[m_nConnected]();
    for (ULONG i = 0; i < m_nConnected; ++i) {
        IUnknown* object = m_ppObjects[i];
        if (!object)
            continue;
        IConnectionPointContainer* container = nullptr;
        HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        // Only E_NOINTERFACE leads to the second way of subscribing, through IKQProperties. An
        // object with neither interface is skipped without error, while any other failure ends the
        // whole connection.
        if (hr == E_NOINTERFACE) {
            IKQProperties* properties = nullptr;
            hr = object->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&properties));
            if (hr == E_NOINTERFACE)
                continue;
            if (FAILED(hr))
                return hr;
            // No cookie is stored for this kind of subscription. Disconnect finds it again by
            // asking the object for IKQProperties and passing the same sink.
            properties->Advise(&m_xKQPropertyNotifySink);
            properties->Release();
            continue;
        }
        if (FAILED(hr))
            return hr;
        hr = container->FindConnectionPoint(IID_IPropertyNotifySink, &m_ppConnectionPoints[i]);
        container->Release();
        if (FAILED(hr)) {
            m_ppConnectionPoints[i] = nullptr;
            return hr;
        }
        // A failure here returns at once and leaves the earlier subscriptions in place. The arrays
        // and m_nConnected stay set, so the next Disconnect or Connect takes them down.
        hr = m_ppConnectionPoints[i]->Advise(&m_xPropNotifySink, &m_pdwCookies[i]);
        if (FAILED(hr))
            return hr;
    }
    KQSyncState state = 0;
    m_pTransport->GetState(&state);
    m_eTransportState = state;
    // A state with none of the bits in 0x54 or 0x2600 is replaced by 1. For example 0x800 becomes
    // 1, while 0x404 is kept because it contains both 0x4 and 0x400. The value 1 passes the
    // transport test in UpdateKeyPageState, so the key button is refreshed in that case.
    if ((m_eTransportState & 0x54) == 0 && (m_eTransportState & 0x2600) == 0)
        m_eTransportState = 1;
    return S_OK;
}

void CKqPropertyFrame::Disconnect()
{
    // With m_nConnected at 0 the loop does nothing, so the method can be called repeatedly;
    // OnDeactivate reaches it both directly and through OnDestroy.
    for (ULONG i = 0; i < m_nConnected; ++i) {
        if (m_ppConnectionPoints && m_ppConnectionPoints[i]) {
            m_ppConnectionPoints[i]->Unadvise(m_pdwCookies[i]);
            m_ppConnectionPoints[i]->Release();
            m_ppConnectionPoints[i] = nullptr;
        }
        // The object list may already be shorter or gone, so it is checked apart from the
        // connection arrays. Once ReleaseInspectedObjects has run, the IKQProperties subscriptions
        // can no longer be reached from here.
        IUnknown* object = (m_ppObjects && i < m_nObjects) ? m_ppObjects[i] : nullptr;
        IKQProperties* properties = nullptr;
        if (object && SUCCEEDED(object->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&properties))) &&
            properties) {
            properties->Unadvise(&m_xKQPropertyNotifySink);
            properties->Release();
        }
    }
    // The transport sink is withdrawn even when no object was connected, because this step stands
    // outside the loop.
    if (m_pTransport)
        m_pTransport->Unadvise(&m_xTransportNotifySink);
    delete[] m_ppConnectionPoints;
    m_ppConnectionPoints = nullptr;
    delete[] m_pdwCookies;
    m_pdwCookies = nullptr;
    m_nConnected = 0;
}

void CKqPropertyFrame::ReleaseInspectedObjects()
{
    // Without a list the method returns at once and leaves the class ID and the thumbnail as they
    // are.
    if (!m_ppObjects)
        return;
    for (ULONG i = 0; i < m_nObjects; ++i) {
        if (!m_ppObjects[i])
            continue;
        // The edit brace is closed while the frame still holds its reference, since Release may
        // destroy the object.
        KQCloseEditBrace(m_ppObjects[i]);
        m_ppObjects[i]->Release();
    }
    m_nObjects = 0;
    delete[] m_ppObjects;
    m_ppObjects = nullptr;
    // Setting the null class also unregisters the notification for the old class's auto-render
    // property.
    SetCLSIDInspectedObjects(GUID_NULL);
    tamsk_frame::SafeRelease(m_pThumbnail);
}

HRESULT CKqPropertyFrame::SetCurrentFamilyAndObjectIDs()
{
    // The first object stands for the whole selection. S_FALSE means there was nothing to ask, and
    // it passes a SUCCEEDED test although the stored class has not changed.
    if (m_nObjects == 0 || !m_ppObjects || !m_ppObjects[0])
        return S_FALSE;
    CLSID clsid = GUID_NULL;
    const HRESULT hr = KQGetClassID(m_ppObjects[0], &clsid);
    if (FAILED(hr))
        return hr;
    SetCLSIDInspectedObjects(clsid);
    return S_OK;
}

void CKqPropertyFrame::SetCLSIDInspectedObjects(const GUID& clsid)
{
    // An unchanged class returns early, which avoids registering the same property twice.
    if (clsid == m_clsidInspected)
        return;
    CKQNotifierHelper notifier;
    // The name is asked for once before the class changes and once after. The registration is
    // removed under the stored string, the very name it was made with.
    if (!GetAutoRenderPropertyName().IsEmpty()) {
        notifier.Unregister(&m_xNotifySink, 1, m_strAutoRenderProperty.GetString());
        m_strAutoRenderProperty.Empty();
    }
    m_clsidInspected = clsid;
    const CString name = GetAutoRenderPropertyName();
    if (!name.IsEmpty()) {
        m_strAutoRenderProperty = name;
        notifier.Register(&m_xNotifySink, nullptr, 1, m_strAutoRenderProperty.GetString());
        SetAutoRenderState();
    }
}

GUID CKqPropertyFrame::GetCLSIDFromInspectableInnerObject()
{
    // If the first object is a wrapper, the class of the object inside it is wanted. A failure at
    // any step falls through to m_clsidInspected, so the caller gets a GUID but no sign of which
    // source it came from.
    if (m_nObjects > 0 && m_ppObjects && m_ppObjects[0]) {
        IKQObjectWrapper* wrapper = nullptr;
        if (SUCCEEDED(m_ppObjects[0]->QueryInterface(IID_IKQObjectWrapperV1, reinterpret_cast<void**>(&wrapper))) &&
            wrapper) {
            IPersist* inner = nullptr;
            HRESULT hr = wrapper->GetInnerObject(IID_IPersist, reinterpret_cast<void**>(&inner));
            wrapper->Release();
            if (SUCCEEDED(hr) && inner) {
                CLSID clsid = GUID_NULL;
                hr = inner->GetClassID(&clsid);
                inner->Release();
                if (SUCCEEDED(hr))
                    return clsid;
            }
        }
    }
    return m_clsidInspected;
}

HRESULT CKqPropertyFrame::ClearInspector()
{
    ShowParent(SW_HIDE);
    if (GetSafeHwnd())
        EnableControls(FALSE);
    // Without a child frame the caption and thumbnail are left alone. With one, both are refreshed
    // even if the child refuses the empty list, and its result is returned afterwards.
    if (!m_pChildFrame)
        return S_OK;
    const HRESULT hr = m_pChildFrame->SetObjects(0, nullptr, 0, nullptr, nullptr);
    m_strCaption.Empty();
    OnSetCaption(nullptr);
    if (GetSafeHwnd())
        if (QWidget* thumbnail = Control(tamsk::frame_ids::Thumbnail))
            thumbnail->update();
    return hr;
}

double CKqPropertyFrame::GetTickCount()
{
    double time = 0.0;
    // This is the transport's time in seconds, not the Win32 millisecond counter of the same name.
    // The test is against S_OK, so S_FALSE also gives 0.0, which a caller cannot tell from the
    // start of the timeline.
    if (!m_pTransport || m_pTransport->GetTime(&time) != S_OK)
        return 0.0;
    return time;
}

// ---- Closing and the host view ----------------------------------------------------

void CKqPropertyFrame::CloseParent()
{
    // A frame without a window or a parent has nothing to close. The event is allocated with new
    // because Qt's postEvent takes ownership and deletes it after delivery.
    QWidget* parent = GetSafeHwnd() ? parentWidget() : nullptr;
    if (!parent)
        return;
    // The host view closes after the current event, as a posted close does.
    QApplication::postEvent(parent, new QCloseEvent());
}

void CKqPropertyFrame::ShowParent(UINT nCmdShow)
{
    if (!GetSafeHwnd())
        return;
    IUnknown* framework = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework,
                                    reinterpret_cast<void**>(&framework))) ||
        !framework)
        return;
    // The host's framework, which alone knows its views, is not part of this
    // system: there is no view to show or hide.
    static_cast<void>(nCmdShow);
    framework->Release();
}

void CKqPropertyFrame::AsyncClose()
{
    // The pending mark is set before posting, so it already holds while the close message waits in
    // the queue.
    SetPendingClose();
    if (PostToSelf(kCloseCode) != S_OK)
        CloseParent();
}

HRESULT CKqPropertyFrame::PostToSelf(ULONG code)
{
    if (!m_pXThreadNotifier)
        return E_FAIL;
    // Every success code is folded into S_OK because AsyncClose compares with S_OK exactly.
    // Another success code would otherwise make it close the parent in addition to the posted
    // close.
    const HRESULT hr = m_pXThreadNotifier->Post(&m_xXThreadNotifySink, code, nullptr, 3);
    return FAILED(hr) ? hr : S_OK;
}

// ---- Deactivation and the window's end ----------------------------------------------

HRESULT CKqPropertyFrame::OnDeactivate()
{
    // EnableKeyPageButton tests this stream before it collects animation objects, so releasing it
    // also stops that collection until a stream is set again.
    tamsk_frame::SafeRelease(m_pPersistStream);
    tamsk_frame::SafeRelease(m_pDragSourceHelper);
    tamsk_frame::SafeRelease(m_pDropTargetHelper);
    // Notifications and subscriptions end before the window is taken apart, so a change in an
    // object does not reach half-removed controls.
    RegisterNotifications(FALSE);
    Disconnect();
    if (GetSafeHwnd()) {
        if (QWidget* thumbnail = Control(tamsk::frame_ids::Thumbnail))
            RevokeDragDrop(thumbnail);
        // Hiding and unparenting a Qt widget does not destroy it, so the clean-up for the window's
        // end is called explicitly.
        OnDestroy();
        hide();
        setParent(nullptr);
        m_bWindow = false;
    }
    m_bActive = FALSE;
    if (m_pChildFrame) {
        // The child is deactivated last. Its failure is returned, but by then the frame itself is
        // already inactive.
        const HRESULT hr = m_pChildFrame->Deactivate();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CKqPropertyFrame::OnDestroy()
{
    // A running preview is handled first, while the subscriptions and undo objects still exist.
    if (m_bPreviewing)
        OnPreview();
    Disconnect();
    // EnableKeyPageButton creates a new key undo object when this pointer is null, so a frame that
    // is shown again gets one.
    tamsk_frame::SafeRelease(m_pKeyUndo);
}
