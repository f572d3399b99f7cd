#include "collection/collection_items.h"
#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/tovaline_app.h"
#include "lut/lut_editor.h"
#include "store_read_again.h"

#include <platform/text.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using AppSettings::SettingKey;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { TovalineApp::GetSettings()->clear(); }
    void TearDown() override { TovalineApp::GetSettings()->clear(); }

    static void Store(const SettingKey& key, const QVariant& value)
    {
        QSettings* settings = TovalineApp::GetSettings();
        settings->beginGroup(key.group);
        settings->setValue(key.key, value);
        settings->endGroup();
    }
    static std::string Name(const SettingKey& key) { return (key.group + "/" + key.key).toStdString(); }
};

// A value of another type than the key's, as a hand-edited file may hold.
QVariant WrongTyped(const SettingKey& key)
{
    switch (key.type) {
    case QMetaType::Int: return QStringLiteral("abc");
    case QMetaType::Bool: return QStringLiteral("maybe");
    case QMetaType::QString:
    case QMetaType::QByteArray: return QStringList{QStringLiteral("a"), QStringLiteral("b")};
    case QMetaType::QStringList: return QSize(3, 4);
    default: return QStringLiteral("not a geometry");
    }
}

TEST_F(SettingsStore, TheStoreIsTheProgramsIniFileInTheScratchConfigFolder)
{
    QSettings* settings = TovalineApp::GetSettings();
    EXPECT_EQ(settings, TovalineApp::GetSettings());
    EXPECT_EQ(settings->format(), QSettings::IniFormat);
    EXPECT_EQ(settings->organizationName(), QStringLiteral("Vorn Technology"));
    EXPECT_EQ(settings->applicationName(), QStringLiteral("Vorn Tovaline"));
    EXPECT_TRUE(settings->fileName().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
}

TEST_F(SettingsStore, EveryKeyReadsItsDefaultWhenAbsentAndRoundTrips)
{
    const std::vector<SettingKey> keys = AppSettings::AllKeys();
    ASSERT_EQ(keys.size(), 33u);
    for (const SettingKey& key : keys) {
        EXPECT_EQ(AppSettings::Read(key), key.defaultValue) << Name(key);
        if (!key.defaultValue.isValid())
            continue;
        AppSettings::Write(key, key.defaultValue);
        EXPECT_EQ(AppSettings::Read(key), key.defaultValue) << Name(key);
    }
    TovalineApp::GetSettings()->sync();
    EXPECT_TRUE(QFile::exists(TovalineApp::GetSettings()->fileName()));
}

TEST_F(SettingsStore, StoredValuesOfEachTypeComeBackUnchanged)
{
    const struct {
        const char* group;
        const char* key;
        QVariant value;
    } cases[] = {
        {"TovalineApp", "REDTapenameStyle", 3},
        {"TovalineApp", "LocalProcessorNumber", 9},
        {"TovalineApp", "State", QByteArray("\x01\x02\x00\xff", 4)},
        {"BurnInEditor", "Size", QSize(640, 480)},
        {"BurnInEditor", "Position", QPoint(-5, 12)},
        {"ScanFoldersDialog", "dlgPosition", QRect(1, 2, 30, 40)},
        {"ScanFoldersDialog", "dlgMovedBy", QPoint(-120, 8)},
        {"ScanFoldersDialog", "fileTypes", QStringList{QStringLiteral("DPX"), QStringLiteral("TIF")}},
        {"ScanFoldersDialog", "Criteria2", 1},
        {"ScanFoldersDialog", "Use0", true},
        {"TranscodeItem", "LastPath", QStringLiteral("/media/out")},
    };
    for (const auto& c : cases) {
        AppSettings::Write(QString::fromLatin1(c.group), QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(AppSettings::Read(QString::fromLatin1(c.group), QString::fromLatin1(c.key)), c.value) << c.key;
    }
}

// Every path the store keeps, whatever bytes its name holds, comes back with the
// same bytes once the store has been read again from its file, as at the next
// start: a folder whose name is not UTF-8 text is that folder, not another whose
// name holds U+FFFD. A name of UTF-8 text is kept as text, as it always was.
TEST_F(SettingsStore, EveryPathKeepsItsNamesBytesWhenTheStoreIsReadAgain)
{
    const std::vector<std::pair<QString, QString>> paths = {
        {"TovalineApp", "LastProject"}, {"BatchXMLDlg", "LastOutputPath"}, {"BurnInEditor", "LastExportImport"},
        {"TranscodeItem", "LastPath"},  {"GroupsTable", "ALELastPath"},    {"LUTEDitor", "ExportPath"},
        {"LUTEDitor", "ImportPath"},    {"ScanFoldersDialog", "rootPath"},
    };
    for (const SettingKey& key : AppSettings::AllKeys())
        EXPECT_EQ(key.path, std::find(paths.begin(), paths.end(), std::pair{key.group, key.key}) != paths.end())
            << Name(key);
    QSettings* settings = TovalineApp::GetSettings();
    for (const std::string& bytes :
         {std::string("/media/bad\xFF\xFE"), std::string("/media/\x80lone/x.xml"), std::string("/media/cut\xC3"),
          std::string("/media/over\xC0\xAF/long"), std::string("/media/caf\xC3\xA9 \xE2\x82\xAC")}) {
        SCOPED_TRACE(AppUtils::EscapedName(QString::fromStdWString(platform::FromNameBytes(bytes))).toStdString());
        const QString path = QString::fromStdWString(platform::FromNameBytes(bytes));
        for (const auto& [group, key] : paths)
            AppSettings::Write(group, key, path);
        gui_test::ReadTheStoreAgainFromItsFile();
        if (HasFatalFailure())
            return;
        for (const auto& [group, key] : paths)
            EXPECT_EQ(AppUtils::NameBytes(AppSettings::Read(group, key).toString()), bytes)
                << (group + "/" + key).toStdString();
        // The program's own readers and writers of the paths go through the store's table.
        TranscodeItem::LoadLastPath();
        LUTEditor::LoadPaths();
        EXPECT_EQ(AppUtils::NameBytes(TranscodeItem::GetLastPath()), bytes);
        EXPECT_EQ(AppUtils::NameBytes(LUTEditor::ExportPath()), bytes);
        EXPECT_EQ(AppUtils::NameBytes(LUTEditor::ImportPath()), bytes);
        settings->clear();
        TranscodeItem::SaveLastPath();
        LUTEditor::SavePaths();
        gui_test::ReadTheStoreAgainFromItsFile();
        for (const char* key : {"ExportPath", "ImportPath"})
            EXPECT_EQ(AppUtils::NameBytes(
                          AppSettings::Read(QStringLiteral("LUTEDitor"), QString::fromLatin1(key)).toString()),
                      bytes)
                << key;
        EXPECT_EQ(AppUtils::NameBytes(
                      AppSettings::Read(QStringLiteral("TranscodeItem"), QStringLiteral("LastPath")).toString()),
                  bytes);
    }
    // A name of UTF-8 text stands in the file as its text.
    QFile file(settings->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("LastPath=/media/caf\xC3\xA9 \xE2\x82\xAC"));
    TranscodeItem::ResetLastPath();
    LUTEditor::ResetPaths();
}

TEST_F(SettingsStore, AWrongTypedValueReadsAsTheDefault)
{
    for (const SettingKey& key : AppSettings::AllKeys()) {
        Store(key, WrongTyped(key));
        EXPECT_EQ(AppSettings::Read(key), key.defaultValue) << Name(key);
    }
}

TEST_F(SettingsStore, AnOutOfRangeNumberReadsAsTheDefault)
{
    const struct {
        const char* key;
        int stored;
        int expected;
    } cases[] = {
        {"mergeRule", 3, 0}, {"mergeRule", -1, 0}, {"mergeRule", 2, 2},
        {"Criteria0", 3, 2}, {"Criteria1", 0, 1},  {"Criteria2", 2, 2},
    };
    for (const auto& c : cases) {
        SettingKey key;
        ASSERT_TRUE(AppSettings::FindKey(QStringLiteral("ScanFoldersDialog"), QString::fromLatin1(c.key), key));
        Store(key, c.stored);
        EXPECT_EQ(AppSettings::Read(key).toInt(), c.expected) << c.key << " " << c.stored;
    }
    SettingKey style;
    ASSERT_TRUE(AppSettings::FindKey(QStringLiteral("TovalineApp"), QStringLiteral("REDTapenameStyle"), style));
    Store(style, 4);
    EXPECT_EQ(AppSettings::Read(style).toInt(), 0);
}

TEST_F(SettingsStore, ColumnPresetKeysNestTwoDigitColumnGroups)
{
    const std::vector<SettingKey> keys = AppSettings::ColumnPresetKeys(QStringLiteral("Edit"), 7, 80);
    ASSERT_EQ(keys.size(), 7u);
    EXPECT_EQ(keys[0].group, QStringLiteral("ColumnPresets/Edit"));
    EXPECT_EQ(keys[3].defaultValue.toInt(), 64);
    EXPECT_EQ(keys[5].group, QStringLiteral("ColumnPresets/Edit/07"));
    EXPECT_EQ(keys[5].defaultValue.toInt(), 80);
    for (const SettingKey& key : keys)
        EXPECT_EQ(AppSettings::Read(key), key.defaultValue) << Name(key);
    Store(keys[1], 2); // a sort order is 0 or 1
    EXPECT_EQ(AppSettings::Read(keys[1]).toInt(), 0);
    AppSettings::Write(keys[6], 29);
    EXPECT_EQ(AppSettings::Read(keys[6]).toInt(), 29);
}

TEST_F(SettingsStore, DefaultsThatFollowTheMachine)
{
    EXPECT_EQ(AppSettings::Read(QStringLiteral("TovalineApp"), QStringLiteral("LastProject")).toString(),
              QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/unnamed.xml")));
    EXPECT_EQ(AppSettings::Read(QStringLiteral("ScanFoldersDialog"), QStringLiteral("rootPath")).toString(),
              QDir::rootPath());
    const QString stamp =
        AppSettings::Read(QStringLiteral("TovalineApp"), QStringLiteral("settingsVersion")).toString();
    EXPECT_EQ(stamp, AppConstants::SettingsVersionStamp());
    EXPECT_EQ(stamp.size(), 20) << stamp.toStdString(); // "Feb  2 2011-13:48:36"
    EXPECT_EQ(stamp.at(11), QLatin1Char('-'));
}

TEST(ProgramConstants, FiltersAndResources)
{
    EXPECT_EQ(AppConstants::ProjectFilter(), QStringLiteral("Tovaline Project (*.xml)"));
    EXPECT_EQ(AppConstants::OutputPresetFilter(), QStringLiteral("Tovaline Output Preset (*.xml)"));
    EXPECT_EQ(AppConstants::BurnInPresetFilter(), QStringLiteral("Burn-in Preset (*.xml)"));
    EXPECT_EQ(AppConstants::LUTFilter(), QStringLiteral("Color Lookup Table (*.lut)"));
    TovalineApp::GetSettings();
    const char* const images[] = {"ALE.png",
                                  "Eye.png",
                                  "generated.png",
                                  "transcode.png",
                                  "uparrow.png",
                                  "Tovaline_Splash_Screen_big.png",
                                  "standardbutton-help-128.png"};
    for (const char* image : images)
        EXPECT_TRUE(QFile::exists(AppConstants::Resource(image))) << image;
    QDir bundle(QStringLiteral(":/TovalineApp/Resources"));
    EXPECT_EQ(bundle.entryList(QDir::Files).size(), 42);
}

// Every picture of the bundle loads and draws something: more than one colour,
// and at least the 32 × 32 an icon needs at a tool bar's largest size.
TEST(ProgramConstants, EveryPictureIsARealPicture)
{
    TovalineApp::GetSettings();
    const QDir bundle(QStringLiteral(":/TovalineApp/Resources"));
    for (const QString& name : bundle.entryList(QDir::Files)) {
        QImage image(bundle.filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_GE(image.width(), 32) << name.toStdString();
        EXPECT_GE(image.height(), 32) << name.toStdString();
        image = image.convertToFormat(QImage::Format_ARGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 2; ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 2) << name.toStdString() << " is one flat colour";
    }
}

// Every icon offers a picture drawn at 16, 24 and 32 pixels, and a button of
// either small size shows that picture, not the 32-pixel one scaled down.
TEST(ProgramConstants, EveryIconOffersItsSmallSizes)
{
    TovalineApp::GetSettings();
    const QDir bundle(QStringLiteral(":/TovalineApp/Resources"));
    int icons = 0;
    for (const QString& name : bundle.entryList(QDir::Files)) {
        if (name == QLatin1String("Tovaline_Splash_Screen_big.png"))
            continue;
        ++icons;
        const QIcon icon = AppConstants::Icon(name.toLatin1().constData());
        EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}})) << name.toStdString();
        for (const int size : {16, 24}) {
            const QImage drawn(bundle.filePath(QStringLiteral("%1x%1/").arg(size) + name));
            ASSERT_EQ(drawn.size(), QSize(size, size)) << name.toStdString();
            const QImage shown = icon.pixmap(QSize(size, size)).toImage();
            EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32))
                << name.toStdString() << " at " << size;
        }
    }
    EXPECT_EQ(icons, 41);
}

} // namespace
