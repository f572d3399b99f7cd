#include "platform/user_messages.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_descriptor{-1};

} // namespace

void SetUserMessageDescriptor(int descriptor) { g_descriptor.store(descriptor); }

int UserMessageDescriptor() { return g_descriptor.load(); }

} // namespace platform
