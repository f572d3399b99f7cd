// Running transcode items end to end over small DPX sequences into the tests'
// ".gen" writer, which records the frames in the order they arrive.
#include "project_fixture.h"
#include "xml_file.h"

#include "tasks/pending_outputs.h"
#include "tasks/side_audio.h"
#include "tasks/transcode_engine.h"

#include <kestral/pixel_format_ids.h>

#include <quaymark/library_settings.h>
#include <quaymark/lut_helper.h>
#include <quaymark/media_group.h>
#include <quaymark/project.h>
#include <quaymark/stereo_group.h>
#include <quaymark/task_manager.h>
#include <quaymark/transcode_item.h>

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <platform/env.h>
#include <platform/file.h>
#include <platform/module.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/recording_writer.h>
#include <tovaline_testing/unprivileged.h>
#include <zephal/lut.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quaymark_test {
namespace {

// Records what the run reports and may cancel after a number of frames.
class RecordingProgress : public CTaskProgress {
public:
    explicit RecordingProgress(int cancelAfter = -1) : m_cancelAfter(cancelAfter) {}

    int Wait(const std::wstring& title, int mode) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        waitTitle = title;
        waitMode = mode;
        m_changed.wait(lock, [this] { return m_finished; });
        return WaitFinished;
    }
    void Begin(int kind, int minimum, int maximum) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        begun = {kind, minimum, maximum};
    }
    void SetText(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        texts.push_back(text);
    }
    void SetPosition(int position) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        positions.push_back(position);
    }
    void Finish() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        ++finishes;
        m_changed.notify_all();
    }
    bool IsCancelled() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cancelAfter >= 0 && static_cast<int>(positions.size()) >= m_cancelAfter;
    }

    std::wstring waitTitle;
    int waitMode = 0;
    std::array<int, 3> begun{-1, -1, -1};
    std::vector<int> positions;
    std::vector<std::wstring> texts;
    int finishes = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    int m_cancelAfter;
};

class TranscodeRunTest : public ProjectTest {
protected:
    // Outputs carry their source chain: the chain's server and its components.
    static void SetUpTestSuite()
    {
        ScanRegistry::SetUpTestSuite();
        const std::string bin = TOVALINE_BIN_DIR;
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + (s_folder / "registry.db").string() +
                                    "' register '" + bin + "/libPirvel.so' '" + bin + "/libsonvar.so' '" + bin +
                                    "/libdovrik.so' >/dev/null 2>&1";
        s_chainRegistered = std::system(command.c_str()) == 0;
        // The project's LUTs come from the LUT manager registered just now.
        KQTermGenericObjects();
        KQInitGenericObjects();
        tovaline_test::UnregisterListedOnlyWriters(bin);
        s_host = std::make_unique<tovaline_test::PlugInFolderHost>(
            s_folder, std::initializer_list<const char*>{"Traskel.zmb", "FFmpeg.zmb", "VEMT.zmb", "Zephal.zmb"});
    }
    static void TearDownTestSuite()
    {
        // The LUT manager's LUTs live in the host's LUT plug-in: they go first.
        KQTermGenericObjects();
        s_host.reset();
        ScanRegistry::TearDownTestSuite();
    }

    void SetUp() override
    {
        ProjectTest::SetUp();
        ASSERT_TRUE(s_chainRegistered);
        unsetenv("QUAYMARK_TEST_WRITER");
        SetLocalAndRemoteProcessors(8, 8);
    }
    void TearDown() override
    {
        unsetenv("QUAYMARK_TEST_WRITER");
        ProjectTest::TearDown();
    }

    // A scanned sequence of small DPX frames and a new item of it writing to out/<name>.gen.
    boost::shared_ptr<CTranscodeItem> ItemOfSequence(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "media/Shot/Shot.%04d.dpx", i + 1);
            WriteDpx(name);
        }
        project = NewProject();
        project->AddFolder(Wide(Path("media")));
        project->SetScanOptions(options);
        WaitingProgress progress;
        project->Scan(options, &progress);
        EXPECT_EQ(project->GetScanResult(), S_OK);
        std::list<QZFileGroupPtr> groups;
        project->GetGroups(groups);
        EXPECT_EQ(groups.size(), 1u);
        if (groups.empty())
            return nullptr;
        boost::shared_ptr<QZTranscode> transcode;
        EXPECT_TRUE(groups.front()->CreateTranscode(transcode));
        auto item = boost::dynamic_pointer_cast<CTranscodeItem>(transcode);
        EXPECT_TRUE(item) << "the group made no transcode item";
        if (!item)
            return nullptr;
        WriteToGen(*item, "Shot.gen");
        return item;
    }

    // The item writes out/<name> through a 720p preset of the tests' ".gen" writer.
    void WriteToGen(CAbstractTranscodeItem& item, const std::string& name)
    {
        boost::shared_ptr<QZOutputPreset> preset;
        EXPECT_TRUE(GetOutputPresetMgr()->CreateNewPreset(preset));
        preset->SetVideoFormat(1);
        preset->SetVideoFileType(kVideoFileTypeGen);
        EXPECT_TRUE(item.SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), false));
        boost::shared_ptr<QZOutputPreset> held;
        EXPECT_TRUE(item.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, held) && held == preset);
        tagOutputPresetFormat format{};
        EXPECT_NE(preset->GetOutputFormat(format).pixelFormat, GUID{});
        std::filesystem::create_directories(Path("out"));
        EXPECT_TRUE(item.SetOutputPath(Wide(Path("out") / name)));
    }

    // A scanned movie of the tests' text parser (a stream source with sound) and a
    // new item of it writing to <folder>/Shot.gen.
    boost::shared_ptr<CTranscodeItem> ItemOfMovie(const std::string& lines, const std::string& folder = "out")
    {
        WriteFake("media/Shot.qfk", "frames=4\npaint=1\ntc=00:00:10:00\ntcrate=24\n" + lines);
        project = NewProject();
        project->AddFolder(Wide(Path("media")));
        project->SetScanOptions(options);
        WaitingProgress progress;
        project->Scan(options, &progress);
        std::list<QZFileGroupPtr> groups;
        project->GetGroups(groups);
        EXPECT_EQ(groups.size(), 1u);
        if (groups.empty())
            return nullptr;
        boost::shared_ptr<QZTranscode> transcode;
        groups.front()->CreateTranscode(transcode);
        auto item = boost::dynamic_pointer_cast<CTranscodeItem>(transcode);
        EXPECT_TRUE(item) << "the group made no transcode item";
        if (!item)
            return nullptr;
        boost::shared_ptr<QZOutputPreset> preset;
        EXPECT_TRUE(GetOutputPresetMgr()->CreateNewPreset(preset));
        preset->SetVideoFormat(1);
        preset->SetVideoFileType(kVideoFileTypeGen);
        item->SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), false);
        std::filesystem::create_directories(Path(folder));
        EXPECT_TRUE(item->SetOutputPath(Wide(Path(folder) / "Shot.gen")));
        return item;
    }

    std::vector<std::string> WrittenLines(const std::string& prefix, const std::string& file = "out/Shot.gen") const
    {
        std::istringstream in(ReadAll(Path(file)));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    ProjectPtr project;
    inline static bool s_chainRegistered = false;
    inline static std::unique_ptr<tovaline_test::PlugInFolderHost> s_host;
};

