// The tasks that read a clip's frames on the task manager's workers: plain reads
// of a frame or a duplicated file, previews that read a frame plainly and with
// the clip's LUT and settings and scale it with its burn-in into the output
// raster, and the comparison of a source frame with the same frame of a
// transcoded file. Preview results reach a QZReadImageCallback on the worker.
#pragma once

#include <quaymark/group_interfaces.h>
#include <quaymark/preview_info.h>
#include <quaymark/property_set.h>
#include <quaymark/task.h>

#include <platform/com.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <string>

struct IKQImage;

namespace Quaymark {

class CMediaGroup;

// A copy of the empty set holding only the "Output Preset" of `properties` (when it has one).
QZPropertySet OutputPresetOnly(const QZPropertySet& properties);

// A read that a complex task hands to a second worker, joined through the
// event the worker sets when the read has ended.
class CHandedOutRead {
public:
    // Serves the subtask of that index.
    explicit CHandedOutRead(int index = 0);
    ~CHandedOutRead();
    CHandedOutRead(const CHandedOutRead&) = delete;
    CHandedOutRead& operator=(const CHandedOutRead&) = delete;

    // Hands out `read` as the subtask of its index, once.
    bool HandOut(int index, const boost::shared_ptr<CTask>& read, boost::shared_ptr<CTask>& subTask, HANDLE& done);
    // Waits for the handed-out read; a read that no worker took is run here when `runHere`.
    void Join(CTask& read, bool runHere);
    // Two workers: the task's own and one for the handed-out read.
    static void GetThreadCount(int* minimum, int* wanted);

private:
    HANDLE m_done;
    int m_index;
    std::atomic<bool> m_handedOut{false};
};

class CAbstractReadTask : public CSimpleTask {
public:
    // The LUT, when given, is referenced for the task's life.
    CAbstractReadTask(boost::shared_ptr<CMediaGroup> clip, unsigned int index, const QZPropertySet& properties,
                      ILUT* lut);
    ~CAbstractReadTask() override;

    // Creates an image in the clip's read format (or the one ReadIn gave) and reads into it; the code is kept.
    HRESULT Run() override;
    // Has Run read in `format` rather than in the clip's read format.
    void ReadIn(const GUID& format) { m_format = format; }
    void Abandon(HRESULT result) override;
    // The kept code; when it is not negative, image receives the read image with a new reference.
    HRESULT GetResult(IKQImage** image);

protected:
    virtual bool ReadImage(unsigned int index, ILUT* lut, IUnknown* image) = 0;

    boost::shared_ptr<CMediaGroup> m_clip;
    QZPropertySet m_properties;
    LUTPtr m_lut;
    platform::ComPtr<IKQImage> m_image;
    unsigned int m_index;
    HRESULT m_result = E_UNEXPECTED;
    GUID m_format{};
};

// Frame `frame` of the clip.
class CReadSrcTask : public CAbstractReadTask {
public:
    using CAbstractReadTask::CAbstractReadTask;

protected:
    bool ReadImage(unsigned int index, ILUT* lut, IUnknown* image) override;
};

// The duplicated file number `index` of the clip.
class CReadDuplicatedSrcTask : public CAbstractReadTask {
public:
    using CAbstractReadTask::CAbstractReadTask;

protected:
    bool ReadImage(unsigned int index, ILUT* lut, IUnknown* image) override;
};

// A preview on one worker: the plain read, then (when a LUT or settings apply)
// the read with them, then scaling and burn-in. A failed read ends the task
// without a call of the callback.
class CSimpleReadSrcAndPreviewTask : public CSimpleTask {
public:
    CSimpleReadSrcAndPreviewTask(boost::shared_ptr<CMediaGroup> clip, unsigned int frame,
                                 const QZPropertySet& properties, const tagPreviewInfo& previewInfo,
                                 QZReadImageCallback* callback);
    ~CSimpleReadSrcAndPreviewTask() override;

