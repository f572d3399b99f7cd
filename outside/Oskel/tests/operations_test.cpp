/*
 * Runs the image operations on small pictures of known bytes and compares chosen pixels, or the
 * whole buffer, with values worked out by hand. An operation object is given its inputs, output
 * and settings first and then executed; in these tests 1 means done and -1 refused, while the free
 * functions answer with HRESULTs. Mono and Filled make the pictures, At, TopAt and BytesOf read
 * them back. Several operations write into one of their own inputs, and some objects are executed
 * again with one setting changed, so the order of the steps inside a test matters.
 */
#include <oskel/operations.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Gives a one-byte-per-pixel picture with every pixel at the same value. It checks with EXPECT
// because the ASSERT macros need a function that returns void.
platform::ComPtr<IKQImage> Mono(LONG w, LONG h, BYTE value)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_MONO_RAW_8, 0, image.put_void()), S_OK);
    void* p = nullptr;
    image->GetPixels(&p);
    // Rows are taken as exactly w bytes long, without padding, which At relies on too. The cast
    // comes first so that the product is formed in std::size_t and not in LONG.
    std::memset(p, value, static_cast<std::size_t>(w) * h);
    return image;
}

// Reads by stored row, row 0 being the first in memory. The caller passes the picture's true
// width, since it serves as the row stride, and nothing checks the bounds: width 6, x 4, row 4
// reads byte 28.
BYTE At(IKQImage* image, LONG w, LONG x, LONG row)
{
    void* p = nullptr;
    image->GetPixels(&p);
    return static_cast<BYTE*>(p)[row * w + x];
}

TEST(CopyOverImg, ReplacesTheCoveredRectangleFromTheBottomLeftAndDropsTheRest)
{
    auto frame = Mono(6, 5, 10);
    auto patch = Mono(3, 2, 200);
    qbILCopyOverImg op;
    op.SetInputA(frame.get());
    op.SetInputB(patch.get());
    op.SetOutput(frame.get());
    op.SetDominantInput(frame.get());
    op.SetProcessingMode(15);
    // The 3 x 2 patch would cover columns 4 to 6 and rows 4 to 5 of the 6 x 5 frame. Column 6 and
    // row 5 do not exist, so only (4, 4) and (5, 4) change.
    op.SetInputBOffset(qbILVector2l{4, 4});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(At(frame.get(), 6, 4, 4), 200);
    EXPECT_EQ(At(frame.get(), 6, 5, 4), 200);
    EXPECT_EQ(At(frame.get(), 6, 3, 4), 10);
    EXPECT_EQ(At(frame.get(), 6, 4, 3), 10);
    // A negative offset cuts the patch at its other end: its column 2 and row 1 land on (0, 0),
    // and the rest falls outside. The frame still holds the first copy, which lies too far off to
    // disturb these probes.
    op.SetInputBOffset(qbILVector2l{-2, -1});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(At(frame.get(), 6, 0, 0), 200);
    EXPECT_EQ(At(frame.get(), 6, 1, 0), 10);
    EXPECT_EQ(At(frame.get(), 6, 0, 1), 10);
    qbILCopyOverImg empty;
    EXPECT_EQ(empty.Execute(), -1);
}

TEST(CloneImageNoData, KeepsFormatAndSizeWithoutPixels)
{
    auto source = Mono(7, 3, 1);
    platform::ComPtr<IKQImage> clone;
    ASSERT_EQ(qbILCloneImageNoData(source.get(), IID_IKQImage, clone.put_void()), S_OK);
    GUID format{};
    LONG w = 0, h = 0;
    clone->GetFormat(&format);
    clone->GetSize(&w, &h);
    EXPECT_EQ(format, MFIF_MONO_RAW_8);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    // Starts as a non-null value, so the null seen afterwards must have been written by GetPixels.
    void* p = reinterpret_cast<void*>(1);
    clone->GetPixels(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(qbILCloneImageNoData(nullptr, IID_IKQImage, clone.put_void()), E_INVALIDARG);
}

} // namespace

