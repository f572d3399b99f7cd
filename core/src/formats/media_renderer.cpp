/*
 * Receives samples from an upstream source and turns them into one current image or a growing run
 * of float audio, which callers then fetch by conversion. A sample passes through the pin's
 * Receive, which may adopt a new type, into Write, which fills m_pImage or extends m_pAudio under
 * the receive lock. The event m_hEvent tells a waiting thread that enough has arrived, that the
 * stream has ended or that the renderer was closed. Positions are kept as a current time plus a
 * stop offset, and Write compares the collected audio with that offset. Most other seeking calls
 * go to the connected upstream pin.
 */
#include "corbel/media_renderer.h"

#include <corbel/generic_objects.h>

#include <corbel/kq_audio.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/dib_rows.h>
#include <oskel/oskel.h>

#include <algorithm>
#include <cstring>

namespace {

// The audio format of a type: its first 18 bytes, when the block holds them.
bool ReadWaveFormat(const AM_MEDIA_TYPE& type, WAVEFORMATEX& out)
{
    if (!type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    // The block is copied out instead of being read through a cast pointer, because pbFormat is a
    // plain byte pointer with no promised alignment.
    std::memcpy(&out, type.pbFormat, sizeof out);
    return true;
}

// Whether one-byte samples of the format are unsigned (excess 128).
bool UnsignedBytes(const AM_MEDIA_TYPE& type, const WAVEFORMATEX& format)
{
    if (format.wFormatTag == WAVE_FORMAT_PCM)
        return true;
    // SubFormat lies beyond the basic structure, so an extensible tag on a block too short to hold
    // it is answered with false before the larger copy is made.
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE))
        return false;
    WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(&extensible, type.pbFormat, sizeof extensible);
    return extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
}

// Joins up to four little-endian bytes: 0x34, 0x12 gives 0x1234. With fewer than four bytes the
// upper bits stay zero, so a caller that wants a signed 16- or 24-bit value must extend the sign
// itself, as To16 and ToFloat do.
LONG ReadLE(const BYTE* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<LONG>(v);
}

// Scales one sample to signed 16 bits. An unsigned byte 0 becomes -32768 and 255 becomes 32512.
// Three-byte samples lose their lowest byte, while four-byte ones are divided, which rounds toward
// zero: a 32-bit -1 gives 0, but a 24-bit -1 gives -1.
short To16(const BYTE* p, int width, bool unsignedBytes)
{
    switch (width) {
    case 1: return static_cast<short>(unsignedBytes ? (p[0] - 128) * 256 : static_cast<signed char>(p[0]) * 256);
    case 2: return static_cast<short>(ReadLE(p, 2));
    case 3: return static_cast<short>((p[2] << 8) | p[1]);
    default: return static_cast<short>(ReadLE(p, 4) / 65536);
    }
}

// Scales one sample to a float of about -1 to 1. An unsigned byte 0 gives -1.0 and 255 gives
// 127/128, or 0.9921875.
float ToFloat(const BYTE* p, int width, bool unsignedBytes)
{
    switch (width) {
    case 1: return static_cast<float>((unsignedBytes ? p[0] - 128 : static_cast<signed char>(p[0])) / 128.0);
    case 2: return static_cast<float>(static_cast<short>(ReadLE(p, 2)) / 32768.0);
    case 3: {
        // ReadLE leaves bit 23 as an ordinary bit, so negative values are folded down by 2^24:
        // 0xFFFFFF becomes -1.
        LONG v = ReadLE(p, 3);
        if (v & 0x800000)
            v -= 0x1000000;
        // The scale keeps the largest code at 1; the smallest would fall just under -1.
        return std::max(-1.0f, static_cast<float>(v / 8388607.0));
    }
    default: return static_cast<float>(ReadLE(p, 4) / 2147483648.0);
    }
}

} // namespace

// ---- the filter -----------------------------------------------------------------

CKQRendererFilter::CKQRendererFilter(CKQRenderer* renderer, CCritSec* lock)
    : CBaseFilter(lock, CLSID_KQRendererFilter), m_pRenderer(renderer)
{
}

// The filter has a single pin, owned by the renderer; other indexes, negative ones included, give
// null.
CBasePin* CKQRendererFilter::GetPin(int index)
{
    return index == 0 ? m_pRenderer->Pin() : nullptr;
}

