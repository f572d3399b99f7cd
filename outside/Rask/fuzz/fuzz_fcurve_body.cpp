// Curve bodies come from stored documents and clipboard data: any bytes must
// either be refused or give a curve that works and writes back to the same
// bytes, without reading past the body.
#include <rask/fcurve.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy, so that a read past the body is a read past the allocation.
    std::vector<std::uint8_t> body(data, data + size);
    RaskBaseFCurve* read = nullptr;
    if (!RaskBaseFCurve_CreateFromBufferBody(body.data(), body.size(), &read)) {
        if (read)
            __builtin_trap();
        return 0;
    }
    const std::unique_ptr<RaskBaseFCurve> curve(read);

    std::vector<std::uint8_t> buffer(curve->GetBufferSize());
    if (curve->WriteToBuffer(buffer.data(), buffer.size()) != buffer.size() || buffer.size() != size + 4 ||
        std::memcmp(buffer.data() + 4, body.data(), size) != 0)
        __builtin_trap();

    // Whatever was read must answer every query and edit.
    FCurveInfo info{};
    curve->GetFCurveInfo(info);
    for (int i = 0; i < curve->GetNumKeys() && i < 64; ++i) {
        KeyInfo key{};
        curve->GetKeyInfoFromIndex(i, key);
        curve->Eval(key.parameter - 0.5, 0);
        curve->Eval(key.parameter + 0.25, 1);
    }
    curve->Eval(-1e300, 0);
    curve->Eval(1e300, 0);
    std::unique_ptr<RaskBaseFCurve> copy(curve->Clone());
    double first = 0, last = 0;
    if (copy->GetSmallestKeyParameter(first) && copy->GetLargestKeyParameter(last) && last > first) {
        const double weights[] = {0.25, 0.5, 0.25};
        copy->SmoothSequence(first, last, weights, 3);
        copy->ReduceNumKeys(first, last, 0.01);
        copy->Paste(*curve, first, first);
        RaskDoubleArray times;
        times.Add(first);
        RaskFCurveKeyMover mover(*copy, times, RaskExtent2(), RaskExtent2());
        RaskDoubleArray moved;
        RaskExtent2 before, after;
        mover.Update({(last - first) / 2, 1.0}, moved, before, after, 1, 0);
        mover.Finalize();
    }
    return 0;
}
