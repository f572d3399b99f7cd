/*
 * Implements the client side of undo: it owns recorded events, hands their headers to the undo
 * manager and maps headers that come back to their events. StoreOpenEvent makes an event the
 * single open one; while open it can be named, flagged or cancelled, and CloseEvent completes it
 * and adds it to the manager. Undo, Redo, CloneEvent, ReleaseEvent and IsNecessary pass a header
 * through Check before using the event behind it. A process-wide set of live headers, with a mutex
 * of its own, backs that lookup, while m_lock guards the client's open event and its cached
 * manager.
 */
#include "undo/base_undo.h"

#include <corbel/property.h>
#include <corbel/property_container.h>
#include <corbel/string_manager.h>

#include <mutex>
#include <unordered_set>

namespace dovrik {

namespace {

constexpr ULONG kMinimumEventSize = 40;
// The capability bit by which FilterUndoableObjects drops an object.
constexpr WORD kNotUndoable = 0x200;

// The live events of every client: a header is only followed back to its
// event once it is known to be one.
std::mutex& UndoEventsLock()
{
    // A local static is built on first use, so it does not depend on the order in which source
    // files are initialised.
    static std::mutex lock;
    return lock;
}
std::unordered_set<const void*>& UndoEvents()
{
    static std::unordered_set<const void*> events;
    return events;
}

const GUID* const kAcceptedTypes[] = {
    &KQUNDO_PropertiesEvent,
    &KQUNDO_PropertyAnimationEvent,
    &KQUNDO_HierarchyAnimationEvent,
    &KQUNDO_ComponentEvent,
    &KQUNDO_PresetEvent,
    &KQUNDO_UDVEvent,
    &KQUNDO_AttributeEvent,
    &KQUNDO_ExpressionTextEvent,
    &KQUNDO_ExpressionInputEvent,
    &KQUNDO_ExpressionConnectionEvent,
};

bool Accepted(REFGUID type, bool finishedTemporaryAllowed)
{
    for (const GUID* accepted : kAcceptedTypes)
        if (*accepted == type)
            return true;
    // The finished temporary type passes only for callers that ask for it, which are ReleaseEvent
    // and IsNecessary.
    return finishedTemporaryAllowed && type == KQUNDO_FinishedTemporaryEvent;
}

} // namespace

// ---- Events --------------------------------------------------------------------------

CKQBaseUndo::CUndoEvent::CUndoEvent(ULONG size, REFGUID type)
    : m_header{{size, type, nullptr, nullptr, KQUNDO_NOREPEAT}, this}
{
    // The address of the header is the key by which FromHeader later recognises the event.
    std::lock_guard hold(UndoEventsLock());
    UndoEvents().insert(&m_header);
}

// A copy gets its own strings through SetName and SetAltName, because each event releases its
// strings on destruction. It is registered under its own header address, since the manager treats
// it as a separate event.
CKQBaseUndo::CUndoEvent::CUndoEvent(const CUndoEvent& other)
    : m_header{{other.m_header.header.cbSize, other.m_header.header.type, nullptr, nullptr,
                other.m_header.header.dwFlags | KQUNDO_NOREPEAT},
               this}
{
    if (other.Name())
        SetName(other.Name());
    if (other.AltName())
        SetAltName(other.AltName());
    std::lock_guard hold(UndoEventsLock());
    UndoEvents().insert(&m_header);
}

CKQBaseUndo::CUndoEvent::~CUndoEvent()
{
    {
        // Taken out of the set before the strings go, so that FromHeader no longer finds an event
        // that is being destroyed.
        std::lock_guard hold(UndoEventsLock());
        UndoEvents().erase(&m_header);
    }
    if (m_header.header.pszName)
        KQStringManagerReleaseString(m_header.header.pszName);
    if (m_header.header.pszAltName)
        KQStringManagerReleaseString(m_header.header.pszAltName);
}

ULONG CKQBaseUndo::CUndoEvent::Release()
{
    // The count is kept in a local because the member is gone once the object is deleted.
    const LONG left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

CKQBaseUndo::CUndoEvent* CKQBaseUndo::CUndoEvent::FromHeader(tagKqUndoEvent* header)
{
    if (!header)
        return nullptr;
    std::lock_guard hold(UndoEventsLock());
    if (!UndoEvents().count(header))
        return nullptr;
    // The cast and the lookup rely on the plain header being the first member of Linked, so that
    // both share one address. The owner pointer stored behind it leads back to the event.
    return reinterpret_cast<Linked*>(header)->owner;
}

HRESULT CKQBaseUndo::CUndoEvent::SetName(const wchar_t* name)
{
    // A null name is refused before the old one is released, so the event keeps the name it had.
    if (!name)
        return E_POINTER;
    if (m_header.header.pszName)
        KQStringManagerReleaseString(m_header.header.pszName);
    m_header.header.pszName = KQStringManagerAllocString(name);
    return S_OK;
}

HRESULT CKQBaseUndo::CUndoEvent::SetAltName(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    if (m_header.header.pszAltName)
        KQStringManagerReleaseString(m_header.header.pszAltName);
    m_header.header.pszAltName = KQStringManagerAllocString(name);
    return S_OK;
}

HRESULT CKQBaseUndo::CUndoEvent::SetFlags(ULONG flags)
{
    // Replaces the earlier flags and does not merge with them. KQUNDO_NOREPEAT is added whatever
    // the caller passes, in line with Repeat, which only returns E_UNEXPECTED.
    m_header.header.dwFlags = flags | KQUNDO_NOREPEAT;
    return S_OK;
}

// ---- The client ------------------------------------------------------------------------

CKQBaseUndo::CKQBaseUndo() = default;

// An event still open was never given to the manager, so its reference is dropped here.
CKQBaseUndo::~CKQBaseUndo()
{
    if (m_open)
        m_open->Release();
    if (m_manager)
        m_manager->Release();
}

// Size and type are read from the header before the lookup, so the pointer must be null or point
// to readable memory. A null result becomes E_UNEXPECTED in the callers.
CKQBaseUndo::CUndoEvent* CKQBaseUndo::Check(tagKqUndoEvent* header, bool finishedTemporaryAllowed)
{
    if (!header || header->cbSize < kMinimumEventSize || !Accepted(header->type, finishedTemporaryAllowed))
        return nullptr;
    return CUndoEvent::FromHeader(header);
}

STDMETHODIMP CKQBaseUndo::Undo(tagKqUndoEvent* event)
{
    CUndoEvent* e = Check(event, false);
    return e ? e->Undo() : E_UNEXPECTED;
}

STDMETHODIMP CKQBaseUndo::Redo(tagKqUndoEvent* event)
{
    CUndoEvent* e = Check(event, false);
    return e ? e->Redo() : E_UNEXPECTED;
}

STDMETHODIMP CKQBaseUndo::Repeat(tagKqUndoEvent*)
{
    return E_UNEXPECTED;
}

STDMETHODIMP CKQBaseUndo::CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* event)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CUndoEvent* e = Check(event, false);
    return e ? e->Clone(out) : E_UNEXPECTED;
}

