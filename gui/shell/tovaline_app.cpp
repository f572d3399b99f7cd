/*
 * Builds the main window, holds the project it shows and runs the program from start-up to exit.
 * RunTovalineApp starts the library, creates the window and enters the event loop; the constructor
 * makes an empty project, arranges preview and docks around shared models and passes the table
 * commands on to the groups table. New, open and close first commit what is typed in open editors
 * and then ask about unsaved changes, judged by the window's mark and the project's flag together.
 * Settings are read during construction and written when a close is accepted.
 */
#include "shell/tovaline_app.h"

#include "burnin/burnin_editor.h"
#include "collection/collection_items.h"
#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/library_notes.h"
#include "common/prompt.h"
#include "common/screen_fit.h"
#include "common/wait_cursor.h"
#include "groupstable/collection_detail_view.h"
#include "groupstable/column_delegates.h"
#include "groupstable/groups_table_wdgt.h"
#include "lut/lut_editor.h"
#include "presets/output_preset_wdgt.h"
#include "scan/scan_folders_dlg.h"
#include "scan/scan_progress.h"
#include "shell/animated_message.h"
#include "shell/options_dialog.h"
#include "shell/tovaline_splash.h"

#include <quaymark/failure_report.h>
#include <quaymark/library_settings.h>
#include <quaymark/project.h>
#include <quaymark/red_defaults.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <string>

namespace {

// In milliseconds, as QStatusBar::showMessage() expects.
constexpr int kStatusTimeout = 5000;

// A null tip, shortcut or icon leaves that property unset. The shortcut goes through translation
// like the texts, so a translation can choose other keys. The object name must fit the slots named
// on_NAME_triggered, because setupUi binds those by name. The window is the parent and owns the
// action.
QAction* MakeAction(QMainWindow* window, const char* name, const char* text, const char* tip, const char* shortcut,
                    const char* icon)
{
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setText(QCoreApplication::translate("TovalineAppClass", text));
    if (tip)
        action->setStatusTip(QCoreApplication::translate("TovalineAppClass", tip));
    if (shortcut)
        action->setShortcut(QKeySequence(QCoreApplication::translate("TovalineAppClass", shortcut)));
    if (icon)
        action->setIcon(QIcon(AppConstants::Resource(icon)));
    return action;
}

// The toolbar style entries made here are not tied together in an exclusive group; SetToolBarStyle
// keeps one of them checked. The icon text is the shorter form that tool buttons show in place of
// the menu text.
QAction* MakeCheckable(QMainWindow* window, const char* name, const char* text, const char* iconText)
{
    QAction* action = MakeAction(window, name, text, nullptr, nullptr, nullptr);
    action->setCheckable(true);
    action->setIconText(QCoreApplication::translate("TovalineAppClass", iconText));
    return action;
}

QString ApplicationName()
{
    return QString::fromLatin1(AppConstants::k_ApplicationName);
}

void Critical(QWidget* parent, const QString& title, const QString& text)
{
    Prompts().Message(QMessageBox::Critical, parent, title, text, QMessageBox::Ok);
}

} // namespace

