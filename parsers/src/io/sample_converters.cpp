#include "io/sample_converters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace harlen {
namespace {

int WidthOf(SampleCoding coding)
{
    switch (coding) {
    case SampleCoding::Unsigned8:
    case SampleCoding::Signed8: return 1;
    case SampleCoding::Int16: return 2;
    case SampleCoding::Int24: return 3;
    default: return 4;
    }
}

// One file sample as a signed integer of its width (or its float bits).
std::int32_t LoadSample(const BYTE* p, SampleCoding coding)
{
    switch (coding) {
    case SampleCoding::Unsigned8: return static_cast<std::int32_t>(p[0]) - 128;
    case SampleCoding::Signed8: return static_cast<std::int8_t>(p[0]);
    case SampleCoding::Int16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    case SampleCoding::Int24: {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                static_cast<std::uint32_t>(p[2]) << 16;
        return static_cast<std::int32_t>(u << 8) >> 8;
    }
    default: {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        return static_cast<std::int32_t>(u);
    }
    }
}

float FloatBits(std::int32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::int16_t DecodeToInt16(std::int32_t x, SampleCoding coding)
{
    switch (coding) {
    case SampleCoding::Unsigned8:
    case SampleCoding::Signed8: return static_cast<std::int16_t>(x * 256);
    case SampleCoding::Int16: return static_cast<std::int16_t>(x);
    case SampleCoding::Int24: return static_cast<std::int16_t>(x >> 8);
    case SampleCoding::Int32: return static_cast<std::int16_t>(x / 65536);
    default: {
        // Float data is converted, never reinterpreted as integers.
        const float y = FloatBits(x);
        if (std::isnan(y))
            return 0;
        if (y >= 1.0f)
            return 32767;
        if (y <= -1.0f)
            return -32767;
        return static_cast<std::int16_t>(static_cast<double>(y) * 32767.0);
    }
    }
}

float DecodeToFloat(std::int32_t x, SampleCoding coding)
{
    switch (coding) {
    case SampleCoding::Unsigned8:
    case SampleCoding::Signed8: return static_cast<float>(x / 128.0);
    case SampleCoding::Int16: return static_cast<float>(x / 32768.0);
    case SampleCoding::Int24: return static_cast<float>(x / 8388608.0);
    case SampleCoding::Int32: return static_cast<float>(x / 2147483648.0);
    default: return FloatBits(x);
    }
}

// A float rounded to the nearest step of a width and clamped to its symmetric
// limits. The scale is the one decoding divides by, so that a sample read into
// a float and written back at its own width comes back unchanged.
std::int32_t Quantize(double y, double scale, std::int32_t limit)
{
    if (std::isnan(y))
        return 0;
    if (y >= 1.0)
        return limit;
    if (y <= -1.0)
        return -limit;
    return static_cast<std::int32_t>(
        std::clamp(std::nearbyint(y * scale), -static_cast<double>(limit), static_cast<double>(limit)));
}

std::int32_t EncodeFromInt16(std::int16_t y, SampleCoding coding)
{
    switch (coding) {
    case SampleCoding::Unsigned8: return (y / 256 + 128) & 0xFF;
    case SampleCoding::Signed8: return y / 256;
    case SampleCoding::Int16: return y;
    case SampleCoding::Int24: return y * 256;
    default: return y * 65536;
    }
}

std::int32_t EncodeFromFloat(float y, SampleCoding coding)
{
    switch (coding) {
    case SampleCoding::Unsigned8: {
        if (std::isnan(y))
            return 128;
        if (y >= 1.0f)
            return 255;
        if (y <= -1.0f)
            return 0;
        return static_cast<std::int32_t>((static_cast<double>(y) + 1.0) * 128.0);
    }
    case SampleCoding::Signed8: return Quantize(y, 128.0, 127);
    case SampleCoding::Int16: return Quantize(y, 32768.0, 32767);
    case SampleCoding::Int24: return Quantize(y, 8388608.0, 8388607);
    case SampleCoding::Int32: return Quantize(y, 2147483648.0, 2147483647);
    default: {
        std::int32_t bits = 0;
        std::memcpy(&bits, &y, sizeof bits);
        return bits;
    }
    }
}

void StoreSample(BYTE* p, std::int32_t value, int width)
{
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < width; ++i)
        p[i] = static_cast<BYTE>(u >> (8 * i));
}

} // namespace

SampleCoding CodingOf(ULONG bytes, bool unsigned8, bool float32)
{
    switch (bytes) {
    case 1: return unsigned8 ? SampleCoding::Unsigned8 : SampleCoding::Signed8;
    case 2: return SampleCoding::Int16;
    case 3: return SampleCoding::Int24;
    default: return float32 ? SampleCoding::Float32 : SampleCoding::Int32;
    }
}

void DecodeSamples(SampleCoding coding, BufferType type, const void* file, void* const* channels, ULONG n, ULONG c)
{
    const int width = WidthOf(coding);
    const auto* in = static_cast<const BYTE*>(file);
    for (ULONG k = 0; k < c; ++k) {
        const BYTE* p = in + static_cast<std::size_t>(k) * width;
        const std::size_t stride = static_cast<std::size_t>(c) * width;
        if (type == BufferType::Int16) {
            auto* out = static_cast<std::int16_t*>(channels[k]);
            for (ULONG i = 0; i < n; ++i, p += stride)
                out[i] = DecodeToInt16(LoadSample(p, coding), coding);
        } else {
            auto* out = static_cast<float*>(channels[k]);
            for (ULONG i = 0; i < n; ++i, p += stride)
                out[i] = DecodeToFloat(LoadSample(p, coding), coding);
        }
    }
}

void EncodeSamples(SampleCoding coding, BufferType type, void* const* channels, void* file, ULONG n, ULONG c)
{
    const int width = WidthOf(coding);
    auto* out = static_cast<BYTE*>(file);
    for (ULONG k = 0; k < c; ++k) {
        BYTE* p = out + static_cast<std::size_t>(k) * width;
        const std::size_t stride = static_cast<std::size_t>(c) * width;
        if (type == BufferType::Int16) {
            const auto* in = static_cast<const std::int16_t*>(channels[k]);
            for (ULONG i = 0; i < n; ++i, p += stride)
                StoreSample(p,
                            coding == SampleCoding::Float32 ? EncodeFromFloat(in[i] / 32768.0f, coding)
                                                            : EncodeFromInt16(in[i], coding),
                            width);
        } else {
            const auto* in = static_cast<const float*>(channels[k]);
            for (ULONG i = 0; i < n; ++i, p += stride)
                StoreSample(p, EncodeFromFloat(in[i], coding), width);
        }
    }
}

} // namespace harlen
