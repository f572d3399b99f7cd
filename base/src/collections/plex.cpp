/*
 * Allocates raw blocks for the collections, each behind a link header and chained newest first,
 * and frees a whole chain in one walk.
 */
#include "kestral/collections/plex.h"
#include "kestral/library_heaps.h"

#include <platform/heap.h>

#include <limits>

CKQPlex* CKQPlex::Create(CKQPlex*& head, UINT_PTR count, UINT_PTR elementSize)
{
    // Dividing keeps the check itself from overflowing; a product that wrapped would allocate too
    // little.
    if (elementSize != 0 && count > (std::numeric_limits<UINT_PTR>::max() - sizeof(CKQPlex)) / elementSize)
        return nullptr;
    auto* block = static_cast<CKQPlex*>(HeapAlloc(KQCollectionHeap(), 0, sizeof(CKQPlex) + count * elementSize));
    if (!block)
        return nullptr;
    block->pNext = head;
    head = block;
    return block;
}

void CKQPlex::FreeDataChain()
{
    CKQPlex* block = this;
    while (block) {
        // Read before the block that holds it is freed.
        CKQPlex* next = block->pNext;
        HeapFree(KQCollectionHeap(), 0, block);
        block = next;
    }
}
