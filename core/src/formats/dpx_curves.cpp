// Film log curves, their evaluators and their sampling into variable keys.
#include <corbel/dpx_curves.h>

#include <cmath>
#include <limits>

namespace {

// (x - low) / (high - low), 0 for an empty range.
double DpxFraction(double x, double low, double high)
{
    const double span = high - low;
    return span != 0.0 ? (x - low) / span : 0.0;
}

// Both bounds are inclusive. A NaN fails both tests and is returned unchanged.
double DpxClamp(double v, double low, double high)
{
    if (v <= low)
        return low;
    if (v >= high)
        return high;
    return v;
}

// A non-negative double to a code value, saturated at the top of 32 bits.
ULONG DpxCode(double v)
{
    // The negated test sends NaN to 0 along with zero and negative values.
    if (!(v > 0.0))
        return 0;
    // The test comes before the cast because converting a double outside the range of the integer
    // type is undefined.
    if (v >= double(std::numeric_limits<ULONG>::max()))
        return std::numeric_limits<ULONG>::max();
    // The cast drops the fraction, so callers round before they call.
    return static_cast<ULONG>(v);
}

void DpxClampCode(ULONG& out, ULONG outMin, ULONG outMax)
{
    if (out <= outMin)
        out = outMin;
    else if (out >= outMax)
        out = outMax;
}

} // namespace

// The gamma is stored already multiplied by 1.7. K() divides that factor out again, and
// CLin2LogCurve::Evaluate balances it with its 850, so all three constants must change together.
CDPXCurve::CDPXCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin, double inMax,
                     double outRefBlack, double outRefWhite, double outMin, double outMax, bool clip)
    : m_inRefBlack(inRefBlack), m_inRefWhite(inRefWhite), m_outRefBlack(outRefBlack), m_outRefWhite(outRefWhite),
      m_gamma(gamma * 1.7), m_filmGamma(filmGamma), m_inMin(inMin), m_inMax(inMax), m_outMin(outMin), m_outMax(outMax),
      m_clip(clip)
{
}

// The result is not clamped. With a range of 0 to 100, an x of 50 gives 511.5 and an x of 110
// gives 1125.3.
double CDPXCurve::InputTo10Bits(double x) const
{
    return DpxFraction(x, m_inMin, m_inMax) * 1023.0;
}

double CDPXCurve::OutputTo10Bits(double x) const
{
    return DpxFraction(x, m_outMin, m_outMax) * 1023.0;
}

double CDPXCurve::From10BitsToOutput(double x) const
{
    return m_outMin + x / 1023.0 * (m_outMax - m_outMin);
}

// The Log accessors are used instead of the input or output fields because the log side is the
// input of one derived curve and the output of the other.
double CDPXCurve::Black10() const
{
    return DpxFraction(LogRefBlack(), LogMin(), LogMax()) * 1023.0;
}

double CDPXCurve::White10() const
{
    return DpxFraction(LogRefWhite(), LogMin(), LogMax()) * 1023.0;
}

// A film gamma of 0 counts as 0.01, so that it never divides by zero.
double CDPXCurve::K() const
{
    const double filmGamma = m_filmGamma != 0.0 ? m_filmGamma : 0.01;
    // This is the exponent per 10-bit code value. A gamma of 1 and a film gamma of 0.6 give 0.002
    // / 0.6, about 0.00333, or one power of ten for every 300 codes.
    return 0.002 / 1.7 / filmGamma * m_gamma;
}

// Gain and offset are solved together so that 10^((code - white) * K) * gain - offset is 0 at
// reference black and 255 at reference white. With black 95, white 685 and K 1/300, the gain is
// about 257.78 and the offset about 2.78.
double CDPXCurve::Gain() const
{
    // The denominator is 0 when black and white coincide or the stored gamma is 0. The gain is
    // then 0, which CLin2LogCurve::Evaluate tests for before dividing by it.
    const double denominator = 1.0 - std::pow(10.0, (Black10() - White10()) * K());
    return denominator != 0.0 ? 255.0 / denominator : 0.0;
}

