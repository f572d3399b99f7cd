/*
 * Checks the extractor that cuts a file name into keyword values at configured separators: the
 * cutting itself, edits of its keyword and separator lists, equality, and its XML form. Make
 * builds most of the extractors; tests then call them directly, or pass them through XML and
 * compare what comes back. Two tables feed the parameterised tests, one of file names and one of
 * damaged XML. Where an edit or a load must be refused, a copy taken beforehand proves that the
 * extractor did not change.
 */
#include "xml_file.h"

#include <quaymark/data_extractor.h>

#include <boost/pointer_cast.hpp>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

const QZKeyword kScene(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE);
const QZKeyword kComment(QZKeyword::KW_COMMENT, QZKeyword::KT_SIMPLE);
const QZKeyword kTape(QZKeyword::KW_TAPE_NAME, QZKeyword::KT_SIMPLE);
// The special type is what allows this keyword to be added more than once to one extractor.
const QZKeyword kSkip(QZKeyword::KW_SKIP, QZKeyword::KT_SPECIAL);

// The order of the pairs is the order in which Extract cuts. A refused parameter is reported as a
// test failure but does not stop the loop, so the caller then gets an extractor with fewer
// parameters.
QZDataExtractor Make(const std::vector<std::pair<QZKeyword, std::wstring>>& parameters, const std::wstring& name = L"")
{
    QZDataExtractor extractor;
    extractor.SetName(name);
    for (const auto& [keyword, separator] : parameters)
        EXPECT_TRUE(extractor.AddParameter(keyword, separator));
    return extractor;
}

struct ExtractCase {
    std::vector<std::pair<QZKeyword, std::wstring>> parameters;
    std::wstring fileName;
    // This is not simply the number of values: 12A_take3 fills both values but gives 1, because no
    // dot follows the second one, while 12A_take3.dpx gives 2.
    int result;
    // Holds one entry for each parameter, even when the file name runs out before the last
    // separator.
    std::vector<std::wstring> values;
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside the
// struct; without it a failing case would be printed as raw bytes.
void PrintTo(const ExtractCase& c, std::ostream* out)
{
    *out << Narrow(c.fileName);
}

class Extract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extract, CutsTheFileNameAtEachSeparatorInTurn)
{
    const ExtractCase& c = GetParam();
    // The old entry shows that Extract replaces the contents of the vector and does not append to
    // them. This also holds for an extractor without parameters, which returns -1.
    std::vector<std::wstring> values{L"stale"};
    EXPECT_EQ(Make(c.parameters).Extract(c.fileName, values), c.result);
    EXPECT_EQ(values, c.values);
}

// Each search starts behind the previous cut. A001_C002_12B.0001.dpx is cut at the first
// underscore, at the next one, and then at the first dot, giving A001, C002 and 12B; the remaining
// 0001.dpx is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Extract,
    ::testing::Values(ExtractCase{{{kScene, L"_"}, {kComment, L"."}}, L"12A_take3.dpx", 2, {L"12A", L"take3"}},
                      ExtractCase{{{kScene, L"_"}, {kComment, L"."}}, L"12A_take3", 1, {L"12A", L"take3"}},
                      ExtractCase{{{kScene, L"_"}, {kComment, L"."}}, L"12A_", 0, {L"12A", L""}},
                      ExtractCase{{{kScene, L"_"}, {kComment, L"."}}, L"12A", 0, {L"12A", L""}},
                      ExtractCase{{{kScene, L"_"}}, L"", 0, {L""}},
                      ExtractCase{{{kTape, L"_"}, {kSkip, L"_"}, {kScene, L"."}},
                                  L"A001_C002_12B.0001.dpx",
                                  3,
                                  {L"A001", L"C002", L"12B"}},
                      // Only the first character of a longer separator is passed over.
                      ExtractCase{{{kScene, L"--"}, {kComment, L"."}}, L"12--take.dpx", 2, {L"12", L"-take"}},
                      ExtractCase{{}, L"12A_take3.dpx", -1, {}}));

