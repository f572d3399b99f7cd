// The playlists: entries found by time, graphs built from timeline
// expressions with shared sources and stream limits, the latency order of an
// entry's nodes, the switch of the output between entries and the DOT dumps.
#include "graph_doubles.h"

#include "split_node.h"
#include "player/playlist_adapters.h"
#include "streams/playlist_mgr.h"
#include "streams/stream_segments.h"

#include <platform/debug_output.h>
#include <platform/text.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fennix;

namespace playlist_test {

// A graph node that says what it stands for.
class LabelledNode final : public graph_doubles::EndNode {
public:
    // A latency of 0 means that none is fixed: the node then answers with what ExecNode works out,
    // so it cannot be pinned to 0 this way.
    LabelledNode(ULONG inputs, std::string label, LONG latency = 0)
        : EndNode(inputs, graph_doubles::Attributes{}), m_label(std::move(label)), m_fixedLatency(latency)
    {
    }
    void DumpDottyLabel(std::ostream& os) override { os << m_label; }
    LONG GetTotalLatency() override { return m_fixedLatency ? m_fixedLatency : ExecNode::GetTotalLatency(); }
    const std::string& Label() const { return m_label; }

private:
    std::string m_label;
    LONG m_fixedLatency;
};

struct Made {
    LONG kind;
    LONG value;
    ULONG row;
};

// Answers the manager from public fields that a test sets beforehand, and keeps what the manager
// asked for. By default the output and the stores give -1 as their limits and the chain check
// answers S_OK, so a plain build passes and a test changes just the answer it is about.
class FakePlaylistOwner final : public CFENNIXPlaylistOwner {
public:
    FakePlaylistOwner() : output(new LabelledNode(1, "output")) {}
    ~FakePlaylistOwner() { output->Release(); }

    HRESULT GetOutputFormat(tagKQHwVideoStorageFormat* format) override
    {
        *format = tagKQHwVideoStorageFormat{};
        format->format.dwAttributes = outputFlags;
        return S_OK;
    }
    HRESULT GetOutputStreamLimits(const tagKQHwVideoStorageFormat&, LONG* streams, LONG* alpha) override
    {
        *streams = outputStreams;
        *alpha = -1;
        return S_OK;
    }
    BOOL HasLowerHal() override { return TRUE; }
    BOOL AllowsTypeSevenEffects() override { return FALSE; }
    BOOL KeepsOutputChain() override { return FALSE; }
    BOOL DumpsPlaylists() override { return FALSE; }
    std::wstring DumpFolder() override { return folder; }
    ULONG StoreRows() override { return 2; }
    // A leaf's store is the producer number that MediaLeaf put into its type, so a test assigns
    // clips to stores when it makes the leaves. Every store reports the same storeStreams as its
    // limit.
    HRESULT DescribeLeaf(LONG, IKQExpression* leaf, bool, FENNIXLeafStreams* out) override
    {
        tagKQExprType* type = nullptr;
        leaf->GetType(&type);
        out->store = static_cast<LONG>(type->ulProducer);
        out->streamLimit = storeStreams;
        out->alphaLimit = -1;
        return S_OK;
    }
    HRESULT CreateSource(const FENNIXSourceRequest& request, ExecNode** node, bool* avcIntra) override
    {
        *avcIntra = false;
        made.push_back({request.kind, request.value, request.row});
        *node = new LabelledNode(0, "source " + std::to_string(request.kind) + ":" + std::to_string(request.value));
        // The identifier comes from the count after the push: the first source gets 10, the second
        // 20. A test that clears made starts again at 10.
        streamOf[*node] = static_cast<LONG>(made.size()) * 10;
        return S_OK;
    }
    HRESULT CreateEffect(const FENNIXEffectDescriptor& descriptor, IKQExpression*, ExecNode** node,
                         DWORD* used) override
    {
        effects.push_back(descriptor);
        *node = new LabelledNode(descriptor.children, "effect");
        *used = descriptor.rtFlags;
        return S_OK;
    }
    HRESULT RunNodeGraph(ExecNode**) override { return S_OK; }
    HRESULT ConnectOutputNode(ExecNode* root, const ExecNodeVector&) override
    {
        ++connects;
        return Connect(root, output, 0);
    }
    HRESULT DisconnectOutputNode() override
    {
        output->DisconnectAtInput(0);
        return S_OK;
    }
    HRESULT CheckChain(ExecNode* root, const tagKQHwVideoFormat&, int64_t start, int64_t length) override
    {
        // Recorded before the answer is given, so refused chains are counted too.
        chains.push_back({root, start, length});
        return chainAnswer;
    }
    HRESULT RequireSequenceBuffers(ULONG count) override
    {
        required = count;
        return S_OK;
    }
    HRESULT GetGraphObject(ExecNode**) override { return E_UNEXPECTED; }
    HRESULT GetRTFXSupport(DWORD* flags) override
    {
        *flags = 0x2;
        return S_OK;
    }
    LONG StreamIdentifierOf(ExecNode* node) override
    {
        // Effects and split nodes are not in streamOf, so they answer -1 and cannot be taken for
        // the reader of a stream.
        const auto it = streamOf.find(node);
        return it == streamOf.end() ? -1 : it->second;
    }
    std::map<ExecNode*, LONG> streamOf;

