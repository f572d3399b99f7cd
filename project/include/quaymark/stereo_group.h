// Two clips of a project paired as the left and the right eye of one stereoscopic
// clip. The pair answers mostly from its eyes, keeps its own properties (seeded from
// the left eye, its "Eye" fixed to "<STEREO>") and its stereo mode, and is stored in
// the project file by the numbers of its two clips.
#pragma once

#include <quaymark/data_extractor.h>
#include <quaymark/media_group.h>
#include <quaymark/property_set.h>

#include <tovalinelib/xsd.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <platform/guid.h>

#include <string>

namespace Quaymark {

class CProject;

class CStereoGroup : public QZPropertySet, public boost::enable_shared_from_this<CStereoGroup> {
public:
    enum StereoMode : std::int32_t { StereoNone = 0, Interlaced = 1, SideBySide = 2, OverUnder = 3, Anaglyphic = 4 };

    // An empty pair, to be filled from a project file.
    CStereoGroup();
    // A pair of the two eyes; the caller marks them as eyes.
    CStereoGroup(const MediaGroupPtr& left, const MediaGroupPtr& right);
    ~CStereoGroup() override;

    int GetGroupType() const { return 2; }
    // The left eye's name; empty without a left eye.
    const std::wstring& GetName() const;
    // The smaller of the two eyes' frame counts.
    unsigned int GetFrameCount() const;
    // False, outs untouched, when either eye is missing.
    bool GetEyes(MediaGroupPtr& left, MediaGroupPtr& right) const;
    int GetStereoMode() const { return m_nStereoMode; }
    void SetStereoMode(int mode) { m_nStereoMode = mode; }
    QZDataExtractor* GetDataExtractor() { return &m_DataExtractor; }
    // Each eye stops being an eye and is let go.
    void ReleaseEyes();

    // Appends the pair's "StereoGroup" element, naming its eyes by their GroupID.
    bool SaveToProjectXML(const boost::shared_ptr<Tovaline::QZDomElement>& parent, std::wstring& error) const;
    // Reads a "StereoGroup" element; its eyes are found among the project's clips.
    // A failure leaves no eye marked.
    bool LoadFromProjectXML(const boost::shared_ptr<Tovaline::QZDomElement>& element, CProject& project,
                            std::wstring& error);
    // Declares "StereoGroup" in the sequence of the project schema's "StereoGroupList".
    static bool SaveProjectXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                               Tovaline::QZXSDElementMap& map, std::wstring& error);

private:
    void AddStereoEye();

    GUID m_BurnInPresetId{};
    MediaGroupPtr m_pLeftEye;
    MediaGroupPtr m_pRightEye;
    QZDataExtractor m_DataExtractor;
    std::int32_t m_nStereoMode = SideBySide;
};

using StereoGroupPtr = boost::shared_ptr<CStereoGroup>;

// 2 when the two clips can form a pair (both have frames; equal rate and size), else 5.
int CheckStereoPair(const CMediaGroup& first, const CMediaGroup& second);

} // namespace Quaymark
