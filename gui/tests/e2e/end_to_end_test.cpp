// The program as a user runs it, on a real display (Xvfb in CI): the program
// entry starts the project library and the main window on temporary settings; a
// 24-frame DPX sequence is scanned through the scan dialog, its tape name typed
// into its cell, a transcode with an MXF preset run, the ALE exported and the
// project saved. It is opened again: the finished transcode is still finished,
// the start cells editable as before, and the preview of each output (the
// uncompressed one and the one in the HD codec) shows the frame FFmpeg decodes
// from it. A rescan with a sound folder asks before it
// replaces the groups, and the WAV file becomes a sound clip without picture.
// On the way, timecodes outside their domain are typed and refused; then a second
// card brings a sound clip, whose transcode ends its length after its start, and
// an 8-bit DPX clip, which takes the "Linear" LUT; folders that cannot hold an
// output are refused with their reasons, and Del removes finished rows, asking
// for two, never their files.
// Every editor dialog is opened on the way, and its picture and the main
// window's are saved into the test's output folder. Every button in a picture
// is checked to draw a real icon, never a square of one flat colour.
#include "gui_code_writes.h"
#include "scratch_session.h"
#include "scripted_prompts.h"
#include "stand_in_window_manager.h"

#include "cells/custom_editors.h"
#include "collection/collection_columns.h"
#include "collection/collection_items.h"
#include "collection/group_collection_model.h"
#include "collection/overwrite_msg_box.h"
#include "collection/transcode_run.h"
#include "common/app_settings.h"
#include "common/folder_chooser.h"
#include "common/notes_box.h"
#include "groupstable/collection_detail_view.h"
#include "preview/frame_view.h"
#include "scan/file_types_dlg.h"
#include "scan/group_detail_dlg.h"
#include "scan/scan_progress.h"
#include "shell/save_preset_dialog.h"
#include "shell/tovaline_app.h"

#include <tovaline_testing/recorded_writes.h>
#include <tovaline_testing/temp_folder.h>

#include <platform/registry.h>
#include <platform/text.h>
#include <quaymark/failure_report.h>
#include <quaymark/library.h>
#include <quaymark/output_preset.h>
#include <quaymark/property_set.h>
#include <quaymark/transcode_item.h>

#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Under the write recorder, every case's writes by name of the GUI's code are judged as it ends.
const auto* const kJudgedGuiWrites = ::testing::AddGlobalTestEnvironment(new gui_test::JudgedGuiWrites);

// Waits until the display named by DISPLAY takes a connection, for at most ten
// seconds, and says what each refused try answered: the program's own
// application object aborts when its first connection fails, and a loaded
// machine's server has been seen to refuse one between two programs' runs.
void WaitForTheDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    for (int tries = 0; tries < 100; ++tries) {
        xcb_connection_t* connection = xcb_connect(display, nullptr);
        const int error = xcb_connection_has_error(connection);
        const int cause = errno;
        xcb_disconnect(connection);
        if (error == 0)
            return;
        std::fprintf(stderr, "the display %s refused a connection (xcb error %d, %s); trying again\n", display, error,
                     std::strerror(cause));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the display " << display << " took no connection in ten seconds";
}

} // namespace

namespace {

namespace fs = std::filesystem;

// What a command prints on its standard output.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    return text;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a command prints on its standard output.
std::vector<unsigned char> Bytes(const std::string& command)
{
    std::vector<unsigned char> bytes;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        unsigned char buffer[65536];
        for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + read);
        pclose(pipe);
    }
    return bytes;
}

// The peak signal-to-noise ratio of the picture against packed 8-bit RGB of its size.
double PSNR(const QImage& picture, const std::vector<unsigned char>& rgb)
{
    if (picture.isNull() || rgb.size() != static_cast<std::size_t>(picture.width()) * picture.height() * 3)
        return 0.0;
    double squares = 0.0;
    std::size_t at = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            for (const int value : {qRed(pixel), qGreen(pixel), qBlue(pixel)}) {
                const double difference = value - static_cast<double>(rgb[at++]);
                squares += difference * difference;
            }
        }
    const double mean = squares / static_cast<double>(rgb.size());
    return mean == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

QString Native(const fs::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdString(path.string()));
}

// Notes the progress dialogs the program shows, by title, and hands each to
// onShown as it appears. A wait titles its dialog as it begins and clears the
// title as it ends: onTitled hears which.
class ProgressWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        if (!dialog)
            return false;
        if (event->type() == QEvent::Show) {
            titles << dialog->windowTitle();
            if (onShown)
                onShown(dialog);
        } else if (event->type() == QEvent::WindowTitleChange && onTitled) {
            onTitled(!dialog->windowTitle().isEmpty());
        }
        return false;
    }
    QStringList titles;
    std::function<void(QWidget*)> onShown;
    std::function<void(bool)> onTitled;
};

// The colours a button's icon puts on screen: the pixels of the button's picture
// that change when the icon is swapped for a transparent one of its size. A flat
// square has one; a drawn icon has its edges' shades besides.
int IconColours(QAbstractButton& button)
{
    const QIcon icon = button.icon();
    const QImage drawn = button.grab().toImage();
    QPixmap clear(button.iconSize());
    clear.fill(Qt::transparent);
    button.setIcon(QIcon(clear));
    const QImage bare = button.grab().toImage();
    button.setIcon(icon);
    if (drawn.size() != bare.size())
        return 0;
    QSet<QRgb> colours;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != bare.pixel(x, y))
                colours.insert(drawn.pixel(x, y));
    return static_cast<int>(colours.size());
}

int Colours(const QImage& image, const QRect& area, int enough)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom() && colours.size() < enough; ++y)
        for (int x = area.left(); x <= area.right() && colours.size() < enough; ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The prompts of the other tests, except that the folder chooser is the
// program's own dialog, as the program shows it: it takes the focus from the cell
// editor that opened it. The test picks the folder in it.
class ShownFolderChooser : public ScriptedPrompts {
public:
    QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                              QFileDialog::Options options) override
    {
        chooserCalls << caption + QStringLiteral("|") + folder;
        QString wanted;
        if (!paths.empty()) {
            wanted = paths.front();
            paths.pop_front();
        }
        QMetaObject::invokeMethod(
            qApp,
            [wanted] {
                auto* dialog = qobject_cast<FolderChooser*>(QApplication::activeModalWidget());
                ASSERT_TRUE(dialog) << "the folder chooser is not shown";
                dialog->SetFolder(wanted);
                if (wanted.isEmpty())
                    dialog->reject();
                else
                    QMetaObject::invokeMethod(dialog, "accept");
            },
            Qt::QueuedConnection);
        return PromptService::ExistingDirectory(parent, caption, folder, options);
    }
};

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = tovaline_test::MakeTempFolder("gui_end_to_end");
        m_shots = TOVALINE_E2E_OUTPUT_DIR;
        std::error_code ignored;
        fs::remove_all(m_shots, ignored);
        fs::create_directories(m_shots);
        fs::create_directories(m_dir / "out");

        // The settings store lands in the scratch folder, never the user's.
        ASSERT_TRUE(tovaline_e2e::UseScratchSession(m_dir));

        // A 24-frame 10-bit DPX sequence of FFmpeg's test picture, 320 × 180.
        fs::create_directories(m_dir / "media/A001");
        const std::string ffmpeg = "ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=24 -frames:v 24 "
                                   "-pix_fmt gbrp10le -start_number 1 '" +
                                   (m_dir / "media/A001/A001.%07d.dpx").string() + "' 2>&1";
        ASSERT_EQ(std::system(ffmpeg.c_str()), 0) << ffmpeg;
        // Half a second of stereo sound at 48 kHz, by another program: 24000 sample frames.
        fs::create_directories(m_dir / "media/snd");
        const std::string sox = "sox -n -r 48000 -b 16 -c 2 '" + (m_dir / "media/snd/tone.wav").string() +
                                "' synth 0.5 sine 440 2>&1";
        ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
        // The day's second card: two seconds of 24-bit stereo sound, and two frames
        // of an 8-bit DPX picture by OpenImageIO, 1280 x 720 as the 720p output:
        // a grey patch of 190 and a navy one of (0, 61, 103).
        fs::create_directories(m_dir / "media/day/snd2");
        const std::string two = "sox -n -r 48000 -b 24 -c 2 '" + (m_dir / "media/day/snd2/take.wav").string() +
                                "' synth 2 sine 440 2>&1";
        ASSERT_EQ(std::system(two.c_str()), 0) << two;
        fs::create_directories(m_dir / "media/day/B001");
        const std::string oiiotool = "oiiotool --create 1280x720 3 --fill:color=0.745098,0.745098,0.745098 "
                                     "640x720+0+0 --fill:color=0,0.239216,0.403922 640x720+640+0 -d uint8 -o '" +
                                     (m_dir / "media/day/B001/B001.0000001.dpx").string() + "' 2>&1";
        ASSERT_EQ(std::system(oiiotool.c_str()), 0) << oiiotool;
        fs::copy_file(m_dir / "media/day/B001/B001.0000001.dpx", m_dir / "media/day/B001/B001.0000002.dpx");
    }

    // The scratch folder holds a 100 MB output; it is kept only to look into a failure.
    void TearDown() override
    {
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(m_dir, ignored);
    }

    // Saves the widget's picture as <name>.png in the output folder and checks it
    // is not blank: a drawn window has text, frames and icons in many colours.
    // Every button shown in it draws more than a flat colour, and so does every
    // button's icon.
    void Shoot(QWidget* widget, const char* name)
    {
        ASSERT_TRUE(widget) << name;
        const QImage image = widget->grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        Save(image, name);
        EXPECT_GE(Colours(image, image.rect(), 16), 16) << name << " looks blank";
        for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(widget) || button->size().isEmpty())
                continue;
            const std::string which = std::string(name) + ": " + button->objectName().toStdString() + " \"" +
                                      button->text().toStdString() + "\"";
            const QImage drawn = button->grab().toImage();
            EXPECT_GE(Colours(drawn, drawn.rect(), 4), 4) << which << " is one flat colour";
            if (!button->icon().isNull()) {
                EXPECT_GE(IconColours(*button), 4) << which << "'s icon is a flat square";
            }
            ++m_buttons;
        }
        m_shot << QString::fromLatin1(name);
    }
    // The main window's picture alone, for the later steps: its buttons were
    // checked in its earlier pictures.
    void ShootTheWindow(const char* name)
    {
        const QImage image = m_window->grab().toImage();
        Save(image, name);
        EXPECT_GE(Colours(image, image.rect(), 16), 16) << name << " looks blank";
        m_shot << QString::fromLatin1(name);
    }
    void Save(const QImage& image, const char* name)
    {
        EXPECT_TRUE(image.save(QString::fromStdString((m_shots / (std::string(name) + ".png")).string()))) << name;
    }

    // The first window as the display shows it: the screen's picture, in which the
    // window covers most of the 1600 × 1000 screen, and the window's own.
    void ShootTheFirstWindow()
    {
        QScreen* screen = m_window->screen();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->size(), QSize(1600, 1000));
        const QImage desktop = screen->grabWindow(0).toImage();
        ASSERT_EQ(desktop.size(), screen->size());
        Save(desktop, "first-window-screen");
        // The screen's corners are its bare background; the window is everything else.
        const QRgb background = desktop.pixel(0, 0);
        qint64 covered = 0;
        for (int y = 0; y < desktop.height(); ++y)
            for (int x = 0; x < desktop.width(); ++x)
                covered += desktop.pixel(x, y) != background;
        const double share = static_cast<double>(covered) / (desktop.width() * desktop.height());
        EXPECT_GE(share, 1200.0 * 800 / (1600 * 1000)) << "the window covers " << share << " of the screen";
        EXPECT_LT(share, 1.0);
        Shoot(m_window, "first-window");
    }

    // Runs the command of the window's action with the dialog script given: the
    // dialog's picture is taken and the dialog closed with Escape.
    void ShootDialogOf(const char* action, const char* name)
    {
        m_prompts.onShown.push_back([this, name](QDialog& dialog) {
            Shoot(&dialog, name);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        const int before = m_shot.size();
        Action(action)->trigger();
        EXPECT_EQ(m_shot.size(), before + 1) << action << " showed no dialog";
        m_prompts.onShown.clear();
    }

    QAction* Action(const char* name) const { return m_window->findChild<QAction*>(QString::fromLatin1(name)); }
    GroupCollectionModel* Model() const { return m_window->findChild<GroupCollectionModel*>(); }
    QTreeView* Table() const { return m_window->findChild<QTreeView*>(QStringLiteral("groupCollectionView")); }
    QItemSelectionModel* Selection() const { return Table()->selectionModel(); }
    QModelIndex Cell(const QModelIndex& row, int column) const
    {
        return row.sibling(row.row(), Model()->GetColumnIndex(column));
    }
    void SelectRow(const QModelIndex& row)
    {
        Selection()->setCurrentIndex(Cell(row, NAME), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Gives the main window the keyboard focus, as the window manager does when a
    // dialog closes (Xvfb runs none).
    void Activate()
    {
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window));
    }
    // Opens the cell's editor in the table as a double click would.
    QWidget* EditCell(const QModelIndex& cell)
    {
        Activate();
        Table()->scrollTo(cell);
        Table()->edit(cell);
        for (QWidget* widget : Table()->viewport()->findChildren<QWidget*>())
            if (widget->isVisible() && widget->parentWidget() == Table()->viewport())
                return widget;
        return nullptr;
    }

    void Drive();
    void ScanThroughTheDialog(const char* folder, const char* shot);
    QImage PreviewedOutput(const QModelIndex& transcode);
    void CheckPreviewOf(const QModelIndex& transcode, const fs::path& output, const char* shot);
    void ReopenCheckAndRescan(const std::vector<bool>& editable);
    void TypeTapeName(const QModelIndex& group);
    QModelIndex AddMxfTranscode(const QModelIndex& group, const fs::path& folder, bool hdCodec);
    void WriteBatchFile(const QModelIndex& transcode);
    fs::path RunAndProbe(const QModelIndex& transcode, const fs::path& expected, bool showTheDialog);
    void ShootEveryEditor(const QModelIndex& group);
    void TypeIntoCell(const QModelIndex& cell, const QString& text);
    void TypeStartTimecodes(const QModelIndex& group);
    QModelIndex GroupNamed(const char* prefix) const;
    void RunTheRow(const QModelIndex& transcode);
    void WorkTheDay();
    QModelIndex SoundClipTranscode();
    void RefusedFolders(const QModelIndex& group);
    QModelIndex LinearLutTranscode();
    void DeleteFinishedRows(const QModelIndex& sound, const QModelIndex& lut);

    fs::path m_dir;
    fs::path m_shots;
    ShownFolderChooser m_prompts;
    TovalineApp* m_window = nullptr;
    QStringList m_shot;
    int m_buttons = 0; // the buttons checked in the pictures
    fs::path m_output;   // the uncompressed transcode's MXF file
    fs::path m_hdOutput; // the HD codec transcode's
};

void EndToEndTest::ScanThroughTheDialog(const char* folder, const char* shot)
{
    m_prompts.onShown.push_back([this, folder, shot](QDialog& dialog) {
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("dirTreeView"));
        ASSERT_TRUE(tree);
        auto* folders = qobject_cast<FolderModel*>(tree->model());
        ASSERT_TRUE(folders);
        const QModelIndex media = folders->index(Native(m_dir / "media" / folder));
        ASSERT_TRUE(media.isValid());
        tree->selectionModel()->select(media, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("AddSelectedToolButton")), Qt::LeftButton);

        // The file types dialog opens from here; it keeps every type.
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                auto* types = qobject_cast<FileTypesDlg*>(QApplication::activeModalWidget());
                ASSERT_TRUE(types) << "the file types dialog is not shown";
                Shoot(types, "file-types");
                types->accept();
            },
            Qt::QueuedConnection);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("fileTypesPushButton")), Qt::LeftButton);

        Shoot(&dialog, shot);
        auto* scan = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_TRUE(scan && scan->isEnabled());
        QTest::mouseClick(scan, Qt::LeftButton);
    });
    Action("action_Scan_Folders")->trigger();
    m_prompts.onShown.clear();
}

