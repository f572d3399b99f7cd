// Windows bitmap files: 24- and 32-bit direct colour, 4- and 8-bit colour
// maps; on reading also 1-bit maps, 16- and 32-bit pixels of bit-field masks,
// 4- and 8-bit run lengths and OS/2 1.x headers.
#pragma once

#include "imagefile/qb_image.h"
#include "imagefile/qb_palette.h"

#include <cstdint>
#include <string>
#include <vector>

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
    // Plain rows lie one after another from the first; a run-length picture is
    // decoded once into its indexes, whose rows are then taken in any order.
    bool SeekRow(int fileRow) override;

private:
    bool Fail();
    // Closes the stream and fails, with the reason a kind is not read.
    bool Refuse(const std::wstring& why);
    // Notes what is wrong with a damaged file, then fails as Fail does.
    bool Damaged(const std::wstring& why);
    // Names the coding a header gives that is not read, as a kind or as damage.
    bool RefuseCoding(std::uint32_t headerBytes, int bits, std::uint32_t compression);
    // Closes the stream and fails when the file is too short for the rows its header claims.
    bool RowsFit();
    std::size_t RowBytes(int channels) const;
    // A stored row of the file being read, padded to 32 bits.
    std::size_t FileRowBytes() const;
    // The plain row `fileRow` of the file, from the block of rows held or a
    // block read around it; null when the file cannot give it.
    const unsigned char* PlainRow(int fileRow);
    // Decodes the whole run-length picture into `m_runs`.
    bool ReadRuns();

    bool m_writeAlpha = false;
    bool m_writing = false;
    std::uint32_t m_pixelBytes = 0;
    QBPalette m_palette;
    bool m_palettePending = true;
    // The file being read: bits a pixel, masks of 16- and 32-bit pixels (red,
    // green, blue, alpha) shifted down, and run-length indexes.
    int m_fileBits = 0;
    bool m_bitFields = false;
    std::uint32_t m_masks[4] = {};
    int m_shifts[4] = {};
    std::vector<std::uint8_t> m_runs;
    int m_rowsRead = 0;
    // Where the first plain row lies, once a row was sought (-1 before).
    long m_firstRowAt = -1;
    // A block of plain rows read at once: its first row and rows held, and the row read last.
    static constexpr int kBlockRows = 64;
    std::vector<unsigned char> m_block;
    int m_blockFirst = 0;
    int m_blockRows = 0;
    int m_lastPlainRow = 0;
};

} // namespace harlen::imagefile
