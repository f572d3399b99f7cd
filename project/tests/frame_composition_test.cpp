/*
 * Checks how a source picture reaches the output raster: the window computed from the sizes and a
 * conversion code, the scaling and burn-in through that window, the joining of two eyes into one
 * stereo picture, and the conversions of frame rates and times. The scaling tests build a
 * tagPreviewInfo with Sizes, let ComputeOutputRect derive the window, and hand both to
 * ScaleImageAndBurnIn with a generated source. Helpers write and read pixels straight in the
 * image's buffer, taking its rows as stored bottom first and without padding between them.
 */
#include <quaymark/burnin_manager.h>
#include <quaymark/frame_composition.h>
#include <quaymark/property_set.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>

#include <tovaline_testing/gui_application.h>

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Quaymark;

namespace {

tagPreviewInfo Sizes(int w, int h, int ow, int oh, int conversion)
{
    // The fields not set below stay zero, so the result names no burn-in preset and no LUT; tests
    // that want one add it afterwards.
    tagPreviewInfo info{};
    info.sourceWidth = w;
    info.sourceHeight = h;
    info.outputWidth = ow;
    info.outputHeight = oh;
    info.conversion = conversion;
    return info;
}

// A clip starting at 01:00:00:00 at 24 frames a second.
QZPropertySet ClipAtOneHour()
{
    CKQTime start;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(start.ParseTimecode(1, 0, 0, 0, KQTF_SMPTE_FILM_24), S_OK);
    QZPropertySet clip;
    EXPECT_TRUE(
        clip.SetPropertyValue(QZPropertyDictionary::wsTCStart, QZVariant(static_cast<const tagKQTIME&>(start)), true));
    return clip;
}

TEST(ComputeOutputRect, ConversionsPlaceTheWindow)
{
    struct Case {
        tagPreviewInfo info;
        tagOutputRect rect;
    };
    // The window is in source pixels and takes the output's shape. For 1440 x 1080 into 1280 x 720
    // it is 1440 * 720 / 1280 = 810 high, which leaves 270 rows: conversion 3 halves them to 135,
    // 2 starts at 270 and 4 at 0. Conversion 5 keeps the full height, so 1920 columns are needed
    // and the window starts at (1440 - 1920) / 2 = -240, outside the source, which makes pillars.
    // In the last case 10 * 1 / 2000 is far below one pixel, and the width is held at 1.
    const Case cases[] = {
        {Sizes(1920, 1080, 1280, 720, 3), {0, 0, 1920, 1080, 1920, 1080}},
        {Sizes(1440, 1080, 1280, 720, 3), {0, 135, 1440, 810, 1440, 1080}},
        {Sizes(1440, 1080, 1280, 720, 2), {0, 270, 1440, 810, 1440, 1080}},
        {Sizes(1440, 1080, 1280, 720, 4), {0, 0, 1440, 810, 1440, 1080}},
        {Sizes(1440, 1080, 1920, 1080, 5), {-240, 0, 1920, 1080, 1440, 1080}},
        {Sizes(1440, 1080, 1920, 1080, 1), {0, 0, 1440, 1080, 1440, 1080}},
        {Sizes(1440, 1080, 1920, 1080, 0), {0, 0, 1440, 1080, 1440, 1080}},
        {Sizes(10, 10, 1, 2000, 5), {5, 0, 1, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        tagOutputRect rect{};
        EXPECT_TRUE(ComputeOutputRect(c.info, rect));
        EXPECT_EQ(rect.x, c.rect.x);
        EXPECT_EQ(rect.y, c.rect.y);
        EXPECT_EQ(rect.width, c.rect.width);
        EXPECT_EQ(rect.height, c.rect.height);
        EXPECT_EQ(rect.sourceWidth, c.rect.sourceWidth);
        EXPECT_EQ(rect.sourceHeight, c.rect.sourceHeight);
    }
}

platform::ComPtr<IKQImage> WhiteSource(LONG w, LONG h)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* p = nullptr;
    image->GetPixels(&p);
    // Sets all four bytes of each pixel, so the alpha is opaque as well.
    std::memset(p, 255, static_cast<std::size_t>(w) * h * 4);
    return image;
}

// Red byte of the output pixel (x, y from the picture's top-left).
BYTE RedAt(IKQImage* image, LONG x, LONG y)
{
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    void* p = nullptr;
    image->GetPixels(&p);
    // Row 0 of the buffer is the bottom of the picture, hence the flip. In a 192 x 108 image the
    // point (10, 50) is in stored row 57, at byte (57 * 192 + 10) * 4 = 43816. Red is the first of
    // the four bytes, so this holds for 8-bit RGBA only.
    return static_cast<BYTE*>(p)[((h - 1 - y) * w + x) * 4];
}

TEST(ScaleImageAndBurnIn, PillarsAndLetterboxLeaveBlackBars)
{
    struct Case {
        tagPreviewInfo info;
        LONG barX, barY, pictureX, pictureY;
    };
    // Pillars: 144 x 108 into 192 x 108 puts the picture in columns 24 to 167.
    // Letterbox: 192 x 108 into 128 x 96 puts it in rows 12 to 83.
    const Case cases[] = {{Sizes(144, 108, 192, 108, 5), 10, 50, 100, 50},
                          {Sizes(192, 108, 128, 96, 3), 64, 5, 64, 48}};
    for (const Case& c : cases) {
        tagOutputRect rect{};
        ComputeOutputRect(c.info, rect);
        auto source = WhiteSource(c.info.sourceWidth, c.info.sourceHeight);
        platform::ComPtr<IKQImage> out;
        ASSERT_EQ(ScaleImageAndBurnIn(0, QZPropertySet(), c.info, rect, source.get(), out.put()), S_OK);
        LONG w = 0, h = 0;
        out->GetSize(&w, &h);
        EXPECT_EQ(w, c.info.outputWidth);
        EXPECT_EQ(h, c.info.outputHeight);
        // Column 10 lies in the left pillar, which ends at column 23, and row 5 in the upper bar,
        // which ends at row 11. The bars must be exactly black, while the white picture gets a
        // little room for the filter's rounding.
        EXPECT_EQ(RedAt(out.get(), c.barX, c.barY), 0);
        EXPECT_GE(RedAt(out.get(), c.pictureX, c.pictureY), 250);
    }
}

// A window that is the whole source at the output's raster is neither scaled
// nor converted: the output holds the source's own samples.
TEST(ScaleImageAndBurnIn, WholeSourceAtTheOutputRasterKeepsEverySample)
{
    const LONG w = 64, h = 36;
    platform::ComPtr<IKQImage> source;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, VEMTUID_CbYCrY709_S2_14, 0, source.put_void()), S_OK);
    void* p = nullptr;
    source->GetPixels(&p);
    ULONG bytes = 0;
    source->GetBufferSize(&bytes);
    auto* samples = static_cast<BYTE*>(p);
    // No byte exceeds 0x3F, so a 16-bit sample is at most 0x3F3F, just below 0x4000, which is 1.0
    // in this format. The second term shifts the pattern every 256 bytes: byte 0 is 0 and byte 256
    // is 1, so data moved by such a block would not compare equal.
    for (ULONG i = 0; i < bytes; ++i)
        samples[i] = static_cast<BYTE>((i * 37 + i / 256) & 0x3F); // small positive 2.14 values
    // Copied before the first call, so that a write into the source itself would be noticed too,
    // and not just a difference between source and output.
    const std::vector<BYTE> before(samples, samples + bytes);
    const tagPreviewInfo info = Sizes(w, h, w, h, 0);
    tagOutputRect rect{};
    ComputeOutputRect(info, rect);
    platform::ComPtr<IKQImage> out;
    ASSERT_EQ(ScaleImageAndBurnIn(0, QZPropertySet(), info, rect, source.get(), out.put()), S_OK);
    GUID format{};
    LONG ow = 0, oh = 0;
    out->GetFormat(&format);
    out->GetSize(&ow, &oh);
    EXPECT_EQ(format, VEMTUID_CbYCrY709_S2_14);
    EXPECT_EQ(ow, w);
    EXPECT_EQ(oh, h);
    void* q = nullptr;
    ASSERT_EQ(out->GetPixels(&q), S_OK);
    EXPECT_EQ(std::memcmp(q, before.data(), bytes), 0);

