// Growth, insertion and removal rules of the arrays.
#include <kestral/collections/array.h>
#include <kestral/collections/int32_array.h>
#include <kestral/collections/ptr_array.h>
#include <kestral/collections/typed_ptr_array.h>
#include <kestral/library_heaps.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Records every capacity the array asks for and can be told to refuse memory.
struct Recorder {
    static inline std::vector<int> capacities;
    static inline bool refuse = false;
    static inline int frees = 0;
    static void Reset()
    {
        capacities.clear();
        refuse = false;
        frees = 0;
    }
};

struct RecordingAllocator : CKQDefaultAllocator<int> {
    static int* Reallocate(int* data, int size, int capacity)
    {
        if (Recorder::refuse)
            return nullptr;
        Recorder::capacities.push_back(capacity);
        return CKQDefaultAllocator<int>::Reallocate(data, size, capacity);
    }
    static void Free(int* data)
    {
        if (data)
            ++Recorder::frees;
        CKQDefaultAllocator<int>::Free(data);
    }
};

using TestArray = CKQArray<int, int, RecordingAllocator>;

std::vector<int> Contents(const TestArray& a)
{
    return {a.GetData(), a.GetData() + a.GetSize()};
}
int Capacity()
{
    return Recorder::capacities.empty() ? 0 : Recorder::capacities.back();
}

void Fill(TestArray& a, std::initializer_list<int> values)
{
    for (int v : values)
        a.Add(v);
}

struct ArrayCase {
    const char* name;
    std::function<bool(TestArray&)> run; // returns the result of the last operation
    bool result;
    std::vector<int> contents;
    int capacity; // the last capacity the array asked for
};

class ArrayRules : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(ArrayRules, FollowTheTable)
{
    const ArrayCase& c = GetParam();
    Recorder::Reset();
    TestArray a;
    EXPECT_EQ(c.run(a), c.result);
    EXPECT_EQ(Contents(a), c.contents);
    EXPECT_EQ(Capacity(), c.capacity);
    EXPECT_EQ(a.GetUpperBound(), a.GetSize() - 1);
}

