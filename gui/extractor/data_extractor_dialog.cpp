/*
 * Edits the project's keyword presets and previews their effect on a group's name. Each preset
 * sits as data on its combo box item; ApplyExtractor copies it into the two models, and edits
 * change that copy alone until it is saved. Every edit makes the result model send dataChanged,
 * upon which the dialog compares the copy with the item's data and keeps an asterisk in the item's
 * text while they differ. Saving strips the asterisk, while deleting and the button states go by
 * it, so the item's text, its data and m_nExtractorIndex have to stay in step.
 */
#include "extractor/data_extractor_dialog.h"

#include "common/app_constants.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/tovaline_app.h"
#include "shell/save_preset_dialog.h"

#include <quaymark/project.h>
#include <quaymark/stereo_group.h>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// The name of the preset that is never stored and holds no criteria.
QString ExtractorEmptyPresetName()
{
    // Kept out of tr(), because the text is compared with item texts and preset names to recognise
    // this preset.
    return QStringLiteral("<Empty>");
}

QFrame* ExtractorLine(QWidget* parent, const char* name, int minimumHeight)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    line->setMinimumSize(16, minimumHeight);
    return line;
}

QPushButton* ExtractorIconButton(QWidget* parent, const char* name, const char* icon, const QString& tip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(AppConstants::Icon(icon));
    button->setToolTip(tip);
    return button;
}

} // namespace

// Builds the form, sets the models, fills the lists and connects the slots last, so that filling
// does not run them. The project must not be null: it supplies the groups and the name of the
// preset to select, whereas the presets themselves are read from the application's current
// project.
DataExtractorDlg::DataExtractorDlg(Quaymark::QZProject* project, QWidget* parent)
    : QDialog(parent), m_defaultSeparator(QStringLiteral("_"))
{
    ExtractorMeta::DataExtractorMetaType();
    BuildForm();
    m_ui.CriteriaList->setModel(&m_criteriaModel);
    m_ui.ResultTable->setModel(&m_resultModel);

    // None of the characters that cannot stand in a file name or a list.
    m_pValidator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\A[^\\\\*<>|/,:?\"]*\\z")), this);
    // Column 1 holds the separators, the one column ResultTableModel makes editable. A view does
    // not own its delegate, hence the dialog as its parent.
    m_ui.ResultTable->setItemDelegateForColumn(1, new SeparatorDelegate(this, m_pValidator));

    std::list<Quaymark::QZFileGroupPtr> groups;
    project->GetGroups(groups);
    for (const Quaymark::QZFileGroupPtr& group : groups)
        if (group)
            m_ui.GroupList->addItem(QString::fromStdWString(group->GetName()));
    std::list<Quaymark::StereoGroupPtr> stereoGroups;
    project->GetStereoGroups(stereoGroups);
    for (const Quaymark::StereoGroupPtr& pair : stereoGroups) {
        boost::shared_ptr<Quaymark::QZFileGroup> left;
        boost::shared_ptr<Quaymark::QZFileGroup> right;
        // A stereo pair contributes two names, one for each eye's group; a pair that lacks either
        // eye is passed over whole.
        if (!pair || !pair->GetEyes(left, right) || !left || !right)
            continue;
        m_ui.GroupList->addItem(QString::fromStdWString(left->GetName()));
        m_ui.GroupList->addItem(QString::fromStdWString(right->GetName()));
    }
    // Set before the first ApplyExtractor, so the preview is worked out from the chosen group's
    // name straight away.
    m_resultModel.SetGroupName(m_ui.GroupList->currentText());

    const Quaymark::QZDataExtractor* current = project->GetDataExtractor();
    // Without a current extractor the name sought is blank; unless a preset is nameless, nothing
    // matches and FillPresets falls back to its last item.
    FillPresets(current ? current->GetName() : std::wstring());
    if (m_nExtractorIndex == -1) {
        m_nExtractorIndex = 0;
        m_ui.PresetList->setCurrentIndex(0);
    }
    m_ui.DefaultSeparator->setText(m_defaultSeparator);
    m_ui.DefaultSeparator->setValidator(m_pValidator);
    ApplyExtractor();

    connect(m_ui.addCriteriaPushButton, &QPushButton::clicked, this, &DataExtractorDlg::on_addCriteria);
    connect(m_ui.removeCriteriaPushButton, &QPushButton::clicked, this, &DataExtractorDlg::on_removeCriteria);
    connect(m_ui.moveUpButton, &QToolButton::clicked, this, &DataExtractorDlg::on_moveUpCriteria);
    connect(m_ui.moveDownButton, &QToolButton::clicked, this, &DataExtractorDlg::on_moveDownCriteria);
    // A view gets a new selection model from setModel(), so this connection and the next must come
    // after the setModel() calls above.
    connect(m_ui.ResultTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataExtractorDlg::on_ResultTableSelectionChanged);
    connect(m_ui.CriteriaList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataExtractorDlg::on_CriteriaListSelectionChanged);
    connect(m_ui.DefaultSeparator, &QLineEdit::editingFinished, this, &DataExtractorDlg::on_SeparatorEditingFinished);
    connect(m_ui.GroupList, &QComboBox::currentTextChanged, this, &DataExtractorDlg::on_GroupNameChanged);
    connect(&m_resultModel, &ResultTableModel::dataChanged, this, &DataExtractorDlg::on_ResultTableDataChanged);
    connect(m_ui.SavePreset, &QPushButton::clicked, this, &DataExtractorDlg::on_SaveExtractorPreset);
    connect(m_ui.DeletePreset, &QPushButton::clicked, this, &DataExtractorDlg::on_DeleteExtractorPreset);
    connect(m_ui.PresetList, &QComboBox::currentIndexChanged, this, &DataExtractorDlg::on_DataExtractorChanged);
    connect(m_ui.ApplyToAll, &QPushButton::clicked, this, &DataExtractorDlg::on_ApplyToAll);
}

