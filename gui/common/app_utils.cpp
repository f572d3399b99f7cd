/*
 * Helpers shared by windows and dialogs, with a few values kept for the program's life: the cue
 * palette, the two colours drawn from it and the code-to-name tables. SetCuePalette replaces the
 * palette, and CurrentCellCues works both cues out again at its next call. Paths for system calls
 * go through ToLibraryText and NameBytes, so a name that is not UTF-8 text still reaches its
 * folder. The folder questions rest on IsFolder, and the LUT look-ups search lists fetched from
 * the project at each call.
 */
#include "common/app_utils.h"

#include "common/prompt.h"

#include <platform/file.h>
#include <platform/text.h>
#include <quaymark/burnin_manager.h>
#include <quaymark/project.h>
#include <zephal/lut.h>

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QTime>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <list>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace AppUtils {

namespace {

// Empty until SetCuePalette is first called; handed out by reference so that the reader and the
// setter share one palette.
std::optional<QPalette>& KeptCuePalette()
{
    static std::optional<QPalette> palette;
    return palette;
}

// Each channel moved the share `amount` of the way from `from` to `to`.
QColor Blended(const QColor& from, const QColor& to, double amount)
{
    const auto channel = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

} // namespace

QPalette CuePalette()
{
    return KeptCuePalette() ? *KeptCuePalette() : QGuiApplication::palette();
}

void SetCuePalette(const QPalette& palette)
{
    KeptCuePalette() = palette;
}

// Brightness is compared as qGray, 0 to 255. On a black base with white text, wanted is 127 and a
// pure blue link has only 39; blended towards white it has 125 at step 8 and 136 at step 9, so the
// cue is (115, 115, 255). On a white base with black text the same blue is 216 away and comes back
// unchanged.
QColor EditableCue(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor link = palette.color(QPalette::Active, QPalette::Link);
    const int ground = qGray(base.rgb());
    const int wanted = std::abs(qGray(text.rgb()) - ground) / 2;
    const QColor towards = qGray(text.rgb()) >= ground ? QColor(Qt::white) : QColor(Qt::black);
    QColor cue = link;
    // Each step blends from the link itself, not from the last cue, so the share grows evenly by a
    // twentieth up to plain white or black.
    for (int step = 1; step <= 20 && std::abs(qGray(cue.rgb()) - ground) < wanted; ++step)
        cue = Blended(link, towards, step / 20.0);
    return cue;
}

QColor ReadOnlyCue(const QPalette& palette)
{
    const int ground = qGray(palette.color(QPalette::Active, QPalette::Base).rgb());
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor greyed = palette.color(QPalette::Disabled, QPalette::Text);
    // Both differences keep their sign, so their product is positive only when the disabled text
    // lies on the text's side of the base. With a white base and black text, full is -255, and a
    // disabled grey from 43 to 212 is taken as it is.
    const int full = qGray(text.rgb()) - ground;
    const int faint = qGray(greyed.rgb()) - ground;
    // Between the two, a sixth of the text's contrast away from each.
    const QColor cue = full != 0 && faint * full > 0 && std::abs(faint) * 6 >= std::abs(full) &&
                         std::abs(faint) * 6 <= std::abs(full) * 5
                     ? greyed
                     : Blended(palette.color(QPalette::Active, QPalette::Base), text, 0.5);
    // Kept apart from the editable cue too: one of about its hue and brightness
    // (a half way blend over a coloured base beside a link blended towards the
    // text) is drawn in the neutral grey of its brightness, or else in the
    // fainter grey a third of the way from the base to the text.
    const QColor editable = EditableCue(palette);
    const auto distance = [&editable](const QColor& c) {
        const auto square = [](int a, int b) { return (a - b) * (a - b); };
        return square(c.red(), editable.red()) + square(c.green(), editable.green()) +
               square(c.blue(), editable.blue());
    };
    const int grey = qGray(cue.rgb());
    // full is signed, so this moves towards the text on dark and light bases alike: white base and
    // black text give 255 - 85 = 170.
    const int fainter = ground + full / 3;
    for (const QColor& candidate : {cue, QColor(grey, grey, grey), QColor(fainter, fainter, fainter)}) {
        if (distance(candidate) >= kCuesApart * kCuesApart)
            return candidate;
    }
    // With none of the three far enough from the editable cue, the further grey wins, so a colour
    // comes back in every case.
    return distance(QColor(grey, grey, grey)) >= distance(QColor(fainter, fainter, fainter))
               ? QColor(grey, grey, grey)
               : QColor(fainter, fainter, fainter);
}

// The cues are worked out again only when the palette's cacheKey differs from the last one seen.
// The reference is to one shared object, so a caller who keeps it sees the colours change when a
// later call finds a new palette.
const CellCues& CurrentCellCues()
{
    static qint64 key = -1;
    static CellCues cues;
    const QPalette palette = CuePalette();
    if (palette.cacheKey() != key) {
        cues = {EditableCue(palette), ReadOnlyCue(palette)};
        key = palette.cacheKey();
    }
    return cues;
}

std::wstring ToLibraryText(const QString& text)
{
    std::wstring wide;
    wide.reserve(static_cast<std::size_t>(text.size()));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        // Tested first because the low half of a pair can itself lie between U+DC80 and U+DCFF:
        // D83D DC80 is the one character U+1F480, not a stray byte. The cast needs a wchar_t that
        // holds a whole code point.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            wide += static_cast<wchar_t>(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            wide += static_cast<wchar_t>(unit);
        } else if (QChar::isSurrogate(unit)) {
            wide += L'\uFFFD';
        } else {
            wide += static_cast<wchar_t>(unit);
        }
    }
    return wide;
}