    // A burn-in is drawn on a copy: the source keeps its samples.
    CBurnInMgr builtIns;
    boost::shared_ptr<QZBurnInPreset> timecode;
    ASSERT_TRUE(builtIns.FindPreset(std::wstring(L"Default - TimeCode"), timecode));
    tagPreviewInfo burned = info;
    // Only the preset differs from the first call. The sizes are the same, so the window computed
    // above still fits.
    burned.burnInPreset = timecode->GetGUID();
    platform::ComPtr<IKQImage> drawn;
    ASSERT_EQ(ScaleImageAndBurnIn(0, QZPropertySet(), burned, rect, source.get(), drawn.put()), S_OK);
    EXPECT_NE(drawn.get(), source.get());
    EXPECT_EQ(std::memcmp(samples, before.data(), bytes), 0);
    void* d = nullptr;
    ASSERT_EQ(drawn->GetPixels(&d), S_OK);
    // Guards against a burn-in that draws nothing: the two checks before this one would pass on a
    // mere copy.
    EXPECT_NE(std::memcmp(d, before.data(), bytes), 0);
    ReleaseBurnInMgr();
}

// A picture scaled over the whole output gives every stored byte it gave when it
// was scaled over a black output: the black is not drawn first, so no sample of
// the output may keep it.
TEST(ScaleImageAndBurnIn, APictureOverTheWholeOutputStoresWhatItStoredOverBlack)
{
    const LONG w = 64, h = 36;
    platform::ComPtr<IKQImage> ramp;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, VEMTUID_RGBA_RAW_64, 0, ramp.put_void()), S_OK);
    void* p = nullptr;
    ASSERT_EQ(ramp->GetPixels(&p), S_OK);
    auto* samples = static_cast<std::uint16_t*>(p);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            std::uint16_t* pixel = samples + 4 * (y * w + x);
            // All four ramps stay within 16 bits over 64 x 36 pixels: red ends at 4000 + 63 * 900
            // = 60700, green at 55500, blue falls to 60000 - 98 * 500 = 11000 and alpha ends at
            // 61300. A wrap-around would put a hard edge into the picture. Alpha varies as well,
            // so that formats storing it are tested on more than a constant.
            pixel[0] = static_cast<std::uint16_t>(4000 + x * 900);
            pixel[1] = static_cast<std::uint16_t>(3000 + y * 1500);
            pixel[2] = static_cast<std::uint16_t>(60000 - (x + y) * 500);
            pixel[3] = static_cast<std::uint16_t>(20000 + x * 600 + y * 100);
        }
    struct Case {
        const GUID* format;
        tagPreviewInfo info;
    };
    // 4:2:2 in one pass, 4:2:2 with a separate alpha, packed 10-bit, RGBA.
    const Case cases[] = {{&VEMTUID_CbYCrY709_S2_14, Sizes(w, h, 128, 72, 0)},
                          {&VEMTUID_CbYCrY709A_24, Sizes(w, h, 128, 72, 0)},
                          {&VEMTUID_CbYCrY709_V210, Sizes(w, h, 192, 108, 0)},
                          {&MFIF_RGBA_RAW_32, Sizes(w, h, 100, 60, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.outputWidth);
        platform::ComPtr<IKQImage> source;
        // Each case starts from the same ramp, converted to the case's own format, so source and
        // output share a format.
        ASSERT_EQ(qbILConvertImage(ramp.get(), IID_IKQImage, source.put_void(), *c.format, qbILGetAllFlags(),
                                   QBIL_CHANNELS_ALL),
                  S_OK);
        tagOutputRect rect{};
        ComputeOutputRect(c.info, rect);
        platform::ComPtr<IKQImage> out;
        ASSERT_EQ(ScaleImageAndBurnIn(0, QZPropertySet(), c.info, rect, source.get(), out.put()), S_OK);

        // The output as black and then the whole source scaled over it.
        platform::ComPtr<IKQImage> overBlack;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, c.info.outputWidth, c.info.outputHeight, *c.format, 0,
                                          overBlack.put_void()),
                  S_OK);
        qbILColor black;
        ASSERT_EQ(
            qbILFillImageWithColor(overBlack.get(), black, QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE, nullptr, nullptr),
            S_OK);
        ASSERT_EQ(qbILScaleRegion(source.get(), nullptr, overBlack.get(), nullptr), S_OK);

        ULONG bytes = 0, expectedBytes = 0;
        ASSERT_EQ(out->GetBufferSize(&bytes), S_OK);
        ASSERT_EQ(overBlack->GetBufferSize(&expectedBytes), S_OK);
        // Has to stop the test on a mismatch, because the comparison below reads this many bytes
        // from both buffers.
        ASSERT_EQ(bytes, expectedBytes);
        void* got = nullptr;
        void* expected = nullptr;
        ASSERT_EQ(out->GetPixels(&got), S_OK);
        ASSERT_EQ(overBlack->GetPixels(&expected), S_OK);
        // Compares the whole buffer, so alpha and any unused bits or padding of the format count
        // too.
        EXPECT_EQ(std::memcmp(got, expected, bytes), 0);
    }
}

