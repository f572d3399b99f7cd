// Still-image tests and the parser-UI switches with the hidden parser settings.
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>

#include "images/parser_view.h"

#include "generic_objects_fixture.h"
#include <oskel/oskel.h>

#include <platform/module.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using corbel::detail::MediaFileParserView;

// A parser whose answers the test sets.
class FakeParser final : public MediaFileParserView {
public:
    // The defaults describe a file with an image stream and no capability bits, which is the
    // combination that counts as a still.
    HRESULT hasStreamResult = S_OK;
    BOOL hasImage = TRUE;
    HRESULT capabilitiesResult = S_OK;
    ULONG capabilities = 0;

    // Every interface is refused, so the answers a test sets can be reached only through the
    // pointer it passes in.
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the parser lives on the test's stack, and a Release must
    // never destroy it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Open(const wchar_t*, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFileList(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFile(const wchar_t*, ULONG) override { return S_OK; }
    STDMETHODIMP Close() override { return S_OK; }
    STDMETHODIMP CanOpen(const wchar_t*) override { return S_OK; }
    // Stream kind 1 is the image stream; any other kind is reported as absent. The flag is written
    // even when the result is a failure, so a caller that reads it before checking the result gets
    // caught.
    STDMETHODIMP HasStream(ULONG kind, BOOL* present) override
    {
        *present = kind == 1 && hasImage;
        return hasStreamResult;
    }
    STDMETHODIMP SetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamParser(ULONG, ULONG, REFIID, void**) override { return E_NOTIMPL; }
    // The flags are filled in on failure too. With 0x0 and E_UNEXPECTED, a caller that ignored the
    // result would wrongly report a still.
    STDMETHODIMP GetCapabilities(ULONG, ULONG, ULONG* flags) override
    {
        *flags = capabilities;
        return capabilitiesResult;
    }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetCompressionName(wchar_t*, LONG) override { return E_NOTIMPL; }
};

HRESULT StillOf(FakeParser& parser, BOOL* still)
{
    // The inner cast picks the view's base part of the fake. The outer one only relabels the
    // pointer, so it relies on the view declaring its methods in the same order as the parser
    // interface.
    return KQFileIsStillImage(reinterpret_cast<IKQMediaFileParser*>(static_cast<MediaFileParserView*>(&parser)), still);
}

TEST(StillImage, ByParserCapability)
{
    // Capability bit 0x1 is what separates the first two rows: clear means a still, set means many
    // frames. In the two failing rows the query's own error must come back unchanged, with the
    // answer set to FALSE.
    struct Case {
        const char* what;
        HRESULT hasStreamResult;
        BOOL hasImage;
        ULONG capabilities;
        HRESULT capabilitiesResult;
        HRESULT expected;
        BOOL still;
    } cases[] = {
        {"one frame a file (DPX)", S_OK, TRUE, 0x0, S_OK, S_OK, TRUE},
        {"many frames a file (AVI, R3D)", S_OK, TRUE, 0x1, S_OK, S_OK, FALSE},
        {"no image stream", S_OK, FALSE, 0x0, S_OK, S_OK, FALSE},
        {"stream query fails", E_FAIL, TRUE, 0x0, S_OK, E_FAIL, FALSE},
        {"capability query fails", S_OK, TRUE, 0x0, E_UNEXPECTED, E_UNEXPECTED, FALSE},
    };
    for (const Case& c : cases) {
        FakeParser parser;
        parser.hasStreamResult = c.hasStreamResult;
        parser.hasImage = c.hasImage;
        parser.capabilities = c.capabilities;
        parser.capabilitiesResult = c.capabilitiesResult;
        // 7 is neither TRUE nor FALSE, so the comparison below fails if the call leaves the output
        // unwritten.
        BOOL still = 7;
        EXPECT_EQ(StillOf(parser, &still), c.expected) << c.what;
        EXPECT_EQ(still, c.still) << c.what;
    }
    BOOL still = 7;
    // The cast selects the overload that takes a parser; a bare nullptr could also mean the one
    // that takes a path.
    EXPECT_EQ(KQFileIsStillImage(static_cast<IKQMediaFileParser*>(nullptr), &still), E_POINTER);
}