// The collected data is dropped and the event signalled before the base class stops, so a thread
// waiting on the renderer wakes. CloseFile takes the receive lock while the filter lock is held
// here; code that needs both must take them in this order, or two threads could block each other.
HRESULT CKQRendererFilter::Stop()
{
    CAutoLock hold(m_pLock);
    m_pRenderer->CloseFile();
    return CBaseFilter::Stop();
}

// OpenFile clears the manual-reset event, so a signal left by an earlier stop or sample does not
// count for the new run. Run does the same.
HRESULT CKQRendererFilter::Pause()
{
    CAutoLock hold(m_pLock);
    m_pRenderer->OpenFile();
    return CBaseFilter::Pause();
}

HRESULT CKQRendererFilter::Run(REFERENCE_TIME start)
{
    CAutoLock hold(m_pLock);
    m_pRenderer->OpenFile();
    return CBaseFilter::Run(start);
}

// The timeout is ignored and the state is reported at once; a state change still in progress is
// not signalled to the caller.
HRESULT CKQRendererFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

// ---- the input pin --------------------------------------------------------------

CKQRendererInputPin::CKQRendererInputPin(CKQRenderer* renderer, CKQRendererFilter* filter, CCritSec* filterLock,
                                         CCritSec* receiveLock)
    : CBaseInputPin(filter, filterLock, L"Input"), m_pRenderer(renderer), m_pReceiveLock(receiveLock)
{
}

