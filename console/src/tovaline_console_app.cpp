#include "tovaline_console_app.h"

#include "font_start.h"
#include "run_signals.h"
#include "silent_output.h"

#include <quaymark/failure_report.h>
#include <quaymark/library.h>
#include <quaymark/project.h>
#include <quaymark/transcode_item.h>

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <platform/file.h>
#include <platform/text.h>
#include <platform/user_messages.h>

#include <QCoreApplication>
#include <QDateTime>

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

using namespace TovalineConsole;

namespace {

const QString kDebugSwitch = QStringLiteral("-debug");
const QStringList kHelpSwitches = {QStringLiteral("--help"), QStringLiteral("-h")};

// An empty argument or one that looks like a switch the program does not have
// (a "--version" a script tries) is a wrong command line, not a batch file's
// name; a file whose name begins with "-" is given as "./-name".
bool NamesABatchFile(const QString& argument)
{
    return !argument.isEmpty() && !argument.startsWith(QLatin1Char('-'));
}

// A batch file holds one clip's transcode: even a list of a million frames stays
// far below this, so a larger file is refused before it is read.
constexpr std::uint64_t kLargestBatchFile = 64ull * 1024 * 1024;
// No value of a batch file (a path, a name, a comment) comes near this length.
constexpr std::uint64_t kLongestBatchValue = 64ull * 1024;

// The values the GUI program sets on its application object as well.
const QString kOrganizationName = QStringLiteral("Vorn Technology");
const QString kOrganizationDomain = QStringLiteral("vorn.example");

// A path as the messages show it: its names in the escapes that keep it on its line.
QString ShownPath(const QString& path)
{
    return QString::fromStdString(platform::EscapedName(path.toStdString()));
}

QString FromWide(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// Whether the transcode draws a burn-in's text, the one thing of a run that needs fonts.
bool BurnsInText(const Quaymark::QZTranscode& transcode)
{
    GUID preset = GUID_NULL;
    transcode.GetBurnInPreset(preset);
    return preset != GUID_NULL;
}

// The application object of the transcode: Qt's GUI one, on the offscreen
// platform, which needs no display, only for a transcode that draws text.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool withFonts)
{
    if (!withFonts)
        return std::make_unique<QCoreApplication>(argc, argv);
    return StartFonts(argc, argv);
}

} // namespace

TovalineConsoleApp::TovalineConsoleApp() = default;

TovalineConsoleApp::~TovalineConsoleApp() = default;

bool TovalineConsoleApp::ParseArguments(const QStringList& arguments)
{
    m_helpAsked = arguments.size() == 2 && kHelpSwitches.contains(arguments.at(1));
    const bool debug = arguments.size() == 3 && arguments.at(1) == kDebugSwitch && NamesABatchFile(arguments.at(2));
    const bool valid = debug || (arguments.size() == 2 && NamesABatchFile(arguments.at(1)));

    if (debug) {
        m_outFile.open(stdout, QIODevice::WriteOnly | QIODevice::Text);
        m_errFile.open(stderr, QIODevice::WriteOnly | QIODevice::Text);
    } else {
        // A wrong command line is silenced too: its usage text still reaches the
        // terminal through the program's own descriptors.
        const ProgramDescriptors program = SilenceLibraryOutput();
        m_outFile.open(program.output, QIODevice::WriteOnly | QIODevice::Text);
        m_errFile.open(program.error, QIODevice::WriteOnly | QIODevice::Text);
        // The notes of the helper programs the libraries start are the user's.
        platform::SetUserMessageDescriptor(program.error);
    }
    m_outStream.setDevice(&m_outFile);
    m_errStream.setDevice(&m_errFile);
    SetStopMessageDescriptor(m_errFile.handle());

    if (!valid)
        return false;
    m_batchFile.setFile(arguments.last());
    return true;
}

void TovalineConsoleApp::PrintUsage(QTextStream& stream)
{
    stream << " Usage: " << QCoreApplication::applicationName() << " [-debug] " << '"' << "batch transcode file.xml" << '"' << " \n";
    stream << " Exit status: " << ExitTranscodeSucceeded << " transcode succeeded, " << ExitWrongCommandLine
           << " wrong command line, " << ExitLibraryStartFailed << " library start failed, " << ExitBadBatchFile
           << " batch file unreadable or not a batch transcode file, " << ExitTranscodeFailed
           << " transcode failed or cancelled.\n";
}

bool TovalineConsoleApp::InitializeLibrary()
{
    m_outStream << "Initializing " << QCoreApplication::applicationName() << "(Registered Trademark)\n";
    m_outStream.flush();

    CollectFailureReports();
    if (!Quaymark::Initialize()) {
        // Why, also when the library's own output is kept off the terminal: the
        // registry or the plug-in folder with the cause.
        for (const std::string& reason : Quaymark::GetStartupFailure())
            m_errStream << " " << QString::fromStdString(reason) << "\n";
        m_errStream << " Quaymark::Initialize failed.\n";
        return false;
    }
    m_project = Quaymark::QZProject::CreateInstance();
    if (!m_project) {
        m_errStream << " Quaymark::CreateInstance failed.\n";
        return false;
    }
    return true;
}

bool TovalineConsoleApp::LoadBatchFile(boost::shared_ptr<Quaymark::QZTranscode>& transcode)
{
    const QString path = ShownPath(m_batchFile.absoluteFilePath());
    // Whatever stops the run before the transcode is a fault of the batch file.
    m_exitStatus = ExitBadBatchFile;

    boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
    if (!document) {
        m_errStream << "Internal error while parsing XML file (" << 143 << ")\n";
        return false;
    }
    std::wstring errorText;
    // A file that cannot be opened or read, or is too large, has no position of
    // its own: the error then names the file and the cause without one.
    int line = 0;
    int column = 0;
    if (!document->LoadWithin(m_batchFile.absoluteFilePath().toStdWString(), kLargestBatchFile, kLongestBatchValue,
                              errorText, line, column)) {
        if (line > 0)
            m_errStream
                << QStringLiteral("Error reading (%1) at line (%2), column (%3)").arg(path).arg(line).arg(column);
        else
            m_errStream << QStringLiteral("Error reading (%1)").arg(path);
        m_errStream << "\nReported error " << FromWide(errorText) << "\n";
        return false;
    }
    boost::shared_ptr<Tovaline::QZDomElement> root = document->DocumentElement();
    if (!root) {
        m_errStream << "Internal error while parsing XML file (" << 162 << ")\n";
        return false;
    }
    if (root->TagName() != Tovaline::XMLKeywords::k_BatchRootTag) {
        m_errStream << " File " << path
                    << " does not appear to be a valid Tovaline batch transcode xml, please regenerate xml with "
                       "TovalineApp ("
                    << 167 << ")\n";
        return false;
    }
    if (!m_project->LoadBatchTranscode(root, transcode, errorText) || !transcode) {
        transcode.reset();
        m_errStream << QStringLiteral("Error reading (%1). Reported error (%2)\n").arg(path, FromWide(errorText));
        return false;
    }
    // What the load passed over is said before the run starts.
    for (const std::string& line : TakeFailureReports())
        m_errStream << QString::fromStdString(line) << "\n";
    return true;
}

bool TovalineConsoleApp::TranscodeBatchFile(const boost::shared_ptr<Quaymark::QZTranscode>& transcode)
{
    const QString path = ShownPath(m_batchFile.absoluteFilePath());

    // A stop asked for while the library started or the file loaded ends the run here.
    CRunProgress progress;
    const int status = StopRequested() ? Quaymark::TranscodeCancelled : transcode->Transcode(true, &progress);
    for (const std::wstring& text : progress.TakeTexts())
        m_errStream << FromWide(text) << "\n";
    // Why the run failed, also when the library's own output is kept off the terminal.
    for (const std::string& line : TakeFailureReports())
        m_errStream << QString::fromStdString(line) << "\n";
    std::wstring outputPath;
    switch (status) {
    case Quaymark::TranscodeSucceeded: {
        // A clip without pictures writes only its side audio: those files are named.
        std::list<std::wstring> written;
        const auto* item = dynamic_cast<const Quaymark::CAbstractTranscodeItem*>(transcode.get());
        if (!item || FAILED(item->GetWrittenPaths(written)) || written.empty()) {
            written.clear();
            transcode->GetOutputPath(outputPath);
            written.push_back(outputPath);
        }
        // The paths are shown as the report shows names: a byte that does not
        // print, and a backslash, in its escape.
        QStringList shown;
        for (const std::wstring& path : written)
            shown << QString::fromStdString(Quaymark::FailurePath(path));
        m_outStream
            << QStringLiteral("Transcode succeeded! Output file is %1.\n").arg(shown.join(QStringLiteral(", ")));
        break;
    }
    case Quaymark::TranscodeCancelled:
        m_errStream << QStringLiteral("Transcode %1 has been cancelled.\n").arg(path);
        break;
    case Quaymark::TranscodeFailed:
        m_errStream << QStringLiteral("Transcode failed from xml file %1.\n").arg(path);
        break;
    case Quaymark::TranscodeWriteAccessError:
        transcode->GetOutputPath(outputPath);
        m_errStream << QStringLiteral("Transcode failed, check write permissions for file %1.\n")
                           .arg(QString::fromStdString(Quaymark::FailurePath(outputPath)));
        break;
    default: m_errStream << QStringLiteral("Unknown transcode error from xml file %1.\n").arg(path); break;
    }
    m_exitStatus = status == Quaymark::TranscodeSucceeded ? ExitTranscodeSucceeded : ExitTranscodeFailed;
    return status == Quaymark::TranscodeSucceeded;
}

bool TovalineConsoleApp::Cleanup()
{
    bool released = true;
    if (m_project) {
        if (m_project->Release() < 0) {
            m_errStream << "TovalineConsoleApp::Cleanup Quaymark::Release failed.\n";
            released = false;
        }
        m_project = nullptr;
    }
    const bool terminated = Quaymark::Terminate();
    if (!terminated)
        m_errStream << "TovalineConsoleApp::Cleanup Quaymark::Terminate failed.\n";
    return released && terminated;
}

int TovalineConsoleApp::Run(int& argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tovaline"));
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    QCoreApplication::setOrganizationName(kOrganizationName);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Made once the batch file is loaded, and gone after the library's shut-down.
    std::unique_ptr<QCoreApplication> application;
    if (!ParseArguments(arguments)) {
        // Usage asked for is the answer, on standard output; after a wrong
        // command line it is the reason, on standard error.
        PrintUsage(m_helpAsked ? m_outStream : m_errStream);
        m_exitStatus = m_helpAsked ? ExitTranscodeSucceeded : ExitWrongCommandLine;
    } else if (!InitializeLibrary()) {
        // Memory that ran out is no fault of the installation, and ends the run
        // as it does later on.
        m_exitStatus = Quaymark::StartupLackedMemory() ? ExitTranscodeFailed : ExitLibraryStartFailed;
    } else {
        // What the start-up found wrong without failing (a damaged presets file).
        for (const std::string& line : TakeFailureReports())
            m_errStream << QString::fromStdString(line) << "\n";
        m_outStream << "Initialization completed\n";
        m_outStream.flush();

        const QDateTime started = QDateTime::currentDateTime();
        boost::shared_ptr<Quaymark::QZTranscode> transcode;
        if (LoadBatchFile(transcode)) {
            application = MakeApplication(argc, argv, BurnsInText(*transcode));
            TranscodeBatchFile(transcode);
        }
        transcode.reset();
        const QDateTime ended = QDateTime::currentDateTime();
        m_outStream << "\nStarted: " << started.toString(Qt::TextDate) << "\n";
        m_outStream << "Ended: " << ended.toString(Qt::TextDate) << "\n";
        m_outStream << "Total time: " << started.secsTo(ended) << " seconds. \n";

        Cleanup();
        // What the shut-down reported, the saving of the output presets among it.
        for (const std::string& line : TakeFailureReports())
            m_errStream << QString::fromStdString(line) << "\n";
    }
    // Written out now rather than at the files' close, so that nothing the run
    // reported depends on how the process is taken down.
    m_outStream.flush();
    m_errStream.flush();
    return m_exitStatus;
}
