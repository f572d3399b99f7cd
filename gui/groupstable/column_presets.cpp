#include "groupstable/column_presets.h"

#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/prompt.h"
#include "common/tovaline_app.h"
#include "groupstable/column_delegates.h"
#include "groupstable/groups_table_wdgt.h"
#include "shell/save_preset_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLayout>
#include <QListWidget>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const char* const kGroup = "ColumnPresets";

QString ColumnGroupName(int logical)
{
    return QStringLiteral("%1").arg(logical, 2, 10, QLatin1Char('0'));
}

// The preset's or column's key of the table under its real group, read with
// the table's type and range checks.
QVariant ReadPresetKey(const QString& group, int keyIndex, int defaultSize)
{
    AppSettings::SettingKey key = AppSettings::ColumnPresetKeys(QString(), 0, defaultSize)[keyIndex];
    key.group = group;
    return AppSettings::Read(key);
}

enum PresetKey { SortIndex, SortOrder, HiddenCount, DefaultSize, SectionHidden, SectionSize, SectionVisualIndex };

} // namespace

ColumnPresets::ColumnPresets(GroupsTableWdgt* groupsTable)
    : QWidget(nullptr), m_pGroupsTable(groupsTable), m_ToolBar(tr("Column Presets Toolbar"), groupsTable),
      m_SaveAction(AppConstants::Icon("filesave.png"), tr("Save Preset..."), &m_ToolBar),
      m_DeleteAction(AppConstants::Icon("broom_vandrel_01.png"), tr("Delete Preset..."), &m_ToolBar),
      m_AddRemoveColumnsAction(AppConstants::Icon("editgrid.png"), tr("Add/Remove Columns..."), &m_ToolBar)
{
    m_Label.setText(tr("Column Preset: "));
    m_SaveAction.setToolTip(tr("Save Preset"));
    m_DeleteAction.setToolTip(tr("Delete Preset"));
    m_AddRemoveColumnsAction.setToolTip(tr("Add/Remove Columns"));
    setObjectName(QStringLiteral("columnPresets"));
    m_ToolBar.setObjectName(QStringLiteral("columnPresetsToolBar"));
    m_ToolBar.setOrientation(Qt::Horizontal);
    m_ToolBar.layout()->setSpacing(6);

    m_Label.setMinimumWidth(m_Label.fontMetrics().horizontalAdvance(tr("Column Preset: ")));
    m_Label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_PresetComboBox.setDuplicatesEnabled(false);
    m_PresetComboBox.setMaxCount(kMaximumItems);
    m_PresetComboBox.setMinimumContentsLength(3);
    m_PresetComboBox.setMinimumWidth(
        m_PresetComboBox.fontMetrics().horizontalAdvance(QStringLiteral("0123456789ABCDEFGHIJ012345")));

    m_ToolBar.addWidget(&m_Label);
    m_ToolBar.addWidget(&m_PresetComboBox);
    m_ToolBar.addAction(&m_SaveAction);
    m_ToolBar.addAction(&m_DeleteAction);
    m_ToolBar.addAction(&m_AddRemoveColumnsAction);

    QHeaderView* header = Header();
    bool connected = static_cast<bool>(
        connect(&m_PresetComboBox, &QComboBox::activated, this, &ColumnPresets::PresetActivated));
    connected = connected && connect(&m_SaveAction, &QAction::triggered, this, &ColumnPresets::SaveClicked);
    connected = connected && connect(&m_DeleteAction, &QAction::triggered, this, &ColumnPresets::DeleteClicked);
    connected = connected &&
                connect(&m_AddRemoveColumnsAction, &QAction::triggered, this, &ColumnPresets::AddRemoveColumnsClicked);
    connected = connected && connect(header, &QHeaderView::sectionClicked, this, &ColumnPresets::ShowEdited);
    connected = connected && connect(header, &QHeaderView::sectionMoved, this, &ColumnPresets::ShowEdited);
    connected = connected && connect(header, &QHeaderView::sectionResized, this, &ColumnPresets::ShowEdited);
    Q_ASSERT_X(connected, "ColumnPresets::ColumnPresets", "l_bConnected");
    (void)connected;

    Init();
    ShowSaved();
}

ColumnPresets::~ColumnPresets()
{
    SavePresets();
}

QHeaderView* ColumnPresets::Header() const
{
    return m_pGroupsTable->GetHeaderView();
}

void ColumnPresets::Init()
{
    if (LoadPresets()) {
        FillPresetComboBox(m_CurrentPresetName);
        PresetActivated(m_PresetComboBox.findData(m_CurrentPresetName));
    }
    m_DeleteAction.setEnabled(!m_Presets.isEmpty());
    ShowSaved();
}

void ColumnPresets::ReapplyCurrentPreset()
{
    if (m_PresetComboBox.currentIndex() >= 0)
        PresetActivated(m_PresetComboBox.currentIndex());
}