    LabelledNode* output;
    DWORD outputFlags = 0;
    LONG outputStreams = -1;
    LONG storeStreams = -1;
    std::wstring folder;
    std::vector<Made> made;
    std::vector<FENNIXEffectDescriptor> effects;
    int connects = 0;
    ULONG required = 0;
    struct Checked {
        ExecNode* root;
        int64_t start;
        int64_t length;
    };
    std::vector<Checked> chains;
    HRESULT chainAnswer = S_OK;
};

// Stand-ins for the media a timeline shows: one object per clip.
struct Clip {
    LONG identity = 0;
};

// The clip's address marks the media: two leaves made from the same Clip stand for the same media,
// which is how the sharing test gets its repeated clip. The type carries the bare pointer, so the
// Clip has to outlive the expression.
platform::ComPtr<IKQExpression> MediaLeaf(const Clip& clip, ULONG store = 0)
{
    tagKQExprType type{};
    type.pValue = const_cast<Clip*>(&clip);
    type.idType = KQEXPR_CacheRead;
    type.ulProducer = store;
    type.ulFlags = KQEXPR_FLAG_SOURCE;
    CKQExpression* made = nullptr;
    EXPECT_EQ(CKQExpression::CreateInstance(nullptr, type, &made), S_OK);
    platform::ComPtr<IKQExpression> expression;
    expression.attach(made);
    return expression;
}

// Adds the inputs in the given order. Every effect carries the address of the same static, yet two
// nested effects are still built as two nodes, unlike two leaves of one clip.
platform::ComPtr<IKQExpression> Effect(const std::vector<IKQExpression*>& inputs)
{
    tagKQExprType type{};
    static int identity;
    type.pValue = &identity;
    type.idType = KQEXPR_Source;
    type.ulClass = 2;
    type.ulMode = 0x2;
    CKQExpression* made = nullptr;
    EXPECT_EQ(CKQExpression::CreateInstance(nullptr, type, &made), S_OK);
    for (IKQExpression* input : inputs)
        EXPECT_EQ(made->Add(input), S_OK);
    platform::ComPtr<IKQExpression> expression;
    expression.attach(made);
    return expression;
}

CFENNIXPlaylistMgr::Request RequestOf(int64_t start, int64_t length, LONG type, IKQExpression* expression = nullptr)
{
    CFENNIXPlaylistMgr::Request r;
    r.start = start;
    r.length = length;
    r.type = type;
    r.expression = expression;
    return r;
}

// The debug handler is a plain function without a context pointer, so the lines it receives go
// into a global. A test clears it before it installs the handler.
std::vector<std::string> g_debugLines;
void KeepDebugLine(const char* text)
{
    g_debugLines.emplace_back(text);
}

// Binary mode keeps the line ends as they were written, so a dump can be compared with the
// expected text byte for byte.
std::string ReadText(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Playlists : public ::testing::Test {
protected:
    // Has to stay in front of the manager: members are destroyed in reverse order, so the manager
    // goes first while the owner it points to still exists.
    FakePlaylistOwner owner;
    CFENNIXPlaylistMgr manager{&owner};
    Clip a{1};
    Clip b{2};
    Clip c{3};
};

} // namespace playlist_test

using namespace playlist_test;

// The entries are added as 100, 0, 200 and must come out sorted by start. The odd length 7 is
// rounded up to 8, so the last entry holds 200 to 207.
TEST_F(Playlists, EntriesAreKeptEvenAndFoundByTheTimeTheyHold)
{
    auto clip = MediaLeaf(a);
    ASSERT_EQ(manager.AddEntry(FALSE, 0, RequestOf(100, 100, 1, clip.get()), FALSE), S_OK);
    ASSERT_EQ(manager.AddEntry(FALSE, 0, RequestOf(0, 100, 1, clip.get()), FALSE), S_OK);
    ASSERT_EQ(manager.AddEntry(FALSE, 0, RequestOf(200, 7, 1, clip.get()), FALSE), S_OK);
    const auto& list = manager.Playlist(0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->Start(), 0);
    EXPECT_EQ(list[1]->Start(), 100);
    EXPECT_EQ(list[2]->Length(), 8);
    struct Case {
        int64_t time;
        LONG hint;
        LONG index;
    };
    // An entry's end is exclusive: 100 belongs to the second entry, and 208 is the first time past
    // the last one. The hint does not limit the search: 99 with hint 2 still gives entry 0, and
    // 150 is found although hint 40 lies beyond the list.
    for (const Case c : {Case{100, 0, 1}, Case{99, 2, 0}, Case{207, 0, 2}, Case{208, 1, -1}, Case{-1, 0, -1},
                         Case{150, 40, 1}}) {
        // Starts at a value that no case expects, so the -1 for a time without an entry has to
        // come from FindEntry.
        LONG index = -2;
        CFENNIXPlaylistEntry* entry = manager.FindEntry(c.time, c.hint, &index);
        EXPECT_EQ(index, c.index) << c.time;
        EXPECT_EQ(entry != nullptr, c.index >= 0) << c.time;
    }
    // The entries' sources read the playlist's own row.
    for (const Made& m : owner.made)
        EXPECT_EQ(m.row, 0u);
    EXPECT_EQ(manager.RemoveEntries(0, 0, 0), E_FAIL);
    // Entries go as a whole and are not trimmed: the one at 0 disappears although it begins before
    // 50, the one at 100 goes with it, and the one at 200 stays.
    EXPECT_EQ(manager.RemoveEntries(0, 50, 100), S_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Start(), 200);
    EXPECT_EQ(manager.Clear(), S_OK);
    EXPECT_TRUE(manager.Playlist(0).empty());
}

// The tree is outer(inner(a, b), a), with clip a as two separate leaves. The graph must read a
// once and feed both effects from it.
TEST_F(Playlists, TwoClipsUnderAnEffectShareTheRepeatedClipThroughOneSplitNode)
{
    auto first = MediaLeaf(a);
    auto again = MediaLeaf(a);
    auto second = MediaLeaf(b, 1);
    auto inner = Effect({first.get(), second.get()});
    auto outer = Effect({inner.get(), again.get()});
    // kPlaylistSeveralJfif comes from a build that worked, and the entry is kept. A result other
    // than S_OK is therefore not yet a failure.
    ASSERT_EQ(manager.AddEntry(FALSE, 3, RequestOf(0, 50, 1, outer.get()), FALSE), kPlaylistSeveralJfif);
    ASSERT_EQ(manager.Playlist(3).size(), 1u);
    const CFENNIXPlaylistEntry* entry = manager.Playlist(3).front();
    // One source per clip, one split node in front of the clip used twice.
    ASSERT_EQ(owner.made.size(), 2u);
    EXPECT_EQ(owner.made[0].value, 0);
    EXPECT_EQ(owner.made[1].value, 1);
    int splits = 0;
    for (ExecNode* node : entry->Nodes())
        splits += node->ClassCast(CLSID_SplitNode) ? 1 : 0;
    EXPECT_EQ(splits, 1);
    EXPECT_EQ(entry->Nodes().size(), 5u); // two sources, the split node, two effects
    ExecNode* root = entry->Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->NumInputs(), 2);
    ASSERT_EQ(owner.effects.size(), 2u);
    EXPECT_EQ(owner.effects[0].children, 2u);
    // The request counts two units to a frame, so its length of 50 reaches the effect as 25.
    EXPECT_EQ(owner.effects[0].length, 25);
    // Furthest from the output first.
    for (size_t i = 1; i < entry->Nodes().size(); ++i)
        EXPECT_GE(entry->Nodes()[i - 1]->GetTotalLatency(), entry->Nodes()[i]->GetTotalLatency());
    EXPECT_EQ(entry->Nodes().back(), root);
    // The buffer pools hold the sequence's sources beyond the base count.
    EXPECT_EQ(owner.required, 5u + 2u);
    // The node that reads a stream is found by the stream's identifier.
    LONG index = -1;
    // 20 is the identifier of the second source made, the one for clip b. The lookup works on the
    // current playlist, so it finds nothing before SelectPlaylist(3), although the entry is
    // already built.
    ExecNode* reader = manager.FindNodeInEntry(10, 20, 0, &index);
    EXPECT_EQ(index, -1); // playlist 3 is not the current one yet
    EXPECT_EQ(reader, nullptr);
    // Nothing is connected to the output until the entry plays.
    EXPECT_EQ(owner.output->NumInputs(), 0);
    ASSERT_EQ(manager.SelectPlaylist(3), S_OK);
    reader = manager.FindNodeInEntry(10, 20, 0, &index);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(owner.StreamIdentifierOf(reader), 20);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(manager.FindNodeInEntry(10, 99, 0, &index), nullptr);
    EXPECT_EQ(manager.ActivateEntryAt(10), entry);
    EXPECT_TRUE(manager.IsCurrentEntryAt(49));
    EXPECT_FALSE(manager.IsCurrentEntryAt(50));
    EXPECT_EQ(owner.output->InputNode(0), root);
    // Time 20 lies in the entry that already plays, so activating it again has to leave the
    // connection alone.
    const int connects = owner.connects;
    EXPECT_EQ(manager.ActivateEntryAt(20), entry);
    EXPECT_EQ(owner.connects, connects);
    EXPECT_EQ(manager.ReleaseCurrentGraph(), S_OK);
    EXPECT_EQ(owner.output->NumInputs(), 0);
}

