#include "iir_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace sonvar {

HRESULT CAudioIirFilter::Create(std::uint32_t order)
{
    // Freeing before the size check means a refused order leaves an empty section of order 0, not
    // the former filter.
    Free();
    // Widened before adding 1, as order 0xFFFFFFFF would otherwise wrap to 0 entries. The largest
    // order that passes is 536870910, so the later cast of entries to 32 bits loses nothing.
    const std::uint64_t entries = static_cast<std::uint64_t>(order) + 1;
    // The arrays were once sized in 32-bit bytes; keep refusing what did not fit.
    if (entries * sizeof(double) > std::numeric_limits<std::uint32_t>::max())
        return E_OUTOFMEMORY;
    try {
        m_inputHistory.assign(entries, 0.0f);
        m_outputHistory.assign(entries, 0.0);
        m_denominator.assign(entries, 0.0);
        m_numerator.assign(entries, 0.0);
    } catch (const std::bad_alloc&) {
        Free();
        return E_OUTOFMEMORY;
    }
    m_order = order;
    m_denominatorCount = m_numeratorCount = static_cast<std::uint32_t>(entries);
    m_numerator[0] = 1.0;
    return S_OK;
}

void CAudioIirFilter::Free()
{
    m_inputHistory = {};
    m_outputHistory = {};
    m_denominator = {};
    m_numerator = {};
    m_order = m_denominatorCount = m_numeratorCount = 0;
}

HRESULT CAudioIirFilter::SetCoefficients(const double* denominator, std::uint32_t denominatorCount,
                                         const double* numerator, std::uint32_t numeratorCount)
{
    // A null array is accepted with a count of 0. Both counts are checked before either copy, so a
    // refusal leaves the old coefficients whole. The filter loops go by m_order, not by these
    // counts.
    if ((!denominator && denominatorCount) || (!numerator && numeratorCount) ||
        denominatorCount > m_denominator.size() || numeratorCount > m_numerator.size())
        return E_INVALIDARG;
    std::copy(denominator, denominator + denominatorCount, m_denominator.begin());
    std::copy(numerator, numerator + numeratorCount, m_numerator.begin());
    m_denominatorCount = denominatorCount;
    m_numeratorCount = numeratorCount;
    return S_OK;
}

HRESULT CAudioIirFilter::CopyCoefficients(const CAudioIirFilter& source)
{
    if (source.m_denominatorCount > m_denominator.size() || source.m_numeratorCount > m_numerator.size())
        return E_INVALIDARG;
    std::copy_n(source.m_denominator.begin(), source.m_denominatorCount, m_denominator.begin());
    std::copy_n(source.m_numerator.begin(), source.m_numeratorCount, m_numerator.begin());
    m_denominatorCount = source.m_denominatorCount;
    m_numeratorCount = source.m_numeratorCount;
    return S_OK;
}

HRESULT CAudioIirFilter::CopyState(const CAudioIirFilter& source)
{
    // An empty source has order 0 and would pass the order test, yet it has no entry 0 to copy.
    if (source.m_order > m_order || source.m_inputHistory.empty())
        return E_INVALIDARG;
    std::copy_n(source.m_inputHistory.begin(), source.m_order + 1, m_inputHistory.begin());
    std::copy_n(source.m_outputHistory.begin(), source.m_order + 1, m_outputHistory.begin());
    m_order = source.m_order;
    return S_OK;
}

HRESULT CAudioIirFilter::CopyFrom(const CAudioIirFilter& source)
{
    const HRESULT hr = CopyCoefficients(source);
    return FAILED(hr) ? hr : CopyState(source);
}

void CAudioIirFilter::ResetState()
{
    std::fill(m_inputHistory.begin(), m_inputHistory.end(), 0.0f);
    std::fill(m_outputHistory.begin(), m_outputHistory.end(), 0.0);
}

HRESULT CAudioIirFilter::DesignPeakingEq(double bandwidth, double linearGain, double w0, double outputScale)
{
    if (m_order != 2)
        return E_FAIL;
    if (!std::isfinite(bandwidth) || !std::isfinite(linearGain) || !std::isfinite(w0) ||
        !std::isfinite(outputScale) || !(bandwidth > 0.0) || !(w0 > 0.0) || !(w0 < M_PI) || linearGain < 0.0)
        return E_INVALIDARG;
    // The gain at w0 comes out as a * a. With linearGain 4, w0 = pi/2 and alpha 0.5, a is 2 and a0
    // is 1.25, giving b0 1.6, b2 0 and a2 0.6; the gain there is 1.6 / (1 - 0.6) = 4.
    const double a = std::sqrt(linearGain);
    if (a == 0.0)
        return E_INVALIDARG;
    const double sine = std::sin(w0);
    const double alpha = sine * std::sinh(std::log(2.0) / 2.0 * bandwidth * w0 / sine);
    const double a0 = 1.0 + alpha / a;
    // A very large bandwidth drives sinh to infinity; the test stands ahead of the first
    // coefficient write so that nothing is half replaced.
    if (a0 == 0.0 || !std::isfinite(alpha))
        return E_INVALIDARG;
    const double cosine = std::cos(w0);
    m_numerator[0] = (1.0 + alpha * a) / a0;
    m_numerator[1] = -2.0 * cosine / a0;
    m_numerator[2] = (1.0 - alpha * a) / a0;
    m_denominator[1] = -2.0 * cosine / a0;
    m_denominator[2] = (1.0 - alpha / a) / a0;
    // Dividing by a0 made the leading denominator term 1, which leaves slot 0 free for the scale.
    // FilterBiquadInPlace is the routine that applies it.
    m_denominator[0] = outputScale;
    return S_OK;
}

