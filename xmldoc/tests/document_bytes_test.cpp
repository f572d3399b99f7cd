// The bytes a save writes are the ones Qt's serialiser gives for the same tree,
// for every kind of node, escape and character a document can hold.
#include "test_support.h"

#include <tovalinelib/document_writer.h>
#include <tovalinelib/dom.h>
#include <tovalinelib/xsd.h>

#include <QByteArray>
#include <QDomDocument>
#include <QDomProcessingInstruction>
#include <QHashFunctions>
#include <QString>

using namespace Tovaline;
using tovaline_test::Narrow;
using tovaline_test::ReadBytes;
using tovaline_test::TempDir;
using tovaline_test::WriteBytes;

namespace {

// Checks saved bytes in two ways: against Qt's own serialiser run on the same input, and against
// literal text for a small tree. Sample and EveryCharacter make the input for a load and save,
// with this encoder spelling the characters. BuildVaried makes the same calls on a tree and on a
// writing document, whose files must then be equal byte for byte. The last test makes calls a
// writing document can't follow and checks that its save is refused and the old file stays.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 takes this branch: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+1F3AC gives F0 9F 8E AC: the shifts by 18, 12, 6 and 0 leave 0, 0x1F, 0x0E and 0x2C in
        // their six bits.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Every character XML allows (markup characters as references), in runs.
std::string EveryCharacter()
{
    std::string text;
    // Every code point is visited up to 0x10400, and above that one in 0x301. That step is 12 * 64
    // + 1, so the last UTF-8 byte still changes each time: 0x10400, 0x10701, 0x10A02.
    for (char32_t c = 0x9; c <= 0x10FFFF; c = c < 0x10400 ? c + 1 : c + 0x301) {
        // Leaves out the control characters other than tab and line ends, the surrogates, and
        // U+FFFE and U+FFFF; the parser would refuse the whole sample for one of them.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (!allowed)
            continue;
        // The same string goes into an attribute and into a text, so the double quote has to be a
        // reference. Tab and line ends are references too, since a parser turns raw ones in an
        // attribute into spaces and a raw carriage return into a line feed.
        if (c == '<')
            text += "&lt;";
        else if (c == '&')
            text += "&amp;";
        else if (c == '"')
            text += "&quot;";
        else if (c == 0xD)
            text += "&#xd;";
        else if (c == 0x9 || c == 0xA)
            text += c == 0x9 ? "&#x9;" : "&#xa;";
        else
            AppendUtf8(text, c);
        // Puts the one sequence in which a text must escape '>' among characters of every length,
        // first after '@' (0x40). The '>' of the run itself follows '=' and stays raw.
        if (c % 64 == 0)
            text += "]]&gt;";
    }
    return text;
}

std::string Sample()
{
    // Used twice below, as an attribute value and as the text of Every, because the two have
    // different escapes.
    const std::string every = EveryCharacter();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- head -->\n"
           "<?app some data?>\n"
           "<Root z=\"1\" a=\"q&quot;&lt;&amp;&gt;]]&gt;'\" nl=\"a&#xa;b&#xd;c&#x9;d\" m='x' b=\"\" y=\"2\" c=\"3\" "
           "d=\"4\" every=\"" +
           every +
           "\">\n"
           " <Empty/>\n"
           " <Text>plain &lt;&amp;&gt; ]]&gt; \"q\" 'a' &#xd; end</Text>\n"
           " <Blank><![CDATA[ ]]></Blank>\n"
           " <Raw><![CDATA[x<y&z]]>after</Raw>\n"
           " <Mixed>one<b>two</b>three<!--c-->four<?pi d?><e/></Mixed>\n"
           " <Nested a=\"1\"><A><B><C>deep</C><D/></B></A></Nested>\n"
           " <!-- inner -->\n"
           " <?inner pi?>\n"
           " <Every>" +
           every +
           "</Every>\n"
           "</Root>\n"
           "<!-- tail -->\n";
}

// Qt's serialiser on the same bytes, with the declaration a save puts first.
std::string QtBytes(const std::string& text, int indentation)
{
    QDomDocument document;
    // A failure here doesn't stop the helper; the comparison in the calling test then fails as
    // well.
    EXPECT_TRUE(document.setContent(QByteArray::fromStdString(text)));
    QDomNode first = document.firstChild();
    // Qt keeps the XML declaration as a processing instruction named xml. Sample starts with one
    // in double quotes, so its data is replaced by the spelling a save uses; inserting a second
    // one would give two declarations.
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml"))
        first.toProcessingInstruction().setData(QStringLiteral("version='1.0' encoding='UTF-8'"));
    else
        document.insertBefore(document.createProcessingInstruction(QStringLiteral("xml"),
                                                                   QStringLiteral("version='1.0' encoding='UTF-8'")),
                              first);
    return document.toString(indentation).toUtf8().toStdString();
}

TEST(DocumentBytes, ASaveWritesWhatTheSerialiserGivesForEveryNodeAndCharacter)
{
    TempDir dir;
    const std::string text = Sample();
    // Zero still breaks lines but indents nothing, so it takes a different path through line ends
    // than 1 and 3.
    for (const int indentation : {3, 1, 0}) {
        WriteBytes(dir.Path() / "in.xml", text);
        auto document = QZDomDocument::CreateDocument();
        std::wstring error;
        int line = 0;
        int column = 0;
        ASSERT_TRUE(document->Load(dir.File("in.xml"), error, line, column)) << Narrow(error);
        ASSERT_TRUE(document->Save(dir.File("out.xml"), indentation, error)) << Narrow(error);
        const std::string written = ReadBytes(dir.Path() / "out.xml");
        // Made in the same process as the saved file, so both order Root's many attributes under
        // the same hash seed.
        const std::string expected = QtBytes(text, indentation);
        // Has to stop the test on a difference: std::mismatch below gets no end for expected and
        // would read past a shorter one.
        ASSERT_EQ(written.size(), expected.size()) << indentation;
        // Comparing inside EXPECT_TRUE keeps the very long strings out of the failure report,
        // which gives the offset instead.
        EXPECT_TRUE(written == expected) << indentation << " first difference at "
                                         << std::mismatch(written.begin(), written.end(), expected.begin()).first -
                                                written.begin();
    }
}

TEST(DocumentBytes, TextsBuiltByHandAreWrittenAsTheSerialiserWritesThem)
{
    TempDir dir;
    auto document = QZDomDocument::CreateDocument();
    auto root = document->CreateElement(L"Root");
    document->AppendChild(root);
    root->SetAttribute(L"b", L"two \"words\"\n");
    // A text of white space alone would be dropped when the file is parsed, so it is expected as
    // CDATA.
    root->AppendChildElement(L"Separator", std::wstring(L" "));
    root->AppendChildElement(L"Empty", std::wstring());
    // In a text only the carriage return becomes a reference, while the line feed stays raw; '>'
    // is escaped because "]]" stands before it. In List's attribute below, '>' stays as it is.
    root->AppendChildElement(L"Line", std::wstring(L"a\r\nb ]]> \U0001F3AC \u00e9"));
    boost::shared_ptr<QZDomElement> list;
    // This overload takes no value: it appends an empty element and hands it back through list.
    root->AppendChildElement(L"List", list);
    // One attribute an element: the order of several follows Qt's hash seed.
    list->SetAttribute(L"a", L"<&>");
    list->AppendChildElement(L"Number", 12);
    std::wstring error;
    ASSERT_TRUE(document->Save(dir.File("built.xml"), 3, error)) << Narrow(error);
    // An empty value is an empty text node: the element is written open and closed.
    EXPECT_EQ(ReadBytes(dir.Path() / "built.xml"),
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<Root b=\"two &quot;words&quot;&#xa;\">\n"
              "   <Separator><![CDATA[ ]]></Separator>\n"
              "   <Empty></Empty>\n"
              "   <Line>a&#xd;\nb ]]&gt; \xf0\x9f\x8e\xac \xc3\xa9</Line>\n"
              "   <List a=\"&lt;&amp;>\">\n"
              "      <Number>12</Number>\n"
              "   </List>\n"
              "</Root>\n");
}

// A document of every kind of content a save builds, made by the calls the
// project's save makes: sections made and appended, value elements of every
// type, attributes, schema elements, an empty section, and values that need
// escapes, CDATA or characters outside ASCII.
void BuildVaried(QZDomDocument& document)
{
    const boost::shared_ptr<QZDomElement> root = document.CreateElement(L"Project");
    // An ASSERT leaves only this helper, so the calling test goes on and compares whatever was
    // built.
    ASSERT_TRUE(root);
    ASSERT_TRUE(document.AppendChild(root));
    root->SetAttribute(L"xmlns:xsi", L"http://www.w3.org/2001/XMLSchema-instance");
    root->SetAttribute(L"xsi:noNamespaceSchemaLocation", L"Project.xsd");
    root->SetAttribute(L"note", L"\"a\" <b> & c\n\td");
    root->SetAttribute(L"k.v-1", L"first");
    // Setting a name again must replace the value, leaving one attribute. The name also uses the
    // dot, digit and hyphen that IsPlainName allows after the first character.
    root->SetAttribute(L"k.v-1", L"second");
    EXPECT_TRUE(root->AppendChildElement(L"Version", std::wstring(L"1.0")));
    const boost::shared_ptr<QZDomElement> scan = root->CreateElement(L"ScanInformation");
    ASSERT_TRUE(scan && root->AppendChild(scan));
    const boost::shared_ptr<QZDomElement> folders = scan->CreateElement(L"Folders");
    ASSERT_TRUE(folders && scan->AppendChild(folders));
    // Covers characters of two and four UTF-8 bytes, then markup, "]]>", quotes that stay raw in a
    // text, and both line ends.
    for (const wchar_t* folder : {L"/media/a", L"/media/caf\u00e9 \U0001F3AC", L"/media/<odd> & ]]> \"q\"\r\n"})
        EXPECT_TRUE(folders->AppendChildElement(L"Folder", std::wstring(folder)));
    // Back up to a level above: the folder list closes.
    EXPECT_TRUE(scan->AppendChildElement(L"Recursive", true));
    EXPECT_TRUE(scan->AppendChildElement(L"Depth", -12));
    // Larger than an int can hold (2147483647), so the value shows a sign if it goes through the
    // signed overload.
    EXPECT_TRUE(scan->AppendChildElement(L"Count", 4000000000u));
    EXPECT_TRUE(scan->AppendChildElement(L"Ratio", 1.0 / 3.0, 4));
    EXPECT_TRUE(scan->AppendChildElement(L"Id", GUID{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}}));
    boost::shared_ptr<QZDomElement> made;
    EXPECT_TRUE(scan->AppendChildElement(L"Separator", std::wstring(L" \t"), made));
    // The element is already complete, yet its handle must still answer for its name.
    EXPECT_EQ(made->TagName(), L"Separator");
    EXPECT_TRUE(scan->AppendChildElement(L"Empty", std::wstring()));
    boost::shared_ptr<QZDomElement> nothing;
    EXPECT_TRUE(root->AppendChildElement(L"Nothing", nothing));
    // Set after the element was appended but before anything follows it, which is still in order.
    nothing->SetAttribute(L"reason", L"none yet");
    const boost::shared_ptr<QZDomElement> list = root->CreateElement(L"GroupList");
    ASSERT_TRUE(list && root->AppendChild(list));
    for (int i = 0; i < 3; ++i) {
        const boost::shared_ptr<QZDomElement> group = list->CreateElement(L"Group");
        ASSERT_TRUE(group);
        // Here the attribute comes before the append, while Project gets its attributes after it;
        // both orders must give the same bytes.
        group->SetAttribute(L"index", std::to_wstring(i));
        ASSERT_TRUE(list->AppendChild(group));
        EXPECT_TRUE(group->AppendChildElement(L"Name", L"clip " + std::to_wstring(i)));
        const boost::shared_ptr<QZDomElement> files = group->CreateElement(L"FileList");
        ASSERT_TRUE(files && group->AppendChild(files));
        // Group 0 keeps an empty FileList, and groups 1 and 2 get one file each, such as
        // clip_1.dpx.
        if (i > 0) {
            EXPECT_TRUE(files->AppendChildElement(L"File", L"clip_" + std::to_wstring(i) + L".dpx"));
        }
        EXPECT_TRUE(group->AppendChildElement(L"Frames", i));
    }
    // The schema builders reach the document through the element's owner, so this also needs a
    // writing document's elements to give one.
    const boost::shared_ptr<QZDomElement> declared = root->AppendXSDElement();
    ASSERT_TRUE(declared);
    declared->SetName(L"Scene");
    declared->SetType(L"xs:string");
    declared->SetMinOccurs(L"0");
    // The last call leaves an empty element inside an open root, which the save has to close.
    EXPECT_TRUE(root->AppendXSDSequence());
}

