// Mixing, gain, ramps, envelopes and the peak level of an audio block.
#include "audio_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonvar {
namespace {

// Gain changes per sample below this, about 1.2e-7, are treated as a constant gain.
constexpr float kNegligibleStep = 1.0f / (1 << 23);

// Limits to a symmetric range and cuts fractions towards zero: 20000 at gain 2 gives 32767, and 3
// at gain 0.5 gives 1.
std::int16_t ScaledPcm(std::int16_t sample, float gain)
{
    const float product = gain * static_cast<float>(sample);
    if (product >= 32767.0f)
        return 32767;
    if (product <= -32767.0f)
        return -32767;
    return static_cast<std::int16_t>(product);
}

} // namespace

// Callers must keep first + count within m_count, as nothing is checked here. Setting m_dirty
// makes Draw rebuild its summary from the new values.
void CKQAudioData::Scale(DWORD first, DWORD count, float gain)
{
    m_dirty = true;
    for (auto& channel : m_channels) {
        if (m_type == WAVE_FORMAT_PCM) {
            auto* samples = reinterpret_cast<std::int16_t*>(channel.data());
            for (DWORD i = first; i < first + count; ++i)
                samples[i] = ScaledPcm(samples[i], gain);
        } else {
            // Every float of the elements, both values of a peak pair.
            const std::size_t per = ElementBytes(m_type) / 4;
            auto* values = reinterpret_cast<float*>(channel.data());
            // The index counts floats, not elements, so a type with two floats an element covers
            // twice as many.
            for (std::size_t i = first * per; i < (first + static_cast<std::size_t>(count)) * per; ++i)
                values[i] *= gain;
        }
    }
}

void CKQAudioData::Ramp(DWORD first, DWORD count, float from, float step)
{
    m_dirty = true;
    const DWORD groups = count / 8;
    float last = from;
    for (DWORD m = 0; m < groups; ++m) {
        last = static_cast<float>(from + 8.0 * step * (m + 1));
        Scale(first + 8 * m, 8, last);
    }
    // With fewer than eight samples `last` is still `from`, so the ramp starts there.
    for (DWORD i = 0; i < count % 8; ++i)
        Scale(first + 8 * groups + i, 1, last + step * static_cast<float>(i + 1));
}

STDMETHODIMP CKQAudioData::ApplyGain(float gain)
{
    // Unity gain leaves the samples and the display summary untouched.
    if (gain != 1.0f)
        Scale(0, m_count, gain);
    return S_OK;
}

STDMETHODIMP CKQAudioData::ApplyGainRamp(float from, float to)
{
    // An empty block would make the step below a division by zero.
    if (m_count == 0)
        return S_OK;
    const float step = (to - from) / static_cast<float>(m_count);
    // A nearly flat ramp is applied in one pass at its final gain: 0.001 over 48000 samples is a
    // step of about 2e-8.
    if (std::fabs(step) < kNegligibleStep)
        return ApplyGain(to);
    Ramp(0, m_count, from, step);
    return S_OK;
}

STDMETHODIMP CKQAudioData::GetPeak(float* peak)
{
    if (!peak)
        return E_POINTER;
    if (m_type != WAVE_FORMAT_IEEE_FLOAT)
        return E_FAIL;
    // An empty block reports a peak of 0.
    float largest = 0;
    for (auto& channel : m_channels) {
        const auto* values = reinterpret_cast<const float*>(channel.data());
        for (DWORD i = 0; i < m_count; ++i)
            largest = std::max(largest, std::fabs(values[i]));
    }
    *peak = largest;
    return S_OK;
}

// Gain runs linearly between points whose positions are on the same scale as m_start. With gain 0
// at the start and 1 at 100, a block of 150 fades in over 100 samples and is left alone after
// that. Two points at one position make a sudden change of gain, since the empty segment between
// them is skipped.
STDMETHODIMP CKQAudioData::ApplyGainEnvelope(const tagKQAudioEnvelopePoint* points, DWORD count)
{
    if (m_type != WAVE_FORMAT_IEEE_FLOAT)
        return E_FAIL;
    if (!points)
        return E_POINTER;
    // The first point must sit on the block's start, so that no leading samples are without a
    // gain.
    if (count < 2 || points[0].position != m_start)
        return E_INVALIDARG;
    for (DWORD i = 0; i < count; ++i) {
        const LONGLONG begin = points[i].position - m_start;
        if (begin >= m_count)
            break;
        // After the last point its gain holds to the end of the block.
        const bool last = i + 1 == count;
        const LONGLONG end = last ? m_count : std::min<LONGLONG>(points[i + 1].position - m_start, m_count);
        if (begin < 0 || end <= begin)
            continue;
        const auto length = static_cast<DWORD>(end - begin);
        const float g0 = points[i].gain;
        const float g1 = last ? g0 : points[i + 1].gain;
        // The slope uses the full distance between the points, even where the block ends sooner.
        // From 0 to 1 over 200 samples, a block of 100 stops near 0.5 instead of being squeezed up
        // to 1.
        const float step = last ? 0.0f : (g1 - g0) / static_cast<float>(points[i + 1].position - points[i].position);
        if (std::fabs(step) < kNegligibleStep) {
            if (g1 != 1.0f)
                Scale(static_cast<DWORD>(begin), length, g1);
        } else {
            Ramp(static_cast<DWORD>(begin), length, g0, step);
        }
    }
    return S_OK;
}

