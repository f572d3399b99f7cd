/*
 * Builds and keeps the playlists: each request becomes a graph of ExecNode objects, stored as an
 * entry sorted by start, and one entry at a time is wired to the output. AddEntry resets the
 * counters, walks the expression tree through BuildExpression, wires the result to the output once
 * to verify it, unwires it and either stores the entry or, in a check, throws it away.
 * ActivateEntryAt later finds the entry for a time and connects it for real. Starts and lengths
 * are halved wherever frames are needed. Anything that changes or deletes entries first calls
 * ReleaseCurrentGraph, because m_currentEntry points into the lists.
 */
#include "streams/playlist_mgr.h"

#include "split_node.h"
#include "streams/stream_manager.h"

#include <fennix/debug_log.h>

#include <kestral/pixel_format.h>

#include <pendra/expression_exposure.h>
#include <platform/debug_output.h>
#include <platform/file.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fennix {
namespace {

constexpr DWORD kPlTraceAddEntry = 0x4003;
constexpr DWORD kPlTraceSource = 0x4004;
constexpr DWORD kPlTraceNoClip = 0x4005;
constexpr DWORD kPlTraceFiller = 0x4006;
constexpr DWORD kPlTraceEffect = 0x4007;
constexpr DWORD kPlTraceExpression = 0x4008;
// Destructors log with this value plus one, so the next number must stay free: 0x400D is followed
// by 0x400E for the entry, and 0x400F by 0x4010 for the manager.
constexpr DWORD kPlTraceEntry = 0x400D;
constexpr DWORD kPlTraceManager = 0x400F;
constexpr DWORD kPlTraceInvalidPlaylist = 0x4018;
// The top bit is set, so as an HRESULT this counts as a failure; BuildSource has to compare
// against it before its general FAILED test.
constexpr DWORD kPlNoAlphaFile = static_cast<HRESULT>(0xD62E3419);
// Equals the number of bits in the DWORD masks that hold one bit per input, so a shift by an input
// index stays below 32.
constexpr ULONG kPlMaxEffectInputs = 32;
// Added to whatever the owner reports, so that a stored value of 0 can only mean that the owner
// has not been asked yet.
constexpr DWORD kPlRtShown = 0x1;
constexpr DWORD kPlRtNoRealTime = 0x4;
constexpr DWORD kPlRtEffects = 0x2 | 0x8;
constexpr DWORD kPlOutputNoEffects = 0x1000;

// The dumps of both kinds share one counter.
std::atomic<ULONG> g_playlistDumps{0};

// The expression face and its type record of an object.
HRESULT ExpressionTypeOf(IKQExpression* expression, tagKQExprType** type)
{
    *type = nullptr;
    // A successful call that yields no record is treated as a failure too, so callers may
    // dereference the type after checking the result alone.
    if (!expression || FAILED(expression->GetType(type)) || !*type)
        return E_FAIL;
    return S_OK;
}

// A null expression or a failed query counts as no children, which makes callers treat the
// expression as a leaf.
ULONG ExpressionChildren(IKQExpression* expression)
{
    ULONG count = 0;
    if (!expression || FAILED(expression->GetNum(&count)))
        return 0;
    return count;
}

// The caller owns the returned reference and must release it; null means that the child could not
// be fetched.
IKQExpression* ExpressionChild(IKQExpression* expression, ULONG index)
{
    IKQExpression* child = nullptr;
    if (FAILED(expression->GetAt(index, &child)))
        return nullptr;
    return child;
}

// The leaf kind of a type identifier, 0 for an effect and -1 for none known.
LONG PlaylistLeafKind(const GUID& type)
{
    if (type == KQEXPR_CacheRead)
        return kSourceMedia;
    // Shares its kind with KQEXPR_StoreSource; BuildLeaf keeps the two apart by passing -1 as the
    // request value for this one.
    if (type == KQEXPR_StreamReaderSource)
        return kSourceStore;
    if (type == KQEXPR_StreamReaderSource3)
        return kSourceStreamReader3;
    if (type == KQEXPR_StoreSource)
        return kSourceStore;
    if (type == KQEXPR_Source)
        return 0;
    return -1;
}

bool IsEffectExpression(const tagKQExprType& type)
{
    return type.ulClass >= 1 && type.ulClass <= 3;
}

// The results of two inputs of one effect.
HRESULT CombineBuildResults(HRESULT current, HRESULT next)
{
    // The order of the tests is the ranking: filler beats several JFIF, which beats a real-time
    // effect paired with S_OK. For example, a real-time effect and S_OK give the real-time effect,
    // while adding a filler input turns the whole into a filler.
    if (current == kPlaylistFiller || next == kPlaylistFiller)
        return kPlaylistFiller;
    if (current == kPlaylistSeveralJfif || next == kPlaylistSeveralJfif)
        return kPlaylistSeveralJfif;
    if ((current == kPlaylistRealTimeEffect && next == S_OK) || (next == kPlaylistRealTimeEffect && current == S_OK))
        return kPlaylistRealTimeEffect;
    return next;
}

// A negative limit means unlimited. The limit itself is still allowed: with a limit of 2, a count
// of 2 passes and 3 does not.
bool WithinLimit(ULONG count, LONG limit)
{
    return limit < 0 || count <= static_cast<ULONG>(limit);
}

// Every node under the root, inputs before the node, each once; a split
// node's further outputs stand for the split node, which owns them.
void CollectEntryNodes(ExecNode* node, const std::map<ExecNode*, ExecNode*>& outputs, std::set<ExecNode*>& seen,
                       ExecNodeVector& out)
{
    // Replaced before the seen test, so that two consumers reading different outputs of one split
    // node lead to a single visit and a single entry in the list.
    if (const auto it = outputs.find(node); it != outputs.end())
        node = it->second;
    // Marked as seen before the inputs are walked, so a node reached by two paths is listed once
    // and its inputs are not walked again.
    if (!node || !seen.insert(node).second)
        return;
    for (ULONG i = 0; i < node->MaxInputs(); ++i)
        CollectEntryNodes(node->InputNode(static_cast<int>(i)), outputs, seen, out);
    out.push_back(node);
}

} // namespace

// ---- entries ----

CFENNIXPlaylistEntry::CFENNIXPlaylistEntry(int64_t start, int64_t length) : m_start(start), m_length(length)
{
    CFENNIXDebugLog::Instance().AddEvent(kPlTraceEntry | kEventBegin, 0, this);
    CFENNIXDebugLog::Instance().AddEvent(kPlTraceEntry | kEventEnd, 0, this);
}

