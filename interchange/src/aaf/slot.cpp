// Mob slots: the slot base, the timeline slot with its position lookups, and
// the event slot.
#include "tessel/aaf/mob_objects.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"
#include "component_chain.h"

#include <platform/text.h>

#include <string>
#include <vector>

namespace KA {

namespace {

// Empty leaves for the three factories below. The slot behaviour lives in Slot, and the timeline
// and event slots add their own AAF interface on top of it.
class SlotObject final : public Slot {};
class TimelineSlotObject final : public TimelineSlot {};
class EventSlotObject final : public EventSlot {};

// Nested sequences and effect inputs are trees; a file that makes them deeper
// than this is damaged, and the walk stops there.
constexpr int kMaxNesting = 64;

// The slot-name prefix of a data kind.
const wchar_t* SlotNamePrefix(LONG kind)
{
    // The kind is the index: 0 gives V, 1 gives A, 2 gives TC and 3 gives EC. Negative or larger
    // kinds give XX, so the array is not read out of bounds.
    static const wchar_t* const prefixes[] = {L"V", L"A", L"TC", L"EC"};
    return kind >= 0 && kind < 4 ? prefixes[kind] : L"XX";
}

// The mob's slot identifiers of the first kind that holds: picture, sound,
// timecode, edge code; E_FAIL when the slot is of none of them.
HRESULT MobSlotIDsOfKind(HJ::MobIF* mob, bool picture, bool sound, bool timecode, bool edgecode,
                         std::vector<ULONG>* ids)
{
    if (picture)
        return mob->GetVideoSlotIDs(ids);
    if (sound)
        return mob->GetAudioSlotIDs(ids);
    if (timecode)
        return mob->GetTimecodeSlotIDs(ids);
    if (edgecode)
        return mob->GetEdgecodeSlotIDs(ids);
    return E_FAIL;
}

// The zero timecode at the whole frame rate of a timeline slot's edit rate
// (either revision of the slot interface).
template <typename TimelineSlotInterface>
HRESULT TimelineZeroTimecode(TimelineSlotInterface* timeline, HJ::TimeCode* out)
{
    aafRational_t rate{};
    int fps = 0;
    HRESULT hr = timeline->GetEditRate(&rate);
    // The rate is converted only after it was read successfully, and out is written only when both
    // steps succeed.
    if (FAILED(hr) || FAILED(hr = WholeFrameRate(rate, &fps)))
        return hr;
    *out = ZeroTimecode(fps);
    return S_OK;
}

} // namespace

HRESULT Slot::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<SlotObject>(iid, out);
}

// Answers for SlotIF itself and leaves other interfaces to the base. The cast comes before the
// store because out is untyped and must hold the address of exactly the interface asked for.
HRESULT Slot::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_SlotIF) {
        *out = static_cast<HJ::SlotIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

// The base is set up first, then the mob slot interface is cached in m_slot. If that query fails,
// m_slot stays empty and the methods that need it answer E_UNEXPECTED.
HRESULT Slot::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = Object::Initialize(aafObject, container);
    if (FAILED(hr))
        return hr;
    m_slot = QueryAAF<IAAFMobSlot>(aafObject, &hr);
    return hr;
}

const aafUID_t* Slot::GetAttributeListPropertyID() const
{
    return &kTimelineMobAttributeList;
}

// Hands out the segment unwrapped, so a sequence of one component can come back as that component.
// Callers must therefore handle a bare segment as well as a sequence, as LocateSourceClip and
// GetComponentChainAt do.
HRESULT Slot::GetSegment(HJ::SegmentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_slot)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFSegment> segment;
    HRESULT hr = m_slot->GetSegment(segment.put());
    if (FAILED(hr))
        return hr;
    return CreateSegment(this, segment.get(), out, true);
}

// Adds the segment's length, in edit units, to a zero timecode at the slot's rate: a length of 100
// gives the timecode of frame 100. The edit rate is read from the timeline interface, so a slot
// without one fails even though its segment has a length.
HRESULT Slot::GetLengthTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    if (!m_slot)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFSegment> segment;
    HRESULT hr = m_slot->GetSegment(segment.put());
    if (FAILED(hr))
        return hr;
    auto component = QueryAAF<IAAFComponent>(segment.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafLength_t length = 0;
    if (FAILED(hr = component->GetLength(&length)))
        return hr;
    auto timeline = QueryAAF<IAAFTimelineMobSlot>(m_slot.get(), &hr);
    if (FAILED(hr))
        return hr;
    HJ::TimeCode zero;
    if (FAILED(hr = TimelineZeroTimecode(timeline.get(), &zero)))
        return hr;
    *out = zero + length;
    return S_OK;
}

