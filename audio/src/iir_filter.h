// One recursive filter section of order n: its coefficients and its sample
// history. The EQ keeps one second-order section (a biquad) per channel and
// filters float blocks in place; the out-of-place forms are there for
// callers that keep input and output apart.
#pragma once

#include <platform/com.h>

#include <cstdint>
#include <vector>

namespace sonvar {

class CAudioIirFilter {
public:
    CAudioIirFilter() = default;
    explicit CAudioIirFilter(std::uint32_t order) { Create(order); }

    // n+1 entries per array, both coefficient arrays cleared but numerator[0]
    // = 1, histories cleared. E_OUTOFMEMORY when the arrays cannot be had.
    HRESULT Create(std::uint32_t order);
    void Free();

    // The caller keeps each count within order + 1.
    HRESULT SetCoefficients(const double* denominator, std::uint32_t denominatorCount, const double* numerator,
                            std::uint32_t numeratorCount);
    // E_INVALIDARG when the source uses more entries than this section has.
    HRESULT CopyCoefficients(const CAudioIirFilter& source);
    // E_INVALIDARG when the source's order is above ours; takes its order.
    HRESULT CopyState(const CAudioIirFilter& source);
    HRESULT CopyFrom(const CAudioIirFilter& source);
    void ResetState();

    // The peaking design of the audio EQ cookbook, bandwidth in octaves and
    // w0 in radians per sample; the output scale goes to denominator[0].
    // E_FAIL for an order other than 2; E_INVALIDARG, with the coefficients
    // unchanged, for a zero gain, a bandwidth not above 0, w0 outside (0, pi)
    // (where the formula has no finite value) or any value that is not finite.
    HRESULT DesignPeakingEq(double bandwidth, double linearGain, double w0, double outputScale);
    // The EQ's filter types 1 and 2 have no design: E_NOTIMPL, nothing changed.
    HRESULT DesignLowShelf(double linearGain, double w0);
    HRESULT DesignHighShelf(double linearGain, double w0);

    // Direct form I in place, scaled by denominator[0]; the history keeps the
    // unscaled output.
    HRESULT FilterBiquadInPlace(float* samples, std::uint32_t count);
    // Direct form I, out of place (the same buffer twice is allowed).
    HRESULT FilterBiquad(const float* input, float* output, std::uint32_t count);
    // Direct form II; distinct buffers only.
    HRESULT FilterBiquadDirect2(const float* input, float* output, std::uint32_t count);
    // Direct form II of any order; distinct buffers only.
    HRESULT Filter(const float* input, float* output, std::uint32_t count);

    std::uint32_t Order() const { return m_order; }
    const std::vector<double>& Denominator() const { return m_denominator; }
    const std::vector<double>& Numerator() const { return m_numerator; }
    std::uint32_t DenominatorCount() const { return m_denominatorCount; }
    std::uint32_t NumeratorCount() const { return m_numeratorCount; }
    const std::vector<float>& InputHistory() const { return m_inputHistory; }
    const std::vector<double>& OutputHistory() const { return m_outputHistory; }

private:
    std::uint32_t m_order = 0;
    std::vector<float> m_inputHistory;   // [1] the previous input, [2] the one before
    std::vector<double> m_outputHistory; // direct form I: outputs; direct form II: w[1..n]
    std::uint32_t m_denominatorCount = 0;
    std::vector<double> m_denominator; // a[1..n]; a[0] holds the output scale
    std::uint32_t m_numeratorCount = 0;
    std::vector<double> m_numerator; // b[0..n]
};

} // namespace sonvar
