// Thumbnails as images and bitmap handles.
#include <pendra/component.h>
#include <pendra/effect_host.h>
#include <pendra/prop_tree.h>
#include <pendra/thumbnails.h>

#include <corbel/dictionary.h>
#include <corbel/property_container.h>
#include <corbel/storage_helpers.h>
#include <corbel/ui_helpers.h>
#include <corbel/variant.h>
#include <kestral/pixel_format_ids.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <vector>

using platform::ComPtr;

namespace {

// Least length a stored block may have, the one value accepted in biSize, and the distance from
// the start of a block to its colour table.
constexpr ULONG kInfoHeaderSize = 40;

// Builds the value from single bytes, lowest first, so neither the alignment of p nor the byte
// order of the machine matters: 28 00 00 00 in hex gives 40. The caller must have checked that
// four bytes are there.
ULONG ReadU32(const BYTE* p)
{
    return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24;
}

// Two bytes in the same order: 18 00 in hex gives 24.
WORD ReadU16(const BYTE* p)
{
    return WORD(p[0] | p[1] << 8);
}

// The header of a stored block, read field by field; false unless the block
// holds the header, its colour table and every row the header promises.
bool ReadStoredHeader(const BYTE* block, ULONG length, BITMAPINFOHEADER& header, ULONG& bitsOffset)
{
    // Must come first, as the reads below reach as far as byte 39. A refusal here leaves header
    // untouched, while a later one leaves the refused values in it; bitsOffset is written on
    // success alone.
    if (!block || length < kInfoHeaderSize)
        return false;
    header.biSize = ReadU32(block);
    header.biWidth = LONG(ReadU32(block + 4));
    header.biHeight = LONG(ReadU32(block + 8));
    header.biPlanes = ReadU16(block + 12);
    header.biBitCount = ReadU16(block + 14);
    header.biCompression = ReadU32(block + 16);
    header.biSizeImage = ReadU32(block + 20);
    header.biXPelsPerMeter = LONG(ReadU32(block + 24));
    header.biYPelsPerMeter = LONG(ReadU32(block + 28));
    header.biClrUsed = ReadU32(block + 32);
    header.biClrImportant = ReadU32(block + 36);
    // A thumbnail is drawn from 24- or 32-bit rows of at least one pixel: any
    // other claim is refused before a bitmap of its size is made.
    if (header.biSize != kInfoHeaderSize || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN || (header.biBitCount != 24 && header.biBitCount != 32) ||
        header.biCompression != BI_RGB)
        return false;
    // A negative height marks rows stored top down, and its magnitude is the row count: -2 means
    // two rows.
    const std::uint64_t rows = header.biHeight < 0 ? -std::int64_t(header.biHeight) : header.biHeight;
    // Rows are padded to a multiple of four bytes. Three pixels of 24 bits make 72 bits, and (72 +
    // 31) / 32 = 3 words, or 12 bytes, of which 9 hold pixels. Two such rows without a colour
    // table need 40 + 24 = 64 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    const std::uint64_t colours = std::uint64_t(header.biClrUsed) * 4;
    const std::uint64_t needed = kInfoHeaderSize + colours + rowBytes * rows;
    if (needed > length)
        return false;
    // The rows follow the colour table, which takes four bytes an entry: they start at 40 without
    // a table and at 48 with two entries.
    bitsOffset = ULONG(kInfoHeaderSize + colours);
    return true;
}

// Image memory and its pixel buffer, or a failure for an image without them.
HRESULT ImagePixels(IKQImage* image, LONG& width, LONG& height, BYTE*& pixels)
{
    HRESULT hr = image->GetSize(&width, &height);
    if (FAILED(hr))
        return hr;
    if (width <= 0 || height <= 0)
        return E_FAIL;
    // An image without pixel memory yet is given its own.
    void* memory = nullptr;
    if (FAILED(image->GetPixels(&memory)) || !memory) {
        hr = image->Allocate(width, height);
        if (FAILED(hr))
            return hr;
        // The pointer has to be asked for again after the allocation. Success without a pointer
        // becomes E_FAIL, so a caller that sees S_OK can rely on pixels being set.
        hr = image->GetPixels(&memory);
        if (FAILED(hr) || !memory)
            return FAILED(hr) ? hr : E_FAIL;
    }
    ULONG bytes = 0;
    if (FAILED(image->GetBufferSize(&bytes)) || bytes < ULONG(width) * ULONG(height) * 4)
        return E_FAIL;
    pixels = static_cast<BYTE*>(memory);
    return S_OK;
}

// A new image of the format and size, or the failure with nothing made.
HRESULT NewImage(LONG width, LONG height, const GUID& pixelFormat, ComPtr<IKQImage>& image)
{
    HRESULT hr = qbILCreateImage(IID_IKQImage, image.put_void());
    if (FAILED(hr))
        return hr;
    hr = image->SetFormat(pixelFormat);
    if (SUCCEEDED(hr))
        hr = image->SetSize(width, height);
    if (FAILED(hr))
        image.reset();
    return hr;
}

} // namespace

