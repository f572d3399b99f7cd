/*
 * Reads single frames of a clip and pairs them for display: the plain frame beside a preview with
 * LUT and settings applied, or a source frame beside its transcoded one. A read task creates an
 * image, fills it in Run and keeps image and result until GetResult is called. The simple preview
 * does its two reads one after the other on the calling thread. The two-worker tasks offer one
 * read through CHandedOutRead, do the other themselves, and join the offered one before they use
 * its result. Images reach the caller's callback through DeliverPreview, which is skipped once the
 * task is cancelled.
 */
#include <quaymark/read_tasks.h>

#include <quaymark/frame_composition.h>
#include <quaymark/media_file.h>
#include <quaymark/media_group.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/sync.h>

#include "tasks/preview_steps.h"

namespace Quaymark {
namespace {

// Opens a source for reading.
constexpr unsigned int kReadTaskOpenMode = 0x30000001;

HRESULT CreateReadImage(platform::ComPtr<IKQImage>& image)
{
    // A creation that reports success but gives no object is turned into E_FAIL, so callers may
    // use the image after checking the result alone.
    image.reset();
    const HRESULT hr = qbILCreateImage(IID_IKQImage, image.put_void());
    if (SUCCEEDED(hr) && !image)
        return E_FAIL;
    return hr;
}

// The 8-bit pairs the transcode of the clip scales a frame into from RGB, so
// that its preview takes the same road; the null GUID for every other road.
GUID PairsScaledFromRgb(const CMediaGroup* clip, const QZPropertySet& properties, const tagPreviewInfo& info)
{
    boost::shared_ptr<QZOutputPreset> preset;
    if (!clip || !properties.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) || !preset)
        return GUID{};
    // The format the clip is read in is the first candidate. For a file per frame whose read
    // format is one of the two RGBA ones, the preset's own pixel format replaces it; for a stream
    // the RGBA format stays the candidate. ScalesRgbIntoPairs then accepts or refuses the
    // candidate for this output rectangle, and a refusal gives the null GUID.
    GUID format{};
    clip->GetReadImageFormat(preset, format);
    // A file per frame from a parser that decodes into RGB pixels only is read in
    // RGBA, and scaled into the preset's pairs as well (a stream keeps its RGBA road).
    bool stream = false;
    // Without this property `stream` stays false, and the clip is treated as a file per frame.
    clip->GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
    if (!stream && (format == VEMTUID_RGBA_S2_14 || format == VEMTUID_RGBA_RAW_32)) {
        tagOutputPresetFormat output{};
        format = preset->GetOutputFormat(output).pixelFormat;
    }
    tagOutputRect rect{};
    ComputeOutputRect(info, rect);
    return ScalesRgbIntoPairs(format, info, rect) ? format : GUID{};
}

} // namespace

// The event is manual-reset and starts unset: once the read is done it stays set, so a Join that
// comes late returns at once. If the event cannot be created, HandOut refuses and the read is left
// to Join.
CHandedOutRead::CHandedOutRead(int index) : m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_index(index)
{
}

CHandedOutRead::~CHandedOutRead()
{
    if (m_done)
        CloseHandle(m_done);
}

// Gives the read away at most once, and only for the one sub-task index this object was built
// with. On refusal both outputs are cleared. The event stays owned here and is closed by the
// destructor, so the taker must not close it.
bool CHandedOutRead::HandOut(int index, const boost::shared_ptr<CTask>& read, boost::shared_ptr<CTask>& subTask,
                             HANDLE& done)
{
    subTask.reset();
    done = nullptr;
    // The exchange comes last on purpose: a call with another index, or without an event, must not
    // mark the read as taken, or Join would wait for a worker that does not exist. Of two threads
    // that get this far, the exchange lets one through.
    if (index != m_index || !m_done || m_handedOut.exchange(true))
        return false;
    subTask = read;
    done = m_done;
    return true;
}

// Waits for a read that was taken, whatever `runHere` says; a read nobody took is run on this
// thread only when `runHere` is set. The wait has no timeout, so whoever took the read must set
// the event even when the read failed or was given up.
void CHandedOutRead::Join(CTask& read, bool runHere)
{
    if (m_handedOut.load())
        WaitForSingleObject(m_done, INFINITE);
    else if (runHere)
        read.Run();
}

// Two threads are asked for both as minimum and as wish: one for the task's own Run and one for
// the read it hands out. Either pointer may be null.
void CHandedOutRead::GetThreadCount(int* minimum, int* wanted)
{
    if (minimum)
        *minimum = 2;
    if (wanted)
        *wanted = 2;
}

