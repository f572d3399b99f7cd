#include "tasks/transcode_engine.h"

#include "model/parser_access.h"
#include "presets/codec_enumeration.h"
#include "properties/property_text.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/burnin_preset.h>
#include <quaymark/library_settings.h>
#include <quaymark/media_group.h>
#include <quaymark/output_preset.h>
#include <quaymark/stereo_group.h>

#include <corbel/parser_interfaces.h>
#include <harlen/image_stream_options.h>
#include <kestral/line_planar_formats.h>
#include <kestral/pixel_format.h>
#include <oskel/oskel.h>
#include <pendra/codec_manager.h>
#include <pirvel/mob_chain.h>
#include <zephal/lut.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace Quaymark {
namespace {

// Polling intervals of the run, in milliseconds.
constexpr DWORD kReaderPastEndPause = 100;

// A frame thread's work while every thread writes: it reads, processes and
// writes the frame it is handed, or stores the one whose turn has come, until
// the run has finished, failed or been cancelled.
void TakeTurnsToTheEnd(CAbstractTranscode& transcode)
{
    for (;;) {
        int slot = 0;
        const std::uint64_t seen = transcode.ChangeCount();
        const int status = transcode.ClaimInTurn(slot);
        if (status == CAbstractTranscode::ClaimedForRead) {
            transcode.ReadProcessAndWrite(slot);
            continue;
        }
        if (status == CAbstractTranscode::ClaimedForWrite) {
            transcode.ProcessWriteAndFree(slot);
            continue;
        }
        if (status == CAbstractTranscode::Finished || status == CAbstractTranscode::Failed ||
            status == CAbstractTranscode::Cancelled)
            return;
        transcode.WaitForChange(seen, kReaderPastEndPause);
    }
}
constexpr DWORD kReaderNoSlotPause = 200;
constexpr DWORD kWriterPause = 300;
constexpr DWORD kWriterRetryPause = 100;
// Network sources are read with one thread fewer than the machine could take.
constexpr int kMaxNetworkThreads = 7;

// A source's field order as its parser describes it (0 top field first, 1 bottom
// field first, 2 progressive), and the field type of an interlaced output format
// (2 progressive).
constexpr ULONG kSourceTopFieldFirst = 0;
constexpr ULONG kSourceBottomFieldFirst = 1;
constexpr std::int32_t kOutputInterlaced = 1;

IKQImage* NewSlotImage()
{
    IKQImage* image = nullptr;
    if (FAILED(qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image))))
        return nullptr;
    return image;
}

void ReleaseSlotImage(IKQImage*& image)
{
    if (image) {
        image->Release();
        image = nullptr;
    }
}

} // namespace

CSingleFileJob::CSingleFileJob() : image(NewSlotImage())
{
}

CSingleFileJob::~CSingleFileJob()
{
    ReleaseSlotImage(image);
}

CStereoFileJob::CStereoFileJob() : image(NewSlotImage()), secondImage(NewSlotImage())
{
}

CStereoFileJob::~CStereoFileJob()
{
    ReleaseSlotImage(image);
    ReleaseSlotImage(secondImage);
}

// ---------------------------------------------------------------------------

CAbstractTranscode::CAbstractTranscode(const tagTranscodeInfo& info, const QZPropertySet& settings,
                                       const tagOutputPresetFormat& format, CTaskProgress* progress,
                                       IMobChainInfo* chain)
    : m_info(info), m_format(format), m_settings(settings), m_progress(progress), m_chain(chain)
{
    if (m_chain)
        m_chain->AddRef();
}

CAbstractTranscode::~CAbstractTranscode()
{
    if (m_chain)
        m_chain->Release();
}

HRESULT CAbstractTranscode::GetResult() const
{
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_result), 0, 0);
}

LONG CAbstractTranscode::GetState() const
{
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_state), 0, 0);
}

void CAbstractTranscode::SetReaderCount(int count)
{
    m_readerCount = count;
}

bool CAbstractTranscode::EndRun(LONG state, HRESULT result)
{
    if (InterlockedCompareExchange(&m_state, state, Running) != Running)
        return false;
    InterlockedExchange(&m_result, result);
    // Frames waiting for a turn that a stopped frame will never give up end now.
    if (m_everyThreadWrites)
        m_output.AbortOrderedWrites(FAILED(result) ? result : E_ABORT);
    SignalChange();
    return true;
}

void CAbstractTranscode::SignalChange()
{
    {
        const std::lock_guard<std::mutex> hold(m_changeLock);
        ++m_changes;
    }
    m_changed.notify_all();
}

void CAbstractTranscode::WaitForChange(std::uint64_t seen, DWORD milliseconds)
{
    std::unique_lock<std::mutex> hold(m_changeLock);
    m_changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return m_changes.load() != seen; });
}

bool CAbstractTranscode::CheckCancel()
{
    if (!m_progress || !m_progress->IsCancelled())
        return false;
    EndRun(Cancelled, E_ABORT);
    return true;
}

bool CAbstractTranscode::OutputPreset(boost::shared_ptr<QZOutputPreset>& preset) const
{
    return m_settings.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) && preset;
}

void CAbstractTranscode::FillPreviewInfo(tagPreviewInfo* info) const
{
    std::memset(info, 0, sizeof *info);
    info->burnInPreset = m_info.burnInPreset;
    m_settings.GetPropertyValueAs(QZPropertyDictionary::wsTCStart, info->startTC);
    CopyPropertyText(m_settings, QZPropertyDictionary::wsTapeName, info->tapeName);
    m_settings.GetPropertyValueAs(QZPropertyDictionary::wsKNStart, info->knStart);
    info->hasKeyNumber = true;
    info->lut = m_info.lut;
    info->stereoMode = m_info.stereoMode;
    info->sourceWidth = m_info.width;
    info->sourceHeight = m_info.height;
    info->outputWidth = m_format.videoFormat.width;
    info->outputHeight = m_format.videoFormat.height;
    info->conversion = m_format.conversion;
    CopyPropertyText(m_settings, QZPropertyDictionary::wsEye, info->eye);
    CopyPropertyText(m_settings, QZPropertyDictionary::wsProject, info->project);
    CopyPropertyText(m_settings, QZPropertyDictionary::wsScene, info->scene);
    CopyPropertyText(m_settings, QZPropertyDictionary::wsComment, info->comment);
}

