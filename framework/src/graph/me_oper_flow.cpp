// How a media-engine operator keeps its graph consistent and answers it:
// notifications from the children, invalidation, rebuild, synchronisation of
// the children's data aliases layer by layer, data requests routed to the
// children visible at the requested time, and the aliases of its output.
//
// Spans of the children, the dirty span and the stale-expression region are
// in inner time; what leaves or enters through the output port is in outer
// time, offset by InnerToOuter(0).
#include "graph/graph_helpers.h"

#include <pendra/expression_exposure.h>
#include <pendra/me_oper.h>

#include <corbel/alias_correlator.h>
#include <corbel/graph_connections.h>

#include <atomic>
#include <vector>

using platform::ComPtr;

using graph_helpers::Face;
using graph_helpers::InCommonTicks;
using graph_helpers::PortsOf;

namespace {

// The bits below are tested in a notification's dwFlags, except kFlagExpressionCached, which is
// cleared in a request's dwFlags. Its value 0x80 also lies within kFlagsAbstractedInputs, but the
// two belong to different words and don't affect each other.
constexpr DWORD kFlagInvalidateFirst = 0x20;
constexpr DWORD kFlagContentChanged = 0x8;
constexpr DWORD kFlagsExpressions = 0x8010;
constexpr DWORD kFlagsAbstractedInputs = 0x200C0;
constexpr DWORD kFlagInputsReached = 0x20000;
constexpr DWORD kFlagExpressionCached = 0x80;

// A request without a plAbort pointer can't be interrupted this way. The flag belongs to the
// requester and may be set from another thread during the request, hence the atomic read.
bool Interrupted(const tagKQGRAPHPARAM* param)
{
    return param->plAbort && std::atomic_ref<LONG>(*param->plAbort).load() != 0;
}

CKQSpan Seconds(const CKQTimeSpan& span)
{
    return CKQSpan(span.GetStart().GetSeconds(), span.GetStop().GetSeconds());
}

CKQTimeSpan Inner(const CKQSpan& span)
{
    return CKQTimeSpan(KQTF_COMMON_TICKS, CKQTimeSpan(span.GetStart(), span.GetStop()));
}

// A span handed to a child keeps the requester's time format.
CKQTimeSpan InFormatOf(const CKQTimeSpan& asked, const CKQTimeSpan& span)
{
    return CKQTimeSpan(asked.GetFormat(), span, asked.GetTicksPerSecond());
}

// KQNOTIFY_Change counts as dirty only with the content-changed bit. This is why Notify sets that
// bit when it takes away kFlagInvalidateFirst: a change that asked for invalidation is then
// handled as dirty.
bool IsDirtyKind(const tagKQGRAPHNOTIFICATION& n)
{
    return n.idNotification == KQNOTIFY_DIRTY || n.idNotification == KQNOTIFY_DirtyToo ||
           (n.idNotification == KQNOTIFY_Change && (n.dwFlags & kFlagContentChanged));
}

// Clears the pointer after the release, so it can be called repeatedly and a failed request never
// leaves the requester a dangling result.
void ReleaseResult(tagKQGRAPHDATA* data)
{
    if (data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
}

} // namespace

// ---- notifications ----

STDMETHODIMP MEOper::Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (notification && (notification->dwFlags & kFlagInvalidateFirst)) {
        // The paths themselves must be worked out again, so layer 0 is invalidated before the
        // notification is handled. The request bit is then replaced, so it does not travel on
        // through the output port.
        std::lock_guard hold(m_lock);
        OnInvalidate(0, &notification->tsSpan);
        notification->dwFlags = (notification->dwFlags & ~kFlagInvalidateFirst) | kFlagContentChanged;
    }
    return OnNotify(sender, notification);
}

