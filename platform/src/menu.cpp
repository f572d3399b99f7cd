#include "platform/menu.h"

#include <cstddef>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0; // the submenu's handle for MF_POPUP
    std::wstring text;
};

struct Menu {
    std::vector<MenuItem> items;
};

struct Menus {
    std::mutex lock;
    std::unordered_map<const void*, std::unique_ptr<Menu>> live;
};

Menus& menus()
{
    static Menus* m = new Menus; // outlives every static that destroys a menu
    return *m;
}

Menu* find(Menus& m, HMENU handle)
{
    const auto it = m.live.find(handle);
    return it == m.live.end() ? nullptr : it->second.get();
}

// The item named by command anywhere below `menu`, or by position in it.
MenuItem* findItem(Menus& m, HMENU handle, UINT item, UINT flags)
{
    Menu* menu = find(m, handle);
    if (!menu)
        return nullptr;
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (MenuItem& entry : menu->items) {
        if (entry.flags & MF_POPUP) {
            if (MenuItem* inner = findItem(m, reinterpret_cast<HMENU>(entry.id), item, flags))
                return inner;
        } else if (!(entry.flags & MF_SEPARATOR) && entry.id == item) {
            return &entry;
        }
    }
    return nullptr;
}

void destroy(Menus& m, HMENU handle)
{
    Menu* menu = find(m, handle);
    if (!menu)
        return;
    for (const MenuItem& entry : menu->items) {
        if (entry.flags & MF_POPUP)
            destroy(m, reinterpret_cast<HMENU>(entry.id));
    }
    m.live.erase(handle);
}

} // namespace

namespace {

// Sets the item's bits of `mask` to those of `flags`; answers the old ones.
DWORD ChangeState(HMENU handle, UINT item, UINT flags, UINT mask)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    MenuItem* entry = findItem(m, handle, item, flags);
    if (!entry)
        return 0xFFFFFFFF;
    const DWORD previous = entry->flags & mask;
    entry->flags = (entry->flags & ~mask) | (flags & mask);
    return previous;
}

} // namespace

DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    return ChangeState(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    return ChangeState(menu, item, flags, MF_CHECKED);
}

UINT GetMenuItemID(HMENU handle, int position)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    MenuItem* entry = position < 0 ? nullptr : findItem(m, handle, static_cast<UINT>(position), MF_BYPOSITION);
    if (!entry || (entry->flags & MF_POPUP))
        return 0xFFFFFFFF;
    return entry->flags & MF_SEPARATOR ? 0 : static_cast<UINT>(entry->id);
}

UINT GetMenuState(HMENU handle, UINT item, UINT flags)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    const MenuItem* entry = findItem(m, handle, item, flags);
    return entry ? entry->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR) : 0xFFFFFFFF;
}

HMENU GetSubMenu(HMENU handle, int position)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    MenuItem* entry = position < 0 ? nullptr : findItem(m, handle, static_cast<UINT>(position), MF_BYPOSITION);
    return entry && (entry->flags & MF_POPUP) ? reinterpret_cast<HMENU>(entry->id) : nullptr;
}

BOOL RemoveMenu(HMENU handle, UINT item, UINT flags)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* menu = find(m, handle);
    if (!menu || !(flags & MF_BYPOSITION) || item >= menu->items.size())
        return FALSE;
    menu->items.erase(menu->items.begin() + item);
    return TRUE;
}

HMENU CreatePopupMenu()
{
    auto menu = std::make_unique<Menu>();
    const HMENU handle = reinterpret_cast<HMENU>(menu.get());
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    m.live.emplace(handle, std::move(menu));
    return handle;
}

BOOL DestroyMenu(HMENU menu)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    if (!find(m, menu))
        return FALSE;
    destroy(m, menu);
    return TRUE;
}

BOOL AppendMenuW(HMENU handle, UINT flags, UINT_PTR item, const wchar_t* text)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* menu = find(m, handle);
    if (!menu || ((flags & MF_POPUP) && !find(m, reinterpret_cast<HMENU>(item))))
        return FALSE;
    menu->items.push_back(
        {flags & (MF_POPUP | MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED), item, text ? text : L""});
    return TRUE;
}

