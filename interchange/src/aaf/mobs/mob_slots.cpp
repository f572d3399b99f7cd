/*
 * Sorts a mob's slots by the kind of material they carry and lists them by slot ID, and adds new
 * slots under an unused ID. Only timeline slots are listed; other slots are passed over without an
 * error. The video and audio lists run up to the stored m_slotCount, while the others ask the mob
 * for its count, so AppendSlot must keep m_slotCount in step. The video, audio and media lists
 * replace what the caller's vector held, and the other lists append to it.
 */
#include "tessel/aaf/mob.h"

#include "aaf/aaf_query.h"
#include "tessel/aaf/wrap_factories.h"

#include <aafsdk/aaf_ids.h>

#include <algorithm>

namespace KA {

namespace {

// Selects the question that IsTimelineSlotOfKind puts to the data definition. Only kEdgecode needs
// a definition to compare with, so the other kinds are passed a null one.
enum class SlotKind { kPicture, kSound, kTimecode, kEdgecode };

// True when the slot is a timeline slot whose data definition is of `kind`;
// `edgecode` is the dictionary's edge-code data definition for that kind.
HRESULT IsTimelineSlotOfKind(IAAFMobSlot* slot, SlotKind kind, IAAFDataDef* edgecode, bool* out)
{
    *out = false;
    // This is a success with the answer false, so the loops that call it go on to the next slot
    // instead of stopping.
    if (!QueryAAF<IAAFTimelineMobSlot>(slot))
        return S_OK;
    platform::ComPtr<IAAFDataDef> definition;
    HRESULT hr = slot->GetDataDef(definition.put());
    if (FAILED(hr))
        return hr;
    aafBoolean_t answer = kAAFFalse;
    switch (kind) {
    case SlotKind::kPicture:
        hr = definition->IsPictureKind(&answer);
        break;
    case SlotKind::kSound:
        hr = definition->IsSoundKind(&answer);
        break;
    case SlotKind::kTimecode:
        hr = definition->IsTimecodeKind(&answer);
        break;
    case SlotKind::kEdgecode:
        // Edge code is recognised by comparing with the dictionary's definition, so the caller
        // must have looked that up first.
        hr = definition->IsDataDefOf(edgecode, &answer);
        break;
    }
    if (FAILED(hr))
        return hr;
    *out = answer != kAAFFalse;
    return S_OK;
}

// Appends the IDs of the timeline slots of `kind` among the first `count` slots.
HRESULT CollectSlotIDs(IAAFMob* mob, aafUInt32 count, SlotKind kind, IAAFDataDef* edgecode, std::vector<ULONG>* out)
{
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFMobSlot> slot;
        HRESULT hr = mob->GetSlotAt(i, slot.put());
        // An error ends the collection at once, and IDs appended before it stay in the vector.
        if (FAILED(hr))
            return hr;
        bool wanted = false;
        if (FAILED(hr = IsTimelineSlotOfKind(slot.get(), kind, edgecode, &wanted)))
            return hr;
        if (!wanted)
            continue;
        aafSlotID_t id = 0;
        if (FAILED(hr = slot->GetSlotID(&id)))
            return hr;
        out->push_back(id);
    }
    return S_OK;
}

} // namespace

// Lists timeline slots of any kind. IDs are appended without clearing the vector, so a caller that
// wants only this mob's slots must pass an empty one.
HRESULT Mob::GetSlotIDs(std::vector<ULONG>* out)
{
    if (!out || !m_mob)
        return E_POINTER;
    aafNumSlots_t count = 0;
    HRESULT hr = m_mob->CountSlots(&count);
    if (FAILED(hr))
        return hr;
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFMobSlot> slot;
        if (FAILED(hr = m_mob->GetSlotAt(i, slot.put())))
            return hr;
        if (!QueryAAF<IAAFTimelineMobSlot>(slot.get()))
            continue;
        aafSlotID_t id = 0;
        if (FAILED(hr = slot->GetSlotID(&id)))
            return hr;
        out->push_back(id);
    }
    return S_OK;
}

// Lists the picture slots with the one that has physical number 1 in front. Slots 3, 5 and 7 with
// the numbers 2, 1 and none give 5, 3, 7. The order matters, because GetSourceName and
// GetSourceComments follow the first media slot.
HRESULT Mob::GetVideoSlotIDs(std::vector<ULONG>* out)
{
    if (!out)
        return E_POINTER;
    if (!m_mob)
        return E_POINTER;
    out->clear();
    for (LONG i = 0; i < m_slotCount; ++i) {
        platform::ComPtr<IAAFMobSlot> slot;
        HRESULT hr = m_mob->GetSlotAt(static_cast<aafUInt32>(i), slot.put());
        if (FAILED(hr))
            return hr;
        bool picture = false;
        if (FAILED(hr = IsTimelineSlotOfKind(slot.get(), SlotKind::kPicture, nullptr, &picture)))
            return hr;
        if (!picture)
            continue;
        aafSlotID_t id = 0;
        if (FAILED(hr = slot->GetSlotID(&id)))
            return hr;
        aafUInt32 number = 0;
        hr = slot->GetPhysicalNum(&number);
        // The physical number is optional on a slot, so its absence is not an error; such a slot
        // is treated as number 0 and joins the end of the list.
        if (FAILED(hr) && hr != kPropertyNotPresent)
            return hr;
        if (hr == kPropertyNotPresent)
            number = 0;
        if (number == 1)
            out->insert(out->begin(), id);
        else
            out->push_back(id);
    }
    return S_OK;
}

