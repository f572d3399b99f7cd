/*
 * Keeps a record of a tape's name and timecodes for one position on the tape. Initialize builds
 * the record for position 0, and SetPosition builds it again for a new one. BuildTapeVitals goes
 * through the timecode slots and has ReadTimecodeSlot enter the timecode each holds at that
 * position. GetTapeVitals hands out a copy, while GetPositionTimecode reads alternate timecodes
 * from the record and falls back to the mob's main timecode.
 */
#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"
#include "aaf/mobs/timecode_record.h"

namespace KA {

namespace {

class TapeMobObject final : public TapeMob {};

// The timecode component of a pulldown chain.
HRESULT TimecodeInPulldown(IAAFPulldown* pulldown, platform::ComPtr<IAAFTimecode>* out, int depth = 0)
{
    // Pulldowns nest a few deep at most; a chain longer than the source-chain limit is damaged.
    if (depth >= kMaxSourceChainDepth)
        return kCyclicSourceChain;
    // The input is either the timecode itself or another pulldown, which is searched in the same
    // way one level deeper. Any other input gives E_UNEXPECTED.
    platform::ComPtr<IAAFSegment> input;
    HRESULT hr = pulldown->GetInputSegment(input.put());
    if (FAILED(hr))
        return hr;
    if (auto timecode = QueryAAF<IAAFTimecode>(input.get())) {
        *out = timecode;
        return S_OK;
    }
    if (auto inner = QueryAAF<IAAFPulldown>(input.get()))
        return TimecodeInPulldown(inner.get(), out, depth + 1);
    return E_UNEXPECTED;
}

// The timecode component of a sequence in effect at `position`, with the distance to its start.
HRESULT TimecodeInSequence(IAAFSequence* sequence, LONGLONG position, platform::ComPtr<IAAFTimecode>* out,
                           LONGLONG* offset)
{
    *offset = 0;
    // The caller judges success by this pointer and not by the returned code, so it has to be null
    // unless a timecode is found.
    out->reset();
    platform::ComPtr<IEnumAAFComponents> components;
    HRESULT hr = sequence->GetComponents(components.put());
    if (FAILED(hr))
        return hr;
    LONGLONG start = 0;
    platform::ComPtr<IAAFComponent> component;
    while (components->NextOne(component.put()) == S_OK) {
        aafLength_t length = 0;
        if (FAILED(hr = component->GetLength(&length)))
            return hr;
        // The end is exclusive. With components of length 100 and 50, position 120 falls in the
        // second, which runs from 100 to 150, and the offset is 20.
        const LONGLONG end = start + length;
        auto pulldown = QueryAAF<IAAFPulldown>(component.get());
        auto timecode = QueryAAF<IAAFTimecode>(component.get());
        // A component that starts exactly at the position is settled first, with offset 0.
        if (start == position) {
            if (pulldown)
                return TimecodeInPulldown(pulldown.get(), out);
            if (timecode) {
                *out = timecode;
                return S_OK;
            }
            return E_UNEXPECTED;
        }
        if (end > position) {
            if (pulldown)
                return E_NOTIMPL;
            if (timecode) {
                *out = timecode;
                *offset = position - start;
                return S_OK;
            }
        }
        start = end;
    }
    return E_FAIL;
}

} // namespace

HRESULT TapeMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<TapeMobObject>(iid, out);
}

HRESULT TapeMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_TapeMobIF) {
        *out = static_cast<HJ::TapeMobIF*>(this);
        AddRef();
        return S_OK;
    }
    // Not the file mob's: a tape is never taken for a file mob.
    return Mob::QueryInterface(iid, out);
}

// The tape record is built last, because it reads the name and the slots through the mob set up by
// InitializeFileMob.
HRESULT TapeMob::Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    const HRESULT hr = InitializeFileMob(aafMob, context, container);
    if (FAILED(hr))
        return hr;
    return BuildTapeVitals(0);
}

HRESULT TapeMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 1;
    return S_OK;
}

// The caller owns the copy and must delete it. Before a record exists the result is S_OK with
// null, so the pointer needs its own test.
HRESULT TapeMob::GetTapeVitals(HJ::TapeVitals** out)
{
    if (!out)
        return E_POINTER;
    *out = m_tapeVitals ? new HJ::TapeVitals(*m_tapeVitals) : nullptr;
    return S_OK;
}

