/*
 * Opens AVI files for reading and hands out their pictures and sound frame by frame through one
 * image stream and one audio stream. OpenFile runs probe(), which opens short-lived AviSource
 * objects to check the tracks and fill in each stream's format. GetStreamParser later has the
 * chosen stream open a source of its own in BuildStream, and ReadImage and ReadSamples answer
 * E_UNEXPECTED until that has happened. The streams reach back to the file parser through m_owner
 * for the path and the open state, and Close destroys both of them.
 */
#include "avi/avi_parser.h"

#include "avi/avi_source.h"
#include "server/class_table.h"

#include <harlen/frame_limits.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>

#include <platform/sync.h>
#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace harlen {

namespace {

constexpr ULONG kLayoutRgb = 1;
constexpr ULONG kLayoutYuv = 0x400;

// The rate as the time format of the system names it: 29.97 becomes 30000/1001.
double snappedRate(double rate)
{
    tagKQTIMEFORMAT format = static_cast<tagKQTIMEFORMAT>(31);
    // A rate for which no time format is found goes back unchanged, so the caller gets a usable
    // rate either way.
    if (FAILED(KQGetTimeFormatFromSampleRate(&format, rate, 0, 1)))
        return rate;
    return CKQTime(format, 0.0, rate).GetTicksPerSecond();
}

// Lets ReadImage clean up on one path whether or not it had to create a temporary image.
template <typename T> void releaseIfSet(T* p)
{
    if (p)
        p->Release();
}

} // namespace

// ---------------------------------------------------------------- image stream

CKQImageStreamParserAVI::CKQImageStreamParserAVI(CKQMediaFileParserAVI* owner)
    : AviStreamFace<IKQImageStreamParser>(owner, IID_IKQImageStreamParser)
{
    // GetStreamFormat compares the caller's size with this value and then copies the whole record
    // over the caller's, so the size must be set here for the copy to keep it.
    m_format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
}

CKQImageStreamParserAVI::~CKQImageStreamParserAVI() = default;

// Fills m_format from a source whose video stream is already open, and keeps no hold on that
// source. Order matters: the pixel format gives bitsPerPixel, which in turn gives the frame's size
// for the claim check. A failure here makes probe() refuse the whole file, even one whose sound
// could be read.
HRESULT CKQImageStreamParserAVI::Setup(AviSource& probe)
{
    int num = 0, den = 0;
    if (!probe.Rate(&num, &den))
        return RefuseDamaged(L"its picture track gives no frame rate");
    bool alpha = false;
    m_pixelFormat = probe.DeliveredFormat(&alpha);
    m_format.width = probe.Width();
    m_format.height = probe.Height();
    m_format.layout = m_pixelFormat == MFIF_CbYCrY_16 ? kLayoutYuv : kLayoutRgb;
    m_format.hasAlpha = alpha ? TRUE : FALSE;
    m_format.components = static_cast<USHORT>(alpha ? 4 : 3);
    m_format.bitsPerPixel = static_cast<USHORT>(8 * vemtGetPixelSizeFromFormat(m_pixelFormat));
    // Every frame read allocates the raster the header claims: the claim must fit the
    // ceiling, and its pixels the file (raw video) or what the file can unpack to.
    // Each side is below 2^31 and a delivered pixel at most 4 bytes, so the product holds.
    const bool raw = probe.IsRawVideo();
    // For coded video the size is that of the unpacked picture: 720 by 480 at 32 bits is 720 * 480
    // * 4 = 1,382,400 bytes. Raw video is measured by the bytes its frames take in the file, which
    // may differ from the delivered format's.
    const std::uint64_t stored =
        raw ? probe.RawFrameBytes()
            : std::uint64_t(probe.Width()) * std::uint64_t(probe.Height()) * (m_format.bitsPerPixel / 8u);
    // A frame past the ceiling keeps its own error code, so a caller can tell it from a damaged
    // file; the other failures are reported as damage, with the claimed size in the message.
    if (HRESULT hr = CheckClaimedFrame(std::uint64_t(probe.Width()), std::uint64_t(probe.Height()), stored,
                                       probe.FileBytes(), !raw);
        FAILED(hr))
        return hr == KQ_E_FRAME_TOO_LARGE
                   ? hr
                   : RefuseDamaged(FrameClaimInFile(std::uint64_t(probe.Width()), std::uint64_t(probe.Height()),
                                                    probe.FileBytes()));
    m_format.pixelAspect = probe.PixelAspect();
    m_format.writerValue = static_cast<ULONG>(probe.FieldOrder());
    // This check and RateAgainstSound answer with the reason for a refusal; an empty text means
    // they found nothing against the file.
    if (const std::wstring past = probe.RasterPastOneChunk(); !past.empty())
        return RefuseDamaged(past);
    // Adding 0.5 rounds to the nearest unit. A rate of more than twice kUnitsPerSecond frames a
    // second comes out as 0 and is refused below, as no frame could then be given a length.
    m_timePerFrame = static_cast<LONGLONG>(kUnitsPerSecond * static_cast<double>(den) / num + 0.5);
    if (m_timePerFrame <= 0)
        return RefuseDamaged(L"its picture track gives a frame rate of " + std::to_wstring(num) + L"/" +
                             std::to_wstring(den) + L" frames a second");
    // A rate the stream's header gives is believed where the sound laid beside its pictures bears it out.
    if (const std::wstring refuted = probe.RateAgainstSound(); !refuted.empty())
        return RefuseDamaged(refuted);
    // A track none of whose chunks decodes to a picture has no frame to list.
    if (!probe.DecodesAPicture())
        return RefuseDamaged(L"no chunk of its picture track decodes to a picture");
    std::int64_t frames = probe.FrameCount();
    // The count is held to what a LONG can carry. A negative count becomes 0, and ReadImage then
    // turns down every frame number.
    m_format.frames = static_cast<LONG>(std::clamp<std::int64_t>(frames, 0, 0x7FFFFFFF));
    m_format.frameRate = snappedRate(static_cast<double>(num) / den);
    return S_OK;
}

