// One job, one result, as a user works it in the program on a real display
// (Xvfb in CI): DPX cards made by FFmpeg and OpenImageIO at 24 and 50 fps (the
// second with its timecode in the headers), a WAV made by sox and a BWF made by
// FFmpeg. Transcode rows are made with New Transcode and only then given a preset
// of another rate; a group gets its LUT after its transcode row exists, by each
// road the program has (its cell, the detail pane, several groups at once, the
// LUT editor), and the row keeps its own: its preview, as drawn and on the
// screen, shows what its output holds. Each row is written as a batch file that
// the console program runs, and then transcoded by the program itself: ffprobe
// reads the same frames, timecode and reel from both outputs, and their first
// pictures agree. The lengths the detail pane and
// the ALE give count the preset's frames, for sound clips too; the finished sound
// transcodes reopen finished and read-only, and a run that would replace their
// files asks first; a broadcast wave's row given a 23.976 preset starts, in the
// program and the console alike, at its sound's own time at that rate. The
// groups table is worked with the keys alone. A command given while an editor
// holds a value its cell refuses, or cannot take, tells so before any run, and
// one given over any open editor acts on the rows selected when it was given; a run's
// wait is cancelled from the keyboard, and a run that fails says why. At the end
// the project is scanned again through the dialog, with another folder and
// without the first, and the window is closed during a run.
#include "gui_code_writes.h"
#include "scratch_session.h"
#include "scripted_prompts.h"

#include "collection/collection_columns.h"
#include "collection/group_collection_model.h"
#include "collection/transcode_run.h"
#include "common/app_utils.h"
#include "common/folder_model.h"
#include "groupstable/collection_detail_view.h"
#include "groupstable/groups_table_wdgt.h"
#include "presets/output_preset_table_model.h"
#include "preview/frame_view.h"
#include "preview/preview_wdgt.h"
#include "scan/scan_progress.h"
#include "shell/tovaline_app.h"

#include <tovaline_testing/temp_folder.h>

#include <platform/registry.h>
#include <platform/text.h>
#include <quaymark/library.h>
#include <quaymark/output_preset.h>
#include <quaymark/transcode_item.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QPainter>
#include <QPalette>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Under the write recorder, the run's writes by name of the GUI's code are judged as it ends.
const auto* const kJudgedGuiWrites = ::testing::AddGlobalTestEnvironment(new gui_test::JudgedGuiWrites);

constexpr int kFrames = 6;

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

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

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

// The file's bytes, read in blocks: the outputs compared whole run to megabytes.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The PSNR of two packed 8-bit pictures of one size; 0 when the sizes differ.
double PSNR(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = static_cast<double>(a[i]) - b[i];
        squares += difference * difference;
    }
    const double mean = squares / static_cast<double>(a.size());
    return mean == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

// The first picture of a file as FFmpeg decodes it, as packed RGB of the output raster.
std::vector<unsigned char> FirstPicture(const fs::path& file)
{
    return Bytes("ffmpeg -v error -i '" + file.string() +
                 "' -frames:v 1 -vf scale=1280:720:flags=bilinear -f rawvideo -pix_fmt rgb24 -");
}

// The mean colours of 16 × 9 blocks of a packed RGB picture of the size, as 8-bit values.
std::vector<unsigned char> BlockMeans(const std::vector<unsigned char>& rgb, const QSize& size)
{
    constexpr int kAcross = 16;
    constexpr int kDown = 9;
    const int width = size.width();
    const int height = size.height();
    if (width < kAcross || height < kDown || rgb.size() != static_cast<std::size_t>(width) * height * 3)
        return {};
    std::vector<double> sums(kAcross * kDown * 3, 0.0);
    std::vector<int> counts(kAcross * kDown, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int block = (y * kDown / height) * kAcross + x * kAcross / width;
            ++counts[block];
            for (int channel = 0; channel < 3; ++channel)
                sums[block * 3 + channel] += rgb[(static_cast<std::size_t>(y) * width + x) * 3 + channel];
        }
    std::vector<unsigned char> means(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i)
        means[i] = static_cast<unsigned char>(std::lround(sums[i] / counts[i / 3]));
    return means;
}

std::vector<unsigned char> RGBOf(const QImage& picture)
{
    std::vector<unsigned char> rgb;
    const QImage packed = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < packed.height(); ++y)
        rgb.insert(rgb.end(), packed.constScanLine(y), packed.constScanLine(y) + packed.width() * 3);
    return rgb;
}

// What ffprobe reads of an MXF picture file: frames, timecode and reel.
struct Probe {
    std::string frames;
    std::string timecode;
    std::string reel;
};

// The first timecode ffprobe reads of a file: a stream's, in the streams' order, else its format's.
std::string TimecodeOf(const fs::path& file)
{
    const std::string timecodes = Output("ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode "
                                         "-of default=nw=1:nk=1 '" +
                                         file.string() + "'");
    return Trimmed(timecodes.substr(0, timecodes.find('\n')));
}

// ffprobe's lines of the file for its arguments, each with the section it stands in
// ("[PACKET]", "[STREAM]", "[FORMAT]") and that section's place among those of its kind;
// a stream's side data is a section inside its own. The lines are taken as they stand, a
// name's bytes too.
struct ProbedLine {
    std::string section;
    int place = 0;
    std::string key;
    std::string value;
};

std::vector<ProbedLine> ProbedLines(const std::string& arguments, const fs::path& file)
{
    std::istringstream read(Output("ffprobe -v error " + arguments + " '" + file.string() + "'"));
    std::vector<ProbedLine> lines;
    std::map<std::string, int> seen;
    std::string section;
    for (std::string line; std::getline(read, line);) {
        line = Trimmed(line);
        if (line == "[PACKET]" || line == "[STREAM]" || line == "[FORMAT]") {
            section = line;
            ++seen[section];
            continue;
        }
        if (line == "[/PACKET]" || line == "[/STREAM]" || line == "[/FORMAT]") {
            section.clear();
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!section.empty() && equals != std::string::npos)
            lines.push_back({section, seen[section], line.substr(0, equals), line.substr(equals + 1)});
    }
    return lines;
}

// The timecode TimecodeOf reads, of the lines of a reading that asked for the streams' and the format's.
std::string FirstTimecode(const std::vector<ProbedLine>& lines)
{
    for (const char* section : {"[STREAM]", "[FORMAT]"})
        for (const ProbedLine& line : lines)
            if (line.section == section && line.key == "TAG:timecode")
                return line.value;
    return std::string();
}

// One reading of the file: its first picture stream's frames, as decoded, and reel, and the
// timecode TimecodeOf reads.
Probe ProbeOf(const fs::path& file)
{
    const std::vector<ProbedLine> lines = ProbedLines(
        "-count_frames -show_entries stream=codec_type,nb_read_frames:stream_tags=timecode,reel_name:"
        "format_tags=timecode",
        file);
    Probe probe;
    probe.timecode = FirstTimecode(lines);
    int pictures = 0; // the place of the first picture stream
    for (const ProbedLine& line : lines)
        if (!pictures && line.section == "[STREAM]" && line.key == "codec_type" && line.value == "video")
            pictures = line.place;
    for (const ProbedLine& line : lines)
        if (pictures && line.section == "[STREAM]" && line.place == pictures) {
            if (line.key == "nb_read_frames")
                probe.frames = line.value;
            else if (line.key == "TAG:reel_name")
                probe.reel = line.value;
        }
    return probe;
}

// The essence of every stream, as the file holds it, packet by packet (each one's stream
// and MD5), and the timecode TimecodeOf reads, in one reading.
struct Essence {
    std::vector<std::string> packets;
    std::string timecode;
};

Essence EssenceOf(const fs::path& file)
{
    const std::vector<ProbedLine> lines = ProbedLines(
        "-show_data_hash MD5 -show_entries packet=stream_index,data_hash:stream_tags=timecode:format_tags=timecode",
        file);
    Essence essence;
    essence.timecode = FirstTimecode(lines);
    for (const ProbedLine& line : lines)
        if (line.section == "[PACKET]")
            essence.packets.push_back(line.key + "=" + line.value);
    return essence;
}

// The cells of the ALE file's data rows, by clip name.
std::map<std::string, std::vector<std::string>> ALERows(const fs::path& file)
{
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(ReadAll(file));
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        if (line == "Data") {
            data = true;
            continue;
        }
        if (!data || line.empty())
            continue;
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            cells.push_back(line.substr(from, tab - from));
        cells.push_back(line.substr(from));
        rows[cells[0]] = cells;
    }
    return rows;
}

QString Native(const fs::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdString(path.string()));
}

// Message boxes and questions opened as the program opens them, each answered by
// a click on its button once the box takes clicks: a box that stays without input
// (under a wait, say) is never answered, and the step's watchdog ends the test.
// What each said, and whether a wait was going on when it opened, is kept.
class BoxedPrompts : public ScriptedPrompts {
public:
    QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton) override
    {
        asked << title + QStringLiteral("|") + text;
        const QMessageBox::StandardButton answer = answers.empty() ? QMessageBox::Cancel : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return Show(QMessageBox::Question, parent, title, text, buttons, answer);
    }
    QMessageBox::StandardButton Message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons) override
    {
        told << title + QStringLiteral("|") + text;
        return Show(icon, parent, title, text, buttons, QMessageBox::Ok);
    }
    QStringList underAWait; // the boxes that opened while a wait went on

private:
    QMessageBox::StandardButton Show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton answer)
    {
        if (ScanProgress::Running())
            underAWait << title + QStringLiteral("|") + text;
        QMessageBox box(icon, title, text, buttons, parent);
        QTimer clicks;
        clicks.setInterval(100);
        QObject::connect(&clicks, &QTimer::timeout, &box, [&box, answer] {
            QAbstractButton* button = box.button(answer);
            if (box.isVisible() && button && button->isVisible())
                QTest::mouseClick(button, Qt::LeftButton);
        });
        clicks.start();
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
};

// A transcode's progress whose worker takes half a second over each frame it
// reports, unless cancelled: a run long enough to be cancelled or closed over.
class SlowProgress : public ScanProgress {
public:
    using ScanProgress::ScanProgress;
    void SetPosition(int position) override
    {
        ScanProgress::SetPosition(position);
        for (int wait = 0; wait < 10 && !IsCancelled(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

// A transcode's progress whose worker holds at its first frame until the test
// lets it go (or the run is cancelled): a run that cannot end before what the
// test waits for has happened, however slow the machine.
class HeldProgress : public ScanProgress {
public:
    HeldProgress(QWidget* parent, const QString& titleSuffix, std::shared_ptr<std::atomic<bool>> released)
        : ScanProgress(parent, titleSuffix), m_released(std::move(released))
    {
    }
    void SetPosition(int position) override
    {
        ScanProgress::SetPosition(position);
        // Looks again now and then: neither the release nor a cancel calls here.
        while (!*m_released && !IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private:
    std::shared_ptr<std::atomic<bool>> m_released;
};

// Ends a step whose run does not end: after the time, a failure that names the
// step, then every open box hidden and the wait cancelled, so that the test goes
// on. A run that hangs fails the test rather than the machine.
class Watchdog {
public:
    Watchdog(const char* step, int seconds)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(seconds * 1000);
        QObject::connect(&m_timer, &QTimer::timeout, [this, step, seconds] {
            ADD_FAILURE() << step << ": the run did not end in " << seconds << " s";
            m_bitten = true;
            m_rescue.setInterval(200);
            QObject::connect(&m_rescue, &QTimer::timeout, [] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(widget);
                        dialog && dialog->isVisible() && !qobject_cast<QProgressDialog*>(dialog))
                        dialog->hide();
                if (ScanProgress* run = ScanProgress::Running())
                    run->Cancel();
            });
            m_rescue.start();
        });
        m_timer.start();
    }
    bool Bitten() const { return m_bitten; }

private:
    QTimer m_timer;
    QTimer m_rescue;
    bool m_bitten = false;
};

// The window's close button as the window manager sends it: WM_DELETE_WINDOW.
void SendCloseFromTheWindowManager(QWidget* window)
{
    const char* display = std::getenv("DISPLAY");
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0) << "no connection to the display";
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // A server ends a connection that hangs up without reading what is left on
    // it, and a loaded one reads late: a reply to a request made after the
    // message shows that the message was read before the connection goes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// Puts the test's own prompts back when a step's prompts go.
struct PromptsBack {
    ScriptedPrompts* prompts;
    ~PromptsBack() { SetPrompts(prompts); }
};

class SameJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = tovaline_test::MakeTempFolder("gui_same_job");
        m_shots = TOVALINE_E2E_OUTPUT_DIR;
        std::error_code ignored;
        fs::remove_all(m_shots, ignored);
        fs::create_directories(m_shots);
        ASSERT_TRUE(tovaline_e2e::UseScratchSession(m_dir));

        // A 24 fps card by FFmpeg, without timecode in its headers.
        fs::create_directories(m_dir / "media/A001");
        const std::string a = "ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=24 -frames:v " +
                              std::to_string(kFrames) + " -pix_fmt rgb24 -start_number 1 '" +
                              (m_dir / "media/A001/A001.%07d.dpx").string() + "' 2>&1";
        ASSERT_EQ(std::system(a.c_str()), 0) << a;
        // A 50 fps card by OpenImageIO with the timecode 00:10:00:00 in every header.
        fs::create_directories(m_dir / "media/C001");
        const std::string pictures = "ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=50 -frames:v " +
                                     std::to_string(kFrames) + " '" + (m_dir / "c%d.png").string() + "' 2>&1";
        ASSERT_EQ(std::system(pictures.c_str()), 0) << pictures;
        for (int frame = 1; frame <= kFrames; ++frame) {
            char name[64];
            std::snprintf(name, sizeof name, "C001.%07d.dpx", frame);
            const std::string dpx = "oiiotool '" + (m_dir / ("c" + std::to_string(frame) + ".png")).string() +
                                    "' --attrib:type=timecode smpte:TimeCode 00:10:00:00 --attrib:type=float "
                                    "dpx:FrameRate 50 -d uint8 -o '" +
                                    (m_dir / "media/C001" / name).string() + "' 2>&1";
            ASSERT_EQ(std::system(dpx.c_str()), 0) << dpx;
        }
        // Two seconds of sound by sox, three of a broadcast wave by FFmpeg that starts at 01:00:00:00.
        fs::create_directories(m_dir / "media/snd");
        const std::string wav =
            "sox -n -r 48000 -b 16 -c 2 '" + (m_dir / "media/snd/take.wav").string() + "' synth 2 sine 440 2>&1";
        ASSERT_EQ(std::system(wav.c_str()), 0) << wav;
        const std::string bwf = "ffmpeg -v error -f lavfi -i sine=frequency=330:sample_rate=48000:duration=3 -ac 2 "
                                "-c:a pcm_s24le -write_bext 1 -metadata time_reference=172800000 '" +
                                (m_dir / "media/snd/bext.wav").string() + "' 2>&1";
        ASSERT_EQ(std::system(bwf.c_str()), 0) << bwf;
        // A movie at 30 fps whose sound ends before its pictures, by FFmpeg.
        fs::create_directories(m_dir / "media/C003");
        const std::string movie = "ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=30 -f lavfi -i "
                                  "sine=frequency=440:sample_rate=48000:duration=0.2 -frames:v 12 -c:v prores_ks "
                                  "-c:a pcm_s16le -ac 2 '" + (m_dir / "media/C003/C003.mov").string() + "' 2>&1";
        ASSERT_EQ(std::system(movie.c_str()), 0) << movie;
        for (const char* folder : {"out", "batch", "console"})
            fs::create_directories(m_dir / folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(m_dir, ignored);
    }

    QAction* Action(const char* name) const { return m_window->findChild<QAction*>(QString::fromLatin1(name)); }
    GroupCollectionModel* Model() const { return m_window->findChild<GroupCollectionModel*>(); }
    QTreeView* Table() const { return m_window->findChild<QTreeView*>(QStringLiteral("groupCollectionView")); }
    QItemSelectionModel* Selection() const { return Table()->selectionModel(); }
    QModelIndex Cell(const QModelIndex& row, int column) const
    {
        return row.sibling(row.row(), Model()->GetColumnIndex(column));
    }
    QString Text(const QModelIndex& row, int column) const { return Cell(row, column).data().toString(); }
    void SelectRow(const QModelIndex& row)
    {
        Selection()->setCurrentIndex(Cell(row, NAME), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void Activate()
    {
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window));
    }
    QModelIndex GroupNamed(const char* prefix) const
    {
        for (int row = 0; row < Model()->rowCount(); ++row) {
            const QModelIndex group = Model()->index(row, Model()->GetColumnIndex(NAME));
            if (group.data().toString().startsWith(QLatin1String(prefix)))
                return group;
        }
        return QModelIndex();
    }
    QZTranscodePtr TranscodeOf(const QModelIndex& row) const { return Model()->ItemOf(row)->GetTranscodePtr(); }
    fs::path OutputOf(const QModelIndex& row) const
    {
        std::wstring path;
        TranscodeOf(row)->GetOutputPath(path);
        // The path's own bytes, those of a name that is not UTF-8 text too.
        return platform::ToUtf8(path);
    }
    CollectionDetailView* DetailPane() const { return m_window->findChild<CollectionDetailView*>(); }
    // The detail pane's value of the column for the current row.
    QString Detail(int column) const
    {
        CollectionDetailView* detail = DetailPane();
        if (!detail)
            return QStringLiteral("<no detail pane>");
        return detail->model()->index(Model()->GetColumnIndex(column), 0).data().toString();
    }

    void Scan();
    void TypeIntoCell(const QModelIndex& cell, const QString& text);
    QModelIndex NewTranscode(const QModelIndex& group);
    void ChoosePreset(const QModelIndex& transcode, int videoFormat);
    // The row's batch file; trigger, when given, starts the command as the user
    // does, with the row already selected.
    fs::path BatchOf(const QModelIndex& transcode, const char* name, const std::function<void()>& trigger = {});
    // What the console said (its standard output and error) goes to heard when given.
    fs::path RunConsole(const fs::path& batch, const QModelIndex& transcode, std::string* heard = nullptr);
    void RunInTheProgram(const QModelIndex& transcode);
    QImage PreviewOf(const QModelIndex& transcode);
    void CompareWithConsole(const QModelIndex& transcode, const fs::path& console, const char* timecode);
    Probe TheConsolesOutput(const QModelIndex& transcode, const fs::path& console);
    virtual void Drive();
    void RunTheProgram();
    void PictureRows();
    void ChooseInCellEditor(QAbstractItemView* view, const QModelIndex& cell, const QString& name);
    void LUTRoads();
    QImage PreviewOnScreen() const;
    void SoundRows();
    void ReopenTheSoundRows();
    void KeysInTheTable();
    void EditInTheDetailPane();
    void SoundAtThePresetsRate();
    void RatesInTheDetailPane();
    void ClicksOnGreyedCells();
    void ArrowsMoveAndKeysEdit();
    void DelAsksAboutTheSelectedRows();
    void RenamesByTyping();
    void ShortcutsFromTheDetailPane();
    void PresetNamesShownWhole();
    void ProgressInsideTheScreen();
    void OpenEditsAreCommittedFirst();
    void TypedValuesSurviveTheClosingRoads();
    void EverySelectedRowIsDrawnAfterAPresetChange();
    void RightClickPicksTheRowUnderIt();
    void ShiftClickOnAGreyedCellSelectsTheRange();
    void SelectedFinishedRowsDrawnWhole();
    void StepsThroughPresetsApplyTheLastOnce();
    void StepsThroughTheDocksPresets();
    QPersistentModelIndex NamedTranscode(const QModelIndex& group, const QString& name);
    void StepTo(QComboBox* box, int target, bool wheel);
    void NotesOfTheRunReachTheWindow();
    // A folder is added by its path, or, with `pick`, by what `pick` does in the dialog.
    QStringList ScanAgain(const QString& added, const QString& removed, QMessageBox::StandardButton answer,
                          const QStringList& listed, bool asks = true,
                          const std::function<void(QDialog&)>& pick = {});
    // Whether the screen shows the view's row as the view draws it, and its text
    // takes the width the text is drawn in.
    bool RowShownWithItsText(QAbstractItemView* view, const QModelIndex& row, const QString& text);
    QModelIndex RowOfText(QAbstractItemView* view, const QString& text) const;
    // A click, or a double click, on a row of a dialog's view, which keeps the
    // focus; a double click as the display sends it, a click then the second press.
    static void ClickRow(QAbstractItemView* view, const QModelIndex& row, bool twice = false)
    {
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    void ScanAgainTakesTheDialogsFolders();
    void ANameThatIsNotUtf8KeepsItsBytes();
    void RefusalsAreToldBeforeTheRun();
    void AnIncompleteStartKeepsTheCommandWaiting();
    void DeleteInAnOpenListIsTheLists();
    void AnOpenEditsRefusalStopsTheClosingRoads();
    void ACommandActsOnTheRowsSelectedWhenGiven();
    void AutoRenameGivesEveryFileAFreeName();
    // The run waits in a SlowProgress unless `progress` makes another.
    void RunSlowly(const QModelIndex& row, const std::function<void(QProgressDialog&)>& act,
                   TranscodeProgressFactory progress = {});
    void KeysCancelTheWait();
    void ARunOfManyRowsIsFollowedAndCancelledAsOne();
    void ClosingTheWindowDuringARunAsks();
    void FailuresSayTheirCause();
    void ADarkPaletteKeepsTheCellsReadable();
    bool ShownAsItStands(const QModelIndex& cell);

    // The shortcut of the window's action, as the keyboard sends it to the focus.
    void PressShortcutOf(const char* action)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "no widget has the keyboard focus";
        QTest::keySequence(focus, Action(action)->shortcut());
        QApplication::processEvents();
    }
    // A right click on the cell; the context menu that opens is answered by
    // clicking its entry of that text. The entries' texts, in order, are kept.
    QStringList RightClickAndChoose(const QModelIndex& cell, const QString& entry)
    {
        Activate();
        Table()->scrollTo(cell);
        const QPoint at = Table()->visualRect(cell).center();
        QStringList entries;
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == entry && action->isEnabled() && !chosen) {
                    chosen = true;
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                }
            }
            if (!chosen)
                menu->close();
        });
        // The menu's event follows the press, as the display sends it.
        QTest::mousePress(Table()->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, Table()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Table()->viewport(), &menuEvent);
        QTest::mouseRelease(Table()->viewport(), Qt::RightButton, {}, at);
        QApplication::processEvents();
        EXPECT_TRUE(chosen) << entry.toStdString() << " was not offered: " << entries.join(", ").toStdString();
        return entries;
    }

    // The menu bar's menu clicked where the bar shows it, then its entry for the
    // action clicked where the menu shows it.
    void ChooseFromTheMenu(const char* menuName, const char* actionName)
    {
        auto* menuBar = m_window->findChild<QMenuBar*>();
        QMenu* menu = m_window->findChild<QMenu*>(QString::fromLatin1(menuName));
        ASSERT_TRUE(menuBar && menu) << menuName;
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!shown)
                return;
            for (QAction* action : shown->actions())
                if (action == Action(actionName) && action->isEnabled() && !chosen) {
                    chosen = true;
                    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(action).center());
                }
            if (!chosen)
                shown->close();
        });
        QTest::mouseClick(menuBar, Qt::LeftButton, {}, menuBar->actionGeometry(menu->menuAction()).center());
        for (int wait = 0; wait < 50 && QApplication::activePopupWidget(); ++wait)
            QTest::qWait(20);
        QApplication::processEvents();
        EXPECT_TRUE(chosen) << menuName << " offered no " << actionName;
    }

    // Keys go to the widget with the keyboard focus, as the display sends them.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "no widget has the keyboard focus";
        QTest::keyClick(focus, key, modifiers);
        QApplication::processEvents();
    }
    void Type(const QString& text)
    {
        for (const QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus) << "no widget has the keyboard focus";
            QTest::keyClicks(focus, QString(c));
        }
        QApplication::processEvents();
    }
    // A click, or a double click, on the cell where the view draws it.
    void ClickCell(QAbstractItemView* view, const QModelIndex& cell, Qt::KeyboardModifiers modifiers = {},
                   bool twice = false)
    {
        Activate();
        view->scrollTo(cell);
        const QPoint at = view->visualRect(cell).center();
        if (twice)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, modifiers, at);
        else
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
        QApplication::processEvents();
    }
    // The editor the view shows, or null.
    static QWidget* OpenEditor(QAbstractItemView* view)
    {
        for (QWidget* widget : view->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    static QLineEdit* LineOf(QWidget* editor)
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        return line || !editor ? line : editor->findChild<QLineEdit*>();
    }
    // The detail pane's cell of a collection column.
    QModelIndex DetailCell(int column) const
    {
        return DetailPane()->model()->index(Model()->GetColumnIndex(column), 0);
    }
    // Types into the detail pane's cell as a user does: F2, the text, Return.
    // F2 on the detail pane's cell of the column, the text typed over its value and,
    // unless told to leave the editor open, Return.
    void TypeInTheDetailPane(int column, const QString& text, bool enter = true)
    {
        CollectionDetailView* detail = DetailPane();
        Activate();
        detail->setFocus();
        detail->setCurrentIndex(DetailCell(column));
        Press(Qt::Key_F2);
        QLineEdit* line = LineOf(OpenEditor(detail));
        ASSERT_TRUE(line) << "F2 opened no line editor in the detail pane";
        line->selectAll();
        Type(text);
        if (enter)
            Press(Qt::Key_Return);
        QApplication::processEvents();
    }
    // The transcode row named so under the group.
    QModelIndex RowNamed(const QModelIndex& group, const QString& name) const
    {
        for (int row = 0; row < Model()->rowCount(Cell(group, NAME)); ++row) {
            const QModelIndex found = Model()->index(row, Model()->GetColumnIndex(NAME), Cell(group, NAME));
            if (Model()->ItemOf(found)->GetType() == TRANSCODE_ITEM && Text(found, CLIP_NAME) == name)
                return found;
        }
        return QModelIndex();
    }

    fs::path m_dir;
    fs::path m_shots;
    ScriptedPrompts m_prompts;
    TovalineApp* m_window = nullptr;
    QStringList m_soundRows; // the clip names of the sound transcodes
};

