/*
 * Scales a media-core image to fit a widget and paints it, with a gear over its lower left corner
 * while busy. SetImage swaps the picture and empties the scaled cache; paintEvent works out the
 * rectangle, refills the cache when the size differs, and draws from it. The static drawing steps
 * hold no widget state, so they work with whatever painter they are given. SetImage does not
 * repaint, so a new picture appears with the next paint event.
 */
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
    // The new reference is taken before the old one is given up, so setting the image already held
    // cannot destroy it in between.
    if (image)
        image->AddRef();
    if (m_pImage)
        m_pImage->Release();
    m_pImage = image;
    // The cache is keyed by size alone: without this reset, a new image drawn at the same size
    // would show the old pixels.
    m_scaled.reset();
    m_scaledSize = QSize();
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
    // An 800x400 image has the ratio 2.0. In a 300x100 view (3.0) the height limits it: 200x100 at
    // x = 50. In a 300x300 view (1.0) the width does: 300x150 at y = 75.
    if (static_cast<double>(w) / h > ratio)
        drawW = static_cast<int>(ratio * h);
    else
        drawH = static_cast<int>(w / ratio);
    return QRect((w - drawW) / 2, (h - drawH) / 2, drawW, drawH);
}

platform::ComPtr<IKQImage> FrameView::ScaledForDrawing(IKQImage* image, const QSize& size)
{
    platform::ComPtr<IKQImage> converted;
    if (!image || size.isEmpty() ||
        FAILED(qbILConvertImageMT(image, IID_IKQImage, converted.put_void(), MFIF_RGBA_RAW_32, qbILGetAllFlags(),
                                  QBIL_CHANNELS_ALL)) ||
        !converted)
        return {};
    platform::ComPtr<IKQImage> scaled;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, size.width(), size.height(), MFIF_RGBA_RAW_32, 0,
                                       scaled.put_void())) ||
        FAILED(qbILScaleRegion(converted.get(), nullptr, scaled.get(), nullptr)))
        return {};
    return scaled;
}

bool FrameView::DrawScaled(QPainter* painter, IKQImage* scaled, const QRect& rect)
{
    if (!painter || !scaled || rect.isEmpty())
        return false;
    // Save and restore enclose the clip, so the caller's painter gets its own clip back even when
    // drawing fails.
    painter->save();
    painter->setClipRect(rect);
    KQDrawGDI drawer;
    drawer.SetInputImg(scaled);
    drawer.SetPos(qbILVector2l{rect.left(), rect.top()});
    drawer.SetDC(painter);
    const bool drawn = drawer.Execute() == VEMT_STATUS_OK;
    painter->restore();
    return drawn;
}

bool FrameView::DrawImage(QPainter* painter, IKQImage* image, const QRect& rect)
{
    if (!painter || !image || rect.isEmpty())
        return false;
    const platform::ComPtr<IKQImage> scaled = ScaledForDrawing(image, rect.size());
    return scaled && DrawScaled(painter, scaled.get(), rect);
}

void FrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without a drawable picture these values stand, and the gear goes to the lower left corner of
    // the view itself.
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
            // The picture is converted and scaled once for its size: the view repaints
            // it whenever the gear comes or goes, or a window over it moves.
            if (!m_scaled || m_scaledSize != picture.size()) {
                m_scaled = ScaledForDrawing(m_pImage, picture.size());
                // After a failed scaling the size stays invalid and nothing is drawn; the next
                // paint tries again.
                m_scaledSize = m_scaled ? picture.size() : QSize();
            }
            DrawScaled(&painter, m_scaled.get(), picture);
        }
    }
    if (m_bBusy)
        painter.drawPixmap(offX, offY + drawH - m_GearPixmap.height(), m_GearPixmap);
}
