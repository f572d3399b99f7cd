#include "common/app_constants.h"

#include <QCoreApplication>

namespace AppConstants {

const char* const k_ApplicationName = "Vorn Tovaline";
const char* const k_OrganisationName = "Vorn Technology";
const char* const k_OrganisationDomain = "vorntechnology.com";
const char* const k_ResourcePrefix = ":/TovalineApp/Resources/";
const char* const k_BurnInIcon = "BurnIn.png";
const char* const k_BurnInExportRootTag = "BurnInExportedPreset";
const char* const k_ParagraphOpen = "<p>";
const char* const k_ParagraphClose = "</p>";
const char* const k_BoldOpen = "<b>";
const char* const k_BoldClose = "</b>";
const char* const k_LineBreak = "<br>";
const char* const k_LineBreakClose = "</br>";
const wchar_t* const k_EmptyValueWide = L"<Empty>";

QString SettingsVersionStamp()
{
    return QStringLiteral(__DATE__ "-" __TIME__);
}

static QString TrConstant(const char* text)
{
    return QCoreApplication::translate("AppConstants", text);
}

QString ProjectExtension()
{
    return TrConstant(".xml");
}
QString BurnInPresetExtension()
{
    return TrConstant(".xml");
}
QString OutputPresetExtension()
{
    return TrConstant(".xml");
}
QString Resource(const char* name)
{
    return QString::fromLatin1(k_ResourcePrefix) + QString::fromLatin1(name);
}

QIcon Icon(const char* name)
{
    QIcon icon;
    for (const char* size : {"16x16/", "24x24/", ""})
        icon.addFile(Resource(size) + QString::fromLatin1(name));
    return icon;
}

QString ProjectFilter()
{
    return TrConstant("Tovaline Project (*%1)").arg(ProjectExtension());
}
QString OutputPresetFilter()
{
    return TrConstant("Tovaline Output Preset (*%1)").arg(OutputPresetExtension());
}
QString BurnInPresetFilter()
{
    return TrConstant("Burn-in Preset (*%1)").arg(BurnInPresetExtension());
}
QString ALEFilter()
{
    return TrConstant("ALE (*.ALE)");
}
QString CSVFilter()
{
    return TrConstant("Comma separated values (*.csv)");
}
QString LUTFilter()
{
    return TrConstant("Color Lookup Table (*.lut)");
}

QString CriterionKeyNumber()
{
    return TrConstant("Key Number");
}
QString CriterionTimecode()
{
    return TrConstant("Timecode");
}
QString CriterionFilename()
{
    return TrConstant("Filename");
}

QString EmptyValueText()
{
    return TrConstant("<Empty>");
}
QString SeparatorPattern()
{
    return QStringLiteral("[^\\\\*<>|/,:?\"]*");
}

} // namespace AppConstants
