/*
 * Stores a growable array of points and evaluates a linear, spline, Hermite or power curve through
 * them. Changing points or type sets the recompute flag; DataCurveCompute then derives the second
 * derivatives, tangents or exponent, and evaluation reads these without working them out. After an
 * edit, DataCurveCompute therefore has to run before DataCurveGetValue or DataCurveGenTable.
 * Nothing here sorts the points: the segment search relies on the caller keeping x in ascending
 * order.
 */
#include "zrk/data_curve.h"

#include "zrk/fixed_point.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void touch(DataCurve* curve)
{
    curve->flags |= kDataCurveRecompute;
}

// Grows so that one more point fits; false (nothing changed) when it cannot.
bool roomForOne(DataCurve* curve)
{
    return curve->count < curve->capacity || DataCurveExtend(curve, curve->count + 1) >= 0;
}

// The first segment whose end is at or past x; the last one past the end.
std::int32_t segmentOf(const DataCurve* curve, double x)
{
    // Needs at least two points, which rawValue ensures. An x on a shared point belongs to the
    // earlier segment: with x at 0, 0.5 and 1, x = 0.5 gives segment 0. An x before the first
    // point also gives 0, so a line extrapolates from the nearest segment.
    const std::int32_t last = curve->count - 2;
    for (std::int32_t i = 0; i < last; ++i)
        if (x <= curve->points[i + 1].x)
            return i;
    return last;
}

double linearValue(const DataCurve* curve, double x)
{
    const std::int32_t i = segmentOf(curve, x);
    const DataCurvePoint& a = curve->points[i];
    const DataCurvePoint& b = curve->points[i + 1];
    // Two points at the same x form a vertical step; the left y is taken, which avoids dividing by
    // zero.
    if (b.x == a.x)
        return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

// The middle point has no direct part here: it acts through the exponent that computePower derived
// from it. Without that exponent, or with a count other than three, the value is 0.
double powerValue(const DataCurve* curve, double x)
{
    if (curve->exponent == kDataCurveNoExponent || curve->count != 3)
        return 0.0;
    const DataCurvePoint* p = curve->points;
    const bool extrapolate = (curve->flags & kDataCurveExtrapolate) != 0;
    // The ends are handled first, so the base given to std::pow below lies strictly between 0 and
    // 1.
    if (x <= p[0].x)
        return extrapolate ? p[0].y + (x - p[0].x) * p[0].tangent_out : p[0].y;
    if (x >= p[2].x)
        return extrapolate ? p[2].y + (x - p[2].x) * p[2].tangent_in : p[2].y;
    return p[0].y + std::pow((x - p[0].x) / (p[2].x - p[0].x), curve->exponent) * (p[2].y - p[0].y);
}

double rawValue(const DataCurve* curve, double x)
{
    const std::int32_t n = curve->count;
    if (n <= 0)
        return 0.0;
    const DataCurvePoint* p = curve->points;
    if (n == 1)
        return p[0].y;
    // Without extrapolation, x outside the points takes the y of the nearest end, whatever the
    // curve type.
    if (!(curve->flags & kDataCurveExtrapolate)) {
        if (x < p[0].x)
            return p[0].y;
        if (x > p[n - 1].x)
            return p[n - 1].y;
    }
    switch (curve->type) {
    case kDataCurveLinear: return linearValue(curve, x);
    case kDataCurveSpline:
    case kDataCurveHermite: {
        // Two points hold no bend, so both smooth types fall back to the straight line.
        if (n <= 2)
            return linearValue(curve, x);
        const std::int32_t i = segmentOf(curve, x);
        const double h = p[i + 1].x - p[i].x;
        if (h == 0.0)
            return p[i].y;
        if (curve->type == kDataCurveSpline) {
            const double t = x - p[i].x;
            const double m0 = p[i].second_derivative;
            const double m1 = p[i + 1].second_derivative;
            // Cubic in t, the distance from the left point, built from the second derivatives at
            // both ends. At t = 0 it gives the left y and at t = h the right y, so neighbouring
            // segments meet.
            return p[i].y + t * ((p[i + 1].y - p[i].y) / h - h * (2.0 * m0 + m1) / 6.0 +
                                 t * (t * (m1 - m0) / (6.0 * h) + m0 / 2.0));
        }
        // The Hermite form works on u, the fraction of the segment, so its tangents are rises over
        // a whole segment, not slopes per unit of x; computeHermite stores them that way. At u =
        // 0.5 the four weights are 0.5, 0.5, 0.125 and -0.125.
        const double u = (x - p[i].x) / h;
        const double u2 = u * u;
        const double u3 = u2 * u;
        return (2 * u3 - 3 * u2 + 1) * p[i].y + (3 * u2 - 2 * u3) * p[i + 1].y + (u3 - 2 * u2 + u) * p[i].tangent_out +
               (u3 - u2) * p[i + 1].tangent_in;
    }
    case kDataCurvePower: return powerValue(curve, x);
    default: return 0.0;
    }
}

// Solves the tridiagonal system of a natural cubic spline: forward elimination into d and r, then
// back substitution. The starting values d = 1 and r = 0 keep the second derivative at both end
// points 0. For (0,0), (0.5,1), (1,0) the middle gets d = 2 and r = -24, so -12.
void computeSpline(DataCurve* curve)
{
    const std::int32_t n = curve->count;
    if (n <= 0)
        return;
    DataCurvePoint* p = curve->points;
    std::vector<double> d(n, 1.0), r(n, 0.0), h(n > 1 ? n - 1 : 0), s(n > 1 ? n - 1 : 0);
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        h[i] = p[i + 1].x - p[i].x;
        // Neighbouring points must differ in x, because the slope divides by the gap.
        s[i] = (p[i + 1].y - p[i].y) / h[i];
    }
    if (n > 2) {
        d[1] = 2.0 * (h[0] + h[1]);
        r[1] = 6.0 * (s[1] - s[0]);
        for (std::int32_t i = 2; i <= n - 2; ++i) {
            const double c = h[i - 1] / d[i - 1];
            d[i] = 2.0 * (h[i] + h[i - 1]) - h[i - 1] * c;
            r[i] = 6.0 * (s[i] - s[i - 1]) - c * r[i - 1];
        }
        // Runs from the back, since r[i + 1] must already be solved when row i uses it.
        for (std::int32_t i = n - 3; i >= 1; --i)
            r[i] -= h[i] * r[i + 1] / d[i + 1];
    }
    for (std::int32_t i = 0; i < n; ++i)
        p[i].second_derivative = r[i] / d[i];
}