    HRESULT Run() override;

private:
    tagPreviewInfo m_previewInfo;
    // The record holds no reference to its LUT; the task holds one while it exists.
    LUTPtr m_lut;
    QZPropertySet m_properties;
    boost::shared_ptr<CMediaGroup> m_clip;
    unsigned int m_frame;
    QZReadImageCallback* m_callback;
};

// A preview on two workers: the plain read is handed out to a second worker
// while this one reads with the LUT and settings, scales and draws the burn-in.
class CAbstractReadAndPreviewTask : public CComplexTask {
public:
    void GetThreadCount(int* minimum, int* wanted) override;
    void SetSubTaskCount(int) override {}
    bool CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done) override;
    HRESULT Run() override;
    void Cancel() override;

    boost::shared_ptr<CAbstractReadTask> GetLUTReadTask() const { return m_lutRead; }
    boost::shared_ptr<CAbstractReadTask> GetPlainReadTask() const { return m_plainRead; }
    void CancelSubTasks();

protected:
    CAbstractReadAndPreviewTask(boost::shared_ptr<CMediaGroup> clip, unsigned int index,
                                const QZPropertySet& properties, const tagPreviewInfo& previewInfo,
                                QZReadImageCallback* callback);
    tagPreviewInfo m_previewInfo;
    LUTPtr m_lut;
    QZPropertySet m_properties;
    boost::shared_ptr<CMediaGroup> m_clip;
    unsigned int m_index;
    QZReadImageCallback* m_callback;
    CHandedOutRead m_handOut;
    boost::shared_ptr<CAbstractReadTask> m_plainRead;
    boost::shared_ptr<CAbstractReadTask> m_lutRead;
    // The 8-bit pairs the clip's transcode scales its frames into from RGB, or the null GUID.
    GUID m_into{};
};

class CReadSrcAndPreviewTask : public CAbstractReadAndPreviewTask {
public:
    CReadSrcAndPreviewTask(boost::shared_ptr<CMediaGroup> clip, unsigned int frame,
                           const QZPropertySet& plainProperties, const QZPropertySet& properties,
                           const tagPreviewInfo& previewInfo, QZReadImageCallback* callback);
};

class CReadDuplicatedSrcAndPreviewTask : public CAbstractReadAndPreviewTask {
public:
    CReadDuplicatedSrcAndPreviewTask(boost::shared_ptr<CMediaGroup> clip, const QZPropertySet& plainProperties,
                                     unsigned int index, const QZPropertySet& properties,
                                     const tagPreviewInfo& previewInfo, QZReadImageCallback* callback);
};

// A source frame beside the same frame of a transcoded file, read on two workers.
class CReadSrcAndTranscodeTask : public CComplexTask {
public:
    // Reads frame `frame` of the file at `path`.
    class CReadTranscodedFileTask : public CSimpleTask {
    public:
        CReadTranscodedFileTask(const std::wstring& path, unsigned int frame);
        ~CReadTranscodedFileTask() override;
        HRESULT Run() override;
        void Abandon(HRESULT result) override;
        HRESULT GetResult(IKQImage** image);

    private:
        std::wstring m_path;
        unsigned int m_frame;
        platform::ComPtr<IKQImage> m_image;
        HRESULT m_result = S_OK;
    };

    CReadSrcAndTranscodeTask(boost::shared_ptr<CMediaGroup> clip, const QZPropertySet& properties,
                             unsigned int frame, const std::wstring& path, QZReadImageCallback* callback);
    void GetThreadCount(int* minimum, int* wanted) override;
    void SetSubTaskCount(int) override {}
    bool CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done) override;
    HRESULT Run() override;

private:
    boost::shared_ptr<CReadTranscodedFileTask> m_transcodedRead;
    boost::shared_ptr<CReadSrcTask> m_sourceRead;
    QZReadImageCallback* m_callback;
    CHandedOutRead m_handOut;
};

} // namespace Quaymark
