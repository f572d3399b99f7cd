/*
 * Runs the property page's life and keeps the inspected objects, the bound members and the
 * controls in step, row by row of the control map. SetObjects and Activate may come in either
 * order; whichever comes second starts a refresh of all rows. PropertyChanged copies a change from
 * any thread into a record, Deliver brings it to the UI thread, and Notify applies it through
 * UpdateUI. Time changes from the transport take a shorter way through UpdateAnimatedControls. The
 * arrays kept per object share m_ulObjects as their length, so FreeAllObjects takes them down
 * together.
 */
#include "pages/page_internal.h"

#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/module_objects.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <corbel/os_access_helper.h>
#include <corbel/page_dialog.h>
#include <corbel/shell_transport.h>
#include <corbel/ui_helpers.h>
#include <corbel/undo.h>
#include <platform/resource.h>

#include <QCoreApplication>
#include <QThread>

#include <cassert>
#include <cstring>
#include <memory>
#include <new>

using platform::ComPtr;

namespace {

// Property identifiers keep their cookie for the life of the process and
// share it among every page; notifications arrive on any thread.
std::mutex g_cookieLock;
// Identifiers are ordered by their raw bytes; the order has no meaning beyond making them usable
// as keys. The map and the counter below are used under g_cookieLock.
std::map<GUID, ULONG, bool (*)(const GUID&, const GUID&)> k_mapGuidToCookie([](const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
});
ULONG k_dwNextCookie = 1;

// The first identifier seen gets 1, the next new one 2, and asking again for the first gives 1
// again. The lookup and the insertion share one lock, so two threads cannot give one identifier
// two cookies.
ULONG CookieFor(REFGUID id)
{
    std::lock_guard hold(g_cookieLock);
    auto found = k_mapGuidToCookie.find(id);
    if (found != k_mapGuidToCookie.end())
        return found->second;
    const ULONG cookie = k_dwNextCookie++;
    k_mapGuidToCookie.emplace(id, cookie);
    return cookie;
}

bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// Gives back the reference PropertyChanged took on the source object; a change without a source
// leaves this null.
KQPPGNotifyRecord::~KQPPGNotifyRecord()
{
    if (object)
        object->Release();
}

CKQPPGControlMapEntry CKQBasePropertyPage::m_ControlMapEntries[] = {CKQPPGControlMapEntry()};
CKQPPGControlMap CKQBasePropertyPage::m_ControlMap(nullptr, 0, nullptr, CKQBasePropertyPage::m_ControlMapEntries);

// -1 means none: such a page answers Activate with E_FAIL and GetPageInfo with an empty title.
CKQBasePropertyPage::CKQBasePropertyPage() : CKQBasePropertyPage(-1, -1)
{
}

CKQBasePropertyPage::CKQBasePropertyPage(LONG dialogId, LONG titleId) : m_lDialogId(dialogId), m_lTitleId(titleId)
{
    // The sinks are members of the page and pass their calls on through this pointer, so it is set
    // before any of them can be handed out.
    m_xNotifySink.m_pPage = this;
    m_xTransportSink.m_pPage = this;
    m_xXThreadSink.m_pPage = this;
    m_xEnable.m_pPage = this;
}

// Undo work comes first, while the handlers are still held. Waiting notifications are then
// cancelled and dropped before the objects go, so that none is applied to a page half taken down.
// The handlers and the notifier are released last because the steps above still use them.
CKQBasePropertyPage::~CKQBasePropertyPage()
{
    if (m_pOpenEvent) {
        if (m_pPropertiesUndo)
            m_pPropertiesUndo->CancelEvent(m_pOpenEvent);
        if (m_pAttributeUndo)
            m_pAttributeUndo->CancelEvent(m_pOpenEvent);
        m_pOpenEvent = nullptr;
    }
    while (m_lComplexUndo > 0)
        CloseComplexUndoEvent();
    if (m_pNotifier)
        m_pNotifier->CancelSinkNotifications(XThreadSinkFace());
    DiscardPending();
    FreeAllObjects();
    if (m_pDialog) {
        // The window outlived the frame's Deactivate: it goes with the page.
        m_pDialog->Detach();
        delete m_pDialog;
        m_pDialog = nullptr;
    }
    DestroyDeadDialog();
    platform::SafeRelease(m_pSite);
    if (m_pTransport) {
        m_pTransport->Release();
        m_pTransport = nullptr;
    }
    platform::SafeRelease(m_pPropertiesUndo);
    platform::SafeRelease(m_pAnimationUndo);
    platform::SafeRelease(m_pAttributeUndo);
    platform::SafeRelease(m_pNotifier);
}

// Whichever face is returned, the reference is taken on the page itself, since the sinks live
// inside it and cannot outlast it.
STDMETHODIMP CKQBasePropertyPage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IPropertyPage)
        *ppv = static_cast<IPropertyPage*>(this);
    else if (riid == IID_IKQPropertyNotifySink)
        *ppv = NotifySinkFace();
    else if (riid == IID_IKQTransportNotifySink)
        *ppv = TransportSinkFace();
    else if (riid == IID_IKQEnablePPGNotifications)
        *ppv = static_cast<IKQEnablePPGNotifications*>(&m_xEnable);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQBasePropertyPage::SetPageSite(IPropertyPageSite* site)
{
    return KQPageSetSite(m_pSite, site);
}

// A page that already has a window gives E_UNEXPECTED. Objects may have been set before this call;
// if so, a refresh of all rows is started at the end to fill the controls. With none, the controls
// wait for SetObjects.
STDMETHODIMP CKQBasePropertyPage::Activate(HWND parent, const RECT* rect, BOOL)
{
    if (GetHDialog())
        return E_UNEXPECTED;
    if (m_lDialogId == -1)
        return E_FAIL;
    DestroyDeadDialog();
    // Until SetAnimatedVariables has made a transport there is nothing to switch on, and this
    // returns at once.
    EnablePPGNotifications(TRUE);
    auto* dialog = new (std::nothrow) CKQPPGDialog(static_cast<UINT>(m_lDialogId), this, nullptr);
    if (!dialog)
        return E_UNEXPECTED;
    // Set before Create because OnInitDialog reaches the controls through m_pDialog; with a null
    // pointer no control would be found. A failed Create takes it back.
    m_pDialog = dialog;
    if (!dialog->Create(static_cast<UINT>(m_lDialogId), static_cast<QWidget*>(parent))) {
        m_pDialog = nullptr;
        dialog->Detach();
        delete dialog;
        return E_UNEXPECTED;
    }
    if (rect) {
        dialog->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        m_lWidth = rect->right - rect->left;
        m_lHeight = rect->bottom - rect->top;
    }
    dialog->show();
    // State 1 means the window is up. SetObjects tests it to decide whether to refresh the
    // controls, and OnWindowDestroy sets it back to 0.
    m_lState = 1;
    if (m_ulObjects)
        return PropertyChanged(KQPROPID_AllProperties, nullptr, nullptr, nullptr, KQPPG_REFRESH_FLAGS);
    return S_OK;
}