// Opens the stream's own source at the first request and keeps it for later ones. The source moves
// into m_source only once both steps have succeeded, so a set m_source is one with its video
// stream open. On failure the frame count drops to 0, so that no frame is offered that could not
// be read.
HRESULT CKQImageStreamParserAVI::BuildStream()
{
    if (m_source)
        return S_OK;
    auto source = std::make_unique<AviSource>();
    if (!source->Open(m_owner->Path()) || !source->OpenStream(AviSource::Kind::Video)) {
        m_format.frames = 0;
        return E_NOTIMPL;
    }
    m_source = std::move(source);
    return S_OK;
}

// Decodes one frame into the caller's image. An image without a format takes the decoder's; one
// with another format is filled by way of a temporary image and a conversion. From the allocation
// on, each step runs only if those before it succeeded, so that the single release at the end is
// reached on every path.
STDMETHODIMP CKQImageStreamParserAVI::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    if (frame < 0 || frame >= m_format.frames)
        return E_INVALIDARG;
    if (!m_owner->IsOpenForReading())
        return E_ACCESSDENIED;
    if (!m_source)
        return E_UNEXPECTED;
    GUID frameFormat = m_pixelFormat;
    // Only the format's label changes: ReadFrame is not told of the setting. The label decides how
    // a conversion to the caller's format takes the values.
    if (frameFormat == MFIF_RGBA_RAW_32 && m_videoLevels)
        frameFormat = MFIF_RGBA_RAW_32_VIDEO;
    GUID wanted{};
    image->GetFormat(&wanted);
    if (wanted == GUID_NULL) {
        image->SetFormat(frameFormat);
        wanted = frameFormat;
    }
    IKQImage* target = image;
    IKQImage* temporary = nullptr;
    // ReadFrame is given no format to write, so a caller's image of another format cannot be its
    // target.
    if (wanted != frameFormat) {
        HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&temporary));
        if (FAILED(hr))
            return hr;
        target = temporary;
        target->SetFormat(frameFormat);
    }
    HRESULT hr = target->Allocate(m_format.width, m_format.height);
    void* pixels = nullptr;
    LONG rowBytes = 0;
    if (SUCCEEDED(hr))
        hr = target->GetPixels(&pixels);
    if (SUCCEEDED(hr))
        hr = target->GetRowBytes(&rowBytes);
    if (SUCCEEDED(hr) && !pixels)
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // The decoder gives the picture's lines from the top (it has turned a bottom-up
        // bitmap the right way); an image of a bottom-up format stores them from its last row.
        auto* first = static_cast<std::uint8_t*>(pixels);
        // The walk starts at the last row in memory and steps backwards. With 480 rows of 2880
        // bytes, first moves on by 479 * 2880 = 1,379,520 bytes and rowBytes becomes -2880. The
        // cast stands before the multiplication so that the offset is worked out in pointer width.
        if (!vemtIsFormatTopDown(frameFormat)) {
            first += static_cast<std::ptrdiff_t>(rowBytes) * (m_format.height - 1);
            rowBytes = -rowBytes;
        }
        if (!m_source->ReadFrame(frame, first, rowBytes))
            hr = E_FAIL;
    }
    // The caller's image is allocated only after the frame has been decoded, so on this path a
    // failed read leaves it without new storage.
    if (SUCCEEDED(hr) && temporary) {
        hr = image->Allocate(m_format.width, m_format.height);
        if (SUCCEEDED(hr))
            hr = qbILConvertImage(temporary, image, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    }
    if (SUCCEEDED(hr)) {
        // AVI frames are shown with square pixels.
        LONG width = 0, height = 0;
        // The size is asked of the caller's image, which by now is allocated on either path; a 720
        // by 480 image gets the aspect 720 to 480.
        hr = image->GetSize(&width, &height);
        if (SUCCEEDED(hr))
            hr = image->SetAspect(width, height);
    }
    releaseIfSet(temporary);
    return hr;
}

