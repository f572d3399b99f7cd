/*
 * Checks how the preset manager turns bit depth, colour model and video format into pixel formats,
 * codec lists and ready-made presets, and how the helpers beneath it fill and classify the
 * hardware records. The OutputPresetTest cases read a manager that the fixture has already
 * initialised; plain tests feed tables of inputs to the free functions; the CodecEnumeration cases
 * drive the COM-style enumerator directly on a codec manager. Colour model and pixel format travel
 * as plain numbers and GUIDs, so a typical path is GetPixelFormat first, then GetCompressions with
 * the GUID it wrote.
 */
#include "output_preset_fixture.h"

#include "presets/codec_enumeration.h"

#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>
#include <pendra/codec_manager.h>

#include <vector>

namespace quaymark_test {
namespace {

using namespace Quaymark;

// Keeps the list order, so comparing the result with a literal vector checks both which codecs are
// offered and their sequence.
std::vector<DWORD> CodecIds(const CompressionList& list)
{
    std::vector<DWORD> ids;
    for (const tagKQHwVideoCompressionFormat& record : list)
        ids.push_back(record.vcid);
    return ids;
}

TEST_F(OutputPresetTest, InitializeBuildsTheTablesAndValidLists)
{
    EXPECT_EQ(manager->GetVideoFormats().size(), 19u);
    EXPECT_EQ(manager->GetColorModels().size(), 1u);
    EXPECT_EQ(manager->GetBitDepths().size(), 2u);
    EXPECT_EQ(manager->GetConversions().size(), 5u);
    EXPECT_EQ(manager->GetVideoFileTypes().size(), 2u);
    EXPECT_EQ(manager->GetValidVideoFormats(2048).size(), 19u);
    // Colour model 4096 leaves out format codes 13, 14 and 15, giving 16 of the 19 formats that
    // 2048 accepts. The comparison is on the whole vector, so ascending order is part of the
    // expected result.
    const std::vector<int> rgb = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18};
    EXPECT_EQ(manager->GetValidVideoFormats(4096), rgb);
    EXPECT_TRUE(manager->GetValidVideoFormats(1024).empty());
    // The number of formats is 19, and 19 itself is not a valid code: a lookup that finds nothing
    // returns null, so callers must test the pointer before reading it.
    EXPECT_EQ(manager->GetVideoFormatEntry(19), nullptr);
    EXPECT_EQ(ReadWideField(manager->GetColorModelEntry(2048)->name), L"YCC 709");
    EXPECT_EQ(ReadWideField(manager->GetConversionEntry(3)->name), L"Letterbox (center)");
    EXPECT_EQ(ReadWideField(manager->GetVideoFileTypeEntry(0)->name), L".gen");

