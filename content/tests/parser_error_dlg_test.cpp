// The parser's error dialog on the offscreen platform: the file it shows, the
// line it selects, how it saves edits back and the extract it gives.
#include "scripting/parser_error_dlg.h"

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/temp_folder.h>

#include <QPlainTextEdit>
#include <QTextCursor>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

namespace fs = std::filesystem;

class RecordingDialog : public dovrik::CParserErrorDlg {
public:
    std::vector<std::wstring> warnings;
    std::vector<std::wstring> informations;

protected:
    void Warn(const std::wstring& text) override { warnings.push_back(text); }
    void Inform(const std::wstring& text) override { informations.push_back(text); }
};

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class ParserErrorDialog : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        m_folder = tovaline_test::MakeTempFolder("parser-error-dlg");
    }
    void TearDown() override
    {
        fs::remove_all(m_folder);
        OffscreenApplicationTest::TearDown();
    }
    fs::path m_folder;
};

TEST_F(ParserErrorDialog, MissingFileIsSaidInTheLocationBox)
{
    RecordingDialog dialog;
    dialog.m_filePath = L"Unknown";
    dialog.m_lineNumber = 1;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Location()->toPlainText(), QStringLiteral("Couldn't open file"));
}

TEST_F(ParserErrorDialog, Utf8FileSelectsTheLineAndSavesAsItCame)
{
    const fs::path path = m_folder / "Script.txt"; // the name's letter case is kept
    WriteBytes(path, "first = 1;\nsecond = 0xZ;\nthird = \xC3\xA9;\n");
    RecordingDialog dialog;
    dialog.m_filePath = path.wstring();
    dialog.m_lineNumber = 2;
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.IsUnicode());
    EXPECT_EQ(dialog.Location()->textCursor().selectedText(), QStringLiteral("second = 0xZ;"));

    QTextCursor cursor = dialog.Location()->textCursor();
    cursor.insertText(QStringLiteral("second = 0x1F;"));
    dialog.OnSave();
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_EQ(ReadBytes(path), "first = 1;\nsecond = 0x1F;\nthird = \xC3\xA9;\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);

    RecordingDialog first;
    first.m_filePath = path.wstring();
    first.m_lineNumber = 1;
    first.OnInitDialog();
    EXPECT_EQ(first.Location()->textCursor().selectedText(), QStringLiteral("first = 1;"));
}

TEST_F(ParserErrorDialog, Utf16FileIsShownWithoutItsMarkAndSavedWithIt)
{
    const fs::path path = m_folder / "wide.txt";
    const std::u16string text = u"a = 1;\nb = 2;";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    WriteBytes(path, bytes);
    RecordingDialog dialog;
    dialog.m_filePath = path.wstring();
    dialog.m_lineNumber = 2;
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.IsUnicode());
    EXPECT_EQ(dialog.Location()->toPlainText(), QString::fromStdU16String(text));
    EXPECT_EQ(dialog.Location()->textCursor().selectedText(), QStringLiteral("b = 2;"));
    dialog.OnSave();
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST_F(ParserErrorDialog, FailedSaveKeepsTheFile)
{
    const fs::path path = m_folder / "kept.txt";
    WriteBytes(path, "x = 1;\n");
    RecordingDialog dialog;
    dialog.m_filePath = path.wstring();
    dialog.m_lineNumber = 1;
    dialog.OnInitDialog();
    dialog.Location()->setPlainText(QStringLiteral("lost?"));

    // The final name cannot be replaced: a folder took it.
    fs::remove(path);
    fs::create_directory(path);
    fs::path inner = path / "keep";
    WriteBytes(inner, "inside");
    dialog.OnSave();
    EXPECT_EQ(dialog.warnings, std::vector<std::wstring>{L"Write Erorr"});
    EXPECT_EQ(ReadBytes(inner), "inside");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);

    dialog.warnings.clear();
    dialog.m_filePath = (m_folder / "no-such-folder" / "x.txt").wstring();
    dialog.OnSave();
    EXPECT_EQ(dialog.warnings,
              std::vector<std::wstring>{L"Couldn't open file for write. Possibly the file is READ ONLY"});
}

TEST_F(ParserErrorDialog, DetailsShowTheTextFromTheOffset)
{
    const std::wstring text = L"0123456789" + std::wstring(30, L'a');
    RecordingDialog dialog;
    dialog.m_text = text.c_str();
    dialog.m_textLength = static_cast<LONG>(text.size());
    dialog.m_offset = 10;
    dialog.OnDetails();
    const std::wstring longText(300, L'b');
    dialog.m_text = longText.c_str();
    dialog.m_textLength = 300;
    dialog.m_offset = 0;
    dialog.OnDetails();
    ASSERT_EQ(dialog.informations.size(), 2u);
    EXPECT_EQ(dialog.informations[0], std::wstring(30, L'a'));
    EXPECT_EQ(dialog.informations[1], std::wstring(100, L'b'));
}

// A site that leaves every error to the parser's dialog.
class DialogSite : public IParserSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IParserSite)
            return E_NOINTERFACE;
        *ppv = static_cast<IParserSite*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP ResolveSymbol(ISimpleParser*, const wchar_t*, VARIANT*) override { return S_FALSE; }
    STDMETHODIMP ParseItem(ISimpleParser*, BYTE*, LONG) override { return S_OK; }
    STDMETHODIMP OnError(tagParserErrorInfo*) override { return E_NOTIMPL; }
};

TEST_F(ParserErrorDialog, ErrorsTheSiteLeavesOpenTheDialog)
{
    platform::ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_SimpleParser, IID_IClassFactory, factory.put_void()), S_OK);
    platform::ComPtr<ISimpleParser> parser;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISimpleParser, parser.put_void()), S_OK);
    DialogSite site;
    const std::wstring text = L"w = 1;\nv = 1/0;";
    parser->SetText(&site, text.c_str(), static_cast<LONG>(text.size()));
    std::wstring message, file, location;
    LONG line = 0;
    whenShown<dovrik::CParserErrorDlg>([&](dovrik::CParserErrorDlg& dialog) {
        message = dialog.m_message;
        file = dialog.m_filePath;
        line = dialog.m_lineNumber;
        location = dialog.Location()->toPlainText().toStdWString();
        dialog.reject();
    });
    for (int i = 0; i < 6; ++i)
        parser->Skip(); // to the "1" of the second line
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    EXPECT_EQ(parser->Evaluate(&value), E_FAIL);
    EXPECT_EQ(message, L"Divide by zero");
    EXPECT_EQ(file, L"Unknown");
    EXPECT_EQ(line, 2);
    EXPECT_EQ(location, L"Couldn't open file");
    parser->SetText(nullptr, nullptr, 0);
}

} // namespace
