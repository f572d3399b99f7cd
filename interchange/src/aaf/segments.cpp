// The structural segments (sequence, selector, essence group, nested scope,
// scope and source references, filler) and transitions.
#include "tessel/aaf/segments.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"
#include "tessel/aaf/extension_properties.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

// The leaf classes are empty: the behaviour sits in their bases, and each leaf exists to be named
// by the matching CreateInstance, which passes it to CreateAndQuery. A new segment kind needs its
// own leaf and factory in the same way.
class SequenceObject final : public Sequence {};
class SelectorObject final : public Selector {};
class EssenceGroupObject final : public EssenceGroup {};
class NestedScopeObject final : public NestedScope {};
class ScopeRefObject final : public ScopeRef {};
class SourceRefObject final : public SourceRef {};
class FillerObject final : public Filler {};
class TransitionObject final : public Transition {};

// Wraps an AAF segment and hands it out as the interface `iid`.
HRESULT HandOutSegmentAs(Object* creator, IUnknown* segment, bool unwrap, const GUID& iid, void** out)
{
    // CreateSegment returns the wrapper with one reference. QueryInterface takes a second one for
    // the caller, so the first is released on both outcomes. If the interface is refused, out
    // gains no reference and this release gives up the only one held here.
    HJ::SegmentIF* wrapped = nullptr;
    HRESULT hr = CreateSegment(creator, segment, &wrapped, unwrap);
    if (FAILED(hr))
        return hr;
    hr = wrapped->QueryInterface(iid, out);
    wrapped->Release();
    return hr;
}

} // namespace

// Stores a mob ID in the object's kFxTreeProperty. AAF sets such properties through typed values,
// so the property is looked up in the object's class and the mob ID type in its dictionary, then a
// record value is built from the bytes and set. If the class does not know the property, the
// lookup fails and nothing is written.
HRESULT SetFxTreeOf(IAAFObject* object, const HJ::MobID& id)
{
    if (!object)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> classDef;
    platform::ComPtr<IAAFPropertyDef> property;
    platform::ComPtr<IAAFDictionary> dictionary;
    platform::ComPtr<IAAFTypeDef> type;
    HRESULT hr = S_OK;
    // The property lookup needs classDef and the type lookup needs dictionary, so the
    // short-circuit keeps a call from running on a pointer that was not filled. hr holds the code
    // of the step that stopped the chain.
    if (FAILED(hr = object->GetDefinition(classDef.put())) ||
        FAILED(hr = classDef->LookupPropertyDef(kFxTreeProperty, property.put())) ||
        FAILED(hr = object->GetDictionary(dictionary.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_MobIDType, type.put())))
        return hr;
    auto record = QueryAAF<IAAFTypeDefRecord>(type.get(), &hr);
    if (FAILED(hr))
        return hr;
    // The record value is built from raw memory, so the ID is first put into the plain AAF
    // structure whose address and size are passed on.
    aafMobID_t value = id;
    platform::ComPtr<IAAFPropertyValue> propertyValue;
    if (FAILED(hr = record->CreateValueFromStruct(reinterpret_cast<aafMemPtr_t>(&value), sizeof value,
                                                  propertyValue.put())))
        return hr;
    return object->SetPropertyValue(property.get(), propertyValue.get());
}

// Reads back what SetFxTreeOf stores. It answers S_OK with the ID, S_FALSE when the object lacks
// the property, or a failure code. Out is written only on S_OK, so a caller that tests with
// SUCCEEDED alone would take S_FALSE for a value it did not receive.
HRESULT GetFxTreeOf(IAAFObject* object, HJ::MobID* out)
{
    if (!out)
        return E_POINTER;
    if (!object)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFClassDef> classDef;
    platform::ComPtr<IAAFPropertyDef> property;
    HRESULT hr = S_OK;
    if (FAILED(hr = object->GetDefinition(classDef.put())) ||
        FAILED(hr = classDef->LookupPropertyDef(kFxTreeProperty, property.put())))
        return hr;
    platform::ComPtr<IAAFPropertyValue> value;
    hr = object->GetPropertyValue(property.get(), value.put());
    if (hr == kPropertyNotPresent)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    // The type comes from the stored value itself, so no dictionary lookup is needed. A value
    // whose type is not a record fails at the query below.
    platform::ComPtr<IAAFTypeDef> type;
    if (FAILED(hr = value->GetType(type.put())))
        return hr;
    auto record = QueryAAF<IAAFTypeDefRecord>(type.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafMobID_t id{};
    if (FAILED(hr = record->GetStruct(value.get(), reinterpret_cast<aafMemPtr_t>(&id), sizeof id)))
        return hr;
    *out = HJ::MobID(id);
    return S_OK;
}

// ---- sequences ------------------------------------------------------------

HRESULT Sequence::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<SequenceObject>(iid, out);
}

