// The mob classes of the AAF layer: master, composition, file, file source,
// tape, film and digital-intermediate mobs, with the descriptors the file source and
// digital-intermediate mobs hand out.
#pragma once

#include "tessel/aaf/file_descriptor.h"
#include "tessel/aaf/mob.h"

#include <memory>

namespace KA {

// Gives each kind of AAF mob a wrapper that is empty until an initialiser binds it: CreateInstance
// makes the object, then Initialize (InitializeFromSourceMob for the digital-intermediate mob)
// attaches the AAF object and the container. The classes take their slots, comments, source walks
// and stored position from Mob through virtual inheritance, so a class that reaches Mob by several
// paths still holds one copy of that state. File source, cache and digital-intermediate mobs also
// keep a wrapper of their descriptor. The AUIDs and functions at the end register the vendor
// descriptor classes and recognise their descriptors.
class MasterMob : public virtual HJ::MasterMobIF, public virtual Mob {
public:
    // The constructor is protected, so outside code comes through here. The new object has no AAF
    // mob yet and needs Initialize before its other methods have anything to work on.
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Declaring this hides the other Initialize overloads of the bases, so the using-declaration
    // below brings them back. What is called `context` here arrives in Mob's version of the method
    // as the attribute list, which may be null.
    HRESULT Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;
    using Mob::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    // Answers for the position kept in Mob, so the result depends on the last SetPosition call.
    // Callers that share one wrapper share that position too.
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;

    HRESULT GetTapeMob(HJ::TapeMobIF** out) override;
    HRESULT GetFilelist(HJ::Filelist** out) override;
    HRESULT GetFileDescriptor(const GUID* dataDefinition, ULONG physicalNumber, ULONG choice,
                              HJ::FileDescriptorIF** out) override;
    // The file mob at the end of the clip's source chain (slot -1: the first picture or sound slot).
    HRESULT GetFileMob(LONG slotID, HJ::FileMobIF** out);

    // The import settings from here to GetCombineAlpha are entries of the list named by
    // kImportSettingsList. Seven of them can also be written through a setter that takes a flag;
    // the others are read-only in this class.
    HRESULT GetDominance(LONG* out) override;
    HRESULT GetAspect(LONG* out) override;
    HRESULT GetImportAspect(LONG* out) override;
    HRESULT GetColorLevel(LONG* out) override;
    HRESULT GetInvertAlpha(LONG* out) override;
    HRESULT GetFormat(LONG* out) override;
    HRESULT SetImportPictSeq(LONG flag) override;
    HRESULT GetImportPictSeq(LONG* out) override;
    HRESULT SetIgnoreAlpha(LONG flag) override;
    HRESULT GetIgnoreAlpha(LONG* out) override;
    HRESULT SetAutoDither(LONG flag) override;
    HRESULT GetAutoDither(LONG* out) override;
    HRESULT SetFitToFrame(LONG flag) override;
    HRESULT GetFitToFrame(LONG* out) override;
    HRESULT SetPreserveAspect(LONG flag) override;
    HRESULT GetPreserveAspect(LONG* out) override;
    HRESULT SetCenterImage(LONG flag) override;
    HRESULT GetCenterImage(LONG* out) override;
    HRESULT SetCvtFrameRate(LONG flag) override;
    HRESULT GetCvtFrameRate(LONG* out) override;
    HRESULT GetPremultiply(LONG* out) override;
    HRESULT GetCombineAlpha(LONG* out) override;

    // How an import setting's stored integer reads: its low 32 bits, a flag
    // (1 only for 1), or a field dominance (stored 1, 2, 3 read 3, 2, 1; else 3).
    // Shared with the OMF layer's master mob, which keeps the same list.
    enum class Decode { kLow32, kFlag, kDominance };
    // Static, so the OMF layer can use it without an AAF mob. The same stored number reads
    // differently by mode: 2 gives 2 as kLow32, 0 as kFlag and 2 as kDominance, while 0x100000001
    // gives 1 as kLow32 because the high half is dropped.
    static LONG DecodeImportSetting(Decode decode, std::int64_t value);
    static constexpr const wchar_t* kImportSettingsList = L"_IMPORTSETTING";

protected:
    MasterMob() = default;
    ~MasterMob() override = default;

private:
    // The entry name picks the setting and `decode` decides how its stored 64-bit integer becomes
    // a LONG, so a getter that passes the wrong mode still succeeds but returns a wrong value.
    HRESULT GetImportSetting(const wchar_t* entry, Decode decode, LONG* out);
    HRESULT SetImportSetting(const wchar_t* entry, LONG flag);