// Compares an offer with the renderer's m_MediaType, whose GUID_NULL fields act as wildcards.
// Because SetMediaType writes the accepted type back there, later offers, including changes in
// mid-stream, are measured against the type last accepted and not the one first asked for.
HRESULT CKQRendererInputPin::CheckMediaType(const CMediaType* offered)
{
    if (!offered)
        return E_POINTER;
    const CMediaType& expected = m_pRenderer->m_MediaType;
    if (offered->majortype != expected.majortype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Audio must match the wanted subtype exactly. Video may differ if the offer is ARGB32 or
    // RGB24, since FillImage can convert both.
    if (expected.subtype != GUID_NULL && offered->subtype != expected.subtype) {
        if (expected.majortype == MEDIATYPE_Audio)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (offered->subtype != MEDIASUBTYPE_ARGB32 && offered->subtype != MEDIASUBTYPE_RGB24)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (expected.formattype == GUID_NULL)
        return S_OK;
    if (offered->formattype != expected.formattype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (expected.majortype != MEDIATYPE_Video)
        return S_OK;
    // The size is compared only when the renderer has a size and the wanted type carries a format
    // block. Without either, the matching format type is enough.
    if (m_pRenderer->m_nWidth == 0 || m_pRenderer->m_nHeight == 0 || !expected.pbFormat || !expected.cbFormat)
        return S_OK;
    VIDEOINFOHEADER info;
    if (!ReadVideoInfo(*offered, info)) // an empty or short block
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A negative height marks a top-down bitmap, so the sign is dropped: 480 and -480 both match a
    // renderer height of 480.
    const LONG height = info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
    return info.bmiHeader.biWidth == m_pRenderer->m_nWidth && height == m_pRenderer->m_nHeight
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKQRendererInputPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    // A connected pin reports the agreed type in full. Otherwise only the major type and subtype
    // are given, as a partial type that leaves format and size open.
    if (IsConnected()) {
        *type = m_mt;
    } else {
        type->InitMediaType();
        type->majortype = m_pRenderer->m_MediaType.majortype;
        type->subtype = m_pRenderer->m_MediaType.subtype;
    }
    return S_OK;
}

// The renderer's copy is updated only after the base class has taken the type. Write and FillAudio
// interpret the bytes by that copy, so the two must stay in step.
HRESULT CKQRendererInputPin::SetMediaType(const CMediaType* type)
{
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (SUCCEEDED(hr))
        m_pRenderer->SetMediaType(type);
    return hr;
}

HRESULT CKQRendererInputPin::Receive(CMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    // The base call fills m_SampleProps, which the rest of this method, Write and FillImage read.
    // Results other than S_OK, such as S_FALSE during a flush, are passed back and the sample is
    // not used.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // The change has to be applied before Write, because the sample's bytes are already in the new
    // layout.
    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        // A new type travels with the sample; it must be one the pin would accept.
        const CMediaType changed(*m_SampleProps.pMediaType);
        if (CheckMediaType(&changed) != S_OK)
            return VFW_E_INVALIDMEDIATYPE;
        SetMediaType(&changed);
    }
    return m_pRenderer->Write(sample);
}

// Sends EC_COMPLETE at most once until Run, Active or EndFlush clears the flag. Repeated calls in
// between do nothing.
void CKQRendererInputPin::NotifyComplete()
{
    if (m_bCompleteNotified)
        return;
    m_bCompleteNotified = 1;
    m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CKQRendererInputPin::EndOfStream()
{
    CAutoLock hold(m_pReceiveLock);
    const HRESULT hr = CheckStreaming();
    if (hr == S_OK && !m_bEndOfStream) {
        // The event is set even if less arrived than was wanted, so that a waiter does not hang at
        // the end of a short stream. If the filter is paused, completion is not announced here;
        // the flag is kept and Run announces it.
        m_bEndOfStream = 1;
        SetEvent(m_pRenderer->m_hEvent);
        if (m_pFilter->State() == State_Running)
            NotifyComplete();
    }
    return hr;
}

HRESULT CKQRendererInputPin::Run(REFERENCE_TIME)
{
    // Each start needs its own completion event. If the stream ended while paused, no further
    // EndOfStream will come to trigger it, so it is sent from here.
    m_bCompleteNotified = 0;
    if (m_bEndOfStream)
        NotifyComplete();
    return S_OK;
}

HRESULT CKQRendererInputPin::Active()
{
    // Both flags are cleared before the base class activates the pin. A leftover end-of-stream
    // flag would make EndOfStream ignore the end of the new run and make Run announce completion
    // too early.
    m_bEndOfStream = 0;
    m_bCompleteNotified = 0;
    return CBaseInputPin::Active();
}

HRESULT CKQRendererInputPin::EndFlush()
{
    // Samples after a flush belong to a new stretch of the stream, so an end seen before it no
    // longer holds.
    CAutoLock hold(m_pLock);
    m_bEndOfStream = 0;
    m_bCompleteNotified = 0;
    SetEvent(m_pRenderer->m_hEvent);
    return CBaseInputPin::EndFlush();
}

HRESULT CKQRendererInputPin::BreakConnect()
{
    // Positions belong to the source being disconnected; the next connection begins at time 0 with
    // no stop offset.
    m_pRenderer->m_rtCurrent = 0;
    m_pRenderer->m_rtStopOffset = 0;
    return CBaseInputPin::BreakConnect();
}

HRESULT CKQRendererInputPin::NotifyAllocator(CMemAllocator* allocator, BOOL readOnly)
{
    return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

// ---- the renderer ---------------------------------------------------------------

CKQRenderer::CKQRenderer(int signalOnly) : m_guidImageFormat(MFIF_RGBA_RAW_32), m_bSignalOnly(signalOnly)
{
    m_MediaType.InitMediaType();
    // The filter is built first because the pin takes a pointer to it. Both share m_FilterLock,
    // while m_ReceiveLock guards the collected image and audio.
    m_pFilter = std::make_unique<CKQRendererFilter>(this, &m_FilterLock);
    m_pPin = std::make_unique<CKQRendererInputPin>(this, m_pFilter.get(), &m_FilterLock, &m_ReceiveLock);
    // The event is manual-reset and starts unsignalled. Once set it stays set, and releases every
    // waiter, until OpenFile or SetPositions resets it.
    m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CKQRenderer::~CKQRenderer()
{
    // CloseFile signals the event, so it has to run before the handle is closed.
    CloseFile();
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

// The size is used by the pin to judge offers and by FillImage to allocate and to compute sample
// sizes. An image already kept is not touched; FillImage replaces it when the next frame arrives
// and the size differs.
void CKQRenderer::SetRes(int width, int height)
{
    m_nWidth = width;
    m_nHeight = height;
}

void CKQRenderer::ForceRefresh()
{
    // With a stop offset of 0, the next audio sample that Write collects is already enough to
    // signal the event.
    m_rtCurrent = 0;
    m_rtStopOffset = 0;
}

HRESULT CKQRenderer::SetMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    m_MediaType = *type;
    // The kept image's format follows the video subtype. Audio types and a GUID_NULL subtype leave
    // the former choice in place.
    if (m_MediaType.majortype == MEDIATYPE_Video && m_MediaType.subtype != GUID_NULL) {
        if (m_MediaType.subtype == MEDIASUBTYPE_AYUV)
            m_guidImageFormat = MFIF_CbYCrYA_24;
        else if (m_MediaType.subtype == MEDIASUBTYPE_UYVY)
            m_guidImageFormat = MFIF_CbYCrY_16;
        else
            m_guidImageFormat = MFIF_RGBA_RAW_32;
    }
    return S_OK;
}

HRESULT CKQRenderer::GetConnectedMediaType(CMediaType* type)
{
    if (!type)
        return E_POINTER;
    AM_MEDIA_TYPE connected{};
    CAutoLock hold(&m_FilterLock);
    const HRESULT hr = m_pPin->ConnectionMediaType(&connected);
    if (SUCCEEDED(hr))
        *type = connected;
    return hr;
}

// Only clears the event. Audio or an image collected earlier stays until CloseFile releases it.
HRESULT CKQRenderer::OpenFile()
{
    ResetEvent(m_hEvent);
    return S_OK;
}

HRESULT CKQRenderer::CloseFile()
{
    // The receive lock keeps this from releasing objects that Write is filling or that a caller is
    // converting from. The pointers are nulled so that later fetches answer VFW_E_WRONG_STATE and
    // a second call does nothing.
    CAutoLock hold(&m_ReceiveLock);
    if (m_pAudio) {
        m_pAudio->Release();
        m_pAudio = nullptr;
    }
    if (m_pImage) {
        m_pImage->Release();
        m_pImage = nullptr;
    }
    SetEvent(m_hEvent);
    return S_OK;
}

// Takes one sample. S_FALSE tells the source that enough has been delivered, S_OK asks for more.
// Non-audio data yields one image and stops; audio accumulates until it covers m_rtStopOffset.
HRESULT CKQRenderer::Write(CMediaSample* sample)
{
    CAutoLock hold(&m_ReceiveLock);
    // In this mode the data is not kept: arrival alone is signalled. Audio stops after the first
    // sample, other types go on.
    if (m_bSignalOnly) {
        SetEvent(m_hEvent);
        return m_MediaType.majortype == MEDIATYPE_Audio ? S_FALSE : S_OK;
    }
    if (m_MediaType.majortype != MEDIATYPE_Audio) {
        // A frame that cannot be kept answers its failure, which stops delivery.
        const HRESULT hr = FillImage();
        SetEvent(m_hEvent);
        return FAILED(hr) ? hr : S_FALSE;
    }

    WAVEFORMATEX format;
    // The block size, channel count and sample rate are divisors further on, here or in FillAudio,
    // so a zero in one of them is refused first.
    if (!ReadWaveFormat(m_MediaType, format) || format.nBlockAlign == 0 || format.nChannels == 0 ||
        format.nSamplesPerSec == 0)
        return VFW_E_INVALIDMEDIATYPE;
    const AM_SAMPLE2_PROPERTIES& props = m_pPin->SampleProps();
    const BYTE* data = props.pbBuffer;
    if (!data)
        return VFW_E_WRONG_STATE;
    // A trailing partial frame is dropped: 1001 bytes at 4 bytes per frame count as 250 frames.
    LONGLONG frames = props.lActual / format.nBlockAlign;
    // For a sample starting 1 ms early, tStart is -10000; at 48000 Hz that is (5000000 +
    // 480000000) / 10000000, so 48 frames are skipped. If the whole sample lies before time 0 it
    // is ignored and delivery goes on.
    if (props.tStart < 0) {
        // The frames before time 0, rounded to the nearest frame.
        const LONGLONG skip = (5000000LL - props.tStart * static_cast<LONGLONG>(format.nSamplesPerSec)) / 10000000LL;
        if (skip >= frames)
            return S_OK;
        data += skip * format.nBlockAlign;
        frames -= skip;
    }
    (void)sample;

    // The sample is converted into an object of its own and appended only when complete, so a
    // failed conversion leaves the earlier audio as it was.
    IKQAudio* fresh = nullptr;
    if (FAILED(KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, reinterpret_cast<void**>(&fresh))) || !fresh) {
        // Without an audio object nothing can be collected: delivery stops.
        SetEvent(m_hEvent);
        return E_OUTOFMEMORY;
    }
    // Collected audio is stored as float whatever the input is. GetCurrentAudio relies on this
    // when it moves samples within the buffers.
    HRESULT hr = fresh->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    if (SUCCEEDED(hr))
        hr = fresh->SetLayout(WAVE_FORMAT_IEEE_FLOAT, format.nChannels, format.nSamplesPerSec);
    if (SUCCEEDED(hr))
        hr = fresh->SetCount(static_cast<DWORD>(frames));
    if (SUCCEEDED(hr))
        hr = FillAudio(fresh, static_cast<ULONG>(frames), data);
    if (FAILED(hr)) {
        fresh->Release();
        return hr;
    }
    // The new piece starts where the collection ends, counted in frames. After the append its own
    // reference is released; the first piece is instead kept as the collection, and its reference
    // passes to m_pAudio.
    if (m_pAudio) {
        fresh->SetStart(m_pAudio->GetCount());
        hr = m_pAudio->Append(fresh);
        fresh->Release();
        if (FAILED(hr))
            return hr;
    } else {
        fresh->SetStart(0);
        m_pAudio = fresh;
    }
    // Frames are turned into 100 ns units: 24000 frames at 48000 Hz are 5000000, half a second.
    // The product of a 32-bit count and ten million fits in 64 bits.
    const LONGLONG collected = static_cast<LONGLONG>(m_pAudio->GetCount()) * 10000000LL / format.nSamplesPerSec;
    if (collected >= m_rtStopOffset) {
        SetEvent(m_hEvent);
        return S_FALSE;
    }
    return S_OK;
}

// Converts the current sample into m_pImage, reusing that image while format and size stay the
// same. Write calls it with the receive lock held, which it needs because it may replace m_pImage.
HRESULT CKQRenderer::FillImage()
{
    const AM_SAMPLE2_PROPERTIES& props = m_pPin->SampleProps();
    if (!props.pbBuffer)
        return VFW_E_WRONG_STATE;
    if (m_nWidth <= 0 || m_nHeight <= 0)
        return E_INVALIDARG; // no frame size to keep
    const GUID& subtype = m_MediaType.subtype;
    const ULONGLONG width = static_cast<ULONGLONG>(m_nWidth);
    const ULONGLONG height = static_cast<ULONGLONG>(m_nHeight);
    // What the sample must hold for the rows that will be read.
    ULONGLONG needed = 0;
    // RGB24 rows are padded to a multiple of 4 bytes: a width of 10 needs 30 bytes and takes 32.
    // ARGB32 rows need no padding.
    if (subtype == MEDIASUBTYPE_RGB24)
        needed = ((width * 3 + 3) & ~3ull) * height;
    else if (subtype == MEDIASUBTYPE_ARGB32)
        needed = width * 4 * height;
    else if (subtype == MEDIASUBTYPE_UYVY)
        needed = qbILGetBufferSize(m_guidImageFormat, m_nWidth, m_nHeight);
    else
        needed = qbILGetBufferSize(MFIF_RGBA_RAW_32, m_nWidth, m_nHeight);
    // A short sample is refused before the kept image is touched, since the loops and copies below
    // read the full amount without further checks.
    if (needed == 0 || static_cast<ULONGLONG>(props.lActual) < needed)
        return E_INVALIDARG;

    // A frame kept from before a change of type or size is not the frame this
    // sample's rows are converted into.
    if (m_pImage) {
        GUID kept{};
        LONG keptWidth = 0, keptHeight = 0;
        if (FAILED(m_pImage->GetFormat(&kept)) || FAILED(m_pImage->GetSize(&keptWidth, &keptHeight)) ||
            kept != m_guidImageFormat || keptWidth != m_nWidth || keptHeight != m_nHeight) {
            m_pImage->Release();
            m_pImage = nullptr;
        }
    }
    IKQImage* image = m_pImage;
    if (!image) {
        HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image));
        if (FAILED(hr))
            return hr;
        // The image becomes m_pImage only after format, size and memory are all set. A half-built
        // one is released here and is not seen by later calls.
        if (FAILED(hr = image->SetFormat(m_guidImageFormat)) || FAILED(hr = image->SetSize(m_nWidth, m_nHeight)) ||
            FAILED(hr = image->Allocate(m_nWidth, m_nHeight))) {
            image->Release();
            return hr;
        }
        m_pImage = image;
    }
    void* pixels = nullptr;
    HRESULT hr = image->GetPixels(&pixels);
    if (FAILED(hr) || !pixels)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    BYTE* out = static_cast<BYTE*>(pixels);
    const BYTE* in = props.pbBuffer;
    // Both RGB layouts are rewritten row by row into tightly packed 4-byte pixels. Only the input
    // stride differs, because of the padding.
    if (subtype == MEDIASUBTYPE_RGB24) {
        const size_t stride = static_cast<size_t>((width * 3 + 3) & ~3ull);
        for (ULONGLONG row = 0; row < height; ++row)
            qbILRowDib24ToRgba32(in + row * stride, out + row * width * 4, m_nWidth);
    } else if (subtype == MEDIASUBTYPE_ARGB32) {
        for (ULONGLONG row = 0; row < height; ++row)
            qbILRowDib32ToRgba32(in + row * width * 4, out + row * width * 4, m_nWidth);
    } else if (subtype == MEDIASUBTYPE_UYVY) {
        ULONG bytes = 0;
        // The byte layout already fits, so the data is copied as it is, limited to the smaller of
        // the image buffer and the checked sample size.
        image->GetBufferSize(&bytes);
        hr = qbILMemCopy(in, out, std::min<ULONG>(bytes, static_cast<ULONG>(needed)));
    } else {
        // V, U, Y, A bytes become U, Y, V, A and are converted into the image.
        IKQImage* temporary = nullptr;
        hr = qbILCreateAndAllocImage(IID_IKQImage, m_nWidth, m_nHeight, MFIF_RGBA_RAW_32, 0,
                                     reinterpret_cast<void**>(&temporary));
        if (FAILED(hr))
            return hr;
        void* raw = nullptr;
        temporary->GetPixels(&raw);
        hr = qbILMemCopy(in, raw, static_cast<ULONG>(needed));
        // Entry i names the source byte for channel i: 1, 2, 0, 3 picks U, Y, V, A out of V, U, Y,
        // A. The format is set after this reordering, so the conversion into the kept image sees
        // the channels in their new order.
        static const LONG kSources[4] = {1, 2, 0, 3};
        if (SUCCEEDED(hr))
            hr = qbILChannelSwitch(temporary, kSources);
        if (SUCCEEDED(hr))
            hr = temporary->SetFormat(MFIF_CbYCrA_8_4444);
        if (SUCCEEDED(hr))
            hr = qbILConvertImage(temporary, image, GUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
        temporary->Release();
    }
    return FAILED(hr) ? hr : S_OK;
}

// Splits interleaved input into one buffer per channel, converting to the sample type that the
// target object reports. The target must already have its layout and at least the given number of
// frames.
HRESULT CKQRenderer::FillAudio(IKQAudio* audio, ULONG frames, const BYTE* data)
{
    if (!data)
        return VFW_E_WRONG_STATE;
    if (!audio)
        return E_POINTER;
    WAVEFORMATEX input, output;
    if (!ReadWaveFormat(m_MediaType, input) || input.nChannels == 0)
        return VFW_E_INVALIDMEDIATYPE;
    if (audio->GetFormat(&output, sizeof output) < sizeof output)
        return E_UNEXPECTED;
    // The sample width comes from the block size, not from the bit count: 4 bytes per frame in
    // stereo give 2 bytes per sample.
    const int width = input.nBlockAlign / input.nChannels;
    const bool to16 = output.wFormatTag == WAVE_FORMAT_PCM;
    if (width < 1 || (to16 && width > 4))
        return E_INVALIDARG; // no conversion from this sample width
    const int readWidth = width > 4 ? 4 : width;
    const ULONG channels = output.nChannels;
    // More output channels than input channels would read past a frame, and a target with too few
    // frames would be overrun, so both are refused.
    if (channels == 0 || channels > input.nChannels || audio->GetCount() < frames)
        return E_INVALIDARG;
    int bufferCount = 0;
    void** buffers = audio->GetChannelBuffers(&bufferCount);
    if (!buffers || static_cast<ULONG>(bufferCount) < channels)
        return E_UNEXPECTED;
    const bool unsignedBytes = UnsignedBytes(m_MediaType, input);
    // The input stride is the output's channel count, as the input carries as many.
    const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(readWidth);
    // For 16-bit stereo in and out, channel 0 starts at byte 0 and channel 1 at byte 2, and both
    // advance by 4 bytes per frame.
    for (ULONG c = 0; c < channels; ++c) {
        const BYTE* in = data + static_cast<size_t>(c) * static_cast<size_t>(readWidth);
        if (to16) {
            auto* out = static_cast<short*>(buffers[c]);
            for (ULONG i = 0; i < frames; ++i, in += frameBytes)
                out[i] = To16(in, readWidth, unsignedBytes);
        } else {
            auto* out = static_cast<float*>(buffers[c]);
            for (ULONG i = 0; i < frames; ++i, in += frameBytes)
                out[i] = ToFloat(in, readWidth, unsignedBytes);
        }
    }
    return S_OK;
}

HRESULT CKQRenderer::GetCurrentImage(IKQImage* dst)
{
    if (!dst)
        return E_POINTER;
    CAutoLock hold(&m_ReceiveLock);
    if (!m_pImage)
        return VFW_E_WRONG_STATE;
    // The kept image is only read, so repeated calls give the same frame until Write replaces it
    // or CloseFile drops it.
    return qbILConvertImage(m_pImage, dst, GUID_NULL, qbILGetAllFlags(), nullptr, nullptr, QBIL_CHANNELS_ALL);
}

// Hands over the oldest collected audio and removes it from the collection. The frame count set in
// dst on entry is the number of frames wanted; if fewer are there, dst gets what there is and the
// call still succeeds.
HRESULT CKQRenderer::GetCurrentAudio(IKQAudio* dst)
{
    if (!dst)
        return E_POINTER;
    CAutoLock hold(&m_ReceiveLock);
    if (!m_pAudio || m_pAudio->GetCount() == 0)
        return VFW_E_WRONG_STATE;
    // Read before ConvertFrom, which may change the count of dst.
    const DWORD wanted = dst->GetCount();
    const DWORD collected = m_pAudio->GetCount();
    HRESULT hr = dst->ConvertFrom(m_pAudio, TRUE);
    if (FAILED(hr))
        return hr;
    if (dst->GetCount() > wanted)
        dst->SetCount(wanted);
    // What dst did not take stays at the front of the collection.
    const DWORD taken = std::min(wanted, collected);
    int channels = 0;
    void** buffers = m_pAudio->GetChannelBuffers(&channels);
    const DWORD left = collected - taken;
    // With 1500 frames collected and 1000 wanted, the last 500 move to the front of each channel.
    // The two ranges can overlap, hence memmove.
    for (int c = 0; buffers && c < channels; ++c) {
        auto* samples = static_cast<float*>(buffers[c]);
        std::memmove(samples, samples + taken, static_cast<size_t>(left) * sizeof(float));
    }
    m_pAudio->SetCount(left);
    return S_OK;
}

// ---- seeking --------------------------------------------------------------------

HRESULT CKQRenderer::GetPeerSeeking(IMediaSeeking** seeking)
{
    *seeking = nullptr;
    // Without a connection, or with a peer that offers no seeking, the result is E_NOTIMPL and a
    // null pointer. Callers here use the pointer at once and do not release it.
    CBasePin* peer = m_pPin->GetConnected();
    if (!peer)
        return E_NOTIMPL;
    *seeking = peer->GetSeeking();
    return *seeking ? S_OK : E_NOTIMPL;
}

// Expands to a declaration, a check and an open return statement, so it must be the last thing in
// a method and appear there once. Arguments are passed on unchecked; judging null pointers is left
// to the upstream object.
#define FORWARD_SEEKING(call)                                                                                          \
    IMediaSeeking* upstream = nullptr;                                                                                 \
    if (FAILED(GetPeerSeeking(&upstream)))                                                                             \
        return E_NOTIMPL;                                                                                              \
    return upstream->call

HRESULT CKQRenderer::GetCapabilities(DWORD* capabilities)
{
    FORWARD_SEEKING(GetCapabilities(capabilities));
}
HRESULT CKQRenderer::CheckCapabilities(DWORD* capabilities)
{
    FORWARD_SEEKING(CheckCapabilities(capabilities));
}
HRESULT CKQRenderer::IsFormatSupported(const GUID* format)
{
    FORWARD_SEEKING(IsFormatSupported(format));
}
HRESULT CKQRenderer::QueryPreferredFormat(GUID* format)
{
    FORWARD_SEEKING(QueryPreferredFormat(format));
}
HRESULT CKQRenderer::GetTimeFormat(GUID* format)
{
    FORWARD_SEEKING(GetTimeFormat(format));
}
HRESULT CKQRenderer::IsUsingTimeFormat(const GUID* format)
{
    FORWARD_SEEKING(IsUsingTimeFormat(format));
}
HRESULT CKQRenderer::SetTimeFormat(const GUID* format)
{
    FORWARD_SEEKING(SetTimeFormat(format));
}
HRESULT CKQRenderer::GetDuration(LONGLONG* duration)
{
    FORWARD_SEEKING(GetDuration(duration));
}
HRESULT CKQRenderer::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat)
{
    FORWARD_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT CKQRenderer::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    FORWARD_SEEKING(GetPositions(current, stop));
}
HRESULT CKQRenderer::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    FORWARD_SEEKING(GetAvailable(earliest, latest));
}
HRESULT CKQRenderer::GetRate(double* rate)
{
    FORWARD_SEEKING(GetRate(rate));
}
HRESULT CKQRenderer::GetPreroll(LONGLONG* preroll)
{
    FORWARD_SEEKING(GetPreroll(preroll));
}

HRESULT CKQRenderer::SetRate(double rate)
{
    // Checked before the upstream lookup, so a zero rate gives E_INVALIDARG even without a
    // connection.
    if (rate == 0.0)
        return E_INVALIDARG;
    FORWARD_SEEKING(SetRate(rate));
}

#undef FORWARD_SEEKING

// Answered from the renderer's own field, so it works unconnected. The value is the position last
// set; Write does not advance it as samples arrive.
HRESULT CKQRenderer::GetCurrentPosition(LONGLONG* current)
{
    if (!current)
        return E_POINTER;
    *current = m_rtCurrent;
    return S_OK;
}

HRESULT CKQRenderer::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    *stop = m_rtCurrent + m_rtStopOffset;
    return S_OK;
}

