#include "platform/declared_field.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <unistd.h>

namespace platform {
namespace {

// The descriptor the recording goes to, or -1 without one.
int RecordingDescriptor()
{
    const char* named = std::getenv("TOVALINE_DECLARED_FIELDS_FD");
    if (!named || !*named)
        return -1;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    return *end == '\0' && fd > 2 && fd < 1024 ? static_cast<int>(fd) : -1;
}

struct DeclaredFieldRecording {
    std::mutex lock;
    int fd = RecordingDescriptor();
    std::set<std::pair<std::string, std::uint64_t>> written;
};

DeclaredFieldRecording& Recording()
{
    static DeclaredFieldRecording recording;
    return recording;
}

} // namespace

bool DeclaredFieldsRecorded()
{
    static const bool recorded = RecordingDescriptor() >= 0;
    return recorded;
}

void RecordDeclaredField(std::string_view name, int track, std::uint64_t at, const char* width)
{
    DeclaredFieldRecording& recording = Recording();
    std::string line(name);
    if (track > 0)
        line += " of track " + std::to_string(track);
    const std::lock_guard<std::mutex> held(recording.lock);
    if (recording.fd < 0 || !recording.written.emplace(line, at).second)
        return;
    line += "\t" + std::to_string(at) + "\t" + width + "\n";
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = ::write(recording.fd, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            recording.fd = -1;
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace platform