TEST(ScaleImageAndBurnIn, DrawsTheNamedPresetAndRefusesUnknownOnes)
{
    CBurnInMgr builtIns;
    boost::shared_ptr<QZBurnInPreset> timecode;
    ASSERT_TRUE(builtIns.FindPreset(std::wstring(L"Default - TimeCode"), timecode));
    tagPreviewInfo info = Sizes(320, 180, 640, 360, 1);
    info.burnInPreset = timecode->GetGUID();
    tagOutputRect rect{};
    ComputeOutputRect(info, rect);
    auto source = WhiteSource(320, 180);
    platform::ComPtr<IKQImage> out;
    ASSERT_EQ(ScaleImageAndBurnIn(0, ClipAtOneHour(), info, rect, source.get(), out.put()), S_OK);
    // The block stands on the bottom edge, centred: black box under the text.
    int dark = 0;
    // Looks along one row, 5 above the bottom of 360, through 240 columns around the centre. The
    // source is white, so more than 50 dark pixels there can only come from the burn-in; the point
    // checked after it, far above the text, must still be white.
    for (LONG x = 200; x < 440; ++x)
        dark += RedAt(out.get(), x, 355) < 128;
    EXPECT_GT(dark, 50);
    EXPECT_GE(RedAt(out.get(), 320, 100), 250);

    // Kept for review beside the test's other output.
    void* p = nullptr;
    out->GetPixels(&p);
    // QImage wraps the buffer without copying it, so out has to stay alive until the picture is
    // saved. The rows are bottom first, hence the mirroring.
    QImage shot(static_cast<const uchar*>(p), 640, 360, 640 * 4, QImage::Format_RGBA8888);
    QDir().mkpath(QStringLiteral("test_output"));
    EXPECT_TRUE(shot.mirrored().save(QStringLiteral("test_output/burned_in_frame.png")));

    // An id that belongs to no preset. The call must fail and leave the output pointer empty, not
    // hand back a frame without its text.
    info.burnInPreset = GUID{0x12345678};
    platform::ComPtr<IKQImage> none;
    EXPECT_EQ(ScaleImageAndBurnIn(0, QZPropertySet(), info, rect, source.get(), none.put()), E_INVALIDARG);
    EXPECT_FALSE(none);
    ReleaseBurnInMgr();
}