HRESULT MEOper::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* n)
{
    if (!n)
        return E_POINTER;
    // These two kinds end here with S_OK: they mark nothing dirty and don't reach the output port.
    if (n->idDataType == KQNOTIFYSOURCE_AliasTracker || n->idNotification == KQNOTIFY_MEDeactivated)
        return S_OK;
    if (n->idNotification == KQNOTIFY_StaleExpressions) {
        std::lock_guard hold(m_lock);
        m_staleExpressions |= InCommonTicks(CKQTimeSpan(n->tsSpan));
    } else if (IsDirtyKind(*n)) {
        // Everything the notification changes is recorded in one hold of the lock, so a
        // synchronisation on another thread sees either none of it or all of it. The block ends
        // before the notification is passed on.
        std::unique_lock hold(m_lock);
        CKQTimeSpan span = InCommonTicks(CKQTimeSpan(n->tsSpan));
        const DWORD flags = n->dwFlags;
        // Stale expressions are noted with the span as it was sent. The widening by time
        // dependencies below applies to the dirty span and to what is passed on, not to this
        // region.
        if ((flags & kFlagsExpressions) || ((flags & ME_FLAGS_EXPRESSION_KINDS) && (flags & ME_FLAGS_EXPRESSION_SCOPE)))
            m_staleExpressions |= span;
        if (m_container.GetNumLayers() > 0)
            GetLayerDependencySpan(0, span);
        m_dirtySpan |= span;
        // The container may be quite in order; the flag alone makes NeedSynchronizationSince
        // answer true. A synchronisation that is under way then stops instead of clearing a dirty
        // span that has just grown.
        if (span.IsNotEmpty())
            m_rebuildPending = true;
        if (sender) {
            if (MEOutRecord* out = m_container.GetOutRecord(sender)) {
                if (out->GetAbstractedOutputAliases().ExternallyGenerated())
                    out->GetAbstractedOutputAliases().MarkAsDirty(CKQRegion(Seconds(span)));
                // What was remembered of the aliases at the inputs of the sender's node is
                // dropped, so the next synchronisation compares against nothing and hands the
                // inputs their aliases again. The inputs-reached bit is taken off because this
                // step has dealt with it.
                if (flags & kFlagsAbstractedInputs) {
                    ComPtr<IUnknown> node(out->GetNode(IID_IUnknown));
                    ComPtr<IEnumUnknown> inputs;
                    if (KQEnumPortsFromNode(node.get(), KQENUM_INPUTS, IID_IKQNotify, inputs.put()) == S_OK && inputs) {
                        n->dwFlags &= ~kFlagInputsReached;
                        for (auto& input : PortsOf<IKQNotify>(node.get(), KQENUM_INPUTS, IID_IKQNotify))
                            if (MEInRecord* in = m_container.GetInRecord(input.get()))
                                in->ClearAbstractedInputAliases();
                    }
                }
            }
        }
        // A plain dirty notification waits while a blocking brace is open, and OnCloseEditBrace
        // sends the merged one. The dirty span and flag are already set by now, so only the
        // message is delayed. Other kinds go out even inside a brace.
        if (n->idDataType == GUID_NULL && n->idNotification == KQNOTIFY_DIRTY &&
            (OnGetEditBraceModes() & ME_BLOCKING_BRACES)) {
            HoldBack(*n, span);
            return S_OK;
        }
        n->tsSpan = span;
    }
    return OnPropagateNotification(n);
}

// Rewrites the notification in place, from inner time to outer time and into seconds: with an
// offset of 8, inner 2 to 3 goes out as 10 to 11. The same structure must not be passed through
// here twice, or it is shifted twice. Without an output port nobody is told and the answer is
// S_FALSE.
HRESULT MEOper::OnPropagateNotification(tagKQGRAPHNOTIFICATION* n)
{
    if (!m_pPortOut)
        return S_FALSE;
    const double offset = Offset();
    n->tsSpan = CKQTimeSpan(KQTF_SECONDS, CKQTimeSpan(n->tsSpan)) >> CKQTime(offset);
    return static_cast<IKQNotify*>(m_pPortOut)->Notify(nullptr, n);
}

// ---- invalidation, rebuild, synchronisation ----

HRESULT MEOper::OnInvalidate(ULONG layer, tagKQTIMESPAN* span)
{
    std::lock_guard hold(m_lock);
    if (layer >= m_container.GetNumLayers())
        return E_INVALIDARG;
    const CKQTimeSpan dirty = InCommonTicks(span ? CKQTimeSpan(*span) : CKQTimeSpan::Huge);
    m_container.SetDirtyInfo(layer, dirty);
    m_dirtySpan |= dirty;
    m_rebuildPending = true;
    ++m_changeCounter;
    return S_OK;
}

// Rebuilds from the dirty layer the container reports. The stamp moves only when something was
// rebuilt, so callers holding an older stamp can tell. On failure the function returns with
// m_rebuildPending as it was, and a pending rebuild stays pending.
HRESULT MEOper::OnRebuild()
{
    std::lock_guard hold(m_lock);
    ULONG layer = 0;
    CKQTimeSpan span;
    if (m_container.GetDirtyInfo(layer, span)) {
        HRESULT hr = m_container.Rebuild(layer, span);
        if (FAILED(hr))
            return hr;
        ULONG next = m_rebuildStamp.load() + 1;
        // Zero is left out when the counter wraps, so 0xFFFFFFFF is followed by 1 and a rebuild
        // never produces stamp 0.
        m_rebuildStamp = next == 0 ? 1 : next;
        m_dirtySpan |= InCommonTicks(span);
    }
    // Cleared even when the container had nothing to rebuild, because OnNotify sets the flag
    // without marking the container dirty.
    m_rebuildPending = false;
    return S_OK;
}

