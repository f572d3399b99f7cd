// A drawing context whose surface is a 32-bit bitmap of a given size, made
// over a frame or a text image: pixels are copied in from an RGBA image, drawn
// on with the usual context operations (fonts, colours, filled rectangles,
// text), and copied back as RGBA or blended into 8-bit YCbCr 4:2:2 rows.
//
// Bitmap row r is the r-th row counted from the bottom of the picture, as in
// the family's images, so buffer row i of an image is bitmap row i. Drawing
// coordinates have their origin at the top-left corner of the picture.
//
// Text needs a running QGuiApplication (the offscreen platform will do).
#pragma once

#include <oskel/oskel.h>
#include <platform/gdi_text.h>
#include <platform/hresult.h>

#include <QFont>

#include <memory>
#include <string>

class QImage;
class QPainter;

// Row-parity flags of the copy and blend back into an image.
constexpr DWORD KQIMAGEDC_SKIP_EVEN_ROWS = 0x100;
constexpr DWORD KQIMAGEDC_SKIP_ODD_ROWS = 0x200;

class CKQImageDC {
public:
    // An unbound context of the given size; without a surface when the size is
    // not positive or memory runs out.
    explicit CKQImageDC(const SIZE& size);
    // Bound to the image, whose pixels are copied in when it is MFIF_RGBA_RAW_32;
    // any other image leaves the context without a surface and of size 0.
    explicit CKQImageDC(IKQImage* image);
    // Writes the surface back into a still-bound image at (0, 0).
    virtual ~CKQImageDC();
    CKQImageDC(const CKQImageDC&) = delete;
    CKQImageDC& operator=(const CKQImageDC&) = delete;

    SIZE GetSize() const { return SIZE{m_nWidth, m_nHeight}; }
    // Forgets the bound image so that destruction writes nothing back.
    void ResetImage() { m_pImage = nullptr; }

    HRESULT CopyImageToDC(IKQImage* image);
    // (x, y) is where bitmap row 0, pixel 0 lands in the image.
    HRESULT CopyDCToImage(IKQImage* image, LONG x, LONG y, DWORD flags);
    // `clip` is in image rows and columns (null: the whole image).
    HRESULT BlendDCToImageYUV(IKQImage* image, LONG x, LONG y, double opacity, DWORD flags, const qbILBox* clip);

    // The drawing handle: null when the context has no surface.
    QPainter* GetSafeHdc() const { return m_painter.get(); }

    void FillSolidRect(const RECT& rect, COLORREF colour);
    COLORREF SetTextColor(COLORREF colour);
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);
    // Selects the font and answers the one it replaces.
    QFont SelectFont(const QFont& font);
    // Advance width and line height of a single line in the selected font.
    SIZE GetTextExtent(const std::wstring& text) const;
    // Lines (split at CR LF or LF) laid out in `rect` by the DT_ alignment
    // flags; an opaque background puts each line on a box of its own extent.
    // With DT_CALCRECT only measures, widening `rect`. Answers the text height.
    int DrawText(const std::wstring& text, RECT& rect, UINT format);

protected:
    HRESULT InitializeDC();

private:
    // Memory of bitmap row r (counted from the picture's bottom).
    BYTE* DibRow(LONG r) const;

    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
    std::unique_ptr<QImage> m_surface;
    IKQImage* m_pImage = nullptr;
    std::unique_ptr<QPainter> m_painter;
    QFont m_font;
    COLORREF m_textColour = RGB(0, 0, 0);
    COLORREF m_bkColour = RGB(255, 255, 255);
    int m_bkMode = OPAQUE;
};
