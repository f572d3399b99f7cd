/*
 * Checks that a bitmap saved as a property in a compound file comes back with its pixels, that
 * malformed blocks give a null bitmap, and that bitmaps, objects and resources turn into RGBA
 * images. The helpers build bitmaps whose colour depends on the position, so a flipped row, a
 * swapped channel or a shifted column shows up as a wrong value. Bitmaps and stored blocks hold
 * blue first, while images hold red first and start at the picture's bottom row, so the expected
 * values swap bytes 0 and 2 and count rows from the other end.
 */
#include <pendra/thumbnails.h>

#include <corbel/dictionary.h>
#include <corbel/property_container.h>
#include <corbel/variant.h>
#include <kestral/pixel_format_ids.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using platform::ComPtr;

namespace {

// Little-endian whatever the host is: 0x0102 goes in as 02 01 00 00. The four bytes from at on
// must already exist in the vector, as no bounds are checked.
void PutU32(std::vector<BYTE>& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = BYTE(v >> (8 * i));
}

// A packed bitmap of width x height 32-bit pixels, rows from the bottom; the
// pixel at (x, y from the top) is blue x, green y, red 200.
std::vector<BYTE> PackedBitmap(LONG width, LONG height, std::uint32_t headerSize = 40, std::uint32_t colours = 0)
{
    // The layout keeps to 40 header bytes whatever headerSize says, which lets a test declare a
    // size that the block does not have. A 3 x 2 bitmap without colours takes 40 + 24 = 64 bytes.
    std::vector<BYTE> block(40 + 4 * colours + size_t(width) * height * 4, 0);
    PutU32(block, 0, headerSize);
    PutU32(block, 4, std::uint32_t(width));
    PutU32(block, 8, std::uint32_t(height));
    // Planes and bits per pixel are 16-bit fields; their high bytes stay 0 from the fill.
    block[12] = 1;
    block[14] = 32;
    PutU32(block, 32, colours);
    // The colour table, when there is one, lies between header and pixels, so the count at offset
    // 32 decides where the pixels start.
    BYTE* bits = block.data() + 40 + 4 * colours;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            // The top row goes last in memory: with a height of 2, y = 0 lands in memory row 1.
            // Rows of 32-bit pixels need no padding.
            BYTE* p = bits + (size_t(height - 1 - y) * width + x) * 4;
            p[0] = BYTE(x);
            p[1] = BYTE(y);
            p[2] = 200;
        }
    return block;
}

// Makes a compound file in memory and saves the block in it as the Thumbnail property. With a null
// block the property set is not written at all, which gives the case of a file without a
// thumbnail. The storage has to keep the memory alive by itself, since the local pointer to the
// lock bytes goes away on return.
ComPtr<IStorage> StorageWithThumbnail(const std::vector<BYTE>* block)
{
    ComPtr<ILockBytes> bytes;
    EXPECT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put()), S_OK);
    ComPtr<IStorage> storage;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           storage.put()),
              S_OK);
    if (block) {
        CKQDictionary dictionary;
        // BLOB takes a pointer to non-const bytes, hence the cast. The block belongs to the caller
        // and outlives both the variant and the save.
        BLOB blob{ULONG(block->size()), const_cast<BYTE*>(block->data())};
        EXPECT_EQ(dictionary.SetProperty(L"Thumbnail", CKQVariant(blob)), S_OK);
        EXPECT_EQ(KQSavePropertySet(storage.get(), FMTID_KQThumbnail, dictionary), S_OK);
    }
    return storage;
}

// The bitmap's pixels as 32-bit rows from the top.
std::vector<BYTE> TopDownPixels(HBITMAP bitmap, LONG width, LONG height)
{
    std::vector<BYTE> pixels(size_t(width) * height * 4);
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top, so pixel (x, y) is found at (y * width + x) *
    // 4 in the result.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    // GetDIBits returns the number of rows it copied, so a partial read fails here too.
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS), height);
    DeleteDC(dc);
    return pixels;
}

