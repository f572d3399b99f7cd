// The inspector's Render, Solo and Bypass controls, the page keys on its
// tabs, its notifications and the tab switching while a drag hovers.
#include "inspector/property_inspector.h"

#include <corbel/component_hierarchy.h>
#include <corbel/component_id.h>
#include <corbel/generic_objects.h>
#include <corbel/node_time.h>
#include <corbel/page_controls.h>
#include <corbel/property_container.h>
#include <corbel/property_page.h>
#include <corbel/shell_transport.h>
#include <corbel/specify_pages.h>
#include <corbel/time_window.h>
#include <corbel/udv_hierarchy.h>
#include <corbel/variant.h>

#include <corbel/undo.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTabBar>

#include <algorithm>
#include <cwchar>

using platform::ComPtr;

namespace dovrik {

namespace {

template <class T> ComPtr<T> QueryFace(IUnknown* object, REFIID iid)
{
    ComPtr<T> face;
    if (object)
        object->QueryInterface(iid, face.put_void());
    return face;
}

// The dispatch identifier of a name on one object.
HRESULT DispatchIdOf(IUnknown* object, const wchar_t* name, IDispatch** dispatch, DISPID* id)
{
    // On success the caller owns the reference left in dispatch; when the name is unknown it is
    // released here and nulled, so a failed call leaves nothing to release.
    HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch));
    if (FAILED(hr))
        return hr;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    hr = (*dispatch)->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
    if (FAILED(hr)) {
        (*dispatch)->Release();
        *dispatch = nullptr;
    }
    return hr;
}

// Looks the name up afresh on each call because a DISPID belongs to one object, not to the name.
// result may be null, as it is for property puts.
HRESULT InvokeOne(IUnknown* object, const wchar_t* name, WORD flags, DISPPARAMS* parameters, VARIANT* result)
{
    IDispatch* dispatch = nullptr;
    DISPID id = 0;
    HRESULT hr = DispatchIdOf(object, name, &dispatch, &id);
    if (FAILED(hr))
        return hr;
    hr = dispatch->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, parameters, result, nullptr, nullptr);
    dispatch->Release();
    return hr;
}

// Any non-zero value counts as set, so a VT_BOOL of 1 and one of -1 both do. Types not listed are
// read through lVal.
bool IsSet(const VARIANT& value)
{
    switch (value.vt) {
    case VT_BOOL: return value.boolVal != 0;
    case VT_I2: return value.iVal != 0;
    case VT_UI1: return value.bVal != 0;
    default: return value.lVal != 0;
    }
}

VARIANT Empty()
{
    VARIANT value;
    VariantInit(&value);
    // VariantInit sets only the type. Zeroing the payload too makes lVal read 0 when a call
    // returns no value, which RenderAll relies on to get S_OK.
    value.llVal = 0;
    return value;
}

} // namespace

// Calls one name on the attached objects in turn and folds the answers into one. result gets the
// common value, or VT_EMPTY when the objects differ: with true, true, false the third answer
// empties it. The first failure ends the loop and is returned, leaving later objects uncalled.
// Without objects it returns S_FALSE and leaves result alone.
HRESULT CKqPropertyInspector::InvokeOnObjects(const wchar_t* name, WORD flags, DISPPARAMS* parameters, VARIANT* result)
{
    if (!m_bObjectsAttached || m_objects.empty())
        return S_FALSE;
    if (!parameters)
        return E_POINTER;
    if (result)
        VariantClear(result);
    VARIANT combined = Empty();
    HRESULT hr = S_OK;
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        VARIANT value = Empty();
        hr = InvokeOne(m_objects[i], name, flags, parameters, &value);
        if (FAILED(hr)) {
            VariantClear(&value);
            break;
        }
        if (i == 0) {
            // A plain copy hands over whatever the value holds, so value must not be cleared here.
            combined = value;
            continue;
        }
        // Once combined is empty the comparison is skipped, yet the loop goes on, because a method
        // or put still has to reach the remaining objects.
        if (combined.vt != VT_EMPTY && CKQVariant(combined) != CKQVariant(value)) {
            VariantClear(&combined);
            // VariantClear resets the type, not the payload, hence the fresh empty value.
            combined = Empty();
        }
        VariantClear(&value);
    }
    if (FAILED(hr) || !result) {
        VariantClear(&combined);
        return hr;
    }
    *result = combined;
    return hr;
}

