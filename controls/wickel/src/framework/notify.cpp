// Notifications of controls: the delivery to sinks and parents, the
// throttling of changes during a scrub, scrub steps and the suppliers.
#include "wickel/notify.h"
#include "wickel/control_base.h"

#include <corbel/generic_objects.h>

#include <platform/guid.h>

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <vector>

UINT KQCtlNotifyMessage()
{
    static const UINT number = RegisterWindowMessageW(L"KQCTLNOTIFY");
    return number;
}
UINT KQCtlNotifyCompMessage()
{
    static const UINT number = RegisterWindowMessageW(L"KQCTLNOTIFYCOMP");
    return number;
}
UINT KQCtlScrubMessage()
{
    static const UINT number = RegisterWindowMessageW(L"KQCTLSCRUB");
    return number;
}
UINT KQCtlTooltipMessage()
{
    static const UINT number = RegisterWindowMessageW(L"KQCTLTOOLTIP");
    return number;
}
UINT KQCtlRefuseSubclassMessage()
{
    static const UINT number = RegisterWindowMessageW(L"KQ_REFUSE_TO_BE_SUBCLASSED");
    return number;
}

namespace {

template <class Face> Face* Query(IUnknown* object, REFIID iid)
{
    void* face = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &face)))
        return nullptr;
    return static_cast<Face*>(face);
}

} // namespace

BOOL KQCtlSendNotify(HWND window, IUnknown* control, UINT id, LPARAM value, UINT code, BOOL sync, BOOL direct)
{
    HWND target = direct ? window : KQCtlGetParent(window);
    if (target && !KQCtlIsWindow(target))
        target = nullptr;
    IUnknown* sink = target ? static_cast<IUnknown*>(KQCtlGetProp(target, L"KQCTLNOTIFY")) : nullptr;
    if (!sink)
        if (CKqBase* base = CKqBase::FromHandle(window))
            sink = base->GetAdviseSink();
    if (sink) {
        auto* face = Query<IKQControl>(control, IID_IKQControl);
        auto* notify = Query<IKQCtlNotify>(sink, IID_IKQCtlNotify);
        auto* comp = Query<IKQCtlNotifyComp>(sink, IID_IKQCtlNotifyComp);
        if (notify)
            notify->Notify(id, face, static_cast<tagKQCTLCOMMANDNOTIFY>(code));
        if (comp)
            comp->OnCtlNotifyComp(id, value, face, code);
        const bool delivered = notify || comp;
        if (notify)
            notify->Release();
        if (comp)
            comp->Release();
        if (face)
            face->Release();
        if (delivered)
            return TRUE;
    }
    if (!target)
        return FALSE;
    const UINT notifyMessage = KQCtlNotifyMessage();
    const UINT compMessage = KQCtlNotifyCompMessage();
    const LPARAM compParam = KQCtlMakeNotifyCompParam(code, value);
    if (sync) {
        if (KQCtlSendMessage(target, notifyMessage, id, code) == 0)
            KQCtlSendMessage(target, compMessage, id, compParam);
        return TRUE;
    }
    MSG head{};
    if (!KQCtlPeekMessage(&head, target, notifyMessage, FALSE) || head.wParam != id ||
        head.lParam != static_cast<LPARAM>(code))
        KQCtlPostMessage(target, notifyMessage, id, code);
    else if (!KQCtlPeekMessage(&head, target, compMessage, FALSE) || head.wParam != id || head.lParam != compParam)
        KQCtlPostMessage(target, compMessage, id, compParam);
    return TRUE;
}

BOOL KQCtlParentNotify(HWND window, UINT id, UINT code, BOOL sync)
{
    return KQCtlParentNotifyComp(window, id, 0, code, sync);
}

BOOL KQCtlParentNotifyComp(HWND window, UINT id, LPARAM value, UINT code, BOOL sync)
{
    auto* control = static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"));
    return KQCtlSendNotify(window, control, id, value, code, sync, FALSE);
}

BOOL KQCtlAdvise(HWND window, IUnknown* sink)
{
    CKqBase* control = CKqBase::FromHandle(window);
    if (!control)
        return FALSE;
    control->SetAdviseSink(sink);
    return TRUE;
}

BOOL KQCtlUnadvise(HWND window)
{
    return KQCtlAdvise(window, nullptr);
}

BOOL CKqBase::NotifyParent(UINT code, LPARAM value, BOOL sync)
{
    if (code == KQCTLN_CHANGED || code == KQCTLN_BEGINSCRUB || code == KQCTLN_ENDSCRUB)
        m_bValueUndefined = FALSE;
    // The change flushed at the end of a scrub carries the last change's value.
    const LPARAM pending = m_lPendingValue;
    m_lPendingValue = value;
    if (code == KQCTLN_CHANGED) {
        if (m_bScrubbing && !m_bSyncScrub)
            return TRUE;
        if (!m_bInTimer && m_bRepeatTimer && m_bScrubbing) {
            m_nPendingChange = m_bNotifyCancel ? 2 : 1;
            return TRUE;
        }
    } else if (code == KQCTLN_BEGINSCRUB) {
        m_bScrubbing = TRUE;
        StartRepeatTimer();
    } else if (code == KQCTLN_ENDSCRUB) {
        m_bScrubbing = FALSE;
        if (m_bRepeatTimer) {
            if (m_nPendingChange > 0) {
                m_nPendingChange = 0;
                m_bInTimer = TRUE;
                NotifyParent(KQCTLN_CHANGED, pending, TRUE);
                m_bInTimer = FALSE;
                m_lPendingValue = value;
            }
            StopRepeatTimer();
        }
    }
    HWND window = m_hWnd;
    if (!m_strNotifyTo.IsEmpty()) {
        CKqBase* target = KQCtlFindByNickname(m_strNotifyTo);
        if (target && target->m_hWnd)
            KQCtlSendNotify(target->m_hWnd, m_pOwnUnknown, m_nID, value, code, sync, TRUE);
    } else if (window) {
        KQCtlSendNotify(window, m_pOwnUnknown, m_nID, value, code, sync, m_pAdviseSink ? TRUE : FALSE);
    }
    return m_hWnd && KQCtlIsWindow(m_hWnd) ? TRUE : FALSE;
}

