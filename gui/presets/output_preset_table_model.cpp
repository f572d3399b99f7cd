/*
 * Translates between a preset's numeric settings and the names shown in the table. Reading a cell
 * fills an id-to-name map from the library and looks up the preset's current id; writing one fills
 * the same map, searches it for the chosen name and passes the id found to the preset's setter.
 * setData then emits dataChanged for the dependent cells and for the cell itself, and signals
 * changes of resolution or picture. The private helpers use the preset without testing it, so data
 * and setData check it for null first.
 */
#include "presets/output_preset_table_model.h"

#include "collection/collection_columns.h"
#include "common/app_utils.h"
#include "common/prompt.h"

#include <QStringList>

#include <cwchar>

namespace {

// A name of a library table: wide text up to its terminating zero, never past the array.
template <std::size_t N>
QString TableName(const wchar_t (&name)[N])
{
    return QString::fromWCharArray(name, static_cast<qsizetype>(wcsnlen(name, N)));
}

// Shared by the tables that do not depend on the preset. False means either that the caller's map
// already had entries, in which case it is untouched, or that the library table is empty.
template <typename Table>
bool FillFromTable(const Table& table, QMap<int, QString>& names)
{
    if (!names.isEmpty())
        return false;
    for (const auto& [id, entry] : table)
        names.insert(id, TableName(entry.name));
    return !names.isEmpty();
}

// The lowest id bearing the name (maps run in ascending id order).
template <typename Key>
bool FindId(const QMap<Key, QString>& names, const QString& name, Key& id)
{
    // A linear search, as the map is keyed by id and not by name. If ids 3 and 7 bear the same
    // name, 3 is returned; if none matches, id keeps the caller's value.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value() == name) {
            id = it.key();
            return true;
        }
    return false;
}

} // namespace

OutputPresetTableModel::OutputPresetTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // If this leaves the manager null, the model still works: the name tables that need it stay
    // empty and a rename is refused.
    Quaymark::GetOutputPresetMgr(m_pOutputPresetMgr);
}

OutputPresetTableModel::~OutputPresetTableModel() = default;

bool OutputPresetTableModel::SetOutputPreset(boost::shared_ptr<Quaymark::QZOutputPreset> preset)
{
    // Compares the pointers, not the settings, so passing the same preset again after it was
    // changed elsewhere does not redraw the table.
    if (preset == m_pOutputPreset)
        return false;
    m_pOutputPreset = std::move(preset);
    // The table has seven rows with or without a preset, so announcing rows 0 to 6 as changed is
    // enough and no model reset is needed.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return true;
}

// A cell has no rows below it: the table is flat for every view that walks it.
int OutputPresetTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCount;
}

int OutputPresetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool OutputPresetTableModel::IsValidCell(const QModelIndex& index) const
{
    // Tests bounds only, not whether a preset is set; callers check that separately.
    return index.row() >= 0 && index.column() >= 0 && index.model() && index.row() < RowCount && index.column() == 0;
}

bool OutputPresetTableModel::GetColorSpaceNames(QMap<int, QString>& names) const
{
    return m_pOutputPresetMgr && FillFromTable(m_pOutputPresetMgr->GetColorModels(), names);
}

bool OutputPresetTableModel::GetBitDepthNames(QMap<int, QString>& names) const
{
    return m_pOutputPresetMgr && FillFromTable(m_pOutputPresetMgr->GetBitDepths(), names);
}

bool OutputPresetTableModel::GetConversionModeNames(QMap<int, QString>& names) const
{
    return m_pOutputPresetMgr && FillFromTable(m_pOutputPresetMgr->GetConversions(), names);
}

bool OutputPresetTableModel::GetVideoFileTypeNames(QMap<int, QString>& names) const
{
    return m_pOutputPresetMgr && FillFromTable(m_pOutputPresetMgr->GetVideoFileTypes(), names);
}

bool OutputPresetTableModel::GetFormatNames(QMap<int, QString>& names) const
{
    // Unlike the shared tables this one needs both the preset, for the list of allowed ids, and
    // the manager, for their names.
    if (!names.isEmpty() || !m_pOutputPreset || !m_pOutputPresetMgr)
        return false;
    const Quaymark::VideoFormatTable& formats = m_pOutputPresetMgr->GetVideoFormats();
    for (const int id : m_pOutputPreset->GetValidVideoFormats()) {
        // Ids the preset allows but the manager's table lacks are skipped, so each entry offered
        // has a name.
        const auto found = formats.find(id);
        if (found != formats.end())
            names.insert(id, TableName(found->second.name));
    }
    return !names.isEmpty();
}

