/*
 * Works on Windows-style menu handles and shows them through Qt. Commands are enabled or checked
 * by searching a menu and its submenus, surplus separators can be removed, and a popup can be
 * lifted out of a menu resource. To track a popup, the handle's items are copied into a temporary
 * QMenu whose actions carry the command numbers, and the chosen number is returned.
 */
#include <corbel/kq_menu.h>

#include <corbel/running_mode.h>

#include <platform/resource.h>

#include <QAction>
#include <QMenu>
#include <QString>
#include <QWidget>

namespace {

// The first answer other than 0xFFFFFFFF of `change` on the menu, then on
// each of its submenus in position order.
template <class Change> UINT ByCommand(HMENU menu, UINT command, UINT flags, Change change)
{
    if (!menu)
        return 0xFFFFFFFF;
    // The search is by command number, so a stray MF_BYPOSITION is cleared; otherwise the number
    // would be taken as an index.
    const DWORD found = change(menu, command, flags & ~MF_BYPOSITION);
    if (found != 0xFFFFFFFF)
        return found;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        // GetMenuItemID gives 0xFFFFFFFF for an item that opens a submenu, and only those are
        // searched further.
        if (GetMenuItemID(menu, i) != 0xFFFFFFFF)
            continue;
        const UINT inner = ByCommand(GetSubMenu(menu, i), command, flags, change);
        if (inner != 0xFFFFFFFF)
            return inner;
    }
    return 0xFFFFFFFF;
}

} // namespace

UINT CKqMenu::_EnableMenuItemByCommand(CMenu* menu, UINT command, UINT flags)
{
    return menu ? ByCommand(menu->GetSafeHmenu(), command, flags, EnableMenuItem) : 0xFFFFFFFF;
}

UINT CKqMenu::_CheckMenuItemByCommand(CMenu* menu, UINT command, UINT flags)
{
    return menu ? ByCommand(menu->GetSafeHmenu(), command, flags, CheckMenuItem) : 0xFFFFFFFF;
}

void CKqMenu::RemoveExcessSeparators()
{
    const HMENU menu = GetSafeHmenu();
    // An item with command number 0 counts as a separator here, so a real command must not use 0.
    auto separator = [menu](int position) { return GetMenuItemID(menu, position) == 0; };
    while (::GetMenuItemCount(menu) > 0 && separator(0))
        RemoveMenu(menu, 0, MF_BYPOSITION);
    // After a removal the next item slides into place, so p moves on only when nothing was
    // removed. Once leading separators are gone, A, sep, sep, B, sep becomes A, sep, B, sep, and
    // the last loop removes the final one.
    for (int p = 1; p < ::GetMenuItemCount(menu);) {
        if (separator(p - 1) && separator(p))
            RemoveMenu(menu, static_cast<UINT>(p - 1), MF_BYPOSITION);
        else
            ++p;
    }
    while (::GetMenuItemCount(menu) > 0 && separator(::GetMenuItemCount(menu) - 1))
        RemoveMenu(menu, static_cast<UINT>(::GetMenuItemCount(menu) - 1), MF_BYPOSITION);
}

BOOL UICreatePopupMenu(HINSTANCE module, UINT number, int position, CKqMenu& menu)
{
    // A menu object that already holds a handle is refused, so its old handle is not lost.
    if (menu.GetSafeHmenu())
        return FALSE;
    const HMENU loaded = LoadMenuW(module, MAKEINTRESOURCEW(number));
    if (!loaded)
        return FALSE;
    const HMENU popup = GetSubMenu(loaded, position);
    if (!popup) {
        DestroyMenu(loaded);
        return FALSE;
    }
    // Taken out of the loaded menu first, so that destroying the rest leaves it whole.
    RemoveMenu(loaded, static_cast<UINT>(position), MF_BYPOSITION);
    DestroyMenu(loaded);
    // Once removed from the loaded menu the popup has no other owner, so it is destroyed if it
    // cannot be attached.
    if (!menu.Attach(popup)) {
        DestroyMenu(popup);
        return FALSE;
    }
    return TRUE;
}

void KQFillQMenu(HMENU menu, QMenu& into)
{
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        const UINT position = static_cast<UINT>(i);
        const UINT state = GetMenuState(menu, position, MF_BYPOSITION);
        const QString label = QString::fromStdWString(platform::MenuItemText(menu, position, MF_BYPOSITION));
        const bool enabled = !(state & (MF_GRAYED | MF_DISABLED));
        // This test has to come before the one for separators: for a submenu the high byte of the
        // state is its item count, and 8 items give 0x800, the same bit as MF_SEPARATOR.
        if (state & MF_POPUP) {
            QMenu* sub = into.addMenu(label);
            sub->setEnabled(enabled);
            KQFillQMenu(GetSubMenu(menu, i), *sub);
        } else if (state & MF_SEPARATOR) {
            into.addSeparator();
        } else {
            QAction* action = into.addAction(label);
            action->setData(GetMenuItemID(menu, i));
            action->setEnabled(enabled);
            if (state & MF_CHECKED) {
                // Qt ignores setChecked on an action that is not checkable, so the order matters.
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    }
}

UINT KQTrackPopupMenu(HMENU menu, const POINT& screen, QWidget* owner)
{
    // An empty menu, or a session where nobody can answer, gives 0, the same result as closing the
    // menu without a choice.
    if (!menu || ::GetMenuItemCount(menu) <= 0 || !KQUserCanAnswerDialogs())
        return 0;
    QMenu shown(owner);
    KQFillQMenu(menu, shown);
    const QAction* chosen = shown.exec(QPoint(screen.x, screen.y));
    // The chosen action belongs to the local menu, so its number is read before that menu is
    // destroyed on return.
    return chosen ? chosen->data().toUInt() : 0;
}
