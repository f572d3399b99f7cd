/*
 * Builds undo events for animation sources and plays them back. The two create methods make an
 * event under the owner's lock and store it as the open event. The event's constructor reads the
 * current sources, so it has to run before the edit. An event holds its targets and its kept
 * sources in two parallel lists, where a null slot means there is no source to put back. Undo and
 * redo both run the event's Swap, and Clone copies the kept sources so that an event and its copy
 * don't share a variable.
 */
#include "animation/anim_source_undo.h"

#include "class_table.h"

#include <dovrik/anim_variable.h>

#include <corbel/animation_curves.h>
#include <corbel/component_hierarchy.h>
#include <corbel/fcurve.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/param_def.h>
#include <corbel/property.h>
#include <corbel/property_container.h>

#include <new>
#include <vector>

using platform::ComPtr;

namespace dovrik {

namespace {

using VarFace = ComPtr<IKQVarDoubleToDouble>; // the IKQVar face

// A copy of the variable without a temporary value, as its IKQVar face; null when none can be made.
VarFace CopyCommitted(IKQVarDoubleToDouble2* variable)
{
    VarFace copy;
    // A null variable skips the call and gives null, so callers pass on whatever their lookup
    // found without testing it.
    if (variable && FAILED(variable->CloneVariable(IID_IKQVar, copy.put_void(), 2)))
        copy.reset();
    return copy;
}

// A plain copy of a kept source; E_OUTOFMEMORY when it cannot be made.
HRESULT CopyKept(const VarFace& kept, VarFace& copy)
{
    copy.reset();
    // An empty slot is a valid state, so it copies to an empty slot with S_OK instead of failing
    // the whole clone.
    if (!kept)
        return S_OK;
    // Success without an object counts as failure as well; a null copy would otherwise read as "no
    // source was kept".
    if (FAILED(kept->Clone(IID_IKQVar, copy.put_void())) || !copy)
        return E_OUTOFMEMORY;
    return S_OK;
}

// A copy of an event whose kept sources are copied too; E_OUTOFMEMORY when
// the event or a kept source cannot be copied.
template <class Event> HRESULT CloneWithKept(const Event& event, const std::vector<VarFace>& kept, tagKqUndoEvent** out)
{
    *out = nullptr;
    // The events' copy constructors leave the kept list empty, and the loop below refills it in
    // order, so slot i still belongs to target i: {A, null, C} becomes {copy of A, null, copy of
    // C}.
    auto* copy = new (std::nothrow) Event(event);
    if (!copy)
        return E_OUTOFMEMORY;
    for (const auto& source : kept) {
        VarFace var;
        if (HRESULT hr = CopyKept(source, var); FAILED(hr)) {
            // Drops the half-filled copy; `out` is still null here, so the caller gets no partial
            // event.
            copy->Release();
            return hr;
        }
        copy->KeepCopy(std::move(var));
    }
    *out = copy->Header();
    return S_OK;
}

// The media node face of a kept variable, or null for an empty slot; the property swap hands that
// null straight to SetSource.
ComPtr<IKQMediaNode> NodeOf(const VarFace& var)
{
    ComPtr<IKQMediaNode> node;
    if (var)
        var->QueryInterface(IID_IKQMediaNode, node.put_void());
    return node;
}

// The event for one property, with one set of parameters, on one or more objects.
class CAnimationUndoEvent final : public CKQBaseUndo::CUndoEvent {
public:
    CAnimationUndoEvent(ULONG count, IKQAnimation** objects, const GUID& property, const KQPARAMS* params)
        : CUndoEvent(92, KQUNDO_AnimationSourceEvent), m_property(property)
    {
        KQParamsInit(&m_params);
        KQParamsCopy(&m_params, params);
        // The loop reads just the first `kept` slots, so it relies on the filter leaving the
        // accepted objects at the front of the caller's array: with a count of 3 and a result of
        // 2, slots 0 and 1 are recorded.
        const ULONG kept =
            CKQBaseUndo::FilterUndoableObjects(count, reinterpret_cast<IUnknown**>(objects), property, params);
        for (ULONG i = 0; i < kept; ++i) {
            m_objects.emplace_back(objects[i]);
            m_kept.push_back(Capture(objects[i]));
        }
    }
    // Takes over m_indirect, because the copy has to swap the same way as the original, but not
    // m_kept, which CloneWithKept fills.
    CAnimationUndoEvent(const CAnimationUndoEvent& other)
        : CUndoEvent(other), m_property(other.m_property), m_objects(other.m_objects), m_indirect(other.m_indirect)
    {
        // Each event needs its own parameters, since the destructor clears them.
        KQParamsInit(&m_params);
        KQParamsCopy(&m_params, &other.m_params);
    }

