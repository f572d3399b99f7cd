// The main window driven offscreen with its questions and file choosers
// scripted: start-up, layout, menus, settings reset and the project commands
// over a project scanned from small DPX sequences, with a LUT of its own where a
// test needs the LUT file.
#include "collection_fixture.h"
#include "common/app_settings.h"
#include "groupstable/groups_table_wdgt.h"
#include "scripted_prompts.h"
#include "shell/animated_message.h"
#include "shell/tovaline_app.h"

#include <corbel/generic_objects.h>
#include <quaymark/lut_helper.h>
#include <tovaline_testing/partial_names.h>
#include <zephal/lut.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace gui_test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MainWindowTest : public CollectionTest {
protected:
    static void SetUpTestSuite() { StartLUTSuite("main_window"); }

    void SetUp() override
    {
        PrepareScratch();
        if (HasFatalFailure())
            return;
        TovalineApp::GetSettings()->clear();
        WriteSequence("media/reelA/a_", 3, 1);
        WriteSequence("media/reelB/b_", 2, 1);
        m_window = std::make_unique<TovalineApp>();
    }
    void TearDown() override
    {
        m_window.reset();
        qInstallMessageHandler(nullptr);
        TovalineApp::GetSettings()->clear();
    }

    GroupCollectionModel* Model() const { return m_window->findChild<GroupCollectionModel*>(); }
    GroupSelectionModel* Selection() const { return m_window->findChild<GroupSelectionModel*>(); }
    QAction* Action(const char* name) const { return m_window->findChild<QAction*>(QString::fromLatin1(name)); }
    QDockWidget* Dock(const char* name) const { return m_window->findChild<QDockWidget*>(QString::fromLatin1(name)); }
    QString Status() const { return m_window->statusBar()->currentMessage(); }
    QString Path(const std::string& name) const { return QString::fromStdString((m_dir / name).string()); }

    // Scans the media folder into the window's project and shows it in the table.
    void Scan()
    {
        Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
        ASSERT_TRUE(project);
        ScanInto(*project, m_dir / "media");
        std::list<QZFileGroupPtr> groups;
        std::list<StereoGroupPtr> stereo;
        project->GetGroups(groups);
        project->GetStereoGroups(stereo);
        Model()->Refill(groups, stereo);
        ASSERT_EQ(Model()->rowCount(), 2);
    }
    // Every cell's text of the table, one line per row, children after their row.
    std::string TableText() const { return RowsText(QModelIndex()).join(QLatin1Char('\n')).toStdString(); }
    QStringList RowsText(const QModelIndex& parent) const
    {
        QStringList lines;
        GroupCollectionModel* model = Model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            QStringList cells;
            // The end timecode is left out: a scanned clip leaves it empty until
            // read, a loaded one shows it at once.
            for (int column = 0; column < model->columnCount(parent); ++column)
                if (column != model->GetColumnIndex(TC_END))
                    cells << model->index(row, column, parent).data().toString();
            lines << cells.join(QLatin1Char('|'));
            lines << RowsText(model->index(row, 0, parent));
        }
        return lines;
    }
    // A LUT of the project's own, so that a save writes the LUT file.
    void AddProjectLUT()
    {
        ASSERT_TRUE(s_host) << "no LUT plug-in host";
        Quaymark::QZLUTHelper* luts = TovalineApp::GetCurrentProject()->GetLUTHelper();
        std::list<Quaymark::QZLUTTemplate> templates;
        luts->GetTemplates(templates);
        ASSERT_FALSE(templates.empty()) << "no LUT manager";
        Quaymark::QZLUT lut;
        ASSERT_TRUE(luts->CreateLUT(templates.front(), &lut));
        ASSERT_EQ(lut.GetLUT()->SetName(L"Grade A"), ZMB_OK);
    }
    bool HasLUT(const wchar_t* name) const
    {
        Quaymark::QZLUT lut;
        return TovalineApp::GetCurrentProject()->GetLUTHelper()->FindLUT(name, lut);
    }
    bool Save(ScriptedPrompts& prompts, const QString& path)
    {
        prompts.paths = {path};
        return m_window->SaveProject();
    }
    void Open(ScriptedPrompts& prompts, const QString& path)
    {
        prompts.paths = {path};
        Action("actionOpenProject")->trigger();
    }

    std::unique_ptr<TovalineApp> m_window;
};

