// Clipboard bytes from another process: a length field and a shape buffer.
#include <pendra/shape_clipboard.h>

#include <rask/rask.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<RaskShape2f> shape(CKQShapeClipboard::Decode(data, size));
    if (shape) {
        // What pasted must copy again.
        (void)CKQShapeClipboard::Encode(*shape);
    }
    return 0;
}
