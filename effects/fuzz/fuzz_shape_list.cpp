// Shape lists arrive inside interchange files written elsewhere: both parsers
// must stay inside the bytes they are given for any content, and a list they
// accept must dump and dispose cleanly.
#include "zrk/shape_list.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the wrapping (bit 1) and, for the bare form, the byte order (bit 0).
    const std::uint8_t mode = data[0];
    const std::size_t length = size - 1;
    auto buffer = std::make_unique<std::uint8_t[]>(length ? length : 1);
    if (length)
        std::memcpy(buffer.get(), data + 1, length);
    ZRKShape2DObjList* list = (mode & 2) ? ZRKParseShapeListNFKM(buffer.get(), length)
                                         : ZRKParseShapeListOKFM(buffer.get(), length, mode & 1);
    if (list) {
        std::ostream sink(nullptr);
        list->dump(0, sink);
        list->Dispose();
    }
    return 0;
}