namespace {

// Value of the mono pixel (x, y counted from the picture's top-left).
BYTE TopAt(IKQImage* image, LONG x, LONG y)
{
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    // Mono pictures store the bottom line first, so the line is mirrored: in a picture 4 high, y 0
    // is stored row 3.
    return At(image, w, x, h - 1 - y);
}

// The first four coefficients are horizontal scale, horizontal offset, vertical scale and vertical
// offset. With {0.5, 0, 1, 0} the 8 input columns shrink into columns 0 to 3, so the probe at
// column 3 sees 200 and the one at column 4 sees 0.
TEST(PanZoomTransform, ScalesAndPlacesFromTheBottomLeftIntoAnEmptyCopy)
{
    auto input = Mono(8, 4, 200);
    struct Case {
        // The cases spell out four values; aggregate initialisation sets the other five to zero.
        double coefficients[9];
        // Probes from the top-left: (x, y, expected).
        std::vector<std::array<LONG, 3>> probes;
    };
    const Case cases[] = {
        // Left half at half width.
        {{0.5, 0, 1, 0}, {{{1, 1, 200}}, {{3, 3, 200}}, {{4, 1, 0}}, {{7, 3, 0}}}},
        // Full width at half height in the upper half (offset measured from the bottom).
        {{1, 0, 0.5, 2}, {{{3, 0, 200}}, {{3, 1, 200}}, {{3, 2, 0}}, {{3, 3, 0}}}},
        // Moved right past the edge: the rest is dropped.
        {{1, 6, 1, 0}, {{{5, 1, 0}}, {{6, 1, 200}}, {{7, 3, 200}}}},
    };
    for (const Case& c : cases) {
        platform::ComPtr<IKQImage> output;
        // The output starts with a format and a size but no pixels. Execute has to supply the
        // memory, and the probes beside the placed picture expect it to read 0 there.
        ASSERT_EQ(qbILCloneImageNoData(input.get(), IID_IKQImage, output.put_void()), S_OK);
        qbILPanZoomTransform op;
        op.SetInput(input.get());
        op.SetOutput(output.get());
        op.SetCoefficients(c.coefficients);
        op.SetProcessingMode(15);
        ASSERT_EQ(op.Execute(), 1);
        for (const auto& p : c.probes)
            EXPECT_NEAR(TopAt(output.get(), p[0], p[1]), p[2], 2) << c.coefficients[0] << " at " << p[0] << "," << p[1];
    }
    qbILPanZoomTransform refused;
    auto output = Mono(8, 4, 0);
    refused.SetInput(input.get());
    refused.SetOutput(output.get());
    // Both images are present here, so the horizontal scale of 0 is what gets refused. The object
    // after it has no images at all.
    refused.SetCoefficients({0, 0, 1, 0});
    EXPECT_EQ(refused.Execute(), -1);
    qbILPanZoomTransform empty;
    EXPECT_EQ(empty.Execute(), -1);
}

TEST(PanZoomTransform, WritesOnlyInsideTheRegionOfInterest)
{
    auto input = Mono(8, 4, 200);
    // Filled with 7, a value the input lacks, so that an untouched pixel can be told from a
    // written one.
    auto output = Mono(8, 4, 7);
    qbILPanZoomTransform op;
    op.SetInput(input.get());
    op.SetOutput(output.get());
    op.SetRegionOfInterest(qbILBox{0, 0, 4, 4});
    // Moves the region's columns 0 to 3 onto output columns 2 to 5. The probes sit on both sides
    // of each edge: 1 and 6 keep 7, 2 and 5 become 200.
    op.SetOffset(qbILVector2l{2, 0});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(TopAt(output.get(), 1, 1), 7);
    EXPECT_EQ(TopAt(output.get(), 2, 1), 200);
    EXPECT_EQ(TopAt(output.get(), 5, 3), 200);
    EXPECT_EQ(TopAt(output.get(), 6, 3), 7);
}

TEST(DyaPanZoomTransform, PlacesInputBOverInputA)
{
    auto a = Mono(8, 4, 50);
    auto b = Mono(8, 4, 220);
    auto output = Mono(8, 4, 0);
    qbILDyaPanZoomTransform op;
    op.SetInputA(a.get());
    op.SetInputB(b.get());
    op.SetOutput(output.get());
    // Squeezes B to half its width and puts it in columns 4 to 7. Column 3 must then show A's 50,
    // and not the 0 the output began with.
    op.SetCoefficients({0.5, 4, 1, 0});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(TopAt(output.get(), 3, 2), 50);
    EXPECT_NEAR(TopAt(output.get(), 4, 2), 220, 2);
    EXPECT_NEAR(TopAt(output.get(), 7, 0), 220, 2);
    qbILDyaPanZoomTransform withoutB;
    withoutB.SetInputA(a.get());
    withoutB.SetOutput(output.get());
    EXPECT_EQ(withoutB.Execute(), -1);
}

TEST(DyaPanZoomTransform, AnOpacityMixesThePlacedPixelsWithInputA)
{
    struct Row {
        double opacity;
        int expected; // at a placed pixel; A is 40, B 240
    };
    // A placed pixel becomes A + opacity * (B - A), so 0.25 gives 40 + 0.25 * 200 = 90. Opacities
    // outside 0 to 1 act as the nearer end: -1 like 0, and 7 like 1.
    for (const Row row : {Row{0.5, 140}, Row{0.25, 90}, Row{0.0, 40}, Row{-1.0, 40}, Row{1.0, 240}, Row{7.0, 240}}) {
        SCOPED_TRACE(row.opacity);
        auto a = Mono(8, 4, 40);
        auto b = Mono(4, 4, 240);
        auto output = Mono(8, 4, 0);
        qbILDyaPanZoomTransform op;
        op.SetInputA(a.get());
        op.SetInputB(b.get());
        op.SetOutput(output.get());
        op.SetCoefficients({1, 4, 1, 0});
        op.SetOpacity(row.opacity);
        ASSERT_EQ(op.Execute(), 1);
        EXPECT_EQ(TopAt(output.get(), 3, 1), 40); // not covered by B
        EXPECT_NEAR(TopAt(output.get(), 4, 1), row.expected, 1);
        EXPECT_NEAR(TopAt(output.get(), 7, 3), row.expected, 1);
    }
}

TEST(BlendImg, MixesTheRegionWithTheAlphaInPlaceAndClipsToEveryImage)
{
    auto destination = Mono(6, 4, 20);
    auto source = Mono(3, 3, 220);
    // A column of the source differs, to show where it is read from.
    void* p = nullptr;
    source->GetPixels(&p);
    // Column 2 is changed in every row, so the result does not depend on which source row is read.
    for (LONG y = 0; y < 3; ++y)
        static_cast<BYTE*>(p)[y * 3 + 2] = 120;
    qbILBlendImg blend;
    blend.SetInputA(destination.get());
    blend.SetInputB(source.get());
    blend.SetOutput(destination.get());
    blend.SetDominantInput(destination.get());
    blend.SetAlpha(0.5);
    // The box is given as x, y, width and height: columns 4 to 7, of which the 6-wide destination
    // has only 4 and 5, and rows 1 and 2.
    blend.SetROI(qbILBbox2l(4, 1, 4, 2)); // runs past the destination's right edge
    // Source column 1 meets the region's left edge. Destination column 4 therefore mixes with 220,
    // and column 5 with the 120 of source column 2.
    blend.SetInputOffset(qbILVector2l(1, 0));
    blend.SetOutputOffset(qbILVector2l(4, 1));
    blend.SetProcessingMode(15);
    ASSERT_EQ(blend.Execute(), 1);
    EXPECT_EQ(TopAt(destination.get(), 3, 1), 20);       // left of the region
    EXPECT_NEAR(TopAt(destination.get(), 4, 1), 120, 1); // (20 + 220) / 2: source column 1
    EXPECT_NEAR(TopAt(destination.get(), 5, 2), 70, 1);  // (20 + 120) / 2: source column 2
    EXPECT_EQ(TopAt(destination.get(), 4, 0), 20);       // above the region
    EXPECT_EQ(TopAt(destination.get(), 4, 3), 20);       // below it
    // Alpha 0 leaves the destination as it is; a rectangle outside every image does nothing.
    auto before = Mono(6, 4, 20);
    // The destination was blended in place, so the value to keep is the 120 of the first run and
    // no longer 20.
    blend.SetAlpha(0.0);
    ASSERT_EQ(blend.Execute(), 1);
    EXPECT_NEAR(TopAt(destination.get(), 4, 1), 120, 1);
    blend.SetROI(qbILBbox2l(40, 40, 2, 2));
    blend.SetOutputOffset(qbILVector2l(40, 40));
    // An empty overlap counts as success, unlike a missing image.
    EXPECT_EQ(blend.Execute(), 1);
    // Missing images, or a dominant input that is neither, are refused.
    qbILBlendImg missing;
    missing.SetInputA(destination.get());
    missing.SetOutput(destination.get());
    EXPECT_EQ(missing.Execute(), -1);
    // This picture has the destination's size and format, so it is refused only for being neither
    // input. The region still lies outside every image, which does not spare the call that check.
    blend.SetDominantInput(before.get());
    EXPECT_EQ(blend.Execute(), -1);
}

TEST(Interlace, AlternatesLinesFromTheTopAndRefusesOtherSizes)
{
    auto a = Mono(5, 5, 10);
    auto b = Mono(5, 5, 90);
    auto output = Mono(5, 5, 0);
    qbILInterlace op;
    op.SetInput(a.get());
    op.SetInputB(b.get());
    op.SetOutput(output.get());
    op.SetProcessingMode(15);
    ASSERT_EQ(op.Execute(), 1);
    for (LONG y = 0; y < 5; ++y)
        EXPECT_EQ(TopAt(output.get(), 2, y), y % 2 == 0 ? 10 : 90) << y;
    // One line fewer than A and the output. The same object succeeded just before, so the height
    // alone causes the refusal.
    auto shorter = Mono(5, 4, 90);
    op.SetInputB(shorter.get());
    EXPECT_EQ(op.Execute(), -1);
}

} // namespace

