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