// Keeps the preset because it decides the pixel format of the read, and drops every other setting,
// so that the plain frame shows the source without them. Without a preset the result stays empty.
QZPropertySet OutputPresetOnly(const QZPropertySet& properties)
{
    QZPropertySet plain(QZPropertySet::k_EmptyPropertySet);
    boost::shared_ptr<QZOutputPreset> preset;
    if (properties.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset))
        plain.SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), true);
    return plain;
}

// ---- plain reads

CAbstractReadTask::CAbstractReadTask(boost::shared_ptr<CMediaGroup> clip, unsigned int index,
                                     const QZPropertySet& properties, ILUT* lut)
    : m_clip(std::move(clip)), m_properties(properties), m_lut(lut), m_index(index)
{
}

CAbstractReadTask::~CAbstractReadTask() = default;

// The image's format is settled before the read: an explicit m_format wins, then the one the clip
// derives from the output preset, else the image is left as created. A failure to set it skips the
// read, and a task without a clip ends in E_FAIL.
HRESULT CAbstractReadTask::Run()
{
    platform::ComPtr<IKQImage> image;
    HRESULT hr = CreateReadImage(image);
    if (SUCCEEDED(hr) && m_clip) {
        boost::shared_ptr<QZOutputPreset> preset;
        if (m_format != GUID{}) {
            hr = image->SetFormat(m_format);
        } else if (m_properties.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset)) {
            GUID format{};
            m_clip->GetReadImageFormat(preset, format);
            // A clip without a preset reads in the parser's own format.
            if (format != GUID{})
                hr = image->SetFormat(format);
        }
    }
    if (SUCCEEDED(hr))
        hr = m_clip && ReadImage(m_index, m_lut.get(), image.get()) ? S_OK : E_FAIL;
    if (SUCCEEDED(hr))
        m_image = image;
    m_result = hr;
    return hr;
}

// Records a result without reading. With a failure code, GetResult then returns that code and
// hands out no image.
void CAbstractReadTask::Abandon(HRESULT result)
{
    m_result = result;
}

// The caller gets its own reference and must release it. After a failure `*image` is left
// untouched, so callers start from an empty pointer.
HRESULT CAbstractReadTask::GetResult(IKQImage** image)
{
    if (image && !FAILED(m_result)) {
        *image = m_image.get();
        if (*image)
            (*image)->AddRef();
    }
    return m_result;
}

// Only success or failure passes through the bool: Run reports a failed read as E_FAIL, whatever
// code ReadFrame gave.
bool CReadSrcTask::ReadImage(unsigned int index, ILUT* lut, IUnknown* image)
{
    return SUCCEEDED(m_clip->ReadFrame(index, m_properties, lut, image, false));
}

bool CReadDuplicatedSrcTask::ReadImage(unsigned int index, ILUT* lut, IUnknown* image)
{
    return m_clip->ReadDuplicatedFrame(index, m_properties, lut, image);
}

// ---- preview on one worker

CSimpleReadSrcAndPreviewTask::CSimpleReadSrcAndPreviewTask(boost::shared_ptr<CMediaGroup> clip, unsigned int frame,
                                                           const QZPropertySet& properties,
                                                           const tagPreviewInfo& previewInfo,
                                                           QZReadImageCallback* callback)
    : m_previewInfo(previewInfo), m_lut(previewInfo.lut), m_properties(properties), m_clip(std::move(clip)),
      m_frame(frame), m_callback(callback)
{
}

CSimpleReadSrcAndPreviewTask::~CSimpleReadSrcAndPreviewTask() = default;

