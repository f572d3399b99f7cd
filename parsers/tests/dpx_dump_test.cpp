// The DPX header dump and its text view.
#include "dpx_fixtures.h"
#include "qt_test_app.h"

#include "still/dpx_dump.h"
#include "still/dpx_parser.h"
#include "ui/dialog_text_view.h"

#include <QPlainTextEdit>

using namespace harlen_test;

namespace {

// m_parser owns the parser behind the raw pointer that Parser() returns. A further call replaces
// it, so an earlier pointer must not be used after that.
class DpxDumpTest : public ScratchTest {
protected:
    CKQDPXFileParser* Parser(const std::filesystem::path& path)
    {
        m_parser = CreateParser(kDpxClass);
        // The result of opening is not checked here, since some tests pass files that are no DPX
        // and read the outcome from the dump.
        m_parser->OpenFile(Wide(path).c_str(), 1);
        return static_cast<CKQDPXFileParser*>(m_parser.get());
    }
    Com<IKQMediaFileParser> m_parser;
};

// Packing 7 and encoding 5 are values the dump has no name for, so both must print as unknown.
Bytes DumpFixture()
{
    DpxSpec spec;
    DpxElementSpec e;
    e.descriptor = 50;
    e.depth = 10;
    e.packing = 7;
    e.data = Bytes(16, 0);
    spec.elements.push_back(e);
    spec.timecode = 0x01020304;
    Bytes bytes = BuildDpx(spec);
    // The first element's header starts at 780 and its 16-bit encoding at +26; in this big-endian
    // file +27 is the low byte. DpxSpec has no field for it, so it is patched in afterwards.
    bytes[780 + 27] = 5; // encoding 5
    return bytes;
}

TEST_F(DpxDumpTest, FieldsPrintAsTheirNamesSay)
{
    WriteAll(Path("d.dpx"), DumpFixture());
    std::vector<wchar_t> text(8192);
    ASSERT_EQ(DumpDPXHeader(Parser(Path("d.dpx")), 0, text.data(), text.size()), S_OK);
    const std::wstring dump(text.data());
    // Each expected line includes its line end, so "nb of elements: 1" cannot match a longer
    // number such as 10.
    for (const wchar_t* line :
         {L"Endianness: big\r\n\r\n", L"  packing: unknown\r\n", L"  encoding: unknown\r\n",
          L"  time code: 01:02:03.04\r\n", L"  descriptor: RGB\r\n", L"  orientation: left to right, top to bottom\r\n",
          L"  pixel aspect ratio: ?/?\r\n", L"  nb of elements: 1\r\n", L"  bit depth: 10\r\n"})
        EXPECT_NE(dump.find(line), std::wstring::npos) << platform::ToUtf8(line);
}

TEST_F(DpxDumpTest, CutTextAndFilesThatAreNoDpx)
{
    WriteAll(Path("d.dpx"), DumpFixture());
    // Room for ten characters means nine of text plus the terminator; the cut is reported as
    // E_ABORT.
    wchar_t small[10] = {};
    EXPECT_EQ(DumpDPXHeader(Parser(Path("d.dpx")), 0, small, 10), E_ABORT);
    EXPECT_EQ(std::wcslen(small), 9u);

    Bytes cineon(2048, 0);
    // The file is as long as a full header, so it is refused for its Cineon magic number and not
    // for its length.
    cineon[0] = 0x80, cineon[1] = 0x2A, cineon[2] = 0x5F, cineon[3] = 0xD7;
    WriteAll(Path("c.dpx"), cineon);
    std::vector<wchar_t> text(512);
    EXPECT_EQ(DumpDPXHeader(Parser(Path("c.dpx")), 0, text.data(), text.size()), E_FAIL);
    EXPECT_NE(std::wstring(text.data()).find(L"Invalid magic number header (not a DPX file).\r\n"), std::wstring::npos);
    // rfind from position 0 succeeds only at the very start, so this checks that the text begins
    // with the file name.
    EXPECT_EQ(std::wstring(text.data()).rfind(L"File name: ", 0), 0u);
    WriteAll(Path("short.dpx"), Bytes(100, 0));
    EXPECT_EQ(DumpDPXHeader(Parser(Path("short.dpx")), 0, text.data(), text.size()), E_FAIL);
    EXPECT_STREQ(text.data(), L"Read error\r\n");
}

class TextView : public WithUser {};

TEST_F(TextView, ShowsTheDumpFromItsStartAndFollowsTheWindowSize)
{
    CDialogTextView view;
    std::wcscpy(view.Buffer(), L"first line\r\nsecond line\r\n");
    whenShown<CDialogTextView>([](CDialogTextView& dialog) {
        EXPECT_EQ(dialog.Edit()->toPlainText(), QStringLiteral("first line\nsecond line\n"));
        EXPECT_TRUE(dialog.Edit()->isReadOnly());
        EXPECT_EQ(dialog.Edit()->textCursor().position(), 0);
        dialog.resize(300, 200);
        // A margin of 10 on each side of 300x200 leaves 280x180.
        EXPECT_EQ(dialog.Edit()->geometry(), QRect(10, 10, 280, 180));
        dialog.accept();
    });
    EXPECT_EQ(view.windowTitle(), QStringLiteral("File Information"));
    view.exec();
}

} // namespace