// Registers no parser of its own, so the answers have to come from the file extension or from what
// the thread remembers.
class StillImageByPath : public corbel_test::RegistryTest {};

TEST_F(StillImageByPath, ByExtensionWhenNoParserAnswers)
{
    // A known extension outside the still list (.tga) succeeds with FALSE, while a path without an
    // extension is an error. Letter case is ignored, and a name that is nothing but ".dpx" counts
    // as having no extension.
    struct Case {
        const wchar_t* path;
        HRESULT expected;
        BOOL still;
    } cases[] = {
        {L"D:\\a\\f.tga", S_OK, FALSE},       {L"D:\\a\\f", E_FAIL, FALSE}, {L"D:\\a\\F.Dpx", S_OK, TRUE},
        {L"/media/a/frame.TIFF", S_OK, TRUE}, {L".dpx", E_FAIL, FALSE},
    };
    for (const Case& c : cases) {
        BOOL still = 7;
        EXPECT_EQ(KQFileIsStillImageExt(c.path, &still), c.expected) << c.path;
        EXPECT_EQ(still, c.still) << c.path;
    }
}

TEST_F(StillImageByPath, EachThreadRemembersItsLastWholePath)
{
    BOOL still = FALSE;
    // This call does more than check the extension: its answer is what the thread remembers for
    // the next question.
    ASSERT_EQ(KQFileIsStillImageExt(L"/media/a/F.Dpx", &still), S_OK);
    // Asked again (in another letter case) the answer comes from memory, with no parser.
    EXPECT_EQ(KQFileIsStillImage(L"/MEDIA/A/f.dpx", &still), S_OK);
    EXPECT_TRUE(still);
    // A new thread starts with an empty memory, and with no parser to ask the same path now fails.
    // The failure still has to write FALSE over the 7.
    std::thread([] {
        BOOL other = 7;
        EXPECT_TRUE(FAILED(KQFileIsStillImage(L"/media/a/F.Dpx", &other)));
        EXPECT_FALSE(other);
    }).join();

    // Paths that agree in their first 259 characters are still different paths.
    const std::wstring common = L"/" + std::wstring(300, L'd') + L"/";
    // The common part is 1 + 300 + 1 = 302 characters, and the two names first differ at character
    // 305. If the memory compared only a cut-off path, the second question would be answered with
    // the first one's S_OK.
    ASSERT_EQ(KQFileIsStillImageExt((common + L"a.dpx").c_str(), &still), S_OK);
    EXPECT_TRUE(FAILED(KQFileIsStillImage((common + L"a.avi").c_str(), &still)));
}

