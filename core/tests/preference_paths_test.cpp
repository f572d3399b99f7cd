// Preference folders and the search for the closest layout folder.
#include "corbel_test_support.h"

#include <corbel/os_access_helper.h>
#include <corbel/preference_paths.h>

#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The helpers under test speak the system form of a path, while std::filesystem needs the native
// one.
fs::path Native(const std::wstring& systemPath)
{
    std::string native;
    DWORD error = 0;
    platform::ToNativePath(systemPath, native, error);
    return native;
}

// Gives each test a fresh temporary folder and removes it afterwards, so a search sees just the
// folders and files which that test made.
class PreferenceFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/tovaline_prefs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::wstring System(const fs::path& p) const { return platform::FromNativePath(p.string()); }
    // Creates missing parent folders first, because an ofstream does not make them.
    void Touch(const fs::path& p)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    fs::path m_folder;
};

TEST(PreferencePaths, ItemsExtensionsAndTheCpmFile)
{
    struct Case {
        ePreferenceItem item;
        const wchar_t* extension;
    } cases[] = {{ePrefKeyMaps, L".KQKeymap"},         {ePrefToolbars, L".KQToolbar"},
                 {ePrefComboViews, L".KQComboView"},   {ePrefLayouts, L".KQLayout"},
                 {ePrefLayoutOrder, L".KQLayoutOrder"}, {ePrefViewSettings, L".KQViewSettings"}};
    for (const Case& c : cases) {
        CString ext;
        EXPECT_TRUE(CPreferencePathHelper::GetTypeExtension(c.item, ext));
        EXPECT_EQ(ext, c.extension);
    }
    // The root is a folder and not a kind of file, so it has no extension to report.
    CString none;
    EXPECT_FALSE(CPreferencePathHelper::GetTypeExtension(ePrefRoot, none));

    CString order;
    CPreferencePathHelper::GetPreferencePath(ePathUser, ePrefLayoutOrder, order);
    // The layout order has an extension of its own but is kept in the layouts folder. Eight is the
    // length of "/Layouts".
    EXPECT_EQ(order.Mid(order.GetLength() - 8), L"/Layouts");

    COSAccessHelper* helper = nullptr;
    ASSERT_EQ(KQGetOSAccessHelper(&helper), S_OK);
    std::wstring user;
    ASSERT_EQ(helper->GetUserPreferencesPath(user), S_OK);
    // Removed beforehand, so that finding the folder at the end proves GetCPMFileName made it.
    fs::remove_all(Native(user));
    CString cpm;
    ASSERT_TRUE(CPreferencePathHelper::GetCPMFileName(cpm));
    EXPECT_EQ(cpm, CString(user + L"/cpm.cpm"));
    EXPECT_TRUE(fs::is_directory(Native(user))); // created on the way
}

TEST(PreferencePaths, ResolutionNamesAndCloseness)
{
    // A valid name holds two sizes, the screen and then the working size, joined by an underscore;
    // one size or a second part without numbers is refused.
    EXPECT_TRUE(CPreferencePathHelper::ValidateRes(L"1920x1200_1920x1080"));
    EXPECT_FALSE(CPreferencePathHelper::ValidateRes(L"1920x1200"));
    EXPECT_FALSE(CPreferencePathHelper::ValidateRes(L"1920x1200_abc"));
    CString text;
    // Only the part after the last separator counts, and both kinds of slash are separators. The x
    // and the underscore become spaces, so the four numbers can be read in order.
    CPreferencePathHelper::GetResolutionString(L"a/b\\c/1920x1200_1280x720", text);
    EXPECT_EQ(text, L"1920 1200 1280 720");
    int w = 0, h = 0;
    ASSERT_TRUE(CPreferencePathHelper::GetScreenResolution(text.c_str(), &w, &h));
    EXPECT_EQ(w, 1920);
    ASSERT_TRUE(CPreferencePathHelper::GetWorkingResolution(text.c_str(), &w, &h));
    EXPECT_EQ(h, 720);
    EXPECT_FALSE(CPreferencePathHelper::GetWorkingResolution(L"1920 1200", &w, &h));
    // For a 1600 x 1200 screen 1680 x 1050 is nearer than 1280 x 1024.
    EXPECT_TRUE(CPreferencePathHelper::IsCloser(1280, 1024, 1680, 1050, 1600, 1200, true));
    // The arguments are best so far, candidate, target and whether screens are compared. Against
    // 1600 x 1200, 1680 x 1050 is off by 80 and 150, 1280 x 1024 by 320 and 176.
    EXPECT_FALSE(CPreferencePathHelper::IsCloser(1680, 1050, 1280, 1024, 1600, 1200, true));
    // Working sizes: once the best covers the target only a smaller cover wins.
    EXPECT_TRUE(CPreferencePathHelper::IsCloser(2048, 1556, 1920, 1080, 1920, 1080, false));
    // The best already matches the target and 1280 x 720 does not cover it. With the two swapped,
    // as below, the covering size wins.
    EXPECT_FALSE(CPreferencePathHelper::IsCloser(1920, 1080, 1280, 720, 1920, 1080, false));
    EXPECT_TRUE(CPreferencePathHelper::IsCloser(1280, 720, 1920, 1080, 1920, 1080, false));
}

