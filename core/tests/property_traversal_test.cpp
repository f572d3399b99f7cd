// The depth-first property walk: depths, the hooks' stop codes and cycles.
#include "property_container_fixture.h"

#include <corbel/property_traversal.h>

#include <gtest/gtest.h>

using namespace corbel_test;

// Records each property as "<level>:<number>" and answers a chosen code for
// one property at one level.
class TraversalRecorder : public CKQPropertyTraversal {
public:
    HRESULT OnProperty(tagKqProperty* record, int* result) override
    {
        // Test identifiers count up from this base, so 0x7E57000B gives property 11.
        const ULONG n = record->guidDefinition.Data1 - 0x7E570000u;
        visits.push_back(std::to_string(level) + ":" + std::to_string(n));
        *result = (n == codeProperty && level == codeLevel) ? code : 0;
        return S_OK;
    }
    HRESULT AfterProperty(tagKqProperty* record, int* result) override
    {
        // Counts the object property at any level, so a walk that enters the child can add to it
        // as well.
        if (record->guidDefinition.Data1 - 0x7E570000u == 11)
            ++afterObject;
        *result = 0;
        return S_OK;
    }
    // The level follows the walk's own enter and leave calls, so the recorded prefixes are right
    // as long as the two stay paired.
    HRESULT EnterChild(int) override { return ++level, S_OK; }
    HRESULT LeaveChild(int) override { return --level, S_OK; }

    std::vector<std::string> visits;
    int level = 0;
    ULONG codeProperty = 0;
    // No level is ever -1, so a recorder left as it is answers 0 for every property and stops
    // nothing.
    int codeLevel = -1;
    int code = 0;
    int afterObject = 0;
};

// Builds a root whose object property holds a child of the same kind, which gives a walk two
// levels of twelve properties each.
class PropertyTraversalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new CTestComponent;
        child = new CTestComponent;
        // The inner blocks belong to the fixture and are only borrowed. TearDown releases the
        // components before these members go away.
        root->m_pInner = &rootInner;
        child->m_pInner = &childInner;
        CKQVariant object(static_cast<IUnknown*>(static_cast<IKQProperties*>(child)));
        ASSERT_EQ(root->SetValue(kObject, object, nullptr, nullptr), S_OK);
    }
    void TearDown() override
    {
        // The object properties are emptied before the releases because the cycle test makes root
        // and child hold each other. Their counts would then never reach zero.
        CKQVariant none(static_cast<IUnknown*>(nullptr));
        child->SetValue(kObject, none, nullptr, nullptr);
        root->SetValue(kObject, none, nullptr, nullptr);
        child->Release();
        root->Release();
    }
    // Compares the first character alone, so "1:11" counts for level 1. This works for levels 0 to
    // 9.
    int CountAt(const TraversalRecorder& r, int level)
    {
        int n = 0;
        for (const auto& v : r.visits)
            n += v[0] == char('0' + level);
        return n;
    }

    ScopedParamDict dict;
    InnerBlock rootInner{0, 1}, childInner{0, 2};
    CTestComponent* root = nullptr;
    CTestComponent* child = nullptr;
};

TEST_F(PropertyTraversalTest, DepthsBoundTheWalk)
{
    TraversalRecorder r;
    EXPECT_EQ(r.Traverse(1), E_POINTER);
    ASSERT_EQ(r.SetContainer(root), S_OK);
    EXPECT_EQ(r.SetContainer(nullptr), E_POINTER);
    // The refused null container left the root in place, so this call succeeds. A depth of 0
    // visits nothing, 1 covers the root's own properties and 2 adds the child's.
    EXPECT_EQ(r.Traverse(0), S_OK);
    EXPECT_TRUE(r.visits.empty());
    EXPECT_EQ(r.Traverse(1), S_OK);
    EXPECT_EQ(CountAt(r, 0), 12);
    EXPECT_EQ(CountAt(r, 1), 0);
    r.visits.clear();
    EXPECT_EQ(r.Traverse(2), S_OK);
    EXPECT_EQ(CountAt(r, 0), 12);
    EXPECT_EQ(CountAt(r, 1), 12);
}

