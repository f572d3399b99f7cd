/*
 * Converts coordinates between the spaces that the method names call W, U, F and R. Everything
 * rests on two factor pairs, W to F and W to U, each stored with its reciprocals. A pair is either
 * set through Init or read from the content's properties when a conversion first needs it, so
 * const methods may change members. R is the whole-pixel form of F: its methods go through the F
 * conversions and differ in how they round. Tolerance tests and a function that sizes and centres
 * the largest allowed frame follow at the end.
 */
#include <corbel/coord_converter.h>

#include "content_property.h"

#include <corbel/pixel_formats.h>
#include <oskel/oskel.h>

#include <cmath>

namespace {

bool UsableFactor(double f)
{
    return std::isfinite(f) && f > 0.0;
}

// Reads one double property of a content; only an exact S_OK counts.
bool ReadFactor(IKQContent* content, const wchar_t* name, double* value)
{
    VARIANT converted;
    if (corbel::ReadContentProperty(content, name, VT_R8, converted) != S_OK)
        return false;
    *value = converted.dblVal;
    return true;
}

// Lets callers pass null for results they do not want; the value is still computed, so a pending
// factor pair is read even then.
template <typename T> void PutOut(T* out, T value)
{
    if (out)
        *out = value;
}

} // namespace

// SetContent releases whatever m_content holds, so the constructors depend on that member being
// null before their bodies run.
KQCoordConverter::KQCoordConverter(IKQContent* content)
{
    SetContent(content);
}

KQCoordConverter::KQCoordConverter(double w2fX, double w2fY, IKQContent* content)
{
    SetContent(content);
    Init(w2fX, w2fY);
}

KQCoordConverter::KQCoordConverter(double w2fX, double w2fY, double w2uX, double w2uY)
{
    Init(w2fX, w2fY, w2uX, w2uY);
}

KQCoordConverter::KQCoordConverter(const tagKQGRAPHIMAGEPARAM* param, IKQContent* content)
{
    SetContent(content);
    Init(param);
}

// The factor is raster size over world size: 1920 pixels across an aspect width of 4.0 give 480
// per unit. A null image or a zero aspect skips Init, which itself refuses zero or negative
// results.
KQCoordConverter::KQCoordConverter(IKQImage* image, IKQContent* content)
{
    SetContent(content);
    if (!image)
        return;
    LONG w = 0, h = 0;
    double ww = 0, wh = 0;
    image->GetSize(&w, &h);
    image->GetAspect(&ww, &wh);
    if (ww != 0 && wh != 0)
        Init(w / ww, h / wh);
}

KQCoordConverter::KQCoordConverter(const KQCoordConverter& other)
{
    *this = other;
}

// Copies the factors with their pending flags, so a copy of an unresolved converter resolves
// itself later. The pointer goes through SetContent because each object releases its own reference
// when destroyed.
KQCoordConverter& KQCoordConverter::operator=(const KQCoordConverter& other)
{
    if (this == &other)
        return *this;
    m_userX = other.m_userX;
    m_userY = other.m_userY;
    m_userRecipX = other.m_userRecipX;
    m_userRecipY = other.m_userRecipY;
    m_pixelX = other.m_pixelX;
    m_pixelY = other.m_pixelY;
    m_pixelRecipX = other.m_pixelRecipX;
    m_pixelRecipY = other.m_pixelRecipY;
    m_updatePixel = other.m_updatePixel;
    m_updateUser = other.m_updateUser;
    SetContent(other.m_content);
    return *this;
}

KQCoordConverter::~KQCoordConverter()
{
    if (m_content)
        m_content->Release();
}

// Takes the new reference before dropping the old one, so passing the content already held cannot
// destroy it in between. The pending flags are not touched: a pair already resolved keeps its
// values.
void KQCoordConverter::SetContent(IKQContent* content)
{
    if (content)
        content->AddRef();
    if (m_content)
        m_content->Release();
    m_content = content;
}

void KQCoordConverter::SetPixel(double x, double y) const
{
    m_pixelX = x;
    m_pixelY = y;
    m_pixelRecipX = 1.0 / x;
    m_pixelRecipY = 1.0 / y;
}

void KQCoordConverter::SetUser(double x, double y) const
{
    m_userX = x;
    m_userY = y;
    m_userRecipX = 1.0 / x;
    m_userRecipY = 1.0 / y;
}

