#include "platform/library_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A field of `width` bytes at `at` of the header, in the file's byte order.
std::uint64_t Field(const unsigned char* bytes, std::size_t at, int width, bool bigEndian)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(bytes[at + static_cast<std::size_t>(bigEndian ? width - 1 - i : i)])
                 << (8 * i);
    return value;
}

bool ReadWhole(int fd, unsigned char* into, std::size_t count, std::uint64_t at)
{
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        at += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// The fault of an open ELF file of `size` bytes, or nothing for a whole shared library.
std::string ElfFault(int fd, std::uint64_t size)
{
    // e_ident (16 bytes), then the object type and the rest of the header in the
    // byte order e_ident[5] names, its offsets as wide as e_ident[4] says.
    unsigned char header[64] = {};
    const std::size_t headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof header));
    if (!ReadWhole(fd, header, headerBytes, 0))
        return std::string("cannot be read: ") + std::strerror(errno ? errno : EIO);
    if (headerBytes < 18 || header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return "is not a shared library";
    const bool wide = header[4] == 2;
    const bool big = header[5] == 2;
    constexpr std::uint64_t kSharedObject = 3;
    if (Field(header, 16, 2, big) != kSharedObject)
        return "is not a shared library";
    const std::size_t need = wide ? 64 : 52;
    const std::string cut = "is cut: it holds " + std::to_string(size) + " bytes, ";
    if (headerBytes < need)
        return cut + "less than its " + std::to_string(need) + "-byte header";
    const std::uint64_t tableAt = wide ? Field(header, 32, 8, big) : Field(header, 28, 4, big);
    const std::uint64_t entryBytes = Field(header, wide ? 54 : 42, 2, big);
    const std::uint64_t entries = Field(header, wide ? 56 : 44, 2, big);
    const std::size_t leastEntry = wide ? 56 : 32;
    if (entries == 0 || entryBytes < leastEntry)
        return "is not a shared library";
    const std::uint64_t tableEnd = tableAt + entryBytes * entries;
    if (tableAt > size || tableEnd > size)
        return cut + "and its program headers end at byte " + std::to_string(tableEnd);
    // The loader maps every loadable segment's bytes from the file: one that ends
    // past its end would fault the process at its first touch.
    std::vector<unsigned char> table(static_cast<std::size_t>(tableEnd - tableAt));
    if (!ReadWhole(fd, table.data(), table.size(), tableAt))
        return std::string("cannot be read: ") + std::strerror(errno ? errno : EIO);
    constexpr std::uint64_t kLoadable = 1;
    std::uint64_t reach = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const unsigned char* entry = table.data() + i * entryBytes;
        if (Field(entry, 0, 4, big) != kLoadable)
            continue;
        const std::uint64_t offset = wide ? Field(entry, 8, 8, big) : Field(entry, 4, 4, big);
        const std::uint64_t bytes = wide ? Field(entry, 32, 8, big) : Field(entry, 16, 4, big);
        reach = std::max(reach, offset + bytes < offset ? UINT64_MAX : offset + bytes);
    }
    if (reach > size)
        return cut + "and its segments reach byte " + std::to_string(reach);
    return {};
}

} // namespace

std::string SharedLibraryFault(const std::string& path)
{
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return S_ISLNK(named.st_mode) && errno == ENOENT ? std::string("is a link to nothing")
                                                         : std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return "is a folder";
    if (!S_ISREG(status.st_mode))
        return "is not a regular file (a pipe, device or socket)";
    if (status.st_size == 0)
        return "is empty";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    struct stat opened {};
    std::string fault = ::fstat(fd, &opened) != 0  ? std::string("cannot be read: ") + std::strerror(errno)
                        : !S_ISREG(opened.st_mode) ? std::string("is not a regular file (a pipe, device or socket)")
                                                   : ElfFault(fd, static_cast<std::uint64_t>(opened.st_size));
    ::close(fd);
    return fault;
}

bool IsSharedLibraryFile(const std::string& path)
{
    return SharedLibraryFault(path).empty();
}

} // namespace platform
