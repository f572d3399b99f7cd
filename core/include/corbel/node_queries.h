// Questions about a node that combine its ownership tree (each node's owner
// through IKQChild) with the graph: who owns it, which ancestor offers an
// interface, which effect produces it, the root of its property hierarchy,
// its property identifier, what is attached to its outputs, whether it
// belongs to paint, which viewer should show it, and images out of real-time
// data. An ownership chain that comes round again ends a climb with
// E_UNEXPECTED.
#pragma once

#include <corbel/content.h>
#include <corbel/graph_connections.h>
#include <corbel/selection_helpers.h>

// {775195E1-28B2-11D1-A5DD-00A02419032E}
DEFINE_GUID(IID_IKQGenericEvent, 0x775195E1, 0x28B2, 0x11D1, 0xA5, 0xDD, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {275FB581-2B17-11D1-A5DF-00A02419032E}
DEFINE_GUID(KQEVENT_ACTIVATE, 0x275FB581, 0x2B17, 0x11D1, 0xA5, 0xDF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {A232CD31-2B16-11D1-A5DF-00A02419032E}
DEFINE_GUID(KQEVENT_DEACTIVATE, 0xA232CD31, 0x2B16, 0x11D1, 0xA5, 0xDF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {4E29DF2D-2D8D-4A81-BA1E-CE73D2F2D236}: the producer puts its own IUnknown in pUnkResult
DEFINE_GUID(KQREQUEST_SELF, 0x4E29DF2D, 0x2D8D, 0x4A81, 0xBA, 0x1E, 0xCE, 0x73, 0xD2, 0xF2, 0xD2, 0x36);
// {218D9C60-4F5D-11CE-A52E-00AA005FC1F5}: answered by timeline and track operators
DEFINE_GUID(IID_IKQTimelineContainer, 0x218D9C60, 0x4F5D, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);
// {22FEB1F5-BC23-429E-8464-E05D646C50F2}
DEFINE_GUID(IID_IKQPropertyRoot, 0x22FEB1F5, 0xBC23, 0x429E, 0x84, 0x64, 0xE0, 0x5D, 0x64, 0x6C, 0x50, 0xF2);
// {6EAA6450-17ED-11D5-B279-009027BC38BA}
DEFINE_GUID(CLSID_KQViewerController, 0x6EAA6450, 0x17ED, 0x11D5, 0xB2, 0x79, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xBA);
// {13F98A91-BFBE-11D2-91F3-00A0243E367D}: the viewer module's GPU video display, which the
// video HAL's display node creates
DEFINE_GUID(CLSID_VWVideoDisplay, 0x13F98A91, 0xBFBE, 0x11D2, 0x91, 0xF3, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
// {62DF97B0-1720-11D5-B279-009027BC38BA}: the viewer component that other modules place in their windows
DEFINE_GUID(CLSID_KQViewerHandler, 0x62DF97B0, 0x1720, 0x11D5, 0xB2, 0x79, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xBA);
// {FA7EEF70-17BD-11D5-B279-009027BC38BA}
DEFINE_GUID(IID_IViewerController2, 0xFA7EEF70, 0x17BD, 0x11D5, 0xB2, 0x79, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xBA);
// {71C4D490-BF24-11CF-BA3B-00A024189A72}
DEFINE_GUID(IID_IViewerController, 0x71C4D490, 0xBF24, 0x11CF, 0xBA, 0x3B, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
// {617E2F70-1812-11D5-B279-009027BC38BA}
DEFINE_GUID(IID_IViewerHandler, 0x617E2F70, 0x1812, 0x11D5, 0xB2, 0x79, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xBA);
// {991EA753-DF6F-11D0-8BEB-080036030E03}
DEFINE_GUID(IID_IKQRTData, 0x991EA753, 0xDF6F, 0x11D0, 0x8B, 0xEB, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03);
// {EA88B2C1-C3EA-11CF-82E6-00A024191BAD}
DEFINE_GUID(IID_IKQRenderController, 0xEA88B2C1, 0xC3EA, 0x11CF, 0x82, 0xE6, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {0239F2B1-8B9E-11D2-8CF2-00AA006130C4}: the generic object at the root of paint
DEFINE_GUID(CLSID_KQPaintRoot, 0x0239F2B1, 0x8B9E, 0x11D2, 0x8C, 0xF2, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xC4);
// {17F47DD9-8E56-11D0-952B-080036A30C03}
DEFINE_GUID(CLSID_KQPaint, 0x17F47DD9, 0x8E56, 0x11D0, 0x95, 0x2B, 0x08, 0x00, 0x36, 0xA3, 0x0C, 0x03);
// {E4636F60-F9F8-11CF-8294-00A0243F1013}: the parent of a paint-owned property container
DEFINE_GUID(CLSID_KQPaintEffect, 0xE4636F60, 0xF9F8, 0x11CF, 0x82, 0x94, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);

// A node that gives access to a content: the content provider's interface.
using IKQContentAccessor = IKQContentProvider;
inline constexpr const GUID& IID_IKQContentAccessor = IID_IKQContentProvider;

struct IKQGenericEvent : IUnknown {
    STDMETHOD(HandleEvent)(REFGUID event, void* argument) PURE;

protected:
    ~IKQGenericEvent() = default;
};

// What a property root stands for, through its second operation.
struct IKQPropertyRoot : IUnknown {
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(GetRootObject)(REFIID riid, void** out) PURE;

protected:
    ~IKQPropertyRoot() = default;
};

// A viewing context of a viewer: what it shows and who handles its input.
// A context names only the members whose flag bits are set and takes the
// rest from the contexts below it.
constexpr DWORD VWCONTROLLER_CONTENT = 0x1;
constexpr DWORD VWCONTROLLER_FOCUS = 0x2;
constexpr DWORD VWCONTROLLER_VIEW = 0x4;
constexpr DWORD VWCONTROLLER_PORT = 0x8;
constexpr DWORD VWCONTROLLER_TOOL = 0x10;
constexpr DWORD VWCONTROLLER_WITH_CONTENT = 0x20; // taken over with the content
constexpr DWORD VWCONTROLLER_TIME = 0x100;
constexpr DWORD VWCONTROLLER_DISPLAY = 0x200;
constexpr DWORD VWCONTROLLER_GPU_DISPLAY = 0x400; // the GPU display kind whatever `display` says
constexpr DWORD VWCONTROLLER_FORMAT = 0x800;
constexpr DWORD VWCONTROLLER_QUIET = 0x1000; // no scaled-state or pulling indicator
struct tagVWCONTROLLER {
    DWORD flags;
    IUnknown* view;
    IUnknown* content;
    IUnknown* focus;
    IUnknown* tool;
    IUnknown* port;    // the graph output port shown
    double timeOffset; // seconds; not finite: derived from the port
    GUID display;
    BYTE format[16];
};
// The name the graph helpers read the record under; its port is the input port.
using tagKQVIEWERVIEW = tagVWCONTROLLER;

// A point on the screen, in pixels.
struct tagKQSCREENPOINT {
    LONG x;
    LONG y;
};

// The viewers' controller (a generic object). Index -1 is the main viewer;
// the others are numbered in steps of 0x100000. E_INVALIDARG past the last
// viewer, E_FAIL for a free index.
struct IViewerController2 : IUnknown {
    STDMETHOD(SetActiveHandler)(IUnknown* handler) PURE;
    STDMETHOD(QueryActiveHandler)(REFIID riid, void** out) PURE;
    STDMETHOD(RearmMonitorRefresh)
    (IUnknown* caller, LONG reserved, double x, double y, double width, double height) PURE;
    STDMETHOD(ApplyHwDisplay)() PURE;
    STDMETHOD(AddHandler)(IUnknown* handler, ULONG* id) PURE;
    STDMETHOD(RemoveHandler)(IUnknown* handler, ULONG id) PURE;
    // The handler of the identifier (its low 20 bits ignored); the main one for -1.
    STDMETHOD(GetViewer)(LONG index, REFIID riid, void** out) PURE;
    STDMETHOD(BringHandlerToFront)(IUnknown* handler, ULONG id) PURE;
    STDMETHOD(SetPreferredHwDisplay)(REFGUID display) PURE;
    STDMETHOD(GetViewerAtPoint)(const tagKQSCREENPOINT* point, REFIID riid, void** out) PURE;

protected:
    ~IViewerController2() = default;
};

// The context stack of a viewer; an identifier's low 20 bits number the context.
struct IViewerController : IUnknown {
    // The effective context (without a reference on its members).
    STDMETHOD(GetView)(tagVWCONTROLLER* view) PURE;
    STDMETHOD(SetContext)(const tagVWCONTROLLER* context, ULONG* id) PURE;
    STDMETHOD(PushContext)(const tagVWCONTROLLER* context, ULONG* id) PURE;
    STDMETHOD(ChangeContext)(ULONG id, const tagVWCONTROLLER* context) PURE;
    STDMETHOD(RemoveContext)(ULONG id) PURE;

protected:
    ~IViewerController() = default;
};

// {0C1755C0-7149-11CF-86F9-00A024189A72}
DEFINE_GUID(IID_IViewerEventSink, 0x0C1755C0, 0x7149, 0x11CF, 0x86, 0xF9, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// How a viewer tells a tool what to edit and where to draw (null switches it off).
struct IViewerEventSink : IUnknown {
    STDMETHOD(SetOperator)(IUnknown* oper) PURE;
    STDMETHOD(SetViewer)(IUnknown* viewer) PURE;

protected:
    ~IViewerEventSink() = default;
};

struct IViewerHandler : IUnknown {
    // The handler's viewer with a reference.
    STDMETHOD(GetWindowObject)(IUnknown** window) PURE;
    STDMETHOD(SetSyncPortName)(const wchar_t* name) PURE;
    STDMETHOD_(double, GetTimeOffset)() PURE;
    STDMETHOD(Invalidate)(DWORD flags, double x, double y, double width, double height) PURE;
    STDMETHOD(ShowPullingState)(BOOL show) PURE;
    // 1 when the picture may go to a hardware display as it is, else 0.
    STDMETHOD_(LONG, IsPlainView)() PURE;
    STDMETHOD(SetPlayback)(BOOL on) PURE;
    STDMETHOD(SetPreferredDisplay)(const GUID* kind) PURE;
    STDMETHOD(GetPreferredDisplay)(GUID* kind) PURE;
    STDMETHOD(EnableContexts)(BOOL enable) PURE;
    STDMETHOD_(BOOL, AreContextsEnabled)() PURE;
    STDMETHOD(GetViewerNumber)(LONG* number) PURE;
    STDMETHOD(SetMaterialInfo)
    (DWORD flags, BOOL redraw, DWORD topLeftColour, DWORD clipColour, DWORD globalColour) PURE;
    STDMETHOD_(DWORD, GetMaterialInfoState)() PURE;
    STDMETHOD(GetImageSource)(REFIID riid, void** out, LONG flag) PURE;
    // Always terminated. A null buffer answers the characters needed with the
    // terminator (a positive count); a short buffer gets the name cut to
    // length - 1 and HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
    STDMETHOD(GetSyncPortName)(wchar_t* buffer, ULONG length) PURE;

protected:
    ~IViewerHandler() = default;
};

struct IKQRTData : IUnknown {
    STDMETHOD(GetData)(IUnknown* reserved, REFIID riid, void** out) PURE;

protected:
    ~IKQRTData() = default;
};

struct IKQRenderController : IUnknown {
    // The expression that produces the picture, in place of an image.
    STDMETHOD(SetExpression)(IUnknown* expression) PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(SetImage)(IUnknown* image) PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    // The picture's offset in raster pixels.
    STDMETHOD(SetOffset)(LONG x, LONG y) PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(SetFrame)(LONGLONG frame) PURE;
    STDMETHOD(GetFilledAlpha)(LONG* filled) PURE;
    STDMETHOD(SetFilledAlpha)(LONG filled) PURE;
    STDMETHOD(GetPremultAlpha)(LONG* premultiplied) PURE;
    STDMETHOD(SetPremultAlpha)(LONG premultiplied) PURE;
    STDMETHOD(GetRes)(LONG* x, LONG* y) PURE;
    STDMETHOD(SetRes)(LONG x, LONG y) PURE;
    STDMETHOD(GetPos)(float* x, float* y) PURE;
    STDMETHOD(SetPos)(float x, float y) PURE;
    STDMETHOD(GetSize)(float* w, float* h) PURE;
    STDMETHOD(SetSize)(float w, float h) PURE;
    STDMETHOD(Reserved24)() PURE;
    STDMETHOD(Reserved25)() PURE;
    STDMETHOD(Reserved26)() PURE;
    STDMETHOD(SetFieldDominance)(LONG dominance) PURE;
    STDMETHOD(GetFormat)(GUID* format) PURE;
    STDMETHOD(SetFormat)(REFGUID format) PURE;

protected:
    ~IKQRenderController() = default;
};
// The name the image operators give the same interface.
using IKQImageRenderController = IKQRenderController;

// Ownership.
HRESULT KQNodeSetOwner(IUnknown* node, IUnknown* owner);
// S_FALSE and null without an owner.
HRESULT KQNodeGetOwner(IUnknown* node, REFIID riid, IUnknown** out);
// The node or its nearest ancestor answering riid, crossing once out of a
// nested graph into the node that hosts it; E_FAIL when there is none.
HRESULT KQFindParentNodeSupporting(IUnknown* node, REFIID riid, void** out);
// The effect that produces the node's output; S_FALSE when none answers.
HRESULT KQFindSourceEffectParent(IUnknown* node, REFIID riid, void** out);
// The first connection of the node's outputs that qualifies; E_NOINTERFACE for none.
HRESULT KQNodeGetAttachedClient(IUnknown* node, REFIID riid, void** out);
HRESULT KQNodeGetAttachedObject(IUnknown* node, GUID classId, REFIID riid, void** out);

// Property hierarchy.
HRESULT KQGetPropertyRoot(IUnknown* object, REFIID riid, void** out);
BOOL KQPropertiesShareSameRoot(IUnknown* a, IUnknown* b);
HRESULT KQGetPropertyID(IUnknown* node, GUID* id);
HRESULT KQSetPropertyID(IUnknown* node, REFGUID id);
HRESULT KQGetInnermostPropertyNodeIfReversible(IUnknown* node, REFIID riid, void** out);
HRESULT KQReplaceInnermostPropertyNode(IUnknown* node, IUnknown* replacement);

// Paint, activation and images.
HRESULT KQIsObjectOwnedByPaint(IUnknown* object);
HRESULT KQNodeActivate(IUnknown* node, bool activate);
HRESULT KQGetImageFromRTData(IUnknown* rtData, REFIID riid, REFGUID format, void** out);
HRESULT KQGetImageFromRTData(IUnknown* rtData, REFIID riid, void** out);

// Viewers. A null node is shown by the main viewer.
HRESULT KQNodeGetSuggestedViewer(IUnknown* node, REFIID riid, void** out);
HRESULT KQNodeGetSuggestedSyncportName(IUnknown* node, wchar_t* buffer, ULONG length);
BOOL KQNodeIsInMainViewer(IUnknown* node);
