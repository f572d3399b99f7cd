#include "platform/user_messages.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> g_descriptor{-1};

} // namespace

void SetUserMessageDescriptor(int descriptor) { g_descriptor.store(descriptor); }

int UserMessageDescriptor() { return g_descriptor.load(); }

void SayOnce(const std::string& note)
{
    static std::mutex guard;
    static std::set<std::string> said;
    const std::lock_guard<std::mutex> lock(guard);
    if (!said.insert(note).second)
        return;
    const int named = UserMessageDescriptor();
    const int descriptor = named >= 0 ? named : STDERR_FILENO;
    // A note that cannot be written has nowhere else to go: the write stops at the first failure.
    for (std::size_t done = 0; done < note.size();) {
        const ssize_t wrote = ::write(descriptor, note.data() + done, note.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace platform