// Enables the control only when every object knows the name, and with withCheck also shows the
// value. A name that some object lacks gives a disabled, partially checked box; differing values
// give an enabled, partially checked one.
void CKqPropertyInspector::UpdateCheckButton(HWND window, const wchar_t* name, BOOL withCheck)
{
    auto* widget = static_cast<QWidget*>(window);
    if (!widget)
        return;
    bool known = m_bObjectsAttached && !m_objects.empty();
    for (std::size_t i = 0; known && i < m_objects.size(); ++i) {
        IDispatch* dispatch = nullptr;
        DISPID id = 0;
        known = SUCCEEDED(DispatchIdOf(m_objects[i], name, &dispatch, &id));
        if (dispatch)
            dispatch->Release();
    }
    if (withCheck) {
        Qt::CheckState state = Qt::PartiallyChecked;
        if (known) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            VARIANT value = Empty();
            if (SUCCEEDED(InvokeOnObjects(name, DISPATCH_PROPERTYGET, &none, &value)) && value.vt != VT_EMPTY)
                state = IsSet(value) ? Qt::Checked : Qt::Unchecked;
            VariantClear(&value);
        }
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            // Tri-state is switched on when needed but not off, so a box that already has it keeps
            // it.
            box->setTristate(state == Qt::PartiallyChecked || box->isTristate());
            box->setCheckState(state);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A plain button has no partial state, so mixed or unreadable values show as
            // unchecked.
            button->setChecked(state == Qt::Checked);
        }
    }
    widget->setEnabled(known);
}

HRESULT CKqPropertyInspector::SetRenderAllButton(HWND button)
{
    m_hRenderAll = button;
    UpdateCheckButton(m_hRenderAll, L"Render", FALSE);
    return S_OK;
}

HRESULT CKqPropertyInspector::SetSoloCheckBox(HWND box)
{
    m_hSolo = box;
    UpdateCheckButton(m_hSolo, L"Solo", TRUE);
    return S_OK;
}

HRESULT CKqPropertyInspector::SetBypassCheckBox(HWND box)
{
    m_hBypass = box;
    UpdateCheckButton(m_hBypass, L"Bypass", TRUE);
    return S_OK;
}

HRESULT CKqPropertyInspector::SetCheckProperty(const wchar_t* name, UINT state)
{
    if (!m_bObjectsAttached || m_objects.empty())
        return S_FALSE;
    VARIANT argument = Empty();
    argument.vt = VT_BOOL;
    // Only the low two bits count: 1 puts true, while 0, 2 and 3 put false, so 5 (5 & 3 = 1) also
    // puts true.
    argument.boolVal = (state & 3) == 1 ? 1 : 0;
    // Automation wants the value of a property put passed as an argument named DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&argument, &named, 1, 1};
    DISPPARAMS none{nullptr, nullptr, 0, 0};

    // One change of several objects is one undo step, and all or none of the
    // objects take it: the values before it are restored when one refuses.
    const bool grouped = m_objects.size() > 1;
    if (grouped)
        BeginUndoGroup();
    std::vector<VARIANT> before(m_objects.size(), Empty());
    std::vector<bool> known(m_objects.size(), false);
    for (std::size_t i = 0; grouped && i < m_objects.size(); ++i)
        known[i] = SUCCEEDED(InvokeOne(m_objects[i], name, DISPATCH_PROPERTYGET, &none, &before[i]));
    HRESULT hr = S_OK;
    std::size_t done = 0;
    // done ends as the number of objects that took the value, and so as the index of the one that
    // refused. With three objects and a refusal by the second it is 1, and only the first is
    // restored.
    for (; done < m_objects.size(); ++done) {
        hr = InvokeOne(m_objects[done], name, DISPATCH_PROPERTYPUT, &put, nullptr);
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr)) {
        for (std::size_t i = 0; i < done; ++i) {
            // The old value could not be read, so there is nothing to put back.
            if (!known[i])
                continue;
            DISPPARAMS restore{&before[i], &named, 1, 1};
            InvokeOne(m_objects[i], name, DISPATCH_PROPERTYPUT, &restore, nullptr);
        }
    }
    for (VARIANT& value : before)
        VariantClear(&value);
    if (grouped)
        EndUndoGroup(FAILED(hr));
    return hr;
}

HRESULT CKqPropertyInspector::SetSoloState(UINT state)
{
    return SetCheckProperty(L"Solo", state);
}

HRESULT CKqPropertyInspector::SetBypassState(UINT state)
{
    return SetCheckProperty(L"Bypass", state);
}

