// JPEG (JFIF) files through libjpeg: baseline and progressive files decoded
// as grey or RGB, written as 8-bit RGB at a chosen quality. Data before the
// start-of-image marker is skipped on reading.
#pragma once

#include "imagefile/qb_image.h"

#include <memory>
#include <vector>

namespace harlen::imagefile {

class QB_ImageJPEG : public QB_ImageFile {
public:
    QB_ImageJPEG();
    ~QB_ImageJPEG() override;

    // 3 only.
    bool SetChannels(int channels) override;
    // 1 only.
    bool SetBytesPerChannel(int bytes) override;
    // RGB only.
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    void SetQuality(int quality) override;
    int GetQuality() override;
    // Ends the coding: a whole picture is finished, a partly read one aborted.
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;
    // The scanlines decode in turn: only the next one is there to be read.
    bool SeekRow(int fileRow) override;
    // The Orientation tag of the file's EXIF block.
    int GetOrientation() override;

    struct Coder; // the library's objects and the jump back from its errors

private:
    bool FindStartOfImage();
    void EndCoding();

    std::unique_ptr<Coder> m_coder;
    std::vector<unsigned char> m_row;
    int m_quality = 75;
    int m_orientation = 1;
    int m_rowsRead = 0; // the scanlines decoded since the header
};

} // namespace harlen::imagefile