CFENNIXPlaylistEntry::~CFENNIXPlaylistEntry()
{
    CFENNIXLogScope scope(kPlTraceEntry + 1, static_cast<LONG>(m_nodes.size()), this);
    Reset();
}

// Takes over one reference per node in the list, which Reset later releases. The root is kept as a
// plain pointer with no reference of its own, so it relies on the list to keep it alive.
void CFENNIXPlaylistEntry::Adopt(ExecNode* root, ExecNodeVector nodes)
{
    m_root = root;
    m_nodes = std::move(nodes);
}

void CFENNIXPlaylistEntry::Reset()
{
    // Unwired first, so that no node points at one already let go.
    for (ExecNode* node : m_nodes)
        for (ULONG i = 0; i < node->MaxInputs(); ++i)
            node->DisconnectAtInput(static_cast<int>(i));
    // Has to come after the unwiring, when the consumers have let go of the split outputs, and
    // before the releases, while the split nodes are still held.
    for (ExecNode* node : m_nodes)
        if (auto* split = static_cast<SplitNode*>(node->ClassCast(CLSID_SplitNode)))
            split->RemoveUnusedOutputs();
    for (ExecNode* node : m_nodes)
        node->Release();
    m_nodes.clear();
    m_root = nullptr;
    // Leaves -1 in both fields, so a reset entry no longer carries the range it had.
    m_start = m_length = -1;
}

// ---- parsed expressions ----

CParsedExpressions::~CParsedExpressions()
{
    Clear();
}

// Matches by pointer or by content, so two separate expression objects that describe the same
// thing share one node.
CParsedExpressions::Row* CParsedExpressions::Find(IKQExpression* expression)
{
    for (Row& row : m_rows)
        if (row.expression == expression || AreSameExpressions(row.expression, expression))
            return &row;
    return nullptr;
}

// Each row holds its own references to the expression and the node, apart from the one the build's
// node list holds. Forget and Clear give them back.
HRESULT CParsedExpressions::Remember(IKQExpression* expression, ExecNode* node, bool alpha)
{
    if (!expression || !node)
        return E_POINTER;
    expression->AddRef();
    node->AddRef();
    m_rows.push_back(Row{expression, node, alpha});
    return S_OK;
}

// Drops the rows of the whole subtree, children first, because the inputs must be built again
// along with their parent. The nodes themselves survive in the build's list. The caller must hold
// its own reference to the expression, since the row's is released while the loop still compares
// against it.
void CParsedExpressions::Forget(IKQExpression* expression)
{
    if (!expression)
        return;
    for (ULONG i = 0, n = ExpressionChildren(expression); i < n; ++i)
        if (IKQExpression* child = ExpressionChild(expression, i)) {
            Forget(child);
            child->Release();
        }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it->expression == expression || AreSameExpressions(it->expression, expression)) {
            it->expression->Release();
            it->node->Release();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}

// Has three successful outcomes: S_FALSE when the expression was not built yet, kPlaylistFiller
// when it was built without the alpha now needed, and S_OK with a split node to read from. The
// returned pointer carries no extra reference. The first reuse inserts the split node and later
// reuses find it in the row.
HRESULT CParsedExpressions::GetSplitNode(IKQExpression* expression, bool needAlpha, ExecNode** node,
                                         ExecNodeVector* made)
{
    *node = nullptr;
    Row* row = Find(expression);
    if (!row)
        return S_FALSE;
    // The test is one-way: a node built with alpha also serves a use that needs none.
    if (needAlpha && !row->alpha)
        return kPlaylistFiller;
    if (row->node->ClassCast(CLSID_SplitNode)) {
        *node = row->node;
        return S_OK;
    }
    // The node feeds one consumer so far: a split node goes between them.
    ExecNode* shared = row->node;
    ExecNode* consumer = shared->OutputNode();
    const LONG port = shared->OutputNodePort();
    // A remembered node must already be wired to its consumer when it is asked for again.
    // BuildExpression ensures this by connecting each child before it builds the next.
    if (!consumer)
        return E_UNEXPECTED;
    auto* split = new (std::nothrow) SplitNode;
    if (!split)
        return E_OUTOFMEMORY;
    // For an effect that reads A at inputs 0 and 1, the second request finds A wired to input 0.
    // That link is cut, A feeds the split node, and output 0 of the split node feeds input 0; the
    // caller then wires input 1.
    consumer->DisconnectAtInput(port);
    HRESULT hr = Connect(shared, split, 0);
    if (SUCCEEDED(hr))
        hr = split->Connect(0, consumer, port);
    if (FAILED(hr)) {
        split->Release();
        return hr;
    }
    // The new object's first reference goes to the build's list, and the AddRef below supplies the
    // one for the row. The row then gives up the shared node, which the build's list still holds.
    made->push_back(split);
    split->AddRef();
    row->node->Release();
    row->node = split;
    *node = split;
    return S_OK;
}

void CParsedExpressions::Clear()
{
    for (Row& row : m_rows) {
        row.expression->Release();
        row.node->Release();
    }
    m_rows.clear();
}

// ---- the manager ----

CFENNIXPlaylistMgr::CFENNIXPlaylistMgr(CFENNIXPlaylistOwner* owner) : m_owner(owner)
{
    CFENNIXLogScope scope(kPlTraceManager, 0, this);
}

// Clear calls into the stream manager and the owner, so both must still be usable when the manager
// is destroyed.
CFENNIXPlaylistMgr::~CFENNIXPlaylistMgr()
{
    CFENNIXLogScope scope(kPlTraceManager + 1, 0, this);
    Clear();
}

HRESULT CFENNIXPlaylistMgr::Init(CFENNIXStreamMngr* streams)
{
    m_streams = streams;
    return S_OK;
}

// The first format describes the sources and sets the output limits, the second is the output
// format. Existing entries are not rebuilt.
HRESULT CFENNIXPlaylistMgr::SetVideoFormats(const tagKQHwVideoStorageFormat* first,
                                            const tagKQHwVideoStorageFormat* second)
{
    if (!first || !second)
        return E_POINTER;
    m_outputFormat = second->format;
    m_sourceFormat = first->format;
    if (m_streams)
        m_streams->MarkAllUncommitted();
    // Zero makes the next AddEntry ask the owner again for its effect support.
    m_rtSupport = 0;
    // -1 stands for no limit and stays in force if the owner leaves the values untouched.
    LONG streams = -1;
    LONG alpha = -1;
    const HRESULT hr = m_owner ? m_owner->GetOutputStreamLimits(*first, &streams, &alpha) : E_POINTER;
    m_outputStreamLimit = streams;
    m_outputAlphaLimit = alpha;
    return hr;
}

