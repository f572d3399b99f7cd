#include "undo/dispatch_undo.h"

#include "class_table.h"
#include "undo/dispatch_invoke.h"
#include "undo/object_views.h"
#include "undo/temporary_marks.h"

#include <corbel/string_manager.h>
#include <corbel/variant.h>

#include <mutex>
#include <new>
#include <unordered_set>

namespace dovrik {

namespace {

std::mutex& DispatchLiveLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_set<const void*>& DispatchLiveEvents()
{
    static std::unordered_set<const void*> events;
    return events;
}

bool SameValue(const VARIANT& a, const VARIANT& b)
{
    return CKQVariant(a) == CKQVariant(b);
}

} // namespace

// One change: objects, a property and a new value, with the old values read
// when it is closed; children and following siblings form the tree.
class CKqDispatchUndo::CKqDispatchUndoEvent {
public:
    CKqDispatchUndoEvent(ULONG count, IDispatch** objects, DISPID dispid, const VARIANT& value, LONG userValue)
        : m_header{{kEventSize, KQUNDO_DispatchEvent, nullptr, nullptr, KQUNDO_NOREPEAT}, this}, m_dispid(dispid),
          m_userValue(userValue)
    {
        VariantInit(&m_newValue);
        VariantCopy(&m_newValue, &value);
        m_objects.assign(objects, objects + count);
        for (IDispatch* object : m_objects)
            object->AddRef();
        Live(true);
    }
    CKqDispatchUndoEvent(const CKqDispatchUndoEvent&) = delete;
    CKqDispatchUndoEvent& operator=(const CKqDispatchUndoEvent&) = delete;

    ULONG AddRef() { return static_cast<ULONG>(++m_refs); }
    ULONG Release()
    {
        const LONG left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    tagKqUndoEvent* Header() { return &m_header.header; }

    // The live event behind a header, or null.
    static CKqDispatchUndoEvent* FromHeader(tagKqUndoEvent* header)
    {
        std::lock_guard hold(DispatchLiveLock());
        return DispatchLiveEvents().count(header) ? reinterpret_cast<Linked*>(header)->owner : nullptr;
    }

    HRESULT SetName(const wchar_t* text) { return SetString(m_header.header.pszName, text); }
    HRESULT SetAltName(const wchar_t* text) { return SetString(m_header.header.pszAltName, text); }
    HRESULT SetText(const wchar_t* text)
    {
        if (!text)
            return E_POINTER;
        m_text = text;
        return S_OK;
    }
    HRESULT SetFlags(ULONG flags)
    {
        m_header.header.dwFlags = flags | KQUNDO_NOREPEAT;
        return S_OK;
    }
    HRESULT SetTime(double seconds)
    {
        if (m_indexed)
            return E_UNEXPECTED;
        m_time = CKQTime(seconds);
        m_timed = TRUE;
        return S_OK;
    }
    HRESULT SetIndex(LONG index)
    {
        if (m_timed)
            return E_UNEXPECTED;
        m_index = index;
        m_indexed = TRUE;
        return S_OK;
    }
    HRESULT SetNewValue(const VARIANT* value)
    {
        if (!value)
            return E_POINTER;
        VARIANT copy;
        VariantInit(&copy);
        if (HRESULT hr = VariantCopy(&copy, value); FAILED(hr))
            return hr;
        VariantClear(&m_newValue);
        m_newValue = copy;
        return S_OK;
    }

    HRESULT Capture()
    {
        if (m_objects.empty())
            return E_UNEXPECTED;
        std::vector<VARIANT> values(m_objects.size());
        for (VARIANT& value : values)
            VariantInit(&value);
        const ULONG count = static_cast<ULONG>(m_objects.size());
        const HRESULT hr = m_indexed
                               ? KQInvokeGetIndexedValues(m_objects.data(), count, m_dispid, values.data(), m_index)
                               : KQInvokeGetValues(m_objects.data(), count, m_dispid, values.data(), m_time, m_timed);
        if (FAILED(hr)) {
            for (VARIANT& value : values)
                VariantClear(&value);
            return hr;
        }
        ClearOldValues();
        m_oldValues.swap(values);
        return hr;
    }

    // Writes the new value; `failedAt` receives the object that refused it.
    HRESULT Apply(BOOL recurse, std::size_t* failedAt = nullptr)
    {
        HRESULT hr = S_OK;
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            if (m_temporary.Skipped(i))
                continue;
            IDispatch* object = m_objects[i];
            hr = m_indexed ? KQInvokeSetIndexedValue(&object, 1, m_dispid, m_newValue, m_index)
                           : KQInvokeSetValue(&object, 1, m_dispid, m_newValue, m_time, m_timed);
            if (FAILED(hr)) {
                if (failedAt)
                    *failedAt = i;
                return hr;
            }
        }
        if (recurse) {
            if (m_next)
                m_next->Apply(TRUE);
            if (m_child)
                m_child->Apply(TRUE);
        }
        return hr;
    }

