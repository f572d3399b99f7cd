// Relative and absolute paths, the preset folder of a family, the choosers
// without a user interface, and the extension preference.
#include <corbel/media_paths.h>

#include "corbel_test_support.h"
#include "test_support.h"

#include <platform/file.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using corbel_test::TempFolder;

std::wstring Relative(const wchar_t* root, const wchar_t* path, HRESULT expected, ULONG size = 260)
{
    std::wstring r(root), p(path);
    std::vector<wchar_t> out(size, L'#');
    EXPECT_EQ(KQMakeRelative(r.data(), p.data(), out.data(), size), expected) << path;
    return expected == E_FAIL ? L"" : std::wstring(out.data());
}

TEST(MediaPaths, AbsolutePaths)
{
    for (const wchar_t* yes : {L"D:\\x", L"\\\\srv\\x", L"//srv/x", L"/media/x", L"/Card\\A001", L"/"})
        EXPECT_TRUE(KQIsAbsolutePath(yes)) << yes;
    for (const wchar_t* no : {L"x\\y", L"x", L"", L"clips/a.dpx", L"\\media\\x", L"C:x"})
        EXPECT_FALSE(KQIsAbsolutePath(no)) << no;
    EXPECT_FALSE(KQIsAbsolutePath(nullptr));
}

TEST(MediaPaths, RelativeToARoot)
{
    EXPECT_EQ(Relative(L"/Media/", L"/media/Card\\A001/a.dpx", S_OK), L"Card\\A001/a.dpx");
    EXPECT_EQ(Relative(L"/Media/", L"/Media2/a.dpx", S_FALSE), L"/Media2/a.dpx");
    EXPECT_EQ(Relative(L"/Media/Card", L"/Media/Card\\A001/a.dpx", S_FALSE), L"/Media/Card\\A001/a.dpx");
    EXPECT_EQ(Relative(L"/Media/", L"/Media", S_OK), L"");
    EXPECT_EQ(Relative(L"/media/card", L"/media/card/clip/a.dpx", S_OK), L"clip/a.dpx");
    EXPECT_EQ(Relative(L"/media/card/", L"/media/other/a.dpx", S_FALSE), L"/media/other/a.dpx");
    // The path must fit whole: nothing is cut or written past the buffer.
    Relative(L"/m", L"/m/abcdef", E_FAIL, 9);
    EXPECT_EQ(Relative(L"/m", L"/m/abcdef", S_OK, 10), L"abcdef");
    wchar_t out[8];
    EXPECT_EQ(KQMakeRelative(nullptr, out, out, 8), E_FAIL);
}

TEST(MediaPaths, AbsoluteBelowARootAndBack)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.native() + "/clips");
    std::ofstream(temp.native() + "/clips/a.dpx") << "x";
    std::wstring root = temp.path();
    std::wstring file = temp.path("clips/a.dpx");

    wchar_t relative[260], absolute[260];
    ASSERT_EQ(KQMakeRelative(root.data(), file.data(), relative, 260), S_OK);
    EXPECT_STREQ(relative, L"clips/a.dpx");
    ASSERT_EQ(KQMakeAbsolute(root.data(), relative, absolute, 260, FALSE), S_OK);
    EXPECT_EQ(absolute, file);

    // A path outside the root stays absolute both ways.
    std::wstring outside = L"/nowhere/b.dpx";
    ASSERT_EQ(KQMakeRelative(root.data(), outside.data(), relative, 260), S_FALSE);
    EXPECT_EQ(KQMakeAbsolute(root.data(), relative, absolute, 260, FALSE), S_FALSE);
    EXPECT_EQ(absolute, outside);

    // A missing file: the composed path with S_FALSE, also when browsing finds no user.
    std::wstring missing = L"clips/Card\\missing.dpx";
    for (BOOL browse : {FALSE, TRUE}) {
        EXPECT_EQ(KQMakeAbsolute(root.data(), missing.data(), absolute, 260, browse), S_FALSE);
        EXPECT_EQ(absolute, root + L"/clips/Card\\missing.dpx");
    }
    // A folder is no file.
    std::wstring folder = L"clips";
    EXPECT_EQ(KQMakeAbsolute(root.data(), folder.data(), absolute, 260, FALSE), S_FALSE);

    // The NUL must fit too.
    std::wstring exact = L"/x/abc";
    wchar_t small[8];
    EXPECT_EQ(KQMakeAbsolute(root.data(), exact.data(), small, 6, FALSE), E_FAIL);
    EXPECT_EQ(KQMakeAbsolute(root.data(), exact.data(), small, 7, FALSE), S_FALSE);
    std::wstring rel = L"ab";
    std::wstring shortRoot = L"/x/M/";
    EXPECT_EQ(KQMakeAbsolute(shortRoot.data(), rel.data(), small, 7, FALSE), E_FAIL);
    EXPECT_EQ(KQMakeAbsolute(shortRoot.data(), rel.data(), small, 8, FALSE), S_FALSE);
    EXPECT_STREQ(small, L"/x/M/ab");
}