    const tagOutputVideoFormat* interlaced = manager->GetVideoFormatEntry(17);
    ASSERT_NE(interlaced, nullptr);
    EXPECT_EQ(ReadWideField(interlaced->name), L"1080 59.94i");
    // The name counts fields while the rate counts frames: 30000/1001 is about 29.97 frames a
    // second, and two fields per frame give the 59.94 in "59.94i".
    EXPECT_EQ(interlaced->rateNumerator, 30000);
    EXPECT_EQ(interlaced->rateDenominator, 1001);
    EXPECT_EQ(interlaced->fieldType, 1);
    // Cross-multiplied form of aspectX/aspectY == 16/9. It avoids integer division and accepts any
    // multiple of the ratio, for example 1920:1080, since 1920 * 9 and 1080 * 16 are both 17280.
    EXPECT_EQ(interlaced->aspectX * 9, interlaced->aspectY * 16);
}

TEST_F(OutputPresetTest, PixelFormatsByBitDepthAndColourModel)
{
    struct Case {
        int bitDepth;
        int colorModel;
        const GUID* expected; // null: none
    };
    // The last two rows miss on one key at a time: 12 bits with model 2048, which does have
    // formats at 8 and 10 bits, and model 512 at 8 bits. Both keys must match for a format to be
    // found.
    const Case cases[] = {
        {8, 1024, &VEMTUID_CbYCrY_16},
        {8, 2048, &VEMTUID_CbYCrY709_16},
        {8, 4096, &VEMTUID_RGBA_RAW_32},
        {10, 1024, &VEMTUID_CbYCrY_S2_14},
        {10, 2048, &VEMTUID_CbYCrY709_S2_14},
        {10, 4096, &VEMTUID_RGBA_S2_14},
        {12, 2048, nullptr},
        {8, 512, nullptr},
    };
    for (const Case& c : cases) {
        // Starts from a real format instead of GUID_NULL, so the rows without a match show that a
        // failed lookup overwrites the output with GUID_NULL and does not leave the old value
        // behind.
        GUID format = VEMTUID_RGBA_RAW_32;
        EXPECT_EQ(manager->GetPixelFormat(c.bitDepth, c.colorModel, format), c.expected != nullptr)
            << c.bitDepth << " " << c.colorModel;
        EXPECT_EQ(format, c.expected ? *c.expected : GUID_NULL) << c.bitDepth << " " << c.colorModel;
    }
}

TEST_F(OutputPresetTest, CompressionListsFollowTheSuitabilityRule)
{
    GUID eight = GUID_NULL;
    GUID ten = GUID_NULL;
    manager->GetPixelFormat(8, 2048, eight);
    manager->GetPixelFormat(10, 2048, ten);
    for (const auto& [code, format] : manager->GetVideoFormats()) {
        const std::vector<DWORD> ids8 = CodecIds(manager->GetCompressions(code, eight));
        const std::vector<DWORD> ids10 = CodecIds(manager->GetCompressions(code, ten));
        // Stops the test on an empty list, because front() on an empty vector is undefined
        // behaviour.
        ASSERT_FALSE(ids8.empty()) << code;
        ASSERT_FALSE(ids10.empty()) << code;
        EXPECT_EQ(ids8.front(), 1u) << code;
        // Starts at 1 because the entry at index 0 is the uncompressed one, id 1, which the codec
        // predicates are not meant to judge. The 10-bit loop below starts at the beginning, as
        // that list has no such leading entry.
        for (std::size_t i = 1; i < ids8.size(); ++i)
            EXPECT_TRUE(KSIsVcIDVORN_HD(ids8[i]) && !KSIsVcIDVORN_HD_X(ids8[i])) << code << " " << ids8[i];
        for (DWORD id : ids10)
            EXPECT_TRUE(KSIsVcIDVORN_HD_X(id) || (KSIsVcIDYUVPacked(id) && id != 2010 && id != 2011))
                << code << " " << id;
    }
    // What the codec catalogue of the plug-in folder offers per raster and scan.
    EXPECT_EQ(CodecIds(manager->GetCompressions(9, eight)), (std::vector<DWORD>{1, 1237}));
    EXPECT_EQ(CodecIds(manager->GetCompressions(16, eight)), (std::vector<DWORD>{1, 1237}));
    EXPECT_EQ(CodecIds(manager->GetCompressions(0, eight)), (std::vector<DWORD>{1, 1251}));
    EXPECT_EQ(CodecIds(manager->GetCompressions(9, ten)), (std::vector<DWORD>{1235}));
    // Format 17 is interlaced and format 9 is progressive, yet both get codec 1235 at 10 bits.
    EXPECT_EQ(CodecIds(manager->GetCompressions(17, ten)), (std::vector<DWORD>{1235}));
    EXPECT_EQ(CodecIds(manager->GetCompressions(5, ten)), (std::vector<DWORD>{1250}));
    // An unknown format code yields an empty list and no error, even when the pixel format is
    // valid.
    EXPECT_TRUE(manager->GetCompressions(19, ten).empty());
}

TEST_F(OutputPresetTest, CompressionRecordsCarryNamesAndRates)
{
    GUID ten = GUID_NULL;
    manager->GetPixelFormat(10, 2048, ten);
    // This is a reference into the returned list, so it relies on GetCompressions handing back a
    // list that outlives the statement; returning the list by value would leave it dangling.
    const tagKQHwVideoCompressionFormat& hd = manager->GetCompressions(9, ten).front();
    EXPECT_EQ(hd.dwSize, sizeof(tagKQHwVideoCompressionFormat));
    EXPECT_EQ(hd.dwFlags, kRateKindComputed);
    // 917,504 bytes a frame at 24 frames: 176.2 Mb/s, rounded to the 5 Mb/s step.
    EXPECT_EQ(hd.dValue, 175000000.0);
    EXPECT_EQ(ReadWideField(hd.szName), L"Vorn HD 1080 10-bit");
    // The number at the end of the label is the rounded rate in megabits: 175000000 / 1000000 =
    // 175. A change to the rounding step therefore shows up in the label as well as in dValue.
    EXPECT_EQ(ReadWideField(hd.szDataRateLabel), L"Vorn HD 10-bit 175");
    EXPECT_EQ(hd.dwHal2, 0x80u);

    GUID eight = GUID_NULL;
    manager->GetPixelFormat(8, 2048, eight);
    const tagKQHwVideoCompressionFormat& plain = manager->GetCompressions(9, eight).front();
    EXPECT_EQ(plain.vcid, 1u);
    EXPECT_EQ(plain.dwFlags, kRateKindUncompressed);
    // dValue holds no bit rate here. Its meaning depends on dwFlags, so code that reads it must
    // look at the rate kind first.
    EXPECT_EQ(plain.dValue, 1.0);
    EXPECT_EQ(ReadWideField(plain.szDataRateLabel), L"Uncompressed");
}

TEST_F(OutputPresetTest, BuiltInPresetsOnePerBitDepthAndFormat)
{
    // 19 video formats times 2 bit depths gives 38 presets.
    EXPECT_EQ(PresetCount(), 38u);
    std::wstring name;
    manager->GetDefaultPresetName(0, 8, name);
    EXPECT_EQ(name, L"720 23.976p (8 bits)");

    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->GetDefaultPreset(9, 10, preset));
    preset->GetName(name);
    EXPECT_EQ(name, L"1080 24p (10 bits)");
    EXPECT_TRUE(preset->IsDefault());
    EXPECT_EQ(preset->GetBitDepth(), 10);
    EXPECT_EQ(preset->GetCompression(), 1235); // "Uncompressed" is not offered for 10 bits
    // shared_ptr equality compares addresses, so this requires the overall default to be the very
    // object returned for format 9 at 10 bits, not an equal copy.
    EXPECT_EQ(GetDefaultOutputPreset(), preset);