STDMETHODIMP CKQBasePropertyPage::Deactivate()
{
    EnablePPGNotifications(FALSE);
    // A complex undo event opened for an edit does not outlive the page's window.
    while (m_lComplexUndo > 0)
        CloseComplexUndoEvent();
    if (!m_pDialog)
        return S_FALSE;
    // Kept in a local because OnWindowDestroy, run on WM_DESTROY, clears m_pDialog and may park
    // the dialog in m_pDeadDialog. Both members are cleared below if they still name this dialog,
    // so it is deleted only once.
    CKQPPGDialog* dialog = m_pDialog;
    RevokeDropSites();
    dialog->DestroyWindow();
    FreeAllObjects();
    if (m_pDialog == dialog)
        m_pDialog = nullptr;
    if (m_pDeadDialog == dialog)
        m_pDeadDialog = nullptr;
    dialog->Detach();
    delete dialog;
    SetHDialog(nullptr);
    return S_OK;
}

// Apart from the untitled case, `info` is filled only after every step that can fail, so an error
// leaves the caller's structure alone. The strings are task memory and pass to the caller; the
// title is freed here when the help path cannot be allocated. An untitled page answers S_FALSE and
// sets nothing but the title.
STDMETHODIMP CKQBasePropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    if (m_lTitleId == -1) {
        info->pszTitle = KQPageTaskText(L"", 1);
        return info->pszTitle ? S_FALSE : E_OUTOFMEMORY;
    }
    // Room for 256 characters and the terminator.
    constexpr int kTitleCapacity = 257;
    wchar_t title[kTitleCapacity] = {};
    if (LoadStringW(GetResourceInstance(), static_cast<UINT>(m_lTitleId), title, kTitleCapacity) <= 0)
        return E_UNEXPECTED;
    long cx = 0;
    long cy = 0;
    HRESULT hr = KQGetDialogSize(GetResourceInstance(), static_cast<UINT>(m_lDialogId), &cx, &cy);
    if (FAILED(hr))
        return hr;
    LPOLESTR text = KQPageTaskText(title, kTitleCapacity);
    if (!text)
        return E_OUTOFMEMORY;
    LPOLESTR helpFile = nullptr;
    DWORD helpContext = 0;
    CKQPPGControlMap* map = GetControlMap();
    if (map && map->m_pszHelpFile) {
        constexpr size_t kHelpCapacity = 260;
        helpFile = static_cast<LPOLESTR>(CoTaskMemAlloc(kHelpCapacity * sizeof(wchar_t)));
        if (!helpFile) {
            CoTaskMemFree(text);
            return E_OUTOFMEMORY;
        }
        helpFile[0] = L'\0';
        KQGetHelpPath(helpFile, map->m_pszHelpFile);
        helpContext = map->m_dwHelpContext;
    }
    info->pszTitle = text;
    info->size.cx = cx;
    info->size.cy = cy;
    m_lWidth = cx;
    m_lHeight = cy;
    info->pszDocString = nullptr;
    info->pszHelpFile = helpFile;
    info->dwHelpContext = helpContext;
    return S_OK;
}

// A count of 0 empties the page, or gives E_UNEXPECTED if it is empty already. The old objects are
// let go before the new ones are queried, so a failure from there on leaves the page with no
// objects, not with the old ones.
STDMETHODIMP CKQBasePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (!objects && count > 0)
        return E_POINTER;
    if (count == 0 && m_ulObjects == 0)
        return E_UNEXPECTED;
    FreeAllObjects();
    m_bForeignObjects = FALSE;
    m_bDirty = FALSE;
    if (count == 0) {
        if (m_lState == 1)
            EnableWindow(FALSE);
        return S_OK;
    }
    void** held = nullptr;
    const HRESULT queried = KQPageQueryAll(count, objects, IID_IKQProperties, &held);
    if (FAILED(queried))
        return queried;
    // One object that does not answer S_OK is enough to mark the whole set.
    for (ULONG i = 0; i < count; ++i)
        if (KQIsObjectOwnedByPaint(objects[i]) != S_OK)
            m_bForeignObjects = TRUE;
    // The array already holds IKQProperties pointers with one reference each, so the cast changes
    // only the type; FreeAllObjects releases them and frees the array.
    m_ppObjects = reinterpret_cast<IKQProperties**>(held);
    m_ulObjects = count;

    HRESULT hr = Connect();
    SetAllAnimObjects();
    CKQPPGControlMap* map = GetControlMap();
    if (SUCCEEDED(hr) && map) {
        map->Initialize();
        // Only a page with animated rows needs the animation interfaces and the transport.
        // S_FALSE, for an object that lacks the interface, is not a failure here: the page goes on
        // without them.
        if (map->m_lNbAnimatedEntries > 0)
            hr = SetAnimatedVariables();
    }
    if (SUCCEEDED(hr) && m_lState == 1) {
        EnableWindow(TRUE);
        hr = EnablePPGNotifications(TRUE);
        if (SUCCEEDED(hr))
            hr = PropertyChanged(KQPROPID_AllProperties, nullptr, nullptr, nullptr, KQPPG_REFRESH_FLAGS);
    }
    if (FAILED(hr)) {
        FreeAllObjects();
        return E_FAIL;
    }
    return S_OK;
}

// While the page is hidden TransportNotify only stores the time, so showing it has to bring the
// animated controls up to date.
STDMETHODIMP CKQBasePropertyPage::Show(UINT command)
{
    if (!m_pDialog)
        return E_UNEXPECTED;
    if (command != SW_HIDE && command != SW_SHOWNORMAL && command != SW_SHOW)
        return E_INVALIDARG;
    m_bShown = command != SW_HIDE;
    m_pDialog->setVisible(m_bShown);
    if (m_bShown)
        UpdateAnimatedControls(m_dTime);
    return S_OK;
}

STDMETHODIMP CKQBasePropertyPage::Move(const RECT* rect)
{
    return KQPageMove(m_pDialog, rect, m_lWidth, m_lHeight);
}

STDMETHODIMP CKQBasePropertyPage::IsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CKQBasePropertyPage::Apply()
{
    // Edits reach the objects as they are made.
    return S_FALSE;
}

STDMETHODIMP CKQBasePropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBasePropertyPage::TranslateAcceleratorW(MSG*)
{
    return E_NOTIMPL;
}

CKQPPGControlMap* CKQBasePropertyPage::GetControlMap()
{
    m_ControlMap.Initialize();
    return &m_ControlMap;
}

BOOL CKQBasePropertyPage::OnInitDialog()
{
    InitAllControls();
    return FALSE;
}