std::string Saved(const boost::shared_ptr<QZDomDocument>& document, const TempDir& dir, const std::string& name,
                  int indentation)
{
    std::wstring error;
    EXPECT_TRUE(document->Save(dir.File(name), indentation, error)) << Narrow(error);
    return ReadBytes(dir.Path() / name);
}

TEST(WritingDocument, WritesTheBytesOfTheTreeTheSameCallsBuild)
{
    TempDir dir;
    // The attributes' order follows Qt's hash of their names, under a fixed seed and a random one.
    for (const bool fixedSeed : {true, false}) {
        // Comes before either document is made, so that both fill their attribute tables under the
        // same seed.
        if (fixedSeed)
            QHashSeed::setDeterministicGlobalSeed();
        // With -1 Qt adds no line breaks or indentation at all.
        for (const int indentation : {3, 1, 0, -1}) {
            const auto tree = QZDomDocument::CreateDocument();
            BuildVaried(*tree);
            // A writing document takes its indentation when it is made, and the save below passes
            // the same one.
            const auto writing = CreateWritingDocument(indentation);
            BuildVaried(*writing);
            EXPECT_TRUE(WrittenInOrder(*writing));
            const std::string expected = Saved(tree, dir, "tree.xml", indentation);
            const std::string written = Saved(writing, dir, "written.xml", indentation);
            // These two look at the tree's output itself, so that the equality below can't hold
            // between two files that both lack the escapes or the UTF-8.
            EXPECT_NE(expected.find("<Folder>/media/caf\xc3\xa9 \xf0\x9f\x8e\xac</Folder>"), std::string::npos);
            EXPECT_NE(expected.find("<Separator><![CDATA[ \t]]></Separator>"), std::string::npos);
            EXPECT_EQ(written, expected) << "indentation " << indentation << ", fixed seed " << fixedSeed;
        }
        // Nothing in the loop above returns from the test early, so the random seed is restored
        // for the second pass and for later tests.
        if (fixedSeed)
            QHashSeed::resetRandomGlobalSeed();
    }
}