double CDPXCurve::Offset() const
{
    return Gain() - 255.0;
}

// Replaces the keys of the target with 500 samples of Evaluate. The target must offer
// IKQVarDoubleToDouble2, otherwise the error of the query is returned and no key is touched.
long CDPXCurve::BuildCurve(IUnknown* target) const
{
    if (!target)
        return E_INVALIDARG;
    IKQVarDoubleToDouble2* edit = nullptr;
    HRESULT hr = target->QueryInterface(IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(&edit));
    if (FAILED(hr))
        return hr;
    if (!edit)
        return E_POINTER;
    platform::ComPtr<IKQVarDoubleToDouble2> held(edit, false);
    // The keys are replaced inside one batch of changes, announced once at its end.
    if (FAILED(hr = edit->BeginChanges(2)) || FAILED(hr = edit->RemoveAllKeys(nullptr)))
        return hr;
    const double range = m_inMax - m_inMin;
    // Sampling reaches well past the input range on both sides. For an input of 0 to 100 it starts
    // at -65.75 and heads for 167.8 in steps of about 0.467, with the last key one step short of
    // the end.
    const double start = m_inMin - 0.6575 * range;
    // The factor is a float widened to double, so writing it as a plain double would move the keys
    // slightly.
    const double end = m_inMin + static_cast<double>(1.678f) * range;
    const double step = (end - start) / 500.0;
    for (int i = 0; i < 500; ++i) {
        const double x = i * step + start;
        edit->SetKey(x, Evaluate(x), 0.0, nullptr);
    }
    return edit->EndChanges(FALSE, nullptr);
}

CLog2LinCurve::CLog2LinCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin,
                             double inMax, double outRefBlack, double outRefWhite, double outMin, double outMax,
                             double softClip, bool clip)
    : CDPXCurve(gamma, filmGamma, inRefBlack, inRefWhite, inMin, inMax, outRefBlack, outRefWhite, outMin, outMax, clip),
      m_softClip(softClip)
{
    m_gain = Gain();
    m_offset = Offset();
    // The knee lies m_softClip codes below reference white. Up to there the curve is exponential,
    // and beyond it a power curve takes over.
    m_knee = White10() - m_softClip;
    // K() makes the same substitution, so the gain and offset computed above agree with the values
    // that follow.
    if (m_filmGamma == 0.0)
        m_filmGamma = 0.01;
    // This is the exponential curve's value at the knee, which the shoulder starts from so that
    // the two pieces meet.
    m_kneeValue = std::pow(10.0, (m_knee - White10()) * K()) * m_gain - m_offset;
    // The shoulder ends 4 * m_softClip codes above white, so it is 5 * m_softClip codes long, and
    // the coefficient makes it reach 255 there. A soft clip of 20 gives a length of 100 and a base
    // of 100^0.2, about 2.51.
    const double base = std::pow(5.0 * m_softClip, m_softClip / 100.0);
    m_coefficient = base != 0.0 ? (255.0 - m_kneeValue) / base : 0.0;
}

double CLog2LinCurve::Evaluate(double x) const
{
    // A nonzero soft clip turns clipping on even when the clip flag is false.
    const bool clipping = m_clip || m_softClip != 0.0;
    // This comparison is in input units, while the one against white below is in 10-bit codes.
    if (clipping && x < m_inRefBlack)
        return LinRefBlack();
    const double c = InputTo10Bits(x), w = InputTo10Bits(m_inRefWhite);
    if (clipping && c > 4.0 * m_softClip + w)
        return LinRefWhite();
    if (m_filmGamma == 0.0)
        m_filmGamma = 0.01;
    double f;
    // Without clipping the exponential also runs on above white, and only the final clamp limits
    // it.
    if (c <= w - m_softClip || !clipping)
        f = std::pow(10.0, (c - w) * K()) * m_gain - m_offset;
    else
        f = std::pow(c - m_knee, m_softClip / 100.0) * m_coefficient + m_kneeValue;
    // The 0 to 255 scale is spread over the output reference points, then limited by the output
    // range. Unclipped values may therefore pass reference white, up to m_outMax.
    const double v = f / 255.0 * (m_outRefWhite - m_outRefBlack) + m_outRefBlack;
    return DpxClamp(v, m_outMin, m_outMax);
}