    // Fills in only the names that are still missing, so a name set earlier stays. They are read
    // from the first object and stand for the whole event.
    void Complete() override
    {
        if ((Name() && AltName()) || m_objects.empty())
            return;
        ComPtr<IKQProperties> properties;
        if (FAILED(m_objects[0]->QueryInterface(IID_IKQProperties, properties.put_void())) || !properties)
            return;
        CKQProperty info(KQPROPERTY_SHORTNAME | KQPROPERTY_LONGNAME);
        if (FAILED(properties->GetPropertyInfo(m_property, 0, info)))
            return;
        const tagKqProperty* record = info;
        if (!Name() && record->pszShortName)
            SetName(record->pszShortName);
        if (!AltName() && record->pszLongName)
            SetAltName(record->pszLongName);
    }
    HRESULT Undo() override { return Swap(); }
    HRESULT Redo() override { return Swap(); }
    HRESULT IsNecessary() override { return S_OK; }
    BOOL IsEmpty() override { return m_objects.empty(); }
    HRESULT Clone(tagKqUndoEvent** out) override { return CloneWithKept(*this, m_kept, out); }
    void KeepCopy(VarFace var) { m_kept.push_back(std::move(var)); }

protected:
    ~CAnimationUndoEvent() override { KQParamsClear(&m_params); }

private:
    // True only when the parameters carry KQPARAM_WholeAnimation as a VT_I4 of 1; a missing
    // parameter, another type or another value gives false.
    bool DirectSource() const
    {
        KQVARIANT value;
        KQVariantInit(&value);
        const bool direct = SUCCEEDED(KQParamsGetParameter(&m_params, KQPARAM_WholeAnimation, &value)) &&
                            value.vt == VT_I4 && value.lVal == 1;
        KQVariantClear(&value);
        return direct;
    }

    // Finds the variable behind the object's source and returns a copy of it. A curve is asked for
    // its variable directly. Another source is either taken as the variable itself, when
    // DirectSource says so, or searched for its innermost variable, and that last case switches
    // the event to indirect swapping.
    VarFace Capture(IKQAnimation* object)
    {
        ComPtr<IKQMediaNode> source;
        if (FAILED(object->GetSource(m_property, &m_params, IID_IKQMediaNode, source.put_void())) || !source)
            return {};
        ComPtr<IKQVarDoubleToDouble2> variable;
        ComPtr<IFCurve> curve;
        const HRESULT hr = source->QueryInterface(IID_IFCurve, curve.put_void());
        if (SUCCEEDED(hr) && curve) {
            curve->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void());
        } else if (hr == E_NOINTERFACE) {
            if (DirectSource())
                source->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void());
            else if (SUCCEEDED(KQGetInnermostPropertyNodeIfReversible(source.get(), IID_IKQVarDoubleToDouble2,
                                                                      variable.put_void())))
                m_indirect = true;
        }
        return CopyCommitted(variable.get());
    }

    // Exchanges live and kept sources, which makes it its own inverse and lets undo and redo share
    // it. If A was kept and the edit set B, undo makes A live and keeps B, and redo makes B live
    // and keeps A.
    HRESULT Swap()
    {
        HRESULT first = S_OK;
        for (size_t i = 0; i < m_objects.size(); ++i) {
            IKQAnimation* object = m_objects[i].get();
            if (m_indirect) {
                // Only the innermost variable of the chain changes places.
                ComPtr<IKQMediaNode> source;
                if (FAILED(object->GetSource(m_property, &m_params, IID_IKQMediaNode, source.put_void())) || !source)
                    continue;
                ComPtr<IKQVarDoubleToDouble2> variable;
                if (FAILED(KQGetInnermostPropertyNodeIfReversible(source.get(), IID_IKQVarDoubleToDouble2,
                                                                  variable.put_void())))
                    variable.reset();
                // The copy must be taken before the replacement below, while the chain still holds
                // the live variable.
                VarFace current = CopyCommitted(variable.get());
                if (m_kept[i])
                    KQReplaceInnermostPropertyNode(source.get(), m_kept[i].get());
                m_kept[i] = std::move(current);
                continue;
            }
            VarFace current;
            HRESULT hr = object->GetSource(m_property, &m_params, IID_IKQVar, current.put_void());
            if (SUCCEEDED(hr)) {
                hr = object->SetSource(m_property, &m_params, NodeOf(m_kept[i]).get());
                // Updated only after SetSource succeeded, so an object that refused the change
                // still has its kept source.
                if (SUCCEEDED(hr))
                    m_kept[i] = std::move(current);
            }
            // A failure doesn't stop the loop: the remaining objects are still swapped, and the
            // first error is the one reported.
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }

    KQPARAMS m_params;
    GUID m_property;
    std::vector<ComPtr<IKQAnimation>> m_objects;
    std::vector<VarFace> m_kept;
    bool m_indirect = false;
};

// The event for one component on one or more hierarchies. It has no indirect mode: whole component
// sources are removed and set.
class CAnimHierarchyUndoEvent final : public CKQBaseUndo::CUndoEvent {
public:
    CAnimHierarchyUndoEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component)
        : CUndoEvent(76, KQUNDO_AnimHierarchySourceEvent), m_component(component)
    {
        for (ULONG i = 0; i < count; ++i) {
            m_hierarchies.emplace_back(hierarchies[i]);
            ComPtr<IKQVarDoubleToDouble2> variable;
            VarFace kept;
            // Only S_OK counts as a source found; any other result, and a null hierarchy, still
            // adds an empty slot so that the indexes stay aligned.
            if (hierarchies[i] &&
                hierarchies[i]->GetComponentSource(m_component, IID_IKQVarDoubleToDouble2, variable.put_void()) == S_OK)
                kept = CopyCommitted(variable.get());
            m_kept.push_back(std::move(kept));
        }
    }
    CAnimHierarchyUndoEvent(const CAnimHierarchyUndoEvent& other)
        : CUndoEvent(other), m_component(other.m_component), m_hierarchies(other.m_hierarchies)
    {
    }

