/*
 * Stores a colour as red, green, blue and alpha doubles, nominally 0 to 1, plus an optional name,
 * and converts it to and from other colour models and packed samples. Nothing but RGB is stored:
 * getters compute a model on request, and setters convert back at once. In the double-precision
 * setters a null component keeps its current value in that model. GetModel and SetModel choose the
 * conversion for a vemtColorModel, the sample encoders scale and round around them, and
 * vemtGetColorAsType picks the encoder for a pixel format. Stored values may lie outside 0 to 1;
 * integer outputs limit them.
 */
#include <kestral/colour.h>

#include <kestral/pixel_format.h>

#include "pixel_format_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace {

using Table = std::array<double, 16>;

// The tables as stored: eight to ten significant digits, rows are the input
// components and the fourth row the offsets.
// clang-format off
constexpr Table kYCCAtoRGBA = {
                 1,              1,              1,              0,
                 0,       -0.34414,          1.772,              0,
             1.402,       -0.71414,              0,              0,
                 0,              0,              0,              1,
};
// Takes Y'CbCr at video levels to full-range RGB. The factor 1.16438356 is 255/219, and the last
// row folds in the removal of the offsets: for red, 1.16438356 * 16/255 + 1.59602679 * 128/255 =
// 0.87420222, subtracted.
constexpr Table kYCCAOffsettoRGBA = {
        1.16438356,     1.16438356,     1.16438356,              0,
                 0,    -0.39176652,     2.01723214,              0,
        1.59602679,    -0.81297187,              0,              0,
       -0.87420222,     0.53167207,    -1.08563079,              1,
};
// Both sides are at video levels, so luma passes with factor 1 and chroma is rescaled by 219/224:
// 1.402 * 219/224 = 1.37070536.
constexpr Table kYCCAOffsettoRGBAOffset = {
                 1,              1,              1,              0,
                 0,   -0.336454672,     1.73244642,              0,
        1.37070536,   -0.698195741,              0,              0,
      -0.688040334,    0.519353934,   -0.869620168,              1,
};
// Read by columns: the luma weights add up to 1 and the two chroma columns to 0, so a grey input
// has no chroma.
constexpr Table kRGBAtoYCCA = {
             0.299,       -0.16874,            0.5,              0,
             0.587,       -0.33126,       -0.41869,              0,
             0.114,            0.5,       -0.08131,              0,
                 0,              0,              0,              1,
};
// The full-range table scaled to video levels: 0.299 * 219/255 = 0.25678824 for luma and 0.5 *
// 224/255 = 0.43921569 for chroma, with 16/255 and 128/255 added.
constexpr Table kRGBAtoYCCAOffset = {
        0.25678824,    -0.14822651,     0.43921569,              0,
        0.50412941,    -0.29098918,    -0.36779043,              0,
        0.09790588,     0.43921569,    -0.07142525,              0,
         0.0627451,     0.50196078,     0.50196078,              1,
};
// Luma needs no offset here: its weights add up to 1, so the 16/255 carried by the inputs comes
// through by itself.
constexpr Table kRGBAOffsettoYCCAOffset = {
             0.299,   -0.172588309,    0.511415524,              0,
             0.587,   -0.338827215,   -0.428246665,              0,
             0.114,    0.511415525,  -0.0831688582,              0,
                 0,    0.501960784,    0.501960784,              1,
};
// Same layout with the BT.709 luma weights. The chroma factors follow from them: 2 * (1 - 0.2126)
// = 1.5748 and 2 * (1 - 0.0722) = 1.8556.
constexpr Table kYCCA709toRGBA = {
                 1,              1,              1,              0,
                 0,    -0.18732427,         1.8556,              0,
            1.5748,    -0.46812427,              0,              0,
                 0,              0,              0,              1,
};
constexpr Table kYCCA709OffsettoRGBA = {
        1.16438356,     1.16438356,     1.16438357,              0,
                 0,    -0.21324861,     2.11240179,              0,
        1.79274107,    -0.53290933,              0,              0,
       -0.97294508,     0.30148267,    -1.13340222,              1,
};
constexpr Table kYCCA709OffsettoRGBAOffset = {
                 1,              1,              1,              0,
                 0,   -0.183142928,     1.81418036,              0,
        1.53964822,   -0.457675069,              0,              0,
      -0.772843023,    0.321665504,   -0.910647394,              1,
};
constexpr Table kRGBAtoYCCA709 = {
            0.2126,    -0.11457211,            0.5,              0,
            0.7152,     -0.3854279,     -0.4541529,              0,
            0.0722,            0.5,    -0.04584709,              0,
                 0,              0,              0,              1,
};
constexpr Table kRGBAtoYCCA709Offset = {
        0.18258588,    -0.10064373,     0.43921569,              0,
        0.61423059,    -0.33857196,    -0.39894216,              0,
        0.06200706,     0.43921569,    -0.04027352,              0,
         0.0627451,     0.50196078,     0.50196078,              1,
};
constexpr Table kRGBAOffsettoYCCA709Offset = {
            0.2126,   -0.117187908,    0.511415525,              0,
            0.7152,   -0.394227619,   -0.464521696,              0,
            0.0722,    0.511415525,  -0.0468938289,              0,
                 0,    0.501960784,    0.501960784,              1,
};
// Goes from one set of luma weights to the other without passing through RGB. Luma itself is kept
// and corrected by the chroma, so greys come out unchanged.
constexpr Table kYCCA601toYCCA709 = {
                 1,              0,              0,              0,
       -0.11818787,     1.01863973,     0.07504945,              0,
       -0.21268508,     0.11461796,     1.02532707,              0,
                 0,              0,              0,              1,
};
// The offset row cancels the chroma centre: (0.11554975 + 0.20793764) * 128/255 = 0.16237798, so
// neutral chroma leaves luma as it was, to within the stored digits.
constexpr Table kYCCA601OffsettoYCCA709Offset = {
        1.00000001,              0,              0,              0,
       -0.11554975,     1.01863973,     0.07504945,              0,
       -0.20793764,     0.11461795,     1.02532708,              0,
        0.16237798,    -0.06689013,    -0.05038508,              1,
};
constexpr Table kYCCA709toYCCA601 = {
                 1,              0,              0,              0,
        0.10157905,     0.98985381,    -0.07245296,              0,
        0.19607625,    -0.11065251,     0.98339782,              0,
                 0,              0,              0,              1,
};
constexpr Table kYCCA709OffsettoYCCA601Offset = {
                 1,              0,              0,              0,
        0.09931166,     0.98985381,    -0.07245296,              0,
        0.19169955,    -0.11065251,     0.98339782,              0,
       -0.14607622,     0.06063621,     0.04470218,              1,
};
// clang-format on

