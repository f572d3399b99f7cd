// The picture and sound streams of an R3D clip.
#include "red/r3d_parser.h"

#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <kestral/pixel_format.h>
#include <oskel/oskel.h>
#include <tolm/tolm.h>
#include <zephal/lut.h>

#include "audio/audio_common.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace harlen {

namespace {

// The 16-bit range that video levels occupy.
constexpr float kVideoLow = 4099.94140625f;
// As the divisor's upper end this code becomes 1.0, while kVideoLow becomes 0.0.
constexpr float kVideoHigh = 60217.890625f;
// Three 16-bit words per pixel, 6 bytes, read by convertRgb16.
constexpr DWORD kLayoutRgb16 = 1;
// Four bytes per pixel, which copyBgra8 moves over unchanged.
constexpr DWORD kLayoutBgra8 = 2;

// Releases an image reference at the end of a scope.
struct ImageRef {
    // Stays null when ReadImage decodes straight into the caller's image, and then nothing is
    // released.
    IKQImage* p = nullptr;
    ~ImageRef()
    {
        if (p)
            p->Release();
    }
};

// Holds the decoding helper's lock and the decoded frame until the end of a scope.
struct DecodeHold {
    IKQRedProcessHelper* helper;
    // Handle of the decoded frame; a negative value means there is no frame to give back.
    LONG token = -1;
    // Locking in the constructor means that every early return from the enclosing scope also
    // unlocks.
    explicit DecodeHold(IKQRedProcessHelper* h) : helper(h) { helper->Lock(); }
    ~DecodeHold()
    {
        // The frame is given back while the lock is still held, and the unlock comes last.
        if (token >= 0)
            helper->ReleaseFrame(token);
        helper->Unlock();
    }
};

// Runs `rows(first, end)` over bands of rows on the machine's threads.
template <typename Rows> void inBands(LONG height, Rows rows)
{
    // At most one thread per row. The inner max keeps the upper bound at 1 for a height of 0,
    // since std::clamp is undefined when its upper bound lies below the lower one.
    const LONG threads =
        std::clamp<LONG>(static_cast<LONG>(CTolmMultiThreadingService::ThreadCount()), 1, std::max<LONG>(height, 1));
    // A single band runs on the calling thread; with height 0 the call covers no rows.
    if (threads <= 1) {
        rows(0, height);
        return;
    }
    std::vector<std::thread> workers;
    // Rounded up so that the bands cover all rows. With 10 rows and 4 threads the band is 3,
    // giving rows 0-2, 3-5, 6-8 and 9. Rounding can also leave fewer bands than threads: 9 rows on
    // 8 threads make 5 bands of at most 2.
    const LONG band = (height + threads - 1) / threads;
    for (LONG first = 0; first < height; first += band)
        workers.emplace_back(rows, first, std::min(height, first + band));
    // All workers must finish before returning: they read the decoded frame, which the caller
    // hands back to the helper soon afterwards.
    for (std::thread& worker : workers)
        worker.join();
}

// Expands packed 16-bit RGB to float RGBA. The target must already have its format and its size,
// because this function only checks them and writes pixels.
HRESULT convertRgb16(const std::uint8_t* decoded, IKQImage* target, LONG width, LONG height, bool videoLevels)
{
    GUID format{};
    target->GetFormat(&format);
    if (format != MFIF_RGBA_FLOAT)
        return E_INVALIDARG;
    void* pixels = nullptr;
    LONG rowBytes = 0;
    // A float RGBA pixel takes 16 bytes, so a 1920 pixel row needs at least 30720. The comparison
    // also turns away a negative row pitch, which the unsigned offset arithmetic below could not
    // handle.
    if (FAILED(target->GetPixels(&pixels)) || !pixels || FAILED(target->GetRowBytes(&rowBytes)) ||
        rowBytes < width * 16)
        return E_INVALIDARG;
    const float low = videoLevels ? kVideoLow : 0.0f;
    // With video levels the divisor is 60217.89 - 4099.94 = 56117.95. Nothing is clamped: code
    // 65535 becomes about 1.095 and code 0 about -0.073. With full range, 0 and 65535 map to 0.0
    // and 1.0.
    const float scale = 1.0f / ((videoLevels ? kVideoHigh : 65535.0f) - low);
    auto* out = static_cast<std::uint8_t*>(pixels);
    inBands(height, [=](LONG first, LONG end) {
        for (LONG y = first; y < end; ++y) {
            // Decoded rows follow each other without padding, whereas target rows are rowBytes
            // apart. Widening y first keeps the offset out of 32-bit arithmetic.
            const std::uint8_t* in = decoded + static_cast<std::size_t>(y) * width * 6;
            auto* row = reinterpret_cast<float*>(out + static_cast<std::size_t>(y) * rowBytes);
            for (LONG x = 0; x < width; ++x, in += 6) {
                for (int c = 0; c < 3; ++c) {
                    std::uint16_t v = 0;
                    // memcpy reads the word without assuming that the byte pointer is aligned for
                    // 16-bit access.
                    std::memcpy(&v, in + 2 * c, 2);
                    row[4 * x + c] = (static_cast<float>(v) - low) * scale;
                }
                // The decoded data has no alpha, so each pixel is made opaque.
                row[4 * x + 3] = 1.0f;
            }
        }
    });
    return S_OK;
}

// Used for the 8-bit 4:2:2 path, where the final conversion to the caller's format starts from
// bytes and no level scaling is done here.
HRESULT copyBgra8(const std::uint8_t* decoded, IKQImage* target, LONG width, LONG height)
{
    GUID format{};
    target->GetFormat(&format);
    if (format != MFIF_BGRA_RAW_32_VIDEO)
        return E_INVALIDARG;
    void* pixels = nullptr;
    LONG rowBytes = 0;
    if (FAILED(target->GetPixels(&pixels)) || !pixels || FAILED(target->GetRowBytes(&rowBytes)) || rowBytes < width * 4)
        return E_INVALIDARG;
    auto* out = static_cast<std::uint8_t*>(pixels);
    // Rows are copied one by one because the target's pitch may exceed width * 4; any padding
    // bytes are left as they were.
    inBands(height, [=](LONG first, LONG end) {
        for (LONG y = first; y < end; ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * rowBytes, decoded + static_cast<std::size_t>(y) * width * 4,
                        static_cast<std::size_t>(width) * 4);
    });
    return S_OK;
}

} // namespace

