// The tracks of OMF mobs as timeline slots: read only, every operation that
// would change the file answers E_NOTIMPL.
#pragma once

#include "tessel/omf/object.h"
#include "tessel/timecode.h"

#include <vector>

namespace KO {

// Other names of the slot operations map to these:
//   GetKindOrdinal -> GetTrackNumber      AppendSegment -> AppendComponent
class Slot : public virtual HJ::SlotIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* wrapper, HJ::ContainerIF* container) override;

    HRESULT GetSegment(HJ::SegmentIF** out) override;
    // The segment's length counted on from 00:00:00:00 at the track's rate.
    HRESULT GetLengthTimecode(HJ::TimeCode* out) override;
    // These three need the owning mob (SetMob) first.
    HRESULT GetSlotID(ULONG* out) override;
    HRESULT GetName(std::wstring* out) override;
    HRESULT GetPhysicalNumber(ULONG* out) override;
    // The 1-based place among the mob's tracks of the same data kind.
    HRESULT GetTrackNumber(ULONG* out) override;
    HRESULT SetPhysicalNumberAndName(ULONG number, LONG kind) override;
    HRESULT SetPhysicalNumber(ULONG number) override;
    bool IsPicture() override;
    bool IsSound() override;
    HRESULT AppendComponent(HJ::ComponentIF* component) override;
    HRESULT SetName(const wchar_t* name) override;
    HRESULT SetMob(HJ::MobIF* mob) override;
    HRESULT GetMob(HJ::MobIF** out) override;

protected:
    Slot() = default;
    ~Slot() override = default;

    // The toolkit data kind of the track's segment.
    HRESULT SegmentKind(omfDDefObj_t* out);
    bool KindIs(omfBool (*test)(omfHdl_t, omfDDefObj_t, omfInt32, omfErr_t*));

    HJ::IFPtr<HJ::MobIF> m_mob;
    omfMobObj_t m_mobHandle = nullptr;
};

class TimelineSlot : public virtual HJ::TimelineSlotIF, public virtual Slot {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // E_FAIL when the toolkit cannot tell the rate.
    HRESULT GetEditRate(HJ::Rational* out) override;
    HRESULT GetEditRateTimecode(HJ::TimeCode* out) override;
    HRESULT GetOrigin(LONGLONG* out) override;
    // The component covering the position (inside sequences), then the segments
    // it takes its input from; one reference each.
    HRESULT GetComponentChainAt(const HJ::TimeCode& position, LONGLONG tolerance, std::vector<HJ::ComponentIF*>* chain,
                                HJ::TimeCode* componentStart) override;

protected:
    TimelineSlot() = default;
    ~TimelineSlot() override = default;
};

} // namespace KO
