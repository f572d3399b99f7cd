// Reduction of an audio block to {minimum, maximum} pairs per column, the
// form in which waveforms are kept and drawn.
#include "audio_data.h"

#include <algorithm>
#include <cmath>

namespace sonvar {
namespace {

constexpr double kNegligible = 1.0 / (1 << 23);
// A column shows its peak, but no more than its RMS level times the square root of 2.
constexpr double kRmsToPeak = 0.7071067811865;

} // namespace

HRESULT CKQAudioData::BuildSummary(DWORD columns, std::vector<ChannelBuffer>& summary)
{
    if (columns == 0)
        return E_FAIL;
    const auto duration = static_cast<double>(GetEnd() - m_start);
    const double width = duration / columns;
    summary.assign(m_channels.size(), ChannelBuffer());
    for (std::size_t c = 0; c < m_channels.size(); ++c) {
        summary[c].resize(static_cast<std::size_t>(columns) * 8);
        auto* pairs = reinterpret_cast<float*>(summary[c].data());
        const auto* values = reinterpret_cast<const float*>(m_channels[c].data());
        for (DWORD l = 0; l < columns; ++l) {
            double low = 0, high = 0;
            if (m_type == WAVE_FORMAT_IEEE_FLOAT) {
                const auto first = static_cast<std::size_t>(std::floor(l * width));
                const std::size_t end =
                    std::min<std::size_t>(first + static_cast<std::size_t>(std::floor(width)), m_count);
                double minimum = 0, maximum = 0, negative = 0, positive = 0;
                std::size_t negatives = 0, positives = 0;
                for (std::size_t i = first; i < end; ++i) {
                    const double v = values[i];
                    if (v < 0) {
                        minimum = std::min(minimum, v);
                        negative += v * v;
                        ++negatives;
                    } else if (v > 0) {
                        maximum = std::max(maximum, v);
                        positive += v * v;
                        ++positives;
                    }
                }
                if (negatives)
                    low = std::max(-1.0, std::max(minimum, -std::sqrt(negative / negatives) / kRmsToPeak));
                if (positives)
                    high = std::min(1.0, std::min(maximum, std::sqrt(positive / positives) / kRmsToPeak));
            } else {
                // Merging an existing summary: the pairs overlapping the column.
                const double e = m_samplesPerElement;
                const double from = l * width;
                const double to = (l + 1) * width;
                for (auto index = static_cast<std::size_t>(std::floor(from / e)); index < m_count && index * e < to;
                     ++index) {
                    low = std::min<double>(low, std::max(-1.0f, values[2 * index]));
                    high = std::max<double>(high, std::min(1.0f, values[2 * index + 1]));
                }
            }
            pairs[2 * l] = static_cast<float>(low);
            pairs[2 * l + 1] = static_cast<float>(high);
        }
    }
    return S_OK;
}

// Summarises the block so that each element stands for about `samples`
// source samples.
STDMETHODIMP CKQAudioData::SetSamplesPerElement(double samples)
{
    if (!(samples > 0) || !std::isfinite(samples))
        return E_INVALIDARG;
    if (m_type != WAVE_FORMAT_IEEE_FLOAT && m_type != KQ_WAVE_FORMAT_PEAKS)
        return S_FALSE;
    const LONGLONG duration = GetEnd() - m_start;
    // An empty block takes any span, so that a reader can set up a reused
    // block for its own peak data; a block with samples is only coarsened.
    const bool empty = duration <= 0 || m_channels.empty();
    if (empty ? std::fabs(samples - m_samplesPerElement) < kNegligible : samples - m_samplesPerElement < kNegligible)
        return S_FALSE;
    if (empty) {
        m_type = KQ_WAVE_FORMAT_PEAKS;
        m_samplesPerElement = samples;
        Resize(m_channels.size(), 0);
        return S_OK;
    }
    const double wanted = std::ceil(static_cast<double>(duration) / samples);
    const auto columns = static_cast<DWORD>(std::clamp(wanted, 1.0, static_cast<double>(0x1FFFFFFF)));
    std::vector<ChannelBuffer> summary;
    if (FAILED(BuildSummary(columns, summary))) {
        m_type = KQ_WAVE_FORMAT_PEAKS;
        return E_FAIL;
    }
    m_channels = std::move(summary);
    m_type = KQ_WAVE_FORMAT_PEAKS;
    m_samplesPerElement = columns > 2 ? static_cast<double>(duration) / columns : samples;
    Resize(m_channels.size(), columns);
    return S_OK;
}

} // namespace sonvar
