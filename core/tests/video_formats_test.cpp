/*
 * Checks how video formats are turned into text, looked up in a control's lists, matched to
 * working resolutions, scaled, and read from project settings. The lookup tests fill a
 * FakeVideoControl with a short list whose order and contents are chosen so that a simpler
 * selection rule would pick a different entry. The last test takes its settings from the content
 * object of a fixture instead. Formats are built with MakeFormat and then altered field by field
 * where a test needs a variation.
 */
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/fake_video_control.h>

#include <corbel/video_formats.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using tovaline_test::FakeVideoControl;
using tovaline_test::MakeFormat;

// The exact fraction matters: the format texts below treat 30.0 as a different rate and no longer
// call it NTSC in the long form.
constexpr double kNtscRate = 30000.0 / 1001.0;

// Without a host the format is described on its own; with one, the text can become a size relative
// to it, such as Half. The copy into a wstring lets the expectations compare characters and not
// pointers.
std::wstring Long(const tagKQHwVideoFormat& f, const tagKQHwVideoFormat* host = nullptr)
{
    wchar_t text[128];
    KQCreateFormatString(text, 128, &f, host);
    return text;
}

std::wstring Short(const tagKQHwVideoFormat& f)
{
    wchar_t text[128];
    KQCreateShortFormatString(text, 128, &f);
    return text;
}

TEST(VideoFormats, FormatTexts)
{
    // Interlaced material is counted in fields, so 29.97 frames become 59.94 per second; the
    // dominance 2 formats keep the frame rate.
    EXPECT_EQ(Long(MakeFormat(64, kNtscRate, 1920, 1080, MFIF_CbYCrY709_16, 1)), L"1080i 59.94 Fields/s 16/9");
    EXPECT_EQ(Long(MakeFormat(64, kNtscRate, 1920, 1080, MFIF_CbYCrY709_16, 2, 0x10)), L"1080PsF 29.97 Frames/s 16/9");
    EXPECT_EQ(Short(MakeFormat(64, 25, 1280, 720, MFIF_CbYCrY709_16, 2)), L"720p");
    tagKQHwVideoFormat ntsc = MakeFormat(2, kNtscRate, 720, 486, MFIF_CbYCrY_16, 0);
    // The other formats here are described as 16/9 without any setting, so 4/3 has to be put in by
    // hand.
    ntsc.dwAspectNumerator = 4;
    ntsc.dwAspectDenominator = 3;
    EXPECT_EQ(Long(ntsc), L"NTSC 4/3");
    EXPECT_EQ(Short(ntsc), L"NTSC 4/3");
    // At exactly 30 frames the long text falls back to the raster and 2 * 30 = 60.00 fields, while
    // the short text ignores the change and still says NTSC.
    ntsc.dFrameRate = 30.0;
    EXPECT_EQ(Long(ntsc), L"486i 60.00 Fields/s 4/3");
    EXPECT_EQ(Short(ntsc), L"NTSC 4/3");
    EXPECT_EQ(Long(MakeFormat(1, 24, 2048, 1556, MFIF_RGBA_RAW_32, 2)),
              L"Custom 2048x1556 Progressive 24.00 Frames/s 16/9");
    EXPECT_EQ(Long(MakeFormat(8, 24, 2048, 1556, MFIF_RGBA_10BE, 2, 8u << 20)), L"Full Aperture (2K) 24.00 Frames/s");
    EXPECT_EQ(Short(MakeFormat(64, 24, 2048, 1556, MFIF_RGBA_10BE, 2, 8u << 20)),
              L"Full Aperture (2K) Real-Time Proxy");
    EXPECT_EQ(Short(MakeFormat(256, kNtscRate, 720, 480, MFIF_CbYCrY_16, 0)), L"DV NTSC (25mbps)");
    EXPECT_EQ(Long(MakeFormat(64, 24, 1920, 1080, MFIF_CbYCrY709_16, 2, 0x4000)),
              L"1080p Stereoscopic 24.00 Frames/s 16/9");
    const tagKQHwVideoFormat host = MakeFormat(64, 24, 1920, 1080, MFIF_CbYCrY709_16, 2);
    // 960x540 is half of the 1920x1080 host in each direction; the host described against itself
    // is Full.
    EXPECT_EQ(Long(MakeFormat(64, 24, 960, 540, MFIF_CbYCrY709_16, 2, 1), &host), L"Half");
    EXPECT_EQ(Long(host, &host), L"Full");
    wchar_t small[6];
    // Five characters and the terminator fill the buffer, so everything after 1080p is cut.
    KQCreateFormatString(small, 6, &host, nullptr);
    EXPECT_STREQ(small, L"1080p");
}

