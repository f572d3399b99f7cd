// Bounds shared by the still-image fuzz targets: pictures above this many
// pixels are not decoded, so a header claiming a huge frame costs no memory.
#pragma once

#include <cstddef>

constexpr std::size_t kFuzzMaxPixels = std::size_t(1) << 20;
