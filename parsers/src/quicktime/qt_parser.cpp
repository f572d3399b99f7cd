#include "quicktime/qt_parser.h"

#include "quicktime/qt_manager.h"
#include "quicktime/qt_pixels.h"
#include "quicktime/qt_protocol.h"

#include <corbel/generic_objects.h>
#include <harlen/frame_limits.h>
#include <harlen/image_stream_options.h>
#include <harlen/qt_decoder_failure.h>
#include <kestral/colour_model.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>

#include <platform/heap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace harlen {

namespace {

// What the chosen compression does to the stream.
constexpr HRESULT KQ_S_QT_DROPS_ALPHA = static_cast<HRESULT>(0x562E4401u);
constexpr HRESULT KQ_S_QT_CHANGES_RATE = static_cast<HRESULT>(0x562E4402u);
constexpr HRESULT KQ_S_QT_CHANGES_RATE_DROPS_ALPHA = static_cast<HRESULT>(0x562E4403u);

bool isYccModel(vemtColorModel model)
{
    return model == VEMT_CM_YCC || model == VEMT_CM_YCC709;
}

} // namespace

void QTTimecodeRateFraction(double rate, LONG* numerator, LONG* denominator)
{
    if (rate == std::floor(rate)) {
        *numerator = static_cast<LONG>(rate);
        *denominator = 1;
    } else if (std::round(rate * 1001.0) / 1001.0 == rate) {
        *numerator = static_cast<LONG>(std::round(rate * 1001.0));
        *denominator = 1001;
    } else {
        *numerator = static_cast<LONG>(std::round(rate * 1000.0));
        *denominator = 1000;
    }
}

CKQMediaFileParserQT::CKQMediaFileParserQT() : RefCounted(0)
{
    KQQueryGenericObject(CLSID_KQQTManager, IID_IKQQTParser, reinterpret_cast<void**>(&m_manager));
}

CKQMediaFileParserQT::~CKQMediaFileParserQT()
{
    Close();
    if (m_manager)
        m_manager->Release();
}

STDMETHODIMP CKQMediaFileParserQT::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKQMediaFileParser)
        *out = static_cast<IKQMediaFileParser*>(this);
    else if (iid == IID_IKQParserSourceInfo)
        *out = static_cast<IKQParserSourceInfo*>(this);
    else if (iid == IID_IKQSoundPlacement)
        *out = static_cast<IKQSoundPlacement*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

IKQQTParser* CKQMediaFileParserQT::Manager()
{
    if (!m_manager)
        KQQueryGenericObject(CLSID_KQQTManager, IID_IKQQTParser, reinterpret_cast<void**>(&m_manager));
    return m_manager;
}

STDMETHODIMP CKQMediaFileParserQT::Open(LPCWSTR path, ULONG mode, ULONG)
{
    return OpenFile(path, mode);
}

STDMETHODIMP CKQMediaFileParserQT::OpenFileList(IKQFileList* list, ULONG)
{
    return list ? E_NOTIMPL : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserQT::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!Manager()) {
        // A reader that could not start says why, not that the movie is damaged.
        if (const std::wstring why = MovieReaderStartFailure(); !why.empty())
            SayWhyRefused(why);
        return E_FAIL;
    }
    if (!path)
        return E_POINTER;
    if (m_movie)
        Close();
    mode &= KQ_OPEN_FLAGS_MASK;
    if (mode == KQ_OPEN_READ)
        return openForReading(path);
    if (mode == KQ_OPEN_WRITE)
        return openForWriting(path);
    return E_INVALIDARG;
}

HRESULT CKQMediaFileParserQT::openForReading(LPCWSTR path)
{
    LONG video = 0, audio = 0;
    HRESULT hr = m_manager->OpenMovie(path, &video, &audio, &m_movie);
    if (FAILED(hr)) {
        m_movie = 0;
        return hr;
    }
    m_mode = KQ_OPEN_READ;
    for (LONG t = 0; t < video && SUCCEEDED(hr); ++t) {
        auto stream = std::make_unique<CKQImageStreamParserQT>(this, t);
        hr = m_manager->GetVideoFormat(m_movie, t, &stream->m_format);
        m_video.push_back(std::move(stream));
    }
    for (LONG t = 0; t < audio && SUCCEEDED(hr); ++t) {
        auto stream = std::make_unique<CKQAudioStreamParserQT>(this, t);
        hr = m_manager->GetAudioFormat(m_movie, t, &stream->m_format, &stream->m_samples);
        // A track no decoder reads stays in its place, so that the tracks keep their
        // numbers; its format's answer names it to the clip that leaves it out.
        if (hr == harlen::KQ_E_SOUND_NOT_DECODED) {
            stream->m_notDecoded = harlen::TakeWhyRefused();
            hr = S_OK;
        }
        if (SUCCEEDED(hr))
            hr = m_manager->GetAudioLead(m_movie, t, &stream->m_lead);
        m_audio.push_back(std::move(stream));
    }
    if (FAILED(hr))
        Close();
    return hr;
}