// Creates the actions first, because the menus and the tool bar below only refer to them, and
// binds the named slots last, when the actions exist as children of the window. The preview and
// the docks are not made here; the TovalineApp constructor adds them to this frame.
void TovalineAppClass::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("TovalineAppClass"));
    window->resize(701, 605);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(window->sizePolicy().hasHeightForWidth());
    window->setSizePolicy(policy);
    window->setWindowTitle(QStringLiteral("TovalineApp"));

    actionExit = MakeAction(window, "actionExit", "Exit", nullptr, "Ctrl+Q", "exit.png");
    actionOpenProject =
        MakeAction(window, "actionOpenProject", "Open Project", "Open Project", "Ctrl+O", "fileopen.png");
    actionNewProject = MakeAction(window, "actionNewProject", "New Project", "New Project", "Ctrl+N", "filenew.png");
    actionSaveProject =
        MakeAction(window, "actionSaveProject", "Save Project", "Save Project", "Ctrl+S", "filesave.png");
    actionReset_User_Settings = MakeAction(window, "actionReset_User_Settings", "&Reset User Settings", nullptr,
                                           nullptr, "standardbutton-help-128.png");
    actionAbout_Tovaline =
        MakeAction(window, "actionAbout_Tovaline", "About Tovaline", "About Tovaline", "F1", "TovalineApp.png");
    actionTranscodeConfig =
        MakeAction(window, "actionTranscodeConfig", "Options...", "Tovaline Options", nullptr, "pencil.png");
    action_New_Transcode =
        MakeAction(window, "action_New_Transcode", "&New Transcode", "New Transcode", "Ctrl+T", "undo.png");
    action_New_Transcode->setWhatsThis(QCoreApplication::translate("TovalineAppClass", "New Transcode"));
    actionTranscode =
        MakeAction(window, "actionTranscode", "&Transcode", "Transcode", "Ctrl+Shift+T", "transcode.png");
    actionTranscode->setWhatsThis(QCoreApplication::translate("TovalineAppClass", "Transcode"));
    action_Create_XML_batch = MakeAction(window, "action_Create_XML_batch", "Create XML &batch", "Create XML batch",
                                         "Ctrl+B", "batch.png");
    action_Create_XML_batch->setWhatsThis(QCoreApplication::translate("TovalineAppClass", "Create XML batch"));
    action_Edit_LUTs =
        MakeAction(window, "action_Edit_LUTs", "Edit &LUTs", "Edit LUTs", "Ctrl+L", "png_1001_edit_3.png");
    action_Edit_LUTs->setWhatsThis(QCoreApplication::translate("TovalineAppClass", "Edit LUTs"));
    actionToolbar_Icon_only =
        MakeCheckable(window, "actionToolbar_Icon_only", "Toolbar Icon only", "Toolbar &Icon only");
    actionToolbar_Text_only =
        MakeCheckable(window, "actionToolbar_Text_only", "Toolbar Text only", "Toolbar &Text only");
    actionToolbar_Text_and_Icon =
        MakeCheckable(window, "actionToolbar_Text_and_Icon", "Toolbar Text and Icon", "Tool&bar Text and Icon");
    // Agrees with the text-beside-icon style that the constructor gives the window, so menu and
    // bars start in step.
    actionToolbar_Text_and_Icon->setChecked(true);
    action_Scan_Folders =
        MakeAction(window, "action_Scan_Folders", "Scan &Folders", "Scan Folders", "Ctrl+F", "ScanFolders1.png");
    action_Scan_Folders->setIconText(QCoreApplication::translate("TovalineAppClass", "Scan Folders"));
    action_Scan_Folders->setToolTip(QCoreApplication::translate("TovalineAppClass", "Scan Folders"));
    action_Extract_Data =
        MakeAction(window, "action_Extract_Data", "&Extract Data", "Extract Data", "Ctrl+E", "blob.png");
    actionCreate_Stereo_Group = MakeAction(window, "actionCreate_Stereo_Group", "Create Stereo &Group",
                                           "Create Stereo Group", "Ctrl+G", "icon8.png");
    actionALE = MakeAction(window, "actionALE", "Export ALE", "Export ALE", nullptr, "ALE.png");
    actionALE->setShortcut(QKeySequence());
    action_Edit_Burn_In = MakeAction(window, "action_Edit_Burn_In", "Burn-&In", "Burn-In", "Ctrl+I", "BurnIn.png");
    action_Edit_Burn_In->setIconText(QCoreApplication::translate("TovalineAppClass", "Burn-In"));
    action_Edit_Burn_In->setToolTip(QCoreApplication::translate("TovalineAppClass", "Burn-In"));
    actionDelete_Transcode =
        MakeAction(window, "actionDelete_Transcode", "&Delete Transcode", "Delete Transcode", "Del", nullptr);
    actionBreakup_Stereo_Group = MakeAction(window, "actionBreakup_Stereo_Group", "Breakup Stereo Group",
                                            "Breakup Stereo Group", "Ctrl+Shift+G", nullptr);
    actionSelect_All_Groups =
        MakeAction(window, "actionSelect_All_Groups", "Select All Groups", nullptr, "Ctrl+A", nullptr);
    actionSelect_All_Remaining_Transcodes = MakeAction(window, "actionSelect_All_Remaining_Transcodes",
                                                       "Select All Remaining Transcodes", nullptr, "Ctrl+Shift+A",
                                                       nullptr);
    actionSelect_All_Completed_Transcodes = MakeAction(window, "actionSelect_All_Completed_Transcodes",
                                                       "Select All Completed Transcodes", nullptr, "Ctrl+Alt+A",
                                                       nullptr);

    TovalineAppCentralWidget = new QWidget(window);
    TovalineAppCentralWidget->setObjectName(QStringLiteral("TovalineAppCentralWidget"));
    hboxLayout = new QHBoxLayout(TovalineAppCentralWidget);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(0);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    mainVerticalSplitter = new QSplitter(TovalineAppCentralWidget);
    mainVerticalSplitter->setObjectName(QStringLiteral("mainVerticalSplitter"));
    mainVerticalSplitter->setFrameShape(QFrame::NoFrame);
    mainVerticalSplitter->setFrameShadow(QFrame::Plain);
    mainVerticalSplitter->setOrientation(Qt::Vertical);
    mainVerticalSplitter->setChildrenCollapsible(false);
    hboxLayout->addWidget(mainVerticalSplitter);
    window->setCentralWidget(TovalineAppCentralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(QRect(0, 0, 701, 21));
    // Adding menuAction() is what makes a menu appear in the bar; being a child of the bar only
    // settles who deletes it. The menus therefore appear in the order of the calls below.
    const auto makeMenu = [this](const char* name, const char* title) {
        auto* menu = new QMenu(menuBar);
        menu->setObjectName(QString::fromLatin1(name));
        menu->setTitle(QCoreApplication::translate("TovalineAppClass", title));
        menuBar->addAction(menu->menuAction());
        return menu;
    };
    menu_File = makeMenu("menu_File", "&File");
    menu_Actions = makeMenu("menu_Actions", "&Actions");
    menu_View = makeMenu("menu_View", "&View");
    menu_Options = makeMenu("menu_Options", "&Options");
    menu_Help = makeMenu("menu_Help", "&Help");
    window->setMenuBar(menuBar);

    // Menus and tool bar share the same QAction objects, so enabling or disabling an action once,
    // as onEnableActions does, changes it wherever it is shown.
    menu_File->addActions({actionNewProject, actionOpenProject, actionSaveProject});
    menu_File->addSeparator();
    menu_File->addAction(actionExit);
    menu_Actions->addActions({action_Scan_Folders, actionCreate_Stereo_Group, actionBreakup_Stereo_Group,
                              action_New_Transcode, actionDelete_Transcode, actionTranscode, actionALE});
    menu_Actions->addSeparator();
    menu_Actions->addActions(
        {actionSelect_All_Groups, actionSelect_All_Remaining_Transcodes, actionSelect_All_Completed_Transcodes});
    menu_Actions->addSeparator();
    menu_Actions->addActions({action_Create_XML_batch, action_Edit_LUTs, action_Extract_Data, action_Edit_Burn_In});
    menu_View->addActions({actionToolbar_Icon_only, actionToolbar_Text_only, actionToolbar_Text_and_Icon});
    menu_Options->addActions({actionReset_User_Settings, actionTranscodeConfig});
    menu_Help->addAction(actionAbout_Tovaline);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);

    toolBar = new QToolBar(window);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setOrientation(Qt::Horizontal);
    window->addToolBar(Qt::TopToolBarArea, toolBar);
    toolBar->addActions({actionNewProject, actionOpenProject, actionSaveProject});
    toolBar->addSeparator();

    QObject::connect(actionExit, &QAction::triggered, window, &QWidget::close);
    // Ctrl+Q reaches the window from a run's progress dialog too, and asks as the
    // window manager's close does; a modal dialog still keeps it from the window.
    actionExit->setShortcutContext(Qt::ApplicationShortcut);
    // Finds the actions by the object names given in MakeAction and connects the window's slots
    // that are named after them. An action connected by hand must not have such a slot as well, or
    // one click would run two handlers.
    QMetaObject::connectSlotsByName(window);
}

