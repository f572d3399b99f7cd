/*
 * Hands out blocks of one fixed size from pages of at least 256 blocks, with one bit per block to
 * say whether it is in use. CKQQuickHeap keeps the pages with room in m_free and the exhausted
 * ones in m_full; Alloc takes from the last page in m_free, and pages change lists as their last
 * free block goes or a first one comes back. Nothing here locks, so callers must not use one heap
 * from two threads at once.
 */
#include <pendra/quick_heap.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr ULONG kMinBlocks = 256;
constexpr ULONG kPageGrain = 4096;

ULONG RoundUp(ULONG value, ULONG multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

// Size 20 with alignment 4 stays 20; 256 blocks need 5,120 bytes, rounded up to 8,192, which hold
// 409 blocks. Rounding the block size keeps the blocks after the first aligned, and rounding the
// page gives aligned_alloc the multiple of its alignment that it requires.
CKQQuickHeapPage::CKQQuickHeapPage(ULONG size, ULONG alignment)
    : m_blockSize(RoundUp(std::max<ULONG>(size, 1), std::max<ULONG>(alignment, 1))),
      m_pageSize(RoundUp(kMinBlocks * m_blockSize, kPageGrain))
{
}

CKQQuickHeapPage::~CKQQuickHeapPage()
{
    std::free(m_memory);
}

void* CKQQuickHeapPage::Alloc()
{
    if (!m_memory) {
        // Whole 4,096-byte pages, so that blocks keep any alignment up to that.
        m_memory = static_cast<unsigned char*>(std::aligned_alloc(kPageGrain, m_pageSize));
        // Memory and bit map are made together or not at all, so a later call can start afresh.
        if (!m_memory || !m_used.Resize(m_pageSize / m_blockSize)) {
            std::free(m_memory);
            m_memory = nullptr;
            m_used.Resize(0);
            return nullptr;
        }
    }
    const ULONG index = m_used.FindFirstClear();
    if (index == CKQBitVector::kNotFound)
        return nullptr;
    m_used.SetBit(index);
    return m_memory + static_cast<std::size_t>(index) * m_blockSize;
}

bool CKQQuickHeapPage::IsBlockOwned(const void* block) const
{
    const auto* byte = static_cast<const unsigned char*>(block);
    if (!m_memory || byte < m_memory || byte >= m_memory + m_pageSize)
        return false;
    // An address in the unused tail of the page has an index past the last block, for which
    // TestBit gives false.
    return m_used.TestBit(static_cast<ULONG>((byte - m_memory) / m_blockSize));
}

void CKQQuickHeapPage::Free(void* block)
{
    if (IsBlockOwned(block))
        m_used.ClearBit(static_cast<ULONG>((static_cast<unsigned char*>(block) - m_memory) / m_blockSize));
}

CKQQuickHeap::CKQQuickHeap(ULONG size, ULONG alignment) : m_size(size), m_alignment(alignment)
{
}

void* CKQQuickHeap::Alloc()
{
    if (m_free.empty()) {
        auto page = std::make_unique<CKQQuickHeapPage>(m_size, m_alignment);
        m_free.push_back(std::move(page));
    }
    CKQQuickHeapPage& page = *m_free.back();
    void* block = page.Alloc();
    if (!block) {
        // Only a page that could not get its memory fails; it is dropped.
        if (page.GetNumBlocks() == 0)
            m_free.pop_back();
        return nullptr;
    }
    if (page.GetNumFreeBlocks() == 0) {
        m_full.push_back(std::move(m_free.back()));
        m_free.pop_back();
    }
    return block;
}

void CKQQuickHeap::Free(void* block)
{
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        if (!(*it)->IsBlockOwned(block))
            continue;
        (*it)->Free(block);
        // A page with no block left in use is deleted together with its memory.
        if ((*it)->GetNumFreeBlocks() == (*it)->GetNumBlocks())
            m_free.erase(it);
        return;
    }
    for (auto it = m_full.begin(); it != m_full.end(); ++it) {
        if (!(*it)->IsBlockOwned(block))
            continue;
        (*it)->Free(block);
        // At least 255 blocks of this page are still in use, so it needs no check for being empty.
        m_free.push_back(std::move(*it));
        m_full.erase(it);
        return;
    }
}
