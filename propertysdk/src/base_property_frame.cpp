// The base property frame: its faces, activation, sizing, the inspected
// objects and their component changes, the inspector page's filters, and the
// hatch over a disabled frame.
#include <nornik/base_property_frame.h>

#include <tamsk/modal_dialog_frame.h>

#include <tamsk/control_ids.h>
#include <tamsk/shell_functions.h>

#include <corbel/app_shell.h>

#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>
#include <corbel/property_container.h>
#include <corbel/ui_helpers.h>

#include <platform/inproc.h>
#include <platform/property_pages.h>
#include <platform/window_messages.h>
#include <platform/winuser.h>

#include <QAbstractButton>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>
#include <new>

// One component change on its way to the user-interface thread.
struct CKQBasePropertyFrame::ComponentChangeRecord {
    // The component is held by value, because the reference given to ComponentChanged may be gone
    // by the time Notify runs on the other thread.
    tagKQComponent component;
    IUnknown* object; // one reference
    USHORT word1;
    USHORT word2;
    // Notify reads this back as a const KQPARAMS pointer, so the record has to live until
    // OnComponentChanged has returned.
    CKQParams params;
};

// Removes at most two separators, and the second search starts where the first one was cut out.
// With '|', "a|b|c|d" becomes "ab|c|d" and then "abc|d": the third one stays. Text without a
// separator is left alone, and the result is TRUE in every case.
BOOL RemoveSeparators(CString& text, wchar_t separator)
{
    const int first = text.Find(separator);
    if (first < 0)
        return TRUE;
    text.erase(static_cast<size_t>(first), 1);
    const int second = text.Find(separator, first);
    if (second >= 0)
        text.erase(static_cast<size_t>(second), 1);
    return TRUE;
}

CKQBasePropertyFrame::CKQBasePropertyFrame(UINT templateId, const GUID& guidFamily, const GUID& clsidChild)
    : CKqDialog(static_cast<QWidget*>(nullptr)), m_guidFamily(guidFamily), m_nTemplateID(templateId)
{
    // Without a child the frame still answers, with E_FAIL for what it would pass on.
    if (FAILED(CoCreateInstance(clsidChild, nullptr, CLSCTX_INPROC_SERVER, IID_IKqPropertyFrame,
                                reinterpret_cast<void**>(&m_pChildFrame))))
        m_pChildFrame = nullptr;
    // Without the notifier component changes are handled on the thread that reports them.
    if (FAILED(KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                    reinterpret_cast<void**>(&m_pXThreadNotifier))))
        m_pXThreadNotifier = nullptr;
}

CKQBasePropertyFrame::~CKQBasePropertyFrame()
{
    // The objects are held by one reference each, taken in SetObjects, and this gives them back
    // before the child frame is let go.
    ReleaseInspectedObjects();
    if (m_pChildFrame) {
        m_pChildFrame->Release();
        m_pChildFrame = nullptr;
    }
    if (m_pXThreadNotifier) {
        // What is still queued for the frame must not reach it after this.
        m_pXThreadNotifier->CancelSinkNotifications(static_cast<IKQXThreadNotifySink*>(this));
        m_pXThreadNotifier->Release();
        m_pXThreadNotifier = nullptr;
    }
    if (m_overlay)
        delete m_overlay.data();
}

// ---- Identity -----------------------------------------------------------------------

STDMETHODIMP CKQBasePropertyFrame::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The casts are not interchangeable: each interface base can sit at its own address inside the
    // object, so the caller must get the pointer of exactly the face it asked for. The reference
    // is added through that same face.
    IUnknown* face = nullptr;
    if (iid == IID_IKqPropertyFrame)
        face = static_cast<IKqPropertyFrame*>(this);
    else if (iid == IID_IKQXThreadNotifySink)
        face = static_cast<IKQXThreadNotifySink*>(this);
    else if (iid == IID_IKqNotifySink)
        face = static_cast<IKqNotifySink*>(this);
    else if (iid == IID_IKQInspector)
        face = static_cast<IKQInspector*>(this);
    else if (iid == IID_IKQComponentHierarchyNotifySink)
        face = static_cast<IKQComponentHierarchyNotifySink*>(this);
    else if (iid == IID_IKQEditor)
        face = static_cast<IKQEditor*>(this);
    else if (iid == IID_IKQRequestViewSize)
        face = static_cast<IKQRequestViewSize*>(this);
    else
        return E_NOINTERFACE;
    face->AddRef();
    *out = face;
    return S_OK;
}