HRESULT CFENNIXPlaylistMgr::SelectPlaylist(ULONG index)
{
    if (index >= kPlaylistCount)
        return E_INVALIDARG;
    // The current entry belongs to the list being left, so its graph is taken off the output
    // before the index changes. The hint is an index into that list too and starts over.
    ReleaseCurrentGraph();
    m_current = index;
    m_hint = 0;
    return S_OK;
}

// Runs at the start of each AddEntry, so the limits are applied to one entry at a time and not to
// the whole playlist.
void CFENNIXPlaylistMgr::ResetCounters()
{
    // One slot per store plus a last one for media that no store holds: with 4 stores there are 5
    // slots, and index 4 is the shared one. Without an owner just that last slot remains.
    const ULONG slots = (m_owner ? m_owner->StoreRows() : 0) + 1;
    m_streamCounts.assign(slots, 0);
    m_alphaCounts.assign(slots, 0);
    m_jfif = m_avcIntra = m_effects = m_sources = 0;
}

// Keeps two values apart: hr says whether the build worked, and result is what a successful caller
// gets back, such as S_OK or kPlaylistFiller. With checkOnly set the same path runs, but its
// sources go to the scratch row and no entry is stored.
HRESULT CFENNIXPlaylistMgr::AddEntry(BOOL checkOnly, ULONG playlist, const Request& request, BOOL noRealTime)
{
    CFENNIXLogScope scope(kPlTraceAddEntry, request.type, this);
    if (!m_owner)
        return E_POINTER;
    if (playlist >= kPlaylistCount)
        return E_INVALIDARG;
    tagKQHwVideoStorageFormat output{};
    HRESULT hr = m_owner->GetOutputFormat(&output);
    if (FAILED(hr))
        return hr;
    ResetCounters();
    platform::ComPtr<IKQExpression> expression;
    tagKQExprType* type = nullptr;
    if (request.expression) {
        if (FAILED(request.expression->QueryInterface(IID_IKQExpression, expression.put_void())) || !expression ||
            FAILED(ExpressionTypeOf(expression.get(), &type)))
            return E_FAIL;
    }
    // Asked once and kept until SetVideoFormats, RemoveEntries or Clear puts it back to 0.
    if (m_rtSupport == 0) {
        DWORD flags = 0;
        m_owner->GetRTFXSupport(&flags);
        m_rtSupport = flags | kPlRtShown;
    }
    Build build;
    build.check = checkOnly != FALSE;
    build.playlist = playlist;
    build.start = request.start;
    build.length = request.length;
    // Works on a copy, since noRealTime applies to this request alone and BuildEffect narrows the
    // flags further as it creates effects.
    build.rtFlags = m_rtSupport & ~(noRealTime ? kPlRtNoRealTime : 0u);

    ExecNode* root = nullptr;
    HRESULT result = S_OK;
    switch (request.type) {
    case 0:
    case 4:
        // A check has nothing to build here, as the answer is a filler in either case.
        if (!build.check)
            hr = BuildFiller(build, expression.get(), &root);
        result = kPlaylistFiller;
        break;
    case 1:
    case 2:
    case 3:
    case 7: {
        const bool effect =
            type && (IsEffectExpression(*type) || (type->ulClass == 0 && type->idType == KQEXPR_Source));
        // An effect is refused without a lower HAL, when the output format carries the no-effects
        // attribute, or for type 7 when the owner does not allow it there.
        const bool refused = effect && (!m_owner->HasLowerHal() || (output.format.dwAttributes & kPlOutputNoEffects) ||
                                        (request.type == 7 && !m_owner->AllowsTypeSevenEffects()));
        // Outside a check a refused effect ends here before any node is made. In a check the
        // expression is still walked, so that errors in its sources are reported, and the result
        // is set to filler afterwards.
        if (refused && !build.check) {
            result = kPlaylistFiller;
            hr = kPlaylistOverLimits;
            break;
        }
        if (!expression) {
            hr = E_POINTER;
            break;
        }
        Input input;
        hr = BuildExpression(build, expression.get(), input, &root);
        if (SUCCEEDED(hr)) {
            // The build's running result covers what BuildEffect noted on the way and the returned
            // one covers the inputs; the stronger of the two is kept.
            result = CombineBuildResults(build.running, hr);
            hr = S_OK;
        }
        if (refused)
            result = kPlaylistFiller;
        if (SUCCEEDED(hr) && result == kPlaylistFiller && !build.check)
            hr = kPlaylistOverLimits;
        break;
    }
    case 5:
        if (!build.check) {
            CFENNIXLogScope noClip(kPlTraceNoClip, 0, this);
            FENNIXSourceRequest source;
            source.kind = kSourceNoClip;
            source.start = request.start;
            source.length = request.length;
            hr = BuildSource(build, source, &root);
        }
        result = S_OK;
        break;
    case 8:
        hr = m_owner->GetGraphObject(&root);
        // The returned reference joins the build's list, so this root is released or handed to the
        // entry like a built node.
        if (SUCCEEDED(hr) && root)
            build.made.push_back(root);
        break;
    case 9: {
        CFENNIXLogScope invalid(kPlTraceInvalidPlaylist, 0, this);
        FENNIXSourceRequest source;
        source.kind = kSourceInvalidPlaylist;
        source.start = request.start;
        source.length = request.length;
        hr = BuildSource(build, source, &root);
        break;
    }
    default:
        hr = E_INVALIDARG;
        break;
    }

    // A check that ends in S_OK or a filler needs no wiring. One whose effects were built carries
    // kPlaylistSeveralJfif from BuildEffect and so goes on to the connection and CheckChain below.
    if (SUCCEEDED(hr) && build.check && (result == S_OK || result == kPlaylistFiller)) {
        ForgetBuild(build);
        ClearScratchRow();
        return result;
    }
    if (FAILED(hr) || !root) {
        // Nodes made before the build stopped are still in the build's list, which is why the
        // build methods can return early without cleaning up.
        ForgetBuild(build);
        return FAILED(hr) ? hr : result;
    }

    // The entry: the root reaches the output through the converters the graph control puts in.
    ReleaseCurrentGraph();
    bool connected = false;
    // The length is rounded up to an even number so that it covers whole frames: 5 becomes 6, and
    // 6 stays 6.
    auto* entry = new (std::nothrow) CFENNIXPlaylistEntry(request.start, (request.length + 1) / 2 * 2);
    if (!entry)
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = m_owner->RunNodeGraph(&root);
    if (SUCCEEDED(hr)) {
        RegisterResources(root);
        // Collected here for the connection call and again afterwards, because connecting can put
        // converters into the graph that the entry must hold as well.
        ExecNodeVector chain;
        std::set<ExecNode*> seen;
        CollectEntryNodes(root, build.splitOutputs, seen, chain);
        hr = m_owner->ConnectOutputNode(root, chain);
        connected = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr))
        hr = root->PostConnectAll();
    if (SUCCEEDED(hr)) {
        // Start and length are halved into frames. Exceeding the limits fails a real add, but in a
        // check it is let through and the result of the build is returned.
        const HRESULT checked = m_owner->CheckChain(root, m_sourceFormat, request.start / 2, request.length / 2);
        if (checked == kPlaylistOverLimits && !build.check)
            hr = checked;
        else if (FAILED(checked) && checked != kPlaylistOverLimits)
            hr = checked;
    }
    if (SUCCEEDED(hr)) {
        // The entry holds every node once: the build's and the converters the output needed.
        ExecNodeVector nodes;
        std::set<ExecNode*> seen;
        CollectEntryNodes(root, build.splitOutputs, seen, nodes);
        // Evens out the references: a built node passes on the one from the build's list, a node
        // found only by walking the graph gets a new one, and a built node outside the graph is
        // released. After this the entry owns exactly one reference for each node.
        for (ExecNode* node : nodes)
            if (std::find(build.made.begin(), build.made.end(), node) == build.made.end())
                node->AddRef();
        for (ExecNode* node : build.made)
            if (!seen.count(node))
                node->Release(); // built but left out of the graph
        // Emptied because its references now belong to the entry; otherwise ForgetBuild would
        // release them a second time.
        build.made.clear();
        OrderByLatency(nodes);
        entry->Adopt(root, std::move(nodes));
    }
    // The wiring was a trial. The entry is taken off the output whether or not it passed, and
    // ActivateEntryAt connects it when its time comes.
    if (connected)
        m_owner->DisconnectOutputNode();
    if (FAILED(hr)) {
        delete entry;
        ForgetBuild(build);
        return hr;
    }
    build.parsed.Clear();
    if (build.check) {
        // The nodes go first and the scratch segments after them, so no node is left reading a
        // segment that was removed.
        delete entry;
        ClearScratchRow();
        return result;
    }
    auto& list = m_playlists[playlist];
    // Adding in time order appends without a search. With starts 0, 10 and 20, a new entry at 20
    // goes to the end, while one at 10 goes in front of the existing 10.
    auto at = list.end();
    if (!list.empty() && entry->Start() < list.back()->Start())
        at = std::lower_bound(list.begin(), list.end(), entry->Start(),
                              [](const CFENNIXPlaylistEntry* e, int64_t start) { return e->Start() < start; });
    at = list.insert(at, entry);
    if (request.type == 5) {
        m_lastNoClipPlaylist = static_cast<LONG>(playlist);
        m_lastNoClipIndex = static_cast<LONG>(at - list.begin());
    }
    const bool wide = m_sourceFormat.dwWidth > 2048 ||
                      static_cast<int>(vemtGetChannelTypeFromFormat(m_sourceFormat.idImageFormat)) == 64;
    // The sources counted by BuildLeaf come on top of the base. Types 5 and 9 call BuildSource
    // directly and are not in that count, hence the extra one. Two sources without a lower HAL in
    // a narrow format need 7 + 2 + 0 = 9, and a type 5 entry in a wide one needs 5 + 0 + 1 = 6.
    const ULONG base = (m_owner->HasLowerHal() || wide) ? 5 : 7;
    const ULONG added = request.type == 5 || request.type == 9 ? 1 : 0;
    m_owner->RequireSequenceBuffers(base + m_sources + added);
    return result;
}

