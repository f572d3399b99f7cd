/*
 * Shows the current frame of a graph node in a widget, scaled to fit. Connect finds the node's
 * "Out" port, registers a listener on it and pulls the first frame; after that each change notice
 * leads to Refresh, which requests the picture, converts it to a QImage and schedules a repaint.
 * Painting uses only the stored image, placement and world size, so it never calls into the graph.
 * The port and source pointers are owned references that Disconnect gives back.
 */
#include "ui/graph_preview.h"

#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <corbel/node_queries.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/simple_object.h>

#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace harlen {

namespace {

std::uint8_t ToByte(float v)
{
    // Clamping first keeps the cast in range, and adding 0.5 rounds: 0.5 becomes 128, and 1.5
    // becomes 255.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The float RGBA picture (top line first) as a displayable image.
QImage ToQImage(IKQImage* image)
{
    LONG width = 0, height = 0;
    void* pixels = nullptr;
    if (FAILED(image->GetSize(&width, &height)) || width <= 0 || height <= 0 || FAILED(image->GetPixels(&pixels)) ||
        !pixels)
        return {};
    QImage out(width, height, QImage::Format_RGB32);
    const auto* p = static_cast<const float*>(pixels);
    for (LONG y = 0; y < height; ++y) {
        // Each target row is fetched through scanLine because QImage may pad its rows, while the
        // source is read as one unbroken run of four floats per pixel. Alpha is skipped.
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (LONG x = 0; x < width; ++x, p += 4)
            row[x] = qRgb(ToByte(p[0]), ToByte(p[1]), ToByte(p[2]));
    }
    return out;
}

} // namespace

// Hears the node's change notices; they may come from a pulling thread, so the
// widget pulls on its own thread.
class CGraphPreview::Listener final : public platform::SimpleObject<IKQNotify, IID_IKQNotify> {
public:
    explicit Listener(CGraphPreview* owner) : m_owner(owner) {}
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION*) override
    {
        QPointer<CGraphPreview> owner = m_owner;
        if (!owner)
            return S_OK;
        if (QThread::currentThread() == owner->thread())
            owner->Refresh();
        else
            QMetaObject::invokeMethod(
                owner.data(),
                [owner] {
                    // The widget may be destroyed between posting and running this call; the
                    // captured QPointer is then null.
                    if (owner)
                        owner->Refresh();
                },
                Qt::QueuedConnection);
        return S_OK;
    }
    // Called before the widget drops its own reference, so a notice reaching a listener still held
    // elsewhere finds no widget and does nothing.
    void Forget() { m_owner = nullptr; }

private:
    CGraphPreview* m_owner;
};

CGraphPreview::CGraphPreview(QWidget* parent) : QWidget(parent), m_listener(new Listener(this))
{
    setMinimumSize(360, 243);
}

CGraphPreview::~CGraphPreview()
{
    Disconnect();
    m_listener->Forget();
    m_listener->Release();
}

HRESULT CGraphPreview::Connect(IUnknown* node)
{
    // The old connection goes first, so a null node simply means disconnect.
    Disconnect();
    if (!node)
        return S_OK;
    platform::ComPtr<IKQMediaNode> media;
    HRESULT hr = node->QueryInterface(IID_IKQMediaNode, media.put_void());
    if (FAILED(hr))
        return hr;
    hr = media->FindMediaPort(L"Out", IID_IKQMediaPort, reinterpret_cast<void**>(&m_port));
    if (FAILED(hr))
        return hr;
    hr = m_port->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&m_source));
    if (SUCCEEDED(hr))
        hr = m_port->Connect(m_listener, 0);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    // The result is ignored: a node that has no picture yet still counts as connected, and a later
    // notice tries again.
    Refresh();
    return S_OK;
}

void CGraphPreview::Disconnect()
{
    if (m_port) {
        // The listener is taken off while the port reference is still held.
        m_port->Disconnect(m_listener);
        m_port->Release();
        m_port = nullptr;
    }
    if (m_source) {
        m_source->Release();
        m_source = nullptr;
    }
}

bool CGraphPreview::Refresh()
{
    // The old picture is dropped before anything can fail, so a failed pull leaves a black widget
    // and not a stale frame. update() only queues the paint, which runs after the new frame is
    // stored.
    m_frame = QImage();
    update();
    if (!m_source || FAILED(KQContentGetFrameWorldSize(&m_worldWidth, &m_worldHeight)) || m_worldWidth <= 0 ||
        m_worldHeight <= 0)
        return false;
    // The whole world at one pixel per world unit: the node answers with the
    // frame at its own size and its place in the world.
    tagKQGRAPHIMAGEPARAM request{};
    KQGraphParamInit(&request, CKQTimeSpan(0.0, 0.0));
    request.cbSize = 184;
    request.idDataType = KQGRAPHDATATYPE_IMAGEPARAM;
    request.idRequest = KQGRAPHREQUEST_IMAGE;
    request.fWorldWidth = static_cast<float>(m_worldWidth);
    request.fWorldHeight = static_cast<float>(m_worldHeight);
    request.lRasterWidth = static_cast<LONG>(m_worldWidth);
    request.lRasterHeight = static_cast<LONG>(m_worldHeight);
    // ToQImage reads four floats per pixel, so this format and the one passed to
    // KQGetImageFromRTData must stay in step with it.
    request.idImageFormat = MFIF_RGBA_FLOAT;
    tagKQGRAPHDATA data{};
    KQGraphDataInit(&data);
    const HRESULT hr = m_source->RequestData(static_cast<IKQMediaPort*>(m_port), &request, &data);
    // Wrapped ahead of the check so that the result is released on every return path.
    platform::ComPtr<IUnknown> result(data.pUnkResult, false);
    if (FAILED(hr) || !result)
        return false;
    platform::ComPtr<IKQRenderController> placement;
    if (SUCCEEDED(result->QueryInterface(IID_IKQRenderController, placement.put_void()))) {
        float x = 0, y = 0, w = 0, h = 0;
        placement->GetPos(&x, &y);
        placement->GetSize(&w, &h);
        m_x = x, m_y = y, m_width = w, m_height = h;
    }
    platform::ComPtr<IKQImage> image;
    if (FAILED(KQGetImageFromRTData(result.get(), IID_IKQImage, MFIF_RGBA_FLOAT, image.put_void())) || !image)
        return false;
    m_frame = ToQImage(image.get());
    // A result that carries no placement is put at the world's origin, one world unit per pixel.
    if (!placement) {
        m_x = m_y = 0;
        m_width = m_frame.width();
        m_height = m_frame.height();
    }
    return !m_frame.isNull();
}

void CGraphPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull() || m_worldWidth <= 0 || m_worldHeight <= 0)
        return;
    const double sx = width() / m_worldWidth, sy = height() / m_worldHeight;
    // The smaller scale keeps the aspect ratio and the offsets centre the world. A 720 by 486
    // world in a 360 by 300 widget gets scales 0.5 and about 0.62, so it is drawn at 0.5 as 360 by
    // 243, with black bars of 28.5 above and below.
    const double s = std::min(sx, sy);
    const double ox = (width() - m_worldWidth * s) / 2, oy = (height() - m_worldHeight * s) / 2;
    painter.drawImage(QRectF(ox + m_x * s, oy + m_y * s, m_width * s, m_height * s), m_frame);
}

} // namespace harlen
