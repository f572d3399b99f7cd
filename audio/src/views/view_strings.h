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

// The output strips' names by output layout, "|"-separated.
enum : UINT {
    IDS_OUTPUTS_MONO = 207,
    IDS_OUTPUTS_STEREO = 208,
    IDS_OUTPUTS_QUAD = 209,
    IDS_OUTPUTS_LCRS = 210,
    IDS_OUTPUTS_51 = 211,
    IDS_OUTPUTS_61 = 212,
    IDS_OUTPUTS_71 = 213,
    IDS_OUTPUTS_4STREAMS = 214,
    IDS_OUTPUTS_8STREAMS = 215,
};

// The mixer's help file.
constexpr UINT IDS_MIXER_HELP_FILE = 116;

// The title of an effect's inspector: the effect's line, then the track's name.
constexpr UINT IDS_INSPECTOR_TITLE = 105;

// The mixer format list's rows.
enum : UINT {
    IDS_FORMAT_MONO = 1017,
    IDS_FORMAT_STEREO = 1018,
    IDS_FORMAT_QUAD = 1019,
    IDS_FORMAT_LCRS = 1020,
    IDS_FORMAT_4STREAM = 1021,
    IDS_FORMAT_51 = 1022,
    IDS_FORMAT_71 = 1023,
    IDS_FORMAT_8STREAM = 1024,
    IDS_FORMAT_61 = 1025,
};

} // namespace sonvar
