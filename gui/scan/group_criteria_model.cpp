/*
 * Holds three grouping criteria as a flat table, with the criterion's name in column 0 and its use
 * flag in column 1. A row's position is its priority, and each row stores a kind number that is
 * turned into a name only for display. Reads and writes by a view pass through IsCell before they
 * touch the array, while flags() decides which boxes the user can operate. LoadSettings and
 * SaveSettings copy the same array from and to the caller's settings, row by row, without telling
 * attached views.
 */
#include "scan/group_criteria_model.h"

#include "common/app_settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

constexpr int kFileKind = 4;
// Must equal the size of m_Criteria, since IsCell and the settings loops use it as the bound for
// indexing that array.
constexpr int kCriteriaRows = 3;

QString CriteriaText(const char* text)
{
    // The class has no Q_OBJECT of its own, so an inherited tr() would look texts up under the
    // base class's context; this names the context explicitly.
    return QCoreApplication::translate("GroupCriteriaModel", text);
}

// The stored value when the settings table accepts it for the key, else the key's default.
QVariant ReadCriteriaKey(QSettings* settings, const QString& key)
{
    AppSettings::SettingKey entry;
    const bool known = AppSettings::FindKey(QStringLiteral("ScanFoldersDialog"), key, entry);
    Q_ASSERT_X(known, "GroupCriteriaModel::LoadSettings", "l_Key");
    const QVariant stored = settings->value(key);
    if (stored.isValid() && AppSettings::IsAcceptable(entry, stored)) {
        // Some settings formats return plain text, for instance "true" from an INI file, so the
        // accepted value is converted to the type the key's entry declares.
        QVariant value = stored;
        value.convert(QMetaType(entry.type));
        return value;
    }
    return entry.defaultValue;
}

} // namespace

// The starting order is kind 2, kind 1, then the file name, with only the file name in use.
GroupCriteriaModel::GroupCriteriaModel(QObject* parent)
    : QAbstractTableModel(parent), m_Criteria{{{2, false}, {1, false}, {kFileKind, true}}}
{
    // The names are keyed by kind and not by row, so a row shows the right name whichever kind it
    // holds.
    m_KindNames.insert(1, CriteriaText("Timecode"));
    m_KindNames.insert(2, CriteriaText("Key Number"));
    m_KindNames.insert(kFileKind, CriteriaText("Filename"));
}

GroupCriteriaModel::~GroupCriteriaModel() = default;

bool GroupCriteriaModel::IsCell(const QModelIndex& index) const
{
    return index.isValid() && index.row() >= 0 && index.row() < kCriteriaRows && index.column() >= 0 &&
           index.column() < 2;
}

int GroupCriteriaModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a table, hence zero.
    return parent.isValid() ? 0 : kCriteriaRows;
}

int GroupCriteriaModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant GroupCriteriaModel::data(const QModelIndex& index, int role) const
{
    if (!IsCell(index))
        return QVariant();
    const GroupCriterion& criterion = m_Criteria[static_cast<size_t>(index.row())];
    if (index.column() == 0) {
        // The edit role gives the raw kind number, the same form setData takes, while display
        // gives its name. A kind without an entry in the map shows as an empty text.
        if (role == Qt::DisplayRole)
            return m_KindNames.value(criterion.m_Kind);
        if (role == Qt::EditRole)
            return criterion.m_Kind;
        return QVariant();
    }
    if (role == Qt::CheckStateRole || role == Qt::EditRole)
        return static_cast<int>(criterion.m_bUsed ? Qt::Checked : Qt::Unchecked);
    return QVariant();
}

bool GroupCriteriaModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!IsCell(index))
        return false;
    GroupCriterion& criterion = m_Criteria[static_cast<size_t>(index.row())];
    if (index.column() == 0 && role == Qt::EditRole) {
        criterion.m_Kind = value.toInt();
        return true;
    }
    if (index.column() == 1 && (role == Qt::CheckStateRole || role == Qt::EditRole)) {
        // Only the value of Qt::Checked, 2, sets the flag. A bool true converts to 1 and would
        // therefore clear it, so callers must pass a check state.
        criterion.m_bUsed = value.toInt() == Qt::Checked;
        return true;
    }
    return false;
}

QVariant GroupCriteriaModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Horizontal && section == 0)
            return CriteriaText("Criteria");
        if (orientation == Qt::Horizontal && section == 1)
            return CriteriaText("Use");
        if (orientation == Qt::Vertical && section >= 0 && section < kCriteriaRows)
            return section + 1;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags GroupCriteriaModel::flags(const QModelIndex& index) const
{
    if (!IsCell(index))
        return Qt::NoItemFlags;
    // Column 0 lacks the editable flag, so views offer no editor for it; a kind changes through a
    // direct setData call or LoadSettings.
    if (index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    // The file name always takes part in grouping: its box shows the state but cannot change it.
    if (m_Criteria[static_cast<size_t>(index.row())].m_Kind != kFileKind)
        flags |= Qt::ItemIsEnabled;
    return flags;
}

bool GroupCriteriaModel::LoadSettings(QSettings* settings)
{
    for (int row = 0; row < kCriteriaRows; ++row) {
        GroupCriterion& criterion = m_Criteria[static_cast<size_t>(row)];
        // The row number is part of each key, so the saved values carry the priority order along
        // with the kinds.
        criterion.m_Kind = ReadCriteriaKey(settings, CriteriaText("Criteria%1").arg(row)).toInt();
        criterion.m_bUsed = ReadCriteriaKey(settings, CriteriaText("Use%1").arg(row)).toBool();
    }
    return true;
}

bool GroupCriteriaModel::SaveSettings(QSettings* settings) const
{
    for (int row = 0; row < kCriteriaRows; ++row) {
        const GroupCriterion& criterion = m_Criteria[static_cast<size_t>(row)];
        settings->setValue(CriteriaText("Criteria%1").arg(row), criterion.m_Kind);
        settings->setValue(CriteriaText("Use%1").arg(row), criterion.m_bUsed);
    }
    return true;
}
