// The property page of a text expression: its text in the colouring editor
// with a status window below, and its inputs in a list with their sources.
// Every change goes through the expression undo client.
#pragma once

#include "expressions/syntax_edit.h"

#include "owned_face.h"

#include <corbel/desktop_accessors.h>
#include <corbel/expression_links.h>
#include <corbel/notifier.h>
#include <corbel/property_page.h>
#include <corbel/selection_consumer.h>
#include <dovrik/text_expression.h>

#include <QTextEdit>
#include <QTreeWidget>

#include <string>

class QDrag;
class QGroupBox;
class QPushButton;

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

class CKQTextExpressionPPGDropSite;

// The inputs list: a drag started on a row drags that row's input name.
class CKQInputsList : public QTreeWidget {
public:
    CKQInputsList(CKQTextExpressionPPG* page, QWidget* parent);

protected:
    void startDrag(Qt::DropActions actions) override;

private:
    CKQTextExpressionPPG* m_page;
};

class CKQTextExpressionPPG : public CKQPropertyPage {
public:
    CKQTextExpressionPPG();
    ~CKQTextExpressionPPG() override;
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    HINSTANCE GetResourceInstance() override;
    BOOL OnInitDialog() override;
    LRESULT OnWindowDestroy(HWND window) override;
    HRESULT UpdateUI(REFGUID id, IUnknown* object, const KQPARAMS* params, WORD flags) override;
    HRESULT GetUndoHandler(REFIID riid, void** out) override;
    HRESULT PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* object, const KQPARAMS* params,
                            WORD flags) override;

    HRESULT AddExpressionInput();
    HRESULT RemoveSelectedInputs();
    HRESULT DisconnectSelectedInputs();
    HRESULT InsertFromMenu();
    HRESULT ValidateExpression();
    HRESULT ApplyExpression();
    // The inspected expression and the editor's text for a check, each failure
    // shown on the status line.
    HRESULT ExpressionToCheck(CKQTextExpression** expression, std::wstring* text);
    HRESULT RefreshInputs();
    HRESULT LoadExpressionText(bool force);
    void UpdateControls();
    void FocusEditor(bool atEnd);
    HRESULT GetInspectedExpression(CKQTextExpression** out);
    HRESULT MarkEditorLine(int line, int column);
    HRESULT SelectInputSource();
    void UpdateSelectButton();
    // The input name of the row under a screen point; `size` counts characters.
    HRESULT GetInputNameAtPoint(LONG x, LONG y, wchar_t* buffer, ULONG size);
    HRESULT BeginInputDrag(int row);
    HRESULT HighlightDropRow(LONG x, LONG y);
    void ClearDropHighlight();
    // Asks whether to apply unsaved changes: S_FALSE when there are none,
    // S_OK for Yes (applied) and No, E_FAIL for Cancel.
    HRESULT AskToApply(bool allowCancel);

    // The data role that marks a row as the drop target.
    static constexpr int kDropHighlightRole = Qt::UserRole + 1;
    // The data role that holds the row's image (0 editable source, 1 fixed
    // source, 2 animation curve, 3 not connected).
    static constexpr int kImageRole = Qt::UserRole + 2;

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

protected:
    // Runs a started drag; a test takes the drag over here.
    virtual void RunDrag(QDrag& drag);

private:
    class XSelectionConsumer final
        : public COwnedFace<CKQTextExpressionPPG, IKQSelectionConsumer, IID_IKQSelectionConsumer> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP OnSelectionChanged(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override
        {
            return S_OK;
        }
        STDMETHODIMP OnAddedToSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override
        {
            return S_OK;
        }
        STDMETHODIMP OnRemovedFromSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override
        {
            return S_OK;
        }
        STDMETHODIMP OnCurrentProviderChanged(IKQSelectionProvider* oldProvider,
                                              IKQSelectionProvider* newProvider) override;
        STDMETHODIMP OnProviderDetached(IKQSelectionProvider*) override { return S_OK; }
    };
    class XNotifySink final : public COwnedFace<CKQTextExpressionPPG, IKqNotifySink, IID_IKqNotifySink> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    };
    friend class XSelectionConsumer;
    friend class XNotifySink;

    void HoldSelection(IKQSelectionProvider* provider);
    // The selection item of the single selected row's source, with the
    // editor that selects it; false when any link of the chain is missing.
    bool SelectableSource(IUnknown** item, IKQSelectionEditor** editor);
    QTreeWidgetItem* RowAtPoint(LONG x, LONG y);
    void OnTextChanged();
    void ShowStatus(const std::wstring& text, bool error);
    HRESULT RemoveOrDisconnect(bool remove);
    IKQExpressionUndo* Undo();
    ULONG InspectedObjects(std::vector<IUnknown*>& objects);

    CKQExpressionEdit* m_editor = nullptr;
    CKQStatusWindow* m_status = nullptr;
    CKQInputsList* m_inputs = nullptr;
    QGroupBox* m_box = nullptr;
    std::map<int, QPushButton*> m_buttons;
    std::wstring m_saved;
    bool m_modified = false;
    bool m_marking = false;
    IKQExpressionUndo* m_undo = nullptr;
    IKQSelectionHierarchy* m_selection = nullptr; // the current provider's selection face
    XSelectionConsumer m_xSelectionConsumer{this};
    XNotifySink m_xNotifySink{this};
    CKQTextExpressionPPGDropSite* m_dropSite = nullptr;
    bool m_consumerAdvised = false;
    bool m_exitSinkRegistered = false;
};

} // namespace dovrik
