/*
 * Checks how a split node hands one input to several consumers. The first consumer hangs on output
 * 0; further ones get secondary outputs, which pass questions about attributes on towards the
 * input. Prepare merges identical converters, so that one of them feeds the consumers of both
 * through another split node. Teardown runs from the consumers back to the source, with
 * RemoveUnusedOutputs called once the consumers are gone.
 */
#include "graph_doubles.h"
#include "split_node.h"

#include <vintrel/hal_buffer.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace fennix;
using namespace graph_doubles;

namespace split_node_test {

const Attributes kRgba{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};

// A converter that only says which conversion it makes; counts its deaths.
class TaggedConverter final : public EndNode {
public:
    TaggedConverter(int tag, int* deaths) : EndNode(1, kRgba), m_tag(tag), m_deaths(deaths) {}
    ~TaggedConverter() override { ++*m_deaths; }
    bool IsConverter() override { return true; }
    // The cast gives null for a node of another class, which then counts as a different
    // conversion.
    bool SameConversion(ExecNode* other) override
    {
        auto* o = dynamic_cast<TaggedConverter*>(other);
        return o && o->m_tag == m_tag;
    }

private:
    int m_tag;
    int* m_deaths;
};

} // namespace split_node_test

using namespace split_node_test;

TEST(SplitNode, OutputsAreMadeOnDemandAndAskTheInput)
{
    auto* split = new SplitNode;
    EndNode source(0, kRgba);
    SinkNode a(kRgba), b(kRgba), c(kRgba);
    AttrTypeColorModel tag;
    // Without an input node: every Match true, every CanProduce false.
    EXPECT_TRUE(split->Match(tag, &source, 0));
    EXPECT_FALSE(split->CanProduce(AttrCM_RGB));
    ASSERT_EQ(Connect(&source, split, 0), S_OK);
    EXPECT_TRUE(split->CanProduce(AttrCM_RGB));
    EXPECT_FALSE(split->CanProduce(AttrCM_YCC));

    ASSERT_EQ(split->Connect(0, &a, 0), S_OK);
    // An index of -1 asks for a new output, so no consumer is displaced.
    ASSERT_EQ(split->Connect(-1, &b, 0), S_OK);
    ASSERT_EQ(split->Connect(5, &c, 0), S_OK); // past the end: a new output, index 1
    EXPECT_EQ(split->SecondaryCount(), 2u);
    EXPECT_EQ(split->OutputNode(0), &a);
    EXPECT_EQ(split->OutputNode(2), &c);
    EXPECT_EQ(split->OutputNode(3), nullptr);
    std::ostringstream label;
    c.InputNode(0)->DumpDottyLabel(label);
    EXPECT_EQ(label.str().rfind("Split Node Output 1\\n0x", 0), 0u);
    // The consumers see the source's attributes through the secondary outputs.
    EXPECT_TRUE(c.InputNode(0)->CanProduce(AttrCM_RGB));
    EXPECT_FALSE(c.InputNode(0)->CanProduce(AttrPF_YCC422));

    // One buffer reaches every consumer, in order, each with its own reference.
    CKQHALHwBuffer* buffer = new CKQHALHwBuffer(nullptr, 0, 0, static_cast<lhBufferFormat>(1),
                                                static_cast<HW_Domain>(1), GUID{}, nullptr, 0, 0, 0);
    ASSERT_EQ(split->AcceptBuffer(buffer, 0, 42), S_OK);
    for (SinkNode* sink : {&a, &b, &c}) {
        ASSERT_EQ(sink->received.size(), 1u);
        EXPECT_EQ(sink->received[0].buffer, buffer);
        EXPECT_EQ(sink->received[0].time, 42);
    }
    // The creator's reference and one for each of the three sinks make four; giving back the
    // creator's leaves three.
    EXPECT_EQ(buffer->Release(), 3u);

    // Outputs without consumers go, each with its hold on the split node.
    b.DisconnectAtInput(0);
    c.DisconnectAtInput(0);
    split->RemoveUnusedOutputs();
    EXPECT_EQ(split->SecondaryCount(), 0u);
    a.DisconnectAtInput(0);
    split->DisconnectAtInput(0);
    // A count of 0 proves that no output or link still holds the split node.
    EXPECT_EQ(split->Release(), 0u);
}

TEST(SplitNode, IdenticalConvertersCollapseIntoOneBeforeANewSplit)
{
    int deaths = 0;
    EndNode source(0, kRgba);
    SinkNode first(kRgba), second(kRgba), third(kRgba);
    auto* split = new SplitNode;
    auto* c1 = new TaggedConverter(1, &deaths);
    auto* c2 = new TaggedConverter(1, &deaths);
    auto* other = new TaggedConverter(2, &deaths);
    Connect(&source, split, 0);
    // The three outputs carry tags 1, 1 and 2, so the first two can merge and the third has to
    // stay.
    split->Connect(0, c1, 0);
    split->Connect(-1, c2, 0);
    split->Connect(-1, other, 0);
    Connect(c1, &first, 0);
    Connect(c2, &second, 0);
    Connect(other, &third, 0);

    // c2 is deleted in here, so its pointer must not be used from now on. Its consumer moves to a
    // new split node behind c1, and the secondary count falls from 2 to 1.
    ASSERT_EQ(split->Prepare(), S_OK);
    EXPECT_EQ(deaths, 1); // the second identical converter is gone
    EXPECT_EQ(split->OutputNode(0), c1);
    EXPECT_EQ(split->SecondaryCount(), 1u);
    EXPECT_EQ(split->OutputNode(1), other);
    auto* behind = static_cast<SplitNode*>(c1->OutputNode()->ClassCast(CLSID_SplitNode));
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(behind->OutputNode(0), &first);
    EXPECT_EQ(behind->OutputNode(1), &second);
    EXPECT_EQ(split->Prepare(), S_OK); // once only

    first.DisconnectAtInput(0);
    second.DisconnectAtInput(0);
    behind->RemoveUnusedOutputs();
    behind->DisconnectAtInput(0);
    // Prepare made this node, but the test gives back the reference, after its consumers and its
    // input are gone.
    behind->Release();
    third.DisconnectAtInput(0);
    other->DisconnectAtInput(0);
    c1->DisconnectAtInput(0);
    split->RemoveUnusedOutputs();
    split->DisconnectAtInput(0);
    split->Release();
    c1->Release();
    other->Release();
    // c2 went in Prepare, c1 and other with the two releases above.
    EXPECT_EQ(deaths, 3);
}