TEST_F(TranscodeRunTest, WritesEveryFrameInOrderAndLocksTheItem)
{
    // Three frames for each of the eight processors: enough for any of them to
    // finish out of turn.
    constexpr int kFrames = 24;
    auto item = ItemOfSequence(kFrames);
    ASSERT_TRUE(item);
    RecordingProgress progress;
    EXPECT_EQ(item->Transcode(true, &progress), TranscodeSucceeded);
    EXPECT_EQ(item->GetStatus(), TranscodeSucceeded);

    const std::vector<std::string> frames = WrittenLines("frame ");
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(frames[static_cast<std::size_t>(i)], "frame " + std::to_string(i) + " 1280x720");
    EXPECT_EQ(WrittenLines("close").size(), 1u);
    const std::vector<std::string> stream = WrittenLines("stream ");
    ASSERT_FALSE(stream.empty()) << "the writer was told no stream";
    EXPECT_EQ(stream.front(),
              "stream frames=" + std::to_string(kFrames) + " size=1280x720 components=3 bits=24 rate=24 aspect=1 field=2");
    const std::vector<std::string> settings = WrittenLines("settings ");
    ASSERT_FALSE(settings.empty()) << "the writer was told no settings";
    EXPECT_EQ(settings.front(), "settings 384");

    std::vector<int> expected(kFrames);
    for (int i = 0; i < kFrames; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(progress.positions, expected);
    EXPECT_EQ(progress.begun, (std::array<int, 3>{1, 0, kFrames}));
    EXPECT_EQ(progress.waitTitle, L"Transcoding");
    EXPECT_EQ(progress.waitMode, 2);

    QZProperty::Permission permission = QZProperty::PermissionReadWrite;
    ASSERT_TRUE(item->GetPropertyPermission(QZPropertyDictionary::wsTapeName, permission));
    EXPECT_EQ(permission, QZProperty::PermissionReadOnly);
}

// A 10-bit DPX frame of one grey level (0 to 1023) in every channel.
std::vector<std::uint8_t> FilledDpx(std::uint32_t width, std::uint32_t height, std::uint32_t level)
{
    std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(width);
    dpx.resize(2048 + 4 * static_cast<std::size_t>(width) * height);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            dpx[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    };
    put32(776, height);
    const std::uint32_t word = level << 22 | level << 12 | level << 2;
    for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width) * height; ++pixel)
        put32(2048 + 4 * pixel, word);
    return dpx;
}

