/*
 * Links animation curves to the values they animate, either an indexed property of an object or a
 * component of a hierarchy, with one map entry per link. Asking for a linked value again shares
 * its curve and raises a use count, which ReleaseCurve lowers until EndEntry undoes the link. From
 * curve to object, VarChanged finds the entry by its generated identifier, writes a keyless
 * curve's constant into the target and makes a keyed curve the value's source. From object to
 * curve, PropertyChanged and ComponentChanged copy the changed value into the curve, unless a
 * source drives it.
 */
#include "animation/anim_manager.h"

#include "class_table.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/fcurve.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/property.h>
#include <corbel/variant.h>

#include <platform/com.h>

#include <cstring>
#include <vector>

namespace dovrik {

using platform::ComPtr;

namespace {

// A new curve is a standard F-curve with Bezier segments.
constexpr LONG kStandardCurve = 20;
constexpr LONG kBezierSegments = 3;
// A notification of a hierarchy that the manager acts on: the value changed.
constexpr WORD kComponentValueChanged = 1;

// COM promises one fixed pointer per object only for IUnknown, so targets are stored and compared
// through this pointer. Two different interfaces of one object therefore find the same entry. A
// null object gives E_POINTER, which the callers pass on.
HRESULT Identity(IUnknown* object, ComPtr<IUnknown>& identity)
{
    if (!object)
        return E_POINTER;
    return object->QueryInterface(IID_IUnknown, identity.put_void());
}

// The value as a double, when it converts to one.
bool AsDouble(const KQVARIANT& value, double& out)
{
    CKQVariant converted;
    if (FAILED(KQVariantChangeType(converted, &value, VT_R8)))
        return false;
    out = converted.Get().dblVal;
    return true;
}

// The time a notification's parameters carry, or 0.
double ParamsTime(const KQPARAMS* params)
{
    CKQVariant time;
    double seconds = 0.0;
    if (params && SUCCEEDED(KQParamsGetParameter(params, KQPARAM_Time, time)) && AsDouble(time.Get(), seconds))
        return seconds;
    return 0.0;
}

} // namespace

// The result of the lock is kept because the destructor may unlock only what was really locked.
CAnimationManager::CAnimationManager() : m_moduleLocked(AnimationManagerFactory::LockModule())
{
}

CAnimationManager::~CAnimationManager()
{
    // Every curve ends with the manager, whatever its use count.
    for (auto& [curve, entry] : m_curves)
        EndEntry(*entry);
    // Cleared by hand because the map would otherwise be destroyed after this body, that is, after
    // the module has been unlocked.
    m_curves.clear();
    if (m_moduleLocked)
        AnimationManagerFactory::UnlockModule();
}

// With several sink bases, IUnknown has to be answered through one fixed base, here
// IKQAnimationManager, so that the manager has a single COM identity.
STDMETHODIMP CAnimationManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQAnimationManager)
        *ppv = static_cast<IKQAnimationManager*>(this);
    else if (riid == IID_IKQPropertyNotifySink)
        *ppv = static_cast<IKQPropertyNotifySink*>(this);
    else if (riid == IID_IKQVarNotifySink)
        *ppv = static_cast<IKQVarNotifySink*>(this);
    else if (riid == IID_IKQComponentHierarchyNotifySink)
        *ppv = static_cast<IKQComponentHierarchyNotifySink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CAnimationManager::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CAnimationManager::Release()
{
    return AnimationManagerFactory::ReleaseSingle(this, m_refs);
}

// Expects the pointer that Identity returns; any other interface pointer of the object may not
// match. The index must be equal too, so curves for index 0 and index 1 of one property are
// separate entries.
CAnimationManager::Entry* CAnimationManager::FindProperty(IUnknown* identity, REFGUID property, ULONG index) const
{
    for (const auto& [curve, entry] : m_curves) {
        if (entry->kind == Kind::kProperty && entry->target == identity && entry->property == property &&
            entry->index == index)
            return entry.get();
    }
    return nullptr;
}

// Components are compared by content with KQIsEqualComponent, so the caller's structure need not
// be the one the entry was made from.
CAnimationManager::Entry* CAnimationManager::FindComponent(IUnknown* identity, const tagKQComponent& component) const
{
    for (const auto& [curve, entry] : m_curves) {
        if (entry->kind == Kind::kComponent && entry->target == identity &&
            KQIsEqualComponent(entry->component, component))
            return entry.get();
    }
    return nullptr;
}

