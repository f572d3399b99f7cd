/*
 * Serves object slots and channel buffers from one heap, which Memory() creates on first use.
 * Slots pass through a locked free list, last in first out; the heap's callback fills it, or
 * TakePoolSlot does when it is empty, and used slots return to the list, not to the heap. A
 * ChannelBuffer owns its heap block and must free it with the capacity the heap reported.
 */
#include "audio_memory.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace sonvar {
namespace {

constexpr std::size_t kObjectsPerArea = 47;
// Rounded down to a multiple of 16, so each slot keeps that alignment relative to its area.
constexpr std::size_t kSlotBytes = SampleHeap::kPoolBytes / kObjectsPerArea / 16 * 16;

struct AudioMemory {
    // Recursive because TakePoolSlot calls the heap with the lock held, and the heap's callback
    // may lock it again on the same thread.
    std::recursive_mutex poolLock;
    std::vector<void*> slots;
    // The heap hands the front of each chunk to the pool as it maps it.
    SampleHeap heap{[this](void* area, std::size_t bytes) {
        std::lock_guard lock(poolLock);
        for (std::size_t i = 0; i + kSlotBytes <= bytes && i / kSlotBytes < kObjectsPerArea; i += kSlotBytes)
            slots.push_back(static_cast<std::uint8_t*>(area) + i);
    }};
};

AudioMemory& Memory()
{
    static AudioMemory memory;
    return memory;
}

} // namespace

SampleHeap& ModuleHeap()
{
    return Memory().heap;
}

void* TakePoolSlot(std::size_t bytes)
{
    if (bytes > kSlotBytes)
        return nullptr;
    AudioMemory& memory = Memory();
    std::lock_guard lock(memory.poolLock);
    if (memory.slots.empty()) {
        std::size_t room = 0;
        auto* area = static_cast<std::uint8_t*>(memory.heap.Allocate(kObjectsPerArea, kSlotBytes, &room));
        // `room` may be less than the 47 requested; zero leaves the list empty.
        for (std::size_t i = 0; i < room; ++i)
            memory.slots.push_back(area + i * kSlotBytes);
    }
    if (memory.slots.empty())
        return nullptr;
    void* slot = memory.slots.back();
    memory.slots.pop_back();
    return slot;
}

void ReturnPoolSlot(void* slot)
{
    if (!slot)
        return;
    AudioMemory& memory = Memory();
    std::lock_guard lock(memory.poolLock);
    memory.slots.push_back(slot);
}

std::size_t FreePoolSlots()
{
    AudioMemory& memory = Memory();
    std::lock_guard lock(memory.poolLock);
    return memory.slots.size();
}

ChannelBuffer::~ChannelBuffer()
{
    Release();
}

void ChannelBuffer::Release()
{
    if (m_data)
        ModuleHeap().Free(m_data, m_capacity);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

ChannelBuffer::ChannelBuffer(const ChannelBuffer& other)
{
    resize(other.m_size);
    if (m_size)
        std::memcpy(m_data, other.m_data, m_size);
}

ChannelBuffer& ChannelBuffer::operator=(const ChannelBuffer& other)
{
    if (this != &other) {
        // Copying first leaves this buffer unchanged if the allocation throws.
        ChannelBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ChannelBuffer::ChannelBuffer(ChannelBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

ChannelBuffer& ChannelBuffer::operator=(ChannelBuffer&& other) noexcept
{
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void ChannelBuffer::resize(std::size_t bytes)
{
    if (bytes > m_capacity) {
        std::size_t room = 0;
        auto* grown = static_cast<std::uint8_t*>(ModuleHeap().Allocate(bytes, 1, &room));
        if (!grown)
            throw std::bad_alloc();
        if (m_size)
            std::memcpy(grown, m_data, m_size);
        // Release() zeroes m_size, so the old size is saved across it.
        const std::size_t kept = m_size;
        Release();
        m_data = grown;
        m_capacity = room;
        m_size = kept;
    }
    if (bytes > m_size)
        std::memset(m_data + m_size, 0, bytes - m_size);
    m_size = bytes;
}

} // namespace sonvar