void EndToEndTest::TypeTapeName(const QModelIndex& group)
{
    TypeIntoCell(Cell(group, TAPE_NAME), QStringLiteral("E2E01"));
    EXPECT_EQ(Cell(group, TAPE_NAME).data().toString(), "E2E01");
}

// A transcode of the group into an MXF file of a built-in 720p 24 preset: the
// 8-bit one (uncompressed pictures) or the 10-bit one (the HD codec).
QModelIndex EndToEndTest::AddMxfTranscode(const QModelIndex& group, const fs::path& folder, bool hdCodec)
{
    SelectRow(group);
    const int before = Model()->rowCount(Cell(group, NAME));
    Action("action_New_Transcode")->trigger();
    EXPECT_EQ(Model()->rowCount(Cell(group, NAME)), before + 1);
    const QModelIndex transcode = Model()->index(before, Model()->GetColumnIndex(NAME), Cell(group, NAME));
    if (!transcode.isValid())
        return transcode;
    SelectRow(transcode);

    constexpr int kVideoFormat720p24 = 1;
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    EXPECT_TRUE(Quaymark::GetOutputPresetMgr()->GetDefaultPreset(kVideoFormat720p24, hdCodec ? 10 : 8, preset));
    std::wstring name;
    if (!preset || !preset->GetName(name))
        return QModelIndex();
    EXPECT_EQ(preset->GetVideoFileType(), Quaymark::kVideoFileTypeMxf);
    auto* presets = m_window->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
    EXPECT_TRUE(presets && presets->isEnabled());
    if (!presets)
        return QModelIndex();
    const int entry = presets->findText(QString::fromStdWString(name));
    EXPECT_GE(entry, 0) << "no preset " << QString::fromStdWString(name).toStdString();
    presets->setCurrentIndex(entry);
    EXPECT_EQ(Cell(transcode, OUTPUT_PRESET).data().toString(), QString::fromStdWString(name));
    // The 10-bit one codes its pictures in the 10-bit 720p HD codec.
    constexpr int kHdCodec10Bit720 = 1250;
    EXPECT_EQ(preset->GetCompression(), hdCodec ? kHdCodec10Bit720 : Quaymark::kCompressionUncompressed);

    // The output folder through the folder cell's chooser.
    m_prompts.paths = {Native(folder)};
    QWidget* editor = EditCell(Cell(transcode, FOLDER));
    EXPECT_TRUE(editor) << "the folder cell opens no editor";
    if (!editor)
        return QModelIndex();
    EXPECT_TRUE(editor->isAncestorOf(QApplication::focusWidget())) << "the folder cell's editor has no focus";
    auto* browse = editor->findChild<QToolButton*>(QStringLiteral("BrowsePathToolButton"));
    EXPECT_TRUE(browse);
    if (browse)
        QTest::mouseClick(browse, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), Native(folder));
    EXPECT_EQ(Cell(transcode, TAPE_NAME).data().toString(), "E2E01");
    return transcode;
}

// The batch file of a transcode that has not run yet, into a folder picked in the
// folder chooser.
void EndToEndTest::WriteBatchFile(const QModelIndex& transcode)
{
    SelectRow(transcode);
    m_prompts.onShown.push_back([this](QDialog& dialog) {
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        m_prompts.paths = {Native(m_dir / "out")};
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("scriptOutputFolderToolButton")),
                          Qt::LeftButton);
        ASSERT_TRUE(dialog.isVisible()) << "the folder chooser closed the batch file dialog";
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("scriptOutputFolderLineEdit"))->text(),
                  Native(m_dir / "out"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("scriptNameLineEdit"));
        name->clear();
        QTest::keyClicks(name, QStringLiteral("e2e_batch"));
        Shoot(&dialog, "batch-file");
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    Action("action_Create_XML_batch")->trigger();
    m_prompts.onShown.clear();
    EXPECT_TRUE(m_shot.contains("batch-file"));
    const std::string batch = ReadAll(m_dir / "out/e2e_batch.xml");
    EXPECT_NE(batch.find("E2E01"), std::string::npos) << batch;
}

// Runs the transcode and checks its file, which it returns, with ffprobe and mediainfo.
// The progress dialog shows once its half-second timer has ticked while the run goes
// on, and a run of these small frames may end sooner on a fast machine. So where the
// dialog must show, its ticks come every millisecond from the moment its wait begins,
// as the timer's would come later; elsewhere any dialog that shows must bear the same
// title.
fs::path EndToEndTest::RunAndProbe(const QModelIndex& transcode, const fs::path& expected, bool showTheDialog)
{
    ProgressWatch progress;
    QTimer ticks;
    ticks.setInterval(1);
    ScanProgress* waiting = nullptr;
    if (showTheDialog) {
        SetTranscodeProgressFactory([&waiting](QWidget* parent, const QString& titleSuffix) {
            auto made = std::make_unique<ScanProgress>(parent, titleSuffix);
            waiting = made.get();
            return std::unique_ptr<Quaymark::CTaskProgress>(std::move(made));
        });
        QObject::connect(&ticks, &QTimer::timeout, [&waiting] {
            if (waiting)
                QMetaObject::invokeMethod(waiting, "onTimesUpRefresh", Qt::DirectConnection);
        });
        progress.onTitled = [&](bool waitBegins) {
            if (waitBegins) {
                ticks.start();
            } else {
                ticks.stop();
                waiting = nullptr;
            }
        };
    }
    progress.onShown = [this, &ticks](QWidget* dialog) {
        ticks.stop();
        if (!m_shot.contains("transcode-progress"))
            Shoot(dialog, "transcode-progress");
    };
    qApp->installEventFilter(&progress);
    SelectRow(transcode);
    Action("actionTranscode")->trigger();
    qApp->removeEventFilter(&progress);
    ticks.stop();
    SetTranscodeProgressFactory(nullptr);
    if (showTheDialog || !progress.titles.isEmpty()) {
        EXPECT_TRUE(progress.titles.contains("Transcoding - (1 of 1)")) << progress.titles.join(", ").toStdString();
    }
    EXPECT_EQ(Model()->ItemOf(transcode)->GetTranscodePtr()->GetStatus(), Quaymark::TranscodeSucceeded);
    EXPECT_EQ(Cell(transcode, STATUS).data().toString(), "Ok");
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();

    std::wstring path;
    Model()->ItemOf(transcode)->GetTranscodePtr()->GetOutputPath(path);
    const fs::path output = FromLibraryPath(path).toStdString();
    EXPECT_EQ(output, expected);
    if (!fs::is_regular_file(output)) {
        ADD_FAILURE() << "no output " << output;
        return fs::path();
    }

    const std::string probe =
        Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
               "stream=codec_name,nb_read_frames:stream_tags=reel_name -of compact=p=0 '" + output.string() + "'");
    EXPECT_NE(probe.find("nb_read_frames=24"), std::string::npos) << probe;
    EXPECT_NE(probe.find("tag:reel_name=E2E01"), std::string::npos) << probe;
    const std::string frames = Output("mediainfo --Inform='Video;%FrameCount%' '" + output.string() + "'");
    EXPECT_EQ(frames, "24\n");
    const std::string info = Output("mediainfo -f '" + output.string() + "'");
    EXPECT_NE(info.find("E2E01"), std::string::npos) << info;
    return output;
}

// The picture the preview shows of the row's output, drawn at its own size as
// the preview draws it; null when none came.
QImage EndToEndTest::PreviewedOutput(const QModelIndex& transcode)
{
    auto* splitter = m_window->findChild<PreviewWdgt*>()->findChild<QSplitter*>();
    auto* view = splitter ? qobject_cast<FrameView*>(splitter->widget(1)) : nullptr;
    if (!view)
        return QImage();
    // The picture of another row shown before is not this row's.
    const IKQImage* before = view->GetImage();
    SelectRow(transcode);
    for (int wait = 0; wait < 400 && (view->IsBusy() || !view->GetImage() || view->GetImage() == before); ++wait)
        QTest::qWait(25);
    if (view->GetImage() == before)
        return QImage();
    int width = 0;
    int height = 0;
    if (view->IsBusy() || !GetImageSize(view->GetImage(), width, height))
        return QImage();
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    EXPECT_TRUE(FrameView::DrawImage(&painter, view->GetImage(), picture.rect()));
    return picture;
}