// Accepts the pair only as a whole, so one unusable axis leaves both unchanged. Clearing
// m_updatePixel stops the content from being asked for factors that were given explicitly.
void KQCoordConverter::Init(double w2fX, double w2fY)
{
    if (!UsableFactor(w2fX) || !UsableFactor(w2fY))
        return; // refused: the pair stays as it was
    SetPixel(w2fX, w2fY);
    m_updatePixel = FALSE;
}

void KQCoordConverter::Init(double w2fX, double w2fY, double w2uX, double w2uY)
{
    Init(w2fX, w2fY);
    if (!UsableFactor(w2uX) || !UsableFactor(w2uY))
        return;
    SetUser(w2uX, w2uY);
    m_updateUser = FALSE;
}

void KQCoordConverter::Init(const tagKQGRAPHIMAGEPARAM* param)
{
    if (!param || param->fWorldWidth == 0.0f || param->fWorldHeight == 0.0f)
        return;
    Init(param->lRasterWidth / static_cast<double>(param->fWorldWidth),
         param->lRasterHeight / static_cast<double>(param->fWorldHeight));
}

// Resolves the W to F pair on first use. A failure leaves m_updatePixel set, so the next
// conversion tries again while the current one runs on the values already in the members. After a
// success, later changes to the content's properties are not noticed.
void KQCoordConverter::UpdatePixelFactor() const
{
    if (!m_updatePixel)
        return;
    if (!m_content) {
        IKQContent* current = nullptr;
        if (FAILED(KQContentGetContent(&current)) || !current)
            return;
        m_content = current; // keeps the reference
    }
    double x = 0, y = 0;
    // Both reads must succeed with usable factors; otherwise the pair stays pending.
    if (!ReadFactor(m_content, L"Project Working W2F Factor (X)", &x) ||
        !ReadFactor(m_content, L"Project Working W2F Factor (Y)", &y) || !UsableFactor(x) || !UsableFactor(y))
        return;
    SetPixel(x, y);
    m_updatePixel = FALSE;
}

// Has its own flag, so one pair can be settled while the other is pending. Both share m_content:
// whichever update first finds it null fetches it for both.
void KQCoordConverter::UpdateUserPixelFactor() const
{
    if (!m_updateUser)
        return;
    if (!m_content) {
        IKQContent* current = nullptr;
        if (FAILED(KQContentGetContent(&current)) || !current)
            return;
        m_content = current;
    }
    double x = 0, y = 0;
    if (!ReadFactor(m_content, L"Project W2U Factor (X)", &x) ||
        !ReadFactor(m_content, L"Project W2U Factor (Y)", &y) || !UsableFactor(x) || !UsableFactor(y))
        return;
    SetUser(x, y);
    m_updateUser = FALSE;
}

// Pending pairs on both sides are resolved first, since otherwise leftover values would be
// compared. The comparison is exact, without a tolerance, and ignores which content each side
// holds.
bool KQCoordConverter::operator==(const KQCoordConverter& other) const
{
    UpdatePixelFactor();
    UpdateUserPixelFactor();
    other.UpdatePixelFactor();
    other.UpdateUserPixelFactor();
    return m_pixelX == other.m_pixelX && m_pixelY == other.m_pixelY && m_userX == other.m_userX &&
           m_userY == other.m_userY;
}

// ---- Continuous spaces ----------------------------------------------------------

double KQCoordConverter::W2UPointX(double v) const
{
    UpdateUserPixelFactor();
    return v * m_userX;
}

double KQCoordConverter::W2UPointY(double v) const
{
    UpdateUserPixelFactor();
    return v * m_userY;
}

void KQCoordConverter::W2UPoint(double x, double y, double* outX, double* outY) const
{
    PutOut(outX, W2UPointX(x));
    PutOut(outY, W2UPointY(y));
}

double KQCoordConverter::U2WPointX(double v) const
{
    UpdateUserPixelFactor();
    return v * m_userRecipX;
}

double KQCoordConverter::U2WPointY(double v) const
{
    UpdateUserPixelFactor();
    return v * m_userRecipY;
}

void KQCoordConverter::U2WPoint(double x, double y, double* outX, double* outY) const
{
    PutOut(outX, U2WPointX(x));
    PutOut(outY, U2WPointY(y));
}

double KQCoordConverter::W2FPointX(double v) const
{
    UpdatePixelFactor();
    return v * m_pixelX;
}

