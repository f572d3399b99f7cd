// The modal dialog in which the user chooses the folders to scan and the scan
// options: a folder browser on the left, the list of chosen folders on the right
// and, below, the grouping criteria, the merge rule, subfolders, file types and
// whether the scanned files are reported. It keeps its state in the settings.
#pragma once

#include "common/folder_model.h"
#include "scan/scan_folders_model.h"

#include <quaymark/scan_options.h>

#include <QDialog>
#include <QItemSelection>
#include <QPoint>
#include <QStringList>

class GroupCriteriaModel;
class QCheckBox;
class QComboBox;
class QCompleter;
class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;
class QTreeView;
class QWidget;

class ScanFoldersDlg : public QDialog {
    Q_OBJECT
public:
    // options is not read; folders fill the list of selected paths.
    ScanFoldersDlg(Quaymark::ScanOptions* options, const QStringList& folders, QWidget* parent);
    ~ScanFoldersDlg() override;

    // The selected paths in list order.
    QStringList GetFolders() const;
    bool IsScanInfoChecked() const;
    // Writes the dialog's choices over the caller's copy of the project's options.
    void GetScanOptions(Quaymark::ScanOptions& options) const;

    // Empties the program's whole settings store.
    static void ResetSettings();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void on_advancedPushButton_clicked();
    void on_moveDownToolButton_clicked();
    void on_moveUpToolButton_clicked();
    void on_deleteToolButton_clicked();
    void on_AddSelectedToolButton_clicked();
    void on_locateToolButton_clicked();
    void on_ParentDirComboBox_activated(int index);
    void on_ParentDirComboBox_editTextChanged(const QString& text);
    void on_goUpToolButton_clicked();
    void on_dirTreeView_activated(const QModelIndex& index);
    void onDirTreeSelectionChange(const QItemSelection& selected, const QItemSelection& deselected);
    void onListSelectionChange(const QItemSelection& selected, const QItemSelection& deselected);
    void onListContentChange(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void onCompleterActivated(const QModelIndex& index);
    void onCriteriaSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onMoveUpCriteria();
    void onMoveDownCriteria();
    void onFileTypes();
    void updateTreeView();

private:
    void SetupUi();
    void LoadSettings();
    void SaveSettings();
    void SetParentText(const QString& path);
    void NavigateToParentText();
    void SetTreeRoot(const QModelIndex& root);
    void LocateInTree(const QString& path);
    void AddSelectedFolder();
    void MoveSelectedPaths(bool up);
    void RemoveSelectedPaths();
    void MoveCriteria(bool up);
    int GetMergeRule() const;
    void SetMergeRule(int rule);
    void UpdateGoUp();
    void UpdateScanButton();

    FolderModel m_DirModel;
    // The parent folder the combo box shows escaped, its bytes kept.
    QString m_ParentPath;
    ScanFoldersModel m_ScanFoldersModel;
    QCompleter* m_DirTreeCompleter = nullptr;
    GroupCriteriaModel* m_GroupCriteriaModel = nullptr;
    QStringList m_FileTypes;
    // Where the user moved the dialog, from its window's centre to its own; null
    // while it lies where the program puts it, centred over its window. Once moved,
    // it opens again where the user left it.
    QPoint m_MovedBy;
    bool m_Shown = false;

    // The form's widgets.
    QComboBox* ParentDirComboBox = nullptr;
    QToolButton* goUpToolButton = nullptr;
    QTreeView* dirTreeView = nullptr;
    QToolButton* AddSelectedToolButton = nullptr;
    QListView* scanFoldersListView = nullptr;
    QToolButton* moveUpToolButton = nullptr;
    QToolButton* moveDownToolButton = nullptr;
    QToolButton* locateToolButton = nullptr;
    QToolButton* deleteToolButton = nullptr;
    QPushButton* advancedPushButton = nullptr;
    QWidget* advancedOptionsWidget = nullptr;
    QToolButton* moveUpCriteriaToolButton = nullptr;
    QToolButton* moveDownCriteriaToolButton = nullptr;
    QTableView* criteriaTableView = nullptr;
    QRadioButton* noMergeRadioButton = nullptr;
    QRadioButton* mergeAcrossFoldersRadioButton = nullptr;
    QRadioButton* mergeAcrossEverythingRadioButton = nullptr;
    QCheckBox* recurseCheckBox = nullptr;
    QPushButton* fileTypesPushButton = nullptr;
    QLabel* fileTypesLabel = nullptr;
    QCheckBox* dumpCheckBox = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