// The preview of the output shows the file as FFmpeg decodes it; its picture and
// the window's are saved as <shot>-frame and <shot>.
void EndToEndTest::CheckPreviewOf(const QModelIndex& transcode, const fs::path& output, const char* shot)
{
    const QImage previewed = PreviewedOutput(transcode);
    ASSERT_FALSE(previewed.isNull()) << "the preview showed no frame of " << output;
    Save(previewed, (std::string(shot) + "-frame").c_str());
    Shoot(m_window, shot);
    const std::vector<unsigned char> decoded =
        Bytes("ffmpeg -v error -i '" + output.string() + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    const double psnr = PSNR(previewed, decoded);
    std::printf("%s: %.2f dB against FFmpeg's frame\n", shot, psnr);
    if (psnr >= 35.0)
        return;
    // Both sizes, so that a picture of another size (another row's, or the source's)
    // is told from a decode that came back empty.
    std::string raster = Output("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                "-of csv=s=x:p=0 '" + output.string() + "'");
    while (!raster.empty() && raster.back() == '\n')
        raster.pop_back();
    ADD_FAILURE() << "the preview of " << output << " differs from FFmpeg's frame: " << psnr << " dB; the preview shows "
                  << previewed.width() << "x" << previewed.height() << ", FFmpeg decoded " << decoded.size()
                  << " bytes of RGB of its " << raster;
}

void EndToEndTest::ShootEveryEditor(const QModelIndex& group)
{
    SelectRow(group);
    ShootDialogOf("action_Edit_Burn_In", "burn-in");
    ShootDialogOf("action_Edit_LUTs", "lut");
    ShootDialogOf("action_Extract_Data", "data-extractor");
    ShootDialogOf("actionTranscodeConfig", "options");
    ShootDialogOf("actionAbout_Tovaline", "about");
}

// Types text into the cell's line editor and presses Return, as the user does;
// a refusal is told once the editor has closed.
void EndToEndTest::TypeIntoCell(const QModelIndex& cell, const QString& text)
{
    QWidget* editor = EditCell(cell);
    ASSERT_TRUE(editor) << "the cell opens no editor";
    QLineEdit* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        line = editor->findChild<QLineEdit*>();
    ASSERT_TRUE(line);
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    // The editor commits on the next turn of the event loop, and a refusal is
    // told on the turn after.
    QApplication::processEvents();
    QApplication::processEvents();
}

// Timecodes outside their domains typed into the clip's TC Start cell are refused
// with a message that gives the domain, and the cell keeps its value; a good one
// is taken and moves the end.
void EndToEndTest::TypeStartTimecodes(const QModelIndex& group)
{
    const QModelIndex cell = Cell(group, TC_START);
    ASSERT_TRUE(Model()->flags(cell).testFlag(Qt::ItemIsEditable)) << "the TC Start cell takes no edit";
    const QString before = cell.data().toString();
    for (const char* refused : {"25:61:00:00", "99:99:99:99", "02:00:00:30"}) {
        m_prompts.told.clear();
        TypeIntoCell(cell, QString::fromLatin1(refused));
        EXPECT_EQ(cell.data().toString(), before) << refused;
        ASSERT_EQ(m_prompts.told.size(), 1) << refused;
        EXPECT_EQ(m_prompts.told[0], QStringLiteral("TC Start|%1 is refused: hours 0-23, minutes and seconds 0-59, "
                                                    "frames 0-23, without drop frame (;), which this rate does not "
                                                    "count. The cell keeps %2.")
                                         .arg(QString::fromLatin1(refused), before));
    }
    ShootTheWindow("timecode-refused");
    m_prompts.told.clear();
    TypeIntoCell(cell, QStringLiteral("01:00:00:00"));
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    EXPECT_EQ(cell.data().toString(), "01:00:00:00");
}

QModelIndex EndToEndTest::GroupNamed(const char* prefix) const
{
    for (int row = 0; row < Model()->rowCount(); ++row) {
        const QModelIndex group = Model()->index(row, Model()->GetColumnIndex(NAME));
        if (group.data().toString().startsWith(QLatin1String(prefix)))
            return group;
    }
    return QModelIndex();
}

// Runs the transcode of the row and waits for its status.
void EndToEndTest::RunTheRow(const QModelIndex& transcode)
{
    SelectRow(transcode);
    Action("actionTranscode")->trigger();
    EXPECT_EQ(Model()->ItemOf(transcode)->GetTranscodePtr()->GetStatus(), Quaymark::TranscodeSucceeded);
    EXPECT_EQ(Cell(transcode, STATUS).data().toString(), "Ok");
}

// The second card of the day: a sound clip and an 8-bit DPX clip scanned beside
// the first; the sound clip's transcode, folders that cannot be used, the linear
// LUT, and the finished rows deleted.
void EndToEndTest::WorkTheDay()
{
    m_prompts.answers = {QMessageBox::Yes};
    ScanThroughTheDialog("day", "rescan-day");
    m_prompts.asked.clear();
    m_prompts.told.clear();
    ASSERT_TRUE(GroupNamed("take").isValid()) << "no sound clip";
    ASSERT_TRUE(GroupNamed("B001").isValid()) << "no 8-bit clip";
    const QModelIndex sound = SoundClipTranscode();
    ASSERT_TRUE(sound.isValid());
    RefusedFolders(GroupNamed("B001"));
    const QModelIndex lut = LinearLutTranscode();
    ASSERT_TRUE(lut.isValid());
    // The finished sound transcode reads no picture: the LUT transcode's, shown
    // last, goes from both views.
    auto* splitter = m_window->findChild<PreviewWdgt*>()->findChild<QSplitter*>();
    auto* source = splitter ? qobject_cast<FrameView*>(splitter->widget(0)) : nullptr;
    auto* processed = splitter ? qobject_cast<FrameView*>(splitter->widget(1)) : nullptr;
    ASSERT_TRUE(source && processed);
    EXPECT_TRUE(source->GetImage() && processed->GetImage()) << "the LUT transcode's pictures are not shown";
    SelectRow(sound);
    for (int wait = 0; wait < 400 && (source->GetImage() || processed->GetImage()); ++wait)
        QTest::qWait(25);
    EXPECT_FALSE(source->IsBusy() || processed->IsBusy());
    EXPECT_FALSE(source->GetImage()) << "the finished sound transcode shows a picture";
    EXPECT_FALSE(processed->GetImage()) << "the finished sound transcode shows a picture";
    ShootTheWindow("sound-clip-transcode");
    DeleteFinishedRows(sound, lut);
    m_prompts.paths = {Native(m_dir / "proj.xml")};
    EXPECT_TRUE(m_window->SaveProject());
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
}

// A sound clip's transcode ends its two seconds of the 24p preset after its
// start: 48 frames, the last one 01:00:01:23.
QModelIndex EndToEndTest::SoundClipTranscode()
{
    const QModelIndex clip = GroupNamed("take");
    TypeTapeName(clip);
    // Two seconds: 48 frames of the group's 24p preset.
    EXPECT_EQ(Cell(clip, NB_OF_FRAMES).data().toString(), "48");
    TypeIntoCell(Cell(clip, TC_START), QStringLiteral("01:00:00:00"));
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    fs::create_directories(m_dir / "out-snd");
    const QModelIndex transcode = AddMxfTranscode(clip, m_dir / "out-snd", false);
    if (!transcode.isValid())
        return transcode;
    EXPECT_EQ(Cell(transcode, TC_START).data().toString(), "01:00:00:00");
    EXPECT_EQ(Cell(transcode, TC_END).data().toString(), "01:00:01:23");

    RunTheRow(transcode);
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    return transcode;
}

// A folder under a file is refused with the reason; a folder that cannot be
// written is named as it is set; and neither becomes the next transcode's folder.
void EndToEndTest::RefusedFolders(const QModelIndex& group)
{
    SelectRow(group);
    const auto newTranscode = [&] {
        const int before = Model()->rowCount(Cell(group, NAME));
        Action("action_New_Transcode")->trigger();
        return Model()->index(before, Model()->GetColumnIndex(NAME), Cell(group, NAME));
    };
    const int rows = Model()->rowCount(Cell(group, NAME));
    const QModelIndex transcode = newTranscode();
    ASSERT_TRUE(transcode.isValid());
    // The last folder a transcode took.
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), Native(m_dir / "out-snd"));
    const auto typeFolder = [&](const fs::path& folder) {
        QWidget* editor = EditCell(Cell(transcode, FOLDER));
        ASSERT_TRUE(editor) << "the folder cell opens no editor";
        auto* line = editor->findChild<QLineEdit*>();
        ASSERT_TRUE(line);
        line->setText(Native(folder));
        QTest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents();
    };

    m_prompts.told.clear();
    m_prompts.asked.clear();
    m_prompts.answers = {QMessageBox::Ok};
    typeFolder(m_dir / "proj.xml/sub");
    ASSERT_EQ(m_prompts.asked.size(), 1);
    EXPECT_TRUE(m_prompts.asked[0].startsWith("Create Folder?|")) << m_prompts.asked[0].toStdString();
    ASSERT_EQ(m_prompts.told.size(), 1);
    EXPECT_EQ(m_prompts.told[0], QStringLiteral("Create Folder|The folder %1 could not be created: %2 is a file.")
                                     .arg(Native(m_dir / "proj.xml/sub"), Native(m_dir / "proj.xml")));
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), Native(m_dir / "out-snd"));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "proj.xml"));

    // Not even the superuser makes files in /sys.
    m_prompts.told.clear();
    m_prompts.asked.clear();
    typeFolder("/sys");
    EXPECT_TRUE(m_prompts.asked.isEmpty()) << m_prompts.asked.join('\n').toStdString();
    ASSERT_EQ(m_prompts.told.size(), 1);
    EXPECT_EQ(m_prompts.told[0], QStringLiteral("Write Permissions?|Can not write in the folder /sys: the transcode "
                                                "cannot make its output there."));
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), "/sys");
    ShootTheWindow("folder-refused");
    m_prompts.told.clear();

    const QModelIndex next = newTranscode();
    ASSERT_TRUE(next.isValid());
    EXPECT_EQ(Cell(next, FOLDER).data().toString(), Native(m_dir / "out-snd"));
    // Both go again: the finished rows are what the day's last step deletes.
    for (const QPersistentModelIndex& row : {QPersistentModelIndex(next), QPersistentModelIndex(transcode)}) {
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
    EXPECT_EQ(Model()->rowCount(Cell(group, NAME)), rows);
}

// The "Linear" template of the LUT editor on the 8-bit DPX clip. The library reads
// a picture through its LUT into the video levels of ITU 601/709: the LUT's code
// values are taken for linear light, so a picture of video gamma comes out
// brighter. The preview of the transcode shows what its output shows, and both are
// set against the source.
QModelIndex EndToEndTest::LinearLutTranscode()
{
    const QModelIndex group = GroupNamed("B001");
    SelectRow(group);
    QString made;
    m_prompts.onShown.push_back([this, &made](QDialog& dialog) {
        auto* templates = dialog.findChild<QComboBox*>(QStringLiteral("templateComboBox"));
        ASSERT_TRUE(templates);
        const int linear = templates->findText(QStringLiteral("Linear"));
        ASSERT_GE(linear, 0);
        templates->setCurrentIndex(linear);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("createPushButton")), Qt::LeftButton);
        made = dialog.findChild<QComboBox*>(QStringLiteral("LUTComboBox"))->currentText();
        Shoot(&dialog, "lut-linear");
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    });
    Action("action_Edit_LUTs")->trigger();
    m_prompts.onShown.clear();
    EXPECT_FALSE(made.isEmpty());
    EXPECT_EQ(Cell(group, LUT).data().toString(), made);

    TypeTapeName(group);
    fs::create_directories(m_dir / "out-lut");
    const QModelIndex transcode = AddMxfTranscode(group, m_dir / "out-lut", false);
    if (!transcode.isValid())
        return transcode;
    EXPECT_EQ(Cell(transcode, LUT).data().toString(), made);

    const std::vector<unsigned char> source = Bytes("ffmpeg -v error -i '" +
                                                    (m_dir / "media/day/B001/B001.0000001.dpx").string() +
                                                    "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    const QImage preview = PreviewedOutput(transcode);
    EXPECT_FALSE(preview.isNull()) << "the transcode's preview shows no frame";
    Save(preview, "lut-preview-frame");
    ShootTheWindow("lut-preview");
    RunTheRow(transcode);
    const fs::path output = m_dir / "out-lut/B001.mxf";
    EXPECT_TRUE(fs::is_regular_file(output));
    const std::vector<unsigned char> decoded =
        Bytes("ffmpeg -v error -i '" + output.string() + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    EXPECT_EQ(decoded.size(), source.size());
    if (decoded.size() != source.size() || source.size() != std::size_t{1280} * 720 * 3)
        return transcode;
    QImage written(1280, 720, QImage::Format_RGB888);
    for (int y = 0; y < 720; ++y)
        std::memcpy(written.scanLine(y), decoded.data() + static_cast<std::size_t>(y) * 1280 * 3, 1280 * 3);
    const double previewAgainstOutput = PSNR(preview, decoded);
    const double previewAgainstSource = PSNR(preview, source);
    const double outputAgainstSource = PSNR(written, source);
    std::printf("linear LUT: preview %.2f dB against the output and %.2f dB against the source, output %.2f dB "
                "against the source\n",
                previewAgainstOutput, previewAgainstSource, outputAgainstSource);
    // What the editing system shows is what the preview showed.
    EXPECT_GE(previewAgainstOutput, 35.0);
    const auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 1280 + x) * 3;
        return std::array<int, 3>{decoded[i], decoded[i + 1], decoded[i + 2]};
    };
    const std::array<int, 3> grey = at(320, 360);
    const std::array<int, 3> navy = at(960, 360);
    std::printf("linear LUT: grey 190 -> %d %d %d, navy 0 61 103 -> %d %d %d\n", grey[0], grey[1], grey[2], navy[0],
                navy[1], navy[2]);
    // Far from the source: each code value is taken for linear light and coded
    // with the ITU 601/709 curve (slope 4.5, scale 1.099, exponent 0.45, black 64
    // and white 940 of 1023), whose video levels the output spreads over full range.
    EXPECT_LT(outputAgainstSource, 30.0);
    EXPECT_LT(previewAgainstSource, 30.0);
    const auto coded = [](int code) {
        const double slope = 4.5, scale = 1.099, exponent = 0.45;
        const double knee = std::pow(slope / (scale * exponent), 1.0 / (exponent - 1.0));
        const double offset = scale * std::pow(knee, exponent) - slope * knee;
        const auto decode = [&](double v) { return std::pow((v + offset) / scale, 1.0 / exponent); };
        const double black = decode(64.0 / 1023), white = decode(940.0 / 1023);
        const double level = scale * std::pow(black + code / 255.0 * (white - black), exponent) - offset;
        return (level * 1023 - 64) / 876 * 255;
    };
    for (const int channel : grey)
        EXPECT_NEAR(channel, coded(190), 3.0);
    EXPECT_NEAR(navy[1], coded(61), 3.0);
    EXPECT_EQ(navy[0], 0);
    return transcode;
}

