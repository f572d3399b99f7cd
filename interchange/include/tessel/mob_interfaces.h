// Mobs: composition, master, file, file source, cache, tape, film and DI mobs.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

// The operations of a mob, in the order every layer implements them. Where the
// layers' interfaces name one operation twice, the names here are the ones
// the mob base defines; the other names map to them:
//   GetMobTimecode -> GetPositionTimecode     SetTimecodeStart -> SetPosition
//   GetStartTimecode -> GetFirstSlotLengthTimecode
//   GetStartTimecodeRate -> GetEditRateTimecode
//   TestMobProperty -> GetMobUsage            SetMobProperty -> SetMobUsage
//   GetStringAttributeList -> GetUserStringAttributes
//   GetIntAttributeList -> GetUserIntAttributes
//   GetAttributeListNames -> GetUserAttributeNames
//   ContainerIF LookupMob -> GetMob           FileMobIF GetEssenceDescriptor -> GetFileDescriptor
//   ResolveStartTimecode -> GetPositionTimecode
//   ComponentIF GetLength -> GetLengthTimecode    EnumComponentsIF/EnumSegmentsIF Next -> NextOne
//   SourceClipIF GetSourceReference -> GetSourcePosition
// Mob kinds (GetMobKind): 1 tape, 2 file, 3 master, 4 composition, 5 cache,
// 6 file source, 7 film, 8 digital intermediate.
class MobIF : public virtual ObjectIF {
public:
    virtual HRESULT GetName(std::wstring* out) = 0;
    virtual HRESULT GetSourceName(std::wstring* out) = 0;
    virtual HRESULT SetName(const wchar_t* name) = 0;
    virtual HRESULT GetMobID(MobID* out) = 0;
    virtual HRESULT SetMobID(const MobID& id) = 0;
    virtual HRESULT GetMobKind(LONG* out) = 0;
    // Seconds since 1970-01-01 00:00 UTC of the stored local time.
    virtual HRESULT GetModTime(LONGLONG* out) = 0;
    virtual HRESULT GetCreateTime(LONGLONG* out) = 0;
    // Frame-rate kinds: 0 none, 1 for 24, 2 for 30 and 30000/1001, 3 for 25.
    virtual HRESULT SetFrameRateKind(LONG kind) = 0;
    virtual HRESULT GetFrameRateKind(LONG* out) = 0;
    virtual HRESULT GetEditRateTimecode(TimeCode* out) = 0;
    virtual HRESULT GetEditRate(LONG* numerator, LONG* denominator) = 0;
    virtual HRESULT SetEditRate(LONG numerator, LONG denominator) = 0;
    virtual HRESULT GetMarkIn(LONGLONG* out) = 0;
    virtual HRESULT SetMarkIn(LONGLONG position) = 0;
    virtual HRESULT GetMarkOut(LONGLONG* out) = 0;
    virtual HRESULT SetMarkOut(LONGLONG position) = 0;
    virtual HRESULT GetUserStringAttributes(std::map<std::wstring, std::wstring>* out, const std::wstring& list) = 0;
    virtual HRESULT GetUserIntAttributes(std::map<std::wstring, LONGLONG>* out, const std::wstring& list) = 0;
    virtual HRESULT GetUserAttributeNames(std::vector<std::wstring>* out) = 0;
    virtual HRESULT GetMobAttribute(const std::wstring& name, std::wstring* out) = 0;
    virtual HRESULT GetCamroll(std::wstring* out) = 0;
    virtual HRESULT GetScene(std::wstring* out) = 0;
    virtual HRESULT GetLabroll(std::wstring* out) = 0;
    virtual HRESULT GetTake(std::wstring* out) = 0;
    virtual HRESULT GetShootDate(std::wstring* out) = 0;
    virtual HRESULT GetSoundroll(std::wstring* out) = 0;
    virtual HRESULT GetTapeID(std::wstring* out) = 0;
    virtual HRESULT GetCamera(std::wstring* out) = 0;
    virtual HRESULT GetLUT(std::wstring* out) = 0;
    virtual HRESULT GetEdgecodeStart1(LONGLONG* out) = 0;
    virtual HRESULT GetEdgecodeStart2(LONGLONG* out) = 0;
    virtual HRESULT GetStart(LONGLONG* out) = 0;
    virtual HRESULT GetEnd(LONGLONG* out) = 0;
    virtual HRESULT GetStartEndTimecodes(LONG frameRate, LONG ignored, TimeCode* start, TimeCode* end) = 0;
    virtual HRESULT GetComments(std::wstring* out) = 0;
    virtual HRESULT GetSourceComments(std::wstring* out) = 0;
    virtual HRESULT GetTapeSlotPhysicalNumber(SlotIF* slot, ULONG* out) = 0;
    // The walkers hand out the mob reached with one reference; the slot out may be null.
    virtual HRESULT FindTapeMob(ULONG slotID, MobIF** out, ULONG* outSlotID) = 0;
    virtual HRESULT FindOriginalSourceMob(ULONG slotID, MobIF** out, ULONG* outSlotID) = 0;
    virtual HRESULT GetSourceAudioChannel(SlotIF* slot, ULONG* outSlotNumber, LONG* outFormulation,
                                          FileMobIF** outFileMob) = 0;
    virtual HRESULT FindSourceMob(ULONG slotID, MasterMobIF** out, ULONG* outSlotID) = 0;
    // One step down the source chain: S_OK with the source, 1 at the end of the chain.
    virtual HRESULT FindSource(TimeCode* position, ULONG* slotID, MobIF** outSource, TimeCode* outOffset) = 0;
    virtual HRESULT GetMobIDString(std::wstring* out) = 0;
    virtual HRESULT SetMobIDFromString(const std::wstring& text) = 0;
    // Usage values: 0 top level, 2 subclip, 3 template, 7 adjusted clip; 4 and 5 vendor only.
    virtual HRESULT SetMobUsage(LONG usage) = 0;
    virtual HRESULT GetMobUsage(LONG* out) = 0;
    virtual HRESULT HasMultipleSources(bool* out) = 0;
    virtual HRESULT GetSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetVideoSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetAudioSlotIDs(std::vector<ULONG>* out) = 0;
    // The picture slot identifiers followed by the sound slot identifiers.
    virtual HRESULT GetMediaSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetTimecodeSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetEdgecodeSlotIDs(std::vector<ULONG>* out) = 0;
    // Kinds: 0 picture, 1 sound.
    virtual HRESULT LookupSlotByPhysicalNumber(ULONG number, LONG kind, SlotIF** out) = 0;
    virtual HRESULT LookupSlotByID(ULONG slotID, SlotIF** out) = 0;
    virtual HRESULT GetSlotAt(LONG index, SlotIF** out) = 0;
    virtual HRESULT GetSlots(EnumSlotsIF** out) = 0;
    // Gives the slot the mob's next slot identifier and appends it.
    virtual HRESULT AppendSlot(SlotIF* slot) = 0;
    virtual HRESULT OffsetToTimecode(LONG frameRate, LONG alternate, TimeCode* outOffset, TimeCode* outTimecode) = 0;
    virtual HRESULT SetPosition(const TimeCode& position) = 0;
    virtual HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, TimeCode* out) = 0;
    virtual HRESULT GetFirstSlotLengthTimecode(TimeCode* out) = 0;
    virtual LONG IsAdjustedClipSlot(SlotIF* slot) = 0;
    virtual bool IsTapeMob() = 0;
    virtual bool IsFilmMob() = 0;
    virtual bool IsDIMob() = 0;

    // The object's string attributes of the default list "_ALL_OBJECT_ATTRS",
    // reached through the mob.
    virtual HRESULT SetStringAttribute(const wchar_t* name, const wchar_t* text) = 0;
    virtual HRESULT GetStringAttribute(const wchar_t* name, std::wstring* out) = 0;

