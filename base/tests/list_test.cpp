// Linking, searching and node recycling of the lists.
#include <kestral/collections/int32_list.h>
#include <kestral/collections/list.h>
#include <kestral/collections/ptr_list.h>
#include <kestral/collections/typed_ptr_list.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// GetNext returns the element at p and moves p on; p becomes null after the tail, which ends the
// loop. An empty list gives a null head position and so an empty vector.
std::vector<int> Forward(const CKQInt32List& list)
{
    std::vector<int> out;
    for (KQPOSITION p = list.GetHeadPosition(); p;)
        out.push_back(list.GetNext(p));
    return out;
}

// Walks from the tail but inserts at the front, so the result is in head-to-tail order: 3, 2, 1
// becomes {1, 2, 3}. It can thus be compared with the same contents as Forward, and a broken
// backward link shows up.
std::vector<int> Backward(const CKQInt32List& list)
{
    std::vector<int> out;
    for (KQPOSITION p = list.GetTailPosition(); p;)
        out.insert(out.begin(), list.GetPrev(p));
    return out;
}

void Fill(CKQInt32List& list, std::initializer_list<int> values)
{
    for (int v : values)
        list.AddTail(v);
}

// One row of the table: run starts with an empty list and must leave it holding contents. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct ListCase {
    const char* name;
    std::function<void(CKQInt32List&)> run;
    std::vector<int> contents;
};

class ListRules : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListRules, FollowTheTable)
{
    CKQInt32List list;
    GetParam().run(list);
    EXPECT_EQ(Forward(list), GetParam().contents);
    // Both link directions and the count agree after every case.
    EXPECT_EQ(Backward(list), GetParam().contents);
    EXPECT_EQ(list.GetCount(), static_cast<int>(GetParam().contents.size()));
    EXPECT_EQ(list.IsEmpty(), GetParam().contents.empty());
    if (!list.IsEmpty()) {
        EXPECT_EQ(list.GetHead(), GetParam().contents.front());
        EXPECT_EQ(list.GetTail(), GetParam().contents.back());
    } else {
        EXPECT_EQ(list.GetHeadPosition(), nullptr);
        EXPECT_EQ(list.GetTailPosition(), nullptr);
    }
}