// Cancellation is checked between the steps, so a running read is finished before the task gives
// up. A failed read returns without calling the callback, while a failed composition is still
// delivered with its code and the plain frame.
HRESULT CSimpleReadSrcAndPreviewTask::Run()
{
    if (IsCancelled())
        return E_ABORT;
    CReadSrcTask plainRead(m_clip, m_frame, OutputPresetOnly(m_properties), nullptr);
    HRESULT hr = plainRead.Run();
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQImage> plain;
    plainRead.GetResult(plain.put());
    // Both pointers share one image until a second read replaces `applied`; the plain frame itself
    // is kept for the callback.
    platform::ComPtr<IKQImage> applied = plain;
    // This needs an output preset in m_properties. With an empty property set it is therefore the
    // null GUID, and a plain frame shown without a second read is never composed into pairs.
    const GUID into = PairsScaledFromRgb(m_clip.get(), m_properties, m_previewInfo);
    // Without a LUT or settings the plain frame is the one to show.
    if (m_lut || !m_properties.IsEmpty()) {
        if (IsCancelled())
            return E_ABORT;
        CReadSrcTask lutRead(m_clip, m_frame, m_properties, m_lut.get());
        if (into != GUID{})
            lutRead.ReadIn(RgbReadForScaling());
        if (FAILED(hr = lutRead.Run()))
            return hr;
        lutRead.GetResult(applied.put());
    }
    if (IsCancelled())
        return E_ABORT;
    platform::ComPtr<IKQImage> preview;
    hr = ComposePreview(m_frame, m_properties, m_previewInfo, applied.get(), preview, into);
    if (!IsCancelled())
        DeliverPreview(m_callback, *this, hr, plain.get(), preview.get());
    return hr;
}

// ---- preview on two workers

CAbstractReadAndPreviewTask::CAbstractReadAndPreviewTask(boost::shared_ptr<CMediaGroup> clip, unsigned int index,
                                                         const QZPropertySet& properties,
                                                         const tagPreviewInfo& previewInfo,
                                                         QZReadImageCallback* callback)
    : m_previewInfo(previewInfo), m_lut(previewInfo.lut), m_properties(properties), m_clip(std::move(clip)),
      m_index(index), m_callback(callback), m_into(PairsScaledFromRgb(m_clip.get(), properties, previewInfo))
{
}

void CAbstractReadAndPreviewTask::GetThreadCount(int* minimum, int* wanted)
{
    CHandedOutRead::GetThreadCount(minimum, wanted);
}

bool CAbstractReadAndPreviewTask::CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done)
{
    return m_handOut.HandOut(index, m_plainRead, subTask, done);
}

// This thread does the LUT read and the composition while another worker may do the plain read.
// Unlike the one-worker preview, a failed LUT read is still delivered to the callback with its
// code.
HRESULT CAbstractReadAndPreviewTask::Run()
{
    if (!m_callback)
        return E_POINTER;
    if (IsCancelled()) {
        // Once cancelled, the second argument is false: a plain read nobody took is dropped, but
        // one already taken is waited for, since its event belongs to this task and is closed with
        // it.
        m_handOut.Join(*m_plainRead, !IsCancelled());
        return E_ABORT;
    }
    // The format has to be given before Run, which sets it on the image ahead of reading.
    if (m_into != GUID{})
        m_lutRead->ReadIn(RgbReadForScaling());
    HRESULT hr = m_lutRead->Run();
    if (IsCancelled()) {
        m_handOut.Join(*m_plainRead, !IsCancelled());
        return E_ABORT;
    }
    platform::ComPtr<IKQImage> preview;
    if (SUCCEEDED(hr)) {
        platform::ComPtr<IKQImage> applied;
        m_lutRead->GetResult(applied.put());
        hr = ComposePreview(m_index, m_properties, m_previewInfo, applied.get(), preview, m_into);
    }
    // The join comes even after a failed LUT read, so that the other worker is finished before the
    // callback is called. The plain read's result counts only if nothing failed before; if it is
    // the one that fails, the callback gets the failure code together with a finished preview.
    m_handOut.Join(*m_plainRead, !IsCancelled());
    platform::ComPtr<IKQImage> plain;
    if (!FAILED(hr))
        hr = m_plainRead->GetResult(plain.put());
    if (!IsCancelled())
        DeliverPreview(m_callback, *this, hr, plain.get(), preview.get());
    return hr;
}

void CAbstractReadAndPreviewTask::Cancel()
{
    CComplexTask::Cancel();
    CancelSubTasks();
}

// The base constructor creates neither read; the derived constructors fill them in their bodies,
// hence the null checks. Run has no such checks and relies on both being set.
void CAbstractReadAndPreviewTask::CancelSubTasks()
{
    if (m_lutRead)
        m_lutRead->Cancel();
    if (m_plainRead)
        m_plainRead->Cancel();
}

// The clip is copied to the base rather than moved, because the body still needs it for both
// reads.
CReadSrcAndPreviewTask::CReadSrcAndPreviewTask(boost::shared_ptr<CMediaGroup> clip, unsigned int frame,
                                               const QZPropertySet& plainProperties, const QZPropertySet& properties,
                                               const tagPreviewInfo& previewInfo, QZReadImageCallback* callback)
    : CAbstractReadAndPreviewTask(clip, frame, properties, previewInfo, callback)
{
    m_plainRead.reset(new CReadSrcTask(clip, frame, plainProperties, nullptr));
    m_lutRead.reset(new CReadSrcTask(clip, frame, properties, previewInfo.lut));
}

