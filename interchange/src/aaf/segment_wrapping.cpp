// Wrapping the AAF objects met inside mobs, and the enumerators of slots,
// segments and components.
#include "tessel/aaf/segments.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"

namespace KA {

namespace {

// Concrete types for CreateAndQuery; all behaviour sits in the classes they derive from.
class EnumSlotsObject final : public EnumSlots {};
class EnumSegmentsObject final : public EnumSegments {};
class EnumComponentsObject final : public EnumComponents {};

} // namespace

// Tells a new child which slot and which parent component it lies in, worked out from the object
// that created it. A creator that is a component with slot S gives the child S and itself as
// parent. One that merely carries links, such as an enumerator holding slot S and parent P, passes
// on S and P unchanged.
HRESULT SetOwnerLinks(HJ::ObjectIF* creator, HJ::MobObjectIF* child)
{
    if (!creator || !child)
        return E_POINTER;
    HJ::IFPtr<HJ::TimelineSlotIF> ownerSlot;
    HJ::IFPtr<HJ::ComponentIF> parent;
    if (auto mobObject = AskFor<HJ::MobObjectIF>(creator, HJ::IID_MobObjectIF)) {
        HJ::TimelineSlotIF* slot = nullptr;
        HJ::ComponentIF* component = nullptr;
        // The getters hand back a counted reference. The smart pointer takes its own, so the one
        // received is released at once.
        if (SUCCEEDED(mobObject->GetOwnerSlot(&slot)) && slot) {
            ownerSlot = slot;
            static_cast<HJ::UnknownIF*>(slot)->Release();
        }
        if (SUCCEEDED(mobObject->GetParentComponent(&component)) && component) {
            parent = component;
            static_cast<HJ::UnknownIF*>(component)->Release();
        }
    } else {
        // A creator without links of its own may be the slot itself; if it is not, the child gets
        // no owner slot.
        ownerSlot = AskFor<HJ::TimelineSlotIF>(creator, HJ::IID_TimelineSlotIF);
    }
    // This must follow the copying of links, since a creator that is a component replaces its own
    // parent as the child's parent.
    if (auto component = AskFor<HJ::ComponentIF>(creator, HJ::IID_ComponentIF))
        parent = component;
    // Both setters also run with null pointers, which clears any link the creator cannot supply.
    if (FAILED(child->SetOwnerSlot(ownerSlot.get())) || FAILED(child->SetParentComponent(parent.get())))
        return E_FAIL;
    return S_OK;
}

// Picks the wrapper by asking the AAF object for one interface after another; the first match
// wins, so the order counts. Adding a type means placing it before any more general interface that
// it also answers.
HRESULT CreateSegment(Object* creator, IUnknown* segment, HJ::SegmentIF** out, bool unwrap)
{
    if (!creator || !out)
        return E_POINTER;
    *out = nullptr;
    if (!segment)
        return E_POINTER;
    const GUID& iid = HJ::IID_SegmentIF;
    // Must come before the test for IAAFSourceReference: a source clip is also a source reference
    // in AAF and would otherwise be wrapped as the general SourceRef.
    if (Answers<IAAFSourceClip>(segment))
        return MakeWrapper<SourceClip>(creator, segment, iid, out);
    if (Answers<IAAFPulldown>(segment))
        return MakeWrapper<Pulldown>(creator, segment, iid, out);
    if (Answers<IAAFNestedScope>(segment))
        return MakeWrapper<NestedScope>(creator, segment, iid, out);
    if (Answers<IAAFOperationGroup>(segment))
        return MakeWrapper<OperationGroup>(creator, segment, iid, out);
    if (auto sequence = QueryAAF<IAAFSequence>(segment)) {
        aafUInt32 count = 0;
        // With unwrap set, a sequence of exactly one component is replaced by that component: a
        // sequence holding one clip comes out as the clip, while one holding two stays a sequence.
        // If the count cannot be read, the sequence is wrapped as it is.
        if (unwrap && SUCCEEDED(sequence->CountComponents(&count)) && count == 1) {
            platform::ComPtr<IAAFComponent> only;
            HRESULT hr = sequence->GetComponentAt(0, only.put());
            if (FAILED(hr))
                return hr;
            HJ::ComponentIF* component = nullptr;
            // CreateComponent calls back into CreateSegment with unwrap set, so nested single
            // sequences collapse down to the innermost component.
            if (FAILED(hr = CreateComponent(creator, only.get(), &component)))
                return hr;
            // The query gives the caller a reference of its own, after which the temporary one is
            // dropped. A lone component that is not a segment ends as E_UNEXPECTED.
            hr = component->QueryInterface(HJ::IID_SegmentIF, reinterpret_cast<void**>(out));
            component->Release();
            return FAILED(hr) ? E_UNEXPECTED : hr;
        }
        return MakeWrapper<Sequence>(creator, segment, iid, out);
    }
    if (Answers<IAAFFiller>(segment))
        return MakeWrapper<Filler>(creator, segment, iid, out);
    if (Answers<IAAFSourceReference>(segment))
        return MakeWrapper<SourceRef>(creator, segment, iid, out);
    if (Answers<IAAFScopeReference>(segment))
        return MakeWrapper<ScopeRef>(creator, segment, iid, out);
    if (Answers<IAAFSelector>(segment))
        return MakeWrapper<Selector>(creator, segment, iid, out);
    if (Answers<IAAFEssenceGroup>(segment))
        return MakeWrapper<EssenceGroup>(creator, segment, iid, out);
    if (Answers<IAAFTimecode>(segment))
        return MakeWrapper<Timecode>(creator, segment, iid, out);
    if (Answers<IAAFEdgecode>(segment))
        return MakeWrapper<Edgecode>(creator, segment, iid, out);
    return E_UNEXPECTED;
}

// Segments go through CreateSegment with unwrapping on, so a component that is a one-item sequence
// comes back as its item. A transition is not a segment in AAF and needs its own branch; anything
// else is refused.
HRESULT CreateComponent(Object* creator, IUnknown* component, HJ::ComponentIF** out)
{
    if (!creator || !out)
        return E_POINTER;
    *out = nullptr;
    if (!component)
        return E_POINTER;
    if (auto segment = QueryAAF<IAAFSegment>(component)) {
        HJ::SegmentIF* wrapped = nullptr;
        const HRESULT hr = CreateSegment(creator, segment.get(), &wrapped, true);
        if (FAILED(hr))
            return hr;
        *out = wrapped;
        return hr;
    }
    if (Answers<IAAFTransition>(component))
        return MakeWrapper<Transition>(creator, component, HJ::IID_ComponentIF, out);
    return E_UNEXPECTED;
}

HRESULT WrapSlot(Object* creator, IUnknown* slot, HJ::SlotIF** out)
{
    if (Answers<IAAFTimelineMobSlot>(slot))
        return MakeWrapper<TimelineSlot>(creator, slot, HJ::IID_SlotIF, out);
    // Every slot that is not a timeline slot ends up here, with no further test of its type.
    return MakeWrapper<EventSlot>(creator, slot, HJ::IID_SlotIF, out);
}

HRESULT WrapEnumSlots(Object* creator, IUnknown* slots, HJ::EnumSlotsIF** out)
{
    return MakeWrapper<EnumSlots>(creator, slots, HJ::IID_EnumSlotsIF, out);
}

HRESULT WrapEnumSegments(Object* creator, IUnknown* segments, HJ::EnumSegmentsIF** out)
{
    return MakeWrapper<EnumSegments>(creator, segments, HJ::IID_EnumSegmentsIF, out);
}

HRESULT WrapEnumComponents(Object* creator, IUnknown* components, HJ::EnumComponentsIF** out)
{
    return MakeWrapper<EnumComponents>(creator, components, HJ::IID_EnumComponentsIF, out);
}

// ---- enumerators ----------------------------------------------------------

HRESULT EnumSlots::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<EnumSlotsObject>(iid, out);
}

