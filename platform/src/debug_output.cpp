#include "platform/debug_output.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<platform::DebugOutputHandler> g_handler{nullptr};

} // namespace

void OutputDebugStringA(LPCSTR text)
{
    if (!text)
        return;
    if (platform::DebugOutputHandler handler = g_handler.load())
        handler(text);
    else
        std::fputs(text, stderr);
}

namespace platform {

DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler)
{
    return g_handler.exchange(handler);
}

} // namespace platform
