// What a transcode row shows and accepts per column, its status texts, and the
// last output folder that new transcodes start in.
#include "collection/collection_items.h"

#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/tovaline_app.h"

#include <quaymark/library_settings.h>
#include <quaymark/name_helpers.h>
#include <quaymark/output_preset.h>
#include <quaymark/transcode_item.h>

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QObject>
#include <QRegularExpression>

using Quaymark::QZPropertyDictionary;

QString TranscodeItem::s_LastPath = QDir::homePath();

namespace {

// An output path may have at most this many characters.
constexpr int kMaxOutputPath = 260;

const char* const kTranscodeIcon = "transcode.png";
const char* const kGeneratedIcon = "generated.png";

// A typed clip name keeps the library's clip-name rule and the tape-name rule:
// no drive colon, wildcard, quote, angle bracket, bar or full stop either.
bool IsValidTypedClipName(const QString& name)
{
    static const QRegularExpression s_TapeName(
        QRegularExpression::anchoredPattern(QStringLiteral("[^/\\\\:*?\"<>|.]{1,260}")));
    return Quaymark::IsValidClipName(AppUtils::ToLibraryText(name)) && s_TapeName.match(name).hasMatch();
}

} // namespace

TranscodeItem::TranscodeItem(AbstractItem* parent, const QZTranscodePtr& transcode)
    : AbstractItem(parent), m_spTranscode(transcode)
{
    m_Name = QStringLiteral("Transcode%1").arg(parent ? parent->GetNextTranscodeNumber() : 1);
    LoadLastPath();
}

void TranscodeItem::LoadLastPath()
{
    s_LastPath = AppSettings::Read(QStringLiteral("TranscodeItem"), QStringLiteral("LastPath")).toString();
}

void TranscodeItem::SaveLastPath()
{
    AppSettings::Write(QStringLiteral("TranscodeItem"), QStringLiteral("LastPath"), s_LastPath);
}

void TranscodeItem::ResetLastPath()
{
    s_LastPath = QDir::homePath();
}

QString TranscodeItem::GetLastPath()
{
    return s_LastPath;
}

void TranscodeItem::SetLastPath(const QString& path)
{
    s_LastPath = path;
}

QString TranscodeItem::StatusText(int status)
{
    switch (status) {
    case 0: return QObject::tr("Ok");
    case 1: return QObject::tr("Cancelled");
    case 2: return QObject::tr("Failed");
    case 3: return QObject::tr("Not Started");
    case 4: return QObject::tr("Write Access Error");
    default: return QObject::tr("Unknown");
    }
}

bool TranscodeItem::CanTranscode() const
{
    return m_spTranscode && m_spTranscode->GetStatus() != 0;
}

bool TranscodeItem::IsTranscoded() const
{
    return m_spTranscode && m_spTranscode->GetStatus() == 0;
}