STDMETHODIMP CKQImageStreamParserAVI::WriteImage(IKQImage*, LONG)
{
    return E_ACCESSDENIED;
}

STDMETHODIMP CKQImageStreamParserAVI::Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

// Option 0 is the one option known. ReadImage looks at the flag on each call, so a change takes
// effect from the next frame read, without reopening the stream.
STDMETHODIMP CKQImageStreamParserAVI::SetOption(ULONG option, BOOL value)
{
    if (option != 0)
        return E_NOTIMPL;
    m_videoLevels = value != 0;
    return S_OK;
}

STDMETHODIMP CKQImageStreamParserAVI::Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------- audio stream

CKQAudioStreamParserAVI::CKQAudioStreamParserAVI(CKQMediaFileParserAVI* owner)
    : AviStreamFace<IKQAudioStreamParser>(owner, IID_IKQAudioStreamParser)
{
}

CKQAudioStreamParserAVI::~CKQAudioStreamParserAVI() = default;

// Describes the sound as ReadSamples delivers it, 32-bit float whatever the file's coding, and
// works out its length in sample frames. m_hasFormat is set only after the checks have passed;
// until then GetFormat and GetStreamFormat report no format. The file's own tag is kept apart in
// m_sourceTag.
HRESULT CKQAudioStreamParserAVI::Setup(AviSource& probe, LONGLONG duration)
{
    m_sourceTag = probe.FormatTag();
    if (m_sourceTag == 0x67)
        return E_NOTIMPL;
    int channels = probe.Channels();
    int rate = probe.SampleRate();
    // The limit keeps nBlockAlign inside its 16 bits: 16383 channels take 65532 bytes a sample
    // frame, while 16384 would need 65536 and wrap to 0.
    if (channels <= 0 || channels > 0xFFFF / 4 || rate <= 0)
        return E_FAIL;
    // A duration the header gives past what its samples can count is damage.
    LONGLONG scaled = 0;
    if (__builtin_mul_overflow(static_cast<LONGLONG>(rate), duration, &scaled))
        return E_FAIL;
    m_output.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    m_output.nChannels = static_cast<WORD>(channels);
    m_output.nSamplesPerSec = static_cast<DWORD>(rate);
    m_output.nBlockAlign = static_cast<WORD>(4 * channels);
    // Two channels at 48000 a second give blocks of 8 bytes and 384,000 bytes a second.
    m_output.nAvgBytesPerSec = m_output.nBlockAlign * m_output.nSamplesPerSec;
    m_output.wBitsPerSample = 32;
    m_output.cbSize = 0;
    m_hasFormat = true;
    // PCM sound lasts as long as its chunks hold samples, whatever its header
    // counts; another coding's as long as its packets span where its header
    // counts past its chunks or short of the file's span.
    std::int64_t held = probe.HeldSampleFrames();
    // A negative count means that the source has none to give, so the length falls back from held
    // samples to coded ones and last to the header's duration. There, 48000 a second over 2 *
    // kUnitsPerSecond gives 96000 sample frames.
    if (held < 0)
        held = probe.CodedSampleFrames();
    m_length = held >= 0 ? held : scaled / kUnitsPerSecond;
    return S_OK;
}

