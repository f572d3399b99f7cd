// Cascading popup menus built from data: CSubMenu is a tree of entries grown
// with duplicate merging and sorted insertion and then simplified;
// CPopupMenuWrapper is the popup menu that shows it and owns its cascading
// sub-menus by identifier.
#pragma once

#include <platform/wintypes.h>

#include <QRect>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

// Flags of CPopupMenuWrapper::Display.
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

class CPopupMenuWrapper;

class CSubMenu {
public:
    CSubMenu() = default;
    // Keeps the low 16 bits of the identifier.
    CSubMenu(const std::wstring& text, ULONG identifier, BOOL enabled);
    ~CSubMenu();
    CSubMenu(const CSubMenu&) = delete;
    CSubMenu& operator=(const CSubMenu&) = delete;

    // Equal identifiers and equal texts.
    bool operator==(const CSubMenu& other) const;

    const std::vector<CSubMenu*>& GetList() const { return m_children; }
    const std::wstring& GetText() const { return m_text; }
    WORD GetIdentifier() const { return m_identifier; }
    BOOL IsEnabled() const { return m_enabled; }
    void Enable() { m_enabled = TRUE; }
    void Disable() { m_enabled = FALSE; }

    // Both take the entry over. A child equal to it already there is
    // returned and the entry destroyed; otherwise the entry is added (at the
    // end, or after the last child whose caption sorts before it) and returned.
    CSubMenu* AddSubMenu(CSubMenu* entry);
    CSubMenu* AddAndSortSubMenu(CSubMenu* entry);
    // Collapses single-child levels: a group holding one item becomes that
    // item under the group's caption.
    void Optimize();
    // Adds this entry to the menu: an item for a leaf, a cascading sub-menu otherwise.
    void Traverse(CPopupMenuWrapper* menu);

private:
    // The child equal to the entry, the entry then destroyed; null when there is none.
    CSubMenu* TakeDuplicate(CSubMenu* entry);
    // Whether caption a sorts after caption b: by the numbers before their
    // first ":" when both have a non-zero one, else by text.
    static bool AddStringBefore(const std::wstring& a, const std::wstring& b);

    std::vector<CSubMenu*> m_children; // owned
    std::wstring m_text;
    WORD m_identifier = 0;
    BOOL m_enabled = TRUE;
};

class CPopupMenuWrapper {
public:
    CPopupMenuWrapper();
    ~CPopupMenuWrapper();
    CPopupMenuWrapper(const CPopupMenuWrapper&) = delete;
    CPopupMenuWrapper& operator=(const CPopupMenuWrapper&) = delete;

    // Appends an item, greyed when not enabled; TRUE when added.
    BOOL Add(const std::wstring& text, ULONG identifier, BOOL enabled);
    // The sub-menu made under the identifier, made and appended now when there is none.
    CPopupMenuWrapper* AddAndReturnSubMenu(const std::wstring& text, ULONG identifier);
    QMenu* GetMenuHandle() const;
    // Shows the menu at (x, y) in the owner's coordinates (the screen's
    // without an owner) and waits for the choice. With TPM_RETURNCMD the
    // chosen identifier, else 1 for a choice; 0 when nothing was chosen.
    UINT Display(UINT flags, int x, int y, QWidget* owner, const QRect* rect = nullptr);

private:
    std::unique_ptr<QMenu> m_menu;
    std::map<WORD, std::unique_ptr<CPopupMenuWrapper>> m_subMenus;
};
