// The preview of the import dialogs: a consumer of a graph node's "Out" port
// that pulls frame 0 through it, as the project's viewer would, and paints it
// where it lies in the project's frame world. It pulls again whenever the node
// tells its consumers that its output changed. No frame is a valid state.
#pragma once

#include <platform/com.h>

#include <QImage>
#include <QWidget>

struct IKQMediaPort;
struct IKQRequestData;

namespace harlen {

class CGraphPreview : public QWidget {
public:
    explicit CGraphPreview(QWidget* parent = nullptr);
    ~CGraphPreview() override;
    CGraphPreview(const CGraphPreview&) = delete;
    CGraphPreview& operator=(const CGraphPreview&) = delete;

    // Connects to the node's "Out" port (null disconnects) and pulls a frame.
    HRESULT Connect(IUnknown* node);
    void Disconnect();
    // Pulls the frame again; false when no picture came back.
    bool Refresh();
    // The last frame pulled, top line first; null when there is none.
    const QImage& Frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Listener;

    Listener* m_listener;
    IKQMediaPort* m_port = nullptr;
    IKQRequestData* m_source = nullptr;
    QImage m_frame;
    double m_worldWidth = 0, m_worldHeight = 0;
    double m_x = 0, m_y = 0, m_width = 0, m_height = 0; // the frame's place in the world
};

} // namespace harlen
