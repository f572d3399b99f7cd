// The property-page base: its COM faces, object set and connections, the
// deferred refresh on the UI thread, broadcasts and undo names.
#include "ctrl/property_page.h"

#include "ctrl/dialog.h"
#include "ctrl/module.h"

#include <corbel/anim_undo.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/kq_anim.h>
#include <corbel/shell_transport.h>
#include <corbel/ui_helpers.h>
#include <corbel/undo.h>
#include <pendra/automation.h>
#include <pendra/interactive_cache.h>
#include <platform/file.h>
#include <platform/inproc.h>
#include <platform/resource.h>
#include <wickel/faces.h>
#include <wickel/windows.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <cstring>
#include <cwchar>
#include <string>
#include <new>

namespace {

// The factory sits in a function-local static, so it is constructed on first use whatever the
// order of static initialisation. The returned reference is both how MakeHelper reads it and how
// KqSetPageObjectFactory writes it.
KqPageObjectFactory& InjectedFactory()
{
    static KqPageObjectFactory factory;
    return factory;
}

// Creates one helper object. An installed factory answers for every class and the generic flag is
// then ignored; with an empty factory, the flag chooses between KQQueryGenericObject and plain
// in-process COM creation. The output is nulled first, so a failure that writes nothing still
// leaves a null pointer.
HRESULT MakeHelper(REFCLSID clsid, REFIID iid, void** out, bool generic)
{
    *out = nullptr;
    if (InjectedFactory())
        return InjectedFactory()(clsid, iid, out);
    return generic ? KQQueryGenericObject(clsid, iid, out)
                   : CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

constexpr const wchar_t* kAutoKeyName = L"Set Automatic Key Mode";

} // namespace

// Affects pages constructed afterwards only: the helpers are made in the page constructor, and
// existing pages keep the ones they have. An empty factory restores the default creation path.
void KqSetPageObjectFactory(KqPageObjectFactory factory)
{
    InjectedFactory() = std::move(factory);
}

const CKqControlMapEntry CKqOlePropertyPage::m_aKqControlEntries[] = {CKqControlMapEntry()};
CKqControlMap CKqOlePropertyPage::m_KqControlMap(nullptr, static_cast<DWORD>(-1), &CKqOlePropertyPage::GetBaseKqControlMap,
                                                 CKqOlePropertyPage::m_aKqControlEntries);

CKqOlePropertyPage::CKqOlePropertyPage(UINT templateId, UINT captionId) : m_nCaptionID(captionId), m_nTemplateId(templateId)
{
    // The sinks are members of the page and reach it through these back pointers, which each of
    // their methods dereferences unchecked. They must be set before a sink is handed to anyone.
    m_xPropertyNotifySink.m_pPage = this;
    m_xXThreadNotifySink.m_pPage = this;
    m_xKqNotifySink.m_pPage = this;
    m_xEnable.m_pPage = this;
    m_xTransportNotifySink.m_pPage = this;
    // Any of the three may be missing: the page then writes directly or refreshes through a queued call.
    if (FAILED(MakeHelper(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, reinterpret_cast<void**>(&m_pDispatchUndo), false)))
        m_pDispatchUndo = nullptr;
    if (FAILED(MakeHelper(CLSID_KqAnimUndo, IID_IKqAnimUndo, reinterpret_cast<void**>(&m_pAnimUndo), false)))
        m_pAnimUndo = nullptr;
    if (FAILED(MakeHelper(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                          reinterpret_cast<void**>(&m_pXThreadNotifier), true)))
        m_pXThreadNotifier = nullptr;
}

CKqOlePropertyPage::~CKqOlePropertyPage()
{
    // The dialog goes first because OnDestroy still uses the notifier, the connections and the
    // sinks. The steps after it repeat part of that work for a page that was given objects but
    // never activated, where DestroyDialog returns at once; when the work is already done they
    // find nothing left to do.
    DestroyDialog();
    Disconnect();
    ReleaseTransport();
    FreeAnimObjects();
    // Posted notifications name a sink inside this object, so they are cancelled before the
    // notifier is released and the sink's memory goes away.
    if (m_pXThreadNotifier)
        m_pXThreadNotifier->CancelSinkNotifications(XThreadNotifySink());
    // OnDestroy clears this flag after unregistering, so the sink is unregistered once, on
    // whichever path comes first.
    if (m_bAutoKeySinkRegistered)
        CKQNotifierHelper().Unregister(KqNotifySink(), 1, kAutoKeyName);
    for (IUnknown* object : m_objects)
        object->Release();
    platform::SafeRelease(m_pSite);
    platform::SafeRelease(m_pDispatchUndo);
    platform::SafeRelease(m_pAnimUndo);
    platform::SafeRelease(m_pXThreadNotifier);
}

// Notification interfaces are answered with the embedded sink objects, while IUnknown resolves to
// the page itself, which keeps one COM identity. The cross-thread sink is not offered here; it is
// passed directly to the notifier.
STDMETHODIMP CKqOlePropertyPage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPropertyPage || riid == IID_IPropertyPage2)
        *ppv = static_cast<IPropertyPage2*>(this);
    else if (riid == IID_IPropertyNotifySink)
        *ppv = PropertyNotifySink();
    else if (riid == IID_IKqNotifySink)
        *ppv = KqNotifySink();
    else if (riid == IID_IKQEnablePPGNotifications)
        *ppv = EnableNotifications();
    else if (riid == IID_IKQTransportNotifySink)
        *ppv = TransportNotifySink();
    else
        return E_NOINTERFACE;
    // The reference is taken on the page, whichever face was returned, because the sinks live
    // exactly as long as the page does.
    AddRef();
    return S_OK;
}