    HRESULT Undo()
    {
        if (m_next)
            if (HRESULT hr = m_next->Undo(); FAILED(hr))
                return hr;
        if (m_child)
            if (HRESULT hr = m_child->Undo(); FAILED(hr))
                return hr;
        return WriteOld(m_objects.size());
    }

    // The change at once: written, then its temporary values watched. A
    // refused write gives the objects already changed their old values back.
    HRESULT Do()
    {
        std::size_t failedAt = 0;
        if (HRESULT hr = Apply(FALSE, &failedAt); FAILED(hr)) {
            if (!m_oldValues.empty())
                WriteOld(failedAt);
            return hr;
        }
        WatchTemporaryValues();
        return S_OK;
    }

    void AddChild(CKqDispatchUndoEvent* event)
    {
        event->m_parent = this;
        if (!m_child) {
            m_child = event;
            return;
        }
        CKqDispatchUndoEvent* last = m_child;
        while (last->m_next)
            last = last->m_next;
        last->m_next = event;
    }
    CKqDispatchUndoEvent* GetParent() const { return m_parent; }

    // The first pending child with the DISPID.
    CKqDispatchUndoEvent* FindPendingChild(DISPID dispid) const
    {
        for (CKqDispatchUndoEvent* child = m_child; child; child = child->m_next)
            if (child->m_pending && child->m_dispid == dispid)
                return child;
        return nullptr;
    }

    bool IsEmpty() const
    {
        if (!m_objects.empty())
            return false;
        return (!m_next || m_next->IsEmpty()) && (!m_child || m_child->IsEmpty());
    }
    bool HasChanges() const
    {
        if (IsEmpty())
            return false;
        for (const VARIANT& old : m_oldValues)
            if (!SameValue(m_newValue, old))
                return true;
        return (m_next && m_next->HasChanges()) || (m_child && m_child->HasChanges());
    }

    // A deep copy of the event, its children and its following siblings.
    CKqDispatchUndoEvent* Copy(CKqDispatchUndoEvent* parent) const
    {
        auto* copy = new (std::nothrow)
            CKqDispatchUndoEvent(static_cast<ULONG>(m_objects.size()), const_cast<IDispatch**>(m_objects.data()),
                                 m_dispid, m_newValue, m_userValue);
        if (!copy)
            return nullptr;
        copy->m_header.header.cbSize = m_header.header.cbSize;
        copy->m_header.header.type = m_header.header.type;
        copy->m_header.header.dwFlags = m_header.header.dwFlags;
        if (m_header.header.pszName)
            copy->SetName(m_header.header.pszName);
        if (m_header.header.pszAltName)
            copy->SetAltName(m_header.header.pszAltName);
        copy->m_time = m_time;
        copy->m_index = m_index;
        copy->m_timed = m_timed;
        copy->m_indexed = m_indexed;
        copy->m_parent = parent;
        copy->m_oldValues.resize(m_oldValues.size());
        for (std::size_t i = 0; i < m_oldValues.size(); ++i) {
            VariantInit(&copy->m_oldValues[i]);
            VariantCopy(&copy->m_oldValues[i], &m_oldValues[i]);
        }
        if (m_child && !(copy->m_child = m_child->Copy(copy))) {
            copy->Release();
            return nullptr;
        }
        if (m_next && !(copy->m_next = m_next->Copy(parent))) {
            copy->Release();
            return nullptr;
        }
        return copy;
    }

    void SetPending(bool pending) { m_pending = pending; }
    bool IsPending() const { return m_pending; }
    DISPID Dispid() const { return m_dispid; }
    bool HasObjects() const { return !m_objects.empty(); }
    bool Valid() const { return m_header.header.type == KQUNDO_DispatchEvent && m_header.header.cbSize == kEventSize; }

    // Every object held a temporary value: the event is dropped from the history.
    void TemporaryValuesEnded(bool all)
    {
        if (all || m_objects.empty())
            m_header.header.type = KQUNDO_FinishedTemporaryEvent;
    }

private:
    ~CKqDispatchUndoEvent()
    {
        Live(false);
        if (m_header.header.pszName)
            KQStringManagerReleaseString(m_header.header.pszName);
        if (m_header.header.pszAltName)
            KQStringManagerReleaseString(m_header.header.pszAltName);
        ClearOldValues();
        VariantClear(&m_newValue);
        for (IDispatch* object : m_objects)
            object->Release();
        if (m_child)
            m_child->Release();
        if (m_next)
            m_next->Release();
    }

