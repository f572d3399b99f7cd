/*
 * Checks the pixel format helpers, which turn image format GUIDs into buffer sizes, hardware
 * descriptions, DirectDraw records and texts, and in part back again. Most tests are tables or
 * short runs of calls with literal expectations; one compares sizes with the image library
 * instead. Outputs are often preset to a value that cannot be the right answer, so that what a
 * failing call writes is checked as well as its result. Tests on the content fixture set project
 * settings before the call, since the answer depends on them; the others need no project.
 */
#include <tovaline_testing/content_stand_in.h>

#include <corbel/pixel_formats.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One call of KQHWComputeBufferSize with its expected result. The size is compared for failures
// too, where it has to be 0.
struct SizeCase {
    const char* name;
    LONG width, height, ancillary;
    const GUID* format;
    BOOL pack;
    HRESULT result;
    ULONG size;
};

// V210 stores 6 pixels in 16 bytes and rounds the width up to a multiple of 48: 1280 becomes 1296,
// or 3456 bytes a line. The other 10-bit formats put three samples in a 32-bit word and start each
// line on a new word, so 4 RGBA pixels are 16 samples, 6 words, 24 bytes. Ancillary lines add to
// the height: 2 + 1 lines give 72. In the overflow case the pixel count alone is already 2^32.
TEST(PixelFormats, BufferSizesFollowTheRasterRules)
{
    const GUID unknown = {0x0BADF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const SizeCase cases[] = {
        {"V210 1920 needs no rounding", 1920, 1080, 0, &MFIF_CbYCrY_V210, FALSE, S_OK, 5120u * 1080},
        {"V210 1280 rounds to 1296", 1280, 720, 0, &MFIF_CbYCrY_V210, FALSE, S_OK, 1296u / 6 * 16 * 720},
        {"10-bit mono pads 2 bytes", 4, 1, 0, &MFIF_MONO_10BE, FALSE, S_OK, 8},
        {"10-bit mono width 6 has no padding", 6, 1, 0, &MFIF_MONO_10LE, FALSE, S_OK, 8},
        {"10-bit RGBA pads every line", 4, 2, 1, &MFIF_RGBA_10BE, FALSE, S_OK, 3 * 24},
        {"ancillary lines count", 720, 486, 10, &MFIF_CbYCrY_16, FALSE, S_OK, 720u * 2 * 496},
        {"packing takes ten sixteenths", 720, 486, 0, &MFIF_CbYCrY_16, TRUE, S_OK, 720u * 2 * 486 * 10 / 16},
        {"no packing for V210", 1920, 2, 0, &MFIF_CbYCrY_V210, TRUE, S_OK, 5120u * 2},
        {"generic has 3 bytes", 5, 1, 0, &MFIF_GENERIC, FALSE, S_OK, 15},
        {"null format", 5, 5, 0, &VEMTUID_NULL, FALSE, S_OK, 0},
        {"unknown format is not guessed", 16, 16, 0, &unknown, FALSE, E_INVALIDARG, 0},
        {"zero width", 0, 16, 0, &MFIF_RGBA_RAW_32, FALSE, E_INVALIDARG, 0},
        {"negative height", 16, -2, 0, &MFIF_RGBA_RAW_32, FALSE, E_INVALIDARG, 0},
        {"beyond 32 bits", 65536, 65536, 0, &MFIF_RGBA_FLOAT, FALSE, E_INVALIDARG, 0},
    };
    for (const SizeCase& c : cases) {
        // Preset to a number that is no case's answer, so a failing call that left the output
        // untouched would be caught.
        ULONG size = 12345;
        EXPECT_EQ(KQHWComputeBufferSize(c.width, c.height, c.ancillary, *c.format, c.pack, &size), c.result) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
    // A missing output pointer gives E_FAIL here, not E_POINTER as in some of the other helpers.
    EXPECT_EQ(KQHWComputeBufferSize(4, 4, MFIF_RGBA_RAW_32, nullptr), E_FAIL);
}

// The widths lie on and around the packing limits, 5 and 6 for the six-pixel group and 47 and 49
// for the multiple of 48, where two separate calculations would most easily drift apart. Three
// lines make a padding error per line show up in the total.
TEST(PixelFormats, BufferSizesAgreeWithTheImageLibraryLayout)
{
    for (const GUID* format :
         {&MFIF_RGBA_10BE, &MFIF_RGBA_10LE, &MFIF_MONO_10BE, &MFIF_CbYCrY_V210, &MFIF_CbYCrYA_V210, &MFIF_MONO_V210,
          &MFIF_CbYCrYA_24, &MFIF_RGB_RAW_24, &MFIF_CbYCrYA_FLOAT, &MFIF_RGBA_S2_14})
        for (LONG width : {1, 4, 5, 6, 47, 49, 720}) {
            ULONG size = 0;
            ASSERT_EQ(KQHWComputeBufferSize(width, 3, *format, &size), S_OK);
            EXPECT_EQ(size, qbILGetBufferSize(*format, width, 3)) << "width " << width;
        }
}

// The dominance argument matters where the format does not fix the field layout: MFIF_YCC_422_16
// is interleaved with KQFD_Odd and progressive with KQFD_None, whereas the SF_NTSC format stays
// split with KQFD_None. The last row fails and still has its outputs set, to the none values with
// 3 components and 8 bits, so callers cannot tell failure from the outputs alone.
TEST(PixelFormats, HardwareFormatTable)
{
    struct Case {
        const GUID* format;
        KQVideoFieldDominance dominance;
        HRESULT result;
        lhPixelFormat pixel;
        KQHwVideoFrameSetupDesc setup;
        KQColorModel model;
        DWORD space;
        LONG components;
    };
    const Case cases[] = {
        {&MFIF_YCC_422_16_SF_NTSC, KQFD_None, S_OK, lhPF_YUY2_601, KQFS_SplitFieldsEven, KQCM_YCC601, 0x200, 3},
        {&MFIF_YCC_422_16, KQFD_Odd, S_OK, lhPF_YUY2_601, KQFS_Interleaved, KQCM_YCC601, 0x200, 3},
        {&MFIF_YCC_422_16, KQFD_None, S_OK, lhPF_YUY2_601, KQFS_Progressive, KQCM_YCC601, 0x200, 3},
        {&MFIF_CbYCrY709A_24, KQFD_Even, S_OK, lhPF_UYVYA_709, KQFS_Interleaved, KQCM_UYVY709, 0x40000001, 3},
        {&MFIF_RGBA_RAW_32, KQFD_None, S_OK, lhPF_RGBA, KQFS_Progressive, KQCM_RGB, 0x42, 4},
        {&MFIF_MONO_RAW_8_TD, KQFD_None, S_OK, lhPF_Mono, KQFS_Progressive, KQCM_Mono, 0x2, 1},
        {&MFIF_GENERIC, KQFD_None, S_OK, lhPF_None, KQFS_None, KQCM_None, 0, 3},
        {&MFIF_RGBA_FLOAT, KQFD_None, E_FAIL, lhPF_None, KQFS_None, KQCM_None, 0, 3},
    };
    for (const Case& c : cases) {
        lhPixelFormat pixel;
        KQHwVideoFrameSetupDesc setup;
        KQColorModel model;
        DWORD space;
        LONG components, bits;
        EXPECT_EQ(KQHWGetImageGuidInfo(*c.format, c.dominance, &pixel, &setup, &model, &space, &components, &bits),
                  c.result);
        EXPECT_EQ(pixel, c.pixel);
        EXPECT_EQ(setup, c.setup);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(space, c.space);
        EXPECT_EQ(components, c.components);
        EXPECT_EQ(bits, 8);
    }
}

TEST(PixelFormats, DescribingAnyIdentifier)
{
    ULONG size = 9, bits = 9, channels = 9;
    vemtChannelType type;
    vemtColorModel model;
    DWORD space = 9;
    // The type of the second argument, GUID or ULONG, picks the overload. An undescribed format is
    // S_FALSE, not an error, and the numbers are cleared; each started at 9, so the sum of 0
    // covers all four at once.
    EXPECT_EQ(KQHWGetImageGuidInfo(MFIF_GENERIC, GUID{}, &size, &bits, &channels, &type, &model, &space), S_FALSE);
    EXPECT_EQ(size + bits + channels + space, 0u);
    EXPECT_EQ(KQHWGetImageGuidInfo(MFIF_CbYCrYA_24, ULONG{1}, &size, &bits, &channels, &type, &model, &space), S_OK);
    EXPECT_EQ(space, 0x20000001u);
    EXPECT_EQ(bits, 8u);
    // Every output but the colour space is null here, so callers may ask for just the part they
    // need.
    EXPECT_EQ(KQHWGetImageGuidInfo(MFIF_YCC709_422_16, ULONG{1}, nullptr, nullptr, nullptr, nullptr, nullptr, &space),
              S_OK);
    EXPECT_EQ(space, 0x10000000u);
    EXPECT_EQ(KQHWGetNumOfBitsPerChannel(MFIF_CbYCrY_V210, ULONG{1}, &bits), S_OK);
    EXPECT_EQ(bits, 10u);
    EXPECT_EQ(KQHWGetNumOfBitsPerChannel(VEMTUID_NULL, ULONG{1}, &bits), E_INVALIDARG);
    EXPECT_EQ(KQHWGetPixelSize(MFIF_GENERIC, &size), S_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(KQHWGetPixelSize(MFIF_RGBA_RAW_32, nullptr), E_INVALIDARG);
}

// The two conversions treat odd input differently. From a pixel format, the unnamed setup value 5
// gives the plain identifier and an unknown pixel format gives MFIF_GENERIC, both with S_OK. From
// a colour model, the same setup value fails and the output becomes VEMTUID_NULL.
TEST(PixelFormats, PixelFormatAndColourModelToIdentifier)
{
    GUID format{};
    EXPECT_EQ(KQHWVideoPixelFormatToImageGuid(lhPF_YUY2_601, static_cast<KQHwVideoFrameSetupDesc>(5), &format), S_OK);
    EXPECT_EQ(format, MFIF_YCC_422_16);
    EXPECT_EQ(KQHWVideoPixelFormatToImageGuid(lhPF_UYVY_709, KQFS_SplitFieldsOdd, &format), S_OK);
    EXPECT_EQ(format, VEMTUID_CbYCrY709_16_SF_TFF);
    EXPECT_EQ(KQHWVideoPixelFormatToImageGuid(static_cast<lhPixelFormat>(99), KQFS_None, &format), S_OK);
    EXPECT_EQ(format, MFIF_GENERIC);
    EXPECT_EQ(KQHWColorModelToImageGuid(KQCM_YCC601, FALSE, static_cast<KQHwVideoFrameSetupDesc>(5), &format), E_FAIL);
    EXPECT_EQ(format, VEMTUID_NULL);
    EXPECT_EQ(KQHWColorModelToImageGuid(KQCM_UYVY601, TRUE, KQFS_Progressive, &format), S_OK);
    EXPECT_EQ(format, MFIF_CbYCrYA_24);
    EXPECT_EQ(KQHWColorModelToImageGuid(KQCM_UYVY709, TRUE, KQFS_SplitFieldsEven, &format), S_OK);
    EXPECT_EQ(format, VEMTUID_CbYCrY709_16_SF_TFL);
    EXPECT_EQ(KQHWColorModelToImageGuid(KQCM_RGB, FALSE, KQFS_Interleaved, nullptr), E_POINTER);
}

TEST(PixelFormats, DirectDrawRecordsBothWays)
{
    // Each of these six formats must survive the trip to a record and back, so no two of them may
    // share the same record.
    for (lhPixelFormat pf : {lhPF_RGB, lhPF_RGBA, lhPF_YUY2_601, lhPF_YUY2_709, lhPF_UYVY_601, lhPF_UYVY_709}) {
        DDPIXELFORMAT record{};
        ASSERT_EQ(KQVideoPixelFormatToDDPixelFormat(pf, &record), S_OK);
        EXPECT_EQ(record.dwSize, 32u);
        lhPixelFormat back = lhPF_None;
        EXPECT_EQ(KQDDPixelFormatToVideoPixelFormat(&record, &back), S_OK);
        EXPECT_EQ(back, pf);
    }
    DDPIXELFORMAT record{};
    // The call fails but fills the record all the same, with YUY2 contents. Callers have to go by
    // the result and not by the record.
    EXPECT_EQ(KQVideoPixelFormatToDDPixelFormat(lhPF_Mono, &record), E_FAIL);
    EXPECT_EQ(record.dwFlags, 0x200u);
    EXPECT_EQ(record.dwFourCC, 0x32595559u); // "YUY2" in memory order
    // A 16-bit RGB record with 5, 6 and 5 bits per channel, which has no matching identifier. This
    // function answers 1 for that and 0 for a match, and the output is reset to VEMTUID_NULL.
    record = {32, DDPF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    GUID format = MFIF_GENERIC;
    EXPECT_EQ(KQHWDDPixelFormatToImageGuid(&record, KQFS_Progressive, &format), 1);
    EXPECT_EQ(format, VEMTUID_NULL);
    // Eight bits of alpha and no colour masks: an alpha-only surface maps to a single-channel
    // format.
    record = {32, DDPF_ALPHAPIXELS, 0, 8, 0, 0, 0, 0xFF};
    EXPECT_EQ(KQHWDDPixelFormatToImageGuid(&record, KQFS_Progressive, &format), 0);
    EXPECT_EQ(format, MFIF_MONO_RAW_8_TD);
    DWORD space = 0;
    EXPECT_EQ(KQVideoPixelFormatToDMColorSpace(lhPF_RGBA2, &space), S_OK);
    EXPECT_EQ(space, 0x42u);
    EXPECT_EQ(KQVideoPixelFormatToDMColorSpace(lhPF_RGBA2, nullptr), E_INVALIDARG);
}

// The setup values 5 and 9 have no name here, yet 5 counts as having no dominance and only 9 as
// unknown. In the correction at the end, KQFD_None as the first argument stays as it is; otherwise
// the second argument wins, unless that is KQFD_None, so Even with Odd gives Odd.
TEST(PixelFormats, DominanceAndTopness)
{
    KQVideoFieldDominance d;
    KQHWGetFieldDominance(KQFS_SplitFieldsOdd, &d);
    EXPECT_EQ(d, KQFD_Even);
    KQHWGetFieldDominance(static_cast<KQHwVideoFrameSetupDesc>(5), &d);
    EXPECT_EQ(d, KQFD_None);
    KQHWGetFieldDominance(static_cast<KQHwVideoFrameSetupDesc>(9), &d);
    EXPECT_EQ(d, KQFD_Unknown);
    KQHwBufferContent content;
    KQHwFieldTopness top;
    EXPECT_EQ(KQHWGetContentAndTopnessFromDominance(KQFD_Odd, &content, &top), S_OK);
    EXPECT_EQ(content, KQBC_Fields);
    EXPECT_EQ(top, KQFT_Second);
    EXPECT_EQ(KQHWGetContentAndTopnessFromDominance(KQFD_Unknown, &content, &top), S_FALSE);
    EXPECT_EQ(KQHWGetDominanceFromTopness(KQFT_Progressive, &d), S_OK);
    EXPECT_EQ(d, KQFD_None);
    EXPECT_EQ(KQHWGetCorrectedCapturedFieldDominance(KQFD_None, KQFD_Odd), KQFD_None);
    EXPECT_EQ(KQHWGetCorrectedCapturedFieldDominance(KQFD_Even, KQFD_Odd), KQFD_Odd);
    EXPECT_EQ(KQHWGetCorrectedCapturedFieldDominance(KQFD_Even, KQFD_None), KQFD_Even);
}

// The extra lines depend on height and format: 486 lines get 10 and 576 get 16, but RGBA gets
// none. The 10 is the ancillary height used in the buffer size table above.
TEST(PixelFormats, AncillaryLinesAndDescriptions)
{
    EXPECT_EQ(KQHWGetAncillaryDataHeight(720, 486, MFIF_CbYCrY_16), 10);
    EXPECT_EQ(KQHWGetAncillaryDataHeight(720, 576, MFIF_YCC_422_16), 16);
    EXPECT_EQ(KQHWGetAncillaryDataHeight(720, 486, MFIF_RGBA_RAW_32), 0);
    wchar_t text[64];
    EXPECT_EQ(KQHWGetPixelFormatDescription(MFIF_YCC_422_16_SF_NTSC, 64, text), S_OK);
    EXPECT_STREQ(text, L"YCbCr 4:2:2 ITU 601, SF, QB");
    EXPECT_EQ(KQHWGetPixelFormatDescription(MFIF_CbYCrY709A_24, 64, text), S_OK);
    EXPECT_STREQ(text, L"YCbCr 4:2:2 ITU 709 + A");
    EXPECT_EQ(KQHWGetPixelFormatDescription(MFIF_GENERIC, 64, text), S_FALSE);
    EXPECT_STREQ(text, L"Unknown");
    wcscpy(text, L"keep");
    // Four characters cannot hold the description, and the buffer must then stay as it was, not
    // receive a shortened text.
    EXPECT_EQ(KQHWGetPixelFormatDescription(MFIF_RGBA_RAW_32, 4, text), E_FAIL);
    EXPECT_STREQ(text, L"keep");
}

// Precision 1 selects the S2_14 formats and 2 the float ones; 3 is refused and clears the output.
// The result can differ in more than depth: RGB without alpha becomes RGBA, and YCC order becomes
// CbYCrY.
TEST(PixelFormats, PrecisionMatchedFormats)
{
    GUID out{};
    EXPECT_EQ(KQConvertFormatBasedOnPrecision(MFIF_RGB_RAW_24, 2, &out), S_OK);
    EXPECT_EQ(out, MFIF_RGBA_FLOAT);
    EXPECT_EQ(KQConvertFormatBasedOnPrecision(MFIF_YCC709A_24, 1, &out), S_OK);
    EXPECT_EQ(out, MFIF_CbYCrY709A_S2_14);
    EXPECT_EQ(KQConvertFormatBasedOnPrecision(MFIF_CbYCrA_8_4444, 2, &out), S_OK);
    EXPECT_EQ(out, MFIF_CbYCrA_FLOAT_4444);
    EXPECT_EQ(KQConvertFormatBasedOnPrecision(MFIF_CbYCrY_16, 3, &out), E_FAIL);
    EXPECT_EQ(out, VEMTUID_NULL);
}

using PixelFormatsWithContent = tovaline_test::ContentFixture;

// The setting is read at call time, so changing it between two calls changes the answer. A value
// of 7 is reported as E_UNEXPECTED with the image format cleared. The second call also shows that
// the alpha output may be null.
TEST_F(PixelFormatsWithContent, ProjectFormatsFollowThePrecision)
{
    content->SetLong(L"Project Rendering Precision", 2);
    GUID image{}, alpha{};
    EXPECT_EQ(KQContentGetImageFormatBasedOnPrecision(&image, &alpha), S_OK);
    EXPECT_EQ(image, MFIF_CbYCrY709_FLOAT);
    EXPECT_EQ(alpha, MFIF_CbYCrY709A_FLOAT);
    EXPECT_EQ(KQHWGetParentYCCColorModel(), KQCM_YCC709);
    content->SetLong(L"Project Rendering Precision", 7);
    EXPECT_EQ(KQContentGetImageFormatBasedOnPrecision(&image, nullptr), E_UNEXPECTED);
    EXPECT_EQ(image, VEMTUID_NULL);
}

// With the alpha flag, the project's alpha format is returned and the split-field setup has no
// influence on the result. Without the flag, the same record follows the setup and gives the
// split-field identifier.
TEST_F(PixelFormatsWithContent, AlternateOrderRecordWithAlphaTakesTheProjectAlphaFormat)
{
    content->SetGuid(L"Image Format With Alpha (GUID)", MFIF_CbYCrYA_24);
    DDPIXELFORMAT record{32, DDPF_UYVY601 | DDPF_ALPHAPIXELS, 0, 16, 0, 0, 0, 0};
    GUID format{};
    EXPECT_EQ(KQHWDDPixelFormatToImageGuid(&record, KQFS_SplitFieldsOdd, &format), 0);
    EXPECT_EQ(format, MFIF_CbYCrYA_24);
    record.dwFlags = DDPF_UYVY601;
    EXPECT_EQ(KQHWDDPixelFormatToImageGuid(&record, KQFS_SplitFieldsOdd, &format), 0);
    EXPECT_EQ(format, VEMTUID_CbYCrY_16_SF_TFF);
}

TEST(PixelFormats, OpaqueFillWritesOpaqueBlackOrFullSingleChannel)
{
    // The starting value 0x55 is neither 0 nor 255, so bytes the fill missed would fail both
    // checks.
    std::vector<BYTE> rgba(4 * 4 * 2, 0x55);
    ASSERT_EQ(KQHWFillBufferWithOpaque(MFIF_RGBA_RAW_32, rgba.data(), 4, 2), S_OK);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_EQ(rgba[i], 0);
        EXPECT_EQ(rgba[i + 3], 255);
    }
    std::vector<BYTE> mono(6, 0);
    ASSERT_EQ(KQHWFillBufferWithOpaque(MFIF_MONO_RAW_8, mono.data(), 3, 2), S_OK);
    EXPECT_EQ(mono, std::vector<BYTE>(6, 255));
    std::vector<BYTE> uyvy(8, 0);
    ASSERT_EQ(KQHWFillBufferWithOpaque(MFIF_CbYCrY_16, uyvy.data(), 4, 1), S_OK);
    // Black in this format is not zero: chroma rests at 128 and luma at 16, in the order chroma,
    // luma. Four pixels of 2 bytes make the eight values.
    EXPECT_EQ(uyvy, (std::vector<BYTE>{128, 16, 128, 16, 128, 16, 128, 16}));
    EXPECT_EQ(KQHWFillBufferWithOpaque(MFIF_RGBA_RAW_32, nullptr, 4, 4), E_POINTER);
}

} // namespace
