// The base of every mob of the AAF layer: identity, edit rate, slots, the
// source chain, comments, attributes, marks and usage of one AAF mob. The
// concrete classes answer the mob kind and the timecode at the stored position.
#pragma once

#include "tessel/aaf/object.h"

#include <map>
#include <string>
#include <vector>

namespace KA {

// The vendor 32-bit mob property that holds the usage value ("AppCode").
inline constexpr aafUID_t kMobUsageProperty = {
    0x96C46992, 0x4F62, 0x11D3, {0xA0, 0x22, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
// The 64-bit mob property the segment lookups of the source chain take as tolerance.
inline constexpr aafUID_t kSegmentToleranceProperty = {
    0xAA24B657, 0xFCBB, 0x4921, {0x95, 0x1D, 0x3A, 0x20, 0x38, 0x39, 0x67, 0x22}};
// The interchange layer's result for no matching object.
inline constexpr HRESULT kNoMatchingObject = static_cast<HRESULT>(0x81010001u);
// The AAF library's results for a mob not in the file and a zero edit-rate denominator.
inline constexpr HRESULT kMobNotFound = static_cast<HRESULT>(0x80120106u);
inline constexpr HRESULT kZeroDenominator = static_cast<HRESULT>(0x80120196u);
// Source walks give up after this many mobs: a chain in a sound file is a few mobs long.
inline constexpr int kMaxSourceChainDepth = 64;
// The result of a source walk that met a mob twice or went past the depth limit.
inline constexpr HRESULT kCyclicSourceChain = static_cast<HRESULT>(0x80070423u);

class Mob : public virtual HJ::MobIF, public virtual Object {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // Binds the wrapper to its AAF mob; `attributeList` (may be null) is a
    // property value holding tagged values, searched by GetMobAttribute.
    HRESULT Initialize(IUnknown* aafObject, IUnknown* attributeList, HJ::ContainerIF* container);
    using Object::Initialize;

    // HJ::MobIF, identity and rate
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
    HRESULT SetEditRate(LONG numerator, LONG denominator) override;
    HRESULT GetEdgecodeStart1(LONGLONG* out) override;
    HRESULT GetEdgecodeStart2(LONGLONG* out) override;
    HRESULT GetMobIDString(std::wstring* out) override;
    HRESULT SetMobIDFromString(const std::wstring& text) override;
    HRESULT SetPosition(const HJ::TimeCode& position) override;
    bool IsTapeMob() override;
    bool IsFilmMob() override;
    bool IsDIMob() override;

    // Comments, attributes, marks and usage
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
    HRESULT GetComments(std::wstring* out) override;
    HRESULT GetStart(LONGLONG* out) override;
    HRESULT GetEnd(LONGLONG* out) override;
    HRESULT GetStartEndTimecodes(LONG frameRate, LONG ignored, HJ::TimeCode* start, HJ::TimeCode* end) override;
    HRESULT SetMobUsage(LONG usage) override;
    HRESULT GetMobUsage(LONG* out) override;
    LONG IsAdjustedClipSlot(HJ::SlotIF* slot) override;
    HRESULT SetStringAttribute(const wchar_t* name, const wchar_t* text) override;
    HRESULT GetStringAttribute(const wchar_t* name, std::wstring* out) override;
    using Object::GetStringAttribute;
    using Object::SetStringAttribute;

    // Slots
    HRESULT GetSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetVideoSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetAudioSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetMediaSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetTimecodeSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetEdgecodeSlotIDs(std::vector<ULONG>* out) override;
    HRESULT LookupSlotByPhysicalNumber(ULONG number, LONG kind, HJ::SlotIF** out) override;
    HRESULT LookupSlotByID(ULONG slotID, HJ::SlotIF** out) override;
    HRESULT GetSlotAt(LONG index, HJ::SlotIF** out) override;
    HRESULT GetSlots(HJ::EnumSlotsIF** out) override;
    HRESULT AppendSlot(HJ::SlotIF* slot) override;
    HRESULT HasSlotWithID(ULONG slotID);
    HRESULT HasNonZeroOrigin();

    // The source chain and timecodes
    HRESULT GetSourceName(std::wstring* out) override;
    HRESULT GetSourceComments(std::wstring* out) override;
    HRESULT GetTapeSlotPhysicalNumber(HJ::SlotIF* slot, ULONG* out) override;
    HRESULT FindTapeMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID) override;
    HRESULT FindOriginalSourceMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID) override;
    HRESULT GetSourceAudioChannel(HJ::SlotIF* slot, ULONG* outSlotNumber, LONG* outFormulation,
                                  HJ::FileMobIF** outFileMob) override;
    HRESULT FindSourceMob(ULONG slotID, HJ::MasterMobIF** out, ULONG* outSlotID) override;
    HRESULT FindSource(HJ::TimeCode* position, ULONG* slotID, HJ::MobIF** outSource,
                       HJ::TimeCode* outOffset) override;
    HRESULT HasMultipleSources(bool* out) override;
    HRESULT OffsetToTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* outOffset,
                             HJ::TimeCode* outTimecode) override;
    HRESULT GetFirstSlotLengthTimecode(HJ::TimeCode* out) override;