// Creates every widget of the form and stores it in m_ui, whose pointers are null until then;
// nothing may use m_ui earlier. The dialog is the parent of the widgets and so deletes them.
void DataExtractorDlg::BuildForm()
{
    setObjectName(QStringLiteral("DataExtractorDlgClass"));
    setWindowTitle(tr("Data Extractor"));
    resize(574, 486);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(9, 9, 9, 9);

    auto* presetRow = new QHBoxLayout();
    presetRow->addWidget(new QLabel(tr("Data Extractor Preset:"), this));
    m_ui.PresetList = new QComboBox(this);
    m_ui.PresetList->setObjectName(QStringLiteral("PresetList"));
    m_ui.PresetList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_ui.PresetList->setMinimumWidth(160);
    m_ui.PresetList->setInsertPolicy(QComboBox::InsertAlphabetically);
    presetRow->addWidget(m_ui.PresetList);
    presetRow->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_ui.SavePreset = ExtractorIconButton(this, "SavePreset", "filesave.png", tr("Save current preset"));
    m_ui.DeletePreset = ExtractorIconButton(this, "DeletePreset", "deleteall.png", tr("Delete current preset"));
    presetRow->addWidget(m_ui.SavePreset);
    presetRow->addWidget(m_ui.DeletePreset);
    outer->addLayout(presetRow);
    outer->addWidget(ExtractorLine(this, "frame", 20));

    auto* groupRow = new QHBoxLayout();
    groupRow->addWidget(new QLabel(tr("Group Name:"), this));
    m_ui.GroupList = new QComboBox(this);
    m_ui.GroupList->setObjectName(QStringLiteral("GroupList"));
    QSizePolicy groupPolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    groupPolicy.setHorizontalStretch(1);
    m_ui.GroupList->setSizePolicy(groupPolicy);
    groupRow->addWidget(m_ui.GroupList);
    groupRow->addStretch();
    outer->addLayout(groupRow);
    outer->addSpacing(16);

    auto* columns = new QHBoxLayout();
    auto* criteriaColumn = new QVBoxLayout();
    criteriaColumn->addWidget(new QLabel(tr("Criteria"), this));
    m_ui.CriteriaList = new QListView(this);
    m_ui.CriteriaList->setObjectName(QStringLiteral("CriteriaList"));
    m_ui.CriteriaList->setViewMode(QListView::ListMode);
    m_ui.CriteriaList->setMaximumWidth(120);
    m_ui.CriteriaList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    criteriaColumn->addWidget(m_ui.CriteriaList);
    columns->addLayout(criteriaColumn);
    auto* addColumn = new QVBoxLayout();
    m_ui.addCriteriaPushButton =
        ExtractorIconButton(this, "addCriteriaPushButton", "right_arrow.png", tr("Add criteria to the list"));
    m_ui.removeCriteriaPushButton =
        ExtractorIconButton(this, "removeCriteriaPushButton", "left_arrow.png", tr("Remove criteria from the list"));
    for (QPushButton* button : {m_ui.addCriteriaPushButton, m_ui.removeCriteriaPushButton}) {
        button->setIconSize(QSize(24, 24));
        button->setMaximumSize(30, 31);
        addColumn->addWidget(button);
    }
    columns->addLayout(addColumn);
    auto* resultColumn = new QVBoxLayout();
    resultColumn->addWidget(new QLabel(tr("Result"), this));
    m_ui.ResultTable = new QTableView(this);
    m_ui.ResultTable->setObjectName(QStringLiteral("ResultTable"));
    m_ui.ResultTable->setMinimumHeight(200);
    m_ui.ResultTable->setTabKeyNavigation(false);
    m_ui.ResultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultColumn->addWidget(m_ui.ResultTable);
    columns->addLayout(resultColumn);
    auto* moveColumn = new QVBoxLayout();
    moveColumn->addStretch();
    m_ui.moveUpButton = new QToolButton(this);
    m_ui.moveUpButton->setObjectName(QStringLiteral("moveUpButton"));
    m_ui.moveUpButton->setText(QStringLiteral("..."));
    m_ui.moveUpButton->setToolTip(tr("Move criteria(s) up"));
    m_ui.moveUpButton->setIcon(AppConstants::Icon("uparrow.png"));
    m_ui.moveDownButton = new QToolButton(this);
    m_ui.moveDownButton->setObjectName(QStringLiteral("moveDownButton"));
    m_ui.moveDownButton->setText(QStringLiteral("..."));
    m_ui.moveDownButton->setToolTip(tr("Move criteria(s) down"));
    m_ui.moveDownButton->setIcon(AppConstants::Icon("downarrow.png"));
    for (QToolButton* button : {m_ui.moveUpButton, m_ui.moveDownButton}) {
        button->setIconSize(QSize(24, 24));
        // Nothing is selected yet; from here on UpdateButtons decides.
        button->setEnabled(false);
        moveColumn->addWidget(button);
    }
    moveColumn->addStretch();
    columns->addLayout(moveColumn);
    outer->addLayout(columns);

    auto* separatorRow = new QHBoxLayout();
    separatorRow->addWidget(new QLabel(tr("Default Separator:"), this));
    m_ui.DefaultSeparator = new QLineEdit(this);
    m_ui.DefaultSeparator->setObjectName(QStringLiteral("DefaultSeparator"));
    m_ui.DefaultSeparator->setMaximumWidth(30);
    separatorRow->addWidget(m_ui.DefaultSeparator);
    separatorRow->addStretch();
    outer->addLayout(separatorRow);
    outer->addWidget(ExtractorLine(this, "frame_2", 18));

    auto* bottomRow = new QHBoxLayout();
    bottomRow->addStretch();
    m_ui.ApplyToAll = new QPushButton(tr("Apply to All"), this);
    m_ui.ApplyToAll->setObjectName(QStringLiteral("ApplyToAll"));
    m_ui.ApplyToAll->setToolTip(tr("Apply current parser preset to all groups"));
    m_ui.Cancel = new QPushButton(tr("Close"), this);
    m_ui.Cancel->setObjectName(QStringLiteral("Cancel"));
    // The dialog has no accepting button: saving and deleting write to the project at once, so
    // closing has nothing to commit or roll back.
    connect(m_ui.Cancel, &QPushButton::clicked, this, &QDialog::reject);
    bottomRow->addWidget(m_ui.ApplyToAll);
    bottomRow->addWidget(m_ui.Cancel);
    outer->addLayout(bottomRow);

    // Each call puts its second widget right after its first, so the pairs have to run from the
    // head of the chain to its end. A new widget needs a pair on both sides.
    setTabOrder(m_ui.Cancel, m_ui.PresetList);
    setTabOrder(m_ui.PresetList, m_ui.SavePreset);
    setTabOrder(m_ui.SavePreset, m_ui.DeletePreset);
    setTabOrder(m_ui.DeletePreset, m_ui.GroupList);
    setTabOrder(m_ui.GroupList, m_ui.CriteriaList);
    setTabOrder(m_ui.CriteriaList, m_ui.addCriteriaPushButton);
    setTabOrder(m_ui.addCriteriaPushButton, m_ui.removeCriteriaPushButton);
    setTabOrder(m_ui.removeCriteriaPushButton, m_ui.ResultTable);
    setTabOrder(m_ui.ResultTable, m_ui.moveUpButton);
    setTabOrder(m_ui.moveUpButton, m_ui.moveDownButton);
    setTabOrder(m_ui.moveDownButton, m_ui.DefaultSeparator);
    setTabOrder(m_ui.DefaultSeparator, m_ui.ApplyToAll);
}