#include <oskel/float_rows.h>

#include <cmath>

namespace {

// Makes a picture from literal bytes in stored order. The caller gives exactly as many bytes as
// the format's buffer has.
platform::ComPtr<IKQImage> Filled(const GUID& format, LONG w, LONG h, const std::vector<BYTE>& bytes)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, image.put_void()), S_OK);
    void* p = nullptr;
    ULONG size = 0;
    image->GetPixels(&p);
    image->GetBufferSize(&size);
    EXPECT_EQ(size, bytes.size());
    // A failed EXPECT does not stop the function, so the smaller size keeps the copy inside both
    // buffers when the counts differ.
    std::memcpy(p, bytes.data(), std::min<std::size_t>(size, bytes.size()));
    return image;
}

// Returns a copy, which later changes to the image do not reach.
std::vector<BYTE> BytesOf(IKQImage* image)
{
    void* p = nullptr;
    ULONG size = 0;
    image->GetPixels(&p);
    image->GetBufferSize(&size);
    return {static_cast<BYTE*>(p), static_cast<BYTE*>(p) + size};
}

TEST(ChannelSwitch, ReordersTheChannelsOfEveryPixelInPlace)
{
    // Entry k names the old channel that goes to place k: 1, 2, 3, 4 becomes 2, 3, 1, 4.
    const LONG vuya[4] = {1, 2, 0, 3};
    auto bytes = Filled(VEMTUID_RGBA_RAW_32, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(qbILChannelSwitch(bytes.get(), vuya), S_OK);
    EXPECT_EQ(BytesOf(bytes.get()), (std::vector<BYTE>{2, 3, 1, 4, 6, 7, 5, 8}));

    std::vector<BYTE> floats(16);
    const float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(floats.data(), values, 16);
    auto wide = Filled(VEMTUID_RGBA_FLOAT, 1, 1, floats);
    const LONG reversed[4] = {3, 2, 1, 0};
    ASSERT_EQ(qbILChannelSwitch(wide.get(), reversed), S_OK);
    float back[4];
    // The vector BytesOf returns lives until the end of this statement, long enough for the copy.
    std::memcpy(back, BytesOf(wide.get()).data(), 16);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[3], 0.25f);

    // Formats without four interleaved channels of one size, and channel numbers past 3, are refused.
    auto mono = Mono(2, 2, 9);
    EXPECT_EQ(qbILChannelSwitch(mono.get(), vuya), E_INVALIDARG);
    const LONG bad[4] = {0, 1, 2, 4};
    EXPECT_EQ(qbILChannelSwitch(bytes.get(), bad), E_INVALIDARG);
    // The bytes are still those of the first switch, so a bad order is refused before any pixel is
    // written.
    EXPECT_EQ(BytesOf(bytes.get()), (std::vector<BYTE>{2, 3, 1, 4, 6, 7, 5, 8}));
}