    void Complete() override
    {
        if (m_hierarchies.empty() || !m_hierarchies[0])
            return;
        // The flag picks the target: true fills the name, false the alternative name, and one that
        // is already set is skipped.
        const std::pair<const GUID*, bool> names[] = {{&KQATTR_ShortName, true}, {&KQATTR_LongName, false}};
        for (const auto& [attribute, first] : names) {
            if (first ? Name() != nullptr : AltName() != nullptr)
                continue;
            KQVARIANT value;
            KQVariantInit(&value);
            if (m_hierarchies[0]->GetComponentAttribute(m_component, *attribute, &value) == S_OK &&
                value.vt == VT_BSTR && value.bstrVal)
                first ? SetName(value.bstrVal) : SetAltName(value.bstrVal);
            KQVariantClear(&value);
        }
    }
    HRESULT Undo() override { return Swap(); }
    HRESULT Redo() override { return Swap(); }
    HRESULT IsNecessary() override { return S_OK; }
    BOOL IsEmpty() override { return m_hierarchies.empty(); }
    HRESULT Clone(tagKqUndoEvent** out) override { return CloneWithKept(*this, m_kept, out); }
    void KeepCopy(VarFace var) { m_kept.push_back(std::move(var)); }

private:
    // Removes the live source of each hierarchy, sets the kept one and keeps a copy of what was
    // removed.
    HRESULT Swap()
    {
        HRESULT first = S_OK;
        for (size_t i = 0; i < m_hierarchies.size(); ++i) {
            IKQComponentHierarchy* hierarchy = m_hierarchies[i].get();
            ComPtr<IKQMediaNode> current;
            HRESULT hr = hierarchy->RemoveComponentSource(m_component, current.put());
            // With an empty slot the removal alone is the swap, and the component ends up without
            // a source, as it was when the slot was filled.
            if (SUCCEEDED(hr) && m_kept[i])
                hr = hierarchy->SetComponentSource(m_component, NodeOf(m_kept[i]).get());
            if (SUCCEEDED(hr)) {
                // Emptied first, so that a component which had no live source leaves an empty slot
                // for the next swap.
                m_kept[i].reset();
                VarFace currentVar;
                if (current && SUCCEEDED(first) &&
                    SUCCEEDED(current->QueryInterface(IID_IKQVar, currentVar.put_void())) && currentVar)
                    CopyKept(currentVar, m_kept[i]);
            }
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }

    tagKQComponent m_component;
    std::vector<ComPtr<IKQComponentHierarchy>> m_hierarchies;
    std::vector<VarFace> m_kept;
};

} // namespace

CKQAnimationUndo::CKQAnimationUndo() : m_moduleLocked(AnimationUndoFactory::LockModule())
{
}

CKQAnimationUndo::~CKQAnimationUndo()
{
    // Balances the constructor's lock, and only if that lock was reported as taken.
    if (m_moduleLocked)
        AnimationUndoFactory::UnlockModule();
}

STDMETHODIMP CKQAnimationUndo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = riid == IID_IKQAnimationUndo       ? static_cast<IUnknown*>(&m_animation)
                     : riid == IID_IKQAnimHierarchyUndo ? static_cast<IUnknown*>(&m_hierarchy)
                                                        : nullptr;
    // Everything but the two event interfaces, IUnknown included, is answered by the base class.
    if (!face)
        return CKQBaseUndo::QueryInterface(riid, ppv);
    *ppv = face;
    AddRef();
    return S_OK;
}

HRESULT CKQAnimationUndo::CreatePropertyEvent(ULONG count, IKQAnimation** objects, const GUID* property,
                                              const KQPARAMS* params, tagKqUndoEvent** out)
{
    if (!out || !objects || !params || !property)
        return E_POINTER;
    *out = nullptr;
    // Held over both the test for an open event and the storing of the new one, so two threads
    // can't both pass the test. Only one event may be open at a time.
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* event = new (std::nothrow) CAnimationUndoEvent(count, objects, *property, params);
    return event ? StoreOpenEvent(event, out) : E_OUTOFMEMORY;
}

HRESULT CKQAnimationUndo::CreateHierarchyEvent(ULONG count, IKQComponentHierarchy** hierarchies,
                                               const tagKQComponent* component, tagKqUndoEvent** out)
{
    if (!out || !hierarchies || !component)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* event = new (std::nothrow) CAnimHierarchyUndoEvent(count, hierarchies, *component);
    return event ? StoreOpenEvent(event, out) : E_OUTOFMEMORY;
}

} // namespace dovrik