STDMETHODIMP CKqOlePropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKqOlePropertyPage::EditProperty(DISPID)
{
    return E_NOTIMPL;
}

// ---- Framework part -------------------------------------------------------------------------

HRESULT CKqOlePropertyPage::OnSetPageSite(IPropertyPageSite* site)
{
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference. A null site just clears the member.
    if (site)
        site->AddRef();
    platform::SafeRelease(m_pSite);
    m_pSite = site;
    return S_OK;
}

// Builds the dialog as a child of the frame's window. A second activation without a deactivation
// in between is refused, since it would overwrite m_pDialog and lose the first widget.
HRESULT CKqOlePropertyPage::OnActivate(HWND parent, const RECT* rect, BOOL)
{
    if (m_pDialog)
        return E_UNEXPECTED;
    auto* dialog = new (std::nothrow) QWidget(KQCtlWidgetFromWindow(parent));
    if (!dialog)
        return E_OUTOFMEMORY;
    // Set before the controls are created and initialised, because GetDlgItem and the refresh in
    // OnObjectsChanged work only while m_pDialog is set.
    m_pDialog = dialog;
    HWND window = KQCtlWindowFromWidget(dialog);
    // The handler captures the page without a reference. That holds because DestroyDialog, which
    // the destructor also calls, deletes the widget before the page is gone.
    KQCtlSetWindowProc(window, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        return OnDialogMessage(message, wParam, lParam);
    });
    // RECT holds edges while setGeometry wants a size: edges 10, 20, 210, 120 give a widget at 10,
    // 20 that is 200 wide and 100 high.
    if (rect)
        dialog->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    CreateControls(dialog);
    OnInitDialog();
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnDeactivate()
{
    // Closed before the dialog check, so an open input brace ends even when the page turns out not
    // to be active.
    SetContinuousUserInputBrace(4);
    if (!m_pDialog)
        return E_UNEXPECTED;
    DestroyDialog();
    return S_OK;
}

void CKqOlePropertyPage::DestroyDialog()
{
    if (!m_pDialog)
        return;
    // Runs while the dialog and its controls still exist, so that drop sites and notifications can
    // be undone against live windows.
    OnDestroy();
    QWidget* dialog = m_pDialog;
    // Cleared before the delete, so code that runs while the widget is being destroyed sees a page
    // without a dialog, and OnChanged drops its reports.
    m_pDialog = nullptr;
    delete dialog;
}

