/*
 * Keeps pictures in memory and supplies the common half of the image-file classes. A memory image
 * owns its buffer or borrows the caller's, and gives out pixels as 8-bit, 16-bit or float samples,
 * so that images of unlike layout can be copied into each other. A file object holds a stdio
 * stream, the settings of the picture and the cause of a refusal, and by default moves a picture
 * row by row through the ReadRow and WriteRow of its format. A file opened by path for writing is
 * built as a pending file that takes its name on a successful Close, while destroying the object
 * first discards it.
 */
#include "imagefile/qb_image.h"

#include "still/still_files.h"

#include <harlen/frame_limits.h>

#include <platform/file.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include <fcntl.h>
#include <unistd.h>

namespace harlen::imagefile {

// The test is written as a negation so that NaN, which fails every comparison, gives 0 along with
// zero and negative values; converting NaN to an integer would be undefined. Values in between are
// cut, not rounded: 0.5 becomes 127.5 and then 127.
std::uint8_t QBFloatTo8(float f)
{
    if (!(f > 0.0f))
        return 0;
    return f >= 1.0f ? 255 : static_cast<std::uint8_t>(f * 255.0f);
}

// Same limits as QBFloatTo8, on the 16-bit scale: 0.5 becomes 32767.5 and is cut to 32767.
std::uint16_t QBFloatTo16(float f)
{
    if (!(f > 0.0f))
        return 0;
    return f >= 1.0f ? 65535 : static_cast<std::uint16_t>(f * 65535.0f);
}

// ---- QB_Image

bool QB_Image::SetWidth(int width)
{
    // The setters here record what they are given without a range check. Sizes are judged later,
    // in ResizeBuffer for memory and in TransferRows for a file.
    m_width = width;
    return true;
}

bool QB_Image::SetHeight(int height)
{
    m_height = height;
    return true;
}

bool QB_Image::SetChannels(int channels)
{
    m_channels = channels;
    return true;
}

bool QB_Image::SetBitsPerChannel(int bits)
{
    m_bitsPerChannel = bits;
    return true;
}

bool QB_Image::SetBytesPerChannel(int bytes)
{
    // Depth is kept in bits only, so 2 bytes are stored as 16.
    m_bitsPerChannel = 8 * bytes;
    return true;
}

bool QB_Image::SetColourModel(int model)
{
    m_colourModel = model;
    return true;
}

// ---- QB_ImageMem

void* QB_ImageMem::GetData()
{
    return m_data;
}

bool QB_ImageMem::Allocate(int width, int height)
{
    // A borrowed buffer is only dropped: the size it had stays on record.
    if (m_borrowed)
        return ResizeBuffer(width, height);
    // The new size is recorded before the memory is had. When ResizeBuffer fails, width and height
    // describe a picture without pixels, so the result or GetData has to be checked before pixels
    // are touched.
    m_width = width;
    m_height = height;
    return ResizeBuffer(width, height);
}

// The caller stays the owner: the buffer is not freed here and has to outlive its use by the
// image. Nothing checks its length, so it must hold width times height pixels of the image's pixel
// size. Memory the image owned before is given back.
void QB_ImageMem::Borrow(void* buffer)
{
    m_owned.clear();
    m_owned.shrink_to_fit();
    m_data = buffer;
    m_borrowed = true;
}

// Makes the owned buffer fit the size, or lets go of a borrowed one. A width or height of zero or
// less is no failure: the buffer becomes empty, m_data null and the result true.
bool QB_ImageMem::ResizeBuffer(int width, int height)
{
    if (m_borrowed) {
        m_data = nullptr;
        return true;
    }
    std::size_t bytes = 0;
    if (width > 0 && height > 0) {
        // Multiplied as size_t, since the product of two valid int sides can pass the range of
        // int. The limit is checked before the multiplication by the pixel size.
        const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        if (pixels > kQBMaxPixels) {
            m_owned = {};
            m_data = nullptr;
            return false;
        }
        bytes = pixels * m_pixelBytes;
    }
    try {
        m_owned.resize(bytes);
        m_owned.shrink_to_fit();
    } catch (const std::exception&) { // bad_alloc, or a length past what a vector holds
        // The old buffer is dropped as well, so a failed resize does not leave pixels that no
        // longer match the recorded size.
        m_owned = {};
        m_data = nullptr;
        return false;
    }
    // Taken anew after each resize, because both resize and shrink_to_fit may move the vector's
    // storage.
    m_data = bytes ? m_owned.data() : nullptr;
    return true;
}

// Cuts w and h at the right and lower edge and returns whether nothing was cut. With width 100, x
// 90 and w 20, w becomes 10 and the result is false. Only w and h change, so x and y must not be
// negative; for an x past the edge w falls below zero.
bool QBClipRegion(int width, int height, int x, int y, int& w, int& h)
{
    bool whole = true;
    if (w > width - x) {
        w = width - x;
        whole = false;
    }
    if (h > height - y) {
        h = height - y;
        whole = false;
    }
    return whole;
}

// Goes through the pixel accessors one pixel at a time, so the two images may differ in channel
// order and depth. Precision names the sample type that carries the values across, and each image
// converts to or from it. A w or h of zero or less copies nothing.
void QBCopyPixels(QB_ImageMem& source, int sx, int sy, QB_ImageMem& destination, int dx, int dy, int w, int h,
                  QBCopyPrecision precision)
{
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            switch (precision) {
            case QBCopyPrecision::Bits8: {
                std::uint8_t r, g, b, a;
                source.GetPixel8(sx + j, sy + i, &r, &g, &b, &a);
                destination.SetPixel8(dx + j, dy + i, r, g, b, a);
                break;
            }
            case QBCopyPrecision::Bits16: {
                std::uint16_t r, g, b, a;
                source.GetPixel16(sx + j, sy + i, &r, &g, &b, &a);
                destination.SetPixel16(dx + j, dy + i, r, g, b, a);
                break;
            }
            case QBCopyPrecision::Float: {
                float r, g, b, a;
                source.GetPixelFloat(sx + j, sy + i, &r, &g, &b, &a);
                destination.SetPixelFloat(dx + j, dy + i, r, g, b, a);
                break;
            }
            }
        }
    }
}