// The identifier is the key that the entry's variable was advised with, and so the way back from a
// curve's notification to its entry.
CAnimationManager::Entry* CAnimationManager::FindById(REFGUID id) const
{
    for (const auto& [curve, entry] : m_curves) {
        if (entry->id == id)
            return entry.get();
    }
    return nullptr;
}

// Builds an entry without putting it in the map; the caller adds the property or component,
// advises the sinks and inserts it. The face returned is the IFCurve pointer that becomes both the
// map key and the caller's curve.
HRESULT CAnimationManager::NewEntry(Kind kind, IUnknown* identity, IKQVarDoubleToDouble2* variable,
                                    std::unique_ptr<Entry>& entry, ComPtr<IUnknown>& face)
{
    // A variable without a curve face cannot be handed out.
    if (HRESULT hr = variable->QueryInterface(IID_IFCurve, face.put_void()); FAILED(hr))
        return hr;
    auto made = std::make_unique<Entry>();
    if (HRESULT hr = CoCreateGuid(&made->id); FAILED(hr))
        return hr;
    made->kind = kind;
    // The entry holds plain pointers with one reference each, which EndEntry releases. They are
    // taken only after the last step that can fail, so an early return leaves no reference behind.
    identity->AddRef();
    made->target = identity;
    variable->AddRef();
    made->variable = variable;
    entry = std::move(made);
    return S_OK;
}

STDMETHODIMP CAnimationManager::GetPropertyCurve(IUnknown* object, REFGUID property, ULONG index, IUnknown** curve)
{
    if (!curve)
        return E_POINTER;
    *curve = nullptr;
    ComPtr<IUnknown> identity;
    if (HRESULT hr = Identity(object, identity); FAILED(hr))
        return hr;
    // A second request gets the same curve, not a copy. ReleaseCurve finds entries by pointer
    // value, so this relies on the variable answering IFCurve with the same pointer each time.
    if (Entry* shared = FindProperty(identity.get(), property, index)) {
        ++shared->uses;
        return shared->variable->QueryInterface(IID_IFCurve, reinterpret_cast<void**>(curve));
    }
    // Only an animatable object can take the curve as its value's source.
    ComPtr<IKQAnimation> animation;
    // The interface is only tested for here; VarChanged uses it later, when the curve gets keys
    // and must become the source.
    if (HRESULT hr = object->QueryInterface(IID_IKQAnimation, animation.put_void()); FAILED(hr))
        return hr;
    ComPtr<IKQVarDoubleToDouble2> variable;
    if (HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void());
        FAILED(hr))
        return hr;

    // The curve starts at the property's current value. It starts at 0 when the object has no
    // properties interface, the value cannot be read or it does not convert to a number.
    double start = 0.0;
    ComPtr<IKQProperties> properties;
    if (SUCCEEDED(object->QueryInterface(IID_IKQProperties, properties.put_void())) && properties) {
        CKQProperty info(KQPROPERTY_MINIMUM | KQPROPERTY_MAXIMUM);
        tagKqProperty* record = info;
        if (SUCCEEDED(properties->GetPropertyInfo(property, index, record)))
            variable->SetValueRange(record->dMinimum, record->dMaximum);
        CKQVariant value;
        if (SUCCEEDED(properties->GetValue(property, value, nullptr)))
            AsDouble(value.Get(), start);
    }
    // The curve is built before the manager advises the variable, so this step does not come back
    // as a VarChanged call.
    variable->CreateCurve(start, kStandardCurve, kBezierSegments, L"Bezier");

    std::unique_ptr<Entry> entry;
    ComPtr<IUnknown> face;
    if (HRESULT hr = NewEntry(Kind::kProperty, identity.get(), variable.get(), entry, face); FAILED(hr))
        return hr;
    entry->property = property;
    entry->index = index;
    if (properties)
        properties->Advise(this);
    // Advising must come before the insertion below, because the move leaves the local entry
    // pointer empty.
    const HRESULT advised = entry->variable->AdviseVarSink(entry->id, this);
    // The key is read from the face before detach empties it and passes its reference to the
    // caller.
    m_curves.emplace(face.get(), std::move(entry));
    *curve = face.detach();
    return advised;
}