// Works as the image stream's BuildStream does; here a failure sets the length to 0.
HRESULT CKQAudioStreamParserAVI::BuildStream()
{
    if (m_source)
        return S_OK;
    auto source = std::make_unique<AviSource>();
    if (!source->Open(m_owner->Path()) || !source->OpenStream(AviSource::Kind::Audio)) {
        m_length = 0;
        return E_NOTIMPL;
    }
    m_source = std::move(source);
    return S_OK;
}

// Copies as much of the format as the buffer takes, but succeeds only when all of it fits. A null
// buffer or a size of 0 copies nothing, and size still comes back with the bytes needed, so a
// caller can ask first and allocate afterwards.
STDMETHODIMP CKQAudioStreamParserAVI::GetFormat(void* buffer, LONG* size)
{
    if (!size)
        return E_POINTER;
    if (!m_hasFormat)
        return E_UNEXPECTED;
    constexpr LONG kBytes = sizeof(WAVEFORMATEX);
    HRESULT hr = static_cast<HRESULT>(0x8007007A);
    if (buffer && *size > 0) {
        LONG n = std::min(*size, kBytes);
        std::memcpy(buffer, &m_output, static_cast<size_t>(n));
        if (n == kBytes)
            hr = S_OK;
    }
    *size = kBytes;
    return hr;
}

STDMETHODIMP CKQAudioStreamParserAVI::GetLength(LONGLONG* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_length;
    return S_OK;
}

// Delivers up to count sample frames from start as separate float channels. A start at or past the
// end gives S_FALSE and a count of 0. Once the range is known, each failing exit also sets the
// buffer's count and the caller's to 0, so that neither claims samples that were not read.
STDMETHODIMP CKQAudioStreamParserAVI::ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count)
{
    if (!buffer || !count)
        return E_POINTER;
    if (start < 0 || *count == 0)
        return E_INVALIDARG;
    if (!m_source)
        return E_UNEXPECTED;
    if (!m_owner->IsOpenForReading())
        return E_ACCESSDENIED;
    // A block holds eight channels at most: a stream of more is read for its first eight.
    const DWORD kept = std::min<DWORD>(m_output.nChannels, 8);
    buffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    HRESULT hr = buffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, kept, m_output.nSamplesPerSec);
    if (FAILED(hr))
        return hr;
    // Counted from the end, so that a start far past it cannot overflow.
    LONGLONG end = m_length - std::min(start, m_length) > static_cast<LONGLONG>(*count) ? start + *count : m_length;
    // With a length of 100000, a start of 99000 and a count of 4096, only 1000 sample frames
    // remain, so end is 100000. A start of 150000 also gets 100000 as its end and leaves here.
    if (start >= end) {
        buffer->SetCount(0);
        *count = 0;
        return S_FALSE;
    }
    // The difference is never more than the caller's count, so it fits a DWORD.
    auto n = static_cast<DWORD>(end - start);
    hr = buffer->SetCount(n);
    if (FAILED(hr)) {
        buffer->SetCount(0);
        *count = 0;
        return hr;
    }
    buffer->SetStart(start);
    std::vector<float*> channels(kept);
    for (DWORD c = 0; c < kept; ++c)
        channels[c] = static_cast<float*>(buffer->GetChannelBuffer(c));
    // Checked before the read, as the source writes through these pointers and the silence below
    // is filled in through them.
    if (std::find(channels.begin(), channels.end(), nullptr) != channels.end()) {
        buffer->SetCount(0);
        *count = 0;
        return E_FAIL;
    }
    // A short read still succeeds: the rest of the n sample frames is filled with silence and the
    // count reports all n. A read that gives nothing is a failure, since the range lies inside the
    // stream's stated length.
    std::int64_t got = m_source->ReadSamples(start, n, channels.data(), static_cast<int>(channels.size()));
    if (got <= 0) {
        buffer->SetCount(0);
        *count = 0;
        return E_FAIL;
    }
    // A stream shorter than its header says ends in silence.
    for (float* channel : channels)
        std::fill(channel + got, channel + n, 0.0f);
    *count = n;
    return S_OK;
}