// Finds the exponent that carries the curve through the middle point: its y fraction equals its x
// fraction raised to that power. For (0,0), (0.5,0.25), (1,1) it is log 0.25 / log 0.5 = 2.
void computePower(DataCurve* curve)
{
    if (curve->count != 3)
        return;
    DataCurvePoint* p = curve->points;
    // Strictly rising x and y put both fractions between 0 and 1, so both logarithms are finite
    // and the divisor is not 0.
    if (!(p[0].x < p[1].x && p[1].x < p[2].x && p[0].y < p[1].y && p[1].y < p[2].y))
        return;
    curve->exponent = std::log((p[1].y - p[0].y) / (p[2].y - p[0].y)) / std::log((p[1].x - p[0].x) / (p[2].x - p[0].x));
    // End slopes are measured over a step of 0.001 with powerValue, so the exponent must be set
    // first. The cap of 200 bounds the start slope, which grows without limit for exponents below
    // 1.
    p[0].tangent_out = std::fmin(200.0, (powerValue(curve, p[0].x + 0.001) - p[0].y) / 0.001);
    p[2].tangent_in = std::fmin(200.0, (p[2].y - powerValue(curve, p[2].x - 0.001)) / 0.001);
}

void computeHermite(DataCurve* curve)
{
    const std::int32_t n = curve->count;
    if (n < 3)
        return;
    DataCurvePoint* p = curve->points;
    p[0].tangent_out = p[1].y - p[0].y;
    p[n - 1].tangent_in = p[n - 1].y - p[n - 2].y;
    // The rise across both neighbours is shared out by segment width, so both tangents describe
    // the same slope. For (0,0), (0.25,0.5), (1,1), w = 0.25 and dy = 1 give 0.25 in and 0.75 out.
    for (std::int32_t i = 1; i < n - 1; ++i) {
        const double dx0 = p[i].x - p[i - 1].x;
        const double total = (p[i + 1].x - p[i].x) + dx0;
        const double w = std::fabs(total) < 1e-6 ? 0.0 : dx0 / total;
        const double dy = (p[i].y - p[i - 1].y) + (p[i + 1].y - p[i].y);
        p[i].tangent_in = w * dy;
        p[i].tangent_out = (1.0 - w) * dy;
    }
}

} // namespace