// Width and height differ, so mixing them up would fail. The duplicate is compared with the pixels
// already checked, and each of the two bitmaps is deleted on its own.
TEST(StoredThumbnails, AStoredBlockBecomesABitmapWithItsPixels)
{
    const std::vector<BYTE> block = PackedBitmap(3, 2);
    ComPtr<IStorage> storage = StorageWithThumbnail(&block);
    HBITMAP bitmap = KQGetThumbnailFromStorage(storage.get());
    ASSERT_NE(bitmap, nullptr);
    BITMAP description{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof description, &description), int(sizeof description));
    EXPECT_EQ(description.bmWidth, 3);
    EXPECT_EQ(description.bmHeight, 2);
    const std::vector<BYTE> pixels = TopDownPixels(bitmap, 3, 2);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x) {
            // The fourth byte of a pixel is not compared, as it carries no colour.
            const BYTE* p = &pixels[(size_t(y) * 3 + x) * 4];
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], 200);
        }
    HBITMAP copy = DuplicateHBitmap(bitmap);
    ASSERT_NE(copy, nullptr);
    // Here the whole buffers are compared, the fourth bytes included.
    EXPECT_EQ(TopDownPixels(copy, 3, 2), pixels);
    DeleteObject(copy);
    DeleteObject(bitmap);
    EXPECT_EQ(DuplicateHBitmap(nullptr), nullptr);
}

// A 24-bit block, each row padded to four bytes, reads as the 32-bit one does.
TEST(StoredThumbnails, ATwentyFourBitBlockBecomesABitmapWithItsPixels)
{
    const LONG width = 3;
    const LONG height = 2;
    // Three pixels of 3 bytes take 9 bytes, rounded up to 12. A reader that took the rows as
    // unpadded would look for the second one 3 bytes too early.
    const size_t stride = 12;
    std::vector<BYTE> block(40 + stride * height, 0);
    PutU32(block, 0, 40);
    PutU32(block, 4, width);
    PutU32(block, 8, height);
    block[12] = 1;
    block[14] = 24;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            BYTE* p = block.data() + 40 + size_t(height - 1 - y) * stride + size_t(x) * 3;
            // Blue and green start at 10 and 20, so no pixel's colour can be mistaken for the
            // zeros of the padding.
            p[0] = BYTE(10 + x);
            p[1] = BYTE(20 + y);
            p[2] = 200;
        }
    ComPtr<IStorage> storage = StorageWithThumbnail(&block);
    HBITMAP bitmap = KQGetThumbnailFromStorage(storage.get());
    ASSERT_NE(bitmap, nullptr);
    const std::vector<BYTE> pixels = TopDownPixels(bitmap, width, height);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const BYTE* p = &pixels[(size_t(y) * width + x) * 4];
            EXPECT_EQ(p[0], 10 + x);
            EXPECT_EQ(p[1], 20 + y);
            EXPECT_EQ(p[2], 200);
        }
    DeleteObject(bitmap);
}

// Each block differs from a well-formed one in one respect, so a null result can be put down to
// that. A storage without the property set and a null storage finish the list.
TEST(StoredThumbnails, BlocksThatDoNotHoldWhatTheirHeaderSaysGiveNothing)
{
    // Declares a header of 108 bytes in a block of 40 + 16 = 56, so the header alone would run
    // past the end.
    std::vector<BYTE> version4 = PackedBitmap(2, 2, 108);
    std::vector<BYTE> shortBits = PackedBitmap(4, 4);
    // 4 x 4 pixels need 40 + 64 = 104 bytes; one is taken away, which leaves the last pixel
    // incomplete.
    shortBits.resize(shortBits.size() - 1);
    std::vector<BYTE> hugeTable = PackedBitmap(2, 2);
    // 0x40000000 colours of 4 bytes are 2^32 bytes, which wraps to 0 in 32-bit arithmetic. A size
    // worked out that way would make the block look long enough.
    PutU32(hugeTable, 32, 0x40000000);
    std::vector<BYTE> tallHeader = PackedBitmap(2, 2);
    // 0x7FFFFFFF rows of 8 bytes wrap to 0xFFFFFFF8 in 32 bits, which is -8 when read as signed,
    // so this too tests the width of the arithmetic.
    PutU32(tallHeader, 8, 0x7FFFFFFF);
    std::vector<BYTE> wideHeader = PackedBitmap(2, 2);
    // Now a single row overflows: 0x7FFFFFFF pixels of 4 bytes do not fit in 32 bits, even before
    // the rows are counted.
    PutU32(wideHeader, 4, 0x7FFFFFFF);
    std::vector<BYTE> headerOnly = PackedBitmap(1, 1);
    // One byte less than the header itself, so the last field is cut short.
    headerOnly.resize(39);
    // No pixel in a row, however many rows: no bytes are needed, and the rows
    // would be walked one by one.
    std::vector<BYTE> noColumns = PackedBitmap(1, 1);
    PutU32(noColumns, 4, 0);
    PutU32(noColumns, 8, 0x60000000);
    std::vector<BYTE> noRows = PackedBitmap(2, 2);
    PutU32(noRows, 8, 0);
    std::vector<BYTE> depth16 = PackedBitmap(2, 2);
    // At 16 bits a pixel the block is longer than needed, so its length gives no ground for
    // refusing it; the depth does.
    depth16[14] = 16;
    std::vector<BYTE> oddDepth = PackedBitmap(2, 2);
    oddDepth[14] = 116;
    std::vector<BYTE> compressed = PackedBitmap(2, 2);
    // Offset 16 is the compression field. The length still fits plain 32-bit pixels, so this field
    // is the one thing that speaks against the block.
    PutU32(compressed, 16, 1);
    // The list holds pointers to the blocks above, which saves copying each of them into it.
    for (const std::vector<BYTE>* block : std::vector<const std::vector<BYTE>*>{
             &version4, &shortBits, &hugeTable, &tallHeader, &wideHeader, &headerOnly, &noColumns, &noRows, &depth16,
             &oddDepth, &compressed}) {
        ComPtr<IStorage> storage = StorageWithThumbnail(block);
        EXPECT_EQ(KQGetThumbnailFromStorage(storage.get()), nullptr) << block->size();
    }
    ComPtr<IStorage> empty = StorageWithThumbnail(nullptr);
    EXPECT_EQ(KQGetThumbnailFromStorage(empty.get()), nullptr);
    EXPECT_EQ(KQGetThumbnailFromStorage(nullptr), nullptr);
}