LRESULT CKQBasePropertyPage::OnWindowDestroy(HWND)
{
    RevokeDropSites();
    // The dialog object goes once the page is off its call stack, unless the
    // widget is already being deleted by its parent.
    if (m_pDialog && !m_pDialog->IsDeleting() && m_pDialog != m_pDeadDialog) {
        // There is room for one parked dialog, so an earlier one is deleted before this one takes
        // its place.
        DestroyDeadDialog();
        m_pDeadDialog = m_pDialog;
    }
    m_pDialog = nullptr;
    SetHDialog(nullptr);
    m_lWidth = 0;
    m_lHeight = 0;
    m_lState = 0;
    // The transport is told to stop while the objects are still held; FreeAllObjects then
    // unadvises them itself if that has not happened yet.
    EnablePPGNotifications(FALSE);
    FreeAllObjects();
    return 0;
}

void CKQBasePropertyPage::DestroyDeadDialog()
{
    if (CKQPPGDialog* dead = m_pDeadDialog) {
        // Cleared before the delete, so that a call back into the page during it finds no dialog
        // to delete a second time.
        m_pDeadDialog = nullptr;
        dead->Detach();
        delete dead;
    }
}

void CKQBasePropertyPage::EnableWindow(BOOL enable)
{
    if (m_pDialog)
        m_pDialog->setEnabled(enable != FALSE);
}

LRESULT CKQBasePropertyPage::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        OnWindowDestroy(window);
        return 0;
    }
    if (message == WM_KQCTLNOTIFY)
        return OnDSControlNotify(window, static_cast<LONG>(wParam), static_cast<LONG>(lParam));
    // The component is in the high 16 bits of lParam and the code in the low 16, both read as
    // signed numbers: 0x00020005 is component 2 with code 5, and 0xFFFF0005 is component -1 with
    // code 5.
    if (message == WM_KQCTLNOTIFYCOMP)
        return OnDSControlNotifyComp(window, static_cast<LONG>(wParam),
                                     static_cast<SHORT>((static_cast<ULONG>(lParam) >> 16) & 0xFFFF),
                                     static_cast<SHORT>(static_cast<ULONG>(lParam) & 0xFFFF));
    if (message == WM_KQCTLTOOLTIP)
        return OnDSControlTooltip(window, static_cast<LONG>(wParam), reinterpret_cast<tagKQCTLTOOLTIPINFO*>(lParam));
    return 0;
}

LRESULT CKQBasePropertyPage::OnDSControlTooltip(HWND, LONG controlId, tagKQCTLTOOLTIPINFO* info)
{
    CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(controlId, -1);
    // Both 0 and -1 stand for a row without a tooltip; `info` is then left as it came.
    if (row && info && row->m_uToolTip != 0 && row->m_uToolTip != static_cast<UINT>(-1)) {
        info->uStringId = row->m_uToolTip;
        info->hInstance = GetResourceInstance();
    }
    return 1;
}

// ---- Reading ---------------------------------------------------------------

LONG CKQBasePropertyPage::GetTimeParamIndex(const KQPARAMS* params)
{
    // Values without identifiers cannot be told apart, so such a block counts as having no time,
    // like a null or an empty one. The result is a position in pIds and pValues alike: identifiers
    // Index, Time give 1.
    if (!params || !params->bHasIds || !params->pIds || params->ulCount == 0)
        return -1;
    for (ULONG i = 0; i < params->ulCount; ++i)
        if (params->pIds[i] == KQPARAM_Time)
            return static_cast<LONG>(i);
    return -1;
}

ULONG CKQBasePropertyPage::CookieOf(REFGUID id)
{
    return CookieFor(id);
}

// The time is changed in place, so a caller that goes through several objects must start each one
// from a fresh copy.
HRESULT CKQBasePropertyPage::ConvertToLocalTime(double* time, IUnknown* object)
{
    if (!time)
        return E_POINTER;
    return KQTranslateCurrentTimelineToLocal(object, time);
}

// Fills `local` with a copy of the parameters whose time, if they have one, is in the object's
// local time; the caller's block stays as it was. S_FALSE means there was no time to convert and
// counts as success. For null parameters the callers pass null on to the object instead of
// `local`.
HRESULT CKQBasePropertyPage::LocalParams(const KQPARAMS* params, IUnknown* object, CKQParams& local)
{
    local = params;
    const LONG index = GetTimeParamIndex(params);
    if (index < 0)
        return S_FALSE;
    KQVARIANT time;
    KQVariantInit(&time);
    // The time may be stored in another type; after this dblVal holds it, and a time that cannot
    // be converted stops the call.
    HRESULT hr = KQVariantChangeType(&time, &params->pValues[index], VT_R8);
    if (FAILED(hr))
        return hr;
    ConvertToLocalTime(&time.dblVal, object);
    KQPARAMS* own = local;
    return KQVariantCopy(&own->pValues[index], &time);
}

// Gives the value the objects share. The first object's value is the reference and the others are
// compared with it: 5, 5, 7 stops at the third, empties `value` and returns S_FALSE, while 5, 5, 5
// gives 5. A failure leaves `value` empty too, and with no objects the answer is S_OK with an
// empty value, so callers must test for VT_EMPTY as well.
HRESULT CKQBasePropertyPage::ReadObjects(REFGUID id, KQVARIANT* value, const KQPARAMS* params)
{
    KQVariantClear(value);
    HRESULT hr = S_OK;
    KQVARIANT next;
    KQVariantInit(&next);
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        CKQParams local;
        hr = LocalParams(params, m_ppObjects[i], local);
        if (FAILED(hr))
            break;
        const KQPARAMS* use = params ? static_cast<const KQPARAMS*>(local) : nullptr;
        if (i == 0) {
            hr = m_ppObjects[i]->GetValue(id, value, use);
            if (FAILED(hr))
                return hr;
            continue;
        }
        hr = m_ppObjects[i]->GetValue(id, &next, use);
        if (FAILED(hr))
            break;
        const HRESULT same = KQVariantCompare(value, &next);
        KQVariantClear(&next);
        if (FAILED(same)) {
            hr = same;
            break;
        }
        if (same != S_OK) {
            KQVariantClear(value);
            return S_FALSE;
        }
    }
    KQVariantClear(&next);
    if (FAILED(hr))
        KQVariantClear(value);
    return hr;
}

// A type preset in `value` is not a request for conversion: it is cleared, and the result keeps
// the type the property was read in. Objects that disagree give S_FALSE with VT_EMPTY.
HRESULT CKQBasePropertyPage::GetPlainProperty(REFGUID id, VARIANT* value, const KQPARAMS* params)
{
    if (!value)
        return E_POINTER;
    KQVARIANT read;
    KQVariantInit(&read);
    HRESULT hr = ReadObjects(id, &read, params);
    VariantClear(value);
    if (SUCCEEDED(hr) && read.vt != VT_EMPTY) {
        const HRESULT copied = KQVariantCopyToOle(value, &read);
        if (FAILED(copied))
            hr = copied;
    }
    KQVariantClear(&read);
    return hr;
}