extern "C" {

DataCurve* DataCurveCreate()
{
    // Zeroed memory matters: the null points pointer makes DataCurveExtend allocate instead of
    // resize, and count and flags start at 0. The caller releases the result with DataCurveFree.
    auto* curve = static_cast<DataCurve*>(std::calloc(1, sizeof(DataCurve)));
    if (!curve)
        return nullptr;
    if (DataCurveExtend(curve, 0) < 0) {
        std::free(curve);
        return nullptr;
    }
    DataCurveSetType(curve, kDataCurveLinear);
    return curve;
}

// A null source gives an empty linear curve. If the copy fails, the half-made curve is freed and
// null returned.
DataCurve* DataCurveClone(const DataCurve* source)
{
    DataCurve* curve = DataCurveCreate();
    if (curve && source && DataCurveCopy(source, curve) == 0) {
        DataCurveFree(curve);
        return nullptr;
    }
    return curve;
}

void DataCurveInit(DataCurve* curve, std::int32_t type)
{
    DataCurveSetType(curve, type);
}

void DataCurveFree(DataCurve* curve)
{
    if (!curve)
        return;
    std::free(curve->points);
    std::free(curve);
}

// Reserves n points plus 10 spare and returns the new capacity, or -1 with the curve unchanged. It
// can also shrink the block, so n should not be below count. The exponent is dropped, so a power
// curve evaluates to 0 until it is computed again.
std::int32_t DataCurveExtend(DataCurve* curve, std::int32_t n)
{
    if (n < 0 || n > (1 << 24))
        return -1;
    const std::int32_t capacity = n + 10;
    void* grown = curve->points ? std::realloc(curve->points, sizeof(DataCurvePoint) * capacity)
                                : std::calloc(capacity, sizeof(DataCurvePoint));
    if (!grown)
        return -1;
    curve->points = static_cast<DataCurvePoint*>(grown);
    curve->capacity = capacity;
    curve->exponent = kDataCurveNoExponent;
    return capacity;
}

// Grows when needed but does not shrink, and leaves count alone; a negative result means failure.
std::int32_t DataCurveSetSize(DataCurve* curve, std::int32_t n)
{
    if (curve->capacity < n)
        return DataCurveExtend(curve, n);
    return curve->capacity;
}

void DataCurveSetType(DataCurve* curve, std::int32_t type)
{
    curve->type = type;
    touch(curve);
}

std::int32_t DataCurveGetType(const DataCurve* curve)
{
    return curve->type;
}

void DataCurveExtrapolate(DataCurve* curve, std::int32_t on)
{
    // Just the low byte of the argument counts, so 0x100 switches extrapolation off.
    if (on & 0xFF)
        curve->flags |= kDataCurveExtrapolate;
    else
        curve->flags &= ~kDataCurveExtrapolate;
}

std::int32_t DataCurveGetPointCount(const DataCurve* curve)
{
    return curve->count;
}

std::int32_t DataCurveAddPoint(DataCurve* curve, const DataCurvePoint* point)
{
    if (!roomForOne(curve))
        return -1;
    curve->points[curve->count++] = *point;
    touch(curve);
    return curve->count;
}

std::int32_t DataCurveAddPointXY(DataCurve* curve, double x, double y)
{
    const DataCurvePoint point{x, y, 0.0, 0.0, 0.0};
    return DataCurveAddPoint(curve, &point);
}

// index may run from 0 to count, where count appends. Points move from the back so that none is
// overwritten before it has been copied.
std::int32_t DataCurveInsertPoint(DataCurve* curve, const DataCurvePoint* point, std::int32_t index)
{
    if (!roomForOne(curve))
        return -1;
    for (std::int32_t i = curve->count; i > index; --i)
        curve->points[i] = curve->points[i - 1];
    curve->points[index] = *point;
    ++curve->count;
    touch(curve);
    return curve->count;
}

// index must name an existing point. The storage and capacity stay as they were.
void DataCurveRemovePoint(DataCurve* curve, std::int32_t index)
{
    for (std::int32_t i = index; i + 1 < curve->count; ++i)
        curve->points[i] = curve->points[i + 1];
    --curve->count;
    touch(curve);
}

void DataCurveSetPoint(DataCurve* curve, std::int32_t index, const DataCurvePoint* point)
{
    curve->points[index] = *point;
    touch(curve);
}

void DataCurveSetPointXY(DataCurve* curve, std::int32_t index, double x, double y)
{
    curve->points[index].x = x;
    curve->points[index].y = y;
    touch(curve);
}

void DataCurveSetPointX(DataCurve* curve, std::int32_t index, double x)
{
    curve->points[index].x = x;
    touch(curve);
}

void DataCurveSetPointY(DataCurve* curve, std::int32_t index, double y)
{
    curve->points[index].y = y;
    touch(curve);
}

std::int32_t DataCurveGetPoint(const DataCurve* curve, std::int32_t index, DataCurvePoint* point)
{
    *point = curve->points[index];
    return 1;
}

double DataCurveGetPointX(const DataCurve* curve, std::int32_t index)
{
    return curve->points[index].x;
}

double DataCurveGetPointY(const DataCurve* curve, std::int32_t index)
{
    return curve->points[index].y;
}

// Returns the nearest point closer than 1.0, or -1 if there is none. The strict comparison gives
// ties to the lowest index.
std::int32_t DataCurveFindPoint(const DataCurve* curve, const double* xy)
{
    std::int32_t found = -1;
    double best = 1.0;
    for (std::int32_t i = 0; i < curve->count; ++i) {
        const double d = std::hypot(curve->points[i].x - xy[0], curve->points[i].y - xy[1]);
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

// Returns 1, or 0 when the destination cannot grow; by then its type has already changed while its
// points have not.
std::int32_t DataCurveCopy(const DataCurve* source, DataCurve* destination)
{
    DataCurveSetType(destination, source->type);
    if (DataCurveSetSize(destination, source->count) < 0)
        return 0;
    destination->count = source->count;
    destination->flags = source->flags;
    if (source->count > 0)
        std::memcpy(destination->points, source->points, sizeof(DataCurvePoint) * source->count);
    // Marked again after the flags are copied, because the source may be computed already while
    // its exponent is not carried over.
    touch(destination);
    return 1;
}

// Does nothing unless an edit has set the flag, so repeated calls are cheap. A linear curve has
// nothing to derive.
void DataCurveCompute(DataCurve* curve)
{
    if (!(curve->flags & kDataCurveRecompute))
        return;
    curve->flags &= ~kDataCurveRecompute;
    switch (curve->type) {
    case kDataCurveSpline: computeSpline(curve); break;
    case kDataCurvePower: computePower(curve); break;
    case kDataCurveHermite: computeHermite(curve); break;
    default: break;
    }
}

double DataCurveGetValue(const DataCurve* curve, double x)
{
    double y = rawValue(curve, x);
    if (curve->flags & kDataCurveClamp)
        y = y < 0.0 ? 0.0 : y > 1.0 ? 1.0 : y;
    return y;
}

// Samples x from 0 to 1 in n equal steps, ends included, and scales y by n - 1: for n = 256, y = 1
// scales to 255. A single entry is set to 0 beforehand, since the step would divide by zero.
void DataCurveGenTable(const DataCurve* curve, std::uint16_t* table, std::uint16_t n)
{
    if (n == 0)
        return;
    if (n == 1) {
        table[0] = 0;
        return;
    }
    const double last = n - 1;
    const double step = 1.0 / last;
    for (std::uint32_t i = 0; i < n; ++i)
        table[i] = zrkSaturate<std::uint16_t>(DataCurveGetValue(curve, i * step) * last + 0.5);
}

// A negative sx reverses the order of x, which the segment search does not expect.
void DataCurveScale(DataCurve* curve, double sx, double sy)
{
    for (std::int32_t i = 0; i < curve->count; ++i) {
        curve->points[i].x *= sx;
        curve->points[i].y *= sy;
    }
    touch(curve);
}

void DataCurveSetConstant(DataCurve* curve, double c)
{
    for (std::int32_t i = 0; i < curve->count; ++i)
        curve->points[i].y = c;
    touch(curve);
}

// Compares exactly, without tolerance; an empty curve counts as constant for any c.
bool DataCurveIsConstant(const DataCurve* curve, double c)
{
    for (std::int32_t i = 0; i < curve->count; ++i)
        if (curve->points[i].y != c)
            return false;
    return true;
}

// True just for the two-point identity from (0,0) to (1,1). The type is not looked at, and extra
// points on the same line give false.
bool DataCurveIsLinear(const DataCurve* curve)
{
    return curve->count == 2 && curve->points[0].x == 0.0 && curve->points[0].y == 0.0 && curve->points[1].x == 1.0 &&
           curve->points[1].y == 1.0;
}

} // extern "C"