STDMETHODIMP CKQBaseUndo::ReleaseEvent(tagKqUndoEvent* event)
{
    CUndoEvent* e = Check(event, true);
    if (!e)
        return E_UNEXPECTED;
    // Drops one reference; the event is destroyed only when that was the last.
    e->Release();
    return S_OK;
}

STDMETHODIMP CKQBaseUndo::IsNecessary(tagKqUndoEvent* event)
{
    CUndoEvent* e = Check(event, true);
    return e ? e->IsNecessary() : E_UNEXPECTED;
}

// The manager is fetched on first need and cached. A failed attempt leaves null, so the next call
// tries again. The result is borrowed: callers do not release it, as the destructor does that.
IKqUndoManager* CKQBaseUndo::GetUndoManager()
{
    std::lock_guard hold(m_lock);
    if (!m_manager &&
        FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(&m_manager))))
        m_manager = nullptr;
    return m_manager;
}

// Without an undo manager recording is off: the calls succeed and record nothing.
HRESULT CKQBaseUndo::OpenComplexEvent(const wchar_t* name)
{
    IKqUndoManager* manager = GetUndoManager();
    return manager ? manager->OpenComplexEvent(name, nullptr) : KQ_S_UNDO_DISABLED;
}

HRESULT CKQBaseUndo::CloseComplexEvent()
{
    IKqUndoManager* manager = GetUndoManager();
    return manager ? manager->CloseComplexEvent() : KQ_S_UNDO_DISABLED;
}

// Reads m_open without locking, so callers must hold m_lock. Null comes back for a header other
// than that of the open event, which is why closed events can no longer be renamed or flagged.
CKQBaseUndo::CUndoEvent* CKQBaseUndo::OpenEventFor(tagKqUndoEvent* header)
{
    return m_open && header && m_open->Header() == header ? m_open : nullptr;
}

