/*
 * Converts times and time spans between a source and a destination frame rate, either keeping the
 * time and rounding it on the target's grid, or keeping the number of units and letting the
 * seconds change. The public functions check formats and rates, then hand single endpoints to the
 * helpers. The output argument is also an input: its format and rate define the target grid. The
 * forms ending in 2 take a grid origin separate from the start that destination times count from.
 */
#include "corbel/frame_rate_conversion.h"

#include <cmath>

namespace {

// A time whose units can be counted: a known format and a positive rate.
bool Countable(const CKQTime& time)
{
    // The range test relies on the numeric order of the format constants: values below the first
    // or above the last are refused.
    if (time.GetFormat() < KQTF_COMMON_TICKS || time.GetFormat() > KQTF_HD_2397_I_DF)
        return false;
    const double rate = time.GetTicksPerSecond();
    return std::isfinite(rate) && rate > 0.0;
}

bool Countable(const CKQTimeSpan& span)
{
    return Countable(span.GetStart()) && Countable(span.GetStop());
}

// `seconds` rounded on the grid of `grid`'s format and rate.
double RoundOn(const CKQTime& grid, double seconds)
{
    // Copying the grid time carries over its format and rate; its own seconds are replaced.
    CKQTime time(grid);
    time.SetSeconds(seconds);
    return time.Round().GetSeconds();
}

// Seconds, at `to`'s rate, of the units that `seconds` count at `from`'s rate.
double KeepUnits(const CKQTime& from, double seconds, const CKQTime& to)
{
    // Two seconds at 24 units per second are 48 units, which last 1.6 seconds at 30. Countable has
    // already ruled out a zero rate.
    return seconds * from.GetTicksPerSecond() / to.GetTicksPerSecond();
}

// One endpoint of each conversion, all inputs checked by the caller.
double SrcToDst(int mode, const CKQTime& origin, const CKQTime& src, const CKQTime& dst)
{
    const double offset = src.GetSeconds() - origin.GetSeconds();
    // A mode other than KQFRCNV_KEEP_TIME keeps the units.
    return mode == KQFRCNV_KEEP_TIME ? RoundOn(dst, offset) : KeepUnits(src, offset, dst);
}

double DstToSrc(int mode, const CKQTime& origin, const CKQTime& dst, const CKQTime& src)
{
    // Keeping the time, the origin is added before rounding, so the result lies on the source
    // grid. Keeping units, it is added after scaling, because it is already in source seconds.
    if (mode == KQFRCNV_KEEP_TIME)
        return RoundOn(src, dst.GetSeconds() + origin.GetSeconds());
    return KeepUnits(dst, dst.GetSeconds(), src) + origin.GetSeconds();
}

// Keeping the time, `roundedStart` is the start's offset from the grid
// origin rounded on the destination grid.
double SrcToDst2(int mode, const CKQTime& gridOrigin, const CKQTime& start, double roundedStart, const CKQTime& src,
                 const CKQTime& dst)
{
    // The start is rounded separately and then subtracted, so the result is the distance between
    // two rounded positions. Rounding the plain difference could land one unit away.
    if (mode == KQFRCNV_KEEP_TIME)
        return RoundOn(dst, src.GetSeconds() - gridOrigin.GetSeconds()) - roundedStart;
    return KeepUnits(src, src.GetSeconds() - start.GetSeconds(), dst);
}

double DstToSrc2(int mode, const CKQTime& gridOrigin, const CKQTime& start, double roundedStart, const CKQTime& dst,
                 const CKQTime& src)
{
    // Undoes SrcToDst2: the same rounded start is added back before rounding on the source grid,
    // and the grid origin after it.
    if (mode == KQFRCNV_KEEP_TIME)
        return RoundOn(src, dst.GetSeconds() + roundedStart) + gridOrigin.GetSeconds();
    return KeepUnits(dst, dst.GetSeconds(), src) + start.GetSeconds();
}

double RoundedStart(const CKQTime& gridOrigin, const CKQTime& start, const CKQTime& grid)
{
    return RoundOn(grid, start.GetSeconds() - gridOrigin.GetSeconds());
}

} // namespace

HRESULT KQFRCnvSrcToDst(int mode, const CKQTime& origin, const CKQTime& src, CKQTime& dst)
{
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    // The helper reads dst's rate and format before SetSeconds changes its time.
    dst.SetSeconds(SrcToDst(mode, origin, src, dst));
    return S_OK;
}

HRESULT KQFRCnvSrcToDst(int mode, const CKQTime& origin, const CKQTimeSpan& src, CKQTimeSpan& dst)
{
    // Both ends of both spans are checked before anything is written, so a refusal leaves dst as
    // it was.
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    dst.GetStart().SetSeconds(SrcToDst(mode, origin, src.GetStart(), dst.GetStart()));
    dst.GetStop().SetSeconds(SrcToDst(mode, origin, src.GetStop(), dst.GetStop()));
    return S_OK;
}

HRESULT KQFRCnvDstToSrc(int mode, const CKQTime& origin, const CKQTime& dst, CKQTime& src)
{
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    src.SetSeconds(DstToSrc(mode, origin, dst, src));
    return S_OK;
}

HRESULT KQFRCnvDstToSrc(int mode, const CKQTime& origin, const CKQTimeSpan& dst, CKQTimeSpan& src)
{
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    src.GetStart().SetSeconds(DstToSrc(mode, origin, dst.GetStart(), src.GetStart()));
    src.GetStop().SetSeconds(DstToSrc(mode, origin, dst.GetStop(), src.GetStop()));
    return S_OK;
}

HRESULT KQFRCnvSrcToDst2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTime& src, CKQTime& dst)
{
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    const double rounded = RoundedStart(gridOrigin, start, dst);
    dst.SetSeconds(SrcToDst2(mode, gridOrigin, start, rounded, src, dst));
    return S_OK;
}

HRESULT KQFRCnvSrcToDst2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTimeSpan& src,
                         CKQTimeSpan& dst)
{
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    // Both ends share one rounded start, taken on the grid of the destination's start, so they are
    // measured from the same point.
    const double rounded = RoundedStart(gridOrigin, start, dst.GetStart());
    dst.GetStart().SetSeconds(SrcToDst2(mode, gridOrigin, start, rounded, src.GetStart(), dst.GetStart()));
    dst.GetStop().SetSeconds(SrcToDst2(mode, gridOrigin, start, rounded, src.GetStop(), dst.GetStop()));
    return S_OK;
}

HRESULT KQFRCnvDstToSrc2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTime& dst, CKQTime& src)
{
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    // The start is rounded on the destination grid although the result is in source time, to match
    // the value SrcToDst2 subtracted.
    const double rounded = RoundedStart(gridOrigin, start, dst);
    src.SetSeconds(DstToSrc2(mode, gridOrigin, start, rounded, dst, src));
    return S_OK;
}

HRESULT KQFRCnvDstToSrc2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTimeSpan& dst,
                         CKQTimeSpan& src)
{
    if (!Countable(src) || !Countable(dst))
        return E_INVALIDARG;
    const double rounded = RoundedStart(gridOrigin, start, dst.GetStart());
    src.GetStart().SetSeconds(DstToSrc2(mode, gridOrigin, start, rounded, dst.GetStart(), src.GetStart()));
    src.GetStop().SetSeconds(DstToSrc2(mode, gridOrigin, start, rounded, dst.GetStop(), src.GetStop()));
    return S_OK;
}