// Only this image's bounds cut the region; the caller has to make sure that it fits at dx, dy in
// the destination. The samples travel at this image's precision, so a 16-bit source hands over 16
// bits and leaves any narrowing to the destination.
bool QB_ImageMem::CopyRegionTo(int x, int y, int w, int h, QB_ImageMem& destination, int dx, int dy)
{
    const bool whole = QBClipRegion(m_width, m_height, x, y, w, h);
    QBCopyPixels(*this, x, y, destination, dx, dy, w, h, m_copyPrecision);
    return whole;
}

// The mirror of CopyRegionTo: the region is cut to this image as the destination, whose precision
// is used too, and the source has to cover it from sx, sy on.
bool QB_ImageMem::CopyRegionFrom(int x, int y, int w, int h, QB_ImageMem& source, int sx, int sy)
{
    const bool whole = QBClipRegion(m_width, m_height, x, y, w, h);
    QBCopyPixels(source, sx, sy, *this, x, y, w, h, m_copyPrecision);
    return whole;
}

// The weights add up to 1, so white gives about 1.0 and pure green 0.59. Alpha is not asked for
// and has no influence.
void QB_ImageMem::GetLuminance(int x, int y, float* value)
{
    float r = 0, g = 0, b = 0;
    GetPixelFloat(x, y, &r, &g, &b, nullptr);
    if (value)
        *value = 0.3f * r + 0.59f * g + 0.11f * b;
}

// The untyped pointers have to match sampleSize, which counts bytes: 1 for 8-bit, 2 for 16-bit and
// 4 for float samples. Any other size leaves the outputs untouched.
void QB_ImageMem::GetPixel(int x, int y, void* r, void* g, void* b, void* a, int sampleSize)
{
    switch (sampleSize) {
    case 1:
        GetPixel8(x, y, static_cast<std::uint8_t*>(r), static_cast<std::uint8_t*>(g), static_cast<std::uint8_t*>(b),
                  static_cast<std::uint8_t*>(a));
        break;
    case 2:
        GetPixel16(x, y, static_cast<std::uint16_t*>(r), static_cast<std::uint16_t*>(g), static_cast<std::uint16_t*>(b),
                   static_cast<std::uint16_t*>(a));
        break;
    case 4:
        GetPixelFloat(x, y, static_cast<float*>(r), static_cast<float*>(g), static_cast<float*>(b),
                      static_cast<float*>(a));
        break;
    default: break;
    }
}

