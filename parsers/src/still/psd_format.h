// Photoshop files: the header, the layer table and the PackBits rows of the
// composite image and of the layers' channels. Every offset and length taken
// from a file is checked against the bytes that are there before it is used.
#pragma once

#include <platform/com.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace harlen::psd {

constexpr std::size_t kHeaderBytes = 26;
constexpr std::uint16_t kLargeDocument = 2;
constexpr std::uint16_t kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3;

struct Header {
    // 1; a large document (2) lays out its lengths in wider fields.
    std::uint16_t version = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 0;
    std::uint16_t depth = 0;
    std::uint32_t mode = 0;
    // Where the composite image's compression field begins.
    std::uint64_t imageOffset = 0;
    // An indexed picture's colours (all reds, then greens, then blues) and the
    // index its transparency resource names (-1 without one).
    std::uint8_t palette[768] = {};
    int transparentIndex = -1;

    // The colour planes: 1 for bitmap, grey and indexed, 3 for RGB.
    int ColourPlanes() const { return mode == kRgb ? 3 : 1; }
    // A plane of alpha after the colour; bitmap pictures keep none.
    bool HasAlphaPlane() const { return mode != kBitmap && channels > ColourPlanes(); }
    bool HasAlpha() const { return HasAlphaPlane() || transparentIndex >= 0; }
    int SampleBytes() const { return depth / 8; }
    // One stored row of a plane `width` pixels wide (bitmap rows pack 8 pixels a byte).
    std::size_t RowBytes(std::uint64_t pixels) const { return static_cast<std::size_t>((pixels * depth + 7) / 8); }
    // 8 and 16-bit grey and RGB, the kinds the layers are read in.
    bool Plain() const { return (mode == kGrey || mode == kRgb) && (depth == 8 || depth == 16); }
};

// Why a header's version, or its colour mode and depth, are not read; the reason's text.
std::wstring KindNotRead(const Header& header);

struct Channel {
    std::int16_t id = 0;
    std::uint32_t length = 0;
};

struct PSD_LAYER_INFO {
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
    LONG blendMode = 0;
    std::uint8_t opacity = 255;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool visible = true;
    bool flagBit4 = false;
    std::wstring name;
    std::vector<Channel> channels;
};

// The number of a blend key; 0 for "norm" and every key not known.
LONG BlendModeOf(const std::uint8_t key[4]);

// Reads the header of an open file of `fileBytes` bytes and moves past the
// colour mode data and the image resources. With `layers`, the layer records
// and the position of each layer's channel data are read from the layer
// section; without, the section is skipped. KQ_E_KIND_NOT_READ for a large
// document, and for a file that is not bitmap, 8-bit indexed, or grey or RGB of depth 8, 16 or 32 (the
// header's mode and depth are filled); E_FAIL for one whose sections leave the file. A layer
// record that cannot be read, or whose data would leave the section, ends the
// table at the layers read before it.
HRESULT ReadHeader(FILE* file, std::uint64_t fileBytes, Header* header, std::vector<PSD_LAYER_INFO>* layers);
// The composite's compression field after the sections ReadHeader walked: 0
// uncompressed, 1 run lengths; the zip codings (2 and 3) are refused as a kind
// not read, with the reason on the calling thread.
HRESULT ReadCompositeCoding(FILE* file, std::uint64_t fileBytes, const Header& header, std::uint16_t* compression);

// Decodes one PackBits row of `rowBytes` bytes from data[*at, size) into `row`;
// E_FAIL when a run would pass the row's end or the data ends first.
HRESULT UnpackRow(const std::uint8_t* data, std::size_t size, std::size_t* at, std::uint8_t* row, std::size_t rowBytes);

// The rows of one plane, from the data of its compression field onwards
// (`data`, `size` bytes, `at` the first row byte): raw rows are taken in place,
// PackBits rows decoded into a buffer of the reader's.
class PlaneRows {
public:
    PlaneRows(const std::uint8_t* data, std::size_t size, std::size_t at, bool packed, std::size_t rowBytes);
    // The next row; null when the data cannot give it.
    const std::uint8_t* Next();
    std::size_t Position() const { return m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at;
    bool m_packed;
    std::size_t m_rowBytes;
    std::vector<std::uint8_t> m_row;
};

} // namespace harlen::psd