STDMETHODIMP CKQAudioStreamParserAVI::WriteSamples(IKQAudio* buffer, LONGLONG)
{
    return buffer ? E_UNEXPECTED : E_POINTER;
}

STDMETHODIMP CKQAudioStreamParserAVI::Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*)
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------- file parser

CKQMediaFileParserAVI::CKQMediaFileParserAVI() = default;

CKQMediaFileParserAVI::~CKQMediaFileParserAVI()
{
    Close();
}

STDMETHODIMP CKQMediaFileParserAVI::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKQMediaFileParser) {
        *out = static_cast<IKQMediaFileParser*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CKQMediaFileParserAVI::Open(LPCWSTR path, ULONG mode, ULONG)
{
    return OpenFile(path, mode);
}

STDMETHODIMP CKQMediaFileParserAVI::OpenFileList(IKQFileList* list, ULONG)
{
    return list ? E_NOTIMPL : E_POINTER;
}

// Starts by closing a file that is already open, so a refused mode also ends the earlier file's
// use. The path is stored before probe() runs, because the probing sources and later BuildStream
// open the file by it. m_mode stays set if the probe fails, and the next OpenFile then clears away
// whatever it had built.
STDMETHODIMP CKQMediaFileParserAVI::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    if (m_mode)
        Close();
    if ((mode & KQ_OPEN_FLAGS_MASK) != KQ_OPEN_READ)
        return E_INVALIDARG; // writing is not offered
    m_mode = 1;
    m_path = platform::ToUtf8(path);
    return probe();
}

