/*
 * Tests the choices a scan is given: the order and use of its grouping kinds, the defaults, and
 * their passage to XML, back from it and into an XSD schema. Sample() supplies options set apart
 * from the defaults, and ExpectSameOptions() tells whether a load changed them or restored them.
 * Saving tests start from an empty root and compare the written text, while loading tests parse
 * text built by OptionsText(), whose parts can be replaced one at a time. A table of malformed
 * inputs then pairs each text with its exact message and checks that a refused load leaves the
 * options as they were.
 */
#include "xml_file.h"

#include <quaymark/library.h>
#include <quaymark/scan_options.h>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

// Fills the three positions in ascending order through SetCriteria, so each step must be
// acceptable by itself. A caller may repeat a kind, which the validity test relies on, but passing
// FILE_SRC with false fails the expectation here. EXPECT rather than ASSERT is needed because the
// function returns a value.
GroupCriteria Criteria(E_SOURCE_TYPE k0, bool u0, E_SOURCE_TYPE k1, bool u1, E_SOURCE_TYPE k2, bool u2)
{
    GroupCriteria c;
    // The file kind cannot be switched off, so positions are filled in an order that
    // never passes through a refused state in these tests.
    EXPECT_TRUE(c.SetCriteria(0, k0, u0));
    EXPECT_TRUE(c.SetCriteria(1, k1, u1));
    EXPECT_TRUE(c.SetCriteria(2, k2, u2));
    return c;
}

TEST(GroupCriteria, DefaultsAreKeyNumberTimecodeFileWithOnlyFileUsed)
{
    const GroupCriteria c;
    E_SOURCE_TYPE kind = UNKNOWN_SRC;
    // Starts as the opposite of what position 0 holds, so the first comparison fails if
    // GetCriteria leaves it unwritten.
    bool used = true;
    const std::pair<E_SOURCE_TYPE, bool> expected[] = {{FILM_SRC, false}, {TAPE_SRC, false}, {FILE_SRC, true}};
    for (unsigned int p = 0; p < 3; ++p) {
        EXPECT_TRUE(c.GetCriteria(p, kind, used));
        EXPECT_EQ(std::pair(kind, used), expected[p]);
    }
    // Positions run from 0 to 2; 3 is the first one past the end.
    EXPECT_FALSE(c.GetCriteria(3, kind, used));
    EXPECT_TRUE(c.IsValid());
    EXPECT_TRUE(c.GetFirstValidCriteria(kind));
    EXPECT_EQ(kind, FILE_SRC);
    // Preset to a real kind, so that UNKNOWN_SRC afterwards proves a failed search resets the
    // result instead of leaving it alone.
    E_SOURCE_TYPE next = FILM_SRC;
    EXPECT_FALSE(c.GetNextCriteria(FILE_SRC, next));
    EXPECT_EQ(next, UNKNOWN_SRC);
}

TEST(GroupCriteria, WalksTheUsedPositionsInOrder)
{
    // The unused kind sits in the middle: from TAPE_SRC at position 0 the walk must pass over
    // FILM_SRC at 1 and give FILE_SRC at 2.
    const GroupCriteria c = Criteria(TAPE_SRC, true, FILM_SRC, false, FILE_SRC, true);
    E_SOURCE_TYPE kind = UNKNOWN_SRC;
    EXPECT_TRUE(c.GetFirstValidCriteria(kind));
    EXPECT_EQ(kind, TAPE_SRC);
    E_SOURCE_TYPE next = UNKNOWN_SRC;
    EXPECT_TRUE(c.GetNextCriteria(TAPE_SRC, next));
    EXPECT_EQ(next, FILE_SRC);
    EXPECT_FALSE(c.GetNextCriteria(FILE_SRC, next));
    EXPECT_EQ(next, UNKNOWN_SRC);
    next = TAPE_SRC;
    EXPECT_FALSE(c.GetNextCriteria(UNKNOWN_SRC, next)) << "a kind no position holds";
    EXPECT_EQ(next, UNKNOWN_SRC);
}

