// Portable pixmaps and greymaps: read in text ("P3", "P2") or raw ("P6",
// "P5") form, written raw with a maximum value of 255.
#pragma once

#include "imagefile/qb_image.h"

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

    bool IsRaw() const { return m_raw; }
    int GetMaximum() const { return m_maximum; }

protected:
    QBImagePNM(const char* name, int channels, int model, int layout, char rawMagic, char textMagic);

private:
    // The next number of the header or of a text row; -1 when there is none.
    // `after`, when given, takes the character that ended its digits (read past).
    long ReadNumber(int* after = nullptr);
    // A sample scaled to 8 bits: values up to 255 are taken as they are.
    std::uint8_t Narrow(long value) const;

    int m_defaultChannels;
    int m_defaultModel;
    int m_defaultLayout;
    char m_rawMagic;
    char m_textMagic;
    bool m_raw = true;
    int m_maximum = 255;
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