TEST_F(TranscodeRunTest, AStereoItemWritesItsEyesSideBySide)
{
    std::list<std::wstring> eyes[2];
    const std::uint32_t levels[2] = {1023, 0}; // a white left eye, a black right eye
    for (int eye = 0; eye < 2; ++eye) {
        for (int i = 1; i <= 3; ++i) {
            const std::string name = std::string("media/") + "LR"[eye] + "/e_000" + std::to_string(i) + ".dpx";
            std::filesystem::create_directories(Path(name).parent_path());
            const std::vector<std::uint8_t> dpx = FilledDpx(32, 18, levels[eye]);
            std::ofstream(Path(name), std::ios::binary)
                .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
            eyes[eye].push_back(Wide(Path(name)));
        }
    }
    project = NewProject();
    StereoGroupPtr pair;
    ASSERT_EQ(project->CreateStereoGroup(tagVideoInfo{0, 0, 24, 1, 0, 0, 0}, eyes[0], eyes[1], pair), 2);
    pair->SetStereoMode(CStereoGroup::SideBySide);
    boost::shared_ptr<QZTranscode> transcode;
    ASSERT_TRUE(pair->CreateTranscode(transcode));
    auto item = boost::dynamic_pointer_cast<CStereoTranscodeItem>(transcode);
    ASSERT_TRUE(item);
    int mode = 0;
    item->GetStereoMode(mode);
    EXPECT_EQ(mode, CStereoGroup::SideBySide);
    EXPECT_EQ(item->GetFrameCount(), 3);
    WriteToGen(*item, "Pair.gen");
    setenv("QUAYMARK_TEST_WRITER", "halves", 1);

    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(WrittenLines("frame ", "out/Pair.gen"),
              (std::vector<std::string>{"frame 0 1280x720", "frame 1 1280x720", "frame 2 1280x720"}));
    const std::vector<std::string> halves = WrittenLines("halves ", "out/Pair.gen");
    ASSERT_EQ(halves.size(), 3u);
    for (const std::string& line : halves) {
        std::istringstream in(line.substr(line.find(' ', 7) + 1));
        int left = 0;
        int right = 0;
        ASSERT_TRUE(in >> left >> right) << line;
        EXPECT_GT(left, right + 40) << "the white left eye on the left: " << line;
    }
    QZProperty::Permission permission = QZProperty::PermissionReadWrite;
    ASSERT_TRUE(item->GetPropertyPermission(QZPropertyDictionary::wsTapeName, permission));
    EXPECT_EQ(permission, QZProperty::PermissionReadOnly);
}

TEST_F(TranscodeRunTest, TheProjectKeepsTheLUTAnOutputWasMadeWith)
{
    auto item = ItemOfSequence(2);
    ASSERT_TRUE(item);
    QZLUTHelper* helper = project->GetLUTHelper();
    std::list<QZLUTTemplate> templates;
    helper->GetTemplates(templates);
    ASSERT_FALSE(templates.empty()) << "the LUT manager";
    QZLUT lut;
    ASSERT_TRUE(helper->CreateLUT(templates.front(), &lut));
    lut.GetLUT()->SetName(L"on set");
    ASSERT_TRUE(item->SetLUT(lut.GetLUT()));
    const auto& luts = static_cast<CLUTHelper*>(helper)->GetProjectLUTs();
    const auto permanentOf = [&] {
        for (const QZLUT& entry : luts)
            if (entry.GetLUT() == lut.GetLUT())
                return entry.IsPermanent();
        return -1;
    };

    setenv("QUAYMARK_TEST_WRITER", "openfails", 1);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeFailed);
    EXPECT_EQ(permanentOf(), 0) << "a failed run keeps nothing";
    unsetenv("QUAYMARK_TEST_WRITER");
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(permanentOf(), 1);
    EXPECT_EQ(luts.back().GetLUT(), lut.GetLUT());
}

TEST_F(TranscodeRunTest, ConsoleCallWithoutProgressBlocksUntilWritten)
{
    auto item = ItemOfSequence(3);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(WrittenLines("frame ").size(), 3u);
}

// The failures of a run: its status, and the earlier output left as it was.
struct FailingRun {
    const char* name;
    const char* writerFaults;
    int cancelAfter;
    int status;
};

class TranscodeFailureTest : public TranscodeRunTest, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(TranscodeFailureTest, LeavesNoOutputAndKeepsTheEarlierOne)
{
    auto item = ItemOfSequence(12);
    ASSERT_TRUE(item);
    const std::filesystem::path output = Path("out") / "Shot.gen";
    std::ofstream(output) << "earlier output";
    setenv("QUAYMARK_TEST_WRITER", GetParam().writerFaults, 1);
    RecordingProgress progress(GetParam().cancelAfter);
    EXPECT_EQ(item->Transcode(true, &progress), GetParam().status);
    EXPECT_EQ(item->GetStatus(), GetParam().status);
    EXPECT_EQ(ReadAll(output), "earlier output");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("out")))
        ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(progress.finishes, 1);
}

