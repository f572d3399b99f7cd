#include <corbel/kq_menu.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Texts(CMenu& menu)
{
    std::vector<std::wstring> texts;
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
        CString text;
        menu.GetMenuString(i, text, MF_BYPOSITION);
        texts.push_back(GetMenuItemID(menu.GetSafeHmenu(), static_cast<int>(i)) == 0 ? L"-" : std::wstring(text));
    }
    return texts;
}

TEST(KqMenu, EnablesAndChecksByCommandAnywhereInTheTree)
{
    CKqMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 10, L"Top");
    HMENU inner = CreatePopupMenu();
    AppendMenuW(inner, MF_STRING | MF_GRAYED, 20, L"Inner");
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(inner), L"Sub");

    EXPECT_EQ(menu.EnableMenuItemByCommand(20, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(menu.EnableMenuItemByCommand(20, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(menu.CheckMenuItemByCommand(10, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.CheckMenuItemByCommand(10, MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(menu.EnableMenuItemByCommand(99, MF_GRAYED), 0xFFFFFFFFu);
    EXPECT_EQ(menu.CheckMenuItemByCommand(99, MF_CHECKED), 0xFFFFFFFFu);
}

TEST(KqMenu, RemovesLeadingTrailingAndDoubledSeparators)
{
    CKqMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 1, L"A");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 2, L"B");
    menu.AppendMenu(MF_SEPARATOR);
    menu.RemoveExcessSeparators();
    EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"A", L"-", L"B"}));

    CKqMenu onlySeparators;
    ASSERT_TRUE(onlySeparators.CreatePopupMenu());
    onlySeparators.AppendMenu(MF_SEPARATOR);
    onlySeparators.AppendMenu(MF_SEPARATOR);
    onlySeparators.RemoveExcessSeparators();
    EXPECT_EQ(onlySeparators.GetMenuItemCount(), 0u);
}

} // namespace