// Works out every state afresh from the selections and the current preset's text, so it can be
// called after any change. It needs the views' selection models, and so the setModel() calls made
// in the constructor.
void DataExtractorDlg::UpdateButtons()
{
    m_ui.addCriteriaPushButton->setEnabled(m_ui.CriteriaList->selectionModel()->hasSelection());
    const QModelIndexList rows = m_ui.ResultTable->selectionModel()->selectedRows(0);
    const bool any = std::any_of(rows.begin(), rows.end(), [](const QModelIndex& i) { return i.isValid(); });
    const auto selected = [&rows](int row) {
        return std::any_of(rows.begin(), rows.end(), [row](const QModelIndex& i) { return i.row() == row; });
    };
    m_ui.removeCriteriaPushButton->setEnabled(any);
    // A selection moves as a block, so one selected row at the edge blocks the whole move. With
    // three rows and rows 1 and 2 selected, up is enabled, but down is not, since row 2 is
    // rowCount() - 1.
    m_ui.moveUpButton->setEnabled(any && !selected(0));
    m_ui.moveDownButton->setEnabled(any && !selected(m_resultModel.rowCount() - 1));
    const QString text = m_ui.PresetList->currentText();
    // An edited empty preset reads "<Empty>*", which differs from the bare name, so the button is
    // enabled and on_DeleteExtractorPreset then drops the edits.
    m_ui.DeletePreset->setEnabled(text != ExtractorEmptyPresetName());
    // on_ApplyToAll runs the preset stored on the item, not the edited copy in the model; with
    // unsaved edits the outcome would differ from the preview.
    m_ui.ApplyToAll->setEnabled(!text.contains(QLatin1Char('*')));
}