HRESULT Slot::GetSlotID(ULONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_slot)
        return E_UNEXPECTED;
    aafSlotID_t id = 0;
    const HRESULT hr = m_slot->GetSlotID(&id);
    if (SUCCEEDED(hr))
        *out = id;
    return hr;
}

// Prefers the stored physical number and falls back to the track number when the property is
// absent, which S_FALSE tells the caller. For example, the third picture slot with no stored
// number gets 3 from GetTrackNumber, is reported as 2 and returns S_FALSE; a third sound slot
// stays 3.
HRESULT Slot::GetPhysicalNumber(ULONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_slot)
        return E_UNEXPECTED;
    aafUInt32 number = 0;
    HRESULT hr = m_slot->GetPhysicalNum(&number);
    if (hr == kPropertyNotPresent) {
        ULONG track = 0;
        if (FAILED(hr = GetTrackNumber(&track)))
            return hr;
        number = track;
        hr = S_FALSE;
    } else if (FAILED(hr)) {
        return hr;
    }
    // Picture tracks past the first are all reported as the second.
    *out = IsPicture() && number > 1 ? 2 : number;
    return hr;
}

// The track number is the slot's one-based place among the mob's slots of the same kind. It is
// computed on each call from the mob's lists, so it can change when slots are added. SetMob must
// have been called with a mob, otherwise the answer is E_FAIL.
HRESULT Slot::GetTrackNumber(ULONG* out)
{
    if (!out)
        return E_POINTER;
    ULONG id = 0;
    // GetSlotID also fails when m_slot is empty, which is why m_slot can be used below without
    // another test.
    HRESULT hr = GetSlotID(&id);
    if (FAILED(hr))
        return hr;
    if (!m_mob)
        return E_FAIL;
    platform::ComPtr<IAAFDataDef> definition;
    if (FAILED(hr = m_slot->GetDataDef(definition.put())))
        return hr;
    auto definition2 = QueryAAF<IAAFDataDef2>(definition.get(), &hr);
    if (FAILED(hr))
        return hr;
    // The flags start at zero, so a kind query that fails without writing its flag counts as a no.
    // If no flag is set, the lookup below returns E_FAIL.
    aafBoolean_t picture = 0, sound = 0, timecode = 0, edgecode = 0;
    definition->IsPictureKind(&picture);
    definition->IsSoundKind(&sound);
    definition->IsTimecodeKind(&timecode);
    definition2->IsEdgecodeKind(&edgecode);
    std::vector<ULONG> ids;
    hr = MobSlotIDsOfKind(m_mob.get(), picture, sound, timecode, edgecode, &ids);
    if (FAILED(hr))
        return hr;
    // With the IDs 5, 8 and 9 and this slot's ID 8, the match is at index 1 and the track number
    // is 2. A slot that its mob does not list ends in E_FAIL.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) {
            *out = static_cast<ULONG>(i + 1);
            return S_OK;
        }
    return E_FAIL;
}

// The number is set before the name, so a failure while naming leaves the new number in place.
HRESULT Slot::SetPhysicalNumberAndName(ULONG number, LONG kind)
{
    if (!m_slot)
        return E_UNEXPECTED;
    HRESULT hr = m_slot->SetPhysicalNum(number);
    if (FAILED(hr))
        return hr;
    // Kind 1 with number 3 gives A3; an unknown kind gives XX3.
    const std::wstring name = SlotNamePrefix(kind) + std::to_wstring(number);
    return m_slot->SetName(platform::ToUtf16(name).c_str());
}

HRESULT Slot::SetPhysicalNumber(ULONG number)
{
    if (!m_slot)
        return E_UNEXPECTED;
    return m_slot->SetPhysicalNum(number);
}

// Any failure on the way reads as false. The order of the tests matters: the definition is used
// only after GetDataDef has succeeded.
bool Slot::IsPicture()
{
    platform::ComPtr<IAAFDataDef> definition;
    aafBoolean_t answer = 0;
    return m_slot && SUCCEEDED(m_slot->GetDataDef(definition.put())) && SUCCEEDED(definition->IsPictureKind(&answer)) &&
           answer;
}

