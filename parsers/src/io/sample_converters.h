// Conversions between interleaved file samples (frames of c channels, each
// sample 1 to 4 bytes, little-endian, 24-bit as three bytes) and the planar
// 16-bit or float channel arrays of an audio block. Every routine writes
// exactly n samples per channel.
#pragma once

#include <platform/wintypes.h>

namespace harlen {

// File codings of one sample.
enum class SampleCoding { Unsigned8, Signed8, Int16, Int24, Int32, Float32 };
// Buffer sample types: the audio block's format tags.
enum class BufferType { Int16 = 1, Float = 3 };

// Decodes n frames of c channels from `file` into the c arrays of `channels`.
void DecodeSamples(SampleCoding coding, BufferType type, const void* file, void* const* channels, ULONG n, ULONG c);
// Encodes n frames of c channels from the arrays of `channels` into `file`.
void EncodeSamples(SampleCoding coding, BufferType type, void* const* channels, void* file, ULONG n, ULONG c);

// The coding of a file sample of `bytes` width; `unsigned8` picks the WAV form
// of 8-bit data and `float32` the IEEE form of 4-byte data.
SampleCoding CodingOf(ULONG bytes, bool unsigned8, bool float32);

} // namespace harlen
