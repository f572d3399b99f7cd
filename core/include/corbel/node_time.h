// Moving times between a node's local time (zero where it starts in its
// owner), another node's time, the top of its ownership chain and the
// timeline the user is looking at: walks up the chain adding starts or
// letting time-warping owners translate, crossing from a nested graph into
// the source element that hosts it.
#pragma once

#include <corbel/node_queries.h>
#include <corbel/selection_consumer.h>
#include <corbel/time_window.h>
#include <kestral/time_value.h>

// {A0AA9480-FCAE-11CF-A231-000000000000}
DEFINE_GUID(IID_IKQTimeTranslate, 0xA0AA9480, 0xFCAE, 0x11CF, 0xA2, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
// {8B3D17C0-F503-11D3-9029-009027580412}
DEFINE_GUID(IID_IKQSourceMediaInfo, 0x8B3D17C0, 0xF503, 0x11D3, 0x90, 0x29, 0x00, 0x90, 0x27, 0x58, 0x04, 0x12);
// {69A19E30-840A-11CE-A52E-00AA005FC1F5}: marks timeline nodes
DEFINE_GUID(IID_IMFTimeline, 0x69A19E30, 0x840A, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);
// The timeline shell is asked for by the timeline face of a provider.
inline constexpr const GUID& IID_IKQTLShell = IID_IKQTimeline;

// The runtime value under which the main timeline view publishes its shell.
inline constexpr const wchar_t* KQTIMELINE_MAIN = L"KQ Timeline Main";

enum tagTIMEMASKMODE : int32_t;
struct IEnumKQTimeSpans;

// The face of timeline nodes: their tracks, with spans and masks. Graph walks
// ask for it to find the timeline above a node.
struct IMFTimeline : IUnknown {
    STDMETHOD(GetNumTracks)(ULONG* count) PURE;
    STDMETHOD(GetTrack)(ULONG index, REFIID riid, IUnknown** track) PURE;
    STDMETHOD(InsertTrack)(ULONG index, IUnknown* track) PURE;
    STDMETHOD(RemoveTrack)(IUnknown* track) PURE;
    STDMETHOD(GetTrackSpan)(IUnknown* track, tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetTrackSpan)(IUnknown* track, tagKQTIMESPAN* span) PURE;
    STDMETHOD(GetTrackMask)(IUnknown* track, IEnumKQTimeSpans** spans) PURE;
    STDMETHOD(SetTrackMask)(IUnknown* track, tagTIMEMASKMODE mode, ULONG count, const double* pairs) PURE;
    STDMETHOD(SetTrackMask)(IUnknown* track, tagTIMEMASKMODE mode, tagKQTIMESPAN* span) PURE;
    STDMETHOD(Invalidate)(ULONG layer, tagKQTIMESPAN* span) PURE;

protected:
    ~IMFTimeline() = default;
};

// An owner that maps its inside time to its outside time other than by its start.
struct IKQTimeTranslate : IUnknown {
    STDMETHOD(InnerToOuter)(double inner, double* outer) PURE;
    STDMETHOD(OuterToInner)(double outer, double* inner) PURE;

protected:
    ~IKQTimeTranslate() = default;
};

// A source element that hosts a nested graph: the nested graph's time to the
// element's own and back.
struct IKQSourceMediaInfo : IUnknown {
    STDMETHOD(MapTimeUp)(double in, double* out) PURE;
    STDMETHOD(MapTimeDown)(double in, double* out) PURE;

protected:
    ~IKQSourceMediaInfo() = default;
};

// The timeline shell of a content, which is also its timeline container: its
// timelines by index, what kinds of object it holds, its name, and the
// container it is nested in. Kind 2 is audio.
struct IKQTLShell : IUnknown {
    STDMETHOD(GetTimelineCount)(LONG* count) PURE;
    // 4: non-zero when the container holds objects of the kind.
    STDMETHOD_(BOOL, TestKind)(LONG kind) PURE;
    // 5: the timeline with a reference.
    STDMETHOD(GetTimeline)(LONG index, IUnknown** timeline) PURE;
    STDMETHOD(Reserved6)() PURE;
    // 7: the container's flags; 0x20 marks one that a walk up its nesting stops at.
    STDMETHOD(GetFlags)(DWORD* flags) PURE;
    STDMETHOD(Reserved8)() PURE;
    // 9: the name of the clock the timelines follow, cut to the buffer.
    STDMETHOD(GetSyncPortName)(wchar_t* buffer, ULONG length) PURE;
    STDMETHOD(Reserved10)() PURE;
    // 11: zero when the container may be used for the kind.
    STDMETHOD_(BOOL, TestExclusion)(LONG kind) PURE;
    STDMETHOD(Reserved12)() PURE;
    // 13: its object of a kind (node 1, node 2), with a reference.
    STDMETHOD(GetKindObject)(LONG kind, IUnknown** object) PURE;
    // 14: the output object of a kind, with a reference.
    STDMETHOD(GetKindOutput)(LONG kind, IUnknown** object) PURE;
    STDMETHOD(Reserved15)() PURE;
    STDMETHOD(Reserved16)() PURE;
    // 17: the container it is nested in, asked for `riid`; null at the top.
    STDMETHOD(GetParent)(REFIID riid, void** parent) PURE;

protected:
    ~IKQTLShell() = default;
};

// S_OK when `stopAt` was met (`top` is then the last node below it), S_FALSE
// at the top of the chain (`top` is the top); the caller owns `top`.
HRESULT KQNodeTranslateTimeToTop(IUnknown* node, IUnknown* stopAt, double* time, IUnknown** top);
HRESULT KQNodeTranslateToGlobalTime(IUnknown* node, CKQTime& time);
// A time of `node` as a time of `target`, above or below it.
HRESULT KQNodeTranslateTime(IUnknown* node, IUnknown* target, double* time);
// Where the node's span lies in `target`'s time.
HRESULT KQNodeTranslateTimespan(IUnknown* node, IUnknown* target, double* start, double* duration);
// The nearest enclosing timeline of `node` that the main timeline shell shows.
HRESULT KQFindCurrentTimeline(IUnknown* node, REFIID riid, void** out);
// Without a current timeline the time stays as it is (S_OK).
HRESULT KQTranslateLocalToCurrentTimeline(IUnknown* node, double* time);
HRESULT KQTranslateLocalSpanToCurrentTimeline(IUnknown* node, double* start, double* duration);
// S_FALSE when no current timeline encloses the node.
HRESULT KQTranslateCurrentTimelineToLocal(IUnknown* node, double* time);
HRESULT KQGetNodeTimelineTimeOffset(IUnknown* node, double& time);
// REGDB_E_CLASSNOTREG while no main timeline view has published its shell.
HRESULT KQTLShellInTLView(REFIID riid, void** out);
