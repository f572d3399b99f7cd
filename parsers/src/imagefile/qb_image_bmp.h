// Windows bitmap files: 24- and 32-bit direct colour, 4- and 8-bit colour
// maps, and 8-bit run-length rows on reading.
#pragma once

#include "imagefile/qb_image.h"
#include "imagefile/qb_palette.h"

#include <cstdint>

namespace harlen::imagefile {

class QB_ImageBMP : public QB_ImageFile {
public:
    QB_ImageBMP();
    ~QB_ImageBMP() override;

    // 1, 3 or 4.
    bool SetChannels(int channels) override;
    // 4 or 8.
    bool SetBitsPerChannel(int bits) override;
    bool SetBytesPerChannel(int bytes) override;
    // 1 (RGB), 2 (RGBA) or 5 (colour-mapped); anything else sets RGB and fails.
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    void GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) override;
    void SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) override;
    int GetPaletteCount() override;
    int GetPaletteLimit() override;
    void SetPaletteLimit(int limit) override;
    // After writing, patches the file size and the pixel-data size into the header.
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;

private:
    bool Fail();
    // Closes the stream and fails when the file is too short for the rows its header claims.
    bool RowsFit();
    std::size_t RowBytes(int channels) const;
    bool ReadRunLengthRow(std::vector<unsigned char>& bytes);

    bool m_writeAlpha = false;
    bool m_writing = false;
    std::uint32_t m_pixelBytes = 0;
    QBPalette m_palette;
    bool m_palettePending = true;
};

} // namespace harlen::imagefile
