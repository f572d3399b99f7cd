#include "common/app_settings.h"

#include "common/app_constants.h"
#include "common/app_utils.h"
#include "common/tovaline_app.h"

#include <platform/text.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

namespace AppSettings {

namespace {

SettingKey Int(const char* group, const char* key, int def, int minimum = INT_MIN, int maximum = INT_MAX)
{
    return {QString::fromLatin1(group), QString::fromLatin1(key), QMetaType::Int, def, minimum, maximum};
}
SettingKey OneOf(const char* group, const QString& key, int def, std::vector<int> allowed)
{
    return {QString::fromLatin1(group), key, QMetaType::Int, def, INT_MIN, INT_MAX, std::move(allowed)};
}
SettingKey Typed(const char* group, const QString& key, QMetaType::Type type, const QVariant& def)
{
    return {QString::fromLatin1(group), key, type, def};
}
SettingKey Typed(const char* group, const char* key, QMetaType::Type type, const QVariant& def)
{
    return Typed(group, QString::fromLatin1(key), type, def);
}
SettingKey Path(const char* group, const char* key, const QString& def)
{
    SettingKey path = Typed(group, key, QMetaType::QString, def);
    path.path = true;
    return path;
}

// Integers may come back from the INI file as text; they are read strictly.
bool ToStrictInt(const QVariant& value, int& out)
{
    bool ok = false;
    if (value.typeId() == QMetaType::Int) {
        out = value.toInt();
        return true;
    }
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        out = value.toString().trimmed().toInt(&ok);
        return ok;
    }
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt) {
        const qlonglong wide = value.toLongLong(&ok);
        if (!ok || wide < INT_MIN || wide > INT_MAX)
            return false;
        out = static_cast<int>(wide);
        return true;
    }
    return false;
}

bool ToStrictBool(const QVariant& value, bool& out)
{
    if (value.typeId() == QMetaType::Bool) {
        out = value.toBool();
        return true;
    }
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true")) {
        out = true;
        return true;
    }
    if (text == QLatin1String("false")) {
        out = false;
        return true;
    }
    return false;
}

} // namespace

