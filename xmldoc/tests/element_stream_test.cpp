// Elements read one at a time: every reading operation answers on them as on the
// same elements of a loaded document, and faults give the loader's errors.
#include "test_support.h"

#include <tovalinelib/dom.h>
#include <tovalinelib/element_stream.h>

#include <sstream>

#include <sys/stat.h>

using namespace Tovaline;
using tovaline_test::LoadText;
using tovaline_test::Narrow;
using tovaline_test::TempDir;
using tovaline_test::WriteBytes;

namespace {

using Item = QZDomElementStream::Item;

// Text, CDATA (blank and not), comments, instructions, escapes, blank and
// non-breaking-space text, attributes, empty elements, several lines and a
// character outside the basic plane.
const std::string kMixed =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!-- before the root -->\n"
    "<Root a=\"1\" b='two &amp; &quot;three&quot;' xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "   <Version>1.0</Version>\n"
    "   <Group id=\"7\">\n"
    "      <Name>A001 &lt;\xc3\xa9t\xc3\xa9&gt; &amp; \"more\" \xf0\x9f\x8e\xac</Name>\n"
    "      <Separator><![CDATA[ ]]></Separator>\n"
    "      <Raw><![CDATA[a < b]]>tail</Raw>\n"
    "      <Space>\xc2\xa0</Space>\n"
    "      <Blank>   </Blank>\n"
    "      <Empty/>\n"
    "      <Frames>2x</Frames>\n"
    "      <Mixed>one<!-- note -->two<?pi data?>three<Inner>i</Inner>four</Mixed>\n"
    "      <List><File>/a</File>\n<File>/b</File><Other/><File>/c</File></List>\n"
    "      <xs:element name=\"n\"/>\n"
    "   </Group>\n"
    "   <!-- between -->\n"
    "   <Tail>\r\nx\r\n</Tail>\n"
    "</Root>\n"
    "<!-- after -->\n";

const std::wstring kTags[] = {L"",     L"Version", L"Group", L"Name",  L"Separator", L"Raw",   L"Space",
                              L"Blank", L"Empty",   L"Frames", L"Mixed", L"Inner",     L"List",  L"File",
                              L"Other", L"Tail",    L"xs:element", L"Missing"};
const std::wstring kAttributes[] = {L"a", L"b", L"id", L"name", L"xmlns:xsi", L"none"};

std::string Text(const std::wstring& text)
{
    std::ostringstream out;
    for (const wchar_t c : text)
        if (c >= 0x20 && c < 0x7f)
            out << static_cast<char>(c);
        else
            out << "\\u" << std::hex << static_cast<unsigned long>(c) << std::dec;
    return out.str();
}

// Everything the reading operations tell of node and of what lies under it.
void Describe(const QZDomNode& node, std::ostringstream& out, int depth)
{
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << Text(node.NodeName()) << " value=\""
        << Text(node.NodeValue()) << "\" text=" << node.IsText() << " null=" << node.IsNull() << " at "
        << node.LineNumber() << ":" << node.ColumnNumber() << " children=" << node.ChildCount();
    const auto first = node.FirstChild();
    const auto last = node.LastChild();
    out << " first=" << Text(first->NodeName()) << " last=" << Text(last->NodeName()) << "\n";
    if (const auto* element = dynamic_cast<const QZDomElement*>(&node)) {
        out << "  tag=" << Text(element->TagName());
        for (const std::wstring& name : kAttributes) {
            std::wstring value;
            std::wstring error;
            const bool found = element->GetAttribute(name, value, error);
            out << " " << Text(name) << "=" << found << ":" << Text(found ? value : error);
        }
        out << "\n";
    }
    for (const std::wstring& tag : kTags) {
        std::wstring error;
        const auto child = node.FirstChildElement(tag, error);
        std::wstring text = L"-";
        std::wstring textError;
        const bool hasText = node.GetChildElementValue(tag, text, textError);
        int number = -1;
        std::wstring numberError;
        const bool hasNumber = node.GetChildElementValue(tag, number, numberError);
        std::wstring own;
        const bool hasOwn = child && child->Value(own);
        const auto lastElement = node.LastChildElement(tag);
        const auto next = child ? child->NextSiblingElement(tag) : boost::shared_ptr<QZDomElement>();
        std::wstring at;
        const bool hasAt = node.ChildValueAt(1, tag, at);
        std::wstring optional = L"-";
        const bool hasOptional = node.ChildElementTextAllowEmpty(tag, optional);
        out << "  [" << Text(tag) << "] child=" << (child ? Text(child->NodeName()) + "@" +
                                                             std::to_string(child->LineNumber())
                                                       : "none:" + Text(error))
            << " text=" << hasText << ":" << Text(hasText ? text : textError) << " number=" << hasNumber << ":"
            << (hasNumber ? std::to_string(number) : Text(numberError)) << " own=" << hasOwn << ":" << Text(own)
            << " last=" << lastElement->IsNull() << ":" << lastElement->LineNumber()
            << " next=" << (next ? std::to_string(next->LineNumber()) : "none") << " at1=" << hasAt << ":"
            << Text(at) << " optional=" << hasOptional << ":" << Text(optional) << "\n";
    }
    const auto children = node.ChildNodes();
    out << "  list=" << children->Count() << " empty=" << children->IsEmpty()
        << " beyond=" << children->At(static_cast<int>(children->Count()))->IsNull()
        << " negative=" << children->At(-1)->IsNull() << "\n";
    for (unsigned int i = 0; i < children->Count(); ++i)
        Describe(*children->At(static_cast<int>(i)), out, depth + 1);
}

std::string Describe(const QZDomNode& node)
{
    std::ostringstream out;
    Describe(node, out, 0);
    return out.str();
}

// The root entered and each of its children kept as it comes.
boost::shared_ptr<QZDomElement> StreamedRoot(QZDomElementStream& stream)
{
    Item item = Item::Node;
    while (item == Item::Node)
        if (!stream.Next(item))
            return {};
    const auto root = stream.Enter();
    while (stream.Next(item) && item != Item::End)
        if (!stream.Keep())
            return {};
    return stream.ReadToEnd() ? root : boost::shared_ptr<QZDomElement>();
}

TEST(ElementStream, KeptElementsAnswerEveryReadingAsTheLoadedDocumentDoes)
{
    TempDir dir;
    const auto document = LoadText(dir, kMixed, "mixed.xml");
    QZDomElementStream stream;
    std::wstring error;
    ASSERT_TRUE(stream.Open(dir.File("mixed.xml"), error)) << Narrow(error);
    const auto root = StreamedRoot(stream);
    ASSERT_TRUE(root) << Narrow(stream.ErrorText());
    EXPECT_EQ(Describe(*root), Describe(*document->DocumentElement()));
}

// Files as the product writes them and their neighbours: declarations in the
// forms a writer may give, references of every kind in text and attributes, blank
// and non-breaking-space texts, characters of every UTF-8 length, CDATA beside
// text, comments in and around the root, and names with a prefix.
TEST(ElementStream, PlainFilesAnswerEveryReadingAsTheLoadedDocumentDoes)
{
    const std::string cases[] = {
        "<?xml version='1.0' encoding='UTF-8'?>\n<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"project.xsd\">\n   <Version>1.0</Version>\n   <Group>\n"
        "      <Name>A001 &lt;\xc3\xa9t\xc3\xa9&gt; &amp; \"more\" \xf0\x9f\x8e\xac \xe6\x97\xa5</Name>\n"
        "      <Separator><![CDATA[ ]]></Separator>\n      <Raw><![CDATA[a < b]]>tail</Raw>\n"
        "      <Space>\xc2\xa0</Space>\n      <Blank>   </Blank>\n      <Empty/>\n      <Frames>2x</Frames>\n"
        "      <Mixed>one<!-- note -->two<Inner>i</Inner>four</Mixed>\n"
        "      <List><File>/a</File>\n<File>/b</File><Other/><File>/c</File></List>\n"
        "      <xs:element name=\"n\"/>\n   </Group>\n   <!-- between -->\n</Root>\n<!-- after -->\n",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Root a='&#xa;&#x9;&#xd;&#65;&#x1F3AC;' b=\"&apos;&quot;\">"
        "<Version>&#32;</Version><Name>&#xd;x&#xa;</Name><Group id = '1' ><Frames >3</Frames ></Group></Root>",
        "<?xml version='1.0'?><Root><Version>1</Version><Group>\xe2\x80\x83</Group><Name>]]</Name></Root>",
        "<!-- first -->\n\n<Root>\n\n<Version>\n1\n</Version>\n<Tail>\tx\t</Tail></Root>",
        "<Root/>",
        // Long runs of ASCII before and after characters of two, three and four
        // bytes on one line, and texts of blanks, tabs and line ends between elements.
        "<?xml version='1.0' encoding='UTF-8'?>\n<Root><Name>abcdefghijklmnopqrstuvwxyz \xc3\xa9\xf0\x9f\x8e\xac"
        "abcdefghijklmnop\xe6\x97\xa5</Name><Version>1</Version>\n\t  <Tail>x\n\ty</Tail>   "
        "<Group a=\"abcdefghijklmnopq\xf0\x9f\x8e\xacrstuvwxyz\">\n</Group><Frames>\n  \t\n</Frames>"
        "<Blank>\t\t\t\t\t\t\t\t\t\tx</Blank></Root>",
    };
    TempDir dir;
    for (const std::string& text : cases) {
        const auto document = LoadText(dir, text, "plain.xml");
        QZDomElementStream stream;
        std::wstring error;
        ASSERT_TRUE(stream.Open(dir.File("plain.xml"), error)) << text;
        const auto root = StreamedRoot(stream);
        ASSERT_TRUE(root) << text;
        EXPECT_EQ(Describe(*root), Describe(*document->DocumentElement())) << text;
    }
}

TEST(ElementStream, ElementsReadOneByOneAreTreesOfTheirOwn)
{
    TempDir dir;
    const auto document = LoadText(dir, kMixed, "mixed.xml");
    QZDomElementStream stream;
    std::wstring error;
    ASSERT_TRUE(stream.Open(dir.File("mixed.xml"), error));
    Item item = Item::Node;
    while (item == Item::Node)
        ASSERT_TRUE(stream.Next(item));
    ASSERT_EQ(item, Item::Element);
    EXPECT_EQ(stream.Name(), L"Root");
    const auto root = stream.Enter();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->ChildCount(), 0u);
    std::vector<std::string> read;
    std::vector<std::string> loaded;
    const auto children = document->DocumentElement()->ChildNodes();
    for (unsigned int i = 0; i < children->Count(); ++i)
        loaded.push_back(Describe(*children->At(static_cast<int>(i))));
    while (stream.Next(item) && item != Item::End) {
        const auto node = item == Item::Element ? stream.ReadElement() : stream.ReadNode();
        ASSERT_TRUE(node);
        // A tree of its own: no parent, so no sibling after it.
        EXPECT_FALSE(boost::dynamic_pointer_cast<QZDomElement>(node) &&
                     boost::dynamic_pointer_cast<QZDomElement>(node)->NextSiblingElement(L""));
        read.push_back(Describe(*node));
    }
    EXPECT_EQ(item, Item::End);
    EXPECT_EQ(read, loaded);
    // Nothing can be written into what was read.
    EXPECT_FALSE(root->AppendChildElement(L"New", 1));
    EXPECT_TRUE(stream.ReadToEnd());
}

