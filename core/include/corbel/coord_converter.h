// Conversion of points, sizes and regions between the four spaces of the
// project frame (world, user, frame pixels and whole raster pixels), with the
// rounding rules that keep regions on pixel boundaries. Factors are read from
// the project the first time they are needed unless they were given.
#pragma once

#include <corbel/content.h>
#include <corbel/media_node.h>
#include <kestral/time_span.h>
#include <rask/rask.h>

struct IKQImage;

// An image of a world region at a raster size.
struct tagKQGRAPHIMAGEPARAM : tagKQGRAPHPARAM {
    float fWorldWidth;
    float fWorldHeight;
    float fWorldX; // the region's smallest x
    float fWorldY; // the region's smallest y
    LONG lRasterWidth;
    LONG lRasterHeight;
    GUID idImageFormat;
    GUID idImageFormatAlpha;
    LONG lPrecision;
    float fCompressionRatio;
    DWORD dwExtra;
    DWORD dwImageFlags;
    GUID idExtra;
};

// {17A36950-C2EA-11CE-A928-00AA005C18D7}
DEFINE_GUID(KQGRAPHDATATYPE_IMAGEPARAM, 0x17A36950, 0xC2EA, 0x11CE, 0xA9, 0x28, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xD7);
DEFINE_GUID(KQGRAPHREQUEST_IMAGE, 0xE65416F1, 0x812C, 0x11CF, 0xA0, 0x59, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);
// {E65416F2-812C-11CF-A059-00A02418CFB9}: the second image request, which media management serves loosely
DEFINE_GUID(KQGRAPHREQUEST_IMAGE2, 0xE65416F2, 0x812C, 0x11CF, 0xA0, 0x59, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);
// {E1A5DD10-61AA-11CF-A04C-00A02418CFB9}: the bounds of the image; the media
// engine's operators take the same kind as their synchronise request.
DEFINE_GUID(KQGRAPHREQUEST_BOUNDS, 0xE1A5DD10, 0x61AA, 0x11CF, 0xA0, 0x4C, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);

// A factor that is not a positive finite number is refused: the pair stays as
// it was (or is read from the project), so no reciprocal is ever infinite.
class KQCoordConverter {
public:
    KQCoordConverter(IKQContent* content = nullptr);
    KQCoordConverter(double w2fX, double w2fY, IKQContent* content);
    KQCoordConverter(double w2fX, double w2fY, double w2uX, double w2uY);
    KQCoordConverter(const tagKQGRAPHIMAGEPARAM* param, IKQContent* content);
    KQCoordConverter(IKQImage* image, IKQContent* content);
    KQCoordConverter(const KQCoordConverter& other);
    KQCoordConverter& operator=(const KQCoordConverter& other);
    ~KQCoordConverter();

    void Init(double w2fX, double w2fY);
    void Init(double w2fX, double w2fY, double w2uX, double w2uY);
    void Init(const tagKQGRAPHIMAGEPARAM* param);

    bool operator==(const KQCoordConverter& other) const;

    double W2UPointX(double v) const;
    double W2UPointY(double v) const;
    void W2UPoint(double x, double y, double* outX, double* outY) const;
    double W2USizeX(double v) const { return W2UPointX(v); }
    double W2USizeY(double v) const { return W2UPointY(v); }
    void W2USize(double x, double y, double* outX, double* outY) const { W2UPoint(x, y, outX, outY); }
    void W2URegion(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) const;
    double U2WPointX(double v) const;
    double U2WPointY(double v) const;
    void U2WPoint(double x, double y, double* outX, double* outY) const;
    double U2WSizeX(double v) const { return U2WPointX(v); }
    double U2WSizeY(double v) const { return U2WPointY(v); }
    void U2WSize(double x, double y, double* outX, double* outY) const { U2WPoint(x, y, outX, outY); }
    void U2WRegion(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) const;
    double W2FPointX(double v) const;
    double W2FPointY(double v) const;
    void W2FPoint(double x, double y, double* outX, double* outY) const;
    double W2FSizeX(double v) const { return W2FPointX(v); }
    double W2FSizeY(double v) const { return W2FPointY(v); }
    void W2FSize(double x, double y, double* outX, double* outY) const { W2FPoint(x, y, outX, outY); }
    void W2FRegion(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) const;
    double F2WPointX(double v) const;
    double F2WPointY(double v) const;
    void F2WPoint(double x, double y, double* outX, double* outY) const;
    double F2WSizeX(double v) const { return F2WPointX(v); }
    double F2WSizeY(double v) const { return F2WPointY(v); }
    void F2WSize(double x, double y, double* outX, double* outY) const { F2WPoint(x, y, outX, outY); }
    void F2WRegion(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) const;

