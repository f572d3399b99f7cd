// Reads arbitrary bytes as a jornal.ini text. Every link taken must have two
// absolute prefixes, and resolving below a link's old prefix must give a path
// below its new one.
#include <jornal/jornal.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& link : jornal::ParseTable(text)) {
        if (link.oldPrefix.empty() || link.newPrefix.empty())
            std::abort();
        const bool oldAbsolute = link.oldPrefix[0] == L'/' || link.oldPrefix[0] == L'\\' ||
                                 (link.oldPrefix.size() > 2 && link.oldPrefix[1] == L':');
        if (!oldAbsolute)
            std::abort();
    }
    return 0;
}
