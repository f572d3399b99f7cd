// A project scanned from small DPX sequences in a scratch folder, with the parser
// module registered in a registry of the fixture's own, shown by a collection
// model under Qt's model tester.
#pragma once

#include "collection/group_collection_model.h"
#include "common/app_utils.h"
#include "common/tovaline_app.h"

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/small_dpx.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/generic_objects.h>
#include <kestral/zmb_console_host.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <quaymark/output_preset.h>
#include <quaymark/lut_helper.h>
#include <quaymark/project.h>
#include <zephal/lut.h>

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <QStringList>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace gui_test {

// Blocks in Wait, as the progress dialog does, until the work has finished;
// reports a cancel by the user when made so.
class WaitingProgress : public Quaymark::CTaskProgress {
public:
    explicit WaitingProgress(bool cancel = false) : m_cancel(cancel) {}
    int Wait(const std::wstring&, int) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished; });
        return m_cancel ? WaitCancelled : WaitFinished;
    }
    void Begin(int, int, int) override {}
    void SetText(const std::wstring&) override {}
    void SetPosition(int) override {}
    void Finish() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    bool IsCancelled() override { return m_cancel; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    const bool m_cancel;
};

// Takes the library's answers to preview requests; Wait blocks until the answer
// to the given request has come.
class PreviewReceiver : public Quaymark::QZReadImageCallback {
public:
    void OnImageRead(void* task, HRESULT result, IUnknown* sourceImage, IUnknown* previewImage) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back({task, result, sourceImage != nullptr, previewImage != nullptr});
        m_changed.notify_all();
    }
    struct Answer {
        void* task;
        HRESULT result;
        bool source;
        bool preview;
    };
    Answer Wait(void* task)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Answer found{};
        m_changed.wait(lock, [&] {
            for (const Answer& answer : m_answers)
                if (answer.task == task) {
                    found = answer;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};

struct ProjectRelease {
    void operator()(Quaymark::CProject* project) const { project->Release(); }
};

class CollectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSuite("collection"); }
    // A scratch folder and a registry of the suite's own with the parser module
    // registered, and any further modules the suite names.
    static void StartSuite(const char* folderName, const std::string& moreModules = std::string())
    {
        s_folder = tovaline_test::MakeTempFolder(folderName);
        const std::filesystem::path db = s_folder / "registry.db";
        platform::SetRegistryPath(platform::FromUtf8(db.string()));
        const std::string bin = TOVALINE_BIN_DIR;
        s_registered = tovaline_test::CopyRegisteredDatabase(
            "install '" + bin + "' register '" + bin + "/libharlen.so'" + moreModules, db);
        KQInitGenericObjects();
        auto presets = Quaymark::GetOutputPresetMgr();
        presets->Uninitialize();
        presets->Initialize();
    }
    static void TearDownTestSuite()
    {
        KQTermGenericObjects();
        if (s_host)
            CKSZMBConsoleHost::DeleteInstance();
        s_host = false;
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }
    // A suite over the project's real LUTs: the content module's LUT manager and,
    // under a plug-in host, the build's LUT plug-in only (no codec plug-ins).
    static void StartLUTSuite(const char* folderName)
    {
        const std::string bin = TOVALINE_BIN_DIR;
        setenv("BRAMELPATH", bin.c_str(), 1);
        StartSuite(folderName, " register '" + bin + "/libdovrik.so'");
        std::string plugins = bin + "/QVT2_Plug-Ins";
        char* folders[] = {plugins.data(), nullptr};
        char ffmpeg[] = "FFmpeg.zmb";
        char* others[] = {ffmpeg, nullptr};
        s_host = CKSZMBConsoleHost::CreateInstance(folders, others) == ZMB_OK;
    }

    // Every complaint of Qt's model tester fails the test.
    static void CollectModelTesterWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            s_modelTesterWarnings << text;
        else if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    }

    // The message handler and the test's own scratch folder.
    void PrepareScratch()
    {
        s_modelTesterWarnings.clear();
        qInstallMessageHandler(&CollectModelTesterWarnings);
        ASSERT_TRUE(s_registered);
        m_dir = s_folder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_dir);
    }

    void SetUp() override
    {
        PrepareScratch();
        if (HasFatalFailure())
            return;
        // Sequences: three frames, two frames (both 1 pixel wide) and two frames 2 pixels wide.
        WriteSequence("media/reelA/a_", 3, 1);
        WriteSequence("media/reelB/b_", 2, 1);
        WriteSequence("media/wide/w_", 2, 2);
        ScanMedia();
        m_model = std::make_unique<GroupCollectionModel>();
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::Warning);
        Refill();
    }
    void TearDown() override
    {
        EXPECT_TRUE(s_modelTesterWarnings.isEmpty()) << s_modelTesterWarnings.join(QLatin1Char('\n')).toStdString();
        qInstallMessageHandler(nullptr);
        m_tester.reset();
        m_model.reset();
        TovalineApp::SetCurrentProject(nullptr);
        m_project.reset();
    }

    // A new current project scanned from the media folder.
    void ScanMedia()
    {
        TovalineApp::SetCurrentProject(nullptr);
        m_project.reset(static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
        ScanInto(*m_project, m_dir / "media");
        TovalineApp::SetCurrentProject(m_project.get());
    }
    // Adds the folder to the project and scans its DPX files, one clip per sequence.
    static void ScanInto(Quaymark::QZProject& project, const std::filesystem::path& folder)
    {
        project.AddFolder(platform::FromUtf8(folder.string()));
        Quaymark::ScanOptions options = *project.GetScanOptions();
        options.fileTypes = {L"DPX"};
        options.mergeRule = 0;
        project.SetScanOptions(options);
        WaitingProgress progress;
        project.Scan(options, &progress);
    }
    void Refill()
    {
        std::list<QZFileGroupPtr> groups;
        std::list<StereoGroupPtr> stereo;
        m_project->GetGroups(groups);
        m_project->GetStereoGroups(stereo);
        m_model->Refill(groups, stereo);
    }

    void WriteSequence(const std::string& prefix, int frames, std::uint32_t width) const
    {
        const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(width);
        for (int i = 1; i <= frames; ++i) {
            const std::filesystem::path path = m_dir / (prefix + "000" + std::to_string(i) + ".dpx");
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
        }
    }

    // The top-level row whose name starts with the prefix.
    QModelIndex Row(const QString& prefix, int column = NAME) const
    {
        const int view = m_model->GetColumnIndex(column);
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QModelIndex index = m_model->index(row, view);
            if (m_model->index(row, m_model->GetColumnIndex(NAME)).data().toString().startsWith(prefix))
                return index;
        }
        return QModelIndex();
    }
    QModelIndex Cell(const QModelIndex& row, int column) const
    {
        return row.sibling(row.row(), m_model->GetColumnIndex(column));
    }
    // The transcode row added under a group row.
    QModelIndex AddTranscode(const QModelIndex& group)
    {
        const int before = m_model->rowCount(Cell(group, NAME));
        EXPECT_TRUE(m_model->AddTranscodes({group}));
        return m_model->index(before, m_model->GetColumnIndex(NAME), Cell(group, NAME));
    }

    inline static std::filesystem::path s_folder;
    inline static bool s_registered = false;
    inline static bool s_host = false; // a plug-in host runs (StartLUTSuite)
    inline static QStringList s_modelTesterWarnings;
    std::filesystem::path m_dir;
    std::unique_ptr<Quaymark::CProject, ProjectRelease> m_project;
    std::unique_ptr<GroupCollectionModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// The collection fixture with the content module's LUT manager over the build's
// LUT plug-in, so that the project has LUT templates and LUTs of its own.
class LutCollectionTest : public CollectionTest {
protected:
    static void SetUpTestSuite() { StartLutSuite("collection_luts"); }
    static void StartLutSuite(const char* folderName)
    {
        StartLUTSuite(folderName);
        s_registered = s_registered && s_host;
    }

    // A new LUT of the project, of the template, named so.
    Quaymark::QZLUT NewLut(const wchar_t* templateName, const wchar_t* name)
    {
        Quaymark::QZLUTTemplate kind;
        EXPECT_TRUE(AppUtils::FindLUTTemplateByName(m_project.get(), QString::fromWCharArray(templateName), kind));
        Quaymark::QZLUT lut;
        EXPECT_TRUE(m_project->GetLUTHelper()->CreateLUT(kind, &lut));
        lut.GetLUT()->SetName(name);
        return lut;
    }
};

} // namespace gui_test
