// SGI image files: planar grey, RGB or RGBA, 8 or 16 bits a sample, verbatim
// or run-length coded scanlines, bottom row first.
#pragma once

#include "imagefile/qb_image.h"

#include <cstdint>
#include <vector>

namespace harlen::imagefile {

class QB_ImageSGI : public QB_ImageFile {
public:
    QB_ImageSGI();
    ~QB_ImageSGI() override;

    // 1, 3 or 4.
    bool SetChannels(int channels) override;
    // 8 or 16.
    bool SetBitsPerChannel(int bits) override;
    // 1 (3 channels), 2 (4 channels) or 6 (1 channel).
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    // After a run-length write, stores the tables of scanline offsets and lengths.
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;
    // Every line of every plane lies where the tables (or the verbatim layout) say.
    bool SeekRow(int fileRow) override;

    // The header was stored in little-endian order.
    bool IsNoSwap() const { return m_noSwap; }
    // The entries of the start and length tables (channels x height each).
    std::size_t TableEntries() const { return m_starts.size(); }

private:
    bool Fail();
    // Notes what is wrong with a damaged file, then fails as Fail does.
    bool Damaged(const std::wstring& why);
    bool ReadScanline(int row, int channel, std::vector<std::uint16_t>& samples);
    // `bytes` of the file from `at`: from the file held in memory, or read.
    bool ReadAt(std::uint64_t at, unsigned char* out, std::size_t bytes);
    // The samples the run data in m_bytes unpacks to, up to its terminating 0
    // or its end; the first of a line's width go to `samples` when given.
    std::uint64_t UnpackRuns(std::uint16_t* samples) const;
    // The bytes of line record `index` that are read: its length, but no more
    // than a line's runs can take before their end mark is past.
    std::uint64_t RunBytesRead(std::size_t index) const;

    bool m_noSwap = false;
    bool m_writing = false;
    int m_rowCounter = 0;
    std::uint64_t m_fileBytes = 0;
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint32_t> m_lengths;
    std::vector<unsigned char> m_bytes;
    std::vector<std::uint16_t> m_planes[4]; // a row's samples of each channel
    static constexpr std::uint64_t kHeldFileBytes = 64u << 20;
    std::vector<unsigned char> m_held; // the whole file, when it is small enough
};

// Codes one scanline of samples as SGI runs (counts and samples as words), ending with the terminating 0.
void QBSgiPackScanline(const std::uint16_t* samples, int count, std::vector<std::uint16_t>& out);

} // namespace harlen::imagefile