// Both refused calls must leave the defaults in place. Position 0 therefore still reads FILM_SRC,
// unused, although the first call named that position.
TEST(GroupCriteria, SetCriteriaRefusesBadPositionsAndAnUnusedFileKind)
{
    GroupCriteria c;
    EXPECT_FALSE(c.SetCriteria(0, FILE_SRC, false));
    EXPECT_FALSE(c.SetCriteria(3, TAPE_SRC, true));
    E_SOURCE_TYPE kind = UNKNOWN_SRC;
    bool used = true;
    c.GetCriteria(0, kind, used);
    EXPECT_EQ(kind, FILM_SRC);
    EXPECT_FALSE(used);
}

// SetCriteria judges one position at a time and accepts a repeated kind; only IsValid looks at the
// three together. The last two cases both lack FILM_SRC, one because TAPE_SRC stands twice and the
// other because FILE_SRC does, and having the file kind used does not rescue them.
TEST(GroupCriteria, ValidityNeedsAllThreeKindsAndTheFileKindUsed)
{
    EXPECT_TRUE(Criteria(FILE_SRC, true, TAPE_SRC, true, FILM_SRC, true).IsValid());
    EXPECT_FALSE(Criteria(TAPE_SRC, true, TAPE_SRC, false, FILE_SRC, true).IsValid()) << "kinds or to 5";
    GroupCriteria fileTwice = Criteria(FILE_SRC, true, TAPE_SRC, false, FILE_SRC, true);
    EXPECT_FALSE(fileTwice.IsValid());
}

TEST(ScanOptions, DefaultsRecurseAndMergeEverything)
{
    const ScanOptions options;
    EXPECT_TRUE(options.recurse);
    EXPECT_EQ(options.mergeRule, ScanOptions::MERGE_ALL);
    EXPECT_TRUE(options.IsValid());
    // The registered image parsers' extensions, none in a registry without parsers.
    std::list<std::wstring> extensions;
    // Asked for at run time instead of being written out, so the comparison holds whichever
    // parsers are registered. The lists must agree in order too.
    GetFileExtensions(extensions);
    EXPECT_EQ(options.fileTypes, extensions);
}

// Recursion, merge rule and the order of the kinds all differ from the defaults, so a value that
// Load fails to restore into fresh options shows up. The criteria are timecode, file, then key
// number, with only the last unused.
ScanOptions Sample()
{
    ScanOptions options;
    options.recurse = false;
    options.mergeRule = ScanOptions::MERGE_ACROSS;
    options.criteria = Criteria(TAPE_SRC, true, FILE_SRC, true, FILM_SRC, false);
    options.fileTypes = {L"DPX", L"R3D", L"MXF"};
    return options;
}

// Compares the criteria position by position, so the same kinds in another order count as
// different; the file types are likewise compared in order.
void ExpectSameOptions(const ScanOptions& a, const ScanOptions& b)
{
    EXPECT_EQ(a.recurse, b.recurse);
    EXPECT_EQ(a.mergeRule, b.mergeRule);
    EXPECT_EQ(a.fileTypes, b.fileTypes);
    for (unsigned int p = 0; p < 3; ++p) {
        E_SOURCE_TYPE ka = UNKNOWN_SRC, kb = UNKNOWN_SRC;
        bool ua = false, ub = false;
        a.criteria.GetCriteria(p, ka, ua);
        b.criteria.GetCriteria(p, kb, ub);
        EXPECT_EQ(ka, kb) << "position " << p;
        EXPECT_EQ(ua, ub) << "position " << p;
    }
}

TEST(ScanOptionsXml, RoundTripsThroughAFile)
{
    // The rules 0, 1 and 2 each have a name in the XML; 3 is the first without one, as a later
    // test shows.
    for (int merge = 0; merge < 3; ++merge) {
        ScanOptions original = Sample();
        original.mergeRule = merge;
        boost::shared_ptr<QZDomDocument> loaded;
        const auto root = ThroughFile(
            [&](const boost::shared_ptr<QZDomElement>& parent) {
                std::wstring error;
                // ASSERT_TRUE leaves only the lambda on failure, not the test around it.
                ASSERT_TRUE(original.Save(parent, error));
            },
            loaded);
        ScanOptions read;
        // Filled beforehand to show that a successful Load empties the message.
        std::wstring error = L"stale";
        ASSERT_TRUE(read.Load(root, error)) << Narrow(error);
        EXPECT_EQ(error, L"");
        ExpectSameOptions(read, original);
    }
}