ULONG MEOper::OnGetRebuildStamp()
{
    std::lock_guard hold(m_lock);
    return m_rebuildStamp.load();
}

HRESULT MEOper::OnNeedSynchronization(ULONG stamp)
{
    std::lock_guard hold(m_lock);
    return NeedSynchronizationSince(stamp) ? S_OK : S_FALSE;
}

// Brings the aliases of the children up to date over the dirty span, from layer 0 upwards, so what
// a node's outputs deliver is in the map when the nodes it feeds are reached. Must be called
// without m_lock held, as the lock is given up around each child. KQ_E_GRAPH_INTERRUPTED means
// that the graph changed or a step failed; the dirty span is kept, and the next call starts over.
HRESULT MEOper::OnSynchronize()
{
    if (FAILED(OnRebuild()))
        return KQ_E_GRAPH_INTERRUPTED;
    std::unique_lock hold(m_lock);
    if (m_dirtySpan.IsEmpty())
        return S_OK;
    const ULONG stamp = m_rebuildStamp.load();
    const ULONG layers = m_container.GetNumLayers();
    if (layers > 0)
        m_container.QuantizeSpan(m_container.GetMux(layers - 1), m_dirtySpan, false);
    MEInvalidationMap map;
    for (ULONG l = 0; l < m_container.GetNumLayers(); ++l) {
        for (ULONG i = 0; i < m_container.GetNumNodes(l); ++i) {
            ComPtr<IUnknown> node(m_container.GetNode(l, i, IID_IKQMediaNode), false);
            MENodeRecord* record = m_container.GetNodeRecord(node.get());
            if (!record)
                continue;
            CKQTimeRegn reached = record->GetTimeMask();
            // Only nodes visible somewhere in the dirty span are worked on. With a mask of 0 to
            // 10, a node at 0 to 5 and a dirty span of 4 to 8, what remains is 4 to 5; a node at 0
            // to 3 is skipped.
            reached &= InCommonTicks(record->GetTimeSpan()) & m_dirtySpan;
            if (reached.IsEmpty())
                continue;
            hold.unlock();
            HRESULT hr = RealizeNodeInvalidations(node.get(), map);
            // The reference is dropped before the lock is taken again, so if it was the last one,
            // the node is destroyed with the lock free.
            node.reset();
            hold.lock();
            // The lock was free, so layers, indexes and records may have changed. Going on with l
            // and i is right only if the stamp and the flags show an untouched graph.
            if (FAILED(hr) || NeedSynchronizationSince(stamp))
                return KQ_E_GRAPH_INTERRUPTED;
        }
    }
    // Reached only when each visited node succeeded. A dirty notification with a non-empty span
    // that came in meanwhile would have set m_rebuildPending and ended the loop above, so its span
    // isn't wiped out here.
    m_dirtySpan = CKQTimeSpan(KQTF_COMMON_TICKS, 0.0, 0.0);
    return S_OK;
}

HRESULT MEOper::RealizeNodeInvalidations(IUnknown* node, MEInvalidationMap& map)
{
    if (!node)
        return E_POINTER;
    // Inputs come before outputs: a change found at the inputs marks the outputs' trackers dirty,
    // and the outputs are then asked with that already known.
    HRESULT hr = RealizeInputInvalidations(node, map);
    if (FAILED(hr))
        return hr;
    for (auto& output : PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData)) {
        hr = RealizeOutputInvalidations(output.get(), map);
        if (FAILED(hr))
            break;
    }
    return hr;
}