// Members are constructed in the order the class declares them, not in the order written here. The
// models are handed on by address, so moving a field in the class can give a member the address of
// a model that is not constructed yet. In the body, the project comes first, then the form, the
// docks, the stored settings and the command connections.
TovalineApp::TovalineApp(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_GroupCollectionModel(this), m_GroupSelectionModel(&m_GroupCollectionModel, this),
      m_CollectionDetailModel(&m_GroupCollectionModel, &m_GroupSelectionModel),
      m_PreviewWdgt(&m_GroupCollectionModel, &m_GroupSelectionModel, this),
      m_OutputPresetDock(tr("Output Preset"), this), m_CollectionDetailDock(tr("Detail"), this),
      m_GroupDetailDock(tr("Group"), this),
      m_qsProjectPath(AppSettings::DefaultProjectPath())
{
    WaitCursor wait;
    Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
    Q_ASSERT_X(project, __FILE__, "m_CurrentProject");
    // Made current before any view inside the window is filled, so that code asking
    // GetCurrentProject() during the rest of the construction finds this project and not null.
    SetCurrentProject(project);
    project->New();
    (void)GetVersion();

    ui.setupUi(this);
    setWindowIcon(QApplication::windowIcon());
    QString title = tr("%1\u00AE %2").arg(ApplicationName(), GetVersion());
    if (project->IsDirOruverActive())
        title += tr("with DirOruver");
    // "[*]" is where the window shows its modified mark.
    setWindowTitle(title + QStringLiteral("[*]"));

    // The detail view keeps its selection visible while the window is inactive.
    QPalette palette = QApplication::palette();
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // Lightens each channel by a fixed amount and caps it at 255; the cast drops the fraction. A
    // highlight of (0, 120, 215) becomes (57, 233, 236).
    const QColor inactive(static_cast<int>(std::min(highlight.red() + 57.6, 255.0)),
                          static_cast<int>(std::min(highlight.green() + 113.28, 255.0)),
                          static_cast<int>(std::min(highlight.blue() + 21.12, 255.0)));
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush(inactive, Qt::SolidPattern));
    m_CollectionDetailDock.setPalette(palette);

    // The splitter becomes the parent of the preview although the preview is a member. Members are
    // destroyed before the window's base class deletes its child widgets, so the preview has left
    // its parent by then and is not deleted twice. The docks, members too, rely on the same order.
    ui.mainVerticalSplitter->addWidget(&m_PreviewWdgt);
    ui.mainVerticalSplitter->setChildrenCollapsible(false);
    ui.mainVerticalSplitter->setBackgroundRole(QPalette::Mid);

    // Made without a parent; the dock that receives it through setWidget() below becomes its
    // owner.
    m_pGrpTable = new GroupsTableWdgt(&m_GroupCollectionModel, &m_GroupSelectionModel, nullptr);
    Q_ASSERT_X(m_pGrpTable, __FILE__, "m_pGrpTable");
    const auto placeDock = [this](QDockWidget& dock, const char* name, QWidget* widget, Qt::DockWidgetArea area) {
        dock.setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                         QDockWidget::DockWidgetFloatable);
        dock.setAllowedAreas(Qt::AllDockWidgetAreas);
        dock.setBackgroundRole(QPalette::Mid);
        // saveState() and restoreState() recognise a dock by its object name. Each dock needs a
        // name of its own, and a renamed one no longer finds its place in a layout saved earlier.
        dock.setObjectName(tr(name));
        dock.setWidget(widget);
        addDockWidget(area, &dock);
    };
    placeDock(m_GroupDetailDock, "GroupDetailDock", m_pGrpTable, Qt::BottomDockWidgetArea);
    m_GroupDetailDock.setFocusPolicy(Qt::NoFocus);
    auto* detailView =
        new CollectionDetailView(&m_CollectionDetailModel, &m_GroupCollectionModel, &m_GroupSelectionModel, this);
    placeDock(m_CollectionDetailDock, "CollectionDetailDock", detailView, Qt::RightDockWidgetArea);
    auto* presets = new OutputPresetWdgt(&m_GroupCollectionModel, &m_GroupSelectionModel, this);
    placeDock(m_OutputPresetDock, "OutputPresetDock", presets, Qt::BottomDockWidgetArea);

    // An edit in the table marks the window modified until the next save; a
    // refill shows the project's own state.
    const auto edited = [this] { setWindowModified(true); };
    connect(&m_GroupCollectionModel, &QAbstractItemModel::dataChanged, this, edited);
    connect(&m_GroupCollectionModel, &QAbstractItemModel::rowsInserted, this, edited);
    connect(&m_GroupCollectionModel, &QAbstractItemModel::rowsRemoved, this, edited);
    connect(&m_GroupCollectionModel, &QAbstractItemModel::modelReset, this, &TovalineApp::ShowModifiedMark);

    addToolBar(Qt::BottomToolBarArea, m_pGrpTable->GetActionToolBar());
    // GetToolBar() can return null, meaning that there is no bar for column presets. The other
    // uses of this bar in the window test for that as well.
    if (QToolBar* columnPresets = m_pGrpTable->GetToolBar())
        addToolBar(Qt::BottomToolBarArea, columnPresets);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Takes the form's own bar out of the window and hides it. The bar stays a child of the window
    // and its actions stay in the File menu.
    removeToolBar(ui.toolBar);

    ui.menu_View->addSeparator();
    // These ready-made checkable entries follow the visibility of their dock by themselves, also
    // when the user closes the dock with its own button.
    ui.menu_View->addActions(
        {m_CollectionDetailDock.toggleViewAction(), m_GroupDetailDock.toggleViewAction(),
         m_OutputPresetDock.toggleViewAction()});
    ui.menu_View->addSeparator();
    ui.menu_View->addAction(m_pGrpTable->GetActionToolBar()->toggleViewAction());
    if (QToolBar* columnPresets = m_pGrpTable->GetToolBar())
        ui.menu_View->addAction(columnPresets->toggleViewAction());

    // Has to follow the docks and tool bars, since a saved layout can only place those already
    // added under their names. It also has to follow the style set above, because fitting the bars
    // may choose a narrower one.
    LoadSettings();
    ui.actionOpenProject->setEnabled(true);
    ui.actionSaveProject->setEnabled(true);
    ui.actionNewProject->setEnabled(true);
    // Sets the command states for the start; later changes arrive through actionsStateChanged,
    // connected below.
    onEnableActions();

    bool connected = true;
    // Slots run in the order they were connected. On ResetSettings the table resets itself first,
    // then the window clears the store and rebuilds its layout, and the preview comes last. A slot
    // that needs the emptied store must be connected after the window's own.
    connected = connected && connect(this, &TovalineApp::ResetSettings, m_pGrpTable, &GroupsTableWdgt::onResetSettings);
    connected = connected && connect(this, &TovalineApp::ResetSettings, this, &TovalineApp::onResetSettings);
    // Connects a menu action straight to a slot of the groups table and records whether that
    // worked. The table's slot must take the bool that triggered() carries.
    const auto forward = [&](QAction* action, void (GroupsTableWdgt::*slot)(bool)) {
        connected = connected && connect(action, &QAction::triggered, m_pGrpTable, slot);
    };
    forward(ui.action_Scan_Folders, &GroupsTableWdgt::onScanFolderActionTriggered);
    forward(ui.action_New_Transcode, &GroupsTableWdgt::onInjectTranscodeActionTriggered);
    forward(ui.actionTranscode, &GroupsTableWdgt::onTranscodeActionTriggered);
    forward(ui.action_Create_XML_batch, &GroupsTableWdgt::onCreateXMLBatchTriggered);
    forward(ui.action_Edit_LUTs, &GroupsTableWdgt::onEditLUTTriggered);
    forward(ui.action_Extract_Data, &GroupsTableWdgt::onExtractDataTriggered);
    forward(ui.actionCreate_Stereo_Group, &GroupsTableWdgt::onCreateStereoTriggered);
    forward(ui.actionALE, &GroupsTableWdgt::onExportALETriggered);
    forward(ui.action_Edit_Burn_In, &GroupsTableWdgt::onEditBurnInTriggered);
    connected = connected &&
                connect(m_pGrpTable, &GroupsTableWdgt::actionsStateChanged, this, &TovalineApp::onEnableActions);
    // onUpdateStatusMessage has two overloads, so the one that takes the text and the timeout has
    // to be picked by name.
    connected = connected && connect(m_pGrpTable, &GroupsTableWdgt::UpdateStatusMessage, this,
                                     qOverload<QString, int>(&TovalineApp::onUpdateStatusMessage));
    connected =
        connected && connect(this, &TovalineApp::ResetSettings, &m_PreviewWdgt, &PreviewWdgt::onResetSettings);
    connected = connected && connect(presets, &OutputPresetWdgt::ResolutionChanged, &m_PreviewWdgt,
                                     &PreviewWdgt::onResolutionChanged);
    connected = connected && connect(presets, &OutputPresetWdgt::OutputImageChanged, &m_PreviewWdgt,
                                     &PreviewWdgt::onPreviewChanged);
    forward(ui.actionBreakup_Stereo_Group, &GroupsTableWdgt::onBreakUpStereoGroupTriggered);
    forward(ui.actionDelete_Transcode, &GroupsTableWdgt::onDeleteTranscodeTriggered);
    // Delete is the table's own key: elsewhere it is the focused widget's, a list's or a line's.
    // The table's widget holds the view and its editors, and shows no menu of its actions.
    ui.actionDelete_Transcode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut of this context works only while the focus is in a widget that holds the action
    // or in one of its children, so the table must hold the action in addition to the menu.
    m_pGrpTable->addAction(ui.actionDelete_Transcode);
    Q_ASSERT_X(connected, __FILE__, "l_Connected");
    (void)connected;
}