    platform::ComPtr<IAAFMasterMob> m_masterMob;
};

class CompositionMob : public virtual HJ::CompositionMobIF, public virtual Mob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;
    using Mob::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;
    HRESULT GetFirstSlotLengthTimecode(HJ::TimeCode* out) override;
    HRESULT GetTapeID(std::wstring* out) override;
    // Mob declares GetTapeID but no setter, so the writing side exists for compositions alone
    // among the mob classes here.
    HRESULT SetTapeID(const std::wstring& text) override;

protected:
    CompositionMob() = default;
    ~CompositionMob() override = default;

private:
    platform::ComPtr<IAAFCompositionMob> m_compositionMob;
};

class FileMob : public virtual HJ::FileMobIF, public virtual Mob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;
    using Mob::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;

    HRESULT GetFileDescriptor(HJ::FileDescriptorIF** out) override;
    HRESULT SetURL(std::wstring url) override;
    HRESULT GetFilePath(std::wstring* out) override;
    // Does nothing and reports success, so S_OK from this slot is no sign that any work was done.
    HRESULT Reserved4() override { return S_OK; }
    HRESULT Reserved5() override { return S_OK; }
    bool IsAppCode9() override;
    HRESULT GetFileVitals(HJ::FileVitals** out) override;
    HRESULT GetAudioLowestSampleRate(LONG* out) override;
    HRESULT GetAudioLowestSampleSize(LONG* out) override;
    HRESULT GetOriginalFileMobID(tagHJUMID* out) override;

    // Lends the pointer without adding a reference: it is valid while this mob holds the
    // descriptor, and null before a descriptor is bound. A caller that keeps it longer must take
    // its own reference.
    IAAFEssenceDescriptor* AAFDescriptor() const { return m_essenceDescriptor.get(); }

protected:
    FileMob() = default;
    ~FileMob() override = default;

    // The file mob's own binding, shared by the classes built on it.
    HRESULT InitializeFileMob(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container);
    // Has the parameters of QueryInterface but is not virtual, so a derived class can call it from
    // its own override without being dispatched back to itself.
    HRESULT QueryFileMob(const GUID& iid, void** out);

    platform::ComPtr<IAAFSourceMob> m_sourceMob;
    platform::ComPtr<IAAFEssenceDescriptor> m_essenceDescriptor;
    // Owned here and destroyed with the mob, so a plain pointer to this record must not be deleted
    // by its user or kept after the mob is gone.
    std::unique_ptr<HJ::FileVitals> m_fileVitals;
};

class FileSourceDescriptor : public virtual HJ::FileSourceDescriptorIF, public virtual EssenceDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Takes the owner as a general interface pointer and not as a mob, unlike
    // DIDescriptor::InitializeForMob, whose owner must be a MobIF.
    HRESULT Initialize(IUnknown* aafDescriptor, HJ::UnknownIF* owner, HJ::ContainerIF* container) override;
    using EssenceDescriptor::Initialize;

    HRESULT GetPremultAlpha(ULONG* out) override;
    HRESULT SetPremultAlpha(ULONG value) override;
    HRESULT GetPixelRatio(HJ::Rational* out) override;
    HRESULT SetPixelRatio(HJ::Rational value) override;
    HRESULT GetTopField(LONG* out) override;
    HRESULT SetTopField(LONG value) override;
    HRESULT GetGraphicLevels(ULONG* out) override;
    HRESULT SetGraphicLevels(ULONG value) override;

protected:
    FileSourceDescriptor() = default;
    ~FileSourceDescriptor() override = default;
};

class FileSourceMob : public virtual HJ::FileSourceMobIF, public virtual FileMob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;
    using Mob::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;
    HRESULT GetFileSourceDescriptor(HJ::FileSourceDescriptorIF** out) override;
    HRESULT SetSourceSettings(BOOL descriptorFlag, HJ::Rational sampleRate, LONG dominance,
                              BOOL colourLevelFlag) override;

protected:
    FileSourceMob() = default;
    ~FileSourceMob() override;

    HRESULT QueryFileSourceMob(const GUID& iid, void** out);

private:
    // Separate from the m_sourceMob inherited from FileMob, although both have the same interface
    // type. Code that rebinds the mob has to keep the two in step.
    platform::ComPtr<IAAFSourceMob> m_fileSourceMob;
    // A plain pointer and not an IFPtr, so nothing releases it automatically: any reference it
    // holds must be dropped by hand, also before it is replaced. Null means that no descriptor
    // wrapper is bound.
    HJ::FileSourceDescriptorIF* m_fileSourceDescriptor = nullptr;
};