// Video levels: Y and RGB from 16/255 to 235/255, chroma centred on 128/255.
constexpr double kVideoScale = 0.8588235294117647;   // 219/255
// Scale and expand factors are reciprocal pairs used by matching getters and setters; changing one
// side alone would break the round trip.
constexpr double kVideoOffset = 0.06274509803921569; // 16/255
constexpr double kVideoExpand = 1.1643835616438356;  // 255/219
// Chroma spans 224 steps of 255 where luma spans 219, hence a pair of its own.
constexpr double kChromaScale = 0.8784313725490196;  // 224/255
constexpr double kChromaCentre = 0.5019607843137255; // 128/255
constexpr double kChromaExpand = 1.1383928571428572; // 255/224
constexpr double kInv255 = 0.00392156862745098;
constexpr double kInv65535 = 0.000015259021896696422;

// [c0, c1, c2, 1] times the table.
void Apply(const Table& m, double c0, double c1, double c2, double out[3])
{
    // The fourth column is not read: alpha bypasses the tables and is copied by the callers.
    for (int k = 0; k < 3; ++k)
        out[k] = c0 * m[k] + c1 * m[4 + k] + c2 * m[8 + k] + m[12 + k];
}

double Clamp01(double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    return x; // also a NaN, which no comparison catches
}

// Round half away from zero.
double Round(double x)
{
    // 2.5 becomes 3 and -2.5 becomes -3.
    return x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
}

// Rounded and limited to [lo, hi]; a NaN becomes 0 rather than an undefined conversion.
long RoundToRange(double x, long lo, long hi)
{
    if (std::isnan(x))
        return 0;
    // The limits are compared while the value is still a double, so huge or infinite values never
    // reach the cast, where they would be undefined.
    double r = Round(x);
    if (r <= static_cast<double>(lo))
        return lo;
    if (r >= static_cast<double>(hi))
        return hi;
    return static_cast<long>(r);
}

// For example 0.5 gives 127.5, which rounds to 128. A NaN passes through Clamp01 and ends as 0 in
// RoundToRange.
BYTE ToByte(double unit)
{
    return static_cast<BYTE>(RoundToRange(Clamp01(unit) * 255.0, 0, 255));
}
WORD ToWord(double unit)
{
    return static_cast<WORD>(RoundToRange(Clamp01(unit) * 65535.0, 0, 65535));
}

// A null pointer means the caller does not want that value, so getters can be asked for a subset.
template <typename T> void Put(T* p, double v)
{
    if (p)
        *p = static_cast<T>(v);
}

using Triple = std::array<double, 3>;
using ModelGetter = void (qbILColor::*)(double*, double*, double*, double*) const;

// The three components a model setter works with: the given ones, and for
// those left out the colour's current values in the model.
Triple Merge(const qbILColor& colour, ModelGetter current, const double* a, const double* b, const double* c)
{
    // The getter runs only when something is missing. With all three given, the colour's present
    // state has no influence and no conversion is spent on it.
    Triple v{};
    if (!a || !b || !c)
        (colour.*current)(&v[0], &v[1], &v[2], nullptr);
    if (a)
        v[0] = *a;
    if (b)
        v[1] = *b;
    if (c)
        v[2] = *c;
    return v;
}

// Current values in these models already lie in 0..1, so clamping after the
// merge clamps exactly the given ones.
Triple Clamped(Triple v)
{
    for (double& x : v)
        x = Clamp01(x);
    return v;
}

// The nine models that GetModel and SetModel handle. The sample setters ask here first, so a new
// model has to be added in all three places.
bool Accepts9(vemtColorModel model)
{
    switch (model) {
    case VEMT_CM_RGB:
    case VEMT_CM_HLS:
    case VEMT_CM_HSV:
    case VEMT_CM_CMY:
    case VEMT_CM_YCC:
    case VEMT_CM_YUV:
    case VEMT_CM_YIQ:
    case VEMT_CM_YCC709:
    case VEMT_CM_RGB_VIDEO: return true;
    default: return false;
    }
}

// Models whose stored form carries the video offsets, which GetCentred removes and SetCentred puts
// back.
bool IsYCCModel(vemtColorModel model)
{
    return model == VEMT_CM_YCC || model == VEMT_CM_YCC709;
}

} // namespace

// The exported tables are the stored ones; the float copies are the same
// numbers rounded to float.
#define KESTRAL_DOUBLE_TABLE(name)                                                                                     \
    const double qbILColor::s_dfArray##name[16] = {                                                                    \
        k##name[0], k##name[1], k##name[2],  k##name[3],  k##name[4],  k##name[5],  k##name[6],  k##name[7],           \
        k##name[8], k##name[9], k##name[10], k##name[11], k##name[12], k##name[13], k##name[14], k##name[15]};
