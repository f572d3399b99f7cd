// Small pieces that many windows share: the tables that turn codes of the
// project library into texts, two combo-box fillers, the choice of a free file
// name, the question that creates a missing folder and the look-ups of a
// project's LUTs and LUT templates by name.
#pragma once

#include <quaymark/burnin_preset.h>
#include <quaymark/lut_helper.h>

#include <QColor>
#include <QMap>
#include <QMetaType>
#include <QPalette>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QWidget;

namespace Quaymark {
class QZProject;
using QZBurnInPresetPtr = boost::shared_ptr<QZBurnInPreset>;
} // namespace Quaymark

Q_DECLARE_METATYPE(Quaymark::QZBurnInPresetPtr)

namespace AppUtils {

// The palette the cells' cues are drawn from: the groups table's own, which a
// style sheet sets, once the table has one; the application's before.
QPalette CuePalette();
void SetCuePalette(const QPalette& palette);
// The colour of the text of a cell the user can change: the palette's link
// colour, blended towards white on a dark base or towards black on a light one
// until it stands off the base by half as much as the text does.
QColor EditableCue(const QPalette& palette);
// The colour of the text of a greyed cell: the palette's disabled text where it
// lies between the base and the text, else half way between the two, so that a
// greyed cell is always drawn fainter than the others and never blank; in its
// neutral grey where it would lie within kCuesApart of the editable cue.
QColor ReadOnlyCue(const QPalette& palette);
// How far apart (the distance of their red, green and blue) the two cues lie at least.
constexpr int kCuesApart = 64;
// The two cues of CuePalette(), worked out once for each palette it gives.
struct CellCues {
    QColor editable;
    QColor readOnly;
};
const CellCues& CurrentCellCues();

// The wide text the project library keeps for a text of the window, as
// toStdWString gives it but for a lone U+DC80 to U+DCFF: that stands for a byte
// of a name that is not UTF-8 text (platform::FromNameBytes) and is kept, where
// toStdWString makes it U+FFFD and the name another.
std::wstring ToLibraryText(const QString& text);
// The bytes the system names a path by, those bytes included.
std::string NameBytes(const QString& path);
// A name or path as a line of the window shows it, each byte that is not UTF-8
// text as "\xNN" (platform::EscapedName).
QString EscapedName(const QString& name);
// True when the path names a folder (links followed), by its bytes: Qt's file
// information finds no folder whose name is not UTF-8 text.
bool IsFolder(const QString& path);
// True when the folder can also be listed and entered.
bool IsReadableFolder(const QString& path);

// Fills every value-name table that is still empty; the accessors call it first.
void InitValueNameMaps();
const QMap<int, QString>& StereoModeNames();
const QMap<int, QString>& KeywordLongNames();
const QMap<int, QString>& KeywordShortNames();
const QMap<int, QString>& GetHorizontalJustifyNames();
const QMap<int, QString>& GetVerticalJustifyNames();
// The editor dialogs name the long keyword table so.
inline const QMap<int, QString>& GetKeywordNames()
{
    return KeywordLongNames();
}

// The burn-in preset pointer's meta-type ("Quaymark::QZBurnInPresetPtr").
int BurnInPresetMetaType();

// Appends the stereo modes but "None", code as item data.
void FillStereoModeCombo(QComboBox* box);
// Replaces the box's items with the burn-in manager's presets, the preset as item data.
void FillBurnInPresetCombo(QComboBox* box);

// A file name beside path that does not exist yet: the base name numbered on from
// the number it ends in (or from 1), padded to the width of the last candidate.
// False, out unchanged, for an empty path, no tries, or every candidate taken.
// A name that taken reports (an absolute path) counts as existing.
bool MakeUniqueFileName(const QString& path, QString& uniquePath, unsigned tries,
                        const std::function<bool(const QString&)>& taken = {});
// True when the folder exists on return, asking the user to create it when missing;
// a folder that cannot be made is told with the reason (a file in its place, or the
// system's words).
bool EnsureFolderExists(QWidget* parent, const QString& folder);
// The same for a folder typed into a line edit; the field keeps the focus on false.
bool CheckFolderEdit(QWidget* parent, QLineEdit* edit, const QString& fieldName);
// The editor dialogs name the folder question so.
inline bool AskCreateFolder(QWidget* parent, const QString& folder)
{
    return EnsureFolderExists(parent, folder);
}

// The first of the project's LUTs (its own, then the manager's) named exactly so.
bool FindLUTByName(Quaymark::QZProject* project, const QString& name, Quaymark::QZLUT& lut);
bool FindLUTTemplateByName(Quaymark::QZProject* project, const QString& name, Quaymark::QZLUTTemplate& out);
// A LUT's name, at most 256 characters; false when the LUT cannot give it.
bool GetLUTName(ILUT* lut, QString& name);
// The documentation text of a schema the program writes: "W3C Schema generated by
// TovalineApp (yyyy-MM-ddThh:mm:ss.00)" with the current date and time.
QString SchemaGeneratedText();

} // namespace AppUtils
