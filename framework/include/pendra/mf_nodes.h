// Helpers that edit and query nodes of timeline graphs: a node's span,
// copying, splitting and deleting it in time, a source's window, port user
// names and hidden flags, delegating an input port's requests, and climbing
// to the timeline or media-engine container above a node. S_FALSE means that
// there was nothing to do or nothing was found.
#pragma once

#include <corbel/media_node.h>
#include <corbel/ro_string.h>
#include <kestral/time_span.h>
#include <platform/com.h>

// {9D8E5170-8576-11CE-90A9-00AA006297D6}
DEFINE_GUID(IID_IKQSpanEditing, 0x9D8E5170, 0x8576, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {1143D021-8C7B-11CE-98B3-00AA005C18EC}
DEFINE_GUID(IID_IKQSourceWindow, 0x1143D021, 0x8C7B, 0x11CE, 0x98, 0xB3, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);
// {A6CD71C0-17A4-11CF-8A11-00AA005FEE20}
DEFINE_GUID(IID_IKqRenderData, 0xA6CD71C0, 0x17A4, 0x11CF, 0x8A, 0x11, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
// {F52E3433-2B7E-4F86-9366-944A565B1BEF}
DEFINE_GUID(IID_IKQPortNameListener, 0xF52E3433, 0x2B7E, 0x4F86, 0x93, 0x66, 0x94, 0x4A, 0x56, 0x5B, 0x1B, 0xEF);
// {C9026E21-E0D1-11D2-B46A-000000000000}: a port's requests now go elsewhere
DEFINE_GUID(KQNOTIFY_DELEGATED, 0xC9026E21, 0xE0D1, 0x11D2, 0xB4, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);

// The span-editing face of timeline nodes.
struct IKQSpanEditing : IUnknown {
    // A new node holding `span` of this one.
    STDMETHOD(CopySpan)(const tagKQTIMESPAN* span, REFIID riid, void** out) PURE;
    STDMETHOD(DeleteSpan)(const tagKQTIMESPAN* span) PURE;

protected:
    ~IKQSpanEditing() = default;
};

struct IKQSourceWindow : IUnknown {
    STDMETHOD(GetWindowSpan)(tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetWindowSpan)(const tagKQTIMESPAN* span) PURE;
    STDMETHOD(GetRenderingSpan)(tagKQTIMESPAN* span) PURE;

protected:
    ~IKQSourceWindow() = default;
};

struct IKqRenderData : IUnknown {
    STDMETHOD(RenderData)(const tagKQTIMESPAN* span) PURE;

protected:
    ~IKqRenderData() = default;
};

// Told after a port's user name changed; direction 1 input, 2 output.
struct IKQPortNameListener : IUnknown {
    STDMETHOD(PortNameChanged)(ULONG index, ULONG direction) PURE;

protected:
    ~IKQPortNameListener() = default;
};

// {6CE08C60-809A-11CE-A52E-00AA005FC1F5}
DEFINE_GUID(IID_IMFClip, 0x6CE08C60, 0x809A, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);

// A clip of a timeline: the source node it shows. S_FALSE and null without one.
struct IMFClip : IUnknown {
    STDMETHOD(GetSource)(REFIID riid, IUnknown** source) PURE;
    // Null removes the source.
    STDMETHOD(SetSource)(IUnknown* source) PURE;
    STDMETHOD(InvalidateClip)(tagKQTIMESPAN* span) PURE;

protected:
    ~IMFClip() = default;
};

// Port directions of the helpers.
constexpr ULONG MF_PORT_INPUT = 1;
constexpr ULONG MF_PORT_OUTPUT = 2;

HRESULT MFIsInterfaceSupported(IUnknown* node, REFIID riid);
HRESULT MFGetNodeSpan(IUnknown* node, CKQTimeSpan& span);
HRESULT MFSetNodeSpan(IUnknown* node, const CKQTimeSpan& span);
HRESULT MFSourceGetWindowSpan(IUnknown* node, CKQTimeSpan& span);
HRESULT MFSourceSetWindowSpan(IUnknown* node, const CKQTimeSpan& span);
HRESULT MFSourceGetRenderingSpan(IUnknown* node, CKQTimeSpan& span);
HRESULT MFDeleteNode(IUnknown* node, const CKQTimeSpan& span);
// The part of the node inside `span`: a clone when that is all of it, no copy
// (S_OK, null) when the span misses the node.
HRESULT MFCopyNode(IUnknown* node, const CKQTimeSpan& span, IUnknown** copy);
// The node keeps what lies before `time`; the tail is returned. S_FALSE when
// the time is at or outside the node's ends.
HRESULT MFSplitNode(IUnknown* node, const CKQTime& time, IUnknown** tail);
// Removes `span` from the node; what followed it is returned as a new node
// when something lies on both sides.
HRESULT MFSplitNode(IUnknown* node, const CKQTimeSpan& span, IUnknown** tail);
HRESULT KqRenderData(IUnknown* node, const CKQTimeSpan& span);
HRESULT MFGetOutputFromClipSource(IMFClip* clip, UINT index, REFIID riid, IUnknown** out);

HRESULT MFGetPortFriendlyName(CKQROString& name, IUnknown* node, UINT index, ULONG direction);
HRESULT MFSetPortFriendlyName(const wchar_t* name, IUnknown* node, UINT index, ULONG direction);
HRESULT MFClonePortFriendlyNames(IUnknown* source, IUnknown* target);
HRESULT MFGetPortHiddenState(IUnknown* node, UINT index, ULONG direction, int* hidden);
HRESULT MFSetPortHiddenState(int hidden, IUnknown* node, UINT index, ULONG direction);

HRESULT MFDelegateToInputPort(IUnknown* delegateNode, IUnknown* node, IUnknown* port, BOOL delegate);
HRESULT MFDelegateToInputPort(IUnknown* delegateNode, IUnknown* node, UINT index, BOOL delegate);
HRESULT MFDelegateToInputPort(IUnknown* delegateNode, IUnknown* node, const wchar_t* portName, BOOL delegate);

HRESULT MFNodeGetRootOwner(IUnknown* node, REFIID riid, void** out);
HRESULT MFNodeGetParentTimeline(IUnknown* node, REFIID riid, void** out);
HRESULT MFNodeGetParentMEContainer(IUnknown* node, REFIID riid, void** out);
HRESULT MFNodeGetNearestMEContainer(IUnknown* node, REFIID riid, void** out);
// Into the time of the timeline above the node; unchanged (S_OK) without one.
HRESULT MFNodeTranslateToTimelineTime(IUnknown* node, CKQTime& time);