// Records of differing shapes after one another (attributes, then none; many
// children, then few; a long text, then a short one; one larger than any record,
// then a small one), some held by a handle on the record or on a node inside it
// while later ones are read: each answers as the loaded document's record does,
// when it is read and after the rest has been.
TEST(ElementStream, ElementsHeldWhileLaterOnesAreReadStayAsTheyWere)
{
    enum Hold { Drop, Whole, Inside };
    const int kBigFiles = 600;
    std::string big = "<Group id=\"big\">";
    for (int i = 0; i < kBigFiles; ++i)
        big += "<File>/media/f" + std::to_string(i) + "</File>";
    big += "</Group>";
    const std::pair<std::string, Hold> records[] = {
        {"<Group id=\"1\" kind=\"a long attribute value\"><Name>a rather long first name</Name>"
         "<List><File>/a</File><File>/b</File><File>/c</File></List><Tail>t</Tail></Group>",
         Whole},
        {"<Group><Name>b</Name></Group>", Drop},
        {"<Empty/>", Drop},
        {"<Group><!-- note --><![CDATA[c]]></Group>", Inside},
        {big, Drop},
        {"<Group id=\"6\"><Name>six</Name></Group>", Drop},
        {"<Group>7</Group>", Whole},
        {"<Group id=\"8\"><Name>eight</Name></Group>", Drop},
    };
    const std::size_t bigIndex = 4;
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<Root>\n";
    for (const auto& record : records)
        text += record.first + "\n";
    text += "</Root>\n";
    TempDir dir;
    const auto document = LoadText(dir, text, "records.xml");
    const auto children = document->DocumentElement()->ChildNodes();
    QZDomElementStream stream;
    std::wstring error;
    ASSERT_TRUE(stream.Open(dir.File("records.xml"), error));
    Item item = Item::Node;
    while (item == Item::Node)
        ASSERT_TRUE(stream.Next(item));
    ASSERT_TRUE(stream.Enter());
    std::vector<std::pair<boost::shared_ptr<QZDomNode>, std::string>> held;
    std::size_t index = 0;
    while (stream.Next(item) && item != Item::End) {
        ASSERT_EQ(item, Item::Element);
        ASSERT_LT(index, std::size(records));
        const auto element = stream.ReadElement();
        ASSERT_TRUE(element);
        if (index == bigIndex) {
            // Described in full it would take long; its size and its last text show it whole.
            std::wstring last;
            EXPECT_EQ(element->ChildCount(), static_cast<unsigned int>(kBigFiles));
            EXPECT_TRUE(element->LastChildElement(L"File")->Value(last));
            EXPECT_EQ(Narrow(last), "/media/f" + std::to_string(kBigFiles - 1));
        } else {
            const auto loaded = children->At(static_cast<int>(index));
            EXPECT_EQ(Describe(*element), Describe(*loaded)) << index;
            if (records[index].second == Whole)
                held.emplace_back(element, Describe(*loaded));
            else if (records[index].second == Inside)
                held.emplace_back(element->LastChild(), Describe(*loaded->LastChild()));
        }
        ++index;
    }
    EXPECT_EQ(index, std::size(records));
    ASSERT_EQ(held.size(), 3u);
    for (const auto& [node, described] : held)
        EXPECT_EQ(Describe(*node), described);
    EXPECT_TRUE(stream.ReadToEnd());
}

