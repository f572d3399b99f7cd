// The mob classes of the OMF layer: master mobs, file mobs (source mobs with
// a media descriptor) and tape mobs, as an OMF file read for import has them.
#pragma once

#include "tessel/omf/mob.h"
#include "tessel/vitals.h"

#include <memory>

namespace KO {

class MasterMob : public virtual HJ::MasterMobIF, public virtual Mob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* mob, IUnknown* context, HJ::ContainerIF* container) override;
    using Object::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    // An OMF master mob tells no timecode tracks and no timecode of its own.
    HRESULT GetTimecodeSlotIDs(std::vector<ULONG>* out) override;
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;

    HRESULT GetTapeMob(HJ::TapeMobIF** out) override;
    HRESULT GetFilelist(HJ::Filelist** out) override;
    HRESULT GetFileDescriptor(const GUID* dataDefinition, ULONG physicalNumber, ULONG choice,
                              HJ::FileDescriptorIF** out) override;
    // The import settings an OMF file carries; the others answer E_NOTIMPL.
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

protected:
    MasterMob() = default;
    ~MasterMob() override = default;

private:
    HRESULT GetImportSetting(const wchar_t* entry, int decode, LONG* out);
};

class FileMob : public virtual HJ::FileMobIF, public virtual Mob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // E_UNEXPECTED for a source mob without media descriptor.
    HRESULT Initialize(IUnknown* mob, IUnknown* context, HJ::ContainerIF* container) override;
    using Object::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    // The timecode of the source the first media track reaches at the stored position.
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;

    HRESULT GetFileDescriptor(HJ::FileDescriptorIF** out) override;
    HRESULT SetURL(std::wstring url) override;
    // The media file's path from the descriptor's one locator; E_UNEXPECTED
    // without exactly one, E_FAIL when the locator holds no path text.
    HRESULT GetFilePath(std::wstring* out) override;
    HRESULT Reserved4() override { return S_OK; }
    HRESULT Reserved5() override { return S_OK; }
    bool IsAppCode9() override;
    HRESULT GetFileVitals(HJ::FileVitals** out) override;
    HRESULT GetAudioLowestSampleRate(LONG* out) override;
    HRESULT GetAudioLowestSampleSize(LONG* out) override;
    HRESULT GetOriginalFileMobID(tagHJUMID* out) override;

    omfObject_t DescriptorHandle() const { return m_descriptorObject; }

protected:
    FileMob() = default;
    ~FileMob() override = default;

    // The mob's media descriptor: the vendor descriptor (177) when present, else the media description (70).
    HRESULT ReadMediaDescriptor(omfObject_t* out);

private:
    std::unique_ptr<HJ::FileVitals> m_fileVitals;
    omfObject_t m_descriptorObject = nullptr;
    HJ::IFPtr<HJ::FileDescriptorIF> m_fileDescriptor;
};

class TapeMob : public virtual HJ::TapeMobIF, public virtual FileMob {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    // Answers the tape and mob interfaces, not the file mob's.
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Binds the mob and reads the tape's name and timecodes at position 0.
    HRESULT Initialize(IUnknown* mob, IUnknown* context, HJ::ContainerIF* container) override;
    using Object::Initialize;

    HRESULT GetMobKind(LONG* out) override;
    // Stores the position and reads the tape's timecodes there again.
    HRESULT SetPosition(const HJ::TimeCode& position) override;
    // With `alternate` set, the alternate 24, 25 or 30 timecode when the tape has
    // it (S_OK); otherwise the ordinary timecode (1 when an alternate was asked for).
    HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out) override;
    HRESULT GetTapeVitals(HJ::TapeVitals** out) override;

protected:
    TapeMob() = default;
    ~TapeMob() override = default;

private:
    HRESULT BuildTapeVitals(LONGLONG position);
    HRESULT ReadTimecodeSlot(HJ::SegmentIF* segment, unsigned index, LONGLONG position, HJ::TapeVitals* record);
    HRESULT FindTimecodeInSequence(HJ::SequenceIF* sequence, LONGLONG position, HJ::TimecodeIF** out);
    HRESULT FindTimecodeInPulldown(HJ::PulldownIF* pulldown, int depth, HJ::TimecodeIF** out);

    std::unique_ptr<HJ::TapeVitals> m_tapeVitals;
};

} // namespace KO