double KQCoordConverter::W2FPointY(double v) const
{
    UpdatePixelFactor();
    return v * m_pixelY;
}

void KQCoordConverter::W2FPoint(double x, double y, double* outX, double* outY) const
{
    PutOut(outX, W2FPointX(x));
    PutOut(outY, W2FPointY(y));
}

double KQCoordConverter::F2WPointX(double v) const
{
    UpdatePixelFactor();
    return v * m_pixelRecipX;
}

double KQCoordConverter::F2WPointY(double v) const
{
    UpdatePixelFactor();
    return v * m_pixelRecipY;
}

void KQCoordConverter::F2WPoint(double x, double y, double* outX, double* outY) const
{
    PutOut(outX, F2WPointX(x));
    PutOut(outY, F2WPointY(y));
}

// The edges of a region are converted, not its width.
#define KQ_REGION_BY_EDGES(NAME, FX, FY)                                                                               \
    void KQCoordConverter::NAME(double x, double y, double w, double h, double* ox, double* oy, double* ow,            \
                                double* oh) const                                                                      \
    {                                                                                                                  \
        const double left = FX(x), bottom = FY(y);                                                                     \
        PutOut(ox, left);                                                                                              \
        PutOut(oy, bottom);                                                                                            \
        PutOut(ow, FX(x + w) - left);                                                                                  \
        PutOut(oh, FY(y + h) - bottom);                                                                                \
    }

KQ_REGION_BY_EDGES(W2URegion, W2UPointX, W2UPointY)
KQ_REGION_BY_EDGES(U2WRegion, U2WPointX, U2WPointY)
KQ_REGION_BY_EDGES(W2FRegion, W2FPointX, W2FPointY)
KQ_REGION_BY_EDGES(F2WRegion, F2WPointX, F2WPointY)
#undef KQ_REGION_BY_EDGES

// ---- Raster space -------------------------------------------------------------------

LONG KQCoordConverter::RndLeft(double v) const
{
    // Rounds to nearest with halves going down, where RndRight sends them up: 2.5 gives
    // -floor(-2.0) = 2 here and 3 there, while 2.6 gives 3 in both.
    return static_cast<LONG>(-std::floor(0.5 - v));
}

LONG KQCoordConverter::RndRight(double v) const
{
    return static_cast<LONG>(std::floor(v + 0.5));
}

LONG KQCoordConverter::W2RPointX(double v) const
{
    // A plain cast would cut toward zero: -0.3 has to land in pixel -1, not 0.
    return static_cast<LONG>(std::floor(W2FPointX(v)));
}

LONG KQCoordConverter::W2RPointY(double v) const
{
    return static_cast<LONG>(std::floor(W2FPointY(v)));
}

void KQCoordConverter::W2RPoint(double x, double y, LONG* outX, LONG* outY) const
{
    PutOut(outX, W2RPointX(x));
    PutOut(outY, W2RPointY(y));
}

// Covers the pixels whose centres lie inside the region, edges included. F edges 2.5 and 5.5 give
// start 2 and size 6 - 2 = 4: the centres of pixels 2 and 5 sit exactly on the edges.
void KQCoordConverter::W2RRegion(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) const
{
    const LONG sx = RndLeft(W2FPointX(x)), sy = RndLeft(W2FPointY(y));
    PutOut(ox, sx);
    PutOut(oy, sy);
    PutOut(ow, RndRight(W2FPointX(x + w)) - sx);
    PutOut(oh, RndRight(W2FPointY(y + h)) - sy);
}

// Also counts the pixel the far edge lands in. F edges 2.0 and 5.0 give start 2 and size 5 - 2 + 1
// = 4, so a far edge exactly on a pixel boundary takes in one more pixel.
void KQCoordConverter::W2RRegionSnapOut(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow,
                                        LONG* oh) const
{
    const LONG sx = static_cast<LONG>(std::floor(W2FPointX(x)));
    const LONG sy = static_cast<LONG>(std::floor(W2FPointY(y)));
    PutOut(ox, sx);
    PutOut(oy, sy);
    PutOut(ow, static_cast<LONG>(std::floor(W2FPointX(x + w))) - sx + 1);
    PutOut(oh, static_cast<LONG>(std::floor(W2FPointY(y + h))) - sy + 1);
}

