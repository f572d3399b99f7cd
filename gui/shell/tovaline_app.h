// The program's only top-level window: it owns the models over the current
// project, places every view in docks around the preview, carries the menus that
// forward to the groups table, runs the project commands and keeps its layout in
// the settings store. Its statics are the process-wide values every window
// reaches: the settings store, the current project and the version text.
#pragma once

#include "collection/collection_detail_model.h"
#include "collection/group_collection_model.h"
#include "collection/group_selection_model.h"
#include "preview/preview_wdgt.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <list>
#include <string>

class GroupsTableWdgt;
class QAction;
class QCloseEvent;
class QHBoxLayout;
class QMenu;
class QMenuBar;
class QSettings;
class QSplitter;
class QStatusBar;
class QToolBar;
namespace Quaymark {
class QZProject;
}

// The window's form: its actions, central splitter, menus, status bar and tool bar.
struct TovalineAppClass {
    QAction* actionExit = nullptr;
    QAction* actionOpenProject = nullptr;
    QAction* actionNewProject = nullptr;
    QAction* actionSaveProject = nullptr;
    QAction* actionReset_User_Settings = nullptr;
    QAction* actionAbout_Tovaline = nullptr;
    QAction* actionTranscodeConfig = nullptr;
    QAction* action_New_Transcode = nullptr;
    QAction* actionTranscode = nullptr;
    QAction* action_Create_XML_batch = nullptr;
    QAction* action_Edit_LUTs = nullptr;
    QAction* actionToolbar_Icon_only = nullptr;
    QAction* actionToolbar_Text_only = nullptr;
    QAction* actionToolbar_Text_and_Icon = nullptr;
    QAction* action_Scan_Folders = nullptr;
    QAction* action_Extract_Data = nullptr;
    QAction* actionCreate_Stereo_Group = nullptr;
    QAction* actionALE = nullptr;
    QAction* action_Edit_Burn_In = nullptr;
    QAction* actionDelete_Transcode = nullptr;
    QAction* actionBreakup_Stereo_Group = nullptr;
    QAction* actionSelect_All_Groups = nullptr;
    QAction* actionSelect_All_Remaining_Transcodes = nullptr;
    QAction* actionSelect_All_Completed_Transcodes = nullptr;
    QWidget* TovalineAppCentralWidget = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QSplitter* mainVerticalSplitter = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menu_File = nullptr;
    QMenu* menu_Actions = nullptr;
    QMenu* menu_View = nullptr;
    QMenu* menu_Options = nullptr;
    QMenu* menu_Help = nullptr;
    QStatusBar* statusBar = nullptr;
    QToolBar* toolBar = nullptr;
    void setupUi(QMainWindow* window);
};

class TovalineApp : public QMainWindow {
    Q_OBJECT

public:
    TovalineApp(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TovalineApp() override;

    // The one settings store; built on first use, never null, lives until exit.
    static QSettings* GetSettings();
    // The project the program works on; null while none is open.
    static Quaymark::QZProject* GetCurrentProject();
    // The window sets the project it created (or null when it let it go); the
    // caller keeps the reference.
    static void SetCurrentProject(Quaymark::QZProject* project);
    // "major.minor.build" of this build.
    static QString GetVersion();
    static unsigned GetRevision();

    // Saves the current project through the save chooser; true only when the
    // project file, its LUT file and its schema were all written.
    bool SaveProject();
    void SetToolBarStyle(Qt::ToolButtonStyle style);
    GroupsTableWdgt* GetGroupsTable() const { return m_pGrpTable; }
    const QString& GetProjectPath() const { return m_qsProjectPath; }

Q_SIGNALS:
    void ResetSettings();

public Q_SLOTS:
    void onUpdateStatusMessage(QString in_Message, int in_Timeout);
    void onUpdateStatusMessage(QString in_Message);

private Q_SLOTS:
    void on_actionSelect_All_Completed_Transcodes_triggered();
    void on_actionSelect_All_Groups_triggered();
    void on_actionSelect_All_Remaining_Transcodes_triggered();
    void on_actionToolbar_Text_and_Icon_triggered();
    void on_actionToolbar_Text_only_triggered();
    void on_actionToolbar_Icon_only_triggered();
    void on_actionTranscodeConfig_triggered();
    void on_actionAbout_Tovaline_triggered();
    void on_actionReset_User_Settings_triggered();
    void on_actionSaveProject_triggered();
    void on_actionNewProject_triggered();
    void on_actionOpenProject_triggered();
    void onResetSettings();
    void onEnableActions();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    // Closes the window once no run goes on and no modal window is open.
    void CloseOnceTheRunHasEnded();
    bool HasUnsavedChanges();
    // Asks to save a modified project; false when the command must stop.
    bool AskToSave(const QString& title, const QString& text);
    // Runs one of the three selection commands with its status texts.
    void RunSelectionCommand(const QString& text, const std::function<void()>& command);
    void ShowProjectInTitle();
    void ShowModifiedMark();
    void PlaceFirstWindow();
    void FitToolBars();
    void RefillFromProject();

    TovalineAppClass ui;
    GroupCollectionModel m_GroupCollectionModel;
    GroupSelectionModel m_GroupSelectionModel;
    CollectionDetailModel m_CollectionDetailModel;
    PreviewWdgt m_PreviewWdgt;
    GroupsTableWdgt* m_pGrpTable = nullptr;
    QDockWidget m_OutputPresetDock;
    QDockWidget m_CollectionDetailDock;
    QDockWidget m_GroupDetailDock;
    QString m_qsProjectPath;
};

// What the program needs of the project library at start and end; the program
// passes the library's own, a test passes its stand-ins.
struct TovalineStartup {
    std::function<bool()> initialize;
    std::function<bool()> terminate;
    // Why a start failed, a line for each step (the registry or the plug-in
    // folder with the cause); shown in the start-up error's box.
    std::function<std::list<std::string>()> failure;
};

// The program from the identity of the application to the end of the event loop,
// on an application object the caller made. Gives the exit code: the event loop's,
// or 1 when the project library does not start.
int RunTovalineApp(const TovalineStartup& startup);
