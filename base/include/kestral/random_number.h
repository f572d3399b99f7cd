// Seeded pseudo-random numbers for noise and image analysis: the minimal
// standard generator with a shuffle table, drawn as uniform, Gaussian,
// exponential or Weibull deviates. The same fixed seed always gives the same
// sequence. One thread at a time: every draw changes the state.
#pragma once

#include <platform/wintypes.h>

#include <array>

class vemtRandomNumber {
public:
    vemtRandomNumber(); // seed −1, uniform on (0, 1)
    vemtRandomNumber(const vemtRandomNumber& other);
    vemtRandomNumber& operator=(const vemtRandomNumber& other);
    virtual ~vemtRandomNumber();

    LONG GetSeed() const { return m_seed; }
    // A positive seed is stored negated and 0 as −1234569871, so that the
    // next draw rebuilds the shuffle table from it.
    void SetFixedSeed(LONG seed);
    // The negated calendar time in seconds.
    void SetRandomSeed();

    void SetUniform(float low, float high);
    void SetGaussian(float mean, float standardDeviation);
    void SetExponential(float rate);
    void SetWeibull(float a, float b);
    // One deviate of the selected distribution.
    float GetNumber();

    static const LONG m_lA;        // 16807, the multiplier
    static const LONG m_lM;        // 2^31 − 1, the modulus
    static const LONG m_lQ;        // m_lM / m_lA
    static const LONG m_lR;        // m_lM mod m_lA
    static const int m_iTableSize; // 32
    static const LONG m_lDivisors; // 1 + (m_lM − 1) / 32
    static const float m_fInverseM;
    static const float m_fEpsilon;
    static const float m_fMaximum; // the largest unit deviate, 1 − m_fEpsilon

private:
    enum Distribution { kUniform = 0, kGaussian = 1, kExponential = 2, kWeibull = 3 };

    float Unit();
    float Uniform();
    float Gaussian();
    float Exponential();
    float Weibull();

    LONG m_seed = -1;
    std::array<LONG, 32> m_table{};
    int m_distribution = kUniform;
    float m_gaussianMean = 0;
    float m_gaussianSd = 1;
    float m_uniformLow = 0;
    float m_uniformHigh = 1;
    float m_exponentialRate = 1;
    float m_weibullA = 1;
    float m_weibullB = 2;
    LONG m_shuffleOutput = 0;
    bool m_haveSpare = false;
    float m_spare = 0;
};