// Records the new range for Write and the position getters, then passes the caller's arguments on
// unchanged. Nothing is recorded when upstream cannot seek or a needed pointer is null.
HRESULT CKQRenderer::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    IMediaSeeking* upstream = nullptr;
    if (FAILED(GetPeerSeeking(&upstream)))
        return E_NOTIMPL;
    const DWORD currentBits = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
    const bool currentReturned = (currentFlags & AM_SEEKING_ReturnTime) != 0;
    const bool stopReturned = (stopFlags & AM_SEEKING_ReturnTime) != 0;
    if (((currentBits || currentReturned) && !current) || ((stopBits || stopReturned) && !stop))
        return E_POINTER;
    {
        // The filter lock covers just the update of the two fields and is released before the
        // upstream call, which may flush and restart the stream.
        CAutoLock hold(&m_FilterLock);
        // Taken before m_rtCurrent changes, because a relative stop counts from the old end. With
        // current 10000000 and offset 5000000, moving to 20000000 with a relative stop of 10000000
        // gives an offset of 5000000, so the stop is 25000000.
        const REFERENCE_TIME oldEnd = m_rtCurrent + m_rtStopOffset;
        if (currentBits == AM_SEEKING_AbsolutePositioning || currentReturned)
            m_rtCurrent = *current;
        else if (currentBits == AM_SEEKING_RelativePositioning)
            m_rtCurrent += *current;
        if (stopBits == AM_SEEKING_AbsolutePositioning || stopReturned)
            m_rtStopOffset = *stop - m_rtCurrent;
        else if (stopBits == AM_SEEKING_IncrementalPositioning)
            m_rtStopOffset = *stop;
        else if (stopBits == AM_SEEKING_RelativePositioning)
            m_rtStopOffset = *stop - m_rtCurrent + oldEnd;
    }
    // The event is reset before the source restarts: a frame the restarted
    // source delivers at once must not have its signal cleared afterwards.
    ResetEvent(m_hEvent);
    return upstream->SetPositions(current, currentFlags, stop, stopFlags);
}
