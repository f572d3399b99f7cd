/*
 * Puts the start-up picture and its message on screen from the constructor alone. The version is
 * read there once, so the application's version has to be set before a TovalineSplash is made.
 */
#include "shell/tovaline_splash.h"

#include "common/app_constants.h"

#include <QApplication>

TovalineSplash::TovalineSplash(QApplication* application)
    : QSplashScreen(QPixmap(), Qt::WindowFlags())
    , m_pApplication(application)
{
    // Keeping the aspect ratio can leave one side short of the box: a 1360 by 1000 picture becomes
    // about 564 by 415.
    m_Pixmap = QPixmap(AppConstants::Resource("Tovaline_Splash_Screen_big.png"))
                   .scaled(kWidth, kHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(m_Pixmap);
    show();
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    setFont(bold);
    showMessage(StartupMessage(QCoreApplication::applicationVersion()), Qt::AlignHCenter | Qt::AlignVCenter,
                Qt::white);
    // Handles the pending show and paint events now, before the caller goes on.
    m_pApplication->processEvents();
}

QString TovalineSplash::StartupMessage(const QString& version)
{
    return tr("Tovaline is part of the Vorn media tools.\n"
              "Copyright (c) Vorn Technology. All rights reserved.\n"
              "Vorn and Tovaline are trademarks of Vorn Technology.\n"
              "This program is protected by copyright law and international treaties.\n"
              "Unauthorized reproduction or distribution may result in penalties.\n"
              "\n\n\n\n\n\n\n\n"
              "Initializing libraries... Version %1 %2")
        .arg(version, QString());
}
