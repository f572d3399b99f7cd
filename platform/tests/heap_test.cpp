// Private heaps: allocation, reallocation and release of what is left at destruction.
#include <platform/heap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

TEST(PrivateHeap, ZeroFillsGrowsAndKeepsContents)
{
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 24));
    ASSERT_NE(p, nullptr);
    // Blocks must suit any ordinary type, so bookkeeping kept in front of a block may not shift it
    // off this alignment.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(p[i], 0);
    // The old bytes get a value other than zero, so that after growing, byte 23 shows the contents
    // were kept and bytes 24 and 4095 show that only the added part was cleared.
    std::memset(p, 0xAB, 24);
    p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, p), 4096u);
    EXPECT_EQ(p[23], 0xAB);
    EXPECT_EQ(p[24], 0);
    EXPECT_EQ(p[4095], 0);
    EXPECT_TRUE(HeapFree(heap, 0, p));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST(PrivateHeap, DestroyReleasesBlocksStillAllocated)
{
    // Under the leak sanitizer a block the heap forgot would be reported.
    HANDLE heap = HeapCreate(0, 0, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(HeapAlloc(heap, 0, 16 + static_cast<SIZE_T>(i)), nullptr);
    // Growing from 8 to 100000 bytes may move the block, and the heap must then release the new
    // address and not the old one.
    void* moved = HeapAlloc(heap, 0, 8);
    ASSERT_NE(HeapReAlloc(heap, 0, moved, 100000), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST(PrivateHeap, BadCallsFailWithoutEffect)
{
    EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
    EXPECT_FALSE(HeapDestroy(nullptr));
    HANDLE heap = HeapCreate(0, 0, 0);
    // The largest possible size would wrap round if anything were added to it, so it must fail
    // rather than yield a tiny block.
    EXPECT_EQ(HeapAlloc(heap, 0, static_cast<SIZE_T>(-1)), nullptr);
    void* p = HeapAlloc(heap, 0, 64);
    // A refused growth leaves the block valid, which is why p can be used again in the next call.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 128), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 32), p);
    HeapDestroy(heap);
}

TEST(PrivateHeap, ThreadsAllocateAtTheSameTime)
{
    // All four threads share this one heap, so its record of blocks is changed from several
    // threads at once.
    HANDLE heap = HeapCreate(0, 0, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([heap] {
            std::vector<void*> blocks;
            for (int i = 0; i < 500; ++i)
                blocks.push_back(HeapAlloc(heap, 0, 32));
            // Freeing every second block mixes removals with the other threads' allocations, and
            // the remaining blocks are then resized.
            for (std::size_t i = 0; i < blocks.size(); i += 2)
                HeapFree(heap, 0, blocks[i]);
            for (std::size_t i = 1; i < blocks.size(); i += 2)
                blocks[i] = HeapReAlloc(heap, 0, blocks[i], 64);
        });
    // The heap may only be destroyed once no thread uses it. Each thread leaves 250 blocks behind,
    // so 1000 are released by the destruction.
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(HeapDestroy(heap));
}
