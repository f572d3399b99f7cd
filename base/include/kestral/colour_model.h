// Colour models a colour converts between and a pixel format is stored in.
#pragma once

// 32-bit bit values; exactly one is passed at a time.
enum vemtColorModel : int {
    VEMT_CM_NONE = 0,
    VEMT_CM_RGB = 1,
    VEMT_CM_MONO = 2,
    VEMT_CM_HLS = 4,
    VEMT_CM_HSV = 8,
    VEMT_CM_CMY = 16,
    VEMT_CM_YCC = 64,     // BT.601 YCbCr at video levels
    VEMT_CM_YUV = 128,    // analogue YUV offset into 0..1
    VEMT_CM_YIQ = 256,    // NTSC YIQ offset into 0..1
    VEMT_CM_YCC709 = 512, // BT.709 YCbCr at video levels
    VEMT_CM_RGB_VIDEO = 4096,
};
