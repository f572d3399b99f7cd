// PCX files: 8-bit colour-mapped pictures with a 256-entry palette at the end
// of the file, and 24-bit pictures of three planes, run-length coded or not.
#pragma once

#include "imagefile/qb_image.h"
#include "imagefile/qb_palette.h"

#include <cstdint>
#include <vector>

namespace harlen::imagefile {

class QB_ImagePCX : public QB_ImageFile {
public:
    QB_ImagePCX();
    ~QB_ImagePCX() override;

    // 1 or 3.
    bool SetChannels(int channels) override;
    // 8 only.
    bool SetBitsPerChannel(int bits) override;
    bool SetBytesPerChannel(int bytes) override;
    // 1 (three planes) or 5 (one plane of indexes).
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    void GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) override;
    void SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) override;
    int GetPaletteCount() override;
    int GetPaletteLimit() override;
    void SetPaletteLimit(int limit) override;
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    // The next row in turn, or any row of an uncompressed picture.
    bool SeekRow(int fileRow) override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;

private:
    bool Fail();
    // Notes what is wrong with a damaged file, then fails as Fail does.
    bool Damaged(const std::wstring& why);
    // Reads the pixel data whole into m_coded, once a picture.
    bool HoldPixelData();
    bool DecodeRow(std::vector<unsigned char>& bytes);

    QBPalette m_palette;
    // The bytes of one plane's row, at least the width.
    int m_lineBytes = 0;
    // Where a picture of one plane's colour table begins, which its rows end before; -1 for three planes.
    long m_pixelEnd = -1;
    // A run that crossed the end of the previous row.
    unsigned m_pendingCount = 0;
    std::uint8_t m_pendingValue = 0;
    // The pixel data after the header (up to the colour table), read in one
    // piece, where the next row begins in it, and that row's number.
    std::vector<unsigned char> m_coded;
    bool m_codedHeld = false;
    std::size_t m_codedAt = 0;
    int m_nextRow = 0;
    // One row of each plane's bytes.
    std::vector<unsigned char> m_row;
};

} // namespace harlen::imagefile
