/*
 * Makes the preview of one stereo frame: the same frame number is read from the left and the right
 * clip, the two images are composed by the preview's stereo mode, and the result goes to the
 * callback with a source image taken from the left clip. One task spreads the two eye reads over
 * further workers and joins them before composing; the other does every read in turn inside its
 * own Run. Both keep their inputs in a shared state object, which holds its own copies of the
 * properties and preview settings. Once a task is cancelled it makes no delivery.
 */
#include <quaymark/stereo_preview_tasks.h>

#include <quaymark/frame_composition.h>
#include <quaymark/media_group.h>
#include <quaymark/stereo_group.h>

#include "tasks/preview_steps.h"

#include <cstring>

namespace Quaymark {
namespace {

// Null properties become the empty set, which the one-worker task later tests to decide whether it
// needs another read.
QZPropertySet CopyOrEmpty(const QZPropertySet* properties)
{
    return properties ? *properties : QZPropertySet(QZPropertySet::k_EmptyPropertySet);
}

tagPreviewInfo CopyOrZero(const tagPreviewInfo* previewInfo)
{
    tagPreviewInfo copy;
    if (previewInfo)
        copy = *previewInfo;
    else
        std::memset(&copy, 0, sizeof copy);
    return copy;
}

// The image a finished read holds; its code when the read failed.
HRESULT TakeReadImage(CAbstractReadTask& read, platform::ComPtr<IKQImage>& image)
{
    // The pointer may already hold an image, as `source` does in the one-worker task, so it is let
    // go before the read fills it.
    image.reset();
    return read.GetResult(image.put());
}

} // namespace

// m_lut is taken from the member copy of the preview info, so m_previewInfo must stay declared
// before m_lut in the class. A null group leaves both eyes unset, which the tasks' Run answers
// with E_UNEXPECTED.
CStereoPreviewState::CStereoPreviewState(boost::shared_ptr<CStereoGroup> group, unsigned int frame,
                                         const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                                         QZReadImageCallback* callback)
    : m_previewInfo(CopyOrZero(previewInfo)), m_properties(CopyOrEmpty(properties)), m_callback(callback),
      m_group(std::move(group)), m_lut(m_previewInfo.lut), m_frame(frame)
{
    if (m_group)
        m_group->GetEyes(m_left, m_right);
}

// The order of the eyes matters: left goes first. When composing fails, `preview` is left as it
// was.
HRESULT CStereoPreviewState::ComposeAndScale(IUnknown* left, IUnknown* right, platform::ComPtr<IKQImage>& preview) const
{
    platform::ComPtr<IUnknown> composed;
    const HRESULT hr = ComposeStereoImage(left, right, m_previewInfo.stereoMode, composed.put());
    if (FAILED(hr))
        return hr;
    return ComposePreview(m_frame, m_properties, m_previewInfo, composed.get(), preview);
}

// ---- three workers

CStereoPreviewSrcTask::CStereoPreviewSrcTask(boost::shared_ptr<CStereoGroup> group, unsigned int frame,
                                             const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                                             QZReadImageCallback* callback)
    : m_state(std::move(group), frame, properties, previewInfo, callback),
      m_leftRead(new CReadSrcTask(m_state.m_left, frame, m_state.m_properties, m_state.m_lut.get())),
      m_rightRead(new CReadSrcTask(m_state.m_right, frame, m_state.m_properties, m_state.m_lut.get()))
{
}

CStereoPreviewSrcTask::~CStereoPreviewSrcTask() = default;

void CStereoPreviewSrcTask::GetThreadCount(int* minimum, int* wanted)
{
    // One worker for each eye's read and one for Run itself. Either pointer may be null.
    if (minimum)
        *minimum = 3;
    if (wanted)
        *wanted = 3;
}

bool CStereoPreviewSrcTask::CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done)
{
    // Index 1 gets the right eye; any other index goes to the left hand-out.
    if (index == 1)
        return m_rightHandOut.HandOut(index, m_rightRead, subTask, done);
    return m_leftHandOut.HandOut(index, m_leftRead, subTask, done);
}

