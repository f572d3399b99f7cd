/*
 * Hands out page-rounded ranges from mapped chunks and takes them back. The free ranges are held
 * twice, in m_byAddress for finding neighbours to merge and in m_bySize for best fit, and Insert
 * and Remove keep the two lists in step. Allocate cuts its range from the smallest one that fits
 * and adds a chunk when none does; Free checks a range against the free list and the chunks before
 * merging it. m_lock covers these lists, and AddChunk, Insert and Remove expect it to be held.
 */
#include "sample_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace sonvar {
namespace {

bool BySize(const SampleHeap::Range& a, const SampleHeap::Range& b)
{
    // The address breaks ties, so each range has one exact place and Remove can find it.
    return a.bytes != b.bytes ? a.bytes < b.bytes : a.start < b.start;
}

bool ByAddress(const SampleHeap::Range& a, const SampleHeap::Range& b)
{
    return a.start < b.start;
}

} // namespace

SampleHeap::SampleHeap(std::function<void(void*, std::size_t)> poolArea)
    : m_page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), m_poolArea(std::move(poolArea))
{
    m_byAddress.reserve(kChunkBytes / m_page);
    m_bySize.reserve(kChunkBytes / m_page);
    std::lock_guard lock(m_lock);
    AddChunk(kChunkBytes);
}

SampleHeap::~SampleHeap()
{
    for (const Range& chunk : m_chunks)
        munmap(reinterpret_cast<void*>(chunk.start), chunk.bytes);
}

bool SampleHeap::AddChunk(std::size_t bytes)
{
    bytes = RoundUp(std::max(bytes, kPoolBytes + m_page));
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    m_chunks.push_back({start, bytes});
    // Runs with m_lock held, so the callback must not call back into this heap.
    if (m_poolArea)
        m_poolArea(memory, kPoolBytes);
    Insert({start + kPoolBytes, bytes - kPoolBytes});
    return true;
}

void SampleHeap::Insert(Range range)
{
    m_byAddress.insert(std::lower_bound(m_byAddress.begin(), m_byAddress.end(), range, ByAddress), range);
    m_bySize.insert(std::lower_bound(m_bySize.begin(), m_bySize.end(), range, BySize), range);
}

void SampleHeap::Remove(Range range)
{
    m_byAddress.erase(std::lower_bound(m_byAddress.begin(), m_byAddress.end(), range, ByAddress));
    m_bySize.erase(std::lower_bound(m_bySize.begin(), m_bySize.end(), range, BySize));
}

void* SampleHeap::Allocate(std::size_t count, std::size_t elementBytes, std::size_t* capacity)
{
    if (capacity)
        *capacity = 0;
    // The halved bound also leaves room for RoundUp to add to the product without overflow.
    if (count == 0 || elementBytes == 0 || count > SIZE_MAX / 2 / elementBytes)
        return nullptr;
    const std::size_t bytes = RoundUp(count * elementBytes);
    std::lock_guard lock(m_lock);
    // kLargeBytes is what a standard chunk has left after its pool area: 0x1000000 - 0x4000 =
    // 0xFFC000. A larger request needs a chunk sized for it.
    if (bytes > kLargeBytes && !AddChunk(bytes + kPoolBytes))
        return nullptr;
    // Start 0 sorts before a real range of the same size, so this finds the smallest fit at the
    // lowest address.
    auto fit = std::lower_bound(m_bySize.begin(), m_bySize.end(), Range{0, bytes}, BySize);
    if (fit == m_bySize.end()) {
        if (!AddChunk(kChunkBytes))
            return nullptr;
        fit = std::lower_bound(m_bySize.begin(), m_bySize.end(), Range{0, bytes}, BySize);
        if (fit == m_bySize.end())
            return nullptr;
    }
    const Range found = *fit;
    Remove(found);
    if (found.bytes > bytes)
        Insert({found.start + bytes, found.bytes - bytes});
    // With 4096-byte pages, 1000 floats take 4000 bytes, rounded to one page, so the capacity is
    // 1024.
    if (capacity)
        *capacity = bytes / elementBytes;
    return reinterpret_cast<void*>(found.start);
}

bool SampleHeap::Free(void* start, std::size_t bytes)
{
    if (!start || bytes == 0)
        return false;
    // Rounded as Allocate did, so the caller may pass the bytes it asked for.
    Range range{reinterpret_cast<std::uintptr_t>(start), RoundUp(bytes)};
    std::lock_guard lock(m_lock);
    auto next = std::lower_bound(m_byAddress.begin(), m_byAddress.end(), range, ByAddress);
    // Any overlap with free memory means the range was freed already.
    if (next != m_byAddress.end() && next->start < range.start + range.bytes)
        return false;
    if (next != m_byAddress.begin()) {
        const Range before = *std::prev(next);
        if (before.start + before.bytes > range.start)
            return false;
    }
    // The range must lie inside one chunk, past its pool area.
    const bool owned = std::any_of(m_chunks.begin(), m_chunks.end(), [&](const Range& chunk) {
        return range.start >= chunk.start + kPoolBytes && range.start + range.bytes <= chunk.start + chunk.bytes;
    });
    if (!owned)
        return false;
    if (next != m_byAddress.end() && next->start == range.start + range.bytes) {
        const Range after = *next;
        Remove(after);
        range.bytes += after.bytes;
    }
    // Remove may have shifted the list, so the neighbour is looked up again.
    next = std::lower_bound(m_byAddress.begin(), m_byAddress.end(), range, ByAddress);
    if (next != m_byAddress.begin()) {
        const Range before = *std::prev(next);
        if (before.start + before.bytes == range.start) {
            Remove(before);
            range = {before.start, before.bytes + range.bytes};
        }
    }
    // No two free ranges touch after this. The pool area at the front of each chunk also keeps a
    // merge from crossing into a neighbouring chunk.
    Insert(range);
    return true;
}

std::vector<SampleHeap::Range> SampleHeap::FreeBlocks() const
{
    std::lock_guard lock(m_lock);
    return m_byAddress;
}

std::size_t SampleHeap::ChunkCount() const
{
    std::lock_guard lock(m_lock);
    return m_chunks.size();
}

} // namespace sonvar