// Shared by GetComponentCurve and AttachComponentCurve, which have already checked that the
// component has no entry. Every failure returns before the first advise, so a failed call leaves
// neither a registration nor a map entry to undo.
HRESULT CAnimationManager::RegisterComponentEntry(IUnknown* hierarchyObject, const tagKQComponent& component,
                                                  IKQVarDoubleToDouble2* variable, IUnknown** curve)
{
    ComPtr<IUnknown> identity;
    if (HRESULT hr = Identity(hierarchyObject, identity); FAILED(hr))
        return hr;
    ComPtr<IKQComponentHierarchy> hierarchy;
    if (HRESULT hr = identity->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void()); FAILED(hr))
        return hr;
    std::unique_ptr<Entry> entry;
    ComPtr<IUnknown> face;
    if (HRESULT hr = NewEntry(Kind::kComponent, identity.get(), variable, entry, face); FAILED(hr))
        return hr;
    entry->component = component;
    hierarchy->Advise(component, 0xFFFF, 0xFFFF, IID_IKQComponentHierarchyNotifySink,
                      static_cast<IKQComponentHierarchyNotifySink*>(this));
    variable->AdviseVarSink(entry->id, this);
    m_curves.emplace(face.get(), std::move(entry));
    *curve = face.detach();
    return S_OK;
}

STDMETHODIMP CAnimationManager::GetComponentCurve(IUnknown* hierarchyObject, const tagKQComponent& component,
                                                  IUnknown** curve)
{
    if (!curve)
        return E_POINTER;
    *curve = nullptr;
    ComPtr<IUnknown> identity;
    if (HRESULT hr = Identity(hierarchyObject, identity); FAILED(hr))
        return hr;
    if (Entry* shared = FindComponent(identity.get(), component)) {
        ++shared->uses;
        return shared->variable->QueryInterface(IID_IFCurve, reinterpret_cast<void**>(curve));
    }
    // Unlike a property's curve, which is built here with a range and start value, a component's
    // variable comes ready from the hierarchy helper.
    ComPtr<IKQComponentHierarchy> hierarchy;
    if (HRESULT hr = hierarchyObject->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void()); FAILED(hr))
        return hr;
    ComPtr<IKQVarDoubleToDouble2> variable;
    if (HRESULT hr =
            KQCreateCurveFromHierarchy(hierarchy.get(), component, IID_IKQVarDoubleToDouble2, variable.put_void());
        FAILED(hr))
        return hr;
    return RegisterComponentEntry(hierarchyObject, component, variable.get(), curve);
}

// Links a variable the caller already has, instead of creating one. A component that already has
// an entry is refused with E_FAIL, since its curve may be in use elsewhere and cannot be swapped
// for another variable.
STDMETHODIMP CAnimationManager::AttachComponentCurve(IUnknown* hierarchyObject, const tagKQComponent& component,
                                                     IUnknown* variableObject)
{
    ComPtr<IUnknown> identity;
    if (HRESULT hr = Identity(hierarchyObject, identity); FAILED(hr))
        return hr;
    if (!variableObject)
        return E_POINTER;
    // Both faces of the variable reach the same operations; the manager asks
    // for the one whose operations it calls.
    ComPtr<IKQVarDoubleToDouble2> variable;
    if (HRESULT hr = variableObject->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void()); FAILED(hr))
        return hr;
    if (FindComponent(identity.get(), component))
        return E_FAIL;
    ComPtr<IKQComponentHierarchy> hierarchy;
    if (HRESULT hr = hierarchyObject->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void()); FAILED(hr))
        return hr;

    // The component's own source makes way for the variable; it is kept so
    // that it can be put back when the variable cannot be registered.
    ComPtr<IKQMediaNode> removed;
    {
        ComPtr<IKQMediaNode> source;
        // Compared with S_OK rather than tested for success, because another success code means
        // that the component has no source.
        if (hierarchy->GetComponentSource(component, IID_IKQMediaNode, source.put_void()) == S_OK) {
            if (HRESULT hr = hierarchy->RemoveComponentSource(component, removed.put()); FAILED(hr))
                return hr;
            // Emptied so that the pointer can receive the result of the second query, which checks
            // that the source is really gone.
            source.reset();
            if (hierarchy->GetComponentSource(component, IID_IKQMediaNode, source.put_void()) == S_OK)
                return E_FAIL;
        }
    }

    // This reference is dropped on return, as the caller already has the variable. The entry stays
    // in the map with its own reference.
    ComPtr<IUnknown> curve;
    if (HRESULT hr = RegisterComponentEntry(hierarchyObject, component, variable.get(), curve.put()); FAILED(hr)) {
        hierarchy->SetComponentSource(component, removed.get());
        return hr;
    }
    // The component takes over the variable's value at time 0, so both sides agree from the start;
    // 0 is written when the variable cannot give a value.
    double value = 0.0;
    if (FAILED(variable->GetValueAt(0.0, &value)))
        value = 0.0;
    double time = 0.0;
    CKQVariant written(value, VT_R8);
    return hierarchy->SetComponentValue(component, &time, written, static_cast<IKQComponentHierarchyNotifySink*>(this));
}