void SameJobTest::Scan()
{
    m_prompts.onShown.push_back([this](QDialog& dialog) {
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("dirTreeView"));
        ASSERT_TRUE(tree);
        auto* folders = qobject_cast<FolderModel*>(tree->model());
        ASSERT_TRUE(folders);
        const QModelIndex media = folders->index(Native(m_dir / "media"));
        ASSERT_TRUE(media.isValid());
        tree->selectionModel()->select(media, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("AddSelectedToolButton")), Qt::LeftButton);
        auto* scan = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_TRUE(scan && scan->isEnabled());
        QTest::mouseClick(scan, Qt::LeftButton);
    });
    Action("action_Scan_Folders")->trigger();
    m_prompts.onShown.clear();
}

void SameJobTest::TypeIntoCell(const QModelIndex& cell, const QString& text)
{
    Activate();
    Table()->scrollTo(cell);
    Table()->edit(cell);
    QLineEdit* line = nullptr;
    for (QWidget* widget : Table()->viewport()->findChildren<QWidget*>())
        if (widget->isVisible() && widget->parentWidget() == Table()->viewport()) {
            line = qobject_cast<QLineEdit*>(widget);
            if (!line)
                line = widget->findChild<QLineEdit*>();
        }
    ASSERT_TRUE(line) << "the cell opens no line editor";
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    QApplication::processEvents();
}

// New Transcode (Ctrl+T) on the group: the row starts with the group's preset.
QModelIndex SameJobTest::NewTranscode(const QModelIndex& group)
{
    SelectRow(group);
    const int before = Model()->rowCount(Cell(group, NAME));
    Action("action_New_Transcode")->trigger();
    EXPECT_EQ(Model()->rowCount(Cell(group, NAME)), before + 1);
    const QModelIndex transcode = Model()->index(before, Model()->GetColumnIndex(NAME), Cell(group, NAME));
    if (transcode.isValid())
        Model()->setData(Cell(transcode, FOLDER), Native(m_dir / "out"), Qt::EditRole);
    return transcode;
}

// The row's Output Preset chosen after the row was made: the built-in 8-bit preset of the video format.
void SameJobTest::ChoosePreset(const QModelIndex& transcode, int videoFormat)
{
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    ASSERT_TRUE(Quaymark::GetOutputPresetMgr()->GetDefaultPreset(videoFormat, 8, preset));
    std::wstring name;
    ASSERT_TRUE(preset->GetName(name));
    SelectRow(transcode);
    auto* presets = m_window->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
    ASSERT_TRUE(presets && presets->isEnabled());
    const int entry = presets->findText(QString::fromStdWString(name));
    ASSERT_GE(entry, 0) << QString::fromStdWString(name).toStdString();
    presets->setCurrentIndex(entry);
    ASSERT_EQ(Text(transcode, OUTPUT_PRESET), QString::fromStdWString(name));
}

// The batch file of the row (Ctrl+B), written through the batch dialog: the
// dialog opens once, closes on OK and leaves the file in the folder. Where that
// fails, the message says what the dialog held, what the program asked and told,
// and what the folder holds.
fs::path SameJobTest::BatchOf(const QModelIndex& transcode, const char* name, const std::function<void()>& trigger)
{
    if (!trigger)
        SelectRow(transcode);
    QString held;
    bool closed = false;
    m_prompts.onShown.push_back([this, name, &held, &closed](QDialog& dialog) {
        auto* folder = dialog.findChild<QLineEdit*>(QStringLiteral("scriptOutputFolderLineEdit"));
        folder->setText(Native(m_dir / "batch"));
        auto* line = dialog.findChild<QLineEdit*>(QStringLiteral("scriptNameLineEdit"));
        line->clear();
        QTest::keyClicks(line, QString::fromLatin1(name));
        held = folder->text() + QStringLiteral(" | ") + line->text();
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        closed = !dialog.isVisible();
    });
    const qsizetype shown = m_prompts.shown.size();
    const qsizetype asked = m_prompts.asked.size();
    const qsizetype told = m_prompts.told.size();
    if (trigger)
        trigger();
    else
        Action("action_Create_XML_batch")->trigger();
    m_prompts.onShown.clear();
    const std::string said = "the dialog held \"" + held.toStdString() + "\"; asked: " +
                             m_prompts.asked.mid(asked).join('\n').toStdString() +
                             "; told: " + m_prompts.told.mid(told).join('\n').toStdString();
    EXPECT_EQ(m_prompts.shown.mid(shown).join('\n').toStdString(), "Create XML Batch|") << said;
    EXPECT_TRUE(closed) << "OK left the batch dialog open; " << said;
    const fs::path batch = m_dir / "batch" / (std::string(name) + ".xml");
    if (!fs::is_regular_file(batch)) {
        std::string files;
        for (const auto& entry : fs::directory_iterator(m_dir / "batch"))
            files += " " + entry.path().filename().string();
        ADD_FAILURE() << batch << " was not written; " << said << "; the folder holds:" << files;
    }
    return batch;
}

// The console program's run of the batch; its output is moved aside, so that the
// program's own run of the row writes a new file under the row's name.
fs::path SameJobTest::RunConsole(const fs::path& batch, const QModelIndex& transcode, std::string* heard)
{
    const std::string command = "'" + std::string(TOVALINE_BIN_DIR) + "/Tovaline' '" + batch.string() + "' 2>&1";
    const std::string said = Output(command + "; echo exit=$?");
    if (heard)
        *heard = said;
    EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
    const fs::path output = OutputOf(transcode);
    EXPECT_TRUE(fs::is_regular_file(output)) << said;
    const fs::path aside = m_dir / "console" / output.filename();
    std::error_code failed;
    fs::rename(output, aside, failed);
    EXPECT_FALSE(failed) << failed.message();
    return aside;
}

void SameJobTest::RunInTheProgram(const QModelIndex& transcode)
{
    SelectRow(transcode);
    m_prompts.shown.clear();
    Action("actionTranscode")->trigger();
    EXPECT_TRUE(m_prompts.shown.isEmpty()) << m_prompts.shown.join('\n').toStdString();
    EXPECT_EQ(TranscodeOf(transcode)->GetStatus(), Quaymark::TranscodeSucceeded);
    EXPECT_EQ(Text(transcode, STATUS), "Ok");
}

// The picture the preview's second view shows for the row, drawn at its own size:
// a new picture, taken once the preview has no render left to start or to wait for,
// so that it answers the row as it stands and not a render asked for before a change.
QImage SameJobTest::PreviewOf(const QModelIndex& transcode)
{
    auto* preview = m_window->findChild<PreviewWdgt*>();
    auto* splitter = preview->findChild<QSplitter*>();
    auto* view = splitter ? qobject_cast<FrameView*>(splitter->widget(1)) : nullptr;
    auto* launch = preview->findChild<QTimer*>(QStringLiteral("launchTimer"));
    auto* refresh = preview->findChild<QTimer*>(QStringLiteral("refreshTimer"));
    if (!view || !launch || !refresh)
        return QImage();
    const auto settled = [&] { return !launch->isActive() && !refresh->isActive() && !view->IsBusy(); };
    const IKQImage* before = view->GetImage();
    SelectRow(transcode);
    for (int wait = 0; wait < 400 && (!settled() || !view->GetImage() || view->GetImage() == before); ++wait)
        QTest::qWait(25);
    int width = 0;
    int height = 0;
    if (view->GetImage() == before || !settled() || !GetImageSize(view->GetImage(), width, height))
        return QImage();
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    EXPECT_TRUE(FrameView::DrawImage(&painter, view->GetImage(), picture.rect()));
    return picture;
}

// The program's output of the row and the console's of its batch: the same
// frames, timecode and reel, and first pictures within 0.5 dB of each other
// against the source frame.
void SameJobTest::CompareWithConsole(const QModelIndex& transcode, const fs::path& console, const char* timecode)
{
    const fs::path program = OutputOf(transcode);
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    const Probe ours = ProbeOf(program);
    const Probe theirs = ProbeOf(console);
    const std::string row = Text(transcode, CLIP_NAME).toStdString();
    EXPECT_EQ(ours.frames, std::to_string(kFrames)) << row;
    EXPECT_EQ(ours.timecode, timecode) << row;
    EXPECT_EQ(ours.reel, Text(transcode, TAPE_NAME).toStdString()) << row;
    EXPECT_EQ(theirs.frames, ours.frames) << row;
    EXPECT_EQ(theirs.timecode, ours.timecode) << row;
    EXPECT_EQ(theirs.reel, ours.reel) << row;
    const Quaymark::CMediaGroup* clip =
        dynamic_cast<const Quaymark::CTranscodeItem&>(*TranscodeOf(transcode)).GetMediaGroup();
    ASSERT_TRUE(clip);
    const std::vector<unsigned char> source = FirstPicture(platform::ToUtf8(clip->GetFiles().front()->GetFullPath()));
    const double programAgainstSource = PSNR(FirstPicture(program), source);
    const double consoleAgainstSource = PSNR(FirstPicture(console), source);
    std::printf("%s: the program's first picture %.2f dB, the console's %.2f dB against the source\n", row.c_str(),
                programAgainstSource, consoleAgainstSource);
    EXPECT_GE(programAgainstSource, 25.0) << row;
    EXPECT_NEAR(programAgainstSource, consoleAgainstSource, 0.5) << row;
}

// The program's output of the row against the console's of its batch, whatever
// the row's LUT: the same frames, timecode and reel, and first pictures 40 dB
// or more alike. What ffprobe reads of the program's output is answered.
Probe SameJobTest::TheConsolesOutput(const QModelIndex& transcode, const fs::path& console)
{
    const Probe ours = ProbeOf(OutputOf(transcode));
    const Probe theirs = ProbeOf(console);
    EXPECT_EQ(theirs.frames, ours.frames);
    EXPECT_EQ(theirs.timecode, ours.timecode);
    EXPECT_EQ(theirs.reel, ours.reel);
    EXPECT_GE(PSNR(FirstPicture(OutputOf(transcode)), FirstPicture(console)), 40.0);
    return ours;
}

// Rows 1, 2 and 5: presets of other rates chosen after New Transcode, and a LUT
// given to the group after its row was made.
void SameJobTest::PictureRows()
{
    const QModelIndex a = GroupNamed("A001");
    const QModelIndex c = GroupNamed("C001");
    ASSERT_TRUE(a.isValid() && c.isValid());
    TypeIntoCell(Cell(a, TAPE_NAME), QStringLiteral("TAPE24"));
    TypeIntoCell(Cell(a, TC_START), QStringLiteral("01:30:00:00"));
    TypeIntoCell(Cell(c, TAPE_NAME), QStringLiteral("TAPE50"));
    ASSERT_EQ(Text(a, TC_START), "01:30:00:00");
    // The 50 fps card's start is its headers'.
    ASSERT_EQ(Text(c, TC_START), "00:10:00:00");

    constexpr int k720p25 = 2;
    constexpr int k720p50 = 5;
    const QModelIndex at25 = NewTranscode(a);
    ASSERT_TRUE(at25.isValid());
    ChoosePreset(at25, k720p25);
    const QModelIndex at50 = NewTranscode(c);
    ASSERT_TRUE(at50.isValid());
    ChoosePreset(at50, k720p50);
    // The row made before the group gets its LUT, at the group's own 24p preset.
    const QModelIndex lutLater = NewTranscode(a);
    ASSERT_TRUE(lutLater.isValid());
    // A second row of a group starts with the group's name, as the first: it is
    // given a name of its own, so that it writes a file of its own.
    EXPECT_TRUE(Model()->setData(Cell(lutLater, CLIP_NAME), QStringLiteral("A001_LUT"), Qt::EditRole));
    ASSERT_EQ(OutputOf(lutLater), m_dir / "out/A001_LUT.mxf");
    EXPECT_TRUE(Text(lutLater, LUT).isEmpty());

    // The group's LUT, from the LUT editor's "Linear" template.
    SelectRow(a);
    QString made;
    m_prompts.onShown.push_back([&made](QDialog& dialog) {
        auto* templates = dialog.findChild<QComboBox*>(QStringLiteral("templateComboBox"));
        ASSERT_TRUE(templates);
        templates->setCurrentIndex(templates->findText(QStringLiteral("Linear")));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("createPushButton")), Qt::LeftButton);
        made = dialog.findChild<QComboBox*>(QStringLiteral("LUTComboBox"))->currentText();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    });
    Action("action_Edit_LUTs")->trigger();
    m_prompts.onShown.clear();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(Text(a, LUT), made);
    // A transcode keeps the settings of its making: its LUT cell still reads none.
    EXPECT_TRUE(Text(lutLater, LUT).isEmpty()) << Text(lutLater, LUT).toStdString();

    // The rows show the start the group has, counted at their own rates.
    EXPECT_EQ(Text(at25, TC_START), "01:30:00:00");
    EXPECT_EQ(Text(at25, TC_END), "01:30:00:05");
    EXPECT_EQ(Text(at50, TC_START), "00:10:00:00");
    EXPECT_EQ(Text(at50, TC_END), "00:10:00:05");
    SelectRow(at50);
    EXPECT_EQ(Detail(TC_END), "00:10:00:05");
    SelectRow(c);
    EXPECT_EQ(Detail(NB_OF_FRAMES), QString::number(kFrames));

    const QImage preview = PreviewOf(lutLater);
    EXPECT_FALSE(preview.isNull()) << "the row's preview shows no frame";
    if (!preview.isNull()) {
        EXPECT_TRUE(preview.save(QString::fromStdString((m_shots / "lut-later-preview.png").string())));
    }

    const std::vector<std::pair<QModelIndex, const char*>> rows = {
        {at25, "01:30:00:00"}, {at50, "00:10:00:00"}, {lutLater, "01:30:00:00"}};
    std::vector<fs::path> console;
    int number = 0;
    for (const auto& [row, timecode] : rows)
        console.push_back(RunConsole(BatchOf(row, ("row" + std::to_string(++number)).c_str()), row));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RunInTheProgram(rows[i].first);
        CompareWithConsole(rows[i].first, console[i], rows[i].second);
    }

    // The preview showed what the output holds: no LUT, as the source reads.
    const std::vector<unsigned char> output = Bytes("ffmpeg -v error -i '" + OutputOf(lutLater).string() +
                                                    "' -frames:v 1 -vf scale=" + std::to_string(preview.width()) + ":" +
                                                    std::to_string(preview.height()) + " -f rawvideo -pix_fmt rgb24 -");
    if (!preview.isNull()) {
        const double previewAgainstOutput = PSNR(RGBOf(preview), output);
        std::printf("LUT set after the row: the preview %.2f dB against the output\n", previewAgainstOutput);
        EXPECT_GE(previewAgainstOutput, 35.0);
    }

    // The ALE gives each start and its end after the row's frames, at the row's rate.
    for (const auto& [row, format, start, end] : {std::tuple{at50, "720_50p", "00:10:00:00", "00:10:00:06"},
                                                  std::tuple{at25, "720_25p", "01:30:00:00", "01:30:00:06"}}) {
        SelectRow(row);
        m_prompts.paths = {Native(m_dir / "out/pictures")};
        Action("actionALE")->trigger();
        const fs::path ale = m_dir / "out" / (std::string("pictures_") + format + ".ALE");
        ASSERT_TRUE(fs::is_regular_file(ale)) << ale;
        const auto cells = ALERows(ale);
        const std::string name = Text(row, CLIP_NAME).toStdString();
        ASSERT_TRUE(cells.count(name)) << ReadAll(ale);
        ASSERT_GT(cells.at(name).size(), 8u);
        EXPECT_EQ(cells.at(name)[7], start) << name;
        EXPECT_EQ(cells.at(name)[8], end) << name;
    }
}

// Opens the cell's list in the view, chooses the entry as a user does (the
// entry activated) and leaves the cell.
void SameJobTest::ChooseInCellEditor(QAbstractItemView* view, const QModelIndex& cell, const QString& name)
{
    Activate();
    view->scrollTo(cell);
    view->edit(cell);
    QComboBox* box = nullptr;
    for (QWidget* widget : view->viewport()->findChildren<QWidget*>())
        if (widget->isVisible() && widget->parentWidget() == view->viewport())
            if (auto* combo = qobject_cast<QComboBox*>(widget))
                box = combo;
    ASSERT_TRUE(box) << "the cell opens no list";
    const int entry = box->findText(name);
    ASSERT_GE(entry, 0) << name.toStdString();
    box->setCurrentIndex(entry);
    Q_EMIT box->activated(entry);
    Q_EMIT box->textActivated(name);
    QTest::keyClick(box, Qt::Key_Enter);
    QApplication::processEvents();
}

// The picture the preview's second view shows on the screen, inside its frame.
QImage SameJobTest::PreviewOnScreen() const
{
    auto* splitter = m_window->findChild<PreviewWdgt*>()->findChild<QSplitter*>();
    auto* view = splitter ? qobject_cast<FrameView*>(splitter->widget(1)) : nullptr;
    int width = 0;
    int height = 0;
    if (!view || !GetImageSize(view->GetImage(), width, height))
        return QImage();
    const QRect picture = FrameView::PictureRect(view->size(), width, height);
    return view->grab().toImage().copy(picture);
}

// Row 5 by each road a user sets a group's LUT by once its transcode row
// exists: the row keeps the LUT it was made with, unless the LUT is set on the
// row itself or the LUT it has is edited. Its preview, on the screen too, shows
// what its output holds, and the console's run of its batch file writes the
// same pictures. Each LUT set changes the pictures, so that a road the preview
// or an output did not follow shows.
void SameJobTest::LUTRoads()
{
    const QModelIndex a = GroupNamed("A001");
    const QModelIndex c = GroupNamed("C001");
    ASSERT_TRUE(a.isValid() && c.isValid());
    const auto inDetailPane = [this](const QModelIndex& current, const QString& lut) {
        SelectRow(current);
        ChooseInCellEditor(DetailPane(), DetailPane()->model()->index(Model()->GetColumnIndex(LUT), 0), lut);
    };
    const auto inLUTEditor = [this](const QModelIndex& current, std::function<void(QDialog&)> edit) {
        SelectRow(current);
        m_prompts.onShown.push_back([edit](QDialog& dialog) {
            edit(dialog);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
        });
        Action("action_Edit_LUTs")->trigger();
        m_prompts.onShown.clear();
    };
    const auto setPoints = [](QDialog& dialog, const char* point, int value) {
        for (const char* channel : {"Red", "Green", "Blue"}) {
            auto* spin = dialog.findChild<QSpinBox*>(QStringLiteral("%1%2SpinBox").arg(point, channel));
            ASSERT_TRUE(spin && spin->isEnabled()) << point << channel;
            spin->setValue(value);
        }
    };
    struct Road {
        const char* name;
        QModelIndex group;
        bool rowsOwn; // the road sets or edits the row's own LUT
        std::function<void(const QModelIndex& row)> set;
    };
    const std::vector<Road> roads = {
        {"the group row's LUT cell, on a group without one", c, false,
         [&](const QModelIndex&) { ChooseInCellEditor(Table(), Cell(c, LUT), QStringLiteral("Printing Density")); }},
        {"the group row's LUT cell", a, false,
         [&](const QModelIndex&) { ChooseInCellEditor(Table(), Cell(a, LUT), QStringLiteral("GAMMA 2.6")); }},
        {"the group row's LUT cell, the transcode row current", a, false,
         [&](const QModelIndex& row) {
             SelectRow(row);
             ChooseInCellEditor(Table(), Cell(a, LUT), QStringLiteral("Printing Density"));
         }},
        {"the detail pane of the group row", a, false,
         [&](const QModelIndex&) { inDetailPane(a, QStringLiteral("SMPTE 240M")); }},
        {"the detail pane with both groups selected", a, false,
         [&](const QModelIndex&) {
             SelectRow(a);
             Selection()->select(Cell(c, NAME), QItemSelectionModel::Select | QItemSelectionModel::Rows);
             ChooseInCellEditor(DetailPane(), DetailPane()->model()->index(Model()->GetColumnIndex(LUT), 0),
                                QStringLiteral("GAMMA 2.6"));
             EXPECT_EQ(Text(c, LUT), "GAMMA 2.6");
         }},
        {"the LUT editor: a LUT made for the group and changed", a, false,
         [&](const QModelIndex&) {
             inLUTEditor(a, [&](QDialog& dialog) {
                 auto* templates = dialog.findChild<QComboBox*>(QStringLiteral("templateComboBox"));
                 templates->setCurrentIndex(templates->findText(QStringLiteral("Linear")));
                 QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("createPushButton")), Qt::LeftButton);
                 setPoints(dialog, "whitePoint", 400);
             });
         }},
        {"the LUT editor: the LUT the row shares with its group changed", a, true,
         [&](const QModelIndex& row) {
             inLUTEditor(row, [&](QDialog& dialog) { setPoints(dialog, "blackPoint", 200); });
         }},
        {"the detail pane of the transcode row", a, true,
         [&](const QModelIndex& row) { inDetailPane(row, QStringLiteral("Printing Density")); }},
    };
    int number = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QModelIndex row = NewTranscode(road.group);
        ASSERT_TRUE(row.isValid());
        const std::string clip = Text(road.group, NAME).left(4).toStdString() + "_LUT" + std::to_string(++number);
        EXPECT_TRUE(Model()->setData(Cell(row, CLIP_NAME), QString::fromStdString(clip), Qt::EditRole));
        const QString made = Text(row, LUT);
        const QString groupsBefore = Text(road.group, LUT);
        const QImage before = PreviewOf(row);
        road.set(row);
        if (HasFatalFailure())
            return;
        if (road.rowsOwn) {
            EXPECT_EQ(Text(road.group, LUT), groupsBefore);
        } else {
            EXPECT_NE(Text(road.group, LUT), groupsBefore) << "the road set no LUT on the group";
            EXPECT_EQ(Text(row, LUT), made) << "the row took the group's new LUT";
        }
        const QImage group = PreviewOf(road.group);
        const QImage preview = PreviewOf(row);
        const QImage shown = PreviewOnScreen();
        ASSERT_FALSE(before.isNull() || group.isNull() || preview.isNull() || shown.isNull());
        preview.save(QString::fromStdString((m_shots / (clip + "-preview.png")).string()));
        shown.save(QString::fromStdString((m_shots / (clip + "-on-screen.png")).string()));
        group.save(QString::fromStdString((m_shots / (clip + "-group-preview.png")).string()));

        const fs::path console = RunConsole(BatchOf(row, clip.c_str()), row);
        RunInTheProgram(row);
        const fs::path program = OutputOf(row);
        const auto firstPicture = [](const fs::path& file, const QSize& size) {
            return Bytes("ffmpeg -v error -i '" + file.string() +
                         "' -frames:v 1 -vf scale=" + std::to_string(size.width()) + ":" +
                         std::to_string(size.height()) + ":flags=bilinear -f rawvideo -pix_fmt rgb24 -");
        };
        const auto output = firstPicture(program, preview.size());
        const double previewAgainstOutput = PSNR(RGBOf(preview), output);
        // The screen's picture is scaled by the view's own scaler: it is compared by
        // the colours of its blocks, which a LUT changes and a scaler does not.
        const double screenAgainstOutput =
            PSNR(BlockMeans(RGBOf(shown), shown.size()), BlockMeans(firstPicture(program, shown.size()), shown.size()));
        const QImage groupOnScreen = group.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double screenAgainstGroup =
            PSNR(BlockMeans(RGBOf(shown), shown.size()), BlockMeans(RGBOf(groupOnScreen), shown.size()));
        const double outputAgainstConsole = PSNR(output, firstPicture(console, preview.size()));
        const double againstGroup = PSNR(RGBOf(preview), RGBOf(group));
        const double againstBefore = PSNR(RGBOf(preview), RGBOf(before));
        std::printf("%s: the preview %.2f dB against the output (on the screen %.2f, against the group's %.2f), "
                    "the output %.2f dB against the console's; the preview %.2f dB against the group's, %.2f dB "
                    "against its own before\n",
                    road.name, previewAgainstOutput, screenAgainstOutput, screenAgainstGroup, outputAgainstConsole,
                    againstGroup, againstBefore);
        EXPECT_GE(previewAgainstOutput, 40.0);
        EXPECT_GE(screenAgainstOutput, 38.0);
        EXPECT_GE(outputAgainstConsole, 45.0);
        if (road.rowsOwn) {
            // The row's pictures changed with its LUT.
            EXPECT_LE(againstBefore, 35.0);
        } else {
            // The group's new LUT shows in its own preview, not in the row's.
            EXPECT_LE(againstGroup, 35.0);
            EXPECT_GE(againstBefore, 45.0);
        }
        const Probe ours = ProbeOf(program);
        const Probe theirs = ProbeOf(console);
        EXPECT_EQ(ours.frames, std::to_string(kFrames));
        EXPECT_EQ(theirs.frames, ours.frames);
        EXPECT_EQ(theirs.timecode, ours.timecode);
        EXPECT_EQ(theirs.reel, ours.reel);
    }
}

