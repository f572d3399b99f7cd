// The opaque iteration handle of the lists and maps.
#pragma once

#include <cstdint>

struct __KQPOSITION {};
using KQPOSITION = __KQPOSITION*;

// The position a map hands out before its first association.
#define KQ_BEFORE_START_POSITION (reinterpret_cast<KQPOSITION>(static_cast<std::intptr_t>(-1)))
