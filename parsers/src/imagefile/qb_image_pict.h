// PICT (QuickDraw picture) files, versions 1 and 2. The reader walks the
// opcode stream to the first pixel map (an indexed PackBits map with its
// colour table, or a 16- or 32-bit direct map) and reads it row by row; a
// picture drawn only with lines is read as one-bit line art. The writer
// stores one PackBitsRect (colour-mapped images) or one DirectBitsRect.
#pragma once

#include "imagefile/qb_image.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace harlen::imagefile {

// Whether a packed row's byte count is a word (else a byte), by the row bytes its
// map gives: as the common readers and writers of the format take it.
bool PictCountIsWord(std::size_t rowBytes);

class QB_ImagePICT : public QB_ImageFile {
public:
    // What the file says about a pixel map.
    struct PixMap {
        int rowBytes = 0;
        int top = 0, left = 0, bottom = 0, right = 0;
        int packType = 0;
        int pixelSize = 0;
        int componentCount = 0;
        int componentSize = 0;
    };

    QB_ImagePICT();
    ~QB_ImagePICT() override;

    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    void GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) override;
    // After a write, ends the picture and stores its size.
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;

    bool HasPixelMap() const { return m_hasPixelMap; }

private:
    int Byte();
    int Word();
    std::uint32_t Long();
    // A field the reader believes (a size, a length, a bound, a depth), read as
    // Word, Long or Byte and recorded by `name` at its place.
    int DeclaredWord(std::string_view name);
    std::uint32_t DeclaredLong(std::string_view name);
    int DeclaredByte(std::string_view name);
    // An opcode's length of `width` ("u8", "u16be", "u32be"), recorded by its opcode.
    std::uint32_t OpcodeLength(int opcode, const char* width);
    void Skip(std::uint64_t count);
    bool SkipOpcode(int opcode);
    bool ReadPixMapRecord(PixMap& map);
    bool ReadColourTable(std::vector<std::uint16_t>& table);
    bool ReadPattern();
    bool ReadPackedRow(const PixMap& map, int storedBits, int width, std::vector<std::uint8_t>& row);
    // Unpacks one packed row of `n` bytes into m_packed, its byte count a word when
    // `wide`, in units of `unit` bytes: true when its packets fill `whole` bytes exactly.
    // A `trial` does not follow a count no row of `n` bytes can pack to.
    bool UnpackRow(bool wide, int unit, std::size_t n, std::size_t whole, bool trial);
    bool ReadPixelMap(int opcode);
    // The opcodes from the frame to the first picture; false, the reason noted
    // where a step knows it, when they cannot be read.
    bool ReadOpcodes();
    bool DrawLine(int opcode);
    void Plot(int x, int y);
    bool PutWord(int value);
    bool PutLong(std::uint32_t value);
    bool PutRect(int top, int left, int bottom, int right);
    bool PutPackedRow(const std::vector<std::uint8_t>& bytes, bool wide);

    // Reader.
    int m_frameWidth = 0, m_frameHeight = 0;
    int m_version = 2;
    // The opcode being read when ReadOpcodes failed; -1 before the first.
    int m_failedOpcode = -1;
    bool m_eof = false;
    bool m_hasPixelMap = false;
    bool m_lineArt = false;
    PixMap m_map;
    int m_storedBits = 0;
    std::vector<std::uint16_t> m_colourTable; // red, green, blue a pixel value
    int m_penX = 0, m_penY = 0;
    std::vector<std::uint8_t> m_canvas;
    std::vector<std::uint8_t> m_row;
    std::vector<std::uint8_t> m_packed;
    int m_rowCounter = 0;
    // Writer.
    bool m_writing = false;
    bool m_tablePending = false;
};

} // namespace harlen::imagefile
