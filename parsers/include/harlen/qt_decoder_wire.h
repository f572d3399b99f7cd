// The wire of the movie decoder protocol, shared by the QuickTime decoder
// manager and the decoder program: the command codes, the map sizes, and the
// little-endian fields that instructions and answers are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace harlen::qt {

// The data map: room for the largest frame the decoder hands out.
constexpr std::size_t kDataMapBytes = 0x92A2000;
constexpr std::size_t kInstructionHeaderBytes = 16;
constexpr std::size_t kMaxPayloadBytes = 65536;
constexpr std::size_t kInstructionMapBytes = kInstructionHeaderBytes + kMaxPayloadBytes;
// Bulk data the host hands to the decoder (frames, samples) starts here,
// behind the room of any result record.
constexpr std::size_t kBulkOffset = 4096;

enum Command : std::uint32_t {
    kOpenMovie = 0,
    kCreateMovie = 1,
    kCloseMovie = 2,
    kSetExportSettings = 3,
    kEditExportSettings = 4,
    kSetTimecode = 5,
    kGetTimecode = 6,
    kGetSourceName = 7,
    kGetVideoFormat = 256,
    kSetVideoFormat = 257,
    kReadVideoFrame = 258,
    kWriteVideoFrame = 259,
    kGetFrameLayout = 260,
    kGetAudioFormat = 512,
    kSetAudioFormat = 513,
    kReadAudioSamples = 514,
    kWriteAudioSamples = 515,
    kRefCreate = 4096,
    kRefValues = 4097,
    kRefMedia = 4098,
    kRefPoster = 4099,
    kRefLook = 4100,
    kRefRegion = 4101,
    kRefOption = 4102,
};

// Frames in 10-bit Y'CbCr 4:2:2 line planes at video levels: each row its Y
// codes, then its Cb codes, then its Cr codes, a little-endian 16-bit word
// each ('y2lp'). The host asks for them by the matrix its picture holds (the
// read instruction's fourth field); the decoder answers in them only with a
// frame whose own codes are of that matrix (a 4:4:4 frame's chroma thinned to
// 4:2:2 by FFmpeg's scaler), or BT.601 codes it puts into the BT.709 asked for,
// and in its usual RGB otherwise. Its frame layout names RGB for a track of
// 4:4:4 frames asked for these, so that a host that scales them scales their
// full chroma (from the planes below where it can).
constexpr std::uint32_t kPixelLinePlanes10 = 0x79326C70;
enum LinePlanesMatrix : std::uint32_t { kNoLinePlanes = 0, kLinePlanes601 = 1, kLinePlanes709 = 2 };

// Frames of full chroma in 10-bit Y'CbCr 4:4:4 line planes at video levels:
// each row its Y codes, then as many Cb codes, then as many Cr codes, a
// little-endian 16-bit word each ('y4lp'). The host asks for them with
// kFullChroma added to the matrix of the read instruction's fourth field; the
// decoder answers in them only with a 4:4:4 frame whose own codes are of that
// matrix, or BT.601 codes it puts into the BT.709 asked for (alpha left out),
// and in its usual RGB otherwise. Its frame layout,
// asked for these, names them for a track of 4:4:4 Y'CbCr frames.
constexpr std::uint32_t kPixelFullChromaPlanes10 = 0x79346C70;
constexpr std::uint32_t kFullChroma = 0x100;

// The answer to a sound read: after its result word the samples read, then the
// most channels a decoded frame of the track has held where that is more than
// the track declares (0 otherwise: the reads keep the declared channels and
// leave the rest out), then the bytes past the last whole sample frame of the
// track's last packet that the reads left out (0 when none were, or its end is
// not read yet), then from here a block of 32-bit floats for each declared
// channel, each of the asked count.
constexpr std::size_t kAudioSamplesOffset = 16;

inline void Put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void Put64(std::uint8_t* at, std::uint64_t value)
{
    Put32(at, static_cast<std::uint32_t>(value));
    Put32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void PutDouble(std::uint8_t* at, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    Put64(at, bits);
}

inline std::uint32_t Get32(const std::uint8_t* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline std::uint64_t Get64(const std::uint8_t* at)
{
    return Get32(at) | (static_cast<std::uint64_t>(Get32(at + 4)) << 32);
}

inline double GetDouble(const std::uint8_t* at)
{
    std::uint64_t bits = Get64(at);
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

} // namespace harlen::qt
