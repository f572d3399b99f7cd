// The R3D kit's clip object: opening a clip, describing it (size, frames, rate,
// metadata, timecode, audio blocks) and its default image-processing settings.
//
// The kit itself is not part of this system. The shipped clip object opens
// nothing and says "R3D not available"; a process that has a kit (or a test
// with a fake one) installs its own clip objects with SetClipObjectFactory.
#pragma once

#include <r3dkit/r3d_kit.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace r3dkit {

// What the shipped clip object answers when asked to open a clip.
inline constexpr const char* kNotAvailableText = "R3D not available";

// Load statuses: 0 is a loaded clip; every other value is a failure.
inline constexpr int kStatusLoaded = 0;
inline constexpr int kStatusNotLoaded = 1;
inline constexpr int kStatusNotAvailable = 2;

enum class MetadataKind { Integer, Float, String, Other };

class ClipObject {
public:
    virtual ~ClipObject() = default;

    // Opens a clip from an 8-bit path; 0 on success.
    virtual int Open(const std::string& path) = 0;
    virtual void Close() = 0;
    // Nonzero when no clip is loaded.
    virtual int Status() const = 0;
    // A sentence on why the last open failed; empty after a success.
    virtual std::string LastError() const = 0;

    virtual std::size_t Width() const = 0;
    virtual std::size_t Height() const = 0;
    virtual std::size_t VideoFrameCount() const = 0;
    // Already halved by the kit for a clip recorded above 30 frames a second.
    virtual float FrameRate() const = 0;

    virtual std::size_t MetadataCount() const = 0;
    virtual std::string MetadataName(std::size_t index) const = 0;
    virtual MetadataKind MetadataType(std::size_t index) const = 0;
    virtual std::uint32_t MetadataInt(std::size_t index) const = 0;
    virtual float MetadataFloat(std::size_t index) const = 0;
    virtual std::string MetadataString(std::size_t index) const = 0;

    // Timecode texts of a frame; empty when the clip has none.
    virtual std::string EdgeTimecode(std::size_t frame) const = 0;
    virtual std::string AbsoluteTimecode(std::size_t frame) const = 0;

    // The number of audio blocks; `largestBlock` receives the largest block's bytes.
    virtual std::size_t AudioBlockCount(std::size_t* largestBlock) const = 0;
    // Reads one block into a buffer that starts on a 512-byte boundary and whose
    // size is a multiple of 512; `bytes` receives the block's size. 0 on success.
    virtual int ReadAudioBlock(std::size_t block, void* buffer, std::size_t bufferSize, std::size_t* bytes) const = 0;

    // 1 or 2.
    virtual int MinimumColorVersion() const = 0;
    virtual void GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const = 0;
};

using ClipObjectFactory = std::unique_ptr<ClipObject> (*)();

// A new clip object of the installed kit (the shipped one when none is installed).
std::unique_ptr<ClipObject> CreateClipObject();
// Installs a kit's clip objects (null: the shipped ones); returns the one in place.
ClipObjectFactory SetClipObjectFactory(ClipObjectFactory factory);
// True once a kit's clip objects are installed. The shipped objects are no kit:
// what they answer (the version among it) is this layer's, not an installed kit's.
bool IsInstalled();

// The licence the kit was issued under.
std::string LicenceNumber();
std::string Licensee();

} // namespace r3dkit