TEST(ProgramStartTest, FailedLibraryStartShowsOneBoxNoWindowAndExitsWithOne)
{
    ScriptedPrompts prompts;
    int initialized = 0;
    int terminated = 0;
    const int code = RunTovalineApp({[&] {
                                         ++initialized;
                                         return false;
                                     },
                                     [&] {
                                         ++terminated;
                                         return true;
                                     }});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(terminated, 1);
    // The user's words come first; the library's name only after them.
    EXPECT_EQ(prompts.told, QStringList{"Startup Error|Tovaline could not start: its media library did not start.\n"
                                        "(Quaymark::Initialize() failed.)"});
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TovalineApp*>(widget), nullptr);
}

TEST_F(MainWindowTest, FirstStartShowsTheDefaultLayout)
{
    EXPECT_EQ(m_window->dockWidgetArea(Dock("GroupDetailDock")), Qt::BottomDockWidgetArea);
    EXPECT_EQ(m_window->dockWidgetArea(Dock("OutputPresetDock")), Qt::BottomDockWidgetArea);
    EXPECT_EQ(m_window->dockWidgetArea(Dock("CollectionDetailDock")), Qt::RightDockWidgetArea);
    EXPECT_EQ(m_window->toolBarArea(m_window->GetGroupsTable()->GetActionToolBar()), Qt::BottomToolBarArea);
    EXPECT_EQ(m_window->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    auto* splitter = m_window->findChild<QSplitter*>(QStringLiteral("mainVerticalSplitter"));
    ASSERT_TRUE(splitter);
    EXPECT_TRUE(qobject_cast<PreviewWdgt*>(splitter->widget(0)));
    EXPECT_EQ(Status(), "Settings read from " + TovalineApp::GetSettings()->fileName() + ".");
    EXPECT_EQ(m_window->windowTitle(), QString::fromUtf8("Vorn Tovaline\u00AE ") + TovalineApp::GetVersion() + "[*]");
    EXPECT_FALSE(m_window->isWindowModified());
    EXPECT_FALSE(TovalineApp::GetVersion().isEmpty());

    // Most of a 1600 × 1000 screen, with a preview of a readable height.
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1600, 1000));
    m_window->show();
    QCoreApplication::processEvents();
    EXPECT_GE(m_window->width(), 1200);
    EXPECT_GE(m_window->height(), 800);
    EXPECT_GE(splitter->widget(0)->height(), 300);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(m_window->geometry()));

    // The View menu ends with the three docks and the two tool bars after two separators.
    const QList<QAction*> view = m_window->findChild<QMenu*>(QStringLiteral("menu_View"))->actions();
    ASSERT_EQ(view.size(), 10);
    EXPECT_TRUE(view[3]->isSeparator());
    EXPECT_EQ(view[4], Dock("CollectionDetailDock")->toggleViewAction());
    EXPECT_EQ(view[5], Dock("GroupDetailDock")->toggleViewAction());
    EXPECT_EQ(view[6], Dock("OutputPresetDock")->toggleViewAction());
    EXPECT_TRUE(view[7]->isSeparator());
    EXPECT_EQ(view[8], m_window->GetGroupsTable()->GetActionToolBar()->toggleViewAction());
}

TEST_F(MainWindowTest, ALaterStartRestoresTheWindowTheUserLeft)
{
    m_window->show();
    m_window->setGeometry(100, 120, 900, 640);
    QCoreApplication::processEvents();
    const QRect left = m_window->geometry();
    ASSERT_TRUE(m_window->close());
    m_window.reset();
    m_window = std::make_unique<TovalineApp>();
    m_window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window->geometry(), left);
}