    ASSERT_TRUE(manager->GetDefaultPreset(5, 8, preset));
    EXPECT_EQ(preset->GetCompression(), 1);
    EXPECT_EQ(preset->GetVideoFileType(), 1);
    EXPECT_EQ(preset->GetConversion(), 1);

    // The pointer still holds the preset for format 5 when this call is made, so the check after
    // it shows that a failed lookup also clears the output.
    EXPECT_FALSE(manager->GetDefaultPreset(19, 8, preset));
    EXPECT_FALSE(preset);
}

TEST_F(OutputPresetTest, ASecondInitializeFailsAndEmptiesTheManager)
{
    // The fixture has already run the first initialisation. A repeat call is not a harmless no-op:
    // it returns false and drops the tables, the 38 presets and the overall default, so afterwards
    // the manager reports itself uninitialised.
    EXPECT_FALSE(manager->Initialize());
    EXPECT_FALSE(manager->IsInitialized());
    EXPECT_EQ(PresetCount(), 0u);
    EXPECT_TRUE(manager->GetVideoFormats().empty());
    EXPECT_FALSE(GetDefaultOutputPreset());
}

TEST(FillHwVideoFormat, VideoStandardByRasterAndPixelFormat)
{
    struct Case {
        int height;
        const GUID* pixelFormat;
        LONG standard;
    };
    // The standard depends on height and pixel format together. The 709 format gives 64 at 1080
    // but 0 at 486, while VEMTUID_CbYCrY_16 gives 2 at 486 and 0 at 1080; 0 marks a pair with no
    // standard.
    const Case cases[] = {
        {1080, &VEMTUID_CbYCrY709_16, 64}, {720, &VEMTUID_CbYCrY709_S2_14, 64}, {486, &VEMTUID_CbYCrY_16, 2},
        {576, &VEMTUID_CbYCrY_16, 4},      {1080, &VEMTUID_RGBA_RAW_32, 1},     {1080, &VEMTUID_CbYCrY_16, 0},
        {486, &VEMTUID_CbYCrY709_16, 0},
    };
    for (const Case& c : cases) {
        tagOutputVideoFormat format{};
        format.width = 1920;
        format.height = c.height;
        format.rateNumerator = 30000;
        format.rateDenominator = 1001;
        format.fieldType = 1;
        format.aspectX = 16;
        format.aspectY = 9;
        // Declared without an initialiser, so the size, version and zero attributes checked below
        // have to be written by FillHwVideoFormat itself.
        tagKQHwVideoFormat out;
        FillHwVideoFormat(format, *c.pixelFormat, out);
        EXPECT_EQ(out.videoConfig, c.standard) << c.height;
        EXPECT_EQ(out.dwSize, sizeof(tagKQHwVideoFormat));
        EXPECT_EQ(out.dwVersion, 3u);
        EXPECT_DOUBLE_EQ(out.dFrameRate, 30000.0 / 1001.0);
        EXPECT_EQ(out.dwHeight, static_cast<DWORD>(c.height));
        EXPECT_EQ(out.idImageFormat, *c.pixelFormat);
        EXPECT_EQ(out.fieldDominance, 1);
        EXPECT_EQ(out.dwAspectNumerator, 16u);
        EXPECT_EQ(out.dwAttributes, 0u);
    }
}

