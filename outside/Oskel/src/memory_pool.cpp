#include "memory_pool.h"

#include <oskel/oskel.h>

#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace oskel {
namespace {

struct Pool {
    BYTE* memory = nullptr;
    std::size_t blockSize = 0;
    std::vector<std::size_t> runs; // per block: length of the run that starts there, 0 elsewhere
    std::vector<bool> used;
    std::size_t blocksInUse = 0;
};

std::mutex g_poolLock;
Pool g_pool;

bool InPool(const void* p)
{
    const auto* b = static_cast<const BYTE*>(p);
    return g_pool.memory && b >= g_pool.memory && b < g_pool.memory + g_pool.used.size() * g_pool.blockSize;
}

void* TakeRun(std::size_t bytes)
{
    const std::size_t need = (bytes + g_pool.blockSize - 1) / g_pool.blockSize;
    std::size_t start = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < g_pool.used.size(); ++i) {
        if (g_pool.used[i]) {
            length = 0;
            start = i + 1;
            continue;
        }
        if (++length == need) {
            for (std::size_t k = start; k < start + need; ++k)
                g_pool.used[k] = true;
            g_pool.runs[start] = need;
            g_pool.blocksInUse += need;
            return g_pool.memory + start * g_pool.blockSize;
        }
    }
    return nullptr;
}

// Heap blocks from this size on start on a page; smaller ones on the vector width.
constexpr std::size_t kPageAlignedFrom = 64 * 1024;

// Freed heap blocks of a frame's picture (at 720 lines an RGBA picture is 3.7 MB,
// at 1080 a 4:2:2 one 8 MB and a float one 33 MB) are kept for the next frame of
// the same size: the system maps a block that large afresh for every allocation,
// and faulting in its pages cost as much as decoding a movie frame into them. A
// frame's road takes blocks of several sizes, so a few of each are kept, up to a
// bound on their bytes (four float pictures at 1080), the oldest let go first.
constexpr std::size_t kKeptFrom = 1024 * 1024;
constexpr std::size_t kKeptMost = 8;
constexpr std::size_t kKeptBytesMost = 160 * 1024 * 1024;

struct KeptBlock {
    void* memory;
    std::size_t bytes;
};

// A kept block is no image's until it is taken again: under the address sanitizer
// a read or write of it meanwhile is reported as one of freed memory would be.
void Rest(void* memory, std::size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

void Wake(void* memory, std::size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}
// Never destroyed, so that the kept blocks stay reachable to the end and an image
// freed by a thread that outlives static teardown still finds the list.
std::vector<KeptBlock>& Kept()
{
    static auto* kept = new std::vector<KeptBlock>;
    return *kept;
}

std::size_t g_keptBytes = 0;

std::align_val_t HeapAlignment(std::size_t bytes)
{
    return std::align_val_t{bytes >= kPageAlignedFrom ? std::size_t{4096} : std::size_t{64}};
}

} // namespace

void* AllocatePixels(std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    {
        std::lock_guard lock(g_poolLock);
        if (g_pool.memory)
            if (void* p = TakeRun(bytes))
                return p;
        // The block freed last is the likeliest still in the caches.
        if (bytes >= kKeptFrom) {
            std::vector<KeptBlock>& blocks = Kept();
            for (auto kept = blocks.rbegin(); kept != blocks.rend(); ++kept)
                if (kept->bytes == bytes) {
                    void* p = kept->memory;
                    blocks.erase(std::next(kept).base());
                    g_keptBytes -= bytes;
                    Wake(p, bytes);
                    return p;
                }
        }
    }
    return ::operator new (bytes, HeapAlignment(bytes), std::nothrow);
}

void FreePixels(void* memory, std::size_t bytes)
{
    if (!memory)
        return;
    {
        std::lock_guard lock(g_poolLock);
        if (InPool(memory)) {
            const std::size_t start = (static_cast<BYTE*>(memory) - g_pool.memory) / g_pool.blockSize;
            const std::size_t n = g_pool.runs[start];
            for (std::size_t k = start; k < start + n; ++k)
                g_pool.used[k] = false;
            g_pool.runs[start] = 0;
            g_pool.blocksInUse -= n;
            return;
        }
        if (bytes >= kKeptFrom && bytes <= kKeptBytesMost) {
            std::vector<KeptBlock>& blocks = Kept();
            while (!blocks.empty() && (blocks.size() == kKeptMost || g_keptBytes + bytes > kKeptBytesMost)) {
                const KeptBlock oldest = blocks.front();
                blocks.erase(blocks.begin());
                g_keptBytes -= oldest.bytes;
                Wake(oldest.memory, oldest.bytes);
                ::operator delete (oldest.memory, HeapAlignment(oldest.bytes));
            }
            Rest(memory, bytes);
            blocks.push_back(KeptBlock{memory, bytes});
            g_keptBytes += bytes;
            return;
        }
    }
    ::operator delete (memory, HeapAlignment(bytes));
}

} // namespace oskel

HRESULT qbILConfigMemoryManager(void* memory, ULONGLONG size, ULONG blockSize, ULONG granularity)
{
    using namespace oskel;
    std::lock_guard lock(g_poolLock);
    if (!memory) {
        if (g_pool.blocksInUse != 0)
            return E_FAIL; // images still live in the pool
        g_pool = Pool{};
        return S_OK;
    }
    if (g_pool.memory)
        return E_FAIL; // one pool at a time
    if (blockSize == 0 || granularity == 0 || size < blockSize)
        return E_INVALIDARG;
    // Blocks start on the granularity so that the pool could be decommitted block by block.
    const std::size_t block = (std::size_t(blockSize) + granularity - 1) / granularity * granularity;
    const std::size_t count = static_cast<std::size_t>(size / block);
    if (count == 0)
        return E_INVALIDARG;
    g_pool.memory = static_cast<BYTE*>(memory);
    g_pool.blockSize = block;
    g_pool.used.assign(count, false);
    g_pool.runs.assign(count, 0);
    g_pool.blocksInUse = 0;
    return S_OK;
}

ULONGLONG qbILGetPoolBytesInUse()
{
    std::lock_guard lock(oskel::g_poolLock);
    return static_cast<ULONGLONG>(oskel::g_pool.blocksInUse) * oskel::g_pool.blockSize;
}
