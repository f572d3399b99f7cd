// Reads of a file the library looks into by its path (a scan's look at its
// first bytes, a comparison of copies): opened for reading alone, and read
// whole at a place however the system splits the read.
#pragma once

#include <platform/file.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Quaymark {

// The file at `path` opened for reading, without waiting on a pipe or device
// it may be; -1 where it cannot be named on this system or opened.
inline int OpenToReadByPath(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return -1;
    return ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Reads `count` bytes at `at` into `to`; false where the file holds fewer or a read fails.
inline bool ReadWholeAt(int fd, void* to, std::size_t count, std::uint64_t at)
{
    auto* bytes = static_cast<char*>(to);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes + got, count - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace Quaymark
