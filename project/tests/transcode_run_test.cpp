// Running transcode items end to end over small DPX sequences into the tests'
// ".gen" writer, which records the frames in the order they arrive.
#include "project_fixture.h"

#include "tasks/transcode_engine.h"

#include <quaymark/library_settings.h>
#include <quaymark/media_group.h>
#include <quaymark/task_manager.h>
#include <quaymark/transcode_item.h>

#include <corbel/file_parsers.h>
#include <platform/env.h>
#include <platform/module.h>
#include <tovaline_testing/plugin_folder.h>

#include <mutex>
#include <sstream>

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
    void SetText(const std::wstring&) override {}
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
                                    "' register '" + bin + "/libPirvel.so' >/dev/null 2>&1";
        s_chainRegistered = std::system(command.c_str()) == 0;
        // The parser module lists the HAL's ".gen" files without a writer behind them
        // yet; the tests' writer takes the extension instead.
        const GUID halFiles = {0x18829291, 0x03F0, 0x11D4, {0x92, 0x2B, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xC0}};
        if (HMODULE harlen = LoadLibraryW(platform::FromUtf8(bin + "/libharlen.so").c_str())) {
            KQUnregisterFileParser(halFiles, harlen);
            FreeLibrary(harlen);
        }
        s_host = std::make_unique<tovaline_test::PlugInFolderHost>(s_folder,
                                                                   std::initializer_list<const char*>{
            "Traskel.zmb", "Uncompressed.zmb", "FFmpeg.zmb", "VEMT.zmb", "Zephal.zmb"});
    }
    static void TearDownTestSuite()
    {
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
        boost::shared_ptr<QZOutputPreset> preset;
        EXPECT_TRUE(GetOutputPresetMgr()->CreateNewPreset(preset));
        preset->SetVideoFormat(1);
        preset->SetVideoFileType(kVideoFileTypeGen);
        EXPECT_TRUE(item->SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), false));
        boost::shared_ptr<QZOutputPreset> held;
        EXPECT_TRUE(item->GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, held) && held == preset);
        tagOutputPresetFormat format{};
        EXPECT_NE(preset->GetOutputFormat(format).pixelFormat, GUID{});
        std::filesystem::create_directories(Path("out"));
        EXPECT_TRUE(item->SetOutputPath(Wide(Path("out") / "Shot.gen")));
        return item;
    }

    std::vector<std::string> WrittenLines(const std::string& prefix) const
    {
        std::istringstream in(ReadAll(Path("out") / "Shot.gen"));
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
    auto item = ItemOfSequence(100);
    ASSERT_TRUE(item);
    RecordingProgress progress;
    EXPECT_EQ(item->Transcode(true, &progress), TranscodeSucceeded);
    EXPECT_EQ(item->GetStatus(), TranscodeSucceeded);

    const std::vector<std::string> frames = WrittenLines("frame ");
    ASSERT_EQ(frames.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(frames[static_cast<std::size_t>(i)], "frame " + std::to_string(i) + " 1280x720");
    EXPECT_EQ(WrittenLines("close").size(), 1u);
    EXPECT_EQ(WrittenLines("stream ").front(),
              "stream frames=100 size=1280x720 components=3 bits=24 rate=24 aspect=1 field=2");
    EXPECT_EQ(WrittenLines("settings ").front(), "settings 384");

    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(progress.positions, expected);
    EXPECT_EQ(progress.begun, (std::array<int, 3>{1, 0, 100}));
    EXPECT_EQ(progress.waitTitle, L"Transcoding");
    EXPECT_EQ(progress.waitMode, 2);

    QZProperty::Permission permission = QZProperty::PermissionReadWrite;
    ASSERT_TRUE(item->GetPropertyPermission(QZPropertyDictionary::wsTapeName, permission));
    EXPECT_EQ(permission, QZProperty::PermissionReadOnly);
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

TEST_F(TranscodeRunTest, AnUnreadableFrameFailsTheRun)
{
    auto item = ItemOfSequence(10);
    ASSERT_TRUE(item);
    std::ofstream(Path("media/Shot/Shot.0006.dpx"), std::ios::trunc) << "not a picture";
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeFailed);
    EXPECT_FALSE(std::filesystem::exists(Path("out") / "Shot.gen"));
}

TEST_F(TranscodeRunTest, AnOutputFolderWithoutWriteAccessAnswersFour)
{
    auto item = ItemOfSequence(2);
    ASSERT_TRUE(item);
    // A file where the folder should be refuses even a privileged user.
    std::ofstream(Path("blocker")) << "a file";
    ASSERT_TRUE(item->SetOutputPath(Wide(Path("blocker") / "Shot.gen")));
    EXPECT_EQ(item->Transcode(true, nullptr), TranscodeWriteAccessError);

    EXPECT_EQ(item->GetStatus(), TranscodeFailed);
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
        {true, 8, 8, 2, 8},  // a local sequence takes the local setting
        {false, 8, 2, 8, 7}, // a network source at most seven
        {false, 8, 8, 5, 5},
        {true, 2, 8, 8, 2}, // a single-eye stream source at most two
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
