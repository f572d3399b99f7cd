// Row converters between RGBA float and 16-bit RGB or RGBA samples (source row,
// target row, pixel count). Plain forms map 0 to 0.0 and 65535 to 1.0; "Video"
// forms map the video levels 4096 (black) and 60160 (white) to 0.0 and 1.0;
// "SwapEndian" forms read or write big-endian samples. RGB input gives alpha
// 1.0. Floats out of range are clamped on the way to integers. Rows must not overlap.
#pragma once

#include <platform/wintypes.h>

#define QBIL_ROW_CONVERTER(name) void name(const void* source, void* target, LONG pixels);
#define QBIL_ROW_CONVERTERS(stem)                                                                                      \
    QBIL_ROW_CONVERTER(stem)                                                                                           \
    QBIL_ROW_CONVERTER(stem##Video)                                                                                    \
    QBIL_ROW_CONVERTER(stem##SwapEndian)                                                                               \
    QBIL_ROW_CONVERTER(stem##VideoSwapEndian)

QBIL_ROW_CONVERTERS(qbIlRowRgb48ToRgbaFloat)
QBIL_ROW_CONVERTERS(qbIlRowRgba64ToRgbaFloat)
// Float RGBA to three 16-bit samples (alpha dropped).
QBIL_ROW_CONVERTERS(qbIlRowRgbaFloatToRgba48)
QBIL_ROW_CONVERTERS(qbIlRowRgbaFloatToRgba64)

#undef QBIL_ROW_CONVERTERS
#undef QBIL_ROW_CONVERTER
