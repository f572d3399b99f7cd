// The image-file library of the older still formats: one file class per
// format reads (and mostly writes) an image row by row into or out of a memory
// image. Row 0 is the bottom row of the picture, in memory images and in
// every row operation of the file classes.
#pragma once

#include "still/still_files.h"

#include <harlen/frame_limits.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace harlen::imagefile {

// Colour models.
constexpr int kQBLineArt = 0; // one bit per pixel
constexpr int kQBRGB = 1;
constexpr int kQBRGBA = 2;
constexpr int kQBABGR = 4; // RGBA held in A, B, G, R order
constexpr int kQBColourMapped = 5;
constexpr int kQBGrey = 6;

// Compressions of the file classes.
constexpr int kQBNoCompression = 1;
constexpr int kQBRunLength = 2;
constexpr int kQBLZW = 4;
constexpr int kQBJPEG = 8;
constexpr int kQBPackBits = 16;

// Row orders: the file stores the top row first (rows go height - 1 down to
// 0), or the bottom row first (0 up to height - 1).
constexpr int kQBTopRowFirst = 0;
constexpr int kQBBottomRowFirst = 1;

// The most pixels a memory image holds (16384 x 16384, 2 GiB at 16 bits a
// sample): a larger size, however a header came to claim it, gets no buffer.
constexpr std::size_t kQBMaxPixels = kMaxFramePixels;

// Sample conversions between sizes. A float outside 0 to 1 is clamped, so an
// overshooting filter gives white or black rather than a wrapped value.
inline std::uint16_t QBWiden(std::uint8_t v)
{
    return static_cast<std::uint16_t>(v * 257);
}
inline std::uint8_t QBNarrow(std::uint16_t v)
{
    return static_cast<std::uint8_t>(v >> 8);
}
inline float QBFloat(std::uint8_t v)
{
    return static_cast<float>(v) / 255.0f;
}
inline float QBFloat(std::uint16_t v)
{
    return static_cast<float>(v) / 65535.0f;
}
std::uint8_t QBFloatTo8(float f);
std::uint16_t QBFloatTo16(float f);

class QB_Image {
public:
    QB_Image() = default;
    QB_Image(const QB_Image&) = delete;
    QB_Image& operator=(const QB_Image&) = delete;
    virtual ~QB_Image() = default;

    virtual bool SetWidth(int width);
    virtual bool SetHeight(int height);
    virtual bool SetChannels(int channels);
    virtual bool SetBitsPerChannel(int bits);
    virtual bool SetBytesPerChannel(int bytes);
    virtual bool SetColourModel(int model);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetChannels() const { return m_channels; }
    int GetBitsPerChannel() const { return m_bitsPerChannel; }
    int GetBytesPerChannel() const { return m_bitsPerChannel / 8; }
    int GetColourModel() const { return m_colourModel; }

protected:
    int m_width = 0;
    int m_height = 0;
    int m_channels = 3;
    int m_bitsPerChannel = 8;
    int m_colourModel = kQBRGB;
};

// How a region copy moves its pixels.
enum class QBCopyPrecision { Bits8, Bits16, Float };

