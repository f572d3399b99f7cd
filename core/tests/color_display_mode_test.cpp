/*
 * Exercises the display mode word, a LONG that packs a colour model, a format for each kind of
 * channel and a visibility flag into bit fields. The tests set fields, read and write colour
 * channels through them, and print colours as text. Menu commands change the same word: an id
 * offset by a caller's base selects model and formats in one step, and CheckCurrentState turns the
 * word back into check marks. IRE conversion also depends on the current project's settings, and
 * the menu tests need a running application.
 */
#include <corbel/color_display_mode.h>

#include <kestral/colour.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/offscreen_app.h>

#include <QMenu>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace cdm = KQColorDisplayMode;

// A format is accepted or refused per field: 2 is valid for hue but not for RGB, so a range check
// alone would not do.
TEST(ColorDisplayMode, WordFieldsAcceptOnlyTheirAllowedFormats)
{
    LONG word = cdm::kDefaultMode;
    EXPECT_EQ(cdm::GetMode(word), cdm::RGB);
    EXPECT_EQ(cdm::GetModeChannelFormat(cdm::kShiftChroma, word), cdm::ChromaNormalized);
    EXPECT_TRUE(cdm::IsValidMode(word));
    EXPECT_FALSE(cdm::IsValidMode(0)); // chroma 0 is not allowed

    // The last three rows use a shift that belongs to no field and formats too large or negative;
    // writing those unchecked would spill into neighbouring bits.
    struct Case {
        int shift;
        LONG format;
        bool taken;
    } cases[] = {
        {cdm::kShiftChroma, 0, false},
        {cdm::kShiftHue, 2, true},
        {cdm::kShiftRGB, 2, false},
        {cdm::kShiftLuma, 13, true},
        {cdm::kShiftAlpha, 4, false},
        {cdm::kShiftSatValue, 9, true},
        {12, 3, false},
        {cdm::kShiftRGB, 16, false},
        {cdm::kShiftRGB, -1, false},
    };
    // Every case starts from the default word. For a refused format the whole word is compared,
    // which also catches damage to other fields.
    for (const Case& c : cases) {
        LONG w = cdm::kDefaultMode;
        cdm::SetModeChannelFormat(c.shift, c.format, w);
        if (c.taken)
            EXPECT_EQ(cdm::GetModeChannelFormat(c.shift, w), c.format) << c.shift << "/" << c.format;
        else
            EXPECT_EQ(w, cdm::kDefaultMode) << c.shift << "/" << c.format;
    }

    cdm::SetMode(cdm::HSL, word);
    cdm::SetModeChannelFormat(cdm::kShiftHue, cdm::Degrees, word);
    EXPECT_TRUE(cdm::IsMode(cdm::HSL, word));
    // GetChannelFormat takes a channel index and picks the field by the current model: under HSL
    // channel 0 uses the hue field, channel 3 the alpha field.
    EXPECT_EQ(cdm::GetChannelFormat(0, word), cdm::Degrees);
    EXPECT_EQ(cdm::GetChannelFormat(3, word), cdm::Normalized);
    cdm::SetVisibility(true, word);
    EXPECT_TRUE(cdm::GetVisibility(word));
    // Visibility occupies the sign bit, so a visible word is negative. Code that compares or
    // shifts such words has to allow for that.
    EXPECT_LT(word, 0);
    cdm::SetVisibility(false, word);
    EXPECT_FALSE(cdm::GetVisibility(word));
    EXPECT_TRUE(cdm::IsMode(cdm::HSL, word));
}

