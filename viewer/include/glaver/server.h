// The viewer module as an in-process server: its class identifiers, the
// exports every server has, and the OpenGL surface defaults it registers
// among the user preferences.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/guid_filter.h>
#include <corbel/node_queries.h> // CLSID_KQViewerController, CLSID_KQViewerHandler, CLSID_VWVideoDisplay
#include <platform/com.h>

DEFINE_GUID(CLSID_KQVideoGraphViewer, 0xD8F6722E, 0x521B, 0x11D0, 0xBB, 0x58, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);
DEFINE_GUID(CLSID_KqViewerPPG1, 0xE8103250, 0xF10A, 0x11D2, 0x80, 0x83, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CLSID_KqViewerPPG2, 0xE8103251, 0xF10A, 0x11D2, 0x80, 0x83, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CLSID_KqVwrImgGrabberPPG, 0x6BD38EF1, 0x087A, 0x11D3, 0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CLSID_KqVwrOnionSkinPPG, 0x9CDBBB21, 0xD7F6, 0x11D3, 0xB4, 0xA4, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CLSID_KQViewer, 0xEFC88340, 0xE047, 0x11CF, 0xBA, 0x40, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_ViewerPropertiesInspector, 0xAB242C90, 0xF0EF, 0x11D2, 0x80, 0x83, 0x00, 0xA0, 0x24, 0x19, 0x1B,
            0x70);
// The viewer property control, by its class the object of the viewer-properties families
// (KQFAMILY_ViewerProperties, corbel/command_maps.h).
// {31560DE6-BFA3-11D2-804F-00A024191B70}
DEFINE_GUID(CLSID_CVWPropCtrl, 0x31560DE6, 0xBFA3, 0x11D2, 0x80, 0x4F, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
inline constexpr const GUID& KQOBJECT_ViewerProperties = CLSID_CVWPropCtrl;
// The viewer's property objects belong to the first default family too.
inline constexpr const GUID& KQFAMILY_ViewerPropertiesOther = KQ_DEFAULT_FAMILY_1;

STDAPI DllCanUnloadNow();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);
// Both answer the first registry failure, else S_OK.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

// The graphics-card kind whose workarounds the two queries read.
constexpr int VW_GRAPHICS_CARD_ATI = 4;

extern "C" {
// Raises the stored defaults of the stencil and accumulation bits to at least these values.
void vwSetDefaultOGLSurfaceSettings(BYTE accumBits, BYTE stencilBits);
void vwUnregisterOGLSurfaceSettings();
}
bool vwGetATIPBuffersDisabled(int cardKind);
bool vwGetATIReallocatePBuffers(int cardKind);

// The module's handle (for its registry keys and string resources).
HINSTANCE GlaverInstance();