// Keeps only pixels that lie wholly inside: F edges 2.2 and 5.7 give start 3 and size 5 - 3 = 2,
// pixels 3 and 4.
void KQCoordConverter::W2RRegionSnapIn(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow,
                                       LONG* oh) const
{
    const LONG sx = static_cast<LONG>(std::ceil(W2FPointX(x)));
    const LONG sy = static_cast<LONG>(std::ceil(W2FPointY(y)));
    PutOut(ox, sx);
    PutOut(oy, sy);
    PutOut(ow, static_cast<LONG>(std::floor(W2FPointX(x + w))) - sx);
    PutOut(oh, static_cast<LONG>(std::floor(W2FPointY(y + h))) - sy);
}

void KQCoordConverter::W2RResolution(double w, double h, LONG* ow, LONG* oh) const
{
    // RndLeft(0) is 0, so the result is simply the rounded F size: 7.5 gives 8.
    W2RRegion(0, 0, w, h, nullptr, nullptr, ow, oh);
}

// Answers with the pixel's centre, hence the half. Converting back with W2RPointX then falls in
// the middle of the pixel and does not depend on rounding at an edge.
double KQCoordConverter::R2WPointX(LONG p) const
{
    return F2WPointX(p + 0.5);
}

double KQCoordConverter::R2WPointY(LONG p) const
{
    return F2WPointY(p + 0.5);
}

void KQCoordConverter::R2WPoint(LONG x, LONG y, double* outX, double* outY) const
{
    PutOut(outX, R2WPointX(x));
    PutOut(outY, R2WPointY(y));
}

// A size has no position, so no half is added: at 10 per unit, size 4 is 0.4 while pixel 4 as a
// point is 0.45.
double KQCoordConverter::R2WSizeX(LONG n) const
{
    return F2WPointX(n);
}

double KQCoordConverter::R2WSizeY(LONG n) const
{
    return F2WPointY(n);
}

void KQCoordConverter::R2WSize(LONG x, LONG y, double* outX, double* outY) const
{
    PutOut(outX, R2WSizeX(x));
    PutOut(outY, R2WSizeY(y));
}

void KQCoordConverter::R2WRegion(LONG a, LONG b, LONG c, LONG d, double* ox, double* oy, double* ow, double* oh) const
{
    // From the centre of the first pixel to the centre of the last.
    const double x = F2WPointX(a + 0.5), y = F2WPointY(b + 0.5);
    PutOut(ox, x);
    PutOut(oy, y);
    PutOut(ow, F2WPointX(a + c - 1 + 0.5) - x);
    PutOut(oh, F2WPointY(b + d - 1 + 0.5) - y);
}

// Uses the outer edges of the pixel block instead: a = 2 and c = 4 at 10 per unit give 0.2 and a
// width of 0.4. The sums are formed in double, where they cannot overflow LONG.
void KQCoordConverter::R2WRegionSnapOut(LONG a, LONG b, LONG c, LONG d, double* ox, double* oy, double* ow,
                                        double* oh) const
{
    const double x = F2WPointX(a), y = F2WPointY(b);
    PutOut(ox, x);
    PutOut(oy, y);
    PutOut(ow, F2WPointX(static_cast<double>(a) + c) - x);
    PutOut(oh, F2WPointY(static_cast<double>(b) + d) - y);
}

void KQCoordConverter::R2WResolution(LONG c, LONG d, double* ow, double* oh) const
{
    PutOut(ow, F2WPointX(c));
    PutOut(oh, F2WPointY(d));
}

// ---- Snapping -----------------------------------------------------------------------------

double KQCoordConverter::WSizeXSnap(double v, double s) const
{
    // The members are read directly below, so the pair must be resolved first. s is the number of
    // steps per pixel and must not be zero: at 10 per unit, 0.27 becomes floor(2.7) / 10 = 0.2
    // with s = 1 and floor(5.4) / 2 / 10 = 0.25 with s = 2.
    UpdatePixelFactor();
    return std::floor(m_pixelX * v * s) / s * m_pixelRecipX;
}

double KQCoordConverter::WSizeYSnap(double v, double s) const
{
    UpdatePixelFactor();
    return std::floor(m_pixelY * v * s) / s * m_pixelRecipY;
}

void KQCoordConverter::WSizeSnap(double w, double h, double* outW, double* outH, double sX, double sY) const
{
    PutOut(outW, WSizeXSnap(w, sX));
    PutOut(outH, WSizeYSnap(h, sY));
}

