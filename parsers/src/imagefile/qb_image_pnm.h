// Portable pixmaps and greymaps: read in text ("P3", "P2") or raw ("P6",
// "P5") form, written raw with a maximum value of 255.
#pragma once

#include "imagefile/qb_image.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace harlen::imagefile {

// The reading and writing the two formats share; `channels` is 3 for pixmaps, 1 for greymaps.
class QBImagePNM : public QB_ImageFile {
public:
    ~QBImagePNM() override;

    bool SetChannels(int channels) override;
    bool SetBitsPerChannel(int bits) override;
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;
    // Any row of a raw raster; the next row of a plain one, whose rows are read in turn.
    bool SeekRow(int fileRow) override;

    bool IsRaw() const { return m_raw; }
    int GetMaximum() const { return m_maximum; }

protected:
    QBImagePNM(const char* name, int channels, int model, int layout, char rawMagic, char textMagic);

private:
    // The next number of the header or of a text row; -1 when there is none.
    // `after`, when given, takes the character that ended its digits (read past).
    long ReadNumber(int* after = nullptr, long* start = nullptr);
    // A sample scaled to 8 bits from the header's maximum (one past it is full scale).
    std::uint8_t Narrow(long value) const;
    // Reads `count` samples of a plain raster into `values` (when given), `first`
    // the number of samples before them; false, the fault noted in words, when one
    // is no number, is past the maximum or is missing.
    bool ReadPlainSamples(std::uint8_t* values, std::size_t count, std::uint64_t first);
    // False, the sample named, when one of the raw raster's `count` samples is past the maximum.
    bool RawSamplesWithinMaximum(std::uint64_t count, std::uint64_t sampleBytes);
    // The place of sample `sample` of the raster, as words name it.
    std::wstring RasterSampleNamed(std::uint64_t sample) const;

    int m_defaultChannels;
    int m_defaultModel;
    int m_defaultLayout;
    char m_rawMagic;
    char m_textMagic;
    bool m_raw = true;
    int m_maximum = 255;
    std::uint64_t m_plainSamples = 0; // the plain raster's samples read so far
    long m_rasterStart = 0;           // the raster's first byte in the file
    int m_nextRow = 0;                // the stored row the stream stands at
    // Each byte sample scaled to 8 bits from the header's maximum, as Narrow scales it.
    std::array<std::uint8_t, 256> m_narrowed{};
    // Each two-byte sample up to the maximum scaled so, for a raw raster of a maximum past 255.
    std::vector<std::uint8_t> m_narrowedWide;
    std::vector<unsigned char> m_row;
};

class QB_ImagePPM : public QBImagePNM {
public:
    QB_ImagePPM();
};

class QB_ImagePGM : public QBImagePNM {
public:
    QB_ImagePGM();
};

} // namespace harlen::imagefile