// Only puts the time into the parameters; ReadObjects, reached through GetPlainProperty, turns it
// into each object's local time.
HRESULT CKQBasePropertyPage::GetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, double time)
{
    if (!value)
        return E_POINTER;
    CKQParams merged;
    HRESULT hr = MergeTime(params, time, merged);
    if (FAILED(hr))
        return hr;
    return GetPlainProperty(id, value, merged);
}

// A time of -1.0 stands for the page's current time. A time already in the parameters is replaced,
// otherwise one is added: with 2.5, a block of Index 1 becomes Index 1, Time 2.5, and a block of
// Time 9 becomes Time 2.5. The caller's block is not changed.
HRESULT CKQBasePropertyPage::MergeTime(const KQPARAMS* params, double time, CKQParams& merged)
{
    if (time == -1.0)
        time = m_dTime;
    KQVARIANT at;
    KQVariantInit(&at);
    at.vt = VT_R8;
    at.dblVal = time;
    merged = params;
    const LONG index = GetTimeParamIndex(params);
    if (index >= 0) {
        KQPARAMS* own = merged;
        return KQVariantCopy(&own->pValues[index], &at);
    }
    CKQParams single;
    HRESULT hr = single.SetSize(1);
    if (SUCCEEDED(hr))
        hr = single.AddParam(KQPARAM_Time, &at, 0);
    if (FAILED(hr))
        return hr;
    merged |= *static_cast<KQPARAMS*>(single);
    return S_OK;
}

namespace {

// A read in one type: the value only when the variant still has that type.
template <typename T, typename Read> T ReadTyped(VARTYPE type, T (*take)(const VARIANT&), Read read)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    const HRESULT hr = read(&v);
    // Nothing is converted: a property that comes back as VT_I4 gives 0.0 to a reader of doubles.
    // A failed read and objects that disagree give zero as well, so callers who must tell these
    // from a real zero need GetPlainProperty or GetAnimatedProperty.
    const T result = SUCCEEDED(hr) && v.vt == type ? take(v) : T{};
    VariantClear(&v);
    return result;
}

BOOL TakeBool(const VARIANT& v)
{
    return v.boolVal != 0;
}

LONG TakeLong(const VARIANT& v)
{
    return v.lVal;
}

double TakeDouble(const VARIANT& v)
{
    return v.dblVal;
}

} // namespace

BOOL CKQBasePropertyPage::GetPlainPropertyBool(REFGUID id, const KQPARAMS* params)
{
    return ReadTyped<BOOL>(VT_BOOL, TakeBool, [&](VARIANT* v) { return GetPlainProperty(id, v, params); });
}

LONG CKQBasePropertyPage::GetPlainPropertyLong(REFGUID id, const KQPARAMS* params)
{
    return ReadTyped<LONG>(VT_I4, TakeLong, [&](VARIANT* v) { return GetPlainProperty(id, v, params); });
}

double CKQBasePropertyPage::GetPlainPropertyDouble(REFGUID id, const KQPARAMS* params)
{
    return ReadTyped<double>(VT_R8, TakeDouble, [&](VARIANT* v) { return GetPlainProperty(id, v, params); });
}

BOOL CKQBasePropertyPage::GetAnimatedPropertyBool(REFGUID id, double time)
{
    return ReadTyped<BOOL>(VT_BOOL, TakeBool, [&](VARIANT* v) { return GetAnimatedProperty(id, v, nullptr, time); });
}

LONG CKQBasePropertyPage::GetAnimatedPropertyLong(REFGUID id, double time)
{
    return ReadTyped<LONG>(VT_I4, TakeLong, [&](VARIANT* v) { return GetAnimatedProperty(id, v, nullptr, time); });
}

double CKQBasePropertyPage::GetAnimatedPropertyDouble(REFGUID id, double time)
{
    return ReadTyped<double>(VT_R8, TakeDouble, [&](VARIANT* v) { return GetAnimatedProperty(id, v, nullptr, time); });
}

// ---- Members ---------------------------------------------------------------

BYTE* CKQBasePropertyPage::MemberOf(const CKQPPGControlMapEntry* row)
{
    // Offsets are taken in the most derived class of the page.
    return static_cast<BYTE*>(dynamic_cast<void*>(this)) + row->m_lBoundMember;
}

// The variant's type alone decides how many bytes are written, so the value must already have the
// type the member is meant for. The callers see to that by asking for or converting to the row's
// m_vtControl.
HRESULT CKQBasePropertyPage::SetVariableFromVariant(void* member, VARIANT* value)
{
    if (!member || !value)
        return E_POINTER;
    switch (value->vt) {
    case VT_I2:
    case VT_UI2: std::memcpy(member, &value->iVal, sizeof(SHORT)); return S_OK;
    case VT_I4:
    case VT_R4:
    // The fields of a variant overlap, so copying the four bytes of lVal carries a VT_R4 or VT_UI4
    // value over unchanged.
    case VT_UI4: std::memcpy(member, &value->lVal, sizeof(LONG)); return S_OK;
    case VT_R8: std::memcpy(member, &value->dblVal, sizeof(double)); return S_OK;
    case VT_BSTR: {
        auto* text = static_cast<BSTR*>(member);
        BSTR copy = SysAllocString(value->bstrVal ? value->bstrVal : L"");
        if (!copy)
            return E_OUTOFMEMORY;
        // The old string goes only after the copy has succeeded, so running out of memory keeps
        // it, and a value that is the member's own string can still be copied.
        SysFreeString(*text);
        *text = copy;
        return S_OK;
    }
    case VT_BOOL: {
        // The member is a four-byte BOOL and the variant's flag has two bytes, so the flag is
        // widened: VARIANT_TRUE, which is -1, is stored as 1.
        const BOOL flag = value->boolVal != 0 ? 1 : 0;
        std::memcpy(member, &flag, sizeof(BOOL));
        return S_OK;
    }
    case VT_UNKNOWN: {
        auto** slot = static_cast<IUnknown**>(member);
        // The new reference is taken before the old one is released: if both are the same object,
        // releasing first could destroy it.
        if (value->punkVal)
            value->punkVal->AddRef();
        if (*slot)
            (*slot)->Release();
        *slot = value->punkVal;
        return S_OK;
    }
    default: return E_FAIL;
    }
}

