// The colour under a point of the screen: taken from the image a viewer shows
// when the point lies on a viewer, else read from the screen. Colour chips and
// the colour editor pick colours with the mouse through it.
#pragma once

#include <corbel/node_queries.h>

#include <platform/gdi_text.h>
#include <platform/variant.h>

class qbILColor;

// {4B5A8EEE-7408-4105-9729-E2282F2AE4AC}
DEFINE_GUID(IID_IKQImageCache, 0x4B5A8EEE, 0x7408, 0x4105, 0x97, 0x29, 0xE2, 0x28, 0x2F, 0x2A, 0xE4, 0xAC);
// {4D80B761-7E32-11CF-BA1D-00A024189A72}: asks a viewer's window object for its window record.
DEFINE_GUID(KQGUID_ViewerWindowRecord, 0x4D80B761, 0x7E32, 0x11CF, 0xBA, 0x1D, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// The image is being made; the event is set when it is ready.
constexpr HRESULT KQ_S_IMAGE_PENDING = 0x562E0007;

// Display properties of a viewer's window object (dispatch identifiers).
constexpr DISPID KQDISPID_SquarePixels = 15506;
constexpr DISPID KQDISPID_ZoomFactor = 15519;
constexpr DISPID KQDISPID_PanX = 15520;
constexpr DISPID KQDISPID_PanY = 15521;
constexpr WORD KQ_DISPATCH_PROPERTYGET = 2;

// The image a viewer shows, in a format; KQ_S_IMAGE_PENDING while it is made.
struct IKQImageCache : IUnknown {
    STDMETHOD(GetImage)(REFGUID format, REFIID riid, void** image, HANDLE ready, LONG reserved) PURE;
    // Makes the object the one whose conversions the cache keeps; force drops
    // what was made for it even when it is the current one.
    STDMETHOD(SetSource)(IUnknown* source, BOOL force) PURE;

protected:
    ~IKQImageCache() = default;
};

// A viewer's window object. Its record is task-allocator memory whose sixth
// 32-bit field is the viewer window's identifier (the Qt window id); it also
// answers IDispatch with the display properties above.
struct IKQViewerWindowObject : IUnknown {
    STDMETHOD(GetRecord)(REFGUID id, void** record) PURE;

protected:
    ~IKQViewerWindowObject() = default;
};

// A colour, 1.0 being full intensity. The float form writes on failure only
// when it read the screen; the colour form is untouched on failure.
HRESULT KQPickColorAtPoint(const POINT& screenPoint, float& red, float& green, float& blue, float& alpha);
HRESULT KQPickColorAtPoint(const POINT& screenPoint, qbILColor& colour);

namespace corbel::detail {

// How a viewer fits the project frame into a window of W x H pixels: the
// displayed width and height of the frame in window pixels.
void FitFrameToWindow(double userWidth, double userHeight, double worldWidth, double worldHeight, bool squarePixels,
                      double windowWidth, double windowHeight, double* width, double* height);

} // namespace corbel::detail