TovalineApp::~TovalineApp()
{
    // The tool bars belong to the groups table.
    removeToolBar(m_pGrpTable->GetActionToolBar());
    if (QToolBar* columnPresets = m_pGrpTable->GetToolBar())
        removeToolBar(columnPresets);
    // The model is emptied while the project is still there, because its rows were filled with the
    // project's groups. Only then is the project released.
    m_GroupCollectionModel.Clear();
    if (Quaymark::QZProject* project = GetCurrentProject())
        project->Release();
    // Code that still asks for the current project during the rest of the teardown gets null and
    // not the released object.
    SetCurrentProject(nullptr);
}

void TovalineApp::onUpdateStatusMessage(QString in_Message, int)
{
    // Every message stays five seconds, also one sent without a timeout.
    statusBar()->showMessage(in_Message, kStatusTimeout);
}

void TovalineApp::onUpdateStatusMessage(QString in_Message)
{
    onUpdateStatusMessage(in_Message, kStatusTimeout);
}

// Restores the layout, then the size, then the library's options. The dock and bar layout goes
// first and the geometry second, so the window has its final width when the bars are fitted to it.
// Keys and group must match those in SaveSettings.
void TovalineApp::LoadSettings()
{
    QSettings* settings = GetSettings();
    onUpdateStatusMessage(tr("Settings read from %1.").arg(settings->fileName()));
    const QString group = QStringLiteral("TovalineApp");
    (void)AppSettings::Read(group, QStringLiteral("settingsVersion"));
    const QByteArray state = AppSettings::Read(group, QStringLiteral("State")).toByteArray();
    // Without a stored state the docks stay where the constructor put them. The 0 is a layout
    // version: restoreState() refuses data saved under another number, so it must equal the one
    // passed to saveState().
    if (!state.isEmpty())
        restoreState(state, 0);
    const QByteArray geometry = AppSettings::Read(group, QStringLiteral("Geometry")).toByteArray();
    // No stored geometry is taken as a first start, and the size is worked out from the screen.
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
        FitToolBars();
    } else {
        PlaceFirstWindow();
    }
    m_qsProjectPath = AppSettings::Read(group, QStringLiteral("LastProject")).toString();
    Quaymark::SetREDTapenameStyle(static_cast<Quaymark::RED_TAPENAME_STYLE>(
        AppSettings::Read(group, QStringLiteral("REDTapenameStyle")).toInt()));
    Quaymark::SetLocalAndRemoteProcessors(AppSettings::Read(group, QStringLiteral("LocalProcessorNumber")).toInt(),
                                          AppSettings::Read(group, QStringLiteral("RemoteProcessorNumber")).toInt());
    Quaymark::SetREDForceMinimumColorVersion(
        AppSettings::Read(group, QStringLiteral("REDForceMinimumColorVersion")).toBool());
}

// Serves the first start and the settings reset. Size, position, docks and bars are settled in
// this order, because each dock size and the room for the bars are computed from the width and
// height set just before.
void TovalineApp::PlaceFirstWindow()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Most of the screen, centred: room for the preview, the table below it,
    // the detail dock beside them and the tool bars' commands. A screen smaller
    // than 1280 x 800 is taken whole in that direction: the preview's controls and
    // a detail dock wide enough for its values need all of 1024.
    const QRect area = screen->availableGeometry();
    // An area of 1920 x 1040 gives 1632 x 884, which is 17/20 of each side; one of 1024 x 740 is
    // taken whole in both directions. The result is raised to the window's minimum size and then
    // cut to the area in the next statement, so the screen wins when the two conflict.
    const QSize size = QSize(area.width() < 1280 ? area.width() : area.width() * 17 / 20,
                             area.height() < 800 ? area.height() : area.height() * 17 / 20)
                           .expandedTo(minimumSizeHint());
    resize(size.boundedTo(area.size()));
    // The area's corner is added because it need not be at 0, 0, for instance beside a task bar or
    // on a second screen. A window 1632 wide in an area of 1920 starts 144 from its left edge.
    move(area.topLeft() + QPoint((area.width() - width()) / 2, (area.height() - height()) / 2));
    // The bottom docks take about a third of the height, the detail dock a fifth of
    // the width, or what a timecode and a preset name need beside their names, up
    // to two fifths.
    resizeDocks({&m_GroupDetailDock, &m_OutputPresetDock}, {height() / 3, height() / 3}, Qt::Vertical);
    // A dock without a widget counts as a wish of 0 and so gets the lower limit below.
    const int detail = m_CollectionDetailDock.widget() ? m_CollectionDetailDock.widget()->sizeHint().width() : 0;
    // In a window 1500 wide the limits are 300 and 600: a wish of 250 becomes 300, 420 stays, and
    // 700 becomes 600.
    resizeDocks({&m_CollectionDetailDock}, {std::clamp(detail, width() / 5, width() * 2 / 5)}, Qt::Horizontal);
    FitToolBars();
}

void TovalineApp::FitToolBars()
{
    // Every command of the bottom tool bars shown at the window's width, none left
    // behind the bar's extension: the column presets' bar on a line of its own, and
    // the commands' texts without their icons, or in their tooltips alone.
    QToolBar* actions = m_pGrpTable->GetActionToolBar();
    QToolBar* columnPresets = m_pGrpTable->GetToolBar();
    const int room = width();
    // Starts again from the widest style, so that a call with more room brings back the icons and
    // texts an earlier call had dropped. The widths below are measured in this style.
    SetToolBarStyle(Qt::ToolButtonTextBesideIcon);
    // A break may already be there from a restored layout or an earlier call, and a second one is
    // not wanted. The two bars share a line only while their widths together fit the window.
    if (columnPresets && !toolBarBreak(columnPresets) &&
        actions->sizeHint().width() + columnPresets->sizeHint().width() > room)
        insertToolBarBreak(columnPresets);
    // Narrows the style one step at a time. With room for 900, a bar of 1100 goes to text only; if
    // it still needs 950, the second pass goes to icons only, and if it needs 880, the second pass
    // stops. Nothing narrower follows, so the width is not measured again after the last step.
    for (const Qt::ToolButtonStyle style : {Qt::ToolButtonTextOnly, Qt::ToolButtonIconOnly}) {
        if (actions->sizeHint().width() <= room)
            break;
        SetToolBarStyle(style);
    }
}

