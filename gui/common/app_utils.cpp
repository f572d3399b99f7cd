#include "common/app_utils.h"

#include "common/prompt.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/project.h>
#include <zephal/lut.h>

#include <QComboBox>
#include <QDate>
#include <QTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QRegularExpression>

#include <cassert>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <list>

namespace AppUtils {

namespace {

QMap<int, QString> g_stereoModes;
QMap<int, QString> g_keywordLong;
QMap<int, QString> g_keywordShort;
QMap<int, QString> g_justifyH;
QMap<int, QString> g_justifyV;

void FillIfEmpty(QMap<int, QString>& map, std::initializer_list<const char*> names)
{
    if (!map.isEmpty())
        return;
    int code = 0;
    for (const char* name : names)
        map.insert(code++, QString::fromUtf8(name));
}

} // namespace

void InitValueNameMaps()
{
    FillIfEmpty(g_stereoModes, {"None", "Interlaced", "Side by Side", "Over/Under", "Anaglyphic"});
    FillIfEmpty(g_keywordLong,
                {"Eye", "KN Start", "TC Start", "Project", "Scene", "Tape Name", "Comment", "{ Skip }", "{ NEW GROUP }",
                 "Chroma Denoise", "Debayer", "OLPF Compensation", "ISO", "Resolution", "Parser Settings File"});
    FillIfEmpty(g_keywordShort,
                {"Eye", "KN Start", "TC Start", "Project", "Scene", "Tape Name", "Comment", "{ NEW LINE }",
                 "{ NEW GROUP }", "Chroma", "Debayer", "OLPF", "ISO", "Resolution", "ParserSettingsFile"});
    FillIfEmpty(g_justifyH, {"Left", "Center", "Right"});
    FillIfEmpty(g_justifyV, {"Top", "Middle", "Bottom"});
}

const QMap<int, QString>& StereoModeNames()
{
    InitValueNameMaps();
    return g_stereoModes;
}
const QMap<int, QString>& KeywordLongNames()
{
    InitValueNameMaps();
    return g_keywordLong;
}
const QMap<int, QString>& KeywordShortNames()
{
    InitValueNameMaps();
    return g_keywordShort;
}
const QMap<int, QString>& GetHorizontalJustifyNames()
{
    InitValueNameMaps();
    return g_justifyH;
}
const QMap<int, QString>& GetVerticalJustifyNames()
{
    InitValueNameMaps();
    return g_justifyV;
}

int BurnInPresetMetaType()
{
    static const int s_type = qRegisterMetaType<Quaymark::QZBurnInPresetPtr>("Quaymark::QZBurnInPresetPtr");
    return s_type;
}

void FillStereoModeCombo(QComboBox* box)
{
    const QMap<int, QString>& modes = StereoModeNames();
    for (auto it = modes.cbegin(); it != modes.cend(); ++it) {
        if (it.key() != 0)
            box->addItem(QIcon(), it.value(), it.key());
    }
}

void FillBurnInPresetCombo(QComboBox* box)
{
    BurnInPresetMetaType();
    boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
    Quaymark::GetBurnInMgr(manager);
    std::list<Quaymark::QZBurnInPresetPtr> presets;
    if (manager)
        manager->GetPresets(presets);
    box->clear();
    for (const Quaymark::QZBurnInPresetPtr& preset : presets)
        box->addItem(QIcon(), QString::fromStdWString(preset->GetName()), QVariant::fromValue(preset));
}

bool MakeUniqueFileName(const QString& path, QString& uniquePath, unsigned tries,
                        const std::function<bool(const QString&)>& taken)
{
    const auto inUse = [&taken](const QFileInfo& file) {
        return file.exists() || (taken && taken(file.absoluteFilePath()));
    };
    if (path.isEmpty() || tries == 0)
        return false;
    QFileInfo candidate(path);
    if (inUse(candidate)) {
        const QString folder = candidate.absolutePath();
        QString base = candidate.completeBaseName();
        const QString suffix = candidate.suffix();
        unsigned long long n = 1;
        static const QRegularExpression s_numbered(QStringLiteral("^([^\\d]+)(\\d+)$"));
        const QRegularExpressionMatch match = s_numbered.match(base);
        if (match.hasMatch()) {
            bool ok = false;
            const unsigned number = match.captured(2).toUInt(&ok);
            n = (ok ? number : 0u) + 1ull;
            base = match.captured(1);
        }
        const unsigned long long end = n + tries;
        const int width = static_cast<int>(std::ceil(std::log10(static_cast<double>(end))));
        const QDir dir(folder);
        for (; n < end; ++n) {
            // A name without suffix gets no trailing dot.
            QString name = base + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
            if (!suffix.isEmpty())
                name += QLatin1Char('.') + suffix;
            candidate = QFileInfo(dir.filePath(name));
            if (!inUse(candidate))
                break;
        }
    }
    if (inUse(candidate))
        return false;
    uniquePath = candidate.absoluteFilePath();
    return true;
}

namespace {

// Why a folder could not be made: the nearest of the path's names that exists
// is a file, or else the system's words for the failure.
QString FolderFailure(const QString& folder, const std::error_code& error)
{
    std::filesystem::path at(QFile::encodeName(folder).toStdString());
    for (;;) {
        std::error_code ignored;
        const std::filesystem::file_status status = std::filesystem::status(at, ignored);
        if (std::filesystem::exists(status)) {
            if (!std::filesystem::is_directory(status))
                return QObject::tr("%1 is a file").arg(QFile::decodeName(at.c_str()));
            break;
        }
        if (!at.has_relative_path())
            break;
        at = at.parent_path();
    }
    return QString::fromLocal8Bit(error.message().c_str());
}

} // namespace

bool EnsureFolderExists(QWidget* parent, const QString& folder)
{
    QDir dir(QDir::toNativeSeparators(folder));
    if (!dir.exists()) {
        const QMessageBox::StandardButton answer = Prompts().Question(
            parent, QObject::tr("Create Folder?"), QObject::tr("Create folder <b>%2</b>?").arg(dir.absolutePath()),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
        if (answer == QMessageBox::Ok) {
            const QString path = dir.absolutePath();
            std::error_code error;
            std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
            dir.setPath(path);
            dir.refresh();
            if (!dir.exists()) {
                // A refusal the user is not told of looks as if the folder were taken.
                Prompts().Message(QMessageBox::Warning, parent, QObject::tr("Create Folder"),
                                  QObject::tr("The folder %1 could not be created: %2.")
                                      .arg(QDir::toNativeSeparators(path), FolderFailure(path, error)),
                                  QMessageBox::Ok);
            }
        }
    }
    return dir.exists();
}

bool CheckFolderEdit(QWidget* parent, QLineEdit* edit, const QString& fieldName)
{
    if (!edit || fieldName.isEmpty())
        return false;
    const QDir dir(QDir::toNativeSeparators(edit->text()));
    if (dir.exists())
        return true;
    const bool exists = EnsureFolderExists(parent, dir.absolutePath());
    if (!exists)
        edit->setFocus(Qt::PopupFocusReason);
    return exists;
}

QString SchemaGeneratedText()
{
    // The point and the two zeros are literal text, not fractions of a second.
    const QString stamp = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
                          QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(".00");
    return QStringLiteral("W3C Schema generated by TovalineApp (%2)").arg(stamp);
}

bool GetLUTName(ILUT* lut, QString& name)
{
    if (!lut)
        return false;
    wchar_t buffer[257] = {};
    if (lut->GetName(buffer, 256) < 0)
        return false;
    // A name of 256 characters or more fills the buffer unterminated; the spare
    // character ends it there.
    name = QString::fromWCharArray(buffer);
    return true;
}

bool FindLUTByName(Quaymark::QZProject* project, const QString& name, Quaymark::QZLUT& lut)
{
    assert(project && "in_Project");
    if (!project)
        return false;
    std::list<Quaymark::QZLUT> luts;
    project->GetLUTHelper()->GetLUTs(luts);
    for (const Quaymark::QZLUT& candidate : luts) {
        QString candidateName;
        if (GetLUTName(candidate.GetLUT(), candidateName) && candidateName == name) {
            lut = candidate;
            return true;
        }
    }
    return false;
}

bool FindLUTTemplateByName(Quaymark::QZProject* project, const QString& name, Quaymark::QZLUTTemplate& out)
{
    assert(project && "in_Project");
    if (!project)
        return false;
    std::list<Quaymark::QZLUTTemplate> templates;
    project->GetLUTHelper()->GetTemplates(templates);
    for (const Quaymark::QZLUTTemplate& candidate : templates) {
        if (QString::fromStdWString(candidate.GetName()) == name) {
            out = candidate;
            return true;
        }
    }
    return false;
}

} // namespace AppUtils
