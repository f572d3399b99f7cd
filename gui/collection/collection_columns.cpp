#include "collection/collection_columns.h"

#include "common/app_utils.h"
#include "common/tovaline_app.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/red_defaults.h>
#include <tovalinelib/xml_keywords.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <map>

using Quaymark::QZPropertyDictionary;
using Quaymark::QZPropertySet;

namespace {

QString TrModel(const char* text)
{
    return QCoreApplication::translate("GroupCollectionModel", text);
}

const std::map<int, std::wstring>& DictionaryColumnKeys()
{
    static const std::map<int, std::wstring> s_ColumnKeys = {
        {OLPF, QZPropertyDictionary::wsOLPF},
        {DEBAYER, QZPropertyDictionary::wsDebayer},
        {CHROMA, QZPropertyDictionary::wsChroma},
        {ISO, QZPropertyDictionary::wsISO},
        {RED_RESOLUTION, QZPropertyDictionary::wsRedResolution},
        {PARSER_FILE_SETTINGS, QZPropertyDictionary::wsParserSettingsFile},
        {EYE, QZPropertyDictionary::wsEye},
        {SCENE, QZPropertyDictionary::wsScene},
        {COMMENT, QZPropertyDictionary::wsComment},
    };
    return s_ColumnKeys;
}

// The RED setting columns: their property and their code -> name map.
bool RedSetting(int column, std::wstring& key, std::map<unsigned, std::wstring>& names)
{
    switch (column) {
    case CHROMA: key = QZPropertyDictionary::wsChroma; return Quaymark::RedGetDefaultChromaMap(names);
    case DEBAYER: key = QZPropertyDictionary::wsDebayer; return Quaymark::RedGetDefaultDebayerMap(names);
    case OLPF: key = QZPropertyDictionary::wsOLPF; return Quaymark::RedGetDefaultOLPFMap(names);
    case RED_RESOLUTION:
        key = QZPropertyDictionary::wsRedResolution;
        return Quaymark::RedGetDefaultResolutionMap(names);
    default: return false;
    }
}

} // namespace

void BuildColumnTable(QMap<int, QString>& titles, QMap<int, QString>& descriptions, QMap<int, int>& positions)
{
    QZPropertyDictionary& dictionary = QZPropertySet::GetDictionnary();
    static const int s_FixedIds[23] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       21, 12, 13, 14, 15, 17, 18, 19, 20, 27, 28};
    static const char* const s_Titles[23] = {
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Clip Name"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Nb of Duplicates"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Nb of Frames"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Frame Info"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Film Type"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Folder"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "KN Start"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "LUT"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Name"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Project"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Status"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Tape Name"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Burn-In"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "TC End"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "TC Start"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Set Film Info"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Set Tape Info"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Eye"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Scene"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Comment"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Stereoscopic Mode"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Transcode Audio"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Wav file"),
    };
    static const char* const s_Descriptions[23] = {
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Clip Name"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Duplicates Found"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Count"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "File Information"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Film Type"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Folder"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Key Number Start"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Color Look Up Table"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Name"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Project"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Status"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Tape or Device Name"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Burn-In Options"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Timecode End"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Timecode Start"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Set Film Source Info"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Set Tape Source Info"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Eye"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Scene"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Comment"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Stereoscopic Mode"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Transcode with audio tracks"),
        QT_TRANSLATE_NOOP("GroupCollectionModel", "Generate Wav audio file"),
    };
    if (titles.isEmpty()) {
        for (int i = 0; i < 23; ++i)
            titles.insert(s_FixedIds[i], TrModel(s_Titles[i]));
    }
    if (descriptions.isEmpty()) {
        for (int i = 0; i < 23; ++i)
            descriptions.insert(s_FixedIds[i], TrModel(s_Descriptions[i]));
        const std::pair<const std::wstring*, int> dictionaryColumns[7] = {
            {&QZPropertyDictionary::wsChroma, CHROMA},
            {&QZPropertyDictionary::wsDebayer, DEBAYER},
            {&QZPropertyDictionary::wsOLPF, OLPF},
            {&QZPropertyDictionary::wsISO, ISO},
            {&QZPropertyDictionary::wsRedResolution, RED_RESOLUTION},
            {&QZPropertyDictionary::wsOutputPreset, OUTPUT_PRESET},
            {&QZPropertyDictionary::wsParserSettingsFile, PARSER_FILE_SETTINGS},
        };
        for (const auto& [key, id] : dictionaryColumns) {
            Quaymark::QZPropertyDictionaryDefinition definition;
            dictionary.GetDefinition(*key, definition);
            titles.insert(id, QString::fromStdWString(definition.GetName()));
            descriptions.insert(id, QString::fromStdWString(definition.GetDescription()));
        }
    }
    if (positions.isEmpty()) {
        static const int s_Order[kCollectionColumnCount] = {8,  5, 0, 9, 20, 14, 27, 28, 4,  6,  15, 11, 13, 12, 21,
                                                            16, 7, 2, 3, 1,  10, 17, 18, 19, 22, 23, 24, 25, 26, 29};
        for (int position = 0; position < kCollectionColumnCount; ++position)
            positions.insert(s_Order[position], position);
    }
}

