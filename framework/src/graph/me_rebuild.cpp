/*
 * Rebuilds the paths of a run of layers over a time span and records the port connections that
 * follow from stacking them. Rebuild climbs from a starting layer, fills each mux from the layer's
 * own nodes, then lays the mux of the layer beneath under it. Both steps end in OverlayPath, which
 * splits paths where their spans differ and combines the overlaps through MergePath or StackPath.
 * Bottom-up order matters, since a layer sees those below it only through the finished mux
 * directly beneath.
 */
#include "graph/graph_helpers.h"

#include <pendra/current_properties.h>
#include <pendra/graph_codes.h>
#include <pendra/me_container.h>

#include <corbel/graph_connections.h>

#include <algorithm>

using platform::ComPtr;

using graph_helpers::InCommonTicks;

namespace {

// The application refuses a rebuild while its state changes, unless a
// project is loading.
constexpr SHORT kStateSettled = 256;

bool RebuildAllowed()
{
    // The initial values let a rebuild proceed when a query leaves its argument unwritten.
    SHORT state = kStateSettled;
    LONG loading = 0;
    CKqCurrentProperties properties;
    properties.GetAmbientValue(L"KQAPP_STATE_CHANGE", state);
    properties.GetAmbientValue(L"Project Load State", loading);
    return state == kStateSettled || loading != 0;
}

// A copy of `path` over another span.
MEPath Over(const MEPath& path, const CKQTimeSpan& span)
{
    MEPath piece(path);
    piece.SetTimeSpan(span);
    return piece;
}

} // namespace

HRESULT MEContainer::Rebuild(ULONG fromLayer, const CKQTimeSpan& dirty)
{
    const CKQTimeSpan span = InCommonTicks(dirty);
    if (fromLayer >= m_layers.size() || span.IsEmpty()) {
        ClearDirtyInfo(fromLayer, span);
        return S_OK;
    }
    // Grows as layers widen it and never shrinks, so a higher layer covers at least what was
    // redone below it.
    CKQTimeSpan work = span;
    for (ULONG i = fromLayer; i < m_layers.size(); ++i) {
        // Asked before a layer is touched, so an interruption falls between layers. The early
        // return skips ClearDirtyInfo, although the lower layers of this pass are already rebuilt.
        if (!RebuildAllowed())
            return KQ_E_GRAPH_INTERRUPTED;
        MEMux& mux = m_layers[i]->Mux();
        CKQTimeSpan slice = work;
        QuantizeSpan(mux, slice, true);
        work |= slice;
        mux.ClearPaths(slice);
        for (ULONG j = 0; j < m_layers[i]->GetNumNodes(); ++j) {
            ComPtr<IUnknown> node(m_layers[i]->GetNode(j, IID_IKQMediaNode), false);
            if (!node)
                continue;
            // Old connections over the slice go first, because StackPath only adds new ones.
            ClearNodeConnections(node.get(), slice);
            MENodeRecord* record = GetNodeRecord(node.get());
            if (!record)
                continue;
            // A node contributes where its mask, its own span and the work span all agree. A mask
            // of 0-40 and 60-100 with work 20-80 leaves 20-40 and 60-80, and each output is merged
            // once for each of those pieces.
            CKQTimeRegn active(KQTF_COMMON_TICKS, record->GetTimeMask());
            active &= InCommonTicks(record->GetTimeSpan()) & work;
            if (active.IsEmpty())
                continue;
            ComPtr<IEnumUnknown> outputs;
            if (FAILED(static_cast<IKQMediaNode*>(node.get())
                           ->EnumMediaPorts(KQENUM_OUTPUTS, IID_IKQRequestData, outputs.put())) ||
                !outputs)
                continue;
            outputs->Reset();
            IUnknown* output = nullptr;
            while (outputs->Next(1, &output, nullptr) == S_OK) {
                MEPath path;
                path.InsertOutput(0, output);
                output->Release();
                output = nullptr;
                for (int k = 0; k < active.GetNumSpans(); ++k)
                    MergeMuxWithPath(Over(path, active.GetTimeSpan(k)), mux);
            }
        }
        // Runs after all the layer's nodes are merged, because StackPath looks for inputs on the
        // outputs already in this mux. For the first layer rebuilt, the mux beneath is used as it
        // stands.
        if (i > 0)
            StackMuxOverMux(m_layers[i - 1]->GetMux(), mux, work);
    }
    ClearDirtyInfo(fromLayer, span);
    return S_OK;
}

