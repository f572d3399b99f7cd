#pragma once

// How a process-wide registry of definitions is filled: at its first use, by the
// thread that asks first while any other waits, so that a program that never looks
// a definition up never makes the definitions.

#include <atomic>
#include <mutex>

struct ZRKRegistryFill {
    std::atomic<bool> filled{false};
    std::recursive_mutex filling;
    // Set while the filling thread makes the definitions: its own lookups (a field
    // row finding its parent) find the rows made so far.
    bool inFill = false;
};