// Del on one finished row removes it, as the command does for one row; on two it
// asks first. The output files stay on disk either way.
void EndToEndTest::DeleteFinishedRows(const QModelIndex& sound, const QModelIndex& lut)
{
    std::wstring path;
    Model()->ItemOf(lut)->GetTranscodePtr()->GetOutputPath(path);
    const fs::path lutOutput = FromLibraryPath(path).toStdString();
    ASSERT_TRUE(fs::is_regular_file(lutOutput));
    std::vector<fs::path> soundFiles;
    for (const auto& entry : fs::directory_iterator(m_dir / "out-snd"))
        soundFiles.push_back(entry.path());
    ASSERT_FALSE(soundFiles.empty());
    const QPersistentModelIndex soundRow(sound);
    const QPersistentModelIndex lutRow(lut);
    const auto pressDel = [&] {
        Activate();
        Table()->setFocus();
        QTest::keyClick(Table(), Qt::Key_Delete);
        QApplication::processEvents();
    };

    Selection()->select(Cell(sound, NAME), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Selection()->select(Cell(lut, NAME), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_prompts.shown.clear();
    m_prompts.onShown.push_back([this](QDialog& dialog) {
        Shoot(&dialog, "delete-asked");
        ScriptedPrompts::Click(QStringLiteral("Cancel"))(dialog);
    });
    pressDel();
    m_prompts.onShown.clear();
    ASSERT_EQ(m_prompts.shown.size(), 1);
    EXPECT_EQ(m_prompts.shown[0], "Delete transcodes?|Do you really want to delete these 2 transcodes?");
    EXPECT_TRUE(soundRow.isValid() && lutRow.isValid()) << "a row went though the question was cancelled";

    m_prompts.shown.clear();
    SelectRow(lutRow);
    pressDel();
    EXPECT_TRUE(m_prompts.shown.isEmpty()) << m_prompts.shown.join('\n').toStdString();
    EXPECT_FALSE(lutRow.isValid()) << "Del left the finished row";
    EXPECT_TRUE(soundRow.isValid());
    ShootTheWindow("delete-one");

    EXPECT_TRUE(fs::is_regular_file(lutOutput)) << "Del removed the output " << lutOutput;
    for (const fs::path& file : soundFiles)
        EXPECT_TRUE(fs::is_regular_file(file)) << "Del removed the output " << file;
}

void EndToEndTest::Drive()
{
    ShootTheFirstWindow();
    ScanThroughTheDialog("A001", "scan");
    ASSERT_EQ(Model()->rowCount(), 1) << m_prompts.told.join('\n').toStdString();
    const QModelIndex group = Model()->index(0, Model()->GetColumnIndex(NAME));
    EXPECT_TRUE(group.data().toString().startsWith("A001")) << group.data().toString().toStdString();
    EXPECT_EQ(Cell(group, NB_OF_FRAMES).data().toString(), "24");
    Shoot(m_window, "main-window");
    std::vector<bool> editable;
    for (const int column : {TAPE_NAME, KN_START, TC_START})
        editable.push_back(Model()->flags(Cell(group, column)).testFlag(Qt::ItemIsEditable));

    TypeTapeName(group);
    TypeStartTimecodes(group);
    const QModelIndex transcode = AddMxfTranscode(group, m_dir / "out", false);
    ASSERT_TRUE(transcode.isValid());
    EXPECT_EQ(Cell(transcode, TC_START).data().toString(), "01:00:00:00");
    EXPECT_EQ(Cell(transcode, TC_END).data().toString(), "01:00:00:23");
    WriteBatchFile(transcode);
    m_output = RunAndProbe(transcode, m_dir / "out/A001.mxf", true);
    ASSERT_FALSE(m_output.empty());
    // The start typed into the cell is the output's.
    const std::string timecodes = Output("ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode "
                                         "-of default=nw=1:nk=1 '" + m_output.string() + "'");
    EXPECT_NE(timecodes.find("01:00:00:00"), std::string::npos) << timecodes;
    // A second transcode of the group, in the HD codec, into a folder of its own.
    fs::create_directories(m_dir / "out-hd");
    const QModelIndex hd = AddMxfTranscode(group, m_dir / "out-hd", true);
    ASSERT_TRUE(hd.isValid());
    m_hdOutput = RunAndProbe(hd, m_dir / "out-hd/A001.mxf", false);
    ASSERT_FALSE(m_hdOutput.empty());
    EXPECT_NE(Output("ffprobe -v error -show_entries stream=codec_name,pix_fmt -of compact=p=0 '" +
                     m_hdOutput.string() + "'")
                  .find("codec_name=dnxhd|pix_fmt=yuv422p10le"),
              std::string::npos);

    // The ALE of the finished transcode carries its tape name; its file is named
    // after the video format of the transcode's preset.
    SelectRow(transcode);
    m_prompts.paths = {Native(m_dir / "out/e2e")};
    Action("actionALE")->trigger();
    ASSERT_TRUE(fs::is_regular_file(m_dir / "out/e2e_720_24p.ALE"));
    const std::string ale = ReadAll(m_dir / "out/e2e_720_24p.ALE");
    EXPECT_NE(ale.find("E2E01"), std::string::npos) << ale;
    // The status bar names the file written, not only the name chosen.
    const QString aleStatus = m_window->statusBar()->currentMessage();
    EXPECT_TRUE(aleStatus.contains(" done.")) << aleStatus.toStdString();
    EXPECT_TRUE(aleStatus.endsWith(Native(m_dir / "out/e2e_720_24p.ALE"))) << aleStatus.toStdString();

    ShootEveryEditor(group);

    m_prompts.paths = {Native(m_dir / "proj.xml")};
    EXPECT_TRUE(m_window->SaveProject());
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    const std::string project = ReadAll(m_dir / "proj.xml");
    EXPECT_NE(project.find("E2E01"), std::string::npos);
    EXPECT_FALSE(TovalineApp::GetCurrentProject()->IsModified());
    EXPECT_FALSE(m_window->isWindowModified());

    ReopenCheckAndRescan(editable);
    WorkTheDay();
}

void EndToEndTest::ReopenCheckAndRescan(const std::vector<bool>& editable)
{
    // Reopened from its file: a saved project opens without a question.
    Action("actionNewProject")->trigger();
    ASSERT_EQ(Model()->rowCount(), 0);
    m_prompts.paths = {Native(m_dir / "proj.xml")};
    Action("actionOpenProject")->trigger();
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    EXPECT_TRUE(m_prompts.asked.isEmpty()) << m_prompts.asked.join('\n').toStdString();
    ASSERT_EQ(Model()->rowCount(), 1);
    const QModelIndex group = Model()->index(0, Model()->GetColumnIndex(NAME));
    // The transcodes by their output files.
    QModelIndex transcode;
    QModelIndex hd;
    for (int row = 0; row < Model()->rowCount(group); ++row) {
        if (Model()->ItemOf(Model()->index(row, 0, group))->GetType() != TRANSCODE_ITEM)
            continue;
        const QModelIndex found = Model()->index(row, Model()->GetColumnIndex(NAME), group);
        std::wstring path;
        Model()->ItemOf(found)->GetTranscodePtr()->GetOutputPath(path);
        (FromLibraryPath(path).toStdString() == m_hdOutput ? hd : transcode) = found;
    }
    ASSERT_TRUE(transcode.isValid() && hd.isValid()) << "the reopened group lacks a transcode";

    // The finished transcodes are still finished, and are not offered again.
    Action("actionSelect_All_Remaining_Transcodes")->trigger();
    for (const QModelIndex& finished : {transcode, hd}) {
        EXPECT_EQ(Model()->ItemOf(finished)->GetTranscodePtr()->GetStatus(), Quaymark::TranscodeSucceeded);
        EXPECT_EQ(Cell(finished, STATUS).data().toString(), "Ok");
        EXPECT_FALSE(Selection()->isSelected(finished));
    }
    // The cells editable before the save still are.
    const int columns[] = {TAPE_NAME, KN_START, TC_START};
    for (std::size_t i = 0; i < std::size(columns); ++i)
        EXPECT_EQ(Model()->flags(Cell(group, columns[i])).testFlag(Qt::ItemIsEditable), editable[i])
            << "column " << columns[i];
    EXPECT_EQ(Cell(group, TAPE_NAME).data().toString(), "E2E01");
    EXPECT_EQ(Cell(group, TC_START).data().toString(), "01:00:00:00");

    CheckPreviewOf(transcode, m_output, "preview-output");
    CheckPreviewOf(hd, m_hdOutput, "preview-hd-output");

    // A rescan that picks up a sound folder asks before it drops the groups.
    m_prompts.answers = {QMessageBox::Yes};
    ScanThroughTheDialog("snd", "rescan");
    ASSERT_EQ(m_prompts.asked.size(), 1);
    EXPECT_TRUE(m_prompts.asked.first().startsWith("Scan Folders|The scan replaces the project's groups"))
        << m_prompts.asked.first().toStdString();
    m_prompts.asked.clear();
    ASSERT_EQ(Model()->rowCount(), 2) << m_prompts.told.join('\n').toStdString();
    QModelIndex sound;
    for (int row = 0; row < Model()->rowCount(); ++row)
        if (Model()->index(row, Model()->GetColumnIndex(NAME)).data().toString().startsWith("tone"))
            sound = Model()->index(row, Model()->GetColumnIndex(NAME));
    ASSERT_TRUE(sound.isValid());
    // The sound file is a clip of half a second, twelve frames of its 24p preset,
    // with no picture: the preview shows none, nor keeps the picture clip's.
    EXPECT_EQ(Cell(sound, NB_OF_FRAMES).data().toString(), "12");
    const QModelIndex pictures = Model()->index(sound.row() == 0 ? 1 : 0, Model()->GetColumnIndex(NAME));
    auto* splitter = m_window->findChild<PreviewWdgt*>()->findChild<QSplitter*>();
    ASSERT_TRUE(splitter);
    auto* source = qobject_cast<FrameView*>(splitter->widget(0));
    ASSERT_TRUE(source);
    SelectRow(pictures);
    for (int wait = 0; wait < 400 && (source->IsBusy() || !source->GetImage()); ++wait)
        QTest::qWait(25);
    ASSERT_TRUE(source->GetImage()) << "the picture clip shows no picture";
    SelectRow(sound);
    for (int wait = 0; wait < 40 && source->GetImage(); ++wait)
        QTest::qWait(25);
    EXPECT_FALSE(source->GetImage()) << "the sound clip shows a picture";
    EXPECT_FALSE(qobject_cast<FrameView*>(splitter->widget(1))->GetImage());
    Shoot(m_window, "rescan-sound-clip");

    // Saved and opened again, the sound clip keeps its length: half a second,
    // twelve frames of the 24p preset.
    m_prompts.paths = {Native(m_dir / "proj.xml")};
    EXPECT_TRUE(m_window->SaveProject());
    Action("actionNewProject")->trigger();
    m_prompts.paths = {Native(m_dir / "proj.xml")};
    Action("actionOpenProject")->trigger();
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    ASSERT_EQ(Model()->rowCount(), 2);
    for (int row = 0; row < Model()->rowCount(); ++row) {
        const QModelIndex clip = Model()->index(row, Model()->GetColumnIndex(NAME));
        if (!clip.data().toString().startsWith("tone"))
            continue;
        EXPECT_EQ(Cell(clip, NB_OF_FRAMES).data().toString(), "12");
        EXPECT_EQ(Cell(clip, TC_END).data().toString(), "00:00:00:11");
    }
}

TEST_F(EndToEndTest, ScanNameTranscodeExportAndSaveInTheProgram)
{
    // Under the write recorder (the test's CTest entry preloads it), the run's calls are those after this.
    const char* record = std::getenv("TOVALINE_RECORD_WRITES");
    std::uintmax_t recordedBefore = 0;
    if (record && *record) {
        std::error_code unread;
        recordedBefore = fs::file_size(record, unread);
        ASSERT_FALSE(unread) << record << ": " << unread.message();
    }
    static int argc = 1;
    static char name[] = "TovalineApp";
    static char* argv[] = {name, nullptr};
    WaitForTheDisplay();
    QApplication application(argc, argv);

    // The program shows a splash screen first; the drive starts once the main
    // window is on screen.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &application, [this, &poll] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TovalineApp*>(widget); window && window->isVisible())
                m_window = window;
        if (!m_window)
            return;
        poll.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        Drive();
        // A saved project closes without a question; after a failure the test
        // still ends, whatever is left open.
        m_prompts.answers = {QMessageBox::Discard};
        m_window->close();
        if (m_window->isVisible())
            QCoreApplication::exit(3);
    });
    poll.start();
    EXPECT_EQ(RunTovalineApp({&Quaymark::Initialize, &Quaymark::Terminate}), 0);
    // The last project was saved and opened again: the quit does not ask.
    EXPECT_TRUE(m_prompts.asked.isEmpty()) << m_prompts.asked.join('\n').toStdString();
    for (const char* shot : {"first-window", "scan", "file-types", "main-window", "transcode-progress", "burn-in",
                             "lut", "data-extractor", "batch-file", "options", "about", "preview-output", "preview-hd-output",
                             "rescan", "rescan-sound-clip", "timecode-refused", "sound-clip-transcode",
                             "folder-refused", "lut-linear", "lut-preview", "delete-asked",
                             "delete-one"})
        EXPECT_TRUE(m_shot.contains(QString::fromLatin1(shot))) << shot;
    // The tool bars, the player, the scan dialog's and the editors' buttons.
    EXPECT_GE(m_buttons, 60);
    // The GUI's code saved through the platform library, as the recorder saw; every other write by
    // name of its code is judged as the case ends (gui_code_writes.h).
    if (record && *record) {
        bool platform = false;
        for (const tovaline_test::RecordedWrite& write :
             gui_test::WritesOfTheGuiCode(tovaline_test::ReadRecordedWritesFrom(record, recordedBefore)))
            platform = platform || write.module == tovaline_test::kPlatformModule;
        EXPECT_TRUE(platform) << "no write of the platform library's was recorded";
    }
}

// A presets file beside the program that does not read in full: the start says
// what was kept in a warning box over the program's window, and on standard
// error; the window then opens for work, and the file stays as it was.
TEST(ProgramStartOnTheDisplay, APresetsFileNotReadInFullIsNamedInAWarningOverTheWindow)
{
    const fs::path dir = tovaline_test::MakeTempFolder("gui_start_warning");
    const fs::path shots = TOVALINE_E2E_OUTPUT_DIR;
    fs::create_directories(shots);
    ASSERT_TRUE(tovaline_e2e::UseScratchSession(dir));
    static int argc = 1;
    static char name[] = "TovalineApp";
    static char* argv[] = {name, nullptr};
    WaitForTheDisplay();
    QApplication application(argc, argv);

    // This program's own folder, as the library finds its presets file beside it.
    const fs::path presets = fs::read_symlink("/proc/self/exe").parent_path() / "output_presets" / "all.xml";
    ASSERT_FALSE(fs::exists(presets)) << "a presets file of another run";
    fs::create_directories(presets.parent_path());
    const std::string damaged =
        "<?xml version='1.0' encoding='UTF-8'?>\n<OutputPresetSerialized><OutputPresetList><Version>1.0</Version>\n"
        "<OutputPreset><Version>2.0</Version><Name>Kept</Name><ColorModel>YCC 709</ColorModel><BitDepth>8</BitDepth>"
        "<Format>1080 24p</Format><Compression>Uncompressed</Compression><Conversion>Anamorphic</Conversion>"
        "<VideoFileType>.mxf</VideoFileType><IsDefault>false</IsDefault></OutputPreset>\n"
        "<OutputPreset><Version>2.0</Version><Name>Odd</Name><ColorModel>RGB 444</ColorModel><BitDepth>8</BitDepth>"
        "<Format>1080 24p</Format><Compression>Uncompressed</Compression><Conversion>Anamorphic</Conversion>"
        "<VideoFileType>.mxf</VideoFileType><IsDefault>false</IsDefault></OutputPreset>\n"
        "</OutputPresetList></OutputPresetSerialized>\n";
    std::ofstream(presets, std::ios::binary) << damaged;
    const std::string note = "The output presets file " + presets.string() +
                             " was not read in full: The output preset at line 4 was skipped: Invalid ColorModel "
                             "(RGB 444). The 1 preset read from it is kept; the file is copied to " +
                             presets.string() + ".bak (or the next free backup name) before the presets are saved "
                             "over it.";
    QString title;
    QString text;
    bool windowShownUnderIt = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        for (QWidget* widget : QApplication::topLevelWidgets())
            windowShownUnderIt = windowShownUnderIt || (qobject_cast<TovalineApp*>(widget) && widget->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        title = box->windowTitle();
        text = box->text();
        const QImage image = box->grab().toImage();
        EXPECT_TRUE(image.save(QString::fromStdString((shots / "start-warning.png").string())));
        EXPECT_GE(Colours(image, image.rect(), 8), 8) << "the box looks blank";
        ASSERT_TRUE(box->button(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
        // The work would begin now; the test closes the window instead.
        QTimer::singleShot(0, &application, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<TovalineApp*>(widget))
                    widget->close();
        });
    });
    poll.start();
    testing::internal::CaptureStderr();
    const int status = RunTovalineApp({&Quaymark::Initialize, &Quaymark::Terminate, &Quaymark::GetStartupFailure});
    const std::string error = testing::internal::GetCapturedStderr();
    poll.stop();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(windowShownUnderIt);
    EXPECT_EQ(title.toStdString(), "Startup Warning");
    EXPECT_EQ(text.toStdString(), note);
    EXPECT_NE(error.find(note + "\n"), std::string::npos) << error;
    // Nothing changed: the file is as it was, and nothing was copied aside.
    std::ifstream in(presets, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), damaged);
    EXPECT_FALSE(fs::exists(presets.string() + ".bak"));
    std::error_code removed;
    fs::remove_all(presets.parent_path(), removed);
    unsetenv("TOVALINE_REGISTRY");
    platform::SetRegistryPath({});
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// A registry that cannot serve: the program opens no window, and its start-up
// error's box, on the display, names the registry and the cause in the system's
// words, as the console program and the sample maker do.
TEST(ProgramStartOnTheDisplay, AFailedStartNamesTheRegistryAndTheCauseInItsBox)
{
    const fs::path dir = tovaline_test::MakeTempFolder("gui_start_failure");
    const fs::path shots = TOVALINE_E2E_OUTPUT_DIR;
    fs::create_directories(shots);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    qputenv("HOME", QByteArray::fromStdString(dir.string()));
    std::ofstream(dir / "empty.db").flush();
    std::string random(4096, '\0');
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 131u + 7u) % 253u);
    std::ofstream(dir / "random.db", std::ios::binary) << random;
    const struct {
        const char* shot;
        fs::path registry;
        std::string cause;
    } cases[] = {
        {"start-registry-missing", dir / "none" / "registry.db", "not found"},
        {"start-registry-empty", dir / "empty.db", "not a registry file"},
        {"start-registry-random", dir / "random.db", "not a registry file"},
        // A file whose first read fails: the program's own memory, read where nothing is mapped.
        {"start-registry-unreadable", "/proc/self/mem", "cannot be read: Input/output error"},
    };
    static int argc = 1;
    static char name[] = "TovalineApp";
    static char* argv[] = {name, nullptr};
    WaitForTheDisplay();
    QApplication application(argc, argv);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        setenv("TOVALINE_REGISTRY", c.registry.c_str(), 1);
        platform::SetRegistryPath(platform::FromUtf8(c.registry.string()));
        QString title;
        QString text;
        bool windowShown = false;
        // The box is modal: it is read, its picture saved and its OK pressed from the event loop it runs.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &application, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                windowShown = windowShown || (qobject_cast<TovalineApp*>(widget) && widget->isVisible());
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            title = box->windowTitle();
            text = box->text();
            const QImage image = box->grab().toImage();
            EXPECT_TRUE(image.save(QString::fromStdString((shots / (std::string(c.shot) + ".png")).string())));
            EXPECT_GE(Colours(image, image.rect(), 8), 8) << "the box looks blank";
            ASSERT_TRUE(box->button(QMessageBox::Ok));
            box->button(QMessageBox::Ok)->click();
        });
        poll.start();
        EXPECT_EQ(RunTovalineApp({&Quaymark::Initialize, &Quaymark::Terminate, &Quaymark::GetStartupFailure}), 1);
        poll.stop();
        EXPECT_FALSE(windowShown);
        EXPECT_EQ(title.toStdString(), "Startup Error");
        // The first line says what did not start and why; the library's name comes last.
        EXPECT_EQ(text.toStdString(), "Tovaline could not start: Registry " + c.registry.string() + ": " + c.cause +
                                          "\n(Quaymark::Initialize() failed.)");
        EXPECT_FALSE(fs::exists(dir / "none")) << "the start made the registry's folder";
    }
    unsetenv("TOVALINE_REGISTRY");
    platform::SetRegistryPath({});
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// Every command of the window's bottom tool bars has its button in the window, none
// behind a bar's extension.
void EveryCommandHasItsButton(TovalineApp& window)
{
    const QRect inside = window.rect();
    for (QToolBar* bar : window.findChildren<QToolBar*>()) {
        if (!bar->isVisible() || window.toolBarArea(bar) != Qt::BottomToolBarArea)
            continue;
        auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        EXPECT_FALSE(extension && extension->isVisible())
            << bar->objectName().toStdString() << " keeps commands behind its extension";
        for (QAction* action : bar->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            QWidget* button = bar->widgetForAction(action);
            const bool shown = button && button->isVisible() &&
                               inside.contains(QRect(button->mapTo(&window, QPoint(0, 0)), button->size()));
            EXPECT_TRUE(shown) << "the command \"" << action->text().toStdString() << "\" has no button in the window";
        }
    }
}