// Adds the other block into this one. The other block is changed as well: it may be extended, and
// it takes on our channel layout.
STDMETHODIMP CKQAudioData::Mix(IUnknown* other)
{
    m_dirty = true;
    if (!other)
        return E_POINTER;
    platform::ComPtr<IKQAudio> source;
    if (FAILED(other->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(source.put()))) || !source)
        return E_NOINTERFACE;
    if (source->GetSampleRate() != m_rate || source->GetFormatTag() != m_type)
        return E_INVALIDARG;
    if (source->GetCount() != m_count) {
        const LONGLONG ourEnd = m_start + m_count;
        const LONGLONG theirEnd = source->GetStart() + source->GetCount();
        // Spans must overlap or touch. Ours from 0 to 100 accepts a start at 100 but not at 101;
        // theirs from 80 to 200 makes both blocks span 0 to 200.
        if (source->GetStart() > ourEnd || m_start > theirEnd)
            return E_INVALIDARG;
        const LONGLONG low = std::min(m_start, source->GetStart());
        const LONGLONG length = std::max(ourEnd, theirEnd) - low;
        if (length > 0xFFFFFFFFLL)
            return E_INVALIDARG;
        if (HRESULT hr = ExtendTo(low, static_cast<DWORD>(length)); FAILED(hr))
            return hr;
        if (HRESULT hr = source->ExtendTo(low, static_cast<DWORD>(length)); FAILED(hr))
            return hr;
    }
    // Anything but S_OK is refused, and the channel count is checked again because the loop below
    // indexes their channels by ours.
    if (source->SetChannelLayout(static_cast<DWORD>(m_channels.size()), m_mask) != S_OK ||
        source->GetChannelCount() != m_channels.size())
        return E_FAIL;
    const DWORD count = std::min<DWORD>(m_count, source->GetCount());
    for (DWORD c = 0; c < m_channels.size(); ++c) {
        const void* theirs = source->GetChannelBuffer(c);
        if (!theirs && count > 0)
            return E_POINTER;
        if (m_type == WAVE_FORMAT_PCM) {
            auto* sum = reinterpret_cast<std::int16_t*>(m_channels[c].data());
            const auto* add = static_cast<const std::int16_t*>(theirs);
            // Sums stay within the sample range instead of wrapping.
            for (DWORD i = 0; i < count; ++i)
                sum[i] = static_cast<std::int16_t>(std::clamp(sum[i] + add[i], -32767, 32767));
        } else {
            // Float sums are not limited and may pass 1.0. In peak pairs minima and maxima add
            // separately, which bounds the mixed signal.
            auto* sum = reinterpret_cast<float*>(m_channels[c].data());
            const auto* add = static_cast<const float*>(theirs);
            const std::size_t values = static_cast<std::size_t>(count) * (ElementBytes(m_type) / 4);
            for (std::size_t i = 0; i < values; ++i)
                sum[i] += add[i];
        }
    }
    return S_OK;
}

STDMETHODIMP CKQAudioData::Merge(IUnknown* other, IUnknown** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    const HRESULT hr = Mix(other);
    if (FAILED(hr))
        return hr;
    // The result is this block itself with one more reference for the caller, not a new object.
    AddRef();
    *result = static_cast<IKQAudio*>(this);
    return hr;
}

STDMETHODIMP CKQAudioData::Concatenate(IUnknown* other, IUnknown** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    const HRESULT hr = Append(other);
    if (FAILED(hr))
        return hr;
    // As in Merge, the caller receives another reference to this same block.
    AddRef();
    *result = static_cast<IKQAudio*>(this);
    return hr;
}

} // namespace sonvar
