// The menu class of the modules' user interfaces: an MFC-style menu that
// destroys the menu it holds when it goes.
#pragma once

#include <platform/menu.h>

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
