// Reading and writing one row of pixels: stored samples to four floats per
// pixel in the format's own colour model (RGB 0..1; Y 0..1 with Cb, Cr
// -0.5..0.5; a single value), levels removed, alpha 1 where the format has none.
#pragma once

#include "layout.h"

#include <cstddef>
#include <vector>

namespace oskel {

// Decodes `width` pixels of the row into px (4 floats a pixel).
void DecodeRow(const Layout& layout, const BYTE* colourRow, const BYTE* alphaRow, std::size_t width, float* px,
               std::vector<float>& scratch);
// Encodes `width` pixels; 4:2:2 pairs take the mean chroma of their two pixels.
void EncodeRow(const Layout& layout, const float* px, std::size_t width, BYTE* colourRow, BYTE* alphaRow,
               std::vector<float>& scratch);

// Changes the colour model of n pixels in place (alpha untouched).
void ConvertModel(float* px, std::size_t n, Model from, Model to);

} // namespace oskel
