// A clip of source media: one movie file, a run of numbered frames, or the files of
// one camera clip. A scan offers files to candidate clips, then each candidate
// splits itself into real clips of consecutive starts and settles their rate,
// film type and properties.
#pragma once

#include <quaymark/data_extractor.h>
#include <quaymark/group_interfaces.h>
#include <quaymark/library_interfaces.h>
#include <quaymark/media_folder.h>
#include <quaymark/property_set.h>
#include <quaymark/scan_options.h>
#include <quaymark/source_file_info.h>

#include <tovalinelib/xsd.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <platform/guid.h>

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quaymark {

class CProject;
class CMediaGroup;
using MediaFilePtr = boost::shared_ptr<CQZMediaFile>;
using MediaGroupPtr = boost::shared_ptr<CMediaGroup>;

class CMediaGroup : public QZFileGroup, public boost::enable_shared_from_this<CMediaGroup> {
public:
    // An empty clip, to be filled from a project file.
    CMediaGroup(CProject* project, const GroupCriteria& criteria);
    // A clip started from one scanned file; the file joins it through AddFile.
    CMediaGroup(CProject* project, const std::wstring& path, const CSourceFileInfo& info,
                const GroupCriteria& criteria);
    // A clip that only gathers a scan's files until SplitIntoClips makes the real
    // clips of them: it knows what AcceptsFile and the split compare, but holds no
    // properties.
    static MediaGroupPtr NewGathering(CProject* project, const std::wstring& path, const CSourceFileInfo& info,
                                      const GroupCriteria& criteria);
private:
    struct Gathering {};

public:
    // NewGathering's: only the class can name the tag, and the shared pointer's
    // maker can still call it, so the clip and its counts take one allocation.
    CMediaGroup(CProject* project, const std::wstring& path, const CSourceFileInfo& info, const GroupCriteria& criteria,
                Gathering);
    ~CMediaGroup() override;

    int GetGroupType() const override { return 1; }
    const std::wstring& GetName() const override { return m_name; }
    // Of the clips of one name in a project the first keeps it and each later one
    // is named with the first free number after it ("A001_2"), so that no two
    // clips, and no two outputs named after them, share a name. `taken` holds the
    // names of the clips before this one and receives this one's.
    void TakeNameOfItsOwn(std::set<std::wstring>& taken);
    const std::wstring& GetFolder() const override { return m_folder; }
    const std::wstring& GetExtension() const { return m_extension; }
    std::int32_t GetKind() const { return m_kind; }
    // A clip without rate reports 24/1.
    void GetVideoInfo(tagVideoInfo& info) const override;
    // The stream's frames for a one-file stream source, else the number of files.
    unsigned int GetFrameCount() const override;
    int GetAudioChannelCount() const override { return m_info.GetAudioChannelCount(); }
    int GetFilmType() const override { return m_info.m_EdgeCode.filmType; }
    // DPX and Cineon sources only.
    bool CanApplyLUT() const override;
    // Answers of the optional values: 4 none, 2 of the clip's grouping kind, 6 another.
    enum OptionalValue { ValueNone = 4, ValueOfKind = 2, ValueOther = 6 };
    int GetEdgeCodeHeader(std::wstring& header) const override;
    int GetBurnInPresetID(GUID& id) const override;
    // False when the identifier is the one held.
    bool SetBurnInPresetID(const GUID& id) override;
    // The time of the last frame: "TC Start" advanced by the frames after the first.
    int GetEndTime(tagKQTIME& time) const override;
    // Whether the clip's files hold pictures; a sound clip's do not.
    bool HasPicture() const;
    // The clip's length in frames of the preset's rate: a picture clip's frame
    // count, a sound clip's sample frames as the preset's frames, rounded up.
    unsigned int GetFrameCountAtRateOf(const boost::shared_ptr<QZOutputPreset>& preset) const;
    bool GetLUT(LUTPtr& lut) const override;
    bool SetLUT(LUTPtr lut) override;
    // Keeps the LUT an output was made with in the project's list (as a permanent
    // entry when the project knows it by name); always true.
    bool KeepLUT(const QZLUT& lut);
    // The audio record's size field and the clip's copy of its format.
    void GetAudioFormat(std::int32_t& size, const std::uint8_t*& format) const;
    void GetAudioChannelMap(std::int32_t* map) const { m_info.GetAudioChannelMap(map); }
    int GetFileCount() const override { return static_cast<int>(m_files.size()); }
    int GetDuplicatedFileCount() const override { return static_cast<int>(m_duplicates.size()); }
    bool GetDuplicatedFiles(std::list<std::wstring>& paths) const override;
    bool GetFileInfos(bool withDuplicates, std::list<CFileInfo>& infos) const override;
    bool GetStartDescriptions(std::list<std::wstring>& descriptions) const override;
    QZDataExtractor* GetDataExtractor() override { return &m_extractor; }
    // Applies the values that the extractor cuts from the clip's name; false with
    // errorText, the clip unchanged, when one of them cannot be read.
    bool ExtractData(const QZDataExtractor& extractor, std::wstring& errorText) override;
    // Whether every value the extractor cuts from this clip's name can be read;
    // nothing is changed.
    bool CanExtractData(const QZDataExtractor& extractor, std::wstring& errorText) const;
    bool ReservedQuery(void*) override { return false; }

    void GetTranscodes(std::list<boost::shared_ptr<QZTranscode>>& transcodes) override;
    bool CreateTranscode(boost::shared_ptr<QZTranscode>& transcode) override;
    int RemoveTranscode(boost::shared_ptr<QZTranscode> transcode) override;
    // A transcode item made elsewhere (a copy of one of the clip's items).
    bool AddTranscode(boost::shared_ptr<QZTranscode> transcode);

    // Frames and previews; the reads run on the task manager's workers.
    void GetReadImageFormat(const boost::shared_ptr<QZOutputPreset>& outputPreset, GUID& format) const override;
    HRESULT ReadFrame(unsigned int frame, const QZPropertySet& properties, ILUT* lut, IUnknown* image,
                      bool prefetch) const override;
    bool ReadDuplicatedFrame(unsigned int index, const QZPropertySet& properties, ILUT* lut,
                             IUnknown* image) const override;
    void* Preview(unsigned int frame, const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                  QZReadImageCallback* callback) override;
    void* Preview(unsigned int frame, QZReadImageCallback* callback) override;
    void* PreviewDuplicated(unsigned int index, QZReadImageCallback* callback) override;
    // The clip's burn-in, times, tape name, LUT (no reference held), sizes and texts.
    void FillPreviewInfo(tagPreviewInfo& previewInfo) const;
    // A stream source's parser and image stream, opened with the clip's settings;
    // E_UNEXPECTED for a clip of separate files.
    HRESULT OpenSourceStream(IKQMediaFileParser** parser, IKQImageStreamParser** stream,
                             const QZPropertySet& properties, ILUT* lut, bool prefetch) const;
    // True when the first file lies on this computer: a local path, or a share of this computer.
    bool IsSourceLocal() const;
    // Reads a frame through a stream that OpenSourceStream opened.
    HRESULT ReadStreamFrame(IKQImageStreamParser* stream, unsigned int frame, IUnknown* image) const;

    // Population and consolidation of a scan.
    bool AcceptsFile(const CQZMediaFile& file) const;
    // A hash of what the clip compares when it is offered a file: a file it accepts
    // gives the same hash from GetFileIdentity for the clip's kind. False for a clip
    // of no grouping kind, which has no such hash.
    bool GetIdentity(std::uint64_t& identity) const;
    // The hash a clip of the kind would have to take the file; false when the file
    // has no start of that kind, so no clip of the kind takes it.
    static bool GetFileIdentity(const CQZMediaFile& file, std::int32_t kind, std::uint64_t& identity);
    // True for a movie file (not a camera clip's): only a clip without files yet accepts it.
    static bool TakesOnlyAsFirstFile(const CQZMediaFile& file);
    void AddFile(const MediaFilePtr& file);
    void AppendFile(const MediaFilePtr& file) { m_files.push_back(file); }
    // The copy check of files of one start reads them on up to `threads` threads.
    void SplitIntoClips(std::list<MediaGroupPtr>& clips, unsigned threads = 1);
    void Finalize();
    bool IsSameStream(const CMediaGroup& other) const;
    EDGECODE_FILM_TYPE GuessFilmType(bool& divisorIsOne, std::uint32_t& divisor, bool& threePerf) const;
    void SetFrameRate(std::int32_t numerator, std::int32_t denominator);

    CSourceFileInfo& GetSourceFileInfo() { return m_info; }
    const GroupCriteria& GetCriteria() const { return m_criteria; }
    std::vector<MediaFilePtr>& GetFiles() { return m_files; }
    std::vector<MediaFilePtr>& GetDuplicates() { return m_duplicates; }
    const std::vector<MediaFilePtr>& GetFiles() const { return m_files; }
    const std::vector<MediaFilePtr>& GetDuplicates() const { return m_duplicates; }
    bool& InStereo() { return m_inStereo; }
    std::int32_t GetLargestTimecodeFrame() const { return m_largestTimecodeFrame; }

    // The clip in project and batch-transcode files. The project numbers its clips
    // (GroupID) before it saves them and re-points loaded clips at itself.
    std::int32_t GetGroupID() const { return m_groupId; }
    void SetGroupID(std::int32_t id) { m_groupId = id; }
    CProject* GetProject() const { return m_project; }
    // The name of a LUT that the loaded clip named but the project does not hold.
    const std::wstring& GetLostLUTName() const { return m_lostLUTName; }
    // The values of the loaded clip that lay outside their domains, each as
    // "Invalid <element> (<value>)": the clip keeps none of them.
    const std::vector<std::wstring>& GetLoadNotes() const { return m_loadNotes; }
    void SetProject(CProject* project) { m_project = project; }
    // Appends a "Group" element to parent.
    bool Save(const boost::shared_ptr<Tovaline::QZDomElement>& parent, std::wstring& errorText) const;
    // Fills this clip, made empty for loading, from a "Group" element. Without
    // `startPermissions` the permissions of its start values are left for a
    // KeepScannedStartPermissions call of the caller's (a project loading many
    // clips asks their sources on several threads).
    bool Load(const boost::shared_ptr<Tovaline::QZDomElement>& element, std::wstring& errorText,
              bool startPermissions = true);
    // The start values are read-only where the clip's source itself gives them.
    void KeepScannedStartPermissions();
    // The file list (and, with the transcode items, the item's batch element) of a
    // batch-transcode file, written into the "Group" element the project made.
    bool SaveFileListForBatch(const boost::shared_ptr<Tovaline::QZDomElement>& group, std::wstring& errorText) const;
    // Reads the file list of a batch "Group" (or the "FileList" element itself).
    bool LoadFileList(const boost::shared_ptr<Tovaline::QZDomElement>& element, std::wstring& errorText);
    // The file list and the transcode item's batch element, into the "Group" the project made.
    bool SaveForBatch(const boost::shared_ptr<Tovaline::QZDomElement>& group, const std::wstring& lutFilePath,
                      const boost::shared_ptr<QZTranscode>& transcode, std::wstring& errorText);
    // The file list and a new transcode item read from a batch "Group"; the item
    // joins the clip's transcodes and is handed out through transcode.
    bool LoadForBatch(const boost::shared_ptr<Tovaline::QZDomElement>& group,
                      boost::shared_ptr<QZTranscode>& transcode, std::wstring& errorText);
    // The clip's declaration in the batch schema; element receives the local "Group".
    static bool DeclareBatchXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                                boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                                std::wstring& errorText);
    // The clip's declaration in the project schema; element receives the local "Group".
    static bool DeclareXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                           boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                           std::wstring& errorText);
    // The optional "TranscodeList" of the project schema, around the item's schema.
    static bool DeclareTranscodeListXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                                        Tovaline::QZXSDElementMap& map, std::wstring& errorText);
    // A movie or stream source loaded from a batch file takes its length from the
    // file's transcode item.
    void TakeBatchFrameCount(std::int32_t frames);
    // The "FileList" reference of both schemas (its global definition registered once).
    static bool DeclareFileListXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                                   boost::shared_ptr<Tovaline::QZDomElement>& reference,
                                   Tovaline::QZXSDElementMap& map, std::wstring& errorText);