// The same reading, but by path: a file of another kind and a missing file both give null, and a
// compound file written here gives a bitmap.
TEST(StoredThumbnails, OnlyACompoundFileHasOne)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("thumbnails");
    std::ofstream(folder / "plain.bin", std::ios::binary) << "not a compound file at all";
    EXPECT_EQ(KQGetThumbnailFromFile((folder / "plain.bin").wstring().c_str()), nullptr);
    EXPECT_EQ(KQGetThumbnailFromFile((folder / "missing.kqp").wstring().c_str()), nullptr);

    const std::wstring stored = (folder / "with.kqp").wstring();
    {
        // The inner scope releases the storage before the file is read by path. It is opened for
        // exclusive sharing, so a second opening while it lives could be refused.
        ComPtr<IStorage> storage;
        ASSERT_EQ(
            StgCreateDocfile(stored.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.put()),
            S_OK);
        const std::vector<BYTE> block = PackedBitmap(2, 2);
        CKQDictionary dictionary;
        BLOB blob{ULONG(block.size()), const_cast<BYTE*>(block.data())};
        ASSERT_EQ(dictionary.SetProperty(L"Thumbnail", CKQVariant(blob)), S_OK);
        ASSERT_EQ(KQSavePropertySet(storage.get(), FMTID_KQThumbnail, dictionary), S_OK);
        // Committed before the release, so that what was saved is in the file when it is opened
        // again.
        ASSERT_EQ(storage->Commit(0), S_OK);
    }
    HBITMAP bitmap = KQGetThumbnailFromFile(stored.c_str());
    ASSERT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
    std::filesystem::remove_all(folder);
}

// A 4 x 2 bitmap: the pixel at (x, y from the top) is blue 10x, green 100y, red 7.
HBITMAP SmallBitmap()
{
    std::vector<BYTE> rows(4 * 2 * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            BYTE* p = &rows[(size_t(y) * 4 + x) * 4];
            p[0] = BYTE(10 * x);
            p[1] = BYTE(100 * y);
            p[2] = 7;
        }
    // CreateBitmap copies the rows, so the vector may go. It takes them from the top, unlike the
    // packed blocks. The caller gets the handle and has to delete it.
    return CreateBitmap(4, 2, 1, 32, rows.data());
}

