/*
 * Pins down how a COutputPreset keeps its six settings consistent with each other. Some setters
 * repair dependent values: a new colour model can move the video format, and a new format or bit
 * depth can move the codec, so the order of calls in a test decides the final state. The later
 * tests send the same settings through XML, where Save writes names and Load turns names or older
 * numeric codes back into codes. Export and Import do the same with a whole file under a root tag
 * of its own.
 */
#include "output_preset_fixture.h"

#include "xml_file.h"

#include <regex>

namespace quaymark_test {
namespace {

using namespace Quaymark;

TEST_F(OutputPresetTest, APresetFromANameTakesTheDefaults)
{
    COutputPreset preset(L"Dailies");
    EXPECT_EQ(preset.GetNameRef(), L"Dailies");
    // The values stand in the order colour model, bit depth, video format, compression,
    // conversion, video file type; the expected settings further down use the same order.
    EXPECT_EQ(preset.GetSettings(), (OutputPresetSettings{2048, 8, 9, 1, 1, 1}));
    EXPECT_FALSE(preset.IsDefault());

    tagOutputPresetFormat format;
    preset.GetOutputFormat(format);
    EXPECT_EQ(format.videoFormat.code, 9);
    EXPECT_EQ(format.videoFormat.width, 1920);
    EXPECT_EQ(format.pixelFormat, VEMTUID_CbYCrY709_16);
    EXPECT_EQ(format.alpha, 0);
    EXPECT_EQ(format.flags[0], 0);
    EXPECT_EQ(format.flags[1], 1);
    EXPECT_EQ(format.flags[2], 0);
    EXPECT_EQ(format.compression, 1);
    std::wstring name;
    EXPECT_TRUE(preset.GetCompressionName(name));
    EXPECT_EQ(name, L"Uncompressed");
}

// A setter returns true only when the stored value changed, so false covers both a repeated value
// and a refused one. The steps share one preset and build on each other, so reordering them
// changes the expected codecs.
TEST_F(OutputPresetTest, SettersRefuseUnchangedAndUnofferedValues)
{
    COutputPreset preset(L"P");
    EXPECT_FALSE(preset.SetColorModel(2048));
    EXPECT_FALSE(preset.SetVideoFormat(9));
    EXPECT_FALSE(preset.SetVideoFormat(19));
    EXPECT_FALSE(preset.SetCompression(1235)); // a 10-bit codec, not offered for 8 bits
    EXPECT_TRUE(preset.SetCompression(1237));
    EXPECT_TRUE(preset.SetVideoFormat(0)); // 720 offers no 1237: the first offered codec
    EXPECT_EQ(preset.GetCompression(), 1);
    // Changing the depth succeeds and also replaces the codec: 1 was held for 8 bits, and 1250 is
    // chosen for 10 bits at this 720 format.
    EXPECT_TRUE(preset.SetBitDepth(10));
    EXPECT_EQ(preset.GetCompression(), 1250);
    EXPECT_TRUE(preset.SetConversion(99)); // not checked against the table
    EXPECT_FALSE(preset.SetConversion(99));
    // An unknown conversion code is stored but has no table entry, so callers of
    // GetConversionEntry must be ready for null.
    EXPECT_EQ(preset.GetConversionEntry(), nullptr);
}

TEST_F(OutputPresetTest, ColourModelWithoutFastProgressiveFormatsFallsBackToInterlaced)
{
    COutputPreset preset(L"P");
    ASSERT_TRUE(preset.SetVideoFormat(13)); // 1080 50p
    // The call reports success for the colour model while the format changes as a side effect,
    // from 13 to 16.
    EXPECT_TRUE(preset.SetColorModel(4096));
    EXPECT_EQ(preset.GetVideoFormat(), 16); // 1080 50i
    // Under colour model 4096 format 14 is refused outright, not replaced by a fallback, so 16
    // stays.
    EXPECT_FALSE(preset.SetVideoFormat(14));
    EXPECT_EQ(preset.GetVideoFormat(), 16);

    COutputPreset other(L"Q");
    other.SetVideoFormat(13);
    other.SetColorModel(4096);
    other.SetVideoFormat(12);
    // ValidateVideoFormat is more than a query: after it returns true the preset holds the code
    // passed in, 9.
    EXPECT_TRUE(other.ValidateVideoFormat(9));
    EXPECT_EQ(other.GetVideoFormat(), 9);
}

TEST_F(OutputPresetTest, EqualityIgnoresNameAndDefaultFlag)
{
    boost::shared_ptr<QZOutputPreset> a(new COutputPreset(L"A"));
    // Spells out the default settings with another name and the default flag set, so that only the
    // two ignored fields differ from the first preset.
    boost::shared_ptr<QZOutputPreset> b(new COutputPreset(L"B", OutputPresetSettings{2048, 8, 9, 1, 1, 1}, 1));
    EXPECT_TRUE(a->IsEqual(b));
    EXPECT_FALSE(a->IsEqual(nullptr));
    b->SetConversion(3);
    EXPECT_FALSE(a->IsEqual(b));
    EXPECT_TRUE(a->CopySettings(b));
    EXPECT_TRUE(a->IsEqual(b));
    EXPECT_FALSE(a->CopySettings(nullptr));
}

TEST_F(OutputPresetTest, SaveWritesNamesAndAnEmptyNameWritesNothing)
{
    boost::shared_ptr<QZDomDocument> document;
    const boost::shared_ptr<QZDomElement> root = NewRoot(document);
    COutputPreset unnamed(L"");
    std::wstring error;
    // Saving an unnamed preset counts as success, so a true result does not prove that an element
    // was written.
    EXPECT_TRUE(unnamed.Save(root, error));
    EXPECT_EQ(root->ChildCount(), 0u);

    COutputPreset preset(L"Offline");
    // No codec is set here. The 10-bit name expected below comes from the choice the setters make
    // once the default codec no longer fits.
    preset.SetBitDepth(10);
    preset.SetVideoFormat(8);
    preset.SetConversion(3);
    ASSERT_TRUE(preset.Save(root, error));
    const std::string text = SavedText(document);
    EXPECT_NE(text.find("<Version>2.0</Version>"), std::string::npos) << text;
    EXPECT_NE(text.find("<ColorModel>YCC 709</ColorModel>"), std::string::npos);
    EXPECT_NE(text.find("<BitDepth>10</BitDepth>"), std::string::npos);
    EXPECT_NE(text.find("<Format>1080 23.976p</Format>"), std::string::npos);
    EXPECT_NE(text.find("<Compression>Vorn HD 10-bit 175</Compression>"), std::string::npos);
    EXPECT_NE(text.find("<Conversion>Letterbox (center)</Conversion>"), std::string::npos);
    EXPECT_NE(text.find("<VideoFileType>.mxf</VideoFileType>"), std::string::npos);
    EXPECT_NE(text.find("<IsDefault>false</IsDefault>"), std::string::npos);
}

TEST_F(OutputPresetTest, LoadByVersion)
{
    // For a failing case the settings are left empty and not compared; the error is a fragment
    // that the reported text must contain.
    struct Case {
        std::string xml;
        bool ok;
        OutputPresetSettings settings;
        std::wstring error;
    };
    // This layout has no ColorModel or BitDepth element. Load supplies 2048 and 10, and since 1237
    // does not fit 10 bits, the result holds 1235 instead.
    const std::string coded = "<OutputPreset><Version>1.0</Version><Name>Old</Name><Format>16</Format>"
                              "<Compression>1237</Compression><Conversion>4</Conversion>"
                              "<VideoFileType>0</VideoFileType><IsDefault>0</IsDefault></OutputPreset>";
    // The first case shows that names match whatever their letter case and that version 2.5 is
    // still read, while 3.0 is refused. A codec name must also fit the other settings: "Vorn HD
    // 10-bit 175" is a known name, yet it fails at 8 bits.
    const Case cases[] = {
        {PresetXml("N", "ycc 709", "10", "1080 25P", "vorn hd 10-bit 185", "letterbox (TOP)", ".MXF", "false", "2.5"),
         true,
         {2048, 10, 10, 1235, 2, 1},
         L""},
        // The older layout held codes of 10-bit YCC 709; its codec is checked against that.
        {coded, true, {2048, 10, 16, 1235, 4, 0}, L""},
        {PresetXml("N", "YCC 709", "8", "1080 24p", "Uncompressed", "Anamorphic", ".mxf", "false", "3.0"),
         false,
         {},
         L"Invalid Version found"},
        {PresetXml("N", "RGB 444"), false, {}, L"Invalid ColorModel (RGB 444)"},
        {PresetXml("N", "YCC 709", "12"), false, {}, L"Invalid BitDepth (12)"},
        {PresetXml("N", "YCC 709", "8", "2K 24p"), false, {}, L"Invalid Format (2K 24p)"},
        {PresetXml("N", "YCC 709", "8", "1080 24p", "Vorn HD 10-bit 175"),
         false,
         {},
         L"Invalid Compression (Vorn HD 10-bit 175)"},
        {PresetXml("N", "YCC 709", "8", "1080 24p", "Uncompressed", "Squeeze"),
         false,
         {},
         L"Invalid Conversion (Squeeze)"},
        {PresetXml("N", "YCC 709", "8", "1080 24p", "Uncompressed", "Anamorphic", ".mov"),
         false,
         {},
         L"Invalid VideoFileType (.mov)"},
        {PresetXml(""), false, {}, L"missing a text child under <Name> tag."},
        // The flag is a boolean of the schema in either layout, 0 or 1 in the older one.
        {PresetXml("N", "YCC 709", "8", "1080 24p", "Uncompressed", "Anamorphic", ".mxf", "yes"),
         false,
         {},
         L"<IsDefault> holds \"yes\", which is not a valid boolean."},
        {std::regex_replace(coded, std::regex("<IsDefault>0<"), "<IsDefault>10<"),
         false,
         {},
         L"Invalid IsDefault (10)"},
    };
    for (const Case& c : cases) {
        boost::shared_ptr<QZDomDocument> document;
        // Load takes the parent and looks for the preset element beneath it, just as Save adds one
        // beneath the element it is given.
        const boost::shared_ptr<QZDomElement> root = RootOf("<Root>" + c.xml + "</Root>", document);
        COutputPreset preset(L"Temp");
        std::wstring error;
        // A mismatch here ends the whole test, so the cases after it do not run.
        ASSERT_EQ(preset.Load(root, error), c.ok) << c.xml << " " << Narrow(error);
        if (c.ok) {
            EXPECT_EQ(preset.GetSettings(), c.settings) << c.xml;
        } else {
            EXPECT_NE(error.find(c.error), std::wstring::npos) << c.xml << " " << Narrow(error);
        }
    }
}

// An empty codec name is no error, unlike an unknown one: Load picks the codec itself, and gets
// the same 1250 as the setters do for 720 at 10 bits.
TEST_F(OutputPresetTest, AnEmptyStoredCompressionIsChosenAgain)
{
    boost::shared_ptr<QZDomDocument> document;
    const boost::shared_ptr<QZDomElement> root =
        RootOf("<Root>" + PresetXml("N", "YCC 709", "10", "720 50p", "") + "</Root>", document);
    COutputPreset preset(L"Temp");
    std::wstring error;
    ASSERT_TRUE(preset.Load(root, error)) << Narrow(error);
    EXPECT_EQ(preset.GetCompression(), 1250);
}

TEST_F(OutputPresetTest, ExportThenImportGivesTheSamePreset)
{
    COutputPreset preset(L"Editorial");
    // Depth, format and file type are moved off their defaults, so the imported preset can match
    // only if they really came from the file.
    preset.SetBitDepth(10);
    preset.SetVideoFormat(17);
    preset.SetVideoFileType(0);
    ASSERT_TRUE(preset.Export(PathOf("one.xml")));
    const std::string text = ReadFile("one.xml");
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the file's first characters.
    EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8'?>", 0), 0u) << text;
    EXPECT_NE(text.find("<OutputPresetExported>"), std::string::npos);

    COutputPreset imported(L"Other");
    ASSERT_TRUE(imported.Import(PathOf("one.xml")));
    EXPECT_EQ(imported.GetNameRef(), L"Editorial");
    EXPECT_EQ(imported.GetSettings(), preset.GetSettings());

    // The preset inside is named X and only the root tag is wrong, so the name check at the end
    // shows that a refused file does not rename the preset.
    WriteFile("wrong.xml", "<OutputPresetSerialized>" + PresetXml("X") + "</OutputPresetSerialized>");
    EXPECT_FALSE(imported.Import(PathOf("wrong.xml")));
    EXPECT_FALSE(imported.Import(PathOf("missing.xml")));
    EXPECT_EQ(imported.GetNameRef(), L"Editorial");
}

} // namespace
} // namespace quaymark_test
