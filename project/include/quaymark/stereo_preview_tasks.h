// The previews of a stereo pair: both eyes' frames read, composed into one picture
// by the pair's stereo mode, scaled into the output raster and overlaid with the
// burn-in. One task reads the eyes at the same time on two more workers, the other
// reads them one after the other on its own worker. A preview that fails still
// reaches the callback, with its code and no images; a cancelled one never does.
#pragma once

#include <quaymark/group_interfaces.h>
#include <quaymark/preview_info.h>
#include <quaymark/property_set.h>
#include <quaymark/read_tasks.h>
#include <quaymark/task.h>

#include <boost/shared_ptr.hpp>

namespace Quaymark {

class CMediaGroup;
class CStereoGroup;

// The parts both stereo previews keep. The eyes are taken when the task is made,
// on the caller's thread, so that a pair broken up meanwhile does not race the read.
class CStereoPreviewState {
public:
    CStereoPreviewState(boost::shared_ptr<CStereoGroup> group, unsigned int frame, const QZPropertySet* properties,
                        const tagPreviewInfo* previewInfo, QZReadImageCallback* callback);

    // Composes the eyes, scales and draws the burn-in into preview.
    HRESULT ComposeAndScale(IUnknown* left, IUnknown* right, platform::ComPtr<IKQImage>& preview) const;

    tagPreviewInfo m_previewInfo;
    QZPropertySet m_properties;
    QZReadImageCallback* m_callback;
    boost::shared_ptr<CStereoGroup> m_group;
    boost::shared_ptr<CMediaGroup> m_left;
    boost::shared_ptr<CMediaGroup> m_right;
    // The record holds no reference to its LUT; the task holds one while it exists.
    LUTPtr m_lut;
    unsigned int m_frame;
};

// Three workers: the two eyes' reads as subtasks, the composition on the task's own.
class CStereoPreviewSrcTask : public CComplexTask {
public:
    CStereoPreviewSrcTask(boost::shared_ptr<CStereoGroup> group, unsigned int frame, const QZPropertySet* properties,
                          const tagPreviewInfo* previewInfo, QZReadImageCallback* callback);
    ~CStereoPreviewSrcTask() override;

    void GetThreadCount(int* minimum, int* wanted) override;
    void SetSubTaskCount(int) override {}
    // Subtask 0 reads the left eye, 1 the right eye.
    bool CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done) override;
    HRESULT Run() override;

private:
    CStereoPreviewState m_state;
    boost::shared_ptr<CReadSrcTask> m_leftRead;
    boost::shared_ptr<CReadSrcTask> m_rightRead;
    CHandedOutRead m_leftHandOut{0};
    CHandedOutRead m_rightHandOut{1};
};

// One worker: the eyes read in turn, with a check for a cancel after each step.
class CStereoPreviewLocalSrcTask : public CSimpleTask {
public:
    CStereoPreviewLocalSrcTask(boost::shared_ptr<CStereoGroup> group, unsigned int frame,
                               const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                               QZReadImageCallback* callback);
    ~CStereoPreviewLocalSrcTask() override;

    HRESULT Run() override;

private:
    CStereoPreviewState m_state;
};

} // namespace Quaymark
