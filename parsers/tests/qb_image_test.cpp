/*
 * Tests the in-memory images and the format-independent part of the image files. Pixels go in at
 * one sample size or channel order and are read at another, or straight from the buffer, to pin
 * down conversion, layout, ownership and clipping. The copy tests use a picture whose blue value
 * tells where a pixel came from. The file tests run on RowLog, a format that records row numbers
 * instead of coding pixels; its header must be read before whole images are moved, because that
 * sets the size they are compared with.
 */
#include "imagefile/qb_image.h"

#include <tovaline_testing/temp_folder.h>

#include <platform/text.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

namespace {

using namespace harlen::imagefile;

TEST(QBMemoryImage, SampleSizesConvertAndFloatsClamp)
{
    QB_ImageRGBA8 eight(2, 1);
    eight.SetPixel8(0, 0, 0x80, 0, 0xFF, 0x01);
    std::uint16_t r16 = 0, b16 = 0, a16 = 0;
    eight.GetPixel16(0, 0, &r16, nullptr, &b16, &a16);
    // Widening repeats the byte in both halves, so 0xFF becomes 0xFFFF and full scale stays full
    // scale. Channels passed as null are skipped.
    EXPECT_EQ(r16, 0x8080);
    EXPECT_EQ(b16, 0xFFFF);
    EXPECT_EQ(a16, 0x0101);
    float b = 0;
    eight.GetPixelFloat(0, 0, nullptr, nullptr, &b, nullptr);
    EXPECT_FLOAT_EQ(b, 1.0f);
    eight.SetPixel16(1, 0, 0x80FF, 0x00FF, 0xFF00, 0xFFFF);
    const auto* bytes = static_cast<const std::uint8_t*>(eight.GetData());
    // Narrowing keeps the high byte and does not round: 0x80FF gives 0x80 and 0x00FF gives 0. Byte
    // 4 is the start of the second pixel.
    EXPECT_EQ(bytes[4], 0x80);
    EXPECT_EQ(bytes[5], 0x00);
    EXPECT_EQ(bytes[6], 0xFF);
    EXPECT_EQ(bytes[7], 0xFF);

    // Floats outside 0 to 1 clamp instead of wrapping to their low bits.
    const struct {
        // Values in range are scaled and cut off, not rounded: 0.5 * 255 = 127.5 gives 127, and
        // 0.5 * 65535 = 32767.5 gives 32767. NaN becomes 0.
        float f;
        std::uint8_t eight;
        std::uint16_t sixteen;
    } floats[] = {{1.5f, 0xFF, 0xFFFF},
                  {-0.1f, 0x00, 0x0000},
                  {0.5f, 127, 32767},
                  {1.0f, 0xFF, 0xFFFF},
                  {std::numeric_limits<float>::quiet_NaN(), 0, 0},
                  {std::numeric_limits<float>::infinity(), 0xFF, 0xFFFF}};
    QB_ImageRGBA16 sixteen(1, 1);
    for (const auto& c : floats) {
        eight.SetPixelFloat(0, 0, c.f, c.f, c.f, c.f);
        // The start value 1 is in none of the expected results, so a read that wrote nothing would
        // show.
        std::uint8_t r = 1;
        eight.GetPixel8(0, 0, &r, nullptr, nullptr, nullptr);
        EXPECT_EQ(r, c.eight) << c.f;
        sixteen.SetPixelFloat(0, 0, c.f, 0, 0, 0);
        std::uint16_t r2 = 1;
        sixteen.GetPixel16(0, 0, &r2, nullptr, nullptr, nullptr);
        EXPECT_EQ(r2, c.sixteen) << c.f;
    }
    sixteen.SetPixel8(0, 0, 0x80, 0, 0, 0);
    std::uint8_t r8 = 0;
    std::uint16_t r = 0;
    sixteen.GetPixel16(0, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 0x8080);
    sixteen.SetPixel16(0, 0, 0x80FF, 0, 0, 0);
    sixteen.GetPixel8(0, 0, &r8, nullptr, nullptr, nullptr);
    EXPECT_EQ(r8, 0x80);
    EXPECT_EQ(sixteen.GetBitsPerChannel(), 16);
    EXPECT_EQ(sixteen.GetBytesPerChannel(), 2);
}

TEST(QBMemoryImage, ByteOrderAndPixelPlaces)
{
    QB_ImageRGBA8 rgba(3, 2);
    QB_ImageABGR abgr(3, 2);
    EXPECT_EQ(rgba.GetColourModel(), kQBRGBA);
    EXPECT_EQ(abgr.GetColourModel(), kQBABGR);
    EXPECT_EQ(abgr.GetChannels(), 4);
    rgba.SetPixel8(2, 1, 1, 2, 3, 4);
    abgr.SetPixel8(2, 1, 1, 2, 3, 4);
    // Pixel (x, y) is element x + y x width.
    const auto* a = static_cast<const std::uint8_t*>(rgba.GetData()) + 4 * 5;
    // Pixel (2, 1) of a 3-wide image is element 2 + 1 * 3 = 5, at four bytes per element.
    const auto* b = static_cast<const std::uint8_t*>(abgr.GetData()) + 4 * 5;
    EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{1, 2, 3, 4}));
    // ABGR differs in memory only: the setters and getters take red, green, blue, alpha for both
    // classes, as the read below shows.
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{4, 3, 2, 1}));
    std::uint8_t r = 0, g = 0, bl = 0, al = 0;
    abgr.GetPixel8(2, 1, &r, &g, &bl, &al);
    EXPECT_EQ((std::vector<int>{r, g, bl, al}), (std::vector<int>{1, 2, 3, 4}));

    QB_ImageRGBA16 sixteen(2, 2);
    sixteen.SetPixel16(1, 1, 10, 20, 30, 40);
    const auto* s = static_cast<const std::uint16_t*>(sixteen.GetData()) + 4 * 3;
    EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{10, 20, 30, 40}));

    float luminance = 0;
    rgba.SetPixel8(0, 0, 255, 0, 0, 0);
    rgba.GetLuminance(0, 0, &luminance);
    // Red at full scale contributes 0.3. The pixel's alpha is 0, so alpha does not scale the
    // luminance.
    EXPECT_NEAR(luminance, 0.3f, 1e-6);
}

