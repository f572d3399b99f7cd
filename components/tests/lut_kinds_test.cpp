/*
 * Pins down the sample values, result codes and stored bytes of the LUT kinds, working on objects
 * and buffers in memory. Curve kinds take their parameters from a preset or a SetChannel call,
 * custom kinds take whole tables, and the forward and reverse arrays are then requested and
 * compared with known points. The order of requests matters, since reverse tables start at the
 * first forward sample once forward tables exist. Tests of refused input check both the code
 * returned and that the LUT kept its earlier state. Saved buffers are compared byte for byte, and
 * older layouts are built by hand.
 */
#include "lut_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zephal_test;

// The buffer starts as zeros and one element less than its size is offered, so the result is
// terminated even if the name fills the space given.
std::wstring NameOf(const Ref<ILUT>& lut)
{
    wchar_t name[300] = {};
    lut->GetName(name, 299);
    return name;
}

// Equal neighbours are accepted because clipped curves have flat ends. Tests that must exclude a
// flat table add a check of their own.
bool NonDecreasing(const float* t, std::size_t n)
{
    for (std::size_t i = 1; i < n; ++i)
        if (t[i] < t[i - 1])
            return false;
    return true;
}

// Position of a linear value in a reverse table, which has 2048 entries per unit and starts at
// `origin`. For the default gamma curve, origin -0.01131 and linear 1.0 give 1.01131 * 2048,
// rounded to 2071. `linear` must not be below `origin`, because the result is unsigned.
std::size_t ReverseIndex(float origin, double linear)
{
    return static_cast<std::size_t>(std::lround((linear - origin) * 2048.0));
}

// Forward sample points of the kinds' defaults and presets.
struct SamplePoint {
    const char* what;
    _zmbUID kind;
    std::int32_t preset; // -1: the kind's default
    std::size_t index;
    double value;
    // Zero asks for exact equality, used where a curve is held at a fixed value.
    double tolerance;
};

// The points sit on both sides of the places where a curve changes. Linear video maps code 64 to 0
// and 940 to 1: code 63 would come out at -1 / 876 and code 1000 at 936 / 876, so their exact 0
// and 1 show the clipping. The log curve is held at 0 up to code 95 and at 1 from code 685. Red
// space is not clipped and runs from below 0 to above 2.
const SamplePoint kForwardPoints[] = {
    {"gamma default black", CID_1DGammaLut, -1, 64, 0.0, 1e-6},
    {"gamma default white", CID_1DGammaLut, -1, 940, 1.0, 1e-6},
    {"gamma default entry 0", CID_1DGammaLut, -1, 0, -0.01131, 5e-5},
    {"gamma default entry 512", CID_1DGammaLut, -1, 512, 0.29669, 5e-5},
    {"gamma default entry 1023", CID_1DGammaLut, -1, 1023, 1.18894, 5e-5},
    {"gamma sRGB entry 0", CID_1DGammaLut, kLutPresetSrgb, 0, 0.0, 1e-6},
    {"gamma sRGB entry 512", CID_1DGammaLut, kLutPresetSrgb, 512, 0.21384, 5e-5},
    {"gamma sRGB entry 1023", CID_1DGammaLut, kLutPresetSrgb, 1023, 1.0, 1e-6},
    {"linear default entry 100", CID_1DLinearLut, -1, 100, 100.0 / 1023, 1e-7},
    {"linear video entry 63", CID_1DLinearLut, kLutPresetLinearVideo, 63, 0.0, 0},
    {"linear video entry 64", CID_1DLinearLut, kLutPresetLinearVideo, 64, 0.0, 1e-7},
    {"linear video entry 940", CID_1DLinearLut, kLutPresetLinearVideo, 940, 1.0, 1e-7},
    {"linear video entry 1000", CID_1DLinearLut, kLutPresetLinearVideo, 1000, 1.0, 0},
    {"log default entry 95", CID_1DLogLut, -1, 95, 0.0, 0},
    {"log default entry 96", CID_1DLogLut, -1, 96, 0.0000841, 5e-7},
    {"log default entry 684", CID_1DLogLut, -1, 684, 0.99227, 5e-5},
    {"log default entry 685", CID_1DLogLut, -1, 685, 1.0, 0},
    {"log default entry 1023", CID_1DLogLut, -1, 1023, 1.0, 0},
    {"red log entry 0", CID_1DCustomLut, kLutPresetRedLog, 0, 0.000049, 1e-9},
    {"red log entry 512", CID_1DCustomLut, kLutPresetRedLog, 512, 0.09082, 1e-8},
    {"red log entry 1023", CID_1DCustomLut, kLutPresetRedLog, 1023, 0.996094, 1e-7},
    {"red space entry 0", CID_1DCustomLut, kLutPresetRedSpace, 0, -0.017985, 1e-8},
    {"red space entry 64", CID_1DCustomLut, kLutPresetRedSpace, 64, 0.000244, 1e-9},
    {"red space entry 512", CID_1DCustomLut, kLutPresetRedSpace, 512, 0.145453, 1e-8},
    {"red space entry 1023", CID_1DCustomLut, kLutPresetRedSpace, 1023, 2.125985, 1e-6},
    {"red gamma entry 0", CID_1DCustomLut, kLutPresetRedGamma, 0, 0.000122, 1e-9},
    {"red gamma entry 512", CID_1DCustomLut, kLutPresetRedGamma, 512, 0.125488, 1e-8},
    {"red gamma entry 1023", CID_1DCustomLut, kLutPresetRedGamma, 1023, 1.0, 0},
};