// Fills the structure as far as it can. A missing caption, help file or template size leaves its
// field zero and the call still succeeds.
HRESULT CKqOlePropertyPage::OnGetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    std::memset(info, 0, sizeof(*info));
    info->cb = sizeof(*info);
    CString name;
    if (SUCCEEDED(GetPageName(name))) {
        // One extra character covers the terminator: a name of 4 characters takes 5 *
        // sizeof(wchar_t) bytes. The copy comes from CoTaskMemAlloc because the caller takes
        // ownership and frees it with the COM allocator.
        const std::size_t bytes = (name.size() + 1) * sizeof(wchar_t);
        if (auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes))) {
            std::memcpy(title, name.c_str(), bytes);
            info->pszTitle = title;
        }
    }
    if (!m_strHelpFile.empty()) {
        const std::size_t bytes = (m_strHelpFile.size() + 1) * sizeof(wchar_t);
        if (auto* file = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes))) {
            std::memcpy(file, m_strHelpFile.c_str(), bytes);
            info->pszHelpFile = file;
            info->dwHelpContext = m_dwHelpContext;
        }
    }
    if (m_pDialog) {
        info->size.cx = m_pDialog->width();
        info->size.cy = m_pDialog->height();
    } else {
        // A frame sizes its pages before it activates them.
        long cx = 0;
        long cy = 0;
        if (SUCCEEDED(KQGetDialogSize(GetResourceHandle(), m_nTemplateId, &cx, &cy))) {
            info->size.cx = cx;
            info->size.cy = cy;
        }
    }
    return S_OK;
}

