// The persisted records of the OpenEXR parser: one layer-table entry (1304
// bytes) and the settings block (1336 bytes) that carries the selected entry,
// both little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace olvaris {

constexpr std::size_t kLayerEntryBytes = 1304;
constexpr std::size_t kSettingsBytes = 1336;
constexpr int kLayerTableSize = 50;

enum Colour { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };

struct LayerEntry {
    std::string displayName;
    std::string channel[4]; // full channel names, red to alpha
    bool present[4] = {};
    std::int32_t pixelType = 1; // OpenEXR: 0 UINT, 1 HALF, 2 FLOAT
    std::int32_t xSampling = 1;
    std::int32_t ySampling = 1;
    bool linear = false;
    bool readAsRgba = true;

    void Store(std::uint8_t* bytes) const;
    void Load(const std::uint8_t* bytes);
};

struct ExrSettings {
    std::uint32_t version = 1;
    double exposure = 0.0;
    std::int32_t selectedIndex = 0;
    LayerEntry selected;
    std::int32_t entryCount = 0;
    std::int32_t toneMapping = 0; // 0 "EXR", 1 "Exposure"

    ExrSettings()
    {
        selected.pixelType = 0, selected.xSampling = 0, selected.ySampling = 0, selected.readAsRgba = false;
    }
    std::vector<std::uint8_t> ToBlock() const;
    // false for a short block or another version; the settings stay then.
    bool FromBlock(const std::uint8_t* block, std::size_t size);
};

// The records' names where they cross the parser's settings block.
using tagKQEXRLayerEntry = LayerEntry;
using tagKQEXRSettings = ExrSettings;

} // namespace olvaris