// An image in memory. Pixel (x, y) is element x + y * width of the buffer;
// accessors trust their coordinates. A read's out-pointers may be null to skip
// a component.
class QB_ImageMem : public QB_Image {
public:
    virtual void* GetData();
    // An owned buffer is reallocated (freed for an empty size); a borrowed one
    // is dropped, leaving the caller's memory and the size as they were. False
    // when the new buffer cannot be had.
    virtual bool Resize(int width, int height) = 0;
    // Copies a region of this image to `destination` at (dx, dy), clipped to
    // this image, through the accessors of the image's own sample size; true
    // when nothing was clipped.
    virtual bool CopyRegionTo(int x, int y, int w, int h, QB_ImageMem& destination, int dx, int dy);
    // Copies a region of `source` at (sx, sy) into this image at (x, y),
    // clipped to this image; true when nothing was clipped.
    virtual bool CopyRegionFrom(int x, int y, int w, int h, QB_ImageMem& source, int sx, int sy);
    virtual void GetLuminance(int x, int y, float* value);
    // Components of `sampleSize` bytes: 1, 2, or 4 for floats.
    virtual void GetPixel(int x, int y, void* r, void* g, void* b, void* a, int sampleSize);
    virtual void GetPixelFloat(int x, int y, float* r, float* g, float* b, float* a) = 0;
    virtual void GetPixel16(int x, int y, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint16_t* a) = 0;
    virtual void GetPixel8(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) = 0;
    virtual void SetGrey(int x, int y, float value);
    // A null colour counts as 0 and a null alpha as opaque.
    virtual void SetPixel(int x, int y, const void* r, const void* g, const void* b, const void* a, int sampleSize);
    virtual void SetPixelFloat(int x, int y, float r, float g, float b, float a) = 0;
    virtual void SetPixel16(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a) = 0;
    virtual void SetPixel8(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) = 0;
    // The colour-map operations do something only in a colour-mapped image.
    virtual int GetIndex(int x, int y);
    virtual void SetIndex(int x, int y, int index);
    virtual void GetMapEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
    virtual void SetMapEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    virtual void CopyMap(int first, int last, int destinationFirst, QB_ImageMem& destination);
    virtual void BuildMap(QB_ImageMem& source);
    virtual int GetMapLimit();
    virtual void SetMapLimit(int limit);

    // Rows moved by memory copy between this image at (x, y) and `block`, an
    // image of the same class whose buffer holds rows of exactly w pixels from
    // element bx + w * by. Clipped to this image; true when nothing was
    // clipped. False, copying nothing, for a block of another class or one
    // whose buffer is too small for the rows.
    bool CopyBlockIn(int x, int y, int w, int h, const QB_ImageMem& block, int bx, int by);
    bool CopyBlockOut(int x, int y, int w, int h, QB_ImageMem& block, int bx, int by) const;

protected:
    explicit QB_ImageMem(std::size_t pixelBytes) : m_pixelBytes(pixelBytes) {}
    // The owned buffer for a width x height image; no buffer for an empty
    // size. A borrowed buffer is dropped instead.
    bool Allocate(int width, int height);
    // The caller's buffer, which the image never frees.
    void Borrow(void* buffer);
    bool ResizeBuffer(int width, int height);
    unsigned char* Bytes() const { return static_cast<unsigned char*>(m_data); }
    std::size_t Element(int x, int y) const
    {
        return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
    }

    void* m_data = nullptr;
    bool m_borrowed = false;
    // The sample size region copies move pixels in.
    QBCopyPrecision m_copyPrecision = QBCopyPrecision::Float;

private:
    bool BlockFits(const QB_ImageMem& block, int& x, int& y, int& w, int& h, int bx, int by, bool& whole) const;

    std::size_t m_pixelBytes;
    std::vector<unsigned char> m_owned;
};