// Rows 2 and 3: sound clips counted in frames of their preset wherever a length
// or an end is shown; their transcodes run.
void SameJobTest::SoundRows()
{
    const QModelIndex wav = GroupNamed("take");
    const QModelIndex bwf = GroupNamed("bext");
    ASSERT_TRUE(wav.isValid() && bwf.isValid());
    TypeIntoCell(Cell(wav, TAPE_NAME), QStringLiteral("SNDWAV"));
    TypeIntoCell(Cell(wav, TC_START), QStringLiteral("01:00:00:00"));
    TypeIntoCell(Cell(bwf, TAPE_NAME), QStringLiteral("SNDBWF"));
    // Two seconds and three at the groups' 24p preset.
    EXPECT_EQ(Text(wav, NB_OF_FRAMES), "48");
    EXPECT_EQ(Text(bwf, NB_OF_FRAMES), "72");
    SelectRow(wav);
    EXPECT_EQ(Detail(NB_OF_FRAMES), "48");
    SelectRow(bwf);
    EXPECT_EQ(Detail(NB_OF_FRAMES), "72");
    EXPECT_EQ(Detail(TC_START), "01:00:00:00");
    EXPECT_EQ(Detail(TC_END), "01:00:02:23");

    std::vector<QPersistentModelIndex> rows;
    for (const auto& [group, end] : {std::pair{wav, "01:00:01:23"}, std::pair{bwf, "01:00:02:23"}}) {
        const QModelIndex transcode = NewTranscode(group);
        ASSERT_TRUE(transcode.isValid());
        SelectRow(transcode);
        EXPECT_EQ(Detail(TC_END), end);
        RunInTheProgram(transcode);
        m_soundRows << Text(transcode, CLIP_NAME);
        rows.emplace_back(transcode);
    }
    SelectRow(rows[0]);
    Selection()->select(Cell(rows[1], NAME), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_prompts.paths = {Native(m_dir / "out/sound")};
    Action("actionALE")->trigger();
    const fs::path ale = m_dir / "out/sound_1080_24p.ALE";
    ASSERT_TRUE(fs::is_regular_file(ale));
    const auto cells = ALERows(ale);
    for (const auto& [name, start, end] : {std::tuple{m_soundRows[0], "01:00:00:00", "01:00:02:00"},
                                           std::tuple{m_soundRows[1], "01:00:00:00", "01:00:03:00"}}) {
        ASSERT_TRUE(cells.count(name.toStdString())) << ReadAll(ale);
        EXPECT_EQ(cells.at(name.toStdString())[7], start) << name.toStdString();
        EXPECT_EQ(cells.at(name.toStdString())[8], end) << name.toStdString();
        // The tracks the side files hold, no picture's nor a video format; the date
        // of the files the run wrote.
        EXPECT_EQ(cells.at(name.toStdString())[2], "") << name.toStdString();
        EXPECT_EQ(cells.at(name.toStdString())[5], "A1A2") << name.toStdString();
        EXPECT_FALSE(cells.at(name.toStdString())[4].empty()) << name.toStdString() << " has no Creation Date";
    }
    m_prompts.paths = {Native(m_dir / "proj.xml")};
    EXPECT_TRUE(m_window->SaveProject());
}

// Row 4: the finished sound transcodes reopen finished and read-only, and a run
// that would write over their files asks first.
void SameJobTest::ReopenTheSoundRows()
{
    std::map<fs::path, fs::file_time_type> written;
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
        if (entry.path().extension() == ".mxf" || entry.path().extension() == ".wav")
            written[entry.path()] = entry.last_write_time();
    Action("actionNewProject")->trigger();
    ASSERT_EQ(Model()->rowCount(), 0);
    m_prompts.paths = {Native(m_dir / "proj.xml")};
    Action("actionOpenProject")->trigger();
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    std::vector<QModelIndex> sound;
    for (const char* prefix : {"take", "bext"}) {
        const QModelIndex group = GroupNamed(prefix);
        ASSERT_TRUE(group.isValid()) << prefix;
        for (int row = 0; row < Model()->rowCount(Cell(group, NAME)); ++row)
            if (Model()->ItemOf(Model()->index(row, 0, Cell(group, NAME)))->GetType() == TRANSCODE_ITEM)
                sound.push_back(Model()->index(row, Model()->GetColumnIndex(NAME), Cell(group, NAME)));
    }
    ASSERT_EQ(sound.size(), 2u);
    Action("actionSelect_All_Completed_Transcodes")->trigger();
    for (const QModelIndex& row : sound) {
        EXPECT_EQ(Text(row, STATUS), "Ok");
        EXPECT_TRUE(Selection()->isSelected(row));
        for (const int column : {CLIP_NAME, TAPE_NAME, TC_START, OUTPUT_PRESET})
            EXPECT_FALSE(Model()->flags(Cell(row, column)).testFlag(Qt::ItemIsEditable)) << "column " << column;
    }
    Action("actionSelect_All_Remaining_Transcodes")->trigger();
    for (const QModelIndex& row : sound)
        EXPECT_FALSE(Selection()->isSelected(row));

    // A new row of the WAV clip, named as the finished one, would write its
    // files: the run asks, and Skip leaves them as they are.
    const QModelIndex again = NewTranscode(GroupNamed("take"));
    ASSERT_TRUE(again.isValid());
    const QString name = Text(sound[0], CLIP_NAME);
    if (Text(again, CLIP_NAME) != name) {
        EXPECT_TRUE(Model()->setData(Cell(again, CLIP_NAME), name, Qt::EditRole));
    }
    ASSERT_EQ(Text(again, CLIP_NAME), name);
    m_prompts.shown.clear();
    m_prompts.onShown.push_back(ScriptedPrompts::Click(QStringLiteral("Skip")));
    SelectRow(again);
    Action("actionTranscode")->trigger();
    m_prompts.onShown.clear();
    ASSERT_EQ(m_prompts.shown.size(), 1) << "the run did not ask before writing over the sound files";
    EXPECT_TRUE(m_prompts.shown[0].contains("Do you want to overwrite output file"))
        << m_prompts.shown[0].toStdString();
    EXPECT_NE(TranscodeOf(again)->GetStatus(), Quaymark::TranscodeSucceeded);
    for (const auto& [file, time] : written)
        EXPECT_EQ(fs::last_write_time(file), time) << file << " was written again";
    SelectRow(again);
    Action("actionDelete_Transcode")->trigger();
}

// Row 6: the current cell moves across columns with the arrow keys and F2 edits
// it; the focus rectangle is drawn on that cell alone; the first column opens
// and closes a group row.
void SameJobTest::KeysInTheTable()
{
    const QModelIndex group = GroupNamed("A001");
    ASSERT_TRUE(group.isValid());
    QTreeView* table = Table();
    Activate();
    table->setFocus();
    table->collapse(Cell(group, NAME).sibling(group.row(), 0));
    Selection()->setCurrentIndex(group.sibling(group.row(), table->header()->logicalIndex(0)),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    const QModelIndex first = table->currentIndex();
    // Right on the first column opens the row, Left closes it; neither moves the cell.
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_TRUE(table->isExpanded(first.sibling(first.row(), 0)));
    EXPECT_EQ(table->currentIndex(), first);
    QTest::keyClick(table, Qt::Key_Left);
    EXPECT_FALSE(table->isExpanded(first.sibling(first.row(), 0)));
    EXPECT_EQ(table->currentIndex(), first);
    // Once open, Right moves to the next cell that takes the focus, on the same row.
    QTest::keyClick(table, Qt::Key_Right);
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_GT(table->header()->visualIndex(table->currentIndex().column()), 0);
    EXPECT_EQ(table->currentIndex().row(), group.row());
    EXPECT_TRUE(Selection()->isRowSelected(group.row(), group.parent()));
    QTest::keyClick(table, Qt::Key_Left);
    EXPECT_EQ(table->currentIndex(), first);

    // Through the columns to Tape Name, as a user steps there.
    const int tape = Model()->GetColumnIndex(TAPE_NAME);
    const int target = table->header()->visualIndex(tape);
    ASSERT_FALSE(table->header()->isSectionHidden(tape));
    for (int step = 0; step < Model()->columnCount(); ++step) {
        const int at = table->header()->visualIndex(table->currentIndex().column());
        if (at == target)
            break;
        QTest::keyClick(table, at < target ? Qt::Key_Right : Qt::Key_Left);
    }
    ASSERT_EQ(table->currentIndex().column(), tape);
    QApplication::processEvents();

    // The focus rectangle is on the current cell: the cell's picture changes when
    // the current cell moves on, its neighbour's does not stay the same.
    const QRect cell = table->visualRect(table->currentIndex());
    const QImage focused = table->viewport()->grab(cell).toImage();
    QTest::keyClick(table, Qt::Key_Left);
    QApplication::processEvents();
    const QImage unfocused = table->viewport()->grab(cell).toImage();
    EXPECT_NE(focused, unfocused) << "no focus rectangle is drawn on the current cell";
    focused.save(QString::fromStdString((m_shots / "current-cell.png").string()));
    QTest::keyClick(table, Qt::Key_Right);
    ASSERT_EQ(table->currentIndex().column(), tape);

    // F2 edits the current cell.
    QTest::keyClick(table, Qt::Key_F2);
    QLineEdit* line = nullptr;
    for (QWidget* widget : table->viewport()->findChildren<QWidget*>())
        if (widget->isVisible() && widget->parentWidget() == table->viewport()) {
            line = qobject_cast<QLineEdit*>(widget);
            if (!line)
                line = widget->findChild<QLineEdit*>();
        }
    ASSERT_TRUE(line) << "F2 opened no editor on the current cell";
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("KEYED"));
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Text(group, TAPE_NAME), "KEYED");
}

// A sound row given a preset of another rate after it was made: its batch file,
// the console's run of it and the program's own run all start at the frame at
// or before the sound's own time counted at that rate (the broadcast wave's
// hour of 48 kHz samples is 00:59:56:09 at 23.976), not at its 24p label.
void SameJobTest::SoundAtThePresetsRate()
{
    const QModelIndex transcode = NewTranscode(GroupNamed("bext"));
    ASSERT_TRUE(transcode.isValid());
    // A name of its own, so that its files are new ones.
    TypeIntoCell(Cell(transcode, CLIP_NAME), QStringLiteral("bext_23976"));
    ChoosePreset(transcode, 8);
    const fs::path batch = BatchOf(transcode, "bext_23976");
    EXPECT_NE(ReadAll(batch).find("<TC_Start>00:59:56:09</TC_Start>"), std::string::npos) << ReadAll(batch);
    const fs::path output = OutputOf(transcode);
    const fs::path side = output.parent_path() / (output.stem().string() + "_audio_0.mxf");
    const std::string said =
        Output("'" + std::string(TOVALINE_BIN_DIR) + "/Tovaline' '" + batch.string() + "' 2>&1; echo exit=$?");
    EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
    ASSERT_TRUE(fs::is_regular_file(side)) << said;
    EXPECT_EQ(TimecodeOf(side), "00:59:56:09");
    // The console's files go aside, so that the program's run writes new ones.
    const fs::path aside = m_dir / "console" / side.filename();
    for (const char* channel : {"0", "1"}) {
        const std::string name = output.stem().string() + "_audio_" + channel + ".mxf";
        std::error_code failed;
        fs::rename(output.parent_path() / name, m_dir / "console" / name, failed);
        ASSERT_FALSE(failed) << name << ": " << failed.message();
    }
    RunInTheProgram(transcode);
    ASSERT_TRUE(fs::is_regular_file(side));
    EXPECT_EQ(TimecodeOf(side), TimecodeOf(aside));
}

// Row 6: a value typed into the detail pane goes to the item and the row it was
// typed for, also when a command moves the current row before it is committed.
void SameJobTest::EditInTheDetailPane()
{
    const QModelIndex a = GroupNamed("A001");
    const QModelIndex c = GroupNamed("C001");
    ASSERT_TRUE(a.isValid() && c.isValid());
    const QString eyeOfA = Text(a, EYE);
    const QString eyeOfC = Text(c, EYE);
    const QString sceneOfC = Text(c, SCENE);
    SelectRow(a);
    CollectionDetailView* detail = DetailPane();
    ASSERT_TRUE(detail);
    QStringList names;
    for (int row = 0; row < detail->model()->rowCount(); ++row)
        names << detail->model()->headerData(row, Qt::Vertical).toString();
    Activate();
    detail->setFocus();
    const QModelIndex scene = detail->model()->index(Model()->GetColumnIndex(SCENE), 0);
    ASSERT_FALSE(detail->isRowHidden(scene.row()));
    detail->setCurrentIndex(scene);
    QTest::keyClick(detail, Qt::Key_F2);
    QLineEdit* line = nullptr;
    for (QWidget* widget : detail->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (widget->isVisible()) {
            line = qobject_cast<QLineEdit*>(widget);
            if (!line)
                line = widget->findChild<QLineEdit*>();
        }
    ASSERT_TRUE(line) << "F2 opened no editor in the detail pane";
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("SC12"));
    // A command moves the current row while the editor is open.
    SelectRow(c);
    QApplication::processEvents();
    EXPECT_EQ(Text(a, SCENE), "SC12");
    EXPECT_EQ(Text(a, EYE), eyeOfA);
    EXPECT_EQ(Text(c, SCENE), sceneOfC);
    EXPECT_EQ(Text(c, EYE), eyeOfC);
    // The rows keep their order from one item to the next.
    QStringList again;
    for (int row = 0; row < detail->model()->rowCount(); ++row)
        again << detail->model()->headerData(row, Qt::Vertical).toString();
    EXPECT_EQ(again, names);
}

// A start typed at 50p, then the row's preset set back to 24p in the detail
// pane: the row keeps one timecode of the new rate, the label read again at 24
// with its frames past the rate carried into the next second (02:00:00:40 is
// 02:00:01:16). The batch file carries it, the project gives it back, and the
// console's run and the program's own write it. A drop-frame start typed at
// 29.97 stays drop frame through the same roads; at 25 it is refused with a word.
void SameJobTest::RatesInTheDetailPane()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const auto newRow = [&](const char* name) {
        const QModelIndex row = NewTranscode(a);
        EXPECT_TRUE(Model()->setData(Cell(row, CLIP_NAME), QString::fromLatin1(name), Qt::EditRole));
        SelectRow(row);
        return QPersistentModelIndex(row);
    };
    QPersistentModelIndex rates = newRow("A001_rates");
    ASSERT_TRUE(rates.isValid());
    ChooseInCellEditor(DetailPane(), DetailCell(OUTPUT_PRESET), QStringLiteral("720 50p (8 bits)"));
    ASSERT_EQ(Text(rates, OUTPUT_PRESET), "720 50p (8 bits)");
    TypeInTheDetailPane(TC_START, QStringLiteral("02:00:00:40"));
    ASSERT_EQ(Detail(TC_START), "02:00:00:40");
    ChooseInCellEditor(DetailPane(), DetailCell(OUTPUT_PRESET), QStringLiteral("720 24p (8 bits)"));
    ASSERT_EQ(Text(rates, OUTPUT_PRESET), "720 24p (8 bits)");
    EXPECT_EQ(Detail(TC_START), "02:00:01:16");
    EXPECT_EQ(Text(rates, TC_START), "02:00:01:16");
    EXPECT_EQ(Text(rates, TC_END), "02:00:01:21");

    QPersistentModelIndex drop = newRow("A001_drop");
    ChooseInCellEditor(DetailPane(), DetailCell(OUTPUT_PRESET), QStringLiteral("720 29.97p (8 bits)"));
    m_prompts.told.clear();
    TypeInTheDetailPane(TC_START, QStringLiteral("02:01:00;02"));
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    EXPECT_EQ(Detail(TC_START), "02:01:00;02");
    EXPECT_EQ(Text(drop, TC_END), "02:01:00;07");

    // At a rate without drop frame the label is refused, and the refusal says why.
    QPersistentModelIndex at25 = newRow("A001_25");
    ChooseInCellEditor(DetailPane(), DetailCell(OUTPUT_PRESET), QStringLiteral("720 25p (8 bits)"));
    const QString kept = Detail(TC_START);
    m_prompts.told.clear();
    TypeInTheDetailPane(TC_START, QStringLiteral("02:01:00;02"));
    ASSERT_EQ(m_prompts.told.size(), 1);
    EXPECT_EQ(m_prompts.told[0], QStringLiteral("TC Start|02:01:00;02 is refused: hours 0-23, minutes and seconds "
                                                "0-59, frames 0-24, without drop frame (;), which this rate does not "
                                                "count. The cell keeps %1.")
                                     .arg(kept));
    EXPECT_EQ(Detail(TC_START), kept);
    SelectRow(at25);
    Action("actionDelete_Transcode")->trigger();

    const fs::path ratesBatch = BatchOf(rates, "rates");
    EXPECT_NE(ReadAll(ratesBatch).find("<TC_Start>02:00:01:16</TC_Start>"), std::string::npos) << ReadAll(ratesBatch);
    const fs::path dropBatch = BatchOf(drop, "drop");
    EXPECT_NE(ReadAll(dropBatch).find("<TC_Start>02:01:00;02</TC_Start>"), std::string::npos) << ReadAll(dropBatch);

    // Saved and opened again before a run: the rows hold what they showed, without a word.
    m_prompts.paths = {Native(m_dir / "rates.xml")};
    ASSERT_TRUE(m_window->SaveProject());
    Action("actionNewProject")->trigger();
    m_prompts.paths = {Native(m_dir / "rates.xml")};
    m_prompts.told.clear();
    Action("actionOpenProject")->trigger();
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    rates = RowNamed(GroupNamed("A001"), QStringLiteral("A001_rates"));
    drop = RowNamed(GroupNamed("A001"), QStringLiteral("A001_drop"));
    ASSERT_TRUE(rates.isValid() && drop.isValid());
    EXPECT_EQ(Text(rates, TC_START), "02:00:01:16");
    EXPECT_EQ(Text(rates, OUTPUT_PRESET), "720 24p (8 bits)");
    EXPECT_EQ(Text(drop, TC_START), "02:01:00;02");

    // The group's LUT of the earlier steps is in both runs' pictures: they are held to each other.
    for (const auto& [row, batch, timecode] : {std::tuple{rates, ratesBatch, "02:00:01:16"},
                                               std::tuple{drop, dropBatch, "02:01:00;02"}}) {
        const fs::path console = RunConsole(batch, row);
        RunInTheProgram(row);
        const Probe ours = ProbeOf(OutputOf(row));
        const Probe theirs = ProbeOf(console);
        EXPECT_EQ(ours.timecode, timecode);
        EXPECT_EQ(theirs.timecode, timecode);
        EXPECT_EQ(ours.frames, std::to_string(kFrames));
        EXPECT_EQ(theirs.frames, ours.frames);
        EXPECT_GE(PSNR(FirstPicture(OutputOf(row)), FirstPicture(console)), 60.0);
    }
}

// A click on a greyed cell (a group's Folder, a transcode's TC End, any cell of a
// finished transcode but its Name) picks its row, makes the cell current and
// shows the row in the detail pane; the cell still takes no edit.
void SameJobTest::ClicksOnGreyedCells()
{
    const QModelIndex a = GroupNamed("A001");
    const QModelIndex c = GroupNamed("C001");
    const QModelIndex finished = RowNamed(a, QStringLiteral("A001_rates"));
    const QPersistentModelIndex open = NewTranscode(c);
    ASSERT_TRUE(finished.isValid() && open.isValid());
    ASSERT_EQ(Text(finished, STATUS), "Ok");
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    Table()->expand(Cell(c, NAME).sibling(c.row(), 0));
    for (const QModelIndex& cell : {Cell(a, FOLDER), Cell(open, TC_END), Cell(finished, CLIP_NAME),
                                    Cell(finished, TC_START), Cell(finished, OUTPUT_PRESET)}) {
        SCOPED_TRACE(Model()->headerData(cell.column(), Qt::Horizontal).toString().toStdString() + " of " +
                     Cell(cell, NAME).data().toString().toStdString());
        ASSERT_FALSE(cell.flags().testFlag(Qt::ItemIsEnabled)) << "the cell is not greyed";
        ASSERT_FALSE(Table()->header()->isSectionHidden(cell.column()));
        SelectRow(cell == Cell(a, FOLDER) ? c : a);
        ClickCell(Table(), cell);
        EXPECT_EQ(Table()->currentIndex(), cell);
        EXPECT_EQ(Selection()->selectedRows(0), QModelIndexList{cell.sibling(cell.row(), 0)});
        EXPECT_EQ(Detail(NAME), Text(cell, NAME)) << "the detail pane does not show the clicked row";
        // Still read-only: neither a double click nor F2 opens an editor.
        ClickCell(Table(), cell, {}, true);
        Press(Qt::Key_F2);
        EXPECT_EQ(OpenEditor(Table()), nullptr);
        EXPECT_EQ(Table()->currentIndex(), cell);
    }
    SelectRow(open);
    Action("actionDelete_Transcode")->trigger();
}

// Arrows move the current cell and open no editor; F2, Return, typing and a
// double click start an edit, and Escape ends it with the value as it was.
void SameJobTest::ArrowsMoveAndKeysEdit()
{
    const QModelIndex a = GroupNamed("A001");
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    ClickCell(Table(), Cell(a, NAME));
    ASSERT_EQ(Table()->currentIndex(), Cell(a, NAME));
    const auto at = [this] { return Table()->header()->visualIndex(Table()->currentIndex().column()); };
    int before = at();
    for (int step = 0; step < 3; ++step) {
        Press(Qt::Key_Right);
        EXPECT_GT(at(), before) << "Right did not move the current cell";
        EXPECT_EQ(OpenEditor(Table()), nullptr) << "Right opened the editor of "
                                                << Model()->headerData(Table()->currentIndex().column(),
                                                                       Qt::Horizontal).toString().toStdString();
        EXPECT_EQ(Table()->currentIndex().row(), a.row());
        before = at();
    }
    Press(Qt::Key_Left);
    EXPECT_LT(at(), before);
    EXPECT_EQ(OpenEditor(Table()), nullptr);

    const QModelIndex tape = Cell(a, TAPE_NAME);
    const QString name = Text(a, TAPE_NAME);
    ClickCell(Table(), tape);
    ASSERT_EQ(Table()->currentIndex(), tape);
    EXPECT_EQ(OpenEditor(Table()), nullptr) << "a click opened an editor";
    struct Start {
        const char* what;
        std::function<void()> start;
    };
    const Start starts[] = {
        {"F2", [this] { Press(Qt::Key_F2); }},
        {"Return", [this] { Press(Qt::Key_Return); }},
        {"Enter", [this] { Press(Qt::Key_Enter, Qt::KeypadModifier); }},
        {"typing", [this] { Type(QStringLiteral("Q")); }},
        {"a double click", [&] { ClickCell(Table(), tape, {}, true); }},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.what);
        s.start();
        QLineEdit* line = LineOf(OpenEditor(Table()));
        ASSERT_TRUE(line) << "no editor opened";
        EXPECT_TRUE(line->hasFocus());
        Type(QStringLiteral("ZZ"));
        Press(Qt::Key_Escape);
        EXPECT_EQ(OpenEditor(Table()), nullptr) << "Escape left the editor open";
        EXPECT_EQ(Text(a, TAPE_NAME), name) << "Escape kept the edit";
        EXPECT_EQ(Table()->currentIndex(), tape);
        EXPECT_TRUE(Table()->hasFocus());
    }
    // The key-number editor, whose fields are its own, ends on Escape too.
    const QModelIndex knStart = Cell(a, KN_START);
    if (knStart.flags().testFlag(Qt::ItemIsEditable)) {
        const QString keyNumber = Text(a, KN_START);
        ClickCell(Table(), knStart);
        Press(Qt::Key_F2);
        ASSERT_TRUE(OpenEditor(Table())) << "F2 opened no key-number editor";
        Type(QStringLiteral("9"));
        Press(Qt::Key_Escape);
        EXPECT_EQ(OpenEditor(Table()), nullptr) << "Escape left the key-number editor open";
        EXPECT_EQ(Text(a, KN_START), keyNumber);
    }
}