TEST(MediaPaths, ChoosersWithoutAUserAnswerCancelled)
{
    wchar_t out[260] = L"old";
    EXPECT_EQ(KQGetPath(L"t", L".tif", L"/tmp", L"a.tif", out, 260), S_FALSE);
    EXPECT_STREQ(out, L"");
    EXPECT_EQ(KQGetPath(L"t", L".tif", nullptr, nullptr, out, 0), E_INVALIDARG);
    EXPECT_EQ(KQGetPath(L"t", L".tif", nullptr, nullptr, nullptr, 10), E_UNEXPECTED);
    EXPECT_EQ(KQSelectFolder(nullptr, L"/tmp", L"t", out, 260), E_ABORT);
    EXPECT_EQ(KQSelectFolder(nullptr, L"/tmp", L"t", nullptr, 260), E_INVALIDARG);
}

class PathRegistryTest : public corbel_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        WriteInstallRecord();
    }
    std::wstring FamilyKey(const wchar_t* category)
    {
        wchar_t key[1024];
        EXPECT_EQ(KQConstructVersionRegKey(category, nullptr, key, 1024), S_OK);
        return key;
    }
    std::wstring ExtensionKey() { return FamilyKey(L"User Preferences") + L"\\KQ_SZ_EXPLORER_OPTION_3RD_PARTY_GROUP_EXTENSIONS"; }
    // The stored value, checked for its form: UTF-16LE text and one NUL.
    std::wstring StoredExtensions()
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ExtensionKey().c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        BYTE data[256];
        DWORD type = 0, bytes = sizeof data;
        EXPECT_EQ(RegQueryValueExW(key, L"Default Value", nullptr, &type, data, &bytes), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(type, REG_BINARY);
        if (bytes == 0)
            return L"";
        EXPECT_EQ(bytes % 2, 0u);
        EXPECT_TRUE(bytes >= 2 && data[bytes - 1] == 0 && data[bytes - 2] == 0);
        return platform::FromUtf16LE(data, bytes - 2);
    }
};

TEST_F(PathRegistryTest, ExtensionPreferenceAddsAndRemoves)
{
    // Without the preference key there is nothing to write into.
    EXPECT_TRUE(FAILED(KQRegisterFileExt(L".r3d", TRUE)));
    corbel_test::SetString(HKEY_LOCAL_MACHINE, ExtensionKey(), L"Other", L"x");

    ASSERT_EQ(KQRegisterFileExt(L".r3d", TRUE), S_OK);
    EXPECT_EQ(StoredExtensions(), L".r3d");
    ASSERT_EQ(KQRegisterFileExt(L".ari", TRUE), S_OK);
    ASSERT_EQ(KQRegisterFileExt(L".r3d", TRUE), S_OK);
    ASSERT_EQ(KQRegisterFileExt(L".R3D", TRUE), S_OK);
    EXPECT_EQ(StoredExtensions(), L".r3d;.ari;.R3D");
    ASSERT_EQ(KQRegisterFileExt(L".r3d", FALSE), S_OK);
    EXPECT_EQ(StoredExtensions(), L".ari;.R3D");
    ASSERT_EQ(KQRegisterFileExt(L".mxf", FALSE), S_OK);
    EXPECT_EQ(StoredExtensions(), L".ari;.R3D");

    for (const wchar_t* bad : {static_cast<const wchar_t*>(nullptr), L"", L".a;.b"})
        EXPECT_EQ(KQRegisterFileExt(bad, TRUE), E_INVALIDARG);
    EXPECT_EQ(StoredExtensions(), L".ari;.R3D");
}

TEST_F(PathRegistryTest, PresetFolderOfAFamily)
{
    const GUID family = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    wchar_t out[MAX_PATH];
    EXPECT_EQ(KQGetPresetFamilyPath(family, out), E_FAIL);
    corbel_test::SetString(HKEY_LOCAL_MACHINE, FamilyKey(L"Families") + L"\\" + platform::GuidToString(family),
                           L"Default preset path", L"Looks/Warm");
    ASSERT_EQ(KQGetPresetFamilyPath(family, out), S_OK);
    EXPECT_EQ(std::wstring(out), corbel_test::ExpectedCommonRoot() + L"/KQPresets/Looks/Warm");
    BSTR relative = nullptr;
    EXPECT_EQ(KQGetDefaultsPresetRelativePath(GUID_NULL, &relative), E_INVALIDARG);

    // A folder that does not fit the buffer is refused, not cut.
    corbel_test::SetString(HKEY_LOCAL_MACHINE, FamilyKey(L"Families") + L"\\" + platform::GuidToString(family),
                           L"Default preset path", std::wstring(300, L'x'));
    EXPECT_EQ(KQGetPresetFamilyPath(family, out), E_FAIL);
}

} // namespace