// Goes the other way from SetVariableFromVariant, with the row giving the type. `vt` is set last,
// so an early return leaves the variant empty and the caller's VariantClear has nothing to free.
HRESULT CKQBasePropertyPage::SetVariantFromEntry(VARIANT* value, CKQPPGControlMapEntry* row)
{
    if (!value || !row)
        return E_POINTER;
    VariantClear(value);
    const BYTE* member = MemberOf(row);
    switch (row->m_vtControl) {
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: std::memcpy(&value->iVal, member, sizeof(SHORT)); break;
    case VT_I4:
    case VT_R4:
    case VT_UI4: std::memcpy(&value->lVal, member, sizeof(LONG)); break;
    case VT_R8: std::memcpy(&value->dblVal, member, sizeof(double)); break;
    case VT_BSTR: {
        BSTR text = nullptr;
        std::memcpy(&text, member, sizeof(BSTR));
        value->bstrVal = SysAllocString(text ? text : L"");
        if (!value->bstrVal)
            return E_OUTOFMEMORY;
        break;
    }
    default: return E_FAIL;
    }
    value->vt = row->m_vtControl;
    // A member holding 1 has to become VARIANT_TRUE, which is -1, or a comparison with a control's
    // own flag could call two true values different.
    if (row->m_vtControl == VT_BOOL)
        value->boolVal = value->boolVal ? VARIANT_TRUE : 0;
    return S_OK;
}

// ---- Controls --------------------------------------------------------------

HWND CKQBasePropertyPage::GetHwndControl(LONG controlId) const
{
    // Null while the page has no dialog, which ControlFace and GetControlValue turn into
    // E_INVALIDARG.
    return m_pDialog ? static_cast<HWND>(KQGetDlgItem(m_pDialog, static_cast<int>(controlId))) : nullptr;
}

void CKQBasePropertyPage::InvalidateControl(LONG controlId)
{
    if (auto* control = static_cast<QWidget*>(GetHwndControl(controlId)))
        control->update();
}

// On success the caller owns the reference in `out` and must release it. The pointer from
// KQGetControlIface is only borrowed, which is why nothing releases it here and GetControlUnknown
// adds a reference before passing it on.
template <typename Face> HRESULT CKQBasePropertyPage::ControlFace(LONG controlId, REFIID riid, Face** out)
{
    *out = nullptr;
    auto* control = static_cast<QWidget*>(GetHwndControl(controlId));
    if (!control)
        return E_INVALIDARG;
    IUnknown* unknown = KQGetControlIface(control);
    if (!unknown)
        return E_NOINTERFACE;
    return unknown->QueryInterface(riid, reinterpret_cast<void**>(out));
}

// The faces the page's other parts ask their controls for.
template HRESULT CKQBasePropertyPage::ControlFace<IKQControlProperties>(LONG, REFIID, IKQControlProperties**);

HRESULT CKQBasePropertyPage::SetControlValue(LONG controlId, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    IKQControlValue* face = nullptr;
    HRESULT hr = ControlFace(controlId, IID_IKQControlValue, &face);
    if (FAILED(hr))
        return hr;
    hr = face->SetValue(value);
    face->Release();
    return hr;
}

// With an Index parameter the control is first asked for that one component: Index 2 reads
// component 2. If it has no component interface, or that read fails, the control's whole value is
// taken instead. Callers that want a certain type preset value->vt.
HRESULT CKQBasePropertyPage::GetControlValue(LONG controlId, const KQPARAMS* params, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    if (!GetHwndControl(controlId))
        return E_INVALIDARG;
    KQVARIANT index;
    KQVariantInit(&index);
    if (params && KQParamsGetParameter(params, KQPARAM_Index, &index) == S_OK) {
        KQVARIANT asLong;
        KQVariantInit(&asLong);
        IKQControlComponentValue* component = nullptr;
        if (SUCCEEDED(KQVariantChangeType(&asLong, &index, VT_I4)) &&
            SUCCEEDED(ControlFace(controlId, IID_IKQControlComponentValue, &component))) {
            const HRESULT hr = component->GetValue(asLong.lVal, value);
            component->Release();
            if (SUCCEEDED(hr)) {
                KQVariantClear(&index);
                return hr;
            }
        }
    }
    KQVariantClear(&index);
    IKQControlValue* face = nullptr;
    HRESULT hr = ControlFace(controlId, IID_IKQControlValue, &face);
    if (FAILED(hr))
        return hr;
    hr = face->GetValue(value);
    face->Release();
    return hr;
}

HRESULT CKQBasePropertyPage::GetControlValue(LONG controlId, VARIANT* value)
{
    return GetControlValue(controlId, nullptr, value);
}

// An empty variant stands for no common value, the same form in which a read of objects that
// disagree comes back.
HRESULT CKQBasePropertyPage::SetControlAsAmbiguous(LONG controlId)
{
    VARIANT empty;
    VariantInit(&empty);
    return SetControlValue(controlId, &empty);
}

HRESULT CKQBasePropertyPage::GetControlUnknown(LONG controlId, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_pDialog)
        return E_FAIL;
    auto* control = static_cast<QWidget*>(GetHwndControl(controlId));
    IUnknown* unknown = control ? KQGetControlIface(control) : nullptr;
    if (!unknown)
        return E_INVALIDARG;
    unknown->AddRef();
    *out = unknown;
    return S_OK;
}

// Reads the row's property in the control's type: S_FALSE and an empty value
// when the objects disagree.
HRESULT CKQBasePropertyPage::ReadRowForControl(CKQPPGControlMapEntry* row, double time, VARIANT* value)
{
    HRESULT hr = row->IsAnimated() ? GetAnimatedProperty(row->m_guid, value, row->m_params, time)
                                   : GetPlainProperty(row->m_guid, value, row->m_params);
    // An empty value must stay empty: VariantChangeType would make it 0 or an empty string, which
    // looks like a value the objects share.
    if (FAILED(hr) || value->vt == VT_EMPTY)
        return hr;
    const HRESULT changed = VariantChangeType(value, value, 0, row->m_vtControl);
    return FAILED(changed) ? changed : hr;
}

// The control is written only when its value differs from the property's, compared in the
// control's type: a VT_I4 property of 3 over a VT_R8 control showing 3.0 writes nothing. A control
// that has just sent a value is thus not set to it again. When the objects disagree, the empty
// value is written without a comparison.
HRESULT CKQBasePropertyPage::SetControlFromProperty(CKQPPGControlMapEntry* row, double time)
{
    if (!row)
        return E_POINTER;
    if (row->m_lControlId == -1 || KQIsPageOnlyProperty(row->m_guid))
        return S_FALSE;
    VARIANT pv;
    VariantInit(&pv);
    HRESULT hr = row->IsAnimated() ? GetAnimatedProperty(row->m_guid, &pv, row->m_params, time)
                                   : GetPlainProperty(row->m_guid, &pv, row->m_params);
    if (FAILED(hr))
        return hr;
    VARIANT cv;
    VariantInit(&cv);
    cv.vt = row->m_vtControl;
    hr = GetControlValue(row->m_lControlId, row->m_params, &cv);
    if (SUCCEEDED(hr) && pv.vt != VT_EMPTY)
        hr = VariantChangeType(&pv, &pv, 0, row->m_vtControl);
    if (SUCCEEDED(hr)) {
        bool write = pv.vt == VT_EMPTY;
        if (!write) {
            CKQVariant a(pv);
            CKQVariant b(cv);
            write = KQVariantCompare(a, b) != S_OK;
        }
        if (write) {
            hr = SetControlValue(row->m_lControlId, &pv);
            // The member follows only when the control was written, and it keeps its value when
            // the objects disagree. A control that already shows the right value leaves the member
            // untouched, which is why UpdateUI refreshes the member in a step of its own.
            if (SUCCEEDED(hr) && row->IsBound() && pv.vt != VT_EMPTY)
                hr = SetVariableFromVariant(MemberOf(row), &pv);
        }
    }
    VariantClear(&pv);
    VariantClear(&cv);
    return hr;
}

