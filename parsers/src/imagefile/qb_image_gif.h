// GIF files (87a and 89a) through giflib: the first image of the file placed
// at its offset on the logical screen, its colour tables and its pixels in
// plain or interlaced row order, delivered as colour-map indexes or as
// colours. The class does not write.
#pragma once

#include "imagefile/qb_image.h"
#include "imagefile/qb_palette.h"

#include <cstdint>
#include <vector>

namespace harlen::imagefile {

class QB_ImageGIF : public QB_ImageFile {
public:
    QB_ImageGIF();
    ~QB_ImageGIF() override;

    // The global table when the file has one, else the local table.
    void GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) override;
    void SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) override;
    int GetPaletteCount() override;
    int GetPaletteLimit() override;
    bool Close() override;
    bool ReadHeader() override;
    // Every row of the first image in the file's order; false when the code
    // stream ends before the picture does (the rows decoded so far stay).
    bool ReadImage(QB_ImageMem& image) override;
    bool WriteHeader() override;
    // The next row of the code stream, from the image's left edge on the
    // screen: into `row` for a plain picture, into the row the interlace pass
    // gives for an interlaced one.
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;

    bool IsInterlaced() const { return m_interlaced; }
    bool HasGraphicControl() const { return m_graphicControl; }
    int GetTransparentIndex() const { return m_transparentIndex; }

private:
    bool Fail();
    // Notes what is wrong with a damaged file, then fails as Fail does.
    bool Damaged(const std::wstring& why);
    void EndDecoding();
    QBPalette& TableOfFile();
    // The row from the top that the next line of the code stream fills.
    int NextInterlacedRow();

    void* m_gif = nullptr; // the library's file, while a header has been read
    QBPalette m_global;
    QBPalette m_local;
    bool m_hasGlobal = false;
    bool m_hasLocal = false;
    bool m_interlaced = false;
    bool m_graphicControl = false;
    int m_transparentIndex = -1;
    // The first image on the logical screen (the picture's size), and the screen's background index.
    int m_left = 0, m_top = 0, m_frameWidth = 0, m_frameHeight = 0;
    int m_background = 0;
    // Rows decoded so far, and the interlace pass and its row from the top.
    int m_rowsDone = 0;
    int m_pass = 0;
    int m_passRow = 0;
    std::vector<std::uint8_t> m_line;
};

} // namespace harlen::imagefile
