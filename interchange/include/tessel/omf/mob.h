// The base of the OMF layer's mobs: name, identifier, times, edit rate, tracks
// by kind, identifier, physical number or place, and the walk from a position
// on a track down the source chain. The mob classes give the kind and the
// timecode at the stored position. Also the base of every object inside a
// mob, which knows its owning timeline slot and parent component.
#pragma once

#include "tessel/omf/object.h"
#include "tessel/timecode.h"

#include <map>
#include <string>
#include <vector>

namespace KO {

// Other names of the mob-object operations map to these:
//   SetSlot -> SetOwnerSlot      GetSlot -> GetOwnerSlot
//   SetParent -> SetParentComponent      GetParent -> GetParentComponent
class MobObject : public virtual HJ::MobObjectIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT SetOwnerSlot(HJ::TimelineSlotIF* slot) override;
    HRESULT GetOwnerSlot(HJ::TimelineSlotIF** out) override;
    HRESULT SetParentComponent(HJ::ComponentIF* parent) override;
    HRESULT GetParentComponent(HJ::ComponentIF** out) override;

protected:
    MobObject() = default;
    ~MobObject() override = default;

private:
    HJ::IFPtr<HJ::TimelineSlotIF> m_slot;
    HJ::IFPtr<HJ::ComponentIF> m_parent;
};

// Frame-rate kinds of SetFrameRateKind.
inline constexpr LONG kRateKind24 = 1;
inline constexpr LONG kRateKind30 = 2;
inline constexpr LONG kRateKind25 = 3;

// Other names of the mob operations map to these:
//   SetClientData -> SetFrameRateKind      GetClientData -> GetFrameRateKind
//   GetStartTimecodeRate -> GetEditRateTimecode      TestMobProperty -> GetMobUsage
//   GetSourceTimecode, GetSourceMobID -> FindTapeMob      GetMobIDString -> GetMobIDString
//   SetMobIDString -> SetMobIDFromString
//   SetTimecodeStart -> SetPosition      GetMobTimecode -> GetPositionTimecode
//   GetStartTimecode -> GetFirstSlotLengthTimecode
class Mob : public virtual HJ::MobIF, public virtual Object {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // Binds the mob (a COMFObject) and reads its track count, edit rate and rate kind.
    HRESULT InitializeMob(IUnknown* mob, IUnknown* auxiliary, HJ::ContainerIF* container);
    // The timeline slot wrapper of one of this mob's tracks, with this mob as its owner.
    HRESULT CreateTimelineSlot(omfMSlotObj_t track, HJ::SlotIF** out);
    // The mob's timecode clip: of its timecode tracks the first whose start lies within a day.
    HRESULT FindTimecodeComponent(HJ::SegmentIF** out);
    // The timecode clip's start plus the position's frame count.
    HRESULT TimecodeAtPosition(const HJ::TimeCode& position, HJ::TimeCode* out);
    // S_OK when a track has the identifier, S_FALSE when none has.
    HRESULT HasTrackID(ULONG trackID);

    // HJ::MobIF: identity, times and rate.
    HRESULT GetName(std::wstring* out) override;
    HRESULT SetName(const wchar_t* name) override;
    HRESULT GetMobID(HJ::MobID* out) override;
    HRESULT SetMobID(const HJ::MobID& id) override;
    HRESULT GetModTime(LONGLONG* out) override;
    HRESULT GetCreateTime(LONGLONG* out) override;
    HRESULT SetFrameRateKind(LONG kind) override;
    HRESULT GetFrameRateKind(LONG* out) override;
    HRESULT GetEditRateTimecode(HJ::TimeCode* out) override;
    HRESULT GetEditRate(LONG* numerator, LONG* denominator) override;
    // Only a mob without picture and sound tracks takes a new rate.
    HRESULT SetEditRate(LONG numerator, LONG denominator) override;
    HRESULT GetMobIDString(std::wstring* out) override;
    HRESULT SetMobIDFromString(const std::wstring& text) override;
    // The mob's "AppCode" value.
    HRESULT GetMobUsage(LONG* out) override;
    HRESULT SetMobUsage(LONG usage) override;
    bool IsTapeMob() override;
    bool IsFilmMob() override;
    bool IsDIMob() override { return false; }