HRESULT Sequence::GetComponents(HJ::EnumComponentsIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    platform::ComPtr<IEnumAAFComponents> components;
    const HRESULT hr = m_held->GetComponents(components.put());
    if (FAILED(hr))
        return hr;
    return WrapEnumComponents(this, components.get(), out);
}

// No range check is made here: an index past the end is answered with AAF's own failure code, and
// out is then left as it was.
HRESULT Sequence::GetComponentAt(ULONG index, HJ::ComponentIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFComponent> component;
    const HRESULT hr = m_held->GetComponentAt(index, component.put());
    if (FAILED(hr))
        return hr;
    return CreateComponent(this, component.get(), out);
}

HRESULT Sequence::CountComponents(ULONG* out)
{
    return ReadHeld<aafUInt32>(&IAAFSequence::CountComponents, out);
}

// The held sequence knows nothing of the HJ interfaces, so what gets appended is the AAF object
// behind the wrapper, requested as IAAFComponent.
HRESULT Sequence::AppendComponent(HJ::ComponentIF* component)
{
    return AddInternalTo<IAAFComponent>(m_held, &IAAFSequence::AppendComponent, component);
}

// ---- selectors ------------------------------------------------------------

HRESULT Selector::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<SelectorObject>(iid, out);
}

HRESULT Selector::GetSelectedSegment(HJ::SegmentIF** out)
{
    return WrapHeldSegment(&IAAFSelector::GetSelectedSegment, out);
}

HRESULT Selector::GetNumAlternateSegments(LONG* out)
{
    return ReadHeld<aafInt32>(&IAAFSelector::GetNumAlternateSegments, out);
}

// Enumerates the alternates only; the selected segment is not among them and has to be fetched
// with GetSelectedSegment.
HRESULT Selector::GetAlternateSegments(HJ::EnumSegmentsIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    platform::ComPtr<IEnumAAFSegments> segments;
    const HRESULT hr = m_held->EnumAlternateSegments(segments.put());
    if (FAILED(hr))
        return hr;
    return WrapEnumSegments(this, segments.get(), out);
}

// ---- essence groups -------------------------------------------------------

HRESULT EssenceGroup::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<EssenceGroupObject>(iid, out);
}

// The essence group methods answer E_POINTER both for a null argument and when no AAF object is
// held, whereas Sequence::GetComponents reports the second case as E_UNEXPECTED.
HRESULT EssenceGroup::CountChoices(ULONG* out)
{
    if (!out || !m_held)
        return E_POINTER;
    aafUInt32 count = 0;
    const HRESULT hr = m_held->CountChoices(&count);
    if (SUCCEEDED(hr))
        *out = count;
    return hr;
}

HRESULT EssenceGroup::GetChoiceAt(ULONG index, HJ::SegmentIF** out)
{
    if (!out || !m_held)
        return E_POINTER;
    platform::ComPtr<IAAFSegment> choice;
    const HRESULT hr = m_held->GetChoiceAt(index, choice.put());
    if (FAILED(hr))
        return hr;
    // Unwrapping is on, so the result may be simpler than the stored choice, for instance the lone
    // component of a one-component sequence.
    return CreateSegment(this, choice.get(), out, true);
}

HRESULT EssenceGroup::AppendChoice(HJ::SegmentIF* choice)
{
    if (!choice || !m_held)
        return E_POINTER;
    platform::ComPtr<IAAFSegment> aaf;
    // A wrapper with no AAF segment behind it fails here, before the group is changed.
    const HRESULT hr = InternalAs(choice, aaf);
    if (FAILED(hr))
        return hr;
    return m_held->AppendChoice(aaf.get());
}

// ---- nested scopes and references -----------------------------------------

HRESULT NestedScope::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<NestedScopeObject>(iid, out);
}

HRESULT NestedScope::GetSegments(HJ::EnumSegmentsIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    platform::ComPtr<IEnumAAFSegments> segments;
    const HRESULT hr = m_held->GetSegments(segments.put());
    if (FAILED(hr))
        return hr;
    return WrapEnumSegments(this, segments.get(), out);
}

HRESULT NestedScope::AppendSegment(HJ::SegmentIF* segment)
{
    return AddInternalTo<IAAFSegment>(m_held, &IAAFNestedScope::AppendSegment, segment);
}

HRESULT ScopeRef::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<ScopeRefObject>(iid, out);
}

HRESULT ScopeRef::GetRelativeScope(ULONG* out)
{
    return ReadHeld<aafUInt32>(&IAAFScopeReference::GetRelativeScope, out);
}

HRESULT ScopeRef::GetRelativeSlot(ULONG* out)
{
    return ReadHeld<aafUInt32>(&IAAFScopeReference::GetRelativeSlot, out);
}

HRESULT SourceRef::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<SourceRefObject>(iid, out);
}