TEST(QBMemoryImage, SetPixelBySampleSizeTakesMissingAlphaAsOpaque)
{
    QB_ImageRGBA8 eight(1, 1);
    const std::uint8_t r = 10, g = 20, b = 30;
    // The last argument is the sample size in bytes and tells how the pointers are read: 1 for
    // bytes, 2 for 16-bit values, 4 for floats. It must match the type pointed to.
    eight.SetPixel(0, 0, &r, &g, &b, nullptr, 1);
    std::uint8_t out[4] = {};
    eight.GetPixel(0, 0, &out[0], &out[1], &out[2], &out[3], 1);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{10, 20, 30, 255}));
    // Sample size 3 means nothing: the pixel stays as it is, and a read of it gives nothing.
    const std::uint8_t other = 99;
    eight.SetPixel(0, 0, &other, &other, &other, &other, 3);
    std::uint8_t untouched[4] = {7, 7, 7, 7};
    eight.GetPixel(0, 0, &untouched[0], &untouched[1], &untouched[2], &untouched[3], 3);
    EXPECT_EQ((std::vector<int>(untouched, untouched + 4)), (std::vector<int>{7, 7, 7, 7}));
    eight.GetPixel(0, 0, &out[0], &out[1], &out[2], &out[3], 1);
    EXPECT_EQ(out[0], 10);

    QB_ImageRGBA16 sixteen(1, 1);
    const std::uint16_t g16 = 1000;
    sixteen.SetPixel(0, 0, nullptr, &g16, nullptr, nullptr, 2);
    std::uint16_t o16[4] = {1, 1, 1, 1};
    sixteen.GetPixel(0, 0, &o16[0], &o16[1], &o16[2], &o16[3], 2);
    // A missing colour is written as 0, not left as it was, while a missing alpha becomes opaque.
    EXPECT_EQ((std::vector<int>(o16, o16 + 4)), (std::vector<int>{0, 1000, 0, 65535}));
    const float half = 0.5f;
    sixteen.SetPixel(0, 0, &half, nullptr, nullptr, nullptr, 4);
    float of[4] = {};
    sixteen.GetPixel(0, 0, &of[0], &of[1], &of[2], &of[3], 4);
    // 0.5 is stored as 32767 of 65535 and comes back as about 0.49999, hence the tolerance.
    EXPECT_NEAR(of[0], 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(of[3], 1.0f);
    // SetGrey takes no alpha and leaves the pixel opaque; before this call green was 0.
    sixteen.SetGrey(0, 0, 0.25f);
    sixteen.GetPixel(0, 0, &of[0], &of[1], &of[2], &of[3], 4);
    EXPECT_NEAR(of[1], 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(of[3], 1.0f);
}

TEST(QBMemoryImage, BuffersOwnedBorrowedAndRefused)
{
    std::vector<std::uint8_t> caller(2 * 2 * 4, 0xAB);
    // The image uses the caller's memory directly, so the vector has to hold width * height * 4
    // bytes and outlive this use.
    QB_ImageRGBA8 wrapped(2, 2, caller.data());
    EXPECT_EQ(wrapped.GetData(), caller.data());
    wrapped.SetPixel8(1, 1, 1, 2, 3, 4);
    // Pixel (1, 1) is element 3, and its red sample is byte 3 * 4 = 12 of the caller's own buffer.
    EXPECT_EQ(caller[12], 1);
    // A borrowed buffer is dropped, never freed or resized; the size stays.
    wrapped.Resize(8, 8);
    EXPECT_EQ(wrapped.GetData(), nullptr);
    EXPECT_EQ(wrapped.GetWidth(), 2);
    EXPECT_EQ(wrapped.GetHeight(), 2);
    EXPECT_EQ(caller[0], 0xAB);
    EXPECT_EQ(caller[12], 1);

    QB_ImageRGBA8 owned(2, 2);
    ASSERT_NE(owned.GetData(), nullptr);
    owned.SetPixel8(0, 0, 5, 6, 7, 8);
    EXPECT_TRUE(owned.Resize(4, 3));
    EXPECT_EQ(owned.GetWidth(), 4);
    EXPECT_EQ(owned.GetHeight(), 3);
    owned.SetPixel8(3, 2, 1, 1, 1, 1); // the last pixel of the new size
    std::uint8_t r = 0;
    owned.GetPixel8(0, 0, &r, nullptr, nullptr, nullptr);
    // Resizing an owned buffer keeps its leading bytes. Pixel (0, 0) is element 0 at any width, so
    // it is the one that can be checked after the width changed.
    EXPECT_EQ(r, 5);
    // An empty size is a successful resize that leaves no buffer, so a true result does not
    // promise that GetData is non-null.
    EXPECT_TRUE(owned.Resize(0, 3));
    EXPECT_EQ(owned.GetData(), nullptr);

    // Constructors have no result to return, so a null buffer is how a refused size shows. 2^30 x
    // 2^30 pixels at four bytes each would be 2^62 bytes.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {5, -1}, {1 << 30, 1 << 30}}) {
        QB_ImageRGBA8 eight(w, h);
        EXPECT_EQ(eight.GetData(), nullptr) << w << " x " << h;
        QB_ImageRGBA16 sixteen(w, h);
        EXPECT_EQ(sixteen.GetData(), nullptr) << w << " x " << h;
    }
    QB_ImageRGBA16 huge(4, 4);
    // At eight bytes per pixel this size needs more than 2^64 bytes, so the product does not fit a
    // 64-bit count. The failed resize also gives up the old 4 x 4 buffer.
    EXPECT_FALSE(huge.Resize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
    EXPECT_EQ(huge.GetData(), nullptr);
}

// A 4 x 4 image whose pixel (x, y) is (x, y, 10x + y, 255).
void Fill(QB_ImageMem& image)
{
    // Blue is different at each place, (1, 2) giving 12 and (2, 1) giving 21, so swapped
    // coordinates are noticed. Its largest value is 33, well within a byte.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            image.SetPixel8(x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                            static_cast<std::uint8_t>(10 * x + y), 255);
}

int Blue(QB_ImageMem& image, int x, int y)
{
    // Reading through GetPixel8 gives the same number for any image class, so copies between
    // classes can be compared.
    std::uint8_t b = 0;
    image.GetPixel8(x, y, nullptr, nullptr, &b, nullptr);
    return b;
}

TEST(QBMemoryImage, RegionCopiesClipToThisImage)
{
    QB_ImageRGBA8 source(4, 4);
    Fill(source);
    QB_ImageRGBA16 destination(4, 4);
    // The first four numbers are the rectangle in the source and the last two the corner in the
    // destination. Regions are converted between classes, here from 8 to 16 bits.
    EXPECT_TRUE(source.CopyRegionTo(1, 1, 2, 2, destination, 0, 0));
    EXPECT_EQ(Blue(destination, 0, 0), 11);
    EXPECT_EQ(Blue(destination, 1, 1), 22);
    // 4 x 4 from (2, 2) is cut to 2 x 2; the cut part is still copied.
    QB_ImageABGR other(4, 4);
    // False means that something was cut, not that nothing was copied. Source pixels (2, 2) to (3,
    // 3) land at (1, 1) to (2, 2), and (3, 3) of the destination stays 0.
    EXPECT_FALSE(source.CopyRegionTo(2, 2, 4, 4, other, 1, 1));
    EXPECT_EQ(Blue(other, 1, 1), 22);
    EXPECT_EQ(Blue(other, 2, 2), 33);
    EXPECT_EQ(Blue(other, 3, 3), 0);
    // From: clipped against this (the destination) image.
    QB_ImageRGBA8 into(3, 3);
    // Here the rectangle belongs to the destination: two columns from x = 2 in a 3-wide image
    // leave one, which takes source pixel (3, 3).
    EXPECT_FALSE(into.CopyRegionFrom(2, 0, 2, 1, source, 3, 3));
    EXPECT_EQ(Blue(into, 2, 0), 33);
    EXPECT_TRUE(destination.CopyRegionFrom(0, 3, 1, 1, source, 3, 0));
    EXPECT_EQ(Blue(destination, 0, 3), 30);
}

TEST(QBMemoryImage, BlockCopiesMoveRowsOfTheBlocksWidth)
{
    QB_ImageRGBA8 image(4, 4);
    Fill(image);
    // A block of 6 pixels, read as rows of 2.
    QB_ImageRGBA8 block(3, 2);
    // The six pixels are packed in the order 11, 21, 12, 22, 13, 23 without regard to the block
    // image's own width of 3.
    EXPECT_TRUE(image.CopyBlockOut(1, 1, 2, 3, block, 0, 0));
    EXPECT_EQ(Blue(block, 0, 0), 11); // element 0
    EXPECT_EQ(Blue(block, 1, 0), 21); // element 1
    EXPECT_EQ(Blue(block, 2, 0), 12); // element 2: the second row
    EXPECT_EQ(Blue(block, 2, 1), 23); // element 5
    QB_ImageRGBA8 back(4, 4);
    EXPECT_TRUE(back.CopyBlockIn(0, 0, 2, 3, block, 0, 0));
    EXPECT_EQ(Blue(back, 1, 2), 23);
    // Clipped to this image: false, but the fitting part moves.
    QB_ImageRGBA8 narrow(3, 3);
    EXPECT_FALSE(narrow.CopyBlockIn(2, 1, 2, 3, block, 0, 0));
    EXPECT_EQ(Blue(narrow, 2, 1), 11);
    // Clipping leaves one column of two rows, but the block is still stepped by the asked width of
    // 2. The second row therefore starts at element 2, which is 12; stepping by the clipped width
    // would give 21.
    EXPECT_EQ(Blue(narrow, 2, 2), 12);
    // Another class, or rows beyond the block's buffer: nothing moves.
    QB_ImageABGR abgr(4, 4);
    EXPECT_FALSE(abgr.CopyBlockIn(0, 0, 2, 2, block, 0, 0));
    EXPECT_EQ(Blue(abgr, 0, 0), 0);
    // Starting at element 1, six pixels would end at element 7 of a buffer of 6. Unlike clipping
    // against this image, this moves nothing.
    EXPECT_FALSE(back.CopyBlockIn(0, 0, 2, 3, block, 1, 0));
}

// A file format that records the rows asked of it.
class RowLog : public QB_ImageFile {
public:
    explicit RowLog(int rowOrder) { m_rowOrder = rowOrder; }
    bool ReadHeader() override
    {
        // The size is made up here and no stream is read, so the row tests work without opening a
        // file.
        m_width = 4;
        m_height = 3;
        return true;
    }
    bool WriteHeader() override { return true; }
    FILE* Stream() const { return m_stream; }
    bool ReadRow(QB_ImageMem& image, int row) override
    {
        // The row is logged before it can fail or throw, so the list includes the row that ended
        // the pass.
        rows.push_back(row);
        if (row == throwAt)
            throw std::bad_alloc();
        image.SetPixel8(0, row, static_cast<std::uint8_t>(row), 0, 0, 0);
        return row != failAt;
    }
    bool WriteRow(QB_ImageMem&, int row) override
    {
        rows.push_back(row);
        return row != failAt;
    }

    std::vector<int> rows;
    // Row numbers start at 0, so -1 switches the failure off.
    int failAt = -1;
    int throwAt = -1;
};

TEST(QBImageFile, WholeImagesGoRowByRowInTheFilesOrder)
{
    QB_ImageRGBA8 image(4, 3);
    RowLog bottomFirst(kQBBottomRowFirst);
    ASSERT_TRUE(bottomFirst.ReadHeader());
    EXPECT_TRUE(bottomFirst.ReadImage(image));
    EXPECT_EQ(bottomFirst.rows, (std::vector<int>{0, 1, 2}));
    RowLog topFirst(kQBTopRowFirst);
    topFirst.ReadHeader();
    EXPECT_TRUE(topFirst.WriteImage(image));
    // Image row 0 is the bottom one, so a file that stores the top row first is handed rows 2, 1,
    // 0.
    EXPECT_EQ(topFirst.rows, (std::vector<int>{2, 1, 0}));

    RowLog failing(kQBTopRowFirst);
    failing.ReadHeader();
    failing.failAt = 1;
    EXPECT_FALSE(failing.ReadImage(image));
    // The pass stops at the first failing row: row 0 is not asked for after row 1 fails.
    EXPECT_EQ(failing.rows, (std::vector<int>{2, 1}));
    RowLog throwing(kQBBottomRowFirst);
    throwing.ReadHeader();
    throwing.throwAt = 0;
    // An exception from a row, here bad_alloc, must come back as false and not leave ReadImage.
    EXPECT_FALSE(throwing.ReadImage(image));

    // An image of another size, or without a buffer, is refused before any row.
    RowLog refused(kQBBottomRowFirst);
    refused.ReadHeader();
    QB_ImageRGBA8 narrower(3, 3);
    EXPECT_FALSE(refused.ReadImage(narrower));
    EXPECT_FALSE(refused.WriteImage(narrower));
    // A null buffer given explicitly counts as borrowed, so the image has the right size but no
    // memory. This reaches the buffer check and not the size check.
    QB_ImageRGBA8 dropped(4, 3, nullptr);
    EXPECT_FALSE(refused.ReadImage(dropped));
    EXPECT_TRUE(refused.rows.empty());
}

TEST(QBImageFile, BaseAnswersImagesAndStreams)
{
    RowLog file(kQBBottomRowFirst);
    EXPECT_EQ(file.GetImageCount(), 1);
    // Images are numbered from 0, so with a count of 1 index 0 is the only valid one; raising the
    // count to 3 makes 2 valid.
    EXPECT_FALSE(file.SelectImage(1));
    EXPECT_FALSE(file.SelectImage(-1));
    EXPECT_TRUE(file.SelectImage(0));
    file.SetImageCount(3);
    EXPECT_TRUE(file.SelectImage(2));
    EXPECT_EQ(file.GetCurrentImage(), 2);
    EXPECT_EQ(file.GetQuality(), 1);
    EXPECT_EQ(file.GetPixelAspect(), -1.0);
    EXPECT_EQ(file.GetPaletteCount(), 0);
    EXPECT_EQ(file.GetCompression(), kQBNoCompression);
    EXPECT_EQ(file.GetChannels(), 3);
    EXPECT_EQ(file.GetBitsPerChannel(), 8);
    EXPECT_EQ(file.GetColourModel(), kQBRGB);
    // Bytes and bits per channel describe the same setting, so two bytes read back as 16 bits.
    EXPECT_TRUE(file.SetBytesPerChannel(2));
    EXPECT_EQ(file.GetBitsPerChannel(), 16);
    EXPECT_EQ(file.GetPathName(), nullptr);

    const auto folder = tovaline_test::MakeTempFolder("qb_image_file");
    const std::wstring path = platform::FromUtf8((folder / "frame.bin").string());
    EXPECT_FALSE(file.Open(path.c_str(), L"rb"));
    ASSERT_TRUE(file.Open(path.c_str(), L"wb"));
    EXPECT_STREQ(file.GetPathName(), path.c_str());
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(std::filesystem::exists(folder / "frame.bin"));
    // A file written takes its name only when closed whole: a link laid under the name is
    // replaced, never written through, and a file not closed leaves nothing.
    std::ofstream(folder / "sentinel") << "keep";
    std::filesystem::create_symlink(folder / "sentinel", folder / "linked.bin");
    ASSERT_TRUE(file.Open(platform::FromUtf8((folder / "linked.bin").string()).c_str(), L"wb"));
    ASSERT_EQ(std::fputs("image", file.Stream()), 1);
    // The link is still in place after data was written, because the name is taken over at Close
    // and not at Open.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "linked.bin"));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "linked.bin"));
    // Five bytes are the new file's "image", and four are the untouched "keep" in the link's
    // target.
    EXPECT_EQ(std::filesystem::file_size(folder / "linked.bin"), 5u);
    EXPECT_EQ(std::filesystem::file_size(folder / "sentinel"), 4u);
    ASSERT_TRUE(file.Open(platform::FromUtf8((folder / "left.bin").string()).c_str(), L"wb"));
    // Opening another file gives up the one being written, even though the new open fails, so
    // left.bin does not appear.
    EXPECT_FALSE(file.Open(platform::FromUtf8((folder / "none.bin").string()).c_str(), L"rb"));
    EXPECT_FALSE(std::filesystem::exists(folder / "left.bin"));
    EXPECT_FALSE(file.Open(nullptr, L"rb"));
    file.SetPathName(nullptr);
    EXPECT_EQ(file.GetPathName(), nullptr);
    // An attached stream is closed with the object.
    FILE* stream = std::fopen((folder / "frame.bin").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(file.Attach(stream, nullptr));
    // The test does not close the stream itself, as the object owns it after Attach. It is still
    // open when the folder is removed, which POSIX systems allow.
    std::filesystem::remove_all(folder);
}

} // namespace
