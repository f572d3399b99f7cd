/*
 * Supplies fixed kit answers without any clip: a version, the list of ISO values and a default
 * settings record.
 */
#include <r3dkit/r3d_kit.h>

namespace r3dkit {
namespace {

constexpr std::uint32_t kIsoValues[] = {50,  80,   100,  125,  160,  200,  250,  320,  400,  500, 640,
                                        800, 1000, 1280, 1600, 2000, 2500, 3200, 4000, 5000, 6400};

} // namespace

ImageProcessingSettings::ImageProcessingSettings() : words{}
{
}

void GetVersion(int& major, int& minor)
{
    major = 3;
    minor = 1;
}

Clip::Clip() = default;
Clip::~Clip() = default;

void Clip::GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const
{
    // Clears all 71 words first, so nothing the caller had in the record survives; then word 11
    // (44 / 4) becomes 320 and word 27 (108 / 4) becomes 2.
    settings = ImageProcessingSettings();
    settings.words[ImageProcessingSettings::kIsoWord] = 320;
    settings.words[ImageProcessingSettings::kDebayerWord] = 2;
    settings.words[ImageProcessingSettings::kOlpfWord] = 0;
    settings.words[ImageProcessingSettings::kChromaWord] = 0;
}

const std::uint32_t* IsoList(std::size_t& count)
{
    // 84 bytes / 4 = 21 values. The array is static, so the caller must not free it.
    count = sizeof kIsoValues / sizeof kIsoValues[0];
    return kIsoValues;
}

} // namespace r3dkit
