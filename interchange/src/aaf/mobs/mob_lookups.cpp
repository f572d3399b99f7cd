/*
 * Finds slots of a mob and hands them out wrapped, and uses those slots to read and write the mark
 * in and mark out. Single slots pass through GiveSlot, which wraps the SDK slot and links it to
 * its mob. Marks live in two places, an attribute on the mob and the timeline slots, and GetMark
 * and SetMark keep to one order of precedence between them.
 */
#include "tessel/aaf/mob.h"

#include "aaf/mobs/mob_helpers.h"
#include "tessel/aaf/mob_objects.h"

namespace KA {

namespace {

// Hands a wrapped slot out and tells it its mob.
HRESULT GiveSlot(Mob* mob, IAAFMobSlot* aafSlot, HJ::SlotIF** out)
{
    HRESULT hr = WrapSlot(mob, aafSlot, out);
    if (FAILED(hr))
        return hr;
    return (*out)->SetMob(static_cast<HJ::MobIF*>(mob));
}

} // namespace

// Compares the identifier of each slot in turn. The output is cleared first, so a caller finds
// null there when nothing matches and the result is E_FAIL.
HRESULT Mob::LookupSlotByID(ULONG slotID, HJ::SlotIF** out)
{
    if (!out || !m_mob)
        return E_POINTER;
    *out = nullptr;
    aafNumSlots_t count = 0;
    HRESULT hr = m_mob->CountSlots(&count);
    if (FAILED(hr))
        return hr;
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFMobSlot> slot;
        aafSlotID_t id = 0;
        if (FAILED(hr = m_mob->GetSlotAt(i, slot.put())) || FAILED(hr = slot->GetSlotID(&id)))
            return hr;
        if (id == slotID)
            return GiveSlot(this, slot.get(), out);
    }
    return E_FAIL;
}

HRESULT Mob::LookupSlotByPhysicalNumber(ULONG number, LONG kind, HJ::SlotIF** out)
{
    if (!out || !m_mob)
        return E_POINTER;
    *out = nullptr;
    aafNumSlots_t count = 0;
    HRESULT hr = m_mob->CountSlots(&count);
    if (FAILED(hr))
        return hr;
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFMobSlot> slot;
        platform::ComPtr<IAAFDataDef> definition;
        if (FAILED(hr = m_mob->GetSlotAt(i, slot.put())) || FAILED(hr = slot->GetDataDef(definition.put())))
            return hr;
        // Both flags start as false, so a failed kind query counts as no match. Kind 0 asks for
        // picture and kind 1 for sound; other kinds match no slot.
        aafBoolean_t picture = kAAFFalse, sound = kAAFFalse;
        definition->IsPictureKind(&picture);
        definition->IsSoundKind(&sound);
        if (!((picture && kind == 0) || (sound && kind == 1)))
            continue;
        aafUInt32 physical = 0;
        if (FAILED(hr = slot->GetPhysicalNum(&physical)))
            return hr;
        // Physical numbers are compared within one kind, so picture slot 1 and sound slot 1 do not
        // get in each other's way.
        if (physical == number)
            return GiveSlot(this, slot.get(), out);
    }
    return E_FAIL;
}

HRESULT Mob::GetSlotAt(LONG index, HJ::SlotIF** out)
{
    if (!out || !m_mob)
        return E_POINTER;
    *out = nullptr;
    aafNumSlots_t count = 0;
    HRESULT hr = m_mob->CountSlots(&count);
    if (FAILED(hr))
        return hr;
    // The cast to unsigned covers negative indexes as well: -1 becomes 4294967295, which is beyond
    // the count.
    if (static_cast<aafUInt32>(index) >= count)
        return E_INVALIDARG;
    platform::ComPtr<IAAFMobSlot> slot;
    if (FAILED(hr = m_mob->GetSlotAt(static_cast<aafUInt32>(index), slot.put())))
        return hr;
    return GiveSlot(this, slot.get(), out);
}

HRESULT Mob::GetSlots(HJ::EnumSlotsIF** out)
{
    if (!out || !m_mob)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IEnumAAFMobSlots> slots;
    HRESULT hr = m_mob->GetSlots(slots.put());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = WrapEnumSlots(this, slots.get(), out)))
        return hr;
    (*out)->SetMob(static_cast<HJ::MobIF*>(this));
    return hr;
}

// The mob's attribute comes first, and a value of -1 there means that no mark is recorded. In that
// case the first media slot is asked, provided it is a timeline slot. Without media slots the -1
// stands as the answer.
HRESULT Mob::GetMark(bool in, LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = GetIntAttribute(in ? L"_IN" : L"_OUT", out);
    if (FAILED(hr))
        return hr;
    if (*out != -1)
        return hr;
    std::vector<ULONG> media;
    if (FAILED(hr = GetMediaSlotIDs(&media)) || media.empty())
        return hr;
    HJ::SlotIF* found = nullptr;
    if (FAILED(hr = LookupSlotByID(media.front(), &found)))
        return hr;
    HJ::IFPtr<HJ::SlotIF> slot(found);
    // The smart pointer holds its own reference, so the one received from LookupSlotByID is
    // released here and the slot stays alive through the pointer.
    found->Release();
    auto timeline = AskFor<HJ::TimelineSlotIF>(slot, HJ::IID_TimelineSlotIF);
    if (!timeline)
        return E_NOINTERFACE;
    return in ? timeline->GetMarkIn(out) : timeline->GetMarkOut(out);
}

// Writes the mark to each media slot and then to the attribute. A slot that fails, or that is not
// a timeline slot, ends the call before the attribute is written.
HRESULT Mob::SetMark(bool in, LONGLONG position)
{
    std::vector<ULONG> media;
    HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    for (ULONG id : media) {
        HJ::SlotIF* found = nullptr;
        if (FAILED(hr = LookupSlotByID(id, &found)))
            return hr;
        HJ::IFPtr<HJ::SlotIF> slot(found);
        found->Release();
        auto timeline = AskFor<HJ::TimelineSlotIF>(slot, HJ::IID_TimelineSlotIF);
        if (!timeline)
            return E_NOINTERFACE;
        if (FAILED(hr = in ? timeline->SetMarkIn(position) : timeline->SetMarkOut(position)))
            return hr;
    }
    // Without media slots nothing is stored, not even the attribute.
    if (media.empty())
        return hr;
    // The attribute answers before the slots do, so it has to say the same.
    return SetIntAttribute(in ? L"_IN" : L"_OUT", position);
}

// Answers 1 when the mob carries the adjusted clip usage code and the slot's segment is not a
// source clip. With that code present, a null slot or a segment that cannot be read also counts as
// 1. A mob with another code, or with none, gives 0 whatever the slot.
LONG Mob::IsAdjustedClipSlot(HJ::SlotIF* slot)
{
    aafUID_t code{};
    const aafUID_t adjusted = {0x0D010102, 0x0101, 0x0600, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
    if (!m_mob2 || FAILED(m_mob2->GetUsageCode(&code)) || !SameAUID(code, adjusted))
        return 0;
    if (!slot)
        return 1;
    HJ::SegmentIF* segment = nullptr;
    if (FAILED(slot->GetSegment(&segment)) || !segment)
        return 1;
    HJ::IFPtr<HJ::SegmentIF> held(segment);
    segment->Release();
    return AskFor<HJ::SourceClipIF>(held, HJ::IID_SourceClipIF) ? 0 : 1;
}

} // namespace KA