// The counterpart of LoadSettings, with the same group and keys. The library's options are asked
// back from the library, because the options dialog stores them only there.
void TovalineApp::SaveSettings()
{
    QSettings* settings = GetSettings();
    onUpdateStatusMessage(tr("Settings written to %1.").arg(settings->fileName()));
    const QString group = QStringLiteral("TovalineApp");
    AppSettings::Write(group, QStringLiteral("settingsVersion"), AppConstants::SettingsVersionStamp());
    AppSettings::Write(group, QStringLiteral("State"), saveState(0));
    AppSettings::Write(group, QStringLiteral("Geometry"), saveGeometry());
    AppSettings::Write(group, QStringLiteral("LastProject"), m_qsProjectPath);
    AppSettings::Write(group, QStringLiteral("REDTapenameStyle"), static_cast<int>(Quaymark::GetREDTapenameStyle()));
    int local = 0;
    int remote = 0;
    Quaymark::GetLocalAndRemoteProcessors(local, remote);
    AppSettings::Write(group, QStringLiteral("LocalProcessorNumber"), local);
    AppSettings::Write(group, QStringLiteral("RemoteProcessorNumber"), remote);
    AppSettings::Write(group, QStringLiteral("REDForceMinimumColorVersion"),
                       Quaymark::GetREDForceMinimumColorVersion());
    // Writes the values out now and does not wait for QSettings to do so at a later moment.
    settings->sync();
}

// Runs once at construction and then whenever the table reports a change. GetActionsState fills
// ten flags by position, and since all of them are bool, a swapped pair would still compile and
// enable the wrong command. Scan Folders is not among them and keeps its state.
void TovalineApp::onEnableActions()
{
    bool transcode = false, newTranscode = false, xmlBatch = false, editLUT = false, extractData = false;
    bool burnIn = false, createStereo = false, exportALE = false, breakUpStereo = false, deleteTranscode = false;
    m_pGrpTable->GetActionsState(transcode, newTranscode, xmlBatch, editLUT, extractData, burnIn, createStereo,
                                 exportALE, breakUpStereo, deleteTranscode);
    ui.actionTranscode->setEnabled(transcode);
    ui.action_New_Transcode->setEnabled(newTranscode);
    ui.action_Create_XML_batch->setEnabled(xmlBatch);
    ui.action_Edit_LUTs->setEnabled(editLUT);
    ui.action_Extract_Data->setEnabled(extractData);
    ui.action_Edit_Burn_In->setEnabled(burnIn);
    ui.actionCreate_Stereo_Group->setEnabled(createStereo);
    ui.actionALE->setEnabled(exportALE);
    ui.actionBreakup_Stereo_Group->setEnabled(breakUpStereo);
    ui.actionDelete_Transcode->setEnabled(deleteTranscode);
}

// Runs the command at once, inside the call. The first message has no timeout and stays while the
// command works; the second appends "done" to the same text and disappears after five seconds.
// Override cursors are stacked, so the one set here needs exactly one restore.
void TovalineApp::RunSelectionCommand(const QString& text, const std::function<void()>& command)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar()->showMessage(text);
    command();
    statusBar()->showMessage(text + tr("done"), kStatusTimeout);
    QApplication::restoreOverrideCursor();
}

void TovalineApp::on_actionSelect_All_Completed_Transcodes_triggered()
{
    RunSelectionCommand(tr("Selecting all completed transcodes..."),
                        [this] { m_pGrpTable->onSelectAllCompletedTranscodes(); });
}

void TovalineApp::on_actionSelect_All_Groups_triggered()
{
    RunSelectionCommand(tr("Selecting all groups..."), [this] { m_pGrpTable->onSelectAllGroups(); });
}

void TovalineApp::on_actionSelect_All_Remaining_Transcodes_triggered()
{
    RunSelectionCommand(tr("Selecting all remaining transcodes..."),
                        [this] { m_pGrpTable->onSelectAllRemainingTranscode(); });
}

void TovalineApp::on_actionToolbar_Text_and_Icon_triggered()
{
    SetToolBarStyle(Qt::ToolButtonTextBesideIcon);
}

void TovalineApp::on_actionToolbar_Text_only_triggered()
{
    SetToolBarStyle(Qt::ToolButtonTextOnly);
}

void TovalineApp::on_actionToolbar_Icon_only_triggered()
{
    SetToolBarStyle(Qt::ToolButtonIconOnly);
}

// Clicking a checkable entry flips its mark before the slot runs, so choosing the current style
// again would leave it unchecked. Setting all the marks from the style puts that right.
// setChecked() does not emit triggered(), so these calls do not lead back into the slots above.
void TovalineApp::SetToolBarStyle(Qt::ToolButtonStyle style)
{
    setToolButtonStyle(style);
    ui.actionToolbar_Icon_only->setChecked(style == Qt::ToolButtonIconOnly);
    ui.actionToolbar_Text_only->setChecked(style == Qt::ToolButtonTextOnly);
    ui.actionToolbar_Text_and_Icon->setChecked(style == Qt::ToolButtonTextBesideIcon);
}

void TovalineApp::on_actionTranscodeConfig_triggered()
{
    // A dialog opens over the table only once what is typed into its open editors is taken.
    if (!CommitOpenEditors(this))
        return;
    // The result of the dialog is not needed: on OK it passes the values to the library itself,
    // and SaveSettings fetches them from there when the window closes.
    Options options(this);
    Prompts().Exec(&options);
}