TEST(DataExtractorParameters, SimpleKeywordsAreUniqueAndSpecialOnesRepeat)
{
    QZDataExtractor extractor;
    EXPECT_TRUE(extractor.AddParameter(kScene, L"_"));
    // A newly built keyword with another separator is still refused, so uniqueness goes by the
    // keyword's value and not by the object or its separator.
    EXPECT_FALSE(extractor.AddParameter(QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE), L"."));
    EXPECT_TRUE(extractor.AddParameter(kSkip, L"_"));
    EXPECT_TRUE(extractor.AddParameter(kSkip, L"_"));
    // One scene and two skips; the refused scene left nothing behind in the lists.
    EXPECT_EQ(extractor.GetCount(), 3);
}

TEST(DataExtractorParameters, IndexesOutsideTheListsChangeNothing)
{
    QZDataExtractor extractor = Make({{kScene, L"_"}, {kComment, L"."}});
    const QZDataExtractor before = extractor;
    // Both indexes are in range here, but swapping an entry with itself is refused as well.
    EXPECT_FALSE(extractor.Swap(1, 1));
    // Index 2 is the first one past the end of a list of two.
    EXPECT_FALSE(extractor.Swap(0, 2));
    EXPECT_FALSE(extractor.RemoveParameter(2));
    EXPECT_FALSE(extractor.SetSeparator(2, L"-"));
    // Two keywords with three separators are refused as a whole, so the lists can't get different
    // lengths this way.
    EXPECT_FALSE(extractor.SetParameters({kScene, kComment}, {L"_", L".", L"-"}));
    EXPECT_TRUE(extractor == before);
    // Reading past the end is no error: it gives a placeholder keyword that callers can recognise
    // by KW_NONE.
    EXPECT_EQ(extractor.GetKeyword(5).GetID(), QZKeyword::KW_NONE);
    EXPECT_EQ(extractor.GetSeparator(5), L"");
}

TEST(DataExtractorParameters, EditsKeepKeywordsAndSeparatorsTogether)
{
    QZDataExtractor extractor = Make({{kScene, L"_"}, {kComment, L"."}, {kTape, L"-"}});
    // The lists go from scene, comment, tape to tape, comment, scene. Removing index 1 leaves tape
    // with "-" and scene with "_", and the last edit turns the scene's separator into "+". A
    // separator that failed to move with its keyword would show up in the comparison below.
    EXPECT_TRUE(extractor.Swap(0, 2));
    EXPECT_TRUE(extractor.RemoveParameter(1));
    EXPECT_TRUE(extractor.SetSeparator(1, L"+"));
    std::vector<QZKeyword> keywords;
    std::vector<std::wstring> separators;
    EXPECT_EQ(extractor.GetParameters(keywords, separators), 2);
    EXPECT_EQ(keywords, (std::vector<QZKeyword>{kTape, kScene}));
    EXPECT_EQ(separators, (std::vector<std::wstring>{L"-", L"+"}));
    EXPECT_EQ(extractor.GetKeyword(1), kScene);
    EXPECT_EQ(extractor.GetSeparator(0), L"-");

    // Setting parameters replaces both lists, so the count drops to 1 instead of growing to 3.
    EXPECT_TRUE(extractor.SetParameters({kComment}, {L"."}));
    EXPECT_EQ(extractor.GetCount(), 1);
}

TEST(DataExtractorParameters, EqualityComparesNameKeywordsAndSeparators)
{
    // Each comparison below changes one thing against this extractor. The last one only adds a
    // pair, so it would catch an equality that stops at the end of the shorter list.
    const QZDataExtractor a = Make({{kScene, L"_"}}, L"Shoot");
    EXPECT_TRUE(a == Make({{kScene, L"_"}}, L"Shoot"));
    EXPECT_FALSE(a == Make({{kScene, L"_"}}, L"Other"));
    EXPECT_FALSE(a == Make({{kScene, L"."}}, L"Shoot"));
    EXPECT_FALSE(a == Make({{kComment, L"_"}}, L"Shoot"));
    EXPECT_FALSE(a == Make({{kScene, L"_"}, {kComment, L"."}}, L"Shoot"));
}