HRESULT CAudioIirFilter::DesignLowShelf(double, double)
{
    return E_NOTIMPL;
}

HRESULT CAudioIirFilter::DesignHighShelf(double, double)
{
    return E_NOTIMPL;
}

HRESULT CAudioIirFilter::FilterBiquadInPlace(float* samples, std::uint32_t count)
{
    if (!samples || !count)
        return E_INVALIDARG;
    if (m_order != 2)
        return E_FAIL;
    const double b0 = m_numerator[0], b1 = m_numerator[1], b2 = m_numerator[2];
    const double a1 = m_denominator[1], a2 = m_denominator[2], scale = m_denominator[0];
    double x1 = m_inputHistory[1], x2 = m_inputHistory[2];
    double y1 = m_outputHistory[1], y2 = m_outputHistory[2];
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = samples[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        // The scale touches just the stored sample; feeding the scaled value back through y1 would
        // change the filter's response.
        samples[i] = static_cast<float>(y * scale);
    }
    m_inputHistory[1] = static_cast<float>(x1);
    m_inputHistory[2] = static_cast<float>(x2);
    m_outputHistory[1] = y1;
    m_outputHistory[2] = y2;
    return S_OK;
}

HRESULT CAudioIirFilter::FilterBiquad(const float* input, float* output, std::uint32_t count)
{
    if (!input || !output || !count)
        return E_INVALIDARG;
    if (m_order != 2)
        return E_FAIL;
    const double b0 = m_numerator[0], b1 = m_numerator[1], b2 = m_numerator[2];
    const double a1 = m_denominator[1], a2 = m_denominator[2];
    double x1 = m_inputHistory[1], x2 = m_inputHistory[2];
    double y1 = m_outputHistory[1], y2 = m_outputHistory[2];
    for (std::uint32_t i = 0; i < count; ++i) {
        // Read before output[i] is written, which is what lets input and output be one buffer.
        const double x = input[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        output[i] = static_cast<float>(y);
    }
    m_inputHistory[1] = static_cast<float>(x1);
    m_inputHistory[2] = static_cast<float>(x2);
    m_outputHistory[1] = y1;
    m_outputHistory[2] = y2;
    return S_OK;
}

HRESULT CAudioIirFilter::FilterBiquadDirect2(const float* input, float* output, std::uint32_t count)
{
    if (!input || !output || input == output)
        return E_INVALIDARG;
    if (m_order != 2)
        return E_FAIL;
    const double b0 = m_numerator[0], b1 = m_numerator[1], b2 = m_numerator[2];
    const double a1 = m_denominator[1], a2 = m_denominator[2];
    double w1 = m_outputHistory[1], w2 = m_outputHistory[2];
    for (std::uint32_t i = 0; i < count; ++i) {
        // w is the input after the recursive part. With b = {1, 0, 0}, a1 = -0.5 and a2 = 0, input
        // 1, 0, 0 gives w and output 1, 0.5, 0.25. The input history is neither read nor written.
        const double w = input[i] - a1 * w1 - a2 * w2;
        output[i] = static_cast<float>(b1 * w1 + b0 * w + b2 * w2);
        w2 = w1;
        w1 = w;
    }
    m_outputHistory[1] = w1;
    m_outputHistory[2] = w2;
    return S_OK;
}

HRESULT CAudioIirFilter::Filter(const float* input, float* output, std::uint32_t count)
{
    if (!input || !output || input == output || m_outputHistory.empty())
        return E_INVALIDARG;
    std::vector<double>& s = m_outputHistory;
    const std::uint32_t n = m_order;
    for (std::uint32_t i = 0; i < count; ++i) {
        double w = input[i];
        double y = 0.0;
        // Both sums read s[k] before the shift below. Order 0 skips the loop, and the output is
        // then numerator[0] times the input.
        for (std::uint32_t k = n; k >= 1; --k) {
            w -= m_denominator[k] * s[k];
            y += m_numerator[k] * s[k];
        }
        y += m_numerator[0] * w;
        // Shifts from the oldest end so that each value is moved before its slot is overwritten;
        // for n = 2, s[1] goes to s[2] and w then fills s[1].
        for (std::uint32_t k = n; k >= 2; --k)
            s[k] = s[k - 1];
        if (n >= 1)
            s[1] = w;
        output[i] = static_cast<float>(y);
    }
    return S_OK;
}

} // namespace sonvar