INSTANTIATE_TEST_SUITE_P(Runs, TranscodeFailureTest,
                         ::testing::Values(FailingRun{"Cancelled", "", 4, TranscodeCancelled},
                                           FailingRun{"WriteFails", "writefails=5", -1, TranscodeFailed},
                                           FailingRun{"CannotWrite", "nocaps", -1, TranscodeFailed},
                                           FailingRun{"OpenFails", "openfails", -1, TranscodeFailed},
                                           FailingRun{"CloseFails", "closefails", -1, TranscodeFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A file a writer makes or writes through the system's file calls, as the writers do: the
// path an output is handed out to be written by reaches the very file the run holds.
bool MakeAsAWriterDoes(const std::filesystem::path& path, const std::string& bytes)
{
    const std::wstring wide = platform::FromUtf8(path.string());
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    return CloseHandle(file) && whole;
}

// What a file a writer reads through the system's file calls holds.
std::string ReadAsAWriterDoes(const std::filesystem::path& path)
{
    const std::wstring wide = platform::FromUtf8(path.string());
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(not opened)";
    std::string bytes(4096, '\0');
    DWORD got = 0;
    const bool read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    return read ? bytes.substr(0, got) : "(not read)";
}

// One writer per output: a run for an output that another transcode holds
// fails at once, says who holds it, and touches nothing of the holder's.
TEST_F(TranscodeRunTest, ARunForAnOutputBeingWrittenFailsAtOnceAndTouchesNothing)
{
    auto item = ItemOfSequence(3);
    ASSERT_TRUE(item);
    const std::filesystem::path output = Path("out") / "Shot.gen";
    std::ofstream(output) << "earlier output";
    CPendingOutputs holder;
    std::wstring error;
    ASSERT_EQ(holder.Reserve(Wide(output), false, error), S_OK);
    std::wstring partial;
    ASSERT_EQ(holder.PathToWrite(Wide(output), partial), S_OK);
    ASSERT_TRUE(MakeAsAWriterDoes(Narrow(partial), "the holder's frames"));
    const std::set<std::string> before = NamesIn(Path("out"));

    RecordingProgress progress;
    EXPECT_EQ(item->Transcode(true, &progress), TranscodeFailed);
    EXPECT_EQ(progress.texts,
              std::vector<std::wstring>{Wide(output) + L" is being written by another transcode (process " +
                                        std::to_wstring(getpid()) + L")."});
    EXPECT_EQ(NamesIn(Path("out")), before);
    EXPECT_EQ(ReadAll(output), "earlier output");
    EXPECT_EQ(ReadAsAWriterDoes(Narrow(partial)), "the holder's frames");

    // Once the holder is done, nothing of its own stays and the output can be written.
    holder.Discard();
    EXPECT_EQ(NamesIn(Path("out")), std::set<std::string>{"Shot.gen"});
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(WrittenLines("frame ").size(), 3u);
}

// A run of this machine that died (no process holds the lock) left its partial file and its
// lock file: the next run for the output removes them. Another output's partial file is not
// this run's to remove, nor is one of another machine sharing the folder, whatever its
// number: its processes are not this machine's, its own number among them.
TEST_F(TranscodeRunTest, TheFilesOfADeadRunGoWithTheNextRun)
{
    auto item = ItemOfSequence(2);
    ASSERT_TRUE(item);
    const unsigned long self = static_cast<unsigned long>(::getpid());
    const std::set<std::string> others = {tovaline_test::PartialName("Other.gen", 4000000000),
                                          tovaline_test::PartialName("Shot.gen", 4000000000, L"another-node"),
                                          tovaline_test::PartialName("Shot.gen", self, L"another-node")};
    std::ofstream(Path("out") / tovaline_test::PartialName("Shot.gen", 4000000000)) << "half a file";
    std::ofstream(Path("out") / ".Shot.gen.lock") << "4000000000";
    for (const std::string& other : others)
        std::ofstream(Path("out") / other) << "half a file";
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    std::set<std::string> expected = others;
    expected.insert("Shot.gen");
    EXPECT_EQ(NamesIn(Path("out")), expected);
    for (const std::string& other : others)
        EXPECT_EQ(ReadAll(Path("out") / other), "half a file") << other;
}

// A lock file a dead run left (its number the dead run's) that a reader keeps open and holds
// shared is no run's: the next run takes it over and writes the output. One that another
// process holds exclusively is that process's, and the run that finds it so names that
// process, never the dead run whose number the file holds.
TEST_F(TranscodeRunTest, ADeadRunsLockAReaderHoldsGivesWayAndAHolderIsNamedAsItIs)
{
    auto item = ItemOfSequence(2);
    ASSERT_TRUE(item);
    const std::filesystem::path lock = Path("out") / ".Shot.gen.lock";
    std::ofstream(lock) << "4000000000";
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    const int reader = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(NamesIn(Path("out")), std::set<std::string>{"Shot.gen"});
    EXPECT_EQ(WrittenLines("frame ").size(), 2u);
    ::close(reader);

    std::ofstream(lock) << "4000000000";
    int ready[2];
    int stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only system calls from here: the child of a process with threads.
        ::close(ready[0]);
        ::close(stop[1]);
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        char sign = 0;
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::write(ready[1], "h", 1) != 1)
            ::_exit(2);
        ::_exit(::read(stop[0], &sign, 1) >= 0 ? 0 : 3);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char sign = 0;
    ASSERT_EQ(::read(ready[0], &sign, 1), 1);
    RecordingProgress progress;
    EXPECT_EQ(item->Transcode(true, &progress), TranscodeFailed);
    EXPECT_EQ(progress.texts, std::vector<std::wstring>{Wide(Path("out") / "Shot.gen") +
                                                        L" is being written by another transcode (process " +
                                                        std::to_wstring(holder) + L")."});
    ::close(stop[1]);
    ::close(ready[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A partial file of the output that a living writer holds is that writer's, whatever
// process its name gives (one of a machine that goes by this one's name): the next run
// leaves it; once let go, it is one a run that ended left, and goes.
TEST_F(TranscodeRunTest, APartialFileALivingWriterHoldsStaysWhateverItsNumber)
{
    auto item = ItemOfSequence(2);
    ASSERT_TRUE(item);
    const std::filesystem::path held = Path("out") / tovaline_test::PartialName("Shot.gen", 4000000000);
    std::ofstream(held) << "another machine's half";
    const int theirs = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(NamesIn(Path("out")), (std::set<std::string>{"Shot.gen", held.filename().string()}));
    EXPECT_EQ(ReadAll(held), "another machine's half");
    ::close(theirs);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(NamesIn(Path("out")), std::set<std::string>{"Shot.gen"});
}

// A writer's own further files (a matte beside the picture) follow the output
// to their final names, or go with it; another output's files stay as they are,
// and so does a file under a partial name of the run's process that no writer of
// it made (another user's, laid there): it is never given a final name.
TEST_F(TranscodeRunTest, AWritersOwnFilesFollowTheOutput)
{
    std::filesystem::create_directories(Path("out"));
    const std::wstring output = Wide(Path("out") / "Shot.gen");
    const std::wstring other = Wide(Path("out") / "Other.gen");
    for (const bool good : {false, true}) {
        SCOPED_TRACE(good ? "committed" : "discarded");
        CPendingOutputs outputs;
        CPendingOutputs otherRun;
        std::wstring error;
        std::wstring partial;
        std::wstring otherPartial;
        ASSERT_EQ(outputs.PathToWrite(output, partial), S_OK);
        ASSERT_EQ(otherRun.PathToWrite(other, otherPartial), S_OK);
        ASSERT_TRUE(MakeAsAWriterDoes(Narrow(partial), "picture"));
        ASSERT_TRUE(MakeAsAWriterDoes(Path("out") / tovaline_test::PartialName("Shoty.gen"), "matte"));
        std::ofstream(Path("out") / tovaline_test::PartialName("Shot_tool")) << "laid by another";
        ASSERT_TRUE(MakeAsAWriterDoes(Narrow(otherPartial), "another output"));
        std::ofstream(Path("out") / tovaline_test::PartialName("Othery.gen")) << "another matte";
        if (good)
            EXPECT_EQ(outputs.Commit(), S_OK);
        else
            outputs.Discard();
        // The outputs show no names until their commits.
        std::set<std::string> expected{".Other.gen.lock", tovaline_test::PartialName("Othery.gen"),
                                       tovaline_test::PartialName("Shot_tool")};
        if (good)
            expected.insert({"Shot.gen", "Shoty.gen"});
        EXPECT_EQ(NamesIn(Path("out")), expected);
        if (good) {
            EXPECT_EQ(ReadAll(Path("out") / "Shot.gen"), "picture");
            EXPECT_EQ(ReadAll(Path("out") / "Shoty.gen"), "matte");
        }
        otherRun.Discard();
        std::filesystem::remove_all(Path("out"));
        std::filesystem::create_directories(Path("out"));
    }
}

// The side files of a run that does not finish never appear under their names:
// an earlier one stays, the folder made for the WAV file goes again.
TEST_F(TranscodeRunTest, SideFilesOfACancelledRunLeaveNothing)
{
    auto item = ItemOfMovie("audio=2\nsamples=100000\n");
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->SetPropertyValue(QZPropertyDictionary::wsUseWAVAudio, QZVariant(true), false));
    std::ofstream(Path("out/Shot_audio_0.mxf")) << "earlier channel";
    RecordingProgress progress(1);
    EXPECT_EQ(item->Transcode(true, &progress), TranscodeCancelled);
    EXPECT_EQ(NamesIn(Path("out")), std::set<std::string>{"Shot_audio_0.mxf"});
    EXPECT_EQ(ReadAll(Path("out/Shot_audio_0.mxf")), "earlier channel");

    // A good run replaces them all.
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(NamesIn(Path("out")), (std::set<std::string>{"Shot.gen", "Shot_audio_0.mxf", "Shot_audio_1.mxf", "Wav"}));
    EXPECT_EQ(NamesIn(Path("out/Wav")), std::set<std::string>{"Shot_audio.wav"});
    EXPECT_EQ(WrittenLines("audio ", "out/Shot_audio_0.mxf"), std::vector<std::string>{"audio channels=1 rate=48000"});
}

// A movie is read by one thread, in frame order, while the batch's two threads
// code the frames it has read, two at once, into the file in order. A failed
// read or write ends such a run without an output.
TEST_F(TranscodeRunTest, AMovieIsReadOnOneThreadAndCodedOnTheBatchsThreads)
{
    constexpr int kFrames = 8;
    setenv("QUAYMARK_TEST_WRITER", "ordered", 1);
    auto item = ItemOfMovie("frames=" + std::to_string(kFrames) + "\nlog=1\n");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    std::vector<std::string> frames, reads;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back("frame " + std::to_string(i) + " 1280x720");
        reads.push_back("read " + std::to_string(i));
    }
    EXPECT_EQ(WrittenLines("frame "), frames);
    EXPECT_EQ(WrittenLines("most "), std::vector<std::string>{"most 2"});
    EXPECT_EQ(WrittenLines("read ", "media/Shot.qfk.log"), reads);

    struct Case {
        const char* writer;
        const char* movie;
    };
    for (const Case& c : {Case{"ordered writefails=3", ""}, Case{"ordered", "readfails=1\n"}}) {
        setenv("QUAYMARK_TEST_WRITER", c.writer, 1);
        std::filesystem::remove_all(Path("out"));
        auto failing = ItemOfMovie("frames=" + std::to_string(kFrames) + "\n" + c.movie);
        ASSERT_TRUE(failing);
        EXPECT_EQ(failing->Transcode(true, nullptr), TranscodeFailed) << c.writer << " " << c.movie;
        EXPECT_EQ(NamesIn(Path("out")), std::set<std::string>{}) << c.writer << " " << c.movie;
    }
}

TEST_F(TranscodeRunTest, AnUnreadableFrameFailsTheRun)
{
    auto item = ItemOfSequence(10);
    ASSERT_TRUE(item);
    std::ofstream(Path("media/Shot/Shot.0006.dpx"), std::ios::trunc) << "not a picture";
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeFailed);
    EXPECT_FALSE(std::filesystem::exists(Path("out") / "Shot.gen"));
}

// Only a folder that refuses the user is a matter of write permissions (4); one
// that is not there is a plain failure, so that nobody is sent to check the
// permissions of a folder that is gone.
TEST_F(TranscodeRunTest, AnOutputFolderWithoutWriteAccessAnswersFourAndAMissingOneTwo)
{
    auto item = ItemOfSequence(2);
    ASSERT_TRUE(item);
    // A file where the folder should be: no such folder.
    std::ofstream(Path("blocker")) << "a file";
    ASSERT_TRUE(item->SetOutputPath(Wide(Path("blocker") / "Shot.gen")));
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeFailed);
    EXPECT_EQ(item->GetStatus(), TranscodeFailed);

    std::filesystem::create_directories(Path("locked"));
    ASSERT_TRUE(item->SetOutputPath(Wide(Path("locked") / "Shot.gen")));
    tovaline_test::RunUnprivileged(s_folder, [&] {
        ASSERT_EQ(::chmod(Path("locked").c_str(), 0555), 0);
        EXPECT_EQ(item->Transcode(true, nullptr), TranscodeWriteAccessError);
        EXPECT_EQ(item->GetStatus(), TranscodeFailed);
        ::chmod(Path("locked").c_str(), 0755);
        EXPECT_TRUE(std::filesystem::is_empty(Path("locked")));
    });
}

TEST_F(TranscodeRunTest, SideAudioFilesBesideTheOutput)
{
    auto item = ItemOfMovie("audio=2\nsamples=100000\n");
    ASSERT_TRUE(item);
    bool mxf = false;
    ASSERT_TRUE(item->GetPropertyValueAs(QZPropertyDictionary::wsUseMXFAudio, mxf));
    EXPECT_TRUE(mxf); // a clip with sound asks for its channel files
    ASSERT_TRUE(item->SetPropertyValue(QZPropertyDictionary::wsUseWAVAudio, QZVariant(true), false));
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);

    EXPECT_EQ(WrittenLines("frame ").size(), 4u);
    // All channels in one file in "Wav": the pictures' span of the sound (four
    // frames at 24 a second), what runs past it left out.
    EXPECT_EQ(WrittenLines("audio ", "out/Wav/Shot_audio.wav"),
              std::vector<std::string>{"audio channels=2 rate=48000"});
    EXPECT_EQ(WrittenLines("samples ", "out/Wav/Shot_audio.wav"),
              (std::vector<std::string>{"samples 8000 channels=2 first=0.125"}));
    // One file per channel beside the output, each told its channel.
    for (int channel = 0; channel < 2; ++channel) {
        const std::string file = "out/Shot_audio_" + std::to_string(channel) + ".mxf";
        EXPECT_EQ(WrittenLines("audio ", file), std::vector<std::string>{"audio channels=1 rate=48000"}) << file;
        const std::vector<std::string> map = WrittenLines("map ", file);
        ASSERT_FALSE(map.empty()) << file << " was told no channel map";
        EXPECT_EQ(map.front(), channel == 0 ? "map 1 0 2 0 1 0 0 0 0 0 0 0" : "map 1 0 2 0 0 1 0 0 0 0 0 0");
        EXPECT_EQ(WrittenLines("chain ", file), std::vector<std::string>{"chain given"});
        EXPECT_EQ(
            WrittenLines("samples ", file),
            std::vector<std::string>{"samples 8000 channels=1 first=" + std::string(channel == 0 ? "0.125" : "0.25")});
        EXPECT_EQ(WrittenLines("close", file).size(), 1u);
    }
}

