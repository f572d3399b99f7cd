// The screen eyedropper: a pick captures the mouse, copies the colour of the
// screen pixel under the pointer into an object's red, green and blue
// automation properties on every move, and on release (or when the capture
// is lost) records the change from the colour before the pick as one undo
// event. One pick runs at a time in the process.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

#include <QPoint>
#include <QRgb>
#include <QWidget>

#include <functional>

class CKQTime;
namespace corbel_host {
struct IKQSyncPort;
}
using corbel_host::IKQSyncPort;
struct IKqDispatchUndo;
struct IKqAnimUndo;

class CKQColorPickTool : public QWidget {
public:
    // Reads the screen pixel at a global position; false when it cannot.
    using PixelReader = std::function<bool(const QPoint& screen, QRgb* pixel)>;
    // Makes the undo objects (the class and interface asked for) for the tool.
    using UndoFactory = std::function<HRESULT(REFCLSID clsid, REFIID iid, void** object)>;

    // False while a pick runs, when picking is not available on this screen,
    // or when the tool cannot start (undo objects, reading the colour).
    static bool DoPicking(IKQSyncPort* port, const CKQTime& time, IDispatch* object);
    // Whether screen pixels can be read here (or a reader was given).
    static bool IsPickingAvailable();
    // Tests give the pixels and the undo objects; an empty function restores the default.
    static void SetPixelReader(PixelReader reader);
    static void SetUndoFactory(UndoFactory factory);

    static bool s_bInstantiated;

protected:
    explicit CKQColorPickTool(bool* instantiated);
    ~CKQColorPickTool() override;
    bool IsReady() const { return m_pDispatch && m_pSyncPort; }
    HRESULT SetTime(IKQSyncPort* port, double seconds);
    HRESULT SetDispatch(IDispatch* object);
    void Invoke();
    HRESULT SetUpUndo(ULONG style);

    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnCaptureChanged();

private:
    void End();

    bool m_bCursorSet = false;
    double m_Color[3] = {0, 0, 0};
    IDispatch* m_pDispatch = nullptr;
    IKQSyncPort* m_pSyncPort = nullptr;
    double m_Time = 0;
    bool* m_pbInstantiated;
    IKqDispatchUndo* m_pUndo[3] = {nullptr, nullptr, nullptr};
    IKqAnimUndo* m_pAnimUndo = nullptr;
    bool m_bDone = false;
};