TEST(ElementStream, EnteredElementsWalkTheirChildrenAndSkippedOnesAreChecked)
{
    TempDir dir;
    WriteBytes(dir.Path() / "list.xml", "<R><L><G>1</G><Skip><deep><er/></deep></Skip><G>2</G></L><T>t</T></R>");
    QZDomElementStream stream;
    std::wstring error;
    ASSERT_TRUE(stream.Open(dir.File("list.xml"), error));
    Item item;
    ASSERT_TRUE(stream.Next(item));
    ASSERT_TRUE(stream.Enter());
    ASSERT_TRUE(stream.Next(item));
    EXPECT_EQ(stream.Name(), L"L");
    ASSERT_TRUE(stream.Enter());
    std::vector<std::wstring> values;
    while (stream.Next(item) && item != Item::End) {
        if (stream.Name() == L"Skip") {
            EXPECT_TRUE(stream.Skip());
            continue;
        }
        std::wstring value;
        ASSERT_TRUE(stream.ReadElement()->Value(value));
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"2"}));
    // An element reached and left unread is passed over by the next step.
    ASSERT_TRUE(stream.Next(item));
    EXPECT_EQ(stream.Name(), L"T");
    ASSERT_TRUE(stream.Next(item));
    EXPECT_EQ(item, Item::End);
    EXPECT_TRUE(stream.ReadToEnd());
}