// Objects that disagree leave the member as it was and still answer S_OK; S_FALSE means the row
// has no bound member.
HRESULT CKQBasePropertyPage::SetBoundVariableFromProperty(CKQPPGControlMapEntry* row, double time)
{
    if (!row)
        return E_POINTER;
    if (!row->IsBound())
        return S_FALSE;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = ReadRowForControl(row, time, &value);
    if (SUCCEEDED(hr) && value.vt != VT_EMPTY)
        hr = SetVariableFromVariant(MemberOf(row), &value);
    VariantClear(&value);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKQBasePropertyPage::SetBoundVariableFromProperty(REFGUID id, const KQPARAMS* params)
{
    return SetBoundVariableFromProperty(GetControlMap()->GetPropertyEntry(id, params), -1.0);
}

// As with a property, a control that already shows the member's value is not written; a comparison
// that fails counts as a difference.
HRESULT CKQBasePropertyPage::SetControlFromBoundVariable(CKQPPGControlMapEntry* row)
{
    if (!row)
        return E_POINTER;
    if (row->m_lControlId == -1 || !row->IsBound())
        return S_FALSE;
    VARIANT member;
    VariantInit(&member);
    HRESULT hr = SetVariantFromEntry(&member, row);
    if (FAILED(hr))
        return hr;
    VARIANT cv;
    VariantInit(&cv);
    cv.vt = row->m_vtControl;
    hr = GetControlValue(row->m_lControlId, row->m_params, &cv);
    if (SUCCEEDED(hr)) {
        CKQVariant a(member);
        CKQVariant b(cv);
        if (KQVariantCompare(a, b) != S_OK)
            hr = SetControlValue(row->m_lControlId, &member);
    }
    VariantClear(&member);
    VariantClear(&cv);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKQBasePropertyPage::SetControlFromBoundVariable(LONG controlId)
{
    return SetControlFromBoundVariable(GetControlMap()->GetPropertyEntry(controlId, -1));
}

HRESULT CKQBasePropertyPage::SetControlFromProperty(LONG controlId, REFGUID id, const KQPARAMS* params)
{
    CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(id, params);
    HRESULT hr = SetBoundVariableFromProperty(row, -1.0);
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE)
        return SetControlAsAmbiguous(controlId);
    return SetControlFromBoundVariable(controlId);
}

HRESULT CKQBasePropertyPage::SetControlFromProperty(REFGUID id, const KQPARAMS* params)
{
    return SetControlFromProperty(GetControlMap()->GetPropertyEntry(id, params), -1.0);
}

HRESULT CKQBasePropertyPage::SetControlFromProperty(LONG controlId)
{
    return SetControlFromProperty(GetControlMap()->GetPropertyEntry(controlId, -1), -1.0);
}

HRESULT CKQBasePropertyPage::InitAllControls()
{
    // The divots are set up from what the objects support, so without objects there is nothing to
    // ask.
    if (!m_ulObjects)
        return S_FALSE;
    GetControlMap()->ForEachRow([this](CKQPPGControlMapEntry& row) {
        if (row.m_lControlId == -1)
            return;
        if (row.m_dwFlags & KQPPG_UDVDIVOT)
            InitUDVControl(&row);
        if (row.IsAnimated() && !(row.m_dwFlags & KQPPG_NOANIMDIVOT))
            InitAnimatedControl(&row);
    });
    return S_OK;
}

// ForEachRow is not stopped from inside, so the first failure is kept and the test at the top
// skips the rows after it. A row without auto update goes through UpdateUI instead, and a row
// without a control still gets its bound member refreshed.
HRESULT CKQBasePropertyPage::UpdateAnimatedControls(double time)
{
    HRESULT failure = S_OK;
    GetControlMap()->ForEachRow([&](CKQPPGControlMapEntry& row) {
        if (FAILED(failure) || !row.IsAnimated())
            return;
        if (!row.IsAutoUpdate()) {
            UpdateUI(row.m_guid, nullptr, row.m_params, 0);
            return;
        }
        if (row.m_lControlId != -1) {
            const HRESULT hr = SetControlFromProperty(&row, time);
            if (FAILED(hr))
                failure = hr;
        } else if (row.IsBound()) {
            SetBoundVariableFromProperty(&row, time);
        }
        if (!(row.m_dwFlags & KQPPG_NOANIMDIVOT))
            UpdateAnimDivotState(&row);
    });
    return FAILED(failure) ? failure : S_OK;
}

// Either every object offers IKQAnimation or the page keeps none of them: when the third of three
// does not, the first two are released and the answer is S_FALSE. The transport is made once and
// then kept over later changes of objects, until the page is destroyed.
HRESULT CKQBasePropertyPage::SetAnimatedVariables()
{
    FreeAnimatedVariables();
    auto** animations = static_cast<IKQAnimation**>(CoTaskMemAlloc(m_ulObjects * sizeof(IKQAnimation*)));
    if (!animations)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        animations[i] = nullptr;
        if (FAILED(m_ppObjects[i]->QueryInterface(IID_IKQAnimation, reinterpret_cast<void**>(&animations[i])))) {
            for (ULONG j = 0; j < i; ++j)
                animations[j]->Release();
            CoTaskMemFree(animations);
            return S_FALSE;
        }
    }
    m_ppAnimations = animations;
    if (!m_pTransport) {
        m_pTransport = CKQAnyShellTransportHelper::CreateInstance();
        if (!m_pTransport)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKQBasePropertyPage::FreeAnimatedVariables()
{
    if (m_ppAnimations) {
        for (ULONG i = 0; i < m_ulObjects; ++i)
            if (m_ppAnimations[i])
                m_ppAnimations[i]->Release();
        CoTaskMemFree(m_ppAnimations);
        m_ppAnimations = nullptr;
    }
    return S_OK;
}

BOOL CKQBasePropertyPage::IsAutokey()
{
    long mode = 0;
    // A value that cannot be read, or any answer other than S_OK, counts as auto key being off.
    if (CKQCPMHelper().GetAmbientValue(L"Set Automatic Key Mode", mode) != S_OK)
        return FALSE;
    return mode != 0;
}

// ---- Objects and notifications ---------------------------------------------

HRESULT CKQBasePropertyPage::Connect()
{
    // SetObjects and EnablePPGNotifications both come here; the flag keeps an object from being
    // advised twice.
    if (m_bConnected)
        return S_OK;
    for (ULONG i = 0; i < m_ulObjects; ++i)
        m_ppObjects[i]->Advise(NotifySinkFace());
    m_bConnected = TRUE;
    return S_OK;
}

// Has to run while m_ppObjects still holds the objects that were advised. The flag turns a
// repeated call into nothing.
HRESULT CKQBasePropertyPage::Disconnect()
{
    if (!m_bConnected)
        return S_OK;
    for (ULONG i = 0; i < m_ulObjects; ++i)
        m_ppObjects[i]->Unadvise(NotifySinkFace());
    m_bConnected = FALSE;
    return S_OK;
}

// The order matters: edit braces are closed and the sink is unadvised on objects that are still
// held, and the arrays are freed while m_ulObjects still gives their length. With nothing held the
// loops do not run, so the several places that call this need not check first.
void CKQBasePropertyPage::FreeAllObjects()
{
    SetContinuousUserInputBrace(KQCTLN_ENDCONTINUOUS);
    Disconnect();
    FreeUDVHierarchy();
    FreeAnimatedVariables();
    if (m_ppObjects) {
        for (ULONG i = 0; i < m_ulObjects; ++i)
            m_ppObjects[i]->Release();
        CoTaskMemFree(m_ppObjects);
        m_ppObjects = nullptr;
    }
    m_ulObjects = 0;
    FreeAnimObjects();
}

// The new object goes to the end: A, B with A replaced by C becomes B, C. A null oldObject only
// adds and a null newObject only removes. The temporary list has references of its own because
// SetObjects releases the page's before it takes the new ones.
HRESULT CKQBasePropertyPage::ReplaceInspectableObject(IUnknown* oldObject, IUnknown* newObject)
{
    ComPtr<IKQProperties> old;
    if (oldObject) {
        HRESULT hr = oldObject->QueryInterface(IID_IKQProperties, old.put_void());
        if (FAILED(hr))
            return hr;
    }
    auto** list = static_cast<IUnknown**>(CoTaskMemAlloc((m_ulObjects + 1) * sizeof(IUnknown*)));
    if (!list)
        return E_OUTOFMEMORY;
    ULONG count = 0;
    for (ULONG i = 0; i < m_ulObjects; ++i)
        if (m_ppObjects[i] != old.get()) {
            list[count] = m_ppObjects[i];
            list[count++]->AddRef();
        }
    if (newObject) {
        list[count] = newObject;
        list[count++]->AddRef();
    }
    const HRESULT hr = SetObjects(count, list);
    for (ULONG i = 0; i < count; ++i)
        list[i]->Release();
    CoTaskMemFree(list);
    return hr;
}

HRESULT CKQBasePropertyPage::GetXThreadNotifier(IKQXThreadNotifier** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Changes arrive on any thread; without the lock two of them could each create a notifier and
    // one pointer would be lost.
    std::lock_guard hold(m_pendingLock);
    if (!m_pNotifier) {
        HRESULT hr = KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                          reinterpret_cast<void**>(&m_pNotifier));
        if (FAILED(hr) || !m_pNotifier) {
            m_pNotifier = nullptr;
            return FAILED(hr) ? hr : E_FAIL;
        }
    }
    m_pNotifier->AddRef();
    *out = m_pNotifier;
    return S_OK;
}

HRESULT CKQBasePropertyPage::PropertyChanged(REFGUID id, const KQVARIANT*, IUnknown* object, const KQPARAMS* params,
                                             WORD flags)
{
    // Without a window there is nothing to bring up to date, and Activate refreshes all rows when
    // it opens one.
    if (!GetHDialog())
        return S_FALSE;
    const bool all = id == KQPROPID_AllProperties;
    // Nothing of the page is touched here: the change is recorded and the
    // bound member and the control are brought up to date on the UI thread.
    auto* record = new (std::nothrow) KQPPGNotifyRecord;
    if (!record)
        return E_OUTOFMEMORY;
    record->id = id;
    record->params = params;
    record->flags = flags;
    record->object = object;
    if (object)
        object->AddRef();
    HRESULT hr = Deliver(CookieFor(id), record, all);
    if (!all)
        return hr;
    // A change of all properties is sent on as one change per row. This has to come after the
    // delivery above, which throws away the records still waiting and would otherwise take the
    // rows' own with them.
    GetControlMap()->ForEachRow([&](CKQPPGControlMapEntry& row) {
        if (row.m_guid != KQPROPID_NoProperty)
            hr = PropertyChanged(row.m_guid, nullptr, object, row.m_params, flags);
    });
    return hr;
}

// Takes over `record` on every path: the notifier has it once the post succeeds, the UI thread
// applies and frees it at once, or it waits in m_pending for RunPending. The caller must not touch
// it afterwards.
HRESULT CKQBasePropertyPage::Deliver(ULONG cookie, KQPPGNotifyRecord* record, bool allProperties)
{
    IKQXThreadNotifier* notifier = nullptr;
    if (SUCCEEDED(GetXThreadNotifier(&notifier))) {
        if (allProperties) {
            // A refresh of every row follows, so older records need not be applied any more.
            notifier->DiscardNotifications(XThreadSinkFace());
            DiscardPending();
        }
        const HRESULT posted = notifier->PostNotification(XThreadSinkFace(), cookie, record,
                                                          KQ_XTHREAD_POST_QUEUE | KQ_XTHREAD_POST_FROM_OTHER_THREADS);
        notifier->Release();
        if (SUCCEEDED(posted))
            return S_OK;
    } else if (allProperties) {
        DiscardPending();
    }
    // Reached without a notifier or after a failed post; on the UI thread the change can be
    // applied straight away.
    if (OnUiThread()) {
        const HRESULT hr = Notify(cookie, record);
        ReleaseUserData(record);
        return hr;
    }
    // Off the UI thread without a notifier: one queued call per cookie
    // carries the newest record.
    KQPPGNotifyRecord* replaced = nullptr;
    bool queue = false;
    {
        std::lock_guard hold(m_pendingLock);
        // Two changes with cookie 7 in a row: the first stores its record and queues a call, the
        // second swaps in its own record and queues nothing. The one RunPending(7) then finds the
        // newer record.
        auto found = m_pending.find(cookie);
        if (found != m_pending.end()) {
            replaced = found->second;
            found->second = record;
        } else {
            m_pending.emplace(cookie, record);
            queue = true;
        }
    }
    // Freed outside the lock because dropping the record's reference may destroy an object, and
    // code run by that must be able to come back into the page.
    if (replaced)
        ReleaseUserData(replaced);
    if (queue) {
        AddRef();
        // The queued call holds the page; a call that never runs lets it go too.
        struct Hold {
            explicit Hold(CKQBasePropertyPage* held) : page(held) {}
            Hold(const Hold&) = delete;
            Hold& operator=(const Hold&) = delete;
            ~Hold() { page->Release(); }
            CKQBasePropertyPage* page;
        };
        auto hold = std::make_shared<Hold>(this);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [hold, cookie] { hold->page->RunPending(cookie); }, Qt::QueuedConnection);
    }
    return S_OK;
}

