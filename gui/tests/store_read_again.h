// The settings store read again from its file, as the program's next start reads
// it: the store's own sync keeps the values it holds in memory, so a value that
// its file's text cannot hold would seem kept.
#pragma once

#include "common/tovaline_app.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace gui_test {

inline void ReadTheStoreAgainFromItsFile()
{
    QSettings* settings = TovalineApp::GetSettings();
    settings->sync();
    ASSERT_EQ(settings->status(), QSettings::NoError);
    QFile file(settings->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    // An empty store reads its file at the next sync, whatever the file's time.
    settings->clear();
    settings->sync();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(written), written.size());
    file.close();
    settings->sync();
    ASSERT_EQ(settings->status(), QSettings::NoError);
}

} // namespace gui_test