void QB_ImageMem::SetGrey(int x, int y, float value)
{
    SetPixelFloat(x, y, value, value, value, 1.0f);
}

namespace {

// Lets a caller leave channels out: a null pointer yields the given default instead of being read.
template <class T> T SampleOr(const void* p, T otherwise)
{
    return p ? *static_cast<const T*>(p) : otherwise;
}

} // namespace

// A colour left out is written as 0 and a missing alpha as fully opaque, which is 255, 65535 or
// 1.0f by sample size. An unknown size writes nothing.
void QB_ImageMem::SetPixel(int x, int y, const void* r, const void* g, const void* b, const void* a, int sampleSize)
{
    switch (sampleSize) {
    case 1:
        SetPixel8(x, y, SampleOr<std::uint8_t>(r, 0), SampleOr<std::uint8_t>(g, 0), SampleOr<std::uint8_t>(b, 0),
                  SampleOr<std::uint8_t>(a, 255));
        break;
    case 2:
        SetPixel16(x, y, SampleOr<std::uint16_t>(r, 0), SampleOr<std::uint16_t>(g, 0), SampleOr<std::uint16_t>(b, 0),
                   SampleOr<std::uint16_t>(a, 65535));
        break;
    case 4:
        SetPixelFloat(x, y, SampleOr<float>(r, 0.0f), SampleOr<float>(g, 0.0f), SampleOr<float>(b, 0.0f),
                      SampleOr<float>(a, 1.0f));
        break;
    default: break;
    }
}

// From here to SetMapLimit stand the answers of an image without a colour map: index and limit are
// 0, reads leave their outputs as they were and writes do nothing.
int QB_ImageMem::GetIndex(int, int)
{
    return 0;
}

void QB_ImageMem::SetIndex(int, int, int)
{
}

void QB_ImageMem::GetMapEntry(int, std::uint8_t*, std::uint8_t*, std::uint8_t*)
{
}

void QB_ImageMem::SetMapEntry(int, std::uint8_t, std::uint8_t, std::uint8_t)
{
}

void QB_ImageMem::CopyMap(int, int, int, QB_ImageMem&)
{
}

void QB_ImageMem::BuildMap(QB_ImageMem&)
{
}

int QB_ImageMem::GetMapLimit()
{
    return 0;
}

void QB_ImageMem::SetMapLimit(int)
{
}

// Decides whether a block can be copied as raw bytes, and hands the clipped region back through
// its reference parameters.
bool QB_ImageMem::BlockFits(const QB_ImageMem& block, int& x, int& y, int& w, int& h, int bx, int by, bool& whole) const
{
    // Raw copies are only right between images of the very same class, which share pixel size and
    // channel order. Negative positions are turned away here because QBClipRegion does not handle
    // them.
    if (typeid(block) != typeid(*this) || !m_data || !block.m_data || x < 0 || y < 0 || bx < 0 || by < 0)
        return false;
    // Kept before the clipping below shrinks w, because the spacing of the block's rows depends on
    // the width first asked for.
    const int rowPixels = w;
    whole = QBClipRegion(m_width, m_height, x, y, w, h);
    if (w <= 0 || h <= 0)
        return true;
    // The block's rows stay w pixels apart however much of each is copied.
    const std::size_t last =
        static_cast<std::size_t>(bx) + static_cast<std::size_t>(rowPixels) * (static_cast<std::size_t>(by) + h - 1) + w;
    // The block counts as one run of pixels, whatever its own width. Rows of 10 pixels cut to 6,
    // three of them from 0, 0 on, end at 10 * 2 + 6 = 26, so a block of 30 pixels is enough and
    // one of 25 is not.
    const std::size_t blockPixels =
        block.m_width > 0 && block.m_height > 0 ? static_cast<std::size_t>(block.m_width) * block.m_height : 0;
    return last <= blockPixels;
}