TEST(MemCopy, CopiesOverlappingRanges)
{
    std::vector<BYTE> bytes{1, 2, 3, 4, 5, 6};
    // The source comes first and the destination second, the reverse of std::memcpy. Copying byte
    // by byte from the front would overwrite 3 and 4 before reading them and end in 1, 2, 1, 2, 1,
    // 2.
    ASSERT_EQ(qbILMemCopy(bytes.data(), bytes.data() + 2, 4), S_OK);
    EXPECT_EQ(bytes, (std::vector<BYTE>{1, 2, 1, 2, 3, 4}));
    EXPECT_EQ(qbILMemCopy(nullptr, bytes.data(), 1), E_POINTER);
    // Null pointers are accepted when there is nothing to copy.
    EXPECT_EQ(qbILMemCopy(nullptr, nullptr, 0), S_OK);
}

// Each sample maps to (sample - black) / (white - black). At the video levels 33333 gives 29237 /
// 56064, about 0.52.
TEST(FloatRows, SixteenBitSamplesAndFloatsMapByTheirLevels)
{
    using Converter = void (*)(const void*, void*, LONG);
    struct Case {
        const char* name;
        Converter toFloat;
        Converter fromFloat;
        int channels;
        bool big;
        double black;
        double white;
    };
    const Case cases[] = {
        {"rgb", qbIlRowRgb48ToRgbaFloat, qbIlRowRgbaFloatToRgba48, 3, false, 0, 65535},
        {"rgb video", qbIlRowRgb48ToRgbaFloatVideo, qbIlRowRgbaFloatToRgba48Video, 3, false, 4096, 60160},
        {"rgb big-endian", qbIlRowRgb48ToRgbaFloatSwapEndian, qbIlRowRgbaFloatToRgba48SwapEndian, 3, true, 0, 65535},
        {"rgba", qbIlRowRgba64ToRgbaFloat, qbIlRowRgbaFloatToRgba64, 4, false, 0, 65535},
        {"rgba video big-endian", qbIlRowRgba64ToRgbaFloatVideoSwapEndian, qbIlRowRgbaFloatToRgba64VideoSwapEndian, 4,
         true, 4096, 60160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first channel holds black in one pixel and white in the next, which must come out as
        // 0 and 1. The other samples are arbitrary, and some lie outside the video levels.
        const std::uint16_t samples[2][4] = {{static_cast<std::uint16_t>(c.black), 1000, 33333, 7},
                                             {static_cast<std::uint16_t>(c.white), 65535, 0, 12345}};
        std::vector<BYTE> packed;
        for (const auto& pixel : samples)
            for (int k = 0; k < c.channels; ++k) {
                const std::uint16_t v = pixel[k];
                // Writes the bytes in the order the case asks for, whatever the machine's own:
                // 1000 is 03 E8 in hex, stored as E8 03 when little-endian.
                packed.push_back(static_cast<BYTE>(c.big ? v >> 8 : v));
                packed.push_back(static_cast<BYTE>(c.big ? v : v >> 8));
            }
        float rgba[8] = {};
        c.toFloat(packed.data(), rgba, 2);
        EXPECT_EQ(rgba[0], 0.0f);
        EXPECT_FLOAT_EQ(rgba[4], 1.0f);
        EXPECT_FLOAT_EQ(rgba[2], static_cast<float>((33333 - c.black) / (c.white - c.black)));
        // Alpha is mapped by the same levels as colour and is not clamped on the way to float: at
        // video levels 7 gives about -0.073. Three-channel rows get an opaque 1.
        EXPECT_FLOAT_EQ(rgba[3], c.channels == 4 ? static_cast<float>((7 - c.black) / (c.white - c.black)) : 1.0f);
        std::vector<BYTE> back(packed.size());
        c.fromFloat(rgba, back.data(), 2);
        if (c.black == 0) {
            EXPECT_EQ(back, packed);
        }
        // Out of range floats clamp to the sample range.
        const float wild[4] = {-2.0f, 9.0f, NAN, 0.5f};
        std::vector<BYTE> clamped(2 * static_cast<std::size_t>(c.channels));
        c.fromFloat(wild, clamped.data(), 1);
        auto sample = [&](int k) {
            return c.big ? clamped[2 * k] << 8 | clamped[2 * k + 1] : clamped[2 * k + 1] << 8 | clamped[2 * k];
        };
        // The limits are those of the 16-bit sample, even at video levels: -2 gives 0 and not
        // 4096, 9 gives 65535 and not 60160. NaN becomes 0.
        EXPECT_EQ(sample(0), 0);
        EXPECT_EQ(sample(1), 65535);
        EXPECT_EQ(sample(2), 0);
    }
}

TEST(YCCYCC2YCCA, ThePictureTakesTheMattesLumaAsAlpha)
{
    // A colour ramp picture and a matte whose left half is black and right half white.
    std::vector<BYTE> rgba;
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x)
            for (BYTE v :
                 {static_cast<BYTE>(30 * x), static_cast<BYTE>(60 * y), static_cast<BYTE>(200 - 20 * x), BYTE{255}})
                rgba.push_back(v);
    std::vector<BYTE> matteBytes;
    // The matte's own alpha is 255 everywhere, so an alpha of 0 in the result can only come from
    // its black luma.
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x)
            for (int k = 0; k < 4; ++k)
                matteBytes.push_back(k == 3 ? 255 : x < 4 ? 0 : 255);
    auto source = Filled(VEMTUID_RGBA_RAW_32, 8, 4, rgba);
    auto matteRgb = Filled(VEMTUID_RGBA_RAW_32, 8, 4, matteBytes);
    platform::ComPtr<IKQImage> picture, matte, output;
    ASSERT_EQ(
        qbILConvertImage(source.get(), IID_IKQImage, picture.put_void(), VEMTUID_CbYCrA_8_4444, qbILGetAllFlags(), 15),
        S_OK);
    ASSERT_EQ(
        qbILConvertImage(matteRgb.get(), IID_IKQImage, matte.put_void(), VEMTUID_CbYCrA_8_4444, qbILGetAllFlags(), 15),
        S_OK);
    // The output gets a format but no size or memory. Verify accepts it like that, and Execute has
    // to give it the inputs' size.
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, output.put_void()), S_OK);
    output->SetFormat(VEMTUID_CbYCrA_8_4444);
    qbILYCCYCC2YCCA merge;
    merge.SetInputA(picture.get());
    merge.SetInputB(matte.get());
    merge.SetOutput(output.get());
    ASSERT_EQ(merge.Verify(), 1);
    ASSERT_EQ(merge.Execute(), 1);

    platform::ComPtr<IKQImage> seen;
    ASSERT_EQ(qbILConvertImage(output.get(), IID_IKQImage, seen.put_void(), VEMTUID_RGBA_RAW_32, qbILGetAllFlags(), 15),
              S_OK);
    const std::vector<BYTE> result = BytesOf(seen.get());
    ASSERT_EQ(result.size(), rgba.size());
    for (std::size_t i = 0; i < result.size(); i += 4) {
        // Only the column is needed: the matte is the same in every line, so the line order plays
        // no part in the alpha check.
        const LONG x = static_cast<LONG>(i / 4 % 8);
        EXPECT_EQ(result[i + 3], x < 4 ? 0 : 255) << "pixel " << i / 4;
        // The colours pass through 8-bit CbYCrA and back, so a few codes of rounding are allowed,
        // while alpha must match exactly.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(result[i + k], rgba[i + k], 3) << "pixel " << i / 4 << " channel " << k;
    }

    // Inputs of two sizes, or an output without alpha, do not fit.
    platform::ComPtr<IKQImage> small, plain;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 4, VEMTUID_CbYCrA_8_4444, 0, small.put_void()), S_OK);
    merge.SetInputB(small.get());
    EXPECT_EQ(merge.Verify(), -1);
    EXPECT_EQ(merge.Execute(), -1);
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 8, 4, VEMTUID_RGBA_RAW_32, 0, plain.put_void()), S_OK);
    // Puts the fitting matte back, which leaves the output's format as the only mismatch.
    merge.SetInputB(matte.get());
    merge.SetOutput(plain.get());
    EXPECT_EQ(merge.Verify(), -1);
}

} // namespace

