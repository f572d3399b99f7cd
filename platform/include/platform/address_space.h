// How much address space a reservation made for speed may take under the
// process's limit (RLIMIT_AS, ulimit -v): a pool or a set of decoder buffers is
// sized to what the limit leaves, so that a run which fits a smaller limit never
// fails under a larger one for a reservation that took the room it needed.
#pragma once

#include <cstdint>

namespace platform {

// What a run keeps free beside its reservations: the threads' stacks, the heaps
// of its threads, the codec libraries it loads and the frames it holds in flight
// (a console transcode of HD frames into the HD codec on 15 processors needs
// between 450 and 650 MB under ulimit -v, as its threads meet).
constexpr std::uint64_t kAddressSpaceARunKeeps = 1024ull << 20;

// The bytes the process may still map: its limit less what it has mapped now; the
// largest value when it has no limit (or the figures cannot be read).
std::uint64_t AddressSpaceLeft();

// The bytes a reservation may take out of `left` bytes still mappable, keeping
// kAddressSpaceARunKeeps free: 0 when that leaves none.
constexpr std::uint64_t ReservableOf(std::uint64_t left)
{
    return left > kAddressSpaceARunKeeps ? left - kAddressSpaceARunKeeps : 0;
}

// The same for the process as it is now.
inline std::uint64_t ReservableAddressSpace()
{
    return ReservableOf(AddressSpaceLeft());
}

// Under a limit on the address space (ulimit -v), holds the allocator to as many
// heaps of its threads as the limit leaves room for beside the run: each heap
// reserves 64 MB of address space when a thread first allocates. Nothing without
// a limit. Called by a program before it starts threads.
void FitTheHeapsToTheAddressSpace();

} // namespace platform