const ArrayCase kArrayCases[] = {
    {"FirstAddGivesFour", [](TestArray& a) { return a.Add(5); }, true, {5}, 4},
    {"SetSizeBeyondStepAddsSizeModEight", [](TestArray& a) { return a.SetSize(13); }, true, std::vector<int>(13, 0),
     18},
    {"ShrinkKeepsFrontAndRegrowZeroes",
     [](TestArray& a) {
         a.SetSize(10);
         for (int i = 0; i < 10; ++i)
             a[i] = i + 1;
         a.SetSize(5);
         return a.SetSize(10);
     },
     true,
     {1, 2, 3, 4, 5, 0, 0, 0, 0, 0},
     12},
    {"SetAtGrowZeroesTheGap", [](TestArray& a) { return a.SetAtGrow(5, 7); }, true, {0, 0, 0, 0, 0, 7}, 12},
    {"InsertPastTheEndLeavesZeroGap",
     [](TestArray& a) {
         Fill(a, {1, 2, 3});
         return a.InsertAt(7, 9, 2);
     },
     true,
     {1, 2, 3, 0, 0, 0, 0, 9, 9},
     10},
    {"InsertInsideMovesTailUp",
     [](TestArray& a) {
         Fill(a, {1, 2, 3});
         return a.InsertAt(1, 9, 2);
     },
     true,
     {1, 9, 9, 2, 3},
     8},
    {"InsertArrayInside",
     [](TestArray& a) {
         Fill(a, {1, 2, 3});
         TestArray other;
         Fill(other, {7, 8});
         return a.InsertAt(1, &other);
     },
     true,
     {1, 7, 8, 2, 3},
     8},
    {"InsertEmptyArrayChangesNothing",
     [](TestArray& a) {
         Fill(a, {1, 2, 3});
         TestArray other;
         return a.InsertAt(1, &other);
     },
     true,
     {1, 2, 3},
     4},
    {"InsertArrayIntoItself",
     [](TestArray& a) {
         Fill(a, {1, 2});
         return a.InsertAt(1, &a);
     },
     true,
     {1, 1, 2, 2},
     4},
    {"RemoveAtMovesTailDownAndKeepsCapacity",
     [](TestArray& a) {
         Fill(a, {1, 2, 3, 4, 5});
         a.RemoveAt(1, 2);
         return true;
     },
     true,
     {1, 4, 5},
     8},
    {"AppendCopiesBehind",
     [](TestArray& a) {
         TestArray other;
         Fill(other, {4, 5});
         Fill(a, {1, 2, 3});
         return a.Append(other);
     },
     true,
     {1, 2, 3, 4, 5},
     8},
    {"AppendToItselfDoubles",
     [](TestArray& a) {
         Fill(a, {1, 2, 3});
         return a.Append(a);
     },
     true,
     {1, 2, 3, 1, 2, 3},
     8},
    {"CopyReplaces",
     [](TestArray& a) {
         TestArray other;
         other.Add(6);
         Fill(a, {1, 2, 3, 4, 5});
         return a.Copy(other);
     },
     true,
     {6},
     8},
    {"FreeExtraShrinksToSize",
     [](TestArray& a) {
         Fill(a, {1, 2, 3, 4, 5});
         a.FreeExtra();
         return true;
     },
     true,
     {1, 2, 3, 4, 5},
     5},
    {"NegativeSizeRefused", [](TestArray& a) { return a.SetSize(-1); }, false, {}, 0},
    {"GrowthRefusedLeavesArrayAsItWas",
     [](TestArray& a) {
         TestArray other;
         other.Add(1);
         Fill(a, {1, 2, 3, 4});
         Recorder::refuse = true;
         return a.Add(5) || a.InsertAt(0, 9) || a.SetSize(100) || a.Append(other) || a.SetAtGrow(10, 1);
     },
     false,
     {1, 2, 3, 4},
     4},
};

INSTANTIATE_TEST_SUITE_P(Array, ArrayRules, ::testing::ValuesIn(kArrayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArrayGrowth, DoublesToOneThousandTwentyFourThenAddsThatMuch)
{
    Recorder::Reset();
    TestArray a;
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(a.Add(i));
    EXPECT_EQ(Recorder::capacities, (std::vector<int>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4096, 5120}));
    EXPECT_EQ(a[4999], 4999);
}

TEST(ArrayGrowth, RemoveAllKeepsBufferAndFreeExtraThenReleasesIt)
{
    Recorder::Reset();
    {
        TestArray a;
        Fill(a, {1, 2, 3});
        a.RemoveAll();
        EXPECT_EQ(a.GetSize(), 0);
        EXPECT_NE(a.GetData(), nullptr);
        EXPECT_EQ(Recorder::frees, 0);
        a.FreeExtra();
        EXPECT_EQ(a.GetData(), nullptr);
        EXPECT_EQ(Recorder::frees, 1);
        // With the buffer gone, the next growth starts again at 4.
        a.Add(1);
        EXPECT_EQ(Capacity(), 4);
    }
    EXPECT_EQ(Recorder::frees, 2);
}

