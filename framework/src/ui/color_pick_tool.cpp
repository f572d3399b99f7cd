/*
 * Lets the user pick a colour from the screen and writes it live into three properties of an
 * automation object, as one undoable action. DoPicking starts a single self-owned widget that
 * reads the current colour, opens the undo records, grabs the mouse and returns while the pick
 * goes on. Mouse moves write the pixel under the cursor; releasing the left button or losing the
 * grab closes the undo records and ends the pick. A static flag allows one pick at a time and is
 * cleared by End, before the widget itself is deleted.
 */
#include <pendra/color_pick_tool.h>

#include <corbel/anim_undo.h>
#include <corbel/transport_helpers.h>
#include <corbel/undo.h>
#include <kestral/time_value.h>
#include <platform/inproc.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include <stdexcept>

bool CKQColorPickTool::s_bInstantiated = false;

namespace {

// The index is shared with m_Color and m_pUndo; mouse moves fill it in the order red, green, blue.
constexpr DISPID kColourDispids[3] = {10013, 10014, 10015};

// A function-local static, so it is constructed on first use. While it is empty, ReadPixel falls
// back to the real screen.
CKQColorPickTool::PixelReader& InjectedReader()
{
    static CKQColorPickTool::PixelReader reader;
    return reader;
}

CKQColorPickTool::UndoFactory& InjectedFactory()
{
    static CKQColorPickTool::UndoFactory factory;
    return factory;
}

// The screen's own pixels, where the windowing system lets a program read them.
bool ScreenPixel(const QPoint& at, QRgb* pixel)
{
    // Other Qt platforms report failure here, which makes picking unavailable unless a reader is
    // injected.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        return false;
    // The grab takes coordinates relative to the screen. On a screen whose left edge is at 1920,
    // global x 2000 becomes 80.
    const QPoint local = at - screen->geometry().topLeft();
    const QImage image = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (image.isNull())
        return false;
    *pixel = image.pixel(0, 0);
    return true;
}

bool ReadPixel(const QPoint& at, QRgb* pixel)
{
    return InjectedReader() ? InjectedReader()(at, pixel) : ScreenPixel(at, pixel);
}

HRESULT MakeUndo(REFCLSID clsid, REFIID iid, void** object)
{
    if (InjectedFactory())
        return InjectedFactory()(clsid, iid, object);
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

// Carries an HRESULT out of the constructor, which has no return value, to DoPicking.
struct PickFailure : std::runtime_error {
    explicit PickFailure(HRESULT hr) : std::runtime_error("pick"), code(hr) {}
    HRESULT code;
};

} // namespace

bool CKQColorPickTool::IsPickingAvailable()
{
    if (InjectedReader())
        return true;
    QRgb ignored;
    // Tries a real read at the cursor, since only that shows whether the pixels can be had; the
    // colour is discarded.
    return ScreenPixel(QCursor::pos(), &ignored);
}

void CKQColorPickTool::SetPixelReader(PixelReader reader)
{
    InjectedReader() = std::move(reader);
}

void CKQColorPickTool::SetUndoFactory(UndoFactory factory)
{
    InjectedFactory() = std::move(factory);
}

// True means the pick has started, not that a colour has been chosen. From then on the tool
// deletes itself.
bool CKQColorPickTool::DoPicking(IKQSyncPort* port, const CKQTime& time, IDispatch* object)
{
    if (s_bInstantiated || !IsPickingAvailable())
        return false;
    s_bInstantiated = true;
    CKQColorPickTool* tool = nullptr;
    try {
        tool = new CKQColorPickTool(&s_bInstantiated);
        // The time must be set before SetDispatch, which passes it when reading the properties.
        tool->SetTime(port, time.GetSeconds());
        const HRESULT hr = tool->SetDispatch(object);
        if (FAILED(hr))
            throw PickFailure(hr);
        tool->Invoke();
    } catch (const PickFailure&) {
        // tool is still null if the constructor threw, and deleting null does nothing. The flag is
        // cleared here because in that case no destructor runs to do it.
        delete tool;
        s_bInstantiated = false;
        return false;
    }
    return true;
}

CKQColorPickTool::CKQColorPickTool(bool* instantiated) : QWidget(nullptr), m_pbInstantiated(instantiated)
{
    HRESULT hr = MakeUndo(CLSID_KqAnimUndo, IID_IKqAnimUndo, reinterpret_cast<void**>(&m_pAnimUndo));
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i)
        hr = MakeUndo(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, reinterpret_cast<void**>(&m_pUndo[i]));
    if (FAILED(hr) || !m_pAnimUndo || !m_pUndo[2]) {
        // A constructor that throws gets no destructor call, so the undo objects already obtained
        // are released by hand.
        for (auto*& undo : m_pUndo)
            if (undo)
                undo->Release(), undo = nullptr;
        if (m_pAnimUndo)
            m_pAnimUndo->Release(), m_pAnimUndo = nullptr;
        // The flag stays the caller's to clear.
        m_pbInstantiated = nullptr;
        throw PickFailure(FAILED(hr) ? hr : E_FAIL);
    }
    setAttribute(Qt::WA_DontShowOnScreen);
}

CKQColorPickTool::~CKQColorPickTool()
{
    End();
}