// Undoes what registration set up: first the notifications, which need the target and variable
// alive, then the two references taken in NewEntry. The entry is unusable afterwards, and the
// caller must drop it from the map.
void CAnimationManager::EndEntry(Entry& entry)
{
    if (entry.kind == Kind::kComponent) {
        ComPtr<IKQComponentHierarchy> hierarchy;
        if (SUCCEEDED(entry.target->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())))
            hierarchy->Unadvise(entry.component, static_cast<IKQComponentHierarchyNotifySink*>(this));
    } else {
        ComPtr<IKQProperties> properties;
        if (SUCCEEDED(entry.target->QueryInterface(IID_IKQProperties, properties.put_void())))
            properties->Unadvise(this);
    }
    entry.variable->UnadviseVarSink(this);
    entry.target->Release();
    entry.variable->Release();
    entry.target = nullptr;
    entry.variable = nullptr;
}

// Expects the same IFCurve pointer that was handed out; an unknown one gives S_FALSE. Only the use
// count changes here, so the reference the caller received with the curve is still the caller's to
// release.
STDMETHODIMP CAnimationManager::ReleaseCurve(IUnknown* curve)
{
    if (!curve)
        return E_INVALIDARG;
    auto found = m_curves.find(curve);
    if (found == m_curves.end())
        return S_FALSE;
    // With two uses, the first call leaves 1 and the link stays; the second reaches 0 and goes on
    // to end it.
    if (--found->second->uses > 0)
        return S_OK;
    // Out of the map first: the unadvise calls may come back into the manager.
    std::unique_ptr<Entry> entry = std::move(found->second);
    m_curves.erase(found);
    EndEntry(*entry);
    return S_OK;
}

