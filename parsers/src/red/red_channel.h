// The shared memory maps and named events between the R3D helper and its
// decoder processes: POSIX shared memory and named semaphores used as
// auto-reset events, so that another process opens them by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace harlen::red {

// The byte image of a decode instruction.
constexpr std::size_t kInstructBytes = 688;
// A result map: 5120 x 2700 pixels at 8 bytes, and 512 bytes more.
constexpr std::size_t kResultBytes = 110592512;
// How long a decode may take.
constexpr unsigned kDecodeWaitMs = 100000;

// The names of one slot's objects, with the helper's process identifier.
std::string SlotName(const char* kind, int process, int slot);

class SharedMap {
public:
    SharedMap() = default;
    ~SharedMap();
    SharedMap(const SharedMap&) = delete;
    SharedMap& operator=(const SharedMap&) = delete;

    // Creates (owner) or opens the map of that name and size, mapped read-write.
    bool Create(const std::string& name, std::size_t size);
    bool Open(const std::string& name, std::size_t size);
    std::uint8_t* Data() const { return m_data; }

private:
    std::string m_name;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_owner = false;
};

// An auto-reset event: Set wakes one waiter, or the next one to come.
class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool Create(const std::string& name);
    bool Open(const std::string& name);
    void Set();
    // True when the event was set within the time.
    bool Wait(unsigned milliseconds);
    bool TryWait();

private:
    std::string m_name;
    void* m_semaphore = nullptr;
    bool m_owner = false;
};

} // namespace harlen::red