// ---- picture stream

CKQImageStreamParserR3D::CKQImageStreamParserR3D(CKQMediaFileParserR3D* owner) : m_owner(owner)
{
    // The result is not reported from here; ReadImage tests m_helper and answers E_UNEXPECTED when
    // there is none.
    KQQueryGenericObject(CLSID_KQRedProcessHelper, IID_IKQRedProcessHelper, reinterpret_cast<void**>(&m_helper));
}

CKQImageStreamParserR3D::~CKQImageStreamParserR3D()
{
    if (m_helper)
        m_helper->Release();
}

STDMETHODIMP CKQImageStreamParserR3D::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKQImageStreamParser) {
        *out = static_cast<IKQImageStreamParser*>(this);
        AddRef();
        return S_OK;
    }
    // Anything but the stream's own interface is asked of the file parser, which also holds the
    // shared reference count.
    return m_owner->QueryInterface(riid, out);
}

STDMETHODIMP_(ULONG) CKQImageStreamParserR3D::AddRef()
{
    return static_cast<IKQMediaFileParser*>(m_owner)->AddRef();
}

STDMETHODIMP_(ULONG) CKQImageStreamParserR3D::Release()
{
    // This may drop the last reference to the file parser, so no member may be touched after the
    // call.
    return static_cast<IKQMediaFileParser*>(m_owner)->Release();
}

HRESULT CKQImageStreamParserR3D::Init(r3dkit::ClipObject* clip, double frameRate)
{
    if (!clip)
        return E_POINTER;
    // Has to be set before RefreshDecodedSize below, which would otherwise store a size of 0 by 0.
    m_clip = clip;
    m_format = tagKQImageStreamFormat{};
    m_format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    // The count is a size_t in the kit and a LONG in the format; the cap keeps a huge count from
    // turning negative.
    m_format.frames = static_cast<LONG>(std::min<std::size_t>(clip->VideoFrameCount(), 0x7FFFFFFF));
    m_format.components = 4;
    m_format.bitsPerPixel = 64;
    m_format.layout = 1;
    m_format.hasAlpha = 0;
    m_format.frameRate = frameRate;
    // Remains -1.0 when the clip offers no usable pixel_aspect_ratio item.
    m_format.pixelAspect = -1.0;
    double aspect = 0.0;
    if (m_owner->GetMetadataType(L"pixel_aspect_ratio") == 0 &&
        m_owner->GetMetadataFloat(L"pixel_aspect_ratio", &aspect) == S_OK)
        m_format.pixelAspect = aspect;
    m_format.writerValue = 2;
    RefreshDecodedSize();
    return S_OK;
}

