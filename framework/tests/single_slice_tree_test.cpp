/*
 * Drives CSingleSliceProcessingTree by hand through the StartNode and EndNode calls of a slice
 * build, then asks ShouldCache about one operator. The nesting of the calls is what gives an
 * operator its parent: a started node sits under the one still open on the same thread. A child is
 * expected to be cached when it was entered more than once, or when its parent's first entry
 * passed 1. A table covers these rules, and separate tests cover an empty tree, surplus EndNode
 * calls and two threads.
 */
#include <pendra/single_slice_tree.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tovaline_test::CountedUnknown;

struct SliceCase {
    const char* name;
    // A run may leave nodes open, because ShouldCache is asked while the slice is still being
    // built.
    std::function<void(CSingleSliceProcessingTree&, IUnknown* parent, IUnknown* other, IUnknown* child)> run;
    bool cached;
};

TEST(SingleSliceTree, CachesWhatTheSliceNeedsMoreThanOnce)
{
    const SliceCase cases[] = {
        {"entered twice by one parent",
         [](auto& tree, IUnknown* parent, IUnknown*, IUnknown* child) {
             tree.StartNode(parent, 0);
             for (int i = 0; i < 2; ++i) {
                 tree.StartNode(child, 0);
                 tree.EndNode(child);
             }
         },
         true},
        {"entered once by a plain parent",
         [](auto& tree, IUnknown* parent, IUnknown*, IUnknown* child) {
             tree.StartNode(parent, 0);
             tree.StartNode(child, 0);
         },
         false},
        {"entered once by a parent asking for its inputs",
         [](auto& tree, IUnknown* parent, IUnknown*, IUnknown* child) {
             tree.StartNode(parent, 1);
             tree.StartNode(child, 0);
         },
         true},
        {"entered once by each of two parents",
         [](auto& tree, IUnknown* parent, IUnknown* other, IUnknown* child) {
             for (IUnknown* p : {parent, other}) {
                 tree.StartNode(p, 0);
                 tree.StartNode(child, 0);
                 tree.EndNode(child);
                 tree.EndNode(p);
             }
         },
         true},
        {"flags of a later entry do not count",
         [](auto& tree, IUnknown* parent, IUnknown*, IUnknown* child) {
             // The first entry of the parent passed 0 and that value stands. The 1 passed on
             // re-entry is ignored, so the child's single use gives false.
             tree.StartNode(parent, 0);
             tree.EndNode(parent);
             tree.StartNode(parent, 1);
             tree.StartNode(child, 0);
         },
         false},
    };
    for (const SliceCase& c : cases) {
        CSingleSliceProcessingTree tree;
        CountedUnknown parent, other, child;
        c.run(tree, &parent, &other, &child);
        EXPECT_EQ(tree.ShouldCache(&child), c.cached) << c.name;
        EXPECT_EQ(child.refs, 1u) << "no reference is kept: " << c.name;
    }
}

TEST(SingleSliceTree, AnIdleTreeCachesNothing)
{
    CSingleSliceProcessingTree tree;
    CountedUnknown parent, child;
    EXPECT_FALSE(tree.ShouldCache(&child));
    EXPECT_FALSE(tree.ShouldCache(nullptr));
    tree.StartNode(&parent, 1);
    tree.StartNode(&child, 0);
    ASSERT_TRUE(tree.ShouldCache(&child));
    tree.FlushAll();
    EXPECT_FALSE(tree.ShouldCache(&child));
    // A null node passed with 1 must not bring back the child's flushed entry.
    tree.StartNode(nullptr, 1);
    EXPECT_FALSE(tree.ShouldCache(&child));
}

TEST(SingleSliceTree, TheRootStaysWhenEndNodesOutnumberStarts)
{
    CSingleSliceProcessingTree tree;
    CountedUnknown parent, child;
    // An EndNode before any start must leave the root in place, as must the two surplus ones
    // below.
    tree.EndNode(&parent);
    tree.StartNode(&parent, 1);
    tree.EndNode(&parent);
    tree.EndNode(&parent);
    tree.EndNode(&parent);
    // Still one parent: the root, which asks for nothing.
    tree.StartNode(&child, 0);
    EXPECT_FALSE(tree.ShouldCache(&child));
}

// Two slices built at once on two threads, their steps interleaved: each
// operator's parent is the one its own thread entered.
TEST(SingleSliceTree, EachBuildingThreadHasItsOwnStack)
{
    CSingleSliceProcessingTree tree;
    CountedUnknown p1, p2, x, y;
    std::mutex lock;
    std::condition_variable turned;
    int turn = 0;
    // Runs one step when its number comes up, then passes the turn on. The lock is held during the
    // call, so the order is 0, 1, 2, 3 across both threads.
    auto step = [&](int mine, const std::function<void()>& what) {
        std::unique_lock hold(lock);
        turned.wait(hold, [&] { return turn == mine; });
        what();
        ++turn;
        turned.notify_all();
    };
    std::thread first([&] {
        step(0, [&] { tree.StartNode(&p1, 0); });
        step(2, [&] { tree.StartNode(&x, 0); });
    });
    std::thread second([&] {
        // Only p2 passes 1. With a shared stack x would land under p2 and be cached in place of y.
        step(1, [&] { tree.StartNode(&p2, 1); });
        step(3, [&] { tree.StartNode(&y, 0); });
    });
    first.join();
    second.join();
    EXPECT_FALSE(tree.ShouldCache(&x));
    EXPECT_TRUE(tree.ShouldCache(&y));
}

} // namespace
