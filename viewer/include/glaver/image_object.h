// The image object: a picture of the image library shown inside a box of the
// viewer at its own user position with an opacity (comparison images are
// built from it), and the blitter that puts a 32-bit bitmap with an optional
// one-bit mask at the current OpenGL raster position.
#pragma once

#include <glaver/objects.h>

#include <platform/gdi.h>
#include <platform/sync.h>

#include <vector>

struct IKQImage;

DEFINE_GUID(CLSID_CKQVWImage, 0x2A7078B0, 0xA2C4, 0x11CF, 0xBA, 0x31, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// SetImagePos modes.
constexpr int VWIMAGEPOS_ABSOLUTE = 0;
constexpr int VWIMAGEPOS_RELATIVE = 1;

// The part of an image that stays inside the box when the image is moved.
constexpr double VW_IMAGE_MIN_VISIBLE = 40.0;

class CKQVWImage : public CKQVWObject {
public:
    explicit CKQVWImage(IKQImage* image = nullptr);
    ~CKQVWImage() override;

    BOOL IsA(REFGUID classId) const override;
    // The object keeps a clone of the image, never the caller's image; an
    // image without a clone interface leaves the object empty (S_FALSE).
    HRESULT SetImage(IKQImage* image, ULONG flags);
    // Moves the image (and, unless keepBox, the box with it); refused, with
    // nothing moved, when less than 40 units of the image would stay inside
    // the box on either axis. TRUE when the move was applied.
    BOOL SetImagePos(const tagVWPOINT2D& p, ULONG flags, BOOL keepBox, int mode);
    CVWBox2d GetImageBox() const;
    void FitBoxToImage();
    void ClipBoxToImage();
    void SetOpacity(BYTE opacity) { m_opacity = opacity; }
    BYTE GetOpacity() const { return m_opacity; }
    // A new reference to the image shown, or null.
    IKQImage* GetImage() const;

    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    void OnRender(IViewerSurface* surface) override;

protected:
    // The image in the format, converted once and kept until the image or
    // the format changes; a new reference, or null.
    IKQImage* GetConverted(const GUID& format, bool dither);
    void DropConverted();

private:
    CVWBox2d OwnRenderBox() const;

    IKQImage* m_pImage = nullptr;
    IKQImage* m_pConverted = nullptr;
    GUID m_convertedFormat{};
    bool m_convertedDither = false;
    mutable CRITICAL_SECTION m_csImage;
    BYTE m_opacity = 255;
};

class CVWImage : public CKQVWImage {
public:
    explicit CVWImage(IKQImage* image = nullptr) : CKQVWImage(image) {}
};

// Bitmaps and handles use it on OpenGL surfaces.
class CKQVWOpenGLBitmapBlitter {
public:
    CKQVWOpenGLBitmapBlitter() = default;
    CKQVWOpenGLBitmapBlitter(const CKQVWOpenGLBitmapBlitter& other) = default;
    CKQVWOpenGLBitmapBlitter& operator=(const CKQVWOpenGLBitmapBlitter& other) = default;
    ~CKQVWOpenGLBitmapBlitter() { Reset(); }

    // TRUE when the colour bitmap (32 bits per pixel) was accepted or none was given.
    bool Init(HBITMAP colour, HBITMAP mask);
    // Draws the pair at the current raster position of the current context.
    void Blit(HBITMAP colour, HBITMAP mask);
    // The RGBA rows for the pair, bottom row first, built once per pair; null
    // for a bitmap that is not accepted.
    const BYTE* GetBits(HBITMAP colour, HBITMAP mask);
    LONG Width() const { return m_nWidth; }
    LONG Height() const { return m_nHeight; }
    // How often rows were built (a pair asked for again costs nothing).
    int Conversions() const { return m_nConversions; }

private:
    void Reset();

    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
    HBITMAP m_hColor = nullptr;
    HBITMAP m_hMask = nullptr;
    LONG m_nColorRowSize = 0;
    LONG m_nMaskRowSize = 0;
    std::vector<BYTE> m_pixels;
    int m_nConversions = 0;
};