TEST(ArrayGrowth, FailedShrinkKeepsTheBuffer)
{
    Recorder::Reset();
    TestArray a;
    Fill(a, {1, 2, 3, 4, 5});
    const int* before = a.GetData();
    Recorder::refuse = true;
    a.FreeExtra();
    EXPECT_EQ(a.GetData(), before);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(ArrayFind, FirstEqualElementOrMinusOne)
{
    CKQInt32Array a;
    EXPECT_EQ(a.Find(0), -1);
    for (int v : {4, 7, 4})
        a.Add(v);
    EXPECT_EQ(a.Find(4), 0);
    EXPECT_EQ(a.Find(7), 1);
    EXPECT_EQ(a.Find(5), -1);
}

TEST(ArrayExported, PointerArrayIsTheSharedTemplateWithNullNewElements)
{
    static_assert(std::is_base_of_v<CKQArray<void*, void*>, CKQPtrArray>);
    static_assert(std::is_base_of_v<CKQArray<int, int>, CKQInt32Array>);
    int x = 0;
    CKQPtrArray a;
    ASSERT_TRUE(a.SetAtGrow(2, &x));
    EXPECT_EQ(a[0], nullptr);
    EXPECT_EQ(a[1], nullptr);
    EXPECT_EQ(a.GetAt(2), &x);
    CKQPtrArray copy(a);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.Find(&x), 2);
    CKQPtrArray other;
    ASSERT_TRUE(other.InsertAt(0, &a)); // the array overload, not a pointer element
    EXPECT_EQ(other.GetSize(), 3);
    CKQTypedPtrArray<int*> typed;
    typed.Add(&x);
    EXPECT_EQ(*typed[0], 0);
}

TEST(ArrayElements, ObjectsAreConstructedMovedAndDestroyedOnce)
{
    // Run under the address sanitizer: a missed destruction leaks, a double one faults.
    CKQArray<std::string> a;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(a.Add(std::string(30, static_cast<char>('a' + i % 26))));
    ASSERT_TRUE(a.InsertAt(3, std::string("inserted and long enough to allocate"), 3));
    ASSERT_TRUE(a.Add(a[0])); // an element of the array itself, across a reallocation
    a.RemoveAt(0, 10);
    EXPECT_EQ(a.GetSize(), 34);
    EXPECT_EQ(a[a.GetUpperBound()], std::string(30, 'a'));
    a.SetSize(5);
    a.SetSize(8);
    EXPECT_EQ(a[7], "");
    CKQArray<std::string> b;
    b = a;
    EXPECT_EQ(b[0], a[0]);
    a.FreeExtra();
    a.RemoveAll();
}

// Assignment copies the value only, as time spans copy their seconds only.
struct Tagged {
    Tagged() = default;
    Tagged(int v, int t) : value(v), tag(t) {}
    Tagged(const Tagged&) = default;
    Tagged& operator=(const Tagged& other)
    {
        value = other.value;
        return *this;
    }
    bool operator==(const Tagged& other) const { return value == other.value; }
    int value = 0;
    int tag = 1;
};

TEST(ArrayElements, InsertAndRemoveMoveWholeElementsAndStoreByAssignment)
{
    CKQArray<Tagged> a;
    for (int i = 0; i < 5; ++i)
        a.Add(Tagged(i, 10 + i)); // stored by assignment: the tags stay 1
    for (int i = 0; i < 5; ++i)
        a[i].tag = 10 + i;
    ASSERT_TRUE(a.InsertAt(1, Tagged(7, 99), 2));
    const int insertedTags[] = {10, 1, 1, 11, 12, 13, 14};
    const int insertedValues[] = {0, 7, 7, 1, 2, 3, 4};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(a[i].value, insertedValues[i]) << i;
        EXPECT_EQ(a[i].tag, insertedTags[i]) << i; // moved elements keep everything
    }
    a.RemoveAt(0, 3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].value, i + 1);
        EXPECT_EQ(a[i].tag, 11 + i);
    }
    EXPECT_EQ(a.Find(Tagged(3, 0)), 2);
}

TEST(ArrayElements, HeapAllocatorKeepsTheBufferOnTheGivenHeap)
{
    CKQArray<double, double, CHeapAllocator<double, KQTimeSpanHeap>> a;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(a.Add(i * 0.5));
    EXPECT_EQ(HeapSize(KQTimeSpanHeap(), 0, a.GetData()), 128 * sizeof(double));
    EXPECT_EQ(a[99], 49.5);
}

} // namespace