void CKQImageStreamParserR3D::DecodedSize(ULONG* width, ULONG* height) const
{
    int shift = 0;
    // EffectiveMode is called here for the shift alone; ReadImage uses the same call for the mode
    // as well, so both arrive at the same size.
    red::EffectiveMode(m_mode, red::ModeOfResolution(m_owner->DecodeSettings().resolution), &shift);
    // Without a clip both sizes are 0. The shift drops remainders: 4095 at shift 1 gives 2047.
    const std::size_t w = m_clip ? m_clip->Width() : 0;
    const std::size_t h = m_clip ? m_clip->Height() : 0;
    *width = static_cast<ULONG>(std::min<std::size_t>(w >> shift, 0x7FFFFFFF));
    *height = static_cast<ULONG>(std::min<std::size_t>(h >> shift, 0x7FFFFFFF));
}

void CKQImageStreamParserR3D::RefreshDecodedSize()
{
    ULONG width = 0, height = 0;
    DecodedSize(&width, &height);
    m_format.width = static_cast<LONG>(width);
    m_format.height = static_cast<LONG>(height);
}

// Picks a decode layout from the caller's format, decodes under the helper's lock, copies the
// pixels out, applies the preset table to RGB pictures and finally converts when a work image was
// needed. Float RGBA and unset formats are decoded directly into the caller's image.
STDMETHODIMP CKQImageStreamParserR3D::ReadImage(IKQImage* image, LONG frame)
{
    if (!image || !m_clip)
        return E_POINTER;
    // The sign is tested before the cast, which would turn a negative frame into a huge index.
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_clip->VideoFrameCount())
        return E_INVALIDARG;
    if (!m_helper)
        return E_UNEXPECTED;

    GUID format{};
    image->GetFormat(&format);
    HRESULT hr = S_OK;
    ImageRef work;
    IKQImage* target = image;
    DWORD layout = kLayoutRgb16;
    // An image without a format is given float RGBA, and the local copy is updated too because the
    // later tests depend on it.
    if (format == VEMTUID_NULL) {
        if (FAILED(hr = image->SetFormat(MFIF_RGBA_FLOAT)))
            return hr;
        format = MFIF_RGBA_FLOAT;
    } else if (format != MFIF_RGBA_FLOAT) {
        if (FAILED(hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&work.p))))
            return hr;
        GUID workFormat = MFIF_RGBA_FLOAT;
        // 8-bit 4:2:2 targets start from BGRA bytes; other formats go through a float RGBA work
        // image.
        if (vemtIsFormat8BitYCC422(format)) {
            layout = kLayoutBgra8;
            workFormat = MFIF_BGRA_RAW_32_VIDEO;
        }
        if (FAILED(hr = work.p->SetFormat(workFormat)))
            return hr;
        target = work.p;
    }

    const tagKQRedDecodeSettings& settings = m_owner->DecodeSettings();
    int shift = 0;
    const DWORD mode = red::EffectiveMode(m_mode, red::ModeOfResolution(settings.resolution), &shift);
    const auto width = static_cast<LONG>(std::min<std::size_t>(m_clip->Width() >> shift, 0x7FFFFFFF));
    const auto height = static_cast<LONG>(std::min<std::size_t>(m_clip->Height() >> shift, 0x7FFFFFFF));
    // -1 in the settings means that no ISO was chosen: the clip's own iso item is used, and
    // red::kDefaultIso if that is absent or not numeric.
    LONG iso = settings.values.iso;
    if (iso == -1)
        iso = m_owner->IntegerItem(L"iso", red::kDefaultIso);
    const tagKQRedInstruct request =
        red::FrameRequest(settings, m_owner->Path(), frame, mode, layout, m_owner->Prefetch(), iso);

    {
        // The decoded memory belongs to the helper, so the hold spans the copy into the target. It
        // ends before the table and the final conversion, which work on copied pixels and need no
        // lock.
        DecodeHold hold(m_helper);
        void* decoded = nullptr;
        // Stored in the hold before it is tested, so a valid token that comes with a null pointer
        // is still released.
        hold.token = m_helper->DecodeFrame(&request, &decoded);
        if (hold.token < 0 || !decoded)
            return E_UNEXPECTED;
        // A decoder program that cannot decode (no R3D decoder installed) answers with the
        // marker "NODECODE" in place of pixels; that is a failed read, never a picture.
        if (std::memcmp(decoded, "NODECODE", 8) == 0)
            return E_FAIL;
        // Allocation waits until the decode has succeeded, so a failed decode does not resize the
        // caller's image.
        if (FAILED(hr = target->Allocate(width, height)))
            return hr;
        const auto* bytes = static_cast<const std::uint8_t*>(decoded);
        // For YCC targets the decoded codes are scaled from the video range; for others the full
        // 16-bit range is used.
        hr = layout == kLayoutBgra8 ? copyBgra8(bytes, target, width, height)
                                    : convertRgb16(bytes, target, width, height, vemtIsFormatYCC(format) != 0);
    }
    if (FAILED(hr))
        return hr;

    // The test is on the caller's format, not the target's: the work image holds RGB even when the
    // caller wants YCC.
    if (vemtIsFormatRGB(format)) {
        ZMBPtr<ILUT> lut;
        if (FAILED(hr = KQGetPresetLUT(static_cast<LutPreset>(0), lut)))
            return hr;
        if (lut) {
            _zmbUID uid{};
            lut->GetUID(&uid);
            GUID id{};
            // The two identifier types differ, so the bytes are copied across instead of being
            // cast.
            std::memcpy(&id, &uid, sizeof id);
            m_owner->SetLutId(id);
        }
        IKQImage* inPlace = target;
        if (FAILED(hr = KQLUTHelperApplyForwardLut(lut, target, &inPlace)))
            return hr;
    }
    // Without a work image the pixels are already in the caller's picture and no conversion is
    // due.
    if (work.p) {
        // The caller's picture takes the decoded size before the conversion fills it.
        if (FAILED(hr = image->Allocate(width, height)))
            return hr;
        hr = CTolmMultiThreadingService::qbILConvertImageTolm(work.p, image, format, qbILGetAllFlags(), nullptr,
                                                              nullptr, QBIL_CHANNELS_ALL);
    }
    return hr;
}

