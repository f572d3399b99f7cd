#include "corbel/file_menu.h"

#include "paths/folder_entries.h"
#include "text_format.h"

#include <platform/file.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPoint>

#include <memory>
#include <vector>

namespace {

constexpr UINT kEmptyFolderText = 590;

// The application's wait cursor for one scope.
class WaitCursor {
public:
    WaitCursor()
    {
        if (qApp)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qApp)
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CKQFileMenu::CKQFileMenu() = default;
CKQFileMenu::CKQFileMenu(const CKQFileMenu& other) = default;
CKQFileMenu& CKQFileMenu::operator=(const CKQFileMenu& other) = default;
CKQFileMenu::~CKQFileMenu() = default;

void CKQFileMenu::SetRoot(const wchar_t* folder)
{
    m_root = folder ? folder : L"";
}
void CKQFileMenu::SetRecursive(BOOL recursive)
{
    m_recursive = recursive;
}
void CKQFileMenu::SetKeepFileMenuFunc(KeepFileFunc keep)
{
    m_keep = keep;
}
void CKQFileMenu::SetGetMenuStringFunc(GetMenuStringFunc text)
{
    m_text = text;
}

HRESULT CKQFileMenu::BuildFileMenu(QMenu* menu, const wchar_t* folder, BOOL recursive)
{
    if (!m_keep || !m_text)
        return E_UNEXPECTED;
    if (!menu)
        return E_HANDLE;
    std::vector<corbel::paths::FolderEntry> entries;
    if (folder && corbel::paths::ListFolderEntries(std::wstring(folder).substr(0, MAX_PATH - 1), entries)) {
        int subMenus = 0;
        for (const auto& entry : entries) {
            if (entry.name.empty() || entry.name[0] == L'.')
                continue;
            const std::wstring path = platform::JoinPath(folder, entry.name);
            if (path.size() >= MAX_PATH)
                continue;
            if (recursive && entry.folder) {
                auto sub = std::make_unique<QMenu>(QString::fromStdWString(entry.name), menu);
                const HRESULT hr = BuildFileMenu(sub.get(), path.c_str(), TRUE);
                if (FAILED(hr))
                    return hr;
                if (!sub->actions().isEmpty()) {
                    const auto actions = menu->actions();
                    QAction* before = subMenus < actions.size() ? actions[subMenus] : nullptr;
                    menu->insertMenu(before, sub.release());
                    ++subMenus;
                }
                continue;
            }
            wchar_t text[MAX_PATH] = {};
            if (!m_keep(path.c_str()) || !m_text(path.c_str(), text, MAX_PATH))
                continue;
            text[MAX_PATH - 1] = L'\0';
            QAction* item = menu->addAction(QString::fromWCharArray(text));
            item->setData(m_nextCommand);
            m_commands[m_nextCommand] = CKQROString(path.c_str());
            ++m_nextCommand;
        }
    }
    const auto actions = menu->actions();
    for (int i = kItemsPerColumn; i < actions.size(); i += kItemsPerColumn)
        actions[i]->setProperty(kColumnBreakProperty, true);
    return S_OK;
}

HRESULT CKQFileMenu::DoPopupMenu(const QPoint& point, QWidget* owner)
{
    if (!m_keep || !m_text || m_root.empty())
        return E_UNEXPECTED;
    WaitCursor wait;
    QMenu menu(owner);
    m_commands.clear();
    m_nextCommand = kFirstCommand;
    HRESULT hr = BuildFileMenu(&menu, m_root.c_str(), m_recursive);
    if (SUCCEEDED(hr)) {
        if (menu.actions().isEmpty()) {
            QAction* none = menu.addAction(QString::fromStdWString(corbel::detail::CorbelString(kEmptyFolderText)));
            none->setData(0u);
            none->setEnabled(false);
        }
        // Items of sub-menus report through the top menu's signal too.
        QAction* chosen = nullptr;
        QObject::connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction* action) { chosen = action; });
        if (QAction* returned = menu.exec(point))
            chosen = returned;
        const UINT command = chosen ? chosen->data().toUInt() : 0;
        const auto found = m_commands.find(command);
        if (command && found != m_commands.end()) {
            m_selection = static_cast<const wchar_t*>(found->second);
            hr = S_OK;
        } else {
            m_selection.clear();
            hr = S_FALSE;
        }
    }
    m_commands.clear();
    m_nextCommand = kFirstCommand;
    return hr;
}

HRESULT CKQFileMenu::GetUserSelection(wchar_t* buffer, UINT capacity) const
{
    if (!buffer)
        return E_POINTER;
    if (m_selection.empty() || m_selection.size() >= capacity)
        return E_FAIL;
    std::wmemcpy(buffer, m_selection.c_str(), m_selection.size() + 1);
    return S_OK;
}
