/*
 * Draws pseudo-random floats from a uniform, Gaussian, exponential or Weibull distribution. A
 * setter stores the parameters and selects the distribution, and GetNumber switches on that
 * choice. The draws all rest on Unit, which steps one integer generator and shuffles its output
 * through a table. SetFixedSeed leaves a negative seed, which makes the next Unit call rebuild
 * that table.
 */
#include <kestral/random_number.h>

#include <cmath>
#include <cstdint>
#include <ctime>

// Advance repeats the values of m_lA, m_lM, m_lQ and m_lR as literals, so a change here must be
// made there too.
const LONG vemtRandomNumber::m_lA = 16807;
const LONG vemtRandomNumber::m_lM = 2147483647;
const LONG vemtRandomNumber::m_lQ = 127773;
const LONG vemtRandomNumber::m_lR = 2836;
const int vemtRandomNumber::m_iTableSize = 32;
// 2^31 / 32, so dividing a state by it gives a table slot from 0 to 31.
const LONG vemtRandomNumber::m_lDivisors = 67108864;
const float vemtRandomNumber::m_fInverseM = 4.656613e-10f;
const float vemtRandomNumber::m_fEpsilon = 1.2e-7f;
const float vemtRandomNumber::m_fMaximum = 1.0f - 1.2e-7f;

namespace {

// One step of seed = 16807·seed mod (2^31 − 1) by Schrage's method, which
// never overflows 32 bits for 0 < seed < 2^31 − 1.
LONG Advance(LONG seed)
{
    const LONG k = seed / 127773;
    // For seed 127773, k is 1 and this gives 0 - 2836; adding the modulus yields 2147480811.
    LONG next = 16807 * (seed - k * 127773) - 2836 * k;
    if (next < 0)
        next += 2147483647;
    return next;
}

} // namespace

vemtRandomNumber::vemtRandomNumber() = default;
vemtRandomNumber::vemtRandomNumber(const vemtRandomNumber& other) = default;
vemtRandomNumber& vemtRandomNumber::operator=(const vemtRandomNumber& other) = default;
vemtRandomNumber::~vemtRandomNumber() = default;

void vemtRandomNumber::SetFixedSeed(LONG seed)
{
    if (seed > 0)
        m_seed = -seed;
    else if (seed == 0)
        m_seed = -1234569871;
    else
        m_seed = seed;
}

void vemtRandomNumber::SetRandomSeed()
{
    const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
    m_seed = static_cast<LONG>(0u - now); // the negated low 32 bits
}

void vemtRandomNumber::SetUniform(float low, float high)
{
    m_uniformLow = low;
    m_uniformHigh = high;
    m_distribution = kUniform;
}

void vemtRandomNumber::SetGaussian(float mean, float standardDeviation)
{
    m_gaussianMean = mean;
    m_gaussianSd = standardDeviation;
    m_distribution = kGaussian;
}

void vemtRandomNumber::SetExponential(float rate)
{
    m_exponentialRate = rate;
    m_distribution = kExponential;
}

void vemtRandomNumber::SetWeibull(float a, float b)
{
    m_weibullA = a;
    m_weibullB = b;
    m_distribution = kWeibull;
}

float vemtRandomNumber::Unit()
{
    if (m_seed <= 0 || m_shuffleOutput == 0) {
        // Reduced into 1 .. 2^31 − 2: −(−2^31) does not fit, and a state of
        // 0 or 2^31 − 1 would stay 0 for ever.
        long long s = m_seed < 0 ? -static_cast<long long>(m_seed) : 1;
        s %= m_lM;
        m_seed = s == 0 ? 1 : static_cast<LONG>(s);
        // The first eight steps are discarded as warm-up; the remaining 32 fill the table from the
        // top slot down.
        for (int j = m_iTableSize + 7; j >= 0; --j) {
            m_seed = Advance(m_seed);
            if (j < m_iTableSize)
                m_table[static_cast<std::size_t>(j)] = m_seed;
        }
        m_shuffleOutput = m_table[0];
    }
    m_seed = Advance(m_seed);
    // The previous output picks the slot, which breaks up the correlation between successive
    // states.
    const auto j = static_cast<std::size_t>(m_shuffleOutput / m_lDivisors);
    m_shuffleOutput = m_table[j];
    m_table[j] = m_seed;
    const float u = m_fInverseM * static_cast<float>(m_shuffleOutput);
    // Large states round to 1.0f, so the cap keeps the result below 1; states start at 1, so it is
    // also above 0.
    return u > m_fMaximum ? m_fMaximum : u;
}

float vemtRandomNumber::Uniform()
{
    return m_uniformLow + Unit() * (m_uniformHigh - m_uniformLow);
}

float vemtRandomNumber::Gaussian()
{
    if (m_haveSpare) {
        m_haveSpare = false;
        // The spare is kept unscaled, so a mean or deviation set since then still applies to it.
        return m_spare * m_gaussianSd + m_gaussianMean;
    }
    float v1, v2, r;
    // Polar method: retries until the point lies inside the unit circle and off its centre, where
    // log(r) / r would fail.
    do {
        v1 = 2.0f * Unit() - 1.0f;
        v2 = 2.0f * Unit() - 1.0f;
        r = v1 * v1 + v2 * v2;
    } while (!(r > 0.0f && r < 1.0f));
    const float f = std::sqrt(-2.0f * std::log(r) / r);
    m_spare = v1 * f;
    m_haveSpare = true;
    return v2 * f * m_gaussianSd + m_gaussianMean;
}

float vemtRandomNumber::Exponential()
{
    // Inverts the distribution function; Unit never returns 0, so the logarithm stays finite.
    return -std::log(Unit()) / m_exponentialRate;
}

float vemtRandomNumber::Weibull()
{
    // With m_weibullB at 1 this equals Exponential with rate m_weibullA.
    return std::pow((-1.0f / m_weibullA) * std::log(Unit()), 1.0f / m_weibullB);
}

float vemtRandomNumber::GetNumber()
{
    switch (m_distribution) {
    case kGaussian: return Gaussian();
    case kExponential: return Exponential();
    case kWeibull: return Weibull();
    default: return Uniform();
    }
}