TEST_F(PropertyTraversalTest, AFailingReadEndsTheWalkWithItsCode)
{
    child->m_pInner = nullptr; // the child's sixth property cannot be read
    TraversalRecorder r;
    r.SetContainer(root);
    EXPECT_EQ(r.Traverse(2), E_POINTER);
    EXPECT_EQ(CountAt(r, 1), 5);
    // The object property is the ninth the root visits. The child fails below it, and the
    // remaining three are never reached.
    EXPECT_EQ(CountAt(r, 0), 9); // the failing child stops its parent too
}

TEST_F(PropertyTraversalTest, StopCodesSkipOrEndLevels)
{
    TraversalRecorder skip;
    skip.SetContainer(root);
    skip.codeProperty = 11; // the object property
    skip.codeLevel = 0;
    skip.code = 1;
    EXPECT_EQ(skip.Traverse(3), S_OK);
    EXPECT_EQ(CountAt(skip, 1), 0);
    // Code 1 keeps the walk out of the child but does not cancel the call that follows the
    // property.
    EXPECT_EQ(skip.afterObject, 1); // still told after the skipped property

    TraversalRecorder two;
    two.SetContainer(root);
    two.codeProperty = 5;
    two.codeLevel = 1;
    two.code = 2; // ends the child's level only
    EXPECT_EQ(two.Traverse(3), S_OK);
    EXPECT_EQ(CountAt(two, 1), 3); // properties 3, 4 and 5 of the child
    EXPECT_EQ(CountAt(two, 0), 12);

    TraversalRecorder three;
    three.SetContainer(root);
    three.codeProperty = 5;
    three.codeLevel = 1;
    three.code = 3; // ends every level
    // Unlike a failing read, a stop code is no error, so the walk answers S_OK although it ended
    // early.
    EXPECT_EQ(three.Traverse(3), S_OK);
    EXPECT_EQ(CountAt(three, 1), 3);
    EXPECT_EQ(CountAt(three, 0), 9); // nothing after the object property
}

TEST_F(PropertyTraversalTest, ACycleOfObjectsEnds)
{
    CKQVariant back(static_cast<IUnknown*>(static_cast<IKQProperties*>(root)));
    ASSERT_EQ(child->SetValue(kObject, back, nullptr, nullptr), S_OK);
    TraversalRecorder r;
    r.SetContainer(root);
    // With -1 no depth limits the walk. It ends because the root, met again through the child, is
    // not entered a second time, hence nothing at level 2.
    EXPECT_EQ(r.Traverse(-1), S_OK);
    EXPECT_EQ(CountAt(r, 0), 12);
    EXPECT_EQ(CountAt(r, 1), 12);
    EXPECT_EQ(CountAt(r, 2), 0);
}

TEST_F(PropertyTraversalTest, AStartPropertyIsVisitedAroundTheWalk)
{
    tagKqProperty start;
    KQPropertyInit(&start);
    start.dwFlags = 0x1FF;
    ASSERT_EQ(root->GetPropertyInfo(kObject, 0, &start), S_OK);
    TraversalRecorder r;
    EXPECT_EQ(r.SetStartProperty(nullptr), E_POINTER);
    ASSERT_EQ(r.SetStartProperty(&start), S_OK);
    EXPECT_EQ(r.Traverse(1), S_OK);
    // The start property itself and the child's twelve make 13. No container was set, so the start
    // property alone is enough to walk from.
    ASSERT_EQ(r.visits.size(), 13u);
    EXPECT_EQ(r.visits[0], "0:11");
    EXPECT_EQ(r.afterObject, 2); // the start property, and the child's own object property
    // The record is cleared after the walk, which reads the child from it.
    KQPropertyClear(&start, 1);
}
