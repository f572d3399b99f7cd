#include "platform/heap.h"
#include "platform/hresult.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Every block carries a header that links it into its heap, so that the heap
// can release what its users never freed.
struct alignas(std::max_align_t) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    SIZE_T size;
};

struct PrivateHeap {
    std::mutex lock;
    BlockHeader* first = nullptr;

    void link(BlockHeader* b)
    {
        b->prev = nullptr;
        b->next = first;
        if (first)
            first->prev = b;
        first = b;
    }
    void unlink(BlockHeader* b)
    {
        if (b->prev)
            b->prev->next = b->next;
        else
            first = b->next;
        if (b->next)
            b->next->prev = b->prev;
    }
};

PrivateHeap* heapOf(HANDLE h)
{
    return static_cast<PrivateHeap*>(h);
}
BlockHeader* headerOf(LPCVOID block)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block))) - 1;
}
void* payloadOf(BlockHeader* b)
{
    return b + 1;
}

constexpr SIZE_T kMaxBlock = static_cast<SIZE_T>(-1) / 2 - sizeof(BlockHeader);

} // namespace

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T)
{
    auto* heap = new (std::nothrow) PrivateHeap;
    if (!heap)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return heap;
}

BOOL HeapDestroy(HANDLE heap)
{
    PrivateHeap* h = heapOf(heap);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (BlockHeader* b = h->first; b;) {
        BlockHeader* next = b->next;
        std::free(b);
        b = next;
    }
    delete h;
    return TRUE;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    PrivateHeap* h = heapOf(heap);
    if (!h || bytes > kMaxBlock)
        return nullptr;
    auto* b = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!b)
        return nullptr;
    b->size = bytes;
    if (flags & HEAP_ZERO_MEMORY)
        std::memset(payloadOf(b), 0, bytes);
    std::lock_guard<std::mutex> hold(h->lock);
    h->link(b);
    return payloadOf(b);
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
{
    PrivateHeap* h = heapOf(heap);
    if (!h || !block || bytes > kMaxBlock)
        return nullptr;
    BlockHeader* old = headerOf(block);
    SIZE_T oldSize = old->size;
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY)
        return bytes <= oldSize ? block : nullptr;
    std::lock_guard<std::mutex> hold(h->lock);
    // The block moves, so its neighbours are relinked under the lock.
    h->unlink(old);
    auto* b = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + bytes));
    if (!b) {
        h->link(old);
        return nullptr;
    }
    b->size = bytes;
    if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize)
        std::memset(static_cast<char*>(payloadOf(b)) + oldSize, 0, bytes - oldSize);
    h->link(b);
    return payloadOf(b);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block)
{
    PrivateHeap* h = heapOf(heap);
    if (!h)
        return FALSE;
    if (!block)
        return TRUE;
    BlockHeader* b = headerOf(block);
    {
        std::lock_guard<std::mutex> hold(h->lock);
        h->unlink(b);
    }
    std::free(b);
    return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID block)
{
    if (!heap || !block)
        return static_cast<SIZE_T>(-1);
    return headerOf(block)->size;
}

namespace {

struct GlobalBlockInfo {
    SIZE_T size = 0;
    UINT locks = 0;
};

// Live global blocks by address, so that a stale or foreign handle is refused.
struct GlobalBlocks {
    std::mutex lock;
    std::unordered_map<const void*, GlobalBlockInfo> live;
};

GlobalBlocks& globalBlocks()
{
    static GlobalBlocks* blocks = new GlobalBlocks(); // outlives every static that frees blocks
    return *blocks;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!block)
        return nullptr;
    GlobalBlocks& g = globalBlocks();
    std::lock_guard guard(g.lock);
    g.live[block] = GlobalBlockInfo{bytes, 0};
    return block;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    GlobalBlocks& g = globalBlocks();
    std::lock_guard guard(g.lock);
    const auto it = g.live.find(memory);
    if (it == g.live.end())
        return nullptr;
    ++it->second.locks;
    return memory;
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    GlobalBlocks& g = globalBlocks();
    std::lock_guard guard(g.lock);
    const auto it = g.live.find(memory);
    if (it == g.live.end() || it->second.locks == 0)
        return FALSE;
    return --it->second.locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    if (!memory)
        return nullptr;
    GlobalBlocks& g = globalBlocks();
    {
        std::lock_guard guard(g.lock);
        if (!g.live.erase(memory))
            return memory;
    }
    std::free(memory);
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    GlobalBlocks& g = globalBlocks();
    std::lock_guard guard(g.lock);
    const auto it = g.live.find(memory);
    return it == g.live.end() ? 0 : it->second.size;
}