// Replaces the object set in two phases, validation and then exchange. Null entries are skipped,
// so three pointers with one null give a set of two. The set stays accepted even if
// OnObjectsChanged then fails to connect to it.
HRESULT CKqOlePropertyPage::OnSetObjects(ULONG count, IUnknown** objects)
{
    if (count && !objects)
        return E_POINTER;
    // The brace is closed while m_objects is still the set it was opened for; after the exchange
    // the closing call would go to the new objects.
    SetContinuousUserInputBrace(4);
    // Every object is checked before anything changes: a refusal keeps the earlier set.
    std::vector<IUnknown*> accepted;
    BOOL paintOwned = FALSE;
    for (ULONG i = 0; i < count; ++i) {
        IUnknown* object = objects[i];
        if (!object)
            continue;
        // Only a probe: the interface is requested to prove support and released at once. The same
        // goes for the connection point container below.
        IDispatch* dispatch = nullptr;
        HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        if (FAILED(hr) || !dispatch)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        dispatch->Release();
        IConnectionPointContainer* container = nullptr;
        hr = object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        if (FAILED(hr) || !container)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        container->Release();
        // S_FALSE is the answer "not owned".
        if (!paintOwned && KQIsObjectOwnedByPaint(object) == S_OK)
            paintOwned = TRUE;
        // No reference is held yet; until the exchange below the pointers rely on the caller's own
        // references.
        accepted.push_back(object);
    }
    Disconnect();
    // New references come before the old ones are released, so an object present in both sets
    // never falls to zero in between.
    for (IUnknown* object : accepted)
        object->AddRef();
    for (IUnknown* object : m_objects)
        object->Release();
    m_objects = std::move(accepted);
    m_bPaintOwned = paintOwned;
    OnObjectsChanged();
    // The transport follows the viewer that shows the objects.
    if (m_pTransport)
        m_pTransport->SetObject(static_cast<unsigned long>(m_objects.size()),
                                m_objects.empty() ? nullptr : m_objects.data());
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnShow(UINT command)
{
    if (!m_pDialog)
        return E_UNEXPECTED;
    const bool show = command != SW_HIDE;
    // The visibility is changed first, so the pending refresh below works on controls that are
    // already shown.
    m_pDialog->setVisible(show);
    // Time changes while hidden refresh the animated controls once, when shown again.
    if (show && m_bPendingAnimUpdate)
        UpdateAnimatedControls();
    m_bPendingAnimUpdate = FALSE;
    m_bShown = show ? TRUE : FALSE;
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnMove(const RECT* rect)
{
    if (!rect)
        return E_POINTER;
    if (!m_pDialog)
        return E_UNEXPECTED;
    m_pDialog->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnIsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CKqOlePropertyPage::OnApply()
{
    // Every change was written when it was made.
    SetModifiedFlag(FALSE);
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnTranslateAccelerator(MSG*)
{
    // S_FALSE tells the frame that the page did not use the message, so the frame can process it
    // itself.
    return S_FALSE;
}

HRESULT CKqOlePropertyPage::OnSetMode(LONG)
{
    return E_NOTIMPL;
}

void CKqOlePropertyPage::SetModifiedFlag(BOOL modified)
{
    // The flag is stored as exactly TRUE or FALSE, so the comparison is reliable and the site
    // hears about real changes only: setting a dirty page dirty again sends nothing.
    const BOOL was = m_bDirty;
    m_bDirty = modified ? TRUE : FALSE;
    if (m_pSite && m_bDirty != was)
        m_pSite->OnStatusChange(m_bDirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

HWND CKqOlePropertyPage::GetDialogWindow() const
{
    return m_pDialog ? KQCtlFindWindow(m_pDialog) : nullptr;
}

HWND CKqOlePropertyPage::GetDlgItem(int controlId) const
{
    HWND dialog = GetDialogWindow();
    return dialog ? KQCtlGetDlgItem(dialog, controlId) : nullptr;
}

void CKqOlePropertyPage::CreateControls(QWidget*) {}

BOOL CKqOlePropertyPage::OnInitDialog()
{
    CKqControlMap* map = GetKqControlMap();
    if (map && map->m_pszHelpFile && map->m_pszHelpFile[0]) {
        wchar_t folder[260] = {};
        // Without a help folder no help file is recorded, and OnGetPageInfo then reports none. If
        // the call succeeds with an empty folder, the bare file name is used.
        if (SUCCEEDED(KqGetHelpFilesPath(folder, 260))) {
            // The help file is named below the help folder.
            m_strHelpFile = folder[0] ? CString(platform::JoinPath(folder, map->m_pszHelpFile).c_str())
                                      : CString(map->m_pszHelpFile);
            m_dwHelpContext = map->m_dwHelpContext;
        }
    }
    // Comes before the controls are initialised because it connects the objects and reads the time
    // and key mode. The closing refresh with -1, the dispid that stands for all properties, then
    // fills the finished controls.
    OnEnablePPGNotifications(TRUE);
    InitAllAnimatedControls();
    OnOnChanged(-1);
    return TRUE;
}

void CKqOlePropertyPage::OnDestroy()
{
    RevokeExpressionDropSites();
    OnEnablePPGNotifications(FALSE);
    // Needed besides the call above: that call returns early when notifications are already off,
    // yet OnSetObjects makes connections whatever the flag says.
    Disconnect();
    if (m_bAutoKeySinkRegistered)
        CKQNotifierHelper().Unregister(KqNotifySink(), 1, kAutoKeyName);
    m_bAutoKeySinkRegistered = FALSE;
    if (m_pXThreadNotifier)
        m_pXThreadNotifier->CancelSinkNotifications(XThreadNotifySink());
    // Emptying the set turns refreshes already queued on the UI thread into no-ops. Their calls
    // still run, find their dispid gone and only give back their reference.
    std::lock_guard hold(m_queuedLock);
    m_queued.clear();
}

LRESULT CKqOlePropertyPage::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message numbers are held in the globals at run time, so they are compared one by one
    // rather than used as case labels.
    const KqCtrlGlobals& globals = KqCtrlGetGlobals();
    if (message == globals.msgCtlNotify)
        return OnKqControlNotify(wParam, lParam);
    if (message == globals.msgCtlToolTip)
        return OnToolTip(static_cast<UINT>(wParam), reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam));
    return 0;
}

HRESULT CKqOlePropertyPage::OnEnablePPGNotifications(BOOL enable)
{
    // Reduced to TRUE or FALSE so that it compares correctly with the stored flag. Repeating the
    // current state then does nothing, and in particular does not reconnect the objects.
    enable = enable ? TRUE : FALSE;
    if (enable == m_bNotificationsEnabled)
        return S_OK;
    m_bNotificationsEnabled = enable;
    if (enable) {
        // The result is deliberately unused: without a transport the page still connects to its
        // objects, and only time tracking is absent.
        InitAnimation();
        OnObjectsChanged();
        if (m_bShown)
            UpdateAnimatedControls();
    } else {
        Disconnect();
        ReleaseTransport();
    }
    return S_OK;
}

// Can also be called on its own. It sets m_bNotificationsEnabled itself, so that a later disable
// passes the equality check in OnEnablePPGNotifications and releases the transport. S_FALSE means
// a transport already exists.
HRESULT CKqOlePropertyPage::InitAnimation()
{
    if (m_pTransport)
        return S_FALSE;
    // The setting is followed whether or not a transport can be had.
    if (!m_bAutoKeySinkRegistered)
        m_bAutoKeySinkRegistered = SUCCEEDED(CKQNotifierHelper().Register(KqNotifySink(), nullptr, 1, kAutoKeyName));
    long autoKey = 0;
    if (FAILED(CKQCPMHelper().GetAmbientValue(kAutoKeyName, autoKey)))
        autoKey = 0;
    m_bAutoKey = autoKey ? TRUE : FALSE;
    m_bNotificationsEnabled = TRUE;

    CKQAnyShellTransportHelper* transport = CKQAnyShellTransportHelper::CreateInstance();
    if (!transport)
        return E_OUTOFMEMORY;
    const HRESULT hr = transport->Init();
    if (FAILED(hr)) {
        // m_pTransport is still null here, so a later call can try again from the start.
        transport->Release();
        return hr; // no time tracking: animated values are read at time 0
    }
    // Stored before advising, so a notification that arrives during the call finds the transport
    // in place.
    m_pTransport = transport;
    m_pTransport->AdviseForTime(TransportNotifySink());
    double now = 0.0;
    if (SUCCEEDED(m_pTransport->GetTime(&now)))
        m_dCurrentTime = now;
    return S_OK;
}

void CKqOlePropertyPage::ReleaseTransport()
{
    // The member is cleared before the calls out, so a nested call finds nothing to release. The
    // sink is unadvised before Term, and the reference goes last.
    CKQAnyShellTransportHelper* transport = m_pTransport;
    m_pTransport = nullptr;
    if (!transport)
        return;
    transport->Unadvise(TransportNotifySink());
    transport->Term();
    transport->Release();
}

// Rebuilds everything derived from the object set: the name used for undo, the connections, the
// saved values and the animation objects. The connections are all or nothing: if the second of
// three objects refuses, the first one is disconnected too. An open dialog is refreshed on either
// outcome.
HRESULT CKqOlePropertyPage::OnObjectsChanged()
{
    Disconnect();
    m_strObjectName.clear();
    if (!m_objects.empty()) {
        IKqPropertyTree* tree = nullptr;
        if (SUCCEEDED(m_objects[0]->QueryInterface(IID_IKqPropertyTree, reinterpret_cast<void**>(&tree))) && tree) {
            wchar_t name[64] = {};
            if (SUCCEEDED(tree->GetUserName(name, 64))) {
                // Guarantees termination whatever GetUserName wrote, because the name is next
                // assigned as a C string.
                name[63] = L'\0';
                m_strObjectName = name;
            }
            tree->Release();
        }
    }
    HRESULT hr = S_OK;
    // Each connection made is recorded, so that exactly those are unadvised.
    for (IUnknown* object : m_objects) {
        IConnectionPointContainer* container = nullptr;
        hr = object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        if (FAILED(hr) || !container) {
            hr = FAILED(hr) ? hr : E_NOINTERFACE;
            break;
        }
        IConnectionPoint* point = nullptr;
        hr = container->FindConnectionPoint(IID_IPropertyNotifySink, &point);
        container->Release();
        if (FAILED(hr) || !point) {
            hr = FAILED(hr) ? hr : E_NOINTERFACE;
            break;
        }
        DWORD cookie = 0;
        hr = point->Advise(PropertyNotifySink(), &cookie);
        if (FAILED(hr)) {
            point->Release();
            break;
        }
        // The reference on the connection point moves into the list together with its cookie;
        // Disconnect needs both to unadvise and then release it.
        m_connections.push_back({point, cookie});
    }
    if (SUCCEEDED(hr) && !m_objects.empty()) {
        m_mapSavedValues.clear();
        hr = ForEachPropertyEntry([&](const CKqControlMapEntry* entry) {
            CKQList<CKqVariant> values;
            const HRESULT read = GetObjectsValues(entry->m_dispid, values);
            if (FAILED(read))
                return read;
            // Values are kept per dispid in the order GetObjectsValues listed them. A failed read
            // ends the walk and leads to the disconnect below.
            std::vector<CKqVariant>& saved = m_mapSavedValues[entry->m_dispid];
            saved.clear();
            for (KQPOSITION position = values.GetHeadPosition(); position;)
                saved.push_back(values.GetNext(position));
            return S_OK;
        });
    }
    if (SUCCEEDED(hr))
        hr = SetAllAnimObjects();
    if (FAILED(hr))
        Disconnect();
    if (m_pDialog)
        OnOnChanged(-1);
    return hr;
}

void CKqOlePropertyPage::Disconnect()
{
    std::vector<Connection> connections;
    // The list is swapped out before any Unadvise, so a nested call during the loop sees an empty
    // list and no connection is released twice.
    connections.swap(m_connections);
    for (Connection& connection : connections) {
        connection.point->Unadvise(connection.cookie);
        connection.point->Release();
    }
}

// ---- Notifications ---------------------------------------------------------------------------

STDMETHODIMP CKqOlePropertyPage::XPropertyNotifySink::OnChanged(DISPID dispid)
{
    // Without a dialog there is nothing to refresh, so the report is accepted and dropped.
    return m_pPage->m_pDialog ? m_pPage->DelayOnOnChanged(dispid) : S_OK;
}

STDMETHODIMP CKqOlePropertyPage::XXThreadNotifySink::Notify(ULONG code, void* userData)
{
    // The dispid travels as an unsigned code. Going through LONG restores the sign: -1 is posted
    // as 0xFFFFFFFF and comes back as -1, even where long is wider than 32 bits.
    return m_pPage->OnNotify(static_cast<long>(static_cast<LONG>(code)), userData);
}

STDMETHODIMP CKqOlePropertyPage::XKqNotifySink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    return m_pPage->OnPropertyChanged(name, count, values);
}

STDMETHODIMP CKqOlePropertyPage::XTransportNotifySink::TransportNotify(KQSyncState state, double speed,
                                                                      const tagKQTIME* time)
{
    return m_pPage->OnTransportNotify(state, speed, time);
}

STDMETHODIMP CKqOlePropertyPage::XEnable::EnablePPGNotifications(BOOL enable)
{
    return m_pPage->OnEnablePPGNotifications(enable);
}

// Moves a change report off the caller's stack. Both routes end in OnNotify, and from there in
// OnOnChanged.
HRESULT CKqOlePropertyPage::DelayOnOnChanged(long dispid)
{
    if (m_pXThreadNotifier)
        return m_pXThreadNotifier->PostNotification(XThreadNotifySink(), static_cast<ULONG>(dispid), nullptr,
                                                    KQ_XTHREAD_POST_QUEUE | KQ_XTHREAD_POST_FROM_OTHER_THREADS);
    // Without a notifier a queued call on the UI thread stands in: one per
    // property until it runs, never a refresh on the reporting thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return E_UNEXPECTED;
    {
        std::lock_guard hold(m_queuedLock);
        // A dispid already in the set has a call on its way that will read the latest value, so a
        // burst of ten reports for one property costs one refresh.
        if (!m_queued.insert(dispid).second)
            return S_OK;
    }
    // Keeps the page alive until the queued call has run; the lambda holds only a raw pointer and
    // gives this reference back at its end.
    AddRef();
    QMetaObject::invokeMethod(
        app,
        [this, dispid] {
            bool pending = false;
            {
                // The lock covers only the erase. The dispid is removed before the refresh starts,
                // so a change reported during the refresh is queued again instead of being lost.
                std::lock_guard hold(m_queuedLock);
                pending = m_queued.erase(dispid) != 0;
            }
            if (pending)
                OnNotify(dispid, nullptr);
            Release();
        },
        Qt::QueuedConnection);
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnNotify(long dispid, void*)
{
    return OnOnChanged(dispid);
}

HRESULT CKqOlePropertyPage::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name || (count && !values))
        return E_POINTER;
    // The value may come as VT_BOOL, where true is -1, or as VT_I4; either is reduced to TRUE or
    // FALSE. Other names, counts or types are ignored with success.
    if (std::wcscmp(name, kAutoKeyName) == 0 && count == 1 && (values[0].vt == VT_BOOL || values[0].vt == VT_I4))
        m_bAutoKey = (values[0].vt == VT_BOOL ? values[0].boolVal != 0 : values[0].lVal != 0) ? TRUE : FALSE;
    return S_OK;
}

BOOL CKqOlePropertyPage::OnToolTip(UINT controlId, KQCTLTOOLTIPINFO* info)
{
    CKqControlMap* map = GetKqControlMap();
    if (!map || !info)
        return FALSE;
    const CKqControlMapEntry* entry = map->GetEntryFromControlID(static_cast<int>(controlId));
    if (!entry)
        return FALSE;
    // A resource id wins over literal text. The string is loaded from the module that owns the
    // control's window, or from the page's own module when the control does not exist.
    if (entry->m_nToolTipID) {
        info->resourceId = static_cast<UINT>(entry->m_nToolTipID);
        HWND control = GetDlgItem(entry->m_nCtlID);
        info->instance = control ? KQCtlGetWindowInstance(control) : GetResourceHandle();
        return TRUE;
    }
    if (entry->m_pszToolTip) {
        info->text = entry->m_pszToolTip;
        return TRUE;
    }
    return FALSE;
}

BOOL CKqOlePropertyPage::FSendPrePostPropertyChangeNotification(BOOL pre)
{
    const wchar_t* name = pre ? L"PrePropertyChanged" : L"PostPropertyChanged";
    CKQNotifierHelper helper;
    // Only an exact S_OK goes on; any other answer, including other success codes, skips the work
    // of collecting identities.
    if (helper.QueryRegister(name) != S_OK || m_objects.empty())
        return FALSE;
    std::vector<void*> identities;
    for (IUnknown* object : m_objects) {
        IUnknown* identity = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) && identity) {
            identities.push_back(identity);
            // Released at once, because the reference the page holds in m_objects keeps the object
            // alive through the broadcast.
            identity->Release();
        }
    }
    return SUCCEEDED(helper.PropertyChanged(name, static_cast<ULONG>(identities.size()), identities.data()));
}