// Colour bars with a diagonal ramp, so that a misplaced or wrongly scaled
// picture differs from the reference in many pixels.
platform::ComPtr<IKQImage> BarsSource(LONG w, LONG h)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* p = nullptr;
    image->GetPixels(&p);
    auto* bytes = static_cast<BYTE*>(p);
    static const BYTE bars[6][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                    {16, 235, 16},   {235, 16, 235}, {16, 16, 235}};
    for (LONG row = 0; row < h; ++row)
        for (LONG x = 0; x < w; ++x) {
            BYTE* px = bytes + (static_cast<std::size_t>(row) * w + x) * 4;
            // Six bars of equal width: at w = 144, columns 0 to 23 give index 0 and column 24
            // gives 1.
            const BYTE* bar = bars[x * 6 / w];
            // Runs from 0 at the first stored pixel to 39 at the opposite corner: for 144 x 108
            // that is (143 + 107) * 40 / 252.
            const int ramp = (x + row) * 40 / (w + h);
            // Only the bright channels are darkened, from 235 down to 196 at the least. Taking 39
            // from a channel of 16 would go below zero and wrap to a bright value.
            for (int k = 0; k < 3; ++k)
                px[k] = static_cast<BYTE>(bar[k] - (bar[k] > 128 ? ramp : 0));
            px[3] = 255;
        }
    return image;
}

