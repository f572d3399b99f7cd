// Debugger output. There is no debugger channel here: the text goes to
// standard error unless a handler has been installed (tests capture it so).
#pragma once

#include "platform/wintypes.h"

void OutputDebugStringA(LPCSTR text);

namespace platform {

using DebugOutputHandler = void (*)(const char* text);

// Sends debugger output to `handler` (null: back to standard error) and
// returns the handler that was in place.
DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler);

} // namespace platform
