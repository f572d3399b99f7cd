/*
 * Feeds small HTML documents to CTHTMLReader and compares the events it sends with one expected
 * string, in which marks, fonts and tab stops are spelled out. The fixture writes a document to a
 * file, the reader's constructor makes a temporary prepared copy, and Execute then reports to an
 * HtmlEventRecorder. A reader keeps its place between calls, so a further Execute on the same
 * reader delivers the next stretch of the document. Refused documents surface as a COleException
 * from the constructor, and the temporary copy lasts as long as the reader.
 */
#include <pendra/html_reader.h>
#include <pendra/ole_exception.h>

#include <platform/text.h>

#include "documents_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Writes each event as text: characters as they are, <CR> and <TAB> for the
// marks, fonts and tab stops in brackets.
class HtmlEventRecorder : public CTHTMLReader::IReceiver {
public:
    void AddCharacter(char16_t ch) override
    {
        if (ch == 13)
            log += "<CR>";
        else if (ch == 9)
            log += "<TAB>";
        else
            log += platform::ToUtf8(std::wstring(1, static_cast<wchar_t>(ch)));
    }
    void AddTabStop(double position, eTAlignment alignment) override
    {
        char text[48];
        std::snprintf(text, sizeof text, "[stop %g %d]", position, static_cast<int>(alignment));
        log += text;
    }
    void PushFont(const CTHTMLReader::CFontRecord& font) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "[font %06lx %ld %lu ", font.GetColor(), font.GetSize(), font.GetFlags());
        // The face name is appended outside the fixed buffer, so its length is not bounded by the
        // 64 characters.
        log += text + platform::ToUtf8(std::wstring(font.GetFace().begin(), font.GetFace().end())) + "]";
    }
    void PopFont() override { log += "[/font]"; }
    bool StopAfterTag(const CTHTMLReader::CTag&) override { return false; }
    std::string log;
};

class HtmlReader : public DocumentsTest {
protected:
    // The events of the first Execute after the head.
    std::string Body(const std::string& body)
    {
        CTHTMLReader reader(Write("<html><head><title>T &amp; x</title></head><body>" + body));
        HtmlEventRecorder recorder;
        reader.Execute(recorder);
        return recorder.log;
    }
};

TEST_F(HtmlReader, DeliversTheBodyAsCharactersAndMarks)
{
    // Line breaks in the source vanish instead of becoming a blank, and a run of blanks shrinks to
    // one, but a tag between two blanks keeps both. An entity without its semicolon or in the
    // wrong case stays as written.
    const std::pair<std::string, std::string> cases[] = {
        {"<p>Hello\nworld</p>", "Helloworld<CR>"},
        {"<P>Hello\r\nworld</P>", "Helloworld<CR>"},
        {"a  b", "a b"},
        {"a <b> c", "a  c"},
        {"x<br>y<BR />z<br/>", "x<CR>y<CR>z"}, // "br/" names no tag
        {"&nbsp;&nbsp;|&lt;b&gt;|&copy x|&Amp;|&#147;", "  |<b>|&copy x|&Amp;|\u201C"},
        {"a<!-- <p>hidden</p> -->b<style>p{}</style>c<script>var x;</script>d", "abcd"},
        {"tab\there", "tab<TAB>here"},
        {"caf\xE9", "caf\u00E9"},
        // A line is read whole however long it is.
        {std::string(12000, 'x') + "<br>", std::string(12000, 'x') + "<CR>"},
        // Text after the document's end tag is not read.
        {"a</html>b", "a"},
    };
    for (const auto& [body, events] : cases) {
        SCOPED_TRACE(body.substr(0, 60));
        EXPECT_EQ(Body(body), events);
    }
}

TEST_F(HtmlReader, TablesGiveCellMarksAndTabStops)
{
    CTHTMLReader reader(Write("<body>x<TABLE><TR><TD>a</TD><TD ALIGN=RIGHT>b</TD></TR>\n"
                              "<TR><TD>c</TD><TD><P ALIGN=CENTER>d</P></TD><td align='center'>e</td></TR></TABLE>"
                              "after<table><tr><td align=center >f</td><TD nowrap>g</td></tr></table>end"));
    HtmlEventRecorder first, second, third;
    reader.Execute(first);
    // The widest row has three cells, so the stops lie at 0, 1/3 and 2/3. The number after each is
    // the column's alignment: 1 for the right-aligned second column, 3 for the centred third.
    EXPECT_EQ(first.log, "xa<TAB>b<TAB><CR>c<TAB>d<CR><TAB>e<TAB><CR>[stop 0 0][stop 0.333333 1][stop 0.666667 3]");
    reader.Execute(second);
    // Invalid cell tags start no cell.
    EXPECT_EQ(second.log, "afterf<TAB>g<TAB><CR>");
    reader.Execute(third);
    EXPECT_EQ(third.log, "end");

    // A stray end tag leaves the depth at 0: the next table is a first-level one.
    EXPECT_EQ(Body("</TABLE><TABLE><TR><TD>a</TD></TR></TABLE>"), "a<TAB><CR>[stop 0 0]");
    // Nested tables give their text without marks.
    EXPECT_EQ(Body("<TABLE><TR><TD><TABLE><TR><TD>i</TD></TR></TABLE>o</TD></TR></TABLE>"), "io<TAB><CR>[stop 0 0]");
}

