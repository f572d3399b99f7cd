// The track format code of a channel layout, shared by the audio module and
// the writers of audio files.
#pragma once

#include <cstdint>

class CAudioChannelConfig {
public:
    // Channel count and speaker mask of a layout.
    struct Layout {
        std::int32_t channels;
        std::int32_t mask;
    };
    // 0 for a channel count outside 1 to 8.
    static int GetTrackFormat(const Layout& layout);
};