// Widens the span to the boundaries of the paths at its two ends. With paths 0-10, 10-20 and
// 30-40, a request for 12-15 that finds the second path at both ends becomes 10-20. Taking
// abutting paths makes it 0-20, as 30-40 does not touch 20. At most one neighbour is taken on each
// side.
void MEContainer::QuantizeSpan(const MEMux& mux, CKQTimeSpan& span, bool takeAbutting) const
{
    const ULONG count = mux.GetNumPaths();
    if (count == 0) {
        span = CKQTimeSpan(KQTF_COMMON_TICKS, 0.0, 0.0);
        return;
    }
    const CKQTimeSpan asked = InCommonTicks(span);
    // The search may return the path count, so both indices are clamped to a real path.
    const ULONG b = std::min(mux.FindIndexFromTime(asked.GetStart(), 0, count), count - 1);
    const ULONG c = std::min(mux.FindIndexFromTime(asked.GetStop(), 0, count), count - 1);
    const CKQTimeSpan& first = mux.GetPath(b).GetTimeSpan();
    const CKQTimeSpan& last = mux.GetPath(c).GetTimeSpan();
    // An end lying in a gap beyond the path found keeps the requested time.
    const bool startFromPath = !(first.GetStop() < asked.GetStart());
    const bool stopFromPath = !(last.GetStart() > asked.GetStop());
    CKQTime start = startFromPath ? first.GetStart() : asked.GetStart();
    CKQTime stop = stopFromPath ? last.GetStop() : asked.GetStop();
    if (takeAbutting) {
        if (startFromPath && b > 0 && mux.GetPath(b - 1).GetTimeSpan().GetStop() == start)
            start = mux.GetPath(b - 1).GetTimeSpan().GetStart();
        if (stopFromPath && c + 1 < count && mux.GetPath(c + 1).GetTimeSpan().GetStart() == stop)
            stop = mux.GetPath(c + 1).GetTimeSpan().GetStop();
    }
    // The union keeps the request covered even if the path found starts later: 22-35 against a
    // path of 30-40 gives 22-40.
    span = asked | CKQTimeSpan(start, stop);
}

// The result covers only the common time and lists the outputs of `a` before those of `b`. Without
// common time it has no outputs.
MEPath MEContainer::MergePath(const MEPath& a, const MEPath& b) const
{
    MEPath merged;
    merged.SetTimeSpan(a.GetTimeSpan() & b.GetTimeSpan());
    if (merged.GetTimeSpan().IsEmpty())
        return merged;
    for (const MEPath* from : {&a, &b}) {
        for (ULONG i = 0; i < from->GetNumOutputs(); ++i)
            merged.InsertOutput(merged.GetNumOutputs(), from->GetOutput(i, IID_IUnknown));
    }
    return merged;
}

// Starts from the outputs of both paths, then connects the inputs behind each upper output to what
// the lower path offers. Looping over `upper` and `lower` leaves the iteration undisturbed when
// outputs are removed from `merged`.
MEPath MEContainer::StackPath(const MEPath& upper, const MEPath& lower)
{
    MEPath merged = MergePath(upper, lower);
    if (merged.GetTimeSpan().IsEmpty())
        return merged;
    for (ULONG o = 0; o < upper.GetNumOutputs(); ++o) {
        IUnknown* own = upper.GetOutput(o, IID_IUnknown);
        ComPtr<IEnumUnknown> inputs;
        if (KQEnumPortsFromPort(own, KQENUM_INPUTS, IID_IKQNotify, inputs.put()) != S_OK || !inputs)
            continue;
        inputs->Reset();
        IUnknown* raw = nullptr;
        while (inputs->Next(1, &raw, nullptr) == S_OK) {
            ComPtr<IUnknown> input(raw, false);
            raw = nullptr;
            const MEFeeder feeder = GetFeeder(input.get());
            IUnknown* fed = feeder.GetFeeder(IID_IKQRequestData);
            if (!fed)
                continue;
            IUnknown* candidate = nullptr;
            for (ULONG l = 0; l < lower.GetNumOutputs(); ++l) {
                IUnknown* visible = lower.GetOutput(l, IID_IKQRequestData);
                const bool itself = visible == fed;
                if (!itself && OutIsFedBy(visible, fed) != S_OK)
                    continue;
                // The fed output itself wins over one that is merely fed by it, whatever their
                // order; among the latter the first found stays.
                if (!candidate || (itself && candidate != fed))
                    candidate = visible;
            }
            if (!candidate)
                continue;
            IUnknown* drain = nullptr;
            // Direct mode connects to the fed output even when only something downstream of it is
            // visible. The other two connect to the visible candidate.
            switch (feeder.GetMode()) {
            case MEFM_DIRECT: drain = fed; break;
            case MEFM_CONSUME:
            case MEFM_SHARE: drain = candidate; break;
            default: break;
            }
            if (drain) {
                MEInRecord* in = GetInRecord(input.get());
                MEOutRecord* out = GetOutRecord(drain);
                // Both records must exist before either is written, so a connection is not entered
                // on one side only.
                if (in && out) {
                    in->AddConnection(MEConnectInfo(merged.GetTimeSpan(), input.get(), drain, nullptr));
                    out->AddConnection(MEConnectInfo(merged.GetTimeSpan(), drain, input.get(), nullptr));
                }
            }
            // A consumed output leaves the merged path, so layers above no longer see it; in the
            // other modes it stays visible.
            if (feeder.GetMode() == MEFM_CONSUME)
                merged.RemoveOutput(candidate);
        }
    }
    return merged;
}