TEST(VideoFormats, FindVideoFormatReportsAmbiguity)
{
    FakeVideoControl control;
    control.formats = {MakeFormat(64, 25, 1920, 1080, MFIF_CbYCrY709_16, 1, 0x8),
                       MakeFormat(64, 25, 1280, 720, MFIF_CbYCrY709_16, 2)};
    tagKQHwVideoFormat found{}, pattern = MakeFormat(64, 25.0, 1280, 720, GUID{}, 2);
    BOOL ambiguous = TRUE;
    // A mask of 0 compares nothing, so both entries match and the result is ambiguous, though the
    // call still succeeds.
    EXPECT_EQ(KQHWFindVideoFormat(&pattern, 0, &found, &ambiguous, &control), S_OK);
    EXPECT_TRUE(ambiguous);
    // Width 1280 and rate 25 leave one entry. The pattern's empty image format does no harm
    // because the mask does not ask for it.
    EXPECT_EQ(KQHWFindVideoFormat(&pattern, KQHWMATCH_WIDTH | KQHWMATCH_RATE, &found, &ambiguous, &control), S_OK);
    EXPECT_FALSE(ambiguous);
    EXPECT_EQ(found.dwHeight, 720u);
    pattern.dwWidth = 999;
    EXPECT_EQ(KQHWFindVideoFormat(&pattern, KQHWMATCH_WIDTH, &found, &ambiguous, &control), S_FALSE);
    EXPECT_EQ(KQHWGetDefaultVideoFormat(&found, &control), S_OK);
    EXPECT_EQ(found.dwWidth, 1920u);
    // The lookups must balance any reference they take on the control.
    EXPECT_EQ(control.refs, 1u);
}

TEST(VideoFormats, ClosestWorkingResolutionIsTheLargestMatchingNotTheNearest)
{
    FakeVideoControl control;
    const tagKQHwVideoFormat host = MakeFormat(64, 24, 1920, 1080, MFIF_RGBA_RAW_32, 2);
    control.workingResolutions = {host, MakeFormat(64, 24, 960, 540, MFIF_RGBA_RAW_32, 2, 1),
                                  MakeFormat(64, 24, 480, 270, MFIF_RGBA_RAW_32, 2, 1)};
    tagKQRESOLUTION r{};
    // No entry is 600x300, so the largest one is returned although 480x270 is far nearer. Only an
    // exact hit, as in the next call, gives a smaller raster.
    EXPECT_EQ(KQHWGetClosestWorkingRes(&host, 600, 300, 1.0, 1.0, &r, &control), S_OK);
    EXPECT_EQ(r.width, 1920.0);
    EXPECT_EQ(KQHWGetClosestWorkingRes(&host, 480, 270, 1.0, 1.0, &r, &control), S_OK);
    EXPECT_EQ(r.width, 480.0);
    tagKQHwVideoFormat max{};
    EXPECT_EQ(KQHWGetMaxWorkingResVideoFormat(&host, &max, &control), S_OK);
    EXPECT_EQ(max.dwWidth, 1920u);
}

TEST(VideoFormats, ExactWorkingResolutionPrefersTheOwnFormatAndResetsPackedStorage)
{
    FakeVideoControl control;
    // The RGBA entry comes before the CbYCrY709 one at 1280x720, so taking the first match by size
    // would return the wrong image format for this input.
    control.workingResolutions = {MakeFormat(64, 25, 1920, 1080, MFIF_CbYCrY709_16, 2),
                                  MakeFormat(64, 25, 1280, 720, MFIF_RGBA_RAW_32, 2, 1),
                                  MakeFormat(64, 25, 1280, 720, MFIF_CbYCrY709_16, 2, 1)};
    tagKQHwVideoStorageFormat in{};
    in.dwSize = sizeof in;
    in.format = MakeFormat(64, 25, 1920, 1080, MFIF_CbYCrY709_16, 2);
    in.vcid = 2003;
    // A ratio other than 1 is put in on purpose: the result gets a packed VcID for the new raster,
    // and the 3.0 must not survive with it.
    in.dRatio = 3.0;
    tagKQHwVideoStorageFormat out{};
    ASSERT_EQ(KQHWGetExactWorkingResVideoStorageFormat(&in, 1280, 720, &out, &control), S_OK);
    EXPECT_EQ(out.format.idImageFormat, MFIF_CbYCrY709_16);
    EXPECT_EQ(out.vcid, 2004u); // the packed VcID of the chosen raster
    EXPECT_EQ(out.dRatio, 1.0);
    // No listed entry has this raster, and S_FALSE reports that without an error code.
    EXPECT_EQ(KQHWGetExactWorkingResVideoStorageFormat(&in, 640, 480, &out, &control), S_FALSE);
}