TEST_F(HtmlReader, FontTagsPushAndPopFonts)
{
    // The third number tells which attributes were given: 1 for colour, 2 for face, 4 for size, so
    // colour with size gives 5. A relative size counts from 1, hence +2 gives 3, and of a list of
    // faces the first is taken.
    EXPECT_EQ(Body("<FONT SIZE=+2>x</FONT><FONT COLOR=#FF0000 FACE='Arial, Helvetica'>y</FONT>"
                   "<font size=\"0x5\" color=red>z</font>"),
              "[font 000000 3 4 Times New Roman]x[/font][font ff0000 1 3 Arial]y[/font]"
              "[font ff0000 5 5 Times New Roman]z[/font]");
    // The pre-parser's body font and styles arrive as fonts too.
    CTHTMLReader reader(
        Write("<html><body><p style='font-family: Courier; font-size: 22pt'>Hello\nworld</p></body></html>"));
    HtmlEventRecorder recorder;
    reader.Execute(recorder);
    EXPECT_EQ(recorder.log, "[font 000000 1 5 Times New Roman][font 000000 3 6 Courier]Helloworld[/font]<CR>[/font]");
}

TEST_F(HtmlReader, StopsWhereTheReceiverAsks)
{
    struct StopAtBr : HtmlEventRecorder {
        bool StopAfterTag(const CTHTMLReader::CTag& tag) override { return tag.GetName() == u"BR"; }
    };
    CTHTMLReader reader(Write("<body>a<br>b<br>c"));
    StopAtBr receiver;
    reader.Execute(receiver);
    EXPECT_EQ(receiver.log, "a<CR>");
    // The second call delivers b with its mark and the third the trailing c. The fourth finds the
    // document used up and adds nothing.
    reader.Execute(receiver);
    reader.Execute(receiver);
    reader.Execute(receiver);
    EXPECT_EQ(receiver.log, "a<CR>b<CR>c");
}

TEST_F(HtmlReader, DocumentsWithoutABodyAreRefused)
{
    const char* documents[] = {"<html><p>text</p></html>", "<html></body><body>x", "", "<html><head><title>x",
                               "\x01\x02<\xff\x00>&&&"};
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        // Starting from S_OK makes a constructor that does not throw fail the comparison below.
        HRESULT hr = S_OK;
        try {
            CTHTMLReader reader(Write(document));
        } catch (const COleException& e) {
            hr = e.m_sc;
        }
        EXPECT_EQ(hr, E_INVALIDARG);
        // A refusal must not leave the prepared copy behind, since no reader exists that could
        // delete it later.
        EXPECT_TRUE(TemporaryFolderEmpty());
    }
    HRESULT missing = S_OK;
    try {
        CTHTMLReader reader(L"/nonexistent/doc.html");
    } catch (const COleException& e) {
        missing = e.m_sc;
    }
    EXPECT_EQ(missing, E_INVALIDARG);
    // Without a temporary folder the prepared copy cannot be made.
    setenv("TMPDIR", (m_folder / "missing").c_str(), 1);
    HRESULT noFolder = S_OK;
    try {
        CTHTMLReader reader(Write("<body>x</body>"));
    } catch (const COleException& e) {
        noFolder = e.m_sc;
    }
    // A failed EXPECT lets the test run on, so the variable, which holds for the whole process, is
    // still set back on the next line.
    EXPECT_EQ(noFolder, E_INVALIDARG);
    setenv("TMPDIR", (m_folder / "tmp").c_str(), 1);
    {
        // The inner block ends the reader's life before the last check, which shows that its
        // destructor removes the copy.
        CTHTMLReader reader(Write("<body>x</body>"));
        EXPECT_FALSE(TemporaryFolderEmpty());
    }
    EXPECT_TRUE(TemporaryFolderEmpty());
}

} // namespace
