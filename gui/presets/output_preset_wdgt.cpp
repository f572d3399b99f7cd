/*
 * Keeps three views of one choice in step: the preset named in the current collection row, the
 * combo box of presets, and the table of the preset's settings. A row change arrives at
 * on_SelectPreset(QModelIndex), which moves the list and the table. A list change runs the other
 * way, through OnPresetListIndexChanged to on_SelectPreset(QString), which writes the name into
 * the row. Moving the list in code also sends its signal, so create, import and delete assign a
 * preset by selecting its entry, and a refill must cut the connection first.
 */
#include "presets/output_preset_wdgt.h"

#include "cells/cell_delegates.h"
#include "collection/collection_columns.h"
#include "collection/collection_items.h"
#include "collection/group_collection_model.h"
#include "collection/group_selection_model.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/wait_cursor.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The list editor of a preset setting: the names the model offers for the cell,
// the cell's name chosen, and every choice written back at once.
class PresetValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->setInsertPolicy(QComboBox::InsertAlphabetically);
        auto* self = const_cast<PresetValueDelegate*>(this);
        // The activated signal comes from a user's choice and not from setCurrentIndex, so filling
        // the box does not write back. The cast is needed because createEditor is const while
        // emitting commitData is not. The editor stays open after the commit, as closeEditor is
        // not emitted.
        connect(box, &QComboBox::activated, self, [self, box] { Q_EMIT self->commitData(box); });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (!box)
            return;
        // Clearing and refilling moves the current index several times; blocked signals keep those
        // passing states from listeners.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItems(index.data(EditorHintRole).toStringList());
        // A current name that is not among the choices, such as the empty text of an unknown id,
        // gives -1 and leaves the box with nothing chosen.
        box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The text is sent rather than the index, because the model finds the id by name.
        if (auto* box = qobject_cast<QComboBox*>(editor))
            model->setData(index, box->currentText(), Qt::EditRole);
    }

protected:
    // The list's editing keys are its own, never the window's shortcuts.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        return KeepEditorKeys(event) || QStyledItemDelegate::eventFilter(object, event);
    }
};

QPushButton* MakeButton(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Limits the width only; QWIDGETSIZE_MAX is Qt's value for no limit, so the height stays free.
    button->setMaximumSize(77, QWIDGETSIZE_MAX);
    return button;
}

} // namespace

QString OutputPresetWdgt::OutputPresetExtension()
{
    // Translated once, at the first call, and kept for the life of the program. The file filter
    // and the suffix added on export both use it, so they agree.
    static const QString s_qsOutputPresetExtension = QObject::tr(".xml");
    return s_qsOutputPresetExtension;
}