// Loads the preset stored on the current item into both models, discarding unsaved edits. Callers
// must first bring m_nExtractorIndex in line with the combo box. At -1 there is no item data, and
// ExtractorOf yields a default extractor.
void DataExtractorDlg::ApplyExtractor()
{
    Q_ASSERT_X(m_nExtractorIndex == m_ui.PresetList->currentIndex(), "ApplyExtractor",
               "m_nExtractorIndex == ui.PresetList->currentIndex()");
    const Quaymark::QZDataExtractor extractor =
        ExtractorMeta::ExtractorOf(m_ui.PresetList->itemData(m_nExtractorIndex, Qt::UserRole));
    // This resets the model and sends no dataChanged, so loading a preset does not touch the
    // asterisk.
    m_resultModel.SetExtractor(extractor);
    // The same extractor goes to both models, so a simple keyword already in the result is not
    // offered again in the criteria list.
    m_criteriaModel.SetExtractor(extractor);
    m_ui.CriteriaList->selectionModel()->clearSelection();
    m_ui.ResultTable->selectionModel()->clearSelection();
    UpdateButtons();
}

// Rebuilds the combo box from the current project's presets plus the empty one, and selects the
// first item named selectName, or the last item when there is none. The list is never left empty,
// even without a project.
void DataExtractorDlg::FillPresets(const std::wstring& selectName)
{
    std::list<Quaymark::QZDataExtractor> stored;
    if (Quaymark::QZProject* project = TovalineApp::GetCurrentProject())
        project->GetDataExtractorList(stored);
    std::vector<Quaymark::QZDataExtractor> presets(stored.begin(), stored.end());
    Quaymark::QZDataExtractor empty;
    const std::wstring emptyName = AppUtils::ToLibraryText(ExtractorEmptyPresetName());
    empty.SetName(emptyName);
    // This preset is added to the local copy only and does not go back to the project.
    presets.push_back(empty);
    // Orders by name with the empty preset last, whatever its name would sort to. Stored presets B
    // and A come out as A, B, <Empty>: selecting "B" gives index 1, and an unknown name gives
    // index 2, the fallback. When both sides are the empty preset the result is false, as a strict
    // ordering requires.
    std::stable_sort(presets.begin(), presets.end(), [&emptyName](const auto& a, const auto& b) {
        if (a.GetName() == emptyName)
            return false;
        if (b.GetName() == emptyName)
            return true;
        return a.GetName() < b.GetName();
    });
    // Once the slots are connected, clear() reports index -1 and the first addItem() reports index
    // 0. on_DataExtractorChanged follows both, so m_nExtractorIndex does not point at a removed
    // item meanwhile.
    m_ui.PresetList->clear();
    int select = -1;
    for (const Quaymark::QZDataExtractor& preset : presets) {
        if (select < 0 && preset.GetName() == selectName)
            select = m_ui.PresetList->count();
        m_ui.PresetList->addItem(QString::fromStdWString(preset.GetName()), QVariant::fromValue(preset));
    }
    if (select < 0)
        select = m_ui.PresetList->count() - 1;
    // Set by hand, because setCurrentIndex() is silent when the row is already current, and in the
    // constructor the slot is not connected yet.
    m_nExtractorIndex = select;
    m_ui.PresetList->setCurrentIndex(select);
}

