/*
 * Exercises CKqMenu and UICreatePopupMenu against live menu handles. The tests build a menu by
 * appending items or from rows registered under a module handle, change it through the by-command
 * calls or the separator cleanup, and read it back by position. The by-command calls report the
 * state an item had before, so successive calls check each other. A menu resource has to be
 * registered before a popup is asked for and is taken away again by its module handle.
 */
#include <corbel/kq_menu.h>

#include <platform/resource.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Lists the top level only, without entering popups. An id of 0 marks a separator, shown as "-".
// GetMenuItemID gives -1 for a popup, so a popup keeps its text.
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

    // Item 20 starts grayed, so the first call returns MF_GRAYED and the second returns the
    // MF_ENABLED that the first one set. The id exists only in the submenu, so the search has to
    // descend.
    EXPECT_EQ(menu.EnableMenuItemByCommand(20, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(menu.EnableMenuItemByCommand(20, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(menu.CheckMenuItemByCommand(10, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.CheckMenuItemByCommand(10, MF_UNCHECKED), MF_CHECKED);
    // An id found nowhere gives -1 as a UINT, which cannot be mistaken for MF_ENABLED or
    // MF_UNCHECKED, both 0.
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
    // Six items, "- A - - B -", shrink to three: the outer separators go and the inner pair
    // becomes one.
    menu.RemoveExcessSeparators();
    EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"A", L"-", L"B"}));

    CKqMenu onlySeparators;
    ASSERT_TRUE(onlySeparators.CreatePopupMenu());
    onlySeparators.AppendMenu(MF_SEPARATOR);
    onlySeparators.AppendMenu(MF_SEPARATOR);
    onlySeparators.RemoveExcessSeparators();
    EXPECT_EQ(onlySeparators.GetMenuItemCount(), 0u);
}

TEST(KqMenu, APopupComesFromAModulesMenuResource)
{
    int moduleMark = 0;
    const HINSTANCE module = &moduleMark;
    // The rows form a flattened tree: MF_POPUP opens a level and MF_END marks the last row of one.
    // Display is nested in View, so the top level holds just View at 0 and Other at 1.
    const platform::MenuResourceItem rows[] = {
        {MF_POPUP, 0, L"View"},
        {0, 101, L"Zoom In"},
        {MF_SEPARATOR, 0, L""},
        {MF_GRAYED, 102, L"Fit"},
        {MF_POPUP | MF_END, 0, L"Display"},
        {MF_CHECKED | MF_END, 201, L"Alpha"},
        {MF_POPUP | MF_END, 0, L"Other"},
        {MF_END, 301, L"Nothing"},
    };
    platform::RegisterMenuResource(module, 133, rows, std::size(rows));
    // No MF_END closes the top level: a damaged resource.
    const platform::MenuResourceItem open[] = {{MF_POPUP, 0, L"View"}, {MF_END, 1, L"One"}};
    platform::RegisterMenuResource(module, 134, open, std::size(open));

    CKqMenu menu;
    ASSERT_TRUE(UICreatePopupMenu(module, 133, 0, menu));
    EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"Zoom In", L"-", L"Fit", L"Display"}));
    EXPECT_EQ(menu.EnableMenuItemByCommand(102, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(menu.CheckMenuItemByCommand(201, MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(menu.EnableMenuItemByCommand(301, MF_ENABLED), 0xFFFFFFFFu); // the other popup is not kept
    // A menu that already holds one is left alone.
    EXPECT_FALSE(UICreatePopupMenu(module, 133, 1, menu));
    EXPECT_EQ(menu.GetMenuItemCount(), 4u);

    struct Refused {
        UINT number;
        int position;
    };
    // Resource 133 has popups at 0 and 1, so 2 and -1 are out of range, and 999 was never
    // registered. After a refusal the menu must still have no handle.
    for (const Refused r : {Refused{133, 2}, Refused{133, -1}, Refused{134, 0}, Refused{999, 0}}) {
        CKqMenu other;
        EXPECT_FALSE(UICreatePopupMenu(module, r.number, r.position, other)) << r.number << " " << r.position;
        EXPECT_EQ(other.GetSafeHmenu(), nullptr);
    }
    platform::UnregisterMenuResources(module);
    CKqMenu gone;
    EXPECT_FALSE(UICreatePopupMenu(module, 133, 0, gone));
}

} // namespace
