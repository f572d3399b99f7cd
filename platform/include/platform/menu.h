// Menus as Win32 and MFC callers hold them: a handle to a list of items,
// each a command id with its text (or a separator, or a submenu), addressed
// by command anywhere in the tree or by position. The items live in memory;
// showing a menu is the user interface's business, not this stand-in's.
//
// Handles are checked against the live menus: a stale handle fails the call.
#pragma once

#include "platform/cstring.h"
#include "platform/wintypes.h"

#include <string>

struct HMENU__;
using HMENU = HMENU__*;

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
// In a menu resource: the last item of its level.
constexpr UINT MF_END = 0x0080;

HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
// With MF_POPUP, `item` is a submenu handle that the menu then owns.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, const wchar_t* text);
// Inserts before the item at `position` (MF_BYPOSITION; past the end appends)
// or before the item with command `position` anywhere in the tree; FALSE when
// there is no such item. With MF_POPUP the menu then owns the submenu `item`.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, const wchar_t* text);
// Replaces the item's text and id (MF_STRING); FALSE when there is no such item.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, const wchar_t* text);
// Copies at most `size` - 1 characters and a terminator; answers the
// characters copied (0 when there is no such item). With a null buffer,
// answers the text's length.
int GetMenuStringW(HMENU menu, UINT item, wchar_t* buffer, int size, UINT flags);
int GetMenuItemCount(HMENU menu);
// The item's previous grey and disabled (or checked) state, 0xFFFFFFFF when
// there is no such item; by command the search covers the submenus.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The item's MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP and MF_SEPARATOR bits; 0xFFFFFFFF when
// there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The command of the item at the position: 0xFFFFFFFF for a submenu or no
// item, 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
// The submenu at the position; null when that item is none.
HMENU GetSubMenu(HMENU menu, int position);
// Takes the item out without destroying its submenu.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
namespace platform {
// The whole text of the item ("" when there is no such item).
std::wstring MenuItemText(HMENU menu, UINT item, UINT flags);
} // namespace platform
// A new menu, which the caller destroys, made from menu resource `name` (a number only) of
// `module` (see platform::RegisterMenuResource). Null when there is none or it is malformed.
HMENU LoadMenuW(HINSTANCE module, LPCWSTR name);

// The MFC wrapper of a menu handle. It does not destroy its menu; classes
// that own one do so in their destructor.
class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    // Takes a live menu over; FALSE when this one already holds a menu.
    BOOL Attach(HMENU menu);
    // Lets the menu go without destroying it.
    HMENU Detach();
    BOOL AppendMenu(UINT flags, UINT_PTR item = 0, const wchar_t* text = nullptr);
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR newItem = 0, const wchar_t* text = nullptr);
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    UINT GetMenuItemCount() const;
    HMENU GetSafeHmenu() const { return m_hMenu; }

    HMENU m_hMenu = nullptr;
};
