/*
 * Records edits to component values, component attributes and UDV states as undo events, with one
 * event class for each kind. A Begin method builds an event and stores it as the client's single
 * open event; the matching Close method adds the new state and passes the header to
 * CKQBaseUndo::CloseEvent. Component and attribute events read their old values during Begin, so
 * Begin has to come before the edit. Undo and Redo then write through the hierarchies or objects
 * on which the event holds references. The lock m_lock guards the open event, and m_complexDepth
 * counts nested complex events.
 */
#include "undo/component_undo.h"

#include "class_table.h"
#include "module.h"
#include "undo/value_copy.h"

#include <corbel/identify.h>

#include <platform/resource.h>

#include <new>

namespace dovrik {

namespace {

// Old and new component values both pass through here, so IsNecessary compares values that were
// recorded in the same way.
HRESULT RecordComponentValue(const KQVARIANT* in, CKQVariant& out)
{
    return RecordValue<view::IKQObjectCopy>(in, out, view::IID_IKQObjectCopy, IID_IUnknown);
}

// The list is emptied as well, so a failed setup can release early and the destructor's later call
// finds nothing left to release.
template <class Interface> void ReleaseAll(std::vector<Interface*>& list)
{
    for (Interface* item : list)
        if (item)
            item->Release();
    list.clear();
}

// Gives a copied event references of its own, so the original and the copy can each release their
// list.
template <class Interface> std::vector<Interface*> Referenced(const std::vector<Interface*>& list)
{
    for (Interface* item : list)
        if (item)
            item->AddRef();
    return list;
}

// Keeps a reference on each hierarchy and the value `read` gives for it. Out
// of memory leaves the event empty, so closing it records nothing.
template <class Read>
void RecordHierarchies(ULONG count, IKQComponentHierarchy** hierarchies, std::vector<IKQComponentHierarchy*>& kept,
                       std::vector<CKQVariant>& values, Read read)
{
    try {
        // A null entry is skipped in both lists, which keeps values[i] paired with kept[i]: A,
        // null, B becomes the hierarchies A, B with the values of A and B. Undo relies on this
        // pairing.
        for (ULONG i = 0; i < count; ++i) {
            if (!hierarchies[i])
                continue;
            CKQVariant value;
            read(hierarchies[i], value);
            values.push_back(value);
            hierarchies[i]->AddRef();
            kept.push_back(hierarchies[i]);
        }
    } catch (const std::bad_alloc&) {
        ReleaseAll(kept);
        values.clear();
    }
}

// Writes to every hierarchy; the first failure.
template <class Write> HRESULT WriteEach(const std::vector<IKQComponentHierarchy*>& hierarchies, Write write)
{
    HRESULT first = S_OK;
    // A failure does not end the loop, so one hierarchy that refuses the write does not keep the
    // others from getting theirs. The index lets the writer pick the value that belongs to the
    // hierarchy.
    for (std::size_t i = 0; i < hierarchies.size(); ++i) {
        const HRESULT hr = write(hierarchies[i], i);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// ---- Component values ------------------------------------------------------------------

class CComponentUndoEvent final : public CKQBaseUndo::CUndoEvent {
public:
    static constexpr ULONG kSize = 104;

    // The time is copied, so the caller's pointer is not needed later, and m_hasTime tells a given
    // time of 0.0 from none at all. Both are set before the body runs, because the reading there
    // already calls TimeArgument.
    CComponentUndoEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component,
                        const double* time)
        : CUndoEvent(kSize, KQUNDO_ComponentEvent), m_component(component), m_time(time ? *time : 0.0),
          m_hasTime(time != nullptr)
    {
        RecordHierarchies(count, hierarchies, m_hierarchies, m_oldValues,
                          [this](IKQComponentHierarchy* hierarchy, CKQVariant& recorded) {
                              CKQVariant read;
                              hierarchy->GetComponentValue(m_component, TimeArgument(), read);
                              RecordComponentValue(read, recorded);
                          });
    }
    // The new values are left out, so on a copy Redo gives E_UNEXPECTED and IsNecessary gives
    // S_FALSE until SetNewValues is called.
    CComponentUndoEvent(const CComponentUndoEvent& other)
        : CUndoEvent(other), m_component(other.m_component), m_oldValues(other.m_oldValues),
          m_hierarchies(Referenced(other.m_hierarchies)), m_time(other.m_time), m_hasTime(other.m_hasTime)
    {
    }

    // Fills in only the names still missing, so a name set earlier wins. The first hierarchy
    // speaks for all of them, and an attribute that is not a non-null string leaves the name
    // unset.
    void Complete() override
    {
        if ((Name() && AltName()) || m_hierarchies.empty())
            return;
        auto readName = [this](REFGUID attribute, bool second) {
            CKQVariant value;
            if (SUCCEEDED(m_hierarchies[0]->GetComponentAttribute(m_component, attribute, value)) &&
                value.GetType() == VT_BSTR && value.Get().bstrVal)
                second ? SetAltName(value.Get().bstrVal) : SetName(value.Get().bstrVal);
        };
        if (!Name())
            readName(KQATTR_ComponentName, false);
        if (!AltName())
            readName(KQATTR_ComponentLongName, true);
    }
    HRESULT Undo() override
    {
        return WriteEach(m_hierarchies, [this](IKQComponentHierarchy* hierarchy, std::size_t i) {
            return hierarchy->SetComponentValue(m_component, TimeArgument(), m_oldValues[i], nullptr);
        });
    }
    HRESULT Redo() override
    {
        // NewValue would index an empty vector without this check.
        if (m_newValues.empty())
            return E_UNEXPECTED;
        return WriteEach(m_hierarchies, [this](IKQComponentHierarchy* hierarchy, std::size_t i) {
            return hierarchy->SetComponentValue(m_component, TimeArgument(), NewValue(i), nullptr);
        });
    }
    HRESULT IsNecessary() override
    {
        if (m_newValues.empty())
            return S_FALSE;
        // One hierarchy that differs is enough. With old values 5 and 7 and a single new value 5,
        // the first pair is equal and the second is not, so the answer is S_OK.
        for (std::size_t i = 0; i < m_hierarchies.size(); ++i)
            if (!(NewValue(i) == m_oldValues[i]))
                return S_OK;
        return S_FALSE;
    }
    BOOL IsEmpty() override { return m_hierarchies.empty(); }
    HRESULT Clone(tagKqUndoEvent** out) override
    {
        // The copy begins with one reference of its own, which passes to the caller along with the
        // header.
        CComponentUndoEvent* copy = new (std::nothrow) CComponentUndoEvent(*this);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->m_newValues.clear(); // a copy records no new values
        *out = copy->Header();
        return S_OK;
    }

    HRESULT SetNewValues(ULONG count, const KQVARIANT* values)
    {
        if (!values)
            return E_POINTER;
        // Takes either one value for all hierarchies or one for each. The kept list is what
        // counts, so three hierarchies with a null among them take 1 or 2 values, not 3.
        if (count != 1 && count != m_hierarchies.size())
            return E_INVALIDARG;
        try {
            // The copies are made aside and swapped in when complete, so running out of memory
            // partway cannot leave a half-filled list behind.
            std::vector<CKQVariant> copies(count);
            for (ULONG i = 0; i < count; ++i)
                RecordComponentValue(&values[i], copies[i]);
            m_newValues.swap(copies);
        } catch (const std::bad_alloc&) {
            m_newValues.clear();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    ~CComponentUndoEvent() override { ReleaseAll(m_hierarchies); }
    double* TimeArgument() { return m_hasTime ? &m_time : nullptr; }
    // A single value stands for every index: with one value, index 3 reads element 0; with four,
    // it reads element 3. The list must not be empty, which Redo and IsNecessary check first.
    const CKQVariant& NewValue(std::size_t i) const { return m_newValues[m_newValues.size() == 1 ? 0 : i]; }

    tagKQComponent m_component;
    std::vector<CKQVariant> m_oldValues;
    std::vector<CKQVariant> m_newValues;
    std::vector<IKQComponentHierarchy*> m_hierarchies;
    double m_time;
    bool m_hasTime;
};

// ---- Component attributes ----------------------------------------------------------------

class CAttributeUndoEvent final : public CKQBaseUndo::CUndoEvent {
public:
    static constexpr ULONG kSize = 128;

    CAttributeUndoEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component,
                        REFGUID attribute)
        : CUndoEvent(kSize, KQUNDO_AttributeEvent), m_component(component), m_attribute(attribute)
    {
        RecordHierarchies(count, hierarchies, m_hierarchies, m_oldValues,
                          [this](IKQComponentHierarchy* hierarchy, CKQVariant& read) {
                              // An attribute that cannot be read is restored as an empty value.
                              if (hierarchy->GetComponentAttribute(m_component, m_attribute, read) != S_OK)
                                  read.Empty();
                          });
    }
    CAttributeUndoEvent(const CAttributeUndoEvent& other)
        : CUndoEvent(other), m_component(other.m_component), m_newValue(other.m_newValue),
          m_attribute(other.m_attribute), m_oldValues(other.m_oldValues), m_hierarchies(Referenced(other.m_hierarchies))
    {
    }

    void Complete() override
    {
        if (Name() && AltName())
            return;
        // Both names fall back to the same module text, which depends only on whether the
        // attribute is KQATTR_UDV.
        const std::wstring text = LoadModuleText(m_attribute == KQATTR_UDV ? IDS_DEFAULT_VALUE : IDS_ATTRIBUTE_CHANGE);
        if (!Name())
            SetName(text.c_str());
        if (!AltName())
            SetAltName(text.c_str());
    }
    HRESULT Undo() override { return Write(true); }
    HRESULT Redo() override { return Write(false); }
    HRESULT IsNecessary() override
    {
        // The one new value is held against each old one: old values 1 and 2 with a new value of 1
        // give S_OK because of the second. An event without hierarchies gives S_FALSE.
        for (const CKQVariant& old : m_oldValues)
            if (!(m_newValue == old))
                return S_OK;
        return S_FALSE;
    }
    BOOL IsEmpty() override { return m_hierarchies.empty(); }
    HRESULT Clone(tagKqUndoEvent** out) override
    {
        CAttributeUndoEvent* copy = new (std::nothrow) CAttributeUndoEvent(*this);
        if (!copy)
            return E_OUTOFMEMORY;
        *out = copy->Header();
        return S_OK;
    }
    void SetNewValue(const KQVARIANT* value) { m_newValue = CKQVariant(value); }

private:
    ~CAttributeUndoEvent() override { ReleaseAll(m_hierarchies); }
    // Undo writes each hierarchy's own recorded value, Redo the same new value to all of them.
    HRESULT Write(bool old)
    {
        return WriteEach(m_hierarchies, [this, old](IKQComponentHierarchy* hierarchy, std::size_t i) {
            return hierarchy->SetComponentAttribute(m_component, m_attribute, old ? m_oldValues[i] : m_newValue,
                                                    nullptr);
        });
    }

    tagKQComponent m_component;
    // One value shared by all hierarchies. Unlike the new values of a component event, it is
    // carried over to a copy.
    CKQVariant m_newValue;
    GUID m_attribute;
    std::vector<CKQVariant> m_oldValues;
    std::vector<IKQComponentHierarchy*> m_hierarchies;
};

// ---- User-defined-value states -----------------------------------------------------------

class CUDVUndoEvent final : public CKQBaseUndo::CUndoEvent {
public:
    static constexpr ULONG kSize = 64;
    // Only the root and groups record their marks.
    static constexpr BYTE kChangeable = KQHE_ROOT | KQHE_GROUP;

    CUDVUndoEvent() : CUndoEvent(kSize, KQUNDO_UDVEvent) {}
    CUDVUndoEvent(const CUDVUndoEvent& other)
        : CUndoEvent(other), m_objects(Referenced(other.m_objects)), m_index(other.m_index),
          m_previous(other.m_previous), m_newState(other.m_newState)
    {
    }

    // Takes all the objects or none. The first that is null, lacks an interface, or whose entry is
    // neither root nor group fails the call, and the objects gathered so far are released.
    HRESULT SetTargets(ULONG count, IUnknown** objects, SHORT index)
    {
        m_index = index;
        for (ULONG i = 0; i < count; ++i) {
            IKQUIUDV* udv = nullptr;
            HRESULT hr =
                objects[i] ? objects[i]->QueryInterface(IID_IKQUIUDV, reinterpret_cast<void**>(&udv)) : E_POINTER;
            if (FAILED(hr)) {
                ReleaseAll(m_objects);
                return hr;
            }
            // Stored ahead of the checks below, so that ReleaseAll also gives back the reference
            // this query has just taken.
            m_objects.push_back(udv);
            CKQUDVHierarchy* hierarchy = Hierarchy(udv);
            if (!hierarchy) {
                ReleaseAll(m_objects);
                return E_UNEXPECTED;
            }
            if (!(hierarchy->GetEntryFlags(static_cast<USHORT>(m_index)) & kChangeable)) {
                ReleaseAll(m_objects);
                return E_INVALIDARG;
            }
        }
        return S_OK;
    }
    HRESULT SetState(const BYTE* previous, ULONG length, USHORT newState)
    {
        try {
            // A null pointer gives an empty list whatever the length says, and Undo then leaves
            // out SetPrevUDVState.
            m_previous.assign(previous ? previous : nullptr, previous ? previous + length : nullptr);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_newState = newState;
        return S_OK;
    }

    void Complete() override
    {
        const std::wstring text = LoadModuleText(IDS_DEFAULT_VALUE);
        if (!Name())
            SetName(text.c_str());
        if (!AltName())
            SetAltName(text.c_str());
    }
    HRESULT Undo() override
    {
        HRESULT first = S_OK;
        for (IKQUIUDV* udv : m_objects) {
            GUID parameter;
            int index = 0;
            CKQUDVHierarchy* hierarchy = Hierarchy(udv);
            // The event stores only the entry's index; the property and its own index are looked
            // up again on each Undo and Redo.
            HRESULT hr = hierarchy ? hierarchy->GetEntryProperty(static_cast<USHORT>(m_index), &parameter, &index)
                                   : E_UNEXPECTED;
            // The state to return to is worked out from the new one: a new state of 2 is undone by
            // writing 4, and any other, such as 4, by writing 2.
            if (SUCCEEDED(hr))
                hr = udv->SetUDVState(parameter, static_cast<ULONG>(index), m_newState == 2 ? 4 : 2, FALSE);
            // The recorded bytes go back only after the state write has succeeded. The hierarchy
            // cannot be null here, since a missing one has already set E_UNEXPECTED.
            if (SUCCEEDED(hr) && !m_previous.empty())
                hierarchy->SetPrevUDVState(static_cast<USHORT>(m_index), m_previous.data(),
                                           static_cast<UINT>(m_previous.size()));
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }
    HRESULT Redo() override
    {
        HRESULT first = S_OK;
        for (IKQUIUDV* udv : m_objects) {
            GUID parameter;
            int index = 0;
            CKQUDVHierarchy* hierarchy = Hierarchy(udv);
            HRESULT hr = hierarchy ? hierarchy->GetEntryProperty(static_cast<USHORT>(m_index), &parameter, &index)
                                   : E_UNEXPECTED;
            if (SUCCEEDED(hr))
                hr = udv->SetUDVState(parameter, static_cast<ULONG>(index), m_newState, FALSE);
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }
    // The states are not compared, so the event counts as a change even when the new state equals
    // the old one.
    HRESULT IsNecessary() override { return S_OK; }
    BOOL IsEmpty() override { return m_objects.empty(); }
    HRESULT Clone(tagKqUndoEvent** out) override
    {
        CUDVUndoEvent* copy = new (std::nothrow) CUDVUndoEvent(*this);
        if (!copy)
            return E_OUTOFMEMORY;
        *out = copy->Header();
        return S_OK;
    }

private:
    ~CUDVUndoEvent() override { ReleaseAll(m_objects); }
    // Gives null when the object offers no IKQIdentify or the cast yields nothing. Callers take no
    // reference on the result, so they use it only while m_objects holds the object.
    static CKQUDVHierarchy* Hierarchy(IKQUIUDV* udv)
    {
        platform::ComPtr<IKQIdentify> identify;
        if (FAILED(udv->QueryInterface(IID_IKQIdentify, identify.put_void())) || !identify)
            return nullptr;
        return static_cast<CKQUDVHierarchy*>(identify->ClassCast(CLSID_KQUDVHierarchy));
    }

    std::vector<IKQUIUDV*> m_objects;
    SHORT m_index = -1;
    std::vector<BYTE> m_previous;
    USHORT m_newState = 0;
};

} // namespace

// ---- The client ------------------------------------------------------------------------

CKQComponentHierarchyUndo::CKQComponentHierarchyUndo() : m_moduleLocked(ComponentHierarchyUndoFactory::LockModule())
{
}

CKQComponentHierarchyUndo::~CKQComponentHierarchyUndo()
{
    // Only a lock the constructor really obtained is given back, which keeps the module's locks
    // and unlocks paired.
    if (m_moduleLocked)
        ComponentHierarchyUndoFactory::UnlockModule();
}

STDMETHODIMP CKQComponentHierarchyUndo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The three faces are members, so their pointers lead into this object and the reference is
    // taken on the client itself. Other interfaces are left to the base.
    IUnknown* face = riid == IID_IKQComponentUndo   ? static_cast<IUnknown*>(&m_component)
                     : riid == IID_IKQAttributeUndo ? static_cast<IUnknown*>(&m_attribute)
                     : riid == IID_IKQUDVUndo       ? static_cast<IUnknown*>(&m_udv)
                                                    : nullptr;
    if (!face)
        return CKQBaseUndo::QueryInterface(riid, ppv);
    *ppv = face;
    AddRef();
    return S_OK;
}

// Only the outermost pair reaches the manager. Two opens and two closes take the depth through 1,
// 2, 1, 0: the manager is called for the first open and the last close, and the inner calls return
// S_FALSE. The name of an inner open is ignored. The depth rises only when the manager's open
// succeeded, so a failed open must not be followed by a close.
HRESULT CKQComponentHierarchyUndo::OpenComplexEvent(const wchar_t* name)
{
    if (m_complexDepth > 0) {
        ++m_complexDepth;
        return S_FALSE;
    }
    IKqUndoManager* manager = GetUndoManager();
    if (!manager)
        return KQ_S_UNDO_DISABLED;
    const HRESULT hr = manager->OpenComplexEvent(name, nullptr);
    if (SUCCEEDED(hr))
        ++m_complexDepth;
    return hr;
}

HRESULT CKQComponentHierarchyUndo::CloseComplexEvent()
{
    if (m_complexDepth == 0)
        return E_UNEXPECTED;
    if (--m_complexDepth > 0)
        return S_FALSE;
    IKqUndoManager* manager = GetUndoManager();
    return manager ? manager->CloseComplexEvent() : KQ_S_UNDO_DISABLED;
}

HRESULT CKQComponentHierarchyUndo::CancelComplexEvent()
{
    IKqUndoManager* manager = GetUndoManager();
    return manager ? manager->CancelComplexEvent() : KQ_S_UNDO_DISABLED;
}

HRESULT CKQComponentHierarchyUndo::BeginComponentEvent(ULONG count, IKQComponentHierarchy** hierarchies,
                                                       const tagKQComponent& component, const double* time,
                                                       tagKqUndoEvent** out)
{
    if (!out || !hierarchies)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    // Tested before the event is built, because its constructor already reads a value from each
    // hierarchy.
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* event = new (std::nothrow) CComponentUndoEvent(count, hierarchies, component, time);
    return event ? StoreOpenEvent(event, out) : E_OUTOFMEMORY;
}

HRESULT CKQComponentHierarchyUndo::CloseComponentEvent(tagKqUndoEvent* header, ULONG count, const KQVARIANT* values)
{
    {
        std::lock_guard hold(m_lock);
        // A header other than the open event's, or an open event of another kind, gives null here
        // and leaves the open event as it was.
        auto* event = dynamic_cast<CComponentUndoEvent*>(OpenEventFor(header));
        if (!event)
            return E_INVALIDARG;
        // Values the event cannot take cancel it.
        if (HRESULT hr = event->SetNewValues(count, values); FAILED(hr)) {
            DropOpenEvent();
            return hr;
        }
    }
    // The block above has ended, so this method no longer holds its lock when the base closes the
    // event.
    return CKQBaseUndo::CloseEvent(header);
}

HRESULT CKQComponentHierarchyUndo::BeginAttributeEvent(ULONG count, IKQComponentHierarchy** hierarchies,
                                                       const tagKQComponent& component, REFGUID attribute,
                                                       tagKqUndoEvent** out)
{
    if (!out || !hierarchies)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* event = new (std::nothrow) CAttributeUndoEvent(count, hierarchies, component, attribute);
    return event ? StoreOpenEvent(event, out) : E_OUTOFMEMORY;
}

HRESULT CKQComponentHierarchyUndo::CloseAttributeEvent(tagKqUndoEvent* header, const KQVARIANT* value)
{
    {
        std::lock_guard hold(m_lock);
        auto* event = dynamic_cast<CAttributeUndoEvent*>(OpenEventFor(header));
        if (!event)
            return E_INVALIDARG;
        if (!value) {
            // The open event is given up here as well, so the caller must not use the header again
            // and a new Begin can follow.
            DropOpenEvent();
            return E_POINTER;
        }
        event->SetNewValue(value);
    }
    return CKQBaseUndo::CloseEvent(header);
}

HRESULT CKQComponentHierarchyUndo::BeginUDVEvent(ULONG count, IUnknown** objects, SHORT udvIndex, tagKqUndoEvent** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An empty list is refused here, whereas the other two Begin methods accept a count of 0 and
    // make an empty event.
    if (count == 0 || !objects)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* event = new (std::nothrow) CUDVUndoEvent();
    if (!event)
        return E_OUTOFMEMORY;
    if (HRESULT hr = event->SetTargets(count, objects, udvIndex); FAILED(hr)) {
        // The event has not been stored yet, so its first reference still belongs to this method,
        // and releasing it destroys the event.
        event->Release();
        return hr;
    }
    return StoreOpenEvent(event, out);
}

HRESULT CKQComponentHierarchyUndo::CloseUDVEvent(tagKqUndoEvent* header, const BYTE* previous, ULONG length,
                                                 USHORT newState)
{
    {
        std::lock_guard hold(m_lock);
        auto* event = dynamic_cast<CUDVUndoEvent*>(OpenEventFor(header));
        if (!event)
            return E_INVALIDARG;
        // SetState fails only when there is no memory to copy the bytes; the new state is stored
        // as given.
        if (HRESULT hr = event->SetState(previous, length, newState); FAILED(hr)) {
            DropOpenEvent();
            return hr;
        }
    }
    return CKQBaseUndo::CloseEvent(header);
}

} // namespace dovrik