HRESULT Mob::GetAudioSlotIDs(std::vector<ULONG>* out)
{
    if (!out)
        return E_POINTER;
    if (!m_mob)
        return E_POINTER;
    // A negative count is raised to 0 before the cast. Without that, -1 would become 4294967295
    // and the loop would ask for slots that do not exist.
    out->clear();
    return CollectSlotIDs(m_mob.get(), static_cast<aafUInt32>(std::max<LONG>(m_slotCount, 0)), SlotKind::kSound,
                          nullptr, out);
}

// Puts pictures before sounds. Both lists are built in local vectors, so the caller's vector keeps
// its contents if either of them fails.
HRESULT Mob::GetMediaSlotIDs(std::vector<ULONG>* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> pictures, sounds;
    HRESULT hr = GetVideoSlotIDs(&pictures);
    if (FAILED(hr) || FAILED(hr = GetAudioSlotIDs(&sounds)))
        return hr;
    *out = std::move(pictures);
    out->insert(out->end(), sounds.begin(), sounds.end());
    return S_OK;
}

// Appends in the mob's slot order. FindTimecodeSegment takes the first usable timecode, so this
// order decides which one it finds.
HRESULT Mob::GetTimecodeSlotIDs(std::vector<ULONG>* out)
{
    if (!out || !m_mob)
        return E_POINTER;
    aafNumSlots_t count = 0;
    const HRESULT hr = m_mob->CountSlots(&count);
    if (FAILED(hr))
        return hr;
    return CollectSlotIDs(m_mob.get(), count, SlotKind::kTimecode, nullptr, out);
}

// Needs the dictionary as well as the mob, since edge code is matched against a definition held
// there.
HRESULT Mob::GetEdgecodeSlotIDs(std::vector<ULONG>* out)
{
    if (!out || !m_mob || !m_dictionary)
        return E_POINTER;
    platform::ComPtr<IAAFDataDef> edgecode;
    HRESULT hr = m_dictionary->LookupDataDef(kAAFDataDef_Edgecode, edgecode.put());
    if (FAILED(hr))
        return hr;
    aafNumSlots_t count = 0;
    if (FAILED(hr = m_mob->CountSlots(&count)))
        return hr;
    return CollectSlotIDs(m_mob.get(), count, SlotKind::kEdgecode, edgecode.get(), out);
}

// The result of the lookup is the answer, and the slot it returns is released on leaving. Callers
// test the code, as there is no separate flag.
HRESULT Mob::HasSlotWithID(ULONG slotID)
{
    if (!m_mob)
        return E_POINTER;
    platform::ComPtr<IAAFMobSlot> slot;
    return m_mob->LookupSlot(slotID, slot.put());
}

// Returns S_FALSE as soon as a timeline slot has an origin other than 0, and a success code from
// the last call when none has. Both pass SUCCEEDED, so a caller must compare with S_FALSE to tell
// them apart.
HRESULT Mob::HasNonZeroOrigin()
{
    if (!m_mob)
        return E_POINTER;
    aafNumSlots_t count = 0;
    HRESULT hr = m_mob->CountSlots(&count);
    if (FAILED(hr))
        return hr;
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFMobSlot> slot;
        if (FAILED(hr = m_mob->GetSlotAt(i, slot.put())))
            return hr;
        auto timeline = QueryAAF<IAAFTimelineMobSlot>(slot.get());
        if (!timeline)
            continue;
        aafPosition_t origin = 0;
        if (FAILED(hr = timeline->GetOrigin(&origin)))
            return hr;
        if (origin != 0)
            return S_FALSE;
    }
    return hr;
}

// Takes the AAF slot out of the wrapper, gives it a new ID and appends it to the mob. An ID the
// slot had before is overwritten.
HRESULT Mob::AppendSlot(HJ::SlotIF* slot)
{
    if (!slot || !m_mob)
        return E_POINTER;
    platform::ComPtr<IUnknown> internal;
    HRESULT hr = slot->GetInternalObject(internal.put());
    if (FAILED(hr))
        return hr;
    auto mobSlot = QueryAAF<IAAFMobSlot>(internal.get(), &hr);
    if (FAILED(hr))
        return hr;
    // The next identifier follows the largest one in use, so that a mob whose
    // slots are not numbered 1 to n never gets two slots of one identifier.
    aafNumSlots_t count = 0;
    if (FAILED(hr = m_mob->CountSlots(&count)))
        return hr;
    // Starting at 0 gives the first slot of an empty mob the ID 1. A mob with the IDs 1, 2 and 7
    // gets 8.
    aafSlotID_t largest = 0;
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFMobSlot> existing;
        aafSlotID_t id = 0;
        if (FAILED(hr = m_mob->GetSlotAt(i, existing.put())) || FAILED(hr = existing->GetSlotID(&id)))
            return hr;
        largest = std::max(largest, id);
    }
    // Adding 1 to the largest 32-bit value would wrap to 0, so the mob is refused another slot
    // instead.
    if (largest == 0xFFFFFFFFu)
        return E_UNEXPECTED;
    // The ID is set before the slot joins the mob, so the mob does not hold it under its old ID,
    // which might already be in use there.
    if (FAILED(hr = mobSlot->SetSlotID(largest + 1)) || FAILED(hr = m_mob->AppendSlot(mobSlot.get())))
        return hr;
    // Raised only after the append succeeded. Without it, GetVideoSlotIDs and GetAudioSlotIDs
    // would stop before the new slot.
    ++m_slotCount;
    return hr;
}

} // namespace KA
