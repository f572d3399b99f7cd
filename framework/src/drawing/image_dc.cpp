#include <pendra/image_dc.h>

#include <kestral/pixel_format.h>
#include <oskel/dib_rows.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace {

bool IsRgba32(IKQImage* image)
{
    GUID format{};
    return image && SUCCEEDED(image->GetFormat(&format)) && format == MFIF_RGBA_RAW_32;
}

QColor ToQColor(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

QString ToQString(const std::wstring& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

QStringList SplitLines(const std::wstring& text)
{
    QString all = ToQString(text);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return all.split(QLatin1Char('\n'));
}

} // namespace

CKQImageDC::CKQImageDC(const SIZE& size) : m_nWidth(size.cx), m_nHeight(size.cy)
{
    InitializeDC();
}

CKQImageDC::CKQImageDC(IKQImage* image) : m_pImage(image)
{
    if (!IsRgba32(image))
        return;
    LONG width = 0;
    LONG height = 0;
    if (FAILED(image->GetSize(&width, &height)))
        return;
    m_nWidth = width;
    m_nHeight = height;
    if (SUCCEEDED(InitializeDC()))
        CopyImageToDC(image);
}

CKQImageDC::~CKQImageDC()
{
    if (m_pImage && m_surface)
        CopyDCToImage(m_pImage, 0, 0, 0);
    ResetImage();
    m_painter.reset();
    m_surface.reset();
}

HRESULT CKQImageDC::InitializeDC()
{
    if (m_nWidth <= 0 || m_nHeight <= 0 || m_nWidth > std::numeric_limits<int>::max() / 4)
        return E_FAIL;
    // A top-down surface: bitmap row r is surface line height - 1 - r, so the
    // picture stays upright for the painter and the rows keep the family's order.
    auto surface = std::make_unique<QImage>(m_nWidth, m_nHeight, QImage::Format_RGB32);
    if (surface->isNull())
        return E_FAIL;
    surface->fill(0);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(surface.get()))
        return E_FAIL;
    m_surface = std::move(surface);
    m_painter = std::move(painter);
    m_font = m_painter->font();
    return S_OK;
}

BYTE* CKQImageDC::DibRow(LONG r) const
{
    return m_surface->scanLine(m_nHeight - 1 - r);
}

HRESULT CKQImageDC::CopyImageToDC(IKQImage* image)
{
    if (!image)
        return E_INVALIDARG;
    if (!IsRgba32(image))
        return E_UNEXPECTED;
    LONG width = 0;
    LONG height = 0;
    if (FAILED(image->GetSize(&width, &height)))
        return E_FAIL;
    if (width != m_nWidth || height != m_nHeight || !m_surface)
        return E_UNEXPECTED;
    void* pixels = nullptr;
    if (FAILED(image->GetPixels(&pixels)) || !pixels)
        return E_FAIL;
    const auto* source = static_cast<const BYTE*>(pixels);
    const std::size_t stride = static_cast<std::size_t>(m_nWidth) * 4;
    for (LONG i = 0; i < m_nHeight; ++i)
        qbILRowRgba32ToDib32(source + i * stride, DibRow(i), m_nWidth);
    return S_OK;
}

HRESULT CKQImageDC::CopyDCToImage(IKQImage* image, LONG x, LONG y, DWORD flags)
{
    if (!image)
        return E_INVALIDARG;
    if (!IsRgba32(image) || !m_surface)
        return E_UNEXPECTED;
    LONG width = 0;
    LONG height = 0;
    if (FAILED(image->GetSize(&width, &height))) {
        width = 0;
        height = 0;
    }
    if (x < 0 || y < 0 || static_cast<LONGLONG>(width) < static_cast<LONGLONG>(x) + m_nWidth ||
        static_cast<LONGLONG>(height) < static_cast<LONGLONG>(y) + m_nHeight)
        return E_UNEXPECTED;
    void* pixels = nullptr;
    if (FAILED(image->GetPixels(&pixels)) || !pixels)
        return E_FAIL;

    const DWORD parity = flags & (KQIMAGEDC_SKIP_EVEN_ROWS | KQIMAGEDC_SKIP_ODD_ROWS);
    if (parity == (KQIMAGEDC_SKIP_EVEN_ROWS | KQIMAGEDC_SKIP_ODD_ROWS))
        return S_OK;
    LONG first = 0;
    LONG count = m_nHeight;
    LONG step = 1;
    if (parity) {
        const bool skipFirst =
            ((parity & KQIMAGEDC_SKIP_EVEN_ROWS) && y % 2 == 0) || ((parity & KQIMAGEDC_SKIP_ODD_ROWS) && y % 2 != 0);
        first = skipFirst ? 1 : 0;
        count = skipFirst ? m_nHeight / 2 : (m_nHeight + 1) / 2;
        step = 2;
    }
    auto* target = static_cast<BYTE*>(pixels);
    for (LONG n = 0; n < count; ++n) {
        const LONG r = first + n * step;
        BYTE* row = target + (static_cast<std::size_t>(y + r) * width + x) * 4;
        qbILRowDib32ToRgba32(DibRow(r), row, m_nWidth);
    }
    return S_OK;
}