bool QB_ImageMem::CopyBlockIn(int x, int y, int w, int h, const QB_ImageMem& block, int bx, int by)
{
    // BlockFits changes w through its reference, so the original row length has to be saved first.
    // With w 10 cut to 6, row 2 still starts at block pixel 20.
    const int rowPixels = w;
    bool whole = true;
    if (!BlockFits(block, x, y, w, h, bx, by, whole))
        return false;
    for (int i = 0; i < h; ++i) {
        const std::size_t from = static_cast<std::size_t>(bx) + static_cast<std::size_t>(rowPixels) * (by + i);
        std::memcpy(Bytes() + Element(x, y + i) * m_pixelBytes, block.Bytes() + from * m_pixelBytes,
                    static_cast<std::size_t>(w) * m_pixelBytes);
    }
    // False here means that the region was cut at the edge, although the part inside was copied.
    // The false further up means that nothing was copied.
    return whole;
}

bool QB_ImageMem::CopyBlockOut(int x, int y, int w, int h, QB_ImageMem& block, int bx, int by) const
{
    // Saved for the same reason as in CopyBlockIn. The block receives rows at the uncut spacing,
    // and the pixels between them keep their old values.
    const int rowPixels = w;
    bool whole = true;
    if (!BlockFits(block, x, y, w, h, bx, by, whole))
        return false;
    for (int i = 0; i < h; ++i) {
        const std::size_t to = static_cast<std::size_t>(bx) + static_cast<std::size_t>(rowPixels) * (by + i);
        std::memcpy(block.Bytes() + to * m_pixelBytes, Bytes() + Element(x, y + i) * m_pixelBytes,
                    static_cast<std::size_t>(w) * m_pixelBytes);
    }
    return whole;
}

// ---- 8-bit images

QBImage8Bit::QBImage8Bit(int model, const int (&order)[4])
    : QB_ImageMem(4), m_order{order[0], order[1], order[2], order[3]}
{
    // m_order holds, for red, green, blue and alpha in turn, the byte of the pixel that carries
    // the channel. The accessors work through it, so both 8-bit classes share them.
    m_colourModel = model;
    m_channels = 4;
    m_bitsPerChannel = 8;
    m_copyPrecision = QBCopyPrecision::Bits8;
}

bool QBImage8Bit::Resize(int width, int height)
{
    return Allocate(width, height);
}

