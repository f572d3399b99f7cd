// The histogram viewer of the import dialogs: a child window that paints its
// renderer's histogram of the previewed picture, with a context menu that
// zooms the vertical scale and switches the red, green and blue channels.
#pragma once

#include "ui/histogram_renderer.h"

#include <platform/com.h>

#include <QImage>
#include <QWidget>

#include <memory>
#include <mutex>

class QMenu;

namespace harlen {

class CHistogramViewer : public QWidget {
public:
    // Menu command identifiers.
    static constexpr int kZoomIn = 40002, kZoomOut = 40003, kResetZoom = 40004;
    static constexpr int kRed = 40005, kGreen = 40008, kBlue = 40007;

    explicit CHistogramViewer(QWidget* parent = nullptr);

    // Places the viewer as a child of `parent` over `placeholder`'s rectangle,
    // shows it and builds its canvas at that size.
    HRESULT Create(QWidget* parent, QWidget* placeholder);
    // The picture to analyse: E_FAIL for null or an object without an image.
    HRESULT SetImage(IUnknown* object);
    HRESULT Redraw();

    // The context menu at a point in global coordinates, with the channel
    // items checked by the switches; null outside the viewer.
    std::unique_ptr<QMenu> ContextMenuAt(const QPoint& global);
    void Command(int id);

    float ZoomFactor() const { return m_zoom; }
    const CHistogramRenderer& Renderer() const { return m_renderer; }
    // What painting shows: the last rendered canvas.
    QImage Bitmap() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    mutable std::mutex m_lock; // guards the renderer and the bitmap
    CHistogramRenderer m_renderer;
    QImage m_bitmap;
    float m_zoom = 1.0f;
    bool m_red = true, m_green = true, m_blue = true;
};

} // namespace harlen
