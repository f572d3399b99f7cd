/*
 * Supplies the two models behind the extractor dialog and the editor for separators. The criteria
 * model keeps one fixed set of entries and only flips their shown flags, so its rows are the shown
 * entries counted in order. The result model holds the working copy of an extractor, and after
 * each change it extracts the group's name again and sends dataChanged, on which the dialog's
 * asterisk depends. A simple keyword moves between the models by being hidden in one and added to
 * the other; the dialog makes both calls.
 */
#include "extractor/extractor_models.h"

#include "common/app_utils.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>

namespace ExtractorMeta {

// The static makes the registration happen once, at the first call; later calls return the same
// id.
int DataExtractorMetaType()
{
    static const int id = qRegisterMetaType<Quaymark::QZDataExtractor>("Quaymark::QZDataExtractor");
    return id;
}

// A variant of another type, such as the invalid one a combo box gives for row -1, yields a
// default extractor.
Quaymark::QZDataExtractor ExtractorOf(const QVariant& value)
{
    if (value.metaType().id() != DataExtractorMetaType())
        return Quaymark::QZDataExtractor();
    return value.value<Quaymark::QZDataExtractor>();
}

} // namespace ExtractorMeta

namespace {

QString ExtractorKeywordName(const Quaymark::QZKeyword& keyword)
{
    return AppUtils::GetKeywordNames().value(static_cast<int>(keyword.GetID()));
}

} // namespace

// Keywords of other types keep their flag whatever is asked, so using one in the result does not
// take it off the list.
void CriteriaEntry::SetShown(bool value)
{
    if (keyword.GetType() == Quaymark::QZKeyword::KT_SIMPLE)
        shown = value;
}

// Sorts by displayed name, with KW_SKIP after everything else. Comparing two KW_SKIP entries gives
// false both ways, which std::stable_sort needs.
bool CriteriaEntry::operator<(const CriteriaEntry& other) const
{
    if (keyword.GetID() == Quaymark::QZKeyword::KW_SKIP)
        return false;
    if (other.keyword.GetID() == Quaymark::QZKeyword::KW_SKIP)
        return true;
    return ExtractorKeywordName(keyword) < ExtractorKeywordName(other.keyword);
}

// The order is settled here once. index() hands out pointers to these entries, so the container
// must not grow or be sorted again while indexes are in use.
CriteriaListModel::CriteriaListModel()
{
    std::vector<Quaymark::QZKeyword> keywords;
    Quaymark::QZKeyword::GetDefinedKeywords(keywords);
    for (const Quaymark::QZKeyword& keyword : keywords)
        m_entries.emplace_back(keyword);
    std::stable_sort(m_entries.begin(), m_entries.end());
}

int CriteriaListModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e.shown; }));
}

// Finds the shown entry at that position and stores its address in the index. With A shown, B
// hidden and C shown, row 0 is A and row 1 is C; row 2 gives an invalid index.
QModelIndex CriteriaListModel::index(int row, int column, const QModelIndex&) const
{
    int shown = 0;
    for (const CriteriaEntry& entry : m_entries) {
        if (!entry.shown)
            continue;
        if (shown++ == row)
            return createIndex(row, column, const_cast<CriteriaEntry*>(&entry));
    }
    return QModelIndex();
}

QVariant CriteriaListModel::data(const QModelIndex& index, int role) const
{
    const CriteriaEntry* entry = EntryOf(index);
    if (!entry || role != Qt::DisplayRole)
        return QVariant();
    return ExtractorKeywordName(entry->keyword);
}

// The check on the model matters: another model's internal pointer would not point at a
// CriteriaEntry.
const CriteriaEntry* CriteriaListModel::EntryOf(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this ? static_cast<const CriteriaEntry*>(index.internalPointer())
                                                     : nullptr;
}

void CriteriaListModel::SetExtractor(const Quaymark::QZDataExtractor& extractor)
{
    Q_EMIT layoutAboutToBeChanged();
    // Everything is shown first, so keywords hidden for the previous preset come back.
    for (CriteriaEntry& entry : m_entries)
        entry.SetShown(true);
    for (int i = 0; i < extractor.GetCount(); ++i)
        for (CriteriaEntry& entry : m_entries)
            if (entry.keyword.GetID() == extractor.GetKeyword(static_cast<unsigned>(i)).GetID())
                entry.SetShown(false);
    Q_EMIT layoutChanged();
}

void CriteriaListModel::ShowKeyword(const Quaymark::QZKeyword& keyword)
{
    Q_EMIT layoutAboutToBeChanged();
    for (CriteriaEntry& entry : m_entries)
        if (entry.keyword.GetID() == keyword.GetID())
            entry.SetShown(true);
    Q_EMIT layoutChanged();
}

// The indexes lead to their entries by pointer, not by row, so hiding the first does not make the
// next one mean another keyword.
void CriteriaListModel::HideKeywords(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return;
    Q_EMIT layoutAboutToBeChanged();
    for (const QModelIndex& index : indexes)
        if (const CriteriaEntry* entry = EntryOf(index))
            const_cast<CriteriaEntry*>(entry)->SetShown(false);
    Q_EMIT layoutChanged();
}

int ResultTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_extractor.GetCount();
}

int ResultTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QModelIndex ResultTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= 3)
        return QModelIndex();
    return createIndex(row, column);
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QVariant();
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0: return tr("Keyword");
    case 1: return tr("Separator");
    case 2: return tr("Result");
    default: return QVariant();
    }
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount())
        return QVariant();
    const auto row = static_cast<unsigned>(index.row());
    switch (index.column()) {
    case 0: return ExtractorKeywordName(m_extractor.GetKeyword(row));
    case 1: return QString::fromStdWString(m_extractor.GetSeparator(row));
    // There may be fewer results than parameters; the rows left over show a blank.
    case 2: return row < m_results.size() ? QString::fromStdWString(m_results[row]) : QString();
    default: return QVariant();
    }
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 1)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Returning false for an empty text leaves the old separator standing. The later rows are
// refreshed too, since their values can depend on this separator.
bool ResultTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    if (text.isEmpty())
        return false;
    m_extractor.SetSeparator(static_cast<unsigned>(index.row()), AppUtils::ToLibraryText(text));
    RefreshResults(index.row());
    return true;
}

// The results are ready before the reset ends, because the views read the rows again at that
// point.
void ResultTableModel::SetExtractor(const Quaymark::QZDataExtractor& extractor)
{
    beginResetModel();
    m_extractor = extractor;
    m_extractor.Extract(AppUtils::ToLibraryText(m_groupName), m_results);
    endResetModel();
}

void ResultTableModel::SetGroupName(const QString& name)
{
    m_groupName = name;
    RefreshResults(0);
}

void ResultTableModel::AddParameter(const Quaymark::QZKeyword& keyword, const QString& separator)
{
    // When the extractor refuses the parameter nothing is signalled, so the dialog does not mark
    // the preset as edited.
    if (!m_extractor.AddParameter(keyword, AppUtils::ToLibraryText(separator)))
        return;
    const int last = rowCount() - 1;
    beginInsertRows(QModelIndex(), last, last);
    endInsertRows();
    RefreshResults(last);
}

// Removes the selected rows from the extractor and keeps a row current if the old one fell off the
// end.
void ResultTableModel::RemoveSelected(QItemSelectionModel* selection)
{
    QModelIndexList rows = selection->selectedRows(0);
    if (rows.isEmpty())
        return;
    // Noted before the removal, after which the current index may be gone.
    const int current = selection->currentIndex().row();
    // Highest row first, so the rows still to go keep their numbers. Of rows 0 to 4 with 1 and 3
    // selected, removing 1 first would turn old row 4 into row 3, and it would go instead.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return b < a; });
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& index : std::as_const(rows))
        if (index.isValid())
            m_extractor.RemoveParameter(static_cast<unsigned>(index.row()));
    // Rows past the new end no longer exist; views must not keep them.
    for (const QModelIndex& index : persistent)
        if (index.row() >= rowCount())
            changePersistentIndex(index, QModelIndex());
    RefreshResults(0);
    Q_EMIT layoutChanged();
    // With three rows and the last one current, removing it leaves two, and row 1 becomes current.
    // When no rows are left, index(-1, 0) is invalid and there is nothing to select.
    if (current >= rowCount())
        selection->setCurrentIndex(index(rowCount() - 1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Current | QItemSelectionModel::Rows);
}

// Both rows must exist; MoveCriteria checks that. Persistent indexes are not moved along, so the
// caller restores the selection. The refresh starts at the upper of the two rows.
void ResultTableModel::SwapParameters(int a, int b)
{
    m_extractor.Swap(static_cast<unsigned>(a), static_cast<unsigned>(b));
    RefreshResults(std::min(a, b));
}

// Returns false and leaves the entry alone when the row is out of range.
bool ResultTableModel::GetKeyword(int row, CriteriaEntry& entry) const
{
    if (row < 0 || row >= rowCount())
        return false;
    entry = CriteriaEntry(m_extractor.GetKeyword(static_cast<unsigned>(row)));
    return true;
}

// Extracts the whole name again, but reports only the rows from firstRow down as changed.
void ResultTableModel::RefreshResults(int firstRow)
{
    m_extractor.Extract(AppUtils::ToLibraryText(m_groupName), m_results);
    // Sent also when the corners are invalid: the dialog's modified marker follows it.
    Q_EMIT dataChanged(index(firstRow, 0), index(rowCount() - 1, 2));
}

// The validator is used, not owned, and has to outlive the delegate; in the dialog both have the
// same parent.
SeparatorDelegate::SeparatorDelegate(QObject* parent, QValidator* validator)
    : QItemDelegate(parent), m_pValidator(validator)
{
}

QWidget* SeparatorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* edit = new QLineEdit(parent);
    edit->setValidator(m_pValidator);
    return edit;
}

// Asks for the display role because the model answers no other; with the edit role the field would
// open blank.
void SeparatorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(index.data(Qt::DisplayRole).toString());
}

// An empty text passes the validator, but setData() refuses it, so the cell keeps its separator.
void SeparatorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
}
