// Two clips of a project paired as the left and the right eye of one stereoscopic
// clip. The pair answers mostly from its eyes, keeps its own properties (seeded from
// the left eye, its "Eye" fixed to "<STEREO>"), its stereo mode, burn-in, LUT and
// transcode items, previews its frames composed from both eyes, and is stored in
// the project file by the numbers of its two clips and in a batch-transcode file
// by both clips' file lists.
#pragma once

#include <quaymark/data_extractor.h>
#include <quaymark/group_interfaces.h>
#include <quaymark/lut_helper.h>
#include <quaymark/media_group.h>
#include <quaymark/property_set.h>

#include <tovalinelib/xsd.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <platform/guid.h>

#include <list>
#include <string>

namespace Quaymark {

class CProject;
class QZProject;
class QZTranscode;

class QZStereoGroup : public QZAbstractGroup {
public:
    QZStereoGroup() = default;
    QZStereoGroup(const QZStereoGroup& other) = default;
    QZStereoGroup& operator=(const QZStereoGroup& other) = default;
    ~QZStereoGroup() override = default;

    // False, outs untouched, when either eye is missing.
    virtual bool GetEyes(boost::shared_ptr<QZFileGroup>& left, boost::shared_ptr<QZFileGroup>& right) const = 0;
    // 0 none, 1 interlaced, 2 side by side, 3 over/under, 4 anaglyphic.
    virtual int GetStereoMode() const = 0;
    virtual void SetStereoMode(int mode) = 0;
};

class CStereoGroup : public QZStereoGroup, public boost::enable_shared_from_this<CStereoGroup> {
public:
    enum StereoMode : std::int32_t { StereoNone = 0, Interlaced = 1, SideBySide = 2, OverUnder = 3, Anaglyphic = 4 };

    // An empty pair, to be filled from a project or batch-transcode file.
    CStereoGroup();
    // A pair of the two eyes; the caller marks them as eyes.
    CStereoGroup(const MediaGroupPtr& left, const MediaGroupPtr& right);
    ~CStereoGroup() override;

    int GetGroupType() const override { return 2; }
    // The left eye's name; empty without a left eye.
    const std::wstring& GetName() const override;
    void GetVideoInfo(tagVideoInfo& info) const override;
    // The smaller of the two eyes' frame counts.
    unsigned int GetFrameCount() const override;
    int GetAudioChannelCount() const override;
    // The left eye's film type when both eyes agree, else 0.
    int GetFilmType() const override;
    // 5 when the eyes' headers differ.
    int GetEdgeCodeHeader(std::wstring& header) const override;
    int GetBurnInPresetID(GUID& id) const override;
    // The left eye's last frame, in the time format of the pair's output preset.
    int GetEndTime(tagKQTIME& time) const override;
    // False, out untouched, when the eyes hold different LUTs.
    bool GetLUT(LUTPtr& lut) const override;
    bool CanApplyLUT() const override;
    QZDataExtractor* GetDataExtractor() override { return &m_DataExtractor; }
    void GetTranscodes(std::list<boost::shared_ptr<QZTranscode>>& transcodes) override;
    bool ReservedQuery(void*) override { return false; }
    bool SetBurnInPresetID(const GUID& id) override;
    bool SetLUT(LUTPtr lut) override;
    // Sets the values cut from the pair's name on the pair, both eyes and every
    // transcode item of the three that has not been transcoded with success.
    bool ExtractData(const QZDataExtractor& extractor, std::wstring& errorText) override;
    bool CreateTranscode(boost::shared_ptr<QZTranscode>& transcode) override;
    int RemoveTranscode(boost::shared_ptr<QZTranscode> transcode) override;
    // Queues a preview of the frame composed from both eyes; null past the pair's end.
    void* Preview(unsigned int frame, const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                  QZReadImageCallback* callback) override;
    void* Preview(unsigned int frame, QZReadImageCallback* callback) override;