std::string NameBytes(const QString& path)
{
    return platform::ToUtf8(ToLibraryText(path));
}

QString EscapedName(const QString& name)
{
    return QString::fromStdWString(platform::EscapedName(std::wstring_view(ToLibraryText(name))));
}

bool IsFolder(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && stat(NameBytes(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The read right lists the names and the execute right reaches what is inside, so both are needed.
bool IsReadableFolder(const QString& path)
{
    return IsFolder(path) && access(NameBytes(path).c_str(), R_OK | X_OK) == 0;
}

namespace {

QMap<int, QString> g_stereoModes;
QMap<int, QString> g_keywordLong;
QMap<int, QString> g_keywordShort;
QMap<int, QString> g_justifyH;
QMap<int, QString> g_justifyV;

// A name's code is its place in the list, counted from 0, so a name put in the middle would shift
// the codes after it. A filled table is left alone, which lets the accessors call the filling each
// time.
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
    // Both keyword lists run over codes 0 to 14 and must stay in step: 10 is "Debayer" in each,
    // while 7 is "{ Skip }" here and "{ NEW LINE }" in the short one.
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

// Items are added after those already in the box, so a second call adds them again. In a box that
// was empty, "Interlaced" sits at index 0 with code 1: read the code from the item data, not from
// the index.
void FillStereoModeCombo(QComboBox* box)
{
    const QMap<int, QString>& modes = StereoModeNames();
    for (auto it = modes.cbegin(); it != modes.cend(); ++it) {
        if (it.key() != 0)
            box->addItem(QIcon(), it.value(), it.key());
    }
}

// Without a manager the box ends up empty. Each item's data holds a shared pointer of its own,
// which keeps the preset alive as long as the item.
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

// For a taken shot_09.dpx and 100 tries, the base becomes "shot_", n starts at 10 and end is 110.
// log10(110) rounds up to 3, so the names tried run from shot_010.dpx to shot_109.dpx. A path that
// is free at once keeps its name.
bool MakeUniqueFileName(const QString& path, QString& uniquePath, unsigned tries,
                        const std::function<bool(const QString&)>& taken)
{
    const auto inUse = [&taken](const QFileInfo& file) {
        std::error_code ignored;
        return std::filesystem::exists(NameBytes(file.absoluteFilePath()), ignored) ||
               (taken && taken(file.absoluteFilePath()));
    };
    if (path.isEmpty() || tries == 0)
        return false;
    QFileInfo candidate(path);
    if (inUse(candidate)) {
        const QString folder = candidate.absolutePath();
        QString base = candidate.completeBaseName();
        const QString suffix = candidate.suffix();
        unsigned long long n = 1;
        // The digits the base name ends in, counted by hand: a regular expression
        // matches nothing in a name that holds a byte that is not UTF-8 text.
        qsizetype digits = 0;
        while (digits < base.size() && base.at(base.size() - 1 - digits).isDigit())
            ++digits;
        // A name of digits alone keeps them and gets the number behind: a taken 2024.txt with 100
        // tries goes on to 2024001.txt.
        if (digits > 0 && digits < base.size()) {
            bool ok = false;
            const unsigned number = base.right(digits).toUInt(&ok);
            // Digits too large for an unsigned count as 0, so numbering starts at 1. The sum is
            // made in 64 bits, where 4294967295 + 1 does not wrap.
            n = (ok ? number : 0u) + 1ull;
            base.chop(digits);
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
    // The loop can also end with its last candidate taken, so it is checked again before
    // uniquePath is written.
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
    // Climbs from the full path towards the root. For /a/b/c with /a/b a file, /a/b/c is not
    // found, then /a/b exists and is no folder, so it is the one named.
    std::filesystem::path at(NameBytes(folder));
    for (;;) {
        std::error_code ignored;
        const std::filesystem::file_status status = std::filesystem::status(at, ignored);
        if (std::filesystem::exists(status)) {
            if (!std::filesystem::is_directory(status))
                return QObject::tr("%1 is a file").arg(QString::fromStdWString(platform::FromNameBytes(at.native())));
            break;
        }
        // The root's parent is the root itself, so going on from there would never end.
        if (!at.has_relative_path())
            break;
        at = at.parent_path();
    }
    return QString::fromLocal8Bit(error.message().c_str());
}

} // namespace

bool EnsureFolderExists(QWidget* parent, const QString& folder)
{
    // By the folder's bytes: one whose name is not UTF-8 text is there too.
    const QString path = QDir(QDir::toNativeSeparators(folder)).absolutePath();
    if (!IsFolder(path)) {
        const QMessageBox::StandardButton answer = Prompts().Question(
            parent, QObject::tr("Create Folder?"), QObject::tr("Create folder <b>%2</b>?").arg(path),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
        if (answer == QMessageBox::Ok) {
            // errno is stored at once, before the checks and prompts that follow can overwrite it.
            std::error_code error;
            if (!platform::MakeFolders(NameBytes(path)))
                error.assign(errno, std::generic_category());
            // The disk decides, not the result of MakeFolders: a folder that something else made
            // in between counts as success.
            if (!IsFolder(path)) {
                // A refusal the user is not told of looks as if the folder were taken.
                Prompts().Message(QMessageBox::Warning, parent, QObject::tr("Create Folder"),
                                  QObject::tr("The folder %1 could not be created: %2.")
                                      .arg(QDir::toNativeSeparators(path), FolderFailure(path, error)),
                                  QMessageBox::Ok);
            }
        }
    }
    return IsFolder(path);
}

bool CheckFolderEdit(QWidget* parent, QLineEdit* edit, const QString& fieldName)
{
    if (!edit || fieldName.isEmpty())
        return false;
    const QDir dir(QDir::toNativeSeparators(edit->text()));
    // Qt can miss a folder whose name is not UTF-8 text; EnsureFolderExists looks again by its
    // bytes before it asks.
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
    // A negative result means failure, and name is then left as it was.
    if (lut->GetName(buffer, 256) < 0)
        return false;
    // A name of 256 characters or more fills the buffer unterminated; the spare
    // character ends it there.
    name = QString::fromWCharArray(buffer);
    return true;
}

// A null project stops a build with asserts and gives false in one without. A LUT that cannot give
// its name is passed over, case counts in the comparison, and lut is written only on a match.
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
