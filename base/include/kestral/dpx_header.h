// The one reader of DPX and Cineon frame file headers: the byte order their
// magic number gives and the fields of the file and image information that
// every reader of frames needs (image offset, section sizes, orientation,
// raster, image elements, pixel aspect). It judges nothing: each caller keeps
// its own rules of what it takes (the HAL only 10-bit RGB, the parsers every
// layout they can lay out) and reads the headers beyond these itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestral {

constexpr std::uint32_t kDpxMagic = 0x53445058; // "SDPX" in file order: big-endian
constexpr std::uint32_t kCineonMagic = 0x802A5FD7;
// The generic header of a DPX file: file, image and orientation information.
constexpr std::size_t kDpxGenericHeaderBytes = 1664;
// The file and image information of a Cineon file, before its data format information ends.
constexpr std::size_t kCineonInformationBytes = 1024;
// Where the eight image elements of a DPX header lie, each of 72 bytes.
constexpr std::size_t kDpxElementsAt = 780;
constexpr std::size_t kDpxElementBytes = 72;

// The byte order that the magic number in the first four of `bytes` gives
// (big-endian when it reads in file order); false, `big` untouched, when the
// bytes hold no DPX (or Cineon) magic number.
bool DpxByteOrder(const std::uint8_t* bytes, bool* big);
bool CineonByteOrder(const std::uint8_t* bytes, bool* big);

// One image element of a DPX header as it is stored.
struct DpxElementFields {
    std::uint8_t descriptor = 0;
    std::uint8_t transfer = 0;
    std::uint8_t bitDepth = 0;
    std::uint16_t packing = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t endOfLinePadding = 0;
};

struct DpxHeaderFields {
    bool bigEndian = true;
    std::uint32_t imageOffset = 0;  // offset to the image data
    std::uint32_t genericSize = 0;  // the generic header's size as the file states it
    std::uint32_t industrySize = 0; // the industry headers' size as the file states it
    std::uint16_t orientation = 0;
    std::uint16_t elementCount = 0;     // as stored: may claim more than the 8 slots
    std::uint32_t width = 0;            // pixels per line
    std::uint32_t height = 0;           // lines per element
    DpxElementFields elements[8];       // all 8 slots as stored, whatever the count says
    std::uint32_t aspectHorizontal = 0; // pixel aspect ratio, horizontal and vertical
    std::uint32_t aspectVertical = 0;
};

// The orientation a DPX header's field gives, as its table lays the lines out:
// the format's "undefined" (all ones) is read as 0, left to right and top to
// bottom, as other readers read it.
int DpxOrientation(const DpxHeaderFields& fields);

// The fields of the DPX header at the start of `bytes`: false when fewer than
// the generic header's bytes are there or they hold no DPX magic number.
bool ReadDpxFields(const std::uint8_t* bytes, std::size_t size, DpxHeaderFields* fields);

struct CineonHeaderFields {
    bool bigEndian = true;
    std::uint32_t imageOffset = 0;  // offset to the image data
    std::uint32_t genericSize = 0;  // the generic header's length as the file states it
    std::uint32_t industrySize = 0; // the industry header's length as the file states it
    std::uint8_t orientation = 0;
    std::uint8_t channels = 0;
    std::uint8_t bitDepth = 0;   // of the first channel
    std::uint32_t width = 0;     // pixels per line of the first channel
    std::uint32_t height = 0;    // lines of the first channel
    std::uint8_t interleave = 0; // the data format information
    std::uint8_t packing = 0;
    std::uint8_t sign = 0;
    std::uint8_t sense = 0;
    std::uint32_t endOfLinePadding = 0;
};

// The fields of the Cineon header at the start of `bytes`: false when fewer
// than its file and image information bytes are there or they hold no Cineon
// magic number. With `withinGenericHeader` a field of the image and data format
// information that the generic header's stated length does not reach reads 0, as
// a reader that takes only what the header says it holds reads it.
bool ReadCineonFields(const std::uint8_t* bytes, std::size_t size, bool withinGenericHeader,
                      CineonHeaderFields* fields);
// The orientation a Cineon header's byte gives, its "undefined" (0xFF) read as 0 as DpxOrientation reads a DPX one's.
int CineonOrientation(const CineonHeaderFields& fields);

} // namespace kestral
