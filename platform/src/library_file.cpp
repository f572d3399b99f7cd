#include "platform/library_file.h"

#include <cstdint>
#include <fstream>

namespace platform {

bool IsSharedLibraryFile(const std::string& path)
{
    // e_ident (16 bytes) then the 16-bit object type, in the byte order e_ident[5] names.
    unsigned char header[18] = {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return false;
    constexpr std::uint16_t kSharedObject = 3;
    std::uint16_t type = header[5] == 2 ? static_cast<std::uint16_t>(header[16] << 8 | header[17])
                                        : static_cast<std::uint16_t>(header[17] << 8 | header[16]);
    return type == kSharedObject;
}

} // namespace platform