// The WAV file's folder is the run's own: a link laid under its name (to another
// folder of the user's) is never followed, and the run fails without writing there;
// a folder that is there already is taken as the folder it is.
TEST_F(TranscodeRunTest, TheWavFolderIsTheRunsOwnAndALinkThereIsNeverFollowed)
{
    auto item = ItemOfMovie("audio=2\nsamples=100000\n");
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->SetPropertyValue(QZPropertyDictionary::wsUseWAVAudio, QZVariant(true), false));
    std::filesystem::create_directories(Path("out"));
    std::filesystem::create_directories(Path("elsewhere"));
    std::ofstream(Path("elsewhere/kept")) << "the user's own";
    for (const char* target : {"elsewhere", "nowhere", ""}) {
        SCOPED_TRACE(*target ? target : "a file");
        std::filesystem::remove_all(Path("out/Wav"));
        if (*target)
            std::filesystem::create_directory_symlink(Path(target), Path("out/Wav"));
        else
            std::ofstream(Path("out/Wav")) << "a file in the folder's place";
        RecordingProgress progress(1000);
        EXPECT_EQ(item->Transcode(true, &progress), TranscodeFailed);
        EXPECT_EQ(NamesIn(Path("elsewhere")), std::set<std::string>{"kept"});
        EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
        EXPECT_EQ(NamesIn(Path("out")), std::set<std::string>{"Wav"});
        EXPECT_EQ(std::filesystem::is_symlink(Path("out/Wav")), *target != '\0');
        const std::wstring words = L"The folder " + Wide(Path("out/Wav")) + L" of " +
                                   Wide(Path("out/Wav/Shot_audio.wav")) +
                                   L" is a link or no folder, which a run never writes through.";
        EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), words), progress.texts.end())
            << Narrow(words);
    }
    std::filesystem::remove(Path("out/Wav"));
    std::filesystem::create_directory(Path("out/Wav"));
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(NamesIn(Path("out/Wav")), std::set<std::string>{"Shot_audio.wav"});
}

