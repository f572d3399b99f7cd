// Alias picture files: a 10-byte big-endian header and rows of run-length
// packets (count, blue, green, red), 24 bits a pixel, top row first.
#pragma once

#include "imagefile/qb_image.h"

#include <vector>

namespace harlen::imagefile {

class QB_ImageALIAS : public QB_ImageFile {
public:
    QB_ImageALIAS();
    ~QB_ImageALIAS() override;

    bool SetChannels(int channels) override;
    // 1 only.
    bool SetBytesPerChannel(int bytes) override;
    // RGB only; sets 3 channels.
    bool SetColourModel(int model) override;
    bool SetSampleLayout(int layout) override;
    bool SetCompression(int compression) override;
    bool Close() override;
    bool ReadHeader() override;
    bool WriteHeader() override;
    bool ReadRow(QB_ImageMem& image, int row) override;
    bool WriteRow(QB_ImageMem& image, int row) override;

private:
    bool Fail();

    std::vector<unsigned char> m_packets;
};

// Codes one row of red, green, blue pixels as Alias packets of at most 255 pixels.
void QBAliasPackRow(const unsigned char* rgb, int width, std::vector<unsigned char>& packets);

} // namespace harlen::imagefile
