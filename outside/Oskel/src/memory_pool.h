// The pixel-memory pool that the media core hands to the library: images take
// runs of whole blocks from it and fall back to the heap when it is full or
// absent.
#pragma once

#include <cstddef>

namespace oskel {

// Memory for `bytes` from the pool or the heap; null when neither has it.
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* memory);

} // namespace oskel