bool ColumnPresets::LoadPresets()
{
    m_Presets.clear();
    QSettings& settings = *TovalineApp::GetSettings();
    m_CurrentPresetName = AppSettings::Read(QString::fromLatin1(kGroup), tr("defaultPreset")).toString();
    settings.beginGroup(QString::fromLatin1(kGroup));
    const QStringList names = settings.childGroups();
    settings.endGroup();
    for (const QString& name : names) {
        ColumnPreset preset;
        preset.m_Name = name;
        const QString group = QString::fromLatin1(kGroup) + QLatin1Char('/') + name;
        preset.m_SortIndex = ReadPresetKey(group, SortIndex, 0).toInt();
        preset.m_SortOrder = ReadPresetKey(group, SortOrder, 0).toInt();
        preset.m_HiddenCount = ReadPresetKey(group, HiddenCount, 0).toInt();
        preset.m_DefaultSize = ReadPresetKey(group, DefaultSize, 0).toInt();
        settings.beginGroup(group);
        const QStringList columns = settings.childGroups();
        settings.endGroup();
        // A table has 30 columns; further groups in a hand-edited file are ignored.
        for (const QString& column : columns.mid(0, kMaximumColumns)) {
            const QString columnGroup = group + QLatin1Char('/') + column;
            ColumnState state;
            state.m_bHidden = ReadPresetKey(columnGroup, SectionHidden, preset.m_DefaultSize).toBool();
            state.m_Size = ReadPresetKey(columnGroup, SectionSize, preset.m_DefaultSize).toInt();
            state.m_VisualIndex = ReadPresetKey(columnGroup, SectionVisualIndex, preset.m_DefaultSize).toInt();
            preset.m_Columns.append(state);
        }
        m_Presets.append(preset);
    }
    return !m_Presets.isEmpty();
}

void ColumnPresets::SavePresets() const
{
    QSettings& settings = *TovalineApp::GetSettings();
    settings.beginGroup(QString::fromLatin1(kGroup));
    settings.remove(QString());
    settings.setValue(tr("defaultPreset"), m_CurrentPresetName);
    for (const ColumnPreset& preset : m_Presets) {
        settings.beginGroup(preset.m_Name);
        settings.setValue(QStringLiteral("sortIndex"), preset.m_SortIndex);
        settings.setValue(QStringLiteral("sortOrder"), preset.m_SortOrder);
        settings.setValue(tr("hiddenCount"), preset.m_HiddenCount);
        settings.setValue(tr("defaultSize"), preset.m_DefaultSize);
        int hiddenVisual = static_cast<int>(preset.m_Columns.size()) - preset.m_HiddenCount - 1;
        for (int i = 0; i < preset.m_Columns.size(); ++i) {
            const ColumnState& column = preset.m_Columns[i];
            settings.beginGroup(ColumnGroupName(i));
            settings.setValue(QStringLiteral("sectionHidden"), column.m_bHidden);
            settings.setValue(QStringLiteral("sectionSize"),
                              column.m_bHidden || column.m_Size <= 0 ? preset.m_DefaultSize : column.m_Size);
            settings.setValue(QStringLiteral("sectionVisualIndex"),
                              column.m_bHidden ? hiddenVisual-- : column.m_VisualIndex);
            settings.endGroup();
        }
        settings.endGroup();
    }
    settings.endGroup();
}

void ColumnPresets::ApplyPreset(const ColumnPreset& preset, QHeaderView* header)
{
    header->setDefaultSectionSize(preset.m_DefaultSize);
    for (int i = 0; i < preset.m_Columns.size(); ++i)
        header->setSectionHidden(i, preset.m_Columns[i].m_bHidden);
    for (int i = 0; i < preset.m_Columns.size(); ++i) {
        if (!preset.m_Columns[i].m_bHidden)
            header->moveSection(header->visualIndex(i), preset.m_Columns[i].m_VisualIndex);
    }
    for (int i = 0; i < preset.m_Columns.size(); ++i) {
        if (!preset.m_Columns[i].m_bHidden && preset.m_Columns[i].m_Size > 0)
            header->resizeSection(i, preset.m_Columns[i].m_Size);
    }
    header->setSortIndicator(preset.m_SortIndex, static_cast<Qt::SortOrder>(preset.m_SortOrder));
    // Runs the header's postponed layout now, so the resizes it reports come
    // before the caller shows the preset as saved, not later from the event loop.
    (void)header->length();
}

void ColumnPresets::CapturePreset(const QString& name, const QHeaderView* header, ColumnPreset& preset)
{
    preset.m_Name = name;
    preset.m_SortIndex = header->sortIndicatorSection();
    preset.m_SortOrder = header->sortIndicatorOrder();
    preset.m_HiddenCount = header->hiddenSectionCount();
    preset.m_DefaultSize = header->defaultSectionSize();
    preset.m_Columns.clear();
    for (int i = 0; i < header->count(); ++i)
        preset.m_Columns.append(ColumnState{header->isSectionHidden(i), header->sectionSize(i), header->visualIndex(i)});
}

