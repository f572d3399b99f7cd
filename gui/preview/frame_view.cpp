#include "preview/frame_view.h"

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <pendra/draw_gdi.h>
#include <platform/com.h>
#include <tolm/tolm.h>

#include <QPainter>

bool GetImageSize(IKQImage* image, int& width, int& height)
{
    if (!image)
        return false;
    LONG w = 0;
    LONG h = 0;
    if (image->GetSize(&w, &h) != S_OK)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

FrameView::FrameView(QWidget* parent) : QWidget(parent, Qt::WindowFlags())
{
    const bool loaded = m_GearPixmap.load(QStringLiteral(":/TovalineApp/Resources/busy.png"));
    Q_ASSERT_X(loaded, "FrameView", "m_GearPixmap.load");
    Q_UNUSED(loaded);
}

FrameView::~FrameView()
{
    if (m_pImage)
        m_pImage->Release();
}

void FrameView::SetImage(IKQImage* image)
{
    if (image)
        image->AddRef();
    if (m_pImage)
        m_pImage->Release();
    m_pImage = image;
}

void FrameView::SetBusy(bool busy)
{
    m_bBusy = busy;
    update();
}

QRect FrameView::PictureRect(const QSize& view, int imageWidth, int imageHeight)
{
    const int w = view.width();
    const int h = view.height();
    if (w <= 2 || h <= 2 || imageWidth <= 0 || imageHeight <= 0)
        return QRect();
    const double ratio = static_cast<double>(imageWidth) / imageHeight;
    int drawW = w;
    int drawH = h;
    if (static_cast<double>(w) / h > ratio)
        drawW = static_cast<int>(ratio * h);
    else
        drawH = static_cast<int>(w / ratio);
    return QRect((w - drawW) / 2, (h - drawH) / 2, drawW, drawH);
}

bool FrameView::DrawImage(QPainter* painter, IKQImage* image, const QRect& rect)
{
    if (!painter || !image || rect.isEmpty())
        return false;
    platform::ComPtr<IKQImage> converted;
    if (FAILED(qbILConvertImageMT(image, IID_IKQImage, converted.put_void(), MFIF_RGBA_RAW_32, qbILGetAllFlags(),
                                  QBIL_CHANNELS_ALL)) ||
        !converted)
        return false;
    painter->save();
    painter->setClipRect(rect);
    platform::ComPtr<IKQImage> scaled;
    HRESULT result = qbILCreateAndAllocImage(IID_IKQImage, rect.width(), rect.height(), MFIF_RGBA_RAW_32, 0,
                                             scaled.put_void());
    if (SUCCEEDED(result))
        result = qbILScaleRegion(converted.get(), nullptr, scaled.get(), nullptr);
    if (SUCCEEDED(result)) {
        KQDrawGDI drawer;
        drawer.SetInputImg(scaled.get());
        drawer.SetPos(qbILVector2l{rect.left(), rect.top()});
        drawer.SetDC(painter);
        result = drawer.Execute() == VEMT_STATUS_OK ? S_OK : E_FAIL;
    }
    // The clip never outlives the drawing, whatever step failed.
    painter->restore();
    return result == S_OK;
}

void FrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int offX = 0;
    int offY = 0;
    int drawH = height();
    int imageWidth = 0;
    int imageHeight = 0;
    if (m_pImage && GetImageSize(m_pImage, imageWidth, imageHeight)) {
        const QRect picture = PictureRect(size(), imageWidth, imageHeight);
        if (!picture.isEmpty()) {
            offX = picture.left();
            offY = picture.top();
            drawH = picture.height();
            DrawImage(&painter, m_pImage, picture);
        }
    }
    if (m_bBusy)
        painter.drawPixmap(offX, offY + drawH - m_GearPixmap.height(), m_GearPixmap);
}
