/*
 * Converts times between a node's own scale and those of its owners, the shown timeline and the
 * far side of a nested graph. KQNodeTranslateTimeToTop does the climbing, and its result steers
 * the rest: S_OK means the stop object was reached, S_FALSE that the chain ended first. In the
 * second case callers may cross to the source element hosting the graph and climb again. Downward
 * conversions measure the same path upwards and subtract it. Times are doubles, and several
 * functions change the caller's value in place.
 */
#include "corbel/node_time.h"

#include "images/runtime_values.h"
#include "owner_chain.h"

using platform::ComPtr;

namespace {

// A node without a readable start counts as starting at 0, so it adds no offset.
double StartOf(IUnknown* node)
{
    double start = 0.0;
    if (FAILED(KQNodeGetStart(node, &start)))
        return 0.0;
    return start;
}

// Carries `time` from an owner's inside to its outside.
void CarryOut(IUnknown* owner, double* time)
{
    ComPtr<IKQTimeTranslate> translate;
    // An owner's own translation takes precedence over its plain start. Without one the start is
    // added, so time 2 inside an owner starting at 5 becomes 7. An owner with neither interface
    // leaves the time unchanged.
    if (owner->QueryInterface(IID_IKQTimeTranslate, translate.put_void()) == S_OK) {
        translate->InnerToOuter(*time, time);
        return;
    }
    ComPtr<IKQTimeSpan> span;
    if (owner->QueryInterface(IID_IKQTimeSpan, span.put_void()) == S_OK) {
        double start = 0.0;
        if (SUCCEEDED(span->GetStart(&start)))
            *time += start;
    }
}

// The source element hosting the nested graph whose top is `top`, or null.
HRESULT SourceElementOf(IUnknown* top, ComPtr<IKQSourceMediaInfo>& source)
{
    ComPtr<IKQNestedGraph> nested;
    if (FAILED(top->QueryInterface(IID_IKQNestedGraph, nested.put_void())))
        return S_FALSE;
    // Every miss becomes S_FALSE, so callers compare with S_OK. KQFindSourceEffectParent can
    // itself return S_FALSE, which SUCCEEDED would let through.
    if (KQFindSourceEffectParent(top, IID_IKQSourceMediaInfo, source.put_void()) != S_OK || !source)
        return S_FALSE;
    return S_OK;
}

bool IsNested(IUnknown* object)
{
    ComPtr<IKQNestedGraph> nested;
    return object && SUCCEEDED(object->QueryInterface(IID_IKQNestedGraph, nested.put_void())) && nested;
}

// The shell of the content that `timeline` belongs to.
HRESULT ShellOf(IUnknown* timeline, ComPtr<IKQTLShell>& shell)
{
    ComPtr<IKQContent> content;
    if (FAILED(KQGetContentFromNode(timeline, IID_IKQContent, content.put_void())) || !content)
        return E_FAIL;
    if (FAILED(content->GetTopContainer(IID_IKQTLShell, shell.put_void())) || !shell)
        return E_POINTER;
    return S_OK;
}

// Timelines are compared by object identity, and a shell that cannot report its count is treated
// as showing none.
bool IsShownBy(IKQTLShell* shell, IUnknown* timeline)
{
    LONG count = 0;
    if (FAILED(shell->GetTimelineCount(&count)))
        return false;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> shown;
        if (SUCCEEDED(shell->GetTimeline(i, shown.put())) && shown && KQIsSameObject(shown.get(), timeline) == S_OK)
            return true;
    }
    return false;
}

} // namespace