TEST(VideoStandardFlags, Table)
{
    struct Case {
        LONG type;
        DWORD width;
        DWORD height;
        LONG field;
        DWORD bit;
    };
    // Types 2 and 4 map to a fixed bit even with a 0x0 raster, while types 1, 32 and 64 look at
    // the size. An unmatched size falls back to bit 1 for type 1 (100x100) but to 0 for types 32
    // and 64 (720x500, 1000x720). Field value matters too: type 1 at 1280x720 gives 128 with field
    // 2 and 1 with field 1.
    const Case cases[] = {
        {1, 720, 486, 2, 4},     {8, 360, 243, 1, 2},    {1, 720, 576, 2, 16},    {1, 180, 144, 1, 8},
        {1, 1920, 1080, 2, 64},  {8, 480, 270, 1, 32},   {1, 1280, 720, 2, 128},  {1, 1280, 720, 1, 1},
        {1, 100, 100, 2, 1},     {2, 0, 0, 1, 2},        {4, 0, 0, 1, 8},         {32, 720, 480, 1, 2},
        {32, 720, 576, 1, 8},    {32, 720, 500, 1, 0},   {64, 1920, 1080, 2, 64}, {64, 960, 540, 1, 32},
        {64, 1280, 720, 2, 128}, {64, 320, 180, 1, 128}, {64, 1000, 720, 2, 0},   {16, 1920, 1080, 2, 0},
    };
    for (const Case& c : cases) {
        tagKQHwVideoFormat format{};
        format.videoConfig = c.type;
        format.dwWidth = c.width;
        format.dwHeight = c.height;
        format.fieldDominance = c.field;
        EXPECT_EQ(GetVideoStandardFlags(format), c.bit) << c.type << " " << c.width << "x" << c.height;
    }
}