OutputPresetWdgt::OutputPresetWdgt(GroupCollectionModel* model, GroupSelectionModel* selectionModel, QWidget* parent)
    : QWidget(parent), m_OutputPresetTableModel(this), m_pSelectionModel(selectionModel), m_pModel(model)
{
    const WaitCursor wait;
    Quaymark::GetOutputPresetMgr(m_pOutputPresetMgr);
    // Creates the widgets that the lines below configure and connect, so it has to run before
    // them.
    SetupForm();

    QTableView* view = m_pTableViewOutputPresetInfo;
    view->setModel(&m_OutputPresetTableModel);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    view->setSortingEnabled(true);
    // The name row is left out and keeps the default delegate with its line edit. The view does
    // not take ownership of a row delegate, so each is given the view as its parent to be deleted
    // with it.
    for (int row = OutputPresetTableModel::ColorSpaceRow; row <= OutputPresetTableModel::VideoFileTypeRow; ++row)
        view->setItemDelegateForRow(row, new PresetValueDelegate(view));
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->horizontalHeader()->setStretchLastSection(true);

    // The connections are chained with &&, so after one failure the rest are not tried, and the
    // assertion below reports it in debug builds. qOverload is needed where a slot name has more
    // than one signature.
    bool connected = connect(&m_OutputPresetTableModel, &OutputPresetTableModel::OutputPresetNameChanged, this,
                             qOverload<QString>(&OutputPresetWdgt::on_RenamePreset));
    connected = connected && connect(&m_OutputPresetTableModel, &OutputPresetTableModel::ResolutionChanged, this,
                                     &OutputPresetWdgt::ResolutionChanged);
    connected = connected && connect(&m_OutputPresetTableModel, &OutputPresetTableModel::OutputImageChanged, this,
                                     &OutputPresetWdgt::OutputImageChanged);
    connected = connected && connect(m_pSelectionModel, &GroupSelectionModel::ItemSelectionChanged, this,
                                     qOverload<QModelIndex>(&OutputPresetWdgt::on_SelectPreset));
    // Goes to the same slot as a selection change: that slot ignores its index and reads the
    // current item afresh, so a preset changed from elsewhere shows up too.
    connected = connected && connect(m_pSelectionModel, &GroupSelectionModel::ItemDataChanged, this,
                                     qOverload<QModelIndex>(&OutputPresetWdgt::on_SelectPreset));
    connected = connected && connect(m_pPushButtonCreate, &QPushButton::clicked, this,
                                     &OutputPresetWdgt::on_pushButtonCreate_clicked);
    connected = connected && connect(m_pPushButtonExport, &QPushButton::clicked, this,
                                     &OutputPresetWdgt::on_pushButtonExport_clicked);
    connected = connected && connect(m_pPushButtonImport, &QPushButton::clicked, this,
                                     &OutputPresetWdgt::on_pushButtonImport_clicked);
    connected = connected && connect(m_pPushButtonDelete, &QPushButton::clicked, this,
                                     &OutputPresetWdgt::on_pushButtonDelete_clicked);
    Q_ASSERT_X(connected, "OutputPresetWdgt", "l_bConnected");
    Q_UNUSED(connected);
    // Kept apart from the chain above because FillPresetList drops and restores this one
    // connection.
    ConnectPresetList();
    // The panel starts disabled with an empty list; the list is first filled when a row with a
    // preset is selected.
    UpdateControls(false);
}

OutputPresetWdgt::~OutputPresetWdgt() = default;