    struct Linked {
        tagKqUndoEvent header; // first: a header pointer leads here
        CKqDispatchUndoEvent* owner;
    };

    void Live(bool live)
    {
        std::lock_guard hold(DispatchLiveLock());
        if (live)
            DispatchLiveEvents().insert(&m_header);
        else
            DispatchLiveEvents().erase(&m_header);
    }
    static HRESULT SetString(const wchar_t*& field, const wchar_t* text)
    {
        if (!text)
            return E_POINTER;
        if (field)
            KQStringManagerReleaseString(field);
        field = KQStringManagerAllocString(text);
        return S_OK;
    }
    void ClearOldValues()
    {
        for (VARIANT& value : m_oldValues)
            VariantClear(&value);
        m_oldValues.clear();
    }
    // The old values of the first `count` objects.
    HRESULT WriteOld(std::size_t count)
    {
        if (m_objects.empty())
            return S_OK;
        if (m_oldValues.size() != m_objects.size())
            return E_UNEXPECTED;
        for (std::size_t i = 0; i < count; ++i) {
            if (m_temporary.Skipped(i))
                continue;
            IDispatch* object = m_objects[i];
            const HRESULT hr = m_indexed ? KQInvokeSetIndexedValues(&object, 1, m_dispid, &m_oldValues[i], m_index)
                                         : KQInvokeSetValues(&object, 1, m_dispid, &m_oldValues[i], m_time, m_timed);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    void WatchTemporaryValues()
    {
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            platform::ComPtr<view::IKqAnim> anim;
            if (FAILED(m_objects[i]->QueryInterface(view::IID_IKqAnim, anim.put_void())) || !anim)
                continue;
            platform::ComPtr<IKQTemporaryValue> source;
            if (anim->GetSource(m_dispid, IID_IKQTemporaryValue, source.put_void(), FALSE) != S_OK || !source)
                continue;
            if (HoldsTemporaryValue(source.get()))
                m_temporary.Mark(i, m_objects.size());
        }
    }

    Linked m_header;
    std::atomic<LONG> m_refs{1};
    CTemporaryMarks<CKqDispatchUndoEvent> m_temporary{this};
    CKQTime m_time;
    VARIANT m_newValue;
    std::wstring m_text;
    std::vector<IDispatch*> m_objects;
    DISPID m_dispid;
    std::vector<VARIANT> m_oldValues; // empty until captured
    LONG m_index = 0;
    LONG m_userValue;
    CKqDispatchUndoEvent* m_parent = nullptr;
    CKqDispatchUndoEvent* m_child = nullptr;
    CKqDispatchUndoEvent* m_next = nullptr;
    BOOL m_timed = FALSE;
    BOOL m_indexed = FALSE;
    bool m_pending = false;
};

// ---- The client ------------------------------------------------------------------------

CKqDispatchUndo::CKqDispatchUndo() : m_moduleLocked(DispatchUndoFactory::LockModule())
{
    if (FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(&m_manager))))
        m_manager = nullptr;
}

CKqDispatchUndo::~CKqDispatchUndo()
{
    if (m_manager)
        m_manager->Release();
    // An event still open is lost: its root goes with its whole tree.
    if (m_current) {
        CKqDispatchUndoEvent* root = m_current;
        while (root->GetParent())
            root = root->GetParent();
        root->Release();
    }
    if (m_moduleLocked)
        DispatchUndoFactory::UnlockModule();
}

STDMETHODIMP CKqDispatchUndo::RecordValue(ULONG count, IDispatch** objects, DISPID dispid, VARIANT* value,
                                          LONG userValue)
{
    if (!value)
        return E_POINTER;
    if (count > 0) {
        if (!objects || dispid == -1)
            return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i)
            if (!objects[i])
                return E_INVALIDARG;
    } else if (objects || dispid != -1 || value->vt != VT_EMPTY) {
        return E_INVALIDARG;
    }
    if (m_current && m_current->Dispid() != dispid)
        if (CKqDispatchUndoEvent* child = m_current->FindPendingChild(dispid))
            m_current = child;
    if (m_current && m_current->IsPending())
        return m_current->SetNewValue(value);
    auto* event = new (std::nothrow) CKqDispatchUndoEvent(count, objects, dispid, *value, userValue);
    if (!event)
        return E_OUTOFMEMORY;
    if (m_current)
        m_current->AddChild(event);
    m_current = event;
    return S_OK;
}

