// The sample heap: whole pages, best fit, merging and refused double frees.
#include "sample_heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using sonvar::SampleHeap;

TEST(SampleHeap, StartsWithOneChunkAfterThePoolArea)
{
    // Declared before the heap, since the callback holds a reference to it and runs while the heap
    // is being constructed.
    std::vector<std::size_t> poolAreas;
    SampleHeap heap([&](void* area, std::size_t bytes) {
        std::memset(area, 0xA5, bytes); // the pool's share is usable memory
        poolAreas.push_back(bytes);
    });
    EXPECT_EQ(poolAreas, std::vector<std::size_t>{SampleHeap::kPoolBytes});
    const auto blocks = heap.FreeBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].bytes, SampleHeap::kChunkBytes - SampleHeap::kPoolBytes);

    std::size_t capacity = 0;
    void* floats = heap.Allocate(1000, 4, &capacity);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(floats), blocks[0].start);
    // 1000 floats take 4000 bytes. With a page of 4096 bytes that rounds up to one page, and the
    // capacity told is 1024 floats.
    EXPECT_EQ(capacity, heap.PageBytes() / 4) << "whole pages, told in elements";
    // Writing the full capacity, not just the 1000 floats asked for, shows that the rounded-up
    // part is usable.
    std::memset(floats, 1, capacity * 4);
    EXPECT_EQ(heap.Allocate(0, 4, &capacity), nullptr);
    EXPECT_EQ(capacity, 0u);
}

TEST(SampleHeap, FreedNeighboursMergeInEitherOrder)
{
    // The second round gives b back in two single pages, so a range may be freed in parts. The
    // first page joins a, and the second closes the gap to c.
    for (bool forward : {true, false}) {
        SampleHeap heap;
        const auto whole = heap.FreeBlocks();
        const std::size_t page = heap.PageBytes();
        void* a = heap.Allocate(page, 1, nullptr);
        void* b = heap.Allocate(2 * page, 1, nullptr);
        void* c = heap.Allocate(page, 1, nullptr);
        ASSERT_TRUE(a && b && c);
        ASSERT_TRUE(heap.Free(a, page));
        ASSERT_TRUE(heap.Free(c, page));
        // c has already joined the free rest behind it, so the two blocks are a alone and c with
        // the rest.
        EXPECT_EQ(heap.FreeBlocks().size(), 2u) << "b still separates a from the rest";
        // Freeing b joins a, b, c and the rest into the one block there was.
        ASSERT_TRUE(forward ? heap.Free(b, 2 * page)
                            : (heap.Free(b, page) && heap.Free(static_cast<char*>(b) + page, page)));
        EXPECT_EQ(heap.FreeBlocks(), whole) << forward;
    }
}

TEST(SampleHeap, RefusesDoubleAndOverlappingFrees)
{
    SampleHeap heap;
    const std::size_t page = heap.PageBytes();
    char* a = static_cast<char*>(heap.Allocate(4 * page, 1, nullptr));
    ASSERT_NE(a, nullptr);
    // Now page 1 of the four is free and pages 0, 2 and 3 are in use. The refusals below are built
    // around that layout.
    ASSERT_TRUE(heap.Free(a + page, page));
    const auto before = heap.FreeBlocks();
    EXPECT_FALSE(heap.Free(a + page, page)) << "the same range twice";
    EXPECT_FALSE(heap.Free(a, 2 * page)) << "a range ending inside free memory";
    EXPECT_FALSE(heap.Free(a + page + page / 2, page)) << "a range starting inside free memory";
    // The range covers the last page of a, which is in use, and the first page after it, which is
    // free. One free page is enough to refuse the whole range.
    EXPECT_FALSE(heap.Free(a + 3 * page, 2 * page)) << "running into the free rest";
    int outside = 0;
    EXPECT_FALSE(heap.Free(&outside, page)) << "memory the heap never gave";
    // A refused call must change nothing, not even for the part of its range that was in use.
    EXPECT_EQ(heap.FreeBlocks(), before);
}

TEST(SampleHeap, BestFitAndChunksOnDemand)
{
    SampleHeap heap;
    const std::size_t page = heap.PageBytes();
    char* a = static_cast<char*>(heap.Allocate(8 * page, 1, nullptr));
    char* b = static_cast<char*>(heap.Allocate(page, 1, nullptr));
    char* c = static_cast<char*>(heap.Allocate(3 * page, 1, nullptr));
    // The fourth, unnamed page keeps c apart from the free tail. Without it c would merge with the
    // tail when freed, and no block of three pages would be left.
    ASSERT_TRUE(a && b && c && heap.Allocate(page, 1, nullptr));
    ASSERT_TRUE(heap.Free(a, 8 * page));
    ASSERT_TRUE(heap.Free(c, 3 * page));
    // Blocks of eight and three pages and the tail are free. Taking the first that fits would
    // return a.
    EXPECT_EQ(heap.Allocate(2 * page, 1, nullptr), c) << "the smallest block that fits";

    // A large request has a chunk of its own; an exhausted heap grows by a chunk.
    std::size_t capacity = 0;
    void* large = heap.Allocate(SampleHeap::kLargeBytes / 4 + 1, 4, &capacity);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.ChunkCount(), 2u);
    EXPECT_GE(capacity * 4, SampleHeap::kLargeBytes + 4);
    // Larger than the first chunk's free tail, smaller than a large request.
    void* rest = heap.Allocate(SampleHeap::kChunkBytes - SampleHeap::kPoolBytes - 12 * page, 1, nullptr);
    // The four allocations took 13 pages, and the request leaves room for only 12, so it is one
    // page larger than the tail and needs a third chunk.
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(heap.ChunkCount(), 3u);
    // The product is just below SIZE_MAX, so rounding it up to whole pages would overflow. The
    // request must fail with a capacity of 0 and not wrap to a small size.
    EXPECT_EQ(heap.Allocate(SIZE_MAX / 4, 4, &capacity), nullptr);
    EXPECT_EQ(capacity, 0u);
}

} // namespace