TEST_F(MainWindowTest, MenusMirrorTheGroupsTableStates)
{
    Scan();
    const char* names[] = {"actionTranscode",           "action_New_Transcode", "action_Create_XML_batch",
                           "action_Edit_LUTs",          "action_Extract_Data",  "action_Edit_Burn_In",
                           "actionCreate_Stereo_Group", "actionALE",            "actionBreakup_Stereo_Group",
                           "actionDelete_Transcode"};
    const QModelIndex first = Model()->index(0, 0);
    const QModelIndex second = Model()->index(1, 0);
    const std::vector<std::vector<QModelIndex>> selections = {{}, {first}, {first, second}};
    for (const auto& rows : selections) {
        Selection()->clearSelection();
        for (const QModelIndex& row : rows)
            Selection()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        bool flags[10] = {};
        m_window->GetGroupsTable()->GetActionsState(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5],
                                                    flags[6], flags[7], flags[8], flags[9]);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Action(names[i])->isEnabled(), flags[i]) << names[i] << " with " << rows.size() << " rows";
    }
    // One file group: Burn-In on, Create Stereo Group off.
    Selection()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(Action("action_Edit_Burn_In")->isEnabled());
    EXPECT_FALSE(Action("actionCreate_Stereo_Group")->isEnabled());
}

TEST_F(MainWindowTest, ClosingAModifiedProjectAsksAndCancelKeepsItWithoutWritingSettings)
{
    Scan();
    ScriptedPrompts prompts;
    m_window->show();
    prompts.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(prompts.asked, QStringList{"Quit|Save project before exiting application?"});
    EXPECT_FALSE(TovalineApp::GetSettings()->contains(QStringLiteral("TovalineApp/State")));
    EXPECT_EQ(Model()->rowCount(), 2);

    // Save, with the chooser cancelled, keeps the window too.
    prompts.answers = {QMessageBox::Save};
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());

    prompts.answers = {QMessageBox::Discard};
    EXPECT_TRUE(m_window->close());
    EXPECT_TRUE(TovalineApp::GetSettings()->contains(QStringLiteral("TovalineApp/State")));
    EXPECT_EQ(TovalineApp::GetSettings()->value(QStringLiteral("TovalineApp/LastProject")).toString(),
              m_window->GetProjectPath());
}

TEST_F(MainWindowTest, SaveWritesProjectAndSchemaAndReopeningGivesAnEqualTable)
{
    Scan();
    EXPECT_TRUE(m_window->isWindowModified());
    ScriptedPrompts prompts;
    ASSERT_TRUE(Save(prompts, Path("proj")));
    EXPECT_TRUE(prompts.told.isEmpty()) << prompts.told.join('\n').toStdString();
    EXPECT_FALSE(m_window->isWindowModified());
    const std::string before = TableText();
    EXPECT_TRUE(fs::is_regular_file(m_dir / "proj.xml"));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "TovalineProject.xsd"));
    EXPECT_FALSE(fs::exists(m_dir / "proj.BLUT")) << "a project without LUTs has no LUT file";
    EXPECT_FALSE(TovalineApp::GetCurrentProject()->IsModified());
    EXPECT_TRUE(m_window->windowTitle().endsWith(" - " + Path("proj.xml") + "[*]"));
    EXPECT_TRUE(Status().endsWith(" ... done")) << Status().toStdString();
    const std::string xsd = ReadAll(m_dir / "TovalineProject.xsd");
    EXPECT_NE(xsd.find("W3C Schema generated by TovalineApp ("), std::string::npos);

    if (fs::exists("/usr/bin/xmllint")) {
        const std::string command = "xmllint --noout --schema '" + (m_dir / "TovalineProject.xsd").string() + "' '" +
                                    (m_dir / "proj.xml").string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "the project file does not validate against its schema";
    } else {
        std::printf("xmllint is missing: the schema validation was not run\n");
    }

    // New Project on an unmodified project clears the table without asking.
    Action("actionNewProject")->trigger();
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(Status(), "Created new project.");
    Open(prompts, Path("proj.xml"));
    EXPECT_TRUE(prompts.told.isEmpty()) << prompts.told.join('\n').toStdString();
    EXPECT_EQ(TableText(), before);
    EXPECT_TRUE(Status().endsWith(" ... done.")) << Status().toStdString();
    EXPECT_FALSE(m_window->isWindowModified());

    // An edit of a cell brings the mark back; the next save takes it away.
    const QModelIndex scene = Model()->index(0, Model()->GetColumnIndex(SCENE));
    ASSERT_TRUE(Model()->setData(scene, QStringLiteral("12A"), Qt::EditRole));
    EXPECT_TRUE(m_window->isWindowModified());
    ASSERT_TRUE(Save(prompts, Path("proj.xml")));
    EXPECT_FALSE(m_window->isWindowModified());
}