// Moves a point to the centre of its step, not the lower edge: at 10 per unit, 0.27 goes to (2 +
// 0.5) / 10 = 0.25 with s = 1 and (5 + 0.5) / 2 / 10 = 0.275 with s = 2.
double KQCoordConverter::WPointXSnap(double v, double s) const
{
    UpdatePixelFactor();
    return (std::floor(m_pixelX * v * s) + 0.5) / s * m_pixelRecipX;
}

double KQCoordConverter::WPointYSnap(double v, double s) const
{
    UpdatePixelFactor();
    return (std::floor(m_pixelY * v * s) + 0.5) / s * m_pixelRecipY;
}

void KQCoordConverter::WPointSnap(double x, double y, double* outX, double* outY, double sX, double sY) const
{
    PutOut(outX, WPointXSnap(x, sX));
    PutOut(outY, WPointYSnap(y, sY));
}

// Grows a W region to whole pixels and reports it both as a pixel count and back in W. Both
// directions use the snap-out conversions, so the returned edges lie on pixel edges.
void KQCoordConverter::SnapRegionOnPixels(double x, double y, double w, double h, double* outX, double* outY,
                                          double* outW, double* outH, LONG* rasterW, LONG* rasterH) const
{
    // Each edge is pulled in by this many W units so that one already on a pixel boundary does not
    // claim the next pixel. At factor 1, x = 2 and w = 3 become 2.001 to 4.999 and stay 3 pixels
    // wide, not 4. The max calls keep a tiny region from getting a negative size.
    constexpr double kShrink = 0.001;
    LONG x0 = 0, y0 = 0, rw = 0, rh = 0;
    W2RRegionSnapOut(x + kShrink, y + kShrink, std::max(0.0, w - 2 * kShrink), std::max(0.0, h - 2 * kShrink), &x0, &y0,
                     &rw, &rh);
    PutOut(rasterW, rw);
    PutOut(rasterH, rh);
    double ox = 0, oy = 0, ow = 0, oh = 0;
    R2WRegionSnapOut(x0, y0, rw, rh, &ox, &oy, &ow, &oh);
    PutOut(outX, ox);
    PutOut(outY, oy);
    PutOut(outW, ow);
    PutOut(outH, oh);
}

void KQCoordConverter::GetPixelFactor(double* x, double* y) const
{
    UpdatePixelFactor();
    PutOut(x, m_pixelX);
    PutOut(y, m_pixelY);
}

void KQCoordConverter::GetUPixelFactor(double* x, double* y) const
{
    UpdateUserPixelFactor();
    PutOut(x, m_userX);
    PutOut(y, m_userY);
}

// ---- Transforms ------------------------------------------------------------------------------

namespace {

// When both factors are exactly 1 the given transform is left as it was passed; otherwise it is
// replaced as a whole, not combined with the scale.
RaskTransfo4& ScaleUnlessOne(RaskTransfo4& transform, double x, double y)
{
    if (x != 1.0 || y != 1.0)
        transform = RaskTransfo4().Scale(x, y, 1.0);
    return transform;
}

} // namespace

RaskTransfo4& KQCoordConverter::SetToW2U(RaskTransfo4& transform) const
{
    UpdateUserPixelFactor();
    return ScaleUnlessOne(transform, m_userX, m_userY);
}

RaskTransfo4& KQCoordConverter::SetToU2W(RaskTransfo4& transform) const
{
    UpdateUserPixelFactor();
    return ScaleUnlessOne(transform, m_userRecipX, m_userRecipY);
}

RaskTransfo4& KQCoordConverter::SetToW2F(RaskTransfo4& transform) const
{
    UpdatePixelFactor();
    return ScaleUnlessOne(transform, m_pixelX, m_pixelY);
}

RaskTransfo4& KQCoordConverter::SetToF2W(RaskTransfo4& transform) const
{
    UpdatePixelFactor();
    return ScaleUnlessOne(transform, m_pixelRecipX, m_pixelRecipY);
}

#define KQ_SHAPE_BY(NAME, SETTER)                                                                                      \
    void KQCoordConverter::NAME(RaskShape2f* shape) const                                                              \
    {                                                                                                                  \
        if (!shape)                                                                                                    \
            return;                                                                                                    \
        RaskTransfo4 transform;                                                                                        \
        shape->Transform(SETTER(transform));                                                                           \
    }