HRESULT CStereoPreviewSrcTask::Run()
{
    // The reads handed out to other workers are always joined before the task
    // ends, since those workers are freed together with this one. A read no
    // worker took is run here.
    m_leftHandOut.Join(*m_leftRead, true);
    m_rightHandOut.Join(*m_rightRead, true);
    // The checks wait until both joins are done, so an early return can't leave a worker busy with
    // a read this task owns.
    if (!m_state.m_callback)
        return E_POINTER;
    if (!m_state.m_left || !m_state.m_right)
        return E_UNEXPECTED;

    platform::ComPtr<IKQImage> left;
    platform::ComPtr<IKQImage> right;
    platform::ComPtr<IKQImage> preview;
    platform::ComPtr<IKQImage> source;
    HRESULT hr = TakeReadImage(*m_leftRead, left);
    // Both results are collected before either is judged. If both reads fail, the left eye's code
    // is the one kept.
    const HRESULT rightResult = TakeReadImage(*m_rightRead, right);
    if (!FAILED(hr))
        hr = rightResult;
    if (!FAILED(hr))
        hr = m_state.ComposeAndScale(left.get(), right.get(), preview);
    if (!FAILED(hr)) {
        if (m_state.m_left->CanApplyLUT()) {
            // The source image is the left frame as it is, without the LUT.
            CReadSrcTask plain(m_state.m_left, m_state.m_frame, m_state.m_properties, nullptr);
            plain.Run();
            hr = TakeReadImage(plain, source);
        } else {
            source = left;
        }
    }
    // A failed source read also drops a preview that was composed, so the callback gets either a
    // success code or an error with two null images.
    if (FAILED(hr)) {
        preview.reset();
        source.reset();
    }
    if (!IsCancelled())
        DeliverPreview(m_state.m_callback, *this, hr, source.get(), preview.get());
    return hr;
}

// ---- one worker

CStereoPreviewLocalSrcTask::CStereoPreviewLocalSrcTask(boost::shared_ptr<CStereoGroup> group, unsigned int frame,
                                                       const QZPropertySet* properties,
                                                       const tagPreviewInfo* previewInfo, QZReadImageCallback* callback)
    : m_state(std::move(group), frame, properties, previewInfo, callback)
{
}

CStereoPreviewLocalSrcTask::~CStereoPreviewLocalSrcTask() = default;

HRESULT CStereoPreviewLocalSrcTask::Run()
{
    if (!m_state.m_callback)
        return E_POINTER;
    // Reports the error with null images, unless cancelled, and hands the code back so that
    // callers can return it directly.
    const auto fail = [this](HRESULT hr) {
        if (!IsCancelled())
            DeliverPreview(m_state.m_callback, *this, hr, nullptr, nullptr);
        return hr;
    };
    if (!m_state.m_left || !m_state.m_right)
        return fail(E_UNEXPECTED);

    platform::ComPtr<IKQImage> eyes[2];
    const boost::shared_ptr<CMediaGroup>* clips[2] = {&m_state.m_left, &m_state.m_right};
    for (int i = 0; i < 2; ++i) {
        CReadSrcTask read(*clips[i], m_state.m_frame, m_state.m_properties, m_state.m_lut.get());
        read.Run();
        const HRESULT hr = TakeReadImage(read, eyes[i]);
        if (FAILED(hr))
            return fail(hr);
        // Cancelling is looked at after each read, so a cancel during the left read saves the
        // right one. A read's own error comes first.
        if (IsCancelled())
            return E_ABORT;
    }

    platform::ComPtr<IKQImage> source = eyes[0];
    // With no properties and no LUT that the clip can apply, the left eye already is the plain
    // image and two reads suffice; otherwise a third is made. eyes[0] keeps its own reference, so
    // refilling `source` leaves the composing input intact.
    if ((m_state.m_left->CanApplyLUT() && m_state.m_lut) || !m_state.m_properties.IsEmpty()) {
        // The source image is the left frame read with nothing but the output preset.
        CReadSrcTask plain(m_state.m_left, m_state.m_frame, OutputPresetOnly(m_state.m_properties), nullptr);
        plain.Run();
        const HRESULT hr = TakeReadImage(plain, source);
        if (FAILED(hr))
            return fail(hr);
        if (IsCancelled())
            return E_ABORT;
    }

    platform::ComPtr<IKQImage> preview;
    const HRESULT hr = m_state.ComposeAndScale(eyes[0].get(), eyes[1].get(), preview);
    if (FAILED(hr))
        return fail(hr);
    if (IsCancelled())
        return E_ABORT;
    DeliverPreview(m_state.m_callback, *this, hr, source.get(), preview.get());
    return hr;
}

} // namespace Quaymark
