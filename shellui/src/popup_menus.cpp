/*
 * Builds popup menus in two stages: a tree of entries that can be sorted, kept free of duplicates
 * and flattened, then Qt menus made from it. A tree node owns its children and deletes them.
 * Optimize, if wanted, belongs before Traverse, which hands captions, identifiers and states to
 * the menu wrapper as they stand at that moment. Display shows the finished menu and reports the
 * choice.
 */
#include <tamsk/popup_menus.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <cwchar>

CSubMenu::CSubMenu(const std::wstring& text, ULONG identifier, BOOL enabled)
    : m_text(text), m_identifier(static_cast<WORD>(identifier & 0xFFFF)), m_enabled(enabled)
{
}

CSubMenu::~CSubMenu()
{
    for (CSubMenu* child : m_children)
        delete child;
}

bool CSubMenu::operator==(const CSubMenu& other) const
{
    return m_identifier == other.m_identifier && m_text == other.m_text;
}

// On a match the new entry is deleted, so callers of the add methods must go on with the returned
// pointer, not the one they passed in. The enabled state plays no part in the match.
CSubMenu* CSubMenu::TakeDuplicate(CSubMenu* entry)
{
    for (CSubMenu* child : m_children) {
        if (*child == *entry) {
            delete entry;
            return child;
        }
    }
    return nullptr;
}

CSubMenu* CSubMenu::AddSubMenu(CSubMenu* entry)
{
    if (!entry)
        return nullptr;
    if (CSubMenu* existing = TakeDuplicate(entry))
        return existing;
    m_children.push_back(entry);
    return entry;
}

// Tells whether b sorts before a. Two captions with a colon compare by leading number, so "16:9"
// comes after "4:3", which text order would reverse. If either number is 0 or missing, text order
// decides.
bool CSubMenu::AddStringBefore(const std::wstring& a, const std::wstring& b)
{
    const auto ca = a.find(L':');
    const auto cb = b.find(L':');
    if (ca != std::wstring::npos && cb != std::wstring::npos) {
        const long na = std::wcstol(a.c_str(), nullptr, 10);
        const long nb = std::wcstol(b.c_str(), nullptr, 10);
        if (na != 0 && nb != 0)
            return na > nb;
    }
    return a.compare(b) > 0;
}

CSubMenu* CSubMenu::AddAndSortSubMenu(CSubMenu* entry)
{
    if (!entry)
        return nullptr;
    if (CSubMenu* existing = TakeDuplicate(entry))
        return existing;
    // After the last child that sorts before the entry, so before any equal caption.
    std::size_t at = 0;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (AddStringBefore(entry->m_text, m_children[i]->m_text))
            at = i + 1;
    }
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(at), entry);
    return entry;
}

// Collapses levels that hold a single child. The node keeps its own caption; when the chain ends
// in a leaf, the node becomes an entry with that leaf's identifier.
void CSubMenu::Optimize()
{
    while (m_children.size() == 1) {
        CSubMenu* only = m_children.front();
        m_children.clear();
        if (only->m_children.empty()) {
            m_identifier = only->m_identifier;
            delete only;
            return;
        }
        m_children = std::move(only->m_children);
        // The destructor deletes children, so this list must be empty before the node goes, or the
        // entries just taken over would die with it.
        only->m_children.clear();
        delete only;
    }
    for (CSubMenu* child : m_children)
        child->Optimize();
}

void CSubMenu::Traverse(CPopupMenuWrapper* menu)
{
    if (!menu)
        return;
    if (m_children.empty()) {
        menu->Add(m_text, m_identifier, m_enabled);
        return;
    }
    CPopupMenuWrapper* sub = menu->AddAndReturnSubMenu(m_text, m_identifier);
    for (CSubMenu* child : m_children)
        child->Traverse(sub);
}

CPopupMenuWrapper::CPopupMenuWrapper() : m_menu(std::make_unique<QMenu>()) {}

CPopupMenuWrapper::~CPopupMenuWrapper()
{
    // Sub-menus first: each removes its entry from this menu as it goes.
    m_subMenus.clear();
    m_menu.reset();
}

BOOL CPopupMenuWrapper::Add(const std::wstring& text, ULONG identifier, BOOL enabled)
{
    QAction* action = m_menu->addAction(QString::fromStdWString(text));
    if (!action)
        return FALSE;
    action->setData(static_cast<uint>(identifier));
    action->setEnabled(enabled != FALSE);
    return TRUE;
}

CPopupMenuWrapper* CPopupMenuWrapper::AddAndReturnSubMenu(const std::wstring& text, ULONG identifier)
{
    // Sub-menus are keyed by the low 16 bits: 0x12345 and 0x2345 share one wrapper, which keeps
    // its first title.
    const auto key = static_cast<WORD>(identifier & 0xFFFF);
    auto it = m_subMenus.find(key);
    if (it != m_subMenus.end())
        return it->second.get();
    auto sub = std::make_unique<CPopupMenuWrapper>();
    sub->m_menu->setTitle(QString::fromStdWString(text));
    m_menu->addMenu(sub->m_menu.get());
    CPopupMenuWrapper* result = sub.get();
    m_subMenus.emplace(key, std::move(sub));
    return result;
}

QMenu* CPopupMenuWrapper::GetMenuHandle() const
{
    return m_menu.get();
}

UINT CPopupMenuWrapper::Display(UINT flags, int x, int y, QWidget* owner, const QRect*)
{
    const QPoint at = owner ? owner->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    QAction* chosen = m_menu->exec(at);
    // 0 means dismissed; with TPM_RETURNCMD, choosing an entry whose identifier is 0 gives the
    // same result.
    if (!chosen)
        return 0;
    if (flags & TPM_RETURNCMD)
        return chosen->data().toUInt();
    return 1;
}