// Gives each input the aliases its feeders left in the map and passes what changed to the node's
// outputs. An input without an entry is compared with an empty set, so one that lost its feeder is
// told as well. Each tracker is worked on as a copy outside the lock and stored only if the graph
// stayed the same.
HRESULT MEOper::RealizeInputInvalidations(IUnknown* node, MEInvalidationMap& map)
{
    if (!node)
        return E_POINTER;
    // The ports are listed before the lock is taken, because this calls into the node.
    const auto inputs = PortsOf<IKQNotify>(node, KQENUM_INPUTS, IID_IKQNotify);
    const auto outputs = PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData);
    HRESULT hr = S_OK;
    std::unique_lock hold(m_lock);
    const ULONG stamp = m_rebuildStamp.load();
    if (NeedSynchronizationSince(stamp))
        return KQ_E_GRAPH_INTERRUPTED;
    const CKQSpan dirty = Seconds(m_dirtySpan);
    CKQRegion changed;
    for (const auto& input : inputs) {
        MEInRecord* record = m_container.GetInRecord(input.get());
        if (!record)
            continue;
        MEInputDataAliases tracker = record->GetAbstractedInputAliases();
        hold.unlock();
        CKQDataAliasArray given;
        if (auto it = map.find(input.get()); it != map.end())
            given = it->second;
        CKQRegion diff;
        hr = tracker.DiffInputAliases(given, dirty, diff);
        if (diff.IsNotEmpty()) {
            changed |= diff;
            // The modes are read once, so the brace opened on the node is closed again even if the
            // operator's own braces change during SetInputAliases. Without that bit, a tracker
            // with externally generated aliases is told of the difference directly.
            const ULONG modes = OnGetEditBraceModes();
            if (modes & 0x1)
                KQOpenEditBrace(node, modes);
            else if (tracker.ExternallyGenerated())
                tracker.NotifyDirty(diff);
            hr = tracker.SetInputAliases(dirty, given);
            if (modes & 0x1)
                KQCloseEditBrace(node);
        }
        map.erase(input.get());
        hold.lock();
        if (NeedSynchronizationSince(stamp))
            break;
        // The record is looked up again, as the pointer from before the unlock may no longer be
        // valid.
        if ((record = m_container.GetInRecord(input.get())) != nullptr)
            record->SetAbstractedInputAliases(tracker);
    }
    if (!NeedSynchronizationSince(stamp) && changed.IsNotEmpty()) {
        for (const auto& output : outputs) {
            MEOutRecord* record = m_container.GetOutRecord(output.get());
            if (record && record->GetAbstractedOutputAliases().ExternallyGenerated())
                record->GetAbstractedOutputAliases().MarkAsDirty(changed);
        }
    }
    if (NeedSynchronizationSince(stamp))
        hr = KQ_E_GRAPH_INTERRUPTED;
    return hr;
}

// Asks one output for its aliases over the dirty part of each connection and files them in the map
// under the input they feed. An output without a record counts as an interruption, since the graph
// must have changed since the ports were listed.
HRESULT MEOper::RealizeOutputInvalidations(IUnknown* output, MEInvalidationMap& map)
{
    if (!output)
        return E_POINTER;
    std::unique_lock hold(m_lock);
    const ULONG stamp = m_rebuildStamp.load();
    MEOutRecord* record = m_container.GetOutRecord(output);
    if (NeedSynchronizationSince(stamp) || !record)
        return KQ_E_GRAPH_INTERRUPTED;
    MEOutputDataAliases tracker = record->GetAbstractedOutputAliases();
    CKQDataAliasArray aliases;
    HRESULT hr = S_OK;
    for (ULONG c = 0; c < record->GetNumConnections(); ++c) {
        const MEConnectInfo& connection = record->GetConnection(c);
        const CKQTimeSpan reached = InCommonTicks(connection.GetTimeSpan()) & m_dirtySpan;
        if (reached.IsEmpty())
            continue;
        // The drain is held by a reference and the reached span was computed beforehand, so the
        // connection isn't read while the lock is free.
        ComPtr<IUnknown> drain(connection.GetDrain(IID_IKQNotify));
        hold.unlock();
        hr = tracker.GetOutputAliases(Seconds(reached), aliases);
        hold.lock();
        if (FAILED(hr))
            break;
        if (NeedSynchronizationSince(stamp))
            return KQ_E_GRAPH_INTERRUPTED;
        // The key has to be an IKQNotify pointer, because RealizeInputInvalidations looks its
        // inputs up by that face. AddAliases appends, so an input fed by several connections
        // collects them all. The local array is then emptied, or the next drain would also receive
        // this one's aliases.
        map[static_cast<IKQNotify*>(drain.get())].AddAliases(aliases);
        aliases.RemoveAllAliases();
    }
    if (SUCCEEDED(hr))
        record->SetAbstractedOutputAliases(tracker);
    return hr;
}

// ---- requests ----

STDMETHODIMP MEOper::RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    return OnRequestData(requester, param, data);
}