TEST(ColorDisplayMode, ChannelsReadAndWriteInTheirRanges)
{
    LONG word = cdm::kDefaultMode;
    cdm::SetMode(cdm::YCC601, word);
    cdm::SetModeChannelFormat(cdm::kShiftLuma, cdm::VideoLuma8, word);
    qbILColor colour;
    // These are 8-bit video codes scaled to 0..1: 16 is video black and 128 is neutral chroma.
    const double y = 16.0 / 255.0, c = 128.0 / 255.0;
    colour.SetColorAsYCCA(&y, &c, &c, nullptr);
    EXPECT_NEAR(cdm::GetChannelValue(colour, 0, word), 16.0, 1e-4);
    // Only the format changes, not the colour. Video luma counts black as 16, the graphics scale
    // counts it as 0.
    cdm::SetModeChannelFormat(cdm::kShiftLuma, cdm::Graphics8, word);
    EXPECT_NEAR(cdm::GetChannelValue(colour, 0, word), 0.0, 1e-4);

    // Hue in degrees, written back and read again.
    LONG hsv = cdm::kDefaultMode;
    cdm::SetMode(cdm::HSV, hsv);
    cdm::SetModeChannelFormat(cdm::kShiftHue, cdm::Degrees, hsv);
    qbILColor green(0.0, 1.0, 0.0, 1.0);
    EXPECT_NEAR(cdm::GetChannelValue(green, 0, hsv), 120.0, 1e-6);
    // Writing one channel converts the colour to HSV, replaces the hue and converts back. At full
    // saturation and value 240 degrees is pure blue, and alpha must come through unchanged.
    cdm::SetChannelValue(240.0, green, 0, hsv);
    EXPECT_NEAR(green.GetBlue(), 1.0, 1e-6);
    EXPECT_NEAR(green.GetGreen(), 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(green.GetAlpha(), 1.0);

    // HSL keeps lightness and saturation apart.
    LONG hsl = cdm::kDefaultMode;
    cdm::SetMode(cdm::HSL, hsl);
    // The largest and smallest parts are 0.75 and 0.25: half their sum is 0.5, and their
    // difference 0.5 divided by 1 - |2 * 0.5 - 1| = 1 gives 0.5 again.
    qbILColor pale(0.75, 0.25, 0.25, 1.0); // lightness 0.5, saturation 0.5
    EXPECT_NEAR(cdm::GetChannelValue(pale, 2, hsl), 0.5, 1e-6);
    cdm::SetChannelValue(0.25, pale, 2, hsl);
    EXPECT_NEAR(cdm::GetChannelValue(pale, 2, hsl), 0.25, 1e-6);

    LONG rgb = cdm::kDefaultMode;
    cdm::SetModeChannelFormat(cdm::kShiftRGB, cdm::Graphics10, rgb);
    qbILColor grey(0.5, 0.5, 0.5, 1.0);
    // 1023 is the top of the 10-bit scale and so becomes 1.0; channel 1 is green, and red has to
    // keep its 0.5.
    cdm::SetChannelValue(1023.0, grey, 1, rgb);
    EXPECT_DOUBLE_EQ(grey.GetGreen(), 1.0);
    EXPECT_DOUBLE_EQ(grey.GetRed(), 0.5);
}

// The fixture supplies the content object whose project settings the IRE conversion looks up.
class ColorDisplayModeProject : public tovaline_test::ContentFixture {};

// Black lies at 7.5 IRE for configuration 2 while attribute bit 0x800 is clear, and at 0 in the
// other two cases. The settings change between calls, so the conversion must read them afresh and
// not keep an earlier answer.
TEST_F(ColorDisplayModeProject, IreBlackDependsOnTheProject)
{
    struct Case {
        LONG config;
        LONG attributes;
        double black;
    } cases[] = {{2, 0, 7.5}, {2, 0x800, 0.0}, {3, 0, 0.0}};
    for (const Case& c : cases) {
        content->SetLong(L"Project Video Configuration", c.config);
        content->SetLong(L"Project Hardware Attributes", c.attributes);
        EXPECT_DOUBLE_EQ(cdm::ConvertToFormat(0.0, cdm::IRE), c.black) << c.config << "/" << c.attributes;
        // White stays at 100 IRE whatever the project says; only the lower end of the scale moves.
        EXPECT_DOUBLE_EQ(cdm::ConvertFromFormat(100.0, cdm::IRE), 1.0);
    }
    // Chroma percentages are centred: the stored middle, 0.5, reads as zero.
    EXPECT_DOUBLE_EQ(cdm::ConvertToFormat(0.5, cdm::ChromaPercent), 0.0);
    EXPECT_DOUBLE_EQ(cdm::ConvertToFormat(2.0, cdm::Graphics8), 510.0); // not clamped
}

TEST(ColorDisplayModeText, ColoursPrintAsTheWordSays)
{
    LONG word = cdm::kDefaultMode;
    cdm::SetModeChannelFormat(cdm::kShiftRGB, cdm::Graphics8, word);
    qbILColor colour(1.0, 128.0 / 255.0, 0.0, 1.0);
    wchar_t text[128];
    // The flag set to true leaves out alpha; with false it is appended. A null separator simply
    // joins the parts.
    ASSERT_TRUE(cdm::GetColorString(text, 128, colour, word, true, L", ", 2));
    EXPECT_EQ(std::wstring(text), L"R: 255, G: 128, B: 0");
    ASSERT_TRUE(cdm::GetColorString(text, 128, colour, word, false, nullptr, 2));
    // Alpha follows its own field, still normalised, and so shows three decimals while the RGB
    // parts are whole numbers.
    EXPECT_EQ(std::wstring(text), L"R: 255G: 128B: 0A: 1.000");

    cdm::SetModeChannelFormat(cdm::kShiftRGB, cdm::Percent, word);
    // This overload prints a single channel. The arguments after the word are the channel, the
    // number of decimals for percent and degrees, and whether to print the label.
    ASSERT_TRUE(cdm::GetColorString(text, 128, colour, word, 0, 2, 1));
    EXPECT_EQ(std::wstring(text), L"R: 100.00%");
    ASSERT_TRUE(cdm::GetColorString(text, 128, colour, word, 0, 2, 0));
    EXPECT_EQ(std::wstring(text), L": 100.00%"); // no label, still the colon

    LONG hue = cdm::kDefaultMode;
    cdm::SetMode(cdm::HSV, hue);
    cdm::SetModeChannelFormat(cdm::kShiftHue, cdm::Degrees, hue);
    ASSERT_TRUE(cdm::GetColorString(text, 128, qbILColor(0.0, 1.0, 0.0, 1.0), hue, 0, 1, 1));
    EXPECT_EQ(std::wstring(text), L"H: 120.0\u00B0");

    // Large values print as mantissa and exponent; normalised uses 3 decimals.
    struct Case {
        // The minus sign takes the place of the space after the colon. The exponent is not padded,
        // and when it needs two digits the mantissa gives up a decimal, so both long numbers fill
        // nine characters after the colon.
        double red;
        const wchar_t* text;
    } cases[] = {{123456.0, L"R: 1.235e+5"}, {0.5, L"R: 0.500"}, {-2.5e12, L"R:-2.50e+12"}};
    for (const Case& c : cases) {
        // The 7 asks for seven decimals, yet normalised values keep to their own fixed layout.
        ASSERT_TRUE(cdm::GetColorString(text, 128, qbILColor(c.red, 0, 0, 1), cdm::kDefaultMode, 0, 7, 1));
        EXPECT_EQ(std::wstring(text), c.text);
    }
}

TEST(ColorDisplayModeText, WritesStayWithinTheCallersCapacity)
{
    qbILColor colour(1.0, 0.5, 0.25, 1.0);
    wchar_t text[16];
    // The filler shows which characters were written, including any beyond the stated capacity.
    std::fill(std::begin(text), std::end(text), L'#');
    // Capacity includes the terminator: 6 leaves room for the five characters "R: 1.". Cutting the
    // text short still counts as success.
    ASSERT_TRUE(cdm::GetColorString(text, 6, colour, cdm::kDefaultMode, false, L", ", 3));
    EXPECT_EQ(std::wstring(text), L"R: 1.");
    EXPECT_EQ(text[6], L'#');
    // With no capacity there is no room even for a terminator, so the call fails and the earlier
    // text stays.
    EXPECT_FALSE(cdm::GetColorString(text, 0, colour, cdm::kDefaultMode, false, L", ", 3));
    EXPECT_EQ(text[0], L'R');
    EXPECT_FALSE(cdm::GetColorString(nullptr, 16, colour, cdm::kDefaultMode, 0, 3, 1));

    std::fill(std::begin(text), std::end(text), L'#');
    // A buffer of fewer than 8 characters is refused outright, untouched, even where a one-letter
    // indicator would fit.
    EXPECT_FALSE(cdm::GetModeIndicator(text, 7, cdm::kDefaultMode, 0));
    EXPECT_EQ(text[0], L'#');
    LONG ycc = cdm::kDefaultMode;
    cdm::SetMode(cdm::YCC709, ycc);
    ASSERT_TRUE(cdm::GetModeIndicator(text, 8, ycc, 2));
    EXPECT_EQ(std::wstring(text), L"C");

    wchar_t name[80];
    // The text is 38 + 1 + 38 = 77 characters plus a terminator, but the function requires room
    // for 80 and reports the outcome as 1 or 0.
    EXPECT_EQ(cdm::GetColorSpacePropertyName(name, 79), 0);
    ASSERT_EQ(cdm::GetColorSpacePropertyName(name, 80), 1);
    EXPECT_EQ(std::wstring(name), L"{00000000-0000-0000-0000-000000000000}/{ACBCF6A0-7AFA-494B-AEED-7787BF91A58B}");
}

TEST(ColorDisplayModeCommands, OneCommandSetsLeafLevelAndModel)
{
    const UINT base = 1000;
    LONG word = cdm::kDefaultMode;
    cdm::SetModeChannelFormat(cdm::kShiftRGB, cdm::Graphics8, word);
    // "HSV" > "Hue degrees" (sixth hue entry) > "SV 10 bits" (fourth entry).
    ASSERT_TRUE(cdm::SetDisplayMode(word, base + 32921 + 5 * 5 + 3, base));
    EXPECT_EQ(cdm::GetMode(word), cdm::HSV);
    EXPECT_EQ(cdm::GetModeChannelFormat(cdm::kShiftHue, word), cdm::Degrees);
    EXPECT_EQ(cdm::GetModeChannelFormat(cdm::kShiftSatValue, word), cdm::Graphics10);
    EXPECT_EQ(cdm::GetModeChannelFormat(cdm::kShiftRGB, word), cdm::Graphics8); // others kept

    // Alpha changes no model; an unknown command changes nothing.
    const LONG before = word;
    ASSERT_TRUE(cdm::SetDisplayMode(word, base + 33111, base));
    // Alpha is a four-bit field at bit 7; the expected word clears these bits and puts in format
    // 3, so a change to any other bit would show.
    EXPECT_EQ(word, (before & ~(15 << 7)) | (3 << 7));
    LONG kept = word;
    // 32858 lies within the range of offsets but belongs to no command. 32849 is a valid offset
    // passed without the base, so it falls below the range once the base is taken off.
    EXPECT_FALSE(cdm::SetDisplayMode(kept, base + 32858, base));
    EXPECT_FALSE(cdm::SetDisplayMode(kept, 32849, base));
    EXPECT_EQ(kept, word);

    // An invalid word becomes the default at once, even for an unknown command.
    LONG invalid = 0;
    // The return value speaks for the command alone: it is false although the word was replaced,
    // so callers cannot take false to mean that the word is unchanged.
    EXPECT_FALSE(cdm::SetDisplayMode(invalid, 5, base));
    EXPECT_EQ(invalid, cdm::kDefaultMode);

    // YCC 709's first chroma leaf: its last entry keeps 33036.
    LONG ycc = cdm::kDefaultMode;
    ASSERT_TRUE(cdm::SetDisplayMode(ycc, base + 33036, base));
    EXPECT_EQ(cdm::GetMode(ycc), cdm::YCC709);
    EXPECT_EQ(cdm::GetModeChannelFormat(cdm::kShiftLuma, ycc), cdm::Percent);
    EXPECT_EQ(cdm::GetModeChannelFormat(cdm::kShiftChroma, ycc), cdm::VideoChroma16);
}

// Building a QMenu requires a running QApplication, which the other tests in the file do without.
class ColorDisplayModeMenu : public tovaline_test::OffscreenApplicationTest {};

// Walks the tree depth first. An entry with a submenu can be checked but adds no id, since it
// carries no command of its own; separators are passed over.
void CollectCommands(QMenu* menu, std::vector<UINT>& ids, std::vector<QAction*>& checked)
{
    for (QAction* action : menu->actions()) {
        if (action->isChecked())
            checked.push_back(action);
        if (action->menu())
            CollectCommands(action->menu(), ids, checked);
        else if (!action->isSeparator())
            ids.push_back(action->data().toUInt());
    }
}

TEST_F(ColorDisplayModeMenu, CarriesEveryCommandOnceAndChecksTheMode)
{
    const UINT base = 100;
    QMenu parent;
    ASSERT_TRUE(cdm::BuildMenu(&parent, L"Display", base));
    ASSERT_EQ(parent.actions().size(), 1);
    QMenu* tree = parent.actions().back()->menu();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(parent.actions().back()->text(), QStringLiteral("Display"));
    // Separators count as actions, so the positions used below include them: 0 is RGB, 4 is HSV
    // and 10 is alpha.
    ASSERT_EQ(tree->actions().size(), 11);
    EXPECT_EQ(tree->actions()[4]->text(), QStringLiteral("HSV"));
    EXPECT_TRUE(tree->actions()[1]->isSeparator());

    std::vector<UINT> ids;
    std::vector<QAction*> checked;
    CollectCommands(tree, ids, checked);
    // The tree has 235 leaves in all; HSV, for one, has six hue entries of five leaves, which
    // makes 30.
    EXPECT_EQ(ids.size(), 10u + 30u + 30u + 80u + 80u + 5u);
    // Sorting brings equal ids together for adjacent_find and puts the smallest and largest at the
    // ends. Offsets 32849 to 33113 span 265 numbers for 235 leaves, so the numbering has gaps.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()); // no two share an id
    EXPECT_EQ(ids.front(), base + 32849);
    EXPECT_EQ(ids.back(), base + 33113);
    for (UINT id : ids) { // every item selects something
        LONG w = cdm::kDefaultMode;
        EXPECT_TRUE(cdm::SetDisplayMode(w, id, base)) << id;
    }
    // Building marks nothing; check marks appear once CheckCurrentState has run.
    EXPECT_TRUE(checked.empty());

    LONG word = cdm::kDefaultMode;
    ASSERT_TRUE(cdm::SetDisplayMode(word, base + 32921 + 25 + 3, base));
    // The base must be the one the tree was built with, as the ids stored in the actions include
    // it.
    cdm::CheckCurrentState(word, tree, base);
    // The marks follow the path to the chosen leaf: model, hue format, then saturation and value
    // format.
    EXPECT_TRUE(tree->actions()[4]->isChecked()); // HSV
    EXPECT_FALSE(tree->actions()[0]->isChecked());
    EXPECT_FALSE(tree->actions()[10]->isChecked()); // alpha is not checkable
    QMenu* hue = tree->actions()[4]->menu();
    EXPECT_TRUE(hue->actions()[5]->isChecked());                       // "Hue degrees"
    EXPECT_TRUE(hue->actions()[5]->menu()->actions()[3]->isChecked()); // "SV 10 bits"
    EXPECT_FALSE(hue->actions()[5]->menu()->actions()[2]->isChecked());
    QMenu* alpha = tree->actions()[10]->menu();
    // Alpha is marked independently of the model, here at the default format, which the HSV
    // command left alone.
    EXPECT_TRUE(alpha->actions()[1]->isChecked()); // normalised decimal

    // An invalid word marks the default: RGB checked, HSV not.
    QMenu fresh;
    ASSERT_TRUE(cdm::BuildMenu(&fresh, L"Display", base));
    QMenu* other = fresh.actions().back()->menu();
    cdm::CheckCurrentState(0, other, base);
    EXPECT_TRUE(other->actions()[0]->isChecked());
    EXPECT_FALSE(other->actions()[4]->isChecked());
    cdm::CheckCurrentState(word, nullptr, base); // nothing to mark
    EXPECT_FALSE(cdm::BuildMenu(nullptr, L"Display", base));
}

} // namespace