// A card of one clip in the folder's media/S001: four 10-bit DPX frames that FFmpeg writes.
bool MakeSmallCard(const fs::path& dir)
{
    fs::create_directories(dir / "media/S001");
    const std::string ffmpeg = "ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=24 -frames:v 4 "
                               "-pix_fmt gbrp10le -start_number 1 '" +
                               (dir / "media/S001/S001.%07d.dpx").string() + "' 2>&1";
    const bool made = std::system(ffmpeg.c_str()) == 0;
    EXPECT_TRUE(made) << ffmpeg;
    return made;
}

// In the Scan Folders dialog: the folder selected in the list, Add, then Scan.
void ScanTheFolder(QDialog& dialog, const fs::path& folder)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("dirTreeView"));
    ASSERT_TRUE(tree);
    auto* folders = qobject_cast<FolderModel*>(tree->model());
    ASSERT_TRUE(folders);
    const QModelIndex listed = folders->index(Native(folder));
    ASSERT_TRUE(listed.isValid());
    tree->selectionModel()->select(listed, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("AddSelectedToolButton")), Qt::LeftButton);
    auto* scan = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_TRUE(scan && scan->isEnabled());
    QTest::mouseClick(scan, Qt::LeftButton);
}

// The first start on the smallest screen the program is made for, 1024 x 768: every
// command of the bottom tool bars has its button in the window, none behind a bar's
// extension, and the detail pane shows a transcode's timecodes and its preset's
// name whole, as their pixels on the screen show.
TEST(ProgramStartOnTheDisplay, OnTheSmallestScreenTheDetailPaneAndEveryCommandFit)
{
    const fs::path dir = tovaline_test::MakeTempFolder("gui_small_screen");
    const fs::path shots = TOVALINE_E2E_OUTPUT_DIR;
    fs::create_directories(shots);
    ASSERT_TRUE(tovaline_e2e::UseScratchSession(dir));
    ASSERT_TRUE(MakeSmallCard(dir));
    static int argc = 1;
    static char name[] = "TovalineApp";
    static char* argv[] = {name, nullptr};
    WaitForTheDisplay();
    QApplication application(argc, argv);
    ScriptedPrompts prompts;
    TovalineApp* window = nullptr;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<TovalineApp*>(widget); shown && shown->isVisible())
                window = shown;
        if (!window)
            return;
        poll.stop();
        const auto drive = [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            QScreen* screen = window->screen();
            ASSERT_TRUE(screen);
            ASSERT_EQ(screen->size(), QSize(1024, 768));
            EXPECT_TRUE(screen->availableGeometry().contains(window->frameGeometry()))
                << "the window leaves the screen: " << window->frameGeometry().x() << "," << window->frameGeometry().y()
                << " " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
            QTest::qWait(200);
            EveryCommandHasItsButton(*window);
            // A scan of the card, then New Transcode on its clip.
            prompts.onShown.push_back([&](QDialog& dialog) { ScanTheFolder(dialog, dir / "media"); });
            window->findChild<QAction*>(QStringLiteral("action_Scan_Folders"))->trigger();
            prompts.onShown.clear();
            auto* model = window->findChild<GroupCollectionModel*>();
            auto* table = window->findChild<QTreeView*>(QStringLiteral("groupCollectionView"));
            ASSERT_TRUE(model && table);
            ASSERT_EQ(model->rowCount(), 1) << prompts.told.join('\n').toStdString();
            const QModelIndex group = model->index(0, model->GetColumnIndex(NAME));
            table->selectionModel()->setCurrentIndex(group,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            const int before = model->rowCount(group);
            window->findChild<QAction*>(QStringLiteral("action_New_Transcode"))->trigger();
            ASSERT_EQ(model->rowCount(group), before + 1);
            const QModelIndex transcode = model->index(before, model->GetColumnIndex(NAME), group);
            // The preset with the longest name of the built-in ones at this rate.
            auto* presets = window->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
            ASSERT_TRUE(presets);
            table->selectionModel()->setCurrentIndex(transcode,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            const int longest = presets->findText(QStringLiteral("1080 23.976p (10 bits)"));
            ASSERT_GE(longest, 0);
            presets->setCurrentIndex(longest);
            QTest::qWait(200);
            auto* detail = window->findChild<CollectionDetailView*>();
            ASSERT_TRUE(detail);
            const QImage screenShot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(screenShot.save(QString::fromStdString((shots / "small-screen.png").string())));
            const QFontMetrics metrics(detail->font());
            for (const int column : {TC_START, TC_END, OUTPUT_PRESET}) {
                const QModelIndex cell = detail->model()->index(model->GetColumnIndex(column), 0);
                const QString text = cell.data().toString();
                SCOPED_TRACE(text.toStdString());
                ASSERT_FALSE(text.isEmpty());
                detail->scrollTo(cell);
                QApplication::processEvents();
                const QRect rect = detail->visualRect(cell);
                ASSERT_TRUE(detail->viewport()->rect().contains(rect));
                const QPoint at = detail->viewport()->mapToGlobal(rect.topLeft()) - screen->geometry().topLeft();
                const QImage drawn = screen->grabWindow(0, at.x(), at.y(), rect.width(), rect.height())
                                         .toImage()
                                         .convertToFormat(QImage::Format_RGB32);
                // The ink is what stands out of the cell's own ground, read at its left edge.
                const QRgb ground = drawn.pixel(0, drawn.height() / 2);
                int first = drawn.width();
                int last = -1;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x)
                        if (std::abs(qGray(drawn.pixel(x, y)) - qGray(ground)) > 60) {
                            first = std::min(first, x);
                            last = std::max(last, x);
                        }
                ASSERT_GE(last, first) << "the cell is drawn blank";
                // A cut text fills its cell to the edge and is narrower than the whole text.
                EXPECT_LT(last, drawn.width() - 2) << "the text reaches the cell's edge";
                EXPECT_GE(last - first + 1, metrics.horizontalAdvance(text) - 4)
                    << "the drawn text is " << last - first + 1 << " pixels wide, the whole text "
                    << metrics.horizontalAdvance(text);
            }
        };
        drive();
        prompts.answers = {QMessageBox::Discard};
        window->close();
        if (window->isVisible())
            QCoreApplication::exit(3);
    });
    poll.start();
    EXPECT_EQ(RunTovalineApp({&Quaymark::Initialize, &Quaymark::Terminate}), 0);
    unsetenv("TOVALINE_REGISTRY");
    platform::SetRegistryPath({});
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// Starts the program on the display under the stand-in window manager, with the
// settings and registry of the scratch folder, and runs drive on its window once it
// is shown; the window then closes without saving and the program ends.
void UnderTheWindowManager(
    const fs::path& dir,
    const std::function<void(const StandInWindowManager&, TovalineApp* window, ScriptedPrompts&)>& drive)
{
    ASSERT_TRUE(tovaline_e2e::UseScratchSession(dir));
    static int argc = 1;
    static char name[] = "TovalineApp";
    static char* argv[] = {name, nullptr};
    WaitForTheDisplay();
    StandInWindowManager manager;
    ASSERT_TRUE(manager.Running()) << "the display has a window manager already";
    QApplication application(argc, argv);
    ScriptedPrompts prompts;
    TovalineApp* window = nullptr;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<TovalineApp*>(widget); shown && shown->isVisible())
                window = shown;
        if (!window)
            return;
        poll.stop();
        drive(manager, window, prompts);
        prompts.answers = {QMessageBox::Discard};
        window->close();
        if (window->isVisible())
            QCoreApplication::exit(3);
    });
    poll.start();
    EXPECT_EQ(RunTovalineApp({&Quaymark::Initialize, &Quaymark::Terminate}), 0);
    unsetenv("TOVALINE_REGISTRY");
    platform::SetRegistryPath({});
}

