// A project over a scratch folder of small media files, the progress object a
// dialog would be, and the helpers the project's tests share.
#pragma once

#include <quaymark/output_preset.h>
#include <quaymark/project.h>

#include "scan_fixture.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace quaymark_test {

using namespace Quaymark;

// Blocks in Wait as a dialog does, until the scan finishes or the user cancels.
class WaitingProgress : public CTaskProgress {
public:
    explicit WaitingProgress(bool cancel = false) : m_cancel(cancel) {}

    int Wait(const std::wstring& title, int) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        title_ = title;
        waitThread = std::this_thread::get_id();
        m_changed.wait(lock, [this] { return m_finished || m_cancel; });
        return m_finished ? WaitFinished : WaitCancelled;
    }
    void Begin(int, int, int) override {}
    void SetText(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        texts.push_back(text);
        workThread = std::this_thread::get_id();
    }
    void SetPosition(int) override {}
    void Finish() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    bool IsCancelled() override { return m_cancel; }

    std::wstring title_;
    std::vector<std::wstring> texts;
    std::thread::id waitThread;
    std::thread::id workThread;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_cancel;
};

struct ProjectDeleter {
    void operator()(CProject* project) const { project->Release(); }
};
using ProjectPtr = std::unique_ptr<CProject, ProjectDeleter>;

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline ProjectPtr NewProject()
{
    return ProjectPtr(static_cast<CProject*>(QZProject::CreateInstance()));
}

inline std::vector<std::wstring> Keys(const CProject& project)
{
    std::vector<std::wstring> keys;
    for (const auto& [key, list] : project.GetGroupTable())
        keys.push_back(key);
    return keys;
}

inline std::multiset<std::wstring> GroupNames(CProject& project)
{
    std::list<QZFileGroupPtr> groups;
    project.GetGroups(groups);
    std::multiset<std::wstring> names;
    for (const auto& group : groups)
        names.insert(group->GetName() + L":" + std::to_wstring(group->GetFrameCount()));
    return names;
}

class ProjectTest : public ScanRegistry {
protected:
    void SetUp() override
    {
        ScanRegistry::SetUp();
        auto manager = GetOutputPresetMgr();
        ASSERT_TRUE(manager);
        manager->Uninitialize();
        ASSERT_TRUE(manager->Initialize());
        options.fileTypes = {L"DPX", L"QFK"};
    }
    // The manager is process-wide and refuses a second start: a later test that
    // starts the library must find it as a fresh process has it.
    void TearDown() override
    {
        if (const auto manager = GetOutputPresetMgr())
            manager->Uninitialize();
        ScanRegistry::TearDown();
    }

    // Two reels of DPX frames and a stereo pair of movie files of one stream.
    void WriteMedia()
    {
        for (int i = 1; i <= 3; ++i)
            WriteDpx("media/reelA/a_000" + std::to_string(i) + ".dpx");
        for (int i = 1; i <= 2; ++i)
            WriteDpx("media/reelB/b_000" + std::to_string(i) + ".dpx");
        WriteFake("media/stereo/right.qfk", "frames=10\nmetadata=stream_id=S1;layer_name=Right\n");
        WriteFake("other/left.qfk", "frames=10\nmetadata=stream_id=S1;layer_name=Left\n");
    }

    ProjectPtr ScannedProject(std::int32_t merge)
    {
        WriteMedia();
        ProjectPtr project = NewProject();
        project->AddFolder(Wide(Path("media")));
        project->AddFolder(Wide(Path("other")));
        options.mergeRule = merge;
        project->SetScanOptions(options);
        WaitingProgress progress;
        project->Scan(options, &progress);
        EXPECT_EQ(project->GetScanResult(), S_OK);
        return project;
    }

    ScanOptions options;
};

} // namespace quaymark_test