TEST_F(TranscodeRunTest, SideFilesKeepToTheOutputsOwnFolder)
{
    auto item = ItemOfMovie("audio=1\nsamples=10\n", "x.mxf.d");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_TRUE(std::filesystem::exists(Path("x.mxf.d/Shot_audio_0.mxf")));
    EXPECT_TRUE(std::filesystem::exists(Path("x.mxf.d/Shot.gen")));
}

// Sound that cannot be written fails the whole run and leaves nothing of it.
TEST_F(TranscodeRunTest, SideAudioFailuresFailTheRun)
{
    auto item = ItemOfMovie("audio=2\nsamples=10\nsilentread=1\n");
    ASSERT_TRUE(item);
    std::ofstream(Path("out/Shot_audio_0.mxf")) << "earlier channel";
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeFailed);
    EXPECT_FALSE(std::filesystem::exists(Path("out/Shot.gen")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/Shot_audio_1.mxf")));
    EXPECT_EQ(ReadAll(Path("out/Shot_audio_0.mxf")), "earlier channel");
}

// Side audio carries eight channels: a source track of more gives its first
// eight, a file each, its pictures whole.
TEST_F(TranscodeRunTest, ASourceOfMoreChannelsThanSideAudioCarriesGivesItsFirstEight)
{
    auto item = ItemOfMovie("audio=9\nsamples=10\n");
    ASSERT_TRUE(item);
    bool mxf = false;
    ASSERT_TRUE(item->GetPropertyValueAs(QZPropertyDictionary::wsUseMXFAudio, mxf));
    EXPECT_TRUE(mxf);
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeSucceeded);
    EXPECT_EQ(WrittenLines("frame ").size(), 4u);
    std::set<std::string> expected{"Shot.gen"};
    for (int channel = 0; channel < 8; ++channel)
        expected.insert("Shot_audio_" + std::to_string(channel) + ".mxf");
    std::set<std::string> written;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(Path("out")))
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written, expected);
    // The eighth file holds the source's eighth channel (the fake's level 0.25 x 8 / 9).
    const std::vector<std::string> eighth = WrittenLines("samples ", "out/Shot_audio_7.mxf");
    ASSERT_FALSE(eighth.empty());
    EXPECT_EQ(eighth.front(), "samples 10 channels=1 first=0.222222");
}

