// The look manager over a themes folder built by the test: theme names, the
// current theme, and lookups that fall back along base chains.
#include "content_test_support.h"

#include "services/look_manager.h"

#include <corbel/cpm.h>
#include <corbel/os_access_helper.h>

#include <platform/file.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <QImage>

#include <filesystem>
#include <fstream>

using platform::ComPtr;
namespace fs = std::filesystem;

namespace {

class LookManager : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        COSAccessHelper* helper = nullptr;
        ASSERT_EQ(KQGetOSAccessHelper(&helper), S_OK);
        std::wstring shared;
        ASSERT_EQ(helper->GetCommonDataPath(shared), S_OK);
        std::string native;
        DWORD error = 0;
        ASSERT_TRUE(platform::ToNativePath(shared, native, error));
        m_root = fs::path(native) / "Themes";
        fs::remove_all(m_root);
        Write("Theme.ini", "[General]\r\nDefaultTheme = Raz\r\n");
        Write("Raz/Button/Theme.ini", "[Colors]\nFace=255 0 0\nBad=256 0 0\nTwo=1 2\nWord=abc\nOnly=7\n");
        Write("Dark/Theme.ini", "[general]\nbasetheme=Dark\n"); // names itself
        Write("Dark/Button/Theme.ini", "[Colors]\nFace=0 0 255\n");
        Write("Mid/Theme.ini", "[General]\nBaseTheme=Dark\n");
        Write("Mid/Button/Theme.ini", "[Colors]\nSize = 14\n");
        fs::create_directories(m_root / ".hidden");
        QImage arrow(5, 3, QImage::Format_RGB32);
        arrow.fill(qRgb(10, 20, 30));
        ASSERT_TRUE(arrow.save(QString::fromStdString((m_root / "Raz/Button/arrow.bmp").string()), "BMP"));

        // The host's current-properties manager holds the current theme.
        ComPtr<IKqCurrentProperties> cpm;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, cpm.get()), S_OK);
        m_cpm = cpm;
    }
    void TearDown() override
    {
        m_look.reset();
        m_cpm.reset();
        KQTermGenericObjects();
        fs::remove_all(m_root);
        ContentModuleTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text)
    {
        fs::create_directories((m_root / name).parent_path());
        std::ofstream(m_root / name) << text;
    }
    void Open() { ASSERT_EQ(KQQueryGenericObject(CLSID_KQLookMgr, IID_IKQLookMgr, m_look.put_void()), S_OK); }
    std::wstring AmbientTheme()
    {
        VARIANT value;
        VariantInit(&value);
        m_cpm->GetAmbientValue(L"LookManagerCurrentTheme", &value);
        std::wstring name = value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L"";
        VariantClear(&value);
        return name;
    }
    fs::path m_root;
    ComPtr<IKqCurrentProperties> m_cpm;
    ComPtr<IKQLookMgr> m_look;
};

TEST_F(LookManager, ThemesAreTheFoldersWithoutALeadingDotInOrder)
{
    Open();
    wchar_t name[32];
    const wchar_t* expected[] = {L"Dark", L"Mid", L"Raz"};
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_EQ(m_look->GetThemeName(i, name, 32), S_OK);
        EXPECT_STREQ(name, expected[i]);
    }
    EXPECT_EQ(m_look->GetThemeName(3, name, 32), E_INVALIDARG);
    EXPECT_EQ(m_look->GetThemeName(0, name, 4), E_FAIL); // "Dark" needs 5
    ASSERT_EQ(m_look->GetDefaultTheme(name, 32), S_OK);
    EXPECT_STREQ(name, L"Raz");
    ASSERT_EQ(m_look->GetCurrentTheme(name, 32), S_OK);
    EXPECT_STREQ(name, L"Raz");
}

