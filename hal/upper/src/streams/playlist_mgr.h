// The playlists the player walks: one entry per timeline segment, each the
// node graph built from the segment's expression, sorted by time in one of
// the HAL's playlists. Building a graph counts the streams it reads against
// the stores' and the output's limits, shares repeated sub-expressions
// through split nodes, and checks that latencies fall towards the output.
#pragma once

#include <corbel/hal_records.h>
#include <pendra/expression.h>
#include <vintrel/exec_node.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fennix {

class CFENNIXStreamMngr;

// Results of a build.
constexpr HRESULT kPlaylistFiller = 1;
constexpr HRESULT kPlaylistOverLimits = static_cast<HRESULT>(0xD62E341B);
constexpr HRESULT kPlaylistSeveralJfif = static_cast<HRESULT>(0x562E3406);
constexpr HRESULT kPlaylistRealTimeEffect = static_cast<HRESULT>(0x562E340A);

constexpr ULONG kPlaylistCount = 34;

// Expression types that the builds tell apart.
// The stream-reader sources (KQEXPR_StreamReaderSource, read as kind 5, and
// KQEXPR_StreamReaderSource3, as kind 3) are the expression module's.
// {76416D51-7AD5-11D0-82FD-00A024191BAD}: a source that reads a store
DEFINE_GUID(KQEXPR_StoreSource, 0x76416D51, 0x7AD5, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);

// Source-node kinds.
enum : LONG {
    kSourceMedia = 1,
    kSourceNoClip = 2,
    kSourceStreamReader3 = 3,
    kSourceFiller = 4,
    kSourceStore = 5,
    kSourceInvalidPlaylist = 7,
};

// What a leaf reads, as the stores see it: the store whose streams it uses and
// that store's limits (-1: unlimited).
struct FENNIXLeafStreams {
    LONG store = -1; // counter slot; -1 when no store holds the media
    LONG streamLimit = -1;
    LONG alphaLimit = -1;
    bool hasAlpha = false;
    bool jfif = false;
};

// What an effect node is made from.
struct FENNIXEffectDescriptor {
    int64_t start = 0;  // frames
    int64_t length = 0; // frames
    ULONG value = 0;
    ULONG children = 0;
    DWORD width = 0;
    DWORD height = 0;
    LONG quality = 0;
    DWORD alphaInputs = 0;  // bit i: input i is built with alpha
    DWORD secondInputs = 0; // bit i: input i's flag 0x80
    DWORD rtFlags = 0;
};

// A source node to make: its kind, the leaf's value and what the build asks of it.
struct FENNIXSourceRequest {
    LONG kind = kSourceMedia;
    LONG value = 0;
    IKQExpression* expression = nullptr; // null for fillers
    bool wantsAlpha = false;
    int64_t start = 0;
    int64_t length = 0;
    // The row whose segments the source adds: the playlist's, or the scratch row of a check.
    ULONG row = 0;
};

// What the playlists ask of the HAL control and its graph control.
class CFENNIXPlaylistOwner {
public:
    virtual HRESULT GetOutputFormat(tagKQHwVideoStorageFormat* format) = 0;
    // The output's stream and alpha-stream limits for a storage format.
    virtual HRESULT GetOutputStreamLimits(const tagKQHwVideoStorageFormat& format, LONG* streams,
                                          LONG* alphaStreams) = 0;
    virtual BOOL HasLowerHal() = 0;
    // The graph control's switch that lets request type 7 build effects.
    virtual BOOL AllowsTypeSevenEffects() = 0;
    virtual BOOL KeepsOutputChain() = 0;
    virtual BOOL DumpsPlaylists() = 0;
    // Where the DOT dumps go.
    virtual std::wstring DumpFolder() = 0;
    virtual ULONG StoreRows() = 0;
    // The store a media, store or stream-reader leaf reads from, with its limits.
    virtual HRESULT DescribeLeaf(LONG kind, IKQExpression* leaf, bool wantsAlpha, FENNIXLeafStreams* out) = 0;
    // S_OK with a node; kPlaylistFiller when the media cannot play (a filler
    // stands in); any failure ends the build. `avcIntra` tells the node's output.
    virtual HRESULT CreateSource(const FENNIXSourceRequest& request, ExecNode** node, bool* avcIntra) = 0;
    // S_OK with a node and the RT flags the effect will use; S_FALSE when the
    // effect's output cannot be played (no node).
    virtual HRESULT CreateEffect(const FENNIXEffectDescriptor& descriptor, IKQExpression* effect, ExecNode** node,
                                 DWORD* usedRtFlags) = 0;
    // Inserts the converters between the root and the output; may give another root.
    virtual HRESULT RunNodeGraph(ExecNode** root) = 0;
    virtual HRESULT ConnectOutputNode(ExecNode* root, const ExecNodeVector& nodes) = 0;
    virtual HRESULT DisconnectOutputNode() = 0;
    // The graph control's check of the chain of a root for a frame range.
    virtual HRESULT CheckChain(ExecNode* root, const tagKQHwVideoFormat& input, int64_t start, int64_t length) = 0;
    virtual HRESULT RequireSequenceBuffers(ULONG count) = 0;
    // The graph control's current graph, with a reference; E_UNEXPECTED when none.
    virtual HRESULT GetGraphObject(ExecNode** root) = 0;
    virtual HRESULT GetRTFXSupport(DWORD* flags) = 0;
    // The stream identifier of the source a node reads, -1 when it reads none.
    virtual LONG StreamIdentifierOf(ExecNode* node) = 0;

protected:
    ~CFENNIXPlaylistOwner() = default;
};