HRESULT CKqPropertyInspector::RenderAll()
{
    // Override cursors form a stack in Qt, so this one must be matched by the restore below; no
    // return may come in between.
    if (qApp)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result = Empty();
    HRESULT hr = InvokeOnObjects(L"Render", DISPATCH_METHOD, &none, &result);
    // Without objects nothing was rendered (S_FALSE).
    if (hr == S_OK)
        hr = result.lVal;
    VariantClear(&result);
    if (qApp)
        QApplication::restoreOverrideCursor();
    return hr;
}

HRESULT CKqPropertyInspector::RefreshBypassState(UINT state)
{
    HRESULT hr = S_OK;
    for (PageEntry& entry : m_pages) {
        if (!entry.page)
            continue;
        ComPtr<IKQBypassStatePage> page;
        hr = entry.page->QueryInterface(IID_IKQBypassStatePage, page.put_void());
        if (SUCCEEDED(hr))
            hr = page->RefreshBypassState(state);
    }
    return hr;
}

HRESULT CKqPropertyInspector::EnablePPGNotifications(BOOL enable)
{
    if (!m_bActive)
        return E_FAIL;
    // The first failure is remembered while the remaining pages still get the call.
    HRESULT first = S_OK;
    for (PageEntry& entry : m_pages) {
        if (!entry.page || !(entry.flags & kObjectsGiven))
            continue;
        ComPtr<IKQEnablePPGNotifications> page;
        HRESULT hr = entry.page->QueryInterface(IID_IKQEnablePPGNotifications, page.put_void());
        if (hr == E_NOINTERFACE)
            continue;
        if (SUCCEEDED(hr))
            hr = page->EnablePPGNotifications(enable);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// ---- Page keys -----------------------------------------------------------------

HRESULT CKqPropertyInspector::FindPageKeyFace(IUnknown* object, const GUID& selector, IKQUIUDV** face)
{
    *face = nullptr;
    ComPtr<IKQComponentHierarchy> hierarchy = QueryFace<IKQComponentHierarchy>(object, IID_IKQComponentHierarchy);
    if (!hierarchy)
        return S_FALSE;
    tagKQComponent root{};
    HRESULT hr = hierarchy->GetRootComponent(&root);
    if (FAILED(hr))
        return hr;
    // The same variant carries the selector in and the answer out.
    CKQVariant value(selector);
    hr = hierarchy->GetComponentAttribute(root, KQATTR_UDVHierarchy, value);
    if (FAILED(hr))
        return hr;
    const KQVARIANT& answer = value.Get();
    if (answer.vt != VT_UNKNOWN || !answer.punkVal)
        return S_FALSE;
    return answer.punkVal->QueryInterface(IID_IKQUIUDV, reinterpret_cast<void**>(face));
}

// Fills m_pageKeys with one slot per object, in the order of Inner(), and null where an object has
// no keys. The array is created only when the first face turns up, so an empty m_pageKeys means
// that no object has page keys.
void CKqPropertyInspector::GatherPageKeys()
{
    const bool large = !m_pageNodes.empty() && m_pageNodes[0] && m_pageNodes[0]->IsLarge() == S_OK;
    const GUID& selector = large ? CLSID_KQLargeUDVHierarchy : CLSID_KQSmallUDVHierarchy;
    IUnknown** inner = Inner();
    for (ULONG i = 0; i < m_objectCount; ++i) {
        IKQUIUDV* face = nullptr;
        if (FindPageKeyFace(inner[i], selector, &face) != S_OK || !face)
            continue;
        if (m_pageKeys.empty())
            m_pageKeys.assign(m_objectCount, nullptr);
        m_pageKeys[i] = face;
        face->Advise(&m_xNotifySink);
    }
}

// Folds the key states of the objects into one for the tab. A 4 from any object wins at once; the
// others are joined bit by bit, and 1 and 2 together make 3, which is reported as 2. Objects that
// have no face or fail to answer are left out, and 0 comes back when none is left.
SHORT CKqPropertyInspector::GetPageKeyState(ULONG page)
{
    if (page >= m_pageClasses.size() || m_pageKeys.empty())
        return 0;
    USHORT combined = 0;
    for (IKQUIUDV* face : m_pageKeys) {
        USHORT state = 0;
        if (!face || FAILED(face->GetUDVState(m_pageClasses[page], static_cast<ULONG>(-1), &state)))
            continue;
        if (state == 4)
            return 4;
        combined |= state;
    }
    return static_cast<SHORT>(combined == 3 ? 2 : combined);
}

HRESULT CKqPropertyInspector::SetPageKeyState(ULONG page, SHORT state)
{
    if (page >= m_pageClasses.size())
        return E_INVALIDARG;
    const bool grouped = m_objectCount > 1;
    if (grouped)
        BeginUndoGroup();
    for (IKQUIUDV* face : m_pageKeys)
        if (face)
            face->SetUDVState(m_pageClasses[page], static_cast<ULONG>(-1), static_cast<USHORT>(state), 1);
    if (grouped)
        EndUndoGroup();
    return S_OK;
}

HRESULT CKqPropertyInspector::SetPageKeyTime(ULONG page, const double* time)
{
    if (page >= m_pageClasses.size())
        return E_INVALIDARG;
    const bool grouped = m_objectCount > 1;
    if (grouped)
        BeginUndoGroup();
    IUnknown** inner = Inner();
    for (std::size_t i = 0; i < m_pageKeys.size(); ++i) {
        IKQUIUDV* face = m_pageKeys[i];
        if (!face)
            continue;
        if (!time) {
            face->ResetToDefault(m_pageClasses[page], static_cast<ULONG>(-1), 1);
            continue;
        }
        // Translated afresh from *time for each object, because local time depends on the object.
        // The query only tests for IID_IKQTimeSpan; objects without it take the timeline time
        // unchanged.
        double local = *time;
        if (QueryFace<IUnknown>(inner[i], IID_IKQTimeSpan))
            KQTranslateCurrentTimelineToLocal(inner[i], &local);
        face->ResetToDefaultAtTime(m_pageClasses[page], static_cast<ULONG>(-1), local, 1);
    }
    if (grouped)
        EndUndoGroup();
    return S_OK;
}

HRESULT CKqPropertyInspector::QueryUndoManager(IKqUndoManager** manager)
{
    return KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(manager));
}

HRESULT CKqPropertyInspector::QueryXThreadNotifier(IKQXThreadNotifier** notifier)
{
    return KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier, reinterpret_cast<void**>(notifier));
}