bool Slot::IsSound()
{
    platform::ComPtr<IAAFDataDef> definition;
    aafBoolean_t answer = 0;
    return m_slot && SUCCEEDED(m_slot->GetDataDef(definition.put())) && SUCCEEDED(definition->IsSoundKind(&answer)) &&
           answer;
}

// Appends by one of three routes. An empty slot takes the component as its segment, a slot holding
// a sequence passes it on to that sequence, and a slot holding anything else gets a new sequence
// with the old segment first and the new component second.
HRESULT Slot::AppendComponent(HJ::ComponentIF* component)
{
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return FAILED(hr) ? hr : E_POINTER;
    if (!component)
        return E_POINTER;
    if (!m_slot)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFSegment> current;
    // A failing GetSegment is treated like an empty slot. The component must then be a segment
    // itself, since a slot cannot hold any other kind of component; InternalAs fails otherwise.
    if (FAILED(m_slot->GetSegment(current.put())) || !current) {
        platform::ComPtr<IAAFSegment> given;
        if (FAILED(hr = InternalAs(component, given)))
            return hr;
        return m_slot->SetSegment(given.get());
    }
    // The stored segment itself decides, not its unwrapped form: a sequence of
    // one component must take the new one, not be nested in a second sequence.
    HJ::IFPtr<HJ::SegmentIF> wrapped;
    {
        HJ::SegmentIF* raw = nullptr;
        if (FAILED(hr = CreateSegment(this, current.get(), &raw, false)))
            return hr;
        wrapped = raw;
        raw->Release();
    }
    if (auto sequence = AskFor<HJ::SequenceIF>(wrapped.get(), HJ::IID_SequenceIF))
        return sequence->AppendComponent(component);
    // The new sequence takes the data kind of the segment it replaces, not that of the component
    // being added.
    LONG kind = 0;
    if (FAILED(hr = wrapped->GetDataKind(&kind)))
        return hr;
    HJ::IFPtr<HJ::SequenceIF> sequence;
    {
        HJ::SequenceIF* raw = nullptr;
        if (FAILED(hr = container->CreateSequence(kind, &raw)))
            return hr;
        sequence = raw;
        static_cast<HJ::UnknownIF*>(raw)->Release();
    }
    platform::ComPtr<IAAFSegment> sequenceSegment;
    // An AAF object can have only one owner, so the new sequence must take the old segment's place
    // in the slot before the old segment can be appended to it. The wrapper keeps the old segment
    // alive in between.
    if (FAILED(hr = InternalAs(sequence.get(), sequenceSegment)) ||
        FAILED(hr = m_slot->SetSegment(sequenceSegment.get())) || FAILED(hr = sequence->AppendComponent(wrapped.get())))
        return hr;
    return sequence->AppendComponent(component);
}

HRESULT Slot::GetName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (!m_slot)
        return E_UNEXPECTED;
    aafUInt32 bytes = 0;
    HRESULT hr = m_slot->GetNameBufLen(&bytes);
    if (FAILED(hr))
        return hr;
    // The length is given in bytes, the buffer in 16-bit units with one to spare for the
    // terminator: 6 bytes give 4 units, and 8 bytes are offered to GetName.
    std::u16string units(bytes / sizeof(char16_t) + 1, u'\0');
    if (FAILED(hr = m_slot->GetName(units.data(), static_cast<aafUInt32>(units.size() * sizeof(char16_t)))))
        return hr;
    // Cuts at the first terminator, as the string would otherwise carry the padding zeros into the
    // name.
    if (const auto end = units.find(u'\0'); end != std::u16string::npos)
        units.resize(end);
    *out = ReadString(units);
    return hr;
}

HRESULT Slot::SetName(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    if (!m_slot)
        return E_UNEXPECTED;
    return m_slot->SetName(platform::ToUtf16(name).c_str());
}

// GetTrackNumber, and through it the fallback in GetPhysicalNumber, depends on the mob set here.
// Passing null clears it.
HRESULT Slot::SetMob(HJ::MobIF* mob)
{
    m_mob = mob;
    return S_OK;
}

// Having no mob is not an error: the answer is S_OK with a null out, so callers must test the
// pointer. A mob that is returned carries a reference the caller must release.
HRESULT Slot::GetMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_mob.get();
    if (*out)
        static_cast<HJ::UnknownIF*>(*out)->AddRef();
    return S_OK;
}

// ---- timeline slots -------------------------------------------------------

HRESULT TimelineSlot::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<TimelineSlotObject>(iid, out);
}

