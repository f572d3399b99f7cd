// Title pictures arrive inside interchange files written elsewhere: the
// version, Brindle and tree parsers must stay inside the bytes they are given
// for any content, free everything they build, and the tree must dump.
#include "zrk/title.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto buffer = std::make_unique<std::uint8_t[]>(size ? size : 1);
    if (size)
        std::memcpy(buffer.get(), data, size);
    const auto length = static_cast<std::uint32_t>(size);

    zrkTitleHeader_t header;
    zrkTitleVersionInfo info;
    ZRKParseTitleVersion(ZRKTitleStream(buffer.get(), length), header, info);

    ZRKTitleStream brindle(buffer.get(), length);
    double value = 0;
    std::ostringstream text;
    ZRKParseBrindleTitle(brindle, header, value, text);

    ZRKTitleStream stream(buffer.get(), length);
    std::unique_ptr<ZRKTitleGroup> root(ZRKParseTitle(stream, header));
    if (root) {
        FILE* sink = std::fopen("/dev/null", "w");
        if (sink) {
            root->Dump(sink);
            std::fclose(sink);
        }
    }
    return 0;
}
