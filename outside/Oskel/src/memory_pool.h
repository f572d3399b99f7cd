// The pixel-memory pool that the media core hands to the library: images take
// runs of whole blocks from it and fall back to the heap when it is full or
// absent.
#pragma once

#include <cstddef>

namespace oskel {

// Memory for `bytes` from the pool or the heap; null when neither has it. Heap
// blocks of a frame's size start on a page, so that a file opened unbuffered
// takes them without a copy; `FreePixels` is given the size that was asked for.
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* memory, std::size_t bytes);

} // namespace oskel
