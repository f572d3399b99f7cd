// Process-wide pools of page-aligned blocks for bounce, header and staging
// transfers. Blocks are reused, never given back before the allocator goes.
#pragma once

#include <platform/wintypes.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zandor {

// The blocks of one size.
class CKQIOMemory {
public:
    CKQIOMemory(size_t blockSize, size_t alignment);
    ~CKQIOMemory();
    CKQIOMemory(const CKQIOMemory&) = delete;
    CKQIOMemory& operator=(const CKQIOMemory&) = delete;

    void* Alloc();
    void Free(void* block);
    bool Grow();

private:
    std::vector<void*> m_chunks;
    std::vector<void*> m_free;
    std::vector<void*> m_used;
    size_t m_blockSize;
    size_t m_alignment;
};

class CKQIOMemoryAllocator {
public:
    static CKQIOMemoryAllocator& Instance();

    // A block of at least `size` bytes aligned to the page size, or null.
    void* Alloc(size_t size);
    // Null is ignored.
    void Free(void* block);

private:
    std::mutex m_lock;
    std::map<size_t, std::unique_ptr<CKQIOMemory>> m_pools;
    std::map<void*, CKQIOMemory*> m_blocks;
};

size_t PageSize();

// One pool block for the life of a scope, zero-filled when taken, so padding
// written from it never carries bytes of an earlier transfer.
class PoolBlock {
public:
    explicit PoolBlock(size_t size);
    ~PoolBlock();
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    BYTE* get() const { return m_block; }
    size_t size() const { return m_size; }
    explicit operator bool() const { return m_block != nullptr; }

private:
    BYTE* m_block;
    size_t m_size;
};

} // namespace zandor
