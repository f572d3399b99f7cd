// The dialogs through which a user manages the adapters (media storages) of a
// media table: the storage configuration dialog, the list of adapter types a
// new storage is chosen from, and the indexing-service machine dialog.
#pragma once

#include <vusk/records.h>
#include <vusk/table_adapters.h>

#include <platform/com.h>

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace vusk {

// The command buttons by their control identifiers.
enum TableDialogButton : int {
    kButtonChange = 202,
    kButtonAdd = 203,
    kButtonRemove = 204,
    kButtonMoveUp = 208,
    kButtonMoveDown = 209,
    kButtonRefresh = 214,
    kButtonHelp = 312,
    kButtonClose = 1,
};

class CVUSKTableDialog : public QDialog {
public:
    CVUSKTableDialog(const std::wstring& tableName, IUnknown* table, QWidget* parent = nullptr);

    // Sets title, columns and colours and fills the list; run by the first show.
    void OnInitDialog();
    void OnRefresh();
    void OnAdd();
    void OnChange();
    void OnRemove();
    void OnMoveUp();
    void OnMoveDown();
    // "Close": every check; the dialog stays open after a failure.
    void OnClose();

    QTreeWidget* List() const { return m_list; }
    QLabel* Heading() const { return m_heading; }
    QPushButton* Button(TableDialogButton id) const;

    // The first failing check's text, empty when the table passes.
    std::wstring CheckWritableStorages();
    std::wstring CheckConflicts();

    // Escape, like the window frame, runs the conflict check only.
    void reject() override;

protected:
    // Tells the user; a box of the module by default.
    virtual void Message(const std::wstring& text);
    // Whether the Ctrl key is held while "Add..." runs.
    virtual bool ControlHeld() const;
    // Offers the adapter types; false when none was chosen.
    virtual bool ChooseAdapterType(const tagVUSK_ADAPTER_INFO* types, ULONG count, GUID* clsid);
    void showEvent(QShowEvent* event) override;
    // Closing from the window frame runs the conflict check only.
    void closeEvent(QCloseEvent* event) override;

private:
    bool CurrentProject() const;
    int SelectedRow() const;
    ULONG RuntimeIdAt(int row) const;
    HRESULT Configure(IVUSKTableAdapter* adapter);
    void InsertRow(int position, IVUSKTableAdapter* adapter);
    void FillRow(int row, IVUSKTableAdapter* adapter);
    void ChangedAndRefresh();
    void Widen(int column, const QString& text);

    std::wstring m_tableName;
    platform::ComPtr<IVUSKTableAdapterManager> m_manager;
    QTreeWidget* m_list = nullptr;
    QLabel* m_heading = nullptr;
    std::vector<std::pair<TableDialogButton, QPushButton*>> m_buttons;
    bool m_initialised = false;
};

class CVUSKTableAdapterListDialog : public QDialog {
public:
    CVUSKTableAdapterListDialog(const tagVUSK_ADAPTER_INFO* types, ULONG count, QWidget* parent = nullptr);

    void OnInitDialog();
    void OnOK();
    // The chosen row, -1 until OK.
    int Chosen() const { return m_chosen; }
    QTreeWidget* List() const { return m_list; }

protected:
    virtual void Message(const std::wstring& text);
    void showEvent(QShowEvent* event) override;

private:
    const tagVUSK_ADAPTER_INFO* m_types;
    ULONG m_count;
    int m_chosen = -1;
    QTreeWidget* m_list = nullptr;
    bool m_initialised = false;
};

class CVUSKServerAdapterDialog : public QDialog {
public:
    CVUSKServerAdapterDialog(IVUSKServerTableAdapter* adapter, QWidget* parent = nullptr);

    void OnInitDialog();
    // "Change...": the storage configuration of the chosen machine's indexing service.
    void OnChange();
    void OnOK();
    // After OK: at most 15 characters.
    const std::wstring& Machine() const { return m_machine; }
    QComboBox* Machines() const { return m_machines; }

protected:
    virtual void Message(const std::wstring& text);
    // Asks a Yes/No question; true for Yes.
    virtual bool Ask(const std::wstring& text);
    // Opens the storage configuration of a remote table.
    virtual void ConfigureRemote(const std::wstring& machine, IVUSKTable* table);
    void showEvent(QShowEvent* event) override;

private:
    platform::ComPtr<IVUSKServerTableAdapter> m_adapter;
    std::vector<std::wstring> m_listed;
    std::wstring m_machine;
    QComboBox* m_machines = nullptr;
    bool m_initialised = false;
};

} // namespace vusk