HRESULT CKQMediaFileParserQT::openForWriting(LPCWSTR path)
{
    if (m_video.empty() && m_audio.empty())
        return E_UNEXPECTED;
    double rate = !m_video.empty() ? m_video[0]->m_format.frameRate : m_audio[0]->m_format.Format.nSamplesPerSec;
    HRESULT hr = m_manager->CreateMovie(path, rate, static_cast<LONG>(m_video.size()),
                                        static_cast<LONG>(m_audio.size()), &m_movie);
    if (FAILED(hr)) {
        m_movie = 0;
        Close();
        return hr;
    }
    m_mode = KQ_OPEN_WRITE;
    for (auto& stream : m_video) {
        stream->m_pixelFormat = 0;
        m_manager->SetVideoFormat(m_movie, stream->Track(), &stream->m_format);
    }
    for (auto& stream : m_audio)
        if (FAILED(hr = m_manager->SetAudioFormat(m_movie, stream->Track(), &stream->m_format.Format)))
            break;
    if (SUCCEEDED(hr) && !m_settings.empty())
        hr = m_manager->SetExportSettings(m_movie, m_settings.data(), static_cast<ULONG>(m_settings.size()));
    if (FAILED(hr))
        Close();
    return hr;
}

STDMETHODIMP CKQMediaFileParserQT::Close()
{
    if (!m_movie) {
        retireStreams();
        m_ranges.clear();
        m_mode = 0;
        return S_FALSE;
    }
    if (m_mode == KQ_OPEN_WRITE && !m_ranges.empty() && m_manager) {
        const CKQTime& start = m_ranges.front().GetStart();
        int h = 0, m = 0, s = 0, f = 0;
        start.GetTimecode(h, m, s, f);
        LONG numerator = 0, denominator = 1;
        QTTimecodeRateFraction(start.GetTicksPerSecond(), &numerator, &denominator);
        m_manager->SetTimecode(m_movie, h, m, s, f, numerator, denominator, start.IsDropFrame() ? 1 : 0);
    }
    HRESULT hr = m_manager ? m_manager->CloseMovie(m_movie) : E_FAIL;
    retireStreams();
    m_ranges.clear();
    m_settings.clear();
    m_mode = 0;
    m_movie = 0;
    return hr;
}

void CKQMediaFileParserQT::retireStreams()
{
    // A client may still hold a stream face: the object lives on with the file
    // parser and answers E_UNEXPECTED until the file parser goes.
    for (auto& stream : m_video)
        m_retiredVideo.push_back(std::move(stream));
    for (auto& stream : m_audio)
        m_retiredAudio.push_back(std::move(stream));
    m_video.clear();
    m_audio.clear();
}