// All three clips belong to store 0, whose limit is 2. A real build gives up at the third stream
// with kPlaylistOverLimits and keeps nothing, while a check answers kPlaylistFiller for the same
// expression.
TEST_F(Playlists, AStreamBeyondTheStoresLimitIsAFillerAndEndsARealBuild)
{
    owner.storeStreams = 2;
    auto one = MediaLeaf(a);
    auto two = MediaLeaf(b);
    auto three = MediaLeaf(c);
    auto effect = Effect({one.get(), two.get(), three.get()});
    EXPECT_EQ(manager.AddEntry(FALSE, 0, RequestOf(0, 20, 1, effect.get()), FALSE), kPlaylistOverLimits);
    EXPECT_TRUE(manager.Playlist(0).empty());
    EXPECT_EQ(owner.made.size(), 2u);
    // A check says the same and keeps nothing; what it built read the scratch row only.
    owner.made.clear();
    EXPECT_EQ(manager.AddEntry(TRUE, 0, RequestOf(0, 20, 1, effect.get()), FALSE), kPlaylistFiller);
    EXPECT_TRUE(manager.Playlist(0).empty());
    // The loop below would also pass on an empty list, so the check must have made at least one
    // source.
    ASSERT_FALSE(owner.made.empty());
    for (const Made& m : owner.made)
        EXPECT_EQ(m.row, kStreamScratchRow);
    // Within the limit the check passes.
    owner.storeStreams = 3;
    EXPECT_EQ(manager.AddEntry(TRUE, 0, RequestOf(0, 20, 1, effect.get()), FALSE), kPlaylistSeveralJfif);
    EXPECT_TRUE(manager.Playlist(0).empty());
    // The output's own limit counts every store's streams.
    owner.outputStreams = 2;
    const tagKQHwVideoStorageFormat formats[2]{};
    ASSERT_EQ(manager.SetVideoFormats(&formats[0], &formats[1]), S_OK);
    EXPECT_EQ(manager.AddEntry(FALSE, 0, RequestOf(0, 20, 1, effect.get()), FALSE), kPlaylistOverLimits);
}

