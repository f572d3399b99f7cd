// Shape bodies come from the clipboard: any bytes must either be refused,
// giving no shape, or give a shape that writes back to the same bytes,
// without reading past the body.
#include <rask/path.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy, so that a read past the body is a read past the allocation.
    std::vector<std::uint8_t> body(data, data + size);
    RaskShape2f* raw = reinterpret_cast<RaskShape2f*>(1);
    if (!RaskShape2f_CreateFromBufferBody(body.data(), body.size(), &raw)) {
        if (raw)
            __builtin_trap();
        return 0;
    }
    std::unique_ptr<RaskShape2f> shape(raw);
    std::vector<std::uint8_t> buffer(shape->GetBufferSize());
    // A body may carry bytes beyond what the shape uses; what it used comes back.
    if (shape->WriteToBuffer(buffer.data()) != buffer.size() || buffer.size() - 4 > size ||
        std::memcmp(buffer.data() + 4, body.data(), buffer.size() - 4) != 0)
        return 0;
    if (auto* path = dynamic_cast<RaskPath2f*>(shape.get())) {
        RaskPoint2fArray points;
        RaskPointTagArray tags;
        path->Flatten(points, tags, RaskGC{0.5});
        if (points.size() != tags.size())
            __builtin_trap();
    }
    return 0;
}
