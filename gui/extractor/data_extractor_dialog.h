// The dialog in which the user builds, tries out, stores and applies the presets
// that cut clip names into keyword values.
#pragma once

#include "extractor/extractor_models.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRegularExpressionValidator;
class QTableView;
class QToolButton;

namespace Quaymark {
class QZProject;
}

// Works on the application's current project: saving and deleting presets take effect there at
// once, not when the dialog closes.
class DataExtractorDlg : public QDialog {
    Q_OBJECT
public:
    // The project has to be valid, as the constructor reads its groups and current extractor.
    DataExtractorDlg(Quaymark::QZProject* project, QWidget* parent);

    // The form's widgets, named as the user sees them.
    struct Form {
        QComboBox* PresetList = nullptr;
        QPushButton* SavePreset = nullptr;
        QPushButton* DeletePreset = nullptr;
        QComboBox* GroupList = nullptr;
        QListView* CriteriaList = nullptr;
        QPushButton* addCriteriaPushButton = nullptr;
        QPushButton* removeCriteriaPushButton = nullptr;
        QTableView* ResultTable = nullptr;
        QToolButton* moveUpButton = nullptr;
        QToolButton* moveDownButton = nullptr;
        QLineEdit* DefaultSeparator = nullptr;
        QPushButton* ApplyToAll = nullptr;
        QPushButton* Cancel = nullptr;
    };
    // The pointers are set by BuildForm during construction and belong to the dialog.
    const Form& ui() const { return m_ui; }
    CriteriaListModel& criteriaModel() { return m_criteriaModel; }
    ResultTableModel& resultModel() { return m_resultModel; }

private Q_SLOTS:
    // These slots are connected one by one in the constructor, not by their names, so a new one
    // needs its own connect() there.
    void on_addCriteria();
    void on_removeCriteria();
    void on_moveUpCriteria();
    void on_moveDownCriteria();
    void on_ResultTableSelectionChanged(const QItemSelection& in_Selected, const QItemSelection& in_Deselected);
    void on_CriteriaListSelectionChanged(const QItemSelection& in_Selected, const QItemSelection& in_Deselected);
    void on_SeparatorEditingFinished();
    void on_GroupNameChanged(const QString& in_Name);
    void on_ResultTableDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void on_SaveExtractorPreset();
    void on_DeleteExtractorPreset();
    void on_DataExtractorChanged(int in_nCurrentIndex);
    void on_ApplyToAll();

private:
    void BuildForm();
    void UpdateButtons();
    void ApplyExtractor();
    void FillPresets(const std::wstring& selectName);
    void MoveCriteria(bool up);
    // A preset of the list, found by the stored preset's name; -1 when none.
    static int FindByName(const std::list<Quaymark::QZDataExtractor>& list, const std::wstring& name);

    Form m_ui;
    // The views refer to these two models without owning them.
    CriteriaListModel m_criteriaModel;
    ResultTableModel m_resultModel;
    // Given to each keyword added from now on; never empty.
    QString m_defaultSeparator;
    // Row of the preset loaded in the models. While the combo box reports a change it still names
    // the row being left, which is how that row's text gets restored. It is -1 while the list is
    // empty.
    int m_nExtractorIndex = -1;
    // Shared by the default separator's field and the editors of the result table, so both refuse
    // the same characters.
    QRegularExpressionValidator* m_pValidator = nullptr;
};