// Del with two rows selected asks about them, whatever cell is current, and
// Escape answers no; with one row it deletes the row and leaves no editor drawn.
void SameJobTest::DelAsksAboutTheSelectedRows()
{
    const QModelIndex c = GroupNamed("C001");
    const QPersistentModelIndex first = NewTranscode(c);
    const QPersistentModelIndex second = NewTranscode(c);
    ASSERT_TRUE(first.isValid() && second.isValid());
    const QString firstName = Text(first, CLIP_NAME);
    const QString secondName = Text(second, CLIP_NAME);
    ClickCell(Table(), Cell(first, CLIP_NAME));
    ClickCell(Table(), Cell(second, CLIP_NAME), Qt::ControlModifier);
    ASSERT_EQ(Selection()->selectedRows(0).size(), 2);
    ASSERT_EQ(Table()->currentIndex(), Cell(second, CLIP_NAME));
    m_prompts.shown.clear();
    m_prompts.onShown.push_back([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    Press(Qt::Key_Delete);
    m_prompts.onShown.clear();
    ASSERT_EQ(m_prompts.shown, QStringList{"Delete transcodes?|Do you really want to delete these 2 transcodes?"});
    EXPECT_TRUE(first.isValid() && second.isValid()) << "Escape deleted the rows";
    EXPECT_EQ(Text(first, CLIP_NAME), firstName);
    EXPECT_EQ(Text(second, CLIP_NAME), secondName);
    EXPECT_EQ(OpenEditor(Table()), nullptr);

    // One row: deleted at once. No editor stays, nor is drawn over the rows:
    // the table's picture is the same with every child of its viewport hidden.
    m_prompts.shown.clear();
    ClickCell(Table(), Cell(first, CLIP_NAME));
    Press(Qt::Key_Delete);
    EXPECT_TRUE(m_prompts.shown.isEmpty()) << m_prompts.shown.join('\n').toStdString();
    EXPECT_FALSE(first.isValid()) << "Del left the row";
    EXPECT_EQ(OpenEditor(Table()), nullptr) << "an editor was left open";
    QApplication::processEvents();
    const QImage drawn = Table()->viewport()->grab().toImage();
    QList<QWidget*> hidden;
    for (QWidget* child : Table()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) {
            child->hide();
            hidden << child;
        }
    const QImage bare = Table()->viewport()->grab().toImage();
    for (QWidget* child : hidden)
        child->show();
    EXPECT_EQ(drawn, bare) << "something is drawn over the table's cells";
    EXPECT_TRUE(drawn.save(QString::fromStdString((m_shots / "delete-one-row.png").string())));
    SelectRow(second);
    Action("actionDelete_Transcode")->trigger();
}

// Two clips renamed by typing in the table, moving on with Tab and with a
// click: both names are kept, and Qt never hears of an editor of another view.
void SameJobTest::RenamesByTyping()
{
    struct Heard {
        static void Note(QtMsgType type, const QMessageLogContext& context, const QString& text)
        {
            if (text.contains(QLatin1String("does not belong to this view")))
                Messages() << text;
            Previous()(type, context, text);
        }
        static QStringList& Messages()
        {
            static QStringList messages;
            return messages;
        }
        static QtMessageHandler& Previous()
        {
            static QtMessageHandler previous = nullptr;
            return previous;
        }
    };
    Heard::Messages().clear();
    Heard::Previous() = qInstallMessageHandler(&Heard::Note);
    const QModelIndex c = GroupNamed("C001");
    const QPersistentModelIndex first = NewTranscode(c);
    const QPersistentModelIndex second = NewTranscode(c);
    ClickCell(Table(), Cell(first, CLIP_NAME));
    Type(QStringLiteral("RenamedOne"));
    Press(Qt::Key_Tab);
    ClickCell(Table(), Cell(second, CLIP_NAME));
    Type(QStringLiteral("RenamedTwo"));
    ClickCell(Table(), Cell(first, NAME));
    qInstallMessageHandler(Heard::Previous());
    EXPECT_EQ(Text(first, CLIP_NAME), "RenamedOne");
    EXPECT_EQ(Text(second, CLIP_NAME), "RenamedTwo");
    EXPECT_EQ(OpenEditor(Table()), nullptr);
    EXPECT_TRUE(Heard::Messages().isEmpty()) << Heard::Messages().join('\n').toStdString();
    for (const QPersistentModelIndex& row : {first, second}) {
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
}

// The window's shortcuts work while an editor of the detail pane has the focus.
void SameJobTest::ShortcutsFromTheDetailPane()
{
    SelectRow(GroupNamed("A001"));
    CollectionDetailView* detail = DetailPane();
    Activate();
    detail->setFocus();
    detail->setCurrentIndex(DetailCell(SCENE));
    Press(Qt::Key_F2);
    QPointer<QLineEdit> line = LineOf(OpenEditor(detail));
    ASSERT_TRUE(line && line->hasFocus()) << "F2 opened no editor in the detail pane";
    QStringList titles;
    m_prompts.onShown.push_back([&titles](QDialog& dialog) {
        titles << dialog.windowTitle();
        dialog.reject();
    });
    Press(Qt::Key_F, Qt::ControlModifier);
    m_prompts.onShown.clear();
    EXPECT_EQ(titles, QStringList{"Scan Folders"}) << "Ctrl+F did not open the scan dialog";
    Activate();
    if (line) {
        QTest::keyClick(line, Qt::Key_Escape);
        QApplication::processEvents();
    }
}

// At the column's own width each preset's name is drawn whole, so the rates of
// 1080 23.976p, 24p, 25p and 29.97p tell the rows apart.
void SameJobTest::PresetNamesShownWhole()
{
    const QModelIndex a = GroupNamed("A001");
    const QFontMetrics metrics(Table()->font());
    const int margin = Table()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Table()) + 1;
    for (const char* rate : {"23.976p", "24p", "25p", "29.97p"}) {
        const QString name = QStringLiteral("1080 %1 (8 bits)").arg(QString::fromLatin1(rate));
        const QPersistentModelIndex row = NewTranscode(a);
        SelectRow(row);
        auto* presets = m_window->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
        ASSERT_TRUE(presets);
        presets->setCurrentIndex(presets->findText(name));
        ASSERT_EQ(Text(row, OUTPUT_PRESET), name);
        const int room = Table()->visualRect(Cell(row, OUTPUT_PRESET)).width() - 2 * margin;
        EXPECT_EQ(metrics.elidedText(name, Qt::ElideMiddle, room), name)
            << "the cell shows " << metrics.elidedText(name, Qt::ElideMiddle, room).toStdString();
        Action("actionDelete_Transcode")->trigger();
    }
}

// In a window of 1024 x 700 at the screen's corner the transcode's progress
// dialog opens inside the screen's available area.
void SameJobTest::ProgressInsideTheScreen()
{
    QScreen* screen = m_window->screen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    const QRect saved = m_window->geometry();
    m_window->resize(1024, 700);
    m_window->move(area.right() - m_window->frameGeometry().width() + 1,
                   area.bottom() - m_window->frameGeometry().height() + 1);
    QApplication::processEvents();
    const QPersistentModelIndex row = NewTranscode(GroupNamed("A001"));
    EXPECT_TRUE(Model()->setData(Cell(row, CLIP_NAME), QStringLiteral("A001_small"), Qt::EditRole));

    // The dialog shows once its timer has ticked while the run goes on: its
    // ticks come every millisecond from the moment its wait begins.
    ScanProgress* waiting = nullptr;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&waiting] {
        if (waiting)
            QMetaObject::invokeMethod(waiting, "onTimesUpRefresh", Qt::DirectConnection);
    });
    SetTranscodeProgressFactory([&](QWidget* parent, const QString& titleSuffix) {
        auto made = std::make_unique<ScanProgress>(parent, titleSuffix);
        waiting = made.get();
        ticks.start();
        return std::unique_ptr<Quaymark::CTaskProgress>(std::move(made));
    });
    QRect shown;
    struct Watch : QObject {
        QRect* shown;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // Where the dialog stands once the show has been handled.
            if (auto* dialog = qobject_cast<QProgressDialog*>(watched); dialog && event->type() == QEvent::Show)
                QTimer::singleShot(0, dialog, [this, dialog] {
                    if (shown->isNull())
                        *shown = dialog->frameGeometry();
                });
            return false;
        }
    } watch;
    watch.shown = &shown;
    qApp->installEventFilter(&watch);
    RunInTheProgram(row);
    qApp->removeEventFilter(&watch);
    ticks.stop();
    SetTranscodeProgressFactory(nullptr);
    ASSERT_FALSE(shown.isNull()) << "the progress dialog did not show";
    std::printf("progress dialog at %d,%d %dx%d; window at %d,%d %dx%d; screen area %d,%d %dx%d\n", shown.x(),
                shown.y(), shown.width(), shown.height(), m_window->frameGeometry().x(), m_window->frameGeometry().y(),
                m_window->frameGeometry().width(), m_window->frameGeometry().height(), area.x(), area.y(),
                area.width(), area.height());
    EXPECT_TRUE(area.contains(shown)) << "the progress dialog opens outside the screen's available area";
    // It stands over the window it waits for.
    EXPECT_TRUE(m_window->frameGeometry().contains(shown)) << "the progress dialog opens outside the window";
    EXPECT_LE((shown.center() - m_window->frameGeometry().center()).manhattanLength(), 2);
    m_window->setGeometry(saved);
    QApplication::processEvents();
}

// A value typed into a cell and left there, its editor still open, is what the
// next command reads: Create XML batch (Ctrl+B), Transcode (Ctrl+Shift+T), Export
// ALE (its tool button) and Save (Ctrl+S) each write it into the row first. The
// console's run of the batch and the program's run agree on what both read, and
// each output carries the reel its command read; the finished row keeps what its
// output carries, in the table, the ALE and the reopened project.
void SameJobTest::OpenEditsAreCommittedFirst()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    const QPersistentModelIndex row = NewTranscode(a);
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(Model()->setData(Cell(row, CLIP_NAME), QStringLiteral("A001_typed"), Qt::EditRole));
    const auto typeWithoutReturn = [this](const QModelIndex& cell, const QString& text) {
        ClickCell(Table(), cell);
        Type(text);
        ASSERT_TRUE(LineOf(OpenEditor(Table()))) << "typing opened no editor";
    };

    const std::string groupsTape = Text(a, TAPE_NAME).toStdString();
    typeWithoutReturn(Cell(row, TC_START), QStringLiteral("03:00:00:00"));
    const fs::path batch = BatchOf(row, "typed", [this] { PressShortcutOf("action_Create_XML_batch"); });
    EXPECT_NE(ReadAll(batch).find("<TC_Start>03:00:00:00</TC_Start>"), std::string::npos) << ReadAll(batch);
    EXPECT_EQ(OpenEditor(Table()), nullptr) << "the editor stayed open over the row";
    EXPECT_EQ(Text(row, TC_START), "03:00:00:00");
    const fs::path console = RunConsole(batch, row);

    typeWithoutReturn(Cell(row, TAPE_NAME), QStringLiteral("RUNREEL"));
    m_prompts.shown.clear();
    PressShortcutOf("actionTranscode");
    EXPECT_TRUE(m_prompts.shown.isEmpty()) << m_prompts.shown.join('\n').toStdString();
    ASSERT_EQ(Text(row, STATUS), "Ok");
    EXPECT_EQ(OpenEditor(Table()), nullptr) << "the editor stayed open over the finished row";
    const Probe ours = ProbeOf(OutputOf(row));
    const Probe theirs = ProbeOf(console);
    EXPECT_EQ(ours.reel, "RUNREEL");
    EXPECT_EQ(theirs.reel, groupsTape);
    EXPECT_EQ(ours.timecode, "03:00:00:00");
    EXPECT_EQ(theirs.timecode, ours.timecode);
    EXPECT_EQ(ours.frames, std::to_string(kFrames));
    EXPECT_EQ(theirs.frames, ours.frames);
    EXPECT_GE(PSNR(FirstPicture(OutputOf(row)), FirstPicture(console)), 60.0);
    // A click elsewhere writes nothing into the finished row.
    ClickCell(Table(), Cell(a, NAME));
    EXPECT_EQ(Text(row, TAPE_NAME), "RUNREEL");
    EXPECT_EQ(Text(row, TC_START), "03:00:00:00");

    // Export ALE from its tool button, an edit of another row open.
    const QPersistentModelIndex other = NewTranscode(a);
    ASSERT_TRUE(other.isValid());
    EXPECT_TRUE(Model()->setData(Cell(other, CLIP_NAME), QStringLiteral("A001_ale"), Qt::EditRole));
    typeWithoutReturn(Cell(other, TAPE_NAME), QStringLiteral("ALEREEL"));
    // The finished row joins the selection; the editor stays open.
    Selection()->select(Cell(row, NAME), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(Selection()->selectedRows(0).size(), 2);
    ASSERT_TRUE(LineOf(OpenEditor(Table())));
    QToolBar* actions = m_window->GetGroupsTable()->GetActionToolBar();
    QAction* exportALE = nullptr;
    for (QAction* action : actions->actions())
        if (action->text() == "Export ALE")
            exportALE = action;
    ASSERT_TRUE(exportALE && exportALE->isEnabled());
    m_prompts.paths = {Native(m_dir / "out/typed")};
    QTest::mouseClick(actions->widgetForAction(exportALE), Qt::LeftButton);
    QApplication::processEvents();
    const fs::path ale = m_dir / "out/typed_1080_24p.ALE";
    ASSERT_TRUE(fs::is_regular_file(ale)) << ale;
    const auto cells = ALERows(ale);
    ASSERT_TRUE(cells.count("A001_typed") && cells.count("A001_ale")) << ReadAll(ale);
    EXPECT_EQ(cells.at("A001_typed")[7], "03:00:00:00");
    const auto named = [&](const char* clip, const char* reel) {
        const auto& values = cells.at(clip);
        return std::find(values.begin(), values.end(), std::string(reel)) != values.end();
    };
    EXPECT_TRUE(named("A001_typed", "RUNREEL")) << ReadAll(ale);
    EXPECT_TRUE(named("A001_ale", "ALEREEL")) << ReadAll(ale);

    // Save from its shortcut with an edit open; the reopened project holds it.
    typeWithoutReturn(Cell(other, TC_START), QStringLiteral("04:00:00:00"));
    m_prompts.paths = {Native(m_dir / "typed.xml")};
    PressShortcutOf("actionSaveProject");
    EXPECT_EQ(OpenEditor(Table()), nullptr);
    Action("actionNewProject")->trigger();
    m_prompts.paths = {Native(m_dir / "typed.xml")};
    m_prompts.told.clear();
    Action("actionOpenProject")->trigger();
    EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join('\n').toStdString();
    const QModelIndex typed = RowNamed(GroupNamed("A001"), QStringLiteral("A001_typed"));
    const QModelIndex reopened = RowNamed(GroupNamed("A001"), QStringLiteral("A001_ale"));
    ASSERT_TRUE(typed.isValid() && reopened.isValid());
    EXPECT_EQ(Text(typed, TAPE_NAME), "RUNREEL");
    EXPECT_EQ(Text(typed, TC_START), "03:00:00:00");
    EXPECT_EQ(Text(typed, STATUS), "Ok");
    EXPECT_EQ(Text(reopened, TAPE_NAME), "ALEREEL");
    EXPECT_EQ(Text(reopened, TC_START), "04:00:00:00");
}

