// The clips as the programs see them: a clip of one kind or another (a file
// group, or a stereo pair of two), the file group's own view of its files and
// frames, and the callback through which previews hand back their images.
#pragma once

#include <quaymark/data_extractor.h>
#include <quaymark/library_interfaces.h>
#include <quaymark/lut_helper.h>
#include <quaymark/preview_info.h>
#include <quaymark/property_set.h>

#include <kestral/time_value.h>
#include <platform/com.h>
#include <platform/guid.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>
#include <string>

namespace Quaymark {

class QZTranscode;
class QZOutputPreset;

// Kinds, film type, rate, size and frame count of a clip.
struct tagVideoInfo {
    std::int32_t kinds;
    std::int32_t filmType;
    std::int32_t rateNumerator;
    std::int32_t rateDenominator;
    std::int32_t width;
    std::int32_t height;
    std::int32_t frameCount;
};

// Implemented by the programs. Called once per preview, on a worker thread of
// the task manager, unless the preview was cancelled; `task` is the handle the
// preview request returned. The images belong to the task and live for the
// call; a receiver that keeps one takes its own reference.
class QZReadImageCallback {
public:
    virtual void OnImageRead(void* task, HRESULT result, IUnknown* sourceImage, IUnknown* previewImage) = 0;

protected:
    ~QZReadImageCallback() = default;
};

class QZAbstractGroup : public QZPropertySet {
public:
    QZAbstractGroup() = default;
    QZAbstractGroup(const QZAbstractGroup& other) = default;
    QZAbstractGroup& operator=(const QZAbstractGroup& other) = default;
    ~QZAbstractGroup() override = default;

    // 1 a file group, 2 a stereo pair.
    virtual int GetGroupType() const = 0;
    virtual const std::wstring& GetName() const = 0;
    virtual void GetVideoInfo(tagVideoInfo& info) const = 0;
    virtual unsigned int GetFrameCount() const = 0;
    virtual int GetAudioChannelCount() const = 0;
    virtual int GetFilmType() const = 0;
    // Optional values answer 4 for none, 2 for a value of the clip's grouping kind, 6 for another.
    virtual int GetEdgeCodeHeader(std::wstring& header) const = 0;
    virtual int GetBurnInPresetID(GUID& id) const = 0;
    virtual int GetEndTime(tagKQTIME& time) const = 0;
    // False, out untouched, when the clip has no LUT.
    virtual bool GetLUT(LUTPtr& lut) const = 0;
    virtual bool CanApplyLUT() const = 0;
    virtual QZDataExtractor* GetDataExtractor() = 0;
    virtual void GetTranscodes(std::list<boost::shared_ptr<QZTranscode>>& transcodes) = 0;
    // Kept for the programs built against it; always false.
    virtual bool ReservedQuery(void* argument) = 0;
    virtual bool SetBurnInPresetID(const GUID& id) = 0;
    // False when the clip's source cannot take a LUT.
    virtual bool SetLUT(LUTPtr lut) = 0;
    virtual bool ExtractData(const QZDataExtractor& extractor, std::wstring& errorText) = 0;
    // A new transcode item of the clip, kept in its list and handed out.
    virtual bool CreateTranscode(boost::shared_ptr<QZTranscode>& transcode) = 0;
    // 0 when removed, 2 when the clip does not hold the transcode.
    virtual int RemoveTranscode(boost::shared_ptr<QZTranscode> transcode) = 0;
    // Queues a preview of the frame; its handle (for CancelPreviewTask and the
    // callback), or null when the frame is past the clip's end.
    virtual void* Preview(unsigned int frame, const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                          QZReadImageCallback* callback) = 0;
    // A preview with the clip's own properties, LUT and burn-in.
    virtual void* Preview(unsigned int frame, QZReadImageCallback* callback) = 0;
};

class QZFileGroup : public QZAbstractGroup {
public:
    virtual int GetFileCount() const = 0;
    virtual const std::wstring& GetFolder() const = 0;
    virtual int GetDuplicatedFileCount() const = 0;
    virtual bool GetDuplicatedFiles(std::list<std::wstring>& paths) const = 0;
    virtual bool GetFileInfos(bool withDuplicates, std::list<CFileInfo>& infos) const = 0;
    virtual bool GetStartDescriptions(std::list<std::wstring>& descriptions) const = 0;
    // The pixel format frames are read in for the output preset.
    virtual void GetReadImageFormat(const boost::shared_ptr<QZOutputPreset>& outputPreset, GUID& format) const = 0;
    // S_OK, or the cause of the failure, which the read has already reported.
    virtual HRESULT ReadFrame(unsigned int frame, const QZPropertySet& properties, ILUT* lut, IUnknown* image,
                              bool prefetch) const = 0;
    virtual bool ReadDuplicatedFrame(unsigned int index, const QZPropertySet& properties, ILUT* lut,
                                     IUnknown* image) const = 0;
    // A preview of a duplicated file, without burn-in; null past the last duplicate.
    virtual void* PreviewDuplicated(unsigned int index, QZReadImageCallback* callback) = 0;
};

} // namespace Quaymark