Qt::ItemFlags TranscodeItem::Flags(int column) const
{
    const Qt::ItemFlags selectable = Qt::ItemIsSelectable;
    const Qt::ItemFlags open = IsTranscoded() ? selectable : (selectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    const QZAbstractGroupPtr group = GetGroupPtr();
    if (IsDictionaryColumn(column) && column != OUTPUT_PRESET)
        return GetDictionaryColumnFlags(*m_spTranscode, column);
    switch (column) {
    case CLIP_NAME:
    case FILM_TYPE:
    case FOLDER:
    case SET_FILM_INFO:
    case OUTPUT_PRESET:
    case BURN_IN: return open;
    case KN_START:
    case PROJECT:
    case TAPE_NAME:
    case TC_START: return IsPropertyWritable(*m_spTranscode, *PropertyColumnKey(column)) ? open : selectable;
    case LUT: return group && group->CanApplyLUT() ? open : selectable;
    case NAME: return selectable | Qt::ItemIsEnabled;
    case STEREOSCOPIC_MODE: {
        int mode = 0;
        m_spTranscode->GetStereoMode(mode);
        return mode != 0 ? open : selectable;
    }
    case TRANSCODE_AUDIO:
    case WAV_FILE: return group && Quaymark::IsSideAudioChannelCount(group->GetAudioChannelCount()) ? open : selectable;
    default: return selectable;
    }
}

QVariant TranscodeItem::Data(int column, int role) const
{
    const Quaymark::QZTranscode& transcode = *m_spTranscode;
    if (role == Qt::DecorationRole) {
        if (column == NAME)
            return AppConstants::Icon(kTranscodeIcon);
        if (column != FILM_TYPE && column != KN_START && column != TAPE_NAME && column != TC_START)
            return QVariant();
        // Marks a value the transcode no longer shares with its group row.
        const int compareRole = column == FILM_TYPE ? Qt::EditRole : Qt::DisplayRole;
        if (m_pParent && m_pParent->Data(column, compareRole) != Data(column, compareRole))
            return AppConstants::Icon(kGeneratedIcon);
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != EditorHintRole)
        return QVariant();
    if (column == OUTPUT_PRESET && role == EditorHintRole)
        return OutputPresetNames();
    if (IsDictionaryColumn(column))
        return GetDictionaryColumnData(transcode, column, role);
    switch (column) {
    case CLIP_NAME: {
        std::wstring name;
        transcode.GetClipName(name);
        return role == Qt::DisplayRole ? QVariant(QString::fromStdWString(name)) : QVariant();
    }
    case FILM_TYPE: {
        int filmType = 0;
        transcode.GetFilmType(filmType);
        if (role == Qt::EditRole)
            return filmType;
        if (role == Qt::DisplayRole) {
            const QString name = FilmTypeName(filmType);
            return name.isEmpty() ? QVariant() : QVariant(name);
        }
        return QVariant();
    }
    case FOLDER: {
        if (role != Qt::DisplayRole)
            return QVariant();
        std::wstring path;
        transcode.GetOutputPath(path);
        return QDir::toNativeSeparators(QFileInfo(FromLibraryPath(path)).absolutePath());
    }
    case KN_START:
    case PROJECT:
    case TAPE_NAME:
    case TC_START:
        if (role == EditorHintRole)
            return column == KN_START || column == TC_START ? QVariant(StartValueDomain(transcode, column))
                                                            : QVariant();
        return role == Qt::DisplayRole ? QVariant(PropertyText(transcode, *PropertyColumnKey(column))) : QVariant();
    case LUT: {
        std::wstring name;
        if (role == Qt::DisplayRole && transcode.GetLUTName(name) == 2 && !name.empty())
            return QString::fromStdWString(name);
        return QVariant();
    }
    case NAME: return role == Qt::DisplayRole ? QVariant(m_Name) : QVariant();
    case STATUS: return role == Qt::DisplayRole ? QVariant(StatusText(transcode.GetStatus())) : QVariant();
    case TC_END: {
        if (role != Qt::DisplayRole)
            return QVariant();
        std::wstring end;
        if (transcode.GetEndTimecode(end) != 2)
            return QString();
        return QString::fromStdWString(end);
    }
    case SET_FILM_INFO:
    case SET_TAPE_INFO:
    case TRANSCODE_AUDIO:
    case WAV_FILE: {
        if (role != Qt::DisplayRole)
            return QVariant();
        bool flag = false;
        transcode.GetPropertyValueAs(*PropertyColumnKey(column), flag);
        return static_cast<int>(flag ? Qt::Checked : Qt::Unchecked);
    }
    case STEREOSCOPIC_MODE: {
        int mode = 0;
        transcode.GetStereoMode(mode);
        if (mode == 0)
            return QVariant();
        if (role == Qt::DisplayRole)
            return AppUtils::StereoModeNames().value(mode);
        return role == Qt::EditRole ? QVariant(mode) : QVariant();
    }
    case BURN_IN: {
        GUID id{};
        transcode.GetBurnInPreset(id);
        return BurnInPresetData(id, true, role);
    }
    default: return QVariant();
    }
}

bool TranscodeItem::SetData(const QVariant& value, int column, int role)
{
    if (IsTranscoded() || !GetGroupPtr())
        return false;
    Quaymark::QZTranscode& transcode = *m_spTranscode;
    // The start moves with the rate: the row keeps one timecode of its preset's rate.
    if (column == OUTPUT_PRESET) {
        const auto preset = OutputPresetNamed(value, role);
        return preset && transcode.SetOutputPreset(preset);
    }
    if (IsDictionaryColumn(column))
        return SetDictionaryColumnData(transcode, value, column, role);
    const bool textRole = role == Qt::DisplayRole || role == Qt::EditRole;
    switch (column) {
    case CLIP_NAME: return Rename(value.toString());
    case FILM_TYPE: return role == Qt::EditRole && value.isValid() && transcode.SetFilmType(value.toInt());
    case FOLDER: return MoveToFolder(value.toString());
    case KN_START:
        // A text that does not parse is refused, as on a group row.
        return textRole && WriteKeyNumber(transcode, value.toString());
    case LUT: {
        Quaymark::QZLUT lut;
        return FindCurrentLUT(value, role, lut) && transcode.SetLUT(lut.GetLUT());
    }
    case PROJECT:
        return transcode.SetPropertyValue(QZPropertyDictionary::wsProject,
                                          Quaymark::QZVariant(AppUtils::ToLibraryText(value.toString())), false);
    case TAPE_NAME:
        if (value.toString().isEmpty())
            return false;
        return transcode.SetPropertyValue(QZPropertyDictionary::wsTapeName,
                                          Quaymark::QZVariant(AppUtils::ToLibraryText(value.toString())), false);
    case TC_START: return textRole && WriteStartTimecode(transcode, value.toString());
    case SET_FILM_INFO:
        return transcode.SetPropertyValue(QZPropertyDictionary::wsUseFilmInfo, Quaymark::QZVariant(value.toBool()),
                                          false);
    case STEREOSCOPIC_MODE: return role == Qt::EditRole && value.isValid() && transcode.SetStereoMode(value.toInt());
    case BURN_IN: {
        const auto preset = BurnInPresetOf(value, role);
        if (!preset)
            return false;
        transcode.SetBurnInPreset(preset->GetGUID());
        return true;
    }
    case TRANSCODE_AUDIO:
    case WAV_FILE:
        if (!Quaymark::IsSideAudioChannelCount(transcode.GetAudioChannelCount()))
            return false;
        return transcode.SetPropertyValue(*PropertyColumnKey(column), Quaymark::QZVariant(value.toBool()), false);
    default: return false;
    }
}

bool TranscodeItem::Rename(const QString& name)
{
    if (!IsValidTypedClipName(name))
        return false;
    std::wstring oldName;
    std::wstring oldPath;
    m_spTranscode->GetClipName(oldName);
    m_spTranscode->GetOutputPath(oldPath);
    const QString folder = QFileInfo(FromLibraryPath(oldPath)).absolutePath();
    const QString path = QDir::toNativeSeparators(
        QFileInfo(folder + QDir::separator() + name + GetOutputExtension()).absoluteFilePath());
    // The name moves the output file; a path the file system cannot hold is refused up front.
    if (path.size() >= kMaxOutputPath)
        return false;
    if (!m_spTranscode->SetClipName(AppUtils::ToLibraryText(name)))
        return false;
    if (!m_spTranscode->SetOutputPath(AppUtils::ToLibraryText(path))) {
        m_spTranscode->SetClipName(oldName);
        return false;
    }
    return true;
}

bool TranscodeItem::MoveToFolder(const QString& folder)
{
    std::wstring name;
    m_spTranscode->GetClipName(name);
    const QString path =
        QDir::toNativeSeparators(folder + QDir::separator() + QString::fromStdWString(name) + GetOutputExtension());
    const QString target = QFileInfo(path).absolutePath();
    // By the folder's bytes: one whose name is not UTF-8 text is a folder too.
    if (!AppUtils::IsFolder(target) && !AppUtils::EnsureFolderExists(nullptr, target))
        return false;
    if (!AppUtils::IsFolder(target))
        return false;
    const QString output = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // A folder that cannot be written is named now rather than at the run, and is
    // not offered to the next new transcode.
    bool writable = false;
    if (!Quaymark::CanWriteToFile(AppUtils::ToLibraryText(output), writable) || !writable) {
        Prompts().Message(QMessageBox::Warning, nullptr, QObject::tr("Write Permissions?"),
                          QObject::tr("Can not write in the folder %1: the transcode cannot make its output there.")
                              .arg(QDir::toNativeSeparators(target)),
                          QMessageBox::Ok);
    } else {
        s_LastPath = target;
        SaveLastPath();
    }
    return m_spTranscode->SetOutputPath(AppUtils::ToLibraryText(output));
}

TranscodeItem* TranscodeItem::CreateTranscodeItem()
{
    QZTranscodePtr copy;
    if (!m_spTranscode->Clone(copy) || !copy || !m_pParent)
        return nullptr;
    return new TranscodeItem(m_pParent, copy);
}

bool TranscodeItem::AddTranscode()
{
    return AbstractItem::AddTranscode();
}

void* TranscodeItem::Preview(unsigned frame, Quaymark::QZReadImageCallback* callback)
{
    // Before a successful run the clip is shown with the item's settings, afterwards
    // beside its output: the library knows which.
    return m_spTranscode->Preview(frame, callback);
}

QString TranscodeItem::GetOutputExtension() const
{
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    if (!m_spTranscode->GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) || !preset)
        return QString();
    const Quaymark::tagPresetTableEntry* entry = preset->GetVideoFileTypeEntry();
    return entry ? QString::fromWCharArray(entry->name) : QString();
}