// Covers the full range of the row, so that nothing from this check is still there when the next
// one builds its sources.
void CFENNIXPlaylistMgr::ClearScratchRow()
{
    // A check keeps nothing: the segments its sources added went to the scratch row.
    if (!m_streams)
        return;
    m_streams->CommitSegments();
    m_streams->RemoveRange(kStreamScratchRow, kAllRowsStart, kAllRowsLength);
    m_streams->CommitSegments();
}

void CFENNIXPlaylistMgr::ForgetBuild(Build& build)
{
    build.parsed.Clear();
    // Unwired before any goes, as an entry's are.
    CFENNIXPlaylistEntry scratch(0, 0);
    // The temporary entry takes over the references and its destructor does the unwiring and
    // releasing. The clear after the move puts the list into a known empty state.
    scratch.Adopt(nullptr, std::move(build.made));
    build.made.clear();
}

// Recursive. A shared expression is reused, a leaf goes to BuildLeaf, and an effect is created
// before its inputs because only the effect can say which of them must carry alpha. Every node
// made on the way is in the build's list, so the returned pointer is borrowed.
HRESULT CFENNIXPlaylistMgr::BuildExpression(Build& build, IKQExpression* expression, Input& input, ExecNode** node)
{
    CFENNIXLogScope scope(kPlTraceExpression, 0, this);
    *node = nullptr;
    if (!expression)
        return E_POINTER;
    ExecNode* shared = nullptr;
    HRESULT hr = build.parsed.GetSplitNode(expression, input.wantsAlpha, &shared, &build.made);
    if (FAILED(hr))
        return hr;
    if (hr == S_OK) {
        *node = shared;
        return S_OK;
    }
    if (hr == kPlaylistFiller) {
        // Built before without alpha: this use builds it again with alpha.
        build.parsed.Forget(expression);
    }
    tagKQExprType* type = nullptr;
    if (FAILED(ExpressionTypeOf(expression, &type)))
        return E_FAIL;
    const ULONG children = ExpressionChildren(expression);
    // An expression that has children but is not of an effect class also goes to BuildLeaf, which
    // rejects the types it does not know.
    if (children == 0 || !IsEffectExpression(*type))
        return BuildLeaf(build, expression, input, node);

    DWORD alphaInputs = 0;
    ExecNode* effect = nullptr;
    hr = BuildEffect(build, expression, input, &effect, &alphaInputs);
    // Success without a node means that the effect cannot be built here, which turns the whole
    // expression into a filler.
    if (FAILED(hr) || !effect)
        return FAILED(hr) ? hr : kPlaylistFiller;
    HRESULT result = S_OK;
    for (ULONG i = 0; i < children; ++i) {
        IKQExpression* child = ExpressionChild(expression, i);
        if (!child)
            return E_FAIL;
        Input childInput;
        childInput.store = input.store;
        // The shift stays in range because BuildEffect gives no node for more than 32 inputs. With
        // a mask of 2, input 0 is built without alpha and input 1 with it.
        childInput.wantsAlpha = (alphaInputs >> i) & 1;
        ExecNode* built = nullptr;
        hr = BuildExpression(build, child, childInput, &built);
        child->Release();
        if (FAILED(hr))
            return hr;
        result = CombineBuildResults(result, hr);
        // One filler input spoils the effect, so the remaining inputs are not built.
        if (result == kPlaylistFiller || !built)
            return kPlaylistFiller;
        const bool split = built->ClassCast(CLSID_SplitNode) != nullptr;
        // Wired before the next child is built, since GetSplitNode needs a consumer to put a split
        // node in front of. A split node is passed -1 in place of a fixed output number.
        hr = split ? built->Connect(-1, effect, static_cast<int>(i)) : Connect(built, effect, static_cast<int>(i));
        if (FAILED(hr))
            return hr;
        // What the effect sees at this input is an output of the split node, not the split node.
        // The map leads CollectEntryNodes back to the owner.
        if (split)
            build.splitOutputs[effect->InputNode(static_cast<int>(i))] = built;
    }
    *node = effect;
    return result;
}

