// The insert menu of the expression editor: the caller's inputs, then the
// language's vocabulary by category, and Help.
#pragma once

#include <platform/com.h>

#include <string>
#include <vector>

class QMenu;

namespace dovrik {

// Command identifiers of the menu.
constexpr int KQINSERTMENU_HELP = 999;
constexpr int KQINSERTMENU_FIRST_INPUT = 1000;
constexpr int KQINSERTMENU_FIRST_ITEM = 10000;

// The process-wide menu, built on first use, with its "Input" submenu
// refilled from `entries`. Used from the user-interface thread only.
QMenu* KQExpressionInsertMenu(const std::vector<std::wstring>& entries);

// What a chosen command inserts: E_FAIL for none (0), S_FALSE after opening
// the help for Help, else S_OK with the entry's text, or the vocabulary row's
// name (Control held) or template.
HRESULT KQExpressionInsertMenuText(int command, bool control, const std::vector<std::wstring>& entries,
                                   std::wstring* text);

// Shows the menu at the screen point and answers as KQExpressionInsertMenuText.
HRESULT KQShowExpressionInsertMenu(HWND window, int x, int y, const std::vector<std::wstring>& entries,
                                   std::wstring* text);

} // namespace dovrik