// The first start under a window manager that frames the window and keeps a panel
// out of its work area, on a small screen and a common one: the whole frame lies
// inside the work area, every command of the bottom tool bars keeps its button, and
// the status bar's text is on the screen, as the screen's own pixels show it; on the
// common screen the window keeps most of the area.
TEST(ProgramStartOnTheDisplay, TheFirstWindowsFrameAndStatusBarLieInsideTheWorkArea)
{
    const fs::path dir = tovaline_test::MakeTempFolder("gui_first_window");
    const fs::path shots = TOVALINE_E2E_OUTPUT_DIR;
    fs::create_directories(shots);
    UnderTheWindowManager(dir, [&](const StandInWindowManager& manager, TovalineApp* window, ScriptedPrompts&) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QScreen* screen = window->screen();
        ASSERT_TRUE(screen);
        const std::vector<std::uint32_t>& announced = manager.WorkArea();
        const QRect area = screen->availableGeometry();
        ASSERT_EQ(area, QRect(static_cast<int>(announced[0]), static_cast<int>(announced[1]),
                              static_cast<int>(announced[2]), static_cast<int>(announced[3])))
            << "the work area is not the one the window manager announced";
        const QSize frame(StandInWindowManager::kLeft + StandInWindowManager::kRight,
                          StandInWindowManager::kTop + StandInWindowManager::kBottom);
        // The manager frames the window once it is mapped; the program then fits it.
        const auto geometry = [&] {
            const QRect at = window->frameGeometry();
            return std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(at.width()) + "x" +
                   std::to_string(at.height()) + " in " + std::to_string(area.width()) + "x" +
                   std::to_string(area.height());
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().size() == window->size() + frame; }))
            << "the window was not framed: " << geometry();
        // The frame as the display has it.
        const auto onDisplay = [&] {
            const std::vector<int> at = StandInWindowManager::FrameOnScreen(static_cast<xcb_window_t>(window->winId()));
            return at.size() == 4 ? QRect(at[0], at[1], at[2], at[3]) : QRect();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return area.contains(window->frameGeometry()) && onDisplay() == window->frameGeometry();
        })) << "the frame leaves the work area: "
            << geometry() << "; the display has it at " << onDisplay().x() << "," << onDisplay().y() << " "
            << onDisplay().width() << "x" << onDisplay().height();
        if (screen->size().width() >= 1280 && screen->size().height() >= 800) {
            EXPECT_EQ(window->size(), QSize(area.width() * 17 / 20, area.height() * 17 / 20)) << geometry();
        }
        // The window as fitted keeps every command in sight.
        QApplication::processEvents();
        EveryCommandHasItsButton(*window);
        // The status bar's text, drawn on the screen where the bar lies.
        QStatusBar* bar = window->statusBar();
        const QString said = QStringLiteral("Scan results and refusals are told here.");
        bar->showMessage(said);
        const QRect onScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        EXPECT_TRUE(area.contains(onScreen)) << "the status bar lies at " << onScreen.y() << " to " << onScreen.bottom()
                                             << ", the work area ends at " << area.bottom();
        const QRect shown = onScreen & screen->geometry();
        ASSERT_FALSE(shown.isEmpty()) << "the status bar is off the screen";
        const QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QFontMetrics metrics(bar->font());
        const auto inked = [&](const QImage& image) {
            // The text's columns: those with a pixel far from the bar's ground beyond the text.
            const QRgb ground = image.pixel(image.width() * 3 / 4, image.height() / 2);
            int columns = 0;
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 80) {
                        ++columns;
                        break;
                    }
            return columns;
        };
        ASSERT_GE(inked(drawn), metrics.horizontalAdvance(said) / 3) << "the bar draws no text";
        QImage seen;
        const bool same = QTest::qWaitFor([&] {
            seen = screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
            return seen.size() == drawn.size() && seen == drawn;
        });
        const QImage desktop = screen->grabWindow(0).toImage();
        EXPECT_TRUE(
            desktop.save(QString::fromStdString((shots / ("first-window-" + std::to_string(screen->size().width()) +
                                                          "x" + std::to_string(screen->size().height()) + ".png"))
                                                    .string())));
        EXPECT_TRUE(same) << "the screen shows " << seen.width() << "x" << seen.height() << " of the bar's "
                          << drawn.width() << "x" << drawn.height() << " pixels, " << inked(seen)
                          << " columns of them inked";
    });
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// Whether a dialog's frame, as the display has it, lies centred over the main
// window's frame as the display shows it, moved inside the work area only as far
// as it must be; the slack is two frames, which Qt leaves out of the centre it takes.
::testing::AssertionResult CentredOverItsWindow(const QRect& frame, const QRect& work, QWidget& window)
{
    const std::vector<int> main = StandInWindowManager::FrameOnScreen(static_cast<xcb_window_t>(window.winId()));
    if (main.size() != 4)
        return ::testing::AssertionFailure() << "the main window has no frame on the display";
    const QRect mainFrame(main[0], main[1], main[2], main[3]);
    const QPoint centred(mainFrame.x() + (mainFrame.width() - frame.width()) / 2,
                         mainFrame.y() + (mainFrame.height() - frame.height()) / 2);
    const QPoint expected(
        std::clamp(centred.x(), work.left(), std::max(work.left(), work.right() + 1 - frame.width())),
        std::clamp(centred.y(), work.top(), std::max(work.top(), work.bottom() + 1 - frame.height())));
    const int slack = 2 * static_cast<int>(StandInWindowManager::kTop + StandInWindowManager::kBottom);
    if (std::abs(frame.x() - expected.x()) <= slack && std::abs(frame.y() - expected.y()) <= slack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the dialog's frame at " << frame.x() << "," << frame.y()
                                         << " is not centred over its window: expected at " << expected.x() << ","
                                         << expected.y() << " over the window's frame at " << mainFrame.x() << ","
                                         << mainFrame.y() << " " << mainFrame.width() << "x" << mainFrame.height();
}

// Under a window manager that frames each window, at the display's size and the
// scale given: every dialog of the program, opened by its command where it has
// one, lies centred over the main window, moved only as far as keeps it inside the
// work area, with every button in reach (scrolled to, where its content scrolls),
// and Escape, sent to the dialog's window, closes it; the About box and the Scan
// Folders dialog keep to their own keys.
void EveryDialogLiesOverItsWindowAndEscapeClosesIt(const char* name, int scaleFactor)
{
    const fs::path dir = tovaline_test::MakeTempFolder(name);
    const fs::path shots = TOVALINE_E2E_OUTPUT_DIR;
    fs::create_directories(shots);
    ASSERT_TRUE(MakeSmallCard(dir));
    if (scaleFactor != 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scaleFactor));
    const std::string prefix = scaleFactor == 1 ? "dialog-" : "twice-the-scale-";
    UnderTheWindowManager(dir, [&](const StandInWindowManager& manager, TovalineApp* window, ScriptedPrompts& prompts) {
        QStringList checked;
        // The dialog inside the work area, each of its buttons in reach, and Escape's answer.
        const auto fits = [&](QDialog& dialog, const QString& shot, bool escapeCloses) {
            SCOPED_TRACE(shot.toStdString());
            checked << shot;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QScreen* screen = dialog.screen();
            ASSERT_TRUE(screen);
            if (scaleFactor == 2) {
                ASSERT_EQ(screen->size(), QSize(960, 540)) << "not at twice the scale of 1920 x 1080";
            }
            const QRect area = screen->availableGeometry();
            // The frame as the display has it, in its own pixels, against the work area the manager announced.
            const std::vector<std::uint32_t>& announced = manager.WorkArea();
            const QRect work(static_cast<int>(announced[0]), static_cast<int>(announced[1]),
                             static_cast<int>(announced[2]), static_cast<int>(announced[3]));
            const qreal scale = dialog.devicePixelRatioF();
            ASSERT_EQ(scale, qreal(scaleFactor));
            const QSize extents(StandInWindowManager::kLeft + StandInWindowManager::kRight,
                                StandInWindowManager::kTop + StandInWindowManager::kBottom);
            QRect frame;
            const auto geometry = [&] {
                return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
                       std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " in " +
                       std::to_string(work.width()) + "x" + std::to_string(work.height());
            };
            const auto framed = [&] {
                const std::vector<int> at =
                    StandInWindowManager::FrameOnScreen(static_cast<xcb_window_t>(dialog.winId()));
                frame = at.size() == 4 ? QRect(at[0], at[1], at[2], at[3]) : QRect();
                return frame.size() == dialog.size() * scaleFactor + extents;
            };
            ASSERT_TRUE(QTest::qWaitFor(framed)) << "the dialog was not framed: " << geometry();
            EXPECT_TRUE(QTest::qWaitFor([&] { return framed() && work.contains(frame); }))
                << "the dialog leaves the work area: " << geometry();
            // The burn-in editor opens where the user last left it.
            const bool placedByTheUser = shot == QLatin1String("burn-in");
            if (!placedByTheUser) {
                EXPECT_TRUE(CentredOverItsWindow(frame, work, *window)) << geometry();
            }
            int buttons = 0;
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
                bool inAView = false;
                for (QWidget* up = button->parentWidget(); up && up != &dialog; up = up->parentWidget())
                    inAView = inAView || qobject_cast<QAbstractItemView*>(up);
                // A view's own corner button is the view's; a view scrolls to its items.
                if (!button->isVisibleTo(&dialog) || button->window() != &dialog || inAView)
                    continue;
                ++buttons;
                for (QWidget* up = button->parentWidget(); up && up != &dialog; up = up->parentWidget())
                    if (auto* scroll = qobject_cast<QScrollArea*>(up))
                        scroll->ensureWidgetVisible(button, 0, 0);
                QApplication::processEvents();
                const QString named = button->objectName().isEmpty() ? button->text() : button->objectName();
                for (QWidget* up = button->parentWidget(); up; up = up->parentWidget()) {
                    EXPECT_TRUE(up->rect().contains(QRect(button->mapTo(up, QPoint(0, 0)), button->size())))
                        << "the button " << named.toStdString() << " is cut off by " << up->metaObject()->className()
                        << " " << up->objectName().toStdString();
                    if (up == &dialog)
                        break;
                }
                EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                    << "the button " << named.toStdString() << " is off the work area";
                // Inside the frame the display shows, where the window lies in it.
                const QPoint inFrame = button->mapTo(&dialog, QPoint(0, 0)) * scale +
                                       QPoint(StandInWindowManager::kLeft, StandInWindowManager::kTop);
                EXPECT_TRUE(QRect(QPoint(0, 0), frame.size()).contains(QRect(inFrame, button->size() * scale)))
                    << "the button " << named.toStdString() << " lies outside the frame";
            }
            EXPECT_GT(buttons, 0);
            const QImage desktop = screen->grabWindow(0).toImage();
            EXPECT_TRUE(desktop.save(
                QString::fromStdString((shots / (prefix + shot.toStdString() + ".png")).string())));
            // Escape as the display sends it: to the widget with the keyboard focus.
            if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != &dialog) {
                dialog.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            }
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus && focus->window() == &dialog) << "the dialog has not the keyboard focus";
            QTest::keyClick(focus, Qt::Key_Escape);
            if (escapeCloses) {
                EXPECT_FALSE(dialog.isVisible()) << "Escape does not close it";
                return;
            }
            EXPECT_TRUE(dialog.isVisible()) << "Escape closes it";
            // A dialog that keeps to its own keys is left by its Cancel button, where it
            // has one, clicked where the screen shows it.
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
                if (button->isVisible() && button->text() == QStringLiteral("Cancel")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    break;
                }
            }
        };
        const auto on = [&](const char* shot, bool escapeCloses = true) {
            prompts.onShown.push_back([&fits, shot, escapeCloses](QDialog& dialog) {
                fits(dialog, QString::fromLatin1(shot), escapeCloses);
            });
        };
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const auto action = [&](const char* name) {
            QAction* found = window->findChild<QAction*>(QString::fromLatin1(name));
            EXPECT_TRUE(found) << name;
            if (found)
                found->trigger();
            prompts.onShown.clear();
        };
        auto* model = window->findChild<GroupCollectionModel*>();
        auto* table = window->findChild<QTreeView*>(QStringLiteral("groupCollectionView"));
        ASSERT_TRUE(model && table);
        // Escape leaves the scan dialog open (it closes only by Scan, Cancel and the
        // close button); its Cancel leaves it without a scan.
        on("scan-folders", false);
        action("action_Scan_Folders");
        ASSERT_EQ(model->rowCount(), 0);
        // The card scanned, its clip given a transcode row.
        prompts.onShown.push_back([&](QDialog& dialog) { ScanTheFolder(dialog, dir / "media"); });
        action("action_Scan_Folders");
        ASSERT_EQ(model->rowCount(), 1) << prompts.told.join('\n').toStdString();
        const QModelIndex group = model->index(0, model->GetColumnIndex(NAME));
        table->selectionModel()->setCurrentIndex(group,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        action("action_New_Transcode");
        ASSERT_EQ(model->rowCount(group), 2);
        table->selectionModel()->setCurrentIndex(model->index(1, model->GetColumnIndex(NAME), group),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        on("options");
        action("actionTranscodeConfig");
        on("about", false);
        action("actionAbout_Tovaline");
        on("burn-in");
        action("action_Edit_Burn_In");
        on("luts");
        action("action_Edit_LUTs");
        on("xml-batch");
        action("action_Create_XML_batch");
        table->selectionModel()->setCurrentIndex(group,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        on("extract-data");
        action("action_Extract_Data");
        // The dialogs that other dialogs open, each over the main window.
        {
            QStringList types = {QStringLiteral("DPX")};
            FileTypesDlg fileTypes(&types, window);
            on("file-types");
            Prompts().Exec(&fileTypes);
        }
        {
            GroupDetailDlg details(window);
            on("scan-report");
            Prompts().Exec(&details);
        }
        {
            SavePresetDialog save(QStringLiteral("Preset 1"), window);
            on("save-preset");
            Prompts().Exec(&save);
        }
        {
            OverwriteMsgBox overwrite;
            overwrite.setText(QStringLiteral("%1 already exists.").arg(Native(dir / "out" / "S001.mxf")));
            on("overwrite-output");
            Prompts().Exec(&overwrite);
        }
        {
            QString typed = QStringLiteral("01:00:00:00");
            CustomInputDlg input(window, QStringLiteral("TC Start"), QStringLiteral("Timecode:"),
                                 QStringLiteral("[0-9:]{11}"), typed);
            on("text-input");
            Prompts().Exec(&input);
        }
        prompts.onChooser.push_back([&fits](QDialog& dialog) { fits(dialog, QStringLiteral("folder-chooser"), true); });
        prompts.ExistingDirectory(window, QStringLiteral("Choose Directory"), Native(dir), {});
        // The notes of a long run.
        QStringList notes;
        for (int at = 1; at <= 200; ++at)
            notes << QStringLiteral("The sound of \"%1/W%2.wav\" ends at sample frame 48000.")
                         .arg(Native(dir / "media"))
                         .arg(at, 3, 10, QLatin1Char('0'));
        // A dialog the program runs itself, checked once it is the modal window.
        const auto whenModal = [&](const char* shot) {
            QTimer::singleShot(0, window, [&fits, shot] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                ASSERT_TRUE(dialog) << shot;
                fits(*dialog, QString::fromLatin1(shot), true);
                if (dialog->isVisible())
                    dialog->reject();
            });
        };
        whenModal("notes");
        ShowNotes(QMessageBox::Warning, window, QStringLiteral("Transcode"), notes.join('\n'));
        // The boxes and the save chooser the program opens through its prompts.
        {
            QMessageBox quit(QMessageBox::Question, QStringLiteral("Quit"),
                             QStringLiteral("Save project before exiting application?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window);
            on("quit");
            Prompts().Exec(&quit);
        }
        whenModal("no-clips");
        prompts.PromptService::Message(QMessageBox::Information, window, QStringLiteral("Scan Folders"),
                                       QStringLiteral("No clips were found"));
        whenModal("save-ale");
        prompts.PromptService::SaveFileName(window, QStringLiteral("Save ALE File"), Native(dir / "clips.ALE"),
                                            QStringLiteral("ALE Files (*.ALE)"));
        // The column presets' two dialogs, from their bar's buttons.
        for (const auto& [command, shot] : {std::pair{"Add/Remove Columns...", "choose-columns"},
                                            std::pair{"Save Preset...", "save-column-preset"}}) {
            QAction* found = nullptr;
            for (QAction* each : window->findChildren<QAction*>())
                if (each->text() == QLatin1String(command))
                    found = each;
            ASSERT_TRUE(found) << command;
            whenModal(shot);
            found->trigger();
        }
        EXPECT_EQ(checked, QStringList({"scan-folders", "options", "about", "burn-in", "luts", "xml-batch",
                                        "extract-data", "file-types", "scan-report", "save-preset",
                                        "overwrite-output", "text-input", "folder-chooser", "notes", "quit",
                                        "no-clips", "save-ale", "choose-columns", "save-column-preset"}));
    });
    qunsetenv("QT_SCALE_FACTOR");
    unsetenv("TOVALINE_REGISTRY");
    platform::SetRegistryPath({});
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// The window's frame moved to `to` as a window manager moves it when the user
// drags the frame: the frame moves, and the client hears of its new place by the
// synthetic ConfigureNotify the manager sends it.
void DragTheFrameTo(QWidget& widget, const QPoint& to)
{
    xcb_connection_t* connection = xcb_connect(std::getenv("DISPLAY"), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0) << "no connection to the display";
    const auto client = static_cast<xcb_window_t>(widget.winId());
    xcb_window_t frame = client;
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
        if (!tree)
            break;
        const bool atRoot = tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (atRoot)
            break;
        frame = parent;
    }
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, client), nullptr);
    EXPECT_TRUE(frame != client && size) << "the window has no frame";
    if (frame != client && size) {
        const std::uint32_t at[] = {static_cast<std::uint32_t>(to.x()), static_cast<std::uint32_t>(to.y())};
        xcb_configure_window(connection, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        xcb_configure_notify_event_t moved{};
        moved.response_type = XCB_CONFIGURE_NOTIFY;
        moved.event = client;
        moved.window = client;
        moved.above_sibling = XCB_WINDOW_NONE;
        moved.x = static_cast<std::int16_t>(to.x() + static_cast<int>(StandInWindowManager::kLeft));
        moved.y = static_cast<std::int16_t>(to.y() + static_cast<int>(StandInWindowManager::kTop));
        moved.width = size->width;
        moved.height = size->height;
        xcb_send_event(connection, 0, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&moved));
    }
    std::free(size);
    // A reply to a request made after the move shows that the server has it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// The main window made smaller and moved from where it first lay, on the screen