bool IsDictionaryColumn(int column)
{
    switch (column) {
    case OUTPUT_PRESET:
    case EYE:
    case SCENE:
    case COMMENT:
    case CHROMA:
    case DEBAYER:
    case OLPF:
    case ISO:
    case RED_RESOLUTION:
    case PARSER_FILE_SETTINGS: return true;
    default: return false;
    }
}

const std::wstring* PropertyColumnKey(int column)
{
    switch (column) {
    case KN_START: return &QZPropertyDictionary::wsKNStart;
    case PROJECT: return &QZPropertyDictionary::wsProject;
    case TAPE_NAME: return &QZPropertyDictionary::wsTapeName;
    case TC_START: return &QZPropertyDictionary::wsTCStart;
    case SET_FILM_INFO: return &QZPropertyDictionary::wsUseFilmInfo;
    case SET_TAPE_INFO: return &QZPropertyDictionary::wsUseTapeInfo;
    case TRANSCODE_AUDIO: return &QZPropertyDictionary::wsUseMXFAudio;
    case WAV_FILE: return &QZPropertyDictionary::wsUseWAVAudio;
    default: return nullptr;
    }
}

QString PropertyText(const QZPropertySet& set, const std::wstring& key)
{
    std::wstring text;
    if (!set.GetPropertyValueAs(key, text))
        return QString();
    return QString::fromStdWString(text);
}

bool IsPropertyWritable(const QZPropertySet& set, const std::wstring& key)
{
    Quaymark::QZProperty::Permission permission = Quaymark::QZProperty::PermissionNone;
    return set.GetPropertyPermission(key, permission) && permission == Quaymark::QZProperty::PermissionReadWrite;
}

QStringList OutputPresetNames()
{
    QStringList names;
    std::list<std::wstring> list;
    if (auto manager = Quaymark::GetOutputPresetMgr())
        manager->GetPresetNames(list);
    for (const std::wstring& name : list)
        names << QString::fromStdWString(name);
    return names;
}

Qt::ItemFlags GetDictionaryColumnFlags(const QZPropertySet& set, int column)
{
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    const auto& keys = DictionaryColumnKeys();
    const auto found = keys.find(column);
    if (found == keys.end())
        return flags;
    flags |= Qt::ItemIsEnabled;
    if (IsPropertyWritable(set, found->second))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant GetDictionaryColumnData(const QZPropertySet& set, int column, int role)
{
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != EditorHintRole)
        return QVariant();
    auto text = [&](const std::wstring& key, bool emptyWhenAbsent) -> QVariant {
        std::wstring value;
        if (set.GetPropertyValueAs(key, value))
            return QString::fromStdWString(value);
        return emptyWhenAbsent ? QVariant(QString()) : QVariant();
    };
    auto number = [&](const std::wstring& key) -> QVariant {
        int value = 0;
        return set.GetPropertyValueAs(key, value) ? QVariant(value) : QVariant();
    };
    switch (column) {
    case OUTPUT_PRESET: return role == EditorHintRole ? QVariant() : text(QZPropertyDictionary::wsOutputPreset, true);
    case EYE: return role == EditorHintRole ? QVariant() : text(QZPropertyDictionary::wsEye, false);
    case SCENE: return role == EditorHintRole ? QVariant() : text(QZPropertyDictionary::wsScene, false);
    case COMMENT: return role == EditorHintRole ? QVariant() : text(QZPropertyDictionary::wsComment, true);
    case CHROMA:
    case DEBAYER:
    case OLPF:
    case ISO:
    case RED_RESOLUTION: {
        const std::wstring& key = column == CHROMA    ? QZPropertyDictionary::wsChroma
                                  : column == DEBAYER ? QZPropertyDictionary::wsDebayer
                                  : column == OLPF    ? QZPropertyDictionary::wsOLPF
                                  : column == ISO     ? QZPropertyDictionary::wsISO
                                                      : QZPropertyDictionary::wsRedResolution;
        if (role == Qt::DisplayRole)
            return text(key, false);
        return role == Qt::EditRole ? number(key) : QVariant();
    }
    case PARSER_FILE_SETTINGS:
        if (role == EditorHintRole)
            return text(QZPropertyDictionary::wsParserSettingsFileExtension, false);
        return text(QZPropertyDictionary::wsParserSettingsFile, false);
    default: return QVariant();
    }
}