// Runs when the user picks another preset and also while FillPresets or a deletion changes the
// list. Edits of the preset being left are dropped without a question.
void DataExtractorDlg::on_DataExtractorChanged(int in_nCurrentIndex)
{
    // The list has just been emptied; there is no preset to load.
    if (in_nCurrentIndex == -1) {
        m_nExtractorIndex = -1;
        return;
    }
    // m_nExtractorIndex still names the row being left. Its text is rebuilt from the stored name,
    // which takes off an asterisk that no longer applies. The bound is checked because a removal
    // may have shortened the list below the old row.
    if (m_nExtractorIndex != -1 && m_nExtractorIndex < m_ui.PresetList->count()) {
        const auto stored = ExtractorMeta::ExtractorOf(m_ui.PresetList->itemData(m_nExtractorIndex, Qt::UserRole));
        m_ui.PresetList->setItemText(m_nExtractorIndex, QString::fromStdWString(stored.GetName()));
    }
    // Moved on only after the old row is tidied, but before ApplyExtractor, which asserts that it
    // equals the combo box's row.
    m_nExtractorIndex = in_nCurrentIndex;
    ApplyExtractor();
}

// Keeps the asterisk true to the facts by comparing the whole extractor instead of recording that
// an edit took place. Changing a separator from "_" to "-" turns "A" into "A*", and changing it
// back turns "A*" into "A" again.
void DataExtractorDlg::on_ResultTableDataChanged(const QModelIndex&, const QModelIndex&)
{
    const int current = m_ui.PresetList->currentIndex();
    if (current < 0)
        return;
    const auto stored = ExtractorMeta::ExtractorOf(m_ui.PresetList->itemData(current, Qt::UserRole));
    QString text = m_ui.PresetList->itemText(current);
    if (stored == m_resultModel.GetExtractor()) {
        if (text.contains(QLatin1Char('*')))
            m_ui.PresetList->setItemText(current, text.remove(QLatin1Char('*')));
    } else if (!text.contains(QLatin1Char('*'))) {
        m_ui.PresetList->setItemText(current, text + QLatin1Char('*'));
    }
    UpdateButtons();
}

// Positions count from 0 in the project's order and serve std::next() on the same list. They are
// not combo box rows, which are sorted and include the empty preset.
int DataExtractorDlg::FindByName(const std::list<Quaymark::QZDataExtractor>& list, const std::wstring& name)
{
    int position = 0;
    for (const Quaymark::QZDataExtractor& preset : list) {
        if (preset.GetName() == name)
            return position;
        ++position;
    }
    return -1;
}

