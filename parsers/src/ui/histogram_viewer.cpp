/*
 * Connects the histogram renderer to a Qt widget: a new picture or a menu command leads to a
 * redraw, which renders under the lock, copies the canvas into a bitmap and schedules a repaint.
 * Painting then touches the bitmap alone. The widget has to be created over its placeholder first,
 * since a redraw fails until a canvas and a bitmap of equal size exist.
 */
#include "ui/histogram_viewer.h"

#include <kestral/image_ids.h>
#include <oskel/oskel.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include <cstdint>

namespace harlen {

CHistogramViewer::CHistogramViewer(QWidget* parent) : QWidget(parent)
{
}

HRESULT CHistogramViewer::Create(QWidget* parent, QWidget* placeholder)
{
    if (!parent || !placeholder)
        return E_POINTER;
    // Qt hides a widget when its parent is set, hence the show() below. The mapping needs parent
    // to be an ancestor of placeholder.
    setParent(parent);
    QRect place(placeholder->mapTo(parent, QPoint(0, 0)), placeholder->size());
    setGeometry(place);
    show();
    std::lock_guard guard(m_lock);
    // An empty placeholder fails here with E_INVALIDARG, after the widget has already been placed.
    HRESULT hr = m_renderer.SetCanvasSize(place.width(), place.height());
    if (FAILED(hr))
        return hr;
    m_bitmap = QImage(place.width(), place.height(), QImage::Format_RGB32);
    m_bitmap.fill(Qt::black);
    return S_OK;
}

HRESULT CHistogramViewer::SetImage(IUnknown* object)
{
    if (!object)
        return E_FAIL;
    IKQImage* image = nullptr;
    HRESULT hr = object->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image));
    if (FAILED(hr) || !image)
        return E_FAIL;
    {
        // The lock's scope ends before Redraw, which takes the same non-recursive mutex and would
        // otherwise deadlock.
        std::lock_guard guard(m_lock);
        m_renderer.SetSource(image);
    }
    image->Release();
    return Redraw();
}

// Hands the switches and zoom to the renderer just before drawing. On failure it returns before
// the copy, so the last bitmap stays on view.
HRESULT CHistogramViewer::Redraw()
{
    {
        std::lock_guard guard(m_lock);
        m_renderer.SetChannels((m_red ? CHistogramRenderer::kRed : 0) | (m_green ? CHistogramRenderer::kGreen : 0) |
                               (m_blue ? CHistogramRenderer::kBlue : 0));
        m_renderer.SetZoom(m_zoom);
        HRESULT hr = m_renderer.Render();
        if (FAILED(hr))
            return hr;
        if (m_bitmap.isNull() || m_bitmap.width() != m_renderer.Width() || m_bitmap.height() != m_renderer.Height())
            return E_FAIL;
        // The canvas rows are B G R A bytes; the window shows them opaque.
        const std::uint8_t* from = m_renderer.Canvas().data();
        for (int y = 0; y < m_renderer.Height(); ++y) {
            auto* to = reinterpret_cast<QRgb*>(m_bitmap.scanLine(y));
            for (int x = 0; x < m_renderer.Width(); ++x, from += 4)
                to[x] = qRgb(from[2], from[1], from[0]);
        }
    }
    update();
    return S_OK;
}

QImage CHistogramViewer::Bitmap() const
{
    // A deep copy made under the lock lets the caller keep the image while later redraws rewrite
    // m_bitmap.
    std::lock_guard guard(m_lock);
    return m_bitmap.copy();
}

void CHistogramViewer::paintEvent(QPaintEvent*)
{
    std::lock_guard guard(m_lock);
    if (m_bitmap.isNull())
        return;
    QPainter painter(this);
    // Drawing into rect() stretches the bitmap if the widget was resized after Create.
    painter.drawImage(rect(), m_bitmap);
}

// The check marks are a snapshot taken while the menu is built, so a fresh menu is needed each
// time it opens. The viewer is also the menu's Qt parent, so the returned pointer must be released
// before the viewer is destroyed.
std::unique_ptr<QMenu> CHistogramViewer::ContextMenuAt(const QPoint& global)
{
    if (!QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, int id, const bool* checked) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        if (checked) {
            action->setCheckable(true);
            action->setChecked(*checked);
        }
        connect(action, &QAction::triggered, this, [this, id] { Command(id); });
    };
    add("Zoom In", kZoomIn, nullptr);
    add("Zoom Out", kZoomOut, nullptr);
    add("Reset Zoom", kResetZoom, nullptr);
    menu->addSeparator();
    add("Red", kRed, &m_red);
    add("Green", kGreen, &m_green);
    add("Blue", kBlue, &m_blue);
    return menu;
}

void CHistogramViewer::contextMenuEvent(QContextMenuEvent* event)
{
    if (auto menu = ContextMenuAt(event->globalPos()))
        menu->exec(event->globalPos());
}

// Zoom moves in powers of two, so one step in and one step out returns to the same value: 1, 2, 1.
// An unknown id returns without a redraw.
void CHistogramViewer::Command(int id)
{
    switch (id) {
    case kZoomIn: m_zoom *= 2.0f; break;
    case kZoomOut: m_zoom *= 0.5f; break;
    case kResetZoom: m_zoom = 1.0f; break;
    case kRed: m_red = !m_red; break;
    case kGreen: m_green = !m_green; break;
    case kBlue: m_blue = !m_blue; break;
    default: return;
    }
    Redraw();
}

} // namespace harlen