TEST(LutKinds, DefaultsAndPresetsGiveTheirSamplePoints)
{
    for (const SamplePoint& p : kForwardPoints) {
        SCOPED_TRACE(p.what);
        auto lut = MakeLut(p.kind);
        // A preset of -1 skips the call, which leaves the parameters a new LUT starts with.
        if (p.preset >= 0) {
            ASSERT_EQ(lut->SetPreset(p.preset), ZMB_OK);
        }
        Tables t = ForwardOf(lut);
        ASSERT_NE(t.r, nullptr);
        EXPECT_NEAR(t.r[p.index], p.value, p.tolerance);
        // Green and blue must equal red exactly, as the defaults and presets set the three colour
        // channels alike.
        EXPECT_EQ(t.g[p.index], t.r[p.index]);
        EXPECT_EQ(t.b[p.index], t.r[p.index]);
        ASSERT_NE(t.a, nullptr);
        EXPECT_FLOAT_EQ(t.a[1023], 1.0f);
    }
}

// Preset numbers are shared by the kinds, but each kind accepts only its own: 7 is a gamma preset
// and unknown to the custom kind.
TEST(LutKinds, PresetNamesAndUnknownPresets)
{
    struct Case {
        _zmbUID kind;
        std::int32_t preset;
        const wchar_t* name; // null: not a preset of the kind
    } cases[] = {
        {CID_1DGammaLut, 0, L"ITU 601/709"},    {CID_1DGammaLut, 5, L"GAMMA 2.6"},
        {CID_1DGammaLut, 7, L"Legacy Graphic"}, {CID_1DGammaLut, 2, nullptr},
        {CID_1DLinearLut, 6, L"Linear Video"},  {CID_1DLinearLut, 4, nullptr},
        {CID_1DLogLut, 2, L"Printing Density"}, {CID_1DLogLut, 0, nullptr},
        {CID_1DCustomLut, 9, L"RED SPACE"},     {CID_1DCustomLut, 7, nullptr},
        {CID_1DGeneratedLut, 0, nullptr},       {CID_3DCustomLut, 0, nullptr},
    };
    for (const Case& c : cases) {
        auto lut = MakeLut(c.kind);
        // Taken before the refused SetPreset, so that a preset which fails after renaming the LUT
        // is caught.
        std::wstring before = NameOf(lut);
        wchar_t buffer[64] = {};
        if (c.name) {
            EXPECT_EQ(lut->GetPresetName(c.preset, buffer, 64), ZMB_OK);
            EXPECT_EQ(std::wstring(buffer), c.name);
        } else {
            // Asking for an unknown preset's name gives ZMB_FALSE, while for setting one the test
            // asks only that it is not ZMB_OK.
            EXPECT_EQ(lut->GetPresetName(c.preset, buffer, 64), ZMB_FALSE);
            EXPECT_NE(lut->SetPreset(c.preset), ZMB_OK);
            EXPECT_EQ(NameOf(lut), before);
        }
    }
}

TEST(LutKinds, RedPresetsGiveEveryChannelOneRisingTable)
{
    const struct {
        std::int32_t preset;
        const wchar_t* name;
        const wchar_t* description;
    } presets[] = {
        {kLutPresetRedLog, L"RED LOG", L"Preset LUT RedLOG"},
        {kLutPresetRedSpace, L"RED SPACE", L"Preset LUT RedSPACE"},
        {kLutPresetRedGamma, L"RED GAMMA", L"Preset LUT RedGamma"},
    };
    for (const auto& p : presets) {
        SCOPED_TRACE(p.preset);
        auto lut = MakeLut(CID_1DCustomLut);
        ASSERT_EQ(lut->SetPreset(p.preset), ZMB_OK);
        EXPECT_EQ(NameOf(lut), p.name);
        auto custom = lut.as<I1DCustomLUT>(IID_I1DCustomLUT);
        float* first = nullptr;
        for (std::uint32_t c = 0; c < 3; ++c) {
            float* samples = nullptr;
            wchar_t description[64] = {};
            ASSERT_EQ(custom->GetChannelTable(true, &c, &samples, description, 64), ZMB_OK);
            ASSERT_NE(samples, nullptr);
            EXPECT_STREQ(description, p.description);
            // Strictly rising, which is more than NonDecreasing asks: two equal neighbours fail
            // here.
            for (std::size_t i = 1; i < 1024; ++i)
                ASSERT_LT(samples[i - 1], samples[i]) << "channel " << c << " entry " << i;
            if (c == 0)
                first = samples;
            else
                EXPECT_EQ(std::memcmp(samples, first, 1024 * sizeof(float)), 0);
        }
    }
    // A locked LUT takes the preset's name and keeps its tables.
    auto locked = MakeLut(CID_1DCustomLut);
    locked->SetLocked(true);
    ASSERT_EQ(locked->SetPreset(kLutPresetRedGamma), ZMB_OK);
    EXPECT_EQ(NameOf(locked), L"RED GAMMA");
    float* r = nullptr;
    auto oneD = locked.as<I1DLUT>(IID_I1DLUT);
    // One pointer receives all four arrays since only the result counts: the locked LUT took no
    // tables from the preset and has none to give.
    EXPECT_EQ(oneD->GetForwardArrays(&r, &r, &r, &r), ZMB_FALSE);
}

// The arguments after the channel are slope, scale, gamma, black, white and clip. With clip set to
// 1, entries below black 64 are 0 and those above white 940 repeat the value of entry 940.
TEST(LutKinds, ClippedGammaHoldsBlackAndWhite)
{
    auto lut = MakeLut(CID_1DGammaLut);
    ASSERT_EQ(lut->SetPreset(kLutPresetSmpte240M), ZMB_OK);
    auto gamma = lut.as<I1DGammaLUT>(IID_I1DGammaLUT);
    for (std::uint32_t c = 0; c < 3; ++c)
        ASSERT_EQ(gamma->SetChannel(c, 4.0, 1.1115, 0.45, 64, 940, 1), ZMB_OK);
    Tables t = ForwardOf(lut);
    EXPECT_EQ(t.r[0], 0.0f);
    EXPECT_EQ(t.r[63], 0.0f);
    EXPECT_NEAR(t.r[940], 1.0, 1e-6);
    EXPECT_EQ(t.r[1023], t.r[940]);
}