// The still-image test parser module, registered in the test's registry.
class RegisteredParser : public corbel_test::RegistryTest {
protected:
    // The base fixture has to prepare the registry before the module registers itself there, and
    // registration comes before the generic objects are started. The early KQTermGenericObjects
    // drops whatever objects were set up before this test.
    void SetUp() override
    {
        RegistryTest::SetUp();
        KQTermGenericObjects();
        WriteInstallRecord();
        m_module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_still_parser.so").c_str());
        ASSERT_NE(m_module, nullptr);
        ASSERT_EQ(platform::ProcAs<PFN_DllRegisterServer>(m_module, "DllRegisterServer")(), S_OK);
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    // The module is not unloaded here, so its counters can run on from one test to the next. That
    // is why the tests compare against values read at their start instead of fixed totals.
    void TearDown() override
    {
        KQTermGenericObjects();
        RegistryTest::TearDown();
    }
    // Looks up the module's exported counter function on each call; the index selects opens (0),
    // closes (1) or option calls (2).
    int Count(int which) { return platform::ProcAs<int (*)(int)>(m_module, "corbel_still_parser_count")(which); }
    int Opens() { return Count(0); }
    int Closes() { return Count(1); }
    int Options() { return Count(2); }
    // Gives the address of the image last handed to the parser for reading; the tests only compare
    // it.
    void* LastImage() { return platform::ProcAs<void* (*)()>(m_module, "corbel_still_parser_last_image")(); }

    HMODULE m_module = nullptr;
};

TEST_F(RegisteredParser, StillImagesByTheirParserOpenOncePerThread)
{
    const int opens = Opens(), closes = Closes();
    BOOL still = FALSE;
    ASSERT_EQ(KQFileIsStillImage(L"/media/a/frame_0001.stl", &still), S_OK);
    EXPECT_TRUE(still);
    EXPECT_EQ(KQFileIsStillImage(L"/media/a/frame_0001.stl", &still), S_OK);
    EXPECT_TRUE(still);
    // Two questions about the same path cost one open, because the second is answered from the
    // thread's memory.
    EXPECT_EQ(Opens(), opens + 1);
    EXPECT_EQ(Closes() - closes, Opens() - opens);

    // The parser is asked about this path and says it is not a still. KQFileIsStillImageExt then
    // has to give the same answer.
    ASSERT_EQ(KQFileIsStillImage(L"/media/a/clip.mov", &still), S_OK);
    EXPECT_FALSE(still);
    // The parser's answer stands over the extension list.
    ASSERT_EQ(KQFileIsStillImageExt(L"/media/a/clip.mov", &still), S_OK);
    EXPECT_FALSE(still);
    EXPECT_TRUE(FAILED(KQFileIsStillImage(L"/media/a/unreadable.stl", &still)));
    EXPECT_FALSE(still);
    // Even after the unreadable file, opens and closes agree here. The loading test below expects
    // a difference of one for that same file.
    EXPECT_EQ(Closes() - closes, Opens() - opens);
}

TEST_F(RegisteredParser, LoadsFrameZeroIntoTheCallersImage)
{
    // This is just a distinct address, not an image object. Nothing may call a method through it;
    // the test checks only that the same pointer reaches the parser.
    auto* image = reinterpret_cast<IKQImage*>(&m_module);
    const int options = Options(), opens = Opens(), closes = Closes();
    ASSERT_EQ(KQLoadImageInPlaceFromFilename(L"/media/a/frame_0001.stl", image, TRUE), S_OK);
    EXPECT_EQ(LastImage(), image);
    // TRUE as the last argument leads to exactly one options call. The second load passes FALSE
    // and must leave the counter where it is.
    EXPECT_EQ(Options(), options + 1);
    EXPECT_EQ(KQLoadImageInPlaceFromFilename(L"/media/a/frame_0001.stl", image, FALSE), S_OK);
    EXPECT_EQ(Options(), options + 1);
    // A file that does not open, a parser that does not read, a file without a parser.
    EXPECT_EQ(KQLoadImageInPlaceFromFilename(L"/media/a/unreadable.stl", image, FALSE), E_FAIL);
    EXPECT_EQ(KQLoadImageInPlaceFromFilename(L"/media/a/clip.mov", image, FALSE), E_FAIL);
    EXPECT_TRUE(FAILED(KQLoadImageInPlaceFromFilename(L"/media/a/frame.tga", image, FALSE)));
    // Every file opened was closed when its parser went (the unreadable one never opened).
    EXPECT_EQ(Closes() - closes, Opens() - opens - 1);
}

TEST_F(RegisteredParser, LoadsANewRgbaImageAndLeavesNothingOnFailure)
{
    IKQImage* image = nullptr;
    ASSERT_EQ(KQLoadImageFromFilename(L"/media/a/pixels.stl", &image), S_OK);
    ASSERT_NE(image, nullptr);
    GUID format{};
    LONG width = 0, height = 0;
    void* pixels = nullptr;
    EXPECT_EQ(image->GetFormat(&format), S_OK);
    EXPECT_EQ(format, MFIF_RGBA_RAW_32);
    EXPECT_EQ(image->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    ASSERT_EQ(image->GetPixels(&pixels), S_OK);
    // The image is 2 x 1 with four bytes a pixel, so byte 7 is the fourth byte of the second
    // pixel. With a single row, the stored row order cannot affect the index.
    EXPECT_EQ(static_cast<BYTE*>(pixels)[7], 128);
    // The loaded image belongs to the caller, who has to release it.
    image->Release();

    for (const wchar_t* path : {L"/media/a/unreadable.stl", L"/media/a/clip.mov", L"/media/a/frame.tga"}) {
        // The marker value 1 shows whether a failed load clears the output. It must never be
        // released or used as an object.
        image = reinterpret_cast<IKQImage*>(1);
        EXPECT_EQ(KQLoadImageFromFilename(path, &image), E_FAIL) << platform::ToUtf8(path);
        EXPECT_EQ(image, nullptr);
    }
    EXPECT_EQ(KQLoadImageFromFilename(L"/media/a/pixels.stl", nullptr), E_POINTER);
}

TEST_F(RegisteredParser, WritesFrameZeroAfterDescribingTheImage)
{
    using corbel::detail::ImageStreamFormatView;
    // Fetches a copy of the stream description the module recorded last, so it has to be called
    // after the write it is meant to check.
    const auto lastFormat = [&] {
        ImageStreamFormatView record{};
        platform::ProcAs<void (*)(ImageStreamFormatView*)>(m_module, "corbel_still_parser_last_format")(&record);
        return record;
    };
    const auto lastWritten = [&] {
        return platform::ProcAs<void* (*)()>(m_module, "corbel_still_parser_last_written")();
    };

    platform::ComPtr<IKQImage> rgba;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, rgba.put_void()), S_OK);
    ASSERT_EQ(rgba->SetAspect(8.0, 2.0), S_OK); // pixels twice as wide as high
    const int options = Options();
    ASSERT_EQ(KQWriteImageToFile(L"/media/out/frame.stl", rgba.get(), TRUE), S_OK);
    EXPECT_EQ(lastWritten(), static_cast<void*>(rgba.get()));
    EXPECT_EQ(Options(), options + 1);
    ImageStreamFormatView record = lastFormat();
    // The record carries its own size in bytes, so a change to the layout of ImageStreamFormatView
    // shows up here first.
    EXPECT_EQ(record.size, 56u);
    EXPECT_EQ(record.frames, 1);
    EXPECT_EQ(record.width, 4);
    EXPECT_EQ(record.height, 2);
    // Four components of 8 bits give 32 bits a pixel with alpha; the RGB image further down gives
    // 3 x 8 = 24 and none.
    EXPECT_EQ(record.components, 4);
    EXPECT_EQ(record.bitsPerPixel, 32);
    EXPECT_EQ(record.layout, 1u);
    EXPECT_EQ(record.hasAlpha, 1);
    EXPECT_EQ(record.frameRate, 1.0);
    // The image's aspect is 8 / 2 = 4 and its raster is 4 / 2 = 2, so each pixel is 4 / 2 = 2
    // times as wide as high.
    EXPECT_DOUBLE_EQ(record.pixelAspect, 2.0);
    EXPECT_EQ(record.writerValue, 2u);
    EXPECT_EQ(record.reserved2, 0u);

