// The TIFF reader's road for samples deeper than libtiff's 8-bit RGBA raster
// keeps: every sample is read through libtiff's strip and tile readers and
// scaled to float RGBA by its own depth, with the photometric conversion of
// grey, RGB, palette and CMYK pictures.
#pragma once

#include <platform/hresult.h>

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace harlen::still {

// The fields every read needs; false when one is missing.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, photometric = 0, samples = 0, planar = 0, sampleFormat = SAMPLEFORMAT_IEEEFP;
    float xResolution = 1.0f, yResolution = 1.0f;
    bool hasResolution = false;
    // How the stored rows lie in the picture shown (the Orientation tag, 1 to 8;
    // 1, rows top to bottom and columns left to right, where it is absent or out of range).
    uint16_t orientation = ORIENTATION_TOPLEFT;

    bool Read(TIFF* tiff);
    // Orientations 5 to 8 store the shown picture's columns as rows.
    bool Transposed() const { return orientation >= ORIENTATION_LEFTTOP; }
    uint32_t ShownWidth() const { return Transposed() ? height : width; }
    uint32_t ShownHeight() const { return Transposed() ? width : height; }
    // The colour samples of a pixel: 3 for RGB, 4 for CMYK, 1 for the rest.
    int ColourSamples() const;
    bool HasAlpha() const { return samples > ColourSamples(); }
    // Log-luminance pictures come as libtiff's 8-bit display codes (its
    // square-root transfer of the linear light they hold), as other readers
    // of the format show them.
    bool LogLuminance() const { return photometric == PHOTOMETRIC_LOGLUV || photometric == PHOTOMETRIC_LOGL; }
};

// The pixel bytes the directory describes: its strips or tiles as libtiff
// sizes them (subsampled chroma included), at least one packed row a line.
std::uint64_t TiffStoredBytes(TIFF* tiff, const TiffLayout& t);

// Checks the picture the directory claims against the bytes of its strips or
// tiles that lie in its file of `fileBytes`, and that every strip or tile (its
// offset and byte count) lies inside it, before anything is allocated; the
// words for what is wrong are left on the thread.
HRESULT CheckTiffData(TIFF* tiff, const TiffLayout& t, std::uint64_t fileBytes);

// Why the sample road cannot read the picture; empty when it can.
std::wstring TiffSampleRefusal(TIFF* tiff, const TiffLayout& t);
// Why neither the sample road nor libtiff's RGBA interface reads the picture;
// empty when one of them does.
std::wstring TiffRefusal(TIFF* tiff, const TiffLayout& t);
// True when libtiff's RGBA interface reads the picture as it is.
bool TiffRgbaReads(TIFF* tiff, const TiffLayout& t);
// Has libtiff's RGBA interface take the first extra sample of the open file's
// directory for alpha that the colour holds as stored (associated), as the
// sample road takes it, whatever kind the file gives it.
void TakeAlphaAsStored(TIFF* tiff);

// Lays the `width` x `height` pixels of `stored` (four values each, its first
// stored row first or, with `storedBottomUp`, its last) out as the Orientation
// tag `orientation` (1 to 8, the tag an EXIF block carries too) shows them,
// into `shown` (`height` wide for 5 to 8, its top row first or, with
// `shownBottomUp`, its bottom row).
void OrientStoredPixels(std::uint32_t width, std::uint32_t height, int orientation, const std::uint32_t* stored,
                        bool storedBottomUp, std::uint32_t* shown, bool shownBottomUp);
void OrientStoredPixels(std::uint32_t width, std::uint32_t height, int orientation, const float* stored,
                        bool storedBottomUp, float* shown, bool shownBottomUp);

// Reads the picture as float RGBA, the file's first row first. Colour codes of
// video levels (`video`) are stretched to full range as the 16-bit codes are.
HRESULT ReadTiffSamples(TIFF* tiff, const TiffLayout& t, bool video, float* out);

// The rows of a band of TiffBandReader's, as the parser reads them.
inline constexpr uint32_t kTiffBandRows = 64;

// True when TiffBandReader reads the picture: rows of strips, their samples
// interleaved (or one a pixel; or each in a plane of its own, where a strip of
// each is held whole or the rows are shown as columns), of a kind the sample road reads.
bool TiffRowsRead(TIFF* tiff, const TiffLayout& t);

// Reads a picture's shown rows in order from the top, a band at a time: a
// strip of no more rows than a band (or of at most 16 MB) is decoded whole
// (libtiff's whole-strip decoders are its fast ones) and its rows laid out as
// they are asked for; a larger one row by row through libtiff's scanline
// reader, so that no strip of more rows than a band is held. A picture whose
// shown rows are its stored columns (orientations 5 to 8) is read in passes
// over every strip, each keeping the stored samples of as many columns as fit
// in 64 MB, which then make that many shown rows.
class TiffBandReader {
public:
    TiffBandReader();
    ~TiffBandReader();
    TiffBandReader(const TiffBandReader&) = delete;
    TiffBandReader& operator=(const TiffBandReader&) = delete;

    // Begins the picture for bands of up to `bandRows` rows; E_FAIL when it is
    // not one TiffRowsRead reads. Colour codes of video levels as for ReadTiffSamples.
    HRESULT Begin(TIFF* tiff, const TiffLayout& t, bool video, uint32_t bandRows);
    // True when the rows come as 8-bit RGBA (R, G, B, A bytes), the codes as
    // they are stored; else as float RGBA, as ReadTiffSamples gives them.
    bool EightBit() const;
    // The next `rows` shown rows, row r at `first` + r * `stride` bytes.
    HRESULT Read(uint32_t rows, std::uint8_t* first, std::ptrdiff_t stride);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace harlen::still