bool CAbstractTranscode::ReadsIntoPlanes(bool scaledInPlanes, bool packedForBurnIn, bool scaledFromRgb) const
{
    // Only a frame that nothing draws on or colours on its way may be read into
    // planes, and one that is scaled only where the scaler takes the planes whole
    // with no bar beside them: the compositing works on packed pixels. Planes of
    // odd width would end in half a pair; RGB scaled into them ends in whole ones.
    tagPreviewInfo preview;
    FillPreviewInfo(&preview);
    tagOutputRect rect{};
    ComputeOutputRect(preview, rect);
    const LONG ow = preview.outputWidth, oh = preview.outputHeight;
    const LONG w = m_info.width, h = m_info.height;
    const bool even = w % 2 == 0;
    const bool scaled = scaledInPlanes && (scaledFromRgb ? ScalesRgbOverTheOutput(rect, ow, oh, w, h)
                                                         : even && ScalesInLinePlanes(rect, ow, oh, w, h));
    return (packedForBurnIn || preview.burnInPreset == GUID{}) && !m_info.lut &&
           (HandsSourceOn(rect, ow, oh, w, h) ? even : scaled);
}

GUID CAbstractTranscode::FormatForTheCodec(const GUID& read, bool scaledInPlanes, bool scaledFromRgb) const
{
    GUID planes{};
    if (FAILED(vemtFindAssociateLinePlanarFormat(read, &planes)))
        return read;
    const DWORD compression = static_cast<DWORD>(m_format.compression);
    if (!ReadsIntoPlanes(scaledInPlanes, false, scaledFromRgb) || compression == 0 ||
        compression == kUncompressedCodecId)
        return read;
    struct Release {
        void operator()(SWCodecManager* manager) const { manager->Release(); }
    };
    std::unique_ptr<SWCodecManager, Release> codecs(new SWCodecManager());
    if (FAILED(codecs->Initialize()) || !codecs->IsUncFormatSupported(compression, planes))
        return read;
    return planes;
}

HRESULT CAbstractTranscode::PrepareText()
{
    if (m_info.burnInPreset == GUID{})
        return S_OK;
    boost::shared_ptr<CBurnInPreset> preset;
    // A preset the manager does not hold fails each frame's drawing in words.
    if (!FindProcessBurnInPreset(m_info.burnInPreset, preset))
        return S_OK;
    tagPreviewInfo preview;
    FillPreviewInfo(&preview);
    auto text = std::make_unique<CBurnInTextThread>();
    if (const HRESULT hr = preset->PrepareText(*text, m_settings, preview); FAILED(hr))
        return hr;
    m_text = std::move(text);
    return S_OK;
}

HRESULT CAbstractTranscode::Open()
{
    // With no frame to write the writer would wait for frame 0 for ever.
    if (m_info.frameCount <= 0)
        return E_INVALIDARG;
    if (const HRESULT text = PrepareText(); FAILED(text)) {
        InterlockedExchange(&m_result, text);
        return text;
    }
    PrepareImages();
    const HRESULT hr = m_output.Open(m_info, m_format, m_chain, m_writePath);
    if (FAILED(hr)) {
        // The run's outcome is the writer's failure, which its end reports.
        InterlockedExchange(&m_result, hr);
        return hr;
    }
    FillPreviewInfo(&m_preview);
    ComputeOutputRect(m_preview, m_rect);
    // Frames are handed out in claim order and each claimer finishes its own, so
    // the lowest frame not yet written is always on its way: the turns cannot lock up.
    // The writing threads then code one frame each; a thread of its own reads and
    // converts the next frames meanwhile into the slots they leave free, so that a
    // writing thread finds its next frame waiting instead of reading it first.
    // A source one thread reads is read by that thread alone, the writing threads
    // coding the frames it has read, several at once.
    const int writers = m_readerCount.load() + 1;
    const int depth = std::clamp(kSlotCount - writers, 0, kReadAheadFrames);
    m_everyThreadWrites = (depth > 0 || !ReadsOnOneThread()) && m_output.BeginOrderedWrites(0);
    m_readAheadDepth = m_everyThreadWrites ? depth : 0;
    m_nextTake = 0;
    InterlockedExchange(&m_result, S_OK);
    InterlockedExchange(&m_state, Running);
    return S_OK;
}

HRESULT CAbstractTranscode::Close()
{
    const LONG state = GetState();
    if (state == Failed || state == Cancelled)
        m_output.MarkForDeletion();
    else
        InterlockedExchange(&m_result, S_OK);
    const HRESULT hr = m_output.Close();
    if (FAILED(hr) && !FAILED(GetResult()))
        InterlockedExchange(&m_result, hr);
    return GetResult();
}

int CAbstractTranscode::ClaimForRead(int& slot)
{
    if (CheckCancel())
        return GetState();
    if (GetState() == Finished)
        return Finished;
    for (LONG state = GetState(); state != Failed && state != Cancelled; state = GetState()) {
        const std::uint64_t seen = m_changes.load();
        for (int i = 0; i < kSlotCount; ++i) {
            CBaseJob* job = GetJob(i);
            if (InterlockedCompareExchange(&job->state, CBaseJob::Reading, CBaseJob::Free) != CBaseJob::Free)
                continue;
            const LONG number = InterlockedIncrement(&m_claimCounter);
            // Slots handed numbers past the end stay parked for the rest of the run.
            if (number >= RecordFrameCount())
                return ClaimNothing;
            job->frame = number;
            WaitOutPacing();
            const DWORD now = GetTickCount();
            job->tick = now;
            m_lastReadStart = now;
            slot = i;
            return ClaimedForRead;
        }
        // Every slot is full: wait for the writer to free one, or a while to see a cancel.
        WaitForChange(seen, kReaderNoSlotPause);
        if (GetState() == Finished)
            break;
    }
    return GetState();
}