HRESULT TimelineSlot::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_TimelineSlotIF) {
        *out = static_cast<HJ::TimelineSlotIF*>(this);
        AddRef();
        return S_OK;
    }
    return Slot::QueryInterface(iid, out);
}

// The timeline interface is queried before the base is set up, so an object that is not a timeline
// slot is refused without touching the base state.
HRESULT TimelineSlot::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    HRESULT hr = S_OK;
    m_timeline = QueryAAF<IAAFTimelineMobSlot2>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return Slot::Initialize(aafObject, container);
}

// Gives the exact rational rate, whereas GetEditRateTimecode reduces it to whole frames per
// second.
HRESULT TimelineSlot::GetEditRate(HJ::Rational* out)
{
    if (!out)
        return E_POINTER;
    if (!m_timeline)
        return E_UNEXPECTED;
    aafRational_t rate{};
    const HRESULT hr = m_timeline->GetEditRate(&rate);
    if (SUCCEEDED(hr))
        *out = HJ::Rational{rate.numerator, rate.denominator};
    return hr;
}

// The position of the result is always zero; callers use it for its frame rate or as the starting
// point of a sum.
HRESULT TimelineSlot::GetEditRateTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    if (!m_timeline)
        return E_UNEXPECTED;
    return TimelineZeroTimecode(m_timeline.get(), out);
}

HRESULT TimelineSlot::GetOrigin(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_timeline)
        return E_UNEXPECTED;
    aafPosition_t origin = 0;
    const HRESULT hr = m_timeline->GetOrigin(&origin);
    if (SUCCEEDED(hr))
        *out = origin;
    return hr;
}

// Finds the first source clip of the slot and intersects it with the given range; later clips are
// not considered. Length is optional and works both ways: the wanted length on entry, cut to the
// clip's end on return. S_FALSE means that the range misses the clip, and the outputs are then
// left alone.
HRESULT TimelineSlot::LocateSourceClip(const HJ::TimeCode& position, HJ::TimeCode* overlapStart,
                                       HJ::TimeCode* offsetInClip, HJ::TimeCode* length)
{
    HJ::TimeCode rate;
    HRESULT hr = GetEditRateTimecode(&rate);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::SegmentIF> segment;
    {
        HJ::SegmentIF* raw = nullptr;
        if (FAILED(hr = GetSegment(&raw)))
            return hr;
        segment = raw;
        raw->Release();
    }
    const int fps = rate.GetFPS();
    HJ::TimeCode start = ZeroTimecode(fps);
    HJ::TimeCode clipLength;
    // The segment can be the clip itself, because GetSegment unwraps. It then starts at zero;
    // anything else must be a sequence.
    if (AskFor<HJ::SourceClipIF>(segment.get(), HJ::IID_SourceClipIF)) {
        if (FAILED(hr = segment->GetLengthTimecode(fps, &clipLength)))
            return hr;
    } else {
        void* raw = nullptr;
        if (FAILED(hr = segment->QueryInterface(HJ::IID_SequenceIF, &raw)))
            return hr;
        HJ::IFPtr<HJ::SequenceIF> sequence(static_cast<HJ::SequenceIF*>(raw));
        sequence->Release();
        HJ::EnumComponentsIF* rawEnum = nullptr;
        if (FAILED(hr = sequence->GetComponents(&rawEnum)))
            return hr;
        HJ::IFPtr<HJ::EnumComponentsIF> components(rawEnum);
        rawEnum->Release();
        bool found = false;
        for (;;) {
            HJ::ComponentIF* next = nullptr;
            if (FAILED(components->NextOne(&next)) || !next)
                break;
            HJ::IFPtr<HJ::ComponentIF> component(next);
            next->Release();
            if (FAILED(hr = component->GetLengthTimecode(fps, &clipLength)))
                return hr;
            if (AskFor<HJ::SourceClipIF>(component.get(), HJ::IID_SourceClipIF)) {
                found = true;
                break;
            }
            // Components ahead of the first clip only push its start back: a filler of 100 frames
            // makes the clip start at 100.
            start = start + clipLength;
        }
        if (!found)
            return E_UNEXPECTED;
    }
    HJ::TimeCode at = position;
    // The position may come at another frame rate, so a copy is brought to the slot's rate before
    // it is compared with the clip's bounds.
    if (FAILED(hr = at.MapOffset(fps, 0, HJ::Rational{1, 1})))
        return hr;
    const HJ::TimeCode clipEnd = start + clipLength;
    if (length) {
        // With a clip from 100 to 150, position 120 and length 60, the range would end at 180, so
        // length becomes 30, the offset 20 and the overlap start 120. The tests are strict, so a
        // range that merely touches the clip still counts.
        if (start > at + *length || clipEnd < at)
            return S_FALSE;
        if (clipEnd < at + *length)
            *length = clipEnd - at;
    } else if (start > at || clipEnd < at) {
        return S_FALSE;
    }
    // A position ahead of the clip gives a zero offset and the clip's own start.
    if (offsetInClip)
        *offsetInClip = at > start ? at - start : ZeroTimecode(at.GetFPS());
    if (overlapStart)
        *overlapStart = at > start ? at : start;
    return S_OK;
}