// A project file holding a start timecode no clock shows (written by hand) opens
// with everything else, and the box names the value that was left empty.
TEST_F(MainWindowTest, AValueOutsideItsDomainIsToldAndTheRestOfTheProjectOpens)
{
    Scan();
    ScriptedPrompts prompts;
    ASSERT_TRUE(Save(prompts, Path("proj")));
    const int rows = Model()->rowCount();
    ASSERT_GT(rows, 0);
    std::string text = ReadAll(m_dir / "proj.xml");
    const std::size_t start = text.find("<TC_Start>");
    ASSERT_NE(start, std::string::npos) << "the saved project holds no start timecode";
    const std::size_t end = text.find("</TC_Start>", start);
    ASSERT_NE(end, std::string::npos);
    text.replace(start, end - start, "<TC_Start>26:01:00:00");
    std::ofstream(m_dir / "proj.xml", std::ios::binary | std::ios::trunc) << text;

    Action("actionNewProject")->trigger();
    ASSERT_EQ(Model()->rowCount(), 0);
    Open(prompts, Path("proj.xml"));
    ASSERT_EQ(prompts.told.size(), 1) << prompts.told.join('\n').toStdString();
    EXPECT_TRUE(prompts.told[0].startsWith("Open Project|Invalid TC_Start (26:01:00:00) in the clip "))
        << prompts.told[0].toStdString();
    EXPECT_TRUE(prompts.told[0].endsWith(" was left empty")) << prompts.told[0].toStdString();
    EXPECT_EQ(Model()->rowCount(), rows);
    EXPECT_TRUE(Status().endsWith(" ... done.")) << Status().toStdString();
    EXPECT_EQ(m_window->GetProjectPath(), Path("proj.xml"));
}

// An edit the library does not count as a change of the project still marks the
// title, and Open and Quit ask as the mark says.
TEST_F(MainWindowTest, AnEditAfterASaveMakesOpenAndQuitAsk)
{
    Scan();
    m_window->show();
    ScriptedPrompts prompts;
    ASSERT_TRUE(Save(prompts, Path("proj")));
    ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->GetColumnIndex(SCENE)), QStringLiteral("7B"), Qt::EditRole));
    ASSERT_TRUE(m_window->isWindowModified());
    prompts.answers = {QMessageBox::Cancel};
    Action("actionOpenProject")->trigger();
    EXPECT_EQ(prompts.asked, QStringList{"Open|Save current project before opening?"});
    EXPECT_TRUE(prompts.chooserCalls.filter("Open Project|").isEmpty());
    prompts.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(m_window->close());
    EXPECT_EQ(prompts.asked.size(), 2);
    EXPECT_EQ(prompts.asked.value(1), "Quit|Save project before exiting application?");
    prompts.answers = {QMessageBox::Discard};
    EXPECT_TRUE(m_window->close());
}

