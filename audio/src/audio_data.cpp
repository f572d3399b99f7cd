#include "audio_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonvar {
namespace {

void PutAudioLE(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool KnownSampleType(DWORD type)
{
    return type == WAVE_FORMAT_PCM || type == WAVE_FORMAT_IEEE_FLOAT || type == KQ_WAVE_FORMAT_PEAKS;
}

float SampleAsFloat(const std::uint8_t* channel, DWORD type, DWORD index)
{
    if (type == WAVE_FORMAT_PCM) {
        std::int16_t value = 0;
        std::memcpy(&value, channel + 2 * index, 2);
        return static_cast<float>(value) / 32768.0f;
    }
    float value = 0;
    std::memcpy(&value, channel + 4 * index, 4);
    return value;
}

void StoreSample(std::uint8_t* channel, DWORD type, DWORD index, float value)
{
    if (type == WAVE_FORMAT_PCM) {
        const float scaled = std::round(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
        const auto sample = static_cast<std::int16_t>(scaled);
        std::memcpy(channel + 2 * index, &sample, 2);
        return;
    }
    std::memcpy(channel + 4 * index, &value, 4);
}

std::atomic<long> g_liveAudioData{0};

} // namespace

long LiveAudioDataObjects()
{
    return g_liveAudioData;
}

CKQAudioData::CKQAudioData()
{
    ++g_liveAudioData;
}

CKQAudioData::~CKQAudioData()
{
    --g_liveAudioData;
}

STDMETHODIMP CKQAudioData::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQAudio)
        return E_NOINTERFACE;
    *out = static_cast<IKQAudio*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQAudioData::AddRef()
{
    return ++m_refs;
}

STDMETHODIMP_(ULONG) CKQAudioData::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

std::size_t CKQAudioData::ElementBytes(DWORD type)
{
    return type == WAVE_FORMAT_PCM ? 2 : type == KQ_WAVE_FORMAT_PEAKS ? 8 : 4;
}

void CKQAudioData::Resize(std::size_t channels, DWORD count)
{
    m_channels.resize(channels);
    for (auto& channel : m_channels)
        channel.resize(static_cast<std::size_t>(count) * ElementBytes(m_type));
    m_count = count;
    m_pointers.clear();
    for (auto& channel : m_channels)
        m_pointers.push_back(channel.data());
}

STDMETHODIMP_(ULONG) CKQAudioData::GetFormat(void* format, ULONG size)
{
    std::uint8_t record[32] = {};
    const ULONG channels = GetChannelCount();
    const ULONG bytes = static_cast<ULONG>(ElementBytes(m_type));
    PutAudioLE(record + 0, m_type, 2);
    PutAudioLE(record + 2, channels, 2);
    PutAudioLE(record + 4, m_rate, 4);
    PutAudioLE(record + 8, m_rate * channels * bytes, 4);
    PutAudioLE(record + 12, channels * bytes, 2);
    PutAudioLE(record + 14, bytes * 8, 2);
    ULONG recordSize = 18;
    if (m_type == KQ_WAVE_FORMAT_PEAKS) {
        PutAudioLE(record + 16, 14, 2);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &m_samplesPerElement, 8);
        PutAudioLE(record + 24, static_cast<std::uint32_t>(bits), 4);
        PutAudioLE(record + 28, static_cast<std::uint32_t>(bits >> 32), 4);
        recordSize = 32;
    }
    if (format && size > 0)
        std::memcpy(format, record, std::min(size, recordSize));
    return recordSize;
}

STDMETHODIMP_(LONGLONG) CKQAudioData::GetEnd()
{
    return m_start + static_cast<LONGLONG>(m_samplesPerElement * m_count);
}

STDMETHODIMP_(void*) CKQAudioData::GetChannelBuffer(DWORD channel)
{
    return channel < m_channels.size() ? m_channels[channel].data() : nullptr;
}

STDMETHODIMP_(void**) CKQAudioData::GetChannelBuffers(int* channels)
{
    if (channels)
        *channels = static_cast<int>(m_channels.size());
    return m_pointers.empty() ? nullptr : m_pointers.data();
}

STDMETHODIMP_(DWORD) CKQAudioData::GetChannelMask(int* channels)
{
    if (channels)
        *channels = static_cast<int>(m_channels.size());
    return m_mask;
}