// A value typed into a cell of the table or the detail pane and left in its open
// editor is part of the project that the window's close and a new project ask
// about: Ctrl+Q, the window manager's close and Ctrl+N each take it into its cell
// and ask, on a project that had nothing else to save; Ctrl+N's Save writes it.
void SameJobTest::TypedValuesSurviveTheClosingRoads()
{
    const fs::path saved = m_dir / "typed.xml";
    const auto reopen = [&] {
        m_prompts.answers = {QMessageBox::Discard};
        m_prompts.paths = {Native(saved)};
        Action("actionOpenProject")->trigger();
        QApplication::processEvents();
    };
    const auto row = [&] { return QPersistentModelIndex(RowNamed(GroupNamed("A001"), QStringLiteral("A001_ale"))); };
    reopen();
    ASSERT_TRUE(row().isValid());
    ASSERT_FALSE(m_window->isWindowModified()) << "the project opened has changes already";
    const QString before = Text(row(), TAPE_NAME);
    const struct {
        const char* road;
        bool detailPane;
        std::function<void()> give;
        const char* asked;
    } roads[] = {
        {"Ctrl+Q", false, [&] { PressShortcutOf("actionExit"); }, "Quit|Save project before exiting application?"},
        {"the window manager's close", true, [&] { m_window->close(); },
         "Quit|Save project before exiting application?"},
        {"Ctrl+N", false, [&] { PressShortcutOf("actionNewProject"); },
         "New Project|Save current project before creating new?"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        const QPersistentModelIndex edited = row();
        ASSERT_TRUE(edited.isValid());
        SelectRow(edited);
        const QString typed = QStringLiteral("NEWTAPE%1").arg(road.detailPane ? 'D' : 'T');
        if (road.detailPane) {
            TypeInTheDetailPane(TAPE_NAME, typed, false);
            ASSERT_TRUE(LineOf(OpenEditor(DetailPane()))) << "the detail pane's editor closed";
        } else {
            ClickCell(Table(), Cell(edited, TAPE_NAME));
            Type(typed);
            ASSERT_TRUE(LineOf(OpenEditor(Table()))) << "typing opened no editor";
        }
        EXPECT_EQ(Text(edited, TAPE_NAME), before) << "the value was taken before the command";
        m_prompts.asked.clear();
        m_prompts.answers = {QMessageBox::Cancel};
        road.give();
        QApplication::processEvents();
        EXPECT_EQ(m_prompts.asked, QStringList{QString::fromLatin1(road.asked)});
        ASSERT_TRUE(m_window->isVisible()) << "the window closed without a word";
        ASSERT_TRUE(edited.isValid()) << "the project was replaced without a word";
        EXPECT_EQ(Text(edited, TAPE_NAME), typed);
        EXPECT_TRUE(m_window->isWindowModified());
        EXPECT_EQ(OpenEditor(Table()), nullptr);
        EXPECT_EQ(OpenEditor(DetailPane()), nullptr);
        // Asked again, Save writes the typed value and the new project replaces this one.
        if (std::string(road.road) == "Ctrl+N") {
            m_prompts.asked.clear();
            m_prompts.answers = {QMessageBox::Save};
            m_prompts.paths = {Native(saved)};
            PressShortcutOf("actionNewProject");
            EXPECT_EQ(m_prompts.asked, QStringList{QString::fromLatin1(road.asked)});
            EXPECT_EQ(Model()->rowCount(), 0);
            reopen();
            ASSERT_TRUE(row().isValid());
            EXPECT_EQ(Text(row(), TAPE_NAME), typed);
        } else {
            reopen();
        }
    }
}

// A right click on a row not selected selects it before its menu opens, on a
// greyed cell of a finished row and on a group's Folder too, so that the menu's
// command acts on the row under the mouse; on a selected row it keeps the selection.
void SameJobTest::RightClickPicksTheRowUnderIt()
{
    const QModelIndex a = GroupNamed("A001");
    const QModelIndex c = GroupNamed("C001");
    ASSERT_TRUE(a.isValid() && c.isValid());
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    Table()->expand(Cell(c, NAME).sibling(c.row(), 0));
    const QModelIndex finished = RowNamed(a, QStringLiteral("A001_typed"));
    const QPersistentModelIndex open = NewTranscode(c);
    ASSERT_TRUE(finished.isValid() && open.isValid());
    ASSERT_FALSE(Cell(finished, TC_START).flags().testFlag(Qt::ItemIsEnabled));

    ClickCell(Table(), Cell(open, NAME));
    m_prompts.paths = {Native(m_dir / "out/right")};
    RightClickAndChoose(Cell(finished, TC_START), QStringLiteral("Export ALE"));
    EXPECT_EQ(Selection()->selectedRows(0), QModelIndexList{finished.sibling(finished.row(), 0)});
    EXPECT_EQ(Table()->currentIndex(), Cell(finished, TC_START));
    const fs::path ale = m_dir / "out/right_1080_24p.ALE";
    ASSERT_TRUE(fs::is_regular_file(ale)) << ale;
    const auto cells = ALERows(ale);
    EXPECT_EQ(cells.size(), 1u) << ReadAll(ale);
    EXPECT_TRUE(cells.count("A001_typed")) << ReadAll(ale);

    // A group's Folder: New Transcode makes the row under that group.
    ClickCell(Table(), Cell(open, NAME));
    const int rowsOfA = Model()->rowCount(Cell(a, NAME));
    const int rowsOfC = Model()->rowCount(Cell(c, NAME));
    ASSERT_FALSE(Cell(a, FOLDER).flags().testFlag(Qt::ItemIsEnabled));
    RightClickAndChoose(Cell(a, FOLDER), QStringLiteral("New Transcode"));
    EXPECT_EQ(Model()->rowCount(Cell(a, NAME)), rowsOfA + 1);
    EXPECT_EQ(Model()->rowCount(Cell(c, NAME)), rowsOfC);

    // On a row already selected the selection stays: both rows go to the batch dialog.
    ClickCell(Table(), Cell(open, NAME));
    const QModelIndex added = Model()->index(rowsOfA, Model()->GetColumnIndex(NAME), Cell(a, NAME));
    ClickCell(Table(), Cell(added, NAME), Qt::ControlModifier);
    ASSERT_EQ(Selection()->selectedRows(0).size(), 2);
    RightClickAndChoose(Cell(open, TC_END), QStringLiteral("Create XML batch"));
    EXPECT_EQ(Selection()->selectedRows(0).size(), 2);
    for (const QModelIndex& row : {QModelIndex(open), added}) {
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
}

// Shift+click on a greyed cell of a finished row of another group selects the
// rows between, as Shift+click on the row's Name does.
void SameJobTest::ShiftClickOnAGreyedCellSelectsTheRange()
{
    const QModelIndex a = GroupNamed("A001");
    const QModelIndex c = GroupNamed("C001");
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    Table()->expand(Cell(c, NAME).sibling(c.row(), 0));
    const QModelIndex finished = RowNamed(a, QStringLiteral("A001_typed"));
    ASSERT_TRUE(finished.isValid());
    // From the other group's row.
    const QModelIndex from = Cell(c, NAME);
    ClickCell(Table(), from);
    ClickCell(Table(), Cell(finished, NAME), Qt::ShiftModifier);
    const QModelIndexList byName = Selection()->selectedRows(0);
    ASSERT_GT(byName.size(), 2) << "the range by the Name cell holds no rows between";
    ClickCell(Table(), from);
    ClickCell(Table(), Cell(finished, TC_START), Qt::ShiftModifier);
    QModelIndexList byGreyed = Selection()->selectedRows(0);
    QModelIndexList expected = byName;
    std::sort(byGreyed.begin(), byGreyed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(byGreyed, expected);
    EXPECT_EQ(Table()->currentIndex(), Cell(finished, TC_START));
}

// A selected finished row is drawn selected across its cells, greyed ones too,
// also with its Name column scrolled out of sight.
void SameJobTest::SelectedFinishedRowsDrawnWhole()
{
    const QModelIndex a = GroupNamed("A001");
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    const QModelIndex finished = RowNamed(a, QStringLiteral("A001_typed"));
    ASSERT_TRUE(finished.isValid());
    ClickCell(Table(), Cell(finished, NAME));
    Table()->setFocus();
    QScrollBar* across = Table()->horizontalScrollBar();
    const int scrolled = across->value();
    // The Name column just out of sight on the left.
    const int name = Model()->GetColumnIndex(NAME);
    across->setValue(Table()->header()->sectionPosition(name) + Table()->header()->sectionSize(name));
    ASSERT_LT(Table()->visualRect(Cell(finished, NAME)).right(), 0) << "the Name column is still in sight";
    QApplication::processEvents();
    const QColor highlight = Table()->palette().color(QPalette::Active, QPalette::Highlight);
    const auto share = [&](const QModelIndex& cell) {
        const QRect rect = Table()->visualRect(cell).intersected(Table()->viewport()->rect());
        const QImage picture = Table()->viewport()->grab(rect).toImage();
        int lit = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                lit += picture.pixelColor(x, y) == highlight;
        return picture.isNull() ? 0.0 : double(lit) / (picture.width() * picture.height());
    };
    int shown = 0;
    for (int column = 0; column < Model()->columnCount(); ++column) {
        const QModelIndex cell = finished.sibling(finished.row(), column);
        const QRect rect = Table()->visualRect(cell).intersected(Table()->viewport()->rect());
        if (Table()->header()->isSectionHidden(column) || rect.width() < 20 || cell.flags().testFlag(Qt::ItemIsEnabled))
            continue;
        ++shown;
        EXPECT_GE(share(cell), 0.5) << Model()->headerData(column, Qt::Horizontal).toString().toStdString()
                                    << " is not drawn selected";
    }
    EXPECT_GT(shown, 0) << "no greyed cell of the row is in sight";
    Table()->viewport()->grab().save(QString::fromStdString((m_shots / "finished-row-selected.png").string()));
    // The row not selected is not drawn so.
    SelectRow(a);
    QApplication::processEvents();
    EXPECT_LT(share(Cell(finished, TC_START)), 0.1);
    across->setValue(scrolled);
}

// In the detail pane's Output Preset editor, Up from 1080 50p to 1080 24p (or
// the wheel) passes other presets, 50i's among them; only the one chosen is
// applied, so the start typed at 50p is read once at 24p: 02:00:00:40 becomes
// 02:00:01:16, as the popup's choice gives, and the batch file carries it.
void SameJobTest::StepsThroughPresetsApplyTheLastOnce()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QString from = QStringLiteral("1080 50p (8 bits)");
    const QString to = QStringLiteral("1080 24p (8 bits)");
    int number = 0;
    for (const bool wheel : {false, true}) {
        SCOPED_TRACE(wheel ? "the wheel" : "the Up key");
        const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_step%1").arg(++number));
        ASSERT_TRUE(row.isValid());
        SelectRow(row);
        ChooseInCellEditor(DetailPane(), DetailCell(OUTPUT_PRESET), from);
        ASSERT_EQ(Text(row, OUTPUT_PRESET), from);
        TypeInTheDetailPane(TC_START, QStringLiteral("02:00:00:40"));
        ASSERT_EQ(Text(row, TC_START), "02:00:00:40");
        CollectionDetailView* detail = DetailPane();
        Activate();
        detail->setFocus();
        detail->setCurrentIndex(DetailCell(OUTPUT_PRESET));
        Press(Qt::Key_F2);
        auto* box = qobject_cast<QComboBox*>(OpenEditor(detail));
        ASSERT_TRUE(box) << "F2 opened no list";
        const int start = box->currentIndex();
        const int target = box->findText(to);
        ASSERT_EQ(box->itemText(start), from);
        ASSERT_GE(target, 0);
        bool passesInterlaced = false;
        for (int i = std::min(start, target) + 1; i < std::max(start, target); ++i)
            passesInterlaced = passesInterlaced || box->itemText(i).contains(QLatin1String("50i"));
        EXPECT_TRUE(passesInterlaced) << "the steps pass no 50i preset";
        StepTo(box, target, wheel);
        ASSERT_EQ(box->currentText(), to);
        // Nothing is applied while stepping.
        EXPECT_EQ(Text(row, OUTPUT_PRESET), from);
        Press(Qt::Key_Return);
        EXPECT_EQ(OpenEditor(detail), nullptr);
        EXPECT_EQ(Text(row, OUTPUT_PRESET), to);
        EXPECT_EQ(Text(row, TC_START), "02:00:01:16");
        EXPECT_EQ(Detail(TC_START), "02:00:01:16");
        const fs::path batch = BatchOf(row, ("step" + std::to_string(number)).c_str());
        EXPECT_NE(ReadAll(batch).find("<TC_Start>02:00:01:16</TC_Start>"), std::string::npos) << ReadAll(batch);
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
}

// A new transcode row of the group, given the clip name.
QPersistentModelIndex SameJobTest::NamedTranscode(const QModelIndex& group, const QString& name)
{
    const QPersistentModelIndex row = NewTranscode(group);
    EXPECT_TRUE(row.isValid() && Model()->setData(Cell(row, CLIP_NAME), name, Qt::EditRole)) << name.toStdString();
    return row;
}

// Steps the list, which has the focus, one entry at a time to the target entry:
// by the arrow keys, or by turns of the wheel over it.
void SameJobTest::StepTo(QComboBox* box, int target, bool wheel)
{
    const int start = box->currentIndex();
    for (int step = 0; step < std::abs(target - start); ++step) {
        if (wheel) {
            const QPoint at = box->rect().center();
            QWheelEvent turn(QPointF(at), QPointF(box->mapToGlobal(at)), QPoint(), QPoint(0, target < start ? 120 : -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &turn);
            QApplication::processEvents();
        } else {
            Press(target < start ? Qt::Key_Up : Qt::Key_Down);
        }
    }
}

// The Output Preset dock's list, which applies every entry it shows, stepped
// through by the keys or the wheel from 50p to 24p, the
// focus then going on: the row's start is the one choosing 24p at once gives,
// not one re-read at every rate passed, and the program's output and the
// console's run of the row's batch carry it.
void SameJobTest::StepsThroughTheDocksPresets()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QString to = QStringLiteral("1080 24p (8 bits)");
    int number = 0;
    for (const bool wheel : {false, true}) {
        SCOPED_TRACE(wheel ? "the wheel" : "the Up key");
        const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_dock%1").arg(++number));
        ASSERT_TRUE(row.isValid());
        ChoosePreset(row, 13);
        ASSERT_EQ(Text(row, OUTPUT_PRESET), "1080 50p (8 bits)");
        TypeInTheDetailPane(TC_START, QStringLiteral("02:00:00:40"));
        ASSERT_EQ(Text(row, TC_START), "02:00:00:40");
        auto* box = m_window->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
        ASSERT_TRUE(box && box->isEnabled());
        Activate();
        box->setFocus();
        const int target = box->findText(to);
        ASSERT_GE(target, 0);
        // The row's start and end in sight, as the user looks at them.
        Table()->scrollTo(Cell(row, TC_START));
        Table()->horizontalScrollBar()->setValue(
            std::min(Table()->header()->sectionPosition(Cell(row, TC_START).column()),
                     Table()->header()->sectionPosition(Cell(row, TC_END).column())));
        QApplication::processEvents();
        for (const int column : {TC_START, TC_END})
            ASSERT_TRUE(Table()->viewport()->rect().contains(Table()->visualRect(Cell(row, column))))
                << "the row's " << Model()->headerData(Cell(row, column).column(), Qt::Horizontal).toString().toStdString()
                << " is out of sight";
        StepTo(box, target, wheel);
        ASSERT_EQ(box->currentText(), to);
        Press(Qt::Key_Tab);
        EXPECT_EQ(Text(row, OUTPUT_PRESET), to);
        EXPECT_EQ(Text(row, TC_START), "02:00:01:16");
        EXPECT_EQ(Detail(TC_START), "02:00:01:16");
        // The table draws the row's new start and end at once, as the detail pane does.
        EXPECT_TRUE(ShownAsItStands(Cell(row, TC_START))) << "the table still draws the start of the preset before";
        EXPECT_TRUE(ShownAsItStands(Cell(row, TC_END))) << "the table still draws the end of the preset before";
        // The program's run of the row is the console's run of its batch.
        const fs::path batch = BatchOf(row, ("dock" + std::to_string(number)).c_str());
        EXPECT_NE(ReadAll(batch).find("<TC_Start>02:00:01:16</TC_Start>"), std::string::npos) << ReadAll(batch);
        const fs::path console = RunConsole(batch, row);
        RunInTheProgram(row);
        const Probe ours = TheConsolesOutput(row, console);
        EXPECT_EQ(ours.frames, std::to_string(kFrames));
        EXPECT_EQ(ours.timecode, "02:00:01:16");
    }
}

// A preset given to several selected rows, in the detail pane and from the Output
// Preset dock: every row's start and end are drawn anew at once, the rows that are
// not the current one too, as their cells now hold them.
void SameJobTest::EverySelectedRowIsDrawnAfterAPresetChange()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex first = NamedTranscode(a, QStringLiteral("A001_many1"));
    const QPersistentModelIndex second = NamedTranscode(a, QStringLiteral("A001_many2"));
    ASSERT_TRUE(first.isValid() && second.isValid());
    for (const QPersistentModelIndex& row : {first, second}) {
        ChoosePreset(row, 13);
        TypeInTheDetailPane(TC_START, QStringLiteral("02:00:00:40"));
        ASSERT_EQ(Text(row, TC_START), "02:00:00:40");
    }
    ClickCell(Table(), Cell(first, NAME));
    ClickCell(Table(), Cell(second, NAME), Qt::ControlModifier);
    ASSERT_EQ(Selection()->selectedRows(0).size(), 2);
    ASSERT_EQ(Table()->currentIndex().row(), second.row());
    // Both rows' start and end in sight, as the user looks at them.
    Table()->scrollTo(Cell(first, TC_START));
    Table()->horizontalScrollBar()->setValue(std::min(Table()->header()->sectionPosition(Cell(first, TC_START).column()),
                                                      Table()->header()->sectionPosition(Cell(first, TC_END).column())));
    QApplication::processEvents();
    const struct {
        const char* road;
        const char* preset;
        const char* start;
    } roads[] = {
        {"the detail pane", "1080 24p (8 bits)", "02:00:01:16"},
        {"the Output Preset dock", "1080 50p (8 bits)", "02:00:00:40"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        const QString to = QString::fromLatin1(road.preset);
        if (std::string(road.road) == "the detail pane") {
            ChooseInCellEditor(DetailPane(), DetailCell(OUTPUT_PRESET), to);
        } else {
            auto* box = m_window->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
            ASSERT_TRUE(box && box->isEnabled());
            Activate();
            box->setFocus();
            const int target = box->findText(to);
            ASSERT_GE(target, 0);
            StepTo(box, target, false);
        }
        Press(Qt::Key_Tab);
        ASSERT_EQ(Selection()->selectedRows(0).size(), 2);
        for (const QPersistentModelIndex& row : {first, second}) {
            SCOPED_TRACE(Text(row, CLIP_NAME).toStdString());
            EXPECT_EQ(Text(row, OUTPUT_PRESET), to);
            EXPECT_EQ(Text(row, TC_START), road.start);
            for (const int column : {TC_START, TC_END})
                ASSERT_TRUE(Table()->viewport()->rect().contains(Table()->visualRect(Cell(row, column))));
            EXPECT_TRUE(ShownAsItStands(Cell(row, TC_START))) << "the table still draws the start of the preset before";
            EXPECT_TRUE(ShownAsItStands(Cell(row, TC_END))) << "the table still draws the end of the preset before";
        }
    }
}

// A movie whose pictures run at 30 fps and whose sound ends before them, on a
// 25p preset: what the program's run found is told in the window once the run
// has ended, line for line in the words the console prints for the batch of the
// same row, and both runs write the same pictures.
void SameJobTest::NotesOfTheRunReachTheWindow()
{
    const QModelIndex group = GroupNamed("C003");
    ASSERT_TRUE(group.isValid());
    const QPersistentModelIndex row = NewTranscode(group);
    ASSERT_TRUE(row.isValid());
    ChoosePreset(row, 10);
    ASSERT_EQ(Text(row, OUTPUT_PRESET), "1080 25p (8 bits)");
    std::string said;
    const fs::path console = RunConsole(BatchOf(row, "C003"), row, &said);
    // The console's side audio goes aside too, so that the program's run asks nothing.
    const std::string stem = OutputOf(row).stem().string() + "_audio_";
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
        if (entry.path().filename().string().rfind(stem, 0) == 0) {
            std::error_code failed;
            fs::rename(entry.path(), m_dir / "console" / entry.path().filename(), failed);
            ASSERT_FALSE(failed) << entry.path() << ": " << failed.message();
        }

    const qsizetype told = m_prompts.told.size();
    RunInTheProgram(row);
    const QStringList box = m_prompts.told.mid(told);
    ASSERT_EQ(box.size(), 1) << box.join('\n').toStdString();
    ASSERT_TRUE(box[0].startsWith(QLatin1String("Transcode|"))) << box[0].toStdString();
    const QStringList notes = box[0].section('|', 1).split('\n');
    const QString pictures = QStringLiteral("The pictures of \"%1\" run at 30 frames a second ")
                                 .arg(QString::fromStdString((m_dir / "media/C003/C003.mov").string()));
    const QString sound = QStringLiteral("The sound of \"%1\" ends at sample frame ")
                              .arg(QString::fromStdString((m_dir / "media/C003/C003.mov").string()));
    bool rateSaid = false;
    bool soundEnds = false;
    for (const QString& note : notes) {
        rateSaid = rateSaid || note.startsWith(pictures);
        soundEnds = soundEnds || note.startsWith(sound);
        EXPECT_NE(said.find(note.toStdString() + "\n"), std::string::npos)
            << "the console does not say: " << note.toStdString() << "\nit said:\n" << said;
    }
    EXPECT_TRUE(rateSaid) << box[0].toStdString();
    EXPECT_TRUE(soundEnds) << box[0].toStdString();
    EXPECT_EQ(m_window->statusBar()->currentMessage(), "Transcoding 1 ... done.");

    EXPECT_EQ(TheConsolesOutput(row, console).frames, "12");
}

// Scan Folders through its dialog on a project already scanned: the dialog
// lists the project's folders; the folder added joins the list, the one removed
// leaves it, and the question that follows OK is given the answer. The list the
// dialog ended with is answered.
QStringList SameJobTest::ScanAgain(const QString& added, const QString& removed, QMessageBox::StandardButton answer,
                                   const QStringList& listed, bool asks, const std::function<void(QDialog&)>& pick)
{
    QStringList shown;
    QStringList chosen;
    m_prompts.onShown.push_back([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListView*>(QStringLiteral("scanFoldersListView"));
        ASSERT_TRUE(list);
        const auto paths = [list] {
            QStringList texts;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                texts << list->model()->index(row, 0).data().toString();
            return texts;
        };
        shown = paths();
        if (pick)
            pick(dialog);
        if (!added.isEmpty()) {
            auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("dirTreeView"));
            auto* folders = qobject_cast<FolderModel*>(tree->model());
            const QModelIndex folder = folders->index(added);
            ASSERT_TRUE(folder.isValid());
            tree->selectionModel()->select(folder, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("AddSelectedToolButton")), Qt::LeftButton);
        }
        if (!removed.isEmpty()) {
            const qsizetype row = paths().indexOf(removed);
            ASSERT_GE(row, 0);
            list->selectionModel()->select(list->model()->index(static_cast<int>(row), 0),
                                           QItemSelectionModel::ClearAndSelect);
            QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("deleteToolButton")), Qt::LeftButton);
        }
        chosen = paths();
        auto* scan = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_TRUE(scan && scan->isEnabled());
        QTest::mouseClick(scan, Qt::LeftButton);
    });
    const qsizetype asked = m_prompts.asked.size();
    m_prompts.answers = {answer};
    Action("action_Scan_Folders")->trigger();
    m_prompts.onShown.clear();
    EXPECT_EQ(shown, listed);
    const QStringList questions = m_prompts.asked.mid(asked);
    if (!asks) {
        EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
        m_prompts.answers.clear();
        return chosen;
    }
    EXPECT_EQ(questions.size(), 1) << questions.join('\n').toStdString();
    EXPECT_TRUE(!questions.isEmpty() &&
                questions[0].startsWith(QLatin1String("Scan Folders|The scan replaces the project's groups")))
        << questions.join('\n').toStdString();
    return chosen;
}

// Second scans: of the first folder with another, of the other alone, one
// whose question is cancelled, and one of a folder without clips. A scan
// answered Yes holds the dialog's folders in its order and shows the other
// folder's clip, drawn where the table shows its row; a cancelled one keeps the
// groups and folders as they were, and so does one that finds no clip, which
// says so and asks nothing.
void SameJobTest::ScanAgainTakesTheDialogsFolders()
{
    const fs::path more = m_dir / "more/B001";
    fs::create_directories(more);
    const std::string b = "ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=24 -frames:v " +
                          std::to_string(kFrames) + " -pix_fmt rgb24 -start_number 1 '" +
                          (more / "B001.%07d.dpx").string() + "' 2>&1";
    ASSERT_EQ(std::system(b.c_str()), 0) << b;
    const QString media = Native(m_dir / "media");
    const QString other = Native(m_dir / "more");
    // A folder of files that are no media.
    fs::create_directories(m_dir / "empty/notes");
    std::ofstream(m_dir / "empty/notes/readme.txt") << "no clips here\n";
    const QString empty = Native(m_dir / "empty");
    const struct {
        const char* what;
        QString added;
        QString removed;
        QMessageBox::StandardButton answer;
        QStringList listed;
        QStringList folders; // the project's after the scan
        int groups;
        bool findsNothing = false;
    } scans[] = {
        {"both folders", other, QString(), QMessageBox::Yes, {media}, {media, other}, 6},
        {"the other folder alone", QString(), media, QMessageBox::Yes, {media, other}, {other}, 1},
        {"the question cancelled", media, QString(), QMessageBox::Cancel, {other}, {other}, 1},
        {"a folder without clips", empty, other, QMessageBox::Yes, {other}, {other}, 1, true},
    };
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.what);
        const qsizetype told = m_prompts.told.size();
        const QStringList chosen = ScanAgain(scan.added, scan.removed, scan.answer, scan.listed, !scan.findsNothing);
        if (scan.findsNothing) {
            const QString said = QStringLiteral("No clips were found in %1; the project is unchanged.").arg(empty);
            EXPECT_EQ(m_prompts.told.mid(told), QStringList{QStringLiteral("Scan Folders|") + said});
            EXPECT_EQ(m_window->statusBar()->currentMessage(), said);
        }
        std::list<boost::shared_ptr<Quaymark::QZFolder>> folders;
        TovalineApp::GetCurrentProject()->GetFolders(folders);
        QStringList held;
        for (const auto& folder : folders)
            held << Native(platform::ToUtf8(folder->GetPath()));
        EXPECT_EQ(held, scan.folders);
        EXPECT_EQ(Model()->rowCount(), scan.groups) << m_prompts.told.join('\n').toStdString();
        if (scan.answer == QMessageBox::Yes && !scan.findsNothing) {
            EXPECT_EQ(chosen, scan.folders);
            EXPECT_EQ(m_window->statusBar()->currentMessage(),
                      QStringLiteral("Scanning %1 folders ... %2 group(s) found.").arg(chosen.size()).arg(scan.groups));
        }
        const QModelIndex clip = GroupNamed("B001");
        ASSERT_TRUE(clip.isValid()) << "the table shows no clip of " << other.toStdString();
        EXPECT_EQ(Text(clip, NB_OF_FRAMES), QString::number(kFrames));
        Activate();
        Table()->scrollTo(clip);
        const QRect drawn = Table()->visualRect(clip);
        ASSERT_FALSE(drawn.isEmpty());
        const QModelIndex under = Table()->indexAt(drawn.center());
        EXPECT_EQ(under.sibling(under.row(), clip.column()), clip);
        // The row's name is drawn: its cell holds more colours than a blank cell's.
        const QImage cell = Table()->viewport()->grab(drawn).toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                colours.insert(cell.pixel(x, y));
        EXPECT_GT(colours.size(), 2U) << "the B001 row's name cell is drawn blank";
    }
}

// A card whose folder and frames are named with a byte that is not UTF-8 text
// (Latin-1 "K\xE9011"): the Scan Folders dialog lists the folder escaped, on the
// screen too, and scans it once picked by keys and clicks; the clip name and the
// output file carry the name's bytes, in the program's run and in the console's
// run of the row's batch alike, and no file of another name is written; the
// Folder cell's Choose Directory lists the folder and gives it back whole.
void SameJobTest::ANameThatIsNotUtf8KeepsItsBytes()
{
    const std::string name = "K\xE9"
                             "011";
    const fs::path card = m_dir / "latin";
    fs::create_directories(card / name);
    const std::string made = "ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=24 -frames:v " +
                             std::to_string(kFrames) + " -pix_fmt rgb24 -start_number 1 '" +
                             (card / name / (name + ".%07d.dpx")).string() + "' 2>&1";
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    const QString other = Native(m_dir / "more");
    // The folder as a user finds it in the Scan Folders dialog: the card's path
    // typed into the parent box and Return, the folder seen in the list by its
    // escaped name, a click on it and on the add button.
    const QString escaped = QStringLiteral("K\\xE9011");
    const QString folder = QString::fromStdWString(platform::FromNameBytes((card / name).string()));
    QStringList added;
    ScanAgain(QString(), QString(), QMessageBox::Yes, {other}, true, [&](QDialog& dialog) {
        auto* parent = dialog.findChild<QComboBox*>(QStringLiteral("ParentDirComboBox"));
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("dirTreeView"));
        auto* list = dialog.findChild<QListView*>(QStringLiteral("scanFoldersListView"));
        ASSERT_TRUE(parent && parent->lineEdit() && tree && list);
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseDClick(parent->lineEdit(), Qt::LeftButton);
        QTest::keyClick(parent->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        // Keys go where the display sends them: to the completer's list while it is open.
        const auto target = [&]() -> QWidget* {
            QWidget* popup = QApplication::activePopupWidget();
            return popup ? popup : parent->lineEdit();
        };
        for (const QChar c : Native(card))
            QTest::keyClicks(target(), QString(c));
        QTest::keyClick(target(), Qt::Key_Return);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Return left the completer's list open";
        QApplication::processEvents();
        const QModelIndex latin = RowOfText(tree, escaped);
        ASSERT_TRUE(latin.isValid()) << "the Scan Folders dialog does not list " << escaped.toStdString();
        EXPECT_EQ(latin.data(Qt::EditRole).toString(), QString::fromStdWString(platform::FromNameBytes(name)));
        EXPECT_TRUE(RowShownWithItsText(tree, latin, escaped));
        ClickRow(tree, latin);
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("AddSelectedToolButton")), Qt::LeftButton);
        for (int row = 0; row < list->model()->rowCount(); ++row)
            added << list->model()->index(row, 0).data().toString();
        const QModelIndex listed = RowOfText(list, AppUtils::EscapedName(folder));
        ASSERT_TRUE(listed.isValid()) << added.join(", ").toStdString();
        // The list shows the path escaped and keeps its bytes for the scan.
        EXPECT_EQ(AppUtils::NameBytes(listed.data(Qt::EditRole).toString()), (card / name).string());
        EXPECT_TRUE(RowShownWithItsText(list, listed, AppUtils::EscapedName(folder)));
    });
    EXPECT_EQ(added, (QStringList{other, AppUtils::EscapedName(folder)}));
    ASSERT_EQ(Model()->rowCount(), 2) << m_prompts.told.join('\n').toStdString();
    const QString shown = QString::fromStdWString(platform::FromNameBytes(name));
    QModelIndex group;
    for (int row = 0; row < Model()->rowCount(); ++row)
        if (const QModelIndex at = Model()->index(row, Model()->GetColumnIndex(NAME)); at.data().toString() == shown)
            group = at;
    ASSERT_TRUE(group.isValid()) << "no group is named with the folder's bytes";
    EXPECT_EQ(Text(group, NB_OF_FRAMES), QString::number(kFrames));
    const QModelIndex row = NewTranscode(group);
    ASSERT_TRUE(row.isValid());
    std::wstring clip;
    TranscodeOf(row)->GetClipName(clip);
    EXPECT_EQ(platform::EscapedName(platform::ToUtf8(clip)), "K\\xE9011");
    EXPECT_EQ(OutputOf(row), m_dir / "out" / (name + ".mxf"));
    fs::create_directories(m_dir / "console");
    const fs::path console = RunConsole(BatchOf(row, "latin"), row);
    EXPECT_EQ(console.filename().string(), name + ".mxf");
    RunInTheProgram(row);
    ASSERT_TRUE(fs::is_regular_file(m_dir / "out" / (name + ".mxf")));
    const Probe ours = TheConsolesOutput(row, console);
    EXPECT_EQ(ours.frames, std::to_string(kFrames));
    // Nothing in the output folder is named with U+FFFD in place of the byte.
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
        EXPECT_EQ(entry.path().filename().string().find("\xEF\xBF\xBD"), std::string::npos)
            << platform::EscapedName(entry.path().filename().string());

    // The Folder cell's Choose Directory lists the folder and gives it back: up
    // from the output folder, a double click into the card, a click on the folder
    // and on Choose.
    const QModelIndex again = NewTranscode(group);
    ASSERT_TRUE(again.isValid());
    QString line;
    m_prompts.onChooser.push_back([&](QDialog& chooser) {
        auto* view = chooser.findChild<QTreeView*>(QStringLiteral("folderTreeView"));
        auto* up = chooser.findChild<QToolButton*>(QStringLiteral("goUpToolButton"));
        auto* edit = chooser.findChild<QLineEdit*>(QStringLiteral("folderLineEdit"));
        auto* buttons = chooser.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(view && up && edit && buttons);
        EXPECT_EQ(edit->text(), Native(m_dir / "out"));
        QTest::mouseClick(up, Qt::LeftButton);
        const QModelIndex into = RowOfText(view, QStringLiteral("latin"));
        ASSERT_TRUE(into.isValid()) << edit->text().toStdString();
        ClickRow(view, into, true);
        const QModelIndex latin = RowOfText(view, escaped);
        ASSERT_TRUE(latin.isValid()) << "the folder chooser does not list " << escaped.toStdString();
        EXPECT_TRUE(RowShownWithItsText(view, latin, escaped));
        ClickRow(view, latin);
        line = edit->text();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QWidget* editor = nullptr;
    {
        Activate();
        Table()->scrollTo(Cell(again, FOLDER));
        Table()->edit(Cell(again, FOLDER));
        editor = OpenEditor(Table());
    }
    ASSERT_TRUE(editor) << "the folder cell opens no editor";
    auto* browse = editor->findChild<QToolButton*>(QStringLiteral("BrowsePathToolButton"));
    ASSERT_TRUE(browse);
    QTest::mouseClick(browse, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(m_prompts.onChooser.empty()) << "the folder chooser was not shown";
    m_prompts.onChooser.clear();
    EXPECT_EQ(line, AppUtils::EscapedName(folder));
    EXPECT_EQ(AppUtils::NameBytes(Cell(again, FOLDER).data().toString()), (card / name).string());
    EXPECT_EQ(OutputOf(again), card / name / (name + ".mxf"));
    // The next rows are made in the output folder again, as the later steps expect.
    EXPECT_TRUE(Model()->setData(Cell(again, FOLDER), Native(m_dir / "out"), Qt::EditRole));
}

QModelIndex SameJobTest::RowOfText(QAbstractItemView* view, const QString& text) const
{
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        if (const QModelIndex at = view->model()->index(row, 0, root); at.data().toString() == text)
            return at;
    return QModelIndex();
}

bool SameJobTest::RowShownWithItsText(QAbstractItemView* view, const QModelIndex& row, const QString& text)
{
    view->scrollTo(row);
    QTest::qWait(200);
    const QRect rect = view->visualRect(row).intersected(view->viewport()->rect());
    const QImage drawn = view->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    // From the dialog's own window on the display, wherever the display placed it.
    const QPoint at = view->viewport()->mapTo(view->window(), rect.topLeft());
    const QImage screen = view->screen()
                              ->grabWindow(view->window()->winId(), at.x(), at.y(), rect.width(), rect.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(drawn, screen) << "the screen does not show the row as the view draws it";
    // The ink right of the icon spans the text's width, where the text fits: a
    // byte drawn as one narrow replacement mark would be far shorter than "\xE9".
    const int from = view->iconSize().isValid() ? view->iconSize().width() + 4 : 20;
    const QRgb ground = screen.pixel(screen.width() - 1, screen.height() / 2);
    int first = -1;
    int last = -1;
    for (int x = from; x < screen.width(); ++x)
        for (int y = 0; y < screen.height(); ++y)
            if (std::abs(qGray(screen.pixel(x, y)) - qGray(ground)) > 64) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    const int wide = view->fontMetrics().horizontalAdvance(text);
    const bool fits = from + wide + 8 < screen.width();
    const bool whole = first >= 0 && (!fits || std::abs((last - first + 1) - wide) <= wide / 8 + 2);
    if (!whole || drawn != screen) {
        static int shot = 0;
        ++shot;
        screen.save(QString::fromStdString((m_shots / ("row-on-screen-" + std::to_string(shot) + ".png")).string()));
        drawn.save(QString::fromStdString((m_shots / ("row-drawn-" + std::to_string(shot) + ".png")).string()));
    }
    EXPECT_TRUE(whole) << "ink " << first << ".." << last << " for " << wide << " px of " << text.toStdString();
    return whole && drawn == screen;
}

// A start the cell refuses, typed and left in its open editor, then Transcode:
// by Ctrl+Shift+T from the table and from the detail pane, and by a click on the
// toolbar's button. The refusal is shown and answered before any run starts, and
// no run starts from it; the next Transcode runs the row from the start the cell
// kept, and ends.
void SameJobTest::RefusalsAreToldBeforeTheRun()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    QToolBar* actions = m_window->GetGroupsTable()->GetActionToolBar();
    QWidget* button = nullptr;
    for (QAction* action : actions->actions())
        if (action->text() == "Transcode")
            button = actions->widgetForAction(action);
    ASSERT_TRUE(button && button->isVisible()) << "the toolbar shows no Transcode";
    const QString refused = QStringLiteral("02:01:00;02");
    const struct {
        const char* road;
        bool inTheDetailPane;
        bool byTheToolbar;
    } roads[] = {
        {"Ctrl+Shift+T in the table", false, false},
        {"Ctrl+Shift+T in the detail pane", true, false},
        {"the toolbar's Transcode", false, true},
    };
    int number = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_refused%1").arg(++number));
        ASSERT_TRUE(row.isValid());
        const QString kept = Text(row, TC_START);
        const PromptsBack back{&m_prompts};
        BoxedPrompts boxes;
        Watchdog watchdog(road.road, 60);
        if (road.inTheDetailPane) {
            SelectRow(row);
            Activate();
            DetailPane()->setFocus();
            DetailPane()->setCurrentIndex(DetailCell(TC_START));
            Press(Qt::Key_F2);
            QLineEdit* line = LineOf(OpenEditor(DetailPane()));
            ASSERT_TRUE(line) << "F2 opened no line editor in the detail pane";
            line->selectAll();
            Type(refused);
        } else {
            ClickCell(Table(), Cell(row, TC_START));
            Type(refused);
            ASSERT_TRUE(LineOf(OpenEditor(Table()))) << "typing opened no editor";
        }
        const auto transcode = [&] {
            if (road.byTheToolbar)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                PressShortcutOf("actionTranscode");
            QApplication::processEvents();
        };
        transcode();
        ASSERT_FALSE(watchdog.Bitten());
        ASSERT_EQ(boxes.told.size(), 1) << boxes.told.join('\n').toStdString();
        EXPECT_TRUE(boxes.told[0].startsWith(QStringLiteral("TC Start|%1 is refused").arg(refused)))
            << boxes.told[0].toStdString();
        EXPECT_TRUE(boxes.told[0].endsWith(QStringLiteral("The cell keeps %1.").arg(kept))) << boxes.told[0].toStdString();
        EXPECT_TRUE(boxes.underAWait.isEmpty()) << "shown under the run's wait: " << boxes.underAWait.join('\n').toStdString();
        EXPECT_NE(Text(row, STATUS), "Ok") << "the run started from the refused start";
        EXPECT_EQ(Text(row, TC_START), kept);
        EXPECT_EQ(OpenEditor(Table()), nullptr);
        EXPECT_EQ(OpenEditor(DetailPane()), nullptr);
        // Transcode again: the row runs from the start it kept, and the run ends.
        SelectRow(row);
        Activate();
        Table()->setFocus();
        transcode();
        EXPECT_FALSE(watchdog.Bitten());
        EXPECT_EQ(boxes.told.size(), 1) << boxes.told.join('\n').toStdString();
        EXPECT_EQ(Text(row, STATUS), "Ok");
        EXPECT_EQ(ProbeOf(OutputOf(row)).timecode, kept.toStdString());
    }
}

// A start not typed in full ("03:00") left in the open editor: Transcode and
// Save wait, the editor kept open with its text and the focus, as Return keeps
// it, and the status bar says why; Escape gives the edit up, and the run then
// starts from the start the cell kept.
void SameJobTest::AnIncompleteStartKeepsTheCommandWaiting()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_incomplete"));
    ASSERT_TRUE(row.isValid());
    const QString kept = Text(row, TC_START);
    ClickCell(Table(), Cell(row, TC_START));
    Type(QStringLiteral("03:00"));
    QPointer<QLineEdit> line = LineOf(OpenEditor(Table()));
    ASSERT_TRUE(line) << "typing opened no editor";
    Press(Qt::Key_Return);
    ASSERT_TRUE(line && line->isVisible()) << "Return closed the editor";
    const qsizetype chosen = m_prompts.chooserCalls.size();
    m_prompts.shown.clear();
    for (const char* command : {"actionTranscode", "actionSaveProject"}) {
        SCOPED_TRACE(command);
        PressShortcutOf(command);
        ASSERT_TRUE(line && line->isVisible()) << "the command closed the editor";
        EXPECT_TRUE(line->hasFocus());
        EXPECT_EQ(line->text(), "03:00");
        EXPECT_EQ(m_window->statusBar()->currentMessage(),
                  "TC Start cannot take \"03:00\": the command waits until the edit is finished, or left with Escape.");
    }
    EXPECT_EQ(m_prompts.chooserCalls.size(), chosen) << "Save asked for a file";
    EXPECT_TRUE(m_prompts.shown.isEmpty()) << m_prompts.shown.join('\n').toStdString();
    EXPECT_NE(Text(row, STATUS), "Ok");
    // The editor is drawn over its cell, its text on it.
    const QImage drawn = line->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            colours.insert(drawn.pixel(x, y));
    EXPECT_GT(colours.size(), 2U) << "the editor is drawn blank";
    Press(Qt::Key_Escape);
    EXPECT_EQ(OpenEditor(Table()), nullptr);
    EXPECT_EQ(Text(row, TC_START), kept);
    RunInTheProgram(row);
    EXPECT_EQ(ProbeOf(OutputOf(row)).timecode, kept.toStdString());
}

