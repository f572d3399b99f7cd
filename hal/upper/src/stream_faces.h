// What the upper HAL's graph nodes need of the stream side of the module:
// the stream manager's default bitmaps and current LUT, and the stream reader
// that hands a playback graph its frames. The stream side implements them.
#pragma once

#include <vintrel/hal_buffer.h>

#include <cstdint>

struct IKQImage;

namespace fennix {

// The fake video input's picture.
constexpr LONG kDefaultBitmapVideoInput = 6;

class StreamManagerFace {
public:
    // Fills an empty image with the HAL's default bitmap of the kind.
    virtual HRESULT LoadDefaultBitmap(LONG kind, IKQImage* image) = 0;
    // The LUT of what plays now; a failure means none.
    virtual HRESULT GetCurrentLut(GUID* lut) = 0;

protected:
    virtual ~StreamManagerFace() = default;
};

} // namespace fennix