TEST(CodecDisplayName, ByCodecId)
{
    struct Case {
        DWORD id;
        const wchar_t* before;
        const wchar_t* after;
    };
    // Three outcomes are covered: ids 160 to 162 append their number to the existing label, ids 1,
    // 2003 and 2004 replace it whatever it held ("x" is lost), and the remaining ids leave it
    // alone.
    const Case cases[] = {
        {1, L"", L"Uncompressed"},    {160, L"IMX", L"IMX 50"},      {161, L"IMX", L"IMX 40"},
        {162, L"IMX", L"IMX 30"},     {2003, L"x", L"Uncompressed"}, {2004, L"", L"Uncompressed"},
        {1235, L"HD 175", L"HD 175"}, {1237, L"HD 115", L"HD 115"},  {77, L"JFIF", L"JFIF"},
    };
    for (const Case& c : cases) {
        tagKQHwVideoCompressionFormat record{};
        record.vcid = c.id;
        // Set to the same text for all rows, so "HD 175" surviving for id 1235 shows that the name
        // does not leak into the label of an ordinary codec.
        WriteWideField(record.szName, L"Uncompressed");
        WriteWideField(record.szDataRateLabel, c.before);
        FormatCodecDisplayName(record);
        EXPECT_EQ(ReadWideField(record.szDataRateLabel), c.after) << c.id;
    }
    // A suffix that does not fit is cut to the field, which then has no terminating zero.
    tagKQHwVideoCompressionFormat record{};
    record.vcid = 160;
    // 63 letters plus " 50" need 66 characters and the field holds 64, so the space is the last
    // one to fit. Code reading this field must stop at its length and not count on finding a zero.
    WriteWideField(record.szDataRateLabel, std::wstring(63, L'a'));
    FormatCodecDisplayName(record);
    EXPECT_EQ(ReadWideField(record.szDataRateLabel), std::wstring(63, L'a') + L" ");
}

// Codec managers are released, never deleted.
struct ManagerRelease {
    // unique_ptr calls its deleter only for a non-null pointer, so no null check is needed here.
    void operator()(SWCodecManager* m) const { m->Release(); }
};

class CodecEnumeration : public ::testing::Test {
protected:
    // The defaults describe a raster for which real codecs are offered; a test overrides just the
    // argument it wants to vary.
    tagKQHwVideoFormat Format(const GUID& pixelFormat, DWORD width = 1920, DWORD height = 1080, LONG type = 64,
                              LONG field = 2)
    {
        tagKQHwVideoFormat format{};
        format.dwSize = sizeof format;
        format.videoConfig = type;
        format.dFrameRate = 24.0;
        format.dwWidth = width;
        format.dwHeight = height;
        format.idImageFormat = pixelFormat;
        format.fieldDominance = field;
        return format;
    }

    // Enumerators receive this as a raw pointer. Those in the tests are gone before the fixture is
    // destroyed, so the manager outlives them.
    std::unique_ptr<SWCodecManager, ManagerRelease> codecs{new SWCodecManager()};
};