// Outputs may be null when a channel is not wanted. The coordinates are not checked here, so they
// must lie inside an image that has a buffer.
void QBImage8Bit::GetPixel8(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a)
{
    const unsigned char* p = Pixel(x, y);
    std::uint8_t* out[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        if (out[c])
            *out[c] = p[m_order[c]];
}

void QBImage8Bit::GetPixel16(int x, int y, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint16_t* a)
{
    const unsigned char* p = Pixel(x, y);
    std::uint16_t* out[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        if (out[c])
            *out[c] = QBWiden(p[m_order[c]]);
}

void QBImage8Bit::GetPixelFloat(int x, int y, float* r, float* g, float* b, float* a)
{
    const unsigned char* p = Pixel(x, y);
    float* out[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        if (out[c])
            *out[c] = QBFloat(static_cast<std::uint8_t>(p[m_order[c]]));
}

void QBImage8Bit::SetPixel8(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    unsigned char* p = Pixel(x, y);
    const std::uint8_t in[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        p[m_order[c]] = in[c];
}

// Gives direct access to a row whose bytes already lie as R, G, B, A. An ABGR image, an image
// without a buffer or a row outside the picture gives null, and the caller has to fall back on the
// pixel accessors.
std::uint8_t* QBImage8Bit::RgbaRow(int y)
{
    const bool rgba = m_order[0] == 0 && m_order[1] == 1 && m_order[2] == 2 && m_order[3] == 3;
    return rgba && m_data && y >= 0 && y < GetHeight() ? Pixel(0, y) : nullptr;
}

void QBImage8Bit::SetPixel16(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a)
{
    SetPixel8(x, y, QBNarrow(r), QBNarrow(g), QBNarrow(b), QBNarrow(a));
}

// QBFloatTo8 limits the values first, so 1.7 is stored as 255 and a negative sample or NaN as 0.
void QBImage8Bit::SetPixelFloat(int x, int y, float r, float g, float b, float a)
{
    SetPixel8(x, y, QBFloatTo8(r), QBFloatTo8(g), QBFloatTo8(b), QBFloatTo8(a));
}

namespace {
constexpr int kRGBAOrder[4] = {0, 1, 2, 3};
// Red sits in byte 3 and alpha in byte 0 of each pixel.
constexpr int kABGROrder[4] = {3, 2, 1, 0};
} // namespace

QB_ImageRGBA8::QB_ImageRGBA8(int width, int height) : QBImage8Bit(kQBRGBA, kRGBAOrder)
{
    // The result is dropped because a constructor cannot return it. A failed allocation shows as a
    // null GetData.
    Allocate(width, height);
}

QB_ImageRGBA8::QB_ImageRGBA8(int width, int height, void* buffer) : QBImage8Bit(kQBRGBA, kRGBAOrder)
{
    // The size is set directly, not through Allocate, which would make a buffer of its own. The
    // borrowed memory must hold width * height * 4 bytes.
    m_width = width;
    m_height = height;
    Borrow(buffer);
}

QB_ImageABGR::QB_ImageABGR(int width, int height) : QBImage8Bit(kQBABGR, kABGROrder)
{
    Allocate(width, height);
}

// ---- 16-bit image

QB_ImageRGBA16::QB_ImageRGBA16(int width, int height) : QB_ImageMem(8)
{
    // A pixel takes 8 bytes, four channels of 2 bytes each, always in the order red, green, blue,
    // alpha.
    m_colourModel = kQBRGBA;
    m_channels = 4;
    m_bitsPerChannel = 16;
    m_copyPrecision = QBCopyPrecision::Bits16;
    Allocate(width, height);
}

QB_ImageRGBA16::QB_ImageRGBA16(int width, int height, std::uint16_t* buffer) : QB_ImageMem(8)
{
    m_colourModel = kQBRGBA;
    m_channels = 4;
    m_bitsPerChannel = 16;
    m_copyPrecision = QBCopyPrecision::Bits16;
    m_width = width;
    m_height = height;
    // The buffer must hold width * height * 4 samples and stays the caller's.
    Borrow(buffer);
}

bool QB_ImageRGBA16::Resize(int width, int height)
{
    return Allocate(width, height);
}

void QB_ImageRGBA16::GetPixel16(int x, int y, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint16_t* a)
{
    const std::uint16_t* p = Samples(x, y);
    std::uint16_t* out[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        if (out[c])
            *out[c] = p[c];
}

// The stored samples are narrowed on the way out; the picture itself keeps its 16 bits.
void QB_ImageRGBA16::GetPixel8(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a)
{
    const std::uint16_t* p = Samples(x, y);
    std::uint8_t* out[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        if (out[c])
            *out[c] = QBNarrow(p[c]);
}

void QB_ImageRGBA16::GetPixelFloat(int x, int y, float* r, float* g, float* b, float* a)
{
    const std::uint16_t* p = Samples(x, y);
    float* out[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        if (out[c])
            *out[c] = QBFloat(p[c]);
}

void QB_ImageRGBA16::SetPixel16(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a)
{
    std::uint16_t* p = Samples(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void QB_ImageRGBA16::SetPixel8(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    SetPixel16(x, y, QBWiden(r), QBWiden(g), QBWiden(b), QBWiden(a));
}

void QB_ImageRGBA16::SetPixelFloat(int x, int y, float r, float g, float b, float a)
{
    SetPixel16(x, y, QBFloatTo16(r), QBFloatTo16(g), QBFloatTo16(b), QBFloatTo16(a));
}

// ---- QB_ImageFile

QB_ImageFile::~QB_ImageFile()
{
    // Closes without committing: a file opened by path for writing and not closed by Close is
    // discarded.
    CloseStream();
}

// The plain answers from here on serve formats that lack the feature, so a file class replaces
// only those it supports.
void QB_ImageFile::SetQuality(int)
{
}

int QB_ImageFile::GetQuality()
{
    return 1;
}

bool QB_ImageFile::SetSampleLayout(int layout)
{
    m_sampleLayout = layout;
    return true;
}

bool QB_ImageFile::SetCompression(int compression)
{
    m_compression = compression;
    return true;
}

void QB_ImageFile::SetPixelAspect(float)
{
}

double QB_ImageFile::GetPixelAspect()
{
    // Tells callers that the file states no aspect. The parser treats zero and below alike and
    // falls back on the picture's size.
    return -1.0;
}

int QB_ImageFile::GetOrientation()
{
    // 1 means that the picture is shown as it is stored.
    return 1;
}

bool QB_ImageFile::SeekRow(int)
{
    // Rows can only be taken in file order, so the parser decodes the whole picture at once.
    return false;
}

void QB_ImageFile::SetImageCount(int count)
{
    m_imageCount = count;
}

bool QB_ImageFile::SelectImage(int index)
{
    // Valid indexes run from 0 to the count less one. A refused index leaves the current image as
    // it was.
    if (index < 0 || index >= m_imageCount)
        return false;
    m_currentImage = index;
    return true;
}

void QB_ImageFile::GetPaletteEntry(int, std::uint8_t*, std::uint8_t*, std::uint8_t*)
{
}

void QB_ImageFile::SetPaletteEntry(int, std::uint8_t, std::uint8_t, std::uint8_t)
{
}

int QB_ImageFile::GetPaletteCount()
{
    return 0;
}

int QB_ImageFile::GetPaletteLimit()
{
    return 0;
}

void QB_ImageFile::SetPaletteLimit(int)
{
}

bool QB_ImageFile::Open(const wchar_t* path, const wchar_t* mode)
{
    return OpenStream(path, mode);
}

// Takes over the stream, closing the one held before; Close or the destructor will close it. No
// pending file belongs to it, so giving a written file its name is the caller's part.
bool QB_ImageFile::Attach(FILE* stream, void*)
{
    CloseStream();
    m_stream = stream;
    return true;
}

bool QB_ImageFile::Close()
{
    return CommitStream();
}

std::uint64_t QB_ImageFile::EndReached() const
{
    // The end-of-file mark is only set once a read has run into the end, so a file that was merely
    // read up to its last byte gives 0. So does a closed one, hence the question has to come
    // before Close.
    return m_stream && std::feof(m_stream) ? still::FileBytes(m_stream) : 0;
}

// Compares the size a header claims with the bytes that follow it, before memory is spent on the
// picture. In a file of 1000 bytes whose data starts at 54, 946 are left. A negative start, one
// past the end or a missing stream counts as none left.
bool QB_ImageFile::HoldClaimedFrame(std::uint64_t width, std::uint64_t height, std::uint64_t storedBytes,
                                    bool compressed, long dataStart)
{
    const std::uint64_t size = m_stream ? still::FileBytes(m_stream) : 0;
    const std::uint64_t left = dataStart >= 0 && static_cast<std::uint64_t>(dataStart) <= size
                                   ? size - static_cast<std::uint64_t>(dataStart)
                                   : 0;
    const HRESULT hr = CheckClaimedFrame(width, height, storedBytes, left, compressed);
    if (SUCCEEDED(hr))
        return true;
    m_refusalCause = hr == KQ_E_FRAME_TOO_LARGE ? Refusal::TooLarge : Refusal::Damage;
    // A frame over the limit needs no words because its cause has a result code of its own; for
    // damage the text names the claim and the file's size.
    m_refusal = hr == KQ_E_FRAME_TOO_LARGE ? std::wstring() : FrameClaimInFile(width, height, size);
    return false;
}

bool QB_ImageFile::OpenStream(const wchar_t* path, const wchar_t* mode)
{
    CloseStream();
    // Reset at each open, so that a refusal of the previous file is not reported for this one.
    m_refusal.clear();
    m_refusalCause = Refusal::None;
    if (!path || !mode)
        return false;
    std::string narrowMode;
    for (const wchar_t* m = mode; *m; ++m) {
        // The mode becomes a narrow string for fdopen, so characters beyond ASCII are refused, not
        // cut to a byte.
        if (*m > 0x7F)
            return false;
        narrowMode += static_cast<char>(*m);
    }
    const std::string native = still::NativePath(path);
    if (native.empty() || narrowMode.empty())
        return false;
    if (narrowMode[0] == 'r') {
        // A file that is read is opened only when it is a regular file: a pipe would hold the open up.
        const bool update = narrowMode.find('+') != std::string::npos;
        const int fd = platform::OpenRegularFile(native, (update ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_CLOEXEC);
        m_stream = fd < 0 ? nullptr : ::fdopen(fd, narrowMode.c_str());
        // When fdopen fails it does not take over the descriptor, which would otherwise stay open.
        if (!m_stream && fd >= 0)
            ::close(fd);
    } else {
        // Written into a file of its own making beside its final name, which the image takes
        // only when it is closed whole (CommitStream); a link laid under either name is never
        // followed.
        m_pending = std::make_unique<still::PendingFile>();
        m_stream = SUCCEEDED(m_pending->Create(path)) ? m_pending->Stream() : nullptr;
        if (!m_stream)
            m_pending.reset();
    }
    if (!m_stream)
        return false;
    // The path is recorded only after the stream is open, so a failed open does not replace the
    // previous one.
    SetPathName(path);
    return true;
}

void QB_ImageFile::CloseStream()
{
    // An image written but not closed whole leaves no file behind: the pending file closes
    // its stream and removes itself.
    if (m_pending)
        m_pending.reset();
    else if (m_stream)
        std::fclose(m_stream);
    // Cleared in both cases, so that a second call, as from the destructor after Close, does not
    // close the stream twice.
    m_stream = nullptr;
}

bool QB_ImageFile::CommitStream()
{
    // Moved into a local so that the member is empty whatever Commit returns; the pending file
    // itself goes when this method ends.
    const std::unique_ptr<still::PendingFile> pending = std::move(m_pending);
    // With a pending file its Commit decides. Otherwise the result of fclose counts, since
    // buffered bytes may fail to reach the disk only then. With no stream at all there is nothing
    // to lose and the answer is true.
    const bool whole = pending ? SUCCEEDED(pending->Commit()) : !m_stream || std::fclose(m_stream) == 0;
    m_stream = nullptr;
    return whole;
}

void QB_ImageFile::SetPathName(const wchar_t* path)
{
    // Keeps a null path apart from an empty one, as both leave m_path empty.
    m_hasPath = path != nullptr;
    m_path = path ? path : L"";
}

// Sets the channel count along with the model, so that the two agree: 3 for RGB, 4 for RGBA, 1 for
// grey. Another model is refused before anything is changed.
bool QB_ImageFile::SetPlanarModel(int model)
{
    switch (model) {
    case kQBRGB: m_channels = 3; break;
    case kQBRGBA: m_channels = 4; break;
    case kQBGrey: m_channels = 1; break;
    default: return false;
    }
    m_colourModel = model;
    return true;
}

bool QB_ImageFile::SetPlanarChannels(int channels)
{
    // Two channels are refused as well, as no model accepted above has two. The model itself is
    // left for SetPlanarModel.
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    m_channels = channels;
    return true;
}

// Moves the rows in the order the file stores them, so that a format can work from start to end
// without seeking. The first row that fails ends the transfer, and rows already moved stay in the
// image.
bool QB_ImageFile::TransferRows(QB_ImageMem& image, bool reading)
{
    if (image.GetWidth() != m_width || image.GetHeight() != m_height)
        return false;
    // Rows of an image without a buffer would be written nowhere.
    if (m_width > 0 && m_height > 0 && !image.GetData())
        return false;
    // A row buffer that cannot be had fails the image, not the process.
    try {
        // Memory images keep the bottom row first, so a file with its top row first starts at the
        // highest index: for three rows the order is 2, 1, 0.
        if (m_rowOrder == kQBTopRowFirst) {
            for (int row = m_height - 1; row >= 0; --row)
                if (!(reading ? ReadRow(image, row) : WriteRow(image, row)))
                    return false;
        } else {
            for (int row = 0; row < m_height; ++row)
                if (!(reading ? ReadRow(image, row) : WriteRow(image, row)))
                    return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool QB_ImageFile::ReadImage(QB_ImageMem& image)
{
    return TransferRows(image, true);
}

bool QB_ImageFile::WriteImage(QB_ImageMem& image)
{
    return TransferRows(image, false);
}

std::wstring QBMalformedRuns(std::size_t line, std::size_t channel, std::uint64_t got, std::uint64_t width,
                             const wchar_t* units)
{
    return L"malformed run-length record in line " + GroupedDigits(line) + L": its channel " +
           std::to_wstring(channel) + L" unpacks to " + GroupedDigits(got) + L" " + units + (got == 1 ? L"" : L"s") +
           L", not the " + GroupedDigits(width) + L" of a line";
}

} // namespace harlen::imagefile
