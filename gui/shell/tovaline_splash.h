// The picture with the start-up message that shows while the library starts.
#pragma once

#include <QPixmap>
#include <QSplashScreen>

class QApplication;

class TovalineSplash : public QSplashScreen {
    Q_OBJECT

public:
    // Shows the splash at once; the version is the application's.
    explicit TovalineSplash(QApplication* application);

    // The box the picture is fitted into.
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 415;

    // The start-up message with the version in its last line.
    static QString StartupMessage(const QString& version);

private:
    QApplication* m_pApplication;
    QPixmap m_Pixmap;
};