// Stretches the bitmap over the whole image and stores it there as RGBA. The image must have its
// size beforehand, since that size decides the result and proportions are not kept: a 100 by 50
// bitmap fills a 64 by 64 image. The bitmap stays the caller's.
HRESULT KQGetThumbnailFromPlugIn(HBITMAP bitmap, IKQImage* image)
{
    if (!bitmap || !image)
        return E_POINTER;
    BITMAP description{};
    // GetObjectW returns the number of bytes it stored; any other count means there is no full
    // description to take the source size from.
    if (GetObjectW(bitmap, sizeof description, &description) != int(sizeof description))
        return E_FAIL;
    LONG width = 0;
    LONG height = 0;
    BYTE* pixels = nullptr;
    HRESULT hr = ImagePixels(image, width, height, pixels);
    if (FAILED(hr))
        return hr;

    HDC source = CreateCompatibleDC(nullptr);
    HDC target = CreateCompatibleDC(nullptr);
    HBITMAP stretched = nullptr;
    HGDIOBJ oldSource = nullptr;
    HGDIOBJ oldTarget = nullptr;
    // Stays a failure until the last row is converted, so a step that fails below simply drops
    // through to the cleanup.
    hr = E_FAIL;
    if (source && target) {
        // SelectObject gives null on failure, for instance when the bitmap is already selected
        // into another device context. The old objects therefore serve both as signs of success
        // and as what to put back.
        oldSource = SelectObject(source, bitmap);
        stretched = oldSource ? CreateBitmap(width, height, 1, 32, nullptr) : nullptr;
        oldTarget = stretched ? SelectObject(target, stretched) : nullptr;
        if (oldTarget) {
            SetStretchBltMode(target, COLORONCOLOR);
            if (StretchBlt(target, 0, 0, width, height, source, 0, 0, description.bmWidth, description.bmHeight,
                           SRCCOPY)) {
                // GetDIBits requires a bitmap that is not selected into a device context, so it is
                // taken out first. Clearing oldTarget keeps the cleanup from doing this twice.
                SelectObject(target, oldTarget);
                oldTarget = nullptr;
                BITMAPINFO info{};
                info.bmiHeader.biSize = kInfoHeaderSize;
                info.bmiHeader.biWidth = width;
                // A positive height asks for bottom-up rows: the first row in pixels is the lowest
                // of the picture.
                info.bmiHeader.biHeight = height;
                info.bmiHeader.biPlanes = 1;
                info.bmiHeader.biBitCount = 32;
                info.bmiHeader.biCompression = BI_RGB;
                if (GetDIBits(target, stretched, 0, UINT(height), pixels, &info, DIB_RGB_COLORS) == height) {
                    for (LONG row = 0; row < height; ++row) {
                        // Rows of 32-bit pixels need no padding: at width 100, row 2 starts at
                        // byte 800. Each row is converted in place.
                        BYTE* line = pixels + std::size_t(row) * std::size_t(width) * 4;
                        qbILRowDib32ToRgba32(line, line, width);
                    }
                    hr = S_OK;
                }
            }
        }
    }
    // The order matters: GDI does not delete a bitmap that is still selected, so the old objects
    // go back before the stretched bitmap and the contexts are deleted.
    if (oldTarget)
        SelectObject(target, oldTarget);
    if (oldSource)
        SelectObject(source, oldSource);
    if (stretched)
        DeleteObject(stretched);
    if (target)
        DeleteDC(target);
    if (source)
        DeleteDC(source);
    return hr;
}

