// MAP image files: an uncompressed planar format of 8-bit, 16-bit or float
// samples, grey, RGB or RGBA, bottom row first.
#pragma once

#include "imagefile/qb_image.h"

#include <vector>

namespace harlen::imagefile {

class QB_ImageMI : public QB_ImageFile {
public:
    QB_ImageMI();
    ~QB_ImageMI() override;

    // 0 to 4.
    bool SetChannels(int channels) override;
    // 1, 2 or 4.
    bool SetBytesPerChannel(int bytes) override;
    // 1 (3 channels), 2 (4 channels) or 6 (1 channel).
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;

    // The type field of the last header read or written.
    int GetType() const { return m_type; }

private:
    bool Fail();

    int m_type = 0;
    std::vector<unsigned char> m_row;
};

} // namespace harlen::imagefile