TEST_F(MainWindowTest, TheLUTFileIsWrittenOnlyWithLUTsAndNamedByItsFullPath)
{
    AddProjectLUT();
    if (HasFatalFailure())
        return;
    ScriptedPrompts prompts;
    ASSERT_TRUE(Save(prompts, Path("proj")));
    ASSERT_TRUE(fs::is_regular_file(m_dir / "proj.BLUT"));
    const std::string named = "<LUT_Project_Filename>" + (m_dir / "proj.BLUT").string() + "</LUT_Project_Filename>";
    EXPECT_NE(ReadAll(m_dir / "proj.xml").find(named), std::string::npos);

    // The project file moved elsewhere alone still finds its LUTs.
    fs::create_directories(m_dir / "moved");
    for (const char* name : {"proj.xml", "TovalineProject.xsd"})
        fs::rename(m_dir / name, m_dir / "moved" / name);
    Action("actionNewProject")->trigger();
    ASSERT_FALSE(HasLUT(L"Grade A"));
    Open(prompts, Path("moved/proj.xml"));
    EXPECT_TRUE(prompts.told.isEmpty()) << prompts.told.join('\n').toStdString();
    EXPECT_TRUE(HasLUT(L"Grade A"));
}

TEST_F(MainWindowTest, AFailedSaveLeavesThePreviousProjectAndLUTFiles)
{
    Scan();
    AddProjectLUT();
    if (HasFatalFailure())
        return;
    ScriptedPrompts prompts;
    ASSERT_TRUE(Save(prompts, Path("proj.xml")));
    const std::string project = ReadAll(m_dir / "proj.xml");
    const std::string luts = ReadAll(m_dir / "proj.BLUT");

    // The project file cannot be written (its staging name is taken by a folder).
    AddProjectLUT();
    TovalineApp::GetCurrentProject()->AddFolder(platform::FromUtf8((m_dir / "more").string()));
    ASSERT_TRUE(TovalineApp::GetCurrentProject()->IsModified());
    fs::create_directories(m_dir / tovaline_test::SavingCopyName("proj.xml"));
    // While the box says why, the status bar says the save failed, not that it goes on.
    QString statusWhileTold;
    prompts.onTold = [&] { statusWhileTold = Status(); };
    EXPECT_FALSE(Save(prompts, Path("proj.xml")));
    ASSERT_EQ(prompts.told.size(), 1);
    EXPECT_TRUE(prompts.told[0].startsWith("Save Project|Project save failed: ")) << prompts.told[0].toStdString();
    EXPECT_TRUE(statusWhileTold.endsWith(" ... failed.")) << statusWhileTold.toStdString();
    EXPECT_TRUE(Status().endsWith(" ... failed.")) << Status().toStdString();
    EXPECT_EQ(ReadAll(m_dir / "proj.xml"), project);
    EXPECT_EQ(ReadAll(m_dir / "proj.BLUT"), luts);
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename().string().find("BLUT.saving"), std::string::npos) << entry.path();
    EXPECT_TRUE(TovalineApp::GetCurrentProject()->IsModified());
}

// Qt's own file dialog and message boxes, as the program shows them to a user.
class OnScreenPrompts final : public PromptService {
public:
    OnScreenPrompts() { SetPrompts(this); }
    ~OnScreenPrompts() override { SetPrompts(nullptr); }
    QMessageBox::StandardButton Question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::Cancel;
    }
};