    platform::ComPtr<IKQImage> rgb;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 3, 3, VEMTUID_RGB_RAW_24, 0, rgb.put_void()), S_OK);
    ASSERT_EQ(KQWriteImageToFile(L"/media/out/frame2.stl", rgb.get(), FALSE), S_OK);
    record = lastFormat();
    EXPECT_EQ(record.components, 3);
    EXPECT_EQ(record.bitsPerPixel, 24);
    EXPECT_EQ(record.hasAlpha, 0);
    // No aspect was set on this 3 x 3 image, so its pixels are expected to be square.
    EXPECT_DOUBLE_EQ(record.pixelAspect, 1.0);

    // The parser's own failure; argument checks; an image without a size.
    EXPECT_EQ(KQWriteImageToFile(L"/media/out/unreadable.stl", rgb.get(), FALSE), E_FAIL);
    EXPECT_EQ(KQWriteImageToFile(nullptr, rgb.get(), FALSE), E_POINTER);
    EXPECT_EQ(KQWriteImageToFile(L"", rgb.get(), FALSE), E_INVALIDARG);
    // The path is valid here, so the error can come only from the null image; it differs from the
    // E_POINTER given for a null path.
    EXPECT_EQ(KQWriteImageToFile(L"/media/out/frame.stl", nullptr, FALSE), E_UNEXPECTED);
    EXPECT_TRUE(FAILED(KQWriteImageToFile(L"/media/out/frame.tga", rgb.get(), FALSE)));
    platform::ComPtr<IKQImage> empty;
    // qbILCreateImage makes the image object without allocating a raster, unlike
    // qbILCreateAndAllocImage above, so there is no size to describe to the parser.
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, empty.put_void()), S_OK);
    EXPECT_EQ(KQWriteImageToFile(L"/media/out/frame3.stl", empty.get(), FALSE), E_INVALIDARG);
}

