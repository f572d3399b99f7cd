// The console program's run of one batch-transcode file. The library starts and
// the file loads before any application object exists; the object made for the
// transcode is Qt's GUI one (on the offscreen platform, for the fonts) only when
// the transcode burns text in, so that a run without text never starts a font
// database, which reads and may rewrite the machine's font caches.
#pragma once

#include "exit_status.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <boost/shared_ptr.hpp>

namespace Quaymark {
class QZProject;
class QZTranscode;
} // namespace Quaymark

class TovalineConsoleApp {
public:
    TovalineConsoleApp();
    ~TovalineConsoleApp();
    TovalineConsoleApp(const TovalineConsoleApp&) = delete;
    TovalineConsoleApp& operator=(const TovalineConsoleApp&) = delete;

    // The whole run; the exit status. The arguments are the program's own, which
    // the application object made for the transcode is given too.
    int Run(int& argc, char** argv);

private:
    bool ParseArguments(const QStringList& arguments);
    void PrintUsage(QTextStream& stream);
    bool InitializeLibrary();
    bool LoadBatchFile(boost::shared_ptr<Quaymark::QZTranscode>& transcode);
    bool TranscodeBatchFile(const boost::shared_ptr<Quaymark::QZTranscode>& transcode);
    bool Cleanup();

    QTextStream m_errStream;
    QTextStream m_outStream;
    QFile m_outFile;
    QFile m_errFile;
    QFileInfo m_batchFile;
    Quaymark::QZProject* m_project = nullptr;
    // "--help" or "-h" alone: the usage is the run's answer.
    bool m_helpAsked = false;
    // What the run's end tells the calling script.
    TovalineConsole::ExitStatus m_exitStatus = TovalineConsole::ExitTranscodeSucceeded;
};