namespace {

// Each channel becomes old + factor * (colour - old), alpha included. Green goes from 255 to 255 +
// 0.7 * (168 - 255) = 194.1.
TEST(ColorBlendImg, MovesEveryChannelTowardTheColourByTheFactor)
{
    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 3, 2, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* p = nullptr;
    image->GetPixels(&p);
    // This pointer is read again after every call, so the blend has to work in the buffer the
    // image already has.
    auto* bytes = static_cast<BYTE*>(p);
    for (int i = 0; i < 6; ++i) {
        bytes[i * 4 + 0] = 0;   // red
        bytes[i * 4 + 1] = 255; // green
        bytes[i * 4 + 2] = 100; // blue
        bytes[i * 4 + 3] = 0;   // alpha
    }
    // A different start value at the very end shows that the last pixel is blended from its own
    // bytes: 255 + 0.7 * (171 - 255) = 196.2.
    bytes[5 * 4 + 0] = 255; // the last pixel differs in red
    const qbILColor grey(171 / 255.0, 168 / 255.0, 166 / 255.0, 1.0);
    ASSERT_EQ(qbILColorBlendImg(image.get(), grey, 0.7), S_OK);
    EXPECT_NEAR(bytes[0], 0.7 * 171, 1.0);
    EXPECT_NEAR(bytes[1], 255 + 0.7 * (168 - 255), 1.0);
    EXPECT_NEAR(bytes[2], 100 + 0.7 * (166 - 100), 1.0);
    EXPECT_NEAR(bytes[3], 0.7 * 255, 1.0);
    EXPECT_NEAR(bytes[5 * 4], 255 + 0.7 * (171 - 255), 1.0);
    // Factor 0 changes nothing; factors outside 0 to 1 and missing images are refused.
    const BYTE kept = bytes[0];
    ASSERT_EQ(qbILColorBlendImg(image.get(), grey, 0.0), S_OK);
    EXPECT_EQ(bytes[0], kept);
    EXPECT_EQ(qbILColorBlendImg(image.get(), grey, 1.5), E_INVALIDARG);
    EXPECT_EQ(qbILColorBlendImg(image.get(), grey, -0.1), E_INVALIDARG);
    EXPECT_EQ(bytes[0], kept);
    EXPECT_EQ(qbILColorBlendImg(nullptr, grey, 0.5), E_POINTER);
    platform::ComPtr<IKQImage> empty;
    // An image without pixels gives E_INVALIDARG, while a null image gives E_POINTER.
    ASSERT_EQ(qbILCloneImageNoData(image.get(), IID_IKQImage, empty.put_void()), S_OK);
    EXPECT_EQ(qbILColorBlendImg(empty.get(), grey, 0.5), E_INVALIDARG);
}

} // namespace
