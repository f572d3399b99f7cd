// The audio module's private heap for sample buffers: large chunks of virtual
// memory handed out in whole pages, best fit, with freed ranges merged back.
// Blocks are made and dropped at audio rate, so the heap keeps its chunks
// until it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sonvar {

class SampleHeap {
public:
    static constexpr std::size_t kChunkBytes = 0x1000000;
    // The front of every chunk that is kept for the object pool.
    static constexpr std::size_t kPoolBytes = 16384;
    // Allocations above this size get a chunk of their own first.
    static constexpr std::size_t kLargeBytes = 0xFFC000;

    struct Range {
        std::uintptr_t start;
        std::size_t bytes;
        bool operator==(const Range&) const = default;
    };

    // `poolArea` receives the pool's share of each new chunk.
    explicit SampleHeap(std::function<void(void*, std::size_t)> poolArea = {});
    ~SampleHeap();
    SampleHeap(const SampleHeap&) = delete;
    SampleHeap& operator=(const SampleHeap&) = delete;

    // Room for `count` elements of `elementBytes` each, rounded up to whole
    // pages; `capacity` receives the elements it holds. Null (capacity 0)
    // when it cannot be had.
    void* Allocate(std::size_t count, std::size_t elementBytes, std::size_t* capacity);
    // Returns a range that Allocate gave. A range overlapping free memory
    // (a double free) is refused with false and changes nothing.
    bool Free(void* start, std::size_t bytes);

    std::size_t PageBytes() const { return m_page; }
    // The free blocks in address order, for checks.
    std::vector<Range> FreeBlocks() const;
    std::size_t ChunkCount() const;

private:
    bool AddChunk(std::size_t bytes);
    void Insert(Range range);
    void Remove(Range range);
    std::size_t RoundUp(std::size_t bytes) const { return (bytes + m_page - 1) / m_page * m_page; }

    mutable std::mutex m_lock;
    std::size_t m_page;
    std::function<void(void*, std::size_t)> m_poolArea;
    std::vector<Range> m_chunks;
    std::vector<Range> m_byAddress;
    std::vector<Range> m_bySize;
};

} // namespace sonvar