int CAbstractTranscode::ClaimForWrite(int& slot)
{
    if (CheckCancel())
        return GetState();
    if (GetState() == Finished)
        return Finished;
    for (LONG state = GetState(); state != Failed && state != Cancelled; state = GetState()) {
        const std::uint64_t seen = m_changes.load();
        const LONG next = InterlockedCompareExchange(&m_nextFrame, 0, 0);
        for (int i = 0; i < kSlotCount; ++i) {
            CBaseJob* job = GetJob(i);
            if (InterlockedCompareExchange(&job->state, CBaseJob::Read, CBaseJob::Read) != CBaseJob::Read ||
                job->frame != next)
                continue;
            if (InterlockedCompareExchange(&job->state, CBaseJob::Writing, CBaseJob::Read) == CBaseJob::Read) {
                job->tick = GetTickCount();
                slot = i;
                return ClaimedForWrite;
            }
        }
        // The next frame is not read yet: wait for a reader to hand a slot on.
        WaitForChange(seen, kWriterPause);
        if (GetState() == Finished)
            break;
    }
    return GetState();
}

void CAbstractTranscode::WaitOutPacing()
{
    // The interval is taken again whenever a read is timed, so the first one holds
    // only until the first read has been measured, not for its whole length.
    for (;;) {
        const std::uint64_t seen = m_changes.load();
        const DWORD elapsed = GetTickCount() - m_lastReadStart.load();
        const DWORD pacing = static_cast<DWORD>(std::max(m_pacing.load(), 0));
        if (elapsed >= pacing)
            return;
        WaitForChange(seen, pacing - elapsed);
    }
}

HRESULT CAbstractTranscode::ReadAndTime(int slot)
{
    const HRESULT hr = ReadFrame(slot);
    CBaseJob* job = GetJob(slot);
    EnterCriticalSection(&m_section);
    const int duration = static_cast<int>(GetTickCount() - job->tick.load());
    m_durations[static_cast<std::size_t>(m_durationCount % 3)] = duration;
    ++m_durationCount;
    const int readers = m_readerCount.load();
    if (readers > 1) {
        const unsigned sum = static_cast<unsigned>(m_durations[0]) + static_cast<unsigned>(m_durations[1]) +
                             static_cast<unsigned>(m_durations[2]);
        m_pacing = static_cast<int>(sum / (3u * static_cast<unsigned>(readers)));
    } else {
        m_pacing = 0;
    }
    LeaveCriticalSection(&m_section);
    // A reader waiting out the interval takes the new one.
    SignalChange();
    return hr;
}

HRESULT CAbstractTranscode::ScaleAndBurnIn(int slot, IUnknown* source, IKQImage** output, const GUID& into)
{
    const HRESULT hr = into != GUID_NULL
                           ? ScaleImageIntoFormat(m_preview, m_rect, source, into, output, m_fieldsScaledApart)
                           : ScaleImageAndBurnIn(static_cast<unsigned int>(GetJob(slot)->frame.load()), m_settings,
                                                 m_preview, m_rect, source, output, m_fieldsScaledApart, m_text.get());
    if (FAILED(hr))
        return hr;
    IKQImage* scaled = *output;
    *output = nullptr;
    return HandOnScaled(scaled, output);
}

HRESULT CAbstractTranscode::HandOnScaled(IKQImage* scaled, IKQImage** output)
{
    platform::ComPtr<IKQImage> composed(scaled, false);
    if (!m_fieldsMovedDown) {
        *output = composed.detach();
        return S_OK;
    }
    return ShiftDownOneLine(composed.get(), output);
}

HRESULT CAbstractTranscode::ProcessAndWrite(int slot)
{
    IKQImage* output = nullptr;
    HRESULT hr = ProcessFrame(slot, &output);
    if (SUCCEEDED(hr))
        hr = m_output.WriteFrame(GetJob(slot)->frame, output);
    if (output)
        output->Release();
    return hr;
}

void CAbstractTranscode::ReleaseJob(int slot, HRESULT result)
{
    CBaseJob* job = GetJob(slot);
    if (FAILED(result)) {
        // The first ending stays: a cancel keeps E_ABORT, a failure its own code.
        EndRun(Failed, result);
        return;
    }
    if (InterlockedCompareExchange(&job->state, CBaseJob::Writing, CBaseJob::Writing) == CBaseJob::Writing) {
        if (m_progress)
            m_progress->SetPosition(InterlockedCompareExchange(&m_nextFrame, 0, 0));
        InterlockedExchange(&job->state, CBaseJob::Free);
        if (InterlockedIncrement(&m_nextFrame) == RecordFrameCount())
            InterlockedCompareExchange(&m_state, Finished, Running);
        SignalChange();
        return;
    }
    InterlockedCompareExchange(&job->state, CBaseJob::Read, CBaseJob::Reading);
    SignalChange();
}

void CAbstractTranscode::ReadProcessAndWrite(int slot)
{
    HRESULT hr = ReadAndTime(slot);
    if (SUCCEEDED(hr))
        hr = ProcessAndWrite(slot);
    if (FAILED(hr)) {
        EndRun(Failed, hr);
        return;
    }
    FreeWritten(slot);
}

void CAbstractTranscode::ProcessWriteAndFree(int slot)
{
    const HRESULT hr = ProcessAndWrite(slot);
    if (FAILED(hr)) {
        EndRun(Failed, hr);
        return;
    }
    FreeWritten(slot);
}