// Bytes of display line `line`, column `x` of an RGBA image.
BYTE* RgbaPixel(IKQImage* image, LONG line, LONG x)
{
    LONG width = 0, height = 0;
    void* pixels = nullptr;
    image->GetSize(&width, &height);
    image->GetPixels(&pixels);
    const LONG stored = vemtIsFormatTopDown(MFIF_RGBA_RAW_32) ? line : height - 1 - line;
    return static_cast<BYTE*>(pixels) + (static_cast<size_t>(stored) * width + x) * 4;
}

TEST(Bitmaps, ImagesAndBitmapsKeepEveryPixelInPlace)
{
    // A 2 x 2 bitmap from top-down 32-bit rows (blue, green, red, fourth byte).
    const BYTE rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    BITMAPINFO info{};
    // The negative height marks the rows as top-down, so the first eight bytes are the top line.
    // With a positive 2 the picture would be upside down and the expectations below would not
    // hold.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const HBITMAP bitmap = CreateDIBitmap(nullptr, &info.bmiHeader, CBM_INIT, rows, &info, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);

    IKQImage* image = nullptr;
    ASSERT_EQ(KQCreateIKQImageFromBitmap(bitmap, &image), S_OK);
    ASSERT_NE(image, nullptr);
    const BYTE* topLeft = RgbaPixel(image, 0, 0);
    // Bitmap bytes run blue, green, red, so 1, 2, 3, 4 become 3, 2, 1, 4 in RGBA. The fourth byte
    // is carried over unchanged.
    EXPECT_EQ(std::vector<BYTE>(topLeft, topLeft + 4), (std::vector<BYTE>{3, 2, 1, 4}));
    const BYTE* bottomRight = RgbaPixel(image, 1, 1);
    EXPECT_EQ(std::vector<BYTE>(bottomRight, bottomRight + 4), (std::vector<BYTE>{15, 14, 13, 16}));

    // And back: the new bitmap holds the same rows.
    HBITMAP again = nullptr;
    ASSERT_EQ(KQCreateBitmapFromIKQImage(image, &again), S_OK);
    const HDC dc = CreateCompatibleDC(nullptr);
    BYTE read[16] = {};
    // GetDIBits returns the number of lines copied, here 2. Reusing the top-down header makes the
    // bytes come back in the order of the source rows, so they can be compared directly.
    ASSERT_EQ(GetDIBits(dc, again, 0, 2, read, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::vector<BYTE>(read, read + 16), std::vector<BYTE>(rows, rows + 16));
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(again));
    image->Release();
    // A successful delete shows that the conversion left the source bitmap with its owner.
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(Bitmaps, EmptyOrStaleBitmapsAndEmptyImagesFail)
{
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 0, 0, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // A bitmap of size 0 x 0 still yields a handle, so the failure expected below has to come from
    // the conversion itself.
    const HBITMAP empty = CreateDIBitmap(nullptr, &info.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
    ASSERT_NE(empty, nullptr);
    IKQImage* image = reinterpret_cast<IKQImage*>(1);
    EXPECT_EQ(KQCreateIKQImageFromBitmap(empty, &image), E_FAIL);
    EXPECT_EQ(image, nullptr);
    ASSERT_TRUE(DeleteObject(empty));
    EXPECT_EQ(KQCreateIKQImageFromBitmap(empty, &image), E_FAIL); // no longer a bitmap
    EXPECT_EQ(KQCreateIKQImageFromBitmap(nullptr, &image), E_POINTER);

    platform::ComPtr<IKQImage> sizeless;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, sizeless.put_void()), S_OK);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    EXPECT_EQ(KQCreateBitmapFromIKQImage(sizeless.get(), &bitmap), E_FAIL);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(KQCreateBitmapFromIKQImage(nullptr, &bitmap), E_POINTER);
}