// Token pasting forms both the member's name and the source table's name from the one argument, so
// the names must stay in step.
#define KESTRAL_FLOAT_TABLE(name)                                                                                      \
    const float qbILColor::s_fArray##name[16] = {                                                                      \
        float(k##name[0]),  float(k##name[1]),  float(k##name[2]),  float(k##name[3]),                                 \
        float(k##name[4]),  float(k##name[5]),  float(k##name[6]),  float(k##name[7]),                                 \
        float(k##name[8]),  float(k##name[9]),  float(k##name[10]), float(k##name[11]),                                \
        float(k##name[12]), float(k##name[13]), float(k##name[14]), float(k##name[15])};
// All sixteen tables are exported in double; float copies exist for the eight that convert between
// full-range RGB and Y'CbCr.
KESTRAL_DOUBLE_TABLE(YCCAtoRGBA)
KESTRAL_DOUBLE_TABLE(YCCAOffsettoRGBA)
KESTRAL_DOUBLE_TABLE(YCCAOffsettoRGBAOffset)
KESTRAL_DOUBLE_TABLE(RGBAtoYCCA)
KESTRAL_DOUBLE_TABLE(RGBAtoYCCAOffset)
KESTRAL_DOUBLE_TABLE(RGBAOffsettoYCCAOffset)
KESTRAL_DOUBLE_TABLE(YCCA709toRGBA)
KESTRAL_DOUBLE_TABLE(YCCA709OffsettoRGBA)
KESTRAL_DOUBLE_TABLE(YCCA709OffsettoRGBAOffset)
KESTRAL_DOUBLE_TABLE(RGBAtoYCCA709)
KESTRAL_DOUBLE_TABLE(RGBAtoYCCA709Offset)
KESTRAL_DOUBLE_TABLE(RGBAOffsettoYCCA709Offset)
KESTRAL_DOUBLE_TABLE(YCCA601toYCCA709)
KESTRAL_DOUBLE_TABLE(YCCA601OffsettoYCCA709Offset)
KESTRAL_DOUBLE_TABLE(YCCA709toYCCA601)
KESTRAL_DOUBLE_TABLE(YCCA709OffsettoYCCA601Offset)
KESTRAL_FLOAT_TABLE(YCCAtoRGBA)
KESTRAL_FLOAT_TABLE(YCCAOffsettoRGBA)
KESTRAL_FLOAT_TABLE(RGBAtoYCCA)
KESTRAL_FLOAT_TABLE(RGBAtoYCCAOffset)
KESTRAL_FLOAT_TABLE(YCCA709toRGBA)
KESTRAL_FLOAT_TABLE(YCCA709OffsettoRGBA)
KESTRAL_FLOAT_TABLE(RGBAtoYCCA709)
KESTRAL_FLOAT_TABLE(RGBAtoYCCA709Offset)
#undef KESTRAL_DOUBLE_TABLE
#undef KESTRAL_FLOAT_TABLE

// --- construction, copy, comparison ---------------------------------------

qbILColor::qbILColor()
{
    // The default colour is opaque black without a name.
    Init();
}

qbILColor::qbILColor(double red, double green, double blue, double alpha)
    : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha)
{
}

// The members get defined values first, then Copy duplicates the name, so the two colours share no
// storage.
qbILColor::qbILColor(const qbILColor& other) : m_red(0), m_green(0), m_blue(0), m_alpha(1)
{
    Copy(other);
}

qbILColor::qbILColor(const tagVEMTCOLORSTRUCT& record) : m_red(0), m_green(0), m_blue(0), m_alpha(1)
{
    *this = record;
}

qbILColor::~qbILColor()
{
    Trash();
}

std::unique_ptr<qbILColor> qbILColor::Clone() const
{
    return std::make_unique<qbILColor>(*this);
}

qbILColor& qbILColor::operator=(const qbILColor& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

// The name is copied into storage of the colour's own; the record keeps its string and the duty to
// free it.
qbILColor& qbILColor::operator=(const tagVEMTCOLORSTRUCT& record)
{
    m_red = record.red;
    m_green = record.green;
    m_blue = record.blue;
    m_alpha = record.alpha;
    SetName(record.name);
    return *this;
}

// The name is a newly allocated system string that belongs to the receiver, who gives it back with
// ClearColorStruct.
qbILColor::operator tagVEMTCOLORSTRUCT() const
{
    return tagVEMTCOLORSTRUCT{m_red, m_green, m_blue, m_alpha, SysAllocString(GetName())};
}

// Exact comparison without a tolerance: a colour that went through another model and back may
// differ in the last digits, and one that holds a NaN is not even equal to itself.
BOOL qbILColor::operator==(const qbILColor& other) const
{
    return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue && m_alpha == other.m_alpha &&
           std::wcscmp(GetName(), other.GetName()) == 0;
}

BOOL qbILColor::operator!=(const qbILColor& other) const
{
    return !(*this == other);
}

BOOL qbILColor::operator==(const tagVEMTCOLORSTRUCT& record) const
{
    // A record may carry a null name, which wcscmp cannot take, so it is replaced in the same way
    // GetName does it.
    return m_red == record.red && m_green == record.green && m_blue == record.blue && m_alpha == record.alpha &&
           std::wcscmp(GetName(), record.name ? record.name : L"") == 0;
}

BOOL qbILColor::operator!=(const tagVEMTCOLORSTRUCT& record) const
{
    return !(*this == record);
}

BOOL qbILColor::Verify() const
{
    return TRUE;
}

void qbILColor::Init()
{
    m_red = m_green = m_blue = 0;
    m_alpha = 1.0;
    m_name.reset();
}

void qbILColor::Trash()
{
    m_name.reset();
}

void qbILColor::Copy(const qbILColor& other)
{
    m_red = other.m_red;
    m_green = other.m_green;
    m_blue = other.m_blue;
    m_alpha = other.m_alpha;
    SetName(other.m_name.get());
}

void qbILColor::GetRGB(double& red, double& green, double& blue) const
{
    red = m_red;
    green = m_green;
    blue = m_blue;
}

void qbILColor::SetRGB(double red, double green, double blue)
{
    m_red = red;
    m_green = green;
    m_blue = blue;
}

void qbILColor::GetRGBA(double& red, double& green, double& blue, double& alpha) const
{
    GetRGB(red, green, blue);
    alpha = m_alpha;
}

void qbILColor::SetRGBA(double red, double green, double blue, double alpha)
{
    SetRGB(red, green, blue);
    m_alpha = alpha;
}

// The result is not null, so it can go straight into string functions. It stays valid until the
// name is next changed or the colour is destroyed.
const wchar_t* qbILColor::GetName() const
{
    return m_name ? m_name.get() : L"";
}

// A null or zero-length name removes the stored one, so m_name is either null or holds at least
// one character.
void qbILColor::SetName(const wchar_t* name)
{
    if (!name || !*name) {
        m_name.reset();
        return;
    }
    std::size_t n = std::wcslen(name);
    // The terminator is counted in; the buffer needs no clearing because the copy fills it
    // completely.
    auto copy = std::make_unique_for_overwrite<wchar_t[]>(n + 1);
    std::wmemcpy(copy.get(), name, n + 1);
    m_name = std::move(copy); // after the copy, so that setting a colour's own name is safe
}

// Frees the string made by the conversion to a record. The record is const, so its pointer keeps
// the old address: call this once, and do not read the name afterwards.
void ClearColorStruct(const tagVEMTCOLORSTRUCT& colour)
{
    SysFreeString(colour.name);
}

// --- RGB and mono ------------------------------------------------------------

void qbILColor::GetColorAsRGBA(double* red, double* green, double* blue, double* alpha) const
{
    Put(red, m_red);
    Put(green, m_green);
    Put(blue, m_blue);
    Put(alpha, m_alpha);
}

// Values are stored as given, without clamping, and null components are left alone.
void qbILColor::SetColorAsRGBA(const double* red, const double* green, const double* blue, const double* alpha)
{
    if (red)
        m_red = *red;
    if (green)
        m_green = *green;
    if (blue)
        m_blue = *blue;
    if (alpha)
        m_alpha = *alpha;
}

void qbILColor::GetColorAsRGBA(float* red, float* green, float* blue, float* alpha) const
{
    Put(red, m_red);
    Put(green, m_green);
    Put(blue, m_blue);
    Put(alpha, m_alpha);
}

void qbILColor::SetColorAsRGBA(const float* red, const float* green, const float* blue, const float* alpha)
{
    if (red)
        m_red = *red;
    if (green)
        m_green = *green;
    if (blue)
        m_blue = *blue;
    if (alpha)
        m_alpha = *alpha;
}

// A mono colour lives in the red component; the setter leaves green and blue untouched.
void qbILColor::GetColorAsMono(double* grey) const
{
    Put(grey, m_red);
}

void qbILColor::SetColorAsMono(const double* grey)
{
    if (grey)
        m_red = *grey;
}

// --- HLS -----------------------------------------------------------------------

void qbILColor::GetColorAsHLSA(double* hue, double* lightness, double* saturation, double* alpha) const
{
    // Works on a clamped copy, so lightness and saturation stay in 0 to 1 even when the stored
    // colour does not. The colour (1, 0.5, 0) gives lightness 0.5, saturation 1 and hue 0.5 / 6 =
    // 0.0833.
    const double r = Clamp01(m_red), g = Clamp01(m_green), b = Clamp01(m_blue);
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double sum = mx + mn, d = mx - mn;
    const double l = sum / 2;
    double h = 0, s = 0;
    auto tiny = [](double x) { return x > -0.0001 && x < 0.0001; };
    // Nearly black and nearly grey colours report hue and saturation 0, which also keeps the
    // divisions below away from tiny divisors.
    if (!tiny(l) && !tiny(d)) {
        // With mx at most 1, 2 - sum is not less than d, so the clamp takes off no more than
        // rounding error.
        s = l > 0.5 ? Clamp01(d / (2 - sum)) : d / sum;
        if (!tiny(s)) {
            if (r == mx) {
                h = (g - b) / (6 * d);
                // Hues between magenta and red come out negative and are moved up a full turn: (1,
                // 0, 0.5) gives -0.0833, then 0.9167.
                if (g < b)
                    h += 1;
            } else if (g == mx) {
                h = (b - r) / (6 * d) + 1.0 / 3.0;
            } else {
                h = (r - g) / (6 * d) + 2.0 / 3.0;
            }
            h = Clamp01(h);
        }
    }
    Put(hue, h);
    Put(lightness, l);
    Put(saturation, s);
    Put(alpha, m_alpha);
}

namespace {

// RGB of a lightness/saturation/hue triple; false when the hue lies outside
// the six sextants (only without clamping), leaving rgb as it is.
bool HlsToRgb(double h, double l, double s, double rgb[3])
{
    // m2 is the largest component and m1 the smallest; the third runs between them within a
    // sextant. Hue 0.0833, lightness 0.5 and saturation 1 give m2 = 1, m1 = 0 and rising = 0.5,
    // hence (1, 0.5, 0).
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    if (m2 == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return true;
    }
    const double m1 = 2 * l - m2;
    const double h6 = 6 * h;
    const double i = std::floor(h6);
    // Phrased as a negation so that a NaN hue is refused as well; the cast below would be
    // undefined for it.
    if (!(i >= 0 && i <= 6))
        return false;
    const double f = h6 - i;
    const double rising = m1 + (m2 - m1) * f;
    const double falling = m2 - (m2 - m1) * f;
    switch (static_cast<int>(i)) {
    case 0:
    // Sextant 6 begins at hue 1, a full turn, and is treated like sextant 0. With clamped hues f
    // is 0 there, so hue 1 equals hue 0.
    case 6: rgb[0] = m2, rgb[1] = rising, rgb[2] = m1; break;
    case 1: rgb[0] = falling, rgb[1] = m2, rgb[2] = m1; break;
    case 2: rgb[0] = m1, rgb[1] = m2, rgb[2] = rising; break;
    case 3: rgb[0] = m1, rgb[1] = falling, rgb[2] = m2; break;
    case 4: rgb[0] = rising, rgb[1] = m1, rgb[2] = m2; break;
    default: rgb[0] = m2, rgb[1] = m1, rgb[2] = falling; break;
    }
    return true;
}

} // namespace

void qbILColor::SetColorAsHLSA(const double* hue, const double* lightness, const double* saturation,
                               const double* alpha)
{
    const Triple hls = Clamped(Merge(*this, &qbILColor::GetColorAsHLSA, hue, lightness, saturation));
    // Filled with the current colour, because HlsToRgb leaves the array alone when it refuses a
    // hue; after clamping that can only be a NaN.
    double rgb[3] = {m_red, m_green, m_blue};
    HlsToRgb(hls[0], hls[1], hls[2], rgb);
    SetRGB(rgb[0], rgb[1], rgb[2]);
    if (alpha)
        m_alpha = *alpha;
}

void qbILColor::GetColorAsHLSA(float* hue, float* lightness, float* saturation, float* alpha) const
{
    double h, l, s, a;
    // All four values are fetched as doubles, whose pointers select the double overload, and then
    // narrowed.
    GetColorAsHLSA(&h, &l, &s, &a);
    Put(hue, h);
    Put(lightness, l);
    Put(saturation, s);
    Put(alpha, a);
}

void qbILColor::SetColorAsHLSA(const float* hue, const float* lightness, const float* saturation, const float* alpha)
{
    const double h = hue ? *hue : 0, l = lightness ? *lightness : 0, s = saturation ? *saturation : 0,
                 a = alpha ? *alpha : 0;
    SetColorAsHLSA(&h, &l, &s, &a);
}

// Lets values beyond 0 to 1 through: lightness 1.2 with saturation 0 stores 1.2 in all three
// components. A hue outside the sextants leaves RGB as it is, yet alpha is still set.
void qbILColor::SetColorAsHLSANoClamp(const double* hue, const double* lightness, const double* saturation,
                                      const double* alpha)
{
    const Triple hls = Merge(*this, &qbILColor::GetColorAsHLSA, hue, lightness, saturation);
    double rgb[3] = {m_red, m_green, m_blue};
    if (HlsToRgb(hls[0], hls[1], hls[2], rgb))
        SetRGB(rgb[0], rgb[1], rgb[2]);
    if (alpha)
        m_alpha = *alpha;
}

// --- HSV -----------------------------------------------------------------------

void qbILColor::GetColorAsHSVA(double* hue, double* saturation, double* value, double* alpha) const
{
    const double r = Clamp01(m_red), g = Clamp01(m_green), b = Clamp01(m_blue);
    const double v = std::max({r, g, b});
    double h = 0, s = 0;
    // Black has no saturation or hue, and skipping it avoids dividing by 0.
    if (v != 0) {
        const double d = v - std::min({r, g, b});
        s = d / v;
        if (s != 0) {
            // The largest component picks the base angle in sextants: around 0 for red, 2 for
            // green and 4 for blue. The tests are exact because v is a copy of one of the three.
            if (r == v)
                h = (g - b) / d;
            else if (g != v)
                h = (r - g) / d + 4;
            else
                h = (b - r) / d + 2;
            h *= 60;
            // For (1, 0, 0.5) the angle is -0.5 * 60 = -30, moved to 330 and reported as 0.9167.
            if (h < 0)
                h += 360;
            h /= 360;
        }
    }
    Put(hue, h);
    Put(saturation, s);
    Put(value, v);
    Put(alpha, m_alpha);
}

void qbILColor::SetColorAsHSVA(const double* hue, const double* saturation, const double* value, const double* alpha)
{
    const auto [h, s, v] = Clamped(Merge(*this, &qbILColor::GetColorAsHSVA, hue, saturation, value));
    // Without saturation the hue has no influence, so a grey is stored directly.
    if (s == 0) {
        SetRGB(v, v, v);
    } else {
        const double h6 = 6 * h;
        const double i = std::floor(h6);
        if (i >= 0 && i <= 6) { // a NaN hue changes nothing
            const double f = h6 - i;
            // p is the smallest component, q falls and t rises through the sextant. With hue 1/12,
            // saturation 1 and value 1, f is 0.5 and the result is (1, 0.5, 0).
            const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
            switch (static_cast<int>(i)) {
            // Hue 1 lands in sextant 6 with f = 0 and gives the same colour as hue 0.
            case 0:
            case 6: SetRGB(v, t, p); break;
            case 1: SetRGB(q, v, p); break;
            case 2: SetRGB(p, v, t); break;
            case 3: SetRGB(p, q, v); break;
            case 4: SetRGB(t, p, v); break;
            default: SetRGB(v, p, q); break;
            }
        }
    }
    if (alpha)
        m_alpha = *alpha;
}

// --- CMY and CMYK --------------------------------------------------------------

void qbILColor::GetColorAsCMYA(double* cyan, double* magenta, double* yellow, double* alpha) const
{
    // Plain complements without clamping, so the setter undoes them for values outside 0 to 1 too.
    Put(cyan, 1 - m_red);
    Put(magenta, 1 - m_green);
    Put(yellow, 1 - m_blue);
    Put(alpha, m_alpha);
}

void qbILColor::SetColorAsCMYA(const double* cyan, const double* magenta, const double* yellow, const double* alpha)
{
    // Each component maps to one of red, green and blue, so a missing one
    // leaves its counterpart exactly as it is.
    if (cyan)
        m_red = 1 - *cyan;
    if (magenta)
        m_green = 1 - *magenta;
    if (yellow)
        m_blue = 1 - *yellow;
    if (alpha)
        m_alpha = *alpha;
}

void qbILColor::GetColorAsCMYKA(double* cyan, double* magenta, double* yellow, double* black, double* alpha) const
{
    // Black is what the brightest component lacks, and the inks are measured relative to that
    // component. The colour (0.5, 0.25, 0) gives cyan 0, magenta 0.5, yellow 1 and black 0.5.
    const double mx = std::max({m_red, m_green, m_blue});
    double c = 0, m = 0, y = 0;
    if (mx != 0) { // black has no hue: report no cyan, magenta or yellow
        c = 1 - m_red / mx;
        m = 1 - m_green / mx;
        y = 1 - m_blue / mx;
    }
    Put(cyan, c);
    Put(magenta, m);
    Put(yellow, y);
    Put(black, 1 - mx);
    Put(alpha, m_alpha);
}

void qbILColor::SetColorAsCMYKA(const double* cyan, const double* magenta, const double* yellow, const double* black,
                                const double* alpha)
{
    double c = 0, m = 0, y = 0, k = 0;
    // The present values are read only to fill gaps. A black colour reports no ink besides black,
    // so setting black alone to 0.2 turns it into the grey 0.8.
    if (!cyan || !magenta || !yellow || !black)
        GetColorAsCMYKA(&c, &m, &y, &k, nullptr);
    if (cyan)
        c = *cyan;
    if (magenta)
        m = *magenta;
    if (yellow)
        y = *yellow;
    if (black)
        k = *black;
    // The inverse of the getter: with black 0.5, magenta 0.5 gives green 0.5 * 0.5 = 0.25.
    SetRGB((1 - k) * (1 - c), (1 - k) * (1 - m), (1 - k) * (1 - y));
    if (alpha)
        m_alpha = *alpha;
}

// --- YCbCr ---------------------------------------------------------------------

namespace {

// Computes into a local array first, so that null outputs can be skipped one by one.
void GetThroughTable(const Table& m, double r, double g, double b, double* c0, double* c1, double* c2)
{
    double out[3];
    Apply(m, r, g, b, out);
    Put(c0, out[0]);
    Put(c1, out[1]);
    Put(c2, out[2]);
}

} // namespace

// Returns video levels without clamping: white gives luma 0.9216, which is 235/255, and greys give
// chroma 128/255.
void qbILColor::GetColorAsYCCA(double* y, double* cb, double* cr, double* alpha) const
{
    GetThroughTable(kRGBAtoYCCAOffset, m_red, m_green, m_blue, y, cb, cr);
    Put(alpha, m_alpha);
}

// Given components are expected at video levels, the form in which the getter supplies the missing
// ones. All three pass through rounded tables, so changing one component can move the others by a
// tiny amount.
void qbILColor::SetColorAsYCCA(const double* y, const double* cb, const double* cr, const double* alpha)
{
    const Triple c = Merge(*this, &qbILColor::GetColorAsYCCA, y, cb, cr);
    double rgb[3];
    Apply(kYCCAOffsettoRGBA, c[0], c[1], c[2], rgb);
    SetRGB(rgb[0], rgb[1], rgb[2]);
    if (alpha)
        m_alpha = *alpha;
}

void qbILColor::GetColorAsYCCA709(double* y, double* cb, double* cr, double* alpha) const
{
    GetThroughTable(kRGBAtoYCCA709Offset, m_red, m_green, m_blue, y, cb, cr);
    Put(alpha, m_alpha);
}

// The getter used for the merge and the table below must both be the 709 ones; mixing in the other
// pair would shift the hues.
void qbILColor::SetColorAsYCCA709(const double* y, const double* cb, const double* cr, const double* alpha)
{
    const Triple c = Merge(*this, &qbILColor::GetColorAsYCCA709, y, cb, cr);
    double rgb[3];
    Apply(kYCCA709OffsettoRGBA, c[0], c[1], c[2], rgb);
    SetRGB(rgb[0], rgb[1], rgb[2]);
    if (alpha)
        m_alpha = *alpha;
}

namespace {

// The float forms compute in double; given components are widened, results rounded.
template <typename Getter> void GetAsFloats(Getter get, float* a, float* b, float* c, float* alpha)
{
    // The getter is asked for all four values, whatever the caller wants; Put drops the unwanted
    // ones afterwards.
    double d[4];
    get(&d[0], &d[1], &d[2], &d[3]);
    Put(a, d[0]);
    Put(b, d[1]);
    Put(c, d[2]);
    Put(alpha, d[3]);
}

template <typename Setter>
void SetFromFloats(Setter set, const float* a, const float* b, const float* c, const float* alpha)
{
    // The zeros only fill the slots of missing components and are not read: null pointers are
    // passed on as null, so the double setter keeps the current values.
    double d[4] = {a ? *a : 0.0, b ? *b : 0.0, c ? *c : 0.0, alpha ? *alpha : 0.0};
    set(a ? &d[0] : nullptr, b ? &d[1] : nullptr, c ? &d[2] : nullptr, alpha ? &d[3] : nullptr);
}

} // namespace

void qbILColor::GetColorAsYCCA(float* y, float* cb, float* cr, float* alpha) const
{
    GetAsFloats([this](double* a, double* b, double* c, double* d) { GetColorAsYCCA(a, b, c, d); }, y, cb, cr, alpha);
}

void qbILColor::SetColorAsYCCA(const float* y, const float* cb, const float* cr, const float* alpha)
{
    SetFromFloats(
        [this](const double* a, const double* b, const double* c, const double* d) { SetColorAsYCCA(a, b, c, d); }, y,
        cb, cr, alpha);
}

void qbILColor::GetColorAsYCCA709(float* y, float* cb, float* cr, float* alpha) const
{
    GetAsFloats([this](double* a, double* b, double* c, double* d) { GetColorAsYCCA709(a, b, c, d); }, y, cb, cr,
                alpha);
}

void qbILColor::SetColorAsYCCA709(const float* y, const float* cb, const float* cr, const float* alpha)
{
    SetFromFloats(
        [this](const double* a, const double* b, const double* c, const double* d) { SetColorAsYCCA709(a, b, c, d); },
        y, cb, cr, alpha);
}

// --- RGB at video levels, YUV, YIQ ---------------------------------------------

void qbILColor::GetColorAsRGBA_Video(double* red, double* green, double* blue, double* alpha) const
{
    // Maps 0 to 16/255 and 1 to 235/255; alpha keeps its full range.
    Put(red, m_red * kVideoScale + kVideoOffset);
    Put(green, m_green * kVideoScale + kVideoOffset);
    Put(blue, m_blue * kVideoScale + kVideoOffset);
    Put(alpha, m_alpha);
}

void qbILColor::SetColorAsRGBA_Video(const double* red, const double* green, const double* blue, const double* alpha)
{
    // Per component, so a missing one is left exactly as it is.
    if (red)
        m_red = (*red - kVideoOffset) * kVideoExpand;
    if (green)
        m_green = (*green - kVideoOffset) * kVideoExpand;
    if (blue)
        m_blue = (*blue - kVideoOffset) * kVideoExpand;
    if (alpha)
        m_alpha = *alpha;
}

// U and V are shifted and scaled so that colours within 0 to 1 give results within 0 to 1: blue
// gives (0.436 + 0.436) * 1.146789 = 1, and greys give about 0.5.
void qbILColor::GetColorAsYUVA(double* y, double* u, double* v, double* alpha) const
{
    const double r = m_red, g = m_green, b = m_blue;
    Put(y, 0.299 * r + 0.587 * g + 0.114 * b);
    Put(u, (-0.147 * r - 0.289 * g + 0.436 * b + 0.436) * 1.146789);
    Put(v, (0.615 * r - 0.515 * g - 0.1 * b + 0.615) * 0.813008);
    Put(alpha, m_alpha);
}

void qbILColor::GetColorAsYUVA(float* y, float* u, float* v, float* alpha) const
{
    GetAsFloats([this](double* a, double* b, double* c, double* d) { GetColorAsYUVA(a, b, c, d); }, y, u, v, alpha);
}

void qbILColor::SetColorAsYUVA(const double* y, const double* u, const double* v, const double* alpha)
{
    const Triple c = Merge(*this, &qbILColor::GetColorAsYUVA, y, u, v);
    // Undoes the getter's shift and scale, as 1.23 and 0.872 are the reciprocals of its factors,
    // before the signed values enter the RGB equations.
    const double vv = c[2] * 1.23 - 0.615;
    const double uu = c[1] * 0.872 - 0.436;
    SetRGB(c[0] + 1.14 * vv, c[0] - 0.395 * uu - 0.581 * vv, c[0] + 2.032 * uu);
    if (alpha)
        m_alpha = *alpha;
}

void qbILColor::GetColorAsYIQA(double* y, double* i, double* q, double* alpha) const
{
    const double r = m_red, g = m_green, b = m_blue;
    Put(y, 0.299 * r + 0.587 * g + 0.114 * b);
    Put(i, (0.596 * r - 0.274 * g - 0.322 * b + 0.596) * 0.8389262);
    Put(q, (0.212 * r - 0.523 * g + 0.311 * b + 0.523) * 0.9560229);
    Put(alpha, m_alpha);
}

void qbILColor::SetColorAsYIQA(const double* y, const double* i, const double* q, const double* alpha)
{
    const Triple c = Merge(*this, &qbILColor::GetColorAsYIQA, y, i, q);
    // Back to the signed range: 0.5 * 1.192 - 0.596 = 0, the value of a grey.
    const double ii = c[1] * 1.192 - 0.596;
    const double qq = c[2] * 1.046 - 0.523;
    SetRGB(c[0] + 0.956 * ii + 0.621 * qq, c[0] - 0.272 * ii - 0.647 * qq, c[0] - 1.109 * ii + 1.704 * qq);
    if (alpha)
        m_alpha = *alpha;
}

// --- sample encodings ----------------------------------------------------------

bool qbILColor::GetModel(vemtColorModel model, double c[3]) const
{
    // The typed null pointers pick the double overload where a float one exists too. An unhandled
    // model, mono included, returns false with c unwritten.
    switch (model) {
    case VEMT_CM_RGB: GetColorAsRGBA(&c[0], &c[1], &c[2], static_cast<double*>(nullptr)); return true;
    case VEMT_CM_HLS: GetColorAsHLSA(&c[0], &c[1], &c[2], static_cast<double*>(nullptr)); return true;
    case VEMT_CM_HSV: GetColorAsHSVA(&c[0], &c[1], &c[2], nullptr); return true;
    case VEMT_CM_CMY: GetColorAsCMYA(&c[0], &c[1], &c[2], nullptr); return true;
    case VEMT_CM_YCC: GetColorAsYCCA(&c[0], &c[1], &c[2], static_cast<double*>(nullptr)); return true;
    case VEMT_CM_YUV: GetColorAsYUVA(&c[0], &c[1], &c[2], static_cast<double*>(nullptr)); return true;
    case VEMT_CM_YIQ: GetColorAsYIQA(&c[0], &c[1], &c[2], nullptr); return true;
    case VEMT_CM_YCC709: GetColorAsYCCA709(&c[0], &c[1], &c[2], static_cast<double*>(nullptr)); return true;
    case VEMT_CM_RGB_VIDEO: GetColorAsRGBA_Video(&c[0], &c[1], &c[2], nullptr); return true;
    default: return false;
    }
}

// Takes four values, alpha included, while GetModel yields three. The pointers are non-null, so
// the setters merge nothing from the old colour.
bool qbILColor::SetModel(vemtColorModel model, const double c[4])
{
    switch (model) {
    case VEMT_CM_RGB: SetColorAsRGBA(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_HLS: SetColorAsHLSA(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_HSV: SetColorAsHSVA(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_CMY: SetColorAsCMYA(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_YCC: SetColorAsYCCA(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_YUV: SetColorAsYUVA(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_YIQ: SetColorAsYIQA(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_YCC709: SetColorAsYCCA709(&c[0], &c[1], &c[2], &c[3]); return true;
    case VEMT_CM_RGB_VIDEO: SetColorAsRGBA_Video(&c[0], &c[1], &c[2], &c[3]); return true;
    default: return false;
    }
}

// Gives Y'CbCr with luma from 0 to 1 and chroma from -0.5 to 0.5 around 0: a luma of 235/255
// becomes 1 and a chroma of 128/255 becomes 0. Other models pass through as GetModel returns them.
bool qbILColor::GetCentred(vemtColorModel model, double c[4]) const
{
    if (!GetModel(model, c))
        return false;
    if (IsYCCModel(model)) {
        c[0] = (c[0] - kVideoOffset) * kVideoExpand;
        c[1] = (c[1] - kChromaCentre) * kChromaExpand;
        c[2] = (c[2] - kChromaCentre) * kChromaExpand;
    }
    c[3] = m_alpha;
    return true;
}

bool qbILColor::SetCentred(vemtColorModel model, const double c[4])
{
    if (!Accepts9(model))
        return false;
    double v[4] = {c[0], c[1], c[2], c[3]};
    // Puts the video offsets back, because the Y'CbCr setters expect them: chroma 0 becomes
    // 128/255.
    if (IsYCCModel(model)) {
        v[0] = c[0] * kVideoScale + kVideoOffset;
        v[1] = c[1] * kChromaScale + kChromaCentre;
        v[2] = c[2] * kChromaScale + kChromaCentre;
    }
    return SetModel(model, v);
}

// Single-sample encodings accept the mono model alone and read red. For another model the output
// is zeroed and FALSE returned.
BOOL qbILColor::GetColorAs8(BYTE* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    if (model != VEMT_CM_MONO) {
        *out = 0;
        return FALSE;
    }
    *out = ToByte(m_red);
    return TRUE;
}

// Changes red and leaves green, blue and alpha alone.
BOOL qbILColor::SetColorAs8(const BYTE* in, vemtColorModel model)
{
    if (!in || model != VEMT_CM_MONO)
        return FALSE;
    m_red = *in / 255.0;
    return TRUE;
}

BOOL qbILColor::GetColorAs16(WORD* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    if (model != VEMT_CM_MONO) {
        *out = 0;
        return FALSE;
    }
    *out = ToWord(m_red);
    return TRUE;
}

BOOL qbILColor::SetColorAs16(const WORD* in, vemtColorModel model)
{
    if (!in || model != VEMT_CM_MONO)
        return FALSE;
    m_red = *in / 65535.0;
    return TRUE;
}

// Writes four bytes despite the name, the last one fixed at 255, so the buffer has to hold four.
BOOL qbILColor::GetColorAs24(BYTE* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    double c[3];
    if (!GetModel(model, c)) {
        std::memset(out, 0, 4);
        return FALSE;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = ToByte(c[k]);
    out[3] = 255;
    return TRUE;
}

BOOL qbILColor::SetColorAs24(const BYTE* in, vemtColorModel model)
{
    if (!in || !Accepts9(model))
        return FALSE;
    // Three bytes are read, and alpha is set to opaque.
    const double c[4] = {in[0] * kInv255, in[1] * kInv255, in[2] * kInv255, 1.0};
    return SetModel(model, c);
}

BOOL qbILColor::GetColorAs32(BYTE* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    double c[3];
    if (!GetModel(model, c)) {
        std::memset(out, 0, 4);
        return FALSE;
    }
    // The bytes follow the model's component order, red first for RGB, and values outside 0 to 1
    // are limited.
    for (int k = 0; k < 3; ++k)
        out[k] = ToByte(c[k]);
    out[3] = ToByte(m_alpha);
    return TRUE;
}

// The model is checked before the samples are read, so an unsupported one leaves the colour
// unchanged.
BOOL qbILColor::SetColorAs32(const BYTE* in, vemtColorModel model)
{
    if (!in || !Accepts9(model))
        return FALSE;
    const double c[4] = {in[0] * kInv255, in[1] * kInv255, in[2] * kInv255, in[3] * kInv255};
    return SetModel(model, c);
}

BOOL qbILColor::GetColorAs64(WORD* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    double c[3];
    if (!GetModel(model, c)) {
        out[0] = out[1] = 0;
        return FALSE;
    }
    // Four words are written, each scaled to 65535, so 0.5 becomes 32768.
    for (int k = 0; k < 3; ++k)
        out[k] = ToWord(c[k]);
    out[3] = ToWord(m_alpha);
    return TRUE;
}

BOOL qbILColor::SetColorAs64(const WORD* in, vemtColorModel model)
{
    if (!in || !Accepts9(model))
        return FALSE;
    const double c[4] = {in[0] * kInv65535, in[1] * kInv65535, in[2] * kInv65535, in[3] * kInv65535};
    return SetModel(model, c);
}

// Floats carry the centred form and are not limited, so chroma may be negative and components may
// exceed 1.
BOOL qbILColor::GetColorAsFloat(float* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    double c[4];
    if (!GetCentred(model, c)) {
        out[0] = 0;
        return FALSE;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<float>(c[k]);
    return TRUE;
}

BOOL qbILColor::SetColorAsFloat(const float* in, vemtColorModel model)
{
    if (!in)
        return FALSE;
    // All four floats are read before the model is checked, so in must point to four values.
    const double c[4] = {in[0], in[1], in[2], in[3]};
    return SetCentred(model, c);
}

BOOL qbILColor::GetColorAsMonoFloat(float* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    if (model != VEMT_CM_MONO) {
        *out = 0;
        return FALSE;
    }
    *out = static_cast<float>(m_red);
    return TRUE;
}

BOOL qbILColor::SetColorAsMonoFloat(const float* in, vemtColorModel model)
{
    if (!in || model != VEMT_CM_MONO)
        return FALSE;
    m_red = *in;
    return TRUE;
}

// Writes 10-bit video levels multiplied by 64, which leaves six bits for the fraction. Supported
// are the two Y'CbCr models and video RGB.
BOOL qbILColor::GetColorAs10_6(WORD* out, vemtColorModel model) const
{
    if (!out)
        return FALSE;
    double w[3];
    if (IsYCCModel(model)) {
        double c[3];
        GetModel(model, c);
        // Goes from 8-bit to 10-bit levels: white is 235, then 940, stored as 60160. Neutral
        // chroma is 128, then 512, stored as 32768.
        w[0] = ((c[0] * 255 - 16) / 219 * 876 + 64) * 64;
        w[1] = ((c[1] * 255 - 16) / 224 * 896 + 64) * 64;
        w[2] = ((c[2] * 255 - 16) / 224 * 896 + 64) * 64;
    } else if (model == VEMT_CM_RGB_VIDEO) {
        // Starts from the stored full-range values, since the factor 876 and the offset 64 already
        // map them to video levels: 1 becomes 940 * 64 = 60160.
        w[0] = (m_red * 876 + 64) * 64;
        w[1] = (m_green * 876 + 64) * 64;
        w[2] = (m_blue * 876 + 64) * 64;
    } else {
        out[0] = out[1] = 0;
        return FALSE;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<WORD>(RoundToRange(w[k], 0, 65535));
    // Alpha has no video offset and uses the full 16 bits.
    out[3] = static_cast<WORD>(RoundToRange(m_alpha * 65535, 0, 65535));
    return TRUE;
}

BOOL qbILColor::SetColorAs10_6(const WORD* in, vemtColorModel model)
{
    if (!in)
        return FALSE;
    const double c0 = in[0] / 64.0, c1 = in[1] / 64.0, c2 = in[2] / 64.0;
    const double alpha = in[3] / 65535.0;
    if (IsYCCModel(model)) {
        // Produces the centred form for SetCentred: 60160 / 64 = 940 gives luma 1, and 32768 / 64
        // = 512 gives chroma 0.
        const double c[4] = {(c0 - 64) / 876, (c1 - 64) / 896 - 0.5, (c2 - 64) / 896 - 0.5, alpha};
        return SetCentred(model, c);
    }
    if (model == VEMT_CM_RGB_VIDEO) {
        SetRGBA((c0 - 64) / 876, (c1 - 64) / 876, (c2 - 64) / 876, alpha);
        return TRUE;
    }
    return FALSE;
}

// Fixed point with 14 fraction bits on top of the float form: 1.0 is stored as 16384, and results
// are limited to -2 up to just under 2. On failure the output is not written.
BOOL qbILColor::GetColorAsS2_14(SHORT* out, vemtColorModel model) const
{
    float f[4];
    if (!out || !GetColorAsFloat(f, model))
        return FALSE;
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<SHORT>(RoundToRange(static_cast<double>(f[k]) * 16384.0, -32768, 32767));
    return TRUE;
}

BOOL qbILColor::SetColorAsS2_14(const SHORT* in, vemtColorModel model)
{
    if (!in)
        return FALSE;
    float f[4];
    // Dividing by 16384 gives a range of -2 to 1.99994, which a float holds exactly.
    for (int k = 0; k < 4; ++k)
        f[k] = static_cast<float>(in[k] / 16384.0);
    return SetColorAsFloat(f, model);
}

BOOL qbILColor::GetColorAsMonoS2_14(SHORT* out, vemtColorModel model) const
{
    float f;
    if (!out || !GetColorAsMonoFloat(&f, model))
        return FALSE;
    *out = static_cast<SHORT>(RoundToRange(static_cast<double>(f) * 16384.0, -32768, 32767));
    return TRUE;
}

// The model is checked in SetColorAsMonoFloat, which refuses everything but mono.
BOOL qbILColor::SetColorAsMonoS2_14(const SHORT* in, vemtColorModel model)
{
    if (!in)
        return FALSE;
    const float f = static_cast<float>(*in / 16384.0);
    return SetColorAsMonoFloat(&f, model);
}

// --- writing in a pixel format's sample type ---------------------------------

void vemtGetColorAsType(const qbILColor& colour, const GUID& format, void* out)
{
    using kestral::pixel::Writer;
    // A format without a row is ignored and the output left untouched, as with a null out.
    const kestral::pixel::FormatRow* row = kestral::pixel::vemtIFDHelper::Find(format);
    if (!out || !row)
        return;
    const vemtColorModel model = vemtGetColorModelFromFormat(format);
    // The writer fixes how much is written: one sample for As8, As16 and the mono forms, four for
    // the others, so out must have that much room. The encoders' results are dropped, so a model
    // they refuse is not reported.
    switch (row->writer) {
    case Writer::As8: colour.GetColorAs8(static_cast<BYTE*>(out), model); break;
    case Writer::As16: colour.GetColorAs16(static_cast<WORD*>(out), model); break;
    case Writer::As32: colour.GetColorAs32(static_cast<BYTE*>(out), model); break;
    case Writer::As64: colour.GetColorAs64(static_cast<WORD*>(out), model); break;
    case Writer::AsFloat: colour.GetColorAsFloat(static_cast<float*>(out), model); break;
    case Writer::AsMonoFloat: colour.GetColorAsMonoFloat(static_cast<float*>(out), model); break;
    case Writer::AsS2_14: colour.GetColorAsS2_14(static_cast<SHORT*>(out), model); break;
    case Writer::AsMonoS2_14: colour.GetColorAsMonoS2_14(static_cast<SHORT*>(out), model); break;
    case Writer::As10_6: colour.GetColorAs10_6(static_cast<WORD*>(out), model); break;
    case Writer::None: break;
    }
}