// The 8-bit direct-colour images: four bytes a pixel in the class's order.
class QBImage8Bit : public QB_ImageMem {
public:
    bool Resize(int width, int height) override;
    void GetPixelFloat(int x, int y, float* r, float* g, float* b, float* a) override;
    void GetPixel16(int x, int y, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint16_t* a) override;
    void GetPixel8(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) override;
    void SetPixelFloat(int x, int y, float r, float g, float b, float a) override;
    void SetPixel16(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a) override;
    void SetPixel8(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override;
    // Row `y`'s pixels as R, G, B and A bytes, for a reader to lay a row out at
    // once; null where the image keeps another order or has no pixels.
    std::uint8_t* RgbaRow(int y);

protected:
    // The offsets of R, G, B and A inside a pixel.
    QBImage8Bit(int model, const int (&order)[4]);

private:
    unsigned char* Pixel(int x, int y) { return Bytes() + 4 * Element(x, y); }

    int m_order[4];
};

// 8-bit R, G, B, A.
class QB_ImageRGBA8 : public QBImage8Bit {
public:
    QB_ImageRGBA8(int width, int height);
    // Wraps the caller's buffer of width x height x 4 bytes.
    QB_ImageRGBA8(int width, int height, void* buffer);
};

// 8-bit A, B, G, R.
class QB_ImageABGR : public QBImage8Bit {
public:
    QB_ImageABGR(int width, int height);
};

// 16-bit R, G, B, A.
class QB_ImageRGBA16 : public QB_ImageMem {
public:
    QB_ImageRGBA16(int width, int height);
    // Wraps the caller's buffer of width x height x 4 16-bit samples.
    QB_ImageRGBA16(int width, int height, std::uint16_t* buffer);

    bool Resize(int width, int height) override;
    void GetPixelFloat(int x, int y, float* r, float* g, float* b, float* a) override;
    void GetPixel16(int x, int y, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint16_t* a) override;
    void GetPixel8(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) override;
    void SetPixelFloat(int x, int y, float r, float g, float b, float a) override;
    void SetPixel16(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a) override;
    void SetPixel8(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override;

private:
    std::uint16_t* Samples(int x, int y) { return static_cast<std::uint16_t*>(m_data) + 4 * Element(x, y); }
};

// Copies a w x h region pixel by pixel from (sx, sy) of `source` to (dx, dy)
// of `destination`; the caller has clipped it.
void QBCopyPixels(QB_ImageMem& source, int sx, int sy, QB_ImageMem& destination, int dx, int dy, int w, int h,
                  QBCopyPrecision precision);
// Clips a region at (x, y) to an image of width x height; false when it was cut.
bool QBClipRegion(int width, int height, int x, int y, int& w, int& h);

// The run-length codes of byte rows: runs of three or more equal bytes
// become repeat packets and everything else literal packets, at most 128
// bytes a packet. Wavefront counts a repeat as n - 1 and a literal as -n;
// PackBits a repeat as 1 - n and a literal as n - 1.
enum class QBRunForm { Wavefront, PackBits };
void QBPackByteRuns(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out, QBRunForm form);
// The words for a stored line whose run-length record for one channel
// unpacks to `got` of the `width` units ("sample", "byte") a line holds.
std::wstring QBMalformedRuns(std::size_t line, std::size_t channel, std::uint64_t got, std::uint64_t width,
                             const wchar_t* units);

// An image file of one format. A file object is created closed; Open or
// Attach gives it a stream, ReadHeader or WriteHeader starts it, the row
// operations continue from where the previous one stopped, Close ends it.
class QB_ImageFile : public QB_Image {
public:
    ~QB_ImageFile() override;

    virtual void SetQuality(int quality);
    virtual int GetQuality();
    virtual bool SetSampleLayout(int layout);
    virtual bool SetCompression(int compression);
    virtual void SetPixelAspect(float aspect);
    // -1: the format does not give one.
    virtual double GetPixelAspect();
    // How the stored rows are shown, as the TIFF Orientation tag gives it (1 to
    // 8, 5 to 8 the shown picture's columns stored as rows); 1 where the file
    // tells none.
    virtual int GetOrientation();
    virtual void SetImageCount(int count);
    virtual bool SelectImage(int index);
    virtual void GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
    virtual void SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    virtual int GetPaletteCount();
    virtual int GetPaletteLimit();
    virtual void SetPaletteLimit(int limit);
    // Opens the file with the C mode ("rb", "wb") and keeps the path.
    virtual bool Open(const wchar_t* path, const wchar_t* mode);
    // Adopts an open stream, which Close then closes.
    virtual bool Attach(FILE* stream, void* reserved);
    virtual bool Close();
    // Every row of the file into `image` (or out of it), in the file's row
    // order; false when the sizes differ, the image has no buffer or a row
    // fails.
    virtual bool ReadImage(QB_ImageMem& image);
    virtual bool WriteImage(QB_ImageMem& image);
    // Reads the header from the start of the stream and leaves the stream at
    // the first row; false, after closing the stream, on a file it cannot read.
    virtual bool ReadHeader() = 0;
    virtual bool WriteHeader() = 0;
    virtual bool ReadRow(QB_ImageMem& image, int row) = 0;
    virtual bool WriteRow(QB_ImageMem& image, int row) = 0;
    // Makes the next row read the file's row `fileRow` (counted in the file's
    // row order); false for a format whose rows are read only in turn.
    virtual bool SeekRow(int fileRow);