// Needs no manager, as the preset itself lists its compressions. The ids are kept unsigned, so a
// code with the top bit set sorts last instead of first; SetRowValue casts back to int for the
// setter.
bool OutputPresetTableModel::GetCompressionNames(QMap<uint, QString>& names) const
{
    if (!names.isEmpty() || !m_pOutputPreset)
        return false;
    for (const tagKQHwVideoCompressionFormat& entry : m_pOutputPreset->GetCompressions())
        names.insert(static_cast<uint>(entry.vcid), TableName(entry.szName));
    return !names.isEmpty();
}

// Gives the choices for a cell's list editor. The Get functions' results can be ignored here,
// because a failed one leaves the fresh map empty and the list with it. The name row has no table
// and falls to the default.
QStringList OutputPresetTableModel::RowNames(int row) const
{
    if (row == CompressionRow) {
        QMap<uint, QString> names;
        GetCompressionNames(names);
        return names.values();
    }
    QMap<int, QString> names;
    switch (row) {
    case ColorSpaceRow: GetColorSpaceNames(names); break;
    case BitDepthRow: GetBitDepthNames(names); break;
    case FormatRow: GetFormatNames(names); break;
    case ConversionModeRow: GetConversionModeNames(names); break;
    case VideoFileTypeRow: GetVideoFileTypeNames(names); break;
    default: break;
    }
    return names.values();
}

// An id missing from its table (possible only for the format and compression
// lists, which depend on the installed codecs) shows as an empty cell.
QString OutputPresetTableModel::RowValue(int row) const
{
    Quaymark::QZOutputPreset& preset = *m_pOutputPreset;
    if (row == NameRow) {
        std::wstring name;
        preset.GetName(name);
        return QString::fromStdWString(name);
    }
    if (row == CompressionRow) {
        QMap<uint, QString> names;
        GetCompressionNames(names);
        // QMap::value returns an empty string for a missing key, which is how an unknown id
        // becomes an empty cell.
        return names.value(static_cast<uint>(preset.GetCompression()));
    }
    QMap<int, QString> names;
    switch (row) {
    case ColorSpaceRow: GetColorSpaceNames(names); return names.value(preset.GetColorModel());
    case BitDepthRow: GetBitDepthNames(names); return names.value(preset.GetBitDepth());
    case FormatRow: GetFormatNames(names); return names.value(preset.GetVideoFormat());
    case ConversionModeRow: GetConversionModeNames(names); return names.value(preset.GetConversion());
    case VideoFileTypeRow: GetVideoFileTypeNames(names); return names.value(preset.GetVideoFileType());
    default: return QString();
    }
}

QVariant OutputPresetTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= RowCount || index.column() > 0 || !m_pOutputPreset)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return RowValue(index.row());
    // The delegate's list editor asks for this role to fill itself. The name row is left out
    // because it is edited as free text.
    if (role == EditorHintRole && index.row() != NameRow) {
        const QStringList names = RowNames(index.row());
        return names.isEmpty() ? QVariant() : QVariant(names);
    }
    return QVariant();
}

bool OutputPresetTableModel::Rename(const QVariant& value)
{
    // Spaces around the name are dropped before comparing, so adding a blank to the end counts as
    // no change: nothing is sent to the library and no warning appears.
    const QString newName = value.toString().trimmed();
    std::wstring oldName;
    m_pOutputPreset->GetName(oldName);
    if (newName == QString::fromStdWString(oldName))
        return false;
    const bool renamed =
        m_pOutputPresetMgr && m_pOutputPresetMgr->RenamePreset(oldName, AppUtils::ToLibraryText(newName));
    // The signal lets the owner rebuild its preset list, and it goes out before setData announces
    // the cell. A refusal by the manager, or a missing manager, ends in the warning.
    if (renamed)
        Q_EMIT OutputPresetNameChanged(newName);
    else
        Prompts().Message(QMessageBox::Warning, nullptr, QString(), tr("Please enter a unique output preset name"));
    return renamed;
}