    // Helpers of the concrete mob classes.
    HRESULT GetTimecodeAt(HJ::TimeCode position, HJ::TimeCode* out);
    HRESULT FindTimecodeSegment(IAAFSegment** out);
    HRESULT ResolvePosition(LONGLONG position, LONG slotID, IAAFMob** outMob, LONGLONG* outPosition);
    HRESULT ResolveSourcePosition(LONGLONG position, IAAFMob* mob, LONG slotID, IAAFMob** outMob,
                                  LONGLONG* outPosition);
    // The same walk under the name the master mob's file lookup uses.
    HRESULT FindFileSourceMob(LONGLONG position, LONG slotID, IAAFMob** outMob, LONGLONG* outPosition)
    {
        return ResolvePosition(position, slotID, outMob, outPosition);
    }
    HRESULT SearchSourceReference(ULONG slotID, LONGLONG offset, LONG kind, HJ::MobID* outMobID, ULONG* outSlotID,
                                  LONGLONG* outStart, LONGLONG* outLength);
    HRESULT SearchSourceMob(ULONG slotID, LONGLONG offset, LONG kind, IAAFMob** outMob);
    HRESULT WrapSearchedSourceMob(ULONG slotID, LONGLONG offset, LONG kind, HJ::MobIF** outMob);

    // Comment helpers.
    HRESULT GetComment(const std::wstring& name, std::wstring* out);
    HRESULT GetCommentInt(const std::wstring& name, LONGLONG* out);
    HRESULT SetComment(const std::wstring& name, const std::wstring& value);
    HRESULT SetCommentInt(const std::wstring& name, LONGLONG value);
    ULONG CountComments();
    HRESULT GetAllComments(std::map<std::wstring, std::wstring>* out);
    HRESULT LookupClassDef(const aafUID_t& id, IAAFClassDef** out);
    HRESULT LookupTypeDef(const aafUID_t& id, IAAFTypeDef** out);

    // The object's own operations as a mob answers them: the mob's attribute
    // list, with the list "_USER" standing for the comments.
    const aafUID_t* GetAttributeListPropertyID() const override;
    HRESULT SetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                std::int64_t value) override;
    HRESULT SetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                   const std::wstring& text) override;
    HRESULT GetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                std::int64_t* out) override;
    HRESULT GetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                   std::wstring* out) override;

    IAAFMob* AAFMob() const { return m_mob.get(); }
    const HJ::TimeCode& Position() const { return m_position; }

protected:
    Mob() = default;
    ~Mob() override;

    // The interchange wrapper of an AAF mob of this mob's file.
    HRESULT WrapAAFMob(IAAFMob* mob, HJ::MobIF** out);

    platform::ComPtr<IAAFMob> m_mob;
    platform::ComPtr<IAAFMob2> m_mob2;
    platform::ComPtr<IAAFDictionary> m_dictionary;
    platform::ComPtr<IAAFPropertyValue> m_attributeList;
    LONG m_frameRateKind = 0;
    HJ::TimeCode m_position;
    LONGLONG m_edgecodeStart1 = 0;
    LONGLONG m_edgecodeStart2 = 0;
    LONG m_slotCount = 0;
    HJ::Rational m_editRate{1, 1};

private:
    HRESULT RecognizeFrameRate();
    HRESULT ReadEdgecodeStarts();
    HRESULT ReadTime(bool modification, LONGLONG* out);
    HRESULT FixedComment(const wchar_t* name, std::wstring* out);
    HRESULT GetMark(bool in, LONGLONG* out);
    HRESULT SetMark(bool in, LONGLONG position);
    HRESULT ReadUserList(const std::wstring& list, TaggedValueList* out);
    // Walks the chain from this mob until `stop` says a mob is the one; `slotID` follows the walk.
    template <typename Stop> HRESULT WalkChain(ULONG* slotID, Stop stop, HJ::MobIF** out);
    HRESULT ResolveSourcePositionAt(LONGLONG position, IAAFMob* mob, LONG slotID, IAAFMob** outMob,
                                    LONGLONG* outPosition, int depth);
};

// The container's wrapping of an AAF mob: master and composition mobs, and
// source mobs by their descriptor (tape, film, digital intermediate, import
// descriptor for file source mobs, else file mobs).
HRESULT WrapAAFMob(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container, HJ::MobIF** out);

} // namespace KA