STDMETHODIMP CKQMediaFileParserQT::CanOpen(LPCWSTR path)
{
    return path ? S_OK : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserQT::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    if (!m_movie)
        return E_UNEXPECTED;
    *present = type == KQ_STREAM_IMAGE   ? static_cast<BOOL>(m_video.size())
               : type == KQ_STREAM_AUDIO ? static_cast<BOOL>(m_audio.size())
                                         : 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserQT::SetStreamFormat(ULONG type, ULONG count, void* format)
{
    if (!Manager())
        return E_FAIL;
    if (!format)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    if (m_movie)
        return E_ACCESSDENIED;
    if (type == KQ_STREAM_IMAGE) {
        auto* records = static_cast<const tagKQImageStreamFormat*>(format);
        for (ULONG i = 0; i < count; ++i)
            if (records[i].size != KQ_IMAGE_STREAM_FORMAT_SIZE)
                return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            auto stream = std::make_unique<CKQImageStreamParserQT>(this, static_cast<LONG>(m_video.size()));
            stream->m_format = records[i];
            m_video.push_back(std::move(stream));
        }
    } else if (type == KQ_STREAM_AUDIO) {
        // Holders are walked as records, whatever the width of their format pointer.
        auto* holders = static_cast<const tagKQAudioStreamFormat*>(format);
        for (ULONG i = 0; i < count; ++i)
            if (holders[i].size != KQ_AUDIO_STREAM_FORMAT_SIZE || !holders[i].format)
                return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            auto stream = std::make_unique<CKQAudioStreamParserQT>(this, static_cast<LONG>(m_audio.size()));
            const WAVEFORMATEX* wave = holders[i].format;
            stream->m_format.Format = *wave;
            if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize == 22) {
                const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave);
                stream->m_format.wValidBitsPerSample = ext->wValidBitsPerSample;
                stream->m_format.dwChannelMask = ext->dwChannelMask;
                stream->m_format.SubFormat = ext->SubFormat;
            } else {
                stream->m_format.Format.cbSize = 0;
            }
            m_audio.push_back(std::move(stream));
        }
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserQT::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (!format)
        return E_POINTER;
    if (!m_movie)
        return E_UNEXPECTED;
    if (type == KQ_STREAM_IMAGE) {
        auto* record = static_cast<tagKQImageStreamFormat*>(format);
        if (record->size != KQ_IMAGE_STREAM_FORMAT_SIZE || index >= m_video.size())
            return E_INVALIDARG;
        *record = m_video[index]->m_format;
        return S_OK;
    }
    auto* holder = static_cast<tagKQAudioStreamFormat*>(format);
    if (holder->size != KQ_AUDIO_STREAM_FORMAT_SIZE || !holder->format || index >= m_audio.size())
        return E_INVALIDARG;
    const WAVEFORMATEXTENSIBLE& track = m_audio[index]->m_format;
    WAVEFORMATEX* out = holder->format;
    const WORD callerExtra = out->cbSize;
    const std::size_t extra = std::min<std::size_t>({callerExtra, track.Format.cbSize, 22});
    std::memcpy(out, &track, sizeof(WAVEFORMATEX) + extra);
    out->cbSize = static_cast<WORD>(extra);
    if (callerExtra == 0 && track.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && track.Format.cbSize > 21) {
        out->cbSize = 0;
        out->wFormatTag = static_cast<WORD>(track.SubFormat.Data1 & 0xFFFF);
    }
    if (!m_audio[index]->m_notDecoded.empty()) {
        harlen::SayWhyRefused(m_audio[index]->m_notDecoded);
        return harlen::KQ_E_SOUND_NOT_DECODED;
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserQT::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_movie)
        return E_UNEXPECTED;
    if (type == KQ_STREAM_IMAGE && index < m_video.size())
        return m_video[index]->QueryInterface(riid, out);
    if (type == KQ_STREAM_AUDIO && index < m_audio.size())
        return m_audio[index]->QueryInterface(riid, out);
    return E_INVALIDARG;
}

STDMETHODIMP CKQMediaFileParserQT::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    if (type == KQ_STREAM_IMAGE)
        *capabilities = mode == 2 ? 0x1A3 : 0x183;
    else if (type == KQ_STREAM_AUDIO)
        *capabilities = mode == 1 ? 3 : 1;
    else
        *capabilities = 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserQT::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!Manager())
        return E_FAIL;
    if (!blob || !size)
        return E_POINTER;
    if (m_video.empty())
        return E_UNEXPECTED;
    const tagKQImageStreamFormat& format = m_video[0]->m_format;
    LONG flag = 0;
    double rate = 1.0;
    wchar_t name[260] = {};
    HRESULT hr = m_manager->EditExportSettings(m_movie, &format, blob, size, &flag, &rate, name, 260);
    if (hr != S_OK)
        return hr;
    m_compressionName = name;
    const auto* bytes = static_cast<const std::uint8_t*>(*blob);
    m_settings.assign(bytes, bytes + (bytes ? *size : 0));
    const bool sameRate = std::round(rate * 100.0) == std::round(format.frameRate * 100.0);
    const bool dropsAlpha = format.hasAlpha && flag == 0;
    if (sameRate)
        return dropsAlpha ? KQ_S_QT_DROPS_ALPHA : S_OK;
    return dropsAlpha ? KQ_S_QT_CHANGES_RATE_DROPS_ALPHA : KQ_S_QT_CHANGES_RATE;
}