STDMETHODIMP CKQImageStreamParserR3D::WriteImage(IKQImage* image, LONG)
{
    return image ? E_NOTIMPL : E_POINTER;
}

STDMETHODIMP CKQImageStreamParserR3D::SetOption(ULONG option, BOOL value)
{
    if (option != 0)
        return E_NOTIMPL;
    m_option = value != 0;
    return S_OK;
}

// ---- sound stream

void CKQAudioStreamParserR3D::FreeBlock::operator()(std::uint8_t* p) const
{
    std::free(p);
}

CKQAudioStreamParserR3D::CKQAudioStreamParserR3D(CKQMediaFileParserR3D* owner) : m_owner(owner)
{
}

STDMETHODIMP CKQAudioStreamParserR3D::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKQAudioStreamParser) {
        *out = static_cast<IKQAudioStreamParser*>(this);
        AddRef();
        return S_OK;
    }
    return m_owner->QueryInterface(riid, out);
}

STDMETHODIMP_(ULONG) CKQAudioStreamParserR3D::AddRef()
{
    return static_cast<IKQMediaFileParser*>(m_owner)->AddRef();
}

STDMETHODIMP_(ULONG) CKQAudioStreamParserR3D::Release()
{
    return static_cast<IKQMediaFileParser*>(m_owner)->Release();
}

