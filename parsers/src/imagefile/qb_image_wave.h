// Wavefront RLA files: one or more images chained through each header's
// next-image offset, each a 740-byte header, a table of scanline offsets and
// run-length scanlines stored channel after channel. Grey, RGB and RGB with a
// matte, of 8 bits a sample; read also of up to 16 bits (10-bit codes in two
// bytes, say), delivered as 8-bit colour.
#pragma once

#include "imagefile/qb_image.h"

#include <cstdint>
#include <vector>

namespace harlen::imagefile {

class QB_ImageWAVE : public QB_ImageFile {
public:
    // The kinds of header: not recognised, plain, the older layout marked in
    // its time text, the current revision.
    enum Kind { kUnknown = 0, kPlain = 1, kOlder = 2, kCurrent = 3 };

    QB_ImageWAVE();
    ~QB_ImageWAVE() override;

    // 8 only.
    bool SetBitsPerChannel(int bits) override;
    // 1, 3 or 4.
    bool SetChannels(int channels) override;
    // 1 (3 channels), 2 (4 channels) or 6 (1 channel).
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    // Opening for reading scans the file for its images and fails when it has none.
    bool Open(const wchar_t* path, const wchar_t* mode) override;
    // Adopts the stream and scans it; an empty stream is adopted for writing.
    bool Attach(FILE* stream, void* reserved) override;
    // After a write, stores the table of scanline offsets.
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;

    Kind GetKind() const { return m_kind; }
    // The file offsets of the image headers found by the scan.
    const std::vector<std::uint32_t>& ImageOffsets() const { return m_images; }

private:
    bool Fail();
    bool Scan();
    // Unpacks the next channel record into `samples`, noting the damage of one
    // that does not unpack to exactly their number.
    bool DecodeChannel(std::vector<std::uint8_t>& samples, std::size_t line, int channel);

    Kind m_kind = kCurrent;
    bool m_writing = false;
    int m_rowCounter = 0;
    std::vector<std::uint32_t> m_images;
    std::vector<std::uint32_t> m_scanlines;
    std::vector<std::uint8_t> m_channelBuffers[4]; // red, green, blue and matte; grey in the first
    std::vector<std::uint8_t> m_code;
    // The image being read: the bytes of a colour and of a matte sample, and the bits their codes use.
    int m_colourBytes = 1;
    int m_matteBytes = 1;
    int m_colourBits = 8;
    int m_matteBits = 8;
};

// Codes one channel of samples as RLA runs: runs of three or more equal
// bytes as repeat packets, everything else as literal packets, at most 128
// bytes a packet.
void QBWavePackChannel(const std::uint8_t* samples, std::size_t count, std::vector<std::uint8_t>& out);

} // namespace harlen::imagefile
