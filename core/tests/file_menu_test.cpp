/*
 * Shows folders of small files as a popup menu on an offscreen application and reads back the path
 * that was picked. One callback decides which paths are kept, the other makes the item text. The
 * check for a popup is registered with whenPopupShown before DoPopupMenu is called; it inspects
 * the items, triggers one or none, and closes the menu. DoPopupMenu then answers S_OK for a pick
 * and S_FALSE without one, and GetUserSelection hands out the path from the latest popup.
 */
#include "corbel_test_support.h"

#include <corbel/file_menu.h>

#include <platform/text.h>
#include <tovaline_testing/offscreen_app.h>

#include <QAction>
#include <QMenu>
#include <QPoint>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>

using namespace corbel_test;

namespace {

// The size test keeps size() - 7 from wrapping on short paths; 7 is the length of the suffix. The
// comparison is case-sensitive.
BOOL keepPresets(const wchar_t* path)
{
    const std::wstring p = path;
    return p.size() > 7 && p.compare(p.size() - 7, 7, L".Preset") == 0;
}

BOOL baseName(const wchar_t* path, wchar_t* text, UINT capacity)
{
    std::wstring name = path;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return platform::CopyTextToField(name, text, capacity) ? TRUE : FALSE;
}

void touch(const TempFolder& folder, const std::string& relative)
{
    const std::filesystem::path p = std::filesystem::path(folder.native()) / relative;
    // The parent folders must exist first, since ofstream does not create them.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

class FileMenu : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        m_menu.SetRoot(m_folder.path().c_str());
        m_menu.SetKeepFileMenuFunc(keepPresets);
        m_menu.SetGetMenuStringFunc(baseName);
    }

    TempFolder m_folder;
    CKQFileMenu m_menu;
};

TEST_F(FileMenu, EveryFiftyItemsStartANewColumnAndThePickGivesItsPath)
{
    // Numbers from 1000 to 1119 all have four digits, so text order equals number order and item 7
    // must be Glow 1007.
    for (int i = 0; i < 120; ++i)
        touch(m_folder, "Glow " + std::to_string(1000 + i) + ".Preset");
    touch(m_folder, "notes.txt");
    // The callback would accept this name; the menu itself leaves out names that start with a dot.
    touch(m_folder, ".hidden.Preset");
    // Shows that the popup really came up. Without it the checks inside the callback could be
    // skipped unnoticed.
    bool seen = false;
    whenPopupShown<QMenu>([&](QMenu& menu) {
        seen = true;
        const auto items = menu.actions();
        ASSERT_EQ(items.size(), 120);
        // With 120 items, columns start at 50 and 100; the first item carries no break.
        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->property(CKQFileMenu::kColumnBreakProperty).toBool(), i == 50 || i == 100) << i;
        EXPECT_EQ(items[0]->text(), QStringLiteral("Glow 1000.Preset"));
        EXPECT_EQ(items[0]->data().toUInt(), CKQFileMenu::kFirstCommand);
        items[7]->trigger();
        menu.close();
    });
    ASSERT_EQ(m_menu.DoPopupMenu(QPoint(10, 10), nullptr), S_OK);
    EXPECT_TRUE(seen);
    const std::wstring expected = m_folder.path("Glow 1007.Preset");
    wchar_t picked[MAX_PATH];
    ASSERT_EQ(m_menu.GetUserSelection(picked, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(picked), expected);
    // The selection must fit with its terminator.
    EXPECT_EQ(m_menu.GetUserSelection(picked, static_cast<UINT>(expected.size())), E_FAIL);
    EXPECT_EQ(m_menu.GetUserSelection(picked, static_cast<UINT>(expected.size() + 1)), S_OK);
    EXPECT_EQ(m_menu.GetUserSelection(nullptr, MAX_PATH), E_POINTER);

    // Dismissing the next popup empties the previous selection.
    whenPopupShown<QMenu>([](QMenu& menu) { menu.close(); });
    EXPECT_EQ(m_menu.DoPopupMenu(QPoint(10, 10), nullptr), S_FALSE);
    EXPECT_EQ(m_menu.GetUserSelection(picked, MAX_PATH), E_FAIL);
}

TEST_F(FileMenu, AFolderWithoutAcceptedFilesShowsOneGrayedItem)
{
    touch(m_folder, "readme.txt");
    // The file would be accepted, but its folder starts with a dot and is not entered even when
    // recursion is on.
    touch(m_folder, ".presets/Hidden.Preset");
    m_menu.SetRecursive(TRUE);
    whenPopupShown<QMenu>([](QMenu& menu) {
        const auto items = menu.actions();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0]->text(), QStringLiteral("(This folder does not contain any Preset file)"));
        EXPECT_FALSE(items[0]->isEnabled());
        menu.close();
    });
    EXPECT_EQ(m_menu.DoPopupMenu(QPoint(0, 0), nullptr), S_FALSE);
}

TEST_F(FileMenu, SubFoldersWithFilesBecomeSubMenusAboveTheFiles)
{
    touch(m_folder, "A.Preset");
    touch(m_folder, "Blurs/Soft.Preset");
    touch(m_folder, "Empty/readme.txt");
    touch(m_folder, "Z/Deep/Sharp.Preset");
    m_menu.SetRecursive(TRUE);
    whenPopupShown<QMenu>([](QMenu& menu) {
        const auto items = menu.actions();
        // Empty is left out because nothing in it is accepted. Z has no file of its own but stays,
        // as its sub-folder Deep holds one.
        ASSERT_EQ(items.size(), 3);
        ASSERT_TRUE(items[0]->menu() && items[1]->menu());
        EXPECT_EQ(items[0]->text(), QStringLiteral("Blurs"));
        EXPECT_EQ(items[1]->text(), QStringLiteral("Z"));
        EXPECT_EQ(items[2]->text(), QStringLiteral("A.Preset"));
        ASSERT_EQ(items[1]->menu()->actions().size(), 1);
        EXPECT_EQ(items[1]->menu()->actions()[0]->text(), QStringLiteral("Deep"));
        items[0]->menu()->actions()[0]->trigger();
        menu.close();
    });
    ASSERT_EQ(m_menu.DoPopupMenu(QPoint(0, 0), nullptr), S_OK);
    wchar_t picked[MAX_PATH];
    ASSERT_EQ(m_menu.GetUserSelection(picked, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(picked), m_folder.path("Blurs/Soft.Preset"));
}

TEST(FileMenuSetup, NeedsBothCallbacksAndARoot)
{
    CKQFileMenu menu;
    EXPECT_EQ(menu.DoPopupMenu(QPoint(), nullptr), E_UNEXPECTED);
    menu.SetKeepFileMenuFunc(keepPresets);
    menu.SetGetMenuStringFunc(baseName);
    // The callbacks are set by now, so the missing root alone causes the refusal.
    EXPECT_EQ(menu.DoPopupMenu(QPoint(), nullptr), E_UNEXPECTED);
}

} // namespace
