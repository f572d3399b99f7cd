// The renderer's two jobs: the waveform (peak) file of an audio stream and
// the sample-rate conversion of an audio source into new media.
#include "audio_data.h"
#include "bg_jobs.h"
#include "bg_renderer.h"

#include <corbel/content.h>
#include <corbel/file_operations.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/media_stores.h>
#include <corbel/parser_interfaces.h>
#include <corbel/storage_descriptors.h>
#include <harlen/parser_classes.h>
#include <ovt/channels.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <platform/com.h>
#include <platform/file.h>
#include <platform/inproc.h>
#include <sonvar/channel_config.h>
#include <platform/text.h>
#include <vusk/channels.h>
#include <vusk/client_table.h>
#include <vusk/source_models.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cmath>
#include <memory>

namespace sonvar {

namespace {

// A stream source answers this when it had more format than the buffer took.
constexpr HRESULT kFormatTruncated = static_cast<HRESULT>(0x80044074);

// The frames of source audio read at a time for level 0, and also the length a stream must exceed
// to get a waveform.
constexpr ULONGLONG kWaveformBlock = 0x20000;
// At level 0's 64 frames per peak, 2048 peaks cover 131072 frames, which is kWaveformBlock.
constexpr ULONG kPeaksPerBlock = 2048;
constexpr ULONG kMaxLevels = 8;

// Holds one reference and releases it at the end of its scope. T must be an interface that starts
// with IUnknown, as the cast relies on it. It must not be copied, since both copies would release
// the same reference.
template <class T> struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            reinterpret_cast<IUnknown*>(p)->Release();
    }
    // Gives the bare slot without releasing what it holds, so it may be filled only while `p` is
    // null.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The job's progress display, ended on every path.
class ProgressDisplay {
public:
    ProgressDisplay(CATBGRenderer& renderer, LONG kind) : m_progress(renderer.Progress())
    {
        // A display that cannot begin is treated as none at all: the pointer becomes null, and the
        // other methods need to test only that.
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
        // A value not above the last one gives false even after a cancel; Cancelled() still
        // remembers it. As the last value starts at 0, the negative ones RenderWaveform may
        // compute early on are not shown.
        if (!m_progress || value <= m_last)
            return false;
        m_last = value;
        m_progress->SetPosition(m_handle, value, 0);
        m_cancelled = m_cancelled || m_progress->IsCancelled(m_handle);
        return m_cancelled;
    }
    bool Cancelled() const { return m_cancelled; }
    // May be called more than once: the pointer is cleared, so the destructor finds nothing left
    // to end. Exists() is false afterwards, while Cancelled() keeps its answer.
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
    // Joining a short rest to the last block avoids a tiny final read. With blocks of 100 and a
    // total of 250, the first has 100 frames, the second 150, and the next call gives 0.
    return left < 2 * block ? left : block;
}

// What was really read is told by the buffer's count, since the count returned by the stream is
// dropped here. Success codes other than S_OK are flattened to S_OK.
HRESULT ReadStreamBlock(IKQAudioStreamParser* stream, CKQAudioData* buffer, DWORD type, DWORD channels, DWORD rate,
                        ULONGLONG start, ULONGLONG frames)
{
    HRESULT hr = buffer->SetFormatTag(type);
    // Peaks get only the format tag here; the channel count and rate are applied to sample formats
    // alone.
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
    // The lookup knows file media by OVT_FILE_MODEL_ID, so the in-name marker is translated first.
    // ConvertSampleRate translates the other way for the clip's record.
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
    // A channel name too long for the field is cut and not refused.
    platform::CopyTextToField(platform::TextOfField(job.channelName, std::size(job.channelName)), channel.name,
                              platform::FieldFit::Cut);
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

// Writes the peaks level by level into one file: level 0 from the stream source, each further
// level from the one before it. A cancel, or the renderer leaving its active state, ends the job
// with its own code and without a file.
HRESULT RenderWaveform(CATBGRenderer& renderer, tagATBGRequest& job)
{
    if (!job.streamSource)
        return E_POINTER;
    // Created before the first step that can fail, so that its destructor ends the display on the
    // early returns.
    ProgressDisplay progress(renderer, kJobWaveform);
    Released<IKQMediaFileParser> writer;
    HRESULT hr = CoCreateInstance(CLSID_KQMediaFileParserZPW, nullptr, CLSCTX_INPROC_SERVER, IID_IKQMediaFileParser,
                                  reinterpret_cast<void**>(&writer));
    bool opened = false;
    // The file is deleted unless the job ends with a complete one.
    auto fail = [&](HRESULT code) {
        // The writer closes the file before it is deleted.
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
    // The size of a WAVEFORMATEX without extra bytes. A longer format is reported as truncated,
    // which is accepted because the channel count and rate lie within these 18 bytes.
    LONG size = 18;
    hr = job.streamSource->GetFormat(&format, &size);
    if (FAILED(hr) && hr != kFormatTruncated)
        return hr;
    if (format.nChannels == 0 || format.nSamplesPerSec == 0)
        return E_UNEXPECTED;
    const DWORD channels = format.nChannels;
    const DWORD rate = format.nSamplesPerSec;

    const auto total = static_cast<ULONGLONG>(job.duration * rate);
    // The negated comparison also refuses a duration that is not a number. At 48000 a stream must
    // be longer than 131072 frames, about 2.73 s; beyond that, at least one level exists.
    if (!(job.duration > 0) || total <= kWaveformBlock)
        return E_UNEXPECTED;
    // Eight levels reach 2^49 frames; a longer span cannot be described.
    if (total > (kWaveformBlock << 32))
        return E_INVALIDARG;
    // These own the format records that `levels` points into, so they must live until
    // SetStreamFormat has been called.
    std::unique_ptr<BYTE[]> records[kMaxLevels];
    tagKQAudioStreamFormat levels[kMaxLevels] = {};
    ULONG levelCount = 0;
    double framesPerPeak[kMaxLevels] = {};
    // Level n exists when the total exceeds 131072 * 16^n frames. An hour at 48000 is 172800000
    // frames, beyond 131072, 2097152 and 33554432 but not 536870912, so it gets three levels.
    for (ULONGLONG reach = kWaveformBlock; levelCount < kMaxLevels && total > reach; reach *= 16) {
        // The 32 bytes are the 18 of WAVEFORMATEX and the 14 announced in cbSize. The frames per
        // peak fill the last eight, from offset 24.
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
        // Shifting by four bits a level multiplies by 16: 64 frames per peak at level 0, 1024 at
        // level 1, 16384 at level 2.
        framesPerPeak[levelCount] = 64.0 * static_cast<double>(1ull << (4 * levelCount));
        // Copied bytewise, as the record is a plain byte array.
        std::memcpy(records[levelCount].get() + 24, &framesPerPeak[levelCount], sizeof(double));
        levels[levelCount] = {KQ_AUDIO_STREAM_FORMAT_SIZE, peak};
        ++levelCount;
    }

    if (FAILED(hr = writer->SetStreamFormat(KQ_STREAM_AUDIO, levelCount, levels)))
        return hr;
    if (FAILED(hr = writer->OpenFile(job.outputPath, 2)))
        return hr;
    // From here on failures must go through `fail`; until now there was no opened file to close or
    // delete.
    opened = true;
    Released<IKQAudioStreamParser> written;
    if (FAILED(hr = writer->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser,
                                            reinterpret_cast<void**>(&written))))
        return fail(hr);

    // Level 0 from the source, in blocks of 0x20000 frames.
    const LONG base = 1 - static_cast<LONG>(levelCount);
    ULONGLONG start = 0;
    ULONGLONG frames = BlockAt(start, kWaveformBlock, total);
    // The first block is read ahead of the loop, so that a source without samples ends as an error
    // and not as an empty waveform.
    if (FAILED(hr = ReadStreamBlock(job.streamSource, buffer.get(), WAVE_FORMAT_IEEE_FLOAT, channels, rate, start,
                                    frames)))
        return fail(hr);
    if (buffer->GetCount() == 0)
        return fail(E_UNEXPECTED);
    // The loop ends when a read brings no samples, or when BlockAt has reached the total and the
    // count is set to 0 by hand.
    while (buffer->GetCount() > 0) {
        if (FAILED(hr = buffer->SetSamplesPerElement(framesPerPeak[0])) ||
            FAILED(hr = written->WriteSamples(buffer.get(), -1)))
            return fail(hr);
        // Advances by the frames asked for, not by the count read.
        start += frames;
        frames = BlockAt(start, kWaveformBlock, total);
        if (frames == 0)
            buffer->SetCount(0);
        else if (FAILED(hr = ReadStreamBlock(job.streamSource, buffer.get(), WAVE_FORMAT_IEEE_FLOAT, channels, rate,
                                             start, frames)))
            return fail(hr);
        // `base` keeps one point free for each further level. With three levels it is -2, so level
        // 0 ends at 98 and the other two bring 99 and 100.
        const auto shown = static_cast<LONG>(100 * std::min(start, total) / total) + base;
        if (progress.Show(shown))
            return fail(KQ_E_JOB_CANCELLED);
        if (renderer.GetState() != kRendererActive)
            return fail(KQ_E_RENDERER_LEFT);
    }

    // Each further level reduces the one before it sixteen times.
    for (ULONG k = 1; k < levelCount; ++k) {
        // The parser just written becomes the source of this level. Its reference moves over
        // without an AddRef, and `written` is emptied because GetStreamParser fills it without
        // releasing. `previous` is released at the end of each pass.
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
        // Level 1 is read in blocks of 2048 * 1024 = 2097152. The cap of 2^31 matters from level 4
        // on: BlockAt may return almost two blocks, and that must still fit the 32-bit count in
        // ReadStreamBlock.
        const ULONGLONG block =
            std::min<ULONGLONG>(static_cast<ULONGLONG>(kPeaksPerBlock * framesPerPeak[k]), 1ull << 31);
        start = 0;
        frames = BlockAt(start, block, levelTotal);
        while (frames > 0) {
            if (FAILED(hr = ReadStreamBlock(previous.p, buffer.get(), KQ_WAVE_FORMAT_PEAKS, channels, rate, start,
                                            frames)))
                return fail(hr);
            // An empty read ends this level early without failing the job.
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
    // The last level's parser is released before the writer closes the file.
    if (written.p)
        written.p->Release();
    written.p = nullptr;
    // Cleared before Close, so the writer cannot be closed twice. The exits below delete the file
    // themselves and do not use `fail`.
    opened = false;
    if (FAILED(hr = writer->Close())) {
        DeleteFileW(job.outputPath);
        return hr;
    }
    progress.End();
    // The display remembers a cancel after End, so one seen earlier still counts here, when the
    // file is already closed.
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

namespace {

// The layout the record setup block gives a source of `channels` channels.
void RecordLayout(DWORD channels, DWORD& count, DWORD& mask)
{
    static constexpr struct {
        DWORD channels;
        LONG trackFormat;
    } kLayouts[] = {{1, 1}, {2, 2}, {3, 11}, {4, 5}, {6, 6}, {7, 7}, {8, 9}};
    // The answer for a channel count without a row in the table, such as 0 or 9: one channel and
    // no mask.
    count = 1;
    mask = 0;
    // Five channels have no row either but keep their count, with a mask of 0.
    if (channels == 5) {
        count = 5;
        return;
    }
    for (const auto& layout : kLayouts)
        if (layout.channels == channels) {
            const CAudioChannelConfig config(layout.trackFormat);
            count = config.m_channels;
            mask = config.m_mask;
        }
}

// Writes 32 bits, lowest byte first, whatever the alignment of `at`: 0x00010002 becomes 02 00 01
// 00.
void PutWord(BYTE* at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

void PutShort(BYTE* at, WORD value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

} // namespace

// Each value is put at a fixed offset byte by byte, so the block does not depend on how a compiler
// would pad a structure. The caller's array must have exactly kRecordSetupBytes, which the
// reference parameter enforces.
void ATBGBuildRecordSetup(DWORD channels, DWORD targetRate, DWORD bitDepth, BYTE (&block)[kRecordSetupBytes])
{
    // Bytes that no line below writes stay zero.
    std::memset(block, 0, sizeof block);
    DWORD count = 1, mask = 0;
    RecordLayout(channels, count, mask);
    PutWord(block + 0, kRecordSetupBytes);
    PutWord(block + 4, 2);
    // The count comes from RecordLayout and not straight from `channels`; the same value goes into
    // the wave format below, so that both parts agree.
    PutWord(block + 8, count);
    PutWord(block + 12, mask);
    PutWord(block + 16, count);
    PutWord(block + 20, mask);
    // Eight single-bit values, 1 to 128, at offsets 24 to 52; the wave format follows directly at
    // 56.
    for (int i = 0; i < 8; ++i)
        PutWord(block + 24 + 4 * i, 1u << i);
    // The WAVEFORMATEX of the recorded media.
    const auto blockAlign = static_cast<WORD>(count * bitDepth / 8);
    PutShort(block + 56, WAVE_FORMAT_PCM);
    PutShort(block + 58, static_cast<WORD>(count));
    PutWord(block + 60, targetRate);
    // Two channels at 24 bits give a frame of 2 * 24 / 8 = 6 bytes, and at 48000 a rate of 288000
    // bytes a second.
    PutWord(block + 64, blockAlign * targetRate);
    PutShort(block + 68, blockAlign);
    PutShort(block + 70, static_cast<WORD>(bitDepth));
    PutShort(block + 72, 0);
}

namespace {

// Null means that ATBGRecordClipInfo calls VUSKSetClipInfo. Atomic, so that it can be changed
// while another thread reads it.
std::atomic<ATBGClipInfoRecorder> g_recorder{nullptr};

// The store that records: the asked one when it can, else the first that can.
HRESULT ChooseStore(IKQHwMediaStores* stores, ULONG asked, ULONG& chosen)
{
    // Stores are numbered from 1 to the count, which leaves 0 free to mean that none was asked
    // for.
    DWORD count = 0;
    HRESULT hr = stores->GetStoreCount(&count);
    if (FAILED(hr))
        return hr;
    if (count == 0)
        return E_FAIL;
    auto canRecord = [&](ULONG index) {
        tagKQHalStorageDesc desc{};
        desc.dwFieldMask = 3;
        desc.dwMediaType = 2;
        desc.dwStorageId = index;
        const HRESULT got = stores->GetStoreInfo(&desc);
        const bool usable = SUCCEEDED(got) && !desc.bExcluded;
        // The description is given back whether or not the query worked, so the answer is worked
        // out before this call.
        KQDeallocateHalStorageDesc(&desc);
        return usable;
    };
    // A number out of range starts at the first store: asking for 5 of 3 tries store 1.
    chosen = asked == 0 || asked > count ? 1 : asked;
    if (canRecord(chosen))
        return S_OK;
    for (ULONG index = 1; index <= count; ++index)
        if (canRecord(index)) {
            chosen = index;
            return S_OK;
        }
    // Stores exist, but each of them is excluded or could not be queried.
    return E_ACCESSDENIED;
}

// From the source object when the job has one (the clip of a hardware audio
// storage, read at the buffer's own position), else from the stream source.
HRESULT ReadSourceBlock(tagATBGRequest& job, IKQHwAudioClip* clip, CKQAudioData* buffer, DWORD channels, DWORD rate,
                        ULONGLONG start, ULONGLONG frames)
{
    if (!clip)
        return ReadStreamBlock(job.streamSource, buffer, WAVE_FORMAT_IEEE_FLOAT, channels, rate, start, frames);
    HRESULT hr = buffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    if (SUCCEEDED(hr))
        hr = buffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, rate);
    // The clip takes its position and length from the buffer, so both must be set before
    // ReadClipAudio.
    if (SUCCEEDED(hr))
        hr = buffer->SetStart(static_cast<LONGLONG>(start));
    if (SUCCEEDED(hr))
        hr = buffer->SetCount(static_cast<DWORD>(std::min<ULONGLONG>(frames, 0xFFFFFFFFu)));
    if (SUCCEEDED(hr))
        hr = clip->ReadClipAudio(buffer);
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

// Passing null brings back the default, VUSKSetClipInfo.
void ATBGSetClipInfoRecorder(ATBGClipInfoRecorder recorder)
{
    g_recorder.store(recorder);
}

HRESULT ATBGRecordClipInfo(KQMediaType type, ULONG store, const wchar_t* path, const tagVUSKQualityDescriptor* quality,
                           const tagVUSKDataSource* source, const tagVUSKClipInfo* info, ULONG count)
{
    // Loaded once, so that the pointer tested is the one called even if it is replaced meanwhile.
    if (ATBGClipInfoRecorder recorder = g_recorder.load())
        return recorder(type, store, path, quality, source, info, count);
    return VUSKSetClipInfo(type, store, path, quality, source, info, count);
}

// Reads the source about a second at a time, converts each block and appends it to a new clip in
// the chosen store, then records the clip's description and flushes it. Only the rate and speed
// change; the converted audio keeps the source's channel count.
HRESULT ConvertSampleRate(CATBGRenderer& renderer, tagATBGRequest& job)
{
    // Used unless the property is a VT_I4 from 0 to 7; a missing, differently typed or
    // out-of-range value leaves it at 5.
    DWORD quality = 5;
    {
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(KQContentGetProperty(L"Sample Rate Conversion Quality", &value)) && value.vt == VT_I4 &&
            value.lVal >= 0 && value.lVal <= 7)
            quality = static_cast<DWORD>(value.lVal);
        VariantClear(&value);
    }
    platform::ComPtr<IKQHwAudioClip> clip;
    // A source object that is not a hardware clip is no error as long as there is a stream source
    // to read instead.
    if (job.source)
        job.source->QueryInterface(IID_IKQHwAudioClip, clip.put_void());
    if (!clip && !job.streamSource)
        return E_UNEXPECTED;
    const auto target = static_cast<DWORD>(job.targetRate);
    if (target == 0)
        return E_INVALIDARG;
    ProgressDisplay progress(renderer, kJobSampleRate);
    platform::ComPtr<CKQAudioData> reading, converting;
    reading.attach(new (std::nothrow) CKQAudioData());
    converting.attach(new (std::nothrow) CKQAudioData());
    if (!reading || !converting)
        return E_OUTOFMEMORY;

    WAVEFORMATEX format{};
    LONG size = 18;
    HRESULT hr = clip ? clip->GetClipFormat(&GUID_NULL, &format) : job.streamSource->GetFormat(&format, &size);
    // A truncated format is accepted only from the stream source, the one call here that is given
    // a buffer size.
    if (FAILED(hr) && (clip || hr != kFormatTruncated))
        return hr;
    if (format.nChannels == 0 || format.nSamplesPerSec == 0)
        return E_UNEXPECTED;
    const DWORD channels = format.nChannels;
    const DWORD rate = format.nSamplesPerSec;
    LONGLONG length = 0;
    if (FAILED(hr = clip ? clip->GetClipLength(&length) : job.streamSource->GetLength(&length)))
        return hr;
    // A negative length counts as 0, which ends in E_UNEXPECTED at the first block.
    const auto total = static_cast<ULONGLONG>(std::max<LONGLONG>(length, 0));

    platform::ComPtr<IKQHwMediaStores> stores;
    if (FAILED(hr = KQHWGetHwAudioControl(IID_IKQHwStorage, stores.put_void())))
        return hr;
    if (!stores)
        return E_FAIL;
    // Holds the store really used, which may differ from the one the job asked for; the clip's
    // record below must name this one.
    ULONG storeIndex = 0;
    if (FAILED(hr = ChooseStore(stores.get(), job.mediaStore, storeIndex)))
        return hr;
    platform::ComPtr<IKQHwMediaStore> store;
    if (FAILED(hr = stores->GetStore(storeIndex, store.put())))
        return hr;
    if (!store)
        return E_NOINTERFACE;

    BYTE setup[kRecordSetupBytes];
    ATBGBuildRecordSetup(channels, target, job.bitDepth, setup);
    platform::ComPtr<IUnknown> created;
    platform::ComPtr<IKQHwAudioClip> record;
    // The store takes the audio setup block in its format's place.
    hr = store->CreateRecordClip(job.outputPath, 4096, 0, reinterpret_cast<const tagKQHwVideoStorageFormat*>(setup),
                                 created.put());
    if (SUCCEEDED(hr) && !created)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = created->QueryInterface(IID_IKQHwAudioClip, record.put_void());
    // From here on a failure removes what was recorded.
    auto fail = [&](HRESULT code) {
        // Both references to the new clip are dropped before the store is told to delete its
        // files.
        record = nullptr;
        created = nullptr;
        store->DeleteMediaFiles(job.outputPath);
        progress.End();
        return code;
    };
    if (FAILED(hr))
        return fail(hr);

    HRESULT step = S_OK;
    // The output format is set once for the whole job, before the first conversion; the input's
    // rate comes with each block read.
    if (FAILED(step = converting->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT)) ||
        FAILED(step = converting->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, target)) ||
        FAILED(step = converting->SetQuality(quality)) ||
        FAILED(step = converting->SetRatio(job.speedNumerator, job.speedDenominator)))
        return fail(step);

    ULONGLONG start = 0;
    // A block is one second of source audio. At 44100, a source of 100000 frames is read as 44100
    // and then 55900 frames.
    ULONGLONG frames = BlockAt(start, rate, total);
    if (frames == 0 || FAILED(step = ReadSourceBlock(job, clip.get(), reading.get(), channels, rate, start, frames)))
        return fail(frames == 0 ? E_UNEXPECTED : step);
    if (reading->GetCount() == 0)
        return fail(E_UNEXPECTED);
    while (reading->GetCount() > 0) {
        if (FAILED(step = converting->ConvertFrom(reading.get(), TRUE)))
            return fail(step);
        // A conversion may yield no frames for a block, and then nothing is appended.
        if (converting->GetCount() > 0 && FAILED(step = record->AppendClipAudio(converting.get())))
            return fail(step);
        start += frames;
        frames = BlockAt(start, rate, total);
        // The emptied buffer ends the loop and then serves as the empty input with which the
        // converter is called once more after it.
        if (frames == 0)
            reading->SetCount(0);
        else if (FAILED(step = ReadSourceBlock(job, clip.get(), reading.get(), channels, rate, start, frames)))
            return fail(step);
        if (progress.Show(static_cast<LONG>(100 * std::min(start, total) / total)))
            return fail(KQ_E_JOB_CANCELLED);
        if (renderer.GetState() != kRendererActive)
            return fail(KQ_E_RENDERER_LEFT);
    }
    // The converter's tail.
    if (FAILED(step = converting->ConvertFrom(reading.get(), TRUE)))
        return fail(step);
    // What this last call yields must be appended too, or the end of the recording would be lost.
    if (converting->GetCount() > 0 && FAILED(step = record->AppendClipAudio(converting.get())))
        return fail(step);
    if (renderer.GetState() != kRendererActive)
        return fail(KQ_E_RENDERER_LEFT);

    tagVUSKQualityDescriptor qualityRecord{};
    qualityRecord.type = KQ_MT_AUDIO;
    qualityRecord.u.audio.samplerate = static_cast<double>(target);
    qualityRecord.u.audio.bitdepth = job.bitDepth;
    qualityRecord.u.audio.format = 1;
    qualityRecord.u.audio.videoformat = static_cast<uint32_t>(job.storageCode);
    tagVUSKDataSource dataSource{};
    dataSource.planes = VUSK_PLANES_LEGACY;
    tagVUSKClipInfo info{};
    LONGLONG recorded = 0;
    if (FAILED(step = record->GetClipLength(&recorded)))
        return fail(step);
    // The duration is what the clip reports after recording, not a value computed from the
    // source's length and the ratio.
    info.duration = recorded;
    GUID model = job.mediaSource;
    if (model == OVT_FILE_MODEL_ID)
        model = VUSK_SOURCE_IN_NAME;
    info.sourceid = model;
    info.channelname = job.channelName;
    // Seconds become frames at the new rate: a start of 1.5 s at 48000 is 72000.
    info.start = static_cast<int64_t>(std::llround(job.start * target));
    CoCreateGuid(&info.dsrcid);
    // The default label goes in first, so that a missing model or a failed lookup still leaves a
    // filled label.
    std::memcpy(info.umidlabel, VUSK_DEFAULT_UMID_LABEL, sizeof info.umidlabel);
    if (model != GUID_NULL) {
        platform::ComPtr<IOvtTCMediaSource> source;
        const HRESULT found =
            model == VUSK_SOURCE_IN_NAME
                ? OvtGetFileSourceModel(IID_IOvtTCMediaSource, source.put_void(), FALSE)
                : OvtGetMediaSource(model, IID_IOvtTCMediaSource, source.put_void(), nullptr);
        if (SUCCEEDED(found) && source)
            source->GetSourceLabel(info.umidlabel);
    }
    // A failure here or in the flush below deletes the media, so no recording is kept without its
    // description.
    if (FAILED(step = ATBGRecordClipInfo(KQ_MT_AUDIO, storeIndex, job.outputPath, &qualityRecord, &dataSource, &info, 1)))
        return fail(step);
    if (FAILED(step = record->FlushClip()))
        return fail(step);
    // Read before End, after which Exists() would be false.
    const bool cancelled = progress.Cancelled();
    const bool exists = progress.Exists();
    progress.End();
    // Without a display the job counts as done here, and the renderer's state is not asked again.
    if (exists && (cancelled || renderer.GetState() != kRendererActive))
        return KQ_E_JOB_CANCELLED;
    return S_OK;
}

} // namespace sonvar
