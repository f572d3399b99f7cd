#include <pendra/html_pre_parser.h>

#include <platform/text.h>

#include "documents_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class HtmlPreParser : public DocumentsTest {
protected:
    static std::string Read(const std::wstring& path)
    {
        std::ifstream file(platform::ToUtf8(path), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string Process(const std::string& html)
    {
        CHtmlPreParser parser;
        parser.LoadFile(Write(html));
        parser.ProcessContent();
        EXPECT_NE(parser.GetOutputPath(), Write(html));
        return Read(parser.GetOutputPath());
    }
};

TEST_F(HtmlPreParser, TurnsStylesIntoFontTags)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<body>x</body>", "<body><font color='#000000' size='1'>x</font></body>"},
        {"<p style='font-size:18pt'>x</p>", "<p style='font-size:18pt'><font size='2'>x</font></p>"},
        {"<p style=\"font-size:12px\">x</p>", "<p style=\"font-size:12px\"><font>x</font></p>"},
        {"<span style='color: navy'>x</span>", "<span style='color: #000080'><font color='#000080'>x</font></span>"},
        {"<style>p.note, h1 {font-family: Arial, Helvetica}</style><p class='note'>a</p><h1>b</h1><p>c</p>"
         "<h1 class='x'>d</h1>",
         "<style>p.note, h1 {font-family: Arial, Helvetica}</style><p class='note'><font face='Arial, "
         "Helvetica'>a</font></p><h1><font face='Arial, Helvetica'>b</font></h1><p>c</p><h1 class='x'><font "
         "face='Arial, Helvetica'>d</font></h1>"},
        {"<style>p{color:red}</style><p>x</p>", "<style>p{color:red}</style><p><font color='#ff0000'>x</font></p>"},
        {"<style>/* c */ .note {color:#00ff00}</style><td class=note>x</td>",
         "<style>/* c */ .note {color:#00ff00}</style><td class=note><font color='#00ff00'>x</font></td>"},
        // Nested elements of one name find their own end tag.
        {"<style>div{font-size:22pt}</style><div>a<div>b</div>c</div>",
         "<style>div{font-size:22pt}</style><div><font size='3'>a<div><font size='3'>b</font></div>c</font></div>"},
        {"<img style='font-size:18pt'>", "<img style='font-size:18pt'>"},
        {"<p style='font-size:18pt'>never closed", "<p style='font-size:18pt'>never closed"},
        // Only whole property names count: a background colour is not the text's.
        {"<span style='background-color: yellow'>x</span>", "<span style='background-color: #ffff00'>x</span>"},
    };
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(Process(input), output);
    }
}

TEST_F(HtmlPreParser, RemovesScriptsAndCommentsAndNamesColoursByNumber)
{
    EXPECT_EQ(Process("<script>alert(1)</script>a<!-- c <b> -->b<SCRIPT>x</SCRIPT>"
                      "<script type='text/javascript'>k</script><!-- open"),
              "ab<script type='text/javascript'>k</script><!-- open");
    EXPECT_EQ(Process("<font color=Red>a</font><font color=brown>b</font><font color='#123456'>c</font>"),
              "<font color=#ff0000>a</font><font color=brown>b</font><font color='#123456'>c</font>");
    // The walk goes on after a replacement, whether it is shorter or longer than the name.
    EXPECT_EQ(Process("<font color=lightgoldenrodyellow><font color=navy><font color=red>"),
              "<font color=#fafad2><font color=#000080><font color=#ff0000>");
    // The table's own values stand, and a few CSS names are missing from it.
    EXPECT_EQ(Process("<font color=mediumpurple><font color=violetred><font color=grey>"),
              "<font color=#9370d8><font color=#d02090><font color=grey>");
    // Windows-1252 text goes through unchanged.
    EXPECT_EQ(Process("<p>caf\xE9 \x93q\x94 \x81</p>"), "<p>caf\xE9 \x93q\x94 \x81</p>");
}

TEST_F(HtmlPreParser, CssValues)
{
    const struct {
        const char16_t* declarations;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {u"background-color: yellow; color: red", u"color", u"red"},
        {u"background-color: yellow", u"color", u""},
        {u"font-family: 'Times New Roman', serif;\n", u"font-family", u"Times New Roman, serif"},
        {u"FONT-SIZE :\t18pt", u"font-size", u"18pt"},
        {u"color", u"color", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHtmlPreParser::GetCssValue(c.declarations, c.key), c.value);
    const std::pair<int, int> sizes[] = {{10, 0}, {11, 1}, {17, 1}, {18, 2}, {21, 2}, {22, 3}, {25, 3}};
    for (const auto& [points, size] : sizes)
        EXPECT_EQ(CHtmlPreParser::PointsToFontSize(points), size) << points;
}

TEST_F(HtmlPreParser, TemporaryFilesAreUniqueAndRemoved)
{
    const std::wstring input = Write("<body>x</body>");
    std::wstring first, second;
    {
        CHtmlPreParser a(input), b(input);
        a.ProcessContent();
        b.ProcessContent();
        first = a.GetOutputPath();
        second = b.GetOutputPath();
        EXPECT_NE(first, second);
        EXPECT_TRUE(std::filesystem::exists(platform::ToUtf8(first)));
        a.ResetState();
        EXPECT_FALSE(std::filesystem::exists(platform::ToUtf8(first)));
        EXPECT_TRUE(std::filesystem::exists(platform::ToUtf8(second)));
    }
    EXPECT_TRUE(TemporaryFolderEmpty());

    // Nothing to process: the input itself is read and kept.
    const std::wstring empty = Write("", "empty.html");
    {
        CHtmlPreParser parser(empty);
        parser.ProcessContent();
        EXPECT_FALSE(parser.IsLoaded());
        EXPECT_EQ(parser.GetOutputPath(), empty);
    }
    EXPECT_TRUE(std::filesystem::exists(platform::ToUtf8(empty)));

    // No temporary folder: no output at all.
    setenv("TMPDIR", (m_folder / "missing").c_str(), 1);
    CHtmlPreParser parser(input);
    parser.ProcessContent();
    EXPECT_TRUE(parser.IsLoaded());
    EXPECT_EQ(parser.GetOutputPath(), L"");
}

} // namespace