CLin2LogCurve::CLin2LogCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin,
                             double inMax, double outRefBlack, double outRefWhite, double outMin, double outMax,
                             double softClip, bool clip)
    : CDPXCurve(gamma, filmGamma, inRefBlack, inRefWhite, inMin, inMax, outRefBlack, outRefWhite, outMin, outMax, clip),
      m_softClip(softClip)
{
    m_gain = Gain();
    m_offset = Offset();
}

// Inverts the exponential part of CLog2LinCurve. The soft clip only switches clipping on here and
// shapes no shoulder.
double CLin2LogCurve::Evaluate(double x) const
{
    const bool clipping = m_clip || m_softClip != 0.0;
    if (clipping && x < m_inRefBlack)
        return m_outRefBlack;
    if (clipping && x > m_inRefWhite)
        return m_outRefWhite;
    // Undoing offset and gain leaves t = 10^((code - white) * K), which is 1 at reference white.
    const double t = m_gain != 0.0 ? (DpxFraction(x, LinRefBlack(), LinRefWhite()) * 255.0 + m_offset) / m_gain : 0.0;
    // A t of zero or less has no logarithm, so it maps to the bottom of the output range, as does
    // NaN.
    if (!(t > 0.0))
        return m_outMin;
    const double filmGamma = m_filmGamma != 0.0 ? m_filmGamma : 0.01;
    // The factor before the logarithm is 1 / K. With gamma 1 and film gamma 0.6 it is 0.6 * 850 /
    // 1.7 = 300, so a t of 0.1 lands 300 codes below white.
    const double code = m_gamma != 0.0 ? White10() + filmGamma * 850.0 / m_gamma * std::log10(t) : White10();
    const double v = LogMin() + code / 1023.0 * (LogMax() - LogMin());
    return DpxClamp(v, m_outMin, m_outMax);
}

// ---- evaluators

CDPXCurveEvaluator::CDPXCurveEvaluator(IDPXCurveFactory& factory, double gamma, double filmGamma, double softClip,
                                       double inRefBlack, double inRefWhite, double outRefBlack, double outRefWhite)
    : m_factory(factory), m_gamma(gamma), m_filmGamma(filmGamma), m_softClip(softClip), m_inRefBlack(inRefBlack),
      m_inRefWhite(inRefWhite), m_outRefBlack(outRefBlack), m_outRefWhite(outRefWhite)
{
}

// Copying moves the curve, since each evaluator deletes its own. The source is left without one,
// and its Evaluate returns E_POINTER until Prepare is called again.
CDPXCurveEvaluator::CDPXCurveEvaluator(CDPXCurveEvaluator& other)
    : m_factory(other.m_factory), m_gamma(other.m_gamma), m_filmGamma(other.m_filmGamma), m_softClip(other.m_softClip),
      m_inRefBlack(other.m_inRefBlack), m_inRefWhite(other.m_inRefWhite), m_outRefBlack(other.m_outRefBlack),
      m_outRefWhite(other.m_outRefWhite), m_curve(other.m_curve)
{
    other.m_curve = nullptr;
}

CDPXCurveEvaluator::~CDPXCurveEvaluator()
{
    delete m_curve;
}

