// Typed child values: their text forms, what each reader accepts, and the messages.
#include "test_support.h"

#include <tovalinelib/dom.h>

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

using namespace Tovaline;
using tovaline_test::LoadText;
using tovaline_test::Narrow;
using tovaline_test::TempDir;

namespace {

// Stores values as child elements, reads them back through the typed overloads, and checks the
// value, the out-parameters and the message after success and after failure. Fixture builds a
// document in memory for tests that need no file; those about positions or reloading pass through
// a file in a TempDir. A table of texts drives one parameterised test over the reader types, and
// ReaderMessages loads a fixed document whose line numbers its tests rely on. Out-values are
// usually seeded first, so that a read that wrongly writes, or fails to write, shows up.
const GUID kGuid = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

struct Fixture {
    Fixture()
    {
        // document has a default initializer, so it exists before this body runs and the root can
        // be created from it.
        root = document->CreateElement(L"Root");
        document->AppendChild(root);
    }
    // Appends <V>text</V> to a fresh parent and returns the parent.
    boost::shared_ptr<QZDomElement> Holding(const std::wstring& text)
    {
        // A new parent for each call keeps the V elements apart. With one shared parent, a second
        // call in the same test would still read the first V, since a lookup by tag gives the
        // first match.
        boost::shared_ptr<QZDomElement> parent;
        root->AppendChildElement(L"Parent", parent);
        parent->AppendChildElement(L"V", text);
        return parent;
    }
    boost::shared_ptr<QZDomDocument> document = QZDomDocument::CreateDocument();
    boost::shared_ptr<QZDomElement> root;
};

std::wstring StoredText(const boost::shared_ptr<QZDomElement>& parent, const std::wstring& tag)
{
    std::wstring text;
    std::wstring error;
    // The expectation does not stop the test: after a failed read the empty text is returned, and
    // the caller's comparison fails as well.
    EXPECT_TRUE(parent->GetChildElementValue(tag, text, error)) << Narrow(error);
    return text;
}

TEST(TypedWriters, EachTypeIsStoredInItsTextForm)
{
    Fixture f;
    const auto& r = f.root;
    r->AppendChildElement(L"True", true);
    r->AppendChildElement(L"False", false);
    r->AppendChildElement(L"Unsigned", 4294967295u);
    // Written as a subtraction because 2147483648 does not fit an int, so -2147483648 would have a
    // wider type and not pick the int overload by exact match.
    r->AppendChildElement(L"Int", -2147483647 - 1);
    // The last argument is the number of decimals: 2.5 with 3 gives 2.500, 1234.5678 with 0 rounds
    // to 1235, and 1e20 with 1 is written out in full digits, without an exponent.
    r->AppendChildElement(L"Half", 2.5, 3);
    r->AppendChildElement(L"Rounded", 1234.5678, 0);
    r->AppendChildElement(L"Large", 1e20, 1);
    r->AppendChildElement(L"Guid", kGuid);
    // The explicit std::wstring matters among overloads: a bare wide literal is a pointer, and its
    // conversion to bool ranks above the one to a string class.
    r->AppendChildElement(L"Text", std::wstring(L" spaced  text "));
    EXPECT_EQ(StoredText(r, L"True"), L"true");
    EXPECT_EQ(StoredText(r, L"False"), L"false");
    EXPECT_EQ(StoredText(r, L"Unsigned"), L"4294967295");
    EXPECT_EQ(StoredText(r, L"Int"), L"-2147483648");
    EXPECT_EQ(StoredText(r, L"Half"), L"2.500");
    EXPECT_EQ(StoredText(r, L"Rounded"), L"1235");
    EXPECT_EQ(StoredText(r, L"Large"), L"100000000000000000000.0");
    EXPECT_EQ(StoredText(r, L"Guid"), L"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(StoredText(r, L"Text"), L" spaced  text ");
}

TEST(TypedWriters, EveryTypeRoundTripsThroughAFile)
{
    TempDir dir;
    Fixture f;
    boost::shared_ptr<QZDomElement> element;
    EXPECT_TRUE(f.root->AppendChildElement(L"G", kGuid, element));
    EXPECT_EQ(element->TagName(), L"G");
    // -0.0625 is -1/16, exact both in binary and in four decimals, so the comparison after loading
    // can ask for strict equality.
    EXPECT_TRUE(f.root->AppendChildElement(L"D", -0.0625, 4));
    EXPECT_TRUE(f.root->AppendChildElement(L"I", -42));
    EXPECT_TRUE(f.root->AppendChildElement(L"U", 42u));
    EXPECT_TRUE(f.root->AppendChildElement(L"S", std::wstring(L"r\u00e9el \U0001F3AC")));
    EXPECT_TRUE(f.root->AppendChildElement(L"B", true));
    std::wstring error;
    ASSERT_TRUE(f.document->Save(dir.File("values.xml"), 3, error));
    auto loaded = QZDomDocument::CreateDocument();
    int line = 0, column = 0;
    ASSERT_TRUE(loaded->Load(dir.File("values.xml"), error, line, column));
    const auto root = loaded->DocumentElement();

    // Each variable starts at a value other than the one written, so a read that reported success
    // without storing anything would fail the comparisons below.
    GUID g{};
    double d = 0;
    int i = 0;
    unsigned int u = 0;
    std::wstring s;
    bool b = false;
    boost::shared_ptr<QZDomElement> found;
    // This overload hands back the element found as well as its value.
    EXPECT_TRUE(root->GetChildElementValue(L"G", found, g, error));
    EXPECT_EQ(found->TagName(), L"G");
    EXPECT_TRUE(root->GetChildElementValue(L"D", d, error));
    EXPECT_TRUE(root->GetChildElementValue(L"I", i, error));
    EXPECT_TRUE(root->GetChildElementValue(L"U", u, error));
    EXPECT_TRUE(root->GetChildElementValue(L"S", s, error));
    EXPECT_TRUE(root->GetChildElementValue(L"B", b, error));
    EXPECT_EQ(g, kGuid);
    EXPECT_EQ(d, -0.0625);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(u, 42u);
    EXPECT_EQ(s, L"r\u00e9el \U0001F3AC");
    EXPECT_TRUE(b);
}

// Appending does not replace an earlier child of the same tag. After 1 and then 2 are written,
// both are children, and the read by tag gives 1.
TEST(TypedWriters, WritingATagTwiceGivesTwoChildrenAndReadsTheFirst)
{
    Fixture f;
    f.root->AppendChildElement(L"N", 1);
    f.root->AppendChildElement(L"N", 2);
    EXPECT_EQ(f.root->ChildCount(), 2u);
    int n = 0;
    std::wstring error;
    EXPECT_TRUE(f.root->GetChildElementValue(L"N", n, error));
    EXPECT_EQ(n, 1);
}

// One stored text read by one typed reader: whether it is accepted and as what.
using Value = std::variant<bool, unsigned int, int, double, GUID, std::wstring>;
// The alternative held by seed decides which overload is called. The expected value must hold the
// same alternative, since variants with different alternatives compare unequal even when the
// numbers match: 7u is not 7 here.
struct ReaderCase {
    std::wstring text;
    Value seed;                    // the out-value before the call, and its type
    std::optional<Value> expected; // empty: the read fails
    std::wstring messageType;      // the type named in the failure message, if any
};

// In rows that succeed, the seed differs from the expected value, so a reader that returned true
// without writing would be caught. Limits come in pairs: 4294967295 is read as unsigned and
// 4294967296 refused, -2147483648 is read as int and 2147483648 refused. Blanks around a boolean
// or a number are ignored, while the string reader keeps them. A new row needs a seed of the exact
// type, such as 7u, 7 or 7.0, or it tests another reader.
const ReaderCase kReaderCases[] = {
    // The schema's booleans, and no other text: a word that is neither is never a false.
    {L"true", false, true, L""},
    {L"false", true, false, L""},
    {L"1", false, true, L""},
    {L"0", true, false, L""},
    {L" true\n", false, true, L""},
    {L"TRUE", true, std::nullopt, L"boolean"},
    {L"yes", true, std::nullopt, L"boolean"},
    {L"10", false, std::nullopt, L"boolean"},
    {L"inf", false, std::nullopt, L"boolean"},
    {L"&", false, std::nullopt, L"boolean"},
    {L"", false, std::nullopt, L"boolean"},
    {L"0", 7u, 0u, L""},
    {L"4294967295", 7u, 4294967295u, L""},
    {L"+12", 7u, 12u, L""},
    {L" 12 ", 7u, 12u, L""},
    {L"-1", 7u, std::nullopt, L"unsigned integer"},
    {L"4294967296", 7u, std::nullopt, L"unsigned integer"},
    {L"0x10", 7u, std::nullopt, L"unsigned integer"},
    {L"12abc", 7u, std::nullopt, L"unsigned integer"},
    {L"", 7u, std::nullopt, L"unsigned integer"},
    {L"-1", 7, -1, L""},
    {L"-2147483648", 7, -2147483647 - 1, L""},
    {L"2147483648", 7, std::nullopt, L"integer"},
    {L"1.5", 7, std::nullopt, L"integer"},
    {L"abc", 7, std::nullopt, L"integer"},
    {L"1.5", 7.0, 1.5, L""},
    // The writer's plain forms, and longer ones, give the nearest value to their digits.
    {L"0.1", 7.0, 0.1, L""},
    {L"-123456789.98765432109876543", 7.0, -123456789.98765432109876543, L""},
    {L"1234567890", 7, 1234567890, L""},
    {L"-007", 7, -7, L""},
    {L"-", 7, std::nullopt, L"integer"},
    {L"5.", 7, std::nullopt, L"integer"},
    {L".5", 7.0, 0.5, L""},
    {L"-2e-3", 7.0, -0.002, L""},
    {L"1E3", 7.0, 1000.0, L""},
    {L"1,5", 7.0, std::nullopt, L"number"},
    {L"one", 7.0, std::nullopt, L"number"},
    {L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", GUID{}, kGuid, L""},
    {L"{6b29fc40-ca47-1067-b31d-00dd010662da}", GUID{}, kGuid, L""},
    {L"6B29FC40-CA47-1067-B31D-00DD010662DA", GUID{}, std::nullopt, L"GUID"},
    {L"{6B29FC40-CA47-1067-B31D-00DD010662DX}", GUID{}, std::nullopt, L"GUID"},
    {L"{0000}", GUID{}, std::nullopt, L"GUID"},
    {L"  as it is ", std::wstring(L"x"), std::wstring(L"  as it is "), L""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReaderCase. The index counts the variant's types from 0: the first row prints as "true" as
// alternative 0, a double row as alternative 3.
void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << '"' << Narrow(c.text) << "\" as alternative " << c.seed.index();
}

class TypedReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TypedReaders, AcceptOrRefuseTheStoredText)
{
    const ReaderCase& c = GetParam();
    Fixture f;
    const auto parent = f.Holding(c.text);
    std::wstring error = L"before";
    Value value = c.seed;
    // visit passes the held alternative by reference, so v has its exact type, the matching
    // overload is chosen at compile time, and the result lands in value itself.
    const bool ok = std::visit([&](auto& v) { return parent->GetChildElementValue(L"V", v, error); }, value);
    if (c.expected) {
        EXPECT_TRUE(ok) << Narrow(error);
        EXPECT_EQ(value, *c.expected);
        // A successful read leaves the message string alone, so callers must go by the return
        // value and not by whether the text is empty.
        EXPECT_EQ(error, L"before");
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(value, c.seed) << "a failed read keeps the out-value";
        // Only parts of the message are compared, leaving the position to the ReaderMessages
        // tests. The rows with empty text also get this message and not the one for a missing text
        // child, because the element in memory still has its empty text.
        EXPECT_NE(error.find(L"<V> holds \""), std::wstring::npos) << Narrow(error);
        // The word "valid " directly before the type and the full stop after it keep the types
        // apart: "valid unsigned integer." does not contain "valid integer.".
        EXPECT_NE(error.find(L"which is not a valid " + c.messageType + L"."), std::wstring::npos) << Narrow(error);
    }

    // The node's own text converts the same way, without a message.
    Value own = c.seed;
    std::wstring ignored;
    const auto v = parent->FirstChildElement(L"V", ignored);
    const bool ownOk = std::visit([&](auto& x) { return v->Value(x); }, own);
    EXPECT_EQ(ownOk, c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(own, *c.expected);
    }
}

// Each row becomes a test of its own, numbered by its place in the table from 0, so inserting a
// row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, TypedReaders, ::testing::ValuesIn(kReaderCases));

TEST(TypedReadersGuid, TextsOf64CharactersAreRefusedWithTheGuidMessage)
{
    Fixture f;
    const auto parent = f.Holding(std::wstring(64, L'A'));
    GUID g = kGuid;
    std::wstring error;
    EXPECT_FALSE(parent->GetChildElementValue(L"V", g, error));
    EXPECT_EQ(g, kGuid);
    // This length has a message of its own: it gives the position of the parent, not of V, and has
    // no blank after "line:", so the At helper of ReaderMessages would not match it.
    EXPECT_EQ(error, L"line:" + std::to_wstring(parent->LineNumber()) + L" column:" +
                         std::to_wstring(parent->ColumnNumber()) +
                         L" Value under V does not appear to be a valie GUID.");
}

TEST(TypedReadersDouble, InfinityAndNotANumberAreQtNumbers)
{
    Fixture f;
    double d = 0;
    std::wstring error;
    EXPECT_TRUE(f.Holding(L"inf")->GetChildElementValue(L"V", d, error));
    EXPECT_TRUE(std::isinf(d));
    EXPECT_TRUE(f.Holding(L"nan")->GetChildElementValue(L"V", d, error));
    // A NaN compares unequal even to itself, so it can only be checked with isnan.
    EXPECT_TRUE(std::isnan(d));
}

// Messages of the child reader, with positions from a loaded file.
class ReaderMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        document = LoadText(dir, "<?xml version='1.0'?>\n"
                                 "<Root>\n"
                                 "   <Empty></Empty>\n"
                                 "   <Commented><!-- note -->12</Commented>\n"
                                 "   <Blank>   </Blank>\n"
                                 "   <Parent><Bare/></Parent>\n"
                                 "   <Group>\n"
                                 "   </Group>\n"
                                 "   <Count>many</Count>\n"
                                 "</Root>\n");
        root = document->DocumentElement();
    }
    boost::shared_ptr<QZDomElement> Child(const std::wstring& tag)
    {
        std::wstring ignored;
        return root->FirstChildElement(tag, ignored);
    }
    // Positions are taken from the node and not written out, so the expected messages survive a
    // change of indentation.
    std::wstring At(const boost::shared_ptr<QZDomNode>& node)
    {
        return L"line: " + std::to_wstring(node->LineNumber()) + L" column: " + std::to_wstring(node->ColumnNumber());
    }

    TempDir dir;
    boost::shared_ptr<QZDomDocument> document;
    boost::shared_ptr<QZDomElement> root;
};

TEST_F(ReaderMessages, MissingChildNamesPositionTagAndParent)
{
    const auto group = Child(L"Group");
    ASSERT_TRUE(group);
    // A fixed number anchors the position: the expected message is built from the same node, so a
    // wrong line in both would otherwise go unnoticed.
    EXPECT_EQ(group->LineNumber(), 7);
    int value = 5;
    std::wstring error;
    // Starts out pointing at a real element, to show that a failed lookup clears the element
    // pointer while the value keeps its 5.
    boost::shared_ptr<QZDomElement> element = group;
    EXPECT_FALSE(group->GetChildElementValue(L"Frames", element, value, error));
    EXPECT_FALSE(element);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(error, At(group) + L" missing <Frames> child under <Group> tag.");
}

TEST_F(ReaderMessages, ElementsWithoutTextAreMissingATextChild)
{
    std::wstring text = L"kept";
    std::wstring error;
    for (const std::wstring tag : {L"Empty", L"Blank"}) {
        EXPECT_FALSE(root->GetChildElementValue(tag, text, error));
        // The position is that of the element searched, here the root, although the tag named is
        // the child's. Blank gives the same message as Empty because its three plain blanks do not
        // load as a text child.
        EXPECT_EQ(error, At(root) + L" missing a text child under <" + tag + L"> tag.");
    }
    const auto parent = Child(L"Parent");
    EXPECT_FALSE(parent->GetChildElementValue(L"Bare", text, error));
    EXPECT_EQ(error, At(parent) + L" missing a text child under <Bare> tag.");
    EXPECT_EQ(text, L"kept");
}

// The reader looks at the first child and does not search on: the comment comes before the text
// 12, so the read fails, and the message gives the comment's own position, followed by a comma.
TEST_F(ReaderMessages, AChildThatIsNotTextIsNamed)
{
    int value = 5;
    std::wstring error;
    EXPECT_FALSE(root->GetChildElementValue(L"Commented", value, error));
    const auto comment = Child(L"Commented")->FirstChild();
    EXPECT_EQ(error, At(comment) + L", <#comment> is not a TEXT child under <Commented> tag.");
    EXPECT_EQ(value, 5);
}

// A value of the wrong kind is named at its own element, not at its parent's.
TEST_F(ReaderMessages, AValueOfTheWrongKindIsNamedAtItsOwnLine)
{
    const auto count = Child(L"Count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->LineNumber(), 9);
    int value = 5;
    // Seeded with true, so that a refused text turned into false would be noticed.
    bool flag = true;
    std::wstring error;
    EXPECT_FALSE(root->GetChildElementValue(L"Count", value, error));
    EXPECT_EQ(error, At(count) + L" <Count> holds \"many\", which is not a valid integer.");
    EXPECT_FALSE(root->GetChildElementValue(L"Count", flag, error));
    EXPECT_EQ(error, At(count) + L" <Count> holds \"many\", which is not a valid boolean.");
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(flag);
}

// In memory the element holds a text node of no characters, which reads back as empty. Saved, it
// leaves nothing between the tags, so loading finds no text child and the same read fails.
TEST(EmptyText, ReadsBackInTheSameDocumentButNotAfterAReload)
{
    TempDir dir;
    Fixture f;
    f.root->AppendChildElement(L"Name", std::wstring());
    std::wstring text = L"x";
    std::wstring error;
    EXPECT_TRUE(f.root->GetChildElementValue(L"Name", text, error));
    EXPECT_EQ(text, L"");

    ASSERT_TRUE(f.document->Save(dir.File("empty.xml"), 3, error));
    auto loaded = QZDomDocument::CreateDocument();
    int line = 0, column = 0;
    ASSERT_TRUE(loaded->Load(dir.File("empty.xml"), error, line, column));
    const auto root = loaded->DocumentElement();
    EXPECT_FALSE(root->GetChildElementValue(L"Name", text, error));
    // Only the end of the message is checked, since the position in front of it depends on how
    // Save laid out the file.
    EXPECT_NE(error.find(L"missing a text child under <Name> tag."), std::wstring::npos);
}

// Plain blanks between tags load as no text child, as the Blank element of ReaderMessages shows.
// These texts must come back all the same, whatever form Save gives them.
TEST(BlankText, ReadsBackUnchangedAfterAReload)
{
    TempDir dir;
    Fixture f;
    for (const std::wstring blank : {L" ", L"\t", L"  \n  "})
        f.root->AppendChildElement(L"Separator", blank);
    std::wstring error;
    ASSERT_TRUE(f.document->Save(dir.File("blank.xml"), 3, error));
    // Passes the saved bytes through LoadText, which also checks that they load, under a second
    // name so that the saved file stays as it was.
    const auto loaded = LoadText(dir, tovaline_test::ReadBytes(dir.Path() / "blank.xml"), "again.xml");
    const auto root = loaded->DocumentElement();
    std::wstring text;
    // The three elements share a tag, so they are reached by index. Indexes 0 to 2 hold only
    // because the space between elements in the saved file gives no child nodes.
    EXPECT_TRUE(root->ChildValueAt(0, L"Separator", text));
    EXPECT_EQ(text, L" ");
    EXPECT_TRUE(root->ChildValueAt(1, L"Separator", text));
    EXPECT_EQ(text, L"\t");
    EXPECT_TRUE(root->ChildValueAt(2, L"Separator", text));
    EXPECT_EQ(text, L"  \n  ");
}

TEST(CompareChildNodeValue, ReportsEqualityOnlyWhenTheValueCouldBeRead)
{
    Fixture f;
    f.root->AppendChildElement(L"I", 3);
    // Stored as the text 0.1, which reads back as the double nearest to it, the same one the
    // literal 0.1 stands for, so the strict comparison below succeeds.
    f.root->AppendChildElement(L"D", 0.1, 1);
    f.root->AppendChildElement(L"S", std::wstring(L"Abc"));
    f.root->AppendChildElement(L"G", kGuid);
    f.root->AppendChildElement(L"B", false);
    f.root->AppendChildElement(L"U", 9u);
    std::wstring error;
    bool equal = true;
    // The return value tells whether the child could be read, and equal only then has a meaning.
    // Here equal keeps its earlier true although nothing was compared, so callers must test the
    // return value first.
    EXPECT_FALSE(f.root->CompareChildNodeValue(L"Absent", 3, equal, error));
    EXPECT_TRUE(equal) << "left alone";
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"I", 4, equal, error));
    EXPECT_FALSE(equal);
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"I", 3, equal, error));
    EXPECT_TRUE(equal);
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"D", 0.1, equal, error));
    EXPECT_TRUE(equal);
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"D", 0.10000001, equal, error));
    EXPECT_FALSE(equal) << "no tolerance";
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"S", std::wstring(L"abc"), equal, error));
    EXPECT_FALSE(equal) << "case matters";
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"G", kGuid, equal, error));
    EXPECT_TRUE(equal);
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"B", true, equal, error));
    EXPECT_FALSE(equal);
    EXPECT_TRUE(f.root->CompareChildNodeValue(L"U", 9u, equal, error));
    EXPECT_TRUE(equal);
    EXPECT_FALSE(f.root->CompareChildNodeValue(L"S", 1, equal, error)) << "text that is no integer";
}

