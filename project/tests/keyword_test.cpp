/*
 * Checks the keyword tables, the conversion of text to identifiers and kinds, and the XML form of
 * a keyword. The identifiers 0 to 14 are also positions in the tables, and the name found there is
 * what Save writes and Load looks up, ignoring letter case. The kind does not come from the file:
 * loading derives it from the identifier. The failure cases also check that a refused conversion
 * or load leaves the caller's values as they were.
 */
#include "xml_file.h"

#include <quaymark/keyword.h>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

TEST(KeywordTables, NamesAndKindsRunInParallel)
{
    // Listed in the order of the identifiers. There are fifteen names, so a larger kKeywordCount
    // would make the loop read past the end; extend both together.
    const wchar_t* names[] = {L"Eye",       L"Key Number", L"Timecode", L"Project",     L"Scene",
                              L"Tape Name", L"Comment",    L"{Skip}",   L"{New Group}", L"Chroma",
                              L"Debayer",   L"OLPF",       L"ISO",      L"Resolution",  L"RLXFile"};
    for (int i = 0; i < QZKeyword::kKeywordCount; ++i) {
        EXPECT_EQ(QZKeyword::s_pKeyID[i], i);
        EXPECT_EQ(QZKeyword::s_wsKeywordName[i], names[i]);
        EXPECT_EQ(QZKeyword::GetStringKeyword(QZKeyword::s_pKeyID[i]), names[i]);
    }
    EXPECT_EQ(QZKeyword::GetStringKeywordType(QZKeyword::KT_INVALID), L"INVALID");
    EXPECT_EQ(QZKeyword::GetStringKeywordType(QZKeyword::KT_SIMPLE), L"Simple");
    EXPECT_EQ(QZKeyword::GetStringKeywordType(QZKeyword::KT_SPECIAL), L"Special");
    // Identifiers on either side of the table, -1 here and 15 below, give an empty name instead of
    // indexing outside it.
    EXPECT_EQ(QZKeyword::GetStringKeyword(QZKeyword::KW_NONE), L"");
    EXPECT_EQ(QZKeyword::GetStringKeyword(static_cast<QZKeyword::QZKeywordID>(15)), L"");
}

TEST(KeywordTables, ConversionIgnoresLetterCase)
{
    QZKeyword::QZKeywordID id = QZKeyword::KW_EYE;
    EXPECT_TRUE(QZKeyword::ConvertStringToKeyword(L"tape NAME", id));
    EXPECT_EQ(id, QZKeyword::KW_TAPE_NAME);
    EXPECT_TRUE(QZKeyword::ConvertStringToKeyword(L"rlxfile", id));
    EXPECT_EQ(id, QZKeyword::KW_RLX_FILE);
    // Only letter case is forgiven: a second space makes it another name. This failure and the
    // empty text leave id at the last match.
    EXPECT_FALSE(QZKeyword::ConvertStringToKeyword(L"Tape  Name", id));
    EXPECT_FALSE(QZKeyword::ConvertStringToKeyword(L"", id));
    EXPECT_EQ(id, QZKeyword::KW_RLX_FILE);

    QZKeyword::QZKeywordType type = QZKeyword::KT_INVALID;
    EXPECT_TRUE(QZKeyword::ConvertStringToKeywordType(L"special", type));
    EXPECT_EQ(type, QZKeyword::KT_SPECIAL);
    EXPECT_FALSE(QZKeyword::ConvertStringToKeywordType(L"Complex", type));
    EXPECT_EQ(type, QZKeyword::KT_SPECIAL);
}

TEST(Keyword, EqualityComparesIdentifiersOnly)
{
    EXPECT_EQ(QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE),
              QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SPECIAL));
    EXPECT_NE(QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE), QZKeyword(QZKeyword::KW_EYE, QZKeyword::KT_SIMPLE));
    const QZKeyword none;
    EXPECT_EQ(none.GetType(), QZKeyword::KT_INVALID);
    EXPECT_EQ(none.GetID(), QZKeyword::KW_NONE);
}

TEST(Keyword, DefinedKeywordsAreAppended)
{
    // Three entries are present beforehand to show that they are kept. Eight are added, seven
    // simple ones and {Skip}, and the returned 11 is the new size of the list, not the number
    // added.
    std::vector<QZKeyword> keywords(3);
    EXPECT_EQ(QZKeyword::GetDefinedKeywords(keywords), 11);
    ASSERT_EQ(keywords.size(), 11u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(keywords[3 + i].GetID(), i);
        EXPECT_EQ(keywords[3 + i].GetType(), QZKeyword::KT_SIMPLE);
    }
    // The entry after identifiers 0 to 6 is {Skip}; {New Group} and identifiers 9 to 14 are not
    // offered.
    EXPECT_EQ(keywords[10].GetID(), QZKeyword::KW_SKIP);
    EXPECT_EQ(keywords[10].GetType(), QZKeyword::KT_SPECIAL);
}