// Stores the edited copy under the name the user enters. The same name updates the item in place,
// a name already taken replaces that preset after a question, and a new name adds a preset.
// Cancelling, or an empty name, changes nothing.
void DataExtractorDlg::on_SaveExtractorPreset()
{
    const int current = m_ui.PresetList->currentIndex();
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    if (current < 0 || !project)
        return;
    // Without the asterisk, so that saving "A*" as "A" counts as keeping the name.
    const QString oldName = m_ui.PresetList->currentText().remove(QLatin1Char('*'));
    SavePresetDialog prompt(oldName, this);
    if (Prompts().Exec(&prompt) == QDialog::Accepted && !prompt.GetName().isEmpty()) {
        const QString name = prompt.GetName();
        Quaymark::QZDataExtractor preset = m_resultModel.GetExtractor();
        preset.SetName(AppUtils::ToLibraryText(name));
        std::list<Quaymark::QZDataExtractor> list;
        // Read after the prompt has closed, so the list written back below is based on the
        // project's state at that moment.
        project->GetDataExtractorList(list);
        const int existing = FindByName(list, AppUtils::ToLibraryText(name));
        if (name == oldName) {
            // The models already hold these values, so a new text and new data are enough, with no
            // reload. The data has to be replaced too, or the next comparison would bring the
            // asterisk back.
            m_ui.PresetList->setItemText(current, name);
            m_ui.PresetList->setItemData(current, QVariant::fromValue(preset), Qt::UserRole);
            // A preset the project does not hold is not added to it here.
            if (existing >= 0) {
                *std::next(list.begin(), existing) = preset;
                project->SetDataExtractorList(list);
            }
        } else if (existing >= 0) {
            // Another preset has the name: it is replaced when the user agrees, so the
            // project never holds two presets of one name.
            if (Prompts().Question(this, tr("Save Preset"),
                                   tr("Preset %1 already exists. Do you want to replace it?").arg(name),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
                m_ui.PresetList->setItemText(current, oldName);
                *std::next(list.begin(), existing) = preset;
                project->SetDataExtractorList(list);
                // The combo box is rebuilt instead of patched, since the replaced preset is on
                // another row. This selects it and loads it into the models.
                FillPresets(AppUtils::ToLibraryText(name));
            }
        } else {
            m_ui.PresetList->setItemText(current, oldName);
            list.push_back(preset);
            project->SetDataExtractorList(list);
            // Rebuilding puts the new preset at its sorted place and selects it.
            FillPresets(AppUtils::ToLibraryText(name));
        }
    }
    UpdateButtons();
}

// Does one of two things: a preset with unsaved edits only loses those edits, and an unedited one
// is removed from the combo box and the project. Deleting an edited preset for good thus takes two
// presses. The bare empty preset is kept from coming here by its disabled button.
void DataExtractorDlg::on_DeleteExtractorPreset()
{
    const int current = m_ui.PresetList->currentIndex();
    if (current < 0)
        return;
    const auto stored = ExtractorMeta::ExtractorOf(m_ui.PresetList->itemData(current, Qt::UserRole));
    if (m_ui.PresetList->itemText(current).contains(QLatin1Char('*'))) {
        // Only the text needs restoring; the item's data was never changed by the edits, and
        // ApplyExtractor below reloads the models from it.
        m_ui.PresetList->setItemText(current, QString::fromStdWString(stored.GetName()));
    } else {
        m_ui.PresetList->removeItem(current);
        if (Quaymark::QZProject* project = TovalineApp::GetCurrentProject()) {
            std::list<Quaymark::QZDataExtractor> list;
            project->GetDataExtractorList(list);
            // The item's own preset goes, never another one that shares its name.
            const auto own = std::find(list.begin(), list.end(), stored);
            if (own != list.end()) {
                list.erase(own);
                project->SetDataExtractorList(list);
            }
        }
        // Whether or not the removal ran on_DataExtractorChanged, taking the combo box's own row
        // here keeps ApplyExtractor's assertion true.
        m_nExtractorIndex = m_ui.PresetList->currentIndex();
    }
    ApplyExtractor();
}

// Hands the stored preset to the project, which fills in the error text shown when extraction
// fails. Unsaved edits would be left out, which is why the button is disabled while there are any.
void DataExtractorDlg::on_ApplyToAll()
{
    const int current = m_ui.PresetList->currentIndex();
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    if (current < 0 || !project)
        return;
    const auto stored = ExtractorMeta::ExtractorOf(m_ui.PresetList->itemData(current, Qt::UserRole));
    std::wstring error;
    if (!project->ExtractData(stored, error))
        Prompts().Message(QMessageBox::Warning, this, tr("Extraction Error"), QString::fromStdWString(error));
}

// Appends the selected keywords to the result, each with the default separator of the moment;
// changing that default later leaves them as they are.
void DataExtractorDlg::on_addCriteria()
{
    const QModelIndexList rows = m_ui.CriteriaList->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows)
        if (const CriteriaEntry* entry = m_criteriaModel.EntryOf(index))
            m_resultModel.AddParameter(entry->keyword, m_defaultSeparator);
    // Hidden only after the loop, in one go: hiding changes which row each remaining keyword has.
    if (!rows.isEmpty())
        m_criteriaModel.HideKeywords(rows);
    UpdateButtons();
}

