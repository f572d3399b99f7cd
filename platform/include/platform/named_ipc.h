// Named shared memory and named auto-reset events that another process opens
// by name: the stand-ins for named file mappings and named events, on POSIX
// shared memory and named semaphores. Objects are created owner-only, so other
// users' processes can neither read nor signal them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A suffix of random hexadecimal digits for names that other local processes
// must not be able to guess.
std::string UnguessableSuffix();

// Removes this user's maps and events whose names are one of the prefixes, a
// process identifier and '_', where that process has ended and no maker holds
// the object (a maker holds what it made until it closes it, so a maker in
// another process-id namespace, whose identifier looks ended here, keeps its
// objects): what a process killed before it could remove its names leaves
// behind. One look at the folder serves every prefix.
void RemoveNamesOfEndedProcesses(const std::vector<std::string>& prefixes);

class SharedMap {
public:
    SharedMap() = default;
    ~SharedMap();
    SharedMap(const SharedMap&) = delete;
    SharedMap& operator=(const SharedMap&) = delete;

    // Creates (and owns) a new map of that name and size, or opens an existing
    // one; either way mapped read-write over the whole size.
    bool Create(const std::string& name, std::size_t size);
    bool Open(const std::string& name, std::size_t size);
    void Close();
    // Removes the name; the map stays mapped in every process that has it.
    void RemoveName();
    std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    std::string m_name;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_owner = false;
    int m_inUse = -1; // the maker's hold on the object, which the sweep of ended names respects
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
    void Close();
    // Removes the name; the event stays open in every process that has it.
    void RemoveName();
    bool IsOpen() const { return m_semaphore != nullptr; }
    void Set();
    // Takes a pending wake-up away.
    void Reset();
    // True when the event was set within the time.
    bool Wait(unsigned milliseconds);
    bool TryWait();

private:
    std::string m_name;
    void* m_semaphore = nullptr;
    bool m_owner = false;
    int m_inUse = -1; // the maker's hold on the object, which the sweep of ended names respects
};

} // namespace platform