void TovalineApp::on_actionAbout_Tovaline_triggered()
{
    if (!CommitOpenEditors(this))
        return;
    const QString organisation = QString::fromLatin1(AppConstants::k_OrganisationName);
    const QString domain = QString::fromLatin1(AppConstants::k_OrganisationDomain);
    const QStringList lines = {
        QString::fromLatin1(AppConstants::k_BoldOpen) + tr("%1\u00AE %2").arg(ApplicationName(), GetVersion()) +
            QString::fromLatin1(AppConstants::k_BoldClose),
        tr("Build date is ") + QStringLiteral(__DATE__),
        tr("Tovaline is a %1 product").arg(organisation),
        tr("Please visit <a href=\"https://%1\">%1</a> for more information.").arg(domain),
    };
    // join() puts a close and an open tag between neighbours, and the outer pair completes the
    // ends. Lines A and B become open A close open B close, so each line is a paragraph of its
    // own.
    QString text = QString::fromLatin1(AppConstants::k_ParagraphOpen) +
                   lines.join(QString::fromLatin1(AppConstants::k_ParagraphClose) +
                              QString::fromLatin1(AppConstants::k_ParagraphOpen)) +
                   QString::fromLatin1(AppConstants::k_ParagraphClose);
    const QStringList warning = {
        tr("<b>Warning</b>:"),
        tr("This computer program is protected by copyright law and international treaties."),
        tr("Unauthorized reproduction or distribution of this program, or any portion of it,"),
        tr("may result in severe civil and criminal penalties, and will be prosecuted"),
        tr("to the maximum extent possible under the law."),
        tr("All trademarks are the property of their respective owners."),
    };
    // The same joining as above, with the line-break pair in place of the paragraph pair.
    text += QString::fromLatin1(AppConstants::k_LineBreak) +
            warning.join(QString::fromLatin1(AppConstants::k_LineBreakClose) +
                         QString::fromLatin1(AppConstants::k_LineBreak)) +
            QString::fromLatin1(AppConstants::k_LineBreakClose);

    // Over its window, wherever the window lies, as every other dialog.
    CustomMessage message(this);
    message.setWindowTitle(tr("About Tovaline"));
    message.SetPixmap(AppConstants::Resource("TovalineApp.png"));
    message.SetText(text);
    int major = 0;
    int minor = 0;
    // When the version cannot be read, both numbers are set to 0, so the line shows 0.0 and not
    // whatever the failed call left behind.
    if (!Quaymark::GetRedSDKVersion(major, minor))
        major = minor = 0;
    // These are the lines that CustomMessage rolls over the picture, apart from the label text set
    // above. An empty string makes a blank row between two blocks.
    QStringList details = {tr("Revision %1").arg(GetRevision()), tr("Qt framework ") + QString::fromLatin1(qVersion()),
                           tr("R3D sdk %1.%2").arg(major).arg(minor), QString(), tr("* Contributors *"), QString()};
    details << QStringLiteral("The Tovaline team") << QString();
    message.SetLines(details);
    Prompts().Exec(&message);
}

