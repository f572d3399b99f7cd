// Private heaps: growable allocation pools that a library creates at load and
// destroys at unload, releasing whatever is still allocated from them.
#pragma once

#include "platform/wintypes.h"

constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004; // accepted and ignored: failures return null
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

// Sizes are accepted for source compatibility; every heap grows as needed.
// Allocations are always serialised.
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// Frees every block still allocated from the heap.
BOOL HeapDestroy(HANDLE heap);
// Null when the heap is null or memory is exhausted. Blocks are aligned for any
// fundamental type; HEAP_ZERO_MEMORY zero-fills them.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Keeps the contents up to the smaller size; with HEAP_ZERO_MEMORY the added
// bytes are zero. Null on failure, the old block then stays valid.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
// A null block is accepted and ignored.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The size asked for when the block was allocated, or (SIZE_T)-1 for a bad call.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// Global memory. Blocks never move, so the handle of every block is its
// address and both fixed and movable blocks are accepted.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
using HGLOBAL = HANDLE;
// Null when memory is exhausted; the block is freed with GlobalFree.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address, null for a handle that is not a live block.
LPVOID GlobalLock(HGLOBAL memory);
// TRUE while other locks remain.
BOOL GlobalUnlock(HGLOBAL memory);
// Null on success, the handle otherwise (as the system returns it); null is accepted.
HGLOBAL GlobalFree(HGLOBAL memory);
// The size asked for, 0 for a handle that is not a live block.
SIZE_T GlobalSize(HGLOBAL memory);
