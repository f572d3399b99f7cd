// A popup menu of the files of a folder tree (the presets below a preset
// folder, for example) that gives back the path the user picked. The caller
// decides which files appear and what their items read.
#pragma once

#include <corbel/ro_string.h>

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <map>
#include <string>

class QMenu;
class QPoint;
class QWidget;

class CKQFileMenu {
public:
    // TRUE when the file belongs in the menu.
    using KeepFileFunc = BOOL (*)(const wchar_t* path);
    // Writes the item's text (at most capacity characters with the
    // terminator) and answers TRUE when it did.
    using GetMenuStringFunc = BOOL (*)(const wchar_t* path, wchar_t* text, UINT capacity);

    static constexpr UINT kFirstCommand = 20000;
    // Every this many items start a new column.
    static constexpr int kItemsPerColumn = 50;
    // The property an item carries when it starts a new column.
    static constexpr const char* kColumnBreakProperty = "menuBarBreak";

    CKQFileMenu();
    CKQFileMenu(const CKQFileMenu& other);
    CKQFileMenu& operator=(const CKQFileMenu& other);
    virtual ~CKQFileMenu();

    void SetRoot(const wchar_t* folder);
    // With TRUE, sub-folders become sub-menus placed above the files.
    void SetRecursive(BOOL recursive);
    void SetKeepFileMenuFunc(KeepFileFunc keep);
    void SetGetMenuStringFunc(GetMenuStringFunc text);

    // Shows the menu at `point` (screen coordinates): S_OK when a file was
    // picked, S_FALSE when the menu was dismissed (the selection is emptied);
    // E_UNEXPECTED without both callbacks or a root.
    HRESULT DoPopupMenu(const QPoint& point, QWidget* owner);
    // The picked path: E_POINTER for a null buffer, E_FAIL when there is none
    // or it does not fit with its terminator.
    HRESULT GetUserSelection(wchar_t* buffer, UINT capacity) const;

protected:
    // Adds the entries of `folder` whose names do not begin with '.';
    // E_UNEXPECTED without both callbacks, E_HANDLE for a null menu. A folder
    // that cannot be listed adds nothing.
    HRESULT BuildFileMenu(QMenu* menu, const wchar_t* folder, BOOL recursive);

private:
    std::wstring m_root;
    std::wstring m_selection;
    BOOL m_recursive = FALSE;
    KeepFileFunc m_keep = nullptr;
    GetMenuStringFunc m_text = nullptr;
    UINT m_nextCommand = kFirstCommand;
    std::map<UINT, CKQROString> m_commands;
};