// of the run: the About box (F1) opens over it, as does the Scan Folders dialog
// (Ctrl+F) that was opened and left once before the move and never moved by the
// user, each as the display shows its frame. Scan Folders moved by the user then
// opens where the user left it, to the pixel, after the window moved again.
TEST(ProgramStartOnTheDisplay, DialogsOpenOverTheirWindowAfterItMoved)
{
    const fs::path dir = tovaline_test::MakeTempFolder("gui_moved_window");
    const fs::path shots = TOVALINE_E2E_OUTPUT_DIR;
    fs::create_directories(shots);
    UnderTheWindowManager(dir, [&](const StandInWindowManager& manager, TovalineApp* window, ScriptedPrompts& prompts) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const std::vector<std::uint32_t>& announced = manager.WorkArea();
        const QRect work(static_cast<int>(announced[0]), static_cast<int>(announced[1]),
                         static_cast<int>(announced[2]), static_cast<int>(announced[3]));
        const QSize extents(StandInWindowManager::kLeft + StandInWindowManager::kRight,
                            StandInWindowManager::kTop + StandInWindowManager::kBottom);
        const auto frameOf = [](QWidget& widget) {
            const std::vector<int> at = StandInWindowManager::FrameOnScreen(static_cast<xcb_window_t>(widget.winId()));
            return at.size() == 4 ? QRect(at[0], at[1], at[2], at[3]) : QRect();
        };
        const std::string size = std::to_string(work.width()) + "x" + std::to_string(work.height());
        QStringList seen;
        QPoint movedBy; // how far the user drags Scan Folders; null for not at all
        QPoint leftAt;  // where the user then left its frame on the screen
        // The dialog, once the display frames it, lies over its window (or, with
        // `kept`, where the user left it); it is then left by its
        // Close or Cancel button, clicked, after the user's move when one is given.
        const auto check = [&](const char* shot, bool kept = false) {
            prompts.onShown.push_back([&, shot, kept](QDialog& dialog) {
                SCOPED_TRACE(shot);
                seen << QString::fromLatin1(shot);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                QRect frame;
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    frame = frameOf(dialog);
                    return frame.size() == dialog.size() + extents;
                })) << "the dialog was not framed";
                if (kept) {
                    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOf(dialog).topLeft() == leftAt; }))
                        << "the dialog moved by the user lies at " << frameOf(dialog).x() << "," << frameOf(dialog).y()
                        << ", it was left at " << leftAt.x() << "," << leftAt.y();
                } else {
                    EXPECT_TRUE(CentredOverItsWindow(frame, work, *window));
                }
                EXPECT_TRUE(dialog.screen()->grabWindow(0).toImage().save(QString::fromStdString(
                    (shots / ("moved-window-" + size + "-" + std::string(shot) + ".png")).string())));
                if (!movedBy.isNull()) {
                    // Dragged again while the program's own placing of the dialog, late
                    // on a loaded display, puts it back.
                    const QPoint to = frame.topLeft() + movedBy;
                    EXPECT_TRUE(QTest::qWaitFor([&] {
                        if (frameOf(dialog).topLeft() != to)
                            DragTheFrameTo(dialog, to);
                        return frameOf(dialog).topLeft() == to &&
                               dialog.geometry().topLeft() ==
                                   to + QPoint(StandInWindowManager::kLeft, StandInWindowManager::kTop);
                    }))
                        << "the dialog was not moved to " << to.x() << "," << to.y() << ": it lies at "
                        << frameOf(dialog).x() << "," << frameOf(dialog).y();
                    leftAt = frameOf(dialog).topLeft();
                    movedBy = QPoint();
                }
                for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                    if (button->isVisible() &&
                        (button->text() == QStringLiteral("Cancel") || button->text() == QStringLiteral("Close"))) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        break;
                    }
                EXPECT_FALSE(dialog.isVisible()) << "the dialog has no Close or Cancel";
            });
        };
        // A command's shortcut as the keyboard sends it, to the focus in the active window.
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : window, key, modifiers);
            prompts.onShown.clear();
        };
        // The window as it came, then smaller, its frame's centre moved to the
        // place given as parts of the work area's width and height.
        const auto moveTo = [&](double across, double down) {
            window->showNormal();
            window->resize(work.width() * 52 / 100, work.height() * 6 / 10);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(*window).size() == window->size() + extents; }));
            const QRect frame = frameOf(*window);
            // The window keeps its least size; its frame stays inside the work area.
            const QPoint to(std::clamp(work.left() + static_cast<int>(work.width() * across) - frame.width() / 2,
                                       work.left(), std::max(work.left(), work.right() + 1 - frame.width())),
                            std::clamp(work.top() + static_cast<int>(work.height() * down) - frame.height() / 2,
                                       work.top(), std::max(work.top(), work.bottom() + 1 - frame.height())));
            window->move(to);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(*window).topLeft() == to; }))
                << "the window was not moved to " << to.x() << "," << to.y();
        };
        check("scan-folders-before");
        press(Qt::Key_F, Qt::ControlModifier);
        moveTo(0.72, 0.5);
        ASSERT_GT(frameOf(*window).center().x() - work.center().x(), work.width() / 8)
            << "the window still lies over the screen's centre";
        check("about");
        press(Qt::Key_F1, Qt::NoModifier);
        check("scan-folders-after");
        movedBy = QPoint(-work.width() / 10, 0);
        press(Qt::Key_F, Qt::ControlModifier);
        moveTo(0.45, 0.5);
        check("scan-folders-moved-by-the-user", true);
        press(Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(seen, QStringList({"scan-folders-before", "about", "scan-folders-after",
                                     "scan-folders-moved-by-the-user"}));
    });
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// A card whose folder lists its frames out of name order, scanned with "Show
// scanned information" on: the Scan Details box shows its rows in the order its
// header's arrow shows, as the screen's pixels show the table, and saves them in
// that order; scanned again, a click on the header turns the arrow and the rows,
// and the file saved then, alike.
TEST(ProgramStartOnTheDisplay, TheScanDetailsRowsLieAsTheirHeadersArrowShows)
{
    const fs::path dir = tovaline_test::MakeTempFolder("gui_scan_details");
    const fs::path shots = TOVALINE_E2E_OUTPUT_DIR;
    fs::create_directories(shots);
    // The frames made in order, then laid into the card's folder out of it.
    fs::create_directories(dir / "made");
    fs::create_directories(dir / "media/C01");
    const std::string ffmpeg = "ffmpeg -v error -f lavfi -i testsrc2=size=64x36:rate=24 -frames:v 6 "
                               "-pix_fmt rgb24 -start_number 500 '" + (dir / "made/C01.%07d.dpx").string() + "' 2>&1";
    ASSERT_EQ(std::system(ffmpeg.c_str()), 0) << ffmpeg;
    for (const int frame : {500, 503, 505, 504, 502, 501}) {
        const std::string name = "C01.0000" + std::to_string(frame) + ".dpx";
        fs::copy_file(dir / "made" / name, dir / "media/C01" / name);
    }
    QStringList listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "media/C01"))
        listed << QString::fromStdString(entry.path().filename().string());
    ASSERT_FALSE(std::is_sorted(listed.begin(), listed.end()))
        << "the folder lists its frames in name order, which the case needs out of it";
    UnderTheWindowManager(dir, [&](const StandInWindowManager&, TovalineApp* window, ScriptedPrompts& prompts) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        prompts.onShown.push_back([&](QDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("advancedPushButton")), Qt::LeftButton);
            auto* show = dialog.findChild<QCheckBox*>(QStringLiteral("dumpCheckBox"));
            ASSERT_TRUE(show && show->isVisible());
            EXPECT_EQ(show->text(), QStringLiteral("Show scanned information"));
            QTest::mouseClick(show, Qt::LeftButton);
            ASSERT_TRUE(show->isChecked());
            ScanTheFolder(dialog, dir / "media/C01");
        });
        // The box's rows as the screen shows them, and as its saved file holds them.
        std::vector<QStringList> onScreen;
        std::vector<Qt::SortOrder> arrows;
        QStringList saved;
        const auto readTheBox = [&](QDialog& dialog) {
            auto* table = dialog.findChild<QTableView*>(QStringLiteral("detailTableView"));
            ASSERT_TRUE(table);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            const QHeaderView* header = table->horizontalHeader();
            ASSERT_TRUE(header->isSortIndicatorShown()) << "the header shows no arrow";
            EXPECT_EQ(header->sortIndicatorSection(), 0);
            EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File path"));
            arrows.push_back(header->sortIndicatorOrder());
            // Top to bottom, each row where the view lays it out.
            QStringList rows;
            for (int y = 0; y < table->viewport()->height(); ++y) {
                const QModelIndex at = table->indexAt(QPoint(4, y));
                if (at.isValid() && (rows.isEmpty() || rows.back() != at.siblingAtColumn(0).data().toString()))
                    rows << at.siblingAtColumn(0).data().toString();
            }
            EXPECT_EQ(rows.size(), 6) << "the box does not show the six frames at once";
            onScreen.push_back(rows);
            // The screen shows what the view draws.
            QWidget* viewport = table->viewport();
            const QImage drawn = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QImage seen;
            const bool same = QTest::qWaitFor([&] {
                const QPoint at = viewport->mapTo(&dialog, QPoint(0, 0));
                seen = dialog.screen()
                           ->grabWindow(dialog.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
                return seen == drawn;
            });
            EXPECT_TRUE(same) << "the screen does not show the rows as the view draws them";
            EXPECT_TRUE(seen.save(QString::fromStdString(
                (shots / ("scan-details-" + std::to_string(onScreen.size()) + ".png")).string())));
        };
        const auto saveTheBox = [&](QDialog& dialog, const char* file) {
            prompts.paths = {Native(dir / file)};
            auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("detailButtonBox"));
            ASSERT_TRUE(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
            const std::string text = ReadAll(dir / file);
            QStringList firsts;
            for (const QString& line : QString::fromStdString(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                firsts << line.section(QLatin1Char(','), 0, 0);
            saved << firsts.join(QLatin1Char('\n'));
        };
        prompts.onShown.push_back([&](QDialog& dialog) {
            readTheBox(dialog);
            saveTheBox(dialog, "details.csv");
        });
        window->findChild<QAction*>(QStringLiteral("action_Scan_Folders"))->trigger();
        prompts.onShown.clear();
        // Scanned again, the option kept and the project's groups replaced: the
        // header clicked where the screen shows it turns the arrow.
        prompts.answers = {QMessageBox::Yes};
        prompts.onShown.push_back([&](QDialog& dialog) {
            auto* show = dialog.findChild<QCheckBox*>(QStringLiteral("dumpCheckBox"));
            ASSERT_TRUE(show && show->isChecked());
            ScanTheFolder(dialog, dir / "media/C01");
        });
        prompts.onShown.push_back([&](QDialog& dialog) {
            readTheBox(dialog);
            // The header clicked where the screen shows it turns the arrow.
            auto* table = dialog.findChild<QTableView*>(QStringLiteral("detailTableView"));
            ASSERT_TRUE(table);
            QHeaderView* header = table->horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                                     header->height() / 2));
            readTheBox(dialog);
            saveTheBox(dialog, "turned.csv");
        });
        window->findChild<QAction*>(QStringLiteral("action_Scan_Folders"))->trigger();
        prompts.onShown.clear();
        ASSERT_EQ(onScreen.size(), 3u) << "the Scan Details box was not shown twice: "
                                       << (prompts.told + prompts.asked).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(arrows[0], arrows[1]) << "a new box does not show the arrow the first did";
        EXPECT_NE(arrows[1], arrows[2]) << "the click did not turn the arrow";
        // The rows in the order of the arrow's column and direction; the first frame at its end.
        const auto ordered = [&](std::size_t shown) {
            QStringList rows = onScreen[shown];
            std::sort(rows.begin(), rows.end());
            if (arrows[shown] == Qt::DescendingOrder)
                std::reverse(rows.begin(), rows.end());
            return rows;
        };
        for (std::size_t shown = 0; shown < onScreen.size(); ++shown) {
            SCOPED_TRACE(arrows[shown] == Qt::AscendingOrder ? "ascending" : "descending");
            const QStringList rows = ordered(shown);
            EXPECT_EQ(onScreen[shown].join('\n').toStdString(), rows.join('\n').toStdString()) << "on the screen";
            ASSERT_EQ(rows.size(), 6);
            EXPECT_TRUE(rows[arrows[shown] == Qt::AscendingOrder ? 0 : 5].endsWith("C01.0000500.dpx"))
                << rows.join('\n').toStdString();
        }
        ASSERT_EQ(saved.size(), 2);
        EXPECT_EQ(saved[0].toStdString(), ordered(0).join(QLatin1Char('\n')).toStdString()) << "in the saved file";
        EXPECT_EQ(saved[1].toStdString(), ordered(2).join(QLatin1Char('\n')).toStdString())
            << "in the file saved after the click";
    });
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// The prompts of the other tests, except that the save chooser is the program's own
// dialog, shown over the parent the program gives it: onChooser acts on it once it
// is the modal window, and it is then cancelled.
class ShownSaveChooser : public ScriptedPrompts {
public:
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                         const QString& filter) override
    {
        chooserCalls << caption;
        DialogScript script;
        if (!onChooser.empty()) {
            script = onChooser.front();
            onChooser.pop_front();
        }
        QTimer::singleShot(0, qApp, [script] {
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(chooser) << "the save chooser is not shown";
            if (script)
                script(*chooser);
            if (chooser->isVisible())
                chooser->reject();
        });
        (void)PromptService::SaveFileName(parent, caption, file, filter);
        return QString();
    }
};

// Cuts the display's one screen into two monitors side by side, each half of it, as
// RandR lays out a desktop of two: the X libraries then give each as a screen of its
// own. Returns the right one, or an empty rectangle where the server refused.
QRect CutTheScreenIntoTwoMonitors()
{
    xcb_connection_t* connection = xcb_connect(std::getenv("DISPLAY"), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return QRect();
    }
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const int width = root->width_in_pixels, height = root->height_in_pixels;
    const int millimetresWide = root->width_in_millimeters, millimetresHigh = root->height_in_millimeters;
    xcb_disconnect(connection);
    const int half = width / 2;
    const auto monitor = [&](const char* name, int left, const char* output) {
        const std::string command = "xrandr --setmonitor " + std::string(name) + " " + std::to_string(half) + "/" +
                                    std::to_string(millimetresWide / 2) + "x" + std::to_string(height) + "/" +
                                    std::to_string(millimetresHigh) + "+" + std::to_string(left) + "+0 " + output;
        const int status = std::system(command.c_str());
        EXPECT_EQ(status, 0) << command;
        return status == 0;
    };
    // The first takes the server's one output; the second is a monitor of no output.
    if (!monitor("Left", 0, "screen") || !monitor("Right", half, "none"))
        return QRect();
    return QRect(half, 0, width - half, height);
}

