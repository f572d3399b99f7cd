/*
 * Checks a single burn-in group: its defaults, its keyword list, the conversion between
 * justification texts and values, and its XML form. The round trip saves two groups through a file
 * and loads them into fresh objects, so a lost or defaulted value shows. The parameterised test
 * feeds broken elements to Load and compares the exact error text. Keyword lists are built and
 * read back with the helpers of burnin_fixtures.h, which turn them into plain numbers.
 */
#include "burnin_fixtures.h"
#include "xml_file.h"

#include <quaymark/burnin_group.h>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

TEST(BurnInGroup, NewGroupHasTheDefaults)
{
    const CBurnInGroup group;
    EXPECT_TRUE(group.GetKeywordList().empty());
    EXPECT_EQ(group.GetFontName(), L"Courier New");
    EXPECT_EQ(group.GetSeparator(), L"-");
    EXPECT_EQ(group.GetPercentX(), 0);
    EXPECT_EQ(group.GetPercentY(), 0);
    EXPECT_EQ(group.GetFontHeight(), 58);
    EXPECT_EQ(group.GetJustifyH(), BI_JUSTIFY_LEFT);
    EXPECT_EQ(group.GetJustifyV(), BI_JUSTIFY_TOP);
    EXPECT_FALSE(group.FindKeyword(QZKeyword::KW_EYE));
}

TEST(BurnInGroup, KeywordListIsCopiedAndSearched)
{
    CBurnInGroup group;
    group.SetKeywordList(Keywords({QZKeyword::KW_TIMECODE, QZKeyword::KW_SKIP}));
    EXPECT_TRUE(group.FindKeyword(QZKeyword::KW_SKIP));
    EXPECT_FALSE(group.FindKeyword(QZKeyword::KW_EYE));
    // Feeds the group the result of its own getter, which must leave the list as it was: 2 is
    // KW_TIMECODE and 7 is KW_SKIP, still in the order given.
    group.SetKeywordList(group.GetKeywordList());
    EXPECT_EQ(Ids(group.GetKeywordList()), (std::vector<int>{2, 7}));
}

TEST(BurnInGroup, JustificationTextsIgnoreCaseAndRefuseOthers)
{
    BI_JUSTIFY_H h = BI_JUSTIFY_LEFT;
    EXPECT_TRUE(CBurnInGroup::ConvertStringToHorizJustify(L"cEnTeR", h));
    EXPECT_EQ(h, BI_JUSTIFY_CENTER);
    // A refused text must leave the output argument alone, so h still holds the value of the
    // successful call before it.
    EXPECT_FALSE(CBurnInGroup::ConvertStringToHorizJustify(L"Centre", h));
    EXPECT_EQ(h, BI_JUSTIFY_CENTER);
    BI_JUSTIFY_V v = BI_JUSTIFY_TOP;
    EXPECT_TRUE(CBurnInGroup::ConvertStringToVertJustify(L"BOTTOM", v));
    EXPECT_EQ(v, BI_JUSTIFY_BOTTOM);
    EXPECT_FALSE(CBurnInGroup::ConvertStringToVertJustify(L"", v));
    EXPECT_EQ(CBurnInGroup::GetStringHorizJustify(BI_JUSTIFY_RIGHT), L"Right");
    EXPECT_EQ(CBurnInGroup::GetStringVertJustify(BI_JUSTIFY_MIDDLE), L"Middle");
    // Stored values outside the tables never read outside them.
    EXPECT_EQ(CBurnInGroup::GetStringHorizJustify(static_cast<BI_JUSTIFY_H>(7)), L"Left");
}