// The names need the output file types, which the started library provides.
TEST_F(TranscodeRunTest, SideAudioNamesReplaceOnlyTheFinalExtension)
{
    struct Case {
        const wchar_t* output;
        const wchar_t* wav;
        const wchar_t* mxf;
    };
    const Case cases[] = {
        {L"/out/Card\\A001/Shot.mxf", L"/out/Card\\A001/Wav/Shot_audio.wav", L"/out/Card\\A001/Shot_audio_1.mxf"},
        {L"/out/Shot.MXF", L"/out/Wav/Shot_audio.wav", L"/out/Shot_audio_1.mxf"},
        {L"/o/x.mxf.d/Shot.gen", L"/o/x.mxf.d/Wav/Shot_audio.wav", L"/o/x.mxf.d/Shot_audio_1.mxf"},
        {L"/o/Shot.Mxf", nullptr, nullptr},
        {L"/o/x.gen.d/Shot", nullptr, nullptr},
        {L"Shot.gen", nullptr, L"Shot_audio_1.mxf"},
    };
    for (const Case& c : cases) {
        std::wstring wav;
        std::wstring mxf;
        const HRESULT wavResult = WAVSidePath(c.output, wav);
        const HRESULT mxfResult = MXFSidePath(c.output, 1, mxf);
        EXPECT_EQ(SUCCEEDED(wavResult), c.wav != nullptr) << Narrow(c.output);
        EXPECT_EQ(SUCCEEDED(mxfResult), c.mxf != nullptr) << Narrow(c.output);
        if (c.wav) {
            EXPECT_EQ(wav, c.wav);
        }
        if (c.mxf) {
            EXPECT_EQ(mxf, c.mxf);
        }
    }
    std::list<std::wstring> paths;
    EXPECT_EQ(SideAudioPaths(L"/o/Shot.gen", 9, false, true, paths), E_INVALIDARG);
}

// A transcode whose source is only its locality and thread limit.
class CountingTranscode : public CAbstractTranscode {
public:
    CountingTranscode(bool local, int maxThreads)
        : CAbstractTranscode(tagTranscodeInfo{}, QZPropertySet(), tagOutputPresetFormat{}, nullptr, nullptr),
          m_local(local), m_max(maxThreads)
    {
    }
    bool IsSourceLocal() const override { return m_local; }
    int GetMaxThreadCount() const override { return m_max; }
    int GetFrameCount() const override { return 0; }
    HRESULT ReadFrame(int) override { return E_FAIL; }
    HRESULT ProcessFrame(int, IKQImage**) override { return E_FAIL; }
    CBaseJob* GetJob(int index) override { return &m_jobs[static_cast<std::size_t>(index)]; }
    HRESULT PrepareImages() override { return S_OK; }

private:
    bool m_local;
    int m_max;
    std::array<CBaseJob, kSlotCount> m_jobs;
};

TEST(TranscodeThreadCount, FollowsTheSettingsAndTheSource)
{
    struct Case {
        bool local;
        int maxThreads;
        int localSetting;
        int remoteSetting;
        int wanted;
    };
    const Case cases[] = {
        {true, 8, 8, 2, 8},                      // a local sequence takes the local setting
        {false, 8, 2, 8, 7},                     // a network source at most seven
        {false, 8, 8, 5, 5}, {true, 2, 8, 8, 2}, // a single-eye stream source at most two
        {true, 8, 3, 8, 3},
    };
    for (const Case& c : cases) {
        SetLocalAndRemoteProcessors(c.localSetting, c.remoteSetting);
        CGenericTranscodeTask task(boost::shared_ptr<CAbstractTranscode>(new CountingTranscode(c.local, c.maxThreads)),
                                   nullptr, true);
        int minimum = 0;
        int wanted = 0;
        task.GetThreadCount(&minimum, &wanted);
        EXPECT_EQ(minimum, 2);
        EXPECT_EQ(wanted, c.wanted) << c.local << " " << c.maxThreads << " " << c.localSetting;
    }
}

