// The console program's application: one run of one batch-transcode file,
// started from the event loop by a zero-interval timer.
#pragma once

#include "exit_status.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

namespace Quaymark {
class QZProject;
}

class TovalineConsoleApp : public QGuiApplication {
    Q_OBJECT

public:
    TovalineConsoleApp(int& argc, char** argv);
    ~TovalineConsoleApp() override;

public Q_SLOTS:
    void Process();

private:
    bool ParseArguments(const QStringList& arguments);
    void PrintUsage(QTextStream& stream);
    bool InitializeLibrary();
    bool RunBatchFile();
    bool Cleanup();

    QTextStream m_errStream;
    QTextStream m_outStream;
    QFile m_outFile;
    QFile m_errFile;
    QFileInfo m_batchFile;
    QTimer m_timer;
    Quaymark::QZProject* m_project = nullptr;
    // "--help" or "-h" alone: the usage is the run's answer.
    bool m_helpAsked = false;
    // What the run's end tells the calling script.
    TovalineConsole::ExitStatus m_exitStatus = TovalineConsole::ExitTranscodeSucceeded;
};
