// The menu class of the modules' user interfaces: an MFC-style menu that
// destroys the menu it holds when it goes.
#pragma once

#include <platform/gdi_text.h>
#include <platform/menu.h>

class QMenu;
class QWidget;

class CKqMenu : public CMenu {
public:
    CKqMenu() = default;
    ~CKqMenu() override { DestroyMenu(); }

    // Enable or check the item of the command wherever it sits in the menu
    // tree: the item's previous state, 0xFFFFFFFF when no item has the command.
    UINT EnableMenuItemByCommand(UINT command, UINT flags) { return _EnableMenuItemByCommand(this, command, flags); }
    UINT CheckMenuItemByCommand(UINT command, UINT flags) { return _CheckMenuItemByCommand(this, command, flags); }
    // Drops leading, trailing and doubled separators.
    void RemoveExcessSeparators();

private:
    static UINT _EnableMenuItemByCommand(CMenu* menu, UINT command, UINT flags);
    static UINT _CheckMenuItemByCommand(CMenu* menu, UINT command, UINT flags);
};

// Loads menu resource `number` of `module` and attaches its submenu at `position` to `menu`,
// which must hold none: 1 when it was attached, 0 otherwise (nothing is kept then).
BOOL UICreatePopupMenu(HINSTANCE module, UINT number, int position, CKqMenu& menu);

// The items of a menu as the actions and submenus of a Qt menu: texts, separators, grey and
// check states. Each action's data is its command.
void KQFillQMenu(HMENU menu, QMenu& into);
// Shows the menu at the screen point for the user to choose from; the chosen command, 0 when
// none was chosen or no user can answer (nothing is shown then).
UINT KQTrackPopupMenu(HMENU menu, const POINT& screen, QWidget* owner);