boost::shared_ptr<Quaymark::QZOutputPreset> OutputPresetNamed(const QVariant& value, int role)
{
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    auto manager = Quaymark::GetOutputPresetMgr();
    // A name that no preset bears is refused, never stored as an empty preset.
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !manager ||
        !manager->FindPreset(AppUtils::ToLibraryText(value.toString()), preset))
        preset.reset();
    return preset;
}

bool SetDictionaryColumnData(QZPropertySet& set, const QVariant& value, int column, int role)
{
    const bool textRole = role == Qt::DisplayRole || role == Qt::EditRole;
    switch (column) {
    case OUTPUT_PRESET: {
        const auto preset = OutputPresetNamed(value, role);
        return preset && set.SetPropertyValue(QZPropertyDictionary::wsOutputPreset, Quaymark::QZVariant(preset), false);
    }
    case EYE:
    case SCENE:
    case COMMENT:
    case PARSER_FILE_SETTINGS: {
        if (!textRole)
            return false;
        const std::wstring& key = column == EYE       ? QZPropertyDictionary::wsEye
                                  : column == SCENE   ? QZPropertyDictionary::wsScene
                                  : column == COMMENT ? QZPropertyDictionary::wsComment
                                                      : QZPropertyDictionary::wsParserSettingsFile;
        return set.SetPropertyValue(key, Quaymark::QZVariant(AppUtils::ToLibraryText(value.toString())), false);
    }
    case ISO:
        if (!textRole)
            return false;
        return set.SetPropertyValue(QZPropertyDictionary::wsISO, Quaymark::QZVariant(value.toInt()),
                                    Quaymark::QZProperty::OriginUser, false);
    case CHROMA:
    case DEBAYER:
    case OLPF:
    case RED_RESOLUTION: {
        std::wstring key;
        std::map<unsigned, std::wstring> names;
        const bool haveNames = RedSetting(column, key, names);
        if (role == Qt::EditRole)
            return set.SetPropertyValue(key, Quaymark::QZVariant(value.toInt()), Quaymark::QZProperty::OriginUser,
                                        false);
        if (role != Qt::DisplayRole || !haveNames)
            return false;
        const std::wstring wanted = AppUtils::ToLibraryText(value.toString());
        for (const auto& [code, name] : names) {
            if (name == wanted)
                return set.SetPropertyValue(key, Quaymark::QZVariant(static_cast<int>(code)),
                                            Quaymark::QZProperty::OriginUser, false);
        }
        return false;
    }
    default: return false;
    }
}

bool WriteKeyNumber(QZPropertySet& set, const QString& text)
{
    tagEDGECODE edgeCode{};
    if (!set.GetPropertyValueAs(QZPropertyDictionary::wsKNStart, edgeCode))
        return false;
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    static const QRegularExpression s_KeyNumber(
        QRegularExpression::anchoredPattern(QStringLiteral("([\\w-]+)\\-([0-9]+)\\+([0-9]+)")));
    const QRegularExpressionMatch match = s_KeyNumber.match(compact);
    if (!match.hasMatch() || match.lastCapturedIndex() != 3)
        return false;
    if (!Tovaline::QStringToWCharArray(match.captured(1), edgeCode.text, 20))
        return false;
    bool feetRead = false;
    bool framesRead = false;
    edgeCode.count = match.captured(2).toLong(&feetRead, 10);
    edgeCode.offset = match.captured(3).toUInt(&framesRead, 10);
    // Frames of a foot or more would be carried into the feet: another key number
    // than the one typed.
    tagEDGECODE carried{};
    if (!feetRead || !framesRead || !Quaymark::ValidateFilmTime(edgeCode, carried) || carried.count != edgeCode.count ||
        carried.offset != edgeCode.offset)
        return false;
    return set.SetPropertyValue(QZPropertyDictionary::wsKNStart, Quaymark::QZVariant(edgeCode), false);
}

