// In-place ascending sort of a caller's array of doubles (not owned).
#pragma once

#include <platform/wintypes.h>

enum vemtSortingAlgorithm : int { VEMT_SORT_QUICKSORT = 0 };

class vemtSortingEngine {
public:
    vemtSortingEngine() = default;
    vemtSortingEngine(double* data, LONG count, vemtSortingAlgorithm algorithm)
        : m_data(data), m_count(count), m_algorithm(algorithm)
    {
    }
    ~vemtSortingEngine() = default;
    vemtSortingEngine& operator=(const vemtSortingEngine& other) = default;
    void SetData(double* data, LONG count, vemtSortingAlgorithm algorithm)
    {
        m_data = data;
        m_count = count;
        m_algorithm = algorithm;
    }
    void SetAlgorithm(vemtSortingAlgorithm algorithm) { m_algorithm = algorithm; }

    // Sorts data[first..last] (null bounds mean the whole array) with
    // VEMT_SORT_QUICKSORT; any other algorithm, or bounds outside the array,
    // leave the data as they are.
    void Sort(const LONG* first, const LONG* last);

private:
    void QuickSort(LONG lo, LONG hi);
    void Partition(LONG* i, LONG* j);

    double* m_data = nullptr;
    LONG m_count = 0;
    vemtSortingAlgorithm m_algorithm = VEMT_SORT_QUICKSORT;
};