private:
    // The parts of the clip's XML that concern its LUT and its transcode items.
    bool SaveLUTName(Tovaline::QZDomElement& group) const;
    void LoadLUTName(const std::wstring& name);
    tagKQTIME ReadTimecodeOrNote(const std::wstring& tag, const std::wstring& text,
                                 const boost::shared_ptr<QZOutputPreset>& preset, bool drop);
    bool SaveTranscodes(Tovaline::QZDomElement& group, std::wstring& errorText) const;
    bool LoadTranscodes(const Tovaline::QZDomElement& group, std::wstring& errorText);

    // ReadFrame's read of a frame of a sequence, one file a frame.
    HRESULT ReadSequenceFrame(unsigned int frame, const QZPropertySet& properties, ILUT* lut, IUnknown* image,
                              bool prefetch) const;
    // ReadFrame's read of a clip of one still picture.
    HRESULT ReadSingleStill(const QZPropertySet& properties, ILUT* lut, IUnknown* image, bool prefetch) const;
    // Whether the frame's picture that does not decode is yet to be named, which it then is.
    bool SayUndecodedOnce(unsigned int frame) const;

    void AddCommonProperties();
    // Writes a property that the user may not change: made writable, set, made read-only.
    void SetReadOnlyValue(const std::wstring& name, const QZVariant& value);
    // The guess on files in start order.
    static EDGECODE_FILM_TYPE GuessFilmTypeOf(const std::vector<MediaFilePtr>& files, bool& divisorIsOne,
                                              std::uint32_t& divisor, bool& threePerf);

    CSourceFileInfo m_info;
    GroupCriteria m_criteria;
    std::vector<MediaFilePtr> m_files;
    std::vector<MediaFilePtr> m_duplicates;
    QZDataExtractor m_extractor;
    std::wstring m_extension;
    std::wstring m_name;
    std::wstring m_folder;
    std::list<boost::shared_ptr<QZTranscode>> m_transcodes;
    LUTPtr m_lut;
    CProject* m_project;
    GUID m_burnInPreset{};
    std::int32_t m_kind = FILE_SRC;
    std::int32_t m_largestTimecodeFrame = 0;
    std::int32_t m_groupId = 0;
    bool m_inStereo = false;
    std::wstring m_lostLUTName;
    std::vector<std::wstring> m_loadNotes;
    // The frames of a sequence whose files were found not to decode, each with
    // its reader's words and whether the picture shown in its place was named.
    struct UndecodedFrame {
        std::string why;
        HRESULT hr = E_FAIL;
        bool said = false;
    };
    mutable std::mutex m_undecodedLock;
    mutable std::map<unsigned int, UndecodedFrame> m_undecoded;
};

// Whether the parser of the file reads the whole clip from one file.
bool IsSourceStream(const std::wstring& path);

} // namespace Quaymark
