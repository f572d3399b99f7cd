// The renderer's two jobs: the waveform (peak) file of an audio stream and
// the sample-rate conversion of an audio source into new media.
#include "audio_data.h"
#include "bg_jobs.h"
#include "bg_renderer.h"

#include <corbel/file_operations.h>
#include <corbel/generic_objects.h>
#include <harlen/parser_classes.h>
#include <harlen/parser_interfaces.h>
#include <ovt/channels.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <platform/com.h>
#include <platform/file.h>
#include <platform/inproc.h>
#include <vusk/channels.h>
#include <vusk/source_models.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace sonvar {

namespace {

// A stream source answers this when it had more format than the buffer took.
constexpr HRESULT kFormatTruncated = static_cast<HRESULT>(0x80044074);

constexpr ULONGLONG kWaveformBlock = 0x20000;
constexpr ULONG kPeaksPerBlock = 2048;
constexpr ULONG kMaxLevels = 8;

template <class T> struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            reinterpret_cast<IUnknown*>(p)->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The job's progress display, ended on every path.
class ProgressDisplay {
public:
    ProgressDisplay(CATBGRenderer& renderer, LONG kind) : m_progress(renderer.Progress())
    {
        if (m_progress && SUCCEEDED(m_progress->Begin(renderer.Caption(kind), 0, &m_handle))) {
            m_progress->SetRange(m_handle, 0, 100);
            m_progress->SetPosition(m_handle, 0, 0);
        } else {
            m_progress = nullptr;
        }
    }
    ~ProgressDisplay() { End(); }
    bool Exists() const { return m_progress != nullptr; }
    // Shows `value` when it is beyond the last one shown; true when the user cancelled.
    bool Show(LONG value)
    {
        if (!m_progress || value <= m_last)
            return false;
        m_last = value;
        m_progress->SetPosition(m_handle, value, 0);
        m_cancelled = m_cancelled || m_progress->IsCancelled(m_handle);
        return m_cancelled;
    }
    bool Cancelled() const { return m_cancelled; }
    void End()
    {
        if (m_progress)
            m_progress->End(m_handle);
        m_progress = nullptr;
    }

private:
    CATBGProgress* m_progress;
    ULONG_PTR m_handle = 0;
    LONG m_last = 0;
    bool m_cancelled = false;
};

// The length of the block at `start`: `block` frames, or all that is left
// when less than a further block would follow it.
ULONGLONG BlockAt(ULONGLONG start, ULONGLONG block, ULONGLONG total)
{
    if (start >= total)
        return 0;
    const ULONGLONG left = total - start;
    return left < 2 * block ? left : block;
}

HRESULT ReadStreamBlock(IKQAudioStreamParser* stream, CKQAudioData* buffer, DWORD type, DWORD channels, DWORD rate,
                        ULONGLONG start, ULONGLONG frames)
{
    HRESULT hr = buffer->SetFormatTag(type);
    if (SUCCEEDED(hr) && type != KQ_WAVE_FORMAT_PEAKS)
        hr = buffer->SetLayout(type, channels, rate);
    if (FAILED(hr))
        return hr;
    ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(frames, 0xFFFFFFFFu));
    hr = stream->ReadSamples(buffer, static_cast<LONGLONG>(start), &count);
    return FAILED(hr) ? hr : S_OK;
}

// Tells the caches that the request's channel has a waveform now. The
// result is the media source lookup's.
HRESULT AnnounceWaveform(const tagATBGRequest& job)
{
    GUID model = job.mediaSource;
    if (model == VUSK_SOURCE_IN_NAME)
        model = OVT_FILE_MODEL_ID;
    Released<IOvtTCMediaSource> source;
    HRESULT hr = model == OVT_FILE_MODEL_ID
                     ? OvtGetFileSourceModel(IID_IOvtTCMediaSource, reinterpret_cast<void**>(&source), FALSE)
                     : OvtGetMediaSource(model, IID_IOvtTCMediaSource, reinterpret_cast<void**>(&source), nullptr);
    if (SUCCEEDED(hr) && !source)
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    OVT_CHANNEL channel{};
    channel.type = OVT_CHANNELTYPE_AUDIO;
    std::wcsncpy(channel.name, job.channelName, std::size(channel.name) - 1);
    tagVUSKChannel media{};
    if (FAILED(VUSKFromOVT(source.p, &channel, &media)))
        return hr;
    Released<IKQCacheMgrDirectory> directory;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQCacheMgrDirectory, IID_IKQCacheMgrDirectory,
                                       reinterpret_cast<void**>(&directory))) &&
        directory)
        directory->ChannelChanged(&media);
    return hr;
}

} // namespace