TEST(ImageFiles, ArgumentsAndChooserWithoutAUser)
{
    // All three calls pass a null image, so the results show the order of the checks: null path,
    // then empty path, and only then the image.
    EXPECT_EQ(KQLoadImageInPlaceFromFilename(nullptr, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(KQLoadImageInPlaceFromFilename(L"", nullptr, FALSE), E_INVALIDARG);
    EXPECT_EQ(KQLoadImageInPlaceFromFilename(L"/a.dpx", nullptr, FALSE), E_UNEXPECTED);
    wchar_t path[16] = L"old";
    EXPECT_EQ(KQGetImageFileName(path, 0), E_INVALIDARG);
    EXPECT_EQ(KQGetImageFileName(nullptr, 16), E_UNEXPECTED);
    // With nobody to choose a file the call gives S_FALSE, which passes SUCCEEDED, and empties the
    // buffer. Callers have to test for S_OK before using the path.
    EXPECT_EQ(KQGetImageFileName(path, 16), S_FALSE);
    EXPECT_STREQ(path, L"");
}

// A current-properties manager holding its values in memory.
class MemoryProperties final : public corbel_test::FakeGeneric<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    // The map owns its variants, and a std::map does not free the strings or arrays inside them,
    // so each one is cleared by hand.
    ~MemoryProperties() override
    {
        for (auto& [name, value] : m_values)
            VariantClear(&value);
    }
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override
    {
        // Records a test failure but still stores the value, so the rest of the test runs on as
        // usual.
        ADD_FAILURE() << "parser-interface values are never saved with the project";
        return SetRuntimeValue(name, value);
    }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        // VariantCopy clears its target first, so the caller's possibly uninitialised variant must
        // be made empty beforehand. A missing name leaves it empty and gives S_FALSE.
        VariantInit(value);
        auto it = m_values.find(name);
        return it == m_values.end() ? S_FALSE : VariantCopy(value, &it->second);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return m_values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override
    {
        // A name not seen before gets a zeroed variant, which is VT_EMPTY, so clearing it is valid
        // on the first store as well.
        VARIANT& slot = m_values[name];
        VariantClear(&slot);
        return VariantCopy(&slot, value);
    }

private:
    std::map<std::wstring, VARIANT> m_values;
};

class ParserUI : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        auto* cpm = new MemoryProperties;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKqCurrentProperties*>(cpm)), S_OK);
        // The registration keeps the manager alive from here on, so the test gives up its own
        // reference.
        cpm->Release();
    }
    std::string Hidden(HRESULT expected = S_OK)
    {
        // Starting from a null block makes the call allocate one, which the caller then frees.
        // When nothing is returned the result is an empty string, and CoTaskMemFree accepts null.
        void* block = nullptr;
        long size = 0;
        EXPECT_EQ(KQGetHiddenParserSettings(&block, &size), expected);
        std::string out(static_cast<const char*>(block ? block : ""), block ? size : 0);
        CoTaskMemFree(block);
        return out;
    }
    void Store(const std::string& bytes, HRESULT expected = S_OK)
    {
        // The setter is given a writable pointer, so it gets a copy and the caller's constant
        // string stays untouched.
        std::string copy = bytes;
        EXPECT_EQ(KQSetHiddenParserSettings(copy.data(), static_cast<long>(copy.size())), expected);
    }
};

TEST(ParserUIWithoutManager, StoresNothingAndShowsNothing)
{
    KQTermGenericObjects();
    EXPECT_EQ(KQSetShowParserUI(1), E_UNEXPECTED);
    EXPECT_FALSE(KQShowParserUI());
    void* block = nullptr;
    long size = 0;
    EXPECT_EQ(KQGetHiddenParserSettings(&block, &size), S_FALSE);
    EXPECT_EQ(block, nullptr);
}