// The owner is asked about a chain once the entry's graph is built, but before the entry is kept.
// A refusal therefore leaves the playlist as it was.
TEST_F(Playlists, EachEntrysChainIsCheckedForItsFramesAndARefusalEndsOnlyARealBuild)
{
    auto clip = MediaLeaf(a);
    ASSERT_EQ(manager.AddEntry(FALSE, 0, RequestOf(100, 40, 1, clip.get()), FALSE), S_OK);
    ASSERT_EQ(owner.chains.size(), 1u);
    ASSERT_EQ(manager.Playlist(0).size(), 1u);
    EXPECT_EQ(owner.chains[0].root, manager.Playlist(0)[0]->Root());
    // The request's 100 and 40 become frames at two units each: start 50, length 20.
    EXPECT_EQ(owner.chains[0].start, 50);
    EXPECT_EQ(owner.chains[0].length, 20);
    // The lower HAL cannot play the chain: the build ends and keeps nothing.
    owner.chainAnswer = kPlaylistOverLimits;
    EXPECT_EQ(manager.AddEntry(FALSE, 0, RequestOf(200, 40, 1, clip.get()), FALSE), kPlaylistOverLimits);
    EXPECT_EQ(manager.Playlist(0).size(), 1u);
    // Another failure comes back to the caller as it is, not turned into the answer for limits.
    owner.chainAnswer = E_FAIL;
    EXPECT_EQ(manager.AddEntry(FALSE, 0, RequestOf(200, 40, 1, clip.get()), FALSE), E_FAIL);
    EXPECT_EQ(manager.Playlist(0).size(), 1u);
    // A check that builds fine makes no entry, so no chain is asked about.
    EXPECT_EQ(manager.AddEntry(TRUE, 0, RequestOf(200, 40, 1, clip.get()), FALSE), S_OK);
    // One chain for the entry that was kept and one for each of the two refused builds.
    EXPECT_EQ(owner.chains.size(), 3u);
}