STDMETHODIMP CKqDispatchUndo::SetEventAltName(const wchar_t* name)
{
    return m_current ? m_current->SetAltName(name) : E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::SetEventName(const wchar_t* name)
{
    return m_current ? m_current->SetName(name) : E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::HasCurrentEvent(LONG)
{
    return m_current ? S_FALSE : E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::SetEventText(const wchar_t* text)
{
    return m_current ? m_current->SetText(text) : E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::SetEventFlags(ULONG flags)
{
    return m_current ? m_current->SetFlags(flags) : E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::SetEventTime(double seconds)
{
    return m_current ? m_current->SetTime(seconds) : E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::SetEventIndex(LONG index)
{
    return m_current ? m_current->SetIndex(index) : E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::CloseEvent(ULONG kind)
{
    if (!m_current)
        return E_UNEXPECTED;
    CKqDispatchUndoEvent* event = m_current;
    HRESULT captured = S_OK;
    if (kind != KQDISPUNDO_FINISH && event->HasObjects())
        if (FAILED(captured = event->Capture()))
            return captured;
    if (kind == KQDISPUNDO_HOLD_OPEN) {
        event->SetPending(true);
        if (event->GetParent())
            m_current = event->GetParent();
        return captured;
    }
    event->SetPending(false);
    const HRESULT done = event->Do();
    if (FAILED(done))
        return done;
    if (event->GetParent()) {
        m_current = event->GetParent();
        return done;
    }
    m_current = nullptr;
    if (!event->HasChanges()) {
        event->Release();
        return done;
    }
    if (!m_manager) {
        // Nothing records it: the change stands and the event goes.
        event->Release();
        return KQ_S_UNDO_DISABLED;
    }
    return m_manager->AddEvent(&m_client, event->Header());
}

STDMETHODIMP CKqDispatchUndo::FlushEvents()
{
    return m_manager ? m_manager->RemoveClientEvents(&m_client) : KQ_S_UNDO_DISABLED;
}

STDMETHODIMP CKqDispatchUndo::OpenGroup(LONG)
{
    VARIANT empty;
    VariantInit(&empty);
    return RecordValue(0, nullptr, -1, &empty, 0);
}

STDMETHODIMP CKqDispatchUndo::CloseGroup()
{
    return CloseEvent(KQDISPUNDO_CLOSE);
}

// ---- The client face ---------------------------------------------------------------------

STDMETHODIMP CKqDispatchUndo::XKqUndoClient::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKqUndoClient)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqUndoClient*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CKqDispatchUndo::XKqUndoClient::Undo(tagKqUndoEvent* header)
{
    if (!header)
        return E_POINTER;
    auto* event = CKqDispatchUndoEvent::FromHeader(header);
    return event && event->Valid() ? event->Undo() : E_INVALIDARG;
}

STDMETHODIMP CKqDispatchUndo::XKqUndoClient::Redo(tagKqUndoEvent* header)
{
    if (!header)
        return E_POINTER;
    auto* event = CKqDispatchUndoEvent::FromHeader(header);
    return event && event->Valid() ? event->Apply(TRUE) : E_INVALIDARG;
}

STDMETHODIMP CKqDispatchUndo::XKqUndoClient::Repeat(tagKqUndoEvent*)
{
    return E_UNEXPECTED;
}

STDMETHODIMP CKqDispatchUndo::XKqUndoClient::CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* header)
{
    if (!out || !header)
        return E_POINTER;
    *out = nullptr;
    auto* event = CKqDispatchUndoEvent::FromHeader(header);
    if (!event || !event->Valid())
        return E_INVALIDARG;
    CKqDispatchUndoEvent* copy = event->Copy(nullptr);
    if (!copy)
        return E_OUTOFMEMORY;
    *out = copy->Header();
    return S_OK;
}

STDMETHODIMP CKqDispatchUndo::XKqUndoClient::ReleaseEvent(tagKqUndoEvent* header)
{
    if (!header)
        return E_POINTER;
    auto* event = CKqDispatchUndoEvent::FromHeader(header);
    if (!event || header->cbSize != kEventSize)
        return E_INVALIDARG;
    event->Release();
    return S_OK;
}

STDMETHODIMP CKqDispatchUndo::XKqUndoClient::IsNecessary(tagKqUndoEvent* header)
{
    if (!header)
        return E_POINTER;
    auto* event = CKqDispatchUndoEvent::FromHeader(header);
    return event && event->Valid() ? S_OK : E_INVALIDARG;
}

} // namespace dovrik
