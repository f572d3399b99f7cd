// The container's factories of slots and segments: each creates the AAF
// object through the file's dictionary, wraps it and hands out the wrapper,
// only when every step succeeded.
#include "tessel/aaf/container.h"
#include "tessel/aaf/segments.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

// The legacy data definition of a component kind; other kinds have none.
HRESULT DataDefinitionOfKind(IAAFDictionary* dictionary, LONG kind, platform::ComPtr<IAAFDataDef>& out)
{
    // The order of this table is the meaning of the kind numbers used by all the factories below:
    // 0 is picture, 1 is sound and 2 is timecode.
    static const aafUID_t kinds[] = {kAAFDataDef_LegacyPicture, kAAFDataDef_LegacySound,
                                     kAAFDataDef_LegacyTimecode};
    // Tested before the table is indexed, and before the dictionary, so a wrong kind gives
    // E_UNEXPECTED even when there is no dictionary.
    if (kind < 0 || kind > 2)
        return E_UNEXPECTED;
    if (!dictionary)
        return E_FAIL;
    return dictionary->LookupDataDef(kinds[kind], out.put());
}

// A new AAF object of `aafClass` answering `I`.
template <typename I> HRESULT CreateAAF(IAAFDictionary* dictionary, const aafUID_t& aafClass, platform::ComPtr<I>& out)
{
    if (!dictionary)
        return E_FAIL;
    // The interface identifier is derived from the pointer's own type, so the object returned
    // always matches what the smart pointer expects.
    return dictionary->CreateInstance(aafClass, AAFInterfaceID<I>::value, reinterpret_cast<IUnknown**>(out.put()));
}

// Data definition and length of a new component.
HRESULT SetKindAndLength(IUnknown* object, IAAFDataDef* definition, LONGLONG length)
{
    // Both setters belong to IAAFComponent, so this serves every AAF class that answers it,
    // whatever interface the caller holds.
    HRESULT hr = S_OK;
    auto component = QueryAAF<IAAFComponent>(object, &hr);
    if (FAILED(hr) || FAILED(hr = component->SetDataDef(definition)))
        return hr;
    return component->SetLength(length);
}

// A new component of `aafClass` answering `AAF`, of a data kind and a length,
// wrapped as `Wrapper`.
template <typename Wrapper, typename AAF, typename IF>
HRESULT MakeKindComponent(Object* container, IAAFDictionary* dictionary, const aafUID_t& aafClass, LONG kind,
                          LONGLONG length, const GUID& iid, IF** out)
{
    // The output is cleared before anything can fail, so a caller never sees a stale pointer after
    // an error. The kind is resolved before the AAF object is made, which means a bad kind creates
    // nothing.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFDataDef> definition;
    HRESULT hr = DataDefinitionOfKind(dictionary, kind, definition);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<AAF> object;
    if (FAILED(hr = CreateAAF(dictionary, aafClass, object)) ||
        FAILED(hr = SetKindAndLength(object.get(), definition.get(), length)))
        return hr;
    // The wrapper comes last, once the object has its data definition and length. The local smart
    // pointers drop their own references on return.
    return MakeWrapper<Wrapper>(container, object.get(), iid, out);
}

} // namespace

HRESULT Container::CreateTimelineSlot(HJ::Rational editRate, LONGLONG origin, HJ::TimelineSlotIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A slot counts its positions in frames of this rate: it must have some.
    if (editRate.denominator <= 0)
        return E_UNEXPECTED;
    // The slot gets just its rate and origin here; no segment is attached to it yet.
    platform::ComPtr<IAAFTimelineMobSlot> slot;
    HRESULT hr = CreateAAF(m_dictionary.get(), kAAFClassID_TimelineMobSlot, slot);
    if (FAILED(hr) || FAILED(hr = slot->SetEditRate({editRate.numerator, editRate.denominator})) ||
        FAILED(hr = slot->SetOrigin(origin)))
        return hr;
    return MakeWrapper<TimelineSlot>(this, slot.get(), HJ::IID_TimelineSlotIF, out);
}

HRESULT Container::CreateSequence(LONG kind, HJ::SequenceIF** out)
{
    // A sequence starts with no components, so its length starts at 0.
    return MakeKindComponent<Sequence, IAAFSequence>(this, m_dictionary.get(), kAAFClassID_Sequence, kind, 0,
                                                     HJ::IID_SequenceIF, out);
}

HRESULT Container::CreateFiller(LONG kind, LONGLONG length, HJ::FillerIF** out)
{
    return MakeKindComponent<Filler, IAAFFiller>(this, m_dictionary.get(), kAAFClassID_Filler, kind, length,
                                                 HJ::IID_FillerIF, out);
}

// Does not use MakeKindComponent, because a source clip takes its data definition, length and
// source reference in a single Initialize call.
HRESULT Container::CreateSourceClip(LONG kind, LONGLONG length, const HJ::SourcePosition& position,
                                    HJ::SourceClipIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFDataDef> definition;
    HRESULT hr = DataDefinitionOfKind(m_dictionary.get(), kind, definition);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFSourceClip> clip;
    if (FAILED(hr = CreateAAF(m_dictionary.get(), kAAFClassID_SourceClip, clip)))
        return hr;
    // AAF wants the start as a plain position, so the time object is reduced to its number, next
    // to the mob and slot it counts in.
    const aafSourceRef_t reference{position.mobID, position.slotID, position.start.Position()};
    if (FAILED(hr = clip->Initialize(definition.get(), length, reference)))
        return hr;
    return MakeWrapper<SourceClip>(this, clip.get(), HJ::IID_SourceClipIF, out);
}

