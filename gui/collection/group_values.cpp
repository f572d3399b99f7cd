// What a group row (a file group or a stereo pair) shows and accepts per column.
#include "collection/collection_items.h"

#include "common/app_utils.h"
#include "common/tovaline_app.h"

#include <quaymark/output_preset.h>
#include <zephal/lut.h>

#include <QDir>
#include <QFileInfo>

#include <string>

using Quaymark::QZPropertyDictionary;

AbstractGroupItem::AbstractGroupItem(AbstractItem* parent) : AbstractItem(parent)
{
}

// A column that returns only the selectable flag is not enabled, and GroupCollectionModel::data
// draws it in the read-only colour for that reason.
Qt::ItemFlags AbstractGroupItem::Flags(int column) const
{
    const Qt::ItemFlags selectable = Qt::ItemIsSelectable;
    const Qt::ItemFlags open = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    const QZAbstractGroupPtr group = GetGroupPtr();
    if (IsDictionaryColumn(column))
        return group ? GetDictionaryColumnFlags(*group, column) : selectable;
    switch (column) {
    case NAME: return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    case KN_START:
    case TAPE_NAME:
    case TC_START: {
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        // The group is tested first because IsPropertyWritable needs one. The key is dereferenced
        // unchecked, so a column added to these cases must have a property key.
        if (group && IsPropertyWritable(*group, *PropertyColumnKey(column)))
            flags |= Qt::ItemIsEditable;
        return flags;
    }
    case LUT: return group && group->CanApplyLUT() ? open : selectable;
    case BURN_IN: return open;
    case STEREOSCOPIC_MODE: return IsStereo() ? open : selectable;
    default: return selectable;
    }
}

QVariant AbstractGroupItem::Data(int column, int role) const
{
    if (role == Qt::DecorationRole)
        return column == NAME ? GetNameDecoration() : QVariant();
    // ForegroundRole ends here with a null value, which leaves the colour to the model.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != EditorHintRole)
        return QVariant();
    // Answered before the group is fetched, so this column does not depend on one.
    if (column == STEREOSCOPIC_MODE)
        return GetStereoModeData(role);
    if (role == Qt::DisplayRole) {
        // These values come from the item's own methods and need no group pointer here. For the
        // editing roles the same columns go on to the code below.
        switch (column) {
        case NAME: return GroupName();
        case NB_OF_DUPLICATES: {
            const unsigned duplicates = GetDuplicateCount();
            // Zero duplicates show as an empty cell rather than as 0.
            return duplicates > 0 ? QVariant(static_cast<qulonglong>(duplicates)) : QVariant();
        }
        case NB_OF_FRAMES: return GroupFrameCount();
        case FOLDER: {
            const QString path = GetSourcePath();
            // absolutePath drops the file name: /clips/a/0001.dpx shows as /clips/a.
            return path.isEmpty() ? QVariant() : QVariant(QFileInfo(path).absolutePath());
        }
        default: break;
        }
    }
    const QZAbstractGroupPtr group = GetGroupPtr();
    if (!group)
        return QVariant();
    // The hint is the list of preset names to choose from. It is tested ahead of the dictionary
    // branch so that the branch cannot answer in its place.
    if (column == OUTPUT_PRESET && role == EditorHintRole)
        return OutputPresetNames();
    if (IsDictionaryColumn(column))
        return GetDictionaryColumnData(*group, column, role);
    switch (column) {
    case FILM_TYPE: {
        // Zeroed first, so the film type has a defined value even if the read fills nothing in. A
        // failed read shows as empty text.
        tagEDGECODE edgeCode{};
        const bool read = group->GetPropertyValueAs(QZPropertyDictionary::wsKNStart, edgeCode);
        if (role == Qt::EditRole)
            return static_cast<int>(edgeCode.filmType);
        if (role == Qt::DisplayRole)
            return read ? FilmTypeName(edgeCode.filmType) : QString();
        return QVariant();
    }
    case KN_START:
    case TC_START:
        // The hint describes the values the editor may offer. EditRole gives nothing for these
        // columns, which is why SetDataOnSelection copies them through DisplayRole.
        if (role == EditorHintRole)
            return StartValueDomain(*group, column);
        return role == Qt::DisplayRole ? QVariant(PropertyText(*group, *PropertyColumnKey(column))) : QVariant();
    case TAPE_NAME: {
        std::wstring text;
        return role == Qt::DisplayRole && group->GetPropertyValueAs(QZPropertyDictionary::wsTapeName, text)
                   ? QVariant(QString::fromStdWString(text))
                   : QVariant();
    }
    case LUT: {
        Quaymark::LUTPtr lut;
        QString name;
        if (role == Qt::DisplayRole && group->GetLUT(lut) && AppUtils::GetLUTName(lut.get(), name))
            return name;
        return QVariant();
    }
    case TC_END: {
        if (role != Qt::DisplayRole)
            return QVariant();
        CKQTime end;
        const int result = group->GetEndTime(end);
        if (result != 2 && result != 3 && result != 6)
            return QVariant();
        // Zero-filled, so the text is terminated even if GetString writes nothing.
        wchar_t buffer[260] = {};
        // The time is written in its own format and tick rate, not in one chosen here.
        end.GetString(buffer, 260, end.format, end.GetTicksPerSecond());
        return QString::fromWCharArray(buffer);
    }
    case BURN_IN: {
        GUID id{};
        const bool found = group->GetBurnInPresetID(id) == 2;
        return BurnInPresetData(id, found, role);
    }
    default: return QVariant();
    }
}

