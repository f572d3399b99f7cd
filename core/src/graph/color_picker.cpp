/*
 * Reads the colour under a screen point, from the viewer's float image where possible and
 * otherwise from the screen itself. KQPickColorAtPoint finds the viewer, waits for its image, maps
 * the point to an image pixel through MapScreenPointToImage and copies four floats from it. That
 * mapping rebuilds the placement of the frame in the window with FitFrameToWindow, then applies
 * zoom, pan and the image's position. ScreenColour takes over when no viewer is found, the image
 * request ends in a success code other than S_OK, or the point cannot be mapped.
 */
#include "corbel/color_picker.h"

#include "content_property.h"

#include <corbel/coord_converter.h>
#include <corbel/generic_objects.h>

#include <kestral/colour.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <platform/sync.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace {

using platform::ComPtr;

// Cannot clash with a real colour, since ReadScreenPixel fills only the low 24 bits.
constexpr DWORD kClrInvalid = 0xFFFFFFFF;

// The screen's pixel as a Windows colour value (red in the low byte).
DWORD ReadScreenPixel(const POINT& point)
{
    if (!qGuiApp)
        return kClrInvalid;
    QScreen* screen = QGuiApplication::screenAt(QPoint(point.x, point.y));
    if (!screen)
        return kClrInvalid;
    // grabWindow counts from the screen's own corner: on a screen whose left edge is at 1920,
    // point x 2000 becomes 80.
    const QPoint local = QPoint(point.x, point.y) - screen->geometry().topLeft();
    const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (pixel.isNull() || pixel.width() < 1 || pixel.height() < 1)
        return kClrInvalid;
    const QRgb c = pixel.pixel(0, 0);
    return static_cast<DWORD>(qRed(c)) | (static_cast<DWORD>(qGreen(c)) << 8) | (static_cast<DWORD>(qBlue(c)) << 16);
}

HRESULT ScreenColour(const POINT& point, float& red, float& green, float& blue, float& alpha)
{
    const DWORD c = ReadScreenPixel(point);
    alpha = 1.0f;
    // The outputs are set even on failure, to opaque black, and E_INVALIDARG tells that apart from
    // a black pixel.
    if (c == kClrInvalid) {
        red = green = blue = 0.0f;
        return E_INVALIDARG;
    }
    red = static_cast<float>((c & 0xFF) / 255.0);
    green = static_cast<float>(((c >> 8) & 0xFF) / 255.0);
    blue = static_cast<float>(((c >> 16) & 0xFF) / 255.0);
    return S_OK;
}

// Reads a property as a double, whatever type the object answers with, as long as it converts to
// VT_R8. A null dispatch, a failed call and a failed conversion all give the fallback.
double DispatchDouble(IDispatch* dispatch, DISPID id, double fallback)
{
    if (!dispatch)
        return fallback;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{};
    double result = fallback;
    if (SUCCEEDED(dispatch->Invoke(id, IID_NULL, 0, KQ_DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_R8)))
        result = value.dblVal;
    // The answer may own memory, such as a string that did not convert, so it is cleared on every
    // path.
    VariantClear(&value);
    return result;
}

// Gives 0.0 when the property cannot be read. For the user height this leads to a fitted height of
// 0, which MapScreenPointToImage refuses.
double ProjectNumber(const wchar_t* name)
{
    VARIANT value;
    return SUCCEEDED(corbel::ReadContentProperty(nullptr, name, VT_R8, value)) ? value.dblVal : 0.0;
}