HRESULT TapeMob::BuildTapeVitals(LONGLONG position)
{
    // The new record replaces the member only after the loop, so an early return leaves the
    // previous record in place.
    auto record = std::make_unique<HJ::TapeVitals>();
    HRESULT hr = GetName(&record->m_tapeName);
    if (FAILED(hr))
        return hr;
    std::vector<ULONG> ids;
    if (FAILED(hr = GetTimecodeSlotIDs(&ids)))
        return hr;
    HRESULT running = S_OK;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        platform::ComPtr<IAAFMobSlot> slot;
        if (FAILED(hr = m_mob->LookupSlot(ids[i], slot.put())))
            return hr;
        platform::ComPtr<IAAFSegment> segment;
        if (FAILED(hr = slot->GetSegment(segment.put())))
            return hr;
        aafUInt32 number = 0;
        if (SUCCEEDED(slot->GetPhysicalNum(&number))) {
            // A physical number of 0 is entered under index 1. A slot whose number cannot be read
            // goes by its place in the list instead, so the third such slot is entered under index
            // 3.
            running = ReadTimecodeSlot(segment.get(), number == 0 ? 1 : number, position, record.get());
        } else if (FAILED(hr = ReadTimecodeSlot(segment.get(), static_cast<ULONG>(i + 1), position, record.get()))) {
            return hr;
        } else {
            running = hr;
        }
    }
    m_tapeVitals = std::move(record);
    return running;
}

// A segment without a usable timecode is no error: the record then gets no entry for this index,
// and only the tape name is read.
HRESULT TapeMob::ReadTimecodeSlot(IAAFSegment* segment, ULONG index, LONGLONG position, HJ::TapeVitals* record)
{
    platform::ComPtr<IAAFTimecode> timecode;
    LONGLONG offset = 0;
    if (auto sequence = QueryAAF<IAAFSequence>(segment))
        TimecodeInSequence(sequence.get(), position, &timecode, &offset);
    else
        timecode = QueryAAF<IAAFTimecode>(segment);
    if (timecode) {
        aafTimecode_t stored{};
        HRESULT hr = timecode->GetTimecode(&stored);
        if (FAILED(hr))
            return hr;
        HJ::TimeCode value;
        // The offset into the component is added to its start frame, so a start of 90000 with an
        // offset of 20 gives frame 90020.
        if (FAILED(hr = TimecodeFromRecord(stored, stored.startFrame + offset, &value)))
            return hr;
        if (FAILED(hr = record->SetTimecode(index, value)))
            return hr;
    }
    return GetName(&record->m_tapeName);
}

HRESULT TapeMob::SetPosition(const HJ::TimeCode& position)
{
    m_position = position;
    HJ::TimeCode rate;
    GetEditRateTimecode(&rate);
    // The position is mapped to the mob's edit rate before its frame number is compared with
    // component lengths. m_position keeps the new value even if building the record fails.
    m_position.MapOffset(rate.GetFPS(), 0, HJ::Rational{1, 1});
    return BuildTapeVitals(m_position.Position());
}

// S_OK means that the kind of timecode asked for was delivered. S_FALSE means that an alternate
// was asked for but the main timecode was given instead. The frame rate only selects the alternate
// and does not convert the main timecode.
HRESULT TapeMob::GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    if (alternate && m_tapeVitals) {
        // Rates other than 24, 25 and 30 leave this S_FALSE, which leads to the main timecode
        // below.
        HRESULT read = S_FALSE;
        if (frameRate == 24)
            read = m_tapeVitals->GetTimecodeAlt24(*out);
        else if (frameRate == 25)
            read = m_tapeVitals->GetTimecodeAlt25(*out);
        else if (frameRate == 30)
            read = m_tapeVitals->GetTimecodeAlt30(*out);
        if (read == S_OK)
            return S_OK;
    }
    const HRESULT hr = GetTimecodeAt(m_position, out);
    if (FAILED(hr))
        return hr;
    return alternate ? S_FALSE : hr;
}

} // namespace KA