TEST(TranscodeEngine, ZeroFramesEndsAtOnceAsFailed)
{
    boost::shared_ptr<CAbstractTranscode> transcode(new CountingTranscode(true, 8));
    boost::shared_ptr<CGenericTranscodeTask> task(new CGenericTranscodeTask(transcode, nullptr, true));
    ASSERT_TRUE(CTaskMgr::GetInstance()->AddItemTask(task));
    EXPECT_TRUE(FAILED(task->WaitDone()));
    EXPECT_EQ(transcode->GetState(), CAbstractTranscode::Finished);
}

} // namespace
} // namespace quaymark_test

namespace quaymark_test {
namespace {

TEST(TranscodeOutputFormat, StreamRecordAndOutputDescription)
{
    tagTranscodeInfo info{};
    info.frameCount = 48;
    tagOutputPresetFormat format{};
    format.videoFormat = {9, L"1080 24p", 1440, 1080, 0, 16, 9, 24, 1, 2};
    format.pixelFormat = VEMTUID_RGBA_RAW_32;
    format.colorModel = 7;
    const tagKQImageStreamFormat stream = MakeOutputStreamFormat(info, format);
    EXPECT_EQ(stream.size, 56u);
    EXPECT_EQ(stream.frames, 48);
    EXPECT_EQ(stream.components, 3);
    EXPECT_EQ(stream.bitsPerPixel, 24); // an 8-bit format
    EXPECT_EQ(stream.layout, 7u);
    EXPECT_DOUBLE_EQ(stream.frameRate, 24.0);
    EXPECT_DOUBLE_EQ(stream.pixelAspect, 4.0 / 3.0);
    format.videoFormat.width = 1920;
    format.alpha = 1;
    format.pixelFormat = VEMTUID_RGBA_S2_14;
    const tagKQImageStreamFormat wide = MakeOutputStreamFormat(info, format);
    EXPECT_DOUBLE_EQ(wide.pixelAspect, 1.0);
    EXPECT_EQ(wide.components, 4);
    EXPECT_EQ(wide.bitsPerPixel, 64);
    EXPECT_EQ(wide.hasAlpha, 1);

    OutputDescriptionBytes bytes{};
    bytes.fill(0xEE);
    FillOutputDescription(format.videoFormat, format.pixelFormat, 0x1234, bytes);
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(le32(0), 384u);
    EXPECT_EQ(le32(4), 0u);
    EXPECT_EQ(le32(8), 88u);        // the video format's own size
    EXPECT_EQ(le32(8 + 24), 1920u); // width
    EXPECT_EQ(le32(8 + 28), 1080u); // height
    EXPECT_EQ(le32(8 + 64), 2u);    // progressive
    EXPECT_EQ(le32(8 + 68), 16u);   // aspect
    EXPECT_EQ(le32(96), 288u);      // the compression record's size
    EXPECT_EQ(le32(232), 0x1234u);  // codec id
    EXPECT_EQ(le32(380), 0u);       // everything else zero
}

} // namespace
} // namespace quaymark_test

namespace quaymark_test {
namespace {

// Occupies one worker until released, then says it is done.
class BlockingTask : public CSimpleTask {
public:
    BlockingTask(HANDLE release, HANDLE done) : m_release(release), m_done(done) {}
    HRESULT Run() override
    {
        WaitForSingleObject(m_release, INFINITE);
        SetEvent(m_done);
        return S_OK;
    }

private:
    HANDLE m_release;
    HANDLE m_done;
};

class CountedTask : public CGenericTranscodeTask {
public:
    using CGenericTranscodeTask::CGenericTranscodeTask;
    void SetSubTaskCount(int count) override
    {
        readers = count;
        CGenericTranscodeTask::SetSubTaskCount(count);
    }
    std::atomic<int> readers{-1};
};

TEST(TranscodeEngine, StartsWithTwoThreadsWhenTooFewWorkersAreIdle)
{
    SetLocalAndRemoteProcessors(8, 8);
    boost::shared_ptr<CTaskMgr> manager = CTaskMgr::GetInstance();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<boost::shared_ptr<CTask>> blockers;
    std::vector<HANDLE> done;
    for (int i = 0; i < 5; ++i) {
        done.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        blockers.emplace_back(new BlockingTask(release, done.back()));
        ASSERT_TRUE(manager->AddItemTask(blockers.back()));
    }
    boost::shared_ptr<CountedTask> task(
        new CountedTask(boost::shared_ptr<CAbstractTranscode>(new CountingTranscode(true, 8)), nullptr, true));
    ASSERT_TRUE(manager->AddItemTask(task));
    EXPECT_TRUE(FAILED(task->WaitDone()));
    EXPECT_EQ(task->readers, 1); // three idle workers: the task runs on two threads
    SetEvent(release);
    WaitForMultipleObjects(static_cast<DWORD>(done.size()), done.data(), TRUE, INFINITE);
    for (HANDLE event : done)
        CloseHandle(event);
    CloseHandle(release);
}

} // namespace
} // namespace quaymark_test