// Delete pressed in a row's open list (its Output Preset or Burn-In in the table,
// its Output Preset in the detail pane), with one row selected and with three:
// the key is the list's, which stays open with the focus; no row goes, nothing is
// asked and the rows are still on the screen. Escape closes the list, and Delete
// from the table then deletes the selected rows, asked about when there are three.
void SameJobTest::DeleteInAnOpenListIsTheLists()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    const struct {
        const char* list;
        bool inTheDetailPane;
        int column;
    } lists[] = {
        {"the table's Output Preset", false, OUTPUT_PRESET},
        {"the table's Burn-In", false, BURN_IN},
        {"the detail pane's Output Preset", true, OUTPUT_PRESET},
    };
    int number = 0;
    for (const auto& list : lists) {
        for (const int selected : {1, 3}) {
            SCOPED_TRACE(std::string(list.list) + ", " + std::to_string(selected) + " row(s) selected");
            std::vector<QPersistentModelIndex> rows;
            for (int made = 0; made < 3; ++made)
                rows.push_back(NamedTranscode(a, QStringLiteral("A001_listed%1").arg(++number)));
            // The first row clicked, the others taken in by Shift+Down.
            ClickCell(Table(), Cell(rows[0], CLIP_NAME));
            for (int more = 1; more < selected; ++more)
                Press(Qt::Key_Down, Qt::ShiftModifier);
            QStringList chosen;
            for (const QModelIndex& each : Selection()->selectedRows(0))
                chosen << Text(each, CLIP_NAME);
            ASSERT_EQ(Selection()->selectedRows(0).size(), selected) << chosen.join(", ").toStdString();
            ASSERT_EQ(Table()->currentIndex().siblingAtColumn(0), QModelIndex(rows[selected - 1]).siblingAtColumn(0));
            const QPersistentModelIndex current = rows[selected - 1];
            const QString value = Text(current, list.column);
            QAbstractItemView* view = Table();
            if (list.inTheDetailPane) {
                view = DetailPane();
                view->setFocus();
                view->setCurrentIndex(DetailCell(list.column));
            } else {
                Table()->setFocus();
                Selection()->setCurrentIndex(Cell(current, list.column), QItemSelectionModel::NoUpdate);
            }
            Press(Qt::Key_F2);
            QPointer<QComboBox> box = qobject_cast<QComboBox*>(OpenEditor(view));
            ASSERT_TRUE(box) << "F2 opened no list";
            ASSERT_EQ(QApplication::focusWidget(), box.data());
            m_prompts.shown.clear();
            m_prompts.onShown.push_back([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
            Press(Qt::Key_Delete);
            m_prompts.onShown.clear();
            EXPECT_TRUE(m_prompts.shown.isEmpty()) << m_prompts.shown.join('\n').toStdString();
            bool kept = true;
            for (const QPersistentModelIndex& row : rows)
                kept = kept && row.isValid();
            EXPECT_TRUE(kept) << "Delete in the open list deleted a row";
            if (!kept) {
                for (const QPersistentModelIndex& row : rows)
                    if (row.isValid()) {
                        SelectRow(row);
                        Action("actionDelete_Transcode")->trigger();
                    }
                continue;
            }
            EXPECT_FALSE(m_window->statusBar()->currentMessage().startsWith(QLatin1String("Deleting")))
                << m_window->statusBar()->currentMessage().toStdString();
            EXPECT_TRUE(box && box->isVisible()) << "the list closed";
            EXPECT_EQ(QApplication::focusWidget(), box.data()) << "the list lost the focus";
            EXPECT_EQ(Text(current, list.column), value);
            EXPECT_TRUE(RowShownWithItsText(Table(), Cell(rows[0], CLIP_NAME), Text(rows[0], CLIP_NAME)));
            Press(Qt::Key_Escape);
            EXPECT_EQ(OpenEditor(view), nullptr) << "Escape left the list open";
            // From the table, no editor open, Delete deletes what is selected.
            Table()->setFocus();
            m_prompts.onShown.push_back(ScriptedPrompts::Click(QStringLiteral("Delete")));
            Press(Qt::Key_Delete);
            m_prompts.onShown.clear();
            EXPECT_EQ(m_prompts.shown.size(), selected == 1 ? 0 : 1) << m_prompts.shown.join('\n').toStdString();
            for (int made = 0; made < 3; ++made) {
                EXPECT_EQ(rows[made].isValid(), made >= selected) << "row " << made;
                if (rows[made].isValid()) {
                    SelectRow(rows[made]);
                    Action("actionDelete_Transcode")->trigger();
                }
            }
        }
    }
}

// A text its cell cannot take (a start typed in part, a key number's foot left
// empty), or a key number the cell refuses, left in the table's open editor: each
// closing road (Ctrl+Q, the window manager's close, File > New, File > Open and
// File > Exit, its questions answered by Cancel where asked) stops as Transcode
// does, before any question. The editor that cannot take its text stays open over
// its cell with the text and the focus, shown on the screen, and the status bar
// says why; the refused one is told and its cell keeps its value. The window, the
// project and the row stay.
void SameJobTest::AnOpenEditsRefusalStopsTheClosingRoads()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_closing"));
    ASSERT_TRUE(row.isValid());
    ASSERT_TRUE(Model()->setData(Cell(row, KN_START), QStringLiteral("KJ123456-0012+07"), Qt::EditRole));
    const int groups = Model()->rowCount();
    const struct {
        const char* road;
        std::function<void()> give;
    } roads[] = {
        {"Ctrl+Q", [this] { PressShortcutOf("actionExit"); }},
        {"the window manager's close", [this] { SendCloseFromTheWindowManager(m_window); }},
        {"File > New", [this] { ChooseFromTheMenu("menu_File", "actionNewProject"); }},
        {"File > Open", [this] { ChooseFromTheMenu("menu_File", "actionOpenProject"); }},
        {"File > Exit", [this] { ChooseFromTheMenu("menu_File", "actionExit"); }},
    };
    // The keys a user presses on the cell; the text the editor is left with, or
    // the refusal told.
    const auto knField = [this, &row](const QString& offset) {
        ClickCell(Table(), Cell(row, KN_START));
        Press(Qt::Key_F2);
        Press(Qt::Key_Tab);
        if (!offset.isEmpty())
            Press(Qt::Key_Tab);
        Press(Qt::Key_A, Qt::ControlModifier);
        if (offset.isEmpty())
            Press(Qt::Key_Delete);
        else
            Type(offset);
    };
    const struct {
        const char* editor;
        int column;
        std::function<void()> type;
        const char* held;    // the text the editor keeps open, or null
        const char* refusal; // the start of what is told, or null
    } editors[] = {
        {"TC Start", TC_START,
         [this, &row] {
             ClickCell(Table(), Cell(row, TC_START));
             Type(QStringLiteral("01:0"));
         },
         "01:0", nullptr},
        {"KN Start, its foot empty", KN_START, [&] { knField(QString()); }, "KJ123456-+07", nullptr},
        {"KN Start, an offset past the foot", KN_START, [&] { knField(QStringLiteral("40")); }, nullptr,
         "KN Start|KJ123456-0012+40 is refused"},
    };
    for (const auto& editor : editors) {
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(editor.editor) + " open, then " + road.road);
            const QString kept = Text(row, editor.column);
            editor.type();
            QPointer<QLineEdit> field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_TRUE(field && OpenEditor(Table())) << "no editor has the focus";
            const QString typed = field->text();
            const QString said = editor.held ? QStringLiteral("%1 cannot take \"%2\": the command waits until the "
                                                              "edit is finished, or left with Escape.")
                                                   .arg(Model()->headerData(Cell(row, editor.column).column(),
                                                                            Qt::Horizontal)
                                                            .toString(),
                                                        QString::fromLatin1(editor.held))
                                             : QString();
            const PromptsBack back{&m_prompts};
            BoxedPrompts boxes;
            boxes.answers = {QMessageBox::Cancel, QMessageBox::Cancel};
            Watchdog watchdog(road.road, 60);
            m_window->statusBar()->clearMessage();
            road.give();
            // The window manager's message comes on its own: until the road is answered
            // (a refusal's answer is its box, the status bar saying nothing).
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return (!said.isEmpty() && m_window->statusBar()->currentMessage() == said) ||
                       !boxes.asked.isEmpty() || !boxes.told.isEmpty() || !m_window->isVisible();
            })) << "the road was not answered";
            QApplication::processEvents();
            EXPECT_FALSE(watchdog.Bitten());
            ASSERT_TRUE(m_window->isVisible()) << "the window closed";
            ASSERT_TRUE(row.isValid()) << "the project was replaced";
            EXPECT_EQ(Model()->rowCount(), groups);
            EXPECT_TRUE(boxes.asked.isEmpty()) << "asked: " << boxes.asked.join('\n').toStdString();
            EXPECT_TRUE(boxes.chooserCalls.isEmpty()) << boxes.chooserCalls.join('\n').toStdString();
            if (editor.refusal) {
                ASSERT_EQ(boxes.told.size(), 1) << boxes.told.join('\n').toStdString();
                EXPECT_TRUE(boxes.told[0].startsWith(QLatin1String(editor.refusal))) << boxes.told[0].toStdString();
                EXPECT_EQ(Text(row, editor.column), kept);
                EXPECT_EQ(OpenEditor(Table()), nullptr);
                continue;
            }
            EXPECT_TRUE(boxes.told.isEmpty()) << boxes.told.join('\n').toStdString();
            EXPECT_EQ(m_window->statusBar()->currentMessage(), said);
            if (!field || !field->isVisible()) {
                ADD_FAILURE() << "the editor closed";
                continue;
            }
            EXPECT_EQ(field->text(), typed);
            EXPECT_EQ(QApplication::focusWidget(), field.data()) << "the editor lost the focus";
            EXPECT_EQ(Text(row, editor.column), kept);
            // The screen shows the editor over its cell as the table draws it, its text on it.
            QWidget* open = OpenEditor(Table());
            ASSERT_TRUE(open);
            const QRect over = open->geometry();
            QImage drawn;
            QImage seen;
            const bool shown = QTest::qWaitFor([&] {
                drawn = Table()->viewport()->grab(over).toImage().convertToFormat(QImage::Format_RGB32);
                const QPoint at = Table()->viewport()->mapTo(m_window, over.topLeft());
                seen = m_window->screen()
                           ->grabWindow(m_window->winId(), at.x(), at.y(), over.width(), over.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
                return drawn == seen;
            });
            EXPECT_TRUE(shown) << "the screen does not show the open editor";
            std::set<QRgb> colours;
            for (int y = 0; y < seen.height(); ++y)
                for (int x = 0; x < seen.width(); ++x)
                    colours.insert(seen.pixel(x, y));
            EXPECT_GT(colours.size(), 2U) << "the editor is drawn blank";
            Press(Qt::Key_Escape);
            EXPECT_EQ(OpenEditor(Table()), nullptr) << "Escape left the editor open";
            EXPECT_EQ(Text(row, editor.column), kept);
        }
    }
    SelectRow(row);
    Action("actionDelete_Transcode")->trigger();
}

// A run whose output another transcode holds fails in the words the console
// gives, told in the window, and the status bar says "failed", not "canceled".
// A run whose folder was removed after the row was made offers to make it again,
// as the Folder cell does; refused, the question names the missing folder.
void SameJobTest::FailuresSayTheirCause()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex busy = NamedTranscode(a, QStringLiteral("A001_busy"));
    ASSERT_TRUE(busy.isValid());
    const fs::path output = OutputOf(busy);
    // The other transcode's hold on the output, as its lock file has it.
    const fs::path lock = output.parent_path() / ("." + output.filename().string() + ".lock");
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0) << lock;
    // A transcode writes its own process into its lock; the run names the holder the
    // system's list of locks gives, this process.
    const std::string pid = std::to_string(::getpid());
    ASSERT_EQ(::write(held, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const qsizetype told = m_prompts.told.size();
    SelectRow(busy);
    Action("actionTranscode")->trigger();
    ::unlink(lock.c_str());
    ::close(held);
    const QStringList said = m_prompts.told.mid(told);
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(said[0], QStringLiteral("Transcode|%1 is being written by another transcode (process %2).")
                           .arg(Native(output), QString::fromStdString(pid)));
    EXPECT_EQ(m_window->statusBar()->currentMessage(), "Transcoding 1 ... failed.");
    EXPECT_EQ(Text(busy, STATUS), "Failed");

    const fs::path gone = m_dir / "gone";
    fs::create_directories(gone);
    const QPersistentModelIndex moved = NamedTranscode(a, QStringLiteral("A001_gone"));
    ASSERT_TRUE(moved.isValid());
    ASSERT_TRUE(Model()->setData(Cell(moved, FOLDER), Native(gone), Qt::EditRole));
    fs::remove_all(gone);
    const QString create = QStringLiteral("Create Folder?|Create folder <b>%1</b>?").arg(QString::fromStdString(gone.string()));
    // Not made: the transcode is skipped, the question naming the missing folder.
    m_prompts.asked.clear();
    m_prompts.answers = {QMessageBox::Cancel, QMessageBox::Yes};
    SelectRow(moved);
    Action("actionTranscode")->trigger();
    EXPECT_EQ(m_prompts.asked,
              QStringList({create, QStringLiteral("Transcode|The folder of %1 does not exist. Do you want to skip "
                                                  "this transcode?")
                                       .arg(Native(OutputOf(moved)))}));
    EXPECT_NE(Text(moved, STATUS), "Ok");
    // Made: the run writes its output there.
    m_prompts.asked.clear();
    m_prompts.answers = {QMessageBox::Ok};
    SelectRow(moved);
    Action("actionTranscode")->trigger();
    EXPECT_EQ(m_prompts.asked, QStringList{create});
    EXPECT_EQ(Text(moved, STATUS), "Ok");
    EXPECT_TRUE(fs::is_regular_file(OutputOf(moved)));
}

// With a dark palette, as a dark desktop gives it, and with a dark style sheet
// (-stylesheet), which leaves the application's palette as it was: a cell the
// user can change is drawn in a light link colour on its dark base, not in a
// fixed blue, and a greyed cell fainter than a plain one yet readable. What
// stands out most of each cell's ground on the screen is its text's colour.
void SameJobTest::ADarkPaletteKeepsTheCellsReadable()
{
    const QModelIndex a = GroupNamed("A001");
    const QModelIndex c = GroupNamed("C001");
    ASSERT_TRUE(a.isValid() && c.isValid());
    const QModelIndex editable = Cell(a, TAPE_NAME);
    ASSERT_TRUE(editable.flags().testFlag(Qt::ItemIsEditable));
    ASSERT_FALSE(Text(a, TAPE_NAME).isEmpty());
    // A greyed cell and a plain one (shown, not to be changed) of the row, with text.
    QModelIndex greyed;
    QModelIndex plain;
    for (int column = 0; column < Model()->columnCount(); ++column) {
        const QModelIndex cell = a.sibling(a.row(), column);
        if (Table()->isColumnHidden(column) || cell.data().toString().isEmpty())
            continue;
        const Qt::ItemFlags flags = cell.flags();
        if (!flags.testFlag(Qt::ItemIsEnabled) && !greyed.isValid())
            greyed = cell;
        else if (flags.testFlag(Qt::ItemIsEnabled) && !flags.testFlag(Qt::ItemIsEditable) &&
                 !flags.testFlag(Qt::ItemIsUserCheckable) && !plain.isValid())
            plain = cell;
    }
    ASSERT_TRUE(greyed.isValid() && plain.isValid())
        << "the row shows no greyed or no plain cell with text: " << greyed.isValid() << plain.isValid();
    SelectRow(c); // the row drawn is not selected: its text has the cell's own colour
    // The cell as the screen shows it: its ground (its most frequent colour) and
    // its ink (the pixel farthest from the ground in brightness).
    struct Drawn {
        QRgb ground = 0;
        QRgb ink = 0;
        int contrast() const { return std::abs(qGray(ink) - qGray(ground)); }
    };
    const auto drawn = [this](const QModelIndex& cell, const char* shot) {
        Table()->scrollTo(cell);
        QApplication::processEvents();
        const QRect rect = Table()->visualRect(cell);
        Drawn seen;
        EXPECT_TRUE(Table()->viewport()->rect().contains(rect));
        const QPoint at = Table()->viewport()->mapToGlobal(rect.topLeft());
        const QImage shown = m_window->screen()
                                 ->grabWindow(0, at.x(), at.y(), rect.width(), rect.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        shown.save(QString::fromStdString((m_shots / shot).string()));
        std::map<QRgb, int> counts;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ++counts[shown.pixel(x, y)];
        for (const auto& [colour, count] : counts)
            if (count > counts[seen.ground])
                seen.ground = colour;
        seen.ink = seen.ground;
        for (const auto& [colour, count] : counts)
            if (std::abs(qGray(colour) - qGray(seen.ground)) > std::abs(qGray(seen.ink) - qGray(seen.ground)))
                seen.ink = colour;
        return seen;
    };
    const QPalette saved = QApplication::palette();
    QPalette dark(QColor(53, 53, 53), QColor(35, 35, 35));
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::AlternateBase, QColor(35, 35, 35));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    const QColor link(120, 190, 255);
    dark.setColor(QPalette::Link, link);
    const struct {
        const char* what;
        const char* shot;
        const char* styleSheet; // null: the dark palette
    } schemes[] = {
        {"a dark palette", "dark-palette", nullptr},
        {"a dark style sheet", "dark-style-sheet",
         "QWidget { background-color: #353535; color: #e6e6e6; } "
         "QAbstractItemView { background-color: #191919; color: #e6e6e6; }"},
        // White on deep blue: a coloured base, under which a greyed cue blended
        // half way to the text would take the editable cue's own colour.
        {"a style sheet of white on deep blue", "blue-style-sheet",
         "QWidget { background-color: #1010A0; color: white; } "
         "QAbstractItemView { background-color: #1010A0; color: white; }"},
    };
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.what);
        if (scheme.styleSheet)
            qApp->setStyleSheet(QString::fromLatin1(scheme.styleSheet));
        else
            QApplication::setPalette(dark);
        Activate();
        QTest::qWait(200);
        const std::string shot = scheme.shot;
        const Drawn cue = drawn(editable, (shot + "-editable.png").c_str());
        const Drawn faint = drawn(greyed, (shot + "-greyed.png").c_str());
        const Drawn text = drawn(plain, (shot + "-plain.png").c_str());
        qApp->setStyleSheet(QString());
        QApplication::setPalette(saved);
        QApplication::processEvents();
        const auto name = [](QRgb colour) { return QColor(colour).name().toStdString(); };
        EXPECT_LT(qGray(cue.ground), 80) << "the table's base is drawn " << name(cue.ground);
        // Readable: the editable text stands off its ground, and is a link's blue, not the text's grey.
        EXPECT_GE(cue.contrast(), 90) << "the editable cell's text is " << name(cue.ink) << " on " << name(cue.ground);
        EXPECT_GT(qBlue(cue.ink), qRed(cue.ink) + 30) << "the editable cell's text is " << name(cue.ink);
        if (!scheme.styleSheet) {
            const int distance = std::abs(qRed(cue.ink) - link.red()) + std::abs(qGreen(cue.ink) - link.green()) +
                                 std::abs(qBlue(cue.ink) - link.blue());
            EXPECT_LE(distance, 60) << "the editable cell's text is " << name(cue.ink)
                                    << ", not the palette's link colour";
        }
        // A greyed cell reads fainter than a plain one, and still reads.
        EXPECT_GE(text.contrast(), 120) << "the plain cell's text is " << name(text.ink) << " on " << name(text.ground);
        EXPECT_GE(faint.contrast(), 40) << "the greyed cell's text is " << name(faint.ink) << " on "
                                        << name(faint.ground);
        EXPECT_LE(faint.contrast(), text.contrast() - 30)
            << "the greyed cell's text " << name(faint.ink) << " is as strong as the plain one's " << name(text.ink);
        // The editable and the greyed cells' texts are told apart too.
        const auto square = [](int a, int b) { return (a - b) * (a - b); };
        EXPECT_GE(square(qRed(cue.ink), qRed(faint.ink)) + square(qGreen(cue.ink), qGreen(faint.ink)) +
                      square(qBlue(cue.ink), qBlue(faint.ink)),
                  AppUtils::kCuesApart * AppUtils::kCuesApart)
            << "the greyed cell's text " << name(faint.ink) << " looks like the editable one's " << name(cue.ink);
    }
}

