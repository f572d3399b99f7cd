/*
 * Feeds hand-built bytes to the zrk identifiers, primitive dumps and swaps, parameter registry and
 * value types, and compares the exact text or memory that results. The dump checks on value types
 * go through dumpValue, which hands a byte vector to zrkDumpValue and returns what was written;
 * put first fills in fields at fixed offsets. Byte literals are written least significant byte
 * first and put copies host memory, so the expected texts hold on a little-endian machine. The
 * tests share the constant kLevel and look up rows in gZRKParameterDefs without changing either,
 * so they need no particular order.
 */
#include "zrk/parameter_classes.h"
#include "zrk/parameter_definitions.h"
#include "zrk/value_types.h"
#include "zrk/zrk_base.h"

#include "zrk_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zrktest::capture;
using zrktest::lines;

_aafUID_t uid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::initializer_list<int> tail)
{
    // The empty braces zero Data4, so a tail of fewer than eight values would leave zero bytes at
    // the end. The callers here pass exactly eight, which is also the most the array can take.
    _aafUID_t id{d1, d2, d3, {}};
    int i = 0;
    for (int byte : tail)
        id.Data4[i++] = static_cast<std::uint8_t>(byte);
    return id;
}

// The key of the "Level" row in the registry. Tests copy it and alter one byte to get an
// identifier that nearly matches.
const _aafUID_t kLevel = uid(0xE4962320, 0x2267, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2});

std::string dumpValue(ZRKValueKind kind, const std::vector<unsigned char>& bytes, int indent = 0, bool swap = false)
{
    return capture([&](std::ostream& out) {
        // The length passed is the vector's own size, so a test makes a value short or long simply
        // by the bytes it lists. An empty vector is passed as a definite null, because data() of
        // an empty vector may be any pointer.
        zrkDumpValue(kind, indent, out, bytes.size(), bytes.empty() ? nullptr : bytes.data(), swap);
    });
}