void ColumnPresets::ResetHeader(QHeaderView* header)
{
    header->setSortIndicator(0, Qt::AscendingOrder);
    header->setDefaultSectionSize(100);
    for (int i = 0; i < header->count(); ++i)
        header->setSectionHidden(i, false);
    header->resizeSections(QHeaderView::ResizeToContents);
    FitValueColumns(header);
    (void)header->length();
}

ColumnPreset* ColumnPresets::FindPreset(const QString& name)
{
    for (ColumnPreset& preset : m_Presets) {
        if (preset.m_Name == name)
            return &preset;
    }
    return nullptr;
}

void ColumnPresets::FillPresetComboBox(const QString& name)
{
    m_PresetComboBox.clear();
    for (const ColumnPreset& preset : m_Presets)
        m_PresetComboBox.addItem(preset.m_Name, preset.m_Name);
    const int index = m_PresetComboBox.findData(name);
    m_PresetComboBox.setCurrentIndex(index >= 0 ? index : 0);
}

void ColumnPresets::PresetActivated(int index)
{
    const QString name = index >= 0 ? m_PresetComboBox.itemData(index).toString() : QString();
    FillPresetComboBox(name);
    if (const ColumnPreset* preset = FindPreset(name)) {
        ApplyPreset(*preset, Header());
        ShowSaved();
        m_CurrentPresetName = name;
    }
}

void ColumnPresets::ShowEdited()
{
    m_Label.setText(tr("<b><i>Column Preset:</i></b>"));
    const int current = m_PresetComboBox.currentIndex();
    if (current >= 0)
        m_PresetComboBox.setItemText(current, m_PresetComboBox.itemData(current).toString() + QLatin1Char('*'));
}

void ColumnPresets::ShowSaved()
{
    m_Label.setText(tr("Column Preset:"));
    const int current = m_PresetComboBox.currentIndex();
    if (current >= 0)
        m_PresetComboBox.setItemText(current, m_PresetComboBox.itemData(current).toString());
}

void ColumnPresets::SaveClicked()
{
    // Its dialog waits, as every command's, on an open edit its cell cannot take.
    if (!CommitOpenEditors(m_pGroupsTable))
        return;
    // The presets' own widget is never shown: the dialogs belong to the table's window.
    SavePresetDialog dialog(m_PresetComboBox.currentData().toString(), m_pGroupsTable);
    if (dialog.exec() == QDialog::Accepted) {
        ColumnPreset captured;
        CapturePreset(dialog.GetName(), Header(), captured);
        if (ColumnPreset* existing = FindPreset(captured.m_Name))
            *existing = captured;
        else
            m_Presets.append(captured);
        m_CurrentPresetName = captured.m_Name;
        FillPresetComboBox(m_CurrentPresetName);
        SavePresets();
        ShowSaved();
    }
    m_DeleteAction.setEnabled(!m_Presets.isEmpty());
}

void ColumnPresets::DeleteClicked()
{
    if (!CommitOpenEditors(m_pGroupsTable))
        return;
    const QMessageBox::StandardButton answer =
        Prompts().Question(m_pGroupsTable, tr("Discard Preset?"),
                           tr(" Delete Preset \"%1\" ?").arg(m_PresetComboBox.currentText()),
                           QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Discard) {
        const QString name = m_PresetComboBox.currentData().toString();
        for (int i = 0; i < m_Presets.size(); ++i) {
            if (m_Presets[i].m_Name != name)
                continue;
            m_Presets.removeAt(i);
            m_CurrentPresetName.clear();
            if (m_Presets.isEmpty()) {
                ResetHeader(Header());
            } else {
                ApplyPreset(m_Presets.first(), Header());
                m_CurrentPresetName = m_Presets.first().m_Name;
            }
            FillPresetComboBox(m_CurrentPresetName);
            ShowSaved();
            break;
        }
        SavePresets();
    }
    m_DeleteAction.setEnabled(!m_Presets.isEmpty());
}

void ColumnPresets::AddRemoveColumnsClicked()
{
    if (!CommitOpenEditors(m_pGroupsTable))
        return;
    QDialog dialog(m_pGroupsTable);
    dialog.setWindowTitle(tr("Choose Columns"));
    dialog.setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Visible Columns:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSortingEnabled(true);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    QHeaderView* header = Header();
    const QAbstractItemModel* model = header->model();
    // The first column names the row and is never offered.
    for (int section = 1; section < header->count(); ++section) {
        auto* item = new QListWidgetItem(model->headerData(section, Qt::Horizontal).toString(), list,
                                         QListWidgetItem::UserType + section);
        item->setSelected(!header->isSectionHidden(section));
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    ShowEdited();
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        header->setSectionHidden(item->type() - QListWidgetItem::UserType, !item->isSelected());
    }
    header->setSectionHidden(0, false);
    header->resizeSections(QHeaderView::ResizeToContents);
}