int CAbstractTranscode::ClaimInTurn(int& slot)
{
    for (;;) {
        if (CheckCancel())
            return GetState();
        const LONG state = GetState();
        if (state != Running)
            return state;
        const std::uint64_t seen = m_changes.load();
        bool claimed = false;
        {
            const std::lock_guard<std::mutex> hold(m_takeLock);
            const LONG take = m_nextTake;
            if (take >= RecordFrameCount())
                return ClaimNothing;
            const bool readAhead = take <= InterlockedCompareExchange(&m_claimCounter, 0, 0);
            // A source one thread reads waits for the read-ahead to read its frame.
            const bool mayRead = !readAhead && !ReadsOnOneThread();
            for (int i = 0; i < kSlotCount && !claimed && (readAhead || mayRead); ++i) {
                CBaseJob* job = GetJob(i);
                if (readAhead) {
                    // The read-ahead has the frame: take it once it is read.
                    if (job->frame != take ||
                        InterlockedCompareExchange(&job->state, CBaseJob::Writing, CBaseJob::Read) != CBaseJob::Read)
                        continue;
                    ++m_nextTake;
                    job->tick = GetTickCount();
                    slot = i;
                    return ClaimedForWrite;
                }
                if (InterlockedCompareExchange(&job->state, CBaseJob::Reading, CBaseJob::Free) != CBaseJob::Free)
                    continue;
                job->frame = take;
                InterlockedExchange(&m_claimCounter, take);
                ++m_nextTake;
                slot = i;
                claimed = true;
            }
        }
        if (claimed) {
            WaitOutPacing();
            const DWORD now = GetTickCount();
            GetJob(slot)->tick = now;
            m_lastReadStart = now;
            return ClaimedForRead;
        }
        // The frame is still being read ahead, or no slot is free yet.
        WaitForChange(seen, kReaderNoSlotPause);
    }
}

int CAbstractTranscode::ClaimReadAhead(int& slot)
{
    if (CheckCancel())
        return GetState();
    const LONG state = GetState();
    if (state != Running)
        return state;
    const std::lock_guard<std::mutex> hold(m_takeLock);
    const LONG next = InterlockedCompareExchange(&m_claimCounter, 0, 0) + 1;
    if (next >= RecordFrameCount())
        return Finished;
    if (next - m_nextTake >= m_readAheadDepth)
        return ClaimNothing;
    for (int i = 0; i < kSlotCount; ++i) {
        CBaseJob* job = GetJob(i);
        if (InterlockedCompareExchange(&job->state, CBaseJob::Reading, CBaseJob::Free) != CBaseJob::Free)
            continue;
        job->frame = next;
        InterlockedExchange(&m_claimCounter, next);
        const DWORD now = GetTickCount();
        job->tick = now;
        m_lastReadStart = now;
        slot = i;
        return ClaimedForRead;
    }
    return ClaimNothing;
}

void CAbstractTranscode::ReadAhead()
{
    for (;;) {
        int slot = 0;
        const std::uint64_t seen = m_changes.load();
        const int status = ClaimReadAhead(slot);
        if (status == ClaimedForRead) {
            // A failed read ends the run with its code; a good one marks the slot read.
            ReleaseJob(slot, ReadAndTime(slot));
            continue;
        }
        if (status != ClaimNothing)
            return;
        WaitForChange(seen, kReaderNoSlotPause);
    }
}

void CAbstractTranscode::FreeWritten(int slot)
{
    CBaseJob* job = GetJob(slot);
    InterlockedExchange(&job->state, CBaseJob::Free);
    // Counted and reported together, so that the position never goes back.
    EnterCriticalSection(&m_section);
    const LONG written = InterlockedIncrement(&m_nextFrame);
    if (m_progress)
        m_progress->SetPosition(written - 1);
    LeaveCriticalSection(&m_section);
    if (written == RecordFrameCount())
        InterlockedCompareExchange(&m_state, Finished, Running);
    SignalChange();
}

// ---------------------------------------------------------------------------

CSingleFileTranscode::CSingleFileTranscode(const boost::shared_ptr<CMediaGroup>& group, const tagTranscodeInfo& info,
                                           const QZPropertySet& settings, const tagOutputPresetFormat& format,
                                           CTaskProgress* progress, IMobChainInfo* chain)
    : CAbstractTranscode(info, settings, format, progress, chain), m_group(group)
{
}

CSingleFileTranscode::~CSingleFileTranscode() = default;

bool CSingleFileTranscode::IsSourceLocal() const
{
    return m_group && m_group->IsSourceLocal();
}

int CSingleFileTranscode::GetFrameCount() const
{
    return m_group ? static_cast<int>(m_group->GetFrameCount()) : 0;
}

CBaseJob* CSingleFileTranscode::GetJob(int index)
{
    return &m_jobs[static_cast<std::size_t>(index)];
}

HRESULT CSingleFileTranscode::PrepareImages()
{
    return PrepareReads(true, true);
}

