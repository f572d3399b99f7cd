// The viewer's window: a widget whose paint, size, mouse, tablet, key, focus
// and enter/leave events become calls of its viewer, and which shows what
// the viewer's display composed.
#pragma once

#include <glaver/viewer.h>

#include <QWidget>

// The pressure of a tablet packet on its device's axis; an axis without a
// range gives full pressure.
double VWPressureFromAxis(LONG raw, LONG minimum, double range);

class CViewerWnd : public QWidget, public IVWViewerHost {
public:
    explicit CViewerWnd(QWidget* parent = nullptr);
    ~CViewerWnd() override;

    // Not owned; null leaves every event to the widget.
    void SetViewer(CKQViewer* viewer);
    CKQViewer* GetViewer() const { return m_pViewer; }
    double Pressure() const { return m_dPressure; }
    // The normal-pressure axis of the tablet in use.
    void SetPressureAxis(LONG minimum, LONG maximum);

    // IVWViewerHost
    void Redraw(const RECT* rect, bool now) override;
    void PostPaint() override;
    void SetMouseCapture(bool capture) override;
    bool HasMouseCapture() const override { return m_bCaptured; }
    POINT CursorPos() const override;
    HWND Window() const override;
    void SetCursorShape(int cursor) override;
    // Shows the video display's last frame without painting the viewer.
    void PresentFrame();
    // A command sent to the window: 41001 to 41027 go to the viewer's command
    // handler (the others come only from the tracked context menu); false when
    // the window does not take it.
    bool OnCommand(UINT command);
    // A modal dialog over the window keeps it from input meanwhile.
    void BeginModalState() { setEnabled(false); }
    void EndModalState() { setEnabled(true); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Pen(QMouseEvent* event, int kind, LONG clicks);

    CKQViewer* m_pViewer = nullptr;
    BOOL m_bPenInProximity = FALSE;
    BOOL m_bLButtonDown = FALSE;
    POINT m_ptLast{0, 0};
    DWORD m_nLastKeyFlags = 0;
    LONG m_nPressureMin = 0;
    double m_dPressureRange = 1.0;
    double m_dPressure = 1.0;
    bool m_bCaptured = false;
    bool m_bPresentOnly = false;
};

// Asks the viewer window to present the frame its video display showed; any
// thread may ask, the window presents on its own. Windows that no longer
// exist are skipped.
void VWPresentVideoFrame(HWND window);

// The virtual key of a Qt key (0 for none).
UINT VWVirtualKeyFromQt(int key);
