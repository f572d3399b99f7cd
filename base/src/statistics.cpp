/*
 * Computes summary figures over an array of doubles and smooths it in place. The deviation builds
 * on the variance, which builds on the mean; passing in a known mean or deviation saves another
 * pass over the data.
 */
#include <kestral/statistics.h>

#include <kestral/sorting_engine.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

double vemtStatistics::GetMean() const
{
    if (!m_data)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (LONG i = 0; i < m_count; ++i)
        sum += m_data[i];
    return sum / m_count;
}

double vemtStatistics::GetVariance(const double* mean) const
{
    if (!m_data)
        return std::numeric_limits<double>::quiet_NaN();
    const double m = mean ? *mean : GetMean();
    double sum = 0;
    for (LONG i = 0; i < m_count; ++i)
        sum += (m_data[i] - m) * (m_data[i] - m);
    // Dividing by one less than the count gives the sample variance; a single value yields 0 / 0,
    // which is NaN.
    return sum / (m_count - 1);
}

double vemtStatistics::GetStandardDeviation(const double* mean) const
{
    return std::sqrt(GetVariance(mean));
}

double vemtStatistics::GetMedian() const
{
    if (!m_data || m_count <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    // Sorting a copy leaves the caller's order alone. Four sorted values give mid 2, so the median
    // averages elements 1 and 2.
    std::vector<double> copy;
    try {
        copy.assign(m_data, m_data + m_count);
    } catch (const std::bad_alloc&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    vemtSortingEngine(copy.data(), m_count, VEMT_SORT_QUICKSORT).Sort(nullptr, nullptr);
    const auto mid = static_cast<std::size_t>(m_count / 2);
    return m_count % 2 ? copy[mid] : (copy[mid - 1] + copy[mid]) / 2;
}

void vemtStatistics::GetChebyshevLimits(double p, double* limits, const double* mean, const double* sd) const
{
    if (!limits)
        return;
    const double m = mean ? *mean : GetMean();
    const double s = sd ? *sd : GetStandardDeviation(&m);
    // With p = 0.75 this is sqrt(1 / 0.25) = 2, so the limits lie two deviations from the mean.
    const double k = std::sqrt(1.0 / (1.0 - p));
    limits[0] = m - k * s;
    limits[1] = m + k * s;
}

void vemtStatistics::SmoothData(const LONG* first, const LONG* last)
{
    const LONG lo = first ? *first : 0;
    const LONG hi = last ? *last : m_count - 1;
    if (!m_data || lo < 0 || hi >= m_count || lo > hi)
        return;
    // Keeps the unsmoothed left neighbour: 3, 6, 9, 0 becomes 3, 6, 5, 0, and both end values stay
    // as they were.
    double previous = m_data[lo];
    for (LONG j = lo + 1; j <= hi - 1; ++j) {
        const double current = m_data[j];
        m_data[j] = (previous + current + m_data[j + 1]) / 3;
        previous = current;
    }
}