// The elements come in the fixed order KN, TC, File, and the position is carried by Order alone.
// Sample() has TAPE_SRC at 0, FILE_SRC at 1 and FILM_SRC at 2, so KN is written first with 2, TC
// next with 0 and File last with 1. Line breaks and indentation are part of the expected text.
TEST(ScanOptionsXml, WritesTheKindsByTagWithTheirPositions)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    std::wstring error;
    ASSERT_TRUE(Sample().Save(root, error));
    const std::string text = SavedText(document);
    EXPECT_NE(text.find("<Options>\n"
                        "      <File_Type_List>\n"
                        "         <File_Type>DPX</File_Type>\n"
                        "         <File_Type>R3D</File_Type>\n"
                        "         <File_Type>MXF</File_Type>\n"
                        "      </File_Type_List>\n"
                        "      <Recursive>false</Recursive>\n"
                        "      <Merge_Option>Across</Merge_Option>\n"
                        "      <Grouping_Criteria>\n"
                        "         <KN>\n"
                        "            <Order>2</Order>\n"
                        "            <Used>false</Used>\n"
                        "         </KN>\n"
                        "         <TC>\n"
                        "            <Order>0</Order>\n"
                        "            <Used>true</Used>\n"
                        "         </TC>\n"
                        "         <File>\n"
                        "            <Order>1</Order>\n"
                        "            <Used>true</Used>\n"
                        "         </File>\n"
                        "      </Grouping_Criteria>\n"
                        "   </Options>"),
              std::string::npos)
        << text;
}

TEST(ScanOptionsXml, DefaultCriteriaAreWrittenInTheirOrder)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    std::wstring error;
    ScanOptions options;
    // The default list depends on the registered parsers. Emptying it makes the output predictable
    // and also shows that an empty list is still written, as an element without children.
    options.fileTypes.clear();
    ASSERT_TRUE(options.Save(root, error));
    const std::string text = SavedText(document);
    EXPECT_NE(text.find("<KN>\n            <Order>0</Order>"), std::string::npos);
    EXPECT_NE(text.find("<TC>\n            <Order>1</Order>"), std::string::npos);
    EXPECT_NE(text.find("<File>\n            <Order>2</Order>"), std::string::npos);
    EXPECT_NE(text.find("<File_Type_List/>"), std::string::npos);
}

TEST(ScanOptionsXml, AMergeRuleWithoutANameIsNotWritten)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    ScanOptions options;
    options.mergeRule = 3;
    std::wstring error;
    EXPECT_FALSE(options.Save(root, error));
    EXPECT_EQ(error, L"Invalid merge option");
    // A refused save must not leave a partly filled Options element under the root.
    EXPECT_EQ(root->ChildCount(), 0u);
}

// Builds the whole document on one line, which the column numbers expected in the table of bad
// inputs depend on. With no file types, 93 characters come before KN. Changing the tags or their
// order here moves those columns.
std::string OptionsText(const std::string& fileTypes, const std::string& merge = "All",
                        const std::string& grouping = "<KN><Order>0</Order><Used>true</Used></KN>"
                                                      "<TC><Order>1</Order><Used>false</Used></TC>"
                                                      "<File><Order>2</Order><Used>true</Used></File>")
{
    return "<Root><Options>" + fileTypes + "<Recursive>true</Recursive><Merge_Option>" + merge +
           "</Merge_Option><Grouping_Criteria>" + grouping + "</Grouping_Criteria></Options></Root>";
}