// Built on FileMob, so a tape mob also converts to FileMobIF. That conversion therefore does not
// prove that a mob stands for a media file; ask GetMobKind.
class TapeMob : public virtual HJ::TapeMobIF, public virtual FileMob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;
    using Mob::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    HRESULT SetPosition(const HJ::TimeCode& position) override;
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;
    HRESULT GetTapeVitals(HJ::TapeVitals** out) override;

protected:
    TapeMob() = default;
    ~TapeMob() override = default;

private:
    // Takes the position as an argument because the timecodes in the record belong to one
    // position; a record built for another position does not describe the current one.
    HRESULT BuildTapeVitals(LONGLONG position);
    // Handles one timecode segment at a time and writes into the caller's record; `index` says
    // which of the slots it is.
    HRESULT ReadTimecodeSlot(IAAFSegment* segment, ULONG index, LONGLONG position, HJ::TapeVitals* record);

    // Null until a record is built, then owned by the mob, with the same lifetime rule as
    // FileMob's m_fileVitals.
    std::unique_ptr<HJ::TapeVitals> m_tapeVitals;
};

// A source mob whose essence descriptor is a film descriptor: a roll of film
// known by the edge code of its first edge-code slot. It has no timecode.
class FilmMob : public virtual HJ::FilmMobIF, public virtual Mob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;
    using Mob::Initialize;
    HRESULT GetEdgeCode(HJ::EdgeCode* out) override;

    HRESULT GetMobKind(LONG* out) override;
    HRESULT SetPosition(const HJ::TimeCode& position) override;
    // Has to be present although film carries no timecode, because Mob leaves this method and
    // GetMobKind to the concrete classes.
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;

protected:
    FilmMob() = default;
    ~FilmMob() override = default;
};

class DIDescriptor : public virtual HJ::DIDescriptorIF, public virtual EssenceDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT InitializeForMob(IUnknown* aafDescriptor, HJ::MobIF* owner, HJ::ContainerIF* container) override;

protected:
    DIDescriptor() = default;
    ~DIDescriptor() override = default;
};

class DIMob : public virtual HJ::DIMobIF, public virtual Mob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // The binding call for this class. Initialize is not overridden, so calling it instead runs
    // Mob's version, which knows nothing of m_sourceMob and m_descriptor.
    HRESULT InitializeFromSourceMob(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;

    HRESULT GetMobKind(LONG* out) override;
    HRESULT SetPosition(const HJ::TimeCode& position) override;
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;

protected:
    DIMob() = default;
    ~DIMob() override;

private:
    platform::ComPtr<IAAFSourceMob> m_sourceMob;
    // Held as a plain pointer like FileSourceMob's descriptor, so its release is manual as well.
    HJ::DIDescriptorIF* m_descriptor = nullptr;
};

// An import descriptor of the cache class: the three cache settings, which
// read E_FAIL until written.
class CacheDescriptor : public virtual HJ::CacheDescriptorIF, public virtual FileSourceDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Has the same parameter types as the inherited Initialize, so the compiler will not notice if
    // one is called in place of the other.
    HRESULT InitializeForMob(IUnknown* aafDescriptor, HJ::UnknownIF* owner, HJ::ContainerIF* container) override;

    HRESULT SetProcessingResolution(ULONG value) override;
    HRESULT GetProcessingResolution(ULONG* out) override;
    HRESULT SetPrecisionMatchMode(ULONG value) override;
    HRESULT GetPrecisionMatchMode(ULONG* out) override;
    HRESULT GetExport(ULONG* out) override;
    HRESULT SetExport(ULONG value) override;

protected:
    CacheDescriptor() = default;
    ~CacheDescriptor() override = default;

private:
    // Serves the three getters, which differ in the property AUID they ask for.
    HRESULT ReadSetting(const aafUID_t& property, ULONG* out);
};

