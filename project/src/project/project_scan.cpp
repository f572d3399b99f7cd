// The folder scan: a task on a thread of its own walks the project's folders,
// offers the accepted files to the clips of their grouping key (found through an
// index, so the cost grows with the files, not with files times clips), splits
// the clips into runs of consecutive starts and pairs clips of one stream as
// stereo pairs, while the caller waits in its progress object.
#include <quaymark/clip_index.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/property_set.h>

#include "project/spread_work.h"

#include <kestral/single_task_thread.h>

#include <algorithm>
#include <list>
#include <map>
#include <vector>

namespace Quaymark {

int CScanTaskProgress::Wait(const std::wstring& title, int mode)
{
    return m_target ? m_target->Wait(title, mode) : WaitFinished;
}

void CScanTaskProgress::Begin(int kind, int minimum, int maximum)
{
    if (m_target)
        m_target->Begin(kind, minimum, maximum);
}

void CScanTaskProgress::SetText(const std::wstring& text)
{
    if (m_target)
        m_target->SetText(text);
}

void CScanTaskProgress::SetPosition(int position)
{
    if (m_target)
        m_target->SetPosition(position);
}

void CScanTaskProgress::Finish()
{
    if (m_target)
        m_target->Finish();
}

bool CScanTaskProgress::IsCancelled()
{
    return m_target && m_target->IsCancelled();
}

void CScanTaskProgress::Step(const std::wstring& text)
{
    ++m_count;
    SetText(text);
}

void CScanTaskProgress::StepValue()
{
    ++m_count;
    SetPosition(m_count);
}

class CProject::CScanTask : public CSingleTaskThread::CTask {
public:
    CScanTask(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CProject& project, CTaskProgress* progress)
        : m_progress(progress), m_options(options), m_fileInfos(fileInfos), m_project(project)
    {
        m_project.AddRef();
    }
    // Dropping the task's reference never ends the project: its caller holds one.
    ~CScanTask() override { m_project.Release(); }

    void Run() override
    {
        m_hr = m_project.ScanBody(m_options, m_fileInfos, m_progress);
        m_ran = true;
        m_progress.Finish();
    }