namespace {

// Inserts before the item named by command anywhere below `menu`; TRUE once done.
bool insertBefore(Menus& m, HMENU handle, UINT command, const MenuItem& entry)
{
    Menu* menu = find(m, handle);
    if (!menu)
        return false;
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& at = menu->items[i];
        if (at.flags & MF_POPUP) {
            if (insertBefore(m, reinterpret_cast<HMENU>(at.id), command, entry))
                return true;
        } else if (!(at.flags & MF_SEPARATOR) && at.id == command) {
            menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(i), entry);
            return true;
        }
    }
    return false;
}

} // namespace

BOOL InsertMenuW(HMENU handle, UINT position, UINT flags, UINT_PTR item, const wchar_t* text)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* menu = find(m, handle);
    if (!menu || ((flags & MF_POPUP) && !find(m, reinterpret_cast<HMENU>(item))))
        return FALSE;
    const MenuItem entry{flags & (MF_POPUP | MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED), item,
                         text ? text : L""};
    if (!(flags & MF_BYPOSITION))
        return insertBefore(m, handle, position, entry) ? TRUE : FALSE;
    if (position >= menu->items.size())
        menu->items.push_back(entry);
    else
        menu->items.insert(menu->items.begin() + position, entry);
    return TRUE;
}

BOOL ModifyMenuW(HMENU handle, UINT position, UINT flags, UINT_PTR newItem, const wchar_t* text)
{
    if (flags & (MF_POPUP | MF_SEPARATOR))
        return FALSE; // only text items are rewritten here
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    MenuItem* item = findItem(m, handle, position, flags);
    if (!item || (item->flags & MF_POPUP))
        return FALSE;
    item->flags = 0;
    item->id = newItem;
    item->text = text ? text : L"";
    return TRUE;
}

int GetMenuStringW(HMENU handle, UINT item, wchar_t* buffer, int size, UINT flags)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    if (buffer && size > 0)
        buffer[0] = L'\0';
    const MenuItem* entry = findItem(m, handle, item, flags);
    if (!entry)
        return 0;
    if (!buffer)
        return static_cast<int>(entry->text.size());
    if (size <= 0)
        return 0;
    const std::size_t n = entry->text.size() < static_cast<std::size_t>(size - 1) ? entry->text.size()
                                                                                  : static_cast<std::size_t>(size - 1);
    std::wmemcpy(buffer, entry->text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

int GetMenuItemCount(HMENU handle)
{
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    const Menu* menu = find(m, handle);
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

BOOL CMenu::CreatePopupMenu()
{
    if (m_hMenu)
        return FALSE;
    m_hMenu = ::CreatePopupMenu();
    return m_hMenu ? TRUE : FALSE;
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    const BOOL done = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return done;
}

BOOL CMenu::Attach(HMENU menu)
{
    if (m_hMenu || !menu || ::GetMenuItemCount(menu) < 0)
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    const HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR item, const wchar_t* text)
{
    return AppendMenuW(m_hMenu, flags, item, text);
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR newItem, const wchar_t* text)
{
    return ModifyMenuW(m_hMenu, position, flags, newItem, text);
}

std::wstring platform::MenuItemText(HMENU menu, UINT item, UINT flags)
{
    const int length = GetMenuStringW(menu, item, nullptr, 0, flags);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    buffer.resize(static_cast<std::size_t>(GetMenuStringW(menu, item, buffer.data(), length + 1, flags)));
    return buffer;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    std::wstring buffer = platform::MenuItemText(m_hMenu, item, flags);
    const int copied = static_cast<int>(buffer.size());
    text = CString(std::move(buffer));
    return copied;
}

UINT CMenu::GetMenuItemCount() const
{
    const int count = ::GetMenuItemCount(m_hMenu);
    return count < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(count);
}