// Sound-only rows of one name renamed by Auto-Rename, one run after another and
// all in one run by Auto-Rename All: every row writes side files of a name of
// its own, never one another row's files or a file on disk hold, so no file
// is written over without the question; a row's TC Start is its output's.
void SameJobTest::AutoRenameGivesEveryFileAFreeName()
{
    const QModelIndex wav = GroupNamed("take");
    const QModelIndex pictures = GroupNamed("A001");
    ASSERT_TRUE(wav.isValid() && pictures.isValid());
    Table()->expand(Cell(wav, NAME).sibling(wav.row(), 0));
    const auto filesOf = [this](const QModelIndex& row) {
        std::list<std::wstring> paths;
        const auto* item = dynamic_cast<const Quaymark::CAbstractTranscodeItem*>(TranscodeOf(row).get());
        EXPECT_TRUE(item && SUCCEEDED(item->GetWrittenPaths(paths)));
        std::vector<fs::path> files;
        for (const std::wstring& path : paths)
            files.emplace_back(platform::ToUtf8(path));
        return files;
    };
    // Before the program's run, the row's batch (Ctrl+B) is run by the console
    // into a folder of its own; what the row's run then writes, under a new name
    // when Auto-Rename gave one, is what the console wrote, file by file.
    int batches = 0;
    const auto console = [&](const QPersistentModelIndex& row) {
        const std::string name = "renamed" + std::to_string(++batches);
        const fs::path folder = m_dir / "console" / name;
        fs::create_directories(folder);
        const fs::path batch = BatchOf(row, name.c_str());
        std::string text = ReadAll(batch);
        const std::string out = "<File>" + (m_dir / "out").string() + "/";
        const std::size_t at = text.find(out);
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos)
            text.replace(at, out.size(), "<File>" + folder.string() + "/");
        std::ofstream(batch, std::ios::binary | std::ios::trunc) << text;
        const std::string said =
            Output("'" + std::string(TOVALINE_BIN_DIR) + "/Tovaline' '" + batch.string() + "' 2>&1; echo exit=$?");
        EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
        return folder;
    };
    const auto sameAsTheConsoles = [&](const QPersistentModelIndex& row, const fs::path& folder) {
        const std::vector<fs::path> files = filesOf(row);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(files.size()))
            << folder << ": the console wrote other files than the row's run";
        // The console's files bear the row's name, the program's the one its
        // output took when Auto-Rename gave it one; what follows is the same.
        const std::string renamed = OutputOf(row).stem().string();
        for (const fs::path& file : files) {
            const fs::path theirs =
                folder / (Text(row, CLIP_NAME).toStdString() + file.filename().string().substr(renamed.size()));
            ASSERT_TRUE(fs::is_regular_file(theirs)) << file << " has no file of the console's beside it";
            const Essence ours = EssenceOf(file);
            const Essence console = EssenceOf(theirs);
            EXPECT_TRUE(std::any_of(ours.packets.begin(), ours.packets.end(),
                                    [](const std::string& packet) { return packet.rfind("data_hash=MD5:", 0) == 0; }))
                << file << " holds no packet ffprobe reads";
            EXPECT_EQ(ours.packets, console.packets) << file << " against " << theirs;
            EXPECT_EQ(ours.timecode, Text(row, TC_START).toStdString()) << file;
            EXPECT_EQ(console.timecode, ours.timecode) << theirs;
        }
    };
    std::map<fs::path, std::string> written; // every side file written so far, with its bytes
    std::vector<QPersistentModelIndex> rows;
    const auto run = [&](const std::vector<QPersistentModelIndex>& selected, const QStringList& answers,
                         std::size_t filesARow = 2) {
        std::vector<fs::path> consoles;
        for (const QPersistentModelIndex& row : selected)
            consoles.push_back(console(row));
        SelectRow(selected.front());
        for (const QPersistentModelIndex& row : selected)
            Selection()->select(Cell(row, NAME), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        m_prompts.shown.clear();
        for (const QString& answer : answers)
            m_prompts.onShown.push_back(ScriptedPrompts::Click(answer));
        Action("actionTranscode")->trigger();
        m_prompts.onShown.clear();
        EXPECT_EQ(m_prompts.shown.size(), answers.size()) << m_prompts.shown.join('\n').toStdString();
        for (std::size_t i = 0; i < selected.size(); ++i) {
            const QPersistentModelIndex& row = selected[i];
            EXPECT_EQ(Text(row, STATUS), "Ok") << Text(row, CLIP_NAME).toStdString();
            const std::vector<fs::path> files = filesOf(row);
            EXPECT_EQ(files.size(), filesARow) << "a stereo sound writes a side file a channel";
            for (const fs::path& file : files) {
                EXPECT_TRUE(fs::is_regular_file(file)) << file;
                EXPECT_FALSE(written.count(file)) << file << " was written by another row";
                written[file] = ReadAll(file);
            }
            sameAsTheConsoles(row, consoles[i]);
        }
        // No earlier file was written over.
        for (const auto& [file, bytes] : written)
            EXPECT_EQ(ReadAll(file), bytes) << file << " was written over";
    };
    const auto newRow = [&](const QModelIndex& group, const char* name, const char* start) {
        const QPersistentModelIndex row = NewTranscode(group);
        EXPECT_TRUE(row.isValid() && Model()->setData(Cell(row, CLIP_NAME), QString::fromLatin1(name), Qt::EditRole));
        EXPECT_TRUE(Model()->setData(Cell(row, TC_START), QString::fromLatin1(start), Qt::EditRole));
        rows.push_back(row);
        return row;
    };
    run({newRow(wav, "snd", "01:00:00:00")}, {});
    run({newRow(wav, "snd", "01:00:00:00")}, {QStringLiteral("Auto-Rename")});
    const QPersistentModelIndex third = newRow(wav, "snd", "01:02:03:04");
    run({third}, {QStringLiteral("Auto-Rename")});
    // The run's own start is its output's.
    const std::vector<fs::path> thirds = filesOf(third);
    ASSERT_FALSE(thirds.empty());
    EXPECT_EQ(TimecodeOf(thirds.front()), "01:02:03:04");
    // Three rows of one name in one run, Auto-Rename All for the two after the first.
    run({newRow(wav, "snd", "01:00:00:00"), newRow(wav, "snd", "01:00:00:00"), newRow(wav, "snd", "01:00:00:00")},
        {QStringLiteral("Auto-Rename All")});
    // A picture clip's rows renamed so too: the picture file and no side file.
    run({newRow(pictures, "pic", "01:00:00:00")}, {}, 1);
    run({newRow(pictures, "pic", "02:00:00:00"), newRow(pictures, "pic", "03:00:00:00")},
        {QStringLiteral("Auto-Rename All")}, 1);
    for (const QPersistentModelIndex& row : rows) {
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
}

// A command acts on the rows selected when it was given. Every editor of the
// table (Tape Name, TC Start, KN Start, Scene, Folder, Output Preset) left open
// over the first of two rows, then Transcode by Ctrl+Shift+T, the tool bar's
// button and the Actions menu: the first row runs, with what was typed, into
// the file of its own name, and the row below stays as it was; Create XML batch
// (Ctrl+B) writes the first row's batch. Closing the KN editor by Return, by Tab
// past its last field, or with a value it refuses keeps the current row and the
// selection too.
void SameJobTest::ACommandActsOnTheRowsSelectedWhenGiven()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    Table()->expand(Cell(a, NAME).sibling(a.row(), 0));
    fs::create_directories(m_dir / "out/kept");
    QToolBar* tools = m_window->GetGroupsTable()->GetActionToolBar();
    QWidget* button = nullptr;
    for (QAction* action : tools->actions())
        if (action->text() == "Transcode")
            button = tools->widgetForAction(action);
    ASSERT_TRUE(button && button->isVisible()) << "the toolbar shows no Transcode";
    const auto byTheMenu = [this] { ChooseFromTheMenu("menu_Actions", "actionTranscode"); };
    const struct {
        const char* road;
        std::function<void()> give;
    } roads[] = {
        {"Ctrl+Shift+T", [this] { PressShortcutOf("actionTranscode"); }},
        {"the tool bar's Transcode",
         [button] {
             QTest::mouseClick(button, Qt::LeftButton);
             QApplication::processEvents();
         }},
        {"Actions > Transcode", byTheMenu},
    };
    // What each editor is given, by the keys a user presses once F2 opened it.
    const QString folder = Native(m_dir / "out/kept") + QDir::separator();
    const struct {
        int column;
        const char* keys;
        std::function<void()> type;
        std::function<std::string(const QModelIndex&)> typed; // empty when the row holds what was typed
    } editors[] = {
        {TAPE_NAME, "Tape Name", [this] { Press(Qt::Key_A, Qt::ControlModifier); Type(QStringLiteral("OPENREEL")); },
         [this](const QModelIndex& row) { return Text(row, TAPE_NAME) == "OPENREEL" ? "" : Text(row, TAPE_NAME).toStdString(); }},
        {TC_START, "TC Start", [this] { Press(Qt::Key_A, Qt::ControlModifier); Type(QStringLiteral("05:00:00:00")); },
         [this](const QModelIndex& row) { return Text(row, TC_START) == "05:00:00:00" ? "" : Text(row, TC_START).toStdString(); }},
        {KN_START, "KN Start",
         [this] {
             Press(Qt::Key_Tab);
             Press(Qt::Key_Tab);
             Press(Qt::Key_A, Qt::ControlModifier);
             Type(QStringLiteral("08"));
         },
         [this](const QModelIndex& row) {
             return Text(row, KN_START).endsWith(QLatin1String("+08")) ? "" : Text(row, KN_START).toStdString();
         }},
        {SCENE, "Scene", [this] { Press(Qt::Key_A, Qt::ControlModifier); Type(QStringLiteral("17B")); },
         [this](const QModelIndex& row) { return Text(row, SCENE) == "17B" ? "" : Text(row, SCENE).toStdString(); }},
        {FOLDER, "Folder", [this, folder] { Press(Qt::Key_A, Qt::ControlModifier); Type(folder); },
         [this](const QModelIndex& row) {
             return OutputOf(row).parent_path() == m_dir / "out/kept" ? "" : OutputOf(row).string();
         }},
        {OUTPUT_PRESET, "Output Preset", [] {}, {}},
    };
    int number = 0;
    for (const auto& editor : editors) {
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(editor.keys) + " open, then " + road.road);
            ++number;
            const QPersistentModelIndex chosen = NamedTranscode(a, QStringLiteral("A001_chosen%1").arg(number));
            const QPersistentModelIndex below = NamedTranscode(a, QStringLiteral("A001_below%1").arg(number));
            ASSERT_TRUE(chosen.isValid() && below.isValid());
            ASSERT_TRUE(Model()->setData(Cell(chosen, KN_START), QStringLiteral("KJ123456-0012+07"), Qt::EditRole));
            const QModelIndex cell = Cell(chosen, editor.column);
            ASSERT_TRUE(cell.flags().testFlag(Qt::ItemIsEditable)) << "the cell takes no edit";
            Table()->setColumnHidden(cell.column(), false);
            ClickCell(Table(), cell);
            Press(Qt::Key_F2);
            ASSERT_TRUE(OpenEditor(Table())) << "F2 opened no editor";
            editor.type();
            ASSERT_TRUE(OpenEditor(Table())) << "the editor closed before the command";
            const PromptsBack back{&m_prompts};
            BoxedPrompts boxes;
            Watchdog watchdog(road.road, 120);
            road.give();
            EXPECT_FALSE(watchdog.Bitten());
            EXPECT_TRUE(boxes.told.isEmpty() && boxes.asked.isEmpty())
                << (boxes.told + boxes.asked).join('\n').toStdString();
            EXPECT_EQ(Text(chosen, STATUS), "Ok") << "the row the editor was open over did not run";
            EXPECT_NE(Text(below, STATUS), "Ok") << "the row below ran";
            EXPECT_TRUE(fs::is_regular_file(OutputOf(chosen))) << OutputOf(chosen);
            EXPECT_EQ(OutputOf(chosen).stem().string(), "A001_chosen" + std::to_string(number));
            EXPECT_FALSE(fs::exists(OutputOf(below))) << OutputOf(below);
            if (editor.typed) {
                EXPECT_EQ(editor.typed(chosen), "") << "the row lost what was typed";
            }
            EXPECT_EQ(Table()->currentIndex().siblingAtColumn(0), QModelIndex(chosen).siblingAtColumn(0))
                << "the current row moved";
            EXPECT_EQ(m_window->statusBar()->currentMessage(), "Transcoding 1 ... done.");
            for (const QPersistentModelIndex& row : {chosen, below}) {
                SelectRow(row);
                Action("actionDelete_Transcode")->trigger();
            }
        }
    }

    // Create XML batch (Ctrl+B) over an open KN editor writes the row's own batch.
    const QPersistentModelIndex chosen = NamedTranscode(a, QStringLiteral("A001_batched"));
    const QPersistentModelIndex below = NamedTranscode(a, QStringLiteral("A001_notbatched"));
    ASSERT_TRUE(chosen.isValid() && below.isValid());
    ASSERT_TRUE(Model()->setData(Cell(chosen, KN_START), QStringLiteral("KJ123456-0012+07"), Qt::EditRole));
    ClickCell(Table(), Cell(chosen, KN_START));
    Press(Qt::Key_F2);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    Press(Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("09"));
    const std::string batch = ReadAll(BatchOf(chosen, "open_kn", [this] { PressShortcutOf("action_Create_XML_batch"); }));
    EXPECT_NE(batch.find("A001_batched"), std::string::npos) << batch;
    EXPECT_EQ(batch.find("A001_notbatched"), std::string::npos) << batch;
    EXPECT_EQ(Table()->currentIndex().siblingAtColumn(0), QModelIndex(chosen).siblingAtColumn(0));

    // A new folder typed into the open Folder editor, then Transcode: its making
    // declined, the run does not start, and the row keeps its folder.
    {
        const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_nofolder"));
        ASSERT_TRUE(row.isValid());
        const fs::path kept = OutputOf(row).parent_path();
        ClickCell(Table(), Cell(row, FOLDER));
        Press(Qt::Key_F2);
        Press(Qt::Key_A, Qt::ControlModifier);
        Type(Native(m_dir / "out/declined") + QDir::separator());
        const PromptsBack back{&m_prompts};
        BoxedPrompts boxes;
        boxes.answers = {QMessageBox::Cancel};
        Watchdog watchdog("a declined folder", 60);
        PressShortcutOf("actionTranscode");
        EXPECT_FALSE(watchdog.Bitten());
        ASSERT_EQ(boxes.asked.size(), 1) << boxes.asked.join('\n').toStdString();
        EXPECT_TRUE(boxes.asked[0].startsWith(QLatin1String("Create Folder?|"))) << boxes.asked[0].toStdString();
        EXPECT_TRUE(boxes.told.isEmpty()) << boxes.told.join('\n').toStdString();
        EXPECT_NE(Text(row, STATUS), "Ok") << "the run started into the row's earlier folder";
        EXPECT_EQ(OutputOf(row).parent_path(), kept);
        EXPECT_FALSE(fs::exists(m_dir / "out/declined"));
        EXPECT_FALSE(fs::exists(OutputOf(row)));
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }

    // Return, Tab past the last field, and a refused value each close the KN
    // editor on the row it was opened over, which stays the one selected.
    const struct {
        const char* road;
        const char* offset;
        Qt::Key key;
        bool refused;
    } closes[] = {
        {"Return", "10", Qt::Key_Return, false},
        {"Tab past the last field", "11", Qt::Key_Tab, false},
        {"a refused value", "40", Qt::Key_Return, true},
    };
    for (const auto& close : closes) {
        SCOPED_TRACE(close.road);
        ClickCell(Table(), Cell(chosen, KN_START));
        const PromptsBack back{&m_prompts};
        BoxedPrompts boxes;
        Press(Qt::Key_F2);
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);
        Press(Qt::Key_A, Qt::ControlModifier);
        Type(QString::fromLatin1(close.offset));
        Press(close.key);
        for (int wait = 0; wait < 100 && (OpenEditor(Table()) || (close.refused && boxes.told.isEmpty())); ++wait)
            QTest::qWait(20);
        EXPECT_EQ(OpenEditor(Table()), nullptr) << "the editor stayed open";
        EXPECT_EQ(boxes.told.size(), close.refused ? 1 : 0) << boxes.told.join('\n').toStdString();
        EXPECT_EQ(Table()->currentIndex().siblingAtColumn(0), QModelIndex(chosen).siblingAtColumn(0))
            << "the current row moved";
        const QModelIndexList selected = Selection()->selectedRows(0);
        EXPECT_TRUE(selected.size() == 1 && selected[0] == QModelIndex(chosen).siblingAtColumn(0))
            << "the selection moved";
        if (!close.refused) {
            EXPECT_TRUE(Text(chosen, KN_START).endsWith(QLatin1String("+") + QLatin1String(close.offset)))
                << Text(chosen, KN_START).toStdString();
        }
    }
    for (const QPersistentModelIndex& row : {chosen, below}) {
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
}

// The progress dialog of a long run, visible, with the keys the user presses in
// it, is handed to `act` once it is the active window.
void SameJobTest::RunSlowly(const QModelIndex& row, const std::function<void(QProgressDialog&)>& act,
                            TranscodeProgressFactory progress)
{
    if (!progress)
        progress = [](QWidget* parent, const QString& titleSuffix) {
            return std::unique_ptr<Quaymark::CTaskProgress>(std::make_unique<SlowProgress>(parent, titleSuffix));
        };
    SetTranscodeProgressFactory(progress);
    bool acted = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget);
                dialog && !acted && dialog->isVisible() && dialog->isActiveWindow()) {
                acted = true;
                act(*dialog);
            }
    });
    poll.start();
    SelectRow(row);
    Action("actionTranscode")->trigger();
    poll.stop();
    SetTranscodeProgressFactory(nullptr);
    EXPECT_TRUE(acted) << "the run's progress dialog did not become the active window";
}

// A long run's wait cancelled from the keyboard as in any dialog: Escape, the
// button's Alt+C, and Tab to the button then Space. The run ends cancelled.
void SameJobTest::KeysCancelTheWait()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const struct {
        const char* keys;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses;
    } cases[] = {
        {"Escape", {{Qt::Key_Escape, Qt::NoModifier}}},
        {"Alt+C", {{Qt::Key_C, Qt::AltModifier}}},
        {"Tab, Space", {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}},
    };
    int number = 0;
    for (const auto& keys : cases) {
        SCOPED_TRACE(keys.keys);
        const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_keys%1").arg(++number));
        ASSERT_TRUE(row.isValid());
        Watchdog watchdog(keys.keys, 60);
        QString focused;
        RunSlowly(row, [&](QProgressDialog& dialog) {
            for (const auto& [key, modifiers] : keys.presses) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : &dialog, key, modifiers);
            }
            QWidget* focus = QApplication::focusWidget();
            auto* button = qobject_cast<QAbstractButton*>(focus);
            focused = !focus || focus->window() != &dialog ? QStringLiteral("<another window>")
                      : button                             ? button->text()
                                                           : QStringLiteral("<the dialog>");
        });
        EXPECT_FALSE(watchdog.Bitten());
        EXPECT_NE(Text(row, STATUS), "Ok") << "the run went on; the focus was on " << focused.toStdString();
        EXPECT_EQ(m_window->statusBar()->currentMessage(), "Transcoding 1 ... canceled.");
        if (keys.presses.size() > 1) {
            EXPECT_EQ(focused, "&Cancel");
        }
    }
}

// A run of twenty short rows is followed in one progress dialog, up from its
// first transcode to its last, titled with the transcode's place in the run and
// naming its row; Escape in it at the run's middle ends the run: the rows after
// it do not run.
void SameJobTest::ARunOfManyRowsIsFollowedAndCancelledAsOne()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    constexpr int kRows = 20;
    std::vector<QPersistentModelIndex> rows;
    for (int n = 1; n <= kRows; ++n) {
        rows.emplace_back(NamedTranscode(a, QStringLiteral("A001_many%1").arg(n)));
        ASSERT_TRUE(rows.back().isValid());
    }
    SelectRow(rows.front());
    for (const QPersistentModelIndex& row : rows)
        Selection()->select(Cell(row, NAME), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(Selection()->selectedRows(0).size(), static_cast<qsizetype>(kRows));
    Watchdog watchdog("a run of many rows", 120);
    QSet<QProgressDialog*> dialogs;  // every progress dialog seen during the run
    int samples = 0;                 // samples taken during a wait
    QStringList unseen;              // samples of a wait without a dialog on the screen
    QStringList said;                // what the dialog said, title and label
    int cancelledAt = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ScanProgress* wait = ScanProgress::Running();
        if (!wait)
            return;
        ++samples;
        QProgressDialog* shown = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
                shown = dialog;
        if (!shown) {
            unseen << wait->Title();
            return;
        }
        dialogs.insert(shown);
        const QString text = shown->windowTitle() + QStringLiteral(" | ") + shown->labelText();
        if (said.isEmpty() || said.back() != text)
            said << text;
        static const QRegularExpression place(QStringLiteral("\\((\\d+) of (\\d+)\\)"));
        const QRegularExpressionMatch match = place.match(shown->windowTitle());
        if (!cancelledAt && match.hasMatch() && match.captured(1).toInt() >= kRows / 2 && shown->isActiveWindow()) {
            cancelledAt = match.captured(1).toInt();
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == shown ? focus : shown, Qt::Key_Escape);
        }
    });
    poll.start();
    Activate();
    Table()->setFocus();
    PressShortcutOf("actionTranscode");
    poll.stop();
    EXPECT_FALSE(watchdog.Bitten());
    EXPECT_EQ(dialogs.size(), 1) << "the run showed " << dialogs.size() << " progress dialogs";
    EXPECT_TRUE(unseen.isEmpty()) << unseen.size() << " of " << samples
                                  << " samples of the run's waits found no progress on the screen, first in "
                                  << (unseen.isEmpty() ? std::string() : unseen.front().toStdString());
    ASSERT_GE(cancelledAt, kRows / 2) << "Escape found no progress to cancel: " << said.join('\n').toStdString();
    // Each transcode seen is shown with its place in the run and its row's name, in the run's order.
    int last = 0;
    for (const QString& text : said) {
        static const QRegularExpression shown(QStringLiteral("^Transcoding - \\((\\d+) of (\\d+)\\) \\| (.*)$"));
        const QRegularExpressionMatch match = shown.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        const int place = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), kRows) << text.toStdString();
        EXPECT_EQ(match.captured(3), QStringLiteral("A001_many%1").arg(place)) << text.toStdString();
        EXPECT_GE(place, last) << said.join('\n').toStdString();
        last = place;
    }
    EXPECT_EQ(m_window->statusBar()->currentMessage(), QStringLiteral("Transcoding %1 ... canceled.").arg(kRows));
    for (int n = 1; n <= kRows; ++n) {
        const QString name = QStringLiteral("A001_many%1").arg(n);
        if (n < cancelledAt) {
            EXPECT_EQ(Text(rows[n - 1], STATUS), "Ok") << name.toStdString();
        } else if (n > cancelledAt) {
            EXPECT_NE(Text(rows[n - 1], STATUS), "Ok") << name.toStdString() << " ran after the cancel";
            EXPECT_FALSE(fs::exists(OutputOf(rows[n - 1]))) << name.toStdString();
        }
    }
    for (const QPersistentModelIndex& row : rows) {
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
}