HRESULT EnumSlots::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EnumSlotsIF) {
        *out = static_cast<HJ::EnumSlotsIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

// Until this has succeeded m_enum is empty, and both Reset and NextOne answer E_UNEXPECTED.
HRESULT EnumSlots::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(aafObject, container);
    if (FAILED(hr))
        return hr;
    m_enum = QueryAAF<IEnumAAFMobSlots>(aafObject, &hr);
    return hr;
}

HRESULT EnumSlots::Reset()
{
    return m_enum ? m_enum->Reset() : E_UNEXPECTED;
}

HRESULT EnumSlots::NextOne(HJ::SlotIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_enum)
        return E_UNEXPECTED;
    // Given a timeline slot, an event slot and another timeline slot, two calls return the first
    // and the third. The end of the list arrives as a failure code from the AAF enumerator, which
    // also ends this loop and leaves the output untouched.
    for (;;) {
        platform::ComPtr<IAAFMobSlot> slot;
        HRESULT hr = m_enum->NextOne(slot.put());
        if (FAILED(hr))
            return hr;
        // Only timeline slots are listed.
        if (!Answers<IAAFTimelineMobSlot>(slot.get()))
            continue;
        HJ::SlotIF* wrapped = nullptr;
        if (FAILED(hr = WrapSlot(this, slot.get(), &wrapped)))
            return hr;
        // The slot learns its mob from the enumerator, so SetMob has to be called before the first
        // NextOne; otherwise slots are handed out with a null mob.
        wrapped->SetMob(m_mob.get());
        *out = wrapped;
        return S_OK;
    }
}