// Called by a variable whose curve changed. The number of keys decides how the change reaches the
// target: as a plain value without keys, as an animation source with them. An identifier whose
// entry has ended gives S_FALSE.
STDMETHODIMP CAnimationManager::VarChanged(REFGUID key, IUnknown*)
{
    Entry* entry = FindById(key);
    if (!entry)
        return S_FALSE;
    LONG keys = 0;
    if (FAILED(entry->variable->GetNumKeys(&keys)))
        return S_OK;

    // Time 0 serves for the read below because a curve without keys has the same value at all
    // times.
    if (keys <= 0) {
        // A keyless curve is a constant: its value goes into the object.
        double value = 0.0;
        if (FAILED(entry->variable->GetValueAt(0.0, &value)))
            return S_OK;
        CKQVariant written(value, VT_R8);
        if (entry->kind == Kind::kComponent) {
            ComPtr<IKQComponentHierarchy> hierarchy;
            if (SUCCEEDED(entry->target->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())))
                hierarchy->SetComponentValue(entry->component, nullptr, written,
                                             static_cast<IKQComponentHierarchyNotifySink*>(this));
        } else {
            ComPtr<IKQProperties> properties;
            if (SUCCEEDED(entry->target->QueryInterface(IID_IKQProperties, properties.put_void()))) {
                CKQIndexParam index(entry->index);
                properties->SetValue(entry->property, written, index, this);
            }
        }
        return S_OK;
    }

    // A keyed curve drives the value as its animation source.
    ComPtr<IKQMediaNode> node;
    // Runs on every notification while the curve has keys, so the source is set again after each
    // edit. Unlike in the keyless case, a failure is returned to the variable.
    if (HRESULT hr = entry->variable->QueryInterface(IID_IKQMediaNode, node.put_void()); FAILED(hr))
        return hr;
    if (entry->kind == Kind::kComponent) {
        ComPtr<IKQComponentHierarchy> hierarchy;
        if (HRESULT hr = entry->target->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void()); FAILED(hr))
            return hr;
        if (HRESULT hr = hierarchy->SetComponentSource(entry->component, node.get()); FAILED(hr))
            return hr;
    } else {
        ComPtr<IKQAnimation> animation;
        if (HRESULT hr = entry->target->QueryInterface(IID_IKQAnimation, animation.put_void()); FAILED(hr))
            return hr;
        CKQIndexParam index(entry->index);
        if (HRESULT hr = animation->SetSource(entry->property, index, node.get()); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// The new value in the notification is ignored and read again from the object further down.
// Changes of properties without a curve end early with S_OK, since the object reports all its
// properties to this sink.
STDMETHODIMP CAnimationManager::PropertyChanged(REFGUID id, const KQVARIANT*, IUnknown* source, const KQPARAMS* params,
                                                WORD)
{
    if (id == GUID_NULL)
        return S_OK;
    if (!source)
        return E_INVALIDARG;
    ComPtr<IUnknown> identity;
    if (HRESULT hr = Identity(source, identity); FAILED(hr))
        return hr;
    const ULONG index = KQGetIndexPosition(params);
    // The exact index is tried first. For example, a change without an index arrives as
    // 0xFFFFFFFF, misses a curve registered for index 0 and finds it on the second try, while a
    // change at index 2 matches only a curve for index 2.
    Entry* entry = FindProperty(identity.get(), id, index);
    // A change without an index is one of the single value.
    if (!entry && index == 0xFFFFFFFFu)
        entry = FindProperty(identity.get(), id, 0);
    if (!entry)
        return S_OK;

    ComPtr<IKQAnimation> animation;
    if (HRESULT hr = source->QueryInterface(IID_IKQAnimation, animation.put_void()); FAILED(hr))
        return hr;
    // A value driven by a source is the source's, not the object's.
    ComPtr<IUnknown> driver;
    // Once VarChanged has made a keyed curve the source, changes of the value stop here. Otherwise
    // the animated value would be written back over the curve as a constant.
    if (animation->GetSource(id, params, IID_IFCurve, driver.put_void()) == S_OK)
        return S_OK;
    ComPtr<IKQProperties> properties;
    if (FAILED(source->QueryInterface(IID_IKQProperties, properties.put_void())) || !properties)
        return S_OK;
    CKQVariant current;
    double value = 0.0;
    // If the value cannot be read or is not numeric, the curve keeps its old value and the call
    // still returns S_OK.
    if (SUCCEEDED(properties->GetValue(id, current, params)) && AsDouble(current.Get(), value))
        entry->variable->SetConstantValue(ParamsTime(params), value, static_cast<IKQVarNotifySink*>(this));
    return S_OK;
}

// The counterpart of PropertyChanged for hierarchies. Other kinds of change and components without
// a curve give S_FALSE, and a null source fails in Identity before it is used.
STDMETHODIMP CAnimationManager::ComponentChanged(const tagKQComponent& component, IUnknown* source, WORD, WORD kind,
                                                 const KQPARAMS* params)
{
    if (kind != kComponentValueChanged)
        return S_FALSE;
    ComPtr<IUnknown> identity;
    if (HRESULT hr = Identity(source, identity); FAILED(hr))
        return hr;
    Entry* entry = FindComponent(identity.get(), component);
    if (!entry)
        return S_FALSE;
    ComPtr<IKQComponentHierarchy> hierarchy;
    if (HRESULT hr = source->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void()); FAILED(hr))
        return hr;
    ComPtr<IUnknown> driver;
    const HRESULT driven = hierarchy->GetComponentSource(entry->component, IID_IKQVarDoubleToDouble, driver.put_void());
    // There are three outcomes: a failure is passed on, S_OK means a curve drives the component
    // and nothing is copied, and any other success code means no such source, so the value goes
    // into the curve.
    if (FAILED(driven))
        return driven;
    if (driven == S_OK)
        return S_OK;
    CKQVariant current;
    double value = 0.0;
    if (SUCCEEDED(hierarchy->GetComponentValue(entry->component, nullptr, current)) && AsDouble(current.Get(), value))
        entry->variable->SetConstantValue(ParamsTime(params), value, static_cast<IKQVarNotifySink*>(this));
    return S_OK;
}

} // namespace dovrik
