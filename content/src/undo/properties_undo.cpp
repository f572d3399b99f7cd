/*
 * Applies one property change to a set of containers and keeps what is needed to take it back.
 * BeginEvent builds an event that reads the old values; CloseEvent gives it the new ones, applies
 * them through the event's own Redo and then passes it on to the base class. The event keeps
 * containers and old values in parallel by index, while the new values may be a single one shared
 * by the containers. Marks set after the change let Undo and Redo skip containers whose temporary
 * values have ended.
 */
#include "undo/properties_undo.h"

#include "class_table.h"
#include "undo/value_copy.h"

#include <corbel/property.h>

#include <new>

namespace dovrik {

namespace {

// Old and new values are both copied through this helper, so IsNecessary compares copies made the
// same way.
HRESULT RecordPropertyValue(const KQVARIANT* in, CKQVariant& out)
{
    return RecordValue<IKQVarDoubleToDouble>(in, out, IID_IKQVarDoubleToDouble, IID_IKQVarDoubleToDouble);
}

} // namespace

// ---- The client ------------------------------------------------------------------------

CKQPropertiesUndo::CKQPropertiesUndo() : m_moduleLocked(PropertiesUndoFactory::LockModule())
{
}

CKQPropertiesUndo::~CKQPropertiesUndo()
{
    if (m_moduleLocked)
        PropertiesUndoFactory::UnlockModule();
}

STDMETHODIMP CKQPropertiesUndo::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKQPropertiesUndo) {
        *ppv = static_cast<IKQPropertiesUndo*>(this);
        AddRef();
        return S_OK;
    }
    return CKQBaseUndo::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQPropertiesUndo::BeginEvent(ULONG count, IKQProperties** containers, REFGUID property,
                                           const KQPARAMS* params, tagKqUndoEvent** out)
{
    if (!containers || !out)
        return E_POINTER;
    *out = nullptr;
    // The lock is held until the new event is stored, so two callers cannot both find no event
    // open.
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* event = new (std::nothrow) CPropertiesUndoEvent(count, containers, property, params);
    if (!event)
        return E_OUTOFMEMORY;
    return StoreOpenEvent(event, out);
}

STDMETHODIMP CKQPropertiesUndo::CloseEvent(tagKqUndoEvent* header, ULONG count, const KQVARIANT* values)
{
    CPropertiesUndoEvent* event = nullptr;
    {
        // The lock covers the lookup alone; the calls into the containers below run without it.
        std::lock_guard hold(m_lock);
        event = static_cast<CPropertiesUndoEvent*>(OpenEventFor(header));
        if (!event)
            return E_INVALIDARG;
    }
    // Values the event cannot take cancel it: nothing was changed yet.
    if (HRESULT hr = event->SetNewValues(count, values); FAILED(hr)) {
        DropOpenEvent();
        return hr;
    }
    // Redo doubles as the first application of the change, as BeginEvent has only read the
    // containers.
    if (HRESULT hr = event->Redo(); FAILED(hr)) {
        // The containers already changed get their old values back.
        event->Undo();
        DropOpenEvent();
        return hr;
    }
    // Asked after Redo, because the marks concern temporary values held once the new value is in
    // place.
    event->WatchTemporaryValues();
    return CKQBaseUndo::CloseEvent(header);
}

// ---- The event -------------------------------------------------------------------------

