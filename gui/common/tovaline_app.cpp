#include "common/tovaline_app.h"

#include "common/app_constants.h"

#include <QSettings>

static void InitTovaline_app_resources()
{
    // The images live in this static library; naming the bundle's start-up
    // function keeps the linker from dropping it.
    Q_INIT_RESOURCE(tovaline_app);
}

namespace {
Quaymark::QZProject* g_currentProject = nullptr;
// The bundle is registered during static initialisation, as a program's is.
const bool g_resourcesRegistered = (InitTovaline_app_resources(), true);
} // namespace

QSettings* TovalineApp::GetSettings()
{
    // Built on first use, so the file's place follows the environment of that moment.
    // Destroyed at exit, when Qt writes what is still pending.
    static QSettings s_settings(QSettings::IniFormat, QSettings::UserScope,
                                QString::fromLatin1(AppConstants::k_OrganisationName),
                                QString::fromLatin1(AppConstants::k_ApplicationName));
    (void)g_resourcesRegistered;
    return &s_settings;
}

Quaymark::QZProject* TovalineApp::GetCurrentProject()
{
    return g_currentProject;
}

void TovalineApp::SetCurrentProject(Quaymark::QZProject* project)
{
    g_currentProject = project;
}

QString TovalineApp::GetVersion()
{
    // The version is the build's own, set by the build system.
    return QStringLiteral(TOVALINE_VERSION);
}

unsigned TovalineApp::GetRevision()
{
    return TOVALINE_REVISION;
}