// The bitmap is drawn at its own size and then at twice the width. The pixel at the bottom right,
// blue 30, green 100 and red 7, must come out as 7, 100, 30 in row 0.
TEST(ThumbnailImages, ABitmapFillsTheImageAsRgbaFromItsBottomRow)
{
    HBITMAP bitmap = SmallBitmap();
    ASSERT_NE(bitmap, nullptr);
    IKQImage* image = nullptr;
    ASSERT_EQ(KQGetKqImageFromThumbnail(bitmap, 4, 2, VEMTUID_RGBA_RAW_32, &image), S_OK);
    ASSERT_NE(image, nullptr);
    void* memory = nullptr;
    // The pointer leads into the image's pixels, so it is read before the image is released and
    // fetched again for the next one.
    ASSERT_EQ(image->GetPixels(&memory), S_OK);
    const BYTE* pixels = static_cast<const BYTE*>(memory);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x) {
            const BYTE* p = pixels + (size_t(row) * 4 + x) * 4;
            const int y = 1 - row; // row 0 is the bitmap's bottom row
            EXPECT_EQ(p[0], 7) << x << "," << row;
            EXPECT_EQ(p[1], 100 * y) << x << "," << row;
            EXPECT_EQ(p[2], 10 * x) << x << "," << row;
        }
    image->Release();

    // Stretched to twice the width, each source pixel covers two.
    ASSERT_EQ(KQGetKqImageFromThumbnail(bitmap, 8, 2, VEMTUID_RGBA_RAW_32, &image), S_OK);
    ASSERT_EQ(image->GetPixels(&memory), S_OK);
    pixels = static_cast<const BYTE*>(memory);
    // Columns 2 and 3 both show source column 1, blue 10, and column 7 shows source column 3, blue
    // 30. Blue does not depend on the row, so one row is enough.
    EXPECT_EQ(pixels[2 * 4 + 2], 10);
    EXPECT_EQ(pixels[3 * 4 + 2], 10);
    EXPECT_EQ(pixels[7 * 4 + 2], 30);
    image->Release();
    DeleteObject(bitmap);

    EXPECT_EQ(KQGetKqImageFromThumbnail(nullptr, 4, 2, VEMTUID_RGBA_RAW_32, &image), E_POINTER);
    EXPECT_EQ(KQGetThumbnailFromPlugIn(nullptr, nullptr), E_POINTER);
}

// An object offering a thumbnail through its property container or through
// automation, or refusing to.
class ThumbnailObject : public IKQProperties, public IDispatch {
public:
    // Decides which interface QueryInterface admits to, and so which of the two ways a caller has
    // to take.
    enum class Face { Properties, Dispatch };
    ThumbnailObject(Face face, HRESULT answer) : m_face(face), m_answer(answer) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown is answered through the same base for both faces, which keeps the object's
        // identity pointer constant. The cast must name a base, since both bases derive from
        // IUnknown.
        if (riid == IID_IUnknown || (riid == IID_IKQProperties && m_face == Face::Properties))
            *ppv = static_cast<IKQProperties*>(this);
        else if (riid == IID_IDispatch && m_face == Face::Dispatch)
            *ppv = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at 0, because the tests keep these objects on the stack. The count starts
    // at 1 for the test, so any other value after a call means a reference was leaked or released
    // once too often.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    IUnknown* Unknown() { return static_cast<IKQProperties*>(this); }

    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    // Makes a new bitmap on each successful call and keeps no handle to it. A refusal leaves null
    // in out.
    STDMETHODIMP GetThumbnail(HBITMAP* out) override
    {
        *out = SUCCEEDED(m_answer) ? SmallBitmap() : nullptr;
        return m_answer;
    }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT*, const KQPARAMS*) override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(REFGUID, const KQVARIANT*, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Answers one method, whose single argument is expected to be the image to draw into. Nothing
    // is drawn: the image is noted, and status goes back as an error value in the result, so a
    // call can succeed while the drawing it reports on has failed.
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (member != DISPID_KQTHUMBNAIL || flags != DISPATCH_METHOD)
            return DISP_E_MEMBERNOTFOUND;
        if (FAILED(m_answer))
            return m_answer;
        // Kept without a reference, so it serves for comparing pointers and not for calls. It is
        // null when the argument was not as expected.
        drawnInto = params->cArgs == 1 && params->rgvarg[0].vt == VT_UNKNOWN ? params->rgvarg[0].punkVal : nullptr;
        result->vt = VT_ERROR;
        result->scode = status;
        return S_OK;
    }

    ULONG refs = 1;
    IUnknown* drawnInto = nullptr;
    // What the automation method reports in its result, as opposed to m_answer, which is what the
    // call itself returns.
    SCODE status = S_OK;

private:
    Face m_face;
    HRESULT m_answer;
};