HRESULT CKQAudioStreamParserR3D::Init(r3dkit::ClipObject* clip, std::size_t blocks, std::size_t bufferSize,
                                      double frameRate)
{
    if (!clip)
        return E_POINTER;
    m_clip = clip;
    // A clip without a channel_mask item yields 0, hence no channels, and Init fails below.
    m_channelMask = static_cast<DWORD>(m_owner->IntegerItem(L"channel_mask", 0));
    const LONG rate = m_owner->IntegerItem(L"samplerate", 48000);
    const LONG sampleSize = m_owner->IntegerItem(L"sample_size", 24);
    // Counts the set bits among the lowest four: 0x3 gives 2 channels, 0xF gives 4.
    const int channels = std::popcount(m_channelMask & 0xFu);
    // Writing the rate test as a negation also rejects NaN, which would pass a plain frameRate <=
    // 0.0. The division further down relies on it.
    if (channels == 0 || rate <= 0 || rate > 1000000 || sampleSize <= 0 || sampleSize > 32 || !(frameRate > 0.0))
        return E_UNEXPECTED;
    // The block walk indexes blocks with 32-bit numbers and keeps a size per block.
    if (blocks > 0x7FFFFFFF || bufferSize == 0 || bufferSize > 0x7FFFFE00)
        return E_UNEXPECTED;
    m_blockCount = blocks;
    m_bufferSize = bufferSize;
    // No size is known yet, so the first walk has to read each block it passes.
    m_blockBytes.assign(blocks, -1);
    m_bufferBlock = -1;
    m_bufferStart = 0;
    // Sound length follows the picture: 48000 Hz, 240 frames at 24 per second give 480000 samples.
    // At 23.976, 100 frames give 200200.2, rounded to 200200.
    const double samples = static_cast<double>(rate) * static_cast<double>(clip->VideoFrameCount()) / frameRate;
    m_samples = static_cast<LONGLONG>(std::floor(samples + 0.5));

    m_wave = WAVEFORMATEXTENSIBLE{};
    m_wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    m_wave.Format.nChannels = static_cast<WORD>(channels);
    m_wave.Format.nSamplesPerSec = static_cast<DWORD>(rate);
    // Two channels of 24 bits give 6 bytes, and 288000 bytes per second at 48000 Hz. The blocks
    // themselves are stepped through at 4 bytes per sample, so this value must not be used to
    // address them.
    m_wave.Format.nBlockAlign = static_cast<WORD>(channels * sampleSize / 8);
    m_wave.Format.nAvgBytesPerSec = static_cast<DWORD>(rate) * m_wave.Format.nBlockAlign;
    m_wave.Format.wBitsPerSample = static_cast<WORD>(sampleSize);
    // The bytes that follow the basic WAVEFORMATEX part: 2 for the sample union, 4 for the channel
    // mask and 16 for the subformat.
    m_wave.Format.cbSize = 22;
    m_wave.wValidBitsPerSample = static_cast<WORD>(sampleSize);
    m_wave.dwChannelMask = 0;
    m_wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return S_OK;
}

// Clearing m_clip makes ReadSamples answer E_UNEXPECTED, and GetLength reports 0 from here on.
void CKQAudioStreamParserR3D::Reset()
{
    m_buffer.reset();
    m_bufferSize = 0;
    m_blockCount = 0;
    m_blockBytes.clear();
    m_bufferBlock = -1;
    m_bufferStart = 0;
    m_samples = 0;
    m_wave = WAVEFORMATEXTENSIBLE{};
    m_clip = nullptr;
}

STDMETHODIMP CKQAudioStreamParserR3D::GetFormat(void* buffer, LONG* size)
{
    if (!size)
        return E_POINTER;
    return CopyFormatOut(&m_wave, static_cast<LONG>(sizeof m_wave), buffer, size);
}

STDMETHODIMP CKQAudioStreamParserR3D::GetLength(LONGLONG* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_samples;
    return S_OK;
}

// Needs an allocated buffer and a block number below m_blockCount; FindSample sees to both.
bool CKQAudioStreamParserR3D::ReadBlock(std::size_t block)
{
    std::size_t bytes = 0;
    if (m_clip->ReadAudioBlock(block, m_buffer.get(), m_bufferSize, &bytes) != 0 || bytes == 0 ||
        bytes > m_bufferSize) {
        // The failed read may have overwritten part of the buffer, so the block held before can no
        // longer be served from it.
        m_bufferBlock = -1;
        return false;
    }
    // Fits in 32 bits because Init limits the buffer size and larger counts were rejected above.
    m_blockBytes[block] = static_cast<std::int32_t>(bytes);
    m_bufferBlock = static_cast<LONG>(block);
    return true;
}