    LONG W2RPointX(double v) const;
    LONG W2RPointY(double v) const;
    void W2RPoint(double x, double y, LONG* outX, LONG* outY) const;
    LONG W2RSizeX(double v) const { return W2RPointX(v); }
    LONG W2RSizeY(double v) const { return W2RPointY(v); }
    void W2RSize(double x, double y, LONG* outX, LONG* outY) const { W2RPoint(x, y, outX, outY); }
    void W2RRegion(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) const;
    void W2RRegionSnapOut(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) const;
    void W2RRegionSnapIn(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) const;
    void W2RResolution(double w, double h, LONG* ow, LONG* oh) const;

    double R2WPointX(LONG p) const;
    double R2WPointY(LONG p) const;
    void R2WPoint(LONG x, LONG y, double* outX, double* outY) const;
    double R2WSizeX(LONG n) const;
    double R2WSizeY(LONG n) const;
    void R2WSize(LONG x, LONG y, double* outX, double* outY) const;
    void R2WRegion(LONG a, LONG b, LONG c, LONG d, double* ox, double* oy, double* ow, double* oh) const;
    void R2WRegionSnapOut(LONG a, LONG b, LONG c, LONG d, double* ox, double* oy, double* ow, double* oh) const;
    void R2WResolution(LONG c, LONG d, double* ow, double* oh) const;

    double WSizeXSnap(double v, double s) const;
    double WSizeYSnap(double v, double s) const;
    void WSizeSnap(double w, double h, double* outW, double* outH, double sX, double sY) const;
    double WPointXSnap(double v, double s) const;
    double WPointYSnap(double v, double s) const;
    void WPointSnap(double x, double y, double* outX, double* outY, double sX, double sY) const;
    void SnapRegionOnPixels(double x, double y, double w, double h, double* outX, double* outY, double* outW,
                            double* outH, LONG* rasterW, LONG* rasterH) const;

    void GetPixelFactor(double* x, double* y) const;
    void GetUPixelFactor(double* x, double* y) const;

    // A fresh scale by the factors; with factors of exactly 1 the transform is left as it was.
    RaskTransfo4& SetToW2U(RaskTransfo4& transform) const;
    RaskTransfo4& SetToU2W(RaskTransfo4& transform) const;
    RaskTransfo4& SetToW2F(RaskTransfo4& transform) const;
    RaskTransfo4& SetToF2W(RaskTransfo4& transform) const;
    void W2UShape(RaskShape2f* shape) const;
    void U2WShape(RaskShape2f* shape) const;
    void W2FShape(RaskShape2f* shape) const;
    void F2WShape(RaskShape2f* shape) const;

private:
    void UpdatePixelFactor() const;
    void UpdateUserPixelFactor() const;
    LONG RndRight(double v) const;
    LONG RndLeft(double v) const;
    void SetPixel(double x, double y) const;
    void SetUser(double x, double y) const;
    void SetContent(IKQContent* content);

    mutable double m_userX = 1, m_userY = 1;
    mutable double m_userRecipX = 1, m_userRecipY = 1;
    mutable double m_pixelX = 1, m_pixelY = 1;
    mutable double m_pixelRecipX = 1, m_pixelRecipY = 1;
    mutable IKQContent* m_content = nullptr;
    mutable BOOL m_updatePixel = TRUE;
    mutable BOOL m_updateUser = TRUE;
};

int kqriIsPositiveAndNotSmall(double x);
int kqriIsVerySmall(double x);
int kqriIsSameSize(double a, double b);
int kqriIsSameDPU(double a, double b);
int kqriIsSmallerDPU(double a, double b);
int kqriIsPositiveOrNull(double x);

// The part of the world that a raster of the largest image covers.
HRESULT KQContentGetVisibleWorld(double* x, double* y, double* width, double* height, IKQContent* content = nullptr);