HRESULT MEOper::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    if (param->cbSize < KQGRAPHPARAM_SIZE || data->cbSize < KQGRAPHDATA_SIZE)
        return E_INVALIDARG;
    // A result left in data is released first, so pUnkResult must be null or a reference the
    // requester owns when the request arrives; an uninitialised pointer would be released too.
    ReleaseResult(data);
    if (OnGetEditBraceModes() & ME_BLOCKING_BRACES)
        return KQ_E_GRAPH_BUSY;
    const GUID& kind = param->idRequest;
    if (kind == KQREQUEST_Object || kind == KQREQUEST_Object2)
        return Interrupted(param) ? KQ_E_GRAPH_INTERRUPTED : OnRequestObject(param, data);
    if (kind == KQREQUEST_Expression)
        return Interrupted(param) ? KQ_E_GRAPH_INTERRUPTED : OnRequestExpr(param, data);
    // The operator synchronises itself first and then passes the request on to its children; if
    // its own part fails, they aren't asked.
    if (kind == KQREQUEST_MESynchronize) {
        HRESULT hr = OnSynchronize();
        return FAILED(hr) ? hr : OnRequest(param, data);
    }
    if (kind == KQREQUEST_MEInvalidate) {
        {
            std::lock_guard hold(m_lock);
            // The dirty span is kept in inner time.
            m_dirtySpan |= InCommonTicks(CKQTimeSpan(param->tsSpan)) << CKQTime(Offset());
            m_rebuildPending = true;
            ++m_changeCounter;
        }
        return OnRequest(param, data);
    }
    if (kind == KQREQUEST_MEFlushExprCache)
        return OnFlushExprCache(param, data);
    if (kind == KQREQUEST_SELF)
        return QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&data->pUnkResult));
    return OnRequest(param, data);
}

// Offers the request to the visible outputs, path by path, until one answers S_OK with a result. A
// failure ends the search at once; if nobody answers, the result is S_FALSE.
HRESULT MEOper::OnRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // param->tsSpan is overwritten for each output asked, so the original span is kept here, along
    // with its time format.
    const CKQTimeSpan asked(param->tsSpan);
    CKQTimeSpan wanted;
    ULONG next = ME_NOTFOUND;
    HRESULT hr;
    {
        std::lock_guard hold(m_lock);
        // Rebuild and search share one hold of the lock, so the index found belongs to the graph
        // just built. Later the path count is read again for each step, as the graph may have
        // shrunk in between.
        hr = OnRebuild();
        if (SUCCEEDED(hr)) {
            wanted = InCommonTicks(asked) << CKQTime(Offset());
            next = FindGraphPath(wanted);
        }
    }
    if (Interrupted(param))
        return KQ_E_GRAPH_INTERRUPTED;
    if (FAILED(hr))
        return hr;
    if (next == ME_NOTFOUND)
        return S_FALSE;
    HRESULT answer = S_FALSE;
    bool answered = false;
    while (!answered) {
        MEPath path;
        {
            std::lock_guard hold(m_lock);
            if (next >= GetNumGraphPaths())
                break;
            path = GetGraphPath(next++);
        }
        if (!path.GetTimeSpan().Overlap(wanted))
            break;
        for (ULONG o = 0; o < path.GetNumOutputs(); ++o) {
            if (Interrupted(param))
                return KQ_E_GRAPH_INTERRUPTED;
            // The child is asked only about the stretch in which this path is visible, in inner
            // time but in the requester's format.
            param->tsSpan = InFormatOf(asked, wanted & path.GetTimeSpan());
            auto* output = static_cast<IKQRequestData*>(path.GetOutput(o, IID_IKQRequestData));
            hr = output->RequestData(nullptr, param, data);
            if (FAILED(hr))
                return hr;
            if (hr == S_OK && data->pUnkResult) {
                answer = S_OK;
                answered = true;
                break;
            }
        }
    }
    const GUID& kind = param->idRequest;
    // An invalidation or a cache flush leaves the synchronising to a later request. For the other
    // kinds a failed synchronisation overrides an answer already found, and its result is
    // released.
    if (kind != KQREQUEST_MEInvalidate && kind != KQREQUEST_MEFlushExprCache) {
        hr = OnSynchronize();
        if (FAILED(hr)) {
            ReleaseResult(data);
            answer = hr;
        }
    }
    return answer;
}