// The caller receives a reference only after the image has been filled; on any failure past the
// pointer check, *out is null.
HRESULT KQGetKqImageFromThumbnail(HBITMAP bitmap, LONG width, LONG height, const GUID& pixelFormat, IKQImage** out)
{
    if (!bitmap || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQImage> image;
    HRESULT hr = NewImage(width, height, pixelFormat, image);
    if (FAILED(hr))
        return hr;
    hr = KQGetThumbnailFromPlugIn(bitmap, image.get());
    if (FAILED(hr))
        return hr;
    *out = image.detach();
    return S_OK;
}

// Asks for IKQProperties first and turns to IDispatch only if that interface is absent; a failing
// GetThumbnail does not lead to the second way. S_FALSE with a null *out means that the object
// offers no thumbnail, so SUCCEEDED alone does not tell a caller that there is an image.
HRESULT KQGetThumbnailFromObject(IUnknown* object, LONG width, LONG height, const GUID& pixelFormat, IKQImage** out)
{
    if (!object || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQImage> image;
    HRESULT hr = NewImage(width, height, pixelFormat, image);
    if (FAILED(hr))
        return hr;

    ComPtr<IKQProperties> properties;
    if (SUCCEEDED(object->QueryInterface(IID_IKQProperties, properties.put_void()))) {
        HBITMAP bitmap = nullptr;
        hr = properties->GetThumbnail(&bitmap);
        if (hr == E_NOTIMPL)
            return S_FALSE;
        if (FAILED(hr))
            return hr;
        hr = KQGetThumbnailFromPlugIn(bitmap, image.get());
        // The bitmap is this function's to delete, and goes before hr is examined so that a failed
        // copy does not leak it. A success with a null bitmap has already become E_POINTER in the
        // copy.
        if (bitmap)
            DeleteObject(bitmap);
        if (FAILED(hr))
            return hr;
        *out = image.detach();
        return S_OK;
    }

    ComPtr<IDispatch> dispatch;
    hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_UNKNOWN;
    // The argument borrows the image without AddRef and so is never cleared: VariantClear would
    // release a reference that belongs to the smart pointer.
    argument.punkVal = image.get();
    DISPPARAMS params{&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // Preset to a failure, so an object that accepts the call but leaves the result alone is
    // reported as E_FAIL. A result of any type other than VT_ERROR counts as success.
    result.vt = VT_ERROR;
    result.scode = E_FAIL;
    hr = dispatch->Invoke(DISPID_KQTHUMBNAIL, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    // Read before VariantClear empties the result.
    const SCODE status = result.vt == VT_ERROR ? result.scode : S_OK;
    VariantClear(&result);
    if (hr == DISP_E_MEMBERNOTFOUND)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    if (FAILED(status))
        return status;
    *out = image.detach();
    return hr;
}

// A missing property, a wrong type and a refused header all end in null, without a reason given. A
// returned bitmap is the caller's to delete.
HBITMAP KQGetThumbnailFromStorage(IStorage* storage)
{
    if (!storage)
        return nullptr;
    CKQDictionary dictionary;
    if (FAILED(KQLoadPropertySet(storage, FMTID_KQThumbnail, dictionary)))
        return nullptr;
    CKQVariant value;
    // The type must be known before the blob member is read, as the members of a variant share
    // their storage.
    if (dictionary.GetProperty(L"Thumbnail", value) != S_OK || value.GetType() != VT_BLOB)
        return nullptr;
    const BLOB& blob = value.Get().blob;
    KQUITranslatePlatformBitmap(blob.pBlobData, 44, nullptr, TRUE);
    BITMAPINFOHEADER header{};
    ULONG bitsOffset = 0;
    if (!ReadStoredHeader(blob.pBlobData, blob.cbSize, header, bitsOffset))
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader = header;
    HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP bitmap = CreateDIBitmap(screen, &header, CBM_INIT, blob.pBlobData + bitsOffset, &info, DIB_RGB_COLORS);
    if (screen)
        DeleteDC(screen);
    return bitmap;
}

// StgIsStorageFile answers S_FALSE for a file that is no storage, hence the comparison with S_OK:
// a FAILED test would let such a file through.
HBITMAP KQGetThumbnailFromFile(const wchar_t* path)
{
    if (!path)
        return nullptr;
    ComPtr<IStorage> storage;
    if (StgIsStorageFile(path) != S_OK || FAILED(KQGetRootStorageForRead(path, storage.put())))
        return nullptr;
    return KQGetThumbnailFromStorage(storage.get());
}

// The copy has the size, planes and depth of the source and is the caller's to delete; the source
// stays with its owner.
HBITMAP DuplicateHBitmap(HBITMAP bitmap)
{
    if (!bitmap)
        return nullptr;
    BITMAP description{};
    if (GetObjectW(bitmap, sizeof description, &description) != int(sizeof description))
        return nullptr;
    HBITMAP copy =
        CreateBitmap(description.bmWidth, description.bmHeight, description.bmPlanes, description.bmBitsPixel, nullptr);
    if (!copy)
        return nullptr;
    HDC source = CreateCompatibleDC(nullptr);
    HDC target = CreateCompatibleDC(nullptr);
    bool copied = false;
    if (source && target) {
        HGDIOBJ oldSource = SelectObject(source, bitmap);
        HGDIOBJ oldTarget = oldSource ? SelectObject(target, copy) : nullptr;
        if (oldTarget) {
            copied = BitBlt(target, 0, 0, description.bmWidth, description.bmHeight, source, 0, 0, SRCCOPY);
            // Both bitmaps leave their contexts before the copy is deleted or returned, since a
            // selected bitmap can be neither deleted nor selected elsewhere.
            SelectObject(target, oldTarget);
        }
        if (oldSource)
            SelectObject(source, oldSource);
    }
    if (target)
        DeleteDC(target);
    if (source)
        DeleteDC(source);
    if (!copied) {
        DeleteObject(copy);
        return nullptr;
    }
    return copy;
}

// *isHost becomes TRUE only when there is a bitmap and the object also answers to
// IID_IKqManagePlugin; a null result past the pointer check leaves it FALSE.
HBITMAP KqGetHBitmap(IUnknown* object, BOOL* isHost)
{
    if (!object || !isHost)
        return nullptr;
    *isHost = FALSE;
    ComPtr<IKqPropertyTree> tree;
    if (FAILED(object->QueryInterface(IID_IKqPropertyTree, tree.put_void())))
        return nullptr;
    tagKQPropTreeNode* root = nullptr;
    if (FAILED(tree->GetTreeData(&root, KQPROPTREE_THUMBNAIL)) || !root)
        return nullptr;
    // Taken out first, as the node must not be read once it is released.
    HBITMAP bitmap = root->hBitmap;
    KqReleasePropTreeNode(root);
    ComPtr<IUnknown> host;
    if (bitmap && SUCCEEDED(object->QueryInterface(IID_IKqManagePlugin, host.put_void())))
        *isHost = TRUE;
    return bitmap;
}

// With scale set, the picture is fitted to the destination; otherwise it is centred at its own
// size and cropped where it is larger.
HRESULT KQReadResourceBitmap(HINSTANCE module, UINT resourceId, IKQImage* destination, BOOL scale,
                             qbILInterpolationType /*interpolation*/)
{
    if (!destination)
        return E_POINTER;
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(resourceId));
    if (!bitmap)
        return E_FAIL;
    BITMAP description{};
    ComPtr<IKQImage> picture;
    HRESULT hr = GetObjectW(bitmap, sizeof description, &description) == int(sizeof description) ? S_OK : E_FAIL;
    if (SUCCEEDED(hr))
        hr = KQGetKqImageFromThumbnail(bitmap, description.bmWidth, description.bmHeight, VEMTUID_RGBA_RAW_32,
                                       picture.put());
    // The picture has its own pixels by now. Deleting before hr is tested covers success and
    // failure alike.
    DeleteObject(bitmap);
    if (FAILED(hr))
        return E_FAIL;
    if (scale)
        return qbILScaleRegion(picture.get(), nullptr, destination, nullptr);
    LONG width = 0;
    LONG height = 0;
    hr = destination->GetSize(&width, &height);
    if (FAILED(hr))
        return hr;
    // The region of the picture that lands on the destination, centred; the
    // shift rounds towards minus infinity, as the odd pixel goes to the far side.
    const LONG originX = -((width - description.bmWidth) >> 1);
    const LONG originY = -((height - description.bmHeight) >> 1);
    // The box is in picture coordinates. A picture 60 wide on a destination of 100 has originX
    // -20, box 0 to 60, and lands at 20. One 100 wide on a destination of 60 has originX 20, box
    // 20 to 80, and lands at 0.
    const qbILBox box{std::max<LONG>(0, originX), std::max<LONG>(0, originY),
                      std::min<LONG>(description.bmWidth, originX + width),
                      std::min<LONG>(description.bmHeight, originY + height)};
    // Without overlap, as on a destination of width 0, there is nothing to draw, and that is a
    // success.
    if (box.right <= box.left || box.bottom <= box.top)
        return S_OK;
    const qbILPoint at{box.left - originX, box.top - originY};
    return FAILED(qbILConvertImage(picture.get(), destination, VEMTUID_NULL, 0, &box, &at, QBIL_CHANNELS_ALL)) ? E_FAIL
                                                                                                               : S_OK;
}