STDMETHODIMP CKQMediaFileParserQT::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    m_settings.assign(bytes, bytes + size);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserQT::GetCompressionName(LPWSTR buffer, LONG length)
{
    if (!buffer)
        return E_POINTER;
    if (length <= 0)
        return S_OK;
    std::size_t n = std::min<std::size_t>({m_compressionName.size(), 259, static_cast<std::size_t>(length - 1)});
    std::wmemcpy(buffer, m_compressionName.data(), n);
    buffer[n] = 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserQT::GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                                               BYTE* dropFrame)
{
    if (!hours || !minutes || !seconds || !frames || !rate || !dropFrame)
        return E_POINTER;
    if (!Manager())
        return E_FAIL;
    LONG drop = 0;
    HRESULT hr = m_manager->GetTimecode(m_movie, hours, minutes, seconds, frames, rate, &drop);
    if (FAILED(hr))
        return hr;
    *dropFrame = drop ? 1 : 0;
    if (*rate == -1.0 && !m_video.empty())
        *rate = m_video[0]->m_format.frameRate;
    return hr;
}

STDMETHODIMP CKQMediaFileParserQT::GetSourceName(LONG length, LPWSTR buffer)
{
    if (!buffer)
        return E_POINTER;
    if (!Manager())
        return E_FAIL;
    return m_manager->GetSourceName(m_movie, length, buffer);
}

STDMETHODIMP CKQMediaFileParserQT::SetTimecode(LONG hours, LONG minutes, LONG seconds, LONG frames, LONG rateNumerator,
                                               LONG rateDenominator, LONG dropFrame)
{
    if (rateNumerator <= 0 || rateDenominator <= 0)
        return E_INVALIDARG;
    CKQTime time;
    HRESULT hr = time.ParseTimecode(hours, minutes, seconds, frames,
                                    static_cast<double>(rateNumerator) / rateDenominator, dropFrame, 1);
    if (FAILED(hr))
        return hr;
    const CKQTime next = time + 1.0;
    for (CKQTimeSpan& range : m_ranges) {
        if (range.GetStart() <= time && time < range.GetStop())
            return S_OK;
        if (range.GetStop() == time) {
            range.SetStop(next);
            break;
        }
        if (range.GetStart() == next) {
            range.SetStart(time);
            break;
        }
    }
    if (std::none_of(m_ranges.begin(), m_ranges.end(),
                     [&](const CKQTimeSpan& r) { return r.GetStart() <= time && time < r.GetStop(); }))
        m_ranges.emplace_back(time, next);
    // Ranges that have grown together become one, so that frames set in any
    // order leave one range whose start is written.
    std::sort(m_ranges.begin(), m_ranges.end(),
              [](const CKQTimeSpan& a, const CKQTimeSpan& b) { return a.GetStart() < b.GetStart(); });
    std::vector<CKQTimeSpan> merged;
    for (const CKQTimeSpan& range : m_ranges) {
        if (!merged.empty() && range.GetStart() <= merged.back().GetStop()) {
            if (range.GetStop() > merged.back().GetStop())
                merged.back().SetStop(range.GetStop());
        } else {
            merged.push_back(range);
        }
    }
    m_ranges = std::move(merged);
    return S_OK;
}