TEST(DataExtractorXml, RoundTripsThroughAFile)
{
    for (const std::wstring name : {L"Camera A \u00e9", L""}) {
        // The pairs are chosen for what a file could lose: a keyword that occurs twice and a
        // separator that is a single space.
        const QZDataExtractor original =
            Make({{kTape, L"_"}, {kSkip, L"_"}, {kSkip, L"_"}, {kScene, L" "}, {kComment, L"."}}, name);
        boost::shared_ptr<QZDomDocument> loaded;
        const auto root = ThroughFile(
            [&](const boost::shared_ptr<QZDomElement>& parent) {
                std::wstring error;
                // An ASSERT returns only from this lambda, not from the test, so after a failed
                // save the code below still runs. It also requires the lambda to return void.
                ASSERT_TRUE(original.Save(parent, error)) << Narrow(error);
            },
            loaded);
        // Load appends to the keywords already present, so only a fresh extractor can equal the
        // original.
        QZDataExtractor read;
        std::wstring error;
        ASSERT_TRUE(read.Load(root->FirstChild(), error)) << Narrow(error);
        EXPECT_TRUE(read == original);
        // Index 1 is the first skip; its special type has to be restored along with its name.
        EXPECT_EQ(read.GetKeyword(1).GetType(), QZKeyword::KT_SPECIAL);
    }
}

TEST(DataExtractorXml, WritesItsElementsInOrder)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    std::wstring error;
    ASSERT_TRUE(Make({{kScene, L"_"}, {kComment, L"."}}, L"Shoot").Save(root, error));
    const std::string text = SavedText(document);
    // The comparison covers the indentation too, three spaces per level, so a change in how the
    // document is written out fails here even if the elements are right.
    EXPECT_NE(text.find("<DataExtractor>\n"
                        "      <Version>1.0</Version>\n"
                        "      <Name>Shoot</Name>\n"
                        "      <KeywordList>\n"
                        "         <Keyword>Scene</Keyword>\n"
                        "         <Keyword>Comment</Keyword>\n"
                        "      </KeywordList>\n"
                        "      <SeparatorList>\n"
                        "         <Separator>_</Separator>\n"
                        "         <Separator>.</Separator>\n"
                        "      </SeparatorList>\n"
                        "   </DataExtractor>"),
              std::string::npos)
        << text;
}

TEST(DataExtractorXml, AnExtractorWithoutKeywordsIsNotSaved)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    QZDataExtractor empty;
    empty.SetName(L"Blank");
    std::wstring error;
    EXPECT_FALSE(empty.Save(root, error));
    EXPECT_EQ(error, L"DataExtractor Blank has no keywords and can not be saved.");
    // A refused save must not leave a half-written element under the parent.
    EXPECT_EQ(root->ChildCount(), 0u);
}

// A stored extractor with one part changed, and the message its load must give.
struct BadFile {
    // Also serves as the test's name, so it must be unique and made of letters and digits only.
    std::string name;
    std::string body; // the children of <DataExtractor>
    std::wstring error;
};
void PrintTo(const BadFile& c, std::ostream* out)
{
    *out << c.name;
}

// Well-formed parts for the table below. Each case damages or drops one part and takes the others
// from here, so that only the named fault can cause the refusal. The two lists must keep equal
// lengths.
const std::string kGoodHead = "<Version>1.0</Version><Name>N</Name>";
const std::string kGoodKeywords = "<KeywordList><Keyword>Scene</Keyword><Keyword>Comment</Keyword></KeywordList>";
const std::string kGoodSeparators = "<SeparatorList><Separator>_</Separator><Separator>.</Separator></SeparatorList>";

class DataExtractorBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(DataExtractorBadFile, IsRefusedWithItsMessageAndChangesNothing)
{
    const BadFile& c = GetParam();
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf("<Root>\n<DataExtractor>" + c.body + "</DataExtractor>\n</Root>", document);
    // Starts with a name and a parameter of its own, so a load that stored part of the file before
    // failing would be noticed.
    QZDataExtractor extractor = Make({{kTape, L"-"}}, L"Kept");
    const QZDataExtractor before = extractor;
    std::wstring error;
    EXPECT_FALSE(extractor.Load(root->FirstChild(), error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(extractor == before);
}

// Version 10.0 is there because it begins with the digit 1: a check of the first character alone
// would let it pass. The last two cases have valid lists whose lengths differ, and their message
// must give both counts.
INSTANTIATE_TEST_SUITE_P(
    Table, DataExtractorBadFile,
    ::testing::Values(
        BadFile{"MajorVersion2", "<Version>2.0</Version><Name>N</Name>" + kGoodKeywords + kGoodSeparators,
                L"Invalid Version found"},
        BadFile{"MajorVersion10", "<Version>10.0</Version><Name>N</Name>" + kGoodKeywords + kGoodSeparators,
                L"Invalid Version found"},
        BadFile{"VersionWithoutDot", "<Version>1</Version><Name>N</Name>" + kGoodKeywords + kGoodSeparators,
                L"Invalid Version found"},
        BadFile{"NoVersion", "<Name>N</Name>" + kGoodKeywords + kGoodSeparators,
                L"line: 2 column: 15 missing <Version> child under <DataExtractor> tag."},
        BadFile{"NoName", "<Version>1.0</Version>" + kGoodKeywords + kGoodSeparators,
                L"line: 2 column: 15 missing <Name> child under <DataExtractor> tag."},
        BadFile{"UnknownKeyword",
                kGoodHead + "<KeywordList><Keyword>Scene</Keyword><Keyword>Lens</Keyword></KeywordList>" +
                    kGoodSeparators,
                L"Invalid KeywordName (Lens)"},
        BadFile{"NoKeywordList", kGoodHead + kGoodSeparators, L"Missing <KeywordList> tag"},
        BadFile{"EmptyKeywordList", kGoodHead + "<KeywordList/>" + kGoodSeparators,
                L"Something wrong with KeywordList"},
        BadFile{"NoSeparatorList", kGoodHead + kGoodKeywords, L"Missing <SeparatorList> tag"},
        BadFile{"EmptySeparatorList", kGoodHead + kGoodKeywords + "<SeparatorList></SeparatorList>",
                L"Something wrong with SeparatorList"},
        BadFile{"SeparatorWithoutText",
                kGoodHead + kGoodKeywords + "<SeparatorList><Separator>_</Separator><Separator/></SeparatorList>",
                L"Something wrong with SeparatorList"},
        BadFile{"ForeignSeparator",
                kGoodHead + kGoodKeywords + "<SeparatorList><Separator>_</Separator><Sep>.</Sep></SeparatorList>",
                L"Something wrong with SeparatorList"},
        BadFile{"FewerSeparators",
                kGoodHead + kGoodKeywords + "<SeparatorList><Separator>_</Separator></SeparatorList>",
                L"Something wrong with SeparatorList: 1 separator(s) for 2 keyword(s)"},
        BadFile{"MoreSeparators",
                kGoodHead + kGoodKeywords +
                    "<SeparatorList><Separator>_</Separator><Separator>.</Separator><Separator>-</Separator>"
                    "</SeparatorList>",
                L"Something wrong with SeparatorList: 3 separator(s) for 2 keyword(s)"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(DataExtractorXml, LoadChecksTheElementName)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf("<Root><Extractor/></Root>", document);
    QZDataExtractor extractor;
    std::wstring error;
    EXPECT_FALSE(extractor.Load(root->FirstChild(), error));
    EXPECT_EQ(error, L"Missing DataExtractor tag");
}

TEST(DataExtractorXml, MinorVersionsLoadAndKeywordsAreAppended)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf("<Root><DataExtractor><Version>1.7</Version><Name>N</Name>" + kGoodKeywords +
                                 kGoodSeparators + "</DataExtractor></Root>",
                             document);
    // The extractor already holds a tape parameter. Load replaces its name but puts the file's
    // pairs behind the existing one, so loading twice into the same object would not start afresh.
    QZDataExtractor extractor = Make({{kTape, L"-"}});
    std::wstring error;
    ASSERT_TRUE(extractor.Load(root->FirstChild(), error)) << Narrow(error);
    EXPECT_EQ(extractor.GetName(), L"N");
    std::vector<QZKeyword> keywords;
    std::vector<std::wstring> separators;
    extractor.GetParameters(keywords, separators);
    EXPECT_EQ(keywords, (std::vector<QZKeyword>{kTape, kScene, kComment}));
    EXPECT_EQ(separators, (std::vector<std::wstring>{L"-", L"_", L"."}));
}

TEST(DataExtractorXml, SchemaDeclaresTheElementAndItsLists)
{
    auto document = QZDomDocument::CreateDocument();
    const auto schema = document->CreateXSDSchema();
    // SaveXSD collects the globally declared elements here; the returned element refers to them by
    // name instead of declaring them again.
    Tovaline::QZXSDElementMap map;
    std::wstring error;
    boost::shared_ptr<QZDomElement> element;
    ASSERT_TRUE(QZDataExtractor::SaveXSD(schema, element, map, error)) << Narrow(error);
    std::wstring name;
    EXPECT_TRUE(element->GetAttribute(L"name", name, error));
    EXPECT_EQ(name, L"DataExtractor");
    std::vector<std::wstring> globals;
    for (const auto& entry : map)
        globals.push_back(entry.first);
    // The expected names are in alphabetical order, so the map must be walked in the order of its
    // keys.
    EXPECT_EQ(globals, (std::vector<std::wstring>{L"Keyword", L"Name", L"Separator", L"Version"}));

    // The sequence: Version and Name references, then the two list elements.
    const auto sequence = element->FirstChild()->FirstChild();
    ASSERT_EQ(sequence->NodeName(), L"xs:sequence");
    const auto items = sequence->ChildNodes();
    // Stops the test unless there are four items, since the loops below index up to 3.
    ASSERT_EQ(items->Count(), 4u);
    const std::wstring expected[][2] = {
        {L"ref", L"Version"}, {L"ref", L"Name"}, {L"name", L"KeywordList"}, {L"name", L"SeparatorList"}};
    for (int i = 0; i < 4; ++i) {
        std::wstring value;
        EXPECT_TRUE(
            boost::dynamic_pointer_cast<QZDomElement>(items->At(i))->GetAttribute(expected[i][0], value, error));
        EXPECT_EQ(value, expected[i][1]);
    }
    // Items 2 and 3 are the two lists. Each declares its content inline, so the reference to the
    // repeated element lies three levels further down.
    for (int list = 2; list < 4; ++list) {
        const auto reference =
            boost::dynamic_pointer_cast<QZDomElement>(items->At(list)->FirstChild()->FirstChild()->FirstChild());
        std::wstring value;
        EXPECT_TRUE(reference->GetAttribute(L"ref", value, error));
        EXPECT_EQ(value, list == 2 ? L"Keyword" : L"Separator");
        EXPECT_TRUE(reference->GetAttribute(L"minOccurs", value, error));
        // The schema accepts an empty list although Load refuses one, so a file that passes the
        // schema can still fail to load.
        EXPECT_EQ(value, L"0");
        EXPECT_TRUE(reference->GetAttribute(L"maxOccurs", value, error));
        EXPECT_EQ(value, L"unbounded");
    }
}

} // namespace
