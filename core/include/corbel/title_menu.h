// A popup menu that can carry title rows: disabled, drawn in bold on a grey
// band, naming the group of commands below them.
#pragma once

#include <platform/wintypes.h>

#include <memory>

class QMenu;

class CKQMenu {
public:
    // Needs the GUI program's application object, as every menu does.
    CKQMenu();
    ~CKQMenu();
    CKQMenu(const CKQMenu&) = delete;
    CKQMenu& operator=(const CKQMenu&) = delete;

    // Inserts a title row before the item at `position` (at the end when past
    // the last); the menu keeps its own copy of the text. FALSE for a null title.
    BOOL InsertTitle(UINT position, const wchar_t* title);
    // The menu the rows live in, for adding commands and showing it.
    QMenu* GetMenu() const;

    // A title row is as wide as the check-mark column plus the text plus 8
    // pixels, and 18 pixels high.
    static constexpr int kTitleHeight = 18;
    static constexpr int kTitlePadding = 8;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
