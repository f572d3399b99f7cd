/*
 * Hands out aligned blocks by exact size under one lock: the allocator finds or makes the pool for
 * a size, and the pool takes a block from its free list or cuts a new region into blocks. A map
 * from block address to pool lets a block come back without its size being told. PoolBlock ties
 * taking and returning a block to a scope.
 */
#include "io_memory.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zandor {

size_t PageSize()
{
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return page;
}

CKQIOMemory::CKQIOMemory(size_t blockSize, size_t alignment)
    : m_blockSize(blockSize), m_alignment(alignment ? alignment : blockSize)
{
}

CKQIOMemory::~CKQIOMemory()
{
    for (void* chunk : m_chunks)
        std::free(chunk);
}

bool CKQIOMemory::Grow()
{
    // Rounded up so that each block starts aligned: 5000 bytes at alignment 4096 take 8192.
    const size_t unit = (m_blockSize + m_alignment - 1) / m_alignment * m_alignment;
    // Four blocks per region, so a pool seldom asks the system again.
    const size_t granularity = 65536;
    // With units of 8192 bytes, four need 32768, which rounds up to 65536 and yields eight blocks.
    const size_t region = (4 * unit + granularity - 1) / granularity * granularity;
    void* chunk = std::aligned_alloc(m_alignment, region);
    if (!chunk)
        return false;
    try {
        m_chunks.push_back(chunk);
        for (size_t at = 0; at + unit <= region; at += unit)
            m_free.push_back(static_cast<BYTE*>(chunk) + at);
    } catch (...) {
        if (!m_chunks.empty() && m_chunks.back() == chunk)
            m_chunks.pop_back();
        std::free(chunk);
        return false;
    }
    return true;
}

void* CKQIOMemory::Alloc()
{
    if (m_free.empty() && !Grow())
        return nullptr;
    void* block = m_free.back();
    try {
        // Recorded as used before it leaves the free list, so a push_back that throws loses no
        // block.
        m_used.push_back(block);
    } catch (...) {
        return nullptr;
    }
    m_free.pop_back();
    return block;
}

void CKQIOMemory::Free(void* block)
{
    // A block that is not in use here matches nothing and is ignored.
    for (size_t i = 0; i < m_used.size(); ++i) {
        if (m_used[i] == block) {
            m_used[i] = m_used.back();
            m_used.pop_back();
            m_free.push_back(block);
            return;
        }
    }
}

CKQIOMemoryAllocator& CKQIOMemoryAllocator::Instance()
{
    static CKQIOMemoryAllocator allocator;
    return allocator;
}

void* CKQIOMemoryAllocator::Alloc(size_t size)
{
    if (size == 0)
        size = 1;
    std::lock_guard hold(m_lock);
    try {
        auto& pool = m_pools[size];
        if (!pool)
            pool = std::make_unique<CKQIOMemory>(size, PageSize());
        void* block = pool->Alloc();
        if (block)
            m_blocks[block] = pool.get();
        return block;
    } catch (...) {
        return nullptr;
    }
}

void CKQIOMemoryAllocator::Free(void* block)
{
    if (!block)
        return;
    std::lock_guard hold(m_lock);
    auto found = m_blocks.find(block);
    if (found == m_blocks.end() || !found->second)
        return;
    found->second->Free(block);
    // The entry stays, without an owner, so a second Free of the block does nothing until Alloc
    // hands it out again.
    found->second = nullptr;
}

PoolBlock::PoolBlock(size_t size)
    : m_block(static_cast<BYTE*>(CKQIOMemoryAllocator::Instance().Alloc(size))), m_size(size)
{
    if (m_block)
        std::memset(m_block, 0, size);
}

PoolBlock::~PoolBlock()
{
    CKQIOMemoryAllocator::Instance().Free(m_block);
}

} // namespace zandor
