// The module lock count and the wrapper creation counter of the server.
#pragma once

#include <platform/wintypes.h>

namespace zandor {

// Live wrappers, parsers, class factories and LockServer(TRUE) calls.
LONG* ModuleLockCount();
void LockModule();
void UnlockModule();
// The next parser identifier (interlocked).
LONG NextParserId();

} // namespace zandor