// ---- Activation -------------------------------------------------------------------------

int CKQBasePropertyFrame::RunModalFrame(UINT x, UINT y, ULONG flags, QWidget* parent)
{
    // The dialog is handed the frame through its IKqPropertyFrame face and lives on the stack, so
    // it is gone when DoModal returns. Activate turns a result of -1 into E_FAIL and takes any
    // other as success.
    CModalDialogFrame dialog(static_cast<IKqPropertyFrame*>(this), x, y, flags, parent);
    return dialog.DoModal();
}

STDMETHODIMP CKQBasePropertyFrame::Activate(HWND parent, UINT x, UINT y, ULONG flags, BOOL modal)
{
    if (!parent)
        return E_INVALIDARG;
    CKQWaitCursor wait;
    if (modal) {
        // Starts as the failure value. Errors thrown while the dialog is built or run are turned
        // into HRESULTs here, since a C++ exception must not cross a COM method.
        int result = -1;
        try {
            result = RunModalFrame(x, y, flags, static_cast<QWidget*>(parent));
        } catch (HRESULT hr) {
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The frame's window went with the dialog.
        if (m_bWindow)
            Deactivate();
        return result == -1 ? E_FAIL : S_OK;
    }
    // The modeless path needs a child and no window yet: a second Activate without a Deactivate
    // between them gets E_FAIL and changes nothing.
    if (!m_pChildFrame || m_bWindow)
        return E_FAIL;
    if (!CreateFrameWindow(static_cast<QWidget*>(parent)))
        return E_FAIL;
    // A size of -1 by -1 means that none has been set, so the frame takes the size its window came
    // up with. A size given earlier through SetSize is kept.
    if (m_size.cx == -1 && m_size.cy == -1)
        m_size = SIZE{width(), height()};
    SIZE size = m_size;
    // Sizing comes before the child's activation, because the child is then placed at the
    // rectangle measured just below.
    SetSize(&size);
    const QRect rc = GetChildPropFrameRect();
    // The child is a plain widget inside the frame, so it is activated modeless, at the top left
    // of the place kept for it. If it fails, the frame's window is taken down again and m_bActive
    // is still unset.
    HRESULT hr = m_pChildFrame->Activate(static_cast<QWidget*>(this), static_cast<UINT>(rc.left()),
                                         static_cast<UINT>(rc.top()), flags, FALSE);
    if (FAILED(hr)) {
        DestroyFrameWindow();
        return hr;
    }
    // Set only once the child is active, as Show refuses to work without it and SetObjects
    // connects and redraws only when it is set.
    m_bActive = TRUE;
    Connect();
    hr = Move(x, y);
    if (!m_strCaption.IsEmpty()) {
        // SetCaption assigns its argument to m_strCaption, so a local copy is passed rather than a
        // pointer into the very string being assigned.
        const CString caption = m_strCaption;
        SetCaption(caption.GetString());
    }
    if (m_nObjects == 0)
        ShowParent(SW_HIDE);
    // Keywords may have been set before there was a page to take them, so they are sent again
    // here. The result is dropped: the code returned is the one from Move.
    SetInspectorPageFilters();
    return hr;
}

BOOL CKQBasePropertyFrame::CreateFrameWindow(QWidget* parent)
{
    setParent(parent, Qt::Widget);
    // Set before OnInitDialog runs; DestroyFrameWindow clears it again if the initialisation
    // fails.
    m_bWindow = true;
    WireControls();
    if (!OnInitDialog()) {
        DestroyFrameWindow();
        return FALSE;
    }
    show();
    return TRUE;
}

// Takes the frame out of its host without destroying the frame object. The button connections
// survive this, while the thumbnail filter and the overlay are removed and made anew when needed.
void CKQBasePropertyFrame::DestroyFrameWindow()
{
    if (QWidget* thumbnail = m_thumbnailFiltered) {
        thumbnail->removeEventFilter(this);
        m_thumbnailFiltered = nullptr;
    }
    if (m_overlay) {
        delete m_overlay.data();
        m_overlay = nullptr;
    }
    hide();
    // A Qt parent deletes its children when it dies, so the frame must be detached or it would be
    // deleted together with the host widget.
    setParent(nullptr);
    m_bWindow = false;
}

void CKQBasePropertyFrame::WireControls()
{
    // The filter goes in on each activation, because DestroyFrameWindow removes it. The comparison
    // keeps it from being installed again on a thumbnail that already has it.
    if (QWidget* thumbnail = GetThumbnailWnd(); thumbnail && thumbnail != m_thumbnailFiltered) {
        thumbnail->installEventFilter(this);
        m_thumbnailFiltered = thumbnail;
    }
    if (m_bWired)
        return;
    // The buttons are connected once in the frame's life. Connecting again on a second activation
    // would make one click run OnCommand twice.
    m_bWired = true;
    // An id without a matching button is passed over, so a dialog template may leave out any of
    // the three.
    for (int id : {nornik::frame_ids::LoadPreset, nornik::frame_ids::SavePreset, nornik::frame_ids::Help})
        if (auto* button = qobject_cast<QAbstractButton*>(tamsk::FindControl(*this, id)))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
}

void CKQBasePropertyFrame::OnCommand(int id)
{
    switch (id) {
    case nornik::frame_ids::LoadPreset: OnLoadPreset(); break;
    case nornik::frame_ids::SavePreset: OnSavePreset(); break;
    case nornik::frame_ids::Help: OnHelp(); break;
    default: break;
    }
}

STDMETHODIMP CKQBasePropertyFrame::Deactivate()
{
    // Drops component changes still waiting for this frame, so that none reaches
    // OnComponentChanged after deactivation. Only this one code is cancelled here, whereas the
    // destructor cancels everything queued for the sink.
    if (m_pXThreadNotifier)
        m_pXThreadNotifier->CancelNotification(static_cast<IKQXThreadNotifySink*>(this), KQ_FRAME_COMPONENT_CHANGED);
    // Walks m_objects, which Deactivate leaves filled: the objects stay held, and a later Activate
    // calls Connect on the same ones.
    Disconnect();
    if (m_bWindow)
        DestroyFrameWindow();
    m_bActive = FALSE;
    return m_pChildFrame ? m_pChildFrame->Deactivate() : E_FAIL;
}

STDMETHODIMP CKQBasePropertyFrame::Show(UINT command)
{
    if (!m_bActive)
        return E_UNEXPECTED;
    // Every command other than SW_HIDE shows the frame itself. The child receives the command
    // unchanged, so finer distinctions are left to it.
    setVisible(command != SW_HIDE);
    return m_pChildFrame ? m_pChildFrame->Show(command) : E_FAIL;
}

STDMETHODIMP CKQBasePropertyFrame::Move(UINT x, UINT y)
{
    if (!GetSafeHwnd())
        return E_UNEXPECTED;
    // setGeometry below sets size as well as position, so the "not set" value of -1 must be
    // replaced by the current size first.
    if (m_size.cx == -1 && m_size.cy == -1)
        m_size = SIZE{width(), height()};
    setGeometry(static_cast<int>(x), static_cast<int>(y), static_cast<int>(m_size.cx), static_cast<int>(m_size.cy));
    return S_OK;
}

// ---- Operations passed to the child frame -------------------------------------------------

STDMETHODIMP CKQBasePropertyFrame::IsDirty()
{
    // This and the methods below that only forward return the child's answer unchanged, or E_FAIL
    // when the constructor could not create a child.
    return m_pChildFrame ? m_pChildFrame->IsDirty() : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::Apply()
{
    return m_pChildFrame ? m_pChildFrame->Apply() : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::SetApplyButton(HWND button)
{
    return m_pChildFrame ? m_pChildFrame->SetApplyButton(button) : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::SetRevertButton(HWND button)
{
    return m_pChildFrame ? m_pChildFrame->SetRevertButton(button) : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::Revert()
{
    CKQWaitCursor wait;
    return m_pChildFrame ? m_pChildFrame->Revert() : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::SetPageMode(KQPROPERTYPAGEMODE mode)
{
    return m_pChildFrame ? m_pChildFrame->SetPageMode(mode) : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::GetTabCtrlStyle(ULONG* style)
{
    return m_pChildFrame ? m_pChildFrame->GetTabCtrlStyle(style) : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::SetTabCtrlStyle(ULONG style)
{
    return m_pChildFrame ? m_pChildFrame->SetTabCtrlStyle(style) : E_FAIL;
}
STDMETHODIMP CKQBasePropertyFrame::Help()
{
    return m_pChildFrame ? m_pChildFrame->Help() : E_FAIL;
}

// ---- Window and size ------------------------------------------------------------------------

STDMETHODIMP CKQBasePropertyFrame::GetHWnd(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = GetSafeHwnd();
    // Having no window is not an error: the caller gets a null handle and S_FALSE, which SUCCEEDED
    // accepts. Callers therefore have to test the handle too, as SetSize does with the child's.
    return *window ? S_OK : S_FALSE;
}

STDMETHODIMP CKQBasePropertyFrame::GetSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    *size = GetSafeHwnd() ? SIZE{width(), height()} : m_size;
    return S_OK;
}

// Stores the size even without a window, so that a later Activate can use it. The child is sized
// in one of two ways: by the frame's growth when it has a window, otherwise to the rectangle of
// its place in the dialog.
STDMETHODIMP CKQBasePropertyFrame::SetSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    m_size = *size;
    bool childSized = false;
    if (GetSafeHwnd()) {
        // Must be read before resize, since the child's new size is computed from the difference.
        const QSize old = this->size();
        resize(static_cast<int>(m_size.cx), static_cast<int>(m_size.cy));
        HWND childWindow = nullptr;
        if (m_pChildFrame && SUCCEEDED(m_pChildFrame->GetHWnd(&childWindow)) && childWindow) {
            // The child grows or shrinks by as much as the frame.
            const auto* child = static_cast<QWidget*>(childWindow);
            // Keeps the margins around the child. A frame going from 400 by 300 to 500 by 350
            // turns a child of 380 by 200 into 480 by 250.
            SIZE childSize{child->width() + (m_size.cx - old.width()), child->height() + (m_size.cy - old.height())};
            m_pChildFrame->SetSize(&childSize);
            childSized = true;
        }
    }
    // Reached when the frame or the child has no window yet, as during Activate, where the frame
    // is sized before the child is activated.
    if (!childSized && m_pChildFrame) {
        const QRect rc = GetChildPropFrameRect();
        SIZE childSize{rc.width(), rc.height()};
        m_pChildFrame->SetSize(&childSize);
    }
    return S_OK;
}

QRect CKQBasePropertyFrame::GetChildPropFrameRect()
{
    // The dialog keeps a placeholder widget where the child frame goes. Without one the rectangle
    // is empty, at the origin.
    QWidget* place = GetChildFrameWnd();
    if (!place)
        return QRect(0, 0, 0, 0);
    // pos() is relative to the widget's direct parent, so a placeholder nested deeper has its
    // corner mapped into the frame's own coordinates.
    const QPoint topLeft = place->parentWidget() == this ? place->pos() : place->mapTo(this, QPoint(0, 0));
    return QRect(topLeft, place->size());
}

// ---- Caption --------------------------------------------------------------------------------

STDMETHODIMP CKQBasePropertyFrame::SetCaption(const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    // The text is kept with its separators, and only the copy that is shown loses them. Activate
    // sends the kept text through here again, because a caption may be set before the window
    // exists.
    m_strCaption = text;
    CString shown = text;
    RemoveSeparators(shown, L'|');
    KQViewMessage_SetCaption(GetSafeHwnd(), shown.GetString());
    return S_OK;
}

// ---- The inspected objects --------------------------------------------------------------------

STDMETHODIMP CKQBasePropertyFrame::SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                                              IKQPropPageNode** nodes)
{
    if (!objects && count > 0)
        return E_INVALIDARG;
    m_nObjects = count;
    CKQWaitCursor wait;
    // Disconnect walks m_objects, so it must run before ReleaseInspectedObjects empties the list.
    Disconnect();
    ReleaseInspectedObjects();
    if (count == 0) {
        // With no objects the child is emptied too. Its answer is ignored and the call succeeds,
        // even without a child.
        if (m_pChildFrame)
            m_pChildFrame->SetObjects(0, nullptr, 0, nullptr, nullptr);
        return S_OK;
    }
    // Objects the frame does not hold are not counted.
    m_nObjects = 0;
    ShowParent(SW_SHOW);
    CLSID clsid = GUID_NULL;
    // Only the first object's class is tested against the family; the others are taken to be of
    // the same kind.
    HRESULT hr = KQGetClassID(objects[0], &clsid);
    if (FAILED(hr))
        return hr;
    IKQFamiliesManager* families = nullptr;
    hr = KQGetFamiliesManager(&families);
    if (FAILED(hr))
        return hr;
    if (!families)
        return E_FAIL;
    hr = families->IsObjectInFamily(clsid, m_guidFamily);
    families->Release();
    // The test is against S_OK and not SUCCEEDED, because S_FALSE is a success code and would let
    // an object outside the family through.
    if (hr != S_OK)
        return E_INVALIDARG;
    m_nObjects = count;
    SetInspectorPageFilters();
    if (!m_pChildFrame)
        return E_FAIL;
    // The child gets the objects before the frame takes its own references, so a refusal by the
    // child leaves m_objects empty.
    hr = m_pChildFrame->SetObjects(count, objects, pageCount, pages, nodes);
    if (FAILED(hr))
        return hr;
    // S_FALSE from the child sets the count that Activate tests to zero, although the loop below
    // still takes the objects.
    if (hr == S_FALSE)
        m_nObjects = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (!objects[i])
            return E_POINTER;
        // QueryInterface returns a counted pointer, and that reference is the one m_objects owns
        // until ReleaseInspectedObjects. An object without IKQProperties ends the call with its
        // error.
        IKQProperties* properties = nullptr;
        hr = objects[i]->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&properties));
        if (FAILED(hr))
            return hr;
        m_objects.push_back(properties);
    }
    hr = S_OK;
    if (m_bActive) {
        hr = Connect();
        if (FAILED(hr)) {
            // The frame stops inspecting; the failure of connecting is what the caller hears.
            const HRESULT deactivated = static_cast<IKqPropertyFrame*>(this)->Deactivate();
            // If Deactivate fails as well, its code is returned in place of the one from Connect.
            if (FAILED(deactivated))
                return deactivated;
        }
        // Tested again because the Deactivate above clears m_bActive, and a frame that has just
        // been taken down must not be redrawn or enabled.
        if (m_bActive) {
            if (QWidget* thumbnail = GetThumbnailWnd())
                RedrawThumbnail(thumbnail);
            EnableControls(TRUE);
        }
    }
    return hr;
}

namespace {

// Advises (or unadvises) `frame` on the root component of every object; the
// first failure to reach a root ends the walk.
HRESULT AdviseRoots(const std::vector<IKQProperties*>& objects, IUnknown* frame, bool advise)
{
    // A failing Advise or Unadvise does not stop the walk, and each result replaces the one
    // before: with three objects, the code returned is the third one's. An empty list gives S_OK.
    HRESULT last = S_OK;
    for (IKQProperties* object : objects) {
        IKQComponentHierarchy* hierarchy = nullptr;
        HRESULT hr = object->QueryInterface(IID_IKQComponentHierarchy, reinterpret_cast<void**>(&hierarchy));
        if (FAILED(hr))
            return hr;
        // The same root component is looked up for both directions, so an Unadvise names the
        // component that the Advise named, as long as the object's root has not changed.
        tagKQComponent root{};
        hr = hierarchy->GetRootComponent(&root);
        if (FAILED(hr)) {
            hierarchy->Release();
            return hr;
        }
        last = advise ? hierarchy->Advise(root, 0xFFFF, 0xFFFF, IID_IKQComponentHierarchyNotifySink, frame)
                      : hierarchy->Unadvise(root, frame);
        hierarchy->Release();
    }
    return last;
}

} // namespace

HRESULT CKQBasePropertyFrame::Connect()
{
    // Having nothing to advise counts as success, so a frame can be activated before it is given
    // objects. SetObjects calls Connect itself when the frame is already active.
    if (m_objects.empty())
        return S_OK;
    IUnknown* identity = nullptr;
    if (FAILED(QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return E_NOINTERFACE;
    const HRESULT hr = AdviseRoots(m_objects, identity, true);
    identity->Release();
    return hr;
}

HRESULT CKQBasePropertyFrame::Disconnect()
{
    if (m_objects.empty())
        return S_OK;
    IUnknown* identity = nullptr;
    if (FAILED(QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return E_NOINTERFACE;
    const HRESULT hr = AdviseRoots(m_objects, identity, false);
    identity->Release();
    return hr;
}

HRESULT CKQBasePropertyFrame::ReleaseInspectedObjects()
{
    // Each entry carries one reference from SetObjects. The list is cleared right after, so
    // calling this again, as the destructor may, releases nothing twice.
    for (IKQProperties* object : m_objects)
        object->Release();
    m_objects.clear();
    return S_OK;
}

HRESULT CKQBasePropertyFrame::EnableControls(BOOL enable)
{
    // Controls that the dialog lacks are skipped, and the result is S_OK all the same.
    for (int id : {nornik::frame_ids::SavePreset, nornik::frame_ids::LoadPreset, nornik::frame_ids::Help})
        if (QWidget* control = tamsk::FindControl(*this, id))
            control->setEnabled(enable != FALSE);
    return S_OK;
}

HRESULT CKQBasePropertyFrame::SetAnimationObjects()
{
    return S_OK;
}

HRESULT CKQBasePropertyFrame::FSendPreLoadPresetNotification()
{
    // OnLoadPreset calls this just before a preset is applied and its counterpart just after, and
    // it ignores both results.
    return S_OK;
}

HRESULT CKQBasePropertyFrame::FSendPostLoadPresetNotification()
{
    return S_OK;
}

HRESULT CKQBasePropertyFrame::OnComponentChanged(const tagKQComponent&, IUnknown*, USHORT, USHORT, const KQPARAMS*)
{
    // ComponentChanged hands this code to its caller when the change is handled directly. For a
    // queued change Notify discards it, since the reporter has long since returned.
    return E_NOTIMPL;
}

HRESULT CKQBasePropertyFrame::PropertyChanged(const wchar_t*, ULONG, const VARIANT*, int)
{
    return S_OK;
}

void CKQBasePropertyFrame::ShowParent(UINT command)
{
    IKqFramework* framework = GetFrameWorkInterface();
    if (!framework)
        return;
    // The host's framework alone knows the view that holds the frame; no
    // framework of this system shows one.
    static_cast<void>(command);
    framework->Release();
}

// ---- Component changes ------------------------------------------------------------------------

STDMETHODIMP CKQBasePropertyFrame::ComponentChanged(const tagKQComponent& component, IUnknown* object, WORD word1,
                                                    WORD word2, const KQPARAMS* params)
{
    // Queues the change for the notifier's thread when possible. Without a notifier, or when the
    // allocation or the Post fails, the change is handled right here on the calling thread, so it
    // is not lost.
    if (m_pXThreadNotifier) {
        auto* record = new (std::nothrow) ComponentChangeRecord{component, object, word1, word2, CKQParams(params)};
        if (record) {
            // The reference is taken before Post, because the record may be delivered and released
            // on the other thread before Post returns.
            if (object)
                object->AddRef();
            if (SUCCEEDED(m_pXThreadNotifier->Post(static_cast<IKQXThreadNotifySink*>(this),
                                                   KQ_FRAME_COMPONENT_CHANGED, record, 3)))
                return S_OK;
            // A record that was not accepted still belongs to this method. Releasing it through
            // ReleaseUserData also drops the object reference added above.
            ReleaseUserData(record);
        }
    }
    return OnComponentChanged(component, object, word1, word2, params);
}

STDMETHODIMP CKQBasePropertyFrame::Notify(ULONG code, void* data)
{
    // The record is only read here. Freeing it is left to ReleaseUserData, so deleting it in this
    // method would free it twice.
    if (code == KQ_FRAME_COMPONENT_CHANGED && data) {
        auto* record = static_cast<ComponentChangeRecord*>(data);
        const KQPARAMS* params = record->params;
        OnComponentChanged(record->component, record->object, record->word1, record->word2, params);
    }
    return S_OK;
}

STDMETHODIMP CKQBasePropertyFrame::ReleaseUserData(void* data)
{
    auto* record = static_cast<ComponentChangeRecord*>(data);
    if (!record)
        return S_OK;
    // The object may be null, since ComponentChanged accepts that, and its reference must be
    // dropped before the record that holds the pointer is deleted.
    if (record->object)
        record->object->Release();
    delete record;
    return S_OK;
}

// ---- The inspector --------------------------------------------------------------------------------

STDMETHODIMP CKQBasePropertyFrame::SetFamily(REFGUID family)
{
    // Used the next time SetObjects checks a class. Objects already held are not checked against
    // the new family.
    m_guidFamily = family;
    return S_OK;
}
STDMETHODIMP CKQBasePropertyFrame::SetInspectingMode(ULONG)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQBasePropertyFrame::ConnectToSelection()
{
    return S_OK;
}
STDMETHODIMP CKQBasePropertyFrame::GetPropertyPath(wchar_t**)
{
    return S_OK;
}
STDMETHODIMP CKQBasePropertyFrame::SetPropertyPath(const wchar_t*)
{
    return S_OK;
}
STDMETHODIMP CKQBasePropertyFrame::RegisterNotifications(BOOL)
{
    return S_OK;
}
STDMETHODIMP CKQBasePropertyFrame::EnablePPGNotifications(BOOL)
{
    return S_OK;
}

// ---- The inspector page ---------------------------------------------------------------------------

HRESULT CKQBasePropertyFrame::GetInspectorPage(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_pChildFrame)
        return E_FAIL;
    // The page is reached in steps: the child frame gives its page information, that gives the
    // current page, and the page gives the interface asked for. Each intermediate reference is
    // released on the way, and the caller owns the one in out.
    IKQPropertyPageInfo* info = nullptr;
    HRESULT hr = m_pChildFrame->QueryInterface(IID_IKQPropertyPageInfo, reinterpret_cast<void**>(&info));
    if (FAILED(hr) || !info)
        return FAILED(hr) ? hr : E_FAIL;
    IUnknown* page = nullptr;
    hr = info->GetCurrentPage(&page);
    info->Release();
    // A success code with a null page is turned into E_FAIL, so that callers do not take a missing
    // page for a usable one.
    if (FAILED(hr) || !page)
        return FAILED(hr) ? hr : E_FAIL;
    hr = page->QueryInterface(iid, out);
    page->Release();
    return hr;
}

HRESULT CKQBasePropertyFrame::SetInspectorPageFilters()
{
    IKQEditor* editor = nullptr;
    const HRESULT hr = GetInspectorPage(IID_IKQEditor, reinterpret_cast<void**>(&editor));
    if (FAILED(hr) || !editor)
        return FAILED(hr) ? hr : E_FAIL;
    const HRESULT result = editor->SetFilterKeywords(m_strFilterKeywords.GetString());
    editor->Release();
    return result;
}

HRESULT CKQBasePropertyFrame::GetInspectorPagePSets(IUnknown*** sets, ULONG* count)
{
    IKQPropertyPageLayout* layout = nullptr;
    const HRESULT hr = GetInspectorPage(IID_IKQPropertyPageLayout, reinterpret_cast<void**>(&layout));
    if (FAILED(hr) || !layout)
        return FAILED(hr) ? hr : E_FAIL;
    // On success the caller owns the array and the references in it; the preset handlers give both
    // back through ReleaseArray.
    const HRESULT result = layout->GetPropertySets(sets, count);
    layout->Release();
    return result;
}

STDMETHODIMP CKQBasePropertyFrame::GetMinMaxSize(SIZE* minimum, SIZE* maximum)
{
    IKQRequestViewSize* page = nullptr;
    if (FAILED(GetInspectorPage(IID_IKQRequestViewSize, reinterpret_cast<void**>(&page))) || !page)
        return E_FAIL;
    // The limits are the page's own. Nothing is added for the part of the frame around the page.
    const HRESULT hr = page->GetMinMaxSize(minimum, maximum);
    page->Release();
    return hr;
}

STDMETHODIMP CKQBasePropertyFrame::GetFilterKeywords(wchar_t** keywords)
{
    if (!keywords)
        return E_POINTER;
    *keywords = nullptr;
    // No filter is reported as S_FALSE with a null pointer, not as an empty string.
    if (m_strFilterKeywords.IsEmpty())
        return S_FALSE;
    const auto length = static_cast<size_t>(m_strFilterKeywords.GetLength());
    // The caller frees the copy with CoTaskMemFree. Keywords of 3 characters take 4 elements, the
    // last for the terminator, which the memcpy below does not bring along.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, m_strFilterKeywords.GetString(), length * sizeof(wchar_t));
    copy[length] = L'\0';
    *keywords = copy;
    return S_OK;
}

STDMETHODIMP CKQBasePropertyFrame::SetFilterKeywords(const wchar_t* keywords)
{
    // Null clears the filter. The keywords are stored first and then sent to the page; S_OK is
    // returned even if there is no page, as Activate and SetObjects send them again.
    m_strFilterKeywords = keywords ? keywords : L"";
    SetInspectorPageFilters();
    return S_OK;
}

// ---- The disabled look -------------------------------------------------------------------------------

void CKQBasePropertyFrame::changeEvent(QEvent* event)
{
    CKqDialog::changeEvent(event);
    // Qt also sends this event when an ancestor is enabled or disabled, so the hatch follows the
    // host's state and not just the frame's own.
    if (event->type() == QEvent::EnabledChange)
        OnEnable(isEnabled() ? TRUE : FALSE);
}

void CKQBasePropertyFrame::OnEnable(BOOL enable)
{
    if (!enable) {
        // Disabling twice must not stack a second overlay, as only one pointer is kept for
        // removing it.
        if (m_overlay)
            return;
        auto* overlay = new CKQDisabledOverlayWnd();
        overlay->setParent(this);
        overlay->setEnabled(false);
        overlay->setGeometry(0, 0, static_cast<int>(m_size.cx), static_cast<int>(m_size.cy));
        // Setting a parent hides a Qt widget, so it is shown after that, and then raised above the
        // controls it has to cover.
        overlay->show();
        overlay->raise();
        m_overlay = overlay;
    } else if (m_overlay) {
        m_overlay->hide();
        m_overlay->update();
        delete m_overlay.data();
        m_overlay = nullptr;
    }
}

bool CKQBasePropertyFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_thumbnailFiltered && event->type() == QEvent::Paint) {
        // Painting on the thumbnail is allowed here because its own paint event is being
        // delivered. Returning true consumes the event; otherwise the control would paint itself
        // over the picture.
        QPainter painter(m_thumbnailFiltered);
        OnDrawItem(GetThumbnailID(), painter, m_thumbnailFiltered->rect());
        return true;
    }
    return CKqDialog::eventFilter(watched, event);
}