protected:
    ~MobIF() = default;
};

class CompositionMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    virtual HRESULT GetTapeID(std::wstring* out) = 0;
    virtual HRESULT SetTapeID(const std::wstring& text) = 0;

protected:
    ~CompositionMobIF() = default;
};

class MasterMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    virtual HRESULT GetTapeMob(TapeMobIF** out) = 0;
    // A new clip-list entry the caller deletes.
    virtual HRESULT GetFilelist(Filelist** out) = 0;
    // `dataDefinition` is the 16-byte identifier of the track's data definition.
    virtual HRESULT GetFileDescriptor(const GUID* dataDefinition, ULONG physicalNumber, ULONG choice,
                                      FileDescriptorIF** out) = 0;
    // The entries of the attribute list "_IMPORTSETTING".
    virtual HRESULT GetDominance(LONG* out) = 0;
    virtual HRESULT GetAspect(LONG* out) = 0;
    virtual HRESULT GetImportAspect(LONG* out) = 0;
    virtual HRESULT GetColorLevel(LONG* out) = 0;
    virtual HRESULT GetInvertAlpha(LONG* out) = 0;
    virtual HRESULT GetFormat(LONG* out) = 0;
    virtual HRESULT SetImportPictSeq(LONG flag) = 0;
    virtual HRESULT GetImportPictSeq(LONG* out) = 0;
    virtual HRESULT SetIgnoreAlpha(LONG flag) = 0;
    virtual HRESULT GetIgnoreAlpha(LONG* out) = 0;
    virtual HRESULT SetAutoDither(LONG flag) = 0;
    virtual HRESULT GetAutoDither(LONG* out) = 0;
    virtual HRESULT SetFitToFrame(LONG flag) = 0;
    virtual HRESULT GetFitToFrame(LONG* out) = 0;
    virtual HRESULT SetPreserveAspect(LONG flag) = 0;
    virtual HRESULT GetPreserveAspect(LONG* out) = 0;
    virtual HRESULT SetCenterImage(LONG flag) = 0;
    virtual HRESULT GetCenterImage(LONG* out) = 0;
    virtual HRESULT SetCvtFrameRate(LONG flag) = 0;
    virtual HRESULT GetCvtFrameRate(LONG* out) = 0;
    virtual HRESULT GetPremultiply(LONG* out) = 0;
    virtual HRESULT GetCombineAlpha(LONG* out) = 0;