HRESULT CKqPropertyInspector::GetTransportTime(double* time)
{
    // The helper is tried for once; the flag keeps a failed attempt from being repeated on every
    // call. S_FALSE then means that no time was written.
    if (!m_bTransportTried) {
        m_bTransportTried = true;
        m_pTransport = CKQMainShellTransportHelper::CreateInstance();
        if (m_pTransport)
            m_pTransport->Init();
    }
    if (!m_pTransport)
        return S_FALSE;
    return m_pTransport->GetTime(time);
}

HRESULT CKqPropertyInspector::BeginUndoGroup()
{
    // Looked up on first use and kept. A failed lookup is tried again next time, and the change
    // then goes ahead without an undo group, since the callers here do not check.
    if (!m_pUndoManager && FAILED(QueryUndoManager(&m_pUndoManager)))
        m_pUndoManager = nullptr;
    if (!m_pUndoManager)
        return S_FALSE;
    return m_pUndoManager->OpenComplexEvent(nullptr, nullptr);
}

HRESULT CKqPropertyInspector::EndUndoGroup(BOOL cancel)
{
    if (!m_pUndoManager)
        return S_FALSE;
    // The close follows a cancel too, so the OpenComplexEvent from BeginUndoGroup is matched on
    // both paths.
    if (cancel)
        m_pUndoManager->CancelComplexEvent();
    return m_pUndoManager->CloseComplexEvent();
}

HRESULT CKqPropertyInspector::RefreshTabState(ULONG page)
{
    if (!m_pTabCtrl || !KQGetControlIface(m_pTabCtrl) || m_pageKeys.empty())
        return S_FALSE;
    const SHORT state = GetPageKeyState(page);
    if (state == 0)
        return S_OK;
    VARIANT value = Empty();
    // SetItemValue takes a key state only as VT_I2 and answers DISP_E_TYPEMISMATCH otherwise.
    value.vt = VT_I2;
    value.iVal = state;
    return m_pTabCtrl->SetItemValue(KQCTLPROP_TabKeyState, static_cast<LONG>(page), value);
}

HRESULT CKqPropertyInspector::RefreshAllTabStates()
{
    for (ULONG page = 0; page < m_pageClasses.size(); ++page)
        RefreshTabState(page);
    return S_OK;
}