TEST_F(ParserUI, HiddenSettingsOnlyInHiddenMode)
{
    // Without a user interface the unset mode is hidden.
    EXPECT_FALSE(KQShowParserUI());
    Hidden(S_FALSE);
    Store("first settings");
    EXPECT_EQ(Hidden(), "first settings");
    // A second, shorter block replaces the first whole.
    Store("second");
    EXPECT_EQ(Hidden(), "second");

    // The caller's block is kept when it is large enough.
    void* block = CoTaskMemAlloc(64);
    void* const original = block;
    // On entry the size is the capacity of the block, and on return it is the number of bytes
    // used: 64 goes in, 6 comes out for "second".
    long size = 64;
    ASSERT_EQ(KQGetHiddenParserSettings(&block, &size), S_OK);
    EXPECT_EQ(block, original);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::memcmp(block, "second", 6), 0);
    CoTaskMemFree(block);

    // Outside mode 0 both storing and reading give S_FALSE and change nothing, which is why
    // "second" is still there once mode 0 returns.
    for (long mode : {1L, 2L, 3L}) {
        ASSERT_EQ(KQSetShowParserUI(mode), S_OK);
        EXPECT_FALSE(KQShowParserUI()) << mode;
        Store("other", S_FALSE);
        Hidden(S_FALSE);
    }
    ASSERT_EQ(KQSetShowParserUI(0), S_OK);
    EXPECT_EQ(Hidden(), "second");
    EXPECT_EQ(KQSetShowParserUI(4), E_INVALIDARG);
    // A null block with a positive size is a pointer error, but a negative size is reported first,
    // even though the block is null there too.
    EXPECT_EQ(KQSetHiddenParserSettings(nullptr, 3), E_POINTER);
    EXPECT_EQ(KQSetHiddenParserSettings(nullptr, -1), E_INVALIDARG);
}

TEST_F(ParserUI, RelinkQuestionWithoutAUserDeclines)
{
    ASSERT_EQ(KQSetShowParserUI(0), S_OK);
    Store("kept");
    // Mode 1: nothing asked, nothing changed.
    ASSERT_EQ(KQSetShowParserUI(1), S_OK);
    KQInspectOnRelinkUI();
    ASSERT_EQ(KQSetShowParserUI(0), S_OK);
    EXPECT_EQ(Hidden(), "kept");

    // Mode 2: the settings go and the unanswerable question counts as No.
    ASSERT_EQ(KQSetShowParserUI(2), S_OK);
    KQInspectOnRelinkUI();
    // S_FALSE shows that the mode is not 0 after the question, so the test has to switch back to
    // mode 0 before it can look at the settings.
    ASSERT_EQ(KQSetHiddenParserSettings(nullptr, 0), S_FALSE); // mode 3 now
    ASSERT_EQ(KQSetShowParserUI(0), S_OK);
    EXPECT_EQ(Hidden(S_FALSE), "");
}

TEST_F(ParserUI, BracketsNestAndStartHiddenWithoutAUser)
{
    ASSERT_EQ(KQSetShowParserUI(1), S_OK);
    Store("stale", S_FALSE);
    ASSERT_EQ(KQInitParserUI(TRUE), S_OK);
    // No user to ask: hidden, with the settings cleared.
    EXPECT_EQ(Hidden(S_FALSE), "");
    Store("batch");
    // A nested start gives S_FALSE and keeps the settings. Only the end that matches the outermost
    // start clears them, and one end too many gives S_FALSE.
    EXPECT_EQ(KQInitParserUI(FALSE), S_FALSE);
    EXPECT_EQ(KQTermParserUI(), S_OK);
    EXPECT_EQ(Hidden(), "batch");
    EXPECT_EQ(KQTermParserUI(), S_OK);
    EXPECT_EQ(Hidden(S_FALSE), "");
    EXPECT_EQ(KQTermParserUI(), S_FALSE);
}

} // namespace