// The picture as a top-down RGBA image.
QImage ToQImage(IKQImage* image)
{
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    void* p = nullptr;
    image->GetPixels(&p);
    // The copy gives the returned image its own pixels, so it may outlive the buffer that the
    // first QImage merely points into.
    return QImage(static_cast<const uchar*>(p), w, h, w * 4, QImage::Format_RGBA8888).mirrored().copy();
}

TEST(ScaleImageAndBurnIn, LetterboxAndPillarFramesMatchTheirReferences)
{
    CBurnInMgr builtIns;
    boost::shared_ptr<QZBurnInPreset> timecode;
    ASSERT_TRUE(builtIns.FindPreset(std::wstring(L"Default - TimeCode"), timecode));
    struct Case {
        const char* name;
        tagPreviewInfo info;
        bool burnIn;
    };
    // The pillar cases have bars of 24 and 40 columns on each side. The letterbox picture is 72
    // rows high in 96, with the 24 spare rows split evenly by conversion 3 and all on one side
    // with conversion 2.
    const Case cases[] = {
        {"pillar_144x108_in_192x108", Sizes(144, 108, 192, 108, 5), false},
        {"letterbox_192x108_in_128x96", Sizes(192, 108, 128, 96, 3), false},
        {"letterbox_top_192x108_in_128x96", Sizes(192, 108, 128, 96, 2), false},
        {"pillar_burnin_240x180_in_320x180", Sizes(240, 180, 320, 180, 5), true},
    };
    const QDir references(QStringLiteral(TOVALINE_TEST_DATA "/frames"));
    // With this variable set, each result is stored as the new reference and then compared with
    // itself, so such a run proves nothing about the picture.
    const bool update = qEnvironmentVariableIsSet("TOVALINE_UPDATE_REFERENCES");
    QDir().mkpath(QStringLiteral("test_output"));
    for (const Case& c : cases) {
        tagPreviewInfo info = c.info;
        if (c.burnIn)
            info.burnInPreset = timecode->GetGUID();
        tagOutputRect rect{};
        ASSERT_TRUE(ComputeOutputRect(info, rect));
        auto source = BarsSource(info.sourceWidth, info.sourceHeight);
        platform::ComPtr<IKQImage> out;
        ASSERT_EQ(
            ScaleImageAndBurnIn(0, c.burnIn ? ClipAtOneHour() : QZPropertySet(), info, rect, source.get(), out.put()),
            S_OK)
            << c.name;
        const QImage got = ToQImage(out.get());
        const QString file = QString::fromLatin1(c.name) + QStringLiteral(".png");
        // Saved before any comparison, so that the picture of a failing case is there to look at.
        got.save(QStringLiteral("test_output/") + file);
        if (update) {
            ASSERT_TRUE(got.save(references.filePath(file))) << c.name;
        }
        QImage expected(references.filePath(file));
        ASSERT_FALSE(expected.isNull()) << "no reference " << c.name;
        // A PNG may load in another pixel format, while the loop below compares byte by byte and
        // needs four bytes per pixel in the same order on both sides.
        expected = expected.convertToFormat(QImage::Format_RGBA8888);
        // Must stop the test if it fails, since the loop reads the reference with the result's
        // height and width.
        ASSERT_EQ(expected.size(), got.size()) << c.name;
        // Filters may round a little differently; misplaced picture or text differs a lot.
        long long total = 0;
        int far = 0;
        for (int y = 0; y < got.height(); ++y) {
            const uchar* a = got.constScanLine(y);
            const uchar* b = expected.constScanLine(y);
            for (int x = 0; x < got.width() * 4; ++x) {
                const int d = std::abs(int(a[x]) - int(b[x]));
                total += d;
                // Counts channel bytes, not pixels, so one wrong pixel can add up to four.
                far += d > 24;
            }
        }
        const double pixels = double(got.width()) * got.height();
        // For 128 x 96 there are 12288 pixels: the differences may sum to less than 49152, one
        // step per byte on average, and at most 122 bytes may be off by more than 24. The mean
        // catches a slight shift of the whole picture, the count a small area that is badly wrong.
        EXPECT_LT(double(total) / (pixels * 4), 1.0) << c.name;
        EXPECT_LT(far, pixels * 0.01) << c.name;
    }
    ReleaseBurnInMgr();
}

