/*
 * These tests drive the execution graph through stack nodes whose inputs are filled by Connect,
 * which links one upstream node to one numbered slot of a downstream node. Buffers then enter a
 * node through AcceptBuffer, count towards ReadyToRun and leave through ConsumeBuffer or Cleanup.
 * Latency is added up from the sink towards the sources, and the dump walks the same way. The dump
 * test also runs Graphviz's dot through a pipe, so it fails where that program is not installed.
 */
#include "graph_nodes.h"

#include <vintrel/node_mill.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {

// Wraps the vector's bytes without copying them, so the vector must outlive the buffer and keep
// its size. The caller owns the one reference and has to release it.
CKQHALHwBuffer* MakeBuffer(std::vector<unsigned char>& memory, HRESULT status)
{
    auto* b = new CKQHALHwBuffer(memory.data(), static_cast<ULONG>(memory.size()), 0, static_cast<lhBufferFormat>(1),
                                 static_cast<HW_Domain>(1), GUID_NULL, nullptr, 0, 0, 0);
    // A new buffer reports KQHW_E_EMPTY, so even S_OK has to be set explicitly.
    b->SetStatus(status);
    return b;
}

} // namespace

TEST(ExecNode, ConnectRefusesBadInputs)
{
    // The sink has slots 0 and 1, so -1 and 2 are the nearest bad ports; a node without inputs
    // refuses even port 0.
    PlainNode sink(2), a(1), b(1), none(0);
    EXPECT_EQ(Connect(nullptr, &sink, 0), E_INVALIDARG);
    EXPECT_EQ(Connect(&a, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(Connect(&a, &sink, -1), E_INVALIDARG);
    EXPECT_EQ(Connect(&a, &sink, 2), E_INVALIDARG);
    EXPECT_EQ(Connect(&a, &none, 0), E_INVALIDARG);
    ASSERT_EQ(Connect(&a, &sink, 0), S_OK);
    // An occupied slot keeps its node.
    EXPECT_EQ(Connect(&b, &sink, 0), E_INVALIDARG);
    EXPECT_EQ(sink.InputNode(0), &a);
    // A refused connection must not leave the upstream node half linked.
    EXPECT_EQ(b.OutputNode(), nullptr);
    // NumInputs counts occupied slots, not capacity: the sink has two slots and reports 1.
    EXPECT_EQ(sink.NumInputs(), 1);
    EXPECT_EQ(a.OutputNodePort(), 0);
    EXPECT_EQ(a.OutputNode(1), nullptr);
    // Slot 1 of the sink is free, so the refusal comes from the output index: a node has output 0
    // only.
    EXPECT_EQ(a.Connect(1, &sink, 1), E_INVALIDARG);
    // Disconnecting at the input clears both ends, and the upstream port goes back to -1.
    sink.DisconnectAtInput(0);
    EXPECT_EQ(a.OutputNode(), nullptr);
    EXPECT_EQ(a.OutputNodePort(), -1);
    EXPECT_EQ(sink.NumInputs(), 0);
    EXPECT_EQ(none.InputNode(0), nullptr);
    none.DisconnectAtInput(0);
}

TEST(ExecNode, AcceptBufferKeepsTheFirstBuffer)
{
    std::vector<unsigned char> m1(64), m2(64);
    CKQHALHwBuffer* first = MakeBuffer(m1, S_OK);
    CKQHALHwBuffer* second = MakeBuffer(m2, S_OK);
    PlainNode node(1), none(0);
    EXPECT_EQ(node.AcceptBuffer(nullptr, 0, 1), E_POINTER);
    EXPECT_EQ(node.AcceptBuffer(first, 1, 1), E_INVALIDARG);
    EXPECT_EQ(none.AcceptBuffer(first, 0, 1), E_INVALIDARG);
    // With no inputs there is nothing to wait for, so the node is ready at once.
    EXPECT_EQ(none.ReadyToRun(0), S_OK);
    ASSERT_EQ(node.AcceptBuffer(first, 0, 5), S_OK);
    // A slot holds one buffer until it is consumed; a second one is refused, not swapped in.
    EXPECT_EQ(node.AcceptBuffer(second, 0, 6), E_INVALIDARG);
    IKQLHwBuffer* taken = nullptr;
    node.Consume(0, &taken);
    EXPECT_EQ(taken, first);
    // Both this and the next release act on the same object: one gives back the reference that
    // came out of Consume, the other the one from MakeBuffer. The refused buffer needs only its
    // own.
    taken->Release();
    first->Release();
    second->Release();
}

TEST(ExecNode, ReadyToRunReportsTheWorstStatus)
{
    struct Case {
        HRESULT a, b, expected;
    };
    // KQHW_E_EMPTY outranks KQHW_E_NOT_READY, which outranks S_OK. The second case would fail if
    // the first bad input simply won.
    for (const Case& c : {Case{KQHW_E_NOT_READY, S_OK, KQHW_E_NOT_READY},
                          Case{KQHW_E_NOT_READY, KQHW_E_EMPTY, KQHW_E_EMPTY}, Case{S_OK, S_OK, S_OK}}) {
        std::vector<unsigned char> m1(64), m2(64);
        PlainNode sink(2), u0(0), u1(0);
        Connect(&u0, &sink, 0);
        Connect(&u1, &sink, 1);
        CKQHALHwBuffer* b0 = MakeBuffer(m1, c.a);
        EXPECT_EQ(sink.AcceptBuffer(b0, 0, 1), S_OK);
        EXPECT_EQ(sink.ReadyToRun(1), E_UNEXPECTED); // input 1 has no buffer
        CKQHALHwBuffer* b1 = MakeBuffer(m2, c.b);
        EXPECT_EQ(sink.AcceptBuffer(b1, 1, 1), S_OK);
        EXPECT_EQ(sink.ReadyToRun(1), c.expected);
        // The sink still holds both buffers here, and their memory ends with this loop pass, so it
        // has to let go first.
        sink.Cleanup();
        b0->Release();
        b1->Release();
    }
}

TEST(ExecNode, LatencyGrowsUpstreamAndFollowsRewiring)
{
    PlainNode sink(1), a(1), b(1), other(1);
    Connect(&a, &sink, 0);
    Connect(&b, &a, 0);
    // Each node adds 10000 to the latency of the node it feeds. These three calls also fill the
    // caches that the rewiring below must invalidate.
    EXPECT_EQ(sink.GetTotalLatency(), 10000);
    EXPECT_EQ(a.GetTotalLatency(), 20000);
    EXPECT_EQ(b.GetTotalLatency(), 30000);
    // b moves to the head of a longer chain: its cached value goes with the old wiring.
    Connect(&other, &b, 0);
    // A node has a single output, so b must leave a before it can feed mid.
    a.DisconnectAtInput(0);
    PlainNode root(1), mid(1);
    Connect(&mid, &root, 0);
    Connect(&b, &mid, 0);
    // The value equals the one before the move, so this check alone would not expose a stale
    // cache; the checks on other and a do.
    EXPECT_EQ(b.GetTotalLatency(), 30000);
    EXPECT_EQ(other.GetTotalLatency(), 40000);
    sink.DisconnectAtInput(0);
    Connect(&a, &other, 0);
    // The chain is now a, other, b, mid, root: five steps of 10000, where a had cached 20000.
    EXPECT_EQ(a.GetTotalLatency(), 50000);
}

TEST(ExecNode, VectorStepsStopOrCarryOn)
{
    PlainNode n1(0), n2(0, "bad", E_FAIL), n3(0);
    const ExecNodeVector nodes{&n1, nullptr, &n2, &n3};
    // The leading colons are needed: inside a test, a plain Setup finds the member that
    // testing::Test declares to catch a misspelt SetUp. Setup skips the null entry and stops at
    // n2, so n3 is never set up.
    EXPECT_EQ(::Setup(nodes), E_FAIL);
    EXPECT_EQ(n3.setups, 0);
    // Cleanup goes on past the failing node so that the later ones are cleaned up too, and still
    // reports the failure.
    EXPECT_EQ(Cleanup(nodes), E_FAIL);
    EXPECT_EQ(n1.cleanups + n2.cleanups + n3.cleanups, 3);
    EXPECT_EQ(::Setup(ExecNodeVector{}), S_OK);
    EXPECT_EQ(ReadyToStop(nodes), 1);
    EXPECT_EQ(BeginFrameRange(nodes), S_OK);
}

TEST(ExecNode, IdentifyFace)
{
    auto* node = new PlainNode(0);
    IKQIdentify* identify = node;
    EXPECT_EQ(identify->QueryInterface(IID_IKQIdentify, nullptr), E_POINTER);
    void* out = nullptr;
    ASSERT_EQ(identify->QueryInterface(IID_IKQIdentify, &out), S_OK);
    EXPECT_EQ(out, identify);
    // ClassCast answers to class ids and yields the address of that class's part of the object; an
    // interface id gets null.
    EXPECT_EQ(identify->ClassCast(CLSID_ExecNode), static_cast<ExecNode*>(node));
    EXPECT_EQ(identify->ClassCast(IID_IKQIdentify), nullptr);
    // The failed query must overwrite the pointer left in out by the earlier success.
    EXPECT_EQ(identify->QueryInterface(IID_IKQLHwBuffer, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Creation gave one reference and the successful query a second, hence 1 and then 0.
    EXPECT_EQ(identify->Release(), 1u);
    EXPECT_EQ(identify->Release(), 0u);
}

TEST(ExecNode, DefaultMatchingAsksForPlainYccWithoutLut)
{
    PlainNode up(0), down(1);
    AttrTypeComponentFormat component;
    AttrTypeColorModel model;
    AttrTypeLookUpTable lut;
    AttrTypeAncillaryData ancillary;
    EXPECT_TRUE(down.Match(component, &up, 0));
    EXPECT_TRUE(down.Match(model, &up, 0));
    EXPECT_TRUE(down.Match(lut, &up, 0));
    EXPECT_TRUE(down.Match(ancillary, &up, 0));
    EXPECT_FALSE(up.CanProduce(static_cast<AttrComponentFormat>(8)));
    EXPECT_FALSE(up.CanProduce(AttrCM_RGB));
    // Starts from a real format so that AttrPF_Unknown can only come from the call.
    AttrPixelFormat pf = AttrPF_YCC422;
    up.GetOutput(&pf);
    EXPECT_EQ(pf, AttrPF_Unknown);
    // The cast picks the overload, as a bare nullptr would not say which attribute is meant.
    up.GetOutput(static_cast<AttrPixelFormat*>(nullptr));
    struct Mill : nodeMill {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP_(void*) ClassCast(const GUID&) override { return nullptr; }
    } mill;
    AttrTypePixelFormat pixel;
    EXPECT_FALSE(mill.Cvtr(pixel, &up, &down, 0));
}

TEST(GraphDump, ChainFromTheSink)
{
    PlainNode sink(1, "sink"), a(1, "A"), b(1, "B");
    Connect(&a, &sink, 0);
    Connect(&b, &a, 0);
    std::ostringstream os;
    sink.DumpGraph(os);
    // Node ids are built from addresses, so the expected text has to be put together at run time.
    auto id = [](const ExecNode& n) {
        std::ostringstream s;
        n.DumpDottyID(s);
        return s.str();
    };
    // Each node comes before the edge to its downstream node, and the sink, which feeds nothing,
    // has no port line.
    const std::string golden =
        id(sink) + "[label=\"sink\\nLatency: 10000\", shape=ellipse, style=filled, color=\"0.35 0.15 1.0\"]\n" + id(a) +
        "[label=\"A\\nLatency: 20000\\nDownstream port: 0\", shape=ellipse, style=filled, color=\"0.35 0.15 1.0\"]\n" +
        id(a) + " -> " + id(sink) + "[color=black, style=bold]\n" + id(b) +
        "[label=\"B\\nLatency: 30000\\nDownstream port: 0\", shape=ellipse, style=filled, color=\"0.35 0.15 1.0\"]\n" +
        id(b) + " -> " + id(a) + "[color=black, style=bold]\n";
    EXPECT_EQ(os.str(), golden);

    // Graphviz reads the statements inside the graph statement the graph's owner writes.
    const std::string path = ::testing::TempDir() + "chain.dotty";
    {
        // The inner scope closes the file, so its text is flushed before dot reads it.
        std::ofstream file(path);
        file << "digraph G {\n" << os.str() << "}\n";
    }
    // Error output joins the pipe so that a failed parse shows dot's own message.
    const std::string command = "dot -Tcanon " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string parsed;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        parsed.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << parsed;
    EXPECT_NE(parsed.find(id(b) + " -> " + id(a)), std::string::npos) << parsed;
    std::remove(path.c_str());
    EXPECT_TRUE(std::regex_match(id(sink), std::regex("node0x[0-9A-F]{16}")));
    std::ostringstream fixed;
    KQDottyWriteAddress(fixed, reinterpret_cast<void*>(0x00ABCDEF));
    EXPECT_EQ(fixed.str(), "0000000000ABCDEF");
    // Zero padding must not leak into what is written to the stream later.
    EXPECT_EQ(fixed.fill(), ' ');
}
