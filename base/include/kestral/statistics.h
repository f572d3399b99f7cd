// Descriptive statistics over a caller's array of doubles (not owned): mean,
// sample variance, standard deviation, Chebyshev limits, median, smoothing.
#pragma once

#include <platform/wintypes.h>

class vemtStatistics {
public:
    vemtStatistics() = default;
    vemtStatistics(double* data, LONG count) : m_data(data), m_count(count) {}
    ~vemtStatistics() = default;
    vemtStatistics& operator=(const vemtStatistics& other) = default;
    void SetData(double* data, LONG count)
    {
        m_data = data;
        m_count = count;
    }

    double GetMean() const; // 0/0 for an empty set
    // A null mean is computed.
    double GetVariance(const double* mean) const;
    double GetStandardDeviation(const double* mean) const;
    // Not a number for an empty set.
    double GetMedian() const;
    // mean ∓ k·sd with k = √(1 / (1 − p)); null mean or sd are computed.
    void GetChebyshevLimits(double p, double* limits, const double* mean, const double* sd) const;
    // Each inner value of data[first..last] becomes the mean of itself and its
    // two neighbours as they were; null bounds mean the whole set. Bounds
    // outside the set change nothing.
    void SmoothData(const LONG* first, const LONG* last);

private:
    double* m_data = nullptr;
    LONG m_count = 0;
};