// Counts the leaf against the limits before it creates anything, so a leaf that does not fit costs
// no source and no stream.
HRESULT CFENNIXPlaylistMgr::BuildLeaf(Build& build, IKQExpression* expression, Input& input, ExecNode** node)
{
    tagKQExprType* type = nullptr;
    if (FAILED(ExpressionTypeOf(expression, &type)))
        return E_FAIL;
    const LONG kind = PlaylistLeafKind(type->idType);
    if (kind < 0)
        return E_FAIL;
    if (kind == 0) {
        // An effect without inputs: it counts against the output, not a store.
        ++m_effects;
        // Effects and streams share the output's limit: one such effect and three streams count as
        // 4.
        if (!WithinLimit(m_effects + std::accumulate(m_streamCounts.begin(), m_streamCounts.end(), 0u),
                    m_outputStreamLimit))
            return build.check ? kPlaylistFiller : kPlaylistOverLimits;
        DWORD alphaInputs = 0;
        HRESULT hr = BuildEffect(build, expression, input, node, &alphaInputs);
        if (FAILED(hr))
            return hr;
        if (!*node) {
            if (!build.check)
                BuildFiller(build, nullptr, node);
            // Outside a check the node pointer may hold a filler node here, but the result still
            // reports a filler to the caller.
            return kPlaylistFiller;
        }
        return hr;
    }
    FENNIXLeafStreams leaf;
    HRESULT hr = m_owner->DescribeLeaf(kind, expression, input.wantsAlpha, &leaf);
    if (FAILED(hr))
        return hr;
    const auto slots = static_cast<LONG>(m_streamCounts.size());
    if (leaf.store >= slots)
        return E_INVALIDARG;
    // Media that no store holds counts in the slot after the stores'.
    const LONG slot = leaf.store >= 0 ? leaf.store : slots - 1;
    ++m_streamCounts[static_cast<size_t>(slot)];
    // Cached media count as alpha only if they have it, while the other kinds count whenever alpha
    // is asked for.
    if (input.wantsAlpha && (leaf.hasAlpha || kind != kSourceMedia))
        ++m_alphaCounts[static_cast<size_t>(slot)];
    if (leaf.jfif)
        ++m_jfif;
    input.alphaPresent = leaf.hasAlpha;
    ULONG streams = 0;
    ULONG alphas = 0;
    for (size_t i = 0; i < m_streamCounts.size(); ++i) {
        streams += m_streamCounts[i];
        alphas += m_alphaCounts[i];
    }
    // Four limits apply together: streams and alpha of this slot, then effects plus streams and
    // alpha of the whole entry. A stream limit of 2 lets two leaves of a store through and stops
    // the third.
    const bool fits = WithinLimit(m_streamCounts[static_cast<size_t>(slot)], leaf.streamLimit) &&
                      WithinLimit(m_alphaCounts[static_cast<size_t>(slot)], leaf.alphaLimit) &&
                      WithinLimit(m_effects + streams, m_outputStreamLimit) && WithinLimit(alphas, m_outputAlphaLimit);
    if (!fits)
        return build.check ? kPlaylistFiller : kPlaylistOverLimits;
    // Every counted source reads through a stream of its own.
    ++m_sources;
    // Only the shortfall is created: with 3 sources counted and 2 streams present, one is added.
    if (m_streams && m_sources > m_streams->CreatedStreams()) {
        hr = m_streams->AddStreams(m_sources - m_streams->CreatedStreams());
        if (FAILED(hr))
            return hr;
    }
    FENNIXSourceRequest request;
    request.kind = kind;
    request.value = type->idType == KQEXPR_StreamReaderSource ? -1 : static_cast<LONG>(type->ulProducer);
    request.expression = expression;
    request.wantsAlpha = input.wantsAlpha;
    request.start = build.start;
    request.length = build.length;
    hr = BuildSource(build, request, node);
    if (SUCCEEDED(hr) && m_jfif > 1)
        hr = kPlaylistSeveralJfif;
    return hr;
}

// Creates a source and puts it in the build's list. A check is sent to the scratch row and a real
// add to the row of its playlist, so a check leaves the playlist's own segments alone.
HRESULT CFENNIXPlaylistMgr::BuildSource(Build& build, const FENNIXSourceRequest& request, ExecNode** node)
{
    CFENNIXLogScope scope(kPlTraceSource, request.kind, this);
    *node = nullptr;
    bool avcIntra = false;
    FENNIXSourceRequest asked = request;
    asked.row = build.check ? kStreamScratchRow : build.playlist;
    HRESULT hr = m_owner->CreateSource(asked, node, &avcIntra);
    // Tested ahead of FAILED because the second code is itself a failure value and would otherwise
    // end the build. The filler is not remembered, so it is never shared as if it were the media.
    if (hr == kPlaylistFiller || hr == static_cast<HRESULT>(kPlNoAlphaFile)) {
        // Media that cannot play now: a filler holds its place.
        HRESULT filled = BuildFiller(build, nullptr, node);
        return FAILED(filled) ? filled : kPlaylistFiller;
    }
    if (FAILED(hr))
        return hr;
    if (!*node)
        return E_POINTER;
    build.made.push_back(*node);
    if (avcIntra) {
        ++m_avcIntra;
        if (m_jfif > 1)
            hr = kPlaylistSeveralJfif;
    }
    // Requests without an expression, such as types 5 and 9, have nothing to be found by and are
    // not remembered.
    if (request.expression)
        build.parsed.Remember(request.expression, *node, request.wantsAlpha);
    return hr == S_OK ? S_OK : hr;
}

