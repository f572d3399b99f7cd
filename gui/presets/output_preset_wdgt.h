// The panel of output presets: a list of every preset name, whose choice gives
// that preset to the current row and to every selected row, buttons to create a
// copy, export, import and delete presets, and the table of the current row's
// preset settings. It follows the groups table's current row.
#pragma once

#include "presets/output_preset_table_model.h"

#include <QModelIndex>
#include <QString>
#include <QWidget>

class GroupCollectionModel;
class GroupSelectionModel;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;

class OutputPresetWdgt : public QWidget {
    Q_OBJECT

public:
    OutputPresetWdgt(GroupCollectionModel* model, GroupSelectionModel* selectionModel, QWidget* parent = nullptr);
    ~OutputPresetWdgt() override;

    // The extension of exported and imported preset files, ".xml".
    static QString OutputPresetExtension();

Q_SIGNALS:
    void ResolutionChanged();
    void OutputImageChanged();

private Q_SLOTS:
    void on_pushButtonCreate_clicked();
    void on_pushButtonExport_clicked();
    void on_pushButtonImport_clicked();
    void on_pushButtonDelete_clicked();
    void on_SelectPreset(QModelIndex in_ItemIndex);
    void on_SelectPreset(QString in_OutputPresetName);
    void on_RenamePreset(QString in_qsOutputPresetName);
    void OnPresetListIndexChanged(int in_nIndex);

private:
    void SetupForm();
    void UpdateControls(bool in_bHasPresets);
    void FillPresetList();
    void ConnectPresetList();
    void DisconnectPresetList();
    // Selects the entry with exactly that text (none when absent).
    void SelectInList(const QString& name);
    QString FileFilter() const;

    QString m_qsLastPresetPath;
    OutputPresetTableModel m_OutputPresetTableModel;
    GroupSelectionModel* m_pSelectionModel;
    GroupCollectionModel* m_pModel;
    QLabel* m_pLabelNewTranscodeFirst = nullptr;
    QComboBox* m_pComboBoxOutputPresets = nullptr;
    QPushButton* m_pPushButtonCreate = nullptr;
    QPushButton* m_pPushButtonExport = nullptr;
    QPushButton* m_pPushButtonImport = nullptr;
    QPushButton* m_pPushButtonDelete = nullptr;
    QGroupBox* m_pGroupBoxOutputPresetInfo = nullptr;
    QTableView* m_pTableViewOutputPresetInfo = nullptr;
    boost::shared_ptr<Quaymark::QZOutputPresetMgr> m_pOutputPresetMgr;
};