HRESULT CKQBaseUndo::SetEventAltName(tagKqUndoEvent* event, const wchar_t* name)
{
    std::lock_guard hold(m_lock);
    CUndoEvent* open = OpenEventFor(event);
    return open ? open->SetAltName(name) : E_INVALIDARG;
}

HRESULT CKQBaseUndo::SetEventName(tagKqUndoEvent* event, const wchar_t* name)
{
    std::lock_guard hold(m_lock);
    CUndoEvent* open = OpenEventFor(event);
    return open ? open->SetName(name) : E_INVALIDARG;
}

HRESULT CKQBaseUndo::SetEventFlags(tagKqUndoEvent* event, ULONG flags)
{
    std::lock_guard hold(m_lock);
    CUndoEvent* open = OpenEventFor(event);
    return open ? open->SetFlags(flags) : E_INVALIDARG;
}

HRESULT CKQBaseUndo::CancelEvent(tagKqUndoEvent* event)
{
    std::lock_guard hold(m_lock);
    if (!OpenEventFor(event))
        return E_INVALIDARG;
    // DropOpenEvent locks m_lock again on the same thread, so m_lock has to be a recursive mutex.
    DropOpenEvent();
    return S_OK;
}

void CKQBaseUndo::DropOpenEvent()
{
    std::lock_guard hold(m_lock);
    if (m_open)
        m_open->Release();
    m_open = nullptr;
}

HRESULT CKQBaseUndo::FlushEvents()
{
    IKqUndoManager* manager = GetUndoManager();
    return manager ? manager->RemoveClientEvents(this) : KQ_S_UNDO_DISABLED;
}

// Takes over the caller's reference in either case: it is kept in m_open, or released when another
// event is already open. In the second case the out pointer is not written.
HRESULT CKQBaseUndo::StoreOpenEvent(CUndoEvent* event, tagKqUndoEvent** out)
{
    std::lock_guard hold(m_lock);
    if (m_open) {
        event->Release();
        return E_UNEXPECTED;
    }
    m_open = event;
    *out = event->Header();
    return S_OK;
}

HRESULT CKQBaseUndo::CloseEvent(tagKqUndoEvent* event)
{
    IKqUndoManager* manager = GetUndoManager();
    CUndoEvent* taken = nullptr;
    {
        std::lock_guard hold(m_lock);
        taken = OpenEventFor(event);
        if (!taken)
            return E_INVALIDARG;
        // The event is detached under the lock, so a second close of the same header fails with
        // E_INVALIDARG. The block then ends, and this method's lock is not held while the event
        // completes or the manager is called.
        m_open = nullptr;
    }
    if (!manager) {
        // Nothing records it: the edit stands and the event goes.
        taken->Release();
        return KQ_S_UNDO_DISABLED;
    }
    taken->Complete();
    // Asked only after Complete has run. An event that turns out empty is dropped with S_OK and
    // never reaches the manager.
    if (taken->IsEmpty()) {
        taken->Release();
        return S_OK;
    }
    // The reference is not dropped on this path; ReleaseEvent later finds the event from its
    // header and gives it up.
    return manager->AddEvent(this, taken->Header());
}

// Compacts the array in place, keeping the order, and returns the number kept. For {A, B, C} with
// B not undoable, the array becomes {A, C, C} and the result is 2. Entries past the result are
// leftovers, and dropped objects are not released here.
ULONG CKQBaseUndo::FilterUndoableObjects(ULONG count, IUnknown** objects, REFGUID property, const KQPARAMS* params)
{
    if (!objects)
        return 0;
    ULONG index = 0;
    if (params && params->pIds) {
        // If several parameters carry KQPARAM_Index, the last one counts; without one the index
        // stays 0.
        for (ULONG i = 0; i < params->ulCount; ++i)
            if (params->pIds[i] == KQPARAM_Index)
                index = params->pValues[i].ulVal;
    }
    ULONG kept = 0;
    for (ULONG i = 0; i < count; ++i) {
        IUnknown* object = objects[i];
        // An object is dropped only on a clear statement. Null entries, objects without
        // IKQProperties and failed property queries are all kept.
        bool keep = true;
        IKQProperties* properties = nullptr;
        if (object && SUCCEEDED(object->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&properties)))) {
            CKQProperty info(KQPROPERTY_CAPABILITIES);
            if (SUCCEEDED(properties->GetPropertyInfo(property, index, info)) &&
                (static_cast<const tagKqProperty*>(info)->usCapabilities & kNotUndoable))
                keep = false;
            properties->Release();
        }
        if (keep)
            objects[kept++] = object;
    }
    return kept;
}

} // namespace dovrik
