#include "output_folders.h"

#include "platform/file.h"

#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex g_heldLock;

// Each held folder's path, with a descriptor of this layer's own and how often it is held.
std::map<std::string, std::pair<int, int>>& Held()
{
    static auto* held = new std::map<std::string, std::pair<int, int>>; // threads may outlive static teardown
    return *held;
}

} // namespace

void HoldOutputFolder(const std::string& folder, int descriptor)
{
    std::lock_guard<std::mutex> hold(g_heldLock);
    if (const auto found = Held().find(folder); found != Held().end()) {
        ++found->second.second;
        return;
    }
    // Without a descriptor of its own the folder's files are made by their path, as before.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own >= 0)
        Held().emplace(folder, std::make_pair(own, 1));
}

void LetGoOutputFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(g_heldLock);
    const auto found = Held().find(folder);
    if (found == Held().end() || --found->second.second > 0)
        return;
    ::close(found->second.first);
    Held().erase(found);
}

OutputFolder::OutputFolder(const std::string& native) : at(AT_FDCWD), name(native)
{
    const std::size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    std::lock_guard<std::mutex> hold(g_heldLock);
    const auto found = Held().find(folder);
    if (found == Held().end())
        return;
    const int own = ::fcntl(found->second.first, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return;
    at = own;
    name = native.substr(slash + 1);
}

OutputFolder::~OutputFolder()
{
    if (at != AT_FDCWD)
        ::close(at);
}

} // namespace platform
