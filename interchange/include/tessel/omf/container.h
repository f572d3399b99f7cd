// One OMF file opened through the toolkit for reading (1) or modification (2),
// or made new (0): its mob identifiers by kind, its mobs wrapped in the
// layer's mob classes, its primary file mob and the layout of that mob's
// picture media. It creates no mobs, components or descriptors.
#pragma once

#include "tessel/omf/object.h"

#include <array>
#include <list>
#include <map>
#include <string>

namespace KO {

// One entry of a frame table: the frame's byte offset and size, 32 bytes apart.
inline constexpr std::size_t kFrameEntrySize = 32;
// The most frames a frame table is made for (a day of 60 frames per second, with room).
inline constexpr std::int64_t kMaxFrameTableFrames = std::int64_t{1} << 23;

// Other names of the container operations map to these:
//   GetPrimaryFileMob -> GetEssenceFileMob      LookupMob -> GetMob
//   GetMainMobIDs -> GetTopLevelMobIDs          SetPrimaryMob -> SetEssenceFileMob
//   GetAppCode2CompositionMobIDs -> GetSubClipIDs
//   GetAppCode0CompositionMobIDs -> GetPlainCompositionIDs
//   GetFirstFrameOffset -> GetEssenceOffset     GetFrameTable -> GetIndexEntries
class Container : public virtual HJ::ContainerIF, public virtual Object, public KA::ContainerIdentity {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // S_OK, or S_FALSE for a file without a primary file mob. A refused read
    // gives E_ACCESSDENIED, any other toolkit refusal E_UNEXPECTED, a mode
    // other than 0, 1, 2 E_UNEXPECTED; a failed open leaves the container closed.
    HRESULT Open(const std::wstring& path, LONG mode);
    // Accepts a buffer of this layer and opens nothing; E_FAIL for any other.
    HRESULT OpenBuffer(HJ::ContainerBufferIF* buffer, LONG mode);
    HRESULT GetPath(std::wstring* out);
    HRESULT GetNativeHandle(omfHdl_t* out);
    bool IsOpen() const { return m_isOpen; }
    bool IsWritable() const { return m_isWritable; }

    // Objects kept for the container's life under an identifier of the caller's.
    HRESULT LookupCachedObject(const GUID& id, IUnknown** out);
    HRESULT CacheObject(const GUID& id, IUnknown* object);

    // The byte offset of the primary file mob's first picture frame; S_OK
    // without writing when the file has no picture media.
    HRESULT GetFirstFrameOffset(ULONGLONG* out);
    // N + 1 entries for N frames (CoTaskMemAlloc; the caller frees them); null
    // without picture media.
    HRESULT GetFrameTable(BYTE** out);
    // The offset the picture media keeps its frame index at; 0 and S_FALSE without one.
    HRESULT GetFrameIndexOffset(ULONGLONG* out);

    // KA::ContainerIdentity: an OMF file tells no writer.
    HRESULT GetProductName(std::wstring* out) override;
    HRESULT GetProductVersionMajor(WORD* out) override;
    HRESULT GetProductVersionMinor(WORD* out) override;
    HRESULT GetWriterProductID(aafUID_t* out) override;
    HRESULT IsWriterKnown(bool* out);
    HRESULT IsWriterOwnProduct(bool* out);