// Save Project a second time, on the real dialog: Enter on the proposed file and
// Enter on the question replace the project's own file; another existing file
// is replaced only on a Yes, so Enter leads back to the dialog.
TEST_F(MainWindowTest, SavingAgainReplacesTheProjectsOwnFileByDefault)
{
    Scan();
    {
        ScriptedPrompts first;
        ASSERT_TRUE(Save(first, Path("proj.xml")));
    }
    std::ofstream(m_dir / "other.xml") << "another file";
    ASSERT_TRUE(
        Model()->setData(Model()->index(0, Model()->GetColumnIndex(SCENE)), QStringLiteral("9C"), Qt::EditRole));
    const std::string before = ReadAll(m_dir / "proj.xml");
    struct Case {
        const char* typed; // into the dialog's name field; null keeps the proposed name
        QMessageBox::StandardButton preferred;
        bool saved;
    };
    const Case cases[] = {{nullptr, QMessageBox::Yes, true}, {"other.xml", QMessageBox::No, false}};
    OnScreenPrompts onScreen;
    m_window->show();
    for (const Case& c : cases) {
        const std::string name = c.typed ? c.typed : "proj.xml";
        SCOPED_TRACE(name);
        QString question;
        QMessageBox::StandardButton preferred = QMessageBox::NoButton;
        bool named = false;
        bool answered = false;
        int shownTicks = 0;
        // Acts on whatever window is modal: the dialog gets its name and Enter,
        // the question Enter (its default); the dialog shown again is closed.
        // Keys go through the event queue, so that the modal loops they open
        // still see the driver.
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (answered)
                    return;
                answered = true;
                question = box->text();
                preferred = box->standardButton(box->defaultButton());
                box->grab().save(
                    QStringLiteral(TOVALINE_BIN_DIR "/../save_again_%1.png").arg(QString::fromStdString(name)));
                QMetaObject::invokeMethod(
                    box, [box] { QTest::keyClick(box, Qt::Key_Return); }, Qt::QueuedConnection);
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!edit || !edit->isVisible())
                    return;
                if (answered) {
                    dialog->reject();
                } else if (!named && edit->text() == "proj.xml" && ++shownTicks > 5) {
                    // The dialog has loaded its folder and proposes the project's own file.
                    named = true;
                    const QString typed = c.typed ? QString::fromLatin1(c.typed) : QString();
                    QMetaObject::invokeMethod(
                        edit,
                        [edit, typed] {
                            if (!typed.isEmpty()) {
                                edit->selectAll();
                                QTest::keyClicks(edit, typed);
                            }
                            QTest::keyClick(edit, Qt::Key_Return);
                        },
                        Qt::QueuedConnection);
                }
            }
        });
        driver.start();
        EXPECT_EQ(m_window->SaveProject(), c.saved);
        driver.stop();
        EXPECT_EQ(question, QString::fromStdString(name) + " already exists.\nDo you want to replace it?");
        EXPECT_EQ(preferred, c.preferred);
        if (c.saved) {
            EXPECT_NE(ReadAll(m_dir / "proj.xml"), before);
            EXPECT_NE(ReadAll(m_dir / "proj.xml").find("9C"), std::string::npos);
            EXPECT_FALSE(m_window->isWindowModified());
        } else {
            EXPECT_EQ(ReadAll(m_dir / "other.xml"), "another file");
        }
    }
}

TEST_F(MainWindowTest, SaveNamesAndPermissions)
{
    Scan();
    ScriptedPrompts prompts;
    // A name ending in .XML gets the extension as well.
    ASSERT_TRUE(Save(prompts, Path("proj.XML")));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "proj.XML.xml"));
    EXPECT_EQ(m_window->GetProjectPath(), Path("proj.XML.xml"));

    // A folder that is not there is named as such, not as one without permission.
    EXPECT_FALSE(Save(prompts, QStringLiteral("/proc/tovaline-none/proj")));
    EXPECT_EQ(prompts.told, QStringList{"Save Project|Project save failed: the folder /proc/tovaline-none of "
                                        "/proc/tovaline-none/proj.xml does not exist."});
    // One where no file may be made asks for permissions. Not even the super-user makes files there.
    prompts.told.clear();
    EXPECT_FALSE(Save(prompts, QStringLiteral("/proc/proj")));
    EXPECT_EQ(prompts.told,
              QStringList{"Permissions Error|Please verify permissions for creating file /proc/proj.xml"});
    EXPECT_TRUE(Status().endsWith(" ... failed.")) << Status().toStdString();

    // A cancelled chooser is silent and fails the save.
    prompts.told.clear();
    EXPECT_FALSE(Save(prompts, QString()));
    EXPECT_TRUE(prompts.told.isEmpty());
}