TEST(VideoFormats, HdtvHostResolutionNeedsTheCapability)
{
    FakeVideoControl control;
    control.current.format = MakeFormat(64, 25, 1920, 1080, MFIF_CbYCrY709_16, 2);
    control.formats = {MakeFormat(64, 25, 1280, 720, MFIF_CbYCrY709_16, 2)};
    // The raster is in the format list, but the control does not report the capability yet, so the
    // answer is S_FALSE. Setting 0x400 alone turns it into S_OK.
    EXPECT_EQ(KQHWIsHdtvHostResSupported(1280, 720, &control), S_FALSE);
    control.capabilities = 0x400;
    EXPECT_EQ(KQHWIsHdtvHostResSupported(1280, 720, &control), S_OK);
    // With the capability present, a raster missing from the list is still an error and not
    // S_FALSE.
    EXPECT_EQ(KQHWIsHdtvHostResSupported(720, 576, &control), KQHW_E_RES_NOT_SUPPORTED);
}

TEST(VideoFormats, HigherWorkingResolutionWeighsYCbCrLess)
{
    const tagKQHwVideoFormat rgb = MakeFormat(64, 24, 1000, 1000, MFIF_RGBA_RAW_32, 2);
    const tagKQHwVideoFormat ycc = MakeFormat(64, 24, 1100, 1100, MFIF_CbYCrY709_16, 2);
    // The YCbCr format has more pixels, 1210000 against 1000000, and still loses. Addresses are
    // compared because the function returns a reference to one of its arguments, so both must
    // outlive the result.
    EXPECT_EQ(&KQHWFindHigherWorkingResFormat(rgb, ycc, GUID{}), &rgb);
    const tagKQHwVideoFormat rgb2 = MakeFormat(64, 24, 1000, 1000, MFIF_RGBA_FLOAT, 2);
    // Both rasters are equal here, so the preferred image format breaks the tie; without a
    // preference the first argument wins.
    EXPECT_EQ(&KQHWFindHigherWorkingResFormat(rgb, rgb2, MFIF_RGBA_FLOAT), &rgb2);
    EXPECT_EQ(&KQHWFindHigherWorkingResFormat(rgb, rgb2, GUID{}), &rgb);
}

TEST(VideoFormats, ConversionCodesAndNames)
{
    struct Case {
        LONG code;
        BOOL alternate;
        HRESULT result;
        const wchar_t* name;
        LONG type;
    };
    // Code 1 changes its name with the alternate flag. The two failing codes still receive the
    // name NONE and a type, Cross for 133 and Other for 300, so callers find the record filled
    // even after E_UNEXPECTED.
    const Case cases[] = {
        {1, FALSE, S_OK, L"NATIVE", lhCT_None},
        {1, TRUE, S_OK, L"NONE", lhCT_None},
        {2, FALSE, S_OK, L"NTSC Letterbox", lhCT_Down},
        {52, FALSE, S_OK, L"NTSC Anamorphic", lhCT_Down},
        {135, FALSE, S_OK, L"1080p 24 HD RGB 4:4:4", lhCT_None},
        {136, FALSE, S_OK, L"1080p Center crop", lhCT_Cross},
        {160, FALSE, S_OK, L"1080psf 29.97 HD YCC 4:2:2", lhCT_Cross},
        {212, FALSE, S_OK, L"1080i 50 Pillarbox 4X3", lhCT_Up},
        {133, FALSE, E_UNEXPECTED, L"NONE", lhCT_Cross},
        {300, FALSE, E_UNEXPECTED, L"NONE", lhCT_Other},
    };
    for (const Case& c : cases) {
        // A fresh zeroed record for each row keeps a name from the previous row from hiding a call
        // that writes nothing.
        tagKQHwConversionInfo info{};
        EXPECT_EQ(KQHWFillConversionInfo(c.code, c.alternate, &info), c.result) << c.code;
        EXPECT_STREQ(info.szName, c.name);
        EXPECT_EQ(info.type, c.type) << c.code;
    }
    EXPECT_TRUE(KQHWIsProxyConversion(21));
    EXPECT_TRUE(KQHWIs1080iProxyConversion(124));
    EXPECT_FALSE(KQHWIsHDProxyConversion(125));
    EXPECT_EQ(KQHWFillConversionInfo(1, FALSE, nullptr), E_POINTER);
}