    CScanTaskProgress& Progress() { return m_progress; }
    // What the scan body answered. A task that was handed over but never ran was
    // stopped by a cancel before its thread took it up.
    HRESULT Result(bool started) const { return m_ran ? m_hr : (started ? E_ABORT : E_UNEXPECTED); }

private:
    CScanTaskProgress m_progress;
    ScanOptions m_options;
    std::list<CFileInfo>* m_fileInfos;
    CProject& m_project;
    bool m_ran = false;
};

void CProject::Scan(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CTaskProgress* progress)
{
    CScanTask task(options, fileInfos, *this, progress);
    bool started = false;
    {
        CSingleTaskThread thread(KQ_THREAD_SIZE_NORMAL);
        started = thread.AddRequest(&task) != FALSE;
        if (progress) {
            if (started)
                task.Progress().Wait(L"Scanning", 2);
        } else if (started) {
            task.WaitUntilDone();
        }
        // Leaving the block joins the thread, so the scan body has returned.
    }
    m_scanResult = task.Result(started);
}

void CProject::Scan(const ScanOptions& options, CTaskProgress* progress)
{
    Scan(options, nullptr, progress);
}

HRESULT CProject::ScanBody(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CScanTaskProgress& progress)
{
    progress.Begin(1, 0, 0);
    // A project folder that cannot be listed fails the scan, but the clips of the
    // other folders are still made: one lost card does not undo the day's others.
    HRESULT failure = S_OK;
    for (const auto& folder : m_folders) {
        const HRESULT hr = folder->Scan(options.recurse, &progress, options.fileTypes, options.threads);
        if (hr == E_ABORT)
            return hr;
        if (FAILED(hr)) {
            if (SUCCEEDED(failure))
                failure = hr;
            progress.SetText(L"Cannot read the folder " + folder->GetPath());
        }
    }
    progress.Begin(0, 0, 0);
    progress.SetText(L"Populating groups...");
    Populate(options);
    if (fileInfos)
        for (const auto& [key, list] : m_groups)
            for (const FileGroupPtr& group : list)
                group->GetFileInfos(true, *fileInfos);
    progress.SetText(L"Consolidating groups...");
    Consolidate(options.threads);
    return failure;
}

namespace {

// Clips made a few threads at a time: beyond this many the clips' own property
// sets, not the processors, bound the work.
constexpr unsigned kMostClipMakers = 8;
// So few gathered clips are split on the scan's thread alone.
constexpr std::size_t kGatheredPerMaker = 16;
// So few walked files are offered to their clips on the scan's thread alone.
constexpr std::size_t kFilesPerPopulator = 2048;

// The shared tables the clips read, made before any helper thread reads them.
void PrepareClipTables()
{
    QZPropertySet::GetDictionnary();
    GetOutputPresetMgr();
}

// Splits each gathered clip into its clips and finalises them, on up to `threads`
// threads (0: as many as the processors and the clips warrant). Each gathered clip
// keeps its own place, so the clips come out in the order of one thread's work.
std::vector<std::list<FileGroupPtr>> SplitAndFinalize(const std::vector<CMediaGroup*>& gathered, unsigned threads)
{
    std::vector<std::list<FileGroupPtr>> made(gathered.size());
    PrepareClipTables();
    RunSpread(gathered.size(), gathered.size() / kGatheredPerMaker, threads, kMostClipMakers, [&](std::size_t i) {
        gathered[i]->SplitIntoClips(made[i]);
        for (const FileGroupPtr& clip : made[i])
            clip->Finalize();
    });
    return made;
}

// The folders of one grouping key in walk order, with the key's clips.
struct KeyFolders {
    std::list<FileGroupPtr>* clips;
    std::vector<CMediaFolder*> folders;
    std::size_t files = 0;
};

// The folders holding files beneath `folder` (itself first), in walk order.
void FoldersWithFiles(CMediaFolder& folder, std::vector<CMediaFolder*>& out)
{
    if (!folder.m_files.empty())
        out.push_back(&folder);
    for (const auto& subfolder : folder.m_subfolders)
        FoldersWithFiles(*subfolder, out);
}

} // namespace

void CProject::Populate(const ScanOptions& options)
{
    std::vector<CMediaFolder*> folders;
    for (const auto& folder : m_folders)
        FoldersWithFiles(*folder, folders);
    // Each key's folders in walk order, the keys in the order the walk first reached them.
    std::vector<KeyFolders> keys;
    std::map<std::wstring, std::size_t> keyAt;
    std::size_t files = 0;
    for (CMediaFolder* folder : folders) {
        std::wstring key;
        if (options.mergeRule == ScanOptions::MERGE_NONE) {
            key = folder->GetPath();
        } else if (options.mergeRule == ScanOptions::MERGE_ACROSS) {
            const CMediaFolder* top = folder;
            while (top->GetParent())
                top = top->GetParent();
            key = top->GetPath();
        } else {
            key = k_ProjectRootKey;
        }
        const auto [at, added] = keyAt.emplace(key, keys.size());
        if (added)
            keys.push_back(KeyFolders{&m_groups[key], {}, 0});
        keys[at->second].folders.push_back(folder);
        keys[at->second].files += folder->m_files.size();
        files += folder->m_files.size();
    }
    // A key's files go to its clips in walk order on one thread, so each clip
    // list is what one thread's work makes of it. A scan choosing its own threads
    // spreads only many files; a number of threads asked for is used as asked.
    const std::size_t warranted =
        options.threads == 0 ? std::min(keys.size(), files / kFilesPerPopulator) : keys.size();
    PrepareClipTables();
    RunSpread(keys.size(), warranted, options.threads, kMostClipMakers, [&](std::size_t i) {
        CClipIndex index(*keys[i].clips);
        for (CMediaFolder* folder : keys[i].folders)
            for (const auto& file : folder->m_files) {
                if (CMediaGroup* clip = index.FindFirstAccepting(*file)) {
                    clip->AddFile(file);
                    continue;
                }
                // The split makes the real clips; until then a clip only gathers files.
                FileGroupPtr clip =
                    CMediaGroup::NewGathering(this, file->GetFullPath(), *file->GetSourceFileInfo(), options.criteria);
                clip->AddFile(file);
                index.Append(clip);
            }
    });
}

void CProject::Consolidate(unsigned threads)
{
    std::vector<CMediaGroup*> gathered;
    for (auto& [key, list] : m_groups)
        for (const FileGroupPtr& clip : list)
            gathered.push_back(clip.get());
    std::vector<std::list<FileGroupPtr>> made = SplitAndFinalize(gathered, threads);

    // The pairs are found in key and clip order on this thread, as each clip was
    // finalised before any later clip looks for its partner.
    std::list<FileGroupPtr> waiting;
    std::size_t at = 0;
    for (auto& [key, list] : m_groups) {
        std::list<FileGroupPtr> split;
        for (std::size_t i = 0, count = list.size(); i < count; ++i)
            split.splice(split.end(), made[at++]);
        list.swap(split);
        for (const FileGroupPtr& clip : list) {
            if (clip->GetSourceFileInfo().m_wsStreamId.empty())
                continue;
            auto partner = waiting.begin();
            while (partner != waiting.end() && !clip->IsSameStream(**partner))
                ++partner;
            if (partner == waiting.end()) {
                waiting.push_back(clip);
                continue;
            }
            PairClips(clip, *partner, nullptr);
            waiting.erase(partner);
        }
    }
}

} // namespace Quaymark
