// The identifier by which callers outside a container name one of its
// components: a 24-byte record of a kind byte, a payload length byte, two
// zero bytes and up to 20 payload bytes. Containers write kind 4 with the
// component's 32-bit instance number (little-endian) as a 4-byte payload.
#pragma once

#include <platform/wintypes.h>

struct tagKQComponent {
    BYTE kind;
    BYTE length; // payload bytes that follow the 4-byte head
    BYTE reserved[2];
    BYTE payload[20];
};
static_assert(sizeof(tagKQComponent) == 24);

// 0 when the two identifiers agree over the head and the payload length of
// `a`; an identifier whose length byte claims more than the record holds
// equals nothing.
int KQCompareComponents(const tagKQComponent& a, const tagKQComponent& b);
BOOL KQIsEqualComponent(const tagKQComponent& a, const tagKQComponent& b);