TEST(VideoFormats, ScalingParameters)
{
    double sx, sy, ox, oy;
    KQHWComputeScalingParams(720, 486, 1920, 1080, 201, 1.0, &sx, &sy, &ox, &oy);
    // Height is the limit: 1080 / 486 is about 2.22, which makes 720 pixels 1600 wide. The
    // remaining 320 are split into 160 on each side, and no vertical offset is left.
    EXPECT_DOUBLE_EQ(sx, 1080.0 / 486);
    EXPECT_DOUBLE_EQ(ox, (1920 - sx * 720) * 0.5);
    EXPECT_EQ(oy, 0.0);
    KQHWComputeScalingParams(1920, 1080, 1280, 720, 105, 1.0, &sx, &sy, &ox, &oy);
    EXPECT_EQ(sx, 1.0);
    // Nothing is scaled here, so the offset is (1280 - 1920) / 2 = -320: a negative value crops
    // that many pixels from each side.
    EXPECT_EQ(ox, -320.0);
    KQHWComputeScalingParams(0, 0, 1280, 720, 2, 1.0, &sx, &sy, &ox, &oy);
    EXPECT_EQ(sx, 1.0); // no infinite scale from an empty source
}

TEST(VideoFormats, FilmRastersAndLevels)
{
    EXPECT_FALSE(KQHWIsFilmWorkingRes(1, 26, MFIF_RGBA_RAW_32));
    EXPECT_TRUE(KQHWIsFilmWorkingRes(1, 8, MFIF_RGBA_10BE));
    // Only the first argument differs from the call above, so a zero there is enough to refuse a
    // raster that otherwise qualifies.
    EXPECT_FALSE(KQHWIsFilmWorkingRes(0, 8, MFIF_RGBA_10BE));
    EXPECT_FALSE(KQHWAreDefaultLevelsVideo(8));
    EXPECT_TRUE(KQHWAreDefaultLevelsVideo(64));
}

using VideoFormatsWithContent = tovaline_test::ContentFixture;

TEST_F(VideoFormatsWithContent, CurrentFormatFromTheProject)
{
    // The raster and frame rate are not set in this test, so the 1920x1080 and 30000/1001 expected
    // below depend on the fixture's content or on what the function falls back to.
    content->SetLong(L"Project Hardware AspectRatio Numerator", 16);
    content->SetLong(L"Project Hardware AspectRatio Denominator", 9);
    content->SetLong(L"Project Hardware Attributes", 0x10);
    content->SetLong(L"Project Compression Type", 2003);
    content->Set(L"Project Compression Ratio", 1.0);
    // With no alpha format stored, the function has to supply one itself, which the check of
    // idImageFormatAlpha relies on.
    content->SetGuid(L"Image Format With Alpha (GUID)", GUID{});
    tagKQHwVideoStorageFormat storage{};
    ASSERT_EQ(KQContentGetCurrentVideoStorageFormat(&storage), S_OK);
    // A reference into storage, so these checks must stay ahead of the last call, which receives
    // the same format as its output.
    const tagKQHwVideoFormat& f = storage.format;
    EXPECT_EQ(f.videoConfig, 64);
    EXPECT_EQ(f.dwWidth, 1920u);
    EXPECT_EQ(f.dwHeight, 1080u);
    EXPECT_NEAR(f.dFrameRate, kNtscRate, 1e-9);
    EXPECT_EQ(f.idImageFormatAlpha, MFIF_CbYCrY709A_24); // the associated format with alpha
    EXPECT_EQ(storage.vcid, 2003u);
    EXPECT_EQ(storage.dwFromProject, 1u);
    // A project rate of 40 is refused with E_UNEXPECTED and not rounded to a neighbouring rate.
    content->SetLong(L"Project Frame Rate", 40);
    EXPECT_EQ(KQContentGetCurrentVideoFormat(&storage.format), E_UNEXPECTED);
}

} // namespace
