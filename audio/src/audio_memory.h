// Where the audio module's blocks live: one heap of sample pages for the
// module, a free list of block objects carved from it, and the channel buffer
// that holds one channel's samples on that heap.
#pragma once

#include "sample_heap.h"

#include <cstddef>
#include <cstdint>

namespace sonvar {

SampleHeap& ModuleHeap();

// Room for one object of at most `bytes` from the free list, which grows by
// 47 objects from the heap when empty; null when memory ran out.
void* TakePoolSlot(std::size_t bytes);
void ReturnPoolSlot(void* slot);
std::size_t FreePoolSlots();

// One channel's bytes on the module heap. Growing keeps the contents and
// zero-fills the new bytes; shrinking keeps the room. Copying throws
// std::bad_alloc when the heap has no room, as a vector would.
class ChannelBuffer {
public:
    ChannelBuffer() = default;
    ~ChannelBuffer();
    ChannelBuffer(const ChannelBuffer& other);
    ChannelBuffer& operator=(const ChannelBuffer& other);
    ChannelBuffer(ChannelBuffer&& other) noexcept;
    ChannelBuffer& operator=(ChannelBuffer&& other) noexcept;

    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    std::uint8_t* begin() { return m_data; }
    std::uint8_t* end() { return m_data + m_size; }
    void resize(std::size_t bytes);

private:
    void Release();

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace sonvar
