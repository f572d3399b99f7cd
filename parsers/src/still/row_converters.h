// Row converters between 16-bit samples and float RGBA, full or video levels,
// in machine or big-endian sample order.
#pragma once

#include <cstdint>

namespace harlen::still {

// 16-bit video levels: black at 64 and white at 940 on the 10-bit scale.
constexpr float kVideoBlack16 = 4096.0f;
constexpr float kVideoWhite16 = 60160.0f;

inline float Sample16ToFloat(std::uint32_t v, bool video)
{
    return video ? (static_cast<float>(v) - kVideoBlack16) / (kVideoWhite16 - kVideoBlack16)
                 : static_cast<float>(v) / 65535.0f;
}

inline std::uint16_t FloatToSample16(float v, bool video)
{
    float code = video ? kVideoBlack16 + v * (kVideoWhite16 - kVideoBlack16) : v * 65535.0f;
    code += 0.5f;
    if (!(code > 0.0f))
        return 0;
    if (code >= 65535.0f)
        return 65535;
    return static_cast<std::uint16_t>(code);
}

// `channels` 16-bit samples a pixel (3 or 4) into float RGBA; alpha is always full range.
inline void Row16ToRgbaFloat(const std::uint8_t* in, bool bigEndian, int channels, bool video, std::uint32_t pixels,
                             float* out)
{
    for (std::uint32_t x = 0; x < pixels; ++x) {
        for (int c = 0; c < 4; ++c) {
            if (c >= channels) {
                out[4 * x + c] = 1.0f;
                continue;
            }
            const std::uint8_t* s = in + 2 * (x * channels + c);
            const std::uint32_t v = bigEndian ? (s[0] << 8) | s[1] : (s[1] << 8) | s[0];
            out[4 * x + c] = Sample16ToFloat(v, video && c < 3);
        }
    }
}

inline void RgbaFloatToRow16(const float* in, bool bigEndian, int channels, bool video, std::uint32_t pixels,
                             std::uint8_t* out)
{
    for (std::uint32_t x = 0; x < pixels; ++x)
        for (int c = 0; c < channels; ++c) {
            const std::uint16_t v = FloatToSample16(in[4 * x + c], video && c < 3);
            std::uint8_t* d = out + 2 * (x * channels + c);
            d[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
            d[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(v);
        }
}

} // namespace harlen::still