HRESULT CKQImageDC::BlendDCToImageYUV(IKQImage* image, LONG x, LONG y, double opacity, DWORD flags, const qbILBox* clip)
{
    if (!image)
        return E_INVALIDARG;
    IKQImage2* pixels = nullptr;
    if (FAILED(image->QueryInterface(IID_IKQImage2, reinterpret_cast<void**>(&pixels))) || !pixels)
        return E_UNEXPECTED;
    // Held only for this call.
    pixels->Release();

    const GUID format = pixels->GetFormat();
    const BYTE alpha = static_cast<BYTE>(static_cast<long>(std::lround(opacity * 255.0)) & 0xFF);
    x &= ~1;
    // Only 8-bit 4:2:2 rows (two bytes a pixel) take the blend's output.
    const ULONG pairBytes = qbILGetRowBytes(format, 2);
    if (!vemtIsFormatYCC(format) || !vemtIsFormatYCC422(format) || pairBytes != 4 || !m_surface)
        return E_UNEXPECTED;
    const LONG width = pixels->GetWidth();
    const LONG height = pixels->GetHeight();
    if (x < 0 || y < 0 || static_cast<LONGLONG>(width) < static_cast<LONGLONG>(x) + m_nWidth ||
        static_cast<LONGLONG>(height) < static_cast<LONGLONG>(y) + m_nHeight)
        return E_UNEXPECTED;

    qbILBox box = clip ? *clip : qbILBox{0, 0, width, height};
    if (box.left < 0 || box.top < 0 || box.right > width || box.bottom > height)
        return E_UNEXPECTED;
    const LONG left = std::max(x, box.left);
    const LONG right = std::min(x + m_nWidth, box.right);
    const LONG top = std::max(y, box.top);
    const LONG bottom = std::min(y + m_nHeight, box.bottom);
    if (right - left < 1 || bottom - top < 1)
        return S_OK;
    if (x < box.left || x + m_nWidth > box.right)
        return E_UNEXPECTED;

    const int model = vemtIsFormat601(format) ? VEMT_CM_YCC : VEMT_CM_YCC709;
    const BOOL alternate = vemtIsFormatAlternateYUV(format) ? TRUE : FALSE;
    const bool splitField = vemtIsFormatSplitField(format) != 0;
    BYTE* row0 = pixels->GetRow(nullptr, 0);
    BYTE* row1 = height > 1 ? pixels->GetRow(nullptr, 1) : row0;
    BYTE* row2 = height > 2 ? pixels->GetRow(nullptr, 2) : row1;
    if (!row0)
        return E_UNEXPECTED;
    const LONG pixelStep = 2;
    for (LONG r = 0; r < m_nHeight; ++r) {
        const LONG i = y + r;
        if (i < box.top || i >= box.bottom)
            continue;
        if (((flags & KQIMAGEDC_SKIP_EVEN_ROWS) && i % 2 == 0) || ((flags & KQIMAGEDC_SKIP_ODD_ROWS) && i % 2 != 0))
            continue;
        BYTE* target = nullptr;
        if (splitField)
            target = row0 + static_cast<std::ptrdiff_t>(x) * pixelStep + ((i + 1) / 2) * (row1 - row0) +
                     (i / 2) * (row2 - row1);
        else
            target = pixels->GetRow(nullptr, i) + static_cast<std::ptrdiff_t>(x) * pixelStep;
        qbILConvert8_BGRA2YCC422AndBlend_Line_Dropping(DibRow(r), target, m_nWidth, alpha, model, alternate);
    }
    return S_OK;
}

void CKQImageDC::FillSolidRect(const RECT& rect, COLORREF colour)
{
    if (!m_painter)
        return;
    m_painter->fillRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)), ToQColor(colour));
}

COLORREF CKQImageDC::SetTextColor(COLORREF colour)
{
    return std::exchange(m_textColour, colour);
}

COLORREF CKQImageDC::SetBkColor(COLORREF colour)
{
    return std::exchange(m_bkColour, colour);
}

int CKQImageDC::SetBkMode(int mode)
{
    return std::exchange(m_bkMode, mode);
}

QFont CKQImageDC::SelectFont(const QFont& font)
{
    QFont previous = m_font;
    m_font = font;
    if (m_painter)
        m_painter->setFont(font);
    return previous;
}

SIZE CKQImageDC::GetTextExtent(const std::wstring& text) const
{
    const QFontMetrics metrics(m_font, m_surface.get());
    return SIZE{metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

int CKQImageDC::DrawText(const std::wstring& text, RECT& rect, UINT format)
{
    const QFontMetrics metrics(m_font, m_surface.get());
    const QStringList lines = SplitLines(text);
    const int lineHeight = metrics.height();
    const int blockHeight = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        rect.right = rect.left + widest;
        rect.bottom = rect.top + blockHeight;
        return blockHeight;
    }
    if (!m_painter)
        return 0;
    const LONG boxWidth = rect.right - rect.left;
    const LONG boxHeight = rect.bottom - rect.top;
    LONG top = rect.top;
    if (format & DT_BOTTOM)
        top = rect.bottom - blockHeight;
    else if (format & DT_VCENTER)
        top = rect.top + (boxHeight - blockHeight) / 2;
    m_painter->setPen(ToQColor(m_textColour));
    m_painter->setFont(m_font);
    if (!(format & DT_NOCLIP))
        m_painter->setClipRect(QRect(rect.left, rect.top, boxWidth, boxHeight));
    for (int n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        const int width = metrics.horizontalAdvance(line);
        LONG left = rect.left;
        if (format & DT_RIGHT)
            left = rect.right - width;
        else if (format & DT_CENTER)
            left = rect.left + (boxWidth - width) / 2;
        const int lineTop = top + n * lineHeight;
        if (m_bkMode == OPAQUE && width > 0)
            m_painter->fillRect(QRect(left, lineTop, width, lineHeight), ToQColor(m_bkColour));
        m_painter->drawText(QPoint(left, lineTop + metrics.ascent()), line);
    }
    if (!(format & DT_NOCLIP))
        m_painter->setClipping(false);
    return blockHeight;
}