void CKqBase::OnRepeatTimer()
{
    if (m_nPendingChange <= 0)
        return;
    const int before = m_nPendingChange--;
    if (before > 1)
        return;
    m_bInTimer = TRUE;
    NotifyParent(KQCTLN_CHANGED, m_lPendingValue, TRUE);
    m_bInTimer = FALSE;
}

BOOL CKqBase::SendScrubMessage(int step, int keyboard, const KQCTLSCRUBINFO* templ)
{
    KQCTLSCRUBINFO info{};
    if (templ)
        info = *templ;
    info.cbSize = sizeof info;
    info.id = GUID_KQCtlScrubInfo;
    if (QGuiApplication::instance()) {
        const QPoint cursor = QCursor::pos();
        info.cursor = POINT{cursor.x(), cursor.y()};
        const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
        info.shift = keys.testFlag(Qt::ShiftModifier) ? 1 : 0;
        info.ctrl = keys.testFlag(Qt::ControlModifier) ? 1 : 0;
        info.alt = keys.testFlag(Qt::AltModifier) ? 1 : 0;
    }
    info.step = step;
    info.keyboard = keyboard;
    const LPARAM param = reinterpret_cast<LPARAM>(&info);
    if (KQCtlSendMessage(m_hWnd, KQCtlScrubMessage(), m_nID, param))
        return TRUE;
    HWND parent = KQCtlGetParent(m_hWnd);
    return parent && KQCtlSendMessage(parent, KQCtlScrubMessage(), m_nID, param) ? TRUE : FALSE;
}

BOOL CKqBase::SendBeginScrub()
{
    KQCTLSCRUBINFO templ{};
    templ.begin = 1;
    return SendScrubMessage(0, 0, &templ);
}

BOOL CKqBase::SendEndScrub()
{
    KQCTLSCRUBINFO templ{};
    templ.end = 1;
    return SendScrubMessage(0, 0, &templ);
}

// Suppliers -----------------------------------------------------------------

namespace {

std::vector<IUnknown*>& Suppliers()
{
    static std::vector<IUnknown*> suppliers;
    return suppliers;
}

// The object a supplier VARIANT names, with a reference; null when none.
IUnknown* SupplierObject(const VARIANT* supplier)
{
    if (!supplier)
        return nullptr;
    if (supplier->vt == VT_UNKNOWN) {
        if (supplier->punkVal)
            supplier->punkVal->AddRef();
        return supplier->punkVal;
    }
    if (supplier->vt != VT_BSTR || !supplier->bstrVal)
        return nullptr;
    CLSID clsid{};
    if (FAILED(CLSIDFromString(supplier->bstrVal, &clsid)))
        return nullptr;
    IUnknown* object = nullptr;
    if (FAILED(KQCoCreateInstance(clsid, IID_IUnknown, reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

IUnknown* Identity(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        identity->Release(); // compared only
    return identity;
}

BOOL RemoveObject(IUnknown* object)
{
    auto& suppliers = Suppliers();
    IUnknown* identity = Identity(object);
    for (auto it = suppliers.begin(); it != suppliers.end(); ++it) {
        if (Identity(*it) == identity) {
            IUnknown* entry = *it;
            suppliers.erase(it);
            entry->Release();
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace

BOOL KQCtlAddSupplier(const VARIANT* supplier)
{
    IUnknown* object = SupplierObject(supplier);
    if (!object)
        return FALSE;
    RemoveObject(object);
    Suppliers().push_back(object); // the list keeps the reference
    return TRUE;
}

BOOL KQCtlRemoveSupplier(const VARIANT* supplier)
{
    IUnknown* object = SupplierObject(supplier);
    if (!object)
        return FALSE;
    const BOOL removed = RemoveObject(object);
    object->Release();
    return removed;
}

BOOL KQCtlRemoveAllSuppliers()
{
    auto& suppliers = Suppliers();
    while (!suppliers.empty()) {
        IUnknown* entry = suppliers.back();
        suppliers.pop_back();
        entry->Release();
    }
    return TRUE;
}

int KQCtlGetSupplierCount()
{
    return static_cast<int>(Suppliers().size());
}

IUnknown* KQCtlGetSupplier(int index)
{
    auto& suppliers = Suppliers();
    return index >= 0 && index < static_cast<int>(suppliers.size()) ? suppliers[static_cast<std::size_t>(index)]
                                                                    : nullptr;
}