// The index runs over all child nodes and the tag is then checked against the node found there:
// the comment is 0, the first N 1, M 2 and the second N 3. Index 3 therefore reads 8, where a
// lookup by tag would give 7.
TEST(ChildValueAt, CountsChildNodesOfEveryKind)
{
    TempDir dir;
    const auto document = LoadText(dir, "<R><!-- first --><N>7</N><M>x</M><N>8</N></R>");
    const auto root = document->DocumentElement();
    EXPECT_EQ(root->ChildCount(), 4u);
    int n = 0;
    EXPECT_FALSE(root->ChildValueAt(0, L"N", n)) << "the comment is child 0";
    EXPECT_TRUE(root->ChildValueAt(1, L"N", n));
    EXPECT_EQ(n, 7);
    EXPECT_FALSE(root->ChildValueAt(2, L"N", n)) << "child 2 is named M";
    EXPECT_FALSE(root->ChildValueAt(2, L"M", n)) << "x is no integer";
    std::wstring m;
    EXPECT_TRUE(root->ChildValueAt(2, L"M", m));
    EXPECT_EQ(m, L"x");
    EXPECT_TRUE(root->ChildValueAt(3, L"N", n));
    EXPECT_EQ(n, 8);
    // With four children, 4 is the first index past the end. The largest unsigned value is tried
    // as well, because it would become -1 if it were turned into an int on the way.
    EXPECT_FALSE(root->ChildValueAt(4, L"N", n));
    EXPECT_FALSE(root->ChildValueAt(std::numeric_limits<unsigned int>::max(), L"N", n));
    // The value read from index 3 is still there, so the two reads past the end did not write to
    // it.
    EXPECT_EQ(n, 8);
}

} // namespace