// ---- Undo ------------------------------------------------------------------------------------

HINSTANCE CKqOlePropertyPage::GetResourceHandle()
{
    return KqCtrlGetModuleInstance();
}

HRESULT CKqOlePropertyPage::GetPageName(CString& name)
{
    wchar_t text[260];
    if (LoadStringW(GetResourceHandle(), m_nCaptionID, text, 260) <= 0)
        return E_FAIL;
    name = text;
    return S_OK;
}

// Gives the undo entry a general name and a detailed one. Each is set on its own, so a string that
// fails to load leaves the other in effect.
void CKqOlePropertyPage::SetUndoNames()
{
    if (!m_pDispatchUndo)
        return;
    wchar_t general[260];
    if (LoadStringW(KqCtrlGetModuleInstance(), 14010, general, 260) > 0)
        m_pDispatchUndo->SetEventAltName(general);
    CString page;
    if (FAILED(GetPageName(page)))
        return;
    // The library's formats name their texts with %s; wide formatting wants %ls.
    const UINT id = m_strObjectName.empty() ? 14013 : 14011;
    wchar_t loaded[260];
    if (LoadStringW(KqCtrlGetModuleInstance(), id, loaded, 260) <= 0)
        return;
    std::wstring format;
    for (const wchar_t* c = loaded; *c; ++c) {
        format += *c;
        // The percent sign is already copied, so the l lands between it and the s, which the next
        // pass adds: "%s" becomes "%ls".
        if (c[0] == L'%' && c[1] == L's')
            format += L'l';
    }
    wchar_t detailed[260];
    if (m_strObjectName.empty())
        std::swprintf(detailed, 260, format.c_str(), page.c_str());
    else
        std::swprintf(detailed, 260, format.c_str(), page.c_str(), m_strObjectName.c_str());
    m_pDispatchUndo->SetEventName(detailed);
}

