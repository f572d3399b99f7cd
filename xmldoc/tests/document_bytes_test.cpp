// The bytes a save writes are the ones Qt's serialiser gives for the same tree,
// for every kind of node, escape and character a document can hold.
#include "test_support.h"

#include <tovalinelib/dom.h>

#include <QByteArray>
#include <QDomDocument>
#include <QDomProcessingInstruction>
#include <QString>

using namespace Tovaline;
using tovaline_test::Narrow;
using tovaline_test::ReadBytes;
using tovaline_test::TempDir;
using tovaline_test::WriteBytes;

namespace {

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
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
    for (char32_t c = 0x9; c <= 0x10FFFF; c = c < 0x10400 ? c + 1 : c + 0x301) {
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (!allowed)
            continue;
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
        if (c % 64 == 0)
            text += "]]&gt;";
    }
    return text;
}

std::string Sample()
{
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
    EXPECT_TRUE(document.setContent(QByteArray::fromStdString(text)));
    QDomNode first = document.firstChild();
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
    for (const int indentation : {3, 1, 0}) {
        WriteBytes(dir.Path() / "in.xml", text);
        auto document = QZDomDocument::CreateDocument();
        std::wstring error;
        int line = 0;
        int column = 0;
        ASSERT_TRUE(document->Load(dir.File("in.xml"), error, line, column)) << Narrow(error);
        ASSERT_TRUE(document->Save(dir.File("out.xml"), indentation, error)) << Narrow(error);
        const std::string written = ReadBytes(dir.Path() / "out.xml");
        const std::string expected = QtBytes(text, indentation);
        ASSERT_EQ(written.size(), expected.size()) << indentation;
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
    root->AppendChildElement(L"Separator", std::wstring(L" "));
    root->AppendChildElement(L"Empty", std::wstring());
    root->AppendChildElement(L"Line", std::wstring(L"a\r\nb ]]> \U0001F3AC \u00e9"));
    boost::shared_ptr<QZDomElement> list;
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

} // namespace
