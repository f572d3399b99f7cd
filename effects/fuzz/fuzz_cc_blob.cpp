// Colour-correction blobs come from interchange files written elsewhere: any
// bytes must decode without reading past them, a failed decode must leave the
// record as it was, and a decoded record keeps its header and its curves
// within their 16 points.
#include "zrk/cc_params.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t length = size > 32767 ? 32767 : size;
    // An exact copy, so a read past the length is caught.
    auto buffer = std::make_unique<std::uint8_t[]>(length ? length : 1);
    if (length)
        std::memcpy(buffer.get(), data, length);

    ZRKCCParams params;
    const ZRKCCParams before(params);
    const long result = params.InitializeFromBuffer(buffer.get(), static_cast<short>(length));
    const cc_params_t* record = params.GetCCParams();
    if (result != kZRKResultOK) {
        if (result != kZRKResultUnexpected || std::memcmp(record, before.GetCCParams(), sizeof(cc_params_t)) != 0)
            __builtin_trap();
        return 0;
    }
    if (record->magic != kCCParamsMagic || record->size != static_cast<std::int32_t>(sizeof(cc_params_t)))
        __builtin_trap();
    for (const curve_points_t* curve : {&record->range_highlights, &record->range_midtones, &record->range_shadows,
                                        &record->tone[0], &record->tone[1], &record->tone[2], &record->tone[3]})
        if (curve->count < 0 || curve->count > 16)
            __builtin_trap();
    CCParamObject object;
    object.IsEqual(record);
    return 0;
}