// Resolves the reference in two steps: the mob ID is read from the held AAF object and then looked
// up in the container. The container is tested first, so its absence is reported before that of
// the AAF object.
HRESULT SourceRef::LookupSourceMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    // A null container may come with a success code. That case becomes E_POINTER, so the call does
    // not report success with nothing looked up.
    if (!container)
        return FAILED(hr) ? hr : E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    aafMobID_t id{};
    if (FAILED(hr = m_held->GetSourceID(&id)))
        return hr;
    return container->GetMob(HJ::MobID(id), out);
}

// The mob and slot IDs come from the held reference, the timecode from the slot that owns it.
// Everything is gathered in locals first, so out is either filled completely or not touched.
HRESULT SourceRef::GetSourcePosition(HJ::SourcePosition* out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    aafMobID_t id{};
    aafSlotID_t slotID = 0;
    HRESULT hr = S_OK;
    if (FAILED(hr = m_held->GetSourceID(&id)) || FAILED(hr = m_held->GetSourceMobSlotID(&slotID)))
        return hr;
    HJ::TimelineSlotIF* raw = nullptr;
    if (FAILED(hr = GetOwnerSlot(&raw)))
        return hr;
    // A successful call may still yield no slot, and the next steps would go through a null
    // pointer.
    if (!raw)
        return E_FAIL;
    // The smart pointer holds a reference of its own, so the one received from GetOwnerSlot is
    // given back at once and the slot stays alive until return.
    HJ::IFPtr<HJ::TimelineSlotIF> slot(raw);
    static_cast<HJ::UnknownIF*>(raw)->Release();
    HJ::TimeCode start;
    if (FAILED(hr = slot->GetEditRateTimecode(&start)))
        return hr;
    out->mobID = HJ::MobID(id);
    out->slotID = slotID;
    out->start = start;
    return S_OK;
}

// ---- fillers --------------------------------------------------------------

HRESULT Filler::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<FillerObject>(iid, out);
}

HRESULT Filler::SetFxTree(const HJ::MobID& id)
{
    if (!m_held)
        return E_UNEXPECTED;
    // The queried pointer is a temporary that lives to the end of the full expression, so the raw
    // pointer stays valid during the call. A query that yields null ends as E_POINTER from
    // SetFxTreeOf.
    return SetFxTreeOf(QueryAAF<IAAFObject>(m_held.get()).get(), id);
}

HRESULT Filler::GetFxTree(HJ::MobID* out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    // A query that yields null ends as E_UNEXPECTED here, while S_FALSE means that the filler has
    // no such property.
    return GetFxTreeOf(QueryAAF<IAAFObject>(m_held.get()).get(), out);
}

// ---- effects --------------------------------------------------------------

HRESULT OperationGroup::AppendInputSegment(HJ::SegmentIF* segment)
{
    return AddInternalTo<IAAFSegment>(m_held, &IAAFOperationGroup::AppendInputSegment, segment);
}

HRESULT OperationGroup::CountInputSegments(ULONG* out)
{
    return ReadHeld<aafUInt32>(&IAAFOperationGroup::CountSourceSegments, out);
}

// An effect without a rendering answers the library's failure; a rendering
// that is not a source clip is not one the walks can follow.
HRESULT OperationGroup::GetRender(HJ::SourceClipIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_held)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFSourceReference> render;
    HRESULT hr = m_held->GetRender(render.put());
    if (FAILED(hr))
        return hr;
    // The query's own code is replaced by E_UNEXPECTED, whereas a failure of GetRender above is
    // passed on unchanged.
    auto clip = QueryAAF<IAAFSourceClip>(render.get(), &hr);
    if (FAILED(hr))
        return E_UNEXPECTED;
    // Unwrapping is off, so the clip is handed out as it is stored. The IID must match the type of
    // out, because the cast to void** removes the compiler's check.
    return HandOutSegmentAs(this, clip.get(), false, HJ::IID_SourceClipIF, reinterpret_cast<void**>(out));
}

HRESULT OperationGroup::IsTimeWarp(BOOL* out)
{
    return ReadHeld<aafBoolean_t>(&IAAFOperationGroup::IsATimeWarp, out);
}

// ---- transitions ----------------------------------------------------------

HRESULT Transition::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<TransitionObject>(iid, out);
}

HRESULT Transition::GetOperationGroup(HJ::OperationGroupIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFOperationGroup> group;
    HRESULT hr = m_held->GetOperationGroup(group.put());
    if (FAILED(hr))
        return hr;
    // CreateSegment is given segments, so the group is first asked for its IAAFSegment side, and
    // the finished wrapper is then asked for OperationGroupIF.
    auto segment = QueryAAF<IAAFSegment>(group.get(), &hr);
    if (FAILED(hr))
        return hr;
    return HandOutSegmentAs(this, segment.get(), true, HJ::IID_OperationGroupIF, reinterpret_cast<void**>(out));
}

} // namespace KA