// Only creates and lays out the widgets. Signals are connected later in the constructor, so
// nothing set here can reach a slot.
void OutputPresetWdgt::SetupForm()
{
    setObjectName(QStringLiteral("OutputPresetWdgt"));
    setWindowTitle(tr("Form"));
    resize(424, 418);
    setMaximumSize(424, QWIDGETSIZE_MAX);
    setBaseSize(426, 418);
    auto* verticalLayout2 = new QVBoxLayout(this);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));

    // Shown while the panel is off: a disabled control cannot say why.
    m_pLabelNewTranscodeFirst = new QLabel(this);
    m_pLabelNewTranscodeFirst->setObjectName(QStringLiteral("labelNewTranscodeFirst"));
    m_pLabelNewTranscodeFirst->setWordWrap(true);
    m_pLabelNewTranscodeFirst->setText(
        tr("<b>\"New Transcode\" comes first:</b> an output preset is chosen on a transcode row. Select a group, "
           "choose \"New Transcode\", then select the new transcode row."));
    verticalLayout2->addWidget(m_pLabelNewTranscodeFirst);

    auto* horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_pComboBoxOutputPresets = new QComboBox(this);
    m_pComboBoxOutputPresets->setObjectName(QStringLiteral("comboBoxOutputPresets"));
    m_pComboBoxOutputPresets->setMinimumSize(323, 0);
    m_pPushButtonCreate = MakeButton(QStringLiteral("pushButtonCreate"), tr("Create"), this);
    horizontalLayout2->addWidget(m_pComboBoxOutputPresets);
    horizontalLayout2->addWidget(m_pPushButtonCreate);
    verticalLayout2->addLayout(horizontalLayout2);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_pPushButtonExport = MakeButton(QStringLiteral("pushButtonExport"), tr("Export"), this);
    m_pPushButtonImport = MakeButton(QStringLiteral("pushButtonImport"), tr("Import"), this);
    m_pPushButtonDelete = MakeButton(QStringLiteral("pushButtonDelete"), tr("Delete"), this);
    horizontalLayout->addWidget(m_pPushButtonExport);
    horizontalLayout->addWidget(m_pPushButtonImport);
    horizontalLayout->addWidget(m_pPushButtonDelete);
    verticalLayout2->addLayout(horizontalLayout);

    m_pGroupBoxOutputPresetInfo = new QGroupBox(tr("Information"), this);
    m_pGroupBoxOutputPresetInfo->setObjectName(QStringLiteral("groupBoxOutputPresetInfo"));
    auto* verticalLayout = new QVBoxLayout(m_pGroupBoxOutputPresetInfo);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_pTableViewOutputPresetInfo = new QTableView(m_pGroupBoxOutputPresetInfo);
    m_pTableViewOutputPresetInfo->setObjectName(QStringLiteral("tableViewOutputPresetInfo"));
    verticalLayout->addWidget(m_pTableViewOutputPresetInfo);
    verticalLayout2->addWidget(m_pGroupBoxOutputPresetInfo);

    setTabOrder(m_pComboBoxOutputPresets, m_pPushButtonCreate);
    setTabOrder(m_pPushButtonCreate, m_pPushButtonImport);
    setTabOrder(m_pPushButtonImport, m_pPushButtonDelete);
    setTabOrder(m_pPushButtonDelete, m_pTableViewOutputPresetInfo);
}

QString OutputPresetWdgt::FileFilter() const
{
    // Gives a filter ending in "(*.xml)" when the extension is not translated.
    return tr("Tovaline Output Preset (*%1)").arg(OutputPresetExtension());
}

// Must be called with the list disconnected: a second identical connection would run the slot
// twice for each change.
void OutputPresetWdgt::ConnectPresetList()
{
    const bool connected = connect(m_pComboBoxOutputPresets, &QComboBox::currentIndexChanged, this,
                                   &OutputPresetWdgt::OnPresetListIndexChanged);
    Q_ASSERT_X(connected, "OutputPresetWdgt", "l_bConnected");
    Q_UNUSED(connected);
}

// The arguments have to match those in ConnectPresetList, or the connection would stay in place.
void OutputPresetWdgt::DisconnectPresetList()
{
    disconnect(m_pComboBoxOutputPresets, &QComboBox::currentIndexChanged, this,
               &OutputPresetWdgt::OnPresetListIndexChanged);
}

void OutputPresetWdgt::OnPresetListIndexChanged(int in_nIndex)
{
    // When the list is cleared or loses its selection the index is -1 and itemText gives an empty
    // string, which the slot ignores. An emptied list therefore does not erase the preset of the
    // current row.
    on_SelectPreset(m_pComboBoxOutputPresets->itemText(in_nIndex));
}