protected:
    ~MasterMobIF() = default;
};

class FileMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    virtual HRESULT GetFileDescriptor(FileDescriptorIF** out) = 0;
    // A "file:///" URL as FileURL makes it; empty or "file:///" leaves no locator.
    virtual HRESULT SetURL(std::wstring url) = 0;
    virtual HRESULT GetFilePath(std::wstring* out) = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual bool IsAppCode9() = 0;
    // A new record the caller deletes.
    virtual HRESULT GetFileVitals(FileVitals** out) = 0;
    virtual HRESULT GetAudioLowestSampleRate(LONG* out) = 0;
    virtual HRESULT GetAudioLowestSampleSize(LONG* out) = 0;
    virtual HRESULT GetOriginalFileMobID(tagHJUMID* out) = 0;

protected:
    ~FileMobIF() = default;
};

class FileSourceMobIF : public virtual FileMobIF {
public:
    virtual HRESULT GetFileSourceDescriptor(FileSourceDescriptorIF** out) = 0;
    // The settings of the file source descriptor in one call: the descriptor
    // flag, the pixel ratio, the top field and the graphic levels.
    virtual HRESULT SetSourceSettings(BOOL descriptorFlag, Rational sampleRate, LONG dominance,
                                      BOOL colourLevelFlag) = 0;

protected:
    ~FileSourceMobIF() = default;
};

// A file source mob of kind 5 whose descriptor keeps the cache settings; the
// settings operations forward to that descriptor.
class CacheMobIF : public virtual FileSourceMobIF {
public:
    virtual HRESULT GetCacheDescriptor(CacheDescriptorIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT SetProcessingResolution(ULONG) { return E_NOTIMPL; }
    virtual HRESULT GetProcessingResolution(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT SetPrecisionMatchMode(ULONG) { return E_NOTIMPL; }
    virtual HRESULT GetPrecisionMatchMode(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetExport(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT SetExport(ULONG) { return E_NOTIMPL; }
    // The three settings of a description at once: resolution, match mode, export.
    virtual HRESULT SetCacheValues(LONG first, LONG second, BOOL flag)
    {
        HRESULT hr = SetProcessingResolution(static_cast<ULONG>(first));
        if (SUCCEEDED(hr))
            hr = SetPrecisionMatchMode(static_cast<ULONG>(second));
        if (SUCCEEDED(hr))
            hr = SetExport(flag ? 1u : 0u);
        return hr;
    }

protected:
    ~CacheMobIF() = default;
};

class TapeMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    // A new record the caller deletes; null when the mob has none.
    virtual HRESULT GetTapeVitals(TapeVitals** out) = 0;

protected:
    ~TapeMobIF() = default;
};

// A roll of film: a source mob known by its edge code, with no timecode of its own.
class FilmMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    // The edge code of the mob's first edge-code slot; E_FAIL when it has none.
    virtual HRESULT GetEdgeCode(EdgeCode* out) = 0;

protected:
    ~FilmMobIF() = default;
};

class DIMobIF : public virtual MobIF {
public:
    virtual HRESULT InitializeFromSourceMob(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;

protected:
    ~DIMobIF() = default;
};

} // namespace HJ