void TovalineApp::on_actionReset_User_Settings_triggered()
{
    if (!CommitOpenEditors(this))
        return;
    // The reset empties the whole settings store and cannot be undone.
    const QString text = tr("Reset every user setting (window layout, column presets, folders and options) to its "
                            "default?");
    if (Prompts().Question(this, tr("Reset User Settings"), text, QMessageBox::Yes | QMessageBox::Cancel,
                           QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    Q_EMIT ResetSettings();
}

// Brings the window back to its first-start layout without a restart. The docks and bars are taken
// out completely and added again in the constructor's order, so that they land in the same
// arrangement whatever the user had made of it.
void TovalineApp::onResetSettings()
{
    // Leaves a maximised or full-screen state first, because PlaceFirstWindow below sets a size
    // meant for a normal window.
    showNormal();

    // Emptying the store is not enough by itself: values held in memory would be written back by
    // SaveSettings at the next close. That is why the remembered paths are reset further down as
    // well.
    GetSettings()->clear();
    Quaymark::SetREDTapenameStyle(Quaymark::GetDefaultREDTapenameStyle());

    QToolBar* actionBar = m_pGrpTable->GetActionToolBar();
    QToolBar* columnPresets = m_pGrpTable->GetToolBar();
    removeDockWidget(&m_OutputPresetDock);
    removeToolBar(actionBar);
    if (columnPresets)
        removeToolBar(columnPresets);
    removeDockWidget(&m_GroupDetailDock);
    removeDockWidget(&m_CollectionDetailDock);
    addDockWidget(Qt::BottomDockWidgetArea, &m_GroupDetailDock);
    addDockWidget(Qt::RightDockWidgetArea, &m_CollectionDetailDock);
    addDockWidget(Qt::BottomDockWidgetArea, &m_OutputPresetDock);
    // A dock that floated keeps floating through a new place unless told after it.
    for (QDockWidget* dock : {&m_GroupDetailDock, &m_CollectionDetailDock, &m_OutputPresetDock})
        dock->setFloating(false);
    addToolBar(Qt::BottomToolBarArea, actionBar);
    if (columnPresets)
        addToolBar(Qt::BottomToolBarArea, columnPresets);
    // Removing a dock or a bar hides it, so each has to be shown again after it is added. This
    // also brings back docks the user had closed. The list may contain a null for the column
    // presets' bar, hence the test in the loop.
    for (QWidget* widget : std::initializer_list<QWidget*>{&m_GroupDetailDock, &m_CollectionDetailDock,
                                                           &m_OutputPresetDock, actionBar, columnPresets})
        if (widget)
            widget->show();

    // Placed after the docks are back, so that their return does not widen the
    // window; as at the first start, since the docks do not fit in 640 × 480.
    PlaceFirstWindow();

    m_qsProjectPath = AppSettings::DefaultProjectPath();
    ScanFoldersDlg::ResetSettings();
    TranscodeItem::ResetLastPath();
    // The burn-in editor reads its size and position from the cleared store at
    // its next start; only the LUT editor keeps folders in memory.
    LUTEditor::ResetPaths();
    statusBar()->showMessage(tr("Settings reset."), kStatusTimeout);
}

// Up to three things can hold the close back, tested in this order: a run in progress, an open
// editor and unsaved changes. Each stops it by ignoring the event and returning. Only a close that
// passes them all saves the settings.
void TovalineApp::closeEvent(QCloseEvent* event)
{
    // A run is never dropped in silence: the user cancels it and the window closes
    // once it has ended, or goes on working.
    if (ScanProgress* run = ScanProgress::Running()) {
        // Refused before the question is asked, because the window stays open for now whatever the
        // answer is. After a yes it is closed later by a fresh close request.
        event->ignore();
        const QMessageBox::StandardButton answer = Prompts().Question(
            this, tr("Quit"),
            tr("\"%1\" is still running. Cancel it and close the window? No keeps it running.").arg(run->Title()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // The run may have ended, or the next begun, while the question was open.
        if (ScanProgress* still = ScanProgress::Running())
            still->Cancel();
        // Also called when the run has ended in the meantime; the first check then finds nothing
        // running and closes the window.
        CloseOnceTheRunHasEnded();
        return;
    }
    // What is typed into an open editor is part of the project the question is
    // about. A text its cell cannot take, or a value it refused, stops the close
    // as it stops a transcode: the editor stays open with its text and the
    // status bar says why, or the refusal is told.
    if (!CommitOpenEditors(this)) {
        event->ignore();
        return;
    }
    if (HasUnsavedChanges()) {
        const QMessageBox::StandardButton answer =
            Prompts().Question(this, tr("Quit"), tr("Save project before exiting application?"),
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        // SaveProject() runs only when the answer is Save. If it returns false, because the file
        // dialog was cancelled or the write failed, the window stays open just as after Cancel.
        const bool goOn = answer == QMessageBox::Discard || (answer == QMessageBox::Save && SaveProject());
        if (!goOn) {
            event->ignore();
            return;
        }
    }
    // Comes after a possible save of the project, so that the LastProject entry holds the path
    // chosen there.
    SaveSettings();
    event->accept();
}

// Looks again every 100 milliseconds through a single-shot timer that sets itself up anew while a
// run or a modal dialog is open. Waiting for the dialog keeps the questions of the close from
// appearing on top of it. close() sends a new close event, so unsaved changes are asked about
// then. With the window as its context, the timer does nothing once the window is gone.
void TovalineApp::CloseOnceTheRunHasEnded()
{
    QTimer::singleShot(100, this, [this] {
        if (ScanProgress::Running() || QApplication::activeModalWidget())
            CloseOnceTheRunHasEnded();
        else
            close();
    });
}

// ---- project commands ----

// The window's mark counts the edits, transcodes and scans since the last save
// or open; the project's own flag counts only what the library changed itself.
// Both ask the same question as the title shows.
bool TovalineApp::HasUnsavedChanges()
{
    Quaymark::QZProject* project = GetCurrentProject();
    // Either flag is enough. Without a project there is nothing to save, and the answer is false.
    return project && (isWindowModified() || project->IsModified());
}

// True means that the caller may replace the current project: it had no changes, was saved, or is
// to be discarded. False means the command must stop, whether the user cancelled, an editor kept
// its text or the save did not succeed.
bool TovalineApp::AskToSave(const QString& title, const QString& text)
{
    // The open editors' values first, as the window's close takes them; one its
    // cell cannot take or refused stops the command there.
    if (!CommitOpenEditors(this))
        return false;
    if (!HasUnsavedChanges())
        return true;
    switch (Prompts().Question(this, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                               QMessageBox::Save)) {
    case QMessageBox::Save:
        return SaveProject();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

// Reads m_qsProjectPath, so the path must be set before the call. The markers are filled by one
// arg() call in a single pass, so a path that itself contains "%1" is shown as it stands.
void TovalineApp::ShowProjectInTitle()
{
    setWindowTitle(tr("%1\u00AE %2 - %3[*]").arg(ApplicationName(), GetVersion(), m_qsProjectPath));
    ShowModifiedMark();
}

// Overwrites the window's mark with the project's own flag, so edits that only the window had
// counted are forgotten. Call it only where that is right, as after a refill, a save or a new
// project.
void TovalineApp::ShowModifiedMark()
{
    Quaymark::QZProject* project = GetCurrentProject();
    setWindowModified(project && project->IsModified());
}

// Needs a current project; the open command, which calls this, returns early without one. The
// selection is cleared before the rows are replaced, since its indexes refer to the old ones.
void TovalineApp::RefillFromProject()
{
    std::list<Quaymark::QZFileGroupPtr> groups;
    std::list<StereoGroupPtr> stereoGroups;
    GetCurrentProject()->GetGroups(groups);
    GetCurrentProject()->GetStereoGroups(stereoGroups);
    m_GroupSelectionModel.clearSelection();
    m_GroupCollectionModel.Refill(groups, stereoGroups);
}

void TovalineApp::on_actionNewProject_triggered()
{
    if (!AskToSave(tr("New Project"), tr("Save current project before creating new?")))
        return;
    if (Quaymark::QZProject* previous = GetCurrentProject()) {
        // Selection and table let go of the old project's groups before the project is released,
        // in the same order as in the destructor.
        m_GroupSelectionModel.clear();
        m_GroupCollectionModel.Clear();
        previous->Release();
        SetCurrentProject(nullptr);
    }
    Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
    Q_ASSERT_X(project, __FILE__, "m_CurrentProject");
    SetCurrentProject(project);
    project->New();
    // Set here and not through ShowProjectInTitle, because a new project has no file whose path
    // could be shown.
    setWindowTitle(tr("%1\u00AE %2 - New Project[*]").arg(ApplicationName(), GetVersion()));
    // Emptying the table can set the modified mark through the row signals connected in the
    // constructor; this returns it to the new project's own flag.
    ShowModifiedMark();
    statusBar()->showMessage(tr("Created new project."), kStatusTimeout);
}

void TovalineApp::on_actionOpenProject_triggered()
{
    if (!AskToSave(tr("Open"), tr("Save current project before opening?")))
        return;
    // Opening loads into the existing project object, whereas the New command releases it and
    // makes another.
    Quaymark::QZProject* project = GetCurrentProject();
    if (!project)
        return;
    const QString chosen = Prompts().OpenFileName(this, tr("Open Project"), m_qsProjectPath,
                                                  AppConstants::ProjectFilter(), QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return;
    // The chosen file becomes the project's path only once it has loaded: a file
    // that is not a project must not be proposed as the next save's target.
    const QString file = QDir::toNativeSeparators(chosen);
    const QString progress = tr("Opening project %1 ...").arg(file);
    statusBar()->showMessage(progress);

    // The table gives up its rows before the load, which may replace the groups they stand for.
    // RefillFromProject fills it again whether the load succeeds or not.
    m_GroupSelectionModel.clear();
    m_GroupCollectionModel.Clear();
    std::wstring error;
    Quaymark::ProjectFileFault fault;
    // The wait cursor covers the load alone and is gone before any message box opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = project->LoadFile(AppUtils::ToLibraryText(file), error, &fault);
    QApplication::restoreOverrideCursor();
    // A failed load leaves the project as it was, so the table shows it again.
    RefillFromProject();
    // The fault says which message fits: a file that is not XML is reported with its position, XML
    // that is not a project with the file name, and anything else with the library's own text. The
    // return below leaves m_qsProjectPath at its former value.
    if (!loaded) {
        // A file that cannot be opened at all has no position; it reports line 0, column 0.
        if (fault.notXml)
            Critical(this, tr("Open Project"),
                     tr("Error parsing file %1 \n\tLine %2 Column %3 : %4)")
                         .arg(file)
                         .arg(fault.line)
                         .arg(fault.column)
                         .arg(QString::fromStdWString(fault.xmlText)));
        else if (fault.notAProject)
            Critical(this, tr("Open Project"), tr("File %1 is not a valid Tovaline Project file.").arg(file));
        else
            Critical(this, tr("Open Project"), QString::fromStdWString(error));
        statusBar()->showMessage(tr("%1 %2").arg(progress, tr("failed.")), kStatusTimeout);
        return;
    }
    // What the load left empty or passed over (a value outside its domain, a LUT
    // it could not find) is told once the rest of the project is open.
    if (!error.empty())
        Prompts().Message(QMessageBox::Warning, this, tr("Open Project"), QString::fromStdWString(error),
                          QMessageBox::Ok);
    m_qsProjectPath = file;
    // A project just opened is its file as it lies.
    project->MarkSaved();
    // Follows MarkSaved(), because it copies the project's flag into the window's mark.
    ShowProjectInTitle();
    statusBar()->showMessage(tr("%1 %2").arg(progress, tr("done.")), kStatusTimeout);
}

void TovalineApp::on_actionSaveProject_triggered()
{
    (void)SaveProject();
}

// True only after the project has been written; AskToSave and closeEvent rely on that before they
// let the old state go. Each save asks for a file name and proposes the last path. Open editors
// are committed first, so that what is typed in them gets into the file.
bool TovalineApp::SaveProject()
{
    Quaymark::QZProject* project = GetCurrentProject();
    if (!project)
        return false;
    if (!CommitOpenEditors(this))
        return false;
    QString chosen =
        Prompts().SaveFileName(this, tr("Save Project"), m_qsProjectPath, AppConstants::ProjectFilter());
    if (chosen.isEmpty())
        return false;
    const QString extension = AppConstants::ProjectExtension();
    // The comparison respects case. If the extension were ".xyz", "film" would become "film.xyz",
    // "film.xyz" would stay, and "film.XYZ" would become "film.XYZ.xyz".
    if (!chosen.endsWith(extension, Qt::CaseSensitive))
        chosen += extension;
    const QString file = QDir::toNativeSeparators(chosen);
    // Kept before the write is tried, so that after a failed save the next file dialog proposes
    // the same target again.
    m_qsProjectPath = file;

    const QString progress = tr("Saving project %1 ...").arg(file);
    statusBar()->showMessage(progress);
    // The project file, its schema and its LUT file replace the previous ones only
    // when all of them were written.
    std::wstring error;
    Quaymark::ProjectFileFault fault;
    if (!project->SaveFile(AppUtils::ToLibraryText(file), error, AppUtils::SchemaGeneratedText().toStdWString(),
                           &fault)) {
        // The status bar tells the failure while its box is shown, not a save still going on.
        statusBar()->showMessage(tr("%1 %2").arg(progress, tr("failed.")), kStatusTimeout);
        // The messages name the file reported in the fault, which need not be the chosen one,
        // since a save writes several. An empty name rules out both tests on the disk below, and
        // the library's error text is shown.
        const QString failedFile = QDir::toNativeSeparators(QString::fromStdWString(fault.file));
        const QString failedFolder = QDir::toNativeSeparators(QFileInfo(failedFile).absolutePath());
        // Filled by CanWriteToFile. A failed check and a "not writable" answer both lead to the
        // permissions message. The check is made only for a file that is named and whose folder
        // exists, as the earlier conditions rule out the rest.
        bool writable = false;
        if (!failedFile.isEmpty() && !QFileInfo(failedFolder).isDir()) {
            // No permission would let the file be made: its folder is not there.
            Critical(this, QStringLiteral("Save Project"),
                     tr("Project save failed: the folder %1 of %2 does not exist.").arg(failedFolder, failedFile));
        } else if (!failedFile.isEmpty() &&
                   (!Quaymark::CanWriteToFile(AppUtils::ToLibraryText(failedFile), writable) || !writable)) {
            Prompts().Message(QMessageBox::Warning, this, tr("Permissions Error"),
                              tr("Please verify permissions for creating file ") + failedFile, QMessageBox::Ok);
        } else {
            Critical(
                this, QStringLiteral("Save Project"),
                (fault.schema ? QStringLiteral("XSD creation failed: ") : QStringLiteral("Project save failed: ")) +
                    QString::fromStdWString(error));
        }
        return false;
    }
    ShowProjectInTitle();
    project->MarkSaved();
    // ShowProjectInTitle copied the project's flag before MarkSaved() was called, so the mark has
    // to be taken over once more.
    ShowModifiedMark();
    statusBar()->showMessage(tr("%1 %2").arg(progress, tr("done")), kStatusTimeout);
    return true;
}

// ---- program entry ----

int RunTovalineApp(const TovalineStartup& startup)
{
    // The names come before anything that may open the settings: a QSettings made without
    // arguments finds its store through the organisation and application names.
    QApplication::setApplicationName(QString::fromLatin1(AppConstants::k_ApplicationName));
    QApplication::setOrganizationName(QString::fromLatin1(AppConstants::k_OrganisationName));
    QApplication::setOrganizationDomain(QString::fromLatin1(AppConstants::k_OrganisationDomain));
    QApplication::setApplicationVersion(TovalineApp::GetVersion());
    FitWindowsToTheirScreens();
    TovalineSplash splash(qApp);

    // Stays 1 when the library does not start; otherwise the event loop's result replaces it.
    int exitCode = 1;
    // The library's reports are collected only while it initialises, to be shown together in one
    // box once there is a window. The former handler is put back at once and serves during the
    // work.
    const Quaymark::FailureReportHandler previous = Quaymark::SetFailureReportHandler(KeepLibraryNote);
    const bool started = startup.initialize();
    Quaymark::SetFailureReportHandler(previous);
    if (started) {
        auto window = std::make_unique<TovalineApp>();
        splash.finish(window.get());
        // Holds for the event loop only and is cut after it, so windows that close during the
        // teardown no longer ask the application to quit.
        const QMetaObject::Connection quit =
            QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
        Q_ASSERT_X(quit, __FILE__, "l_Connected");
        window->show();
        // What the start found wrong without failing is told before the work begins.
        const QString notes = TakeLibraryNotes();
        if (!notes.isEmpty())
            Prompts().Message(QMessageBox::Warning, window.get(), QStringLiteral("Startup Warning"), notes,
                              QMessageBox::Ok);
        exitCode = QApplication::exec();
        QObject::disconnect(quit);
        // The window must go before terminate() below: its destructor empties the table and
        // releases the project, which needs the library still running.
        window.reset();
    } else {
        // The user is told first what did not start and why, in the words that say
        // what to mend (the registry or the plug-in folder); the library's own name comes last.
        QStringList reasons;
        // The failure callback is optional and may return no reasons. In both cases the general
        // sentence below stands in, so the box does not end after the colon.
        if (startup.failure)
            for (const std::string& reason : startup.failure())
                reasons << QString::fromStdString(reason);
        if (reasons.isEmpty())
            reasons << QCoreApplication::translate("TovalineApp", "its media library did not start.");
        // Several reasons are put on lines of their own: with A and B the text reads "Tovaline
        // could not start: A", then B on the next line, then the library call that failed.
        QString text =
            QCoreApplication::translate("TovalineApp", "Tovaline could not start: %1").arg(reasons.join('\n'));
        text += QStringLiteral("\n(Quaymark::Initialize() failed.)");
        Prompts().Message(QMessageBox::Critical, nullptr, QStringLiteral("Startup Error"), text, QMessageBox::Ok);
    }
    // The same exchange of handlers as at the start, now around terminate(), which runs whether or
    // not the start succeeded.
    Quaymark::SetFailureReportHandler(KeepLibraryNote);
    (void)startup.terminate();
    Quaymark::SetFailureReportHandler(previous);
    // The window is gone: what the end reported (the presets' save) goes to standard error.
    (void)TakeLibraryNotes();
    return exitCode;
}