HRESULT MEOper::OnRequestObject(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // Read before the synchronisation, so an invalidation arriving during it also counts and stops
    // the loop below.
    const LONG counter = m_changeCounter.load();
    HRESULT hr = OnSynchronize();
    if (FAILED(hr))
        return hr;
    const CKQTimeSpan asked(param->tsSpan);
    CKQTimeSpan wanted;
    ULONG next;
    {
        std::lock_guard hold(m_lock);
        wanted = InCommonTicks(asked) << CKQTime(Offset());
        next = FindGraphPath(wanted);
    }
    if (next == ME_NOTFOUND)
        return S_FALSE;
    // Results are joined in two steps: outputs visible in the same stretch are merged, and the
    // stretches are then concatenated in path order. For a request of 0 to 10 over paths 0 to 4
    // and 4 to 10, two merged results are joined into one. A stretch without a result is left out,
    // and a single stretch never needs the concatenate face.
    ComPtr<IUnknown> overall;
    bool interrupted = false;
    for (;;) {
        MEPath path;
        {
            std::lock_guard hold(m_lock);
            if (m_changeCounter.load() != counter) {
                interrupted = true;
                break;
            }
            if (next >= GetNumGraphPaths())
                break;
            path = GetGraphPath(next++);
        }
        if (!path.GetTimeSpan().Overlap(wanted))
            break;
        ComPtr<IUnknown> pathResult;
        for (ULONG o = 0; o < path.GetNumOutputs(); ++o) {
            param->tsSpan = InFormatOf(asked, wanted & path.GetTimeSpan());
            // The child answers into a copy, so data keeps a null result until everything has
            // succeeded. The part is adopted before hr is tested, so it is released even when a
            // child returns a failure along with a result.
            tagKQGRAPHDATA local = *data;
            local.pUnkResult = nullptr;
            auto* output = static_cast<IKQRequestData*>(path.GetOutput(o, IID_IKQRequestData));
            hr = output->RequestData(nullptr, param, &local);
            ComPtr<IUnknown> part(local.pUnkResult, false);
            if (FAILED(hr))
                return hr;
            if (!part)
                continue;
            if (!pathResult) {
                pathResult = part;
                continue;
            }
            // Without a merge face the first result of the stretch stands.
            if (auto merge = Face<IMFMergeData>(pathResult.get(), IID_IMFMergeData)) {
                ComPtr<IUnknown> merged;
                hr = merge->Merge(part.get(), merged.put());
                if (FAILED(hr))
                    return hr;
                pathResult = merged;
            }
        }
        if (!pathResult)
            continue;
        if (!overall) {
            overall = pathResult;
            continue;
        }
        ComPtr<IMFConcatenateData> concatenate;
        hr = overall->QueryInterface(IID_IMFConcatenateData, concatenate.put_void());
        if (FAILED(hr))
            return hr;
        ComPtr<IUnknown> joined;
        hr = concatenate->Concatenate(pathResult.get(), joined.put());
        if (FAILED(hr))
            return hr;
        overall = joined;
    }
    if (interrupted)
        return KQ_E_GRAPH_INTERRUPTED;
    // Hands the reference held by overall to the requester. A failure or an interruption returns
    // before this, and the smart pointers then drop the partial results.
    data->pUnkResult = overall.detach();
    return data->pUnkResult ? S_OK : S_FALSE;
}

