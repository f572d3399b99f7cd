// Program-wide names, extensions, resource paths, file filters and fragments,
// defined once so that every window spells them the same way.
#pragma once

#include <QIcon>
#include <QString>

namespace AppConstants {

extern const char* const k_ApplicationName;  // "Vorn Tovaline"
extern const char* const k_OrganisationName; // "Vorn Technology"
extern const char* const k_OrganisationDomain;
extern const char* const k_ResourcePrefix;      // ":/TovalineApp/Resources/"
extern const char* const k_BurnInIcon;          // "BurnIn.png"
extern const char* const k_BurnInExportRootTag; // "BurnInExportedPreset"

// The build date and time, "Feb  2 2011-13:48:36".
QString SettingsVersionStamp();
QString ProjectExtension();
QString BurnInPresetExtension();
QString OutputPresetExtension();
// A resource of the bundle by its file name.
QString Resource(const char* name);
// The icon of that file name, with its 16, 24 and 32 pixel pictures: toolbars
// and buttons draw the picture made for their size instead of a scaled one.
QIcon Icon(const char* name);

// File-dialog filters.
QString ProjectFilter();
QString OutputPresetFilter();
QString BurnInPresetFilter();
QString ALEFilter();
QString CSVFilter();
QString LUTFilter();

// HTML fragments of the About text.
extern const char* const k_ParagraphOpen;
extern const char* const k_ParagraphClose;
extern const char* const k_BoldOpen;
extern const char* const k_BoldClose;
extern const char* const k_LineBreak;
extern const char* const k_LineBreakClose;

// Names of the grouping criteria: key number, timecode, file name.
QString CriterionKeyNumber();
QString CriterionTimecode();
QString CriterionFilename();

// The data extractor's empty value, its wildcard and default separator, and the
// pattern a separator must match.
QString EmptyValueText();
extern const wchar_t* const k_EmptyValueWide;
constexpr QChar k_Wildcard = u'*';
constexpr QChar k_DefaultSeparator = u'_';
QString SeparatorPattern();

} // namespace AppConstants