void MEContainer::MergeMuxWithPath(const MEPath& path, MEMux& mux)
{
    OverlayPath(path, mux, false);
}

void MEContainer::StackMuxOverPath(const MEPath& path, MEMux& mux)
{
    OverlayPath(path, mux, true);
}

// Keeps the mux in time order without overlaps. `path` must not refer into `mux`, whose entries
// are removed and inserted while it is in use.
void MEContainer::OverlayPath(const MEPath& path, MEMux& mux, bool stack)
{
    CKQTimeSpan rest = InCommonTicks(path.GetTimeSpan());
    ULONG b = mux.FindIndexFromTime(rest.GetStart(), 0, mux.GetNumPaths());
    while (b < mux.GetNumPaths() && rest.IsNotEmpty()) {
        // Held by value because the entry is removed before its leftover pieces are inserted.
        const MEPath cur = mux.GetPath(b);
        const CKQTimeSpan curSpan = cur.GetTimeSpan();
        if (!curSpan.Overlap(rest)) {
            if (rest.GetStop() <= curSpan.GetStart()) {
                mux.InsertPath(b, Over(path, rest));
                return;
            }
            ++b;
            continue;
        }
        // The existing entry is passed first, which makes it the upper path when stacking.
        const MEPath combined = stack ? StackPath(cur, path) : MergePath(cur, path);
        const CKQTimeSpan both = combined.GetTimeSpan();
        mux.RemovePath(b);
        // Laying 0-40 over an entry of 10-30 inserts the new path alone for 0-10, then the
        // combination for 10-30, and carries 30-40 onward. Each insertion advances `b`, so the
        // next pass meets the following original entry.
        if (rest.GetStart() < curSpan.GetStart())
            mux.InsertPath(b++, Over(path, CKQTimeSpan(rest.GetStart(), curSpan.GetStart())));
        if (curSpan.GetStart() < both.GetStart())
            mux.InsertPath(b++, Over(cur, CKQTimeSpan(curSpan.GetStart(), both.GetStart())));
        mux.InsertPath(b++, combined);
        if (both.GetStop() < curSpan.GetStop())
            mux.InsertPath(b++, Over(cur, CKQTimeSpan(both.GetStop(), curSpan.GetStop())));
        rest.SetStart(curSpan.GetStop());
    }
    // Time past the last entry is added unchanged, so lower outputs with nothing above them still
    // show through.
    if (rest.IsNotEmpty())
        mux.AddPath(Over(path, rest));
}

void MEContainer::StackMuxOverMux(const MEMux& lower, MEMux& upper, const CKQTimeSpan& span)
{
    const ULONG count = lower.GetNumPaths();
    if (count == 0)
        return;
    const ULONG first = lower.FindIndexFromTime(span.GetStart(), 0, count);
    const ULONG last = std::min(lower.FindIndexFromTime(span.GetStop(), 0, count), count - 1);
    // `first` is not clamped, so the loop condition also covers a span beyond the last lower path.
    // The overlap test drops paths at the ends that lie outside the span.
    for (ULONG i = first; i < count && i <= last; ++i) {
        if (lower.GetPath(i).GetTimeSpan().Overlap(span))
            StackMuxOverPath(lower.GetPath(i), upper);
    }
}