// Differs from CReadSrcAndPreviewTask in reading through ReadDuplicatedFrame. Note the parameter
// order: here `plainProperties` comes before the index.
CReadDuplicatedSrcAndPreviewTask::CReadDuplicatedSrcAndPreviewTask(boost::shared_ptr<CMediaGroup> clip,
                                                                   const QZPropertySet& plainProperties,
                                                                   unsigned int index,
                                                                   const QZPropertySet& properties,
                                                                   const tagPreviewInfo& previewInfo,
                                                                   QZReadImageCallback* callback)
    : CAbstractReadAndPreviewTask(clip, index, properties, previewInfo, callback)
{
    m_plainRead.reset(new CReadDuplicatedSrcTask(clip, index, plainProperties, nullptr));
    m_lutRead.reset(new CReadDuplicatedSrcTask(clip, index, properties, previewInfo.lut));
}

// ---- a source frame beside its transcoded frame

CReadSrcAndTranscodeTask::CReadTranscodedFileTask::CReadTranscodedFileTask(const std::wstring& path,
                                                                           unsigned int frame)
    : m_path(path), m_frame(frame)
{
}

CReadSrcAndTranscodeTask::CReadTranscodedFileTask::~CReadTranscodedFileTask() = default;

// The file is opened and closed within the run, so nothing stays open between reads. Failing to
// open it and failing to read the frame both give E_UNEXPECTED. The image is stored even then, but
// GetResult withholds it by the result.
HRESULT CReadSrcAndTranscodeTask::CReadTranscodedFileTask::Run()
{
    platform::ComPtr<IKQImage> image;
    HRESULT hr = CreateReadImage(image);
    if (SUCCEEDED(hr)) {
        CMediaFile file;
        hr = E_UNEXPECTED;
        if (file.Open(m_path.c_str(), kReadTaskOpenMode)) {
            if (file.ReadFrame(static_cast<int>(m_frame), image.get()))
                hr = S_OK;
            file.Close();
        }
        m_image = image;
    }
    m_result = hr;
    return hr;
}

void CReadSrcAndTranscodeTask::CReadTranscodedFileTask::Abandon(HRESULT result)
{
    m_result = result;
}

HRESULT CReadSrcAndTranscodeTask::CReadTranscodedFileTask::GetResult(IKQImage** image)
{
    if (image && !FAILED(m_result)) {
        *image = m_image.get();
        if (*image)
            (*image)->AddRef();
    }
    return m_result;
}

CReadSrcAndTranscodeTask::CReadSrcAndTranscodeTask(boost::shared_ptr<CMediaGroup> clip,
                                                   const QZPropertySet& properties, unsigned int frame,
                                                   const std::wstring& path, QZReadImageCallback* callback)
    : m_transcodedRead(new CReadTranscodedFileTask(path, frame)),
      m_sourceRead(new CReadSrcTask(std::move(clip), frame, properties, nullptr)), m_callback(callback)
{
}

void CReadSrcAndTranscodeTask::GetThreadCount(int* minimum, int* wanted)
{
    CHandedOutRead::GetThreadCount(minimum, wanted);
}

// The transcoded frame is the read offered to a second worker; the source frame is read by Run
// itself.
bool CReadSrcAndTranscodeTask::CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done)
{
    return m_handOut.HandOut(index, m_transcodedRead, subTask, done);
}

// A failed source read decides the result, and the transcoded frame is then not fetched. If only
// the transcoded read fails, the callback still gets the source frame, with the failure code and
// no second image.
HRESULT CReadSrcAndTranscodeTask::Run()
{
    HRESULT hr = m_sourceRead->Run();
    platform::ComPtr<IKQImage> source;
    if (SUCCEEDED(hr))
        m_sourceRead->GetResult(source.put());
    // The transcoded frame is read here when no second worker took it.
    m_handOut.Join(*m_transcodedRead, true);
    platform::ComPtr<IKQImage> transcoded;
    if (!FAILED(hr))
        hr = m_transcodedRead->GetResult(transcoded.put());
    if (!IsCancelled())
        DeliverPreview(m_callback, *this, hr, source.get(), transcoded.get());
    return hr;
}

} // namespace Quaymark
