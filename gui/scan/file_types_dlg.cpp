/*
 * Builds a dialog in which the user picks file extensions from the list the library reports, and
 * hands the picked ones back as strings. The constructor lays out the widgets, wires the signals,
 * then fills the list and marks the entries passed in. The list widget's selection is the one
 * place where the choice is kept: both shortcut buttons, the preselection and GetSelectedTypes
 * work on it. Each change of it runs the slot that enables OK or disables it when nothing is
 * selected. The caller's list is only read, so the choice has to be fetched with GetSelectedTypes.
 */
#include "scan/file_types_dlg.h"

#include <quaymark/library.h>

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

QStringList LibraryFileTypes()
{
    std::list<std::wstring> extensions;
    Quaymark::GetFileExtensions(extensions);
    QStringList types;
    for (const std::wstring& extension : extensions)
        types << QString::fromStdWString(extension);
    return types;
}

FileTypesDlg::FileTypesDlg(QStringList* selected, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FileTypesDlgClass"));
    setWindowTitle(tr("Scan File Types"));
    resize(467, 337);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* group = new QGroupBox(tr("File Extensions"), this);
    group->setObjectName(QStringLiteral("fileTypesGroupBox"));
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->setSpacing(6);
    groupLayout->setContentsMargins(9, 9, 9, 9);
    m_pList = new QListWidget(group);
    m_pList->setObjectName(QStringLiteral("fileTypesListWidget"));
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With sorting on, the rows stand in text order, not in the order the library returned, so a
    // row number must not be used as an index into LibraryFileTypes().
    m_pList->setSortingEnabled(true);
    m_pList->sortItems(Qt::AscendingOrder);
    groupLayout->addWidget(m_pList);
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* selectAll = new QPushButton(tr("Select All (Default)"), group);
    selectAll->setObjectName(QStringLiteral("selectAllPushButton"));
    auto* selectNone = new QPushButton(tr("Clear Selection"), group);
    selectNone->setObjectName(QStringLiteral("selectNonePushButton"));
    buttons->addWidget(selectAll);
    buttons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    buttons->addWidget(selectNone);
    buttons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    groupLayout->addLayout(buttons);
    layout->addWidget(group);
    m_pButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_pButtonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_pButtonBox);

    bool connected = static_cast<bool>(connect(selectAll, &QPushButton::clicked, m_pList, &QListWidget::selectAll));
    // Each connect stands left of the &&, so it is made even when an earlier one failed; the other
    // way round, one failure would skip the rest.
    connected = connect(selectNone, &QPushButton::clicked, m_pList, &QListWidget::clearSelection) && connected;
    connected = connect(m_pButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept) && connected;
    connected = connect(m_pButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject) && connected;
    Q_ASSERT_X(connected, "FileTypesDlg::FileTypesDlg", "l_bConnected");
    Q_UNUSED(connected);
    // Finds the slot on_fileTypesListWidget_itemSelectionChanged by the list's object name, so
    // renaming either one alone breaks the link, and OK would no longer follow the selection.
    QMetaObject::connectSlotsByName(this);

    FillTypes(*selected);
    // Called directly because an empty preselection changes nothing in the list and so emits no
    // signal; OK would then start enabled.
    on_fileTypesListWidget_itemSelectionChanged();
}

void FileTypesDlg::FillTypes(const QStringList& selected)
{
    m_pList->clear();
    m_pList->addItems(LibraryFileTypes());
    QItemSelectionModel* l_pSelectionModel = m_pList->selectionModel();
    Q_ASSERT_X(l_pSelectionModel, "FileTypesDlg::FillTypes", "l_pSelectionModel");
    l_pSelectionModel->clear();
    // The comparison is exact, including case. An entry the library does not report matches no row
    // and is dropped from the choice; a repeated entry just selects its row again.
    for (const QString& text : selected)
        for (int row = 0; row < m_pList->count(); ++row) {
            QListWidgetItem* item = m_pList->item(row);
            if (item->text() != text)
                continue;
            l_pSelectionModel->select(m_pList->model()->index(row, 0), QItemSelectionModel::Select);
            m_pList->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        }
}

void FileTypesDlg::GetSelectedTypes(QStringList* types) const
{
    types->clear();
    for (const QListWidgetItem* item : m_pList->selectedItems())
        types->append(item->text());
}

void FileTypesDlg::on_fileTypesListWidget_itemSelectionChanged()
{
    if (QPushButton* ok = m_pButtonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(!m_pList->selectedItems().isEmpty());
}