HRESULT CKQImageStreamParserQT::checkFrameCall(IKQImage* image, LONG frame, IKQQTParser** manager)
{
    if (!image)
        return E_POINTER;
    if (frame < 0 || frame >= m_format.frames)
        return E_INVALIDARG;
    *manager = m_owner->Manager();
    if (!*manager)
        return E_FAIL;
    return m_owner->HoldsStream(this) ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CKQImageStreamParserQT::ReadImage(IKQImage* image, LONG frame)
{
    IKQQTParser* manager = nullptr;
    if (HRESULT hr = checkFrameCall(image, frame, &manager); FAILED(hr))
        return hr;
    for (;;) {
        LONG level = static_cast<LONG>(m_format.layout);
        if (level == kQTLevelFullRGB && m_videoLevels)
            level = kQTLevelVideoRGB;
        if (m_retry)
            level = kQTLevelFullRGB;
        HRESULT hr = manager->ReadVideoFrame(m_owner->Movie(), m_track, frame, image, m_retry ? 1 : 0, level);
        if (hr == KQ_S_QT_READ_AGAIN) {
            if (m_retry)
                return KQ_E_QT_UNREADABLE_FRAME;
            m_retry = true;
            continue;
        }
        if (SUCCEEDED(hr) && m_format.pixelAspect > 0)
            image->SetAspect(m_format.width, m_format.height / m_format.pixelAspect);
        return hr;
    }
}

STDMETHODIMP CKQImageStreamParserQT::WriteImage(IKQImage* image, LONG frame)
{
    IKQQTParser* manager = nullptr;
    if (HRESULT hr = checkFrameCall(image, frame, &manager); FAILED(hr))
        return hr;
    vemtColorModel model = VEMT_CM_RGB;
    image->GetColorModel(&model);
    LONG componentBytes = 1;
    image->GetBytesPerComponent(&componentBytes);
    const bool ycc = isYccModel(model);
    LONG level =
        ycc ? (model == VEMT_CM_YCC ? kQTLevel601 : kQTLevel709) : (m_videoLevels ? kQTLevelVideoRGB : kQTLevelFullRGB);
    GUID format = GUID_NULL;
    if (m_pixelFormat) {
        LONG useLevel = !m_videoLevels && IsReadableQTPixelFormat(m_pixelFormat) ? kQTLevelFullRGB : level;
        format = KQQTPixelFormatToImageFormat(m_pixelFormat, useLevel);
    }
    // Asks the decoder which frame layout it takes for a pixel format.
    auto negotiate = [&](DWORD wanted) {
        HRESULT hr = manager->GetFrameLayout(m_owner->Movie(), m_track, static_cast<LONG>(wanted), m_layout);
        if (SUCCEEDED(hr)) {
            m_pixelFormat = static_cast<DWORD>(m_layout[0]);
            format = KQQTPixelFormatToImageFormat(m_pixelFormat, level);
        }
        return hr;
    };
    if (format == GUID_NULL) {
        HRESULT hr = negotiate(ycc ? (componentBytes == 1 ? qt::kPixel2vuy : qt::kPixelV210) : m_pixelFormat);
        if (SUCCEEDED(hr) && format == GUID_NULL)
            hr = negotiate(m_layout[5] ? qt::kPixelB64a : qt::kPixelARGB32);
        if (FAILED(hr))
            return hr;
        if (format == GUID_NULL)
            return E_UNEXPECTED;
    }
    platform::ComPtr<IKQImage> converted;
    HRESULT hr = qbILConvertImage(image, IID_IKQImage, converted.put_void(), format, qbILGetAllFlags(), 15);
    if (FAILED(hr))
        return hr;
    LONG width = 0, height = 0;
    converted->GetSize(&width, &height);
    IKQImage* output = converted.get();
    platform::ComPtr<IKQImage> scaled;
    if (m_layout[1] > 0 && m_layout[2] > 0 && (m_layout[1] != width || m_layout[2] != height)) {
        hr = qbILCreateAndAllocImage(IID_IKQImage, m_layout[1], m_layout[2], format, 0, scaled.put_void());
        if (SUCCEEDED(hr))
            hr = qbILScaleRegion(converted.get(), nullptr, scaled.get(), nullptr);
        if (FAILED(hr))
            return hr;
        output = scaled.get();
    }
    return manager->WriteVideoFrame(m_owner->Movie(), m_track, frame, output, m_pixelFormat, m_layout[3],
                                    m_videoLevels ? TRUE : FALSE, m_layout[4]);
}

STDMETHODIMP CKQImageStreamParserQT::SetOption(ULONG option, BOOL value)
{
    if (option == kStreamOptionLinePlanes) {
        // The decoder says whether the track's frames can come as its own codes;
        // the others (4:4:4, RGB, alpha, deeper codes) are scaled from RGB, and
        // 4:4:4 frames read unscaled still come as line planes of their codes.
        IKQQTParser* manager =
            m_owner->Mode() == KQ_OPEN_READ && m_owner->HoldsStream(this) ? m_owner->Manager() : nullptr;
        LONG layout[6] = {};
        if (manager &&
            SUCCEEDED(manager->GetFrameLayout(m_owner->Movie(), m_track, static_cast<LONG>(qt::kPixelLinePlanes10),
                                              layout)) &&
            static_cast<std::uint32_t>(layout[0]) != qt::kPixelLinePlanes10)
            return S_FALSE;
        return S_OK;
    }
    if (option == kStreamOptionFullChromaPlanes) {
        // The decoder says whether the track's frames are 4:4:4 Y'CbCr, which
        // then fill such pictures with their own codes.
        IKQQTParser* manager =
            m_owner->Mode() == KQ_OPEN_READ && m_owner->HoldsStream(this) ? m_owner->Manager() : nullptr;
        LONG layout[6] = {};
        return manager &&
                       SUCCEEDED(manager->GetFrameLayout(m_owner->Movie(), m_track,
                                                         static_cast<LONG>(qt::kPixelFullChromaPlanes10), layout)) &&
                       static_cast<std::uint32_t>(layout[0]) == qt::kPixelFullChromaPlanes10
                   ? S_OK
                   : S_FALSE;
    }
    if (option != kStreamOptionVideoLevels)
        return E_NOTIMPL;
    m_videoLevels = value != 0;
    return S_OK;
}

STDMETHODIMP CKQAudioStreamParserQT::GetFormat(void* buffer, LONG* size)
{
    if (!size)
        return E_POINTER;
    constexpr LONG kBytes = sizeof(WAVEFORMATEXTENSIBLE);
    if (buffer && *size >= kBytes) {
        std::memcpy(buffer, &m_format, kBytes);
        *size = kBytes;
        return S_OK;
    }
    if (buffer && *size > 0)
        std::memcpy(buffer, &m_format, static_cast<std::size_t>(*size));
    *size = kBytes;
    return KQ_E_AUDIO_BUFFER_TOO_SMALL;
}

STDMETHODIMP CKQMediaFileParserQT::GetSoundLead(ULONG index, LONGLONG* lead)
{
    if (!lead)
        return E_POINTER;
    if (m_mode != KQ_OPEN_READ || index >= m_audio.size())
        return E_INVALIDARG;
    *lead = m_audio[index]->m_lead;
    return S_OK;
}

STDMETHODIMP CKQAudioStreamParserQT::GetLength(LONGLONG* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_samples;
    return S_OK;
}

STDMETHODIMP CKQAudioStreamParserQT::ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count)
{
    if (!buffer || !count)
        return E_POINTER;
    if (start < 0 || start >= m_samples || *count == 0)
        return E_INVALIDARG;
    *count = static_cast<ULONG>(std::min<LONGLONG>(*count, m_samples - start));
    if (m_owner->Mode() != KQ_OPEN_READ || !m_owner->HoldsStream(this))
        return E_ACCESSDENIED;
    IKQQTParser* manager = m_owner->Manager();
    if (!manager)
        return E_FAIL;
    // A block holds eight channels at most: a track of more is read for its first eight.
    constexpr WORD kBlockChannels = 8;
    buffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    HRESULT hr = buffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, std::min(m_format.Format.nChannels, kBlockChannels),
                                   m_format.Format.nSamplesPerSec);
    if (SUCCEEDED(hr))
        hr = buffer->SetCount(*count);
    if (SUCCEEDED(hr))
        hr = buffer->SetStart(start);
    if (FAILED(hr))
        return hr;
    ULONG read = 0;
    hr = manager->ReadAudioSamples(m_owner->Movie(), m_track, buffer, &read);
    // Only the samples the decoder had are reported, and the block holds those
    // alone: a sound that ends before the length its file declares leaves no
    // room of silence behind. The read's own success code (words for what it
    // left out) stays the answer.
    if (SUCCEEDED(hr) && read < *count)
        if (const HRESULT set = buffer->SetCount(read); FAILED(set))
            hr = set;
    *count = SUCCEEDED(hr) ? read : 0;
    return hr;
}

STDMETHODIMP CKQAudioStreamParserQT::WriteSamples(IKQAudio* buffer, LONGLONG)
{
    if (!buffer)
        return E_POINTER;
    if (m_owner->Mode() != KQ_OPEN_WRITE || !m_owner->HoldsStream(this))
        return E_ACCESSDENIED;
    IKQQTParser* manager = m_owner->Manager();
    if (!manager)
        return E_FAIL;
    HRESULT hr = manager->WriteAudioSamples(m_owner->Movie(), m_track, m_format.Format.wBitsPerSample, buffer);
    if (SUCCEEDED(hr))
        m_samples += buffer->GetCount();
    return hr;
}

bool CKQMediaFileParserQT::HoldsStream(const void* stream) const
{
    if (!m_movie)
        return false;
    for (const auto& s : m_video)
        if (s.get() == stream)
            return true;
    for (const auto& s : m_audio)
        if (s.get() == stream)
            return true;
    return false;
}

IUnknown* CreateQTParser()
{
    auto* parser = new (std::nothrow) CKQMediaFileParserQT();
    if (parser)
        parser->AddRef();
    return static_cast<IKQMediaFileParser*>(parser);
}

} // namespace harlen