HRESULT CSingleFileTranscode::PrepareReads(bool rgbaScaledAsRgb, bool anyWidthFromRgb)
{
    boost::shared_ptr<QZOutputPreset> preset;
    if (!OutputPreset(preset) || !m_group)
        return S_OK;
    GUID format{};
    m_group->GetReadImageFormat(preset, format);
    // A parser that decodes into RGB pixels only is read in RGBA at the preset's
    // depth; scaled into the codec's Y'CbCr, its frames take the road of the RGB
    // read for scaling, as the other parsers' do: scaled in RGBA and converted at
    // the output's size, an 8-bit preset's would lose their depth at the source's
    // and every preset's colour difference the scaler's filter of it.
    const bool rgbaRead = format == VEMTUID_RGBA_S2_14 || format == VEMTUID_RGBA_RAW_32;
    tagOutputPresetFormat output{};
    const GUID written = preset->GetOutputFormat(output).pixelFormat;
    const GUID coded = rgbaRead && rgbaScaledAsRgb && vemtIsFormatYCC(written) ? written : format;
    // A frame scaled into the codec's Y'CbCr is read in RGB (below), which the
    // scaler takes into the output's pairs whatever the source's width: such a
    // source of odd width is scaled from the bands of rows its reader hands on
    // as an even one is, not read whole.
    const GUID planes = FormatForTheCodec(coded, true, anyWidthFromRgb && vemtIsFormatYCC(coded));
    // A frame that is scaled into the codec's planes is read in RGB and converted
    // by the scaler as it scales, from its own full chroma: thinned to 4:2:2 at
    // the source's size first (as a parser that decodes into the preset's format
    // gives it), its colour would be scaled from half of its samples.
    tagPreviewInfo preview;
    FillPreviewInfo(&preview);
    tagOutputRect rect{};
    ComputeOutputRect(preview, rect);
    const bool scaled = !HandsSourceOn(rect, preview.outputWidth, preview.outputHeight, m_info.width, m_info.height);
    // So is a frame scaled into the 8-bit colour-difference pairs of a codec that takes no planes.
    const bool intoPairs = planes == coded && ScalesRgbIntoPairs(coded, preview, rect);
    m_scaledInto = (planes != coded || intoPairs) && scaled ? planes : GUID_NULL;
    // A source of odd width read into the codec's pairs would end in half a pair,
    // its last pixel without its red or blue difference: scaled whole, it is read
    // in RGBA as the parsers that decode into RGB only are, and converted at the
    // output's size. With a LUT it is read in the Y'CbCr of the codec's matrix
    // with a difference for every pixel, so that its parser colours it as it does
    // a frame bound for the codec's pairs; with nothing drawn on it, in its 10-bit
    // codes, which the scaler takes into the codec's pairs as it scales them: each
    // output chroma sample is filtered from the source's full chroma, as from a
    // frame read in RGB, where chroma thinned at the output's size would give the
    // last pair of a picture scaled down two times or more half of its last column.
    const bool oddIntoPairs = m_scaledInto == GUID_NULL && scaled && coded == format && planes == coded &&
                              vemtIsFormatYCC422(coded) && m_info.width % 2 != 0;
    if (oddIntoPairs && preview.lut && preview.burnInPreset == GUID{}) {
        format = vemtIsFormat709(coded) ? VEMTUID_CbYCr709A_10_6_4444 : VEMTUID_CbYCrA_10_6_4444;
        m_scaledInto = coded;
    } else if (oddIntoPairs && preview.lut)
        format = vemtIsFormat709(coded) ? VEMTUID_CbYCr709A_S2_14_4444 : VEMTUID_CbYCrA_S2_14_4444;
    else if (oddIntoPairs)
        format = VEMTUID_RGBA_S2_14;
    else if (m_scaledInto == GUID_NULL)
        format = coded == format ? planes : format;
    else if (vemtIsFormatYCC(coded))
        format = RgbReadForScaling();
    HRESULT hr = S_OK;
    for (CSingleFileJob& job : m_jobs)
        hr = job.image ? job.image->SetFormat(format) : E_OUTOFMEMORY;
    return hr;
}