// Adds the node's start, then carries the time out of each owner below stopAt. Example: time 1 in
// a node starting at 2, whose owner starts at 10 directly under stopAt, goes to 3 and then 13. The
// scale of stopAt itself is not applied. *top receives the last object before the stop, with a
// reference the caller must release.
HRESULT KQNodeTranslateTimeToTop(IUnknown* node, IUnknown* stopAt, double* time, IUnknown** top)
{
    if (!node || !time || !top)
        return E_POINTER;
    // The time is already in the wanted scale, so neither it nor *top is touched.
    if (stopAt && KQIsSameObject(node, stopAt) == S_OK)
        return S_OK;
    *top = nullptr;
    *time += StartOf(node);
    CKQOwnerChainGuard guard;
    ComPtr<IUnknown> current(node);
    for (;;) {
        // *top holds its own reference and moves along with `current`; the previous object is
        // released before being replaced.
        if (*top)
            (*top)->Release();
        *top = current.get();
        (*top)->AddRef();
        if (!guard.Pass(current.get())) {
            (*top)->Release();
            *top = nullptr;
            return E_UNEXPECTED;
        }
        ComPtr<IUnknown> owner;
        KQNodeGetOwner(current.get(), IID_IUnknown, owner.put());
        if (!owner)
            return S_FALSE;
        if (stopAt && KQIsSameObject(owner.get(), stopAt) == S_OK)
            return S_OK;
        CarryOut(owner.get(), time);
        current = owner;
    }
}

HRESULT KQNodeTranslateToGlobalTime(IUnknown* node, CKQTime& time)
{
    if (!node)
        return E_POINTER;
    // Working on a copy keeps the caller's time intact if the climb fails partway. With no stop
    // object the normal result is S_FALSE, which is reported as S_OK.
    double seconds = time.GetSeconds();
    ComPtr<IUnknown> top;
    HRESULT hr = KQNodeTranslateTimeToTop(node, nullptr, &seconds, top.put());
    if (FAILED(hr))
        return hr;
    time.SetSeconds(seconds);
    return S_OK;
}

// Up out of a nested graph: `time` of the graph's top into the time of the
// source element that hosts it. S_FALSE when `top` hosts no such element.
HRESULT KQNodeTranslateAcrossSource(IUnknown* top, double* time, IUnknown** source)
{
    if (!top || !time || !source)
        return E_POINTER;
    ComPtr<IKQSourceMediaInfo> info;
    if (SourceElementOf(top, info) != S_OK)
        return S_FALSE;
    // Maps the time first and then hands the reference over with detach. *source is set even when
    // the mapping fails, so the caller releases it in that case too.
    HRESULT hr = info->MapTimeUp(*time, time);
    *source = info.detach();
    return hr;
}

// Down from `node` to `target` below it, crossing into a nested graph when
// `target` lies in one.
HRESULT KQNodeTranslateDown(IUnknown* node, IUnknown* target, double* time)
{
    if (!time)
        return E_POINTER;
    double offset = 0.0;
    ComPtr<IUnknown> top;
    // Climbs from the target with a time of 0, which gives the target's position in the scale of
    // `node`. Example: a target starting at 3 in an owner at 10 gives 13, so time 20 becomes 7.
    HRESULT hr = KQNodeTranslateTimeToTop(target, node, &offset, top.put());
    if (FAILED(hr))
        return hr;
    if (hr == S_OK || !IsNested(top.get())) {
        *time -= offset;
        return S_OK;
    }
    ComPtr<IKQSourceMediaInfo> source;
    if (SourceElementOf(top.get(), source) != S_OK)
        return E_POINTER;
    double sourceOffset = 0.0;
    ComPtr<IUnknown> sourceTop;
    // Here `offset` runs only from the target to the top of its nested graph, so the path outside
    // it, from the source element up to `node`, is measured separately. The two cannot be added
    // together because MapTimeDown lies between them.
    hr = KQNodeTranslateTimeToTop(source.get(), node, &sourceOffset, sourceTop.put());
    if (FAILED(hr))
        return hr;
    // Into the source element, down into its nested graph, then from the
    // graph's top to the target inside it.
    double inner = 0.0;
    hr = source->MapTimeDown(*time - sourceOffset, &inner);
    if (FAILED(hr))
        return hr;
    *time = inner - offset;
    return S_OK;
}

