/*
 * Swaps red and blue in rows of 32-bit pixels, finds the pixel bits of a packed bitmap, and builds
 * such a bitmap in global memory from part of an image. For the last, the region is clipped,
 * converted to an image in bitmap channel order, and copied row by row behind a header.
 * FindDIBBits supplies the place for the rows from that header, so the header has to be filled in
 * first.
 */
#include <oskel/oskel.h>

#include <cstring>
#include <new>

namespace {

// Swaps the first and third byte of each 4-byte pixel, in place or not.
void SwapRedAndBlue(const void* source, void* target, LONG pixels)
{
    if (!source || !target || pixels <= 0)
        return;
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(target);
    for (LONG i = 0; i < pixels; ++i, in += 4, out += 4) {
        // All four bytes are read before one is written, which is what lets source and target be
        // the same row.
        const BYTE first = in[0];
        const BYTE second = in[1];
        const BYTE third = in[2];
        const BYTE fourth = in[3];
        out[0] = third;
        out[1] = second;
        out[2] = first;
        out[3] = fourth;
    }
}

} // namespace

// Swapping twice restores the pixel, so this direction and the next share one routine.
void qbILRowDib32ToRgba32(const void* source, void* target, LONG pixels)
{
    SwapRedAndBlue(source, target, pixels);
}
void qbILRowRgba32ToDib32(const void* source, void* target, LONG pixels)
{
    SwapRedAndBlue(source, target, pixels);
}

// The bits follow the header, the optional colour masks and the colour table. An 8-bit bitmap with
// a 40-byte header and biClrUsed 0 has 256 entries of 4 bytes, so its bits start at 40 + 1024 =
// 1064.
BYTE* FindDIBBits(void* packedBitmap)
{
    if (!packedBitmap)
        return nullptr;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(packedBitmap);
    ULONGLONG colours = header->biClrUsed;
    // A count of 0 means a full table at depths up to 8 bits, and no table at greater depths.
    if (colours == 0 && header->biBitCount <= 8)
        colours = 1ull << header->biBitCount;
    ULONGLONG tableBytes = colours * sizeof(RGBQUAD);
    constexpr DWORD kBitFields = 3; // three colour masks follow a 40-byte header
    // In longer headers the masks are part of biSize, so adding them there would count them twice.
    if (header->biCompression == kBitFields && header->biSize == sizeof(BITMAPINFOHEADER))
        tableBytes += 3 * sizeof(DWORD);
    return static_cast<BYTE*>(packedBitmap) + header->biSize + tableBytes;
}

// On success the caller owns the returned block, which is unlocked, and has to release it with
// GlobalFree. On failure the handle is null.
HRESULT qbILImg2DIB(IUnknown* image, HGLOBAL* memory, const qbILBox* box, DWORD flags)
{
    if (!memory)
        return E_POINTER;
    *memory = nullptr;
    if (!image)
        return E_POINTER;
    platform::ComPtr<IKQImage> source;
    HRESULT hr = image->QueryInterface(IID_IKQImage, source.put_void());
    if (FAILED(hr))
        return hr;
    LONG width = 0;
    LONG height = 0;
    if (FAILED(hr = source->GetSize(&width, &height)))
        return hr;
    qbILBox region = {0, 0, width, height};
    if (box) {
        region.left = box->left > 0 ? box->left : 0;
        region.top = box->top > 0 ? box->top : 0;
        region.right = box->right < width ? box->right : width;
        region.bottom = box->bottom < height ? box->bottom : height;
    }
    // An empty region is refused here, before an image is created for it.
    if (region.right <= region.left || region.bottom <= region.top)
        return E_INVALIDARG;
    const LONG w = region.right - region.left;
    const LONG h = region.bottom - region.top;

    // The converter puts the region into bitmap channel order and line order.
    const bool wide = (flags & QBIL_DIB_32BIT) != 0;
    const GUID& format = wide ? VEMTUID_DIB_RAW_32 : VEMTUID_BGR_RAW_24;
    platform::ComPtr<IKQImage> rows;
    if (FAILED(hr = qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, rows.put_void())))
        return hr;
    if (FAILED(hr = qbILConvertImage(source.get(), rows.get(), VEMTUID_NULL, qbILGetAllFlags(), &region, nullptr,
                                     QBIL_CHANNELS_ALL)))
        return hr;
    void* pixels = nullptr;
    LONG rowBytes = 0;
    if (FAILED(hr = rows->GetPixels(&pixels)) || FAILED(hr = rows->GetRowBytes(&rowBytes)) || !pixels)
        return FAILED(hr) ? hr : E_INVALIDARG;

    // Bitmap rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits: (120 +
    // 31) / 32 is 4, times 4 gives 16 bytes, 15 of them pixels.
    const ULONGLONG stride = (static_cast<ULONGLONG>(w) * (wide ? 32 : 24) + 31) / 32 * 4;
    const ULONGLONG bitsBytes = stride * static_cast<ULONGLONG>(h);
    // Keeps header and bits within 32 bits, so that biSizeImage can hold the size without being
    // cut.
    if (bitsBytes > 0xFFFFFFFFull - sizeof(BITMAPINFOHEADER))
        return E_OUTOFMEMORY;
    // GHND asks for movable, zeroed memory: the block must be locked to get its address, and the
    // padding at the row ends is zero without being written.
    const HGLOBAL block = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + bitsBytes);
    if (!block)
        return E_OUTOFMEMORY;
    BYTE* packed = static_cast<BYTE*>(GlobalLock(block));
    auto* header = new (packed) BITMAPINFOHEADER{};
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = w;
    header->biHeight = h; // rows from the bottom
    header->biPlanes = 1;
    header->biBitCount = wide ? 32 : 24;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(bitsBytes);

    // Bitmap row r counts from the bottom; the image stores its rows in the
    // format's own line order.
    const bool topDown = vemtIsFormatTopDown(format) != 0;
    BYTE* bits = FindDIBBits(packed);
    const BYTE* stored = static_cast<const BYTE*>(pixels);
    for (LONG r = 0; r < h; ++r) {
        // For a top-down format of 4 rows, bitmap row 0 comes from stored row 3. Otherwise both
        // are already counted from the bottom.
        const LONG storedRow = topDown ? h - 1 - r : r;
        // Only the pixel bytes are copied, because the image's row length and the bitmap's padded
        // stride may differ.
        std::memcpy(bits + stride * static_cast<ULONGLONG>(r),
                    stored + static_cast<ULONGLONG>(rowBytes) * static_cast<ULONGLONG>(storedRow),
                    static_cast<size_t>(w) * (wide ? 4 : 3));
    }
    GlobalUnlock(block);
    *memory = block;
    return S_OK;
}
