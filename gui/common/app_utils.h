// Small pieces that many windows share: the tables that turn codes of the
// project library into texts, two combo-box fillers, the choice of a free file
// name, the question that creates a missing folder and the look-ups of a
// project's LUTs and LUT templates by name.
#pragma once

#include <quaymark/burnin_preset.h>
#include <quaymark/lut_helper.h>

#include <QMap>
#include <QMetaType>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>

class QComboBox;
class QLineEdit;
class QWidget;

namespace Quaymark {
class QZProject;
using QZBurnInPresetPtr = boost::shared_ptr<QZBurnInPreset>;
} // namespace Quaymark

Q_DECLARE_METATYPE(Quaymark::QZBurnInPresetPtr)

namespace AppUtils {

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
// True when the folder exists on return, asking the user to create it when missing.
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

} // namespace AppUtils