// Offers the selected keywords again in the criteria list, then takes them out of the result.
void DataExtractorDlg::on_removeCriteria()
{
    QItemSelectionModel* selection = m_ui.ResultTable->selectionModel();
    const QModelIndexList rows = selection->selectedRows(0);
    for (const QModelIndex& index : rows) {
        CriteriaEntry entry;
        // The keyword has to be read before RemoveSelected() runs, because afterwards the row may
        // hold another parameter or none.
        if (index.isValid() && m_resultModel.GetKeyword(index.row(), entry))
            m_criteriaModel.ShowKeyword(entry.keyword);
    }
    if (!rows.isEmpty())
        m_resultModel.RemoveSelected(selection);
    UpdateButtons();
}

// Moves the selected rows one place, keeping their order among themselves, and selects them again
// where they land. Does nothing when the leading row is already at the edge.
void DataExtractorDlg::MoveCriteria(bool up)
{
    QItemSelectionModel* selection = m_ui.ResultTable->selectionModel();
    QModelIndexList rows = selection->selectedRows(0);
    if (rows.isEmpty())
        return;
    // The row nearest the edge goes first, so each row swaps with one that is not selected or has
    // just been vacated. Moving rows 2 and 3 of A B C D up swaps 2 with 1, giving A C B D, then 3
    // with 2, giving A C D B. The other order would give A D B C.
    std::sort(rows.begin(), rows.end(), [up](const QModelIndex& a, const QModelIndex& b) {
        return up ? a.row() < b.row() : a.row() > b.row();
    });
    // After sorting, the first row is the leading one, so this single test keeps every target
    // below within range.
    if ((up && rows.first().row() == 0) || (!up && rows.first().row() == m_resultModel.rowCount() - 1))
        return;
    // Plain row numbers are kept, because the selection is cleared before the swaps start.
    QList<int> sourceRows;
    for (const QModelIndex& index : std::as_const(rows))
        if (index.isValid())
            sourceRows << index.row();
    selection->clearSelection();
    m_resultModel.BeginLayoutChange();
    for (const int row : std::as_const(sourceRows)) {
        const int target = up ? row - 1 : row + 1;
        m_resultModel.SwapParameters(row, target);
        // A swap exchanges contents and leaves the indexes where they were, so the selection is
        // built anew on the target rows.
        selection->select(m_resultModel.index(target, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    m_resultModel.EndLayoutChange();
    // Brings the new place of the leading row into view.
    if (!sourceRows.isEmpty())
        m_ui.ResultTable->scrollTo(m_resultModel.index(up ? sourceRows.first() - 1 : sourceRows.first() + 1, 0));
    UpdateButtons();
}

void DataExtractorDlg::on_moveUpCriteria()
{
    MoveCriteria(true);
}

void DataExtractorDlg::on_moveDownCriteria()
{
    MoveCriteria(false);
}

// The validator accepts an empty text, so that case is caught here: the field goes back to the
// last separator used, and m_defaultSeparator is never set to empty.
void DataExtractorDlg::on_SeparatorEditingFinished()
{
    if (m_ui.DefaultSeparator->text().isEmpty())
        m_ui.DefaultSeparator->setText(m_defaultSeparator);
    else
        m_defaultSeparator = m_ui.DefaultSeparator->text();
}

// Only the preview changes. The model sends dataChanged for it, but the extractor is the same as
// before, so no asterisk appears or goes.
void DataExtractorDlg::on_GroupNameChanged(const QString& in_Name)
{
    m_resultModel.SetGroupName(in_Name);
}

void DataExtractorDlg::on_ResultTableSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    UpdateButtons();
}

void DataExtractorDlg::on_CriteriaListSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    UpdateButtons();
}