// The pointer over the window, as a user's is over the window they work in: the
// display's focus, left to follow the pointer when a dialog closes, comes back to it.
void PointerOver(QWidget& window)
{
    const QPoint centre = window.frameGeometry().center();
    QCursor::setPos(window.screen(), centre);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == centre; })) << "the pointer did not move";
}

// The displays the placement of questions and editors is tried on.
struct Monitors {
    const char* name;
    bool twoSideBySide; // the screen cut into two monitors, the window on the right one
};

class ProgramStartOnTheMonitors : public ::testing::TestWithParam<Monitors> {};

// The main window made smaller and moved to the right of its screen (or of the right
// monitor of two): the questions the program asks over it ("Delete transcodes?" for
// three rows, "Overwrite Output?" for a run onto an output that is there), the
// Scan Folders dialog, the chooser of Scan Details' Save To File and the Burn-In
// Editor, never placed by the user, open centred over it on its monitor, as the
// display frames them; each is answered by Cancel, and the rows and the output stay.
TEST_P(ProgramStartOnTheMonitors, QuestionsChoosersAndEditorsOpenOverTheirMovedWindow)
{
    const Monitors& monitors = GetParam();
    const fs::path dir = tovaline_test::MakeTempFolder("gui_questions_over_the_window");
    ASSERT_TRUE(MakeSmallCard(dir));
    fs::create_directories(dir / "out");
    QRect right;
    if (monitors.twoSideBySide) {
        WaitForTheDisplay();
        right = CutTheScreenIntoTwoMonitors();
        ASSERT_FALSE(right.isEmpty()) << "the display was not cut into two monitors";
    }
    UnderTheWindowManager(dir, [&](const StandInWindowManager& manager, TovalineApp* window, ScriptedPrompts& outer) {
        // The outer prompts answer again once the case has ended, the window's close among them.
        const struct Back {
            ScriptedPrompts* prompts;
            ~Back() { SetPrompts(prompts); }
        } back{&outer};
        ShownSaveChooser prompts;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const std::vector<std::uint32_t>& announced = manager.WorkArea();
        QRect work(static_cast<int>(announced[0]), static_cast<int>(announced[1]), static_cast<int>(announced[2]),
                   static_cast<int>(announced[3]));
        if (monitors.twoSideBySide) {
            const QList<QScreen*> screens = QGuiApplication::screens();
            ASSERT_EQ(screens.size(), 2) << "the program does not see the two monitors as screens";
            QScreen* onTheRight = QGuiApplication::screenAt(right.center());
            ASSERT_TRUE(onTheRight && onTheRight->geometry() == right);
            // The window goes onto the right monitor, whose part of the work area is its own.
            work &= right;
        }
        const QSize extents(StandInWindowManager::kLeft + StandInWindowManager::kRight,
                            StandInWindowManager::kTop + StandInWindowManager::kBottom);
        const auto frameOf = [](QWidget& widget) {
            const std::vector<int> at = StandInWindowManager::FrameOnScreen(static_cast<xcb_window_t>(widget.winId()));
            return at.size() == 4 ? QRect(at[0], at[1], at[2], at[3]) : QRect();
        };
        window->showNormal();
        window->resize(work.width() * 52 / 100, work.height() * 6 / 10);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(*window).size() == window->size() + extents; }));
        const QRect first = frameOf(*window);
        const QPoint to(std::max(work.left(), work.right() + 1 - first.width() - work.width() / 20),
                        work.top() + (work.height() - first.height()) / 3);
        window->move(to);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(*window).topLeft() == to; }))
            << "the window was not moved to " << to.x() << "," << to.y();
        ASSERT_GT(frameOf(*window).center().x() - work.center().x(), work.width() / 8)
            << "the window still lies over the screen's centre";
        if (monitors.twoSideBySide) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->screen() == QGuiApplication::screenAt(right.center()); }))
                << "the program does not have the window on the right monitor";
            PointerOver(*window);
        }
        QStringList seen;
        const auto placed = [&](QDialog& dialog, const char* shot) {
            SCOPED_TRACE(shot);
            seen << QString::fromLatin1(shot);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QRect frame;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                frame = frameOf(dialog);
                return frame.size() == dialog.size() + extents;
            })) << "the dialog was not framed";
            EXPECT_TRUE(CentredOverItsWindow(frame, work, *window));
            EXPECT_TRUE(dialog.screen()->grabWindow(0).toImage().save(QString::fromStdString(
                (fs::path(TOVALINE_E2E_OUTPUT_DIR) /
                 ("over-the-moved-window-" + std::string(monitors.name) + "-" + std::string(shot) + ".png"))
                    .string())));
        };
        const auto action = [&](const char* name) {
            QAction* found = window->findChild<QAction*>(QString::fromLatin1(name));
            ASSERT_TRUE(found && found->isEnabled()) << name;
            found->trigger();
        };
        // Scanned with "Show scanned information": Scan Details opens, and its Save chooses a file.
        prompts.onShown.push_back([&](QDialog& dialog) {
            placed(dialog, "scan-folders");
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("advancedPushButton")), Qt::LeftButton);
            auto* show = dialog.findChild<QCheckBox*>(QStringLiteral("dumpCheckBox"));
            ASSERT_TRUE(show && show->isVisible());
            QTest::mouseClick(show, Qt::LeftButton);
            ScanTheFolder(dialog, dir / "media");
        });
        prompts.onShown.push_back([&](QDialog& dialog) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            prompts.onChooser.push_back([&](QDialog& chooser) { placed(chooser, "save-to-file"); });
            auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("detailButtonBox"));
            ASSERT_TRUE(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        });
        action("action_Scan_Folders");
        prompts.onShown.clear();
        auto* model = window->findChild<GroupCollectionModel*>();
        auto* table = window->findChild<QTreeView*>(QStringLiteral("groupCollectionView"));
        ASSERT_TRUE(model && table);
        ASSERT_EQ(model->rowCount(), 1) << prompts.told.join('\n').toStdString();
        const QModelIndex group = model->index(0, model->GetColumnIndex(NAME));
        QList<QPersistentModelIndex> rows;
        for (int made = 0; made < 3; ++made) {
            table->selectionModel()->setCurrentIndex(group,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            action("action_New_Transcode");
            rows << QPersistentModelIndex(
                model->index(model->rowCount(group) - 1, model->GetColumnIndex(NAME), group));
            ASSERT_TRUE(model->ItemOf(rows.back()) && model->ItemOf(rows.back())->GetType() == TRANSCODE_ITEM);
            // Refused as no change where the row has the folder already.
            (void)model->setData(rows.back().sibling(rows.back().row(), model->GetColumnIndex(FOLDER)),
                                 Native(dir / "out"), Qt::EditRole);
        }
        table->selectionModel()->clearSelection();
        for (const QPersistentModelIndex& row : rows)
            table->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->setCurrentIndex(rows.back(), QItemSelectionModel::NoUpdate);
        // Delete as the keyboard gives it, to the table.
        prompts.onShown.push_back([&](QDialog& dialog) {
            placed(dialog, "delete-transcodes");
            dialog.reject();
        });
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete);
        prompts.onShown.clear();
        for (const QPersistentModelIndex& row : rows)
            EXPECT_TRUE(row.isValid()) << "Cancel deleted a row";
        // The Burn-In Editor by its shortcut.
        table->selectionModel()->setCurrentIndex(rows[0],
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        prompts.onShown.push_back([&](QDialog& dialog) {
            placed(dialog, "burn-in-editor");
            dialog.reject();
        });
        ASSERT_TRUE(window->findChild<QAction*>(QStringLiteral("action_Edit_Burn_In"))->isEnabled());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        table->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::ControlModifier);
        prompts.onShown.clear();
        // One row run onto the output that is there.
        std::wstring path;
        model->ItemOf(rows[0])->GetTranscodePtr()->GetOutputPath(path);
        const fs::path output = platform::ToUtf8(path);
        ASSERT_EQ(output.parent_path(), dir / "out") << output;
        std::ofstream(output) << "kept";
        table->selectionModel()->setCurrentIndex(rows[0],
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        prompts.onShown.push_back([&](QDialog& dialog) {
            placed(dialog, "overwrite-output");
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                if (button->isVisible() && button->text() == QStringLiteral("Cancel")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    break;
                }
        });
        action("actionTranscode");
        prompts.onShown.clear();
        EXPECT_EQ(ReadAll(output), "kept");
        EXPECT_EQ(seen.join(", ").toStdString(),
                  "scan-folders, save-to-file, delete-transcodes, burn-in-editor, overwrite-output");
    });
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// Scan Folders dragged by the user away from its window (on two monitors, from the
// window's on the right onto the left one), then closed: opened again and again,
// with nothing moved, its frame lies where the user left it, to the pixel, each
// time. A place that no screen holds any more (the store's, as a screen taken away
// leaves it) gives way to the dialog's place over its window.
TEST_P(ProgramStartOnTheMonitors, ScanFoldersReopensWhereTheUserLeftIt)
{
    const Monitors& monitors = GetParam();
    const fs::path dir = tovaline_test::MakeTempFolder("gui_scan_folders_left");
    QRect right;
    if (monitors.twoSideBySide) {
        WaitForTheDisplay();
        right = CutTheScreenIntoTwoMonitors();
        ASSERT_FALSE(right.isEmpty()) << "the display was not cut into two monitors";
    }
    UnderTheWindowManager(dir, [&](const StandInWindowManager& manager, TovalineApp* window, ScriptedPrompts& prompts) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const std::vector<std::uint32_t>& announced = manager.WorkArea();
        QRect work(static_cast<int>(announced[0]), static_cast<int>(announced[1]), static_cast<int>(announced[2]),
                   static_cast<int>(announced[3]));
        const QSize extents(StandInWindowManager::kLeft + StandInWindowManager::kRight,
                            StandInWindowManager::kTop + StandInWindowManager::kBottom);
        const auto frameOf = [](QWidget& widget) {
            const std::vector<int> at = StandInWindowManager::FrameOnScreen(static_cast<xcb_window_t>(widget.winId()));
            return at.size() == 4 ? QRect(at[0], at[1], at[2], at[3]) : QRect();
        };
        if (monitors.twoSideBySide) {
            ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the program does not see the two monitors as screens";
            // The window, made smaller, on the right monitor, whose part of the work area is its own.
            work &= right;
            window->showNormal();
            window->resize(work.width() * 52 / 100, work.height() * 6 / 10);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(*window).size() == window->size() + extents; }));
            const QPoint to = work.topLeft() + QPoint(work.width() / 4, work.height() / 5);
            window->move(to);
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return frameOf(*window).topLeft() == to &&
                       window->screen() == QGuiApplication::screenAt(right.center());
            })) << "the window was not moved onto the right monitor";
            PointerOver(*window);
        }
        QList<QPoint> lay;
        QPoint left; // where the user leaves it
        const auto open = [&](const std::function<void(QDialog&, const QRect&)>& act) {
            prompts.onShown.push_back([&, act](QDialog& dialog) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                QRect frame;
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    frame = frameOf(dialog);
                    return frame.size() == dialog.size() + extents;
                })) << "the dialog was not framed";
                // The program hears of its frame after the display has it, late on a loaded machine
                // (seconds, in a sanitized build beside other tests).
                EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.frameGeometry() == frameOf(dialog); }, 30000))
                    << "the program does not know the dialog's frame";
                lay << frame.topLeft();
                act(dialog, frame);
                for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                    if (button->isVisible() && button->text() == QStringLiteral("Cancel")) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        break;
                    }
                EXPECT_FALSE(dialog.isVisible()) << "the dialog has no Cancel";
            });
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : window, Qt::Key_F, Qt::ControlModifier);
            prompts.onShown.clear();
        };
        // Dragged by the user a fifth of the screen to the left and a little down, or
        // onto the left monitor, wholly.
        open([&](QDialog& dialog, const QRect& frame) {
            left = monitors.twoSideBySide
                       ? QPoint(right.left() - frame.width() - right.width() / 20, frame.top() + work.height() / 20)
                       : frame.topLeft() + QPoint(-work.width() / 5, work.height() / 20);
            EXPECT_TRUE(QTest::qWaitFor([&] {
                if (frameOf(dialog).topLeft() != left)
                    DragTheFrameTo(dialog, left);
                return frameOf(dialog).topLeft() == left &&
                       dialog.geometry().topLeft() ==
                           left + QPoint(StandInWindowManager::kLeft, StandInWindowManager::kTop);
            })) << "the dialog was not moved to " << left.x() << "," << left.y();
        });
        ASSERT_EQ(lay.size(), 1);
        for (int again = 0; again < 3; ++again)
            open([](QDialog&, const QRect&) {});
        ASSERT_EQ(lay.size(), 4);
        for (int opening = 1; opening < 4; ++opening)
            EXPECT_EQ(lay[opening], left) << "opening " << opening + 1 << " lies at " << lay[opening].x() << ","
                                          << lay[opening].y() << ", left at " << left.x() << "," << left.y();
        // A place beyond every screen's edge: over the window.
        const QRect kept =
            AppSettings::Read(QStringLiteral("ScanFoldersDialog"), QStringLiteral("dlgPosition")).toRect();
        AppSettings::Write(QStringLiteral("ScanFoldersDialog"), QStringLiteral("dlgPosition"),
                           kept.translated(4 * work.width(), 0));
        open([&](QDialog&, const QRect& frame) { EXPECT_TRUE(CentredOverItsWindow(frame, work, *window)); });
        EXPECT_EQ(lay.size(), 5);
    });
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ignored);
}

// Each row runs on a display of its own (the program's build gives each its filter).
INSTANTIATE_TEST_SUITE_P(Displays, ProgramStartOnTheMonitors,
                         ::testing::Values(Monitors{"OneScreen", false}, Monitors{"TwoMonitors", true}),
                         [](const ::testing::TestParamInfo<Monitors>& row) { return std::string(row.param.name); });

TEST(ProgramStartOnTheDisplay, AtTwiceTheScaleEveryDialogFitsTheScreenAndEscapeClosesIt)
{
    EveryDialogLiesOverItsWindowAndEscapeClosesIt("gui_twice_the_scale", 2);
}

TEST(ProgramStartOnTheDisplay, EveryDialogLiesCentredOverItsWindowInsideTheWorkArea)
{
    EveryDialogLiesOverItsWindowAndEscapeClosesIt("gui_dialogs_centred", 1);
}

} // namespace