// Tries a real source first when an expression is given, and falls back to the plain filler if
// that does not return exactly S_OK with a node. Neither path touches the stream counters or
// remembers the node.
HRESULT CFENNIXPlaylistMgr::BuildFiller(Build& build, IKQExpression* expression, ExecNode** node)
{
    CFENNIXLogScope scope(kPlTraceFiller, 0, this);
    *node = nullptr;
    if (expression) {
        // The last leaf stands for the whole expression.
        platform::ComPtr<IKQExpression> leaf;
        expression->AddRef();
        leaf.attach(expression);
        // Follows the last child at each level: for an effect over A and an effect over B and C,
        // it ends at C. Each child is fetched before attach drops its parent, so the parent is
        // alive while it is queried.
        for (ULONG n = ExpressionChildren(leaf.get()); n > 0; n = ExpressionChildren(leaf.get())) {
            IKQExpression* child = ExpressionChild(leaf.get(), n - 1);
            if (!child)
                break;
            leaf.attach(child);
        }
        tagKQExprType* type = nullptr;
        if (SUCCEEDED(ExpressionTypeOf(leaf.get(), &type)) && PlaylistLeafKind(type->idType) > 0) {
            FENNIXSourceRequest request;
            request.kind = PlaylistLeafKind(type->idType);
            request.value = static_cast<LONG>(type->ulProducer);
            request.expression = leaf.get();
            request.start = build.start;
            request.length = build.length;
            bool avcIntra = false;
            FENNIXSourceRequest asked = request;
            asked.row = build.check ? kStreamScratchRow : build.playlist;
            if (m_owner->CreateSource(asked, node, &avcIntra) == S_OK && *node) {
                build.made.push_back(*node);
                return S_OK;
            }
            *node = nullptr;
        }
    }
    FENNIXSourceRequest filler;
    filler.kind = kSourceFiller;
    filler.start = build.start;
    filler.length = build.length;
    filler.row = build.check ? kStreamScratchRow : build.playlist;
    bool avcIntra = false;
    HRESULT hr = m_owner->CreateSource(filler, node, &avcIntra);
    if (FAILED(hr) || !*node)
        return FAILED(hr) ? hr : E_POINTER;
    build.made.push_back(*node);
    return S_OK;
}

// Creates the effect node alone and reports through alphaInputs which inputs need alpha; wiring
// the inputs is left to BuildExpression. A filler result comes with a null node.
HRESULT CFENNIXPlaylistMgr::BuildEffect(Build& build, IKQExpression* expression, Input& input, ExecNode** node,
                                        DWORD* alphaInputs)
{
    CFENNIXLogScope scope(kPlTraceEffect, 0, this);
    *node = nullptr;
    *alphaInputs = 0;
    tagKQExprType* type = nullptr;
    if (FAILED(ExpressionTypeOf(expression, &type)))
        return E_FAIL;
    const ULONG children = ExpressionChildren(expression);
    // More inputs than the masks have bits. The running result records the filler, and the null
    // node stops the caller in either mode.
    if (children > kPlMaxEffectInputs) {
        build.running = kPlaylistFiller;
        return build.check ? kPlaylistFiller : S_OK;
    }
    FENNIXEffectDescriptor descriptor;
    descriptor.start = build.start / 2;
    descriptor.length = build.length / 2;
    descriptor.value = type->ulProducer;
    descriptor.children = children;
    descriptor.width = m_sourceFormat.dwWidth;
    descriptor.height = m_sourceFormat.dwHeight;
    // Takes bits 8 and 9 as a number from 0 to 3: flags of 0x240 give 0x200 >> 8 = 2, and their
    // 0x40 bit also starts the scan of the inputs below.
    descriptor.quality = static_cast<LONG>((type->ulFlags & 0x300) >> 8);
    if ((type->ulFlags & 0x40) || input.wantsAlpha) {
        for (ULONG i = 0; i < children; ++i) {
            IKQExpression* child = ExpressionChild(expression, i);
            tagKQExprType* childType = nullptr;
            if (child && SUCCEEDED(ExpressionTypeOf(child, &childType))) {
                // A clear 0x10 bit marks an input that needs alpha. Two inputs with flags 0x10 and
                // 0x80 give alphaInputs 2 and secondInputs 2, both naming the second input.
                if (!(childType->ulFlags & 0x10))
                    descriptor.alphaInputs |= 1u << i;
                if (childType->ulFlags & 0x80)
                    descriptor.secondInputs |= 1u << i;
            }
            if (child)
                child->Release();
        }
    }
    descriptor.rtFlags = build.rtFlags;
    *alphaInputs = descriptor.alphaInputs;
    // Both the effect and what is left of the build's flags must allow effects; if either does
    // not, no node is tried and the answer is a filler.
    if ((type->ulMode & kPlRtEffects) && (build.rtFlags & kPlRtEffects)) {
        DWORD used = 0;
        HRESULT hr = m_owner->CreateEffect(descriptor, expression, node, &used);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK && *node) {
            build.made.push_back(*node);
            // Later effects of the same build can use only what this one left over. Bit 0x2 is put
            // back so that they still pass the test above: flags 0xD with 0x8 used become 0x8 |
            // 0x2 = 0xA.
            build.rtFlags = (build.rtFlags & used) | 0x2;
            build.running = kPlaylistSeveralJfif;
            build.parsed.Remember(expression, *node, descriptor.alphaInputs != 0);
            return S_OK;
        }
        *node = nullptr;
    }
    return kPlaylistFiller;
}