QVariant StoredPath(const QString& path)
{
    const std::wstring text = AppUtils::ToLibraryText(path);
    // U+DC80 to U+DCFF stand for the bytes of a name that are not UTF-8 text.
    const bool bytes = std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
    if (!bytes)
        return path;
    const std::string name = AppUtils::NameBytes(path);
    return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

QString PathOfStored(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QByteArray)
        return stored.toString();
    const QByteArray bytes = stored.toByteArray();
    return QString::fromStdWString(
        platform::FromNameBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

QString DefaultProjectPath()
{
    return QDir::toNativeSeparators(QDir::homePath() + QDir::separator() +
                                    QCoreApplication::translate("TovalineApp", "unnamed") + QStringLiteral(".xml"));
}

std::vector<SettingKey> AllKeys()
{
    const QString home = QDir::homePath();
    std::vector<SettingKey> keys = {
        Typed("TovalineApp", "settingsVersion", QMetaType::QString, AppConstants::SettingsVersionStamp()),
        Typed("TovalineApp", "State", QMetaType::QByteArray, QByteArray()),
        Typed("TovalineApp", "Geometry", QMetaType::QByteArray, QByteArray()),
        Path("TovalineApp", "LastProject", DefaultProjectPath()),
        Int("TovalineApp", "REDTapenameStyle", 0, 0, 3),
        Int("TovalineApp", "LocalProcessorNumber", 1),
        Int("TovalineApp", "RemoteProcessorNumber", 1),
        Typed("TovalineApp", "REDForceMinimumColorVersion", QMetaType::Bool, false),
        Path("BatchXMLDlg", "LastOutputPath", QString()),
        Typed("BurnInEditor", "Size", QMetaType::QSize, QSize(1000, 315)),
        Typed("BurnInEditor", "Position", QMetaType::QPoint, QPoint(230, 530)),
        Path("BurnInEditor", "LastExportImport", QString()),
        Path("TranscodeItem", "LastPath", home),
        Path("GroupsTable", "ALELastPath", home),
        Typed("ColumnPresets", "defaultPreset", QMetaType::QString, QString()),
        Path("LUTEDitor", "ExportPath", home),
        Path("LUTEDitor", "ImportPath", home),
        Typed("GroupPreview", "playerHorizontalSplitterSizes", QMetaType::QByteArray, QVariant()),
        Typed("GroupPreview", "AutoAdjust", QMetaType::Bool, true),
        Path("ScanFoldersDialog", "rootPath", QDir::rootPath()),
        Typed("ScanFoldersDialog", "useAdvancedOptions", QMetaType::Bool, false),
        Typed("ScanFoldersDialog", "scanInfo", QMetaType::Bool, false),
        Typed("ScanFoldersDialog", "recurse", QMetaType::Bool, true),
        Int("ScanFoldersDialog", "mergeRule", 0, 0, 2),
        Typed("ScanFoldersDialog", "dlgPosition", QMetaType::QRect, QRect()),
        Typed("ScanFoldersDialog", "dlgMovedBy", QMetaType::QPoint, QPoint()),
        Typed("ScanFoldersDialog", "fileTypes", QMetaType::QStringList, QStringList()),
    };
    const int criteria[3] = {2, 1, 4};
    const bool used[3] = {false, false, true};
    for (int row = 0; row < 3; ++row) {
        keys.push_back(OneOf("ScanFoldersDialog", QStringLiteral("Criteria%1").arg(row), criteria[row], {1, 2, 4}));
        keys.push_back(Typed("ScanFoldersDialog", QStringLiteral("Use%1").arg(row), QMetaType::Bool, used[row]));
    }
    return keys;
}

std::vector<SettingKey> ColumnPresetKeys(const QString& preset, int column, int defaultSize)
{
    const QString group = QStringLiteral("ColumnPresets/") + preset;
    const QString columnGroup = group + QStringLiteral("/%1").arg(column, 2, 10, QLatin1Char('0'));
    auto make = [](const QString& g, const char* key, QMetaType::Type type, const QVariant& def, int lo, int hi) {
        return SettingKey{g, QString::fromLatin1(key), type, def, lo, hi};
    };
    return {
        make(group, "sortIndex", QMetaType::Int, 0, 0, 29),
        make(group, "sortOrder", QMetaType::Int, 0, 0, 1),
        make(group, "hiddenCount", QMetaType::Int, 0, 0, 30),
        make(group, "defaultSize", QMetaType::Int, 64, 0, INT_MAX),
        make(columnGroup, "sectionHidden", QMetaType::Bool, false, INT_MIN, INT_MAX),
        make(columnGroup, "sectionSize", QMetaType::Int, defaultSize, 0, INT_MAX),
        make(columnGroup, "sectionVisualIndex", QMetaType::Int, 0, 0, 29),
    };
}

bool FindKey(const QString& group, const QString& key, SettingKey& out)
{
    for (const SettingKey& candidate : AllKeys()) {
        if (candidate.group == group && candidate.key == key) {
            out = candidate;
            return true;
        }
    }
    return false;
}

bool IsAcceptable(const SettingKey& key, const QVariant& stored)
{
    if (!stored.isValid())
        return false;
    switch (key.type) {
    case QMetaType::Int: {
        int value = 0;
        if (!ToStrictInt(stored, value) || value < key.minimum || value > key.maximum)
            return false;
        return key.allowed.empty() || std::find(key.allowed.begin(), key.allowed.end(), value) != key.allowed.end();
    }
    case QMetaType::Bool: {
        bool value = false;
        return ToStrictBool(stored, value);
    }
    case QMetaType::QString:
        // A list of several values written by hand is not one text.
        return stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray;
    case QMetaType::QStringList:
        return stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QString;
    case QMetaType::QByteArray:
        return stored.typeId() == QMetaType::QByteArray || stored.typeId() == QMetaType::QString;
    default: return stored.typeId() == static_cast<int>(key.type);
    }
}

QVariant Read(const SettingKey& key)
{
    QSettings* settings = TovalineApp::GetSettings();
    settings->beginGroup(key.group);
    const QVariant stored = settings->value(key.key);
    settings->endGroup();
    if (!IsAcceptable(key, stored))
        return key.defaultValue;
    switch (key.type) {
    case QMetaType::Int: {
        int value = 0;
        ToStrictInt(stored, value);
        return value;
    }
    case QMetaType::Bool: {
        bool value = false;
        ToStrictBool(stored, value);
        return value;
    }
    case QMetaType::QString: return key.path ? PathOfStored(stored) : stored.toString();
    case QMetaType::QStringList: return stored.toStringList();
    case QMetaType::QByteArray: return stored.toByteArray();
    default: return stored;
    }
}

void Write(const SettingKey& key, const QVariant& value)
{
    QSettings* settings = TovalineApp::GetSettings();
    settings->beginGroup(key.group);
    settings->setValue(key.key, key.path ? StoredPath(value.toString()) : value);
    settings->endGroup();
}

QVariant Read(const QString& group, const QString& key)
{
    SettingKey found;
    const bool known = FindKey(group, key, found);
    assert(known && "FindKey(group, key)");
    return known ? Read(found) : QVariant();
}

void Write(const QString& group, const QString& key, const QVariant& value)
{
    SettingKey found;
    const bool known = FindKey(group, key, found);
    assert(known && "FindKey(group, key)");
    if (known)
        Write(found, value);
}

} // namespace AppSettings
