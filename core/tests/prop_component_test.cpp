// Component tree nodes: sibling and child walks with templates, child-list
// edits, identifiers and keys, the instance pools and the attribute records
// with their stored form.
#include "stream_test_support.h"

#include <corbel/persistence.h>
#include <corbel/prop_component.h>
#include <corbel/property_container.h>
#include <corbel/stream_helper.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace corbel_test;

namespace {

// Gives distinct identifiers that sort by n, since only the first field varies; even G(0) differs
// from GUID_NULL.
GUID G(ULONG n)
{
    return GUID{0x51C00000u + n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

// `nodes` keeps the children in the order they were built, whatever is done to the list later, so
// a test can still name a child by its first position. The pointers are plain; Tree itself does
// not delete them.
struct Tree {
    // Root with children built from `kinds`: 'l' a leaf, 't' a leaf template,
    // 'i' a leaf instance (index 0).
    explicit Tree(const char* kinds)
    {
        root = std::make_unique<CKQRootPropComponent>(G(100), 0, G(100), nullptr);
        LONG n = 1;
        // n starts at 1 and serves as both instance number and identifier, so nodes[0] is number
        // 1.
        for (const char* k = kinds; *k; ++k, ++n) {
            CKQBasePropComponent* c = *k == 'l' ? static_cast<CKQBasePropComponent*>(new CKQLeafPropComponent(
                                                      root.get(), n, G(static_cast<ULONG>(n)), nullptr, nullptr))
                                                : new CKQDynLeafPropComponent(root.get(), n, G(static_cast<ULONG>(n)),
                                                                              *k == 't' ? -2 : 0, nullptr, nullptr);
            root->AddChild(c);
            nodes.push_back(c);
        }
    }
    // Lists the instance numbers as a walk meets them; the same flag goes to the first child and
    // to each step, as a mixed walk could start on a template and then skip others.
    std::vector<LONG> Order(BOOL templates = TRUE) const
    {
        std::vector<LONG> out;
        for (CKQBasePropComponent* c = root->GetFirstChild(templates); c; c = c->GetNextSibling(templates))
            out.push_back(c->GetInstanceNumber());
        return out;
    }
    std::unique_ptr<CKQRootPropComponent> root;
    std::vector<CKQBasePropComponent*> nodes;
};

TEST(PropComponent, SiblingWalksSkipTemplatesOnlyWhenAsked)
{
    Tree t("lttl");
    // In "lttl" the walk without templates steps over nodes 1 and 2 and lands on 3; with templates
    // it stops at 1.
    EXPECT_EQ(t.nodes[0]->GetNextSibling(FALSE), t.nodes[3]);
    EXPECT_EQ(t.nodes[0]->GetNextSibling(TRUE), t.nodes[1]);
    EXPECT_EQ(t.nodes[3]->GetPreviousSibling(FALSE), t.nodes[0]);
    EXPECT_EQ(t.nodes[0]->GetPreviousSibling(TRUE), nullptr);
    // A template asked without templates has no previous sibling.
    EXPECT_EQ(t.nodes[1]->GetPreviousSibling(FALSE), nullptr);
    EXPECT_EQ(t.nodes[2]->GetPreviousSibling(TRUE), t.nodes[1]);
    EXPECT_EQ(t.root->GetPreviousSibling(TRUE), nullptr);

    // With nothing but templates, a walk that skips them finds no first child at all.
    Tree templates("tt");
    EXPECT_EQ(templates.root->GetFirstChild(FALSE), nullptr);
    EXPECT_EQ(templates.root->GetFirstChild(TRUE), templates.nodes[0]);
    EXPECT_FALSE(templates.nodes[0]->IsInstantiated());
    EXPECT_EQ(templates.nodes[0]->GetIndex(), -2);
}

TEST(PropComponent, ChildEdits)
{
    Tree t("lll");
    // Naming the root as parent does not put the node into its child list; only the insert below
    // does.
    auto* extra = new CKQLeafPropComponent(t.root.get(), 9, G(9), nullptr, nullptr);
    auto* stranger = new CKQLeafPropComponent(nullptr, 10, G(10), nullptr, nullptr);
    // A reference node that is not in the list leaves the list as it was.
    t.root->InsertChildAfter(extra, stranger);
    EXPECT_EQ(t.Order(), (std::vector<LONG>{1, 2, 3}));
    t.root->InsertChildAfter(extra, t.nodes[1]);
    EXPECT_EQ(t.Order(), (std::vector<LONG>{1, 2, 9, 3}));
    EXPECT_FALSE(t.root->RemoveChild(stranger));
    EXPECT_TRUE(t.root->RemoveChild(extra));
    EXPECT_EQ(t.Order(), (std::vector<LONG>{1, 2, 3}));
    // A null reference node means insertion at the front.
    t.root->InsertChildAfter(extra, nullptr);
    EXPECT_EQ(t.Order(), (std::vector<LONG>{9, 1, 2, 3}));
    EXPECT_TRUE(t.root->RemoveChild(extra));
    EXPECT_EQ(t.Order(), (std::vector<LONG>{1, 2, 3}));

    // A group without children takes the child whatever `after` is.
    // A removed child keeps its own next link.
    EXPECT_EQ(extra->GetNextSibling(TRUE), t.nodes[0]);
    // Without this, the old link would come along into the next list, and a walk through `empty`
    // would run on into the tree's first node.
    extra->SetNextSibling(nullptr);
    CKQPropComponent empty(nullptr, 20, G(20), nullptr);
    empty.InsertChildAfter(extra, stranger);
    EXPECT_EQ(empty.GetFirstChild(TRUE), extra);
    EXPECT_TRUE(empty.RemoveChild(extra));
    EXPECT_EQ(empty.GetFirstChild(TRUE), nullptr);
    // Both nodes are in no list by now, so the test deletes them itself.
    delete extra;
    delete stranger;
}

TEST(PropComponent, SwapChildrenCases)
{
    // The pairs cover neighbours in both orders, where the two nodes link to each other, then the
    // two ends, a node with itself, and -1 for a null partner. For {0, 3} the order 1 2 3 4
    // becomes 4 2 3 1; the last two cases change nothing.
    struct Case {
        int a, b;
        std::vector<LONG> expected;
    } cases[] = {
        {0, 1, {2, 1, 3, 4}}, {1, 0, {2, 1, 3, 4}}, {1, 2, {1, 3, 2, 4}}, {2, 1, {1, 3, 2, 4}},
        {0, 3, {4, 2, 3, 1}}, {3, 0, {4, 2, 3, 1}}, {1, 1, {1, 2, 3, 4}}, {0, -1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // A new tree for each case, as a swap would otherwise carry over into the next one.
        Tree t("llll");
        t.root->SwapChildren(t.nodes[static_cast<size_t>(c.a)], c.b < 0 ? nullptr : t.nodes[static_cast<size_t>(c.b)]);
        EXPECT_EQ(t.Order(), c.expected) << c.a << "," << c.b;
    }
}

TEST(PropComponent, IdentifiersKeysAndClones)
{
    CKQLeafPropComponent a(nullptr, 0x01020304, GUID_NULL, nullptr, nullptr);
    CKQLeafPropComponent b(nullptr, 5, GUID_NULL, nullptr, nullptr);
    // A node made with GUID_NULL gets a fresh identifier of its own, so two of them differ.
    EXPECT_NE(*a.GetGUID(), GUID_NULL);
    EXPECT_NE(*a.GetGUID(), *b.GetGUID());

    tagKQComponent id{};
    EXPECT_EQ(a.GetComponent(&id), S_OK);
    // The last four bytes are the instance number 0x01020304, low byte first.
    const BYTE expected[8] = {4, 4, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(0, std::memcmp(&id, expected, 8));
    EXPECT_EQ(a.CompareComponent(&id), 0);
    EXPECT_EQ(b.CompareComponent(&id), 1);
    tagKQComponent other = id;
    other.kind = 5;
    EXPECT_EQ(a.CompareComponent(&other), 1);

    // Identifiers compare over the head and the payload length of the first.
    other = id;
    // The payload is 4 bytes long, so a change at position 10 is not compared. Position 3 holds
    // the top byte 0x01 of the instance number and is.
    other.payload[10] = 0x77;
    EXPECT_TRUE(KQIsEqualComponent(id, other));
    other.payload[3] = 0;
    EXPECT_FALSE(KQIsEqualComponent(id, other));
    tagKQComponent overlong = id;
    // With a length of 21 the identifier does not even compare equal to itself.
    overlong.length = 21;
    EXPECT_NE(KQCompareComponents(overlong, overlong), 0);

    // Keys: same identifier ordered by index, -2 and -1 after ordinary ones.
    CKQComparePropComp less;
    // As unsigned numbers -2 is 0xFFFFFFFE and -1 is 0xFFFFFFFF, so both come after 0 and 7. The
    // identifier is compared first: even the highest index of G(1) sorts before index 0 of G(2).
    const tagKQPropComp k0{G(1), 0}, k7{G(1), 7}, kt{G(1), 0xFFFFFFFEu}, ks{G(1), 0xFFFFFFFFu}, other1{G(2), 0};
    EXPECT_TRUE(less(k0, k7));
    EXPECT_TRUE(less(k7, kt));
    EXPECT_TRUE(less(kt, ks));
    EXPECT_FALSE(less(ks, kt));
    EXPECT_TRUE(less(ks, other1));

    CKQDynLeafPropComponent templ(nullptr, 3, G(3), -2, nullptr, nullptr);
    // The clone is a separate object that the caller owns; it takes over the template index -2,
    // the number and the identifier.
    std::unique_ptr<CKQBasePropComponent> clone(templ.Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetIndex(), -2);
    EXPECT_EQ(clone->GetInstanceNumber(), 3);
    EXPECT_EQ(*clone->GetGUID(), G(3));
    EXPECT_TRUE(clone->IsLeaf());
    // The key follows the index, so a node already stored under its key would no longer be found
    // under the old one.
    clone->SetIndex(4);
    EXPECT_EQ(clone->GetKey().index, 4u);
}

TEST(PropComponent, PoolGrowsByDoublingBlocksAndReusesLastFreed)
{
    CKQInstancePool pool(40);
    EXPECT_EQ(pool.GetNextBlockCount(), 32u);
    std::vector<void*> taken;
    // These 32 use up the first block; taking it has already raised the size of the next one to
    // 64.
    for (int i = 0; i < 32; ++i)
        taken.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetNextBlockCount(), 64u);
    // The 33rd element comes from a second block of 64.
    taken.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetNextBlockCount(), 128u);
    EXPECT_NE(taken[32], nullptr);
    // Freed elements are handed out last in, first out: 5 is freed before 7, so 7 comes back
    // first.
    pool.Free(taken[5]);
    pool.Free(taken[7]);
    EXPECT_EQ(pool.Allocate(), taken[7]);
    EXPECT_EQ(pool.Allocate(), taken[5]);
    // The first release gives back the blocks and makes every pointer in `taken` invalid; the
    // second finds nothing left and says so.
    EXPECT_TRUE(pool.Release());
    EXPECT_FALSE(pool.Release());
}

// Writes one record to a fresh stream and returns its bytes, so that records can be compared by
// their stored form.
Bytes Saved(const CKQComponentAttributes& record)
{
    StreamHolder holder;
    CKQStreamHelper stream(holder.stream);
    EXPECT_EQ(record.Save(stream), S_OK);
    return StreamBytes(holder.stream);
}

TEST(PropComponent, AttributeRecordsStoreOnlyWhatTheyHold)
{
    // The index 0xFFFFFFFF is -1, which stands for no index and is therefore not stored.
    CKQComponentAttributes plain({G(1), 0xFFFFFFFFu});
    plain.SetCapabilities(0x0005);
    const Bytes bytes = Saved(plain);
    // Identifier, flags 0x0001 (no index, no count), the capabilities.
    ASSERT_EQ(bytes.size(), 16u + 2 + 2);
    EXPECT_EQ(bytes[16], 0x01);
    EXPECT_EQ(bytes[17], 0x00);
    EXPECT_EQ(bytes[18], 0x05);

    CKQComponentAttributes full({G(2), 3});
    full.SetSecondValue(-2);
    CKQVariant one(LONG{1}, VT_I4), text(L"abc", VT_BSTR);
    EXPECT_EQ(full.SetAttribute(G(50), one), S_OK);
    // Setting an equal value again is reported as S_FALSE, which lets a caller tell that nothing
    // changed.
    EXPECT_EQ(full.SetAttribute(G(50), one), S_FALSE);
    EXPECT_EQ(full.SetAttribute(G(40), text), S_OK);
    const Bytes fullBytes = Saved(full);
    // The flags are stored low byte first. Bit 0x0001 is missing because this record was given no
    // capabilities.
    EXPECT_EQ(fullBytes[16] | (fullBytes[17] << 8), 0x8000 | 0x4000 | 0x0002);

    StreamHolder holder(fullBytes);
    CKQStreamHelper stream(holder.stream);
    // Starts with another identifier and index, so the values checked below can only come from the
    // stream.
    CKQComponentAttributes loaded({G(9), 0});
    EXPECT_EQ(loaded.Load(stream), S_OK);
    EXPECT_EQ(loaded.GetID(), G(2));
    EXPECT_EQ(loaded.GetIndex(), 3);
    EXPECT_EQ(loaded.GetSecondValue(), -2);
    CKQVariant back;
    EXPECT_EQ(loaded.GetAttribute(G(40), back), S_OK);
    EXPECT_TRUE(back == text);
    // Saving the loaded record gives the same bytes, so nothing is lost or reordered on the way
    // through the stream.
    EXPECT_EQ(Saved(loaded), fullBytes);

    StreamHolder plainHolder(bytes);
    CKQStreamHelper plainStream(plainHolder.stream);
    // The stored record has no index, and loading must turn the old 7 into -1 and not leave it
    // standing.
    CKQComponentAttributes plainBack({G(9), 7});
    EXPECT_EQ(plainBack.Load(plainStream), S_OK);
    EXPECT_EQ(plainBack.GetIndex(), -1);
    USHORT caps = 0;
    EXPECT_EQ(plainBack.GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 5);

    // A record cut short answers the stream's failure.
    Bytes cut(fullBytes.begin(), fullBytes.end() - 3);
    StreamHolder cutHolder(cut);
    CKQStreamHelper cutStream(cutHolder.stream);
    CKQComponentAttributes cutBack({G(9), 0});
    EXPECT_TRUE(FAILED(cutBack.Load(cutStream)));
    // So does one cut inside its fixed fields (identifier, flags, index), which a
    // loop over records would otherwise take for a record without end.
    for (std::size_t keep : {0, 10, 17, 19}) {
        StreamHolder shortHolder(Bytes(fullBytes.begin(), fullBytes.begin() + static_cast<long>(keep)));
        CKQStreamHelper shortStream(shortHolder.stream);
        CKQComponentAttributes shortBack({G(9), 0});
        EXPECT_TRUE(FAILED(shortBack.Load(shortStream))) << keep << " bytes";
    }
}

TEST(PropComponent, AttributeResets)
{
    CKQComponentAttributes record({G(1), 0xFFFFFFFFu});
    record.SetCapabilities(1);
    // Without an attribute map the capabilities attribute resets nothing.
    EXPECT_EQ(record.ResetAttribute(KQATTR_Capabilities), S_FALSE);
    USHORT caps = 0;
    EXPECT_EQ(record.GetCapabilities(&caps), S_OK);
    EXPECT_EQ(record.GetCapabilities(nullptr), E_POINTER);

    CKQVariant v(LONG{2}, VT_I4);
    record.SetAttribute(G(5), v);
    // Taken before the reset, to show that the copy does not share its attributes with the
    // original.
    CKQComponentAttributes copy(record);
    // GUID_NULL stands for all attributes at once; a second time there is nothing to reset and the
    // answer is S_FALSE.
    EXPECT_EQ(record.ResetAttribute(GUID_NULL), S_OK);
    EXPECT_FALSE(record.HasAny());
    EXPECT_EQ(record.ResetAttribute(GUID_NULL), S_FALSE);
    EXPECT_EQ(record.GetAttribute(G(5), v), E_FAIL);
    // The copy kept its own values.
    EXPECT_TRUE(copy.HasAny());
    EXPECT_EQ(copy.GetAttribute(G(5), v), S_OK);
    EXPECT_EQ(copy.ResetAttribute(G(6)), S_FALSE);
    EXPECT_EQ(copy.ResetAttribute(G(5)), S_OK);
    EXPECT_EQ(copy.ResetCapabilities(), S_OK);
    EXPECT_EQ(copy.ResetCapabilities(), S_FALSE);

    CMapInstanceAttribute map;
    // The first call creates the record and a second one with the same key returns that same
    // pointer; Find never creates.
    CKQComponentAttributes* made = map.FindOrCreate({G(1), 2});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(map.FindOrCreate({G(1), 2}), made);
    EXPECT_EQ(map.Find({G(1), 3}), nullptr);
    // The map stores plain pointers, so the test deletes the records it had created.
    for (auto& entry : map)
        delete entry.second;
}

} // namespace
