// Rate conversion of a stream of source blocks into audio blocks: linear
// interpolation, or a Blackman-windowed sinc filter of 9 to 513 taps, with a
// speed ratio applied to the input rate.
#include "audio_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace sonvar {
namespace {

__extension__ using Wide = unsigned __int128;

// The resampler is running with other settings.
constexpr HRESULT KQ_E_RESAMPLER_BUSY = static_cast<HRESULT>(0xD62E0002);

LONGLONG CeilDiv(Wide numerator, Wide denominator)
{
    // Adding denominator - 1 before the division rounds up: 7 over 2 gives 4. The denominator must
    // not be zero.
    return static_cast<LONGLONG>((numerator + denominator - 1) / denominator);
}

// Quality 0 means no filter, so linear interpolation; 1 gives 9 taps and 7 gives 513. The odd
// count leaves one middle tap with taps / 2 on either side.
DWORD TapsOfQuality(DWORD quality)
{
    return quality == 0 ? 0 : (1u << (quality + 2)) + 1;
}

} // namespace

STDMETHODIMP_(ULONG) CKQAudioData::GetQuality()
{
    // Undoes TapsOfQuality: 33 taps have a quarter of 8, whose three trailing zero bits give
    // quality 3. A count of another shape is returned as it is, which makes 0 taps quality 0.
    const DWORD quarter = m_taps / 4;
    if (m_taps >= 8 && m_taps <= 515 && quarter >= 2 && quarter <= 128 && std::has_single_bit(quarter))
        return static_cast<ULONG>(std::countr_zero(quarter));
    return m_taps;
}

