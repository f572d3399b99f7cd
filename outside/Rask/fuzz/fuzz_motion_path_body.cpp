// Motion path bodies come from stored documents: any bytes must either be
// refused, leaving the path as it was, or give a path that works and writes
// back to the same bytes, without reading past the body.
#include <rask/motion_path.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy, so that a read past the body is a read past the allocation.
    std::vector<std::uint8_t> body(data, data + size);
    RaskMotionPath3d path;
    path.Moveto({1, 2, 3}, 0.5);
    const RaskMotionPath3d before = path;
    if (!path.ReadFromBufferBody(body.data(), body.size())) {
        if (!(path == before))
            __builtin_trap();
        return 0;
    }
    std::vector<std::uint8_t> buffer(path.GetBufferSize());
    if (path.WriteToBuffer(buffer.data(), buffer.size()) != buffer.size() || buffer.size() != size + 4 ||
        std::memcmp(buffer.data() + 4, body.data(), size) != 0)
        __builtin_trap();

    // Whatever was read must answer every query and edit.
    double first = 0, last = 0;
    path.GetTimeInterval(first, last);
    RaskMotionPath3d::Point point;
    path.Eval(first - 1, 0, point, 0);
    path.Eval((first + last) / 2, 0, point, 0);
    path.Eval(last + 1, 0, point, 0);
    for (int node = 0; node + 1 < path.GetNumNodes() && node < 64; ++node)
        path.SmoothSegment(3 * node);
    path.AdjustFirstTwoCubics({});
    path.AdjustLastTwoCubics({});
    path.InsertNode((first + last) / 2, 0.0, 0.0);
    path.ScaleAndOffsetInitialTimes(2.0, 1.0);
    path.Transform(RaskTransfo4().Scale(2, 2, 2));
    if (path.GetNumNodes() > 2)
        path.RemoveNodes(3, 3);
    return 0;
}