TEST_F(MainWindowTest, EachBadFileGivesItsBoxAndKeepsThePreviousProject)
{
    Scan();
    const std::string before = TableText();
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    std::ofstream(m_dir / "garbage.xml") << "this is <not xml";
    std::ofstream(m_dir / "other.xml") << "<?xml version=\"1.0\"?>\n<Other_Root/>\n";
    std::ofstream(m_dir / "newer.xml") << "<?xml version=\"1.0\"?>\n<Tovaline_Project><Version>9.0</Version>"
                                          "</Tovaline_Project>\n";
    fs::create_directories(m_dir / "folder.xml");
    struct Case {
        const char* file;
        QString told; // the start of the box's "title|text"
    };
    const Case cases[] = {
        {"garbage.xml", "Open Project|Error parsing file " + Path("garbage.xml") + " \n\tLine 1 Column "},
        {"other.xml", "Open Project|File " + Path("other.xml") + " is not a valid Tovaline Project file."},
        {"newer.xml", "Open Project|"},
        {"folder.xml", "Open Project|Error parsing file " + Path("folder.xml") + " \n\tLine 0 Column 0 : "},
    };
    const QString remembered = m_window->GetProjectPath();
    for (const Case& c : cases) {
        ScriptedPrompts prompts;
        prompts.answers = {QMessageBox::Discard};
        Open(prompts, Path(c.file));
        ASSERT_EQ(prompts.told.size(), 1) << c.file;
        EXPECT_TRUE(prompts.told[0].startsWith(c.told)) << prompts.told[0].toStdString();
        EXPECT_TRUE(Status().endsWith(" ... failed.")) << c.file;
        EXPECT_EQ(TovalineApp::GetCurrentProject(), project) << c.file;
        EXPECT_EQ(TableText(), before) << c.file;
        // The failed file is not remembered, so the next save does not propose it.
        EXPECT_EQ(m_window->GetProjectPath(), remembered) << c.file;
        EXPECT_FALSE(Save(prompts, QString()));
        EXPECT_EQ(prompts.proposedFiles, QStringList{remembered}) << c.file;
    }
}

TEST_F(MainWindowTest, NewProjectOnAModifiedProjectAsksAndCancelKeepsEverything)
{
    Scan();
    const std::string before = TableText();
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    ScriptedPrompts prompts;
    prompts.answers = {QMessageBox::Cancel};
    Action("actionNewProject")->trigger();
    EXPECT_EQ(prompts.asked, QStringList{"New Project|Save current project before creating new?"});
    EXPECT_EQ(TovalineApp::GetCurrentProject(), project);
    EXPECT_EQ(TableText(), before);

    prompts.answers = {QMessageBox::Discard};
    Action("actionNewProject")->trigger();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_FALSE(TovalineApp::GetCurrentProject()->IsModified());
    EXPECT_TRUE(m_window->windowTitle().endsWith(" - New Project[*]"));
    EXPECT_FALSE(m_window->isWindowModified());
}