HRESULT ATBGRenderWaveform(CATBGRenderer& renderer, tagATBGRequest& job)
{
    if (!job.streamSource)
        return E_POINTER;
    ProgressDisplay progress(renderer, kJobWaveform);
    Released<IKQMediaFileParser> writer;
    HRESULT hr = CoCreateInstance(CLSID_KQMediaFileParserZPW, nullptr, CLSCTX_INPROC_SERVER, IID_IKQMediaFileParser,
                                  reinterpret_cast<void**>(&writer));
    bool opened = false;
    // The file is deleted unless the job ends with a complete one.
    auto fail = [&](HRESULT code) {
        if (opened)
            writer->Close();
        if (opened)
            DeleteFileW(job.outputPath);
        return code;
    };
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = KQCreateDirectories(job.outputPath, TRUE)))
        return hr;
    platform::ComPtr<CKQAudioData> buffer;
    buffer.attach(new (std::nothrow) CKQAudioData());
    if (!buffer)
        return E_OUTOFMEMORY;
    WAVEFORMATEX format{};
    LONG size = 18;
    hr = job.streamSource->GetFormat(&format, &size);
    if (FAILED(hr) && hr != kFormatTruncated)
        return hr;
    if (format.nChannels == 0 || format.nSamplesPerSec == 0)
        return E_UNEXPECTED;
    const DWORD channels = format.nChannels;
    const DWORD rate = format.nSamplesPerSec;

    const auto total = static_cast<ULONGLONG>(job.duration * rate);
    if (!(job.duration > 0) || total <= kWaveformBlock)
        return E_UNEXPECTED;
    // Eight levels reach 2^49 frames; a longer span cannot be described.
    if (total > (kWaveformBlock << 32))
        return E_INVALIDARG;
    std::unique_ptr<BYTE[]> records[kMaxLevels];
    tagKQAudioStreamFormat levels[kMaxLevels] = {};
    ULONG levelCount = 0;
    double framesPerPeak[kMaxLevels] = {};
    for (ULONGLONG reach = kWaveformBlock; levelCount < kMaxLevels && total > reach; reach *= 16) {
        records[levelCount].reset(new (std::nothrow) BYTE[32]());
        if (!records[levelCount])
            return E_OUTOFMEMORY;
        auto* peak = reinterpret_cast<WAVEFORMATEX*>(records[levelCount].get());
        peak->wFormatTag = KQ_WAVE_FORMAT_PEAKS;
        peak->nChannels = static_cast<WORD>(channels);
        peak->nSamplesPerSec = rate;
        peak->nBlockAlign = static_cast<WORD>(channels * 2);
        peak->nAvgBytesPerSec = peak->nBlockAlign * rate;
        peak->wBitsPerSample = 16;
        peak->cbSize = 14;
        framesPerPeak[levelCount] = 64.0 * static_cast<double>(1ull << (4 * levelCount));
        std::memcpy(records[levelCount].get() + 24, &framesPerPeak[levelCount], sizeof(double));
        levels[levelCount] = {KQ_AUDIO_STREAM_FORMAT_SIZE, peak};
        ++levelCount;
    }

    if (FAILED(hr = writer->SetStreamFormat(KQ_STREAM_AUDIO, levelCount, levels)))
        return hr;
    if (FAILED(hr = writer->OpenFile(job.outputPath, 2)))
        return hr;
    opened = true;
    Released<IKQAudioStreamParser> written;
    if (FAILED(hr = writer->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser,
                                            reinterpret_cast<void**>(&written))))
        return fail(hr);

    // Level 0 from the source, in blocks of 0x20000 frames.
    const LONG base = 1 - static_cast<LONG>(levelCount);
    ULONGLONG start = 0;
    ULONGLONG frames = BlockAt(start, kWaveformBlock, total);
    if (FAILED(hr = ReadStreamBlock(job.streamSource, buffer.get(), WAVE_FORMAT_IEEE_FLOAT, channels, rate, start,
                                    frames)))
        return fail(hr);
    if (buffer->GetCount() == 0)
        return fail(E_UNEXPECTED);
    while (buffer->GetCount() > 0) {
        if (FAILED(hr = buffer->SetSamplesPerElement(framesPerPeak[0])) ||
            FAILED(hr = written->WriteSamples(buffer.get(), -1)))
            return fail(hr);
        start += frames;
        frames = BlockAt(start, kWaveformBlock, total);
        if (frames == 0)
            buffer->SetCount(0);
        else if (FAILED(hr = ReadStreamBlock(job.streamSource, buffer.get(), WAVE_FORMAT_IEEE_FLOAT, channels, rate,
                                             start, frames)))
            return fail(hr);
        const auto shown = static_cast<LONG>(100 * std::min(start, total) / total) + base;
        if (progress.Show(shown))
            return fail(KQ_E_JOB_CANCELLED);
        if (renderer.GetState() != kRendererActive)
            return fail(KQ_E_RENDERER_LEFT);
    }

    // Each further level reduces the one before it sixteen times.
    for (ULONG k = 1; k < levelCount; ++k) {
        Released<IKQAudioStreamParser> previous;
        previous.p = written.p;
        written.p = nullptr;
        if (FAILED(hr = writer->GetStreamParser(KQ_STREAM_AUDIO, k, IID_IKQAudioStreamParser,
                                                reinterpret_cast<void**>(&written))))
            return fail(hr);
        LONGLONG length = 0;
        if (FAILED(hr = previous->GetLength(&length)))
            return fail(hr);
        const auto levelTotal = static_cast<ULONGLONG>(std::max<LONGLONG>(length, 0));
        const ULONGLONG block =
            std::min<ULONGLONG>(static_cast<ULONGLONG>(kPeaksPerBlock * framesPerPeak[k]), 1ull << 31);
        start = 0;
        frames = BlockAt(start, block, levelTotal);
        while (frames > 0) {
            if (FAILED(hr = ReadStreamBlock(previous.p, buffer.get(), KQ_WAVE_FORMAT_PEAKS, channels, rate, start,
                                            frames)))
                return fail(hr);
            if (buffer->GetCount() == 0)
                break;
            if (FAILED(hr = written->WriteSamples(buffer.get(), -1)))
                return fail(hr);
            start += frames;
            frames = BlockAt(start, block, levelTotal);
            if (renderer.GetState() != kRendererActive)
                return fail(KQ_E_RENDERER_LEFT);
        }
        if (progress.Show(101 - static_cast<LONG>(levelCount) + static_cast<LONG>(k)))
            return fail(KQ_E_JOB_CANCELLED);
        if (renderer.GetState() != kRendererActive)
            return fail(KQ_E_RENDERER_LEFT);
    }
    if (written.p)
        written.p->Release();
    written.p = nullptr;
    opened = false;
    if (FAILED(hr = writer->Close())) {
        DeleteFileW(job.outputPath);
        return hr;
    }
    progress.End();
    if (progress.Cancelled()) {
        DeleteFileW(job.outputPath);
        return KQ_E_JOB_CANCELLED;
    }
    if (renderer.GetState() != kRendererActive) {
        DeleteFileW(job.outputPath);
        return KQ_E_RENDERER_LEFT;
    }
    // The waveform is complete: a failed announcement keeps it.
    if (FAILED(AnnounceWaveform(job)))
        return KQ_S_WAVEFORM_UNANNOUNCED;
    return S_OK;
}

HRESULT ATBGConvertSampleRate(CATBGRenderer&, tagATBGRequest&)
{
    return E_NOTIMPL;
}

} // namespace sonvar
