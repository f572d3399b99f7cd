/*
 * Sorts an inclusive index range of the caller's doubles in place, ascending, by quicksort. Sort
 * checks the algorithm and range, then QuickSort and Partition split the data around a middle
 * value.
 */
#include <kestral/sorting_engine.h>

#include <utility>

void vemtSortingEngine::Sort(const LONG* first, const LONG* last)
{
    if (m_algorithm != VEMT_SORT_QUICKSORT || !m_data)
        return;
    const LONG lo = first ? *first : 0;
    const LONG hi = last ? *last : m_count - 1;
    if (lo < 0 || hi >= m_count || lo >= hi)
        return;
    QuickSort(lo, hi);
}

void vemtSortingEngine::QuickSort(LONG lo, LONG hi)
{
    while (lo < hi) {
        LONG i = lo, j = hi;
        Partition(&i, &j);
        // Recursing into the smaller part keeps the depth logarithmic whatever
        // the data; the larger part is handled by the loop.
        if (j - lo < hi - i) {
            QuickSort(lo, j);
            lo = i;
        } else {
            QuickSort(i, hi);
            hi = j;
        }
    }
}

void vemtSortingEngine::Partition(LONG* i, LONG* j)
{
    // The pivot is held by value because the swaps below may move its element.
    const double pivot = m_data[(*i + *j) / 2];
    do {
        while (m_data[*i] < pivot)
            ++*i;
        while (pivot < m_data[*j])
            --*j;
        // Equal values are swapped too, so both indexes move on and each resulting part is shorter
        // than the range.
        if (*i <= *j) {
            std::swap(m_data[*i], m_data[*j]);
            ++*i;
            --*j;
        }
    } while (*i <= *j);
}