TEST(BurnInGroupXml, GroupsRoundTripIncludingOneWithoutKeywords)
{
    // An empty font name and a negative height differ from the defaults L"Courier New" and 58, so
    // a Load that put defaults in place of unusual values would fail here.
    std::wstring font = L"";
    int height = -3;
    CBurnInGroup full(25, 90, BI_JUSTIFY_RIGHT, BI_JUSTIFY_MIDDLE,
                      Keywords({QZKeyword::KW_KEY_NUMBER, QZKeyword::KW_SKIP, QZKeyword::KW_TAPE_NAME}), font, height,
                      L"|");
    CBurnInGroup empty;
    empty.SetPercentX(50);
    boost::shared_ptr<QZDomDocument> loaded;
    const auto root = ThroughFile(
        [&](const boost::shared_ptr<QZDomElement>& parent) {
            // A failed ASSERT returns from this lambda only. The test itself goes on, and the
            // child count below is what stops it when a group was not written.
            std::wstring error;
            ASSERT_TRUE(full.Save(parent, error));
            ASSERT_TRUE(empty.Save(parent, error));
        },
        loaded);
    const auto children = root->ChildNodes();
    ASSERT_EQ(children->Count(), 2u);
    CBurnInGroup first;
    std::wstring error;
    ASSERT_TRUE(first.Load(children->At(0), error)) << Narrow(error);
    EXPECT_EQ(first.GetPercentX(), 25);
    EXPECT_EQ(first.GetPercentY(), 90);
    EXPECT_EQ(first.GetJustifyH(), BI_JUSTIFY_RIGHT);
    EXPECT_EQ(first.GetJustifyV(), BI_JUSTIFY_MIDDLE);
    EXPECT_EQ(first.GetFontName(), L"");
    EXPECT_EQ(first.GetFontHeight(), -3);
    EXPECT_EQ(first.GetSeparator(), L"|");
    EXPECT_EQ(Ids(first.GetKeywordList()), (std::vector<int>{1, 7, 5}));
    CBurnInGroup second;
    // The keyword set here must be gone after Load. With an empty list to begin with, the test
    // could not tell a cleared list from an untouched one.
    second.SetKeywordList(Keywords({QZKeyword::KW_EYE}));
    ASSERT_TRUE(second.Load(children->At(1), error)) << Narrow(error);
    EXPECT_EQ(second.GetPercentX(), 50);
    EXPECT_TRUE(second.GetKeywordList().empty());
}

// The XML of one child placed under a root element, and the exact error text that Load must give
// for it.
struct GroupLoadCase {
    std::string element;
    std::wstring error;
};

class BurnInGroupLoad : public ::testing::TestWithParam<GroupLoadCase> {};

TEST_P(BurnInGroupLoad, RefusesBadGroupsAndKeepsTheKeywords)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf("<Root>" + GetParam().element + "</Root>", document);
    CBurnInGroup group;
    // This list, number 4, must survive the failed Load, even in the case where the error lies in
    // the keyword list itself.
    group.SetKeywordList(Keywords({QZKeyword::KW_SCENE}));
    std::wstring error;
    EXPECT_FALSE(group.Load(root->FirstChild(), error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(Ids(group.GetKeywordList()), (std::vector<int>{4}));
}

const std::string kValues = "<PercentX>1</PercentX><PercentY>2</PercentY>";
const std::string kRest = "<FontName>Arial</FontName><FontSize>30</FontSize><Separator>-</Separator>";

// The cases fail one step later each time: a wrong tag, then the horizontal value, the vertical
// value and a keyword name. "Middle" is a word for vertical justification only and "Center" for
// horizontal only, so each is refused in the other's place. "RIGHT" in capitals passes, which lets
// the third case reach VertJustify.
INSTANTIATE_TEST_SUITE_P(
    Table, BurnInGroupLoad,
    ::testing::Values(
        GroupLoadCase{"<Group/>", L"Invalid BurnInGroup tag"},
        GroupLoadCase{"<BurnInGroup>" + kValues + "<HorizJustify>Middle</HorizJustify></BurnInGroup>",
                      L"Invalid HorizJustify value"},
        GroupLoadCase{"<BurnInGroup>" + kValues +
                          "<HorizJustify>RIGHT</HorizJustify><VertJustify>Center</VertJustify></BurnInGroup>",
                      L"Invalid VertJustify value"},
        GroupLoadCase{"<BurnInGroup>" + kValues + "<HorizJustify>Left</HorizJustify><VertJustify>Top</VertJustify>" +
                          kRest + "<KeywordList><Keyword>Lens</Keyword></KeywordList></BurnInGroup>",
                      L"Invalid KeywordName (Lens)"}));

} // namespace