// Tries upwards first, then upwards through one source element, and finally downwards. A null
// target means translating as far up as these steps lead.
HRESULT KQNodeTranslateTime(IUnknown* node, IUnknown* target, double* time)
{
    if (!time)
        return E_POINTER;
    const double input = *time;
    ComPtr<IUnknown> top;
    HRESULT hr = KQNodeTranslateTimeToTop(node, target, time, top.put());
    if (hr != S_FALSE)
        return hr;
    ComPtr<IUnknown> source;
    if (KQNodeTranslateAcrossSource(top.get(), time, source.put()) == S_OK) {
        top.reset();
        hr = KQNodeTranslateTimeToTop(source.get(), target, time, top.put());
        if (hr != S_FALSE)
            return hr;
    }
    if (!target)
        return S_OK;
    *time = input;
    return KQNodeTranslateDown(node, target, time);
}

HRESULT KQNodeTranslateTimespan(IUnknown* node, IUnknown* target, double* start, double* duration)
{
    if (!start || !duration)
        return E_POINTER;
    // The incoming *start is not read. Counting from 0 yields the position of the node's own
    // beginning, whereas *duration is a real input.
    double s = 0.0;
    ComPtr<IUnknown> top;
    HRESULT hr = KQNodeTranslateTimeToTop(node, target, &s, top.put());
    if (FAILED(hr))
        return hr;
    double length = *duration;
    ComPtr<IKQSourceMediaInfo> source;
    if (hr == S_FALSE && SourceElementOf(top.get(), source) == S_OK) {
        // Both ends are mapped because the mapping may stretch time: a span from 2 to 6 mapped to
        // 1 and 3 shrinks from length 4 to 2. The values set beforehand serve if MapTimeUp fails
        // without writing.
        double mappedStart = s;
        double mappedEnd = s + length;
        source->MapTimeUp(s, &mappedStart);
        source->MapTimeUp(s + length, &mappedEnd);
        length = mappedEnd - mappedStart;
        s = mappedStart;
        top.reset();
        hr = KQNodeTranslateTimeToTop(source.get(), target, &s, top.put());
        if (FAILED(hr))
            return hr;
    }
    *start = s;
    *duration = length;
    return S_OK;
}

// Finds the nearest timeline above the node that the shell is showing. The shell is fetched once,
// from the content of the first timeline met, and every timeline further up is tested against it.
HRESULT KQFindCurrentTimeline(IUnknown* node, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    ComPtr<IUnknown> timeline;
    if (FAILED(KQFindParentNodeSupporting(node, IID_IMFTimeline, timeline.put_void())) || !timeline)
        return E_FAIL;
    ComPtr<IKQTLShell> shell;
    HRESULT hr = ShellOf(timeline.get(), shell);
    if (FAILED(hr))
        return hr;
    CKQOwnerChainGuard guard;
    for (;;) {
        if (!guard.Pass(timeline.get()))
            return E_UNEXPECTED;
        if (IsShownBy(shell.get(), timeline.get()))
            return timeline->QueryInterface(riid, out);
        ComPtr<IUnknown> owner;
        // The next search must start at the owner, because KQFindParentNodeSupporting tests its
        // start object too and would return the same timeline again.
        KQNodeGetOwner(timeline.get(), IID_IUnknown, owner.put());
        if (!owner)
            return E_FAIL;
        timeline.reset();
        if (FAILED(KQFindParentNodeSupporting(owner.get(), IID_IMFTimeline, timeline.put_void())) || !timeline)
            return E_FAIL;
    }
}

HRESULT KQTranslateLocalToCurrentTimeline(IUnknown* node, double* time)
{
    if (!node || !time)
        return E_POINTER;
    ComPtr<IUnknown> timeline;
    // With no shown timeline the time stays local and the call still succeeds.
    if (FAILED(KQFindCurrentTimeline(node, IID_IUnknown, timeline.put_void())) || !timeline)
        return S_OK;
    return KQNodeTranslateTime(node, timeline.get(), time);
}