// First verifies that no input has a larger latency than the node it feeds. If one does, it logs
// the pair and returns false with the list left in its old order. Otherwise it sorts in place.
bool CFENNIXPlaylistMgr::OrderByLatency(ExecNodeVector& nodes)
{
    for (ExecNode* node : nodes) {
        const LONG latency = node->GetTotalLatency();
        for (ULONG i = 0; i < node->MaxInputs(); ++i) {
            ExecNode* input = node->InputNode(static_cast<int>(i));
            // Equal latencies are accepted, as for a node that adds none of its own.
            if (!input || input->GetTotalLatency() > latency)
                continue;
            char text[160];
            std::snprintf(text, sizeof text, "##MDL## Latency error! currNode(0x%08x): %d >= child(0x%08x): %d!\n",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(node)), static_cast<int>(latency),
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(input)),
                          static_cast<int>(input->GetTotalLatency()));
            OutputDebugStringA(text);
            OutputDebugStringA("##MDL## Error: Latency inversion!\n");
            return false;
        }
    }
    // A comb sort, largest latency first.
    size_t gap = nodes.size();
    bool swapped = true;
    while (gap > 1 || swapped) {
        gap = gap * 10 / 13;
        // Gaps of 9 and 10 are replaced by 11. For 13 nodes the first gap is 10, so the passes use
        // 11, 8, 6, 4, 3, 2 and 1.
        if (gap == 9 || gap == 10)
            gap = 11;
        if (gap < 1)
            gap = 1;
        swapped = false;
        for (size_t i = 0; i + gap < nodes.size(); ++i) {
            // A strict comparison, so nodes of equal latency are not swapped; otherwise swapped
            // would stay true and the loop would not end. Equal nodes may still change order in
            // the wide passes, which is why the entry keeps its root separately.
            if (nodes[i]->GetTotalLatency() < nodes[i + gap]->GetTotalLatency()) {
                std::swap(nodes[i], nodes[i + gap]);
                swapped = true;
            }
        }
    }
    return true;
}

