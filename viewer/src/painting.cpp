/*
 * Lets Qt draw straight into a viewer surface's pixels, and supplies the interface font and a
 * bitmap conversion. Begin asks the surface for its memory, wraps it in an image and opens a
 * painter on it; End takes these down in the opposite order. The surface stays held between the
 * two, and the destructor ends a bracket left open.
 */
#include <glaver/painting.h>

#include <QImage>

#include <vector>
#include <QPainter>

QFont VWInterfaceFont()
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QStringLiteral("Sans Serif"));
    font.setPixelSize(13);
    return font;
}

CVWPaintBracket::CVWPaintBracket() = default;

CVWPaintBracket::~CVWPaintBracket()
{
    End();
}

bool CVWPaintBracket::Begin(IViewerSurface* surface)
{
    End();
    if (!surface)
        return false;
    m_request = tagVWDIRECTSURFACE{};
    if (vwSurfaceBeginRenderDirect(surface, &m_request) != S_OK)
        return false;
    m_pSurface = surface;
    const LONG cx = m_request.viewport.cxPixels, cy = m_request.viewport.cyPixels;
    // m_pSurface is already set, so End gives the surface back when the layout does not fit. Rows
    // may be padded but not short: a width of 100 needs at least 400 bytes.
    if (!m_request.bits || m_request.depth != 32 || m_request.bytesPerPixel != 4 || cx <= 0 || cy <= 0 ||
        m_request.scanlineSize < cx * 4) {
        End();
        return false;
    }
    m_image = std::make_unique<QImage>(m_request.bits, cx, cy, m_request.scanlineSize, QImage::Format_RGB32);
    m_painter = std::make_unique<QPainter>(m_image.get());
    return true;
}

void CVWPaintBracket::End()
{
    // The painter must finish before its image goes, and the image before the surface's memory,
    // which it uses without a copy. A second call finds nothing to do.
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_image.reset();
    if (m_pSurface)
        vwSurfaceEndRenderDirect(m_pSurface, &m_request);
    m_pSurface = nullptr;
}

// The bitmap's pixels as an image of the painter's format.
QImage VWBitmapToImage(HBITMAP bitmap, const SIZE& size)
{
    QImage image(static_cast<int>(size.cx), static_cast<int>(size.cy), QImage::Format_RGB32);
    const HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    // A negative height asks for the rows from the top, the order of QImage's scan lines.
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<BYTE> rows(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4);
    const bool read = dc && GetDIBits(dc, bitmap, 0, static_cast<UINT>(size.cy), rows.data(), &info,
                                      DIB_RGB_COLORS) == size.cy;
    if (dc)
        DeleteDC(dc);
    if (!read)
        return QImage();
    for (LONG y = 0; y < size.cy; ++y) {
        const BYTE* in = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(size.cx) * 4;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (LONG x = 0; x < size.cx; ++x)
            out[x] = qRgb(in[x * 4 + 2], in[x * 4 + 1], in[x * 4]);
    }
    return image;
}

