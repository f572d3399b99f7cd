/*
 * Offers the expression vocabulary and the caller's inputs in one popup menu and turns the chosen
 * item into text. The menu is built once and kept, while its input submenu is refilled on each
 * request. Items carry only a number, which is resolved through the caller's entries or the row
 * list filled during the build, so the entries must be the same when showing and resolving.
 */
#include "expressions/insert_menu.h"

#include "expressions/expression_vocabulary.h"

#include <corbel/os_access_helper.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <map>

namespace dovrik {

namespace {

// The rows behind the item identifiers, in the order they were numbered.
std::vector<const KQExpressionVocabularyRow*>& menuRows()
{
    static std::vector<const KQExpressionVocabularyRow*> rows;
    return rows;
}

// The menu lives with the application: it goes when the application does.
QPointer<QMenu>& menuSlot()
{
    static QPointer<QMenu> menu;
    return menu;
}

void dropMenu()
{
    delete menuSlot().data();
    menuSlot() = nullptr;
    menuRows().clear();
}

QString itemText(const KQExpressionVocabularyRow& row)
{
    std::wstring label = row.label;
    // Stepping by 4 skips the ampersands just written; otherwise the search would find them again
    // and never end. The label keeps its single ampersands as access keys.
    std::wstring name = row.name;
    // "&&" would read as one escaped ampersand in a menu.
    for (std::size_t at = 0; (at = name.find(L"&&", at)) != std::wstring::npos; at += 4)
        name.replace(at, 2, L"&&&&");
    return QString::fromStdWString(label + L"\t(" + name + L")");
}

QMenu* build()
{
    auto* menu = new QMenu();
    // The menu may have been destroyed and is now built anew; rows left from before would shift
    // the numbering.
    menuRows().clear();
    // Widgets must not outlive the application object, so the menu is deleted during its shutdown.
    qAddPostRoutine(dropMenu);
    // Has to remain the first action, because KQExpressionInsertMenu finds this submenu by
    // position.
    menu->addMenu(QStringLiteral("Input"));
    menu->addSeparator();
    std::map<std::wstring, QMenu*> categories;
    int id = KQINSERTMENU_FIRST_ITEM;
    const KQExpressionVocabularyTable* tables[] = {&KQExpressionConstants(), &KQExpressionOperators(),
                                                   &KQExpressionFunctions(), &KQExpressionStringFunctions(),
                                                   &KQExpressionModifiers(), &KQExpressionDeclarations()};
    for (const KQExpressionVocabularyTable* table : tables) {
        for (unsigned i = 0; i < table->count; ++i) {
            const KQExpressionVocabularyRow& row = table->rows[i];
            QMenu*& category = categories[row.category];
            if (!category)
                category = menu->addMenu(QString::fromStdWString(row.category));
            QAction* action = category->addAction(itemText(row));
            // The number and the row list advance together: after the 9 constants, Plus gets
            // KQINSERTMENU_FIRST_ITEM + 9 and is menuRows()[9].
            action->setData(id++);
            menuRows().push_back(&row);
        }
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Help"))->setData(KQINSERTMENU_HELP);
    menuSlot() = menu;
    return menu;
}

} // namespace

QMenu* KQExpressionInsertMenu(const std::vector<std::wstring>& entries)
{
    QMenu* menu = menuSlot() ? menuSlot().data() : build();
    QMenu* inputs = menu->actions().first()->menu();
    inputs->clear();
    int id = KQINSERTMENU_FIRST_INPUT;
    for (const std::wstring& entry : entries)
        inputs->addAction(QString::fromStdWString(entry))->setData(id++);
    return menu;
}

// Help yields S_FALSE with empty text, and an unknown number yields E_FAIL. For Sine, control
// selects the bare "sin" instead of "sin( <expr> )".
HRESULT KQExpressionInsertMenuText(int command, bool control, const std::vector<std::wstring>& entries,
                                   std::wstring* text)
{
    if (!text)
        return E_POINTER;
    text->clear();
    if (command == KQINSERTMENU_HELP) {
        KQDisplayHelp(nullptr, 998, 1000);
        return S_FALSE;
    }
    if (command >= KQINSERTMENU_FIRST_INPUT && command < KQINSERTMENU_FIRST_INPUT + static_cast<int>(entries.size())) {
        *text = entries[command - KQINSERTMENU_FIRST_INPUT];
        return S_OK;
    }
    const std::vector<const KQExpressionVocabularyRow*>& rows = menuRows();
    if (command >= KQINSERTMENU_FIRST_ITEM && command < KQINSERTMENU_FIRST_ITEM + static_cast<int>(rows.size())) {
        const KQExpressionVocabularyRow& row = *rows[command - KQINSERTMENU_FIRST_ITEM];
        *text = control ? row.name : row.templateText;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT KQShowExpressionInsertMenu(HWND, int x, int y, const std::vector<std::wstring>& entries, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    QMenu* menu = KQExpressionInsertMenu(entries);
    QAction* chosen = menu->exec(QPoint(x, y));
    // Read after exec returns, so it reflects the keys held when the item was chosen, not when the
    // menu opened.
    const bool control = QApplication::keyboardModifiers() & Qt::ControlModifier;
    return KQExpressionInsertMenuText(chosen ? chosen->data().toInt() : 0, control, entries, text);
}

} // namespace dovrik