// Answers for one path only, so the span in param comes back shortened to the part the answer
// holds for and the requester has to ask again for the rest. With wanted 0 to 10 and a first path
// at 3 to 8, the first answer is S_FALSE for 0 to 3.
HRESULT MEOper::OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    const CKQTimeSpan asked(param->tsSpan);
    CKQTimeSpan wanted;
    CKQTimeRegn stale;
    double offset;
    {
        std::lock_guard hold(m_lock);
        // The offset is read once and used for both directions, so a start changed during the
        // request can't shift the answer by a different amount than the question.
        offset = Offset();
        wanted = InCommonTicks(asked) << CKQTime(offset);
        stale = m_staleExpressions;
        stale &= wanted;
    }
    // Stale caches in the requested span are flushed before anything is evaluated. The lock is
    // free here, and the spans are shifted back to outer time for the call.
    for (int i = 0; i < stale.GetNumSpans(); ++i) {
        if (FAILED(KQFlushStaleExprCaches(Identity(), stale.GetTimeSpan(i) >> CKQTime(offset))))
            return KQ_E_GRAPH_INTERRUPTED;
    }
    const LONG counter = m_changeCounter.load();
    HRESULT hr = OnSynchronize();
    if (FAILED(hr))
        return hr;
    MEPath path;
    {
        std::lock_guard hold(m_lock);
        ULONG i = FindGraphPath(wanted);
        if (i == ME_NOTFOUND)
            return S_FALSE;
        path = GetGraphPath(i);
    }
    const CKQTimeSpan pathSpan = InCommonTicks(path.GetTimeSpan());
    if (wanted.GetStart() < pathSpan.GetStart()) {
        // The time before the first visible path has no expression.
        param->tsSpan = InFormatOf(asked, CKQTimeSpan(wanted.GetStart(), pathSpan.GetStart()));
        hr = S_FALSE;
    } else {
        wanted = wanted & pathSpan;
        hr = S_FALSE;
        for (ULONG o = 0; o < path.GetNumOutputs(); ++o) {
            param->tsSpan = InFormatOf(asked, wanted);
            // Cleared before each output, so a bit left from one output isn't taken for the answer
            // of the next.
            param->dwFlags &= ~kFlagExpressionCached;
            auto* output = static_cast<IKQRequestData*>(path.GetOutput(o, IID_IKQRequestData));
            hr = output->RequestData(nullptr, param, data);
            // Tested before hr: once the graph has been invalidated, neither the expression nor a
            // refusal can be relied on.
            if (m_changeCounter.load() != counter) {
                ReleaseResult(data);
                return KQ_E_GRAPH_INTERRUPTED;
            }
            if (hr == S_OK || FAILED(hr))
                break;
            // An output that answers S_FALSE may have shortened the span for which that holds, and
            // the next output is asked only about that part. If the first of two outputs turns 3
            // to 8 into 3 to 6, the second is asked about 3 to 6.
            wanted = InCommonTicks(CKQTimeSpan(param->tsSpan));
        }
        if (FAILED(hr))
            return hr;
    }
    const CKQTimeSpan got = InCommonTicks(CKQTimeSpan(param->tsSpan));
    // The span that comes back must be non-empty and lie within what was asked. For wanted 3 to 8,
    // an answer of 4 to 6 is taken, while 2 to 5 or 6 to 9 is dropped as an interruption.
    if (got.GetStart() < wanted.GetStart() || got.GetStart() >= wanted.GetStop() || got.GetStop() <= wanted.GetStart() ||
        got.GetStop() > wanted.GetStop() || got.IsEmpty()) {
        ReleaseResult(data);
        return KQ_E_GRAPH_INTERRUPTED;
    }
    {
        std::lock_guard hold(m_lock);
        // A notification may have marked the span stale while the child was working; its
        // expression would then be out of date on arrival.
        if (m_staleExpressions.Overlap(wanted)) {
            ReleaseResult(data);
            return KQ_E_GRAPH_INTERRUPTED;
        }
    }
    param->tsSpan = InFormatOf(asked, got >> CKQTime(offset));
    return data->pUnkResult ? S_OK : S_FALSE;
}

HRESULT MEOper::OnFlushExprCache(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    CKQTimeRegn flushed;
    {
        std::lock_guard hold(m_lock);
        const CKQTimeSpan wanted = InCommonTicks(CKQTimeSpan(param->tsSpan)) << CKQTime(Offset());
        flushed = m_staleExpressions;
        flushed &= wanted;
        // The region is taken out before the children are asked. A stale notification arriving
        // during the flush is added afresh and survives, where clearing at the end would lose it.
        // If the flush fails, what was taken out is put back.
        m_staleExpressions -= wanted;
    }
    // Nothing stale in the span means no child has to be asked.
    if (flushed.IsEmpty())
        return S_OK;
    HRESULT hr = OnRequest(param, data);
    if (FAILED(hr)) {
        std::lock_guard hold(m_lock);
        m_staleExpressions |= flushed;
    }
    return hr;
}

// ---- output aliases ----