// No entry means DiscardPending has taken the record since the call was queued. The record leaves
// the map before it is applied, so a change that arrives meanwhile queues a new call and is not
// lost.
void CKQBasePropertyPage::RunPending(ULONG cookie)
{
    KQPPGNotifyRecord* record = nullptr;
    {
        std::lock_guard hold(m_pendingLock);
        auto found = m_pending.find(cookie);
        if (found == m_pending.end())
            return;
        record = found->second;
        m_pending.erase(found);
    }
    Notify(cookie, record);
    ReleaseUserData(record);
}

void CKQBasePropertyPage::DiscardPending()
{
    std::map<ULONG, KQPPGNotifyRecord*> dropped;
    {
        std::lock_guard hold(m_pendingLock);
        // The swap empties the map under the lock, while the records are freed after it is let go,
        // as their release can run code of other objects.
        dropped.swap(m_pending);
    }
    for (auto& [cookie, record] : dropped)
        ReleaseUserData(record);
}

// The window may have closed since the record was made, so it is checked again here. The record is
// not freed; that is left to ReleaseUserData, called by whoever delivers it.
HRESULT CKQBasePropertyPage::Notify(ULONG, void* data)
{
    if (!GetHDialog() || !data)
        return S_FALSE;
    auto* record = static_cast<KQPPGNotifyRecord*>(data);
    return UpdateUI(record->id, record->object, record->params, record->flags);
}

