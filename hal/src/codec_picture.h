// What the software codec says about a compressed essence: whether its frames
// share one size, its compression ratio, and the picture values the mob chain's
// description of compressed essence is written from.
#pragma once

#include "essence_labels.h"

#include <platform/com.h>

class SWCodecManager;

namespace zandor {

struct CodecPicture {
    bool found = false; // a codec knows the compression id
    bool fixedSize = false;
    double ratio = 0.0; // 0: the codec gave none
    // Pixel-layout values of the mob chain: sampling matrix (1 RGB, 2 mono,
    // 1024 colour difference 601, 2048 colour difference 709; 0 unknown),
    // bits per component, subsampling, reference levels.
    LONG matrix = 0;
    LONG depth = 0;
    LONG horizontal = 1;
    LONG vertical = 1;
    LONG black = 0;
    LONG white = 0;
    LONG range = 0;
    // The mob chain's frame layout (0 to 4) of the codec's layout kind; -1 when
    // the codec names none or one without a frame layout of the file.
    LONG frameLayout = -1;
    // The video line map of the coded pictures (up to two lines); none when the
    // codec names no line map.
    LONG lineMap[2] = {0, 0};
    LONG lineMapCount = 0;
};

// Asks the manager for the compressed data format of the essence and fills
// `picture`; a format no codec knows leaves `found` false and is no failure.
HRESULT AskCodec(SWCodecManager* manager, const MxfEssence& essence, CodecPicture* picture);

// The reference levels of a component depth: video range (black 16, white 235
// at 8 bits) or full range (0 to 2^depth - 1).
void SetReferenceLevels(bool videoRange, CodecPicture* picture);

} // namespace zandor