TEST(KeywordXml, EveryKeywordRoundTripsWithItsKind)
{
    boost::shared_ptr<QZDomDocument> loaded;
    const auto root = ThroughFile(
        [](const boost::shared_ptr<QZDomElement>& parent) {
            std::wstring error;
            // Saved with an invalid kind on purpose: Save accepts it, and the right kind after
            // loading can only come from the identifier. A failed ASSERT leaves just this lambda,
            // and the count of children below then catches the missing ones.
            for (QZKeyword::QZKeywordID id : QZKeyword::s_pKeyID)
                ASSERT_TRUE(QZKeyword(id, QZKeyword::KT_INVALID).Save(parent, error));
        },
        loaded);
    const auto children = root->ChildNodes();
    ASSERT_EQ(children->Count(), 15u);
    for (int i = 0; i < 15; ++i) {
        QZKeyword keyword;
        std::wstring error;
        ASSERT_TRUE(keyword.Load(children->At(i), error)) << Narrow(error);
        EXPECT_EQ(keyword.GetID(), i);
        const bool special = i == QZKeyword::KW_SKIP || i == QZKeyword::KW_NEW_GROUP;
        EXPECT_EQ(keyword.GetType(), special ? QZKeyword::KT_SPECIAL : QZKeyword::KT_SIMPLE);
    }
}

// One row of the table. Refused rows leave id and type as {}, which the test does not consult, and
// accepted rows leave error empty.
struct LoadCase {
    std::string element;
    bool ok;
    QZKeyword::QZKeywordID id;
    QZKeyword::QZKeywordType type;
    std::wstring error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoadCase. Failures then show the XML instead of raw bytes.
void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.element;
}

class KeywordLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(KeywordLoad, ReadsNamesIgnoringCaseAndRefusesOthers)
{
    const LoadCase& c = GetParam();
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf("<Root>" + c.element + "</Root>", document);
    // No accepted row expects KW_ISO, so a load that changed nothing would be noticed. On success
    // the error text must stay "before"; on failure the keyword must stay as built here.
    QZKeyword keyword(QZKeyword::KW_ISO, QZKeyword::KT_SIMPLE);
    std::wstring error = L"before";
    EXPECT_EQ(keyword.Load(root->FirstChild(), error), c.ok);
    EXPECT_EQ(error, c.ok ? L"before" : c.error);
    EXPECT_EQ(keyword.GetID(), c.ok ? c.id : QZKeyword::KW_ISO);
    EXPECT_EQ(keyword.GetType(), c.ok ? c.type : QZKeyword::KT_SIMPLE);
}

// A comment ahead of the text hides the name, so that row fails with an empty one. A comment in
// place of the element counts as a missing tag.
INSTANTIATE_TEST_SUITE_P(
    Table, KeywordLoad,
    ::testing::Values(
        LoadCase{"<Keyword>tape name</Keyword>", true, QZKeyword::KW_TAPE_NAME, QZKeyword::KT_SIMPLE, L""},
        LoadCase{"<Keyword>{NEW GROUP}</Keyword>", true, QZKeyword::KW_NEW_GROUP, QZKeyword::KT_SPECIAL, L""},
        LoadCase{"<Keyword>{Skip}</Keyword>", true, QZKeyword::KW_SKIP, QZKeyword::KT_SPECIAL, L""},
        LoadCase{"<Keyword>Lens</Keyword>", false, {}, {}, L"Invalid KeywordName (Lens)"},
        LoadCase{"<Keyword></Keyword>", false, {}, {}, L"Invalid KeywordName ()"},
        LoadCase{"<Keyword><!-- c -->Scene</Keyword>", false, {}, {}, L"Invalid KeywordName ()"},
        LoadCase{"<Word>Scene</Word>", false, {}, {}, L"Missing Keyword tag"},
        LoadCase{"<!-- Keyword -->", false, {}, {}, L"Missing Keyword tag"}));

TEST(KeywordXml, AKeywordOutsideTheTableIsNotWritten)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    std::wstring error;
    // A default keyword has the identifier -1, which has no name, so the message shows the number.
    // Nothing may be added to the parent.
    EXPECT_FALSE(QZKeyword().Save(root, error));
    EXPECT_EQ(error, L"Invalid KeywordName (-1)");
    EXPECT_EQ(root->ChildCount(), 0u);
    // A valid keyword is still refused when there is no parent to write to.
    EXPECT_FALSE(QZKeyword(QZKeyword::KW_EYE, QZKeyword::KT_SIMPLE).Save(nullptr, error));
}

} // namespace
