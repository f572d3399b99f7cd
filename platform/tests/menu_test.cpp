// Menus in memory: items found by command through submenus or by position,
// texts rewritten and read back within the caller's buffer.

#include <platform/menu.h>

#include <gtest/gtest.h>

namespace {

TEST(Menu, ItemsAreFoundByCommandThroughSubmenusAndByPosition)
{
    const HMENU outer = CreatePopupMenu();
    const HMENU inner = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(inner, MF_STRING, 12, L"Inner"));
    ASSERT_TRUE(AppendMenuW(outer, MF_STRING, 11, L"Outer"));
    ASSERT_TRUE(AppendMenuW(outer, MF_SEPARATOR, 0, nullptr));
    // For a popup item the id argument carries the submenu's handle, and the outer menu owns that
    // submenu from here on.
    ASSERT_TRUE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), L"More"));
    EXPECT_EQ(GetMenuItemCount(outer), 3);

    wchar_t text[16];
    // The search starts at the outer menu and goes down into the submenu. The result counts
    // characters without the terminator.
    EXPECT_EQ(GetMenuStringW(outer, 12, text, 16, MF_BYCOMMAND), 5);
    EXPECT_STREQ(text, L"Inner");
    EXPECT_EQ(GetMenuStringW(outer, 2, text, 16, MF_BYPOSITION), 4);
    EXPECT_STREQ(text, L"More");
    // A buffer of 4 holds three characters and the terminator, so "Outer" becomes "Out" and 3 is
    // returned.
    EXPECT_EQ(GetMenuStringW(outer, 11, text, 4, MF_BYCOMMAND), 3); // cut and terminated
    EXPECT_STREQ(text, L"Out");
    // Without a buffer the call returns the full length, which lets a caller size one first.
    EXPECT_EQ(GetMenuStringW(outer, 11, nullptr, 0, MF_BYCOMMAND), 5);
    EXPECT_EQ(GetMenuStringW(outer, 0, text, 16, MF_BYCOMMAND), 0); // the separator is no command
    // A failed lookup empties the buffer, so the text of the previous call is not mistaken for an
    // answer.
    EXPECT_STREQ(text, L"");

    // The item is changed where it was found, in the inner menu, and takes the new command 13, so
    // 12 no longer leads anywhere.
    ASSERT_TRUE(ModifyMenuW(outer, 12, MF_BYCOMMAND | MF_STRING, 13, L"Renamed"));
    EXPECT_EQ(GetMenuStringW(outer, 12, text, 16, MF_BYCOMMAND), 0);
    EXPECT_EQ(GetMenuStringW(inner, 13, text, 16, MF_BYCOMMAND), 7);
    EXPECT_FALSE(ModifyMenuW(outer, 99, MF_BYCOMMAND, 99, L"x"));
    // The number is not the handle of a live menu, so the item is refused instead of being stored
    // with it.
    EXPECT_FALSE(AppendMenuW(outer, MF_POPUP, 1234, L"not a menu"));

    // Destroying the outer menu destroys its submenu too.
    EXPECT_TRUE(DestroyMenu(outer));
    EXPECT_EQ(GetMenuItemCount(inner), -1);
    EXPECT_FALSE(DestroyMenu(outer));
    EXPECT_FALSE(AppendMenuW(outer, MF_STRING, 1, L"stale"));
}

TEST(Menu, TheWrapperReadsWholeTexts)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // The wrapper already holds a menu, and a second one would make it lose the first.
    EXPECT_FALSE(menu.CreatePopupMenu());
    // A long text shows that the wrapper sizes its buffer by the item.
    const std::wstring longText(300, L'a');
    ASSERT_TRUE(menu.AppendMenu(MF_STRING, 5, longText.c_str()));
    CString text;
    EXPECT_EQ(menu.GetMenuString(5, text, MF_BYCOMMAND), 300);
    EXPECT_EQ(text, longText);
    EXPECT_EQ(menu.GetMenuString(6, text, MF_BYCOMMAND), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_EQ(menu.GetSafeHmenu(), nullptr);
}

} // namespace

TEST(Menu, InsertGoesBeforeAnItemByCommandOrPosition)
{
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 7, L"seven"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, L"one"));
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"sub"));
    // By command, found inside the submenu too.
    ASSERT_TRUE(InsertMenuW(menu, 7, MF_STRING, 6, L"six"));
    EXPECT_EQ(GetMenuItemID(sub, 0), 6u);
    EXPECT_EQ(GetMenuItemID(sub, 1), 7u);
    // Without MF_BYPOSITION the 1 is a command, so the new item goes before "one" at position 0,
    // not to position 1.
    ASSERT_TRUE(InsertMenuW(menu, 1, MF_STRING | MF_CHECKED, 0, L"zero"));
    EXPECT_EQ(GetMenuItemID(menu, 0), 0u);
    EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
    // A command that is nowhere inserts nothing.
    EXPECT_FALSE(InsertMenuW(menu, 99, MF_STRING, 5, L"five"));
    // The menu holds "zero", "one" and the submenu; "six" went into the submenu and does not count
    // here.
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    // Past the end by position appends.
    ASSERT_TRUE(InsertMenuW(menu, 0xFFFFFFFF, MF_BYPOSITION | MF_STRING, 9, L"nine"));
    EXPECT_EQ(GetMenuItemID(menu, 3), 9u);
    DestroyMenu(menu);
}