// Blocks vary in size, so the position of a sample is found by adding up sizes from a known start.
// The returned address points into the shared buffer and holds only until the next block is read.
const std::uint8_t* CKQAudioStreamParserR3D::FindSample(LONGLONG s, std::size_t* left)
{
    if (!m_buffer) {
        // std::aligned_alloc expects the size to be a multiple of the alignment, here 512 bytes.
        m_buffer.reset(static_cast<std::uint8_t*>(std::aligned_alloc(512, m_bufferSize)));
        if (!m_buffer)
            return nullptr;
    }
    const std::size_t frameBytes = static_cast<std::size_t>(m_wave.Format.nChannels) * 4;
    std::size_t block = 0;
    LONGLONG start = 0;
    // Reading forward resumes at the buffered block. A sample before it restarts the walk at block
    // 0, where the remembered sizes spare most of the reads.
    if (m_bufferBlock >= 0 && s >= m_bufferStart) {
        block = static_cast<std::size_t>(m_bufferBlock);
        start = m_bufferStart;
    }
    for (; block < m_blockCount; ++block) {
        // The size of a block is learned by reading it, so a first jump far into the clip reads
        // the unknown blocks on the way.
        if (m_blockBytes[block] < 0) {
            if (!ReadBlock(block))
                return nullptr;
            m_bufferStart = start;
        }
        // Whole sample frames only: 8192 bytes with 2 channels are 8192 / 8 = 1024 samples, and a
        // trailing partial frame is ignored.
        const auto samples = static_cast<LONGLONG>(static_cast<std::size_t>(m_blockBytes[block]) / frameBytes);
        if (s < start + samples) {
            // The size was known from earlier but the buffer holds another block, as after a step
            // backwards, so the data is read again.
            if (m_bufferBlock != static_cast<LONG>(block)) {
                if (!ReadBlock(block))
                    return nullptr;
                m_bufferStart = start;
            }
            *left = static_cast<std::size_t>(start + samples - s);
            // For a block of 1024 samples starting at 1024 and 8-byte frames, sample 1500 lies at
            // byte 476 * 8 = 3808, with 548 samples left.
            return m_buffer.get() + static_cast<std::size_t>(s - start) * frameBytes;
        }
        start += samples;
    }
    return nullptr;
}

STDMETHODIMP CKQAudioStreamParserR3D::ReadSamples(IKQAudio* buffer, LONGLONG first, ULONG* count)
{
    if (!buffer || !count)
        return E_POINTER;
    if (first < 0 || *count == 0)
        return E_INVALIDARG;
    if (!m_clip)
        return E_UNEXPECTED;
    const ULONG channels = m_wave.Format.nChannels;
    HRESULT hr = buffer->SetLayout(m_wave.Format.wFormatTag, channels, m_wave.Format.nSamplesPerSec);
    if (FAILED(hr))
        return hr;
    // Failures past this point clear both the buffer's count and the caller's, so no stale length
    // is left behind.
    auto fail = [&](HRESULT code) {
        buffer->SetCount(0);
        *count = 0;
        return code;
    };
    // Trims the request to the stream: from 479900, 1000 samples of a 480000 sample clip become
    // 100.
    const LONGLONG end = std::min<LONGLONG>(first + *count, m_samples);
    // Starting at or beyond the end is answered with S_FALSE and zero samples, not with an error
    // code.
    if (first >= end)
        return fail(S_FALSE);
    const auto span = static_cast<ULONG>(end - first);
    if (FAILED(hr = buffer->SetCount(span)))
        return fail(hr);
    int planes = 0;
    void** arrays = buffer->GetChannelBuffers(&planes);
    if (!arrays || static_cast<ULONG>(planes) < channels)
        return fail(E_UNEXPECTED);

    ULONG copied = 0;
    // One pass per block touched. FindSample gives at most the rest of a block, so a request that
    // crosses a boundary takes several passes.
    while (copied < span) {
        std::size_t left = 0;
        const std::uint8_t* at = FindSample(first + copied, &left);
        if (!at)
            break;
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(left, span - copied));
        for (ULONG i = 0; i < n; ++i) {
            for (ULONG c = 0; c < channels; ++c, at += 4) {
                // Samples are stored as 32-bit big-endian integers; assembling them by shifts
                // works on any host byte order.
                const auto bits = static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
                                  static_cast<std::uint32_t>(at[2]) << 8 | at[3];
                // Divides by 2^31, so 0x40000000 becomes 0.5 and 0x80000000 becomes -1.0. Channels
                // are interleaved in the block and split into their planes here.
                static_cast<float*>(arrays[c])[copied + i] =
                    static_cast<float>(static_cast<std::int32_t>(bits)) * (1.0f / 2147483648.0f);
            }
        }
        copied += n;
    }
    // A block that could not be read ends the call with what was copied; the
    // caller is never told of samples it did not get.
    if (copied == 0)
        return fail(E_FAIL);
    // The buffer was sized for the full span, so a short read has to shrink it to match the
    // returned count.
    if (copied < span && FAILED(hr = buffer->SetCount(copied)))
        return fail(hr);
    *count = copied;
    return S_OK;
}

} // namespace harlen