// Must succeed before Evaluate can be used. The code ranges are ignored because the curve is built
// on a scale of 0 to 100 on both sides, and Evaluate converts codes to and from it.
long CDPXCurveEvaluator::Prepare(ULONG, ULONG, ULONG, ULONG, ULONG, ULONG)
{
    CDPXCurve* curve = m_factory.CreateCurve(m_gamma, m_filmGamma, m_inRefBlack, m_inRefWhite, 0, 100, m_outRefBlack,
                                             m_outRefWhite, 0, 100, m_softClip, true);
    // The old curve goes even if the factory returned null, so a failed Prepare leaves no stale
    // curve behind.
    delete m_curve;
    m_curve = curve;
    return curve ? S_OK : E_OUTOFMEMORY;
}

// Code values are mapped in signed floating arithmetic, so that a value below
// the input minimum stays below it instead of wrapping round.
long CDPXCurveEvaluator::Evaluate(ULONG in, ULONG inMin, ULONG inMax, ULONG outMin, ULONG outMax, ULONG& out,
                                  int clamp) const
{
    if (!m_curve)
        return E_POINTER;
    if (inMax == inMin)
        return E_INVALIDARG;
    // Input codes become percentages. In a range of 0 to 1023, code 512 becomes about 50.05.
    const double slope = 100.0 / (double(inMax) - double(inMin));
    const double x = slope * double(in) - slope * double(inMin);
    const double y = m_curve->Evaluate(x);
    const double v = double(outMin) + y * (double(outMax) - double(outMin)) / 100.0;
    // Adding 0.5 before the truncating conversion rounds to nearest, so 64.4 gives 64 and 64.5
    // gives 65.
    out = v > 0.0 ? DpxCode(v + 0.5) : 0;
    if (clamp)
        DpxClampCode(out, outMin, outMax);
    return S_OK;
}

// Copies share one variable, and each holds its own reference to it.
CCurveEvaluator::CCurveEvaluator(const CCurveEvaluator& other) : m_variable(other.m_variable)
{
    if (m_variable)
        m_variable->AddRef();
}

CCurveEvaluator& CCurveEvaluator::operator=(const CCurveEvaluator& other)
{
    // The new reference is taken before the old one is released, so self-assignment cannot drop
    // the last reference.
    if (other.m_variable)
        other.m_variable->AddRef();
    if (m_variable)
        m_variable->Release();
    m_variable = other.m_variable;
    return *this;
}

CCurveEvaluator::~CCurveEvaluator()
{
    if (m_variable)
        m_variable->Release();
}

// A null argument leaves the current variable in place. Any other call releases it first, so the
// previous curve is gone even if the query then fails.
HRESULT CCurveEvaluator::SetCurve(IUnknown* curve)
{
    if (!curve)
        return E_INVALIDARG;
    if (m_variable) {
        m_variable->Release();
        m_variable = nullptr;
    }
    HRESULT hr = curve->QueryInterface(IID_IKQVarDoubleToDouble, reinterpret_cast<void**>(&m_variable));
    if (FAILED(hr))
        return hr;
    return m_variable ? hr : E_FAIL;
}

long CCurveEvaluator::Evaluate(ULONG in, ULONG inMin, ULONG inMax, ULONG outMin, ULONG outMax, ULONG& out,
                               int clamp) const
{
    if (!m_variable)
        return E_POINTER;
    if (inMax == inMin)
        return E_INVALIDARG;
    // The variable is read and answers in percent. A y of 50 on an output range of 0 to 1023 gives
    // 511.5, which rounds to 512.
    const double p = (double(in) - double(inMin)) / (double(inMax) - double(inMin)) * 100.0;
    double y = 0.0;
    HRESULT hr = m_variable->GetValueAt(p, &y);
    if (FAILED(hr))
        return hr;
    const double v = double(outMin) + y * 0.01 * (double(outMax) - double(outMin));
    // Halves round away from zero on both sides, and negative results then become 0.
    const double rounded = v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    out = rounded < 0.0 ? 0 : DpxCode(rounded);
    if (clamp)
        DpxClampCode(out, outMin, outMax);
    // A success code other than S_OK from the variable reaches the caller unchanged.
    return hr;
}