// Having no thumbnail is no error: E_NOTIMPL from the container and DISP_E_MEMBERNOTFOUND from
// automation both become S_FALSE with a null image. A drawing that fails passes its own code on.
TEST(ThumbnailImages, AnObjectDrawsThroughItsContainerOrItsAutomationMethod)
{
    using Face = ThumbnailObject::Face;
    // Starts as a pointer that is not null, so the check for null proves that the call wrote it.
    IKQImage* image = reinterpret_cast<IKQImage*>(1);
    ThumbnailObject none(Face::Properties, E_NOTIMPL);
    EXPECT_EQ(KQGetThumbnailFromObject(none.Unknown(), 4, 2, VEMTUID_RGBA_RAW_32, &image), S_FALSE);
    EXPECT_EQ(image, nullptr);

    ThumbnailObject container(Face::Properties, S_OK);
    ASSERT_EQ(KQGetThumbnailFromObject(container.Unknown(), 4, 2, VEMTUID_RGBA_RAW_32, &image), S_OK);
    ASSERT_NE(image, nullptr);
    void* memory = nullptr;
    ASSERT_EQ(image->GetPixels(&memory), S_OK);
    // 7 is the red that SmallBitmap gives its pixels, and red is byte 0 of the image.
    EXPECT_EQ(static_cast<const BYTE*>(memory)[0], 7);
    image->Release();

    ThumbnailObject noMethod(Face::Dispatch, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(KQGetThumbnailFromObject(noMethod.Unknown(), 4, 2, VEMTUID_RGBA_RAW_32, &image), S_FALSE);
    EXPECT_EQ(image, nullptr);

    ThumbnailObject drawing(Face::Dispatch, S_OK);
    ASSERT_EQ(KQGetThumbnailFromObject(drawing.Unknown(), 4, 2, VEMTUID_RGBA_RAW_32, &image), S_OK);
    // The image handed back is the very one that the method was given to draw into, not a copy.
    EXPECT_EQ(drawing.drawnInto, static_cast<IUnknown*>(image));
    image->Release();

    // Invoke still returns S_OK from here on; E_ABORT travels in the result variant, and the image
    // made for the drawing must not reach the caller.
    drawing.status = E_ABORT;
    EXPECT_EQ(KQGetThumbnailFromObject(drawing.Unknown(), 4, 2, VEMTUID_RGBA_RAW_32, &image), E_ABORT);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(none.refs, 1u);
    EXPECT_EQ(drawing.refs, 1u);
}

// Goes the whole way round, from image to storage to bitmap to image. The bitmap step swaps red
// with blue and turns the rows over, so both changes have to be undone on the way back.
TEST(StoredThumbnails, AnImageSavedAsTheThumbnailComesBackWithItsPixels)
{
    IKQImage* source = nullptr;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 3, 2, VEMTUID_RGBA_RAW_32, 0, reinterpret_cast<void**>(&source)),
              S_OK);
    void* memory = nullptr;
    ASSERT_EQ(source->GetPixels(&memory), S_OK);
    BYTE* pixels = static_cast<BYTE*>(memory);
    // Each channel runs differently over the six pixels, the last being 200, 50, 88. No value
    // passes 255, so the casts lose nothing.
    for (int i = 0; i < 3 * 2; ++i) {
        pixels[i * 4 + 0] = BYTE(40 * i);
        pixels[i * 4 + 1] = BYTE(200 - 30 * i);
        pixels[i * 4 + 2] = BYTE(17 * i + 3);
        pixels[i * 4 + 3] = 255;
    }
    ComPtr<IStorage> storage = StorageWithThumbnail(nullptr);
    ASSERT_EQ(KQSetThumbnail(source, storage.get()), S_OK);
    HBITMAP bitmap = KQGetThumbnailFromStorage(storage.get());
    ASSERT_NE(bitmap, nullptr);
    IKQImage* back = nullptr;
    ASSERT_EQ(KQGetKqImageFromThumbnail(bitmap, 3, 2, VEMTUID_RGBA_RAW_32, &back), S_OK);
    // memory is used again for the second image, while pixels still leads into source, which is
    // released after the comparison.
    ASSERT_EQ(back->GetPixels(&memory), S_OK);
    const BYTE* read = static_cast<const BYTE*>(memory);
    // c stops at 2, so alpha is left out of the comparison.
    for (int i = 0; i < 3 * 2; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(read[i * 4 + c], pixels[i * 4 + c]) << i << "," << c;
    back->Release();
    source->Release();
    DeleteObject(bitmap);
}

} // namespace