    int GetSampleLayout() const { return m_sampleLayout; }
    int GetCompression() const { return m_compression; }
    int GetRowOrder() const { return m_rowOrder; }
    const wchar_t* GetPathName() const { return m_hasPath ? m_path.c_str() : nullptr; }
    void SetPathName(const wchar_t* path);
    const char* GetFormatName() const { return m_formatName; }
    int GetImageCount() const { return m_imageCount; }
    int GetCurrentImage() const { return m_currentImage; }
    // How the last header read refused the file: a kind of the format it does
    // not read, a frame larger than the file can hold, or one past the ceiling.
    enum class Refusal { None, Kind, Damage, TooLarge };
    Refusal GetRefusalCause() const { return m_refusalCause; }
    // The refusal's words; empty when there are none.
    const std::wstring& GetRefusal() const { return m_refusal; }
    // The size of the file when a read came to its end, else 0: what a decode
    // that failed without words ran out of.
    std::uint64_t EndReached() const;

protected:
    QB_ImageFile() = default;
    // The stream and its closing, shared by the formats' Open, Attach and Close.
    bool OpenStream(const wchar_t* path, const wchar_t* mode);
    // Closes the stream; a file being written is left unwritten (a failure, an image not closed).
    void CloseStream();
    // Closes the stream of a whole image: a file being written takes its name then. False when
    // the close or the commit fails.
    bool CommitStream();
    // The models of the formats that store one plane a channel: grey (one
    // channel), RGB (three) and RGBA (four); a model sets its channel count.
    bool SetPlanarModel(int model);
    bool SetPlanarChannels(int channels);
    void NoteRefusal(const std::wstring& why)
    {
        m_refusal = why;
        m_refusalCause = Refusal::Kind;
    }
    // Notes what is wrong with a damaged file (a field out of range, a table
    // past its end), in the words the scan names it with.
    void NoteDamage(const std::wstring& why)
    {
        m_refusal = why;
        m_refusalCause = Refusal::Damage;
    }
    // Holds a frame of width x height pixels that the header claims to the
    // ceiling and to what the file from `dataStart` on (the pixel data's
    // offset; negative when unknown, as a failed ftell gives) can hold of its
    // `storedBytes` of pixel data at the format's coding, all of them when not
    // `compressed`: checked before anything is allocated for the frame. False,
    // the refusal noted, when it cannot.
    bool HoldClaimedFrame(std::uint64_t width, std::uint64_t height, std::uint64_t storedBytes, bool compressed,
                          long dataStart);

    FILE* m_stream = nullptr;
    // The file an image is written to, until CommitStream gives it its name.
    std::unique_ptr<still::PendingFile> m_pending;
    int m_sampleLayout = 0;
    int m_compression = kQBNoCompression;
    int m_rowOrder = kQBBottomRowFirst;
    const char* m_formatName = nullptr;
    int m_imageCount = 1;
    int m_currentImage = 0;

private:
    bool TransferRows(QB_ImageMem& image, bool reading);

    std::wstring m_refusal;
    Refusal m_refusalCause = Refusal::None;

    std::wstring m_path;
    bool m_hasPath = false;
};

} // namespace harlen::imagefile