// Runs a code forward to its linear value, looks that up in the reverse table and expects the code
// back. For the linear kind, code 512 is 0.50049 and lands on reverse entry 1025, which holds
// about 0.5005 again.
TEST(LutKinds, ReverseTablesAreNonDecreasingAndInvertTheForwardOnes)
{
    for (const _zmbUID& kind : {CID_1DGammaLut, CID_1DLinearLut, CID_1DLogLut, CID_1DGeneratedLut}) {
        auto lut = MakeLut(kind);
        // Forward first: the reverse tables then begin at fwd.r[0], the origin used for the lookup
        // below.
        Tables fwd = ForwardOf(lut);
        Tables rev = ReverseOf(lut);
        ASSERT_NE(rev.r, nullptr);
        EXPECT_TRUE(NonDecreasing(rev.r, kLutReverseSamples));
        EXPECT_TRUE(NonDecreasing(rev.a, kLutReverseSamples));
        // A code value that maps forward to a value maps back near itself.
        for (std::size_t code : {300u, 512u, 600u}) {
            float origin = fwd.r[0];
            // The tolerance is about two 10-bit code steps, 2 / 1023.
            EXPECT_NEAR(rev.r[ReverseIndex(origin, fwd.r[code])], code / 1023.0, 2e-3);
        }
    }
}

TEST(LutKinds, ReverseSamplePoints)
{
    auto gamma = MakeLut(CID_1DGammaLut);
    Tables fwd = ForwardOf(gamma);
    Tables rev = ReverseOf(gamma);
    const float origin = fwd.r[0];
    EXPECT_NEAR(origin, -0.01131, 5e-5);
    // Linear 0 and 1 lead back to about 64 / 1023 and 940 / 1023, the codes of black and white.
    EXPECT_NEAR(rev.r[ReverseIndex(origin, 0.0)], 0.0622, 5e-4);
    EXPECT_NEAR(rev.r[ReverseIndex(origin, 1.0)], 0.9188, 5e-4);
    // 1.5 is above the curve's largest forward value of about 1.189, so the table holds the top
    // code there.
    EXPECT_EQ(rev.r[ReverseIndex(origin, 1.5)], 1.0f);

    // The reverse tables start at the first forward sample once the forward ones exist.
    auto linear = MakeLut(CID_1DLinearLut);
    ForwardOf(linear);
    rev = ReverseOf(linear);
    EXPECT_FLOAT_EQ(rev.r[2045], 2045.0f / 2048.0f);
    // The rise of j / 2048 ends at entry 2046, since 2046 / 2048 equals 1023 / 1024. Later entries
    // keep this value and do not go on to 1.0.
    EXPECT_EQ(rev.r[2046], 1023.0f / 1024.0f);
    EXPECT_EQ(rev.r[30000], 1023.0f / 1024.0f);

    auto log = MakeLut(CID_1DLogLut);
    ForwardOf(log);
    rev = ReverseOf(log);
    // The log table runs between the codes of its end points, 95 and 685. Its origin is 0, so
    // entry 2048 is linear 1.0 and everything above stays at 685.
    EXPECT_EQ(rev.r[0], 95.0f / 1023.0f);
    EXPECT_EQ(rev.r[2048], 685.0f / 1023.0f);
    EXPECT_EQ(rev.r[32767], 685.0f / 1023.0f);
    EXPECT_GT(rev.r[1024], rev.r[0]);
}

// A soft clip of 20 bends the curve near white point 685. It is measured at 685 - 20 = 665, and
// 1.0 is first reached at entry 765, 80 codes beyond the white point, where the default curve is
// at 1.0 from 685 on.
TEST(LutKinds, LogSoftClipShoulder)
{
    auto lut = MakeLut(CID_1DLogLut);
    auto log = lut.as<I1DLogLUT>(IID_I1DLogLUT);
    for (std::uint32_t c = 0; c < 3; ++c)
        ASSERT_EQ(log->SetChannel(c, 1.0, 0.6, 95, 685, 20, 1), ZMB_OK);
    Tables t = ForwardOf(lut);
    EXPECT_NEAR(t.r[665], 0.8562, 5e-4);
    EXPECT_TRUE(NonDecreasing(t.r, 1024));
    EXPECT_LT(t.r[764], 1.0f);
    EXPECT_FLOAT_EQ(t.r[765], 1.0f);
    EXPECT_EQ(t.r[1023], 1.0f);
}

TEST(LutKinds, GeneratedDefaultLuts)
{
    auto lut = MakeLut(CID_1DGeneratedLut);
    auto generated = lut.as<I1DGeneratedLUT>(IID_I1DGeneratedLUT);
    auto log = MakeLut(CID_1DLogLut);
    // Without an identifier: the "Unknown" row, the printing-density curve.
    Tables unknown = ForwardOf(lut);
    // The name is read after the tables were requested, and both come from the same default row.
    EXPECT_EQ(NameOf(lut), L"Unknown");
    EXPECT_TRUE(std::equal(unknown.r, unknown.r + 1024, ForwardOf(log).r));

    const GUID graphic{0xE01EAE9F, 0x15BD, 0x4C05, {0xB1, 0xCD, 0x2E, 0x4D, 0x14, 0x03, 0x4A, 0x3D}};
    ASSERT_EQ(generated->SetDefaultLutId(&graphic), ZMB_OK);
    Tables t = ForwardOf(lut);
    EXPECT_EQ(NameOf(lut), L"KQ8 LUT rgb default graphic lut");
    // This row is a nearly straight video-range line without clipping. Entry 0 is (0 - 64) / 876,
    // the same as -16 / 219, and entry 1023 is (1023 - 64) / 876 = 959 / 876.
    EXPECT_EQ(t.r[0], static_cast<float>(-16.0 / 219));
    EXPECT_NEAR(t.r[64], -0.00016, 5e-5);
    EXPECT_NEAR(t.r[940], 0.99979, 5e-5);
    EXPECT_EQ(t.r[1023], static_cast<float>(959.0 / 876));
    // The reverse tables of this row are built too (single-precision range check).
    Tables rev = ReverseOf(lut);
    EXPECT_TRUE(NonDecreasing(rev.r, kLutReverseSamples));
    // Rules out a constant table, which NonDecreasing would accept.
    EXPECT_GT(rev.r[kLutReverseSamples / 2], rev.r[0]);

    lut->SetLocked(true);
    // A locked LUT answers ZMB_FALSE and keeps the identifier it had.
    EXPECT_EQ(generated->SetDefaultLutId(&LUTID_DefaultLinear), ZMB_FALSE);
    GUID kept{};
    generated->GetDefaultLutId(&kept);
    EXPECT_TRUE(kept == graphic);
}