const ListCase kListCases[] = {
    {"AddHeadAndAddTail",
     [](CKQInt32List& l) {
         l.AddTail(2);
         l.AddHead(1);
         l.AddTail(3);
     },
     {1, 2, 3}},
    {"AddHeadOfListKeepsItsOrderInFront",
     [](CKQInt32List& l) {
         Fill(l, {3, 4});
         CKQInt32List other;
         Fill(other, {1, 2});
         // Adding the elements one by one at the head in forward order would give 2, 1, 3, 4.
         l.AddHead(&other);
     },
     {1, 2, 3, 4}},
    {"AddTailOfListKeepsItsOrderBehind",
     [](CKQInt32List& l) {
         Fill(l, {1, 2});
         CKQInt32List other;
         Fill(other, {3, 4});
         l.AddTail(&other);
     },
     {1, 2, 3, 4}},
    {"AddListToItself",
     [](CKQInt32List& l) {
         Fill(l, {1, 2});
         // The source grows while it is read, so copying must stop at the original end or it would
         // never finish. Two elements become four here, and eight after the next line.
         l.AddTail(&l);
         l.AddHead(&l);
     },
     {1, 2, 1, 2, 1, 2, 1, 2}},
    {"InsertBeforeNullIsAddHead",
     [](CKQInt32List& l) {
         Fill(l, {2});
         l.InsertBefore(nullptr, 1);
     },
     {1, 2}},
    {"InsertAfterNullIsAddTail",
     [](CKQInt32List& l) {
         Fill(l, {1});
         l.InsertAfter(nullptr, 2);
     },
     {1, 2}},
    {"InsertBeforeHeadAndAfterTail",
     [](CKQInt32List& l) {
         Fill(l, {2});
         l.InsertBefore(l.GetHeadPosition(), 1);
         l.InsertAfter(l.GetTailPosition(), 3);
     },
     {1, 2, 3}},
    {"InsertInTheMiddle",
     [](CKQInt32List& l) {
         Fill(l, {1, 4});
         KQPOSITION second = l.FindIndex(1);
         l.InsertBefore(second, 2);
         // The index is looked up again because the insertion shifted it: position 1 now holds 2,
         // while second still points at 4.
         l.InsertAfter(l.FindIndex(1), 3);
     },
     {1, 2, 3, 4}},
    {"RemoveAtHeadMiddleAndTail",
     [](CKQInt32List& l) {
         Fill(l, {1, 2, 3, 4, 5});
         l.RemoveAt(l.GetHeadPosition());
         // With the head gone the list is 2, 3, 4, 5, so index 1 is the 3. Removing the tail then
         // leaves 2, 4.
         l.RemoveAt(l.FindIndex(1));
         l.RemoveAt(l.GetTailPosition());
     },
     {2, 4}},
    {"RemoveHeadAndTailToEmpty",
     [](CKQInt32List& l) {
         Fill(l, {1, 2, 3});
         EXPECT_EQ(l.RemoveHead(), 1);
         EXPECT_EQ(l.RemoveTail(), 3);
         // The last node is head and tail at once, so both ends must become null.
         EXPECT_EQ(l.RemoveTail(), 2);
     },
     {}},
    {"RefillAfterEmptying",
     [](CKQInt32List& l) {
         Fill(l, {7});
         l.RemoveHead();
         Fill(l, {1, 2});
     },
     {1, 2}},
    {"SetAtReplacesData",
     [](CKQInt32List& l) {
         Fill(l, {1, 9, 3});
         l.SetAt(l.FindIndex(1), 2);
     },
     {1, 2, 3}},
    {"AssignmentReplaces",
     [](CKQInt32List& l) {
         Fill(l, {9, 9, 9});
         CKQInt32List other;
         Fill(other, {1, 2});
         // The target is longer than the source, so leftovers of the old contents would show.
         l = other;
     },
     {1, 2}},
    {"RemoveAllEmpties",
     [](CKQInt32List& l) {
         Fill(l, {1, 2});
         l.RemoveAll();
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(List, ListRules, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListSearch, FindIndexCountsFromTheHead)
{
    CKQInt32List l;
    Fill(l, {10, 20, 30});
    EXPECT_EQ(l.FindIndex(0), l.GetHeadPosition());
    EXPECT_EQ(l.GetAt(l.FindIndex(2)), 30);
    // Valid indexes run from 0 to count - 1; with three elements, 3 and -1 both give null.
    EXPECT_EQ(l.FindIndex(3), nullptr);
    EXPECT_EQ(l.FindIndex(-1), nullptr);
}

TEST(ListSearch, FindStartsAfterTheGivenPosition)
{
    CKQInt32List l;
    Fill(l, {5, 6, 5});
    KQPOSITION first = l.Find(5);
    EXPECT_EQ(first, l.GetHeadPosition());
    // The search begins behind the given position, so passing the last hit finds the next one,
    // here the tail.
    KQPOSITION second = l.Find(5, first);
    EXPECT_EQ(second, l.GetTailPosition());
    EXPECT_EQ(l.Find(5, second), nullptr);
    EXPECT_EQ(l.Find(6, l.FindIndex(1)), nullptr); // never the start itself
    EXPECT_EQ(l.Find(7), nullptr);
}

TEST(ListNodes, BlockNodesAreHandedOutInOrderAndRecycled)
{
    // Blocks of four nodes, so both nodes below come from the same block and their distance can be
    // measured.
    CKQPtrList l(4);
    int a = 0, b = 0;
    KQPOSITION p0 = l.AddTail(&a);
    KQPOSITION p1 = l.AddTail(&b);
    // The first node of a block is used first, the next one right after it.
    EXPECT_EQ(reinterpret_cast<char*>(p1) - reinterpret_cast<char*>(p0),
              static_cast<std::ptrdiff_t>(sizeof(CKQList<void*, void*>::CKQNode)));
    // A freed node is the next one handed out, with its data cleared.
    l.RemoveAt(p1);
    KQPOSITION again = l.InsertAfter(p0, &b);
    EXPECT_EQ(again, p1);
    // Assignment recycles the list's own nodes.
    CKQPtrList other;
    other.AddTail(&b);
    l = other;
    // Freed nodes are reused last in, first out. Getting p1 and not p0 means that the old nodes
    // were freed from head to tail.
    EXPECT_EQ(l.GetHeadPosition(), p1);
    EXPECT_EQ(l.GetHead(), &b);
}

TEST(ListNodes, CopyTakesTheBlockSizeAndTheElements)
{
    // Five elements need three blocks of two, so the copy crosses block borders as well.
    CKQPtrList source(2);
    int values[5] = {};
    for (int& v : values)
        source.AddTail(&v);
    CKQPtrList copy(source);
    ASSERT_EQ(copy.GetCount(), 5);
    KQPOSITION p = copy.GetHeadPosition();
    // The values are all 0, so the addresses are what tells the elements apart.
    for (int& v : values)
        EXPECT_EQ(copy.GetNext(p), &v);
}

TEST(ListNodes, ObjectElementsAreDestroyedOnce)
{
    // Run under the address sanitizer: a missed destruction leaks, a double one faults.
    CKQList<std::string> l(3);
    // Forty characters are too long for the usual in-place string storage, so each element owns
    // heap memory and a missed destruction is seen.
    for (int i = 0; i < 10; ++i)
        l.AddTail(std::string(40, static_cast<char>('a' + i)));
    EXPECT_EQ(l.RemoveHead(), std::string(40, 'a'));
    l.RemoveAt(l.FindIndex(3));
    CKQList<std::string> copy(l);
    copy.AddHead(&l);
    // Ten strings less the head and one more leave 8; the copy has 8 and takes in the 8 of l,
    // which makes 16.
    EXPECT_EQ(copy.GetCount(), 16);
    EXPECT_NE(copy.Find(std::string(40, 'j')), nullptr);
    l = copy;
    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
}

TEST(ListExported, TheListsAreTheSharedTemplate)
{
    // Checked by the compiler, so a list with another base fails the build and not just this test.
    static_assert(std::is_base_of_v<CKQList<void*, void*>, CKQPtrList>);
    static_assert(std::is_base_of_v<CKQList<int, int>, CKQInt32List>);
    CKQTypedPtrList<const char*> typed;
    typed.AddTail("x");
    EXPECT_STREQ(typed.GetHead(), "x");
}

} // namespace