template <typename T> void put(std::vector<unsigned char>& bytes, std::size_t offset, T value)
{
    // A byte copy works at offsets that are not aligned for T and stores the value in host order.
    // The vector must already be large enough, since nothing here grows it.
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

int countLines(const std::string& text)
{
    // Counts line ends, not pieces of text, so a last line without its newline would not be
    // counted and a missing newline changes the result.
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST(ZrkIdentifiers, OrderFollowsStoredBytesNotWrittenForm)
{
    // In memory 0x01000000 is 00 00 00 01 and 0x00000002 is 02 00 00 00. The first bytes, 0 and 2,
    // decide, so the numerically larger value sorts first.
    const _aafUID_t one = uid(0x01000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0});
    const _aafUID_t two = uid(0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(one < two);
    EXPECT_TRUE(two > one);
    EXPECT_FALSE(two < one);

    // Differs from kLevel in the very last byte, 0xD1 against 0xD2, so the comparison has to run
    // through all sixteen bytes to find the order.
    _aafUID_t last = kLevel;
    last.Data4[7] = 0xD1;
    EXPECT_TRUE(last != kLevel);
    EXPECT_TRUE(last < kLevel);

    const _aafUID_t same = kLevel;
    EXPECT_TRUE(same == kLevel);
    EXPECT_FALSE(same != kLevel);
    EXPECT_FALSE(same < kLevel);
    EXPECT_FALSE(same > kLevel);
    EXPECT_EQ(zrkNativeByteOrder(), 0x4949);
}

TEST(ZrkPrimitives, DumpsAsNumbersNeverCharacters)
{
    struct Case {
        std::string expected;
        std::string written;
    };
    // The texts are produced while this array is built; the loop below only compares them. The
    // last argument of the dump calls asks for a newline, so expected strings end in one just
    // where it is true. The UInt8 case with indent 5 expects a bare "65": the indent adds no
    // spaces there, and 0x41 must not come out as the letter A.
    const Case cases[] = {
        {"{ 1, 2 } 0.5", capture([](std::ostream& o) {
             zrkDumpRational({1, 2}, 0, o, false);
         })},
        {"{ -1, 4 } -0.25\n", capture([](std::ostream& o) {
             zrkDumpRational({-1, 4}, 0, o, true);
         })},
        {"{ 1, 3 } 0.333333", capture([](std::ostream& o) {
             zrkDumpRational({1, 3}, 0, o, false);
         })},
        {"{ 0, 0 } -nan", capture([](std::ostream& o) {
             // The division is done even with a zero denominator, so 0/0 gives a NaN and the
             // expected text is "-nan" rather than an error or a blank.
             zrkDumpRational({0, 0}, 0, o, false);
         })},
        {"65", capture([](std::ostream& o) { zrkDumpUInt8(0x41, 5, o, false); })},
        {"255", capture([](std::ostream& o) { zrkDumpUInt8(0xFF, 0, o, false); })},
        {"-1", capture([](std::ostream& o) { zrkDumpInt8(static_cast<std::int8_t>(0xFF), 0, o, false); })},
        {"4294967295", capture([](std::ostream& o) { zrkDumpUInt32(0xFFFFFFFFu, 0, o, false); })},
        {"-1", capture([](std::ostream& o) { zrkDumpInt32(-1, 0, o, false); })},
        {"", capture([](std::ostream& o) { zrkDumpIndent(0, o); })},
        {"   ", capture([](std::ostream& o) { zrkDumpIndent(3, o); })},
        {"AUID: TBD\n", capture([](std::ostream& o) { zrkDumpAUID(kLevel, 0, o, true); })},
        {"Level", capture([](std::ostream& o) { zrkDumpWideString(L"Level", 0, o, false); })},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.written, c.expected);
}

TEST(ZrkPrimitives, SwapsReverseEachUnit)
{
    // A rational is two four-byte integers and each is reversed in its own place. Reversing all
    // eight bytes as one block would exchange numerator and denominator and give 2, 1 instead of
    // 1, 2.
    unsigned char half[8] = {0, 0, 0, 1, 0, 0, 0, 2};
    zrkSwapRational(half);
    const unsigned char expected[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(half, expected, 8), 0);

    // One swap must change the value and a second must restore it exactly, which shows that the
    // eight bytes are reversed with none lost.
    double value = 1.25;
    zrkSwap64(&value);
    EXPECT_NE(value, 1.25);
    zrkSwap64(&value);
    EXPECT_EQ(value, 1.25);
}

TEST(ZrkParameterRegistry, FindsGeneralRowsByIdentifier)
{
    const ZRKParameterDefinition* level = gZRKParameterDefs.Lookup(kLevel);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Name(), L"Level");
    EXPECT_TRUE(level->TypeId() == zrkValueTypeId(ZRKValueKind::Rational));
    EXPECT_EQ(level->ValueSize(), 8u);
    EXPECT_EQ(level->Offset(), 0u);
    EXPECT_EQ(level->ParentParameterDef(), nullptr);

    const ZRKParameterDefinition* wipe =
        gZRKParameterDefs.Lookup(uid(0xE4962323, 0x2267, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}));
    ASSERT_NE(wipe, nullptr);
    EXPECT_TRUE(wipe->TypeId() == zrkValueTypeId(ZRKValueKind::UInt32));
    const ZRKParameterDefinition* trim =
        gZRKParameterDefs.Lookup(uid(0x922D458D, 0x8F22, 0x11D4, {0xA0, 0x3C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}));
    ASSERT_NE(trim, nullptr);
    EXPECT_TRUE(trim->TypeId() == zrkValueTypeId(ZRKValueKind::Int32));
    EXPECT_EQ(trim->ValueSize(), 4u);

    // Flips one bit, 0x50 to 0x51, in the middle of the key. A lookup that compared just the
    // leading fields would still find the Level row; a miss has to come back as null.
    _aafUID_t oneOff = kLevel;
    oneOff.Data4[3] ^= 1;
    EXPECT_EQ(gZRKParameterDefs.Lookup(oneOff), nullptr);
    EXPECT_EQ(gZRKParameterDefs.Lookup(_aafUID_t{}), nullptr);
    EXPECT_EQ(gZRKParameterDefs.Lookup(uid(0x8D56827E, 0x847E, 0x11D5, {0x93, 0x5A, 0x50, 0xF8, 0x57, 0xC1, 0, 0})),
              nullptr);
}

TEST(ZrkParameterDefinition, UserParameterTypeHasNoFixedSize)
{
    // The 4 passed here does not come back from ValueSize(): a UserParam row reports 0, while the
    // rational row below reports the 8 it was given.
    const ZRKParamDef_Level asUser(kLevel, zrkValueTypeId(ZRKValueKind::UserParam), kLevel, 4, 0, L"x");
    EXPECT_EQ(asUser.ValueSize(), 0u);
    const ZRKParamDef_Level asRational(kLevel, zrkValueTypeId(ZRKValueKind::Rational), kLevel, 8, 0, L"x");
    EXPECT_EQ(asRational.ValueSize(), 8u);
}

