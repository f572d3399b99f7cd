// The image library: image objects that hold one picture in one of the family's
// pixel formats, their creation and copy, conversion between formats, colour
// fill, scaling, and the memory pool and GPU part that the media core configures.
// Results are 32-bit codes, negative on failure.
#pragma once

#include <kestral/colour.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/pixel_format_ids.h>
#include <platform/com.h>
#include <platform/gdi.h>
#include <platform/hresult.h>

// A rectangle of pixels: left and top included, right and bottom excluded.
struct qbILBox {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct qbILPoint {
    LONG x;
    LONG y;
};

// Channel masks of the conversion and fill operations.
constexpr DWORD QBIL_CHANNEL_1 = 1;
constexpr DWORD QBIL_CHANNEL_2 = 2;
constexpr DWORD QBIL_CHANNEL_3 = 4;
constexpr DWORD QBIL_CHANNEL_ALPHA = 8;
constexpr DWORD QBIL_CHANNEL_SINGLE = 16; // the one channel of a single-channel image
constexpr DWORD QBIL_CHANNELS_ALL = 15;

// A pixel buffer in one format. Row 0 comes first and rows follow each other
// without gaps; a format with separate alpha keeps its whole colour plane
// first and its alpha plane after it. The world position and size place the
// picture in the project's world; the world size starts as the pixel size.
struct IKQImage : IUnknown {
    STDMETHOD(GetFormat)(GUID* format) PURE;   // the null GUID for an image without format
    STDMETHOD(SetFormat)(REFGUID format) PURE; // drops pixel memory of another layout
    STDMETHOD(GetSize)(LONG* width, LONG* height) PURE;
    STDMETHOD(SetSize)(LONG width, LONG height) PURE; // drops pixel memory of another size
    STDMETHOD(GetAspect)(double* worldWidth, double* worldHeight) PURE;
    STDMETHOD(SetAspect)(double worldWidth, double worldHeight) PURE;
    STDMETHOD(GetPosition)(double* worldX, double* worldY) PURE;
    STDMETHOD(SetPosition)(double worldX, double worldY) PURE;
    STDMETHOD(GetAttributes)(DWORD* attributes) PURE;
    STDMETHOD(SetAttributes)(DWORD attributes) PURE;
    // 1 for a single-channel image, else the number of colour channels plus alpha.
    STDMETHOD(GetChannelArrangement)(LONG* channels) PURE;
    STDMETHOD(GetColorModel)(vemtColorModel* model) PURE;
    STDMETHOD(GetBytesPerComponent)(LONG* bytes) PURE;
    STDMETHOD(GetRowBytes)(LONG* bytes) PURE;  // of the colour plane
    STDMETHOD(GetPixelSize)(LONG* bytes) PURE; // bytes of one pixel group
    STDMETHOD(GetPixels)(void** pixels) PURE;
    STDMETHOD(GetBufferSize)(ULONG* bytes) PURE; // both planes
    // Uses the caller's memory (at least GetBufferSize bytes for the current
    // format and size) instead of the image's own; the caller keeps it alive.
    STDMETHOD(AttachMemory)(void* memory, ULONG bytes) PURE;
    // Pixel memory for the current format at this size; negative on failure.
    STDMETHOD(Allocate)(LONG width, LONG height) PURE;
    STDMETHOD(Free)() PURE;
    STDMETHOD(GetImageFlag)(LONG number, BOOL* value) PURE; // flags 0 to 31
    STDMETHOD(SetImageFlag)(LONG number, BOOL value) PURE;
};

// A copy of the image (format, size, placement, flags and pixels) as a new
// object answering `iid`.
struct IKQImageClone : IUnknown {
    STDMETHOD(CloneImage)(REFIID iid, void** out) PURE;
};

// The same image for code that walks pixels.
struct IKQImage2 : IUnknown {
    STDMETHOD_(GUID, GetFormat)() PURE;
    STDMETHOD_(LONG, GetWidth)() PURE;
    STDMETHOD_(LONG, GetHeight)() PURE;
    STDMETHOD_(LONG, GetBytesPerPixel)() PURE; // 0 when the group holds several pixels
    STDMETHOD_(LONG, GetBytesPerComponent)() PURE;
    // Null outside the image, without pixel memory, or (alpha) without a separate alpha plane.
    STDMETHOD_(BYTE*, GetRow)(const void* reserved, LONG row) PURE;
    STDMETHOD_(BYTE*, GetPixelAddress)(LONG x, LONG y) PURE;
    STDMETHOD_(BYTE*, GetAlphaAddress)(LONG x, LONG y) PURE;
    STDMETHOD(GetAspect)(double* worldWidth, double* worldHeight) PURE;
};

// Row and buffer sizes of a format (0 for a format without a pixel layout or
// sizes that do not fit in 32 bits). Both planes count in the buffer size.
ULONG qbILGetRowBytes(const GUID& format, LONG width);
ULONG qbILGetBufferSize(const GUID& format, LONG width, LONG height);

// Whether the converter reads and writes the format's pixels.
BOOL qbILIsFormatConvertible(const GUID& format);

HRESULT qbILCreateImage(REFIID iid, void** image);
// Allocation flags. New pixel memory is zeroed; with QBIL_ALLOC_UNFILLED it is
// left as it comes (it may hold an earlier picture's bytes), for a caller that
// writes every byte of the picture before any is read and discards the image
// when that fails. Header and footer margins are zeroed either way.
constexpr DWORD QBIL_ALLOC_UNFILLED = 1;
// Allocate on the image with allocation flags (other flags: E_INVALIDARG); an
// image of another implementation than the library's allocates as it does.
HRESULT qbILAllocateImage(IUnknown* image, LONG width, LONG height, DWORD flags);
// A null format allocates nothing; of the flags only the allocation flags count.
HRESULT qbILCreateAndAllocImage(REFIID iid, LONG width, LONG height, const GUID& format, DWORD flags, void** image);
// A new image with the same format, size, placement, flags and pixels.
HRESULT qbILCloneImage(IUnknown* source, REFIID iid, void** image);

// Every conversion feature: colour-model change, levels, field order, line order.
DWORD qbILGetAllFlags();
// A new image of the source's size in the format (VEMTUID_NULL: the source's format).
HRESULT qbILConvertImage(IUnknown* source, REFIID iid, void** image, const GUID& format, DWORD flags, DWORD mask);
// The source's pixels into an existing target. VEMTUID_NULL keeps the target's
// format (another format re-formats the target first); a null box means the
// whole source, a null offset the target's origin. Channels outside the mask
// keep the target's values. The region is clipped to both images.
HRESULT qbILConvertImage(IUnknown* source, IUnknown* target, const GUID& format, DWORD flags, const qbILBox* box,
                         const qbILPoint* offset, DWORD mask);

// The source's pixels into the target in the target's own format: the
// conversion above with every feature on.
HRESULT qbILCopyImage(IUnknown* source, IUnknown* target, const qbILBox* box, const qbILPoint* offset, DWORD mask);

// Fills the image (or the part inside box, then inside the second box) with
// the colour: mask 1, 2, 4 colour channels, 8 alpha, 16 the single channel.
HRESULT qbILFillImageWithColor(IUnknown* image, const qbILColor& colour, DWORD mask, const qbILBox* box,
                               const qbILBox* box2);

// The pixel at (x, y) (column, buffer row) as a colour of 0-to-1 channels.
// E_POINTER for null arguments, E_INVALIDARG outside the image or for an
// image without pixels; the colour is untouched on failure.
HRESULT qbILGetPixelValue(IUnknown* image, LONG x, LONG y, qbILColor* colour);

// Reorders the channels of every pixel in place: output channel i takes input
// channel sources[i] (0 to 3). For interleaved four-channel formats whose
// channels have one size (8-bit RGBA, 4:4:4:4 YCbCrA, 16-bit and float RGBA);
// E_INVALIDARG for any other format or a source number outside 0 to 3.
HRESULT qbILChannelSwitch(IUnknown* image, const LONG (&sources)[4]);

// Copies `bytes` bytes; the two ranges may overlap. E_POINTER for a null
// pointer with bytes to copy.
HRESULT qbILMemCopy(const void* source, void* destination, ULONG bytes);

// The scaling filter a caller asks for by number. The scaler here filters
// bicubically whatever the number.
using qbILInterpolationType = int;

// Scales the source's box onto the target's box (null boxes: whole images)
// with bicubic filtering.
HRESULT qbILScaleRegion(IUnknown* source, const qbILBox* sourceBox, IUnknown* target, const qbILBox* targetBox);
// The same for an interlaced picture: each field of the source's box (the lines
// of one parity, counted from the picture's top line) is scaled on its own onto
// the same field of the target's box, so that no output line mixes the moments
// of the two fields. Boxes of fewer than two lines are scaled whole.
HRESULT qbILScaleRegionByField(IUnknown* source, const qbILBox* sourceBox, IUnknown* target, const qbILBox* targetBox);

// Scales the whole source onto the whole target, moved by the offsets (target
// pixels; what falls outside the target is dropped, what the moved picture
// leaves uncovered keeps the target's pixels). The interpolation is the
// scaler's own whatever the number; `flags` must be 0 and a rotation other
// than 0 degrees answers E_NOTIMPL.
HRESULT qbILScaleImage(IUnknown* source, IUnknown* target, qbILInterpolationType interpolation, LONG offsetX,
                       LONG offsetY, DWORD flags, double rotation);

// A picture whose rows a reader makes a band at a time, from the picture's top
// down, and hands on in place of a frame that holds them all. The reader begins
// the picture with qbILBeginRows and puts each band with qbILPutRows. An image
// given a row taker that takes a picture of that size hands every band to it
// and holds no pixels; any other image is allocated at the picture's size and
// each band is converted into its place.
class qbILRowTaker {
public:
    virtual ~qbILRowTaker() = default;
    // Whether the rows of a picture of this size in this format are taken.
    virtual bool Begin(const GUID& format, LONG width, LONG height) = 0;
    // The rows of `box` in `band`, the picture's rows from `top` on, in order.
    virtual HRESULT Take(IUnknown* band, const qbILBox& box, LONG top) = 0;
};
// Gives the image a row taker for the pictures read into it, or takes it back
// (null). The caller keeps the taker alive while it is the image's.
HRESULT qbILSetRowTaker(IUnknown* image, qbILRowTaker* taker);
// Makes the image ready for a picture of width x height whose rows come a band
// at a time: S_OK with the image allocated at that size, S_FALSE when its row
// taker takes the rows (the image then has that size and no pixels).
HRESULT qbILBeginRows(IUnknown* image, LONG width, LONG height);
// The rows of `box` in `band` (the whole band when null) as the image's rows
// from `top` on, converted into its format: into its place, or to its row taker.
HRESULT qbILPutRows(IUnknown* band, IUnknown* image, const qbILBox* box, LONG top);

// A scale of a box of a source onto a box of a target, the same as
// qbILScaleRegion makes it, that takes the source's rows in bands from the top
// (qbILRowScaleTake), so that no frame of the whole source is held: made for
// the scales whose scaler takes the source's rows in that order (RGB scaled down
// whole into line planes or 8-bit pairs stored from the top). S_FALSE and no
// scale for any other; the target must outlive the scale.
struct qbILRowScale;
HRESULT qbILBeginRowScale(const GUID& sourceFormat, LONG width, LONG height, const qbILBox* sourceBox, IUnknown* target,
                          const qbILBox* targetBox, qbILRowScale** scale);
// The rows of `box` in `band` (any format, converted into the source's), the source's
// rows from `top` on; rows outside the source box are passed over. In order, else E_UNEXPECTED.
HRESULT qbILRowScaleTake(qbILRowScale* scale, IUnknown* band, const qbILBox* box, LONG top);
// S_OK once every row of the source box has been taken and the target is whole.
HRESULT qbILRowScaleDone(const qbILRowScale* scale);
void qbILEndRowScale(qbILRowScale* scale);

// Packed device-independent bitmaps: a BITMAPINFOHEADER, its colour table,
// then rows from the bottom, each padded to 32 bits.
//
// The image (or the part inside `box`, clipped to it) as a new packed bitmap
// in global memory that the caller frees with GlobalFree. QBIL_DIB_32BIT in
// `flags` gives 32-bit rows with the converter's alpha in the fourth byte,
// else 24-bit rows. E_POINTER for null arguments,
// E_INVALIDARG for an image without pixels or an empty box, E_OUTOFMEMORY;
// `*memory` is null on failure.
constexpr DWORD QBIL_DIB_32BIT = 1;
HRESULT qbILImg2DIB(IUnknown* image, HGLOBAL* memory, const qbILBox* box, DWORD flags);
// The pixel bits behind a packed bitmap's header and colour table (null for null).
BYTE* FindDIBBits(void* packedBitmap);
// Row converters between 32-bit bitmap order (blue, green, red, fourth byte)
// and RGBA bytes; the fourth byte is carried as alpha. Source and target may
// be the same row.
void qbILRowDib32ToRgba32(const void* source, void* target, LONG pixels);
void qbILRowRgba32ToDib32(const void* source, void* target, LONG pixels);

// Gives the library a pool for pixel memory, cut into blocks; (null, 0, 0, 1)
// takes it back, which fails while images still use it.
HRESULT qbILConfigMemoryManager(void* memory, ULONGLONG size, ULONG blockSize, ULONG granularity);
// Bytes of the pool in use by images (0 without a pool).
ULONGLONG qbILGetPoolBytesInUse();

// The GPU part. This machine has no GPU the library drives: initialisation
// answers 0 and the pools stay empty.
LONG qbOSKELGPUInitialize(ULONG gpuApi, ULONG minPool0MB, ULONG maxPool0MB, ULONG minPool1MB, ULONG maxPool1MB,
                          BOOL tenBit);
ULONGLONG qbOSKELGPUGetMemoryPoolCapacity(ULONG pool);
ULONG qbOSKELGPUGetVRAMAmount();
void qbOSKELGPUFinalize();