// Each case is a chain that stops at the first failure: the table must have entries, the name must
// be in it, and the setter must accept the id. True therefore means that the preset took the
// value.
bool OutputPresetTableModel::SetRowValue(int row, const QString& name)
{
    Quaymark::QZOutputPreset& preset = *m_pOutputPreset;
    if (row == CompressionRow) {
        QMap<uint, QString> names;
        uint id = 0;
        return GetCompressionNames(names) && FindId(names, name, id) && preset.SetCompression(static_cast<int>(id));
    }
    QMap<int, QString> names;
    int id = 0;
    switch (row) {
    case ColorSpaceRow: return GetColorSpaceNames(names) && FindId(names, name, id) && preset.SetColorModel(id);
    case BitDepthRow: return GetBitDepthNames(names) && FindId(names, name, id) && preset.SetBitDepth(id);
    case FormatRow: return GetFormatNames(names) && FindId(names, name, id) && preset.SetVideoFormat(id);
    case ConversionModeRow:
        return GetConversionModeNames(names) && FindId(names, name, id) && preset.SetConversion(id);
    case VideoFileTypeRow:
        return GetVideoFileTypeNames(names) && FindId(names, name, id) && preset.SetVideoFileType(id);
    default: return false;
    }
}

bool OutputPresetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!IsValidCell(index) || !m_pOutputPreset)
        return false;
    const int row = index.row();
    bool changed = false;
    if (row == NameRow) {
        changed = Rename(value);
    } else {
        // A refused value returns here, before any signal, so views and preview are not told of a
        // change that did not happen.
        if (role != Qt::EditRole || !SetRowValue(row, value.toString()))
            return false;
        changed = true;
        // The library refits the dependent settings; their cells show it.
        const QModelIndex format = this->index(FormatRow, columnCount() - 1);
        // Written with this-> because the parameter named index hides the method.
        const QModelIndex compression = this->index(CompressionRow, columnCount() - 1);
        // A new color space can alter both format and compression; a new bit depth or format
        // alters the compression. A new format also changes the picture size, hence the extra
        // signal.
        if (row == ColorSpaceRow) {
            Q_EMIT dataChanged(format, format);
            Q_EMIT dataChanged(compression, compression);
        } else if (row == BitDepthRow) {
            Q_EMIT dataChanged(compression, compression);
        } else if (row == FormatRow) {
            Q_EMIT dataChanged(compression, compression);
            Q_EMIT ResolutionChanged();
        }
    }
    if (changed) {
        Q_EMIT dataChanged(index, index);
        // The name and the file type do not affect the rendered picture, so editing them must not
        // start a new render.
        if (row != NameRow && row != VideoFileTypeRow)
            Q_EMIT OutputImageChanged();
    }
    return changed;
}

QVariant OutputPresetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Vertical && section >= 0 && section < RowCount) {
            switch (section) {
            case NameRow: return tr("Name");
            case ColorSpaceRow: return tr("Color Space");
            case BitDepthRow: return tr("Bit Depth");
            case FormatRow: return tr("Format");
            case CompressionRow: return tr("Compression");
            case ConversionModeRow: return tr("Conversion Mode");
            // Reached for VideoFileTypeRow alone, as the range test above admits just sections 0
            // to 6 and the other six have their own cases.
            default: return tr("Video file type");
            }
        }
        if (orientation == Qt::Horizontal && section == 0)
            return tr("Value");
    }
    // Other roles and sections get Qt's standard answer.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags OutputPresetTableModel::flags(const QModelIndex& index) const
{
    if (!IsValidCell(index))
        return Qt::NoItemFlags;
    // Without ItemIsEnabled the cell is drawn greyed and opens no editor. This keeps default
    // presets, and the table without a preset, read-only.
    if (!m_pOutputPreset || m_pOutputPreset->IsDefault())
        return Qt::ItemIsSelectable;
    // The library ties format 200 to the ".gen" file type.
    constexpr int kFormatWithFixedFileType = 200;
    if (index.row() == VideoFileTypeRow && m_pOutputPreset->GetVideoFormat() == kFormatWithFixedFileType)
        return Qt::ItemIsSelectable;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}