STDMETHODIMP CKQAudioData::SetLayout(DWORD format, DWORD channels, DWORD rate)
{
    if (!KnownSampleType(format))
        return E_INVALIDARG;
    // Peak data is asked of peak blocks only.
    if (format == KQ_WAVE_FORMAT_PEAKS && m_type != KQ_WAVE_FORMAT_PEAKS)
        return E_INVALIDARG;
    const bool drop = format != m_type || channels != m_channels.size();
    m_type = format;
    m_rate = rate;
    if (drop)
        Resize(channels, 0);
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetStart(LONGLONG start)
{
    m_start = start;
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetCount(DWORD count)
{
    if (count == m_count)
        return S_FALSE;
    Resize(m_channels.size(), count);
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetFormatTag(DWORD format)
{
    if (!KnownSampleType(format))
        return E_INVALIDARG;
    if (format != m_type) {
        m_type = format;
        Resize(m_channels.size(), 0);
    }
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetSamplesPerElement(double samples)
{
    if (!(samples > 0))
        return E_INVALIDARG;
    m_samplesPerElement = samples;
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetQuality(DWORD quality)
{
    if (quality > 7)
        return E_INVALIDARG;
    m_quality = quality;
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetRatio(DWORD, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQAudioData::SetChannelLayout(DWORD channels, DWORD mask)
{
    if (channels != m_channels.size())
        Resize(channels, 0);
    m_mask = mask;
    return S_OK;
}

// The block reaches `start + length` from its own start with silence; an empty
// block first moves to `start`. Nothing to add is S_FALSE.
STDMETHODIMP CKQAudioData::ExtendTo(LONGLONG start, DWORD length)
{
    if (start < 0)
        return E_INVALIDARG;
    if (m_count == 0)
        m_start = start;
    const LONGLONG end = start + static_cast<LONGLONG>(length);
    if (end < m_start)
        return E_INVALIDARG;
    const double elements = std::ceil(static_cast<double>(end - m_start) / m_samplesPerElement);
    if (elements > 0xFFFFFFFFu / ElementBytes(m_type))
        return E_OUTOFMEMORY;
    const auto count = static_cast<DWORD>(elements);
    if (count <= m_count)
        return S_FALSE;
    // The new elements are zero bytes: silence in every sample type.
    Resize(m_channels.size(), count);
    return S_OK;
}

// The other block's elements follow ours; it must hold the same sample type,
// channels and rate.
STDMETHODIMP CKQAudioData::Append(IUnknown* other)
{
    if (!other)
        return E_POINTER;
    IKQAudio* source = nullptr;
    if (FAILED(other->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(&source))) || !source)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    const DWORD added = source->GetCount();
    if (source->GetFormatTag() != m_type || source->GetChannelCount() != m_channels.size() ||
        source->GetSampleRate() != m_rate)
        hr = E_INVALIDARG;
    else if (static_cast<ULONGLONG>(m_count) + added > 0xFFFFFFFFu / ElementBytes(m_type))
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr) && added > 0) {
        const DWORD at = m_count;
        const std::size_t bytes = static_cast<std::size_t>(added) * ElementBytes(m_type);
        for (DWORD c = 0; SUCCEEDED(hr) && c < m_channels.size(); ++c)
            if (!source->GetChannelBuffer(c))
                hr = E_POINTER;
        if (SUCCEEDED(hr)) {
            Resize(m_channels.size(), at + added);
            for (DWORD c = 0; c < m_channels.size(); ++c)
                std::memcpy(m_channels[c].data() + static_cast<std::size_t>(at) * ElementBytes(m_type),
                            source->GetChannelBuffer(c), bytes);
        }
    }
    source->Release();
    return hr;
}
// Editing operations of the full audio module that no caller of this build makes.
STDMETHODIMP CKQAudioData::AddChannels(IUnknown*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQAudioData::SplitLastChannel(IKQAudio**)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQAudioData::Reverse()
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQAudioData::TakeFrom(DWORD, IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CKQAudioData::CopyChannel(IKQAudio* source, DWORD from, DWORD to, DWORD count)
{
    const auto* in = static_cast<const std::uint8_t*>(source->GetChannelBuffer(from));
    if (!in && count > 0)
        return E_POINTER;
    const DWORD sourceType = source->GetFormatTag();
    std::uint8_t* out = m_channels[to].data();
    if (sourceType == m_type) {
        if (count > 0)
            std::memcpy(out, in, static_cast<std::size_t>(count) * ElementBytes(m_type));
        return S_OK;
    }
    for (DWORD i = 0; i < count; ++i)
        StoreSample(out, m_type, i, SampleAsFloat(in, sourceType, i));
    return S_OK;
}

STDMETHODIMP CKQAudioData::ConvertFrom(IKQAudio* source, BOOL resample)
{
    if (!source)
        return E_POINTER;
    const DWORD channels = source->GetChannelCount();
    const DWORD count = source->GetCount();
    const DWORD sourceType = source->GetFormatTag();
    if (!resample) {
        // The source's own layout, samples as they are.
        m_type = sourceType;
        m_rate = source->GetSampleRate();
        m_samplesPerElement = source->GetSamplesPerElement();
    } else {
        if (channels != m_channels.size())
            return E_NOTIMPL;
        // Only the sample type changes here; another rate needs a converter this build lacks.
        if (source->GetSampleRate() != m_rate)
            return E_NOTIMPL;
        if (sourceType != m_type && (sourceType == KQ_WAVE_FORMAT_PEAKS || m_type == KQ_WAVE_FORMAT_PEAKS))
            return E_NOTIMPL;
    }
    Resize(channels, count);
    m_start = source->GetStart();
    for (DWORD c = 0; c < channels; ++c)
        if (HRESULT hr = CopyChannel(source, c, c, count); FAILED(hr))
            return hr;
    return S_OK;
}

STDMETHODIMP CKQAudioData::ConvertChannelFrom(IKQAudio* source, BOOL resample, DWORD channel)
{
    if (!source)
        return E_POINTER;
    if (channel >= source->GetChannelCount())
        return E_INVALIDARG;
    const DWORD sourceType = source->GetFormatTag();
    if (resample) {
        if (source->GetSampleRate() != m_rate)
            return E_NOTIMPL;
        if (sourceType != m_type && (sourceType == KQ_WAVE_FORMAT_PEAKS || m_type == KQ_WAVE_FORMAT_PEAKS))
            return E_NOTIMPL;
    } else {
        m_type = sourceType;
        m_rate = source->GetSampleRate();
    }
    const DWORD count = source->GetCount();
    Resize(1, count);
    m_start = source->GetStart();
    return CopyChannel(source, channel, 0, count);
}

} // namespace sonvar