TEST(ZrkParameterDefinition, ScalarRowsDumpTheirLineAndNeverSwap)
{
    const ZRKParameterDefinition* level = gZRKParameterDefs.Lookup(kLevel);
    ASSERT_NE(level, nullptr);
    ZRKRational half{1, 2};
    // Both settings of the flag must give the same text and leave the same bytes. Scalar rows
    // therefore expect values already in host order, whatever the caller says about swapping.
    for (bool swap : {false, true}) {
        EXPECT_EQ(capture([&](std::ostream& o) { level->dumpParam(2, o, nullptr, 8, &half, swap); }),
                  "  { 1, 2 } 0.5\n");
        unsigned char bytes[8];
        std::memcpy(bytes, &half, 8);
        level->swapParam(nullptr, 8, bytes, swap);
        EXPECT_EQ(std::memcmp(bytes, &half, 8), 0);
    }
    // A longer value is read only to the type's size; a shorter one reads zeros.
    unsigned char longer[16] = {1, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(capture([&](std::ostream& o) { level->dumpParam(0, o, nullptr, 16, longer, false); }), "{ 1, 4 } 0.25\n");
    // With a length of 4 only the numerator 1 is taken from the buffer. The denominator reads as 0
    // although a 4 is stored there, and 1/0 prints as inf.
    EXPECT_EQ(capture([&](std::ostream& o) { level->dumpParam(0, o, nullptr, 4, longer, false); }), "{ 1, 0 } inf\n");
}

TEST(ZrkValueTypes, EveryTypeDumpsItsGoldenText)
{
    EXPECT_EQ(dumpValue(ZRKValueKind::Rational, {1, 0, 0, 0, 3, 0, 0, 0}), "{ 1, 3 } 0.333333\n");
    EXPECT_EQ(dumpValue(ZRKValueKind::UInt32, {0xFF, 0xFF, 0xFF, 0xFF}, 1), " 4294967295\n");
    EXPECT_EQ(dumpValue(ZRKValueKind::Int32, {0xFF, 0xFF, 0xFF, 0xFF}), "-1\n");
    // A Boolean is printed as a signed 32-bit number, not as true or false, so four 0xFF bytes
    // give -1.
    EXPECT_EQ(dumpValue(ZRKValueKind::Boolean, {1, 0, 0, 0}), "1\n");
    EXPECT_EQ(dumpValue(ZRKValueKind::Boolean, {0xFF, 0xFF, 0xFF, 0xFF}), "-1\n");
    EXPECT_EQ(dumpValue(ZRKValueKind::Int8, {0x80}), "-128\n");
    EXPECT_EQ(dumpValue(ZRKValueKind::Int8, {0xFF}), "-1\n");
    EXPECT_EQ(dumpValue(ZRKValueKind::UInt16, {0x49, 0x49}), "18761\n");
    // These kinds write nothing at all through zrkDumpValue, not even a newline, although four
    // bytes are supplied.
    for (ZRKValueKind fieldOnly : {ZRKValueKind::UInt8, ZRKValueKind::Int16, ZRKValueKind::Double,
                                   ZRKValueKind::ColorEntry, ZRKValueKind::UserParam})
        EXPECT_EQ(dumpValue(fieldOnly, {0xFF, 0xFF, 0xFF, 0xFF}), "");

    // 88 bytes are 40 leading bytes, which the dump does not show, and six doubles of 8. The first
    // line carries the indent twice, so indent 2 gives four spaces there and two on the lines that
    // follow.
    std::vector<unsigned char> levels(88, 0);
    for (int k = 0; k < 6; ++k)
        put(levels, 40 + 8 * k, 0.5 * k);
    EXPECT_EQ(dumpValue(ZRKValueKind::Levels, levels, 2),
              "    black_in_point: 0\n  black_out_point: 0.5\n  grey_in_point: 1\n"
              "  grey_out_point: 1.5\n  white_in_point: 2\n  white_out_point: 2.5\n");

    // 296 bytes are 40 leading bytes and 16 points of two doubles each. Point 15 starts at 40 + 16
    // * 15 = 280, with its Out value at 288, the last eight bytes.
    std::vector<unsigned char> curve(296, 0);
    put(curve, 40 + 16 * 15, 1.0);
    put(curve, 40 + 16 * 15 + 8, 0.25);
    const std::string curveText = dumpValue(ZRKValueKind::Curve, curve, 1);
    EXPECT_EQ(countLines(curveText), 16);
    EXPECT_EQ(curveText.substr(0, 17), "  Pt0 In: 0 Out: ");
    EXPECT_NE(curveText.find("\n Pt15 In: 1 Out: 0.25\n"), std::string::npos);

    std::vector<unsigned char> position(24, 0);
    put(position, 0, ZRKRational{1, 2});
    put(position, 8, ZRKRational{-1, 1});
    put(position, 16, ZRKRational{3, 1});
    EXPECT_EQ(dumpValue(ZRKValueKind::Position, position, 1),
              " pos: { 1, 2 } 0.5\n floor: { -1, 1 } -1\n ceiling: { 3, 1 } 3\n");
    EXPECT_EQ(countLines(dumpValue(ZRKValueKind::Crop, std::vector<unsigned char>(32, 0))), 4);
    EXPECT_EQ(countLines(dumpValue(ZRKValueKind::Scale, std::vector<unsigned char>(16, 0))), 2);

    // Four signed 16-bit fields: FF FF in second place reads as -1, not 65535.
    std::vector<unsigned char> spill = {1, 0, 0xFF, 0xFF, 3, 0, 4, 0};
    EXPECT_EQ(dumpValue(ZRKValueKind::SpillSuppression, spill),
              "secondGain: 1\nspillGain: -1\nsecondSoft: 3\nspillSoft: 4\n");

    // Offset 44 is the last four-byte unit of the 48, so finding -7 under Lvl2Ypos shows that the
    // dump reads through to the end of the value.
    std::vector<unsigned char> bounds(48, 0);
    put(bounds, 44, std::int32_t{-7});
    const std::string boundsText = dumpValue(ZRKValueKind::Bounds, bounds);
    EXPECT_EQ(countLines(boundsText), 8);
    EXPECT_NE(boundsText.find("\nLvl2Ypos: -7\n"), std::string::npos);

    // Bytes 12 and 13 print as unsigned numbers, 65 and 255. Byte 14 is set to 7 and must not
    // appear anywhere in the text.
    std::vector<unsigned char> keyFrame(16, 0);
    put(keyFrame, 0, std::int32_t{5});
    put(keyFrame, 8, std::int16_t{-2});
    keyFrame[12] = 0x41;
    keyFrame[13] = 0xFF;
    keyFrame[14] = 0x7;
    EXPECT_EQ(dumpValue(ZRKValueKind::GlobalKeyFrame, keyFrame),
              "kfCurrent: 5\nkfSmooth: 0\ncolorItem: -2\nquality: 0\nreverseMode: 65\nScalesDetached: 255\n");

    std::vector<unsigned char> colors(68, 0);
    colors[4] = 10;
    colors[5] = 20;
    colors[6] = 30;
    colors[7] = 0xFF;
    // The stored count is held to the 16 entries that fit in 68 bytes (4 + 16 * 4): 2 gives three
    // lines with the heading, 20 gives 17, and -1 gives the heading alone. The heading is printed
    // in all three cases.
    for (std::int32_t count : {2, 20, -1}) {
        put(colors, 0, count);
        const std::string text = dumpValue(ZRKValueKind::ColorList, colors, 1);
        EXPECT_EQ(countLines(text), 1 + std::max(0, std::min(count, 16))) << count;
        EXPECT_EQ(text.substr(0, 11), "  nColors: ");
    }
    put(colors, 0, std::int32_t{1});
    EXPECT_EQ(dumpValue(ZRKValueKind::ColorList, colors),
              " nColors: 1\n [0]: { hue: 10, sat: 20, lum: 30, dep: 255 } \n");
}

TEST(ZrkValueTypes, CompositeSwapsReverseExactlyTheTabledUnits)
{
    struct Case {
        ZRKValueKind kind;
        std::vector<std::pair<unsigned, unsigned>> units; // offset, width
    };
    std::vector<std::pair<unsigned, unsigned>> rationals6, rationals8, rationals4, bounds, curveDoubles;
    for (unsigned i = 0; i < 6; ++i)
        rationals6.push_back({4 * i, 4});
    for (unsigned i = 0; i < 8; ++i)
        rationals8.push_back({4 * i, 4});
    for (unsigned i = 0; i < 4; ++i)
        rationals4.push_back({4 * i, 4});
    for (unsigned i = 0; i < 12; ++i)
        bounds.push_back({4 * i, 4});
    for (unsigned i = 0; i < 32; ++i)
        curveDoubles.push_back({40 + 8 * i, 8});
    // Bytes outside the listed units must stay as stored: the first 40 of Levels and Curve, the
    // colour entries after the count, and bytes 12 to 15 of a GlobalKeyFrame. Units are listed in
    // rising order because the short-value check below takes the last one as the end of the value.
    const Case cases[] = {
        {ZRKValueKind::Position, rationals6},
        {ZRKValueKind::Crop, rationals8},
        {ZRKValueKind::Scale, rationals4},
        {ZRKValueKind::SpillSuppression, {{0, 2}, {2, 2}, {4, 2}, {6, 2}}},
        {ZRKValueKind::Bounds, bounds},
        {ZRKValueKind::ColorList, {{0, 4}}},
        {ZRKValueKind::GlobalKeyFrame, {{0, 4}, {4, 4}, {8, 2}, {10, 2}}},
        {ZRKValueKind::Levels, {{40, 8}, {48, 8}, {56, 8}, {64, 8}, {72, 8}, {80, 8}}},
        {ZRKValueKind::Curve, curveDoubles},
    };
    for (const Case& c : cases) {
        const unsigned size = zrkValueTypeSize(c.kind);
        std::vector<unsigned char> original(size);
        // Steps of 7 modulo 256 never repeat within a unit of 8 bytes or fewer, so each reversal
        // shows up as a change.
        for (unsigned i = 0; i < size; ++i)
            original[i] = static_cast<unsigned char>(i * 7 + 1);
        std::vector<unsigned char> expected = original;
        for (auto [offset, width] : c.units)
            std::reverse(expected.begin() + offset, expected.begin() + offset + width);

        std::vector<unsigned char> value = original;
        // The three calls build on each other: no swap leaves the value alone, the first swap
        // gives the expected bytes, and the second brings back the original.
        zrkSwapValue(c.kind, size, value.data(), false);
        EXPECT_EQ(value, original);
        zrkSwapValue(c.kind, size, value.data(), true);
        EXPECT_EQ(value, expected) << static_cast<int>(c.kind);
        zrkSwapValue(c.kind, size, value.data(), true);
        EXPECT_EQ(value, original);

        // A value shorter than its last unit is left as stored, and nothing
        // beyond it is touched (the buffer is exactly that long).
        const unsigned shortLength = c.units.back().first + c.units.back().second - 1;
        std::vector<unsigned char> shortValue(original.begin(), original.begin() + shortLength);
        zrkSwapValue(c.kind, shortLength, shortValue.data(), true);
        EXPECT_TRUE(std::equal(shortValue.begin(), shortValue.end(), original.begin())) << static_cast<int>(c.kind);
    }
    // Scalar kinds ignore the swap flag here as well, which matches the scalar rows of the
    // registry.
    for (ZRKValueKind scalar : {ZRKValueKind::Rational, ZRKValueKind::UInt32, ZRKValueKind::Int32,
                                ZRKValueKind::Boolean, ZRKValueKind::UInt16, ZRKValueKind::Int8}) {
        unsigned char value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        zrkSwapValue(scalar, 8, value, true);
        const unsigned char same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(std::memcmp(value, same, 8), 0);
    }
}

TEST(ZrkValueTypes, DumpWithSwapLeavesCallerBytes)
{
    std::vector<unsigned char> position(24, 0);
    position[3] = 1; // 1/2 stored most significant byte first
    position[7] = 2;
    const std::vector<unsigned char> before = position;
    EXPECT_EQ(dumpValue(ZRKValueKind::Position, position, 0, true).substr(0, 18), "pos: { 1, 2 } 0.5\n");
    EXPECT_EQ(position, before);
    // Shorter than its type: the missing bytes read as zero.
    EXPECT_EQ(dumpValue(ZRKValueKind::Scale, {2, 0, 0, 0}), "xScale: { 2, 0 } inf\nyScale: { 0, 0 } -nan\n");
}

} // namespace
