// The modal "Burn-In Editor": picks, edits, saves, deletes, imports and exports
// burn-in presets for the first selected row of the groups table. Edits go to a
// working copy that the manager holds beside the stored preset, so a stored
// preset changes only when the user saves.
#pragma once

#include "burnin/burnin_model.h"

#include <QDialog>
#include <QMessageBox>
#include <QRegularExpression>

class GroupCollectionModel;
class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeView;

class BurnInEditor : public QDialog {
    Q_OBJECT
public:
    BurnInEditor(GroupCollectionModel* groupsModel, QItemSelectionModel& groupSelection, QWidget* parent);
    ~BurnInEditor() override;

    struct Form {
        QComboBox* PresetComboBox = nullptr;
        QToolButton* savePresetButton = nullptr;
        QToolButton* deletePresetButton = nullptr;
        QPushButton* importPresetButton = nullptr;
        QPushButton* exportPresetButton = nullptr;
        QListWidget* AvailableKeywordsListWidget = nullptr;
        QToolButton* addButton = nullptr;
        QToolButton* removeButton = nullptr;
        QTreeView* ContentKeywordsTreeView = nullptr;
        QToolButton* moveUpButton = nullptr;
        QToolButton* moveDownButton = nullptr;
        QSpinBox* luminanceSpinBox = nullptr;
        QPushButton* closeButton = nullptr;
    };
    const Form& ui() const { return m_ui; }
    BurnInModel* model() const { return m_pModel; }
    QItemSelectionModel* treeSelection() const { return m_pTreeSelectionModel; }
    bool isModified() const { return m_bModified; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void on_PresetComboBox_activated(int index);
    void on_savePresetButton_clicked();
    void on_deletePresetButton_clicked();
    void on_addButton_clicked();
    void on_removeButton_clicked();
    void on_moveDownButton_clicked();
    void on_moveUpButton_clicked();
    void on_AvailableKeywordsListWidget_itemSelectionChanged();
    void on_luminanceSpinBox_valueChanged(int value);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void on_ImportPreset();
    void on_ExportPreset();

private:
    void BuildForm();
    int FindModifiedItem() const;
    bool PromptPresetName(const QString& initialName, QString& name);
    Quaymark::QZBurnInPresetPtr GetCurrentGroupPreset();
    void SetCurrentGroupPreset(const Quaymark::QZBurnInPresetPtr& preset);
    QModelIndex RowBurnInIndex() const;
    void FillAvailableKeywords(const QList<Quaymark::QZKeyword>& keywords);
    void SelectFirstKeywordIfNone();
    QMessageBox::StandardButton MaybeSavePreset();
    bool ReleaseEditedPreset();
    void SetPresetModified(bool modified);
    void SelectTreeRowIfNone();
    void UpdateButtons();
    void UpdateLuminance();
    void RestoreSettings();
    void SaveSettings();
    // Makes the working copy a preset of its own under the name; false, with the
    // reason shown, when the manager refuses it.
    bool RenameWorkingCopy(const QString& name);

    Form m_ui;
    BurnInModel* m_pModel = nullptr;
    QItemSelectionModel* m_pTreeSelectionModel = nullptr;
    QItemSelectionModel& m_GroupSelectionModel;
    GroupCollectionModel* m_pGroupsModel;
    QRegularExpression m_NameRegExp;
    Quaymark::QZBurnInPresetPtr m_PresetPtr;
    Quaymark::QZBurnInPresetPtr m_EditPresetPtr;
    bool m_bModified = false;
    QString m_LastExportImportDir;
    // Where the program placed the shown editor; it was moved by the user when it lies elsewhere.
    QPoint m_PlacedAt;
    bool m_Shown = false;
    bool m_PlacedByTheUser = false;
};
