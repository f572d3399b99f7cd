// The viewer's interfaces and the event records that a viewer sends to its
// layers. Every record begins with its size in bytes and the GUID of its
// kind; the sender fills it and the receiver only reads it.
#pragma once

#include <glaver/box_list.h>
#include <glaver/geometry.h>
#include <glaver/surface.h>

#include <corbel/color_picker.h>

#include <platform/com.h>
#include <platform/guid.h>

#include <cstddef>

class CKQVWObject;

DEFINE_GUID(IID_IViewer, 0x01F390B1, 0x0068, 0x11CF, 0x9F, 0x39, 0x00, 0xAA, 0x00, 0x62, 0x98, 0x76);
DEFINE_GUID(IID_IViewerLayer, 0x9713AAB0, 0x72DB, 0x11CF, 0x86, 0xFA, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// Event kinds.
DEFINE_GUID(VWEVENT_CURSOR, 0x6AE41D31, 0x8071, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_PENDOWN, 0x6AE41D32, 0x8071, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_PENUP, 0x6AE41D33, 0x8071, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_PENMOVE, 0x6AE41D34, 0x8071, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_KEYDOWN, 0x6AE41D35, 0x8071, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_KEYUP, 0x6AE41D36, 0x8071, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_MOUSEENTER, 0x79E95EA6, 0x2FB3, 0x11D1, 0xB7, 0x4A, 0x08, 0x00, 0x36, 0x03, 0xCD, 0x02);
DEFINE_GUID(VWEVENT_MOUSELEAVE, 0x79E95EA7, 0x2FB3, 0x11D1, 0xB7, 0x4A, 0x08, 0x00, 0x36, 0x03, 0xCD, 0x02);
DEFINE_GUID(VWEVENT_DRAGOVER, 0xF6FA10D0, 0xC3C8, 0x11CF, 0xBA, 0x3C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_DRAGENTER, 0xF6FA10D1, 0xC3C8, 0x11CF, 0xBA, 0x3C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_DRAGLEAVE, 0xF6FA10D2, 0xC3C8, 0x11CF, 0xBA, 0x3C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_DROP, 0xF6FA10D3, 0xC3C8, 0x11CF, 0xBA, 0x3C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_ENDINTERACTION, 0x0A6B0F00, 0xABBE, 0x11CF, 0x83, 0x94, 0x00, 0x80, 0xC7, 0xD9, 0xE0, 0x80);
DEFINE_GUID(VWEVENT_VIEWPORT, 0x4D80B763, 0x7E32, 0x11CF, 0xBA, 0x1D, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_VIEWPORTCHANGED, 0xABE27DD0, 0x046E, 0x11D0, 0xBA, 0x52, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_FOCUS, 0x696C7930, 0xA54A, 0x11CF, 0xBA, 0x32, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWEVENT_ACTIVATION, 0xCA57EEE6, 0x7FB1, 0x11D0, 0xBB, 0x8F, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);
DEFINE_GUID(VWEVENT_VIEWERLUT, 0x48777E08, 0x9CD4, 0x4B60, 0xAB, 0xEA, 0x2C, 0x6D, 0x07, 0x0D, 0x4D, 0x49);
DEFINE_GUID(VWEVENT_LAYERADDED, 0x608717C0, 0xC993, 0x11D0, 0x8C, 0xD8, 0x00, 0xA0, 0xC9, 0x24, 0x44, 0xEF);
DEFINE_GUID(VWEVENT_LAYERREMOVED, 0x608717C1, 0xC993, 0x11D0, 0x8C, 0xD8, 0x00, 0xA0, 0xC9, 0x24, 0x44, 0xEF);
DEFINE_GUID(VWEVENT_IMAGECACHE, 0xF379B959, 0x3E60, 0x4EF3, 0xA6, 0x33, 0xA6, 0x26, 0x27, 0xB0, 0xA9, 0xF8);

// Information kinds that a viewer answers through GetInfo.
// The window record, as the colour picker asks the viewer's window object for it.
inline constexpr const GUID& VWINFO_WINDOW = KQGUID_ViewerWindowRecord;
DEFINE_GUID(VWINFO_VIEWSETTINGS, 0x6AE41D30, 0x8071, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWINFO_VIEWPORT, 0x5FCE2360, 0x841F, 0x11CF, 0xBA, 0x21, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWINFO_PENOWNER, 0x53D279C0, 0xFA08, 0x11CF, 0xBA, 0x4F, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWINFO_STATE, 0xEFAD2010, 0x0A9D, 0x11D0, 0xBA, 0x57, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWINFO_VISIBILITY, 0x4E50C13A, 0x3527, 0x11D0, 0xBA, 0xF7, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);
DEFINE_GUID(VWINFO_GUIDELINES1, 0x4C5F9DF0, 0x95CB, 0x11D2, 0x80, 0x21, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(VWINFO_GUIDELINES2, 0x4C5F9DF1, 0x95CB, 0x11D2, 0x80, 0x21, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

class QMimeData;

struct tagVWEVENT {
    DWORD size;
    GUID kind;
};
static_assert(sizeof(tagVWEVENT) == 20);

// Information blocks share the event header.
using tagVWINFO = tagVWEVENT;

// The records extend the header by inheritance; their offsets are checked
// here, where GCC lays them out as the flat records they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

struct tagVWPENEVENT : tagVWEVENT {
    LONG button; // 1 left, 2 right, 3 middle, 0 for moves
    LONG clicks;
    DWORD keyState;
    POINT windowPoint;
    tagVWPOINT2D worldPoint;
    double pressure;
    tagVWTRANSFO4 windowToWorld;
    tagVWTRANSFO4 worldToWindow;
};
static_assert(sizeof(tagVWPENEVENT) == 320 && offsetof(tagVWPENEVENT, windowPoint) == 32);
static_assert(offsetof(tagVWPENEVENT, worldPoint) == 40 && offsetof(tagVWPENEVENT, windowToWorld) == 64);

struct tagVWKEYEVENT : tagVWEVENT {
    LONG virtualKey;
    char16_t character; // 0 for key down and key up
    WORD reserved0;
    LONG repeat;
    DWORD keyFlags;
    POINT windowPoint;
    DWORD reserved1;
    tagVWPOINT2D worldPoint;
    tagVWTRANSFO4 windowToWorld;
    tagVWTRANSFO4 worldToWindow;
};
static_assert(sizeof(tagVWKEYEVENT) == 320 && offsetof(tagVWKEYEVENT, windowPoint) == 36);
static_assert(offsetof(tagVWKEYEVENT, worldPoint) == 48 && offsetof(tagVWKEYEVENT, worldToWindow) == 192);

struct tagVWCURSOREVENT : tagVWEVENT {
    DWORD zero;
    POINT windowPoint;
    tagVWPOINT2D worldPoint;
    tagVWTRANSFO4 windowToWorld;
    tagVWTRANSFO4 worldToWindow;
};
static_assert(sizeof(tagVWCURSOREVENT) == 304 && offsetof(tagVWCURSOREVENT, worldToWindow) == 176);

// Built by the drop target; at least this long.
struct tagVWDROPEVENT : tagVWEVENT {
    DWORD keyState;
    POINT windowPoint;
    tagVWPOINT2D worldPoint;
    tagVWTRANSFO4 windowToWorld;
    tagVWTRANSFO4 worldToWindow;
    IUnknown* dataObject;
    DWORD effect; // enter and over: what the taking layer allows; drop: the drop's effect
    const QMimeData* mimeData; // the dragged data of a Qt drag; null for leave
};
static_assert(sizeof(tagVWDROPEVENT) >= 312);

// The viewport event and the viewport information block share one layout.
struct tagVWVIEWPORTINFO : tagVWEVENT {
    DWORD reserved;
    tagVWVIEWPORT viewport;
};
using tagVWVIEWPORTEVENT = tagVWVIEWPORTINFO;
static_assert(sizeof(tagVWVIEWPORTINFO) == 400 && offsetof(tagVWVIEWPORTINFO, viewport) == 24);
#pragma GCC diagnostic pop

struct tagVWFLAGSEVENT : tagVWEVENT {
    DWORD flags;
};
static_assert(sizeof(tagVWFLAGSEVENT) == 24);

struct tagVWBOOLEVENT : tagVWEVENT {
    BYTE flag;
    BYTE reserved[3];
};
static_assert(sizeof(tagVWBOOLEVENT) == 24);

struct tagVWLUTEVENT : tagVWEVENT {
    GUID lut;
};
static_assert(sizeof(tagVWLUTEVENT) == 36);

struct IViewer;

// Records that carry pointers are as long as the pointers make them; they
// never leave the process.
struct tagVWLAYEREVENT : tagVWEVENT {
    IViewer* viewer;
    ULONG index;
};

// Record sizes as the viewer announces them; a receiver refuses smaller ones.
constexpr DWORD VW_SIZE_PENEVENT = 320;
constexpr DWORD VW_SIZE_KEYEVENT = 320;
constexpr DWORD VW_SIZE_CURSOREVENT = 304;
constexpr DWORD VW_SIZE_DROPEVENT = 312;
constexpr DWORD VW_SIZE_VIEWPORTEVENT = 400;

// The viewer's update flags: add to the pending region, repaint at once, the
// area is a box, the area is a region.
constexpr ULONG VW_UPDATE_ADD = 1;
constexpr ULONG VW_UPDATE_NOW = 2;
constexpr ULONG VW_UPDATE_BOX = 4;
constexpr ULONG VW_UPDATE_REGION = 8;

struct IViewerLayer : IUnknown {
    STDMETHOD(GetRegion)(ULONG flags, IEnumVWBOX2D** out) PURE;
    STDMETHOD(Render)(IViewerSurface* surface, BYTE flags) PURE;
    STDMETHOD(PenEvent)(tagVWPENEVENT* event) PURE;
    STDMETHOD(KeyEvent)(tagVWKEYEVENT* event) PURE;
    STDMETHOD(CursorEvent)(tagVWCURSOREVENT* event) PURE;
    STDMETHOD(DropEvent)(tagVWDROPEVENT* event) PURE;
    STDMETHOD(GenericEvent)(tagVWEVENT* event) PURE;
    STDMETHOD(CanRenderToSurface)(const IViewerSurface* surface) PURE;
};

struct IViewer : IUnknown {
    STDMETHOD(GetInfo)(REFGUID kind, tagVWEVENT** out) PURE;
    STDMETHOD(GetLayerCount)(ULONG* out) PURE;
    STDMETHOD(GetLayer)(ULONG index, REFIID iid, void** out) PURE;
    STDMETHOD(InsertLayer)(ULONG index, IUnknown* layer) PURE;
    STDMETHOD(RemoveLayer)(IUnknown* layer) PURE;
    STDMETHOD(Invalidate)(IUnknown* layer, ULONG flags, const void* area) PURE;
    STDMETHOD(Update)() PURE;
    STDMETHOD(CapturePen)(ULONG flags, IUnknown* layer, ULONG reserved) PURE;
    STDMETHOD(GetDisplay)(IUnknown** out) PURE;
    STDMETHOD(SetDisplay)(REFGUID type, ULONG reserved) PURE;
    STDMETHOD_(CKQVWObject*, FindObject)(REFGUID kind, ULONG flags) PURE;
    STDMETHOD(SendEvent)(IUnknown* layer, tagVWEVENT* event) PURE;
};

// Pen capture codes of CapturePen.
constexpr ULONG VW_CAPTURE_PEN = 6;
constexpr ULONG VW_RELEASE_PEN = 7;

// Fills a record's header and zeroes the rest.
void VWInitEvent(tagVWEVENT* event, DWORD size, REFGUID kind);
// E_POINTER for null, E_INVALIDARG for a record shorter than the minimum, else S_OK.
HRESULT VWCheckEventSize(const tagVWEVENT* event, DWORD minimumSize);
bool VWIsPenKind(REFGUID kind);
bool VWIsKeyKind(REFGUID kind);
bool VWIsDropKind(REFGUID kind);