HRESULT CSingleFileTranscode::ReadFrame(int slot)
{
    CSingleFileJob& job = m_jobs[static_cast<std::size_t>(slot)];
    if (!m_group || !job.image)
        return E_FAIL;
    ILUT* lut = m_info.lut;
    if (lut)
        lut->AddRef();
    // A frame scaled whole into the codec's format, with nothing drawn on it, is
    // scaled from each band of rows its reader hands on, where it hands them on:
    // no frame of the whole source is held then.
    job.scaled.reset();
    std::unique_ptr<CRowWindowScale> rows;
    if (m_scaledInto != GUID_NULL && !m_fieldsScaledApart) {
        rows = RowScaleInto(m_scaledInto);
        qbILSetRowTaker(job.image, rows.get());
    }
    // A read that failed answers with its own cause, which the run's words then give.
    HRESULT hr = m_group->ReadFrame(static_cast<unsigned int>(job.frame.load()), m_settings, lut, job.image, true);
    if (lut)
        lut->Release();
    if (rows) {
        qbILSetRowTaker(job.image, nullptr);
        if (SUCCEEDED(hr))
            hr = rows->TakeResult(job.scaled.put());
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CSingleFileTranscode::ProcessFrame(int slot, IKQImage** output)
{
    CSingleFileJob& job = m_jobs[static_cast<std::size_t>(slot)];
    if (job.scaled)
        return HandOnScaled(job.scaled.detach(), output);
    return ScaleAndBurnIn(slot, job.image, output, m_scaledInto);
}

namespace {

// Opens a stream source once for the whole run; nothing is kept on failure,
// whose cause the reads of the frames then answer with.
HRESULT OpenKeptStream(const CMediaGroup* group, const QZPropertySet& settings, ILUT* lut, IKQMediaFileParser*& parser,
                       IKQImageStreamParser*& stream)
{
    const HRESULT hr = group ? group->OpenSourceStream(&parser, &stream, settings, lut, true) : E_UNEXPECTED;
    if (SUCCEEDED(hr))
        return S_OK;
    ReleaseStreamAndParser(stream, parser);
    return hr;
}

// Reads a frame of a kept stream into an image of the format the output preset asks of the clip.
HRESULT ReadKeptStreamFrame(const CMediaGroup* group, const boost::shared_ptr<QZOutputPreset>& preset,
                            IKQImageStreamParser* stream, HRESULT opened, int frame, IKQImage* image)
{
    if (!stream && FAILED(opened))
        return opened;
    if (!group || !image)
        return E_FAIL;
    GUID format{};
    group->GetReadImageFormat(preset, format);
    image->SetFormat(format);
    return group->ReadStreamFrame(stream, static_cast<unsigned int>(frame), image);
}

} // namespace

CStreamFileTranscode::CStreamFileTranscode(const boost::shared_ptr<CMediaGroup>& group, const tagTranscodeInfo& info,
                                           const QZPropertySet& settings, const tagOutputPresetFormat& format,
                                           CTaskProgress* progress, IMobChainInfo* chain)
    : CSingleFileTranscode(group, info, settings, format, progress, chain)
{
    m_streamOpened = OpenKeptStream(m_group.get(), m_settings, m_info.lut, m_parser, m_stream);
}

CStreamFileTranscode::~CStreamFileTranscode()
{
    ReleaseStreamAndParser(m_stream, m_parser);
}

HRESULT CStreamFileTranscode::PrepareImages()
{
    // A movie whose frames reach the writer untouched (or only scaled over the
    // whole output) is read into the codec's line planes when its stream fills
    // them with the decoder's own codes: a frame of the output's matrix then
    // keeps its codes, those above white and below black too, with no RGB
    // between. For a codec of 8-bit colour difference the planes of its matrix
    // are read and laid into its format, which holds the same codes.
    // A source with alpha keeps the road of its RGBA frames, but for Y'CbCr of
    // full chroma (ProRes 4444 with alpha): the alpha reaches these codecs by
    // neither road, and its codes are kept as an opaque source's are.
    m_linePlanes = GUID_NULL;
    GUID composeInto = GUID_NULL;
    bool throughRgb = false;
    tagKQImageStreamFormat source{};
    source.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    const bool described = m_parser && SUCCEEDED(m_parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &source));
    const bool fullChromaWithAlpha = described && source.hasAlpha && m_stream &&
                                     m_stream->SetOption(harlen::kStreamOptionFullChromaPlanes, TRUE) == S_OK;
    const bool opaque = described && (!source.hasAlpha || fullChromaWithAlpha);
    // An interlaced output plays its top field first; a source whose bottom
    // field comes first gets that field in the top field's lines, as importers
    // move such pictures, rather than fields played in reverse.
    m_fieldsMovedDown = described && source.writerValue == kSourceBottomFieldFirst &&
                        m_format.videoFormat.fieldType == kOutputInterlaced;
    // Each field of an interlaced source is a moment of its own: scaled into the
    // output's field of the same parity, apart from the other.
    m_fieldsScaledApart =
        described && (source.writerValue == kSourceTopFieldFirst || source.writerValue == kSourceBottomFieldFirst) &&
        m_format.videoFormat.fieldType == kOutputInterlaced;
    boost::shared_ptr<QZOutputPreset> preset;
    if (opaque && m_group && m_stream && OutputPreset(preset)) {
        GUID read{};
        m_group->GetReadImageFormat(preset, read);
        tagOutputPresetFormat output{};
        const GUID written = preset->GetOutputFormat(output).pixelFormat;
        GUID planes = FormatForTheCodec(written, true);
        if (!vemtIsFormatLinePlanar(planes) && vemtIsFormatYCC422(written) && vemtIsFormat8Bit(written) &&
            ReadsIntoPlanes(true)) {
            composeInto = written;
            planes = vemtIsFormat709(written) ? VEMTUID_YCbCr709_422_10_LP : VEMTUID_YCbCr_422_10_LP;
        } else if (!vemtIsFormatLinePlanar(planes) && vemtIsFormatYCC422(written) && m_info.burnInPreset != GUID{} &&
                   ReadsIntoPlanes(true, true)) {
            // A burn-in is drawn on the decoder's own codes packed into 2.14
            // Y'CbCr pixels, rather than on R'G'B' frames that hold white and black.
            planes = vemtIsFormat709(written) ? VEMTUID_YCbCr709_422_10_LP : VEMTUID_YCbCr_422_10_LP;
        }
        if ((read == VEMTUID_RGBA_S2_14 || read == VEMTUID_RGBA_RAW_32) && vemtIsFormatLinePlanar(planes)) {
            const HRESULT answer = m_stream->SetOption(harlen::kStreamOptionLinePlanes, TRUE);
            if (answer == S_OK || answer == S_FALSE)
                m_linePlanes = planes;
            throughRgb = answer == S_FALSE;
        }
    }
    // A stream whose frames fill the planes through RGB only (full chroma, say)
    // is scaled from its RGB where the scaler takes RGB into the codec's
    // Y'CbCr, as a still is: each output chroma sample is filtered from the
    // source's full chroma, not from the planes' half of it at the source's size.
    // Unscaled, its frames are read into the planes as the others are (the
    // decoder thins a 4:4:4 frame's chroma into them, its codes kept). A stream
    // of Y'CbCr frames of full chroma scaled into the codec's 4:2:2 of video
    // levels is read in its own 4:4:4 codes instead, and the scaler thins their
    // chroma as it scales them, as FFmpeg scales 4:4:4 into 4:2:2 in one step:
    // its codes above white and below black, and its colours outside the R'G'B'
    // cube, are kept.
    m_readsRgbForScaling = false;
    m_fullChroma = GUID_NULL;
    if (throughRgb) {
        const HRESULT hr = PrepareReads(true);
        if (FAILED(hr) || m_scaledInto != GUID_NULL) {
            m_linePlanes = GUID_NULL;
            const GUID into = m_scaledInto;
            const bool ycc422 = vemtIsFormatVideoLevels(into) && !vemtIsFormatWithAlpha(into) &&
                                (vemtIsFormatLinePlanar(into) || (vemtIsFormatYCC422(into) && vemtIsFormat8Bit(into)));
            if (SUCCEEDED(hr) && ycc422 &&
                (fullChromaWithAlpha || m_stream->SetOption(harlen::kStreamOptionFullChromaPlanes, TRUE) == S_OK))
                m_fullChroma = vemtIsFormat709(into) ? VEMTUID_CbYCr709A_10_6_4444 : VEMTUID_CbYCrA_10_6_4444;
            else
                m_readsRgbForScaling = true;
            return hr;
        }
    }
    // Otherwise the kept stream's frames are read in the format the preset asks of the clip.
    const HRESULT hr = PrepareReads(false);
    if (m_linePlanes != GUID_NULL)
        m_scaledInto = composeInto;
    return hr;
}

HRESULT CStreamFileTranscode::ReadFrame(int slot)
{
    boost::shared_ptr<QZOutputPreset> preset;
    if (!OutputPreset(preset))
        return E_FAIL;
    CSingleFileJob& job = m_jobs[static_cast<std::size_t>(slot)];
    if (m_linePlanes == GUID_NULL && !m_readsRgbForScaling && m_fullChroma == GUID_NULL)
        return ReadKeptStreamFrame(m_group.get(), preset, m_stream, m_streamOpened, job.frame.load(), job.image);
    if (!m_group || !job.image)
        return E_FAIL;
    // RGB for the scaler is read at the decoder's depth, whatever the preset's.
    job.image->SetFormat(m_fullChroma != GUID_NULL ? m_fullChroma
                         : m_readsRgbForScaling    ? VEMTUID_RGBA_S2_14
                                                   : m_linePlanes);
    return m_group->ReadStreamFrame(m_stream, static_cast<unsigned int>(job.frame.load()), job.image);
}

// ---------------------------------------------------------------------------

CStereoAbstractTranscode::CStereoAbstractTranscode(const boost::shared_ptr<CStereoGroup>& group,
                                                   const tagTranscodeInfo& info, const QZPropertySet& settings,
                                                   const tagOutputPresetFormat& format, CTaskProgress* progress,
                                                   IMobChainInfo* chain)
    : CAbstractTranscode(info, settings, format, progress, chain), m_group(group)
{
    // The eyes are held for the run, so that a pair let go meanwhile still reads.
    if (m_group)
        m_group->GetEyes(m_left, m_right);
}

CStereoAbstractTranscode::~CStereoAbstractTranscode() = default;

bool CStereoAbstractTranscode::IsSourceLocal() const
{
    return (m_left && m_left->IsSourceLocal()) || (m_right && m_right->IsSourceLocal());
}

int CStereoAbstractTranscode::GetFrameCount() const
{
    return m_group ? static_cast<int>(m_group->GetFrameCount()) : 0;
}

CBaseJob* CStereoAbstractTranscode::GetJob(int index)
{
    return &m_jobs[static_cast<std::size_t>(index)];
}

HRESULT CStereoAbstractTranscode::PrepareImages()
{
    boost::shared_ptr<QZOutputPreset> preset;
    if (!OutputPreset(preset) || !m_left || !m_right)
        return S_OK;
    GUID leftFormat{};
    GUID rightFormat{};
    m_left->GetReadImageFormat(preset, leftFormat);
    m_right->GetReadImageFormat(preset, rightFormat);
    HRESULT hr = S_OK;
    for (CStereoFileJob& job : m_jobs) {
        if (job.image)
            job.image->SetFormat(leftFormat);
        hr = job.secondImage ? job.secondImage->SetFormat(rightFormat) : E_OUTOFMEMORY;
    }
    return hr;
}

HRESULT CStereoAbstractTranscode::ProcessFrame(int slot, IKQImage** output)
{
    CStereoFileJob& job = m_jobs[static_cast<std::size_t>(slot)];
    IUnknown* composed = nullptr;
    HRESULT hr = ComposeStereoImage(job.image, job.secondImage, m_info.stereoMode, &composed);
    if (SUCCEEDED(hr))
        hr = ScaleAndBurnIn(slot, composed, output);
    if (composed)
        composed->Release();
    return hr;
}

HRESULT CStereoFileTranscode::ReadFrame(int slot)
{
    CStereoFileJob& job = m_jobs[static_cast<std::size_t>(slot)];
    if (!m_left || !m_right || !job.image || !job.secondImage)
        return E_FAIL;
    const auto frame = static_cast<unsigned int>(job.frame.load());
    ILUT* lut = m_info.lut;
    if (lut)
        lut->AddRef();
    HRESULT hr = m_left->ReadFrame(frame, m_settings, lut, job.image, false);
    if (SUCCEEDED(hr))
        hr = m_right->ReadFrame(frame, m_settings, lut, job.secondImage, false);
    if (lut)
        lut->Release();
    return hr;
}

CStereoStreamFileTranscode::CStereoStreamFileTranscode(const boost::shared_ptr<CStereoGroup>& group,
                                                       const tagTranscodeInfo& info, const QZPropertySet& settings,
                                                       const tagOutputPresetFormat& format, CTaskProgress* progress,
                                                       IMobChainInfo* chain)
    : CStereoAbstractTranscode(group, info, settings, format, progress, chain)
{
    m_streamsOpened[0] = OpenKeptStream(m_left.get(), m_settings, m_info.lut, m_parsers[0], m_streams[0]);
    m_streamsOpened[1] = OpenKeptStream(m_right.get(), m_settings, m_info.lut, m_parsers[1], m_streams[1]);
}

CStereoStreamFileTranscode::~CStereoStreamFileTranscode()
{
    ReleaseStreamAndParser(m_streams[0], m_parsers[0]);
    ReleaseStreamAndParser(m_streams[1], m_parsers[1]);
}

HRESULT CStereoStreamFileTranscode::ReadFrame(int slot)
{
    boost::shared_ptr<QZOutputPreset> preset;
    if (!OutputPreset(preset))
        return E_FAIL;
    CStereoFileJob& job = m_jobs[static_cast<std::size_t>(slot)];
    const int frame = job.frame.load();
    HRESULT hr = ReadKeptStreamFrame(m_left.get(), preset, m_streams[0], m_streamsOpened[0], frame, job.image);
    if (SUCCEEDED(hr))
        hr = ReadKeptStreamFrame(m_right.get(), preset, m_streams[1], m_streamsOpened[1], frame, job.secondImage);
    return hr;
}

// ---------------------------------------------------------------------------

CGenericTranscodeTask::CReadMediaTask::CReadMediaTask(boost::shared_ptr<CAbstractTranscode> transcode, HANDLE readStart,
                                                      int reader)
    : m_transcode(std::move(transcode)), m_readStart(readStart), m_reader(reader)
{
}

HRESULT CGenericTranscodeTask::CReadMediaTask::Run()
{
    WaitForSingleObject(m_readStart, INFINITE);
    for (;;) {
        int slot = 0;
        const std::uint64_t seen = m_transcode->ChangeCount();
        if (m_transcode->WritesFromEveryThread()) {
            TakeTurnsToTheEnd(*m_transcode);
            return m_transcode->GetResult();
        }
        const int status = m_transcode->ClaimForRead(slot);
        if (status == CAbstractTranscode::ClaimedForRead) {
            m_transcode->ReleaseJob(slot, m_transcode->ReadAndTime(slot));
            continue;
        }
        if (status == CAbstractTranscode::Finished || status == CAbstractTranscode::Failed ||
            status == CAbstractTranscode::Cancelled)
            return m_transcode->GetResult();
        // Past the last frame: the run ends when the frames still on their way are written.
        m_transcode->WaitForChange(seen, kReaderPastEndPause);
    }
}

CGenericTranscodeTask::CGenericTranscodeTask(boost::shared_ptr<CAbstractTranscode> transcode, CTaskProgress* progress,
                                             bool flag)
    : m_transcode(std::move(transcode)), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_readStart(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_progress(progress), m_flag(flag)
{
    if (progress)
        progress->Begin(1, 0, m_transcode->GetFrameCount());
}

CGenericTranscodeTask::~CGenericTranscodeTask()
{
    for (HANDLE& event : m_subTaskEvents)
        if (event) {
            CloseHandle(event);
            event = nullptr;
        }
    if (m_done)
        CloseHandle(m_done);
    if (m_readStart)
        CloseHandle(m_readStart);
    FinishProgress();
}

void CGenericTranscodeTask::FinishProgress()
{
    if (CTaskProgress* progress = m_progress.exchange(nullptr))
        progress->Finish();
}

void CGenericTranscodeTask::GetThreadCount(int* minimum, int* wanted)
{
    *minimum = 2;
    int local = 2;
    int remote = 2;
    GetLocalAndRemoteProcessors(local, remote);
    int count = m_transcode->IsSourceLocal() ? local : std::min(remote, kMaxNetworkThreads);
    count = std::min({count, m_transcode->GetMaxThreadCount(), CAbstractTranscode::kMostWorkers});
    *wanted = std::max(count, 2);
}

void CGenericTranscodeTask::SetSubTaskCount(int count)
{
    m_subTaskCount = count;
    m_transcode->SetReaderCount(count);
}

bool CGenericTranscodeTask::CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done)
{
    if (index < 0 || index >= static_cast<int>(m_subTaskEvents.size()))
        return false;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    subTask.reset(new CReadMediaTask(m_transcode, m_readStart, index + 1));
    subTask->SetOwner(GetOwner());
    if (m_subTaskEvents[static_cast<std::size_t>(index)])
        CloseHandle(m_subTaskEvents[static_cast<std::size_t>(index)]);
    m_subTaskEvents[static_cast<std::size_t>(index)] = event;
    done = event;
    return true;
}

HRESULT CGenericTranscodeTask::Run()
{
    const HRESULT hr = m_transcode->Open();
    SetEvent(m_readStart);
    std::vector<HANDLE> events;
    for (HANDLE event : m_subTaskEvents)
        if (event)
            events.push_back(event);
    const auto waitForReaders = [&] {
        if (!events.empty())
            WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), TRUE, INFINITE);
    };
    if (SUCCEEDED(hr) && m_transcode->WritesFromEveryThread()) {
        // Readers write too: none may still be inside the writer when it closes.
        WithReadAhead([this] { WorkLoop(); });
        waitForReaders();
        m_transcode->Close();
    } else {
        if (SUCCEEDED(hr)) {
            WriteLoop();
            m_transcode->Close();
        }
        waitForReaders();
    }
    m_transcode->EndText();
    FinishProgress();
    const HRESULT result = m_transcode->GetResult();
    SetEvent(m_done);
    return result;
}