    bool GetEyes(boost::shared_ptr<QZFileGroup>& left, boost::shared_ptr<QZFileGroup>& right) const override;
    // The eyes as the project's clips.
    bool GetEyes(MediaGroupPtr& left, MediaGroupPtr& right) const;
    int GetStereoMode() const override { return m_nStereoMode; }
    void SetStereoMode(int mode) override { m_nStereoMode = mode; }

    // Each eye stops being an eye and is let go.
    void ReleaseEyes();
    // A transcode item made elsewhere (a copy of one of the pair's items).
    bool AddTranscode(boost::shared_ptr<QZTranscode> transcode);
    // The left eye's record; null without a left eye.
    CSourceFileInfo* GetSourceFileInfo() const;
    // The left eye's project; null without a left eye.
    CProject* GetProject() const;
    // Keeps the LUT an output was made with in the left eye's project; always true.
    bool KeepLUT(const QZLUT& lut);
    bool IsEitherEyeLocal() const;
    // The pair's burn-in, times, tape name, LUT (no reference held), sizes and texts.
    void FillPreviewInfo(tagPreviewInfo& previewInfo) const;

    // Appends the pair's "StereoGroup" element, naming its eyes by their GroupID.
    bool SaveToProjectXML(const boost::shared_ptr<Tovaline::QZDomElement>& parent, std::wstring& error) const;
    // Reads a "StereoGroup" element; its eyes are found among the project's clips.
    // A failure leaves no eye marked.
    bool LoadFromProjectXML(const boost::shared_ptr<Tovaline::QZDomElement>& element, CProject& project,
                            std::wstring& error);
    // Fills the batch file's "StereoGroup" element: both eyes' file lists, then the
    // item's "Transcode" (written with the LUT file path handed on unread).
    bool SaveToBatchXML(const boost::shared_ptr<Tovaline::QZDomElement>& element, const std::wstring& lutFilePath,
                        const boost::shared_ptr<QZTranscode>& transcode, std::wstring& error) const;
    // Reads a batch "StereoGroup": two new clips of the project's criteria become the
    // eyes, and the item read from its third child joins the pair and is handed out.
    // The eyes are not added to the project; a failure leaves no eye marked.
    bool LoadFromBatchXML(const boost::shared_ptr<Tovaline::QZDomElement>& element, CProject& project,
                          boost::shared_ptr<QZTranscode>& transcode, std::wstring& error);
    // Declares "StereoGroup" in the sequence of the project schema's "StereoGroupList".
    static bool SaveProjectXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                               Tovaline::QZXSDElementMap& map, std::wstring& error);
    // Declares the batch file's "StereoGroup" in sequence; element receives it.
    static bool SaveBatchXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                             boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                             std::wstring& error);

    // The eyes' clips loaded from a batch file, for the project to keep.
    const MediaGroupPtr& GetLeftEye() const { return m_pLeftEye; }
    const MediaGroupPtr& GetRightEye() const { return m_pRightEye; }

private:
    void AddStereoEye();
    // Takes the two clips as eyes and marks them.
    void TakeEyes(const MediaGroupPtr& left, const MediaGroupPtr& right);
    // The pair's "Source is a stream" is read-only, so taking the left eye's values
    // leaves it as it was; a pair of movie files must read them as streams.
    void TakeStreamFlagFromLeftEye();

    GUID m_BurnInPresetId{};
    std::list<boost::shared_ptr<QZTranscode>> m_Transcodes;
    MediaGroupPtr m_pLeftEye;
    MediaGroupPtr m_pRightEye;
    QZDataExtractor m_DataExtractor;
    LUTPtr m_pLUT;
    std::int32_t m_nStereoMode = SideBySide;
};

using StereoGroupPtr = boost::shared_ptr<QZStereoGroup>;
using CStereoGroupPtr = boost::shared_ptr<CStereoGroup>;

// 2 when the two clips can form a pair (both have frames; equal rate and size), else 5.
int CheckStereoPair(const QZAbstractGroup& first, const QZAbstractGroup& second);

} // namespace Quaymark