TEST_F(CodecEnumeration, UncompressedOnlyFormatsYieldOneRecord)
{
    // One unsuitable property is enough to limit the list to "Uncompressed": type 1 with an RGBA
    // format, a zero width, a zero height, a null pixel format, type 0, or field value 3.
    const tagKQHwVideoFormat formats[] = {
        Format(VEMTUID_RGBA_RAW_32, 1920, 1080, 1),  Format(VEMTUID_CbYCrY709_16, 0),
        Format(VEMTUID_CbYCrY709_16, 1920, 0),       Format(GUID_NULL),
        Format(VEMTUID_CbYCrY709_16, 1920, 1080, 0), Format(VEMTUID_CbYCrY709_16, 1920, 1080, 64, 3),
    };
    for (const tagKQHwVideoFormat& format : formats) {
        SWCodecEnumCompressionFormats enumerator(codecs.get(), format, 0);
        EXPECT_TRUE(enumerator.IsUncompressedOnly());
        tagKQHwVideoCompressionFormat records[2] = {};
        ULONG fetched = 9;
        // Asking for two when one exists returns S_FALSE yet still delivers that one, so callers
        // must go by fetched and not treat S_FALSE as "nothing returned".
        EXPECT_EQ(enumerator.Next(2, records, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(records[0].vcid, 1u);
        EXPECT_EQ(ReadWideField(records[0].szName), L"Uncompressed");
        EXPECT_EQ(records[0].dwFlags, kRateKindUncompressed);
        EXPECT_EQ(enumerator.Next(1, records, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
    }
}

TEST_F(CodecEnumeration, UncompressedFirstThenSuitableCodecsAndAgainAfterReset)
{
    SWCodecEnumCompressionFormats enumerator(codecs.get(), Format(VEMTUID_CbYCrY709_16), 0);
    tagKQHwVideoCompressionFormat record{};
    ULONG fetched = 0;
    EXPECT_EQ(enumerator.Next(1, &record, &fetched), S_OK);
    EXPECT_EQ(record.vcid, 1u);
    // Cleared so that the next id cannot be a leftover from the previous call.
    record = {};
    EXPECT_EQ(enumerator.Next(1, &record, &fetched), S_OK);
    EXPECT_EQ(record.vcid, 1237u);
    EXPECT_EQ(enumerator.Next(1, &record, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    enumerator.Reset();
    tagKQHwVideoCompressionFormat three[3] = {};
    EXPECT_EQ(enumerator.Next(3, three, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(three[0].vcid, 1u);
    EXPECT_EQ(three[1].vcid, 1237u);
    EXPECT_EQ(three[2].vcid, 0u);
    // The enumerator is at its end here, but a request for zero records still succeeds, and null
    // pointers are accepted for it.
    EXPECT_EQ(enumerator.Next(0, nullptr, nullptr), S_OK);
}

TEST_F(CodecEnumeration, SkipAndClone)
{
    SWCodecEnumCompressionFormats only(codecs.get(), Format(VEMTUID_RGBA_RAW_32, 1920, 1080, 1), 0);
    EXPECT_EQ(only.Skip(0), S_OK);
    EXPECT_EQ(only.Skip(2), S_FALSE);
    // The failed Skip(2) has used up the single record, so the position must be reset before
    // Skip(1) can succeed.
    only.Reset();
    EXPECT_EQ(only.Skip(1), S_OK);
    EXPECT_EQ(only.Skip(1), S_FALSE);

    SWCodecEnumCompressionFormats full(codecs.get(), Format(VEMTUID_CbYCrY709_16), 0);
    EXPECT_EQ(full.Skip(0), S_OK);
    EXPECT_EQ(full.Skip(1000), S_FALSE);
    tagKQHwVideoCompressionFormat record{};
    ULONG fetched = 5;
    EXPECT_EQ(full.Next(1, &record, &fetched), S_FALSE); // skipped past "Uncompressed" and the end
    EXPECT_EQ(fetched, 0u);
    SWCodecEnumCompressionFormats* clone = nullptr;
    // Copying an enumerator is not supported; a caller that needs a second pass has to use Reset.
    EXPECT_EQ(full.Clone(&clone), E_NOTIMPL);
}

TEST_F(CodecEnumeration, QueryInterfaceAndReferenceCount)
{
    // Allocated with new because its lifetime is governed by the reference count, which starts at
    // 1. The two successful queries below raise it to 3, and the failed ones add nothing, hence
    // the 2, 1, 0 returned by the releases.
    auto* enumerator = new SWCodecEnumCompressionFormats(codecs.get(), Format(VEMTUID_CbYCrY709_16), 0);
    void* out = nullptr;
    EXPECT_EQ(enumerator->QueryInterface(IID_IUnknown, &out), S_OK);
    // The cast matters because out is an untyped pointer: it must equal the address of the
    // interface part, which can differ from that of the whole object.
    EXPECT_EQ(out, static_cast<IEnumKQHwVideoCompressionFormat*>(enumerator));
    EXPECT_EQ(enumerator->QueryInterface(IID_IKQEnumCompressionFormats, &out), S_OK);
    EXPECT_EQ(enumerator->QueryInterface(IID_IKQHwVideoControl, &out), E_NOINTERFACE);
    // out held a valid interface before the refused query, so a refusal also nulls the output.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(enumerator->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(enumerator->Release(), 2u);
    EXPECT_EQ(enumerator->Release(), 1u);
    EXPECT_EQ(enumerator->Release(), 0u);
}

} // namespace
} // namespace quaymark_test