namespace {

// Pixel (x, row) of a 32-bit RGBA image, row 0 first in memory.
const BYTE* PixelAt(IKQImage* image, LONG x, LONG row)
{
    // Rows are taken to be unpadded: (1, 2) in an image 15 wide is at byte (2 * 15 + 1) * 4 = 124.
    // The coordinates are not checked, and the pointer is good while the image lives.
    void* memory = nullptr;
    LONG width = 0, height = 0;
    if (FAILED(image->GetPixels(&memory)) || FAILED(image->GetSize(&width, &height)))
        return nullptr;
    return static_cast<const BYTE*>(memory) + (size_t(row) * width + x) * 4;
}

// Clears alpha as well as the colours, so that any pixel a later call leaves alone still reads as
// four zeros.
ComPtr<IKQImage> BlankImage(LONG width, LONG height)
{
    ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* memory = nullptr;
    EXPECT_EQ(image->GetPixels(&memory), S_OK);
    std::memset(memory, 0, size_t(width) * height * 4);
    return image;
}

} // namespace

// A 10 x 10 resource whose pixel at (x, y from the top) is blue x, green y,
// red 200; in the image, row 0 is the picture's bottom row.
TEST(ResourceBitmaps, AResourceIsCentredUnscaledOrStretchedOverTheImage)
{
    // Only the address matters: it serves as a module handle that no other object in the process
    // shares.
    static int anchor;
    HINSTANCE module = &anchor;
    const std::vector<BYTE> dib = PackedBitmap(10, 10);
    platform::RegisterBitmapResource(module, 31, dib.data(), dib.size());
    // The source pixel (x, row) the destination pixel shows, or none.
    auto expectShows = [](IKQImage* image, LONG x, LONG row, LONG sourceX, LONG sourceRow) {
        const BYTE* p = PixelAt(image, x, row);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 200) << x << "," << row;
        // sourceRow counts from the bottom, while green holds y from the top, so source row 2
        // shows green 7.
        EXPECT_EQ(p[1], 9 - sourceRow) << x << "," << row;
        EXPECT_EQ(p[2], sourceX) << x << "," << row;
    };
    auto expectBlank = [](IKQImage* image, LONG x, LONG row) {
        const BYTE* p = PixelAt(image, x, row);
        ASSERT_NE(p, nullptr);
        // The OR is 0 only when all four bytes are, so alpha must be untouched too.
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << row;
    };

    // The 5 spare pixels are split as 2 before and 3 after, so the picture covers 2 to 11 both
    // ways, and (7, 4) shows source pixel (5, 2). The blank points lie outside that square on each
    // side.
    ComPtr<IKQImage> larger = BlankImage(15, 15);
    ASSERT_EQ(KQReadResourceBitmap(module, 31, larger.get(), FALSE, 1), S_OK);
    expectShows(larger.get(), 2, 2, 0, 0);
    expectShows(larger.get(), 11, 11, 9, 9);
    expectShows(larger.get(), 7, 4, 5, 2);
    for (const auto& [x, row] : {std::pair{1, 1}, {12, 12}, {1, 7}, {7, 12}, {0, 14}})
        expectBlank(larger.get(), x, row);

    // The picture is now 2 pixels too large, and one is cut off at each edge: 0 shows source pixel
    // 1, and 7 shows 8.
    ComPtr<IKQImage> smaller = BlankImage(8, 8);
    ASSERT_EQ(KQReadResourceBitmap(module, 31, smaller.get(), FALSE, 1), S_OK);
    expectShows(smaller.get(), 0, 0, 1, 1);
    expectShows(smaller.get(), 7, 7, 8, 8);

    // Scaled to twice the size, the corners keep their pixels' colours.
    ComPtr<IKQImage> scaled = BlankImage(20, 20);
    ASSERT_EQ(KQReadResourceBitmap(module, 31, scaled.get(), TRUE, 1), S_OK);
    EXPECT_EQ(PixelAt(scaled.get(), 0, 0)[0], 200);
    // Stretching may blend neighbouring pixels, so blue and green may be off by 1. Red is 200
    // throughout and has to be exact.
    EXPECT_NEAR(PixelAt(scaled.get(), 19, 19)[2], 9, 1);
    EXPECT_NEAR(PixelAt(scaled.get(), 19, 19)[1], 0, 1);
    EXPECT_NEAR(PixelAt(scaled.get(), 0, 0)[1], 9, 1);

    // No resource is registered under 32, and that is a plain failure, unlike the missing image on
    // the next line.
    EXPECT_EQ(KQReadResourceBitmap(module, 32, larger.get(), FALSE, 1), E_FAIL);
    EXPECT_EQ(KQReadResourceBitmap(module, 31, nullptr, FALSE, 1), E_POINTER);
    platform::UnregisterBitmapResources(module);
}
