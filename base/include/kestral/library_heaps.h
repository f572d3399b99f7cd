// The private heaps of the common base library. They exist from the moment the
// library is loaded into a process until it is unloaded, so that blocks
// allocated from them never outlive the library.
#pragma once

#include <platform/wintypes.h>

// Node blocks of the lists and maps.
HANDLE KQCollectionHeap();
// Span arrays of numeric regions.
HANDLE KQRegionHeap();
// Arrays of time spans.
HANDLE KQTimeSpanHeap();