// Channels run from 0 to 2, so 3 is the first one refused. Equal black and white points leave a
// curve no span to scale by, and the log curve also refuses a zero gamma and values that are not
// finite.
TEST(LutKinds, UndefinedCurvesAreInvalidArguments)
{
    auto gammaLut = MakeLut(CID_1DGammaLut);
    auto gamma = gammaLut.as<I1DGammaLUT>(IID_I1DGammaLUT);
    EXPECT_EQ(gamma->SetChannel(3, 4.5, 1.099, 0.45, 64, 940, 0), ZMB_E_INVALIDARG);
    EXPECT_EQ(gamma->SetChannel(0, 4.5, 1.099, 0.45, 500, 500, 0), ZMB_E_INVALIDARG);
    // Only the gamma differs from the usual parameters here: 1.0 is refused although the channel
    // and both points are in order.
    EXPECT_EQ(gamma->SetChannel(0, 4.5, 1.099, 1.0, 64, 940, 0), ZMB_E_INVALIDARG);
    double v[5];
    std::int32_t clip;
    EXPECT_EQ(gamma->GetChannel(7, &v[0], &v[1], &v[2], &v[3], &v[4], &clip), ZMB_E_INVALIDARG);

    auto linearLut = MakeLut(CID_1DLinearLut);
    auto linear = linearLut.as<I1DLinearLUT>(IID_I1DLinearLUT);
    EXPECT_EQ(linear->SetChannel(0, 100, 100, 1), ZMB_E_INVALIDARG);
    EXPECT_EQ(linear->SetChannel(5, 0, 1023, 1), ZMB_E_INVALIDARG);

    auto logLut = MakeLut(CID_1DLogLut);
    auto log = logLut.as<I1DLogLUT>(IID_I1DLogLUT);
    EXPECT_EQ(log->SetChannel(0, 1.0, 0.0, 95, 685, 0, 1), ZMB_E_INVALIDARG);
    EXPECT_EQ(log->SetChannel(0, 1.0, 0.6, 300, 300, 0, 1), ZMB_E_INVALIDARG);
    EXPECT_EQ(log->SetChannel(0, 1.0, 0.6, 95, NAN, 0, 1), ZMB_E_INVALIDARG);
    EXPECT_EQ(log->SetChannel(0, 1.0, 0.6, 95, 685, INFINITY, 1), ZMB_E_INVALIDARG);
    EXPECT_EQ(log->SetChannel(0, NAN, 0.6, 95, 685, 0, 1), ZMB_E_INVALIDARG);
    // Nothing changed: still the preset curve.
    EXPECT_NEAR(ForwardOf(logLut).r[684], 0.99227, 5e-5);

    auto custom = MakeLut(CID_1DCustomLut).as<I1DCustomLUT>(IID_I1DCustomLUT);
    std::uint32_t channel = 3;
    float samples[1024] = {};
    EXPECT_EQ(custom->SetChannelTable(true, &channel, samples, L"", nullptr, 16.0), ZMB_E_INVALIDARG);
}

// The change is turned down with ZMB_FALSE, and reading the channel back still gives the defaults
// 0 and 1023 and not the 64 and 940 that were offered.
TEST(LutKinds, LockedLutsKeepTheirParameters)
{
    auto lut = MakeLut(CID_1DLinearLut);
    auto linear = lut.as<I1DLinearLUT>(IID_I1DLinearLUT);
    lut->SetLocked(true);
    EXPECT_EQ(linear->SetChannel(0, 64, 940, 1), ZMB_FALSE);
    double black, white;
    std::int32_t clip;
    linear->GetChannel(0, &black, &white, &clip);
    EXPECT_EQ(black, 0.0);
    EXPECT_EQ(white, 1023.0);
}

// Makes a custom LUT with forward tables only. The exponents 2.2, 2.3 and 2.4 keep the channels
// apart, and `bias` shifts every sample so that callers can vary the content.
Ref<ILUT> FilledCustom1D(float bias)
{
    auto lut = MakeLut(CID_1DCustomLut);
    auto custom = lut.as<I1DCustomLUT>(IID_I1DCustomLUT);
    std::vector<float> t(1024);
    for (std::uint32_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(std::pow(i / 1023.0, 2.2 + c * 0.1)) + bias;
        // EXPECT and not ASSERT, because a fatal assertion returns no value and so cannot be used
        // in a function that returns one.
        EXPECT_EQ(custom->SetChannelTable(true, &c, t.data(), L"curve", nullptr, 16.0), ZMB_OK);
    }
    return lut;
}

// Makes a cube of n points a side with repeatable, uneven content. 37 and 101 share no factor, so
// any 101 consecutive entries differ: entry 1 is 0.37, entry 2 is 0.74 and entry 3 is 111 % 101 =
// 10, or 0.10.
Ref<ILUT> FilledCustom3D(std::uint32_t n)
{
    auto lut = MakeLut(CID_3DCustomLut);
    auto custom = lut.as<I3DCustomLUT>(IID_I3DCustomLUT);
    std::vector<float> t(static_cast<std::size_t>(n) * n * n * 3);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<float>((i * 37) % 101) / 100.0f;
    EXPECT_EQ(custom->SetTable(t.data(), &n, L"cube"), ZMB_OK);
    return lut;
}