// Has a side effect while the list is connected: if the index really changes, the name is also
// assigned to the selected rows. If the entry is already current Qt sends no signal, and an
// unknown name clears the choice by selecting -1.
void OutputPresetWdgt::SelectInList(const QString& name)
{
    m_pComboBoxOutputPresets->setCurrentIndex(
        m_pComboBoxOutputPresets->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Call it after each change of the list or of the current row. The argument says whether the list
// has entries; the rest is read from the current item.
void OutputPresetWdgt::UpdateControls(bool in_bHasPresets)
{
    // These values hold when there is no current item: the argument alone then decides whether the
    // panel is on.
    bool editable = true;
    bool transcodeRow = false;
    if (AbstractItem* item = m_pSelectionModel->GetCurrentItem()) {
        editable = item->Flags(OUTPUT_PRESET).testFlag(Qt::ItemIsEditable);
        transcodeRow = item->GetType() == TRANSCODE_ITEM;
    }
    const bool enabled = in_bHasPresets && editable;
    m_pComboBoxOutputPresets->setEnabled(enabled);
    m_pPushButtonCreate->setEnabled(enabled);
    m_pPushButtonImport->setEnabled(enabled);
    m_pPushButtonDelete->setEnabled(enabled);
    m_pTableViewOutputPresetInfo->setEnabled(enabled);
    // Exporting changes neither the row nor the preset, so it stays available on rows whose preset
    // can no longer be edited.
    m_pPushButtonExport->setEnabled(in_bHasPresets);
    // The panel says why it is off, as a disabled control cannot show it.
    const QString hint = enabled ? QString() : tr("Select a transcode row to choose its output preset");
    for (QWidget* widget :
         std::initializer_list<QWidget*>{this, m_pComboBoxOutputPresets, m_pTableViewOutputPresetInfo})
        widget->setToolTip(hint);
    // A finished transcode's preset is fixed; the label is for the rows without one.
    m_pLabelNewTranscodeFirst->setVisible(!enabled && !transcodeRow);
    if (!in_bHasPresets || !m_pOutputPresetMgr)
        return;
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    if (m_pOutputPresetMgr->FindPreset(AppUtils::ToLibraryText(m_pComboBoxOutputPresets->currentText()), preset) &&
        preset)
        m_pPushButtonDelete->setEnabled(!preset->IsDefault());
}

void OutputPresetWdgt::FillPresetList()
{
    // The first item added to an empty combo box becomes current and sends a signal. With the slot
    // still connected, a refill would assign the first preset of the library to the selected rows.
    DisconnectPresetList();
    m_pComboBoxOutputPresets->clear();
    std::list<std::wstring> names;
    if (m_pOutputPresetMgr)
        m_pOutputPresetMgr->GetPresetNames(names);
    for (const std::wstring& name : names)
        m_pComboBoxOutputPresets->addItem(QString::fromStdWString(name));
    ConnectPresetList();
    // Counts what was really added, so a missing manager or an empty library turns the panel off.
    UpdateControls(m_pComboBoxOutputPresets->count() > 0);
}

// Brings the list and the table in line with the current row. The index is ignored, so callers may
// pass an empty one just to refresh.
void OutputPresetWdgt::on_SelectPreset(QModelIndex)
{
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    AbstractItem* item = m_pSelectionModel->GetCurrentItem();
    const QVariant value = item ? item->Data(OUTPUT_PRESET, Qt::DisplayRole) : QVariant();
    if (value.isValid()) {
        const QString name = value.toString();
        const bool known =
            m_pOutputPresetMgr && m_pOutputPresetMgr->FindPreset(AppUtils::ToLibraryText(name), preset) && preset;
        // The list is emptied for rows without a preset, so it has to be filled again before the
        // name can be found in it.
        if (m_pComboBoxOutputPresets->count() == 0)
            FillPresetList();
        SelectInList(name);
        // A name the manager does not know empties the list, which makes the UpdateControls call
        // below turn the panel off as for a row without a preset.
        if (!known)
            m_pComboBoxOutputPresets->clear();
    } else {
        m_pComboBoxOutputPresets->clear();
    }
    // For a row without a preset the pointer is still null here, and that empties the table.
    m_OutputPresetTableModel.SetOutputPreset(preset);
    UpdateControls(m_pComboBoxOutputPresets->count() > 0);
}

void OutputPresetWdgt::on_SelectPreset(QString in_OutputPresetName)
{
    // Reached with an empty name whenever the list is cleared; going on would overwrite the row's
    // preset with nothing.
    if (in_OutputPresetName.isEmpty())
        return;
    const QModelIndex current = m_pSelectionModel->GetCurrentIndex();
    // The current index may be in any column, so the preset cell of the same row and parent is
    // looked up.
    const QModelIndex cell =
        m_pModel->index(current.row(), m_pModel->GetColumnIndex(OUTPUT_PRESET), current.parent());
    // The current row is tried first, and its accepted value is then applied to the other selected
    // rows. If it is refused, the list goes back to the stored name. That move calls this slot
    // once more, but a second refusal finds the entry already current, sends no signal, and so the
    // calls end.
    if (m_pModel->setData(cell, in_OutputPresetName, Qt::EditRole))
        m_pModel->SetDataOnSelection(m_pSelectionModel->selectedRows(0), cell);
    else
        SelectInList(m_pModel->data(cell, Qt::EditRole).toString());
}

void OutputPresetWdgt::on_RenamePreset(QString in_qsOutputPresetName)
{
    if (!m_pSelectionModel->GetCurrentItem())
        return;
    // The list still holds the old name, so it is rebuilt before the new one can be selected.
    FillPresetList();
    SelectInList(in_qsOutputPresetName);
    // The refill drew the controls for the list's first entry: they follow the preset shown.
    UpdateControls(m_pComboBoxOutputPresets->count() > 0);
}

// Makes a copy of the preset now shown under a new name and assigns it to the selection.
void OutputPresetWdgt::on_pushButtonCreate_clicked()
{
    if (!m_pOutputPresetMgr)
        return;
    const QString current = m_pComboBoxOutputPresets->currentText();
    std::wstring name;
    // The current name is the starting point, and the library returns a free one in name.
    m_pOutputPresetMgr->MakeUniqueName(AppUtils::ToLibraryText(current), name);
    boost::shared_ptr<Quaymark::QZOutputPreset> created;
    if (!m_pOutputPresetMgr->CreatePreset(name, created) || !created)
        return;
    boost::shared_ptr<Quaymark::QZOutputPreset> source;
    // If the shown preset cannot be found, the new one keeps the settings CreatePreset gave it.
    if (m_pOutputPresetMgr->FindPreset(AppUtils::ToLibraryText(current), source) && source)
        created->CopySettings(source);
    const QString newName = QString::fromStdWString(name);
    m_pComboBoxOutputPresets->addItem(newName);
    // Selecting the entry is what assigns the new preset, through the list's signal. The settings
    // must be copied before this, so that the row and the table get the finished preset.
    SelectInList(newName);
}

void OutputPresetWdgt::on_pushButtonExport_clicked()
{
    const QString name = m_pComboBoxOutputPresets->currentText();
    QString path = Prompts().SaveFileName(this, tr("Export Output Preset"), m_qsLastPresetPath, FileFilter());
    // An empty path means that the dialog was cancelled, so nothing is reported.
    if (path.isEmpty())
        return;
    // The test respects case, so "look" becomes "look.xml" and "look.XML" becomes "look.XML.xml".
    if (!path.endsWith(OutputPresetExtension(), Qt::CaseSensitive))
        path += OutputPresetExtension();
    path = QDir::toNativeSeparators(path);
    // Shared with the import, so each dialog opens at the place last used by either. It is stored
    // before writing and so is kept even if the export fails.
    m_qsLastPresetPath = path;
    // A preset that could not be written must not pass for exported; the words say why.
    std::wstring error;
    // A missing manager also leads to the warning, then without a second line, as error stays
    // empty.
    if (!m_pOutputPresetMgr ||
        !m_pOutputPresetMgr->ExportPreset(AppUtils::ToLibraryText(name), AppUtils::ToLibraryText(path), &error))
        Prompts().Message(QMessageBox::Warning, nullptr, QString(),
                          tr("Unable to save the preset") +
                              (error.empty() ? QString() : QStringLiteral("\n") + QString::fromStdWString(error)));
}

void OutputPresetWdgt::on_pushButtonImport_clicked()
{
    QString path = Prompts().OpenFileName(this, tr("Import Output Preset"), m_qsLastPresetPath, FileFilter(),
                                          QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    path = QDir::toNativeSeparators(path);
    m_qsLastPresetPath = path;
    boost::shared_ptr<Quaymark::QZOutputPreset> imported;
    if (m_pOutputPresetMgr && m_pOutputPresetMgr->ImportPreset(AppUtils::ToLibraryText(path), imported) && imported) {
        std::wstring name;
        // The entry takes the name the imported preset reports, which need not be the file's name.
        imported->GetName(name);
        m_pComboBoxOutputPresets->addItem(QString::fromStdWString(name));
        // Also assigns the imported preset to the selected rows, through the list's signal.
        SelectInList(QString::fromStdWString(name));
        return;
    }
    Prompts().Message(QMessageBox::Warning, nullptr, QString(), tr("Unable to load the preset"));
}

// Deletes the preset shown in the list and puts a default one in its place. The steps depend on
// their order: the old preset's format is read, the preset is deleted, its entry is removed, and
// then the replacement is chosen.
void OutputPresetWdgt::on_pushButtonDelete_clicked()
{
    if (!m_pOutputPresetMgr)
        return;
    const QString name = m_pComboBoxOutputPresets->currentText();
    // QString::arg fills the lowest numbered marker present, so %2 takes the name although there
    // is no %1.
    const QString question =
        tr("Are you sure you want to delete preset <b>%2</b>?").arg(name) + QStringLiteral("<br>") +
        tr("Instances of this preset will be replaced by the default preset having the same video format.");
    if (Prompts().Question(this, tr("Delete preset?"), question, QMessageBox::Ok | QMessageBox::Cancel,
                           QMessageBox::NoButton) != QMessageBox::Ok)
        return;
    // These values are used if the preset cannot be looked up. Otherwise its own format and bit
    // depth are read now, while it still exists, to find the default that matches it.
    int format = Quaymark::kVideoFormat1080p24;
    int bitDepth = 10;
    boost::shared_ptr<Quaymark::QZOutputPreset> deleted;
    if (m_pOutputPresetMgr->FindPreset(AppUtils::ToLibraryText(name), deleted) && deleted) {
        format = deleted->GetVideoFormat();
        bitDepth = deleted->GetBitDepth();
    }
    // If the library refuses, the list and the rows are left as they were.
    if (!m_pOutputPresetMgr->DeletePreset(AppUtils::ToLibraryText(name)))
        return;
    // The list must not hand the neighbouring entry to the selection while the
    // entry goes: only the built-in replacement below is assigned.
    {
        const QSignalBlocker blocker(m_pComboBoxOutputPresets);
        // The neighbouring entry becomes current here without a signal, so for a moment the list
        // shows a name that the row does not have.
        m_pComboBoxOutputPresets->removeItem(m_pComboBoxOutputPresets->currentIndex());
    }
    boost::shared_ptr<Quaymark::QZOutputPreset> replacement;
    std::wstring replacementName;
    if (m_pOutputPresetMgr->GetDefaultPreset(format, bitDepth, replacement) && replacement &&
        replacement->GetName(replacementName)) {
        const QString qsReplacement = QString::fromStdWString(replacementName);
        // That neighbour may already be the replacement. Selecting it again would send no signal
        // and leave the row on the deleted name, so the slot is called directly. In the other case
        // selecting the entry triggers the slot.
        if (m_pComboBoxOutputPresets->currentText() == qsReplacement)
            on_SelectPreset(qsReplacement);
        else
            SelectInList(qsReplacement);
        // Passes the old and the new name to the collection model, after the current row has its
        // replacement.
        m_pModel->RenameOutputPreset(name, qsReplacement, QModelIndex());
    } else {
        // With no default to offer, the panel is redrawn from what the current row now holds.
        on_SelectPreset(QModelIndex());
    }
}
