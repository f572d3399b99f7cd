// The shared memory maps and named events between the R3D helper and its
// decoder processes: POSIX shared memory and named semaphores used as
// auto-reset events, so that another process opens them by name.
#pragma once

#include <platform/named_ipc.h>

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

using SharedMap = platform::SharedMap;
using NamedEvent = platform::NamedEvent;

} // namespace harlen::red
