// One picture of the preview: a media-core image scaled to fit the view with its
// aspect kept, centred, and, while the preview waits for a frame or plays, a
// small gear at the picture's lower left corner.
#pragma once

#include <QPixmap>
#include <QRect>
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

    // Keeps the image with a reference of its own; does not repaint.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IKQImage* m_pImage = nullptr;
    bool m_bBusy = false;
    QPixmap m_GearPixmap;
};