HRESULT CKQBasePropertyPage::ReleaseUserData(void* data)
{
    delete static_cast<KQPPGNotifyRecord*>(data);
    return S_OK;
}

// The value is read anew from the objects and not taken from the notification, so changes that
// were merged or came late still end with the current value on the page. The source object and the
// flags are not used.
HRESULT CKQBasePropertyPage::UpdateUI(REFGUID id, IUnknown*, const KQPARAMS* params, WORD)
{
    // PropertyChanged has sent each row a record of its own, so nothing is left to do for the
    // change as a whole.
    if (id == KQPROPID_AllProperties)
        return S_OK;
    // A notification names its row by the index parameter alone.
    CKQParams byIndex;
    // Stays null when there is no index parameter; the row is then looked up by the identifier
    // alone.
    const KQPARAMS* key = nullptr;
    KQVARIANT index;
    KQVariantInit(&index);
    if (params && params->ulCount > 0 && KQParamsGetParameter(params, KQPARAM_Index, &index) == S_OK &&
        SUCCEEDED(byIndex.SetSize(1)) && SUCCEEDED(byIndex.AddParam(KQPARAM_Index, &index, 0)))
        key = byIndex;
    KQVariantClear(&index);
    CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(id, key);
    if (!row)
        return S_FALSE;
    HRESULT hr = S_OK;
    if (row->IsBound())
        SetBoundVariableFromProperty(row, m_dTime);
    if (row->IsAutoUpdate())
        hr = SetControlFromProperty(row, m_dTime);
    if (row->m_dwFlags & KQPPG_UDVDIVOT)
        UpdateUDVDivotState(row);
    if (row->IsAnimated() && !(row->m_dwFlags & KQPPG_NOANIMDIVOT))
        UpdateAnimDivotState(row);
    return hr;
}

// The new time is stored even while the page is hidden, so that Show can catch up from it. A tick
// that repeats the current time touches no control.
HRESULT CKQBasePropertyPage::TransportNotify(KQSyncState, double, const tagKQTIME* time)
{
    if (!time)
        return E_POINTER;
    if (time->seconds == m_dTime)
        return S_FALSE;
    m_dTime = time->seconds;
    return m_bShown ? UpdateAnimatedControls(m_dTime) : S_FALSE;
}

// Without a transport this does nothing, so on a page with no animated rows it is SetObjects and
// FreeAllObjects that connect and disconnect the objects. The flag changes only at the end, so a
// failed Init leaves notifications off and a later call can try again.
HRESULT CKQBasePropertyPage::EnablePPGNotifications(BOOL enable)
{
    // Brought to exactly TRUE or FALSE for the comparison below, since a BOOL may come in as any
    // nonzero number.
    enable = enable ? TRUE : FALSE;
    if (enable == m_bNotificationsEnabled || !m_pTransport)
        return S_OK;
    if (enable) {
        HRESULT hr = m_pTransport->Init();
        if (FAILED(hr))
            return hr;
        m_pTransport->SetObject(m_ulObjects, reinterpret_cast<IUnknown**>(m_ppObjects));
        m_pTransport->AdviseForTime(TransportSinkFace());
        // The time is fetched before the controls are updated, or they would show the values of
        // the time last seen.
        m_pTransport->GetTime(&m_dTime);
        Connect();
        if (m_bShown)
            UpdateAnimatedControls(m_dTime);
    } else {
        Disconnect();
        m_pTransport->Unadvise(TransportSinkFace());
        m_pTransport->Term();
    }
    m_bNotificationsEnabled = enable;
    return S_OK;
}

// ---- Faces -----------------------------------------------------------------

STDMETHODIMP CKQBasePropertyPage::XNotifySink::PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source,
                                                               const KQPARAMS* params, WORD flags)
{
    return Page()->PropertyChanged(id, value, source, params, flags);
}

STDMETHODIMP CKQBasePropertyPage::XNotifySink::PropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* source,
                                                             const KQPARAMS* params, WORD flags)
{
    // An added property is handled like a changed one, because the row reads the objects again in
    // either case.
    return Page()->PropertyChanged(id, value, source, params, flags);
}

STDMETHODIMP CKQBasePropertyPage::XTransportSink::TransportNotify(KQSyncState state, double rate, const tagKQTIME* time)
{
    return Page()->TransportNotify(state, rate, time);
}

STDMETHODIMP CKQBasePropertyPage::XXThreadSink::Notify(ULONG cookie, void* record)
{
    return Page()->Notify(cookie, record);
}

STDMETHODIMP CKQBasePropertyPage::XXThreadSink::ReleaseUserData(void* record)
{
    return Page()->ReleaseUserData(record);
}

STDMETHODIMP CKQBasePropertyPage::XEnable::EnablePPGNotifications(BOOL enable)
{
    return Page()->EnablePPGNotifications(enable);
}

// ---- The COM page -------------------------------------------------------------

STDMETHODIMP CKQPropertyPage::QueryInterface(REFIID riid, void** ppv)
{
    // The page's own faces are tried first and the COM object only on E_NOINTERFACE, so the
    // E_POINTER for a null `ppv` is returned as it is.
    const HRESULT hr = CKQBasePropertyPage::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQCOMObject::QueryInterface(riid, ppv);
}
