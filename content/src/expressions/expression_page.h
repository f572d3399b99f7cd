// The property page of a text expression: its text in the colouring editor
// with a status window below, and its inputs in a list with their sources.
// Every change goes through the expression undo client.
#pragma once

#include "expressions/syntax_edit.h"

#include <corbel/expression_links.h>
#include <corbel/property_page.h>
#include <dovrik/text_expression.h>

#include <QTextEdit>

#include <string>

class QGroupBox;
class QPushButton;
class QTreeWidget;

namespace dovrik {

class CKQTextExpression;
class CKQTextExpressionPPG;

// The read-only status window; a double click on a positioned message marks
// its line in the editor.
class CKQStatusWindow : public QTextEdit {
public:
    CKQStatusWindow(CKQTextExpressionPPG* page, QWidget* parent);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CKQTextExpressionPPG* m_page;
};

class CKQTextExpressionPPG final : public CKQPropertyPage {
public:
    CKQTextExpressionPPG();
    ~CKQTextExpressionPPG() override;
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    HINSTANCE GetResourceInstance() override;
    BOOL OnInitDialog() override;
    HRESULT UpdateUI(REFGUID id, IUnknown* object, const KQPARAMS* params, WORD flags) override;
    HRESULT GetUndoHandler(REFIID riid, void** out) override;

    HRESULT AddExpressionInput();
    HRESULT RemoveSelectedInputs();
    HRESULT DisconnectSelectedInputs();
    HRESULT InsertFromMenu();
    HRESULT ValidateExpression();
    HRESULT ApplyExpression();
    HRESULT RefreshInputs();
    HRESULT LoadExpressionText(bool force);
    void UpdateControls();
    void FocusEditor(bool atEnd);
    HRESULT GetInspectedExpression(CKQTextExpression** out);
    HRESULT MarkEditorLine(int line, int column);

    // The widgets, for the page's own use and its tests.
    CKQExpressionEdit* Editor() const { return m_editor; }
    CKQStatusWindow* StatusWindow() const { return m_status; }
    QTreeWidget* InputsList() const { return m_inputs; }
    QGroupBox* ExpressionBox() const { return m_box; }
    QPushButton* Button(int id) const;
    bool IsModified() const { return m_modified; }

    // Dialog item identifiers of the buttons.
    static constexpr int kInsert = 3525;
    static constexpr int kRevert = 3524;
    static constexpr int kValidate = 3522;
    static constexpr int kApply = 3516;
    static constexpr int kAdd = 3519;
    static constexpr int kRemove = 3520;
    static constexpr int kDisconnect = 3521;
    static constexpr int kSelect = 3513;

private:
    void OnTextChanged();
    void ShowStatus(const std::wstring& text, bool error);
    HRESULT RemoveOrDisconnect(bool remove);
    IKQExpressionUndo* Undo();
    ULONG InspectedObjects(std::vector<IUnknown*>& objects);

    CKQExpressionEdit* m_editor = nullptr;
    CKQStatusWindow* m_status = nullptr;
    QTreeWidget* m_inputs = nullptr;
    QGroupBox* m_box = nullptr;
    std::map<int, QPushButton*> m_buttons;
    std::wstring m_saved;
    bool m_modified = false;
    bool m_marking = false;
    IKQExpressionUndo* m_undo = nullptr;
};

} // namespace dovrik
