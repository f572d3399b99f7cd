#include <glaver/painting.h>

#include <QImage>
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
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_image.reset();
    if (m_pSurface)
        vwSurfaceEndRenderDirect(m_pSurface, &m_request);
    m_pSurface = nullptr;
}
