// The string resources of the mixer's views, in the module's string table.
#pragma once

#include <platform/wintypes.h>

namespace sonvar {

// The router's channel labels by track format code, "|"-separated.
enum : UINT {
    IDS_LABELS_MONO = 107,
    IDS_LABELS_STEREO = 108,
    IDS_LABELS_QUAD = 109,
    IDS_LABELS_LCRS = 110,
    IDS_LABELS_51 = 111,
    IDS_LABELS_61 = 112,
    IDS_LABELS_71 = 113,
    IDS_LABELS_4STREAMS = 114,
    IDS_LABELS_8STREAMS = 115,
};

} // namespace sonvar
