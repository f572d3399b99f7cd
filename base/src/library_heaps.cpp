#include "kestral/library_heaps.h"

#include <platform/heap.h>

#include <initializer_list>

namespace {

HANDLE g_collectionHeap = nullptr;
HANDLE g_regionHeap = nullptr;
HANDLE g_timeSpanHeap = nullptr;

// Created before any static object of this library is built and destroyed after
// every static destructor of the process has run: the loader calls these
// around the C++ initialisation and teardown of the library.
__attribute__((constructor(101))) void createLibraryHeaps()
{
    g_collectionHeap = HeapCreate(0, 0, 0);
    g_regionHeap = HeapCreate(0, 0, 0);
    g_timeSpanHeap = HeapCreate(0, 0, 0);
}

__attribute__((destructor(101))) void destroyLibraryHeaps()
{
    for (HANDLE* heap : {&g_timeSpanHeap, &g_regionHeap, &g_collectionHeap}) {
        if (*heap)
            HeapDestroy(*heap);
        *heap = nullptr;
    }
}

} // namespace

HANDLE KQCollectionHeap()
{
    return g_collectionHeap;
}
HANDLE KQRegionHeap()
{
    return g_regionHeap;
}
HANDLE KQTimeSpanHeap()
{
    return g_timeSpanHeap;
}