    // HJ::ContainerIF
    HRESULT GetMobIDs(std::list<HJ::MobID>* ids, LONG kind) override;
    HRESULT GetSubClipIDs(std::list<HJ::MobID>* ids) override;
    // The master mobs: OMF files tell no compositions of their own.
    HRESULT GetTopLevelMobIDs(std::list<HJ::MobID>* ids) override;
    HRESULT GetPlainCompositionIDs(std::list<HJ::MobID>* ids) override;
    HRESULT GetMob(const HJ::MobID& id, HJ::MobIF** out) override;
    HRESULT GetEssenceFileMob(HJ::FileMobIF** out) override;
    // Records the mob as the primary mob of a file whose head index is empty.
    HRESULT SetEssenceFileMob(HJ::FileMobIF* mob) override;
    HRESULT SetMasterMob(HJ::MasterMobIF* mob) override;
    HRESULT GetMasterMob(HJ::MasterMobIF** out) override;
    HRESULT SetProjectName(const wchar_t* name) override;
    HRESULT SetProjectEditRate(HJ::Rational rate) override;
    HRESULT RemoveMob(const HJ::MobID& id) override;
    HRESULT CreateDIMob(HJ::DIMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateFileSourceMob(HJ::FileMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateCacheMob(HJ::CacheMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateTapeMob(const wchar_t* tapeName, const wchar_t* projectName, HJ::Rational editRate,
                          const HJ::TimeCode& start, LONGLONG length, HJ::TapeMobIF** out) override;
    HRESULT CreateFilmMob(HJ::FilmMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateFileMob(HJ::EssenceDescriptorIF* descriptor, HJ::FileMobIF** out) override;
    HRESULT CreateMasterMob(HJ::MasterMobIF** out) override;
    HRESULT CreateCompositionMob(HJ::CompositionMobIF** out) override;
    HRESULT CreateTimelineSlot(HJ::Rational editRate, LONGLONG origin, HJ::TimelineSlotIF** out) override;
    HRESULT CreateSequence(LONG kind, HJ::SequenceIF** out) override;
    HRESULT CreateFiller(LONG kind, LONGLONG length, HJ::FillerIF** out) override;
    HRESULT CreateSourceClip(LONG kind, LONGLONG length, const HJ::SourcePosition& position,
                             HJ::SourceClipIF** out) override;
    HRESULT CreateScopeRef(LONG kind, LONGLONG length, LONG relativeScope, LONG relativeSlot,
                           HJ::ScopeRefIF** out) override;
    HRESULT CreateNestedScope(LONG kind, LONGLONG length, HJ::NestedScopeIF** out) override;
    HRESULT CreateEssenceGroup(LONG kind, LONGLONG length, HJ::EssenceGroupIF** out) override;
    HRESULT CreateOperationGroup(LONG kind, LONG effect, LONGLONG length, HJ::OperationGroupIF** out) override;
    HRESULT CreateTimecode(LONGLONG length, const HJ::TimeCode& start, HJ::TimecodeIF** out) override;
    HRESULT CreateEdgecode(LONGLONG length, const HJ::EdgeCode& edgeCode, HJ::EdgecodeIF** out) override;
    HRESULT CreateCDCIDescriptor(HJ::Rational editRate, LONGLONG length, HJ::CDCIDescriptorIF** out) override;
    HRESULT CreateVornYUVDescriptor(HJ::Rational editRate, LONGLONG length, HJ::VornYUVDescriptorIF** out) override;
    HRESULT CreateRGBADescriptor(HJ::Rational editRate, LONGLONG length, HJ::RGBADescriptorIF** out) override;
    HRESULT CreateS214RGBADescriptor(HJ::Rational editRate, LONGLONG length, HJ::S214RGBADescriptorIF** out) override;
    HRESULT CreateWaveDescriptor(HJ::Rational editRate, LONGLONG length, HJ::WaveDescriptorIF** out) override;
    HRESULT CreatePCMDescriptor(HJ::Rational editRate, LONGLONG length, LONG channels, HJ::Rational samplingRate,
                                LONG quantizationBits, LONG blockAlign, HJ::PCMDescriptorIF** out) override;
    HRESULT SetEssenceLabels(const ULONG values[8]) override;
    // GetFirstFrameOffset.
    HRESULT GetEssenceOffset(ULONGLONG* out) override;
    HRESULT SetEssenceLength(LONGLONG length) override;
    HRESULT WriteIndexTable(const BYTE* entries, ULONG count) override;
    // GetFrameTable.
    HRESULT GetIndexEntries(BYTE** out) override;
    HRESULT GetIndexByteSpan(LONGLONG* out) override;
    HRESULT Save() override;
    // Releases the cached objects and closes the toolkit file (saved in modes 0 and 2).
    HRESULT Close() override;

protected:
    Container() = default;
    ~Container() override;

private:
    // The primary file mob as the toolkit's mob: S_FALSE (null) when the file names none.
    HRESULT FindPrimaryFileMob(omfMobObj_t* out);
    // Wraps a mob found in the file in the layer's class for its kind.
    HRESULT WrapFoundMob(omfMobObj_t mob, HJ::MobIF** out);
    HRESULT OpenFile(LONG mode);
    void ReleaseCache();

    omfHdl_t m_file = nullptr;
    omfObject_t m_head = nullptr;
    omfMediaHdl_t m_media = nullptr;
    omfObject_t m_mediaDescriptor = nullptr;
    std::wstring m_path;
    LONG m_mode = 0;
    bool m_isOpen = false;
    bool m_isWritable = false;
    std::map<std::array<BYTE, 16>, IUnknown*> m_objects;
};

} // namespace KO