// One timeline segment: its graph and its range in fields.
class CFENNIXPlaylistEntry {
public:
    CFENNIXPlaylistEntry(int64_t start, int64_t length);
    ~CFENNIXPlaylistEntry();
    CFENNIXPlaylistEntry(const CFENNIXPlaylistEntry&) = delete;
    CFENNIXPlaylistEntry& operator=(const CFENNIXPlaylistEntry&) = delete;

    int64_t Start() const { return m_start; }
    int64_t Length() const { return m_length; }
    bool Contains(int64_t time) const { return time >= m_start && time < m_start + m_length; }
    ExecNode* Root() const { return m_root; }
    const ExecNodeVector& Nodes() const { return m_nodes; }
    // Takes the nodes' references; the root is one of them.
    void Adopt(ExecNode* root, ExecNodeVector nodes);
    // Unwires and lets go of every node; start and length become all ones.
    void Reset();

private:
    int64_t m_start;
    int64_t m_length;
    ExecNodeVector m_nodes;
    ExecNode* m_root = nullptr;
};

// The nodes built for the expressions of one build, so that an expression met
// again shares its node through a split node.
class CParsedExpressions {
public:
    CParsedExpressions() = default;
    ~CParsedExpressions();
    CParsedExpressions(const CParsedExpressions&) = delete;
    CParsedExpressions& operator=(const CParsedExpressions&) = delete;

    HRESULT Remember(IKQExpression* expression, ExecNode* node, bool alpha);
    // Forgets the expression and, first, all its sub-expressions.
    void Forget(IKQExpression* expression);
    // The node to share for the expression: S_OK with a split node (one is
    // put in front of the consumer when the node is not one yet), 1 when
    // alpha is wanted and the node has none, S_FALSE when unknown.
    // A new split node joins `made`.
    HRESULT GetSplitNode(IKQExpression* expression, bool needAlpha, ExecNode** node, ExecNodeVector* made);
    void Clear();
    size_t Size() const { return m_rows.size(); }

private:
    struct Row {
        IKQExpression* expression;
        ExecNode* node;
        bool alpha;
    };
    Row* Find(IKQExpression* expression);
    std::vector<Row> m_rows;
};

class CFENNIXPlaylistMgr {
public:
    explicit CFENNIXPlaylistMgr(CFENNIXPlaylistOwner* owner);
    ~CFENNIXPlaylistMgr();
    CFENNIXPlaylistMgr(const CFENNIXPlaylistMgr&) = delete;
    CFENNIXPlaylistMgr& operator=(const CFENNIXPlaylistMgr&) = delete;

    // An expression request: one AddEntry call.
    struct Request {
        int64_t start = 0;  // fields
        int64_t length = 0; // fields
        LONG type = 1;      // 0 to 9
        IUnknown* expression = nullptr;
    };

