// The R3D kit's defaults, asked before any clip is open.
#pragma once

#include <cstddef>
#include <cstdint>

namespace r3dkit {

// The kit's image-processing settings: 284 bytes of 32-bit words in the kit's layout.
struct ImageProcessingSettings {
    static constexpr std::size_t kWords = 71;
    static constexpr std::size_t kIsoWord = 44 / 4;
    static constexpr std::size_t kDebayerWord = 108 / 4;
    static constexpr std::size_t kOlpfWord = 112 / 4;
    static constexpr std::size_t kChromaWord = 116 / 4;

    // The record's own constructor: every field 0.
    ImageProcessingSettings();

    std::uint32_t words[kWords];
};

void GetVersion(int& major, int& minor);

// A clip object made without opening a file.
class Clip {
public:
    Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    ~Clip();

    // A full copy of the kit's default image-processing settings.
    void GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const;
};

// The ISO values the kit offers, in its order; count receives their number.
const std::uint32_t* IsoList(std::size_t& count);

} // namespace r3dkit