// Builds the stream objects, with a separate source for each track besides the one that looks at
// the whole file. A track whose source does not open is passed over, so success can leave either
// stream unset, or both. An image stream that fails its Setup refuses the file, while an audio
// stream that does so is kept.
HRESULT CKQMediaFileParserAVI::probe()
{
    AviSource probe;
    if (!probe.Open(m_path))
        return probe.Refusal().empty() ? E_FAIL : RefuseDamaged(probe.Refusal());
    m_duration = probe.Duration();
    if (!probe.HasStream(AviSource::Kind::Video) && !probe.HasStream(AviSource::Kind::Audio))
        return RefuseDamaged(L"it holds no picture or sound track FFmpeg reads");
    AviSource videoProbe;
    if (probe.HasStream(AviSource::Kind::Video) && videoProbe.Open(m_path) &&
        videoProbe.OpenStream(AviSource::Kind::Video)) {
        auto image = std::unique_ptr<CKQImageStreamParserAVI>(new (std::nothrow) CKQImageStreamParserAVI(this));
        if (!image)
            return E_OUTOFMEMORY;
        // A stream without a frame rate or frames cannot be read frame by frame.
        if (HRESULT hr = image->Setup(videoProbe); FAILED(hr))
            return hr;
        // Stored only after Setup succeeded, so a set m_image has a complete format, which
        // GetStreamFormat relies on.
        m_image = std::move(image);
    }
    AviSource audioProbe;
    if (probe.HasStream(AviSource::Kind::Audio) && audioProbe.Open(m_path) &&
        audioProbe.OpenStream(AviSource::Kind::Audio)) {
        auto audio = std::unique_ptr<CKQAudioStreamParserAVI>(new (std::nothrow) CKQAudioStreamParserAVI(this));
        if (!audio)
            return E_OUTOFMEMORY;
        audio->Setup(audioProbe, m_duration); // a failure leaves the stream without a format
        m_audio = std::move(audio);
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserAVI::Close()
{
    m_image.reset();
    m_audio.reset();
    m_mode = 0;
    return S_OK;
}

// Tries a full open on a parser of its own, so a file open in this one is left alone. The answer
// is S_FALSE where the open succeeds but neither stream could be set up, and the open's own error
// where it fails.
STDMETHODIMP CKQMediaFileParserAVI::CanOpen(LPCWSTR path)
{
    if (!path)
        return E_POINTER;
    CKQMediaFileParserAVI* parser = new (std::nothrow) CKQMediaFileParserAVI();
    if (!parser)
        return E_OUTOFMEMORY;
    HRESULT hr = parser->OpenFile(path, KQ_OPEN_READ);
    if (SUCCEEDED(hr))
        hr = parser->m_image || parser->m_audio ? S_OK : S_FALSE;
    parser->Release();
    return hr;
}

STDMETHODIMP CKQMediaFileParserAVI::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = (type == KQ_STREAM_IMAGE && m_image) || (type == KQ_STREAM_AUDIO && m_audio) ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserAVI::SetStreamFormat(ULONG, ULONG, void* format)
{
    return format ? E_INVALIDARG : E_POINTER;
}

// The caller must fill in the record's size first, and for sound also point its format at memory
// for a WAVEFORMATEX. There is one stream of each type at most, hence index 0 only.
STDMETHODIMP CKQMediaFileParserAVI::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (!format)
        return E_POINTER;
    if (index != 0)
        return E_INVALIDARG;
    if (type == KQ_STREAM_IMAGE && m_image) {
        auto* record = static_cast<tagKQImageStreamFormat*>(format);
        if (record->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
            return E_INVALIDARG;
        *record = m_image->m_format;
        return S_OK;
    }
    if (type == KQ_STREAM_AUDIO && m_audio && m_audio->m_hasFormat) {
        auto* record = static_cast<tagKQAudioStreamFormat*>(format);
        if (record->size != KQ_AUDIO_STREAM_FORMAT_SIZE || !record->format)
            return E_INVALIDARG;
        *record->format = m_audio->m_output;
        record->format->cbSize = 0;
        // The record names the coding used in the file, while the rest describes the float output.
        // The audio stream's GetFormat gives the float tag instead.
        record->format->wFormatTag = m_audio->m_sourceTag;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Besides handing out the interface, this opens the stream's source, so it has to come before any
// read. Asking again for the same stream reuses the source already open.
STDMETHODIMP CKQMediaFileParserAVI::GetStreamParser(ULONG type, ULONG index, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index != 0)
        return E_INVALIDARG;
    if (type == KQ_STREAM_IMAGE && m_image) {
        HRESULT hr = m_image->QueryInterface(iid, out);
        if (FAILED(hr))
            return hr;
        return m_image->BuildStream();
    }
    if (type == KQ_STREAM_AUDIO && m_audio) {
        HRESULT hr = m_audio->QueryInterface(iid, out);
        if (FAILED(hr))
            return hr;
        return m_audio->BuildStream();
    }
    return E_INVALIDARG;
}

STDMETHODIMP CKQMediaFileParserAVI::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    if (type == KQ_STREAM_IMAGE)
        *capabilities = mode == 2 ? 0xA3 : 0x83;
    else if (type == KQ_STREAM_AUDIO)
        *capabilities = mode == 1 ? 3 : 1;
    else
        *capabilities = 0;
    return S_OK;
}

// There are no settings to edit, so the caller gets an empty blob and S_FALSE.
STDMETHODIMP CKQMediaFileParserAVI::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    *blob = nullptr;
    *size = 0;
    return S_FALSE;
}

STDMETHODIMP CKQMediaFileParserAVI::SetSettings(const void* blob, ULONG)
{
    return blob ? S_OK : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserAVI::GetCompressionName(LPWSTR buffer, LONG length)
{
    if (!buffer || length <= 0)
        return E_INVALIDARG;
    const wchar_t name[] = L"Uncompressed";
    // The length counts the closing zero, and a name that does not fit is cut: a length of 5 gives
    // "Unco" and the zero, still with S_OK.
    size_t n = std::min<size_t>(static_cast<size_t>(length - 1), std::size(name) - 1);
    std::wmemcpy(buffer, name, n);
    buffer[n] = L'\0';
    return S_OK;
}

// Returns null when memory runs out, as the cast keeps a null pointer null.
IUnknown* CreateAviParser()
{
    return static_cast<IKQMediaFileParser*>(new (std::nothrow) CKQMediaFileParserAVI());
}

} // namespace harlen