LRESULT CKqPropertyInspector::OnCtlNotifyComp(WPARAM, LPARAM lParam)
{
    // The low word is the command and the high word the tab, as SendKeyCommand packs them: 196658
    // is 3 * 65536 + 50, so command 50 on tab 3.
    const auto command = static_cast<WORD>(lParam & 0xFFFF);
    const auto page = static_cast<ULONG>((lParam >> 16) & 0xFFFF);
    switch (command) {
    case 48: SetPageKeyState(page, 4); break;
    case 49: SetPageKeyState(page, 2); break;
    case 50: SetPageKeyTime(page, nullptr); break;
    case 51: {
        double now = 0.0;
        if (GetTransportTime(&now) != S_OK)
            return 1;
        SetPageKeyTime(page, &now);
        break;
    }
    case 52: SetPageKeyState(page, 8); break;
    default: return 0;
    }
    RefreshTabState(page);
    return 1;
}

// ---- Notifications -------------------------------------------------------------

HRESULT CKqPropertyInspector::OnNotify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return S_OK;
    if (std::wcscmp(name, kUDVChange) == 0) {
        // When there is no notifier, or the post fails, the tabs are refreshed directly on the
        // calling thread instead.
        if (!m_pXThreadNotifier && FAILED(QueryXThreadNotifier(&m_pXThreadNotifier)))
            m_pXThreadNotifier = nullptr;
        // The page keys may change on any thread; the tabs are the window's.
        if (!m_pXThreadNotifier ||
            FAILED(m_pXThreadNotifier->PostNotification(&m_xXThreadNotifier, 1000, nullptr,
                                                        KQ_XTHREAD_POST_QUEUE | KQ_XTHREAD_POST_FROM_OTHER_THREADS)))
            RefreshAllTabStates();
    } else if (std::wcscmp(name, kPageSizeChanged) == 0) {
        // The page is laid out again only while its area scrolls; the parent frame is told in
        // either case if it has a sink.
        if (m_pCurrentPage && m_pPagesArea && m_pPagesArea->IsScrollingEnabled()) {
            const RECT rect = PageRect(m_pCurrentPage, true);
            m_pCurrentPage->Move(&rect);
        }
        if (m_pParentFrame)
            if (ComPtr<IKqNotifySink> sink = QueryFace<IKqNotifySink>(m_pParentFrame, IID_IKqNotifySink))
                sink->Notify(name, count, values);
    }
    return S_OK;
}

HRESULT CKqPropertyInspector::OnXThreadNotify(ULONG, void*)
{
    return RefreshAllTabStates();
}

// ---- Drags over the tabs ---------------------------------------------------------

HRESULT CKqPropertyInspector::DragEnter(const QPoint&)
{
    return S_OK;
}

HRESULT CKqPropertyInspector::DragOver(const QPoint& point)
{
    if (!m_pTabCtrl)
        return S_OK;
    // A point left of or above the bar is pulled to its edge, so (-3, 5) is looked up as (0, 5).
    const QPoint at(std::max(0, point.x()), std::max(0, point.y()));
    const int tab = m_pTabCtrl->tabBar()->tabAt(at);
    // Returning here while the tab is unchanged keeps repeated moves from restarting the timer, so
    // a drag that keeps moving on one tab still triggers the switch.
    if (tab == m_hoverTab)
        return S_OK;
    if (m_pHoverTimer) {
        if (tab < 0 || static_cast<ULONG>(tab) == m_currentIndex)
            m_pHoverTimer->stop();
        else
            m_pHoverTimer->start(500);
    }
    m_hoverTab = tab;
    return S_OK;
}

HRESULT CKqPropertyInspector::DragLeave()
{
    // Forgetting the tab lets a drag that comes back to it start the timer again.
    m_hoverTab = -1;
    if (m_pHoverTimer)
        m_pHoverTimer->stop();
    return S_OK;
}

HRESULT CKqPropertyInspector::Drop(const QPoint&)
{
    // The tabs take no data; a drop only disarms the pending switch.
    return DragLeave();
}

void CKqPropertyInspector::OnTimer(UINT id)
{
    // Stopped first so that one hover switches tabs once.
    if (m_pHoverTimer)
        m_pHoverTimer->stop();
    if (id == 1 && m_hoverTab >= 0 && m_pTabCtrl) {
        SelectTab(m_hoverTab);
        OnTabSelChange();
    }
    m_hoverTab = -1;
}

} // namespace dovrik
