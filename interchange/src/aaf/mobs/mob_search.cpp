/*
 * Answers two questions about a mob: which timecode it carries, and where its material comes from.
 * FindTimecodeSegment picks the timecode that GetTimecodeAt then counts from. The search methods
 * ask the AAF search interface for one source, while ResolveSourcePositionAt repeats that search
 * from mob to mob until no further source is reported. Interface pointers handed out carry a
 * reference that the caller must release. Several paths compare with S_OK instead of using FAILED,
 * because a success code such as S_FALSE does not mean that a source was found.
 */
#include "tessel/aaf/mob.h"

#include "aaf/aaf_query.h"
#include "aaf/mobs/timecode_record.h"

#include <set>

namespace KA {

namespace {

// A timecode whose start lies within a day at its own rate.
bool PassesDayTest(IUnknown* object)
{
    HRESULT hr = E_FAIL;
    auto timecode = QueryAAF<IAAFTimecode>(object, &hr);
    if (hr != S_OK)
        return false;
    aafTimecode_t record{};
    if (FAILED(timecode->GetTimecode(&record)))
        return false;
    // At 25 fps the limit is 25 * 86400 = 2160000 frames, so a start of 90000, one hour in,
    // passes. The rate is widened before the multiplication, which keeps the product in 64 bits.
    return record.startFrame <= static_cast<aafFrameOffset_t>(record.fps) * 86400;
}

aafMediaCriteria_t BestFidelity()
{
    // The criteria ask for the best-fidelity representation, and the searches below share them so
    // that they choose alike when a source has several representations.
    aafMediaCriteria_t criteria{};
    criteria.type = kAAFBestFidelityRepresentation;
    return criteria;
}

// Turns a mob ID into an array of bytes that std::set can order, for the walk in
// ResolveSourcePositionAt. A mob whose ID cannot be read keeps the initial key, so a second such
// mob in one walk counts as a repeat.
std::array<BYTE, 32> MobKey(IAAFMob* mob)
{
    std::array<BYTE, 32> key{};
    aafMobID_t id{};
    if (SUCCEEDED(mob->GetMobID(&id))) {
        const tagHJUMID umid = HJ::MobID(id);
        // The copy below fills the whole 32-byte array, so a change in the size of the ID
        // structure has to stop the build here.
        static_assert(sizeof umid == 32);
        std::memcpy(key.data(), &umid, sizeof umid);
    }
    return key;
}

} // namespace

// Goes through the timecode slots in the order GetTimecodeSlotIDs lists them. A segment that is
// itself a timecode is tested first; otherwise the components of a sequence are tested one by one.
// The first sequence met settles the search: if none of its components passes, the result is
// E_UNEXPECTED and later slots are not tried. A segment that is neither is passed over.
HRESULT Mob::FindTimecodeSegment(IAAFSegment** out)
{
    if (!out || !m_mob)
        return E_POINTER;
    *out = nullptr;
    std::vector<ULONG> ids;
    HRESULT hr = GetTimecodeSlotIDs(&ids);
    if (FAILED(hr))
        return hr;
    for (ULONG id : ids) {
        platform::ComPtr<IAAFMobSlot> slot;
        if (FAILED(hr = m_mob->LookupSlot(id, slot.put())))
            return hr;
        platform::ComPtr<IAAFSegment> segment;
        if (FAILED(hr = slot->GetSegment(segment.put())))
            return hr;
        if (PassesDayTest(segment.get())) {
            *out = segment.get();
            // The local pointer releases its own reference on return, so the caller needs one of
            // its own.
            segment->AddRef();
            return S_OK;
        }
        auto sequence = QueryAAF<IAAFSequence>(segment.get());
        if (!sequence)
            continue;
        aafUInt32 count = 0;
        if (FAILED(hr = sequence->CountComponents(&count)))
            return hr;
        for (aafUInt32 i = 0; i < count; ++i) {
            platform::ComPtr<IAAFComponent> component;
            if (FAILED(hr = sequence->GetComponentAt(i, component.put())))
                return hr;
            if (!PassesDayTest(component.get()))
                continue;
            // The component was reached through its component interface, but the caller is
            // promised a segment, so it is asked for that interface before it is handed out.
            auto found = QueryAAF<IAAFSegment>(component.get(), &hr);
            if (FAILED(hr))
                return hr;
            *out = found.get();
            found->AddRef();
            return S_OK;
        }
        return E_UNEXPECTED;
    }
    return E_UNEXPECTED;
}

// Adds the position to the start frame of the mob's timecode. With a start of 90000 at 25 fps and
// a position of 50, the result is built from frame 90050, two seconds after the start. The
// position is added as it stands, so it must already be counted at the rate of the timecode.
HRESULT Mob::GetTimecodeAt(HJ::TimeCode position, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFSegment> segment;
    HRESULT hr = FindTimecodeSegment(segment.put());
    if (FAILED(hr))
        return hr;
    auto timecode = QueryAAF<IAAFTimecode>(segment.get());
    aafTimecode_t record{};
    if (!timecode || FAILED(timecode->GetTimecode(&record)))
        return E_FAIL;
    return TimecodeFromRecord(record, record.startFrame + position.Position(), out);
}

// Each out parameter may be null when the caller has no use for it. They are written only after
// the search returned S_OK and the reference was read.
HRESULT Mob::SearchSourceReference(ULONG slotID, LONGLONG offset, LONG kind, HJ::MobID* outMobID, ULONG* outSlotID,
                                   LONGLONG* outStart, LONGLONG* outLength)
{
    if (!m_mob)
        return E_POINTER;
    HRESULT hr = S_OK;
    auto search = QueryAAF<IAAFSearchSource>(m_mob.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafMediaCriteria_t criteria = BestFidelity();
    platform::ComPtr<IAAFFindSourceInfo> info;
    hr = search->SearchSource(slotID, offset, kind, &criteria, nullptr, info.put());
    // A success code other than S_OK is passed on with the out parameters untouched, so callers
    // must compare with S_OK before they read them.
    if (hr != S_OK)
        return hr;
    aafSourceRef_t reference{};
    if (FAILED(hr = info->GetSourceReference(&reference)))
        return hr;
    if (outMobID)
        *outMobID = reference.sourceID;
    if (outSlotID)
        *outSlotID = reference.sourceSlotID;
    if (outStart)
        *outStart = reference.startTime;
    if (outLength)
        return info->GetLength(outLength);
    return hr;
}

HRESULT Mob::SearchSourceMob(ULONG slotID, LONGLONG offset, LONG kind, IAAFMob** outMob)
{
    if (!outMob || !m_mob)
        return E_POINTER;
    *outMob = nullptr;
    HRESULT hr = S_OK;
    auto search = QueryAAF<IAAFSearchSource>(m_mob.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafMediaCriteria_t criteria = BestFidelity();
    platform::ComPtr<IAAFFindSourceInfo> info;
    hr = search->SearchSource(slotID, offset, kind, &criteria, nullptr, info.put());
    if (FAILED(hr))
        return hr;
    return info->GetMob(outMob);
}

// Joins SearchSourceMob and WrapAAFMob. The found mob is held by a local pointer while it is
// wrapped, and outMob is cleared first so that a failed search leaves null there.
HRESULT Mob::WrapSearchedSourceMob(ULONG slotID, LONGLONG offset, LONG kind, HJ::MobIF** outMob)
{
    if (!outMob)
        return E_POINTER;
    *outMob = nullptr;
    platform::ComPtr<IAAFMob> found;
    const HRESULT hr = SearchSourceMob(slotID, offset, kind, found.put());
    if (FAILED(hr))
        return hr;
    return WrapAAFMob(found.get(), outMob);
}

HRESULT Mob::WrapAAFMob(IAAFMob* mob, HJ::MobIF** out)
{
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return hr;
    // The qualification is needed: inside this member the plain name would find the member itself,
    // which hides the free function.
    return KA::WrapAAFMob(mob, nullptr, container, out);
}

// Starts the walk at this mob. outPosition is set to 0 before the walk, but outMob is written only
// when the walk reaches its end, so it must not be read after a failure.
HRESULT Mob::ResolvePosition(LONGLONG position, LONG slotID, IAAFMob** outMob, LONGLONG* outPosition)
{
    if (!outMob || !outPosition || !m_mob)
        return E_POINTER;
    *outPosition = 0;
    return ResolveSourcePosition(position, m_mob.get(), slotID, outMob, outPosition);
}

HRESULT Mob::ResolveSourcePosition(LONGLONG position, IAAFMob* mob, LONG slotID, IAAFMob** outMob,
                                   LONGLONG* outPosition)
{
    return ResolveSourcePositionAt(position, mob, slotID, outMob, outPosition, 0);
}

// Each round picks a slot on the current mob, searches for its source at the current position and
// moves there. The walk ends at the mob whose search does not return S_OK, and that mob is handed
// out with the position reached on it.
HRESULT Mob::ResolveSourcePositionAt(LONGLONG position, IAAFMob* start, LONG startSlot, IAAFMob** outMob,
                                     LONGLONG* outPosition, int)
{
    if (!start || !outMob || !outPosition)
        return E_POINTER;
    // Walked as a loop with the mobs met so far, so that a damaged file whose
    // references go round ends with an error instead of never.
    std::set<std::array<BYTE, 32>> seen;
    platform::ComPtr<IAAFMob> mob(start);
    LONG slotID = startSlot;
    HRESULT hr = S_OK;
    for (int depth = 0;; ++depth) {
        // Two limits work together: a key already in the set means the chain has come back to a
        // mob, and the depth limit stops a long chain of mobs that all differ.
        if (depth >= kMaxSourceChainDepth || !seen.insert(MobKey(mob.get())).second)
            return kCyclicSourceChain;
        aafNumSlots_t count = 0;
        if (FAILED(hr = mob->CountSlots(&count)))
            return hr;
        bool found = false;
        aafSlotID_t picked = 0;
        // The first pass looks for a picture slot and the second for a sound slot, so a picture
        // slot wins even when a sound slot stands before it.
        for (int pass = 0; pass < 2 && !found; ++pass) {
            for (aafUInt32 i = 0; i < count && !found; ++i) {
                platform::ComPtr<IAAFMobSlot> slot;
                aafSlotID_t id = 0;
                platform::ComPtr<IAAFDataDef> definition;
                if (FAILED(hr = mob->GetSlotAt(i, slot.put())) || FAILED(hr = slot->GetSlotID(&id)) ||
                    FAILED(hr = slot->GetDataDef(definition.put())))
                    return hr;
                // A slotID of -1 accepts any slot. After the first hop slotID comes from the
                // source reference, so normally just the referenced slot is considered.
                if (slotID != -1 && id != static_cast<aafSlotID_t>(slotID))
                    continue;
                aafBoolean_t kind = kAAFFalse;
                hr = pass == 0 ? definition->IsPictureKind(&kind) : definition->IsSoundKind(&kind);
                // A failed kind query counts as no match for this slot and does not end the walk.
                if (SUCCEEDED(hr) && kind) {
                    found = true;
                    picked = id;
                }
            }
        }
        if (!found)
            return E_UNEXPECTED;
        auto search = QueryAAF<IAAFSearchSource>(mob.get(), &hr);
        if (FAILED(hr))
            return hr;
        aafMediaCriteria_t criteria = BestFidelity();
        platform::ComPtr<IAAFFindSourceInfo> info;
        hr = search->SearchSource(picked, position, kAAFAllMob, &criteria, nullptr, info.put());
        // Failure codes arrive here too, so a search that fails is taken as the end of the chain.
        // QueryInterface adds the reference that the caller receives.
        if (hr != S_OK) {
            *outPosition = position;
            return mob->QueryInterface(IID_IAAFMob, reinterpret_cast<void**>(outMob));
        }
        platform::ComPtr<IAAFMob> next;
        aafSourceRef_t reference{};
        if (FAILED(hr = info->GetMob(next.put())) || FAILED(hr = info->GetSourceReference(&reference)))
            return hr;
        if (!next)
            return E_UNEXPECTED;
        // The next round starts where the reference points. If position 100 here refers to slot 2
        // at 250, the next mob is searched in slot 2 at position 250.
        position = reference.startTime;
        slotID = static_cast<LONG>(reference.sourceSlotID);
        mob = next;
    }
}

} // namespace KA
