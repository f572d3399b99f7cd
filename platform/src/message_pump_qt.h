// The bridge between the per-thread message queues and the Qt event loop.
#pragma once

namespace platform::detail {

// True when a Qt application exists and the calling thread runs it.
bool IsQtApplicationThread();
// Asks the application's event loop to pump the application thread's queue;
// false when there is no application to ask.
bool RequestQtPump();

} // namespace platform::detail