// The same expression goes in under different request types, and the type decides whether its
// media is used. Type 0 makes the media source but still answers kPlaylistFiller; 5 and 9 make a
// source of their own kind instead.
TEST_F(Playlists, RequestTypesBuildTheirOwnSources)
{
    auto clip = MediaLeaf(b, 1);
    auto effect = Effect({clip.get()});
    struct Case {
        LONG type;
        HRESULT result;
        LONG kind; // of the source made, 0 for none
    };
    for (const Case c : {Case{0, kPlaylistFiller, kSourceMedia}, Case{5, S_OK, kSourceNoClip},
                         Case{9, S_OK, kSourceInvalidPlaylist}, Case{10, E_INVALIDARG, 0},
                         Case{8, E_UNEXPECTED, 0}}) {
        SCOPED_TRACE(c.type);
        owner.made.clear();
        // The type also spaces the requests out: starts of 0, 500, 900, 1000 and 800 with a length
        // of 10 do not overlap, so no case touches another's entry.
        EXPECT_EQ(manager.AddEntry(FALSE, 1, RequestOf(c.type * 100, 10, c.type, effect.get()), FALSE), c.result);
        if (c.kind) {
            ASSERT_EQ(owner.made.size(), 1u);
            EXPECT_EQ(owner.made[0].kind, c.kind);
        } else {
            EXPECT_TRUE(owner.made.empty());
        }
    }
    // Types 0, 5 and 9 each left an entry, the one with kPlaylistFiller included; the two refused
    // types left none.
    EXPECT_EQ(manager.Playlist(1).size(), 3u);
    // Without an expression, a substitute is the filler source.
    owner.made.clear();
    EXPECT_EQ(manager.AddEntry(FALSE, 1, RequestOf(2000, 10, 4), FALSE), kPlaylistFiller);
    ASSERT_EQ(owner.made.size(), 1u);
    EXPECT_EQ(owner.made[0].kind, kSourceFiller);
    // Effects do not play on an output that refuses them.
    owner.outputFlags = 0x1000;
    EXPECT_EQ(manager.AddEntry(FALSE, 1, RequestOf(3000, 10, 1, effect.get()), FALSE), kPlaylistOverLimits);
    EXPECT_EQ(manager.AddEntry(FALSE, 1, RequestOf(3000, 10, 7, effect.get()), FALSE), kPlaylistOverLimits);
    // The output still refuses effects here, so E_INVALIDARG shows that the playlist number is
    // judged first.
    EXPECT_EQ(manager.AddEntry(FALSE, 40, RequestOf(0, 10, 1, effect.get()), FALSE), E_INVALIDARG);
}

