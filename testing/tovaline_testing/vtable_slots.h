// The slot a member function of a COM face occupies in its table, from its
// member pointer (the Itanium form: a virtual member's pointer holds one more
// than its byte offset in the table). IUnknown's QueryInterface is slot 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovaline_test {

template <class Member> std::size_t SlotOf(Member member)
{
    struct {
        std::uintptr_t pointer;
        std::ptrdiff_t adjust;
    } raw;
    static_assert(sizeof member == sizeof raw);
    std::memcpy(&raw, &member, sizeof raw);
    return (raw.pointer - 1) / sizeof(void*);
}

} // namespace tovaline_test