// Returns true when the write was taken, which the model answers with dataChanged. The columns
// without a case are refused.
bool AbstractGroupItem::SetData(const QVariant& value, int column, int role)
{
    if (column == STEREOSCOPIC_MODE)
        return SetStereoModeData(role, value);
    const QZAbstractGroupPtr group = GetGroupPtr();
    if (!group)
        return false;
    if (IsDictionaryColumn(column))
        return SetDictionaryColumnData(*group, value, column, role);
    const bool textRole = role == Qt::DisplayRole || role == Qt::EditRole;
    switch (column) {
    case FILM_TYPE:
        // The film type lives in the key number; a clip refuses it on its own.
        return false;
    // The role is tested first, so nothing is written for a role that carries no text.
    case KN_START: return textRole && WriteKeyNumber(*group, value.toString());
    case LUT: {
        Quaymark::QZLUT lut;
        // The value has to lead to a known LUT before the group is touched; otherwise the old LUT
        // stays.
        return FindCurrentLUT(value, role, lut) && group->SetLUT(lut.GetLUTPtr());
    }
    case PROJECT:
    case TAPE_NAME:
        if (!textRole)
            return false;
        return group->SetPropertyValue(*PropertyColumnKey(column),
                                       Quaymark::QZVariant(AppUtils::ToLibraryText(value.toString())), false);
    case TC_START: return textRole && WriteStartTimecode(*group, value.toString());
    case BURN_IN: {
        const auto preset = BurnInPresetOf(value, role);
        // A value that names no preset leaves the current one in place.
        if (!preset)
            return false;
        group->SetBurnInPresetID(preset->GetGUID());
        return true;
    }
    default: return false;
    }
}

void AbstractGroupItem::Sort(int column, Qt::SortOrder order)
{
    // A group row keeps "Files", the eyes and the transcodes where they are.
    for (AbstractItem* child : std::as_const(m_Children))
        child->Sort(column, order);
}

void* AbstractGroupItem::Preview(unsigned frame, Quaymark::QZReadImageCallback* callback)
{
    const QZAbstractGroupPtr group = GetGroupPtr();
    return group ? group->Preview(frame, callback) : nullptr;
}

// Makes a transcode in the library and an item for it, with clip name, output path and project
// filled in. The item knows its parent but is not yet among its children: AddTranscodes appends it
// between the row signals.
TranscodeItem* AbstractGroupItem::CreateTranscodeItem()
{
    const QZAbstractGroupPtr group = GetGroupPtr();
    QZTranscodePtr transcode;
    if (!group || !group->CreateTranscode(transcode) || !transcode)
        return nullptr;
    // An empty name or "<>" becomes "Clip". One trailing dot is cut off, as the extension follows
    // directly: "Reel1." becomes "Reel1", but "Reel1.." keeps a dot.
    QString name = GroupName();
    if (name.isEmpty() || name == QLatin1String("<>"))
        name = QObject::tr("Clip");
    else if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    auto* item = new TranscodeItem(this, transcode);
    transcode->SetClipName(AppUtils::ToLibraryText(name));
    // The output is named from the name the transcode holds, so that a name the
    // library refuses (a control character in it) leaves no row writing a file
    // named from another row's name.
    std::wstring held;
    if (transcode->GetClipName(held) == 2 && !held.empty())
        name = QString::fromStdWString(held);
    // All four parts go into one arg call, which replaces them in a single pass, so a clip name
    // containing "%1" is not expanded again. The pattern has no dot, so the extension must bring
    // its own.
    const QString path = QStringLiteral("%1%2%3%4")
                             .arg(TranscodeItem::GetLastPath(), QString(QDir::separator()), name, GetOutputExtension());
    transcode->SetOutputPath(AppUtils::ToLibraryText(QDir::toNativeSeparators(path)));
    // The project name is copied from the group when the transcode is made, with "Project"
    // standing in for an empty one.
    QString project = PropertyText(*group, QZPropertyDictionary::wsProject);
    if (project.isEmpty())
        project = QStringLiteral("Project");
    transcode->SetPropertyValue(QZPropertyDictionary::wsProject, Quaymark::QZVariant(AppUtils::ToLibraryText(project)),
                                false);
    return item;
}

// Appends one row per transcode without clearing earlier ones or emitting signals. A second call
// on the same item would list each transcode twice.
void AbstractGroupItem::LoadTranscodes()
{
    const QZAbstractGroupPtr group = GetGroupPtr();
    if (!group)
        return;
    std::list<QZTranscodePtr> transcodes;
    group->GetTranscodes(transcodes);
    for (const QZTranscodePtr& transcode : transcodes)
        AppendChild(new TranscodeItem(this, transcode));
}

QString AbstractGroupItem::GetOutputExtension() const
{
    const QZAbstractGroupPtr group = GetGroupPtr();
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    // Without a group, a preset or a file type entry the extension is empty, and
    // CreateTranscodeItem then builds a path that ends with the clip name.
    if (!group || !group->GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) || !preset)
        return QString();
    const Quaymark::tagPresetTableEntry* entry = preset->GetVideoFileTypeEntry();
    return entry ? QString::fromWCharArray(entry->name) : QString();
}