HRESULT KQTranslateLocalSpanToCurrentTimeline(IUnknown* node, double* start, double* duration)
{
    if (!node || !start || !duration)
        return E_POINTER;
    ComPtr<IKQTimeSpan> span;
    if (FAILED(node->QueryInterface(IID_IKQTimeSpan, span.put_void())) || !span)
        return E_FAIL;
    // The node's own span is stored first. It is the answer if no shown timeline exists, and it
    // supplies the duration that KQNodeTranslateTimespan needs.
    span->GetStart(start);
    span->GetDuration(duration);
    ComPtr<IUnknown> timeline;
    if (FAILED(KQFindCurrentTimeline(node, IID_IUnknown, timeline.put_void())) || !timeline)
        return S_OK;
    return KQNodeTranslateTimespan(node, timeline.get(), start, duration);
}

// Sums offsets upwards from the node until a shown timeline is reached, then subtracts the sum.
// Example: a node starting at 2 in an owner at 10 gives 12, so timeline time 15 becomes 3. S_FALSE
// means that no shown timeline was found and *time is unchanged.
HRESULT KQTranslateCurrentTimelineToLocal(IUnknown* node, double* time)
{
    if (!node || !time)
        return E_POINTER;
    double offset = StartOf(node);
    ComPtr<IKQChild> child;
    node->QueryInterface(IID_IKQChild, child.put_void());
    ComPtr<IKQSourceMediaInfo> source;
    ComPtr<IKQTLShell> shell;
    CKQOwnerChainGuard guard;
    for (;;) {
        if (!child)
            return S_FALSE;
        if (!guard.Pass(child.get()))
            return E_UNEXPECTED;
        ComPtr<IUnknown> parent;
        child->GetParent(IID_IUnknown, parent.put());
        if (parent) {
            ComPtr<IUnknown> timeline;
            if (parent->QueryInterface(IID_IMFTimeline, timeline.put_void()) == S_OK) {
                if (!shell && ShellOf(parent.get(), shell) != S_OK)
                    return E_POINTER;
                // A timeline that the shell does not show is treated like any other owner: its
                // offset is added and the climb goes on.
                if (IsShownBy(shell.get(), parent.get())) {
                    *time -= offset;
                    if (source)
                        source->MapTimeDown(*time, time);
                    return S_OK;
                }
            }
            CarryOut(parent.get(), &offset);
            child.reset();
            parent->QueryInterface(IID_IKQChild, child.put_void());
            continue;
        }
        // The top of a nested graph: go on from the source element that hosts
        // it, dropping the offset gathered inside.
        ComPtr<IKQSourceMediaInfo> element;
        if (SourceElementOf(child.get(), element) != S_OK)
            return S_FALSE;
        source = element;
        child.reset();
        source->QueryInterface(IID_IKQChild, child.put_void());
        offset = StartOf(source.get());
    }
}

// `time` is input as well as output: it is translated from the node to the first timeline of the
// main shell. Passing 0 gives the offset itself.
HRESULT KQGetNodeTimelineTimeOffset(IUnknown* node, double& time)
{
    ComPtr<IKQTLShell> shell;
    HRESULT hr = KQTLShellInTLView(IID_IKQTLShell, shell.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> timeline;
    hr = shell->GetTimeline(0, timeline.put());
    if (FAILED(hr))
        return hr;
    return KQNodeTranslateTime(node, timeline.get(), &time);
}

HRESULT KQTLShellInTLView(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* shell = nullptr;
    if (corbel::detail::GetRuntimeValue(KQTIMELINE_MAIN, shell) != S_OK || !shell)
        return REGDB_E_CLASSNOTREG;
    // The runtime value comes with a reference of its own, so the query has to be made before that
    // reference is released.
    HRESULT hr = shell->QueryInterface(riid, out);
    shell->Release();
    return hr;
}
