// CPellomMenu: a popup menu built from a menu resource in which items whose
// text begins with "TITLE:" become disabled group titles, drawn bold on a
// grey band. The other items keep the toolkit's look.
#pragma once

#include <wickel/faces.h>

#include <platform/cstring.h>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPoint;

class CPellomMenu {
public:
    // Builds the popup from the first submenu of the menu resource `menuId`
    // (platform::RegisterMenuResource), looked up in `module`, then in the
    // library's own module.
    explicit CPellomMenu(UINT menuId, HINSTANCE module = nullptr);
    ~CPellomMenu();
    CPellomMenu(const CPellomMenu&) = delete;
    CPellomMenu& operator=(const CPellomMenu&) = delete;

    // FALSE when the resource or its first submenu is missing, or the
    // submenu has no items: the menu is then empty and never shown.
    BOOL IsLoaded() const { return m_bLoaded; }
    QMenu* Menu() const { return m_menu.get(); }
    // The titles without their prefix, in menu order.
    const std::vector<CString>& Titles() const { return m_titles; }
    int GetMenuItemCount() const;
    // An item's command id by position (a title's is its position); -1 past the end.
    int GetMenuItemID(int position) const;
    QAction* ActionAt(int position) const;
    // Shows the popup at a screen point and answers the chosen item's id;
    // 0 when nothing was chosen or the menu is empty.
    UINT TrackPopupMenu(const QPoint& at);
    // The size a title takes: check width + text width + 8 by 18.
    SIZE MeasureTitle(const CString& title) const;

private:
    std::unique_ptr<QMenu> m_menu;
    std::vector<CString> m_titles;
    BOOL m_bLoaded = FALSE;
};