// Looks at the hinted entry, then at its neighbour on the side of the requested time, and only
// then searches by halves. Steady play thus needs one or two tests. It relies on the list being
// sorted by start, and index is -1 when nothing is found.
CFENNIXPlaylistEntry* CFENNIXPlaylistMgr::FindEntry(int64_t time, LONG hint, LONG* index)
{
    const auto& list = m_playlists[m_current];
    if (index)
        *index = -1;
    if (list.empty())
        return nullptr;
    const auto count = static_cast<LONG>(list.size());
    // A hint that is out of range, for example after entries were removed, falls back to the first
    // entry.
    LONG h = hint >= 0 && hint < count ? hint : 0;
    auto found = [&](LONG i) {
        if (index)
            *index = i;
        return list[static_cast<size_t>(i)];
    };
    if (list[static_cast<size_t>(h)]->Contains(time))
        return found(h);
    const LONG next = time < list[static_cast<size_t>(h)]->Start() ? h - 1 : h + 1;
    if (next >= 0 && next < count && list[static_cast<size_t>(next)]->Contains(time))
        return found(next);
    LONG low = 0;
    LONG high = count - 1;
    while (low <= high) {
        const LONG mid = (low + high) / 2;
        const CFENNIXPlaylistEntry* e = list[static_cast<size_t>(mid)];
        if (e->Contains(time))
            return found(mid);
        if (time < e->Start())
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}

// Returns null if no entry covers the time, in which case the current graph stays connected. It
// also returns null when the connection fails, and then no entry is current.
CFENNIXPlaylistEntry* CFENNIXPlaylistMgr::ActivateEntryAt(int64_t time)
{
    LONG index = -1;
    CFENNIXPlaylistEntry* entry = FindEntry(time, m_hint, &index);
    if (!entry)
        return nullptr;
    m_hint = index;
    if (entry == m_currentEntry)
        return entry;
    BeginFrameRange(entry->Nodes());
    // Copied, because ReleaseCurrentGraph clears m_currentEntry and the old nodes are still needed
    // for EndFrameRange after the switch.
    const ExecNodeVector old = m_currentEntry ? m_currentEntry->Nodes() : ExecNodeVector{};
    ReleaseCurrentGraph();
    if (m_owner->DumpsPlaylists())
        DumpCurrentPlaylist(m_current, index);
    // A local copy, since RunNodeGraph may replace it; the root stored in the entry stays as it
    // was.
    ExecNode* root = entry->Root();
    HRESULT hr = S_OK;
    if (!m_owner->KeepsOutputChain())
        hr = m_owner->RunNodeGraph(&root);
    if (SUCCEEDED(hr))
        hr = m_owner->ConnectOutputNode(root, entry->Nodes());
    // The old nodes end their range only after the new ones have begun theirs and been connected.
    // If that failed, the new range is closed as well, so that begin and end stay paired.
    EndFrameRange(old);
    if (FAILED(hr)) {
        EndFrameRange(entry->Nodes());
        return nullptr;
    }
    m_currentEntry = entry;
    return entry;
}

// Uses the hint but does not move it, so asking has no effect on later lookups.
BOOL CFENNIXPlaylistMgr::IsCurrentEntryAt(int64_t time)
{
    LONG index = -1;
    CFENNIXPlaylistEntry* entry = FindEntry(time, m_hint, &index);
    return entry && entry == m_currentEntry;
}

// Returns the first node whose identifier matches. The index is filled in as soon as the entry is
// found, even if no node in it matches.
ExecNode* CFENNIXPlaylistMgr::FindNodeInEntry(int64_t time, LONG value, LONG hint, LONG* index)
{
    CFENNIXPlaylistEntry* entry = FindEntry(time, hint, index);
    if (!entry || !m_owner)
        return nullptr;
    for (ExecNode* node : entry->Nodes())
        if (m_owner->StreamIdentifierOf(node) == value)
            return node;
    return nullptr;
}

// Deletes whole entries that touch the range and does not trim those that reach beyond it.
HRESULT CFENNIXPlaylistMgr::RemoveEntries(ULONG playlist, int64_t start, int64_t length)
{
    if (length <= 0)
        return E_FAIL;
    if (playlist >= kPlaylistCount)
        return E_INVALIDARG;
    if (m_streams)
        m_streams->MarkAllUncommitted();
    m_rtSupport = 0;
    m_hint = 0;
    // Comes before the deletion, so that neither the output nor m_currentEntry refers to an entry
    // that is about to go.
    ReleaseCurrentGraph();
    auto& list = m_playlists[playlist];
    const int64_t end = start + length;
    // Both ranges exclude their end: an entry at 10 with length 4 is hit by a removal starting at
    // 13, but not by one starting at 14.
    auto overlaps = [&](const CFENNIXPlaylistEntry* e) { return e->Start() < end && start < e->Start() + e->Length(); };
    auto first = std::find_if(list.begin(), list.end(), overlaps);
    auto last = std::find_if_not(first, list.end(), overlaps);
    for (auto it = first; it != last; ++it)
        delete *it;
    list.erase(first, last);
    return S_OK;
}

HRESULT CFENNIXPlaylistMgr::Clear()
{
    if (m_streams)
        m_streams->MarkAllUncommitted();
    m_rtSupport = 0;
    m_hint = 0;
    // Done for all lists at once, since the current entry may be in any of them.
    ReleaseCurrentGraph();
    for (auto& list : m_playlists) {
        for (CFENNIXPlaylistEntry* entry : list)
            delete entry;
        list.clear();
    }
    return S_OK;
}

HRESULT CFENNIXPlaylistMgr::ReleaseCurrentGraph(LONG)
{
    if (!m_currentEntry)
        return S_OK;
    // Cleared before the owner is called, so the entry no longer counts as current whatever the
    // call returns. The entry and its nodes stay in the playlist.
    m_currentEntry = nullptr;
    return m_owner ? m_owner->DisconnectOutputNode() : S_OK;
}

void CFENNIXPlaylistMgr::StopCurrentNodes()
{
    if (m_currentEntry)
        StopAsyncNodes(m_currentEntry->Nodes());
}

HRESULT CFENNIXPlaylistMgr::GetGraphObject(ExecNode** root)
{
    if (!root)
        return E_POINTER;
    return m_owner ? m_owner->GetGraphObject(root) : E_UNEXPECTED;
}

BOOL CFENNIXPlaylistMgr::AreStreamsCommitted()
{
    // Without a stream manager there is nothing to confirm, so the answer is FALSE.
    return m_streams ? m_streams->AreAllStreamsCommitted() : FALSE;
}

// ---- DOT dumps ----

void CFENNIXPlaylistMgr::DumpEntry(std::ostream& os, const CFENNIXPlaylistEntry& entry, LONG index)
{
    // Frame numbers are half of the stored values and the second one is exclusive: a start of 20
    // with length 10 is labelled 10-15.
    os << std::dec << "expr" << index << " [label=\"Expression #" << index << "\\nFrames " << entry.Start() / 2 << "-"
       << (entry.Start() + entry.Length()) / 2 << "\", shape=box, color=beige]\n";
    os << "expr" << index << "-> PlaylistMgr\n";
    if (ExecNode* root = entry.Root()) {
        root->DumpGraph(os);
        // Writes only the left side of an edge; the line after the branch completes it, for a real
        // root and for the placeholder alike.
        os << root->GetDottyNodeID();
    } else {
        os << "NULLRoot" << index << "[label=\"NULL graph\"]\n";
        os << "NULLRoot" << index;
    }
    os << " -> " << "expr" << std::dec << index << "\n";
}

HRESULT CFENNIXPlaylistMgr::WriteDump(const std::wstring& name, const std::string& text, std::wstring* written)
{
    const std::wstring folder = m_owner ? m_owner->DumpFolder() : std::wstring();
    // Without a folder nothing is written. The number in the file name is used up anyway, as the
    // callers build the name first.
    if (folder.empty())
        return E_INVALIDARG;
    const std::wstring finalPath = (std::filesystem::path(folder) / name).wstring();
    if (!platform::WriteWholeFile(finalPath, text))
        return E_FAIL;
    // Set only once the file is written, so on failure the caller's string stays untouched.
    if (written)
        *written = finalPath;
    return S_OK;
}

namespace {

void DumpPlaylistHeader(std::ostream& os, const void* manager)
{
    os << "digraph \"New UHAL Expressions\" {\n"
       << "graph [rankdir=\"LR\"]\n"
       << "node [shape=ellipse, width=0.75, height=0.5, style=filled,color=azure]\n"
       << "PlaylistMgr [label=\"Playlist Manager\\n" << manager << "\", shape=box, color=beige]\n";
}

std::wstring PlaylistDumpName(const wchar_t* stem)
{
    wchar_t name[64];
    // At least four digits, starting at 0000. As both kinds of dump draw on one counter,
    // UHALAllPlaylists0007 may be followed by UHALCurrentPlaylist0008, which shows the order they
    // were made in.
    std::swprintf(name, std::size(name), L"%ls%04u.dotty", stem, g_playlistDumps++);
    return name;
}

} // namespace

HRESULT CFENNIXPlaylistMgr::DumpAllPlaylists(std::wstring* written)
{
    std::ostringstream text;
    DumpPlaylistHeader(text, this);
    for (const auto& list : m_playlists)
        for (size_t i = 0; i < list.size(); ++i)
            DumpEntry(text, *list[i], static_cast<LONG>(i));
    text << "}\n";
    return WriteDump(PlaylistDumpName(L"UHALAllPlaylists"), text.str(), written);
}

// Draws the entry twice: as the graph below its root, and as a chain of its node list in stored
// order with the latencies, so the two can be compared.
HRESULT CFENNIXPlaylistMgr::DumpCurrentPlaylist(ULONG playlist, LONG entry, std::wstring* written)
{
    std::ostringstream text;
    DumpPlaylistHeader(text, this);
    if (playlist >= kPlaylistCount) {
        // The error becomes a node in the drawing, and the file is still closed and written. An
        // entry index out of range leaves just the header.
        text << "Error [label=\"Invalid playlist client number" << std::dec << playlist << "\\n\"]\n";
    } else if (entry >= 0 && static_cast<size_t>(entry) < m_playlists[playlist].size()) {
        const CFENNIXPlaylistEntry& e = *m_playlists[playlist][static_cast<size_t>(entry)];
        DumpEntry(text, e, entry);
        const ExecNodeVector& nodes = e.Nodes();
        if (nodes.empty()) {
            OutputDebugStringA("Error: Cannot dump playlist with length 0!\n");
        } else {
            for (size_t k = 0; k < nodes.size(); ++k) {
                ExecNode* node = nodes[k];
                // The plentry prefix keeps the chain's nodes apart from those DumpGraph wrote for
                // the same objects.
                text << "plentry" << node->GetDottyNodeID() << " [label=\"PL[" << std::dec << k << "]\\n"
                     << node->GetDottyLabel() << "\\nLatency: " << std::dec << node->GetTotalLatency() << "\", shape="
                     << (k == 0 ? "ellipse" : "box") << ", color=\"0.0 0.1 1.0\"]\n";
                if (k > 0)
                    text << "plentry" << nodes[k - 1]->GetDottyNodeID() << " -> plentry" << node->GetDottyNodeID()
                         << "\n";
            }
            text << "plentry" << nodes.back()->GetDottyNodeID() << " -> expr" << std::dec << entry << "\n";
        }
    }
    text << "}\n";
    return WriteDump(PlaylistDumpName(L"UHALCurrentPlaylist"), text.str(), written);
}

} // namespace fennix
