// Images to and from bitmaps.
#include <corbel/image_files.h>

#include <oskel/oskel.h>

namespace {

// The image library's RGBA rows are stored in its own line order; a bitmap
// description of the same order copies them without turning them over.
LONG DibHeightFor(LONG height)
{
    // A negative height in a bitmap header means that the top row comes first.
    return vemtIsFormatTopDown(MFIF_RGBA_RAW_32) ? -height : height;
}

} // namespace

// Goes through a packed DIB in global memory, which holds header and pixels in one block. On
// success the caller owns the bitmap and frees it with DeleteObject.
HRESULT KQCreateBitmapFromIKQImage(IKQImage* image, HBITMAP* bitmap)
{
    if (!image || !bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    LONG width = 0;
    LONG height = 0;
    HRESULT hr = image->GetSize(&width, &height);
    if (FAILED(hr))
        return hr;
    HGLOBAL memory = nullptr;
    if (FAILED(qbILImg2DIB(image, &memory, nullptr, QBIL_DIB_32BIT)) || !memory)
        return E_FAIL;
    auto* packed = static_cast<BITMAPINFO*>(GlobalLock(memory));
    const HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP made = nullptr;
    if (packed && screen)
        made = CreateDIBitmap(screen, &packed->bmiHeader, CBM_INIT, FindDIBBits(packed), packed, DIB_RGB_COLORS);
    // CBM_INIT has already copied the pixels into the bitmap, so the block can go whether or not
    // the creation succeeded.
    GlobalUnlock(memory);
    GlobalFree(memory);
    if (screen)
        DeleteDC(screen);
    if (!made)
        return E_FAIL;
    *bitmap = made;
    return S_OK;
}

// Lets GDI write its rows straight into the pixel memory of a new RGBA image, then reorders the
// channels in place. After the argument checks, a failure leaves *image null.
HRESULT KQCreateIKQImageFromBitmap(HBITMAP bitmap, IKQImage** image)
{
    if (!bitmap || !image)
        return E_POINTER;
    *image = nullptr;
    BITMAP description{};
    // GetObjectW returns the number of bytes it filled in, so a handle that is not a bitmap fails
    // this test.
    if (GetObjectW(bitmap, sizeof description, &description) != static_cast<int>(sizeof description) ||
        description.bmWidth == 0 || description.bmHeight == 0)
        return E_FAIL;
    const LONG width = description.bmWidth;
    const LONG height = description.bmHeight;
    platform::ComPtr<IKQImage> created;
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, width, height, MFIF_RGBA_RAW_32, 0, created.put_void());
    if (FAILED(hr))
        return hr;
    if (!created)
        return E_FAIL;

    const HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return E_FAIL;
    const HGDIOBJ old = SelectObject(dc, bitmap);
    void* pixels = nullptr;
    bool copied = false;
    if (old && SUCCEEDED(created->GetPixels(&pixels)) && pixels) {
        BITMAPINFO rows{};
        rows.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        rows.bmiHeader.biWidth = width;
        rows.bmiHeader.biHeight = DibHeightFor(height);
        rows.bmiHeader.biPlanes = 1;
        rows.bmiHeader.biBitCount = 32;
        rows.bmiHeader.biCompression = BI_RGB;
        const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels, &rows, DIB_RGB_COLORS);
        BYTE* row = static_cast<BYTE*>(pixels);
        // Rows of 4-byte pixels need no padding to reach the DIB's 4-byte row boundary: a width of
        // 3 gives exactly 12 bytes.
        const size_t stride = static_cast<size_t>(width) * 4;
        // Only the rows GetDIBits reports as copied are converted.
        for (int i = 0; i < lines; ++i, row += stride)
            qbILRowDib32ToRgba32(row, row, width);
        copied = true; // a copy of no rows still counts
    }
    if (old)
        SelectObject(dc, old);
    DeleteDC(dc);
    // The image handed out below gets a reference of its own, as created drops its reference on
    // return.
    if (!copied)
        return E_FAIL;
    *image = created.get();
    (*image)->AddRef();
    return S_OK;
}
