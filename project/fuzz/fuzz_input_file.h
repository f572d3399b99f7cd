// The fuzz input as a scratch file, for readers that take a path.
#pragma once

#include <platform/text.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace quaymark_fuzz {

// A scratch file holding the input, removed when done.
class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size)
    {
        char name[] = "/tmp/quaymark-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        m_path = name;
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd, data + written, size - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ~InputFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::wstring Path() const { return platform::FromUtf8(m_path); }
    bool Ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

} // namespace quaymark_fuzz
