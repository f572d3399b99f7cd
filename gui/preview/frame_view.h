// One picture of the preview: a media-core image scaled to fit the view with its
// aspect kept, centred, and, while the preview waits for a frame or plays, a
// small gear at the picture's lower left corner.
#pragma once

#include <platform/com.h>

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>

struct IKQImage;
class QPainter;

// The image's size; written, and true, only when the image answers with plain success.
bool GetImageSize(IKQImage* image, int& width, int& height);

class FrameView : public QWidget {
    Q_OBJECT

public:
    explicit FrameView(QWidget* parent = nullptr);
    ~FrameView() override;

    // Keeps the image with a reference of its own, drawn anew; does not repaint.
    void SetImage(IKQImage* image);
    IKQImage* GetImage() const { return m_pImage; }
    // Schedules a repaint.
    void SetBusy(bool busy);
    bool IsBusy() const { return m_bBusy; }

    // Where a picture of that size lands in a view of that size: fitted with its
    // aspect kept and centred; an empty rectangle when nothing can be drawn.
    static QRect PictureRect(const QSize& view, int imageWidth, int imageHeight);
    // Converts the image to 8-bit RGBA, scales it to the rectangle and draws it
    // there, clipped to it; true when every step succeeded.
    static bool DrawImage(QPainter* painter, IKQImage* image, const QRect& rect);
    // The image converted to 8-bit RGBA and scaled to the size; null when a step failed.
    static platform::ComPtr<IKQImage> ScaledForDrawing(IKQImage* image, const QSize& size);
    // Draws a picture already of the rectangle's size there, clipped to it.
    static bool DrawScaled(QPainter* painter, IKQImage* scaled, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IKQImage* m_pImage = nullptr;
    // The image as last drawn, at the size it was drawn, kept until the image or the size changes.
    platform::ComPtr<IKQImage> m_scaled;
    QSize m_scaledSize;
    bool m_bBusy = false;
    QPixmap m_GearPixmap;
};