// A file source mob of kind 5 whose settings live in its cache descriptor, a
// second wrapper of the descriptor its file source face answers.
class CacheMob : public virtual HJ::CacheMobIF, public virtual FileSourceMob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container) override;
    using Mob::Initialize;

    // Overridden to answer its own kind, while GetPositionTimecode is inherited from
    // FileSourceMob.
    HRESULT GetMobKind(LONG* out) override;
    HRESULT GetCacheDescriptor(HJ::CacheDescriptorIF** out) override;
    // Without a cache descriptor (initialisation never ran or failed) these answer E_UNEXPECTED.
    HRESULT SetProcessingResolution(ULONG value) override;
    // Two failures mean different things: E_UNEXPECTED says this mob has no cache descriptor,
    // while E_FAIL is the descriptor's answer for a setting that was never written.
    HRESULT GetProcessingResolution(ULONG* out) override;
    HRESULT SetPrecisionMatchMode(ULONG value) override;
    HRESULT GetPrecisionMatchMode(ULONG* out) override;
    HRESULT GetExport(ULONG* out) override;
    HRESULT SetExport(ULONG value) override;

protected:
    CacheMob() = default;
    ~CacheMob() override;

private:
    // Kept beside the private descriptor pointer of FileSourceMob, which this class cannot reach.
    // Both wrap one AAF descriptor but are separate objects with separate lifetimes.
    HJ::CacheDescriptorIF* m_cacheDescriptor = nullptr;
};

// The vendor descriptor classes and properties of the source mobs.
inline constexpr aafUID_t kDigIntDescriptorClass = {
    0xA90A1FCF, 0xE63A, 0x4E9D, {0x9F, 0x1F, 0xC3, 0x43, 0xCE, 0x55, 0x8B, 0x3F}};
// AAF finds properties by these values, so changing any byte makes data already written under the
// old value unreachable.
inline constexpr aafUID_t kDigIntNameProperty = {
    0x7AB7BAEF, 0xAB83, 0x48A3, {0x9C, 0x0D, 0xEF, 0xBE, 0x22, 0x79, 0xDA, 0x49}};
inline constexpr aafUID_t kPixelRatioProperty = {
    0x49D243BD, 0xB576, 0x4AD1, {0xB8, 0xCB, 0x0B, 0x3F, 0x1D, 0x91, 0xA9, 0x86}};
inline constexpr aafUID_t kSourceTopFieldProperty = {
    0x8C1E6B36, 0xFF75, 0x4347, {0x80, 0xBD, 0x8D, 0x01, 0x2D, 0x68, 0xBE, 0xD8}};
inline constexpr aafUID_t kPremultAlphaProperty = {
    0xE09A81D3, 0x5032, 0x4199, {0xA6, 0x7D, 0x86, 0xB0, 0x28, 0x3E, 0xB1, 0x9C}};
inline constexpr aafUID_t kGraphicLevelsProperty = {
    0x4E6F79F4, 0x31BC, 0x40B1, {0x82, 0x7E, 0x52, 0x0E, 0xC4, 0x5F, 0x40, 0x04}};

inline constexpr aafUID_t kCacheDescriptorClass = {
    0xC048F74D, 0x400B, 0x4106, {0x9B, 0xA8, 0x79, 0xF7, 0x21, 0x32, 0x25, 0x48}};
inline constexpr aafUID_t kProcessingResolutionProperty = {
    0x63FE3A08, 0x341B, 0x4E98, {0xAF, 0x48, 0xC5, 0xED, 0xD8, 0xE8, 0x97, 0xE7}};
inline constexpr aafUID_t kPrecisionMatchModeProperty = {
    0x6E1052FC, 0x14EC, 0x49A8, {0xA7, 0x4F, 0x57, 0x7B, 0x73, 0xDA, 0x4C, 0xE8}};
inline constexpr aafUID_t kCacheExportProperty = {
    0xCD6FCBCA, 0xECFC, 0x4D32, {0xB5, 0x44, 0x57, 0x59, 0x38, 0xE9, 0xFB, 0xD2}};

// A dictionary belongs to one AAF file, so registration has to be repeated for each file, and must
// come before a descriptor of the class is created in it.
HRESULT RegisterCacheDescriptorClass(IAAFDictionary* dictionary);
// A bool leaves no room for an error code, so a caller cannot tell a failed check from a
// descriptor of another class.
bool IsCacheDescriptor(IUnknown* descriptor);
HRESULT RegisterDigIntDescriptorClass(IAAFDictionary* dictionary);
HRESULT RegisterImageDescriptorExtensions(IAAFDictionary* dictionary);
bool IsDigIntDescriptor(IUnknown* descriptor);
// Part of choosing the wrapper for a source mob: an import descriptor leads to a file source mob,
// and a source mob that matches no special descriptor becomes a plain file mob.
bool IsImportDescriptor(IUnknown* descriptor);

} // namespace KA