CPropertiesUndoEvent::CPropertiesUndoEvent(ULONG count, IKQProperties** containers, REFGUID property,
                                           const KQPARAMS* params)
    : CUndoEvent(kSize, KQUNDO_PropertiesEvent), m_params(params), m_property(property)
{
    try {
        // The filter works on this copy, which leaves the caller's array as it was.
        std::vector<IUnknown*> list(containers, containers + count);
        const ULONG kept = CKQBaseUndo::FilterUndoableObjects(count, list.data(), property, params);
        // Reserved up front so that push_back cannot throw between AddRef and the container being
        // listed for release.
        m_containers.reserve(kept);
        m_oldValues.resize(kept);
        for (ULONG i = 0; i < kept; ++i) {
            auto* container = static_cast<IKQProperties*>(list[i]);
            // A null entry ends the list. With three kept and a null at index 1, one container and
            // one old value remain, so both vectors stay the same length.
            if (!container) {
                m_oldValues.resize(m_containers.size());
                break;
            }
            container->AddRef();
            m_containers.push_back(container);
            CKQVariant read;
            container->GetValue(m_property, read, m_params);
            RecordPropertyValue(read, m_oldValues[i]);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory here gives an empty event: the references taken so far are
        // returned and IsEmpty answers true.
        for (IKQProperties* container : m_containers)
            container->Release();
        m_containers.clear();
        m_oldValues.clear();
    }
}

// m_temporary is not copied. The clone starts unmarked and unregistered, so its Undo and Redo
// reach every container.
CPropertiesUndoEvent::CPropertiesUndoEvent(const CPropertiesUndoEvent& other)
    : CUndoEvent(other), m_params(other.m_params), m_property(other.m_property), m_oldValues(other.m_oldValues),
      m_newValues(other.m_newValues), m_containers(other.m_containers)
{
    for (IKQProperties* container : m_containers)
        container->AddRef();
}

CPropertiesUndoEvent::~CPropertiesUndoEvent()
{
    for (IKQProperties* container : m_containers)
        container->Release();
}

void CPropertiesUndoEvent::Complete()
{
    // Names already set are kept; missing ones come from the first container's property
    // description.
    if ((Name() && AltName()) || m_containers.empty())
        return;
    CKQProperty info(KQPROPERTY_SHORTNAME | KQPROPERTY_LONGNAME);
    if (FAILED(m_containers[0]->GetPropertyInfo(m_property, 0, info)))
        return;
    const tagKqProperty* record = info;
    if (!Name() && record->pszShortName)
        SetName(record->pszShortName);
    if (!AltName() && record->pszLongName)
        SetAltName(record->pszLongName);
}

// A failing container does not stop the loop, and the first error is reported. CloseEvent relies
// on this to restore the containers around one that refused.
HRESULT CPropertiesUndoEvent::Undo()
{
    HRESULT first = S_OK;
    for (std::size_t i = 0; i < m_containers.size(); ++i) {
        if (m_temporary.Skipped(i))
            continue;
        HRESULT hr = m_containers[i]->SetValue(m_property, m_oldValues[i], m_params, nullptr);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT CPropertiesUndoEvent::Redo()
{
    if (m_newValues.empty())
        return E_UNEXPECTED;
    HRESULT first = S_OK;
    for (std::size_t i = 0; i < m_containers.size(); ++i) {
        if (m_temporary.Skipped(i))
            continue;
        HRESULT hr = m_containers[i]->SetValue(m_property, NewValue(i), m_params, nullptr);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// One differing container is enough. Old values 1, 1, 2 with the single new value 1 give S_OK
// because of the third; 1, 1, 1 give S_FALSE.
HRESULT CPropertiesUndoEvent::IsNecessary()
{
    if (m_newValues.empty())
        return S_FALSE;
    for (std::size_t i = 0; i < m_containers.size(); ++i)
        if (!(NewValue(i) == m_oldValues[i]))
            return S_OK;
    return S_FALSE;
}

HRESULT CPropertiesUndoEvent::Clone(tagKqUndoEvent** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CPropertiesUndoEvent* copy = nullptr;
    try {
        copy = new CPropertiesUndoEvent(*this);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *out = copy->Header();
    return S_OK;
}

HRESULT CPropertiesUndoEvent::SetNewValues(ULONG count, const KQVARIANT* values)
{
    if (!values)
        return E_POINTER;
    // NewValue reads either index 0 or index i, so three containers accept one value or three, but
    // not two.
    if (count != 1 && count != m_containers.size())
        return E_INVALIDARG;
    try {
        std::vector<CKQVariant> copies(count);
        for (ULONG i = 0; i < count; ++i)
            RecordPropertyValue(&values[i], copies[i]);
        // The copies are built aside and swapped in, so a failed allocation leaves m_newValues
        // untouched.
        m_newValues.swap(copies);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Containers without an animation or a matching source are passed over. Mark registers the event
// on its first call, so an event without temporary values is not registered at all.
HRESULT CPropertiesUndoEvent::WatchTemporaryValues()
{
    for (std::size_t i = 0; i < m_containers.size(); ++i) {
        platform::ComPtr<IKQAnimation> animation;
        if (FAILED(m_containers[i]->QueryInterface(IID_IKQAnimation, animation.put_void())) || !animation)
            continue;
        platform::ComPtr<IKQTemporaryValue> source;
        if (FAILED(animation->GetSource(m_property, m_params, IID_IKQTemporaryValue, source.put_void())) || !source)
            continue;
        if (HoldsTemporaryValue(source.get()))
            m_temporary.Mark(i, m_containers.size());
    }
    return S_OK;
}

// The event just changes its type here; CKqUndoManager::RemoveEventsOfType finds ring entries by
// that type.
void CPropertiesUndoEvent::TemporaryValuesEnded(bool all)
{
    if (all)
        SetType(KQUNDO_FinishedTemporaryEvent);
}

} // namespace dovrik