TEST_F(MainWindowTest, ResetUserSettingsRestoresTheLayoutAndEmptiesTheStore)
{
    m_window->show();
    Dock("CollectionDetailDock")->setFloating(true);
    Dock("GroupDetailDock")->hide();
    m_window->GetGroupsTable()->GetActionToolBar()->hide();
    m_window->addDockWidget(Qt::LeftDockWidgetArea, Dock("OutputPresetDock"));
    TovalineApp::GetSettings()->setValue(QStringLiteral("TovalineApp/LastProject"), QStringLiteral("/elsewhere.xml"));
    TovalineApp::GetSettings()->setValue(QStringLiteral("Other/Key"), 5);
    m_window->resize(700, 500);

    // The reset asks first; Cancel keeps every setting.
    ScriptedPrompts prompts;
    prompts.answers = {QMessageBox::Cancel};
    Action("actionReset_User_Settings")->trigger();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(prompts.asked.first().startsWith("Reset User Settings|Reset every user setting"))
        << prompts.asked.first().toStdString();
    EXPECT_TRUE(TovalineApp::GetSettings()->contains(QStringLiteral("Other/Key")));
    EXPECT_TRUE(Dock("CollectionDetailDock")->isFloating());

    prompts.answers = {QMessageBox::Yes};
    Action("actionReset_User_Settings")->trigger();
    EXPECT_FALSE(TovalineApp::GetSettings()->contains(QStringLiteral("TovalineApp/LastProject")));
    EXPECT_FALSE(TovalineApp::GetSettings()->contains(QStringLiteral("Other/Key")));
    EXPECT_EQ(m_window->GetProjectPath(), AppSettings::DefaultProjectPath());
    // The size of the first start: most of the 1600 × 1000 screen, on it.
    QCoreApplication::processEvents();
    EXPECT_GE(m_window->width(), 1200);
    EXPECT_GE(m_window->height(), 800);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(m_window->geometry()));
    EXPECT_FALSE(Dock("CollectionDetailDock")->isFloating());
    EXPECT_EQ(m_window->dockWidgetArea(Dock("CollectionDetailDock")), Qt::RightDockWidgetArea);
    EXPECT_EQ(m_window->dockWidgetArea(Dock("OutputPresetDock")), Qt::BottomDockWidgetArea);
    EXPECT_EQ(m_window->dockWidgetArea(Dock("GroupDetailDock")), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(Dock("GroupDetailDock")->isVisible());
    EXPECT_TRUE(m_window->GetGroupsTable()->GetActionToolBar()->isVisible());
    EXPECT_EQ(Status(), "Settings reset.");
}

// The detail dock comes back from a reset with its value column readable beside
// the names, at the default size and once the window is large again.
TEST_F(MainWindowTest, ResetUserSettingsKeepsTheDetailValuesVisible)
{
    Scan();
    m_window->show();
    Selection()->setCurrentIndex(Model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto* detail = Dock("CollectionDetailDock")->findChild<QTableView*>();
    ASSERT_TRUE(detail);
    const auto expectValuesVisible = [detail](const char* when) {
        QCoreApplication::processEvents();
        // The values show in the view's viewport, beside the names' header.
        const int names = detail->verticalHeader()->width();
        const int values = detail->viewport()->width();
        EXPECT_GE(values, 60) << when << ": names " << names << ", values " << values;
        EXPECT_GE(values, detail->width() / 3) << when << ": names " << names << ", values " << values;
        EXPECT_GE(detail->columnWidth(0), values) << when;
    };
    expectValuesVisible("first start");
    ScriptedPrompts prompts;
    prompts.answers = {QMessageBox::Yes};
    Action("actionReset_User_Settings")->trigger();
    expectValuesVisible("after the reset");
    m_window->resize(1400, 900);
    expectValuesVisible("widened");
}

TEST_F(MainWindowTest, AboutShowsTheBuildVersionQtAndNoR3DSdk)
{
    ScriptedPrompts prompts;
    QString title;
    QString text;
    QStringList lines;
    prompts.dialogs = {[&](QDialog* dialog) {
        title = dialog->windowTitle();
        if (auto* message = qobject_cast<CustomMessage*>(dialog))
            lines = message->Lines();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            text += label->text();
        return QDialog::Accepted;
    }};
    Action("actionAbout_Tovaline")->trigger();
    EXPECT_EQ(title, "About Tovaline");
    EXPECT_TRUE(text.contains(QString::fromUtf8("<b>Vorn Tovaline\u00AE ") + TovalineApp::GetVersion() + "</b>"))
        << text.toStdString();
    // The library's own compile date: a build that crosses midnight dates the
    // library and this test differently, so the form is checked, not the day.
    EXPECT_TRUE(text.contains(QRegularExpression(R"(Build date is [A-Z][a-z]{2} [ 123]\d \d{4})")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Tovaline is a Vorn Technology product")) << text.toStdString();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Revision 0");
    EXPECT_EQ(lines[1], QStringLiteral("Qt framework ") + QString::fromLatin1(qVersion()));
    // No R3D kit is installed here: the stand-in's own figures are not shown.
    EXPECT_EQ(lines[2], "R3D sdk 0.0");
}

} // namespace
} // namespace gui_test
