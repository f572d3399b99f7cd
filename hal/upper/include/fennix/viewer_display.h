// The faces between the display node and the viewer's display object that
// shows its pictures: the viewer module serves the display, the node the sink.
#pragma once

#include <corbel/node_queries.h>
#include <platform/com.h>

#include <cstdint>

namespace fennix {

// The viewer module serves this class.
inline constexpr const GUID& CLSID_ViewerDisplayForVideoHal = CLSID_VWVideoDisplay;
// {08802061-BC42-11D2-91F3-00A0243E367D}
DEFINE_GUID(IID_IViewerDisplayForVideoHal, 0x08802061, 0xBC42, 0x11D2, 0x91, 0xF3, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);

// What the viewer display calls back.
struct IVideoHalViewerDisplaySink : IUnknown {
    STDMETHOD(Open)() PURE;
    STDMETHOD(Close)(LONG value) PURE;
    STDMETHOD(UpdateDisplay)() PURE;
    STDMETHOD(RefreshLayers)(HWND window) PURE;
};

// The viewer's display object as the video HAL drives it.
struct IViewerDisplayForVideoHal : IUnknown {
    STDMETHOD_(LONG, IsActive)() PURE;
    STDMETHOD(SetSink)(IVideoHalViewerDisplaySink* sink) PURE;
    STDMETHOD(OpenLink)(int64_t* link) PURE;
    STDMETHOD(CloseLink)(LONG value, LONG reserved, int64_t link) PURE;
    STDMETHOD(IsFormatSupported)(REFGUID format, LONG* supported) PURE;
    STDMETHOD(SetImageFormat)(ULONG width, ULONG height, REFGUID image, LONG mode, LONG scan) PURE;
    // `image` holds the picture's rows in the size and format SetImageFormat
    // announced; 1 when nothing was shown.
    STDMETHOD(Display)
    (const unsigned char* image, int64_t position, LONG show, LONG upload, LONG paused, LONG* queued,
     int64_t* shownPosition) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(SetFormat)(LONG viewer, ULONG width, ULONG height, REFGUID pixelFormat) PURE;
    STDMETHOD_(LONG, GetFreeImageCount)() PURE;
    STDMETHOD_(LONG, GetPendingImageCount)() PURE;
    STDMETHOD(FlushPending)() PURE;
    STDMETHOD(GetLUT)(GUID* lut) PURE;
};

} // namespace fennix
