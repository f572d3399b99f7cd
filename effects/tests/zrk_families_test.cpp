// The whole parameter table with the effect families' rows: counts, names,
// identifiers, value types by the families' naming rules, dumps and swaps.
#include "zrk/parameter_definitions.h"

#include "zrk_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zrkfamilies {
namespace {

using zrktest::capture;
using zrktest::lines;
using zrktest::parseUID;

// One row of the table as the tests compare it. The strings are owned copies, so a row can be
// compared, joined and used as a map key like other values.
struct TableRow {
    std::string name;
    ZRKValueKind kind;
    _aafUID_t id;
    // True for a row that describes a part of another parameter's value, false for a parameter of
    // its own. The parent name is empty in the second case.
    bool field;
    std::string parent;
};

// The rows as the table lists them, read through the same data the library
// builds its registry from (as constant data turned into rows in one loop:
// written out row by row, the fill was the test program's slowest code to compile).
struct ListedRow {
    // Plain character pointers, because the listed array is constexpr and a std::string member
    // would not allow that for names needing heap storage.
    const char* name;
    ZRKValueKind kind;
    _aafUID_t id;
    bool field;
    const char* parent;
};

// Built once, on the first call, and not changed afterwards, so references and pointers into it
// stay valid for the whole run. The order is that of the table, which the tests about row numbers
// depend on.
const std::vector<TableRow>& tableRows()
{
// The table file holds just macro calls, so these two definitions decide what it expands to here.
// An own row gives its name as a bare token, which is turned into a string; the trailing arguments
// are the parts of the identifier.
#define ZRK_PARAM_ROW(name, kind, ...) {#name, ZRKValueKind::kind, zrkMakeUID(__VA_ARGS__), false, ""},
// A field row passes its name already quoted and its parent as a bare token, the reverse of what
// one might expect from the row above. The offset is accepted but dropped, since ListedRow has no
// place for it.
#define ZRK_FIELD_ROW(name, kind, parent, offset, ...)                                                                 \
    {name, ZRKValueKind::kind, zrkMakeUID(__VA_ARGS__), true, #parent},
    // Being constexpr, this needs zrkMakeUID to be usable in constant expressions; the array then
    // needs no code to fill it at run time.
    static constexpr ListedRow listed[] = {
#include "zrk/parameter_table.inc"
    };
    // The lambda runs when the static is first initialised, which lets the vector be filled by a
    // loop and still be const.
    static const std::vector<TableRow> rows = [] {
        std::vector<TableRow> all;
        all.reserve(std::size(listed));
        for (const ListedRow& row : listed)
            all.push_back({row.name, row.kind, row.id, row.field, row.parent});
        return all;
    }();
    return rows;
}

// Converts character by character, without any decoding, so the result is exact just for
// characters that fit into a char, such as the ASCII letters, digits and underscores of parameter
// names.
std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The length is checked first because the subtraction is unsigned: with a tail longer than the
    // text it would wrap round and compare would throw. An empty tail matches any text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& text, const std::string& head)
{
    // Searching backwards from position 0 can match nowhere but at the start, so the rest of the
    // text is not scanned.
    return text.rfind(head, 0) == 0;
}

// Compares everything except Data1, which carries the running number of the YFX_, DVE_ and ULT_
// families. The number itself is checked by the caller.
bool isCountedTail(const _aafUID_t& id)
{
    static const std::uint8_t tail[8] = {0x93, 0x5A, 0x50, 0xF8, 0x57, 0xC1, 0x00, 0x00};
    return id.Data2 == 0x847E && id.Data3 == 0x11D5 && std::memcmp(id.Data4, tail, 8) == 0;
}

// Ignores Data1, which holds the row number. The top four bits of Data3 are 4 here too (0x4B00 >>
// 12), so a test for version 4 cannot tell placeholders apart and this check has to come first.
bool isPlaceholder(const _aafUID_t& id)
{
    static const std::uint8_t tail[8] = {0x80, 0x50, 0x4C, 0x41, 0x43, 0x45, 0x48, 0x4F};
    return id.Data2 == 0x5A52 && id.Data3 == 0x4B00 && std::memcmp(id.Data4, tail, 8) == 0;
}

// The colour-correction naming rule: the value type follows from the name
// without "_SRC", split into words at the underscores.
ZRKValueKind colorCorrectionKind(std::string name)
{
    // Cutting the suffix first matters for the next test: "ADVCC_SCC_INVERT_SRC" becomes
    // "ADVCC_SCC_INVERT", which has no trailing underscore and so stays a UInt32 switch. Left in
    // place, it would be taken for a numbered row.
    if (endsWith(name, "_SRC"))
        name.resize(name.size() - 4);
    // Has to precede the word search, because "INVERT" is one of the switch words.
    // "ADVCC_SCC_INVERT_7" is Rational, while "ADVCC_SCC_INVERT" falls through and becomes UInt32.
    if (startsWith(name, "ADVCC_SCC_INVERT_"))
        return ZRKValueKind::Rational;
    // Matched as whole words: "CHANNEL" makes a switch, but "CHANNELS" does not, so
    // "ADVCC_CHANNELS_RED_PERCENT_0" ends up as Rational.
    static const std::set<std::string> switches = {"BYPASS", "PREVIEW", "INV",     "INVERT", "NUMKEYS",
                                                   "TAB",    "ENABLE",  "ISOLATE", "CHANNEL"};
    // With "ADVCC_TAB_TYPE" the first word spans 0 to 5 and the second 6 to 9, which is "TAB", so
    // the result is UInt32. After the last word start becomes size + 1 and the loop ends; start
    // equal to size is still valid for substr and gives an empty word.
    for (std::size_t start = 0; start <= name.size();) {
        // For the last word find returns npos, and the minimum turns that into the end of the
        // name.
        const std::size_t end = std::min(name.find('_', start), name.size());
        if (switches.count(name.substr(start, end - start)))
            return ZRKValueKind::UInt32;
        start = end + 1;
    }
    // Reached when no word was a switch, so a switch word in a name takes precedence over this
    // prefix.
    if (startsWith(name, "ADVCC_LEVELS_CURVES_"))
        return ZRKValueKind::Levels;
    // Full names rather than a prefix. With their "_SRC" twins these seven give the 14 Curve rows
    // counted in the tests below.
    static const std::set<std::string> curves = {
        "ADVCC_HSL_RANGE_HLT_CURVE", "ADVCC_HSL_RANGE_MID_CURVE", "ADVCC_HSL_RANGE_SHD_CURVE", "ADVCC_CURVES_RED",
        "ADVCC_CURVES_GREEN",        "ADVCC_CURVES_BLUE",         "ADVCC_CURVES_MASTER"};
    // Rational is the default for any name that no earlier rule has caught.
    return curves.count(name) ? ZRKValueKind::Curve : ZRKValueKind::Rational;
}

// The "zmbUID_SCC_" rows stand among the "ADVCC_SCC_" ones and follow the same naming rule, so
// both prefixes count as one family.
bool isColorCorrection(const std::string& name)
{
    return startsWith(name, "ADVCC_") || startsWith(name, "zmbUID_SCC_");
}

// Finds the registered definition through the row's identifier. Field rows are passed over, since
// some field names occur twice and would be ambiguous. Failure throws instead of returning null,
// so callers can use the result directly and GoogleTest reports the exception as a failed test.
const ZRKParameterDefinition& byName(const std::string& name)
{
    for (const TableRow& row : tableRows())
        if (row.name == name && !row.field) {
            // Two failures are kept apart: a row whose identifier the registry does not know, and
            // a name that is not in the table.
            const ZRKParameterDefinition* found = gZRKParameterDefs.Lookup(row.id);
            if (found == nullptr)
                throw std::runtime_error("not registered: " + name);
            return *found;
        }
    throw std::runtime_error("no row " + name);
}

TEST(ZrkParameterTable, HoldsEveryRowOnceWithItsTypeSizeAndParent)
{
    const auto& rows = tableRows();
    // The total is 991 own rows plus 204 field rows, the sums of the two columns expected below.
    ASSERT_EQ(rows.size(), 1195u);

    // Own and field rows per value type.
    std::map<ZRKValueKind, std::pair<int, int>> counts;
    // A kind seen for the first time starts at {0, 0}, and the conditional picks which half of the
    // pair is incremented.
    for (const TableRow& row : rows)
        (row.field ? counts[row.kind].second : counts[row.kind].first) += 1;
    // Comparing whole maps also catches a kind that is missing or one that is not listed here.
    // When rows are added, their kind's pair has to change together with the totals.
    const std::map<ZRKValueKind, std::pair<int, int>> expected = {
        {ZRKValueKind::Rational, {691, 12}},      {ZRKValueKind::UInt32, {197, 0}},  {ZRKValueKind::Boolean, {55, 4}},
        {ZRKValueKind::Int32, {9, 39}},           {ZRKValueKind::Int8, {1, 4}},      {ZRKValueKind::UInt16, {1, 0}},
        {ZRKValueKind::UInt8, {0, 53}},           {ZRKValueKind::Int16, {0, 19}},    {ZRKValueKind::Double, {0, 71}},
        {ZRKValueKind::ColorEntry, {0, 2}},       {ZRKValueKind::Curve, {14, 0}},    {ZRKValueKind::Levels, {12, 0}},
        {ZRKValueKind::Position, {2, 0}},         {ZRKValueKind::Crop, {1, 0}},      {ZRKValueKind::Scale, {1, 0}},
        {ZRKValueKind::SpillSuppression, {1, 0}}, {ZRKValueKind::Bounds, {1, 0}},    {ZRKValueKind::ColorList, {1, 0}},
        {ZRKValueKind::GlobalKeyFrame, {1, 0}},   {ZRKValueKind::UserParam, {3, 0}},
    };
    EXPECT_EQ(counts, expected);

    // Every row is registered under its own identifier: the registry, which
    // is filled only from this table, holds exactly these 1,195 definitions.
    std::set<_aafUID_t> ids;
    // Maps the names of own rows to their index, filled while the loop advances. A field whose
    // parent comes later, or is itself a field, is therefore not found.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TableRow& row = rows[i];
        // insert reports false for an identifier already present, so a duplicate is reported with
        // the name of the later row.
        EXPECT_TRUE(ids.insert(row.id).second) << row.name;
        const ZRKParameterDefinition* found = gZRKParameterDefs.Lookup(row.id);
        // An ASSERT, because the lines below dereference the pointer.
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(narrow(found->Name()), row.name);
        EXPECT_EQ(found->TypeId(), zrkValueTypeId(row.kind)) << row.name;
        EXPECT_EQ(found->ValueSize(), zrkValueTypeSize(row.kind)) << row.name;
        if (row.field) {
            // Parents stand earlier in the table.
            ASSERT_TRUE(position.count(row.parent)) << row.name;
            // Compares pointers, not contents: the parent has to be the very object the registry
            // returns for the parent's identifier.
            EXPECT_EQ(found->ParentParameterDef(), gZRKParameterDefs.Lookup(rows[position[row.parent]].id));
        } else {
            EXPECT_EQ(found->ParentParameterDef(), nullptr) << row.name;
            EXPECT_EQ(found->Offset(), 0u) << row.name;
            position.emplace(row.name, i);
        }
    }

    // 1,187 distinct names: eight field names occur twice.
    std::map<std::string, int> names;
    for (const TableRow& row : rows)
        ++names[row.name];
    // 1,195 rows less the eight second occurrences.
    EXPECT_EQ(names.size(), 1187u);
    std::set<std::string> twice;
    for (const auto& [name, n] : names)
        if (n > 1) {
            EXPECT_EQ(n, 2) << name;
            twice.insert(name);
        }
    EXPECT_EQ(twice, (std::set<std::string>{"CropBottom", "CropLeft", "CropRight", "CropTop", "Magic", "ScaleX",
                                            "ScaleY", "Version"}));
}

TEST(ZrkParameterTable, FamiliesStandInTheirPlaces)
{
    const auto& rows = tableRows();
    // Takes row numbers counted from 1, as the list below gives them, so 1195 reads the last
    // element.
    auto at = [&](int row) { return rows[row - 1].name; };
    // Mostly the first and last rows of the blocks, so a row inserted or removed shows up at the
    // next boundary. The differences give the family sizes: rows 29 to 145 are 117 YFX_ rows, 146
    // to 309 are 164 DVE_ rows and 310 to 373 are 64 ULT_ rows.
    const std::pair<int, std::string> places[] = {
        {28, "PanVol_IsTrimGainEffect"},
        {29, "YFX_PARAM_FIRST"},
        {145, "YFX_CC_GAIN_B"},
        {146, "DVE_PARAM_FIRST"},
        {309, "DVE_FG_B"},
        {310, "ULT_PARAM_FIRST"},
        {373, "ULT_PARAM_LAST"},
        {374, "DVE_TRACKING_ENABLED"},
        {375, "ULT_FG_P1_ENABLED"},
        {382, "ULT_CC_P4_ENABLED"},
        {383, "YFX_NUMXBLOCKS"},
        {384, "YFX_NUMYBLOCKS"},
        {385, "PARAM_OFFSET_MAP"},
        {396, "BoundsTop"},
        {599, "PositionY"},
        {605, "kAAFParameterDefAmplitude"},
        {606, "ADVCC_HSL_BYPASS_SRC"},
        {741, "ADVCC_HSL_RANGE_SHD_CURVE"},
        {742, "ADVCC_CHANNELS_BYPASS_SRC"},
        {877, "ADVCC_CURVES_MASTER"},
        {878, "ADVCC_SCC_BYPASS_SRC"},
        {929, "zmbUID_SCC_IN_HUE_WID_0_SRC"},
        {1099, "zmbUID_SCC_IN_HUE_WID_11"},
        {1195, "ADVCC_SCC_INVERT_11"},
    };
    for (const auto& [row, name] : places)
        EXPECT_EQ(at(row), name) << "row " << row;

    // The counted families: the identifier is the base plus the position in
    // the family's list; the switches numbered after them take the numbers
    // the other families leave.
    std::map<std::string, unsigned> base = {{"YFX_", 0x8D568120}, {"DVE_", 0x8D568195}, {"ULT_", 0x8D568239}};
    // How many counted rows of each family have passed so far, which is also the offset expected
    // for the next one.
    std::map<std::string, unsigned> seen;
    // Eleven rows that share a family prefix but stand after the counted lists, at rows 374 to
    // 384. Their numbers follow no formula, so they are written out.
    const std::map<std::string, unsigned> separate = {
        {"DVE_TRACKING_ENABLED", 0x8D568279}, {"ULT_FG_P1_ENABLED", 0x8D56827F}, {"ULT_FG_P2_ENABLED", 0x8D568280},
        {"ULT_FG_P3_ENABLED", 0x8D568281},    {"ULT_FG_P4_ENABLED", 0x8D568282}, {"ULT_CC_P1_ENABLED", 0x8D568284},
        {"ULT_CC_P2_ENABLED", 0x8D568285},    {"ULT_CC_P3_ENABLED", 0x8D568286}, {"ULT_CC_P4_ENABLED", 0x8D568287},
        {"YFX_NUMXBLOCKS", 0x8D568289},       {"YFX_NUMYBLOCKS", 0x8D56828A}};
    int counted = 0;
    for (const TableRow& row : rows) {
        const std::string family = row.name.substr(0, 4);
        if (!base.count(family))
            continue;
        EXPECT_TRUE(isCountedTail(row.id)) << row.name;
        // Leaves before the counter is touched, so a separate switch does not shift the numbers
        // expected of its family.
        if (separate.count(row.name)) {
            EXPECT_EQ(row.id.Data1, separate.at(row.name)) << row.name;
            continue;
        }
        // The first row of a family gets offset 0. The last YFX_ row is the 117th, so it is
        // expected at 0x8D568120 + 116 = 0x8D568194.
        EXPECT_EQ(row.id.Data1, base[family] + seen[family]++) << row.name;
        ++counted;
    }
    EXPECT_EQ(counted, 117 + 164 + 64);
    // The sum alone would miss a row moved from one family to another, so the YFX_ count is
    // checked by itself.
    EXPECT_EQ(seen["YFX_"], 117u);

    // Value types of the counted families.
    int dveBoolean = 0;
    for (const TableRow& row : rows)
        if (startsWith(row.name, "DVE_")) {
            // Tests the rule in both directions: a Boolean has to end in "_ENABLED", and such a
            // name has to be Boolean. YFX_ rows are left out because they break it, as
            // YFX_FIXED_ASPECT does, being Boolean without the ending.
            EXPECT_EQ(row.kind == ZRKValueKind::Boolean, endsWith(row.name, "_ENABLED")) << row.name;
            dveBoolean += row.kind == ZRKValueKind::Boolean;
        } else if (startsWith(row.name, "ULT_")) {
            EXPECT_EQ(row.kind == ZRKValueKind::Boolean, endsWith(row.name, "_ENABLED")) << row.name;
        }
    EXPECT_EQ(dveBoolean, 25);
    // Names that sound alike differ by family: DVE_FG_KEY_INVERT is a Rational of 8 bytes,
    // YFX_FG_KEY_INVERT a Boolean of 4. A type guessed from the name would read the wrong number
    // of bytes.
    EXPECT_EQ(byName("DVE_FG_KEY_INVERT").ValueSize(), 8u);
    EXPECT_EQ(byName("DVE_FG_KEY_INVERT").TypeId(), zrkValueTypeId(ZRKValueKind::Rational));
    EXPECT_EQ(byName("YFX_FG_KEY_INVERT").ValueSize(), 4u);
    EXPECT_EQ(byName("YFX_FG_KEY_INVERT").TypeId(), zrkValueTypeId(ZRKValueKind::Boolean));
    EXPECT_EQ(byName("YFX_S2D_AT_ENABLE").TypeId(), zrkValueTypeId(ZRKValueKind::Rational));
}

TEST(ZrkParameterTable, ColorCorrectionFollowsItsNamingScheme)
{
    const auto& rows = tableRows();
    std::map<ZRKValueKind, int> kinds;
    std::vector<const TableRow*> family;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (isColorCorrection(rows[i].name)) {
            // The index counts from 0, so 605 is row 606, where the family begins.
            EXPECT_GE(i, 605u) << rows[i].name;
            // Pointers into the static table, in table order; the pairing below relies on that
            // order.
            family.push_back(&rows[i]);
            EXPECT_EQ(rows[i].kind, colorCorrectionKind(rows[i].name)) << rows[i].name;
            ++kinds[rows[i].kind];
            // An identifier not yet known is a placeholder whose Data1 is the
            // row's number; the known ones are version-4 identifiers.
            if (isPlaceholder(rows[i].id))
                EXPECT_EQ(rows[i].id.Data1, i + 1) << rows[i].name;
            else
                EXPECT_EQ(rows[i].id.Data3 >> 12, 4) << rows[i].name;
        } else {
            // Placeholders and the "_SRC" ending are confined to the colour-correction family.
            EXPECT_FALSE(isPlaceholder(rows[i].id)) << rows[i].name;
            EXPECT_FALSE(endsWith(rows[i].name, "_SRC")) << rows[i].name;
        }
    // An ASSERT, because the loop below indexes the family by fixed sizes: twice the sum of 295 is
    // 590, so a shorter list would be read past its end.
    ASSERT_EQ(family.size(), 590u);
    EXPECT_EQ(kinds, (std::map<ZRKValueKind, int>{{ZRKValueKind::UInt32, 192},
                                                  {ZRKValueKind::Rational, 372},
                                                  {ZRKValueKind::Curve, 14},
                                                  {ZRKValueKind::Levels, 12}}));

    // Seven sections, each a "_SRC" set followed by its plain twins in the same order.
    const std::size_t setSizes[] = {44, 13, 11, 42, 13, 13, 159};
    std::size_t at = 0, pairs = 0;
    for (std::size_t size : setSizes) {
        for (std::size_t k = 0; k < size; ++k) {
            // In the first section the sources are entries 0 to 43 and their twins 44 to 87, so
            // entry k is paired with entry 44 + k.
            const TableRow& source = *family[at + k];
            const TableRow& plain = *family[at + size + k];
            ASSERT_TRUE(endsWith(source.name, "_SRC")) << source.name;
            EXPECT_EQ(source.name, plain.name + "_SRC");
            EXPECT_EQ(source.kind, plain.kind) << plain.name;
            EXPECT_NE(source.id, plain.id) << plain.name;
            ++pairs;
        }
        // Steps over both halves of the section.
        at += 2 * size;
    }
    EXPECT_EQ(pairs, 295u);

    // The exception to the switch words holds for the numbered ADVCC_SCC_INVERT_ rows alone.
    // ADVCC_CHANNELS_RED_INVERT_0 is numbered too, but has another prefix and stays a UInt32.
    EXPECT_EQ(byName("ADVCC_SCC_INVERT_7").TypeId(), zrkValueTypeId(ZRKValueKind::Rational));
    EXPECT_EQ(byName("ADVCC_SCC_INVERT_7_SRC").ValueSize(), 8u);
    EXPECT_EQ(byName("ADVCC_SCC_INVERT").TypeId(), zrkValueTypeId(ZRKValueKind::UInt32));
    EXPECT_EQ(byName("ADVCC_CHANNELS_RED_INVERT_0").TypeId(), zrkValueTypeId(ZRKValueKind::UInt32));
    EXPECT_EQ(byName("ADVCC_SCC_VECTOR_ENABLE_7").ValueSize(), 4u);
}

TEST(ZrkParameterTable, EveryPublishedIdentifierFindsItsRow)
{
    // An expectation written out here instead of being read from the table. The first test
    // compares the registry with the table it was built from and cannot notice a wrong identifier
    // or type in the table itself; this one can.
    struct Published {
        const char* id;
        const char* name;
        ZRKValueKind kind;
    };
    // For the counted families the list includes the ends of the ranges, such as 0x8D568194 and
    // 0x8D568195, where YFX_ stops and DVE_ starts. For colour correction it often has both a
    // "_SRC" row and its plain twin, whose identifiers are unrelated.
    const Published published[] = {
        {"{8D568120-847E-11D5-935A-50F857C10000}", "YFX_PARAM_FIRST", ZRKValueKind::Rational},
        {"{8D568121-847E-11D5-935A-50F857C10000}", "YFX_REVERSE_ANIM", ZRKValueKind::Boolean},
        {"{8D56812B-847E-11D5-935A-50F857C10000}", "YFX_FIXED_ASPECT", ZRKValueKind::Boolean},
        {"{8D56813C-847E-11D5-935A-50F857C10000}", "YFX_FG_TYPE", ZRKValueKind::Rational},
        {"{8D568162-847E-11D5-935A-50F857C10000}", "YFX_S2D_TARGET_COLOR_ENABLED", ZRKValueKind::Boolean},
        {"{8D56816C-847E-11D5-935A-50F857C10000}", "YFX_S2D_AT_ENABLE", ZRKValueKind::Rational},
        {"{8D568183-847E-11D5-935A-50F857C10000}", "YFX_CC_PARAM_FIRST", ZRKValueKind::Rational},
        {"{8D568194-847E-11D5-935A-50F857C10000}", "YFX_CC_GAIN_B", ZRKValueKind::Rational},
        {"{8D568289-847E-11D5-935A-50F857C10000}", "YFX_NUMXBLOCKS", ZRKValueKind::Int32},
        {"{8D56828A-847E-11D5-935A-50F857C10000}", "YFX_NUMYBLOCKS", ZRKValueKind::Int32},
        {"{8D568195-847E-11D5-935A-50F857C10000}", "DVE_PARAM_FIRST", ZRKValueKind::Rational},
        {"{8D568196-847E-11D5-935A-50F857C10000}", "DVE_SHAPE_ENABLED", ZRKValueKind::Boolean},
        {"{8D5681AD-847E-11D5-935A-50F857C10000}", "DVE_POS_CURVE_ENABLED", ZRKValueKind::Boolean},
        {"{8D5681F4-847E-11D5-935A-50F857C10000}", "DVE_FG_KEY_INVERT", ZRKValueKind::Rational},
        {"{8D568219-847E-11D5-935A-50F857C10000}", "DVE_CORNER_PIN_FC", ZRKValueKind::Rational},
        {"{8D56821A-847E-11D5-935A-50F857C10000}", "DVE_FG_KEY_SHOW_ALPHA", ZRKValueKind::Rational},
        {"{8D56822A-847E-11D5-935A-50F857C10000}", "DVE_SPILL_SUPPRESSION_ENABLED", ZRKValueKind::Boolean},
        {"{8D568238-847E-11D5-935A-50F857C10000}", "DVE_FG_B", ZRKValueKind::Rational},
        {"{8D568279-847E-11D5-935A-50F857C10000}", "DVE_TRACKING_ENABLED", ZRKValueKind::Boolean},
        {"{8D568239-847E-11D5-935A-50F857C10000}", "ULT_PARAM_FIRST", ZRKValueKind::Rational},
        {"{8D568250-847E-11D5-935A-50F857C10000}", "ULT_FG_P4_VEIL_BLUE", ZRKValueKind::Rational},
        {"{8D568251-847E-11D5-935A-50F857C10000}", "ULT_AE_ENABLED", ZRKValueKind::Boolean},
        {"{8D568252-847E-11D5-935A-50F857C10000}", "ULT_AE_MODE", ZRKValueKind::Rational},
        {"{8D568259-847E-11D5-935A-50F857C10000}", "ULT_CC_ENABLED", ZRKValueKind::Boolean},
        {"{8D568277-847E-11D5-935A-50F857C10000}", "ULT_CC_SAFE_COLOR", ZRKValueKind::Rational},
        {"{8D568278-847E-11D5-935A-50F857C10000}", "ULT_PARAM_LAST", ZRKValueKind::Rational},
        {"{8D56827F-847E-11D5-935A-50F857C10000}", "ULT_FG_P1_ENABLED", ZRKValueKind::Boolean},
        {"{8D568282-847E-11D5-935A-50F857C10000}", "ULT_FG_P4_ENABLED", ZRKValueKind::Boolean},
        {"{8D568284-847E-11D5-935A-50F857C10000}", "ULT_CC_P1_ENABLED", ZRKValueKind::Boolean},
        {"{8D568287-847E-11D5-935A-50F857C10000}", "ULT_CC_P4_ENABLED", ZRKValueKind::Boolean},
        {"{EB27C63D-5AC4-41A1-B44F-BD6CBB5C739F}", "ADVCC_HSL_BYPASS_SRC", ZRKValueKind::UInt32},
        {"{6E11F541-98FF-40F8-8EA8-D52A9D211833}", "ADVCC_HSL_SETUP_MASTER_BYPASS_SRC", ZRKValueKind::UInt32},
        {"{FAED306C-0CEF-46D3-A321-32F0F19E0069}", "ADVCC_HSL_MAS_GAIN_SRC", ZRKValueKind::Rational},
        {"{57A552E5-534D-4212-9707-EF74C29D988D}", "ADVCC_HSL_SETUP_LUMA_CLIP_HIGH_SRC", ZRKValueKind::Rational},
        {"{EAE3E18F-C933-4670-B9C3-606B6D69F44B}", "ADVCC_HSL_BYPASS", ZRKValueKind::UInt32},
        {"{5FF50344-344C-4E8E-90BC-A56558D907BC}", "ADVCC_HSL_MAS_GAIN", ZRKValueKind::Rational},
        {"{312DB8ED-A40F-42F4-B57B-DF89F720A324}", "ADVCC_HSL_MAS_GAMMA_RGB", ZRKValueKind::Rational},
        {"{52141C72-8B98-4D85-A78A-74CCA6EB57A6}", "ADVCC_HSL_SETUP_LUMA_CLIP_BYPASS", ZRKValueKind::UInt32},
        {"{9EB602C1-053E-4E17-9C35-78B9B373A83C}", "ADVCC_HSLH_BYPASS_SRC", ZRKValueKind::UInt32},
        {"{0EB6FAE7-091F-412D-9E5F-C6B2C53E5AF6}", "ADVCC_HSLH_BYPASS", ZRKValueKind::UInt32},
        {"{03121914-9F25-4D40-80F9-54B894B6A036}", "ADVCC_HSL_MAS_HUE_CAST", ZRKValueKind::Rational},
        {"{E6F955C4-9B75-47CD-A66B-EAE6A77CDF71}", "ADVCC_HSL_MAS_AMOUNT_CAST", ZRKValueKind::Rational},
        {"{D717F38F-0B7C-4518-A651-BB0B29ABD21B}", "ADVCC_HSL_RANGE_PREVIEW_SRC", ZRKValueKind::UInt32},
        {"{DB4DCB05-BAB8-45C1-B0DF-34CAA1D8BEAE}", "ADVCC_HSL_RANGE_HLT_CURVE_SRC", ZRKValueKind::Curve},
        {"{2B18BFF9-FBB6-42AB-9C33-04B6B2932E60}", "ADVCC_HSL_RANGE_PREVIEW", ZRKValueKind::UInt32},
        {"{0089D496-BCBD-4FE5-91DC-D22F9C68214D}", "ADVCC_HSL_NUMKEYS_RANGE_HLT", ZRKValueKind::UInt32},
        {"{81BD6E95-7C67-4BBB-A63A-6805F0A1B15E}", "ADVCC_HSL_RANGE_HLT_CURVE", ZRKValueKind::Curve},
        {"{1C812AD7-44E3-415F-B470-55A38C88CC79}", "ADVCC_HSL_RANGE_SHD_CURVE", ZRKValueKind::Curve},
        {"{6CEB01C1-9A9B-471D-B469-551286B9E0B5}", "ADVCC_CHANNELS_BYPASS_SRC", ZRKValueKind::UInt32},
        {"{0204D889-41A4-4C26-A20F-F1C3E355F023}", "ADVCC_CHANNEL_PREVIEW_SRC", ZRKValueKind::UInt32},
        {"{3D335CEF-C8C4-4E9F-96A4-5D336E72B8CF}", "ADVCC_TAB_TYPE_SRC", ZRKValueKind::UInt32},
        {"{BD4B977D-6E34-4593-A00D-63062BD54744}", "ADVCC_CHANNELS_RED_PERCENT_3_SRC", ZRKValueKind::Rational},
        {"{299F11D2-20BF-45F3-A8F8-C50B37B3E452}", "ADVCC_CHANNELS_BYPASS", ZRKValueKind::UInt32},
        {"{7267C765-B761-40FE-9BC4-570AB4B71721}", "ADVCC_CHANNEL_PREVIEW", ZRKValueKind::UInt32},
        {"{0F761CED-57F3-4C5E-8F8D-949780E8D8FE}", "ADVCC_TAB_TYPE", ZRKValueKind::UInt32},
        {"{7C7D2E48-AD83-4021-97F0-32D12859EFB2}", "ADVCC_CHANNELS_RED_PERCENT_0", ZRKValueKind::Rational},
        {"{F85EA441-94D4-471D-B363-DB7F7E53F4F0}", "ADVCC_LEVELS_BYPASS_SRC", ZRKValueKind::UInt32},
        {"{BFEAA845-01BC-405E-9F04-B977998CAECE}", "ADVCC_LEVELS_CURVES_MASTER_SRC", ZRKValueKind::Levels},
        {"{3657F1BA-FA88-459C-A65E-CF20EE6A1A09}", "ADVCC_LEVELS_BYPASS", ZRKValueKind::UInt32},
        {"{2AD89C98-1C18-40DA-9777-90C881FA5349}", "ADVCC_LEVELS_CURVES_MASTER", ZRKValueKind::Levels},
        {"{741340F1-26D0-40E2-BE9B-C293A6F8A830}", "ADVCC_CURVES_BYPASS_SRC", ZRKValueKind::UInt32},
        {"{225FB735-4ACB-45C7-B9B6-DEACDAF96354}", "ADVCC_CURVES_MASTER_SRC", ZRKValueKind::Curve},
        {"{5D8FC3A6-5305-4912-A0A9-C44C134CD4FA}", "ADVCC_CURVES_BYPASS", ZRKValueKind::UInt32},
        {"{21B4BD95-17B6-4F0B-B9BE-5ED1B5B12C12}", "ADVCC_CURVES_NUMKEYS_MASTER", ZRKValueKind::UInt32},
        {"{B4E310C6-FF4A-45CF-BD0A-44A2BFB17D4F}", "ADVCC_CURVES_MASTER", ZRKValueKind::Curve},
        {"{1EC7BBCF-FD1B-442F-89D1-C752AB1A02EB}", "ADVCC_SCC_BYPASS_SRC", ZRKValueKind::UInt32},
        {"{CB1E9FB7-DE0B-464C-BA9F-5A3F7625F148}", "ADVCC_SCC_INVERT_SRC", ZRKValueKind::UInt32},
        {"{0B1404E2-A5B8-469C-BF7D-78239D365A26}", "ADVCC_SCC_ISOLATE_SRC", ZRKValueKind::UInt32},
        {"{8B10C81B-D5EF-4DF0-B498-0E48326FA104}", "zmbUID_SCC_IN_HUE_WID_0_SRC", ZRKValueKind::Rational},
        {"{9363963C-2BD3-49F7-BD1F-CB5FA6A0F38A}", "ADVCC_SCC_INVERT_0_SRC", ZRKValueKind::Rational},
        {"{F9FEA6E7-E7A5-4275-A15B-B0E5ADAEEFD1}", "ADVCC_SCC_BYPASS", ZRKValueKind::UInt32},
        {"{1CC12597-4A5D-44EE-B9A8-06A82A11298B}", "ADVCC_SCC_INVERT", ZRKValueKind::UInt32},
        {"{6EBD1697-6BAD-43D1-9FCF-37418D3E51FF}", "ADVCC_SCC_ISOLATE", ZRKValueKind::UInt32},
        {"{DCC26067-AA6A-4F73-BEB3-715528B61486}", "ADVCC_SCC_VECTOR_ENABLE_0", ZRKValueKind::UInt32},
        {"{55EF92A3-7988-4F3B-95B6-1F88964BDB34}", "ADVCC_SCC_BYPASS_VECTOR_0", ZRKValueKind::UInt32},
        {"{17FD9B2C-26B4-4AD3-A8FE-5EB6507531FA}", "ADVCC_SCC_IN_HUE_0", ZRKValueKind::Rational},
        {"{52EB847F-B891-4472-9B99-DEEF2720BB9D}", "zmbUID_SCC_IN_HUE_WID_0", ZRKValueKind::Rational},
        {"{27CE7BEC-07F6-4EF0-A47C-AF9E8437BBEF}", "ADVCC_SCC_SOFT_0", ZRKValueKind::Rational},
        {"{4F1126D7-3658-4263-AAF8-1E048BA00118}", "ADVCC_SCC_DELTA_LUM_0", ZRKValueKind::Rational},
        {"{29F7A3AF-22F5-4BA1-ABE8-DF78193044E5}", "ADVCC_SCC_INVERT_0", ZRKValueKind::Rational},
        {"{0D087A9F-28B2-416D-8630-F0E0448D55A2}", "ADVCC_SCC_INVERT_11", ZRKValueKind::Rational},
    };
    for (const Published& p : published) {
        const ZRKParameterDefinition* found = gZRKParameterDefs.Lookup(parseUID(p.id));
        ASSERT_NE(found, nullptr) << p.id;
        EXPECT_EQ(narrow(found->Name()), p.name) << p.id;
        EXPECT_EQ(found->TypeId(), zrkValueTypeId(p.kind)) << p.name;
        EXPECT_EQ(found->ValueSize(), zrkValueTypeSize(p.kind)) << p.name;
        // The listed rows are own parameters, not fields, hence no offset and no parent.
        EXPECT_EQ(found->Offset(), 0u) << p.name;
        EXPECT_EQ(found->ParentParameterDef(), nullptr) << p.name;
    }
    // Numbers the counting skips, and one byte off a known identifier.
    EXPECT_EQ(gZRKParameterDefs.Lookup(parseUID("{8D56827E-847E-11D5-935A-50F857C10000}")), nullptr);
    // Lies between ULT_CC_P4_ENABLED at 0x8D568287 and YFX_NUMXBLOCKS at 0x8D568289.
    EXPECT_EQ(gZRKParameterDefs.Lookup(parseUID("{8D568288-847E-11D5-935A-50F857C10000}")), nullptr);
    // Data1 is that of YFX_PARAM_FIRST and just the last byte differs, so a lookup that compared
    // less than the whole identifier would fail here.
    EXPECT_EQ(gZRKParameterDefs.Lookup(parseUID("{8D568120-847E-11D5-935A-50F857C10001}")), nullptr);
    EXPECT_EQ(gZRKParameterDefs.Lookup(parseUID("{1CC12597-4A5D-44EE-B9A8-06A82A11298C}")), nullptr);
}

// Returns the text that the named parameter's definition prints for the given bytes. The length
// passed on is that of the bytes, without the spare byte of the buffer.
std::string dumpOf(const std::string& name, int indent, std::vector<unsigned char> bytes, bool swap = false)
{
    const ZRKParameterDefinition& definition = byName(name);
    // The extra byte keeps the allocation from being empty when there are no bytes; make_unique
    // sets it to zero.
    auto buffer = std::make_unique<unsigned char[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return capture(
        [&](std::ostream& out) { definition.dumpParam(indent, out, nullptr, bytes.size(), buffer.get(), swap); });
}

// Numerator first, then denominator, 4 bytes each in the byte order of the machine running the
// test.
std::vector<unsigned char> rational(std::int32_t numerator, std::int32_t denominator)
{
    std::vector<unsigned char> bytes(8);
    std::memcpy(bytes.data(), &numerator, 4);
    std::memcpy(bytes.data() + 4, &denominator, 4);
    return bytes;
}

TEST(ZrkParameterTable, FamilyRowsDumpByTheirValueType)
{
    struct Case {
        const char* name;
        int indent;
        std::vector<unsigned char> bytes;
        const char* text;
    };
    // The literal bytes are in little-endian order. The signed and unsigned types show in the
    // results: FD FF FF FF prints as -3 for an Int32, while four FF bytes print as 4294967295 for
    // a UInt32. In the DVE_POS_X case the two EE bytes lie beyond the 8 of the value and must not
    // affect 3/4 = 0.75.
    const Case cases[] = {
        {"YFX_FIXED_ASPECT", 2, {1, 0, 0, 0}, "  1\n"},
        {"YFX_NUMXBLOCKS", 0, {0xFD, 0xFF, 0xFF, 0xFF}, "-3\n"},
        {"ULT_FG_P1_ENABLED", 0, {1, 0, 0, 0}, "1\n"},
        {"ULT_FG_P2_SCALE_X", 2, rational(1, 2), "  { 1, 2 } 0.5\n"},
        {"DVE_FG_KEY_INVERT", 0, rational(1, 2), "{ 1, 2 } 0.5\n"},
        {"ADVCC_SCC_INVERT_3", 0, rational(1, 2), "{ 1, 2 } 0.5\n"},
        {"ADVCC_SCC_BYPASS", 2, {1, 0, 0, 0}, "  1\n"},
        {"ADVCC_SCC_ISOLATE", 0, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295\n"},
        // Short lengths read missing bytes as zero; longer ones only the size.
        {"ADVCC_CURVES_NUMKEYS_RED", 0, {7}, "7\n"},
        {"ADVCC_CURVES_NUMKEYS_RED", 0, {}, "0\n"},
        {"ADVCC_HSL_MAS_GAIN", 0, {}, "{ 0, 0 } -nan\n"},
        {"DVE_POS_X", 0, {3, 0, 0, 0, 4, 0, 0, 0, 0xEE, 0xEE}, "{ 3, 4 } 0.75\n"},
        {"ADVCC_SCC_BYPASS_SRC", 0, {5, 0, 0, 0, 0xEE}, "5\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dumpOf(c.name, c.indent, c.bytes), c.text) << c.name;
        // The same text is expected with swapping asked for, since none of the types in these
        // cases is byte-swapped.
        EXPECT_EQ(dumpOf(c.name, c.indent, c.bytes, true), c.text) << c.name << " swapped";
    }

    // The first line is indented by four spaces though two were asked for, and the other five by
    // exactly two. The count is asserted before the lines are indexed.
    const auto levels = lines(dumpOf("ADVCC_LEVELS_CURVES_RED", 2, std::vector<unsigned char>(88)));
    ASSERT_EQ(levels.size(), 6u);
    EXPECT_TRUE(startsWith(levels[0], "    black_in_point: ")) << levels[0];
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_TRUE(startsWith(levels[i], "  ") && levels[i][2] != ' ') << levels[i];
    EXPECT_TRUE(startsWith(levels[5], "  white_out_point: ")) << levels[5];

    const auto curve = lines(dumpOf("ADVCC_CURVES_RED", 0, std::vector<unsigned char>(296)));
    ASSERT_EQ(curve.size(), 16u);
    // The space after the number matters: without it "Pt1" would also accept a line that starts
    // with "Pt10".
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_TRUE(startsWith(curve[i], "Pt" + std::to_string(i) + " ")) << curve[i];
}

TEST(ZrkParameterTable, OnlyLevelsAndCurvesSwapAndNoLengthReadsPastTheValue)
{
    for (const TableRow& row : tableRows()) {
        // Leaves the YFX_, DVE_, ULT_ and colour-correction rows in the loop. The prefixes are
        // tested at the start of the name, so "PARAM_" drops PARAM_OFFSET_MAP but not
        // YFX_PARAM_FIRST.
        if (row.field || row.name.find('_') == std::string::npos || startsWith(row.name, "Vorn") ||
            startsWith(row.name, "kAAF") || startsWith(row.name, "PP_") || startsWith(row.name, "PARAM_") ||
            startsWith(row.name, "PanVol"))
            continue;
        const ZRKParameterDefinition& definition = *gZRKParameterDefs.Lookup(row.id);
        // The lengths tried are nothing, one byte, one byte short, the exact size and 100 bytes
        // more; for a 4-byte Boolean that is 0, 1, 3, 4 and 104.
        const unsigned size = zrkValueTypeSize(row.kind);
        // Buffers of exactly the given length, so the sanitizer sees any read past it.
        for (unsigned long length : {0ul, 1ul, size - 1ul, size + 0ul, size + 100ul}) {
            auto bytes = std::make_unique<unsigned char[]>(length ? length : 1);
            // Neighbouring bytes differ, starting 1, 8, 15, 22, so reversing a group of them is
            // visible. With equal bytes a swap would go unnoticed.
            for (unsigned long i = 0; i < length; ++i)
                bytes[i] = static_cast<unsigned char>(i * 7 + 1);
            // Taken before the dump, so the comparison below covers two calls: dumping with
            // swapping on must leave the caller's bytes as they were, and so must swapParam with
            // its flag off.
            std::vector<unsigned char> before(bytes.get(), bytes.get() + length);
            capture([&](std::ostream& out) { definition.dumpParam(3, out, nullptr, length, bytes.get(), true); });
            definition.swapParam(nullptr, length, bytes.get(), false);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), bytes.get())) << row.name;
            definition.swapParam(nullptr, length, bytes.get(), true);
            const bool changed = !std::equal(before.begin(), before.end(), bytes.get());
            // A value that is cut short is left alone as a whole: at size - 1 nothing may change
            // even for Levels and Curve, while at size + 100 the swap takes place.
            const bool swaps = (row.kind == ZRKValueKind::Levels || row.kind == ZRKValueKind::Curve) && length >= size;
            // Fails both when a swap is missing and when one happens for another type or a short
            // length.
            EXPECT_EQ(changed, swaps) << row.name << " length " << length;
        }
    }
}

} // namespace
} // namespace zrkfamilies