// Each generated member hands its setter a freshly built transform, so nothing older can remain in
// it when the factors are 1.
KQ_SHAPE_BY(W2UShape, SetToW2U)
KQ_SHAPE_BY(U2WShape, SetToU2W)
KQ_SHAPE_BY(W2FShape, SetToW2F)
KQ_SHAPE_BY(F2WShape, SetToF2W)
#undef KQ_SHAPE_BY

// ---- Tolerance predicates ------------------------------------------------------------------

int kqriIsPositiveAndNotSmall(double x)
{
    return x > 1e-7;
}

int kqriIsVerySmall(double x)
{
    return std::fabs(x) < 1e-7;
}

int kqriIsSameSize(double a, double b)
{
    return std::fabs(a - b) < 0.001;
}

int kqriIsSameDPU(double a, double b)
{
    return std::fabs(a - b) < 0.0001;
}

// Excludes what kqriIsSameDPU accepts, so two finite values are either the same or one is smaller,
// never both. 30.00005 counts as the same as 30.
int kqriIsSmallerDPU(double a, double b)
{
    return std::fabs(a - b) >= 0.0001 && a < b;
}

int kqriIsPositiveOrNull(double x)
{
    return x >= 0;
}

// Finds the largest frame with the user frame's proportions that fits the image size limit,
// converts it to W and centres it on the world frame. A frame wider than the world gets a negative
// x: (100 - 160) * 0.5 = -30. The outputs are written only on success.
HRESULT KQContentGetVisibleWorld(double* x, double* y, double* width, double* height, IKQContent* content)
{
    if (!x || !y || !width || !height)
        return E_POINTER;
    GUID format{};
    HRESULT hr = KQContentGetImageFormatBasedOnPrecision(&format, nullptr);
    if (FAILED(hr))
        return hr;
    const ULONGLONG channelSize = vemtGetChannelSizeFromFormat(format);
    if (channelSize == 0)
        return E_FAIL;
    const ULONGLONG pixels = CKQImageMemoryUsage::GetMaximumImageSize() / (4 * channelSize);

    platform::ComPtr<IKQContent> source(content);
    if (!source && FAILED(KQContentGetContent(source.put())))
        return E_FAIL;
    // Both targets are stored before the sign test, so they may be used only when this returns
    // success.
    auto readPair = [&](const wchar_t* nx, const wchar_t* ny, double* vx, double* vy) {
        VARIANT a, b;
        HRESULT r = corbel::ReadContentProperty(source.get(), nx, VT_R8, a);
        if (SUCCEEDED(r))
            r = corbel::ReadContentProperty(source.get(), ny, VT_R8, b);
        if (FAILED(r))
            return r;
        *vx = a.dblVal;
        *vy = b.dblVal;
        // A zero or negative size would divide by zero below.
        return *vx > 0 && *vy > 0 ? S_OK : E_UNEXPECTED;
    };
    double userW = 0, userH = 0, worldW = 0, worldH = 0;
    hr = readPair(L"Project Frame User Size (X)", L"Project Frame User Size (Y)", &userW, &userH);
    if (SUCCEEDED(hr))
        hr = readPair(L"Project Frame World Size (X)", L"Project Frame World Size (Y)", &worldW, &worldH);
    if (FAILED(hr))
        return hr;
    // Solves rows * columns = pixels for columns / rows = userW / userH. For 16 by 9 and 14400
    // pixels, rows is sqrt(9 * 14400 / 16) = 90 and columns is 14400 / 90 = 160. The integer
    // division for columns keeps the product within pixels.
    const ULONGLONG rows = static_cast<ULONGLONG>(std::floor(std::sqrt(userH * static_cast<double>(pixels) / userW)));
    // With no whole row the division for columns would be by zero.
    if (rows == 0)
        return E_FAIL;
    const ULONGLONG columns = pixels / rows;
    const KQCoordConverter converter(source.get());
    double w = 0, h = 0;
    // Clamped before the cast, as a count beyond the LONG range would not survive it.
    converter.R2WResolution(static_cast<LONG>(std::min<ULONGLONG>(columns, 0x7FFFFFFF)),
                            static_cast<LONG>(std::min<ULONGLONG>(rows, 0x7FFFFFFF)), &w, &h);
    *width = w;
    *height = h;
    *x = (worldW - w) * 0.5;
    *y = (worldH - h) * 0.5;
    return S_OK;
}