// The screen point in the viewer's image, in pixels.
HRESULT MapScreenPointToImage(IUnknown* windowObject, IKQImage* image, const POINT& point, double* x, double* y)
{
    if (!windowObject || !image)
        return E_POINTER;
    auto* window = reinterpret_cast<IKQViewerWindowObject*>(windowObject);
    void* record = nullptr;
    HRESULT hr = window->GetRecord(KQGUID_ViewerWindowRecord, &record);
    if (FAILED(hr) || !record)
        return FAILED(hr) ? hr : E_FAIL;
    DWORD handle = 0;
    // The window handle is the sixth DWORD of the record, at byte 20. It is copied out first
    // because the record is freed on the next line.
    std::memcpy(&handle, static_cast<const BYTE*>(record) + 5 * sizeof(DWORD), sizeof handle);
    CoTaskMemFree(record);

    ComPtr<IDispatch> dispatch;
    windowObject->QueryInterface(IID_IDispatch, dispatch.put_void());
    // The query's result needs no test: without IDispatch these reads give zoom 1, no pan and
    // non-square pixels.
    const double zoom = DispatchDouble(dispatch.get(), KQDISPID_ZoomFactor, 1.0);
    const double panX = DispatchDouble(dispatch.get(), KQDISPID_PanX, 0.0);
    const double panY = DispatchDouble(dispatch.get(), KQDISPID_PanY, 0.0);
    const bool square = DispatchDouble(dispatch.get(), KQDISPID_SquarePixels, 0.0) != 0.0;

    QWidget* widget = qApp ? QWidget::find(static_cast<WId>(handle)) : nullptr;
    if (!widget)
        return E_FAIL;
    const QPoint client = widget->mapFromGlobal(QPoint(point.x, point.y));
    const double W = widget->width();
    const double H = widget->height();
    if (W == 0 || H == 0)
        return E_FAIL;
    const double worldWidth = ProjectNumber(L"Project Frame World Size (X)");
    const double worldHeight = ProjectNumber(L"Project Frame World Size (Y)");
    double w = 0, h = 0;
    corbel::detail::FitFrameToWindow(ProjectNumber(L"Project Frame User Size (X)"),
                                     ProjectNumber(L"Project Frame User Size (Y)"), worldWidth, worldHeight, square, W,
                                     H, &w, &h);
    // Written as a negated comparison so that NaN is refused along with zero, before the divisions
    // below.
    if (!(w > 0) || !(h > 0))
        return E_FAIL;
    // World units per window pixel at zoom 1. For a 720 wide world drawn 1296 pixels wide, client
    // x 648 is world x 360 at zoom 1, or 180 plus the pan at zoom 2.
    const double fx = worldWidth / w;
    const double fy = worldHeight / h;
    // World y grows upward from the bottom of the window.
    const double worldX = client.x() * fx / zoom + panX;
    const double worldY = (H - client.y()) * fy / zoom + panY;
    double imageX = 0, imageY = 0;
    image->GetPosition(&imageX, &imageY);
    KQCoordConverter converter;
    converter.W2FPoint(worldX - imageX, worldY - imageY, x, y);
    LONG width = 0, height = 0;
    image->GetSize(&width, &height);
    // The far edges are excluded: in an image 720 wide, x 719.9 passes and 720 fails. The caller
    // relies on this range when it indexes the pixels.
    return *x >= 0 && *x < width && *y >= 0 && *y < height ? S_OK : E_FAIL;
}

} // namespace

namespace corbel::detail {

// Computes the size at which the frame is drawn. Without square pixels the width follows from the
// user height and the world's aspect: user height 486 and world 720 by 540 give 486 * 720 / 540 =
// 648. A world height of 0 gives width 0 and no scaling.
void FitFrameToWindow(double userWidth, double userHeight, double worldWidth, double worldHeight, bool squarePixels,
                      double windowWidth, double windowHeight, double* width, double* height)
{
    double h = userHeight;
    double w = squarePixels ? userWidth : (worldHeight != 0 ? h * worldWidth / worldHeight : 0.0);
    bool enlarged = false;
    if (w > 0 && h > 0) {
        // Enlargement uses whole factors, and the smaller one, so both sides fit. For 648 by 486
        // in a window of 1300 by 1500, e is 2 and g is 3, giving 1296 by 972.
        const double e = std::floor(windowWidth / w);
        const double g = std::floor(windowHeight / h);
        if (e > 1 && e < g) {
            w *= e;
            h *= e;
            enlarged = true;
        } else if (g > 1 && e > g) {
            w *= g;
            h *= g;
            enlarged = true;
        }
        // Shrinking may use fractions. For 648 by 486 in a window of 324 by 486, d is 0.5 and f is
        // 1, giving 324 by 243.
        if (!enlarged) {
            const double d = windowWidth / w;
            const double f = windowHeight / h;
            if (d < 1 && d <= f) {
                w *= d;
                h *= d;
            } else if (f < 1 && d >= f) {
                w *= f;
                h *= f;
            }
        }
    }
    *width = w;
    *height = h;
}

} // namespace corbel::detail