// Walks the components with a running cursor until one ends after the position, and goes down into
// nested sequences. On success out carries a reference for the caller. Start counts from the
// beginning of the innermost sequence reached, because each level begins with a cursor of zero.
HRESULT TimelineSlot::WalkSequence(HJ::SequenceIF* sequence, HJ::TimeCode position, int depth, HJ::ComponentIF** out,
                                   HJ::TimeCode* start)
{
    // Depth starts at 0, so a sequence at depth 64 is still walked and one at 65 is refused.
    if (depth > kMaxNesting)
        return E_FAIL;
    HJ::Rational rate;
    HRESULT hr = GetEditRate(&rate);
    if (FAILED(hr))
        return hr;
    // The caller's frame rate is saved before position is mapped to the slot's rate, since the
    // start that is found has to be mapped back to it. Position is a by-value copy, so the
    // caller's timecode does not change.
    const int positionFps = position.GetFPS();
    if (FAILED(hr = position.MapOffset(rate, 0, HJ::Rational{1, 1})))
        return hr;
    HJ::TimeCode cursor;
    if (FAILED(hr = GetEditRateTimecode(&cursor)))
        return hr;
    HJ::EnumComponentsIF* rawEnum = nullptr;
    if (FAILED(hr = sequence->GetComponents(&rawEnum)))
        return hr;
    HJ::IFPtr<HJ::EnumComponentsIF> components(rawEnum);
    rawEnum->Release();
    for (;;) {
        HJ::ComponentIF* next = nullptr;
        // The end of the enumeration and a failure in it both end the walk, which then answers
        // E_FAIL.
        if (FAILED(components->NextOne(&next)) || !next)
            break;
        HJ::IFPtr<HJ::ComponentIF> component(next);
        next->Release();
        HJ::TimeCode length;
        if (FAILED(hr = component->GetLengthTimecode(cursor.GetFPS(), &length)))
            return hr;
        // A transition overlaps its neighbours, so it moves the cursor back. With a clip of 100, a
        // transition of 10 and a clip of 50, the second clip starts at 90 and ends at 140.
        // Position 95 still finds the first clip, because that one is tested earlier, and position
        // 100 finds the second.
        if (AskFor<HJ::TransitionIF>(component.get(), HJ::IID_TransitionIF)) {
            cursor = cursor - length;
            continue;
        }
        // The comparison is strict: a position equal to a component's end belongs to what follows.
        if (cursor + length > position) {
            HJ::TimeCode found = cursor;
            if (FAILED(hr = found.MapOffset(positionFps, 0, HJ::Rational{1, 1})))
                return hr;
            if (auto nested = AskFor<HJ::SequenceIF>(component.get(), HJ::IID_SequenceIF))
                return WalkSequence(nested.get(), position - found, depth + 1, out, start);
            // The local smart pointer releases its reference on return, so the caller needs one of
            // its own.
            static_cast<HJ::UnknownIF*>(component.get())->AddRef();
            *out = component.get();
            if (start)
                *start = found;
            return S_OK;
        }
        cursor = cursor + length;
    }
    return E_FAIL;
}