// A burn-in that cannot be drawn (its text needs an image past the image
// library's 4 GB) fails the frame instead of letting it pass without its text.
TEST(ScaleImageAndBurnIn, ABurnInThatCannotBeDrawnFailsTheFrame)
{
    // The new preset is made in the shared manager, not in a local CBurnInMgr as in the tests
    // above, which only look up the id of a built-in preset.
    boost::shared_ptr<QZBurnInMgr> manager;
    ASSERT_TRUE(GetBurnInMgrInstance(manager));
    boost::shared_ptr<QZBurnInPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"Too Large", preset));
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    preset->GetGroups(groups);
    // Deleting inside the loop is possible because it walks the test's own list, not the preset's.
    // Afterwards the group made below is the only one.
    for (const auto& group : groups)
        preset->DeleteGroup(group);
    boost::shared_ptr<QZBurnInGroup> group;
    ASSERT_TRUE(preset->CreateGroup(0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP,
                                    {QZKeyword(QZKeyword::KW_TIMECODE, QZKeyword::KT_SIMPLE)}, L"Courier New", 16000,
                                    L"-", group, -1));
    tagPreviewInfo info = Sizes(64, 36, 64, 36, 1);
    info.burnInPreset = preset->GetGUID();
    tagOutputRect rect{};
    ComputeOutputRect(info, rect);
    auto source = WhiteSource(64, 36);
    platform::ComPtr<IKQImage> out;
    // Any failure code will do. An unknown preset would fail as well, which is why the steps that
    // make this one are asserted.
    EXPECT_TRUE(FAILED(ScaleImageAndBurnIn(0, QZPropertySet(), info, rect, source.get(), out.put())));
    EXPECT_FALSE(out);
    ReleaseBurnInMgr();
}