bool WriteStartTimecode(QZPropertySet& set, const QString& text)
{
    // Only digits and timecode separators form a timecode; the library's parser
    // would read other characters as something.
    static const QRegularExpression s_Timecode(QRegularExpression::anchoredPattern(QStringLiteral("[0-9:;.]+")));
    if (!s_Timecode.match(text).hasMatch())
        return false;
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    set.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    tagKQTIME time{};
    if (!Quaymark::GetTimecodeInDomain(time, preset, AppUtils::ToLibraryText(text)))
        return false;
    return set.SetPropertyValue(QZPropertyDictionary::wsTCStart, Quaymark::QZVariant(time), false);
}

QString StartValueDomain(const QZPropertySet& set, int column)
{
    if (column == KN_START) {
        tagEDGECODE edgeCode{};
        set.GetPropertyValueAs(QZPropertyDictionary::wsKNStart, edgeCode);
        const QString film = FilmTypeName(edgeCode.filmType);
        return film.isEmpty() ? QObject::tr("frames below one foot of the film")
                              : QObject::tr("frames below one foot of %1 film").arg(film);
    }
    if (column != TC_START)
        return QString();
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    set.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    const Quaymark::tagOutputVideoFormat* format = preset ? preset->GetVideoFormatEntry() : nullptr;
    QString frames = QObject::tr("frames below the rate");
    int labels = 0;
    if (format && format->rateNumerator > 0 && format->rateDenominator > 0) {
        // A label counts whole frames: 29.97 frames a second are labelled 0 to 29.
        labels = (format->rateNumerator + format->rateDenominator - 1) / format->rateDenominator;
        frames = QObject::tr("frames 0-%1").arg(labels - 1);
    }
    const QString domain = QObject::tr("hours 0-23, minutes and seconds 0-59, %1").arg(frames);
    if (!IsDropFrameFormat(Quaymark::GetTimeFormatFromOutputPreset(preset, true)))
        return QObject::tr("%1, without drop frame (;), which this rate does not count").arg(domain);
    // Drop frame skips the first two labels of a minute (four at twice the rate), but every tenth minute's.
    const int skipped = labels > 30 ? 4 : 2;
    return QObject::tr("%1; in drop frame (;) frames 0-%2 of each minute but every tenth are skipped")
        .arg(domain)
        .arg(skipped - 1);
}

QString FromLibraryPath(const std::wstring& path)
{
    return QString::fromStdWString(path);
}

QString FilmTypeName(int filmType)
{
    std::wstring name;
    if (filmType == 0 || !Quaymark::GetFilmType(static_cast<EDGECODE_FILM_TYPE>(filmType), name))
        return QString();
    return QString::fromStdWString(name);
}

bool FindCurrentLUT(const QVariant& value, int role, Quaymark::QZLUT& lut)
{
    if (role != Qt::DisplayRole)
        return false;
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    return project && AppUtils::FindLUTByName(project, value.toString(), lut);
}

Quaymark::QZBurnInPresetPtr BurnInPresetOf(const QVariant& value, int role)
{
    if (role != Qt::EditRole || !value.isValid())
        return Quaymark::QZBurnInPresetPtr();
    const auto preset = value.value<Quaymark::QZBurnInPresetPtr>();
    Q_ASSERT_X(preset.get(), "BurnInPresetOf", "l_PresetPtr.get()");
    return preset;
}

QVariant BurnInPresetData(const GUID& id, bool found, int role)
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
    Quaymark::GetBurnInMgr(manager);
    Q_ASSERT_X(manager.get(), "BurnInPresetData", "l_BurnInMgrPtr.get()");
    Quaymark::QZBurnInPresetPtr preset;
    if (!manager || !manager->FindPreset(found ? id : GUID{}, preset) || !preset) {
        if (role == Qt::DisplayRole)
            qWarning("Burn-in preset not found");
        return QVariant();
    }
    if (role == Qt::DisplayRole)
        return QString::fromStdWString(preset->GetName());
    AppUtils::BurnInPresetMetaType();
    return QVariant::fromValue(preset);
}