HRESULT Container::CreateScopeRef(LONG kind, LONGLONG length, LONG relativeScope, LONG relativeSlot,
                                  HJ::ScopeRefIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFDataDef> definition;
    HRESULT hr = DataDefinitionOfKind(m_dictionary.get(), kind, definition);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFScopeReference> reference;
    // Initialize of a scope reference takes no length, so that is set afterwards through the
    // component interface. Both relative numbers must not be negative, since AAF holds them
    // unsigned.
    if (FAILED(hr = CreateAAF(m_dictionary.get(), kAAFClassID_ScopeReference, reference)) ||
        FAILED(hr = reference->Initialize(definition.get(), static_cast<aafUInt32>(relativeScope),
                                          static_cast<aafUInt32>(relativeSlot))) ||
        FAILED(hr = QueryAAF<IAAFComponent>(reference.get())->SetLength(length)))
        return hr;
    return MakeWrapper<ScopeRef>(this, reference.get(), HJ::IID_ScopeRefIF, out);
}

HRESULT Container::CreateNestedScope(LONG kind, LONGLONG length, HJ::NestedScopeIF** out)
{
    return MakeKindComponent<NestedScope, IAAFNestedScope>(this, m_dictionary.get(), kAAFClassID_NestedScope, kind,
                                                           length, HJ::IID_NestedScopeIF, out);
}

HRESULT Container::CreateEssenceGroup(LONG kind, LONGLONG length, HJ::EssenceGroupIF** out)
{
    return MakeKindComponent<EssenceGroup, IAAFEssenceGroup>(this, m_dictionary.get(), kAAFClassID_EssenceGroup,
                                                             kind, length, HJ::IID_EssenceGroupIF, out);
}

// There is no kind parameter: the caller chooses only the length and the starting timecode.
HRESULT Container::CreateTimecode(LONGLONG length, const HJ::TimeCode& start, HJ::TimecodeIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The record keeps a whole rate of 1 to 65535 frames; 25 frames a second has no drop frame.
    if (start.GetFPS() <= 0 || start.GetFPS() > 0xFFFF || (start.GetDrop() && start.GetFPS() == 25))
        return E_UNEXPECTED;
    platform::ComPtr<IAAFTimecode> timecode;
    HRESULT hr = CreateAAF(m_dictionary.get(), kAAFClassID_Timecode, timecode);
    if (FAILED(hr))
        return hr;
    // The rate fits its 16-bit field only because of the range test above; 65536 would turn into
    // 0. A drop-frame start at position 1800 with 30 frames a second becomes the record 1800,
    // drop, 30.
    aafTimecode_t record{start.Position(), start.GetDrop() ? kAAFTcDrop : kAAFTcNonDrop,
                         static_cast<aafUInt16>(start.GetFPS())};
    if (FAILED(hr = timecode->Initialize(length, &record)))
        return hr;
    return MakeWrapper<Timecode>(this, timecode.get(), HJ::IID_TimecodeIF, out);
}

// The wrapper is made by hand instead of through MakeWrapper, because InitializeEdgecode needs the
// length and the edge code as well as the AAF object.
HRESULT Container::CreateEdgecode(LONGLONG length, const HJ::EdgeCode& edgeCode, HJ::EdgecodeIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFEdgecode> aaf;
    HRESULT hr = CreateAAF(m_dictionary.get(), kAAFClassID_Edgecode, aaf);
    if (FAILED(hr))
        return hr;
    HJ::EdgecodeIF* made = nullptr;
    if (FAILED(hr = Edgecode::CreateInstance(HJ::IID_EdgecodeIF, reinterpret_cast<void**>(&made))))
        return hr;
    // Until this succeeds the raw pointer is owned here and must be released on failure. On
    // success its one reference passes to the caller.
    if (FAILED(hr = made->InitializeEdgecode(aaf.get(), this, &length, edgeCode))) {
        made->Release();
        return hr;
    }
    *out = made;
    return S_OK;
}

// An effect of one of the numbers the container knows; any other number gets
// the unknown operation. Only picture and sound effects are made.
HRESULT Container::CreateOperationGroup(LONG kind, LONG effect, LONGLONG length, HJ::OperationGroupIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Stricter than the shared kind table, which would also accept 2 for timecode.
    if (kind != 0 && kind != 1)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFDataDef> definition;
    HRESULT hr = DataDefinitionOfKind(m_dictionary.get(), kind, definition);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFOperationDef> operation;
    // The operation definition has to be in the dictionary before the group can be initialised
    // with it. It is looked up for the same data definition that the group gets, so the two agree
    // on picture or sound.
    if (FAILED(hr = LookupOrRegisterOperationDef(m_dictionary.get(), effect, definition.get(), operation.put())))
        return hr;
    platform::ComPtr<IAAFOperationGroup> group;
    if (FAILED(hr = CreateAAF(m_dictionary.get(), kAAFClassID_OperationGroup, group)) ||
        FAILED(hr = group->Initialize(definition.get(), length, operation.get())))
        return hr;
    return MakeWrapper<OperationGroup>(this, group.get(), HJ::IID_OperationGroupIF, out);
}

} // namespace KA