// Gives back everything the pick holds. It runs at the end of the pick and again from the
// destructor, so each step checks or clears its own state and a second run changes nothing.
void CKQColorPickTool::End()
{
    qApp->removeEventFilter(this);
    if (m_bCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        m_bCursorSet = false;
    }
    if (m_pDispatch)
        m_pDispatch->Release(), m_pDispatch = nullptr;
    if (m_pSyncPort)
        m_pSyncPort->Release(), m_pSyncPort = nullptr;
    // Only the tool's own grab is released, never one that another widget has taken since.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    for (auto*& undo : m_pUndo)
        if (undo)
            undo->Release(), undo = nullptr;
    if (m_pAnimUndo)
        m_pAnimUndo->Release(), m_pAnimUndo = nullptr;
    if (m_pbInstantiated) {
        *m_pbInstantiated = false;
        // A new pick may start before the deferred delete runs. Without this, the old tool's
        // destructor would clear the new pick's flag.
        m_pbInstantiated = nullptr;
    }
}

HRESULT CKQColorPickTool::SetTime(IKQSyncPort* port, double seconds)
{
    if (m_pSyncPort)
        m_pSyncPort->Release();
    m_pSyncPort = port;
    if (port)
        port->AddRef();
    m_Time = seconds;
    return S_OK;
}

// Takes the target object, reads its three current values at m_Time and opens the undo records
// with them, so they are captured before the first mouse move changes anything.
HRESULT CKQColorPickTool::SetDispatch(IDispatch* object)
{
    if (m_pDispatch)
        m_pDispatch->Release();
    m_pDispatch = object;
    if (!object)
        return E_POINTER;
    object->AddRef();
    for (int i = 0; i < 3; ++i) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_R8;
        arg.dblVal = m_Time;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        HRESULT hr =
            object->Invoke(kColourDispids[i], IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr);
        // Only a double can be read from dblVal, so another type is turned into an error.
        if (SUCCEEDED(hr) && result.vt != VT_R8)
            hr = DISP_E_TYPEMISMATCH;
        if (FAILED(hr)) {
            // A result of the wrong type may own memory, such as a string.
            VariantClear(&result);
            return hr;
        }
        m_Color[i] = result.dblVal;
    }
    SetUpUndo(KQDISPUNDO_HOLD_OPEN);
    return S_OK;
}

void CKQColorPickTool::Invoke()
{
    grabMouse();
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    m_bCursorSet = true;
    // A capture taken by anyone else ends the pick at the next event.
    qApp->installEventFilter(this);
}

// Records the three values in m_Color, one undo object each. SetDispatch calls it with the
// starting colour and a style that holds the events open; the end of the pick calls it with the
// last colour to finish them.
HRESULT CKQColorPickTool::SetUpUndo(ULONG style)
{
    if (!m_pAnimUndo)
        return E_FAIL;
    HRESULT hr = S_OK;
    // Two nested levels are opened; the inner one is closed and reopened between components while
    // the outer one spans all three.
    m_pAnimUndo->OpenComplexEvent();
    m_pAnimUndo->OpenComplexEvent();
    for (int i = 0; i < 3; ++i) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        value.dblVal = m_Color[i];
        hr = m_pUndo[i]->RecordValue(1, &m_pDispatch, kColourDispids[i], &value, 1);
        if (SUCCEEDED(hr) && m_pSyncPort)
            hr = m_pUndo[i]->SetEventTime(m_Time);
        if (SUCCEEDED(hr))
            hr = m_pUndo[i]->CloseEvent(style);
        if (FAILED(hr))
            break;
        if (i < 2) {
            m_pAnimUndo->CloseComplexEvent();
            m_pAnimUndo->OpenComplexEvent();
        }
    }
    // Closes both levels after a break too. A failure at i = 1 has made three opens and one close,
    // and these two balance them.
    m_pAnimUndo->CloseComplexEvent();
    m_pAnimUndo->CloseComplexEvent();
    return hr;
}

void CKQColorPickTool::mouseMoveEvent(QMouseEvent* event)
{
    if (QWidget::mouseGrabber() != this || m_bDone || !m_pDispatch)
        return;
    QRgb pixel;
    if (!ReadPixel(event->globalPosition().toPoint(), &pixel))
        return;
    // Scales 0 to 255 onto 0 to 1, so a red of 51 becomes 0.2.
    const double rgb[3] = {qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0};
    for (int i = 0; i < 3; ++i) {
        // Kept so that the closing undo record holds the last colour read.
        m_Color[i] = rgb[i];
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_R8; // the value goes last, so first in the reversed list
        args[0].dblVal = rgb[i];
        args[1].vt = VT_R8;
        args[1].dblVal = 0.0;
        // A property put must name its value argument this way; the one named entry refers to
        // args[0].
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{args, &named, 2, 1};
        m_pDispatch->Invoke(kColourDispids[i], IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    }
}

void CKQColorPickTool::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || QWidget::mouseGrabber() != this || m_bDone)
        return;
    // Set first, so that events arriving during the teardown cannot end the pick twice.
    m_bDone = true;
    // Has to come before End, which releases the undo objects and the target.
    SetUpUndo(KQDISPUNDO_FINISH);
    End();
    // Deferred because Qt is still delivering an event to this widget.
    deleteLater();
}

// Watches the application's events for the loss of the mouse grab, and returns false so that they
// still reach their receivers.
bool CKQColorPickTool::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::ApplicationDeactivate:
        if (QWidget::mouseGrabber() != this)
            OnCaptureChanged();
        break;
    default: break;
    }
    return false;
}

void CKQColorPickTool::OnCaptureChanged()
{
    // However the capture went, the pick ends and its undo event is closed.
    if (m_bDone)
        return;
    m_bDone = true;
    SetUpUndo(KQDISPUNDO_FINISH);
    End();
    deleteLater();
}