TEST(ElementStream, FaultsGiveTheLoadersMessageAndPosition)
{
    std::string deep = "<R>";
    for (int i = 0; i < 256; ++i)
        deep += "<A>";
    for (int i = 0; i < 256; ++i)
        deep += "</A>";
    deep += "</R>";
    const std::string cases[] = {
        "<R><A>1</A><B>2</B>",                      // truncated
        "<R><A>1</B></R>",                          // mismatched
        "<R><A x=\"1\" x=\"2\"/></R>",              // repeated attribute
        "<R>\n<A>&undefined;</A></R>",              // undefined entity
        "<R><A>\x01</A></R>",                       // a character XML does not allow
        "<R></R><Second/>",                         // two roots
        "",                                         // nothing at all
        "<?xml version='1.0'?>\n<R><A>1</A>\n<B>2</B \n",     // cut short after plain elements
        "<R>\n <A b=\"1\"c=\"2\"/></R>",                  // attributes not set apart
        "<R><A>x]]>y</A></R>",                          // a CDATA end in text
        "<R><A>&#xD800;</A></R>",                       // a reference to no character
        "<R><A>\xc0\xaf</A></R>",                       // an overlong UTF-8 sequence
        "<R><A>\xef\xbf\xbe</A></R>",                    // a character XML does not allow, in UTF-8
        "<R><A>1</A><!-- a -- b --></R>",               // two dashes in a comment
        "<R><A:b:c/></R>",                              // a name of two colons
        deep,                                           // nested deeper than any file of the product
    };
    TempDir dir;
    for (const std::string& text : cases) {
        WriteBytes(dir.Path() / "bad.xml", text);
        auto document = QZDomDocument::CreateDocument();
        std::wstring loadError;
        int line = 0;
        int column = 0;
        ASSERT_FALSE(document->Load(dir.File("bad.xml"), loadError, line, column)) << text;

        QZDomElementStream stream;
        std::wstring error;
        ASSERT_TRUE(stream.Open(dir.File("bad.xml"), error));
        bool failed = false;
        Item item;
        while (!failed) {
            if (!stream.Next(item)) {
                failed = true;
            } else if (item == Item::End) {
                failed = !stream.ReadToEnd();
                break;
            } else if (!stream.Keep() && !stream.Enter()) {
                failed = true;
            }
        }
        ASSERT_TRUE(failed) << text;
        // A reference to an entity never declared is left to the whole-document
        // reader, which names its element.
        if (text.find("&undefined;") != std::string::npos) {
            EXPECT_TRUE(stream.NeedsWholeDocument()) << text;
            EXPECT_EQ(Narrow(loadError), "the entity reference &undefined; in <A> does not resolve");
            continue;
        }
        EXPECT_FALSE(stream.NeedsWholeDocument()) << text;
        EXPECT_EQ(Narrow(stream.ErrorText()), Narrow(loadError)) << text;
        EXPECT_EQ(stream.ErrorLine(), line) << text;
        EXPECT_EQ(stream.ErrorColumn(), column) << text;
    }
}

