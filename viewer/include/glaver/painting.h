// Drawing with a painter over a surface's own pixels, which is how objects
// draw what a device context would draw: the surface's 32-bit pixel memory
// (0x00RRGGBB, top row first) is wrapped as a QImage, so the raster
// operations of outlines and dots (NOT, XOR) work on the pixels themselves.
#pragma once

#include <glaver/surface.h>

#include <platform/gdi.h>
#include <platform/wintypes.h>

#include <QColor>
#include <QFont>

#include <memory>

class QImage;
class QPainter;

// A COLORREF (0x00BBGGRR) as a colour.
inline QColor VWColorFromCOLORREF(COLORREF colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// The font of labels and readouts over the picture: the generic sans-serif
// at the size of a small interface font.
QFont VWInterfaceFont();

// A bitmap's pixels as an image the painter draws (null when they cannot be read).
QImage VWBitmapToImage(HBITMAP bitmap, const SIZE& size);

class CVWPaintBracket {
public:
    CVWPaintBracket();
    ~CVWPaintBracket();
    CVWPaintBracket(const CVWPaintBracket&) = delete;
    CVWPaintBracket& operator=(const CVWPaintBracket&) = delete;

    // Opens the surface's direct bracket; false (nothing open) when the
    // surface gives no 32-bit pixel memory.
    bool Begin(IViewerSurface* surface);
    void End();
    bool IsOK() const { return m_painter != nullptr; }
    // Pixels of the view: (0, 0) is the top-left pixel of the surface.
    QPainter* Painter() const { return m_painter.get(); }
    // The pixels the painter draws on (for reads and per-pixel operations).
    QImage* Image() const { return m_image.get(); }
    const tagVWVIEWPORT& Viewport() const { return m_request.viewport; }

private:
    IViewerSurface* m_pSurface = nullptr;
    tagVWDIRECTSURFACE m_request{};
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<QPainter> m_painter;
};