STDMETHODIMP CKQAudioData::SetQuality(DWORD quality)
{
    if (quality > 7)
        return E_INVALIDARG;
    const DWORD taps = TapsOfQuality(quality);
    if (m_resamplerReady && taps != m_taps)
        return KQ_E_RESAMPLER_BUSY;
    m_taps = taps;
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetRatio(DWORD numerator, DWORD denominator)
{
    if (numerator == 0 || denominator == 0)
        return E_INVALIDARG;
    // Resample places each output frame by its distance from the stream's start, so a new ratio
    // midway would shift the frames already given out.
    if (m_resamplerReady && (numerator != m_ratioNumerator || denominator != m_ratioDenominator))
        return KQ_E_RESAMPLER_BUSY;
    m_ratioNumerator = numerator;
    m_ratioDenominator = denominator;
    return S_OK;
}

HRESULT CKQAudioData::PrepareResampler(DWORD inputRate)
{
    if (m_resamplerReady)
        return inputRate == m_inputRate ? S_OK : E_UNEXPECTED;
    if (inputRate == 0)
        return E_INVALIDARG;
    if (m_taps != 0)
        if (const HRESULT hr = BuildFilter(inputRate); FAILED(hr))
            return hr;
    if (const HRESULT hr = SetFormatTag(WAVE_FORMAT_IEEE_FLOAT); FAILED(hr))
        return hr;
    m_inputTotal = m_outputTotal = 0;
    m_inputRate = inputRate;
    m_resamplerReady = true;
    return S_OK;
}

void CKQAudioData::ReleaseResampler()
{
    m_filter = {};
    m_history = {};
    m_resamplerReady = false;
    m_ringPosition = 0;
    m_inputRate = 0;
    m_phases = 0;
}

HRESULT CKQAudioData::BuildFilter(DWORD inputRate)
{
    m_filter = {};
    const ULONGLONG a = static_cast<ULONGLONG>(inputRate) * m_ratioNumerator;
    const ULONGLONG b = static_cast<ULONGLONG>(m_rate) * m_ratioDenominator;
    const ULONGLONG g = a == 0 || b == 0 ? 1 : std::gcd(a, b);
    // One phase for each fraction an output position can have, held within 16 to 2048: 44100 to
    // 48000 at ratio 1 has a gcd of 300, so 48000 / 300 = 160 phases.
    m_phases = static_cast<DWORD>(std::clamp<ULONGLONG>(b / g, 16, 2048));
    std::size_t length = static_cast<std::size_t>(m_taps + 2) * m_phases;
    if (length % 2 == 0)
        ++length;
    m_filter.assign(length, 0.0);
    // Tap t of phase z reads index (t + 1) * phases - z for the input sample
    // t - taps / 2 from the output's position, so the centre sits at
    // (taps / 2 + 1) * phases; the middle of an odd-tap table is half a
    // sample off it.
    const std::size_t centre = static_cast<std::size_t>(m_taps / 2 + 1) * m_phases;
    // When the output rate is the lower one, the passband shrinks with it: 48000 to 44100 gives
    // 0.91875. The same factor scales the taps, which keeps the gain near one.
    const double cutoff = std::min(1.0, static_cast<double>(b) / static_cast<double>(a));
    // The limit of the formula below at i = 0, where it would divide zero by zero.
    m_filter[centre] = cutoff;
    for (std::size_t i = 1; i <= centre && centre + i < length; ++i) {
        const double x = std::numbers::pi * static_cast<double>(i) / m_phases;
        // The window falls from 1 at the centre to 0 at pi; the bound keeps it from rising again.
        const double w = std::min(std::numbers::pi, 2 * x / (m_taps + 2));
        const double window = 0.42 + 0.5 * std::cos(w) + 0.08 * std::cos(2 * w);
        const double value = window * cutoff * std::sin(cutoff * x) / (cutoff * x);
        m_filter[centre + i] = value;
        m_filter[centre - i] = value;
    }
    return S_OK;
}

// Drops the output and the stream's state together, so that after a failed block the next
// PrepareResampler begins a new stream.
HRESULT CKQAudioData::RefuseConversion(HRESULT hr)
{
    Resize(m_channels.size(), 0);
    ReleaseResampler();
    return hr;
}

// PrepareResampler must have succeeded first. An empty source block marks the end: the filter then
// gives out the frames it still owes, and the resampler is released.
HRESULT CKQAudioData::Resample(IKQAudio* source, const std::vector<DWORD>& channels)
{
    m_dirty = true;
    const DWORD a = source->GetCount();
    const bool end = a == 0;
    const DWORD sourceType = source->GetFormatTag();
    // The source's samples as floats, each channel in turn.
    std::vector<std::vector<float>> converted;
    std::vector<const float*> input;
    for (DWORD channel : channels) {
        const auto* raw = static_cast<const std::uint8_t*>(source->GetChannelBuffer(channel));
        if (a > 0 && !raw)
            return RefuseConversion(E_POINTER);
        if (sourceType == WAVE_FORMAT_PCM) {
            // Growing `converted` moves its vectors but not their buffers, so the pointers kept in
            // `input` stay good.
            std::vector<float>& floats = converted.emplace_back(a);
            for (DWORD i = 0; i < a; ++i) {
                std::int16_t value = 0;
                std::memcpy(&value, raw + 2 * static_cast<std::size_t>(i), 2);
                floats[i] = static_cast<float>(value) * 0.000030517578125f;
            }
            input.push_back(floats.data());
        } else {
            input.push_back(reinterpret_cast<const float*>(raw));
        }
    }
    // Output frame k lies at input position k * in / out. Counting from the totals instead of
    // adding up a step keeps rounding from building up over the blocks.
    const Wide in = static_cast<Wide>(m_inputRate) * m_ratioNumerator;
    const Wide out = static_cast<Wide>(m_rate) * m_ratioDenominator;
    const LONGLONG T = m_inputTotal;
    const LONGLONG P = m_outputTotal;
    DWORD produced = 0;
    if (m_taps == 0) {
        // F is the first frame at or past the end of this block. For 441 samples at 44100 to 48000
        // it is 480; the next such block runs from 480 to 960.
        const LONGLONG F = CeilDiv(static_cast<Wide>(T + a) * out, in);
        const LONGLONG wanted = std::max<LONGLONG>(0, F - P);
        if (static_cast<ULONGLONG>(wanted) > 0x3FFFFFFFu)
            return RefuseConversion(E_OUTOFMEMORY);
        Resize(channels.size(), static_cast<DWORD>(wanted));
        for (std::size_t c = 0; c < channels.size(); ++c) {
            auto* target = reinterpret_cast<float*>(m_channels[c].data());
            for (LONGLONG k = P; k < F; ++k) {
                const Wide x = static_cast<Wide>(k) * in;
                const auto j = static_cast<LONGLONG>(x / out);
                const double f = static_cast<double>(x % out) / static_cast<double>(out);
                const float left = input[c][j - T];
                float value = left;
                if (f > 1.1920930376163766e-7) {
                    const float right = j + 1 < T + a ? input[c][j + 1 - T] : left;
                    value = static_cast<float>(left + (right - left) * f);
                }
                target[k - P] = value;
            }
        }
        produced = static_cast<DWORD>(wanted);
    } else {
        const LONGLONG L = m_taps;
        const LONGLONG Q = m_phases;
        // The filter lags by taps / 2 input samples. With 9 taps at equal rates, a first block of
        // 100 gives 96 frames, and the end, with T = 100 and P = 96, owes the last 4.
        const LONGLONG owed =
            end ? CeilDiv(static_cast<Wide>(T) * out, in) - P : CeilDiv(static_cast<Wide>(a) * out, in);
        const LONGLONG room = std::max<LONGLONG>(0, owed) + (CeilDiv(out, in) * L) / 2;
        if (static_cast<ULONGLONG>(room) > 0x3FFFFFFFu)
            return RefuseConversion(E_OUTOFMEMORY);
        Resize(channels.size(), static_cast<DWORD>(room));
        // Each ring holds the filter's reach and the whole block.
        const std::size_t needed = static_cast<std::size_t>(L + a - 1);
        m_history.resize(channels.size());
        for (auto& ring : m_history)
            if (ring.size() < needed)
                ring.resize(needed, 0.0);
        const std::size_t size = m_history.empty() ? needed : m_history[0].size();
        const std::size_t W = m_ringPosition;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            std::vector<double>& ring = m_history[c];
            for (DWORD i = 0; i < a; ++i)
                ring[(W + i) % size] = input[c][i];
            // Silence stands in for the samples after the last one, which the final frames still
            // reach for.
            if (end)
                for (std::size_t i = 0; i < static_cast<std::size_t>(L / 2) && i < size; ++i)
                    ring[(W + i) % size] = 0.0;
        }
        LONGLONG k = P;
        for (;; ++k) {
            if (end ? k - P >= owed : false)
                break;
            const Wide x = static_cast<Wide>(k) * in;
            const auto j = static_cast<LONGLONG>(x / out);
            const auto z = static_cast<LONGLONG>((x % out) * static_cast<Wide>(Q) / out);
            if (!end && j + L / 2 >= T + a)
                break;
            if (k - P >= room)
                break;
            // W is the slot of input sample T, so this is the slot of the first tap's sample;
            // adding size keeps the sum from going negative near the ring's start.
            const LONGLONG base = static_cast<LONGLONG>(W + size) + j - L / 2 - T;
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const std::vector<double>& ring = m_history[c];
                double sum = 0;
                for (LONGLONG t = 0; t < L; ++t) {
                    LONGLONG at = (base + t) % static_cast<LONGLONG>(size);
                    if (at < 0)
                        at += static_cast<LONGLONG>(size);
                    // From 44100 to 48000, frame 1 lies at 0.91875 and has z = 147. With 9 taps
                    // the middle one, t = 4, reads index 5 * 160 - 147 = 653, which is 147 entries
                    // from the centre at 800.
                    sum += ring[static_cast<std::size_t>(at)] * m_filter[static_cast<std::size_t>((t + 1) * Q - z)];
                }
                // The filter can overshoot full scale around sharp edges.
                reinterpret_cast<float*>(m_channels[c].data())[k - P] = static_cast<float>(std::clamp(sum, -1.0, 1.0));
            }
        }
        produced = static_cast<DWORD>(k - P);
        m_ringPosition = (m_ringPosition + a) % size;
    }
    m_inputTotal = T + a;
    m_outputTotal = P + produced;
    Resize(channels.size(), produced);
    if (end)
        ReleaseResampler();
    return S_OK;
}

} // namespace sonvar