TEST(ScalesRgbIntoPairs, OnlyAFrameNothingDrawsOnScaledOverTheWholeOutputIntoEightBitPairs)
{
    tagPreviewInfo burned = Sizes(720, 486, 1920, 1080, 1);
    // No preset with this id is created; naming one is enough to rule the frame out.
    burned.burnInPreset = GUID{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    tagPreviewInfo coloured = Sizes(720, 486, 1920, 1080, 1);
    coloured.lut = reinterpret_cast<ILUT*>(&burned); // only its presence counts
    struct Case {
        const char* what;
        tagPreviewInfo info;
        GUID format;
        bool rgbRead;
    };
    // Most false rows change one thing against the first row: the output format, a source already
    // at the output's size, a burn-in or a LUT. In "beside bars" the window starts at -240, so the
    // picture does not cover the output.
    const Case cases[] = {
        {"8-bit pairs, scaled over the whole output", Sizes(720, 486, 1920, 1080, 1), VEMTUID_CbYCrY709_16, true},
        {"2K into 8-bit pairs", Sizes(2048, 1556, 1920, 1080, 1), VEMTUID_CbYCrY709_16, true},
        {"10-bit pairs", Sizes(720, 486, 1920, 1080, 1), VEMTUID_CbYCrY709_10_6, false},
        {"RGB", Sizes(720, 486, 1920, 1080, 1), VEMTUID_RGBA_RAW_32, false},
        {"unscaled", Sizes(1920, 1080, 1920, 1080, 1), VEMTUID_CbYCrY709_16, false},
        {"beside bars", Sizes(1440, 1080, 1920, 1080, 5), VEMTUID_CbYCrY709_16, false},
        // The scaler makes the output's pairs, whatever the source's width.
        {"an odd width", Sizes(719, 486, 1920, 1080, 1), VEMTUID_CbYCrY709_16, true},
        {"an odd width and height", Sizes(2047, 1555, 1920, 1080, 1), VEMTUID_CbYCrY709_16, true},
        {"a burn-in", burned, VEMTUID_CbYCrY709_16, false},
        {"a LUT", coloured, VEMTUID_CbYCrY709_16, false},
    };
    for (const Case& c : cases) {
        tagOutputRect rect{};
        ComputeOutputRect(c.info, rect);
        EXPECT_EQ(ScalesRgbIntoPairs(c.format, c.info, rect), c.rgbRead) << c.what;
    }
}

TEST(ScaleImageAndBurnIn, SourceWithoutSizeFails)
{
    // Created without being allocated, and with its aspect set to 0 by 0, so neither the image nor
    // the info offers a size to scale from.
    platform::ComPtr<IKQImage> empty;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, empty.put_void()), S_OK);
    empty->SetAspect(0, 0);
    const tagPreviewInfo info = Sizes(0, 0, 64, 64, 1);
    tagOutputRect rect{};
    ComputeOutputRect(info, rect);
    platform::ComPtr<IKQImage> out;
    EXPECT_EQ(ScaleImageAndBurnIn(0, QZPropertySet(), info, rect, empty.get(), out.put()), E_FAIL);
    EXPECT_FALSE(out);
}

} // namespace

namespace {

platform::ComPtr<IKQImage> Solid(LONG w, LONG h, BYTE r, BYTE g, BYTE b, const GUID& format = MFIF_RGBA_RAW_32)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, image.put_void()), S_OK);
    // Other formats are allocated but left unfilled, and the colour is ignored; such an image
    // serves where just its size and format matter.
    if (format == MFIF_RGBA_RAW_32) {
        void* p = nullptr;
        image->GetPixels(&p);
        auto* bytes = static_cast<BYTE*>(p);
        for (LONG i = 0; i < w * h; ++i) {
            bytes[i * 4] = r;
            bytes[i * 4 + 1] = g;
            bytes[i * 4 + 2] = b;
            bytes[i * 4 + 3] = 255;
        }
    }
    return image;
}

// Red, green and blue of (x, y) counted from the picture's top-left.
std::array<int, 3> Rgb(IUnknown* unknown, LONG x, LONG y)
{
    platform::ComPtr<IKQImage> image;
    // The stereo result comes as a bare IUnknown, so the image interface has to be asked for
    // before pixels can be read.
    unknown->QueryInterface(IID_IKQImage, image.put_void());
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    void* p = nullptr;
    image->GetPixels(&p);
    const BYTE* px = static_cast<BYTE*>(p) + ((h - 1 - y) * w + x) * 4;
    return {px[0], px[1], px[2]};
}

TEST(ComposeStereoImage, ModesPutTheEyesWhereTheySay)
{
    auto left = Solid(16, 8, 250, 0, 0);
    auto right = Solid(16, 8, 0, 0, 250);
    struct Probe {
        LONG x, y;
        std::array<int, 3> rgb;
    };
    struct Case {
        std::int32_t mode;
        std::vector<Probe> probes;
    };
    const std::array<int, 3> red{250, 0, 0}, blue{0, 0, 250}, magenta{250, 0, 250};
    // Every eye is 16 x 8. Mode 2 shows the left eye in the left half and the right eye in the
    // right half, mode 3 puts them above and below, and mode 4 adds them, red and blue making
    // magenta. Modes 1 and 0 alternate rows, counted from the top: even rows come from the left
    // eye, odd ones from the right.
    const Case cases[] = {
        {2, {{2, 4, red}, {13, 4, blue}}},
        {3, {{8, 1, red}, {8, 6, blue}}},
        {4, {{3, 3, magenta}}},
        {1, {{5, 0, red}, {5, 1, blue}, {5, 7, blue}}},
        {0, {{5, 6, red}, {5, 7, blue}}},
    };
    for (const Case& c : cases) {
        platform::ComPtr<IUnknown> out;
        ASSERT_EQ(ComposeStereoImage(left.get(), right.get(), c.mode, out.put()), S_OK) << c.mode;
        for (const Probe& p : c.probes) {
            const auto got = Rgb(out.get(), p.x, p.y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], p.rgb[k], 6) << "mode " << c.mode << " at " << p.x << "," << p.y;
        }
    }
}

