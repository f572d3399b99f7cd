#include <vintrel/hw_node.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

struct Connection : IKQHwConnection {
    Connection(bool secondary, LONG latency) : secondary(secondary), latency(latency) {}
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(BOOL) IsSecondary(LONG) override { return secondary; }
    STDMETHODIMP_(LONG) GetTotalLatency() override { return latency; }
    bool secondary;
    LONG latency;
};

// Keeps attaches and commits apart, so a test can tell an attached connection from a committed
// one.
struct Resource : IKQHwResource {
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Attach(IKQHwConnection* c) override
    {
        attached.push_back(c);
        return S_OK;
    }
    STDMETHODIMP Detach(IKQHwConnection* c) override
    {
        detached.push_back(c);
        return S_OK;
    }
    STDMETHODIMP Commit() override
    {
        ++commits;
        return S_OK;
    }
    STDMETHODIMP CommitDetach() override
    {
        ++detachCommits;
        return S_OK;
    }
    std::vector<IKQHwConnection*> attached, detached;
    int commits = 0, detachCommits = 0;
};

class Card : public HWNode {
public:
    Card(ULONG inputs, const char* label) : HWNode(inputs, 0), m_label(label) {}
    HRESULT GetOutputBuffer(IKQLHwBuffer**) override { return S_FALSE; }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return S_OK; }
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    using ExecNode::CanProduce;
    bool CanProduce(AttrDomain) override { return true; }
    bool CanProduce(AttrPixelFormat) override { return true; }
    void DumpDottyLabel(std::ostream& os) override { os << m_label; }
    void DumpHwContents(std::ostream& os, const char*) override { os << "    contents\n"; }
    HRESULT HwReserved1() override { return S_OK; }
    HRESULT HwReserved2() override { return S_OK; }
    // Selector 0 is the primary resource and any other value the secondary; either may be null.
    IKQHwResource* GetHwResource(int selector) override { return selector == 0 ? primary : secondary; }
    int GetConnectionCount(int) override { return static_cast<int>(connections.size()); }
    // Null marks an index past the end, and the value is filled in even then.
    IKQHwConnection* GetConnection(int, int index, LONG* value) override
    {
        *value = index;
        return index < static_cast<int>(connections.size()) ? connections[static_cast<size_t>(index)] : nullptr;
    }
    IKQHwResource* primary = nullptr;
    IKQHwResource* secondary = nullptr;
    std::vector<IKQHwConnection*> connections;

private:
    const char* m_label;
};

} // namespace

TEST(HWNode, ConnectionsGoToTheirResources)
{
    Card down(1, "down"), up(0, "up");
    Resource primary, secondary;
    Connection a(false, 3), b(true, 8);
    // The connections belong to the downstream card, the resources to the upstream one.
    down.connections = {&a, &b};
    up.primary = &primary;
    ASSERT_EQ(Connect(&up, &down, 0), S_OK);
    EXPECT_EQ(up.PostConnect(), E_UNEXPECTED); // a secondary connection without a secondary resource
    up.secondary = &secondary;
    // The refused call may already have attached a, so the record is cleared before the list is
    // compared.
    primary.attached.clear();
    ASSERT_EQ(up.PostConnect(), S_OK);
    EXPECT_EQ(primary.attached, std::vector<IKQHwConnection*>{&a});
    EXPECT_EQ(secondary.attached, std::vector<IKQHwConnection*>{&b});
    // The commit count was not cleared, so 1 also shows that the refused call committed nothing.
    EXPECT_EQ(primary.commits, 1);
    EXPECT_EQ(secondary.commits, 1);
    down.connections = {&a};
    EXPECT_EQ(up.PostConnect(), E_UNEXPECTED); // the secondary resource received nothing
    EXPECT_EQ(up.PreDisconnect(), S_OK);
    EXPECT_EQ(primary.detachCommits, 1);
    // Compares addresses, so the cast must yield the whole HWNode and not the IKQIdentify part it
    // was called on.
    EXPECT_EQ(static_cast<IKQIdentify&>(up).ClassCast(CLSID_HWNode), static_cast<void*>(&up));
    EXPECT_NE(static_cast<IKQIdentify&>(up).ClassCast(CLSID_ExecNode), nullptr);
    down.DisconnectAtInput(0);
}

TEST(HWNode, LatencyFollowsConnectionsAndOutput)
{
    Card down(1, "down"), up(1, "up");
    Connection slow(false, 40000);
    up.connections = {&slow};
    ASSERT_EQ(Connect(&up, &down, 0), S_OK);
    Card leaf(0, "leaf");
    ASSERT_EQ(Connect(&leaf, &up, 0), S_OK);
    // Without connections or an output a hardware node adds nothing, unlike the plain nodes, which
    // start at 10000.
    EXPECT_EQ(down.GetTotalLatency(), 0);
    EXPECT_EQ(up.GetTotalLatency(), 40000); // the connection is slower than one step past the output
    std::ostringstream os;
    down.DumpSelf(os);
    // A card without connections is written as a plain node; up, which has one, gets a cluster
    // around its contents.
    EXPECT_EQ(os.str().find("subgraph"), std::string::npos);
    std::ostringstream clustered;
    up.DumpSelf(clustered);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(clustered.str().rfind("subgraph cluster", 0), 0u);
    EXPECT_NE(clustered.str().find("    contents\n    color = white\n}\n"), std::string::npos);
    up.DisconnectAtInput(0);
    down.DisconnectAtInput(0);
}