TEST_F(PreferenceFolders, ClosestLayoutFolder)
{
    // The last name has no working size, so it is no usable candidate even though its screen
    // matches.
    for (const char* name : {"1920x1200_1920x1080", "1920x1200_1280x720", "1280x1024_720x486", "1920x1200"})
        fs::create_directories(m_folder / "Layouts" / name);
    // FindPath takes the wanted folder, which does not exist here, and overwrites it with the one
    // it found. Two folders share the 1920 x 1200 screen, and 1920x1080 is nearer to 2048x1556
    // than 1280x720 is.
    CString folder = System(m_folder / "Layouts" / "1920x1200_2048x1556");
    ASSERT_TRUE(CPreferencePathHelper::FindPath(folder, ePrefLayouts));
    EXPECT_EQ(folder, System(m_folder / "Layouts" / "1920x1200_1920x1080"));
    // No folder for this screen: the nearest screen first, then the working size.
    folder = System(m_folder / "Layouts" / "1600x1200_1280x720");
    // 1920 x 1200 is off by 320 and 0, 1280 x 1024 by 320 and 176, so the first screen wins; among
    // its folders 1280x720 matches exactly.
    ASSERT_TRUE(CPreferencePathHelper::FindPath(folder, ePrefLayouts));
    EXPECT_EQ(folder, System(m_folder / "Layouts" / "1920x1200_1280x720"));
    // The folder now names an existing one, yet key maps are refused: the search by resolution
    // does not apply to them.
    EXPECT_FALSE(CPreferencePathHelper::FindPath(folder, ePrefKeyMaps));
}

TEST_F(PreferenceFolders, UserFilesHideCommonFilesOfTheSameName)
{
    Touch(m_folder / "user" / "Mine.KQKeymap");
    Touch(m_folder / "user" / "Shared.KQKeymap");
    // Differs from the user's file in case alone, so it is hidden only if names are compared
    // without regard to case. The text file further down drops out by its extension.
    Touch(m_folder / "common" / "SHARED.KQKeymap");
    Touch(m_folder / "common" / "Studio.KQKeymap");
    Touch(m_folder / "common" / "notes.txt");
    CStringArray files;
    int userCount = 0;
    ASSERT_TRUE(CPreferencePathHelper::GetAllFilesNoDuplicate(System(m_folder / "user").c_str(),
                                                              System(m_folder / "common").c_str(), ePrefKeyMaps,
                                                              files, &userCount));
    // The user's files come first in the list and this count marks where they end, so index 2 is
    // the first common file.
    EXPECT_EQ(userCount, 2);
    ASSERT_EQ(files.GetSize(), 3);
    EXPECT_EQ(files[2], System(m_folder / "common" / "Studio.KQKeymap"));
    EXPECT_FALSE(CPreferencePathHelper::GetAllFilesNoDuplicate(L"", L"", ePrefKeyMaps, files, &userCount));
}

} // namespace