TEST(ComposeStereoImage, RefusesEyesThatDoNotMatch)
{
    auto left = Solid(16, 8, 1, 2, 3);
    auto taller = Solid(16, 10, 1, 2, 3);
    // Has the left eye's size but another pixel format, while the taller one has its format but
    // another size, so each refusal has a single cause.
    auto mono = Solid(16, 8, 0, 0, 0, MFIF_MONO_RAW_8);
    for (IKQImage* right : {taller.get(), mono.get()}) {
        platform::ComPtr<IUnknown> out;
        EXPECT_EQ(ComposeStereoImage(left.get(), right, 2, out.put()), E_UNEXPECTED);
        EXPECT_FALSE(out);
    }
}

} // namespace

namespace {

TEST(FrameRates, VideoFormatCodesAndTimeFormats)
{
    struct Case {
        std::int32_t code;
        double rate;
    };
    // The last two codes, 22 and -1, stand for no rate and give -1, which callers must tell apart
    // from a real one.
    for (const Case c : {Case{0, 23.976}, Case{20, 24}, Case{21, 25}, Case{17, 29.97}, Case{18, 30}, Case{13, 50},
                         Case{14, 59.94}, Case{15, 60}, Case{22, -1}, Case{-1, -1}})
        EXPECT_DOUBLE_EQ(GetFrameRateOfVideoFormat(c.code), c.rate) << c.code;
    tagKQTIMEFORMAT expected{};
    KQGetTimeFormatFromSampleRate(&expected, 24, 0, 0);
    EXPECT_EQ(GetTimeFormatFromOutputPreset(nullptr), expected);
    KQGetTimeFormatFromSampleRate(&expected, 25, 0, 1);
    EXPECT_EQ(TimeFormatFromRate(25), expected);
    EXPECT_EQ(KQTimeToFrameCount(CKQTime(2.5), 24), 60);
    // The count is cut, not rounded: 0.99 * 25 = 24.75 gives 24.
    EXPECT_EQ(KQTimeToFrameCount(CKQTime(0.99), 25), 24);
    // A frame of a 1000/1001 rate that falls on a whole sample is counted as that
    // sample, never the one before it; a frame between two samples, as the one
    // before it. Frames up to a day in.
    const struct {
        std::int64_t numerator;
        std::int64_t denominator;
        std::uint32_t samples;
    } rates[] = {{24000, 1001, 48000}, {24000, 1001, 96000}, {30000, 1001, 48000},
                 {60000, 1001, 48000}, {25, 1, 48000},       {24, 1, 44100}};
    for (const auto& r : rates)
        for (std::int64_t frame = 0; frame < 24LL * 3600 * 60; frame += 7919) {
            const double seconds = static_cast<double>(frame * r.denominator) / static_cast<double>(r.numerator);
            // The expected value is worked out in 64-bit integers and cut by the division, while
            // the tested one goes through a double. Frame 7919 at 24000/1001 falls on sample
            // 15853838 of 48000 a second exactly, so a double a hair too small must not give
            // 15853837. At 30000/1001 it falls on 12683070.4 and counts as 12683070.
            EXPECT_EQ(KQTimeToFrameCount(CKQTime(seconds), r.samples), frame * r.denominator * r.samples / r.numerator)
                << frame << " frames at " << r.numerator << "/" << r.denominator;
        }
}

} // namespace