// Finds the component under the position and appends it, with what it resolves to, to chain. A
// sequence is searched by WalkSequence; a lone segment is only checked for covering the position.
// Tolerance matters only for a lone segment.
HRESULT TimelineSlot::GetComponentChainAt(const HJ::TimeCode& position, LONGLONG tolerance,
                                          std::vector<HJ::ComponentIF*>* chain, HJ::TimeCode* componentStart)
{
    if (!chain)
        return E_POINTER;
    HJ::IFPtr<HJ::SegmentIF> segment;
    HRESULT hr = S_OK;
    {
        HJ::SegmentIF* raw = nullptr;
        if (FAILED(hr = GetSegment(&raw)))
            return hr;
        segment = raw;
        raw->Release();
    }
    HJ::IFPtr<HJ::ComponentIF> found;
    if (auto sequence = AskFor<HJ::SequenceIF>(segment.get(), HJ::IID_SequenceIF)) {
        HJ::ComponentIF* raw = nullptr;
        if (FAILED(hr = WalkSequence(sequence.get(), position, 0, &raw, componentStart)))
            return hr;
        found = raw;
        static_cast<HJ::UnknownIF*>(raw)->Release();
    } else {
        HJ::Rational rate;
        HJ::TimeCode zero;
        HJ::TimeCode length;
        if (FAILED(hr = GetEditRate(&rate)) || FAILED(hr = GetEditRateTimecode(&zero)) ||
            FAILED(hr = segment->GetLengthTimecode(zero.GetFPS(), &length)))
            return hr;
        // Emptiness is read before the length is mapped to the position's frame rate, so the
        // conversion cannot affect it.
        const bool emptySegment = length.Position() == 0;
        if (FAILED(hr = length.MapOffset(position.GetFPS(), 0, rate)))
            return hr;
        // Frames from the position to the end of the day, for positions just before midnight.
        const HJ::TimeCode toMidnight = ZeroTimecode(position.GetFPS()) - position;
        // A lone segment of 100 frames covers position 99 but not 100. An empty one covers any
        // position. A position beyond the end is still accepted when fewer than tolerance frames
        // remain to midnight, so a position slightly before zero that wrapped round the day finds
        // the segment.
        const bool covered =
            length > position || emptySegment || (position > length && toMidnight.Position() < tolerance);
        if (!covered)
            return E_FAIL;
        if (componentStart)
            *componentStart = position;
        found = segment.get();
    }
    // The component found, then what it resolves to.
    return HJ::AppendResolvedChain(found.get(), kMaxNesting, chain);
}

// Serves both mark getters: the caller passes the member function to use, and the checks and the
// handling of an absent mark are kept in one place. S_FALSE separates an absent mark from one that
// was read.
template <typename Method> HRESULT TimelineSlot::ReadMark(Method get, LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_timeline)
        return E_UNEXPECTED;
    aafPosition_t value = 0;
    const HRESULT hr = (m_timeline.get()->*get)(&value);
    // A slot without the mark reads as -1.
    if (hr == kPropertyNotPresent) {
        *out = -1;
        return S_FALSE;
    }
    if (SUCCEEDED(hr))
        *out = value;
    return hr;
}

HRESULT TimelineSlot::GetMarkIn(LONGLONG* out)
{
    return ReadMark(&IAAFTimelineMobSlot2::GetMarkIn, out);
}

// The value goes to AAF unchanged; -1, which ReadMark reports for an absent mark, gets no special
// treatment here.
HRESULT TimelineSlot::SetMarkIn(LONGLONG value)
{
    if (!m_timeline)
        return E_UNEXPECTED;
    return m_timeline->SetMarkIn(value);
}

HRESULT TimelineSlot::GetMarkOut(LONGLONG* out)
{
    return ReadMark(&IAAFTimelineMobSlot2::GetMarkOut, out);
}

HRESULT TimelineSlot::SetMarkOut(LONGLONG value)
{
    if (!m_timeline)
        return E_UNEXPECTED;
    return m_timeline->SetMarkOut(value);
}

// The slots of a group composition run on the composition's own timeline: a
// position on them needs no adjustment and stays as it is.
HRESULT TimelineSlot::MapCompositionPosition(const HJ::TimeCode&, HJ::TimeCode* position, LONG, LONG)
{
    return position ? S_OK : E_POINTER;
}

// ---- event slots ----------------------------------------------------------

HRESULT EventSlot::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<EventSlotObject>(iid, out);
}

// Adds EventSlotIF to what the base slot answers; SlotIF is still found through
// Slot::QueryInterface.
HRESULT EventSlot::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EventSlotIF) {
        *out = static_cast<HJ::EventSlotIF*>(this);
        AddRef();
        return S_OK;
    }
    return Slot::QueryInterface(iid, out);
}

// As with the timeline slot, the specific interface is queried first, so an object that is not an
// event slot is refused before the base is set up.
HRESULT EventSlot::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    HRESULT hr = S_OK;
    m_event = QueryAAF<IAAFEventMobSlot>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return Slot::Initialize(aafObject, container);
}

} // namespace KA
