#pragma once

// Data curves: a short list of control points with an interpolation type,
// evaluated as y = f(x) and sampled into integer lookup tables. A plain C
// interface; points are kept in the order they are given (ascending x is the
// caller's part) and indices are the caller's to keep below the count.
//
// Calling order for a table: create, set the type, optionally extrapolate,
// add points, compute, then evaluate or sample any number of times, free.
// Evaluation does not compute by itself.

#include <cstdint>

extern "C" {

struct DataCurvePoint {
    double x;
    double y;
    double second_derivative; // natural spline, written by compute
    double tangent_in;        // Hermite; power curve: slope past the last point
    double tangent_out;       // Hermite; power curve: slope before the first point
};
static_assert(sizeof(DataCurvePoint) == 40);

// Interpolation types.
enum : std::int32_t {
    kDataCurveLinear = 0,
    kDataCurveSpline = 1,  // natural cubic spline, 3 points or more, else linear
    kDataCurvePower = 2,   // exactly 3 strictly increasing points
    kDataCurveHermite = 3, // tension, continuity and bias all 0; 3 points or more, else linear
};

inline constexpr std::uint32_t kDataCurveClamp = 0x1;
inline constexpr std::uint32_t kDataCurveExtrapolate = 0x2;
inline constexpr std::uint32_t kDataCurveRecompute = 0x10000000;
inline constexpr double kDataCurveNoExponent = 999.0;

struct DataCurve {
    DataCurvePoint* points;
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t type;
    std::uint32_t flags;
    double exponent;
};

DataCurve* DataCurveCreate();
DataCurve* DataCurveClone(const DataCurve* source);
void DataCurveInit(DataCurve* curve, std::int32_t type);
void DataCurveFree(DataCurve* curve);
// Capacity becomes n + 10. When the memory cannot be had the curve keeps its
// points and capacity and the answer is -1.
std::int32_t DataCurveExtend(DataCurve* curve, std::int32_t n);
std::int32_t DataCurveSetSize(DataCurve* curve, std::int32_t n);
void DataCurveSetType(DataCurve* curve, std::int32_t type);
std::int32_t DataCurveGetType(const DataCurve* curve);
void DataCurveExtrapolate(DataCurve* curve, std::int32_t on);
std::int32_t DataCurveGetPointCount(const DataCurve* curve);
// The new count, or -1 (nothing added) when the curve could not grow.
std::int32_t DataCurveAddPoint(DataCurve* curve, const DataCurvePoint* point);
std::int32_t DataCurveAddPointXY(DataCurve* curve, double x, double y);
std::int32_t DataCurveInsertPoint(DataCurve* curve, const DataCurvePoint* point, std::int32_t index);
void DataCurveRemovePoint(DataCurve* curve, std::int32_t index);
void DataCurveSetPoint(DataCurve* curve, std::int32_t index, const DataCurvePoint* point);
void DataCurveSetPointXY(DataCurve* curve, std::int32_t index, double x, double y);
void DataCurveSetPointX(DataCurve* curve, std::int32_t index, double x);
void DataCurveSetPointY(DataCurve* curve, std::int32_t index, double y);
std::int32_t DataCurveGetPoint(const DataCurve* curve, std::int32_t index, DataCurvePoint* point);
double DataCurveGetPointX(const DataCurve* curve, std::int32_t index);
double DataCurveGetPointY(const DataCurve* curve, std::int32_t index);
// The point nearest to xy[0], xy[1] that is closer than 1.0, or -1.
std::int32_t DataCurveFindPoint(const DataCurve* curve, const double* xy);
std::int32_t DataCurveCopy(const DataCurve* source, DataCurve* destination);
void DataCurveCompute(DataCurve* curve);
// Past the last point every type evaluates its last segment. One point gives
// its y everywhere; no point gives 0.
double DataCurveGetValue(const DataCurve* curve, double x);
// table[i] = f(i / (n - 1)) * (n - 1), rounded and saturated to 0..65535.
void DataCurveGenTable(const DataCurve* curve, std::uint16_t* table, std::uint16_t n);
void DataCurveScale(DataCurve* curve, double sx, double sy);
void DataCurveSetConstant(DataCurve* curve, double c);
bool DataCurveIsConstant(const DataCurve* curve, double c);
bool DataCurveIsLinear(const DataCurve* curve);

} // extern "C"
