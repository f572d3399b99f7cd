// Block allocator behind the lists and maps: each block holds a fixed number of
// nodes; a container chains its blocks and frees the whole chain at once.
#pragma once

#include <platform/wintypes.h>

#include <cstddef>

struct alignas(std::max_align_t) CKQPlex {
    CKQPlex* pNext;

    // Allocates one block for `count` elements of `elementSize` bytes from the
    // library's collection heap and puts it in front of `head`. Null, with the
    // chain unchanged, when the heap is exhausted.
    static CKQPlex* Create(CKQPlex*& head, UINT_PTR count, UINT_PTR elementSize);
    // Frees this block and every block after it.
    void FreeDataChain();
    void* data() { return this + 1; }
};

namespace kestral::detail {

// Takes one block of `count` nodes for a container whose free list is empty
// and pushes them on the free list from the last to the first, so that the
// block's first node is handed out first. False when the heap is exhausted.
template <class NODE> bool RefillFreeList(CKQPlex*& blocks, int count, NODE*& freeList)
{
    CKQPlex* block = CKQPlex::Create(blocks, static_cast<UINT_PTR>(count), sizeof(NODE));
    if (!block)
        return false;
    auto* nodes = static_cast<NODE*>(block->data());
    for (int i = count - 1; i >= 0; --i) {
        nodes[i].pNext = freeList;
        freeList = &nodes[i];
    }
    return true;
}

} // namespace kestral::detail