    // Marks, attributes and comments: OMF mobs keep none the layer reads this way.
    HRESULT GetMarkIn(LONGLONG* out) override;
    HRESULT SetMarkIn(LONGLONG position) override;
    HRESULT GetMarkOut(LONGLONG* out) override;
    HRESULT SetMarkOut(LONGLONG position) override;
    HRESULT GetUserStringAttributes(std::map<std::wstring, std::wstring>* out, const std::wstring& list) override;
    HRESULT GetUserIntAttributes(std::map<std::wstring, LONGLONG>* out, const std::wstring& list) override;
    HRESULT GetUserAttributeNames(std::vector<std::wstring>* out) override;
    HRESULT GetMobAttribute(const std::wstring& name, std::wstring* out) override;
    HRESULT GetCamroll(std::wstring* out) override;
    HRESULT GetScene(std::wstring* out) override;
    HRESULT GetLabroll(std::wstring* out) override;
    HRESULT GetTake(std::wstring* out) override;
    HRESULT GetShootDate(std::wstring* out) override;
    HRESULT GetSoundroll(std::wstring* out) override;
    HRESULT GetTapeID(std::wstring* out) override;
    HRESULT GetCamera(std::wstring* out) override;
    HRESULT GetLUT(std::wstring* out) override;
    HRESULT GetEdgecodeStart1(LONGLONG* out) override;
    HRESULT GetEdgecodeStart2(LONGLONG* out) override;
    HRESULT GetStart(LONGLONG* out) override;
    HRESULT GetEnd(LONGLONG* out) override;
    HRESULT GetStartEndTimecodes(LONG frameRate, LONG ignored, HJ::TimeCode* start, HJ::TimeCode* end) override;
    HRESULT GetComments(std::wstring* out) override;
    HRESULT SetStringAttribute(const wchar_t* name, const wchar_t* text) override;
    HRESULT GetStringAttribute(const wchar_t* name, std::wstring* out) override;
    using Object::GetStringAttribute;
    using Object::SetStringAttribute;
    LONG IsAdjustedClipSlot(HJ::SlotIF*) override { return 0; }

    // Tracks.
    HRESULT GetSlotIDs(std::vector<ULONG>* out) override;
    // Picture tracks of physical number 1 come first.
    HRESULT GetVideoSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetAudioSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetMediaSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetTimecodeSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetEdgecodeSlotIDs(std::vector<ULONG>* out) override;
    HRESULT LookupSlotByPhysicalNumber(ULONG number, LONG kind, HJ::SlotIF** out) override;
    HRESULT LookupSlotByID(ULONG slotID, HJ::SlotIF** out) override;
    // S_OK without a slot past the last track.
    HRESULT GetSlotAt(LONG index, HJ::SlotIF** out) override;
    HRESULT GetSlots(HJ::EnumSlotsIF** out) override;
    HRESULT AppendSlot(HJ::SlotIF* slot) override;

    // The source chain. Walks stop at a mob met before or after a bounded number
    // of steps (E_FAIL).
    HRESULT GetSourceName(std::wstring* out) override;
    HRESULT GetSourceComments(std::wstring* out) override;
    HRESULT GetTapeSlotPhysicalNumber(HJ::SlotIF* slot, ULONG* out) override;
    // The last mob of the chain from the track at position 0.
    HRESULT FindTapeMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID) override;
    HRESULT FindOriginalSourceMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID) override;
    HRESULT GetSourceAudioChannel(HJ::SlotIF* slot, ULONG* outSlotNumber, LONG* outFormulation,
                                  HJ::FileMobIF** outFileMob) override;
    // The first master mob of the chain (or its end).
    HRESULT FindSourceMob(ULONG slotID, HJ::MasterMobIF** out, ULONG* outSlotID) override;
    HRESULT FindSource(HJ::TimeCode* position, ULONG* slotID, HJ::MobIF** outSource, HJ::TimeCode* outOffset) override;
    HRESULT HasMultipleSources(bool* out) override;
    // The mob's own timecode at the stored position, plus the first track's length timecode.
    HRESULT OffsetToTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* outOffset,
                             HJ::TimeCode* outTimecode) override;
    HRESULT SetPosition(const HJ::TimeCode& position) override;
    // The first track's length as a timecode; 96 and 100 frames a second count as 24 and 25.
    HRESULT GetFirstSlotLengthTimecode(HJ::TimeCode* out) override;

    LONGLONG GetStoredPosition() const { return m_storedPosition; }
    LONGLONG GetStoredLength() const { return m_storedLength; }
    const HJ::TimeCode& Position() const { return m_position; }

protected:
    Mob() = default;
    ~Mob() override = default;

    LONG m_rateKind = 0;
    HJ::TimeCode m_position;
    LONGLONG m_storedPosition = 0;
    LONGLONG m_storedLength = 0;
    omfInt32 m_slotCount = 0;
    HJ::Rational m_editRate{1, 1};

private:
    // Calls `visit` (track, place from 0) for each track until it answers true; E_UNEXPECTED for a toolkit failure.
    template <typename Visit> HRESULT ForEachTrack(Visit visit);
    // The identifiers of the tracks whose segment's data kind passes `test` (null: every track).
    HRESULT CollectTrackIDs(omfBool (*test)(omfHdl_t, omfDDefObj_t, omfInt32, omfErr_t*), bool pictureOrder,
                            std::vector<ULONG>* out);
    // Walks from this mob, each step FindSource, until `stop` accepts a mob or the chain ends.
    template <typename Stop> HRESULT WalkChain(ULONG* slotID, Stop stop, HJ::MobIF** out);
};

} // namespace KO