void CGenericTranscodeTask::Abandon(HRESULT result)
{
    InterlockedExchange(&m_abandonResult, FAILED(result) ? result : E_ABORT);
    FinishProgress();
    SetEvent(m_done);
}

HRESULT CGenericTranscodeTask::WaitDone()
{
    WaitForSingleObject(m_done, INFINITE);
    const HRESULT abandoned = InterlockedCompareExchange(&m_abandonResult, 0, 0);
    return FAILED(abandoned) ? abandoned : m_transcode->GetResult();
}

void CGenericTranscodeTask::WorkLoop()
{
    TakeTurnsToTheEnd(*m_transcode);
}

void CGenericTranscodeTask::WithReadAhead(const std::function<void()>& work)
{
    // A source several threads may read is read ahead on a thread for each frame
    // that may wait, so that frames whose read is slow (a PNG's inflate, which one
    // thread does for a frame) are read side by side; one thread reads the others.
    const int depth = m_transcode->ReadAheadDepth();
    const int wanted = depth <= 0 ? 0 : m_transcode->ReadsOnOneThread() ? 1 : depth;
    std::vector<std::thread> readers;
    for (int i = 0; i < wanted; ++i) {
        try {
            readers.emplace_back([transcode = m_transcode] { transcode->ReadAhead(); });
        } catch (const std::system_error&) {
            // Without the thread the writing threads read every frame themselves; a
            // source one thread reads is read by this thread instead of writing.
            if (readers.empty() && m_transcode->ReadsOnOneThread()) {
                m_transcode->ReadAhead();
                return;
            }
            break;
        }
    }
    work();
    for (std::thread& reader : readers)
        reader.join();
}

void CGenericTranscodeTask::WriteLoop()
{
    for (;;) {
        int slot = 0;
        const int status = m_transcode->ClaimForWrite(slot);
        if (status == CAbstractTranscode::ClaimedForWrite) {
            m_transcode->ReleaseJob(slot, m_transcode->ProcessAndWrite(slot));
            continue;
        }
        if (status == CAbstractTranscode::Finished || status == CAbstractTranscode::Failed ||
            status == CAbstractTranscode::Cancelled)
            return;
        Sleep(kWriterRetryPause);
    }
}

} // namespace Quaymark
