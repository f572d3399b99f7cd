// Two small services of the framework: a fixed-size block allocator, and the
// deletion of files that may have to wait.
#pragma once

#include <pendra/bit_vector.h>

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <memory>
#include <vector>

// One page of blocks of one size: 256 blocks rounded up to whole 4,096-byte
// pages (16-byte blocks: 256 in 4,096 bytes; 24-byte blocks: 341 in 8,192).
// A set bit marks an allocated block.
class CKQQuickHeapPage {
public:
    // The block size is `size` rounded up to a multiple of `alignment`;
    // nothing is allocated yet.
    CKQQuickHeapPage(ULONG size, ULONG alignment);
    ~CKQQuickHeapPage();
    CKQQuickHeapPage(const CKQQuickHeapPage&) = delete;
    CKQQuickHeapPage& operator=(const CKQQuickHeapPage&) = delete;

    // A free block, the page's memory made on first use; null when every
    // block is taken or the memory cannot be had.
    void* Alloc();
    // A block this page does not own is left alone.
    void Free(void* block);
    bool IsBlockOwned(const void* block) const;
    ULONG GetNumBlocks() const { return m_used.GetNumBits(); }
    ULONG GetNumFreeBlocks() const { return m_used.GetNumBitsCleared(); }
    ULONG GetBlockSize() const { return m_blockSize; }
    ULONG GetPageSize() const { return m_pageSize; }

private:
    CKQBitVector m_used;
    ULONG m_blockSize;
    ULONG m_pageSize;
    unsigned char* m_memory = nullptr;
};

// Blocks of one size from pages that are given back as soon as their last
// block is freed. Not locked: one heap serves one thread at a time.
class CKQQuickHeap {
public:
    CKQQuickHeap(ULONG size, ULONG alignment);
    CKQQuickHeap(const CKQQuickHeap&) = delete;
    CKQQuickHeap& operator=(const CKQQuickHeap&) = delete;

    // Null when no block can be had.
    void* Alloc();
    // A pointer that no page owns changes nothing.
    void Free(void* block);

    ULONG GetNumPagesWithFreeBlocks() const { return static_cast<ULONG>(m_free.size()); }
    ULONG GetNumFullPages() const { return static_cast<ULONG>(m_full.size()); }

private:
    ULONG m_size;
    ULONG m_alignment;
    std::vector<std::unique_ptr<CKQQuickHeapPage>> m_free;
    std::vector<std::unique_ptr<CKQQuickHeapPage>> m_full;
};

// Deletes the file. When it cannot be deleted: with flag 2 the system's error,
// otherwise S_FALSE, the name being kept so that the deletion is tried again
// by KQDeletePendingFiles and when the module unloads. E_POINTER for null.
HRESULT KQDeleteFile(const wchar_t* name, ULONG flags);
// Tries every kept deletion again; S_OK when none is left waiting, S_FALSE
// when some still cannot be deleted (they stay kept).
HRESULT KQDeletePendingFiles();