    HRESULT Init(CFENNIXStreamMngr* streams);
    HRESULT SetVideoFormats(const tagKQHwVideoStorageFormat* first, const tagKQHwVideoStorageFormat* second);
    HRESULT SelectPlaylist(ULONG index);
    HRESULT AddEntry(BOOL checkOnly, ULONG playlist, const Request& request, BOOL noRealTime);
    // The entry of the current playlist that holds the time, and its index; the hint is where to look first.
    CFENNIXPlaylistEntry* FindEntry(int64_t time, LONG hint, LONG* index);
    CFENNIXPlaylistEntry* ActivateEntryAt(int64_t time);
    BOOL IsCurrentEntryAt(int64_t time);
    // The node of the entry at the time that reads the stream `value`; null when none.
    ExecNode* FindNodeInEntry(int64_t time, LONG value, LONG hint, LONG* index);
    HRESULT RemoveEntries(ULONG playlist, int64_t start, int64_t length);
    HRESULT Clear();
    HRESULT ReleaseCurrentGraph(LONG mode = 0);
    void StopCurrentNodes();
    HRESULT GetGraphObject(ExecNode** root);
    BOOL AreStreamsCommitted();
    HRESULT DumpAllPlaylists(std::wstring* written = nullptr);
    HRESULT DumpCurrentPlaylist(ULONG playlist, LONG entry, std::wstring* written = nullptr);

    ULONG CurrentPlaylist() const { return m_current; }
    const std::vector<CFENNIXPlaylistEntry*>& Playlist(ULONG index) const { return m_playlists[index]; }
    CFENNIXPlaylistEntry* CurrentEntry() const { return m_currentEntry; }
    // The source nodes the last build made, the JFIF and AVC-Intra sources among them.
    ULONG BuildSources() const { return m_sources; }

    // Checks that every input lies further from the output than its consumer and
    // orders the nodes by decreasing latency; false (order kept) on an inversion.
    static bool OrderByLatency(ExecNodeVector& nodes);

private:
    struct Input {
        LONG store = -1;
        bool wantsAlpha = false;
        bool alphaPresent = false;
    };
    struct Build {
        bool check = false;
        ULONG playlist = 0;
        int64_t start = 0;
        int64_t length = 0;
        DWORD rtFlags = 0;
        HRESULT running = S_OK;
        CParsedExpressions parsed;
        ExecNodeVector made; // one reference each until the entry takes them
        // The further outputs of split nodes, each with its split node.
        std::map<ExecNode*, ExecNode*> splitOutputs;
    };

    HRESULT BuildExpression(Build& build, IKQExpression* expression, Input& input, ExecNode** node);
    HRESULT BuildLeaf(Build& build, IKQExpression* expression, Input& input, ExecNode** node);
    HRESULT BuildSource(Build& build, const FENNIXSourceRequest& request, ExecNode** node);
    HRESULT BuildEffect(Build& build, IKQExpression* expression, Input& input, ExecNode** node, DWORD* alphaInputs);
    HRESULT BuildFiller(Build& build, IKQExpression* expression, ExecNode** node);
    void ResetCounters();
    void ForgetBuild(Build& build);
    void ClearScratchRow();
    HRESULT WriteDump(const std::wstring& name, const std::string& text, std::wstring* written);
    void DumpEntry(std::ostream& os, const CFENNIXPlaylistEntry& entry, LONG index);

    CFENNIXPlaylistOwner* m_owner;
    CFENNIXStreamMngr* m_streams = nullptr;
    tagKQHwVideoFormat m_outputFormat{};
    tagKQHwVideoFormat m_sourceFormat{};
    std::vector<CFENNIXPlaylistEntry*> m_playlists[kPlaylistCount];
    ULONG m_current = 0;
    LONG m_lastNoClipPlaylist = -1;
    LONG m_lastNoClipIndex = -1;
    LONG m_hint = 0;
    CFENNIXPlaylistEntry* m_currentEntry = nullptr;
    // Stream counters of one build: one slot per store row and one more.
    std::vector<ULONG> m_streamCounts;
    std::vector<ULONG> m_alphaCounts;
    ULONG m_jfif = 0;
    ULONG m_avcIntra = 0;
    ULONG m_effects = 0;
    ULONG m_sources = 0;
    LONG m_outputStreamLimit = -1;
    LONG m_outputAlphaLimit = -1;
    DWORD m_rtSupport = 0; // 0: not read yet
};

} // namespace fennix