TEST(LutKinds, CustomTablesDeriveTheOtherDirection)
{
    auto lut = FilledCustom1D(0.0f);
    Tables fwd = ForwardOf(lut);
    Tables rev = ReverseOf(lut);
    EXPECT_TRUE(NonDecreasing(rev.r, kLutReverseSamples));
    EXPECT_NEAR(rev.r[ReverseIndex(fwd.r[0], fwd.r[700])], 700 / 1023.0, 2e-3);

    // Only reverse tables: the forward ones come from them.
    auto inverse = MakeLut(CID_1DCustomLut);
    auto custom = inverse.as<I1DCustomLUT>(IID_I1DCustomLUT);
    std::vector<float> ramp(kLutReverseSamples);
    // The ramp reaches 1.0 at entry 2048 and is held there. With minimums of 0, entry j stands for
    // linear j / 2048, so code and linear value are equal from 0 to 1.
    for (std::size_t j = 0; j < ramp.size(); ++j)
        ramp[j] = std::min(1.0f, static_cast<float>(j) / 2048.0f); // code = linear over [0, 1]
    const double minimums[4] = {0, 0, 0, 0};
    for (std::uint32_t c = 0; c < 3; ++c)
        ASSERT_EQ(custom->SetChannelTable(false, &c, ramp.data(), L"inverse", minimums, 16.0), ZMB_OK);
    Tables derived = ForwardOf(inverse);
    EXPECT_TRUE(NonDecreasing(derived.r, 1024));
    // Code 512 is 512 / 1023 = 0.5005, and the straight inverse gives the same number as the
    // linear value.
    EXPECT_NEAR(derived.r[512], 0.5, 2e-3);
}