TEST(ElementStream, ADocumentTypeIsLeftToTheWholeDocumentReader)
{
    TempDir dir;
    WriteBytes(dir.Path() / "dtd.xml", "<!DOCTYPE R [<!ENTITY e \"x\">]><R><A>&e;</A></R>");
    QZDomElementStream stream;
    std::wstring error;
    ASSERT_TRUE(stream.Open(dir.File("dtd.xml"), error));
    Item item;
    EXPECT_FALSE(stream.Next(item));
    EXPECT_TRUE(stream.NeedsWholeDocument());
}

// A missing file, and a pipe, which is never opened: its open would wait for a writer.
TEST(ElementStream, AFileThatCannotBeOpenedGivesTheLoadersText)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.Path() / "pipe.xml").c_str(), 0644), 0);
    const struct {
        const char* name;
        const char* cause;
    } cases[] = {{"missing.xml", "No such file or directory"}, {"pipe.xml", "it is a pipe, device or socket"}};
    for (const auto& [name, cause] : cases) {
        SCOPED_TRACE(name);
        QZDomElementStream stream;
        std::wstring streamError;
        EXPECT_FALSE(stream.Open(dir.File(name), streamError));
        auto document = QZDomDocument::CreateDocument();
        std::wstring loadError;
        int line = 0;
        int column = 0;
        EXPECT_FALSE(document->Load(dir.File(name), loadError, line, column));
        EXPECT_EQ(Narrow(streamError), Narrow(loadError));
        EXPECT_EQ(Narrow(loadError),
                  "File " + Narrow(dir.File(name)) + " can not be opened for read: " + std::string(cause) + ".");
    }
}

} // namespace