HRESULT CKqOlePropertyPage::FlushUndo()
{
    // Having no undo helper is reported as S_FALSE, a success code, so callers testing with FAILED
    // carry on. The complex-event calls below fail instead.
    return m_pDispatchUndo ? m_pDispatchUndo->FlushEvents() : S_FALSE;
}

HRESULT CKqOlePropertyPage::OpenComplexUndo()
{
    return m_pAnimUndo ? m_pAnimUndo->OpenComplexEvent() : E_UNEXPECTED;
}

HRESULT CKqOlePropertyPage::CloseComplexUndo()
{
    return m_pAnimUndo ? m_pAnimUndo->CloseComplexEvent() : E_UNEXPECTED;
}

void CKqOlePropertyPage::SetContinuousUserInputBrace(UINT code)
{
    // Code 3 opens the brace and 4 closes it. An open while open, a close while closed and any
    // other code are ignored, so calls stay paired and callers such as OnDeactivate can close
    // without checking.
    if ((code == 3 && m_bBraceOpen) || (code == 4 && !m_bBraceOpen) || (code != 3 && code != 4))
        return;
    CInteractiveCacheHelper::SetContinuousUserInputBrace(m_objects.data(), static_cast<unsigned>(m_objects.size()),
                                                         code);
    m_bBraceOpen = code == 3 ? TRUE : FALSE;
}

CKqControlMap* CKqOlePropertyPage::GetKqControlMap()
{
    // The map is a static member shared by all pages that use this version, so nothing specific to
    // one page belongs in it.
    return &m_KqControlMap;
}