HRESULT MEOper::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = OnSynchronize();
    if (FAILED(hr))
        return hr;
    std::unique_lock hold(m_lock);
    const ULONG stamp = m_rebuildStamp.load();
    // The lock was free between the synchronisation and here, so another thread may have changed
    // the graph already. The stamp has just been read, so what counts is a pending rebuild or a
    // dirty container.
    if (NeedSynchronizationSince(stamp))
        return KQ_E_GRAPH_INTERRUPTED;
    ComPtr<CKQEnumDataAliases> result(new (std::nothrow) CKQEnumDataAliases, false);
    if (!result)
        return E_OUTOFMEMORY;
    const double offset = Offset();
    const CKQSpan inner = span << offset;
    const CKQTimeSpan innerSpan = Inner(inner);

    // One entry for each distinct output, with the inner-time region in which it is visible. An
    // output that appears in several paths is thereby asked once, for all its stretches together.
    struct Ask {
        ComPtr<IUnknown> output;
        CKQRegion region;
        bool done = false;
    };
    std::vector<Ask> asks;
    auto find = [&asks](IUnknown* output) -> Ask* {
        for (auto& ask : asks)
            if (ask.output.get() == output)
                return &ask;
        return nullptr;
    };
    const ULONG found = FindGraphPath(innerSpan);
    ULONG first = found;
    for (ULONG p = found; p != ME_NOTFOUND && p < GetNumGraphPaths(); ++p) {
        const MEPath& path = GetGraphPath(p);
        if (!(path.GetTimeSpan().GetStart() < innerSpan.GetStop()))
            break;
        const CKQSpan reached = inner & Seconds(path.GetTimeSpan());
        for (ULONG o = 0; o < path.GetNumOutputs(); ++o) {
            IUnknown* output = path.GetOutput(o, IID_IUnknown);
            Ask* ask = find(output);
            if (!ask) {
                // Adding to the vector can move its elements, so pointers from earlier calls of
                // find are void after this. The second pass adds nothing and can keep its pointers
                // across the unlock.
                asks.push_back({ComPtr<IUnknown>(output), CKQRegion(), false});
                ask = &asks.back();
                ComPtr<IUnknown> node;
                // Moves the starting point back to the path where the output's node begins. The
                // second pass then takes the outputs in the order they appear from there, so their
                // order doesn't depend on where the requested span happens to start.
                if (first != 0 && KQGetNodeFromPort(output, IID_IUnknown, node.put()) == S_OK) {
                    ULONG from = FindGraphPath(m_container.GetNodeSpan(node.get()));
                    if (from < first)
                        first = from;
                }
            }
            if (reached.IsNotEmpty())
                ask->region |= reached;
        }
    }
    CKQRegion covered;
    size_t left = asks.size();
    for (ULONG p = first; left && p != ME_NOTFOUND && p < GetNumGraphPaths(); ++p) {
        // Copied rather than referred to, because the lock is given up inside the loop.
        const MEPath path = GetGraphPath(p);
        for (ULONG o = 0; o < path.GetNumOutputs() && left; ++o) {
            Ask* ask = find(path.GetOutput(o, IID_IUnknown));
            if (!ask || ask->done)
                continue;
            ask->done = true;
            --left;
            const CKQRegion region = ask->region;
            MEOutRecord* record = m_container.GetOutRecord(ask->output.get());
            // A path names an output the container has no record of, so the paths don't match the
            // records. Marking layer 0 dirty makes the next OnRebuild work them out again, and the
            // requester can then retry.
            if (!record) {
                m_container.SetDirtyInfo(0, CKQTimeSpan::Days);
                return KQ_E_GRAPH_INTERRUPTED;
            }
            MEOutputDataAliases tracker = record->GetAbstractedOutputAliases();
            CKQDataAliasArray aliases;
            // The output is asked with the lock free, one call for each separate stretch, and the
            // aliases gather in one array. The region was copied beforehand, and the stamp test
            // after relocking decides whether the answers may still be used.
            hold.unlock();
            for (unsigned s = 0; s < region.GetNumSpans() && SUCCEEDED(hr); ++s)
                hr = tracker.GetOutputAliases(region.GetSpan(s), aliases);
            hold.lock();
            if (FAILED(hr))
                return hr;
            if (NeedSynchronizationSince(stamp))
                return KQ_E_GRAPH_INTERRUPTED;
            if ((record = m_container.GetOutRecord(ask->output.get())) != nullptr)
                record->SetAbstractedOutputAliases(tracker);
            aliases.OffsetAliases(offset);
            // What the output covers is measured in outer time, where the
            // aliases now are.
            CKQRegion got;
            if (region.IsNotEmpty())
                aliases.GetAliasesRgn(region.GetBoundingSpan() >> offset, got);
            // Aliases that overlap in time with those already gathered can't just be appended:
            // they are correlated, and the combined set replaces the earlier content of result.
            // Outputs that don't overlap are appended. covered is kept in outer time for this
            // comparison.
            if (got.IsNotEmpty() && covered.Overlap(got)) {
                CKQDataAliasArray combined;
                CKQDataAliasCorrelator::CorrelateOutputAliases(span, aliases, *result, 3, combined);
                result->RemoveAllAliases();
                hr = result->AddAliases(combined);
            } else {
                hr = result->AddAliases(aliases);
            }
            if (FAILED(hr))
                return hr;
            covered |= got;
        }
    }
    *out = static_cast<IKQEnumGraphDataAliases*>(result.detach());
    return S_OK;
}