HRESULT EnumSlots::SetMob(HJ::MobIF* mob)
{
    m_mob = mob;
    return S_OK;
}

HRESULT EnumSlots::GetMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_mob.get();
    // Having no mob is a valid state, returned as null with S_OK. Otherwise the caller receives a
    // reference it must release.
    if (*out)
        static_cast<HJ::UnknownIF*>(*out)->AddRef();
    return S_OK;
}

HRESULT EnumSegments::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<EnumSegmentsObject>(iid, out);
}

HRESULT EnumSegments::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EnumSegmentsIF) {
        *out = static_cast<HJ::EnumSegmentsIF*>(this);
        AddRef();
        return S_OK;
    }
    return MobObject::QueryInterface(iid, out);
}

HRESULT EnumSegments::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(aafObject, container);
    if (FAILED(hr))
        return hr;
    m_enum = QueryAAF<IEnumAAFSegments>(aafObject, &hr);
    return hr;
}

HRESULT EnumSegments::Reset()
{
    return m_enum ? m_enum->Reset() : E_UNEXPECTED;
}

HRESULT EnumSegments::NextOne(HJ::SegmentIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_enum)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFSegment> segment;
    const HRESULT hr = m_enum->NextOne(segment.put());
    if (FAILED(hr))
        return hr;
    // The enumerator passes itself as the creator, and single-component sequences are unwrapped,
    // so the caller may get a segment of another type than the file stores at this place.
    return CreateSegment(this, segment.get(), out, true);
}

HRESULT EnumComponents::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<EnumComponentsObject>(iid, out);
}

HRESULT EnumComponents::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EnumComponentsIF) {
        *out = static_cast<HJ::EnumComponentsIF*>(this);
        AddRef();
        return S_OK;
    }
    return MobObject::QueryInterface(iid, out);
}

HRESULT EnumComponents::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(aafObject, container);
    if (FAILED(hr))
        return hr;
    m_enum = QueryAAF<IEnumAAFComponents>(aafObject, &hr);
    return hr;
}

HRESULT EnumComponents::Reset()
{
    return m_enum ? m_enum->Reset() : E_UNEXPECTED;
}

HRESULT EnumComponents::NextOne(HJ::ComponentIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_enum)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFComponent> component;
    const HRESULT hr = m_enum->NextOne(component.put());
    if (FAILED(hr))
        return hr;
    // Unlike the segment enumerator, this one also yields transitions. A component of an unknown
    // type fails the call, though the AAF enumerator has already moved past it.
    return CreateComponent(this, component.get(), out);
}

} // namespace KA
