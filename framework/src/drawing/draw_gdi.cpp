#include <pendra/draw_gdi.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/dib_rows.h>
#include <platform/hresult.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <new>

namespace {

using RowToDib24 = void (*)(const void*, void*, LONG);

RowToDib24 RowConverterFor(ULONG bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 64: return qbILRowRgba64ToDib24;
    case 32: return qbILRowRgba32ToDib24;
    case 16: return qbILRowMono16ToDib24;
    case 8: return qbILRowMono8ToDib24;
    default: return nullptr;
    }
}

ULONG BitsPerPixelOf(const GUID& format)
{
    if (format == MFIF_RGBA_RAW_64)
        return 64;
    if (format == MFIF_RGBA_RAW_32)
        return 32;
    if (format == MFIF_MONO_RAW_16)
        return 16;
    if (format == MFIF_MONO_RAW_8)
        return 8;
    return 0;
}

vemtStatus FailWith(DWORD code)
{
    SetLastError(code);
    return VEMT_STATUS_FAILED;
}

bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

std::size_t Dib24Stride(LONG width)
{
    return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
}

} // namespace

const wchar_t KQDrawGDI::m_szClassName[] = L"KQDrawGDI";

KQDrawGDI::KQDrawGDI()
{
    Init();
}

KQDrawGDI::~KQDrawGDI()
{
    Trash();
}

KQDrawGDI::KQDrawGDI(const KQDrawGDI& other)
{
    Init();
    m_pInputImg = other.m_pInputImg;
    m_pos = other.m_pos;
    m_hDC = other.m_hDC;
}

KQDrawGDI& KQDrawGDI::operator=(const KQDrawGDI& other)
{
    if (this != &other) {
        m_pInputImg = other.m_pInputImg;
        m_pos = other.m_pos;
        m_hDC = other.m_hDC;
    }
    return *this;
}

void KQDrawGDI::Init()
{
    m_pInputImg = nullptr;
    m_hDC = nullptr;
    m_pos = qbILVector2l(0, 0);
    m_hDIB.reset();
    m_pDIBBits = nullptr;
    m_bmi = BITMAPINFO{};
    m_bmi.bmiHeader.biSize = 40;
    m_bmi.bmiHeader.biPlanes = 1;
    m_bmi.bmiHeader.biBitCount = 24;
    m_rcDIB = {0, 0, 0, 0};
}

void KQDrawGDI::Trash()
{
    m_pInputImg = nullptr;
    m_hDIB.reset();
    m_pDIBBits = nullptr;
    m_rcDIB = {0, 0, 0, 0};
}

vemtStatus KQDrawGDI::Verify()
{
    if (!m_pInputImg)
        return FailWith(KQDRAWGDI_ERR_NO_IMAGE);
    GUID format{};
    m_pInputImg->GetFormat(&format);
    if (BitsPerPixelOf(format) == 0)
        return FailWith(KQDRAWGDI_ERR_FORMAT);
    void* pixels = nullptr;
    if (FAILED(m_pInputImg->GetPixels(&pixels)) || !pixels)
        return FailWith(KQDRAWGDI_ERR_NO_PIXELS);
    if (!m_hDC)
        return FailWith(KQDRAWGDI_ERR_NO_DC);
    return VEMT_STATUS_OK;
}

vemtStatus KQDrawGDI::Execute()
{
    if (!m_pInputImg)
        return FailWith(KQDRAWGDI_ERR_NO_IMAGE);
    if (!m_hDC)
        return FailWith(KQDRAWGDI_ERR_NO_DC);
    GUID format{};
    m_pInputImg->GetFormat(&format);
    const ULONG bits = BitsPerPixelOf(format);
    if (bits == 0)
        return VEMT_STATUS_OK;
    return ImgToDIB(bits);
}

vemtStatus KQDrawGDI::AllocDIB(ULONG width, ULONG height)
{
    const RECT wanted{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    RECT u = m_rcDIB;
    if (IsEmpty(u))
        u = wanted;
    else if (!IsEmpty(wanted))
        u = {0, 0, std::max(u.right, wanted.right), std::max(u.bottom, wanted.bottom)};
    if (u.right == m_rcDIB.right && u.bottom == m_rcDIB.bottom && !IsEmpty(m_rcDIB))
        return VEMT_STATUS_OK;

    m_hDIB.reset();
    m_pDIBBits = nullptr;
    m_rcDIB = {0, 0, 0, 0};
    m_bmi.bmiHeader.biWidth = u.right;
    m_bmi.bmiHeader.biHeight = u.bottom;
    if (IsEmpty(u))
        return VEMT_STATUS_FAILED;
    m_hDIB.reset(new (std::nothrow) BYTE[Dib24Stride(u.right) * static_cast<std::size_t>(u.bottom)]);
    if (!m_hDIB)
        return VEMT_STATUS_FAILED;
    m_pDIBBits = m_hDIB.get();
    m_rcDIB = u;
    return VEMT_STATUS_OK;
}

vemtStatus KQDrawGDI::ImgToDIB(ULONG bitsPerPixel)
{
    // The clip box in the surface's logical coordinates; the whole surface
    // when nothing is clipped.
    QRect clip;
    if (m_hDC->hasClipping())
        clip = m_hDC->clipBoundingRect().toAlignedRect();
    else if (m_hDC->device())
        clip = m_hDC->worldTransform().inverted().mapRect(
            QRect(0, 0, m_hDC->device()->width(), m_hDC->device()->height()));
    if (clip.isEmpty())
        return VEMT_STATUS_OK;

    LONG width = 0;
    LONG height = 0;
    m_pInputImg->GetSize(&width, &height);
    const QRect imageRect(m_pos.x, m_pos.y, width, height);
    const QRect drawn = clip.intersected(imageRect);
    if (drawn.isEmpty())
        return VEMT_STATUS_OK;
    void* pixels = nullptr;
    if (FAILED(m_pInputImg->GetPixels(&pixels)) || !pixels)
        return FailWith(KQDRAWGDI_ERR_NO_PIXELS);
    if (AllocDIB(static_cast<ULONG>(drawn.width()), static_cast<ULONG>(drawn.height())) != VEMT_STATUS_OK)
        return FailWith(KQDRAWGDI_ERR_NO_DIB);

    const std::size_t p = (bitsPerPixel + 7) / 8;
    const std::size_t sourceStride = p * static_cast<std::size_t>(width);
    // Buffer row 0 is the picture's bottom: start at the bottom-most visible row.
    const LONG imageBottom = imageRect.y() + height;
    const LONG drawnBottom = drawn.y() + drawn.height();
    const BYTE* source = static_cast<const BYTE*>(pixels) +
                         static_cast<std::size_t>(imageBottom - drawnBottom) * sourceStride +
                         static_cast<std::size_t>(drawn.x() - imageRect.x()) * p;
    const std::size_t targetStride = Dib24Stride(m_rcDIB.right);
    const RowToDib24 convert = RowConverterFor(bitsPerPixel);
    for (int row = 0; row < drawn.height(); ++row)
        convert(source + row * sourceStride, m_pDIBBits + row * targetStride, drawn.width());

    // DIB rows run upwards; the copy onto the surface puts them top-down.
    const QImage rows(m_pDIBBits, drawn.width(), drawn.height(), static_cast<qsizetype>(targetStride),
                      QImage::Format_BGR888);
    m_hDC->drawImage(drawn.topLeft(), rows.mirrored(false, true));
    return VEMT_STATUS_OK;
}