// Each call the writer cannot follow in order leaves the document unwritten (the
// caller builds a tree instead) and the target untouched.
TEST(WritingDocument, CallsOutOfOrderLeaveNothingWritten)
{
    using Step = void (*)(QZDomDocument&, QZDomElement & root, QZDomElement & section);
    // The lambdas capture nothing and so convert to plain function pointers; each gets a document
    // with Root and Section still open.
    const struct {
        const char* name;
        Step step;
    } cases[] = {
        {"a child read back",
         [](QZDomDocument&, QZDomElement& root, QZDomElement&) {
             // Section does exist under Root, but a writing document can't be read back, so the
             // lookup gives nothing.
             std::wstring error;
             EXPECT_FALSE(root.FirstChildElement(L"Section", error));
         }},
        {"a value into a closed section",
         [](QZDomDocument&, QZDomElement& root, QZDomElement& section) {
             // Appending to root closes section, which makes the next call come too late.
             EXPECT_TRUE(root.AppendChildElement(L"After", 1));
             EXPECT_FALSE(section.AppendChildElement(L"Late", 2));
         }},
        {"an attribute after the first child",
         [](QZDomDocument&, QZDomElement& root, QZDomElement&) { root.SetAttribute(L"late", L"x"); }},
        {"an element appended twice",
         [](QZDomDocument& document, QZDomElement& root, QZDomElement&) {
             const auto element = document.CreateElement(L"Twice");
             EXPECT_TRUE(root.AppendChild(element));
             EXPECT_FALSE(root.AppendChild(element));
         }},
        {"a lone surrogate",
         [](QZDomDocument&, QZDomElement&, QZDomElement& section) {
             // The literal is in two parts because 'b' is a hex digit and would otherwise join the
             // escape as \xD800b.
             EXPECT_FALSE(section.AppendChildElement(L"Bad", std::wstring(L"a\xD800" L"b")));
         }},
        {"a name beyond ASCII",
         [](QZDomDocument&, QZDomElement&, QZDomElement& section) {
             // XML allows this name, but IsPlainName takes ASCII only, so it is left to a tree.
             EXPECT_FALSE(section.AppendChildElement(L"Caf\u00e9", 1));
         }},
        {"a text node", [](QZDomDocument& document, QZDomElement&,
                           QZDomElement&) { EXPECT_FALSE(document.CreateTextNode(L"loose")); }},
        {"a second root", [](QZDomDocument& document, QZDomElement&,
                             QZDomElement&) { EXPECT_FALSE(document.AppendChild(document.CreateElement(L"Other"))); }},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Written anew for each case, so the check at the end sees what this case's save did.
        WriteBytes(dir.Path() / "kept.xml", "kept");
        const auto document = CreateWritingDocument(3);
        const auto root = document->CreateElement(L"Root");
        ASSERT_TRUE(root && document->AppendChild(root));
        const auto section = root->CreateElement(L"Section");
        ASSERT_TRUE(section && root->AppendChild(section));
        EXPECT_TRUE(section->AppendChildElement(L"Value", 1));
        c.step(*document, *root, *section);
        // Some calls, such as SetAttribute, are made without a result to check; this is where
        // their failure shows.
        EXPECT_FALSE(WrittenInOrder(*document)) << c.name;
        std::wstring error;
        EXPECT_FALSE(document->Save(dir.File("kept.xml"), 3, error)) << c.name;
        // The cause must be the order of the calls, not a failure to open or write the target.
        EXPECT_NE(Narrow(error).find("not built in the order"), std::string::npos) << c.name << ": " << Narrow(error);
        EXPECT_EQ(ReadBytes(dir.Path() / "kept.xml"), "kept") << c.name;
    }
    // An empty document is refused as a tree's is; other documents are always in order.
    const auto empty = CreateWritingDocument(3);
    std::wstring error;
    EXPECT_FALSE(empty->Save(dir.File("empty.xml"), 3, error));
    // An empty writing document gets a message of its own, distinct from the one for calls out of
    // order, and creates no file.
    EXPECT_NE(Narrow(error).find("the document is empty"), std::string::npos) << Narrow(error);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "empty.xml"));
    EXPECT_TRUE(WrittenInOrder(*QZDomDocument::CreateDocument()));
}

} // namespace