HRESULT KQPickColorAtPoint(const POINT& screenPoint, float& red, float& green, float& blue, float& alpha)
{
    ComPtr<IViewerController2> controller;
    HRESULT hr = KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2, controller.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IViewerHandler> viewer;
    const tagKQSCREENPOINT at{screenPoint.x, screenPoint.y};
    if (FAILED(controller->GetViewerAtPoint(&at, IID_IViewerHandler, viewer.put_void())) || !viewer)
        return ScreenColour(screenPoint, red, green, blue, alpha);
    ComPtr<IKQImageCache> cache;
    hr = viewer->GetImageSource(IID_IKQImageCache, cache.put_void(), 1);
    if (FAILED(hr))
        return hr;
    if (!cache)
        return E_UNEXPECTED;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ready)
        return E_UNEXPECTED;
    ComPtr<IKQImage> image;
    hr = cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, image.put_void(), ready, 0);
    // Pending is a success code, so it must be tested before FAILED. The wait has no time limit;
    // the second request then fetches the finished image.
    if (hr == KQ_S_IMAGE_PENDING) {
        WaitForSingleObject(ready, INFINITE);
        image.reset();
        hr = cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, image.put_void(), ready, 0);
    }
    CloseHandle(ready);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK)
        return ScreenColour(screenPoint, red, green, blue, alpha);
    if (!image)
        return E_UNEXPECTED;

    ComPtr<IUnknown> window;
    double x = 0, y = 0;
    hr = viewer->GetWindowObject(window.put());
    if (FAILED(hr) || FAILED(MapScreenPointToImage(window.get(), image.get(), screenPoint, &x, &y)))
        return ScreenColour(screenPoint, red, green, blue, alpha);
    window.reset();

    // Four floats per pixel, rows one after another.
    void* pixels = nullptr;
    LONG rowBytes = 0, width = 0, height = 0;
    GUID format{};
    image->GetFormat(&format);
    image->GetSize(&width, &height);
    // A pixel takes 16 bytes (four 4-byte floats), so a row must hold at least width * 16. The
    // signed comparison also turns away negative row sizes.
    if (format != MFIF_RGBA_FLOAT || FAILED(image->GetPixels(&pixels)) || !pixels ||
        FAILED(image->GetRowBytes(&rowBytes)) || rowBytes < width * 16)
        return E_UNEXPECTED;
    // The mapped point is within the image and not negative, so truncation gives a valid index.
    // Point (10.7, 3.2) with rows of 11520 bytes is read at 3 * 11520 + 10 * 16 = 34720.
    const auto column = static_cast<size_t>(x);
    const auto row = static_cast<size_t>(y);
    const BYTE* at4 = static_cast<const BYTE*>(pixels) + row * static_cast<size_t>(rowBytes) + column * 16;
    float rgba[4];
    std::memcpy(rgba, at4, sizeof rgba);
    red = rgba[0];
    green = rgba[1];
    blue = rgba[2];
    alpha = rgba[3];
    return S_OK;
}

HRESULT KQPickColorAtPoint(const POINT& screenPoint, qbILColor& colour)
{
    float red = 0, green = 0, blue = 0, alpha = 0;
    const HRESULT hr = KQPickColorAtPoint(screenPoint, red, green, blue, alpha);
    // On failure the caller's colour keeps its former value.
    if (hr >= 0)
        colour.SetRGBA(red, green, blue, alpha);
    return hr;
}
