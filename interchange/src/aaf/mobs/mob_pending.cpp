// Operations that need the slot and segment wrappers; they follow once those exist.
#include "tessel/aaf/mob.h"

namespace KA {

// Gives a group of Mob operations fixed answers without reading the mob or its arguments. The
// HRESULT methods return E_NOTIMPL, a failure code, so a caller that tests FAILED stops there, and
// the out parameters keep whatever the caller had put in them, so they must not be read
// afterwards. IsAdjustedClipSlot returns a plain LONG and has no way to report a failure, so its 0
// looks the same as a real answer of zero.
HRESULT Mob::GetMark(bool, LONGLONG*) { return E_NOTIMPL; }
HRESULT Mob::SetMark(bool, LONGLONG) { return E_NOTIMPL; }
LONG Mob::IsAdjustedClipSlot(HJ::SlotIF*) { return 0; }
HRESULT Mob::LookupSlotByPhysicalNumber(ULONG, LONG, HJ::SlotIF**) { return E_NOTIMPL; }
HRESULT Mob::LookupSlotByID(ULONG, HJ::SlotIF**) { return E_NOTIMPL; }
HRESULT Mob::GetSlotAt(LONG, HJ::SlotIF**) { return E_NOTIMPL; }
HRESULT Mob::GetSlots(HJ::EnumSlotsIF**) { return E_NOTIMPL; }
HRESULT Mob::GetSourceName(std::wstring*) { return E_NOTIMPL; }
HRESULT Mob::GetSourceComments(std::wstring*) { return E_NOTIMPL; }
HRESULT Mob::GetTapeSlotPhysicalNumber(HJ::SlotIF*, ULONG*) { return E_NOTIMPL; }
HRESULT Mob::FindTapeMob(ULONG, HJ::MobIF**, ULONG*) { return E_NOTIMPL; }
HRESULT Mob::FindOriginalSourceMob(ULONG, HJ::MobIF**, ULONG*) { return E_NOTIMPL; }
HRESULT Mob::GetSourceAudioChannel(HJ::SlotIF*, ULONG*, LONG*, HJ::FileMobIF**) { return E_NOTIMPL; }
HRESULT Mob::FindSourceMob(ULONG, HJ::MasterMobIF**, ULONG*) { return E_NOTIMPL; }
HRESULT Mob::FindSource(HJ::TimeCode*, ULONG*, HJ::MobIF**, HJ::TimeCode*) { return E_NOTIMPL; }
HRESULT Mob::HasMultipleSources(bool*) { return E_NOTIMPL; }
HRESULT Mob::OffsetToTimecode(LONG, LONG, HJ::TimeCode*, HJ::TimeCode*) { return E_NOTIMPL; }
HRESULT Mob::GetFirstSlotLengthTimecode(HJ::TimeCode*) { return E_NOTIMPL; }

} // namespace KA