// The older core buffer's tables, laid out by hand: a depth byte, the
// tables, a UTF-16 description with its terminator, then the order flag.
std::vector<std::uint8_t> OldTables(std::uint8_t depth, const std::vector<std::uint16_t>& values, bool reversed)
{
    std::vector<std::uint8_t> b{depth};
    // Each value is stored with its low byte first. Twelve values take 24 bytes, so a buffer from
    // here is 1 + 24 + 8 + 1 = 34 bytes long.
    for (std::uint16_t v : values) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    // The length of 4 is given so that the terminating zero becomes part of the string and is
    // written out with it.
    for (char16_t ch : std::u16string(u"old\0", 4)) {
        b.push_back(static_cast<std::uint8_t>(ch));
        b.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    b.push_back(reversed ? 1 : 0);
    return b;
}

TEST(LutKinds, OlderCoreTablesLoadOneDirectionPerCall)
{
    // Forward, version 5, 4 samples per channel: scaled by the largest of all
    // values and stepped up to 1024 (256 steps per interval, then the last step on).
    std::vector<std::uint16_t> fwd = {0, 100, 200, 300, 0, 200, 400, 600, 0, 50, 100, 150};
    auto lut = MakeLut(CID_1DCustomLut);
    auto custom = lut.as<I1DCustomLUT>(IID_I1DCustomLUT);
    std::vector<std::uint8_t> data = OldTables(16, fwd, false);
    std::uint32_t count = 4;
    ASSERT_EQ(custom->LoadOldTable(true, data.data(), static_cast<std::uint32_t>(data.size()), &count, 5), ZMB_OK);
    // Green holds 0, 200, 400 and 600, and 600 is also the largest value of the three channels.
    // Four samples spread over 1024 entries lie 256 apart, which puts 200 / 600 at entry 256 and
    // 1.0 at entry 768. From there the last interval's step continues, so entry 1023 rises to
    // about 1.332.
    std::uint32_t green = 1;
    float* samples = nullptr;
    wchar_t text[16];
    ASSERT_EQ(custom->GetChannelTable(true, &green, &samples, text, 16), ZMB_OK);
    ASSERT_NE(samples, nullptr);
    EXPECT_STREQ(text, L"old");
    EXPECT_FLOAT_EQ(samples[0], 0.0f);
    EXPECT_FLOAT_EQ(samples[256], 200.0f / 600.0f);
    EXPECT_FLOAT_EQ(samples[768], 1.0f);
    EXPECT_NEAR(samples[1023], 1.0f + 255.0f * (200.0f / 600.0f) / 256.0f, 1e-5);
    float* reverse = nullptr;
    ASSERT_EQ(custom->GetChannelTable(false, &green, &reverse, text, 16), ZMB_OK);
    EXPECT_EQ(reverse, nullptr) << "the other direction is left empty";

    // Reverse, version 1: the count is 2^depth (written back), taken every k-th
    // when above 32768 and stepped up below; values over 32767; the order flag
    // is read only from version 2 on.
    std::vector<std::uint16_t> rev;
    for (int c = 0; c < 3; ++c)
        for (std::uint16_t i = 0; i < 4; ++i)
            rev.push_back(static_cast<std::uint16_t>(i * 10000));
    auto old = MakeLut(CID_1DCustomLut);
    auto oldCustom = old.as<I1DCustomLUT>(IID_I1DCustomLUT);
    data = OldTables(2, rev, true);
    // Starts at 0 so that the 4 found after the call can only have come from the depth byte, 2 to
    // the power of 2.
    count = 0;
    ASSERT_EQ(oldCustom->LoadOldTable(false, data.data(), static_cast<std::uint32_t>(data.size()), &count, 1),
              ZMB_OK);
    EXPECT_EQ(count, 4u);
    std::uint32_t red = 0;
    ASSERT_EQ(oldCustom->GetChannelTable(false, &red, &reverse, text, 16), ZMB_OK);
    ASSERT_NE(reverse, nullptr);
    EXPECT_FLOAT_EQ(reverse[0], 0.0f);
    // Four samples over 32768 entries lie 8192 apart, so the second sample, 10000, is found at
    // entry 8192.
    EXPECT_FLOAT_EQ(reverse[8192], 10000.0f / 32767.0f);
    EXPECT_FLOAT_EQ(reverse[8193], (10000.0f + 1.0f) / 32767.0f); // whole-number step 10000 / 8192 = 1

    // The same bytes at version 2: the flag after the description reverses every channel.
    auto flipped = MakeLut(CID_1DCustomLut);
    auto flippedCustom = flipped.as<I1DCustomLUT>(IID_I1DCustomLUT);
    ASSERT_EQ(flippedCustom->LoadOldTable(false, data.data(), static_cast<std::uint32_t>(data.size()), &count, 2),
              ZMB_OK);
    ASSERT_EQ(flippedCustom->GetChannelTable(false, &red, &reverse, text, 16), ZMB_OK);
    // With the channel reversed, its first sample is at the far end and the second one 8192
    // entries before it.
    EXPECT_FLOAT_EQ(reverse[kLutReverseSamples - 1], 0.0f);
    EXPECT_FLOAT_EQ(reverse[kLutReverseSamples - 1 - 8192], 10000.0f / 32767.0f);
}

TEST(LutKinds, OlderCoreTablesThatDoNotFitAreRefused)
{
    auto lut = MakeLut(CID_1DCustomLut);
    auto custom = lut.as<I1DCustomLUT>(IID_I1DCustomLUT);
    const std::vector<std::uint16_t> four(12, 7);
    const std::vector<std::uint8_t> good = OldTables(16, four, false);
    // Cuts three bytes from the end: the order flag and the two bytes of the description's
    // terminator.
    std::vector<std::uint8_t> unterminated(good.begin(), good.end() - 3);
    // Forward values are divided by the largest of them, and a table of zeros has no largest value
    // to divide by.
    const std::vector<std::uint8_t> zeros = OldTables(16, std::vector<std::uint16_t>(12, 0), false);
    std::uint32_t count = 4;
    struct Case {
        const char* what;
        bool forward;
        const std::vector<std::uint8_t>* data;
        std::uint32_t size;
        std::uint32_t count;
        std::uint16_t version;
    } cases[] = {
        {"tables past the data", true, &good, 20, 4, 5},
        {"no terminator", true, &unterminated, static_cast<std::uint32_t>(unterminated.size()), 4, 5},
        {"count zero", true, &good, static_cast<std::uint32_t>(good.size()), 0, 5},
        {"count past the limit", false, &good, static_cast<std::uint32_t>(good.size()), 1u << 20, 5},
        {"depth past 16 bits", false, &good, static_cast<std::uint32_t>(good.size()), 4, 1},
        {"an all-zero forward table", true, &zeros, static_cast<std::uint32_t>(zeros.size()), 4, 5},
        {"floats past the data", true, &good, static_cast<std::uint32_t>(good.size()), 4, 5},
    };
    std::vector<std::uint8_t> floats = good;
    floats[0] = 255; // 3 x 1024 floats are asked for; the data hold 24 bytes of table
    // The indexes 6 and 4 depend on the order of the cases above. Entries that are added or moved
    // there need these two assignments adjusted.
    cases[6].data = &floats;
    std::vector<std::uint8_t> deep = good;
    deep[0] = 17;
    cases[4].data = &deep;
    for (const auto& c : cases) {
        // Copied for each case because the call takes the count by address and may write a new one
        // back.
        count = c.count;
        EXPECT_EQ(custom->LoadOldTable(c.forward, c.data->data(), c.size, &count, c.version), ZMB_E_INVALIDARG)
            << c.what;
        std::uint32_t red = 0;
        // Starts as a pointer that is not null, so a null afterwards proves that the call wrote
        // it. The cases share one LUT, so a load that got through would also be seen here.
        float* samples = reinterpret_cast<float*>(1);
        wchar_t text[4];
        custom->GetChannelTable(c.forward, &red, &samples, text, 4);
        EXPECT_EQ(samples, nullptr) << c.what << ": nothing was loaded";
    }
    EXPECT_EQ(custom->LoadOldTable(true, nullptr, 10, &count, 5), ZMB_E_INVALIDARG);
}

// A copy must carry the name and the content. Equal identities stand in for comparing the tables,
// as the identity is derived from the content.
TEST(LutKinds, CopyToTheSameKindOnly)
{
    auto source = FilledCustom1D(0.0f);
    auto target = MakeLut(CID_1DCustomLut);
    auto gamma = MakeLut(CID_1DGammaLut);
    source->SetName(L"graded");
    EXPECT_EQ(source->CopyTo(gamma.get()), ZMB_E_INVALIDARG);
    EXPECT_EQ(source->CopyTo(nullptr), ZMB_E_INVALIDARG);
    ASSERT_EQ(source->CopyTo(target.get()), ZMB_OK);
    EXPECT_EQ(NameOf(target), L"graded");
    EXPECT_TRUE(UidOf(target) == UidOf(source));

    auto cube = FilledCustom3D(5);
    auto cubeCopy = MakeLut(CID_3DCustomLut);
    EXPECT_EQ(cube->CopyTo(target.get()), ZMB_E_INVALIDARG);
    ASSERT_EQ(cube->CopyTo(cubeCopy.get()), ZMB_OK);
    EXPECT_TRUE(UidOf(cubeCopy) == UidOf(cube));

    auto log = MakeLut(CID_1DLogLut);
    auto logFace = log.as<I1DLogLUT>(IID_I1DLogLUT);
    // Only channel 1 is changed, and to values other than the defaults, so the copy has to bring
    // each channel's own parameters along.
    ASSERT_EQ(logFace->SetChannel(1, 1.0, 0.5, 90, 700, 10, 0), ZMB_OK);
    auto logCopy = MakeLut(CID_1DLogLut);
    ASSERT_EQ(log->CopyTo(logCopy.get()), ZMB_OK);
    EXPECT_TRUE(UidOf(logCopy) == UidOf(log));
}

TEST(LutKinds, IdentityFollowsContent)
{
    const _zmbUID zero{};
    // LUTs made with false as the second argument have the zero identity here, although the gamma
    // kind made without it has a real one.
    EXPECT_TRUE(UidOf(MakeLut(CID_1DGammaLut, false)) == zero);
    EXPECT_TRUE(UidOf(MakeLut(CID_3DCustomLut, false)) == zero);
    EXPECT_TRUE(UidOf(MakeLut(CID_1DCustomLut)) == zero); // no tables

    auto a = FilledCustom1D(0.0f);
    auto b = FilledCustom1D(0.0f);
    // A shift of 2e-6 in the samples is already enough for a different identity.
    auto c = FilledCustom1D(2e-6f);
    EXPECT_FALSE(UidOf(a) == zero);
    EXPECT_TRUE(UidOf(a) == UidOf(b));
    EXPECT_FALSE(UidOf(a) == UidOf(c));
    EXPECT_FALSE(UidOf(MakeLut(CID_1DGammaLut)) == UidOf(MakeLut(CID_1DLinearLut)));
    EXPECT_TRUE(UidOf(FilledCustom3D(9)) == UidOf(FilledCustom3D(9)));

    // Values beyond +-20 hash as +-20.
    auto big = FilledCustom1D(30.0f);
    // The curves run from 0 to 1 before the bias, so the two LUTs hold 30 to 31 and 40 to 41. All
    // of these count as 20 when hashed.
    auto bigger = FilledCustom1D(40.0f);
    EXPECT_TRUE(UidOf(big) == UidOf(bigger));
}

// Covers curve kinds with defaults and presets, filled custom tables and an empty cube. Saving the
// loaded copy must give the very same bytes, so whatever a kind stores has to be read back without
// loss.
TEST(LutKinds, SaveLoadIsByteIdenticalForEveryKind)
{
    std::vector<Ref<ILUT>> luts;
    luts.push_back(MakeLut(CID_1DGammaLut));
    luts.back()->SetPreset(kLutPresetGamma26);
    luts.push_back(MakeLut(CID_1DLinearLut));
    luts.back()->SetPreset(kLutPresetLinearVideo);
    luts.push_back(MakeLut(CID_1DLogLut));
    luts.push_back(MakeLut(CID_1DGeneratedLut));
    luts.push_back(FilledCustom1D(0.25f));
    luts.push_back(FilledCustom3D(17));
    luts.push_back(MakeLut(CID_3DCustomLut));
    for (auto& lut : luts) {
        _zmbUID kind{};
        lut->GetComponentID(&kind);
        UidOf(lut); // the identity travels in the buffer
        // The name has a character beyond 16 bits, which takes two units in UTF-16, so the
        // conversion in both directions is exercised.
        lut->SetName(L"saved \u00e9\U0001F600");
        std::vector<std::uint8_t> first = Saved(lut);
        ASSERT_FALSE(first.empty());
        auto copy = MakeLut(kind);
        ASSERT_EQ(copy->Load(first.data(), static_cast<std::uint32_t>(first.size())), ZMB_OK);
        EXPECT_EQ(Saved(copy), first);
        EXPECT_EQ(NameOf(copy), L"saved \u00e9\U0001F600");
        // A short buffer is refused and the LUT keeps what it had.
        copy->SetName(L"kept");
        // One missing byte is enough for a refusal, as is a buffer too short for the fields at its
        // start.
        EXPECT_EQ(copy->Load(first.data(), static_cast<std::uint32_t>(first.size() - 1)), ZMB_E_INVALIDARG);
        EXPECT_EQ(copy->Load(first.data(), 20), ZMB_E_INVALIDARG);
        EXPECT_EQ(NameOf(copy), L"kept");
        // Save wants its output pointer to be null on entry. This one points at data, so the call
        // is refused.
        std::uint8_t* notNull = first.data();
        EXPECT_EQ(lut->Save(&notNull), ZMB_E_INVALIDARG);
    }
    // A cube without a table still saves its fixed part, 1092 bytes.
    EXPECT_EQ(Saved(MakeLut(CID_3DCustomLut)).size(), 1092u);
}

TEST(LutKinds, StoredParametersThatAreNotNumbersAreRefused)
{
    // The log curve's white point and soft clip become table indexes: a stored
    // NaN or infinity in any parameter refuses the buffer and keeps the LUT.
    const std::vector<std::uint8_t> saved = Saved(MakeLut(CID_1DLogLut));
    // The parameters are doubles from offset 576, five for each of three channels, so 14 is the
    // last one. Fields 0, 4 and 14 are at offsets 576, 608 and 688.
    for (std::size_t field : {0u, 4u, 14u})
        for (double bad : {NAN, INFINITY, -INFINITY}) {
            // Begins from the good bytes each time, so exactly one field is bad in each buffer.
            std::vector<std::uint8_t> buffer = saved;
            zephal::PutF64(buffer.data() + 576 + 8 * field, bad);
            auto copy = MakeLut(CID_1DLogLut);
            copy->SetName(L"kept");
            EXPECT_EQ(copy->Load(buffer.data(), static_cast<std::uint32_t>(buffer.size())), ZMB_E_INVALIDARG);
            EXPECT_EQ(NameOf(copy), L"kept");
            EXPECT_NEAR(ForwardOf(copy).r[684], 0.99227, 5e-5);
        }
}

// An older buffer: total size, version 6, one reverse minimum at 24, name at 40.
std::vector<std::uint8_t> OldBuffer(std::size_t size, const char16_t* name)
{
    // The zero fill matters: it ends the name, supplies the high byte of each character and leaves
    // the fields not set here at 0. Names must therefore be plain ASCII.
    std::vector<std::uint8_t> b(size, 0);
    zephal::PutU32(b.data(), static_cast<std::uint32_t>(size));
    zephal::PutU32(b.data() + 20, 6);
    zephal::PutF64(b.data() + 24, -0.5);
    for (std::size_t i = 0; name[i]; ++i)
        b[40 + 2 * i] = static_cast<std::uint8_t>(name[i]);
    return b;
}

TEST(LutKinds, OlderBuffersLoad)
{
    auto gammaBuffer = OldBuffer(688, u"old gamma");
    for (int c = 0; c < 3; ++c) {
        // The buffer has white before black and gamma last, while GetChannel hands out gamma,
        // black, white. The values 900 and 70 differ from the defaults 940 and 64, so neither a
        // swap nor an ignored field goes unseen.
        const double fields[5] = {4.5, 1.099, 900, 70, 0.45}; // slope, scale, white, black, gamma
        for (int f = 0; f < 5; ++f)
            zephal::PutF64(gammaBuffer.data() + 552 + (c * 5 + f) * 8, fields[f]);
    }
    // The 15 doubles end at 552 + 15 * 8 = 672, and the clip flag follows them directly.
    zephal::PutU32(gammaBuffer.data() + 672, 1);
    auto gamma = MakeLut(CID_1DGammaLut);
    ASSERT_EQ(gamma->Load(gammaBuffer.data(), static_cast<std::uint32_t>(gammaBuffer.size())), ZMB_OK);
    EXPECT_EQ(NameOf(gamma), L"old gamma");
    double slope, scale, g, black, white;
    std::int32_t clip;
    gamma.as<I1DGammaLUT>(IID_I1DGammaLUT)->GetChannel(2, &slope, &scale, &g, &black, &white, &clip);
    EXPECT_EQ(black, 70.0);
    EXPECT_EQ(white, 900.0);
    EXPECT_EQ(clip, 1);

    // Custom 1D: reverse tables of 4096 samples widen by repeating each 8 times.
    auto customBuffer = OldBuffer(63024, u"old custom");
    // The 12288 bytes from 552 to 12840 are the room of 3 * 1024 forward floats and stay zero;
    // only the reverse tables are filled.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4096; ++i)
            zephal::PutF32(customBuffer.data() + 12840 + (c * 4096 + i) * 4, i / 4095.0f);
    zephal::PutU32(customBuffer.data() + 63020, 1);
    auto custom = MakeLut(CID_1DCustomLut);
    ASSERT_EQ(custom->Load(customBuffer.data(), static_cast<std::uint32_t>(customBuffer.size())), ZMB_OK);
    float* reverse = nullptr;
    wchar_t text[8];
    std::uint32_t channel = 1;
    custom.as<I1DCustomLUT>(IID_I1DCustomLUT)->GetChannelTable(false, &channel, &reverse, text, 8);
    ASSERT_NE(reverse, nullptr);
    // Sample 100 covers entries 800 to 807, and sample 101 begins at entry 808.
    EXPECT_EQ(reverse[8 * 100], 100 / 4095.0f);
    EXPECT_EQ(reverse[8 * 100 + 7], 100 / 4095.0f);
    EXPECT_EQ(reverse[8 * 101], 101 / 4095.0f);

    // Custom 3D: N at 552, points at 1068.
    const std::uint32_t n = 2;
    auto cubeBuffer = OldBuffer(1068 + 12 * 8, u"old cube");
    zephal::PutU32(cubeBuffer.data() + 552, n);
    // Eight points of three floats fill the 96 bytes after the header. The last of them, index 23,
    // is 11.5.
    for (int i = 0; i < 24; ++i)
        zephal::PutF32(cubeBuffer.data() + 1068 + i * 4, i * 0.5f);
    auto cube = MakeLut(CID_3DCustomLut);
    ASSERT_EQ(cube->Load(cubeBuffer.data(), static_cast<std::uint32_t>(cubeBuffer.size())), ZMB_OK);
    float* table = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(cube.as<I3DLUT>(IID_I3DLUT)->GetTable(&table, &size), ZMB_OK);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(table[23], 11.5f);

    // A cube whose table does not fit its buffer is refused.
    zephal::PutU32(cubeBuffer.data() + 552, 3);
    auto refused = MakeLut(CID_3DCustomLut);
    EXPECT_EQ(refused->Load(cubeBuffer.data(), static_cast<std::uint32_t>(cubeBuffer.size())), ZMB_E_INVALIDARG);
}

// The custom interface and the general 3D interface must give the same cube of 17 * 17 * 17 * 3 =
// 14739 floats.
TEST(LutKinds, ThreeDTableAndClipRange)
{
    auto lut = FilledCustom3D(17);
    auto custom = lut.as<I3DCustomLUT>(IID_I3DCustomLUT);
    float* given = nullptr;
    std::uint32_t n = 0;
    wchar_t text[16];
    ASSERT_EQ(custom->GetTable(&given, &n, text, 16), ZMB_OK);
    float* built = nullptr;
    std::uint32_t builtN = 0;
    ASSERT_EQ(lut.as<I3DLUT>(IID_I3DLUT)->GetTable(&built, &builtN), ZMB_OK);
    EXPECT_EQ(builtN, 17u);
    EXPECT_TRUE(std::equal(given, given + 14739, built));
    EXPECT_EQ(custom->GetTable(nullptr, &n, text, 16), ZMB_E_INVALIDARG);

    auto linear = MakeLut(CID_1DCustomLut);
    auto face = linear.as<I1DCustomLUT>(IID_I1DCustomLUT);
    double low = -1, high = 2, range[6];
    float ramp[1024];
    for (int i = 0; i < 1024; ++i)
        ramp[i] = i / 1023.0f;
    for (std::uint32_t c = 0; c < 3; ++c)
        face->SetChannelTable(true, &c, ramp, L"", nullptr, 16.0);
    // The clip range is worked out from the built forward tables, so asking before ForwardOf is an
    // error.
    EXPECT_EQ(face->GetClipRange(range, &low, &high), ZMB_E_UNEXPECTED);
    ForwardOf(linear);
    ASSERT_EQ(face->GetClipRange(range, &low, &high), ZMB_OK);
    // The limits -1 and 2 lie outside the samples, so nothing is clipped and the range spans the
    // table from 0 to 1024.
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 1024.0);
    low = 0.5;
    high = 0.75;
    face->GetClipRange(range, &low, &high);
    // 0.5 lies at 0.5 * 1023 = 511.5 and 0.75 at 767.25. The low end goes down to 511 and the high
    // end up to 768, so the pair encloses the limits. `range` holds one pair for each channel, and
    // this is the second.
    EXPECT_EQ(range[2], 511.0);
    EXPECT_EQ(range[3], 768.0);
}

} // namespace