// Fixed latencies let the order be tested without a full graph: the twelve nodes have no inputs,
// so nothing contradicts the sort and they come out from 12 down to 1.
TEST(PlaylistLatency, NodesGoFurthestFirstAndAnInversionKeepsTheirOrder)
{
    std::vector<LabelledNode*> owned;
    ExecNodeVector nodes;
    for (const LONG latency : {3, 9, 1, 12, 7, 5, 11, 2, 10, 8, 4, 6}) {
        owned.push_back(new LabelledNode(0, "n", latency));
        nodes.push_back(owned.back());
    }
    ASSERT_TRUE(CFENNIXPlaylistMgr::OrderByLatency(nodes));
    std::vector<LONG> order;
    for (ExecNode* n : nodes)
        order.push_back(n->GetTotalLatency());
    EXPECT_EQ(order, (std::vector<LONG>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

    // An input nearer the output than its consumer.
    auto* consumer = new LabelledNode(1, "consumer", 50);
    auto* input = new LabelledNode(0, "input", 40);
    ASSERT_EQ(Connect(input, consumer, 0), S_OK);
    ExecNodeVector pair{consumer, input};
    g_debugLines.clear();
    const auto previous = platform::SetDebugOutputHandler(KeepDebugLine);
    EXPECT_FALSE(CFENNIXPlaylistMgr::OrderByLatency(pair));
    // Put back right after the call, so that debug text of later tests does not end up in
    // g_debugLines.
    platform::SetDebugOutputHandler(previous);
    EXPECT_EQ(pair, (ExecNodeVector{consumer, input}));
    ASSERT_EQ(g_debugLines.size(), 2u);
    // The addresses differ from run to run, so the line is matched in the pieces around them.
    EXPECT_NE(g_debugLines[0].find("##MDL## Latency error! currNode(0x"), std::string::npos);
    EXPECT_NE(g_debugLines[0].find("): 50 >= child(0x"), std::string::npos);
    EXPECT_NE(g_debugLines[0].find("): 40!\n"), std::string::npos);
    EXPECT_EQ(g_debugLines[1], "##MDL## Error: Latency inversion!\n");
    consumer->DisconnectAtInput(0);
    consumer->Release();
    input->Release();
    for (LabelledNode* n : owned)
        n->Release();
}

// The expected text takes the node's part from its own DumpGraph and identifier. The test thus
// fixes what the manager writes around the nodes, not how a node draws itself.
TEST_F(Playlists, DumpsWriteTheEntriesAndTheirNodesAsDot)
{
    const auto folder = tovaline_test::MakeTempFolder("fennix_playlist_dumps");
    owner.folder = platform::FromUtf8(folder.string());
    auto clip = MediaLeaf(a);
    // Start 10 and length 20 appear in the dump as frames 5-15: both halved, with the end given as
    // start plus length.
    ASSERT_EQ(manager.AddEntry(FALSE, 2, RequestOf(10, 20, 1, clip.get()), FALSE), S_OK);
    const CFENNIXPlaylistEntry* entry = manager.Playlist(2).front();
    ExecNode* source = entry->Root();
    ASSERT_EQ(entry->Nodes().size(), 1u);

    std::ostringstream header;
    header << "digraph \"New UHAL Expressions\" {\n"
           << "graph [rankdir=\"LR\"]\n"
           << "node [shape=ellipse, width=0.75, height=0.5, style=filled,color=azure]\n"
           << "PlaylistMgr [label=\"Playlist Manager\\n" << static_cast<const void*>(&manager)
           << "\", shape=box, color=beige]\n";
    std::ostringstream node;
    source->DumpGraph(node);
    std::ostringstream id;
    id << source->GetDottyNodeID();
    const std::string entryText = "expr0 [label=\"Expression #0\\nFrames 5-15\", shape=box, color=beige]\n"
                                  "expr0-> PlaylistMgr\n" +
                                  node.str() + id.str() + " -> expr0\n";

    std::wstring written;
    ASSERT_EQ(manager.DumpAllPlaylists(&written), S_OK);
    EXPECT_EQ(std::filesystem::path(written).filename().string().rfind("UHALAllPlaylists", 0), 0u);
    EXPECT_EQ(ReadText(written), header.str() + entryText + "}\n");

    ASSERT_EQ(manager.DumpCurrentPlaylist(2, 0, &written), S_OK);
    EXPECT_EQ(std::filesystem::path(written).filename().string().rfind("UHALCurrentPlaylist", 0), 0u);
    // The label source 1:0 is what CreateSource wrote for kind 1 and value 0. The dump of one
    // playlist adds these lines after the text it shares with the dump of all.
    const std::string listed = "plentry" + id.str() + " [label=\"PL[0]\\nsource 1:0\\nLatency: " +
                               std::to_string(source->GetTotalLatency()) +
                               "\", shape=ellipse, color=\"0.0 0.1 1.0\"]\n" + "plentry" + id.str() + " -> expr0\n";
    EXPECT_EQ(ReadText(written), header.str() + entryText + listed + "}\n");

    // An impossible playlist number does not fail the call: a dump is still written, with the
    // message in place of the entries.
    ASSERT_EQ(manager.DumpCurrentPlaylist(40, 0, &written), S_OK);
    EXPECT_EQ(ReadText(written), header.str() + "Error [label=\"Invalid playlist client number40\\n\"]\n}\n");
    std::filesystem::remove_all(folder);
}

TEST_F(Playlists, TheControlsFaceAndThePlayersSideWorkOnTheManagersPlaylists)
{
    CFENNIXPlaylistAdapter face(&manager);
    CFENNIXPlayerPlaylist side(&manager, nullptr);
    auto clip = MediaLeaf(a);
    tagKQHwPlaylistEntry entry{sizeof entry, 1, 0, 100, clip.get()};
    // After this call with TRUE playlist 2 is the current one. The player's side needs that, as it
    // is given times but no playlist number.
    EXPECT_EQ(face.AddEntry(2, entry, TRUE, FALSE), S_OK);
    EXPECT_EQ(manager.CurrentPlaylist(), 2u);
    entry.llStart = 100;
    EXPECT_EQ(face.AddEntry(2, entry, FALSE, FALSE), S_OK);
    EXPECT_EQ(face.AddEntry(40, entry, FALSE, FALSE), E_INVALIDARG);
    ASSERT_EQ(manager.Playlist(2).size(), 2u);
    // The player renders from the entry that holds the time.
    ExecNodeVector nodes;
    EXPECT_EQ(side.ActivateEntryAt(120, &nodes), S_OK);
    EXPECT_EQ(nodes, manager.Playlist(2)[1]->Nodes());
    EXPECT_TRUE(side.IsCurrentEntryAt(150));
    // The entries end at 200. Having nothing to play at 500 is an error, not an empty list of
    // nodes.
    EXPECT_EQ(side.ActivateEntryAt(500, &nodes), E_UNEXPECTED);
    EXPECT_TRUE(side.HasEntries());
    EXPECT_TRUE(side.HasEntryAt(150));
    EXPECT_FALSE(side.HasEntryAt(300));
    // A play range inside the current entry is covered by it.
    LONG range[2] = {10, 50};
    // The player activated the entry at 100 above. MakeCurrent brings back the one that holds 10
    // to 50, and CoversRange is then judged against it; 10 to 150 crosses the border at 100 and is
    // not covered.
    EXPECT_EQ(face.MakeCurrent(range), S_OK);
    EXPECT_TRUE(face.CoversRange(range));
    const LONG wide[2] = {10, 150};
    EXPECT_FALSE(face.CoversRange(wide));
    EXPECT_EQ(face.SetRange(2, 0, 0), E_FAIL);
    // The entry at 0 goes and its neighbour at 100 stays. An empty range, as in the call before,
    // is refused just as RemoveEntries refuses it.
    EXPECT_EQ(face.SetRange(2, 0, 100), S_OK);
    EXPECT_EQ(manager.Playlist(2).size(), 1u);
    EXPECT_EQ(face.EmptyAll(), S_OK);
    EXPECT_TRUE(manager.Playlist(2).empty());
    EXPECT_FALSE(side.HasEntries());
}