// The window closed from the window manager during a run asks whether to cancel
// the run and close; No keeps the run going to its end, Yes cancels it and the
// window closes once the run has ended (asking about the unsaved project first).
// It closes the window: the last step, on the clip the last scan left.
void SameJobTest::ClosingTheWindowDuringARunAsks()
{
    const QModelIndex a = GroupNamed("B001");
    ASSERT_TRUE(a.isValid());
    int number = 0;
    const struct {
        const char* trace;
        QMessageBox::StandardButton answer;
        bool byTheKeys; // Ctrl+Q in the run's dialog, else the window manager's close
    } closes[] = {
        {"Ctrl+Q, keep working", QMessageBox::No, true},
        {"keep working", QMessageBox::No, false},
        {"cancel and close", QMessageBox::Yes, false},
    };
    for (const auto& close : closes) {
        const QMessageBox::StandardButton answer = close.answer;
        SCOPED_TRACE(close.trace);
        const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("B001_close%1").arg(++number));
        ASSERT_TRUE(row.isValid());
        const PromptsBack back{&m_prompts};
        // The run's worker holds until the window has asked: the run cannot end
        // before the close is read, however long the machine takes to read it.
        const auto released = std::make_shared<std::atomic<bool>>(false);
        struct ReleasingPrompts : BoxedPrompts {
            std::shared_ptr<std::atomic<bool>> released;
            QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton fallback) override
            {
                *released = true;
                return BoxedPrompts::Question(parent, title, text, buttons, fallback);
            }
        } boxes;
        boxes.released = released;
        boxes.answers = {answer, QMessageBox::Discard};
        Watchdog watchdog("closing during a run", 60);
        // The window manager's message, sent once, as a window manager sends it;
        // or the Exit command's keys, pressed in the run's dialog.
        RunSlowly(
            row,
            [&](QProgressDialog& dialog) {
                if (!close.byTheKeys) {
                    SendCloseFromTheWindowManager(m_window);
                    return;
                }
                QWidget* focus = QApplication::focusWidget();
                QTest::keySequence(focus && focus->window() == &dialog ? focus : &dialog, Action("actionExit")->shortcut());
            },
            [released](QWidget* parent, const QString& titleSuffix) {
                return std::unique_ptr<Quaymark::CTaskProgress>(
                    std::make_unique<HeldProgress>(parent, titleSuffix, released));
            });
        EXPECT_FALSE(watchdog.Bitten());
        ASSERT_FALSE(boxes.asked.isEmpty()) << "the close was ignored without a word";
        EXPECT_EQ(boxes.asked[0], "Quit|\"Transcoding - (1 of 1)\" is still running. Cancel it and close the window? "
                                  "No keeps it running.");
        if (answer == QMessageBox::No) {
            EXPECT_EQ(Text(row, STATUS), "Ok");
            EXPECT_EQ(m_window->statusBar()->currentMessage(), "Transcoding 1 ... done.");
            EXPECT_TRUE(m_window->isVisible());
            continue;
        }
        EXPECT_NE(Text(row, STATUS), "Ok");
        for (int wait = 0; wait < 100 && m_window->isVisible(); ++wait)
            QTest::qWait(100);
        EXPECT_FALSE(m_window->isVisible()) << "the window stayed open";
        ASSERT_EQ(boxes.asked.size(), 2) << boxes.asked.join('\n').toStdString();
        EXPECT_TRUE(boxes.asked[1].startsWith(QLatin1String("Quit|Save project before exiting")))
            << boxes.asked[1].toStdString();
    }
}

// Whether the screen shows the table's cell as the table draws it now.
bool SameJobTest::ShownAsItStands(const QModelIndex& cell)
{
    QTest::qWait(200);
    const QRect rect = Table()->visualRect(cell);
    const QImage fresh = Table()->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = Table()->viewport()->mapToGlobal(rect.topLeft());
    const QImage screen = m_window->screen()
                              ->grabWindow(0, at.x(), at.y(), rect.width(), rect.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    if (fresh != screen) {
        fresh.save(QString::fromStdString((m_shots / "cell-as-it-stands.png").string()));
        screen.save(QString::fromStdString((m_shots / "cell-on-screen.png").string()));
    }
    return !rect.isEmpty() && fresh == screen;
}

void SameJobTest::Drive()
{
    Scan();
    ASSERT_EQ(Model()->rowCount(), 5) << m_prompts.told.join('\n').toStdString();
    PictureRows();
    if (HasFatalFailure())
        return;
    LUTRoads();
    if (HasFatalFailure())
        return;
    SoundRows();
    if (HasFatalFailure())
        return;
    ReopenTheSoundRows();
    if (HasFatalFailure())
        return;
    KeysInTheTable();
    EditInTheDetailPane();
    SoundAtThePresetsRate();
    RatesInTheDetailPane();
    if (HasFatalFailure())
        return;
    ClicksOnGreyedCells();
    ArrowsMoveAndKeysEdit();
    DelAsksAboutTheSelectedRows();
    RenamesByTyping();
    ShortcutsFromTheDetailPane();
    PresetNamesShownWhole();
    ProgressInsideTheScreen();
    OpenEditsAreCommittedFirst();
    if (HasFatalFailure())
        return;
    TypedValuesSurviveTheClosingRoads();
    if (HasFatalFailure())
        return;
    RightClickPicksTheRowUnderIt();
    ShiftClickOnAGreyedCellSelectsTheRange();
    SelectedFinishedRowsDrawnWhole();
    StepsThroughPresetsApplyTheLastOnce();
    StepsThroughTheDocksPresets();
    EverySelectedRowIsDrawnAfterAPresetChange();
    NotesOfTheRunReachTheWindow();
    RefusalsAreToldBeforeTheRun();
    AnIncompleteStartKeepsTheCommandWaiting();
    DeleteInAnOpenListIsTheLists();
    AnOpenEditsRefusalStopsTheClosingRoads();
    ACommandActsOnTheRowsSelectedWhenGiven();
    AutoRenameGivesEveryFileAFreeName();
    KeysCancelTheWait();
    ARunOfManyRowsIsFollowedAndCancelledAsOne();
    ADarkPaletteKeepsTheCellsReadable();
    FailuresSayTheirCause();
    m_prompts.paths = {Native(m_dir / "proj.xml")};
    EXPECT_TRUE(m_window->SaveProject());
    ScanAgainTakesTheDialogsFolders();
    ANameThatIsNotUtf8KeepsItsBytes();
    ClosingTheWindowDuringARunAsks();
}

// Starts the program as a user does, drives its window once it shows, and closes it.
void SameJobTest::RunTheProgram()
{
    static int argc = 1;
    static char name[] = "TovalineApp";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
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
        m_prompts.answers = {QMessageBox::Discard};
        m_window->close();
        if (m_window->isVisible())
            QCoreApplication::exit(3);
    });
    poll.start();
    EXPECT_EQ(RunTovalineApp({&Quaymark::Initialize, &Quaymark::Terminate}), 0);
}

TEST_F(SameJobTest, TheProgramsTranscodeIsTheConsolesAndItsLengthsCountThePresetsFrames)
{
    RunTheProgram();
}

// Notes every dialog the program shows, its own or through the prompts, by title,
// and closes it once shown: a command that opens one is seen to have opened it.
class DialogWatch : public QObject {
public:
    DialogWatch() { qApp->installEventFilter(this); }
    ~DialogWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && event->type() == QEvent::Show && dialog->isWindow()) {
            titles << dialog->windowTitle();
            QTimer::singleShot(0, dialog, [dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
        }
        return false;
    }
    QStringList titles;
};

// The program on a card of one clip, for the keys, commands and clicks a user
// gives while a text is open in a cell or the focus lies outside the table.
class WhereTheUserIsTest : public SameJobTest {
protected:
    void SetUp() override
    {
        m_dir = tovaline_test::MakeTempFolder("gui_where_the_user_is");
        ASSERT_TRUE(tovaline_e2e::UseScratchSession(m_dir));
        fs::create_directories(m_dir / "media/A001");
        const std::string a = "ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=24 -frames:v " +
                              std::to_string(kFrames) + " -pix_fmt rgb24 -start_number 1 '" +
                              (m_dir / "media/A001/A001.%07d.dpx").string() + "' 2>&1";
        ASSERT_EQ(std::system(a.c_str()), 0) << a;
        fs::create_directories(m_dir / "out");
    }
    void Drive() override;
    void DeleteIsTheTablesAlone();
    void EveryDialogCommandWaitsOnARefusedText();
    void AClickElsewhereTellsTheRefusal();
    void SelectAllInAnOpenListIsTheLists();
    void ARenamedCopyMayBeDeleted();
    // Opens the row's TC Start editor by a click and types the text; the line, or null.
    QLineEdit* TypeIntoStart(const QModelIndex& row, const QString& text)
    {
        ClickCell(Table(), Cell(row, TC_START));
        Type(text);
        QLineEdit* line = LineOf(OpenEditor(Table()));
        return line && line->isVisible() ? line : nullptr;
    }
    // Whether the screen shows the widget as its parent draws it now, its text, list or
    // state on it: a picture of the window's pixels against the parent's own picture.
    static bool ShownOnScreen(QWidget* widget)
    {
        return QTest::qWaitFor([widget] {
            QWidget* parent = widget ? widget->parentWidget() : nullptr;
            if (!parent || !widget->isVisible())
                return false;
            const QRect over = widget->geometry();
            const QImage drawn = parent->grab(over).toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at = parent->mapTo(widget->window(), over.topLeft());
            const QImage seen = widget->screen()
                                    ->grabWindow(widget->window()->winId(), at.x(), at.y(), over.width(), over.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
            return drawn == seen;
        });
    }
    QTableView* PresetInfo() const
    {
        return m_window->findChild<QTableView*>(QStringLiteral("tableViewOutputPresetInfo"));
    }
    QString Saved()
    {
        m_prompts.paths = {Native(m_dir / "where.xml")};
        EXPECT_TRUE(m_window->SaveProject());
        return QString::fromStdString(ReadAll(m_dir / "where.xml"));
    }
};

// Delete with a transcode row selected and the keyboard focus on each widget of the
// window that takes it, found in the window's own tree (and on the Output Preset
// dock's Color Space list, open), other than the table and what lies in it: the key
// is that widget's or nothing's. No row goes, nothing is asked, and the saved
// project still holds the row. From the table the key deletes the row.
void WhereTheUserIsTest::DeleteIsTheTablesAlone()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_kept"));
    ASSERT_TRUE(row.isValid());
    DialogWatch dialogs;
    QStringList tried;
    const auto pressDeleteOn = [&](const QString& name) {
        SCOPED_TRACE(name.toStdString());
        m_prompts.shown.clear();
        m_window->statusBar()->clearMessage();
        Press(Qt::Key_Delete);
        EXPECT_TRUE(row.isValid()) << "Delete on " << name.toStdString() << " deleted the row";
        EXPECT_TRUE(m_prompts.shown.isEmpty() && dialogs.titles.isEmpty())
            << (m_prompts.shown + dialogs.titles).join('\n').toStdString();
        EXPECT_FALSE(m_window->statusBar()->currentMessage().startsWith(QLatin1String("Deleting")))
            << m_window->statusBar()->currentMessage().toStdString();
        dialogs.titles.clear();
        tried << name;
    };
    QList<QPointer<QWidget>> widgets;
    for (QWidget* widget : m_window->findChildren<QWidget*>())
        widgets << widget;
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget || widget->focusPolicy() == Qt::NoFocus || widget->focusProxy() || widget == Table() ||
            Table()->isAncestorOf(widget) || widget->window() != m_window)
            continue;
        if (!row.isValid())
            break;
        SelectRow(row);
        Activate();
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        widget->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        if (QApplication::focusWidget() != widget)
            continue;
        pressDeleteOn(QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                          widget->objectName()));
    }
    // The dock's own widgets, the detail pane and the preview's among them.
    EXPECT_GE(tried.size(), 5) << tried.join(", ").toStdString();
    EXPECT_TRUE(tried.join(' ').contains(QLatin1String("tableViewOutputPresetInfo"))) << tried.join(", ").toStdString();
    EXPECT_TRUE(tried.join(' ').contains(QLatin1String("CollectionDetailView"))) << tried.join(", ").toStdString();
    // The dock's Color Space list open on a copy of the row's preset.
    if (row.isValid()) {
        SelectRow(row);
        Activate();
        auto* create = m_window->findChild<QPushButton*>(QStringLiteral("pushButtonCreate"));
        ASSERT_TRUE(create && create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);
        QApplication::processEvents();
        QTableView* info = PresetInfo();
        ASSERT_TRUE(info);
        info->setFocus();
        info->setCurrentIndex(info->model()->index(OutputPresetTableModel::ColorSpaceRow, 0));
        Press(Qt::Key_F2);
        QPointer<QComboBox> box = qobject_cast<QComboBox*>(OpenEditor(info));
        ASSERT_TRUE(box && QApplication::focusWidget() == box.data()) << "F2 opened no list";
        pressDeleteOn(QStringLiteral("the dock's open Color Space list"));
        EXPECT_TRUE(box && box->isVisible()) << "the list closed";
        Press(Qt::Key_Escape);
    }
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(Saved().contains(QLatin1String("A001_kept"))) << "the saved project lost the row";
    // From the table, the row goes.
    SelectRow(row);
    Activate();
    Table()->setFocus();
    Press(Qt::Key_Delete);
    EXPECT_FALSE(row.isValid()) << "Delete from the table kept the row";
    EXPECT_FALSE(Saved().contains(QLatin1String("A001_kept"))) << "the saved project kept the deleted row";
}

// A start typed in part ("01:0") left open in TC Start, in the table and in the
// detail pane, then every command of the window that is not a toggle, each given as
// the user gives it (its shortcut to the open editor, else triggered as its menu
// entry is): a command that opens any
// dialog, question or file chooser waits as Transcode does, the editor kept open
// with its text and the focus and the status bar saying why, and nothing opens.
void WhereTheUserIsTest::EveryDialogCommandWaitsOnARefusedText()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_waiting"));
    ASSERT_TRUE(row.isValid());
    const QString kept = Text(row, TC_START);
    const QString said = QStringLiteral("TC Start cannot take \"01:0\": the command waits until the edit is "
                                        "finished, or left with Escape.");
    DialogWatch dialogs;
    QStringList waited;
    QList<QPointer<QAction>> actions;
    for (QAction* action : m_window->findChildren<QAction*>())
        actions << action;
    for (const bool inTheDetailPane : {false, true})
    for (const QPointer<QAction>& action : actions) {
        if (!action || action->isSeparator() || action->menu() || action->isCheckable() || action->text().isEmpty())
            continue;
        const QString name = action->objectName().isEmpty() ? action->text() : action->objectName();
        SCOPED_TRACE(name.toStdString() + (inTheDetailPane ? ", the edit in the detail pane" : ", the edit in the table"));
        if (!row.isValid())
            break;
        SelectRow(row);
        QPointer<QLineEdit> line;
        if (inTheDetailPane) {
            TypeInTheDetailPane(TC_START, QStringLiteral("01:0"), false);
            line = LineOf(OpenEditor(DetailPane()));
        } else {
            line = TypeIntoStart(row, QStringLiteral("01:0"));
        }
        ASSERT_TRUE(line) << "typing opened no editor";
        ASSERT_EQ(line->text(), "01:0");
        if (!action->isEnabled()) {
            Press(Qt::Key_Escape);
            continue;
        }
        const qsizetype asked = m_prompts.asked.size();
        const qsizetype told = m_prompts.told.size();
        const qsizetype chosen = m_prompts.chooserCalls.size();
        m_prompts.shown.clear();
        dialogs.titles.clear();
        m_window->statusBar()->clearMessage();
        if (!action->shortcut().isEmpty())
            PressShortcutOf(action->objectName().toLatin1().constData());
        else
            action->trigger();
        QApplication::processEvents();
        // A refusal of the text told as its editor closes is what the user is owed, not a dialog over it.
        QStringList opened = m_prompts.shown + dialogs.titles + m_prompts.asked.mid(asked) +
                             m_prompts.chooserCalls.mid(chosen);
        for (const QString& each : m_prompts.told.mid(told))
            if (!each.startsWith(QLatin1String("TC Start|01:0 is refused")))
                opened << each;
        ASSERT_TRUE(m_window->isVisible()) << "the window closed";
        const bool held = line && line->isVisible() && line->text() == QLatin1String("01:0") &&
                          QApplication::focusWidget() == line.data() &&
                          m_window->statusBar()->currentMessage() == said;
        if (held) {
            waited << name + (inTheDetailPane ? QStringLiteral(" from the detail pane") : QString());
            EXPECT_TRUE(ShownOnScreen(line)) << "the screen does not show the kept editor";
        }
        EXPECT_TRUE(held || opened.isEmpty())
            << "the command opened " << opened.join(" / ").toStdString() << " over the open edit";
        EXPECT_TRUE(!held || opened.isEmpty()) << opened.join(" / ").toStdString();
        if (row.isValid() && line && line->isVisible()) {
            line->setFocus();
            Press(Qt::Key_Escape);
        }
        if (row.isValid()) {
            EXPECT_EQ(Text(row, TC_START), kept);
        }
    }
    // Among them the window's own dialogs.
    for (const char* command : {"action_Scan_Folders", "action_Edit_Burn_In", "action_Edit_LUTs",
                                "actionAbout_Tovaline", "actionTranscodeConfig"})
        for (const QString& from : {QString(), QStringLiteral(" from the detail pane")})
            EXPECT_TRUE(waited.contains(QLatin1String(command) + from))
                << command << from.toStdString() << " did not wait; waited: " << waited.join(", ").toStdString();
    if (row.isValid()) {
        SelectRow(row);
        Action("actionDelete_Transcode")->trigger();
    }
}

// The same text open, then a click on another row, or into the detail pane: the
// refusal is told, naming the text and what the cell keeps, as a refused value is,
// while the editor still shows the text; it closes after.
void WhereTheUserIsTest::AClickElsewhereTellsTheRefusal()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_clicked"));
    const QPersistentModelIndex other = NamedTranscode(a, QStringLiteral("A001_other"));
    ASSERT_TRUE(row.isValid() && other.isValid());
    const QString kept = Text(row, TC_START);
    for (const bool intoTheDetailPane : {false, true}) {
        SCOPED_TRACE(intoTheDetailPane ? "a click into the detail pane" : "a click on another row");
        SelectRow(row);
        QPointer<QLineEdit> line = TypeIntoStart(row, QStringLiteral("01:0"));
        ASSERT_TRUE(line) << "typing opened no editor";
        const qsizetype told = m_prompts.told.size();
        // What the cell shows as the refusal is told: its editor, still open with the text.
        QString shownWhenTold = QStringLiteral("(not told)");
        m_prompts.onTold = [&] {
            const QLineEdit* open = LineOf(OpenEditor(Table()));
            shownWhenTold = open && open->isVisible() ? open->text() : QStringLiteral("(no editor open)");
        };
        if (intoTheDetailPane)
            ClickCell(DetailPane(), DetailCell(SCENE));
        else
            ClickCell(Table(), Cell(other, CLIP_NAME));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_prompts.told.size() > told; })) << "nothing was told";
        m_prompts.onTold = nullptr;
        EXPECT_EQ(shownWhenTold.toStdString(), "01:0") << "the refusal was not told while its editor was open";
        const QStringList said = m_prompts.told.mid(told);
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].startsWith(QLatin1String("TC Start|01:0 is refused"))) << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith(QStringLiteral("The cell keeps %1.").arg(kept))) << said[0].toStdString();
        EXPECT_EQ(Text(row, TC_START), kept);
        EXPECT_EQ(OpenEditor(Table()), nullptr);
    }
    for (const QPersistentModelIndex& each : {row, other}) {
        SelectRow(each);
        Action("actionDelete_Transcode")->trigger();
    }
}

// Ctrl+A in an open list (the table's Output Preset, the detail pane's, the Output
// Preset dock's Color Space): the key is the list's, which stays open with the
// focus; the window's Select All Groups is not run and the selection stays.
void WhereTheUserIsTest::SelectAllInAnOpenListIsTheLists()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_listed"));
    ASSERT_TRUE(row.isValid());
    for (const char* list : {"the table's Output Preset", "the detail pane's Output Preset",
                             "the dock's Color Space"}) {
        SCOPED_TRACE(list);
        SelectRow(row);
        Activate();
        QAbstractItemView* view = Table();
        if (list[4] == 'd' && list[5] == 'e') {
            view = DetailPane();
            view->setFocus();
            view->setCurrentIndex(DetailCell(OUTPUT_PRESET));
        } else if (list[4] == 'd') {
            // A copy of the row's preset, whose settings take an edit.
            auto* create = m_window->findChild<QPushButton*>(QStringLiteral("pushButtonCreate"));
            ASSERT_TRUE(create && create->isEnabled());
            QTest::mouseClick(create, Qt::LeftButton);
            QApplication::processEvents();
            view = PresetInfo();
            view->setFocus();
            view->setCurrentIndex(view->model()->index(OutputPresetTableModel::ColorSpaceRow, 0));
        } else {
            Table()->setFocus();
            Selection()->setCurrentIndex(Cell(row, OUTPUT_PRESET), QItemSelectionModel::NoUpdate);
        }
        Press(Qt::Key_F2);
        QPointer<QComboBox> box = qobject_cast<QComboBox*>(OpenEditor(view));
        ASSERT_TRUE(box && QApplication::focusWidget() == box.data()) << "F2 opened no list";
        m_window->statusBar()->clearMessage();
        Press(Qt::Key_A, Qt::ControlModifier);
        EXPECT_FALSE(m_window->statusBar()->currentMessage().startsWith(QLatin1String("Selecting")))
            << m_window->statusBar()->currentMessage().toStdString();
        EXPECT_EQ(Selection()->selectedRows(0).size(), 1);
        EXPECT_TRUE(Selection()->isRowSelected(row.row(), row.parent()));
        EXPECT_TRUE(box && box->isVisible()) << "the list closed";
        EXPECT_EQ(QApplication::focusWidget(), box.data()) << "the list lost the focus";
        EXPECT_TRUE(box && ShownOnScreen(box)) << "the screen does not show the open list";
        Press(Qt::Key_Escape);
    }
    SelectRow(row);
    Action("actionDelete_Transcode")->trigger();
}

// A copy of the row's preset made in the Output Preset dock and renamed there by
// typing its Name: the dock's Delete button is live, as for any copy, and so it is
// after the row is clicked again and after the copy is chosen again in the list,
// greyed only while a built-in preset is shown. The saved project names the copy.
void WhereTheUserIsTest::ARenamedCopyMayBeDeleted()
{
    const QModelIndex a = GroupNamed("A001");
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex row = NamedTranscode(a, QStringLiteral("A001_copy"));
    ASSERT_TRUE(row.isValid());
    const QString builtIn = Text(row, OUTPUT_PRESET);
    ClickCell(Table(), Cell(row, CLIP_NAME));
    auto* create = m_window->findChild<QPushButton*>(QStringLiteral("pushButtonCreate"));
    auto* remove = m_window->findChild<QPushButton*>(QStringLiteral("pushButtonDelete"));
    auto* presets = m_window->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
    ASSERT_TRUE(create && remove && presets && create->isEnabled());
    EXPECT_FALSE(remove->isEnabled()) << "a built-in preset may be deleted";
    QTest::mouseClick(create, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(Text(row, OUTPUT_PRESET), builtIn) << "Create gave the row no copy";
    EXPECT_TRUE(remove->isEnabled()) << "the new copy may not be deleted";
    QTableView* info = PresetInfo();
    ASSERT_TRUE(info);
    Activate();
    info->setFocus();
    info->setCurrentIndex(info->model()->index(OutputPresetTableModel::NameRow, 0));
    Press(Qt::Key_F2);
    QLineEdit* line = LineOf(OpenEditor(info));
    ASSERT_TRUE(line) << "F2 opened no editor on the preset's name";
    line->selectAll();
    Type(QStringLiteral("Renamed Copy"));
    Press(Qt::Key_Return);
    ASSERT_EQ(Text(row, OUTPUT_PRESET), "Renamed Copy");
    ASSERT_EQ(presets->currentText(), "Renamed Copy");
    EXPECT_TRUE(remove->isEnabled()) << "the renamed copy may not be deleted";
    EXPECT_TRUE(ShownOnScreen(remove)) << "the screen does not show the Delete button as it is";
    ClickCell(Table(), Cell(row, CLIP_NAME));
    EXPECT_TRUE(remove->isEnabled()) << "the renamed copy may not be deleted once its row is clicked";
    presets->setCurrentIndex(presets->findText(builtIn));
    EXPECT_FALSE(remove->isEnabled()) << "the built-in preset may be deleted";
    presets->setCurrentIndex(presets->findText(QStringLiteral("Renamed Copy")));
    EXPECT_EQ(Text(row, OUTPUT_PRESET), "Renamed Copy");
    EXPECT_TRUE(remove->isEnabled()) << "the renamed copy chosen again may not be deleted";
    EXPECT_TRUE(ShownOnScreen(remove)) << "the screen does not show the Delete button as it is";
    EXPECT_TRUE(Saved().contains(QLatin1String("Renamed Copy"))) << "the saved project does not name the copy";
}

void WhereTheUserIsTest::Drive()
{
    // The presets the steps copy go again at the end: the program's folder keeps its presets.
    std::list<std::wstring> before;
    Quaymark::GetOutputPresetMgr()->GetPresetNames(before);
    struct RemoveCopies {
        std::list<std::wstring> kept;
        ~RemoveCopies()
        {
            std::list<std::wstring> now;
            Quaymark::GetOutputPresetMgr()->GetPresetNames(now);
            for (const std::wstring& name : now)
                if (std::find(kept.begin(), kept.end(), name) == kept.end())
                    Quaymark::GetOutputPresetMgr()->DeletePreset(name);
        }
    } removeCopies{before};
    Scan();
    ASSERT_EQ(Model()->rowCount(), 1) << m_prompts.told.join('\n').toStdString();
    DeleteIsTheTablesAlone();
    EveryDialogCommandWaitsOnARefusedText();
    AClickElsewhereTellsTheRefusal();
    SelectAllInAnOpenListIsTheLists();
    ARenamedCopyMayBeDeleted();
}

TEST_F(WhereTheUserIsTest, KeysCommandsAndClicksActWhereTheUserIs)
{
    RunTheProgram();
}

} // namespace