TEST_F(LookManager, TheCurrentThemeIsAFolderOfTheRootAndLivesInTheAmbientValue)
{
    Open();
    EXPECT_EQ(m_look->SetCurrentTheme(L"Mid"), S_OK);
    EXPECT_EQ(AmbientTheme(), L"Mid");
    wchar_t name[32];
    ASSERT_EQ(m_look->GetCurrentTheme(name, 32), S_OK);
    EXPECT_STREQ(name, L"Mid");
    // Already current: the ambient value is not touched.
    VARIANT other;
    VariantInit(&other);
    other.vt = VT_BSTR;
    other.bstrVal = SysAllocString(L"Elsewhere");
    m_cpm->SetValue(L"LookManagerCurrentTheme", &other);
    VariantClear(&other);
    EXPECT_EQ(m_look->SetCurrentTheme(L"Mid"), S_FALSE);
    EXPECT_EQ(AmbientTheme(), L"Elsewhere");
    for (const wchar_t* bad : {L"Nope", L"..", L".", L"../Themes/Mid", L"Mid\\..\\Dark", L"Mid/Button", L""})
        EXPECT_EQ(m_look->SetCurrentTheme(bad), E_INVALIDARG) << platform::ToUtf8(bad);
    EXPECT_EQ(m_look->SetCurrentTheme(nullptr), E_INVALIDARG);
}

TEST_F(LookManager, LookupsFallBackAlongTheBaseChain)
{
    Open();
    ASSERT_EQ(m_look->SetCurrentTheme(L"Mid"), S_OK);
    long size = 0;
    EXPECT_EQ(m_look->GetThemeInt(L"Button", L"Colors", L"Size", &size), S_OK);
    EXPECT_EQ(size, 14);
    COLORREF colour = 1;
    // From the base theme; then from the default theme past a base that names itself.
    EXPECT_EQ(m_look->GetThemeColor(L"Button", L"Colors", L"Face", &colour), S_FALSE);
    EXPECT_EQ(colour, 0xFF0000u);
    EXPECT_EQ(m_look->GetThemeInt(L"Button", L"Colors", L"Only", &size), S_FALSE);
    EXPECT_EQ(size, 7);
    wchar_t text[16];
    EXPECT_EQ(m_look->GetThemeString(L"Button", L"Colors", L"Missing", text, 16), E_FAIL);
    EXPECT_EQ(m_look->GetThemeString(L"Button", nullptr, L"Face", text, 16), E_POINTER);

    HBITMAP arrow = nullptr;
    ASSERT_EQ(m_look->GetThemeBitmap(L"Button", L"arrow", &arrow), S_FALSE);
    BITMAP info{};
    ASSERT_GT(GetObjectW(arrow, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    DeleteObject(arrow);
    EXPECT_EQ(m_look->GetThemeBitmap(L"Button", L"none", &arrow), E_FAIL);
    EXPECT_EQ(arrow, nullptr);

    // In the default theme itself, found there is S_OK.
    ASSERT_EQ(m_look->SetCurrentTheme(L"Raz"), S_OK);
    EXPECT_EQ(m_look->GetThemeBitmap(L"Button", L"arrow", &arrow), S_OK);
    DeleteObject(arrow);
}

TEST_F(LookManager, ColoursAndNumbersParseAsWritten)
{
    Open();
    const struct {
        const wchar_t* key;
        HRESULT result;
        COLORREF colour;
    } cases[] = {{L"Face", S_OK, 0x0000FF}, {L"Bad", E_FAIL, 0}, {L"Two", E_FAIL, 0}, {L"Word", E_FAIL, 0}};
    for (const auto& c : cases) {
        COLORREF colour = 0x123456;
        EXPECT_EQ(m_look->GetThemeColor(L"Button", L"Colors", c.key, &colour), c.result) << platform::ToUtf8(c.key);
        EXPECT_EQ(colour, c.colour) << platform::ToUtf8(c.key);
    }
    long value = 5;
    EXPECT_EQ(m_look->GetThemeInt(L"Button", L"Colors", L"Word", &value), E_FAIL);
    EXPECT_EQ(value, 0);
}

TEST_F(LookManager, AMissingThemesFolderFailsTheStart)
{
    fs::remove_all(m_root);
    ComPtr<IKQGeneric> look;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQLookMgr, IID_IKQGeneric, look.put_void()), S_OK);
    EXPECT_EQ(look->Init(), E_UNEXPECTED);
}

} // namespace