TEST(ScanOptionsXml, FileTypesAreRaisedToUpperCaseAndEmptyOnesDropped)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf(OptionsText("<File_Type_List><File_Type>dpx</File_Type><File_Type>Cin</File_Type>"
                                         "<File_Type></File_Type><File_Type>r3d</File_Type></File_Type_List>"),
                             document);
    // Starts from values opposite to the text's, recursion off and merging across, so the checks
    // below prove that both were read from it.
    ScanOptions options = Sample();
    std::wstring error;
    ASSERT_TRUE(options.Load(root, error)) << Narrow(error);
    EXPECT_EQ(options.fileTypes, (std::list<std::wstring>{L"DPX", L"CIN", L"R3D"}));
    EXPECT_TRUE(options.recurse);
    EXPECT_EQ(options.mergeRule, ScanOptions::MERGE_ALL);
    E_SOURCE_TYPE kind = UNKNOWN_SRC;
    bool used = false;
    options.criteria.GetCriteria(0, kind, used);
    EXPECT_EQ(kind, FILM_SRC);
    EXPECT_TRUE(used);
}

// An absent list means "keep what the options have", an empty one means "no types". The second
// load works on the options the first one left, so the list is still full before it is emptied.
TEST(ScanOptionsXml, FileTypesStayWhenTheListIsAbsentAndGoWhenItIsEmpty)
{
    boost::shared_ptr<QZDomDocument> document;
    ScanOptions options = Sample();
    std::wstring error;
    ASSERT_TRUE(options.Load(RootOf(OptionsText(""), document), error));
    EXPECT_EQ(options.fileTypes, Sample().fileTypes);
    ASSERT_TRUE(options.Load(RootOf(OptionsText("<File_Type_List/>"), document), error));
    EXPECT_TRUE(options.fileTypes.empty());
}

