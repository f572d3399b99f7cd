// A plain model of a set of half-open unit cells on the integer grid 0..N,
// used to check regions against random sequences of set operations.
#pragma once

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <utility>
#include <vector>

namespace regiontest {

constexpr int kCells = 64;
using Cells = std::bitset<kCells>;

inline Cells CellsOf(int start, int stop)
{
    Cells cells;
    for (int k = start; k < stop; ++k)
        cells.set(static_cast<std::size_t>(k));
    return cells;
}

// The maximal runs of set cells as [start, stop) pairs.
inline std::vector<std::pair<int, int>> Runs(const Cells& cells)
{
    std::vector<std::pair<int, int>> runs;
    for (int k = 0; k < kCells;) {
        if (!cells.test(static_cast<std::size_t>(k))) {
            ++k;
            continue;
        }
        int end = k;
        while (end < kCells && cells.test(static_cast<std::size_t>(end)))
            ++end;
        runs.emplace_back(k, end);
        k = end;
    }
    return runs;
}

enum class Op { Union, Intersect, Subtract, UnionRegion, IntersectRegion, SubtractRegion };

struct Step {
    Op op;
    int start, stop;             // the span, or the first span of the other region
    int start2, stop2;           // the other region's second span (region operations)
};

// A reproducible list of operations with spans on the grid; some spans are
// empty or inverted on purpose.
inline std::vector<Step> RandomSteps(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> point(0, kCells - 1);
    std::uniform_int_distribution<int> op(0, 5);
    std::vector<Step> steps;
    for (int n = 0; n < count; ++n) {
        Step s{static_cast<Op>(op(random)), point(random), point(random), point(random), point(random)};
        if (n % 7 != 0) { // mostly well-formed spans
            if (s.start > s.stop)
                std::swap(s.start, s.stop);
            if (s.start2 > s.stop2)
                std::swap(s.start2, s.stop2);
        }
        steps.push_back(s);
    }
    return steps;
}

// The runs of the model as [start, stop) pairs of doubles, as regions list them.
inline std::vector<std::pair<double, double>> ExpectedSpans(const Cells& model)
{
    std::vector<std::pair<double, double>> spans;
    for (const auto& [start, stop] : Runs(model))
        spans.emplace_back(start, stop);
    return spans;
}

// The step applied to a region: `a` is the step's span, `other` the region
// of both its spans.
template <class Region, class Span> void ApplyToRegion(Region& region, const Step& s, const Span& a, const Region& other)
{
    switch (s.op) {
    case Op::Union: region |= a; break;
    case Op::Intersect: region &= a; break;
    case Op::Subtract: region -= a; break;
    case Op::UnionRegion: region |= other; break;
    case Op::IntersectRegion: region &= other; break;
    case Op::SubtractRegion: region -= other; break;
    }
}

inline Cells Apply(const Cells& model, const Step& s)
{
    const Cells a = s.start < s.stop ? CellsOf(s.start, s.stop) : Cells();
    const Cells b = s.start2 < s.stop2 ? CellsOf(s.start2, s.stop2) : Cells();
    switch (s.op) {
    case Op::Union: return model | a;
    case Op::Intersect: return model & a;
    case Op::Subtract: return model & ~a;
    case Op::UnionRegion: return model | a | b;
    case Op::IntersectRegion: return model & (a | b);
    case Op::SubtractRegion: return model & ~(a | b);
    }
    return model;
}

} // namespace regiontest
