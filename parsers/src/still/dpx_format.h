// The on-disk headers of DPX and Cineon frames: reading them into a picture
// description, writing them from one, and the two in-place header edits of a
// DPX file (film edge code, input device name).
#pragma once

#include <platform/com.h>
#include <tessel/edgecode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harlen::dpx {

constexpr std::uint32_t kUndefined32 = 0xFFFFFFFFu;
constexpr std::size_t kHeaderBytes = 2048;
constexpr std::size_t kFilmHeaderOffset = 1664;
constexpr std::size_t kTelevisionHeaderOffset = 1920;

enum Descriptor : int {
    kRed = 1,
    kGreen = 2,
    kBlue = 3,
    kAlpha = 4,
    kLuma = 6,
    kRGB = 50,
    kRGBA = 51,
    kABGR = 52,
    kBGR = 53,
};

struct Element {
    bool used = false;
    std::uint32_t dataOffset = 0;
    std::uint32_t endOfLinePadding = 0;
    int components = 0;
    int bitDepth = 0;
    int transfer = 0;
    int packing = 0;
    int descriptor = 0;
    // Lines of two-byte samples padded to whole 32-bit words, as the file's size lays them.
    bool wordLines = false;
    // Lines of one-byte samples not padded to words, as the file's size lays them.
    bool byteLines = false;
};

// What the parser keeps of one frame file's header.
struct Picture {
    bool cineon = false;
    bool bigEndian = true;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double frameRate = -1.0;
    int fieldOrder = 3;
    std::uint32_t timecode = kUndefined32;
    int elementCount = 0;
    int largestBitDepth = 0;
    Element slots[4];
    bool hasAlpha = false;
    bool rgb = false;
    bool planar = false;
    bool separateAlpha = false;
    bool reversed = false;
    int orientation = 0;
    double pixelAspect = 1.0;
    bool pixelAspectKnown = false;
    bool hasEdgeCode = false;
    HJ::EdgeCode edgeCode;
    std::string sourceName; // at most 32 characters
    float levels[5] = {};   // gamma, black level, black gain, break point, white level
};

// Import options that change how pixel data is laid out.
struct ImportOptions {
    bool alternateByteSwap = false;
    bool alternateLinePadding = false;
    bool importTimecode = true;
};

// Reads the header at the start of `bytes` (at least the 2048 header bytes)
// through the one reader of their fields (kestral/dpx_header.h).
// `picture` keeps the source name it held when the file gives none. E_FAIL
// for every header problem. A Cineon header switches the import options off.
HRESULT ReadDpxHeader(const std::uint8_t* bytes, std::size_t size, Picture* picture);
// A DPX picture of one element of two-byte samples (16 bits, or 12 filled to
// 16) whose lines are not whole 32-bit words has them padded to words where its
// data runs to the end of its file of `fileBytes` at exactly that length, as
// FFmpeg writes them, and unpadded otherwise, as oiiotool and this system write
// them: FFmpeg reads both so.
void FindLinePadding(Picture* picture, std::uint64_t fileBytes);
HRESULT ReadCineonHeader(const std::uint8_t* bytes, std::size_t size, Picture* picture, ImportOptions* options);

// Bytes of one stored line of an element (padding rules of the format).
std::uint64_t BytesPerLine(const Picture& picture, const Element& element, bool alternateLinePadding);

// A frame rate as the time services name it; -1 when undefined or out of range.
double NormaliseFrameRate(double rate);
// The BCD time code when its fields are in range, else undefined. The word keeps
// its flag bits; only its digits are checked.
std::uint32_t ValidateTimecode(std::uint32_t bcd);
// A time code word carries flag bits beside its BCD digits: drop frame and colour
// frame in the frames byte, the field mark in the seconds byte, the binary group
// flags in the minutes and hours bytes. Above 30 frames a second the digits count
// frame pairs and a flag (the field mark; at 50 the hours byte's top bit) marks
// the second frame of a pair.
struct TimecodeFields {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    bool dropFrame = false;
};
TimecodeFields DecodeTimecode(std::uint32_t word, double rate);
std::uint32_t EncodeTimecode(const TimecodeFields& fields, double rate);

// What the writer needs beyond the picture description.
struct ExportLayout {
    bool bigEndian = true;
    bool bgr = false;
    bool planar = false;
    bool planarAlpha = false;
    int bitDepth = 10;
    int alphaBitDepth = 10;
    int packing = 1;
    int transferSetting = 0;
    bool writeLevels = false;
    float levels[5] = {};
    std::string sourceName;
};

// Fills the element slots, count and data offsets of the picture for writing.
// `withAlpha` says whether the frame carries alpha; the planar-alpha choice is
// updated to the outcome.
void LayoutElements(Picture* picture, ExportLayout* layout, bool withAlpha, bool alternateLinePadding);
// The end of the last element, and that end rounded up to 8192.
std::uint64_t DataEnd(const Picture& picture, bool alternateLinePadding);
std::uint64_t RoundedFileSize(const Picture& picture, bool alternateLinePadding);

// The 2048 header bytes of a written frame. `creation` is the UTC creation time text.
std::vector<std::uint8_t> WriteDpxHeader(const Picture& picture, const ExportLayout& layout, std::uint64_t fileSize,
                                         const std::string& creation);
std::vector<std::uint8_t> WriteCineonHeader(const Picture& picture, const ExportLayout& layout, std::uint64_t fileSize);
// The video signal standard and horizontal sampling rate (undefined: NaN) of a written frame.
void VideoSignal(const Picture& picture, int* standard, double* horizontalRate);

// In-place edits of an existing DPX file. A file that is not DPX fails; the
// caller decides what a Cineon parser does.
HRESULT RewriteEdgeCode(const std::wstring& path, const HJ::EdgeCode& code);
HRESULT RewriteSourceName(const std::wstring& path, const std::string& name);

} // namespace harlen::dpx
