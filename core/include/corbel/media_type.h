// The kinds of media of the type library, as bits: media management and the
// graph's expressions name a channel's or a source's kind with them.
#pragma once

#include <cstdint>

enum KQMediaType : uint32_t {
    KQ_MT_NONE = 0,
    KQ_MT_IMAGE = 1,
    KQ_MT_AUDIO = 2,
    KQ_MT_3D = 4,
    KQ_MT_MIDI = 8,
    KQ_MT_TEXT = 16,
    KQ_MT_ANIMATION = 32,
    KQ_MT_TRANSFORM = 64,
    KQ_MT_CAMERA = 128,
};