// A refused criterion does not fail the load. Starting from TAPE_SRC, FILE_SRC, FILM_SRC, KN with
// order 1 replaces FILE_SRC at position 1; TC with order 7 and the unused File with order 0 are
// both turned away, so position 0 keeps TAPE_SRC, used.
TEST(ScanOptionsXml, RefusedCriteriaLeaveTheirPositionAlone)
{
    boost::shared_ptr<QZDomDocument> document;
    // File switched off, and the timecode at a position that does not exist.
    const auto root = RootOf(OptionsText("", "All",
                                         "<KN><Order>1</Order><Used>true</Used></KN>"
                                         "<TC><Order>7</Order><Used>true</Used></TC>"
                                         "<File><Order>0</Order><Used>false</Used></File>"),
                             document);
    ScanOptions options = Sample(); // TC used, File used, KN unused
    std::wstring error;
    ASSERT_TRUE(options.Load(root, error)) << Narrow(error);
    E_SOURCE_TYPE kind = UNKNOWN_SRC;
    bool used = false;
    options.criteria.GetCriteria(0, kind, used);
    EXPECT_EQ(std::pair(kind, used), std::pair(TAPE_SRC, true));
    options.criteria.GetCriteria(1, kind, used);
    EXPECT_EQ(std::pair(kind, used), std::pair(FILM_SRC, true));
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores; the error is compared whole.
struct BadOptions {
    std::string name;
    std::string text;
    std::wstring error;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of its members.
void PrintTo(const BadOptions& c, std::ostream* out)
{
    *out << c.name;
}

class ScanOptionsBadFile : public ::testing::TestWithParam<BadOptions> {};

TEST_P(ScanOptionsBadFile, IsRefusedWithItsMessageAndChangesNothing)
{
    const BadOptions& c = GetParam();
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf(c.text, document);
    ScanOptions options = Sample();
    std::wstring error;
    EXPECT_FALSE(options.Load(root, error));
    EXPECT_EQ(error, c.error);
    // Some rows hold a good file type ahead of the fault, such as "dpx" before the merge rule
    // "across". Had Load stored values as it went, the list would now be DPX alone instead of the
    // sample's three types.
    ExpectSameOptions(options, Sample());
}

// Expected columns point at the last character of the start tag concerned: <Root><Options> is 15
// characters long, and 93 characters, <KN> and <Order> make 104. Children of the type list are
// counted from 0, so the foreign element after "dpx" is child 1. Merge names are matched with
// their case.
INSTANTIATE_TEST_SUITE_P(
    Table, ScanOptionsBadFile,
    ::testing::Values(
        BadOptions{"LowerCaseMerge",
                   OptionsText("<File_Type_List><File_Type>dpx</File_Type></File_Type_List>", "across"),
                   L"Invalid merge option"},
        BadOptions{"NoOptions", "<Root><Option/></Root>", L"Missing <Options> tag"},
        BadOptions{"NoRecursive", "<Root><Options><Merge_Option>All</Merge_Option></Options></Root>",
                   L"line: 1 column: 15 missing <Recursive> child under <Options> tag."},
        BadOptions{"NoGrouping",
                   "<Root><Options><Recursive>true</Recursive><Merge_Option>All</Merge_Option></Options></Root>",
                   L"Missing <Grouping_Criteria> tag"},
        BadOptions{"NoTC", OptionsText("", "All", "<KN><Order>0</Order><Used>true</Used></KN>"), L"Missing <TC> tag"},
        BadOptions{"OrderNotANumber",
                   OptionsText("", "All",
                               "<KN><Order>first</Order><Used>true</Used></KN>"
                               "<TC><Order>1</Order><Used>false</Used></TC>"
                               "<File><Order>2</Order><Used>true</Used></File>"),
                   L"line: 1 column: 104 <Order> holds \"first\", which is not a valid integer."},
        BadOptions{"ForeignFileType",
                   OptionsText("<File_Type_List><File_Type>dpx</File_Type><Type>cin</Type></File_Type_List>"),
                   L"Invalid File_Type (child 1 of File_Type_List)"}),
    [](const ::testing::TestParamInfo<BadOptions>& info) { return info.param.name; });

TEST(ScanOptionsXml, SchemaDeclaresEveryElement)
{
    auto document = QZDomDocument::CreateDocument();
    const auto schema = document->CreateXSDSchema();
    Tovaline::QZXSDElementMap map;
    std::wstring error;
    boost::shared_ptr<QZDomElement> options;
    ASSERT_TRUE(ScanOptions::SaveXSD(schema, options, map, error));
    EXPECT_EQ(options->TagName(), L"xs:element");
    EXPECT_EQ(map.size(), 2u);
    ASSERT_TRUE(map.count(L"Order") && map.count(L"Used"));
    // KN, TC and File share the declarations of Order and Used, so two of the six additions are
    // kept and four are refused. Each refusal appends its message without a separator, yet SaveXSD
    // still returns true; a filled error is no sign of failure here.
    EXPECT_EQ(error, L"AddUnique() : Element already in map.AddUnique() : Element already in map."
                     L"AddUnique() : Element already in map.AddUnique() : Element already in map.");
    // The shared declarations are handed back in the map, and the caller puts them under the
    // schema so that the references to Order and Used have something to name.
    for (const auto& entry : map)
        schema->AppendChild(entry.second);
    const std::string text = SavedText(document);
    EXPECT_NE(text.find("name=\"File_Type\""), std::string::npos);
    EXPECT_NE(text.find("minOccurs=\"1\""), std::string::npos);
    EXPECT_NE(text.find("maxOccurs=\"unbounded\""), std::string::npos);
    for (const char* fragment : {"name=\"Options\">", "name=\"File_Type_List\">", "name=\"Grouping_Criteria\">",
                                 "name=\"KN\">", "name=\"TC\">", "name=\"File\">", "ref=\"Order\"", "ref=\"Used\""})
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment;
    // These are matched without a closing bracket after the name, as more attributes, such as a
    // type, may follow it.
    for (const char* pair : {"Recursive", "Merge_Option", "Order", "Used"})
        EXPECT_NE(text.find(std::string("name=\"") + pair + "\""), std::string::npos) << pair;
    EXPECT_NE(text.find("type=\"xs:boolean\""), std::string::npos);
    EXPECT_NE(text.find("type=\"xs:int\""), std::string::npos);
}

} // namespace
